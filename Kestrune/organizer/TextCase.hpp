#pragma once

#include <string>
#include <string_view>

namespace kestrune {

// The text with every letter in its Unicode lower-case form, the full
// mapping where it differs from the simple one ("İ" becomes "i̇"). Bytes
// that are not valid UTF-8 are kept as they are, so no two different names
// meet by accident. Independent of the process's locale; any thread.
[[nodiscard]] std::string lowercasedText(std::string_view text);

}  // namespace kestrune
