#include "Kestrune/organizer/OrganizationExecutor.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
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

namespace {

// Moves journaled together: their pending records in one write, their final
// ones in another. A stop of the process in between leaves at most this many
// records for the next start to close by where each file is.
constexpr std::size_t journalGroup = 128;

}  // namespace

OrganizationExecutor::Result OrganizationExecutor::execute(const OrganizationPlan& plan, const Progress& progress,
                                                           std::stop_token stop) const {
    const auto start = std::chrono::steady_clock::now();
    Result result;
    // The ready operations where the plan holds them: a copy of each would
    // cost more than its move.
    std::vector<const PlannedOperation*> work;
    work.reserve(plan.operations.size());
    for (const PlannedOperation& operation : plan.operations) {
        if (!operation.isBlocked()) work.push_back(&operation);
    }
    result.skippedBlocked = static_cast<int>(plan.operations.size() - work.size());
    const Uuid batchID = Uuid::random();
    const int total = static_cast<int>(work.size());
    result.completed.reserve(work.size());
    // The run's checks resolve the Library and each folder once, not per file.
    const FileOperationService::SharedProtection sharedProtection = m_fileOperations.shareProtectionJudge();
    const FileOperationService::JournalWatch journal(m_fileOperations);

    // Makes the operation's missing folders; a folder shared by several
    // operations is made by the first.
    const auto makeFolders = [&](const PlannedOperation& operation) -> std::optional<FileOperationError> {
        for (const std::string& folder : operation.foldersToCreate) {
            if (itemExistsNoFollow(folder)) continue;
            auto made = m_fileOperations.createFolder(PathUtilities::lastPathComponent(folder),
                                                      PathUtilities::parentPath(folder), batchID);
            if (!made) return std::move(made.error());
            result.createdFolders.push_back(std::move(*made));
        }
        return std::nullopt;
    };
    const auto needsFolders = [](const PlannedOperation& operation) {
        return std::any_of(operation.foldersToCreate.begin(), operation.foldersToCreate.end(),
                           [](const std::string& folder) { return !itemExistsNoFollow(folder); });
    };
    const auto expectedOf = [](const PlannedOperation& operation) {
        return ExpectedItemState{operation.source, operation.size, operation.modified.unixSeconds(),
                                 operation.identity};
    };

    // Progress follows each change, also inside a group, whose outcomes come
    // only at its end; it never goes back.
    int reported = 0;
    const auto report = [&](int done) {
        if (!progress || done <= reported) return;
        reported = done;
        progress(done, total);
    };

    std::vector<FileOperationService::PerformRequest> requests;
    requests.reserve(journalGroup);
    int i = 0;
    while (i < total) {
        if (stop.stop_requested()) break;
        const PlannedOperation& first = *work[static_cast<std::size_t>(i)];
        if (auto failure = makeFolders(first)) {
            result.failed.push_back({first.source, std::move(*failure)});
            ++i;
            report(i);
            continue;
        }
        if (first.isCopy) {
            auto done = m_fileOperations.copyNamed(first.source, first.destination, expectedOf(first), batchID);
            if (done) {
                result.completed.push_back(std::move(*done));
            } else {
                result.failed.push_back({first.source, std::move(done.error())});
            }
            ++i;
            report(i);
            continue;
        }

        // The moves and renames that follow, up to one that copies or needs
        // a folder made first: their folders stand before any is checked.
        requests.clear();
        for (int next = i; next < total && requests.size() < journalGroup; ++next) {
            const PlannedOperation& operation = *work[static_cast<std::size_t>(next)];
            if (operation.isCopy || (next > i && needsFolders(operation))) break;
            requests.push_back({operation.source, operation.destination,
                                operation.isRenameOnly ? FileOperationKind::rename : FileOperationKind::move,
                                expectedOf(operation)});
        }
        // Asked before each change of the group: the ones before it are done.
        int started = 0;
        std::vector<FileOperationService::GroupOutcome> outcomes = m_fileOperations.performGroup(requests, batchID, [&] {
            report(i + started);
            ++started;
            return !stop.stop_requested();
        });
        bool stopped = false;
        for (FileOperationService::GroupOutcome& outcome : outcomes) {
            if (!outcome) {
                stopped = true;
                break;
            }
            if (*outcome) {
                result.completed.push_back(std::move(**outcome));
            } else {
                result.failed.push_back({work[static_cast<std::size_t>(i)]->source, std::move(outcome->error())});
            }
            ++i;
            report(i);
        }
        if (stopped) break;
    }
    result.notRun = total - i;
    result.journalShortfall = journal.shortfall();

    result.duration = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result;
}

void PrintTo(const OrganizationExecutor::Failure& failure, std::ostream* out) {
    *out << failure.path << ": " << failure.error.errorDescription();
}

}  // namespace kestrune
