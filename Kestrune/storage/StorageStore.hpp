#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "Kestrune/fileops/OperationHistoryRecording.hpp"
#include "Kestrune/foundation/Expected.hpp"
#include "Kestrune/foundation/PlatformError.hpp"
#include "Kestrune/organizer/OrganizationRule.hpp"
#include "Kestrune/organizer/SettledFiles.hpp"
#include "Kestrune/storage/SQLiteDatabase.hpp"
#include "Kestrune/storage/CategoryStatRecord.hpp"
#include "Kestrune/storage/FolderChange.hpp"
#include "Kestrune/storage/FolderSizeRecord.hpp"
#include "Kestrune/storage/LargeFileChange.hpp"
#include "Kestrune/storage/LargeFileRecord.hpp"
#include "Kestrune/storage/SQLiteError.hpp"
#include "Kestrune/storage/ScanComparison.hpp"
#include "Kestrune/storage/ScanRecord.hpp"
#include "Kestrune/storage/VolumeUsagePoint.hpp"
#include "Kestrune/volumes/VolumeInfo.hpp"

namespace kestrune {

class ScanTree;

// A folder chosen to be recorded with a scan: its entry and its depth below the root.
struct SelectedFolder {
    std::int32_t index = 0;
    std::int32_t depth = 0;
    friend bool operator==(const SelectedFolder&, const SelectedFolder&) = default;
};

// A rule that could not be written as JSON; saveRules then stores nothing.
struct RuleEncodingError {
    std::string message;  // the encoder's text
    friend bool operator==(const RuleEncodingError&, const RuleEncodingError&) = default;
};
using RuleSaveError = std::variant<SQLiteError, RuleEncodingError>;

// A stored rule row whose document no longer decodes (written by a later
// version, or damaged): kept as it is so a save can write it back unchanged.
struct UnreadableRuleRow {
    std::string id;
    SQLiteValue::Blob json;
    friend bool operator==(const UnreadableRuleRow&, const UnreadableRuleRow&) = default;
};

// The stored rules in position order, and the rows that did not decode.
struct StoredRules {
    std::vector<OrganizationRule> rules;
    std::vector<UnreadableRuleRow> unreadable;
};

// A folder's allocated size in one recorded scan.
struct FolderHistoryPoint {
    std::chrono::system_clock::time_point date;
    std::int64_t allocatedSize = 0;
    friend bool operator==(const FolderHistoryPoint&, const FolderHistoryPoint&) = default;
};

// One remembered folder's bookmark as stored: the standardized path and the
// bookmark bytes its maker produced.
struct BookmarkEntry {
    std::string path;
    SQLiteValue::Blob data;
    friend bool operator==(const BookmarkEntry&, const BookmarkEntry&) = default;
};

// The application's database: scan history, volume usage, the operation
// journal, organizer rules and remembered folder bookmarks. Owns the one
// connection. Thread-safe: every operation holds m_mutex for its whole run, so
// operations run one at a time and the connection (opened without SQLite's
// mutex) is never used by two threads at once. Failures are SQLiteError values;
// a failed write of several rows leaves nothing behind.
class StorageStore final : public OperationHistoryRecording {
public:
    // <data home>/<folderName>/Storage.sqlite, creating the folders. The caller
    // passes the bundle identifier. Fails with the file system's error.
    [[nodiscard]] static Expected<std::string, PlatformError> defaultDatabaseURL(std::string_view folderName);

    // Opens the file (or ":memory:") and brings its schema to version 2.
    [[nodiscard]] static Expected<std::unique_ptr<StorageStore>, SQLiteError> open(const std::string& path);

    StorageStore(const StorageStore&) = delete;
    StorageStore& operator=(const StorageStore&) = delete;

    // Retention limits of saveScan; not stored in the database.
    [[nodiscard]] int folderDepthLimit() const;
    void setFolderDepthLimit(int depth);
    [[nodiscard]] std::int64_t deepFolderThreshold() const;
    void setDeepFolderThreshold(std::int64_t bytes);
    [[nodiscard]] int maxFolderRows() const;
    void setMaxFolderRows(int rows);

    // Records a finished scan in one transaction: its totals, the folders
    // selectFolderRows picks, category totals, the 200 largest files of at least
    // 50 MiB and the root's change-event id. On failure nothing of it is stored.
    // The returned record holds the values as stored (the date in its stored precision).
    [[nodiscard]] Expected<ScanRecord, SQLiteError> saveScan(const ScanTree& tree,
                                                             const std::optional<std::string>& volumeID,
                                                             bool incremental);
    // Folders down to folderDepthLimit, deeper ones of at least
    // deepFolderThreshold allocated bytes; nothing inside packages. Tree order,
    // or largest first when more than maxFolderRows qualify. Touches no table.
    [[nodiscard]] std::vector<SelectedFolder> selectFolderRows(const ScanTree& tree) const;

    // Scan history. Roots and folder paths given by callers are standardized
    // first. Reads see only committed scans.
    //
    // Newest first, at most `limit`; all roots when none is given.
    [[nodiscard]] Expected<std::vector<ScanRecord>, SQLiteError> scans(const std::optional<std::string>& rootPath,
                                                                       std::int64_t limit);
    // Each recorded root once, the most recently scanned first.
    [[nodiscard]] Expected<std::vector<std::string>, SQLiteError> scannedRoots();
    // Takes the scan's folder, category and large-file rows with it, never the
    // root's change-event id. An unknown id is no failure.
    [[nodiscard]] Expected<void, SQLiteError> deleteScan(std::int64_t scanID);
    // Largest allocated first.
    [[nodiscard]] Expected<std::vector<FolderSizeRecord>, SQLiteError> folderSizes(
        std::int64_t scanID, const std::optional<std::int64_t>& maxDepth);
    // The folder's size in every scan that recorded it, oldest first.
    [[nodiscard]] Expected<std::vector<FolderHistoryPoint>, SQLiteError> folderHistory(const std::string& path);
    // Folders down to `maxDepth` whose size differs, largest change first.
    [[nodiscard]] Expected<std::vector<FolderChange>, SQLiteError> folderChanges(std::int64_t olderScanID,
                                                                                 std::int64_t newerScanID,
                                                                                 std::int64_t maxDepth);
    // Largest allocated first; unknown category names read as `other`.
    [[nodiscard]] Expected<std::vector<CategoryStatRecord>, SQLiteError> categoryStats(std::int64_t scanID);
    // Largest first.
    [[nodiscard]] Expected<std::vector<LargeFileRecord>, SQLiteError> largeFiles(std::int64_t scanID);
    // The newer scan's large files that the older one did not list, largest first.
    [[nodiscard]] Expected<std::vector<LargeFileRecord>, SQLiteError> newLargeFiles(std::int64_t olderScanID,
                                                                                    std::int64_t newerScanID);
    // The newer scan's large files (unchanged ones too), then the older scan's
    // that are gone; unsorted.
    [[nodiscard]] Expected<std::vector<LargeFileChange>, SQLiteError> largeFileChanges(std::int64_t olderScanID,
                                                                                       std::int64_t newerScanID);
    // The two scans in either order (equal dates: the first is the older),
    // with hotspots of at least 100 MiB, at most 5 per direction.
    [[nodiscard]] Expected<ScanComparison, SQLiteError> compare(const ScanRecord& first, const ScanRecord& second,
                                                                std::int64_t maxDepth);
    // The change-event id of the root's latest scan that had one.
    [[nodiscard]] Expected<std::optional<std::uint64_t>, SQLiteError> lastEventID(const std::string& rootPath);

    // Organizer rules: the whole ordered list is replaced, all or nothing.
    // Rows whose JSON no longer decodes are left out of loadRules.
    [[nodiscard]] Expected<void, RuleSaveError> saveRules(const std::vector<OrganizationRule>& rules);
    [[nodiscard]] Expected<std::vector<OrganizationRule>, SQLiteError> loadRules();
    // The same read, keeping the rows that do not decode.
    [[nodiscard]] Expected<StoredRules, SQLiteError> loadStoredRules();
    // Replaces the list as saveRules does, then writes `kept` back after the
    // rules, as they were (a kept row whose id a rule has is left out).
    [[nodiscard]] Expected<void, RuleSaveError> saveRules(const std::vector<OrganizationRule>& rules,
                                                          const std::vector<UnreadableRuleRow>& kept);

    // The rule list whose automatic rules the user last agreed to run (see
    // AutomationGate), stored as the rules are; rows that do not decode are
    // left out. Saving replaces the whole list.
    [[nodiscard]] Expected<std::vector<OrganizationRule>, SQLiteError> agreedRules();
    [[nodiscard]] Expected<void, RuleSaveError> saveAgreedRules(const std::vector<OrganizationRule>& rules);

    // The files automation leaves alone (SettledFiles). Recording an entry
    // replaces the one of the same path and reason; forgetting removes it.
    [[nodiscard]] Expected<std::vector<SettledFile>, SQLiteError> settledFiles();
    [[nodiscard]] Expected<void, SQLiteError> recordSettledFiles(const std::vector<SettledFile>& entries);
    [[nodiscard]] Expected<void, SQLiteError> forgetSettledFiles(const std::vector<SettledFile>& entries);

    // Remembered folder bookmarks, oldest saved first; saving a path again
    // replaces its data and moves it last.
    [[nodiscard]] Expected<void, SQLiteError> saveBookmark(const std::string& path,
                                                           const SQLiteValue::Blob& data);
    [[nodiscard]] Expected<std::vector<BookmarkEntry>, SQLiteError> bookmarks();
    [[nodiscard]] Expected<void, SQLiteError> deleteBookmark(const std::string& path);

    // Samples of volume capacity. A sample is written only when the volume's
    // newest one is at least minimumInterval old (a newer one, from a clock set
    // back, also holds the write off). Keyed by VolumeInfo::id().
    [[nodiscard]] Expected<void, SQLiteError> recordVolumeUsage(const VolumeInfo& volume,
                                                                std::chrono::system_clock::time_point date,
                                                                std::chrono::duration<double> minimumInterval);
    // One volume's samples from `since` on (all without it), oldest first.
    [[nodiscard]] Expected<std::vector<VolumeUsagePoint>, SQLiteError> volumeUsage(
        const std::string& volumeID, std::optional<std::chrono::system_clock::time_point> since = std::nullopt);
    // (volume id, name when last sampled) per sampled volume, most recently sampled first.
    [[nodiscard]] Expected<std::vector<std::pair<std::string, std::string>>, SQLiteError> knownVolumes();

    // The operation journal. record, markUndone and pendingOperations never
    // fail towards the caller: a failure is logged (without paths) and dropped,
    // so no file operation fails because its record was lost; a dropped
    // record answers why (a full disk, a file that may not be written), for
    // the service to tell the user. record replaces the row of the same id.
    // Unreadable values of a row read as a fresh id, kind move, status failed
    // and no batch.
    Expected<void, JournalWriteFailure> record(const FileOperationRecord& record) override;
    // All in one transaction: kept whole or not at all.
    Expected<void, JournalWriteFailure> recordAll(const std::vector<FileOperationRecord>& records) override;
    // Removes only records still pending; one transaction.
    void withdrawPending(const std::vector<Uuid>& ids) override;
    Expected<void, JournalWriteFailure> markUndone(const Uuid& id) override;
    Expected<void, JournalWriteFailure> markPutBack(const Uuid& id, const ItemKey& putBack) override;
    // Pending records among the 10,000 newest, newest first.
    [[nodiscard]] std::vector<FileOperationRecord> pendingOperations() override;
    // The newest records, at most `limit`, newest first.
    [[nodiscard]] Expected<std::vector<FileOperationRecord>, SQLiteError> recentOperations(std::int64_t limit);
    // The record with that id among the 10,000 newest; none when it is not there.
    [[nodiscard]] Expected<std::optional<FileOperationRecord>, SQLiteError> operation(const Uuid& id);
    // The moves, renames, copies and restores, done or undone, that took an
    // item out of or into one of the standardized folders or any folder
    // below them, newest first, each once.
    [[nodiscard]] Expected<std::vector<FileOperationRecord>, SQLiteError> changesWithin(
        const std::vector<std::string>& folders);
    // Deletes the rows of those ids, all or none; unknown ids are no failure.
    [[nodiscard]] Expected<void, SQLiteError> deleteOperations(const std::vector<Uuid>& ids);
    // Clears the journal. The files it shows the user put back stay settled
    // first (SettledFiles::putBack), so clearing moves no file into a rule's reach.
    [[nodiscard]] Expected<void, SQLiteError> clearOperations();

    // The schema version this code writes; newer files are used as they are.
    static constexpr std::int64_t schemaVersion = 3;

private:
    explicit StorageStore(SQLiteDatabase database) : m_db(std::move(database)) {}

    [[nodiscard]] Expected<std::vector<FolderChange>, SQLiteError> folderChangesLocked(std::int64_t olderScanID,
                                                                                       std::int64_t newerScanID,
                                                                                       std::int64_t maxDepth);
    [[nodiscard]] Expected<std::vector<LargeFileChange>, SQLiteError> largeFileChangesLocked(
        std::int64_t olderScanID, std::int64_t newerScanID);
    [[nodiscard]] std::vector<SelectedFolder> selectFolderRowsLocked(const ScanTree& tree) const;
    [[nodiscard]] Expected<void, RuleSaveError> saveRulesLocked(const char* table,
                                                                const std::vector<OrganizationRule>& rules,
                                                                const std::vector<UnreadableRuleRow>& kept);
    [[nodiscard]] Expected<void, SQLiteError> recordSettledFilesLocked(const std::vector<SettledFile>& entries);

    [[nodiscard]] Expected<std::vector<FileOperationRecord>, SQLiteError> recentOperationsLocked(std::int64_t limit);
    // Writes one record, or recordsPerStatement of them in one statement.
    [[nodiscard]] Expected<void, SQLiteError> writeRecordsLocked(std::span<const FileOperationRecord> records);

    // Brings a freshly opened database to schemaVersion; each step is one transaction.
    [[nodiscard]] static Expected<void, SQLiteError> migrate(SQLiteDatabase& database);

    mutable std::mutex m_mutex;  // held by every operation for its whole run
    SQLiteDatabase m_db;
    // The journal's insert of one record and of a share of a group's, each
    // compiled once, with its values refilled in place for each use.
    struct RecordWriter {
        std::optional<SQLiteStatement> statement;  // goes before m_db
        std::vector<SQLiteValue> values;
    };
    RecordWriter m_oneRecord;
    RecordWriter m_recordShare;
    int m_folderDepthLimit = 3;
    std::int64_t m_deepFolderThreshold = 104'857'600;
    int m_maxFolderRows = 20'000;
};

// The user's text for a failed saveRules.
[[nodiscard]] std::string description(const RuleSaveError& error);

}  // namespace kestrune
