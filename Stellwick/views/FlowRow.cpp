/*
 * Wraps a bar's items onto as many lines as the given width needs. One routine, arrange(), both
 * measures for heightForWidth() and places for setGeometry(), so the height announced and the
 * height used come from the same arithmetic. Items that report isEmpty() are skipped in sizes and
 * placement alike, so a hidden control leaves no gap.
 */
#include "Stellwick/views/FlowRow.hpp"

#include <QWidget>

#include <algorithm>

namespace stellwick {

FlowRow::FlowRow(int spacing, QWidget* parent) : QLayout(parent) { setSpacing(spacing); }

FlowRow::~FlowRow() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

QLayoutItem* FlowRow::takeAt(int index) {
    if (index < 0 || index >= m_items.size()) return nullptr;
    return m_items.takeAt(index);
}

int FlowRow::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

QSize FlowRow::sizeHint() const {
    int width = 0;
    int height = 0;
    int shown = 0;
    for (const QLayoutItem* item : m_items) {
        if (item->isEmpty()) continue;
        const QSize hint = item->sizeHint();
        width += hint.width();
        height = std::max(height, hint.height());
        ++shown;
    }
    const QMargins margins = contentsMargins();
    return {width + std::max(0, shown - 1) * spacing() + margins.left() + margins.right(),
            height + margins.top() + margins.bottom()};
}

QSize FlowRow::minimumSize() const {
    QSize size;
    for (const QLayoutItem* item : m_items) {
        if (!item->isEmpty()) size = size.expandedTo(item->minimumSize());
    }
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

void FlowRow::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const int needed = arrange(rect, true);
    // Not every parent layout asks heightForWidth (a stacked page does not):
    // the widget this lays out takes the height its lines need.
    if (QWidget* owner = parentWidget(); owner && owner->layout() == this && owner->height() != needed) {
        // Fixing the height resizes the owner, which can lead back into setGeometry(); the
        // comparison above ends that once the height matches.
        owner->setFixedHeight(needed);
    }
}

int FlowRow::arrange(const QRect& rect, bool place) const {
    const QMargins margins = contentsMargins();
    const QRect area = rect.marginsRemoved(margins);
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;
    // Each line's items, centred on the line once its height is known.
    QList<QLayoutItem*> line;
    const auto finishLine = [&] {
        if (place) {
            for (QLayoutItem* item : line) {
                QRect frame = item->geometry();
                // The items already have their size from the pass below; only the top moves. A
                // 20-pixel item on a 30-pixel line drops by 5.
                frame.moveTop(y + (lineHeight - frame.height()) / 2);
                item->setGeometry(frame);
            }
        }
        line.clear();
    };
    for (QLayoutItem* item : m_items) {
        if (item->isEmpty()) continue;
        const QSize hint = item->sizeHint().boundedTo(QSize(area.width(), QWIDGETSIZE_MAX));
        // The first item of a line never wraps, so no line stays empty. With a width of 100,
        // spacing 10 and hints of 60 and 40, the second would end at 110 and wraps.
        if (x > area.x() && x + hint.width() > area.x() + area.width()) {
            finishLine();
            x = area.x();
            y += lineHeight + spacing();
            lineHeight = 0;
        }
        if (place) item->setGeometry(QRect(QPoint(x, y), hint));
        line.append(item);
        x += hint.width() + spacing();
        lineHeight = std::max(lineHeight, hint.height());
    }
    finishLine();
    return y + lineHeight - rect.y() + margins.bottom();
}

}  // namespace stellwick
