#pragma once

#include <stop_token>
#include <string>

#include "Kestrune/foundation/Expected.hpp"
#include "Kestrune/foundation/PlatformError.hpp"

namespace kestrune {

// Copies one item (a file, a symbolic link, a special file or a whole folder
// tree) relative to folders held open by descriptor, the way a file manager
// copies: links are copied as links and never followed, the top item is
// created exclusively (an existing name is never replaced), file data moves in
// bounded chunks through a clone or copy_file_range, and modes and times are
// kept. A failure removes what the copy made, while the destination name still
// holds it; an item that took the name meanwhile is left alone. Blocking; any
// thread; checks `stop` between items.
//
// Errors: the file-manager domain for what callers tell apart (a missing or
// unreadable source, an unwritable or taken destination), the POSIX domain
// with the errno otherwise.
namespace FileCopier {

[[nodiscard]] Expected<void, PlatformError> copyAt(int sourceFolderFd, const std::string& sourceName,
                                                   int destinationFolderFd,
                                                   const std::string& destinationName,
                                                   const std::stop_token& stop = {});

// Opens both parent folders (without following links in the last component of
// either) and copies. The paths must be absolute.
[[nodiscard]] Expected<void, PlatformError> copy(const std::string& sourcePath,
                                                 const std::string& destinationPath,
                                                 const std::stop_token& stop = {});

// Removes an item and, for a folder, everything in it, relative to a held
// folder and without following links; read-only folders in it are made
// writable first. Only for items this process made itself (a partial
// temporary copy); user items go to the Trash instead.
[[nodiscard]] Expected<void, PlatformError> removeOwnItemAt(int folderFd, const std::string& name);

// Removes `name` in a held folder and everything below it through
// descriptors: links are removed, never followed; a folder is entered only
// once its descriptor proved to be the item looked at, and never when it lies
// on another file system than `name` (EXDEV). `openUpFolders` makes read-only
// folders writable first, for our own items only. Gives 0 or the errno of
// the first failure, which leaves the rest in place.
[[nodiscard]] int removeTreeAt(int folderFd, const std::string& name, bool openUpFolders);

}  // namespace FileCopier
}  // namespace kestrune
