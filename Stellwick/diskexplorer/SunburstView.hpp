#pragma once

#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Kestrune/layouts/SunburstLayout.hpp"
#include "Kestrune/scanning/ScanTree.hpp"
#include "Stellwick/diskexplorer/ChartColors.hpp"

class QMenu;

namespace stellwick {

class AnalyzerModel;

// Fills a context menu for the given entries; the screen supplies it.
using EntryMenuBuilder = std::function<void(QMenu& menu, const std::vector<std::int32_t>& indices)>;

// The focused folder as rings around a hole, with the centre text and a
// legend below. The layout is recomputed only when its key (focus, depth,
// size kind, scan date) changes; fills and labels are kept as one picture, so
// highlight, selection and hover only repaint outlines and the centre.
// GUI thread only.
class SunburstView final : public QWidget {
    Q_OBJECT
public:
    struct CenterInfo {
        QString title;
        QString size;
        QString detail;  // empty when there is no third line
    };
    struct LegendItem {
        QString label;
        QColor swatch;
    };

    static constexpr double minimumAngle = 0.012;
    static constexpr double holeFraction = 0.3;

    // `model` outlives the view; the tree is the one the screen shows.
    SunburstView(AnalyzerModel& model, std::shared_ptr<const kestrune::ScanTree> tree, ChartColors colors,
                 QWidget* parent = nullptr);

    void setEntryMenuBuilder(EntryMenuBuilder builder) { m_entryMenu = std::move(builder); }

    [[nodiscard]] const std::vector<kestrune::SunburstSegment>& segments();
    [[nodiscard]] int ringCount();
    [[nodiscard]] const std::optional<kestrune::SunburstSegment>& hovered() const { return m_hovered; }
    // The chart area in the view's coordinates; points below are relative to its top left.
    [[nodiscard]] QRectF chartArea();
    [[nodiscard]] kestrune::SunburstGeometry geometry();
    [[nodiscard]] CenterInfo centerInfo();
    [[nodiscard]] std::vector<LegendItem> legendItems();
    [[nodiscard]] QString accessibilityValue();

    // Pointer actions at a point of the chart area.
    void hoverAt(std::optional<QPointF> point);
    void handleClick(QPointF point);
    void handleDoubleClick(QPointF point);
    // The context menu as it would open now.
    void fillContextMenu(QMenu& menu);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct LayoutKey {
        std::int32_t focus = 0;
        int depth = 0;
        bool allocated = false;
        kestrune::ScanTree::Clock::time_point date;
        friend bool operator==(const LayoutKey&, const LayoutKey&) = default;
    };

    void ensureLayout();
    void setHovered(std::optional<kestrune::SunburstSegment> segment);
    [[nodiscard]] double legendHeight(double width);
    [[nodiscard]] std::optional<std::int32_t> segmentIndex(const kestrune::SunburstSegment& segment) const;
    // Fills and labels, kept as one picture: hover and selection only draw outlines over it.
    void renderBase(const kestrune::SunburstGeometry& geometry, QSizeF size);
    void paintOutlines(QPainter& painter, const kestrune::SunburstGeometry& geometry);
    void paintCenter(QPainter& painter, const kestrune::SunburstGeometry& geometry, QPointF origin);
    void paintLegend(QPainter& painter, QRectF bounds);

    AnalyzerModel& m_model;  // borrowed; outlives the view
    std::shared_ptr<const kestrune::ScanTree> m_tree;
    ChartColors m_colors;
    EntryMenuBuilder m_entryMenu;
    std::optional<LayoutKey> m_layoutKey;
    std::vector<kestrune::SunburstSegment> m_segments;
    int m_ringCount = 0;
    std::optional<kestrune::SunburstSegment> m_hovered;
    struct BaseKey {
        QSizeF size;
        int ringCount = 0;
        friend bool operator==(const BaseKey&, const BaseKey&) = default;
    };
    QPixmap m_base;  // null when it must be drawn again
    BaseKey m_baseKey;
    QTimer m_clickTimer;  // a single click waits out the double-click interval
    QPointF m_clickPoint;
    bool m_releaseEndsDoubleClick = false;
};

}  // namespace stellwick
