#pragma once

#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Kestrune/scanning/ScanTree.hpp"
#include "Stellwick/diskexplorer/ChartColors.hpp"

class QMenu;

namespace stellwick {

class AnalyzerModel;

// Fills a context menu for the given entries; the screen supplies it.
using EntryMenuBuilder = std::function<void(QMenu& menu, const std::vector<std::int32_t>& indices)>;

// What the sunburst and the treemap share: the model and tree they show, the
// picture of fills and labels, and the pointer plumbing that turns mouse
// events into hover, click, double-click and menu actions at points of the
// chart area. Each chart lays out, hit-tests and paints. GUI thread only.
class ChartView : public QWidget {
    Q_OBJECT
public:
    void setEntryMenuBuilder(EntryMenuBuilder builder) { m_entryMenu = std::move(builder); }

    // The chart area in the view's coordinates; points below are relative to its top left.
    [[nodiscard]] virtual QRectF chartArea() = 0;

    // Pointer actions at a point of the chart area.
    virtual void hoverAt(std::optional<QPointF> point) = 0;
    virtual void handleClick(QPointF point) = 0;
    virtual void handleDoubleClick(QPointF point) = 0;
    // The context menu as it would open now: the hovered entry's menu, else "Zoom Out".
    void fillContextMenu(QMenu& menu);

protected:
    // `model` outlives the view; the tree is the one the screen shows.
    ChartView(AnalyzerModel& model, std::shared_ptr<const kestrune::ScanTree> tree, ChartColors colors,
              QWidget* parent);

    // The entry under the pointer; none over empty space or a stand-in for several items.
    [[nodiscard]] virtual std::optional<std::int32_t> hoveredEntry() const = 0;
    // A transparent picture of `size` at the screen's pixel ratio in m_base.
    void clearBase(QSizeF size);
    // The empty or unreadable folder's message, centred in `area`.
    void paintEmptyMessage(QPainter& painter, QRectF area);

    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void hideEvent(QHideEvent* event) override;

    AnalyzerModel& m_model;  // borrowed; outlives the view
    std::shared_ptr<const kestrune::ScanTree> m_tree;
    ChartColors m_colors;
    QPixmap m_base;  // fills and labels; null when it must be drawn again

private:
    EntryMenuBuilder m_entryMenu;
    QTimer m_clickTimer;  // a single click waits out the double-click interval
    QPointF m_clickPoint;
    bool m_releaseEndsDoubleClick = false;
};

}  // namespace stellwick
