/*
 * Drives the File Explorer's model on real files and checks what it lists, selects and remembers.
 * The fixture builds a Work folder, then an AppModel on the same home, and takes the ExplorerModel
 * from it; the two sandbox tests build their own AppModel because the environment has to be
 * changed before construction. Navigation, selection and filters are checked right after the call,
 * while searches and file operations finish later and are awaited with waitUntil. To show that
 * something does not happen, a test waits a limited time for it and expects the wait to fail.
 */
#include <QCoreApplication>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Kestrune/foundation/FileCategory.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/app/AppSettings.hpp"
#include "Stellwick/fileexplorer/ExplorerModel.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/UndecodableNames.hpp"
#include "tests/support/qt/AppFixture.hpp"

namespace stellwick {
namespace {

using kestrune::testing::exists;
using kestrune::testing::makeFolders;
using kestrune::testing::readFile;
using kestrune::testing::writeFile;
using testing::waitUntil;

// Keeps the order of the list, so comparing the result with a literal vector checks the sorting as
// well as the contents.
std::vector<std::string> names(const std::vector<kestrune::FileItem>& items) {
    std::vector<std::string> result;
    for (const auto& item : items) result.push_back(item.name);
    return result;
}

// The names in byte order, for lists in the file system's own order.
std::vector<std::string> sortedNames(const std::vector<kestrune::FileItem>& items) {
    // Byte order differs from the model's natural order: "Folder 10" comes before "Folder 2" here
    // because '1' is less than '2'. Expected lists compared with this result have to be written
    // that way.
    std::vector<std::string> result = names(items);
    std::sort(result.begin(), result.end());
    return result;
}

// A real application model on a fixture home, and its File Explorer model.
class ExplorerFixture : public ::testing::Test {
protected:
    // The tree is written before the model is made, so the listing made at launch already contains
    // Work. Work ends up with six entries: two plain folders, a package, a folder with a picture's
    // name and two files whose sizes differ.
    void SetUp() override {
        folder = fixture.home() + "/Work";
        makeFolders(folder + "/Folder 10");
        makeFolders(folder + "/Folder 2/inner");
        makeFolders(folder + "/Tool.app/Contents");
        makeFolders(folder + "/holiday.jpg");  // a folder named like a picture
        writeFile(folder + "/photo.png", std::string(1000, 'p'));
        writeFile(folder + "/notes.txt", std::string(2000, 'n'));
        app = fixture.makeModel();
        // A failed cast gives null, and the fatal assertion after it keeps the test body from
        // running on a null pointer.
        model = dynamic_cast<ExplorerModel*>(&app->explorer());
        ASSERT_NE(model, nullptr);
        opened.clear();
        // Replaces the launch of a desktop application with a recorder, so tests can check which
        // paths were handed over and in what order.
        model->openWithDesktop = [this](const std::string& path) { opened.push_back(path); };
    }

    // Members are destroyed in reverse order, so the AppModel goes before the fixture whose home
    // it works on. Keep this one first.
    testing::AppFixture fixture;
    std::string folder;
    std::unique_ptr<AppModel> app;
    // Borrowed from app and valid only while app lives.
    ExplorerModel* model = nullptr;
    std::vector<std::string> opened;
};

// Looks at the model before a single navigate call: the home is already open but does not count as
// a step in the history.
TEST_F(ExplorerFixture, LaunchOpensTheHomeFolderWithoutHistory) {
    EXPECT_EQ(model->currentPath(), fixture.home());
    EXPECT_TRUE(model->backStack().empty());
    EXPECT_EQ(names(model->visibleItems()), std::vector<std::string>{"Work"});
}

// Home, Work, Folder 2 and one step back leave Work open with Folder 2 as the sole forward entry.
// Navigating to Work again must leave both stacks alone, yet still apply the selection passed with
// the call.
TEST_F(ExplorerFixture, NavigatingToTheOpenFolderAddsNoHistoryAndKeepsTheForwardStack) {
    model->navigate(folder, std::nullopt, true);
    model->navigate(folder + "/Folder 2", std::nullopt, true);
    model->goBack();
    ASSERT_EQ(model->forwardStack(), std::vector<std::string>{folder + "/Folder 2"});
    const std::vector<std::string> back = model->backStack();
    // A different file is selected first, so the later check proves that the second argument of
    // navigate replaced the selection.
    model->setSelection({folder + "/notes.txt"});

    // Written with a trailing slash, it is still the open folder.
    model->navigate(folder + "/", folder + "/photo.png", true);
    EXPECT_EQ(model->currentPath(), folder);
    EXPECT_EQ(model->backStack(), back);
    EXPECT_EQ(model->forwardStack(), std::vector<std::string>{folder + "/Folder 2"});
    EXPECT_EQ(model->selection(), std::set<std::string>{folder + "/photo.png"});
}

// Going back and then forward has to be an exact round trip for both stacks, and going back with
// an empty stack has to change nothing.
TEST_F(ExplorerFixture, BackAndForwardRestoreBothStacksAndClearTheSelection) {
    const auto before = model->backStack();
    model->goBack();  // nothing to go back to: nothing changes
    EXPECT_EQ(model->currentPath(), fixture.home());
    EXPECT_EQ(model->backStack(), before);

    model->navigate(folder, std::nullopt, true);
    model->navigate(folder + "/Folder 2", std::nullopt, true);
    // Recorded while Folder 2 is open; after goBack and goForward both stacks are compared with
    // these copies.
    const auto back = model->backStack();
    const auto forward = model->forwardStack();
    model->goBack();
    EXPECT_EQ(model->currentPath(), folder);
    // This path belongs to Work. If goForward kept it, the model would hold a selection that is
    // not in the folder it shows.
    model->setSelection({folder + "/notes.txt"});
    model->goForward();
    EXPECT_EQ(model->currentPath(), folder + "/Folder 2");
    EXPECT_EQ(model->backStack(), back);
    EXPECT_EQ(model->forwardStack(), forward);
    EXPECT_TRUE(model->selection().empty());
    EXPECT_EQ(names(model->visibleItems()), std::vector<std::string>{"inner"});
}

TEST_F(ExplorerFixture, ReloadDropsSelectedPathsThatAreGone) {
    model->navigate(folder, std::nullopt, true);
    model->setSelection({folder + "/notes.txt", folder + "/photo.png"});
    // The file is removed with a plain system call, not through the model, so reload has to find
    // out by itself that a selected path is gone while keeping the other one.
    ASSERT_EQ(::unlink((folder + "/notes.txt").c_str()), 0);
    model->reload();
    EXPECT_EQ(model->selection(), std::set<std::string>{folder + "/photo.png"});
}

// Natural order compares digit runs as numbers, so 2 comes before 10, and ignores case: "Tool.app"
// is last although 'T' precedes 'h' in byte order.
TEST_F(ExplorerFixture, NamesSortNaturallyAndTheImageFilterDropsEveryFolder) {
    model->navigate(folder, std::nullopt, true);
    EXPECT_EQ(names(model->visibleItems()),
              (std::vector<std::string>{"Folder 2", "Folder 10", "holiday.jpg", "notes.txt", "photo.png", "Tool.app"}));
    // The keys apply in sequence: size first, descending because its flag is false, then name
    // ascending to settle equal sizes.
    model->setSortOrder({{FileSortKey::Field::size, false}, {FileSortKey::Field::name, true}});
    EXPECT_EQ(names(model->visibleItems()).front(), "notes.txt");

    model->setSelection({folder + "/notes.txt", folder + "/photo.png"});
    // The folder holiday.jpg would pass if the category came from the extension alone; the filter
    // has to look at the kind of item too.
    model->setCategoryFilter(kestrune::FileCategory::image);
    EXPECT_EQ(names(model->visibleItems()), std::vector<std::string>{"photo.png"});
    // A selected row the filter hides is still selected.
    EXPECT_EQ(sortedNames(model->selectedItems()), (std::vector<std::string>{"notes.txt", "photo.png"}));
}

// Tool.app is a directory on disk but is left out as a package, while holiday.jpg stays because it
// is a real folder. A path that cannot be listed gives an empty list.
TEST_F(ExplorerFixture, ChildrenListOnlyFoldersInNaturalOrder) {
    EXPECT_EQ(names(model->children(folder)), (std::vector<std::string>{"Folder 2", "Folder 10", "holiday.jpg"}));
    EXPECT_TRUE(model->children(folder + "/missing").empty());
}

TEST_F(ExplorerFixture, AnUnreadableFolderEmptiesTheListingWithTheSystemsMessage) {
    model->navigate(folder, std::nullopt, true);
    model->navigate(folder + "/missing", std::nullopt, true);
    EXPECT_TRUE(model->items().empty());
    ASSERT_TRUE(model->errorMessage().has_value());
    // Matches part of the operating system's text for a missing path, so it relies on that text
    // being in English.
    EXPECT_TRUE(model->errorMessage()->contains(QStringLiteral("No such file")));
    // Going back lists a readable folder, which has to clear the message left by the failed one.
    model->goBack();
    EXPECT_FALSE(model->errorMessage().has_value());
}

TEST(ExplorerModelSandbox, AnUnreadableFolderAsksForAccessInASandboxedRun) {
    testing::AppFixture fixture;
    AppEnvironment environment = fixture.environment();
    // Has to be set before the AppModel is constructed, since the constructor receives the
    // environment.
    environment.sandboxed = true;
    AppModel app(environment);
    // Work begun at launch has to settle before the explorer is driven, otherwise the two would
    // overlap.
    ASSERT_TRUE(waitUntil([&] { return !app.isRestoringScan(); }));
    // Casting to a reference throws std::bad_cast on a mismatch, so no null check is needed here,
    // unlike the pointer in the fixture.
    auto& model = dynamic_cast<ExplorerModel&>(app.explorer());
    model.navigate(fixture.home() + "/missing", std::nullopt, true);
    // The same missing folder gives the system's message in an ordinary run and this request in a
    // sandboxed one. The curly quotes, apostrophe and ellipsis are part of the compared text.
    EXPECT_EQ(model.errorMessage(), QStringLiteral("This folder isn’t accessible. Choose it with “Grant Access…” to allow ") +
                                        appDisplayName() + QStringLiteral(" to read it."));
}

// A sandboxed run asks for a folder it was never given before dropping into
// it; the panel cancelled, nothing moves.
TEST(ExplorerModelSandbox, ADropIntoAFolderNeverGivenAsksFirstAndACancelStartsNothing) {
    testing::AppFixture fixture;
    AppEnvironment environment = fixture.environment();
    environment.sandboxed = true;
    const std::string item = writeFile(fixture.home() + "/a.txt", "a");
    const std::string destination = makeFolders(fixture.home() + "/Inbox");
    AppModel app(environment);
    ASSERT_TRUE(waitUntil([&] { return !app.isRestoringScan(); }));
    auto& model = dynamic_cast<ExplorerModel&>(app.explorer());
    // The last argument chooses between copying, true, and moving, false. No folder was queued in
    // the fixture for the panel to return, so the request counts as cancelled.
    model.moveOrCopy({item}, destination, false);
    // Checked without waiting: the panel is asked for inside moveOrCopy itself, with the drop's
    // destination as its start folder.
    ASSERT_EQ(fixture.panelRequests.size(), 1U);
    EXPECT_EQ(fixture.panelRequests[0].startFolder, destination);
    // Gives a wrongly started move half a second to show itself; the wait has to run out.
    EXPECT_FALSE(waitUntil([&] { return !exists(item); }, std::chrono::milliseconds(500)));
    EXPECT_FALSE(exists(destination + "/a.txt"));
}

TEST_F(ExplorerFixture, OnlyTheLastSearchPublishesAndShortTextsClearAtOnce) {
    model->navigate(folder, std::nullopt, true);
    // The second search replaces the first while that one is pending. "fol" would match the two
    // numbered folders and "not" matches notes.txt, so the published names tell which search won.
    model->search(QStringLiteral("fol"));
    model->search(QStringLiteral("not"));
    EXPECT_TRUE(model->isSearching());
    ASSERT_TRUE(waitUntil([&] { return !model->isSearching(); }));
    ASSERT_TRUE(model->searchResults().has_value());
    EXPECT_EQ(names(*model->searchResults()), std::vector<std::string>{"notes.txt"});
    // The replaced search never lands later.
    QCoreApplication::processEvents();
    EXPECT_EQ(names(*model->searchResults()), std::vector<std::string>{"notes.txt"});

    model->search(QStringLiteral("fol"));
    // One character is too short to search for. It has to cancel the pending "fol" and drop the
    // earlier results at once, without waiting for a timer.
    model->search(QStringLiteral("f"));
    EXPECT_FALSE(model->isSearching());
    EXPECT_FALSE(model->searchResults().has_value());
    // Waits long enough for the cancelled "fol" to have landed if it were still alive.
    EXPECT_FALSE(waitUntil([&] { return model->searchResults().has_value(); }, std::chrono::milliseconds(600)));

    // Two spaces are two characters: a search runs (and finds the folders' names).
    model->search(QStringLiteral("r "));
    // The trailing space belongs to the searched text: "r " occurs in "Folder 2" and "Folder 10"
    // but in no other name here, so trimming it would change the result.
    EXPECT_TRUE(model->isSearching());
    ASSERT_TRUE(waitUntil([&] { return !model->isSearching(); }));
    EXPECT_EQ(sortedNames(*model->searchResults()), (std::vector<std::string>{"Folder 10", "Folder 2"}));
    model->search(QStringLiteral("  "));
    // The length is counted without trimming. The test ends here, so the fixture is torn down with
    // this search still pending.
    EXPECT_TRUE(model->isSearching());
}

TEST_F(ExplorerFixture, ASearchPublishesForTheFolderItBeganIn) {
    model->navigate(folder, std::nullopt, true);
    model->search(QStringLiteral("inner"));
    // Leaving the folder must neither cancel the running search nor drop its result. The match
    // lies two levels below Work, so the search also descends into subfolders.
    model->navigate(fixture.home(), std::nullopt, true);
    ASSERT_TRUE(waitUntil([&] { return !model->isSearching(); }));
    ASSERT_TRUE(model->searchResults().has_value());
    ASSERT_EQ(model->searchResults()->size(), 1u);
    EXPECT_EQ(model->searchResults()->front().path, folder + "/Folder 2/inner");
}

TEST_F(ExplorerFixture, ItemsMovedAwayLeaveTheSearchResultsWhenTheFolderIsListedAgain) {
    // Placed one level down, so the match comes from the recursive search and not from the listing
    // of the open folder.
    writeFile(folder + "/Folder 2/notes old.txt", "old");
    model->navigate(folder, std::nullopt, true);
    model->search(QStringLiteral("notes"));
    ASSERT_TRUE(waitUntil([&] { return !model->isSearching(); }));
    ASSERT_EQ(sortedNames(*model->searchResults()), (std::vector<std::string>{"notes old.txt", "notes.txt"}));

    // The batch runs through the application and not through the explorer, which has to notice the
    // change when the folder is listed again.
    app->performBatch({{kestrune::FileOperationRequest::Trash{folder + "/Folder 2/notes old.txt"}}}, {}, false);
    ASSERT_TRUE(waitUntil([&] { return !exists(folder + "/Folder 2/notes old.txt"); }));
    // A second wait, because the file leaves the disk before the model has caught up.
    ASSERT_TRUE(waitUntil([&] { return model->searchResults() && model->searchResults()->size() == 1; }));
    EXPECT_EQ(names(*model->searchResults()), std::vector<std::string>{"notes.txt"});

    // A result list that lost every row stays a result list: it shows no matches.
    ::unlink((folder + "/notes.txt").c_str());
    model->reload();
    ASSERT_TRUE(model->searchResults().has_value());
    // Work itself still holds five entries. The list is empty because visibleItems shows the
    // search results for as long as there are some to show or an empty result list in their place.
    EXPECT_TRUE(model->visibleItems().empty());
}

TEST_F(ExplorerFixture, NewFolderTakesTheNextFreeNameSelectsItAndOpensTheRenameSheet) {
    makeFolders(folder + "/untitled folder");
    makeFolders(folder + "/untitled folder 2");
    model->navigate(folder, std::nullopt, true);
    // The plain name counts as the first, so numbering starts at 2; with that taken too, the new
    // folder gets 3.
    model->newFolder();
    const std::string created = folder + "/untitled folder 3";
    // The folder is made in the background, and the rename sheet's path is set once it exists, so
    // this one condition covers both.
    ASSERT_TRUE(waitUntil([&] { return model->renamingPath() == created; }));
    EXPECT_TRUE(exists(created));
    EXPECT_EQ(model->selection(), std::set<std::string>{created});
    // Six entries from the fixture, two made above and the new folder.
    EXPECT_EQ(model->visibleItems().size(), 9u);
}

TEST_F(ExplorerFixture, RenameToTheSameOrAnEmptyNameRunsNoBatch) {
    model->navigate(folder, std::nullopt, true);
    const std::string notes = folder + "/notes.txt";
    model->setRenamingPath(notes);
    // Committing the unchanged name still has to close the sheet, which is what clearing the
    // renaming path means, without starting a file operation.
    model->commitRename(notes, "notes.txt");
    EXPECT_FALSE(model->renamingPath().has_value());
    model->commitRename(notes, "");
    // A real rename afterwards: it is the only record in the journal.
    model->commitRename(notes, "renamed.txt");
    // The rename is finished once the selection has moved to the new path.
    ASSERT_TRUE(waitUntil([&] { return model->selection() == std::set<std::string>{folder + "/renamed.txt"}; }));
    EXPECT_EQ(readFile(folder + "/renamed.txt"), std::string(2000, 'n'));
    ASSERT_TRUE(waitUntil([&] { return !app->recentOperations().empty(); }));
    EXPECT_EQ(app->recentOperations().size(), 1u);
    EXPECT_EQ(names(model->items()).size(), 6u);  // the open folder was listed again
}

TEST_F(ExplorerFixture, ANameThatIsNotUtf8LeftAsShownKeepsItsBytes) {
    // The local variable hides the helper function of the same name for the rest of this test.
    const auto names = kestrune::testing::writeUndecodableNames(folder + "/odd");
    model->navigate(names.folder, std::nullopt, true);
    // The rename field shows the name decoded; committing it unchanged renames nothing.
    const std::string shown = QString::fromStdString("caf\xe9.txt").toStdString();
    // A lone byte e9 is not valid UTF-8, so decoding must have altered it. If both strings were
    // equal, the test would prove nothing.
    ASSERT_NE(shown, "caf\xe9.txt");
    model->setRenamingPath(names.latin1);
    // The sheet can only hand back decoded text. It has to be compared with the decoded old name;
    // compared with the raw bytes it would look like a change and the file would lose its name.
    model->commitRename(names.latin1, shown);
    // A real rename afterwards: it is the only record in the journal.
    model->commitRename(names.invalidFolder + "/a.txt", "c.txt");
    ASSERT_TRUE(waitUntil([&] { return !app->recentOperations().empty(); }));
    // The condition is never true, so this is a plain pause of 100 ms in which an unwanted second
    // record could still arrive. Its result is ignored on purpose.
    waitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(app->recentOperations().size(), 1u);
    EXPECT_TRUE(exists(names.latin1));
    EXPECT_FALSE(exists(names.folder + "/" + shown));
}

TEST_F(ExplorerFixture, CopyKeepsBothMoveFailsOnATakenNameAndAFolderNeverGoesIntoItself) {
    const std::string target = folder + "/Folder 10";
    writeFile(target + "/notes.txt", "older");
    // A copy onto a taken name keeps both files by numbering the new one, so notes.txt in the
    // target stays as it was.
    model->moveOrCopy({folder + "/notes.txt"}, target, true);
    ASSERT_TRUE(waitUntil([&] { return exists(target + "/notes 2.txt"); }));
    EXPECT_EQ(readFile(target + "/notes.txt"), "older");
    EXPECT_TRUE(exists(folder + "/notes.txt"));

    // A move does not invent a name: notes.txt fails and stays. The failure must not hold up
    // photo.png, which is in the same batch and does arrive.
    model->moveOrCopy({folder + "/notes.txt", folder + "/photo.png"}, target, false);
    ASSERT_TRUE(waitUntil([&] { return app->alert().has_value(); }));
    EXPECT_TRUE(exists(folder + "/notes.txt"));
    EXPECT_EQ(readFile(target + "/notes.txt"), "older");
    EXPECT_TRUE(exists(target + "/photo.png"));
    EXPECT_FALSE(exists(folder + "/photo.png"));

    // Dropping a folder onto itself: its only request is skipped, nothing runs.
    app->setAlert(std::nullopt);
    const auto operations = app->recentOperations().size();
    // The trailing slash makes the two strings differ although they name the same folder, so the
    // check has to compare normalized paths.
    model->moveOrCopy({target + "/"}, target, false);
    // Either an alert or a new journal entry would mean that a batch ran; neither may appear.
    EXPECT_FALSE(waitUntil([&] { return app->alert().has_value() || app->recentOperations().size() != operations; },
                           std::chrono::milliseconds(300)));
    EXPECT_TRUE(exists(target));
}

TEST_F(ExplorerFixture, CopyToAChosenFolderAsksWithTheCountAndCancellingChangesNothing) {
    // With no folder queued the panel is cancelled. Three paths check the plural wording, and true
    // checks the copy wording.
    model->moveOrCopyToChosenFolder({folder + "/notes.txt", folder + "/photo.png", folder + "/Folder 2"}, true);
    ASSERT_EQ(fixture.panelRequests.size(), 1u);
    EXPECT_EQ(fixture.panelRequests[0].prompt, QStringLiteral("Copy Here"));
    EXPECT_EQ(fixture.panelRequests[0].message, QStringLiteral("Choose where to copy 3 items."));
    // There is no destination to suggest here, unlike a drop, which starts the panel at its
    // target.
    EXPECT_FALSE(fixture.panelRequests[0].startFolder.has_value());

    // Queued as the answer to the next panel, so the following call goes through.
    fixture.chosenFolders.push_back(folder + "/Folder 10");
    model->moveOrCopyToChosenFolder({folder + "/notes.txt"}, false);
    EXPECT_EQ(fixture.panelRequests.back().prompt, QStringLiteral("Move Here"));
    EXPECT_EQ(fixture.panelRequests.back().message, QStringLiteral("Choose where to move 1 item."));
    ASSERT_TRUE(waitUntil([&] { return exists(folder + "/Folder 10/notes.txt"); }));
    EXPECT_FALSE(exists(folder + "/notes.txt"));
}

TEST_F(ExplorerFixture, ScannedSizeComesFromTheScanOnlyInsideIt) {
    EXPECT_FALSE(model->scannedSize(folder).has_value());
    ASSERT_TRUE(testing::scanAndWait(*app, folder));
    // Sizes come from the scanned tree and are allocated sizes until the setting is switched off
    // below.
    EXPECT_EQ(model->scannedSize(folder + "/notes.txt"), app->tree()->entry(*app->tree()->index(folder + "/notes.txt")).allocatedSize);
    app->settings().setUseAllocatedSize(false);
    // The logical sizes of the two files, 1000 and 2000; the folders inside add nothing.
    EXPECT_EQ(model->scannedSize(folder), 3000);
    // The home contains the scanned folder but lies outside the scan, so its size is unknown and
    // not a partial sum.
    EXPECT_FALSE(model->scannedSize(fixture.home()).has_value());
}

TEST_F(ExplorerFixture, OpenEntersFoldersAndHandsFilesAndPackagesToTheDesktop) {
    model->navigate(folder, std::nullopt, true);
    for (const auto& item : model->visibleItems()) {
        if (item.name == "Tool.app" || item.name == "notes.txt") model->open(item);
    }
    // Tool.app is a directory, yet as a package it is handed to the desktop like a file. The order
    // follows the natural sorting of the listing.
    EXPECT_EQ(opened, (std::vector<std::string>{folder + "/notes.txt", folder + "/Tool.app"}));
    EXPECT_EQ(model->currentPath(), folder);
    for (const auto& item : model->visibleItems()) {
        if (item.name == "Folder 2") model->open(item);
    }
    EXPECT_EQ(model->currentPath(), folder + "/Folder 2");
}

}  // namespace
}  // namespace stellwick
