#pragma once

#include <QString>

#include <cstdint>
#include <vector>

#include "Kestrune/foundation/FileCategory.hpp"
#include "Kestrune/scanning/ScanTree.hpp"

namespace stellwick {

// One kind's share of the current scan, in the size kind of the setting.
struct TypeSlice {
    kestrune::FileCategory category;
    std::int64_t bytes = 0;
    std::int64_t count = 0;
    friend bool operator==(const TypeSlice&, const TypeSlice&) = default;
};

// The share of `bytes` in `total` as a percent text of the current locale:
// clamped to 0…100 %, 0 for a total below 1, one fraction digit when the
// share is below a thousandth. Exact for any 64-bit counts.
[[nodiscard]] QString shareText(std::int64_t bytes, std::int64_t total);
// One slice per kind with bytes above 0, largest first. Pure; any thread.
[[nodiscard]] std::vector<TypeSlice> computeSlices(const kestrune::ScanTree& tree, bool allocated);

}  // namespace stellwick
