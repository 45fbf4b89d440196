#pragma once

#include <QLayout>
#include <QList>

namespace stellwick {

// Items left to right at their size hints, wrapped onto a new line where the
// width runs out: every control of a bar stays whole and reachable in a
// narrow window. As a widget's own layout it fixes that widget's height to
// what its lines need. Owns its items. GUI thread only.
class FlowRow final : public QLayout {
public:
    explicit FlowRow(int spacing, QWidget* parent = nullptr);
    ~FlowRow() override;

    void addItem(QLayoutItem* item) override { m_items.append(item); }
    [[nodiscard]] int count() const override { return static_cast<int>(m_items.size()); }
    [[nodiscard]] QLayoutItem* itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem* takeAt(int index) override;
    [[nodiscard]] Qt::Orientations expandingDirections() const override { return {}; }
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    // All items on one line.
    [[nodiscard]] QSize sizeHint() const override;
    // The widest item.
    [[nodiscard]] QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    // Lays the items out in `rect` (placing them when `place`); the height used.
    int arrange(const QRect& rect, bool place) const;

    QList<QLayoutItem*> m_items;
};

}  // namespace stellwick
