/*
 * Builds an item's identity from its device number and inode, taken from a status already read or
 * from the folder that holds a path.
 */
#include "Kestrune/foundation/ItemKey.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Kestrune/foundation/DeviceNumber.hpp"
#include "Kestrune/foundation/FileStat.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"

namespace kestrune {

ItemKey ItemKey::of(const FileStat& status) { return ItemKey{status.device, status.inode}; }

std::optional<ItemKey> parentItemKey(const std::string& path) {
    const std::string folder = PathUtilities::parentPath(path);
    // An empty parent is opened as the working directory. O_PATH needs no read permission on the
    // folder itself.
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat status{};
    const int result = ::fstat(fd, &status);
    ::close(fd);
    if (result != 0) return std::nullopt;
    return ItemKey{static_cast<std::int32_t>(deviceNumber(status.st_dev)),
                   static_cast<std::uint64_t>(status.st_ino)};
}

}  // namespace kestrune
