#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// One line of /proc/self/mountinfo: which file system (device, type, source)
// shows which of its folders (`root`) at which mount point. Paths are decoded
// from the kernel's octal escapes ("\040" is a space). A plain value.
struct MountEntry {
    unsigned major = 0;
    unsigned minor = 0;
    std::string root;  // "/" unless a subtree is mounted (bind mount, subvolume)
    std::string mountPoint;
    std::string fileSystemType;
    std::string source;  // "/dev/sdb1", "server:/export", "tmpfs", ...

    friend bool operator==(const MountEntry&, const MountEntry&) = default;
};

// Parses the text of a mountinfo file in table order; lines that do not have
// the kernel's shape are skipped.
[[nodiscard]] std::vector<MountEntry> parseMountInfo(std::string_view text);

// Reads and parses a mountinfo file; an unreadable file is an empty table.
[[nodiscard]] std::vector<MountEntry> readMountInfo(const std::string& path);

// The mount table of one file, read again only when it may have changed:
// the kernel's table (a file of /proc) is held open and poll() tells of every
// mount and unmount since it was last asked; any other file (a test's
// fixture) is read at every call. For a task that asks many times (a run of
// moves). One thread at a time.
class MountTableWatch final {
public:
    explicit MountTableWatch(std::string path);
    ~MountTableWatch();
    MountTableWatch(const MountTableWatch&) = delete;
    MountTableWatch& operator=(const MountTableWatch&) = delete;

    [[nodiscard]] const std::string& path() const { return m_path; }
    // The table as it is now; an unreadable file is an empty table.
    [[nodiscard]] std::shared_ptr<const std::vector<MountEntry>> current();

private:
    [[nodiscard]] bool mayHaveChanged() const;

    std::string m_path;
    int m_fd = -1;  // open on a kernel table only
    std::shared_ptr<const std::vector<MountEntry>> m_mounts;
};

// Replaces each backslash followed by the three octal digits of a byte value
// (\000 to \377) by that byte.
[[nodiscard]] std::string decodeMountInfoEscapes(std::string_view field);

// The mount whose mount point holds the real path `path` most closely: the
// longest mount point it lies in or equals, and of mounts on the same place
// the later, which hides the earlier. Null when none does. Paths compare as
// bytes, so both must be in the kernel's form (absolute, no "." or "..").
[[nodiscard]] const MountEntry* mountHolding(const std::vector<MountEntry>& mounts, std::string_view path);

// Whether something is mounted exactly at the real path `path`.
[[nodiscard]] bool isMountPoint(const std::vector<MountEntry>& mounts, std::string_view path);

// A mount whose mount point is the real path `path` or lies anywhere below
// it, the one at `path` first; null when nothing is mounted there. Same path
// form as mountHolding.
[[nodiscard]] const MountEntry* mountAtOrBelow(const std::vector<MountEntry>& mounts, std::string_view path);

}  // namespace kestrune
