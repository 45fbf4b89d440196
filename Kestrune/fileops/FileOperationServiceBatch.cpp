/*
 * Runs a list of mixed file requests one after another under one batch id and collects an outcome
 * for each request it reaches. performBatch looks up the state the caller expects of an item, then
 * sends the request to the operation for its kind. A failed request doesn't end the batch: its
 * error becomes its outcome and the loop goes on. When an operation fails without having begun a
 * record, refusalRecord builds the failed one that is journaled in its place.
 */
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "Kestrune/fileops/FileOperationService.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"

namespace kestrune {

// Outcomes keep the order of the requests. A stop seen before the third of five requests returns
// two outcomes with wasCancelled set; one that arrives during the last request goes unnoticed, as
// nothing is left to skip.
BatchOperationResult FileOperationService::performBatch(const std::vector<FileOperationRequest>& requests,
                                                        const std::map<std::string, ExpectedItemState>& expected,
                                                        std::stop_token stop) {
    // Held for the whole batch. The operations called below take it again on this thread, so it
    // must allow re-entry.
    const auto lock = serialized();
    BatchOperationResult result;
    result.batchID = Uuid::random();
    if (requests.empty()) return result;
    result.outcomes.reserve(requests.size());
    const JournalWatch journal(*this);

    for (const FileOperationRequest& request : requests) {
        // Only between requests: one that has begun runs to its outcome.
        if (stop.stop_requested()) {
            result.wasCancelled = true;
            result.journalShortfall = journal.shortfall();
            return result;
        }
        const std::string& requestPath = request.sourcePath();
        std::optional<ExpectedItemState> state;
        if (!expected.empty()) {
            // The keys of `expected` must be standardized paths, or the lookup misses. A miss
            // leaves `state` empty, and the operation then runs with no expected state.
            if (const auto found = expected.find(PathUtilities::standardize(requestPath)); found != expected.end()) {
                state = found->second;
            }
        }

        // Each kind's operation standardizes its paths, makes its checks
        // (a refusal there journals and logs nothing) and writes its records
        // with the batch id.
        const auto run = [&](const auto& payload) -> Expected<FileOperationRecord, FileOperationError> {
            using Kind = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<Kind, FileOperationRequest::Copy>) {
                return copy(payload.source, payload.destinationDirectory, payload.collision, state, result.batchID);
            } else if constexpr (std::is_same_v<Kind, FileOperationRequest::Move>) {
                return move(payload.source, payload.destinationDirectory, payload.collision, state, result.batchID);
            } else if constexpr (std::is_same_v<Kind, FileOperationRequest::Rename>) {
                return rename(payload.path, payload.newName, state, result.batchID);
            } else if constexpr (std::is_same_v<Kind, FileOperationRequest::Trash>) {
                return trash(payload.path, state, result.batchID, false);
            } else if constexpr (std::is_same_v<Kind, FileOperationRequest::TrashAppData>) {
                return trash(payload.path, state, result.batchID, true);
            } else {
                // Makes a newly added request kind fail to compile here rather than fall through
                // to a deletion.
                static_assert(std::is_same_v<Kind, FileOperationRequest::DeleteFromCloud>);
                return deleteFromCloud(payload.path, state, result.batchID);
            }
        };
        // Read just before the operation so that a failure can be told apart below: 7 here and 7
        // afterwards means no record was begun and a refusal is written, while 8 means the
        // operation already has its own.
        const std::uint64_t begun = m_recordsBegun;
        auto finished = std::visit(run, request.payload);

        FileOperationOutcome outcome;
        outcome.sourcePath = requestPath;
        if (finished) {
            // Must come before the record is moved from on the next line. A record without a
            // destination gives an empty string.
            outcome.result = finished->destinationPath.value_or(std::string());
            outcome.record = std::move(*finished);
        } else {
            FileOperationError error = fileOperationError(OperationFailure(std::move(finished.error())), requestPath);
            // Refused by its checks, the request has no record yet. Within a
            // batch every refusal is journaled alike, whether the checks or
            // the change itself found it (a folder that may not be written,
            // an immutable file), so Recovery lists every item the batch
            // could not process.
            if (m_recordsBegun == begun) writeRecord(refusalRecord(request, error, result.batchID));
            // The error is moved only now because the refusal record above still reads it.
            outcome.result = Unexpected(std::move(error));
        }
        result.outcomes.push_back(std::move(outcome));
    }
    result.journalShortfall = journal.shortfall();
    return result;
}

FileOperationRecord FileOperationService::refusalRecord(const FileOperationRequest& request,
                                                        const FileOperationError& error, const Uuid& batchID) {
    const std::string source = PathUtilities::standardize(request.sourcePath());
    // Where the item was to go, as its operation would have journaled it.
    const auto plan = [&](const auto& payload) -> std::pair<FileOperationKind, std::optional<std::string>> {
        using Kind = std::decay_t<decltype(payload)>;
        if constexpr (std::is_same_v<Kind, FileOperationRequest::Copy> ||
                      std::is_same_v<Kind, FileOperationRequest::Move>) {
            // The collision policy plays no part: /a/x.txt refused on its way to /b is recorded
            // with /b/x.txt, even where a numbered name would have been chosen.
            return {std::is_same_v<Kind, FileOperationRequest::Copy> ? FileOperationKind::copy
                                                                      : FileOperationKind::move,
                    PathUtilities::joined(PathUtilities::standardize(payload.destinationDirectory),
                                          PathUtilities::lastPathComponent(source))};
        } else if constexpr (std::is_same_v<Kind, FileOperationRequest::Rename>) {
            // The new name is joined as given, and may be the very one validateFileName refused.
            return {FileOperationKind::rename,
                    PathUtilities::joined(PathUtilities::parentPath(source), payload.newName)};
        } else if constexpr (std::is_same_v<Kind, FileOperationRequest::DeleteFromCloud>) {
            return {FileOperationKind::cloudDelete, std::nullopt};
        } else {
            // Trash and TrashAppData both end here, so the record's kind doesn't tell them apart.
            return {FileOperationKind::trash, std::nullopt};
        }
    };
    const auto [kind, destination] = std::visit(plan, request.payload);
    return failedRecord(pendingRecord(kind, source, destination, batchID, ItemKey{}), error);
}

}  // namespace kestrune
