#include "Kestrune/duplicates/DuplicateCleanupService.hpp"

#include <algorithm>
#include <optional>

#include "Kestrune/duplicates/DuplicateSelection.hpp"
#include "Kestrune/duplicates/FileHasher.hpp"
#include "Kestrune/fileops/FileOperationService.hpp"
#include "Kestrune/foundation/FileStat.hpp"
#include "Kestrune/foundation/LocalizedText.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Kestrune/foundation/TrashFolders.hpp"

namespace kestrune {

bool operator==(const DuplicateCleanupService::Outcome& a, const DuplicateCleanupService::Outcome& b) {
    return a.trashed == b.trashed && a.bytesTrashed == b.bytesTrashed &&
           std::equal(a.skipped.begin(), a.skipped.end(), b.skipped.begin(), b.skipped.end(),
                      [](const auto& left, const auto& right) { return left.path == right.path; });
}

namespace {

// The regular file at `path` with the group's content, read in full now, and
// the status it had throughout the read; none otherwise.
std::optional<FileStat> verifiedCopy(const std::string& path, const DuplicateGroup& group, const std::stop_token& stop) {
    const std::optional<FileStat> status = FileStat::lstat(path);
    if (!status || !status->isRegularFile() || status->isDataless()) return std::nullopt;
    const FileHasher::Digest digest =
        FileHasher::sha256(path, {status->size, status->modified, ItemKey::of(*status)}, stop);
    if (!digest || *digest != group.hash) return std::nullopt;
    return status;
}

// Whether the kept copy is still the very file that was verified.
bool isUnchanged(const std::string& path, const FileStat& verified) {
    const std::optional<FileStat> now = FileStat::lstat(path);
    return now && now->isRegularFile() && !now->isDataless() && !now->hasChanged(verified);
}

}  // namespace

DuplicateCleanupService::Result DuplicateCleanupService::trash(const std::set<std::string>& selection,
                                                               const std::vector<DuplicateGroup>& groups,
                                                               const std::vector<std::string>& protectedFolders,
                                                               std::stop_token stop) const {
    const std::string homeTrash = m_fileOperations.policy().library().trashFolder();
    if (auto refusal = DuplicateSelection::refusal(
            DuplicateSelection::validate(selection, groups, protectedFolders, homeTrash), groups)) {
        return Unexpected(std::move(*refusal));
    }
    const std::string noKeeper = localized("No remaining copy could be verified");
    const std::string changed = localized("Changed or missing since the duplicate scan");

    Outcome outcome;
    const Uuid batchID = Uuid::random();
    for (const DuplicateGroup& group : groups) {
        if (stop.stop_requested()) return Unexpected(FileOperationError::cancelled());
        std::vector<const DuplicateCandidate*> selected;
        std::vector<const DuplicateCandidate*> remaining;
        for (const DuplicateCandidate& file : group.files) {
            (selection.contains(file.path) ? selected : remaining).push_back(&file);
        }
        if (selected.empty()) continue;

        const DuplicateCandidate* keeper = nullptr;
        std::optional<FileStat> keeperStatus;
        for (const DuplicateCandidate* file : remaining) {
            // A copy in a Trash is on its way out: it keeps nothing.
            if (TrashFolders::isInTrash(PathUtilities::standardize(file->path), homeTrash)) continue;
            keeperStatus = verifiedCopy(file->path, group, stop);
            if (keeperStatus) {
                keeper = file;
                break;
            }
        }
        if (!keeper) {
            for (const DuplicateCandidate* file : selected) outcome.skipped.push_back({file->path, noKeeper});
            continue;
        }

        for (std::size_t i = 0; i < selected.size(); ++i) {
            const std::string& path = selected[i]->path;
            const std::optional<FileStat> status = verifiedCopy(path, group, stop);
            if (!status || status->size != group.size) {
                outcome.skipped.push_back({path, changed});
                continue;
            }
            // The kept copy is checked again before every move, not once per
            // group: were it deleted or changed after the first move, every
            // other copy could otherwise follow it into the Trash.
            if (!isUnchanged(keeper->path, *keeperStatus)) {
                for (std::size_t j = i; j < selected.size(); ++j) outcome.skipped.push_back({selected[j]->path, noKeeper});
                break;
            }
            if (m_testHookAfterVerification) m_testHookAfterVerification(path);
            // The state just verified: a change since the digest is refused,
            // and so is any file but the one the group found.
            Expected<FileOperationRecord, FileOperationError> moved = m_fileOperations.trash(
                path, ExpectedItemState{path, group.size, status->modified, selected[i]->key()}, batchID, false);
            if (!moved) {
                outcome.skipped.push_back({path, moved.error().errorDescription()});
                continue;
            }
            outcome.trashed.push_back(std::move(*moved));
            if (status->linkCount < 2) outcome.bytesTrashed += status->allocatedSize;
        }
    }
    return outcome;
}

}  // namespace kestrune
