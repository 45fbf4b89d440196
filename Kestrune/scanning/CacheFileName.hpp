#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrune::CacheFileName {

// The cache file's name for an already standardized root path: the path with
// every scalar that is not a letter, mark or digit turned into "_", cut to its
// last 60 characters, then "-", the FNV-1a hash in lower-case hex and
// ".fatree". The readable part is for people; the hash keeps roots apart.
[[nodiscard]] std::string forStandardizedPath(std::string_view path);

// 64-bit FNV-1a over the bytes.
[[nodiscard]] std::uint64_t fnv1a64(std::string_view bytes);

// Unicode general categories L*, N* and M*, as of Unicode 14.
[[nodiscard]] bool isLetterOrDigit(char32_t scalar);
[[nodiscard]] bool isMark(char32_t scalar);

}  // namespace kestrune::CacheFileName
