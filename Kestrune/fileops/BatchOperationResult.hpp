#pragma once

#include <vector>

#include "Kestrune/fileops/FileOperationOutcome.hpp"
#include "Kestrune/fileops/JournalShortfall.hpp"
#include "Kestrune/foundation/Uuid.hpp"

namespace kestrune {

// The result of one batch: one outcome per request that was reached, in
// request order; `wasCancelled` when the batch stopped early on a stop request;
// the changes made whose records the journal could not keep.
struct BatchOperationResult {
    Uuid batchID;  // carried by every record of the batch
    std::vector<FileOperationOutcome> outcomes;
    bool wasCancelled = false;
    JournalShortfall journalShortfall;

    [[nodiscard]] std::vector<FileOperationOutcome> succeededOutcomes() const {
        std::vector<FileOperationOutcome> result;
        for (const auto& outcome : outcomes) {
            if (outcome.succeeded()) result.push_back(outcome);
        }
        return result;
    }
    [[nodiscard]] std::vector<FileOperationOutcome> failedOutcomes() const {
        std::vector<FileOperationOutcome> result;
        for (const auto& outcome : outcomes) {
            if (!outcome.succeeded()) result.push_back(outcome);
        }
        return result;
    }

    friend bool operator==(const BatchOperationResult&, const BatchOperationResult&) = default;
};

}  // namespace kestrune
