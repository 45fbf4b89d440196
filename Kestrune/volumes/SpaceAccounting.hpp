#pragma once

#include <cstdint>
#include <iosfwd>

namespace kestrune {

// How one volume's capacity divides into what a scan found, used space the
// scan could not see (system files, hidden and unreadable items), purgeable
// space and free space. Whenever total >= free + purgeable the four parts add
// up to `total` exactly. A plain value.
struct SpaceAccounting {
    std::int64_t total = 0;
    std::int64_t scanned = 0;
    std::int64_t purgeable = 0;
    std::int64_t unaccounted = 0;
    std::int64_t free = 0;

    // From a volume's capacities and the bytes a scan of it found. Negative
    // inputs and scanned bytes beyond the used space are clamped, never trusted.
    [[nodiscard]] static SpaceAccounting make(std::int64_t totalCapacity, std::int64_t availableCapacity,
                                              std::int64_t availableExcludingPurgeable, std::int64_t scannedBytes);

    friend bool operator==(const SpaceAccounting&, const SpaceAccounting&) = default;
};

void PrintTo(const SpaceAccounting& accounting, std::ostream* out);

}  // namespace kestrune
