#include "Kestrune/foundation/ProtectedPathPolicy.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <deque>

#include "Kestrune/foundation/AppIdentity.hpp"
#include "Kestrune/foundation/CloudLocationDetector.hpp"
#include "Kestrune/foundation/LibraryFolders.hpp"
#include "Kestrune/foundation/LocalizedText.hpp"
#include "Kestrune/foundation/MountTable.hpp"
#include "Kestrune/foundation/PackageExtensions.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Kestrune/foundation/SandboxEnvironment.hpp"
#include "Kestrune/foundation/SystemLocations.hpp"

namespace kestrune {
namespace {

using Reason = ProtectedPathPolicy::Reason;

constexpr std::array<std::string_view, 19> systemOwnedNames = {
    "AMSDataMigratorTool", "ARFileCache", "Animoji", "CloudKit", "FamilyCircle", "GameKit", "GeoServices",
    "JetPackCache", "LSMImageCache", "PassKit", "SharedImageCache", "SiriTTS", "TemporaryItems", "TrickPlay",
    "askpermissiond", "familycircled", "mbuseragent", "ssu", "tvapp_bag",
};

// What a desktop or a freedesktop.org standard keeps in the XDG folders:
// shared by every application, the user's passwords and installations among
// them, so never one application's data whatever its identifier claims.
constexpr std::string_view desktopOwnedNameList[] = {
    "applications",  "autostart",     "mime",          "icons",          "fonts",
    "keyrings",      "Trash",         "flatpak",       "systemd",        "dconf",
    "gnome-shell",   "gnome-session", "user-dirs.dirs", "user-dirs.locale", "mimeapps.list",
    "recently-used.xbel", "user-places.xbel", "menus", "desktop-directories", "sounds",
    "themes",        "backgrounds",   "dbus-1",        "environment.d",  "fontconfig",
    "gtk-2.0",       "gtk-3.0",       "gtk-4.0",       "xdg-desktop-portal", "pulse",
    "pipewire",      "wireplumber",   "gvfs-metadata", "thumbnails",     "tracker3",
    "ibus",          "session",       "xorg",          "monitors.xml",   "kdeglobals",
    "QtProject.conf",  // every Qt program's shared settings
};

constexpr std::array<std::string_view, 6> developerCacheNames = {
    "Xcode/DerivedData", "Xcode/iOS DeviceSupport", "Xcode/watchOS DeviceSupport",
    "Xcode/tvOS DeviceSupport", "Xcode/macOS DeviceSupport", "CoreSimulator/Caches",
};

bool isDesktopOwned(std::string_view name) {
    return std::find(std::begin(desktopOwnedNameList), std::end(desktopOwnedNameList), name) !=
           std::end(desktopOwnedNameList);
}

bool isSystemOwnedName(std::string_view name) {
    for (std::string_view owned : systemOwnedNames) {
        if (owned == name) return true;
    }
    return false;
}

// Any folder of the path (not the item itself) with a package extension.
bool liesInsidePackage(std::string_view path) {
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) return false;
        const std::string_view component = path.substr(start, slash - start);
        start = slash + 1;
        // The extension as pathExtension splits it, compared without a copy.
        const std::size_t dot = component.rfind('.');
        if (dot != std::string_view::npos && dot != 0 &&
            PackageExtensions::containsIgnoringCase(component.substr(dot + 1))) {
            return true;
        }
    }
}

struct PathParts {
    std::string parent;
    std::string name;
};

// Whether the predicate holds for the path in the Library as given or
// resolved: a path in the resolved form names a Library folder that a link
// moved by where it leads, which the Library as given may know only as written.
bool isLibraryItem(std::string_view path, const UserLibrary& library,
                   bool (*predicate)(std::string_view, const UserLibrary&)) {
    if (predicate(path, library)) return true;
    const UserLibrary resolvedLibrary = library.resolved();
    return resolvedLibrary != library && predicate(path, resolvedLibrary);
}

PathParts splitStandardized(std::string_view path) {
    const std::string standardized = PathUtilities::standardize(path);
    return {PathUtilities::parentPath(standardized), PathUtilities::lastPathComponent(standardized)};
}

}  // namespace

ProtectedPathPolicy::ProtectedPathPolicy(std::string_view homeDirectory,
                                         const std::vector<std::string>& userProtectedFolders)
    : ProtectedPathPolicy(UserLibrary(homeDirectory).resolved(), userProtectedFolders) {}

ProtectedPathPolicy::ProtectedPathPolicy(UserLibrary library, const std::vector<std::string>& userProtectedFolders)
    : m_library(std::move(library)) {
    setUserProtectedFolders(userProtectedFolders);
}

void ProtectedPathPolicy::setUserProtectedFolders(const std::vector<std::string>& folders) {
    m_userProtectedFolders.clear();
    for (const std::string& folder : folders) m_userProtectedFolders.push_back(PathUtilities::standardize(folder));
}

std::optional<Reason> ProtectedPathPolicy::reason(std::string_view path) const {
    return reason(PathUtilities::standardize(path), m_library);
}

ProtectedPathPolicy::Places ProtectedPathPolicy::places(std::optional<std::vector<MountEntry>>& mounts) const {
    Places found;
    for (const std::string& folder : m_userProtectedFolders) found.resolvedUserFolders.push_back(canonicalFolderPath(folder));
    found.temporary = SystemLocations::temporaryDirectory();
    found.resolvedTemporary = canonicalFolderPath(found.temporary);
    found.mounts = &mounts;
    return found;
}

std::optional<Reason> ProtectedPathPolicy::reason(std::string_view path, const UserLibrary& library) const {
    std::optional<std::vector<MountEntry>> mounts;
    return reason(path, library, places(mounts));
}

// The tests run in this order and the first that decides wins.
std::optional<Reason> ProtectedPathPolicy::reason(std::string_view path, const UserLibrary& library,
                                                  const Places& places) const {
    const std::string& home = library.homeDirectory();
    if (path == "/" || path == home) return Reason::volumeRoot;
    // Only a path shaped like a mount place costs a look at the mounts: one
    // inside a drive mounted there is that drive's content.
    if (SystemLocations::isVolumeMountPoint(path)) {
        if (!*places.mounts) *places.mounts = readMountInfo(m_mountTablePath);
        if (SystemLocations::isVolumeRoot(path, **places.mounts)) return Reason::volumeRoot;
    }

    for (std::size_t i = 0; i < m_userProtectedFolders.size(); ++i) {
        if (PathUtilities::isWithin(path, m_userProtectedFolders[i], true) ||
            PathUtilities::isWithin(path, places.resolvedUserFolders[i], true)) {
            return Reason::userProtected;
        }
    }

    if (library.contains(path)) {
        // A cloud drive's documents in the Library are the user's; the drive
        // folders themselves are not.
        const CloudLocationDetector cloud(home);
        if (!cloud.provider(path) || cloud.isProviderRoot(path)) return Reason::userLibrary;
        return std::nullopt;
    }

    if (liesInsidePackage(path)) return Reason::insidePackage;

    if (PathUtilities::isWithin(path, places.temporary, false) ||
        PathUtilities::isWithin(path, places.resolvedTemporary, false)) {
        return std::nullopt;
    }

    for (std::string_view prefix : SystemLocations::systemPrefixes()) {
        if (PathUtilities::isWithin(path, prefix, true)) return Reason::systemLocation;
    }
    return std::nullopt;
}

std::optional<Reason> ProtectedPathPolicy::reasonForResolvedPath(std::string_view rawPath) const {
    const std::string path = PathUtilities::standardize(rawPath);
    std::optional<std::vector<MountEntry>> mounts;
    const Places compared = places(mounts);
    if (auto found = reason(path, m_library, compared)) return found;
    // The second pass also runs when only the home folder or a Library folder
    // is reached through a link: a resolved path into the real Library must
    // not slip past the text test against the linked one.
    const std::string canonical = canonicalPath(path);
    const UserLibrary resolvedLibrary = m_library.resolved();
    if (canonical == path && resolvedLibrary == m_library) return std::nullopt;
    return reason(canonical, resolvedLibrary, compared);
}

ProtectedPathPolicy::Judge::Judge(ProtectedPathPolicy policy)
    : m_policy(std::move(policy)),
      m_resolvedLibrary(m_policy.m_library.resolved()),
      m_libraryResolvesToItself(m_resolvedLibrary == m_policy.m_library),
      m_places(m_policy.places(m_mounts)) {}

ProtectedPathPolicy::Judge::~Judge() = default;

const std::string& ProtectedPathPolicy::Judge::resolvedFolderPath(const std::string& folder) {
    return resolvedFolderPathOf(folder);
}

const std::string& ProtectedPathPolicy::Judge::resolvedFolderPathOf(std::string_view folder) {
    if (auto found = m_resolvedFolders.find(folder); found != m_resolvedFolders.end()) return found->second;
    return m_resolvedFolders.emplace(std::string(folder), canonicalFolderPath(folder)).first->second;
}

std::optional<Reason> ProtectedPathPolicy::Judge::reasonForResolvedPath(std::string_view rawPath) {
    // Asked at every change of a run, mostly with a standard path: that one
    // is judged where it stands.
    std::string standardized;
    const std::string_view path =
        PathUtilities::isStandard(rawPath) ? rawPath : std::string_view(standardized = PathUtilities::standardize(rawPath));
    if (auto found = m_policy.reason(path, m_policy.m_library, m_places)) return found;
    if (path == "/") return std::nullopt;  // the root resolves to itself
    // canonicalPath resolves the item's folder and keeps its name as it is,
    // so every item of a folder shares that folder's resolution. A standard
    // path's folder is the text before its last slash.
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) {  // a relative path, as the policy judges it
        const std::string canonical = PathUtilities::joined(resolvedFolderPath(PathUtilities::parentPath(path)),
                                                            PathUtilities::lastPathComponent(path));
        if (canonical == path && m_libraryResolvesToItself) return std::nullopt;
        return m_policy.reason(canonical, m_resolvedLibrary, m_places);
    }
    const std::string_view folder = slash == 0 ? std::string_view("/") : std::string_view(path).substr(0, slash);
    const std::string& resolvedFolder = resolvedFolderPathOf(folder);
    const std::string_view name = std::string_view(path).substr(slash + 1);
    if (resolvedFolder == folder && m_libraryResolvesToItself) return std::nullopt;
    return m_policy.reason(PathUtilities::joined(resolvedFolder, name), m_resolvedLibrary, m_places);
}

std::optional<Reason> ProtectedPathPolicy::reasonOutsideTheLibrary(std::string_view rawPath) const {
    // The exceptions judge the path's text, but a Library folder may be a link
    // leading out of the Library: what the item really is must still count.
    const std::string path = PathUtilities::standardize(rawPath);
    const std::string canonical = canonicalPath(path);
    const UserLibrary resolvedLibrary = m_library.resolved();
    if (canonical == path && resolvedLibrary == m_library) return std::nullopt;
    // Out of the home, a Library folder that leads to a system place (~/.cache
    // linked to /etc) makes nothing there an application's data: the place is
    // judged as itself. One the user moved to another disk (~/.local/share on
    // a data drive) is still the Library, and its applications' data with it.
    if (!PathUtilities::isWithin(canonical, resolvedLibrary.homeDirectory(), false)) {
        const auto elsewhere = reason(canonical, m_library);
        if (elsewhere && elsewhere != Reason::userLibrary) return elsewhere;
        const bool movedLibraryItem =
            isAppDataItem(canonical, resolvedLibrary) || isAppOrDeveloperCache(canonical, resolvedLibrary);
        return movedLibraryItem ? std::nullopt : std::optional(Reason::userLibrary);
    }
    const auto resolved = reason(canonical, resolvedLibrary);
    if (resolved == Reason::userLibrary) return std::nullopt;
    return resolved;
}

std::optional<Reason> ProtectedPathPolicy::reasonAllowingAppData(std::string_view path) const {
    const auto found = reasonForResolvedPath(path);
    if (found == Reason::userLibrary && !SandboxEnvironment::isSandboxed() && isLibraryItem(path, m_library, isAppDataItem)) {
        return reasonOutsideTheLibrary(path);
    }
    return found;
}

std::optional<Reason> ProtectedPathPolicy::reasonAllowingDeveloperData(std::string_view path) const {
    const auto found = reasonForResolvedPath(path);
    if (found == Reason::userLibrary && !SandboxEnvironment::isSandboxed() &&
        (isLibraryItem(path, m_library, isAppOrDeveloperCache) || isBackupOrArchive(path, homeDirectory()))) {
        return reasonOutsideTheLibrary(path);
    }
    return found;
}

bool ProtectedPathPolicy::isAppDataItem(std::string_view path, const UserLibrary& library) {
    const auto [parent, name] = splitStandardized(path);
    if (name.starts_with(".") || name.starts_with("com.apple.") || isSystemOwnedName(name) || isDesktopOwned(name)) {
        return false;
    }
    const std::vector<std::string> folders = library.appDataFolders();
    if (std::find(folders.begin(), folders.end(), parent) != folders.end()) return true;
    return isIntegrationFile(parent, name, library);
}

// An icon, MIME package or metainfo file a desktop integrator wrote for an
// application into the data home: the application's own, one file at a time
// (the folders themselves stay the desktop's).
bool ProtectedPathPolicy::isIntegrationFile(std::string_view parent, std::string_view name, const UserLibrary& library) {
    static constexpr std::string_view extensions[] = {".png", ".svg", ".svgz", ".xpm", ".xml"};
    if (std::none_of(std::begin(extensions), std::end(extensions),
                     [&](std::string_view extension) { return name.size() > extension.size() && name.ends_with(extension); })) {
        return false;
    }
    const std::string& dataHome = library.baseFolders().dataHome;
    const std::vector<std::string> folders = library.appDataFolders();
    if (dataHome.empty() || std::find(folders.begin(), folders.end(), dataHome) == folders.end()) return false;
    if (!PathUtilities::isWithin(parent, dataHome, false)) return false;
    const std::string relative = PathUtilities::relativePath(parent, dataHome);
    if (relative == "mime/packages" || relative == "metainfo" || relative == "pixmaps") return true;
    // icons/<theme>/<size>/<context>, none of them hidden
    if (!relative.starts_with("icons/")) return false;
    int depth = 0;
    for (std::size_t start = 0; start <= relative.size();) {
        const std::size_t end = std::min(relative.find('/', start), relative.size());
        if (end == start || relative[start] == '.') return false;
        ++depth;
        start = end + 1;
    }
    return depth == 4;
}

bool ProtectedPathPolicy::isAppOrDeveloperCache(std::string_view path, const UserLibrary& library) {
    const auto [parent, name] = splitStandardized(path);
    if (name.starts_with(".")) return false;
    for (const std::string& root : developerCacheRoots(library.homeDirectory())) {
        if (parent == root) return true;
    }
    const std::vector<std::string> caches = library.cachesFolders();
    return std::find(caches.begin(), caches.end(), parent) != caches.end() && !name.starts_with("com.apple.") &&
           !isSystemOwnedName(name) && name != bundleIdentifier;
}

bool ProtectedPathPolicy::isBackupOrArchive(std::string_view path, std::string_view homeDirectory) {
    const auto [parent, name] = splitStandardized(path);
    const std::string home = PathUtilities::standardize(homeDirectory);
    if (parent == deviceBackupsFolder(home)) return !name.starts_with(".");
    // Archives lie in dated folders one level below the archives folder.
    return PathUtilities::parentPath(parent) == xcodeArchivesFolder(home) &&
           PathUtilities::lowercasedExtension(name) == "xcarchive";
}


std::string ProtectedPathPolicy::canonicalPath(std::string_view path) { return LibraryFolders::canonicalPath(path); }

std::string ProtectedPathPolicy::canonicalFolderPath(std::string_view folder) {
    return LibraryFolders::canonicalFolderPath(folder);
}

std::string ProtectedPathPolicy::cachesFolder(std::string_view home) { return LibraryFolders::cachesFolder(home); }

std::vector<std::string> ProtectedPathPolicy::appDataFolders(std::string_view home) {
    return LibraryFolders::appDataFolders(home);
}

std::string ProtectedPathPolicy::deviceBackupsFolder(std::string_view home) {
    return LibraryFolders::belowHome(home, "Library/Application Support/MobileSync/Backup");
}

std::string ProtectedPathPolicy::xcodeArchivesFolder(std::string_view home) {
    return LibraryFolders::belowHome(home, "Library/Developer/Xcode/Archives");
}

std::vector<std::string> ProtectedPathPolicy::developerCacheRoots(std::string_view home) {
    std::vector<std::string> roots;
    for (std::string_view name : developerCacheNames) roots.push_back(LibraryFolders::belowHome(home, "Library/Developer/" + std::string(name)));
    return roots;
}


std::span<const std::string_view> ProtectedPathPolicy::systemPrefixes() { return SystemLocations::systemPrefixes(); }

const std::unordered_set<std::string>& ProtectedPathPolicy::packageExtensions() { return PackageExtensions::all(); }

std::span<const std::string_view> ProtectedPathPolicy::systemOwnedFolderNames() { return systemOwnedNames; }

std::span<const std::string_view> ProtectedPathPolicy::desktopOwnedNames() { return desktopOwnedNameList; }

bool ProtectedPathPolicy::isDesktopOwnedName(std::string_view name) { return isDesktopOwned(name); }

std::string_view rawValue(ProtectedPathPolicy::Reason reason) {
    switch (reason) {
        case Reason::systemLocation: return "System location";
        case Reason::userLibrary: return "User Library (application data, caches and settings)";
        case Reason::volumeRoot: return "Volume or home root";
        case Reason::insidePackage: return "Inside an application bundle or package";
        case Reason::userProtected: return "Protected by your settings";
    }
    return "System location";
}

std::optional<ProtectedPathPolicy::Reason> protectedPathReason(std::string_view raw) {
    for (Reason reason : {Reason::systemLocation, Reason::userLibrary, Reason::volumeRoot, Reason::insidePackage,
                          Reason::userProtected}) {
        if (rawValue(reason) == raw) return reason;
    }
    return std::nullopt;
}

std::string description(ProtectedPathPolicy::Reason reason) { return localized(rawValue(reason)); }

}  // namespace kestrune
