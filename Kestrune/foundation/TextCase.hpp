#pragma once

#include <string>
#include <string_view>

namespace kestrune {

// Unicode full case folding, for matching that ignores case: "Straße" and
// "STRASSE" both fold to "strasse", a final and a medial sigma to the same
// "σ", "İ" to "i̇". The same on every locale (no Turkish dotless-i rule).
// Pure functions; any thread.
namespace TextCase {

// The folded scalars, into `folded` (cleared first, so a caller may reuse one
// buffer). A byte that starts no valid UTF-8 sequence stands for itself, as
// 0xDC00 + byte: it meets only the same byte, never part of a character.
void foldInto(std::string_view text, std::u32string& folded);
[[nodiscard]] std::u32string folded(std::string_view text);

// The folded text as UTF-8, for matching on bytes; bytes that are not valid
// UTF-8 are kept as they are, so no two different names meet by accident.
[[nodiscard]] std::string foldedText(std::string_view text);

}  // namespace TextCase
}  // namespace kestrune
