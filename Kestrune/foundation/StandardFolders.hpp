#pragma once

#include <optional>
#include <string>

namespace kestrune {

// The XDG base folders that stand in for the application-support and caches
// folders. Each reads the environment at the call: $XDG_DATA_HOME or
// ~/.local/share, $XDG_CACHE_HOME or ~/.cache, $XDG_CONFIG_HOME or ~/.config.
// A relative XDG value is ignored, as the base-directory rules say. None when
// no home folder is known either.
namespace StandardFolders {

[[nodiscard]] std::optional<std::string> dataHome();
[[nodiscard]] std::optional<std::string> cacheHome();
[[nodiscard]] std::optional<std::string> configHome();

// <data home>/org.stellwick.Stellwick and <cache home>/org.stellwick.Stellwick.
[[nodiscard]] std::optional<std::string> applicationSupportFolder();
[[nodiscard]] std::optional<std::string> applicationCachesFolder();

}  // namespace StandardFolders
}  // namespace kestrune
