#pragma once

#include <vector>

#include "Kestrune/fileops/FileOperationRecord.hpp"
#include "Kestrune/fileops/JournalShortfall.hpp"
#include "Kestrune/foundation/Expected.hpp"
#include "Kestrune/foundation/ItemKey.hpp"
#include "Kestrune/foundation/Uuid.hpp"

namespace kestrune {

// The operation journal as the file operation service sees it. Each call
// blocks until it is done and never throws towards its caller: a write the
// store cannot keep is answered with why, and the service goes on, so no file
// operation fails because its record was lost; it only tells the user which
// changes Recovery cannot undo. Called on the service's thread;
// implementations guard their own state.
class OperationHistoryRecording {
public:
    virtual ~OperationHistoryRecording() = default;

    // Stores the record, replacing a stored record with the same id.
    virtual Expected<void, JournalWriteFailure> record(const FileOperationRecord& record) = 0;
    // Stores the records in one write, each as record() would: a stop of the
    // process keeps all of them or none. A failure answers for all of them.
    virtual Expected<void, JournalWriteFailure> recordAll(const std::vector<FileOperationRecord>& records) {
        for (const FileOperationRecord& each : records) {
            if (auto written = record(each); !written) return written;
        }
        return {};
    }
    // Removes the pending records with those ids: operations that were
    // journaled ahead and then never started. A journal that cannot keeps
    // them, and the next start closes them as interrupted before any change.
    virtual void withdrawPending(const std::vector<Uuid>& ids) { (void)ids; }
    // Marks the record with that id undone and not reversible.
    virtual Expected<void, JournalWriteFailure> markUndone(const Uuid& id) = 0;
    // Marks it undone as markUndone does and keeps, as its identity, the item
    // the undo put back: another item than the one moved when the undo came
    // back across drives. What was put back is then known as such whatever
    // route the undo took. A journal that keeps no identities marks it only.
    virtual Expected<void, JournalWriteFailure> markPutBack(const Uuid& id, const ItemKey& putBack) {
        (void)putBack;
        return markUndone(id);
    }
    // The records still pending, newest first. A journal that cannot tell
    // answers with none.
    [[nodiscard]] virtual std::vector<FileOperationRecord> pendingOperations() { return {}; }
};

}  // namespace kestrune
