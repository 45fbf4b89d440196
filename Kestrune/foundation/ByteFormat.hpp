#pragma once

#include <cstdint>
#include <string>

namespace kestrune {

// Byte counts as the texts shown everywhere: decimal units (1 KB = 1,000
// bytes) as file managers write file sizes, "Zero KB" for nothing, whole
// kilobytes, one decimal for megabytes, two from gigabytes up, trailing zeros
// dropped. Pure functions; any thread.
namespace ByteFormat {

[[nodiscard]] std::string string(std::int64_t bytes);
// A difference: no sign for 0, "+" for growth, "−" (U+2212) for a shrink.
[[nodiscard]] std::string signedString(std::int64_t delta);
// part / whole clamped to 0...1; 0 when whole is 0 or negative.
[[nodiscard]] double fraction(std::int64_t part, std::int64_t whole);

}  // namespace ByteFormat
}  // namespace kestrune
