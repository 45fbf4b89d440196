#pragma once

#include <map>
#include <string>
#include <vector>

#include "Kestrune/organizer/Instant.hpp"
#include "Kestrune/organizer/OrganizationRule.hpp"
#include "Kestrune/organizer/RuleSubject.hpp"

namespace kestrune {

// Whether a file meets a rule's conditions. Conditions of one group (all
// extension tests, all "modified older than" tests...) are alternatives;
// every group must hold. Looks at the conditions and includeSubfolders only:
// whether the rule is on and lists the file's folder is the planner's test.
// Pure; any thread.
namespace RuleMatcher {

[[nodiscard]] bool matches(const OrganizationRule& rule, const RuleSubject& subject, Instant now);

// The conditions by group key ("extension", "size.greater", "modified.older"...),
// each group in list order.
[[nodiscard]] std::map<std::string, std::vector<RuleCondition>> conditionGroups(
    const std::vector<RuleCondition>& conditions);

// Whether the name matches the wildcard pattern: both lower-cased, then
// fnmatch without flags in the "C" locale, byte by byte, whatever locale the
// process runs in.
[[nodiscard]] bool nameMatchesPattern(std::string_view name, std::string_view pattern);

}  // namespace RuleMatcher
}  // namespace kestrune
