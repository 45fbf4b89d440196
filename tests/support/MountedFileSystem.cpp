#include "tests/support/MountedFileSystem.hpp"

#include <sys/mount.h>

#include "tests/support/TestSupport.hpp"

namespace kestrune::testing {

MountedFileSystem::MountedFileSystem(const std::string& mountPoint, const std::string& type,
                                     const std::string& options)
    : m_path(makeFolders(mountPoint)) {
    m_mounted = ::mount("stellwick-test", m_path.c_str(), type.c_str(), MS_NOSUID | MS_NODEV,
                        options.empty() ? nullptr : options.c_str()) == 0;
}

MountedFileSystem::~MountedFileSystem() {
    if (m_mounted) ::umount2(m_path.c_str(), MNT_DETACH);
}

}  // namespace kestrune::testing
