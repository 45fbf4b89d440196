#include <dirent.h>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "Kestrune/fileops/FileOperationService.hpp"
#include "Kestrune/fileops/MountedItems.hpp"
#include "Kestrune/fileops/TrashHandling.hpp"
#include "Kestrune/foundation/LocalizedText.hpp"
#include "Kestrune/foundation/Log.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Kestrune/platform/FileCopier.hpp"

namespace kestrune {
namespace {

Unexpected<OperationFailure> failWith(FileOperationError error) {
    return Unexpected(OperationFailure(std::move(error)));
}

// Removes a hidden copy this operation made, but only while the name still
// holds that very copy: anything that replaced it is left alone. A failed
// removal is ignored; the caller reports why it wanted the copy gone.
void removeTemporaryCopy(const AnchoredDirectory& folder, const std::string& name, const ItemKey& copy) {
    if (!folder.holds(name, copy)) return;
    (void)FileCopier::removeOwnItemAt(folder.fd(), name);
}

// Whether the folder still lists exactly `name` (byte for byte). A lookup
// cannot tell: on a volume that ignores case it finds the item under the
// renamed spelling too. When the folder cannot be listed, a lookup decides.
bool stillListsName(const AnchoredDirectory& folder, const std::string& name) {
    const int listingFd = ::openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* listing = listingFd >= 0 ? ::fdopendir(listingFd) : nullptr;
    if (!listing) {
        if (listingFd >= 0) ::close(listingFd);
        return folder.statusOf(name).has_value();
    }
    bool found = false;
    while (const dirent* entry = ::readdir(listing)) {
        if (name == entry->d_name) {
            found = true;
            break;
        }
    }
    ::closedir(listing);
    return found;
}

}  // namespace

// --- Single operations -------------------------------------------------------

Expected<FileOperationRecord, FileOperationError> FileOperationService::copy(
    const std::string& sourcePath, const std::string& destinationDirectory, CollisionPolicy collision,
    const std::optional<ExpectedItemState>& expected, const std::optional<Uuid>& batchID) {
    const auto lock = serialized();
    const std::string source = PathUtilities::standardize(sourcePath);
    const std::string folder = PathUtilities::standardize(destinationDirectory);
    const auto checked = validateSource(source, expected, false, false, false);
    if (!checked) return Unexpected(checked.error());
    if (auto valid = validateDestination(folder, source); !valid) return Unexpected(valid.error());
    const auto target = destinationPath(PathUtilities::lastPathComponent(source), folder, collision);
    if (!target) return Unexpected(target.error());
    const auto folderKey = checkedFolderKey(folder);
    if (!folderKey) return Unexpected(folderKey.error());

    return runRecorded(FileOperationKind::copy, source, *target, true, batchID,
                       [&] { return coordinatedCopy(source, *target, *checked, *folderKey); });
}

Expected<FileOperationRecord, FileOperationError> FileOperationService::move(
    const std::string& sourcePath, const std::string& destinationDirectory, CollisionPolicy collision,
    const std::optional<ExpectedItemState>& expected, const std::optional<Uuid>& batchID) {
    const auto lock = serialized();
    const std::string source = PathUtilities::standardize(sourcePath);
    const std::string folder = PathUtilities::standardize(destinationDirectory);
    const auto checked = validateSource(source, expected, true, false, false);
    if (!checked) return Unexpected(checked.error());
    if (auto valid = validateDestination(folder, source); !valid) return Unexpected(valid.error());
    // Under keepBoth too: a numbered twin in the same folder is not a move.
    if (PathUtilities::parentPath(source) == folder) {
        return Unexpected(FileOperationError::sameLocation(source));
    }
    const auto target = destinationPath(PathUtilities::lastPathComponent(source), folder, collision);
    if (!target) return Unexpected(target.error());
    const std::optional<ItemKey> sourceFolderKey = parentItemKey(source);
    const auto destinationFolderKey = checkedFolderKey(folder);
    if (!destinationFolderKey) return Unexpected(destinationFolderKey.error());

    return runRecorded(FileOperationKind::move, source, *target, true, batchID, [&] {
        return coordinatedMove(source, *target, *checked, sourceFolderKey, *destinationFolderKey);
    });
}

Expected<FileOperationService::PreparedMove, FileOperationError> FileOperationService::prepareMove(
    const std::string& sourcePath, const std::string& destinationPathGiven,
    const std::optional<ExpectedItemState>& expected) const {
    std::string source = PathUtilities::standardize(sourcePath);
    std::string target = PathUtilities::standardize(destinationPathGiven);
    const auto checked = validateSource(source, expected, true, false, false);
    if (!checked) return Unexpected(checked.error());
    if (auto name = validateFileName(PathUtilities::lastPathComponent(target)); !name) {
        return Unexpected(name.error());
    }
    if (auto valid = validateDestination(PathUtilities::parentPath(target), source); !valid) {
        return Unexpected(valid.error());
    }
    if (source == target) return Unexpected(FileOperationError::sameLocation(source));
    if (itemExistsNoFollow(target)) return Unexpected(FileOperationError::destinationExists(target));
    std::optional<ItemKey> sourceFolderKey = parentItemKey(source);
    const auto destinationFolderKey = checkedFolderKey(PathUtilities::parentPath(target));
    if (!destinationFolderKey) return Unexpected(destinationFolderKey.error());
    return PreparedMove{std::move(source), std::move(target), *checked, sourceFolderKey, *destinationFolderKey};
}

Expected<FileOperationRecord, FileOperationError> FileOperationService::perform(
    const std::string& sourcePath, const std::string& destinationPathGiven, FileOperationKind kind,
    const std::optional<ExpectedItemState>& expected, const std::optional<Uuid>& batchID) {
    const auto lock = serialized();
    const auto prepared = prepareMove(sourcePath, destinationPathGiven, expected);
    if (!prepared) return Unexpected(prepared.error());
    const PreparedMove& move = *prepared;
    return runRecorded(kind, move.source, move.target, true, batchID, [&] {
        return coordinatedMove(move.source, move.target, move.checked, move.sourceFolderKey,
                               move.destinationFolderKey);
    });
}

std::vector<FileOperationService::GroupOutcome> FileOperationService::performGroup(
    const std::vector<PerformRequest>& requests, const std::optional<Uuid>& batchID,
    const std::function<bool()>& goOn) {
    const auto lock = serialized();
    std::vector<GroupOutcome> outcomes(requests.size());
    struct Journaled {
        std::size_t index;
        PreparedMove move;
        std::size_t pendingAt;  // its record in `pending`
    };
    std::vector<Journaled> journaled;
    std::vector<FileOperationRecord> pending;
    journaled.reserve(requests.size());
    pending.reserve(requests.size());
    GroupFolders folders;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const PerformRequest& request = requests[i];
        std::optional<ItemKey> identity;
        Expected<PreparedMove, FileOperationError> prepared = [&]() -> Expected<PreparedMove, FileOperationError> {
            if (auto held = prepareHeldMove(folders, request.source, request.destination, request.expected)) {
                identity = ItemKey::of(held->checked);
                return std::move(*held);
            }
            return prepareMove(request.source, request.destination, request.expected);
        }();
        // Every course of a group acts only in folders its paths name with no
        // link on any step: a move prepared along a path that a link redirects
        // (to another folder than the one named) is refused, so nothing of a
        // folder the caller did not read moves and nothing lands in a link's
        // target. The change then opens its folders expecting these keys.
        if (prepared) {
            if (auto held = checkHeldAsNamed(folders, *prepared); !held) prepared = Unexpected(std::move(held.error()));
        }
        if (m_testHookAfterPreparing) m_testHookAfterPreparing(request.source);
        if (!prepared) {
            outcomes[i] = Unexpected(std::move(prepared.error()));
            continue;
        }
        pending.push_back(pendingRecord(request.kind, prepared->source, prepared->target, batchID, identity));
        journaled.push_back({i, std::move(*prepared), pending.size() - 1});
    }
    // Every pending record is in the journal before the first change.
    writeRecords(pending);

    std::vector<FileOperationRecord> closing;
    closing.reserve(journaled.size());
    std::vector<std::pair<std::size_t, std::size_t>> succeeded;  // request, its record in `closing`
    std::vector<Uuid> withdrawn;
    bool stopped = false;
    std::size_t notAttempted = 0;  // the first request after the last change started
    for (const Journaled& item : journaled) {
        if (!stopped && goOn && !goOn()) {
            stopped = true;
            // As one by one: nothing after the last change was attempted,
            // the requests whose checks failed included.
            for (std::size_t later = notAttempted; later < outcomes.size(); ++later) outcomes[later].reset();
        }
        const FileOperationRecord& itemPending = pending[item.pendingAt];
        if (stopped) {
            withdrawn.push_back(itemPending.id);
            continue;
        }
        notAttempted = item.index + 1;
        if (m_testHookBeforeChange) m_testHookBeforeChange(item.move.source);
        const PerformRequest& request = requests[item.index];
        // Checked again right before its change: the item may have changed
        // while the ones before it moved.
        std::optional<ItemKey> arrived;
        Expected<void, OperationFailure> changed = [&]() -> Expected<void, OperationFailure> {
            if (auto through = changeThroughHeld(folders, item.move, request.expected, arrived)) return *through;
            if (auto still = validateSource(item.move.source, request.expected, true, false, false); !still) {
                return Unexpected(OperationFailure(std::move(still.error())));
            }
            return coordinatedMove(item.move.source, item.move.target, item.move.checked,
                                   item.move.sourceFolderKey, item.move.destinationFolderKey);
        }();
        if (changed) {
            closing.push_back(finishedRecord(itemPending, item.move.target, true, arrived));
            succeeded.emplace_back(item.index, closing.size() - 1);
        } else {
            FileOperationError error = fileOperationError(changed.error(), itemPending.sourcePath);
            Log::error(fileOperationLogCategory,
                       std::string(rawValue(itemPending.kind)) + " failed: " + logDescription(changed.error()));
            closing.push_back(failedRecord(itemPending, error));
            outcomes[item.index] = Unexpected(std::move(error));
        }
    }
    writeRecords(closing, withdrawn);
    // The written records become the answers, moved rather than copied.
    for (const auto& [index, at] : succeeded) outcomes[index] = std::move(closing[at]);
    return outcomes;
}

FileOperationService::GroupFolder& FileOperationService::groupFolder(GroupFolders& folders,
                                                                     std::string_view path) const {
    for (const auto& held : folders.held) {
        if (held->path == path) return *held;
    }
    auto held = std::make_unique<GroupFolder>();
    held->path = std::string(path);
    // Held only where the path as named leads with no link on any step, the
    // last included: a link swapped in for the folder, or for one above it,
    // leaves it unheld, and its moves take the whole course. Everything the
    // group's checks and changes read of the folder comes through this
    // descriptor, so they all concern the one folder the path named here.
    if (auto opened = AnchoredDirectory::openAsNamed(held->path)) {
        held->folder = std::move(*opened);
        held->writeAccess = ::faccessat(held->folder->fd(), ".", W_OK, 0) == 0 ? 0 : errno;
    }
    folders.held.push_back(std::move(held));
    return *folders.held.back();
}

Expected<void, FileOperationError> FileOperationService::checkHeldAsNamed(GroupFolders& folders,
                                                                        const PreparedMove& move) const {
    const GroupFolder& from = groupFolder(folders, PathUtilities::parentView(move.source));
    if (!from.folder || from.folder->key() != move.sourceFolderKey) {
        return Unexpected(FileOperationError::changedDuringOperation(from.path));
    }
    const GroupFolder& to = groupFolder(folders, PathUtilities::parentView(move.target));
    if (!to.folder || to.folder->key() != move.destinationFolderKey) {
        return Unexpected(FileOperationError::changedDuringOperation(to.path));
    }
    return {};
}

std::optional<FileOperationService::PreparedMove> FileOperationService::prepareHeldMove(
    GroupFolders& folders, const std::string& sourcePath, const std::string& destinationGiven,
    const std::optional<ExpectedItemState>& expected) const {
    std::string source = PathUtilities::standardize(sourcePath);
    std::string target = PathUtilities::standardize(destinationGiven);
    const std::string sourceName = PathUtilities::lastPathComponent(source);
    const std::string targetName = PathUtilities::lastPathComponent(target);
    if (source == target || sourceName.empty() || !validateFileName(targetName)) return std::nullopt;
    const GroupFolder& from = groupFolder(folders, PathUtilities::parentView(source));
    const GroupFolder& to = groupFolder(folders, PathUtilities::parentView(target));
    if (!from.folder || !to.folder) return std::nullopt;

    // validateSource's checks, the item read in its held folder. A folder
    // is left to prepareMove: only it checks where a folder is moved into.
    const auto status = from.folder->statusOf(sourceName);
    if (!status || status->isDirectory() || from.writeAccess != 0) return std::nullopt;
    if (expected && expected->identity && ItemKey::of(*status) != *expected->identity) return std::nullopt;
    if (expected && (status->size != expected->size ||
                     std::fabs(status->modified - expected->modified) > modificationTimeTolerance)) {
        return std::nullopt;
    }
    if (protectionReason(source) || m_cloud.isProviderRoot(source)) return std::nullopt;
    // validateDestination's: a folder itself (held without links, so not a
    // link), writable, not protected, and the name free in it.
    if (to.writeAccess != 0 || protectionReason(probeInside(to.path))) return std::nullopt;
    if (const auto taken = to.folder->statusOf(targetName); taken || taken.error() != ENOENT) return std::nullopt;
    return PreparedMove{std::move(source), std::move(target), *status, from.folder->key(), to.folder->key()};
}

std::optional<std::string> FileOperationService::placeOfHeld(
    GroupFolder& held, const DescriptorTable& descriptors,
    const std::shared_ptr<const std::vector<MountEntry>>& mounts) {
    const AnchoredDirectory& folder = *held.folder;
    auto place = folder.reportedPath(descriptors);
    // The folder was held where its path led with no link on the way, so the
    // kernel named it by that very path then. Named otherwise now, it has
    // moved, or a folder above it has: its path no longer leads to it without
    // a link, and what the path leads to is not the folder the moves were
    // prepared with.
    if (!place || *place != held.path) return std::nullopt;
    // The kernel names a folder by the entries of its real parents, one by
    // one up to the root, and only a mount can hide one of them from a walk
    // of that name. So where no mount has come or gone since a status read
    // found the folder at its path, the path still leads to it. A removed
    // folder's name ends in " (deleted)": a path that ends so is always read
    // again.
    if (held.placedUnder && held.placedUnder == mounts && !held.path.ends_with(" (deleted)")) {
        return place;
    }
    held.placedUnder.reset();
    if (!folder.isAt(*place)) return std::nullopt;
    held.placedUnder = mounts;
    return place;
}

std::optional<Expected<void, OperationFailure>> FileOperationService::changeThroughHeld(
    GroupFolders& folders, const PreparedMove& move, const std::optional<ExpectedItemState>& expected,
    std::optional<ItemKey>& arrived) {
    GroupFolder& from = groupFolder(folders, PathUtilities::parentView(move.source));
    GroupFolder& to = groupFolder(folders, PathUtilities::parentView(move.target));
    if (!from.folder || !to.folder) return std::nullopt;
    // A move prepared along its paths (not through the held folders) was
    // checked in whatever folders the paths led to then: held folders that
    // are not those are not the folders it was prepared with.
    if (from.folder->key() != move.sourceFolderKey || to.folder->key() != move.destinationFolderKey) {
        return std::nullopt;
    }
    const AnchoredDirectory& sourceFolder = *from.folder;
    const AnchoredDirectory& destinationFolder = *to.folder;
    const std::string sourceName = PathUtilities::lastPathComponent(move.source);
    const std::string destinationName = PathUtilities::lastPathComponent(move.target);
    const ItemKey checked = ItemKey::of(move.checked);

    // The item: still the checked one, unchanged, not protected
    // (validateSource).
    const auto status = sourceFolder.statusOf(sourceName);
    if (!status || ItemKey::of(*status) != checked) return std::nullopt;
    if (expected && !status->isDirectory() &&
        (status->size != expected->size ||
         std::fabs(status->modified - expected->modified) > modificationTimeTolerance)) {
        return std::nullopt;
    }
    if (protectionReason(move.source)) return std::nullopt;  // as named: a link on the way counts too
    if (m_cloud.isProviderRoot(move.source)) return std::nullopt;
    // The folders: the kernel still names each held one by its path as held,
    // and each is judged where it is (anchoredMove), with the mount table.
    const auto mounts = mountTable();
    const auto current = placeOfHeld(from, folders.descriptors, mounts);
    if (!current) return std::nullopt;
    const auto destinationCurrent = placeOfHeld(to, folders.descriptors, mounts);
    if (!destinationCurrent) return std::nullopt;
    if (!checkHoldsNoMountAt(*current, sourceName, move.source, *mounts)) return std::nullopt;
    // The source folder is where the kernel names it, its path as held, which
    // has no link on the way: the item really is at its path as named, whose
    // protection was judged above.
    if (!checkFolderNotProtectedAt(*destinationCurrent, move.target)) return std::nullopt;

    // Whether the source folder may still be written is the rename's own
    // question, answered at the change itself. A refusal changed nothing:
    // the whole course then finds the folder unwritable and says why.
    int refused = 0;
    auto renamed = renameBetweenHeld(sourceFolder, sourceName, destinationFolder, destinationName, checked,
                                     move.source, move.target, mounts, &arrived, &refused);
    if (!renamed && refused != 0) return std::nullopt;
    return renamed;
}

Expected<FileOperationRecord, FileOperationError> FileOperationService::copyNamed(
    const std::string& sourcePath, const std::string& destination, const std::optional<ExpectedItemState>& expected,
    const std::optional<Uuid>& batchID) {
    const auto lock = serialized();
    const std::string source = PathUtilities::standardize(sourcePath);
    const std::string target = PathUtilities::standardize(destination);
    const auto checked = validateSource(source, expected, false, false, false);
    if (!checked) return Unexpected(checked.error());
    if (auto name = validateFileName(PathUtilities::lastPathComponent(target)); !name) {
        return Unexpected(name.error());
    }
    if (auto valid = validateDestination(PathUtilities::parentPath(target), source); !valid) {
        return Unexpected(valid.error());
    }
    if (itemExistsNoFollow(target)) return Unexpected(FileOperationError::destinationExists(target));
    const auto folderKey = checkedFolderKey(PathUtilities::parentPath(target));
    if (!folderKey) return Unexpected(folderKey.error());

    return runRecorded(FileOperationKind::copy, source, target, true, batchID,
                       [&] { return coordinatedCopy(source, target, *checked, *folderKey); });
}

Expected<FileOperationRecord, FileOperationError> FileOperationService::rename(
    const std::string& itemPath, const std::string& newName, const std::optional<ExpectedItemState>& expected,
    const std::optional<Uuid>& batchID) {
    const auto lock = serialized();
    const std::string path = PathUtilities::standardize(itemPath);
    if (auto name = validateFileName(newName); !name) return Unexpected(name.error());
    const auto checked = validateSource(path, expected, true, false, false);
    if (!checked) return Unexpected(checked.error());
    const std::string newPath = PathUtilities::joined(PathUtilities::parentPath(path), newName);
    if (newPath == path) return Unexpected(FileOperationError::sameLocation(path));
    // The new name may already lead to the item itself (only the letter case
    // differs, on a volume that ignores case); the change step settles it.
    if (const auto occupant = FileStat::lstat(newPath)) {
        const auto item = FileStat::lstat(path);
        if (item && ItemKey::of(*item) != ItemKey::of(*occupant)) {
            return Unexpected(FileOperationError::destinationExists(newPath));
        }
    }
    const std::optional<ItemKey> folderKey = parentItemKey(path);

    return runRecorded(FileOperationKind::rename, path, newPath, true, batchID,
                       [&] { return coordinatedRename(path, newPath, ItemKey::of(*checked), folderKey); });
}

Expected<FileOperationRecord, FileOperationError> FileOperationService::createFolder(
    const std::string& name, const std::string& folderPath, const std::optional<Uuid>& batchID) {
    const auto lock = serialized();
    const std::string folder = PathUtilities::standardize(folderPath);
    if (auto valid = validateFileName(name); !valid) return Unexpected(valid.error());
    if (auto valid = validateDestination(folder, std::nullopt); !valid) return Unexpected(valid.error());
    const std::string newPath = PathUtilities::joined(folder, name);
    if (itemExistsNoFollow(newPath)) return Unexpected(FileOperationError::destinationExists(newPath));
    const auto folderKey = checkedFolderKey(folder);
    if (!folderKey) return Unexpected(folderKey.error());

    return runRecorded(FileOperationKind::createFolder, newPath, newPath, true, batchID,
                       [&]() -> Expected<void, OperationFailure> {
                           auto made = createFolderAnchored(folder, *folderKey, newPath, name);
                           if (!made) return Unexpected(OperationFailure(std::move(made.error())));
                           return {};
                       });
}

// --- Coordination ------------------------------------------------------------

Expected<void, OperationFailure> FileOperationService::coordinated(const std::string& source,
                                                                  const std::string& destination,
                                                                  const PathsBody& body) {
    return body(source, destination);
}

FileOperationService::PathsBody FileOperationService::moveAccessor(const ItemKey& checked,
                                                                   const std::optional<ItemKey>& sourceFolderKey,
                                                                   const std::optional<ItemKey>& destinationFolderKey,
                                                                   bool skipProtectionChecks) {
    return [this, checked, sourceFolderKey, destinationFolderKey, skipProtectionChecks](
               const std::string& source, const std::string& destination) {
        return anchoredMove(source, destination, checked, sourceFolderKey, destinationFolderKey,
                            skipProtectionChecks);
    };
}

FileOperationService::PathsBody FileOperationService::copyBody(const FileStat& checked,
                                                               const std::optional<ItemKey>& destinationFolderKey) {
    return [this, key = ItemKey::of(checked), destinationFolderKey](const std::string& source,
                                                                    const std::string& destination) {
        return copyItem(source, destination, key, destinationFolderKey);
    };
}

Expected<void, OperationFailure> FileOperationService::coordinatedCopy(const std::string& source,
                                                                      const std::string& destination,
                                                                      const FileStat& checked,
                                                                      const std::optional<ItemKey>& folderKey) {
    const auto lock = serialized();
    return coordinated(source, destination, copyBody(checked, folderKey));
}

Expected<void, OperationFailure> FileOperationService::coordinatedMove(
    const std::string& source, const std::string& destination, const FileStat& checked,
    const std::optional<ItemKey>& sourceFolderKey, const std::optional<ItemKey>& destinationFolderKey) {
    const auto lock = serialized();
    return coordinated(source, destination,
                       moveAccessor(ItemKey::of(checked), sourceFolderKey, destinationFolderKey, false));
}

Expected<void, OperationFailure> FileOperationService::coordinatedRename(const std::string& path,
                                                                        const std::string& newPath,
                                                                        const ItemKey& checked,
                                                                        const std::optional<ItemKey>& folderKey) {
    const auto lock = serialized();
    return coordinated(path, newPath, moveAccessor(checked, folderKey, folderKey, false));
}

// --- Changes through held folders ---------------------------------------------

Expected<void, FileOperationError> FileOperationService::createFolderAnchored(
    const std::string& folderPath, const std::optional<ItemKey>& folderKey, const std::string& newPath,
    const std::string& name) {
    const auto lock = serialized();
    auto folder = AnchoredDirectory::open(folderPath, folderKey);
    if (!folder) return Unexpected(fileOperationError(folder.error()));
    if (auto allowed = checkFolderNotProtected(*folder, newPath); !allowed) return Unexpected(allowed.error());
    auto made = folder->makeDirectory(name);
    if (!made) {
        // mkdirat settles any race for the name: whoever made it first keeps it.
        if (made.error().kind == AnchoredDirectoryError::Kind::destinationExists) {
            return Unexpected(FileOperationError::destinationExists(newPath));
        }
        return Unexpected(fileOperationError(made.error()));
    }
    return {};
}

Expected<void, OperationFailure> FileOperationService::anchoredMove(const std::string& source,
                                                                   const std::string& destination,
                                                                   const ItemKey& checked,
                                                                   const std::optional<ItemKey>& sourceFolderKey,
                                                                   const std::optional<ItemKey>& destinationFolderKey,
                                                                   bool skipProtectionChecks) {
    const auto lock = serialized();
    const std::string sourceName = PathUtilities::lastPathComponent(source);
    const std::string destinationName = PathUtilities::lastPathComponent(destination);

    auto sourceFolder = AnchoredDirectory::open(PathUtilities::parentPath(source), sourceFolderKey);
    if (!sourceFolder) return failWith(fileOperationError(sourceFolder.error()));
    if (!sourceFolder->holds(sourceName, checked)) {
        return failWith(FileOperationError::changedDuringOperation(source));
    }
    // Where the source's folder really is now, read once for both checks.
    const auto current = sourceFolder->currentPath();
    if (!current) return failWith(FileOperationError::changedDuringOperation(source));
    // Undo too: a drive mounted in the item since is never carried along.
    const auto mounts = mountTable();
    if (auto unmounted = checkHoldsNoMountAt(*current, sourceName, source, *mounts);
        !unmounted) {
        return failWith(std::move(unmounted.error()));
    }
    auto destinationFolder = AnchoredDirectory::open(PathUtilities::parentPath(destination), destinationFolderKey);
    if (!destinationFolder) return failWith(fileOperationError(destinationFolder.error()));

    if (!skipProtectionChecks) {
        // Judged where the source's folder really is now, through any link.
        const std::string candidate =
            PathUtilities::joined(resolvedFolderPath(*current), sourceName);
        if (const auto reason = protectionReason(candidate)) {
            return failWith(FileOperationError::protectedPath(source, description(*reason)));
        }
        if (auto allowed = checkFolderNotProtected(*destinationFolder, destination); !allowed) {
            return failWith(std::move(allowed.error()));
        }
    }

    return renameBetweenHeld(*sourceFolder, sourceName, *destinationFolder, destinationName, checked, source,
                             destination, mounts, nullptr);
}

Expected<void, OperationFailure> FileOperationService::renameBetweenHeld(
    const AnchoredDirectory& sourceFolder, const std::string& sourceName, const AnchoredDirectory& destinationFolder,
    const std::string& destinationName, const ItemKey& checked, const std::string& source,
    const std::string& destination, const MountTableSnapshot& checkedUnder, std::optional<ItemKey>* arrived,
    int* refused) {
    const int fromFd = sourceFolder.fd();
    const int toFd = destinationFolder.fd();
    const int result = m_syscalls.renameExclusive(fromFd, sourceName, toFd, destinationName);
    const auto isRefusal = [](int error) { return error == EACCES || error == EPERM || error == EROFS; };
    if (refused != nullptr && isRefusal(result)) *refused = result;
    if (result == EXDEV) {
        if (refused != nullptr && ::faccessat(fromFd, ".", W_OK, 0) != 0 && isRefusal(errno)) {
            *refused = errno;
            return failWith(errnoError(*refused, source, destination));
        }
        return crossVolumeMove(sourceFolder, sourceName, destinationFolder, destinationName, checked, source,
                               destination);
    }
    if (result == EEXIST) {
        // The name may lead to the item itself (only the letter case differs,
        // on a volume that ignores case): then, and only then, rename over it.
        const bool sameFolder = sourceFolder.key() == destinationFolder.key();
        if (!sameFolder || !destinationFolder.holds(destinationName, checked)) {
            return failWith(errnoError(EEXIST, source, destination));
        }
        if (const int plain = m_syscalls.rename(fromFd, sourceName, toFd, destinationName); plain != 0) {
            return failWith(errnoError(plain, source, destination));
        }
        // Two hard links of one file also lead to the same item, and there
        // rename succeeds without doing anything: the old name must be gone.
        if (stillListsName(sourceFolder, sourceName)) {
            return failWith(errnoError(EEXIST, source, destination));
        }
        return {};
    }
    if (result != 0) return failWith(errnoError(result, source, destination));

    if (!destinationFolder.holds(destinationName, checked)) {
        // Something else got there: put it back where it came from.
        (void)m_syscalls.renameExclusive(toFd, destinationName, fromFd, sourceName);
        return failWith(FileOperationError::changedDuringOperation(source));
    }
    // A drive mounted in the item between its check and the rename came
    // along with it: the item goes straight back. The table is the one the
    // check read while no mount has come or gone since, and then nothing
    // can have come along.
    if (const auto mounts = mountTable(); mounts != checkedUnder) {
        if (auto unmounted = checkHoldsNoMount(destinationFolder, destinationName, source, *mounts); !unmounted) {
            if (m_syscalls.renameExclusive(toFd, destinationName, fromFd, sourceName) != 0) {
                Log::error(fileOperationLogCategory, "an item holding a mount could not be put back");
            }
            return failWith(std::move(unmounted.error()));
        }
    }
    if (arrived != nullptr) *arrived = checked;
    return {};
}

Expected<void, OperationFailure> FileOperationService::crossVolumeMove(const AnchoredDirectory& sourceFolder,
                                                                      const std::string& sourceName,
                                                                      const AnchoredDirectory& destinationFolder,
                                                                      const std::string& destinationName,
                                                                      const ItemKey& checked,
                                                                      const std::string& sourcePath,
                                                                      const std::string& destinationPath) {
    const auto lock = serialized();
    if (!sourceFolder.currentPath() || !destinationFolder.currentPath()) {
        return failWith(FileOperationError::changedDuringOperation(sourcePath));
    }
    // Without a Trash the former item could only stay or be deleted: refuse
    // before anything is copied.
    if (!m_trashHandler) return failWith(FileOperationError::trashUnavailable(sourcePath, std::nullopt));

    // A copy that cannot fit is refused before anything is written. Counted
    // in allocated bytes, as the copy keeps holes: a sparse disk image that
    // fits is not turned away for its logical size.
    struct statvfs space{};
    if (::fstatvfs(destinationFolder.fd(), &space) == 0) {
        const std::uint64_t available = static_cast<std::uint64_t>(space.f_bavail) * space.f_frsize;
        if (FileCopier::allocatedBytesAt(sourceFolder.fd(), sourceName) > available) {
            return failWith(errnoError(ENOSPC, sourcePath, destinationPath));
        }
    }

    const std::string temporary = temporaryItemName(destinationName, "move");
    // A failed copy removes what it made; only a stop of the whole process can
    // leave a hidden copy, and the journal's note for it points there.
    if (auto copied = FileCopier::copyAt(sourceFolder.fd(), sourceName, destinationFolder.fd(), temporary);
        !copied) {
        return Unexpected(OperationFailure(std::move(copied.error())));
    }
    const auto made = destinationFolder.statusOf(temporary);
    if (!made) return failWith(FileOperationError::changedDuringOperation(destinationPath));
    const ItemKey copy = ItemKey::of(*made);

    if (!sourceFolder.holds(sourceName, checked)) {
        removeTemporaryCopy(destinationFolder, temporary, copy);
        return failWith(FileOperationError::changedDuringOperation(sourcePath));
    }
    if (const int result = m_syscalls.renameExclusive(destinationFolder.fd(), temporary, destinationFolder.fd(),
                                                      destinationName);
        result != 0) {
        removeTemporaryCopy(destinationFolder, temporary, copy);
        return failWith(errnoError(result, sourcePath, destinationPath));
    }

    // From here the copy stands under its final name and stays whatever
    // happens to the former item.
    if (!sourceFolder.holds(sourceName, checked)) {
        return failWith(FileOperationError::changedDuringOperation(sourcePath));
    }
    // A drive mounted in the item while it was copied stays with it.
    if (auto unmounted = checkHoldsNoMount(sourceFolder, sourceName, sourcePath, *mountTable());
        !unmounted) {
        return failWith(std::move(unmounted.error()));
    }
    // Out of the source folder held since the checks, not through its path.
    auto location = m_trashHandler->trash(sourceFolder, sourceName);
    if (!location) return Unexpected(std::move(location.error()));
    const auto arrived = FileStat::lstat(*location);
    if (!arrived || ItemKey::of(*arrived) != checked) {
        return failWith(FileOperationError::trashedItemNotTheCheckedOne(sourcePath));
    }
    return returnIfMounted(sourceFolder, sourceName, *location, checked, sourcePath);
}

Expected<void, OperationFailure> FileOperationService::copyItem(const std::string& source,
                                                               const std::string& destination,
                                                               const ItemKey& checked,
                                                               const std::optional<ItemKey>& destinationFolderKey) {
    const auto lock = serialized();
    const std::string destinationName = PathUtilities::lastPathComponent(destination);
    auto folder = AnchoredDirectory::open(PathUtilities::parentPath(destination), destinationFolderKey);
    if (!folder) return failWith(fileOperationError(folder.error()));
    if (auto allowed = checkFolderNotProtected(*folder, destination); !allowed) {
        return failWith(std::move(allowed.error()));
    }
    if (!folder->currentPath()) return failWith(FileOperationError::changedDuringOperation(destination));

    // The source is read relative to its folder, so the copier never follows
    // a link swapped in on the way; its identity is checked once the copy is made.
    const std::string sourceName = PathUtilities::lastPathComponent(source);
    auto sourceFolder = AnchoredDirectory::open(PathUtilities::parentPath(source));
    if (!sourceFolder) {
        return failWith(sourceFolder.error().kind == AnchoredDirectoryError::Kind::permissionDenied
                            ? FileOperationError::permissionDenied(source)
                            : FileOperationError::changedDuringOperation(source));
    }

    const std::string temporary = temporaryItemName(destinationName, "copy");
    if (auto copied = FileCopier::copyAt(sourceFolder->fd(), sourceName, folder->fd(), temporary); !copied) {
        return Unexpected(OperationFailure(std::move(copied.error())));
    }
    const auto made = folder->statusOf(temporary);
    if (!made) return failWith(FileOperationError::changedDuringOperation(destination));
    const ItemKey copy = ItemKey::of(*made);

    // A copy of anything that replaced the source while it was copied never
    // reaches the destination name.
    const auto now = FileStat::lstat(source);
    if (!now || ItemKey::of(*now) != checked || !sourceFolder->holds(sourceName, checked)) {
        removeTemporaryCopy(*folder, temporary, copy);
        return failWith(FileOperationError::changedDuringOperation(source));
    }
    if (const int result = m_syscalls.renameExclusive(folder->fd(), temporary, folder->fd(), destinationName);
        result != 0) {
        removeTemporaryCopy(*folder, temporary, copy);
        return failWith(errnoError(result, source, destination));
    }
    return {};
}

}  // namespace kestrune
