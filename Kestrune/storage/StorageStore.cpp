/*
 * Keeps rules, agreed rules, settled files and bookmarks in one SQLite database. `open` connects
 * and migrates the file before a store exists, so no other call sees an older schema. After that
 * one mutex guards the connection and the folder settings. Writes that touch several rows share
 * one transaction, and an early return rolls it back through the destructor. Rules are stored as
 * JSON documents, which the loading methods copy out under the lock and decode after releasing it.
 */
#include "Kestrune/storage/StorageStore.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "Kestrune/foundation/StandardFolders.hpp"
#include "Kestrune/storage/SQLiteRows.hpp"
#include "Kestrune/storage/SQLiteTransaction.hpp"
#include "Kestrune/storage/StorageValues.hpp"

namespace kestrune {
namespace {

// Version 1 of the schema. Later versions change it only through migration
// steps, so a file of any version reaches the same shape.
constexpr const char* creationScript = R"sql(
CREATE TABLE IF NOT EXISTS scans (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    root_path TEXT NOT NULL,
    volume_id TEXT,
    scanned_at REAL NOT NULL,
    duration REAL NOT NULL,
    logical_size INTEGER NOT NULL,
    allocated_size INTEGER NOT NULL,
    file_count INTEGER NOT NULL,
    directory_count INTEGER NOT NULL,
    issue_count INTEGER NOT NULL,
    incremental INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_scans_root_date ON scans (root_path, scanned_at);
CREATE TABLE IF NOT EXISTS folder_sizes (
    scan_id INTEGER NOT NULL REFERENCES scans(id) ON DELETE CASCADE,
    path TEXT NOT NULL,
    depth INTEGER NOT NULL,
    logical_size INTEGER NOT NULL,
    allocated_size INTEGER NOT NULL,
    file_count INTEGER NOT NULL,
    PRIMARY KEY (scan_id, path)
) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS idx_folder_sizes_path ON folder_sizes (path, scan_id);
CREATE TABLE IF NOT EXISTS category_stats (
    scan_id INTEGER NOT NULL REFERENCES scans(id) ON DELETE CASCADE,
    category TEXT NOT NULL,
    logical_size INTEGER NOT NULL,
    allocated_size INTEGER NOT NULL,
    item_count INTEGER NOT NULL,
    PRIMARY KEY (scan_id, category)
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS large_files (
    scan_id INTEGER NOT NULL REFERENCES scans(id) ON DELETE CASCADE,
    path TEXT NOT NULL,
    size INTEGER NOT NULL,
    modified REAL NOT NULL,
    PRIMARY KEY (scan_id, path)
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS volume_usage (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    volume_id TEXT NOT NULL,
    volume_name TEXT NOT NULL,
    recorded_at REAL NOT NULL,
    total INTEGER NOT NULL,
    used INTEGER NOT NULL,
    free INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_volume_usage ON volume_usage (volume_id, recorded_at);
CREATE TABLE IF NOT EXISTS operations (
    id TEXT PRIMARY KEY,
    batch_id TEXT,
    performed_at REAL NOT NULL,
    kind TEXT NOT NULL,
    source_path TEXT NOT NULL,
    destination_path TEXT,
    status TEXT NOT NULL,
    reversible INTEGER NOT NULL,
    message TEXT
);
CREATE INDEX IF NOT EXISTS idx_operations_date ON operations (performed_at);
CREATE TABLE IF NOT EXISTS rules (
    id TEXT PRIMARY KEY,
    position INTEGER NOT NULL,
    json BLOB NOT NULL
);
CREATE TABLE IF NOT EXISTS bookmarks (
    path TEXT PRIMARY KEY,
    data BLOB NOT NULL,
    added_at REAL NOT NULL
);
CREATE TABLE IF NOT EXISTS scan_event_ids (
    root_path TEXT PRIMARY KEY,
    event_id INTEGER NOT NULL
);
)sql";

// Version 2: the journal keeps the identity of what an operation produced.
constexpr const char* versionTwoScript =
    "ALTER TABLE operations ADD COLUMN dest_device INTEGER;\n"
    "ALTER TABLE operations ADD COLUMN dest_inode INTEGER;";

// Version 3: the files automation leaves alone, and the rule list whose
// automatic rules the user agreed to, apart from the journal so that a
// cleared history keeps them. The rules stored so far were agreed to.
constexpr const char* versionThreeScript = R"sql(
CREATE TABLE IF NOT EXISTS settled_files (
    path TEXT NOT NULL,
    reason TEXT NOT NULL,
    device INTEGER NOT NULL,
    inode INTEGER NOT NULL,
    created REAL NOT NULL,
    modified REAL NOT NULL,
    PRIMARY KEY (path, reason)
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS agreed_rules (
    id TEXT PRIMARY KEY,
    position INTEGER NOT NULL,
    json BLOB NOT NULL
);
INSERT OR REPLACE INTO agreed_rules SELECT id, position, json FROM rules;
)sql";

// One migration step: the script and the new version in one transaction, so a
// failed step leaves the file at its old version for the next start to retry.
Expected<void, SQLiteError> migrationStep(SQLiteDatabase& database, const char* script, std::int64_t version) {
    // Both early returns below destroy the transaction uncommitted, which undoes whatever part of
    // the script had already run.
    auto transaction = SQLiteTransaction::begin(database);
    if (!transaction) return Unexpected(transaction.error());
    if (auto done = database.execute(script); !done) return done;
    if (auto done = database.setUserVersion(version); !done) return done;
    return transaction->commit();
}

// Like `mkdir -p`; an existing folder is no error.
Expected<void, PlatformError> makeFolders(const std::string& path) {
    // The search starts at 1 to skip the leading slash, which would give an empty prefix. For
    // "/a/b" the first round makes "/a", then no further slash is found and the last round makes
    // "/a/b" itself. An empty path fails in its only round.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string prefix = slash == std::string::npos ? path : path.substr(0, slash);
        // Mode 0700 gives new folders to the owner alone; folders that already exist keep their
        // own mode.
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
            return Unexpected(PlatformError::fromErrno(errno));
        }
        if (slash == std::string::npos) break;
    }
    // EEXIST also comes back when a plain file has the name, so the final path is checked to be a
    // folder. `stat` follows links, so a link to a folder is accepted.
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return Unexpected(PlatformError::fromErrno(errno));
    if (!S_ISDIR(status.st_mode)) return Unexpected(PlatformError::fromErrno(ENOTDIR));
    return {};
}

}  // namespace

// Returns the path of the database file after making the folders above it; the file itself is not
// created here. Without a data home it fails with ENOENT.
Expected<std::string, PlatformError> StorageStore::defaultDatabaseURL(std::string_view folderName) {
    const std::optional<std::string> dataHome = StandardFolders::dataHome();
    if (!dataHome) return Unexpected(PlatformError::fromErrno(ENOENT));
    if (auto made = makeFolders(*dataHome); !made) return Unexpected(made.error());
    const std::string folder = *dataHome + "/" + std::string(folderName);
    if (auto made = makeFolders(folder); !made) return Unexpected(made.error());
    return folder + "/Storage.sqlite";
}

Expected<std::unique_ptr<StorageStore>, SQLiteError> StorageStore::open(const std::string& path) {
    auto database = SQLiteDatabase::open(path);
    if (!database) return Unexpected(database.error());
    // Runs without the mutex, as no store exists yet that another thread could use. On failure the
    // local connection closes on return.
    if (auto migrated = migrate(*database); !migrated) return Unexpected(migrated.error());
    return std::unique_ptr<StorageStore>(new StorageStore(std::move(*database)));
}

// The version is read again before each step, so an old file climbs through the rest in one call:
// a new file goes 0, 1, 2, 3, while a file at 2 runs only the last script. A version above 3
// passes through unchanged and is no error. A new step belongs at the end, with its number one
// higher.
Expected<void, SQLiteError> StorageStore::migrate(SQLiteDatabase& database) {
    if (database.userVersion() <= 0) {
        if (auto step = migrationStep(database, creationScript, 1); !step) return step;
    }
    // ADD COLUMN fails if the column is already there, so this script must not run twice on a
    // file. Storing version 2 in the same transaction ensures that.
    if (database.userVersion() <= 1) {
        if (auto step = migrationStep(database, versionTwoScript, 2); !step) return step;
    }
    // Has to follow the creation step, because its script copies from the `rules` table.
    if (database.userVersion() <= 2) {
        if (auto step = migrationStep(database, versionThreeScript, 3); !step) return step;
    }
    return {};
}

int StorageStore::folderDepthLimit() const {
    std::lock_guard lock(m_mutex);
    return m_folderDepthLimit;
}

// Shares the mutex with the database work, so a change waits until a running read or write has
// released it.
void StorageStore::setFolderDepthLimit(int depth) {
    std::lock_guard lock(m_mutex);
    m_folderDepthLimit = depth;
}

std::int64_t StorageStore::deepFolderThreshold() const {
    std::lock_guard lock(m_mutex);
    return m_deepFolderThreshold;
}

void StorageStore::setDeepFolderThreshold(std::int64_t bytes) {
    std::lock_guard lock(m_mutex);
    m_deepFolderThreshold = bytes;
}

int StorageStore::maxFolderRows() const {
    std::lock_guard lock(m_mutex);
    return m_maxFolderRows;
}

void StorageStore::setMaxFolderRows(int rows) {
    std::lock_guard lock(m_mutex);
    m_maxFolderRows = rows;
}

// With no kept rows the table ends up holding just `rules`; rows that could not be decoded are
// deleted with the rest.
Expected<void, RuleSaveError> StorageStore::saveRules(const std::vector<OrganizationRule>& rules) {
    return saveRules(rules, {});
}

// Replaces the stored list with `rules` in the given order, followed by the `kept` rows that could
// not be decoded when loaded.
Expected<void, RuleSaveError> StorageStore::saveRules(const std::vector<OrganizationRule>& rules,
                                                      const std::vector<UnreadableRuleRow>& kept) {
    std::lock_guard lock(m_mutex);
    return saveRulesLocked("rules", rules, kept);
}

// The caller must hold the mutex; the transaction is opened here. `table` goes into the SQL text
// because a table name cannot be a bound parameter, so it must remain a fixed name from the code,
// as in both callers.
Expected<void, RuleSaveError> StorageStore::saveRulesLocked(const char* table,
                                                            const std::vector<OrganizationRule>& rules,
                                                            const std::vector<UnreadableRuleRow>& kept) {
    auto transaction = SQLiteTransaction::begin(m_db);
    if (!transaction) return Unexpected(RuleSaveError(transaction.error()));
    // Clearing the table first is possible because the delete belongs to the transaction: if a
    // later rule fails to encode or insert, the old list comes back whole.
    if (auto deleted = m_db.execute(std::string("DELETE FROM ") + table); !deleted) {
        return Unexpected(RuleSaveError(deleted.error()));
    }
    auto insert = m_db.prepare(std::string("INSERT INTO ") + table + " (id, position, json) VALUES (?, ?, ?)");
    if (!insert) return Unexpected(RuleSaveError(insert.error()));
    // Counts written rows only, so positions have no gaps. With two rules and two kept rows, the
    // first of which is skipped, the rules get 0 and 1 and the second kept row gets 2.
    std::int64_t position = 0;
    for (const OrganizationRule& rule : rules) {
        auto json = encodeOrganizationRule(rule);
        if (!json) return Unexpected(RuleSaveError(RuleEncodingError{json.error()}));
        SQLiteValue::Blob bytes(json->begin(), json->end());
        // `id` is the primary key, so two rules with the same id fail here and nothing is saved.
        if (auto row = insert->run({rule.id.string(), position, std::move(bytes)}); !row) {
            return Unexpected(RuleSaveError(row.error()));
        }
        ++position;
    }
    for (const UnreadableRuleRow& row : kept) {
        // A rule that now uses the id wins over the unreadable row. Inserting both would break the
        // primary key and fail the whole save.
        const bool taken = std::any_of(rules.begin(), rules.end(),
                                       [&](const OrganizationRule& rule) { return rule.id.string() == row.id; });
        if (taken) continue;
        // The bytes go back just as they were read, so a document this code cannot decode survives
        // the save.
        if (auto written = insert->run({row.id, position, row.json}); !written) {
            return Unexpected(RuleSaveError(written.error()));
        }
        ++position;
    }
    if (auto committed = transaction->commit(); !committed) return Unexpected(RuleSaveError(committed.error()));
    return {};
}

// Returns the agreed rules in stored order. Documents that do not decode are left out without an
// error; only a failed query is reported.
Expected<std::vector<OrganizationRule>, SQLiteError> StorageStore::agreedRules() {
    using Row = SQLiteValue::Blob;
    // Declared outside the block so that the copied rows outlive the lock and decoding does not
    // hold up other calls.
    std::vector<Row> rows;
    {
        std::lock_guard lock(m_mutex);
        auto read = queryRows<Row>(m_db, "SELECT json FROM agreed_rules ORDER BY position", {},
                                   [](const SQLiteStatement& row) { return row.columnBlob(0); });
        if (!read) return Unexpected(read.error());
        rows = std::move(*read);
    }
    std::vector<OrganizationRule> rules;
    for (const Row& document : rows) {
        const std::string_view text(reinterpret_cast<const char*>(document.data()), document.size());
        if (auto rule = decodeOrganizationRule(text)) rules.push_back(std::move(*rule));
    }
    return rules;
}

Expected<void, RuleSaveError> StorageStore::saveAgreedRules(const std::vector<OrganizationRule>& rules) {
    std::lock_guard lock(m_mutex);
    return saveRulesLocked("agreed_rules", rules, {});
}

Expected<std::vector<SettledFile>, SQLiteError> StorageStore::settledFiles() {
    std::lock_guard lock(m_mutex);
    // The reader must return a value for every row, so an unknown reason becomes an empty optional
    // that the loop below drops.
    auto rows = queryRows<std::optional<SettledFile>>(
        m_db, "SELECT path, reason, device, inode, created, modified FROM settled_files", {},
        [](const SQLiteStatement& row) -> std::optional<SettledFile> {
            // A reason this version does not know leaves its file to the rules.
            const auto reason = settledReasonNamed(row.columnText(1));
            if (!reason) return std::nullopt;
            // The reason is column 1 but the last member, so the column numbers do not follow the
            // member order. `unsignedBits` turns the signed column back into the inode number.
            return SettledFile{row.columnText(0), static_cast<std::int32_t>(row.columnInt64(2)),
                               StorageValues::unsignedBits(row.columnInt64(3)), row.columnDouble(4),
                               row.columnDouble(5), *reason};
        });
    if (!rows) return Unexpected(rows.error());
    std::vector<SettledFile> entries;
    for (auto& entry : *rows) {
        if (entry) entries.push_back(std::move(*entry));
    }
    return entries;
}

Expected<void, SQLiteError> StorageStore::recordSettledFiles(const std::vector<SettledFile>& entries) {
    // Nothing to write, so neither the mutex nor the database's write lock is taken.
    if (entries.empty()) return {};
    std::lock_guard lock(m_mutex);
    // Declared after the lock and so destroyed before it: a rollback still runs under the mutex.
    auto transaction = SQLiteTransaction::begin(m_db);
    if (!transaction) return Unexpected(transaction.error());
    if (auto done = recordSettledFilesLocked(entries); !done) return done;
    return transaction->commit();
}

// Expects the caller to hold the mutex and an open transaction, as `recordSettledFiles` does.
// Without a transaction each row would commit on its own, and a failure would leave the earlier
// ones stored.
Expected<void, SQLiteError> StorageStore::recordSettledFilesLocked(const std::vector<SettledFile>& entries) {
    // The key is path and reason together: recording the same pair again replaces its identity and
    // times, while another reason for that path gets its own row.
    auto insert = m_db.prepare("INSERT OR REPLACE INTO settled_files VALUES (?, ?, ?, ?, ?, ?)");
    if (!insert) return Unexpected(insert.error());
    for (const SettledFile& entry : entries) {
        // The insert names no columns, so this order must match the table's. The inode goes
        // through `storedBits` because SQLiteValue takes no unsigned 64-bit number.
        const std::vector<SQLiteValue> values{entry.path, std::string(settledReasonName(entry.reason)),
                                              static_cast<std::int64_t>(entry.device),
                                              StorageValues::storedBits(entry.inode), entry.created, entry.modified};
        if (auto row = insert->run(values); !row) return Unexpected(row.error());
    }
    return {};
}

Expected<void, SQLiteError> StorageStore::forgetSettledFiles(const std::vector<SettledFile>& entries) {
    if (entries.empty()) return {};
    std::lock_guard lock(m_mutex);
    auto transaction = SQLiteTransaction::begin(m_db);
    if (!transaction) return Unexpected(transaction.error());
    // Only path and reason select the row; the entry's device, inode and times are not compared.
    // An entry with no stored row deletes nothing and is no error.
    auto remove = m_db.prepare("DELETE FROM settled_files WHERE path = ? AND reason = ?");
    if (!remove) return Unexpected(remove.error());
    for (const SettledFile& entry : entries) {
        if (auto row = remove->run({entry.path, std::string(settledReasonName(entry.reason))}); !row) {
            return Unexpected(row.error());
        }
    }
    return transaction->commit();
}

// Drops the unreadable rows. Saving this result with the one-argument `saveRules` would delete
// them, so a caller that writes the list back needs `loadStoredRules`.
Expected<std::vector<OrganizationRule>, SQLiteError> StorageStore::loadRules() {
    auto stored = loadStoredRules();
    if (!stored) return Unexpected(stored.error());
    return std::move(stored->rules);
}

// Splits the stored rows into decoded rules and untouched documents, so that `saveRules` can write
// both back. If the second of rows A, B and C does not decode, the result is A and C as rules and
// B as unreadable; saved again, the order becomes A, C, B.
Expected<StoredRules, SQLiteError> StorageStore::loadStoredRules() {
    using Row = std::pair<std::string, SQLiteValue::Blob>;
    std::vector<Row> rows;
    {
        std::lock_guard lock(m_mutex);
        auto read = queryRows<Row>(m_db, "SELECT id, json FROM rules ORDER BY position", {},
                                   [](const SQLiteStatement& row) { return Row{row.columnText(0), row.columnBlob(1)}; });
        if (!read) return Unexpected(read.error());
        rows = std::move(*read);
    }
    // Decoding needs no database, so it runs after the lock is released.
    StoredRules stored;
    stored.rules.reserve(rows.size());
    for (auto& [id, document] : rows) {
        const std::string_view text(reinterpret_cast<const char*>(document.data()), document.size());
        if (auto rule = decodeOrganizationRule(text)) {
            stored.rules.push_back(std::move(*rule));
        } else {
            // Moving the document is fine at this point, since `text`, which views its bytes, is
            // not used again.
            stored.unreadable.push_back({std::move(id), std::move(document)});
        }
    }
    return stored;
}

// Saving a known path again replaces its data and its time, which moves it towards the end of the
// list that `bookmarks` returns.
Expected<void, SQLiteError> StorageStore::saveBookmark(const std::string& path, const SQLiteValue::Blob& data) {
    // Taken before the lock, so the time is that of the call and not of the end of a wait.
    const double now = StorageValues::secondsSince1970(std::chrono::system_clock::now());
    std::lock_guard lock(m_mutex);
    auto insert = m_db.prepare("INSERT OR REPLACE INTO bookmarks VALUES (?, ?, ?)");
    if (!insert) return Unexpected(insert.error());
    return insert->run({path, data, now});
}

Expected<std::vector<BookmarkEntry>, SQLiteError> StorageStore::bookmarks() {
    std::lock_guard lock(m_mutex);
    // rowid breaks ties of equal times: a replaced row is inserted anew, so it comes last.
    return queryRows<BookmarkEntry>(m_db, "SELECT path, data FROM bookmarks ORDER BY added_at, rowid", {},
                                    [](const SQLiteStatement& row) {
                                        return BookmarkEntry{row.columnText(0), row.columnBlob(1)};
                                    });
}

// Succeeds as well when the path has no bookmark, since a delete that matches no row is no error.
Expected<void, SQLiteError> StorageStore::deleteBookmark(const std::string& path) {
    std::lock_guard lock(m_mutex);
    auto statement = m_db.prepare("DELETE FROM bookmarks WHERE path = ?");
    if (!statement) return Unexpected(statement.error());
    return statement->run({path});
}

// A database failure gets its localized sentence, while an encoding failure shows its own message
// unchanged.
std::string description(const RuleSaveError& error) {
    if (const auto* database = std::get_if<SQLiteError>(&error)) return database->description();
    return std::get<RuleEncodingError>(error).message;
}

}  // namespace kestrune
