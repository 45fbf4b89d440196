#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

#include "Kestrune/cleanup/CleanupCategory.hpp"
#include "Kestrune/cleanup/CleanupWarning.hpp"

class QLabel;

namespace stellwick {

// The small look and wording shared by the Smart Cleanup views.

// The colour of secondary text and of warnings.
[[nodiscard]] QColor cleanupSecondaryColor();
[[nodiscard]] QColor warningColor();
// A symbol drawn in one colour (the warnings' orange, say).
[[nodiscard]] QIcon tintedSymbol(const QString& symbolName, const QColor& color);
// The orange symbol of a warning ("icloud", "link", ...).
[[nodiscard]] QIcon warningIcon(kestrune::CleanupWarning warning);
[[nodiscard]] QString categoryTitle(kestrune::CleanupCategory category);
[[nodiscard]] QString categorySummary(kestrune::CleanupCategory category);
[[nodiscard]] QIcon categoryIcon(kestrune::CleanupCategory category);
// "Reveal in File Manager".
[[nodiscard]] QString revealTitle();
// A label for a name or path: plain text whatever it holds.
[[nodiscard]] QLabel* plainLabel(const QString& text, bool secondary = false);
// Scales a label's font: 1.25 and semibold for titles.
void makeTitle(QLabel& label);

}  // namespace stellwick
