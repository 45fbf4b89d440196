/*
 * Keeps the organizing rules and carries out the work that follows from them: loading and saving,
 * previews, runs the user starts, and runs that start by themselves when a watched folder changes.
 * Each edit of the list ends in persistRules, which queues a save, refreshes the watched folders
 * and has reviewAutomation look at the list again. A preview's plan waits in m_plan until
 * performRun carries it out. Folder events gather in m_pendingAutomationFolders, pass through a
 * quiet period and reach runAutomation. m_isExecuting and m_automationActive keep the two kinds of
 * run apart, and the rules must be loaded before anything is saved or run automatically.
 */
#include "Stellwick/organizer/OrganizerModel.hpp"

#include <sys/stat.h>

#include <QLocale>
#include <QTime>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <utility>

#include "Kestrune/fileops/FileOperationService.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Kestrune/foundation/ProtectedPathPolicy.hpp"
#include "Kestrune/organizer/AutomationGate.hpp"
#include "Kestrune/organizer/SettledFiles.hpp"
#include "Kestrune/organizer/OrganizationPlanner.hpp"
#include "Kestrune/scanning/FSEventsStream.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/app/AppSettings.hpp"
#include "Stellwick/app/Background.hpp"

namespace stellwick {

using kestrune::OrganizationPlan;
using kestrune::OrganizationPlanner;
using kestrune::Uuid;
namespace PathUtilities = kestrune::PathUtilities;

namespace {

// stat follows links, so a link whose target is gone counts as missing. So does a path that can't
// be looked up for another reason, such as a folder on the way that may not be searched.
bool exists(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

bool isFolder(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// What a run changed: where each item was and where it went, whose folders
// are read again in place.
std::vector<std::string> changedPaths(const kestrune::OrganizationExecutor::Result& result) {
    // Room for two paths per record, the most one can add. Three records of which one has no
    // destination give five paths.
    std::vector<std::string> paths;
    paths.reserve(2 * result.completed.size());
    for (const auto& record : result.completed) {
        paths.push_back(record.sourcePath);
        if (record.destinationPath) paths.push_back(*record.destinationPath);
    }
    return paths;
}

}  // namespace

OrganizerModel::OrganizerModel(AppModel& app)
    : SectionModel(app, SectionModelKind::organizer), m_background(std::make_unique<BackgroundWork>(this)) {
    // The load retry fires once and is started again by each failed load. The timer for missing
    // folders repeats until it is stopped.
    m_loadRetry = new QTimer(this);
    m_loadRetry->setSingleShot(true);
    connect(m_loadRetry, &QTimer::timeout, this, &OrganizerModel::loadRules);
    m_missingTimer = new QTimer(this);
    connect(m_missingTimer, &QTimer::timeout, this, &OrganizerModel::lookForMissingFolders);
    // The watched folders follow the setting however it is changed.
    connect(&app.settings(), &AppSettings::automationEnabledChanged, this,
            &OrganizerModel::automationSettingChanged);
    connect(&app.settings(), &AppSettings::automationQuestionAnswered, this, &OrganizerModel::automationAnswered);
    // Switched on before this model was made: counted once the rules load.
    if (app.settings().automationEnabled() && !app.settings().automationConfirmed()) {
        // Set before anything is loaded: while the hold isn't none, refreshAutomationWatcher
        // watches no folder. loadRules sees this state and starts the count.
        m_automationHold = AutomationHold::counting;
    }
    // A run undone elsewhere (Recovery) takes its Undo here with it.
    connect(&app, &AppModel::recentOperationsChanged, this, &OrganizerModel::followJournal);
}

// The watcher and the background work are ended first, since both call back into this object. Then
// the last queued save is written directly. The entries before it can be dropped, as each one
// holds the whole rule list and the whole agreed list.
OrganizerModel::~OrganizerModel() {
    // A quit before the user answered needs nothing here: automation is
    // stored as on only once released, so the next start takes nothing unasked.
    if (m_watcher) m_watcher->stop();
    m_background->shutdown();
    // A change made just before quitting is still written.
    if (m_loaded && !m_saveQueue.empty()) {
        (void)app().store().saveRules(m_saveQueue.back().rules, m_unreadableRows);
        (void)app().store().saveAgreedRules(m_saveQueue.back().agreed);
    }
}

// A timer that is already running starts over with the new interval. The other timings are read
// when they are next used.
void OrganizerModel::setTimings(OrganizerTimings timings) {
    m_timings = timings;
    if (m_loadRetry->isActive()) m_loadRetry->start(m_timings.retry);
    if (m_missingTimer->isActive()) m_missingTimer->start(m_timings.retry);
}

// --- State ------------------------------------------------------------------------------

void OrganizerModel::setPlan(std::optional<OrganizationPlan> plan) {
    // Clearing an empty plan is silent. Setting a plan emits even if it equals the old one, and
    // the new plan starts out as not outdated.
    if (!plan && !m_plan) return;
    m_plan = std::move(plan);
    m_planOutdated = false;
    emit planChanged();
}

void OrganizerModel::clearPlan() { setPlan(std::nullopt); }

// Planning and executing each have their own signal, and both also emit busyChanged. As an
// unchanged value returns early, the signals mark real transitions.
void OrganizerModel::setIsPlanning(bool planning) {
    if (m_isPlanning == planning) return;
    m_isPlanning = planning;
    emit isPlanningChanged();
    emit busyChanged();
}

void OrganizerModel::setIsExecuting(bool executing) {
    if (m_isExecuting == executing) return;
    m_isExecuting = executing;
    emit executionChanged();
    emit busyChanged();
}

void OrganizerModel::clearLastResult() {
    if (!m_lastResult) return;
    m_lastResult.reset();
    emit resultChanged();
}

void OrganizerModel::setScope(OrganizerScope scope) {
    if (m_scope == scope) return;
    m_scope = scope;
    emit scopeChanged();
    // The plan was made for the rules of the former scope and no longer fits the choice on screen.
    clearPlan();
}

void OrganizerModel::setPendingEdit(std::optional<PendingRuleEdit> edit) {
    if (m_pendingEdit == edit) return;
    m_pendingEdit = std::move(edit);
    emit pendingEditChanged();
}

void OrganizerModel::clearUnsavedSwitchTarget() {
    if (!m_unsavedSwitchTarget) return;
    m_unsavedSwitchTarget.reset();
    emit questionsChanged();
}

void OrganizerModel::clearRuleToDelete() {
    if (!m_ruleToDelete) return;
    m_ruleToDelete.reset();
    emit questionsChanged();
}

// --- Loading and saving -------------------------------------------------------------------

void OrganizerModel::start() {
    // Calling start again while a load is under way, or after one succeeded, does nothing.
    if (m_loaded || m_loading) return;
    loadRules();
}

void OrganizerModel::loadRules() {
    m_loading = true;
    using Loaded = std::optional<std::pair<kestrune::StoredRules, std::vector<Rule>>>;
    // Both lists must be readable. If either fails, the whole load counts as failed and is tried
    // again: rules without their agreed list could not be judged, and a later save would overwrite
    // what is stored.
    m_background->run([store = &app().store()](std::stop_token) -> Loaded {
                          auto rules = store->loadStoredRules();
                          auto agreed = store->agreedRules();
                          if (!rules || !agreed) return std::nullopt;
                          return std::pair(std::move(*rules), std::move(*agreed));
                      },
                      [this](Loaded loaded) {
                          m_loading = false;
                          if (loaded) {
                              // Must come before adoptLoaded. That may save at once, and the save
                              // writes m_agreed along with the rules. Still empty, it would
                              // replace the stored agreement.
                              m_agreed = kestrune::AutomationGate::automaticRules(loaded->second);
                              adoptLoaded(std::move(loaded->first));
                          } else {
                              m_loadRetry->start(m_timings.retry);
                          }
                          // Switched on before the rules were known: counted now.
                          if (m_loaded && m_automationHold == AutomationHold::counting) {
                              // Waits for m_loaded, because the count needs the stored rules.
                              // After a failed load the hold stays at counting and the next
                              // successful try comes through here.
                              askBeforeAutomationStarts();
                          }
                          refreshAutomationWatcher();
                          // A change never answered before the app ended is asked about now.
                          reviewAutomation();
                      });
}

// Merges by id: the stored rules keep their order and their content, and rules known just in
// memory are appended. Stored A and B with C added meanwhile give A, B, C, and the merged list is
// then saved.
void OrganizerModel::adoptLoaded(kestrune::StoredRules stored) {
    // Rules added while the store could not be read follow the stored ones.
    std::vector<Rule> rules = std::move(stored.rules);
    bool addedMeanwhile = false;
    for (const Rule& rule : m_rules) {
        const bool known =
            std::any_of(rules.begin(), rules.end(), [&](const Rule& stored) { return stored.id == rule.id; });
        if (!known) {
            rules.push_back(rule);
            addedMeanwhile = true;
        }
    }
    // Kept so that each later saveRules call can be given these rows together with the readable
    // rules.
    m_unreadableRows = std::move(stored.unreadable);
    // Set before persistRules below, as queueSave does nothing while the rules aren't loaded.
    m_loaded = true;
    if (rules != m_rules) {
        m_rules = std::move(rules);
        emit rulesChanged();
    }
    if (addedMeanwhile) persistRules();
}

// The save takes m_agreed as it stands, before the review has settled the new list. Until it is
// agreed to, the stored rules and the stored agreement may differ, and the next start notices
// that.
void OrganizerModel::persistRules() {
    queueSave();
    refreshAutomationWatcher();
    reviewAutomation();
}

void OrganizerModel::queueSave() {
    // Before the load, m_rules holds at most what was added since the start. Writing it would
    // replace the stored rules.
    if (!m_loaded) return;
    // A snapshot of both lists, so later edits don't change a save that is waiting its turn.
    m_saveQueue.push_back({m_rules, m_agreed});
    pumpSaves();
}

void OrganizerModel::pumpSaves() {
    // One save runs at a time, in the order of the changes, so an older list can't land on top of
    // a newer one. Of three quick changes the first is written while two wait, and each finished
    // save starts the next.
    if (m_saving || m_saveQueue.empty()) return;
    m_saving = true;
    // Taken out of the queue before it runs. What is left in m_saveQueue has therefore not been
    // started, which is what the destructor relies on.
    Save save = std::move(m_saveQueue.front());
    m_saveQueue.erase(m_saveQueue.begin());
    // A failed save is not reported: the next change writes the whole list
    // again. The rules go first: a list that ends up stored unlike the
    // agreed one is asked about at the next start, never run.
    m_background->run(
        [store = &app().store(), save = std::move(save), kept = m_unreadableRows](std::stop_token) {
            (void)store->saveRules(save.rules, kept);
            (void)store->saveAgreedRules(save.agreed);
        },
        [this] {
            m_saving = false;
            pumpSaves();
        });
}

// --- The rule list ----------------------------------------------------------------------------

void OrganizerModel::addRule(Rule rule) {
    (void)commitPendingEdit();
    // A valid edit was committed just before. One that isn't valid is dropped here, since the
    // selection moves on to the new rule.
    setPendingEdit(std::nullopt);
    // A new rule starts switched off, whatever it was given, so adding one moves no files.
    rule.isEnabled = false;
    m_selectedRuleID = rule.id;
    m_rules.push_back(std::move(rule));
    emit rulesChanged();
    emit selectionChanged();
    clearPlan();
    persistRules();
}

// Returns true if nothing stands in the way of going on, which includes having no edit at all. An
// invalid edit gives false and stays pending, so the caller can stop and the user can finish it.
bool OrganizerModel::commitPendingEdit() {
    if (!m_pendingEdit) return true;
    if (!m_pendingEdit->isValid) return false;
    // Copied first, because the next line destroys the edit that holds it. The edit is gone before
    // updateRule emits its signals, so a listener doesn't find it still pending.
    Rule rule = m_pendingEdit->rule;
    setPendingEdit(std::nullopt);
    updateRule(rule);
    return true;
}

void OrganizerModel::updateRule(const Rule& rule) {
    auto found = std::find_if(m_rules.begin(), m_rules.end(), [&](const Rule& r) { return r.id == rule.id; });
    if (found == m_rules.end()) return;
    // Read before the rule is replaced. A rule that is switched off doesn't count as automatic, so
    // switching it on again is treated like making it automatic.
    const bool wasAutomatic = found->isEnabled && found->runsAutomatically;
    // Any edit but the name may make work of files the rule left alone so
    // far: other folders or conditions take others, and whether a file is
    // already in place depends on the destination, kind, template or date format.
    Rule renamed = *found;
    // The stored rule with the new name: if it equals the edited one, nothing but the name
    // changed. Renaming an automatic rule thus goes straight through, while giving it another
    // folder leads to the count below.
    renamed.name = rule.name;
    const bool takesOthers = renamed != rule;
    if ((!wasAutomatic || takesOthers) && rule.isEnabled && rule.runsAutomatically) {
        // Nothing already in its folders moves by itself before the user
        // knows: the rule is stored as it is, not yet automatic, and the
        // files already there are counted first.
        Rule waiting = rule;
        waiting.runsAutomatically = false;
        // The proposal must be set before replaceRule, which reaches reviewAutomation through
        // persistRules. That is where the proposed rule is counted and asked about, and agreeTo
        // then makes it automatic.
        m_proposal = rule.id;
        replaceRule(waiting);
        return;
    }
    replaceRule(rule);
}

// Stores the rule in its place without asking whether it may be automatic. updateRule decides that
// beforehand. agreeTo updates m_agreed before it calls this, so the review started from here finds
// the two lists equal and asks nothing.
void OrganizerModel::replaceRule(const Rule& rule) {
    auto found = std::find_if(m_rules.begin(), m_rules.end(), [&](const Rule& r) { return r.id == rule.id; });
    if (found == m_rules.end()) return;
    *found = rule;
    emit rulesChanged();
    clearPlan();
    persistRules();
}

// Keeps a copy of the rule to ask about. No id, or an id that isn't in the list, takes the
// question back, and asking for the same rule again emits nothing.
void OrganizerModel::requestDelete(const std::optional<Uuid>& id) {
    std::optional<Rule> target;
    if (id) {
        auto found = std::find_if(m_rules.begin(), m_rules.end(), [&](const Rule& r) { return r.id == *id; });
        if (found != m_rules.end()) target = *found;
    }
    if (target == m_ruleToDelete) return;
    m_ruleToDelete = std::move(target);
    emit questionsChanged();
}

void OrganizerModel::deleteRule(const Uuid& id) {
    // An edit or a proposal of the deleted rule goes with it, so neither is taken up later for a
    // rule that no longer exists.
    if (m_pendingEdit && m_pendingEdit->rule.id == id) setPendingEdit(std::nullopt);
    if (m_proposal == id) m_proposal.reset();
    auto first = std::find_if(m_rules.begin(), m_rules.end(), [&](const Rule& r) { return r.id == id; });
    // The position is taken before erasing, since the erase makes the iterator invalid.
    const std::optional<std::size_t> position =
        first == m_rules.end() ? std::nullopt : std::optional(static_cast<std::size_t>(first - m_rules.begin()));
    std::erase_if(m_rules, [&](const Rule& r) { return r.id == id; });
    if (m_selectedRuleID == id) {
        if (!position || m_rules.empty()) {
            m_selectedRuleID.reset();
        } else {
            // The selection moves to the rule that took the deleted one's place, or to the new
            // last one. From A, B, C, deleting B at 1 selects C. Deleting C at 2 gives min(2, 1) =
            // 1 and selects B.
            m_selectedRuleID = m_rules[std::min(*position, m_rules.size() - 1)].id;
        }
        emit selectionChanged();
    }
    emit rulesChanged();
    clearPlan();
    persistRules();
}

// The target counts in the list as it was before the move, so the moved rules that stood ahead of
// it are subtracted. Moving positions 0 and 2 of A, B, C, D to target 4 leaves B, D, and 4 - 2 = 2
// gives B, D, A, C. Target 1 gives 1 - 1 = 0 and A, C, B, D.
void OrganizerModel::moveRules(const std::set<int>& positions, int target) {
    const int count = static_cast<int>(m_rules.size());
    std::vector<Rule> moved;
    std::vector<Rule> rest;
    int before = 0;  // moved rules that stood before the target
    for (int i = 0; i < count; ++i) {
        if (positions.contains(i)) {
            moved.push_back(m_rules[static_cast<std::size_t>(i)]);
            if (i < target) ++before;
        } else {
            rest.push_back(m_rules[static_cast<std::size_t>(i)]);
        }
    }
    // Positions outside the list match nothing, so they are ignored. A drop that leaves the order
    // as it was ends just below, without a signal or a save.
    if (moved.empty()) return;
    const int insertAt = std::clamp(target - before, 0, static_cast<int>(rest.size()));
    rest.insert(rest.begin() + insertAt, moved.begin(), moved.end());
    if (rest == m_rules) return;
    m_rules = std::move(rest);
    emit rulesChanged();
    clearPlan();
    persistRules();
}

void OrganizerModel::selectRule(const std::optional<Uuid>& id) {
    if (id == m_selectedRuleID) return;
    // Leaving a rule commits its valid edit without asking. If the edit isn't valid, the selection
    // stays and the wanted switch is remembered as a question, which discardEditAndSwitch carries
    // out and clearUnsavedSwitchTarget drops.
    if (!m_pendingEdit || commitPendingEdit()) {
        m_selectedRuleID = id;
        emit selectionChanged();
        return;
    }
    m_unsavedSwitchTarget = id;
    emit questionsChanged();
}

// The edit is dropped even if no switch is waiting. Target and question are cleared before the
// signals, so a listener sees the finished state.
void OrganizerModel::discardEditAndSwitch() {
    setPendingEdit(std::nullopt);
    if (m_unsavedSwitchTarget) {
        const std::optional<Uuid> target = *m_unsavedSwitchTarget;
        m_unsavedSwitchTarget.reset();
        if (target != m_selectedRuleID) {
            m_selectedRuleID = target;
            emit selectionChanged();
        }
        emit questionsChanged();
    }
}

// Returns a copy, or nothing if no rule has the selected id.
std::optional<OrganizerModel::Rule> OrganizerModel::selectedRule() const {
    if (!m_selectedRuleID) return std::nullopt;
    for (const Rule& rule : m_rules) {
        if (rule.id == *m_selectedRuleID) return rule;
    }
    return std::nullopt;
}

std::vector<OrganizerModel::Rule> OrganizerModel::enabledRules() const {
    std::vector<Rule> enabled;
    for (const Rule& rule : m_rules) {
        if (rule.isEnabled) enabled.push_back(rule);
    }
    return enabled;
}

std::vector<OrganizerModel::Rule> OrganizerModel::availableSamples() const {
    // Samples are matched by name, not by id. A sample disappears while a rule bears its name and
    // comes back once that rule is renamed or deleted.
    std::vector<Rule> samples = Rule::samples(app().home());
    std::erase_if(samples, [&](const Rule& sample) {
        return std::any_of(m_rules.begin(), m_rules.end(), [&](const Rule& r) { return r.name == sample.name; });
    });
    return samples;
}

// --- Previews ------------------------------------------------------------------------------------

std::optional<QString> OrganizerModel::previewBlockedReason() const {
    // Checked first, because preview and previewRules begin by committing the edit and return
    // without a plan when it isn't valid.
    if (m_pendingEdit && !m_pendingEdit->isValid) {
        return tr("Finish the rule you’re editing (name, folder and destination) or revert it, then preview.");
    }
    if (m_scope == OrganizerScope::allOn) {
        if (enabledRules().empty()) return tr("No rules are on. Turn on a rule with its switch.");
    } else if (!selectedRule()) {
        return tr("Select a rule in the list.");
    }
    return std::nullopt;
}

void OrganizerModel::preview() {
    // Committed before the rules are read, so the plan is made from the rule as edited.
    if (!commitPendingEdit()) return;
    if (m_scope == OrganizerScope::allOn) {
        std::vector<Rule> rules = enabledRules();
        if (rules.empty()) return;
        std::set<Uuid> ids;
        for (const Rule& rule : rules) ids.insert(rule.id);
        const auto count = static_cast<int>(rules.size());
        startPreview(std::move(rules), tr("All %Ln rules that are on", nullptr, count));
        // Belongs with the plan: runBlockedReason compares these ids with the rule list to decide
        // whether it may run. The extra planChanged lets the view ask for the reason again.
        m_planRuleIDs = std::move(ids);
        emit planChanged();
        return;
    }
    if (auto rule = selectedRule()) previewRules({rule->id});
}

void OrganizerModel::previewRules(const std::set<Uuid>& ids) {
    if (!commitPendingEdit()) return;
    std::vector<Rule> rules;
    std::set<Uuid> taken;
    for (const Rule& rule : m_rules) {
        if (!ids.contains(rule.id)) continue;
        Rule copy = rule;
        // The copy is switched on so that a rule that is off can be previewed too. The stored rule
        // stays off, and runBlockedReason then refuses the run until the user switches it on.
        copy.isEnabled = true;
        taken.insert(copy.id);
        rules.push_back(std::move(copy));
    }
    if (rules.empty()) return;
    QString label = rules.size() == 1 ? QString::fromStdString(rules.front().name)
                                      : tr("%n rules", nullptr, static_cast<int>(rules.size()));
    startPreview(std::move(rules), std::move(label));
    m_planRuleIDs = std::move(taken);
    emit planChanged();
}

void OrganizerModel::previewSample(const Rule& sample) {
    Rule copy = sample;
    copy.isEnabled = true;
    const QString label = tr("Sample: %1").arg(QString::fromStdString(sample.name));
    startPreview({std::move(copy)}, label);
    // An empty set marks the plan as a sample's, which can be looked at but not run.
    m_planRuleIDs.clear();
    emit planChanged();
}

// Built anew for each use, so it holds the protected folders as set at that moment. Background
// work gets its own copy and doesn't read the settings from another thread.
kestrune::ProtectedPathPolicy OrganizerModel::currentPolicy() const {
    return kestrune::ProtectedPathPolicy(app().library(), app().settings().protectedFolders());
}

void OrganizerModel::startPreview(std::vector<Rule> rules, QString label) {
    m_planLabel = std::move(label);
    kestrune::ProtectedPathPolicy policy = currentPolicy();
    setIsPlanning(true);
    clearLastResult();
    // Only the newest preview publishes: an older one finishing later would
    // show a plan under another preview's label and rule ids.
    const std::uint64_t generation = ++m_previewGeneration;
    m_background->run(
        [policy = std::move(policy), rules = std::move(rules)](std::stop_token) {
            // The empty set and the 0 stand where an automatic run passes the files to leave alone
            // and the window for files still changing. A preview thus also plans settled files and
            // those just written, as here the user decides.
            return OrganizationPlanner(policy).plan(rules, kestrune::Instant::now(), {}, 0);
        },
        [this, generation](OrganizationPlan plan) {
            // An outdated answer returns before setIsPlanning(false), so the model stays busy
            // until the newest preview arrives.
            if (generation != m_previewGeneration) return;
            m_plan = std::move(plan);
            m_planOutdated = false;
            emit planChanged();
            setIsPlanning(false);
        });
}

// No plan gives no reason, so the absence of a reason doesn't mean that a run is possible. run and
// performRun check for the plan themselves.
std::optional<QString> OrganizerModel::runBlockedReason() const {
    if (!m_plan) return std::nullopt;
    if (m_planOutdated) {
        return tr("Files in this preview were organized automatically since. Preview again to see what Run would do.");
    }
    if (m_planRuleIDs.empty()) return tr("Add this sample to My Rules and turn it on to run it.");
    std::vector<const Rule*> off;
    // Counts the preview's rules that still exist. With the ids of A and B and B deleted since,
    // found is 1 against 2, which is reported below. Rules that are off are reported first.
    std::size_t found = 0;
    for (const Rule& rule : m_rules) {
        if (!m_planRuleIDs.contains(rule.id)) continue;
        ++found;
        if (!rule.isEnabled) off.push_back(&rule);
    }
    if (off.size() == 1) return tr("“%1” is off. Turn it on to run it.").arg(QString::fromStdString(off.front()->name));
    if (off.size() > 1) return tr("Some of these rules are off. Turn them on to run them.");
    if (found < m_planRuleIDs.size()) return tr("A rule in this preview was deleted. Preview again.");
    return std::nullopt;
}

// --- Runs ------------------------------------------------------------------------------------------

void OrganizerModel::run() {
    if (m_isExecuting || !m_plan || runBlockedReason()) return;
    performRun();
}

void OrganizerModel::stopRun() {
    if (m_runStop) m_runStop->request_stop();
}

void OrganizerModel::performRun() {
    if (m_isExecuting || !m_plan || runBlockedReason()) return;
    // Works on a copy, since m_plan may be cleared or replaced while the run waits for automation.
    OrganizationPlan plan = *m_plan;
    // Set already while waiting. It keeps a second run from being queued and
    // handleAutomationChanges from starting another automatic one. Each way out from here must
    // therefore go through finishRun, or the model stays busy.
    setIsExecuting(true);
    auto proceed = [this, plan = std::move(plan)] {
        // The automatic run it waited for moved files of the plan: the run
        // would no longer do what the user agreed to.
        if (m_planOutdated) {
            finishRun();
            return;
        }
        // Every folder the run touches, or for a folder still to be made its
        // nearest existing ancestor, must be accessible.
        std::set<std::string> folders;
        for (const auto& operation : plan.readyOperations()) {
            folders.insert(PathUtilities::parentPath(operation.source));
            folders.insert(PathUtilities::parentPath(operation.destination));
        }
        // Taken by value, because the loop climbs from it. If /data exists but /data/Sorted/Images
        // doesn't, access is asked for /data. One refusal ends the run before any file is moved.
        for (std::string folder : folders) {
            while (folder != "/" && !folder.empty() && !exists(folder)) folder = PathUtilities::parentPath(folder);
            if (!app().requestFolderAccess(folder)) {
                finishRun();
                return;
            }
        }
        executeRun(plan);
    };
    // A pending automatic run goes first; none starts while this one executes.
    if (m_automationActive) {
        // automationFinished calls this once the automatic run is through. The check for an
        // outdated plan is inside the function for that reason: it must see the state of that
        // later moment.
        m_afterAutomation.push_back(std::move(proceed));
    } else {
        proceed();
    }
}

void OrganizerModel::executeRun(OrganizationPlan plan) {
    m_progress = {0, static_cast<int>(plan.readyOperations().size())};
    emit executionChanged();
    const std::shared_ptr<GuiPoster> poster = m_background->poster();
    // Reports come with every file: the newest waits here, and one post at a
    // time carries it over, so the view follows as fast as it draws.
    struct LatestProgress {
        std::atomic<std::int64_t> done{0};
        std::atomic<bool> posted{false};
    };
    // Shared by the worker and the posted calls, so it lives until the last of them is done with
    // it.
    auto latest = std::make_shared<LatestProgress>();
    m_runStop = m_background->run(
        [this, &service = app().fileOperations(), plan, poster, latest](std::stop_token stop) {
            const kestrune::OrganizationExecutor executor(service);
            return executor.execute(
                plan,
                [this, poster, latest](int done, int total) {
                    // The number is stored before the flag is tested, and the posted call clears
                    // the flag before it reads the number. A report that comes in between either
                    // is read by that call or posts its own, so the last count isn't lost. If
                    // reports 1 to 5 arrive while one post waits, it shows 5.
                    latest->done.store(done);
                    if (latest->posted.exchange(true)) return;
                    poster->post([this, latest, total] {
                        latest->posted.store(false);
                        m_progress = {static_cast<int>(latest->done.load()), total};
                        emit executionChanged();
                    });
                },
                stop);
        },
        [this](Result result) {
            // Read before the result is moved into m_lastResult below, which would leave nothing
            // to read.
            const std::vector<std::string> changed = changedPaths(result);
            QStringList lines;
            for (const auto& failure : result.failed) {
                // The alert names at most eight failures, so it stays readable after a large run.
                // The full list remains in m_lastResult.
                if (lines.size() == 8) break;
                const std::string message = failure.error.errorDescription();
                lines << QStringLiteral("\u2022 ") + QString::fromStdString(message.empty() ? failure.path : message);
            }
            const QString unrecorded = AppModel::journalShortfallNotice(result.journalShortfall);
            m_lastResult = std::move(result);
            m_resultLabel = m_planLabel;
            emit resultChanged();
            clearPlan();
            // The run ends once markChanged calls back. Until then m_isExecuting stays set and no
            // automatic run starts.
            app().markChanged(changed, [this, lines, unrecorded] {
                QStringList parts;
                if (!lines.isEmpty()) parts << lines.join(QLatin1Char('\n'));
                if (!unrecorded.isEmpty()) parts << unrecorded;
                if (!parts.isEmpty()) {
                    // Failures and missing journal entries share one alert. The title speaks of
                    // the files if any failed, else of what can't be undone.
                    app().setAlert(AppAlert{QUuid::createUuid(),
                                            lines.isEmpty() ? tr("Some Changes Can’t Be Undone")
                                                            : tr("Some Files Weren’t Organized"),
                                            parts.join(QStringLiteral("\n\n")), {}});
                }
                finishRun();
            });
        });
}

namespace {

// The journal's word on each record of the result it holds among the recent ones.
std::map<Uuid, kestrune::FileOperationStatus> journalStatuses(const std::vector<kestrune::FileOperationRecord>& recent) {
    // emplace keeps the first entry if an id occurs twice.
    std::map<Uuid, kestrune::FileOperationStatus> statuses;
    for (const auto& record : recent) statuses.emplace(record.id, record.status);
    return statuses;
}

}  // namespace

void OrganizerModel::followJournal() {
    // The result is dropped once none of its records found in the journal is still marked
    // succeeded. Of three moved files, one still in place keeps the result. Records the journal
    // list doesn't hold say nothing either way, and if none is found the result stays.
    if (!m_lastResult || m_lastResult->completed.empty()) return;
    const auto statuses = journalStatuses(app().recentOperations());
    std::size_t seen = 0;
    for (const auto& record : m_lastResult->completed) {
        const auto found = statuses.find(record.id);
        if (found == statuses.end()) continue;
        if (found->second == kestrune::FileOperationStatus::succeeded) return;
        ++seen;
    }
    if (seen > 0) clearLastResult();
}

std::vector<kestrune::FileOperationRecord> OrganizerModel::undoableRecords() const {
    std::vector<kestrune::FileOperationRecord> records;
    if (!m_lastResult) return records;
    const auto statuses = journalStatuses(app().recentOperations());
    const auto stillDone = [&](const kestrune::FileOperationRecord& record) {
        const auto found = statuses.find(record.id);
        // Unlike in followJournal, a record missing from the recent operations counts as still
        // done: the list holds recent ones, so absence doesn't mean undone.
        return found == statuses.end() || found->second == kestrune::FileOperationStatus::succeeded;
    };
    // The moved items come first and the folders created for them after, so going through the list
    // in order reaches a folder's contents before the folder.
    for (const auto* list : {&m_lastResult->completed, &m_lastResult->createdFolders}) {
        std::copy_if(list->begin(), list->end(), std::back_inserter(records), stillDone);
    }
    return records;
}

// The common end of a run, whether done, stopped or refused. Folder changes that came in meanwhile
// were just collected, and the call with an empty set gets them going.
void OrganizerModel::finishRun() {
    m_runStop.reset();
    setIsExecuting(false);
    if (!m_pendingAutomationFolders.empty()) handleAutomationChanges({});
}

// --- Automation --------------------------------------------------------------------------------

std::vector<OrganizerModel::Rule> OrganizerModel::automaticRules() const {
    std::vector<Rule> rules;
    std::copy_if(m_rules.begin(), m_rules.end(), std::back_inserter(rules),
                 [](const Rule& rule) { return rule.isEnabled && rule.runsAutomatically; });
    return rules;
}

void OrganizerModel::automationSettingChanged() {
    if (app().settings().automationEnabled()) {
        // Files that arrived while it was off are taken only once the user knows.
        m_automationHold = AutomationHold::counting;
        if (m_loaded) askBeforeAutomationStarts();
    } else {
        // The new number makes a count still under way ignore its own answer. Otherwise it could
        // raise a question about automation that is already off.
        ++m_holdGeneration;
        m_automationHold = AutomationHold::none;
        m_heldRules.clear();
        app().settings().setAutomationQuestion(std::nullopt);
    }
    refreshAutomationWatcher();
}

void OrganizerModel::askBeforeAutomationStarts() {
    m_automationHold = AutomationHold::counting;
    app().settings().setAutomationQuestion(std::nullopt);
    // The list the count and the question are about. It is compared with the current rules when
    // the count arrives and again when the user answers, so an answer can't apply to other rules.
    m_heldRules = automaticRules();
    if (m_heldRules.empty()) {
        releaseAutomation();
        return;
    }
    const std::uint64_t generation = ++m_holdGeneration;
    // The empty folder set makes automaticPlan plan the rules in full, not just for changed
    // folders.
    m_background->run(
        [store = &app().store(), policy = currentPolicy(), rules = m_heldRules](std::stop_token) {
            // Files still being written count too: they follow once finished.
            return static_cast<std::int64_t>(automaticPlan(*store, policy, rules, {}, 0).readyOperations().size());
        },
        [this, generation](std::int64_t count) {
            // Both are checked: the number tells an older count from the newest, and the hold
            // tells whether a count is still wanted.
            if (generation != m_holdGeneration || m_automationHold != AutomationHold::counting) return;
            // Rules changed while counting: what they would take is counted again.
            if (automaticRules() != m_heldRules) {
                askBeforeAutomationStarts();
                return;
            }
            if (count == 0) {
                releaseAutomation();
                return;
            }
            m_automationHold = AutomationHold::asking;
            std::set<std::string> folders;
            for (const std::string& folder : kestrune::AutomationGate::sourceFolders(m_heldRules)) {
                folders.insert(folder);
            }
            app().settings().setAutomationQuestion(
                AppSettings::AutomationQuestion{count, std::vector<std::string>(folders.begin(), folders.end())});
        });
}

void OrganizerModel::automationAnswered(bool organize) {
    // Declined, the setting is off again and holds nothing.
    if (!organize || m_automationHold != AutomationHold::asking) return;
    // Rules edited while the question was open need a new count and a new question. The yes given
    // so far isn't carried over.
    if (automaticRules() != m_heldRules) {
        askBeforeAutomationStarts();
        return;
    }
    releaseAutomation();
}

void OrganizerModel::releaseAutomation() {
    ++m_holdGeneration;
    // Cleared before the calls below: both refreshAutomationWatcher and handleAutomationChanges do
    // nothing useful while a hold is on.
    m_automationHold = AutomationHold::none;
    m_heldRules.clear();
    // Only now is it stored as on: the next start runs it without asking.
    app().settings().confirmAutomationEnabled();
    // The question counted every automatic rule: the list as it is now is agreed.
    if (m_loaded) agreeTo(kestrune::AutomationGate::automaticRules(m_rules));
    // Brings m_watchedFolders up to date, from which the next call takes its folders.
    refreshAutomationWatcher();
    // What lies in the folders is taken now, as the user agreed, or as
    // nothing was there when counted.
    handleAutomationChanges(std::set<std::string>(m_watchedFolders.begin(), m_watchedFolders.end()));
}

// Brings the watcher in line with the setting, the hold and the rules, and can be called after any
// change to them. It goes by m_rules and not by the agreed list, as handleAutomationChanges checks
// the agreement before anything runs.
void OrganizerModel::refreshAutomationWatcher() {
    // A set, so a folder used by several rules is watched once and the order is the same each
    // time, which the comparison with m_watchedFolders needs. Paths that don't start with a slash
    // are left out.
    std::set<std::string> wanted;
    if (app().settings().automationEnabled() && m_automationHold == AutomationHold::none) {
        for (const Rule& rule : m_rules) {
            if (!rule.isEnabled || !rule.runsAutomatically) continue;
            for (const std::string& folder : rule.sourceFolders) {
                std::string path = PathUtilities::standardize(folder);
                if (path.starts_with('/')) wanted.insert(std::move(path));
            }
        }
    }
    std::vector<std::string> list(wanted.begin(), wanted.end());
    // The same folders with a live watcher need no restart, which could miss events. If the list
    // is unchanged but the watcher didn't start, this goes on and tries again.
    if (list == m_watchedFolders && (m_watcher || list.empty())) return;
    if (m_watcher) m_watcher->stop();
    m_watcher.reset();
    if (list != m_watchedFolders) {
        m_watchedFolders = std::move(list);
        emit automationChanged();
    }
    if (m_watchedFolders.empty()) {
        m_missingFolders.clear();
        m_missingTimer->stop();
        return;
    }
    startWatcher();
}

// Expects the old watcher to be stopped and reset. The stream's callback doesn't touch the model
// but posts the change set, so receiveChanges runs where the rest of the model does.
void OrganizerModel::startWatcher() {
    const std::shared_ptr<GuiPoster> poster = m_background->poster();
    auto stream = std::make_unique<kestrune::FSEventsStream>(
        m_watchedFolders, [this, poster](const kestrune::FileSystemChangeSet& changes, bool) {
            poster->post([this, changes] { receiveChanges(changes); });
        });
    m_missingFolders.clear();
    for (const std::string& folder : m_watchedFolders) {
        if (!isFolder(folder)) m_missingFolders.insert(folder);
    }
    // Kept only if it started. An empty m_watcher is therefore the sign that watching failed,
    // which the timer and refreshAutomationWatcher go by.
    if (stream->start(std::nullopt, m_timings.eventLatency)) m_watcher = std::move(stream);
    // A folder that is not there, or a stream that did not start, is looked
    // for again until it can be watched.
    if (!m_watcher || !m_missingFolders.empty()) {
        m_missingTimer->start(m_timings.retry);
    } else {
        m_missingTimer->stop();
    }
}

void OrganizerModel::receiveChanges(const kestrune::FileSystemChangeSet& changes) {
    // A copy, since the watched folders may be added to it.
    std::set<std::string> folders = changes.changedDirectories;
    if (changes.requiresFullRescan && !m_watchedFolders.empty()) {
        // Events were lost, or a watched folder went away: its watches are
        // gone too. Watch afresh and plan every folder in full.
        folders.insert(m_watchedFolders.begin(), m_watchedFolders.end());
        if (m_watcher) m_watcher->stop();
        m_watcher.reset();
        startWatcher();
    }
    handleAutomationChanges(folders);
}

void OrganizerModel::lookForMissingFolders() {
    if (m_watchedFolders.empty()) {
        m_missingTimer->stop();
        return;
    }
    std::set<std::string> back;
    for (const std::string& folder : m_missingFolders) {
        if (isFolder(folder)) back.insert(folder);
    }
    // A working watcher is left alone while no missing folder has come back. Without one, each
    // tick of the timer tries to start it anew.
    if (m_watcher && back.empty()) return;
    if (m_watcher) m_watcher->stop();
    m_watcher.reset();
    startWatcher();
    // Files may have arrived with the folder, before its watch.
    if (!back.empty()) handleAutomationChanges(back);
}

void OrganizerModel::handleAutomationChanges(const std::set<std::string>& folders) {
    // While automation is off or held the folders aren't even noted. releaseAutomation later
    // passes the watched folders in full, so nothing depends on them.
    if (!app().settings().automationEnabled() || isAutomationHeld()) return;
    // Noted before the checks below, so the folders outlast a pending question or a run. Whatever
    // ends these calls this again with an empty set.
    m_pendingAutomationFolders.insert(folders.begin(), folders.end());
    // Changes while the gate counts or asks wait for its answer.
    if (!isAutomationAgreed()) return;
    if (m_automationActive || m_isExecuting || m_pendingAutomationFolders.empty()) return;
    // Set for the quiet period too, so a run the user starts now waits for this one. Changes that
    // arrive meanwhile just join the pending folders.
    m_automationActive = true;
    // The quiet period starts at the first change and is not restarted.
    QTimer::singleShot(m_timings.quietPeriod, this, &OrganizerModel::runAutomation);
}

void OrganizerModel::runAutomation() {
    // Nothing runs by itself once automation is off or held, nor while the
    // rule list is not the agreed one; the folders wait.
    if (!app().settings().automationEnabled() || isAutomationHeld() || !isAutomationAgreed()) {
        automationFinished();
        return;
    }
    // Taken out now, so a change that arrives while this run plans or moves files counts for the
    // next one. After the move the set is cleared to give it a definite state.
    std::set<std::string> taken = std::move(m_pendingAutomationFolders);
    m_pendingAutomationFolders.clear();
    std::vector<Rule> rules = OrganizationPlanner::affectedRules(m_rules, taken);
    if (rules.empty()) {
        automationFinished();
        return;
    }
    m_background->run(
        [store = &app().store(), policy = currentPolicy(), rules = std::move(rules),
         window = m_timings.stillChangingSeconds](std::stop_token) {
            return automaticPlan(*store, policy, rules, {}, window);
        },
        [this](OrganizationPlan plan) {
            // With nothing ready there may still be files that were skipped because they are being
            // written, so the plan goes to secondLook and not straight to the end.
            if (plan.readyOperations().empty()) {
                secondLook(plan);
                return;
            }
            m_background->run(
                [&service = app().fileOperations(), store = &app().store(), plan](std::stop_token) {
                    // Runs without a stop token or progress reports, and m_runStop isn't set, so
                    // stopRun has no effect on an automatic run.
                    Result result = kestrune::OrganizationExecutor(service).execute(plan);
                    // Settled before any later run plans: automation never takes its own work again.
                    (void)store->recordSettledFiles(kestrune::SettledFiles::produced(result.completed));
                    return result;
                },
                [this, plan](Result result) {
                    outdatePlan(result);
                    const QString time = QLocale().toString(QTime::currentTime(), QLocale::ShortFormat);
                    // Blocked and failed files are added up for the log: 2 blocked and 1 failed
                    // read as 3 skipped.
                    const auto skipped = static_cast<qlonglong>(result.skippedBlocked) +
                                         static_cast<qlonglong>(result.failed.size());
                    // The newest entry goes to the front.
                    m_automationLog.insert(m_automationLog.begin(),
                                           time + tr(": organized %Ln files, skipped %1", nullptr,
                                                         static_cast<int>(result.completed.size()))
                                                      .arg(skipped));
                    emit automationChanged();
                    if (const QString unrecorded = AppModel::journalShortfallNotice(result.journalShortfall);
                        !unrecorded.isEmpty()) {
                        app().setAlert(
                            AppAlert{QUuid::createUuid(), tr("Some Changes Can’t Be Undone"), unrecorded, {}});
                    }
                    // The second look waits for markChanged to call back, so m_automationActive
                    // stays set until the changed folders have been dealt with.
                    app().markChanged(changedPaths(result), [this, plan] { secondLook(plan); });
                });
        });
}

void OrganizerModel::outdatePlan(const Result& automatic) {
    // Compares what the automatic run moved with both ends of the preview's operations. If it
    // moved a.txt away and the preview also meant to move a.txt, the plan is outdated. It stays on
    // screen, but runBlockedReason blocks it and a run waiting in performRun gives up.
    if (!m_plan || m_planOutdated) return;
    std::set<std::string> touched;
    for (const auto& record : automatic.completed) {
        touched.insert(PathUtilities::standardize(record.sourcePath));
        if (record.destinationPath) touched.insert(PathUtilities::standardize(*record.destinationPath));
    }
    const bool moved = std::any_of(m_plan->operations.begin(), m_plan->operations.end(), [&](const auto& operation) {
        return touched.contains(operation.source) || touched.contains(PathUtilities::standardize(operation.destination));
    });
    if (!moved) return;
    m_planOutdated = true;
    emit planChanged();
}

// Files skipped as still changing may cause no further event once they are finished, so their
// folders are planned again after a pause. Other reasons for skipping lead to no new try.
void OrganizerModel::secondLook(const OrganizationPlan& plan) {
    std::set<std::string> folders;
    for (const auto& skipped : plan.skipped) {
        if (skipped.reason == kestrune::SkippedFile::Reason::stillChanging) {
            folders.insert(PathUtilities::parentPath(skipped.path));
        }
    }
    if (folders.empty()) {
        automationFinished();
        return;
    }
    // m_automationActive stays set during the pause. The folders then go back to the pending ones,
    // and automationFinished starts the next round with them.
    QTimer::singleShot(m_timings.secondLook, this, [this, folders] {
        m_pendingAutomationFolders.insert(folders.begin(), folders.end());
        automationFinished();
    });
}

void OrganizerModel::automationFinished() {
    m_automationActive = false;
    // Moved out before the loop, so a resumed run that adds to m_afterAutomation doesn't change
    // the list being walked. The flag is cleared earlier still, as the resumed work expects
    // automation to be over.
    std::vector<std::function<void()>> waiting = std::move(m_afterAutomation);
    m_afterAutomation.clear();
    for (auto& resume : waiting) resume();
    // If a resumed run is executing now, this returns without starting anything, and finishRun
    // picks up the pending folders. The user's run thus goes ahead of the next automatic one.
    if (!m_pendingAutomationFolders.empty()) handleAutomationChanges({});
}

}  // namespace stellwick
