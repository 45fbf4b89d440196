/*
 * Picks the Trash an item can be renamed into by comparing device numbers and mount entries,
 * climbing from the item's folder towards its mount point when the home Trash does not qualify.
 */
#include "Kestrune/fileops/TrashTopFolder.hpp"

#include <sys/stat.h>

#include "Kestrune/foundation/PathUtilities.hpp"

namespace kestrune {
namespace {

std::optional<dev_t> deviceOf(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    return status.st_dev;
}

}  // namespace

std::optional<std::string> highestFolderOnDevice(const std::string& folderReal, dev_t device,
                                                 std::string_view limit) {
    if (deviceOf(folderReal) != device) return std::nullopt;
    std::string top = folderReal;
    while (top != limit && top != "/") {
        std::string parent = PathUtilities::parentPath(top);
        // With /m/sub on device 7 and /m on device 5, the climb from /m/sub/a stops at /m/sub.
        if (parent.empty() || deviceOf(parent) != device) break;
        top = std::move(parent);
    }
    return top;
}

TrashDestination chooseTrash(const std::string& folderReal, dev_t folderDevice,
                             const std::optional<std::string>& dataHomeReal, const std::vector<MountEntry>& mounts) {
    const MountEntry* itemMount = mountHolding(mounts, folderReal);
    // An equal device is not enough, since a rename between two mounts of one file system fails.
    // Without a known mount for the item, the device alone decides.
    if (dataHomeReal && deviceOf(*dataHomeReal) == folderDevice &&
        (itemMount == nullptr || mountHolding(mounts, *dataHomeReal) == itemMount)) {
        return {true, std::nullopt};
    }
    return {false, highestFolderOnDevice(folderReal, folderDevice, itemMount ? itemMount->mountPoint : "/")};
}

}  // namespace kestrune
