/*
 * Finds the files that belong to one menu entry by two keys: the icon name in its `Icon=` line and
 * the digest prefix of its file name. `filesOf` works out both keys first, drops an icon that
 * another entry shares, and gives up when neither key is left. It then lists the icon, pixmap,
 * MIME and metainfo folders and keeps the regular files that match a key. Nothing is kept between
 * calls.
 */
#include "Kestrune/uninstaller/DesktopIntegration.hpp"

#include <algorithm>
#include <array>

#include "Kestrune/foundation/PathUtilities.hpp"
#include "Kestrune/scanning/DirectoryReader.hpp"
#include "Kestrune/uninstaller/AutostartEntry.hpp"

namespace kestrune {
namespace {

constexpr std::string_view integratorPrefix = "appimagekit_";
constexpr std::array<std::string_view, 4> iconExtensions = {".png", ".svg", ".svgz", ".xpm"};

// A folder that cannot be listed counts as empty, so a failed read leads to fewer files found, not
// to an error.
std::vector<RawDirectoryEntry> entriesOf(const std::string& folder) {
    auto listing = readDirectory(folder);
    return listing ? std::move(*listing) : std::vector<RawDirectoryEntry>{};
}

// The subfolders of `folder`, links left out: an integrator writes real folders.
std::vector<std::string> foldersIn(const std::string& folder) {
    std::vector<std::string> folders;
    for (const RawDirectoryEntry& entry : entriesOf(folder)) {
        if (entry.stat.isDirectory()) folders.push_back(PathUtilities::joined(folder, entry.nameOnDisk()));
    }
    return folders;
}

// The name must be the icon plus one known extension and nothing between: for "foo", "foo.png"
// matches and "foo-bar.png" does not. An empty icon matches nothing, as every name starts with it.
bool isIconFileOf(std::string_view name, std::string_view icon) {
    if (icon.empty() || !name.starts_with(icon)) return false;
    const std::string_view extension = name.substr(icon.size());
    return std::find(iconExtensions.begin(), iconExtensions.end(), extension) != iconExtensions.end();
}

// A separator must follow the prefix, so a longer digest that merely begins with this one does not
// match.
bool carriesPrefix(std::string_view name, std::string_view prefix) {
    return !prefix.empty() && name.size() > prefix.size() && name.starts_with(prefix) &&
           (name[prefix.size()] == '-' || name[prefix.size()] == '_' || name[prefix.size()] == '.');
}

// Whether another menu entry of `applications` names `icon`: then the icon
// is shared and stays.
bool iconIsShared(const std::string& applications, const std::string& launcherPath, const std::string& icon) {
    for (const RawDirectoryEntry& entry : entriesOf(applications)) {
        if (!entry.stat.isRegularFile() || !entry.name.ends_with(".desktop")) continue;
        const std::string path = PathUtilities::joined(applications, entry.nameOnDisk());
        // The entry itself names the icon too and must not count as another user of it.
        if (path == launcherPath) continue;
        if (AutostartEntry::value(path, "Icon") == icon) return true;
    }
    return false;
}

}  // namespace

std::string DesktopIntegration::digestPrefix(std::string_view launcherName) {
    if (!launcherName.starts_with(integratorPrefix)) return {};
    // The digest runs from the end of the fixed prefix to the first separator; a name with no
    // separator, or with one at once, has no digest.
    const std::size_t end = launcherName.find_first_of("-_.", integratorPrefix.size());
    if (end == std::string_view::npos || end == integratorPrefix.size()) return {};
    const std::string_view digest = launcherName.substr(integratorPrefix.size(), end - integratorPrefix.size());
    const bool isHex = std::all_of(digest.begin(), digest.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
    // A digest is long: a short word after the prefix names nothing certain.
    if (!isHex || digest.size() < 16) return {};
    return std::string(launcherName.substr(0, end));
}

std::vector<std::string> DesktopIntegration::filesOf(const std::string& launcherPath, const std::string& dataHome) {
    if (dataHome.empty()) return {};
    const std::string prefix = digestPrefix(PathUtilities::lastPathComponent(launcherPath));
    std::string icon = AutostartEntry::value(launcherPath, "Icon").value_or(std::string());
    // An icon given as a path or a name with a folder is not the integrator's.
    if (icon.find('/') != std::string::npos || icon.starts_with(".")) icon.clear();
    // An icon carrying the digest is this AppImage's whoever names it.
    const bool iconCarriesDigest = carriesPrefix(icon, prefix);
    // The other entries are read only for an icon known by name alone; a digest in the name
    // settles the question.
    if (!icon.empty() && !iconCarriesDigest &&
        iconIsShared(PathUtilities::joined(dataHome, "applications"), launcherPath, icon)) {
        icon.clear();
    }
    // With both keys empty no file could match, so the folder walk is skipped.
    if (prefix.empty() && icon.empty()) return {};

    std::vector<std::string> files;
    const auto take = [&](const std::string& folder, bool iconsHere, bool prefixedHere) {
        for (const RawDirectoryEntry& entry : entriesOf(folder)) {
            if (!entry.stat.isRegularFile()) continue;
            const std::string_view name = entry.name;
            if ((iconsHere && isIconFileOf(name, icon)) || (prefixedHere && carriesPrefix(name, prefix))) {
                files.push_back(PathUtilities::joined(folder, entry.nameOnDisk()));
            }
        }
    };
    // icons/<theme>/<size>/<context>/
    for (const std::string& theme : foldersIn(PathUtilities::joined(dataHome, "icons"))) {
        for (const std::string& size : foldersIn(theme)) {
            for (const std::string& context : foldersIn(size)) take(context, true, true);
        }
    }
    take(PathUtilities::joined(dataHome, "pixmaps"), true, true);
    // MIME packages and metainfo are matched by digest only, since a file there that shares the
    // icon's name proves nothing.
    take(PathUtilities::joined(dataHome, "mime/packages"), false, true);
    take(PathUtilities::joined(dataHome, "metainfo"), false, true);
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace kestrune
