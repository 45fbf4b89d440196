/*
 * Keeps the model's list of mounted volumes current and acts on what changed. A refresh reads the
 * volumes on the background runner, replaces m_volumes, then queues usage samples for the store.
 * Here it is started by a notifier on the mount table, which also stops a scan whose root has
 * vanished, and by a repeating timer, which follows it with the low-space check. That check and
 * the volume getters read m_volumes as the last refresh left it.
 */
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>

#include "Kestrune/storage/StorageStore.hpp"
#include "Kestrune/volumes/LowSpaceMonitor.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/app/AppSettings.hpp"
#include "Stellwick/app/Background.hpp"
#include "Stellwick/app/DesktopNotifications.hpp"

namespace stellwick {
namespace {

constexpr auto volumeMonitorInterval = std::chrono::seconds(300);
constexpr auto usageSampleInterval = std::chrono::hours(1);

// Gives the id of the device a path lies on, following symlinks; none when the path cannot be
// examined, which mountsChanged takes as gone.
std::optional<std::uint64_t> deviceOf(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(status.st_dev);
}

}  // namespace

void AppModel::refreshVolumes(std::function<void()> done) {
    m_background->run([service = m_volumeService](std::stop_token) { return service.mountedVolumes(); },
                      [this, done](std::vector<kestrune::VolumeInfo> volumes) {
                          if (m_volumes != volumes) {
                              // Copied rather than moved, because the sampling task below still
                              // needs the list.
                              m_volumes = volumes;
                              emit volumesChanged();
                          }
                          if (m_tree) {
                              struct stat status {};
                              // lstat does not follow a final symlink, so a root that is itself a
                              // dangling link still counts as available. Any failure marks the
                              // root unavailable, not just a missing path.
                              setRootUnavailable(::lstat(m_tree->rootPath().c_str(), &status) != 0);
                          }
                          // The store skips a volume whose last sample is younger than an hour.
                          m_background->run(
                              [store = m_store.get(), volumes = std::move(volumes)](std::stop_token) {
                                  // The task holds a plain pointer, so the store must outlive work
                                  // queued here.
                                  for (const auto& volume : volumes) {
                                      (void)store->recordVolumeUsage(volume, std::chrono::system_clock::now(),
                                                                     usageSampleInterval);
                                  }
                              },
                              [] {});
                          // Runs once m_volumes is up to date, but does not wait for the samples
                          // queued above.
                          if (done) done();
                      });
}

void AppModel::observeMounts() {
    if (!m_environment.watchVolumes) return;
    const std::string mountTable = m_environment.volumeSources ? m_environment.volumeSources->mountTablePath
                                                               : kestrune::VolumeService::Sources().mountTablePath;
    // The kernel marks the mount table with an exceptional condition (POLLPRI)
    // whenever a file system is mounted, unmounted or changed; polling clears it.
    m_mountTable = ::open(mountTable.c_str(), O_RDONLY | O_CLOEXEC);
    // Without a descriptor there is no notifier; the periodic refresh does not depend on it.
    if (m_mountTable < 0) return;
    // The notifier belongs to the model but does not own the descriptor, so deleting it leaves
    // m_mountTable open.
    m_mountWatcher = new QSocketNotifier(m_mountTable, QSocketNotifier::Exception, this);
    connect(m_mountWatcher, &QSocketNotifier::activated, this, &AppModel::mountsChanged);
}

void AppModel::startVolumeMonitor() {
    // An existing timer makes a second call do nothing, so the interval is not restarted.
    if (!m_environment.watchVolumes || m_volumeTimer) return;
    m_volumeTimer = new QTimer(this);
    m_volumeTimer->setInterval(volumeMonitorInterval);
    // The check is passed as the completion so that it sees the refreshed volumes. The first one
    // comes five minutes after the start, not at once.
    connect(m_volumeTimer, &QTimer::timeout, this, [this] { refreshVolumes([this] { evaluateLowSpace(); }); });
    m_volumeTimer->start();
}

void AppModel::noteScanRootDevice() {
    if (!m_scanState.isScanning()) {
        m_scanRootDevice.reset();
        return;
    }
    // The first reading for a root is kept for the whole scan. Reading it again after an unmount
    // would record the device beneath the mount point and hide the change from mountsChanged.
    if (m_scanRootDevice && m_scanRootDevice->first == m_scanState.root) return;
    m_scanRootDevice.reset();
    if (const auto device = deviceOf(m_scanState.root)) m_scanRootDevice.emplace(m_scanState.root, *device);
}

void AppModel::mountsChanged() {
    refreshVolumes();
    if (m_scanState.isScanning()) {
        // Copied so that the alert can still name the root whatever cancelScan does to
        // m_scanState.
        const std::string root = m_scanState.root;
        // Asks the file system directly, so the answer does not depend on the refresh started
        // above. If the scan began on device 2065 and the path now reports 2050, the volume is
        // gone.
        const auto device = deviceOf(root);
        // A mount point left behind by the unmount still exists, but it no
        // longer lies on the device the scan started on.
        const bool gone = !device || (m_scanRootDevice && m_scanRootDevice->first == root &&
                                      m_scanRootDevice->second != *device);
        if (gone) {
            cancelScan();
            setAlert(AppAlert{QUuid::createUuid(), tr("Drive Disconnected"),
                              tr("The volume containing “%1” is no longer available. The scan was stopped.")
                                  .arg(QString::fromStdString(root)),
                              {}});
        }
    }
    explorer().reload();
}

// The threshold in bytes, using decimal gigabytes: a setting of 20 gives 20,000,000,000. A setting
// below 1 selects the monitor's default for the volume's capacity.
std::int64_t AppModel::lowSpaceThreshold(const kestrune::VolumeInfo& volume) const {
    const std::int64_t gigabytes = m_settings->lowSpaceThresholdGB();
    if (gigabytes < 1) return kestrune::LowSpaceMonitor::defaultThreshold(volume.totalCapacity);
    constexpr std::int64_t gigabyte = 1'000'000'000;
    // The quotient is 9,223,372,036; a larger setting would overflow the multiplication, so it is
    // capped at the largest value.
    if (gigabytes > std::numeric_limits<std::int64_t>::max() / gigabyte) return std::numeric_limits<std::int64_t>::max();
    return gigabytes * gigabyte;
}

std::vector<kestrune::VolumeInfo> AppModel::watchedVolumes() const {
    std::vector<kestrune::VolumeInfo> watched;
    const bool all = m_settings->lowSpaceAllVolumes();
    for (const auto& volume : m_volumes) {
        // With the setting on, every volume that is not a network one is watched; with it off,
        // only the root volume.
        if (all ? !volume.isNetwork : volume.isRootVolume) watched.push_back(volume);
    }
    return watched;
}

std::vector<kestrune::VolumeInfo> AppModel::lowSpaceVolumes() const {
    std::vector<kestrune::VolumeInfo> low;
    if (!m_settings->lowSpaceAlerts()) return low;
    for (const auto& volume : watchedVolumes()) {
        // The comparison is strict: a volume with exactly the threshold available is not low. One
        // reporting no capacity is skipped, since its free space says nothing.
        if (volume.totalCapacity >= 1 && volume.availableCapacity < lowSpaceThreshold(volume)) low.push_back(volume);
    }
    return low;
}

std::optional<kestrune::VolumeInfo> AppModel::startupVolume() const {
    for (const auto& volume : m_volumes) {
        if (volume.isRootVolume) return volume;
    }
    return std::nullopt;
}

void AppModel::evaluateLowSpace() {
    if (!m_settings->lowSpaceAlerts()) return;
    // Evaluation works on a copy, because it may change the monitor's record. The setter writes
    // preferences even for an equal value, so the copy is handed back only when it differs.
    kestrune::LowSpaceMonitor monitor = m_settings->lowSpaceMonitor();
    const auto announce = monitor.evaluate(
        watchedVolumes(), [this](const kestrune::VolumeInfo& volume) { return lowSpaceThreshold(volume); },
        std::chrono::system_clock::now());
    if (!(monitor == m_settings->lowSpaceMonitor())) m_settings->setLowSpaceMonitor(std::move(monitor));
    for (const auto& volume : announce) postLowSpaceNotification(*m_notifications, volume);
}

}  // namespace stellwick
