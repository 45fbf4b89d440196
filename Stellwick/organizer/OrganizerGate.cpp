#include "Stellwick/organizer/OrganizerModel.hpp"

#include <algorithm>
#include <utility>

#include "Kestrune/foundation/PathUtilities.hpp"
#include "Kestrune/foundation/ProtectedPathPolicy.hpp"
#include "Kestrune/organizer/AutomationGate.hpp"
#include "Kestrune/organizer/OrganizationPlanner.hpp"
#include "Kestrune/organizer/SettledFiles.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/app/AppSettings.hpp"
#include "Stellwick/app/Background.hpp"

// The organizer's gate: automation runs only the automatic rules the user
// agreed to, and leaves the settled files alone. Every change of the rule
// list comes here (reviewAutomation) to be counted and, where files would
// move, asked about.

namespace stellwick {

using kestrune::OrganizationPlan;
using kestrune::OrganizationPlanner;
using kestrune::Uuid;
namespace PathUtilities = kestrune::PathUtilities;

OrganizationPlan OrganizerModel::automaticPlan(kestrune::StorageStore& store,
                                               const kestrune::ProtectedPathPolicy& policy,
                                               const std::vector<Rule>& rules, const std::set<std::string>& folders,
                                               double window) {
    // The journal is asked about each folder as written and where it leads:
    // plans name files by where they are.
    std::set<std::string> asked;
    for (const std::string& folder : kestrune::AutomationGate::sourceFolders(rules)) {
        if (!folder.starts_with('/')) continue;
        asked.insert(folder);
        asked.insert(kestrune::ProtectedPathPolicy::canonicalFolderPath(folder));
    }
    // What the journal shows the user put back is settled for good, so that
    // clearing the history later moves nothing. A journal or record that
    // cannot be read holds nothing back: the run goes on as for files never
    // organized.
    if (auto journal = store.changesWithin(std::vector<std::string>(asked.begin(), asked.end()))) {
        (void)store.recordSettledFiles(kestrune::SettledFiles::putBack(*journal));
    }
    std::set<std::string> leftAlone;
    if (auto settled = store.settledFiles()) {
        kestrune::SettledFiles::Review review = kestrune::SettledFiles::review(*settled);
        (void)store.forgetSettledFiles(review.lapsed);
        leftAlone = std::move(review.leftAlone);
    }
    if (folders.empty()) {
        return OrganizationPlanner(policy).plan(rules, kestrune::Instant::now(), leftAlone, window);
    }
    return kestrune::AutomationGate::plan(policy, rules, folders, leftAlone, window);
}

void OrganizerModel::countAutomaticWork(Rule rule, std::function<void(std::int64_t)> done) {
    rule.isEnabled = true;
    rule.runsAutomatically = true;
    std::vector<Rule> rules = m_rules;
    const auto found = std::find_if(rules.begin(), rules.end(), [&](const Rule& r) { return r.id == rule.id; });
    if (found == rules.end()) {
        rules.push_back(std::move(rule));
    } else {
        *found = std::move(rule);
    }
    rules = kestrune::AutomationGate::automaticRules(rules);
    const std::set<std::string> folders = kestrune::AutomationGate::changedFolders(m_agreed, rules);
    m_background->run(
        [store = &app().store(), policy = currentPolicy(), rules = std::move(rules), folders](std::stop_token) {
            if (folders.empty()) return std::int64_t{0};
            return static_cast<std::int64_t>(automaticPlan(*store, policy, rules, folders, 0).readyOperations().size());
        },
        [done = std::move(done)](std::int64_t count) { done(count); });
}

// --- The gate ----------------------------------------------------------------------------------

bool OrganizerModel::isAutomationAgreed() const {
    return m_loaded && kestrune::AutomationGate::automaticRules(m_rules) == m_agreed;
}

bool OrganizerModel::automationRunsNow() const {
    return app().settings().automationEnabled() && !isAutomationHeld();
}

std::vector<OrganizerModel::Rule> OrganizerModel::proposedRules() const {
    std::vector<Rule> rules = m_rules;
    if (m_proposal) {
        for (Rule& rule : rules) {
            if (rule.id == *m_proposal && rule.isEnabled) rule.runsAutomatically = true;
        }
    }
    return rules;
}

void OrganizerModel::closeGateQuestions() {
    if (!m_automaticStart && !m_review) return;
    m_automaticStart.reset();
    m_review.reset();
    emit questionsChanged();
}

void OrganizerModel::reviewAutomation() {
    if (!m_loaded) return;
    const std::uint64_t generation = ++m_gateGeneration;
    closeGateQuestions();
    if (m_proposal && std::none_of(m_rules.begin(), m_rules.end(), [&](const Rule& r) {
            return r.id == *m_proposal && r.isEnabled;
        })) {
        m_proposal.reset();
    }
    std::vector<Rule> wanted = kestrune::AutomationGate::automaticRules(proposedRules());
    if (wanted == m_agreed) {
        if (m_proposal) agreeTo(std::move(wanted));
        return;
    }
    // The folders where the two lists differ are planned whole, as an
    // automatic run would plan them now; files still being written count too.
    const std::set<std::string> folders = kestrune::AutomationGate::changedFolders(m_agreed, wanted);
    m_background->run(
        [store = &app().store(), policy = currentPolicy(), rules = wanted, folders](std::stop_token) {
            if (folders.empty()) return OrganizationPlan{};
            return automaticPlan(*store, policy, rules, folders, 0);
        },
        [this, generation, wanted, folders](OrganizationPlan plan) {
            if (generation != m_gateGeneration) return;  // the list changed again since
            const auto count = static_cast<std::int64_t>(plan.readyOperations().size());
            // Nothing there to take. Or automation is off or waiting for its
            // own question, which counts every automatic rule before anything
            // runs: a rule proposed to run automatically is still asked about.
            if (count == 0 || (!m_proposal && !automationRunsNow())) {
                agreeTo(wanted);
                return;
            }
            m_counted = wanted;
            m_countedPlan = plan;
            if (m_proposal) {
                const auto found =
                    std::find_if(m_rules.begin(), m_rules.end(), [&](const Rule& r) { return r.id == *m_proposal; });
                Rule rule = *found;
                rule.runsAutomatically = true;
                m_automaticStart = AutomaticStart{std::move(rule), count};
            } else {
                std::set<std::string> where;
                for (const auto& operation : plan.readyOperations()) {
                    for (const std::string& folder : folders) {
                        if (PathUtilities::isWithinStandardPath(operation.source, folder, false)) where.insert(folder);
                    }
                }
                m_review = AutomationReview{count, std::vector<std::string>(where.begin(), where.end())};
            }
            emit questionsChanged();
        });
}

void OrganizerModel::agreeTo(std::vector<Rule> automatic) {
    ++m_gateGeneration;
    closeGateQuestions();
    m_countedPlan = {};
    m_counted.clear();
    // A rule proposed to run automatically turns automatic only when the
    // agreed list is the one that holds it; otherwise it is asked about again.
    const bool withProposal =
        m_proposal && automatic == kestrune::AutomationGate::automaticRules(proposedRules());
    const std::set<std::string> folders = kestrune::AutomationGate::changedFolders(m_agreed, automatic);
    m_agreed = std::move(automatic);
    if (withProposal) {
        const Uuid proposal = *std::exchange(m_proposal, std::nullopt);
        auto found = std::find_if(m_rules.begin(), m_rules.end(), [&](const Rule& r) { return r.id == proposal; });
        if (found != m_rules.end()) {
            Rule rule = *found;
            rule.runsAutomatically = true;
            replaceRule(rule);  // saves the agreed list with it
        }
    } else {
        queueSave();
        if (m_proposal) reviewAutomation();
    }
    refreshAutomationWatcher();
    // What lies in the folders is taken now, as the user agreed, or as
    // nothing was there when counted.
    handleAutomationChanges(folders);
}

void OrganizerModel::confirmAutomaticStart() {
    if (!m_automaticStart) return;
    agreeTo(m_counted);
}

void OrganizerModel::declineAutomaticStart() {
    if (!m_automaticStart) return;
    // The rule stays stored as it is, not automatic; the rest of the list is
    // looked at again without it.
    m_proposal.reset();
    closeGateQuestions();
    reviewAutomation();
}

void OrganizerModel::confirmAutomationReview() {
    if (!m_review) return;
    agreeTo(m_counted);
}

void OrganizerModel::declineAutomationReview() {
    if (!m_review) return;
    const std::uint64_t generation = ++m_gateGeneration;
    closeGateQuestions();
    // The counted files are settled before the list is agreed, so no run
    // can take them in between.
    m_background->run(
        [store = &app().store(), plan = std::move(m_countedPlan)](std::stop_token) {
            (void)store->recordSettledFiles(kestrune::SettledFiles::declined(plan));
        },
        [this, generation, counted = std::move(m_counted)] {
            // Changed again meanwhile: a newer count asks.
            if (generation == m_gateGeneration) agreeTo(counted);
        });
    m_countedPlan = {};
    m_counted.clear();
}

}  // namespace stellwick
