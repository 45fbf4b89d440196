/*
 * Drives the history model against a real store that the fixture's recording calls seed, and
 * checks which root, scan pair, comparison, folder trend and volume samples it then exposes. Loads
 * finish later and report through a `done` callback, so a test seeds, runs the load, waits, and
 * only then reads the results. A reload chooses the root and the pair again, while a picker's
 * setter only stores a choice until `loadComparison` is called. Two tests hold chosen jobs back
 * through `setBeforeWork` to fix the order in which competing loads finish.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <string>
#include <thread>

#include "tests/stellwick/history/HistoryFixture.hpp"

namespace stellwick::testing {
namespace {

using HistoryModelTest = HistoryFixture;
using kestrune::ScanRecord;

// The 64-bit type matters: 3 * gigabyte is already beyond what a 32-bit int can hold.
constexpr std::int64_t gigabyte = 1'000'000'000;

// The null tree is a precondition, because a loaded tree's root would be selected even with no
// scans recorded. The pair, the comparison and its error are then all absent, so having nothing to
// compare does not count as a failure.
TEST_F(HistoryModelTest, NothingRecordedAndNoTreeLeavesEverythingEmpty) {
    ASSERT_EQ(app->tree(), nullptr);
    ASSERT_TRUE(reload());
    EXPECT_TRUE(history().scans().empty());
    EXPECT_TRUE(history().roots().empty());
    EXPECT_FALSE(history().selectedRoot());
    EXPECT_TRUE(history().rootScans().empty());
    EXPECT_TRUE(history().categoryStats().empty());
    EXPECT_FALSE(history().compareOlder());
    EXPECT_FALSE(history().compareNewer());
    EXPECT_FALSE(history().comparison());
    EXPECT_FALSE(history().comparisonError());
}

// A single scan fills the newer slot and leaves the older one empty, since the newer slot is the
// one whose categories are shown.
TEST_F(HistoryModelTest, OneScanIsTheNewerOfThePairWithItsCategoriesAndNoComparison) {
    const ScanRecord only = recordScan("/data/photos", 3 * gigabyte, 1);
    ASSERT_TRUE(reload());
    EXPECT_EQ(history().selectedRoot(), "/data/photos");
    EXPECT_EQ(history().compareNewer(), only.id);
    EXPECT_FALSE(history().compareOlder());
    EXPECT_FALSE(history().comparison());
    EXPECT_FALSE(history().comparisonError());
    // Without this check the comparison with the store's answer below would also pass for two
    // empty lists.
    ASSERT_FALSE(history().categoryStats().empty());
    EXPECT_EQ(history().categoryStats(), kestrune::testing::unwrap(app->store().categoryStats(only.id)));
}

// Roots are listed by their latest scan, newest first: music was scanned on day 2 and photos on
// day 1, so music leads and is the default.
TEST_F(HistoryModelTest, RootChoiceKeepsAPickedRootAndElseTakesTheNewestRoot) {
    recordScan("/data/photos", gigabyte, 1);
    recordScan("/data/music", gigabyte, 2);
    ASSERT_TRUE(reload());
    EXPECT_EQ(history().roots(), (std::vector<std::string>{"/data/music", "/data/photos"}));
    EXPECT_EQ(history().selectedRoot(), "/data/music");

    // The music scan of day 3 makes music the newest root again, so a reload that chose afresh
    // would drop this pick.
    history().setSelectedRoot("/data/photos");
    recordScan("/data/music", gigabyte, 3);
    ASSERT_TRUE(reload());
    EXPECT_EQ(history().selectedRoot(), "/data/photos") << "a root that still has scans stays chosen";
}

// Each scan also holds a 4096-byte notes.txt, which cancels out of the difference: 3 GB less 1 GB
// leaves exactly 2 GB.
TEST_F(HistoryModelTest, TheComparisonRunsForwardInTimeWhicheverPickerHoldsWhichScan) {
    const ScanRecord first = recordScan("/data/photos", 1 * gigabyte, 1);
    const ScanRecord second = recordScan("/data/photos", 3 * gigabyte, 2);
    ASSERT_TRUE(reload());
    ASSERT_EQ(history().compareNewer(), second.id);
    ASSERT_EQ(history().compareOlder(), first.id);
    ASSERT_TRUE(history().comparison());

    // The pickers now hold the pair backwards. The model keeps them that way, but the comparison
    // orders its two scans by time, so the difference stays positive and the folder is listed as
    // growing.
    history().setCompareOlder(second.id);
    history().setCompareNewer(first.id);
    ASSERT_TRUE(run([&](auto done) { history().loadComparison(done); }));
    ASSERT_TRUE(history().comparison());
    EXPECT_EQ(history().comparison()->older.id, first.id);
    EXPECT_EQ(history().comparison()->newer.id, second.id);
    EXPECT_EQ(history().comparison()->allocatedDelta(), 2 * gigabyte);
    ASSERT_FALSE(history().comparison()->growing.empty());
    EXPECT_EQ(history().comparison()->growing.front().change.path, "/data/photos/data");
}

// The reload installs a comparison of the two scans, so every case also proves that an unusable
// pair removes the one already there. `done` must be called even though there is nothing to
// compare, or `run` would time out.
TEST_F(HistoryModelTest, NoComparisonForOneScanTwiceOrAScanNotAmongTheModels) {
    const ScanRecord first = recordScan("/data/photos", 1 * gigabyte, 1);
    recordScan("/data/photos", 3 * gigabyte, 2);
    ASSERT_TRUE(reload());
    struct Case {
        const char* name;
        std::optional<std::int64_t> older;
        std::optional<std::int64_t> newer;
    };
    const Case cases[] = {
        {"same scan in both pickers", first.id, first.id},
        {"an id the model does not hold", 999'999, first.id},
        {"one picker empty", std::nullopt, first.id},
    };
    // The model is not reloaded between cases, so each one starts from the state the previous one
    // left.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        history().setCompareOlder(c.older);
        history().setCompareNewer(c.newer);
        ASSERT_TRUE(run([&](auto done) { history().loadComparison(done); }));
        EXPECT_FALSE(history().comparison());
        EXPECT_FALSE(history().comparisonError());
    }
}

TEST_F(HistoryModelTest, AFailedReadShowsTheStoresErrorAndTheNextAttemptClearsIt) {
    const ScanRecord first = recordScan("/data/photos", 1 * gigabyte, 1);
    const ScanRecord second = recordScan("/data/photos", 3 * gigabyte, 2);
    ASSERT_TRUE(reload());
    ASSERT_TRUE(history().comparison());

    // Another connection takes the large-file table away under the store.
    sqlite3* db = nullptr;
    // The second connection works on the same database file, so the store notices nothing until
    // its next query names the missing table.
    ASSERT_EQ(sqlite3_open(app->databasePath().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "DROP TABLE large_files", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    // The pair is unchanged, yet the comparison has to go: a failed read leaves only the error,
    // not the earlier result beside it.
    ASSERT_TRUE(run([&](auto done) { history().loadComparison(done); }));
    EXPECT_FALSE(history().comparison());
    ASSERT_TRUE(history().comparisonError());
    EXPECT_TRUE(history().comparisonError()->contains(QStringLiteral("large_files"))) << history().comparisonError()->toStdString();

    // The table is still missing here. One scan in both pickers gives no comparison and no error,
    // which shows that an attempt clears the old message even when it yields no result.
    history().setCompareOlder(first.id);
    history().setCompareNewer(first.id);
    ASSERT_TRUE(run([&](auto done) { history().loadComparison(done); }));
    EXPECT_FALSE(history().comparisonError());
    (void)second;
}

TEST_F(HistoryModelTest, AComparisonFinishingAfterANewerPickIsNotInstalled) {
    const ScanRecord first = recordScan("/data/photos", 1 * gigabyte, 1);
    const ScanRecord second = recordScan("/data/photos", 3 * gigabyte, 2);
    const ScanRecord third = recordScan("/data/photos", 6 * gigabyte, 3);
    ASSERT_TRUE(reload());

    // The build of (first, second) waits until the build of (first, third) is installed.
    std::atomic<bool> release = false;
    // The hook receives the job's name with the ids in picker order, for example "comparison 1 2"
    // for ids 1 and 2.
    const std::string slowJob = "comparison " + std::to_string(first.id) + " " + std::to_string(second.id);
    // The hook blocks until this test sets `release`, so it has to run on another thread than the
    // test's, which is why the flag is atomic. Jobs with another name pass straight through.
    history().setBeforeWork([&, slowJob](const std::string& job) {
        while (job == slowJob && !release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    bool slowDone = false;
    bool fastDone = false;
    // Both loads share the first scan as the older one and differ only in the newer, so `newer.id`
    // tells which result is installed.
    history().setCompareOlder(first.id);
    history().setCompareNewer(second.id);
    history().loadComparison([&] { slowDone = true; });
    history().setCompareNewer(third.id);
    history().loadComparison([&] { fastDone = true; });
    // Waiting for the fast load before releasing the slow one guarantees the order; without it the
    // slow build could finish first and the test would prove nothing.
    ASSERT_TRUE(waitUntil([&] { return fastDone; }));
    ASSERT_TRUE(history().comparison());
    EXPECT_EQ(history().comparison()->newer.id, third.id);

    release = true;
    // A superseded load still calls its `done`, only without installing its result.
    ASSERT_TRUE(waitUntil([&] { return slowDone; }));
    ASSERT_TRUE(history().comparison());
    EXPECT_EQ(history().comparison()->newer.id, third.id) << "the pickers still show first and third";
    // The hook refers to a local variable of this test, so it is removed before that variable goes
    // away.
    history().setBeforeWork({});
}

// A slow read of an earlier choice must not land under the newer one.
TEST_F(HistoryModelTest, ATrendOrVolumeReadFinishingAfterANewerChoiceIsNotInstalled) {
    recordScan("/data/photos", gigabyte, 1);
    recordScan("/data/music", 2 * gigabyte, 2);
    recordUsage("vol-a", "Archive", 1, 100 * gigabyte);
    recordUsage("vol-b", "Backup", 1, 5 * gigabyte);
    recordUsage("vol-b", "Backup", 2, 6 * gigabyte);
    ASSERT_TRUE(reload());

    std::atomic<bool> release = false;
    // The hook is set after the reload, so the reload's own reads are not held back. Of the four
    // loads below it stops the first trend and the first volume read.
    history().setBeforeWork([&](const std::string& job) {
        const bool slow = job == "trend /data/photos/data" || job == "volume vol-a";
        while (slow && !release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    int finished = 0;
    history().loadFolderTrend("/data/photos/data", [&] { ++finished; });
    history().loadFolderTrend("/data/music/data", [&] { ++finished; });
    history().setSelectedVolumeID("vol-a");
    history().loadVolumeHistory([&] { ++finished; });
    history().setSelectedVolumeID("vol-b");
    history().loadVolumeHistory([&] { ++finished; });
    // The two blocked jobs cannot finish yet, so a count of 2 means that both newer choices are in
    // place. The count of 4 then covers the two late ones.
    ASSERT_TRUE(waitUntil([&] { return finished == 2; }));
    release = true;
    ASSERT_TRUE(waitUntil([&] { return finished == 4; }));
    history().setBeforeWork({});

    EXPECT_EQ(history().trendPath(), "/data/music/data");
    // The sizes tell the results apart: music was scanned once with 2 GB, photos with 1 GB, and
    // vol-b has two samples where vol-a has one.
    ASSERT_EQ(history().folderTrend().size(), 1U);
    EXPECT_EQ(history().folderTrend()[0].allocated, 2 * gigabyte);
    ASSERT_EQ(history().volumePoints().size(), 2U);
    EXPECT_EQ(history().volumePoints()[0].volumeID, "vol-b");
}

TEST_F(HistoryModelTest, AReloadResetsThePairToTheNewestTwoButKeepsTheFolderTrend) {
    const ScanRecord first = recordScan("/data/photos", 1 * gigabyte, 1);
    const ScanRecord second = recordScan("/data/photos", 2 * gigabyte, 2);
    ASSERT_TRUE(reload());
    // A trailing slash still finds the folder, and the path is kept as it was asked for. Points
    // run from oldest to newest and count only the folder, so notes.txt beside it adds nothing to
    // the 2 GB.
    ASSERT_TRUE(run([&](auto done) { history().loadFolderTrend("/data/photos/data/", done); }));
    ASSERT_EQ(history().folderTrend().size(), 2U);
    EXPECT_EQ(history().folderTrend()[0].date, first.date);
    EXPECT_EQ(history().folderTrend()[1].allocated, 2 * gigabyte);

    // A reversed pair is picked on purpose: the reload must discard it and take scans three and
    // two, not keep either pick.
    history().setCompareOlder(second.id);
    history().setCompareNewer(first.id);
    const ScanRecord third = recordScan("/data/photos", 4 * gigabyte, 3);
    ASSERT_TRUE(reload());
    EXPECT_EQ(history().compareNewer(), third.id);
    EXPECT_EQ(history().compareOlder(), second.id);
    EXPECT_EQ(history().trendPath(), "/data/photos/data/");
    EXPECT_EQ(history().folderTrend().size(), 2U) << "the trend is only brought up to date when asked for";
    ASSERT_TRUE(run([&](auto done) { history().loadFolderTrend("/data/photos/data/", done); }));
    EXPECT_EQ(history().folderTrend().size(), 3U);
}

TEST_F(HistoryModelTest, DeletingTheSelectedRootsLastScanMovesToTheNewestRemainingRoot) {
    recordScan("/data/music", gigabyte, 1);
    const ScanRecord photos = recordScan("/data/photos", gigabyte, 2);
    ASSERT_TRUE(reload());
    ASSERT_EQ(history().selectedRoot(), "/data/photos");
    // `deleteScan` reloads before it calls `done`, so roots and selection can be read straight
    // away.
    ASSERT_TRUE(run([&](auto done) { history().deleteScan(photos, done); }));
    EXPECT_EQ(history().roots(), std::vector<std::string>{"/data/music"});
    EXPECT_EQ(history().selectedRoot(), "/data/music");
    EXPECT_EQ(history().rootScans().size(), 1U);

    // A scan that is gone already: no failure, the reload still runs.
    recordScan("/data/photos", gigabyte, 3);
    // The new photos scan was recorded behind the model's back, so it can only appear among the
    // two roots if the reload ran.
    ASSERT_TRUE(run([&](auto done) { history().deleteScan(photos, done); }));
    EXPECT_EQ(history().roots().size(), 2U);
}

// A loaded tree outranks recorded scans in the choice of the root. Deleting the root's last scan
// therefore does not move the selection to music, as it would without a tree.
TEST_F(HistoryModelTest, WithATreeLoadedItsRootIsChosenEvenWithoutRecordedScans) {
    const std::string folder = fixture.home() + "/work";
    kestrune::testing::writeFile(folder + "/a.txt", "hello");
    ASSERT_TRUE(scanAndWait(*app, folder));
    ASSERT_TRUE(reload());
    ASSERT_EQ(history().selectedRoot(), folder);
    const auto recorded = history().rootScans();
    ASSERT_EQ(recorded.size(), 1U);
    EXPECT_EQ(history().compareNewer(), recorded[0].id);

    // Its last recorded scan deleted: the tree's root stays chosen, now without scans.
    recordScan("/data/music", gigabyte, 1);
    ASSERT_TRUE(run([&](auto done) { history().deleteScan(recorded[0], done); }));
    EXPECT_EQ(history().selectedRoot(), folder);
    EXPECT_TRUE(history().rootScans().empty());
    EXPECT_FALSE(history().compareNewer());
    EXPECT_TRUE(history().categoryStats().empty());
}

// The reload's first choice counts as a change, choosing the same root again does not, and a root
// without any scans is still accepted and announced.
TEST_F(HistoryModelTest, SelectedRootNotifiesOnlyOnAChange) {
    int notified = 0;
    QObject::connect(&history(), &HistoryModel::selectedRootChanged, [&] { ++notified; });
    recordScan("/data/photos", gigabyte, 1);
    ASSERT_TRUE(reload());
    EXPECT_EQ(notified, 1);
    history().setSelectedRoot("/data/photos");
    EXPECT_EQ(notified, 1);
    history().setSelectedRoot("/data/music");
    EXPECT_EQ(notified, 2);
}

TEST_F(HistoryModelTest, VolumeSamplesFollowTheChosenVolumeWhichStaysChosenWithoutSamples) {
    recordUsage("vol-a", "Archive", 1, 100 * gigabyte);
    recordUsage("vol-a", "Archive", 2, 110 * gigabyte);
    recordUsage("vol-b", "Backup", 3, 5 * gigabyte);
    ASSERT_TRUE(reload());
    // The application samples the machine's own volumes too; those are newer.
    std::vector<std::string> seeded;
    for (const auto& volume : history().trackedVolumes()) {
        if (volume.id.starts_with("vol-")) seeded.push_back(volume.id + " " + volume.name);
    }
    // Volumes are listed by their latest sample, newest first: vol-b was sampled on day 3 and
    // vol-a last on day 2.
    EXPECT_EQ(seeded, (std::vector<std::string>{"vol-b Backup", "vol-a Archive"}));

    history().setSelectedVolumeID("vol-a");
    ASSERT_TRUE(run([&](auto done) { history().loadVolumeHistory(done); }));
    ASSERT_EQ(history().volumePoints().size(), 2U);
    EXPECT_EQ(history().volumePoints()[0].used, 100 * gigabyte);
    EXPECT_EQ(history().volumePoints()[1].used, 110 * gigabyte);

    // Unlike a root, a chosen volume is not replaced when nothing is recorded for it; its samples
    // are simply empty.
    history().setSelectedVolumeID("vol-gone");
    ASSERT_TRUE(reload());
    EXPECT_EQ(history().selectedVolumeID(), "vol-gone");
    EXPECT_TRUE(history().volumePoints().empty());
}

TEST_F(HistoryModelTest, AbsentVolumeChoiceTakesTheStartupVolumeElseTheNewestSampled) {
    recordUsage("vol-a", "Archive", 1, 100 * gigabyte);
    // The first list of mounted volumes arrives from a worker; choose once it is known.
    ASSERT_TRUE(waitUntil([&] { return !app->volumes().empty(); }));
    ASSERT_TRUE(reload());
    const auto& volumes = app->volumes();
    // The expectation follows the machine: the id of the volume marked as root if one is mounted,
    // otherwise the seeded vol-a.
    const auto startup = std::find_if(volumes.begin(), volumes.end(), [](const auto& v) { return v.isRootVolume; });
    EXPECT_EQ(history().selectedVolumeID(), startup != volumes.end() ? startup->id() : std::string("vol-a"));
}

}  // namespace
}  // namespace stellwick::testing
