#pragma once

#include <QString>

#include <array>
#include <optional>
#include <vector>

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
// The section whose stored name is exactly `raw`; none for any other text.
[[nodiscard]] std::optional<SidebarSection> sidebarSection(const QString& raw);
// The symbol name of the section; symbolIcon() maps it to an icon.
[[nodiscard]] QString symbolName(SidebarSection section);

// The sections the sidebar and the Go menu offer, in order: every section
// but the File Explorer, and the App Uninstaller only outside a sandbox.
[[nodiscard]] std::vector<SidebarSection> visibleSidebarSections(bool sandboxed);
// The same for this process, asked anew at each call.
[[nodiscard]] std::vector<SidebarSection> visibleSidebarSections();
// The digit of the section's place in the offered list, from "1"; none for a
// section that is not offered.
[[nodiscard]] std::optional<QString> shortcutKey(SidebarSection section, bool sandboxed);

}  // namespace stellwick
