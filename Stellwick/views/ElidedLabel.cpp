/*
 * Draws one line of text, shortened to whatever width the label has. QLabel holds the full text,
 * and the cut form is worked out anew for each paint and tooltip request, so a resize leaves
 * nothing stale.
 */
#include "Stellwick/views/ElidedLabel.hpp"

#include <QFontMetricsF>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include <cmath>

#include "Stellwick/views/SharedViews.hpp"

namespace stellwick {

ElidedLabel::ElidedLabel(const QString& text, Qt::TextElideMode mode, QWidget* parent)
    : QLabel(parent), m_mode(mode) {
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFullText(text);
}

void ElidedLabel::setFullText(const QString& text) { setText(text); }

bool ElidedLabel::event(QEvent* event) {
    // Steps in only when no tooltip was set and the text is really cut. Otherwise QLabel handles
    // the event, and with an empty tooltip it passes on to the parent.
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty() && shownText() != text()) {
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), plainToolTip(text()), this);
        return true;
    }
    return QLabel::event(event);
}

void ElidedLabel::setColor(const QColor& color) {
    QPalette palette = this->palette();
    // Works because paintEvent takes its pen from the foreground role, which is WindowText by
    // default.
    palette.setColor(QPalette::WindowText, color);
    setPalette(palette);
}

QString ElidedLabel::shownText() const { return fontMetrics().elidedText(text(), m_mode, contentsRect().width()); }

QSize ElidedLabel::sizeHint() const {
    const QMargins margins = contentsMargins();
    // Rounded up, with a pixel to spare: eliding measures in fractions of a pixel.
    const int advance = static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(text()))) + 1;
    return {advance + margins.left() + margins.right(),
            fontMetrics().height() + margins.top() + margins.bottom()};
}

// Lets a layout shrink the label to about two wide letters and an ellipsis, whatever the text's
// length.
QSize ElidedLabel::minimumSizeHint() const {
    const QMargins margins = contentsMargins();
    return {fontMetrics().horizontalAdvance(QStringLiteral("W…W")) + margins.left() + margins.right(),
            fontMetrics().height() + margins.top() + margins.bottom()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(contentsRect(), alignment() | Qt::TextSingleLine, shownText());
}

}  // namespace stellwick
