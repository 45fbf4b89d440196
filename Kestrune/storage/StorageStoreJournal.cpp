/*
 * Keeps the journal of file operations in the operations table, and the samples of volume capacity
 * in volume_usage. Journal writes funnel through writeRecordsLocked, which reuses two compiled
 * inserts and their value buffers; both are shared state, used only under m_mutex. Journal
 * failures on the recording side are logged and reduced to a JournalWriteFailure or to nothing,
 * while the history queries and deletions return the SQLiteError itself. Before journal rows are
 * deleted at the user's wish, the files they show as put back are recorded as settled in the same
 * transaction.
 */
#include <sqlite3.h>

#include <algorithm>
#include <set>

#include "Kestrune/foundation/Log.hpp"
#include "Kestrune/storage/SQLiteRows.hpp"
#include "Kestrune/storage/SQLiteTransaction.hpp"
#include "Kestrune/storage/StorageStore.hpp"
#include "Kestrune/storage/StorageValues.hpp"

namespace kestrune {
namespace {

// The journal queries look at this many newest rows at most.
constexpr std::int64_t journalWindow = 10'000;

// The order is the one readOperation reads by position. changesWithin spells out the same list in
// its own query, so a new column has to be added there too.
constexpr const char* selectOperationColumns =
    "SELECT id, batch_id, performed_at, kind, source_path, destination_path, status, reversible, message, "
    "dest_device, dest_inode FROM operations";

std::optional<std::string> optionalText(const SQLiteStatement& row, int column) {
    if (row.columnIsNull(column)) return std::nullopt;
    return row.columnText(column);
}

// A row never fails to read: damaged values take substitutes, so one bad row
// cannot hide the rest of the journal.
FileOperationRecord readOperation(const SQLiteStatement& row) {
    FileOperationRecord record;
    // A substitute id is random on each read and matches no stored text, so marking or deleting by
    // it changes no row.
    record.id = Uuid::parse(row.columnText(0)).value_or(Uuid::random());
    if (const auto batch = optionalText(row, 1)) record.batchID = Uuid::parse(*batch);
    record.date = StorageValues::dateFromSecondsSince1970(row.columnDouble(2));
    record.kind = fileOperationKind(row.columnText(3)).value_or(FileOperationKind::move);
    record.sourcePath = row.columnText(4);
    record.destinationPath = optionalText(row, 5);
    // As failed, a row with an unreadable status is not picked up by pendingOperations. Queries
    // that filter on status in SQL see the stored text, not this substitute.
    record.status = fileOperationStatus(row.columnText(6)).value_or(FileOperationStatus::failed);
    record.isReversible = row.columnInt64(7) != 0;
    record.message = optionalText(row, 8);
    if (!row.columnIsNull(9)) record.destinationDevice = static_cast<std::int32_t>(row.columnInt64(9));
    if (!row.columnIsNull(10)) record.destinationInode = StorageValues::unsignedBits(row.columnInt64(10));
    return record;
}

// Has to equal the columns and the placeholders per row in recordInsertSql and the slots 0 to 10
// in fillOperationValues.
constexpr std::size_t recordColumns = 11;
// A group's records go this many to a statement: SQLite's cost for each
// statement, more than for each row, was a fifth of a run's journal.
constexpr std::size_t recordsPerStatement = 64;

// The journal's insert of `rows` records. A record already there (the
// pending one of the same change) is updated where it stands: replacing it
// would delete the row and insert it anew, touching every index page twice.
std::string recordInsertSql(std::size_t rows) {
    // One group of 11 placeholders per record: 2 rows take 22 values, a full share of 64 takes
    // 704. SQLite caps the parameters of a statement, which bounds how far recordsPerStatement can
    // be raised.
    std::string sql =
        "INSERT INTO operations (id, batch_id, performed_at, kind, source_path, destination_path, "
        "status, reversible, message, dest_device, dest_inode) VALUES ";
    for (std::size_t row = 0; row < rows; ++row) sql += row == 0 ? "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)" : ", (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
    // `excluded` is the row that was to be inserted. Every column but the id is taken from it, so
    // a column added to the insert and not here would keep its old value when a pending record is
    // completed.
    sql +=
        " ON CONFLICT(id) DO UPDATE SET batch_id = excluded.batch_id, performed_at = excluded.performed_at, "
        "kind = excluded.kind, source_path = excluded.source_path, destination_path = excluded.destination_path, "
        "status = excluded.status, reversible = excluded.reversible, message = excluded.message, "
        "dest_device = excluded.dest_device, dest_inode = excluded.dest_inode";
    return sql;
}

// The record's values in `values` from `first` on, each in the room it held
// before: the journal takes two records per change, and copies of their
// texts for every one were a measurable part of a run.
void fillOperationValues(const FileOperationRecord& record, std::vector<SQLiteValue>& values, std::size_t first) {
    // Grows before the pointer below is taken, because a resize can move the elements. Once a
    // writer's buffer has its full size, later calls only overwrite it.
    if (values.size() < first + recordColumns) values.resize(first + recordColumns, SQLiteValue(nullptr));
    SQLiteValue* value = values.data() + first;
    const auto setOptionalText = [](SQLiteValue& target, const std::optional<std::string>& text) {
        if (text) {
            target.setText(*text);
        } else {
            target = nullptr;
        }
    };
    const std::array<char, 36> id = record.id.characters();
    value[0].setText(std::string_view(id.data(), id.size()));
    if (record.batchID) {
        const std::array<char, 36> batch = record.batchID->characters();
        value[1].setText(std::string_view(batch.data(), batch.size()));
    } else {
        // The NULL must be written out: the slot still holds the batch of whichever record used it
        // last.
        value[1] = nullptr;
    }
    value[2] = StorageValues::secondsSince1970(record.date);
    value[3].setText(rawValue(record.kind));
    value[4].setText(record.sourcePath);
    setOptionalText(value[5], record.destinationPath);
    value[6].setText(rawValue(record.status));
    value[7] = record.isReversible ? 1 : 0;
    setOptionalText(value[8], record.message);
    value[9] = record.destinationDevice ? SQLiteValue(std::int64_t{*record.destinationDevice}) : SQLiteValue(nullptr);
    value[10] = record.destinationInode ? SQLiteValue(StorageValues::storedBits(*record.destinationInode))
                                        : SQLiteValue(nullptr);
}

// SQLite's messages name tables and constraints, never the bound values, so
// they carry no path of the user's.
void logDropped(std::string_view what, const SQLiteError& error) {
    Log::error("storage", std::string(what) + " dropped: " + error.description());
}

// What the service tells the user of a journal write that was dropped.
JournalWriteFailure writeFailure(const SQLiteError& error) {
    // Only causes the user can act on get their own answer; others, such as a database locked by
    // another process, read as unavailable.
    switch (error.code) {
        case SQLITE_FULL: return JournalWriteFailure::diskFull;
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_CANTOPEN: return JournalWriteFailure::notWritable;
        default: return JournalWriteFailure::unavailable;
    }
}

// Logs and converts in one step for the writes that answer their caller. withdrawPending and
// pendingOperations have no error to return and call logDropped directly.
Unexpected<JournalWriteFailure> dropped(std::string_view what, const SQLiteError& error) {
    logDropped(what, error);
    return Unexpected(writeFailure(error));
}

}  // namespace

Expected<void, SQLiteError> StorageStore::recordVolumeUsage(const VolumeInfo& volume,
                                                            std::chrono::system_clock::time_point date,
                                                            std::chrono::duration<double> minimumInterval) {
    const std::string& volumeID = volume.id();
    const double recordedAt = StorageValues::secondsSince1970(date);
    std::lock_guard lock(m_mutex);

    // MAX without a matching row still yields one row, holding NULL. The null check below is what
    // lets a volume's first sample through. Check and insert share one lock, so two callers cannot
    // both pass for the same interval.
    auto newest = m_db.prepare("SELECT MAX(recorded_at) FROM volume_usage WHERE volume_id = ?");
    if (!newest) return Unexpected(newest.error());
    if (auto bound = newest->bind({volumeID}); !bound) return Unexpected(bound.error());
    auto row = newest->step();
    if (!row) return Unexpected(row.error());
    // With an interval of 3600 and the newest sample at 10000, a date of 12000 is skipped (2000
    // elapsed) and 13600 is written, as exactly the interval is enough. If the newest is at 20000,
    // a date of 12000 gives -8000 and is skipped too.
    if (*row && !newest->columnIsNull(0) && minimumInterval.count() > recordedAt - newest->columnDouble(0)) {
        return {};
    }

    auto insert = m_db.prepare(
        "INSERT INTO volume_usage (volume_id, volume_name, recorded_at, total, used, free) "
        "VALUES (?, ?, ?, ?, ?, ?)");
    if (!insert) return Unexpected(insert.error());
    return insert->run({volumeID, volume.name, recordedAt, volume.totalCapacity, volume.usedCapacity(),
                        volume.availableCapacity});
}

Expected<std::vector<VolumeUsagePoint>, SQLiteError> StorageStore::volumeUsage(
    const std::string& volumeID, std::optional<std::chrono::system_clock::time_point> since) {
    // 0.0 is the start of 1970; using it when `since` is missing lets one statement serve both
    // cases. The bound itself is included.
    const double earliest = since ? StorageValues::secondsSince1970(*since) : 0.0;
    std::lock_guard lock(m_mutex);
    return queryRows<VolumeUsagePoint>(
        m_db,
        "SELECT volume_id, volume_name, recorded_at, total, used, free FROM volume_usage "
        "WHERE volume_id = ? AND recorded_at >= ? ORDER BY recorded_at ASC",
        {volumeID, earliest}, [](const SQLiteStatement& row) {
            return VolumeUsagePoint{row.columnText(0), row.columnText(1),
                                    StorageValues::dateFromSecondsSince1970(row.columnDouble(2)), row.columnInt64(3),
                                    row.columnInt64(4), row.columnInt64(5)};
        });
}

// volume_name is neither grouped nor aggregated. In a query with a single MAX, SQLite takes such a
// column from the row holding the maximum, which makes it the latest name; a further aggregate in
// the query could break that.
Expected<std::vector<std::pair<std::string, std::string>>, SQLiteError> StorageStore::knownVolumes() {
    std::lock_guard lock(m_mutex);
    return queryRows<std::pair<std::string, std::string>>(
        m_db, "SELECT volume_id, volume_name FROM volume_usage GROUP BY volume_id ORDER BY MAX(recorded_at) DESC", {},
        [](const SQLiteStatement& row) { return std::pair(row.columnText(0), row.columnText(1)); });
}

// Needs m_mutex held and either 1 or recordsPerStatement records. The statement is compiled for
// the size of the first call and then reused, so another count would not fit its placeholders. If
// compiling fails the writer stays empty, and the next call tries again.
Expected<void, SQLiteError> StorageStore::writeRecordsLocked(std::span<const FileOperationRecord> records) {
    RecordWriter& writer = records.size() == 1 ? m_oneRecord : m_recordShare;
    if (!writer.statement) {
        auto insert = m_db.prepare(recordInsertSql(records.size()));
        if (!insert) return Unexpected(insert.error());
        writer.statement = std::move(*insert);
    }
    // Record i starts at slot i * 11, so the fourth one fills 33 to 43. All slots are rewritten,
    // leaving nothing of the previous share.
    for (std::size_t i = 0; i < records.size(); ++i) fillOperationValues(records[i], writer.values, i * recordColumns);
    if (auto written = writer.statement->run(writer.values); !written) {
        // A failed step can leave the statement holding its snapshot of the
        // file: let it go, so later reads see the file as it is.
        writer.statement.reset();
        return Unexpected(written.error());
    }
    return {};
}

// Needs no transaction of its own, since SQLite runs a single statement whole or not at all. The
// span points at the caller's record without copying it.
Expected<void, JournalWriteFailure> StorageStore::record(const FileOperationRecord& record) {
    std::lock_guard lock(m_mutex);
    if (auto written = writeRecordsLocked({&record, 1}); !written) return dropped("journal record", written.error());
    return {};
}

Expected<void, JournalWriteFailure> StorageStore::recordAll(const std::vector<FileOperationRecord>& records) {
    if (records.empty()) return {};
    // The lock is declared before the transaction and so outlives it: a rollback on an early
    // return still happens under the mutex.
    std::lock_guard lock(m_mutex);
    auto transaction = SQLiteTransaction::begin(m_db);
    if (!transaction) return dropped("journal records", transaction.error());
    const std::span<const FileOperationRecord> all(records);
    // 130 records go as 64, 64, 1 and 1: four statements, and only the two sizes
    // writeRecordsLocked accepts.
    for (std::size_t at = 0; at < all.size();) {
        // Whole shares in one statement each, the rest one by one.
        const std::size_t count = all.size() - at >= recordsPerStatement ? recordsPerStatement : 1;
        // Rolled back whole: a part of a group is no truer than none of it.
        if (auto written = writeRecordsLocked(all.subspan(at, count)); !written) {
            return dropped("journal records", written.error());
        }
        at += count;
    }
    if (auto committed = transaction->commit(); !committed) return dropped("journal records", committed.error());
    return {};
}

void StorageStore::withdrawPending(const std::vector<Uuid>& ids) {
    if (ids.empty()) return;
    std::lock_guard lock(m_mutex);
    auto transaction = SQLiteTransaction::begin(m_db);
    if (!transaction) return logDropped("journal withdrawal", transaction.error());
    // The status condition spares a record that was completed in the meantime; an id that is
    // unknown or no longer pending simply matches nothing.
    auto statement = m_db.prepare("DELETE FROM operations WHERE id = ? AND status = ?");
    if (!statement) return logDropped("journal withdrawal", statement.error());
    for (const Uuid& id : ids) {
        if (auto deleted = statement->run({id.string(), std::string(rawValue(FileOperationStatus::pending))});
            !deleted) {
            return logDropped("journal withdrawal", deleted.error());
        }
    }
    if (auto committed = transaction->commit(); !committed) logDropped("journal withdrawal", committed.error());
}

Expected<void, JournalWriteFailure> StorageStore::markUndone(const Uuid& id) {
    std::lock_guard lock(m_mutex);
    // Status and reversible change in one statement, so no reader finds a row marked undone but
    // still reversible. An id without a row updates nothing and counts as success.
    auto update = m_db.prepare("UPDATE operations SET status = ?, reversible = 0 WHERE id = ?");
    if (!update) return dropped("journal undo mark", update.error());
    if (auto written = update->run({std::string(rawValue(FileOperationStatus::undone)), id.string()}); !written) {
        return dropped("journal undo mark", written.error());
    }
    return {};
}

// Does what markUndone does and also overwrites the destination's device and inode with those of
// the item put back. deleteOperations and clearOperations later pass the row, with that identity,
// to SettledFiles::putBack.
Expected<void, JournalWriteFailure> StorageStore::markPutBack(const Uuid& id, const ItemKey& putBack) {
    std::lock_guard lock(m_mutex);
    auto update =
        m_db.prepare("UPDATE operations SET status = ?, reversible = 0, dest_device = ?, dest_inode = ? WHERE id = ?");
    if (!update) return dropped("journal undo mark", update.error());
    if (auto written = update->run({std::string(rawValue(FileOperationStatus::undone)), std::int64_t{putBack.device},
                                    StorageValues::storedBits(putBack.inode), id.string()});
        !written) {
        return dropped("journal undo mark", written.error());
    }
    return {};
}

Expected<std::vector<FileOperationRecord>, SQLiteError> StorageStore::recentOperationsLocked(std::int64_t limit) {
    return queryRows<FileOperationRecord>(
        m_db, std::string(selectOperationColumns) + " ORDER BY performed_at DESC LIMIT ?", {limit}, readOperation);
}

Expected<std::vector<FileOperationRecord>, SQLiteError> StorageStore::recentOperations(std::int64_t limit) {
    std::lock_guard lock(m_mutex);
    return recentOperationsLocked(limit);
}

std::vector<FileOperationRecord> StorageStore::pendingOperations() {
    std::lock_guard lock(m_mutex);
    // The window is applied before the filter, so a pending record older than the 10,000 newest is
    // not returned. A failed read looks to the caller like an empty journal; only the log tells
    // them apart.
    auto records = recentOperationsLocked(journalWindow);
    if (!records) {
        logDropped("pending journal read", records.error());
        return {};
    }
    std::vector<FileOperationRecord> pending;
    std::copy_if(records->begin(), records->end(), std::back_inserter(pending),
                 [](const FileOperationRecord& record) { return record.status == FileOperationStatus::pending; });
    return pending;
}

Expected<std::optional<FileOperationRecord>, SQLiteError> StorageStore::operation(const Uuid& id) {
    std::lock_guard lock(m_mutex);
    // Searches the same window instead of asking for the id. An older record answers none here,
    // although markUndone and deleteOperations still reach it.
    auto records = recentOperationsLocked(journalWindow);
    if (!records) return Unexpected(records.error());
    const auto found = std::find_if(records->begin(), records->end(),
                                    [&id](const FileOperationRecord& record) { return record.id == id; });
    if (found == records->end()) return std::optional<FileOperationRecord>();
    return std::optional<FileOperationRecord>(std::move(*found));
}

Expected<void, SQLiteError> StorageStore::deleteOperations(const std::vector<Uuid>& ids) {
    if (ids.empty()) return {};
    std::lock_guard lock(m_mutex);
    auto transaction = SQLiteTransaction::begin(m_db);
    if (!transaction) return Unexpected(transaction.error());
    // A file those records show was put back stays settled without them.
    std::vector<FileOperationRecord> going;
    // The rows have to be read before the deletion below, as they are the only source for what
    // putBack is given. An unknown id adds nothing.
    for (const Uuid& id : ids) {
        auto rows = queryRows<FileOperationRecord>(m_db, std::string(selectOperationColumns) + " WHERE id = ?",
                                                   {id.string()}, readOperation);
        if (!rows) return Unexpected(rows.error());
        going.insert(going.end(), rows->begin(), rows->end());
    }
    // If settling fails, the function leaves before any delete, so no record goes without its
    // files being settled. The Locked variant is needed because the mutex is already held.
    if (auto kept = recordSettledFilesLocked(SettledFiles::putBack(going)); !kept) return kept;
    auto statement = m_db.prepare("DELETE FROM operations WHERE id = ?");
    if (!statement) return Unexpected(statement.error());
    for (const Uuid& id : ids) {
        if (auto deleted = statement->run({id.string()}); !deleted) return Unexpected(deleted.error());
    }
    return transaction->commit();
}

Expected<void, SQLiteError> StorageStore::clearOperations() {
    std::lock_guard lock(m_mutex);
    // Reads all matching rows, not just the journal window, because the delete below empties the
    // whole table. Copies and pending or failed records are not looked at.
    auto transaction = SQLiteTransaction::begin(m_db);
    if (!transaction) return Unexpected(transaction.error());
    // What the user put back is known only from the journal: it is settled
    // before the journal goes, in the same transaction.
    auto moves = queryRows<FileOperationRecord>(
        m_db,
        std::string(selectOperationColumns) +
            " WHERE kind IN ('move', 'rename', 'restore') AND status IN ('succeeded', 'undone')",
        {}, readOperation);
    if (!moves) return Unexpected(moves.error());
    if (auto kept = recordSettledFilesLocked(SettledFiles::putBack(*moves)); !kept) return kept;
    if (auto cleared = m_db.execute("DELETE FROM operations"); !cleared) return cleared;
    return transaction->commit();
}

// Expects standardized folders without a trailing slash. "/data" becomes the range from "/data/"
// up to "/data0": "/data/a/b" lies inside, while "/database/x" does not, since "b" sorts after
// "0". The folder's own path is outside the range too. A failed query for one folder discards what
// the others found.
Expected<std::vector<FileOperationRecord>, SQLiteError> StorageStore::changesWithin(
    const std::vector<std::string>& folders) {
    // Paths below a folder sort between folder + "/" and folder + "0", the
    // character after "/"; SQLite compares text as bytes.
    constexpr const char* sql =
        "SELECT id, batch_id, performed_at, kind, source_path, destination_path, status, reversible, message, "
        "dest_device, dest_inode FROM operations WHERE kind IN ('move', 'rename', 'copy', 'restore') "
        "AND status IN ('succeeded', 'undone') AND ((source_path >= ?1 AND source_path < ?2) "
        "OR (destination_path >= ?1 AND destination_path < ?2)) ORDER BY performed_at DESC";
    std::lock_guard lock(m_mutex);
    std::vector<FileOperationRecord> found;
    std::set<std::string> seen;
    for (const std::string& folder : folders) {
        // For the root the base is empty, giving the range "/" to "0"; keeping the slash would
        // search for paths starting with "//".
        const std::string base = folder == "/" ? std::string() : folder;
        auto rows = queryRows<FileOperationRecord>(m_db, sql, {base + "/", base + "0"}, readOperation);
        if (!rows) return Unexpected(rows.error());
        for (FileOperationRecord& record : *rows) {
            // A move between two of the folders, or folders nested in each other, bring the same
            // record up twice; insert reports true only the first time.
            if (seen.insert(record.id.string()).second) found.push_back(std::move(record));
        }
    }
    return found;
}

}  // namespace kestrune
