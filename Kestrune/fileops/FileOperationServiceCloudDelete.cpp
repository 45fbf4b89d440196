#include <fcntl.h>
#include <sys/stat.h>

#include "Kestrune/fileops/FileOperationService.hpp"
#include "Kestrune/fileops/FreedesktopTrash.hpp"
#include "Kestrune/foundation/LocalizedText.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Kestrune/platform/FileCopier.hpp"

namespace kestrune {
namespace {

// The top folder of the drive that holds `path` by its text: the shallowest
// folder on the way that the detector places in a drive.
std::string driveFolderOf(const CloudLocationDetector& cloud, const std::string& path) {
    std::string top = path;
    for (std::string parent = PathUtilities::parentPath(top);
         !parent.empty() && parent != top && cloud.provider(parent); parent = PathUtilities::parentPath(parent)) {
        top = parent;
    }
    return top;
}

// Whether `realPath`, where the item at `path` really lies, is inside the
// drive that the path's text names. A folder link on the way may lead out of
// the drive; the drive's own folder may be a link to another disk.
bool liesInsideDrive(const CloudLocationDetector& cloud, const std::string& path, const std::string& realPath) {
    const std::string drive = ProtectedPathPolicy::canonicalFolderPath(driveFolderOf(cloud, path));
    return PathUtilities::isWithin(realPath, drive, false);
}

FileOperationError onlyInsideADrive(const std::string& path) {
    return FileOperationError::protectedPath(path,
                                             localized("only items inside a cloud drive can be deleted this way"));
}

}  // namespace

Expected<FileOperationRecord, FileOperationError> FileOperationService::deleteFromCloud(
    const std::string& path, const std::optional<ExpectedItemState>& expected, const std::optional<Uuid>& batchID) {
    const auto lock = serialized();
    const std::string source = PathUtilities::standardize(path);
    // One of the two places that delete outright: only inside a cloud drive,
    // never its root, judged by the path and by where the item really lies.
    if (!m_cloud.provider(source) || m_cloud.isProviderRoot(source) ||
        !liesInsideDrive(m_cloud, source, ProtectedPathPolicy::canonicalPath(source))) {
        return Unexpected(onlyInsideADrive(source));
    }
    const auto checked = validateSource(source, expected, true, true, false);
    if (!checked) return Unexpected(checked.error());
    const std::optional<ItemKey> parentKey = parentItemKey(source);

    // Nothing is left to identify, so the record can never be undone.
    return runRecorded(FileOperationKind::cloudDelete, source, std::nullopt, false, batchID,
                       [&] { return coordinatedDelete(source, parentKey, *checked); });
}

// Linux has no file coordination for cloud drives: the deletion runs directly.
Expected<void, OperationFailure> FileOperationService::coordinatedDelete(const std::string& path,
                                                                        const std::optional<ItemKey>& parentKey,
                                                                        const FileStat& checked) const {
    return anchoredDelete(path, parentKey, checked);
}

Expected<void, OperationFailure> FileOperationService::anchoredDelete(const std::string& path,
                                                                     const std::optional<ItemKey>& parentKey,
                                                                     const FileStat& checked) const {
    const std::string name = PathUtilities::lastPathComponent(path);
    auto folder = AnchoredDirectory::open(PathUtilities::parentPath(path), parentKey);
    if (!folder) return Unexpected(OperationFailure(fileOperationError(folder.error())));
    struct stat item {};
    if (::fstatat(folder->fd(), name.c_str(), &item, AT_SYMLINK_NOFOLLOW) != 0 ||
        ItemKey::of(FileStat::fromStat(item)) != ItemKey::of(checked)) {
        return Unexpected(OperationFailure(FileOperationError::changedDuringOperation(path)));
    }
    const auto current = folder->currentPath();
    if (!current) return Unexpected(OperationFailure(FileOperationError::changedDuringOperation(path)));
    // Again where the held folder is now: nothing outside a drive is ever
    // deleted outright.
    if (!liesInsideDrive(m_cloud, path, PathUtilities::joined(*current, name))) {
        return Unexpected(OperationFailure(onlyInsideADrive(path)));
    }
    // The user's own folders keep their modes: a read-only one stops the removal.
    if (const int failure = FileCopier::removeTreeAt(folder->fd(), name, false); failure != 0) {
        return Unexpected(OperationFailure(fileManagerError(failure)));
    }
    return {};
}

}  // namespace kestrune
