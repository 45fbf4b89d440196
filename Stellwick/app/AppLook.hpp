#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

class QApplication;

namespace stellwick {

// The one look of the application: the Fusion style with one light palette,
// and the icon theme the setup script installs, so it looks the same on every
// desktop and offscreen. Call once after the QApplication exists.
void applyAppLook(QApplication& application);

// The freedesktop icon name that stands for a symbol name of the screens
// ("trash", "folder", ...); an empty text for a name the table lacks.
[[nodiscard]] QString themeIconName(const QString& symbolName);
// The icon for a symbol name, from the theme; a null icon when it has none.
[[nodiscard]] QIcon symbolIcon(const QString& symbolName);

// The accent colour of the palette (selection, progress, usage below 75 %).
[[nodiscard]] QColor accentColor();

}  // namespace stellwick
