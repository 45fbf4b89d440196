#pragma once

#include <string_view>

namespace kestrune::TrashFolders {

// A volume's own Trash: ".Trash" (the shared one, a folder per user inside)
// or ".Trash-" and the owner's uid.
[[nodiscard]] bool isVolumeTrashName(std::string_view name);

// Whether the standardized path is a Trash folder or lies in one: the home
// Trash (`homeTrash`, $XDG_DATA_HOME/Trash) or a volume's, of any user. What
// is in a Trash is on its way out, never content: no engine offers it, and no
// copy there counts as kept. By text; no system call.
[[nodiscard]] bool isInTrash(std::string_view path, std::string_view homeTrash);

}  // namespace kestrune::TrashFolders
