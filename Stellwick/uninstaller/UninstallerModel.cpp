/*
 * Drives the removal of an installed application: it scans the application folders, analyses the
 * selected one, moves the chosen parts to the Trash and tracks what removed applications left
 * behind. Slow work goes to m_background, where a first function computes from captured values and
 * a second stores the result in the model and emits signals. A selection passes through building,
 * measuring and, unless already cached, signature validation, and each stage publishes a report.
 * Counters captured at the start of a job let its second function drop a result that a newer
 * selection, refresh or folder change has overtaken. Call setPlaces() before start(), because it
 * discards the folder watcher that start() creates.
 */
#include "Stellwick/uninstaller/UninstallerModel.hpp"

#include <unistd.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QFileSystemWatcher>
#include <QImageReader>
#include <QTimer>

#include <algorithm>
#include <exception>

#include "Kestrune/fileops/FileOperationService.hpp"
#include "Kestrune/foundation/AppIdentity.hpp"
#include "Kestrune/foundation/ByteFormat.hpp"
#include "Kestrune/foundation/FileStat.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Kestrune/scanning/FSEventsStream.hpp"
#include "Kestrune/uninstaller/AppEntitlementIndex.hpp"
#include "Kestrune/uninstaller/AppImage.hpp"
#include "Kestrune/uninstaller/AutostartEntry.hpp"
#include "Kestrune/uninstaller/CodeSignatureInspecting.hpp"
#include "Kestrune/uninstaller/ContainerInspector.hpp"
#include "Kestrune/uninstaller/FootprintMeasurer.hpp"
#include "Kestrune/uninstaller/PrivilegedRemovalScript.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/app/AppSettings.hpp"
#include "Stellwick/app/Background.hpp"
#include "Stellwick/app/DesktopNotifications.hpp"
#include "Stellwick/uninstaller/RunningApplications.hpp"

namespace stellwick {
namespace {

using kestrune::AppComponent;
using kestrune::AppFootprintReport;
using kestrune::ComponentCategory;
using kestrune::InstalledApp;

QString text(const char* source) { return QCoreApplication::translate("UninstallerModel", source); }

// The name users see of a path, as the alerts list items.
QString itemName(const std::string& path) {
    return QString::fromStdString(kestrune::PathUtilities::lastPathComponent(path));
}

// Lists at most eight names, so twelve paths give the heading and eight bullets. A caller that
// needs one item to be seen must put it near the front, as finishUninstall() does with the bundle.
QString leftInPlaceMessage(const std::vector<std::string>& paths) {
    QStringList lines{text("These changed since they were checked, or are no longer allowed to be removed, so they "
                           "weren’t touched:")};
    QStringList names;
    for (std::size_t index = 0; index < paths.size() && index < 8; ++index) {
        names.push_back(QStringLiteral("\u2022 ") + itemName(paths[index]));
    }
    return lines.front() + QLatin1Char('\n') + names.join(QLatin1Char('\n'));
}

std::map<std::string, InstalledApp> keyedByPath(const std::vector<InstalledApp>& apps) {
    std::map<std::string, InstalledApp> keyed;
    for (const InstalledApp& app : apps) keyed.emplace(app.path, app);  // the first stays
    return keyed;
}

// The state each item has now, which the file service checks again when it moves it.
std::map<std::string, kestrune::ExpectedItemState> currentStates(const std::vector<std::string>& paths) {
    // A path whose state can't be taken gets no entry, so the map can hold fewer items than the
    // list it was made from.
    std::map<std::string, kestrune::ExpectedItemState> states;
    for (const std::string& path : paths) {
        if (auto state = kestrune::ExpectedItemState::current(path)) states.emplace(path, std::move(*state));
    }
    return states;
}

// Units are cut off, not rounded: 59 seconds is "now", 119 seconds is 1 minute and 135 minutes is
// 2 hours. Hours are the largest unit, so three days read as 72 hours. A negative age, as after
// the clock was set back, also gives "now".
QString relativeAge(std::chrono::system_clock::duration age) {
    const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(age).count();
    if (minutes < 1) return text("now");
    const int shownMinutes = static_cast<int>(minutes);
    if (minutes < 60) return QCoreApplication::translate("UninstallerModel", "%n minutes ago", nullptr, shownMinutes);
    const int hours = shownMinutes / 60;
    return QCoreApplication::translate("UninstallerModel", "%n hours ago", nullptr, hours);
}

// The outcome of one stage of the analysis: a value, a stop, or a failure's text.
template <typename T>
struct StageResult {
    // Empty together with failure when the stage was stopped. The callbacks of the detail stages
    // then return without touching a flag, since selectionChanged() resets the flags itself when
    // it requests a stop.
    std::optional<T> value;
    std::optional<QString> failure;
};

// The work must return a std::optional, whose value_type becomes T; returning nullopt reports a
// stop. An exception derived from std::exception becomes the failure's text here on the worker, so
// the callback can handle it as an ordinary result.
template <typename Work>
auto runStage(Work work) -> StageResult<typename std::invoke_result_t<Work>::value_type> {
    try {
        return {work(), std::nullopt};
    } catch (const std::exception& error) {
        return {std::nullopt, QString::fromUtf8(error.what())};
    }
}

// The size of the leftover groups named after an identifier or within it.
std::int64_t leftoverBytes(const std::vector<kestrune::OrphanGroup>& groups, const std::string& identifier) {
    std::int64_t bytes = 0;
    for (const kestrune::OrphanGroup& group : groups) {
        // The added dot keeps the match on whole name parts: for com.example.app, the group
        // com.example.app.helper counts and com.example.apple doesn't.
        if (group.bundleID == identifier || group.bundleID.starts_with(identifier + ".")) bytes += group.totalSize();
    }
    return bytes;
}

// An icon's bytes as an image of at most iconSide pixels a side, decoded
// here on a worker; a null image for none, for what does not decode, and for
// a picture so large it would take more memory than an icon deserves.
QImage decodedIcon(const std::optional<std::string>& bytes) {
    constexpr int iconSide = 64;
    constexpr int largestSide = 4096;
    if (!bytes) return {};
    QByteArray data = QByteArray::fromStdString(*bytes);
    // The buffer reads from data in place and the reader reads from the buffer, so both must live
    // until read() has returned.
    QBuffer buffer(&data);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    // The size is checked before read() decodes the picture, so an oversized one is turned down
    // before memory is spent on its pixels. A format that can't report its size is turned down as
    // well.
    if (!size.isValid() || size.width() > largestSide || size.height() > largestSide) return {};
    // The longer side becomes 64, so a 32 by 32 icon is enlarged to 64 by 64. A 1000 by 10 picture
    // would scale to 64 by 0 in whole pixels; expandedTo() makes that 64 by 1, which can still be
    // decoded.
    reader.setScaledSize(size.scaled(iconSide, iconSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    return reader.read();
}

}  // namespace

// --- Places --------------------------------------------------------------------

UninstallerPlaces UninstallerPlaces::standard(const kestrune::UserLibrary& library, bool sandboxed) {
    UninstallerPlaces places;
    places.home = library.homeDirectory();
    const kestrune::StandardFolders::BaseFolders& base = library.baseFolders();
    places.baseFolders = base;
    places.systemAutostartFolders = kestrune::AutostartEntry::systemFolders();
    places.installedIdentifiers = kestrune::InstalledIdentifiers::sessionFolders(base.dataHome);
    // Used to keep this application out of its own list, out of the leftovers and out of the
    // removal notices.
    places.ownBundleID = std::string(kestrune::bundleIdentifier);
    places.privileged.program = PrivilegedRemover::programBesideApplication();
    places.privileged.home = places.home;
    places.privileged.trashFolder = library.trashFolder();
    places.privileged.uid = ::getuid();
    places.privileged.sandboxed = sandboxed;
    return places;
}

// Built afresh on each call, so places changed by setPlaces() apply from the next scan, and a
// worker can hold its own inventory without referring to the model.
kestrune::AppInventory UninstallerPlaces::inventory() const {
    return kestrune::AppInventory(home, applicationFolders, baseFolders);
}

// --- Creation ----------------------------------------------------------------------

UninstallerModel::UninstallerModel(AppModel& app)
    : SectionModel(app, SectionModelKind::uninstaller),
      m_places(UninstallerPlaces::standard(app.library(), app.environment().sandboxed)),
      m_background(std::make_unique<BackgroundWork>(this)),
      m_entitlementIndex(std::make_shared<kestrune::AppEntitlementIndex>(
          std::make_unique<kestrune::SecurityFrameworkInspector>())),
      m_measurer(std::make_shared<kestrune::FootprintMeasurer>([] { return std::chrono::system_clock::now(); },
                                                               std::chrono::seconds(600))) {
    // sizesChanged() collects folders and restarts this timer; its timeout turns the whole batch
    // into one refresh of the affected components.
    m_changeDebounce = new QTimer(this);
    m_changeDebounce->setSingleShot(true);
    connect(m_changeDebounce, &QTimer::timeout, this, [this] {
        if (!m_report) return;  // the changes wait for a report
        std::set<std::string> changed;
        // Swapping takes the batch and leaves the pending set empty, so changes that arrive from
        // now on form the next batch.
        changed.swap(m_pendingChanges);
        std::set<std::string> affected;
        for (const AppComponent& component : m_report->components) {
            for (const std::string& folder : changed) {
                // Tested in both directions: a change in a subfolder affects the component above
                // it, and a change reported for a parent folder affects the components inside it.
                if (kestrune::PathUtilities::isWithin(folder, component.path, true) ||
                    kestrune::PathUtilities::isWithin(component.path, folder, true)) {
                    affected.insert(component.path);
                    break;
                }
            }
        }
        refreshSizes(std::move(affected));
    });
    m_removalCheck = new QTimer(this);
    m_removalCheck->setSingleShot(true);
    connect(m_removalCheck, &QTimer::timeout, this, &UninstallerModel::checkForRemovedApps);
    // An undo or a removal anywhere in the application changes what is left over.
    connect(&app, &AppModel::recentOperationsChanged, this, [this] {
        // Before the first search there is no list to keep up to date, so operations elsewhere
        // don't start one.
        if (m_hasLoadedOrphans) loadOrphans();
    });
}

UninstallerModel::~UninstallerModel() {
    // The watcher's callback posts work that uses the model, so it is stopped first. The
    // background work is then shut down while the members its callbacks use still exist.
    if (m_sizeWatcher) m_sizeWatcher->stop();
    m_background->shutdown();
}

void UninstallerModel::setPlaces(UninstallerPlaces places) {
    m_places = std::move(places);
    // startWatchingApplications() returns at once while a watcher exists. Deleting it here and
    // clearing the pointer lets the next start watch the new folders.
    delete m_folderWatcher;
    m_folderWatcher = nullptr;
    m_knownApps.clear();
    m_removalCheck->stop();
    m_removalCheck->setInterval(m_places.removalCheckDelay);
    // Makes a scan or check still running for the old places drop its result instead of filling
    // m_knownApps with applications from the wrong folders.
    ++m_removalGeneration;
}

void UninstallerModel::start() {
    startWatchingApplications();
    connect(&app().notifications(), &DesktopNotifications::activated, this, [this](const QString& identifier) {
        // announceRemoval() gives its notifications this prefix. A click on a notification with
        // another identifier is ignored here.
        if (identifier.startsWith(QStringLiteral("removed-"))) showLeftovers();
    });
}

// --- Observed state -------------------------------------------------------------------

void UninstallerModel::setFlag(bool& flag, bool value) {
    // Signals only on a real change, so callers can reset several flags in a row without testing
    // them first. m_isLoadingApps passes through here too, so loading the list also emits
    // detailStateChanged().
    if (flag == value) return;
    flag = value;
    emit detailStateChanged();
}

void UninstallerModel::setApps(std::vector<InstalledApp> apps) {
    if (apps == m_apps) return;
    m_apps = std::move(apps);
    emit appsChanged();
}

void UninstallerModel::setSelectedAppID(std::optional<std::string> id) {
    if (id == m_selectedAppID) return;
    // The new ID is stored and announced before selectionChanged() clears the old detail. A
    // directly connected listener can therefore still find the previous application's report and
    // should wait for reportChanged() before using it.
    m_selectedAppID = std::move(id);
    emit selectedAppIDChanged();
    selectionChanged();
}

void UninstallerModel::setReport(std::optional<AppFootprintReport> report) {
    m_report = std::move(report);
    emit reportChanged();  // a report has no equality: every assignment is news
}

void UninstallerModel::setSelection(std::unordered_set<std::string> selection) {
    if (selection == m_selection) return;
    m_selection = std::move(selection);
    emit componentSelectionChanged();
}

void UninstallerModel::setDetailError(std::optional<QString> error) {
    if (error == m_detailError) return;
    m_detailError = std::move(error);
    emit detailStateChanged();
}

// This split decides which components the personal-data choice covers, what
// setIncludeAppData(false) deselects and what finishUninstall() holds back without consent. A new
// category falls into default and, if removable, is treated as a temporary file, so one that holds
// user data must be added here.
bool UninstallerModel::isAppDataCategory(ComponentCategory category) {
    switch (category) {
        case ComponentCategory::container:
        case ComponentCategory::groupContainer:
        case ComponentCategory::applicationScripts:
        case ComponentCategory::applicationSupport:
        case ComponentCategory::preferences:
        case ComponentCategory::webData: return true;
        default: return false;
    }
}

void UninstallerModel::setIncludeAppData(bool include) {
    if (include != m_includeAppData) {
        m_includeAppData = include;
        emit detailStateChanged();
    }
    // Turning the flag on selects nothing; setRemovesPersonalData() does that. With the flag off,
    // the deselection below runs even if it was off before, so data paths selected in the meantime
    // are dropped as well.
    if (m_includeAppData || !m_report) return;
    std::unordered_set<std::string> kept = m_selection;
    for (const AppComponent& component : m_report->components) {
        if (isAppDataCategory(component.category)) kept.erase(component.path);
    }
    setSelection(std::move(kept));
}

void UninstallerModel::setOrphanSelection(std::set<std::string> selection) {
    if (selection == m_orphanSelection) return;
    m_orphanSelection = std::move(selection);
    emit orphansChanged();
}

void UninstallerModel::setOrphans(std::vector<kestrune::OrphanGroup> groups) {
    m_orphans = std::move(groups);
    // Emitted without comparing. loadOrphans() relies on this one signal to announce the new
    // groups, the trimmed selection and the end of loading together.
    emit orphansChanged();
}

void UninstallerModel::setRemovingSystemItems(bool removing) {
    if (removing == m_isRemovingSystemItems) return;
    m_isRemovingSystemItems = removing;
    // One flag covers both the leftovers and the system parts of the selected application, so the
    // listeners of both signals are told.
    emit orphansChanged();
    emit detailStateChanged();
}

std::vector<std::string> UninstallerModel::sizeWatcherRoots() const {
    // Also empty while a new watcher is still being started on its worker, because m_sizeWatcher
    // is set only once that has succeeded.
    return m_sizeWatcher ? m_sizeWatcher->roots() : std::vector<std::string>{};
}

// --- Derived values ----------------------------------------------------------------------

std::optional<InstalledApp> UninstallerModel::selectedApp() const {
    // The ID is an application's path. Nothing is returned when m_apps has no entry for it, as
    // after a rescan that no longer finds the application, so callers must expect a set ID without
    // an application.
    if (!m_selectedAppID) return std::nullopt;
    const auto found = std::find_if(m_apps.begin(), m_apps.end(),
                                    [&](const InstalledApp& app) { return app.path == *m_selectedAppID; });
    if (found == m_apps.end()) return std::nullopt;
    return *found;
}

std::optional<kestrune::SystemFootprint> UninstallerModel::visibleSystemFootprint() const {
    if (!m_report) return std::nullopt;
    kestrune::SystemFootprint visible = m_report->systemFootprint;
    // Only the component list is rebuilt; the other fields of the copied footprint stay as the
    // report has them.
    visible.components.clear();
    for (const auto& component : m_report->systemFootprint.components) {
        const bool listedAsOwn =
            std::any_of(m_report->components.begin(), m_report->components.end(), [&](const AppComponent& own) {
                return own.path == component.path && own.ownership.kind != kestrune::Ownership::Kind::vendorWide;
            });
        // A component that isn't shared is shown as it is. A shared one is shown only if the
        // report also lists its path with an ownership other than vendor-wide, which ties it to
        // this application rather than just to its vendor.
        if (!component.isShared || listedAsOwn) visible.components.push_back(component);
    }
    return visible;
}

bool UninstallerModel::isOpenableUninstaller(const std::string& path) {
    std::string lower = path;
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // bytes of UTF-8 names can be as plain char. The lowered copy makes "Remove.PKG" match.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower.ends_with(".app") || lower.ends_with(".pkg");
}

std::vector<AppComponent> UninstallerModel::selectedAppData() const {
    std::vector<AppComponent> data;
    if (!m_report) return data;
    for (const AppComponent& component : m_report->components) {
        if (isAppDataCategory(component.category) && m_selection.contains(component.path)) data.push_back(component);
    }
    return data;
}

// The selection plays no part here: system parts are offered and removed as one group, apart from
// the choices made for the user's own files.
std::vector<AppComponent> UninstallerModel::adminRemovableComponents() const {
    std::vector<AppComponent> components;
    if (!m_report) return components;
    for (const AppComponent& component : m_report->components) {
        if (component.removal.kind == kestrune::RemovalDecision::Kind::adminRemovable) components.push_back(component);
    }
    return components;
}

std::optional<QString> UninstallerModel::measurementNote(const std::string& path) const {
    // Tested first, so a component being measured again shows that instead of the age of its old
    // size.
    if (m_refreshing.contains(path)) return text("Measuring again…");
    const auto measuredAt = m_measurer->measuredAt(path);
    if (!measuredAt) return std::nullopt;
    return text("Measured %1").arg(relativeAge(std::chrono::system_clock::now() - *measuredAt));
}

std::int64_t UninstallerModel::orphanSelectionSize() const {
    std::int64_t total = 0;
    for (const auto& group : m_orphans) {
        for (const auto& item : group.items) {
            // A selected path that isn't among the current groups adds nothing, so the total
            // covers only items that are listed.
            if (m_orphanSelection.contains(item.path)) total += item.size;
        }
    }
    return total;
}

std::int64_t UninstallerModel::orphansTotalSize() const {
    std::int64_t total = 0;
    for (const auto& group : m_orphans) total += group.totalSize();
    return total;
}

// Made at each call instead of being stored, so the access the application model reports at the
// moment of a publish or a removal counts, not the access it reported when the analysis began.
kestrune::RemovalPolicy UninstallerModel::currentPolicy() const {
    return kestrune::RemovalPolicy{app().fileOperations().policy(), app().fullDiskAccessGranted(),
                                   m_places.privileged.sandboxed};
}

bool UninstallerModel::isInstalledOrOwn(const std::string& bundleID, const std::string& ownBundleID,
                                        const kestrune::InstalledIdentifiers& installed) {
    // The added dot keeps com.example.apple from passing as part of com.example.app. Without the
    // empty test, an unset own identifier would match an empty bundleID and those that begin with
    // a dot.
    if (!ownBundleID.empty() && (bundleID == ownBundleID || bundleID.starts_with(ownBundleID + "."))) return true;
    return installed.contains(bundleID);
}

kestrune::FootprintContext UninstallerModel::context() const {
    kestrune::FootprintContext context;
    // The analysis compares against the list as it is now, so the applications must be loaded
    // before a selection can be analysed in full.
    context.apps = m_apps;
    context.systemLibrary = m_places.systemLibrary;
    context.receiptsDirectory = m_places.receiptsDirectory;
    context.hasFullDiskAccess = app().fullDiskAccessGranted();
    context.systemAutostartFolders = m_places.systemAutostartFolders;
    // Each of the three functions owns its InstalledIdentifiers, so the context can be moved to a
    // worker and used there without reaching back into the model.
    context.isInstalledByDesktop = [installed = kestrune::InstalledIdentifiers(m_places.installedIdentifiers)](
                                       const std::string& identifier) { return installed.contains(identifier); };
    // A menu entry that launches the analysed AppImage is its own, not another installation.
    context.isInstalledBesides = [installed = kestrune::InstalledIdentifiers(m_places.installedIdentifiers)](
                                     const std::string& identifier, const std::string& appPath) {
        return installed.containsBesides(identifier, appPath);
    };
    context.installedName = [installed = kestrune::InstalledIdentifiers(m_places.installedIdentifiers)](
                                const std::string& identifier, const std::string& appPath) {
        return installed.nameBesides(identifier, appPath);
    };
    return context;
}

// --- The simple card's choices ----------------------------------------------------------

template <typename Covers>
UninstallerModel::Choice UninstallerModel::choice(Covers covers) const {
    Choice choice;
    if (!m_report) return choice;
    using Kind = kestrune::SizeMeasurement::Kind;
    for (const AppComponent& component : m_report->components) {
        if (!covers(component)) continue;
        choice.paths.push_back(component.path);
        // A known size is added in full. A partial one adds what could be read and marks the total
        // as a minimum. An included one adds nothing, as its bytes are already part of another
        // component. Other kinds have no size to add and only set the mark. Known 30 MB, partial 5
        // MB and one included give 35 MB as a minimum.
        switch (component.measurement.kind) {
            case Kind::known: choice.bytes += component.measurement.footprint()->allocated; break;
            case Kind::partial:
                choice.bytes += component.measurement.footprint()->allocated;
                choice.isMinimum = true;
                break;
            case Kind::included: break;
            default: choice.isMinimum = true; break;
        }
    }
    return choice;
}

// Takes the category alone, without asking whether the component is removable, unlike the two
// choices below. A removable component therefore falls into exactly one of the three, and its
// bytes aren't counted twice across them.
UninstallerModel::Choice UninstallerModel::appChoice() const {
    return choice([](const AppComponent& component) { return component.category == ComponentCategory::application; });
}

UninstallerModel::Choice UninstallerModel::temporaryFilesChoice() const {
    return choice([](const AppComponent& component) {
        return component.removal.isRemovable() && component.category != ComponentCategory::application &&
               !isAppDataCategory(component.category);
    });
}

UninstallerModel::Choice UninstallerModel::personalDataChoice() const {
    return choice([](const AppComponent& component) {
        return component.removal.isRemovable() && isAppDataCategory(component.category);
    });
}

kestrune::FootprintTotals UninstallerModel::totals() const {
    if (!m_report) return {};
    // The paths are added to a copy, so asking for the totals neither changes the selection nor
    // emits a signal.
    std::unordered_set<std::string> chosen = m_selection;
    // The application and its launchers always go together.
    for (const AppComponent& component : m_report->components) {
        if (component.category == ComponentCategory::application) chosen.insert(component.path);
    }
    return kestrune::FootprintTotals(*m_report, chosen);
}

void UninstallerModel::setRemovesTemporaryFiles(bool removes) {
    // Edited as a copy and stored once, so listeners get one signal for the whole choice, and
    // selected paths outside the temporary files stay as they are.
    std::unordered_set<std::string> selection = m_selection;
    for (const std::string& path : temporaryFilesChoice().paths) {
        if (removes) {
            selection.insert(path);
        } else {
            selection.erase(path);
        }
    }
    setSelection(std::move(selection));
}

bool UninstallerModel::dataNeedsFullDiskAccess() const {
    if (!m_report) return false;
    // Looks at components of each category, not just at personal data, and needs only one that is
    // held back for this reason.
    return std::any_of(m_report->components.begin(), m_report->components.end(), [](const AppComponent& component) {
        return component.removal ==
               kestrune::RemovalDecision::notRemovable(kestrune::NotRemovableReason::needsFullDiskAccess);
    });
}

bool UninstallerModel::removesPersonalData() const {
    if (!m_includeAppData) return false;
    const Choice data = personalDataChoice();
    // std::all_of is true for an empty list, so without the first test the choice would show as
    // taken for an application that has no personal data.
    return !data.paths.empty() && std::all_of(data.paths.begin(), data.paths.end(),
                                              [&](const std::string& path) { return m_selection.contains(path); });
}

void UninstallerModel::setRemovesPersonalData(bool removes) {
    // This comes first because finishUninstall() wants both the flag and the selected path before
    // it touches data. With removes false, this call has already deselected the data, and nothing
    // is left to do.
    setIncludeAppData(removes);
    if (!removes) return;
    std::unordered_set<std::string> selection = m_selection;
    for (const std::string& path : personalDataChoice().paths) selection.insert(path);
    setSelection(std::move(selection));
}

std::vector<AppComponent> UninstallerModel::keptComponents() const {
    std::vector<AppComponent> kept;
    if (!m_report) return kept;
    const auto needsAccess = kestrune::RemovalDecision::notRemovable(kestrune::NotRemovableReason::needsFullDiskAccess);
    for (const AppComponent& component : m_report->components) {
        if (component.category == ComponentCategory::application) continue;
        if (component.ownership.kind == kestrune::Ownership::Kind::vendorWide) continue;
        // A component that only waits for Full Disk Access isn't listed as staying, because it
        // could be removed once access is granted; dataNeedsFullDiskAccess() reports that case.
        if (component.removal.isRemovable() || component.removal == needsAccess) continue;
        kept.push_back(component);
    }
    return kept;
}

// --- The application list -------------------------------------------------------------

void UninstallerModel::loadApps() {
    // A call during a running scan is dropped, not queued, and in that case the leftovers aren't
    // searched again either.
    if (m_isLoadingApps) return;
    setFlag(m_isLoadingApps, true);
    struct Loaded {
        std::vector<InstalledApp> apps;
        std::map<std::string, QImage> icons;
    };
    m_background->run(
        [inventory = m_places.inventory(), own = m_places.ownBundleID](std::stop_token) {
            Loaded loaded;
            loaded.apps = inventory.scanApplicationFolders();
            if (!own.empty()) {
                std::erase_if(loaded.apps, [&](const InstalledApp& app) { return app.bundleID == own; });
            }
            for (const InstalledApp& app : loaded.apps) {
                // Icons are read here only for files with an AppImage name; other applications get
                // no entry, and appIcon() then returns a null image.
                if (!kestrune::AppImage::hasAppImageName(kestrune::PathUtilities::lastPathComponent(app.path))) continue;
                if (QImage icon = decodedIcon(kestrune::AppImage::readIcon(app.path)); !icon.isNull()) {
                    loaded.icons.emplace(app.path, std::move(icon));
                }
            }
            return loaded;
        },
        [this](Loaded loaded) {
            if (loaded.icons != m_appIcons) {
                m_appIcons = std::move(loaded.icons);
                // setApps() returns early when the list is equal, so without this a changed icon
                // alone would not emit appsChanged().
                m_apps.clear();  // the list is shown again with the new icons
            }
            setApps(std::move(loaded.apps));
            setFlag(m_isLoadingApps, false);
            // The last check of running processes used the old list, so newly found applications
            // would have no state until the next tick. The timer exists only after
            // startObservingWorkspace().
            if (m_runningTimer) refreshRunningIDs();
        });
    // Started beside the scan, not after it: the search makes its own inventory and doesn't need
    // m_apps.
    loadOrphans();
}

// --- The detail of a selection ----------------------------------------------------------

void UninstallerModel::selectionChanged() {
    // Requesting a stop isn't enough, since a finished result may already be waiting to be
    // delivered. The new number makes the callbacks of the former selection return without storing
    // anything.
    ++m_detailGeneration;
    if (m_detailStop) m_detailStop->request_stop();
    m_detailStop.reset();
    ++m_refreshGeneration;
    if (m_refreshStop) m_refreshStop->request_stop();
    m_refreshStop.reset();
    // Comes before the new analysis so that folder changes of the former application can't start a
    // refresh for the new one.
    stopWatchingSizes();
    if (!m_refreshing.empty()) {
        m_refreshing.clear();
        emit detailStateChanged();
    }
    if (m_selectedAppID == leftoversID) loadOrphans();
    // The detail is emptied before the application is looked up. A selection without an
    // application, such as the leftovers, returns further down and must not keep the former
    // report, flags or error.
    setReport(std::nullopt);
    setSelection({});
    setFlag(m_isLoadingDetails, false);
    setFlag(m_isVerifyingSignature, false);
    setFlag(m_isMeasuring, false);
    setDetailError(std::nullopt);
    // Consent to remove personal data doesn't carry over; it has to be given again for the next
    // application.
    setIncludeAppData(false);
    m_canRemoveContainers = app().fullDiskAccessGranted();
    const std::optional<InstalledApp> selected = selectedApp();
    if (!selected) return;
    setFlag(m_isLoadingDetails, true);

    struct Analysis {
        AppFootprintReport report;
        std::shared_ptr<kestrune::EntitlementSnapshot> snapshot;
        // True when the signature result for the application itself was already known. It then
        // went into the first report, and the validation stage is skipped.
        bool validationCached = false;
    };
    const std::uint64_t generation = m_detailGeneration;
    // The first stage builds a report without measured sizes and with only the signature results
    // at hand, so there is something to show early. Sizes and missing signature results follow in
    // later stages.
    m_detailStop = m_background->run(
        [app = *selected, context = context(), inventory = m_places.inventory(), index = m_entitlementIndex,
         policy = currentPolicy()](std::stop_token stop) mutable {
            return runStage([&]() -> std::optional<Analysis> {
                auto snapshot = index->snapshot(context.apps, stop);
                if (!snapshot) return std::nullopt;
                std::vector<std::string> lookups{app.path};
                for (const auto& bundle : snapshot->embeddedBundlesOfApp(app.path)) lookups.push_back(bundle.path);
                for (const std::string& path : lookups) {
                    // A bundle without a cached result gets no entry here, rather than holding up
                    // the first report; startValidation() checks the signatures later.
                    if (auto cached = index->cachedValidation(path)) context.validation.emplace(path, *cached);
                }
                Analysis analysis;
                analysis.validationCached = context.validation.contains(app.path);
                // The context must take its copy before the next line moves the snapshot into
                // shared ownership for the validation stage.
                context.snapshot = *snapshot;
                analysis.snapshot = std::make_shared<kestrune::EntitlementSnapshot>(std::move(*snapshot));
                analysis.report = policy.apply(AppFootprintReport::build(app, context, inventory));
                // Building the report isn't given the stop token, so a stop requested during it is
                // noticed only here.
                if (stop.stop_requested()) return std::nullopt;
                return analysis;
            });
        },
        [this, generation](StageResult<Analysis> result) {
            if (generation != m_detailGeneration) return;
            if (result.failure) return pipelineFailed(generation, *result.failure);
            if (!result.value) return;
            Analysis& analysis = *result.value;
            // Passed as a copy, because the same report is moved into startMeasuring() below. The
            // true asks for a fresh selection; the later stages pass false so that the user's
            // choices are carried over.
            publish(analysis.report, true);
            setFlag(m_isLoadingDetails, false);
            setFlag(m_isMeasuring, true);
            startMeasuring(generation, std::move(analysis.report), analysis.snapshot, analysis.validationCached);
        });
}

namespace {

AppFootprintReport addingUserDataHints(AppFootprintReport report, bool hasFullDiskAccess) {
    // Runs on the worker as the last step of measuring, so reading inside containers doesn't hold
    // up the interface. Without Full Disk Access the report comes back unchanged, and with it only
    // containers whose access status is ok are looked into.
    if (!hasFullDiskAccess) return report;
    for (AppComponent& component : report.components) {
        if (component.category == ComponentCategory::container && component.access.kind == kestrune::AccessStatus::Kind::ok) {
            component.userData = kestrune::ContainerInspector::userDataHints(component.path, 5, 4000);
        }
    }
    return report;
}

}  // namespace

void UninstallerModel::startMeasuring(std::uint64_t generation, AppFootprintReport report,
                                      std::shared_ptr<kestrune::EntitlementSnapshot> snapshot, bool validationCached) {
    // Read here and captured by value, so the worker doesn't touch the application model.
    const bool fullDiskAccess = app().fullDiskAccessGranted();
    // Each stage replaces m_detailStop with its own stop source, so selectionChanged() stops
    // whichever stage is running at that moment.
    m_detailStop = m_background->run(
        [report = std::move(report), measurer = m_measurer, fullDiskAccess](std::stop_token stop) mutable {
            return runStage([&]() -> std::optional<AppFootprintReport> {
                auto measured = measurer->measure(std::move(report), fullDiskAccess, {}, {}, stop);
                if (!measured) return std::nullopt;
                return addingUserDataHints(std::move(*measured), fullDiskAccess);
            });
        },
        [this, generation, snapshot, validationCached](StageResult<AppFootprintReport> result) {
            if (generation != m_detailGeneration) return;
            if (result.failure) return pipelineFailed(generation, *result.failure);
            if (!result.value) return;
            publish(*result.value, false);
            setFlag(m_isMeasuring, false);
            // Has to follow the measurement, since the folders to watch are picked by whether they
            // got a size.
            watchSizes(*result.value);
            if (validationCached) return;
            setFlag(m_isVerifyingSignature, true);
            startValidation(generation, snapshot);
        });
}

void UninstallerModel::startValidation(std::uint64_t generation, std::shared_ptr<kestrune::EntitlementSnapshot> snapshot) {
    const std::optional<InstalledApp> selected = selectedApp();
    if (!selected) return;
    const bool fullDiskAccess = app().fullDiskAccessGranted();
    m_detailStop = m_background->run(
        [app = *selected, context = context(), inventory = m_places.inventory(), index = m_entitlementIndex,
         measurer = m_measurer, policy = currentPolicy(), snapshot, fullDiskAccess](std::stop_token stop) mutable {
            return runStage([&]() -> std::optional<AppFootprintReport> {
                auto validations = index->validateAll(app.path, *snapshot, stop);
                if (!validations) return std::nullopt;
                context.snapshot = *snapshot;
                context.validation = std::move(*validations);
                // The full signature results go into a newly built report, and that report has to
                // be measured again before it can replace the one on show.
                auto measured = measurer->measure(policy.apply(AppFootprintReport::build(app, context, inventory)),
                                                  fullDiskAccess, {}, {}, stop);
                if (!measured) return std::nullopt;
                return addingUserDataHints(std::move(*measured), fullDiskAccess);
            });
        },
        [this, generation](StageResult<AppFootprintReport> result) {
            if (generation != m_detailGeneration) return;
            if (result.failure) return pipelineFailed(generation, *result.failure);
            if (!result.value) return;
            publish(*result.value, false);
            setFlag(m_isVerifyingSignature, false);
        });
}

void UninstallerModel::pipelineFailed(std::uint64_t generation, const QString& message) {
    if (generation != m_detailGeneration) return;
    setFlag(m_isLoadingDetails, false);
    setFlag(m_isMeasuring, false);
    setFlag(m_isVerifyingSignature, false);
    // A failed measurement or validation leaves the report from the earlier stage in view, so the
    // message is shown only if the first stage failed and there is no report at all.
    if (!m_report) setDetailError(message);
}

void UninstallerModel::publish(AppFootprintReport report, bool resetSelection) {
    const kestrune::RemovalPolicy policy = currentPolicy();
    // The selection is fitted to the new report before that report is stored. This has to come
    // before the move below, and it means listeners of reportChanged() already find a selection
    // that matches.
    setSelection(policy.filterSelection(m_selection, report, resetSelection));
    setReport(std::move(report));
}

// --- Measuring ---------------------------------------------------------------------------

void UninstallerModel::watchSizes(const AppFootprintReport& report) {
    stopWatchingSizes();
    std::vector<std::string> roots;
    for (const AppComponent& component : report.components) {
        // Only folders that got a full or partial size are worth watching, as a change elsewhere
        // has no number to correct. Group containers are left out whatever their size.
        const bool measured = component.measurement.kind == kestrune::SizeMeasurement::Kind::known ||
                              component.measurement.kind == kestrune::SizeMeasurement::Kind::partial;
        if (component.identity && component.identity->isDirectory && measured &&
            component.category != ComponentCategory::groupContainer) {
            roots.push_back(component.path);
        }
        // Caps the number of watches. Components are taken in report order, so those after the
        // limit are not watched, and their sizes change only with a requested refresh.
        if (roots.size() == maxWatchedFolders) break;
    }
    if (roots.empty()) return;
    const std::uint64_t generation = m_detailGeneration;
    // Adding one watch per folder of a large tree takes a while: started on a worker.
    m_background->run(
        [roots = std::move(roots), poster = m_background->poster(), generation, this](std::stop_token) {
            // The callback doesn't touch the model itself. It posts a function that does, and this
            // function tests the generation when it runs, because the selection may have changed
            // between the event and its delivery.
            auto stream = std::make_shared<kestrune::FSEventsStream>(
                roots, [poster, generation, this](const kestrune::FileSystemChangeSet& changes, bool) {
                    poster->post([this, generation, changes] {
                        if (generation != m_detailGeneration || !m_report) return;
                        // In this case the listed folders can't be relied on to be complete, so
                        // all components count as changed.
                        if (changes.requiresFullRescan) {
                            std::set<std::string> all;
                            for (const auto& component : m_report->components) all.insert(component.path);
                            sizesChanged(all);
                        } else {
                            sizesChanged(changes.changedDirectories);
                        }
                    });
                });
            // If the stream can't start, an empty pointer is returned and the detail simply goes
            // without automatic updates.
            if (!stream->start(std::nullopt, std::chrono::duration<double>(2.0))) stream.reset();
            return stream;
        },
        [this, generation](std::shared_ptr<kestrune::FSEventsStream> stream) {
            if (!stream) return;
            if (generation != m_detailGeneration) {
                // The selection changed while the stream was starting. It was not yet in
                // m_sizeWatcher, so stopWatchingSizes() could not reach it and it must be stopped
                // here.
                stream->stop();
                return;
            }
            m_sizeWatcher = std::move(stream);
        });
}

void UninstallerModel::stopWatchingSizes() {
    if (m_sizeWatcher) m_sizeWatcher->stop();
    m_sizeWatcher.reset();
    // Stopping the stream leaves a batch that may already be waiting. The timer and the pending
    // set are cleared too, or the old folders would be compared with the next application's
    // components.
    m_changeDebounce->stop();
    m_pendingChanges.clear();
}

void UninstallerModel::sizesChanged(const std::set<std::string>& folders) {
    if (folders.empty()) return;
    // Done at once and not after the delay, so that another measurement started in the meantime
    // doesn't use the outdated sizes.
    m_measurer->invalidate(std::vector<std::string>(folders.begin(), folders.end()));
    m_pendingChanges.insert(folders.begin(), folders.end());
    // Starting a running timer restarts it, so a run of changes leads to one refresh after the
    // folders have been quiet for the whole delay.
    m_changeDebounce->start(m_places.sizeChangeDebounce);
}

// No set means all components; an empty set means none and starts no work. A given done is called
// on the early returns and also after the worker, even when its result was out of date or had
// failed, so callers can wait on it.
void UninstallerModel::refreshSizes(std::optional<std::set<std::string>> paths, std::function<void()> done) {
    if (!m_report) {
        if (done) done();
        return;
    }
    std::set<std::string> wanted;
    if (paths) {
        wanted = std::move(*paths);
    } else {
        for (const AppComponent& component : m_report->components) wanted.insert(component.path);
    }
    if (wanted.empty()) {
        if (done) done();
        return;
    }
    // A newer refresh replaces a running one: the old job is asked to stop, and if it finishes
    // anyway its report fails the generation test in the callback.
    ++m_refreshGeneration;
    if (m_refreshStop) m_refreshStop->request_stop();
    m_refreshing.insert(wanted.begin(), wanted.end());
    emit detailStateChanged();
    const std::uint64_t generation = m_refreshGeneration;
    const std::uint64_t detail = m_detailGeneration;
    m_refreshStop = m_background->run(
        [report = *m_report, measurer = m_measurer, fullDiskAccess = app().fullDiskAccessGranted(),
         refresh = std::unordered_set<std::string>(wanted.begin(), wanted.end())](std::stop_token stop) mutable {
            return runStage([&]() -> std::optional<AppFootprintReport> {
                auto measured = measurer->measure(std::move(report), fullDiskAccess, refresh, {}, stop);
                if (!measured) return std::nullopt;
                return std::move(*measured);
            });
        },
        [this, generation, detail, wanted, done](StageResult<AppFootprintReport> result) {
            // Both counters must match: the first rules out an overtaken refresh, the second a
            // former selection. A failed measurement isn't reported; the sizes on show just stay.
            const bool current = generation == m_refreshGeneration && detail == m_detailGeneration;
            if (current && result.value && m_report && m_report->app.path == result.value->app.path) {
                publish(std::move(*result.value), false);
            }
            // After a change of selection the set has been cleared and may already hold paths of
            // the new application, so an old callback must leave it alone.
            if (detail == m_detailGeneration) {
                for (const std::string& path : wanted) m_refreshing.erase(path);
                emit detailStateChanged();
            }
            if (done) done();
        });
}

void UninstallerModel::refreshSelectedSizes(std::function<void()> done) {
    if (!m_report) {
        if (done) done();
        return;
    }
    std::set<std::string> paths;
    for (const AppComponent& component : m_report->components) {
        // The application's own path is included even when it isn't selected, because it goes with
        // every uninstall and its size is part of the totals.
        if (m_selection.contains(component.path) || component.path == m_report->app.path) paths.insert(component.path);
    }
    refreshSizes(std::move(paths), std::move(done));
}

// --- Running applications ----------------------------------------------------------------

void UninstallerModel::startObservingWorkspace() {
    // The timer's existence marks that observing has begun. It makes a second call harmless and
    // tells loadApps() whether to check the processes after a scan.
    if (m_runningTimer) return;
    m_runningTimer = new QTimer(this);
    m_runningTimer->setInterval(m_places.runningRefreshInterval);
    connect(m_runningTimer, &QTimer::timeout, this, &UninstallerModel::refreshRunningIDs);
    m_runningTimer->start();
    // Gives a first result right away instead of after a whole interval.
    refreshRunningIDs();
}

void UninstallerModel::refreshRunningIDs() {
    // A check that takes longer than the interval is not joined by a second one; the tick is
    // skipped, and the callback opens the way for the next.
    if (m_refreshingRunning) return;
    m_refreshingRunning = true;
    std::vector<std::string> paths;
    for (const InstalledApp& app : m_apps) paths.push_back(app.path);
    m_background->run(
        [procRoot = m_places.procRoot, paths = std::move(paths)](std::stop_token) {
            return RunningApplications::runningPaths(procRoot, ::getuid(), paths);
        },
        [this](std::set<std::string> running) {
            m_refreshingRunning = false;
            if (running == m_runningIDs) return;
            m_runningIDs = std::move(running);
            emit detailStateChanged();
        });
}

// The number that terminate() returns isn't used. A new look at the processes decides what counts
// as running, so an application that is still open stays marked.
void UninstallerModel::quitApp(const InstalledApp& app) {
    m_background->run(
        [procRoot = m_places.procRoot, path = app.path](std::stop_token) {
            return RunningApplications::terminate(procRoot, ::getuid(), path);
        },
        [this](int) { refreshRunningIDs(); });
}

// --- Uninstall -------------------------------------------------------------------------------

void UninstallerModel::reportLeftInPlace(const std::vector<AppComponent>& refused) {
    std::vector<std::string> paths;
    for (const AppComponent& component : refused) paths.push_back(component.path);
    app().setAlert(AppAlert{QUuid::createUuid(), text("Some Items Were Left in Place"), leftInPlaceMessage(paths), {}});
}

QImage UninstallerModel::appIcon(const std::string& path) const {
    const auto found = m_appIcons.find(path);
    return found == m_appIcons.end() ? QImage() : found->second;
}

bool UninstallerModel::needsAdministrator(const std::string& path) const {
    // A function set in the places replaces the standard test.
    return m_places.needsAdministrator ? m_places.needsAdministrator(path)
                                       : kestrune::PrivilegedRemovalScript::needsAdministrator(path);
}

bool UninstallerModel::selectedAppNeedsAdministrator() const {
    const std::optional<InstalledApp> selected = selectedApp();
    return selected && needsAdministrator(selected->path);
}

// Reports a missing program itself, with the title that fits the kind of removal, so a caller that
// gets false only has to stop.
bool UninstallerModel::canAskAdministrator(AdministratorRemoval removal) {
    const auto missing = PrivilegedRemover::missingProgram(m_places.privileged);
    if (!missing) return true;
    const std::optional<InstalledApp> selected = selectedApp();
    alertAdministratorFailure(removal, selected ? QString::fromStdString(selected->name) : QString(), *missing);
    return false;
}

void UninstallerModel::alertAdministratorFailure(AdministratorRemoval removal, const QString& appName,
                                                 const PrivilegedRemover::Failure& failure) {
    const QString title = removal == AdministratorRemoval::app ? text("Couldn’t Move %1 to the Trash").arg(appName)
                                                               : text("Couldn’t Remove System Items");
    app().setAlert(AppAlert{QUuid::createUuid(), title, failure.description(), {}});
}

void UninstallerModel::uninstall(bool withData, std::function<void()> done) {
    // The early returns go through this, so a caller waiting on done is told even when nothing was
    // removed.
    auto finish = [done] {
        if (done) done();
    };
    const std::optional<InstalledApp> selected = selectedApp();
    // The choices come from the report, so it must belong to the selected application. While the
    // first analysis is still running there is no report, and the call does nothing but finish.
    if (!selected || !m_report || m_report->app.path != selected->path) return finish();
    // Asks for the processes now instead of using m_runningIDs, which is only as fresh as the last
    // timer tick. An application that is still running is not removed.
    if (!RunningApplications::processesOf(m_places.procRoot, ::getuid(), selected->path).empty()) return finish();
    // Noted before anything moves, because the folder watch may see the bundle disappear at once,
    // and the removal would be announced as if it had been done elsewhere. The note is taken back
    // if the application stays.
    if (!selected->bundleID.empty()) m_uninstalledHere.insert(selected->bundleID);

    // The bundle the user may not move goes through the administrator's route.
    if (!needsAdministrator(selected->path)) {
        finishUninstall(*selected, false, withData, std::move(done));
        return;
    }
    const auto fail = [this, app = *selected](const PrivilegedRemover::Failure& failure) {
        m_uninstalledHere.erase(app.bundleID);
        // A dismissed password dialog is the user's answer, not an error.
        if (failure.kind == PrivilegedRemover::Failure::Kind::cancelled) return;
        alertAdministratorFailure(AdministratorRemoval::app, QString::fromStdString(app.name), failure);
    };
    if (m_places.privileged.sandboxed) {
        fail(PrivilegedRemover::Failure::failed(text("Not available in this version.")));
        return finish();
    }
    // Checked against the application folders before the privileged program is asked for anything,
    // so a bundle outside them ends in an alert.
    if (!kestrune::PrivilegedRemovalScript::isAllowedAppBundle(selected->path,
                                                               m_places.inventory().applicationFolders())) {
        fail(PrivilegedRemover::Failure::notAllowed(selected->path));
        return finish();
    }
    // The outcome arrives later, when the selection may be a different one. The application is
    // therefore captured as a copy and not looked up again.
    PrivilegedRemover::moveToTrash(
        {selected->path}, m_places.privileged, this,
        [this, app = *selected, fail, withData, done](PrivilegedRemover::Outcome outcome) mutable {
            const bool moved = std::any_of(outcome.moved.begin(), outcome.moved.end(),
                                           [&](const auto& item) { return item.first == app.path; });
            // Recorded before the failure is looked at, so that items which did reach the Trash
            // are on record even if the run ended badly.
            this->app().recordPrivilegedTrash(outcome.moved);
            // A failure matters here only if the bundle did not move. If it moved and something
            // else went wrong, the uninstall goes on with the remaining parts.
            if (outcome.failure && !moved) {
                fail(*outcome.failure);
                if (done) done();
                return;
            }
            // The bundle is in the Trash (an item already gone counts too:
            // the program passes over it and reports nothing).
            finishUninstall(app, true, withData, std::move(done));
        });
}

// Second half of both routes. With bundleHandled true the privileged program has dealt with the
// bundle and only its launchers and the chosen parts remain; with false the bundle joins the same
// batch.
void UninstallerModel::finishUninstall(const InstalledApp& app, bool bundleHandled, bool withData,
                                       std::function<void()> done) {
    std::vector<AppComponent> chosen;
    std::optional<AppComponent> bundle;
    std::vector<AppComponent> launchers;  // its menu entries: they go with it
    // The selection may have changed while the administrator's route was running. The report then
    // belongs to another application, so none of its components are taken.
    if (m_report && m_report->app.path == app.path) {
        for (const AppComponent& component : m_report->components) {
            if (component.category == ComponentCategory::application) {
                if (component.path == app.path) {
                    bundle = component;
                } else {
                    launchers.push_back(component);
                }
                continue;
            }
            if (!m_selection.contains(component.path)) continue;
            // Personal data needs two agreements, the model's flag and the caller's withData, on
            // top of being selected. If either is missing, the data stays.
            if (isAppDataCategory(component.category) && !(m_includeAppData && withData)) continue;
            chosen.push_back(component);
        }
    }
    // The decisions in the report may be old, so the chosen parts are divided again under the
    // present policy; what it refuses is reported and not moved.
    auto [allowed, refused] = currentPolicy().partition(chosen, kestrune::RemovalDecision::removable());
    // The bundle itself must still be the one analysed: a copy put in its
    // place since (another version, a link) is not the user's choice.
    bool trashBundle = !bundleHandled;
    if (trashBundle && bundle && bundle->identity && !bundle->identity->matches(app.path)) {
        trashBundle = false;
        // Put first because leftInPlaceMessage() names only the first eight items, and the
        // application itself must be among them.
        refused.insert(refused.begin(), *bundle);
    }
    // A launcher of an application that stays would still work: it stays too.
    if (trashBundle || bundleHandled) {
        auto [launchersAllowed, launchersRefused] =
            currentPolicy().partition(launchers, kestrune::RemovalDecision::removable());
        allowed.insert(allowed.end(), launchersAllowed.begin(), launchersAllowed.end());
        refused.insert(refused.end(), launchersRefused.begin(), launchersRefused.end());
    }
    if (!refused.empty()) reportLeftInPlace(refused);

    std::vector<kestrune::FileOperationRequest> requests;
    std::vector<std::string> paths;
    for (const AppComponent& component : allowed) {
        requests.push_back({kestrune::FileOperationRequest::TrashAppData{component.path}});
        paths.push_back(component.path);
    }
    if (trashBundle) {
        // The bundle is a different kind of request from its data and launchers, and it is added
        // after them. Its path is added at the same point so that its state is captured with the
        // others.
        requests.push_back({kestrune::FileOperationRequest::Trash{app.path}});
        paths.push_back(app.path);
    }
    // Common ending of both routes. If the application is gone, the selection and the report are
    // emptied; if not, they stay so the user can try again. The list is reloaded in both cases,
    // since parts may have moved either way.
    auto clearIfGone = [this, app, done](bool gone) {
        if (gone) {
            m_selectedAppID.reset();
            emit selectedAppIDChanged();
            setReport(std::nullopt);
            setSelection({});
        } else {
            // The application stays, so a later removal by other means is news.
            m_uninstalledHere.erase(app.bundleID);
        }
        loadApps();
        if (done) done();
    };
    // Nothing is left to move. After the administrator's route that means the uninstall is
    // complete; otherwise the bundle was held back and the application stays selected.
    if (requests.empty()) {
        clearIfGone(bundleHandled);
        return;
    }
    this->app().performBatch(std::move(requests), currentStates(paths), false,
                             [app, bundleHandled, clearIfGone](const kestrune::BatchOperationResult& result) {
                                 // True from the start when the bundle was already handled, so a
                                 // part that fails in this batch doesn't bring the application
                                 // back. Otherwise the bundle's own path must be among the
                                 // successes: moving only its data isn't an uninstall.
                                 bool gone = bundleHandled;
                                 for (const auto& outcome : result.succeededOutcomes()) {
                                     if (outcome.sourcePath == app.path) gone = true;
                                 }
                                 clearIfGone(gone);
                             });
}

void UninstallerModel::removeSystemParts(std::function<void()> done) {
    // Divided again under the present policy, as the report may be older than the current state.
    // Refused items are reported even if nothing remains to be removed.
    auto [allowed, refused] =
        currentPolicy().partition(adminRemovableComponents(), kestrune::RemovalDecision::adminRemovable());
    if (!refused.empty()) reportLeftInPlace(refused);
    if (allowed.empty()) {
        if (done) done();
        return;
    }
    std::vector<std::string> paths;
    for (const AppComponent& component : allowed) paths.push_back(component.path);
    removeSystemItems(std::move(paths), std::move(done));
}

void UninstallerModel::removeSystemItems(std::vector<std::string> paths, std::function<void()> done) {
    // Stays set until the outcome arrives; both endings in the callback clear it.
    setRemovingSystemItems(true);
    PrivilegedRemover::remove(paths, m_places.privileged, this, [this, done](PrivilegedRemover::Outcome outcome) {
        // What reached the Trash is recorded whatever the ending.
        app().recordPrivilegedTrash(outcome.moved);
        // A dismissed password dialog is the user's answer: no alert, and
        // the lists stay as they were.
        if (outcome.failure && outcome.failure->kind == PrivilegedRemover::Failure::Kind::cancelled &&
            outcome.moved.empty()) {
            setRemovingSystemItems(false);
            if (done) done();
            return;
        }
        // A dismissed dialog gets here as well if something had already moved, because the lists
        // then have to be read again.
        if (outcome.failure) alertAdministratorFailure(AdministratorRemoval::systemParts, {}, *outcome.failure);
        // The report still lists the removed parts, so a selected application is analysed from the
        // start; this also resets its choices.
        if (selectedApp()) selectionChanged();
        loadOrphans();
        setRemovingSystemItems(false);
        if (done) done();
    });
}

// --- Leftovers ----------------------------------------------------------------------------

void UninstallerModel::showLeftovers() {
    app().setSelection(SidebarSection::uninstaller);
    setSelectedAppID(std::string(leftoversID));
    // Needed when the leftovers were already selected: setSelectedAppID() then returns early and
    // starts no search.
    loadOrphans();
}

// Works only from the places it is given, so it can run on a worker. The list, the check before a
// removal and the removal notices all use it and thus agree on what counts as a leftover.
std::vector<kestrune::OrphanGroup> UninstallerModel::findOrphans(const UninstallerPlaces& places) {
    const kestrune::InstalledIdentifiers installed(places.installedIdentifiers);
    return kestrune::OrphanGroup::findAll(
        places.inventory(), places.systemLibrary,
        [&](const std::string& identifier) { return isInstalledOrOwn(identifier, places.ownBundleID, installed); },
        places.systemAutostartFolders);
}

void UninstallerModel::loadOrphans() {
    m_hasLoadedOrphans = true;
    if (m_isLoadingOrphans) {
        m_reloadOrphans = true;  // what changed meanwhile may not be in the running search
        return;
    }
    m_isLoadingOrphans = true;
    m_reloadOrphans = false;
    m_canRemoveContainers = app().fullDiskAccessGranted();
    emit orphansChanged();
    m_background->run(
        [places = m_places](std::stop_token) { return findOrphans(places); },
        [this](std::vector<kestrune::OrphanGroup> groups) {
            std::set<std::string> found;
            for (const auto& group : groups) {
                for (const auto& item : group.items) found.insert(item.path);
            }
            std::set<std::string> kept;
            // Choices survive a reload only for items that are still found, so a path that has
            // vanished can't be passed on to a later removal.
            for (const std::string& path : m_orphanSelection) {
                if (found.contains(path)) kept.insert(path);
            }
            // Assigned directly and not through setOrphanSelection(), which would emit a signal
            // while the old groups are still in place.
            m_orphanSelection = std::move(kept);
            m_isLoadingOrphans = false;
            setOrphans(std::move(groups));
            // Possible only because the loading flag was cleared above. However many calls came
            // during the search, they lead to one further search.
            if (m_reloadOrphans) loadOrphans();
        });
}

void UninstallerModel::removeSelectedOrphans(std::function<void()> done) {
    m_canRemoveContainers = app().fullDiskAccessGranted();
    const kestrune::AppInventory inventory = m_places.inventory();
    std::vector<std::string> paths;
    for (const std::string& path : m_orphanSelection) {  // ascending
        // Without Full Disk Access a selected container is passed over before anything is tried.
        // If that leaves no paths, the call just finishes.
        if (!m_canRemoveContainers && inventory.isContainer(path)) continue;
        paths.push_back(path);
    }
    if (paths.empty()) {
        if (done) done();
        return;
    }
    struct Checked {
        std::vector<std::string> kept;
        std::vector<std::string> refused;
        std::map<std::string, kestrune::ExpectedItemState> states;
    };
    // Just before the move, the search runs again: an item whose application
    // was installed meanwhile, or that went away, is not a leftover any more.
    m_background->run(
        [places = m_places, paths](std::stop_token) {
            const auto groups = findOrphans(places);
            std::set<std::string> stillLeft;
            for (const auto& group : groups) {
                for (const auto& item : group.items) stillLeft.insert(item.path);
            }
            Checked checked;
            for (const std::string& path : paths) {
                (stillLeft.contains(path) ? checked.kept : checked.refused).push_back(path);
            }
            // Taken on the worker right after the search, so the state the file service compares
            // with is as recent as the check that approved the item.
            checked.states = currentStates(checked.kept);
            return checked;
        },
        [this, done](Checked checked) {
            if (!checked.refused.empty()) {
                app().setAlert(AppAlert{QUuid::createUuid(), text("Some Items Were Left in Place"),
                                        leftInPlaceMessage(checked.refused), {}});
            }
            // All the items were refused. The alert has been set, and the reload shows what is
            // really left.
            if (checked.kept.empty()) {
                setOrphanSelection({});
                loadOrphans();
                if (done) done();
                return;
            }
            std::vector<kestrune::FileOperationRequest> requests;
            for (const std::string& path : checked.kept) {
                requests.push_back({kestrune::FileOperationRequest::TrashAppData{path}});
            }
            app().performBatch(std::move(requests), std::move(checked.states), false,
                               [this, done](const kestrune::BatchOperationResult&) {
                                   // The choices are dropped whatever the result of the batch; an
                                   // item that could not be moved appears again, unselected, after
                                   // the reload.
                                   setOrphanSelection({});
                                   loadOrphans();
                                   if (done) done();
                               });
        });
}

// --- The removed-application watch ------------------------------------------------------

void UninstallerModel::startWatchingApplications() {
    // One watcher is enough, so a second call does nothing. In a sandbox no folders are watched,
    // and removals are not announced.
    if (m_folderWatcher || m_places.privileged.sandboxed) return;
    const kestrune::AppInventory inventory = m_places.inventory();
    QStringList folders;
    for (const std::string& folder : inventory.applicationFolders()) {
        const auto status = kestrune::FileStat::lstat(folder);
        // lstat() doesn't follow links, so a missing folder and a link to a folder are both passed
        // over.
        if (status && status->isDirectory()) folders.push_back(QString::fromStdString(folder));
    }
    if (folders.isEmpty()) return;
    m_folderWatcher = new QFileSystemWatcher(this);
    m_folderWatcher->addPaths(folders);
    connect(m_folderWatcher, &QFileSystemWatcher::directoryChanged, this,
            &UninstallerModel::applicationFoldersChanged);
    const std::uint64_t generation = m_removalGeneration;
    m_background->run([inventory](std::stop_token) { return inventory.scanApplicationFolders(); },
                      [this, generation](std::vector<InstalledApp> apps) {
                          // This scan gives the list that later checks compare with. It is dropped
                          // if a folder changed or the places were replaced meanwhile, since it
                          // may be out of date; after a folder change the check itself fills the
                          // list.
                          if (generation == m_removalGeneration && m_knownApps.empty()) {
                              m_knownApps = keyedByPath(apps);
                          }
                      });
}

void UninstallerModel::applicationFoldersChanged() {
    ++m_removalGeneration;  // a check still running is stale now
    // Each event restarts the delay, so a burst ends in one check. An update that deletes a bundle
    // and puts a new one in its place within that time isn't taken for a removal.
    m_removalCheck->start(m_places.removalCheckDelay);
}

UninstallerModel::RemovalScan UninstallerModel::findRemovedApps(const UninstallerPlaces& places,
                                                               const std::map<std::string, InstalledApp>& knownApps) {
    const kestrune::AppInventory inventory = places.inventory();
    // Returns both the applications installed now, which become the next list to compare with, and
    // those that are gone, each with the bytes it left behind.
    RemovalScan scan;
    scan.installed = inventory.scanApplicationFolders();
    // What is left is what the Leftovers screen would list for it, by the
    // same installed test: another installation's live data is not counted.
    std::optional<std::vector<kestrune::OrphanGroup>> orphans;
    std::set<std::string> identifiers;
    for (const InstalledApp& app : scan.installed) {
        if (!app.bundleID.empty()) identifiers.insert(app.bundleID);
    }
    for (const auto& [path, app] : knownApps) {
        // Moved or renamed: the identifier is still installed. An
        // application without one is judged by its path alone.
        if (!app.bundleID.empty() && identifiers.contains(app.bundleID)) continue;
        // An application can be absent from the scan while something still exists at its path; it
        // then doesn't count as removed.
        if (kestrune::FileStat::lstat(path)) continue;
        std::int64_t bytes = 0;
        if (!app.bundleID.empty()) {
            // The search is slow, so it runs only once an application has really gone, and one
            // result serves all the removed applications of this check.
            if (!orphans) orphans = findOrphans(places);
            bytes = leftoverBytes(*orphans, app.bundleID);
        }
        // An application without an identifier is listed with 0 bytes, because leftovers are
        // matched by identifier; checkForRemovedApps() then passes over it.
        scan.removed.emplace_back(app, bytes);
    }
    return scan;
}

QString UninstallerModel::removalTitle(const InstalledApp& app) {
    return text("%1 Was Removed").arg(QString::fromStdString(app.name));
}

QString UninstallerModel::removalBody(std::int64_t leftoverBytes) {
    return text("It left %1 of files in your app data folders. Click to review and remove them.")
        .arg(QString::fromStdString(kestrune::ByteFormat::string(leftoverBytes)));
}

void UninstallerModel::checkForRemovedApps() {
    const std::uint64_t generation = m_removalGeneration;
    m_background->run(
        [places = m_places, known = m_knownApps](std::stop_token) { return findRemovedApps(places, known); },
        [this, generation](RemovalScan scan) {
            if (generation != m_removalGeneration) return;  // a newer event started a newer check
            // Replaced before the announcements, so a removal is reported once and not again at
            // the next folder event.
            m_knownApps = keyedByPath(scan.installed);
            // An empty list may simply not have been asked for yet, and a running scan must not be
            // doubled, so only a list already in use is read again.
            if (!m_isLoadingApps && !m_apps.empty()) loadApps();
            for (const auto& [removed, bytes] : scan.removed) {
                if (bytes <= 0) continue;
                if (!m_places.ownBundleID.empty() && removed.bundleID == m_places.ownBundleID) continue;
                // The user removed this one here and has already seen the choices, so a notice
                // about its leftovers would be noise.
                if (m_uninstalledHere.contains(removed.bundleID)) continue;
                if (!app().settings().offerCleanupAfterRemoval()) continue;
                // Started before the notice goes out, so the search is already under way when the
                // user clicks on it.
                loadOrphans();
                announceRemoval(removed, bytes);
            }
        });
}

void UninstallerModel::announceRemoval(const InstalledApp& removed, std::int64_t leftoverBytes) {
    // Only an outright refusal stops the notice; any other state still goes on to post().
    if (app().notifications().authorization() == NotificationAuthorization::denied) return;
    // The prefix is what start() looks for when a notification is clicked. The bundle identifier
    // after it keeps the notices of different applications apart.
    const QString identifier = QStringLiteral("removed-") + QString::fromStdString(removed.bundleID);
    app().notifications().post(identifier, removalTitle(removed), removalBody(leftoverBytes));
    emit removalAnnounced(identifier);
}

}  // namespace stellwick
