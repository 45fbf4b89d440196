#include <QCoreApplication>
#include <QFileDialog>
#include <QLabel>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cstdio>
#include <utime.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "Kestrune/foundation/FileStat.hpp"
#include "Kestrune/scanning/ScanCache.hpp"
#include "Kestrune/storage/StorageStore.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/app/AppSettings.hpp"
#include "Stellwick/app/PreferencesStore.hpp"
#include "Stellwick/dashboard/ScanCards.hpp"
#include "Stellwick/shell/Banners.hpp"
#include "tests/kestrune/scanning/TreeComparison.hpp"
#include "tests/support/MountedFileSystem.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/qt/AppFixture.hpp"

namespace stellwick {
namespace {

using testing::AppFixture;
using testing::holdScanUntilShownLive;
using testing::scanAndWait;
using testing::waitUntil;
using kestrune::testing::waitPastTheClocksTick;

// Enough folders that a scan takes a while and makes live snapshots.
std::string makeWideTree(AppFixture& fixture, const std::string& name, int folders) {
    const std::string root = fixture.path("home/" + name);
    for (int folder = 0; folder < folders; ++folder) {
        kestrune::testing::writeFile(root + "/d" + std::to_string(folder % 40) + "/e" + std::to_string(folder) +
                                         "/f.txt",
                                     "x");
    }
    return root;
}

TEST(AppModelScanning, AChosenFolderIsRememberedScannedRecordedAndCached) {
    AppFixture fixture;
    const std::string projects = fixture.makeProjects();
    auto model = fixture.makeModel();

    model->chooseFolderAndScan();  // cancelled: nothing happens
    EXPECT_EQ(model->scanState().kind, ScanState::Kind::idle);
    ASSERT_EQ(fixture.panelRequests.size(), 1U);
    EXPECT_EQ(fixture.panelRequests[0].prompt, "Scan");
    EXPECT_EQ(fixture.panelRequests[0].message, "Choose a folder or drive to scan.");
    EXPECT_EQ(fixture.panelRequests[0].startFolder, std::nullopt);

    fixture.chosenFolders.push_back(projects);
    bool finished = false;
    QObject::connect(model.get(), &AppModel::scanFinished, [&] { finished = true; });
    model->chooseFolderAndScan();
    EXPECT_TRUE(model->isScanning());
    EXPECT_EQ(model->scanState().root, projects);
    EXPECT_EQ(model->selection(), SidebarSection::analyzer);
    ASSERT_TRUE(waitUntil([&] { return finished; }));

    ASSERT_NE(model->tree(), nullptr);
    EXPECT_EQ(model->tree()->rootPath(), projects);
    EXPECT_EQ(model->tree()->root().logicalSize, 57000);
    EXPECT_EQ(model->scanState().kind, ScanState::Kind::idle);
    EXPECT_FALSE(model->treeIsFromCache());
    ASSERT_EQ(model->authorizedFolders().size(), 1U);
    EXPECT_EQ(model->authorizedFolders().front().path, projects);
    ASSERT_TRUE(model->lastScan().has_value());
    EXPECT_EQ(model->lastScan()->rootPath, projects);
    EXPECT_EQ(model->preferences().strictBool("scannedWithoutFullDiskAccess:" + projects), false);
    EXPECT_TRUE(waitUntil([&] { return kestrune::testing::exists(model->cache().fileURL(projects)); }));
}

TEST(AppModelScanning, PauseHoldsTheScanAndResumeLetsItFinish) {
    AppFixture fixture;
    const std::string wide = makeWideTree(fixture, "Wide", 400);
    auto model = fixture.makeModel();
    model->pauseScan();  // no scan yet: nothing
    EXPECT_FALSE(model->isPaused());
    model->startScan(wide);
    model->pauseScan();
    EXPECT_TRUE(model->isPaused());
    waitUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_TRUE(model->isScanning());
    EXPECT_EQ(model->tree(), nullptr);
    model->resumeScan();
    EXPECT_FALSE(model->isPaused());
    ASSERT_TRUE(waitUntil([&] { return model->tree() != nullptr && !model->isScanning(); }));
    EXPECT_EQ(model->tree()->root().fileCount, 400);
}

TEST(AppModelScanning, StoppingALiveScanPutsTheEarlierTreeBackAndLateSnapshotsAreDropped) {
    AppFixture fixture;
    const std::string projects = fixture.makeProjects();
    const std::string wide = makeWideTree(fixture, "Wide", 4000);
    const std::string other = makeWideTree(fixture, "Other", 4000);
    AppEnvironment environment = fixture.environment();
    environment.liveSnapshotInterval = 0;
    AppModel model(std::move(environment));
    ASSERT_TRUE(waitUntil([&] { return !model.isRestoringScan(); }));
    ASSERT_TRUE(scanAndWait(model, projects));
    const TreePtr before = model.tree();

    ASSERT_TRUE(holdScanUntilShownLive(model, [&] { model.startScan(wide); }));
    EXPECT_NE(model.tree(), before);
    EXPECT_EQ(model.tree()->rootPath(), wide);

    // A second scan replaces the first: the earlier tree comes back at once
    // and nothing of the first scan reaches the state afterwards.
    model.startScan(other);
    model.pauseScan();
    EXPECT_FALSE(model.isLiveScan());
    EXPECT_EQ(model.tree(), before);
    EXPECT_EQ(model.scanState().root, other);
    waitUntil([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_TRUE(model.tree() == before || model.tree()->rootPath() == other);
    EXPECT_EQ(model.scanState().root, other);
    EXPECT_TRUE(model.isScanning());

    model.cancelScan();
    EXPECT_EQ(model.scanState().kind, ScanState::Kind::idle);
    EXPECT_FALSE(model.isLiveScan());
    EXPECT_EQ(model.tree(), before);
    waitUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(model.tree(), before);
    EXPECT_EQ(model.scanState().kind, ScanState::Kind::idle);
}

TEST(AppModelScanning, AFailedScanReportsItsErrorButAReplacedOnesErrorChangesNothing) {
    AppFixture fixture;
    const std::string projects = fixture.makeProjects();
    auto model = fixture.makeModel();
    model->startScan(fixture.path("home/missing"));
    ASSERT_TRUE(waitUntil([&] { return model->scanState().kind == ScanState::Kind::failed; }));
    EXPECT_FALSE(model->scanState().message.isEmpty());
    model->cancelScan();  // a failed state stays
    EXPECT_EQ(model->scanState().kind, ScanState::Kind::failed);

    model->startScan(fixture.path("home/missing"));
    model->startScan(projects);
    ASSERT_TRUE(waitUntil([&] { return model->tree() != nullptr; }));
    EXPECT_EQ(model->scanState().kind, ScanState::Kind::idle);
    waitUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(model->scanState().kind, ScanState::Kind::idle);
}

TEST(AppModelScanning, AChangedFolderBecomesPendingAndApplyingItReadsItAgain) {
    AppFixture fixture;
    const std::string projects = fixture.makeProjects();
    auto model = fixture.makeModel();
    ASSERT_TRUE(scanAndWait(*model, projects));
    EXPECT_TRUE(model->pendingChanges().isEmpty());

    kestrune::testing::writeFile(projects + "/app/new.txt", std::string(3000, 'x'));
    ASSERT_TRUE(waitUntil([&] { return model->pendingChanges().changedDirectories.contains(projects + "/app"); }));
    EXPECT_FALSE(model->pendingChanges().requiresFullRescan);
    // A folder dated within a tick of the update's reading rightly stays pending.
    waitPastTheClocksTick();

    bool finished = false;
    QObject::connect(model.get(), &AppModel::scanFinished, [&] { finished = true; });
    model->applyPendingChanges();
    EXPECT_TRUE(model->isScanning());
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    EXPECT_TRUE(model->tree()->index(projects + "/app/new.txt").has_value());
    EXPECT_EQ(model->tree()->root().logicalSize, 60000);
    EXPECT_TRUE(model->pendingChanges().changedDirectories.empty());
    ASSERT_TRUE(model->lastScan().has_value());
    EXPECT_TRUE(model->lastScan()->wasIncremental);
    // The Last Scan card names what made the tree.
    ScanSummaryCard card(*model);
    auto* status = card.findChild<QLabel*>(QStringLiteral("scanStatus"));
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->text().startsWith(QStringLiteral("Refreshed just now in "))) << status->text().toStdString();
}

// Reports of folders outside the shown tree are no changes of it. Once
// another folder's scan starts, the shown tree's stream stops; when that scan
// is stopped, the tree is watched again and what changed meanwhile is found.
TEST(AppModelScanning, ChangesOutsideTheTreeAreDroppedAndAnotherFoldersScanStopsTheStream) {
    AppFixture fixture;
    const std::string projects = fixture.makeProjects();
    const std::string other = fixture.path("home/other");
    kestrune::testing::writeFile(other + "/x.txt", "x");
    auto model = fixture.makeModel();
    ASSERT_TRUE(scanAndWait(*model, projects));
    ASSERT_TRUE(model->pendingChanges().isEmpty());

    model->receiveChanges({{other, fixture.path("home")}, false, 0});
    EXPECT_TRUE(model->pendingChanges().isEmpty());
    model->receiveChanges({{other, projects + "/app"}, false, 0});
    EXPECT_EQ(model->pendingChanges().changedDirectories, std::set<std::string>{projects + "/app"});
    // A folder dated within the clock's lag of the update's reading rightly stays pending.
    waitPastTheClocksTick();
    bool refreshed = false;
    QObject::connect(model.get(), &AppModel::scanFinished, [&] { refreshed = true; });
    model->applyPendingChanges();
    ASSERT_TRUE(waitUntil([&] { return refreshed && model->pendingChanges().isEmpty(); }));

    model->startScan(other);
    model->pauseScan();
    waitPastTheClocksTick();
    kestrune::testing::writeFile(projects + "/app/meanwhile.txt", "new");
    // Longer than the stream's latency: a stream still running would report it.
    QThread::msleep(1500);
    QCoreApplication::processEvents();
    EXPECT_TRUE(model->pendingChanges().isEmpty()) << "the shown tree's stream stopped";
    model->cancelScan();
    ASSERT_TRUE(waitUntil([&] { return model->pendingChanges().changedDirectories.contains(projects + "/app"); }));
    EXPECT_EQ(model->tree()->rootPath(), projects);
}

// A change reported while an update runs, in a folder the update does not read,
// stays pending when the update ends, though the folder's own status in the new
// tree is current (its parent was read); the folders it read are current.
TEST(AppModelScanning, AChangeReportedDuringAnUpdateStaysPendingUnlessTheUpdateReadIt) {
    AppFixture fixture;
    const std::string projects = fixture.makeProjects();
    auto model = fixture.makeModel();
    ASSERT_TRUE(scanAndWait(*model, projects));
    kestrune::testing::writeFile(projects + "/app/new.txt", "new");
    ASSERT_TRUE(waitUntil([&] { return model->pendingChanges().changedDirectories.contains(projects + "/app"); }));

    // What is pending in the very turn the update ends, before any later report.
    std::optional<kestrune::FileSystemChangeSet> pendingAtEnd;
    QObject::connect(model.get(), &AppModel::scanStateChanged, [&] {
        if (!model->isScanning() && !pendingAtEnd) pendingAtEnd = model->pendingChanges();
    });
    kestrune::testing::writeFile(projects + "/app/build/late.o", "late");
    // Both dates settled before the update reads: "build" is then kept only
    // because the update copied it, never read its listing.
    waitPastTheClocksTick();
    model->applyPendingChanges();
    ASSERT_TRUE(model->isScanning());
    model->receiveChanges({{projects + "/app/build"}, false, 0});  // as the stream reports it meanwhile
    ASSERT_TRUE(waitUntil([&] { return pendingAtEnd.has_value(); }));
    EXPECT_EQ(pendingAtEnd->changedDirectories, std::set<std::string>{projects + "/app/build"});
    EXPECT_FALSE(pendingAtEnd->requiresFullRescan);
    EXPECT_TRUE(model->tree()->index(projects + "/app/new.txt").has_value());
}

// Sets a folder's modification date, as a change in the very tick of a reading
// leaves it: the same date before and after.
void setFolderDate(const std::string& folder, std::time_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), times, 0), 0);
}

// The kernel dates folders from a coarse clock: a change made in the tick a
// folder was read keeps the date that was read. A date no older than the
// reading (here one in the future, set again after each change) proves
// nothing, so the folder stays pending and its change is never lost, whether
// a refresh or a full scan read it.
TEST(AppModelScanning, AFolderDatedInTheTickOfItsReadingStaysPending) {
    AppFixture fixture;
    const std::string projects = fixture.makeProjects();
    const std::string app = projects + "/app";
    auto model = fixture.makeModel();
    ASSERT_TRUE(scanAndWait(*model, projects));
    const std::time_t future = std::time(nullptr) + 600;

    // A refresh of the application's own change reads the folder...
    kestrune::testing::writeFile(app + "/first.txt", "first");
    setFolderDate(app, future);
    bool refreshed = false;
    model->markChanged({app + "/first.txt"}, [&] { refreshed = true; });
    ASSERT_TRUE(waitUntil([&] { return refreshed; }));
    ASSERT_TRUE(model->tree()->index(app + "/first.txt").has_value());
    // ...and a change in that same tick keeps the date it read.
    kestrune::testing::writeFile(app + "/second.txt", "second");
    setFolderDate(app, future);
    ASSERT_TRUE(waitUntil([&] { return model->pendingChanges().changedDirectories.contains(app); }));

    // A full scan that reads such a date keeps the folder pending too.
    ASSERT_TRUE(scanAndWait(*model, projects));
    EXPECT_TRUE(model->tree()->index(app + "/second.txt").has_value());
    EXPECT_TRUE(model->pendingChanges().changedDirectories.contains(app));
}

// A refresh reads on a thread of its own and lands later. A change made after
// it read a folder may be reported before it lands, and no report follows:
// the folder stays pending, since the tree the refresh brings lacks the change.
TEST(AppModelScanning, AChangeReportedBeforeARefreshLandsStaysPendingWhenTheRefreshReadTheFolderEarlier) {
    AppFixture fixture;
    const std::string projects = fixture.makeProjects();
    const std::string app = projects + "/app";
    setFolderDate(app, std::time(nullptr) - 600);  // settled: the refresh reads it once
    auto model = fixture.makeModel();
    model->settings().setWatchForChanges(false);  // the reports come from here, in the order needed
    ASSERT_TRUE(scanAndWait(*model, projects));

    bool refreshed = false;
    model->queueRefresh({app}, [&] { refreshed = true; });
    QThread::msleep(500);  // the refresh reads the folder meanwhile; its result waits for this thread
    kestrune::testing::writeFile(app + "/late.txt", "late");
    model->receiveChanges({{app}, false, 0});
    ASSERT_TRUE(waitUntil([&] { return refreshed; }));
    // However late the refresh read, the change is in its tree or pending.
    const bool inTree = model->tree()->index(app + "/late.txt").has_value();
    EXPECT_TRUE(inTree || model->pendingChanges().changedDirectories.contains(app));
}

// A refresh trusts what it read of a folder only when the folder's date lies
// more than the clock's lag before the reading: a change in the reading's last
// tick may carry that same date unseen. Each reading is dated here, within the
// lag of the folder's date, on every attempt: the folder stays pending, and
// nothing the refresh read is taken for its own change. Dated well past the
// lag, the refresh clears it.
TEST(AppModelScanning, AFolderDatedWithinTheLagBeforeARefreshsReadingStaysPending) {
    AppFixture fixture;
    const std::string projects = fixture.makeProjects();
    const std::string app = projects + "/app";
    std::atomic<std::int64_t> readAt{0};  // nanoseconds since 1970; 0: now
    AppEnvironment environment = fixture.environment();
    environment.readingClock = [&readAt] {
        const std::int64_t at = readAt.load();
        if (at == 0) return std::chrono::system_clock::now();
        return std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(at)));
    };
    AppModel model(std::move(environment));
    ASSERT_TRUE(waitUntil([&] { return !model.isRestoringScan(); }));
    model.settings().setWatchForChanges(false);  // the reports come from here alone
    ASSERT_TRUE(scanAndWait(model, projects));
    const std::time_t dated = std::time(nullptr) - 600;
    setFolderDate(app, dated);
    model.receiveChanges({{app}, false, 0});

    struct Case {
        const char* name;
        std::chrono::nanoseconds readAfterDate;
        bool pending;
    };
    const Case cases[] = {
        {"a millisecond after the date", std::chrono::milliseconds(1), true},
        {"well past the lag of any file system", std::chrono::seconds(10), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        readAt = (std::chrono::seconds(dated) + c.readAfterDate).count();
        bool refreshed = false;
        model.queueRefresh({app}, [&] { refreshed = true; });
        ASSERT_TRUE(waitUntil([&] { return refreshed; }));
        EXPECT_EQ(model.pendingChanges().changedDirectories.contains(app), c.pending);
        EXPECT_EQ(model.wasRecentlyRefreshed(app), !c.pending);
    }
}

// The watcher's report of a folder a refresh just read is the refresh's own
// change while the folder keeps the date the refresh read. Changed again
// since, however soon, its report counts.
TEST(AppModelScanning, AReportOfAJustRefreshedFolderCountsOnceItsDateMovedOn) {
    AppFixture fixture;
    const std::string projects = fixture.makeProjects();
    const std::string app = projects + "/app";
    setFolderDate(app, std::time(nullptr) - 600);  // settled: the refresh reads it once
    auto model = fixture.makeModel();
    model->settings().setWatchForChanges(false);  // the reports come from here alone
    ASSERT_TRUE(scanAndWait(*model, projects));
    bool refreshed = false;
    model->queueRefresh({app}, [&] { refreshed = true; });
    ASSERT_TRUE(waitUntil([&] { return refreshed; }));

    model->receiveChanges({{app}, false, 0});
    EXPECT_TRUE(model->pendingChanges().changedDirectories.empty());
    kestrune::testing::writeFile(app + "/outside.txt", "outside");
    model->receiveChanges({{app}, false, 0});
    EXPECT_EQ(model->pendingChanges().changedDirectories, std::set<std::string>{app});
}

// Only a refresh within the last few seconds makes the watcher's report of a
// folder its own change. A report that comes long after counts, though the
// folder kept the date the refresh read: a file appended in place changes its
// size, not its folder's date.
TEST(AppModelScanning, AReportOfAFolderRefreshedLongAgoCountsThoughItKeptItsDate) {
    AppFixture fixture;
    const std::string projects = fixture.makeProjects();
    const std::string app = projects + "/app";
    const std::string log = kestrune::testing::writeFile(app + "/build.log", "first line\n");
    setFolderDate(app, std::time(nullptr) - 600);  // settled: the refresh reads it once
    auto model = fixture.makeModel();
    model->settings().setWatchForChanges(false);  // the reports come from here alone
    ASSERT_TRUE(scanAndWait(*model, projects));
    bool refreshed = false;
    model->queueRefresh({app}, [&] { refreshed = true; });
    ASSERT_TRUE(waitUntil([&] { return refreshed; }));
    const auto dated = kestrune::FileStat::lstat(app);
    ASSERT_TRUE(dated.has_value());

    // Well past the few seconds a refresh's own report may take to come.
    std::this_thread::sleep_for(std::chrono::milliseconds(5200));
    const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "second line\n", 12), 12);
    ::close(fd);
    ASSERT_EQ(kestrune::FileStat::lstat(app)->modified, dated->modified);
    model->receiveChanges({{app}, false, 0});
    EXPECT_EQ(model->pendingChanges().changedDirectories, std::set<std::string>{app});
}

// The reading of a scan begins after its state says it scans: a folder dated
// then is dated within the clock's lag of the reading, which proves nothing
// of a change in that tick. It stays pending; once its date is settled before
// a later reading, that reading clears it.
TEST(AppModelScanning, AFolderDatedWithinTheLagBeforeAScansReadingStaysPending) {
    AppFixture fixture;
    const std::string projects = fixture.makeProjects();
    const std::string app = projects + "/app";
    auto model = fixture.makeModel();
    model->settings().setWatchForChanges(false);  // the reports come from here alone
    ASSERT_TRUE(scanAndWait(*model, projects));
    model->receiveChanges({{app}, false, 0});

    bool dated = false;
    const auto connection = QObject::connect(model.get(), &AppModel::scanStateChanged, [&] {
        if (!model->isScanning() || dated) return;
        timespec now{};
        ASSERT_EQ(::clock_gettime(CLOCK_REALTIME, &now), 0);
        const timespec times[2] = {now, now};
        ASSERT_EQ(::utimensat(AT_FDCWD, app.c_str(), times, 0), 0);
        dated = true;
    });
    ASSERT_TRUE(scanAndWait(*model, projects));
    QObject::disconnect(connection);
    ASSERT_TRUE(dated);
    EXPECT_TRUE(model->pendingChanges().changedDirectories.contains(app));

    waitPastTheClocksTick();
    ASSERT_TRUE(scanAndWait(*model, projects));
    EXPECT_FALSE(model->pendingChanges().changedDirectories.contains(app));
}

// On a file system that keeps dates to the second a folder changed as a
// scan begins is dated up to a second before its reading: the scan does not
// take such a date as settled, so the folder stays pending.
TEST(AppModelScanning, OnWholeSecondDatesAFolderChangedAsTheScanBeginsStaysPending) {
    AppFixture fixture;
    kestrune::testing::WholeSecondFileSystem fileSystem(fixture.path("seconds"));
    if (!fileSystem.unavailable().empty()) GTEST_SKIP() << fileSystem.unavailable();
    const std::string root = fileSystem.path();
    const std::string app = kestrune::testing::makeFolders(root + "/app");
    kestrune::testing::writeFile(app + "/main.cpp", "int main() {}");
    auto model = fixture.makeModel();
    model->settings().setWatchForChanges(false);  // the reports come from here alone
    ASSERT_TRUE(scanAndWait(*model, root));
    model->receiveChanges({{app}, false, 0});

    // Half way into a second, so that the date cut to it is well past the
    // clock's own lag before the reading that follows.
    timespec now{};
    ASSERT_EQ(::clock_gettime(CLOCK_REALTIME, &now), 0);
    std::this_thread::sleep_until(std::chrono::system_clock::time_point(std::chrono::seconds(now.tv_sec + 1)) +
                                  std::chrono::milliseconds(500));
    bool dated = false;
    const auto connection = QObject::connect(model.get(), &AppModel::scanStateChanged, [&] {
        if (!model->isScanning() || dated) return;
        kestrune::testing::writeFile(app + "/new.cpp", "new");
        dated = true;
    });
    ASSERT_TRUE(scanAndWait(*model, root));
    QObject::disconnect(connection);
    ASSERT_TRUE(dated);
    EXPECT_TRUE(model->pendingChanges().changedDirectories.contains(app));
}

// A pending folder that the scan read, and that went from the disk before the
// scan's tree landed, is not answered by that tree: it stays pending.
TEST(AppModelScanning, AFolderGoneFromTheDiskButInTheNewTreeStaysPending) {
    AppFixture fixture;
    const std::string projects = fixture.makeProjects();
    const std::string build = projects + "/app/build";
    auto model = fixture.makeModel();
    model->settings().setWatchForChanges(false);  // the reports come from here alone
    ASSERT_TRUE(scanAndWait(*model, projects));
    waitPastTheClocksTick();
    model->receiveChanges({{build}, false, 0});

    bool removed = false;
    const auto connection = QObject::connect(model.get(), &AppModel::treeChanged, [&] {
        if (removed || model->isLiveScan() || !model->tree() || !model->tree()->index(build)) return;
        if (!model->isScanning()) return;  // only the tree the scan brings, as it lands
        kestrune::testing::removeTree(build);
        removed = true;
    });
    ASSERT_TRUE(scanAndWait(*model, projects));
    QObject::disconnect(connection);
    ASSERT_TRUE(removed);
    EXPECT_TRUE(model->pendingChanges().changedDirectories.contains(build));
}

QString bannerText(const ScanFreshnessBanner& banner) {
    QStringList texts;
    for (const QLabel* label : banner.findChildren<QLabel*>()) {
        if (!label->text().isEmpty()) texts << label->text();
    }
    return texts.join(QLatin1Char(' '));
}

// The application keeps its database, scan cache and settings in the home it
// may be asked to scan: writing them is no change of the user's files.
TEST(AppModelScanning, TheApplicationsOwnFilesInTheScannedHomeChangeNothingOfTheScan) {
    AppFixture fixture;
    const std::string projects = fixture.makeProjects();
    const std::string home = fixture.home();
    AppEnvironment environment = fixture.environment();
    environment.databaseFolder = home + "/.local/share/org.stellwick.Stellwick";
    environment.cachesBase = home + "/.cache";
    environment.preferencesPath = QString::fromStdString(home + "/.config/org.stellwick.Stellwick/preferences.json");
    AppModel model(std::move(environment));
    ASSERT_TRUE(waitUntil([&] { return !model.isRestoringScan(); }));
    ScanFreshnessBanner banner(model);
    ASSERT_TRUE(scanAndWait(model, home));

    // Refresh: the rescan saves the scan to the database and the cache.
    bool finished = false;
    QObject::connect(&model, &AppModel::scanFinished, [&] { finished = true; });
    model.applyPendingChanges();
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    ASSERT_TRUE(waitUntil([&] { return kestrune::testing::exists(model.cache().fileURL(home)); }));
    ASSERT_TRUE(model.cache().save(*model.tree()));
    ASSERT_TRUE(model.store().saveScan(*model.tree(), std::nullopt, false));
    model.preferences().set("written", true);
    EXPECT_EQ(freshnessNotice(model), FreshnessNotice::none);

    // Events arrive in order: once the user's file is seen, the application's
    // writes before it have been seen too.
    kestrune::testing::writeFile(projects + "/app/new.txt", "new");
    ASSERT_TRUE(waitUntil([&] { return !model.pendingChanges().changedDirectories.empty(); }));
    waitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(model.pendingChanges().changedDirectories, std::set<std::string>{projects + "/app"});
    EXPECT_FALSE(model.pendingChanges().requiresFullRescan);
    EXPECT_EQ(bannerText(banner), QStringLiteral("Files changed in 1 folder since this scan."));
}

// Qt keeps its file dialog's state in the config home, beside other programs'
// settings: the dialog's write there when it closes is the application's own
// change, read into the tree without a banner. Another program's change in
// that folder still raises it, whatever comes after.
TEST(AppModelScanning, QtsSettingsWrittenAsItsFileDialogClosesRaiseNoBannerButOtherChangesBesideThemDo) {
    struct Case {
        const char* name;
        std::function<void(const std::string& config)> change;
    };
    const Case cases[] = {
        {"a file added", [](const std::string& config) { kestrune::testing::writeFile(config + "/new.conf", "new"); }},
        {"a file rewritten in place",
         [](const std::string& config) { kestrune::testing::writeFile(config + "/other.conf", "rewritten"); }},
        {"a file removed", [](const std::string& config) { ::unlink((config + "/other.conf").c_str()); }},
        {"a folder replaced by a file",
         [](const std::string& config) {
             ::rmdir((config + "/other").c_str());
             kestrune::testing::writeFile(config + "/other", "");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppFixture fixture;
        const std::string config = kestrune::testing::makeFolders(fixture.home() + "/.config");
        kestrune::testing::writeFile(config + "/other.conf", "other");
        kestrune::testing::makeFolders(config + "/other");
        // Qt writes where it would for the user: into the test's config home.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(config));
        const std::shared_ptr<void> userConfig(nullptr, [](void*) {
            QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                               QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
        });
        auto model = fixture.makeModel();
        ScanFreshnessBanner banner(*model);
        ASSERT_TRUE(scanAndWait(*model, fixture.home()));
        const std::string settings = config + "/QtProject.conf";
        ASSERT_FALSE(kestrune::testing::exists(settings));

        // The folder panel was dismissed.
        std::make_unique<QFileDialog>().reset();
        ASSERT_TRUE(kestrune::testing::exists(settings));
        // Past the watcher's latency of a second: every report of the write is in.
        waitUntil([] { return false; }, std::chrono::milliseconds(2000));
        EXPECT_TRUE(model->pendingChanges().changedDirectories.empty());
        EXPECT_EQ(freshnessNotice(*model), FreshnessNotice::none);
        EXPECT_TRUE(waitUntil([&] { return model->tree()->index(settings).has_value(); }));

        c.change(config);
        std::make_unique<QFileDialog>().reset();
        ASSERT_TRUE(waitUntil([&] { return model->pendingChanges().changedDirectories.contains(config); }));
        waitUntil([] { return false; }, std::chrono::milliseconds(2000));
        EXPECT_EQ(model->pendingChanges().changedDirectories, std::set<std::string>{config});
        EXPECT_EQ(bannerText(banner), QStringLiteral("Files changed in 1 folder since this scan."));
    }
}

// A folder the application itself brings into the scan (a restore from the
// Trash, a move) is read in full with its new parent; the watcher's report of
// the folder itself is no change of the user's.
TEST(AppModelScanning, AFolderTheApplicationBringsInIsNoPendingChange) {
    AppFixture fixture;
    const std::string projects = fixture.makeProjects();
    const std::string outside = fixture.path("Trash/files/Docs");
    kestrune::testing::writeFile(outside + "/notes.txt", "notes");
    auto model = fixture.makeModel();
    ASSERT_TRUE(scanAndWait(*model, projects));

    ASSERT_EQ(::rename(outside.c_str(), (projects + "/Docs").c_str()), 0);
    bool refreshed = false;
    model->markChanged({projects + "/Docs"}, [&] { refreshed = true; });
    ASSERT_TRUE(waitUntil([&] { return refreshed; }));
    EXPECT_TRUE(model->tree()->index(projects + "/Docs/notes.txt").has_value());
    // Past the watcher's latency of a second: every event of the move is in.
    waitUntil([] { return false; }, std::chrono::milliseconds(2000));
    EXPECT_TRUE(model->pendingChanges().changedDirectories.empty());

    // A change the user makes in it afterwards still counts.
    kestrune::testing::writeFile(projects + "/app/later.txt", "later");
    ASSERT_TRUE(waitUntil([&] { return model->pendingChanges().changedDirectories.contains(projects + "/app"); }));
}

// A Refresh, whether a full rescan shown live or an update of the changed
// folders, leaves the Disk Explorer in the folder the user was in.
TEST(AppModelScanning, ARefreshKeepsTheDiskExplorerInItsFolder) {
    AppFixture fixture;
    const std::string wide = makeWideTree(fixture, "Wide", 1500);
    AppEnvironment environment = fixture.environment();
    environment.liveSnapshotInterval = 0;
    AppModel model(std::move(environment));
    ASSERT_TRUE(waitUntil([&] { return !model.isRestoringScan(); }));
    ASSERT_TRUE(scanAndWait(model, wide));
    const auto shownFolder = [&] { return model.tree()->path(model.analyzer().focusIndex().value_or(0)); };
    const auto go = [&](const std::string& folder) {
        const auto index = model.tree()->index(folder);
        ASSERT_TRUE(index.has_value());
        model.analyzer().navigateToEntry(*index, *index);
        ASSERT_EQ(shownFolder(), folder);
    };

    go(wide + "/d7");
    bool finished = false;
    QObject::connect(&model, &AppModel::scanFinished, [&] { finished = true; });
    // Nothing pending: a full rescan, shown live from the root.
    ASSERT_TRUE(holdScanUntilShownLive(model, [&] { model.applyPendingChanges(); }));
    EXPECT_TRUE(model.isRescanning());
    EXPECT_EQ(shownFolder(), wide);
    model.resumeScan();
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    EXPECT_EQ(shownFolder(), wide + "/d7");

    go(wide + "/d9/e9");
    kestrune::testing::writeFile(wide + "/d9/e9/g.txt", "g");
    ASSERT_TRUE(waitUntil([&] { return model.pendingChanges().changedDirectories.contains(wide + "/d9/e9"); }));
    finished = false;
    model.applyPendingChanges();
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    ASSERT_TRUE(model.lastScan() && model.lastScan()->wasIncremental);
    EXPECT_EQ(shownFolder(), wide + "/d9/e9");

    // Gone: the nearest folder that is still there.
    kestrune::testing::removeTree(wide + "/d9/e9");
    ASSERT_TRUE(waitUntil([&] { return model.pendingChanges().changedDirectories.contains(wide + "/d9"); }));
    finished = false;
    model.applyPendingChanges();
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    EXPECT_EQ(shownFolder(), wide + "/d9");

    // Another root starts at its root.
    const std::string projects = fixture.makeProjects();
    ASSERT_TRUE(scanAndWait(model, projects));
    EXPECT_EQ(shownFolder(), projects);
}

TEST(AppModelScanning, ARestartRestoresTheLastTreeFromTheCache) {
    AppFixture fixture;
    const std::string projects = fixture.makeProjects();
    const std::string older = fixture.makeProjects() + "/app";
    {
        auto model = fixture.makeModel();
        ASSERT_TRUE(scanAndWait(*model, older));
        ASSERT_TRUE(scanAndWait(*model, projects));
        ASSERT_TRUE(waitUntil([&] { return kestrune::testing::exists(model->cache().fileURL(projects)); }));
    }
    {
        auto model = fixture.makeModel();
        ASSERT_NE(model->tree(), nullptr);
        EXPECT_EQ(model->tree()->rootPath(), projects);  // the most recent root only
        EXPECT_TRUE(model->treeIsFromCache());
        EXPECT_FALSE(model->rootUnavailable());
        ASSERT_TRUE(model->lastScan().has_value());
        EXPECT_EQ(model->lastScan()->rootPath, projects);
        // Compared with the disk at start, whose every folder could be read.
        EXPECT_FALSE(model->pendingChanges().requiresFullRescan);
        EXPECT_EQ(model->scanState().kind, ScanState::Kind::idle);
        EXPECT_EQ(model->selection(), SidebarSection::dashboard);
    }
    kestrune::testing::removeTree(projects);
    auto model = fixture.makeModel();
    ASSERT_NE(model->tree(), nullptr);
    EXPECT_TRUE(model->rootUnavailable());
    EXPECT_TRUE(model->pendingChanges().isEmpty());
}

// Rewrites a file's bytes and puts its modification time back: only its
// change time tells.
void rewriteKeepingTheTime(const std::string& path, std::string_view bytes) {
    struct stat before {};
    ASSERT_EQ(::lstat(path.c_str(), &before), 0);
    kestrune::testing::writeFile(path, bytes);
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// The restored tree is compared with the disk at start: with nothing changed
// there is no banner; each kind of change names its folder, and a Refresh of
// that folder alone makes the tree a fresh scan's.
TEST(AppModelScanning, ARestoredTreeIsComparedWithTheDiskAtStart) {
    AppFixture fixture;
    const std::string projects = fixture.makeProjects();
    kestrune::testing::writeFile(projects + "/old/a.txt", "a");
    waitPastTheClocksTick();
    {
        auto model = fixture.makeModel();
        ASSERT_TRUE(scanAndWait(*model, projects));
        ASSERT_TRUE(waitUntil([&] { return kestrune::testing::exists(model->cache().fileURL(projects)); }));
    }
    {
        auto model = fixture.makeModel();
        ASSERT_TRUE(model->treeIsFromCache());
        EXPECT_TRUE(model->pendingChanges().changedDirectories.empty());
        EXPECT_FALSE(model->pendingChanges().requiresFullRescan);
        EXPECT_EQ(freshnessNotice(*model), FreshnessNotice::none);
    }

    struct Case {
        const char* name;
        std::function<void()> change;
        std::string folder;
    };
    const Case cases[] = {
        {"a file's size", [&] { kestrune::testing::writeFile(projects + "/notes.txt", "shorter"); }, projects},
        {"a file added", [&] { kestrune::testing::writeFile(projects + "/app/added.cpp", "x"); }, projects + "/app"},
        {"a folder removed", [&] { kestrune::testing::removeTree(projects + "/old"); }, projects},
        {"a file rewritten, its time put back",
         [&] { rewriteKeepingTheTime(projects + "/app/main.cpp", std::string(12000, 'C')); }, projects + "/app"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        waitPastTheClocksTick();  // a folder changed in the tick of the Refresh's reading rightly stays pending
        auto model = fixture.makeModel();
        ASSERT_TRUE(model->treeIsFromCache());
        EXPECT_EQ(model->pendingChanges().changedDirectories, std::set<std::string>{c.folder});
        EXPECT_FALSE(model->pendingChanges().requiresFullRescan);
        ScanFreshnessBanner banner(*model);
        EXPECT_EQ(bannerText(banner), QStringLiteral("Files changed in 1 folder since this scan."));

        bool finished = false;
        QObject::connect(model.get(), &AppModel::scanFinished, [&] { finished = true; });
        model->applyPendingChanges();
        ASSERT_TRUE(waitUntil([&] { return finished; }));
        ASSERT_TRUE(model->lastScan() && model->lastScan()->wasIncremental);
        kestrune::testing::expectSameEntries(*model->tree(), kestrune::testing::freshScan(projects));
        EXPECT_EQ(freshnessNotice(*model), FreshnessNotice::none);
        // The next start restores this tree.
        ASSERT_TRUE(waitUntil([&] {
            const auto cached = model->cache().load(projects);
            // Stored as seconds in a double: equal to well within a millisecond.
            return cached && cached->has_value() &&
                   std::chrono::abs((**cached).scanDate() - model->tree()->scanDate()) < std::chrono::milliseconds(1);
        }));
    }

    // No time for the comparison: a full rescan, as when it cannot run.
    kestrune::testing::writeFile(projects + "/app/later.cpp", "later");
    AppEnvironment environment = fixture.environment();
    environment.replayTimeLimit = std::chrono::seconds(0);
    AppModel model(std::move(environment));
    ASSERT_TRUE(waitUntil([&] { return !model.isRestoringScan(); }));
    ASSERT_TRUE(model.treeIsFromCache());
    EXPECT_TRUE(model.pendingChanges().requiresFullRescan);
    ScanFreshnessBanner banner(model);
    EXPECT_EQ(bannerText(banner),
              QStringLiteral("Files changed since this scan. A full rescan is needed for accurate sizes."));
}

// Folders the change stream cannot watch (the system's limit of watched
// folders, here the stream's own) are named in the banner with the setting
// that raises the limit, and ask for a full rescan.
TEST(AppModelScanning, FoldersLeftUnwatchedAtTheWatchLimitAreNamedInTheBanner) {
    AppFixture fixture;
    const std::string projects = fixture.makeProjects();
    AppEnvironment environment = fixture.environment();
    environment.watchLimit = 2;  // the root and one folder below it
    AppModel model(std::move(environment));
    ASSERT_TRUE(waitUntil([&] { return !model.isRestoringScan(); }));
    ScanFreshnessBanner banner(model);
    ASSERT_TRUE(scanAndWait(model, projects));
    ASSERT_TRUE(waitUntil([&] { return !model.pendingChanges().unfollowedDirectories.empty(); }));
    EXPECT_EQ(model.pendingChanges().unfollowedDirectories, std::set<std::string>{projects + "/app/build"});
    EXPECT_TRUE(model.pendingChanges().requiresFullRescan);
    EXPECT_EQ(freshnessNotice(model), FreshnessNotice::changesNotFollowed);
    EXPECT_EQ(bannerText(banner),
              QString::fromStdString("Changes in “" + projects + "/app/build” aren’t followed: the system’s limit "
                                     "of watched folders is reached. Raise fs.inotify.max_user_watches to follow "
                                     "them."));
}

// True when the cached tree is one edited after the scan dated `scanned`,
// not the scan's own save: the cache keeps dates as seconds in a double,
// which brings a date back within a fraction of a microsecond, now and then
// past the date saved.
bool editedAfter(const kestrune::ScanTree& cached, kestrune::ScanTree::Clock::time_point scanned) {
    return cached.scanDate() > scanned + std::chrono::microseconds(1);
}

// The cache holds the tree as last edited (after the Trash or an undo), dated
// by that edit: restored, it shows the date and duration of its scan.
TEST(AppModelScanning, ARestoredTreeShowsTheDateAndDurationOfItsScan) {
    AppFixture fixture;
    const std::string wide = makeWideTree(fixture, "Wide", 300);
    kestrune::ScanTree::Clock::time_point scanned;
    double duration = 0;
    {
        auto model = fixture.makeModel();
        ASSERT_TRUE(scanAndWait(*model, wide));
        scanned = model->tree()->scanDate();
        duration = model->tree()->duration();
        model->queueRefresh({wide + "/d3"});
        ASSERT_TRUE(waitUntil([&] {
            const auto cached = model->cache().load(wide);
            return cached && cached->has_value() && editedAfter(**cached, scanned);
        }));
    }
    auto model = fixture.makeModel();
    ASSERT_NE(model->tree(), nullptr);
    ASSERT_TRUE(model->treeIsFromCache());
    EXPECT_NEAR(std::chrono::duration<double>(model->tree()->scanDate() - scanned).count(), 0, 0.001);
    EXPECT_NEAR(model->tree()->duration(), duration, 0.001);
    const QDateTime later = QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(scanned.time_since_epoch()).count() + 15 * 60 * 1000);
    EXPECT_EQ(scanStatusLine(*model->tree(), true, later),
              QStringLiteral("Scanned 15 minutes ago in %1 s · loaded from cache").arg(QLocale().toString(duration, 'f', 1)));
}

// An edit of the tree (a refresh) dates the cache past changes made before
// it that the tree does not hold: restored, the tree is compared with the
// disk from its scan's date, so such a change, which only its change time
// shows, is still found.
TEST(AppModelScanning, ARestoredTreeCountsChangesFromItsScansDateThoughEditedLater) {
    AppFixture fixture;
    const std::string wide = makeWideTree(fixture, "Wide", 60);
    const std::string changed = wide + "/d5/e5";
    waitPastTheClocksTick();
    {
        auto model = fixture.makeModel();
        model->settings().setWatchForChanges(false);
        ASSERT_TRUE(scanAndWait(*model, wide));
        const auto scanned = model->tree()->scanDate();
        waitPastTheClocksTick();
        rewriteKeepingTheTime(changed + "/f.txt", "y");
        waitPastTheClocksTick();  // the refresh below reads well after the change
        model->queueRefresh({wide + "/d3"});
        ASSERT_TRUE(waitUntil([&] {
            const auto cached = model->cache().load(wide);
            return cached && cached->has_value() && editedAfter(**cached, scanned);
        }));
    }
    auto model = fixture.makeModel();
    ASSERT_TRUE(model->treeIsFromCache());
    EXPECT_EQ(model->pendingChanges().changedDirectories, std::set<std::string>{changed});
}

TEST(AppModelScanning, AScanStartedDuringTheRestoreIsNeverReplacedByIt) {
    AppFixture fixture;
    const std::string projects = fixture.makeProjects();
    const std::string notes = fixture.path("home/Notes");
    kestrune::testing::writeFile(notes + "/a.txt", "a");
    {
        auto model = fixture.makeModel();
        ASSERT_TRUE(scanAndWait(*model, projects));
        ASSERT_TRUE(waitUntil([&] { return kestrune::testing::exists(model->cache().fileURL(projects)); }));
    }
    AppModel model(fixture.environment());
    ASSERT_TRUE(model.isRestoringScan());
    bool finished = false;
    QObject::connect(&model, &AppModel::scanFinished, [&] { finished = true; });
    model.startScan(notes);
    ASSERT_TRUE(waitUntil([&] { return finished && !model.isRestoringScan(); }));
    EXPECT_EQ(model.tree()->rootPath(), notes);
    EXPECT_FALSE(model.treeIsFromCache());
}

TEST(AppModelScanning, TheTrashSizeIsMeasuredAndFollowsChangesOfTheTrash) {
    AppFixture fixture;
    auto model = fixture.makeModel();
    EXPECT_EQ(model->trashBytes(), std::nullopt);
    model->refreshTrashSize();
    ASSERT_TRUE(waitUntil([&] { return model->trashBytes().has_value(); }));
    const std::int64_t empty = *model->trashBytes();
    kestrune::testing::writeFile(fixture.trashFolder() + "/files/old.bin", std::string(200000, 'z'));
    ASSERT_TRUE(waitUntil([&] { return model->trashBytes() && *model->trashBytes() >= empty + 200000; }));
}

}  // namespace
}  // namespace stellwick
