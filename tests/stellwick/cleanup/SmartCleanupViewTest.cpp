/*
 * Checks the cleanup screen from its small rules up to the whole window. The free functions for
 * extension text, confirming and warning rows are called directly with tables of cases. The screen
 * tests build real widgets over the fixture's model, find them by object name, drive them as a
 * user would, and then compare the model, the label texts and the files on disk. Some tests fill
 * the model through a real scan, others hand it made-up results so that sizes and warnings are
 * exact. Scans, searches and file moves finish later, so those steps are followed by a wait before
 * anything that depends on them is read.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTableWidget>
#include <QToolButton>

#include <QLayout>
#include <unistd.h>

#include "Kestrune/cleanup/CleanupFilter.hpp"
#include "Kestrune/foundation/ByteFormat.hpp"
#include "Kestrune/foundation/UserLocale.hpp"
#include "Stellwick/app/DuplicateSearch.hpp"
#include "Stellwick/cleanup/CategoryHeader.hpp"
#include "Stellwick/cleanup/CategoryItemsTable.hpp"
#include "Stellwick/cleanup/CleanupCloud.hpp"
#include "Stellwick/cleanup/CleanupReviewSheet.hpp"
#include "Stellwick/cleanup/FilterBar.hpp"
#include "Stellwick/cleanup/SmartCleanupView.hpp"
#include "Stellwick/shell/MainWindow.hpp"
#include "Stellwick/views/ElidedLabel.hpp"
#include "tests/stellwick/cleanup/CleanupFixture.hpp"
#include "tests/support/qt/Screenshot.hpp"

namespace stellwick::testing {
namespace {

using kestrune::CleanupCategory;
using kestrune::CleanupItem;
using kestrune::CleanupWarning;
using kestrune::testing::exists;

// Builds an item in memory without touching the disk, so a path given here need not exist. All
// three sizes get the same value, which keeps expected totals independent of which one a caller
// reads.
CleanupItem made(std::string path, CleanupCategory category, std::int64_t size, bool folder = false,
                 std::vector<CleanupWarning> warnings = {}) {
    CleanupItem item;
    item.path = path;
    // For "/h/Trip.MOV" this gives "Trip.MOV". A path without a slash is kept whole, because npos
    // + 1 wraps round to 0.
    item.name = path.substr(path.find_last_of('/') + 1);
    item.category = category;
    item.logicalSize = item.allocatedSize = item.estimatedRecoverable = size;
    item.modified = 1.7e9;
    item.isDirectory = folder;
    item.warnings = std::move(warnings);
    return item;
}

// Searches all descendants, not just direct children, and needs both the name and the type to fit;
// otherwise the result is null. One widget can be fetched under several classes: "cleanupScope" is
// read as a QComboBox and also as a CleanupScopePicker.
template <typename T>
T* named(QWidget& parent, const char* name) {
    return parent.findChild<T*>(QString::fromLatin1(name));
}

// --- Filter parsing and matching ------------------------------------------------------------

TEST(CleanupFilterBar, ExtensionTextParsesAtCommasOnly) {
    struct Case {
        const char* name;
        const char* text;
        std::set<std::string> expected;
    };
    // The order of steps shows in the first case: ". mov" has no outer blank to trim, then loses
    // its dot, and the blank that was behind the dot stays, giving " mov". In "mov ,, MOV." the
    // pieces become "mov", nothing and "mov", so the set holds one entry. A piece left empty after
    // trimming is dropped, which is why " , . ," yields an empty set.
    const Case cases[] = {
        {"dot and blank: the blank is trimmed before the dot", ". mov", {" mov"}},
        {"upper case, no blank", "MOV,mp4", {"mov", "mp4"}},
        {"leading dot and blank after the comma", ".MOV, mp4", {"mov", "mp4"}},
        {"empty pieces and a trailing dot collapse", "mov ,, MOV.", {"mov"}},
        {"a dot inside stays", "tar.gz", {"tar.gz"}},
        {"tabs are trimmed", "\tpdf\t", {"pdf"}},
        {"only separators", " , . ,", {}},
        {"empty", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseExtensions(QString::fromUtf8(c.text)), c.expected);
    }
}

TEST(CleanupFilterBar, ChoicesSetDecimalSizesAndAgesInDays) {
    std::vector<std::optional<std::int64_t>> sizes;
    QStringList sizeLabels;
    for (const auto& choice : sizeChoices()) {
        sizes.push_back(choice.value);
        sizeLabels << choice.label;
    }
    EXPECT_EQ(sizeLabels, (QStringList{"Any size", "> 10 MB", "> 100 MB", "> 1 GB"}));
    // Sizes are powers of ten, so "> 10 MB" stands for 10,000,000 bytes and not 10,485,760. The
    // first entry has no value, which means no limit. The screen test further down picks index 1
    // and relies on this order.
    EXPECT_EQ(sizes, (std::vector<std::optional<std::int64_t>>{std::nullopt, 10'000'000, 100'000'000, 1'000'000'000}));
    std::vector<std::optional<std::int64_t>> ages;
    for (const auto& choice : ageChoices()) ages.push_back(choice.value);
    EXPECT_EQ(ages, (std::vector<std::optional<std::int64_t>>{std::nullopt, 30, 182, 365, 1095}));

    // What the parsed set lets through.
    const CleanupItem movie = made("/h/Trip.MOV", CleanupCategory::largeFiles, 5);
    // A name without a dot has no extension, so it fails as soon as the set holds anything, and
    // passes again when the set is empty.
    const CleanupItem bare = made("/h/README", CleanupCategory::largeFiles, 5);
    kestrune::CleanupFilter filter;
    filter.extensions = parseExtensions(QStringLiteral("MOV,mp4"));
    // "Trip.MOV" passes against the lower-case "mov" in the set, so the item's own extension is
    // compared without regard to case.
    EXPECT_TRUE(filter.matches(movie, 1.8e9));
    EXPECT_FALSE(filter.matches(bare, 1.8e9));
    // The parsed entry is " mov" with its blank, which no longer equals the movie's extension, so
    // text typed this way lets the movie through no more.
    filter.extensions = parseExtensions(QStringLiteral(". mov"));
    EXPECT_FALSE(filter.matches(movie, 1.8e9));
    // Empty text gives an empty set, and an empty set switches the extension filter off instead of
    // rejecting everything.
    filter.extensions = parseExtensions(QString());
    EXPECT_TRUE(filter.matches(bare, 1.8e9));
}

// --- Review sheet rules --------------------------------------------------------------------

TEST(CleanupReviewRules, ConfirmNeedsItemsNoWorkAndTheCloudAcknowledgement) {
    struct Case {
        const char* name;
        bool working;
        std::size_t items;
        bool cloud;
        bool acknowledged;
        bool enabled;
    };
    // The button is enabled when no work is running, there is at least one item, and cloud items,
    // if present, have been acknowledged. With (false, 2, true, true) all three hold.
    // Acknowledging cannot make up for an empty list or for running work, as the third and last
    // cases show.
    const Case cases[] = {
        {"local items", false, 3, false, false, true},
        {"no items", false, 0, false, false, false},
        {"no items, acknowledged", false, 0, true, true, false},
        {"while working", true, 3, false, false, false},
        {"cloud items unacknowledged", false, 2, true, false, false},
        {"cloud items acknowledged", false, 2, true, true, true},
        {"cloud items acknowledged, working", true, 2, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(canConfirmCleanup(c.working, c.items, c.cloud, c.acknowledged), c.enabled);
    }
}

TEST(CleanupReviewRules, WarningRowsFollowTheSentencesAndKeepTheShownOne) {
    kestrune::CleanupReview review;
    // The warnings are listed here in a different order from the expected rows, so the result
    // cannot pass by just repeating the input.
    review.warnings = {{CleanupWarning::cloudSynced, 2}, {CleanupWarning::cloudPlaceholder, 1},
                       {CleanupWarning::hardLinked, 1}, {CleanupWarning::recentlyModified, 4}};
    const auto rows = warningRows(review, std::nullopt);
    std::vector<CleanupWarning> order;
    for (const auto& row : rows) order.push_back(row.first);
    EXPECT_EQ(order, (std::vector<CleanupWarning>{CleanupWarning::hardLinked, CleanupWarning::cloudSynced,
                                                  CleanupWarning::recentlyModified, CleanupWarning::cloudPlaceholder}));
    kestrune::CleanupReview fewer;
    fewer.warnings = {{CleanupWarning::recentlyModified, 1}};
    // The second argument names the warning whose list is open. The review has no hard links left,
    // yet the row is kept with a count of 0, and it goes to its usual place ahead of
    // recentlyModified and not to the end.
    EXPECT_EQ(warningRows(fewer, CleanupWarning::hardLinked),
              (std::vector<std::pair<CleanupWarning, int>>{{CleanupWarning::hardLinked, 0},
                                                           {CleanupWarning::recentlyModified, 1}}));
    // When the open warning still has items, its real count of 1 is kept and not replaced by 0.
    EXPECT_EQ(warningRows(fewer, CleanupWarning::recentlyModified).front().second, 1);
}

// --- The screen ----------------------------------------------------------------------------------

class SmartCleanupViewTest : public CleanupFixture {
protected:
    // The extra file goes in before any test body runs, so each scan finds two files in Downloads
    // Clutter: this one and the base fixture's download.
    void SetUp() override {
        CleanupFixture::SetUp();
        // 12 MB that take no disk space: the size filter reads logical sizes.
        video = fixture.home() + "/Downloads/old-clip.mp4";
        kestrune::testing::writeFile(video, "v");
        ::truncate(video.c_str(), 12'000'000);
        // Writing and extending a file both refresh its modification time, so the age has to be
        // set last.
        setAge(video, 90);
    }
    // The screen works on the fixture's model by reference. Tests keep it in a local variable, so
    // it is destroyed at the end of the test body, before the fixture lets go of the model.
    std::unique_ptr<SmartCleanupView> openScreen() {
        auto screen = std::make_unique<SmartCleanupView>(*model);
        screen->resize(1100, 720);
        screen->show();
        return screen;
    }
    std::string video;
};

// The main road through the real widgets: scan, pick a category, filter by
// size, tick what is left, review, move to the Trash, undo.
TEST_F(SmartCleanupViewTest, PickFilterTickReviewTrashAndUndo) {
    ASSERT_TRUE(scanAndAnalyze());
    auto screen = openScreen();
    CleanupModel& cleanup = cleanupModel(*model);
    auto* categories = named<QListWidget>(*screen, "cleanupCategories");
    ASSERT_NE(categories, nullptr);
    // Categories with items first chosen; pick Downloads Clutter by its row.
    int downloadsRow = -1;
    // The row is looked up by its accessible text because its position depends on which categories
    // have items. If nothing matches, -1 remains and the assertion below stops the test.
    for (int row = 0; row < categories->count(); ++row) {
        if (categories->item(row)->data(Qt::AccessibleTextRole).toString() == QStringLiteral("Downloads Clutter")) {
            downloadsRow = row;
        }
    }
    ASSERT_GE(downloadsRow, 0);
    // Another category is selected first so that the row change has something to alter. If
    // Downloads Clutter were already the model's choice, the check below would pass even if the
    // list were not connected to the model.
    cleanup.setSelectedCategory(CleanupCategory::installers);
    categories->setCurrentRow(downloadsRow);
    ASSERT_EQ(cleanup.selectedCategory(), CleanupCategory::downloadsClutter);
    CategoryItemsTable* table = screen->itemsTable();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->itemsModel()->shownPaths(), (std::vector<std::string>{video, download}));  // largest first

    auto* size = named<QComboBox>(*screen, "cleanupSizeFilter");
    ASSERT_NE(size, nullptr);
    // Setting the index from code does not emit activated, which Qt reserves for a choice made by
    // the user, so the signal is sent by hand. Index 1 is "> 10 MB": the 12,000,000-byte video
    // stays and the smaller download drops out.
    size->setCurrentIndex(1);
    emit size->activated(1);
    EXPECT_EQ(cleanup.filter().minimumSize, 10'000'000);
    EXPECT_EQ(table->itemsModel()->shownPaths(), std::vector<std::string>{video});
    auto* selectAll = named<QPushButton>(*screen, "cleanupSelectAll");
    // The count in the button covers the rows the filter leaves, here 1 of 2. Clicking it must
    // therefore tick the video alone and not the hidden download.
    EXPECT_EQ(selectAll->text(), QStringLiteral("Select All (1)"));
    selectAll->click();
    EXPECT_EQ(cleanup.selection(), std::set<std::string>{video});
    // The tick is read through the item model, which shows that the table's check boxes follow the
    // cleanup model's selection.
    EXPECT_EQ(table->itemsModel()->data(table->itemsModel()->index(0, CleanupItemsModel::tick), Qt::CheckStateRole),
              Qt::Checked);
    auto* summary = named<QLabel>(*screen, "cleanupSelectionSummary");
    // 12,000,000 bytes read as "12 MB" in decimal units. The file is almost entirely a hole, so
    // this figure can come only from its logical size, not from the blocks it uses.
    EXPECT_EQ(summary->text(), QStringLiteral("1 selected · 12 MB"));
    EXPECT_EQ(named<QLabel>(*screen, "cleanupCategoryTotal")->text(), QStringLiteral("12 MB"));
    EXPECT_TRUE(named<QPushButton>(*screen, "reviewCleanup")->isEnabled());
    // The size of the Trash is measured in the background, so it may have no value yet when the
    // screen is already up.
    ASSERT_TRUE(waitUntil([&] { return model->trashBytes().has_value(); }));
    // The condition is never true, so this is a plain pause of 100 ms. It gives the label time to
    // catch up after the model has its value, and the result is ignored on purpose.
    waitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(named<QLabel>(*screen, "cleanupTrashSize")->text(),
              QStringLiteral("Trash: ") + QString::fromStdString(kestrune::ByteFormat::string(*model->trashBytes())));
    // An empty return means that no picture was saved, and that fails the test.
    ASSERT_FALSE(saveScreenshot(*screen, QStringLiteral("smart-cleanup")).isEmpty());

    named<QPushButton>(*screen, "reviewCleanup")->click();
    CleanupReviewSheet* sheet = screen->reviewSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(named<QTableWidget>(*sheet, "cleanupReviewItems")->rowCount(), 1);
    EXPECT_EQ(named<QLabel>(*sheet, "reviewItemCount")->text(), QStringLiteral("1"));
    // isVisibleTo asks whether the widget would show if the sheet were shown, so the answer does
    // not depend on the sheet being on screen. The check box exists even for local items and is
    // merely hidden.
    EXPECT_FALSE(named<QCheckBox>(*sheet, "cloudAcknowledge")->isVisibleTo(sheet));
    auto* confirm = named<QPushButton>(*sheet, "confirmCleanup");
    EXPECT_EQ(confirm->text(), QStringLiteral("Move 1 Item to Trash"));
    ASSERT_TRUE(confirm->isEnabled());
    ASSERT_FALSE(saveScreenshot(*sheet, QStringLiteral("smart-cleanup-review")).isEmpty());
    // The click starts the move and returns before it is finished. The button is read at once,
    // while the sheet surely still exists. After the wait the sheet has closed, so sheet and
    // confirm must not be used any more, and the checks below go through the screen.
    confirm->click();
    EXPECT_FALSE(confirm->isEnabled());  // working
    ASSERT_TRUE(waitUntil([&] { return screen->reviewSheet() == nullptr; }));
    EXPECT_FALSE(exists(video));
    EXPECT_TRUE(exists(download));
    EXPECT_TRUE(cleanup.selection().empty());
    EXPECT_EQ(summary->text(), QStringLiteral("0 selected · Zero KB"));
    EXPECT_FALSE(named<QPushButton>(*screen, "reviewCleanup")->isEnabled());
    // The size filter is still on, so the table is empty although the download is still on disk.
    // The "nothing here" page therefore has to appear for a filtered-out list as well.
    EXPECT_TRUE(table->itemsModel()->shownPaths().empty());
    EXPECT_TRUE(named<QWidget>(*screen, "cleanupNothingHere")->isVisibleTo(screen.get()));

    bool undone = false;
    // The callback writes to a local variable by reference, so the wait also makes sure that it
    // has run before the variable goes away.
    model->acceptUndoOffer([&] { undone = true; });
    ASSERT_TRUE(waitUntil([&] { return undone; }));
    EXPECT_TRUE(exists(video));
}

// Without a tree or a cloud scope the screen invites a scan; with a tree and
// no results it waits; on a cloud drive it names the drive.
TEST_F(SmartCleanupViewTest, ContentFollowsTreeResultsAndScope) {
    // The screen is opened before any scan, and the same screen is then followed through its
    // states. This checks that the page switches on model changes and is not just chosen once at
    // construction.
    auto screen = openScreen();
    auto* content = screen->findChild<QStackedWidget*>();
    ASSERT_NE(content, nullptr);
    // The page is recognised by its class name through Qt's meta-object, so the class itself need
    // not be known here.
    EXPECT_EQ(content->currentWidget()->metaObject()->className(), QStringLiteral("stellwick::NeedsScanView"));
    EXPECT_FALSE(named<QComboBox>(*screen, "cleanupScope")->isEnabled());
    EXPECT_EQ(named<QComboBox>(*screen, "cleanupScope")->toolTip(),
              QStringLiteral("No cloud drives were found on this computer."));

    ASSERT_TRUE(scanAndAnalyze());
    EXPECT_EQ(content->currentWidget()->objectName(), QString());  // the results
    EXPECT_FALSE(named<QLabel>(*screen, "cloudCleanupBanner")->isVisibleTo(screen.get()));
    // The duplicates row shows the search every scan starts and leads to the Duplicate Finder.
    auto* duplicates = named<QPushButton>(*screen, "cleanupDuplicatesLink");
    ASSERT_NE(duplicates, nullptr);
    // The search for duplicates runs on after the analysis is done. Its status is final only once
    // the search has stopped.
    ASSERT_TRUE(waitUntil([&] { return !duplicateSearch(*model)->isSearchRunning(); }));
    EXPECT_EQ(named<QLabel>(*duplicates, "cleanupDuplicatesStatus")->text(), QStringLiteral("None found"));
    duplicates->click();
    EXPECT_EQ(model->selection(), SidebarSection::duplicates);
    // Only the results are dropped. The scanned tree stays, so the screen must fall back to the
    // waiting page and not to the invitation to scan.
    cleanupModel(*model).clearResults();
    EXPECT_EQ(content->currentWidget()->objectName(), QStringLiteral("cleanupWorking"));
    EXPECT_EQ(named<QLabel>(*screen, "cleanupWorkingText")->text(), QStringLiteral("Analyzing scan results…"));
}

// In the narrowest column the duplicates row cuts its status, never the row.
TEST_F(SmartCleanupViewTest, TheDuplicatesRowCutsItsStatusToFit) {
    // Two files of equal size are written before the scan so that the search has something to
    // report. The status then has two parts joined by " · ", long enough to need cutting, where
    // "None found" might fit.
    for (const char* name : {"a.bin", "b.bin"}) writeAged(fixture.home() + "/Documents/" + name, 20000, 1);
    auto screen = openScreen();
    ASSERT_TRUE(scanAndAnalyze());
    ASSERT_TRUE(waitUntil([&] { return !duplicateSearch(*model)->isSearchRunning(); }));
    auto* row = named<QPushButton>(*screen, "cleanupDuplicatesLink");
    auto* status = named<ElidedLabel>(*row, "cleanupDuplicatesStatus");
    ASSERT_NE(status, nullptr);
    ASSERT_TRUE(status->text().contains(QStringLiteral(" · ")));
    row->resize(190, row->height());
    // Applies the layout at once, so the status has its new geometry without waiting for the event
    // loop.
    row->layout()->activate();
    EXPECT_LE(status->geometry().right(), row->contentsRect().right());
    EXPECT_TRUE(status->shownText().endsWith(QStringLiteral("…"))) << status->shownText().toStdString();
    row->resize(600, row->height());
    row->layout()->activate();
    // text() keeps the full status while shownText() is what gets painted. Given room again, the
    // two must agree, so cutting may not alter the stored text.
    EXPECT_EQ(status->shownText(), status->text());
}

TEST_F(SmartCleanupViewTest, CloudScopeShowsTheDriveAndItsDeletionSheetAsks) {
    const std::string drive = fixture.home() + "/Library/CloudStorage/Dropbox-Me";
    writeAged(drive + "/old.deb", 5000, 100);
    auto screen = openScreen();
    auto* scope = named<QComboBox>(*screen, "cleanupScope");
    // Fetches the same widget under its own class to have it read the list of drives again.
    named<CleanupScopePicker>(*screen, "cleanupScope")->refresh();
    ASSERT_TRUE(scope->isEnabled());
    ASSERT_EQ(scope->count(), 3);  // this computer, a separator, the drive
    EXPECT_EQ(scope->itemText(2), QStringLiteral("Dropbox"));
    // The index is passed in the signal and the box's current index is left alone, so the handler
    // has to go by the argument. The separator takes index 1, which puts the drive at 2.
    emit scope->activated(2);
    CleanupModel& cleanup = cleanupModel(*model);
    EXPECT_EQ(cleanup.cloudRoot(), drive);
    // Read without any wait, while the drive is still being looked through. After the analysis the
    // page has changed.
    EXPECT_EQ(named<QLabel>(*screen, "cleanupWorkingText")->text(), QStringLiteral("Looking through Dropbox…"));
    // Both conditions are needed: a model that is not analyzing may simply have no results yet.
    ASSERT_TRUE(waitUntil([&] { return !cleanup.isAnalyzing() && !cleanup.results().empty(); }));
    auto* banner = named<QLabel>(*screen, "cloudCleanupBanner");
    EXPECT_TRUE(banner->isVisibleTo(screen.get()));
    EXPECT_TRUE(banner->text().startsWith(QStringLiteral("Cleaning up Dropbox. These items use space in your Dropbox")));
    EXPECT_EQ(named<QWidget>(*screen, "cleanupDuplicatesLink"), nullptr);  // no "See Also" on a drive

    // Items the drive would not put in the Trash: asked about after the review closes.
    cleanup.setCloudDeleteCandidates({made(drive + "/old.deb", CleanupCategory::installers, 5000, false,
                                           {CleanupWarning::cloudSynced, CleanupWarning::cloudPlaceholder})});
    CloudDeleteSheet* sheet = screen->cloudDeleteSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(named<QLabel>(*sheet, "cloudDeleteTitle")->text(), QStringLiteral("Delete 1 Item from Dropbox?"));
    EXPECT_TRUE(named<QLabel>(*sheet, "cloudDeleteExplanation")
                    ->text()
                    .startsWith(QStringLiteral("Dropbox doesn’t let apps move these to the Trash")));
    // The item carries both cloud warnings, and the cell in the fourth column shows the one that
    // says its content is not on this computer.
    EXPECT_EQ(named<QTableWidget>(*sheet, "cloudDeleteItems")->item(0, 3)->text(), QStringLiteral("Cloud only"));
    auto* remove = named<QPushButton>(*sheet, "confirmCloudDelete");
    EXPECT_FALSE(remove->isEnabled());
    named<QCheckBox>(*sheet, "cloudDeleteAcknowledge")->setChecked(true);
    EXPECT_TRUE(remove->isEnabled());
    // Taking the tick away disables the button again, so the acknowledgement is not remembered
    // once given.
    named<QCheckBox>(*sheet, "cloudDeleteAcknowledge")->setChecked(false);
    EXPECT_FALSE(remove->isEnabled());
    ASSERT_FALSE(saveScreenshot(*sheet, QStringLiteral("smart-cleanup-cloud-delete")).isEmpty());
    // Closing without confirming must clear the candidates in the model as well as the sheet, and
    // must leave the file on disk.
    sheet->reject();  // Escape or "Keep Them"
    ASSERT_TRUE(waitUntil([&] { return screen->cloudDeleteSheet() == nullptr; }));
    EXPECT_TRUE(cleanup.cloudDeleteCandidates().empty());
    EXPECT_TRUE(exists(drive + "/old.deb"));

    // Items from two providers, Dropbox and OneDrive, cannot share one name, so the general
    // wording is used. Neither file exists; the name is worked out from the paths.
    EXPECT_EQ(cloudProviderName({made(drive + "/a", CleanupCategory::largeFiles, 1),
                                 made(fixture.home() + "/OneDrive/b", CleanupCategory::largeFiles, 1)},
                                *model),
              QStringLiteral("your cloud drives"));
}

// Ticks and highlight stay apart: Space previews the first highlighted file
// and closes again; folders and cloud-only files are never previewed; Copy
// Path joins the rows with line feeds; growth rows cannot be ticked.
TEST_F(SmartCleanupViewTest, ItemsTableKeepsTicksApartFromHighlight) {
    CleanupModel& cleanup = cleanupModel(*model);
    const std::string home = fixture.home();
    // Results are set directly, without a scan. The sizes 300, 200 and 100 fix the rows: folder 0,
    // download 1, cloud file 2. The row numbers below depend on that.
    cleanup.setResults({
        {CleanupCategory::largeFiles,
         {made(home + "/Folder", CleanupCategory::largeFiles, 300, true), made(download, CleanupCategory::largeFiles, 200),
          made(home + "/cloud.bin", CleanupCategory::largeFiles, 100, false, {CleanupWarning::cloudPlaceholder})}},
        {CleanupCategory::fastGrowingFolders, {made(home + "/Downloads", CleanupCategory::fastGrowingFolders, 0, true)}},
    });
    CategoryItemsTable table(*model, cleanup, CleanupCategory::largeFiles);
    table.resize(800, 400);
    table.show();
    CleanupItemsModel& items = *table.itemsModel();
    ASSERT_EQ(items.shownPaths(), (std::vector<std::string>{home + "/Folder", download, home + "/cloud.bin"}));
    table.table()->selectRow(0);
    // selectRow replaces the highlight, so the second row is added through the selection model.
    // Rows 0 and 1 are then highlighted together, with the folder first.
    table.table()->selectionModel()->select(items.index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_TRUE(cleanup.selection().empty());  // highlighting ticks nothing
    EXPECT_TRUE(table.toggleQuickLook());
    // The folder in row 0 is passed over, and the preview opens for the next highlighted row that
    // can be shown.
    EXPECT_EQ(table.quickLookPath(), download);
    // The call returns true for closing as well as for opening, so the empty path is what tells
    // that the preview is gone.
    EXPECT_TRUE(table.toggleQuickLook());
    EXPECT_FALSE(table.quickLookPath().has_value());
    // Replaces the highlight with the cloud-only file alone. Nothing is left to preview, and the
    // call reports false.
    table.table()->selectRow(2);
    EXPECT_FALSE(table.toggleQuickLook());

    QMenu menu;
    // The menu works on the paths it is given, not on the highlight, which at this point covers
    // only row 2.
    table.populateMenu(menu, {home + "/Folder", download, home + "/cloud.bin"});
    QStringList titles;
    for (QAction* action : menu.actions()) titles << action->text();
    EXPECT_EQ(titles, (QStringList{"Reveal in File Manager", "Show in Disk Explorer", "Copy Path"}));
    // Copy Path is the last action, as the list of titles above has just confirmed.
    menu.actions().back()->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QString::fromStdString(home + "/Folder\n" + download + "\n" + home + "/cloud.bin"));

    // Ticking goes through the table's model into the cleanup model's selection, which stores
    // paths. Row 1 is the download.
    EXPECT_TRUE(items.setData(items.index(1, CleanupItemsModel::tick), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(cleanup.selection(), std::set<std::string>{download});

    // The table switches category in place and keeps the same items model, so the reference taken
    // earlier still serves here.
    table.setCategory(CleanupCategory::fastGrowingFolders);
    EXPECT_FALSE(items.flags(items.index(0, CleanupItemsModel::tick)).testFlag(Qt::ItemIsEnabled));
    // The disabled flag alone stops only the user interface. setData has to refuse too, so that no
    // other caller can tick a growth row.
    EXPECT_FALSE(items.setData(items.index(0, CleanupItemsModel::tick), Qt::Checked, Qt::CheckStateRole));
    EXPECT_FALSE(named<QPushButton>(table, "cleanupSelectAll")->isVisibleTo(&table));
}

// The Name column sorts in the user's locale's order of names: Swedish puts
// "Ä" after "Z".
TEST_F(SmartCleanupViewTest, ItemsSortByNameAsTheFileManagerDoes) {
    kestrune::UserLocale::setOverride("sv_SE");
    CleanupModel& cleanup = cleanupModel(*model);
    const std::string home = fixture.home();
    // By size the rows would be Zoo, file 10, Ärende, File 9. That differs from both expected
    // orders, so a sort that does nothing is noticed.
    cleanup.setResults({{CleanupCategory::largeFiles,
                         {made(home + "/Zoo.bin", CleanupCategory::largeFiles, 400),
                          made(home + "/file 10.bin", CleanupCategory::largeFiles, 300),
                          made(home + "/Ärende.bin", CleanupCategory::largeFiles, 200),
                          made(home + "/File 9.bin", CleanupCategory::largeFiles, 100)}}});
    CategoryItemsTable table(*model, cleanup, CleanupCategory::largeFiles);
    CleanupItemsModel& items = *table.itemsModel();
    items.sort(CleanupItemsModel::name, Qt::AscendingOrder);
    // The paths are copied out while the Swedish order is in force. The override is changed again
    // before the comparisons, which no longer depend on it.
    const std::vector<std::string> ascending = items.shownPaths();
    items.sort(CleanupItemsModel::name, Qt::DescendingOrder);
    const std::vector<std::string> descending = items.shownPaths();
    kestrune::UserLocale::setOverride("");
    // Runs of digits compare as numbers, so 9 comes before 10 although the character "1" sorts
    // before "9". Case is ignored too: by plain bytes "Zoo" would come ahead of "file 10", since
    // capitals sort first.
    EXPECT_EQ(ascending, (std::vector<std::string>{home + "/File 9.bin", home + "/file 10.bin", home + "/Zoo.bin",
                                                   home + "/Ärende.bin"}));
    EXPECT_EQ(descending, (std::vector<std::string>{home + "/Ärende.bin", home + "/Zoo.bin", home + "/file 10.bin",
                                                    home + "/File 9.bin"}));
}

// The warning popover leaves items out of the review and puts them back;
// the warning's row stays at 0 while its list is open.
TEST_F(SmartCleanupViewTest, WarningPopoverLeavesItemsOutAndBackIn) {
    CleanupModel& cleanup = cleanupModel(*model);
    const std::string home = fixture.home();
    // a.bin is recently modified, b.bin is both hard linked and recently modified, and c.bin has
    // no warning. Two of the three items thus share the warning that is opened below.
    cleanup.setResults({{CleanupCategory::largeFiles,
                         {made(home + "/a.bin", CleanupCategory::largeFiles, 300, false, {CleanupWarning::recentlyModified}),
                          made(home + "/b.bin", CleanupCategory::largeFiles, 200, false,
                               {CleanupWarning::hardLinked, CleanupWarning::recentlyModified}),
                          made(home + "/c.bin", CleanupCategory::largeFiles, 100)}}});
    cleanup.setSelection({home + "/a.bin", home + "/b.bin", home + "/c.bin"});
    CleanupReviewSheet sheet(*model, cleanup);
    sheet.show();
    auto rows = sheet.findChildren<QPushButton*>(QStringLiteral("showWarningItems"));
    ASSERT_EQ(rows.size(), 2u);  // hard links, then recently modified
    EXPECT_EQ(rows[1]->property("warning").toString(), QStringLiteral("Modified recently."));
    rows[1]->click();
    WarningItemsPopover* popover = sheet.popover();
    ASSERT_NE(popover, nullptr);
    // Leaves out a.bin and b.bin, the items with the open warning, so only c.bin remains selected.
    named<QPushButton>(*popover, "warningLeaveAllOut")->click();
    EXPECT_EQ(cleanup.selection(), std::set<std::string>{home + "/c.bin"});
    EXPECT_EQ(named<QLabel>(sheet, "reviewItemCount")->text(), QStringLiteral("1"));
    // b.bin was the only hard-linked item, so that row goes, while the open warning's row stays at
    // 0. The rows are searched for again because the earlier list may hold replaced buttons.
    // findChildren also counts hidden children and those waiting for deleteLater, so a replaced
    // row must already have left the sheet.
    EXPECT_EQ(sheet.findChildren<QPushButton*>(QStringLiteral("showWarningItems")).size(), 1u);  // at 0, still listed
    // The popover still knows the items it left out, even though they are no longer in the
    // selection, and can put them back.
    named<QPushButton>(*popover, "warningIncludeAll")->click();
    EXPECT_EQ(cleanup.selection().size(), 3u);
    named<QPushButton>(*popover, "warningLeaveAllOut")->click();
    popover->hide();
    // Lets work queued by the closing run before the checks. After this the popover pointer must
    // not be used, and the row at 0 has lost its reason to stay.
    QApplication::processEvents();
    EXPECT_EQ(sheet.popover(), nullptr);
    EXPECT_EQ(sheet.findChildren<QPushButton*>(QStringLiteral("showWarningItems")).size(), 0u);
    EXPECT_EQ(named<QPushButton>(sheet, "confirmCleanup")->text(), QStringLiteral("Move 1 Item to Trash"));
}

// In the window at its first size and at its smallest, every control of the
// category's screen lies within the window, and every text is whole or cut
// with "…" and shown whole as a tooltip.
TEST_F(SmartCleanupViewTest, EveryControlAndTextFitsAtTheWindowsSizes) {
    // A Trash that holds something, as a used home's does.
    kestrune::testing::writeFile(fixture.trashFolder() + "/files/old-backup.tar",
                                 std::string(std::size_t{14} * 1024 * 1024, 'b'));
    ASSERT_TRUE(scanAndAnalyze());
    CleanupModel& cleanup = cleanupModel(*model);
    cleanup.setSelectedCategory(CleanupCategory::downloadsClutter);
    MainWindow window(*model);
    model->setSelection(SidebarSection::cleanup);
    window.show();
    // The Trash's size arrives after the window shows; its label is part of the bar.
    ASSERT_TRUE(waitUntil([&] {
        // The label is searched for on each try, because it may not exist yet when the waiting
        // starts.
        auto* trash = window.findChild<QLabel*>(QStringLiteral("cleanupTrashSize"));
        return trash && trash->isVisible() && !trash->text().isEmpty();
    }));
    for (const QSize size : {QSize(1280, 800), QSize(1080, 620)}) {
        SCOPED_TRACE(size.width());
        window.resize(size);
        // A fixed pause after the resize, so that layouts and cut texts have settled before
        // anything is measured.
        waitUntil([] { return false; }, std::chrono::milliseconds(100));
        auto* screen = window.findChild<SmartCleanupView*>();
        ASSERT_NE(screen, nullptr);
        // Makes sure the category's content is up. Without it the loop below could pass on a page
        // with hardly any controls.
        ASSERT_NE(screen->itemsTable(), nullptr);
        const QRect inside = window.rect();
        for (QWidget* control : screen->findChildren<QWidget*>()) {
            // Pages and controls that are not shown at the moment have no meaningful place in the
            // window, so they are left out.
            if (!control->isVisibleTo(&window)) continue;
            const bool isControl = qobject_cast<QPushButton*>(control) || qobject_cast<QToolButton*>(control) ||
                                   qobject_cast<QComboBox*>(control) || qobject_cast<QLineEdit*>(control);
            if (isControl) {
                // Widget positions are relative to the parent. Mapping them to the window puts the
                // control, its parents and the window into one coordinate system.
                const QRect frame(control->mapTo(&window, QPoint(0, 0)), control->size());
                EXPECT_TRUE(inside.contains(frame)) << control->objectName().toStdString();
                // Not hidden by a parent that is smaller than it.
                for (QWidget* parent = control->parentWidget(); parent && parent != &window;
                     parent = parent->parentWidget()) {
                    // Qt clips a child to its parent but still reports the child's full geometry.
                    // Lying inside the window is therefore not enough, and the frame is compared
                    // with each parent up to the window.
                    const QRect parentFrame(parent->mapTo(&window, QPoint(0, 0)), parent->size());
                    EXPECT_TRUE(parentFrame.contains(frame)) << control->objectName().toStdString();
                }
            }
            auto* label = qobject_cast<QLabel*>(control);
            // Wrapped text may use several lines, so its width says little about whether it fits.
            // Labels that are empty or show a picture have no text to check.
            if (!label || label->wordWrap() || label->text().isEmpty() || !label->pixmap().isNull()) continue;
            // Has to come before the width check: an elided label may rightly be narrower than its
            // text, as long as the cut is marked with "…".
            if (auto* elided = qobject_cast<ElidedLabel*>(label)) {
                // Whole, or cut with "…" (at its end, or in the middle of a path).
                EXPECT_TRUE(elided->shownText() == elided->text() || elided->shownText().contains(QChar(0x2026)))
                    << elided->text().toStdString();
                continue;
            }
            // A plain label does not shorten its text but clips it without any mark, so it must be
            // at least as wide as its size hint.
            EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
        }
        // What is selected is the bar's point: it is never cut.
        auto* summary = window.findChild<ElidedLabel*>(QStringLiteral("cleanupSelectionSummary"));
        // The loop above accepts a cut in any elided label. For the summary that is not enough, so
        // it is checked separately for its whole text.
        ASSERT_NE(summary, nullptr);
        EXPECT_EQ(summary->shownText().toStdString(), summary->text().toStdString());
        EXPECT_TRUE(summary->text().startsWith(QStringLiteral("0 selected · "))) << summary->text().toStdString();
        ASSERT_FALSE(saveScreenshot(window, QStringLiteral("smart-cleanup-%1").arg(size.width())).isEmpty());
    }
}

// The undo bar floats over the screen's bottom edge: at both sizes the
// footer's buttons stay clear of it while it shows.
TEST_F(SmartCleanupViewTest, TheUndoBarLeavesTheFooterClear) {
    ASSERT_TRUE(scanAndAnalyze());
    cleanupModel(*model).setSelectedCategory(CleanupCategory::downloadsClutter);
    MainWindow window(*model);
    model->setSelection(SidebarSection::cleanup);
    window.show();
    // The offer is put together by hand and no file is moved. The test needs only the bar on
    // screen, and the undo button is not pressed.
    UndoOffer offer;
    offer.message = QStringLiteral("Moved 1 item to the Trash");
    kestrune::FileOperationRecord record;
    record.id = kestrune::Uuid::random();
    record.kind = kestrune::FileOperationKind::trash;
    record.sourcePath = fixture.path("home/Downloads/setup.dmg");
    record.destinationPath = fixture.trashFolder() + "/files/setup.dmg";
    record.status = kestrune::FileOperationStatus::succeeded;
    offer.records = {record};
    model->setUndoOffer(offer);
    auto* undo = window.findChild<QPushButton*>(QStringLiteral("undoOfferButton"));
    ASSERT_NE(undo, nullptr);
    for (const QSize size : {QSize(1280, 800), QSize(1080, 620)}) {
        SCOPED_TRACE(size.width());
        window.resize(size);
        // The bar may appear some time after the offer is set, so its geometry is taken only once
        // the button is visible.
        ASSERT_TRUE(waitUntil([&] { return undo->isVisible(); }));
        waitUntil([] { return false; }, std::chrono::milliseconds(100));
        // Climbs from the button to the enclosing bar by class name. The climb also ends at a
        // widget without a parent, so the assertion after it confirms that the bar was really
        // found.
        const QWidget* bar = undo->parentWidget();
        while (bar->parentWidget() && !bar->inherits("stellwick::UndoOfferBar")) bar = bar->parentWidget();
        ASSERT_TRUE(bar->inherits("stellwick::UndoOfferBar"));
        const QRect barRect(bar->mapTo(&window, QPoint(0, 0)), bar->size());
        for (const char* name : {"cleanupOpenTrash", "cleanupClearSelection", "reviewCleanup"}) {
            SCOPED_TRACE(name);
            const auto* button = window.findChild<QPushButton*>(QString::fromLatin1(name));
            ASSERT_NE(button, nullptr);
            ASSERT_TRUE(button->isVisibleTo(&window));
            const QRect buttonRect(button->mapTo(&window, QPoint(0, 0)), button->size());
            // The two checks belong together: a button must not lie under the bar, and it must not
            // avoid the bar by being pushed out of the window.
            EXPECT_FALSE(buttonRect.intersects(barRect));
            EXPECT_TRUE(window.rect().contains(buttonRect));
        }
        ASSERT_FALSE(saveScreenshot(window, QStringLiteral("smart-cleanup-undo-%1").arg(size.width())).isEmpty());
    }
}

}  // namespace
}  // namespace stellwick::testing
