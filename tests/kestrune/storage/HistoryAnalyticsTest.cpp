/*
 * Checks the arithmetic that turns two scans' folder sizes into a short list of places that grew
 * or shrank, and volume usage samples into a days-until-full figure. The input is built in memory,
 * so no database or disk is touched. Folder changes go through a walk that starts at the root's
 * direct children and follows the dominant child downwards; new large files are then attached to
 * the folders where the walk stopped. ScanComparison runs both steps for growth and shrinkage and
 * answers questions about the result. The forecast tests stand apart and rest on a fitted slope
 * plus the free space of the last sample.
 */
#include "Kestrune/storage/HistoryAnalytics.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "Kestrune/storage/ScanComparison.hpp"
#include "tests/kestrune/storage/StorageTestTrees.hpp"

namespace kestrune {
namespace {

// 100 MiB in bytes. It divides evenly by four, so the quarter-of-the-minimum cases below sit
// exactly where they say, at 26,214,400 bytes.
constexpr std::int64_t minimum = 104'857'600;

// Both helpers start from the same huge old size, so a shrinking folder never goes below zero and
// the results depend on the difference alone.
FolderChange grew(const std::string& path, std::int64_t by) { return {path, 1'000'000'000'000, 1'000'000'000'000 + by}; }
FolderChange shrank(const std::string& path, std::int64_t by) { return {path, 1'000'000'000'000, 1'000'000'000'000 - by}; }

// Keeps the order of the input, so a comparison with the result checks the ranking as well as the
// membership.
std::vector<std::string> paths(const std::vector<FolderChange>& changes) {
    std::vector<std::string> result;
    for (const FolderChange& change : changes) result.push_back(change.path);
    return result;
}

std::vector<std::string> hotspotPaths(const std::vector<ChangeHotspot>& hotspots) {
    std::vector<std::string> result;
    for (const ChangeHotspot& hotspot : hotspots) result.push_back(hotspot.change.path);
    return result;
}

// The share is taken between a child and its direct parent at each step, not against the top-level
// folder. /Users/a carries 1.9 of 2.0 GB (95%), so the walk enters it; its largest child carries
// 1.2 of 1.9 GB (63%), so it stops there and lists the children as contributors, largest first.
TEST(HistoryAnalytics, GrowthWalkDescendsWhileAChildCarriesSeventyPercent) {
    std::vector<FolderChange> changes = {grew("/Users", 2'000'000'000), grew("/Users/a", 1'900'000'000),
                                         grew("/Users/a/x", 700'000'000), grew("/Users/a/y", 1'200'000'000)};
    auto found = HistoryAnalytics::hotspots(changes, "/", true, minimum, 5, 0.7);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].change, changes[1]);
    EXPECT_EQ(paths(found[0].contributors), (std::vector<std::string>{"/Users/a/y", "/Users/a/x"}));
    EXPECT_TRUE(found[0].newLargeFiles.empty());

    // Now y carries 1.4 of 1.9 GB, about 74%, which passes the 0.7 share, so the walk goes one
    // level further. y has no children in the list and therefore no contributors. The children add
    // up to more than their parent here, which does not matter, as each child is compared with the
    // parent on its own.
    changes[3] = grew("/Users/a/y", 1'400'000'000);
    found = HistoryAnalytics::hotspots(changes, "/", true, minimum, 5, 0.7);
    EXPECT_EQ(hotspotPaths(found), (std::vector<std::string>{"/Users/a/y"}));
    EXPECT_TRUE(found[0].contributors.empty());
}

TEST(HistoryAnalytics, HotspotsStartOnlyAtTopLevelFoldersOverTheMinimum) {
    // Below the minimum at the top: the large growth under it is never reached.
    const std::vector<FolderChange> changes = {grew("/r/small", minimum - 1), grew("/r/small/huge", 5 * minimum)};
    EXPECT_TRUE(HistoryAnalytics::hotspots(changes, "/r", true, minimum, 5, 0.7).empty());
    // The root given with a trailing slash is the same root.
    const std::vector<FolderChange> enough = {grew("/r/big", minimum)};
    EXPECT_EQ(hotspotPaths(HistoryAnalytics::hotspots(enough, "/r/", true, minimum, 5, 0.7)),
              (std::vector<std::string>{"/r/big"}));
}

// /r/a grows by 4 minimums although its child x shrinks by 3, and /r/c does not change, so it
// belongs to neither direction.
TEST(HistoryAnalytics, EachWalkSeesOnlyItsOwnDirection) {
    const std::vector<FolderChange> changes = {grew("/r/a", 4 * minimum), shrank("/r/a/x", 3 * minimum),
                                               grew("/r/a/y", minimum / 4 - 1), shrank("/r/b", 2 * minimum),
                                               FolderChange{"/r/c", 5, 5}};
    const auto growing = HistoryAnalytics::hotspots(changes, "/r", true, minimum, 5, 0.7);
    ASSERT_EQ(hotspotPaths(growing), (std::vector<std::string>{"/r/a"}));
    EXPECT_TRUE(growing[0].contributors.empty());  // /r/a/y is under a quarter of the minimum

    // /r/a/x shrank by more than /r/b, yet it is not reported: its top-level folder grew, so the
    // shrinking walk has no starting point there.
    const auto shrinking = HistoryAnalytics::hotspots(changes, "/r", false, minimum, 5, 0.7);
    EXPECT_EQ(hotspotPaths(shrinking), (std::vector<std::string>{"/r/b"}));
}

TEST(HistoryAnalytics, TiesGoToTheFirstChildAndContributorsAreCutToThree) {
    // q and q2 each carry 8 of 10 minimums. The changes are not sorted by size, so the expected
    // order of the contributors has to come from the code under test.
    const std::vector<FolderChange> changes = {
        grew("/r/a", 10 * minimum),       grew("/r/a/p", minimum / 4), grew("/r/a/q", 8 * minimum),
        grew("/r/a/q2", 8 * minimum),     grew("/r/a/s", minimum),     grew("/r/a/t", 2 * minimum),
    };
    // At a share of 0.7 both children qualify with 80%, and the walk may follow just one of them.
    // It takes q, which stands before q2.
    const auto found = HistoryAnalytics::hotspots(changes, "/r", true, minimum, 5, 0.7);
    ASSERT_EQ(hotspotPaths(found), (std::vector<std::string>{"/r/a/q"}));

    // At 0.9 neither 80% child is enough, so the walk stops at /r/a. Ranked by growth the children
    // are q (8), q2 (8), t (2), s (1) and p (a quarter); the cut at three drops the last two.
    const auto stopAtA = HistoryAnalytics::hotspots(changes, "/r", true, minimum, 5, 0.9);
    ASSERT_EQ(hotspotPaths(stopAtA), (std::vector<std::string>{"/r/a"}));
    EXPECT_EQ(paths(stopAtA[0].contributors), (std::vector<std::string>{"/r/a/q", "/r/a/q2", "/r/a/t"}));
}

// A missing old size counts as zero before and a missing new size as zero after, giving plus 3
// minimums for /r/new and minus 2 for /r/gone. Each passes the minimum in its own direction only.
TEST(HistoryAnalytics, FoldersInOnlyOneScanCountWithTheirWholeSize) {
    const std::vector<FolderChange> changes = {{"/r/new", std::nullopt, 3 * minimum},
                                               {"/r/gone", 2 * minimum, std::nullopt}};
    EXPECT_EQ(hotspotPaths(HistoryAnalytics::hotspots(changes, "/r", true, minimum, 5, 0.7)),
              (std::vector<std::string>{"/r/new"}));
    EXPECT_EQ(hotspotPaths(HistoryAnalytics::hotspots(changes, "/r", false, minimum, 5, 0.7)),
              (std::vector<std::string>{"/r/gone"}));
}

TEST(HistoryAnalytics, TheLimitKeepsTheLargestHotspots) {
    std::vector<FolderChange> changes;
    // Growth rises with the index, so the input is in the reverse of the expected order. /r/f1
    // grew by exactly the minimum and would qualify; only the limit of five leaves it out.
    for (int i = 1; i <= 6; ++i) changes.push_back(grew("/r/f" + std::to_string(i), i * minimum));
    EXPECT_EQ(hotspotPaths(HistoryAnalytics::hotspots(changes, "/r", true, minimum, 5, 0.7)),
              (std::vector<std::string>{"/r/f6", "/r/f5", "/r/f4", "/r/f3", "/r/f2"}));
    // A limit of zero means no hotspots, not an unlimited number.
    EXPECT_TRUE(HistoryAnalytics::hotspots(changes, "/r", true, minimum, 0, 0.7).empty());
}

// A plain prefix test would also put /Users/ab/other.mov under /Users/a, so the character after
// the prefix must be a slash. Files from deeper folders attach too.
TEST(HistoryAnalytics, LargeFilesAttachByPathPrefixFollowedBySlash) {
    const std::vector<LargeFileChange> files = {{"/Users/a/big.mov", std::nullopt, 100},
                                                {"/Users/a/deep/bigger.mov", std::nullopt, 300},
                                                {"/Users/ab/other.mov", std::nullopt, 200}};
    // The root is the special case: its path already ends in a slash, and asking for another one
    // after it would match nothing. One file may belong to several hotspots, so the root gets all
    // three while the other two keep theirs.
    std::vector<ChangeHotspot> hotspots = {{grew("/Users/a", 1), {}, {}},
                                           {grew("/Users/ab", 1), {}, {}},
                                           {grew("/", 1), {}, {}}};
    const auto attached = HistoryAnalytics::attachLargeFiles(hotspots, files);
    // Largest first, so the 300-byte file precedes the 100-byte one, and the sum of both is 400.
    EXPECT_EQ(attached[0].newLargeFiles, (std::vector<LargeFileChange>{files[1], files[0]}));
    EXPECT_EQ(attached[0].newLargeFilesBytes(), 400);
    EXPECT_EQ(attached[1].newLargeFiles, (std::vector<LargeFileChange>{files[2]}));
    EXPECT_EQ(attached[2].newLargeFiles.size(), 3u);
}

// The size compared is the fourth value of each row; the third is zero throughout and has no
// effect on the result.
TEST(HistoryAnalytics, FolderChangesFromRowsInMemory) {
    const std::vector<FolderSizeRecord> older = {
        {"/r", 0, 0, 500, 0}, {"/r/same", 1, 0, 100, 0}, {"/r/gone", 1, 0, 300, 0}, {"/r/empty-gone", 1, 0, 0, 0}};
    const std::vector<FolderSizeRecord> newer = {
        {"/r", 0, 0, 900, 0}, {"/r/same", 1, 0, 100, 0}, {"/r/new", 1, 0, 700, 0}, {"/r/empty-new", 1, 0, 0, 0}};
    // Ordered by the size of the change whatever its sign: +700, +400, -300, 0. Folders of equal
    // size in both scans drop out, as does a new folder of size zero, but a vanished folder of
    // size zero stays in the list with a change of 0.
    EXPECT_EQ(HistoryAnalytics::folderChanges(older, newer),
              (std::vector<FolderChange>{{"/r/new", std::nullopt, 700},
                                         {"/r", 500, 900},
                                         {"/r/gone", 300, std::nullopt},
                                         {"/r/empty-gone", 0, std::nullopt}}));
}

// An existing folder has to pass both tests: 150 MiB on 10 GiB has the bytes but is only about
// 1.5%, and 1 MiB on 10 MiB is a full tenth but lacks the bytes. 2 GiB on 10 GiB is 20% and passes
// both. A new folder has no old size to take a fraction of, so the bytes decide, with the minimum
// itself included.
TEST(FolderChange, IsSignificantByBytesThenByFraction) {
    constexpr std::int64_t MiB = 1024 * 1024;
    constexpr std::int64_t GiB = 1024 * MiB;
    struct Case {
        const char* name;
        FolderChange change;
        bool expected;
    };
    const Case cases[] = {
        {"new folder at the minimum", {"/a", std::nullopt, 100 * MiB}, true},
        {"new folder under the minimum", {"/a", std::nullopt, 100 * MiB - 1}, false},
        {"150 MiB on 10 GiB is under a tenth", {"/a", 10 * GiB, 10 * GiB + 150 * MiB}, false},
        {"2 GiB on 10 GiB", {"/a", 10 * GiB, 12 * GiB}, true},
        {"gone folder of 120 MiB", {"/a", 120 * MiB, std::nullopt}, true},
        {"small change of a small folder", {"/a", 10 * MiB, 11 * MiB}, false},
    };
    for (const Case& c : cases) {
        // Adds the name of the case to a failure message, as all cases share one expectation line.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.change.isSignificant(100 * MiB, 0.1), c.expected);
    }
}

// The id also sets the date, as that many days after the epoch, so scans with ids 1 and 2 lie
// exactly one day apart and the higher id is the newer scan.
ScanRecord scan(std::int64_t id, std::int64_t allocated, std::int64_t issues = 0) {
    ScanRecord record;
    record.id = id;
    record.rootPath = "/r";
    record.allocatedSize = allocated;
    record.issueCount = issues;
    record.date = std::chrono::system_clock::time_point(std::chrono::hours(24 * id));
    return record;
}

TEST(ScanComparison, DerivedListsAndTheUnchangedNote) {
    // The six files mix all kinds in no useful order. /r/same has the same size on both sides and
    // must turn up in none of the three derived lists.
    const std::vector<LargeFileChange> files = {{"/r/same", 10, 10},       {"/r/added-small", std::nullopt, 5},
                                                {"/r/grown", 10, 50},      {"/r/added-big", std::nullopt, 90},
                                                {"/r/removed", 70, std::nullopt}, {"/r/shrunk", 100, 20}};
    const ScanComparison comparison = ScanComparison::make(scan(1, 1000), scan(2, 1000), {}, files, minimum, 5);
    EXPECT_EQ(comparison.addedLargeFiles(), (std::vector<LargeFileChange>{files[3], files[1]}));
    EXPECT_EQ(comparison.removedLargeFiles(), (std::vector<LargeFileChange>{files[4]}));
    // Ranked by absolute change: the shrunk file lost 80 bytes and so comes before the grown one
    // with 40 more.
    EXPECT_EQ(comparison.resizedLargeFiles(), (std::vector<LargeFileChange>{files[5], files[2]}));
    EXPECT_EQ(comparison.interval(), 86'400.0);
    EXPECT_FALSE(comparison.isPartial());
    // One large file changed size: not unchanged, even with no hotspots and no total change.
    EXPECT_FALSE(comparison.isUnchanged(minimum));

    // The total moved by one byte less than the minimum and the one large file kept its size, so
    // this pair counts as unchanged. It is partial as well, because issues in just one of the
    // scans, here the older, are enough.
    const ScanComparison quiet =
        ScanComparison::make(scan(1, 1000, 2), scan(2, 1000 + minimum - 1), {}, {files[0]}, minimum, 5);
    EXPECT_TRUE(quiet.isUnchanged(minimum));
    EXPECT_TRUE(quiet.isPartial());
    // A total change of exactly the minimum is already a change, the same inclusive border as for
    // hotspots.
    EXPECT_FALSE(ScanComparison::make(scan(1, 1000), scan(2, 1000 + minimum), {}, {}, minimum, 5).isUnchanged(minimum));
}

// A new file can land in a folder that shrank overall, so both lists get attachments. old.mov has
// an old size and is not new, so it is attached nowhere, though largeFiles still holds it. Both
// scan totals are 0, which shows that the hotspots come from the folder changes and not from the
// totals.
TEST(ScanComparison, MakeAttachesNewLargeFilesToBothDirections) {
    const std::vector<FolderChange> changes = {grew("/r/up", 2 * minimum), shrank("/r/down", 2 * minimum)};
    const std::vector<LargeFileChange> files = {{"/r/up/a.mov", std::nullopt, 60}, {"/r/down/b.mov", std::nullopt, 70},
                                                {"/r/up/old.mov", 5, 5}};
    const ScanComparison comparison = ScanComparison::make(scan(1, 0), scan(2, 0), changes, files, minimum, 5);
    ASSERT_EQ(comparison.growing.size(), 1u);
    ASSERT_EQ(comparison.shrinking.size(), 1u);
    EXPECT_EQ(comparison.growing[0].newLargeFiles, (std::vector<LargeFileChange>{files[0]}));
    EXPECT_EQ(comparison.shrinking[0].newLargeFiles, (std::vector<LargeFileChange>{files[1]}));
    EXPECT_EQ(comparison.folderChanges, changes);
    EXPECT_EQ(comparison.largeFiles, files);
}

VolumeUsagePoint point(double day, std::int64_t used, std::int64_t free) {
    VolumeUsagePoint p;
    p.volumeID = "v";
    // Days are fractional, and a duration held as double does not convert implicitly to the
    // clock's integer ticks, hence the explicit cast.
    p.date = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(day * 86'400)));
    p.used = used;
    p.free = free;
    return p;
}

TEST(FillForecast, DaysUntilFullFromTheFittedGrowth) {
    constexpr std::int64_t GB = 1'000'000'000;
    const std::vector<VolumeUsagePoint> steady = {point(20'000, 100 * GB, 52 * GB), point(20'001, 101 * GB, 51 * GB),
                                                  point(20'002, 102 * GB, 50 * GB)};
    // The values below are dereferenced directly, so this must stop the test first if there is no
    // forecast.
    ASSERT_TRUE(HistoryAnalytics::daysUntilFull(steady).has_value());
    // Usage grows by 1 GB a day and the last sample has 50 GB free, which gives 50 days.
    EXPECT_NEAR(*HistoryAnalytics::daysUntilFull(steady), 50.0, 1e-6);

    // The slope ignores the order; the free space is always the last point's.
    const std::vector<VolumeUsagePoint> shuffled = {steady[2], steady[0], steady[1]};
    // The last element is now the middle day with 51 GB free. The slope is still 1 GB a day, hence
    // 51 days.
    EXPECT_NEAR(*HistoryAnalytics::daysUntilFull(shuffled), 51.0, 1e-6);

    // With growth but no free space left the answer is zero days, which differs from having no
    // forecast.
    const std::vector<VolumeUsagePoint> full = {point(20'000, 10 * GB, 5 * GB), point(20'001, 11 * GB, 0)};
    EXPECT_EQ(HistoryAnalytics::daysUntilFull(full), 0.0);

    // Up and down again: the overall trend counts, not the last two samples.
    const std::vector<VolumeUsagePoint> wavy = {point(0, 10 * GB, 100 * GB), point(1, 14 * GB, 96 * GB),
                                                point(2, 13 * GB, 97 * GB), point(3, 16 * GB, 94 * GB),
                                                point(4, 15 * GB, 95 * GB)};
    // Least squares by hand: the mean day is 2 and the mean usage 13.6 GB; the products of the
    // deviations sum to 12 and the squared day deviations to 10, so the slope is 1.2 GB a day. The
    // last two samples alone would give -1 GB a day and no forecast. The tolerance is one byte a
    // day.
    const auto slope = HistoryAnalytics::usageSlope({{wavy[0].date, wavy[0].used}, {wavy[1].date, wavy[1].used},
                                                     {wavy[2].date, wavy[2].used}, {wavy[3].date, wavy[3].used},
                                                     {wavy[4].date, wavy[4].used}});
    ASSERT_TRUE(slope.has_value());
    EXPECT_NEAR(*slope, 1.2 * GB, 1.0);
    EXPECT_NEAR(*HistoryAnalytics::daysUntilFull(wavy), 95.0 / 1.2, 1e-6);
}

// A slope needs two different moments: with one point, or two at the same instant, the time spread
// it is divided by is zero. A falling or flat trend never fills the volume, so there is no
// forecast even with a single byte free.
TEST(FillForecast, NoForecastWithoutGrowth) {
    constexpr std::int64_t GB = 1'000'000'000;
    struct Case {
        const char* name;
        std::vector<VolumeUsagePoint> points;
    };
    const Case cases[] = {
        {"no points", {}},
        {"one point", {point(1, GB, GB)}},
        {"same instant", {point(1, GB, GB), point(1, 2 * GB, GB)}},
        {"falling", {point(1, 3 * GB, GB), point(2, 2 * GB, 1)}},
        {"flat with little free", {point(1, 3 * GB, 1), point(2, 3 * GB, 1)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HistoryAnalytics::daysUntilFull(c.points), std::nullopt);
    }
}

}  // namespace
}  // namespace kestrune
