/*
 * Translates component categories and data kinds into raw names, display texts and facts, and raw
 * names back into the enums. Both tables are indexed by the numeric value of their enum, so the
 * order of the rows must follow the order of the cases. The lookups by enum do not check the
 * range, while those by raw name return none for an unknown string. Display texts go through
 * localized; raw names do not.
 */
#include "Kestrune/uninstaller/ComponentCategory.hpp"

#include "Kestrune/foundation/LocalizedText.hpp"

namespace kestrune {
namespace {

// The raw name is what componentCategory matches on, so it must be unique: of two equal ones only
// the first could be found again.
struct CategoryFacts {
    std::string_view raw;
    std::string_view displayName;
    DataKind kind;
    bool isSystemLevel;
};

// One row per case, in declaration order.
constexpr CategoryFacts categoryFacts[] = {
    {"application", "Application", DataKind::application, false},
    {"container", "App container", DataKind::persistent, false},
    {"groupContainer", "Group container", DataKind::persistent, false},
    {"applicationScripts", "Application scripts", DataKind::persistent, false},
    {"applicationSupport", "Application support", DataKind::persistent, false},
    {"preferences", "Preferences", DataKind::persistent, false},
    {"caches", "Caches", DataKind::regenerable, false},
    {"savedState", "Saved window state", DataKind::regenerable, false},
    {"logs", "Logs", DataKind::regenerable, false},
    {"webData", "Web data and cookies", DataKind::persistent, false},
    {"launchAgent", "Login agent", DataKind::appComponent, false},
    {"crashReports", "Crash reports", DataKind::regenerable, false},
    {"plugin", "Plug-in", DataKind::informational, false},
    {"launchService", "Background service", DataKind::system, true},
    {"helperTool", "Privileged helper", DataKind::system, true},
    {"systemSupport", "Shared support files", DataKind::system, true},
    {"systemPreferences", "System-wide preferences", DataKind::informational, true},
    {"systemCaches", "System-wide caches", DataKind::informational, true},
    {"systemExtension", "System extension", DataKind::system, true},
    {"driver", "Driver", DataKind::system, true},
    {"receipt", "Installer receipt", DataKind::informational, true},
};
// Catches a row that is missing or left over, but not two rows that changed places.
static_assert(std::size(categoryFacts) == allComponentCategories.size());

// Needs enum values that count up from zero without gaps; any other value would index outside the
// table.
const CategoryFacts& factsOf(ComponentCategory category) { return categoryFacts[static_cast<std::size_t>(category)]; }

struct KindFacts {
    std::string_view raw;
    std::string_view description;
};

// The row number doubles as the value of the DataKind, so a new kind needs its row at the same
// position.
constexpr KindFacts kindFacts[] = {
    {"application", "Application"},
    {"regenerable", "Rebuildable (caches, logs, saved state)"},
    {"appComponent", "Installed by the app"},
    {"persistent", "Settings and personal data (sign-ins, documents, autosaves)"},
    {"system", "System component"},
    {"informational", "For information"},
};

}  // namespace

std::string_view rawValue(ComponentCategory category) { return factsOf(category).raw; }

// Compares exactly, including case: "caches" is found, "Caches" is not.
std::optional<ComponentCategory> componentCategory(std::string_view raw) {
    for (ComponentCategory category : allComponentCategories) {
        if (rawValue(category) == raw) return category;
    }
    return std::nullopt;
}

std::string_view rawValue(DataKind kind) { return kindFacts[static_cast<std::size_t>(kind)].raw; }

std::optional<DataKind> dataKind(std::string_view raw) {
    for (std::size_t index = 0; index < std::size(kindFacts); ++index) {
        // Turns the index straight back into the enum, the reverse of the cast in rawValue.
        if (kindFacts[index].raw == raw) return static_cast<DataKind>(index);
    }
    return std::nullopt;
}

std::string displayName(ComponentCategory category) { return localized(factsOf(category).displayName); }
DataKind dataKind(ComponentCategory category) { return factsOf(category).kind; }
// Not the same as having the kind DataKind::system: "systemCaches" is system-level, yet its kind
// is informational.
bool isSystemLevel(ComponentCategory category) { return factsOf(category).isSystemLevel; }
std::string description(DataKind kind) { return localized(kindFacts[static_cast<std::size_t>(kind)].description); }

}  // namespace kestrune
