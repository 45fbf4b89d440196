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

}  // namespace kestrune::testing
