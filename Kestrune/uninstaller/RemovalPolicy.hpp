#pragma once

#include <array>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Kestrune/foundation/ProtectedPathPolicy.hpp"
#include "Kestrune/uninstaller/AppFootprintReport.hpp"

namespace kestrune {

// Whether each component of a footprint may go to the Trash with the
// application, only through the administrator's script, or not at all and
// why; the narrowing of a selection to what may go; and the re-check of
// chosen components against the disk just before a removal. A plain value
// built afresh for each use; pure but for the path policy's look at ancestor
// folders and partition's status reads. Any thread.
struct RemovalPolicy {
    ProtectedPathPolicy pathPolicy;
    bool hasFullDiskAccess = true;
    bool isSandboxed = false;

    // Listed for information, never removed.
    static constexpr std::array<ComponentCategory, 7> displayOnlyCategories = {
        ComponentCategory::crashReports,    ComponentCategory::plugin,          ComponentCategory::systemPreferences,
        ComponentCategory::systemCaches,    ComponentCategory::systemExtension, ComponentCategory::driver,
        ComponentCategory::receipt};
    // Removable only by the administrator's script, where it may act.
    static constexpr std::array<ComponentCategory, 3> administratorCategories = {
        ComponentCategory::launchService, ComponentCategory::helperTool, ComponentCategory::systemSupport};
    // What "temporary files" means when a selection is narrowed to them.
    static constexpr std::array<ComponentCategory, 5> temporaryCategories = {
        ComponentCategory::caches, ComponentCategory::savedState, ComponentCategory::logs,
        ComponentCategory::launchAgent, ComponentCategory::crashReports};

    [[nodiscard]] RemovalDecision decision(const AppComponent& component) const;
    // The report with every component's decision made now.
    [[nodiscard]] AppFootprintReport apply(AppFootprintReport report) const;
    // The chosen paths that may still go (never the application itself); with
    // `temporaryOnly`, every removable temporary item instead.
    [[nodiscard]] std::unordered_set<std::string> filterSelection(const std::unordered_set<std::string>& selection,
                                                                  const AppFootprintReport& report,
                                                                  bool temporaryOnly) const;
    // (allowed, refused) in input order: allowed when the decision made now is
    // `expected` and the item at the path is still the one recorded (device,
    // inode and whether it is a link).
    [[nodiscard]] std::pair<std::vector<AppComponent>, std::vector<AppComponent>> partition(
        const std::vector<AppComponent>& components, const RemovalDecision& expected) const;
};

}  // namespace kestrune
