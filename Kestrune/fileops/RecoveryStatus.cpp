#include "Kestrune/fileops/RecoveryStatus.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <ostream>
#include <string_view>
#include <vector>

#include "Kestrune/foundation/FileStat.hpp"
#include "Kestrune/foundation/LocalizedText.hpp"
#include "Kestrune/foundation/MountTable.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Kestrune/foundation/ProtectedPathPolicy.hpp"
#include "Kestrune/foundation/SystemLocations.hpp"

namespace kestrune {
namespace {

struct StatusTexts {
    std::string_view name;
    std::string_view title;
    std::string_view reason;
};

// In the order of the cases.
constexpr StatusTexts statusTexts[] = {
    {"available", "Available", ""},
    {"originalOccupied", "Original name taken", "another item now exists at the original location"},
    {"alreadyUndone", "Already restored", "it was not completed or has already been undone"},
    {"notReversible", "Not restorable", "it was not completed or has already been undone"},
    {"itemMissing", "Item missing", "the item is no longer where the operation left it"},
    {"itemReplaced", "Replaced", "a different item is now where the operation left it"},
    {"identityUnknown", "Can’t verify",
     "this was recorded by an earlier version, so the item can’t be confirmed as the same one"},
    {"originalFolderMissing", "Original folder missing", "the original folder no longer exists"},
    {"originalLocationRedirected", "Location changed",
     "a folder on the way to the original location is now a link to somewhere else"},
    {"volumeUnavailable", "Volume not connected", "the volume it was on isn’t connected"},
    {"permissionRequired", "Permission needed", "the app doesn’t have permission to change that folder"},
};

const StatusTexts& textsOf(RecoveryStatus status) { return statusTexts[static_cast<int>(status)]; }

bool isPresent(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

// Whether the volume a path lies on is connected: each place on the way where
// a volume is mounted ("/Volumes/X", "/media/X", "/media/X/Y",
// "/run/media/X/Y", "/mnt/X") must be present, up to the first where the
// mount table shows a mount, so "/media/usb/lost.txt" on a volume at
// /media/usb is a missing item, not a missing volume, while
// "/media/alice/Backup" needs Backup itself. A folder inside a mounted drive
// (a btrfs subvolume too) is that drive's content, not another volume.
bool volumeIsConnected(std::string_view path, const std::vector<MountEntry>& mounts) {
    for (const std::string& place :
         SystemLocations::volumePlacesOnTheWay(PathUtilities::standardize(path), mounts)) {
        if (!isPresent(place)) return false;
    }
    return true;
}

}  // namespace

std::string title(RecoveryStatus status) { return localized(textsOf(status).title); }

std::string reason(RecoveryStatus status) {
    const std::string_view english = textsOf(status).reason;
    if (english.empty()) return {};
    return localized(english);
}

bool canRestore(RecoveryStatus status) {
    return status == RecoveryStatus::available || status == RecoveryStatus::originalOccupied;
}

RecoveryStatus evaluateRecoveryStatus(const FileOperationRecord& record, const std::string& mountTablePath) {
    if (record.status == FileOperationStatus::undone) return RecoveryStatus::alreadyUndone;
    if (record.status != FileOperationStatus::succeeded) return RecoveryStatus::notReversible;
    if (record.kind == FileOperationKind::cloudDelete) return RecoveryStatus::notReversible;
    if (!record.isReversible) return RecoveryStatus::notReversible;
    if (!record.destinationPath || record.destinationPath->empty()) return RecoveryStatus::notReversible;
    const std::string& destination = *record.destinationPath;

    // A disconnected volume explains a missing item better than "missing".
    const std::vector<MountEntry> mounts = readMountInfo(mountTablePath);
    if (!volumeIsConnected(destination, mounts) || !volumeIsConnected(record.sourcePath, mounts)) {
        return RecoveryStatus::volumeUnavailable;
    }

    const auto item = FileStat::lstat(destination);
    if (!item) return RecoveryStatus::itemMissing;
    if (!record.destinationInode || !record.destinationDevice) return RecoveryStatus::identityUnknown;
    if (item->inode != *record.destinationInode || item->device != *record.destinationDevice) {
        return RecoveryStatus::itemReplaced;
    }
    const std::string destinationFolder = PathUtilities::parentPath(destination);
    if (::access(destinationFolder.empty() ? "." : destinationFolder.c_str(), W_OK) != 0) {
        return RecoveryStatus::permissionRequired;
    }

    switch (record.kind) {
        case FileOperationKind::copy:
        case FileOperationKind::createFolder:
            // Taking these back sends the created item to the Trash; where it
            // came from does not matter.
            return RecoveryStatus::available;
        case FileOperationKind::move:
        case FileOperationKind::rename:
        case FileOperationKind::trash:
        case FileOperationKind::restore:
        case FileOperationKind::cloudDelete:
            break;
    }

    const std::string sourceFolder = PathUtilities::parentPath(record.sourcePath);
    const std::string folder = sourceFolder.empty() ? std::string(".") : sourceFolder;
    if (!isPresent(folder)) return RecoveryStatus::originalFolderMissing;
    // A folder on the way that became a link would send the item elsewhere.
    if (ProtectedPathPolicy::canonicalFolderPath(folder) != PathUtilities::standardize(folder)) {
        return RecoveryStatus::originalLocationRedirected;
    }
    const auto folderStatus = FileStat::lstat(folder);
    if (!folderStatus || !folderStatus->isDirectory()) return RecoveryStatus::originalFolderMissing;
    if (::access(folder.c_str(), W_OK) != 0) return RecoveryStatus::permissionRequired;
    if (isPresent(record.sourcePath)) return RecoveryStatus::originalOccupied;
    return RecoveryStatus::available;
}

void PrintTo(RecoveryStatus status, std::ostream* out) { *out << textsOf(status).name; }

}  // namespace kestrune
