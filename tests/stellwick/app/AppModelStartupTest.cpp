#include <gtest/gtest.h>

#include "Kestrune/fileops/FileOperationRecord.hpp"
#include "Kestrune/fileops/FileOperationService.hpp"
#include "Kestrune/foundation/Log.hpp"
#include "Kestrune/storage/StorageStore.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/app/AppSettings.hpp"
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

TEST(AppModelStartup, AnUnwritableDataFolderFallsBackToAnInMemoryDatabaseAndSaysSoOnce) {
    AppFixture fixture;
    kestrune::testing::writeFile(fixture.path("blocker"), "a file where a folder should be");
    AppEnvironment environment = fixture.environment();
    environment.databaseFolder = fixture.path("blocker/org.stellwick.Stellwick");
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
    ASSERT_TRUE(waitUntil([&] {
        return !model->recentOperations().empty() &&
               model->recentOperations().front().status != kestrune::FileOperationStatus::pending;
    }));
    EXPECT_EQ(model->recentOperations().size(), 1U);
}

TEST(AppModelStartup, SectionModelsAreMadeOnFirstUseAndTheUnbuiltOnesDoNothing) {
    AppFixture fixture;
    auto model = fixture.makeModel();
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
    model->settings().setProtectedFolders({keep});
    EXPECT_TRUE(model->fileOperations().policy().isProtected(keep + "/a.txt"));
}

}  // namespace
}  // namespace stellwick
