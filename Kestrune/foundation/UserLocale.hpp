#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrune {

// The ICU locale in which names are ordered and dates are written for the
// user. Taken from the environment as the C library reads it (LC_ALL, then the
// category's own variable, then LANG), so the core needs no help from the
// interface. Any thread; a change made with setOverride is seen by every
// thread at its next use.
namespace UserLocale {

enum class Category { collation, time };

// The ICU identifier for the category ("de_DE", "sr_Latn_RS"). The "C" and
// "POSIX" locales, or none at all, give the root order of names and POSIX
// English dates.
[[nodiscard]] std::string identifier(Category category);

// Replaces the environment's choice for both categories; an empty identifier
// returns to the environment. For a locale chosen in the application or a
// test that must not depend on the machine.
void setOverride(std::string_view icuIdentifier);

// Grows by one at every setOverride, so a thread may keep what it built for
// the locale until the number changes.
[[nodiscard]] std::uint64_t generation();

// The ICU identifier of a POSIX locale name such as "de_DE.UTF-8@euro", or
// the empty text for "C", "POSIX" and the empty name.
[[nodiscard]] std::string fromPosixName(std::string_view posixName);

}  // namespace UserLocale
}  // namespace kestrune
