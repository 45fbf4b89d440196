/*
 * Answers questions about recorded scans, from the list of scans to the differences between two of
 * them, and deletes a scan. Reads go through queryRows and build their results by column position,
 * so a query and its reader have to change together. The difference queries sit in Locked variants
 * that expect m_mutex to be held already; compare runs both under one lock, then lets
 * ScanComparison work on the results without it. Paths given by callers are standardized before
 * they are matched with stored ones.
 */
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Kestrune/storage/HistoryAnalytics.hpp"
#include "Kestrune/storage/SQLiteRows.hpp"
#include "Kestrune/storage/StorageStore.hpp"
#include "Kestrune/storage/StorageValues.hpp"

namespace kestrune {
namespace {

// Hotspots a comparison reports: at least 100 MiB, at most 5 per direction.
constexpr std::int64_t hotspotMinimumBytes = 104'857'600;
constexpr int hotspotLimit = 5;

// Keeps NULL apart from a stored 0. The difference queries use NULL for "not recorded in that
// scan", and reading the number alone would lose that.
std::optional<std::int64_t> optionalInt64(const SQLiteStatement& statement, int column) {
    if (statement.columnIsNull(column)) return std::nullopt;
    return statement.columnInt64(column);
}

// The positions 0 to 10 are those of the column list in scans(); a column added in the middle
// there shifts the ones read here.
ScanRecord readScan(const SQLiteStatement& row) {
    ScanRecord record;
    record.id = row.columnInt64(0);
    record.rootPath = row.columnText(1);
    if (!row.columnIsNull(2)) record.volumeID = row.columnText(2);
    record.date = StorageValues::dateFromSecondsSince1970(row.columnDouble(3));
    record.duration = row.columnDouble(4);
    record.logicalSize = row.columnInt64(5);
    record.allocatedSize = row.columnInt64(6);
    record.fileCount = row.columnInt64(7);
    record.directoryCount = row.columnInt64(8);
    record.issueCount = row.columnInt64(9);
    record.wasIncremental = row.columnInt64(10) != 0;
    return record;
}

// Shared by largeFiles and newLargeFiles, so both must select path, size and modified in this
// order.
LargeFileRecord readLargeFile(const SQLiteStatement& row) {
    return {row.columnText(0), row.columnInt64(1), StorageValues::dateFromSecondsSince1970(row.columnDouble(2))};
}

}  // namespace

Expected<std::vector<ScanRecord>, SQLiteError> StorageStore::scans(const std::optional<std::string>& rootPath,
                                                                   std::int64_t limit) {
    std::string sql =
        "SELECT id, root_path, volume_id, scanned_at, duration, logical_size, allocated_size, file_count, "
        "directory_count, issue_count, incremental FROM scans";
    std::vector<SQLiteValue> values;
    // The placeholder and its value are added together, so the number of bound values matches the
    // text with or without a root.
    if (rootPath) {
        sql += " WHERE root_path = ?";
        values.emplace_back(PathUtilities::standardize(*rootPath));
    }
    // A typed integer: the only value ever formatted into SQL text.
    sql += " ORDER BY scanned_at DESC LIMIT " + std::to_string(limit);
    std::lock_guard lock(m_mutex);
    return queryRows<ScanRecord>(m_db, sql, values, readScan);
}

// Grouping folds a root's scans into one row, placed by its latest. With root A scanned at 10 and
// 30 and root B at 20, the order is A, B.
Expected<std::vector<std::string>, SQLiteError> StorageStore::scannedRoots() {
    std::lock_guard lock(m_mutex);
    return queryRows<std::string>(m_db, "SELECT root_path FROM scans GROUP BY root_path ORDER BY MAX(scanned_at) DESC",
                              {}, [](const SQLiteStatement& row) { return row.columnText(0); });
}

// Names only the scans table: that the scan's folder, category and large-file rows go too rests on
// the schema, not on this statement. An id that matches no row deletes nothing and still succeeds.
Expected<void, SQLiteError> StorageStore::deleteScan(std::int64_t scanID) {
    std::lock_guard lock(m_mutex);
    auto statement = m_db.prepare("DELETE FROM scans WHERE id = ?");
    if (!statement) return Unexpected(statement.error());
    return statement->run({scanID});
}

Expected<std::vector<FolderSizeRecord>, SQLiteError> StorageStore::folderSizes(
    std::int64_t scanID, const std::optional<std::int64_t>& maxDepth) {
    std::string sql = "SELECT path, depth, logical_size, allocated_size, file_count FROM folder_sizes WHERE scan_id = ?";
    std::vector<SQLiteValue> values{scanID};
    if (maxDepth) {
        sql += " AND depth <= ?";
        values.emplace_back(*maxDepth);
    }
    sql += " ORDER BY allocated_size DESC";
    std::lock_guard lock(m_mutex);
    return queryRows<FolderSizeRecord>(m_db, sql, values, [](const SQLiteStatement& row) {
        return FolderSizeRecord{row.columnText(0), row.columnInt64(1), row.columnInt64(2), row.columnInt64(3),
                                row.columnInt64(4)};
    });
}

// The inner join gives a point only for scans that recorded the folder. A gap is therefore not a
// size of 0: the folder may just have been too deep and too small to be selected for that scan.
Expected<std::vector<FolderHistoryPoint>, SQLiteError> StorageStore::folderHistory(const std::string& path) {
    std::lock_guard lock(m_mutex);
    return queryRows<FolderHistoryPoint>(
        m_db,
        "SELECT scans.scanned_at, folder_sizes.allocated_size FROM folder_sizes "
        "JOIN scans ON scans.id = folder_sizes.scan_id WHERE folder_sizes.path = ? ORDER BY scans.scanned_at",
        {PathUtilities::standardize(path)}, [](const SQLiteStatement& row) {
            return FolderHistoryPoint{StorageValues::dateFromSecondsSince1970(row.columnDouble(0)),
                                      row.columnInt64(1)};
        });
}

// Only locks and delegates. std::mutex cannot be locked twice by one thread, so code that already
// holds it, as compare does, has to call the Locked variant.
Expected<std::vector<FolderChange>, SQLiteError> StorageStore::folderChanges(std::int64_t olderScanID,
                                                                             std::int64_t newerScanID,
                                                                             std::int64_t maxDepth) {
    std::lock_guard lock(m_mutex);
    return folderChangesLocked(olderScanID, newerScanID, maxDepth);
}

// The first half of the query lists the newer scan's folders with their older size or NULL, the
// second those found only in the older scan, so no path comes from both halves and UNION ALL needs
// no duplicate check. Example: older A=100, B=50 and newer A=130, C=20 give (A, 100, 130), (C,
// NULL, 20) and (B, 50, NULL). The changes are +30, +20 and -50, which sort as B, A, C.
Expected<std::vector<FolderChange>, SQLiteError> StorageStore::folderChangesLocked(std::int64_t olderScanID,
                                                                                   std::int64_t newerScanID,
                                                                                   std::int64_t maxDepth) {
    auto rows = queryRows<FolderChange>(
        m_db,
        "SELECT n.path, o.allocated_size, n.allocated_size FROM folder_sizes n "
        "LEFT JOIN folder_sizes o ON o.scan_id = ?1 AND o.path = n.path "
        "WHERE n.scan_id = ?2 AND n.depth <= ?3 "
        "UNION ALL "
        "SELECT o.path, o.allocated_size, NULL FROM folder_sizes o "
        "WHERE o.scan_id = ?1 AND o.depth <= ?3 "
        "AND NOT EXISTS (SELECT 1 FROM folder_sizes n WHERE n.scan_id = ?2 AND n.path = o.path)",
        {olderScanID, newerScanID, maxDepth}, [](const SQLiteStatement& row) {
            return FolderChange{row.columnText(0), optionalInt64(row, 1), optionalInt64(row, 2)};
        });
    if (!rows) return rows;
    // A folder of the same size in both, or of 0 bytes in only one, is no change.
    std::erase_if(*rows, [](const FolderChange& change) { return change.delta() == 0; });
    HistoryAnalytics::sortByMagnitude(*rows);
    return rows;
}

Expected<std::vector<CategoryStatRecord>, SQLiteError> StorageStore::categoryStats(std::int64_t scanID) {
    std::lock_guard lock(m_mutex);
    return queryRows<CategoryStatRecord>(
        m_db,
        "SELECT category, logical_size, allocated_size, item_count FROM category_stats WHERE scan_id = ? "
        "ORDER BY allocated_size DESC",
        {scanID}, [](const SQLiteStatement& row) {
            // A name from a later version that is no category here reads as `other`.
            const FileCategory category = FileCategory::fromRawValue(row.columnText(0)).value_or(FileCategory::other);
            return CategoryStatRecord{category, row.columnInt64(1), row.columnInt64(2), row.columnInt64(3)};
        });
}

Expected<std::vector<LargeFileRecord>, SQLiteError> StorageStore::largeFiles(std::int64_t scanID) {
    std::lock_guard lock(m_mutex);
    return queryRows<LargeFileRecord>(m_db,
                                  "SELECT path, size, modified FROM large_files WHERE scan_id = ? ORDER BY size DESC",
                                  {scanID}, readLargeFile);
}

// "New" means not listed by the older scan. A file that existed then but was too small, or not
// among the largest, counts as new as well. The newer id is bound first, the reverse of the
// parameter order.
Expected<std::vector<LargeFileRecord>, SQLiteError> StorageStore::newLargeFiles(std::int64_t olderScanID,
                                                                                std::int64_t newerScanID) {
    std::lock_guard lock(m_mutex);
    return queryRows<LargeFileRecord>(
        m_db,
        "SELECT n.path, n.size, n.modified FROM large_files n WHERE n.scan_id = ? "
        "AND NOT EXISTS (SELECT 1 FROM large_files o WHERE o.scan_id = ? AND o.path = n.path) "
        "ORDER BY n.size DESC",
        {newerScanID, olderScanID}, readLargeFile);
}

Expected<std::vector<LargeFileChange>, SQLiteError> StorageStore::largeFileChanges(std::int64_t olderScanID,
                                                                                   std::int64_t newerScanID) {
    std::lock_guard lock(m_mutex);
    return largeFileChangesLocked(olderScanID, newerScanID);
}

// Built like folderChangesLocked, but files of equal size stay in and nothing is sorted. A file in
// both scans has both sizes, an added one lacks the older size and a removed one the newer.
Expected<std::vector<LargeFileChange>, SQLiteError> StorageStore::largeFileChangesLocked(std::int64_t olderScanID,
                                                                                         std::int64_t newerScanID) {
    return queryRows<LargeFileChange>(
        m_db,
        "SELECT n.path, o.size, n.size FROM large_files n "
        "LEFT JOIN large_files o ON o.scan_id = ?1 AND o.path = n.path WHERE n.scan_id = ?2 "
        "UNION ALL "
        "SELECT o.path, o.size, NULL FROM large_files o WHERE o.scan_id = ?1 "
        "AND NOT EXISTS (SELECT 1 FROM large_files n WHERE n.scan_id = ?2 AND n.path = o.path)",
        {olderScanID, newerScanID}, [](const SQLiteStatement& row) {
            return LargeFileChange{row.columnText(0), optionalInt64(row, 1), optionalInt64(row, 2)};
        });
}

Expected<ScanComparison, SQLiteError> StorageStore::compare(const ScanRecord& first, const ScanRecord& second,
                                                            std::int64_t maxDepth) {
    const bool firstIsOlder = first.date <= second.date;
    const ScanRecord& older = firstIsOlder ? first : second;
    const ScanRecord& newer = firstIsOlder ? second : first;
    // One lock spans both reads, so no deleteScan on this store can run between them and leave the
    // folder and file lists describing different states.
    std::unique_lock lock(m_mutex);
    auto changes = folderChangesLocked(older.id, newer.id, maxDepth);
    if (!changes) return Unexpected(changes.error());
    auto files = largeFileChangesLocked(older.id, newer.id);
    if (!files) return Unexpected(files.error());
    // What follows uses only the two result lists and the caller's records, so other operations
    // need not wait for it.
    lock.unlock();
    return ScanComparison::make(older, newer, std::move(*changes), std::move(*files), hotspotMinimumBytes,
                                hotspotLimit);
}

// Keeps "no id stored" apart from failure: a root without a row gives a successful result holding
// an empty optional. SQLite integers are signed, so unsignedBits turns the stored value back into
// the unsigned id.
Expected<std::optional<std::uint64_t>, SQLiteError> StorageStore::lastEventID(const std::string& rootPath) {
    std::lock_guard lock(m_mutex);
    auto ids = queryRows<std::uint64_t>(m_db, "SELECT event_id FROM scan_event_ids WHERE root_path = ?",
                                    {PathUtilities::standardize(rootPath)}, [](const SQLiteStatement& row) {
                                        return StorageValues::unsignedBits(row.columnInt64(0));
                                    });
    if (!ids) return Unexpected(ids.error());
    if (ids->empty()) return std::optional<std::uint64_t>();
    return std::optional<std::uint64_t>(ids->front());
}

}  // namespace kestrune
