#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Kestrune/fileops/FileOperationService.hpp"
#include "Kestrune/fileops/FreedesktopTrash.hpp"
#include "Kestrune/foundation/LocalizedText.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"

namespace kestrune {
namespace {

// Removes `name` inside the folder `folderFd` with everything below it,
// through descriptors only: links are removed, never followed, and a folder
// is entered only after its descriptor proved to be the folder that was looked
// at. Other file systems mounted below are not entered. Gives 0 or the errno.
int removeTreeAt(int folderFd, const char* name, dev_t device) {
    struct stat status {};
    if (::fstatat(folderFd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    if (!S_ISDIR(status.st_mode)) return ::unlinkat(folderFd, name, 0) == 0 ? 0 : errno;
    if (status.st_dev != device) return EXDEV;

    const int fd = ::openat(folderFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno;
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || opened.st_dev != status.st_dev || opened.st_ino != status.st_ino) {
        ::close(fd);
        return ENOENT;  // swapped between the look and the open
    }
    DIR* listing = ::fdopendir(fd);
    if (!listing) {
        const int failure = errno;
        ::close(fd);
        return failure;
    }
    int failure = 0;
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        failure = removeTreeAt(::dirfd(listing), entry->d_name, device);
        if (failure != 0) break;
        errno = 0;
    }
    if (failure == 0 && errno != 0) failure = errno;
    ::closedir(listing);
    if (failure != 0) return failure;
    return ::unlinkat(folderFd, name, AT_REMOVEDIR) == 0 ? 0 : errno;
}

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

}  // namespace

Expected<FileOperationRecord, FileOperationError> FileOperationService::deleteFromCloud(
    const std::string& path, const std::optional<ExpectedItemState>& expected, const std::optional<Uuid>& batchID) {
    const auto lock = serialized();
    const std::string source = PathUtilities::standardize(path);
    // One of the two places that delete outright: only inside a cloud drive,
    // never its root.
    if (!m_cloud.provider(source) || m_cloud.isProviderRoot(source)) {
        return Unexpected(FileOperationError::protectedPath(
            source, localized("only items inside a cloud drive can be deleted this way")));
    }
    const auto checked = validateSource(source, expected, true, true, false);
    if (!checked) return Unexpected(checked.error());
    const std::optional<ItemKey> parentKey = parentItemKey(source);

    const FileOperationRecord pending = beginRecord(FileOperationKind::cloudDelete, source, std::nullopt, batchID);
    if (auto deleted = coordinatedDelete(source, parentKey, *checked); !deleted) {
        return Unexpected(failRecord(pending, deleted.error()));
    }
    // Nothing is left to identify, so the record can never be undone.
    return finishRecord(pending, std::nullopt, false);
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
    // The path's text put it in a drive; a folder link on the way may lead out
    // of it, and nothing outside a drive is ever deleted outright. The drive's
    // own folder may be a link to another disk.
    const std::string drive = ProtectedPathPolicy::canonicalFolderPath(driveFolderOf(m_cloud, path));
    if (!PathUtilities::isWithin(PathUtilities::joined(*current, name), drive, false)) {
        return Unexpected(OperationFailure(FileOperationError::protectedPath(
            path, localized("only items inside a cloud drive can be deleted this way"))));
    }
    if (const int failure = removeTreeAt(folder->fd(), name.c_str(), item.st_dev); failure != 0) {
        return Unexpected(OperationFailure(fileManagerError(failure)));
    }
    return {};
}

}  // namespace kestrune
