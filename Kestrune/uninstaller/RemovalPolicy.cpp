/*
 * Decides from a component's recorded facts whether it may be removed, and by which means.
 * decision is the single source of the rules: apply stores its result in a report, while
 * filterSelection and partition call it again instead of relying on the stored result. partition
 * additionally compares each accepted component with the disk.
 */
#include "Kestrune/uninstaller/RemovalPolicy.hpp"

#include <algorithm>

#include "Kestrune/uninstaller/PrivilegedRemovalScript.hpp"

namespace kestrune {
namespace {

template <std::size_t N>
bool contains(const std::array<ComponentCategory, N>& set, ComponentCategory category) {
    return std::find(set.begin(), set.end(), category) != set.end();
}

}  // namespace

// The first rule that matches wins, so the order settles which reason is reported: a symbolic link
// in the plugin category is reported as symlink, not displayOnly.
RemovalDecision RemovalPolicy::decision(const AppComponent& component) const {
    using Reason = NotRemovableReason;
    if (isSandboxed) return RemovalDecision::notRemovable(Reason::sandboxed);
    if (component.category == ComponentCategory::groupContainer) return RemovalDecision::notRemovable(Reason::groupContainer);
    switch (component.ownership.kind) {
        case Ownership::Kind::shared: return RemovalDecision::notRemovable(Reason::shared);
        case Ownership::Kind::productFamily: return RemovalDecision::notRemovable(Reason::productFamily);
        case Ownership::Kind::vendorWide: return RemovalDecision::notRemovable(Reason::vendorWide);
        case Ownership::Kind::uncertain: return RemovalDecision::notRemovable(Reason::uncertain);
        case Ownership::Kind::associated: return RemovalDecision::notRemovable(Reason::associatedOnly);
        // Only verified exclusive ownership goes on to the remaining checks.
        case Ownership::Kind::verifiedExclusive: break;
    }
    if (component.access.kind != AccessStatus::Kind::ok) return RemovalDecision::notRemovable(Reason::inaccessible);
    // Has to precede the link check, which dereferences the identity.
    if (!component.identity) return RemovalDecision::notRemovable(Reason::unidentified);
    if (component.identity->isSymlink) return RemovalDecision::notRemovable(Reason::symlink);
    if (contains(displayOnlyCategories, component.category)) return RemovalDecision::notRemovable(Reason::displayOnly);
    // These categories never become plainly removable: the script's own path rule chooses between
    // the administrator's removal and a refusal.
    if (contains(administratorCategories, component.category)) {
        return PrivilegedRemovalScript::isAllowedPath(component.path)
                   ? RemovalDecision::adminRemovable()
                   : RemovalDecision::notRemovable(Reason::protectedLocation);
    }
    // Returns before the path policy below, which is asked only about the application's data.
    if (component.category == ComponentCategory::application) return RemovalDecision::removable();
    if (component.category == ComponentCategory::container && !hasFullDiskAccess) {
        return RemovalDecision::notRemovable(Reason::needsFullDiskAccess);
    }
    // A reason returned by the path policy means the location is protected; no reason means the
    // item may go.
    return pathPolicy.reasonAllowingAppData(component.path) ? RemovalDecision::notRemovable(Reason::protectedLocation)
                                                            : RemovalDecision::removable();
}

AppFootprintReport RemovalPolicy::apply(AppFootprintReport report) const {
    for (AppComponent& component : report.components) component.removal = decision(component);
    return report;
}

std::unordered_set<std::string> RemovalPolicy::filterSelection(const std::unordered_set<std::string>& selection,
                                                               const AppFootprintReport& report,
                                                               bool temporaryOnly) const {
    std::unordered_set<std::string> result;
    for (const AppComponent& component : report.components) {
        // Items that need the administrator are dropped here too, as isRemovable holds only for
        // the plain kind.
        if (component.category == ComponentCategory::application || !decision(component).isRemovable()) continue;
        // With temporaryOnly the selection is ignored. Crash reports count as temporary but are
        // also display-only, so the decision above has already excluded them.
        if (temporaryOnly ? contains(temporaryCategories, component.category) : selection.contains(component.path)) {
            result.insert(component.path);
        }
    }
    return result;
}

std::pair<std::vector<AppComponent>, std::vector<AppComponent>> RemovalPolicy::partition(
    const std::vector<AppComponent>& components, const RemovalDecision& expected) const {
    std::pair<std::vector<AppComponent>, std::vector<AppComponent>> result;
    for (const AppComponent& component : components) {
        // The disk is consulted last, only for components whose decision equals the expected one
        // in both kind and reason. The identity test is still needed, because an expected refusal
        // can match a component that has none.
        const bool allowed =
            decision(component) == expected && component.identity && component.identity->matches(component.path);
        (allowed ? result.first : result.second).push_back(component);
    }
    return result;
}

}  // namespace kestrune
