#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// The XDG base folders that stand in for the application-support and caches
// folders. Each reads the environment at the call: $XDG_DATA_HOME or
// ~/.local/share, $XDG_CACHE_HOME or ~/.cache, $XDG_CONFIG_HOME or ~/.config,
// $XDG_STATE_HOME or ~/.local/state. A relative XDG value is ignored, as the
// base-directory rules say. None when no home folder is known either.
namespace StandardFolders {

[[nodiscard]] std::optional<std::string> dataHome();
[[nodiscard]] std::optional<std::string> cacheHome();
[[nodiscard]] std::optional<std::string> configHome();
[[nodiscard]] std::optional<std::string> stateHome();

// <data home>/org.stellwick.Stellwick and <cache home>/org.stellwick.Stellwick.
[[nodiscard]] std::optional<std::string> applicationSupportFolder();
[[nodiscard]] std::optional<std::string> applicationCachesFolder();

// The four base folders of a given home folder, read from the environment
// once: each absolute XDG value as given, else its default below `home`.
struct BaseFolders {
    std::string dataHome;
    std::string configHome;
    std::string cacheHome;
    std::string stateHome;

    friend bool operator==(const BaseFolders&, const BaseFolders&) = default;
};
[[nodiscard]] BaseFolders baseFolders(std::string_view home);
// The four defaults below `home`, whatever the environment says.
[[nodiscard]] BaseFolders defaultBaseFolders(std::string_view home);

}  // namespace StandardFolders
}  // namespace kestrune
