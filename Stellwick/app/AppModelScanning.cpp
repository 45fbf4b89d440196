// Scanning from the application: starting, pausing and stopping scans, live
// snapshots, the finished tree, and keeping it current afterwards.
#include <QTimer>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "Kestrune/foundation/ChangeDates.hpp"
#include "Kestrune/foundation/DetachedWork.hpp"
#include "Kestrune/foundation/FileStat.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Kestrune/platform/FileDescriptor.hpp"
#include "Kestrune/scanning/DirectoryReader.hpp"
#include "Kestrune/scanning/FSEventsHistory.hpp"
#include "Kestrune/scanning/FSEventsStream.hpp"
#include "Kestrune/scanning/FileScanner.hpp"
#include "Kestrune/scanning/IncrementalScanner.hpp"
#include "Kestrune/scanning/ScanCache.hpp"
#include "Kestrune/scanning/ScanControl.hpp"
#include "Kestrune/storage/StorageStore.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/app/AppSettings.hpp"
#include "Stellwick/app/Background.hpp"
#include "Stellwick/app/PreferencesStore.hpp"

namespace stellwick {
namespace {

constexpr auto recentRefreshWindow = std::chrono::seconds(5);
constexpr auto compactionDelay = std::chrono::seconds(3);

std::string scannedWithoutAccessKey(const std::string& root) {
    return "scannedWithoutFullDiskAccess:" + root;
}

QString failureMessage(const kestrune::ScanFailure& failure) {
    if (const auto* error = std::get_if<kestrune::ScanError>(&failure)) return QString::fromStdString(error->message());
    return {};
}

// Background work yields to the GUI thread: a scan runs ten threads of its
// own, which would otherwise keep the GUI thread waiting for a processor. On
// Linux the nice value is per thread and inherited by the threads it starts;
// it is lowered from the GUI thread's, which the worker inherited.
void lowerThreadPriority() { kestrune::lowerThreadPriority(2); }

// Folders are dated from the kernel's coarse clock, which lags the real
// time: a folder changed again just after it was read can keep the date that
// was read. Only a date older than the reading by more than that lag proves
// that the reading saw every change up to that date; this gives that bound.
// A file system that keeps dates to the second (FAT, older ext4) dates a
// change up to a second early besides: the lag is that of the root's.
std::chrono::nanoseconds changeDateLagOf(const kestrune::ScanTree& tree) {
    const kestrune::FileDescriptor root(::open(tree.rootPath().c_str(), O_PATH | O_CLOEXEC));
    return root.isOpen() ? kestrune::changeDateLagAt(root.get()) : kestrune::changeDateLag();
}

double settledBefore(const kestrune::ScanTree& tree, std::chrono::system_clock::time_point readStart) {
    return std::chrono::duration<double>(readStart.time_since_epoch() - changeDateLagOf(tree)).count();
}

// The folders of `folders` in `tree` whose date is not yet settled for a
// reading begun at `readStart`; a folder the tree lacks has no date to doubt.
std::set<std::string> unsettledFolders(const kestrune::ScanTree& tree, const std::set<std::string>& folders,
                                       std::chrono::system_clock::time_point readStart) {
    const double settled = settledBefore(tree, readStart);
    std::set<std::string> unsettled;
    for (const std::string& folder : folders) {
        const auto index = tree.index(folder);
        if (index && tree.entry(*index).modified >= settled) unsettled.insert(folder);
    }
    return unsettled;
}

// What a finished scan or update leaves pending: the folders whose status no
// longer matches what the new tree holds (changed after the scan read them,
// reported while it ran). A folder's status is read before its listing, so a
// match means the listing is current, but only for a folder that was read:
// `readFolders` names them for an update (the rest were copied), none means a
// full scan read every folder. A full-rescan request that came during an
// update stays; a full scan answers one. A date is only trusted once settled
// before the reading began (`readStart`).
kestrune::FileSystemChangeSet changesNotInTree(const kestrune::ScanTree& tree,
                                               const kestrune::FileSystemChangeSet& pending,
                                               const std::set<std::string>* readFolders,
                                               std::chrono::system_clock::time_point readStart) {
    const double settled = settledBefore(tree, readStart);
    kestrune::FileSystemChangeSet left;
    for (const std::string& folder : pending.changedDirectories) {
        if (!kestrune::PathUtilities::isWithin(folder, tree.rootPath(), true)) continue;
        const auto status = kestrune::FileStat::lstat(folder);
        const auto index = tree.index(folder);
        const bool read = readFolders == nullptr || readFolders->contains(folder);
        const bool current = read && status && index && status->modified == tree.entry(*index).modified &&
                             status->modified < settled;
        const bool goneFromBoth = !status && !index;
        if (!current && !goneFromBoth) left.changedDirectories.insert(folder);
    }
    left.requiresFullRescan = readFolders != nullptr && pending.requiresFullRescan;
    if (!left.changedDirectories.empty() || left.requiresFullRescan) left.latestEventID = pending.latestEventID;
    return left;
}

// The folders an update of `changed` reads again: each of them and every
// ancestor up to the root.
std::set<std::string> foldersReadByUpdate(const std::string& root, const std::set<std::string>& changed) {
    std::set<std::string> read;
    for (std::string folder : changed) {
        if (!kestrune::PathUtilities::isWithin(folder, root, true)) continue;
        while (read.insert(folder).second && folder != root) folder = kestrune::PathUtilities::parentPath(folder);
    }
    return read;
}

// Whether `path` is one of `ownFiles` or made while writing one: Qt's lock
// file (<name>.lock) and a save's temporary file (<name>.XXXXXX).
bool isOwnFileOrCompanion(const std::string& path, const std::vector<std::string>& ownFiles) {
    return std::any_of(ownFiles.begin(), ownFiles.end(), [&](const std::string& own) {
        return path.starts_with(own) && (path.size() == own.size() || path[own.size()] == '.');
    });
}

// Whether the folder's items are those the tree holds of it, but for the
// application's own files: none came or went, and each file kept its size
// and date. A subfolder's contents are left aside: a change there is
// reported for that folder. False when the folder cannot be read or the tree
// lacks it.
bool differsOnlyInOwnFiles(const kestrune::ScanTree& tree, const std::string& folder,
                           const std::vector<std::string>& ownFiles) {
    const std::optional<std::int32_t> index = tree.index(folder);
    if (!index) return false;
    const auto listing = kestrune::readDirectory(folder);
    if (!listing) return false;
    std::map<std::string, const kestrune::ScanEntry*, std::less<>> held;
    for (const std::int32_t child : tree.children(*index)) {
        const kestrune::ScanEntry& entry = tree.entry(child);
        if (!isOwnFileOrCompanion(kestrune::PathUtilities::joined(folder, entry.name()), ownFiles)) {
            held.emplace(std::string(entry.name()), &entry);
        }
    }
    for (const kestrune::RawDirectoryEntry& item : *listing) {
        if (isOwnFileOrCompanion(kestrune::PathUtilities::joined(folder, item.name), ownFiles)) continue;
        const auto found = held.find(item.name);
        if (found == held.end()) return false;
        const kestrune::ScanEntry& entry = *found->second;
        if (item.stat.isDirectory() != entry.isDirectory()) return false;
        if (!entry.isDirectory() && (item.stat.size != entry.logicalSize || item.stat.modified != entry.modified)) {
            return false;
        }
        held.erase(found);
    }
    return held.empty();
}

}  // namespace

void AppModel::chooseFolderAndScan() {
    if (const auto folder = chooseFolder(tr("Scan"), tr("Choose a folder or drive to scan."), std::nullopt)) {
        startScan(*folder);
    }
}

void AppModel::scanVolume(const kestrune::VolumeInfo& volume) {
    if (!m_environment.sandboxed || m_authorization->canAccess(volume.path)) {
        startScan(volume.path);
        return;
    }
    const auto folder = chooseFolder(
        tr("Scan"), tr("Grant access to “%1” to scan it.").arg(QString::fromStdString(volume.name)), volume.path);
    if (folder) startScan(*folder);
}

void AppModel::startScan(const std::string& root) {
    cancelScan();
    // Another folder's scan: the shown tree's stream stops now, so none of
    // its batches still on their way lands on the new tree.
    if (m_watcher && m_watcher->roots() != std::vector<std::string>{kestrune::PathUtilities::standardize(root)}) {
        m_watcher.reset();
    }
    auto control = std::make_shared<kestrune::ScanControl>();
    m_scanControl = control;
    m_restoreReplacedByScan = true;
    if (m_isPaused) {
        m_isPaused = false;
        emit isPausedChanged();
    }
    setScanState(ScanState::scanning(root));
    if (!m_selection || *m_selection == SidebarSection::dashboard) setSelection(SidebarSection::analyzer);
    const bool liveUpdates = m_settings->liveScanUpdates();

    const std::shared_ptr<GuiPoster> poster = m_background->poster();
    kestrune::ScanRequest request;
    request.control = control.get();
    if (m_environment.liveSnapshotInterval) {
        request.options = kestrune::ScanOptions::forRoot(root);
        request.options->snapshotInterval = *m_environment.liveSnapshotInterval;
    }
    request.progress = [this, poster, root](const kestrune::ScanProgress& progress) {
        poster->post([this, root, progress] {
            // Matched by root alone: a report of a stopped scan of the same root
            // may still land until the new scan's next report.
            if (m_scanState.isScanning() && m_scanState.root == root) {
                ScanState state = m_scanState;
                state.progress = progress;
                setScanState(std::move(state));
            }
        });
    };
    if (liveUpdates) {
        std::weak_ptr<kestrune::ScanControl> weakControl = control;
        request.snapshot = [this, poster, root, weakControl](std::shared_ptr<const kestrune::ScanTree> snapshot) {
            poster->post([this, root, weakControl, snapshot] {
                const auto owner = weakControl.lock();
                if (!owner || owner != m_scanControl) return;
                if (!m_scanState.isScanning() || m_scanState.root != root) return;
                if (m_isLiveScan) {
                    setTree(snapshot);
                    return;
                }
                m_treeBeforeLiveScan = m_tree;
                notePlaceBeforeLiveScan(*snapshot);
                setIsLiveScan(true);
                setTree(snapshot);
                analyzer().reset();
            });
        };
    }
    const auto readStart = readingClock()();
    m_scanStop = m_background->run(
        [control, root, request](std::stop_token stop) {
            lowerThreadPriority();
            return kestrune::FileScanner().scan(root, stop, request);
        },
        [this, control, root, readStart](kestrune::FileScanner::Result result) {
            // Only the current scan may change the state: the tree or error of
            // a stopped or replaced scan is dropped.
            if (control != m_scanControl) {
                const bool stopped = !result && kestrune::isCancellation(result.error());
                if (!m_scanState.isScanning()) {
                    // Stopped, however far it got: the tree shown is watched again.
                    resumeWatchingShownTree();
                    if (stopped) duplicates().scanEnded(root, std::nullopt);
                }
                return;
            }
            if (result) {
                finishScan(std::make_shared<const kestrune::ScanTree>(std::move(*result)), false, readStart);
                return;
            }
            endLiveScan(true);
            resumeWatchingShownTree();
            if (kestrune::isCancellation(result.error())) {
                setScanState(ScanState{});
                duplicates().scanEnded(root, std::nullopt);
            } else {
                const QString message = failureMessage(result.error());
                setScanState(ScanState::failed(root, message));
                duplicates().scanEnded(root, message);
            }
        });
}

bool AppModel::isRescanning() const {
    if (!m_scanState.isScanning()) return false;
    const TreePtr& before = m_isLiveScan ? m_treeBeforeLiveScan : m_tree;
    return before && before->rootPath() == kestrune::PathUtilities::standardize(m_scanState.root);
}

void AppModel::pauseScan() {
    if (!m_scanControl) return;
    if (!m_isPaused) {
        m_isPaused = true;
        emit isPausedChanged();
    }
    m_scanControl->pause();
}

void AppModel::resumeScan() {
    if (!m_scanControl) return;
    if (m_isPaused) {
        m_isPaused = false;
        emit isPausedChanged();
    }
    m_scanControl->resume();
}

void AppModel::cancelScan() {
    if (m_scanStop) m_scanStop->request_stop();
    // A paused scan must wake up to see the stop.
    if (m_scanControl) m_scanControl->resume();
    m_scanStop.reset();
    m_scanControl.reset();
    if (m_isPaused) {
        m_isPaused = false;
        emit isPausedChanged();
    }
    if (m_scanState.isScanning()) setScanState(ScanState{});
    endLiveScan(true);
}

void AppModel::endLiveScan(bool restoringPreviousTree) {
    if (!m_isLiveScan) return;
    m_placeBeforeLiveScan.reset();
    setIsLiveScan(false);
    if (restoringPreviousTree) {
        setTree(m_treeBeforeLiveScan);
        analyzer().reset();
    }
    m_treeBeforeLiveScan.reset();
}

void AppModel::notePlaceBeforeLiveScan(const kestrune::ScanTree& snapshot) {
    m_placeBeforeLiveScan.reset();
    if (!m_tree || m_tree->rootPath() != snapshot.rootPath()) return;
    const std::int32_t focus = analyzer().focusIndex().value_or(0);
    if (focus <= 0 || focus >= m_tree->entryCount()) return;
    const std::vector<std::int32_t> selected = analyzer().selectedEntries();
    const std::int32_t chosen = selected.empty() ? focus : selected.front();
    m_placeBeforeLiveScan = std::pair(m_tree->path(focus), m_tree->path(chosen));
}

void AppModel::keepPlaceInDiskExplorer(const TreePtr& previous, const TreePtr& tree) {
    const auto place = std::exchange(m_placeBeforeLiveScan, std::nullopt);
    if (!previous || previous->rootPath() != tree->rootPath()) {
        analyzer().reset();
        return;
    }
    // The Disk Explorer stays in the folder it showed, or the nearest one
    // that still exists.
    analyzer().carryOver(previous, tree);
    // A live rescan showed its growing tree from the root: back to the folder
    // of before the rescan when the user did not go elsewhere meanwhile.
    if (!place || analyzer().focusIndex().value_or(0) != 0) return;
    const auto folder = tree->index(place->first);
    if (!folder || *folder == 0) return;
    analyzer().navigateToEntry(*folder, tree->index(place->second).value_or(*folder));
}

void AppModel::finishScan(TreePtr tree, bool incremental, std::chrono::system_clock::time_point readStart) {

    // One turn of the GUI thread: no screen sees the new tree with a scanning
    // state, old pending changes or old cleanup results. The scan is being
    // recorded from the first screen that sees it on.
    if (++m_scansBeingRecorded == 1) emit isRecordingScanChanged();
    if (!incremental) {
        m_preferences->set(scannedWithoutAccessKey(tree->rootPath()), !m_fullDiskAccessGranted);
    }
    setIsLiveScan(false);
    m_treeBeforeLiveScan.reset();
    const TreePtr previous = m_tree;
    setTree(tree);
    setTreeIsFromCache(false);
    setRootUnavailable(false);
    // Changes reported while a full scan ran stay pending unless the tree holds
    // them; an update has left what it did not take already.
    if (!incremental) setPendingChanges(changesNotInTree(*tree, m_pendingChanges, nullptr, readStart));
    setScanState(ScanState{});
    m_scanStop.reset();
    keepPlaceInDiskExplorer(previous, tree);
    cleanup().clearResults();
    duplicates().scanTreeDidChange(!incremental);
    if (!cleanup().isShowingCloudDrive()) cleanup().analyzeIfNeeded();

    m_background->run(
        [store = m_store.get(), service = m_volumeService, tree, incremental](std::stop_token) {
            const auto volume = service.volumeContaining(tree->rootPath());
            std::optional<std::string> volumeID;
            if (volume) volumeID = volume->id();
            auto record = store->saveScan(*tree, volumeID, incremental);
            return record ? std::optional<kestrune::ScanRecord>(std::move(*record)) : std::nullopt;
        },
        [this, tree](std::optional<kestrune::ScanRecord> record) {
            --m_scansBeingRecorded;
            setLastScan(std::move(record));
            if (m_scansBeingRecorded == 0) emit isRecordingScanChanged();
            refreshVolumes();
            history().reload();
            // Not while another folder is being scanned: that scan stopped the stream on purpose.
            if (!m_scanState.isScanning() || kestrune::PathUtilities::standardize(m_scanState.root) == tree->rootPath()) {
                startWatching(tree->rootPath());
            }
            emit scanFinished();
        });
    saveToCache(tree);
}

void AppModel::saveToCache(TreePtr tree) {
    m_background->run([cache = m_cache.get(), tree](std::stop_token) { (void)cache->save(*tree); }, [] {});
}

bool AppModel::scanLimitedByFullDiskAccess() const {
    return m_fullDiskAccessGranted && m_tree && m_tree->issueCount() > 0 &&
           m_preferences->boolValue(scannedWithoutAccessKey(m_tree->rootPath()));
}

// --- Live changes --------------------------------------------------------------------

void AppModel::startWatching(const std::string& root) {
    if (!m_settings->watchForChanges()) {
        m_watcher.reset();
        return;
    }
    // A stream already on this root goes on: a new one would miss what changes between the two.
    if (m_watcher && m_watcher->isRunning() && m_watcher->roots() == std::vector<std::string>{root}) return;
    m_watcher.reset();
    const std::shared_ptr<GuiPoster> poster = m_background->poster();
    auto stream = std::make_unique<kestrune::FSEventsStream>(
        std::vector<std::string>{root},
        [this, poster, root](const kestrune::FileSystemChangeSet& changes, bool) {
            // A batch still on its way when another folder's tree took over is not of that tree.
            poster->post([this, root, changes] {
                if (m_tree && m_tree->rootPath() == root) receiveChanges(changes);
            });
        },
        m_environment.watchLimit);
    if (stream->start(std::nullopt, std::chrono::duration<double>(1.0))) m_watcher = std::move(stream);
}

void AppModel::resumeWatchingShownTree() {
    if (!m_tree || m_isLiveScan || !m_settings->watchForChanges()) return;
    const std::string root = m_tree->rootPath();
    if (m_watcher && m_watcher->isRunning() && m_watcher->roots() == std::vector<std::string>{root}) return;
    // What changed while nothing watched is found as at start: the tree
    // compared with the disk.
    startWatching(root);
    m_background->run(
        [tree = m_tree, limit = m_environment.replayTimeLimit.value_or(std::chrono::seconds(5))](std::stop_token stop) {
            return kestrune::FSEventsHistory::changes(*tree, tree->scanDate(), limit, stop);
        },
        [this, root](kestrune::FileSystemChangeSet changes) {
            if (m_tree && m_tree->rootPath() == root) receiveChanges(changes);
        });
}

void AppModel::receiveChanges(const kestrune::FileSystemChangeSet& changes) {
    // Only the shown tree's folders: a stream of a folder scanned before may
    // still have batches on their way.
    if (!m_tree) return;
    const std::string& root = m_tree->rootPath();
    const auto inTree = [&root](const std::string& folder) {
        return kestrune::PathUtilities::isWithinStandardPath(folder, root, true);
    };
    kestrune::FileSystemChangeSet pending = m_pendingChanges;
    std::set<std::string> holdingOwnFiles;
    for (const std::string& folder : changes.changedDirectories) {
        if (!inTree(folder) || wasRecentlyRefreshed(folder) || isOwnFolder(folder)) continue;
        if (holdsOwnFiles(folder) && !pending.changedDirectories.contains(folder)) {
            holdingOwnFiles.insert(folder);
        } else {
            pending.changedDirectories.insert(folder);
        }
    }
    if (changes.requiresFullRescan) pending.requiresFullRescan = true;
    pending.latestEventID = std::max(pending.latestEventID, changes.latestEventID);
    for (const std::string& folder : changes.unfollowedDirectories) {
        if (inTree(folder)) pending.unfollowedDirectories.insert(folder);
    }
    setPendingChanges(std::move(pending));
    if (!holdingOwnFiles.empty()) sortOutOwnWrites(std::move(holdingOwnFiles));
}

bool AppModel::isOwnFolder(const std::string& folder) const {
    return std::any_of(m_ownFolders.begin(), m_ownFolders.end(), [&](const std::string& own) {
        return kestrune::PathUtilities::isWithinStandardPath(folder, own, true);
    });
}

bool AppModel::holdsOwnFiles(const std::string& folder) const {
    return std::any_of(m_ownFiles.begin(), m_ownFiles.end(),
                       [&](const std::string& file) { return kestrune::PathUtilities::parentPath(file) == folder; });
}

void AppModel::sortOutOwnWrites(std::set<std::string> folders) {
    const TreePtr tree = m_tree;
    m_background->run(
        [tree, folders, ownFiles = m_ownFiles](std::stop_token) {
            std::set<std::string> changedOutside;
            for (const std::string& folder : folders) {
                if (!differsOnlyInOwnFiles(*tree, folder, ownFiles)) changedOutside.insert(folder);
            }
            return changedOutside;
        },
        [this, tree, folders](std::set<std::string> changedOutside) {
            if (!m_tree || m_tree->rootPath() != tree->rootPath()) return;
            if (m_tree != tree) {
                // Compared with a tree replaced meanwhile: again with the one shown.
                sortOutOwnWrites(folders);
                return;
            }
            std::set<std::string> own;
            kestrune::FileSystemChangeSet pending = m_pendingChanges;
            for (const std::string& folder : folders) {
                if (changedOutside.contains(folder)) {
                    pending.changedDirectories.insert(folder);
                } else {
                    own.insert(folder);
                }
            }
            setPendingChanges(std::move(pending));
            // The application's own writes: read again in place, as after a Move to Trash.
            if (!own.empty()) queueRefresh(std::move(own));
        });
}

bool AppModel::wasRecentlyRefreshed(const std::string& folder) const {
    const auto found = m_recentlyRefreshed.find(folder);
    if (found == m_recentlyRefreshed.end()) return false;
    if (std::chrono::steady_clock::now() - found->second.when >= recentRefreshWindow) return false;
    // Compared with what the refresh read, not with the shown tree: a live
    // scan's snapshot may be dropped again when the scan is stopped.
    const auto status = kestrune::FileStat::lstat(folder);
    if (!found->second.modified) return !status;
    return status && status->modified == *found->second.modified;
}

void AppModel::applyPendingChanges() {
    if (!m_tree) return;
    if (m_pendingChanges.requiresFullRescan || m_pendingChanges.changedDirectories.empty()) {
        startScan(m_tree->rootPath());
        return;
    }
    const TreePtr tree = m_tree;
    const std::set<std::string> folders = m_pendingChanges.changedDirectories;
    const std::optional<std::uint64_t> eventID =
        m_pendingChanges.latestEventID == 0 ? std::nullopt : std::optional(m_pendingChanges.latestEventID);
    // The update is a scan in every respect the screens see, stopped like one.
    cancelScan();
    auto control = std::make_shared<kestrune::ScanControl>();
    m_scanControl = control;
    setScanState(ScanState::scanning(tree->rootPath()));
    const auto readStart = readingClock()();
    m_scanStop = m_background->run(
        [tree, folders, eventID](std::stop_token) {
            lowerThreadPriority();
            return kestrune::IncrementalScanner::rescan(*tree, folders, eventID);
        },
        [this, control, tree, folders, readStart](kestrune::IncrementalScanner::Result result) {
            if (control != m_scanControl) return;  // stopped or replaced
            m_scanControl.reset();
            if (result) {
                auto updated = std::make_shared<const kestrune::ScanTree>(std::move(*result));
                // Changes reported while the update ran stay pending unless it read them.
                const std::set<std::string> read = foldersReadByUpdate(tree->rootPath(), folders);
                setPendingChanges(changesNotInTree(*updated, m_pendingChanges, &read, readStart));
                finishScan(std::move(updated), true, readStart);
            } else {
                m_scanStop.reset();
                setScanState(ScanState::failed(tree->rootPath(), QString::fromStdString(result.error().message())));
            }
        });
}

void AppModel::queueRefresh(std::set<std::string> folders, std::function<void()> done) {
    m_refreshQueue.push_back(RefreshJob{std::move(folders), std::move(done)});
    if (!m_refreshRunning) runNextRefresh();
}

void AppModel::runNextRefresh() {
    if (m_refreshQueue.empty()) {
        m_refreshRunning = false;
        return;
    }
    m_refreshRunning = true;
    RefreshJob job = std::move(m_refreshQueue.front());
    m_refreshQueue.erase(m_refreshQueue.begin());
    refreshFolders(std::move(job.folders), [this, done = std::move(job.done)] {
        if (done) done();
        runNextRefresh();
    });
}

void AppModel::refreshFolders(std::set<std::string> folders, std::function<void()> done) {
    if (!m_tree || m_scanState.isScanning() || m_rootUnavailable) {
        done();
        return;
    }
    std::set<std::string> named;  // the folders asked for that lie in the tree's root
    std::set<std::string> targets;
    for (const std::string& folder : folders) {
        if (!kestrune::PathUtilities::isWithin(folder, m_tree->rootPath(), true)) continue;
        named.insert(folder);
        // A folder the tree lacks (a drive's Trash its first Move to Trash
        // made) is read in full with the nearest folder the tree holds.
        std::string target = folder;
        while (target != m_tree->rootPath() && !m_tree->index(target)) {
            target = kestrune::PathUtilities::parentPath(target);
        }
        targets.insert(std::move(target));
    }
    if (targets.empty()) {
        done();
        return;
    }
    const TreePtr start = m_tree;
    struct Reading {
        TreePtr tree;
        std::chrono::system_clock::time_point start;
    };
    m_background->run(
        [start, targets, clock = readingClock()](std::stop_token) {
            // A folder dated within the clock's lag of its reading may change
            // again unseen under the same date: read once more that much
            // later, when any such change shows as a newer date.
            Reading reading;
            for (int attempt = 0; attempt < 3; ++attempt) {
                reading.start = clock();
                reading.tree = std::make_shared<const kestrune::ScanTree>(start->rebuildingSubtrees(targets));
                if (unsettledFolders(*reading.tree, targets, reading.start).empty()) break;
                std::this_thread::sleep_for(changeDateLagOf(*reading.tree) + std::chrono::milliseconds(1));
            }
            return reading;
        },
        [this, start, targets, named, folders, done](Reading reading) {
            if (m_tree != start || m_scanState.isScanning()) {
                // The tree was replaced meanwhile: try again on the current one.
                refreshFolders(folders, done);
                return;
            }
            const TreePtr rebuilt = reading.tree;
            setTree(rebuilt);
            analyzer().carryOver(start, rebuilt);
            if (hasSectionModel(SectionModelKind::duplicates)) duplicates().carryOver(start, rebuilt);
            // A folder that came into a refreshed folder (put back, moved in)
            // was read in full with it; the watcher reports such a folder
            // itself too, which is this refresh's own change as well. So
            // does a folder asked for that was read with the one holding it.
            std::set<std::string> refreshed = targets;
            refreshed.insert(named.begin(), named.end());
            for (const std::string& target : targets) {
                const std::optional<std::int32_t> folder = rebuilt->index(target);
                if (!folder) continue;
                for (const std::int32_t child : rebuilt->children(*folder)) {
                    if (!rebuilt->entry(child).isDirectory()) continue;
                    std::string path = rebuilt->path(child);
                    if (!start->index(path)) refreshed.insert(std::move(path));
                }
            }
            // A folder whose date never settled stays pending: a change in
            // its last tick may be missing from what was read. So does one
            // changed since it was read: the report of that change may have
            // come before this refresh landed, and no other comes.
            const std::set<std::string> unsettled = unsettledFolders(*rebuilt, refreshed, reading.start);
            kestrune::FileSystemChangeSet pending = m_pendingChanges;
            const auto now = std::chrono::steady_clock::now();
            for (const std::string& folder : refreshed) {
                const std::optional<std::int32_t> index = rebuilt->index(folder);
                const auto status = kestrune::FileStat::lstat(folder);
                const bool asRead = index ? status && status->modified == rebuilt->entry(*index).modified : !status;
                if (unsettled.contains(folder) || !asRead) {
                    pending.changedDirectories.insert(folder);
                    continue;
                }
                pending.changedDirectories.erase(folder);
                // One gone (a folder the application moved to the Trash) is remembered so too.
                m_recentlyRefreshed[folder] =
                    RecentRefresh{now, index ? std::optional(rebuilt->entry(*index).modified) : std::nullopt};
            }
            setPendingChanges(std::move(pending));
            scheduleCompaction();
            done();
        });
}

std::function<std::chrono::system_clock::time_point()> AppModel::readingClock() const {
    if (m_environment.readingClock) return m_environment.readingClock;
    return [] { return std::chrono::system_clock::now(); };
}

void AppModel::scheduleCompaction() {
    if (!m_compactionTimer) {
        m_compactionTimer = new QTimer(this);
        m_compactionTimer->setSingleShot(true);
        m_compactionTimer->setInterval(compactionDelay);
        connect(m_compactionTimer, &QTimer::timeout, this, [this] {
            if (!m_tree || m_scanState.isScanning()) return;
            const TreePtr start = m_tree;
            m_background->run([start](std::stop_token) { return kestrune::ScanTree::compacted(start); },
                              [this, start](TreePtr compacted) {
                                  if (m_tree != start || m_scanState.isScanning()) return;
                                  if (compacted != start) {
                                      setTree(compacted);
                                      analyzer().carryOver(start, compacted);
                                  }
                                  saveToCache(compacted);
                              });
        });
    }
    m_compactionTimer->start();  // restarts a pending one
}

}  // namespace stellwick
