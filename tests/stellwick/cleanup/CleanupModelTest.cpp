#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "Kestrune/scanning/ScanCache.hpp"
#include "Stellwick/cleanup/CategoryHeader.hpp"
#include "Stellwick/cleanup/UnavailableSimulators.hpp"
#include "Stellwick/dashboard/SuggestionCards.hpp"
#include "tests/stellwick/cleanup/CleanupFixture.hpp"
#include "tests/support/MountedFileSystem.hpp"

namespace stellwick::testing {
namespace {

using kestrune::CleanupCategory;
using kestrune::CleanupCategoryResult;
using kestrune::CleanupItem;
using kestrune::testing::exists;

bool contains(const std::vector<std::string>& paths, const std::string& path) {
    return std::find(paths.begin(), paths.end(), path) != paths.end();
}

bool noneUnder(const std::vector<CleanupCategoryResult>& results, const std::string& folder) {
    for (const auto& result : results) {
        for (const auto& item : result.items) {
            if (item.path.starts_with(folder + "/")) return false;
        }
    }
    return true;
}

CleanupItem item(std::string path, CleanupCategory category, std::int64_t allocated) {
    CleanupItem made;
    made.path = path;
    made.name = path.substr(path.find_last_of('/') + 1);
    made.category = category;
    made.logicalSize = allocated;
    made.allocatedSize = allocated;
    made.estimatedRecoverable = category == CleanupCategory::fastGrowingFolders ? 0 : allocated;
    return made;
}

using CleanupModelTest = CleanupFixture;

// The main road: a finished scan of the home is analysed without being asked;
// three items of three categories (one of them also listed in a fourth, one a
// folder) go to the Trash as one batch, and an undo brings every file back so
// that a new analysis finds what the first did.
TEST_F(CleanupModelTest, ScanAnalyseTrashThreeCategoriesAndUndo) {
    ASSERT_TRUE(scanAndAnalyze());
    CleanupModel& cleanup = cleanupModel(*model);
    const auto before = cleanup.results();

    EXPECT_TRUE(contains(paths(CleanupCategory::appCaches), cache));
    EXPECT_TRUE(contains(paths(CleanupCategory::downloadsClutter), download));
    EXPECT_TRUE(contains(paths(CleanupCategory::installers), download));
    EXPECT_TRUE(contains(paths(CleanupCategory::oldScreenshots), screenshot));
    EXPECT_FALSE(contains(paths(CleanupCategory::downloadsClutter), recent));
    EXPECT_TRUE(noneUnder(before, fixture.home() + "/Keep"));
    // Nothing chosen before: the first category with items is shown.
    EXPECT_EQ(cleanup.selectedCategory(), CleanupCategory::downloadsClutter);

    cleanup.setSelection({cache, download, screenshot});
    ASSERT_EQ(cleanup.selectedItems().size(), 3u);  // the package once, though listed twice
    bool done = false;
    cleanup.trashSelected([&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));

    EXPECT_FALSE(exists(cache));
    EXPECT_FALSE(exists(download));
    EXPECT_FALSE(exists(screenshot));
    EXPECT_TRUE(cleanup.selection().empty());
    EXPECT_FALSE(contains(paths(CleanupCategory::installers), download));
    EXPECT_FALSE(contains(paths(CleanupCategory::downloadsClutter), download));
    EXPECT_TRUE(cleanup.cloudDeleteCandidates().empty());
    EXPECT_FALSE(model->alert().has_value());
    ASSERT_TRUE(model->undoOffer().has_value());
    EXPECT_EQ(model->undoOffer()->records.size(), 3u);  // one batch, one record per item
    EXPECT_EQ(model->undoOffer()->message, QStringLiteral("Moved 3 items to the Trash"));

    bool undone = false;
    model->acceptUndoOffer([&] { undone = true; });
    ASSERT_TRUE(waitUntil([&] { return undone; }));
    EXPECT_TRUE(exists(cache + "/blob.bin"));
    EXPECT_TRUE(exists(download));
    EXPECT_TRUE(exists(screenshot));
    // The undo puts the items back into the results, as a new scan does.
    ASSERT_TRUE(waitUntil([&] { return contains(paths(CleanupCategory::oldScreenshots), screenshot); }));
    ASSERT_TRUE(scanAndAnalyze());
    EXPECT_EQ(cleanup.results(), before);
}

// An old package in Downloads is listed under Old Installers and Downloads
// Clutter: the review shows it under the category it was ticked in.
TEST_F(CleanupModelTest, ATickedItemKeepsTheCategoryItWasTickedIn) {
    ASSERT_TRUE(scanAndAnalyze());
    CleanupModel& cleanup = cleanupModel(*model);
    ASSERT_TRUE(contains(paths(CleanupCategory::installers), download));
    ASSERT_TRUE(contains(paths(CleanupCategory::downloadsClutter), download));
    for (const CleanupCategory category : {CleanupCategory::installers, CleanupCategory::downloadsClutter}) {
        SCOPED_TRACE(std::string(kestrune::rawValue(category)));
        for (const bool one : {true, false}) {
            cleanup.setSelection({});
            cleanup.setSelectedCategory(category);
            if (one) {
                cleanup.insertIntoSelection(download);
            } else {
                cleanup.setSelection({download});
            }
            // Looking at another category later changes nothing.
            cleanup.setSelectedCategory(CleanupCategory::largeFiles);
            const auto items = cleanup.selectedItems();
            ASSERT_EQ(items.size(), 1u);
            EXPECT_EQ(items[0].category, category);
        }
    }
}

// An undo puts trashed items back: the list shows them again without a Refresh.
TEST_F(CleanupModelTest, AnUndoBringsTheItemsBackIntoTheList) {
    ASSERT_TRUE(scanAndAnalyze());
    CleanupModel& cleanup = cleanupModel(*model);
    cleanup.setSelection({download});
    bool done = false;
    cleanup.trashSelected([&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    ASSERT_FALSE(exists(download));
    ASSERT_FALSE(contains(paths(CleanupCategory::installers), download));
    ASSERT_TRUE(model->undoOffer().has_value());

    done = false;
    model->acceptUndoOffer([&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    ASSERT_TRUE(exists(download));
    ASSERT_TRUE(waitUntil([&] { return !cleanup.isAnalyzing() && contains(paths(CleanupCategory::installers), download); }));
    EXPECT_TRUE(contains(paths(CleanupCategory::downloadsClutter), download));
}

// A file changed since the analysis is not moved: it stays on disk, in the
// results and ticked, and the alert names it. A folder protected after the
// analysis takes its items off the list and out of the selection at once.
TEST_F(CleanupModelTest, ChangedOrNewlyProtectedItemsStay) {
    ASSERT_TRUE(scanAndAnalyze());
    CleanupModel& cleanup = cleanupModel(*model);
    {
        std::ofstream edit(screenshot, std::ios::app);
        edit << "edited";
    }
    cleanup.setSelection({screenshot, cache, download});
    model->settings().setProtectedFolders({fixture.home() + "/Keep", fixture.home() + "/Library/Caches"});
    EXPECT_FALSE(contains(paths(CleanupCategory::appCaches), cache));
    EXPECT_EQ(cleanup.selection(), (std::set<std::string>{screenshot, download}));
    bool done = false;
    cleanup.trashSelected([&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));

    EXPECT_TRUE(exists(screenshot));
    EXPECT_TRUE(exists(cache + "/blob.bin"));
    EXPECT_FALSE(exists(download));
    EXPECT_EQ(cleanup.selection(), (std::set<std::string>{screenshot}));
    EXPECT_TRUE(contains(paths(CleanupCategory::oldScreenshots), screenshot));
    ASSERT_TRUE(model->alert().has_value());
    EXPECT_TRUE(model->alert()->message.contains(QStringLiteral("Screenshot from 2026-01-01.png")));
    EXPECT_TRUE(cleanup.cloudDeleteCandidates().empty());
}

// A home with a folder, Growing, scanned, analysed and recorded while
// small; it grows past the growth threshold afterwards.
class GrowingFolderTest : public CleanupFixture {
protected:
    void scanWhileSmallThenGrow() {
        kestrune::CleanupConfiguration configuration;
        configuration.growthThreshold = 100 << 20;
        model->settings().setCleanup(configuration);
        kestrune::testing::writeFile(growing + "/seed.txt", std::string(8000, 's'));
        ASSERT_TRUE(scanAndAnalyze());
        ASSERT_TRUE(waitUntil([&] { return model->lastScan().has_value(); }));
        EXPECT_TRUE(paths(CleanupCategory::fastGrowingFolders).empty());
        allocate(growing + "/blob.bin", 150 << 20);
    }

    std::string growing = fixture.home() + "/Growing";
};

// A finished scan is analysed once, when it is recorded: the first results
// it shows already hold the folder that grew since the scan before, and the
// section reads as analysing from the scan's end to those results.
TEST_F(GrowingFolderTest, AFinishedScanIsAnalysedOnceWhenItIsRecorded) {
    ASSERT_NO_FATAL_FAILURE(scanWhileSmallThenGrow());

    CleanupModel& cleanup = cleanupModel(*model);
    int analysesEnded = 0;
    std::vector<bool> shownWithGrowth;
    bool idleBeforeResults = false;
    QObject context;
    QObject::connect(&cleanup, &CleanupModel::isAnalyzingChanged, &context, [&] {
        if (!cleanup.isAnalyzing()) ++analysesEnded;
    });
    QObject::connect(&cleanup, &CleanupModel::resultsChanged, &context, [&] {
        if (!cleanup.results().empty()) shownWithGrowth.push_back(contains(paths(CleanupCategory::fastGrowingFolders), growing));
    });
    QObject::connect(model.get(), &AppModel::treeChanged, &context, [&] {
        // From the new tree on, the section analyses until its results come.
        QObject::connect(&cleanup, &CleanupModel::isAnalyzingChanged, &context, [&] {
            if (!cleanup.isAnalyzing() && cleanup.results().empty()) idleBeforeResults = true;
        });
    });
    ASSERT_TRUE(scanAndWait(*model, fixture.home()));
    ASSERT_TRUE(waitForAnalysis());
    EXPECT_EQ(shownWithGrowth, std::vector<bool>{true});
    EXPECT_EQ(analysesEnded, 1);
    EXPECT_FALSE(idleBeforeResults);
}

// A folder that grew since the previous recorded scan of the home is found
// after the new scan.
TEST_F(GrowingFolderTest, FolderThatGrewSinceThePreviousScanIsFound) {
    ASSERT_NO_FATAL_FAILURE(scanWhileSmallThenGrow());
    ASSERT_TRUE(scanAndWait(*model, fixture.home()));
    ASSERT_TRUE(waitUntil([&] { return contains(paths(CleanupCategory::fastGrowingFolders), growing); }));
    const auto* result = cleanupModel(*model).result(CleanupCategory::fastGrowingFolders);
    EXPECT_EQ(result->items.front().estimatedRecoverable, 0);
    for (const auto& recommendation : cleanupModel(*model).recommendations()) {
        EXPECT_NE(recommendation.category, CleanupCategory::fastGrowingFolders);  // shown for review only
    }
}

// Fast-growing folders are shown for review only: a selection of nothing
// else starts no batch. Removal prunes exact paths and keeps emptied
// categories; recommendations leave out growth and empty categories.
TEST_F(CleanupModelTest, ResultsPruneAndRecommendationsFollowTheRules) {
    CleanupModel& cleanup = cleanupModel(*model);
    const std::string grown = fixture.home() + "/Downloads";
    cleanup.setResults({
        {CleanupCategory::largeFiles, {item(download, CleanupCategory::largeFiles, 10)}},
        {CleanupCategory::oldFiles, {item(download, CleanupCategory::oldFiles, 10), item(recent, CleanupCategory::oldFiles, 5)}},
        {CleanupCategory::installers, {}},
        {CleanupCategory::emptyFolders, {item(kept, CleanupCategory::emptyFolders, 30)}},
        {CleanupCategory::fastGrowingFolders, {item(grown, CleanupCategory::fastGrowingFolders, 900)}},
    });
    std::vector<CleanupCategory> order;
    for (const auto& result : cleanup.recommendations()) order.push_back(result.category);
    EXPECT_EQ(order, (std::vector<CleanupCategory>{CleanupCategory::emptyFolders, CleanupCategory::oldFiles,
                                                   CleanupCategory::largeFiles}));

    cleanup.setSelection({grown});
    bool done = false;
    cleanup.trashSelected([&] { done = true; });
    EXPECT_TRUE(done);  // nothing to move: at once, no batch
    EXPECT_TRUE(exists(grown));
    EXPECT_FALSE(model->undoOffer().has_value());

    cleanup.setSelection({download, recent});
    cleanup.removeFromResults({download});
    EXPECT_EQ(cleanup.selection(), (std::set<std::string>{recent}));
    ASSERT_EQ(cleanup.results().size(), 5u);
    EXPECT_TRUE(cleanup.results()[0].items.empty());  // the category stays, empty
    EXPECT_EQ(cleanup.results()[1].items.size(), 1u);
}

// The scope: a cloud drive outside the scanned folder is scanned once and
// kept; its results hold only the drive's items; back on this computer the
// results are emptied and the current tree is analysed, the category kept.
TEST_F(CleanupModelTest, CloudScopeScansTheDriveOnceAndReturnsToThisComputer) {
    const std::string drive = fixture.home() + "/Library/CloudStorage/Dropbox-Me";
    writeAged(drive + "/old.deb", 5000, 100);
    const std::string projects = fixture.makeProjects();
    ASSERT_TRUE(scanAndWait(*model, projects));
    CleanupModel& cleanup = cleanupModel(*model);
    ASSERT_TRUE(waitUntil([&] { return !cleanup.isAnalyzing() && cleanup.analyzedTreeDate().has_value(); }));
    cleanup.setSelectedCategory(CleanupCategory::largeFiles);

    EXPECT_EQ(cleanup.cloudRootName(drive), QStringLiteral("Dropbox"));
    EXPECT_EQ(cleanup.cloudRootName(projects), QStringLiteral("Projects"));
    cleanup.setCloudRoot(drive);
    EXPECT_TRUE(cleanup.results().empty());
    ASSERT_TRUE(waitUntil([&] { return !cleanup.isAnalyzing() && !cleanup.results().empty(); }));
    EXPECT_EQ(cleanup.results().size(), 11u);  // the folder preset's categories
    EXPECT_EQ(cleanup.selectedCategory(), CleanupCategory::installers);
    EXPECT_TRUE(contains(paths(CleanupCategory::installers), drive + "/old.deb"));
    ASSERT_NE(cleanup.cloudTree(), nullptr);
    const auto kept = cleanup.cloudTree();

    // A finished scan empties the results; the screen's next request reuses the kept drive.
    cleanup.clearResults();
    cleanup.analyzeIfNeeded();
    ASSERT_TRUE(waitUntil([&] { return !cleanup.isAnalyzing() && !cleanup.results().empty(); }));
    EXPECT_EQ(cleanup.cloudTree(), kept);

    cleanup.setCloudRoot(std::nullopt);
    EXPECT_EQ(cleanup.cloudTree(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return !cleanup.isAnalyzing() && !cleanup.results().empty(); }));
    EXPECT_EQ(cleanup.results().size(), 13u);
    EXPECT_EQ(cleanup.selectedCategory(), CleanupCategory::installers);
    EXPECT_TRUE(paths(CleanupCategory::installers).empty());
}

// The Dashboard's card lists the recommendations, most recoverable first, and
// a row opens its category in Smart Cleanup.
TEST_F(CleanupModelTest, DashboardCardShowsRecommendationsAndOpensTheCategory) {
    RecommendationsCard card(*model);
    ASSERT_TRUE(scanAndAnalyze());
    CleanupModel& cleanup = cleanupModel(*model);
    const auto recommendations = cleanup.recommendations();
    ASSERT_FALSE(recommendations.empty());
    EXPECT_EQ(recommendations.front().category, CleanupCategory::appCaches);  // 60 MiB outweighs the rest
    QList<QPushButton*> rows;
    ASSERT_TRUE(waitUntil([&] {
        rows = card.findChildren<QPushButton*>(QStringLiteral("suggestionRow"));
        return static_cast<std::size_t>(rows.size()) == std::min<std::size_t>(recommendations.size(), 5);
    }));
    cleanup.setSelectedCategory(std::nullopt);
    rows.front()->click();
    EXPECT_EQ(cleanup.selectedCategory(), CleanupCategory::appCaches);
    EXPECT_EQ(model->selection(), SidebarSection::cleanup);
}

// After a restart the scan comes back from the cache without any analysis:
// the card does not call the home tidy, it analyses and shows what it finds.
TEST_F(CleanupModelTest, TheDashboardCardAnalysesARestoredScan) {
    ASSERT_TRUE(scanAndWait(*model, fixture.home()));
    ASSERT_TRUE(model->cache().save(*model->tree()).has_value());
    model.reset();
    model = fixture.makeModel();
    ASSERT_NE(model->tree(), nullptr);
    ASSERT_TRUE(model->treeIsFromCache());
    CleanupModel& cleanup = cleanupModel(*model);
    ASSERT_FALSE(cleanup.isAnalysisCurrent());

    RecommendationsCard card(*model);
    const auto said = [&] {
        const auto* text = card.findChild<QLabel*>(QStringLiteral("suggestionsText"));
        return text ? text->text() : QString();
    };
    EXPECT_NE(said(), "Nothing stands out. Your scanned folder looks tidy.");
    QList<QPushButton*> rows;
    ASSERT_TRUE(waitUntil([&] {
        EXPECT_NE(said(), "Nothing stands out. Your scanned folder looks tidy.");
        rows = card.findChildren<QPushButton*>(QStringLiteral("suggestionRow"));
        return !rows.isEmpty();
    }));
    EXPECT_TRUE(cleanup.isAnalysisCurrent());
    EXPECT_EQ(static_cast<std::size_t>(rows.size()), std::min<std::size_t>(cleanup.recommendations().size(), 5));
}

// A drive on a volume without a usable Trash: what the Trash refuses is no
// failure to report but a candidate for deletion, which then removes it for
// good, without an undo offer, and empties the candidates.
TEST_F(CleanupModelTest, ItemsTheTrashRefusesBecomeCloudDeletionCandidates) {
    const std::string drive = fixture.home() + "/Library/CloudStorage/Dropbox-Me";
    kestrune::testing::MountedFileSystem volume(drive, "tmpfs", "size=8m");
    ASSERT_TRUE(volume.isMounted());
    kestrune::testing::writeFile(drive + "/.Trash-" + std::to_string(::getuid()), "a file where the Trash would go");
    const std::string newer = drive + "/old.deb";
    const std::string older = drive + "/older.deb";
    writeAged(newer, 5000, 100);
    writeAged(older, 4000, 200);
    CleanupModel& cleanup = cleanupModel(*model);
    cleanup.setCloudRoot(drive);
    ASSERT_TRUE(waitUntil([&] { return !cleanup.isAnalyzing() && !cleanup.results().empty(); }));
    ASSERT_EQ(paths(CleanupCategory::installers), (std::vector<std::string>{newer, older}));

    cleanup.setSelection({older, newer});
    bool done = false;
    cleanup.trashSelected([&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_TRUE(exists(newer));
    EXPECT_TRUE(exists(older));
    EXPECT_FALSE(model->alert().has_value());
    std::vector<std::string> candidates;
    for (const auto& candidate : cleanup.cloudDeleteCandidates()) candidates.push_back(candidate.path);
    EXPECT_EQ(candidates, (std::vector<std::string>{newer, older}));
    EXPECT_EQ(cleanup.selection().size(), 2u);

    done = false;
    cleanup.deleteFromCloud(cleanup.cloudDeleteCandidates(), [&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_FALSE(exists(newer));
    EXPECT_FALSE(exists(older));
    EXPECT_TRUE(cleanup.cloudDeleteCandidates().empty());
    EXPECT_TRUE(cleanup.selection().empty());
    EXPECT_TRUE(paths(CleanupCategory::installers).empty());
    EXPECT_FALSE(model->undoOffer().has_value());
    EXPECT_FALSE(model->alert().has_value());
}

// The deletion for good compares each candidate with the item the analysis
// found: a look-alike put at its path since (same name, size and date,
// another file) is not deleted, and the item seen, kept aside, is untouched.
TEST_F(CleanupModelTest, ALookAlikeInACandidatesPlaceIsNotDeletedForGood) {
    const std::string drive = fixture.home() + "/Library/CloudStorage/Dropbox-Me";
    kestrune::testing::MountedFileSystem volume(drive, "tmpfs", "size=8m");
    if (!volume.isMounted()) GTEST_SKIP() << "mounting a tmpfs needs root; CI runs the tests as root";
    kestrune::testing::writeFile(drive + "/.Trash-" + std::to_string(::getuid()), "a file where the Trash would go");
    const std::string newer = drive + "/old.deb";
    const std::string older = drive + "/older.deb";
    writeAged(newer, 5000, 100);
    writeAged(older, 4000, 200);
    CleanupModel& cleanup = cleanupModel(*model);
    cleanup.setCloudRoot(drive);
    ASSERT_TRUE(waitUntil([&] { return !cleanup.isAnalyzing() && !cleanup.results().empty(); }));
    cleanup.setSelection({older, newer});
    bool done = false;
    cleanup.trashSelected([&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    ASSERT_EQ(cleanup.cloudDeleteCandidates().size(), 2u);

    struct stat seen {};
    ASSERT_EQ(::lstat(older.c_str(), &seen), 0);
    ASSERT_EQ(::rename(older.c_str(), (older + ".seen").c_str()), 0);
    const std::string lookAlike(static_cast<std::size_t>(seen.st_size), 'l');
    kestrune::testing::writeFile(older, lookAlike);
    const timespec times[2] = {seen.st_atim, seen.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, older.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);

    done = false;
    cleanup.deleteFromCloud(cleanup.cloudDeleteCandidates(), [&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_FALSE(exists(newer));
    EXPECT_EQ(kestrune::testing::readFile(older), lookAlike);
    EXPECT_TRUE(exists(older + ".seen"));
    EXPECT_EQ(paths(CleanupCategory::installers), std::vector<std::string>{older});
}

// A second disk whose top the Trash cannot use, with no cloud drive about it:
// the refusal is an ordinary failure, reported with its reason, and no offer
// to delete anything for good is made.
TEST_F(CleanupModelTest, ALocalItemTheTrashRefusesIsReportedNotOfferedForDeletion) {
    const std::string drive = fixture.home() + "/Data";
    kestrune::testing::MountedFileSystem volume(drive, "tmpfs", "size=8m");
    ASSERT_TRUE(volume.isMounted());
    kestrune::testing::writeFile(drive + "/.Trash-" + std::to_string(::getuid()), "a file where the Trash would go");
    const std::string package = drive + "/old.deb";
    writeAged(package, 5000, 100);
    ASSERT_TRUE(scanAndWait(*model, drive));
    ASSERT_TRUE(waitForAnalysis());
    ASSERT_EQ(paths(CleanupCategory::installers), std::vector<std::string>{package});

    CleanupModel& cleanup = cleanupModel(*model);
    cleanup.setSelection({package});
    bool done = false;
    cleanup.trashSelected([&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_TRUE(exists(package));
    EXPECT_TRUE(cleanup.cloudDeleteCandidates().empty());
    ASSERT_TRUE(model->alert().has_value());
    EXPECT_EQ(model->alert()->title, "The Operation Failed");
    EXPECT_EQ(model->alert()->message,
              "• “old.deb” is on a disk without a Trash, so it wasn’t moved. Nothing was deleted.");
    EXPECT_TRUE(model->alert()->revealPaths.empty());
}

// --- Unavailable simulators ------------------------------------------------------------

TEST(UnavailableSimulators, CountsTheArraysUnderDevicesAndNothingElse) {
    struct Case {
        const char* name;
        const char* output;
        int expected;
    };
    const Case cases[] = {
        {"two runtimes", R"({"devices":{"iOS-16":[{},{}],"iOS-15":[{},{},{}]}})", 5},
        {"no devices", R"({"devices":{}})", 0},
        {"devices as an array", R"({"devices":[[{}]]})", 0},
        {"one value not an array", R"({"devices":{"a":[{}],"b":{}}})", 0},
        {"no devices key", R"({"runtimes":{"a":[{}]}})", 0},
        {"top level not an object", R"([1,2])", 0},
        {"not JSON", "simctl: error", 0},
        {"empty", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UnavailableSimulators::countInListing(c.output), c.expected);
    }
}

class SimulatorTest : public CleanupFixture {
protected:
    // A stand-in for the developer tools: "simctl list" prints the listing
    // file, exits 1 when the file "fail" exists; "simctl delete unavailable"
    // replaces the listing with the one of "after". Each call is logged.
    void SetUp() override {
        CleanupFixture::SetUp();
        tool = fixture.path("tools/xcrun");
        kestrune::testing::writeFile(tool,
                                     "#!/bin/sh\n"
                                     "dir=$(dirname \"$0\")\n"
                                     "echo \"$*\" >> \"$dir/calls\"\n"
                                     "[ \"$1\" = simctl ] || exit 2\n"
                                     "case \"$2\" in\n"
                                     "  list) [ -f \"$dir/fail\" ] && exit 1; cat \"$dir/listing\";;\n"
                                     "  delete) cp \"$dir/after\" \"$dir/listing\";;\n"
                                     "esac\n");
        ::chmod(tool.c_str(), 0755);
        listing(R"({"devices":{"com.apple.iOS-16-0":[{"name":"a"},{"name":"b"}],"com.apple.iOS-15-0":[{},{},{}]}})");
        kestrune::testing::writeFile(fixture.path("tools/after"), R"({"devices":{"com.apple.iOS-16-0":[{}]}})");
        cleanupModel(*model).setSimulatorTool(tool);
    }
    void listing(const std::string& text) { kestrune::testing::writeFile(fixture.path("tools/listing"), text); }
    std::string calls() { return kestrune::testing::readFile(fixture.path("tools/calls")); }

    std::string tool;
};

TEST_F(SimulatorTest, NoSimulatorFolderStartsNoProcess) {
    CleanupModel& cleanup = cleanupModel(*model);
    cleanup.refreshUnavailableSimulators();
    waitUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(cleanup.unavailableSimulators(), 0);
    EXPECT_EQ(calls(), "");
}

TEST_F(SimulatorTest, CountsRecountsAfterADeleteAndFallsToZeroOnFailure) {
    kestrune::testing::makeFolders(fixture.home() + "/Library/Developer/CoreSimulator");
    CleanupModel& cleanup = cleanupModel(*model);
    cleanup.refreshUnavailableSimulators();
    ASSERT_TRUE(waitUntil([&] { return cleanup.unavailableSimulators() == 5; }));
    EXPECT_EQ(calls(), "simctl list devices unavailable -j\n");

    cleanup.deleteUnavailableSimulators();
    ASSERT_TRUE(waitUntil([&] { return cleanup.unavailableSimulators() == 1; }));
    EXPECT_EQ(calls(), "simctl list devices unavailable -j\nsimctl delete unavailable\n"
                       "simctl list devices unavailable -j\n");

    listing("no devices here");
    cleanup.refreshUnavailableSimulators();
    ASSERT_TRUE(waitUntil([&] { return cleanup.unavailableSimulators() == 0; }));

    listing(R"({"devices":{"a":[{},{}]}})");
    cleanup.refreshUnavailableSimulators();
    ASSERT_TRUE(waitUntil([&] { return cleanup.unavailableSimulators() == 2; }));
    kestrune::testing::writeFile(fixture.path("tools/fail"), "");
    cleanup.refreshUnavailableSimulators();
    ASSERT_TRUE(waitUntil([&] { return cleanup.unavailableSimulators() == 0; }));

    // Without the developer tools (their launcher is missing here) the count is 0.
    listing(R"({"devices":{"a":[{},{}]}})");
    kestrune::testing::removeTree(fixture.path("tools/fail"));
    cleanup.refreshUnavailableSimulators();
    ASSERT_TRUE(waitUntil([&] { return cleanup.unavailableSimulators() == 2; }));
    cleanup.setSimulatorTool(std::string(UnavailableSimulators::defaultTool));
    cleanup.refreshUnavailableSimulators();
    ASSERT_TRUE(waitUntil([&] { return cleanup.unavailableSimulators() == 0; }));
}

// The developer files' header offers the deletion only while the count is
// at least 1, behind a question; Cancel runs nothing, Delete recounts.
TEST_F(SimulatorTest, HeaderAsksBeforeTheToolDeletes) {
    kestrune::testing::makeFolders(fixture.home() + "/Library/Developer/CoreSimulator");
    CleanupModel& cleanup = cleanupModel(*model);
    CategoryHeader header(cleanup, CleanupCategory::developerFiles);
    header.show();
    auto* button = header.findChild<QPushButton*>(QStringLiteral("cleanupRemoveSimulators"));
    EXPECT_FALSE(button->isVisibleTo(&header));
    cleanup.refreshUnavailableSimulators();
    ASSERT_TRUE(waitUntil([&] { return cleanup.unavailableSimulators() == 5; }));
    ASSERT_TRUE(button->isVisibleTo(&header));
    EXPECT_EQ(button->text(), QStringLiteral("Remove 5 Unavailable Simulators…"));

    button->click();
    ASSERT_NE(header.simulatorQuestion(), nullptr);
    EXPECT_EQ(header.simulatorQuestion()->text(), QStringLiteral("Permanently delete 5 unavailable simulators?"));
    header.simulatorQuestion()->reject();
    ASSERT_TRUE(waitUntil([&] { return header.simulatorQuestion() == nullptr; }));
    waitUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(calls(), "simctl list devices unavailable -j\n");

    button->click();
    header.simulatorQuestion()->findChild<QPushButton*>(QStringLiteral("cleanupSimulatorDelete"))->click();
    ASSERT_TRUE(waitUntil([&] { return cleanup.unavailableSimulators() == 1; }));
    EXPECT_EQ(button->text(), QStringLiteral("Remove 1 Unavailable Simulator…"));

    header.setCategory(CleanupCategory::fastGrowingFolders);
    EXPECT_FALSE(button->isVisibleTo(&header));
    EXPECT_FALSE(header.findChild<QLabel*>(QStringLiteral("cleanupCategoryOnDisk"))->isVisibleTo(&header));
}

}  // namespace
}  // namespace stellwick::testing
