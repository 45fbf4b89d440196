#pragma once

#include <cstddef>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "Kestrune/foundation/Expected.hpp"
#include "Kestrune/foundation/FileItem.hpp"
#include "Kestrune/foundation/PlatformError.hpp"

namespace kestrune {

// The live file system for the File Explorer: one folder's items, and a
// search by name below a folder. Both block on the disk, keep no state and
// may run on any thread; callers run them off the interface thread. The home
// folder given serves only to tell which rows lie in a cloud drive.
namespace DirectoryLister {

// The items directly inside the folder, in the order the file system gives
// them. Fails with the system's error when the folder cannot be read (missing,
// not a folder, no permission); items that vanish meanwhile are left out.
[[nodiscard]] Expected<std::vector<FileItem>, PlatformError> list(const std::string& path, bool includeHidden,
                                                                  std::string_view homeDirectory);

// Items at any depth below `root` whose names contain `query`, ignoring
// letter case, in the order of a depth-first walk; at most `limit` of them
// (the File Explorer asks for 500). Packages and links are not entered;
// unreadable folders are passed over. An empty query finds nothing. A stop
// request ends the walk with the rows found so far. `homeDirectory` defaults
// to the real home folder.
[[nodiscard]] std::vector<FileItem> search(std::string_view query, const std::string& root, bool includeHidden,
                                           std::size_t limit, const std::stop_token& stop = {},
                                           const std::optional<std::string>& homeDirectory = std::nullopt);

// One row for the item at `path`, none when its status cannot be read.
[[nodiscard]] std::optional<FileItem> makeItem(const std::string& path, std::string_view homeDirectory);

}  // namespace DirectoryLister
}  // namespace kestrune
