/*
 * Mounts small file systems for tests and unmounts them in the destructors. Neither constructor
 * reports a failed mount by throwing: one class keeps a flag, the other a reason in text, and
 * callers have to ask before using the path. m_mounted keeps the destructors from unmounting what
 * was never mounted.
 */
#include "tests/support/MountedFileSystem.hpp"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>

#include "Kestrune/platform/ChildProcess.hpp"

#include "tests/support/TestSupport.hpp"

namespace kestrune::testing {

MountedFileSystem::MountedFileSystem(const std::string& mountPoint, const std::string& type,
                                     const std::string& options)
    : m_path(makeFolders(mountPoint)) {
    m_mounted = ::mount("stellwick-test", m_path.c_str(), type.c_str(), MS_NOSUID | MS_NODEV,
                        options.empty() ? nullptr : options.c_str()) == 0;
}

MountedFileSystem::~MountedFileSystem() {
    // MNT_DETACH takes the mount out of the tree at once, even while files on it are still open.
    if (m_mounted) ::umount2(m_path.c_str(), MNT_DETACH);
}

WholeSecondFileSystem::WholeSecondFileSystem(const std::string& mountPoint) {
    using namespace std::chrono_literals;
    if (::geteuid() != 0) {
        m_unavailable = "mounting a loop image needs root; CI runs the tests as root";
        return;
    }
    const std::string image = mountPoint + ".img";
    const int fd = ::open(image.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    // 16 << 20 is 16 MiB, set as a size without writing any data.
    if (fd < 0 || ::ftruncate(fd, 16 << 20) != 0) {
        if (fd >= 0) ::close(fd);
        m_unavailable = "the image could not be made";
        return;
    }
    ::close(fd);
    // -F makes mke2fs accept a regular file instead of a block device.
    const auto made = ChildProcess::run({"mke2fs", "-q", "-F", "-t", "ext4", "-I", "128", image}, 60s, 1 << 16);
    if (!made.succeeded()) {
        m_unavailable = made.ending == ChildProcessResult::Ending::notStarted ? "mke2fs is not installed"
                                                                               : "mke2fs failed: " + made.output;
        return;
    }
    // The path is set before mounting, so a path that is not empty does not prove a mount.
    m_path = makeFolders(mountPoint);
    const auto mounted = ChildProcess::run({"mount", "-o", "loop", image, m_path}, 60s, 1 << 16);
    if (!mounted.succeeded()) {
        m_unavailable = "mounting a loop image is not permitted here: " + mounted.output;
        return;
    }
    m_mounted = true;
}

WholeSecondFileSystem::~WholeSecondFileSystem() {
    // The loop device goes with the mount (mount sets it to clear itself).
    if (m_mounted && ::umount(m_path.c_str()) != 0) ::umount2(m_path.c_str(), MNT_DETACH);
}

}  // namespace kestrune::testing
