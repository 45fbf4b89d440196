/*
 * Refuses an item that is a mount point or has one beneath it. The check first turns the held
 * folder into its present path, then searches the caller's mount table for the item, and words a
 * hit as a refusal.
 */
#include "Kestrune/fileops/MountedItems.hpp"

#include <vector>

#include "Kestrune/foundation/LocalizedText.hpp"
#include "Kestrune/foundation/MountTable.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"

namespace kestrune {

Expected<void, FileOperationError> checkHoldsNoMount(const AnchoredDirectory& folder, const std::string& name,
                                                     const std::string& path, const std::vector<MountEntry>& mounts) {
    // Asked anew on each call because the folder may have been moved since it was opened; without
    // a current path there is nothing to compare with the table, so the item is refused as
    // changed.
    const auto current = folder.currentPath();
    if (!current) return Unexpected(FileOperationError::changedDuringOperation(path));
    return checkHoldsNoMountAt(*current, name, path, mounts);
}

Expected<void, FileOperationError> checkHoldsNoMountAt(const std::string& folderPath, const std::string& name,
                                                       const std::string& path, const std::vector<MountEntry>& mounts) {
    const std::string item = PathUtilities::joined(folderPath, name);
    if (const MountEntry* mount = mountAtOrBelow(mounts, item)) {
        // The empty string marks the item itself as the mount point. For item /data/work, a mount
        // at /data/work/usb is passed on as "usb".
        return Unexpected(holdsMountRefusal(
            path, mount->mountPoint == item ? std::string() : PathUtilities::relativePath(mount->mountPoint, item)));
    }
    return {};
}

FileOperationError holdsMountRefusal(const std::string& path, const std::string& mount) {
    const std::string name = PathUtilities::lastPathComponent(path);
    // Told as one sentence: an error of the system below that names no path
    // of its own, so the description is the message alone.
    if (mount.empty()) {
        return FileOperationError::underlying({}, localizedFormat("“%@” is a mounted drive. Unmount it first.", {name}));
    }
    return FileOperationError::underlying(
        {}, localizedFormat("“%@” holds a mounted drive (%@). Unmount it first.", {name, mount}));
}

}  // namespace kestrune
