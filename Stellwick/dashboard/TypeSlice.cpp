/*
 * Turns a scan's totals per kind into a sorted list of slices, and words one size as a percentage
 * of another.
 */
#include "Stellwick/dashboard/TypeSlice.hpp"

#include <QLocale>

#include <algorithm>

namespace stellwick {

QString shareText(std::int64_t bytes, std::int64_t total) {
    double fraction = 0;
    if (total >= 1) fraction = std::clamp(static_cast<double>(bytes) / static_cast<double>(total), 0.0, 1.0);
    // Compared in 128 bits: bytes × 1,000 overflows 64 bits from about 9.2 PB on.
    const bool small = static_cast<__int128>(bytes) * 1000 < static_cast<__int128>(total);
    const QLocale locale;
    // 8 of 10,000 bytes counts as small, since 8,000 is below 10,000, so 0.08 is written with one
    // digit as 0.1.
    return locale.toString(fraction * 100, 'f', small ? 1 : 0) + locale.percent();
}

std::vector<TypeSlice> computeSlices(const kestrune::ScanTree& tree, bool allocated) {
    std::vector<TypeSlice> slices;
    for (const auto& [category, totals] : tree.categoryTotals()) {
        const std::int64_t size = allocated ? totals.allocatedSize : totals.logicalSize;
        if (size > 0) slices.push_back({category, size, totals.count});
    }
    // Stable, so kinds of equal size keep the order of categoryTotals.
    std::stable_sort(slices.begin(), slices.end(),
                     [](const TypeSlice& a, const TypeSlice& b) { return a.bytes > b.bytes; });
    return slices;
}

}  // namespace stellwick
