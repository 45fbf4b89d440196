#pragma once

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "Kestrune/foundation/ProtectedPathPolicy.hpp"
#include "Kestrune/foundation/Uuid.hpp"
#include "Kestrune/organizer/Instant.hpp"
#include "Kestrune/organizer/OrganizationExecutor.hpp"
#include "Kestrune/organizer/OrganizationPlan.hpp"
#include "Kestrune/organizer/OrganizationRule.hpp"
#include "Kestrune/scanning/FileSystemChangeSet.hpp"
#include "Kestrune/storage/StorageStore.hpp"
#include "Stellwick/app/SectionModel.hpp"

class QTimer;

namespace kestrune {
class FSEventsStream;
}

namespace stellwick {

class BackgroundWork;

// The rule editor's unsaved rule and whether it could be saved as it is.
struct PendingRuleEdit {
    kestrune::OrganizationRule rule;
    bool isValid = false;
    friend bool operator==(const PendingRuleEdit&, const PendingRuleEdit&) = default;
};

// Which rules Preview uses.
enum class OrganizerScope { selectedRule, allOn };

// The waits of the automatic runs. Tests shorten them.
struct OrganizerTimings {
    std::chrono::duration<double> eventLatency{1.0};
    std::chrono::milliseconds quietPeriod{3000};
    double stillChangingSeconds = 5.0;
    std::chrono::milliseconds secondLook{5000};
    // How often a watched folder that went away is looked for again, and a
    // failed load of the rules is tried again.
    std::chrono::milliseconds retry{5000};
};

// The File Organizer's state: the ordered rule list and its storage, the
// selection and the editor's pending edit, previews, the manual run and the
// automatic runs over watched folders. GUI thread only; planning, running
// and saving happen on workers and come back here.
class OrganizerModel final : public SectionModel {
    Q_OBJECT
public:
    using Rule = kestrune::OrganizationRule;
    using Result = kestrune::OrganizationExecutor::Result;
    // Absent: no question; present with or without a rule id.
    using SwitchTarget = std::optional<std::optional<kestrune::Uuid>>;

    explicit OrganizerModel(AppModel& app);
    ~OrganizerModel() override;

    void setTimings(OrganizerTimings timings);
    [[nodiscard]] const OrganizerTimings& timings() const { return m_timings; }

    // --- State -----------------------------------------------------------------------
    [[nodiscard]] const std::vector<Rule>& rules() const { return m_rules; }
    [[nodiscard]] const std::optional<kestrune::Uuid>& selectedRuleID() const { return m_selectedRuleID; }
    [[nodiscard]] const std::optional<kestrune::OrganizationPlan>& plan() const { return m_plan; }
    // An automatic run moved files of the shown plan, or into its
    // destinations, since it was made: it no longer says what Run would do.
    [[nodiscard]] bool isPlanOutdated() const { return m_planOutdated; }
    void clearPlan();
    [[nodiscard]] bool isPlanning() const { return m_isPlanning; }
    [[nodiscard]] const std::optional<Result>& lastResult() const { return m_lastResult; }
    void clearLastResult();
    // What the result's Undo takes back: its files, then its folders, less
    // what the journal shows was undone meanwhile (from Recovery). Once all of
    // its files were, the result is cleared by itself.
    [[nodiscard]] std::vector<kestrune::FileOperationRecord> undoableRecords() const;
    [[nodiscard]] const std::vector<QString>& automationLog() const { return m_automationLog; }
    [[nodiscard]] OrganizerScope scope() const { return m_scope; }
    // The plan view's picker: a change also clears the shown plan.
    void setScope(OrganizerScope scope);
    [[nodiscard]] const std::optional<QString>& planLabel() const { return m_planLabel; }
    [[nodiscard]] const std::set<kestrune::Uuid>& planRuleIDs() const { return m_planRuleIDs; }
    [[nodiscard]] const std::optional<QString>& resultLabel() const { return m_resultLabel; }
    [[nodiscard]] bool isExecuting() const { return m_isExecuting; }
    [[nodiscard]] const std::optional<PendingRuleEdit>& pendingEdit() const { return m_pendingEdit; }
    void setPendingEdit(std::optional<PendingRuleEdit> edit);
    [[nodiscard]] const SwitchTarget& unsavedSwitchTarget() const { return m_unsavedSwitchTarget; }
    void clearUnsavedSwitchTarget();
    [[nodiscard]] std::pair<int, int> progress() const { return m_progress; }
    [[nodiscard]] const std::vector<std::string>& watchedFolders() const { return m_watchedFolders; }
    [[nodiscard]] const std::optional<Rule>& ruleToDelete() const { return m_ruleToDelete; }
    void clearRuleToDelete();
    // The stored rules have been read (at start-up or by a later try).
    [[nodiscard]] bool rulesLoaded() const { return m_loaded; }
    // An automatic run is waiting out its quiet period or under way.
    [[nodiscard]] bool isAutomationPending() const { return m_automationActive; }
    [[nodiscard]] bool isBusy() const override { return m_isPlanning || m_isExecuting; }

    // --- The rule list ------------------------------------------------------------------
    void start() override;
    void addRule(Rule rule);
    bool commitPendingEdit();
    void updateRule(const Rule& rule);
    void requestDelete(const std::optional<kestrune::Uuid>& id);
    void deleteRule(const kestrune::Uuid& id);
    // Moves the rules at `positions` to before `target` (a position before the move).
    void moveRules(const std::set<int>& positions, int target);
    void selectRule(const std::optional<kestrune::Uuid>& id);
    void discardEditAndSwitch();
    [[nodiscard]] std::optional<Rule> selectedRule() const;
    [[nodiscard]] std::vector<Rule> enabledRules() const;
    [[nodiscard]] std::vector<Rule> availableSamples() const;

    // --- Previews and the run request ----------------------------------------------------
    [[nodiscard]] std::optional<QString> previewBlockedReason() const;
    void preview();
    void previewRules(const std::set<kestrune::Uuid>& ids);
    void previewSample(const Rule& sample);
    [[nodiscard]] std::optional<QString> runBlockedReason() const;
    void run();
    // Stop: the run ends before its next file.
    void stopRun();

    // --- Automation ---------------------------------------------------------------------------
    void refreshAutomationWatcher();
    void handleAutomationChanges(const std::set<std::string>& folders);
    // How many files would move at once were the rule, saved on and
    // automatic, to run with the folder's other automatic rules: the whole
    // automatic plan of its folders, settled files left alone. `done` gets
    // the count on the GUI thread.
    void countAutomaticWork(Rule rule, std::function<void(std::int64_t count)> done);

    // A rule about to run by itself that would take files already in its
    // folders: it is stored without running automatically until the user
    // agrees (the screen asks while this is set).
    struct AutomaticStart {
        Rule rule;  // as it will be stored, automatic
        std::int64_t count = 0;
    };
    [[nodiscard]] const std::optional<AutomaticStart>& automaticStart() const { return m_automaticStart; }
    // The user agrees: the rule runs automatically, at once.
    void confirmAutomaticStart();
    // The rule stays as stored, not automatic.
    void declineAutomaticStart();

    // A change of the rule list (another rule edited, switched on or off,
    // deleted or moved), or a start after one that was never answered, gives
    // files already in the folders of automatic rules to a rule that did not
    // take them before. Automation waits while this is asked.
    struct AutomationReview {
        std::int64_t count = 0;
        std::vector<std::string> folders;  // standardized, where the counted files lie
    };
    [[nodiscard]] const std::optional<AutomationReview>& automationReview() const { return m_review; }
    // The counted files are organized at once.
    void confirmAutomationReview();
    // The counted files stay where they are until they change or a rule is
    // run by hand; the rule list stays as changed.
    void declineAutomationReview();

    // Automation switched on stays held, nothing running by itself, while
    // what it would take at once is counted and, when there is any, until
    // the user agrees (AppSettings::automationQuestion).
    [[nodiscard]] bool isAutomationHeld() const { return m_automationHold != AutomationHold::none; }
    // Automation runs only the automatic rules the user agreed to: while the
    // list differs (being counted or asked about), nothing runs by itself.
    [[nodiscard]] bool isAutomationAgreed() const;

signals:
    void rulesChanged();
    void selectionChanged();
    // plan, planLabel or planRuleIDs
    void planChanged();
    void isPlanningChanged();
    // lastResult or resultLabel
    void resultChanged();
    void scopeChanged();
    // isExecuting or progress
    void executionChanged();
    void pendingEditChanged();
    // ruleToDelete, unsavedSwitchTarget or automaticStart
    void questionsChanged();
    // watchedFolders or automationLog
    void automationChanged();

private:
    void loadRules();
    void adoptLoaded(kestrune::StoredRules stored);
    void persistRules();
    // The rules and the agreed list, written in the order of the changes.
    void queueSave();
    void pumpSaves();
    void startPreview(std::vector<Rule> rules, QString label);
    [[nodiscard]] kestrune::ProtectedPathPolicy currentPolicy() const;
    void setPlan(std::optional<kestrune::OrganizationPlan> plan);
    void setIsPlanning(bool planning);
    void setIsExecuting(bool executing);

    void performRun();
    void executeRun(kestrune::OrganizationPlan plan);
    void finishRun();

    void startWatcher();
    void receiveChanges(const kestrune::FileSystemChangeSet& changes);
    void lookForMissingFolders();
    void runAutomation();
    void secondLook(const kestrune::OrganizationPlan& plan);
    void automationFinished();
    void outdatePlan(const Result& automatic);
    // The automatic plan of `rules` for the changed folders (all their
    // folders when none are given): settled files, and what the journal shows
    // the user put back, are left alone; lapsed entries are forgotten. Reads
    // the database and the disk; on a worker.
    [[nodiscard]] static kestrune::OrganizationPlan automaticPlan(kestrune::StorageStore& store,
                                                                  const kestrune::ProtectedPathPolicy& policy,
                                                                  const std::vector<Rule>& rules,
                                                                  const std::set<std::string>& folders, double window);
    void replaceRule(const Rule& rule);
    [[nodiscard]] std::vector<Rule> automaticRules() const;
    void automationSettingChanged();
    void askBeforeAutomationStarts();
    void automationAnswered(bool organize);
    void releaseAutomation();
    void followJournal();
    // The gate: compares the automatic rules (with a proposed one) with the
    // agreed ones and counts, asks or agrees.
    void reviewAutomation();
    [[nodiscard]] std::vector<Rule> proposedRules() const;
    void agreeTo(std::vector<Rule> automatic);
    void closeGateQuestions();
    [[nodiscard]] bool automationRunsNow() const;

    std::vector<Rule> m_rules;
    std::optional<kestrune::Uuid> m_selectedRuleID;
    std::optional<kestrune::OrganizationPlan> m_plan;
    bool m_planOutdated = false;
    bool m_isPlanning = false;
    std::optional<Result> m_lastResult;
    std::vector<QString> m_automationLog;
    OrganizerScope m_scope = OrganizerScope::selectedRule;
    std::optional<QString> m_planLabel;
    std::set<kestrune::Uuid> m_planRuleIDs;
    std::optional<QString> m_resultLabel;
    bool m_isExecuting = false;
    std::optional<PendingRuleEdit> m_pendingEdit;
    SwitchTarget m_unsavedSwitchTarget;
    std::pair<int, int> m_progress{0, 0};
    std::vector<std::string> m_watchedFolders;
    std::optional<Rule> m_ruleToDelete;

    OrganizerTimings m_timings;
    std::unique_ptr<BackgroundWork> m_background;

    // Storage. Nothing is written before the stored list has been read: a
    // save replaces every stored rule, so saving after a failed read would
    // delete them. Rows that do not decode are written back as they were.
    bool m_loaded = false;
    bool m_loading = false;
    std::vector<kestrune::UnreadableRuleRow> m_unreadableRows;
    struct Save {
        std::vector<Rule> rules;
        std::vector<Rule> agreed;
    };
    std::vector<Save> m_saveQueue;  // copies in the order of the changes
    bool m_saving = false;
    QTimer* m_loadRetry = nullptr;

    // Previews: only the newest may publish.
    std::uint64_t m_previewGeneration = 0;

    // The manual run's stop.
    std::optional<std::stop_source> m_runStop;

    // Automation.
    std::unique_ptr<kestrune::FSEventsStream> m_watcher;
    std::set<std::string> m_pendingAutomationFolders;
    std::optional<AutomaticStart> m_automaticStart;
    std::optional<AutomationReview> m_review;
    // The gate: the automatic rules agreed to (AutomationGate::automaticRules),
    // a rule waiting for consent to run automatically, and what was counted.
    std::vector<Rule> m_agreed;
    std::optional<kestrune::Uuid> m_proposal;
    std::uint64_t m_gateGeneration = 0;  // only the newest count asks
    std::vector<Rule> m_counted;
    kestrune::OrganizationPlan m_countedPlan;
    // Automation switched on: held while counting, then while asking.
    enum class AutomationHold { none, counting, asking };
    AutomationHold m_automationHold = AutomationHold::none;
    std::vector<Rule> m_heldRules;  // the automatic rules counted for the question
    std::uint64_t m_holdGeneration = 0;  // only the newest count asks
    bool m_automationActive = false;
    std::vector<std::function<void()>> m_afterAutomation;  // a manual run waiting for it
    std::set<std::string> m_missingFolders;  // watched folders that were not there at the last start
    QTimer* m_missingTimer = nullptr;
};

}  // namespace stellwick
