/*
 * Pins the names, icons and shortcut keys of the sidebar's sections. Raw values have to convert
 * back to the same section, and shortcuts follow the visible list, which is one shorter in the
 * sandbox.
 */
#include <gtest/gtest.h>

#include "Stellwick/app/AppLook.hpp"
#include "Stellwick/app/SidebarSection.hpp"

namespace stellwick {
namespace {

TEST(SidebarSection, RawValuesTitlesAndSymbols) {
    EXPECT_EQ(sidebarSection("analyzer"), SidebarSection::analyzer);
    // Matching is case-sensitive, and the displayed title is no raw value either.
    EXPECT_EQ(sidebarSection("Analyzer"), std::nullopt);
    EXPECT_EQ(sidebarSection("Disk Explorer"), std::nullopt);
    for (SidebarSection section : allSidebarSections) {
        EXPECT_EQ(sidebarSection(rawValue(section)), section);
        // Every section has an icon in the table, so the sidebar never shows a gap.
        EXPECT_FALSE(themeIconName(symbolName(section)).isEmpty()) << rawValue(section).toStdString();
    }
    EXPECT_EQ(title(SidebarSection::analyzer), "Disk Explorer");
    EXPECT_EQ(symbolName(SidebarSection::recovery), "arrow.uturn.backward.circle");
}

TEST(SidebarSection, OfferedSectionsAndTheirShortcutsInAndOutOfTheSandbox) {
    const auto outside = visibleSidebarSections(false);
    const auto inside = visibleSidebarSections(true);
    EXPECT_EQ(outside.size(), 9U);
    EXPECT_EQ(inside.size(), 8U);
    for (const auto& list : {outside, inside}) {
        // The explorer is a valid section but is offered in neither list, so it has no shortcut
        // below.
        EXPECT_EQ(std::count(list.begin(), list.end(), SidebarSection::explorer), 0);
    }
    EXPECT_EQ(std::count(inside.begin(), inside.end(), SidebarSection::uninstaller), 0);
    EXPECT_EQ(shortcutKey(SidebarSection::dashboard, false), "1");
    EXPECT_EQ(shortcutKey(SidebarSection::duplicates, false), "3");
    EXPECT_EQ(shortcutKey(SidebarSection::organizer, false), "6");
    // Keys are places in the visible list counted from 1: without the uninstaller the organizer
    // moves from 6 to 5 and the settings from 9 to 8.
    EXPECT_EQ(shortcutKey(SidebarSection::organizer, true), "5");
    EXPECT_EQ(shortcutKey(SidebarSection::settings, false), "9");
    EXPECT_EQ(shortcutKey(SidebarSection::settings, true), "8");
    EXPECT_EQ(shortcutKey(SidebarSection::explorer, false), std::nullopt);
    // A section that is not offered gets no key, rather than one that belongs to another.
    EXPECT_EQ(shortcutKey(SidebarSection::uninstaller, true), std::nullopt);
}

}  // namespace
}  // namespace stellwick
