#pragma once

#include <string>
#include <string_view>

namespace kestrune {

// The order in which a file manager lists names: letters without case
// (Unicode simple lower-casing), runs of digits by their value ("File 9"
// before "File 10", "a02" level with "a2"). Names that differ only in those
// ways compare equal; each caller breaks such ties its own way. Stateless;
// any thread.
namespace NaturalOrder {

// The name's code points lower-cased, into `folded` (cleared first, so a
// caller may reuse one buffer). A byte that starts no valid UTF-8 sequence
// stands for itself (as 0xDC00 + byte), so names holding different invalid
// bytes never fold the same.
void foldInto(std::string_view name, std::u32string& folded);
[[nodiscard]] std::u32string folded(std::string_view name);

// Three-way comparison of folded names: negative when `a` comes first, zero
// when the two are equal under the order, positive otherwise.
[[nodiscard]] int compareFolded(std::u32string_view a, std::u32string_view b);

// Folds both names and compares them as compareFolded does.
[[nodiscard]] int compare(std::string_view a, std::string_view b);

}  // namespace NaturalOrder
}  // namespace kestrune
