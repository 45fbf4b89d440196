#pragma once

#include <QLabel>

namespace stellwick {

// One line of text that asks for the room of the whole text and, given
// less, cuts it with "…" where `mode` says (a path keeps its end, a count
// its start). A cut text shows whole as its tooltip; otherwise the tooltip
// is the enclosing row's.
class ElidedLabel final : public QLabel {
    Q_OBJECT
public:
    ElidedLabel(const QString& text, Qt::TextElideMode mode, QWidget* parent = nullptr);

    void setFullText(const QString& text);
    void setColor(const QColor& color);
    [[nodiscard]] QString shownText() const;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::TextElideMode m_mode;
};

}  // namespace stellwick
