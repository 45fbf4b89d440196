#pragma once

#include <string>
#include <string_view>

namespace kestrune {

// The order in which a file manager lists names: the user's locale's
// collation (UserLocale) with runs of digits compared by value ("File 9"
// before "File 10"), accents counted ("Été" before "Zoo") and case ignored.
// Names that differ only in case or in width compare equal; each caller
// breaks such ties its own way. A byte that starts no valid UTF-8 sequence
// stands for itself, so names holding different invalid bytes never compare
// equal. One collator per thread; any thread.
namespace NaturalOrder {

// Three-way comparison: negative when `a` comes first, zero when the two are
// equal under the order, positive otherwise.
[[nodiscard]] int compare(std::string_view a, std::string_view b);

// The name's collation key appended to `keys`; returns its length in bytes.
// Two keys compared as unsigned bytes (memcmp, then the shorter first) give
// the sign of compare(), so a long list is sorted with one key per name.
std::size_t appendSortKey(std::string_view name, std::string& keys);
[[nodiscard]] std::string sortKey(std::string_view name);

}  // namespace NaturalOrder
}  // namespace kestrune
