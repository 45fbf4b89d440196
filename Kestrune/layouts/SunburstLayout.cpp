/*
 * Turns the sizes in a scan tree into rings of angular segments, and finds the segment under a
 * point of the chart. compute checks the focus index and starts segments, which divides a folder's
 * span among its children and calls itself for browsable subfolders within the span each of them
 * received. The whole recursion appends to a single output vector. SunburstGeometry knows nothing
 * of the tree: it holds the centre and radii, and hitTest joins the two by turning a point into a
 * ring number and an angle.
 */
#include "Kestrune/layouts/SunburstLayout.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <ostream>

#include "Kestrune/scanning/ScanTree.hpp"

namespace kestrune {

namespace {

constexpr double fullCircle = 2 * std::numbers::pi;

std::int64_t sizeOf(const ScanEntry& entry, bool allocated) {
    return allocated ? entry.allocatedSize : entry.logicalSize;
}

struct SizedChild {
    std::int32_t index = 0;
    std::int64_t size = 0;
};

}  // namespace

void PrintTo(const SunburstSegment& segment, std::ostream* stream) {
    if (const auto* remainder = std::get_if<SunburstSegment::Remainder>(&segment.content)) {
        *stream << "remainder(parent " << remainder->parent << ", " << remainder->itemCount << " items, "
                << remainder->size << " bytes)";
    } else {
        *stream << "entry " << std::get<SunburstSegment::Entry>(segment.content).index;
    }
    *stream << " ring " << segment.ring << " [" << segment.startAngle << ", " << segment.endAngle << ")";
}

SunburstGeometry::SunburstGeometry(double width, double height, int rings, double holeFraction)
    : center{width * 0.5, height * 0.5}, ringCount(rings) {
    // An area of 300 by 200 gives 100 - 2 = 98; with a hole fraction of 0.25 and 3 rings, the hole
    // is 24.5 and each ring (98 - 24.5) / 3 = 24.5 wide. A side under 4 points would give a
    // negative radius, which becomes 0.
    const double radius = std::min(width, height) * 0.5 - 2;
    outerRadius = std::isnan(radius) ? 0 : std::max(0.0, radius);
    holeRadius = holeFraction * outerRadius;
    ringWidth = rings >= 1 ? (outerRadius - holeRadius) / rings : 0;
}

double SunburstGeometry::angle(LayoutPoint point) const {
    // The x offset comes first and y is flipped, so 0 points up and angles grow clockwise. A point
    // straight to the right gives π/2; one straight to the left gives -π/2, which the next step
    // turns into 3π/2.
    double result = std::atan2(point.x - center.x, center.y - point.y);
    if (result < 0) result += fullCircle;
    return result;
}

bool SunburstGeometry::isInHole(LayoutPoint point) const {
    return std::hypot(point.x - center.x, point.y - center.y) < holeRadius;
}

std::optional<SunburstSegment> SunburstGeometry::hitTest(std::span<const SunburstSegment> segments,
                                                         LayoutPoint point) const {
    const double distance = std::hypot(point.x - center.x, point.y - center.y);
    // Written as a negation so that a NaN ring width is turned away along with 0, before the
    // division below.
    if (!(ringWidth > 0) || distance < holeRadius || distance >= outerRadius) return std::nullopt;
    // Just inside the outer edge the division can round up to ringCount, so the result is held to
    // the last ring.
    const int ring = std::min(static_cast<int>((distance - holeRadius) / ringWidth), ringCount - 1);
    const double pointAngle = angle(point);
    for (const SunburstSegment& segment : segments) {
        if (segment.ring == ring && segment.startAngle <= pointAngle && pointAngle < segment.endAngle) return segment;
    }
    return std::nullopt;
}

namespace SunburstLayout {

std::vector<SunburstSegment> compute(const ScanTree& tree, std::int32_t focusIndex, int maximumDepth,
                                     bool allocated, double minimumAngle) {
    std::vector<SunburstSegment> output;
    if (focusIndex < 0 || focusIndex >= tree.entryCount()) return output;
    segments(focusIndex, 0, tree, allocated, output, maximumDepth, 0, fullCircle, minimumAngle);
    return output;
}

void segments(std::int32_t parent, int ring, const ScanTree& tree, bool allocated,
              std::vector<SunburstSegment>& output, int maximumDepth, double startAngle, double span,
              double minimumAngle) {
    std::int64_t childTotal = 0;
    std::int64_t keptCount = 0;
    for (const std::int32_t child : tree.children(parent)) {
        const std::int64_t size = sizeOf(tree.entry(child), allocated);
        if (size <= 0) continue;
        childTotal += size;
        ++keptCount;
    }
    // When the folder's own size exceeds its children's sum, the difference stays as a gap at the
    // end of the span: a folder of 100 with children of 60 and 20 leaves a fifth empty. When the
    // sum is larger, dividing by it keeps the children inside the span.
    const std::int64_t total = std::max(sizeOf(tree.entry(parent), allocated), childTotal);
    if (total <= 0 || keptCount == 0) return;
    const auto totalAsDouble = static_cast<double>(total);
    auto sweepOf = [&](std::int64_t size) { return static_cast<double>(size) * span / totalAsDouble; };

    // In size order every child after the first one below the minimum angle is
    // at most as large, so the remainder is exactly the children below it:
    // only those at or above it are sorted, which bounds the sort by what is
    // drawn (at most 2π ÷ minimum angle) instead of by the folder.
    std::vector<SizedChild> drawn;
    std::int64_t restCount = 0;
    std::int64_t restSize = 0;
    for (const std::int32_t child : tree.children(parent)) {
        const std::int64_t size = sizeOf(tree.entry(child), allocated);
        if (size <= 0) continue;
        // The test is on the angle, not the size, so the same child may be drawn under a wide
        // parent and join the remainder under a narrow one.
        if (minimumAngle > sweepOf(size)) {
            ++restCount;
            restSize += size;
        } else {
            drawn.push_back({child, size});
        }
    }
    // Equal sizes fall back to the index because std::sort doesn't keep the order of equal
    // elements.
    std::sort(drawn.begin(), drawn.end(), [](const SizedChild& a, const SizedChild& b) {
        return a.size != b.size ? a.size > b.size : a.index < b.index;
    });

    double angle = startAngle;
    for (const SizedChild& child : drawn) {
        const double sweep = sweepOf(child.size);
        output.push_back({SunburstSegment::Entry{child.index}, angle, angle + sweep, ring});
        // With a maximum depth of 3, folders in rings 0 and 1 are divided again and those in ring
        // 2 are not.
        if (tree.entry(child.index).isBrowsableFolder() && ring + 1 < maximumDepth) {
            segments(child.index, ring + 1, tree, allocated, output, maximumDepth, angle, sweep, minimumAngle);
        }
        angle += sweep;
    }
    if (restCount > 0) {
        output.push_back({SunburstSegment::Remainder{parent, restCount, restSize}, angle,
                          angle + span * static_cast<double>(restSize) / totalAsDouble, ring});
    }
}

}  // namespace SunburstLayout

}  // namespace kestrune
