/*
 * Drives the Disk Explorer through its widgets against a real application model and real files in
 * the fixture's home. A test writes its files, has them scanned, waits for the explorer to reach
 * its explorer state, then acts through buttons, keys, menus or the table's selection. Results are
 * checked in several places: the disk, the model's tree and the table's rows. These do not have to
 * change together, so the tests poll with waitUntil and fetch the tree and the entry indices anew
 * instead of keeping them. Fixture, model and widgets are declared in that order, so the widgets
 * are destroyed first.
 */
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <memory>

#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/app/AppSettings.hpp"
#include "Stellwick/diskexplorer/AnalyzerSectionModel.hpp"
#include "Stellwick/diskexplorer/DiskAnalyzerView.hpp"
#include "Stellwick/diskexplorer/FolderTableView.hpp"
#include "Stellwick/diskexplorer/SunburstView.hpp"
#include "Stellwick/fileexplorer/FileInfoSheet.hpp"
#include "Stellwick/shell/MainWindow.hpp"
#include "tests/support/qt/Screenshot.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/UndecodableNames.hpp"
#include "tests/support/qt/AppFixture.hpp"

namespace stellwick {
namespace {

using kestrune::testing::exists;
using kestrune::testing::writeFile;
using testing::waitUntil;

// The main road through the real widgets and the real application model:
// choose a folder, scan it, see it, move two items to the Trash, undo.
TEST(DiskExplorerMainRoad, ScanShowTrashAndUndoThroughTheScreen) {
    testing::AppFixture fixture;
    const std::string folder = fixture.home() + "/Projects";
    writeFile(folder + "/keep.txt", std::string(5000, 'k'));
    writeFile(folder + "/old-build.log", std::string(90000, 'l'));
    writeFile(folder + "/draft.txt", std::string(40000, 'd'));
    writeFile(folder + "/src/main.cpp", std::string(20000, 'c'));
    // Queued ahead of the click on the scan button, since that click is what asks for a folder.
    fixture.chosenFolders.push_back(folder);
    const std::unique_ptr<AppModel> app = fixture.makeModel();

    std::unique_ptr<QWidget> screen(makeDiskExplorerScreen(*app));
    screen->resize(1280, 800);
    screen->show();
    auto* explorer = screen->findChild<DiskAnalyzerView*>();
    // findChild searches descendants and leaves out the object itself, so the cast covers a screen
    // that is the explorer.
    if (explorer == nullptr) explorer = qobject_cast<DiskAnalyzerView*>(screen.get());
    ASSERT_NE(explorer, nullptr);
    // Nothing has been scanned yet; this is the state the scan button has to lead out of.
    EXPECT_EQ(explorer->state(), DiskAnalyzerView::State::needsScan);

    // The folder chooser's seam answers with the fixture folder.
    auto* scanButton = screen->findChild<QPushButton*>("scanFolderButton");
    ASSERT_NE(scanButton, nullptr);
    scanButton->click();
    // Four rows are keep.txt, old-build.log, draft.txt and src. The file main.cpp is inside src
    // and has no row at this level, though the chart below does draw it.
    ASSERT_TRUE(waitUntil([&] {
        return explorer->state() == DiskAnalyzerView::State::explorer && explorer->table()->itemModel().rowCount() == 4;
    }));
    auto* chart = qobject_cast<SunburstView*>(explorer->chart());
    ASSERT_NE(chart, nullptr);
    EXPECT_EQ(chart->segments().size(), 5u);  // four children and main.cpp inside src

    // Select the two items by their rows, as a user would in the table.
    FolderTableView& table = *explorer->table();
    // Both rows are gathered first and selected in one call, because ClearAndSelect once per row
    // would leave only the last one selected.
    QItemSelection rows;
    for (const char* name : {"old-build.log", "draft.txt"}) {
        // The tree's entry index and the table's row are different numbers: the path gives the
        // entry, and rowOf turns the entry into its present row.
        const std::int32_t entry = *app->tree()->index(folder + "/" + name);
        const int row = *table.itemModel().rowOf(entry);
        // The range covers the row from the first column to the last, both ends included. Qt's
        // selectedRows counts a row only when its columns are all selected.
        rows.select(table.itemModel().index(row, 0), table.itemModel().index(row, AnalyzerItemModel::columnTotal - 1));
    }
    table.selectionModel()->select(rows, QItemSelectionModel::ClearAndSelect);

    screen->findChild<QPushButton*>("selectionTrash")->click();
    auto* confirm = screen->findChild<QPushButton*>("confirmTrash");
    ASSERT_NE(confirm, nullptr);
    confirm->click();
    // Waits for the disk, the tree and the table together, as the move can be done on disk before
    // the screen has caught up. The two rows left are keep.txt and src.
    ASSERT_TRUE(waitUntil([&] {
        return !exists(folder + "/old-build.log") && !app->tree()->index(folder + "/old-build.log") &&
               !app->tree()->index(folder + "/draft.txt") && explorer->table()->itemModel().rowCount() == 2;
    }));
    EXPECT_FALSE(exists(folder + "/draft.txt"));
    // In the freedesktop Trash layout the moved items lie in files/, here under the names they
    // had.
    EXPECT_TRUE(exists(fixture.trashFolder() + "/files/old-build.log"));
    EXPECT_TRUE(exists(fixture.trashFolder() + "/files/draft.txt"));

    ASSERT_TRUE(app->undoOffer().has_value());
    app->acceptUndoOffer();
    // The way back is awaited like the way out: files on disk again, the tree aware of them, and
    // four rows in the table.
    ASSERT_TRUE(waitUntil([&] {
        return exists(folder + "/old-build.log") && exists(folder + "/draft.txt") &&
               app->tree()->index(folder + "/draft.txt") && explorer->table()->itemModel().rowCount() == 4;
    }));
    // Comparing the content shows that the file itself came back, not just an entry with its name.
    EXPECT_EQ(kestrune::testing::readFile(folder + "/draft.txt"), std::string(40000, 'd'));
}

TEST(DiskExplorerMainRoad, NewFolderTakesAFreeNameAndGoesStraightIntoRename) {
    testing::AppFixture fixture;
    const std::string folder = fixture.home() + "/Work";
    // Both the plain name and the one numbered 2 are taken, so the first free name is "untitled
    // folder 3".
    kestrune::testing::makeFolders(folder + "/untitled folder");
    kestrune::testing::makeFolders(folder + "/untitled folder 2");
    writeFile(folder + "/plan.txt", "plan");
    const std::unique_ptr<AppModel> app = fixture.makeModel();
    ASSERT_TRUE(testing::scanAndWait(*app, folder));
    std::unique_ptr<QWidget> screen(makeDiskExplorerScreen(*app));
    screen->show();
    auto* explorer = screen->findChild<DiskAnalyzerView*>();
    if (explorer == nullptr) explorer = qobject_cast<DiskAnalyzerView*>(screen.get());
    ASSERT_NE(explorer, nullptr);
    ASSERT_TRUE(waitUntil([&] { return explorer->state() == DiskAnalyzerView::State::explorer; }));

    auto* newFolder = screen->findChild<QAction*>("analyzerNewFolder");
    ASSERT_NE(newFolder, nullptr);
    newFolder->trigger();
    // The sheet is awaited, not expected at once after the trigger. By the time it is up the
    // folder must exist on disk, which the next check relies on.
    ASSERT_TRUE(waitUntil([&] { return explorer->renameSheet() != nullptr; }));
    EXPECT_TRUE(exists(folder + "/untitled folder 3"));
    auto* field = explorer->renameSheet()->findChild<QLineEdit*>("renameField");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), "untitled folder 3");

    // The blanks around the name are deliberate: the folder must end up as "Reports", without
    // them.
    field->setText("  Reports ");
    explorer->renameSheet()->findChild<QPushButton*>("renameCommit")->click();
    EXPECT_EQ(explorer->renameSheet(), nullptr);  // the sheet closes before the rename runs
    // The index is looked up on each poll because the tree changes with the rename. The selection
    // is part of the condition too, as it can only settle once the new row exists.
    ASSERT_TRUE(waitUntil([&] {
        const auto index = app->tree()->index(folder + "/Reports");
        return exists(folder + "/Reports") && index && explorer->table()->itemModel().rowOf(*index) &&
               explorer->table()->selectionModel()->selectedRows().size() == 1;
    }));
    EXPECT_FALSE(exists(folder + "/untitled folder 3"));
    // The renamed folder is the selection.
    const QModelIndexList selected = explorer->table()->selectionModel()->selectedRows();
    // Fatal on a mismatch, since the next line reads the first element of the list.
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0].data(AnalyzerItemModel::entryIndexRole).toInt(), *app->tree()->index(folder + "/Reports"));
}

// Selects the row of one entry in the table, as a click would.
void selectRow(FolderTableView& table, std::int32_t entry) {
    // The entry must have a row in the table as it is now, because the result of rowOf is
    // dereferenced directly. Entries of a folder that is not open do not qualify.
    const int row = *table.itemModel().rowOf(entry);
    table.selectionModel()->select(
        QItemSelection(table.itemModel().index(row, 0), table.itemModel().index(row, AnalyzerItemModel::columnTotal - 1)),
        QItemSelectionModel::ClearAndSelect);
}

// The information sheet the main window shows, once it has read the details of `path`.
FileInfoSheet* shownSheet(MainWindow& window, const std::string& path) {
    // Looked up again on each poll, so a sheet that is created late is still found. Requiring
    // exactly one entry of details, for this path, keeps a sheet for another item from being taken
    // for the wanted one.
    FileInfoSheet* sheet = nullptr;
    const bool shown = waitUntil([&] {
        sheet = window.findChild<FileInfoSheet*>();
        return sheet && sheet->isVisible() && sheet->details().size() == 1 && sheet->details().contains(path);
    });
    // Null tells the caller that the wait ran out; callers assert on it before using the sheet.
    return shown ? sheet : nullptr;
}

// Get Info from the entry menu of a right-clicked row, and Ctrl+I, both open
// the main window's information sheet for the Disk Explorer's selection.
TEST(DiskExplorerMainRoad, GetInfoOpensTheInformationSheetForTheSelection) {
    testing::AppFixture fixture;
    const std::string folder = fixture.home() + "/Letters";
    writeFile(folder + "/notes.txt", std::string(2000, 'n'));
    writeFile(folder + "/drafts/one.txt", std::string(3000, 'd'));
    const std::unique_ptr<AppModel> app = fixture.makeModel();
    app->settings().setHasSeenWelcome(true);
    MainWindow window(*app);
    window.show();
    ASSERT_TRUE(testing::scanAndWait(*app, folder));
    app->setSelection(SidebarSection::analyzer);
    DiskAnalyzerView* explorer = nullptr;
    // The explorer is searched for inside the wait because the section may be built only after the
    // selection changes. The two rows are notes.txt and drafts.
    ASSERT_TRUE(waitUntil([&] {
        explorer = window.findChild<DiskAnalyzerView*>();
        return explorer && explorer->isVisible() && explorer->state() == DiskAnalyzerView::State::explorer &&
               explorer->table()->itemModel().rowCount() == 2;
    }));
    FolderTableView& table = *explorer->table();
    const std::string notes = folder + "/notes.txt";
    selectRow(table, *app->tree()->index(notes));

    // Right-click the selected row and choose Get Info once the menu is up;
    // the menu hides before its action runs, as a click on it does.
    QStringList offered;
    // The menu runs its own event loop inside the emit below, so the test cannot act on it from
    // the next line. This timer fires within that loop and does the choosing there.
    QTimer chooser;
    QObject::connect(&chooser, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // The menu is not up yet; the next tick, 10 ms later, tries again.
        if (menu == nullptr) return;
        // Stopped before anything else is done, so a further tick cannot handle the same menu
        // twice.
        chooser.stop();
        for (const QAction* action : menu->actions()) {
            if (!action->isSeparator()) offered << action->text();
        }
        testing::saveScreenshot(*menu, QStringLiteral("disk-explorer-entry-menu"));
        QAction* info = menu->findChild<QAction*>("getInfo");
        menu->hide();
        if (info != nullptr && info->isEnabled()) info->trigger();
    });
    chooser.start(10);
    // The table places its menu by position, so the centre of the row's first cell stands in for
    // the mouse.
    const QModelIndex row = table.itemModel().index(*table.itemModel().rowOf(*app->tree()->index(notes)), 0);
    emit table.customContextMenuRequested(table.visualRect(row).center());
    // Read without a wait: the emit returns after the menu has closed, and the timer has filled
    // the list by then. Only the first four titles are compared, so later entries may change
    // freely.
    EXPECT_EQ(offered.mid(0, 4), (QStringList{"Open", "Preview", "Get Info", "Reveal in File Manager"}));

    FileInfoSheet* sheet = shownSheet(window, notes);
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(app->infoRequest().has_value());
    EXPECT_EQ(app->infoRequest()->paths, std::vector<std::string>{notes});
    EXPECT_TRUE(sheet->texts().contains("notes.txt"));
    // The sizes arrive separately from the details that shownSheet waited for.
    ASSERT_TRUE(waitUntil([&] { return sheet->sizes().contains(notes); }));
    EXPECT_FALSE(testing::saveScreenshot(*sheet, QStringLiteral("disk-explorer-get-info")).isEmpty());
    sheet->findChild<QPushButton*>("infoDone")->click();
    EXPECT_FALSE(app->infoRequest().has_value());
    // The request is cleared at once but the sheet may go later. Waiting for its end makes sure
    // that the next lookup finds a new sheet.
    ASSERT_TRUE(waitUntil([&] { return window.findChild<FileInfoSheet*>() == nullptr; }));

    // The menu command's key reaches the same sheet, for the new selection.
    const std::string drafts = folder + "/drafts";
    selectRow(table, *app->tree()->index(drafts));
    // Qt matches shortcuts in the active window only, so the key press has to wait for activation.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&table, Qt::Key_I, Qt::ControlModifier);
    sheet = shownSheet(window, drafts);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(app->infoRequest()->paths, std::vector<std::string>{drafts});
}

// The section as the main window shows it after a scan, for the screenshot.
// Names that are not UTF-8 show decoded, each as its own row, and the Trash
// takes the chosen file, never its decoded twin.
TEST(DiskExplorerMainRoad, NamesThatAreNotUtf8ShowDecodedAndAreTrashedAsThemselves) {
    testing::AppFixture fixture;
    const kestrune::testing::UndecodableNames names =
        kestrune::testing::writeUndecodableNames(fixture.home() + "/Names");
    const std::unique_ptr<AppModel> app = fixture.makeModel();
    std::unique_ptr<QWidget> screen(makeDiskExplorerScreen(*app));
    screen->resize(1100, 700);
    screen->show();
    ASSERT_TRUE(testing::scanAndWait(*app, names.folder));
    auto* explorer = screen->findChild<DiskAnalyzerView*>();
    if (explorer == nullptr) explorer = qobject_cast<DiskAnalyzerView*>(screen.get());
    ASSERT_NE(explorer, nullptr);
    // The four rows include two that read the same, the file with undecodable bytes and its
    // decoded twin; merging them would give three.
    ASSERT_TRUE(waitUntil([&] {
        return explorer->state() == DiskAnalyzerView::State::explorer && explorer->table()->itemModel().rowCount() == 4;
    }));
    AnalyzerItemModel& rows = explorer->table()->itemModel();
    // Sorted so that the table's own order does not matter. Sorting keeps duplicates, so the two
    // equal names must both be there.
    QStringList shown;
    for (int row = 0; row < rows.rowCount(); ++row) shown << rows.index(row, AnalyzerItemModel::name).data().toString();
    shown.sort();
    const QString replacement(QChar::ReplacementCharacter);
    EXPECT_EQ(shown, (QStringList{QStringLiteral("caf") + replacement + QStringLiteral(".txt"),
                                  replacement + QStringLiteral("t") + replacement,
                                  replacement + replacement + QStringLiteral(".bin"),
                                  replacement + replacement + QStringLiteral(".bin")}));
    EXPECT_FALSE(testing::saveScreenshot(*screen, QStringLiteral("disk-explorer-undecodable-names")).isEmpty());

    FolderTableView& table = *explorer->table();
    // Found by the path's bytes, since the shown text is the same for the file and its twin and
    // could not tell them apart.
    const int row = *rows.rowOf(*app->tree()->index(names.invalid));
    table.selectionModel()->select(QItemSelection(rows.index(row, 0), rows.index(row, AnalyzerItemModel::columnTotal - 1)),
                                   QItemSelectionModel::ClearAndSelect);
    screen->findChild<QPushButton*>("selectionTrash")->click();
    auto* confirm = screen->findChild<QPushButton*>("confirmTrash");
    ASSERT_NE(confirm, nullptr);
    confirm->click();
    ASSERT_TRUE(waitUntil([&] { return !exists(names.invalid) && rows.rowCount() == 3; }));
    // The content identifies which file was moved. The dot ends the hex escape in the name; a hex
    // digit there would be read as part of it.
    EXPECT_EQ(kestrune::testing::readFile(fixture.trashFolder() + "/files/\xff\xfe.bin"),
              "the file named with bytes ff fe");
    EXPECT_EQ(kestrune::testing::readFile(names.decodedTwin), "the twin named with two replacement characters");
}

TEST(DiskExplorerMainRoad, MainWindowShowsTheSectionAfterAScan) {
    testing::AppFixture fixture;
    const std::string folder = fixture.home() + "/Library Of Things";
    writeFile(folder + "/videos/trip.mp4", std::string(300000, 'v'));
    writeFile(folder + "/videos/clip.mov", std::string(120000, 'v'));
    writeFile(folder + "/papers/thesis.pdf", std::string(90000, 'p'));
    writeFile(folder + "/papers/draft.docx", std::string(40000, 'p'));
    writeFile(folder + "/code/main.cpp", std::string(30000, 'c'));
    writeFile(folder + "/backup.zip", std::string(150000, 'z'));
    const std::unique_ptr<AppModel> app = fixture.makeModel();
    MainWindow window(*app);
    window.show();
    ASSERT_TRUE(testing::scanAndWait(*app, folder));
    app->setSelection(SidebarSection::analyzer);
    // The four rows are videos, papers, code and backup.zip; the files inside the folders are not
    // rows at this level.
    ASSERT_TRUE(waitUntil([&] {
        const auto* explorer = window.findChild<DiskAnalyzerView*>();
        return explorer && explorer->isVisible() && explorer->state() == DiskAnalyzerView::State::explorer &&
               explorer->table()->itemModel().rowCount() == 4;
    }));
    EXPECT_FALSE(testing::saveScreenshot(window, QStringLiteral("disk-explorer-window")).isEmpty());
}

// As a user would: a search typed in the box, a visit to the Dashboard and
// back. The new screen's box shows the search that still filters its list. It
// finds a file in the home's Trash too, which is not offered to the Trash
// again, while the one outside is.
TEST(DiskExplorerMainRoad, TheSearchComesBackInItsBoxAndWhatIsInTheTrashIsNotOfferedToIt) {
    testing::AppFixture fixture;
    // The Trash lies inside the home here, so the scan of the home below covers it as well.
    const AppEnvironment environment = fixture.environmentWithTrashInHome();
    const std::string papers = fixture.home() + "/Papers";
    writeFile(papers + "/paper_3.pdf", std::string(30000, 'p'));
    writeFile(papers + "/paper_1.pdf", std::string(20000, 'p'));
    // A trashed item is a pair: the file in files/ and a .trashinfo of the same name in info/,
    // whose Path holds the original place with the space written as %20.
    const std::string trashed = environment.library->trashFolder() + "/files/paper_3 draft.pdf";
    writeFile(trashed, std::string(10000, 'd'));
    writeFile(environment.library->trashFolder() + "/info/paper_3 draft.pdf.trashinfo",
              "[Trash Info]\nPath=" + papers + "/paper_3%20draft.pdf\nDeletionDate=2026-12-01T10:00:00\n");
    AppModel app(environment);
    // A restored scan finishing late could mix with the one this test starts, so the restore has
    // to be over first.
    ASSERT_TRUE(waitUntil([&] { return !app.isRestoringScan(); }));
    MainWindow window(app);
    window.resize(1280, 800);
    window.show();
    ASSERT_TRUE(testing::scanAndWait(app, fixture.home()));

    // The screen shown now: the one whose box a user sees.
    const auto shownExplorer = [&]() -> DiskAnalyzerView* {
        // Goes through the explorers one by one because a screen that was left may still exist,
        // hidden, beside the new one, and findChild could return that one.
        for (auto* explorer : window.findChildren<DiskAnalyzerView*>()) {
            if (explorer->isVisible() && explorer->state() == DiskAnalyzerView::State::explorer) return explorer;
        }
        return nullptr;
    };
    app.setSelection(SidebarSection::analyzer);
    ASSERT_TRUE(waitUntil([&] { return shownExplorer() != nullptr; }));
    auto* typedInto = shownExplorer()->findChild<QLineEdit*>("analyzerSearch");
    ASSERT_NE(typedInto, nullptr);
    // Key events make the box emit textEdited, which setText would not do.
    QTest::keyClicks(typedInto, QStringLiteral("paper_3"));
    ASSERT_TRUE(waitUntil([&] { return shownExplorer()->table()->itemModel().rowCount() == 2; }));

    app.setSelection(SidebarSection::dashboard);
    ASSERT_TRUE(waitUntil([&] { return shownExplorer() == nullptr; }));
    // Objects handed to deleteLater are destroyed here instead of at some later turn of the event
    // loop. The box typed into may go with them, so its pointer is not used from here on.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    app.setSelection(SidebarSection::analyzer);
    ASSERT_TRUE(waitUntil([&] { return shownExplorer() != nullptr; }));
    DiskAnalyzerView& explorer = *shownExplorer();
    auto* search = explorer.findChild<QLineEdit*>("analyzerSearch");
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(search->text(), QStringLiteral("paper_3"));
    ASSERT_TRUE(waitUntil([&] { return explorer.table()->itemModel().rowCount() == 2; }));

    // Fills a menu without showing it. An absent action and a disabled one both count as not
    // offered.
    const auto trashOffered = [&](const std::string& path) {
        const auto index = app.tree()->index(path);
        // Without this check a path missing from the tree would return false and let the "not
        // offered" expectation pass for the wrong reason.
        EXPECT_TRUE(index.has_value()) << path;
        if (!index) return false;
        // A new menu for each call, so findChild cannot pick up an action left from the previous
        // path.
        QMenu menu;
        explorer.table()->fillContextMenu(menu, {*index});
        const QAction* trash = menu.findChild<QAction*>("moveToTrash");
        return trash != nullptr && trash->isEnabled();
    };
    // Both files carry the searched name and differ in where they lie, so the location decides the
    // answer.
    EXPECT_FALSE(trashOffered(trashed));
    EXPECT_TRUE(trashOffered(papers + "/paper_3.pdf"));
}

}  // namespace
}  // namespace stellwick
