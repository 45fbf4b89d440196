#include <sys/stat.h>
#include <unistd.h>

#include "Kestrune/fileops/SystemTrash.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"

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

}  // namespace kestrune
