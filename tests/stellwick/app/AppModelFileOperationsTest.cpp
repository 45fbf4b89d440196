#include <gtest/gtest.h>

#include <QDialog>
#include <QGuiApplication>

#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <set>
#include <string>

#include "Kestrune/fileops/FileOperationService.hpp"
#include "Kestrune/foundation/Log.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Kestrune/storage/SQLiteDatabase.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/app/LocalFileUrl.hpp"
#include "Stellwick/fileexplorer/ExplorerModel.hpp"
#include "tests/support/MountedFileSystem.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/qt/AppFixture.hpp"

namespace stellwick {
namespace {

using kestrune::FileOperationRequest;
using testing::AppFixture;
using testing::changeOutsideAndWaitForItsReport;
using testing::scanAndWait;
using testing::waitUntil;

std::vector<FileOperationRequest> trashRequests(const std::vector<std::string>& paths) {
    std::vector<FileOperationRequest> requests;
    for (const auto& path : paths) requests.push_back({FileOperationRequest::Trash{path}});
    return requests;
}

// Runs one batch through the model and waits for its whole follow-up.
kestrune::BatchOperationResult runBatch(AppModel& model, const std::vector<std::string>& paths,
                                        std::map<std::string, kestrune::ExpectedItemState> expected = {}) {
    std::optional<kestrune::BatchOperationResult> result;
    model.performBatch(trashRequests(paths), std::move(expected), false,
                       [&](const kestrune::BatchOperationResult& done) { result = done; });
    EXPECT_TRUE(waitUntil([&] { return result.has_value(); }));
    return result.value_or(kestrune::BatchOperationResult{});
}

std::vector<std::string> makeFiles(AppFixture& fixture, const std::string& folder, int count) {
    std::vector<std::string> paths;
    for (int index = 0; index < count; ++index) {
        paths.push_back(kestrune::testing::writeFile(fixture.path("home/" + folder + "/file" + std::to_string(index)),
                                                     std::string(1000 + index, 'x')));
    }
    return paths;
}

TEST(AppModelFileOperations, TrashingFiveWithOneFailingOffersFourForUndoAndUndoRestoresThem) {
    AppFixture fixture;
    const auto paths = makeFiles(fixture, "Projects", 5);
    auto model = fixture.makeModel();
    ASSERT_TRUE(scanAndWait(*model, fixture.path("home/Projects")));

    // The third file no longer matches what was seen: it is refused.
    std::map<std::string, kestrune::ExpectedItemState> expected;
    for (const auto& path : paths) expected[path] = *kestrune::ExpectedItemState::current(path);
    expected[paths[2]].size += 1;
    kestrune::LogCapture log;
    const auto result = runBatch(*model, paths, expected);
    EXPECT_EQ(result.succeededOutcomes().size(), 4U);
    EXPECT_TRUE(log.contains("1 of 5 operations failed; fullDiskAccess=1"));

    ASSERT_TRUE(model->alert().has_value());
    EXPECT_EQ(model->alert()->title, "Some Items Couldn’t Be Processed");
    EXPECT_TRUE(model->alert()->message.startsWith("• "));
    EXPECT_EQ(model->alert()->message.count(QLatin1Char('\n')), 0);
    EXPECT_TRUE(model->alert()->revealPaths.empty());

    ASSERT_TRUE(model->undoOffer().has_value());
    EXPECT_EQ(model->undoOffer()->message, "Moved 4 items to the Trash");
    EXPECT_EQ(model->undoOffer()->records.size(), 4U);
    EXPECT_EQ(model->lastUndoableRecords().size(), 4U);
    EXPECT_FALSE(model->recentOperations().empty());
    // The folder was read again in place: the tree shows what is left.
    EXPECT_FALSE(model->tree()->index(paths[0]).has_value());
    EXPECT_TRUE(model->tree()->index(paths[2]).has_value());
    // Nothing stays pending: the folder was refreshed, and the Trash is not part of the tree.
    EXPECT_TRUE(model->pendingChanges().changedDirectories.empty());
    EXPECT_FALSE(kestrune::testing::exists(paths[0]));

    bool undone = false;
    model->acceptUndoOffer([&] { undone = true; });
    EXPECT_FALSE(model->undoOffer().has_value());
    ASSERT_TRUE(waitUntil([&] { return undone; }));
    for (const auto& path : paths) EXPECT_TRUE(kestrune::testing::exists(path)) << path;
    EXPECT_NE(model->alert()->title, "Couldn’t Undo Everything");
    EXPECT_TRUE(model->lastUndoableRecords().empty());
    EXPECT_TRUE(model->tree()->index(paths[0]).has_value());
}

// What the application changes itself, a Move to Trash and the undo that
// puts the items back, is read again in place: once the watcher's reports of
// it are in, none of it is pending, whether the Trash lies outside the scan
// or inside the scanned home, where its info files come and go too. A change
// made outside meanwhile still is pending.
TEST(AppModelFileOperations, TheApplicationsOwnChangesLeaveNothingPendingButChangesMadeOutsideMeanwhileStay) {
    struct Case {
        const char* name;
        std::string root;  // relative to the home
    };
    const Case cases[] = {{"the Trash outside the scan", "Projects"}, {"the Trash inside the scanned home", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppFixture fixture;
        const auto paths = makeFiles(fixture, "Projects", 3);
        const std::string root = c.root.empty() ? fixture.home() : fixture.path("home/" + c.root);
        const std::string one = kestrune::testing::makeFolders(root + "/One");
        const std::string two = kestrune::testing::makeFolders(root + "/Two");
        AppModel model(fixture.environmentWithTrashInHome());
        ASSERT_TRUE(waitUntil([&] { return !model.isRestoringScan(); }));
        ASSERT_TRUE(scanAndWait(model, root));
        ASSERT_TRUE(model.pendingChanges().isEmpty());

        const auto result = runBatch(model, {paths[0], paths[1]});
        ASSERT_EQ(result.succeededOutcomes().size(), 2U);
        EXPECT_FALSE(model.tree()->index(paths[0]).has_value());
        ASSERT_TRUE(changeOutsideAndWaitForItsReport(model, one));
        EXPECT_EQ(model.pendingChanges().changedDirectories, std::set<std::string>{one});

        bool undone = false;
        model.acceptUndoOffer([&] { undone = true; });
        ASSERT_TRUE(waitUntil([&] { return undone; }));
        EXPECT_TRUE(model.tree()->index(paths[0]).has_value());
        ASSERT_TRUE(changeOutsideAndWaitForItsReport(model, two));
        EXPECT_EQ(model.pendingChanges().changedDirectories, (std::set<std::string>{one, two}));
        EXPECT_FALSE(model.pendingChanges().requiresFullRescan);
    }
}

// A Move to Trash of an item on a scanned drive of its own goes to that
// drive's Trash (".Trash-<uid>" at its top), whose info folder gets the
// item's info file: it is read again in place as the home Trash's is, so once
// the watcher's reports are in, none of it is pending, whether the drive's
// Trash was there when the drive was scanned or is made by this very move.
TEST(AppModelFileOperations, AMoveToTrashOnAScannedDriveLeavesNothingOfItsTrashPending) {
    for (const bool trashBefore : {true, false}) {
        SCOPED_TRACE(trashBefore ? "the drive's Trash scanned with it" : "the drive's Trash made by the move");
        AppFixture fixture;
        kestrune::testing::MountedFileSystem drive(fixture.path("home/Drive"), "tmpfs", "size=8m");
        if (!drive.isMounted()) GTEST_SKIP() << "mounting a tmpfs needs root; CI runs the tests as root";
        const std::string trash = drive / (".Trash-" + std::to_string(::getuid()));
        if (trashBefore) {
            kestrune::testing::makeFolders(trash + "/files");
            kestrune::testing::makeFolders(trash + "/info");
            ASSERT_EQ(::chmod(trash.c_str(), 0700), 0);
        }
        const std::string file = kestrune::testing::writeFile(drive / "Projects/report.txt", "report");
        const std::string other = kestrune::testing::makeFolders(drive / "Other");
        AppModel model(fixture.environmentWithTrashInHome());
        ASSERT_TRUE(waitUntil([&] { return !model.isRestoringScan(); }));
        ASSERT_TRUE(scanAndWait(model, drive.path()));
        ASSERT_TRUE(model.pendingChanges().isEmpty());

        const auto result = runBatch(model, {file});
        const auto succeeded = result.succeededOutcomes();
        ASSERT_EQ(succeeded.size(), 1U);
        ASSERT_TRUE(succeeded[0].record && succeeded[0].record->destinationPath);
        EXPECT_EQ(*succeeded[0].record->destinationPath, trash + "/files/report.txt");
        EXPECT_TRUE(kestrune::testing::exists(trash + "/info/report.txt.trashinfo"));
        ASSERT_TRUE(changeOutsideAndWaitForItsReport(model, other));
        EXPECT_EQ(model.pendingChanges().changedDirectories, std::set<std::string>{other});
        EXPECT_FALSE(model.pendingChanges().requiresFullRescan);
    }
}

// Changes made while the journal could not keep their records are told after
// the batch, how many and why, even when every item went.
TEST(AppModelFileOperations, ChangesTheJournalCouldNotKeepAreToldAfterTheBatch) {
    AppFixture fixture;
    const auto paths = makeFiles(fixture, "Kept", 2);
    auto model = fixture.makeModel();
    // Another writer holds the database: every record of the batch is dropped.
    auto other = kestrune::SQLiteDatabase::open(fixture.databaseFolder() + "/Storage.sqlite");
    ASSERT_TRUE(other);
    ASSERT_TRUE(other->execute("BEGIN IMMEDIATE"));
    const auto result = runBatch(*model, paths);
    ASSERT_TRUE(other->execute("ROLLBACK"));
    EXPECT_EQ(result.succeededOutcomes().size(), 2U);
    EXPECT_FALSE(kestrune::testing::exists(paths[0]));
    ASSERT_TRUE(model->alert().has_value());
    EXPECT_EQ(model->alert()->title, "Some Changes Can’t Be Undone");
    EXPECT_EQ(model->alert()->message,
              "2 changes can’t be undone from Recovery: their records couldn’t be saved because the journal "
              "couldn’t be written.");
}

// An undo the journal cannot mark still brings the items back, and says that
// Recovery may still list them as they were.
TEST(AppModelFileOperations, AnUndoTheJournalCouldNotKeepIsTold) {
    AppFixture fixture;
    const auto paths = makeFiles(fixture, "Back", 2);
    auto model = fixture.makeModel();
    const auto result = runBatch(*model, paths);
    ASSERT_EQ(result.succeededOutcomes().size(), 2U);
    ASSERT_TRUE(model->undoOffer().has_value());
    EXPECT_FALSE(model->alert().has_value());

    auto other = kestrune::SQLiteDatabase::open(fixture.databaseFolder() + "/Storage.sqlite");
    ASSERT_TRUE(other);
    ASSERT_TRUE(other->execute("BEGIN IMMEDIATE"));
    bool undone = false;
    model->acceptUndoOffer([&] { undone = true; });
    ASSERT_TRUE(waitUntil([&] { return undone; }));
    ASSERT_TRUE(other->execute("ROLLBACK"));
    for (const auto& path : paths) EXPECT_TRUE(kestrune::testing::exists(path)) << path;
    ASSERT_TRUE(model->alert().has_value());
    EXPECT_EQ(model->alert()->title, "Some Undone Changes Weren’t Recorded");
    EXPECT_EQ(model->alert()->message,
              "2 changes were undone, but their records couldn’t be saved because the journal couldn’t be "
              "written: Recovery may still list them as they were before.");
}

TEST(AppModelFileOperations, FailureAlertsListAtMostEightLines) {
    AppFixture fixture;
    auto model = fixture.makeModel();
    std::vector<std::string> missing;
    for (int index = 0; index < 9; ++index) missing.push_back(fixture.path("home/gone" + std::to_string(index)));

    runBatch(*model, std::vector<std::string>(missing.begin(), missing.begin() + 8));
    ASSERT_TRUE(model->alert().has_value());
    EXPECT_EQ(model->alert()->title, "The Operation Failed");
    EXPECT_EQ(model->alert()->message.split(QLatin1Char('\n')).size(), 8);
    EXPECT_FALSE(model->alert()->message.contains("more"));
    EXPECT_FALSE(model->undoOffer().has_value());

    runBatch(*model, missing);
    const QStringList lines = model->alert()->message.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 9);
    EXPECT_EQ(lines.last(), "…and 1 more.");
    for (int index = 0; index < 8; ++index) EXPECT_TRUE(lines[index].startsWith("• "));

    // One success among failures changes the title.
    const auto files = makeFiles(fixture, "Mixed", 1);
    runBatch(*model, {files[0], missing[0]});
    EXPECT_EQ(model->alert()->title, "Some Items Couldn’t Be Processed");
    EXPECT_EQ(model->undoOffer()->message, "Moved “file0” to the Trash");
}

TEST(AppModelFileOperations, ASecondOfferRestartsTheTime) {
    AppFixture fixture;
    const auto files = makeFiles(fixture, "Two", 2);
    auto model = fixture.makeModel();
    model->setUndoOfferDuration(std::chrono::milliseconds(600));
    runBatch(*model, {files[0]});
    const QUuid first = model->undoOffer()->id;
    waitUntil([] { return false; }, std::chrono::milliseconds(400));
    runBatch(*model, {files[1]});
    ASSERT_TRUE(model->undoOffer().has_value());
    EXPECT_NE(model->undoOffer()->id, first);
    // Past the first offer's end, the second is still there.
    waitUntil([] { return false; }, std::chrono::milliseconds(350));
    EXPECT_TRUE(model->undoOffer().has_value());
    EXPECT_TRUE(waitUntil([&] { return !model->undoOffer().has_value(); }, std::chrono::seconds(3)));
    // A batch in which nothing went to the Trash makes no offer.
    runBatch(*model, {fixture.path("home/none")});
    EXPECT_FALSE(model->undoOffer().has_value());
}

// While a sheet or an alert covers the window the undo bar is out of reach:
// the offer's time starts when the last one closes.
TEST(AppModelFileOperations, TheOffersTimeStartsWhenNoSheetIsOpen) {
    AppFixture fixture;
    const auto files = makeFiles(fixture, "Sheet", 1);
    auto model = fixture.makeModel();
    model->setUndoOfferDuration(std::chrono::milliseconds(300));
    QDialog sheet;
    sheet.open();
    ASSERT_TRUE(waitUntil([] { return QGuiApplication::modalWindow() != nullptr; }));
    runBatch(*model, {files[0]});
    ASSERT_TRUE(model->undoOffer().has_value());
    waitUntil([] { return false; }, std::chrono::milliseconds(900));
    EXPECT_TRUE(model->undoOffer().has_value());
    sheet.reject();
    ASSERT_TRUE(waitUntil([] { return QGuiApplication::modalWindow() == nullptr; }));
    // The whole time is left once the sheet is gone, then the offer ends.
    waitUntil([] { return false; }, std::chrono::milliseconds(150));
    EXPECT_TRUE(model->undoOffer().has_value());
    EXPECT_TRUE(waitUntil([&] { return !model->undoOffer().has_value(); }, std::chrono::seconds(3)));
}

TEST(AppModelFileOperations, UndoFailuresAreCollectedInOneAlert) {
    AppFixture fixture;
    const auto files = makeFiles(fixture, "Undo", 2);
    auto model = fixture.makeModel();
    runBatch(*model, files);
    ASSERT_TRUE(model->undoOffer().has_value());
    // One item is emptied from the Trash meanwhile.
    const auto records = model->undoOffer()->records;
    ASSERT_TRUE(records[0].destinationPath.has_value());
    kestrune::testing::removeTree(*records[0].destinationPath);
    bool undone = false;
    model->acceptUndoOffer([&] { undone = true; });
    ASSERT_TRUE(waitUntil([&] { return undone; }));
    ASSERT_TRUE(model->alert().has_value());
    EXPECT_EQ(model->alert()->title, "Couldn’t Undo Everything");
    EXPECT_EQ(model->alert()->message.split(QLatin1Char('\n')).size(), 1);
    // The line names the item that stayed in the Trash.
    EXPECT_TRUE(model->alert()->message.startsWith(
        QStringLiteral("• ") +
        QString::fromStdString(kestrune::PathUtilities::lastPathComponent(records[0].sourcePath)) +
        QStringLiteral(": ")))
        << model->alert()->message.toStdString();
    EXPECT_TRUE(kestrune::testing::exists(records[1].sourcePath));
}

TEST(AppModelFileOperations, ItemsMovedWithAdministratorRightsAreJournaledAsNotReversible) {
    AppFixture fixture;
    const auto files = makeFiles(fixture, "Admin", 1);
    auto model = fixture.makeModel();
    runBatch(*model, files);
    ASSERT_EQ(model->lastUndoableRecords().size(), 1U);
    const auto undoable = model->lastUndoableRecords().front();

    bool recorded = false;
    model->recordPrivilegedTrash({{"/opt/Tool.app", fixture.trashFolder() + "/files/Tool.app"}},
                                 [&] { recorded = true; });
    ASSERT_TRUE(waitUntil([&] { return recorded; }));
    const auto& newest = model->recentOperations().front();
    EXPECT_EQ(newest.sourcePath, "/opt/Tool.app");
    EXPECT_FALSE(newest.isReversible);
    ASSERT_TRUE(newest.message.has_value());
    EXPECT_NE(newest.message->find("administrator rights"), std::string::npos);
    // Undo skips them and still offers the newest reversible batch.
    ASSERT_EQ(model->lastUndoableRecords().size(), 1U);
    EXPECT_EQ(model->lastUndoableRecords().front().id, undoable.id);
}

}  // namespace
}  // namespace stellwick

namespace stellwick {
namespace {

// The desktop's opener is xdg-open, run with the item's address as its one
// argument (no shell), and its exit status is the answer: "no method
// available" (3) and a missing xdg-open are failures, not an opened item.
TEST(AppModelFileOperations, TheDesktopOpenerAnswersWithXdgOpensExitStatus) {
    kestrune::testing::TemporaryDirectory temp;
    const std::string bin = kestrune::testing::makeFolders(temp / "bin");
    const std::string home = kestrune::testing::makeFolders(temp / "home");
    const std::string item = home + "/R&D/<b>x</b> $(true); 'a' b.txt";
    const std::string arguments = temp / "arguments";
    struct RestoredPath {
        QByteArray saved = qgetenv("PATH");
        ~RestoredPath() { qputenv("PATH", saved); }
    } restored;
    qputenv("PATH", QByteArray::fromStdString(bin));
    const AppEnvironment environment = AppEnvironment::standard(home);
    struct Case {
        std::optional<int> exit;  // none: no xdg-open on the PATH
        bool opened;
    };
    for (const Case c : {Case{0, true}, Case{3, false}, Case{4, false}, Case{std::nullopt, false}}) {
        SCOPED_TRACE(c.exit ? *c.exit : -1);
        ::unlink((bin + "/xdg-open").c_str());
        if (c.exit) {
            kestrune::testing::writeFile(bin + "/xdg-open", "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" + arguments +
                                                              "'\nexit " + std::to_string(*c.exit) + "\n");
            ASSERT_EQ(::chmod((bin + "/xdg-open").c_str(), 0755), 0);
        }
        std::optional<bool> answer;
        environment.openWithDesktop(item, [&](bool opened) { answer = opened; });
        ASSERT_TRUE(testing::waitUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, c.opened);
        if (c.exit) {
            EXPECT_EQ(kestrune::testing::readFile(arguments),
                      "1|" + QString::fromLatin1(localFileUrl(item).toEncoded()).toStdString() + "|");
        }
    }
}

// Reveal falls back to opening the item's folder; when neither the file
// manager nor the desktop answers, and when an item cannot be opened, the user
// is told in an alert, from every screen. The opener answers later, as a
// finished xdg-open does: having started it is no answer.
TEST(AppModelFileOperations, ItemsNothingCouldShowOrOpenAreToldToTheUser) {
    testing::AppFixture fixture;
    const std::string projects = fixture.makeProjects();
    const std::string notes = projects + "/notes.txt";
    AppEnvironment environment = fixture.environment();
    bool fileManagerAnswers = false;
    std::vector<std::string> opened;
    std::vector<std::function<void(bool)>> pendingAnswers;
    environment.revealInFileManager = [&](const std::vector<std::string>&) { return fileManagerAnswers; };
    environment.openWithDesktop = [&](const std::string& path, std::function<void(bool)> done) {
        opened.push_back(path);
        pendingAnswers.push_back(std::move(done));
    };
    auto answer = [&](bool done) {
        ASSERT_EQ(pendingAnswers.size(), 1u);
        auto reply = std::move(pendingAnswers.front());
        pendingAnswers.clear();
        reply(done);
    };
    auto model = std::make_unique<AppModel>(std::move(environment));
    ASSERT_TRUE(testing::waitUntil([&] { return !model->isRestoringScan(); }));

    model->revealInFileManager({notes});
    EXPECT_FALSE(model->alert().has_value());
    answer(false);
    ASSERT_TRUE(model->alert().has_value());
    EXPECT_EQ(model->alert()->title.toStdString(), "Couldn’t Show in File Manager");
    EXPECT_EQ(model->alert()->message.toStdString(), "No file manager could show “notes.txt”. It is in " + projects + ".");
    EXPECT_TRUE(model->alert()->revealPaths.empty());
    EXPECT_EQ(opened, std::vector<std::string>{projects});  // the folder was tried

    model->revealInFileManager({notes, projects + "/app"});
    answer(false);
    EXPECT_EQ(model->alert()->message.toStdString(),
              "No file manager could show the 2 items. The first, “notes.txt”, is in " + projects + ".");

    struct Case {
        bool fileManager;
        bool desktop;
        bool told;
    };
    for (const Case c : {Case{true, false, false}, Case{false, true, false}, Case{false, false, true}}) {
        fileManagerAnswers = c.fileManager;
        model->setAlert(std::nullopt);
        model->revealInFileManager({notes});
        if (!c.fileManager) answer(c.desktop);
        EXPECT_TRUE(pendingAnswers.empty());
        EXPECT_EQ(model->alert().has_value(), c.told) << c.fileManager << c.desktop;
    }

    // Opening, from the model, the Disk Explorer's views and the File Explorer,
    // and the Trash, whose files/ folder is named as the Trash.
    const std::pair<std::function<void()>, const char*> opens[] = {
        {[&] { model->openItem(notes); }, "notes.txt"},
        {[&] { AppModel::openItemInRunningApp(notes); }, "notes.txt"},
        {[&] { dynamic_cast<ExplorerModel&>(model->explorer()).openWithDesktop(notes); }, "notes.txt"},
        {[&] { model->openTrash(); }, "Trash"},
    };
    for (const auto& [open, name] : opens) {
        SCOPED_TRACE(name);
        for (const bool done : {false, true}) {
            model->setAlert(std::nullopt);
            opened.clear();
            open();
            ASSERT_EQ(opened.size(), 1U);
            EXPECT_FALSE(model->alert().has_value());
            answer(done);
            EXPECT_EQ(model->alert().has_value(), !done);
            if (done) continue;
            EXPECT_EQ(model->alert()->title, QStringLiteral("Couldn’t Open “%1”").arg(QString::fromUtf8(name)));
            EXPECT_EQ(model->alert()->message.toStdString(), "No application could be started to open it.");
        }
    }

    // An answer that comes after the model is gone is dropped.
    model->openItem(notes);
    model.reset();
    answer(false);
}

}  // namespace
}  // namespace stellwick
