#pragma once

#include <QLabel>
#include <QString>

class QLayout;
class QWidget;

class QVBoxLayout;

namespace stellwick {

class ElidedLabel;

// Text sizes of the Dashboard relative to the body font.
enum class DashboardText { body, callout, caption, caption2, title2 };

// A plain-text label (names and paths are never read as markup) in a size,
// in the secondary colour when `secondary`.
[[nodiscard]] QLabel* dashboardLabel(const QString& text, DashboardText size = DashboardText::body, bool secondary = false);
// One line of plain text shortened in the middle when too long; `text()`
// stays whole.
[[nodiscard]] ElidedLabel* middleElidedLabel(const QString& text, DashboardText size = DashboardText::body,
                                             bool secondary = false);

// Hides a widget, or lets it show again with its parent; never shows a
// widget without a parent as a window of its own.
void showWhen(QWidget* widget, bool shown);
// Empties a layout whose content is rebuilt: its widgets are hidden at once
// and deleted later, so a button may rebuild the card it sits in.
void clearLayout(QLayout* layout);
// Makes a Card with the title and symbol the whole of `card`, and gives back
// the card's body: a column whose items stand `spacing` apart.
QVBoxLayout* cardBody(QWidget& card, const QString& title, const QString& symbol, int spacing);

}  // namespace stellwick
