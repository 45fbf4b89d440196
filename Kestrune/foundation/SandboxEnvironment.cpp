#include "Kestrune/foundation/SandboxEnvironment.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace kestrune {

bool SandboxEnvironment::isSandboxed() {
    return std::getenv("APP_SANDBOX_CONTAINER_ID") != nullptr;
}

std::string SandboxEnvironment::realHomeDirectory() {
    // getpwuid_r with our own buffer: getpwuid's static entry may be
    // overwritten by another thread between the call and the copy.
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() < (1u << 20)) {
        buffer.resize(buffer.size() * 2);
    }
    if (found && found->pw_dir && found->pw_dir[0] != '\0') return std::string(found->pw_dir);
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') return std::string(home);
    return "/";
}

}  // namespace kestrune
