#include "Kestrune/foundation/StandardFolders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "Kestrune/foundation/AppIdentity.hpp"

namespace kestrune {
namespace {

std::optional<std::string> homeFolder() {
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') return std::string(home);
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && entry->pw_dir[0] == '/') {
        return std::string(entry->pw_dir);
    }
    return std::nullopt;
}

std::optional<std::string> baseFolder(const char* variable, const char* fallbackBelowHome) {
    if (const char* value = std::getenv(variable); value && value[0] == '/') return std::string(value);
    auto home = homeFolder();
    if (!home) return std::nullopt;
    if (home->size() > 1 && home->back() == '/') home->pop_back();
    return *home + "/" + fallbackBelowHome;
}

std::optional<std::string> appFolder(std::optional<std::string> base) {
    if (!base) return std::nullopt;
    return *base + "/" + std::string(bundleIdentifier);
}

}  // namespace

std::optional<std::string> StandardFolders::dataHome() { return baseFolder("XDG_DATA_HOME", ".local/share"); }
std::optional<std::string> StandardFolders::cacheHome() { return baseFolder("XDG_CACHE_HOME", ".cache"); }
std::optional<std::string> StandardFolders::configHome() { return baseFolder("XDG_CONFIG_HOME", ".config"); }
std::optional<std::string> StandardFolders::applicationSupportFolder() { return appFolder(dataHome()); }
std::optional<std::string> StandardFolders::applicationCachesFolder() { return appFolder(cacheHome()); }

}  // namespace kestrune
