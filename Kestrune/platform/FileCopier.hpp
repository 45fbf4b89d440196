#pragma once

#include <cstdint>
#include <stop_token>
#include <string>

#include "Kestrune/foundation/Expected.hpp"
#include "Kestrune/foundation/PlatformError.hpp"

namespace kestrune {

// Copies one item (a file, a symbolic link, a special file or a whole folder
// tree) relative to folders held open by descriptor, keeping all a file
// system records of it: links are copied as links and never followed; names of one file
// within the tree stay names of one copy; holes stay holes (a clone where the
// file system allows, else only the data extents); extended attributes of
// every namespace this process may write, POSIX ACLs included; owner where
// permitted, modes, and times to the nanosecond. An attribute namespace the
// destination does not support is left out, as nothing there could hold it,
// but an access ACL it cannot hold fails the copy (ENOTSUP): the copy would
// let its group read what only named users could.
// The top item is created exclusively (an existing name is never replaced)
// and file data moves in bounded chunks. A failure removes what the copy
// made, while the destination name still holds it; an item that took the
// name meanwhile is left alone. Blocking; any thread; checks `stop` between
// items and chunks.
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

// The bytes a copy of `name` (in a held folder) and everything below it will
// take: allocated bytes, so holes count nothing, each file with several names
// once. What cannot be read counts nothing; the copy will report it.
[[nodiscard]] std::uint64_t allocatedBytesAt(int folderFd, const std::string& name);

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
