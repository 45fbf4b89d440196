#pragma once

#include <QColor>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <vector>

#include "Kestrune/foundation/FileCategory.hpp"
#include "Stellwick/app/SectionModel.hpp"
#include "Stellwick/dashboard/TypeSlice.hpp"

class QLabel;
class QVariantAnimation;
class QVBoxLayout;

namespace stellwick {

class AppModel;
class TypeDetail;

// The kind of the ring under a point of a square of `size`: none in the hole
// (closer than 0.52 of the radius), beyond the ring or with no bytes at all;
// clockwise from the top, rounding at the end giving the last slice. Pure.
[[nodiscard]] std::optional<kestrune::FileCategory> ringCategoryAt(QPointF point, QSizeF size,
                                                                   const std::vector<TypeSlice>& slices);

// The painted ring of kinds; the selected sector reaches further out.
class TypeRing final : public QWidget {
    Q_OBJECT
public:
    explicit TypeRing(QWidget* parent = nullptr);
    void setSlices(std::vector<TypeSlice> slices, std::vector<QColor> colours);
    void setSelected(std::optional<kestrune::FileCategory> selected);
    void setCentre(const QString& title, const QString& value, const QString& share);
    [[nodiscard]] QSize sizeHint() const override { return {150, 150}; }
    // The centre label's lines; the share is empty while it shows the total.
    [[nodiscard]] QStringList centreTexts() const { return {m_title, m_value, m_share}; }

signals:
    void clickedAt(std::optional<kestrune::FileCategory> category);
    void hoveredOver(std::optional<kestrune::FileCategory> category);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    std::vector<TypeSlice> m_slices;
    std::vector<QColor> m_colours;
    std::optional<kestrune::FileCategory> m_selected;
    std::optional<kestrune::FileCategory> m_previous;  // the sector shrinking back while the animation runs
    double m_progress = 1;                             // 0…1 of the selection animation
    QVariantAnimation* m_animation = nullptr;
    QString m_title, m_value, m_share;
};

// The card "Storage by Type": the ring and legend of the current scan's kinds,
// computed off the GUI thread once per scan and size setting, with the detail
// of the selected kind below.
class StorageBreakdownCard final : public QWidget {
    Q_OBJECT
public:
    StorageBreakdownCard(AppModel& model, std::optional<kestrune::FileCategory> selected, bool loadSynchronously,
                         QWidget* parent = nullptr);

    [[nodiscard]] const std::vector<TypeSlice>& slices() const { return m_slices; }
    [[nodiscard]] std::optional<kestrune::FileCategory> selected() const { return m_selected; }
    [[nodiscard]] std::optional<kestrune::FileCategory> hovered() const { return m_hovered; }
    void setSelected(std::optional<kestrune::FileCategory> selected);
    void setHovered(std::optional<kestrune::FileCategory> hovered);
    // True while a computation of the slices runs; for tests.
    [[nodiscard]] bool isLoading() const { return m_loading; }
    [[nodiscard]] TypeRing& ring() const { return *m_ring; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct SlicesKey {
        std::optional<kestrune::ScanTree::Clock::time_point> scanDate;
        std::int32_t count = 0;
        bool allocated = true;
        friend bool operator==(const SlicesKey&, const SlicesKey&) = default;
    };
    [[nodiscard]] SlicesKey currentKey() const;
    void loadSlices();
    void rebuild();
    void updateCentre();
    [[nodiscard]] std::int64_t total() const;

    AppModel& m_model;  // outlives the Dashboard
    bool m_loadSynchronously;
    std::vector<TypeSlice> m_slices;
    std::optional<kestrune::FileCategory> m_selected;
    std::optional<kestrune::FileCategory> m_hovered;
    std::optional<SlicesKey> m_loadedKey;
    std::uint64_t m_generation = 0;  // results of a superseded key are dropped
    bool m_loading = false;
    QVBoxLayout* m_body = nullptr;
    QLabel* m_placeholder = nullptr;
    QWidget* m_chart = nullptr;
    TypeRing* m_ring = nullptr;
    QVBoxLayout* m_legend = nullptr;
    std::vector<TypeSlice> m_legendSlices;  // what the legend's rows show
    std::vector<QColor> m_legendColours;
    QWidget* m_divider = nullptr;
    TypeDetail* m_detail = nullptr;
    std::optional<kestrune::ScanTree::Clock::time_point> m_detailScanDate;
};

}  // namespace stellwick
