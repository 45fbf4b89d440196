#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune::Utf8Text {

inline constexpr char32_t replacementCharacter = 0xFFFD;

// Decodes the scalar at `at` and advances past it. A malformed sequence gives
// one replacement character for its longest well-formed-looking prefix.
[[nodiscard]] char32_t decodeScalar(std::string_view text, std::size_t& at);
void appendScalar(std::string& out, char32_t scalar);

// The text with every malformed sequence replaced by U+FFFD, or none when the
// text is already valid UTF-8 (the common case, so callers keep the original).
[[nodiscard]] std::optional<std::string> repaired(std::string_view text);

}  // namespace kestrune::Utf8Text
