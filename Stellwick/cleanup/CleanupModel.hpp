#pragma once

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Kestrune/cleanup/CleanupFilter.hpp"
#include "Kestrune/cleanup/CleanupItem.hpp"
#include "Kestrune/scanning/ScanTree.hpp"
#include "Stellwick/app/SectionModel.hpp"
#include "Stellwick/app/SuggestionSources.hpp"

namespace stellwick {

class BackgroundWork;

// The state of the Smart Cleanup section: the category results of the last
// analysis, the chosen category, the ticked paths, the filter, the scope
// (this computer or one cloud drive folder), the cloud items waiting for a
// permanent deletion and the count of unavailable simulators. Analyses and
// the simulator tool run on worker threads; their results come back as
// queued calls and are dropped once the model is gone. GUI thread only.
class CleanupModel final : public SectionModel, public CleanupSuggestionSource {
    Q_OBJECT
public:
    using TimePoint = kestrune::ScanTree::Clock::time_point;

    explicit CleanupModel(AppModel& app);
    ~CleanupModel() override;

    // --- Observed state; a write notifies only when the value changes -------------
    [[nodiscard]] const std::vector<kestrune::CleanupCategoryResult>& results() const { return m_results; }
    void setResults(std::vector<kestrune::CleanupCategoryResult> results);
    [[nodiscard]] std::optional<kestrune::CleanupCategory> selectedCategory() const { return m_selectedCategory; }
    void setSelectedCategory(std::optional<kestrune::CleanupCategory> category);
    [[nodiscard]] const std::set<std::string>& selection() const { return m_selection; }
    void setSelection(std::set<std::string> selection);
    // Each call is its own observed change, also when nothing changes.
    void insertIntoSelection(const std::string& path);
    void removeFromSelection(const std::string& path);
    [[nodiscard]] const kestrune::CleanupFilter& filter() const { return m_filter; }
    void setFilter(kestrune::CleanupFilter filter);
    // True while any analysis runs (one may run beside another).
    [[nodiscard]] bool isAnalyzing() const override { return m_runningAnalyses > 0 || m_waitsForRecord; }
    [[nodiscard]] bool isAnalysisCurrent() const override;
    [[nodiscard]] const std::optional<TimePoint>& analyzedTreeDate() const { return m_analyzedTreeDate; }
    // None: this computer (the current scan). A path: one cloud drive's root.
    [[nodiscard]] const std::optional<std::string>& cloudRoot() const { return m_cloudRoot; }
    // A change empties the results, the selection, the analysed date and the
    // kept cloud tree, then analyses the new scope.
    void setCloudRoot(std::optional<std::string> root);
    [[nodiscard]] const TreePtr& cloudTree() const { return m_cloudTree; }
    void setCloudTree(TreePtr tree);  // always notifies
    [[nodiscard]] const std::vector<kestrune::CleanupItem>& cloudDeleteCandidates() const {
        return m_cloudDeleteCandidates;
    }
    void setCloudDeleteCandidates(std::vector<kestrune::CleanupItem> items);
    [[nodiscard]] int unavailableSimulators() const { return m_unavailableSimulators; }

    // --- Analysis -------------------------------------------------------------------------
    // Analyses when the results are missing or describe another tree.
    void analyzeIfNeeded() override;
    // Analyses the current scope now; the old results stay until the new arrive.
    void analyze();
    // After a finished scan: no results, no selection, no analysed date.
    void clearResults() override;
    [[nodiscard]] bool isShowingCloudDrive() const override { return m_cloudRoot.has_value(); }
    [[nodiscard]] bool isBusy() const override { return isAnalyzing(); }

    // --- Questions of the screens -------------------------------------------------------
    // The provider's name of a cloud drive root, else the path's last component.
    [[nodiscard]] QString cloudRootName(const std::string& path) const;
    // The category's items that pass the filter, in result order.
    [[nodiscard]] std::vector<kestrune::CleanupItem> items(kestrune::CleanupCategory category) const;
    // The same as positions in the category's result (no copies), for large lists.
    [[nodiscard]] std::vector<std::size_t> itemIndices(kestrune::CleanupCategory category) const;
    // The category's result, or null when the results hold none.
    [[nodiscard]] const kestrune::CleanupCategoryResult* result(kestrune::CleanupCategory category) const;
    // The result items whose path is ticked, each path once, in result order;
    // an item listed in several categories is the one of the category it was
    // ticked in.
    [[nodiscard]] std::vector<kestrune::CleanupItem> selectedItems() const;
    // Categories with items, fast-growing folders left out, most recoverable first.
    [[nodiscard]] std::vector<kestrune::CleanupCategoryResult> recommendations() const;

    // --- Unavailable simulators -----------------------------------------------------------
    // Recounts in the background unless the simulator folder is missing or
    // the run is sandboxed.
    void refreshUnavailableSimulators();
    // Has the developer tool delete them all, then recounts.
    void deleteUnavailableSimulators();
    [[nodiscard]] bool coreSimulatorFolderExists() const;
    [[nodiscard]] std::string coreSimulatorFolder() const;
    // The developer tools' launcher; "/usr/bin/xcrun" unless a test replaces it.
    void setSimulatorTool(std::string program) { m_simulatorTool = std::move(program); }

    // --- Removal ---------------------------------------------------------------------------
    // Moves the ticked items (fast-growing folders left out) to the Trash as one
    // batch, then prunes the results and collects the cloud drives' items the
    // Trash refused as cloud deletion candidates; any other refusal goes to
    // the failure alert. `done` runs afterwards (at once when there
    // is nothing to move).
    void trashSelected(std::function<void()> done = {});
    // Deletes the items from their cloud drives for good, prunes the results
    // and empties the candidates.
    void deleteFromCloud(std::vector<kestrune::CleanupItem> items, std::function<void()> done = {});
    // Takes the items with exactly these paths out of every result and out of the selection.
    void removeFromResults(const std::set<std::string>& paths);

    // --- What the Dashboard reads -----------------------------------------------------------
    [[nodiscard]] std::vector<Suggestion> suggestions() const override;
    void selectCategory(kestrune::CleanupCategory category) override { setSelectedCategory(category); }
    void observeSuggestions(QObject* context, std::function<void()> changed) override;

signals:
    void resultsChanged();
    void selectedCategoryChanged();
    void selectionChanged();
    void filterChanged();
    void isAnalyzingChanged();
    void analyzedTreeDateChanged();
    void cloudRootChanged();
    void cloudTreeChanged();
    void cloudDeleteCandidatesChanged();
    void unavailableSimulatorsChanged();

private:
    void analyzeThisComputer();
    void lastScanRecorded();
    void scanRecordingEnded();
    void analyzeCloudDrive(const std::string& root);
    void beginAnalysis();
    void endAnalysis();
    void setAnalyzedTreeDate(std::optional<TimePoint> date);
    void setUnavailableSimulators(int count);

    std::vector<kestrune::CleanupCategoryResult> m_results;
    std::optional<kestrune::CleanupCategory> m_selectedCategory;
    std::set<std::string> m_selection;
    std::map<std::string, kestrune::CleanupCategory> m_tickedIn;  // the category each ticked path was ticked in
    kestrune::CleanupFilter m_filter;
    int m_runningAnalyses = 0;
    // An analysis of this computer waits while the finished scan is recorded,
    // and is analysing meanwhile.
    bool m_waitsForRecord = false;
    std::optional<TimePoint> m_analyzedTreeDate;
    // The recorded scan the last analysis of this computer compared with its
    // predecessor.
    std::optional<std::int64_t> m_analyzedScanID;
    std::optional<std::string> m_cloudRoot;
    TreePtr m_cloudTree;
    std::vector<kestrune::CleanupItem> m_cloudDeleteCandidates;
    int m_unavailableSimulators = 0;
    std::string m_simulatorTool = "/usr/bin/xcrun";
    // The last category's filtered positions: the header and the table both
    // ask after every change of the filter or the results.
    struct IndexCache {
        kestrune::CleanupCategory category{};
        std::vector<std::size_t> indices;
    };
    mutable std::optional<IndexCache> m_indexCache;
    std::unique_ptr<BackgroundWork> m_background;  // last, so its work ends first
};

// The application's one cleanup model.
[[nodiscard]] CleanupModel& cleanupModel(AppModel& app);

}  // namespace stellwick
