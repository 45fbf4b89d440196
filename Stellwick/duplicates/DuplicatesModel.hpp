#pragma once

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Kestrune/duplicates/DuplicateCleanupService.hpp"
#include "Kestrune/duplicates/DuplicateScanOptions.hpp"
#include "Kestrune/duplicates/DuplicateScanResult.hpp"
#include "Kestrune/duplicates/DuplicateSelection.hpp"
#include "Kestrune/foundation/CloudProvider.hpp"
#include "Kestrune/foundation/FileOwnershipClassifier.hpp"
#include "Stellwick/app/DuplicateSearch.hpp"
#include "Stellwick/app/SectionModel.hpp"
#include "Stellwick/app/SuggestionSources.hpp"

namespace kestrune {
class DigestTable;
}

namespace stellwick {

class BackgroundWork;

// Where a copy sits in a result: its group and its place in the group.
struct DuplicateFileRef {
    std::int32_t group = 0;
    std::int32_t file = 0;
};

// The copies of a result by path, so that a toggle finds its group at once.
// The keys view the paths inside the result's groups: an index is valid as
// long as those groups are neither changed nor copied (moving the result keeps
// them where they are). Two flat arrays, each allocated once, with its pages
// made present in one call: a result of 100,000 copies is indexed without a
// node or a page fault per copy. A path listed twice finds its first place.
class DuplicateResultIndex final {
public:
    DuplicateResultIndex() = default;
    explicit DuplicateResultIndex(const kestrune::DuplicateScanResult& result);

    [[nodiscard]] std::optional<DuplicateFileRef> find(std::string_view path) const;
    [[nodiscard]] std::size_t size() const { return m_copies.size(); }

private:
    struct Copy {
        std::string_view path;
        DuplicateFileRef ref;
    };
    std::vector<Copy> m_copies;
    // Open addressing over a power of two at least twice the copies: 0 is an
    // empty slot, n names m_copies[n - 1].
    std::vector<std::uint32_t> m_slots;
};

// What the selection amounts to, kept up to date copy by copy so that a
// toggle costs the same over 10 groups or 100,000.
struct DuplicateSelectionTotals {
    std::vector<std::int32_t> selectedPerGroup;  // one count per group of the result
    std::int64_t selectedBytes = 0;              // logical
    std::int64_t reclaimableBytes = 0;           // allocated, single-link, not cloud-only
    std::int64_t groupsWithoutKeeper = 0;        // every copy selected
    std::int64_t protectedSelected = 0;          // selected copies in a protected folder
    std::int64_t unknownSelected = 0;            // selected paths of no group

    [[nodiscard]] bool hasViolations() const {
        return groupsWithoutKeeper > 0 || protectedSelected > 0 || unknownSelected > 0;
    }
};

// The model of the Duplicate Finder: the options (working and saved), the
// folder searched, the running search and its progress, the last result and
// whether it is stale, the copies chosen for removal with the strategy that
// chose them, and the outcome of the last removal.
//
// GUI thread only. A search runs on a worker over the tree it was given; only
// the newest search may write back, so a replaced or cancelled search leaves
// the shown result alone. The removal runs on a worker through the verified
// removal service and writes back on the GUI thread. Workers end with the
// model (its destructor waits for them).
class DuplicatesModel final : public SectionModel, public DuplicateSummarySource, public DuplicateSearch {
    Q_OBJECT
public:
    static constexpr const char* includeHiddenKey = "duplicates.includeHidden";
    static constexpr const char* skipManagedKey = "duplicates.skipManaged";
    static constexpr const char* minimumSizeKey = "duplicates.minimumSize";
    // Where earlier versions saved file types: never read, removed at the next save.
    static constexpr const char* retiredCategoriesKey = "duplicates.categories";
    static constexpr std::size_t skippedAlertLines = 8;

    explicit DuplicatesModel(AppModel& app);
    ~DuplicatesModel() override;

    // --- State --------------------------------------------------------------
    [[nodiscard]] const std::optional<kestrune::DuplicateScanResult>& result() const { return m_result; }
    [[nodiscard]] const std::optional<kestrune::DuplicateScanProgress>& progress() const { return m_progress; }
    [[nodiscard]] bool isRunning() const { return m_isRunning; }
    [[nodiscard]] const kestrune::DuplicateScanOptions& options() const { return m_options; }
    void setOptions(kestrune::DuplicateScanOptions options);
    [[nodiscard]] const kestrune::DuplicateScanOptions& defaultOptions() const { return m_defaultOptions; }
    // Every write saves the three stored fields and copies them into
    // options(), so the next search uses them. File types are never saved.
    void setDefaultOptions(kestrune::DuplicateScanOptions options);
    [[nodiscard]] const std::optional<kestrune::DuplicateScanOptions>& lastRunOptions() const {
        return m_lastRunOptions;
    }
    [[nodiscard]] const std::set<std::string>& selection() const { return m_selection; }
    void setSelection(std::set<std::string> selection);
    [[nodiscard]] kestrune::DuplicateSelectionStrategy strategy() const { return m_strategy; }
    void setStrategy(kestrune::DuplicateSelectionStrategy strategy);
    [[nodiscard]] const std::vector<std::string>& preferredFolders() const { return m_preferredFolders; }
    void setPreferredFolders(std::vector<std::string> folders);
    [[nodiscard]] const std::optional<std::string>& selectedGroupID() const { return m_selectedGroupID; }
    void setSelectedGroupID(std::optional<std::string> id);
    [[nodiscard]] const std::optional<kestrune::DuplicateCleanupService::Outcome>& lastOutcome() const {
        return m_lastOutcome;
    }
    [[nodiscard]] bool resultIsStale() const { return m_resultIsStale; }
    // The folder the user asked to check; none: the whole tree.
    [[nodiscard]] std::optional<std::string> scopePath() const override { return m_scopePath; }
    [[nodiscard]] const std::optional<std::string>& resultScope() const { return m_resultScope; }
    [[nodiscard]] const std::optional<std::set<kestrune::FileCategory>>& resultCategories() const {
        return m_resultCategories;
    }
    [[nodiscard]] const std::optional<std::string>& pendingScope() const { return m_pendingScope; }
    void setPendingScope(std::optional<std::string> path);

    // --- Derived ------------------------------------------------------------------
    // The folder a search covers now: the chosen one while the tree holds it,
    // else the tree's root; none without a tree.
    [[nodiscard]] std::optional<std::string> scope() const;
    [[nodiscard]] bool optionsDifferFromDefaults() const;
    [[nodiscard]] bool optionsChangedSinceLastRun() const;
    // The search's options for the current settings: no exclusions, the
    // scope (none for the root) and ownership judged with the preferred folders.
    [[nodiscard]] kestrune::FileOwnershipClassifier ownershipClassifier() const;

    // --- Selection ------------------------------------------------------------------
    [[nodiscard]] std::vector<kestrune::DuplicateCandidate> selectedFiles() const;
    [[nodiscard]] std::int64_t selectedBytes() const { return m_totals.selectedBytes; }
    [[nodiscard]] std::int64_t reclaimableSelectedBytes() const { return m_totals.reclaimableBytes; }
    [[nodiscard]] std::vector<std::pair<kestrune::DuplicateCandidate, kestrune::FileOwnership>> ownershipWarnings()
        const;
    [[nodiscard]] std::vector<kestrune::DuplicateSelectionViolation> violations() const;
    // Whether violations() is not empty, without walking the result.
    [[nodiscard]] bool hasViolations() const { return m_totals.hasViolations(); }
    // How many copies of group `group` (an index into the result) are selected.
    [[nodiscard]] std::int32_t selectedCount(std::size_t group) const;
    [[nodiscard]] const DuplicateSelectionTotals& totals() const { return m_totals; }
    [[nodiscard]] bool isProtected(const std::string& path) const;
    // The index of the group with `id` in the result, if any.
    [[nodiscard]] std::optional<std::size_t> groupIndex(const std::string& id) const;

    // --- Operations -------------------------------------------------------------------
    void start();
    // Find Again: brings the scan up to date with the changes the
    // application already knows of (as the banner's refresh does), then
    // searches; searches at once when there are none.
    void findAgain();
    void cancel();
    void findDuplicates(const std::string& folder) override;
    void findDuplicatesOfCategory(kestrune::FileCategory category) override;
    void findDuplicatesInScope() override;
    [[nodiscard]] bool isSearchRunning() const override { return m_isRunning; }
    // The folder panel, then a search of the chosen folder.
    void chooseFolderAndFind();
    void scanTreeDidChange(bool rerun) override;
    void scanFailed(const std::string& path, const std::optional<QString>& error);
    void scanEnded(const std::string& root, const std::optional<QString>& failure) override;
    void autoSelect();
    void saveOptionsAsDefaults();
    void saveDefaults();
    void toggle(const std::string& path);
    // Moves the selection to the Trash after proving each copy again; `done`
    // runs on the GUI thread once the result, selection, folders and undo
    // offer are up to date (also when nothing was done).
    void trashSelection(std::function<void()> done = {});
    // Folders were read again in place after a file operation.
    void carryOver(const TreePtr& from, const TreePtr& to) override;

    [[nodiscard]] bool isBusy() const override { return m_isRunning; }
    // From the end of the last search on its worker until its result was
    // shown, selection included; for the benchmarks.
    [[nodiscard]] std::chrono::steady_clock::duration lastPublishDelay() const { return m_lastPublishDelay; }
    // How many digests the last finished search took from the one before
    // instead of reading the file.
    [[nodiscard]] std::size_t reusedDigests() const;

    // --- DuplicateSummarySource -------------------------------------------------------
    [[nodiscard]] std::optional<Summary> duplicateSummary() const override;
    [[nodiscard]] bool isSearching() const override { return m_isRunning; }
    void startSearch() override { findDuplicatesInScope(); }
    void observeSummary(QObject* context, std::function<void()> changed) override;

signals:
    void resultChanged();
    void progressChanged();
    void isRunningChanged();
    void optionsChanged();
    void defaultOptionsChanged();
    void lastRunOptionsChanged();
    void selectionChanged();
    void strategyChanged();
    void preferredFoldersChanged();
    void selectedGroupIDChanged();
    void lastOutcomeChanged();
    void resultIsStaleChanged();
    // scopePath, resultScope, resultCategories or pendingScope changed.
    void scopeChanged();

private:
    struct Published;
    void setResult(std::optional<kestrune::DuplicateScanResult> result, DuplicateResultIndex index);
    void setProgress(std::optional<kestrune::DuplicateScanProgress> progress);
    void setIsRunning(bool running);
    void setLastRunOptions(std::optional<kestrune::DuplicateScanOptions> options);
    void setLastOutcome(std::optional<kestrune::DuplicateCleanupService::Outcome> outcome);
    void setResultIsStale(bool stale);
    void setScopePath(std::optional<std::string> path);
    void publish(Published published, const kestrune::DuplicateSelectionStrategy strategy,
                 const std::vector<std::string>& preferred, const std::vector<std::string>& protectedFolders);
    void applyRemoval(const kestrune::DuplicateCleanupService::Outcome& outcome, std::function<void()> done);
    void recountSelection();

    std::unique_ptr<BackgroundWork> m_work;

    std::optional<kestrune::DuplicateScanResult> m_result;
    DuplicateResultIndex m_index;
    std::optional<kestrune::DuplicateScanProgress> m_progress;
    bool m_isRunning = false;
    kestrune::DuplicateScanOptions m_options;
    kestrune::DuplicateScanOptions m_defaultOptions;
    std::optional<kestrune::DuplicateScanOptions> m_lastRunOptions;
    std::set<std::string> m_selection;
    DuplicateSelectionTotals m_totals;
    kestrune::DuplicateSelectionStrategy m_strategy = kestrune::DuplicateSelectionStrategy::keepOldest;
    std::vector<std::string> m_preferredFolders;
    std::optional<std::string> m_selectedGroupID;
    std::optional<kestrune::DuplicateCleanupService::Outcome> m_lastOutcome;
    bool m_resultIsStale = false;
    std::optional<std::string> m_scopePath;
    std::optional<std::string> m_resultScope;
    std::optional<std::set<kestrune::FileCategory>> m_resultCategories;
    std::optional<std::string> m_pendingScope;
    // Refreshes our own removal asked for: they change nothing listed.
    int m_ownRemovalRefreshes = 0;
    // Find Again is waiting for the pending changes to be applied.
    bool m_searchAfterRefresh = false;

    // The running search: its stop source, its number (only the newest
    // number may write back) and the folder it covers.
    std::optional<std::stop_source> m_searchStop;
    std::uint64_t m_searchNumber = 0;
    std::string m_searchScope;
    // The digests of the last finished search, which the next one reuses for
    // files that did not change since.
    std::shared_ptr<const kestrune::DigestTable> m_digests;
    // Ownership judged for the home and the preferred folders; rebuilt when they change.
    std::optional<kestrune::FileOwnershipClassifier> m_classifier;
    std::chrono::steady_clock::duration m_lastPublishDelay{};
};

// The names of cloud drives as the user knows them: "iCloud Drive",
// "OneDrive", or another provider's own name. In the set's order.
[[nodiscard]] std::vector<std::string> cloudProviderNames(const std::set<kestrune::CloudProvider>& providers);

// The totals of `selection` over a result and its index. Pure; any thread.
[[nodiscard]] DuplicateSelectionTotals countSelection(const kestrune::DuplicateScanResult& result,
                                                      const DuplicateResultIndex& index,
                                                      const std::set<std::string>& selection,
                                                      const std::vector<std::string>& protectedFolders);
[[nodiscard]] DuplicateResultIndex indexResult(const kestrune::DuplicateScanResult& result);
// The copies the first selection chooses (DuplicateSelection::autoSelect),
// as their places in `groups`, in group and file order. Pure; any thread.
[[nodiscard]] std::vector<DuplicateFileRef> autoSelectedCopies(
    const std::vector<kestrune::DuplicateGroup>& groups, kestrune::DuplicateSelectionStrategy strategy,
    const std::vector<std::string>& preferred, const std::vector<std::string>& protectedFolders,
    const std::optional<kestrune::FileOwnershipClassifier>& classifier);

}  // namespace stellwick
