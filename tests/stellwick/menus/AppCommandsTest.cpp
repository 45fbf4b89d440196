/*
 * Checks the application's menu commands from the outside: each test builds a model and a
 * MainWindow on an AppFixture, finds the AppCommands object under the window's menu bar, and looks
 * up actions by string id. Triggering an action must change the model or the disk, and changing
 * the model must in turn change the actions' titles and enabled states. File work and scans finish
 * later, so the tests wait on a condition before they look at the result. The second test is one
 * long sequence in which later stages rely on the tree, selection and files left by earlier ones.
 */
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <gtest/gtest.h>

#include "Kestrune/fileops/FileOperationRequest.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/app/DuplicateSearch.hpp"
#include "Stellwick/diskexplorer/AnalyzerSectionModel.hpp"
#include "Stellwick/shell/AppCommands.hpp"
#include "Stellwick/shell/MainWindow.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/qt/AppFixture.hpp"

namespace stellwick {
namespace {

using kestrune::testing::exists;
using kestrune::testing::writeFile;
using testing::waitUntil;

// Reaches the commands through Qt's object tree, so AppCommands has to stay a descendant of the
// menu bar and keep its Q_OBJECT type for findChild to match it.
AppCommands& commandsOf(MainWindow& window) {
    auto* commands = window.menuBar()->findChild<AppCommands*>();
    EXPECT_NE(commands, nullptr);
    return *commands;
}

TEST(AppCommands, TheGoMenuOffersTheVisibleSectionsWithTheirDigits) {
    struct Case {
        bool sandboxed;
        QStringList titles;
    };
    // The two lists differ only in "App Uninstaller", which a sandboxed environment leaves out.
    const Case cases[] = {
        {false, {"Dashboard", "Disk Explorer", "Duplicate Finder", "Smart Cleanup", "App Uninstaller", "File Organizer",
                 "Storage History", "Recovery", "Settings"}},
        {true, {"Dashboard", "Disk Explorer", "Duplicate Finder", "Smart Cleanup", "File Organizer", "Storage History",
                "Recovery", "Settings"}},
    };
    for (const Case& c : cases) {
        testing::AppFixture fixture;
        AppEnvironment environment = fixture.environment();
        environment.sandboxed = c.sandboxed;
        AppModel model(environment);
        // Declared after the model it refers to, so it is destroyed first.
        MainWindow window(model);
        QStringList titles;
        QStringList keys;
        for (QAction* item : commandsOf(window).goMenu()->actions()) {
            // Only the items before the first separator are sections; whatever follows in the menu
            // is not compared.
            if (item->isSeparator()) break;
            titles << item->text();
            keys << item->shortcut().toString();
        }
        EXPECT_EQ(titles, c.titles) << c.sandboxed;
        // Digits follow the position in the visible list, not a fixed number per section: "File
        // Organizer" is Ctrl+6 normally but Ctrl+5 when sandboxed, because the entry before it is
        // gone.
        for (int place = 0; place < keys.size(); ++place) EXPECT_EQ(keys[place], QString("Ctrl+%1").arg(place + 1));
        // An unknown id gives nullptr. The Disk Explorer's id is "menu.go.analyzer", despite its
        // title.
        EXPECT_EQ(commandsOf(window).action("menu.go.explorer"), nullptr);
        commandsOf(window).action("menu.go.history")->trigger();
        EXPECT_EQ(model.selection(), SidebarSection::history);
    }
}

TEST(AppCommands, EnabledStatesAndTitlesFollowTheModel) {
    testing::AppFixture fixture;
    const std::string docs = fixture.home() + "/Docs";
    // Three files to trash later, plus a subfolder to navigate into: four files in all.
    for (int index = 0; index < 3; ++index) writeFile(docs + "/f" + std::to_string(index), "x");
    writeFile(docs + "/sub/inner", "y");
    auto model = fixture.makeModel();
    MainWindow window(*model);
    AppCommands& commands = commandsOf(window);
    // Looks the action up on each call, so it reports the state at that moment.
    const auto enabled = [&](const char* name) { return commands.action(name)->isEnabled(); };

    // No tree yet.
    EXPECT_FALSE(enabled("menu.rescan"));
    EXPECT_FALSE(enabled("menu.findDuplicates"));
    EXPECT_FALSE(enabled("menu.stopScan"));
    EXPECT_EQ(commands.action("menu.undoFileOperation")->text(), "Undo File Operation");
    EXPECT_FALSE(enabled("menu.undoFileOperation"));
    EXPECT_EQ(commands.action("menu.sectionHelp")->text(), "How Dashboard Works");

    ASSERT_TRUE(testing::scanAndWait(*model, docs));
    EXPECT_TRUE(enabled("menu.rescan"));
    // The scan starts a duplicate search; the command waits for it to end
    // (on four files the search may already be over).
    EXPECT_EQ(enabled("menu.findDuplicates"), !duplicateSearch(*model)->isSearchRunning());
    EXPECT_TRUE(testing::waitUntil([&] { return enabled("menu.findDuplicates"); }));
    // A scanned tree alone is not enough for the folder commands; the selected section counts too.
    commands.action("menu.go.history")->trigger();
    for (const char* name : {"menu.moveHere", "menu.newFolder", "menu.getInfo", "menu.back", "menu.enclosingFolder"}) {
        EXPECT_FALSE(enabled(name)) << name;  // not in the Disk Explorer
    }

    commands.action("menu.go.analyzer")->trigger();
    EXPECT_EQ(commands.action("menu.sectionHelp")->text(), "How Disk Explorer Works");
    EXPECT_TRUE(enabled("menu.moveHere"));
    EXPECT_TRUE(enabled("menu.getInfo"));
    EXPECT_FALSE(enabled("menu.enclosingFolder"));  // at the root
    auto& analyzer = dynamic_cast<AnalyzerSectionModel&>(model->analyzer()).analyzer();
    // The path must be in the scanned tree, since the looked-up index is dereferenced unchecked.
    // Moving from the root into "sub" gives both a parent to go up to and a step to go back.
    analyzer.navigate(*model->tree()->index(docs + "/sub"), std::nullopt, true);
    EXPECT_TRUE(enabled("menu.enclosingFolder"));
    EXPECT_TRUE(enabled("menu.back"));
    commands.action("menu.back")->trigger();
    // Index 0 is the root, where the navigation began.
    EXPECT_EQ(analyzer.focusIndex(), 0);
    EXPECT_TRUE(enabled("menu.forward"));

    // Three items to the Trash in one batch.
    std::vector<kestrune::FileOperationRequest> requests;
    for (int index = 0; index < 3; ++index) requests.push_back({kestrune::FileOperationRequest::Trash{docs + "/f" + std::to_string(index)}});
    bool done = false;
    model->performBatch(requests, {}, false, [&](const auto&) { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    // The batch is undone as one step, so the title counts its three items.
    EXPECT_EQ(commands.action("menu.undoFileOperation")->text(), "Undo Move to Trash (3 items)");
    // Stops here if the action is disabled, because QAction ignores trigger() then and the wait
    // below could not succeed.
    ASSERT_TRUE(enabled("menu.undoFileOperation"));
    commands.action("menu.undoFileOperation")->trigger();
    ASSERT_TRUE(waitUntil([&] { return exists(docs + "/f0") && exists(docs + "/f2"); }));

    // While a scan runs.
    model->startScan(docs);
    // Nothing is awaited after startScan, so the commands must reflect the running scan at once.
    EXPECT_FALSE(enabled("menu.rescan"));
    EXPECT_TRUE(enabled("menu.pauseScan"));
    EXPECT_TRUE(enabled("menu.stopScan"));
    commands.action("menu.pauseScan")->trigger();
    // One action serves both directions: its title changes once the scan is paused, and stopping
    // still works from there.
    EXPECT_EQ(commands.action("menu.pauseScan")->text(), "Resume Scan");
    commands.action("menu.stopScan")->trigger();
    EXPECT_FALSE(enabled("menu.stopScan"));

    // Back and forward were both usable earlier in this test; leaving the Disk Explorer must turn
    // them off again.
    commands.action("menu.go.recovery")->trigger();
    for (const char* name : {"menu.moveHere", "menu.newFolder", "menu.getInfo", "menu.back", "menu.forward"}) {
        EXPECT_FALSE(enabled(name)) << name;
    }
    commands.action("menu.sectionHelp")->trigger();
    EXPECT_TRUE(model->showSectionHelp());
    commands.action("menu.welcome")->trigger();
    EXPECT_TRUE(model->showWelcome());
}

TEST(AppCommands, NewFolderMakesAFreeNameInTheShownFolderAndOpensTheRename) {
    testing::AppFixture fixture;
    const std::string docs = fixture.home() + "/Docs";
    // Puts a folder with the default name in place, so the command has to pick the next free one,
    // "untitled folder 2".
    writeFile(docs + "/untitled folder/x", "x");
    auto model = fixture.makeModel();
    MainWindow window(*model);
    ASSERT_TRUE(testing::scanAndWait(*model, docs));
    // New Folder is disabled in other sections, so the Disk Explorer has to be selected before the
    // trigger.
    model->setSelection(SidebarSection::analyzer);
    auto& analyzer = dynamic_cast<AnalyzerSectionModel&>(model->analyzer()).analyzer();
    commandsOf(window).action("menu.newFolder")->trigger();
    // The rename opens some time after the trigger; the assertion also guards the dereference that
    // follows.
    ASSERT_TRUE(waitUntil([&] { return analyzer.renamingPath().has_value(); }));
    EXPECT_EQ(*analyzer.renamingPath(), docs + "/untitled folder 2");
    // The folder is already on disk while its name is still being edited.
    EXPECT_TRUE(exists(docs + "/untitled folder 2"));
}

}  // namespace
}  // namespace stellwick
