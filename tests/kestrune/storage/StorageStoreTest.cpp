/*
 * Checks StorageStore against real SQLite files and in-memory databases: creating and migrating
 * the schema, and keeping rules, settled files, bookmarks and the operation journal. Tests that
 * care about the file itself also open it as a plain SQLiteDatabase, either to prepare an old or
 * damaged state for the store to meet or to read what the store left behind. The helpers turn
 * query results into vectors, so a whole table or list is compared in one assertion.
 * expectCurrentSchema is shared by the fresh-file and migration tests, which holds both ways of
 * reaching the current version to the same result.
 */
#include "Kestrune/storage/StorageStore.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <tuple>

#include "Kestrune/foundation/FileStat.hpp"
#include "tests/kestrune/storage/StorageTestTrees.hpp"
#include "tests/support/TestSupport.hpp"

namespace kestrune {
namespace {

using testing::TemporaryDirectory;
using testing::unwrap;

struct Column {
    std::string name;
    std::string type;
    bool notNull;
    std::string defaultValue;
    int primaryKey;
    friend bool operator==(const Column&, const Column&) = default;
    // GoogleTest finds this through argument-dependent lookup and uses it when two column lists
    // differ; without it a failure would show raw bytes.
    friend void PrintTo(const Column& c, std::ostream* out) {
        *out << c.name << " " << c.type << (c.notNull ? " NOT NULL" : "") << " default=" << c.defaultValue
             << " pk=" << c.primaryKey;
    }
};

// Rows arrive in the order the columns stand in the table, so comparing the result checks column
// order as well as the definitions. A table that does not exist yields no rows and therefore an
// empty vector.
std::vector<Column> columnsOf(SQLiteDatabase& database, const std::string& table) {
    // A pragma cannot take a bound table name; the names here are the test's own constants.
    auto info = database.prepare("PRAGMA table_info(" + table + ")");
    EXPECT_TRUE(info.has_value());
    std::vector<Column> columns;
    while (info->step().value_or(false)) {
        columns.push_back({info->columnText(1), info->columnText(2), info->columnInt64(3) != 0,
                           info->columnText(4), static_cast<int>(info->columnInt64(5))});
    }
    return columns;
}

// Keeps just the first column of each row. Queries that need several values join them with || into
// one text, and those that can return more than one row need an ORDER BY to compare reliably.
std::vector<std::string> texts(SQLiteDatabase& database, const std::string& sql) {
    auto query = database.prepare(sql);
    EXPECT_TRUE(query.has_value()) << query.error().description();
    std::vector<std::string> result;
    while (query->step().value_or(false)) result.push_back(query->columnText(0));
    return result;
}

// Opens the database without StorageStore, so no migration runs and the file is seen exactly as it
// stands. Tests also use it to create a file before the store first meets it.
SQLiteDatabase openFile(const std::string& path) {
    auto database = SQLiteDatabase::open(path);
    EXPECT_TRUE(database.has_value());
    return std::move(*database);
}

// Opens through StorageStore, which brings an older file up to the current version on the way. The
// caller owns the store.
std::unique_ptr<StorageStore> openStore(const std::string& path) {
    auto store = StorageStore::open(path);
    EXPECT_TRUE(store.has_value()) << store.error().description();
    return std::move(*store);
}

// Describes the schema of version 3 in full. A new migration step has to be reflected here in the
// version, the table and index lists and the column definitions, or both the fresh-file and the
// version 1 test fail.
void expectCurrentSchema(SQLiteDatabase& database) {
    EXPECT_EQ(database.userVersion(), 3);
    // The sqlite_ filter drops SQLite's own tables, such as sqlite_sequence, which appears because
    // scans and volume_usage use AUTOINCREMENT.
    EXPECT_EQ(texts(database, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                              "ORDER BY name"),
              (std::vector<std::string>{"agreed_rules", "bookmarks", "category_stats", "folder_sizes", "large_files",
                                        "operations", "rules", "scan_event_ids", "scans", "settled_files",
                                        "volume_usage"}));
    // Primary keys on text columns bring automatic indexes whose names start with
    // sqlite_autoindex. They are filtered out, leaving the indexes the schema names itself.
    EXPECT_EQ(texts(database, "SELECT name || ' ON ' || tbl_name FROM sqlite_master WHERE type = 'index' "
                              "AND name NOT LIKE 'sqlite_%' ORDER BY name"),
              (std::vector<std::string>{"idx_folder_sizes_path ON folder_sizes", "idx_operations_date ON operations",
                                        "idx_scans_root_date ON scans", "idx_volume_usage ON volume_usage"}));
    // Column order inside an index matters, hence the sort by seqno: with root_path first, the
    // scans of one root can be found and read in date order from the index alone.
    EXPECT_EQ(texts(database, "SELECT name FROM pragma_index_info('idx_scans_root_date') ORDER BY seqno"),
              (std::vector<std::string>{"root_path", "scanned_at"}));
    // The primary key of folder_sizes starts with scan_id, so it cannot serve a lookup by path
    // across scans. This index holds the same two columns the other way round for that purpose.
    EXPECT_EQ(texts(database, "SELECT name FROM pragma_index_info('idx_folder_sizes_path') ORDER BY seqno"),
              (std::vector<std::string>{"path", "scan_id"}));
    EXPECT_EQ(texts(database, "SELECT name FROM pragma_index_info('idx_volume_usage') ORDER BY seqno"),
              (std::vector<std::string>{"volume_id", "recorded_at"}));
    EXPECT_EQ(texts(database, "SELECT name FROM pragma_index_info('idx_operations_date') ORDER BY seqno"),
              (std::vector<std::string>{"performed_at"}));

    // Each entry gives name, type, NOT NULL, default and key position. SQLite reports NOT NULL
    // just where it was declared, so single-column keys such as scans.id show false while the
    // parts of the compound keys show true. In operations, dest_device and dest_inode must stay
    // last: ALTER TABLE appends columns at the end, and a fresh file has to match a migrated one.
    const std::vector<std::pair<std::string, std::vector<Column>>> tables = {
        {"scans",
         {{"id", "INTEGER", false, "", 1},
          {"root_path", "TEXT", true, "", 0},
          {"volume_id", "TEXT", false, "", 0},
          {"scanned_at", "REAL", true, "", 0},
          {"duration", "REAL", true, "", 0},
          {"logical_size", "INTEGER", true, "", 0},
          {"allocated_size", "INTEGER", true, "", 0},
          {"file_count", "INTEGER", true, "", 0},
          {"directory_count", "INTEGER", true, "", 0},
          {"issue_count", "INTEGER", true, "", 0},
          {"incremental", "INTEGER", true, "0", 0}}},
        {"folder_sizes",
         {{"scan_id", "INTEGER", true, "", 1},
          {"path", "TEXT", true, "", 2},
          {"depth", "INTEGER", true, "", 0},
          {"logical_size", "INTEGER", true, "", 0},
          {"allocated_size", "INTEGER", true, "", 0},
          {"file_count", "INTEGER", true, "", 0}}},
        {"category_stats",
         {{"scan_id", "INTEGER", true, "", 1},
          {"category", "TEXT", true, "", 2},
          {"logical_size", "INTEGER", true, "", 0},
          {"allocated_size", "INTEGER", true, "", 0},
          {"item_count", "INTEGER", true, "", 0}}},
        {"large_files",
         {{"scan_id", "INTEGER", true, "", 1},
          {"path", "TEXT", true, "", 2},
          {"size", "INTEGER", true, "", 0},
          {"modified", "REAL", true, "", 0}}},
        {"volume_usage",
         {{"id", "INTEGER", false, "", 1},
          {"volume_id", "TEXT", true, "", 0},
          {"volume_name", "TEXT", true, "", 0},
          {"recorded_at", "REAL", true, "", 0},
          {"total", "INTEGER", true, "", 0},
          {"used", "INTEGER", true, "", 0},
          {"free", "INTEGER", true, "", 0}}},
        {"operations",
         {{"id", "TEXT", false, "", 1},
          {"batch_id", "TEXT", false, "", 0},
          {"performed_at", "REAL", true, "", 0},
          {"kind", "TEXT", true, "", 0},
          {"source_path", "TEXT", true, "", 0},
          {"destination_path", "TEXT", false, "", 0},
          {"status", "TEXT", true, "", 0},
          {"reversible", "INTEGER", true, "", 0},
          {"message", "TEXT", false, "", 0},
          {"dest_device", "INTEGER", false, "", 0},
          {"dest_inode", "INTEGER", false, "", 0}}},
        {"rules", {{"id", "TEXT", false, "", 1}, {"position", "INTEGER", true, "", 0}, {"json", "BLOB", true, "", 0}}},
        {"bookmarks",
         {{"path", "TEXT", false, "", 1}, {"data", "BLOB", true, "", 0}, {"added_at", "REAL", true, "", 0}}},
        {"scan_event_ids", {{"root_path", "TEXT", false, "", 1}, {"event_id", "INTEGER", true, "", 0}}},
        {"settled_files",
         {{"path", "TEXT", true, "", 1},
          {"reason", "TEXT", true, "", 2},
          {"device", "INTEGER", true, "", 0},
          {"inode", "INTEGER", true, "", 0},
          {"created", "REAL", true, "", 0},
          {"modified", "REAL", true, "", 0}}},
        {"agreed_rules",
         {{"id", "TEXT", false, "", 1}, {"position", "INTEGER", true, "", 0}, {"json", "BLOB", true, "", 0}}},
    };
    for (const auto& [table, columns] : tables) {
        SCOPED_TRACE(table);
        EXPECT_EQ(columnsOf(database, table), columns);
    }

    // Only the three per-scan tables refer to scans, with cascading deletes,
    // and they are keyed without a rowid.
    EXPECT_EQ(texts(database, "SELECT m.name || ':' || f.\"table\" || '.' || f.\"to\" || ':' || f.on_delete "
                              "FROM sqlite_master m, pragma_foreign_key_list(m.name) f "
                              "WHERE m.type = 'table' ORDER BY m.name"),
              (std::vector<std::string>{"category_stats:scans.id:CASCADE", "folder_sizes:scans.id:CASCADE",
                                        "large_files:scans.id:CASCADE"}));
    // sqlite_master keeps the text of the CREATE statement, and the pattern has no closing
    // wildcard, so a table matches only if its statement ends in WITHOUT ROWID. settled_files is
    // on this list too, although it does not refer to scans.
    EXPECT_EQ(texts(database, "SELECT name FROM sqlite_master WHERE type = 'table' AND sql LIKE '%WITHOUT ROWID'"
                              " ORDER BY name"),
              (std::vector<std::string>{"category_stats", "folder_sizes", "large_files", "settled_files"}));
}

// The first schema version, as an earlier release wrote it.
constexpr const char* versionOneScript = R"sql(
CREATE TABLE scans (id INTEGER PRIMARY KEY AUTOINCREMENT, root_path TEXT NOT NULL, volume_id TEXT,
    scanned_at REAL NOT NULL, duration REAL NOT NULL, logical_size INTEGER NOT NULL,
    allocated_size INTEGER NOT NULL, file_count INTEGER NOT NULL, directory_count INTEGER NOT NULL,
    issue_count INTEGER NOT NULL, incremental INTEGER NOT NULL DEFAULT 0);
CREATE INDEX idx_scans_root_date ON scans (root_path, scanned_at);
CREATE TABLE folder_sizes (scan_id INTEGER NOT NULL REFERENCES scans(id) ON DELETE CASCADE,
    path TEXT NOT NULL, depth INTEGER NOT NULL, logical_size INTEGER NOT NULL,
    allocated_size INTEGER NOT NULL, file_count INTEGER NOT NULL, PRIMARY KEY (scan_id, path)) WITHOUT ROWID;
CREATE INDEX idx_folder_sizes_path ON folder_sizes (path, scan_id);
CREATE TABLE category_stats (scan_id INTEGER NOT NULL REFERENCES scans(id) ON DELETE CASCADE,
    category TEXT NOT NULL, logical_size INTEGER NOT NULL, allocated_size INTEGER NOT NULL,
    item_count INTEGER NOT NULL, PRIMARY KEY (scan_id, category)) WITHOUT ROWID;
CREATE TABLE large_files (scan_id INTEGER NOT NULL REFERENCES scans(id) ON DELETE CASCADE,
    path TEXT NOT NULL, size INTEGER NOT NULL, modified REAL NOT NULL, PRIMARY KEY (scan_id, path)) WITHOUT ROWID;
CREATE TABLE volume_usage (id INTEGER PRIMARY KEY AUTOINCREMENT, volume_id TEXT NOT NULL,
    volume_name TEXT NOT NULL, recorded_at REAL NOT NULL, total INTEGER NOT NULL, used INTEGER NOT NULL,
    free INTEGER NOT NULL);
CREATE INDEX idx_volume_usage ON volume_usage (volume_id, recorded_at);
CREATE TABLE operations (id TEXT PRIMARY KEY, batch_id TEXT, performed_at REAL NOT NULL, kind TEXT NOT NULL,
    source_path TEXT NOT NULL, destination_path TEXT, status TEXT NOT NULL, reversible INTEGER NOT NULL,
    message TEXT);
CREATE INDEX idx_operations_date ON operations (performed_at);
CREATE TABLE rules (id TEXT PRIMARY KEY, position INTEGER NOT NULL, json BLOB NOT NULL);
CREATE TABLE bookmarks (path TEXT PRIMARY KEY, data BLOB NOT NULL, added_at REAL NOT NULL);
CREATE TABLE scan_event_ids (root_path TEXT PRIMARY KEY, event_id INTEGER NOT NULL);
INSERT INTO operations VALUES ('6F1A1E4C-3C55-4A5B-9C4E-2D2B1B0F9A10', NULL, 1700000000.5, 'trash',
    '/home/u/a.txt', '/home/u/.local/share/Trash/files/a.txt', 'succeeded', 1, NULL);
INSERT INTO bookmarks VALUES ('/home/u/Projects', x'0102', 1700000000.0);
PRAGMA user_version = 1;
)sql";

TEST(StorageStore, NewFileReachesTheCurrentVersionWithTheWholeSchema) {
    TemporaryDirectory folder;
    const std::string path = folder / "Storage.sqlite";
    // The returned store is dropped at the end of this statement, so its connection is closed
    // before the file is opened again below.
    openStore(path);
    SQLiteDatabase database = openFile(path);
    expectCurrentSchema(database);
}

// The file has to pass through both later steps in one open: version 2 adds the two destination
// columns to the journal, version 3 adds agreed_rules and settled_files. The rows written under
// version 1 must come through as they were.
TEST(StorageStore, VersionOneFileGainsTheJournalColumnsAndTheOrganizerTables) {
    TemporaryDirectory folder;
    const std::string path = folder / "Storage.sqlite";
    {
        // The inner block closes this connection before the store opens the same file.
        SQLiteDatabase database = openFile(path);
        ASSERT_TRUE(database.execute(versionOneScript).has_value());
    }
    openStore(path);
    SQLiteDatabase database = openFile(path);
    expectCurrentSchema(database);
    // Each IS NULL test gives 1 or 0, and || joins them as text, so the ending 11 means that both
    // new columns are NULL in the old row.
    EXPECT_EQ(texts(database, "SELECT source_path || ':' || status || ':' || (dest_device IS NULL) || "
                              "(dest_inode IS NULL) FROM operations"),
              (std::vector<std::string>{"/home/u/a.txt:succeeded:11"}));
    EXPECT_EQ(texts(database, "SELECT path FROM bookmarks"), (std::vector<std::string>{"/home/u/Projects"}));
}

// A step's changes and its version number have to stand or fall together. If the version rose
// without the tables, later opens would skip the step; if tables stayed without the version, the
// step would run again on a half-changed file.
TEST(StorageStore, FailedMigrationStepIsRolledBackAndKeepsItsVersion) {
    TemporaryDirectory folder;
    const std::string path = folder / "Storage.sqlite";
    {
        // Claims version 1 but lacks the journal table that step 2 alters.
        SQLiteDatabase database = openFile(path);
        ASSERT_TRUE(database.execute("CREATE TABLE scans (id INTEGER PRIMARY KEY); PRAGMA user_version = 1").has_value());
    }
    auto store = StorageStore::open(path);
    ASSERT_FALSE(store.has_value());
    // The file opens and reports its version normally; the failure comes from running the
    // migration's statement, and the message has to name the table that is missing.
    EXPECT_EQ(store.error().kind, SQLiteError::Kind::step);
    EXPECT_NE(store.error().message.find("operations"), std::string::npos);

    SQLiteDatabase database = openFile(path);
    // Version 1 and the single scans table show that nothing of the failed step remained, so the
    // file is in the state it had before the open.
    EXPECT_EQ(database.userVersion(), 1);
    EXPECT_EQ(texts(database, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
              (std::vector<std::string>{"scans"}));
}

// The version number alone decides whether steps run. A file marked 3 is taken as current even
// though it holds none of the expected tables, and one marked 4 is neither refused nor lowered.
TEST(StorageStore, NewerOrCurrentVersionsAreUsedUnchanged) {
    for (const std::int64_t version : {std::int64_t{3}, std::int64_t{4}}) {
        SCOPED_TRACE(version);
        TemporaryDirectory folder;
        const std::string path = folder / "Storage.sqlite";
        {
            SQLiteDatabase database = openFile(path);
            ASSERT_TRUE(database.execute("CREATE TABLE future (a)").has_value());
            ASSERT_TRUE(database.setUserVersion(version).has_value());
        }
        openStore(path);
        SQLiteDatabase database = openFile(path);
        EXPECT_EQ(database.userVersion(), version);
        // This query has no type filter, so an index added by mistake would show up just like a
        // table.
        EXPECT_EQ(texts(database, "SELECT name FROM sqlite_master ORDER BY name"),
                  (std::vector<std::string>{"future"}));
    }
}

TEST(StorageStore, MemoryStoreWorksAndWritesNothingToDisk) {
    TemporaryDirectory folder;
    // A store that took the name as an ordinary relative path would create its file in the working
    // directory. Moving into an empty folder first makes such a file easy to find, along with the
    // write-ahead log SQLite would put beside it.
    ASSERT_EQ(::chdir(folder.path().c_str()), 0);
    auto store = openStore(":memory:");
    ASSERT_TRUE(store->saveBookmark("/a", {1}).has_value());
    EXPECT_EQ(unwrap(store->bookmarks()).size(), 1u);
    EXPECT_FALSE(testing::exists(folder / ":memory:"));
    EXPECT_FALSE(testing::exists(folder / ":memory:-wal"));
    // The working directory belongs to the whole process, so the test leaves its temporary folder
    // before that folder's object goes out of scope.
    ASSERT_EQ(::chdir("/"), 0);
}

// Sets an environment variable for the length of a scope and then puts the former state back. The
// environment is shared by the whole process, so no other thread should read or change it
// meanwhile.
class ScopedEnvironment final {
public:
    ScopedEnvironment(const char* name, const std::string& value) : m_name(name) {
        // The old value is copied into a string before setenv runs, because the pointer from
        // getenv may no longer be valid once the variable changes.
        if (const char* old = std::getenv(name)) m_old = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment() {
        if (m_old) ::setenv(m_name, m_old->c_str(), 1);
        else ::unsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name has to outlive this object; the tests pass string
    // literals.
    const char* m_name;
    // Empty when the variable was not set at all, in which case the destructor removes it. A
    // variable that was set to an empty text is restored as such.
    std::optional<std::string> m_old;
};

TEST(StorageStore, DefaultLocationIsCreatedBelowTheDataHome) {
    TemporaryDirectory folder;
    // Neither data nor data/share exists yet, so the call has to create the whole chain of
    // folders, not just the last one.
    ScopedEnvironment dataHome("XDG_DATA_HOME", folder / "data/share");
    auto location = StorageStore::defaultDatabaseURL("org.stellwick.Stellwick");
    ASSERT_TRUE(location.has_value());
    EXPECT_EQ(*location, folder / "data/share/org.stellwick.Stellwick/Storage.sqlite");
    struct stat status {};
    // Asking for the location already creates the folder. The database file itself is made later,
    // when a store is opened there.
    ASSERT_EQ(::stat((folder / "data/share/org.stellwick.Stellwick").c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    // An existing folder is no error.
    EXPECT_EQ(StorageStore::defaultDatabaseURL("org.stellwick.Stellwick").value_or(""), *location);
}

TEST(StorageStore, DefaultLocationFailsWhenTheFolderCannotBeMade) {
    TemporaryDirectory folder;
    testing::writeFile(folder / "plain-file", "x");
    // The data home is a regular file here, so making a folder below it fails with ENOTDIR, and
    // the error has to carry that code to the caller.
    ScopedEnvironment dataHome("XDG_DATA_HOME", folder / "plain-file");
    auto location = StorageStore::defaultDatabaseURL("org.stellwick.Stellwick");
    ASSERT_FALSE(location.has_value());
    EXPECT_TRUE(location.error().isPosix(ENOTDIR)) << location.error().message;
}

// Builds a rule that differs from its siblings in name and id. The id comes from
// OrganizationRule's own default, and the tests depend on it being distinct for each rule, since
// id is the primary key of the rules table.
OrganizationRule rule(const std::string& name) {
    OrganizationRule result;
    result.name = name;
    result.sourceFolders = {"/home/u/Downloads"};
    result.conditions = {RuleCondition::fileExtension({"pdf"})};
    result.action = RuleAction::moveTo("/home/u/Documents/PDF");
    return result;
}

// Reduces rules to their names in list order, for tests that ask which rules survived rather than
// whether every field did.
std::vector<std::string> names(const std::vector<OrganizationRule>& rules) {
    std::vector<std::string> result;
    for (const OrganizationRule& r : rules) result.push_back(r.name);
    return result;
}

TEST(StorageStore, RulesAreReplacedAsAWholeList) {
    auto store = openStore(":memory:");
    ASSERT_TRUE(store->saveRules({}).has_value());
    EXPECT_TRUE(unwrap(store->loadRules()).empty());

    const OrganizationRule a = rule("A"), b = rule("B"), c = rule("C");
    ASSERT_TRUE(store->saveRules({a, b, c}).has_value());
    EXPECT_EQ(unwrap(store->loadRules()), (std::vector<OrganizationRule>{a, b, c}));
    // The shorter list in reverse order shows two things: B is gone because it is not in the new
    // list, and the order comes from the list just saved, not from the earlier one.
    ASSERT_TRUE(store->saveRules({c, a}).has_value());
    EXPECT_EQ(unwrap(store->loadRules()), (std::vector<OrganizationRule>{c, a}));
}

// Rules stored by a version without the gate were agreed to by their user:
// the update takes them as agreed, so nothing is asked at the first start.
TEST(StorageStore, AnUpdatedFileTakesItsStoredRulesAsAgreed) {
    TemporaryDirectory folder;
    const std::string path = folder / "Storage.sqlite";
    const OrganizationRule a = rule("A"), b = rule("B");
    {
        auto store = openStore(path);
        ASSERT_TRUE(store->saveRules({a, b}).has_value());
    }
    {
        SQLiteDatabase database = openFile(path);
        // Turns a current file back into one of version 2 by removing the two tables that version
        // 3 adds and lowering the number. The rules saved above stay in place.
        ASSERT_TRUE(database.execute("DROP TABLE agreed_rules; DROP TABLE settled_files; PRAGMA user_version = 2")
                        .has_value());
    }
    // This open runs the step to version 3, which fills the agreed rules from the stored ones.
    auto store = openStore(path);
    EXPECT_EQ(unwrap(store->agreedRules()), (std::vector<OrganizationRule>{a, b}));
    // After the update the two lists are independent: agreeing to B alone must not take A out of
    // the stored rules.
    ASSERT_TRUE(store->saveAgreedRules({b}).has_value());
    EXPECT_EQ(unwrap(store->agreedRules()), (std::vector<OrganizationRule>{b}));
    EXPECT_EQ(unwrap(store->loadRules()), (std::vector<OrganizationRule>{a, b}));
}

// Settled files are kept by path and reason; clearing the journal, or
// deleting some of its entries, first settles what those entries show the
// user put back.
TEST(StorageStore, SettledFilesOutliveTheJournal) {
    TemporaryDirectory folder;
    auto store = openStore(folder / "Storage.sqlite");
    const std::string produced = testing::writeFile(folder / "produced.txt", "p");
    const auto entry = SettledFiles::look(produced, SettledFile::Reason::produced);
    ASSERT_TRUE(entry.has_value());
    // Path and reason together form the key of settled_files, so the same entry given twice in one
    // call ends up as one row and is no error.
    ASSERT_TRUE(store->recordSettledFiles({*entry, *entry}).has_value());
    EXPECT_EQ(unwrap(store->settledFiles()), std::vector<SettledFile>{*entry});

    // Runs once for clearing the journal and once for deleting a single entry. The file names
    // differ so that the second round cannot pass on the entry settled in the first.
    for (const bool clearAll : {true, false}) {
        SCOPED_TRACE(clearAll ? "cleared" : "deleted");
        const std::string back = testing::writeFile(folder / (clearAll ? "all.txt" : "some.txt"), "b");
        const auto status = FileStat::lstat(back);
        ASSERT_TRUE(status.has_value());
        FileOperationRecord undone;
        undone.id = Uuid::random();
        // One minute ahead of the clock, so the file written above is older than the record that
        // speaks of it.
        undone.date = FileOperationRecord::Clock::now() + std::chrono::seconds(60);
        undone.kind = FileOperationKind::move;
        undone.sourcePath = back;
        undone.destinationPath = folder / "elsewhere.txt";
        undone.status = FileOperationStatus::undone;
        // Device and inode are those of the file now lying at the source path. A rename keeps the
        // inode, so this is the picture left by a move that was undone: the recorded item is back
        // where it came from.
        undone.destinationDevice = status->device;
        undone.destinationInode = status->inode;
        ASSERT_TRUE(store->record(undone).has_value());
        if (clearAll) {
            ASSERT_TRUE(store->clearOperations().has_value());
        } else {
            ASSERT_TRUE(store->deleteOperations({undone.id}).has_value());
        }
        EXPECT_TRUE(unwrap(store->recentOperations(10)).empty());
        const auto settled = unwrap(store->settledFiles());
        // Searches rather than compares the list, because the entries recorded earlier are still
        // in it.
        EXPECT_TRUE(std::any_of(settled.begin(), settled.end(), [&](const SettledFile& file) {
            return file.path == back && file.reason == SettledFile::Reason::putBack;
        }));
    }

    // Forgetting one entry is checked by its path alone; the files put back in the loop are not
    // part of this call.
    ASSERT_TRUE(store->forgetSettledFiles({*entry}).has_value());
    const auto left = unwrap(store->settledFiles());
    EXPECT_TRUE(std::none_of(left.begin(), left.end(), [&](const SettledFile& file) { return file.path == produced; }));
}

TEST(StorageStore, FailedRuleSavesChangeNothing) {
    auto store = openStore(":memory:");
    const OrganizationRule a = rule("A"), b = rule("B");
    ASSERT_TRUE(store->saveRules({a, b}).has_value());

    OrganizationRule duplicate = rule("again");
    duplicate.id = a.id;
    // The clash shows at the third rule, when the first two could already be written. The save has
    // to be one transaction, or the table would be left with the new rules instead of A and B.
    auto clash = store->saveRules({rule("new"), a, duplicate});
    ASSERT_FALSE(clash.has_value());
    // A failed save carries one of two error types: SQLiteError when the database refuses, as with
    // this repeated primary key, or RuleEncodingError when a rule cannot be turned into its
    // document.
    ASSERT_TRUE(std::holds_alternative<SQLiteError>(clash.error()));
    EXPECT_EQ(std::get<SQLiteError>(clash.error()).kind, SQLiteError::Kind::step);
    EXPECT_EQ(names(unwrap(store->loadRules())), (std::vector<std::string>{"A", "B"}));

    // The byte FF occurs nowhere in valid UTF-8, so this name cannot be written as JSON. The rule
    // before it is fine, which shows that one bad rule stops the whole save.
    auto unencodable = store->saveRules({rule("fine"), rule("bad \xFF bytes")});
    ASSERT_FALSE(unencodable.has_value());
    EXPECT_TRUE(std::holds_alternative<RuleEncodingError>(unencodable.error()));
    EXPECT_FALSE(description(unencodable.error()).empty());
    EXPECT_EQ(names(unwrap(store->loadRules())), (std::vector<std::string>{"A", "B"}));
}

TEST(StorageStore, DamagedRuleDocumentsAreLeftOut) {
    TemporaryDirectory folder;
    const std::string path = folder / "Storage.sqlite";
    auto store = openStore(path);
    ASSERT_TRUE(store->saveRules({rule("A"), rule("B"), rule("C")}).has_value());
    {
        // A second connection changes the rows while the store stays open, so the load below has
        // to read the file again.
        SQLiteDatabase database = openFile(path);
        auto damage = database.prepare("UPDATE rules SET json = ? WHERE position = ?");
        ASSERT_TRUE(damage.has_value());
        // Positions count from 0, so this hits B with a document that breaks off inside a key. The
        // next line gives C well-formed JSON whose id is no UUID. Both kinds of damage drop just
        // their own rule, and the load still succeeds.
        ASSERT_TRUE(damage->run({SQLiteValue::Blob{'{', '"', 'i'}, 1}).has_value());
        ASSERT_TRUE(damage->run({"{\"id\": \"not a uuid\"}", 2}).has_value());
    }
    EXPECT_EQ(names(unwrap(store->loadRules())), (std::vector<std::string>{"A"}));
}

// A row as an earlier version wrote it: escaped slashes, a lower-case id,
// keys in another order.
TEST(StorageStore, StoredRuleDocumentsOfTheKnownShapeLoad) {
    TemporaryDirectory folder;
    const std::string path = folder / "Storage.sqlite";
    // Used only for the tables: the temporary store creates the schema and is closed again before
    // the row is inserted by hand.
    ASSERT_TRUE(openStore(path)->saveRules({}).has_value());
    {
        SQLiteDatabase database = openFile(path);
        auto insert = database.prepare("INSERT INTO rules VALUES (?, ?, ?)");
        ASSERT_TRUE(insert.has_value());
        // The adjacent raw literals join into one document. Raw strings leave the backslashes
        // alone, so the parser really receives \/ and has to read it as a plain slash.
        const std::string document =
            R"({"runsAutomatically":true,"action":{"moveToDateFolders":{"useCreationDate":false,)"
            R"("format":"yyyy\/MM","base":"\/home\/u\/Pictures"}},"conditions":[{"modified":{"_0":)"
            R"({"between":{"_0":731000000.5,"_1":-2.25}}}}],"includeSubfolders":false,)"
            R"("sourceFolders":["\/home\/u\/Downloads"],"isEnabled":true,"name":"Photos",)"
            R"("id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f"})";
        ASSERT_TRUE(insert->run({"E621E1F8-C36C-495A-93FC-0C247A3E6E5F", 0,
                                 SQLiteValue::Blob(document.begin(), document.end())})
                        .has_value());
    }
    const auto rules = unwrap(openStore(path)->loadRules());
    ASSERT_EQ(rules.size(), 1U);
    // The document holds the id in lower case, and string() gives it in upper case, the same form
    // as in the id column.
    EXPECT_EQ(rules[0].id.string(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(rules[0].sourceFolders, std::vector<std::string>{"/home/u/Downloads"});
    EXPECT_EQ(rules[0].action, RuleAction::moveToDateFolders("/home/u/Pictures", "yyyy/MM", false));
    // Both bounds have fractions a double holds exactly, so they can be compared for equality. The
    // negative one shows that the sign survives as well.
    EXPECT_EQ(rules[0].conditions,
              std::vector<RuleCondition>{RuleCondition::modified(DateCondition::between(Instant{731000000.5},
                                                                                        Instant{-2.25}))});
    EXPECT_TRUE(rules[0].runsAutomatically);
}

TEST(StorageStore, BookmarksKeepTheirOrderOfLastSave) {
    auto store = openStore(":memory:");
    ASSERT_TRUE(store->saveBookmark("/a", {1}).has_value());
    // The data column is NOT NULL, so an empty bookmark has to be stored as an empty blob and not
    // as NULL.
    ASSERT_TRUE(store->saveBookmark("/b", {}).has_value());
    ASSERT_TRUE(store->saveBookmark("/c", {3}).has_value());
    // Saving a known path replaces its data and moves it to the end: the saves a, b, c, a leave b,
    // c, a, with the second value for a.
    ASSERT_TRUE(store->saveBookmark("/a", {9, 9}).has_value());
    EXPECT_EQ(unwrap(store->bookmarks()),
              (std::vector<BookmarkEntry>{{"/b", {}}, {"/c", {3}}, {"/a", {9, 9}}}));

    // Deleting a path that was never saved succeeds and changes nothing.
    ASSERT_TRUE(store->deleteBookmark("/never-saved").has_value());
    ASSERT_TRUE(store->deleteBookmark("/c").has_value());
    EXPECT_EQ(unwrap(store->bookmarks()), (std::vector<BookmarkEntry>{{"/b", {}}, {"/a", {9, 9}}}));
}

// Four threads share one store, and each follows a save with a read of the whole list, so reads
// and writes from different threads meet. None of them may fail, for instance with a busy
// database.
TEST(StorageStore, OperationsFromManyThreadsRunOneAtATime) {
    TemporaryDirectory folder;
    auto store = openStore(folder / "Storage.sqlite");
    std::vector<std::jthread> writers;
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value because the loop changes t while the thread runs.
        // The store is captured by reference, which holds because the threads are joined before it
        // is destroyed.
        writers.emplace_back([&store, t] {
            for (int i = 0; i < 50; ++i) {
                const std::string path = "/t" + std::to_string(t) + "/" + std::to_string(i);
                EXPECT_TRUE(store->saveBookmark(path, {static_cast<std::uint8_t>(i)}).has_value());
                EXPECT_TRUE(store->bookmarks().has_value());
            }
        });
    }
    // Destroying a jthread joins it, so the count below sees finished work: 4 threads with 50
    // distinct paths each make 200 bookmarks.
    writers.clear();
    EXPECT_EQ(unwrap(store->bookmarks()).size(), 200u);
}

}  // namespace
}  // namespace kestrune
