#include "Kestrune/fileops/FileOperationService.hpp"
#include "Kestrune/fileops/MountedItems.hpp"
#include "Kestrune/fileops/TrashHandling.hpp"
#include "Kestrune/foundation/LocalizedText.hpp"
#include "Kestrune/foundation/Log.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"

namespace kestrune {
namespace {

// Without the app-data flag only folders profit from the developer-data
// exceptions: a plain file in a cache folder is refused like any file in the
// Library. The same choice is made by the checks and by the change step.
std::optional<ProtectedPathPolicy::Reason> trashReason(const ProtectedPathPolicy& policy, const std::string& path,
                                                      bool isFolder, bool allowAppData) {
    if (allowAppData) return policy.reasonAllowingAppData(path);
    if (isFolder) return policy.reasonAllowingDeveloperData(path);
    return policy.reasonForResolvedPath(path);
}

// What the Trash reports must be the very item that was checked; a swapped
// item stays wherever the Trash put it, for the user to look at.
Expected<void, FileOperationError> checkArrival(const std::string& location, const ItemKey& checked,
                                                const std::string& path) {
    const auto arrived = FileStat::lstat(location);
    if (!arrived || ItemKey::of(*arrived) != checked) {
        return Unexpected(FileOperationError::trashedItemNotTheCheckedOne(path));
    }
    return {};
}

}  // namespace

Expected<FileOperationRecord, FileOperationError> FileOperationService::trash(
    const std::string& path, const std::optional<ExpectedItemState>& expected, const std::optional<Uuid>& batchID,
    bool allowAppData) {
    const auto lock = serialized();
    const std::string source = PathUtilities::standardize(path);
    const auto checked = validateSource(source, expected, true, true, allowAppData);
    if (!checked) return Unexpected(checked.error());
    const std::optional<ItemKey> parentKey = parentItemKey(source);

    // Where the item lies in the Trash is known only once it is there.
    std::string location;
    return runRecorded(
        FileOperationKind::trash, source, std::nullopt, true, batchID,
        [&]() -> Expected<void, OperationFailure> {
            auto moved = trashItem(source, *checked, parentKey, allowAppData);
            if (!moved) return Unexpected(std::move(moved.error()));
            location = std::move(*moved);
            return {};
        },
        [&] { return location; });
}

Expected<std::string, OperationFailure> FileOperationService::trashItem(const std::string& path,
                                                                        const FileStat& checked,
                                                                        const std::optional<ItemKey>& parentKey,
                                                                        bool allowAppData) {
    const auto lock = serialized();
    auto primary = coordinatedTrash(path, [&](const std::string& coordinatedPath) {
        return anchoredTrash(coordinatedPath, checked, parentKey, allowAppData);
    });
    if (primary) return primary;
    if (!anyInCloudDrive({path}) || !isPermissionError(primary.error())) return primary;

    Log::error(fileOperationLogCategory,
               "system trash refused: " + logDescription(primary.error()) + "; trying another route");
    auto second = fallbackTrash(path, ItemKey::of(checked), parentKey, allowAppData);
    if (!second) return Unexpected(OperationFailure(std::move(second.error())));
    if (!*second) return primary;  // the first refusal is what the user can act on
    return std::move(**second);
}

// Linux has no file coordination for cloud drives: the body runs directly on
// the path it was given, as it does outside a drive.
Expected<std::string, OperationFailure> FileOperationService::coordinatedTrash(const std::string& path,
                                                                               const TrashBody& body) const {
    return body(path);
}

Expected<void, FileOperationError> FileOperationService::checkTrashTarget(const AnchoredDirectory& folder,
                                                                        const std::string& path,
                                                                        const std::string& name,
                                                                        const ItemKey& checked,
                                                                        bool allowAppData) const {
    const auto status = folder.statusOf(name);
    const bool isFolder = status && status->isDirectory();
    const auto current = folder.currentPath();
    if (!current) return Unexpected(FileOperationError::changedDuringOperation(path));

    // Judged where the folder really is now, through any link on the way.
    const std::string resolved = PathUtilities::joined(ProtectedPathPolicy::canonicalFolderPath(*current), name);
    if (const auto reason = trashReason(policy(), resolved, isFolder, allowAppData)) {
        return Unexpected(FileOperationError::protectedPath(path, description(*reason)));
    }
    if (!folder.holds(name, checked)) return Unexpected(FileOperationError::changedDuringOperation(path));
    return checkHoldsNoMount(folder, name, path, *mountTable());
}

Expected<std::string, OperationFailure> FileOperationService::anchoredTrash(const std::string& path,
                                                                            const FileStat& checked,
                                                                            const std::optional<ItemKey>& parentKey,
                                                                            bool allowAppData) {
    // A service made without a Trash has nowhere to put the item.
    if (!m_trashHandler) return Unexpected(OperationFailure(FileOperationError::trashUnavailable(path, std::nullopt)));
    const std::string name = PathUtilities::lastPathComponent(path);
    auto folder = AnchoredDirectory::open(PathUtilities::parentPath(path), parentKey);
    if (!folder) return Unexpected(OperationFailure(fileOperationError(folder.error())));

    const ItemKey key = ItemKey::of(checked);
    if (auto allowed = checkTrashTarget(*folder, path, name, key, allowAppData); !allowed) {
        return Unexpected(OperationFailure(std::move(allowed.error())));
    }
    // The Trash renames the item out of the folder held since the checks, so
    // a link swapped in at its path meanwhile leads nowhere.
    auto location = m_trashHandler->trash(*folder, name);
    if (!location) return location;
    if (auto arrival = checkArrival(*location, key, path); !arrival) {
        return Unexpected(OperationFailure(std::move(arrival.error())));
    }
    if (auto unmounted = returnIfMounted(*folder, name, *location, key, path); !unmounted) {
        return Unexpected(std::move(unmounted.error()));
    }
    return location;
}

Expected<void, OperationFailure> FileOperationService::returnIfMounted(const AnchoredDirectory& folder,
                                                                      const std::string& name,
                                                                      const std::string& location,
                                                                      const ItemKey& key, const std::string& path) {
    // Judged where the Trash's folder really is, as the kernel's table names it.
    const std::string trashName = PathUtilities::lastPathComponent(location);
    auto trashFolder = AnchoredDirectory::open(PathUtilities::parentPath(location));
    const std::optional<std::string> place = trashFolder ? trashFolder->currentPath() : std::nullopt;
    auto unmounted = checkHoldsNoMountAt(place.value_or(PathUtilities::parentPath(location)), trashName, path,
                                         *mountTable());
    if (unmounted) return {};
    if (trashFolder && trashFolder->holds(trashName, key) &&
        m_syscalls.renameExclusive(trashFolder->fd(), trashName, folder.fd(), name) == 0) {
        if (m_trashHandler) m_trashHandler->forgetRestoredItem(location);
    } else {
        Log::error(fileOperationLogCategory, "an item holding a mount could not be taken out of the Trash again");
    }
    return Unexpected(OperationFailure(std::move(unmounted.error())));
}

Expected<std::optional<std::string>, FileOperationError> FileOperationService::fallbackTrash(
    const std::string& path, const ItemKey& checked, const std::optional<ItemKey>& parentKey, bool allowAppData) {
    const std::string name = PathUtilities::lastPathComponent(path);
    auto folder = AnchoredDirectory::open(PathUtilities::parentPath(path), parentKey);
    if (!folder) return Unexpected(fileOperationError(folder.error()));

    if (auto allowed = checkTrashTarget(*folder, path, name, checked, allowAppData); !allowed) {
        return Unexpected(std::move(allowed.error()));
    }
    auto location = m_trashHandler->trashAfterRefusal(*folder, name);
    if (!location) return std::optional<std::string>();
    if (auto arrival = checkArrival(*location, checked, path); !arrival) return Unexpected(std::move(arrival.error()));
    if (auto unmounted = returnIfMounted(*folder, name, *location, checked, path); !unmounted) {
        return Unexpected(fileOperationError(unmounted.error(), path));
    }
    return location;
}

}  // namespace kestrune
