/*
 * Arranges widgets in equal columns of differing heights, filling whichever column is shortest.
 * The arithmetic sits in two static functions that know nothing of widgets; placeItems feeds them
 * the measured heights of the real items. Qt first asks heightForWidth, which keeps the answer for
 * the last width, and then calls setGeometry, which places the items afresh. Changes to the item
 * list go through invalidate, which drops the kept height.
 */
#include "Stellwick/dashboard/MasonryLayout.hpp"

#include <QWidget>

#include <algorithm>

namespace stellwick {

MasonryLayout::MasonryLayout(int minimumColumnWidth, int spacing, QWidget* parent)
    : QLayout(parent), m_minimumColumnWidth(minimumColumnWidth), m_spacing(spacing) {
    setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items, so it deletes them here; deleting a widget's item does not delete the
// widget.
MasonryLayout::~MasonryLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

int MasonryLayout::columnCount(int width, int minimumColumnWidth, int spacing) {
    const int unit = minimumColumnWidth + spacing;
    if (unit <= 0) return 1;
    // The added spacing makes up for the last column having no gap after it. With minimum 340 and
    // spacing 16, a width of 1100 gives 1116 / 356 = 3 columns, and 1000 gives 2.
    return std::max(1, (width + spacing) / unit);
}

MasonryLayout::Placement MasonryLayout::place(int width, int minimumColumnWidth, int spacing, int count,
                                              const std::function<int(int item, int columnWidth)>& heightOf) {
    Placement placement;
    placement.columns = columnCount(width, minimumColumnWidth, spacing);
    // For width 1100 and 3 columns this is (1100 - 32) / 3 = 356. A single column may be narrower
    // than the minimum when the width is.
    placement.columnWidth = std::max(0, (width - (placement.columns - 1) * spacing) / placement.columns);
    // The bottom of each column; 0 while it is empty, so the first item sits at the top.
    std::vector<int> bottoms(static_cast<std::size_t>(placement.columns), 0);
    for (int item = 0; item < count; ++item) {
        const int height = heightOf(item, placement.columnWidth);
        if (height <= 0) {
            // The empty frame keeps frames in step with the item indexes, which setGeometry relies
            // on.
            placement.frames.emplace_back();
            continue;
        }
        const auto shortest = std::min_element(bottoms.begin(), bottoms.end());  // the leftmost on a tie
        const int column = static_cast<int>(shortest - bottoms.begin());
        // With two columns, spacing 16 and heights 100, 50 and 80, the third item goes to the
        // second column at 50 + 16 = 66, and the total height becomes 146.
        const int top = *shortest == 0 ? 0 : *shortest + spacing;
        placement.frames.emplace_back(column * (placement.columnWidth + spacing), top, placement.columnWidth, height);
        *shortest = top + height;
    }
    placement.height = *std::max_element(bottoms.begin(), bottoms.end());
    return placement;
}

void MasonryLayout::addItem(QLayoutItem* item) {
    m_items.append(item);
    invalidate();
}

int MasonryLayout::count() const {
    return static_cast<int>(m_items.size());
}

QLayoutItem* MasonryLayout::itemAt(int index) const {
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem* MasonryLayout::takeAt(int index) {
    if (index < 0 || index >= m_items.size()) return nullptr;
    QLayoutItem* item = m_items.takeAt(index);
    invalidate();
    return item;
}

QSize MasonryLayout::sizeHint() const {
    return {m_minimumColumnWidth, heightForWidth(m_minimumColumnWidth)};
}

QSize MasonryLayout::minimumSize() const {
    // One column is the least width; the height is left at 0 because it depends on the width and
    // comes from heightForWidth.
    return {m_minimumColumnWidth, 0};
}

Qt::Orientations MasonryLayout::expandingDirections() const {
    return Qt::Horizontal;
}

MasonryLayout::Placement MasonryLayout::placeItems(int width) const {
    return place(width, m_minimumColumnWidth, m_spacing, count(), [this](int index, int columnWidth) {
        QLayoutItem* item = m_items.at(index);
        if (item->isEmpty()) return 0;
        return item->hasHeightForWidth() ? item->heightForWidth(columnWidth) : item->sizeHint().height();
    });
}

int MasonryLayout::heightForWidth(int width) const {
    if (width != m_cachedWidth) {
        m_cachedHeight = placeItems(width).height;
        m_cachedWidth = width;
    }
    return m_cachedHeight;
}

void MasonryLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const Placement placement = placeItems(rect.width());
    for (int index = 0; index < count(); ++index) {
        const QRect& frame = placement.frames[static_cast<std::size_t>(index)];
        // A hidden widget or an item without height keeps its old geometry.
        if (frame.isEmpty()) continue;
        m_items.at(index)->setGeometry(frame.translated(rect.topLeft()));
    }
}

void MasonryLayout::invalidate() {
    // No real width is -1, so the next heightForWidth measures again.
    m_cachedWidth = -1;
    QLayout::invalidate();
}

}  // namespace stellwick
