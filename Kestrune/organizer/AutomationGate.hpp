#pragma once

#include <set>
#include <string>
#include <vector>

#include "Kestrune/foundation/ProtectedPathPolicy.hpp"
#include "Kestrune/organizer/OrganizationPlan.hpp"
#include "Kestrune/organizer/OrganizationRule.hpp"
#include "Kestrune/organizer/SettledFiles.hpp"

namespace kestrune {

// Automation runs only the automatic rules the user agreed to. Whatever
// changes what a folder's automatic rules would take (a rule turned
// automatic, edited, switched on or off, deleted, added or moved in the
// list) is compared with the agreed list, and the folders where the two
// differ are planned whole, as an automatic run plans them, so the question
// names the number of files that would move. Stateless; any thread.
namespace AutomationGate {

// The rules automation runs, as the gate compares them: on and automatic, in
// list order, their names aside (a name takes no file).
[[nodiscard]] std::vector<OrganizationRule> automaticRules(const std::vector<OrganizationRule>& rules);

// Each source folder of the rules, standardized, in order.
[[nodiscard]] std::vector<std::string> sourceFolders(const std::vector<OrganizationRule>& rules);

// The source folders whose automatic rules, in order, differ between the
// agreed list and the current one. Both as automaticRules gives them.
[[nodiscard]] std::set<std::string> changedFolders(const std::vector<OrganizationRule>& agreed,
                                                   const std::vector<OrganizationRule>& current);

// What an automatic run of `rules` for the changed folders would plan now:
// the rules those folders concern, every settled file left alone. Files still
// being written within `stillChangingSeconds` wait (0 counts them too).
// Reads the disk.
[[nodiscard]] OrganizationPlan plan(const ProtectedPathPolicy& policy, const std::vector<OrganizationRule>& rules,
                                    const std::set<std::string>& changedFolders,
                                    const std::set<std::string>& leftAlone, double stillChangingSeconds);

}  // namespace AutomationGate

}  // namespace kestrune
