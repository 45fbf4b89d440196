/*
 * Finds the source folders whose rules differ between an agreed list and the current one, and
 * plans the rules that concern such folders. automaticRules brings a rule list into the form to
 * compare, changedFolders compares two such lists folder by folder, and plan takes the folders to
 * plan for as a set.
 */
#include "Kestrune/organizer/AutomationGate.hpp"

#include "Kestrune/foundation/PathUtilities.hpp"
#include "Kestrune/organizer/OrganizationPlanner.hpp"

namespace kestrune::AutomationGate {

std::vector<OrganizationRule> automaticRules(const std::vector<OrganizationRule>& rules) {
    std::vector<OrganizationRule> automatic;
    for (const OrganizationRule& rule : rules) {
        if (!rule.isEnabled || !rule.runsAutomatically) continue;
        OrganizationRule compared = rule;
        // Cleared in the copy, so that renaming a rule doesn't count as a change.
        compared.name.clear();
        automatic.push_back(std::move(compared));
    }
    return automatic;
}

std::vector<std::string> sourceFolders(const std::vector<OrganizationRule>& rules) {
    std::vector<std::string> folders;
    for (const OrganizationRule& rule : rules) {
        for (const std::string& folder : rule.sourceFolders) folders.push_back(PathUtilities::standardize(folder));
    }
    return folders;
}

std::set<std::string> changedFolders(const std::vector<OrganizationRule>& agreed,
                                     const std::vector<OrganizationRule>& current) {
    // Folders come from both lists, so one whose rules were all deleted, or that has just gained
    // its first, is compared too.
    std::set<std::string> folders;
    for (const auto* list : {&agreed, &current}) {
        for (const std::string& folder : sourceFolders(*list)) folders.insert(folder);
    }
    std::set<std::string> changed;
    for (const std::string& folder : folders) {
        if (OrganizationPlanner::affectedRules(agreed, {folder}) != OrganizationPlanner::affectedRules(current, {folder})) {
            changed.insert(folder);
        }
    }
    return changed;
}

OrganizationPlan plan(const ProtectedPathPolicy& policy, const std::vector<OrganizationRule>& rules,
                      const std::set<std::string>& changedFolders, const std::set<std::string>& leftAlone,
                      double stillChangingSeconds) {
    const std::vector<OrganizationRule> affected = OrganizationPlanner::affectedRules(rules, changedFolders);
    // A folder whose last rule was deleted may concern no current rule; the plan is then empty and
    // no planner is built.
    if (affected.empty()) return {};
    return OrganizationPlanner(policy).plan(affected, Instant::now(), leftAlone, stillChangingSeconds);
}

}  // namespace kestrune::AutomationGate
