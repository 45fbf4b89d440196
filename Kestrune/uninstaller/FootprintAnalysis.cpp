/*
 * Builds the footprint report of one application by running a fixed series of phases on one
 * `Analysis` object. The phases search by identifier, app group, receipt, background job, name and
 * system footprint, and hand each find to `recordComponent`, where the first record of a path
 * wins. Folders that cannot be read are gathered through `listFolder` and `markInaccessible`.
 * Early phases learn identifiers, family words, install locations and job hosts that later ones
 * read, so their order matters. `report` finally moves the results out.
 */
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <unordered_set>

#include "Kestrune/foundation/FileStat.hpp"
#include "Kestrune/foundation/LocalizedText.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Kestrune/foundation/ProtectedPathPolicy.hpp"
#include "Kestrune/scanning/DirectoryReader.hpp"
#include "Kestrune/uninstaller/AppEntitlementIndex.hpp"
#include "Kestrune/uninstaller/AppFootprintReport.hpp"
#include "Kestrune/uninstaller/AutostartEntry.hpp"
#include "Kestrune/uninstaller/DesktopIntegration.hpp"
#include "Kestrune/uninstaller/OrphanGroup.hpp"
#include "Kestrune/uninstaller/PropertyList.hpp"

namespace kestrune {
namespace {

using Relevance = InaccessibleLocation::Relevance;

// Changes ASCII letters only and does not depend on the locale; other bytes, such as those of
// UTF-8 letters, stay as they are and the length is kept.
std::string lowercased(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return result;
}

// ASCII letters only: digits, punctuation and the bytes of accented letters end a word in
// `letterWords`.
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Empty pieces are left out, so ".a..b" split at '.' gives "a" and "b".
std::vector<std::string> splitDropEmpty(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    while (!text.empty()) {
        const std::size_t at = text.find(separator);
        // When no separator is left, `at` is `npos` and `substr` takes the whole rest as the last
        // piece.
        if (const std::string_view piece = text.substr(0, at); !piece.empty()) pieces.emplace_back(piece);
        if (at == std::string_view::npos) break;
        text.remove_prefix(at + 1);
    }
    return pieces;
}

// The text lower-cased and cut at every character that is not a letter.
std::vector<std::string> letterWords(std::string_view text) {
    // For example, "com.acme.Sync2Helper" gives "com", "acme", "sync" and "helper": the digit cuts
    // the name, while a change from small to capital letter does not.
    std::vector<std::string> words;
    std::string word;
    for (const char c : text) {
        if (isLetter(c)) {
            word += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        } else if (!word.empty()) {
            words.push_back(std::move(word));
            // A moved-from string holds an unspecified value, so it is cleared before the next
            // word is gathered.
            word.clear();
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

// Brings application names into one form for comparison with package ids: "Foo Bar.app" becomes
// "foo_bar.app".
std::string underscoredLower(std::string_view text) {
    std::string result = lowercased(text);
    std::replace(result.begin(), result.end(), ' ', '_');
    return result;
}

// Words too common to tell one product family from another. As a family word, one of these would
// tie unrelated items of the same vendor to the family. Entries must be lower case, because the
// words compared with them are.
constexpr std::string_view genericGroupWords[] = {"group", "groups", "shared", "share", "common", "widget", "widgets",
                                                  "data",  "team",   "apps",   "app",   "com",    "org",    "net"};
// Roles of helper bundles rather than product names. They are dropped when words are taken from
// bundle identifiers in `walkInstallLocations`; words from app groups are not tested against this
// list.
constexpr std::string_view helperWords[] = {"helper",   "helpers", "agent",   "daemon",
                                            "service",  "launcher", "updater", "update"};

// Takes the array by reference so that its length is part of the type and lists of different sizes
// can share the function. The comparison is exact.
template <std::size_t N>
bool isOneOf(std::string_view word, const std::string_view (&list)[N]) {
    return std::find(std::begin(list), std::end(list), word) != std::end(list);
}

// The rows that give a path in the user's Library its category; the name
// search walks the same rows.
struct LibraryRow {
    // Relative to the user's Library and without a slash at the end; `libraryCategory` expects the
    // slash to follow it in the path.
    std::string_view folder;
    ComponentCategory category;
};
// "Preferences/ByHost" needs its own row because the name search reads just the direct entries of
// a folder, and because its names are parsed differently.
constexpr LibraryRow libraryRows[] = {
    {"Application Support", ComponentCategory::applicationSupport},
    {"Caches", ComponentCategory::caches},
    {"Preferences/ByHost", ComponentCategory::preferences},
    {"Preferences", ComponentCategory::preferences},
    {"Saved Application State", ComponentCategory::savedState},
    {"Containers", ComponentCategory::container},
    {"Group Containers", ComponentCategory::groupContainer},
    {"Logs", ComponentCategory::logs},
    {"HTTPStorages", ComponentCategory::webData},
    {"WebKit", ComponentCategory::webData},
    {"Cookies", ComponentCategory::webData},
    {"Application Scripts", ComponentCategory::applicationScripts},
    {"LaunchAgents", ComponentCategory::launchAgent},
};

// Folders in which an unreadable place may hide the application's own data. They are compared as
// whole relative paths, so a subfolder of one of them does not count.
constexpr std::string_view appSpecificFolders[] = {"Containers",  "Group Containers", "Application Support",
                                                   "Preferences", "Preferences/ByHost", "Caches",
                                                   "Application Scripts"};

// Looked up below both the user's and the system Library by `searchPlugins`.
constexpr std::string_view pluginFolders[] = {"QuickLook", "Spotlight", "PreferencePanes", "Services",
                                              "Internet Plug-Ins"};

// What is known about one unreadable folder; the folder's path is the key in `m_inaccessible`.
struct Place {
    AccessStatus access;
    Relevance relevance = Relevance::optional;
    bool fullDiskAccessMayHelp = false;
};

// Sorts error numbers into what the user can act on: device and connection failures mean the
// volume is gone, EPERM and EACCES mean a missing right, and the rest keep the system's own text.
AccessStatus accessForErrno(int number) {
    switch (number) {
        case EIO:
        case ENXIO:
        case ENODEV:
        case ENOTCONN:
        case ETIMEDOUT: return AccessStatus::volumeUnavailable();
        case EPERM:
        case EACCES: return AccessStatus::permissionDenied();
        default: return AccessStatus::error(std::strerror(number));
    }
}

// The working state of one analysis: what was recorded, what could not be
// read, and what the phases learn for the later ones.
class Analysis {
public:
    // The initializers run in the order the members are declared, so `m_home` must stay declared
    // before `m_userLibrary`, which is built from it.
    Analysis(const InstalledApp& app, const FootprintContext& context, const AppInventory& inventory)
        : m_app(app),
          m_context(context),
          m_inventory(inventory),
          m_home(inventory.homeDirectory()),
          m_userLibrary(m_home == "/" ? "/Library" : PathUtilities::joined(m_home, "Library")),
          m_identifier(app.bundleID) {
        const std::vector<std::string> appDataFolders = inventory.library().appDataFolders();
        // Keeps a folder only if the Library model lists it among the application data folders;
        // otherwise the member becomes empty, and the later phases take empty as "do not look
        // here".
        const auto inHome = [&](const std::string& folder) -> std::string {
            return std::find(appDataFolders.begin(), appDataFolders.end(), folder) != appDataFolders.end() ? folder
                                                                                                            : "";
        };
        const StandardFolders::BaseFolders& xdg = inventory.library().baseFolders();
        m_dataHome = inHome(xdg.dataHome);
        m_configHome = inHome(xdg.configHome);
        m_cacheHome = inHome(xdg.cacheHome);
        m_stateHome = inHome(xdg.stateHome);
        // Without an accepted config home there is no autostart folder either; joining onto the
        // empty text would name some other path.
        m_autostart = m_configHome.empty() ? "" : inHome(PathUtilities::joined(m_configHome, "autostart"));
        m_sandboxData = inHome(PathUtilities::joined(m_home, ".var/app"));
    }

    AppFootprintReport run();

private:
    std::string inUserLibrary(std::string_view relative) const {
        return PathUtilities::joined(m_userLibrary, relative);
    }
    std::string inSystemLibrary(std::string_view relative) const {
        return PathUtilities::joined(m_context.systemLibrary, relative);
    }

    bool isAppSpecificFolder(const std::string& folder) const;
    void markInaccessible(const std::string& folder, AccessStatus access, Relevance relevance);
    void recordComponent(const std::string& path, ComponentCategory category, std::vector<Evidence> evidence,
                         Ownership ownership, SizeMeasurement measurement = SizeMeasurement::pending(),
                         std::vector<std::string> members = {});
    std::vector<RawDirectoryEntry> listFolder(const std::string& folder, bool appSpecific);
    ComponentCategory libraryCategory(const std::string& path) const;
    std::string installedAppName(const std::string& appPath) const;
    static bool isWithinAny(const std::vector<std::string>& folders, const std::string& path);
    // A folder or file that a desktop or a freedesktop.org standard owns,
    // directly in an XDG folder: never one application's, whatever the names.
    bool isDesktopOwnedItem(const std::string& path) const {
        if (!ProtectedPathPolicy::isDesktopOwnedName(PathUtilities::lastPathComponent(path))) return false;
        const std::string parent = PathUtilities::parentPath(path);
        // Compares the direct parent only, so a desktop-owned name deeper inside an application's
        // folder is still recorded. Empty folders are passed over, as they stand for places not in
        // use.
        for (const std::string* folder : {&m_dataHome, &m_configHome, &m_cacheHome, &m_stateHome, &m_sandboxData}) {
            if (!folder->empty() && *folder == parent) return true;
        }
        return false;
    }
    bool isUserAutostartEntry(const std::string& path) const {
        return !m_autostart.empty() && PathUtilities::parentPath(path) == m_autostart;
    }
    // Callers skip such an entry instead of recording it, as it belongs with the system's own
    // autostart entry and not with this application.
    bool overridesSystemAutostart(const std::string& path) const {
        return isUserAutostartEntry(path) &&
               AutostartEntry::staysWithTheSystem(path, m_context.systemAutostartFolders);
    }

    // Family knowledge.
    std::optional<std::string> firstFamilyWord(std::string_view text) const;
    static bool isRelatedIdentifier(const std::string& identifier, const std::unordered_set<std::string>& set);
    std::optional<std::string> hostAppForLabel(const std::string& name) const;
    std::optional<Evidence> familyEvidence(const std::string& name, const std::string& path) const;
    void addFamilyWord(const std::string& word, const std::string& label);

    void recordApplication();
    void probeFolders();
    void recordNamedLeftovers();
    void recordMenuEntries();
    void recordEmbeddedBundles();
    void recordAppGroups();
    void learnFamilyFromGroups();
    void recordReceipts();
    void walkInstallLocations();
    void indexJobs();
    void searchLibraryByName();
    void recordCrashReports();
    void searchPlugins();
    void recordSystemWideItems();
    void recordSystemFootprint(const SystemFootprint& footprint);
    AppFootprintReport report(SystemFootprint systemFootprint);

    // These references are not owned: the application, context and inventory must outlive the
    // analysis. `build` ensures this by using a temporary that ends within the call.
    const InstalledApp& m_app;
    const FootprintContext& m_context;
    const AppInventory& m_inventory;
    const std::string m_home;
    const std::string m_userLibrary;
    // Refers to the identifier inside `m_app`, so it shares that object's lifetime.
    const std::string& m_identifier;
    // The XDG folders that stand in for Library folders; empty when the
    // Library does not count one of them (outside the home).
    std::string m_dataHome, m_configHome, m_cacheHome, m_stateHome, m_autostart, m_sandboxData;

    std::vector<AppComponent> m_components;
    // Paths already recorded. A path enters after its status was read, so one that was absent or
    // unreadable can be tried again by a later phase.
    std::unordered_set<std::string> m_seen;
    // An ordered map, because `report` relies on the path order for its stable sort.
    std::map<std::string, Place> m_inaccessible;

    // The application's identifier and those of its embedded bundles, filled by
    // `recordEmbeddedBundles`. Later phases use it both to accept plug-ins and to pass over names
    // that were handled before.
    std::unordered_set<std::string> m_ownedIdentifiers;
    // Identifiers of the other applications and their embedded bundles. A vendor-prefixed item
    // related to one of these is left out, since it has a likelier owner.
    std::unordered_set<std::string> m_otherIdentifiers;
    std::vector<std::string> m_otherAppPaths;
    // Groups that at least one other application claims too; the family words are drawn from
    // these.
    std::vector<std::string> m_sharedGroups;
    std::optional<std::pair<std::string, std::string>> m_vendor;  // prefix, display name
    std::string m_lowerVendorName;
    std::string m_lowerIdentifier;
    std::string m_appFileName;
    std::unordered_set<std::string> m_otherAppFileNames;
    std::unordered_set<std::string> m_otherAppNames;
    // A vector and not a map, because the order decides which label wins when several are equally
    // short.
    std::vector<std::pair<std::string, std::string>> m_familyWords;  // word, label; in insertion order
    // Chosen once from the words of the shared groups. Words that `walkInstallLocations` adds
    // later widen the matching but do not change this name, and without a name no family evidence
    // is given.
    std::optional<std::string> m_familyName;
    // Filled only from receipts that carry a family word. Whatever lies inside one of these
    // folders counts as the family's, so a folder that is too general must not get in.
    std::vector<std::string> m_installLocations;
    std::set<std::string> m_familyBundleIDs;
    std::vector<std::pair<std::string, std::string>> m_jobHostApps;  // label, application path
    // Programs run by jobs that lie in an install location or whose label holds a family word;
    // used to recognise shared helper tools.
    std::unordered_set<std::string> m_familyPrograms;
};

// The test is for the exact folder, not for paths below it: "Library/Caches" qualifies and
// "Library/Caches/com.acme.app" does not. Logs and LaunchAgents are not in the list, so a failure
// there stays optional.
bool Analysis::isAppSpecificFolder(const std::string& folder) const {
    if (folder.starts_with(m_userLibrary + "/")) {
        const std::string_view relative = std::string_view(folder).substr(m_userLibrary.size() + 1);
        if (std::find(std::begin(appSpecificFolders), std::end(appSpecificFolders), relative) !=
            std::end(appSpecificFolders)) {
            return true;
        }
    }
    // Their counterparts here: data, config and cache homes and ~/.var/app.
    for (const std::string* counterpart : {&m_dataHome, &m_configHome, &m_cacheHome, &m_sandboxData}) {
        if (!counterpart->empty() && *counterpart == folder) return true;
    }
    return false;
}

// Keeps one entry per folder. The latest failure replaces the status, but the relevance can only
// rise, so a later general search cannot play down a folder that an earlier phase found important.
void Analysis::markInaccessible(const std::string& folder, AccessStatus access, Relevance relevance) {
    // Full disk access is suggested only for a refused permission and only while it has not been
    // granted; it would not bring back a missing volume.
    const bool mayHelp = access.kind == AccessStatus::Kind::permissionDenied && !m_context.hasFullDiskAccess;
    // `Place` takes a copy of `access`, so the argument is still whole when an existing entry is
    // updated below.
    auto [place, inserted] = m_inaccessible.try_emplace(folder, Place{access, relevance, mayHelp});
    if (inserted) return;
    place->second.access = std::move(access);
    place->second.fullDiskAccessMayHelp = mayHelp;
    place->second.relevance = std::max(place->second.relevance, relevance);
}

void Analysis::recordComponent(const std::string& path, ComponentCategory category, std::vector<Evidence> evidence,
                               Ownership ownership, SizeMeasurement measurement, std::vector<std::string> members) {
    // The first record of a path wins with its evidence and ownership, so phases with firmer
    // grounds should run before those that guess from names. Desktop-owned items are refused here,
    // which covers all phases at once.
    if (m_seen.contains(path) || isDesktopOwnedItem(path)) return;
    const auto status = FileStat::read(path);
    if (!status) {
        const int number = status.error().code;
        // Most candidate paths are built from patterns and may well not exist. Absence, also when
        // a parent is not a folder, is a normal outcome and leaves no trace in the report.
        if (number == ENOENT || number == ENOTDIR) return;
        const std::string parent = PathUtilities::parentPath(path);
        // An unreadable item weighs more if it would have been the application's own or one of its
        // group containers. The parent must also be an app-specific folder for the report to say
        // so.
        const bool claimsOwnData = ownership.kind == Ownership::Kind::verifiedExclusive ||
                                   category == ComponentCategory::groupContainer;
        // The parent is named, not the item: whether the item exists is unknown, and the report
        // lists places that could not be searched.
        markInaccessible(parent, accessForErrno(number),
                         claimsOwnData && isAppSpecificFolder(parent) ? Relevance::appSpecific : Relevance::optional);
        return;
    }
    m_seen.insert(path);
    AppComponent component;
    component.path = path;
    component.category = category;
    component.evidence = std::move(evidence);
    component.ownership = std::move(ownership);
    component.access = AccessStatus::ok();
    // Records which item was seen, by device, inode, type and modification time, so that a
    // different item found later under the same path can be told apart.
    component.identity = ItemIdentity{status->device, status->inode, status->isSymbolicLink(), status->isDirectory(),
                                      status->modified};
    component.measurement = std::move(measurement);
    // This phase of the work decides nothing about removal; each component leaves it marked as
    // display only.
    component.removal = RemovalDecision::notRemovable(NotRemovableReason::displayOnly);
    component.members = std::move(members);
    m_components.push_back(std::move(component));
}

// Lists a folder for the searching phases. A missing folder is simply empty; other failures also
// give an empty list but are noted through `markInaccessible`, so callers need no error handling
// of their own.
std::vector<RawDirectoryEntry> Analysis::listFolder(const std::string& folder, bool appSpecific) {
    auto listing = readDirectory(folder);
    if (listing) return std::move(*listing);
    const ScanIssue& issue = listing.error();
    AccessStatus access;
    switch (issue.kind) {
        case ScanIssue::Kind::notFound: return {};
        case ScanIssue::Kind::permissionDenied: access = AccessStatus::permissionDenied(); break;
        case ScanIssue::Kind::volumeUnavailable: access = AccessStatus::volumeUnavailable(); break;
        case ScanIssue::Kind::unreadable: access = AccessStatus::error(issue.message); break;
    }
    // Both must hold: the caller asks for the higher relevance, and the folder is one where the
    // application keeps data. Passing true for some other folder has no effect.
    markInaccessible(folder, std::move(access),
                     appSpecific && isAppSpecificFolder(folder) ? Relevance::appSpecific : Relevance::optional);
    return {};
}

// The category follows from the folder that holds the path, whatever the item's name. Paths
// outside the known folders fall back to application support, so a result is given for any input.
ComponentCategory Analysis::libraryCategory(const std::string& path) const {
    const std::string base = m_userLibrary + "/";
    if (path.starts_with(base)) {
        const std::string_view relative = std::string_view(path).substr(base.size());
        for (const LibraryRow& row : libraryRows) {
            // A slash must follow the folder name: "Caches/com.acme.app" is a cache, while
            // "CachesOld/x" is not and falls through to application support.
            if (relative.starts_with(row.folder) && relative.size() > row.folder.size() &&
                relative[row.folder.size()] == '/') {
                return row.category;
            }
        }
        return ComponentCategory::applicationSupport;
    }
    // The XDG folders that stand in for Library folders; autostart lies in
    // the config home, so it is asked first.
    const std::pair<const std::string*, ComponentCategory> counterparts[] = {
        {&m_autostart, ComponentCategory::launchAgent}, {&m_sandboxData, ComponentCategory::container},
        {&m_cacheHome, ComponentCategory::caches},       {&m_configHome, ComponentCategory::preferences},
        {&m_stateHome, ComponentCategory::logs},         {&m_dataHome, ComponentCategory::applicationSupport},
    };
    for (const auto& [folder, category] : counterparts) {
        // The slash is added for the same reason as above: a sibling folder whose name merely
        // begins alike must not match. The folder itself does not match either.
        if (!folder->empty() && path.starts_with(*folder + "/")) return category;
    }
    return ComponentCategory::applicationSupport;
}

// Prefers the name from the list of installed applications. A path not on that list is named after
// its last component with ".app" taken out, so "/Applications/Foo.app" gives "Foo".
std::string Analysis::installedAppName(const std::string& appPath) const {
    for (const InstalledApp& app : m_context.apps) {
        if (app.path == appPath) return app.name;
    }
    std::string name = PathUtilities::lastPathComponent(appPath);
    for (std::size_t at = name.find(".app"); at != std::string::npos; at = name.find(".app", at)) name.erase(at, 4);
    return name;
}

// Compares standardized paths by whole components: "/opt/foo" contains itself and "/opt/foo/bin",
// but not "/opt/foobar". The root needs its own case, as adding a slash to it would give "//",
// which no standardized path starts with.
bool Analysis::isWithinAny(const std::vector<std::string>& folders, const std::string& path) {
    const std::string standardPath = PathUtilities::standardize(path);
    for (const std::string& folder : folders) {
        const std::string standardFolder = PathUtilities::standardize(folder);
        if (standardPath == standardFolder || (standardFolder == "/" && standardPath.starts_with("/")) ||
            standardPath.starts_with(standardFolder + "/")) {
            return true;
        }
    }
    return false;
}

// Goes through the words of the text in order and returns the first that is a known family word.
// Whole words are compared, so the family word "sync" is found in "com.acme.Sync-Agent" but not in
// "com.acme.Synchro".
std::optional<std::string> Analysis::firstFamilyWord(std::string_view text) const {
    for (const std::string& word : letterWords(text)) {
        for (const auto& [key, label] : m_familyWords) {
            if (key == word) return word;
        }
    }
    return std::nullopt;
}

// Two identifiers are related if they are equal or one continues the other after a dot.
// "com.acme.app" is related to "com.acme.app.helper" and to "com.acme", but not to
// "com.acme.app2". Case matters here.
bool Analysis::isRelatedIdentifier(const std::string& identifier, const std::unordered_set<std::string>& set) {
    for (const std::string& member : set) {
        if (member == identifier || identifier.starts_with(member + ".") || member.starts_with(identifier + ".")) {
            return true;
        }
    }
    return false;
}

// Finds the application whose job the name belongs to. Exact labels are tried first over the whole
// list, so a looser match that stands earlier cannot hide an exact one.
std::optional<std::string> Analysis::hostAppForLabel(const std::string& name) const {
    for (const auto& [label, path] : m_jobHostApps) {
        if (label == name) return path;
    }
    for (const auto& [label, path] : m_jobHostApps) {
        // A job often carries a longer name than the data it works with: "com.acme.sync" also
        // finds the labels "com.acme.sync.agent" and "com.acme.syncDaemon". The first such label
        // in the list decides.
        if (label.starts_with(name + ".") || label == name + "Daemon" || label == name + "Agent" ||
            label == name + "Helper" || label == name + "Service") {
            return path;
        }
    }
    return std::nullopt;
}

// Tries three grounds in turn: an identifier found in an install location, a path inside such a
// location, and a family word in the name. The first that holds supplies the detail shown to the
// user. `name` is compared exactly with the bundle identifiers, so callers pass it with its
// original case.
std::optional<Evidence> Analysis::familyEvidence(const std::string& name, const std::string& path) const {
    if (!m_familyName) return std::nullopt;
    const std::string& family = *m_familyName;
    if (m_familyBundleIDs.contains(name)) {
        return Evidence::productFamily(family, localizedFormat("installed by the %@ installer", {family}));
    }
    if (isWithinAny(m_installLocations, path)) {
        return Evidence::productFamily(family, localizedFormat("in a folder the %@ installer created", {family}));
    }
    if (const auto word = firstFamilyWord(name)) {
        // `firstFamilyWord` returns the lower-case key; this second look finds the label, which
        // keeps the spelling of the group.
        for (const auto& [key, label] : m_familyWords) {
            if (key == *word) {
                return Evidence::productFamily(family,
                                               localizedFormat("named like the shared app group “%@”", {label}));
            }
        }
    }
    return std::nullopt;
}

// The first label for a word stays. Words from shared groups come first, so their spelling is not
// replaced by the lower-case words taken from bundle identifiers.
void Analysis::addFamilyWord(const std::string& word, const std::string& label) {
    for (const auto& [key, existing] : m_familyWords) {
        if (key == word) return;
    }
    m_familyWords.emplace_back(word, label);
}

// The bundle or AppImage itself.
void Analysis::recordApplication() {
    // Recorded before the other phases, so a later find of the same path cannot replace this
    // evidence.
    recordComponent(m_app.path, ComponentCategory::application, {Evidence::bundleIdentifier(m_identifier)},
                    Ownership::verifiedExclusive());
}

// Only whether these folders can be read.
void Analysis::probeFolders() {
    // The lists are dropped on purpose: `listFolder` notes a failure as a side effect. Only the
    // ByHost folder can count as app-specific here, as the autostart folders are not in
    // `appSpecificFolders`.
    listFolder(inUserLibrary("Preferences/ByHost"), true);
    listFolder(inUserLibrary("LaunchAgents"), false);
    if (!m_autostart.empty()) listFolder(m_autostart, false);
}

// The items named after the identifier or the name.
void Analysis::recordNamedLeftovers() {
    // Another installation of the same identifier (a package, a Flatpak) uses
    // these names for its live data: shown, never the application's own. The
    // desktop entries that launch this application are its own, no evidence.
    const bool installedElsewhere =
        m_context.isInstalledBesides ? m_context.isInstalledBesides(m_identifier, m_app.path)
                                     : m_context.isInstalledByDesktop && m_context.isInstalledByDesktop(m_identifier);
    // Named as its menu entry names it, where it has one.
    std::string otherInstallation = m_identifier;
    if (installedElsewhere && m_context.installedName) {
        // Without a menu name, the identifier stands in as the name of the other installation.
        if (auto name = m_context.installedName(m_identifier, m_app.path)) otherInstallation = std::move(*name);
    }
    for (const AppInventory::LeftoverCandidate& candidate : m_inventory.leftoverCandidates(m_app)) {
        if (overridesSystemAutostart(candidate.path)) continue;
        const ComponentCategory category = libraryCategory(candidate.path);
        // A certain candidate is tied by the identifier and belongs to the application unless
        // another installation uses it too. The rest match by name alone, and since two
        // applications can share a name, their ownership stays uncertain.
        if (candidate.isCertain) {
            recordComponent(candidate.path, category, {Evidence::bundleIdentifier(m_identifier)},
                            installedElsewhere ? Ownership::shared({otherInstallation}) : Ownership::verifiedExclusive());
        } else {
            recordComponent(candidate.path, category, {Evidence::nameMatch(m_app.name)},
                            Ownership::uncertain(UncertainReason::nameOnly));
        }
    }
}

// The menu entries of the data home that launch this application: what the
// desktop made when it integrated an AppImage. Found by their program, not
// their names, so they go with the application whatever its identifier.
void Analysis::recordMenuEntries() {
    // An empty data home means it is not one of the counted folders; joining onto it would search
    // some other place.
    if (m_dataHome.empty()) return;
    const std::string folder = PathUtilities::joined(m_dataHome, "applications");
    for (const RawDirectoryEntry& entry : listFolder(folder, false)) {
        if (!entry.name.ends_with(".desktop") || !entry.stat.isRegularFile()) continue;
        const std::string path = PathUtilities::joined(folder, entry.nameOnDisk());
        const auto program = AutostartEntry::program(path);
        // The program decides, not the file name. An entry with no readable program is passed
        // over, as nothing then links it to the application.
        if (program && AutostartEntry::launches(*program, m_app.path)) {
            recordComponent(path, ComponentCategory::application, {Evidence::launchdProgram(*program)},
                            Ownership::verifiedExclusive());
            // Its icons, MIME types and metainfo were written with it.
            for (const std::string& file : DesktopIntegration::filesOf(path, m_dataHome)) {
                // These files get the launcher's program as evidence, since it is the launcher
                // that ties them to the application. One that was recorded before is ignored by
                // `recordComponent`.
                recordComponent(file, ComponentCategory::application, {Evidence::launchdProgram(*program)},
                                Ownership::verifiedExclusive());
            }
        }
    }
}

// The Library items of the bundles inside the application.
void Analysis::recordEmbeddedBundles() {
    const std::vector<IndexedBundle> embedded = m_context.snapshot.embeddedBundlesOfApp(m_app.path);
    // The set must be complete before later phases run: `learnFamilyFromGroups` uses it to tell
    // other applications' identifiers from the application's own.
    m_ownedIdentifiers.insert(m_identifier);
    for (const IndexedBundle& bundle : embedded) m_ownedIdentifiers.insert(bundle.bundleID);
    for (const IndexedBundle& bundle : embedded) {
        const std::string& id = bundle.bundleID;
        // The items named after the main identifier were recorded by `recordNamedLeftovers`, which
        // also weighs whether another installation shares them.
        if (id == m_identifier) continue;
        // Builds the usual places for one identifier and lets `recordComponent` drop those that do
        // not exist. For "com.acme.app.share", the preferences file tried is
        // "Preferences/com.acme.app.share.plist".
        for (const std::string& relative :
             {"Containers/" + id, "Application Scripts/" + id, "Application Support/" + id, "Caches/" + id,
              "Preferences/" + id + ".plist", "HTTPStorages/" + id, "Saved Application State/" + id + ".savedState",
              "Logs/" + id}) {
            const std::string path = inUserLibrary(relative);
            recordComponent(path, libraryCategory(path), {Evidence::embeddedIdentifier(id)},
                            Ownership::verifiedExclusive());
        }
    }
}

// The application's app groups, shared or its own.
void Analysis::recordAppGroups() {
    // The groups confirmed by validated signatures of the application or one of its embedded
    // bundles. A bundle without a validation result adds none, so its groups count as unconfirmed.
    std::set<std::string> verifiedGroups;
    std::vector<std::string> bundlePaths{m_app.path};
    for (const IndexedBundle& bundle : m_context.snapshot.embeddedBundlesOfApp(m_app.path)) {
        bundlePaths.push_back(bundle.path);
    }
    for (const std::string& path : bundlePaths) {
        if (const auto status = m_context.validation.find(path); status != m_context.validation.end()) {
            for (const std::string& group : status->second.verifiedGroups()) verifiedGroups.insert(group);
        }
    }
    const auto appStatus = m_context.validation.find(m_app.path);
    // No entry means validation has not run yet, which must stay distinct from a signature that
    // was checked and failed.
    const SignatureStatus::Kind appSignature =
        appStatus == m_context.validation.end() ? SignatureStatus::Kind::notYetValidated : appStatus->second.kind;
    for (const std::string& group : m_context.snapshot.appGroupsOfApp(m_app.path)) {
        const std::vector<std::string> claimants = m_context.snapshot.appsClaimingGroup(group, m_app.path);
        const bool validated = verifiedGroups.contains(group);
        Ownership ownership;
        // A claim by another application comes before the signature tests: the data is shared even
        // if this application's own claim is not confirmed.
        if (!claimants.empty()) {
            std::vector<std::string> names;
            for (const std::string& claimant : claimants) names.push_back(installedAppName(claimant));
            ownership = Ownership::shared(std::move(names));
            m_sharedGroups.push_back(group);
        } else if (validated) {
            // No other claimant is known, but that proves little if some application could not be
            // inspected, because it might claim the group as well. Ownership is then left
            // uncertain.
            ownership = m_context.snapshot.uninspectable.empty()
                            ? Ownership::associated()
                            : Ownership::uncertain(UncertainReason::inventoryIncomplete);
        } else if (appSignature == SignatureStatus::Kind::invalid || appSignature == SignatureStatus::Kind::unreadable ||
                   appSignature == SignatureStatus::Kind::malformed ||
                   appSignature == SignatureStatus::Kind::unsigned_) {
            // The application's signature was checked and cannot back the claim; the last branch
            // below is for a group whose check is still open or did not confirm it.
            ownership = Ownership::uncertain(UncertainReason::signatureInvalid);
        } else {
            ownership = Ownership::uncertain(UncertainReason::signatureNotValidated);
        }
        const Evidence evidence = Evidence::appGroup(group, validated);
        // The container is listed but its size is not measured, for privacy. `ownership` is passed
        // as a copy because the scripts folder of the same group needs it next.
        recordComponent(inUserLibrary("Group Containers/" + group), ComponentCategory::groupContainer, {evidence},
                        ownership, SizeMeasurement::notInspected(NotInspectedReason::privacy));
        recordComponent(inUserLibrary("Application Scripts/" + group), ComponentCategory::applicationScripts,
                        {evidence}, ownership);
    }
}

// The vendor, the other installed things and the family words of
// the shared app groups.
void Analysis::learnFamilyFromGroups() {
    // Runs after the groups and embedded bundles are known, since it reads `m_sharedGroups` and
    // `m_ownedIdentifiers`. What it stores is used by the receipt, name, plug-in and system
    // phases.
    m_vendor = SystemFootprint::vendorPrefix(m_identifier);
    m_lowerVendorName = m_vendor ? lowercased(m_vendor->second) : "";
    m_lowerIdentifier = lowercased(m_identifier);
    for (const InstalledApp& app : m_context.apps) {
        // Told apart by identifier here and by path below, so a second copy of the same
        // application adds its path and names but not its identifier.
        if (!m_ownedIdentifiers.contains(app.bundleID)) m_otherIdentifiers.insert(app.bundleID);
        if (app.path != m_app.path) {
            m_otherAppPaths.push_back(app.path);
            m_otherAppFileNames.insert(underscoredLower(PathUtilities::lastPathComponent(app.path)));
            m_otherAppNames.insert(underscoredLower(app.name));
        }
    }
    // Adds the bundles embedded in other applications, so that their helpers and extensions are
    // not taken for the vendor's loose items.
    for (const IndexedBundle& bundle : m_context.snapshot.bundles) {
        if (!m_ownedIdentifiers.contains(bundle.bundleID)) m_otherIdentifiers.insert(bundle.bundleID);
    }
    m_appFileName = underscoredLower(PathUtilities::lastPathComponent(m_app.path));

    for (const std::string& group : m_sharedGroups) {
        const std::vector<std::string> pieces = splitDropEmpty(group, '.');
        // Skips the first piece, a team or "group" prefix. With the vendor name "Acme",
        // "group.com.acme.OfficeSuite" leaves one word: "com" is too short, "acme" is the vendor,
        // and "officesuite" is kept with the label "OfficeSuite".
        for (std::size_t index = 1; index < pieces.size(); ++index) {
            const std::string word = lowercased(pieces[index]);
            // Words under four letters, words with digits or signs, general words and the vendor's
            // own name say nothing about a family within the vendor's products.
            if (word.size() < 4 || !std::all_of(word.begin(), word.end(), isLetter) ||
                isOneOf(word, genericGroupWords) || word == m_lowerVendorName) {
                continue;
            }
            addFamilyWord(word, pieces[index]);
        }
    }
    // The shortest label; the first of equal length.
    for (const auto& [word, label] : m_familyWords) {
        // The strict comparison keeps the earlier label when two have the same length.
        if (!m_familyName || label.size() < m_familyName->size()) m_familyName = label;
    }
}

// Installer receipts that name the application or its vendor.
void Analysis::recordReceipts() {
    const std::string& folder = m_context.receiptsDirectory;
    // A receipt is judged in steps: first as one of the application, then as one of another
    // installed application, which is skipped, then as the family's, and last as one of the vendor
    // in general.
    for (const RawDirectoryEntry& entry : listFolder(folder, false)) {
        const std::string name(entry.nameOnDisk());
        if (!name.ends_with(".plist")) continue;
        // Cuts the six characters of ".plist", which the check above has shown to be there.
        const std::string packageID = name.substr(0, name.size() - 6);
        const std::string lower = lowercased(packageID);
        // The third test finds package ids that contain the bundle's file name: for "Foo Bar.app"
        // it looks for "foo_bar.app".
        const bool namesApp = lower == m_lowerIdentifier || lower.starts_with(m_lowerIdentifier + ".") ||
                              lower.find(m_appFileName) != std::string::npos;
        const bool namesVendor = m_vendor && lower.starts_with(lowercased(m_vendor->first));
        if (!namesApp && !namesVendor) continue;
        const std::string path = PathUtilities::joined(folder, name);
        const auto list = PropertyList::readDictionary(path);
        // The receipt counts even if its property list cannot be read; the version then stays
        // unknown and the file name empty.
        const std::optional<std::string> version = list ? list->text("PackageVersion") : std::nullopt;
        const std::string fileName = list ? list->text("PackageFileName").value_or("") : "";
        std::vector<Evidence> evidence{Evidence::receipt(packageID, version)};
        const auto listedOnly = SizeMeasurement::notInspected(NotInspectedReason::listedOnly);
        if (namesApp) {
            // A matching name does not prove that the package installed this very copy, so the
            // ownership stays uncertain and the receipt is listed without a size.
            recordComponent(path, ComponentCategory::receipt, evidence,
                            Ownership::uncertain(UncertainReason::receiptMatch), listedOnly);
            continue;
        }
        const bool namesOtherApp = std::any_of(m_otherAppFileNames.begin(), m_otherAppFileNames.end(),
                                               [&](const std::string& other) {
                                                   return lower.find(other) != std::string::npos;
                                               });
        const std::vector<std::string> lowerPieces = splitDropEmpty(lower, '.');
        // The last piece often names the product: "com.acme.package.foo_bar" ends in "foo_bar",
        // which is the compared form of an application called "Foo Bar".
        const std::string lastPiece = lowerPieces.empty() ? "" : lowerPieces.back();
        // One sign of another installed application is enough to leave the receipt out, as it
        // would otherwise be shown as the vendor's or the family's here.
        if (namesOtherApp || isRelatedIdentifier(packageID, m_otherIdentifiers) || m_otherAppNames.contains(lastPiece)) {
            continue;
        }
        std::optional<std::string> word;
        if (m_familyName) {
            // The package id is asked first; the file name of the installer is a second chance
            // when the id holds no family word.
            word = firstFamilyWord(packageID);
            if (!word) word = firstFamilyWord(fileName);
        }
        if (word) {
            const std::string shown = fileName.empty() ? packageID : fileName;
            evidence.push_back(
                Evidence::productFamily(*m_familyName, localizedFormat("installer %@", {shown})));
            recordComponent(path, ComponentCategory::receipt, evidence, Ownership::productFamily(*m_familyName),
                            listedOnly);
            if (!list) continue;
            const auto prefix = list->text("InstallPrefixPath");
            if (!prefix || prefix->empty()) continue;
            // The prefix is taken from the root: "Library/Acme" becomes "/Library/Acme".
            const std::string location = PathUtilities::standardize("/" + *prefix);
            // General folders are refused, together with what lies below them, because the whole
            // content of an install location counts as the family's. With "/" in the list, every
            // path would match. A location that no longer exists is of no use either.
            if (location == "/" ||
                isWithinAny({"/private/tmp", "/tmp", "/Applications", "/Library/Caches"}, location) ||
                !FileStat::lstat(location)) {
                continue;
            }
            m_installLocations.push_back(location);
        } else if (m_vendor) {
            recordComponent(path, ComponentCategory::receipt, evidence, Ownership::vendorWide(m_vendor->second),
                            listedOnly);
        }
    }
}

// A bounded walk of the install locations for the family's bundles.
void Analysis::walkInstallLocations() {
    for (const std::string& location : m_installLocations) {
        // An explicit stack with the depth of each folder; the location itself has depth 0.
        std::vector<std::pair<std::string, int>> stack{{location, 0}};
        while (!stack.empty()) {
            // A limit on the work, tested before each folder is listed. The set can grow past 64
            // by what the last folder adds, and once it is reached the remaining locations are not
            // walked either.
            if (m_familyBundleIDs.size() > 63) break;
            const auto [folder, depth] = stack.back();
            stack.pop_back();
            for (const RawDirectoryEntry& entry : listFolder(folder, false)) {
                if (!entry.stat.isDirectory()) continue;
                const std::string child = PathUtilities::joined(folder, entry.nameOnDisk());
                // A bundle found is also walked like other folders, so applications nested inside
                // it are found as well.
                if (PathUtilities::lowercasedExtension(child) == "app") {
                    if (auto identifier = AppEntitlementIndex::readBundleIdentifier(child)) {
                        m_familyBundleIDs.insert(std::move(*identifier));
                    }
                }
                // Folders of depth 0 to 4 are listed, so a bundle can be found up to five levels
                // below the location.
                if (depth <= 3) stack.emplace_back(child, depth + 1);
            }
        }
    }
    for (const std::string& identifier : m_familyBundleIDs) {
        for (const std::string& word : letterWords(identifier)) {
            // "com.acme.sync.helper" leaves only "sync" if the vendor is "Acme": "com" is too
            // short, "acme" is the vendor's name and "helper" names a role. Four letters are just
            // enough.
            if (word.size() < 4 || isOneOf(word, genericGroupWords) || isOneOf(word, helperWords) ||
                word == m_lowerVendorName) {
                continue;
            }
            addFamilyWord(word, word);
        }
    }
}

// Which installed application each job runs. The user's autostart
// entries are the jobs of this system; one that runs this application is one
// of its components (unless it overrides a system entry).
void Analysis::indexJobs() {
    struct JobFolder {
        std::string path;
        std::string_view suffix;
    };
    // The order matters when two folders hold the same label: the later one replaces the earlier
    // host, so the user's own jobs win over those of the system.
    std::vector<JobFolder> folders{{inSystemLibrary("LaunchDaemons"), ".plist"},
                                   {inSystemLibrary("LaunchAgents"), ".plist"},
                                   {inUserLibrary("LaunchAgents"), ".plist"}};
    if (!m_autostart.empty()) folders.push_back({m_autostart, ".desktop"});
    std::vector<std::string> appPaths{m_app.path};
    // The application under study stands first, so it is chosen if a program would fit two paths.
    appPaths.insert(appPaths.end(), m_otherAppPaths.begin(), m_otherAppPaths.end());
    for (const JobFolder& folder : folders) {
        for (const RawDirectoryEntry& entry : listFolder(folder.path, false)) {
            const std::string name(entry.nameOnDisk());
            if (!name.ends_with(folder.suffix)) continue;
            const std::string job = PathUtilities::joined(folder.path, name);
            const auto program = SystemFootprint::launchdProgram(job);
            if (!program) continue;
            // The file name without its suffix serves as the label: "com.acme.sync.plist" gives
            // "com.acme.sync". The label inside the file is not read.
            const std::string label = name.substr(0, name.size() - folder.suffix.size());
            // A bundle contains its program; an AppImage is its program.
            const auto host = std::find_if(appPaths.begin(), appPaths.end(), [&](const std::string& appPath) {
                return program->starts_with(appPath + "/") || *program == appPath;
            });
            if (host != appPaths.end()) {
                const auto known = std::find_if(m_jobHostApps.begin(), m_jobHostApps.end(),
                                                [&](const auto& pair) { return pair.first == label; });
                if (known != m_jobHostApps.end()) {
                    // Replaces the host in place, which keeps one entry per label and the order
                    // that `hostAppForLabel` searches in.
                    known->second = *host;
                } else {
                    m_jobHostApps.emplace_back(label, *host);
                }
                // Only autostart entries become components here; property list jobs are just
                // indexed, to be used by the name search.
                if (*host == m_app.path && folder.suffix == ".desktop" && !overridesSystemAutostart(job)) {
                    recordComponent(job, ComponentCategory::launchAgent, {Evidence::launchdProgram(*program)},
                                    Ownership::verifiedExclusive());
                }
            }
            // Needs the install locations and the widened family words, so this phase must follow
            // `walkInstallLocations`. The program is noted whether or not a host was found.
            if (isWithinAny(m_installLocations, *program) || firstFamilyWord(label)) m_familyPrograms.insert(*program);
        }
    }
}

// The Library's folders (and their XDG counterparts) by the names
// of their entries.
void Analysis::searchLibraryByName() {
    struct SearchedFolder {
        std::string path;
        ComponentCategory category;
        bool isByHost = false;
        bool isSupport = false;  // where the vendor keeps its own folder
    };
    std::vector<SearchedFolder> folders;
    // Names the XDG folder that plays the part of a Library folder. An empty result means there is
    // none, either because the row has no counterpart or because that folder is not in use.
    const auto counterpartOf = [&](std::string_view folder) -> std::string {
        if (folder == "Application Support") return m_dataHome;
        if (folder == "Caches") return m_cacheHome;
        if (folder == "Preferences") return m_configHome;
        if (folder == "Logs") return m_stateHome;
        return {};
    };
    for (const LibraryRow& row : libraryRows) {
        // Containers, group containers, scripts and launch agents are left to the phases that look
        // them up by exact identifier, group or program; a name search there would add only
        // guesses.
        if (row.category == ComponentCategory::groupContainer || row.category == ComponentCategory::container ||
            row.category == ComponentCategory::applicationScripts || row.category == ComponentCategory::launchAgent) {
            continue;
        }
        const bool isSupport = row.folder == "Application Support";
        folders.push_back({inUserLibrary(row.folder), row.category, row.folder == "Preferences/ByHost", isSupport});
        if (const std::string counterpart = counterpartOf(row.folder); !counterpart.empty()) {
            folders.push_back({counterpart, row.category, false, isSupport});
        }
    }
    // The trash can lie inside a searched folder, such as the data home, and must not be listed as
    // an item of the application.
    const std::string trash = m_inventory.library().trashFolder();
    for (const SearchedFolder& folder : folders) {
        for (const RawDirectoryEntry& entry : listFolder(folder.path, false)) {
            const std::string name(entry.nameOnDisk());
            const std::string path = PathUtilities::joined(folder.path, name);
            if (path == trash || overridesSystemAutostart(path)) continue;
            // A folder named exactly like the vendor may serve several of its products. It is
            // therefore the family's if the family's installer created it, else the vendor's, but
            // not this application's own.
            if (m_vendor && folder.isSupport && lowercased(name) == m_lowerVendorName) {
                if (m_familyName && isWithinAny(m_installLocations, path)) {
                    recordComponent(path, ComponentCategory::applicationSupport,
                                    {Evidence::productFamily(*m_familyName,
                                                             localizedFormat("holds what the %@ installer put there",
                                                                             {*m_familyName}))},
                                    Ownership::productFamily(*m_familyName));
                } else {
                    recordComponent(path, ComponentCategory::applicationSupport,
                                    {Evidence::vendorPrefix(m_vendor->second)},
                                    Ownership::vendorWide(m_vendor->second));
                }
                // The vendor folder is settled here, so its name is not also parsed as an
                // identifier.
                continue;
            }
            // Takes an identifier out of the entry's name; names that hold none are passed over.
            // Owned identifiers were dealt with by the earlier phases.
            const auto key = OrphanGroup::identifierFromName(name, folder.isByHost);
            if (!key || m_ownedIdentifiers.contains(*key)) continue;
            const std::string lowerKey = lowercased(*key);
            // A longer identifier below the application's own, such as "com.acme.app.beta" for
            // "com.acme.app", may be a part of it or a separate product, hence uncertain.
            if (lowerKey.starts_with(m_lowerIdentifier + ".")) {
                recordComponent(path, folder.category, {Evidence::identifierPrefix(*key)},
                                Ownership::uncertain(UncertainReason::identifierPrefix));
                continue;
            }
            // From here on only items with the vendor's prefix matter; without a known vendor the
            // search ends with the test above.
            if (!m_vendor || !lowerKey.starts_with(lowercased(m_vendor->first))) continue;
            // A job that runs a program of an installed application settles whose item this is. If
            // the host is another application, the item is skipped and not shown as the vendor's.
            if (const auto host = hostAppForLabel(*key)) {
                if (*host == m_app.path) {
                    recordComponent(path, folder.category, {Evidence::launchdProgram(*host)}, Ownership::associated());
                }
                continue;
            }
            // Comes after the job test, because a job's program is firmer ground than a likeness
            // between identifiers.
            if (isRelatedIdentifier(*key, m_otherIdentifiers)) continue;
            // Without family evidence, the vendor's prefix is all that links the item, so it is
            // shown as belonging to the vendor as a whole.
            if (auto evidence = familyEvidence(*key, path); evidence && m_familyName) {
                recordComponent(path, folder.category, {std::move(*evidence)}, Ownership::productFamily(*m_familyName));
            } else {
                recordComponent(path, folder.category, {Evidence::vendorPrefix(m_vendor->first)},
                                Ownership::vendorWide(m_vendor->second));
            }
        }
    }
}

// Crash reports named after the executable, as one component per folder.
void Analysis::recordCrashReports() {
    // Applies to application bundles with an Info.plist; an application that has none, such as a
    // single-file AppImage, gets no crash report component.
    const auto list = PropertyList::readDictionary(PathUtilities::joined(m_app.path, "Contents/Info.plist"));
    if (!list) return;
    const auto executable = list->text("CFBundleExecutable");
    // A name of one or two characters would match too many unrelated reports.
    if (!executable || executable->size() < 3) return;
    const std::string& name = *executable;
    for (const std::string& folder :
         {inUserLibrary("Logs/DiagnosticReports"), inSystemLibrary("Logs/DiagnosticReports")}) {
        std::vector<std::string> members;
        for (const RawDirectoryEntry& entry : listFolder(folder, false)) {
            const std::string_view entryName = entry.nameOnDisk();
            // A separator must follow the name: for "Foo", "Foo-1.ips" matches and "Foobar-1.ips"
            // does not.
            if (entryName.starts_with(name + "-") || entryName.starts_with(name + "_") ||
                entryName.starts_with(name + ".")) {
                members.push_back(PathUtilities::joined(folder, entryName));
            }
        }
        if (members.empty()) continue;
        // Gives the members a fixed order, whatever order the folder listing had.
        std::sort(members.begin(), members.end());
        // The path is the reports folder, which other applications use too; `members` names the
        // files that are meant. Another program may have the same executable name, so the
        // ownership stays uncertain.
        recordComponent(folder, ComponentCategory::crashReports, {Evidence::executableName(name)},
                        Ownership::uncertain(UncertainReason::nameOnly), SizeMeasurement::pending(),
                        std::move(members));
    }
}

// Plug-ins of the user's and the system Library, by their bundle identifiers.
void Analysis::searchPlugins() {
    // Plug-ins are judged by the identifier inside the bundle and not by their file name, which
    // can be chosen freely.
    for (const std::string& library : {m_userLibrary, m_context.systemLibrary}) {
        for (std::string_view pluginFolder : pluginFolders) {
            const std::string folder = PathUtilities::joined(library, pluginFolder);
            for (const RawDirectoryEntry& entry : listFolder(folder, false)) {
                if (!entry.stat.isDirectory()) continue;
                const std::string path = PathUtilities::joined(folder, entry.nameOnDisk());
                const auto identifier = AppEntitlementIndex::readBundleIdentifier(path);
                if (!identifier) continue;
                const std::string lower = lowercased(*identifier);
                // The exact identifier is asked before the prefixes, so an embedded bundle's
                // plug-in is recorded as owned and not as an uncertain prefix match.
                if (m_ownedIdentifiers.contains(*identifier)) {
                    recordComponent(path, ComponentCategory::plugin, {Evidence::bundleIdentifier(*identifier)},
                                    Ownership::verifiedExclusive());
                } else if (lower.starts_with(m_lowerIdentifier + ".")) {
                    recordComponent(path, ComponentCategory::plugin, {Evidence::identifierPrefix(*identifier)},
                                    Ownership::uncertain(UncertainReason::identifierPrefix));
                } else if (m_vendor && lower.starts_with(lowercased(m_vendor->first))) {
                    // A plug-in close to another application's identifier is left out, as in the
                    // name search.
                    if (isRelatedIdentifier(*identifier, m_otherIdentifiers)) continue;
                    if (auto evidence = familyEvidence(*identifier, path); evidence && m_familyName) {
                        recordComponent(path, ComponentCategory::plugin, {std::move(*evidence)},
                                        Ownership::productFamily(*m_familyName));
                    } else {
                        recordComponent(path, ComponentCategory::plugin, {Evidence::vendorPrefix(m_vendor->first)},
                                        Ownership::vendorWide(m_vendor->second));
                    }
                }
            }
        }
    }
}

// System-wide preferences and caches named after the identifier.
void Analysis::recordSystemWideItems() {
    // Both paths are tried without a look at the folder first; `recordComponent` drops the one
    // that does not exist.
    recordComponent(inSystemLibrary("Preferences/" + m_identifier + ".plist"), ComponentCategory::systemPreferences,
                    {Evidence::bundleIdentifier(m_identifier)}, Ownership::verifiedExclusive());
    recordComponent(inSystemLibrary("Caches/" + m_identifier), ComponentCategory::systemCaches,
                    {Evidence::bundleIdentifier(m_identifier)}, Ownership::verifiedExclusive());
}

// The system footprint's components with evidence and ownership.
void Analysis::recordSystemFootprint(const SystemFootprint& footprint) {
    std::unordered_set<std::string> servicePrograms;
    // A first pass gathers the programs of the removable services, because a helper tool may stand
    // before its service in the list that the second pass walks.
    for (const SystemFootprint::Component& component : footprint.removableComponents()) {
        if (component.kind != SystemFootprint::Kind::backgroundService) continue;
        if (auto program = SystemFootprint::launchdProgram(component.path)) servicePrograms.insert(std::move(*program));
    }
    const std::string appPrefix = m_app.path + "/";
    for (const SystemFootprint::Component& component : footprint.components) {
        ComponentCategory category = ComponentCategory::launchService;
        switch (component.kind) {
            case SystemFootprint::Kind::backgroundService: category = ComponentCategory::launchService; break;
            case SystemFootprint::Kind::helperTool: category = ComponentCategory::helperTool; break;
            case SystemFootprint::Kind::sharedSupport: category = ComponentCategory::systemSupport; break;
            case SystemFootprint::Kind::systemExtension: category = ComponentCategory::systemExtension; break;
            case SystemFootprint::Kind::driver: category = ComponentCategory::driver; break;
        }
        const std::string name = PathUtilities::lastPathComponent(component.path);
        // Property lists are compared without their suffix, so "com.acme.app.plist" can equal the
        // identifier; other items keep their full name.
        const std::string label = name.ends_with(".plist") ? name.substr(0, name.size() - 6) : name;
        const std::optional<std::string> program = SystemFootprint::launchdProgram(component.path);

        if (component.isShared) {
            // The footprint's own vendor name comes first, then the one derived from the
            // identifier; the text is empty if neither is known.
            const std::string vendor =
                footprint.vendor.value_or(m_vendor ? m_vendor->second : std::string());
            std::optional<Evidence> evidence;
            if (m_familyName) {
                const std::string& family = *m_familyName;
                // The grounds go from the firmest to the weakest: the item's program, a family
                // service that runs it, its place, and last its name. All need a family name, so
                // without one the item is the vendor's.
                if (program && isWithinAny(m_installLocations, *program)) {
                    evidence = Evidence::productFamily(family,
                                                       localizedFormat("runs a program the %@ installer placed", {family}));
                } else if (m_familyPrograms.contains(component.path)) {
                    evidence = Evidence::productFamily(family, localizedFormat("run by a %@ service", {family}));
                } else if (isWithinAny(m_installLocations, component.path)) {
                    evidence = Evidence::productFamily(
                        family, localizedFormat("holds what the %@ installer put there", {family}));
                } else {
                    evidence = familyEvidence(label, component.path);
                }
            }
            if (evidence) {
                // `m_familyName` is set whenever there is evidence, as evidence is only sought
                // inside the check for it.
                recordComponent(component.path, category, {std::move(*evidence)}, Ownership::productFamily(*m_familyName));
            } else {
                recordComponent(component.path, category, {Evidence::vendorPrefix(m_vendor ? m_vendor->first : vendor)},
                                Ownership::vendorWide(vendor));
            }
            continue;
        }

        // Parts that are not shared go through tests from firm to weak, and the first that holds
        // decides. Identifiers are compared with their case here, unlike in the name search.
        if (label == m_identifier) {
            recordComponent(component.path, category, {Evidence::bundleIdentifier(m_identifier)},
                            Ownership::verifiedExclusive());
        } else if (label.starts_with(m_identifier + ".")) {
            recordComponent(component.path, category, {Evidence::identifierPrefix(label)},
                            Ownership::verifiedExclusive());
        } else if (program && program->starts_with(appPrefix)) {
            // The slash at the end of `appPrefix` keeps "/Applications/Foo.app.old" from counting
            // as inside "/Applications/Foo.app".
            recordComponent(component.path, category, {Evidence::launchdProgram(*program)},
                            Ownership::verifiedExclusive());
        } else if (component.kind == SystemFootprint::Kind::systemExtension &&
                   component.path.starts_with(appPrefix)) {
            recordComponent(component.path, category, {Evidence::embeddedIdentifier(name)},
                            Ownership::verifiedExclusive());
        } else if (component.kind == SystemFootprint::Kind::sharedSupport && name == m_app.name) {
            recordComponent(component.path, category, {Evidence::nameMatch(m_app.name)},
                            Ownership::uncertain(UncertainReason::nameOnly));
        } else if (component.kind == SystemFootprint::Kind::helperTool && servicePrograms.contains(component.path)) {
            // The tool's own path is the evidence, since a service of this footprint runs exactly
            // that program, whatever the tool is called.
            recordComponent(component.path, category, {Evidence::launchdProgram(component.path)},
                            Ownership::verifiedExclusive());
        } else {
            // The footprint counted this part as the application's, but none of the tests above
            // gives a reason, so it is shown as uncertain.
            recordComponent(component.path, category, {Evidence::identifierPrefix(label)},
                            Ownership::uncertain(UncertainReason::identifierPrefix));
        }
    }
}

// Keep this order. Embedded bundles fill the owned identifiers that the group and name phases
// compare with; groups give the family words used for receipts; receipts give the install
// locations that are walked; the walk adds words for the job index; and the name search needs the
// job hosts. Moving a phase also changes which evidence a path keeps.
AppFootprintReport Analysis::run() {
    recordApplication();
    recordMenuEntries();
    // An identifier of one word would name the desktop's shared folders.
    if (!AppInventory::identifierNamesData(m_identifier)) return report({});
    probeFolders();
    recordNamedLeftovers();
    recordEmbeddedBundles();
    recordAppGroups();
    learnFamilyFromGroups();
    recordReceipts();
    walkInstallLocations();
    indexJobs();
    searchLibraryByName();
    recordCrashReports();
    searchPlugins();
    recordSystemWideItems();
    SystemFootprint footprint = SystemFootprint::find(m_app, m_context.systemLibrary, m_inventory.applicationFolders());
    recordSystemFootprint(footprint);
    return report(std::move(footprint));
}

// Moves the components and access states out of the analysis, so it can be called just once per
// object.
AppFootprintReport Analysis::report(SystemFootprint systemFootprint) {
    AppFootprintReport result;
    result.app = m_app;
    result.components = std::move(m_components);
    for (auto& [path, place] : m_inaccessible) {
        result.inaccessible.push_back({path, std::move(place.access), place.relevance, place.fullDiskAccessMayHelp});
    }
    // Ordered by path already; app-specific places first.
    std::stable_sort(result.inaccessible.begin(), result.inaccessible.end(),
                     [](const InaccessibleLocation& a, const InaccessibleLocation& b) { return a.relevance > b.relevance; });
    const auto status = m_context.validation.find(m_app.path);
    // A missing result is reported as not yet validated, so the screens need not tell the two
    // apart.
    result.signature = status == m_context.validation.end() ? SignatureStatus::notYetValidated() : status->second;
    // False as soon as one installed application could not be inspected; claims that no other
    // application uses a group are then not certain.
    result.inventoryComplete = m_context.snapshot.uninspectable.empty();
    result.systemFootprint = std::move(systemFootprint);
    return result;
}

}  // namespace

AppFootprintReport AppFootprintReport::build(const InstalledApp& app, const FootprintContext& context,
                                             const AppInventory& inventory) {
    return Analysis(app, context, inventory).run();
}

}  // namespace kestrune
