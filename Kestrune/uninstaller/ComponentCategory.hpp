#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// What sort of data a footprint component holds; decides how the screens
// group and warn about it.
enum class DataKind { application, regenerable, appComponent, persistent, system, informational };

// The kind of one item that an application keeps on the computer. The order of
// `allComponentCategories` is the order the screens list them in.
enum class ComponentCategory {
    application,
    container,
    groupContainer,
    applicationScripts,
    applicationSupport,
    preferences,
    caches,
    savedState,
    logs,
    webData,
    launchAgent,
    crashReports,
    plugin,
    launchService,
    helperTool,
    systemSupport,
    systemPreferences,
    systemCaches,
    systemExtension,
    driver,
    receipt,
};

inline constexpr std::array<ComponentCategory, 21> allComponentCategories = {
    ComponentCategory::application,       ComponentCategory::container,       ComponentCategory::groupContainer,
    ComponentCategory::applicationScripts, ComponentCategory::applicationSupport, ComponentCategory::preferences,
    ComponentCategory::caches,            ComponentCategory::savedState,      ComponentCategory::logs,
    ComponentCategory::webData,           ComponentCategory::launchAgent,     ComponentCategory::crashReports,
    ComponentCategory::plugin,            ComponentCategory::launchService,   ComponentCategory::helperTool,
    ComponentCategory::systemSupport,     ComponentCategory::systemPreferences, ComponentCategory::systemCaches,
    ComponentCategory::systemExtension,   ComponentCategory::driver,          ComponentCategory::receipt,
};

// Case names, e.g. "launchAgent"; parsing takes exact case names only.
[[nodiscard]] std::string_view rawValue(ComponentCategory category);
[[nodiscard]] std::optional<ComponentCategory> componentCategory(std::string_view raw);
[[nodiscard]] std::string_view rawValue(DataKind kind);
[[nodiscard]] std::optional<DataKind> dataKind(std::string_view raw);

// Localized, e.g. "Login agent".
[[nodiscard]] std::string displayName(ComponentCategory category);
[[nodiscard]] DataKind dataKind(ComponentCategory category);
// Background services, helpers, shared support, system-wide folders,
// extensions, drivers and receipts: parts outside the user's folders.
[[nodiscard]] bool isSystemLevel(ComponentCategory category);
// Localized, e.g. "Rebuildable (caches, logs, saved state)".
[[nodiscard]] std::string description(DataKind kind);

}  // namespace kestrune
