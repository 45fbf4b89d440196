/*
 * Tells whether the desktop knows an application by a given identifier, by looking for files named
 * after it, and finds the name its menu entry shows. sessionFolders() gathers the places to search
 * from the environment, fixed defaults and Flatpak's configuration. containsBesides() and
 * nameBesides() look at the disk on each call, so they follow installations and removals. Both
 * refuse identifiers unfit for a file name and pass over menu entries whose program is gone or
 * that launch the analysed application.
 */
#include "Kestrune/uninstaller/InstalledIdentifiers.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "Kestrune/foundation/FileStat.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Kestrune/scanning/DirectoryReader.hpp"
#include "Kestrune/uninstaller/AutostartEntry.hpp"

namespace kestrune {
namespace {

// Keeps the order of the colon-separated list and drops empty and relative parts: "/a::b:/c" gives
// "/a" and "/c". The fallback replaces an unset or empty variable only, so a list with nothing but
// relative parts gives no folders.
std::vector<std::string> absoluteFolders(const char* variable, std::string_view fallback) {
    std::string_view folders = fallback;
    if (const char* value = std::getenv(variable); value && *value) folders = value;
    std::vector<std::string> result;
    while (!folders.empty()) {
        const std::size_t colon = folders.find(':');
        const std::string_view folder = folders.substr(0, colon);
        folders = colon == std::string_view::npos ? std::string_view() : folders.substr(colon + 1);
        if (!folder.empty() && folder.front() == '/') result.push_back(PathUtilities::standardize(folder));
    }
    return result;
}

// Looks at a link itself and not at its target, so a dangling link counts as present.
bool exists(const std::string& path) { return FileStat::lstat(path).has_value(); }

// A menu entry whose program is a file that is gone (an AppImage deleted
// while its launcher stayed) installs nothing. Only a program named by an
// absolute path is judged: a bare name may be found through another PATH.
bool launchesMissingProgram(const std::string& entry) {
    const auto program = AutostartEntry::program(entry, std::string_view());
    // An entry that yields no program here is not called missing, so it still speaks for an
    // installation.
    return program && !exists(*program);
}

// The first `Name=` of an entry's [Desktop Entry] group.
std::optional<std::string> entryName(const std::string& entry) {
    std::ifstream file(entry);
    bool inEntry = false;
    std::string line;
    // The limit bounds the work on a huge file; blank lines and comments count towards it. A file
    // that cannot be opened ends the loop at once and gives no name.
    for (int read = 0; read < 400 && std::getline(file, line); ++read) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            // Later groups, such as those for actions, have a `Name` of their own that must not be
            // taken for the application's.
            if (inEntry) break;
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (!inEntry || !line.starts_with("Name")) continue;
        std::size_t at = 4;
        while (at < line.size() && line[at] == ' ') ++at;
        // Only spaces may stand between the key and its equals sign, so translated keys such as
        // "Name[de]" and longer keys are passed over.
        if (at >= line.size() || line[at] != '=') continue;
        std::string value = line.substr(at + 1);
        value.erase(0, value.find_first_not_of(' '));
        // An empty value or one above 200 bytes is skipped, and the search goes on with the next
        // line.
        if (!value.empty() && value.size() <= 200) return value;
    }
    return std::nullopt;
}

// The identifier becomes part of a path, so a slash or ".." could lead out of the searched folder
// and a null character could cut the path short. A name such as "a..b" is refused as well.
bool isSafeName(std::string_view identifier) {
    return !identifier.empty() && identifier.front() != '.' && identifier.find('/') == std::string_view::npos &&
           identifier.find("..") == std::string_view::npos && identifier.find('\0') == std::string_view::npos;
}

}  // namespace

InstalledIdentifiers::Folders InstalledIdentifiers::sessionFolders(const std::string& dataHome) {
    Folders folders;
    // The user's own folder comes first, which lets its menu entry win in nameBesides().
    folders.dataFolders.push_back(dataHome);
    for (std::string& folder : absoluteFolders("XDG_DATA_DIRS", "/usr/local/share:/usr/share")) {
        folders.dataFolders.push_back(std::move(folder));
    }
    folders.configFolders = absoluteFolders("XDG_CONFIG_DIRS", "/etc/xdg");
    folders.flatpakInstallations = {PathUtilities::joined(dataHome, "flatpak"), "/var/lib/flatpak"};
    const std::string configured = "/etc/flatpak/installations.d";
    // If this folder cannot be read, the two installations above remain.
    if (const auto listing = readDirectory(configured)) {
        for (const RawDirectoryEntry& entry : *listing) {
            if (!entry.name.ends_with(".conf")) continue;
            std::ifstream file(PathUtilities::joined(configured, entry.name));
            for (std::string line; std::getline(file, line);) {
                // The path must be absolute and longer than the root: "Path=/" has six characters
                // and is refused, "Path=/x" has seven and is taken.
                if (line.starts_with("Path=") && line.size() > 6 && line[5] == '/') {
                    folders.flatpakInstallations.push_back(PathUtilities::standardize(line.substr(5)));
                }
            }
        }
    }
    return folders;
}

bool InstalledIdentifiers::contains(std::string_view identifier) const { return containsBesides(identifier, {}); }

// One match is enough. `appPath` matters for menu entries alone; metadata, service and autostart
// files count even when it is given.
bool InstalledIdentifiers::containsBesides(std::string_view identifier, const std::string& appPath) const {
    if (!isSafeName(identifier)) return false;
    const std::string id(identifier);
    const auto anyIn = [&](const std::vector<std::string>& roots, std::initializer_list<std::string> relatives) {
        for (const std::string& root : roots) {
            for (const std::string& relative : relatives) {
                if (exists(PathUtilities::joined(root, relative))) return true;
            }
        }
        return false;
    };
    if (anyIn(m_folders.dataFolders, {"metainfo/" + id + ".metainfo.xml", "metainfo/" + id + ".appdata.xml",
                                      "appdata/" + id + ".appdata.xml", "appdata/" + id + ".metainfo.xml",
                                      "dbus-1/services/" + id + ".service"})) {
        return true;
    }
    // A menu entry that launches the analysed application is its own.
    for (const std::string& root : m_folders.dataFolders) {
        const std::string entry = PathUtilities::joined(root, "applications/" + id + ".desktop");
        if (!exists(entry) || launchesMissingProgram(entry)) continue;
        // Without a path, as contains() calls it, there is no application to leave out.
        if (appPath.empty()) return true;
        const auto program = AutostartEntry::program(entry);
        // An entry whose program cannot be told counts as another installation, so in doubt the
        // identifier is reported as installed. An entry of the application itself only moves the
        // search to the next folder.
        if (!program || !AutostartEntry::launches(*program, appPath)) return true;
    }
    if (anyIn(m_folders.configFolders, {"autostart/" + id + ".desktop"})) return true;
    // A runtime is installed software too: its folders are no one's leftovers.
    return anyIn(m_folders.flatpakInstallations,
                 {"app/" + id, "runtime/" + id, "exports/share/applications/" + id + ".desktop"});
}

std::optional<std::string> InstalledIdentifiers::nameBesides(std::string_view identifier,
                                                             const std::string& appPath) const {
    if (!isSafeName(identifier)) return std::nullopt;
    const std::string relative = "applications/" + std::string(identifier) + ".desktop";
    // The order decides which name is shown: data folders come first, then Flatpak installations.
    std::vector<std::string> entries;
    for (const std::string& root : m_folders.dataFolders) entries.push_back(PathUtilities::joined(root, relative));
    for (const std::string& root : m_folders.flatpakInstallations) {
        entries.push_back(PathUtilities::joined(root, "exports/share/" + relative));
    }
    for (const std::string& entry : entries) {
        // Flatpak's exports are links into the installation; a FIFO would hang the read.
        std::error_code error;
        // This overload reports failure through `error` instead of throwing, so an entry that is
        // missing or cannot be examined is skipped.
        if (!std::filesystem::is_regular_file(entry, error) || launchesMissingProgram(entry)) continue;
        if (!appPath.empty()) {
            const auto program = AutostartEntry::program(entry);
            if (program && AutostartEntry::launches(*program, appPath)) continue;
        }
        // An entry without a usable name does not end the search; a later folder may still supply
        // one.
        if (auto name = entryName(entry)) return name;
    }
    return std::nullopt;
}

}  // namespace kestrune
