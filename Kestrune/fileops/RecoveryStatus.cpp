#include "Kestrune/fileops/RecoveryStatus.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <ostream>
#include <string_view>
#include <vector>

#include "Kestrune/foundation/FileStat.hpp"
#include "Kestrune/foundation/LocalizedText.hpp"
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

// Whether the volume a path lies on is connected. Each leading part of the
// path that names a mount point ("/Volumes/X", "/media/X", "/media/X/Y",
// "/run/media/X/Y", "/mnt/X") must be present; the walk stops at the first
// one that is really mounted (another device than its folder), so that
// "/media/usb/lost.txt" on a volume at /media/usb is a missing item, not a
// missing volume, while "/media/alice/Backup" needs Backup itself.
bool volumeIsConnected(std::string_view path) {
    const std::string standardized = PathUtilities::standardize(path);
    std::string prefix;
    struct stat parentStatus {};
    bool haveParent = false;
    std::size_t start = 0;
    while (start < standardized.size()) {
        std::size_t end = standardized.find('/', start);
        if (end == std::string::npos) end = standardized.size();
        if (end > start) {
            const std::string parent = prefix.empty() ? std::string("/") : prefix;
            prefix += "/";
            prefix.append(standardized, start, end - start);
            if (SystemLocations::isVolumeMountPoint(prefix)) {
                struct stat status {};
                if (::lstat(prefix.c_str(), &status) != 0) return false;
                if (!haveParent) haveParent = ::lstat(parent.c_str(), &parentStatus) == 0;
                if (haveParent && status.st_dev != parentStatus.st_dev) return true;
                parentStatus = status;
                haveParent = true;
            } else {
                haveParent = false;
            }
        }
        start = end + 1;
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

RecoveryStatus evaluateRecoveryStatus(const FileOperationRecord& record) {
    if (record.status == FileOperationStatus::undone) return RecoveryStatus::alreadyUndone;
    if (record.status != FileOperationStatus::succeeded) return RecoveryStatus::notReversible;
    if (record.kind == FileOperationKind::cloudDelete) return RecoveryStatus::notReversible;
    if (!record.isReversible) return RecoveryStatus::notReversible;
    if (!record.destinationPath || record.destinationPath->empty()) return RecoveryStatus::notReversible;
    const std::string& destination = *record.destinationPath;

    // A disconnected volume explains a missing item better than "missing".
    if (!volumeIsConnected(destination) || !volumeIsConnected(record.sourcePath)) {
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
