#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "Kestrune/foundation/ProtectedPathPolicy.hpp"
#include "Kestrune/organizer/Instant.hpp"
#include "Kestrune/organizer/OrganizationPlan.hpp"
#include "Kestrune/organizer/OrganizationRule.hpp"
#include "Kestrune/organizer/RuleSubject.hpp"

namespace kestrune {

// The organizer's dry run: lists the source folders of the rules that are
// on, gives each regular file to the first rule that matches it and works out
// exactly where it would go, which folders would be made and what stands in
// the way. It only lists folders and reads item status; every problem becomes
// a skip or a conflict, never a failure. Blocking: run it off the interface
// thread. A value holding the protection policy of the moment; any thread.
class OrganizationPlanner final {
public:
    explicit OrganizationPlanner(ProtectedPathPolicy policy) : m_policy(std::move(policy)) {}

    [[nodiscard]] const ProtectedPathPolicy& policy() const { return m_policy; }

    // `alreadyProcessed` holds paths an automatic run produced (skipped as
    // organized); files modified less than `stillChangingSeconds` before
    // `now` are skipped as still being written (0 skips none).
    [[nodiscard]] OrganizationPlan plan(const std::vector<OrganizationRule>& rules, Instant now,
                                        const std::set<std::string>& alreadyProcessed,
                                        double stillChangingSeconds) const;

    // The second half of plan: from the gathered files, in order, to the
    // plan. `rules` are the rules that are on, in list order. A file in a
    // Trash (the policy's home Trash or a volume's) is never taken.
    [[nodiscard]] OrganizationPlan buildOperations(const std::vector<OrganizationRule>& rules,
                                                   const std::vector<RuleSubject>& files, Instant now,
                                                   const std::set<std::string>& alreadyProcessed,
                                                   double stillChangingSeconds) const;

    // The regular files of one folder (and below it, with includeSubfolders),
    // sorted by path as bytes. Hidden items are left out, hidden folders and
    // packages are not entered, links are never followed; a folder that
    // cannot be read gives nothing.
    [[nodiscard]] static std::vector<RuleSubject> listFiles(const std::string& folder, bool includeSubfolders);

    // Where the rule puts the file, with the conflicts found on the way
    // (invalid destination, the folder's writability, protection of the
    // destination and, for all but copies, of the source, a taken name).
    [[nodiscard]] static PlannedOperation resolveDestination(const OrganizationRule& rule, const RuleSubject& file,
                                                             std::int64_t counter, const ProtectedPathPolicy& policy);

    // Whether the file already sits where the rule's action would put it.
    [[nodiscard]] static bool isAlreadyInPlace(const RuleSubject& file, const OrganizationRule& rule);
    // The same for any file whose folder is `parent`.
    [[nodiscard]] static bool isAlreadyInFolder(const std::string& parent, const OrganizationRule& rule);

    // The automatic rules, in list order, with a source folder holding one
    // of the changed folders.
    [[nodiscard]] static std::vector<OrganizationRule> affectedRules(const std::vector<OrganizationRule>& rules,
                                                                     const std::set<std::string>& changedFolders);

    // Extensions of downloads still in progress, lower-case.
    [[nodiscard]] static const std::unordered_set<std::string>& partialDownloadExtensions();

private:
    ProtectedPathPolicy m_policy;
};

}  // namespace kestrune
