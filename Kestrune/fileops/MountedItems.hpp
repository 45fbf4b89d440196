#pragma once

#include <string>
#include <vector>

#include "Kestrune/fileops/FileOperationError.hpp"
#include "Kestrune/foundation/AnchoredDirectory.hpp"
#include "Kestrune/foundation/Expected.hpp"
#include "Kestrune/foundation/MountTable.hpp"

namespace kestrune {

// The item `name` of the held folder is no mount point and holds none at any
// depth, judged by the mount table `mounts` (as it is now) against where the
// folder really is now. A mount point itself cannot be renamed, but a folder
// above one can, and would carry the mounted drive along (into the Trash,
// whose emptying would then erase it). The file operation service asks it
// right before every move of an item; errors name `path`. Any thread.
[[nodiscard]] Expected<void, FileOperationError> checkHoldsNoMount(const AnchoredDirectory& folder,
                                                                 const std::string& name, const std::string& path,
                                                                 const std::vector<MountEntry>& mounts);
// As checkHoldsNoMount, with where the held folder really is now already read.
[[nodiscard]] Expected<void, FileOperationError> checkHoldsNoMountAt(const std::string& folderPath,
                                                                   const std::string& name, const std::string& path,
                                                                   const std::vector<MountEntry>& mounts);

// The refusal of the item at `path` that is a mount point (`mount` empty) or
// holds one at `mount`, relative to it: the whole sentence is the message.
[[nodiscard]] FileOperationError holdsMountRefusal(const std::string& path, const std::string& mount);

}  // namespace kestrune
