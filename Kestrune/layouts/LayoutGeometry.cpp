/*
 * Writes points and rectangles as readable text, through the PrintTo signature that GoogleTest
 * looks up for its failure messages.
 */
#include "Kestrune/layouts/LayoutGeometry.hpp"

#include <ostream>

namespace kestrune {

void PrintTo(const LayoutPoint& point, std::ostream* stream) {
    *stream << "(" << point.x << ", " << point.y << ")";
}

void PrintTo(const LayoutRect& rect, std::ostream* stream) {
    *stream << "(" << rect.x << ", " << rect.y << ", " << rect.width << ", " << rect.height << ")";
}

}  // namespace kestrune
