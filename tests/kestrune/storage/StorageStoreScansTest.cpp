/*
 * Checks how a finished scan tree is saved as rows, which folders and files are kept, and what
 * deleting or failing leaves behind. TreeMaker builds a tree in memory, saveScan stores it and
 * returns its record, and the queries then read by that record's id. Tests that use the store
 * alone run on ":memory:"; those that need a trigger or raw row counts use a file, since a second
 * connection has to reach the same database. The last event id is kept per root path and apart
 * from the scans, so it outlives them.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "Kestrune/storage/StorageStore.hpp"
#include "tests/kestrune/storage/StorageTestTrees.hpp"
#include "tests/support/TestSupport.hpp"

namespace kestrune {
namespace {

using testing::TemporaryDirectory;
using testing::unwrap;
using testing::TreeMaker;

constexpr std::int64_t MiB = 1024 * 1024;

// Opens its own connection, so it sees only what the store has committed. It needs a file path,
// because ":memory:" would open a new, empty database. The table name is joined into the text
// since SQL cannot bind identifiers, so pass only fixed names.
std::int64_t count(const std::string& databasePath, const std::string& table) {
    auto database = SQLiteDatabase::open(databasePath);
    EXPECT_TRUE(database.has_value());
    auto query = database->prepare("SELECT COUNT(*) FROM " + table);
    EXPECT_TRUE(query.has_value() && query->step().value_or(false));
    return query->columnInt64(0);
}

// Passing no depth limit returns the kept folders of all levels. Sorting makes the comparison
// independent of the order in which the store returns them.
std::vector<std::string> recordedFolders(StorageStore& store, std::int64_t scanID) {
    std::vector<std::string> paths;
    for (const FolderSizeRecord& row : unwrap(store.folderSizes(scanID, std::nullopt))) paths.push_back(row.path);
    std::sort(paths.begin(), paths.end());
    return paths;
}

TEST(StorageStoreSaveScan, RootOnlyTreeRecordsOneScanAndOneFolder) {
    auto store = std::move(*StorageStore::open(":memory:"));
    const ScanTree tree = TreeMaker("/data").build();
    const ScanRecord record = unwrap(store->saveScan(tree, std::nullopt, false));
    EXPECT_GT(record.id, 0);
    EXPECT_EQ(unwrap(store->scans(std::nullopt, 10)), (std::vector<ScanRecord>{record}));
    // The root gets a row even when the tree is empty, with zero sizes and counts. Categories and
    // large files get none.
    EXPECT_EQ(unwrap(store->folderSizes(record.id, std::nullopt)),
              (std::vector<FolderSizeRecord>{{"/data", 0, 0, 0, 0}}));
    EXPECT_TRUE(unwrap(store->categoryStats(record.id)).empty());
    EXPECT_TRUE(unwrap(store->largeFiles(record.id)).empty());
}

TEST(StorageStoreSaveScan, RecordReadsBackWithTheSameFields) {
    auto store = std::move(*StorageStore::open(":memory:"));
    // The trailing slash is dropped on the way: the record below reads "/data", and scans are
    // looked up by that form.
    TreeMaker maker("/data/");
    maker.folder("docs");
    // The allocated size comes first, then the logical one. The totals below follow: 4096 + 8192 =
    // 12288 allocated and 1000 + 5000 = 6000 logical.
    maker.file("docs/a.pdf", 4096, 1000);
    maker.file("b.png", 8192, 5000);
    const auto date = std::chrono::system_clock::time_point(std::chrono::microseconds(1'700'000'123'456'789));
    const ScanTree tree = maker.build(date, std::nullopt, 7);
    const ScanRecord record = unwrap(store->saveScan(tree, "UUID-1", true));

    EXPECT_EQ(record.rootPath, "/data");
    EXPECT_EQ(record.volumeID, "UUID-1");
    EXPECT_EQ(record.duration, 1.5);
    EXPECT_EQ(record.logicalSize, 6000);
    EXPECT_EQ(record.allocatedSize, 12288);
    EXPECT_EQ(record.fileCount, 2);
    // The root is not counted, only docs.
    EXPECT_EQ(record.directoryCount, 1);
    EXPECT_EQ(record.issueCount, 7);
    EXPECT_TRUE(record.wasIncremental);
    // The date may shift by less than a microsecond in storage, so it is compared with a
    // tolerance. The scan read back must equal the returned record exactly.
    EXPECT_LT(std::chrono::abs(record.date - date), std::chrono::microseconds(1));
    EXPECT_EQ(unwrap(store->scans("/data", 1)), (std::vector<ScanRecord>{record}));

    const auto categories = unwrap(store->categoryStats(record.id));
    // Logical size comes before allocated size here. The image category is first because it takes
    // more space.
    EXPECT_EQ(categories, (std::vector<CategoryStatRecord>{{FileCategory::image, 5000, 8192, 1},
                                                           {FileCategory::document, 1000, 4096, 1}}));
}

TEST(StorageStoreSaveScan, RetainsShallowFoldersAndLargeDeepOnes) {
    auto store = std::move(*StorageStore::open(":memory:"));
    TreeMaker maker("/r");
    maker.folder("a");
    maker.folder("a/b");
    maker.folder("a/b/c");  // depth 3: kept whatever its size
    maker.folder("a/b/c/big");
    // Exactly 100 MiB (100 * 1024 * 1024), the least size that keeps a folder at depth 4. The file
    // in small is one byte short, so that folder is dropped.
    maker.file("a/b/c/big/f", 104'857'600);
    maker.folder("a/b/c/small");
    maker.file("a/b/c/small/f", 104'857'599);
    maker.folder("a/b/c/big/deeper");  // depth 5, empty
    maker.folder("App.app", ScanEntryFlags::package);
    // At depth 2 and with 200 MiB inside, this folder would pass both tests, yet it is left out
    // because it lies within a package. The package itself is kept.
    maker.folder("App.app/Contents", ScanEntryFlags::insidePackage);
    maker.file("App.app/Contents/blob", 200 * MiB, {}, 0, ScanEntryFlags::insidePackage);
    const ScanTree tree = maker.build();

    const ScanRecord record = unwrap(store->saveScan(tree, std::nullopt, false));
    EXPECT_EQ(recordedFolders(*store, record.id),
              (std::vector<std::string>{"/r", "/r/App.app", "/r/a", "/r/a/b", "/r/a/b/c", "/r/a/b/c/big"}));
    // The second argument limits the depth: the root at 0 plus App.app and a at 1 make three.
    EXPECT_EQ(unwrap(store->folderSizes(record.id, 1)).size(), 3u);
}

TEST(StorageStoreSaveScan, TooManyFoldersKeepsTheLargestInATieStableOrder) {
    auto store = std::move(*StorageStore::open(":memory:"));
    // The tree has five folders including the root, so exactly one must give way.
    store->setMaxFolderRows(4);
    TreeMaker maker("/r");
    for (const char* name : {"x", "y", "z", "w"}) {
        maker.folder(name);
        // w is added last but holds 10 against 5, so it moves ahead of the others. Among the equal
        // x, y and z the last one, z, is dropped.
        maker.file(std::string(name) + "/f", std::string(name) == "w" ? 10 : 5);
    }
    const ScanTree tree = maker.build();
    const std::vector<SelectedFolder> selected = store->selectFolderRows(tree);
    std::vector<std::string> paths;
    for (const SelectedFolder& folder : selected) paths.push_back(tree.path(folder.index));
    // The root holds everything, so it is first; of equal sizes the earlier in the tree wins.
    EXPECT_EQ(paths, (std::vector<std::string>{"/r", "/r/w", "/r/x", "/r/y"}));
    const ScanRecord record = unwrap(store->saveScan(tree, std::nullopt, false));
    EXPECT_EQ(unwrap(store->folderSizes(record.id, std::nullopt)).size(), 4u);
}

TEST(StorageStoreSaveScan, KeepsThe200LargestFilesOfAtLeast50MiBWithTheirLogicalSize) {
    auto store = std::move(*StorageStore::open(":memory:"));
    TreeMaker maker("/r");
    // Exactly 50 MiB allocated, so it qualifies by size, but 200 files of 60 MiB or more push it
    // out. The next file is one byte too small in any case.
    maker.file("exact", 52'428'800, 1000, 1'650'000'000.5);
    maker.file("below", 52'428'799);
    for (int i = 0; i < 200; ++i) maker.file("big" + std::to_string(i), 60 * MiB + i);
    const ScanRecord record = unwrap(store->saveScan(maker.build(), std::nullopt, false));

    const std::vector<LargeFileRecord> files = unwrap(store->largeFiles(record.id));
    ASSERT_EQ(files.size(), 200u);
    // Each file is one byte larger than the one before, so big199 is the largest and comes first.
    EXPECT_EQ(files.front().path, "/r/big199");
    EXPECT_TRUE(std::none_of(files.begin(), files.end(), [](const auto& f) { return f.path == "/r/exact"; }));

    // With room, the file at exactly 50 MiB is kept with its logical size.
    auto second = std::move(*StorageStore::open(":memory:"));
    TreeMaker few("/r");
    few.file("exact", 52'428'800, 1000, 1'650'000'000.5);
    few.file("below", 52'428'799);
    const ScanRecord small = unwrap(second->saveScan(few.build(), std::nullopt, false));
    const auto kept = unwrap(second->largeFiles(small.id));
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].path, "/r/exact");
    // The allocated size decides whether a file is kept, while the stored size is the logical one.
    EXPECT_EQ(kept[0].size, 1000);
    // Half a second has an exact binary form, so the time can be compared without a tolerance.
    EXPECT_EQ(kept[0].modified, std::chrono::system_clock::time_point(std::chrono::milliseconds(1'650'000'000'500)));
}

TEST(StorageStoreSaveScan, EventIDsKeepAll64BitsAndSurviveScansWithoutOne) {
    auto store = std::move(*StorageStore::open(":memory:"));
    // The top bit is set, so the value does not fit a signed 64-bit integer and would read back
    // wrong if it were clamped.
    const std::uint64_t high = 0xF000'0000'0000'0001ULL;
    EXPECT_EQ(unwrap(store->lastEventID("/r")), std::nullopt);
    ASSERT_TRUE(store->saveScan(TreeMaker("/r").build({}, high), std::nullopt, false).has_value());
    // The trailing slash is ignored in the lookup, so both spellings of the root share one entry.
    EXPECT_EQ(unwrap(store->lastEventID("/r/")), high);
    ASSERT_TRUE(store->saveScan(TreeMaker("/r").build(), std::nullopt, false).has_value());
    EXPECT_EQ(unwrap(store->lastEventID("/r")), high);
    // The latest scan that has an id wins, even with a lower number: 42 replaces the high value.
    ASSERT_TRUE(store->saveScan(TreeMaker("/r").build({}, 42), std::nullopt, false).has_value());
    EXPECT_EQ(unwrap(store->lastEventID("/r")), 42u);
}

TEST(StorageStoreSaveScan, FailureMidwayLeavesNothingOfTheScan) {
    TemporaryDirectory folder;
    const std::string path = folder / "Storage.sqlite";
    auto store = std::move(*StorageStore::open(path));
    {
        auto database = SQLiteDatabase::open(path);
        ASSERT_TRUE(database.has_value());
        // The root (depth 0) and a (depth 1) do not trigger it, so the failure can come after rows
        // of the same scan are already written.
        ASSERT_TRUE(database
                        ->execute("CREATE TRIGGER inject BEFORE INSERT ON folder_sizes WHEN NEW.depth = 2 "
                                  "BEGIN SELECT RAISE(ABORT, 'injected failure'); END")
                        .has_value());
    }
    TreeMaker maker("/r");
    maker.folder("a");
    maker.folder("a/b");
    // At 80 MiB the file is due for a large-file row and a category row, and the scan carries
    // event id 99. Each of the five tables checked below would therefore get rows if the save went
    // through.
    maker.file("a/b/movie.mov", 80 * MiB);
    auto failed = store->saveScan(maker.build({}, 99), std::nullopt, false);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind, SQLiteError::Kind::step);
    EXPECT_EQ(failed.error().message, "injected failure");
    for (const char* table : {"scans", "folder_sizes", "category_stats", "large_files", "scan_event_ids"}) {
        SCOPED_TRACE(table);
        EXPECT_EQ(count(path, table), 0);
    }

    // The store is usable afterwards: the transaction and its lock are gone.
    ASSERT_TRUE(store->saveScan(TreeMaker("/r").build(), std::nullopt, false).has_value());
    // The trigger is still in place but did not fire, since a tree of the root alone has no folder
    // at depth 2.
    EXPECT_EQ(count(path, "scans"), 1);
}

TEST(StorageStoreSaveScan, DeletingAScanTakesItsRowsButNotTheEventID) {
    TemporaryDirectory folder;
    const std::string path = folder / "Storage.sqlite";
    auto store = std::move(*StorageStore::open(path));
    TreeMaker maker("/r");
    maker.folder("a");
    maker.file("a/movie.mov", 80 * MiB);
    const ScanRecord record = unwrap(store->saveScan(maker.build({}, 7), std::nullopt, false));
    // One row for the root and one for a, which shows there was something to delete.
    EXPECT_EQ(count(path, "folder_sizes"), 2);
    ASSERT_TRUE(store->deleteScan(record.id).has_value());
    // Deleting an id that does not exist is a success, not an error.
    ASSERT_TRUE(store->deleteScan(12345).has_value());
    EXPECT_TRUE(unwrap(store->folderSizes(record.id, std::nullopt)).empty());
    EXPECT_TRUE(unwrap(store->categoryStats(record.id)).empty());
    EXPECT_TRUE(unwrap(store->largeFiles(record.id)).empty());
    // Counting whole tables also finds rows left without a scan. The event id table is not in the
    // list because its entry is meant to stay.
    for (const char* table : {"scans", "folder_sizes", "category_stats", "large_files"}) {
        SCOPED_TRACE(table);
        EXPECT_EQ(count(path, table), 0);
    }
    EXPECT_EQ(unwrap(store->lastEventID("/r")), 7u);
}

}  // namespace
}  // namespace kestrune
