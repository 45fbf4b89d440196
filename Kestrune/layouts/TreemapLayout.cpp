/*
 * Divides a rectangle among a folder's children in proportion to their sizes, nests browsable
 * folders inside their own tiles, and finds the tile under a point. compute checks the focus index
 * and starts layout, which gathers the children with a positive size, has squarify place them and
 * calls itself on the inner rectangle of folders with enough room. squarify collects values into
 * rows, largest first, while layoutRow places a finished row and cuts it off the remaining
 * rectangle. The recursion shares one output vector, so the tile limit counts all depths together.
 */
#include "Kestrune/layouts/TreemapLayout.hpp"

#include <algorithm>
#include <limits>
#include <numeric>
#include <ostream>

#include "Kestrune/scanning/ScanTree.hpp"

namespace kestrune {

void PrintTo(const TreemapTile& tile, std::ostream* stream) {
    *stream << "tile " << tile.entryIndex << " depth " << tile.depth << " ";
    PrintTo(tile.rect, stream);
}

namespace TreemapLayout {

std::vector<TreemapTile> compute(const ScanTree& tree, std::int32_t focusIndex, int maximumDepth, bool allocated,
                                 std::size_t maximumTiles, LayoutRect bounds, double minimumSide, double padding,
                                 double headerHeight) {
    std::vector<TreemapTile> output;
    if (focusIndex < 0 || focusIndex >= tree.entryCount()) return output;
    layout(focusIndex, 0, output, maximumTiles, tree, allocated, bounds, minimumSide, headerHeight, padding,
           maximumDepth);
    return output;
}

void layout(std::int32_t parent, int depth, std::vector<TreemapTile>& output, std::size_t maximumTiles,
            const ScanTree& tree, bool allocated, LayoutRect bounds, double minimumSide, double headerHeight,
            double padding, int maximumDepth) {
    if (output.size() >= maximumTiles) return;
    // kept, values and the rectangles from squarify run in parallel: the same position means the
    // same child in all three.
    std::vector<std::int32_t> kept;
    std::vector<double> values;
    for (const std::int32_t child : tree.children(parent)) {
        const ScanEntry& entry = tree.entry(child);
        const std::int64_t size = allocated ? entry.allocatedSize : entry.logicalSize;
        if (size <= 0) continue;
        kept.push_back(child);
        values.push_back(static_cast<double>(size));
    }
    if (kept.empty()) return;
    const std::vector<LayoutRect> rects = squarify(values, bounds);

    for (std::size_t position = 0; position < kept.size(); ++position) {
        const std::int32_t child = kept[position];
        const LayoutRect& rect = rects[position];
        // A child thinner than one unit gets no tile, and nothing nested in it is laid out either;
        // its area stays empty.
        if (rect.width < 1 || rect.height < 1) continue;
        // Checked again here because the nested call for an earlier sibling may have used up the
        // limit.
        if (output.size() >= maximumTiles) continue;
        output.push_back({child, rect, depth});
        // With a minimum side of 10 and a header of 16, a folder must be wider than 40 and higher
        // than 56 to be divided.
        const bool roomForNesting =
            rect.width > 4 * minimumSide && rect.height > headerHeight + 4 * minimumSide;
        if (!tree.entry(child).isBrowsableFolder() || depth + 1 >= maximumDepth || !roomForNesting) continue;
        // A header band on top and padding on the other sides keep the folder's own tile visible.
        const LayoutRect inner{rect.minX() + padding, rect.minY() + headerHeight, rect.width - 2 * padding,
                               rect.height - headerHeight - padding};
        // The first test doesn't look at the padding, so a large one could still leave too little
        // room, or even a negative size. A tile of 100 by 80 with padding 2 and header 16 leaves
        // 96 by 62.
        if (inner.width > minimumSide && inner.height > minimumSide) {
            layout(child, depth + 1, output, maximumTiles, tree, allocated, inner, minimumSide, headerHeight,
                   padding, maximumDepth);
        }
    }
}

std::vector<LayoutRect> squarify(std::span<const double> values, LayoutRect bounds) {
    std::vector<LayoutRect> result(values.size());
    if (values.empty()) return result;
    double sum = 0;
    // Negative values count as 0 here and are left out of the order below, so the areas placed add
    // up to the bounds.
    for (const double value : values) sum += std::max(0.0, value);
    if (!(sum > 0) || !(bounds.width > 0) || !(bounds.height > 0)) return result;
    // Area per unit of value: values of 50, 30 and 20 in bounds of 10 by 5 give a scale of 0.5 and
    // areas of 25, 15 and 10.
    const double scale = bounds.width * bounds.height / sum;

    std::vector<std::size_t> order;
    for (std::size_t index = 0; index < values.size(); ++index) {
        if (values[index] > 0) order.push_back(index);
    }
    // Rows are built from the largest value down; the stable sort keeps equal values in input
    // order, so equal input gives an equal layout.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return values[a] > values[b]; });

    // The row's worst ratio depends only on its area sum, largest and smallest
    // area, so a candidate row is judged from running values instead of being
    // copied and summed again: long rows of small values stay linear. The
    // running sum adds in row order, as worstAspectRatio does.
    struct RowFigures {
        double sum = 0;
        double largest = -std::numeric_limits<double>::infinity();
        double smallest = std::numeric_limits<double>::infinity();
        [[nodiscard]] RowFigures adding(double area) const {
            return {sum + area, std::max(largest, area), std::min(smallest, area)};
        }
        [[nodiscard]] double worst(double side) const {
            if (!(sum > 0) || !(smallest > 0)) return std::numeric_limits<double>::infinity();
            const double sideSquared = side * side;
            // A row of area sum along a side is sum / side thick, and an item in it is area * side
            // / sum long. Length over thickness is therefore area * side² / sum², which is worst
            // for the largest item, and its inverse is worst for the smallest.
            return std::max(largest * sideSquared / (sum * sum), sum * sum / (smallest * sideSquared));
        }
    };

    LayoutRect remaining = bounds;
    std::vector<std::size_t> row;
    RowFigures figures;
    std::size_t next = 0;
    while (next < order.size()) {
        const double side = std::min(remaining.width, remaining.height);
        const RowFigures candidate = figures.adding(values[order[next]] * scale);
        // An empty row takes its value unconditionally, so the loop always advances. With areas
        // 25, 15 and 10 in 10 by 5, the row of 25 has ratio 1 and adding 15 would make it about
        // 4.3, so 25 is placed alone as a 5 by 5 square. In the 5 by 5 left, 15 has ratio 1.67 and
        // adding 10 would give 2.5, so 15 becomes a 3 by 5 column and 10 fills the last 2 by 5.
        if (row.empty() || figures.worst(side) >= candidate.worst(side)) {
            row.push_back(order[next]);
            figures = candidate;
            ++next;
        } else {
            // The row is as square as it gets: place it and try this value again.
            layoutRow(row, values, remaining, result, scale);
            row.clear();
            figures = {};
        }
    }
    // The last row has no further value to close it, so it is placed here.
    if (!row.empty()) layoutRow(row, values, remaining, result, scale);
    return result;
}

// Computes the same measure as RowFigures::worst, but from the row's indices; a change to one
// formula has to be made in the other.
double worstAspectRatio(std::span<const std::size_t> row, std::span<const double> values, double side,
                        double scale) {
    constexpr double infinity = std::numeric_limits<double>::infinity();
    if (row.empty()) return infinity;
    double sum = 0;
    double largest = -infinity;
    double smallest = infinity;
    for (const std::size_t index : row) {
        const double area = values[index] * scale;
        sum += area;
        largest = std::max(largest, area);
        smallest = std::min(smallest, area);
    }
    if (!(sum > 0) || !(smallest > 0)) return infinity;
    const double sideSquared = side * side;
    return std::max(largest * sideSquared / (sum * sum), sum * sum / (smallest * sideSquared));
}

void layoutRow(std::span<const std::size_t> row, std::span<const double> values, LayoutRect& remaining,
               std::vector<LayoutRect>& result, double scale) {
    double total = 0;
    for (const std::size_t index : row) total += values[index] * scale;
    // The row runs along the shorter side. As its thickness is its area divided by that side, the
    // lengths of its items add up to the whole side.
    if (remaining.width >= remaining.height) {
        // A column at the left edge.
        const double thickness = total / remaining.height;
        double y = remaining.minY();
        for (const std::size_t index : row) {
            const double length = values[index] * scale / thickness;
            result[index] = {remaining.minX(), y, thickness, length};
            y += length;
        }
        // The last row takes up what is left, and rounding could make its thickness slightly
        // larger than that; the clamp keeps the size from going below 0.
        remaining = {remaining.minX() + thickness, remaining.minY(), std::max(0.0, remaining.width - thickness),
                     remaining.height};
    } else {
        // A band at the top edge.
        const double thickness = total / remaining.width;
        double x = remaining.minX();
        for (const std::size_t index : row) {
            const double length = values[index] * scale / thickness;
            result[index] = {x, remaining.minY(), length, thickness};
            x += length;
        }
        remaining = {remaining.minX(), remaining.minY() + thickness, remaining.width,
                     std::max(0.0, remaining.height - thickness)};
    }
}

std::optional<TreemapTile> tileAt(std::span<const TreemapTile> tiles, LayoutPoint point, const ScanTree& tree,
                                  bool preferFolders) {
    const TreemapTile* best = nullptr;
    const TreemapTile* bestFolder = nullptr;
    for (const TreemapTile& tile : tiles) {
        if (!tile.rect.contains(point)) continue;
        if (best == nullptr || tile.depth > best->depth) best = &tile;
        // An index past the end of the tree is not looked up, yet such a tile can still be
        // returned as the deepest one.
        if (preferFolders && tile.entryIndex < tree.entryCount() && tree.entry(tile.entryIndex).isBrowsableFolder() &&
            (bestFolder == nullptr || tile.depth > bestFolder->depth)) {
            bestFolder = &tile;
        }
    }
    if (bestFolder != nullptr) return *bestFolder;
    if (best != nullptr) return *best;
    return std::nullopt;
}

}  // namespace TreemapLayout

}  // namespace kestrune
