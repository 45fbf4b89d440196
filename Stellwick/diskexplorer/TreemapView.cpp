/*
 * Draws the focused folder as nested tiles and turns hover, clicks and pinches into calls on the
 * model. The handlers and paintEvent run ensureLayout first, so hit tests and painting use tiles
 * that match the model's current focus, depth and size kind. A new layout drops the cached
 * picture, which the next paint rebuilds before it draws outlines and the hover card on top. Tiles
 * are laid out from (0, 0), so points passed to the handlers are relative to the top left of
 * chartArea, and painting shifts by that same corner.
 */
#include "Stellwick/diskexplorer/TreemapView.hpp"

#include <QLocale>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "Stellwick/diskexplorer/AnalyzerModel.hpp"
#include "Stellwick/diskexplorer/AnalyzerShared.hpp"
#include "Stellwick/diskexplorer/ChartSupport.hpp"

namespace stellwick {

using kestrune::TreemapTile;

namespace {

constexpr double inset = 4;
constexpr double cardWidth = 170;

// Half a unit comes off each side, so neighbouring tiles show a gap of one unit: a tile 10 wide is
// painted 9 wide. A tile narrower than 1 ends up with a negative width, which is why the callers
// skip small results.
QRectF paintedRect(const TreemapTile& tile) {
    return QRectF(tile.rect.x, tile.rect.y, tile.rect.width, tile.rect.height).adjusted(0.5, 0.5, -0.5, -0.5);
}

// Shared by the fills and the hover and selection outlines, so an outline follows the same rounded
// corners as the tile under it.
QPainterPath tileShape(const QRectF& rect) {
    QPainterPath path;
    const double radius = treemapCornerRadius(rect.width(), rect.height());
    path.addRoundedRect(rect, radius, radius);
    return path;
}

}  // namespace

TreemapView::TreemapView(AnalyzerModel& model, std::shared_ptr<const kestrune::ScanTree> tree, ChartColors colors,
                         QWidget* parent)
    : ChartView(model, std::move(tree), std::move(colors), parent) {
    setObjectName(QStringLiteral("treemap"));
    setAccessibleDescription(tr("Shows each item as a rectangle sized by how much space it uses"));
    setMinimumSize(160, 120);
    setAttribute(Qt::WA_AcceptTouchEvents);
    // Laid out again lazily: the layout also depends on the size, known at paint time.
    connect(&m_model, &AnalyzerModel::focusChanged, this, qOverload<>(&QWidget::update));
    connect(&m_model, &AnalyzerModel::treemapDepthChanged, this, qOverload<>(&QWidget::update));
}

// At the minimum widget size of 160 by 120 this leaves 152 by 112 for tiles.
QRectF TreemapView::chartArea() { return QRectF(rect()).adjusted(inset, inset, -inset, -inset); }

// The key holds the size of the area but not its position, because the tiles don't depend on where
// the area starts.
void TreemapView::ensureLayout() {
    if (!m_tree) return;
    const QRectF area = chartArea();
    const LayoutKey key{m_model.focusIndex(), area.size(), m_model.treemapDepth(), m_model.useAllocatedSize(),
                        m_tree->scanDate()};
    if (m_layoutKey == key) return;
    m_layoutKey = key;
    // A focus past the last entry gives an empty list, which paintEvent turns into the empty
    // message.
    m_tiles = key.focus < m_tree->entryCount()
                  ? kestrune::TreemapLayout::compute(*m_tree, key.focus, key.depth, key.allocated, maximumTiles,
                                                     {0, 0, area.width(), area.height()}, minimumSide, padding,
                                                     headerHeight)
                  : std::vector<TreemapTile>{};
    // A null picture is the signal for paintEvent to call renderBase. Without this reset the old
    // fills would stay under outlines taken from the new tiles.
    m_base = QPixmap();
    setAccessibleName(tr("Treemap of %1").arg(entryName(*m_tree, key.focus)));
}

// The reference is to the member itself, so a later layout replaces what it shows; don't keep
// iterators into it.
const std::vector<TreemapTile>& TreemapView::tiles() {
    ensureLayout();
    return m_tiles;
}

// Being const, this can't lay out, so callers run ensureLayout first. Hover and click pass false
// for preferFolders, while double-click and pinch, which open what they hit, pass true.
std::optional<TreemapTile> TreemapView::tileAt(QPointF point, bool preferFolders) const {
    if (!m_tree) return std::nullopt;
    return kestrune::TreemapLayout::tileAt(m_tiles, {point.x(), point.y()}, *m_tree, preferFolders);
}

// MARK: pointer

void TreemapView::setHovered(std::optional<TreemapTile> tile) {
    // -1 for none: entry indices are never negative.
    const std::int32_t before = m_hovered ? m_hovered->entryIndex : -1;
    const std::int32_t after = tile ? tile->entryIndex : -1;
    m_hovered = std::move(tile);
    // The model hears of a hover only when the entry changes. Moves inside one tile still repaint,
    // since the card is placed by the pointer.
    if (before != after) m_model.setChartHover(after < 0 ? std::nullopt : std::optional(after));
    update();
}

void TreemapView::hoverAt(std::optional<QPointF> point) {
    ensureLayout();
    if (!point) {
        setHovered(std::nullopt);
        return;
    }
    // Kept after the pointer leaves, but read only while m_hovered is set: to place the card and
    // to aim a pinch.
    m_hoverPoint = *point;
    setHovered(tileAt(*point, false));
}

void TreemapView::handleClick(QPointF point) {
    ensureLayout();
    const std::optional<TreemapTile> tile = tileAt(point, false);
    // A click that hits no tile still reaches the model, with nullopt in place of an entry.
    m_model.selectFromChart(tile ? std::optional(tile->entryIndex) : std::nullopt);
}

void TreemapView::handleDoubleClick(QPointF point) {
    ensureLayout();
    if (const std::optional<TreemapTile> tile = tileAt(point, true)) m_model.activate(tile->entryIndex);
}

// A factor above 1.25 opens the tile under the pointer, or under the pinch's start when nothing is
// hovered; below 0.8 goes up one level. So 1.3 opens, 0.75 goes up and 1.1 does nothing.
void TreemapView::magnifyEnded(double magnification, QPointF start) {
    ensureLayout();
    const QPointF point = m_hovered ? m_hoverPoint : start;
    if (magnification > 1.25) {
        if (const std::optional<TreemapTile> tile = tileAt(point, true)) m_model.activate(tile->entryIndex);
    } else if (magnification < 0.8) {
        m_model.goUp();
    }
}

std::optional<std::int32_t> TreemapView::hoveredEntry() const {
    return m_hovered ? std::optional(m_hovered->entryIndex) : std::nullopt;
}

bool TreemapView::event(QEvent* event) {
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        // The gesture's position is in widget coordinates: with the inset of 4, (54, 34) becomes
        // (50, 30) on the chart.
        const QPointF point = gesture->position() - chartArea().topLeft();
        switch (gesture->gestureType()) {
        case Qt::BeginNativeGesture:
            m_magnification = 1;
            m_pinchStart = point;
            break;
        case Qt::ZoomNativeGesture:
            // Covers a zoom that arrives without a begin event, so the end event still has a
            // starting point to act on.
            if (!m_pinchStart) m_pinchStart = point;
            // Each value is a relative step, so steps multiply: two of 0.1 give 1.21, still under
            // the opening limit, and a third gives 1.331, which opens.
            m_magnification *= 1 + gesture->value();
            break;
        case Qt::EndNativeGesture:
            if (m_pinchStart && std::abs(m_magnification - 1) >= 0.01) magnifyEnded(m_magnification, *m_pinchStart);
            // Both fields are reset so that the next gesture doesn't inherit this one's factor.
            m_pinchStart.reset();
            m_magnification = 1;
            break;
        default:
            break;
        }
        return true;
    }
    return QWidget::event(event);
}

// MARK: texts

QStringList TreemapView::tooltipLines() const {
    QStringList lines;
    const std::int32_t focus = m_model.focusIndex();
    if (!m_hovered || !m_tree || m_hovered->entryIndex >= m_tree->entryCount() || focus < 0 ||
        focus >= m_tree->entryCount()) {
        return lines;
    }
    const std::int32_t index = m_hovered->entryIndex;
    const kestrune::ScanEntry& entry = m_tree->entry(index);
    const std::int64_t size = m_model.sizeOf(entry);
    lines << entryName(*m_tree, index);
    // The share is of the focused folder, not of the tile's direct parent. The order of lines
    // matters here, because paintCard picks colours by position.
    lines << byteText(size) + QStringLiteral("  \u00B7  ") +
                 percentText(shareOf(size, m_model.sizeOf(m_tree->entry(focus))), 1);
    if (entry.isDirectory()) {
        lines << tr("%Ln files", nullptr, entry.fileCount);
        const std::optional<std::int64_t> bytes = m_model.highlightBytes(index);
        // Added after the file count, so when present it is at index 3, where paintCard gives it
        // the category's colour.
        if (m_model.highlightCategory() && bytes) {
            lines << QString::fromStdString(m_model.highlightCategory()->displayName()) + QStringLiteral(": ") +
                         byteText(*bytes);
        }
    }
    return lines;
}

// MARK: painting

void TreemapView::renderBase() {
    clearBase(chartArea().size());
    QPainter painter(&m_base);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont folderFont = sizedFont(font(), 10, QFont::DemiBold);
    const QFont fileFont = sizedFont(font(), 10, QFont::Normal);
    const QPen outline(QColor::fromRgbF(0, 0, 0, 0.25f), 0.5);
    // Painted in list order: a nested tile shows only if it comes after the folder that holds it.
    for (const TreemapTile& tile : m_tiles) {
        const QRectF rect = paintedRect(tile);
        if (rect.width() <= 0.5 || rect.height() <= 0.5) continue;
        const QPainterPath shape = tileShape(rect);
        const QColor fill = chartColor(*m_tree, tile.entryIndex, tile.depth, m_model, m_colors);
        painter.fillPath(shape, fill);
        painter.strokePath(shape, outline);
        // The label box starts 1 below the top and is 13 high, so lower tiles have no room for it.
        // A painted width of 60 leaves 52 for the elided name.
        if (rect.width() > 50 && rect.height() > 14) {
            const bool folder = m_tree->entry(tile.entryIndex).isBrowsableFolder();
            painter.setFont(folder ? folderFont : fileFont);
            painter.setPen(labelColor(fill));
            const QRectF box(rect.left() + 4, rect.top() + 1, rect.width() - 8, 13);
            const QString name = entryName(*m_tree, tile.entryIndex);
            painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                             painter.fontMetrics().elidedText(name, Qt::ElideRight, static_cast<int>(box.width())));
        }
    }
}

void TreemapView::paintEvent(QPaintEvent* /*event*/) {
    ensureLayout();
    QPainter painter(this);
    const QRectF area = chartArea();
    if (!m_tree) return;
    if (m_tiles.empty()) {
        paintEmptyMessage(painter, area);
        return;
    }
    if (m_base.isNull()) renderBase();
    painter.drawPixmap(area.topLeft(), m_base);

    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(area.topLeft());
    const QColor accent = palette().color(QPalette::Highlight);
    for (const TreemapTile& tile : m_tiles) {
        const QRectF rect = paintedRect(tile);
        if (rect.width() <= 0.5 || rect.height() <= 0.5) continue;
        const bool hovered = m_hovered && m_hovered->entryIndex == tile.entryIndex;
        const bool selected = m_model.selection().contains(tile.entryIndex);
        if (!hovered && !selected) continue;
        const QPainterPath shape = tileShape(rect);
        if (hovered) painter.strokePath(shape, QPen(QColor::fromRgbF(1, 1, 1, 0.9f), 1.5));
        // Drawn second and wider, so on a tile that is both hovered and selected the accent covers
        // the white line.
        if (selected) painter.strokePath(shape, QPen(accent, 3));
    }
    // paintCard adds the area's origin itself; with the translation still active the card would be
    // shifted twice.
    painter.resetTransform();
    paintCard(painter, area.topLeft());
}

void TreemapView::paintCard(QPainter& painter, QPointF origin) {
    const QStringList lines = tooltipLines();
    if (lines.isEmpty()) return;
    const QFont nameFont = sizedFont(font(), 12, QFont::DemiBold);
    const QFont captionFont = sizedFont(font(), 11, QFont::Normal);
    const QFontMetricsF nameMetrics(nameFont);
    const QFontMetricsF captionMetrics(captionFont);
    // The 16 is padding of 8 above and below. With a name line of 15 and two captions of 13, the
    // height is 16 + 15 + 2 × (2 + 13) = 61.
    double height = 16 + nameMetrics.height();
    for (qsizetype i = 1; i < lines.size(); ++i) height += 2 + captionMetrics.height();
    const QPointF center = treemapCardCenter(m_hoverPoint, chartArea().size()) + origin;
    const QRectF card(center.x() - cardWidth / 2, center.y() - height / 2, cardWidth, height);

    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.33f));
    painter.drawRoundedRect(card.adjusted(-1.5, -1, 1.5, 2), 7, 7);  // the shadow
    QColor material = palette().color(QPalette::Window);
    material.setAlphaF(0.94f);
    painter.setBrush(material);
    painter.drawRoundedRect(card, 6, 6);

    const double textWidth = cardWidth - 16;
    double y = card.top() + 8;
    painter.setFont(nameFont);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(QRectF(card.left() + 8, y, textWidth, nameMetrics.height()), Qt::AlignLeft,
                     nameMetrics.elidedText(lines[0], Qt::ElideRight, textWidth));
    y += nameMetrics.height() + 2;
    painter.setFont(captionFont);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QColor color = palette().color(QPalette::WindowText);
        // These positions follow tooltipLines: 2 is a folder's file count and 3 the highlighted
        // category. Changing the order there means changing it here.
        if (i == 2) color = palette().color(QPalette::PlaceholderText);
        if (i == 3 && m_model.highlightCategory()) color = m_colors.category(*m_model.highlightCategory());
        painter.setPen(color);
        painter.drawText(QRectF(card.left() + 8, y, textWidth, captionMetrics.height()), Qt::AlignLeft,
                         captionMetrics.elidedText(lines[i], Qt::ElideRight, textWidth));
        y += captionMetrics.height() + 2;
    }
}

}  // namespace stellwick
