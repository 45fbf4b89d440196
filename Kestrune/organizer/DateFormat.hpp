#pragma once

#include <string>
#include <string_view>

#include "Kestrune/organizer/Instant.hpp"

namespace kestrune {

// Dates as texts, through ICU's date formatter in the process's current time
// zone (TZ, else the system's). One formatter of each kind per thread; any
// thread.
namespace DateFormat {

// The instant with a fixed pattern ("yyyy/MM", "yyyy-MM-dd") in the POSIX
// English locale, as rename templates and date folders need it: the text is
// the same whatever the user's language. Text between single quotes is
// literal and "''" is one quote. A pattern the formatter rejects gives the
// empty text.
[[nodiscard]] std::string format(Instant instant, std::string_view pattern);

// The abbreviated date without a time in the user's locale (UserLocale):
// "Mar 5, 2024" in US English, "5. März 2024" in German.
[[nodiscard]] std::string abbreviatedDate(Instant instant);

}  // namespace DateFormat
}  // namespace kestrune
