#pragma once

#include <QColor>
#include <QLabel>

#include "Stellwick/views/ElidedLabel.hpp"
#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>

class QFrame;
class QMessageBox;
class QToolButton;
class QWidget;

namespace stellwick {

// The text styles of the uninstaller's screens.
enum class LabelStyle { body, secondary, caption, secondaryCaption, tertiaryCaption, headline, title, figure };

// A label that shows its text as plain text (names and paths are never markup).
[[nodiscard]] QLabel* plainLabel(const QString& text, LabelStyle style);
void applyLabelStyle(QLabel& label, LabelStyle style);

// One line of plain text cut to the label's width at `mode`; the whole text is its tooltip.
[[nodiscard]] ElidedLabel* elidedLabel(const QString& text, Qt::TextElideMode mode, LabelStyle style);

// The uninstaller's small conversions and its divider line.
[[nodiscard]] QString fromStd(const std::string& value);
[[nodiscard]] QString bytes(std::int64_t value);
[[nodiscard]] QFrame* divider();

// A symbol of the icon table at `size` pixels.
[[nodiscard]] QLabel* symbolLabel(const QString& symbol, int size);
// A borderless button showing a symbol, with its help text.
[[nodiscard]] QToolButton* toolButton(const QString& symbol, const QString& help);
// A short text on a tinted capsule.
[[nodiscard]] QLabel* capsuleBadge(const QString& text, const QColor& fill);
// An indeterminate progress indicator, small.
[[nodiscard]] QWidget* busyIndicator();
// Orange warning lines with a triangle, the first in semibold.
[[nodiscard]] QWidget* warningBox(const QStringList& lines, const QString& objectName);
// A question with `title` as its text and plain text throughout (names and
// paths are never markup); opened with open(), deleted on close.
[[nodiscard]] QMessageBox* makeQuestion(const QString& title, QWidget* parent);
void setPlainInformativeText(QMessageBox& box, const QString& text);
// What a confirmation says when the application lies in a folder only an
// administrator may change.
[[nodiscard]] QString administratorRemovalNote();
// The lock beside an item that only Full Disk Access would let go.
[[nodiscard]] QWidget* makeProtectedContainerBadge();

}  // namespace stellwick
