#pragma once

#include <QString>
#include <QWidget>

namespace stellwick::testing {

// Renders a widget at its current size and writes <screenshot dir>/<name>.png
// ($STELLWICK_SCREENSHOT_DIR, else build/screenshots).
// Returns the written path, or an empty string on failure.
QString saveScreenshot(QWidget& widget, const QString& name);

}  // namespace stellwick::testing
