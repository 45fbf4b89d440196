#pragma once

#include <cstdint>

#include "Kestrune/foundation/FileCategory.hpp"

namespace kestrune {

// One file category's totals in a scan: a row of `category_stats` without its scan id.
struct CategoryStatRecord {
    FileCategory category{};
    std::int64_t logicalSize = 0;
    std::int64_t allocatedSize = 0;
    std::int64_t count = 0;

    friend bool operator==(const CategoryStatRecord&, const CategoryStatRecord&) = default;
};

}  // namespace kestrune
