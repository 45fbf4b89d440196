#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "Kestrune/fileops/BatchOperationResult.hpp"
#include "Kestrune/fileops/ExpectedItemState.hpp"
#include "Kestrune/fileops/FileOperationRecord.hpp"
#include "Kestrune/fileops/FileOperationRequest.hpp"
#include "Kestrune/fileops/FreedesktopTrash.hpp"
#include "Kestrune/foundation/CloudLocationDetector.hpp"
#include "Kestrune/foundation/UserLibrary.hpp"
#include "Kestrune/scanning/FileSystemChangeSet.hpp"
#include "Kestrune/scanning/ScanProgress.hpp"
#include "Kestrune/storage/FolderAuthorizationManager.hpp"
#include "Kestrune/storage/ScanRecord.hpp"
#include "Kestrune/volumes/VolumeInfo.hpp"
#include "Kestrune/volumes/VolumeService.hpp"
#include "Stellwick/app/AppName.hpp"
#include "Stellwick/app/SectionModel.hpp"
#include "Stellwick/app/SidebarSection.hpp"

class QFileSystemWatcher;
class QSocketNotifier;
class QTimer;

namespace kestrune {
class FileOperationService;
class FSEventsStream;
class ScanCache;
class ScanControl;
class StorageStore;
}  // namespace kestrune

namespace stellwick {

class AppSettings;
class BackgroundLaunch;
class BackgroundWork;
class FileClipboard;
class DesktopNotifications;
class PreferencesStore;

// The state of the scan the application runs.
struct ScanState {
    enum class Kind { scanning, failed, idle };
    Kind kind = Kind::idle;
    std::string root;                 // scanning and failed: the root as asked for
    kestrune::ScanProgress progress;  // scanning
    QString message;                  // failed: the user text of the failure

    [[nodiscard]] static ScanState scanning(std::string root) {
        ScanState state;
        state.kind = Kind::scanning;
        state.root = std::move(root);
        return state;
    }
    [[nodiscard]] static ScanState failed(std::string root, QString message) {
        ScanState state;
        state.kind = Kind::failed;
        state.root = std::move(root);
        state.message = std::move(message);
        return state;
    }

    [[nodiscard]] bool isScanning() const { return kind == Kind::scanning; }
    friend bool operator==(const ScanState&, const ScanState&) = default;
};

// The one application-wide alert; a new id for every alert made.
struct AppAlert {
    QUuid id = QUuid::createUuid();
    QString title;
    QString message;
    std::vector<std::string> revealPaths;  // offered for "Reveal in File Manager"
};

// The offer to undo what was just moved to the Trash.
struct UndoOffer {
    QUuid id = QUuid::createUuid();
    QString message;
    std::vector<kestrune::FileOperationRecord> records;
};

// Asks the main window for the information sheet of some paths.
struct InfoRequest {
    QUuid id = QUuid::createUuid();
    std::vector<std::string> paths;
};

// Where the application keeps its data and how it meets the desktop. The
// standard environment is the user's; tests point every folder at fixtures
// and replace the dialogs.
struct AppEnvironment {
    // Shows the folder panel (directories only): the chosen folder, or none
    // when the user cancelled. Arguments: prompt, message, start folder.
    using FolderChooser = std::function<std::optional<std::string>(
        const QString& prompt, const QString& message, const std::optional<std::string>& startFolder)>;

    std::string home;                           // the real home folder
    // The user's places (data, config, cache and state homes, the Library,
    // the home Trash), resolved once where the application learns them:
    // every section that judges a place asks this one value and none reads
    // the environment again. None: the home's own defaults below it.
    std::optional<kestrune::UserLibrary> library;
    QString preferencesPath;                    // the JSON preferences file
    std::optional<std::string> databaseFolder;  // holds Storage.sqlite; none: the data home's
    std::optional<std::string> cachesBase;      // parent of <bundle id>/Scans; none: the caches home
    kestrune::TrashLocations trashLocations;    // the desktop Trash the service moves items to
    QString autostartEntry;                     // the login item's XDG autostart entry
    // The Library folder of the store edition's container, taken over once at
    // the first start; empty: there is none to look for.
    std::string appStoreContainer;
    // Folders whose listing proves Full Disk Access; none: there is no such
    // permission on this system, so access counts as granted.
    std::optional<std::vector<std::string>> fullDiskAccessProbes;
    bool sandboxed = false;
    // Refresh the volume list on mount changes and every 300 s.
    bool watchVolumes = true;
    // Where the volume list is read from; none: the running system. The
    // mount table named there is the one watched for changes.
    std::optional<kestrune::VolumeService::Sources> volumeSources;
    // Where desktop applications and their file associations are read from,
    // in priority order: the config home then $XDG_CONFIG_DIRS, the data home
    // then $XDG_DATA_DIRS. Empty: no application is offered.
    std::vector<std::string> desktopConfigFolders;
    std::vector<std::string> desktopDataFolders;
    // The D-Bus address of the notification service's bus; empty: the session bus.
    QString notificationBusAddress;
    // How long the check of a restored tree against the disk may take before
    // it asks for a full rescan instead; none: 5 s. For tests.
    std::optional<std::chrono::duration<double>> replayTimeLimit;
    // Watches the change stream may add before failing as at the system's
    // limit of watched folders; none: the system's limit alone. For tests.
    std::optional<std::size_t> watchLimit;
    // Seconds between live snapshots instead of the scanner's default; tests
    // use it to see snapshots of small trees.
    std::optional<double> liveSnapshotInterval;
    // Dates the start of each reading of the disk (a scan, an update, a
    // refresh), which a folder's date must be settled before to be trusted;
    // none: the system's clock. Called on any thread. For tests.
    std::function<std::chrono::system_clock::time_point()> readingClock;
    FolderChooser chooseFolder;
    // Shows items selected in the file manager; false when no file manager
    // answered.
    std::function<bool(const std::vector<std::string>& paths)> revealInFileManager;
    // Opens an item with its default application, a folder in the file
    // manager, and calls `done` once it is known whether anything did: a
    // started opener is not yet an opened item.
    std::function<void(const std::string& path, std::function<void(bool opened)> done)> openWithDesktop;
    // Ends the process when not even an in-memory database opens.
    std::function<void(const QString& message)> fatal;
    // Told each start-up step's name as it begins; for tests.
    std::function<void(const std::string& step)> startupStep;

    // The user's own folders, dialogs and file manager.
    [[nodiscard]] static AppEnvironment standard();
    // The same for a given home, taken in its resolved form.
    [[nodiscard]] static AppEnvironment standard(const std::string& home);
};

// The root model: owns the core services, the settings, the state every
// screen observes and the section models. It performs the whole start-up in
// its constructor and then restores the last scan in the background. Lives on
// the GUI thread; background work hands its results back to that thread.
class AppModel final : public QObject {
    Q_OBJECT
public:
    explicit AppModel(AppEnvironment environment, QObject* parent = nullptr);
    ~AppModel() override;
    AppModel(const AppModel&) = delete;
    AppModel& operator=(const AppModel&) = delete;

    // --- Services ------------------------------------------------------------
    [[nodiscard]] const AppEnvironment& environment() const { return m_environment; }
    [[nodiscard]] AppSettings& settings() const { return *m_settings; }
    [[nodiscard]] PreferencesStore& preferences() const { return *m_preferences; }
    [[nodiscard]] kestrune::StorageStore& store() const { return *m_store; }
    [[nodiscard]] kestrune::FileOperationService& fileOperations() const { return *m_fileOperations; }
    [[nodiscard]] kestrune::FolderAuthorizationManager& authorization() const { return *m_authorization; }
    [[nodiscard]] const kestrune::ScanCache& cache() const { return *m_cache; }
    [[nodiscard]] const kestrune::CloudLocationDetector& cloud() const { return m_cloud; }
    [[nodiscard]] const std::string& home() const { return m_home; }
    // The user's places as the environment named them at start, resolved.
    [[nodiscard]] const kestrune::UserLibrary& library() const { return m_library; }
    // The home Trash ($XDG_DATA_HOME/Trash), measured and watched.
    [[nodiscard]] const std::string& trashFolder() const { return m_library.trashFolder(); }
    [[nodiscard]] BackgroundLaunch& backgroundLaunch() const { return *m_backgroundLaunch; }
    [[nodiscard]] FileClipboard& clipboard() const { return *m_clipboard; }
    [[nodiscard]] bool databaseIsInMemory() const { return m_databaseInMemory; }
    [[nodiscard]] const std::string& databasePath() const { return m_databasePath; }

    // --- Section models, made on first use ------------------------------------
    [[nodiscard]] SectionModel& sectionModel(SectionModelKind kind);
    [[nodiscard]] bool hasSectionModel(SectionModelKind kind) const;
    [[nodiscard]] SectionModel& analyzer() { return sectionModel(SectionModelKind::analyzer); }
    [[nodiscard]] SectionModel& explorer() { return sectionModel(SectionModelKind::explorer); }
    [[nodiscard]] SectionModel& duplicates() { return sectionModel(SectionModelKind::duplicates); }
    [[nodiscard]] SectionModel& cleanup() { return sectionModel(SectionModelKind::cleanup); }
    [[nodiscard]] SectionModel& uninstaller() { return sectionModel(SectionModelKind::uninstaller); }
    [[nodiscard]] SectionModel& organizer() { return sectionModel(SectionModelKind::organizer); }
    [[nodiscard]] SectionModel& history() { return sectionModel(SectionModelKind::history); }
    [[nodiscard]] SectionModel& recovery() { return sectionModel(SectionModelKind::recovery); }

    // --- Observed state ----------------------------------------------------------
    [[nodiscard]] std::optional<SidebarSection> selection() const { return m_selection; }
    void setSelection(std::optional<SidebarSection> section);
    [[nodiscard]] const std::vector<kestrune::VolumeInfo>& volumes() const { return m_volumes; }
    [[nodiscard]] const std::vector<kestrune::AuthorizedFolder>& authorizedFolders() const {
        return m_authorizedFolders;
    }
    [[nodiscard]] const ScanState& scanState() const { return m_scanState; }
    [[nodiscard]] bool isScanning() const { return m_scanState.isScanning(); }
    // A scan runs over a root whose tree was shown when it started: a rescan,
    // not the first scan of another folder.
    [[nodiscard]] bool isRescanning() const;
    [[nodiscard]] bool isPaused() const { return m_isPaused; }
    [[nodiscard]] const TreePtr& tree() const { return m_tree; }
    [[nodiscard]] bool isLiveScan() const { return m_isLiveScan; }
    [[nodiscard]] const std::optional<UndoOffer>& undoOffer() const { return m_undoOffer; }
    void setUndoOffer(std::optional<UndoOffer> offer);
    [[nodiscard]] std::optional<std::int64_t> trashBytes() const { return m_trashBytes; }
    [[nodiscard]] bool isRestoringScan() const { return m_isRestoringScan; }
    [[nodiscard]] const std::optional<kestrune::ScanRecord>& lastScan() const { return m_lastScan; }
    // Whether a finished scan is still being recorded; its record (or its
    // failure) comes with isRecordingScanChanged.
    [[nodiscard]] bool isRecordingScan() const { return m_scansBeingRecorded > 0; }
    [[nodiscard]] bool treeIsFromCache() const { return m_treeIsFromCache; }
    [[nodiscard]] bool rootUnavailable() const { return m_rootUnavailable; }
    [[nodiscard]] const kestrune::FileSystemChangeSet& pendingChanges() const { return m_pendingChanges; }
    [[nodiscard]] const std::vector<kestrune::FileOperationRecord>& recentOperations() const {
        return m_recentOperations;
    }
    [[nodiscard]] bool fullDiskAccessGranted() const { return m_fullDiskAccessGranted; }
    [[nodiscard]] const std::optional<AppAlert>& alert() const { return m_alert; }
    void setAlert(std::optional<AppAlert> alert);
    [[nodiscard]] bool showWelcome() const { return m_showWelcome; }
    void setShowWelcome(bool show);
    [[nodiscard]] bool showSectionHelp() const { return m_showSectionHelp; }
    void setShowSectionHelp(bool show);
    [[nodiscard]] const std::optional<InfoRequest>& infoRequest() const { return m_infoRequest; }
    void setInfoRequest(std::optional<InfoRequest> request);

    // Shows a path of the current tree in the Disk Explorer: the folder itself,
    // or a file selected in its folder. Nothing without a tree or for a path
    // outside it.
    void showInAnalyzer(const std::string& path);

    // --- Folder choice and access ------------------------------------------------
    // The folder panel; the chosen folder is remembered. None when cancelled
    // or when it could not be remembered (an alert says why).
    std::optional<std::string> chooseFolder(const QString& prompt, const QString& message,
                                            const std::optional<std::string>& startFolder);
    std::optional<std::string> authorizeFolder(const std::string& folder);
    // True when items in the path may be changed, asking for the folder first
    // in a sandboxed run.
    bool requestFolderAccess(const std::string& path);
    // Forgets a remembered folder.
    void removeAuthorizedFolder(const std::string& path);

    // --- Full Disk Access ----------------------------------------------------------
    void checkFullDiskAccess();

    // --- Scanning ---------------------------------------------------------------------
    void chooseFolderAndScan();
    void scanVolume(const kestrune::VolumeInfo& volume);
    void startScan(const std::string& root);
    void pauseScan();
    void resumeScan();
    void cancelScan();
    [[nodiscard]] bool scanLimitedByFullDiskAccess() const;

    // --- Live changes -----------------------------------------------------------------
    void startWatching(const std::string& root);
    void receiveChanges(const kestrune::FileSystemChangeSet& changes);
    [[nodiscard]] bool wasRecentlyRefreshed(const std::string& folder) const;
    // The application's own data, cache and settings folders, or one inside them.
    [[nodiscard]] bool isOwnFolder(const std::string& folder) const;
    // Whether the folder holds one of the files the application has written
    // for it among other programs' files (Qt's settings).
    [[nodiscard]] bool holdsOwnFiles(const std::string& folder) const;
    void applyPendingChanges();
    // Refreshes the folders in place after any refresh still queued; `done`
    // runs on the GUI thread when this refresh has ended.
    void queueRefresh(std::set<std::string> folders, std::function<void()> done = {});

    // --- File operations --------------------------------------------------------------
    using BatchDone = std::function<void(const kestrune::BatchOperationResult&)>;
    // Runs the requests as one batch off the GUI thread, then: a Full Disk
    // Access probe and a log line after failures, the touched folders marked
    // changed, the undo offer of what went to the Trash and the failure alert.
    // `done` gets the result afterwards.
    void performBatch(std::vector<kestrune::FileOperationRequest> requests,
                      std::map<std::string, kestrune::ExpectedItemState> expected, bool handlesCloudRefusals,
                      BatchDone done = {});
    // The sentence telling how many changes Recovery cannot undo because the
    // journal could not keep their records, and why; empty when none.
    [[nodiscard]] static QString journalShortfallNotice(const kestrune::JournalShortfall& shortfall);
    // The same for undone changes whose undo the journal could not keep.
    [[nodiscard]] static QString undoShortfallNotice(const kestrune::JournalShortfall& shortfall);
    // The parents of the paths become pending changes; the recent operations
    // and the File Explorer are reloaded; the tree is refreshed in place.
    void markChanged(const std::vector<std::string>& paths, std::function<void()> done = {});
    // Shows the items selected in the file manager, else opens the first
    // one's folder; tells the user in an alert when neither worked.
    void revealInFileManager(const std::vector<std::string>& paths);
    // Opens an item with its default application (a folder in the file
    // manager); tells the user in an alert when nothing could open it, named
    // `shownName` when given, else by its file name.
    void openItem(const std::string& path, const QString& shownName = {});
    // openItem of the running application's model, for views that hold none;
    // without one the desktop is asked directly.
    static void openItemInRunningApp(const std::string& path);

    // --- Undo -----------------------------------------------------------------------------
    void offerUndo(std::vector<kestrune::FileOperationRecord> records);
    void acceptUndoOffer(std::function<void()> done = {});
    [[nodiscard]] std::vector<kestrune::FileOperationRecord> lastUndoableRecords() const;
    void undo(std::vector<kestrune::FileOperationRecord> records, std::function<void()> done = {});
    void recordPrivilegedTrash(std::vector<std::pair<std::string, std::string>> items,
                               std::function<void()> done = {});
    // How long an undo offer stays; 8 s.
    void setUndoOfferDuration(std::chrono::milliseconds duration) { m_undoOfferDuration = duration; }

    // --- Trash -------------------------------------------------------------------------------
    void refreshTrashSize();
    void openTrash();

    // --- Volumes and low-space alerts ----------------------------------------------------
    // Reads the volume list off the GUI thread, then records each volume's
    // usage (at most hourly per volume) in the background; `done` runs on the
    // GUI thread once the list is current.
    void refreshVolumes(std::function<void()> done = {});
    // A volume was mounted, unmounted or renamed: refresh the list, stop a
    // scan whose drive went away, reload the File Explorer's folder.
    void mountsChanged();
    // One low-space check while alerts are on; posts what became low.
    void evaluateLowSpace();
    [[nodiscard]] std::int64_t lowSpaceThreshold(const kestrune::VolumeInfo& volume) const;
    [[nodiscard]] std::vector<kestrune::VolumeInfo> watchedVolumes() const;
    // The watched volumes below their threshold right now (no margin, no cooldown).
    [[nodiscard]] std::vector<kestrune::VolumeInfo> lowSpaceVolumes() const;
    [[nodiscard]] std::optional<kestrune::VolumeInfo> startupVolume() const;
    [[nodiscard]] DesktopNotifications& notifications() const { return *m_notifications; }

signals:
    void selectionChanged();
    void volumesChanged();
    void authorizedFoldersChanged();
    void scanStateChanged();
    void isPausedChanged();
    void treeChanged();
    void isLiveScanChanged();
    void undoOfferChanged();
    void trashBytesChanged();
    void isRestoringScanChanged();
    void lastScanChanged();
    void isRecordingScanChanged();
    void treeIsFromCacheChanged();
    void rootUnavailableChanged();
    void pendingChangesChanged();
    void recentOperationsChanged();
    void fullDiskAccessGrantedChanged();
    void alertChanged();
    void showWelcomeChanged();
    void showSectionHelpChanged();
    void infoRequestChanged();
    // A finished scan or update became the current tree and was recorded.
    void scanFinished();

private:
    void step(const char* name);
    void openDatabase();
    void noteOwnFolders();
    void importAppStoreContainer();
    void startReconciliation();
    void loadInitialState();
    void restoreLastScan(const std::string& root, std::function<void()> done);
    void finishRestore();

    void setScanState(ScanState state);
    void setTree(TreePtr tree);
    void setIsLiveScan(bool live);
    void setPendingChanges(kestrune::FileSystemChangeSet changes);
    void setRecentOperations(std::vector<kestrune::FileOperationRecord> records);
    void setTrashBytes(std::optional<std::int64_t> bytes);
    void setRootUnavailable(bool unavailable);
    void setTreeIsFromCache(bool fromCache);
    void setLastScan(std::optional<kestrune::ScanRecord> record);
    void setAuthorizedFolders(std::vector<kestrune::AuthorizedFolder> folders);
    void reloadRecentOperations(std::function<void()> done);

    void endLiveScan(bool restoringPreviousTree);
    // A scan of another folder ended without a tree: the tree still shown
    // lost its change stream when that scan began.
    void resumeWatchingShownTree();
    void finishScan(TreePtr tree, bool incremental, std::chrono::system_clock::time_point readStart);
    void notePlaceBeforeLiveScan(const kestrune::ScanTree& snapshot);
    // After a scan: the Disk Explorer keeps its place in a new tree of the same
    // root, and starts at the root of any other.
    void keepPlaceInDiskExplorer(const TreePtr& previous, const TreePtr& tree);
    void saveToCache(TreePtr tree);
    void runNextRefresh();
    // Reported folders that hold files of the application's own: refreshed in
    // place when nothing else in them differs from the tree, else pending.
    void sortOutOwnWrites(std::set<std::string> folders);
    void refreshFolders(std::set<std::string> folders, std::function<void()> done);
    // The clock that dates the start of a reading of the disk: the
    // environment's, else the system's.
    [[nodiscard]] std::function<std::chrono::system_clock::time_point()> readingClock() const;
    void scheduleCompaction();
    void startTrashWatcher();
    void observeMounts();
    void startVolumeMonitor();
    void noteScanRootDevice();
    void postFailureAlert(const kestrune::BatchOperationResult& result, std::size_t requestCount,
                          bool handlesCloudRefusals);

    AppEnvironment m_environment;
    std::unique_ptr<BackgroundWork> m_background;
    std::unique_ptr<BackgroundLaunch> m_backgroundLaunch;
    std::unique_ptr<FileClipboard> m_clipboard;
    std::unique_ptr<PreferencesStore> m_preferences;
    std::unique_ptr<AppSettings> m_settings;
    std::unique_ptr<kestrune::StorageStore> m_store;
    std::unique_ptr<kestrune::FolderAuthorizationManager> m_authorization;
    std::unique_ptr<kestrune::FileOperationService> m_fileOperations;
    std::unique_ptr<kestrune::ScanCache> m_cache;
    kestrune::VolumeService m_volumeService;
    kestrune::CloudLocationDetector m_cloud;
    std::string m_home;
    kestrune::UserLibrary m_library;
    std::string m_databasePath;
    bool m_databaseInMemory = false;

    std::optional<SidebarSection> m_selection = SidebarSection::dashboard;
    std::vector<kestrune::VolumeInfo> m_volumes;
    std::vector<kestrune::AuthorizedFolder> m_authorizedFolders;
    ScanState m_scanState;
    bool m_isPaused = false;
    TreePtr m_tree;
    bool m_isLiveScan = false;
    TreePtr m_treeBeforeLiveScan;
    // Where the Disk Explorer was when a live rescan of its root replaced the
    // tree: the folder shown and the entry selected in it.
    std::optional<std::pair<std::string, std::string>> m_placeBeforeLiveScan;
    std::optional<UndoOffer> m_undoOffer;
    std::optional<std::int64_t> m_trashBytes;
    bool m_isRestoringScan = true;
    int m_scansBeingRecorded = 0;
    std::optional<kestrune::ScanRecord> m_lastScan;
    bool m_treeIsFromCache = false;
    bool m_rootUnavailable = false;
    kestrune::FileSystemChangeSet m_pendingChanges;
    std::vector<kestrune::FileOperationRecord> m_recentOperations;
    bool m_fullDiskAccessGranted = false;
    std::optional<AppAlert> m_alert;
    bool m_showWelcome = false;
    bool m_showSectionHelp = false;
    std::optional<InfoRequest> m_infoRequest;

    // The running scan or update: its stop source and pause control. The
    // control also tells a scan's late snapshots from the current scan's.
    std::optional<std::stop_source> m_scanStop;
    std::shared_ptr<kestrune::ScanControl> m_scanControl;
    std::unique_ptr<kestrune::FSEventsStream> m_watcher;
    // Folders a refresh read lately, with when and the date they had (none:
    // found gone): the watcher's report of that same change is no news.
    struct RecentRefresh {
        std::chrono::steady_clock::time_point when;
        std::optional<double> modified;
    };
    std::map<std::string, RecentRefresh> m_recentlyRefreshed;
    // Folders the application itself writes to (database and its journal, scan
    // cache, preferences): changes there are not changes of the user's files.
    std::vector<std::string> m_ownFolders;
    // Files the application has written for it in folders shared with other
    // programs (Qt's settings): a change of their folder that touched nothing
    // else is the application's own too.
    std::vector<std::string> m_ownFiles;
    // The model of the running application, for openItemInRunningApp; the
    // latest one made while several live (tests).
    inline static AppModel* s_running = nullptr;
    struct RefreshJob {
        std::set<std::string> folders;
        std::function<void()> done;
    };
    std::vector<RefreshJob> m_refreshQueue;
    bool m_refreshRunning = false;
    QTimer* m_compactionTimer = nullptr;
    QTimer* m_undoOfferTimer = nullptr;
    std::chrono::milliseconds m_undoOfferDuration{8000};
    QFileSystemWatcher* m_trashWatcher = nullptr;
    QTimer* m_trashRefreshTimer = nullptr;
    QTimer* m_volumeTimer = nullptr;
    QSocketNotifier* m_mountWatcher = nullptr;
    int m_mountTable = -1;
    std::unique_ptr<DesktopNotifications> m_notifications;
    // The device the running scan's root lay on when it started; a drive
    // unmounted under a mount point that stays behind shows as a change of it.
    std::optional<std::pair<std::string, std::uint64_t>> m_scanRootDevice;
    std::map<SectionModelKind, std::unique_ptr<SectionModel>> m_sectionModels;
    bool m_restoreReplacedByScan = false;
};


}  // namespace stellwick
