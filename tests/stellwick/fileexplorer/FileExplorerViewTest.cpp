/*
 * Tests the File Explorer screen in two layers. The first group checks the functions that produce
 * status, size, path and inspector texts, using made-up items that need no disk. The ScreenFixture
 * tests show a real FileExplorerView over an AppModel and its ExplorerModel on a fixture home:
 * they change the model and read the widgets, or trigger actions and keys and read the model and
 * the disk. Widgets and actions are found by object name, and file operations are awaited because
 * they finish after the call that starts them.
 */
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QUrl>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Kestrune/foundation/ByteFormat.hpp"
#include "Stellwick/app/AppLook.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/app/AppSettings.hpp"
#include "Stellwick/app/LocalFileUrl.hpp"
#include "Stellwick/fileexplorer/ExplorerModel.hpp"
#include "Stellwick/fileexplorer/FileExplorerView.hpp"
#include "Stellwick/views/PreviewWindow.hpp"
#include "Stellwick/fileexplorer/FileTableModel.hpp"
#include "Stellwick/fileexplorer/FileTableView.hpp"
#include "Stellwick/fileexplorer/FolderNavigation.hpp"
#include "Stellwick/fileexplorer/InspectorView.hpp"
#include "Stellwick/shell/SectionScreens.hpp"
#include "Stellwick/views/TrashConfirmation.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/UndecodableNames.hpp"
#include "tests/support/qt/AppFixture.hpp"
#include "tests/support/qt/Screenshot.hpp"

namespace stellwick {
namespace {

using kestrune::testing::exists;
using kestrune::testing::makeFolders;
using kestrune::testing::removeTree;
using kestrune::testing::writeFile;
using testing::waitUntil;

// Expected sizes go through the same formatter as the application, so the tests check which number
// is shown and not how it is spelled.
QString bytesText(std::int64_t bytes) { return QString::fromStdString(kestrune::ByteFormat::string(bytes)); }

// Builds an item without touching the disk. Fields not set here keep their defaults, which the
// inspector test relies on when it expects an item to be read only.
kestrune::FileItem item(const char* name, std::int64_t size, bool directory = false, bool package = false) {
    kestrune::FileItem result;
    result.path = std::string("/data/") + name;
    result.name = name;
    result.size = size;
    // Kept different from the logical size, so a test can tell which of the two was shown.
    result.allocatedSize = size == 0 ? 0 : 4096;
    // A package is also a directory, so code that tests isDirectory alone would treat it as a
    // folder.
    result.isDirectory = directory || package;
    result.isPackage = package;
    return result;
}

TEST(FileExplorerTexts, StatusCountsFilesBytesOnlyAndSizesFollowTheirKind) {
    const auto small = item("a.txt", 1000);
    const auto large = item("b.txt", 2000);
    const auto folder = item("Folder", 0, true);
    const auto package = item("Tool.app", 7, false, true);
    EXPECT_EQ(fileStatusText(10, {}), QStringLiteral("10 items"));
    // The folder is counted among the three selected items but adds no bytes: 1000 + 2000 = 3000.
    EXPECT_EQ(fileStatusText(10, {small, large, folder}), QStringLiteral("3 of 10 selected · ") + bytesText(3000));
    // The package has a size of 7, yet the byte part is left out because no plain file is
    // selected.
    EXPECT_EQ(fileStatusText(10, {folder, package}), QStringLiteral("2 of 10 selected"));

    // One row of the table below; scanned is empty when the item lies outside the scan.
    struct SizeCase {
        const char* name;
        kestrune::FileItem item;
        std::optional<std::int64_t> scanned;
        bool allocated;
        QString expected;
    };
    // A file follows the allocated or logical setting. For folders and packages a scanned size
    // wins; without one a folder shows a dash, while a package falls back to the size from its
    // listing.
    const SizeCase cases[] = {
        {"file by allocated size", small, std::nullopt, true, bytesText(4096)},
        {"file by logical size", small, std::nullopt, false, bytesText(1000)},
        {"folder outside the scan", folder, std::nullopt, true, QStringLiteral("—")},
        {"folder in the scan", folder, 123456, true, bytesText(123456)},
        {"package outside the scan shows its listing", package, std::nullopt, false, bytesText(7)},
        {"package in the scan", package, 99999, false, bytesText(99999)},
    };
    for (const SizeCase& c : cases) {
        // Adds the case's name to a failure message, since the assertion is shared by all rows.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fileSizeText(c.item, c.scanned, c.allocated), c.expected);
    }
}

// Each choice of the filter menu carries its category's symbol.
TEST(FileExplorerTexts, EveryCategoryOfTheFilterMenuHasAnIcon) {
    for (kestrune::FileCategory category : kestrune::FileCategory::allCases) {
        // The length is passed along with the pointer, so the conversion does not depend on a
        // terminating zero.
        const QString symbol = QString::fromUtf8(category.symbolName().data(),
                                                 static_cast<qsizetype>(category.symbolName().size()));
        EXPECT_FALSE(themeIconName(symbol).isEmpty()) << category.displayName();
    }
}

TEST(FileExplorerTexts, PathComponentsAndTheFolderOfEachCrumb) {
    // The root and a missing path both have no components, so neither produces a crumb.
    EXPECT_TRUE(pathComponents(std::string("/")).empty());
    EXPECT_TRUE(pathComponents(std::nullopt).empty());
    const auto components = pathComponents(std::string("/Volumes/Data/Projects"));
    EXPECT_EQ(components, (std::vector<std::string>{"Volumes", "Data", "Projects"}));
    // The index is zero-based and inclusive: 1 keeps "Volumes" and "Data" and drops "Projects".
    EXPECT_EQ(pathOfComponent(components, 1), "/Volumes/Data");
}

TEST(FileExplorerTexts, InspectorRowsForFoldersPackagesAndReadOnlyItems) {
    auto package = item("Tool.app", 1000, false, true);
    package.typeDescription = "Application";
    package.isWritable = true;
    std::vector<QString> labels;
    // A writable item with no cloud state and no protection reason gets just the five basic rows.
    const auto rows = inspectorRows(package, std::nullopt, {});
    for (const auto& row : rows) labels.push_back(row.first);
    EXPECT_EQ(labels, (std::vector<QString>{"Kind", "Size", "Created", "Modified", "Where"}));
    // With no scanned size the package shows its own numbers, the logical size first and the
    // allocated one in brackets when they differ as here.
    EXPECT_EQ(rows[1].second, bytesText(1000) + " (" + bytesText(4096) + " on disk)");
    EXPECT_EQ(rows[4].second, QStringLiteral("/data"));
    // No birth time from the file system: unknown, not the epoch.
    EXPECT_EQ(rows[2], std::make_pair(QStringLiteral("Created"), QStringLiteral("—")));

    auto folder = item("Folder", 0, true);
    folder.cloudStatus = kestrune::CloudItemStatus::cloudOnly;
    const auto folderRows = inspectorRows(folder, std::nullopt, QStringLiteral("System location"));
    // Unlike the file list, which shows a dash, the inspector tells the user how to get a folder's
    // size. Given a scanned size of 5000, the same row shows that number.
    EXPECT_EQ(folderRows[1].second, QStringLiteral("Scan to calculate"));
    EXPECT_EQ(inspectorRows(folder, 5000, {})[1].second, bytesText(5000));
    // The five basic rows plus one each for cloud state, permissions and protection, in that
    // order.
    ASSERT_EQ(folderRows.size(), 8u);
    EXPECT_EQ(folderRows[5], std::make_pair(QStringLiteral("Cloud"), QStringLiteral("In the cloud only (not downloaded)")));
    EXPECT_EQ(folderRows[6], std::make_pair(QStringLiteral("Permissions"), QStringLiteral("Read only")));
    EXPECT_EQ(folderRows[7], std::make_pair(QStringLiteral("Protected"), QStringLiteral("System location")));
}

// The screen over a real application model on a fixture home.
class ScreenFixture : public ::testing::Test {
protected:
    // Projects gets five visible entries and one hidden file, which explains the counts of 5 and 6
    // in the tests. Desktop exists so that the folder tree has a second favourite beside Home.
    void SetUp() override {
        folder = fixture.home() + "/Projects";
        makeFolders(fixture.home() + "/Desktop");
        makeFolders(folder + "/Folder 10");
        makeFolders(folder + "/Folder 2/inner");
        makeFolders(folder + "/Tool.app/Contents");
        writeFile(folder + "/draft.txt", std::string(1000, 'd'));
        writeFile(folder + "/old-build.log", std::string(2000, 'l'));
        writeFile(folder + "/.hidden", "h");
        app = fixture.makeModel();
        model = dynamic_cast<ExplorerModel*>(&app->explorer());
        ASSERT_NE(model, nullptr);
        // Records the paths handed to the desktop, so opening a file in a test launches nothing.
        model->openWithDesktop = [this](const std::string& path) { opened.push_back(path); };
        model->applicationsFolder = fixture.path("Applications");  // absent until a test makes it
        screen = std::make_unique<FileExplorerView>(*app, *model);
        screen->resize(1280, 760);
        screen->show();
        // Navigates after the screen is built and shown, so its widgets take the folder from a
        // model change and not from their initial state.
        model->navigate(folder, std::nullopt, true);
    }

    // Takes names inside Projects and sets the selection on the model, not on the table, so a test
    // using it also depends on the screen following the model.
    void select(const std::vector<std::string>& names) {
        std::set<std::string> paths;
        for (const auto& name : names) paths.insert(folder + "/" + name);
        model->setSelection(paths);
    }

    // Separators become a dash, so an expected list also fixes where the groups of the menu begin.
    std::vector<QString> menuTexts(const std::vector<std::string>& names) {
        std::vector<std::string> paths;
        for (const auto& name : names) paths.push_back(folder + "/" + name);
        // The caller owns the menu that makeMenu returns.
        std::unique_ptr<QMenu> menu(screen->table()->makeMenu(paths));
        std::vector<QString> texts;
        for (QAction* action : menu->actions()) {
            texts.push_back(action->isSeparator() ? QStringLiteral("—") : action->text());
        }
        return texts;
    }

    // Delivers the key press straight to the widget, without needing focus, and returns once it
    // has been handled. No release event follows.
    void press(QWidget* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(target, &event);
    }

    testing::AppFixture fixture;
    std::string folder;
    std::unique_ptr<AppModel> app;
    ExplorerModel* model = nullptr;
    // Declared after app, so the view is destroyed before the models it was given by reference.
    std::unique_ptr<FileExplorerView> screen;
    std::vector<std::string> opened;
};

TEST_F(ScreenFixture, RowMenusOfferWhatFitsTheChosenItems) {
    // The menu for a single folder is the longest; the menus for a single file and for a package
    // are derived from it by removing entries.
    const std::vector<QString> folderMenu = {"Open", "Open in File Manager", "Preview", "Reveal in File Manager",
                                             "Copy Path", "Find Duplicates Here", "Show in Disk Explorer", "—",
                                             "Rename…", "Copy To…", "Move To…", "—", "Move to Trash…"};
    EXPECT_EQ(menuTexts({"Folder 2"}), folderMenu);
    std::vector<QString> fileMenu = folderMenu;
    // The higher index is removed first, otherwise the second index would no longer point at the
    // intended entry.
    fileMenu.erase(fileMenu.begin() + 5);  // Find Duplicates Here
    fileMenu.erase(fileMenu.begin() + 1);  // Open in File Manager
    EXPECT_EQ(menuTexts({"draft.txt"}), fileMenu);
    std::vector<QString> packageMenu = folderMenu;
    // A package keeps the duplicate search but, unlike a folder, is not offered for opening in the
    // file manager.
    packageMenu.erase(packageMenu.begin() + 1);
    EXPECT_EQ(menuTexts({"Tool.app"}), packageMenu);
    // With several items the entries that make sense for one item alone are gone, such as Rename
    // and Show in Disk Explorer.
    EXPECT_EQ(menuTexts({"draft.txt", "Folder 2"}),
              (std::vector<QString>{"Open", "Preview", "Reveal in File Manager", "Copy Path", "—", "Copy To…",
                                    "Move To…", "—", "Move to Trash…"}));
    // With no paths the menu is about the open folder: revealing it passes the path of Projects.
    std::unique_ptr<QMenu> empty(screen->table()->makeMenu({}));
    ASSERT_EQ(empty->actions().size(), 3);
    EXPECT_EQ(empty->actions()[1]->text(), QStringLiteral("Reveal in File Manager"));
    empty->actions()[1]->trigger();
    EXPECT_EQ(fixture.revealed.back(), std::vector<std::string>{folder});

    // "Show in Disk Explorer" waits for a scan that holds the path.
    auto showEntry = [&](const std::string& name) {
        // A new menu is built for each question, so the answer reflects the scan at that moment.
        std::unique_ptr<QMenu> menu(screen->table()->makeMenu({folder + "/" + name}));
        // Index 6 is the place of "Show in Disk Explorer" in the folder menu above, so this helper
        // works for folders only.
        return menu->actions()[6]->isEnabled() ? 1 : 0;
    };
    EXPECT_EQ(showEntry("Folder 2"), 0);
    // The scan covers Folder 2 alone. The root of a scan counts as held by it, while the sibling
    // Folder 10 does not.
    ASSERT_TRUE(testing::scanAndWait(*app, folder + "/Folder 2"));
    EXPECT_EQ(showEntry("Folder 2"), 1);
    EXPECT_EQ(showEntry("Folder 10"), 0);
}

// What is in a Trash, and a Trash folder itself, leaves it only by Recovery's
// put-back, with its .trashinfo: no Rename or Move To there. Copying out stays.
TEST_F(ScreenFixture, ItemsInATrashAreNotRenamedNorMovedOutOfIt) {
    const std::string trash = app->trashFolder();
    ASSERT_FALSE(trash.empty());
    writeFile(trash + "/files/paper.txt", "p");
    // A numeric suffix marks a volume's Trash even inside an ordinary folder, whereas the next
    // line's ".Trash-backup" only looks similar and must be treated as a normal folder.
    writeFile(folder + "/.Trash-1000/old.iso", "o");
    writeFile(folder + "/.Trash-backup/kept.iso", "k");
    // One selection and whether its items may leave their place by renaming, moving or trashing.
    struct Case {
        const char* what;
        std::vector<std::string> paths;
        bool movable;
    };
    // The mixed case shows that a single item in a Trash is enough to withdraw these commands for
    // the whole selection.
    const Case cases[] = {
        {"a file in the home Trash", {trash + "/files/paper.txt"}, false},
        {"the home Trash itself", {trash}, false},
        {"the home Trash's files/", {trash + "/files"}, false},
        {"a file in a volume's .Trash-<uid>", {folder + "/.Trash-1000/old.iso"}, false},
        {"a Trash item with a file outside", {folder + "/draft.txt", trash + "/files/paper.txt"}, false},
        {"a file outside every Trash", {folder + "/draft.txt"}, true},
        {"a folder only named like a Trash", {folder + "/.Trash-backup"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<QMenu> menu(screen->table()->makeMenu(c.paths));
        QStringList texts;
        for (const QAction* action : menu->actions()) texts << action->text();
        EXPECT_EQ(texts.contains(QStringLiteral("Move To…")), c.movable) << texts.join(", ").toStdString();
        // Renaming needs a movable item and, in addition, exactly one path.
        EXPECT_EQ(texts.contains(QStringLiteral("Rename…")), c.movable && c.paths.size() == 1)
            << texts.join(", ").toStdString();
        EXPECT_TRUE(texts.contains(QStringLiteral("Copy To…"))) << texts.join(", ").toStdString();
        EXPECT_EQ(texts.contains(QStringLiteral("Move to Trash…")), c.movable) << texts.join(", ").toStdString();
    }
}

// Selected in a Trash and sent to it by the toolbar or Delete, an item is
// asked nothing about and stays, with its .trashinfo, where Recovery finds it.
TEST_F(ScreenFixture, AnItemInATrashIsNotTrashedAgain) {
    const std::string trash = app->trashFolder();
    const std::string paper = writeFile(trash + "/files/paper.txt", "p");
    // In the freedesktop layout a file under files/ is paired by name with a .trashinfo under
    // info/, which records where it came from. Trashing the file again would break up this pair.
    writeFile(trash + "/info/paper.txt.trashinfo", "[Trash Info]\nPath=/home/u/paper.txt\n");
    model->navigate(trash + "/files", std::nullopt, true);
    model->setSelection({paper});
    auto* button = screen->findChild<QAction*>(QStringLiteral("trashButton"));
    ASSERT_NE(button, nullptr);
    button->trigger();
    // Lets a confirmation that opens through a queued event appear before the check for it.
    QCoreApplication::processEvents();
    const auto widgets = QApplication::allWidgets();
    // Searches the widgets of the whole application, since a dialog may be a window of its own.
    // One that exists but is hidden does not count.
    EXPECT_TRUE(std::none_of(widgets.begin(), widgets.end(), [](QWidget* widget) {
        return widget->objectName() == QStringLiteral("trashConfirmation") && widget->isVisible();
    }));
    EXPECT_TRUE(exists(paper));
}

TEST_F(ScreenFixture, CopyPathPutsOneLinePerPath) {
    std::unique_ptr<QMenu> menu(screen->table()->makeMenu({folder + "/draft.txt", folder + "/old-build.log"}));
    for (QAction* action : menu->actions()) {
        if (action->text() == "Copy Path") action->trigger();
    }
    // The lines are joined by a newline with none after the last, in the order in which the paths
    // were given to the menu.
    EXPECT_EQ(QApplication::clipboard()->text(),
              QString::fromStdString(folder + "/draft.txt\n" + folder + "/old-build.log"));
}

TEST_F(ScreenFixture, StatusToolbarAndEmptyStatesFollowTheModel) {
    auto* back = screen->findChild<QAction*>();
    (void)back;
    // The hidden file is not counted while the setting is off.
    EXPECT_EQ(screen->statusText(), QStringLiteral("5 items"));
    select({"draft.txt", "old-build.log", "Folder 2"});
    // The folder counts as selected but adds nothing to 1000 + 2000.
    EXPECT_EQ(screen->statusText(), QStringLiteral("3 of 5 selected · ") + bytesText(3000));
    EXPECT_EQ(screen->table()->selectionModel()->selectedRows().size(), 3);
    EXPECT_TRUE(screen->findChild<QAction*>("trashButton")->isEnabled());

    model->setCategoryFilter(kestrune::FileCategory::image);
    // Nothing in Projects is an image, so a folder with entries shows the same text as an empty
    // one once the filter hides them.
    EXPECT_EQ(screen->emptyText(), QStringLiteral("Empty folder"));
    model->setCategoryFilter(std::nullopt);

    // Going up selects the folder that was left; at "/" there is no going up.
    model->navigate(folder + "/Folder 2", std::nullopt, true);
    // Folder 2 contains "inner", so there is no empty text to show.
    EXPECT_EQ(screen->emptyText(), QString());
    // The folder just left is passed on as the selection, so the user sees where they came from.
    screen->goToEnclosingFolder();
    EXPECT_EQ(model->currentPath(), folder);
    EXPECT_EQ(model->selection(), std::set<std::string>{folder + "/Folder 2"});
    EXPECT_FALSE(screen->findChild<QAction*>("trashButton")->isEnabled() && model->selection().empty());

    // Show Hidden Files writes the setting and lists the folder again at once.
    auto* hidden = screen->findChild<QAction*>("showHiddenFiles");
    ASSERT_NE(hidden, nullptr);
    hidden->trigger();
    EXPECT_TRUE(app->settings().showHiddenFiles());
    // The sixth entry is the hidden file. Folder 2 is still selected, so listing again kept the
    // selection, and there is no byte part because it is a folder.
    EXPECT_EQ(screen->statusText(), QStringLiteral("1 of 6 selected"));

    // An unreadable folder shows the locked state; the way back brings the table.
    model->navigate(folder + "/missing", std::nullopt, true);
    EXPECT_TRUE(screen->isLocked());
    model->goBack();
    EXPECT_FALSE(screen->isLocked());
}

TEST_F(ScreenFixture, TheNameColumnKeepsItsMinimumWhileTheOthersGiveWay) {
    FileTableView* table = screen->table();
    QHeaderView* head = table->header();
    // The limits of the columns beside the name: a column starts at its ideal width and may shrink
    // to its minimum.
    const struct {
        int column;
        int minimum;
        int ideal;
    } others[] = {{FileTableModel::size, 70, 90}, {FileTableModel::modified, 110, 150}, {FileTableModel::kind, 80, 120}};
    for (const int width : {1800, 1280, 1080, 1000, 900}) {
        screen->resize(width, 760);
        // A resize may take effect later than the call, so the width is awaited and the pending
        // layout events are handled before measuring.
        ASSERT_TRUE(waitUntil([&] { return screen->width() == width; }));
        QCoreApplication::processEvents();
        // Measured on the viewport, because the panels beside the table take part of the screen's
        // width.
        const int available = table->viewport()->width();
        SCOPED_TRACE(available);
        int othersWidth = 0;
        for (const auto& other : others) {
            const int shown = head->sectionSize(other.column);
            EXPECT_GE(shown, other.minimum);
            EXPECT_LE(shown, other.ideal);
            // Only a name pressed below its minimum takes width from the others.
            if (available >= 200 + 360) {
                // 200 is the minimum of the name column and 360 the sum of the ideals, 90 + 150 +
                // 120. From 560 pixels on there is room for all of them.
                EXPECT_EQ(shown, other.ideal);
            }
            othersWidth += shown;
        }
        // The name takes what is left over: 700 pixels give 700 - 360 = 340. Once the others are
        // at their minimums, 260 in total, the name stays at 200 even if the columns no longer
        // fit.
        EXPECT_EQ(head->sectionSize(FileTableModel::name), std::max(200, available - othersWidth));
    }
}

// The preview window steps through the table's files in table order, the
// selection following it; a file gone from the table hands its place on.
TEST_F(ScreenFixture, ThePreviewStepsThroughTheTablesFilesAndTheSelectionFollows) {
    writeFile(folder + "/zebra.txt", "z");
    model->reload();
    // Five visible entries from the fixture plus the new file.
    ASSERT_TRUE(waitUntil([&] { return model->visibleItems().size() == 6; }));
    select({"draft.txt"});
    press(screen->table(), Qt::Key_Space);
    PreviewWindow* window = PreviewWindow::instance();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->isVisible());
    // The two folders and the package are skipped; the remaining files keep the order of the
    // table.
    EXPECT_EQ(window->items(),
              (std::vector<std::string>{folder + "/draft.txt", folder + "/old-build.log", folder + "/zebra.txt"}));
    EXPECT_FALSE(testing::saveScreenshot(*window, "preview-window-1-of-3").isEmpty());
    // The key goes to the preview window, but the position is read from the model: the step has to
    // reach the previewed path and the selection there.
    press(window, Qt::Key_Right);
    EXPECT_EQ(model->quickLookPath(), folder + "/old-build.log");
    EXPECT_EQ(model->selection(), std::set<std::string>{folder + "/old-build.log"});
    EXPECT_EQ(window->findChild<QLabel*>("previewCounter")->text(), "2 of 3");
    EXPECT_FALSE(testing::saveScreenshot(*window, "preview-window-2-of-3").isEmpty());

    // Removes the file being previewed. After the reload its successor takes its place, and the
    // list of the window shrinks to two.
    std::filesystem::remove(folder + "/old-build.log");
    model->reload();
    ASSERT_TRUE(waitUntil([&] { return model->quickLookPath() == folder + "/zebra.txt"; }));
    EXPECT_EQ(window->path(), folder + "/zebra.txt");
    EXPECT_EQ(window->items(), (std::vector<std::string>{folder + "/draft.txt", folder + "/zebra.txt"}));
    // A step past the end returns false and does not wrap round to the first file.
    EXPECT_FALSE(window->step(1));  // the last

    // Closing the window ends the preview.
    window->close();
    // The window reports back when it closes; otherwise the model would go on believing that a
    // preview is open.
    EXPECT_FALSE(model->quickLookPath().has_value());
}

TEST_F(ScreenFixture, KeysOpenAndPreviewTheSelection) {
    FileTableView* table = screen->table();
    select({"draft.txt"});
    press(table, Qt::Key_Space);
    EXPECT_EQ(model->quickLookPath(), folder + "/draft.txt");
    ASSERT_NE(PreviewWindow::instance(), nullptr);
    EXPECT_TRUE(PreviewWindow::instance()->isVisible());
    // Space toggles: pressed again it ends the preview and hides the window.
    press(table, Qt::Key_Space);
    EXPECT_FALSE(model->quickLookPath().has_value());
    EXPECT_FALSE(PreviewWindow::instance()->isVisible());
    press(table, Qt::Key_Return);
    EXPECT_EQ(opened, std::vector<std::string>{folder + "/draft.txt"});

    select({"Folder 2"});
    press(table, Qt::Key_Space);  // only a folder selected: no preview
    EXPECT_FALSE(model->quickLookPath().has_value());
    // Ctrl+Down opens a single folder in this screen, and the folder left behind becomes the
    // newest entry of the back stack.
    press(table, Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(model->currentPath(), folder + "/Folder 2");
    EXPECT_EQ(model->backStack().back(), folder);

    // Several rows open each one on the desktop, folders too.
    model->goBack();
    // Drops draft.txt, recorded by the Return key earlier, so the next check sees just the two new
    // paths.
    opened.clear();
    // A screen can show one folder at a time, so with several paths Folder 10 goes to the desktop
    // instead of being entered.
    table->openPaths({folder + "/draft.txt", folder + "/Folder 10"});
    EXPECT_EQ(opened, (std::vector<std::string>{folder + "/draft.txt", folder + "/Folder 10"}));
}

TEST_F(ScreenFixture, TrashGoesThroughTheConfirmationAndCanBeUndone) {
    select({"draft.txt", "old-build.log"});
    screen->findChild<QAction*>("trashButton")->trigger();
    // The action merely fills the confirmation with the selected paths; no file moves until
    // confirm is called.
    EXPECT_EQ(screen->trashConfirmation().paths().size(), 2u);
    screen->trashConfirmation().cancel();
    EXPECT_TRUE(exists(folder + "/draft.txt"));
    EXPECT_TRUE(screen->trashConfirmation().paths().empty());

    screen->findChild<QAction*>("trashButton")->trigger();
    screen->trashConfirmation().confirm();
    // Waits for the disk and for the status text, because the listing is refreshed after the files
    // have gone. Two of five items leave three.
    ASSERT_TRUE(waitUntil([&] { return !exists(folder + "/draft.txt") && screen->statusText() == "3 items"; }));
    EXPECT_TRUE(exists(fixture.trashFolder() + "/files/old-build.log"));
    // The offer has to exist before it is accepted, so its absence ends the test here.
    ASSERT_TRUE(app->undoOffer().has_value());
    app->acceptUndoOffer();
    ASSERT_TRUE(waitUntil([&] { return exists(folder + "/draft.txt") && screen->statusText() == "5 items"; }));
    EXPECT_TRUE(exists(folder + "/old-build.log"));
}

TEST_F(ScreenFixture, RenameSheetPrefillsTrimsAndCancels) {
    // Setting the path on the model is enough to open the sheet, and it is there when the call
    // returns.
    model->setRenamingPath(folder + "/draft.txt");
    QDialog* sheet = screen->renameSheet();
    ASSERT_NE(sheet, nullptr);
    auto* field = sheet->findChild<QLineEdit*>("renameField");
    EXPECT_EQ(field->text(), QStringLiteral("draft.txt"));
    sheet->findChild<QPushButton*>("renameCancel")->click();
    EXPECT_FALSE(model->renamingPath().has_value());
    EXPECT_EQ(screen->renameSheet(), nullptr);

    model->setRenamingPath(folder + "/draft.txt");
    // Looked up again because the first sheet is gone, and the old field pointer went with it.
    field = screen->renameSheet()->findChild<QLineEdit*>("renameField");
    // The spaces at both ends and the line break must not become part of the file name.
    field->setText(QStringLiteral("  final.txt\n"));
    screen->renameSheet()->findChild<QPushButton*>("renameCommit")->click();
    EXPECT_FALSE(model->renamingPath().has_value());
    ASSERT_TRUE(waitUntil([&] { return model->selection() == std::set<std::string>{folder + "/final.txt"}; }));
    EXPECT_TRUE(exists(folder + "/final.txt"));
}

TEST_F(ScreenFixture, DropsMoveIntoTheOpenFolderOrCopyWithAlt) {
    const std::string outside = fixture.home() + "/incoming.txt";
    writeFile(outside, "in");
    // True copies, so the source is still there for the move further down.
    ASSERT_TRUE(screen->table()->dropIntoCurrentFolder({outside}, true));
    ASSERT_TRUE(waitUntil([&] { return exists(folder + "/incoming.txt"); }));
    EXPECT_TRUE(exists(outside));
    // The move goes to another folder, because Projects already has a file of this name from the
    // copy and a move onto a taken name fails.
    model->navigate(folder + "/Folder 10", std::nullopt, true);
    ASSERT_TRUE(screen->table()->dropIntoCurrentFolder({outside}, false));
    ASSERT_TRUE(waitUntil([&] { return exists(folder + "/Folder 10/incoming.txt"); }));
    EXPECT_FALSE(exists(outside));
}

// Only files of this computer are taken from a drop: a web address, or
// another host's file URL (whose path reads as one of ours), starts nothing
// and says nothing, on the file table as on the folder tree.
TEST_F(ScreenFixture, DropsOfWebAddressesAndOtherHostsFilesStartNothing) {
    const std::string local = writeFile(fixture.home() + "/incoming.txt", "in");
    QMimeData mime;
    // The second URL carries the path of a file that really exists here. Code that looked at the
    // path and ignored the host would move that file.
    mime.setUrls({QUrl(QStringLiteral("https://example.org/incoming.txt")),
                  QUrl(QStringLiteral("file://otherhost") + QString::fromStdString(local))});
    // The tree needs a point on a real row, so the drop has a folder as its possible target.
    QTreeWidgetItem* homeRow = screen->folderTree()->section("Favorites")->child(0);
    const std::pair<QWidget*, QPoint> targets[] = {
        {screen->table()->viewport(), screen->table()->viewport()->rect().center()},
        {screen->folderTree()->viewport(), screen->folderTree()->visualItemRect(homeRow).center()},
    };
    for (const auto& [viewport, point] : targets) {
        SCOPED_TRACE(viewport->parent()->objectName().toStdString());
        // Qt begins a drag with an enter event and then sends the drop, so both are sent, directly
        // to the viewport that receives them.
        QDragEnterEvent enter(point, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &enter);
        QDropEvent drop(QPointF(point), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &drop);
        EXPECT_FALSE(drop.isAccepted());
    }
    // A move started by mistake would make the file vanish or raise an alert; half a second passes
    // without either.
    EXPECT_FALSE(waitUntil([&] { return !exists(local) || app->alert().has_value(); }, std::chrono::milliseconds(500)));
    EXPECT_FALSE(exists(folder + "/incoming.txt"));
    EXPECT_TRUE(fixture.panelRequests.empty());
}

// The favourites are the desktop's user folders where user-dirs.dirs puts
// them, not folder names of another system; one pointed at the home is the
// home's row alone, and one that does not exist is left out.
TEST(FolderTreeSidebar, FavouritesAreTheUserFoldersOfUserDirs) {
    kestrune::testing::TemporaryDirectory root;
    // Movies exists but is named by no setting, so it must not appear. Documents and Downloads are
    // absent from the settings file and are still found under their default names.
    for (const char* folder : {"Movies", "Filme", "Documents", "Downloads"}) {
        makeFolders(root / ("home/" + std::string(folder)));
    }
    // Resolved, as the application learns the home.
    const std::string home = std::filesystem::canonical(root / "home").string();
    // Three cases at once: the desktop points at the home itself and gets no second row, the
    // videos folder has a name of its own but keeps the title "Videos", and the music folder is
    // named but does not exist.
    writeFile(root / "config/user-dirs.dirs",
              "XDG_DESKTOP_DIR=\"$HOME/\"\nXDG_VIDEOS_DIR=\"$HOME/Filme\"\nXDG_MUSIC_DIR=\"$HOME/Musik\"\n");
    // The applications folder given here was not created, so it is missing from the result.
    const auto places = favoritePlaces(home, root / "Applications", root / "config");
    std::vector<std::pair<std::string, QString>> shown;
    for (const FolderPlace& place : places) shown.emplace_back(place.path, place.title);
    EXPECT_EQ(shown, (std::vector<std::pair<std::string, QString>>{{home, "Home"},
                                                                   {home + "/Documents", "Documents"},
                                                                   {home + "/Downloads", "Downloads"},
                                                                   {home + "/Filme", "Videos"}}));
}

TEST_F(ScreenFixture, FolderTreeListsPlacesAndLoadsChildrenOnce) {
    FolderTreeSidebar* tree = screen->folderTree();
    QTreeWidgetItem* favorites = tree->section("Favorites");
    ASSERT_NE(favorites, nullptr);
    std::vector<QString> titles;
    for (int i = 0; i < favorites->childCount(); ++i) titles.push_back(favorites->child(i)->text(0));
    EXPECT_EQ(titles, (std::vector<QString>{"Home", "Desktop"}));
    EXPECT_NE(tree->section("Locations"), nullptr);
    // The applications folder is a favourite once it exists, right after Home.
    makeFolders(model->applicationsFolder);
    tree->rebuild();
    // Fetched again after the rebuild, because the items of the old tree are not to be used any
    // more.
    favorites = tree->section("Favorites");
    ASSERT_EQ(favorites->childCount(), 3);
    EXPECT_EQ(favorites->child(1)->text(0), QStringLiteral("Applications"));
    // The path is stored as raw bytes beside the visible text, so it does not depend on the name
    // being valid UTF-8.
    EXPECT_EQ(favorites->child(1)->data(0, FolderTreeSidebar::pathRole).toByteArray().toStdString(),
              model->applicationsFolder);
    removeTree(model->applicationsFolder);
    tree->rebuild();
    favorites = tree->section("Favorites");
    ASSERT_EQ(favorites->childCount(), 2);
    EXPECT_EQ(tree->section("Cloud"), nullptr);

    QTreeWidgetItem* home = favorites->child(0);
    // Expanding a row is what loads its children.
    home->setExpanded(true);
    ASSERT_EQ(home->childCount(), 2);  // Desktop and Projects
    QTreeWidgetItem* projects = home->child(1);
    EXPECT_EQ(projects->text(0), QStringLiteral("Projects"));
    EXPECT_EQ(projects->font(0).weight(), QFont::DemiBold);  // the open folder
    projects->setExpanded(true);
    EXPECT_EQ(projects->childCount(), 2);  // the two folders, not the package
    makeFolders(folder + "/Folder 3");
    projects->setExpanded(false);
    projects->setExpanded(true);
    EXPECT_EQ(projects->childCount(), 2);  // listed once

    // A folder dropped on its own row stays where it is.
    tree->dropPaths(projects->child(0), {folder + "/Folder 2"}, false);
    // Natural order puts Folder 2 first, so child 1 is Folder 10. Waiting for this move also gives
    // the drop before it time to show an effect.
    tree->dropPaths(projects->child(1), {folder + "/draft.txt"}, false);
    ASSERT_TRUE(waitUntil([&] { return exists(folder + "/Folder 10/draft.txt"); }));
    EXPECT_TRUE(exists(folder + "/Folder 2/inner"));
}

TEST_F(ScreenFixture, InspectorDescribesTheSelection) {
    auto* inspector = screen->findChild<InspectorView*>();
    ASSERT_NE(inspector, nullptr);
    EXPECT_EQ(inspector->texts(), QStringList{"No selection"});
    // Two files and a folder: the count includes all three, the size only the files.
    select({"draft.txt", "old-build.log", "Folder 2"});
    EXPECT_TRUE(inspector->texts().contains("3 items"));
    EXPECT_TRUE(inspector->texts().contains(bytesText(3000)));
    select({"Folder 2"});
    EXPECT_TRUE(inspector->texts().contains("Scan to calculate"));
    // A folder has no preview, so the button is disabled just as Space does nothing for it in the
    // table.
    EXPECT_FALSE(inspector->findChild<QPushButton*>("inspectorQuickLook")->isEnabled());
}

TEST_F(ScreenFixture, RowsDragOutAsFileUrlsAndTheSectionShowsThisScreen) {
    FileTableModel& rows = screen->table()->itemModel();
    // rowOf gives an optional; reading it directly relies on both rows being in the listing made
    // by the fixture.
    const int draft = *rows.rowOf(folder + "/draft.txt");
    const int other = *rows.rowOf(folder + "/Folder 2");
    // Two indexes belong to the same row, as when several columns of a selected row are passed.
    // The result has to hold one URL per row, not one per cell.
    std::unique_ptr<QMimeData> mime(rows.mimeData({rows.index(draft, 0), rows.index(draft, 1), rows.index(other, 0)}));
    EXPECT_EQ(mime->urls(), (QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(folder + "/draft.txt")),
                                         QUrl::fromLocalFile(QString::fromStdString(folder + "/Folder 2"))}));

    // Builds the section the way the application's shell asks for it and checks that this screen
    // comes out.
    std::unique_ptr<QWidget> section(makeSectionScreen(SidebarSection::explorer, *app));
    EXPECT_NE(qobject_cast<FileExplorerView*>(section.get()), nullptr);
}

// Names that are not UTF-8 are listed decoded, each as its own row; a name
// left as the rename sheet showed it keeps its bytes, and the Trash takes the
// chosen file, never its decoded twin.
TEST_F(ScreenFixture, NamesThatAreNotUtf8AreListedRenamedAndTrashedAsThemselves) {
    const kestrune::testing::UndecodableNames names =
        kestrune::testing::writeUndecodableNames(fixture.home() + "/Names");
    model->navigate(names.folder, std::nullopt, true);
    FileTableModel& rows = screen->table()->itemModel();
    ASSERT_TRUE(waitUntil([&] { return rows.rowCount() == 4; }));
    const auto invalidRow = rows.rowOf(names.invalid);
    const auto twinRow = rows.rowOf(names.decodedTwin);
    // Both rows have to exist before they are dereferenced and compared. Looking them up by raw
    // path keeps them apart although their texts are equal.
    ASSERT_TRUE(invalidRow && twinRow);
    EXPECT_NE(*invalidRow, *twinRow);
    // Neither ff nor fe can occur in UTF-8, so each byte is decoded to one replacement character.
    // The twin really has these two characters in its name, and both rows read the same.
    const QString twinText = QString(2, QChar::ReplacementCharacter) + QStringLiteral(".bin");
    EXPECT_EQ(rows.index(*invalidRow, 0).data().toString(), twinText);
    EXPECT_EQ(rows.index(*twinRow, 0).data().toString(), twinText);
    EXPECT_EQ(rows.index(*rows.rowOf(names.latin1), 0).data().toString(),
              QStringLiteral("caf") + QChar(QChar::ReplacementCharacter) + QStringLiteral(".txt"));
    model->setSelection({names.invalid});
    QApplication::processEvents();
    EXPECT_FALSE(testing::saveScreenshot(*screen, QStringLiteral("file-explorer-undecodable-names")).isEmpty());

    model->setRenamingPath(names.invalid);
    auto* field = screen->renameSheet()->findChild<QLineEdit*>("renameField");
    // The sheet shows the decoded text, which is also the twin's real name. Committing it must not
    // be taken as a wish to rename the file to that.
    EXPECT_EQ(field->text(), twinText);
    screen->renameSheet()->findChild<QPushButton*>("renameCommit")->click();
    // The contents are compared because the names look alike on screen; they show that neither
    // file was renamed or overwritten.
    EXPECT_EQ(kestrune::testing::readFile(names.invalid), "the file named with bytes ff fe");
    EXPECT_EQ(kestrune::testing::readFile(names.decodedTwin), "the twin named with two replacement characters");

    screen->findChild<QAction*>("trashButton")->trigger();
    // The confirmation has to hold the raw path of the chosen file, since the decoded text would
    // lead to the twin.
    ASSERT_EQ(screen->trashConfirmation().paths(), std::vector<std::string>{names.invalid});
    screen->trashConfirmation().confirm();
    ASSERT_TRUE(waitUntil([&] { return !exists(names.invalid) && rows.rowCount() == 3; }));
    // The Trash keeps the original bytes in the name as well, so putting the file back can restore
    // it exactly.
    EXPECT_EQ(kestrune::testing::readFile(fixture.trashFolder() + "/files/\xff\xfe.bin"),
              "the file named with bytes ff fe");
    EXPECT_EQ(kestrune::testing::readFile(names.decodedTwin), "the twin named with two replacement characters");

    // Dragged out, each row's URL names its own bytes.
    std::unique_ptr<QMimeData> mime(rows.mimeData({rows.index(*rows.rowOf(names.latin1), 0)}));
    ASSERT_EQ(mime->urls().size(), 1);
    // The single byte e9 is escaped as it is. Going through decoded text would give the escape of
    // the replacement character, which names no file here.
    EXPECT_TRUE(mime->urls().front().toEncoded().endsWith("/caf%E9.txt"));
    // The way back from the URL to a path has to give the same bytes, so a drop of this URL finds
    // the file.
    EXPECT_EQ(localFilePath(mime->urls().front()), names.latin1);
}

TEST_F(ScreenFixture, Screenshot) {
    makeFolders(fixture.home() + "/Documents");
    writeFile(folder + "/notes.md", std::string(12000, 'n'));
    // The folder and the file were added after the fixture had built the screen, so the tree and
    // the listing both have to be refreshed before the picture is taken.
    screen->folderTree()->rebuild();
    model->reload();
    select({"draft.txt"});
    screen->folderTree()->section("Favorites")->child(0)->setExpanded(true);
    QApplication::processEvents();
    // Five visible entries from the fixture plus notes.md; this confirms the listing is complete
    // before it is saved as an image.
    EXPECT_EQ(screen->table()->itemModel().rowCount(), 6);
    EXPECT_FALSE(testing::saveScreenshot(*screen, QStringLiteral("file-explorer")).isEmpty());
}

}  // namespace
}  // namespace stellwick
