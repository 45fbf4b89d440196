/*
 * Picks duplicates outside a kept location and moves selected duplicates to the Trash while one
 * verified copy of each group stays behind. Planning only compares paths and ownership; the
 * removal reads the disk again and trusts no earlier scan result. For each group it first pins an
 * unselected copy whose digest still matches, then checks that copy before and after hashing each
 * file to be moved. A single file that fails is skipped, but a keeper that fails ends the whole
 * run, with the remaining files reported as left in place.
 */
#include "Kestrune/duplicates/CrossLocationCleanupService.hpp"

#include "Kestrune/duplicates/DuplicateSelection.hpp"
#include "Kestrune/duplicates/FileHasher.hpp"
#include "Kestrune/fileops/FileOperationService.hpp"
#include "Kestrune/foundation/FileStat.hpp"
#include "Kestrune/foundation/LocalizedText.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Kestrune/foundation/TrashFolders.hpp"

namespace kestrune {

namespace CrossLocationSelection {

// Selects the copies outside keptLocation, group by group. With copies /a/x, /b/x and /b/y and /a
// kept, the two under /b are selected, unless a protected folder or the classifier holds them
// back. Touches no file itself.
Plan plan(const std::vector<DuplicateGroup>& groups, const std::string& keptLocation,
          const std::vector<std::string>& protectedFolders, const std::optional<FileOwnershipClassifier>& classifier) {
    const std::string kept = PathUtilities::standardize(keptLocation);
    const auto inKept = [&kept](const DuplicateCandidate& file) {
        return PathUtilities::isWithinStandardPath(PathUtilities::standardize(file.path), kept, true);
    };
    Plan result;
    for (const DuplicateGroup& group : groups) {
        if (group.files.size() < 2) continue;
        // With no copy in the kept location, selecting the outside ones would select the whole
        // group, so only its hash is reported.
        if (std::none_of(group.files.begin(), group.files.end(), inKept)) {
            result.groupsWithoutKeptCopy.push_back(group.hash);
            continue;
        }
        for (const DuplicateCandidate& file : group.files) {
            if (inKept(file) || DuplicateSelection::isInsideAnyFolder(file.path, protectedFolders)) continue;
            // Without a classifier this test is skipped and ownership plays no part.
            if (classifier && classifier->classify(file.path).kind != FileOwnership::Kind::personal) continue;
            result.selection.insert(file.path);
        }
    }
    return result;
}

}  // namespace CrossLocationSelection

// Returns the first of the given files that passes every check, in their order, so later ones are
// not hashed once a keeper is found. The recorded size, time, device, inode and volume are what
// recheckKeeper compares against.
std::optional<CrossLocationCleanupService::PinnedKeeper> CrossLocationCleanupService::pinKeeper(
    const std::vector<const DuplicateCandidate*>& files, const DuplicateGroup& group,
    const std::stop_token& stop) const {
    const std::string homeTrash = m_fileOperations.policy().library().trashFolder();
    for (const DuplicateCandidate* file : files) {
        // A copy in a Trash is on its way out: it keeps nothing.
        if (TrashFolders::isInTrash(PathUtilities::standardize(file->path), homeTrash)) continue;
        const std::optional<FileStat> status = FileStat::lstat(file->path);
        // lstat does not follow links, so a symbolic link to another copy is no regular file and
        // cannot serve as the keeper.
        if (!status || !status->isRegularFile() || status->isDataless()) continue;
        const std::optional<VolumeIdentity> volume = m_probe.identity(file->path);
        if (!volume) continue;
        // The digest's own checks prove the status stayed the same throughout.
        const FileHasher::Digest digest =
            FileHasher::sha256(file->path, {status->size, status->modified, ItemKey::of(*status)}, stop);
        // A copy edited since the scan has another digest and no longer preserves the group's
        // content.
        if (!digest || *digest != group.hash) continue;
        return PinnedKeeper{file->path, status->size, status->modified, status->device, status->inode, *volume};
    }
    return std::nullopt;
}

// Returns nothing while the keeper still stands, otherwise the message that stops the run. It
// compares metadata instead of hashing again, which keeps it cheap enough to run twice for each
// file.
std::optional<std::string> CrossLocationCleanupService::recheckKeeper(const PinnedKeeper& keeper) const {
    const std::string name = PathUtilities::lastPathComponent(keeper.path);
    const std::optional<FileStat> status = FileStat::lstat(keeper.path);
    if (!status || !status->isRegularFile() || status->isDataless()) {
        return localizedFormat(
            "The copy being kept (“%@”) is no longer available, so nothing more was removed. Is its drive still "
            "connected?",
            {name});
    }
    // The inode too: a file put in the keeper's place with the same size and
    // time is not the copy that was read.
    if (status->size != keeper.size || status->modified != keeper.modified || status->device != keeper.device ||
        status->inode != keeper.inode) {
        return localizedFormat("The copy being kept (“%@”) changed, so nothing more was removed.", {name});
    }
    // A device number can be reused when another drive is mounted, so the volume's own identity
    // has to match as well.
    const std::optional<VolumeIdentity> volume = m_probe.identity(keeper.path);
    if (!volume || *volume != keeper.volume) {
        return localized("The drive holding the copy being kept changed, so nothing more was removed.");
    }
    return std::nullopt;
}

CrossLocationCleanupService::Result CrossLocationCleanupService::trash(const std::set<std::string>& selection,
                                                                       const std::vector<DuplicateGroup>& groups,
                                                                       const std::vector<std::string>& protectedFolders,
                                                                       std::stop_token stop) const {
    // The selection is checked as a whole before any file is touched; a refusal means nothing was
    // moved.
    if (auto refusal = DuplicateSelection::refusal(
            DuplicateSelection::validate(selection, groups, protectedFolders,
                                         m_fileOperations.policy().library().trashFolder()),
            groups)) {
        return Unexpected(std::move(*refusal));
    }
    const std::string changed = localized("Changed or missing since the duplicate scan");
    const std::string leftInPlace = localized("Left in place: the run stopped early");

    // Groups without a selected file are left out, so no keeper is hashed for them.
    std::vector<const DuplicateGroup*> affected;
    for (const DuplicateGroup& group : groups) {
        if (std::any_of(group.files.begin(), group.files.end(),
                        [&](const DuplicateCandidate& file) { return selection.contains(file.path); })) {
            affected.push_back(&group);
        }
    }

    Outcome outcome;
    // Stops the run: the given copies of this group, then the selected copies
    // of every later affected group, are left in place.
    const auto skipRemaining = [&](std::string reason, const std::vector<const DuplicateCandidate*>& rest,
                                   std::size_t groupIndex) {
        outcome.stoppedReason = std::move(reason);
        for (const DuplicateCandidate* file : rest) outcome.skipped.push_back({file->path, leftInPlace});
        for (std::size_t later = groupIndex + 1; later < affected.size(); ++later) {
            for (const DuplicateCandidate& file : affected[later]->files) {
                if (selection.contains(file.path)) outcome.skipped.push_back({file.path, leftInPlace});
            }
        }
    };

    // One ID is shared by every move of this run.
    const Uuid batchID = Uuid::random();
    for (std::size_t g = 0; g < affected.size(); ++g) {
        if (stop.stop_requested()) return Unexpected(FileOperationError::cancelled());
        const DuplicateGroup& group = *affected[g];
        std::vector<const DuplicateCandidate*> selected;
        std::vector<const DuplicateCandidate*> unselected;
        for (const DuplicateCandidate& file : group.files) {
            (selection.contains(file.path) ? selected : unselected).push_back(&file);
        }

        // Only unselected copies may be the keeper, since a selected one could itself be moved
        // later in the loop.
        const std::optional<PinnedKeeper> keeper = pinKeeper(unselected, group, stop);
        if (!keeper) {
            for (const DuplicateCandidate* file : selected) {
                outcome.skipped.push_back({file->path, localized("No remaining copy could be verified")});
            }
            // The selected files of this group were just reported with their own reason, so the
            // list passed here is empty.
            skipRemaining(localized("A copy that should be kept couldn’t be verified, so nothing more was removed."),
                          {}, g);
            return outcome;
        }

        for (std::size_t i = 0; i < selected.size(); ++i) {
            if (stop.stop_requested()) return Unexpected(FileOperationError::cancelled());
            // Starts at the current file, which has not been moved yet: with four selected and i
            // at 2, it holds the third and fourth.
            const std::vector<const DuplicateCandidate*> rest(selected.begin() + static_cast<std::ptrdiff_t>(i),
                                                              selected.end());
            if (auto problem = recheckKeeper(*keeper)) {
                skipRemaining(std::move(*problem), rest, g);
                return outcome;
            }
            const std::string& path = selected[i]->path;
            const std::optional<FileStat> status = FileStat::lstat(path);
            // Begins as an error, so a missing, replaced or resized file ends up in the same skip
            // as one with another digest, without being read.
            FileHasher::Digest digest = Unexpected(FileHashError::unreadable(path));
            if (status && status->isRegularFile() && status->size == group.size) {
                digest = FileHasher::sha256(path, {status->size, status->modified, ItemKey::of(*status)}, stop);
            }
            // Getting past this also proves that status holds a value, which the code below relies
            // on.
            if (!digest || *digest != group.hash) {
                outcome.skipped.push_back({path, changed});
                continue;
            }
            // Hashing a large file takes time in which the keeper's drive may go away, so it is
            // checked again right before the move.
            if (auto problem = recheckKeeper(*keeper)) {
                skipRemaining(std::move(*problem), rest, g);
                return outcome;
            }
            // Only the file the group found, unchanged since its digest.
            Expected<FileOperationRecord, FileOperationError> moved = m_fileOperations.trash(
                path, ExpectedItemState{path, group.size, status->modified, selected[i]->key()}, batchID, false);
            // A failed move costs only this file; the run goes on with the next one.
            if (!moved) {
                outcome.skipped.push_back({path, moved.error().errorDescription()});
                continue;
            }
            outcome.trashed.push_back(std::move(*moved));
            // With another hard link the data stays in use under its other name, so the file is
            // listed as trashed but adds no bytes.
            if (status->linkCount < 2) outcome.bytesTrashed += status->allocatedSize;
        }
    }
    return outcome;
}

}  // namespace kestrune
