#pragma once

#include <QString>

#include <array>

namespace stellwick {

// The ten sections of the main window, in sidebar order.
enum class SidebarSection {
    dashboard,
    analyzer,
    explorer,
    duplicates,
    cleanup,
    uninstaller,
    organizer,
    history,
    recovery,
    settings,
};

inline constexpr std::array<SidebarSection, 10> allSidebarSections = {
    SidebarSection::dashboard, SidebarSection::analyzer,  SidebarSection::explorer,
    SidebarSection::duplicates, SidebarSection::cleanup,  SidebarSection::uninstaller,
    SidebarSection::organizer, SidebarSection::history,   SidebarSection::recovery,
    SidebarSection::settings,
};

// The section's title as the sidebar shows it.
[[nodiscard]] QString title(SidebarSection section);
// The stored name of the section ("dashboard", "analyzer", ...).
[[nodiscard]] QString rawValue(SidebarSection section);

}  // namespace stellwick
