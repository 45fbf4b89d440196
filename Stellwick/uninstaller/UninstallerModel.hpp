#pragma once

#include <QDateTime>
#include <QImage>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Kestrune/foundation/StandardFolders.hpp"
#include "Kestrune/foundation/UserLibrary.hpp"
#include "Kestrune/uninstaller/AppFootprintReport.hpp"
#include "Kestrune/uninstaller/AppInventory.hpp"
#include "Kestrune/uninstaller/FootprintMeasurer.hpp"
#include "Kestrune/uninstaller/InstalledIdentifiers.hpp"
#include "Kestrune/uninstaller/OrphanGroup.hpp"
#include "Kestrune/uninstaller/RemovalPolicy.hpp"
#include "Stellwick/app/SectionModel.hpp"
#include "Stellwick/uninstaller/PrivilegedRemover.hpp"

class QFileSystemWatcher;
class QTimer;

namespace kestrune {
class AppEntitlementIndex;
class FSEventsStream;
}  // namespace kestrune

namespace stellwick {

class BackgroundWork;

// Where the uninstaller looks and how it reaches the system. The standard
// places are the user's; tests point them at fixtures.
struct UninstallerPlaces {
    std::string home;
    std::optional<std::vector<std::string>> applicationFolders;  // none: /Applications and ~/Applications
    std::optional<kestrune::StandardFolders::BaseFolders> baseFolders;  // none: the environment's
    std::string systemLibrary = "/Library";
    std::string receiptsDirectory = "/var/db/receipts";
    std::vector<std::string> systemAutostartFolders;  // $XDG_CONFIG_DIRS/autostart
    kestrune::InstalledIdentifiers::Folders installedIdentifiers;
    std::string procRoot = "/proc";
    std::string ownBundleID;  // the program's own identifier, never listed nor announced
    PrivilegedRemover::Settings privileged;
    // Whether moving an application needs administrator rights; none: its
    // folder's permissions decide.
    std::function<bool(const std::string&)> needsAdministrator;
    std::chrono::milliseconds removalCheckDelay{5000};
    std::chrono::milliseconds sizeChangeDebounce{2000};
    std::chrono::milliseconds runningRefreshInterval{2000};

    // The places of this user and session, for the user's places as the
    // application resolved them (home, base folders, home Trash).
    [[nodiscard]] static UninstallerPlaces standard(const kestrune::UserLibrary& library, bool sandboxed);
    [[nodiscard]] kestrune::AppInventory inventory() const;
};

// The model of the App Uninstaller: the installed applications, the selected
// entry and its footprint report with the chosen components, the staged
// progress flags of the analysis, the leftovers of removed applications, and
// the watchers behind them. Analysis, measuring and searches run on worker
// threads; results of an earlier selection are dropped by generation. GUI
// thread only; owned by AppModel for the life of the application.
class UninstallerModel final : public SectionModel {
    Q_OBJECT
public:
    static constexpr std::string_view leftoversID = "leftovers-of-removed-apps";
    static constexpr std::size_t maxWatchedFolders = 64;

    explicit UninstallerModel(AppModel& app);
    ~UninstallerModel() override;

    // Replaces the places; watchers started before are stopped, so the next
    // start uses the new ones.
    void setPlaces(UninstallerPlaces places);
    [[nodiscard]] const UninstallerPlaces& places() const { return m_places; }

    // --- State ----------------------------------------------------------------
    [[nodiscard]] const std::vector<kestrune::InstalledApp>& apps() const { return m_apps; }
    // An AppImage's own icon as its image holds it; null when it has none.
    [[nodiscard]] QImage appIcon(const std::string& path) const;
    [[nodiscard]] const std::optional<std::string>& selectedAppID() const { return m_selectedAppID; }
    // The list's selection: a change resets the detail and starts its analysis.
    void setSelectedAppID(std::optional<std::string> id);
    [[nodiscard]] const std::optional<kestrune::AppFootprintReport>& report() const { return m_report; }
    [[nodiscard]] const std::unordered_set<std::string>& selection() const { return m_selection; }
    void setSelection(std::unordered_set<std::string> selection);
    [[nodiscard]] bool isLoadingApps() const { return m_isLoadingApps; }
    [[nodiscard]] bool isLoadingDetails() const { return m_isLoadingDetails; }
    [[nodiscard]] bool isVerifyingSignature() const { return m_isVerifyingSignature; }
    [[nodiscard]] bool isMeasuring() const { return m_isMeasuring; }
    [[nodiscard]] const std::optional<QString>& detailError() const { return m_detailError; }
    [[nodiscard]] bool includeAppData() const { return m_includeAppData; }
    // Every assignment drops the personal-data components from the selection while off.
    void setIncludeAppData(bool include);
    [[nodiscard]] const std::set<std::string>& refreshing() const { return m_refreshing; }
    [[nodiscard]] const std::vector<kestrune::OrphanGroup>& orphans() const { return m_orphans; }
    [[nodiscard]] const std::set<std::string>& orphanSelection() const { return m_orphanSelection; }
    void setOrphanSelection(std::set<std::string> selection);
    [[nodiscard]] bool isLoadingOrphans() const { return m_isLoadingOrphans; }
    [[nodiscard]] bool isRemovingSystemItems() const { return m_isRemovingSystemItems; }
    [[nodiscard]] bool canRemoveContainers() const { return m_canRemoveContainers; }
    // The paths of the listed applications a process of the user runs.
    [[nodiscard]] const std::set<std::string>& runningIDs() const { return m_runningIDs; }
    [[nodiscard]] bool isRunning(const kestrune::InstalledApp& app) const { return m_runningIDs.contains(app.path); }
    [[nodiscard]] const std::set<std::string>& uninstalledHere() const { return m_uninstalledHere; }
    [[nodiscard]] const std::map<std::string, kestrune::InstalledApp>& knownApps() const { return m_knownApps; }
    [[nodiscard]] bool isWatchingApplications() const { return m_folderWatcher != nullptr; }
    [[nodiscard]] bool hasSizeWatcher() const { return m_sizeWatcher != nullptr; }
    [[nodiscard]] std::vector<std::string> sizeWatcherRoots() const;

    // --- Derived values --------------------------------------------------------
    [[nodiscard]] std::optional<kestrune::InstalledApp> selectedApp() const;
    [[nodiscard]] std::optional<kestrune::SystemFootprint> visibleSystemFootprint() const;
    [[nodiscard]] static bool isOpenableUninstaller(const std::string& path);
    [[nodiscard]] std::vector<kestrune::AppComponent> selectedAppData() const;
    [[nodiscard]] std::vector<kestrune::AppComponent> adminRemovableComponents() const;
    [[nodiscard]] std::optional<QString> measurementNote(const std::string& path) const;
    [[nodiscard]] std::int64_t orphanSelectionSize() const;
    [[nodiscard]] std::int64_t orphansTotalSize() const;
    // The policy in force now: the file service's protected places, Full
    // Disk Access and the sandbox.
    [[nodiscard]] kestrune::RemovalPolicy currentPolicy() const;
    [[nodiscard]] static bool isAppDataCategory(kestrune::ComponentCategory category);
    [[nodiscard]] static bool isInstalledOrOwn(const std::string& bundleID, const std::string& ownBundleID,
                                               const kestrune::InstalledIdentifiers& installed);

    // --- The simple card's choices ------------------------------------------------
    // Component paths in report order, their allocated bytes, and whether
    // that sum is only a lower bound.
    struct Choice {
        std::vector<std::string> paths;
        std::int64_t bytes = 0;
        bool isMinimum = false;
    };
    [[nodiscard]] Choice appChoice() const;
    [[nodiscard]] Choice temporaryFilesChoice() const;
    [[nodiscard]] Choice personalDataChoice() const;
    // The report summed for the selection and the application itself.
    [[nodiscard]] kestrune::FootprintTotals totals() const;
    void setRemovesTemporaryFiles(bool removes);
    [[nodiscard]] bool dataNeedsFullDiskAccess() const;
    [[nodiscard]] bool removesPersonalData() const;
    void setRemovesPersonalData(bool removes);
    [[nodiscard]] std::vector<kestrune::AppComponent> keptComponents() const;

    // --- The list and the detail -----------------------------------------------
    void loadApps();
    void selectionChanged();
    void quitApp(const kestrune::InstalledApp& app);
    void startObservingWorkspace();
    void refreshRunningIDs();

    // --- Measuring ---------------------------------------------------------------
    // Measures the paths again (none: every component); `done` when finished or dropped.
    void refreshSizes(std::optional<std::set<std::string>> paths, std::function<void()> done = {});
    // The chosen components and the application itself, measured again.
    void refreshSelectedSizes(std::function<void()> done = {});
    void sizesChanged(const std::set<std::string>& folders);

    // --- Removal ------------------------------------------------------------------
    // Whether the selected application lies where only an administrator may
    // move it: its removal asks for a password and has no Undo here.
    [[nodiscard]] bool selectedAppNeedsAdministrator() const;
    // Whether an administrator's removal may be asked for: when a program it
    // needs is missing, the alert its failure would bring shows now, before
    // any question promises a password, and this returns false.
    enum class AdministratorRemoval { app, systemParts };
    [[nodiscard]] bool canAskAdministrator(AdministratorRemoval removal);
    void uninstall(bool withData, std::function<void()> done = {});
    void removeSystemParts(std::function<void()> done = {});
    void removeSystemItems(std::vector<std::string> paths, std::function<void()> done = {});
    void reportLeftInPlace(const std::vector<kestrune::AppComponent>& refused);

    // --- Leftovers ---------------------------------------------------------------
    void showLeftovers();
    void loadOrphans();
    void removeSelectedOrphans(std::function<void()> done = {});

    // --- The removed-application watch ------------------------------------------
    void startWatchingApplications();
    void applicationFoldersChanged();
    void checkForRemovedApps();
    struct RemovalScan {
        std::vector<kestrune::InstalledApp> installed;
        std::vector<std::pair<kestrune::InstalledApp, std::int64_t>> removed;
    };
    [[nodiscard]] static RemovalScan findRemovedApps(const UninstallerPlaces& places,
                                                     const std::map<std::string, kestrune::InstalledApp>& knownApps);
    // The leftovers in `places`: what is installed or the program's own is none.
    [[nodiscard]] static std::vector<kestrune::OrphanGroup> findOrphans(const UninstallerPlaces& places);
    [[nodiscard]] static QString removalTitle(const kestrune::InstalledApp& app);
    [[nodiscard]] static QString removalBody(std::int64_t leftoverBytes);

    // SectionModel
    void start() override;

signals:
    void appsChanged();
    void selectedAppIDChanged();
    void reportChanged();
    void componentSelectionChanged();
    // Any of the progress flags, the error, includeAppData, refreshing or runningIDs.
    void detailStateChanged();
    // The leftovers, their selection or their flags.
    void orphansChanged();
    // A removal notification was posted for this application.
    void removalAnnounced(const QString& identifier);

private:
    void publish(kestrune::AppFootprintReport report, bool resetSelection);
    void setReport(std::optional<kestrune::AppFootprintReport> report);
    void setFlag(bool& flag, bool value);
    void setApps(std::vector<kestrune::InstalledApp> apps);
    void setOrphans(std::vector<kestrune::OrphanGroup> groups);
    void setDetailError(std::optional<QString> error);
    void startMeasuring(std::uint64_t generation, kestrune::AppFootprintReport report,
                        std::shared_ptr<kestrune::EntitlementSnapshot> snapshot, bool validationCached);
    void startValidation(std::uint64_t generation, std::shared_ptr<kestrune::EntitlementSnapshot> snapshot);
    void pipelineFailed(std::uint64_t generation, const QString& message);
    void watchSizes(const kestrune::AppFootprintReport& report);
    void stopWatchingSizes();
    void setRemovingSystemItems(bool removing);
    void alertAdministratorFailure(AdministratorRemoval removal, const QString& appName,
                                   const PrivilegedRemover::Failure& failure);
    void finishUninstall(const kestrune::InstalledApp& app, bool bundleHandled, bool withData,
                         std::function<void()> done);
    void announceRemoval(const kestrune::InstalledApp& app, std::int64_t leftoverBytes);
    [[nodiscard]] bool needsAdministrator(const std::string& path) const;
    [[nodiscard]] kestrune::FootprintContext context() const;
    template <typename Covers>
    [[nodiscard]] Choice choice(Covers covers) const;

    UninstallerPlaces m_places;
    std::unique_ptr<BackgroundWork> m_background;
    std::shared_ptr<kestrune::AppEntitlementIndex> m_entitlementIndex;
    std::shared_ptr<kestrune::FootprintMeasurer> m_measurer;

    std::vector<kestrune::InstalledApp> m_apps;
    std::map<std::string, QImage> m_appIcons;  // by path, read with the list
    std::optional<std::string> m_selectedAppID;
    std::optional<kestrune::AppFootprintReport> m_report;
    std::unordered_set<std::string> m_selection;
    bool m_isLoadingApps = false;
    bool m_isLoadingDetails = false;
    bool m_isVerifyingSignature = false;
    bool m_isMeasuring = false;
    std::optional<QString> m_detailError;
    bool m_includeAppData = false;
    std::set<std::string> m_refreshing;

    // A selection's work carries the generation it started in; a newer
    // selection makes its results stale.
    std::uint64_t m_detailGeneration = 0;
    std::optional<std::stop_source> m_detailStop;
    std::uint64_t m_refreshGeneration = 0;
    std::optional<std::stop_source> m_refreshStop;
    std::shared_ptr<kestrune::FSEventsStream> m_sizeWatcher;
    std::set<std::string> m_pendingChanges;
    QTimer* m_changeDebounce = nullptr;

    std::vector<kestrune::OrphanGroup> m_orphans;
    std::set<std::string> m_orphanSelection;
    bool m_isLoadingOrphans = false;
    bool m_hasLoadedOrphans = false;  // from then on they follow the journal
    bool m_reloadOrphans = false;     // asked again while a search ran
    bool m_isRemovingSystemItems = false;
    bool m_canRemoveContainers = true;

    std::map<std::string, kestrune::InstalledApp> m_knownApps;
    QFileSystemWatcher* m_folderWatcher = nullptr;
    QTimer* m_removalCheck = nullptr;
    std::uint64_t m_removalGeneration = 0;
    std::set<std::string> m_uninstalledHere;
    std::set<std::string> m_runningIDs;
    QTimer* m_runningTimer = nullptr;
    bool m_refreshingRunning = false;
};

}  // namespace stellwick
