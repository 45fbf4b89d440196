#include "Kestrune/uninstaller/InstalledIdentifiers.hpp"

#include <cstdlib>
#include <fstream>

#include "Kestrune/foundation/FileStat.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Kestrune/scanning/DirectoryReader.hpp"
#include "Kestrune/uninstaller/AutostartEntry.hpp"

namespace kestrune {
namespace {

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

bool exists(const std::string& path) { return FileStat::lstat(path).has_value(); }

}  // namespace

InstalledIdentifiers::Folders InstalledIdentifiers::sessionFolders(const std::string& dataHome) {
    Folders folders;
    folders.dataFolders.push_back(dataHome);
    for (std::string& folder : absoluteFolders("XDG_DATA_DIRS", "/usr/local/share:/usr/share")) {
        folders.dataFolders.push_back(std::move(folder));
    }
    folders.configFolders = absoluteFolders("XDG_CONFIG_DIRS", "/etc/xdg");
    folders.flatpakInstallations = {PathUtilities::joined(dataHome, "flatpak"), "/var/lib/flatpak"};
    const std::string configured = "/etc/flatpak/installations.d";
    if (const auto listing = readDirectory(configured)) {
        for (const RawDirectoryEntry& entry : *listing) {
            if (!entry.name.ends_with(".conf")) continue;
            std::ifstream file(PathUtilities::joined(configured, entry.name));
            for (std::string line; std::getline(file, line);) {
                if (line.starts_with("Path=") && line.size() > 6 && line[5] == '/') {
                    folders.flatpakInstallations.push_back(PathUtilities::standardize(line.substr(5)));
                }
            }
        }
    }
    return folders;
}

bool InstalledIdentifiers::contains(std::string_view identifier) const { return containsBesides(identifier, {}); }

bool InstalledIdentifiers::containsBesides(std::string_view identifier, const std::string& appPath) const {
    if (identifier.empty() || identifier.front() == '.' || identifier.find('/') != std::string_view::npos ||
        identifier.find("..") != std::string_view::npos || identifier.find('\0') != std::string_view::npos) {
        return false;
    }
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
        if (!exists(entry)) continue;
        if (appPath.empty()) return true;
        const auto program = AutostartEntry::program(entry);
        if (!program || !AutostartEntry::launches(*program, appPath)) return true;
    }
    if (anyIn(m_folders.configFolders, {"autostart/" + id + ".desktop"})) return true;
    return anyIn(m_folders.flatpakInstallations, {"app/" + id, "exports/share/applications/" + id + ".desktop"});
}

}  // namespace kestrune
