#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Kestrune/scanning/ScanTree.hpp"
#include "Kestrune/scanning/ScanTreeBuilder.hpp"

namespace kestrune::testing {

// One item of a hand-made tree: its own size (logical and allocated alike
// unless given) before folders are summed.
struct LayoutRow {
    const char* name;
    std::int32_t parent;
    ScanEntryFlags flags;
    std::int64_t size = 0;
    std::int64_t allocated = -1;  // -1: the same as size
};

// A tree made the way a scan makes one; the root "/r" has `rootOwnSize` of its own.
inline ScanTree makeLayoutTree(const std::vector<LayoutRow>& rows, std::int64_t rootOwnSize = 0) {
    ScanTreeBuilder builder;
    builder.append(ScanEntry("/r", -1, ScanEntryFlags::directory, rootOwnSize, rootOwnSize, 0, 0, 0, 0, 1, 1, 1));
    std::uint64_t inode = 2;
    for (const LayoutRow& row : rows) {
        const std::int64_t allocated = row.allocated < 0 ? row.size : row.allocated;
        builder.append(ScanEntry(row.name, row.parent, row.flags, row.size, allocated, 0, 0, 0, 0, inode++, 1, 1));
    }
    builder.aggregate();
    return ScanTree("/r", std::move(builder.entries), std::move(builder.names), {}, 0, {}, std::nullopt,
                    std::nullopt);
}

}  // namespace kestrune::testing
