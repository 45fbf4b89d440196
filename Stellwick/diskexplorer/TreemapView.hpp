#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "Kestrune/layouts/TreemapLayout.hpp"
#include "Kestrune/scanning/ScanTree.hpp"
#include "Stellwick/diskexplorer/ChartColors.hpp"
#include "Stellwick/diskexplorer/ChartView.hpp"

namespace stellwick {

class AnalyzerModel;

// The focused folder as nested rectangles sized by space, with a hover card.
// The tiles are laid out again only when the key (focus, size, depth, size
// kind, scan date) changes; the fills and labels are kept as one picture and
// the hover and selection outlines drawn over it, so pointer movement and
// selection only repaint. GUI thread only.
class TreemapView final : public ChartView {
    Q_OBJECT
public:
    static constexpr std::size_t maximumTiles = 6000;
    static constexpr double minimumSide = 4;
    static constexpr double padding = 2;
    static constexpr double headerHeight = 14;

    TreemapView(AnalyzerModel& model, std::shared_ptr<const kestrune::ScanTree> tree, ChartColors colors,
                QWidget* parent = nullptr);

    [[nodiscard]] const std::vector<kestrune::TreemapTile>& tiles();
    [[nodiscard]] const std::optional<kestrune::TreemapTile>& hovered() const { return m_hovered; }
    [[nodiscard]] QRectF chartArea() override;
    // The hover card's lines for the hovered tile; empty without one.
    [[nodiscard]] QStringList tooltipLines() const;

    void hoverAt(std::optional<QPointF> point) override;
    void handleClick(QPointF point) override;
    void handleDoubleClick(QPointF point) override;
    // A pinch that ended at `magnification`, started at `start`.
    void magnifyEnded(double magnification, QPointF start);

protected:
    [[nodiscard]] std::optional<std::int32_t> hoveredEntry() const override;
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct LayoutKey {
        std::int32_t focus = 0;
        QSizeF size;
        int depth = 0;
        bool allocated = false;
        kestrune::ScanTree::Clock::time_point date;
        friend bool operator==(const LayoutKey&, const LayoutKey&) = default;
    };

    void ensureLayout();
    [[nodiscard]] std::optional<kestrune::TreemapTile> tileAt(QPointF point, bool preferFolders) const;
    void setHovered(std::optional<kestrune::TreemapTile> tile);
    void renderBase();
    void paintCard(QPainter& painter, QPointF origin);

    std::optional<LayoutKey> m_layoutKey;
    std::vector<kestrune::TreemapTile> m_tiles;
    std::optional<kestrune::TreemapTile> m_hovered;
    QPointF m_hoverPoint;
    double m_magnification = 1;
    std::optional<QPointF> m_pinchStart;
};

}  // namespace stellwick
