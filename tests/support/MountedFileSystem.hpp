#pragma once

#include <string>

namespace kestrune::testing {

// A small file system of its own mounted on a new folder (tests run as root),
// so copies and moves into it cross volumes; unmounted when the object goes
// away. `type` is "tmpfs" (holes, extended attributes and ACLs) or "ramfs"
// (no extended attributes at all); `options` as for mount(8), e.g. "size=64m".
class MountedFileSystem final {
public:
    MountedFileSystem(const std::string& mountPoint, const std::string& type, const std::string& options = "");
    ~MountedFileSystem();
    MountedFileSystem(const MountedFileSystem&) = delete;
    MountedFileSystem& operator=(const MountedFileSystem&) = delete;

    [[nodiscard]] bool isMounted() const { return m_mounted; }
    [[nodiscard]] const std::string& path() const { return m_path; }
    [[nodiscard]] std::string operator/(const std::string& relative) const { return m_path + "/" + relative; }

private:
    std::string m_path;
    bool m_mounted = false;
};

// An ext4 made with 128-byte inodes, which keeps its dates to the second as
// FAT and some network file systems do, loop-mounted on `mountPoint` (its
// image beside it); unmounted when the object goes away. Where it cannot be
// made (not root, no mke2fs, no loop devices) `unavailable` says why.
class WholeSecondFileSystem final {
public:
    explicit WholeSecondFileSystem(const std::string& mountPoint);
    ~WholeSecondFileSystem();
    WholeSecondFileSystem(const WholeSecondFileSystem&) = delete;
    WholeSecondFileSystem& operator=(const WholeSecondFileSystem&) = delete;

    [[nodiscard]] const std::string& unavailable() const { return m_unavailable; }
    [[nodiscard]] const std::string& path() const { return m_path; }

private:
    std::string m_path;
    std::string m_unavailable;
    bool m_mounted = false;
};

}  // namespace kestrune::testing
