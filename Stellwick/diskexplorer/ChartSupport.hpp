#pragma once

#include <QPointF>
#include <QSizeF>
#include <QFont>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace stellwick {

// One line of a wrapping row: the items [first, first + count), and the
// line's width and height.
struct WrappingLine {
    std::size_t first = 0;
    std::size_t count = 0;
    double width = 0;
    double height = 0;
    friend bool operator==(const WrappingLine&, const WrappingLine&) = default;
};

// Items in order, each joining the last line while it fits `maxWidth` with
// `spacing` before it; an item wider than the row gets a line of its own.
[[nodiscard]] std::vector<WrappingLine> wrappingLines(const std::vector<QSizeF>& sizes, double maxWidth,
                                                      double spacing);
// The height of the lines with `lineSpacing` between them; 0 without lines.
[[nodiscard]] double wrappingHeight(const std::vector<WrappingLine>& lines, double lineSpacing);

// A label's name: 17 or more user-perceived characters become the first 15
// and an ellipsis.
[[nodiscard]] QString sunburstLabelText(const QString& name);

// The centre's title in at most two lines of `width`, wrapped at word
// boundaries; what does not fit ends the second line in an ellipsis.
[[nodiscard]] QStringList centerTitleLines(const QString& title, const QFont& font, double width);

// Angular gaps of 1 point of arc at the outer and inner edge of a segment;
// none for a full ring or an inner arc of 4 points or less.
struct SegmentGaps {
    double outer = 0;
    double inner = 0;
};
[[nodiscard]] SegmentGaps segmentGaps(double sweep, double innerRadius, double ringWidth);

// Where a segment's label goes: its rotation (radians, clockwise on screen)
// about the point at the middle angle and middle radius. None when the text
// (width × height) fits neither along the arc nor along the radius.
struct LabelPlacement {
    bool tangential = false;
    double rotation = 0;
    friend bool operator==(const LabelPlacement&, const LabelPlacement&) = default;
};
[[nodiscard]] std::optional<LabelPlacement> sunburstLabelPlacement(double startAngle, double endAngle,
                                                                   double innerRadius, double ringWidth,
                                                                   double textWidth, double textHeight);

// The treemap's hover card centre: right of and above the pointer, kept
// inside a chart of `chartSize`.
[[nodiscard]] QPointF treemapCardCenter(QPointF hoverPoint, QSizeF chartSize);
// Corner radius of a tile rectangle after its inset.
[[nodiscard]] double treemapCornerRadius(double width, double height);

}  // namespace stellwick
