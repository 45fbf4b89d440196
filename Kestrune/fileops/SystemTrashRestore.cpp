#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

#include "Kestrune/fileops/FreedesktopTrash.hpp"
#include "Kestrune/fileops/SystemTrash.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Kestrune/platform/FileDescriptor.hpp"

namespace kestrune {

// An item of the desktop Trash lives at <trash>/files/<name> and is described
// by <trash>/info/<name>.trashinfo. Once the item is out again, the info file
// would make file managers list a ghost that cannot be restored.
void SystemTrash::forgetRestoredItem(const std::string& trashPath) {
    const std::string filesFolder = PathUtilities::parentPath(trashPath);
    if (PathUtilities::lastPathComponent(filesFolder) != "files") return;
    struct stat status {};
    if (::lstat(trashPath.c_str(), &status) == 0) return;  // still (or again) in the Trash
    const std::string infoFile = PathUtilities::joined(
        PathUtilities::joined(PathUtilities::parentPath(filesFolder), "info"),
        PathUtilities::lastPathComponent(trashPath) + ".trashinfo");
    if (::lstat(infoFile.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return;
    (void)::unlink(infoFile.c_str());
}

namespace {

// The mount point an info file's Path is relative to, for the Trash folder that
// holds `files`: none for the home Trash (absolute paths), the folder above
// ".Trash-<uid>", or the folder above ".Trash/<uid>". A folder that is none of
// these is not a Trash, and nothing is written into it.
std::optional<std::optional<std::string>> trashTopdir(const std::string& trashFolder) {
    const std::string name = PathUtilities::lastPathComponent(trashFolder);
    const std::string uid = std::to_string(::getuid());
    const std::string parent = PathUtilities::parentPath(trashFolder);
    if (name == "Trash") return std::optional<std::string>();
    if (name == ".Trash-" + uid) return std::optional<std::string>(parent);
    if (name == uid && PathUtilities::lastPathComponent(parent) == ".Trash") {
        return std::optional<std::string>(PathUtilities::parentPath(parent));
    }
    return std::nullopt;
}

}  // namespace

void SystemTrash::rememberReturnedItem(const std::string& trashPath, const std::string& originalPath) {
    const std::string filesFolder = PathUtilities::parentPath(trashPath);
    if (PathUtilities::lastPathComponent(filesFolder) != "files") return;
    const std::string trashFolder = PathUtilities::parentPath(filesFolder);
    const auto topdir = trashTopdir(trashFolder);
    if (!topdir) return;
    std::string stored = originalPath;
    if (*topdir && PathUtilities::isWithin(originalPath, **topdir, false)) {
        stored = **topdir == "/" ? originalPath.substr(1) : originalPath.substr((*topdir)->size() + 1);
    }
    const std::string infoFile = PathUtilities::joined(PathUtilities::joined(trashFolder, "info"),
                                                       PathUtilities::lastPathComponent(trashPath) + ".trashinfo");
    // Exclusive: an info file already there describes the item and is kept.
    const int fd = ::open(infoFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const bool written = writeAll(fd, trashInfoContents(stored));
    ::close(fd);
    if (!written) ::unlink(infoFile.c_str());  // a half-written file would not parse
}

}  // namespace kestrune
