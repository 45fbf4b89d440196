/*
 * Decides which paths may be removed with administrator rights, whether such rights are needed,
 * and under which names removed items are set aside. Both permission checks start from the same
 * test of the path's form and refuse whatever no rule admits.
 */
#include "Kestrune/uninstaller/PrivilegedRemovalScript.hpp"

#include <unistd.h>

#include <algorithm>
#include <unordered_set>

#include "Kestrune/foundation/FileStat.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Kestrune/uninstaller/AppImage.hpp"

namespace kestrune {
namespace {

// The path must already be in standard form, as the later checks compare its parts as text. A NUL
// character would make system calls see a shorter path than the one checked.
bool hasPathForm(std::string_view path) {
    return PathUtilities::standardize(path) == path && path.starts_with("/") &&
           path.find("/../") == std::string_view::npos && path.find('\n') == std::string_view::npos &&
           path.find('\0') == std::string_view::npos;
}

}  // namespace

// Judges the text alone and admits direct children only: "/Library/Application Support/Acme" can
// pass, but "/Library/Application Support/Acme/cache" cannot.
bool PrivilegedRemovalScript::isAllowedPath(std::string_view path) {
    if (!hasPathForm(path)) return false;
    const std::string name = PathUtilities::lastPathComponent(path);
    const std::string parent = PathUtilities::parentPath(path);
    if (name.empty() || name.starts_with(".") || name.starts_with("com.apple.")) return false;
    if (std::find(allowedLaunchdFolders.begin(), allowedLaunchdFolders.end(), parent) != allowedLaunchdFolders.end()) {
        return name.ends_with(".plist");
    }
    if (parent == "/Library/PrivilegedHelperTools") return true;
    if (parent == "/Library/Application Support") {
        return std::find(protectedSupportNames.begin(), protectedSupportNames.end(), name) ==
               protectedSupportNames.end();
    }
    return false;
}

bool PrivilegedRemovalScript::isAllowedAppBundle(std::string_view path,
                                                 const std::vector<std::string>& applicationFolders) {
    if (!hasPathForm(path)) return false;
    const std::string name = PathUtilities::lastPathComponent(path);
    const bool isBundle = name.ends_with(".app");
    if (name.starts_with(".") || (!isBundle && !AppImage::hasAppImageName(name)) || (isBundle && name.size() < 5)) {
        return false;
    }
    const std::string parent = PathUtilities::parentPath(path);
    const std::string grandparent = PathUtilities::parentPath(parent);
    const bool inAppFolder = std::any_of(applicationFolders.begin(), applicationFolders.end(),
                                         [&](const std::string& folder) {
                                             // Allows one folder in between: with "/Applications"
                                             // given, "/Applications/Acme/Tool.app" passes, but
                                             // one level deeper does not.
                                             return folder == parent || folder == grandparent;
                                         });
    if (!inAppFolder) return false;
    const auto status = FileStat::lstat(std::string(path));
    // The item must exist and its kind must fit its name: a folder for a bundle, a regular file
    // for an AppImage.
    return status && (isBundle ? status->isDirectory() : status->isRegularFile());
}

bool PrivilegedRemovalScript::needsAdministrator(const std::string& path) {
    if (::access(path.c_str(), W_OK) != 0) return true;
    // Removing or moving an item changes its parent folder, so that must be writable too.
    return ::access(PathUtilities::parentPath(path).c_str(), W_OK) != 0;
}

std::string PrivilegedRemovalScript::stagingName(std::string_view stamp) {
    std::string safeStamp(stamp);
    // Works byte by byte: "10:30 a" becomes "10-30-a", and a character of several bytes becomes
    // several dashes.
    for (char& c : safeStamp) {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        if (!kept) c = '-';
    }
    return "Removed by Stellwick " + safeStamp;
}

std::vector<std::string> PrivilegedRemovalScript::stagedNames(const std::vector<std::string>& paths) {
    std::unordered_set<std::string> given;
    std::vector<std::string> names;
    for (const std::string& path : paths) {
        const std::string name = PathUtilities::lastPathComponent(path);
        std::string candidate = name;
        // Names already handed out count as well: "/a/x", "/b/x" and "/c/x 2" give "x", "x 2" and
        // "x 2 2". The result keeps the order and length of the input.
        for (int counter = 2; given.contains(candidate); ++counter) candidate = name + " " + std::to_string(counter);
        given.insert(candidate);
        names.push_back(std::move(candidate));
    }
    return names;
}

}  // namespace kestrune
