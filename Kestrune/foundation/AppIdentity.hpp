#pragma once

#include <string_view>

namespace kestrune {

// The application's bundle identifier: the log ident, the name of the data and
// cache folders, and the one caches folder the protection policy lets through.
inline constexpr std::string_view bundleIdentifier = "org.stellwick.Stellwick";

}  // namespace kestrune
