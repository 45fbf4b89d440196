#include "Stellwick/app/SidebarSection.hpp"

#include <QCoreApplication>

namespace stellwick {

QString title(SidebarSection section) {
    switch (section) {
        case SidebarSection::dashboard: return QCoreApplication::translate("Sidebar", "Dashboard");
        case SidebarSection::analyzer: return QCoreApplication::translate("Sidebar", "Disk Explorer");
        case SidebarSection::explorer: return QCoreApplication::translate("Sidebar", "File Explorer");
        case SidebarSection::duplicates: return QCoreApplication::translate("Sidebar", "Duplicate Finder");
        case SidebarSection::cleanup: return QCoreApplication::translate("Sidebar", "Smart Cleanup");
        case SidebarSection::uninstaller: return QCoreApplication::translate("Sidebar", "App Uninstaller");
        case SidebarSection::organizer: return QCoreApplication::translate("Sidebar", "File Organizer");
        case SidebarSection::history: return QCoreApplication::translate("Sidebar", "Storage History");
        case SidebarSection::recovery: return QCoreApplication::translate("Sidebar", "Recovery");
        case SidebarSection::settings: return QCoreApplication::translate("Sidebar", "Settings");
    }
    return {};
}

QString rawValue(SidebarSection section) {
    switch (section) {
        case SidebarSection::dashboard: return QStringLiteral("dashboard");
        case SidebarSection::analyzer: return QStringLiteral("analyzer");
        case SidebarSection::explorer: return QStringLiteral("explorer");
        case SidebarSection::duplicates: return QStringLiteral("duplicates");
        case SidebarSection::cleanup: return QStringLiteral("cleanup");
        case SidebarSection::uninstaller: return QStringLiteral("uninstaller");
        case SidebarSection::organizer: return QStringLiteral("organizer");
        case SidebarSection::history: return QStringLiteral("history");
        case SidebarSection::recovery: return QStringLiteral("recovery");
        case SidebarSection::settings: return QStringLiteral("settings");
    }
    return {};
}

}  // namespace stellwick
