/*
 * Takes free and purgeable space first and fits the scan's figure into what remains.
 */
#include "Kestrune/volumes/SpaceAccounting.hpp"

#include <algorithm>
#include <ostream>

namespace kestrune {

SpaceAccounting SpaceAccounting::make(std::int64_t totalCapacity, std::int64_t availableCapacity,
                                      std::int64_t availableExcludingPurgeable, std::int64_t scannedBytes) {
    SpaceAccounting accounting;
    accounting.total = totalCapacity;
    accounting.free = std::max<std::int64_t>(availableExcludingPurgeable, 0);
    accounting.purgeable = std::max<std::int64_t>(availableCapacity - availableExcludingPurgeable, 0);
    // From total 500, available 120, 100 without purgeable and 300 scanned, free is 100, purgeable
    // 20, used 380 and unaccounted 80. A scan of 400 is cut to 380 and leaves 0 unaccounted, so
    // scanned and unaccounted add up to the used space.
    const std::int64_t used = std::max<std::int64_t>(totalCapacity - accounting.free - accounting.purgeable, 0);
    accounting.scanned = std::min(std::max<std::int64_t>(scannedBytes, 0), used);
    accounting.unaccounted = used - accounting.scanned;
    return accounting;
}

void PrintTo(const SpaceAccounting& accounting, std::ostream* out) {
    *out << "{total " << accounting.total << ", scanned " << accounting.scanned << ", purgeable "
         << accounting.purgeable << ", unaccounted " << accounting.unaccounted << ", free " << accounting.free
         << "}";
}

}  // namespace kestrune
