/*
 * Analyses this computer or one cloud drive in the background and turns what is found into the
 * lists, ticks and batches that the screens use. The scope in m_cloudRoot picks the branch; the
 * worker part runs on captured values, and the completion checks that its tree or drive is still
 * the current one before it writes results, date and category. Signals about recorded scans can
 * hold back a local analysis or repeat it. Running analyses are counted, so a begin needs its
 * matching end on every path out. Removals go to the application as a batch, and the paths that
 * succeeded are then pruned from results and ticks.
 */
#include "Stellwick/cleanup/CleanupModel.hpp"

#include <algorithm>
#include <chrono>
#include <unordered_map>
#include <unordered_set>

#include "Kestrune/cleanup/CleanupEngine.hpp"
#include "Kestrune/fileops/FileOperationRequest.hpp"
#include "Kestrune/foundation/FileStat.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Kestrune/foundation/SandboxEnvironment.hpp"
#include "Kestrune/scanning/FileScanner.hpp"
#include "Kestrune/storage/StorageStore.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/app/AppSettings.hpp"
#include "Stellwick/app/Background.hpp"
#include "Stellwick/app/CloudRefusal.hpp"
#include "Stellwick/cleanup/UnavailableSimulators.hpp"

namespace stellwick {
namespace {

using kestrune::CleanupCategory;
using kestrune::CleanupCategoryResult;
using kestrune::CleanupItem;

constexpr std::int64_t folderChangeDepth = 6;

// The engine and the filter both take their present moment from here. It is the system clock, so
// it jumps when the user sets the clock; the fraction of a second is kept.
double secondsNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Nothing under a folder the user protected is offered, whatever the engine
// found there: the file service would refuse it at the move anyway.
void dropProtected(std::vector<CleanupCategoryResult>& results, const std::vector<std::string>& protectedFolders) {
    if (protectedFolders.empty()) return;
    // The folders are standardised once, before the loops. Item paths are compared as they are, so
    // they must already be in standard form.
    std::vector<std::string> folders;
    for (const auto& folder : protectedFolders) folders.push_back(kestrune::PathUtilities::standardize(folder));
    for (auto& result : results) {
        // Only items are erased. A category that loses all of them stays in the list, so positions
        // still match the list before; the constructor's handler relies on that.
        std::erase_if(result.items, [&](const CleanupItem& item) {
            return std::any_of(folders.begin(), folders.end(), [&](const std::string& folder) {
                return kestrune::PathUtilities::isWithinStandardPath(item.path, folder, true);
            });
        });
    }
}

// The first category with items; on a cloud drive, else the first at all.
std::optional<CleanupCategory> firstCategory(const std::vector<CleanupCategoryResult>& results, bool orFirst) {
    // Result order decides, not size: with 0, 3 and 9 items in three categories, the second is
    // chosen.
    for (const auto& result : results) {
        if (!result.items.empty()) return result.category;
    }
    if (orFirst && !results.empty()) return results.front().category;
    return std::nullopt;
}

// The expected state of each item that is a regular file now: the size,
// date and identity the scan found, which the file service compares before
// it moves it.
std::map<std::string, kestrune::ExpectedItemState> expectedStates(const std::vector<CleanupItem>& items) {
    std::map<std::string, kestrune::ExpectedItemState> expected;
    for (const auto& item : items) {
        // lstat does not follow a symbolic link, so a link gets no expected state, and neither
        // does a folder or an item that is gone.
        const auto stat = kestrune::FileStat::lstat(item.path);
        if (!stat || !stat->isRegularFile()) continue;
        // The stat above only settles the type. The values come from the scan: those of the fresh
        // stat would describe the file as it is now and hide a change made since.
        expected[item.path] =
            kestrune::ExpectedItemState{item.path, item.logicalSize, item.modified, item.identity};
    }
    return expected;
}

std::set<std::string> succeededSources(const kestrune::BatchOperationResult& result) {
    std::set<std::string> paths;
    for (const auto& outcome : result.succeededOutcomes()) paths.insert(outcome.sourcePath);
    return paths;
}

}  // namespace

CleanupModel::CleanupModel(AppModel& app)
    : SectionModel(app, SectionModelKind::cleanup), m_background(std::make_unique<BackgroundWork>(this)) {
    // isBusy() is isAnalyzing(), so the base class's signal has to follow this one.
    connect(this, &CleanupModel::isAnalyzingChanged, this, &SectionModel::busyChanged);
    connect(&app, &AppModel::lastScanChanged, this, &CleanupModel::lastScanRecorded);
    connect(&app, &AppModel::isRecordingScanChanged, this, &CleanupModel::scanRecordingEnded);
    // A folder protected after the analysis takes its items off the list at once.
    connect(&app.settings(), &AppSettings::protectedFoldersChanged, this, [this] {
        // Works on a copy, since m_results is still needed to tell which paths went. Lifting a
        // protection brings nothing back here: dropped items return only with a new analysis.
        std::vector<CleanupCategoryResult> kept = m_results;
        dropProtected(kept, this->app().settings().protectedFolders());
        std::set<std::string> gone;
        // The same index means the same category in both lists, because dropProtected removes
        // items and leaves the categories in place.
        for (std::size_t index = 0; index < kept.size(); ++index) {
            std::set<std::string> left;
            for (const auto& item : kept[index].items) left.insert(item.path);
            for (const auto& item : m_results[index].items) {
                if (!left.contains(item.path)) gone.insert(item.path);
            }
        }
        // Also unticks the paths, and does nothing when no item was affected.
        removeFromResults(gone);
    });
}

// Called in the destructor's body, while all members that a completion could touch are still
// alive.
CleanupModel::~CleanupModel() { m_background->shutdown(); }

// --- State -------------------------------------------------------------------------------------

void CleanupModel::setResults(std::vector<CleanupCategoryResult> results) {
    // The selection is left alone. A ticked path that the new results lack stays in m_selection,
    // but selectedItems() does not return it.
    if (results == m_results) return;
    m_results = std::move(results);
    // The cache holds positions in the old item lists, so it must go before the signal: a listener
    // that asks for indices would otherwise get stale ones.
    m_indexCache.reset();
    emit resultsChanged();
}

void CleanupModel::setSelectedCategory(std::optional<CleanupCategory> category) {
    if (category == m_selectedCategory) return;
    m_selectedCategory = category;
    emit selectedCategoryChanged();
}

void CleanupModel::setSelection(std::set<std::string> selection) {
    if (selection == m_selection) return;
    // A path newly ticked is ticked in the category shown.
    std::erase_if(m_tickedIn, [&](const auto& ticked) { return !selection.contains(ticked.first); });
    // m_selection still holds the old ticks here, which is how new ones are recognised. Going from
    // {a} to {a, b} while category X is shown records X for b, and a keeps its earlier category.
    // With no category shown nothing is recorded, and selectedItems() takes the first listing.
    if (m_selectedCategory) {
        for (const std::string& path : selection) {
            if (!m_selection.contains(path)) m_tickedIn[path] = *m_selectedCategory;
        }
    }
    m_selection = std::move(selection);
    emit selectionChanged();
}

void CleanupModel::insertIntoSelection(const std::string& path) {
    const bool added = m_selection.insert(path).second;
    // A path that was ticked already keeps the category it was ticked in, as in setSelection().
    if (added && m_selectedCategory) m_tickedIn[path] = *m_selectedCategory;
    emit selectionChanged();
}

void CleanupModel::removeFromSelection(const std::string& path) {
    m_selection.erase(path);
    m_tickedIn.erase(path);
    emit selectionChanged();
}

void CleanupModel::setFilter(kestrune::CleanupFilter filter) {
    if (filter == m_filter) return;
    m_filter = std::move(filter);
    // The cache is keyed by category alone, so it cannot notice a new filter by itself.
    m_indexCache.reset();
    emit filterChanged();
}

void CleanupModel::setAnalyzedTreeDate(std::optional<TimePoint> date) {
    if (date == m_analyzedTreeDate) return;
    m_analyzedTreeDate = date;
    emit analyzedTreeDateChanged();
}

void CleanupModel::setCloudRoot(std::optional<std::string> root) {
    if (root == m_cloudRoot) return;
    // Set before all else: analyze() branches on it, and a cloud analysis still running compares
    // its own root with it to learn that it is out of date.
    m_cloudRoot = std::move(root);
    emit cloudRootChanged();
    setResults({});
    setSelection({});
    setAnalyzedTreeDate(std::nullopt);
    // Must come before analyze(), which prefers a kept tree: the new drive would otherwise be
    // analysed with the tree of the old one.
    setCloudTree(nullptr);
    analyze();
}

void CleanupModel::setCloudTree(TreePtr tree) {
    m_cloudTree = std::move(tree);
    emit cloudTreeChanged();
}

void CleanupModel::setCloudDeleteCandidates(std::vector<CleanupItem> items) {
    if (items == m_cloudDeleteCandidates) return;
    m_cloudDeleteCandidates = std::move(items);
    emit cloudDeleteCandidatesChanged();
}

void CleanupModel::setUnavailableSimulators(int count) {
    if (count == m_unavailableSimulators) return;
    m_unavailableSimulators = count;
    emit unavailableSimulatorsChanged();
}

// --- Analysis ----------------------------------------------------------------------------------

void CleanupModel::beginAnalysis() {
    // isAnalyzing() also covers the wait for a record, so the signal marks the step from idle to
    // busy and not each start.
    const bool was = isAnalyzing();
    ++m_runningAnalyses;
    if (!was) emit isAnalyzingChanged();
}

// Counted rather than cleared by whichever ends first: an analysis whose
// scope changed under it must not leave the flag set for ever, and one that
// ends beside a newer run must not clear it while that one still works.
void CleanupModel::endAnalysis() {
    if (m_runningAnalyses == 0) return;
    --m_runningAnalyses;
    // With two analyses running, the first end goes from 2 to 1 in silence and the second signals.
    // A pending wait for a record keeps the state busy even at 0.
    if (!isAnalyzing()) emit isAnalyzingChanged();
}

bool CleanupModel::isAnalysisCurrent() const {
    if (m_cloudRoot) return m_analyzedTreeDate.has_value();
    const TreePtr& tree = app().tree();
    // Without an analysed date the comparison is false, so results that were cleared do not count
    // as current.
    return tree && m_analyzedTreeDate == tree->scanDate();
}

void CleanupModel::analyzeIfNeeded() {
    if (m_cloudRoot) {
        // After a change of drive, a refused access or failed scan leaves the results empty, so
        // the next call tries again.
        if (m_results.empty() && !isAnalyzing()) analyze();
        return;
    }
    const TreePtr& tree = app().tree();
    // This check keeps a second analysis from starting here; analyze() itself has none and may run
    // beside another.
    if (!tree || app().isLiveScan() || isAnalyzing()) return;
    if (m_analyzedTreeDate && *m_analyzedTreeDate == tree->scanDate()) return;
    analyze();
}

void CleanupModel::analyze() {
    if (m_cloudRoot) {
        analyzeCloudDrive(*m_cloudRoot);
    } else {
        analyzeThisComputer();
    }
}

void CleanupModel::clearResults() {
    // The chosen category stays, and the next analysis of this computer keeps it, since it picks
    // one only when none is chosen.
    setResults({});
    setSelection({});
    setAnalyzedTreeDate(std::nullopt);
}

void CleanupModel::analyzeThisComputer() {
    // A copy of the pointer keeps this tree alive for the worker and later serves to tell whether
    // the application still shows the same one.
    TreePtr tree = app().tree();
    if (!tree || app().isLiveScan()) return;
    // A finished scan is analysed once it is recorded, so that the analysis
    // compares it with the scan before it (the folders that grew); analysing
    // it before as well analysed every scan twice.
    if (app().isRecordingScan()) {
        // A repeated call during the wait changes nothing and signals nothing.
        // scanRecordingEnded() ends the wait.
        const bool was = isAnalyzing();
        m_waitsForRecord = true;
        if (!was) emit isAnalyzingChanged();
        return;
    }
    beginAnalysis();
    // Read before the job starts, so that the completion notes the scan that was really compared,
    // even if another has been recorded by then.
    std::optional<std::int64_t> lastScanID;
    if (app().lastScan()) lastScanID = app().lastScan()->id;
    // Settings and folders are captured as they stand now, so a later change does not reach a
    // running job. The store is a plain pointer and has to outlive the job.
    m_background->run(
        [tree, configuration = app().settings().cleanup(), library = app().library(), store = &app().store(), lastScanID,
         protectedFolders = app().settings().protectedFolders()](std::stop_token) {
            std::vector<kestrune::FolderChange> changes;
            if (lastScanID) {
                // The changes between the previous recorded scan of this root
                // and the last one; store errors only cost the growth category.
                auto scans = store->scans(tree->rootPath(), 2);
                // Relies on the newest scan coming first. With scans 8 and 5, back() is 5 and the
                // changes from 5 to 8 are read; with 8 alone, back() is 8 itself and there is
                // nothing to compare.
                if (scans && !scans->empty() && scans->back().id != *lastScanID) {
                    if (auto found = store->folderChanges(scans->back().id, *lastScanID, folderChangeDepth)) {
                        changes = std::move(*found);
                    }
                }
            }
            const kestrune::CleanupEngine engine(library, protectedFolders);
            auto results = engine.analyze(*tree, configuration, changes, std::nullopt, false, secondsNow());
            dropProtected(results, protectedFolders);
            return results;
        },
        [this, tree, lastScanID](std::vector<CleanupCategoryResult> results) {
            // The tree was replaced meanwhile (a new scan, the refresh after an
            // undo): what was found describes the old one, and the new one
            // could not start its own analysis beside this one.
            if (tree != app().tree()) {
                // The end has to come first: analyzeIfNeeded() returns at once while an analysis
                // counts as running.
                endAnalysis();
                analyzeIfNeeded();
                return;
            }
            setResults(std::move(results));
            setAnalyzedTreeDate(tree->scanDate());
            m_analyzedScanID = lastScanID;
            endAnalysis();
            // A category the user chose survives a new analysis, even when it has no items now.
            if (!m_selectedCategory) setSelectedCategory(firstCategory(m_results, false));
            // Catches a record that arrived while this analysis ran, when its signal was ignored.
            // Started without a scan ID and now finding 8, it analyses once more; that run notes
            // 8, so the repetition stops. It must follow endAnalysis(), as it returns while one is
            // running.
            lastScanRecorded();
        });
}

void CleanupModel::scanRecordingEnded() {
    // The signal reports a change in either direction, so the start of a recording is filtered out
    // here.
    if (!m_waitsForRecord || app().isRecordingScan()) return;
    // The analysis waited for starts as the wait ends: analysing throughout.
    m_waitsForRecord = false;
    if (isAnalyzing()) return;  // another analysis runs; it looks again as it ends
    analyzeIfNeeded();
    // When nothing was started, for instance because the tree is gone, no other call would
    // announce that the wait is over.
    if (!isAnalyzing()) emit isAnalyzingChanged();
}

// An analysis that started before the scan it analysed was recorded (asked
// for from a screen, or of a scan restored at start) could not compare the
// scan with the one before it: the folders that grew are only found once the
// record exists. Analyse again then.
void CleanupModel::lastScanRecorded() {
    const TreePtr& tree = app().tree();
    if (m_cloudRoot || isAnalyzing() || !tree || app().isLiveScan() || !app().lastScan()) return;
    // Results of another tree are left to analyzeIfNeeded(). An equal ID means that this scan has
    // already been compared, and repeating the work would find nothing new.
    if (m_analyzedTreeDate != tree->scanDate() || m_analyzedScanID == app().lastScan()->id) return;
    analyze();
}

void CleanupModel::analyzeCloudDrive(const std::string& root) {
    // Counted before access is requested, so a refusal has to end it too; the earlier results then
    // stay as they are.
    beginAnalysis();
    if (!app().requestFolderAccess(root)) {
        endAnalysis();
        return;
    }
    // A kept tree of the drive first, then the application's tree when it
    // holds the drive's contents, else a scan of the drive itself. A folder
    // the scan did not enter (another volume, unreadable) holds nothing there.
    TreePtr tree = m_cloudTree;
    bool borrowed = false;
    if (!tree) {
        if (const TreePtr& appTree = app().tree()) {
            if (const auto index = appTree->index(root)) {
                const auto& entry = appTree->entry(*index);
                if (!entry.flags.contains(kestrune::ScanEntryFlags::otherDevice) &&
                    !entry.flags.contains(kestrune::ScanEntryFlags::unreadable)) {
                    tree = appTree;
                    borrowed = true;
                }
            }
        }
    }
    // The tree travels with the results, so that the date and the kept tree stored later belong to
    // what was analysed.
    struct Outcome {
        TreePtr tree;
        std::vector<CleanupCategoryResult> results;
    };
    m_background->run(
        [tree, root, library = app().library(), protectedFolders = app().settings().protectedFolders()](
            std::stop_token stop) -> std::optional<Outcome> {
            TreePtr chosen = tree;
            if (!chosen) {
                auto scanned = kestrune::FileScanner().scan(root, stop);
                // A failed scan gives no outcome at all, which the completion can tell from a
                // drive where nothing was found.
                if (!scanned) return std::nullopt;
                chosen = std::make_shared<const kestrune::ScanTree>(std::move(*scanned));
            }
            const kestrune::CleanupEngine engine(library, protectedFolders);
            // The root is passed along because a borrowed tree may reach beyond the drive. The
            // user's cleanup settings are not used here, and the empty list means no growth
            // comparison.
            auto results = engine.analyze(*chosen, kestrune::CleanupConfiguration::folderScoped(), {}, root, true,
                                          secondsNow());
            dropProtected(results, protectedFolders);
            return Outcome{chosen, std::move(results)};
        },
        [this, root, borrowed](std::optional<Outcome> outcome) {
            // A scope that changed meanwhile drops what was found for the old one.
            if (!outcome || m_cloudRoot != root) {
                endAnalysis();
                return;
            }
            // A borrowed tree is not kept: the application may replace its own tree, and later
            // analyses would go on using the old one.
            setCloudTree(borrowed ? nullptr : outcome->tree);
            setResults(std::move(outcome->results));
            setAnalyzedTreeDate(outcome->tree->scanDate());
            endAnalysis();
            // Unlike the analysis of this computer, this replaces the chosen category each time.
            setSelectedCategory(firstCategory(m_results, true));
        });
}

// --- Questions -----------------------------------------------------------------------------------

QString CleanupModel::cloudRootName(const std::string& path) const {
    for (const auto& root : app().cloud().roots()) {
        // The match is exact, so another spelling of the same folder falls through to its last
        // component.
        if (root.path == path) return QString::fromStdString(root.provider.displayName());
    }
    return QString::fromStdString(kestrune::PathUtilities::lastPathComponent(path));
}

const CleanupCategoryResult* CleanupModel::result(CleanupCategory category) const {
    const auto found = std::find_if(m_results.begin(), m_results.end(),
                                    [&](const CleanupCategoryResult& result) { return result.category == category; });
    // Points into m_results, so it must not be kept across a change of the results.
    return found == m_results.end() ? nullptr : &*found;
}

std::vector<std::size_t> CleanupModel::itemIndices(CleanupCategory category) const {
    if (m_indexCache && m_indexCache->category == category) return m_indexCache->indices;
    std::vector<std::size_t> indices;
    const CleanupCategoryResult* found = result(category);
    if (!found) return indices;
    // Taken once, so all items are judged at the same moment. Cached positions are not judged
    // again as time passes, only after the cache is dropped.
    const double now = secondsNow();
    indices.reserve(found->items.size());
    for (std::size_t index = 0; index < found->items.size(); ++index) {
        // Positions refer to the unfiltered list: if the first and fourth of four items pass, the
        // result is 0 and 3.
        if (m_filter.matches(found->items[index], now)) indices.push_back(index);
    }
    // One category is remembered at a time; asking for another replaces it.
    m_indexCache = IndexCache{category, indices};
    return indices;
}

std::vector<CleanupItem> CleanupModel::items(CleanupCategory category) const {
    std::vector<CleanupItem> items;
    const CleanupCategoryResult* found = result(category);
    if (!found) return items;
    for (const std::size_t index : itemIndices(category)) items.push_back(found->items[index]);
    return items;
}

std::vector<CleanupItem> CleanupModel::selectedItems() const {
    std::vector<CleanupItem> items;
    // The filter plays no part below: a ticked item that it hides is still returned, and so is
    // moved by trashSelected().
    if (m_selection.empty()) return items;
    std::unordered_map<std::string, std::size_t> taken;
    for (const auto& result : m_results) {
        for (const auto& item : result.items) {
            if (!m_selection.contains(item.path)) continue;
            // Remembers the slot of a path's first listing. For a path listed in A and B and
            // ticked in B, A's item takes the slot and B's then replaces it there, so the path
            // appears once and the order holds.
            const auto [place, isFirst] = taken.emplace(item.path, items.size());
            if (isFirst) {
                items.push_back(item);
                continue;
            }
            const auto ticked = m_tickedIn.find(item.path);
            if (ticked != m_tickedIn.end() && ticked->second == result.category) items[place->second] = item;
        }
    }
    return items;
}

std::vector<CleanupCategoryResult> CleanupModel::recommendations() const {
    std::vector<CleanupCategoryResult> shown;
    for (const auto& result : m_results) {
        if (!result.items.empty() && result.category != CleanupCategory::fastGrowingFolders) shown.push_back(result);
    }
    // Stable, so equal amounts keep their result order: 5, 9, 5 becomes 9 and then the two fives
    // as they stood.
    std::stable_sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) {
        return a.totalRecoverable() > b.totalRecoverable();
    });
    return shown;
}

std::vector<CleanupSuggestionSource::Suggestion> CleanupModel::suggestions() const {
    std::vector<Suggestion> suggestions;
    for (const auto& result : recommendations()) {
        suggestions.push_back({result.category, static_cast<std::int64_t>(result.items.size()),
                               result.totalRecoverable()});
    }
    return suggestions;
}

void CleanupModel::observeSuggestions(QObject* context, std::function<void()> changed) {
    // Both connections end by themselves when the context object is destroyed.
    connect(this, &CleanupModel::resultsChanged, context, changed);
    connect(this, &CleanupModel::isAnalyzingChanged, context, changed);
}

// --- Unavailable simulators ---------------------------------------------------------------------

std::string CleanupModel::coreSimulatorFolder() const {
    return kestrune::PathUtilities::joined(app().home(), "Library/Developer/CoreSimulator");
}

bool CleanupModel::coreSimulatorFolderExists() const {
    // A symbolic link at this path counts as existing, even when its target is missing.
    return kestrune::FileStat::lstat(coreSimulatorFolder()).has_value();
}

void CleanupModel::refreshUnavailableSimulators() {
    // An early return leaves the last count as it was and does not reset it to zero.
    if (!coreSimulatorFolderExists()) return;
    if (kestrune::SandboxEnvironment::isSandboxed() || app().environment().sandboxed) return;
    m_background->run([tool = m_simulatorTool](std::stop_token) { return UnavailableSimulators::count(tool); },
                      [this](int count) { setUnavailableSimulators(count); });
}

void CleanupModel::deleteUnavailableSimulators() {
    // What the tool reports is ignored: the recount is all the user learns.
    m_background->run(
        [tool = m_simulatorTool](std::stop_token) {
            (void)UnavailableSimulators::runSimctl(tool, {"delete", "unavailable"});
        },
        [this] { refreshUnavailableSimulators(); });
}

// --- Removal -------------------------------------------------------------------------------------

void CleanupModel::trashSelected(std::function<void()> done) {
    std::vector<CleanupItem> items = selectedItems();
    // Goes by the category selectedItems() settled on: a path ticked among the fast-growing
    // folders is left out even when another category lists it too. Its tick remains.
    std::erase_if(items, [](const CleanupItem& item) { return item.category == CleanupCategory::fastGrowingFolders; });
    if (items.empty()) {
        if (done) done();
        return;
    }
    auto expected = expectedStates(items);
    std::vector<kestrune::FileOperationRequest> requests;
    requests.reserve(items.size());
    for (const auto& item : items) requests.push_back({kestrune::FileOperationRequest::Trash{item.path}});
    app().performBatch(
        std::move(requests), std::move(expected), /*handlesCloudRefusals=*/true,
        [this, items, done](const kestrune::BatchOperationResult& result) {
            // Of three items where the first is moved, the second refused by the cloud and the
            // third fails otherwise, only the first leaves the results. The others stay listed and
            // ticked, and the second becomes a candidate.
            removeFromResults(succeededSources(result));
            std::set<std::string> refused;
            for (const auto& outcome : result.failedOutcomes()) {
                if (isCloudRefusal(outcome)) refused.insert(outcome.sourcePath);
            }
            std::vector<CleanupItem> candidates;
            // Walks the captured items, since an outcome is matched by path alone while a
            // candidate needs the whole item. Their order is kept.
            for (const auto& item : items) {
                if (refused.contains(item.path)) candidates.push_back(item);
            }
            // Also called with an empty list, which clears candidates left from an earlier batch.
            setCloudDeleteCandidates(std::move(candidates));
            if (done) done();
        });
}

void CleanupModel::deleteFromCloud(std::vector<CleanupItem> items, std::function<void()> done) {
    if (items.empty()) {
        setCloudDeleteCandidates({});
        if (done) done();
        return;
    }
    auto expected = expectedStates(items);
    std::vector<kestrune::FileOperationRequest> requests;
    for (const auto& item : items) requests.push_back({kestrune::FileOperationRequest::DeleteFromCloud{item.path}});
    app().performBatch(std::move(requests), std::move(expected), /*handlesCloudRefusals=*/false,
                       [this, done](const kestrune::BatchOperationResult& result) {
                           removeFromResults(succeededSources(result));
                           // Emptied whatever the outcome. An item that could not be deleted stays
                           // in the results and can be ticked and tried again.
                           setCloudDeleteCandidates({});
                           if (done) done();
                       });
}

void CleanupModel::removeFromResults(const std::set<std::string>& paths) {
    if (paths.empty()) return;
    std::vector<CleanupCategoryResult> pruned = m_results;
    bool removed = false;
    for (auto& result : pruned) {
        // A path listed in several categories goes from each of them. Paths must match exactly:
        // removing /a/b leaves /a/b/c listed.
        removed |= std::erase_if(result.items, [&](const CleanupItem& item) { return paths.contains(item.path); }) > 0;
    }
    if (removed) {
        m_results = std::move(pruned);
        m_indexCache.reset();
        emit resultsChanged();
    }
    // Ticks are dropped even when no result held the path. setSelection() also clears the category
    // noted for them and signals only on a change.
    std::set<std::string> selection = m_selection;
    for (const auto& path : paths) selection.erase(path);
    setSelection(std::move(selection));
}

// The cast is unchecked: it holds only as long as the application's cleanup section really is a
// CleanupModel.
CleanupModel& cleanupModel(AppModel& app) { return static_cast<CleanupModel&>(app.cleanup()); }

}  // namespace stellwick
