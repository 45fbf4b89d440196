/*
 * Turns a SidebarSection into its title, stored name and symbol name, and works out which sections
 * are offered and under which digit. The tables are switches without shared state. The reverse
 * lookup goes through rawValue, and shortcutKey counts places in the list from
 * visibleSidebarSections, so each pair stays in step when one side changes.
 */
#include "Stellwick/app/SidebarSection.hpp"

#include <QCoreApplication>

#include "Kestrune/foundation/SandboxEnvironment.hpp"

namespace stellwick {

// Translated at each call in the "Sidebar" context. Without a default case, a compiler can warn
// when a new section has no title here.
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
    // Reached only by a value that is none of the enumerators; the caller then gets a null text.
    return {};
}

// These names are not translated, since sidebarSection has to recognise them again. Renaming one
// makes a name stored earlier read as no section.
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

// Compares whole texts with case, so "History" finds nothing while "history" does.
std::optional<SidebarSection> sidebarSection(const QString& raw) {
    for (SidebarSection section : allSidebarSections) {
        if (rawValue(section) == raw) return section;
    }
    return std::nullopt;
}

QString symbolName(SidebarSection section) {
    switch (section) {
        case SidebarSection::dashboard: return QStringLiteral("gauge.with.dots.needle.33percent");
        case SidebarSection::analyzer: return QStringLiteral("square.grid.3x3.square");
        case SidebarSection::explorer: return QStringLiteral("folder");
        case SidebarSection::duplicates: return QStringLiteral("doc.on.doc");
        case SidebarSection::cleanup: return QStringLiteral("sparkles");
        case SidebarSection::uninstaller: return QStringLiteral("xmark.app");
        case SidebarSection::organizer: return QStringLiteral("tray.2");
        case SidebarSection::history: return QStringLiteral("chart.xyaxis.line");
        case SidebarSection::recovery: return QStringLiteral("arrow.uturn.backward.circle");
        case SidebarSection::settings: return QStringLiteral("gearshape");
    }
    return {};
}

// Filters allSidebarSections without reordering it, so the array's order decides the places that
// shortcutKey counts.
std::vector<SidebarSection> visibleSidebarSections(bool sandboxed) {
    std::vector<SidebarSection> sections;
    for (SidebarSection section : allSidebarSections) {
        if (section == SidebarSection::explorer) continue;
        if (section == SidebarSection::uninstaller && sandboxed) continue;
        sections.push_back(section);
    }
    return sections;
}

std::vector<SidebarSection> visibleSidebarSections() {
    return visibleSidebarSections(kestrune::SandboxEnvironment::isSandboxed());
}

// Places shift with the sandbox: outside one, uninstaller is "5" and organizer "6"; inside,
// uninstaller has no key and organizer moves up to "5". At most nine sections are offered, so the
// key remains a single digit.
std::optional<QString> shortcutKey(SidebarSection section, bool sandboxed) {
    const auto sections = visibleSidebarSections(sandboxed);
    for (std::size_t place = 0; place < sections.size(); ++place) {
        if (sections[place] == section) return QString::number(place + 1);
    }
    return std::nullopt;
}

}  // namespace stellwick
