/*
 * Small building blocks shared by the Dashboard's cards: plain-text labels scaled from the label's
 * own font, a visibility switch, a way to empty a layout, and a card frame. Both label makers
 * finish through styleLabel, so sizes and the secondary colour agree. A card takes its column from
 * cardBody once, then empties it with clearLayout and refills it at a rebuild.
 */
#include "Stellwick/dashboard/DashboardWidgets.hpp"

#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <QWidget>

#include "Stellwick/views/SharedViews.hpp"
#include "Stellwick/views/ElidedLabel.hpp"

namespace stellwick {

namespace {

// Sizes are factors of the font the label already has: from 13 points, title2 gives 19.5 and
// caption 11.05.
void styleLabel(QLabel* label, DashboardText size, bool secondary) {
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    switch (size) {
        case DashboardText::body: break;
        case DashboardText::callout: font.setPointSizeF(font.pointSizeF() * 0.95); break;
        case DashboardText::caption: font.setPointSizeF(font.pointSizeF() * 0.85); break;
        case DashboardText::caption2: font.setPointSizeF(font.pointSizeF() * 0.78); break;
        case DashboardText::title2: font.setPointSizeF(font.pointSizeF() * 1.5); break;
    }
    label->setFont(font);
    if (secondary) label->setForegroundRole(QPalette::PlaceholderText);
}

}  // namespace

QLabel* dashboardLabel(const QString& text, DashboardText size, bool secondary) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    styleLabel(label, size, secondary);
    return label;
}

ElidedLabel* middleElidedLabel(const QString& text, DashboardText size, bool secondary) {
    auto* label = new ElidedLabel(text, Qt::ElideMiddle);
    styleLabel(label, size, secondary);
    // Ignored lets the layout make the label narrower than its text, so a long path is shortened
    // instead of widening the card.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    return label;
}

void showWhen(QWidget* widget, bool shown) {
    if (!shown) {
        widget->hide();
    } else if (widget->parentWidget()) {
        widget->show();
    } else {
        // Shown with the parent it gets later, as any child not hidden on purpose.
        widget->setAttribute(Qt::WA_WState_ExplicitShowHide, false);
    }
}

void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        } else if (QLayout* inner = item->layout()) {
            clearLayout(inner);
        }
        // The item is the layout's own wrapper, or the nested layout just emptied; the widget
        // itself is left to deleteLater.
        delete item;
    }
}

QVBoxLayout* cardBody(QWidget& card, const QString& title, const QString& symbol, int spacing) {
    auto* outer = new QVBoxLayout(&card);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    outer->addWidget(new Card(title, symbol, body));
    return column;
}

}  // namespace stellwick
