/*
 * Reads the name and version from Qt, with fallbacks for empty ones; the suffix is added either
 * way, so "2.3" becomes "2.3 (1)".
 */
#include "Stellwick/app/AppName.hpp"

#include <QCoreApplication>
#include <QGuiApplication>

namespace stellwick {

QString appDisplayName() {
    const QString name = QGuiApplication::applicationDisplayName();
    return name.isEmpty() ? QStringLiteral("Stellwick") : name;
}

QString appVersionText() {
    QString version = QCoreApplication::applicationVersion();
    if (version.isEmpty()) version = QStringLiteral("1.0");
    return version + QStringLiteral(" (1)");
}

}  // namespace stellwick
