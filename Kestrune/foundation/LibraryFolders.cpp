/*
 * Names folders below a home folder and works out where a path really lies. canonicalPath splits a
 * path into an existing front, which realpath resolves, and a rest that is put back as text;
 * canonicalFolderPath builds on it. No state is kept, but these two answers depend on the disk at
 * the time of the call.
 */
#include "Kestrune/foundation/LibraryFolders.hpp"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <array>
#include <deque>

#include "Kestrune/foundation/PathUtilities.hpp"

namespace kestrune::LibraryFolders {
namespace {

constexpr std::array<std::string_view, 12> appDataNames = {
    "Application Support", "Caches", "Preferences", "Preferences/ByHost", "Saved Application State",
    "Containers", "Logs", "HTTPStorages", "WebKit", "Application Scripts", "Cookies", "LaunchAgents",
};

}  // namespace

// h + "/" + relative, without doubling the root's separator.
std::string belowHome(std::string_view home, std::string_view relative) {
    std::string result = home == "/" ? std::string() : std::string(home);
    result += '/';
    result += relative;
    return result;
}

std::string canonicalPath(std::string_view rawPath) {
    const std::string path = PathUtilities::standardize(rawPath);
    if (path == "/") return path;

    // The last component is set aside before the loop, so a link at the very end of the path stays
    // unresolved. The loop then moves missing folders over until lstat finds one.
    std::deque<std::string> unresolved{PathUtilities::lastPathComponent(path)};
    std::string folder = PathUtilities::parentPath(path);
    struct stat status {};
    while (!folder.empty() && folder != "/" && ::lstat(folder.c_str(), &status) != 0) {
        unresolved.push_front(PathUtilities::lastPathComponent(folder));
        folder = PathUtilities::parentPath(folder);
    }

    char buffer[PATH_MAX];
    if (folder.empty() || ::realpath(folder.c_str(), buffer) == nullptr) return path;
    std::string result = buffer;
    // Brings both spellings of these folders to the short one: "/private/var/db" loses the 8
    // characters of "/private" and becomes "/var/db".
    for (std::string_view alias : {"/var", "/tmp", "/etc"}) {
        const std::string aliased = "/private" + std::string(alias);
        if (result == aliased || result.starts_with(aliased + "/")) {
            result.erase(0, 8);
            break;
        }
    }
    for (const std::string& component : unresolved) {
        if (result.empty() || result.back() != '/') result += '/';
        result += component;
    }
    return result;
}


std::string canonicalFolderPath(std::string_view folder) {
    const std::string standardized = PathUtilities::standardize(folder);
    if (standardized == "/") return standardized;
    // The added "_" takes the place of the component that stays unresolved, so a link at the
    // folder itself is followed too; parentPath then drops it.
    return PathUtilities::parentPath(canonicalPath(standardized + "/_"));
}


std::string cachesFolder(std::string_view home) { return belowHome(home, "Library/Caches"); }

std::vector<std::string> appDataFolders(std::string_view home) {
    std::vector<std::string> folders;
    for (std::string_view name : appDataNames) folders.push_back(belowHome(home, "Library/" + std::string(name)));
    return folders;
}


}  // namespace kestrune::LibraryFolders
