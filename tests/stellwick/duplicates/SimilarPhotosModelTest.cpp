/*
 * Tests the similar-photos model on real files: which series a search finds, which photos it
 * marks, how marks change, and what moving to the Trash, undoing, editing or cancelling does to
 * them. Most tests start from a finished search, in which the largest photo of each series is
 * unmarked and the others are marked. Groups are addressed by position, sunset, shapes and then
 * portrait, which follows from their sizes of four, three and two photos. Searches and moves
 * finish later, so results are read only after a wait.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "Kestrune/foundation/PathUtilities.hpp"
#include "tests/stellwick/duplicates/SimilarPhotosFixture.hpp"

namespace stellwick::testing {
namespace {

using kestrune::testing::exists;
using kestrune::testing::readFile;
using kestrune::testing::writeFile;

// Takes a copy, so two lists can be compared regardless of order while the originals keep theirs.
std::vector<std::string> sorted(std::vector<std::string> paths) {
    std::sort(paths.begin(), paths.end());
    return paths;
}

using SimilarPhotosModelTest = SimilarPhotosFixture;

TEST_F(SimilarPhotosModelTest, TheSearchFindsTheBurstsAndMarksAllButTheLargestOfEach) {
    // Without a scan nothing starts.
    {
        // A second application of its own, since the fixture's has already scanned.
        AppFixture unscanned;
        auto bare = unscanned.makeModel();
        SimilarPhotosModel empty(*bare);
        empty.start();
        EXPECT_FALSE(empty.isRunning());
        EXPECT_FALSE(empty.groups().has_value());
    }

    search();
    ASSERT_TRUE(model().groups().has_value());
    const auto groups = groupPaths();
    ASSERT_EQ(groups.size(), 3u) << "the unrelated photos join no series";
    EXPECT_EQ(sorted(groups[0]), sorted(library->sunset)) << "the biggest series first";
    EXPECT_EQ(sorted(groups[1]), sorted(library->shapes));
    EXPECT_EQ(sorted(groups[2]), sorted(library->portrait));
    std::set<std::string> expected;
    std::int64_t expectedBytes = 0;
    for (const auto& group : *model().groups()) {
        // The strict comparison lets neighbours of equal size pass.
        EXPECT_TRUE(std::is_sorted(group.photos.begin(), group.photos.end(),
                                   [](const auto& a, const auto& b) { return a.size > b.size; }))
            << "largest first";
        // Starts at 1 because the first photo is the one to keep. This gives 3 + 2 + 1 = 6 marks.
        for (std::size_t index = 1; index < group.photos.size(); ++index) {
            expected.insert(group.photos[index].path);
            expectedBytes += group.photos[index].size;
        }
    }
    EXPECT_EQ(model().selection(), expected);
    EXPECT_EQ(model().selectedBytes(), expectedBytes);

    // Cancel after the end keeps the groups and marks.
    model().cancel();
    EXPECT_EQ(groupPaths(), groups);
    EXPECT_EQ(model().selection(), expected);
}

TEST_F(SimilarPhotosModelTest, MarksChangeByPhotoAndByExactFolderAndAlwaysKeepOnePerSeries) {
    search();
    ASSERT_EQ(groupPaths().size(), 3u);
    // This refers to the model's own groups, while the two paths below are copies.
    const auto& portrait = (*model().groups())[2].photos;
    const std::string kept = portrait[0].path;
    const std::string marked = portrait[1].path;

    // With the other portrait marked, marking this one would leave none to keep, so the call
    // changes nothing. Once the other is unmarked, the same call works.
    model().toggle(kept, portrait);
    EXPECT_FALSE(model().selection().contains(kept)) << "the only unmarked photo stays unmarked";
    model().toggle(marked, portrait);
    EXPECT_FALSE(model().selection().contains(marked));
    model().toggle(kept, portrait);
    EXPECT_TRUE(model().selection().contains(kept));

    // Keeping ~/Pictures/Phone: in the sunset series its one photo stays and
    // the rest go, the one in Phone/Old too; the shapes all stay; the
    // portraits, with none there, keep their marks.
    const std::set<std::string> portraitMarks = {kept};
    model().keepPhotos(library->root + "/Phone");
    // The shapes add nothing, though two of them were marked before. With the one portrait that
    // makes four marks.
    std::set<std::string> expected = {library->sunset[0], library->sunset[1], library->sunset[3]};
    expected.insert(portraitMarks.begin(), portraitMarks.end());
    EXPECT_EQ(model().selection(), expected);
}

// The Trash is the one the application learned at start (its data home's,
// outside this home): a shot of a series put there joins no series.
TEST_F(SimilarPhotosModelTest, APhotoInTheTrashJoinsNoSeries) {
    // A byte-for-byte copy carries the same picture and capture date, so only its place can keep
    // it out of the portrait series.
    const std::string trashed =
        writeFile(fixture.trashFolder() + "/files/portrait-2.jpg", readFile(library->portrait[1]));
    // SetUp scanned only the Pictures folder. This scan starts above the home and must finish
    // before the search, which works on the current scan.
    ASSERT_TRUE(scanAndWait(*app, kestrune::PathUtilities::parentPath(fixture.home())));
    search();
    const auto groups = groupPaths();
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(sorted(groups[2]), sorted(library->portrait)) << "the Trash's copy is not a third portrait";
    for (const auto& group : groups) {
        for (const std::string& path : group) EXPECT_NE(path, trashed);
    }
    EXPECT_FALSE(model().selection().contains(trashed));
}

TEST_F(SimilarPhotosModelTest, MovingToTheTrashAndUndoingPutsEveryPhotoBack) {
    search();
    const std::set<std::string> marked = model().selection();
    ASSERT_EQ(marked.size(), 6u);  // 3 + 2 + 1
    std::map<std::string, std::string> contents;
    // Read before the move, while every file is still in place. Unmarked and unrelated photos are
    // included, so the last check also shows that they were left alone.
    for (const std::string& path : library->all()) contents[path] = readFile(path);

    trashAndWait();
    for (const std::string& path : marked) EXPECT_FALSE(exists(path)) << path;
    EXPECT_TRUE(model().selection().empty());
    ASSERT_TRUE(model().groups().has_value());
    // Each series is down to its one kept photo. The result is still present, only empty, unlike
    // the state before any search.
    EXPECT_TRUE(model().groups()->empty()) << "series left with one photo disappear";
    std::int64_t markedBytes = 0;
    // The sizes come from the saved contents, as the files themselves are no longer at their
    // paths.
    for (const std::string& path : marked) markedBytes += static_cast<std::int64_t>(contents[path].size());
    EXPECT_EQ(model().lastRemoval(), (SimilarPhotosModel::Removal{6, markedBytes}));
    EXPECT_FALSE(app->alert().has_value());
    ASSERT_TRUE(app->undoOffer().has_value());
    EXPECT_EQ(app->undoOffer()->records.size(), 6u);

    bool undone = false;
    app->acceptUndoOffer([&] { undone = true; });
    ASSERT_TRUE(waitUntil([&] { return undone; }));
    // Both place and content must match: each original path is read again and compared with its
    // earlier bytes.
    for (const auto& [path, bytes] : contents) EXPECT_EQ(readFile(path), bytes) << path;
}

TEST_F(SimilarPhotosModelTest, AKeeperEditedAfterTheSearchLeavesItsSeriesWholeAndTheAlertCountsIt) {
    search();
    ASSERT_EQ(groupPaths().size(), 3u);
    const std::string keeper = (*model().groups())[0].photos[0].path;  // the sunset series' unmarked photo
    // The paths are copied before the move because the model drops these groups afterwards. Two
    // shapes and one portrait make three.
    std::vector<std::string> othersMarked;
    for (std::size_t group = 1; group < 3; ++group) {
        const auto& photos = (*model().groups())[group].photos;
        for (std::size_t index = 1; index < photos.size(); ++index) othersMarked.push_back(photos[index].path);
    }
    // The six added bytes make the file differ from what the scan saw, so it no longer counts as a
    // kept copy, and removing the marked ones could lose the photo.
    writeFile(keeper, readFile(keeper) + "edited");

    trashAndWait();
    for (const std::string& path : library->sunset) EXPECT_TRUE(exists(path)) << path;
    for (const std::string& path : othersMarked) EXPECT_FALSE(exists(path)) << "the other series go on: " << path;
    ASSERT_TRUE(app->alert().has_value());
    EXPECT_EQ(app->alert()->title, "Some Photos Were Kept");
    EXPECT_EQ(app->alert()->message,
              "In 1 group, the photos you chose to keep are missing or changed since the scan, so nothing in that "
              "group was moved to the Trash. Scan again to review it.");
    // The shapes and portraits are gone from the list, and the sunset series remains with its
    // three marks for four photos.
    ASSERT_EQ(groupPaths().size(), 1u);
    EXPECT_EQ(sorted(groupPaths()[0]), sorted(library->sunset));
    EXPECT_EQ(model().selection().size(), 3u) << "the kept series keeps its marks";
}

// A photo the change stream reported is searched for: Find Again brings the
// scan up to date first, as the Duplicate Finder's does.
TEST_F(SimilarPhotosModelTest, FindAgainAppliesThePendingChangesFirst) {
    search();
    ASSERT_EQ(groupPaths().size(), 3u);
    ASSERT_EQ(groupPaths()[2].size(), 2u);
    const std::string added = library->root + "/Trip/portrait-again.jpg";
    // Copying a portrait keeps its capture date, so the new file belongs to that series.
    writeFile(added, readFile(library->portrait[1]));
    kestrune::FileSystemChangeSet changes;
    changes.changedDirectories = {library->root + "/Trip"};
    // The change is handed over directly instead of waiting for the system to report it. It must
    // still be pending when Find Again is called.
    app->receiveChanges(changes);
    ASSERT_FALSE(app->pendingChanges().changedDirectories.empty());

    model().findAgain();
    EXPECT_TRUE(app->isScanning()) << "the changes are applied first";
    EXPECT_TRUE(model().isRunning()) << "shown as searching meanwhile";
    // Waits for both, since the search comes after the scan and only then knows the added file.
    ASSERT_TRUE(waitUntil([&] { return !app->isScanning() && !model().isRunning(); }, std::chrono::seconds(60)));
    ASSERT_EQ(groupPaths().size(), 3u);
    auto portraits = library->portrait;
    portraits.push_back(added);
    // Portraits and shapes now have three photos each, and the portraits are still expected in
    // third place.
    EXPECT_EQ(sorted(groupPaths()[2]), sorted(portraits));
}

TEST_F(SimilarPhotosModelTest, ACancelledOrReplacedSearchNeverApplies) {
    model().start();
    model().cancel();
    EXPECT_FALSE(model().isRunning());
    EXPECT_EQ(model().progress(), SimilarPhotosModel::Progress{});
    // The condition is never true, so this simply lets 500 ms pass, time for a late result of the
    // cancelled search to show up.
    waitUntil([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_FALSE(model().groups().has_value());

    model().start();
    model().start();  // the first search's groups never show
    int groupsApplied = 0;
    // Connected after both starts, so their own signals are not counted. Signals sent while there
    // are no groups are skipped too.
    QObject::connect(&model(), &SimilarPhotosModel::groupsChanged, [&] {
        if (model().groups()) ++groupsApplied;
    });
    ASSERT_TRUE(waitUntil([&] { return !model().isRunning(); }, std::chrono::seconds(60)));
    // Waits on after the end, so that a late result of the first search would raise the count to
    // two.
    waitUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(groupsApplied, 1);
    EXPECT_EQ(groupPaths().size(), 3u);
}

}  // namespace
}  // namespace stellwick::testing
