#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <vector>

#include "Kestrune/layouts/LayoutGeometry.hpp"

namespace kestrune {

class ScanTree;

// One rectangle of a treemap: depth 0 for the laid-out folder's children,
// one more per nested folder.
struct TreemapTile {
    std::int32_t entryIndex = 0;
    LayoutRect rect;
    int depth = 0;
    friend bool operator==(const TreemapTile&, const TreemapTile&) = default;
};

void PrintTo(const TreemapTile& tile, std::ostream* stream);

// Nested squarified rectangles of one folder. Pure: reads only the immutable
// tree, any thread.
namespace TreemapLayout {

// The focus entry's children in `bounds` at depth 0, every browsable folder
// with room for a `headerHeight` band and `padding` holding its own children,
// down to `maximumDepth` levels and at most `maximumTiles` tiles. Depth-first:
// a folder's tile precedes those nested in it; siblings keep the tree's order.
[[nodiscard]] std::vector<TreemapTile> compute(const ScanTree& tree, std::int32_t focusIndex, int maximumDepth,
                                               bool allocated, std::size_t maximumTiles, LayoutRect bounds,
                                               double minimumSide, double padding, double headerHeight);

// The recursive step: appends the tiles of `parent`'s children in `bounds`.
void layout(std::int32_t parent, int depth, std::vector<TreemapTile>& output, std::size_t maximumTiles,
            const ScanTree& tree, bool allocated, LayoutRect bounds, double minimumSide, double headerHeight,
            double padding, int maximumDepth);

// One rectangle per value, in the values' order; values of 0 or less (and
// every value when nothing can be laid out) keep a zero rectangle.
[[nodiscard]] std::vector<LayoutRect> squarify(std::span<const double> values, LayoutRect bounds);

// The worst aspect ratio of a row laid along a side of `side` points, with
// area = value × scale; infinity for an empty or degenerate row.
[[nodiscard]] double worstAspectRatio(std::span<const std::size_t> row, std::span<const double> values, double side,
                                      double scale);

// Places a row along the shorter side of `remaining` and shrinks it.
void layoutRow(std::span<const std::size_t> row, std::span<const double> values, LayoutRect& remaining,
               std::vector<LayoutRect>& result, double scale);

// The deepest tile holding the point (the first in list order among equally
// deep ones), thin unpainted tiles included. With `preferFolders`, browsable
// folders win over files when any folder holds the point.
[[nodiscard]] std::optional<TreemapTile> tileAt(std::span<const TreemapTile> tiles, LayoutPoint point,
                                                const ScanTree& tree, bool preferFolders);

}  // namespace TreemapLayout

}  // namespace kestrune
