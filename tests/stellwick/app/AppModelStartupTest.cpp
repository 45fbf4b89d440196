/*
 * Starts the application model on the temporary folders of AppFixture and checks what start-up
 * did, from the order of its services to what it restores, imports or repairs. The tests put files
 * in place first, because preferences, import and database are dealt with while the model is being
 * constructed. Restoring a scan and loading the journal end later, so tests that depend on them
 * wait with waitUntil. Container builds the store edition's files and, through the startupStep
 * callback, looks at the imported copies between the import and the opening of the database.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include "Kestrune/fileops/FileOperationRecord.hpp"
#include "Kestrune/fileops/FileOperationService.hpp"
#include "Kestrune/foundation/Log.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Kestrune/storage/StorageStore.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/app/AppSettings.hpp"
#include "Stellwick/app/PreferencesStore.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/qt/AppFixture.hpp"

namespace stellwick {
namespace {

using testing::AppFixture;
using testing::waitUntil;

TEST(AppModelStartup, CreatesItsServicesInOrderAndRestoresNothingOnAFirstStart) {
    AppFixture fixture;
    std::vector<std::string> steps;
    AppEnvironment environment = fixture.environment();
    environment.startupStep = [&](const std::string& step) { steps.push_back(step); };
    AppModel model(std::move(environment));
    // The order itself is checked, so a service moved in the constructor fails here. The import
    // tests below rely on it too: import comes before settings, and settings before database,
    // which leaves a moment when the copied files can be read untouched.
    const std::vector<std::string> expected = {
        "cloud",  "home",           "state",         "backgroundLaunch", "clipboard", "caches",  "preferences",   "import",
        "settings", "database",     "fileOperations", "scanCache", "authorization", "volumes",
        "volumeMonitor", "fullDiskAccess", "reconciliation", "activation", "watchers", "restore"};
    EXPECT_EQ(steps, expected);

    EXPECT_TRUE(model.isRestoringScan());
    ASSERT_TRUE(waitUntil([&] { return !model.isRestoringScan(); }));
    EXPECT_EQ(model.databasePath(), fixture.databaseFolder() + "/Storage.sqlite");
    EXPECT_TRUE(kestrune::testing::exists(model.databasePath()));
    EXPECT_FALSE(model.databaseIsInMemory());
    EXPECT_FALSE(model.alert().has_value());
    EXPECT_EQ(model.tree(), nullptr);
    EXPECT_EQ(model.selection(), SidebarSection::dashboard);
    EXPECT_TRUE(model.recentOperations().empty());
    // No such permission on this system: access counts as granted.
    EXPECT_TRUE(model.fullDiskAccessGranted());
    // The one-time import marks itself tried before anything else.
    EXPECT_TRUE(model.preferences().boolValue("import.appStoreContainer.done"));
    // A fresh account gets a Trash, so its watcher has something to watch.
    EXPECT_TRUE(kestrune::testing::exists(fixture.trashFolder() + "/files"));
}

// A home reached through a link is learned where it leads, and every place
// derived from it takes that form: the scan's paths have it.
TEST(AppModelStartup, TheHomeIsResolvedOnceAndItsPlacesFollow) {
    // An XDG folder set for the test process would take the place of the ones below the home, so
    // the four variables are removed here and put back at the end. One that was unset is not saved
    // and stays unset.
    std::vector<std::pair<std::string, std::string>> saved;
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        if (const char* value = std::getenv(name)) saved.emplace_back(name, value);
        ::unsetenv(name);
    }
    kestrune::testing::TemporaryDirectory temp;
    const std::string real = kestrune::testing::makeFolders(temp / "real");
    ASSERT_EQ(::symlink(real.c_str(), (temp / "link").c_str()), 0);

    const AppEnvironment environment = AppEnvironment::standard(temp / "link");
    EXPECT_EQ(environment.home, real);
    ASSERT_TRUE(environment.library.has_value());
    EXPECT_EQ(environment.library->homeDirectory(), real);
    EXPECT_EQ(environment.library->trashFolder(), real + "/.local/share/Trash");
    EXPECT_EQ(environment.trashLocations.dataHome, real + "/.local/share");
    EXPECT_EQ(environment.cachesBase, real + "/.cache");
    EXPECT_EQ(environment.databaseFolder, real + "/.local/share/org.stellwick.Stellwick");
    EXPECT_EQ(environment.preferencesPath.toStdString(), real + "/.config/org.stellwick.Stellwick/preferences.json");
    for (const auto& [name, value] : saved) ::setenv(name.c_str(), value.c_str(), 1);
}

TEST(AppModelStartup, AnUnwritableDataFolderFallsBackToAnInMemoryDatabaseAndSaysSoOnce) {
    AppFixture fixture;
    // A regular file as a parent makes creating the folder fail for every user, even one whom
    // folder permissions would not stop.
    kestrune::testing::writeFile(fixture.path("blocker"), "a file where a folder should be");
    AppEnvironment environment = fixture.environment();
    environment.databaseFolder = fixture.path("blocker/org.stellwick.Stellwick");
    // The capture has to exist before the model, because the database is opened inside the
    // constructor and the message is logged there.
    kestrune::LogCapture log;
    AppModel model(std::move(environment));
    EXPECT_TRUE(model.databaseIsInMemory());
    EXPECT_EQ(model.databasePath(), ":memory:");
    ASSERT_TRUE(model.alert().has_value());
    EXPECT_EQ(model.alert()->title, "History Won’t Be Kept");
    EXPECT_TRUE(model.alert()->revealPaths.empty());
    EXPECT_TRUE(log.contains("database kept in memory"));
    ASSERT_TRUE(waitUntil([&] { return !model.isRestoringScan(); }));
    // The model works on: the journal and scans simply last for this run.
    EXPECT_TRUE(model.store().recentOperations(1).has_value());
}

TEST(AppModelStartup, ClosesJournalRecordsLeftPendingAndLoadsTheRecentOperations) {
    AppFixture fixture;
    // The file stands where the record says it was trashed from, as if the run had ended between
    // writing the journal and moving the file.
    const std::string file = fixture.path("home/report.txt");
    kestrune::testing::writeFile(file, "still here");
    {
        kestrune::testing::makeFolders(fixture.databaseFolder());
        auto store = kestrune::StorageStore::open(fixture.databaseFolder() + "/Storage.sqlite");
        ASSERT_TRUE(store.has_value());
        kestrune::FileOperationRecord pending;
        pending.id = kestrune::Uuid::random();
        pending.date = std::chrono::system_clock::now() - std::chrono::minutes(5);
        pending.kind = kestrune::FileOperationKind::trash;
        pending.sourcePath = file;
        pending.status = kestrune::FileOperationStatus::pending;
        (*store)->record(pending);
    }
    auto model = fixture.makeModel();
    // The record may be listed while it is still pending, so both conditions are asked again until
    // they hold. The emptiness check stands first, because front() needs an entry.
    ASSERT_TRUE(waitUntil([&] {
        return !model->recentOperations().empty() &&
               model->recentOperations().front().status != kestrune::FileOperationStatus::pending;
    }));
    EXPECT_EQ(model->recentOperations().size(), 1U);
}

TEST(AppModelStartup, SectionModelsAreMadeOnFirstUseAndTheUnbuiltOnesDoNothing) {
    AppFixture fixture;
    auto model = fixture.makeModel();
    // This has to be asked before recovery() is called, since that call makes the model. The
    // second call then returns the same object.
    EXPECT_FALSE(model->hasSectionModel(SectionModelKind::recovery));
    SectionModel& recovery = model->recovery();
    EXPECT_TRUE(model->hasSectionModel(SectionModelKind::recovery));
    EXPECT_EQ(&model->recovery(), &recovery);
    EXPECT_EQ(&recovery.app(), model.get());
    // Start-up itself made the ones it talks to.
    EXPECT_TRUE(model->hasSectionModel(SectionModelKind::uninstaller));
    EXPECT_TRUE(model->hasSectionModel(SectionModelKind::history));
    EXPECT_TRUE(model->hasSectionModel(SectionModelKind::explorer));
}

TEST(AppModelStartup, ProtectedFoldersReachTheFileOperationServiceAtOnce) {
    AppFixture fixture;
    const std::string keep = fixture.path("home/keep");
    kestrune::testing::writeFile(keep + "/a.txt", "a");
    auto model = fixture.makeModel();
    // No event loop runs between this assignment and the next check, so the new list has to reach
    // the policy within the call. Protecting home/keep covers home/keep/a.txt below it.
    model->settings().setProtectedFolders({keep});
    EXPECT_TRUE(model->fileOperations().policy().isProtected(keep + "/a.txt"));
}

// The store edition's container: its preferences and, when asked, its
// database (a real one holding one journal record) with some companions.
struct Container {
    std::string library;
    std::string database;

    // The destination's database files as the import left them, before the
    // model's own database opens them.
    static std::unique_ptr<AppModel> startAndLookAtTheCopies(AppFixture& fixture, std::vector<std::string>& copied) {
        AppEnvironment environment = fixture.environment();
        environment.startupStep = [&fixture, &copied](const std::string& step) {
            if (step != "settings") return;
            // The order of the suffixes fixes the positions in copied: database, write-ahead log,
            // shared memory. A file that exists but is empty adds an empty text, which stays
            // distinct from absent.
            for (const char* suffix : {"", "-wal", "-shm"}) {
                const std::string file = fixture.databaseFolder() + "/Storage.sqlite" + suffix;
                // A SQLite database begins with the text SQLite format 3, 15 characters, followed
                // by a zero byte. Cutting at 15 leaves the zero byte out, and the 13 characters of
                // the handwritten shared memory file pass whole.
                if (kestrune::testing::exists(file)) copied.push_back(kestrune::testing::readFile(file).substr(0, 15));
                else copied.push_back("absent");
            }
        };
        auto model = std::make_unique<AppModel>(std::move(environment));
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function returns
        // the model.
        EXPECT_TRUE(waitUntil([&] { return !model->isRestoringScan(); }));
        return model;
    }

    explicit Container(const AppFixture& fixture) : library(fixture.containerLibrary()) {
        database = library + "/Application Support/org.stellwick.Stellwick/Storage.sqlite";
        // Each key stands for a case. The menu bar, folders and palette are new to the destination
        // and are taken over, the threshold may meet a value already chosen there, the window
        // frame is left behind, and the import mark stored as false must not undo the true one
        // this start sets.
        kestrune::testing::writeFile(library + "/Preferences/org.stellwick.Stellwick.plist", R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>
  <key>showMenuBar</key><true/>
  <key>lowSpaceThresholdGB</key><integer>50</integer>
  <key>protectedFolders</key><array><string>/srv/keep</string></array>
  <key>chartPalette</key><string>vivid</string>
  <key>NSWindow Frame main</key><string>0 0 1280 800</string>
  <key>import.appStoreContainer.done</key><false/>
</dict></plist>)");
    }

    void addDatabase(bool withWriteAheadLog) {
        kestrune::testing::makeFolders(kestrune::PathUtilities::parentPath(database));
        auto store = kestrune::StorageStore::open(database);
        ASSERT_TRUE(store.has_value());
        kestrune::FileOperationRecord record;
        record.id = kestrune::Uuid::random();
        record.date = std::chrono::system_clock::now() - std::chrono::hours(1);
        record.kind = kestrune::FileOperationKind::trash;
        record.sourcePath = "/srv/old-report.txt";
        record.status = kestrune::FileOperationStatus::succeeded;
        (*store)->record(record);
        // Lets go of the store before the companions are written by hand, so no open connection is
        // using files of those names.
        store->reset();
        kestrune::testing::writeFile(database + "-shm", "shared memory");
        if (withWriteAheadLog) kestrune::testing::writeFile(database + "-wal", "");
    }
};

TEST(AppModelStartup, TheStoreEditionsDataIsTakenOverOnceAndNeverOverThisEditions) {
    AppFixture fixture;
    Container container(fixture);
    container.addDatabase(false);
    {
        // This edition chose its own limit already.
        PreferencesStore own(fixture.preferencesPath());
        // Stored before the start, so 10 is there when the import finds 50 in the container. The
        // scope ends this store before the model makes its own on the same file.
        own.set("lowSpaceThresholdGB", 10);
    }
    std::vector<std::string> copied;
    auto model = Container::startAndLookAtTheCopies(fixture, copied);
    // The database and the companion that was there; the missing one is skipped.
    EXPECT_EQ(copied, (std::vector<std::string>{"SQLite format 3", "absent", "shared memory"}));
    EXPECT_TRUE(model->settings().showMenuBar());
    EXPECT_EQ(model->settings().lowSpaceThresholdGB(), 10);
    EXPECT_EQ(model->settings().protectedFolders(), std::vector<std::string>{"/srv/keep"});
    EXPECT_EQ(model->preferences().string("chartPalette"), "vivid");
    EXPECT_FALSE(model->preferences().contains("NSWindow Frame main"));
    EXPECT_TRUE(model->preferences().boolValue("import.appStoreContainer.done"));
    ASSERT_TRUE(waitUntil([&] { return !model->recentOperations().empty(); }));
    EXPECT_EQ(model->recentOperations().front().sourcePath, "/srv/old-report.txt");
    model.reset();

    // The second start reads nothing, even though the container changed.
    kestrune::testing::writeFile(container.library + "/Preferences/org.stellwick.Stellwick.plist",
                                 R"(<plist version="1.0"><dict><key>later</key><true/></dict></plist>)");
    auto again = fixture.makeModel();
    EXPECT_FALSE(again->preferences().contains("later"));
}

TEST(AppModelStartup, AnExistingDatabaseIsKeptButThePreferencesAreStillTakenOver) {
    AppFixture fixture;
    Container container(fixture);
    container.addDatabase(true);
    kestrune::testing::makeFolders(fixture.databaseFolder());
    {
        auto own = kestrune::StorageStore::open(fixture.databaseFolder() + "/Storage.sqlite");
        ASSERT_TRUE(own.has_value());
    }
    std::vector<std::string> copied;
    auto model = Container::startAndLookAtTheCopies(fixture, copied);
    // The first entry is this edition's own database. The container has both companions this time,
    // so an import of them would show as an empty text and shared memory; they stay out because
    // they belong to the other database.
    EXPECT_EQ(copied, (std::vector<std::string>{"SQLite format 3", "absent", "absent"}));
    EXPECT_TRUE(model->settings().showMenuBar());
    EXPECT_TRUE(model->recentOperations().empty());
    // The store is asked directly as well, since the model's list is filled only after start-up. A
    // journal record from the container would show here.
    EXPECT_TRUE(model->store().recentOperations(10).value().empty());
}

}  // namespace
}  // namespace stellwick
