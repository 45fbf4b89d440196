#include "Kestrune/fileops/FileOperationService.hpp"
#include "Kestrune/fileops/MountedItems.hpp"
#include "Kestrune/fileops/TrashHandling.hpp"
#include "Kestrune/foundation/LocalizedText.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"

namespace kestrune {
namespace {

// A put-back is tried at the first target and after at most this many taken
// names.
constexpr int putBackRetries = 3;

bool isTakenName(const OperationFailure& failure) {
    const auto* error = std::get_if<FileOperationError>(&failure);
    return error && error->kind() == FileOperationError::Case::destinationExists;
}

}  // namespace

std::string FileOperationService::freeOriginalPath(const std::string& folder, const FileOperationRecord& record) {
    const std::string name = PathUtilities::lastPathComponent(record.sourcePath);
    return PathUtilities::joined(folder, PathUtilities::uniqueNameNoFollow(name, folder));
}

Expected<FileOperationRecord, OperationFailure> FileOperationService::undo(const FileOperationRecord& record,
                                                                          bool restoreWithNewName) {
    const auto lock = serialized();
    const RecoveryStatus status = evaluateRecoveryStatus(record);
    const bool allowed = status == RecoveryStatus::available ||
                         (status == RecoveryStatus::originalOccupied && restoreWithNewName);
    if (!allowed) return Unexpected(OperationFailure(FileOperationError::notReversible(reason(status))));

    // The status guarantees a destination and both identity fields.
    const std::string& current = *record.destinationPath;
    const ItemKey expected{*record.destinationDevice, *record.destinationInode};
    // What stands where the item was put back: a copy, with an identity of
    // its own, when it came back across drives.
    std::optional<ItemKey> putBack;
    // Where the Trash took what a copy or a new folder made.
    std::optional<std::string> madeItemInTrash;

    switch (record.kind) {
        case FileOperationKind::move:
        case FileOperationKind::rename:
        case FileOperationKind::trash:
        case FileOperationKind::restore: {
            const std::string sourceFolder = PathUtilities::parentPath(record.sourcePath);
            std::string target = status == RecoveryStatus::available ? record.sourcePath
                                                                     : freeOriginalPath(sourceFolder, record);
            for (int retriesLeft = putBackRetries;; --retriesLeft) {
                // Keys are read afresh for every attempt: the item's folder
                // and the target's folder are what the move must still find.
                const std::optional<ItemKey> fromKey = parentItemKey(current);
                const std::optional<ItemKey> toKey = parentItemKey(target);
                auto moved = coordinated(current, target, moveAccessor(expected, fromKey, toKey, true));
                if (moved) break;
                if (!isTakenName(moved.error()) || !restoreWithNewName || retriesLeft == 0) {
                    return Unexpected(std::move(moved.error()));
                }
                target = freeOriginalPath(sourceFolder, record);
            }
            if (const auto item = FileStat::lstat(target)) putBack = ItemKey::of(*item);
            if (record.kind == FileOperationKind::trash && m_trashHandler) {
                m_trashHandler->forgetRestoredItem(current);
            }
            if (record.kind == FileOperationKind::restore && m_trashHandler) {
                m_trashHandler->rememberReturnedItem(target, current);
            }
            if (target != record.sourcePath && m_history) {
                FileOperationRecord restore;
                restore.id = Uuid::random();
                restore.date = Clock::now();
                restore.kind = FileOperationKind::restore;
                restore.sourcePath = current;
                restore.destinationPath = target;
                restore.status = FileOperationStatus::succeeded;
                restore.batchID = record.batchID;
                if (const auto item = FileStat::lstat(target)) {
                    restore.isReversible = true;
                    restore.destinationDevice = item->device;
                    restore.destinationInode = item->inode;
                }
                writeRecord(restore);
            }
            break;
        }
        case FileOperationKind::copy:
        case FileOperationKind::createFolder: {
            const std::optional<ItemKey> parentKey = parentItemKey(current);
            auto trashed = coordinatedTrash(current, [&](const std::string& path) {
                return trashCreatedItem(path, expected, parentKey);
            });
            if (!trashed) return Unexpected(std::move(trashed.error()));
            madeItemInTrash = std::move(*trashed);
            break;
        }
        case FileOperationKind::cloudDelete:
            // Refused by the status already; kept for a complete switch.
            return Unexpected(OperationFailure(FileOperationError::notReversible(reason(RecoveryStatus::notReversible))));
    }

    if (m_history) {
        // The item is back; a journal that cannot mark it leaves the record
        // undoable, and the recovery status then finds it moved. The undo is
        // a change made without its record all the same: it is counted.
        Expected<void, JournalWriteFailure> marked;
        try {
            marked = putBack ? m_history->markPutBack(record.id, *putBack) : m_history->markUndone(record.id);
        } catch (const std::exception&) {
            marked = Unexpected(JournalWriteFailure::unavailable);
        }
        if (!marked) noteLost({&record, 1}, marked.error());
    }
    FileOperationRecord undone = record;
    undone.status = FileOperationStatus::undone;
    undone.isReversible = false;
    if (putBack) {
        undone.destinationDevice = putBack->device;
        undone.destinationInode = putBack->inode;
    }
    if (madeItemInTrash) undone.destinationPath = std::move(madeItemInTrash);
    return undone;
}

Expected<std::string, OperationFailure> FileOperationService::trashCreatedItem(
    const std::string& path, const ItemKey& expected, const std::optional<ItemKey>& parentKey) {
    const std::string name = PathUtilities::lastPathComponent(path);
    auto folder = AnchoredDirectory::open(PathUtilities::parentPath(path), parentKey);
    if (!folder) return Unexpected(OperationFailure(fileOperationError(folder.error())));
    if (!folder->holds(name, expected)) {
        return Unexpected(OperationFailure(FileOperationError::changedDuringOperation(path)));
    }
    if (auto unmounted = checkHoldsNoMount(*folder, name, path, *mountTable()); !unmounted) {
        return Unexpected(OperationFailure(std::move(unmounted.error())));
    }

    if (!m_trashHandler) return Unexpected(OperationFailure(FileOperationError::trashUnavailable(path, std::nullopt)));
    // Out of the folder held since the check, not through its path.
    auto location = m_trashHandler->trash(*folder, name);
    if (!location) return location;
    const auto arrived = FileStat::lstat(*location);
    if (!arrived || ItemKey::of(*arrived) != expected) {
        return Unexpected(OperationFailure(FileOperationError::trashedItemNotTheCheckedOne(path)));
    }
    if (auto unmounted = returnIfMounted(*folder, name, *location, expected, path); !unmounted) {
        return Unexpected(std::move(unmounted.error()));
    }
    return location;
}

}  // namespace kestrune
