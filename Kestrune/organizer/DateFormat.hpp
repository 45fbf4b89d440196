#pragma once

#include <string>
#include <string_view>

#include "Kestrune/organizer/Instant.hpp"

namespace kestrune {

// Dates written with a fixed pattern in the POSIX English locale and the
// process's time zone, as rename templates and date folders need them. The
// pattern uses the usual field letters ("yyyy/MM", "yyyy-MM-dd", "MMM d, y");
// text between single quotes is literal and "''" is one quote; other
// characters stand for themselves. Pure apart from the time zone; any thread.
namespace DateFormat {

[[nodiscard]] std::string format(Instant instant, std::string_view pattern);

// The abbreviated date without a time ("Mar 5, 2024").
[[nodiscard]] std::string abbreviatedDate(Instant instant);

}  // namespace DateFormat
}  // namespace kestrune
