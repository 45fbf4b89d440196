#pragma once

#include <vector>

#include "Kestrune/fileops/FileOperationRecord.hpp"
#include "Kestrune/foundation/Uuid.hpp"

namespace kestrune {

// The operation journal as the file operation service sees it. Each call
// blocks until it is done and never fails towards its caller: a store that
// cannot write keeps the error to itself, so no file operation fails because
// its record was lost. Called on the service's thread; implementations guard
// their own state.
class OperationHistoryRecording {
public:
    virtual ~OperationHistoryRecording() = default;

    // Stores the record, replacing a stored record with the same id.
    virtual void record(const FileOperationRecord& record) = 0;
    // Stores the records in one write, each as record() would: a stop of the
    // process keeps all of them or none.
    virtual void recordAll(const std::vector<FileOperationRecord>& records) {
        for (const FileOperationRecord& each : records) record(each);
    }
    // Removes the pending records with those ids: operations that were
    // journaled ahead and then never started. A journal that cannot keeps
    // them, and the next start closes them as interrupted before any change.
    virtual void withdrawPending(const std::vector<Uuid>& ids) { (void)ids; }
    // Marks the record with that id undone and not reversible.
    virtual void markUndone(const Uuid& id) = 0;
    // The records still pending, newest first. A journal that cannot tell
    // answers with none.
    [[nodiscard]] virtual std::vector<FileOperationRecord> pendingOperations() { return {}; }
};

}  // namespace kestrune
