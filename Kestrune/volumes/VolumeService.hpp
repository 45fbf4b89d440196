#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Kestrune/volumes/VolumeInfo.hpp"

namespace kestrune {

// The size of one file system as statvfs reports it, in bytes.
struct FileSystemSpace {
    std::int64_t totalBytes = 0;
    std::int64_t availableBytes = 0;  // what an unprivileged user may still write
    friend bool operator==(const FileSystemSpace&, const FileSystemSpace&) = default;
};

// Lists the mounted volumes and finds the volume of a path, from the mount
// table, statvfs, /dev/disk and /sys. Pseudo and system-internal file systems
// are not volumes; "/" always is. Holds only where to read from, so it may be
// used from any thread; calls block while the system answers. No call fails:
// what cannot be read gives a shorter list or none.
class VolumeService final {
public:
    // Where the service reads; tests point these at fixture files and trees.
    struct Sources {
        std::string mountTablePath = "/proc/self/mountinfo";
        std::string sysRoot = "/sys";
        std::string devDiskRoot = "/dev/disk";
        // statvfs of the path when empty.
        std::function<std::optional<FileSystemSpace>(const std::string& path)> fileSystemSpace;
    };

    VolumeService();  // the running system
    explicit VolumeService(Sources sources);

    // The volumes in display order: "/" first, the rest by name as the file
    // manager orders names (case-insensitive, digit runs by value).
    [[nodiscard]] std::vector<VolumeInfo> mountedVolumes() const;
    // The volume holding the item at the path (links resolved); none when the
    // item does not exist or lies on no volume (/proc, /sys, ...).
    [[nodiscard]] std::optional<VolumeInfo> volumeContaining(const std::string& path) const;
    // The record of the volume mounted at `path`, with `path` as its path. Any
    // other path of the volume gives the volume's capacities and kind under
    // that path's own name.
    [[nodiscard]] std::optional<VolumeInfo> volumeInfo(const std::string& path) const;
    // Whether anything exists at the path, links followed.
    [[nodiscard]] static bool fileExists(const std::string& path);

private:
    Sources m_sources;
};

// The file manager's order of names (NaturalOrder): true when `a` sorts
// before `b`. Names equal under it are not ordered, so a stable sort keeps
// their earlier order.
[[nodiscard]] bool precedesInNameOrder(const std::string& a, const std::string& b);

}  // namespace kestrune
