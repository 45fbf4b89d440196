/*
 * Draws one folder of a scan tree as concentric rings around a hole with text, a legend beneath,
 * and turns pointer positions into hover, selection and navigation calls on the model. Layout is
 * lazy: ensureLayout() compares a key of model state and recomputes the segments when it differs,
 * so it has to run before m_segments or m_ringCount is read. The legend depends on the segments
 * and the chart's size on the legend, so control runs from layout to legend, chart area and ring
 * geometry. Painting has two layers: a cached pixmap of fills and labels, and outlines, centre
 * text and legend drawn anew at each paint event.
 */
#include "Stellwick/diskexplorer/SunburstView.hpp"

#include <QLocale>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>
#include <set>

#include "Stellwick/diskexplorer/AnalyzerModel.hpp"
#include "Stellwick/diskexplorer/AnalyzerShared.hpp"
#include "Stellwick/diskexplorer/ChartSupport.hpp"

namespace stellwick {

using kestrune::SunburstGeometry;
using kestrune::SunburstSegment;

namespace {

// The legend distances are used both when its height is measured and when it is painted; a number
// written out in just one of those places would make the two disagree.
constexpr double inset = 4;
constexpr double stackSpacing = 4;
constexpr double legendInset = 6;
constexpr double legendSpacing = 12;
constexpr double legendLineSpacing = 3;
constexpr double swatchSize = 8;
constexpr double swatchGap = 4;

// Qt measures arcs in degrees counter-clockwise from 3 o'clock; layout angles
// run clockwise from 12 o'clock.
double qtDegrees(double angle) { return 90 - angle * 180 / std::numbers::pi; }

// Angle 0 is straight up and angles grow clockwise. As y grows downwards, the cosine is
// subtracted: angle 0 gives (x, y - radius), a quarter turn gives (x + radius, y).
QPointF pointAt(QPointF center, double angle, double radius) {
    return {center.x() + std::sin(angle) * radius, center.y() - std::cos(angle) * radius};
}

// The annular shape of a segment: 2 points between rings, 1 point of arc
// between neighbours. Empty when the ring is too thin to draw.
QPainterPath segmentPath(const SunburstSegment& segment, const SunburstGeometry& rings) {
    QPainterPath path;
    const QPointF center(rings.center.x, rings.center.y);
    const double innerRadius = rings.innerRadius(segment.ring);
    const double shapeInner = innerRadius + 1;
    // One point comes off each edge: an inner radius of 40 with a ring width of 20 gives a shape
    // from 41 to 59, and the next ring starts at 61. A ring width of 2 or less leaves nothing, and
    // the path stays empty.
    const double shapeOuter = innerRadius + rings.ringWidth - 1;
    if (shapeOuter <= shapeInner) return path;
    // The inner and outer edges get their own gap angles, since the same length of arc spans a
    // larger angle at a smaller radius.
    const SegmentGaps gaps = segmentGaps(segment.sweep(), innerRadius, rings.ringWidth);
    const double outerStart = segment.startAngle + gaps.outer;
    const double outerEnd = segment.endAngle - gaps.outer;
    const double innerStart = segment.startAngle + gaps.inner;
    const double innerEnd = segment.endAngle - gaps.inner;
    // The outer arc is traced clockwise and the inner one back counter-clockwise. Their windings
    // cancel inside the inner arc, so the middle of a full ring stays unfilled.
    path.setFillRule(Qt::WindingFill);
    const QRectF outerBox(center.x() - shapeOuter, center.y() - shapeOuter, 2 * shapeOuter, 2 * shapeOuter);
    const QRectF innerBox(center.x() - shapeInner, center.y() - shapeInner, 2 * shapeInner, 2 * shapeInner);
    path.moveTo(pointAt(center, outerStart, shapeOuter));
    // A negative sweep is clockwise in Qt. Leaving the gaps aside, a segment from 0 to a quarter
    // turn starts at 90 degrees and sweeps -90, ending at 3 o'clock.
    path.arcTo(outerBox, qtDegrees(outerStart), -(outerEnd - outerStart) * 180 / std::numbers::pi);
    path.lineTo(pointAt(center, innerEnd, shapeInner));
    path.arcTo(innerBox, qtDegrees(innerEnd), (innerEnd - innerStart) * 180 / std::numbers::pi);
    path.closeSubpath();
    return path;
}

// Translated at the first call and kept for the life of the process, so the reference stays valid.
const QString& zoomOutHint() {
    static const QString hint = SunburstView::tr("Click to zoom out");
    return hint;
}

}  // namespace

SunburstView::SunburstView(AnalyzerModel& model, std::shared_ptr<const kestrune::ScanTree> tree, ChartColors colors,
                           QWidget* parent)
    : ChartView(model, std::move(tree), std::move(colors), parent) {
    setObjectName(QStringLiteral("sunburst"));
    setAccessibleName(tr("Sunburst"));
    setAccessibleDescription(
        tr("Shows each folder level as a ring, with each item's angle sized by how much space it uses"));
    setMinimumSize(160, 160);
    // ensureLayout() asks for a repaint only through a hover it clears, so update() is needed to
    // show the new rings when nothing was hovered.
    auto relayout = [this] {
        ensureLayout();
        update();
    };
    connect(&m_model, &AnalyzerModel::focusChanged, this, relayout);
    connect(&m_model, &AnalyzerModel::treemapDepthChanged, this, relayout);
}

// Without a tree this returns before touching anything, and the segments keep their current state.
// With one, an unchanged key makes the call cheap enough for every accessor and paint event to
// start with it.
void SunburstView::ensureLayout() {
    if (!m_tree) return;
    // Everything the segments depend on belongs in this key; an input left out would leave old
    // rings on screen after it changes. The scan date stands for the tree itself.
    const LayoutKey key{m_model.focusIndex(), m_model.treemapDepth(), m_model.useAllocatedSize(),
                        m_tree->scanDate()};
    if (m_layoutKey == key) return;
    m_layoutKey = key;
    // The hovered segment is a copy from the previous layout and may match nothing in the new one.
    // Clearing it through setHovered() also withdraws it from the model. The key is already
    // stored, so a nested ensureLayout() returns at once.
    setHovered(std::nullopt);
    m_segments = key.focus < m_tree->entryCount()
                     ? kestrune::SunburstLayout::compute(*m_tree, key.focus, key.depth, key.allocated, minimumAngle)
                     : std::vector<SunburstSegment>{};
    // The pixmap's own key covers just size and ring count. A new focus with the same ring count
    // would pass that test and show the old picture, so the pixmap is dropped here.
    m_base = QPixmap();
    m_ringCount = 0;
    // Rings count from 0, so the highest ring 2 gives a count of 3, and no segments give 0.
    for (const SunburstSegment& segment : m_segments) m_ringCount = std::max(m_ringCount, segment.ring + 1);
    setAccessibleName(tr("Sunburst of %1").arg(entryName(*m_tree, key.focus)));
}

// The reference is to the member, whose contents are replaced at the next relayout; don't hold it
// across model changes.
const std::vector<SunburstSegment>& SunburstView::segments() {
    ensureLayout();
    return m_segments;
}

int SunburstView::ringCount() {
    ensureLayout();
    return m_ringCount;
}

// A remainder groups small items and has no entry of its own, so its parent folder stands in for
// it when the model is told of a hover or a click. Code that must tell the two apart uses
// entryIndex(), which is empty for a remainder.
std::optional<std::int32_t> SunburstView::segmentIndex(const SunburstSegment& segment) const {
    if (const auto* remainder = std::get_if<SunburstSegment::Remainder>(&segment.content)) return remainder->parent;
    return segment.entryIndex();
}

// MARK: geometry

std::vector<SunburstView::LegendItem> SunburstView::legendItems() {
    ensureLayout();
    std::vector<LegendItem> items;
    if (!m_tree) return items;
    bool folders = false;
    bool remainder = false;
    // Collects just which categories occur. The order shown comes from the walk over allCases
    // below, with folders before it and the remainder after, so a category keeps its relative
    // place from folder to folder.
    std::set<kestrune::FileCategory> categories;
    for (const SunburstSegment& segment : m_segments) {
        const std::optional<std::int32_t> index = segment.entryIndex();
        if (!index) {
            remainder = true;
            continue;
        }
        const kestrune::ScanEntry& entry = m_tree->entry(*index);
        if (entry.isBrowsableFolder()) {
            folders = true;
        } else {
            categories.insert(entry.category());
        }
    }
    if (folders) items.push_back({tr("Folders"), m_colors.name("Folders", 0)});
    for (const auto category : kestrune::FileCategory::allCases) {
        if (categories.contains(category)) {
            items.push_back({QString::fromStdString(kestrune::FileCategory(category).displayName()),
                             m_colors.category(category)});
        }
    }
    if (remainder) items.push_back({tr("Smaller items"), remainderColor()});
    return items;
}

// Must measure as paintLegend() paints: the same font, item sizes, spacings and width less both
// insets. Otherwise lines would wrap differently and run past the space reserved for them.
double SunburstView::legendHeight(double width) {
    const QFontMetricsF metrics(sizedFont(font(), 11, QFont::Normal));
    std::vector<QSizeF> sizes;
    for (const LegendItem& item : legendItems()) {
        sizes.emplace_back(swatchSize + swatchGap + metrics.horizontalAdvance(item.label),
                           std::max(swatchSize, metrics.height()));
    }
    return wrappingHeight(wrappingLines(sizes, width - 2 * legendInset, legendSpacing), legendLineSpacing);
}

QRectF SunburstView::chartArea() {
    const QRectF content = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    const double legend = legendHeight(content.width());
    // In a view 300 points high the content is 292; a legend 14 high leaves 292 - 14 - 4 = 274 for
    // the chart. No legend takes no spacing either, and a very low view gives 0, not a negative
    // height.
    const double height = std::max(0.0, content.height() - (legend > 0 ? legend + stackSpacing : 0));
    return {content.left(), content.top(), content.width(), height};
}

// Coordinates start at the chart area's top left corner, not the widget's, which is why painting
// shifts by that corner.
SunburstGeometry SunburstView::geometry() {
    const QRectF area = chartArea();
    return SunburstGeometry(area.width(), area.height(), ringCount(), holeFraction);
}

// MARK: texts

SunburstView::CenterInfo SunburstView::centerInfo() {
    // Picks what to describe in this order: a hovered remainder, a hovered entry, a single
    // selected entry, the focused folder. Title and size stay empty when there is nothing to show,
    // and paintCenter() then draws no text.
    ensureLayout();
    CenterInfo info;
    if (!m_tree || m_segments.empty()) return info;
    if (m_hovered) {
        if (const auto* remainder = std::get_if<SunburstSegment::Remainder>(&m_hovered->content)) {
            info.title = tr("%Ln smaller items", nullptr, static_cast<int>(remainder->itemCount));
            info.size = byteText(remainder->size);
            return info;
        }
    }
    const std::int32_t focus = m_model.focusIndex();
    // The model may already refer to a newer tree than the one this chart was made for.
    if (focus < 0 || focus >= m_tree->entryCount()) return info;
    std::int32_t shown = focus;
    if (m_hovered && m_hovered->entryIndex()) {
        shown = *m_hovered->entryIndex();
    } else if (m_model.selection().size() == 1) {
        shown = *m_model.selection().begin();
    }
    // The selection comes from the model and may hold an index this chart's tree doesn't have; the
    // focus was range-checked above and can replace it.
    if (shown < 0 || shown >= m_tree->entryCount()) shown = focus;
    info.title = entryName(*m_tree, shown);
    info.size = byteText(m_model.sizeOf(m_tree->entry(shown)));
    // At the root there is no level above, so neither a zoom hint nor a share is given.
    if (shown == 0 && focus == 0) return info;
    if (shown == focus) {
        info.detail = zoomOutHint();
    } else {
        // The share is of the focused folder, not of the direct parent or the whole scan: 25 GB
        // within a focus of 100 GB is a quarter, whichever ring it lies in.
        info.detail = percentText(shareOf(m_model.sizeOf(m_tree->entry(shown)), m_model.sizeOf(m_tree->entry(focus))), 1);
    }
    return info;
}

QString SunburstView::accessibilityValue() {
    ensureLayout();
    QStringList descriptions;
    const std::int32_t focus = m_model.focusIndex();
    const std::int64_t focusSize =
        m_tree && focus >= 0 && focus < m_tree->entryCount() ? m_model.sizeOf(m_tree->entry(focus)) : 0;
    int taken = 0;
    for (const SunburstSegment& segment : m_segments) {
        if (segment.ring != 0) continue;
        // Counts segments of the innermost ring before the remainder is skipped, so a remainder
        // uses up one of the three places: A, remainder, B, C yields A and B. Nothing is sorted
        // here; "Largest" rests on the order the layout delivers.
        if (taken++ == 3) break;
        const std::optional<std::int32_t> index = segment.entryIndex();
        if (!index) continue;
        const std::int64_t size = m_model.sizeOf(m_tree->entry(*index));
        descriptions << entryName(*m_tree, *index) + QStringLiteral(", ") + byteText(size) + QStringLiteral(", ") +
                            percentText(shareOf(size, focusSize), 0);
    }
    if (descriptions.isEmpty()) return tr("Empty");
    return tr("Largest: %1").arg(descriptions.join(QStringLiteral("; ")));
}

// MARK: pointer

void SunburstView::setHovered(std::optional<SunburstSegment> segment) {
    // Index and segment are compared separately. Moving from folder 7 in one ring to the remainder
    // inside it keeps index 7, so the model isn't told again, yet the outline and centre text
    // change and need a repaint.
    const std::optional<std::int32_t> before = m_hovered ? segmentIndex(*m_hovered) : std::nullopt;
    const std::optional<std::int32_t> after = segment ? segmentIndex(*segment) : std::nullopt;
    const bool changed = segment != m_hovered;
    // Assigned after the comparison, which needs the old value, and before the model is told, so a
    // listener that asks hoveredEntry() gets the new one.
    m_hovered = std::move(segment);
    if (before != after) m_model.setChartHover(after);
    if (changed) update();
}

void SunburstView::hoverAt(std::optional<QPointF> point) {
    if (!point) {
        setHovered(std::nullopt);
        return;
    }
    // geometry() brings the layout up to date on its way, so the segments tested in the next step
    // belong to these rings. The same order matters in both click handlers.
    const SunburstGeometry rings = geometry();
    setHovered(rings.hitTest(m_segments, {point->x(), point->y()}));
}

void SunburstView::handleClick(QPointF point) {
    const SunburstGeometry rings = geometry();
    if (rings.isInHole({point.x(), point.y()})) {
        m_model.goUp();
        return;
    }
    const std::optional<SunburstSegment> hit = rings.hitTest(m_segments, {point.x(), point.y()});
    // A remainder selects its parent folder, and a click outside the segments passes an empty
    // index.
    m_model.selectFromChart(hit ? segmentIndex(*hit) : std::nullopt);
}

void SunburstView::handleDoubleClick(QPointF point) {
    const SunburstGeometry rings = geometry();
    if (rings.isInHole({point.x(), point.y()})) {
        m_model.goUp();
        return;
    }
    const std::optional<SunburstSegment> hit = rings.hitTest(m_segments, {point.x(), point.y()});
    // Unlike a single click, a remainder does nothing here: it has no entry to activate, and its
    // parent isn't used instead.
    if (hit && hit->entryIndex()) m_model.activate(*hit->entryIndex());
}

// Empty over a remainder, although the model then has the parent folder as its chart hover.
std::optional<std::int32_t> SunburstView::hoveredEntry() const {
    return m_hovered ? m_hovered->entryIndex() : std::nullopt;
}

// MARK: painting

void SunburstView::paintEvent(QPaintEvent* /*event*/) {
    // The constructor connects focus and depth changes; a changed size mode or scan date is picked
    // up here at the next paint.
    ensureLayout();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = chartArea();
    // The same inputs as geometry(), without measuring the legend a second time.
    const SunburstGeometry rings(area.width(), area.height(), m_ringCount, holeFraction);
    const BaseKey baseKey{area.size(), m_ringCount};
    // Hover and selection aren't in the pixmap, so moving the pointer redraws a few outlines and
    // not every segment and label.
    if (m_base.isNull() || m_baseKey != baseKey) {
        renderBase(rings, area.size());
        m_baseKey = baseKey;
    }
    painter.drawPixmap(area.topLeft(), m_base);
    painter.save();
    painter.translate(area.topLeft());
    paintOutlines(painter, rings);
    painter.restore();
    // A tree without segments gets the message. Without a tree paintCenter() runs, but its info is
    // empty and it draws nothing.
    if (m_tree && m_segments.empty()) {
        paintEmptyMessage(painter, area);
    } else {
        paintCenter(painter, rings, area.topLeft());
    }
    const QRectF content = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    paintLegend(painter, QRectF(content.left() + legendInset, area.bottom() + stackSpacing,
                                content.width() - 2 * legendInset, content.bottom() - area.bottom() - stackSpacing));
}

void SunburstView::renderBase(const SunburstGeometry& rings, QSizeF size) {
    clearBase(size);
    // Written as a negated comparison so that a NaN ring width stops here as well as zero or less.
    if (!m_tree || !(rings.ringWidth > 0)) return;
    QPainter painter(&m_base);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF center(rings.center.x, rings.center.y);
    const QFont labelFont = sizedFont(font(), 10, QFont::Medium);
    const QFontMetricsF metrics(labelFont);
    painter.setFont(labelFont);

    for (const SunburstSegment& segment : m_segments) {
        const QPainterPath path = segmentPath(segment, rings);
        if (path.isEmpty()) continue;
        const std::optional<std::int32_t> index = segment.entryIndex();
        const QColor fill = index ? chartColor(*m_tree, *index, segment.ring, m_model, m_colors) : remainderColor();
        painter.fillPath(path, fill);
        if (!index) continue;

        const double innerRadius = rings.innerRadius(segment.ring);
        const double middleRadius = innerRadius + 0.5 * rings.ringWidth;
        // Sweep times middle radius is the length of arc a label has. With an inner radius of 40
        // and a ring width of 20, a sweep of 0.2 gives 0.2 * 50 = 10 and no label, while 0.3 gives
        // 15 and goes on to the placement test.
        if (segment.sweep() * middleRadius < 14 || rings.ringWidth < 16) continue;
        const QString text = sunburstLabelText(entryName(*m_tree, *index));
        const QRectF measured = metrics.boundingRect(QRectF(0, 0, 400, 40), Qt::AlignLeft | Qt::TextSingleLine, text);
        const std::optional<LabelPlacement> placement = sunburstLabelPlacement(
            segment.startAngle, segment.endAngle, innerRadius, rings.ringWidth, measured.width(), measured.height());
        if (!placement) continue;
        const double middle = (segment.startAngle + segment.endAngle) / 2;
        painter.save();
        // Moving to the segment's middle before rotating makes the text turn about its own centre;
        // the other way round, the rotation would swing the position as well. The saved state is
        // restored so the next label starts from the pixmap's origin.
        painter.translate(pointAt(center, middle, middleRadius));
        painter.rotate(placement->rotation * 180 / std::numbers::pi);
        painter.setPen(labelColor(fill));
        painter.drawText(QRectF(-measured.width() / 2, -measured.height() / 2, measured.width(), measured.height()),
                         Qt::AlignCenter, text);
        painter.restore();
    }
}

void SunburstView::paintOutlines(QPainter& painter, const SunburstGeometry& rings) {
    if (!m_tree || !(rings.ringWidth > 0)) return;
    QColor hoverColor = palette().color(QPalette::WindowText);
    hoverColor.setAlphaF(0.75f);
    const QColor accent = palette().color(QPalette::Highlight);
    for (const SunburstSegment& segment : m_segments) {
        // Compares the whole segment, not its index, so hovering a remainder outlines the
        // remainder alone and not the parent folder that segmentIndex() gives for it.
        const bool hovered = m_hovered == segment;
        const std::optional<std::int32_t> index = segment.entryIndex();
        const bool selected = index && m_model.selection().contains(*index);
        if (!hovered && !selected) continue;
        const QPainterPath path = segmentPath(segment, rings);
        if (hovered) painter.strokePath(path, QPen(hoverColor, 1.5));
        // Stroked after the hover line, so the wider accent line lies on top when a segment is
        // both hovered and selected.
        if (selected) painter.strokePath(path, QPen(accent, 3));
    }
}

void SunburstView::paintCenter(QPainter& painter, const SunburstGeometry& rings, QPointF origin) {
    const CenterInfo info = centerInfo();
    if (info.title.isEmpty() && info.size.isEmpty()) return;
    // 85 % of the hole's diameter. With a hole radius of 50 the text is 85 wide, and a block up to
    // about 52 high keeps its corners inside the circle.
    const double width = 1.7 * rings.holeRadius;
    if (width < 8) return;
    // Shrinks to 70 % of the font size before the title wraps or is cut.
    double scale = 1;
    QFont title = sizedFont(font(), 11, QFont::DemiBold);
    while (scale > 0.7 && QFontMetricsF(title).horizontalAdvance(info.title) > width) {
        scale -= 0.05;
        // Whole pixels only: the first step gives 11 * 0.95 = 10.45, so 10, and the second gives
        // 9.9, so 10 again. A step may thus leave the width as it was.
        title.setPixelSize(static_cast<int>(std::lround(11 * scale)));
    }
    // The size and detail lines shrink by the title's factor, so the three keep their proportions.
    const QFont sizeFont = sizedFont(font(), 11 * scale, QFont::Normal);
    const QFont detailFont = sizedFont(font(), 10 * scale, QFont::Normal);
    const QFontMetricsF titleMetrics(title);
    const QStringList titleLines = centerTitleLines(info.title, title, width);
    const double titleHeight = titleMetrics.lineSpacing() * static_cast<double>(titleLines.size());
    const double sizeHeight = QFontMetricsF(sizeFont).height();
    const double detailHeight = info.detail.isEmpty() ? 0 : QFontMetricsF(detailFont).height() + 1;
    // Must equal the steps y takes below, or the block sits off centre; detailHeight already holds
    // the 1 point above the detail. Heights of 14, 13 and 12 give 14 + 1 + 13 + 13 = 41, starting
    // 20.5 above the centre.
    const double total = titleHeight + 1 + sizeHeight + detailHeight;
    double y = origin.y() + rings.center.y - total / 2;
    const double left = origin.x() + rings.center.x - width / 2;

    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(title);
    for (qsizetype line = 0; line < titleLines.size(); ++line) {
        painter.drawText(QRectF(left, y + titleMetrics.lineSpacing() * static_cast<double>(line), width,
                                titleMetrics.lineSpacing()),
                         Qt::AlignHCenter, titleLines[line]);
    }
    y += titleHeight + 1;
    painter.setFont(sizeFont);
    painter.drawText(QRectF(left, y, width, sizeHeight), Qt::AlignHCenter,
                     QFontMetricsF(sizeFont).elidedText(info.size, Qt::ElideRight, width));
    y += sizeHeight + 1;
    if (!info.detail.isEmpty()) {
        painter.setPen(palette().color(QPalette::PlaceholderText));
        painter.setFont(detailFont);
        painter.drawText(QRectF(left, y, width, detailHeight), Qt::AlignHCenter,
                         QFontMetricsF(detailFont).elidedText(info.detail, Qt::ElideRight, width));
    }
}

void SunburstView::paintLegend(QPainter& painter, QRectF bounds) {
    const std::vector<LegendItem> items = legendItems();
    if (items.empty()) return;
    const QFont captionFont = sizedFont(font(), 11, QFont::Normal);
    const QFontMetricsF metrics(captionFont);
    // Parallel to items: the lines returned by wrappingLines() refer to positions that index both
    // vectors.
    std::vector<QSizeF> sizes;
    for (const LegendItem& item : items) {
        sizes.emplace_back(swatchSize + swatchGap + metrics.horizontalAdvance(item.label),
                           std::max(swatchSize, metrics.height()));
    }
    painter.setFont(captionFont);
    double top = bounds.top();
    for (const WrappingLine& line : wrappingLines(sizes, bounds.width(), legendSpacing)) {
        double x = bounds.left() + bounds.width() / 2 - line.width / 2;
        for (std::size_t i = line.first; i < line.first + line.count; ++i) {
            const double y = top + (line.height - sizes[i].height()) / 2;
            const double middle = y + sizes[i].height() / 2;
            painter.setPen(Qt::NoPen);
            painter.setBrush(items[i].swatch);
            painter.drawEllipse(QRectF(x, middle - swatchSize / 2, swatchSize, swatchSize));
            painter.setPen(palette().color(QPalette::PlaceholderText));
            painter.drawText(QRectF(x + swatchSize + swatchGap, y, sizes[i].width() - swatchSize - swatchGap,
                                    sizes[i].height()),
                             Qt::AlignLeft | Qt::AlignVCenter, items[i].label);
            x += sizes[i].width() + legendSpacing;
        }
        // The same spacing legendHeight() allowed between lines, so the last line ends within the
        // reserved height.
        top += line.height + legendLineSpacing;
    }
}

}  // namespace stellwick
