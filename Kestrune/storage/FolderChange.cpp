/*
 * Tests a folder's change against a byte minimum and, where an old size allows a ratio, against a
 * fraction of it.
 */
#include "Kestrune/storage/FolderChange.hpp"

namespace kestrune {

bool FolderChange::isSignificant(std::int64_t minimumBytes, double minimumFraction) const {
    const std::int64_t change = magnitude();
    if (!oldSize || change < minimumBytes) return change >= minimumBytes;
    // The byte minimum is already met here; a removed folder needs no ratio, and an old size of 0
    // cannot be a divisor.
    if (!newSize || *oldSize <= 0) return true;
    return static_cast<double>(change) / static_cast<double>(*oldSize) >= minimumFraction;
}

}  // namespace kestrune
