/*
 * Checks what the store reports about saved scans over time: listings, folder sizes, histories and
 * the differences between two scans. Most tests build trees in memory, save them under chosen
 * dates and query the store by the returned ids, so sizes and order are known exactly. The
 * differences are also computed by the in-memory analytics from the same rows, and both ways must
 * agree. The last test scans real folders on disk, changes them and scans again, which takes the
 * path from files to hotspots as a whole.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "Kestrune/scanning/FileScanner.hpp"
#include "Kestrune/storage/HistoryAnalytics.hpp"
#include "Kestrune/storage/StorageStore.hpp"
#include "tests/kestrune/storage/StorageTestTrees.hpp"
#include "tests/support/TestSupport.hpp"

namespace kestrune {
namespace {

using testing::TemporaryDirectory;
using testing::unwrap;
using testing::TreeMaker;

constexpr std::int64_t MiB = 1024 * 1024;

// Whole days counted from a fixed day well after the epoch. Dates in whole hours can be compared
// for equality after a trip through the database.
std::chrono::system_clock::time_point day(int n) {
    return std::chrono::system_clock::time_point(std::chrono::hours(24 * (20'000 + n)));
}

std::vector<std::int64_t> ids(const std::vector<ScanRecord>& records) {
    std::vector<std::int64_t> result;
    for (const ScanRecord& record : records) result.push_back(record.id);
    return result;
}

// A maker can be built again after more files were added, so the same tree can be saved in several
// states; each save stores its own scan.
ScanRecord save(StorageStore& store, TreeMaker& maker, int onDay) {
    return unwrap(store.saveScan(maker.build(day(onDay)), std::nullopt, false));
}

TEST(StorageStoreHistory, ScansAndRootsNewestFirst) {
    auto store = std::move(*StorageStore::open(":memory:"));
    TreeMaker a("/a"), b("/b");
    const ScanRecord a1 = save(*store, a, 1), b2 = save(*store, b, 2), a3 = save(*store, a, 3);
    // Saved last but dated first. This separates order by date from order by id or insertion,
    // which would agree without it.
    const ScanRecord b0 = save(*store, b, 0);

    EXPECT_EQ(ids(unwrap(store->scans(std::nullopt, 10))), (std::vector<std::int64_t>{a3.id, b2.id, a1.id, b0.id}));
    EXPECT_EQ(ids(unwrap(store->scans(std::nullopt, 2))), (std::vector<std::int64_t>{a3.id, b2.id}));
    EXPECT_TRUE(unwrap(store->scans(std::nullopt, 0)).empty());
    // The trailing slash is ignored, so /b/ finds the scans of /b.
    EXPECT_EQ(ids(unwrap(store->scans("/b/", 10))), (std::vector<std::int64_t>{b2.id, b0.id}));
    // Each root appears once although both were scanned twice.
    EXPECT_EQ(unwrap(store->scannedRoots()), (std::vector<std::string>{"/a", "/b"}));
    // A root that looks like SQL is only ever a bound value.
    EXPECT_TRUE(unwrap(store->scans("/x' OR '1'='1", 10)).empty());
}

TEST(StorageStoreHistory, FolderSizesAndHistory) {
    auto store = std::move(*StorageStore::open(":memory:"));
    TreeMaker maker("/r");
    maker.folder("docs");
    maker.file("docs/a", 300);
    maker.folder("docs/old");
    maker.file("docs/old/b", 100);
    const ScanRecord first = save(*store, maker, 1);
    // The first scan is already stored, so this file shows only in the second. The sizes of the
    // first are read after this change and must still be 400.
    maker.file("docs/c", 50);
    const ScanRecord second = save(*store, maker, 2);
    TreeMaker other("/elsewhere");
    save(*store, other, 3);

    // Sizes and file counts include everything below a folder: /r/docs has 300 bytes of its own
    // plus 100 from old, and counts 2 files. The second value is the depth, with the root at 0.
    EXPECT_EQ(unwrap(store->folderSizes(first.id, std::nullopt)),
              (std::vector<FolderSizeRecord>{{"/r", 0, 400, 400, 2}, {"/r/docs", 1, 400, 400, 2},
                                             {"/r/docs/old", 2, 100, 100, 1}}));
    // The depth limit is inclusive: 1 keeps the root and /r/docs and drops /r/docs/old.
    EXPECT_EQ(unwrap(store->folderSizes(first.id, 1)).size(), 2u);
    // Oldest first, the opposite of the scan listing: 400, then 450 after the 50-byte file was
    // added. The scan of the other root adds no point, as it does not hold this folder.
    EXPECT_EQ(unwrap(store->folderHistory("/r/docs/")),
              (std::vector<FolderHistoryPoint>{{day(1), 400}, {day(2), 450}}));
    EXPECT_TRUE(unwrap(store->folderHistory("/nowhere")).empty());
    (void)second;
}

TEST(StorageStoreHistory, FolderChangesBetweenTwoScans) {
    auto store = std::move(*StorageStore::open(":memory:"));
    TreeMaker before("/r");
    before.folder("same");
    before.file("same/f", 10);
    before.folder("gone");
    before.file("gone/f", 20);
    before.folder("grows");
    before.file("grows/f", 30);
    // Empty folders on each side test where a change of zero bytes is left out.
    before.folder("empty-gone");
    TreeMaker after("/r");
    after.folder("same");
    after.file("same/f", 10);
    after.folder("grows");
    after.file("grows/f", 130);
    after.folder("new");
    after.file("new/f", 40);
    after.folder("empty-new");
    const ScanRecord older = save(*store, before, 1);
    const ScanRecord newer = save(*store, after, 2);

    // A scan compared with itself has no changes.
    EXPECT_TRUE(unwrap(store->folderChanges(older.id, older.id, 12)).empty());
    const std::vector<FolderChange> changes = unwrap(store->folderChanges(older.id, newer.id, 12));
    // The root goes from 10 + 20 + 30 = 60 to 10 + 130 + 40 = 180. The order follows the absolute
    // change: 120, 100, 40, 20. The unchanged folder and both empty ones are absent.
    EXPECT_EQ(changes, (std::vector<FolderChange>{{"/r", 60, 180},
                                                  {"/r/grows", 30, 130},
                                                  {"/r/new", std::nullopt, 40},
                                                  {"/r/gone", 20, std::nullopt}}));
    // At depth 0 only the root is compared, but its sizes still cover the whole tree.
    EXPECT_EQ(unwrap(store->folderChanges(older.id, newer.id, 0)), (std::vector<FolderChange>{{"/r", 60, 180}}));

    // The same changes computed in memory from the two scans' rows.
    std::vector<FolderChange> inMemory = HistoryAnalytics::folderChanges(
        unwrap(store->folderSizes(older.id, std::nullopt)), unwrap(store->folderSizes(newer.id, std::nullopt)));
    // The one difference between the two ways: the in-memory version lists a vanished empty folder
    // with a change of 0, the store's query does not. That row is removed so that the rest can be
    // compared exactly, order included.
    std::erase_if(inMemory, [](const FolderChange& c) { return c.path == "/r/empty-gone"; });
    EXPECT_EQ(inMemory, changes);
}

TEST(StorageStoreHistory, LargeFileChangesAndNewLargeFiles) {
    auto store = std::move(*StorageStore::open(":memory:"));
    TreeMaker before("/r");
    before.file("kept.mov", 60 * MiB, 60 * MiB);
    before.file("grown.mov", 60 * MiB, 60 * MiB);
    before.file("removed.mov", 70 * MiB, 70 * MiB);
    TreeMaker after("/r");
    after.file("kept.mov", 60 * MiB, 60 * MiB);
    after.file("grown.mov", 90 * MiB, 90 * MiB);
    after.file("added.mov", 80 * MiB, 80 * MiB);
    const ScanRecord older = save(*store, before, 1);
    const ScanRecord newer = save(*store, after, 2);

    // Unlike folder changes, this list also holds files whose size did not change, so kept.mov is
    // one of the four.
    std::vector<LargeFileChange> changes = unwrap(store->largeFileChanges(older.id, newer.id));
    ASSERT_EQ(changes.size(), 4u);
    // Removed files come last. The order of the others is not checked, hence the sort by path
    // before the full comparison.
    EXPECT_EQ(changes.back(), (LargeFileChange{"/r/removed.mov", 70 * MiB, std::nullopt}));
    std::sort(changes.begin(), changes.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    EXPECT_EQ(changes, (std::vector<LargeFileChange>{{"/r/added.mov", std::nullopt, 80 * MiB},
                                                     {"/r/grown.mov", 60 * MiB, 90 * MiB},
                                                     {"/r/kept.mov", 60 * MiB, 60 * MiB},
                                                     {"/r/removed.mov", 70 * MiB, std::nullopt}}));
    // New means absent from the older scan; grown.mov is larger but has an old size and does not
    // count.
    const auto added = unwrap(store->newLargeFiles(older.id, newer.id));
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].path, "/r/added.mov");
}

// The 300 MiB movie is the whole growth of both Users and Users/a, so each step down carries 100%
// and the walk ends at Users/a, where the file is attached.
TEST(StorageStoreHistory, CompareIsIndependentOfArgumentOrder) {
    auto store = std::move(*StorageStore::open(":memory:"));
    TreeMaker before("/r");
    before.folder("Users");
    before.folder("Users/a");
    before.file("Users/a/old", 10 * MiB);
    TreeMaker after("/r");
    after.folder("Users");
    after.folder("Users/a");
    after.file("Users/a/old", 10 * MiB);
    after.file("Users/a/movie.mov", 300 * MiB);
    const ScanRecord older = save(*store, before, 1);
    const ScanRecord newer = save(*store, after, 2);

    const ScanComparison forward = unwrap(store->compare(older, newer, 12));
    // The scans are put in order by date, so swapping the arguments gives an equal result and not
    // one with the signs reversed.
    EXPECT_EQ(unwrap(store->compare(newer, older, 12)), forward);
    EXPECT_EQ(forward.older, older);
    ASSERT_EQ(forward.growing.size(), 1u);
    EXPECT_EQ(forward.growing[0].change.path, "/r/Users/a");
    EXPECT_EQ(forward.growing[0].newLargeFiles,
              (std::vector<LargeFileChange>{{"/r/Users/a/movie.mov", std::nullopt, 300 * MiB}}));
    EXPECT_TRUE(forward.shrinking.empty());
    // compare is the two queries plus make with a minimum of 100 MiB and a limit of five. If one
    // of these defaults changes in the store, this line has to change with it.
    EXPECT_EQ(forward,
              ScanComparison::make(older, newer, unwrap(store->folderChanges(older.id, newer.id, 12)),
                                   unwrap(store->largeFileChanges(older.id, newer.id)), 104'857'600, 5));

    // Equal dates: the first argument is the older.
    ScanRecord sameDay = newer;
    sameDay.date = older.date;
    EXPECT_EQ(unwrap(store->compare(sameDay, older, 12)).older, sameDay);
    EXPECT_EQ(unwrap(store->compare(older, sameDay, 12)).older, older);
}

// The tree has no files, so the two rows inserted below are the only category rows of this scan.
TEST(StorageStoreHistory, UnknownCategoryNamesReadAsOther) {
    TemporaryDirectory folder;
    const std::string path = folder / "Storage.sqlite";
    auto store = std::move(*StorageStore::open(path));
    TreeMaker maker("/r");
    const ScanRecord record = save(*store, maker, 1);
    {
        // A second connection to the same file writes a category name that the enum does not have.
        // The block closes it before the store reads.
        auto database = SQLiteDatabase::open(path);
        ASSERT_TRUE(database.has_value());
        auto insert = database->prepare("INSERT INTO category_stats VALUES (?, ?, ?, ?, ?)");
        ASSERT_TRUE(insert.has_value());
        ASSERT_TRUE(insert->run({record.id, "hologram", 5, 6, 1}).has_value());
        ASSERT_TRUE(insert->run({record.id, "video", 50, 60, 2}).has_value());
    }
    // The unknown name does not fail the read or lose its row: the numbers are kept under other.
    // Video comes first although it was inserted second.
    EXPECT_EQ(unwrap(store->categoryStats(record.id)),
              (std::vector<CategoryStatRecord>{{FileCategory::video, 50, 60, 2}, {FileCategory::other, 5, 6, 1}}));
}

// Files of real content, so their blocks are allocated (no holes).
void writeBytes(const std::string& path, std::size_t bytes) { testing::writeFile(path, std::string(bytes, 'x')); }

TEST(StorageStoreHistory, TwoRealScansNameTheFoldersThatChanged) {
    TemporaryDirectory folder;
    const std::string root = testing::makeFolders(folder / "tree");
    writeBytes(root + "/docs/report.txt", 64 * 1024);
    writeBytes(root + "/photos/2024/a.jpg", 256 * 1024);
    writeBytes(root + "/music/song.mp3", 128 * 1024);
    writeBytes(root + "/cache/blob.bin", 512 * 1024);

    // The database lies beside the scanned tree, not in it, so its own growth cannot show up as a
    // change.
    auto store = std::move(*StorageStore::open(folder / "Storage.sqlite"));
    const FileScanner scanner;
    auto first = scanner.scan(root);
    ASSERT_TRUE(first.has_value());
    const ScanRecord older = unwrap(store->saveScan(*first, std::nullopt, false));

    // Three kinds of change: a folder that grows two levels down, one that disappears and one that
    // is new. docs and music stay as they are and must not be listed.
    writeBytes(root + "/photos/2024/b.jpg", 1024 * 1024);
    testing::removeTree(root + "/cache");
    writeBytes(root + "/new/notes.txt", 32 * 1024);
    auto second = scanner.scan(root);
    ASSERT_TRUE(second.has_value());
    // Order by date needs the second scan to be strictly later; with equal dates the records alone
    // would not say which is newer.
    ASSERT_GT(second->scanDate(), first->scanDate());
    const ScanRecord newer = unwrap(store->saveScan(*second, std::nullopt, false));

    const std::vector<FolderChange> changes = unwrap(store->folderChanges(older.id, newer.id, 12));
    std::vector<std::string> changed;
    for (const FolderChange& change : changes) changed.push_back(change.path);
    std::sort(changed.begin(), changed.end());
    // The root is listed too: about 1024 KiB and 32 KiB were added and 512 KiB removed, so its
    // total changed. This must stop the test on a mismatch, as the lookup below dereferences what
    // it finds without a check.
    ASSERT_EQ(changed, (std::vector<std::string>{root, root + "/cache", root + "/new", root + "/photos",
                                                 root + "/photos/2024"}));
    auto changeAt = [&](const std::string& path) {
        return *std::find_if(changes.begin(), changes.end(), [&](const FolderChange& c) { return c.path == path; });
    };
    EXPECT_FALSE(changeAt(root + "/cache").newSize.has_value());
    EXPECT_FALSE(changeAt(root + "/new").oldSize.has_value());
    // At least, not exactly: space is allocated in whole blocks, so a folder can grow by more than
    // the content written.
    EXPECT_GE(changeAt(root + "/photos/2024").delta(), 1024 * 1024);

    // With a small minimum the growth walk ends at the folder that took the new photo.
    const ScanComparison comparison = ScanComparison::make(older, newer, changes, {}, 512 * 1024, 5);
    ASSERT_FALSE(comparison.growing.empty());
    EXPECT_EQ(comparison.growing.front().change.path, root + "/photos/2024");
    ASSERT_EQ(comparison.shrinking.size(), 1u);
    EXPECT_EQ(comparison.shrinking.front().change.path, root + "/cache");
}

}  // namespace
}  // namespace kestrune
