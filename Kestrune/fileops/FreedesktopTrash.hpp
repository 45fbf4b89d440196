#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Kestrune/foundation/Expected.hpp"
#include "Kestrune/foundation/PlatformError.hpp"

namespace kestrune {

// Where the desktop Trash lives for this process. Production reads the
// environment and the kernel's mount table at each call; tests point both at
// fixtures so that the user's real Trash is never touched.
struct TrashLocations {
    std::optional<std::string> dataHome;  // $XDG_DATA_HOME (or ~/.local/share) when absent
    std::string mountTable = "/proc/self/mountinfo";
    // Tests only: runs after a free name was found in files/ (held by
    // `filesFolder`) and before the item is renamed there, as another process could.
    std::function<void(int filesFolder, const std::string& name)> beforeRename;
};

// A path as a trash info file stores it: bytes outside the unreserved URL
// characters and "/" become %XX.
[[nodiscard]] std::string percentEncodedTrashPath(std::string_view path);

// The whole text of an info file for an item trashed now from `storedPath`
// (absolute for the home Trash, relative to the mount point elsewhere).
[[nodiscard]] std::string trashInfoContents(std::string_view storedPath);

// The error a file-manager move or removal reports for an errno: a missing
// item and a refusal under the file manager's own codes, wrapping the errno;
// anything else as the POSIX error itself.
[[nodiscard]] PlatformError fileManagerError(int number);

// Moves the item `name` of the folder held by `folderFd` into the desktop
// Trash of its own file system and gives its new path (".../files/<name>").
// The item is renamed out of that very folder, wherever its path leads now;
// the info file names where the folder really is. Items on the data home's
// file system go to <data home>/Trash; others to <mount point>/.Trash/<uid>
// when .Trash is a real sticky folder, else to <mount point>/.Trash-<uid>. The
// info file is made exclusively first, then the item is renamed in without
// replacing anything; a failure after that removes the info file again. The
// item is never copied or deleted: a file system without a usable Trash gives
// the file-manager error `featureUnsupported`. Other failures are platform
// errors. Blocking; the descriptor stays the caller's.
[[nodiscard]] Expected<std::string, PlatformError> moveToFreedesktopTrash(int folderFd, const std::string& name,
                                                                          const TrashLocations& locations);

}  // namespace kestrune
