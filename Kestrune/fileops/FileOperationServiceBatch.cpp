#include <type_traits>
#include <variant>

#include "Kestrune/fileops/FileOperationService.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"

namespace kestrune {

BatchOperationResult FileOperationService::performBatch(const std::vector<FileOperationRequest>& requests,
                                                        const std::map<std::string, ExpectedItemState>& expected,
                                                        std::stop_token stop) {
    const auto lock = serialized();
    BatchOperationResult result;
    result.batchID = Uuid::random();
    if (requests.empty()) return result;
    result.outcomes.reserve(requests.size());

    for (const FileOperationRequest& request : requests) {
        // Only between requests: one that has begun runs to its outcome.
        if (stop.stop_requested()) {
            result.wasCancelled = true;
            return result;
        }
        const std::string& requestPath = request.sourcePath();
        std::optional<ExpectedItemState> state;
        if (!expected.empty()) {
            if (const auto found = expected.find(PathUtilities::standardize(requestPath)); found != expected.end()) {
                state = found->second;
            }
        }

        // Each kind's operation standardizes its paths, makes its checks
        // (a refusal journals and logs nothing) and writes its records with
        // the batch id.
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
                static_assert(std::is_same_v<Kind, FileOperationRequest::DeleteFromCloud>);
                return deleteFromCloud(payload.path, state, result.batchID);
            }
        };
        auto finished = std::visit(run, request.payload);

        FileOperationOutcome outcome;
        outcome.sourcePath = requestPath;
        if (finished) {
            outcome.result = finished->destinationPath.value_or(std::string());
            outcome.record = std::move(*finished);
        } else {
            outcome.result = Unexpected(fileOperationError(OperationFailure(std::move(finished.error())), requestPath));
        }
        result.outcomes.push_back(std::move(outcome));
    }
    return result;
}

}  // namespace kestrune
