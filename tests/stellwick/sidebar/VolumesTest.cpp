/*
 * Runs the app model against fake volumes and a private bus to check which drives count as low,
 * when that is announced and in what words, and how often usage is sampled. Most tests follow one
 * path: change a figure in the fake, refresh the list so that the model reads it, evaluate low
 * space, then wait for what reaches the notification service. Refreshing and evaluating are
 * separate steps, and the second works on the list the first has loaded. The last test leaves the
 * fakes aside and unmounts real file systems under a scan.
 */
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <ostream>

#include "Kestrune/storage/StorageStore.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/app/AppSettings.hpp"
#include "Stellwick/app/DesktopNotifications.hpp"
#include "Stellwick/app/PreferencesStore.hpp"
#include "tests/stellwick/sidebar/VolumeFixtures.hpp"
#include "tests/support/MountedFileSystem.hpp"
#include "tests/support/qt/AppFixture.hpp"

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to live in the namespace of
// QString, which these macros open when Qt was built with one.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace stellwick {
namespace {

using testing::AppFixture;
using testing::FakeNotificationService;
using testing::FakeVolumes;
using testing::PrivateBus;
using testing::waitUntil;

// Decimal, as are the capacities in the fixture and the sizes in the expected texts.
constexpr std::int64_t GB = 1'000'000'000;
// The space, the ampersand and the angle brackets put both the decoding of the mount table and the
// escaping of notification bodies to the test.
const std::string stick = "/media/ana/R&D <Backup>";

// The model keeps the callback into the fake volumes, so callers declare the volumes before the
// model and thereby destroy them after it. Without a bus argument the address leads nowhere, which
// keeps the desktop's own notification service out of the test.
std::unique_ptr<AppModel> makeModel(AppFixture& fixture, FakeVolumes& volumes, const QString& bus = {}) {
    AppEnvironment environment = fixture.environment();
    environment.volumeSources = volumes.sources();
    environment.notificationBusAddress = bus.isEmpty() ? QStringLiteral("unix:path=/nonexistent/bus") : bus;
    auto model = std::make_unique<AppModel>(std::move(environment));
    // Three are the root, the stick and the share; /proc is in the table but not expected in the
    // list. The result of the wait is not checked here, so a test that depends on the count
    // asserts it itself.
    waitUntil([&] { return !model->isRestoringScan() && model->volumes().size() == 3; });
    return model;
}

// Refreshes the list and waits until it shows what the fake volumes say now.
void refresh(AppModel& model) {
    bool done = false;
    model.refreshVolumes([&] { done = true; });
    // On a timeout this marks the test as failed but returns only from this helper; the calling
    // test goes on.
    ASSERT_TRUE(waitUntil([&] { return done; }));
}

TEST(Volumes, ThresholdsFollowTheSettingAndTheCapacity) {
    AppFixture fixture;
    FakeVolumes volumes;
    auto model = makeModel(fixture, volumes);
    struct Case {
        std::int64_t setting;
        std::int64_t capacity;
        std::int64_t threshold;
    };
    // A setting of 0 means automatic: a tenth of the capacity, at most 20 GB. So 128 GB gives 12.8
    // GB, while 1000 GB gives 20 GB instead of 100 GB. A positive setting holds for any capacity,
    // and -3 acts like 0, giving 10 GB for 100 GB. The largest setting must stay at the type's
    // maximum, since multiplying it by a billion would overflow.
    for (const Case& c : {Case{0, 128 * GB, 12'800'000'000}, Case{0, 1000 * GB, 20 * GB}, Case{0, 0, 0},
                          Case{5, 128 * GB, 5 * GB}, Case{5, 1000 * GB, 5 * GB}, Case{-3, 100 * GB, 10 * GB},
                          Case{std::numeric_limits<std::int64_t>::max(), 100 * GB,
                               std::numeric_limits<std::int64_t>::max()}}) {
        model->settings().setLowSpaceThresholdGB(c.setting);
        kestrune::VolumeInfo volume;
        volume.totalCapacity = c.capacity;
        EXPECT_EQ(model->lowSpaceThreshold(volume), c.threshold) << c.setting << " " << c.capacity;
    }
}

TEST(Volumes, TheStartupVolumeIsWatchedAndAllVolumesMeansEveryOneButTheNetworkShare) {
    AppFixture fixture;
    FakeVolumes volumes;
    auto model = makeModel(fixture, volumes);
    ASSERT_EQ(model->volumes().size(), 3u);
    ASSERT_TRUE(model->startupVolume());
    EXPECT_EQ(model->startupVolume()->path, "/");
    const auto paths = [](const std::vector<kestrune::VolumeInfo>& list) {
        std::vector<std::string> result;
        for (const auto& volume : list) result.push_back(volume.path);
        return result;
    };
    // By default only the startup volume is watched; the setting changed next takes effect on the
    // list already loaded, without a refresh.
    EXPECT_EQ(paths(model->watchedVolumes()), std::vector<std::string>{"/"});
    model->settings().setLowSpaceAllVolumes(true);
    EXPECT_EQ(paths(model->watchedVolumes()), (std::vector<std::string>{"/", stick}));

    // The share has 10 MB left, but it is never watched; alerts off, nothing is low.
    volumes.setAvailable("/", 1 * GB);
    // 1 GB is below both automatic thresholds: 6.4 GB for the stick of 64 GB, and 20 GB for the
    // root, where a tenth of 500 GB would exceed the cap.
    volumes.setAvailable(stick, 1 * GB);
    refresh(*model);
    EXPECT_TRUE(model->lowSpaceVolumes().empty());
    model->settings().setLowSpaceAlerts(true);
    EXPECT_EQ(paths(model->lowSpaceVolumes()), (std::vector<std::string>{"/", stick}));
}

TEST(Volumes, UsageIsSampledAtMostOncePerHourPerVolume) {
    AppFixture fixture;
    FakeVolumes volumes;
    auto model = makeModel(fixture, volumes);
    const auto samples = [&] {
        auto usage = model->store().volumeUsage("/", std::chrono::system_clock::now() - std::chrono::hours(24));
        // A failed read becomes 999, a count that no check here accepts, so it cannot pass for an
        // empty or a correct history.
        return usage ? usage->size() : std::size_t{999};
    };
    // The list loaded at startup already takes the first sample. Waiting for it makes sure that
    // the refreshes below fall within the same hour as an existing one.
    ASSERT_TRUE(waitUntil([&] { return samples() == 1; }));
    volumes.setAvailable("/", 150 * GB);
    refresh(*model);
    refresh(*model);
    // The condition is never true, so this waits the full 300 ms and gives an unwanted second
    // sample time to arrive. The other tests use the same idiom before checking that nothing
    // happened.
    waitUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(samples(), 1u);
    // Only the sampling is held back: the list itself shows the new figure.
    EXPECT_EQ(model->volumes().front().availableCapacity, 150 * GB);
}

// One notification when a volume becomes low, none while it stays low or
// wavers within the margin, and the text of the notification.
TEST(Volumes, ALowEpisodeIsAnnouncedOnceOverTheNotificationService) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    // The capabilities decide the form of the body: with "body-markup" the model has to escape the
    // drive's name. The service is on the bus before the model is made, so the model finds it at
    // startup.
    FakeNotificationService service(bus.address(), {QStringLiteral("body"), QStringLiteral("body-markup")});
    ASSERT_TRUE(service.registered());
    AppFixture fixture;
    FakeVolumes volumes;
    auto model = makeModel(fixture, volumes, bus.address());
    EXPECT_EQ(model->notifications().authorization(), NotificationAuthorization::allowed);
    // The root keeps 200 GB free, far above its threshold of 20 GB, so every notification counted
    // in this test is about the stick.
    model->settings().setLowSpaceAllVolumes(true);

    // Alerts off: the stick is low, but nothing is posted nor stored.
    volumes.setAvailable(stick, 2 * GB);
    refresh(*model);
    model->evaluateLowSpace();
    waitUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_TRUE(service.shown.empty());
    // Nothing may be remembered while alerts are off; otherwise the stick would count as announced
    // and switching them on would stay silent.
    EXPECT_FALSE(model->preferences().string("lowSpaceState"));

    model->settings().setLowSpaceAlerts(true);  // automatic threshold: 6.4 GB for the stick
    model->evaluateLowSpace();
    ASSERT_TRUE(waitUntil([&] { return service.shown.size() == 1; }));
    EXPECT_EQ(service.shown[0].summary, "“R&D <Backup>” Is Low on Space");
    // The server renders markup in bodies: the drive's name is escaped.
    EXPECT_EQ(service.shown[0].body,
              "2 GB free on R&amp;D &lt;Backup&gt;. Open " + appDisplayName() + " to see what’s using it.");
    EXPECT_EQ(service.shown[0].appName, appDisplayName());
    EXPECT_TRUE(model->preferences().string("lowSpaceState"));

    // Still low; then up by less than the margin (clear level 7.4 GB) and down again.
    for (std::int64_t available : {3 * GB, 7 * GB, 1 * GB}) {
        // 3 GB is under the threshold of 6.4 GB. 7 GB is over it but under the clear level of 7.4
        // GB, so the episode goes on, and the fall to 1 GB is no new one.
        volumes.setAvailable(stick, available);
        refresh(*model);
        model->evaluateLowSpace();
    }
    waitUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(service.shown.size(), 1u);

    // Clear, and low again: within the cooldown of six hours it stays quiet;
    // without one it is a new episode, replacing the notification still shown.
    volumes.setAvailable(stick, 20 * GB);
    // 20 GB is above the clear level and ends the episode. The fall to 2 GB comes moments after
    // the first notification, well inside the cooldown.
    refresh(*model);
    model->evaluateLowSpace();
    volumes.setAvailable(stick, 2 * GB);
    refresh(*model);
    model->evaluateLowSpace();
    waitUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(service.shown.size(), 1u);
    // The monitor is read, changed and written back whole, so the threshold and the margin stay as
    // they were and only the cooldown goes.
    kestrune::LowSpaceMonitor monitor = model->settings().lowSpaceMonitor();
    monitor.cooldown = 0;
    model->settings().setLowSpaceMonitor(monitor);
    // The stick has to rise above the clear level again first; staying at 2 GB would only continue
    // the episode that was kept quiet.
    volumes.setAvailable(stick, 20 * GB);
    refresh(*model);
    model->evaluateLowSpace();
    volumes.setAvailable(stick, 2 * GB);
    refresh(*model);
    model->evaluateLowSpace();
    ASSERT_TRUE(waitUntil([&] { return service.shown.size() == 2; }));
    // The model must have kept the id the service returned for the first notification and passed
    // it on with the second.
    EXPECT_EQ(service.shown[1].replacesId, service.shown[0].id);
}

TEST(Volumes, TheStartupVolumeTitleAndTheTestNotificationAndClicksFromTheServiceOnly) {
    PrivateBus bus;
    FakeNotificationService service(bus.address(), {QStringLiteral("body")});
    ASSERT_TRUE(service.registered());
    AppFixture fixture;
    FakeVolumes volumes;
    auto model = makeModel(fixture, volumes, bus.address());
    QStringList clicks;
    QObject::connect(&model->notifications(), &DesktopNotifications::activated,
                     [&](const QString& identifier) { clicks << identifier; });

    model->settings().setLowSpaceAlerts(true);
    volumes.setAvailable("/", 4 * GB);
    refresh(*model);
    // 4 GB is under the 20 GB threshold of the root. The low-space notification is posted before
    // the test one, and the checks by index below rely on that order.
    model->evaluateLowSpace();
    postLowSpaceTestNotification(model->notifications());
    ASSERT_TRUE(waitUntil([&] { return service.shown.size() == 2; }));
    EXPECT_EQ(service.shown[0].summary, "Your Computer Is Low on Space");
    // No markup support: the body stays as it is.
    EXPECT_EQ(service.shown[0].body, "4 GB free on " + QString::fromStdString(model->startupVolume()->name) +
                                         ". Open " + appDisplayName() + " to see what’s using it.");
    EXPECT_EQ(service.shown[1].summary, "Low-Space Alerts Are On");
    EXPECT_EQ(service.shown[1].body, "This is how " + appDisplayName() + " will let you know when a drive is running out of space.");

    // A click signalled by any other peer of the bus is not the service's.
    QDBusConnection forger = QDBusConnection::connectToBus(bus.address(), QStringLiteral("forger"));
    // The path, interface, signal name and id equal those of the genuine click further down. Only
    // the sending connection differs, so that is all the model can tell them apart by.
    QDBusMessage forged = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                     QStringLiteral("org.freedesktop.Notifications"),
                                                     QStringLiteral("ActionInvoked"));
    forged << service.shown[0].id << QStringLiteral("default");
    forger.send(forged);
    waitUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(clicks.count(), 0);
    // The same id sent from the connection that owns the service name must get through, which
    // shows that the silence before was due to the sender.
    service.click(service.shown[0].id);
    ASSERT_TRUE(waitUntil([&] { return clicks.count() == 1; }));
    // The identifier carries the mount path after its prefix, so a click can be traced to its
    // volume.
    EXPECT_EQ(clicks.front(), "lowSpace-/");
    QDBusConnection::disconnectFromBus(QStringLiteral("forger"));
}

TEST(Volumes, WithoutANotificationServiceNothingIsAllowedAndPostsAreDropped) {
    PrivateBus bus;
    AppFixture fixture;
    FakeVolumes volumes;
    auto model = makeModel(fixture, volumes, bus.address());
    // The bus itself works here; only the service name has no owner, which is enough for a denial.
    EXPECT_EQ(model->notifications().authorization(), NotificationAuthorization::denied);
    model->settings().setLowSpaceAlerts(true);
    volumes.setAvailable("/", 1 * GB);
    refresh(*model);
    model->evaluateLowSpace();
    waitUntil([] { return false; }, std::chrono::milliseconds(300));
    // The volume still counts as announced: it is not posted again once a service appears.
    FakeNotificationService late(bus.address(), {});
    model->evaluateLowSpace();
    waitUntil([] { return false; }, std::chrono::milliseconds(300));
    // An empty list shows two things: the dropped notification was not kept for later delivery,
    // and the second evaluation did not announce the volume again.
    EXPECT_TRUE(late.shown.empty());
}

// A scan whose drive is unmounted stops with "Drive Disconnected"; an unmount
// elsewhere only refreshes the list. Real mounts, the real mount table.
TEST(Volumes, UnmountingTheScannedDriveStopsTheScan) {
    AppFixture fixture;
    kestrune::testing::MountedFileSystem scanned(fixture.path("home/Drive"), "tmpfs", "size=64m");
    kestrune::testing::MountedFileSystem other(fixture.path("home/Other"), "tmpfs", "size=8m");
    ASSERT_TRUE(scanned.isMounted() && other.isMounted());
    // The files spread over 40 folders by remainder: number 41 goes to d1/e41/f.txt.
    for (int folder = 0; folder < 400; ++folder) {
        kestrune::testing::writeFile(scanned.path() + "/d" + std::to_string(folder % 40) + "/e" +
                                         std::to_string(folder) + "/f.txt",
                                     "x");
    }
    AppEnvironment environment = fixture.environment();
    environment.volumeSources.reset();  // the mounts made here, in the real table
    // This test never calls for a refresh, so the model has to notice both unmounts by watching
    // the table. It also does without makeModel, which waits for exactly three volumes, a number
    // the real table need not have.
    environment.watchVolumes = true;
    auto model = std::make_unique<AppModel>(std::move(environment));
    ASSERT_TRUE(waitUntil([&] { return !model->isRestoringScan(); }));

    model->startScan(scanned.path());
    // Pausing keeps the scan from finishing before the drives go; a paused scan still counts as
    // scanning.
    model->pauseScan();
    ASSERT_TRUE(model->isScanning());
    // MNT_DETACH takes the mount out of the table at once even if something on it is still open,
    // where a plain unmount would fail as busy.
    ASSERT_EQ(::umount2(other.path().c_str(), MNT_DETACH), 0);
    waitUntil([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_TRUE(model->isScanning());
    EXPECT_FALSE(model->alert());

    // The mount point stays behind as an empty folder of the home file system.
    ASSERT_EQ(::umount2(scanned.path().c_str(), MNT_DETACH), 0);
    // The scanned path still exists as a folder after the unmount, so checking for its existence
    // would not reveal the loss; the alert has to come from the change in the mount table.
    ASSERT_TRUE(waitUntil([&] { return model->alert().has_value(); }));
    EXPECT_FALSE(model->isScanning());
    EXPECT_EQ(model->alert()->title, "Drive Disconnected");
    EXPECT_EQ(model->alert()->message.toStdString(),
              "The volume containing “" + scanned.path() + "” is no longer available. The scan was stopped.");
    EXPECT_TRUE(model->alert()->revealPaths.empty());
}

}  // namespace
}  // namespace stellwick
