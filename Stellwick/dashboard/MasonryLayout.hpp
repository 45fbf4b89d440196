#pragma once

#include <QLayout>
#include <QList>
#include <QRect>

#include <functional>
#include <vector>

namespace stellwick {

// Columns of equal width as many as fit, each item put at the bottom of the
// shortest column (the leftmost on a tie). An item of height 0, or a hidden
// widget, gets an empty frame and takes no place. GUI thread only.
class MasonryLayout final : public QLayout {
public:
    MasonryLayout(int minimumColumnWidth, int spacing, QWidget* parent = nullptr);
    ~MasonryLayout() override;

    struct Placement {
        int columns = 1;
        int columnWidth = 0;
        std::vector<QRect> frames;  // one per item, in item order; empty for items of height 0
        int height = 0;             // of the tallest column
    };
    // (width + spacing) / (minimum + spacing), at least 1.
    [[nodiscard]] static int columnCount(int width, int minimumColumnWidth, int spacing);
    // Places `count` items in `width`; `heightOf(item, columnWidth)` measures one. Pure.
    [[nodiscard]] static Placement place(int width, int minimumColumnWidth, int spacing, int count,
                                         const std::function<int(int item, int columnWidth)>& heightOf);

    void addItem(QLayoutItem* item) override;
    [[nodiscard]] int count() const override;
    [[nodiscard]] QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSize() const override;
    [[nodiscard]] Qt::Orientations expandingDirections() const override;
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;
    void invalidate() override;

private:
    [[nodiscard]] Placement placeItems(int width) const;

    int m_minimumColumnWidth;
    int m_spacing;
    QList<QLayoutItem*> m_items;
    mutable int m_cachedWidth = -1;
    mutable int m_cachedHeight = 0;
};

}  // namespace stellwick
