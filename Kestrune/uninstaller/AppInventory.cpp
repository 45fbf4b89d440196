/*
 * Finds the installed applications and works out which files each one keeps outside its own
 * bundle. A scan reads the application folders, turns each bundle or AppImage it can read into an
 * InstalledApp and sorts the result by name. The identifier and name of such an app feed
 * leftoverCandidates, which builds paths from them, and leftoversOfApp keeps the paths that exist
 * and measures them. Both strings can come from files the application supplies, so they must pass
 * the name checks before they become part of a path. The constructor settles the home, the folders
 * and the library; the other methods only read them.
 */
#include "Kestrune/uninstaller/AppInventory.hpp"

#include <algorithm>
#include <string_view>

#include "Kestrune/foundation/FileStat.hpp"
#include "Kestrune/foundation/NaturalOrder.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Kestrune/scanning/DirectoryReader.hpp"
#include "Kestrune/foundation/LibraryFolders.hpp"
#include "Kestrune/foundation/ProtectedPathPolicy.hpp"
#include "Kestrune/uninstaller/AppImage.hpp"
#include "Kestrune/uninstaller/AutostartEntry.hpp"
#include "Kestrune/uninstaller/PropertyList.hpp"

namespace kestrune {
namespace {

// Looks at the item itself, not at what a link points to, so a link whose target is gone still
// counts as existing.
bool exists(const std::string& path) { return FileStat::lstat(path).has_value(); }

// The part must not be empty: find would then match at the same place forever. The search goes on
// from the cut, so text joined by a cut is not matched again if it starts before it: ".a.apppp"
// without ".app" leaves ".app".
std::string removingAll(std::string text, std::string_view part) {
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at)) text.erase(at, part.size());
    return text;
}

// One component that stays inside its folder when joined to it.
bool isSafeName(std::string_view name) {
    // A NUL inside the name would end the path early once it is passed on as a C string, so the
    // item touched would not be the one named.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// An identifier from a bundle or desktop entry is untrusted: besides being
// one component, it may hold no "..", nor start with "." (hidden items).
bool isSafeIdentifier(std::string_view identifier) {
    // The order matters: front() needs the non-empty name that isSafeName has just established.
    // "org.example.Tool" passes; ".config" and "a..b" do not.
    return isSafeName(identifier) && identifier.front() != '.' && identifier.find("..") == std::string_view::npos;
}

std::optional<InstalledApp> readBundle(const std::string& path) {
    const std::string contentsList = PathUtilities::joined(path, "Contents/Info.plist");
    // The second place is tried only when the first list does not exist; one that exists but
    // cannot be parsed makes the bundle drop out below.
    const std::string listPath =
        exists(contentsList) ? contentsList : PathUtilities::joined(path, "WrappedBundle/Info.plist");
    const auto status = FileStat::lstat(path);
    // A link to a bundle is not an installation of its own, so it is not listed. A failed lstat is
    // not decided here; reading the list then settles it.
    if (status && status->isSymbolicLink()) return std::nullopt;
    const auto list = PropertyList::readDictionary(listPath);
    if (!list) return std::nullopt;
    const auto identifier = list->text("CFBundleIdentifier");
    if (!identifier || identifier->empty()) return std::nullopt;
    // Identifiers with this prefix are listed only when the bundle holds a store receipt. Even
    // then identifierNamesData refuses them, so such an app appears in the scan but gets no
    // leftover candidates.
    if (identifier->starts_with("com.apple.") &&
        !exists(PathUtilities::joined(path, "Contents/_MASReceipt/receipt"))) {
        return std::nullopt;
    }
    // The file manager shows a bundle by its file name without ".app".
    std::string name = PathUtilities::lastPathComponent(path);
    // Four is the length of ".app": "Paint Tool.app" becomes "Paint Tool".
    if (name.ends_with(".app")) name.resize(name.size() - 4);
    // Reached when nothing stands before ".app" in the file name; the names in the property list
    // are then tried in turn.
    if (name.empty()) {
        if (auto display = list->text("CFBundleDisplayName")) {
            name = *display;
        } else if (auto bundleName = list->text("CFBundleName")) {
            name = *bundleName;
        } else {
            name = removingAll(PathUtilities::lastPathComponent(path), ".app");
        }
    }
    return InstalledApp{path, name, *identifier, list->text("CFBundleShortVersionString")};
}

// An AppImage whose facts cannot be read is skipped, like a bundle whose
// property list cannot; one whose desktop entry names no identifier is
// listed without one: it can still be moved to the Trash itself.
std::optional<InstalledApp> readAppImage(const std::string& path) {
    // Uses lstat, so a link or a folder that merely carries an AppImage name is refused before its
    // contents are read.
    const auto status = FileStat::lstat(path);
    if (!status || !status->isRegularFile()) return std::nullopt;
    const auto facts = AppImage::readFacts(path);
    if (!facts) return std::nullopt;
    const std::string identifier = facts->identifier.value_or("");
    if (identifier.starts_with("com.apple.")) return std::nullopt;  // never carries a store receipt
    std::string name = facts->name.value_or("");
    if (name.empty()) {
        name = PathUtilities::lastPathComponent(path);
        // Relies on readEntry passing only names that hasAppImageName accepts: a name shorter than
        // the nine characters of the suffix would wrap the unsigned subtraction. "Tool.AppImage"
        // has 13 characters and keeps 4, "Tool".
        name.resize(name.size() - std::string_view(".AppImage").size());
    }
    return InstalledApp{path, name, identifier, facts->version};
}

// Reads the entry `name` of `folder` as an application when its name says it
// is one; `inside` tells whether other folders may be looked into.
void readEntry(const std::string& folder, const RawDirectoryEntry& entry, bool inside, std::vector<InstalledApp>& apps) {
    // The tests below look at entry.name, but the path is built from nameOnDisk(), as wherever a
    // listed entry is joined to its folder here.
    const std::string path = PathUtilities::joined(folder, std::string(entry.nameOnDisk()));
    if (entry.name.ends_with(".app")) {
        if (auto app = readBundle(path)) apps.push_back(std::move(*app));
        // Returns even when the bundle was not readable, so the inside of an ".app" folder is
        // never searched like an ordinary subfolder.
        return;
    }
    if (AppImage::hasAppImageName(entry.name)) {
        if (auto app = readAppImage(path)) apps.push_back(std::move(*app));
        return;
    }
    if (!inside || !entry.stat.isDirectory()) return;
    const auto listing = readDirectory(path);
    if (!listing) return;
    // Passing false ends the descent after one level: "/Applications/Suite/Tool.app" is found,
    // "/Applications/Suite/Extra/Tool.app" is not.
    for (const RawDirectoryEntry& child : *listing) readEntry(path, child, false, apps);
}

}  // namespace

// Folders passed in are kept as written, while the default second folder is built on the canonical
// home, which is why they are set in the body. An empty list counts as given and makes the scan
// find nothing; only an absent one selects the defaults.
AppInventory::AppInventory(const std::string& homeDirectory, std::optional<std::vector<std::string>> applicationFolders,
                           std::optional<StandardFolders::BaseFolders> baseFolders)
    : m_homeDirectory(LibraryFolders::canonicalFolderPath(homeDirectory)),
      m_library((baseFolders ? UserLibrary(homeDirectory, *baseFolders) : UserLibrary(homeDirectory)).resolved()) {
    m_applicationFolders = applicationFolders
                               ? std::move(*applicationFolders)
                               : std::vector<std::string>{"/Applications",
                                                          PathUtilities::joined(m_homeDirectory, "Applications")};
}

std::vector<InstalledApp> AppInventory::scanApplicationFolders() const {
    std::vector<InstalledApp> apps;
    for (const std::string& folder : m_applicationFolders) {
        const auto listing = readDirectory(folder);
        // A folder that is missing or unreadable adds nothing, and the scan goes on with the next
        // one.
        if (!listing) continue;
        for (const RawDirectoryEntry& entry : *listing) {
            if (entry.name == "Utilities") continue;
            readEntry(folder, entry, true, apps);
        }
    }
    // Stable, so applications with equal names stay in the order of their folders: a copy in the
    // first folder comes before one in the second.
    std::stable_sort(apps.begin(), apps.end(), [](const InstalledApp& a, const InstalledApp& b) {
        return NaturalOrder::compare(a.name, b.name) < 0;
    });
    return apps;
}

// Decides whether an identifier may be turned into paths at all. "org.example.Tool" passes,
// "keyrings" fails for want of a dot and "org.example." fails on its last character.
bool AppInventory::identifierNamesData(std::string_view identifier) {
    if (identifier.empty() || !isSafeIdentifier(identifier) || identifier.starts_with("com.apple.")) return false;
    // Safe, so no empty part but at the ends: one word names the desktop's
    // shared folders ("keyrings", "flatpak", "autostart"), never one app's.
    return identifier.find('.') != std::string_view::npos && identifier.back() != '.';
}

// Compares text against the canonical home, so the path must be spelled the same way. The
// Containers folder itself and anything deeper than its direct children give false.
bool AppInventory::isContainer(const std::string& path) const {
    return PathUtilities::parentPath(path) == PathUtilities::joined(m_homeDirectory, "Library/Containers");
}

// Lists the paths named after the identifier first, then the entries found by prefix, then the
// guesses from the display name. Keep that order: leftoversOfApp uses it to break ties between
// equal sizes.
std::vector<AppInventory::LeftoverCandidate> AppInventory::leftoverCandidates(const InstalledApp& app) const {
    std::vector<LeftoverCandidate> candidates;
    const std::string& identifier = app.bundleID;
    // Every path below that is marked certain contains the identifier, so this check must come
    // before all of them. It also withholds the guesses by name from an app whose identifier is
    // refused.
    if (!identifierNamesData(identifier)) return candidates;
    const std::string library = PathUtilities::joined(m_homeDirectory, "Library");
    const auto inLibrary = [&](const std::string& relative) { return PathUtilities::joined(library, relative); };
    // An XDG folder stands in for a Library folder where the Library counts
    // it as a folder of applications' data: inside the home.
    const std::vector<std::string> appDataFolders = m_library.appDataFolders();
    // Gives the folder back only if the library lists it, compared as text. A config home it does
    // not list yields none, and addIn then skips it silently.
    const auto counterpart = [&](const std::string& folder) -> std::optional<std::string> {
        if (std::find(appDataFolders.begin(), appDataFolders.end(), folder) == appDataFolders.end()) return std::nullopt;
        return folder;
    };
    const StandardFolders::BaseFolders& xdg = m_library.baseFolders();
    const std::optional<std::string> dataHome = counterpart(xdg.dataHome);
    const std::optional<std::string> configHome = counterpart(xdg.configHome);
    const std::optional<std::string> cacheHome = counterpart(xdg.cacheHome);
    const std::optional<std::string> stateHome = counterpart(xdg.stateHome);
    // The autostart folder must be listed in its own right; a listed config home is not enough.
    const std::optional<std::string> autostart =
        configHome ? counterpart(PathUtilities::joined(*configHome, "autostart")) : std::nullopt;
    const std::string sandboxData = PathUtilities::joined(m_homeDirectory, ".var/app");
    // The desktop Trash lives in the data home; it is never anyone's leftover.
    const std::string& trash = m_library.trashFolder();

    // Each candidate goes through here, so these exclusions hold for fixed paths, listed entries
    // and guesses alike. An app called "Trash", for example, would otherwise be offered the Trash
    // folder in the data home.
    const auto add = [&](const std::string& path, bool isCertain) {
        if (path == trash || ProtectedPathPolicy::isDesktopOwnedName(PathUtilities::lastPathComponent(path))) return;
        candidates.push_back({path, isCertain});
    };
    const auto addIn = [&](const std::optional<std::string>& folder, const std::string& name, bool isCertain) {
        if (folder) add(PathUtilities::joined(*folder, name), isCertain);
    };

    add(inLibrary("Application Support/" + identifier), true);
    addIn(dataHome, identifier, true);
    add(inLibrary("Caches/" + identifier), true);
    addIn(cacheHome, identifier, true);
    add(inLibrary("Caches/" + identifier + ".ShipIt"), true);
    addIn(cacheHome, identifier + ".ShipIt", true);
    // The Library keeps preferences in a file with a suffix, while the counterpart in the config
    // home is an item named by the bare identifier.
    add(inLibrary("Preferences/" + identifier + ".plist"), true);
    addIn(configHome, identifier, true);
    add(inLibrary("Saved Application State/" + identifier + ".savedState"), true);
    add(inLibrary("Containers/" + identifier), true);
    // Built directly on the home, so it needs no counterpart test.
    add(PathUtilities::joined(sandboxData, identifier), true);
    add(inLibrary("Logs/" + identifier), true);
    addIn(stateHome, identifier, true);
    add(inLibrary("HTTPStorages/" + identifier), true);
    add(inLibrary("HTTPStorages/" + identifier + ".binarycookies"), true);
    add(inLibrary("WebKit/" + identifier), true);
    add(inLibrary("Application Scripts/" + identifier), true);
    add(inLibrary("Cookies/" + identifier + ".binarycookies"), true);

    // Per-host preferences, login agents and their autostart entries: names
    // that begin with the identifier and a dot.
    const auto addListed = [&](const std::string& folder, std::string_view suffix) {
        const auto listing = readDirectory(folder);
        if (!listing) return;
        for (const RawDirectoryEntry& entry : *listing) {
            // The dot keeps neighbours apart: for "org.example.Tool", "org.example.Tool.plist" and
            // "org.example.Tool.Helper.plist" match, but "org.example.Toolbox.plist" does not.
            if (entry.name.starts_with(identifier + ".") && entry.name.ends_with(suffix)) {
                add(PathUtilities::joined(folder, std::string(entry.nameOnDisk())), true);
            }
        }
    };
    addListed(inLibrary("Preferences/ByHost"), ".plist");
    addListed(inLibrary("LaunchAgents"), ".plist");
    if (autostart) addListed(*autostart, ".desktop");

    // Another application may share a display name, so these are marked as not certain. The name
    // needs only to be a single path component; one word is enough here, unlike for the
    // identifier. No preferences or containers are guessed this way.
    if (isSafeName(app.name)) {
        add(inLibrary("Application Support/" + app.name), false);
        addIn(dataHome, app.name, false);
        add(inLibrary("Caches/" + app.name), false);
        addIn(cacheHome, app.name, false);
        add(inLibrary("Logs/" + app.name), false);
        addIn(stateHome, app.name, false);
    }
    return candidates;
}

std::vector<AppLeftover> AppInventory::leftoversOfApp(
    const InstalledApp& app, const std::optional<std::vector<std::string>>& systemAutostartFolders) const {
    const std::vector<std::string> systemFolders = systemAutostartFolders.value_or(AutostartEntry::systemFolders());
    const StandardFolders::BaseFolders& xdg = m_library.baseFolders();
    // Comes from the same base folders as the candidates, so comparing the parent path as text
    // recognises the entries listed there.
    const std::string autostart = PathUtilities::joined(xdg.configHome, "autostart");
    std::vector<AppLeftover> leftovers;
    for (const LeftoverCandidate& candidate : leftoverCandidates(app)) {
        if (!exists(candidate.path)) continue;
        // Only items directly in the autostart folder are asked about, which spares the other
        // candidates being opened and parsed.
        if (PathUtilities::parentPath(candidate.path) == autostart && AutostartEntry::staysWithTheSystem(candidate.path, systemFolders)) {
            continue;
        }
        leftovers.push_back({candidate.path, sizeOnDisk(candidate.path), candidate.isCertain});
    }
    // Stable, so among equal sizes the candidates named after the identifier stay ahead of the
    // guesses by name.
    std::stable_sort(leftovers.begin(), leftovers.end(),
                     [](const AppLeftover& a, const AppLeftover& b) { return a.size > b.size; });
    return leftovers;
}

// Walks the tree with its own list of pending folders instead of recursion, so deep nesting does
// not use up the call stack. The item's own blocks are counted first, and a plain file or link
// ends there.
std::int64_t AppInventory::sizeOnDisk(const std::string& path) {
    const auto status = FileStat::lstat(path);
    if (!status) return 0;
    std::int64_t total = status->allocatedSize;
    if (!status->isDirectory()) return total;
    std::vector<std::string> folders{path};
    while (!folders.empty()) {
        // The path is moved out before pop_back destroys the element it came from.
        const std::string folder = std::move(folders.back());
        folders.pop_back();
        const auto listing = readDirectory(folder);
        // The folder's own blocks were counted when it was found, so an unreadable one loses only
        // its contents from the total.
        if (!listing) continue;
        for (const RawDirectoryEntry& entry : *listing) {
            total += entry.stat.allocatedSize;
            if (entry.stat.isDirectory()) folders.push_back(PathUtilities::joined(folder, std::string(entry.nameOnDisk())));
        }
    }
    return total;
}

}  // namespace kestrune
