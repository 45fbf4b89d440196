#pragma once

#include <iosfwd>

namespace kestrune {

// Plain geometry of the chart layouts, in the view's points: origin at the
// top left, y growing downwards. Doubles throughout, so a layout computed
// here is the one the view paints and hit-tests.
struct LayoutPoint {
    double x = 0;
    double y = 0;
    friend bool operator==(const LayoutPoint&, const LayoutPoint&) = default;
};

struct LayoutRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    [[nodiscard]] double minX() const { return x; }
    [[nodiscard]] double minY() const { return y; }
    [[nodiscard]] double maxX() const { return x + width; }
    [[nodiscard]] double maxY() const { return y + height; }
    // Half-open on the far edges, so a point on a shared edge is in one rectangle only.
    [[nodiscard]] bool contains(LayoutPoint point) const {
        return point.x >= x && point.x < x + width && point.y >= y && point.y < y + height;
    }
    friend bool operator==(const LayoutRect&, const LayoutRect&) = default;
};

void PrintTo(const LayoutPoint& point, std::ostream* stream);
void PrintTo(const LayoutRect& rect, std::ostream* stream);

}  // namespace kestrune
