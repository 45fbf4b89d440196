#include "Kestrune/organizer/OrganizationExecutor.hpp"

#include <chrono>
#include <ostream>

#include "Kestrune/fileops/ExpectedItemState.hpp"
#include "Kestrune/fileops/FileOperationService.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"

namespace kestrune {
bool operator==(const OrganizationExecutor::Result& a, const OrganizationExecutor::Result& b) {
    if (a.completed != b.completed || a.createdFolders != b.createdFolders || a.skippedBlocked != b.skippedBlocked ||
        a.failed.size() != b.failed.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.failed.size(); ++i) {
        if (a.failed[i].path != b.failed[i].path) return false;
    }
    return true;
}

OrganizationExecutor::Result OrganizationExecutor::execute(const OrganizationPlan& plan, const Progress& progress,
                                                           std::stop_token stop) const {
    const auto start = std::chrono::steady_clock::now();
    Result result;
    result.skippedBlocked = static_cast<int>(plan.conflictedOperations().size());
    const Uuid batchID = Uuid::random();
    const std::vector<PlannedOperation> work = plan.readyOperations();
    const int total = static_cast<int>(work.size());
    // The run's checks resolve the Library and each folder once, not per file.
    const FileOperationService::SharedProtection sharedProtection = m_fileOperations.shareProtectionJudge();

    for (int i = 0; i < total; ++i) {
        if (stop.stop_requested()) {
            result.notRun = total - i;
            break;
        }
        const PlannedOperation& operation = work[static_cast<std::size_t>(i)];
        std::optional<FileOperationError> failure;

        for (const std::string& folder : operation.foldersToCreate) {
            // A folder shared by several operations is made by the first.
            if (itemExistsNoFollow(folder)) continue;
            auto made = m_fileOperations.createFolder(PathUtilities::lastPathComponent(folder),
                                                      PathUtilities::parentPath(folder), batchID);
            if (!made) {
                failure = std::move(made.error());
                break;
            }
            result.createdFolders.push_back(std::move(*made));
        }

        if (!failure) {
            const ExpectedItemState expected{operation.source, operation.size, operation.modified.unixSeconds()};
            auto done = operation.isCopy
                            ? m_fileOperations.copyNamed(operation.source, operation.destination, expected, batchID)
                            : m_fileOperations.perform(operation.source, operation.destination,
                                                       operation.isRenameOnly ? FileOperationKind::rename
                                                                              : FileOperationKind::move,
                                                       expected, batchID);
            if (done) {
                result.completed.push_back(std::move(*done));
            } else {
                failure = std::move(done.error());
            }
        }
        if (failure) result.failed.push_back({operation.source, std::move(*failure)});
        if (progress) progress(i + 1, total);
    }

    result.duration = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result;
}

void PrintTo(const OrganizationExecutor::Failure& failure, std::ostream* out) {
    *out << failure.path << ": " << failure.error.errorDescription();
}

}  // namespace kestrune
