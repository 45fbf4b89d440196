/*
 * Finds the XDG base folders in two ways. The calls without an argument try the variable first and
 * look for a home folder only when it holds no absolute path, so they can come back empty; the
 * calls given a home always yield four paths. The application folders build on the first kind and
 * pass an empty result on. Nothing is cached, so two calls can differ if the environment changes
 * between them.
 */
#include "Kestrune/foundation/StandardFolders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "Kestrune/foundation/AppIdentity.hpp"

namespace kestrune {
namespace {

constexpr const char* dataVariable = "XDG_DATA_HOME";
constexpr const char* dataDefault = ".local/share";
constexpr const char* cacheVariable = "XDG_CACHE_HOME";
constexpr const char* cacheDefault = ".cache";
constexpr const char* configVariable = "XDG_CONFIG_HOME";
constexpr const char* configDefault = ".config";
constexpr const char* stateVariable = "XDG_STATE_HOME";
constexpr const char* stateDefault = ".local/state";

// HOME wins over the user database, and either counts only when absolute: with HOME set to "me",
// the database entry is used.
std::optional<std::string> homeFolder() {
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') return std::string(home);
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && entry->pw_dir[0] == '/') {
        return std::string(entry->pw_dir);
    }
    return std::nullopt;
}

// Trailing slashes go first, so "/home/ann/" gives "/home/ann/.cache", and "/" shrinks to nothing
// and gives "/.cache" rather than "//.cache".
std::string belowHome(std::string_view home, const char* fallbackBelowHome) {
    std::string folder(home);
    while (!folder.empty() && folder.back() == '/') folder.pop_back();
    return folder + "/" + fallbackBelowHome;
}

std::string baseFolder(const char* variable, const char* fallbackBelowHome, std::string_view home) {
    if (const char* value = std::getenv(variable); value && value[0] == '/') return std::string(value);
    return belowHome(home, fallbackBelowHome);
}

std::optional<std::string> baseFolder(const char* variable, const char* fallbackBelowHome) {
    // Tested before homeFolder(), so an absolute value is enough even when no home can be found.
    if (const char* value = std::getenv(variable); value && value[0] == '/') return std::string(value);
    auto home = homeFolder();
    if (!home) return std::nullopt;
    return baseFolder(variable, fallbackBelowHome, *home);
}

std::optional<std::string> appFolder(std::optional<std::string> base) {
    if (!base) return std::nullopt;
    return *base + "/" + std::string(bundleIdentifier);
}

}  // namespace

std::optional<std::string> StandardFolders::dataHome() { return baseFolder(dataVariable, dataDefault); }
std::optional<std::string> StandardFolders::cacheHome() { return baseFolder(cacheVariable, cacheDefault); }
std::optional<std::string> StandardFolders::configHome() { return baseFolder(configVariable, configDefault); }
std::optional<std::string> StandardFolders::stateHome() { return baseFolder(stateVariable, stateDefault); }
std::optional<std::string> StandardFolders::applicationSupportFolder() { return appFolder(dataHome()); }
std::optional<std::string> StandardFolders::applicationCachesFolder() { return appFolder(cacheHome()); }

StandardFolders::BaseFolders StandardFolders::baseFolders(std::string_view home) {
    // Filled by position: data, config, cache, state must follow the order of the struct's fields.
    // All four are strings, so a swap would still compile.
    return {baseFolder(dataVariable, dataDefault, home), baseFolder(configVariable, configDefault, home),
            baseFolder(cacheVariable, cacheDefault, home), baseFolder(stateVariable, stateDefault, home)};
}

StandardFolders::BaseFolders StandardFolders::defaultBaseFolders(std::string_view home) {
    return {belowHome(home, dataDefault), belowHome(home, configDefault), belowHome(home, cacheDefault),
            belowHome(home, stateDefault)};
}

}  // namespace kestrune
