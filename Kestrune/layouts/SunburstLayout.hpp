#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "Kestrune/layouts/LayoutGeometry.hpp"

namespace kestrune {

class ScanTree;

// One annular segment of a sunburst. Angles are radians, 0 pointing up from
// the centre and growing clockwise (y points down); ring 0 is next to the hole.
struct SunburstSegment {
    // The item the segment stands for.
    struct Entry {
        std::int32_t index = 0;
        friend bool operator==(const Entry&, const Entry&) = default;
    };
    // The children of `parent` too small for a segment of their own.
    struct Remainder {
        std::int32_t parent = 0;
        std::int64_t itemCount = 0;
        std::int64_t size = 0;  // bytes, by the size kind of the layout
        friend bool operator==(const Remainder&, const Remainder&) = default;
    };
    using Content = std::variant<Entry, Remainder>;

    Content content;
    double startAngle = 0;  // covers startAngle <= angle < endAngle
    double endAngle = 0;
    int ring = 0;

    [[nodiscard]] double sweep() const { return endAngle - startAngle; }
    // The entry the segment stands for; none for a remainder.
    [[nodiscard]] std::optional<std::int32_t> entryIndex() const {
        if (const auto* entry = std::get_if<Entry>(&content)) return entry->index;
        return std::nullopt;
    }
    friend bool operator==(const SunburstSegment&, const SunburstSegment&) = default;
};

void PrintTo(const SunburstSegment& segment, std::ostream* stream);

// Maps a chart area to the rings and answers which segment lies under a point.
struct SunburstGeometry {
    LayoutPoint center;
    double outerRadius = 0;
    double holeRadius = 0;
    double ringWidth = 0;
    int ringCount = 0;

    SunburstGeometry() = default;
    // Rings fill the shorter side less a 2-point margin; the hole takes
    // `holeFraction` of the outer radius.
    SunburstGeometry(double width, double height, int ringCount, double holeFraction);

    [[nodiscard]] double innerRadius(int ring) const { return holeRadius + ring * ringWidth; }
    // The first segment in list order under the point; none in the hole,
    // outside the outer radius or in a gap.
    [[nodiscard]] std::optional<SunburstSegment> hitTest(std::span<const SunburstSegment> segments,
                                                         LayoutPoint point) const;
    [[nodiscard]] bool isInHole(LayoutPoint point) const;
    // In 0 <= angle < 2π, clockwise from straight up.
    [[nodiscard]] double angle(LayoutPoint point) const;

    friend bool operator==(const SunburstGeometry&, const SunburstGeometry&) = default;
};

// Rings of one folder's children, every browsable subfolder divided again in
// the next ring out. Pure: reads only the immutable tree, any thread.
namespace SunburstLayout {

// The focus entry's children over the full circle from ring 0, depth-first:
// each segment is followed by its descendants, a folder's remainder after
// all its other children. Ring 0 is always laid out; `maximumDepth` limits
// only the recursion.
[[nodiscard]] std::vector<SunburstSegment> compute(const ScanTree& tree, std::int32_t focusIndex, int maximumDepth,
                                                   bool allocated, double minimumAngle);

// The recursive step: appends the segments of `parent` in `ring` over
// [startAngle, startAngle + span).
void segments(std::int32_t parent, int ring, const ScanTree& tree, bool allocated,
              std::vector<SunburstSegment>& output, int maximumDepth, double startAngle, double span,
              double minimumAngle);

}  // namespace SunburstLayout

}  // namespace kestrune
