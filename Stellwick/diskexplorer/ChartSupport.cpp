/*
 * Does the charts' layout arithmetic apart from any widget: wrapping rows of items, shortening
 * names and titles, spacing and labelling ring segments, and placing the hover card. Results
 * depend on the arguments alone. The wrapping functions work as a pair, wrappingLines producing
 * the lines that wrappingHeight adds up.
 */
#include "Stellwick/diskexplorer/ChartSupport.hpp"

#include <QFontMetricsF>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <numbers>

namespace stellwick {

std::vector<WrappingLine> wrappingLines(const std::vector<QSizeF>& sizes, double maxWidth, double spacing) {
    std::vector<WrappingLine> lines;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const QSizeF& size = sizes[i];
        // With a maximum of 100 and spacing of 8, widths 40, 50 and 30 give a line of 98 holding
        // two items, then a line of 30, since 98 + 8 + 30 is too wide.
        if (!lines.empty() && maxWidth >= lines.back().width + spacing + size.width()) {
            WrappingLine& line = lines.back();
            line.width += spacing + size.width();
            line.height = std::max(line.height, size.height());
            ++line.count;
        } else {
            lines.push_back({i, 1, size.width(), size.height()});
        }
    }
    return lines;
}

double wrappingHeight(const std::vector<WrappingLine>& lines, double lineSpacing) {
    // Must come first, as size() is unsigned and subtracting 1 from zero would wrap to a huge
    // number.
    if (lines.empty()) return 0;
    double height = lineSpacing * static_cast<double>(lines.size() - 1);
    for (const WrappingLine& line : lines) height += line.height;
    return height;
}

QString sunburstLabelText(const QString& name) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
    qsizetype count = 0;
    qsizetype cut = 0;
    while (finder.toNextBoundary() != -1) {
        ++count;
        // The cut is noted at 15 but used only at 17, because a 16-character name is no longer
        // than 15 characters plus the ellipsis.
        if (count == 15) cut = finder.position();
        if (count >= 17) return name.left(cut) + QChar(0x2026);
    }
    return name;
}

QStringList centerTitleLines(const QString& title, const QFont& font, double width) {
    QTextLayout layout(title, font);
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (lines.size() == 1) {
            // The second line takes the rest, cut at its end when it is too long.
            lines << QFontMetricsF(font).elidedText(title.mid(line.textStart()).trimmed(), Qt::ElideRight, width);
            break;
        }
        lines << title.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

SegmentGaps segmentGaps(double sweep, double innerRadius, double ringWidth) {
    // The 0.001 absorbs rounding in a full ring's sweep. For a sweep of 0.1, inner radius 49 and
    // ring width 20, the inner arc is 5, so the gaps are 1/68 outside and 1/50 inside.
    if (sweep >= 2 * std::numbers::pi - 0.001 || sweep * (innerRadius + 1) <= 4) return {};
    return {1 / (innerRadius + ringWidth - 1), 1 / (innerRadius + 1)};
}

std::optional<LabelPlacement> sunburstLabelPlacement(double startAngle, double endAngle, double innerRadius,
                                                     double ringWidth, double textWidth, double textHeight) {
    constexpr double pi = std::numbers::pi;
    // Arc length at the middle radius: a sweep of 1 with inner radius 90 and ring width 20 gives
    // 100, enough for text up to 80 wide along the arc.
    const double arc = (endAngle - startAngle) * (innerRadius + 0.5 * ringWidth);
    const double middle = (startAngle + endAngle) / 2;
    if (0.9 * arc >= textWidth + 10 && ringWidth >= textHeight + 4) {
        // Turned over in the lower half so it reads upright.
        return LabelPlacement{true, middle > pi / 2 && middle < 3 * pi / 2 ? middle + pi : middle};
    }
    if (ringWidth >= textWidth + 8 && arc >= textHeight + 2) {
        // Angles run clockwise from the top, so the right half reads outward and the left half
        // inward, which keeps the text from standing upside down.
        return LabelPlacement{false, middle <= pi ? middle - pi / 2 : middle + pi / 2};
    }
    return std::nullopt;
}

QPointF treemapCardCenter(QPointF hoverPoint, QSizeF chartSize) {
    // The outer min wins when the chart is narrower than 180, where the two bounds cross. At width
    // 400, a pointer at x 380 puts the centre at 310.
    return {std::min(chartSize.width() - 90, std::max(90.0, hoverPoint.x() + 90)),
            std::min(chartSize.height() - 24, std::max(24.0, hoverPoint.y() - 30))};
}

double treemapCornerRadius(double width, double height) {
    // An 8 by 40 tile gets a radius of 2; the cap of 3 applies once both sides reach 12.
    return std::min(0.25 * height, std::min(0.25 * width, 3.0));
}

}  // namespace stellwick
