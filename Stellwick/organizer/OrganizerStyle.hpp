/*
 * Inline helpers that give captions, accent colours and thin separators one look wherever they are
 * used. captionLabel combines the two main ones: captionFont shrinks the font, and useSecondary
 * tints the text through secondaryColor and setTextColor.
 */
#pragma once

#include <QColor>
#include <QFont>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPalette>
#include <QWidget>

namespace stellwick::organizer {

// The small type and the colours the section's screens share.
inline QFont captionFont(const QFont& base) {
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * 0.85);
    return font;
}

inline QColor orangeColor() { return QColor(0xE6, 0x7E, 0x22); }
inline QColor greenColor() { return QColor(0x2E, 0xA0, 0x43); }
inline QColor yellowColor() { return QColor(0xE0, 0xB0, 0x00); }

inline void setTextColor(QWidget& widget, const QColor& color) {
    QPalette palette = widget.palette();
    // Labels draw their text with WindowText, item views and input fields with Text, so both roles
    // are set for the tint to work on either kind of widget.
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget.setPalette(palette);
}

// From the application's palette: a widget's own may have been tinted.
inline QColor secondaryColor(const QWidget&) {
    return QGuiApplication::palette().color(QPalette::Disabled, QPalette::WindowText);
}

inline void useSecondary(QWidget& widget) { setTextColor(widget, secondaryColor(widget)); }

inline QLabel* captionLabel(const QString& text = {}, QWidget* parent = nullptr) {
    auto* label = new QLabel(text, parent);
    label->setFont(captionFont(label->font()));
    useSecondary(*label);
    return label;
}

inline QFrame* divider(bool vertical = false) {
    auto* line = new QFrame;
    line->setFrameShape(vertical ? QFrame::VLine : QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    // A disabled line is drawn from the palette's disabled colours, which keeps it fainter than
    // the text around it.
    line->setEnabled(false);
    return line;
}

}  // namespace stellwick::organizer
