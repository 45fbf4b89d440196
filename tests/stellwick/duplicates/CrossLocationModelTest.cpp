#include <gtest/gtest.h>

#include <unistd.h>

#include "Kestrune/foundation/FileStat.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Stellwick/app/AppSettings.hpp"
#include "tests/stellwick/duplicates/CrossLocationFixture.hpp"

namespace stellwick::testing {
namespace {

using Kind = kestrune::RejectedLocation::Kind;
using kestrune::testing::exists;
using kestrune::testing::makeFolders;
using kestrune::testing::readFile;
using kestrune::testing::removeTree;
using kestrune::testing::writeFile;

std::vector<std::string> paths(const std::vector<kestrune::ComparisonLocation>& locations) {
    std::vector<std::string> result;
    for (const auto& location : locations) result.push_back(location.path);
    return result;
}

using CrossLocationModelTest = CrossLocationFixture;

TEST_F(CrossLocationModelTest, AddingValidatesTheWholeListAndRejectionsKeepTheGivenText) {
    fixture.chosenFolders.push_back(std::nullopt);
    bool done = false;
    model().add([&] { done = true; });
    EXPECT_TRUE(done);
    ASSERT_EQ(fixture.panelRequests.size(), 1u);
    EXPECT_EQ(fixture.panelRequests[0].prompt, "Add");
    EXPECT_EQ(fixture.panelRequests[0].message, "Choose a folder or drive to compare.");
    EXPECT_TRUE(model().locations().empty()) << "a cancelled panel changes nothing";

    add(photos);
    add(backup);
    add(trip);
    EXPECT_EQ(paths(model().locations()), (std::vector<std::string>{photos, backup}));
    ASSERT_EQ(model().rejected().size(), 1u);
    EXPECT_EQ(model().rejected()[0].reason, (kestrune::RejectedLocation::Reason{Kind::insideAnotherLocation, "Photos"}));
    EXPECT_EQ(model().rejected()[0].reason.message(), "It’s inside “Photos”, which is already selected.");

    // Adding one already chosen, through a link: exactly that rejection, the
    // earlier one gone, and the path as it was given, not resolved.
    const std::string link = at("Backup link");
    ASSERT_EQ(::symlink(backup.c_str(), link.c_str()), 0);
    add(link);
    EXPECT_EQ(paths(model().locations()), (std::vector<std::string>{photos, backup}));
    ASSERT_EQ(model().rejected().size(), 1u);
    EXPECT_EQ(model().rejected()[0].path, link);
    EXPECT_EQ(model().rejected()[0].reason.kind, Kind::duplicate);

    // Removing the kept location keeps the oldest copy again and clears the rejections.
    model().setKeepLocation(backup);
    model().remove(model().locations()[1]);
    EXPECT_EQ(paths(model().locations()), (std::vector<std::string>{photos}));
    EXPECT_TRUE(model().rejected().empty());
    EXPECT_EQ(model().keepLocation(), std::nullopt);
}

TEST_F(CrossLocationModelTest, CompareKeepTickRemoveAndUndoPutsEveryFileBack) {
    add(photos);
    add(backup);
    add(trip);
    ASSERT_EQ(model().locations().size(), 2u);
    ASSERT_EQ(model().rejected().size(), 1u);

    model().compare();
    EXPECT_TRUE(model().isRunning()) << "running from the click on";
    ASSERT_TRUE(waitUntil([&] { return !model().isRunning(); }));
    ASSERT_TRUE(model().result().has_value());
    EXPECT_FALSE(model().progress().has_value());
    const auto& groups = model().result()->scan.groups;
    ASSERT_EQ(groups.size(), 2u) << "the two files of one size but other content form no group";
    EXPECT_TRUE(model().result()->unavailableLocations.empty());

    // No kept location: the oldest copy of each group stays.
    EXPECT_EQ(model().selection(), (std::set<std::string>{originals[2], originals[3]}));
    EXPECT_EQ(model().selectedBytes(), 35'000);

    // Keep the backup: the photos' copies go instead.
    model().setKeepLocation(backup);
    EXPECT_EQ(model().selection(), (std::set<std::string>{originals[0], originals[1]}));
    EXPECT_TRUE(model().plan().groupsWithoutKeptCopy.empty());

    // Ticking the last unticked copy of a group does nothing; unticking works.
    model().toggle(originals[2]);
    EXPECT_TRUE(model().overrides().empty());
    model().toggle(originals[0]);
    EXPECT_EQ(model().selection(), (std::set<std::string>{originals[1]}));
    model().toggle(originals[2]);
    EXPECT_EQ(model().selection(), (std::set<std::string>{originals[1], originals[2]}));
    // The same kept location keeps the ticks; another drops them.
    model().setKeepLocation(backup);
    EXPECT_EQ(model().overrides().size(), 2u);
    model().setKeepLocation(photos);
    EXPECT_TRUE(model().overrides().empty());
    EXPECT_EQ(model().selection(), (std::set<std::string>{originals[2], originals[3]}));

    trashAndWait();
    ASSERT_TRUE(model().lastOutcome().has_value());
    EXPECT_EQ(model().lastOutcome()->trashed.size(), 2u);
    EXPECT_TRUE(model().lastOutcome()->skipped.empty());
    EXPECT_FALSE(model().lastOutcome()->stoppedReason.has_value());
    EXPECT_FALSE(model().isTrashing());
    EXPECT_FALSE(exists(originals[2]));
    EXPECT_FALSE(exists(originals[3]));
    EXPECT_TRUE(model().result()->scan.groups.empty()) << "groups of one copy leave the result";
    ASSERT_TRUE(app->undoOffer().has_value());
    EXPECT_EQ(app->undoOffer()->records.size(), 2u);
    EXPECT_EQ(app->undoOffer()->records[0].batchID, app->undoOffer()->records[1].batchID);

    bool undone = false;
    app->acceptUndoOffer([&] { undone = true; });
    ASSERT_TRUE(waitUntil([&] { return undone; }));
    EXPECT_FALSE(app->alert().has_value());
    for (const std::string& path : originals) {
        EXPECT_TRUE(exists(path)) << path;
    }
    EXPECT_EQ(readFile(originals[2]), std::string(30'000, 'b'));

    // Opened again after the undo: no outcome of the removal, and the groups
    // as they are now, not as the removal left them.
    model().reopen();
    EXPECT_FALSE(model().lastOutcome().has_value());
    EXPECT_TRUE(model().isRunning());
    ASSERT_TRUE(waitUntil([&] { return !model().isRunning(); }));
    ASSERT_TRUE(model().result().has_value());
    EXPECT_EQ(model().result()->scan.groups.size(), 2u);
}

// A removal is read again where the copies were and where they went: with
// the Trash inside the scanned folder, nothing of it stays pending once the
// watcher's reports are in; a change made outside meanwhile does.
TEST_F(CrossLocationModelTest, ARemovalLeavesNothingPendingWithTheTrashInsideTheScannedFolder) {
    const std::string elsewhere = makeFolders(at("Elsewhere"));
    ASSERT_TRUE(scanAndWait(*app, fixture.path("")));
    ASSERT_TRUE(kestrune::PathUtilities::isWithin(fixture.trashFolder(), app->tree()->rootPath(), false));
    // Nothing a notice would show. The application's own database lies in the
    // scanned folder too: its writes move the stream's last event on, and no more.
    ASSERT_TRUE(app->pendingChanges().changedDirectories.empty());
    ASSERT_FALSE(app->pendingChanges().requiresFullRescan);
    add(photos);
    add(backup);
    compareAndWait();
    ASSERT_EQ(model().selection().size(), 2u);
    trashAndWait();
    ASSERT_EQ(model().lastOutcome()->trashed.size(), 2u);
    ASSERT_TRUE(changeOutsideAndWaitForItsReport(*app, elsewhere));
    EXPECT_EQ(app->pendingChanges().changedDirectories, std::set<std::string>{elsewhere});
}

TEST_F(CrossLocationModelTest, AKeeperGoneOrChangedBeforeTheRemovalStopsItWithNothingMoved) {
    struct Case {
        const char* name;
        std::function<void(const std::string& backup, const std::vector<std::string>& originals)> change;
    };
    const Case cases[] = {
        {"the kept location was removed", [](const std::string& kept, const auto&) { removeTree(kept); }},
        {"the kept copies were edited",
         [](const std::string&, const std::vector<std::string>& files) {
             writeFile(files[2], std::string(30'000, 'c'));
             writeFile(files[3], std::string(5'000, 'm'));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        add(photos);
        add(backup);
        compareAndWait();
        ASSERT_TRUE(model().result().has_value());
        model().setKeepLocation(backup);
        ASSERT_EQ(model().selection().size(), 2u);

        c.change(backup, originals);
        trashAndWait();
        ASSERT_TRUE(model().lastOutcome().has_value());
        EXPECT_TRUE(model().lastOutcome()->trashed.empty());
        EXPECT_EQ(model().lastOutcome()->stoppedReason,
                  "A copy that should be kept couldn’t be verified, so nothing more was removed.");
        EXPECT_EQ(model().lastOutcome()->skipped.size(), 2u);
        EXPECT_TRUE(exists(originals[0]));
        EXPECT_TRUE(exists(originals[1]));
        EXPECT_EQ(model().result()->scan.groups.size(), 2u) << "nothing moved, so every group stays";
        EXPECT_FALSE(app->undoOffer().has_value());
    }
}

TEST_F(CrossLocationModelTest, CancellingOrLosingLocationsLeavesNoResult) {
    add(photos);
    add(backup);
    model().compare();
    model().cancel();
    EXPECT_FALSE(model().isRunning());
    waitUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_FALSE(model().result().has_value()) << "the late end of the cancelled run changes nothing";
    EXPECT_FALSE(model().progress().has_value());
    EXPECT_FALSE(model().isRunning());
    EXPECT_FALSE(app->alert().has_value());

    // A folder deleted since it was added: it shows among the rejections,
    // and with one location left nothing runs.
    compareAndWait();
    ASSERT_TRUE(model().result().has_value());
    model().setKeepLocation(backup);
    removeTree(backup);
    compareAndWait();
    EXPECT_FALSE(model().result().has_value());
    EXPECT_EQ(paths(model().locations()), (std::vector<std::string>{photos}));
    ASSERT_EQ(model().rejected().size(), 1u);
    EXPECT_EQ(model().rejected()[0].reason.kind, Kind::notFound);
    EXPECT_EQ(model().keepLocation(), backup) << "the re-validation leaves the kept location alone";

    model().compare();  // one location: nothing at all
    EXPECT_FALSE(model().isRunning());
}

TEST_F(CrossLocationModelTest, ProtectedAndManagedCopiesAreNeverTicked) {
    app->settings().setProtectedFolders({backup + "/Notes"});
    add(photos);
    add(backup);
    compareAndWait();
    ASSERT_TRUE(model().result().has_value());
    model().setKeepLocation(photos);
    EXPECT_EQ(model().selection(), (std::set<std::string>{originals[2]}));
    EXPECT_FALSE(model().isRemovable(originals[3]));
    model().toggle(originals[3]);
    EXPECT_EQ(model().selection(), (std::set<std::string>{originals[2]}));
}

// A copy that is not the user's own (a code library an application loads)
// is never ticked, though it lies in a compared location.
TEST_F(CrossLocationModelTest, ACopyAnApplicationLoadsIsNeverTicked) {
    const std::string library(9'000, 'l');
    writeFile(photos + "/libfilter.so", library);
    const std::string copy = writeFile(backup + "/libfilter.so", library);
    add(photos);
    add(backup);
    compareAndWait();
    ASSERT_TRUE(model().result().has_value());
    model().setKeepLocation(photos);
    EXPECT_FALSE(model().isRemovable(copy));
    EXPECT_FALSE(model().selection().contains(copy));
    model().toggle(copy);
    EXPECT_FALSE(model().selection().contains(copy));
}

// A copy on a drive of its own goes to that drive's Trash, and undo brings it back.
TEST_F(CrossLocationModelTest, ACopyOnAnotherDriveGoesToThatDrivesTrashAndComesBack) {
    LoopDrive drive(fixture.path(""), at("Drive"));
    if (!drive.isMounted()) GTEST_SKIP() << drive.whyNot();
    const std::string copy = writeFile(at("Drive/Pictures/beach.jpg"), std::string(30'000, 'b'));
    setModified(copy, 3'000'000);
    add(photos);
    add(at("Drive"));
    ASSERT_EQ(model().locations().size(), 2u);
    const auto probe = kestrune::LiveVolumeIdentityProbe().identity(at("Drive"));
    ASSERT_TRUE(probe.has_value());
    EXPECT_EQ(model().locations()[1].volume, probe);
    EXPECT_NE(probe->device, kestrune::LiveVolumeIdentityProbe().identity(photos)->device);

    compareAndWait();
    ASSERT_TRUE(model().result().has_value());
    ASSERT_EQ(model().result()->scan.groups.size(), 1u);
    EXPECT_EQ(model().selection(), (std::set<std::string>{copy})) << "the newer copy on the drive goes";

    trashAndWait();
    ASSERT_TRUE(model().lastOutcome().has_value());
    ASSERT_EQ(model().lastOutcome()->trashed.size(), 1u);
    const auto& record = model().lastOutcome()->trashed[0];
    const std::string driveTrash = at("Drive/.Trash-" + std::to_string(::getuid()));
    ASSERT_TRUE(record.destinationPath.has_value());
    EXPECT_EQ(*record.destinationPath, driveTrash + "/files/beach.jpg");
    EXPECT_TRUE(exists(driveTrash + "/info/beach.jpg.trashinfo"));
    EXPECT_GT(model().lastOutcome()->bytesTrashed, 0);
    EXPECT_FALSE(exists(copy));

    bool undone = false;
    app->acceptUndoOffer([&] { undone = true; });
    ASSERT_TRUE(waitUntil([&] { return undone; }));
    EXPECT_TRUE(exists(copy));
    EXPECT_EQ(readFile(copy), std::string(30'000, 'b'));
    EXPECT_FALSE(exists(driveTrash + "/files/beach.jpg"));
}

}  // namespace
}  // namespace stellwick::testing
