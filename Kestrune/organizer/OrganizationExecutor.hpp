#pragma once

#include <functional>
#include <iosfwd>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "Kestrune/fileops/FileOperationError.hpp"
#include "Kestrune/fileops/FileOperationRecord.hpp"
#include "Kestrune/fileops/JournalShortfall.hpp"
#include "Kestrune/organizer/OrganizationPlan.hpp"

namespace kestrune {

class FileOperationService;

// Carries out the ready operations of a plan, one after the other in plan
// order, through the file operation service, so every folder it makes and
// every file it moves, copies or renames is checked again at that moment
// (the file must still have its planned size and modification time) and
// journaled under one batch id per run. Never takes another name for a taken
// destination. Blocking; run it on a worker, never the interface thread.
class OrganizationExecutor final {
public:
    struct Failure {
        std::string path;  // the operation's source, also when its folder failed
        FileOperationError error;
    };

    // What a run did. Equal when the records, the blocked count and the
    // failed paths are; errors, notRun, duration and the journal's shortfall
    // are not compared.
    struct Result {
        std::vector<FileOperationRecord> completed;       // moves, copies and renames, in order done
        std::vector<FileOperationRecord> createdFolders;  // in order made
        std::vector<Failure> failed;
        int skippedBlocked = 0;  // blocked operations of the plan, never attempted
        int notRun = 0;          // ready operations not started because of a stop
        double duration = 0;     // seconds
        JournalShortfall journalShortfall;  // changes made whose records the journal could not keep

        friend bool operator==(const Result& a, const Result& b);
    };

    // Called after each attempted operation with (done, total), failures
    // included, on the executor's thread.
    using Progress = std::function<void(int done, int total)>;

    // `fileOperations` is borrowed and must outlive the executor.
    explicit OrganizationExecutor(FileOperationService& fileOperations) : m_fileOperations(fileOperations) {}

    // A stop is seen only before an operation: one that has started always
    // finishes. Never fails; every failure is kept per operation.
    [[nodiscard]] Result execute(const OrganizationPlan& plan, const Progress& progress = {},
                                 std::stop_token stop = {}) const;

private:
    FileOperationService& m_fileOperations;
};

void PrintTo(const OrganizationExecutor::Failure& failure, std::ostream* out);

}  // namespace kestrune
