#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "Kestrune/duplicates/DuplicateGroup.hpp"
#include "Kestrune/fileops/FileOperationError.hpp"
#include "Kestrune/fileops/FileOperationRecord.hpp"
#include "Kestrune/foundation/Expected.hpp"

namespace kestrune {

class FileOperationService;

// Moves the copies chosen in a duplicate search to the Trash, trusting
// nothing the search found: a copy that stays is proved intact (a regular
// file on disk with the group's digest) before its group is touched and its
// status checked again before every move, and each copy that goes is read in
// full again and handed to the file operation service with the state just
// read. No copy in a Trash (the service's home Trash or a volume's) is ever a
// kept copy. All moves of one call share one batch id. Blocks; call it from a
// worker. Holds only the borrowed service.
class DuplicateCleanupService final {
public:
    // A selected copy left in place, and why, as a user text.
    struct Skipped {
        std::string path;
        std::string reason;
    };

    struct Outcome {
        std::vector<FileOperationRecord> trashed;  // in the order of the moves
        std::vector<Skipped> skipped;              // in the order met
        std::int64_t bytesTrashed = 0;             // allocated bytes freed; a hard-linked copy frees none

        // The reasons are not compared.
        friend bool operator==(const Outcome& a, const Outcome& b);
    };

    using Result = Expected<Outcome, FileOperationError>;
    // Called with a selected copy's path once it was read and verified, right
    // before it is handed to the file operation service. Tests only.
    using TestHook = std::function<void(const std::string& path)>;

    // `fileOperations` is borrowed and must outlive the service.
    explicit DuplicateCleanupService(FileOperationService& fileOperations) : m_fileOperations(fileOperations) {}

    // Refuses a selection that fails the selection checks with
    // destinationInvalid before touching anything; ends with cancelled when
    // `stop` is requested before a group (moves made stay made). Per-copy
    // problems are skips, never failures.
    [[nodiscard]] Result trash(const std::set<std::string>& selection, const std::vector<DuplicateGroup>& groups,
                               const std::vector<std::string>& protectedFolders, std::stop_token stop = {}) const;

    void setTestHookAfterVerification(TestHook hook) { m_testHookAfterVerification = std::move(hook); }

private:
    FileOperationService& m_fileOperations;  // borrowed; outlives the service
    TestHook m_testHookAfterVerification;
};

}  // namespace kestrune
