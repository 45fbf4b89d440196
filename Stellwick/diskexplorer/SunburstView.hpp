#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "Kestrune/layouts/SunburstLayout.hpp"
#include "Kestrune/scanning/ScanTree.hpp"
#include "Stellwick/diskexplorer/ChartColors.hpp"
#include "Stellwick/diskexplorer/ChartView.hpp"

namespace stellwick {

class AnalyzerModel;

// The focused folder as rings around a hole, with the centre text and a
// legend below. The layout is recomputed only when its key (focus, depth,
// size kind, scan date) changes; fills and labels are kept as one picture, so
// highlight, selection and hover only repaint outlines and the centre.
// GUI thread only.
class SunburstView final : public ChartView {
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

    [[nodiscard]] const std::vector<kestrune::SunburstSegment>& segments();
    [[nodiscard]] int ringCount();
    [[nodiscard]] const std::optional<kestrune::SunburstSegment>& hovered() const { return m_hovered; }
    [[nodiscard]] QRectF chartArea() override;
    [[nodiscard]] kestrune::SunburstGeometry geometry();
    [[nodiscard]] CenterInfo centerInfo();
    [[nodiscard]] std::vector<LegendItem> legendItems();
    [[nodiscard]] QString accessibilityValue();

    void hoverAt(std::optional<QPointF> point) override;
    void handleClick(QPointF point) override;
    void handleDoubleClick(QPointF point) override;

protected:
    [[nodiscard]] std::optional<std::int32_t> hoveredEntry() const override;
    void paintEvent(QPaintEvent* event) override;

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

    std::optional<LayoutKey> m_layoutKey;
    std::vector<kestrune::SunburstSegment> m_segments;
    int m_ringCount = 0;
    std::optional<kestrune::SunburstSegment> m_hovered;
    struct BaseKey {
        QSizeF size;
        int ringCount = 0;
        friend bool operator==(const BaseKey&, const BaseKey&) = default;
    };
    BaseKey m_baseKey;  // what m_base was drawn for
};

}  // namespace stellwick
