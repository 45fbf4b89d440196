/*
 * Answers which places belong to the system or to other volumes, starting from fixed tables of
 * absolute paths. Volume questions have two stages: isVolumeMountPoint judges the text alone, then
 * volumePlacesOnTheWay and isVolumeRoot refine that with the mounts the caller passes in. The
 * temporary folder is checked against the same table that systemPrefixes hands out, so an entry
 * added there also narrows which TMPDIR values are accepted.
 */
#include "Kestrune/foundation/SystemLocations.hpp"

#include <sys/stat.h>

#include <array>
#include <climits>
#include <cstdlib>

#include "Kestrune/foundation/PathUtilities.hpp"

namespace kestrune {
namespace {

constexpr std::array<std::string_view, 21> systemPrefixTable = {
    "/System", "/usr", "/bin", "/sbin", "/private", "/Library", "/cores", "/dev", "/etc", "/var", "/tmp",
    "/opt", "/Applications/Utilities",
    "/boot", "/lib", "/lib32", "/lib64", "/libx32", "/proc", "/sys", "/snap",
};

// A mount point is a parent followed by this many components.
struct MountParent {
    std::string_view parent;
    std::size_t fewestComponents;
    std::size_t mostComponents;
};

constexpr std::array<MountParent, 4> mountParentTable = {{
    {"/Volumes", 1, 1},
    {"/media", 1, 2},  // /media/cdrom and /media/<user>/<label>
    {"/run/media", 2, 2},
    {"/mnt", 1, 1},
}};

// The same parents as in mountParentTable, without the depths; a parent added to one table belongs
// in the other too.
constexpr std::array<std::string_view, 4> volumeParentTable = {"/Volumes", "/media", "/run/media", "/mnt"};

// Counts runs of characters between slashes, so "/ann//USB/" gives 2 and "/" gives 0.
std::size_t componentCount(std::string_view path) {
    std::size_t count = 0;
    bool inComponent = false;
    for (char c : path) {
        if (c == '/') {
            inComponent = false;
        } else if (!inComponent) {
            inComponent = true;
            ++count;
        }
    }
    return count;
}

}  // namespace

std::span<const std::string_view> SystemLocations::systemPrefixes() { return systemPrefixTable; }

std::span<const std::string_view> SystemLocations::volumeParents() { return volumeParentTable; }

bool SystemLocations::isVolumeMountPoint(std::string_view path) {
    for (const MountParent& mount : mountParentTable) {
        // The size test keeps the index below in range, and the slash test stops "/mediafoo" from
        // matching "/media".
        if (path.size() <= mount.parent.size() || !path.starts_with(mount.parent) ||
            path[mount.parent.size()] != '/') {
            continue;
        }
        const std::size_t below = componentCount(path.substr(mount.parent.size()));
        if (below >= mount.fewestComponents && below <= mount.mostComponents) return true;
    }
    return false;
}

std::vector<std::string> SystemLocations::volumePlacesOnTheWay(std::string_view path,
                                                               const std::vector<MountEntry>& mounts) {
    std::vector<std::string> places;
    std::string prefix;
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) {
            prefix += '/';
            prefix.append(path, start, end - start);
            if (isVolumeMountPoint(prefix)) {
                places.push_back(prefix);
                // With "/media/ann/USB" mounted, "/media/ann/USB/x" yields "/media/ann" and
                // "/media/ann/USB", then stops here.
                if (isMountPoint(mounts, prefix)) break;
            }
        }
        start = end + 1;
    }
    return places;
}

bool SystemLocations::isVolumeRoot(std::string_view path, const std::vector<MountEntry>& mounts) {
    if (!isVolumeMountPoint(path)) return false;
    // Needed before the walk: a mount nested in another, such as "/media/disk/a" inside a mounted
    // "/media/disk", is a root although the walk ends at the outer one.
    if (isMountPoint(mounts, path)) return true;
    const std::vector<std::string> places = volumePlacesOnTheWay(path, mounts);
    // The path comes last only if no outer mount stopped the walk. The walk rebuilds places with
    // single slashes, so the path must be standardized to compare equal.
    return !places.empty() && places.back() == path;
}

std::string SystemLocations::temporaryDirectory() {
    const char* variable = std::getenv("TMPDIR");
    if (!variable || variable[0] != '/') return "/tmp";
    const std::string folder = PathUtilities::standardize(variable);
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return "/tmp";
    // Judged as written and as resolved: the protection rules also lift the
    // folder's resolved form, so a link to "/" or to a system folder would
    // unprotect everything below it.
    char resolved[PATH_MAX];
    if (::realpath(folder.c_str(), resolved) == nullptr) return "/tmp";
    for (const std::string& form : {folder, std::string(resolved)}) {
        // Tested apart because no entry of the system table covers "/" itself.
        if (form == "/") return "/tmp";
        for (std::string_view prefix : systemPrefixTable) {
            // Lifting protection below a system folder is only safe for /tmp itself.
            if (PathUtilities::isWithin(form, prefix, true)) return "/tmp";
        }
    }
    return folder;
}

}  // namespace kestrune
