#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "Kestrune/duplicates/DuplicateGroup.hpp"
#include "Kestrune/duplicates/VolumeIdentity.hpp"
#include "Kestrune/fileops/FileOperationError.hpp"
#include "Kestrune/fileops/FileOperationRecord.hpp"
#include "Kestrune/foundation/Expected.hpp"
#include "Kestrune/foundation/FileOwnershipClassifier.hpp"

namespace kestrune {

class FileOperationService;

// The copies a comparison may remove when one location keeps its copies.
namespace CrossLocationSelection {

struct Plan {
    std::set<std::string> selection;                  // copies to move to the Trash
    std::vector<std::string> groupsWithoutKeptCopy;   // hashes of groups with no copy in the kept location

    friend bool operator==(const Plan&, const Plan&) = default;
};

// In each group of two or more with a copy inside the kept location, every
// copy outside it that is not in a protected folder and, with a classifier,
// is a personal file. Groups with no copy there are listed, nothing selected.
[[nodiscard]] Plan plan(const std::vector<DuplicateGroup>& groups, const std::string& keptLocation,
                        const std::vector<std::string>& protectedFolders,
                        const std::optional<FileOwnershipClassifier>& classifier);

}  // namespace CrossLocationSelection

// Moves the copies chosen after a comparison to the Trash, a group at a time.
// Before a group it pins a kept copy, read in full; before each move it
// checks that copy and its drive again, and the moment either changed or
// went away it stops and leaves the rest in place. Each copy that goes is
// read in full again and handed to the file operation service with the state
// just read; one batch id per run. Blocks; call it from a worker. Holds the
// borrowed service and probe, which must outlive it.
class CrossLocationCleanupService final {
public:
    struct Skipped {
        std::string path;
        std::string reason;  // a user text
        friend bool operator==(const Skipped&, const Skipped&) = default;
    };

    struct Outcome {
        std::vector<FileOperationRecord> trashed;  // in the order of the moves
        std::vector<Skipped> skipped;              // in the order passed over
        std::int64_t bytesTrashed = 0;             // allocated bytes freed
        std::optional<std::string> stoppedReason;  // why the run stopped early

        friend bool operator==(const Outcome&, const Outcome&) = default;
    };

    // The verified copy kept for the group being removed from.
    struct PinnedKeeper {
        std::string path;
        std::int64_t size = 0;
        double modified = 0;
        std::int32_t device = 0;
        std::uint64_t inode = 0;
        VolumeIdentity volume;
    };

    using Result = Expected<Outcome, FileOperationError>;

    CrossLocationCleanupService(FileOperationService& fileOperations, const VolumeIdentityProbe& probe)
        : m_fileOperations(fileOperations), m_probe(probe) {}

    // Refuses a selection that fails the selection checks with
    // destinationInvalid, touching nothing; ends with cancelled when `stop` is
    // requested before a group or a copy. Otherwise every selected copy ends
    // in `trashed` or `skipped`.
    [[nodiscard]] Result trash(const std::set<std::string>& selection, const std::vector<DuplicateGroup>& groups,
                               const std::vector<std::string>& protectedFolders, std::stop_token stop = {}) const;

    // The first of `files` that is a regular file on disk, has its drive's
    // identity, and reads in full with the group's digest at a stable status.
    [[nodiscard]] std::optional<PinnedKeeper> pinKeeper(const std::vector<const DuplicateCandidate*>& files,
                                                        const DuplicateGroup& group,
                                                        const std::stop_token& stop) const;
    // The stop text when the keeper is gone, changed, or on another drive.
    [[nodiscard]] std::optional<std::string> recheckKeeper(const PinnedKeeper& keeper) const;

private:
    FileOperationService& m_fileOperations;  // borrowed
    const VolumeIdentityProbe& m_probe;      // borrowed
};

}  // namespace kestrune
