/*
 * Turns mouse events into chart actions and keeps the cached picture that the charts draw on.
 * Pointer positions are made relative to chartArea() and passed to the virtual hover and click
 * handlers. Single clicks go through a timer, so a double click can cancel the pending one. Model
 * signals trigger the repaints.
 */
#include "Stellwick/diskexplorer/ChartView.hpp"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include "Stellwick/diskexplorer/AnalyzerModel.hpp"
#include "Stellwick/diskexplorer/AnalyzerShared.hpp"

namespace stellwick {

ChartView::ChartView(AnalyzerModel& model, std::shared_ptr<const kestrune::ScanTree> tree, ChartColors colors,
                     QWidget* parent)
    : QWidget(parent), m_model(model), m_tree(std::move(tree)), m_colors(std::move(colors)) {
    setMouseTracking(true);
    m_clickTimer.setSingleShot(true);
    connect(&m_clickTimer, &QTimer::timeout, this, [this] { handleClick(m_clickPoint); });
    // Selection changes only repaint and keep m_base, so the picture must not contain anything
    // that depends on the selection.
    connect(&m_model, &AnalyzerModel::selectionChanged, this, qOverload<>(&QWidget::update));
    connect(&m_model, &AnalyzerModel::highlightTotalsChanged, this, [this] {
        m_base = QPixmap();  // the fills change, the layout does not
        update();
    });
}

void ChartView::fillContextMenu(QMenu& menu) {
    // Goes by the hovered entry, not the event's position, so the hover state must be current when
    // the menu opens. Without a menu builder, an entry also falls through to "Zoom Out".
    if (const std::optional<std::int32_t> index = hoveredEntry(); index && m_entryMenu) {
        m_entryMenu(menu, {*index});
        return;
    }
    QAction* zoomOut = menu.addAction(tr("Zoom Out"), this, [this] { m_model.goUp(); });
    zoomOut->setEnabled(m_model.focusIndex() != 0);
}

void ChartView::clearBase(QSizeF size) {
    const qreal ratio = devicePixelRatioF();
    // Sized in device pixels but painted in logical ones: 300 by 200 at ratio 2 makes 600 by 400
    // pixels. A new pixmap's contents are undefined, hence the fill.
    m_base = QPixmap((size * ratio).toSize());
    m_base.setDevicePixelRatio(ratio);
    m_base.fill(Qt::transparent);
}

void ChartView::paintEmptyMessage(QPainter& painter, QRectF area) {
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.setFont(sizedFont(font(), 13, QFont::Normal));
    painter.drawText(area.adjusted(16, 16, -16, -16), Qt::AlignCenter | Qt::TextWordWrap,
                     emptyFolderMessage(*m_tree, m_model));
}

// MARK: pointer

void ChartView::mouseMoveEvent(QMouseEvent* event) {
    const QRectF area = chartArea();
    hoverAt(area.contains(event->position()) ? std::optional(event->position() - area.topLeft()) : std::nullopt);
}

void ChartView::leaveEvent(QEvent* /*event*/) { hoverAt(std::nullopt); }

void ChartView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // Qt sends press, release, double click, release. The last release must not start the timer
    // again, or a single click would follow the double click's action.
    if (m_releaseEndsDoubleClick) {
        m_releaseEndsDoubleClick = false;
        return;
    }
    // Not checked against the chart area, so handleClick can receive a point outside it.
    m_clickPoint = event->position() - chartArea().topLeft();
    m_clickTimer.start(QApplication::doubleClickInterval());
}

void ChartView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    m_clickTimer.stop();  // a double click runs only its own action
    m_releaseEndsDoubleClick = true;
    handleDoubleClick(event->position() - chartArea().topLeft());
}

void ChartView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    fillContextMenu(menu);
    menu.exec(event->globalPos());
}

void ChartView::hideEvent(QHideEvent* event) {
    // The hover is held by the model, not the view, so it would otherwise outlast the hidden
    // chart.
    m_model.setChartHover(std::nullopt);
    QWidget::hideEvent(event);
}

}  // namespace stellwick
