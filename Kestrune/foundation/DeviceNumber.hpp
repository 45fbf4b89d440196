#pragma once

#include <sys/sysmacros.h>
#include <sys/types.h>

#include <cstdint>

namespace kestrune {

// The one mapping of a 64-bit Linux dev_t to the 32-bit device number that
// scan entries, journal records and identity checks store: 12 bits of major,
// 20 bits of minor. Every caller uses this, so numbers from all of them match.
[[nodiscard]] inline std::uint32_t deviceNumber(dev_t device) noexcept {
    const auto major = static_cast<std::uint32_t>(::major(device));
    const auto minor = static_cast<std::uint32_t>(::minor(device));
    return ((major & 0xFFFu) << 20) | (minor & 0xFFFFFu);
}

[[nodiscard]] inline std::uint32_t deviceNumber(unsigned int major, unsigned int minor) noexcept {
    return ((major & 0xFFFu) << 20) | (minor & 0xFFFFFu);
}

}  // namespace kestrune
