#include "Stellwick/fileexplorer/FileExplorerSymbols.hpp"

#include <QHash>

#include "Stellwick/app/AppLook.hpp"

namespace stellwick {

QIcon explorerIcon(const QString& symbolName) {
    static const QHash<QString, QString> ownSymbols = {
        {QStringLiteral("lock"), QStringLiteral("changes-prevent-symbolic")},
        {QStringLiteral("folder.badge.plus"), QStringLiteral("folder-new-symbolic")},
        {QStringLiteral("arrow.clockwise"), QStringLiteral("view-refresh-symbolic")},
        {QStringLiteral("line.3.horizontal.decrease.circle"), QStringLiteral("view-more-horizontal-symbolic")},
        {QStringLiteral("line.3.horizontal.decrease.circle.fill"), QStringLiteral("view-more-symbolic")},
        {QStringLiteral("sidebar.right"), QStringLiteral("view-dual-symbolic")},
        {QStringLiteral("menubar.dock.rectangle"), QStringLiteral("user-desktop-symbolic")},
        {QStringLiteral("arrow.down.circle"), QStringLiteral("folder-download-symbolic")},
        {QStringLiteral("square.grid.3x3"), QStringLiteral("view-app-grid-symbolic")},
        {QStringLiteral("cloud"), QStringLiteral("weather-overcast-symbolic")},
        {QStringLiteral("icloud.and.arrow.down"), QStringLiteral("folder-download-symbolic")},
        {QStringLiteral("arrow.up.right"), QStringLiteral("emblem-symbolic-link")},
    };
    QIcon icon = symbolIcon(symbolName);
    if (!icon.isNull()) return icon;
    const QString own = ownSymbols.value(symbolName);
    return own.isEmpty() ? QIcon() : QIcon::fromTheme(own);
}

}  // namespace stellwick
