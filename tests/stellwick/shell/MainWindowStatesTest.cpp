/*
 * Drives an app model through scans of folders the fixture writes and checks what the window says
 * about them: the status line, the freshness and disk access notices, the scan progress and the
 * undo bar. Some tests call statusLine or freshnessNotice on the model directly, others build a
 * MainWindow over the same model and find its widgets by object name, so both the choice of text
 * and its arrival on screen are covered. Passing states are held by calling pauseScan right after
 * startScan and ended by cancelScan or resumeScan; finished work is awaited with waitUntil. Steps
 * inside a test build on the state the steps before them left.
 */
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

#include <QApplication>

#include "Kestrune/foundation/ByteFormat.hpp"
#include "Kestrune/scanning/ScanControl.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/app/AppSettings.hpp"
#include "Stellwick/app/DuplicateSearch.hpp"
#include "Stellwick/diskexplorer/AnalyzerModel.hpp"
#include "Stellwick/duplicates/DuplicatesModel.hpp"
#include "Stellwick/diskexplorer/AnalyzerSectionModel.hpp"
#include "Stellwick/shell/Banners.hpp"
#include "Stellwick/shell/MainWindow.hpp"
#include "tests/support/qt/AppFixture.hpp"
#include "tests/support/qt/Screenshot.hpp"

namespace stellwick {
namespace {

using testing::AppFixture;
using testing::scanAndWait;
using testing::waitUntil;

TEST(StatusLine, FollowsTheSectionTheTreeAndTheScan) {
    AppFixture fixture;
    const std::string projects = fixture.makeProjects();
    auto model = fixture.makeModel();

    // noTree is the whole line expected for the section while the model has no tree.
    struct Row {
        SidebarSection section;
        QString noTree;
    };
    // Without a tree there are three groups: five sections say that nothing was scanned, the
    // organizer has a line of its own because it doesn't use the tree, and the other four show
    // nothing.
    const std::vector<Row> rows = {
        {SidebarSection::dashboard, "No folder scanned yet"}, {SidebarSection::analyzer, "No folder scanned yet"},
        {SidebarSection::explorer, "No folder scanned yet"},  {SidebarSection::duplicates, "No folder scanned yet"},
        {SidebarSection::cleanup, "No folder scanned yet"},   {SidebarSection::organizer, "Each rule works on its own folders"},
        {SidebarSection::history, ""},                        {SidebarSection::uninstaller, ""},
        {SidebarSection::recovery, ""},                       {SidebarSection::settings, ""},
    };
    for (const Row& row : rows) {
        model->setSelection(row.section);
        EXPECT_EQ(statusLine(*model), row.noTree) << rawValue(row.section).toStdString();
    }
    // With no section selected the line falls back to the text of the sections that need a tree.
    model->setSelection(std::nullopt);
    EXPECT_EQ(statusLine(*model), "No folder scanned yet");

    ASSERT_TRUE(scanAndWait(*model, projects));
    // The expected sizes come from the tree's root, not from fixed numbers, because the allocated
    // size depends on the file system the test runs on.
    const QString size = QString::fromStdString(kestrune::ByteFormat::string(model->tree()->root().allocatedSize));
    const QString logical = QString::fromStdString(kestrune::ByteFormat::string(model->tree()->root().logicalSize));
    model->setSelection(SidebarSection::dashboard);
    EXPECT_EQ(statusLine(*model), "Scanned: ~/Projects · " + size);
    // No scan runs between these two checks: the setting alone switches the size in the line from
    // allocated to logical.
    model->settings().setUseAllocatedSize(false);
    EXPECT_EQ(statusLine(*model), "Scanned: ~/Projects · " + logical);
    model->setSelection(SidebarSection::explorer);
    EXPECT_EQ(statusLine(*model), "Scanned: ~/Projects · " + logical);
    // The analyzer's line leaves the size out, whichever size the setting picks.
    model->setSelection(SidebarSection::analyzer);
    EXPECT_EQ(statusLine(*model), "Scanned: ~/Projects");
    model->setSelection(SidebarSection::duplicates);
    // The full scan starts a duplicate search: "Checking" while it runs, "Checked" once it found.
    auto& finder = dynamic_cast<DuplicatesModel&>(model->duplicates());
    // Both conditions are needed: a finder that hasn't started yet isn't running either, so only
    // the result tells that the search took place.
    ASSERT_TRUE(waitUntil([&] { return !finder.isRunning() && finder.result().has_value(); }));
    EXPECT_EQ(statusLine(*model), "Checked ~/Projects");
    // The finder must count as running as soon as start returns, since the two checks below don't
    // wait.
    finder.start();
    ASSERT_TRUE(finder.isRunning());
    EXPECT_EQ(statusLine(*model), "Checking ~/Projects");
    ASSERT_TRUE(waitUntil([&] { return !finder.isRunning(); }));
    EXPECT_EQ(statusLine(*model), "Checked ~/Projects");
    model->setSelection(SidebarSection::organizer);
    EXPECT_EQ(statusLine(*model), "Each rule works on its own folders");

    // A scan over a shown tree: the same lines, marked as rescanning.
    model->setSelection(SidebarSection::explorer);
    // The scan is paused straight after its start so that the lines below are read while it is
    // unfinished. cancelScan then drops it and keeps the old tree, which is why the next lines
    // still begin with ~/Projects.
    model->startScan(projects);
    model->pauseScan();
    EXPECT_EQ(model->selection(), SidebarSection::explorer);  // only the Dashboard gives way
    EXPECT_EQ(statusLine(*model), "Scanned: ~/Projects · " + logical + " · rescanning…");
    model->setSelection(SidebarSection::analyzer);
    EXPECT_EQ(statusLine(*model), "Scanned: ~/Projects · rescanning…");
    model->cancelScan();

    // The first scan of another folder is no rescan.
    const std::string notes = fixture.path("home/Notes");
    // The line compares the folder being scanned with the tree's root. Here they differ, so it
    // names both: the tree still shown and the folder on its way.
    kestrune::testing::writeFile(notes + "/a.txt", "a");
    model->startScan(notes);
    model->pauseScan();
    EXPECT_EQ(statusLine(*model), "Scanned: ~/Projects · scanning ~/Notes…");
    model->cancelScan();

    // Duplicates in a folder outside the tree: it is scanned first, nothing is checked yet.
    duplicateSearch(*model)->findDuplicates(notes);
    // findDuplicates started a scan here and not the finder, so pauseScan has something to hold.
    // The wording is the same as for a scan of that folder started by hand.
    model->pauseScan();
    EXPECT_FALSE(finder.isRunning());
    EXPECT_EQ(statusLine(*model), "Scanned: ~/Projects · scanning ~/Notes…");
    model->cancelScan();
}

// The analyzer is selected because its line holds no size, which leaves the path as the only
// changing part. The home folder shortens to a bare tilde; "outside" lies next to the home folder,
// not in it, so its path stays whole.
TEST(StatusLine, ShowsTheHomeFolderAsATildeAndOtherPathsInFull) {
    AppFixture fixture;
    kestrune::testing::writeFile(fixture.path("home/a.txt"), "a");
    kestrune::testing::writeFile(fixture.path("outside/b.txt"), "b");
    auto model = fixture.makeModel();
    model->setSelection(SidebarSection::analyzer);
    ASSERT_TRUE(scanAndWait(*model, fixture.home()));
    EXPECT_EQ(statusLine(*model), "Scanned: ~");
    ASSERT_TRUE(scanAndWait(*model, fixture.path("outside")));
    EXPECT_EQ(statusLine(*model), QString::fromStdString("Scanned: " + fixture.path("outside")));
}

// Reads the label in the window instead of calling statusLine, so a label that isn't refreshed
// when the finder changes folders fails here. The scanned tree stays the same throughout; only the
// finder's folder moves to app and back.
TEST(StatusLine, TheShownLineFollowsTheDuplicateFindersFolder) {
    AppFixture fixture;
    const std::string projects = fixture.makeProjects();
    auto model = fixture.makeModel();
    MainWindow window(*model);
    window.show();
    ASSERT_TRUE(scanAndWait(*model, projects));
    model->setSelection(SidebarSection::duplicates);
    auto* line = window.findChild<QLabel*>("statusLine");
    ASSERT_NE(line, nullptr);
    // The search that the scan started has to end first, or its own texts could be mistaken for
    // those of the search in app.
    ASSERT_TRUE(waitUntil([&] { return line->text() == "Checked ~/Projects"; })) << line->text().toStdString();
    // Find Duplicates Here on a folder of the shown tree: the line says so while it runs.
    auto& finder = dynamic_cast<DuplicatesModel&>(model->duplicates());
    duplicateSearch(*model)->findDuplicates(projects + "/app");
    // The folder is small, so its search may be over by now and "Checking" already gone. The text
    // is checked only while the finder runs; the wait below covers the result in both cases.
    if (finder.isRunning()) {
        EXPECT_EQ(line->text(), "Checking ~/Projects/app");
    }
    EXPECT_TRUE(waitUntil([&] { return line->text() == "Checked ~/Projects/app"; })) << line->text().toStdString();
    duplicateSearch(*model)->findDuplicates(projects);
    EXPECT_TRUE(waitUntil([&] { return line->text() == "Checked ~/Projects"; })) << line->text().toStdString();
}

// The same change set grows step by step, so a stronger reason is added while the weaker ones
// still hold, and the notice shows which one wins. From weakest to strongest: folders changed,
// full rescan needed, changes not followed, root unavailable. A running scan silences them all.
TEST(Banners, FreshnessDecisionOrder) {
    AppFixture fixture;
    const std::string projects = fixture.makeProjects();
    auto model = fixture.makeModel();
    EXPECT_EQ(freshnessNotice(*model), FreshnessNotice::none);  // no tree
    ASSERT_TRUE(scanAndWait(*model, projects));
    EXPECT_EQ(freshnessNotice(*model), FreshnessNotice::none);

    kestrune::FileSystemChangeSet changes;
    changes.changedDirectories = {projects + "/app"};
    model->receiveChanges(changes);
    EXPECT_EQ(freshnessNotice(*model), FreshnessNotice::foldersChanged);
    changes.requiresFullRescan = true;
    model->receiveChanges(changes);
    EXPECT_EQ(freshnessNotice(*model), FreshnessNotice::fullRescanNeeded);  // wins over the count
    changes.unfollowedDirectories = {projects + "/app"};
    model->receiveChanges(changes);
    EXPECT_EQ(freshnessNotice(*model), FreshnessNotice::changesNotFollowed);  // says why the full rescan

    // The window is built after the changes arrived, so the banner has to read the model's present
    // state and can't rely on a later signal.
    MainWindow window(*model);
    window.show();
    auto* banner = window.findChild<ScanFreshnessBanner*>("scanFreshnessBanner");
    ASSERT_NE(banner, nullptr);
    EXPECT_TRUE(banner->isVisible());

    // Removing the folder is not enough by itself: refreshVolumes makes the model look again, and
    // the answer is awaited because it may arrive later.
    kestrune::testing::removeTree(projects);
    model->refreshVolumes();
    ASSERT_TRUE(waitUntil([&] { return model->rootUnavailable(); }));
    EXPECT_EQ(freshnessNotice(*model), FreshnessNotice::rootUnavailable);  // wins over pending changes
    testing::saveScreenshot(window, "main-window-unavailable");

    // Never while a scan runs; never on Linux for Full Disk Access.
    model->startScan(fixture.home());
    // The projects folder is gone by now, so the home folder is scanned, which still exists.
    model->pauseScan();
    EXPECT_EQ(freshnessNotice(*model), FreshnessNotice::none);
    EXPECT_FALSE(banner->isVisible());
    // Both values of the flag are tried, so the answer is shown not to depend on it.
    EXPECT_EQ(fullDiskAccessNotice(*model, false), FullDiskAccessNotice::none);
    EXPECT_EQ(fullDiskAccessNotice(*model, true), FullDiskAccessNotice::none);
    model->cancelScan();
}

// Takes one window from a held scan to its result, then to an undo offer and its dismissal.
TEST(MainWindowStates, ScanningAScanAndTheUndoBar) {
    AppFixture fixture;
    const std::string projects = fixture.makeProjects();
    // Enough folders that the scan is still reading when the pause reaches it,
    // however fast the readers start; a tiny tree could finish first.
    for (int folder = 0; folder < 3000; ++folder) {
        // The 3000 files are spread over 40 outer folders with 75 inner folders in each, one file
        // per inner folder: number 85 becomes archive/d5/e85/f.txt, since 85 % 40 is 5.
        kestrune::testing::writeFile(projects + "/archive/d" + std::to_string(folder % 40) + "/e" +
                                         std::to_string(folder) + "/f.txt",
                                     "x");
    }
    auto model = fixture.makeModel();
    MainWindow window(*model);
    window.show();

    model->startScan(projects);
    model->pauseScan();
    QApplication::processEvents();
    auto* progress = window.findChild<QWidget*>("scanProgress");
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE(progress->isVisible());
    EXPECT_EQ(model->selection(), SidebarSection::analyzer);  // a scan from the Dashboard shows the Disk Explorer
    EXPECT_EQ(window.findChild<QLabel*>("statusLine")->text(), "Scanning…");
    auto* stop = window.findChild<QPushButton*>("stopScan");
    ASSERT_NE(stop, nullptr);
    testing::saveScreenshot(window, "main-window-scanning");
    model->resumeScan();
    // The tree is null until this first scan delivers one, so the wait ends on a finished scan and
    // not merely on a stopped one.
    ASSERT_TRUE(waitUntil([&] { return model->tree() != nullptr && !model->isScanning(); }));
    EXPECT_FALSE(progress->isVisible());
    testing::saveScreenshot(window, "main-window-scanned");

    // The record is made by hand and nothing is trashed: the bar needs only an offer in the model.
    kestrune::FileOperationRecord record;
    record.sourcePath = projects + "/notes.txt";
    record.kind = kestrune::FileOperationKind::trash;
    model->offerUndo({record});
    QApplication::processEvents();
    auto* bar = window.findChild<QWidget*>("undoOfferBar");
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_NE(bar->findChild<QPushButton*>("undoOfferButton"), nullptr);
    // The parent's rect and the bar's geometry are both in the parent's coordinates, so they
    // compare without mapping.
    const QRect area = bar->parentWidget()->rect();
    EXPECT_TRUE(area.contains(bar->geometry())) << "the bar lies inside the screen, not over the strips";
    auto* text = bar->findChild<QLabel*>();
    ASSERT_NE(text, nullptr);
    testing::saveScreenshot(window, "main-window-undo-bar");
    auto* dismiss = bar->findChild<QWidget*>("dismissUndoOffer");
    ASSERT_NE(dismiss, nullptr);
    // The click is invoked by name, so the widget's exact class doesn't matter here. On the same
    // thread the call runs at once, and the offer must be gone by the next line.
    QMetaObject::invokeMethod(dismiss, "click");
    EXPECT_FALSE(model->undoOffer().has_value());
    EXPECT_FALSE(bar->isVisible());
}

// The line follows the folder being viewed, not just the scan: a folder below the root reads
// "Viewing", and the root itself reads "Scanned" again.
TEST(MainWindowStates, TheStatusLineFollowsTheFolderTheDiskExplorerShows) {
    AppFixture fixture;
    const std::string projects = fixture.makeProjects();
    auto model = fixture.makeModel();
    MainWindow window(*model);
    window.show();
    ASSERT_TRUE(scanAndWait(*model, projects));
    model->setSelection(SidebarSection::analyzer);
    auto* line = window.findChild<QLabel*>("statusLine");
    ASSERT_TRUE(waitUntil([&] { return line->text() == "Scanned: ~/Projects"; })) << line->text().toStdString();

    // Navigation takes entry indexes of the tree, not paths, so the path is looked up first; a
    // path the tree doesn't hold would give no value.
    const auto app = model->tree()->index(projects + "/app");
    ASSERT_TRUE(app.has_value());
    model->analyzer().navigateToEntry(*app, *app);
    EXPECT_EQ(line->text(), "Viewing ~/Projects/app");
    // goUp is reached through the concrete section model, hence the cast. One step up from app is
    // the root.
    auto* explorer = qobject_cast<AnalyzerSectionModel*>(&model->analyzer());
    ASSERT_NE(explorer, nullptr);
    explorer->analyzer().goUp();
    EXPECT_EQ(line->text(), "Scanned: ~/Projects");
}

}  // namespace
}  // namespace stellwick
