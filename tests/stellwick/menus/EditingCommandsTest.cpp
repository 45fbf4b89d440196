/*
 * Drives the Disk Explorer's file edits end to end. A fixture scans a small folder, a test selects
 * items by their index in the scanned tree, issues a cut, copy, paste or move, then checks the
 * disk, the system clipboard, the app's own record of the cut and the count of beeps. The system
 * clipboard is shared by the whole process, so tests that expect a refusal first put a known text
 * there. Files written after the scan have to be announced with markChanged and awaited in the
 * tree before they can be selected or shown.
 */
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/app/EditingCommands.hpp"
#include "Stellwick/app/FileClipboard.hpp"
#include <QAction>
#include <QMenu>

#include "Stellwick/diskexplorer/AnalyzerSectionModel.hpp"
#include "Stellwick/diskexplorer/EntryContextMenu.hpp"
#include "Stellwick/diskexplorer/FolderTableView.hpp"
#include "Stellwick/diskexplorer/AnalyzerItemModel.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/qt/AppFixture.hpp"

namespace stellwick {
namespace {

using kestrune::testing::exists;
using kestrune::testing::readFile;
using kestrune::testing::writeFile;
using testing::waitUntil;

// A scanned folder "Docs" shown in the Disk Explorer, with the beep counted.
struct EditingFixture {
    // Declared first because docs and app are both made from it; members are destroyed in reverse,
    // so the model goes before the fixture it came from.
    testing::AppFixture fixture;
    std::string docs = fixture.home() + "/Docs";
    std::unique_ptr<AppModel> app;
    // Counts over the whole test and is not reset, so an expected 1 late in a test also says that
    // nothing beeped before.
    int beeps = 0;

    // The files are written before the scan so that the tree knows them. A constructor can't use
    // ASSERT macros, which return from the function, so a failed scan is recorded and the test
    // goes on.
    EditingFixture() {
        writeFile(docs + "/a.txt", "alpha");
        writeFile(docs + "/b.txt", "beta");
        writeFile(docs + "/sub/c.txt", "gamma");
        app = fixture.makeModel();
        EXPECT_TRUE(testing::scanAndWait(*app, docs));
        app->setSelection(SidebarSection::analyzer);
        setBeepHandler([this] { ++beeps; });
    }
    // The handler captured this and is kept outside the fixture, so it has to be cleared before
    // the counter it increments is gone.
    ~EditingFixture() { setBeepHandler({}); }

    AnalyzerModel& analyzer() { return dynamic_cast<AnalyzerSectionModel&>(app->analyzer()).analyzer(); }
    // An unknown path gives -1 rather than a failure, which is why tests wait for a new file to
    // reach the tree before they use its index. A scan must have finished, as tree() is
    // dereferenced.
    std::int32_t index(const std::string& path) { return app->tree()->index(path).value_or(-1); }
    void select(const std::vector<std::string>& paths) {
        std::set<std::int32_t> indices;
        for (const auto& path : paths) indices.insert(index(path));
        analyzer().setSelection(indices);
    }
    void show(const std::string& folder) { analyzer().navigate(index(folder), std::nullopt, true); }
    // Runs a paste into the shown folder and waits for its batch.
    void paste(bool moveHere) {
        bool done = false;
        // Pastes into the folder the explorer shows, so a test picks the destination with show()
        // first; without a shown folder there is nothing to dereference.
        pasteFromClipboard(*app, *focusedAnalyzerPath(*app), moveHere, [&] { done = true; });
        // The callback is awaited for refused pastes too: tests that expect only a beep come
        // through here as well.
        EXPECT_TRUE(waitUntil([&] { return done; }));
    }
};

// One cut is tried on three destinations in turn: its own folder, a folder where the name is
// taken, and a free one. The later steps work only because the earlier ones leave the cut in
// force.
TEST(EditingCommands, ACutMovesOnceAndNeverIntoItsOwnFolderAndAFailedMoveKeepsTheCut) {
    EditingFixture f;
    f.select({f.docs + "/a.txt"});
    performFileEdit(*f.app, FileEditCommand::cut);
    EXPECT_TRUE(f.app->clipboard().isCut(f.docs + "/a.txt"));
    // File managers are told it is a cut.
    const QMimeData* data = QApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->data("x-special/gnome-copied-files"),
              "cut\n" + QUrl::fromLocalFile(QString::fromStdString(f.docs + "/a.txt")).toEncoded());

    // Into its own folder: nothing to paste, a beep, the cut stays.
    f.paste(false);
    EXPECT_EQ(f.beeps, 1);
    EXPECT_TRUE(exists(f.docs + "/a.txt"));
    EXPECT_TRUE(f.app->clipboard().isCut(f.docs + "/a.txt"));

    // A taken name in the destination: the move fails and the cut is kept.
    writeFile(f.docs + "/sub/a.txt", "other");
    f.app->markChanged({f.docs + "/sub/a.txt"});
    // Until the tree has the new file, the model may still be working from the state before it was
    // written.
    ASSERT_TRUE(waitUntil([&] { return f.app->tree()->index(f.docs + "/sub/a.txt").has_value(); }));
    f.show(f.docs + "/sub");
    f.paste(false);
    EXPECT_EQ(readFile(f.docs + "/sub/a.txt"), "other");
    EXPECT_TRUE(exists(f.docs + "/a.txt"));
    EXPECT_TRUE(f.app->clipboard().isCut(f.docs + "/a.txt"));
    // Clears what the failed move may have left, so that the last check of the test speaks for the
    // successful move alone.
    f.app->setAlert(std::nullopt);

    // Elsewhere it moves, and the cut is over with the clipboard emptied.
    writeFile(f.docs + "/sub/deeper/keep", "k");
    f.app->markChanged({f.docs + "/sub/deeper"});
    ASSERT_TRUE(waitUntil([&] { return f.app->tree()->index(f.docs + "/sub/deeper").has_value(); }));
    f.show(f.docs + "/sub/deeper");
    f.paste(false);
    // The contents tell the moved file ("alpha") from the one of the same name in sub ("other").
    EXPECT_EQ(readFile(f.docs + "/sub/deeper/a.txt"), "alpha");
    EXPECT_FALSE(exists(f.docs + "/a.txt"));
    EXPECT_TRUE(f.app->clipboard().cutPaths().empty());
    EXPECT_TRUE(f.app->clipboard().readPaths().empty());
    EXPECT_FALSE(f.app->alert().has_value());
}

TEST(EditingCommands, ACopyPastedIntoItsOwnFolderKeepsBothAndCanBePastedAgain) {
    EditingFixture f;
    f.select({f.docs + "/a.txt", f.docs + "/sub", f.docs + "/sub/c.txt"});
    // Nothing inside another selected item, in tree order.
    EXPECT_THAT(selectedAnalyzerPaths(*f.app), ::testing::UnorderedElementsAre(f.docs + "/a.txt", f.docs + "/sub"));
    f.select({f.docs + "/a.txt"});
    performFileEdit(*f.app, FileEditCommand::copy);
    EXPECT_TRUE(QApplication::clipboard()->mimeData()->data("x-special/gnome-copied-files").startsWith("copy\n"));
    f.paste(false);
    // A copy stays on the clipboard after a paste. With a.txt taken the first paste makes "a
    // 2.txt", and with that taken too the second makes "a 3.txt": the number goes before the
    // extension.
    f.paste(false);
    EXPECT_EQ(readFile(f.docs + "/a 2.txt"), "alpha");
    EXPECT_EQ(readFile(f.docs + "/a 3.txt"), "alpha");
    EXPECT_EQ(readFile(f.docs + "/a.txt"), "alpha");
    // Unlike a cut, a copy pasted into its own folder is real work, so there is no beep.
    EXPECT_EQ(f.beeps, 0);
}

TEST(EditingCommands, AForeignClipboardChangeVoidsTheCutAndMoveHereMovesWhatTheFileManagerCopied) {
    EditingFixture f;
    f.select({f.docs + "/a.txt", f.docs + "/b.txt"});
    performFileEdit(*f.app, FileEditCommand::cut);
    ASSERT_TRUE(f.app->clipboard().isCut(f.docs + "/b.txt"));
    // Setting the text directly goes round the app's own clipboard code, as another program's copy
    // would. The cut is void although both files are still in place.
    QApplication::clipboard()->setText("some text");
    EXPECT_FALSE(f.app->clipboard().isCut(f.docs + "/a.txt"));
    f.show(f.docs + "/sub");
    f.paste(false);
    // Plain text holds no file paths, so the paste has nothing to do and beeps once.
    EXPECT_EQ(f.beeps, 1);
    EXPECT_TRUE(exists(f.docs + "/a.txt"));

    // The file manager copied a file (and a remote URL, which is never taken).
    auto* data = new QMimeData;
    // Only the first URL names a local file. The second has the file scheme but also a host, so
    // its path must not be read as one on this machine.
    data->setUrls({QUrl::fromLocalFile(QString::fromStdString(f.docs + "/b.txt")),
                   QUrl(QStringLiteral("file://otherhost/etc/passwd")), QUrl(QStringLiteral("https://x.org/a"))});
    // The clipboard takes ownership of the data, so the test does not delete it.
    QApplication::clipboard()->setMimeData(data);
    EXPECT_EQ(f.app->clipboard().readPaths(), std::vector<std::string>{f.docs + "/b.txt"});
    // Goes to sub, still the shown folder. The clipboard holds no cut, so it is the command that
    // makes this a move; it gives no callback here, hence the wait on the disk.
    performFileEdit(*f.app, FileEditCommand::moveHere);
    ASSERT_TRUE(waitUntil([&] { return exists(f.docs + "/sub/b.txt"); }));
    EXPECT_FALSE(exists(f.docs + "/b.txt"));
}

TEST(EditingCommands, TheRootAndProtectedItemsAreCopiedButNeverCut) {
    EditingFixture f;
    // An empty list counts as not modifiable, so a cut with nothing selected has nothing to act
    // on.
    EXPECT_FALSE(canModify(*f.app, {}));
    // The trailing slash must not hide that this is the scanned root.
    EXPECT_FALSE(canModify(*f.app, {f.docs + "/"}));
    // One refused item refuses the whole list, even beside an ordinary file.
    EXPECT_FALSE(canModify(*f.app, {f.docs + "/a.txt", f.fixture.home()}));
    EXPECT_TRUE(canModify(*f.app, {f.docs + "/a.txt", f.docs + "/sub"}));

    // Index 0 is the scanned root, as the copy below confirms by putting docs on the clipboard.
    f.analyzer().setSelection({0});
    QApplication::clipboard()->setText("before");
    performFileEdit(*f.app, FileEditCommand::cut);
    EXPECT_EQ(f.beeps, 1);
    EXPECT_EQ(QApplication::clipboard()->text(), "before");
    performFileEdit(*f.app, FileEditCommand::copy);
    EXPECT_EQ(f.app->clipboard().readPaths(), std::vector<std::string>{f.docs});

    // Move Item Here would move the copied root: refused with the alert.
    f.show(f.docs + "/sub");
    // Passing true asks for a move although the clipboard holds a copy. The refusal therefore has
    // to come at paste time, since copying the root was allowed.
    f.paste(true);
    ASSERT_TRUE(f.app->alert().has_value());
    EXPECT_EQ(f.app->alert()->title, "Can’t Move These Items");
    EXPECT_TRUE(exists(f.docs + "/a.txt"));
}

// What is in a Trash leaves it only by Recovery's put-back: Edit › Cut
// refuses it with a beep, as it refuses a protected item, and copies it still.
TEST(EditingCommands, ItemsInATrashAreCopiedButNeverCut) {
    EditingFixture f;
    const std::string trash = f.app->trashFolder();
    ASSERT_FALSE(trash.empty());
    // The checks below use this path before the file is written further down, so they turn on
    // where a path lies.
    const std::string volumeTrashed = f.docs + "/.Trash-1000/old.txt";
    EXPECT_FALSE(canModify(*f.app, {trash + "/files/paper.txt"}));
    EXPECT_FALSE(canModify(*f.app, {trash}));
    EXPECT_FALSE(canModify(*f.app, {trash + "/files"}));
    EXPECT_FALSE(canModify(*f.app, {f.docs + "/a.txt", volumeTrashed}));
    // ".Trash-backup" shares only the start of its name with a Trash folder and stays an ordinary
    // folder: matching by prefix alone would refuse it.
    EXPECT_TRUE(canModify(*f.app, {f.docs + "/a.txt", f.docs + "/.Trash-backup/old.txt"}));

    writeFile(volumeTrashed, "old");
    f.app->markChanged({f.docs + "/.Trash-1000"});
    ASSERT_TRUE(waitUntil([&] { return f.app->tree()->index(volumeTrashed).has_value(); }));
    f.select({volumeTrashed});
    QApplication::clipboard()->setText("before");
    // A refused cut must leave the clipboard as it was, so "before" is still there afterwards.
    performFileEdit(*f.app, FileEditCommand::cut);
    EXPECT_EQ(f.beeps, 1);
    EXPECT_FALSE(f.app->clipboard().isCut(volumeTrashed));
    EXPECT_EQ(QApplication::clipboard()->text(), "before");
    performFileEdit(*f.app, FileEditCommand::copy);
    EXPECT_EQ(f.app->clipboard().readPaths(), std::vector<std::string>{volumeTrashed});
}

TEST(EditingCommands, ATextFieldBeingEditedTakesTheCommandsAndOtherSectionsGetNoFileEdits) {
    EditingFixture f;
    f.select({f.docs + "/a.txt"});
    QLineEdit field;
    field.setText("hello");
    field.show();
    QApplication::setActiveWindow(&field);
    field.setFocus();
    // Focus can arrive a little later, and the command goes to the field only once it is the focus
    // widget.
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == &field; }));
    field.selectAll();
    // a.txt is selected in the explorer at the same time; the focused field wins, so text and no
    // file path lands on the clipboard.
    performFileEdit(*f.app, FileEditCommand::copy);
    EXPECT_EQ(QApplication::clipboard()->text(), "hello");
    EXPECT_TRUE(f.app->clipboard().readPaths().empty());
    // With the field focused this does nothing and does not beep either.
    performFileEdit(*f.app, FileEditCommand::moveHere);
    EXPECT_EQ(f.beeps, 0);
    // Gives up the focus so that what follows acts on the section again.
    field.close();

    // Get Info: the selection, else the shown folder; nothing in another section.
    showInfo(*f.app);
    ASSERT_TRUE(f.app->infoRequest().has_value());
    EXPECT_EQ(f.app->infoRequest()->paths, std::vector<std::string>{f.docs + "/a.txt"});
    f.analyzer().setSelection({});
    showInfo(*f.app);
    EXPECT_EQ(f.app->infoRequest()->paths, std::vector<std::string>{f.docs});
    // Emptied first, so that a request found afterwards could only come from the call made in
    // Recovery.
    f.app->setInfoRequest(std::nullopt);
    f.app->setSelection(SidebarSection::recovery);
    showInfo(*f.app);
    EXPECT_FALSE(f.app->infoRequest().has_value());
    QApplication::clipboard()->setText("kept");
    performFileEdit(*f.app, FileEditCommand::cut);
    performFileEdit(*f.app, FileEditCommand::moveHere);
    EXPECT_EQ(QApplication::clipboard()->text(), "kept");
    EXPECT_EQ(f.beeps, 0);
}

TEST(EditingCommands, TheDiskExplorerContextMenuCutsAndMovesItemsIntoAFolder) {
    EditingFixture f;
    auto& section = dynamic_cast<AnalyzerSectionModel&>(f.app->analyzer());
    const auto entryMenu = [&](const std::string& path) {
        auto menu = std::make_unique<QMenu>();
        // Enabled states and labels are settled while the menu is filled, so a menu has to be
        // built again after the clipboard changes.
        fillEntryContextMenu(*menu, section.host(), f.analyzer(), *f.app->tree(), {f.index(path)}, {});
        return menu;
    };
    // Finds actions by object name, so a renamed action gives null here and the test would crash
    // rather than fail.
    const auto entry = [](QMenu& menu, const char* name) { return menu.findChild<QAction*>(QString::fromLatin1(name)); };

    auto rootMenu = entryMenu(f.docs);
    EXPECT_FALSE(entry(*rootMenu, "cutEntries")->isEnabled());  // the scanned root is never cut
    EXPECT_TRUE(entry(*rootMenu, "copyEntries")->isEnabled());

    QApplication::clipboard()->setText("nothing to paste");
    auto folderMenu = entryMenu(f.docs + "/sub");
    EXPECT_FALSE(entry(*folderMenu, "pasteIntoFolder")->isEnabled());
    FolderTableView table(section.host(), f.analyzer());
    table.itemModel().rebuild();
    const auto dimmed = [&](const std::string& path) {
        const auto row = table.itemModel().rowOf(f.index(path));
        // A path without a row counts as not dimmed, so an expected true also proves that the row
        // is there.
        return row && table.itemModel().index(*row, 0).data(AnalyzerItemModel::dimmedRole).toBool();
    };
    // The temporary menu lives until the end of the statement, long enough for its action to be
    // triggered.
    entry(*entryMenu(f.docs + "/b.txt"), "cutEntries")->trigger();
    EXPECT_TRUE(dimmed(f.docs + "/b.txt"));  // a cut item is dimmed until the clipboard changes
    EXPECT_FALSE(dimmed(f.docs + "/a.txt"));
    folderMenu = entryMenu(f.docs + "/sub");
    QAction* paste = entry(*folderMenu, "pasteIntoFolder");
    // The label follows the cut on the clipboard and is plural even for one item.
    EXPECT_EQ(paste->text(), "Move Items Here");
    ASSERT_TRUE(paste->isEnabled());
    paste->trigger();
    ASSERT_TRUE(waitUntil([&] { return exists(f.docs + "/sub/b.txt"); }));
    EXPECT_FALSE(exists(f.docs + "/b.txt"));

    entry(*entryMenu(f.docs + "/a.txt"), "copyEntries")->trigger();
    // Copying replaced the cut, so the same action offers a paste again.
    EXPECT_EQ(entry(*entryMenu(f.docs + "/sub"), "pasteIntoFolder")->text(), "Paste Into Folder");
}

}  // namespace
}  // namespace stellwick
