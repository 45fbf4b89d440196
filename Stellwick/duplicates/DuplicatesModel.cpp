/*
 * Searches the scanned tree for duplicates, holds the newest result with its path index, selection
 * and totals, and moves selected copies to the Trash. A search runs on a worker with copies of the
 * options, prepares result, index, first selection and totals there, and hands them to the GUI
 * thread as one Published value. A search number tells the current search from a replaced or
 * cancelled one. Index and totals describe one particular result, so they change together with it
 * before listeners are told. A removal shrinks the result in place of a new search.
 */
#include "Stellwick/duplicates/DuplicatesModel.hpp"

#include <QStringList>

#include <algorithm>
#include <exception>
#include <mutex>
#include <span>
#include <string_view>
#include <thread>
#include <utility>

#include "Kestrune/duplicates/DigestTable.hpp"
#include "Kestrune/duplicates/DuplicateFinder.hpp"
#include "Kestrune/foundation/InParallel.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Kestrune/scanning/HugePages.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/app/AppSettings.hpp"
#include "Stellwick/app/Background.hpp"
#include "Stellwick/app/PreferencesStore.hpp"

namespace stellwick {

using kestrune::DuplicateCandidate;
using kestrune::DuplicateCleanupService;
using kestrune::DuplicateScanOptions;
using kestrune::DuplicateScanProgress;
using kestrune::DuplicateScanResult;
using kestrune::DuplicateSelectionStrategy;
namespace PathUtilities = kestrune::PathUtilities;

namespace {

// Progress comes every fifty files from the search's threads; only the newest
// report waits for the GUI thread, so a fast search never floods its queue.
struct ProgressSlot {
    // Guards both fields below, which the search's threads write and the GUI thread reads.
    std::mutex mutex;
    std::optional<DuplicateScanProgress> latest;
    // True while a delivery is queued and has not yet picked up the newest report; until then
    // further reports just replace it.
    bool posted = false;
};

// True when the path lies inside one of the folders. An empty list answers at once, without
// looking at the path.
bool inAnyFolder(const std::string& path, const std::vector<std::string>& folders) {
    return !folders.empty() && kestrune::DuplicateSelection::isInsideAnyFolder(path, folders);
}

// Removing one name of a hard-linked file leaves its data in place under the others, and a
// dataless file is counted as giving nothing back. Such copies still count in the selected size,
// but not in the reclaimable one.
bool freesSpace(const DuplicateCandidate& file) { return file.linkCount <= 1 && !file.isDataless; }

}  // namespace

// What a finished search hands from its worker to the GUI thread. The index, selection and totals
// belong to the result beside them. When the search was cancelled or failed, those are not to be
// used, but the digests may still be.
struct DuplicatesModel::Published {
    bool cancelled = false;
    std::optional<QString> failure;
    DuplicateScanResult result;
    DuplicateResultIndex index;
    std::set<std::string> selection;
    DuplicateSelectionTotals totals;
    std::chrono::steady_clock::time_point searchEnded;
    std::shared_ptr<const kestrune::DigestTable> digests;
};

// The names come in the order of the set, so the same providers are listed the same way each time.
std::vector<std::string> cloudProviderNames(const std::set<kestrune::CloudProvider>& providers) {
    std::vector<std::string> names;
    names.reserve(providers.size());
    for (const auto& provider : providers) names.push_back(provider.displayName());
    return names;
}

// A hash table with open addressing: a slot holds a copy's position in m_copies plus one, and zero
// means empty. The slot count is a power of two and at least twice the number of files, so at
// least half the slots stay empty and a probe always meets an end. Ten files get 32 slots, since
// 16 is less than 20.
DuplicateResultIndex::DuplicateResultIndex(const DuplicateScanResult& result) {
    std::size_t files = 0;
    for (const auto& group : result.groups) files += group.files.size();
    // An index without files has no slots at all; find() tests for that before it computes its
    // mask.
    if (files == 0) return;
    std::size_t slotCount = 16;
    while (slotCount < 2 * files) slotCount *= 2;
    // The new slots are zero, which marks them as empty.
    m_slots.resize(slotCount);
    kestrune::prefaultPages(m_slots.data(), m_slots.size() * sizeof(std::uint32_t));
    // The memory has to be reserved before its pages are populated. The number of files is also
    // the upper limit of entries, so the vector does not grow again while it is filled.
    m_copies.reserve(files);
    kestrune::populatePages(m_copies.data(), files * sizeof(Copy));
    // Works as a remainder because the slot count is a power of two: with 32 slots the mask is 31,
    // and a probe at slot 31 goes on at slot 0.
    const std::size_t mask = slotCount - 1;
    for (std::size_t g = 0; g < result.groups.size(); ++g) {
        const auto& group = result.groups[g];
        for (std::size_t f = 0; f < group.files.size(); ++f) {
            const std::string_view path = group.files[f].path;
            // The search for a place starts at the hash and moves on one slot at a time until it
            // finds an empty slot or the same path.
            std::size_t slot = std::hash<std::string_view>{}(path) & mask;
            while (m_slots[slot] != 0 && m_copies[m_slots[slot] - 1].path != path) slot = (slot + 1) & mask;
            if (m_slots[slot] != 0) continue;  // listed before: the first place stands
            m_copies.push_back({path, {static_cast<std::int32_t>(g), static_cast<std::int32_t>(f)}});
            // Stored after the copy was added, so the first copy gets 1 and zero stays free for
            // empty slots.
            m_slots[slot] = static_cast<std::uint32_t>(m_copies.size());
        }
    }
}

// Follows the same probe order as the constructor. Entries are never taken out, so the first empty
// slot proves that the path is not in the result.
std::optional<DuplicateFileRef> DuplicateResultIndex::find(std::string_view path) const {
    if (m_slots.empty()) return std::nullopt;
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t slot = std::hash<std::string_view>{}(path) & mask; m_slots[slot] != 0; slot = (slot + 1) & mask) {
        const Copy& copy = m_copies[m_slots[slot] - 1];
        if (copy.path == path) return copy.ref;
    }
    return std::nullopt;
}

DuplicateResultIndex indexResult(const DuplicateScanResult& result) { return DuplicateResultIndex(result); }

// Chosen on several threads a part of the groups each: one thread choosing
// among tens of thousands of copies took a tenth of a search that read nothing.
std::vector<DuplicateFileRef> autoSelectedCopies(const std::vector<kestrune::DuplicateGroup>& groups,
                                                 DuplicateSelectionStrategy strategy,
                                                 const std::vector<std::string>& preferred,
                                                 const std::vector<std::string>& protectedFolders,
                                                 const std::optional<kestrune::FileOwnershipClassifier>& classifier) {
    // The size of one part, which also decides which vector a part writes to. For 1300 groups the
    // rounded-up division gives three parts, the last with 276 groups.
    constexpr std::size_t groupsPerPart = 512;
    std::vector<std::vector<DuplicateFileRef>> chosen((groups.size() + groupsPerPart - 1) / groupsPerPart);
    kestrune::inParallel<kestrune::NoState>(
        groups.size(), groupsPerPart, static_cast<int>(std::thread::hardware_concurrency()),
        [&](std::size_t first, std::size_t last, kestrune::NoState&) {
            // Each part writes to a vector of its own, so the threads need no lock. The part
            // starting at group 1024 gets vector 2.
            std::vector<DuplicateFileRef>& part = chosen[first / groupsPerPart];
            kestrune::DuplicateSelection::forEachAutoSelected(
                std::span(groups).subspan(first, last - first), strategy, preferred, protectedFolders, classifier,
                [&](std::size_t group, std::size_t file) {
                    // The group number counts from the start of the part and has to be moved to
                    // the whole result: group 5 of the part starting at 1024 is group 1029.
                    part.push_back({static_cast<std::int32_t>(first + group), static_cast<std::int32_t>(file)});
                });
        });
    std::vector<DuplicateFileRef> copies;
    // Joined in the order of the parts, so the outcome does not depend on which thread finished
    // first.
    for (std::vector<DuplicateFileRef>& part : chosen) copies.insert(copies.end(), part.begin(), part.end());
    return copies;
}

namespace {

// Adds one selected copy, at `ref` in the result, to the totals.
void countSelected(DuplicateSelectionTotals& totals, const DuplicateCandidate& file, DuplicateFileRef ref,
                   const std::vector<std::string>& protectedFolders) {
    // Needs selectedPerGroup to have an entry for each group already, so callers size it first.
    // toggle() makes the same changes one step at a time; a total added here has to be added there
    // too.
    ++totals.selectedPerGroup[static_cast<std::size_t>(ref.group)];
    totals.selectedBytes += file.size;
    // Space is counted by what the file occupies on disk, while the selected size above is the
    // length of its contents.
    if (freesSpace(file)) totals.reclaimableBytes += file.allocatedSize;
    if (inAnyFolder(file.path, protectedFolders)) ++totals.protectedSelected;
}

// Counts the groups in which each copy is selected, so that none would be left. It has to run
// once, after the copies are counted. The test for more than zero keeps a group without files from
// passing as fully selected.
void countGroupsWithoutKeeper(DuplicateSelectionTotals& totals, const DuplicateScanResult& result) {
    for (std::size_t g = 0; g < result.groups.size(); ++g) {
        if (totals.selectedPerGroup[g] > 0 &&
            static_cast<std::size_t>(totals.selectedPerGroup[g]) == result.groups[g].files.size()) {
            ++totals.groupsWithoutKeeper;
        }
    }
}

}  // namespace

DuplicateSelectionTotals countSelection(const DuplicateScanResult& result, const DuplicateResultIndex& index,
                                        const std::set<std::string>& selection,
                                        const std::vector<std::string>& protectedFolders) {
    DuplicateSelectionTotals totals;
    // One entry per group, also when nothing is selected, so that toggle() can later step any
    // group's count without resizing.
    totals.selectedPerGroup.assign(result.groups.size(), 0);
    for (const std::string& path : selection) {
        const auto found = index.find(path);
        if (!found) {
            // A selected path that the result does not list has no size or group to count; it is
            // just noted as unknown.
            ++totals.unknownSelected;
            continue;
        }
        const auto& file = result.groups[static_cast<std::size_t>(found->group)].files[static_cast<std::size_t>(found->file)];
        countSelected(totals, file, *found, protectedFolders);
    }
    countGroupsWithoutKeeper(totals, result);
    return totals;
}

DuplicatesModel::DuplicatesModel(AppModel& app)
    : SectionModel(app, SectionModelKind::duplicates), m_work(std::make_unique<BackgroundWork>(this)) {
    // The saved defaults, each only when stored; writing them back makes all
    // three keys exist from the first start on. File types are never among
    // them: a filter saved by an earlier version would narrow every search
    // without showing it anywhere.
    const PreferencesStore& preferences = app.preferences();
    // Starts from the built-in values, so a key that was never stored leaves its option as it is.
    DuplicateScanOptions loaded;
    if (preferences.contains(includeHiddenKey)) loaded.includeHidden = preferences.boolValue(includeHiddenKey);
    if (preferences.contains(skipManagedKey)) loaded.skipManagedFiles = preferences.boolValue(skipManagedKey);
    if (preferences.contains(minimumSizeKey)) loaded.minimumSize = preferences.integerValue(minimumSizeKey);
    // Goes through saveDefaults(), which stores the values and also copies them to the working
    // options.
    setDefaultOptions(loaded);
    setOptions(loaded);
    // The selection itself stays the same here, but the number of protected copies in it may
    // change. The signal tells listeners to read the totals again.
    connect(&app.settings(), &AppSettings::protectedFoldersChanged, this, [this] {
        recountSelection();
        emit selectionChanged();
    });
    // The status line says whether a search runs and whether one found what the folder holds.
    connect(this, &DuplicatesModel::isRunningChanged, this, &SectionModel::statusLineChanged);
    connect(this, &DuplicatesModel::resultChanged, this, &SectionModel::statusLineChanged);
}

DuplicatesModel::~DuplicatesModel() {
    // The running search is told to stop before the background work is shut down, so that it can
    // end early.
    if (m_searchStop) m_searchStop->request_stop();
    m_work->shutdown();
}

// --- Fields ------------------------------------------------------------------------

void DuplicatesModel::setOptions(DuplicateScanOptions options) {
    // An equal value sends no signal, which also ends the circle of a form that writes to the
    // model and follows its changes.
    if (options == m_options) return;
    m_options = std::move(options);
    emit optionsChanged();
}

void DuplicatesModel::setDefaultOptions(DuplicateScanOptions options) {
    // Unlike the other setters this one does not compare first: the constructor relies on the
    // values being stored even when they equal the built-in ones.
    m_defaultOptions = std::move(options);
    emit defaultOptionsChanged();
    saveDefaults();
}

void DuplicatesModel::setLastRunOptions(std::optional<DuplicateScanOptions> options) {
    if (options == m_lastRunOptions) return;
    m_lastRunOptions = std::move(options);
    emit lastRunOptionsChanged();
}

void DuplicatesModel::setSelection(std::set<std::string> selection) {
    if (selection == m_selection) return;
    m_selection = std::move(selection);
    // The totals are renewed before the signal, so listeners never read those of the former
    // selection.
    recountSelection();
    emit selectionChanged();
}

void DuplicatesModel::setStrategy(DuplicateSelectionStrategy strategy) {
    if (strategy == m_strategy) return;
    m_strategy = strategy;
    emit strategyChanged();
}

void DuplicatesModel::setPreferredFolders(std::vector<std::string> folders) {
    if (folders == m_preferredFolders) return;
    m_preferredFolders = std::move(folders);
    // The cached classifier was built with the former folders; the next call of
    // ownershipClassifier() makes a new one.
    m_classifier.reset();
    emit preferredFoldersChanged();
}

void DuplicatesModel::setSelectedGroupID(std::optional<std::string> id) {
    if (id == m_selectedGroupID) return;
    m_selectedGroupID = std::move(id);
    emit selectedGroupIDChanged();
}

void DuplicatesModel::setPendingScope(std::optional<std::string> path) {
    if (path == m_pendingScope) return;
    m_pendingScope = std::move(path);
    // The pending folder shares its signal with the scope path, so a listener to either is told of
    // both.
    emit scopeChanged();
}

// The index has to be built from the very result passed with it, since it stores positions in its
// groups. An equal result is dropped together with its index, and the ones held stay a pair.
void DuplicatesModel::setResult(std::optional<DuplicateScanResult> result, DuplicateResultIndex index) {
    if (result == m_result) return;
    m_result = std::move(result);
    m_index = std::move(index);
    // Old counts are per group of the former result, so they are made anew before anyone hears of
    // the new one.
    recountSelection();
    emit resultChanged();
}

void DuplicatesModel::setProgress(std::optional<DuplicateScanProgress> progress) {
    if (progress == m_progress) return;
    m_progress = progress;
    emit progressChanged();
}

void DuplicatesModel::setIsRunning(bool running) {
    if (running == m_isRunning) return;
    m_isRunning = running;
    emit isRunningChanged();
    emit busyChanged();
}

void DuplicatesModel::setLastOutcome(std::optional<DuplicateCleanupService::Outcome> outcome) {
    if (outcome == m_lastOutcome) return;
    m_lastOutcome = std::move(outcome);
    emit lastOutcomeChanged();
}

void DuplicatesModel::setResultIsStale(bool stale) {
    if (stale == m_resultIsStale) return;
    m_resultIsStale = stale;
    emit resultIsStaleChanged();
}

void DuplicatesModel::setScopePath(std::optional<std::string> path) {
    if (path == m_scopePath) return;
    m_scopePath = std::move(path);
    emit scopeChanged();
    emit statusLineChanged();
}

// --- Derived -----------------------------------------------------------------------

std::optional<std::string> DuplicatesModel::scope() const {
    // The folder to search: the chosen one while the tree still holds it, else the root of the
    // scan. Without a tree there is none.
    const TreePtr& tree = app().tree();
    if (!tree) return std::nullopt;
    if (m_scopePath && tree->index(*m_scopePath)) return m_scopePath;
    return tree->rootPath();
}

bool DuplicatesModel::optionsDifferFromDefaults() const {
    // Compares just the three options that are saved. A file-type filter is not among the
    // defaults, so it does not count as a difference.
    return m_options.includeHidden != m_defaultOptions.includeHidden ||
           m_options.skipManagedFiles != m_defaultOptions.skipManagedFiles ||
           m_options.minimumSize != m_defaultOptions.minimumSize;
}

// Before the first search there is nothing to compare with, which counts as changed.
bool DuplicatesModel::optionsChangedSinceLastRun() const { return !m_lastRunOptions || *m_lastRunOptions != m_options; }

// Built on first use and kept until the preferred folders change. Callers get a copy, so a search
// on a worker keeps its own even when the cached one is reset meanwhile.
kestrune::FileOwnershipClassifier DuplicatesModel::ownershipClassifier() const {
    if (!m_classifier) {
        const_cast<DuplicatesModel*>(this)->m_classifier.emplace(app().library(), m_preferredFolders);
    }
    return *m_classifier;
}

// Gives the selected files in the order of the result. The selection is sorted by path, so the
// places are looked up first and then sorted by group and file: group 0, file 3 comes before group
// 2, file 0. Paths the result does not list are left out.
std::vector<DuplicateCandidate> DuplicatesModel::selectedFiles() const {
    std::vector<DuplicateFileRef> refs;
    refs.reserve(m_selection.size());
    for (const std::string& path : m_selection) {
        if (const auto found = m_index.find(path)) refs.push_back(*found);
    }
    std::sort(refs.begin(), refs.end(), [](const DuplicateFileRef& a, const DuplicateFileRef& b) {
        return a.group != b.group ? a.group < b.group : a.file < b.file;
    });
    std::vector<DuplicateCandidate> files;
    files.reserve(refs.size());
    for (const auto& ref : refs) {
        // A place was found in the index, and the index has entries only together with a result,
        // so m_result is set here.
        files.push_back(m_result->groups[static_cast<std::size_t>(ref.group)].files[static_cast<std::size_t>(ref.file)]);
    }
    return files;
}

std::vector<std::pair<DuplicateCandidate, kestrune::FileOwnership>> DuplicatesModel::ownershipWarnings() const {
    const auto classifier = ownershipClassifier();
    std::vector<std::pair<DuplicateCandidate, kestrune::FileOwnership>> warnings;
    for (auto& file : selectedFiles()) {
        // Classified before the file is moved into the list, which would leave its path empty.
        auto ownership = classifier.classify(file.path);
        if (ownership.kind != kestrune::FileOwnership::Kind::personal) warnings.emplace_back(std::move(file), ownership);
    }
    return warnings;
}

std::vector<kestrune::DuplicateSelectionViolation> DuplicatesModel::violations() const {
    // A lasting empty list, so that both sides of the choice below are references and the groups
    // are not copied.
    static const std::vector<kestrune::DuplicateGroup> none;
    return kestrune::DuplicateSelection::validate(m_selection, m_result ? m_result->groups : none,
                                                  app().settings().protectedFolders(),
                                                  ownershipClassifier().library().trashFolder());
}

std::int32_t DuplicatesModel::selectedCount(std::size_t group) const {
    // A group number past the end counts as nothing selected.
    return group < m_totals.selectedPerGroup.size() ? m_totals.selectedPerGroup[group] : 0;
}

bool DuplicatesModel::isProtected(const std::string& path) const {
    return inAnyFolder(path, app().settings().protectedFolders());
}

std::optional<std::size_t> DuplicatesModel::groupIndex(const std::string& id) const {
    if (!m_result) return std::nullopt;
    for (std::size_t g = 0; g < m_result->groups.size(); ++g) {
        // A group is known by the hash of its contents. The position found is good only for the
        // current result, as a removal or a new search shifts it.
        if (m_result->groups[g].hash == id) return g;
    }
    return std::nullopt;
}

void DuplicatesModel::recountSelection() {
    // Stands in when there is no result; each selected path then counts as unknown.
    static const DuplicateScanResult none;
    m_totals = countSelection(m_result ? *m_result : none, m_index, m_selection, app().settings().protectedFolders());
}

// --- Searching -----------------------------------------------------------------------

void DuplicatesModel::start() {
    // Held by its own TreePtr, which the worker also captures, so a new scan does not take the
    // tree away from a running search.
    const TreePtr tree = app().tree();
    if (!tree || app().isLiveScan()) return;
    // Has a value here, because a tree is present and scope() then falls back to its root.
    const std::string scopeFolder = *scope();
    if (m_searchStop) m_searchStop->request_stop();
    m_searchStop.reset();
    // Makes older searches recognisable: if search 4 is still running when this becomes 5, its
    // result arrives with 4 and is dropped.
    const std::uint64_t number = ++m_searchNumber;
    m_searchScope = scopeFolder;

    setIsRunning(true);
    // The former result stays in place until the new one arrives, but nothing in it remains
    // selected.
    setSelection({});
    setLastOutcome(std::nullopt);
    // Remembers the options as they are at the start, so that later edits show up as changed since
    // the last run.
    setLastRunOptions(m_options);

    DuplicateScanOptions search = m_options;
    search.excludedFolders.clear();
    // A search of the whole tree is expressed by an empty scope, not by the root's path.
    search.scopePath = scopeFolder == tree->rootPath() ? std::nullopt : std::optional(scopeFolder);
    search.ownership = ownershipClassifier();
    // These copies serve twice: the worker may use them while the user edits the originals, and
    // the completion compares them with the values then current.
    const DuplicateSelectionStrategy strategy = m_strategy;
    const std::vector<std::string> preferred = m_preferredFolders;
    const std::vector<std::string> protectedFolders = app().settings().protectedFolders();

    auto slot = std::make_shared<ProgressSlot>();
    auto poster = m_work->poster();
    auto report = [this, slot, poster, number](const DuplicateScanProgress& progress) {
        // Called on the search's threads. The first report queues one delivery and later ones only
        // replace the value: if the reports for 50, 100 and 150 files come before the GUI thread
        // gets to it, it shows 150 once.
        std::lock_guard lock(slot->mutex);
        slot->latest = progress;
        if (slot->posted) return;
        slot->posted = true;
        poster->post([this, slot, number] {
            std::optional<DuplicateScanProgress> latest;
            {
                // The value is taken and the flag cleared under one lock, so a report coming right
                // after queues a new delivery instead of being lost. The lock is released before
                // any signal goes out.
                std::lock_guard lock(slot->mutex);
                latest = slot->latest;
                slot->posted = false;
            }
            // A report of a replaced or ended search is dropped.
            if (number == m_searchNumber && m_isRunning) setProgress(latest);
        });
    };

    m_searchStop = m_work->run(
        [tree, search, strategy, preferred, protectedFolders, report, digests = m_digests](std::stop_token stop) {
            Published published;
            try {
                kestrune::DuplicateFinder::DigestReuse reuse;
                // Digests from an earlier search are offered for reuse, and the table made now is
                // taken back below.
                reuse.previous = digests;
                auto found = kestrune::DuplicateFinder::findDuplicates(*tree, search, report, stop, &reuse);
                published.searchEnded = std::chrono::steady_clock::now();
                // Taken before the test for cancellation, so that the digests of a stopped search
                // are handed over as well.
                published.digests = std::move(reuse.made);
                // A stop may also come after the search has found its result; it then counts as
                // cancelled all the same.
                if (!found || stop.stop_requested()) {
                    published.cancelled = true;
                    return published;
                }
                // Has to be in its final place before the index is built and the groups are read.
                published.result = std::move(*found);
                // The index and the first selection with its totals are made
                // here, side by side, so that publishing a large result costs
                // the GUI thread a move. The totals are counted as the copies
                // are chosen, not looked up again path by path.
                {
                    // Runs beside the selection below. Both only read the result and write to
                    // different fields, so they need no lock. The thread is joined at the end of
                    // this block, before the value is returned.
                    std::jthread indexing([&published] { published.index = indexResult(published.result); });
                    const auto& groups = published.result.groups;
                    DuplicateSelectionTotals& totals = published.totals;
                    totals.selectedPerGroup.assign(groups.size(), 0);
                    for (const DuplicateFileRef& ref :
                         autoSelectedCopies(groups, strategy, preferred, protectedFolders, search.ownership)) {
                        const DuplicateCandidate& copy =
                            groups[static_cast<std::size_t>(ref.group)].files[static_cast<std::size_t>(ref.file)];
                        // A path listed in more than one place is selected and counted once.
                        if (published.selection.insert(copy.path).second) {
                            countSelected(totals, copy, ref, protectedFolders);
                        }
                    }
                    countGroupsWithoutKeeper(totals, published.result);
                }
            } catch (const std::exception& error) {
                // The error is carried as text, because the alert has to be raised on the GUI
                // thread.
                published.failure = QString::fromStdString(error.what());
            }
            return published;
        },
        [this, number, scopeFolder, categories = search.categories, strategy, preferred,
         protectedFolders](Published published) {
            // Digests hold under the change times they were made with, so
            // those of a search that was replaced still serve the next one.
            if (published.digests) m_digests = std::move(published.digests);
            // Only the newest search writes back; a cancelled one writes nothing.
            if (number != m_searchNumber || published.cancelled) return;
            // Done only after the check above; for an outdated search this would drop the stop
            // handle of the one now running.
            m_searchStop.reset();
            // A failed search leaves the former result and its index in place; the selection was
            // already emptied at the start.
            if (published.failure) {
                AppAlert alert;
                alert.title = tr("Duplicate Scan Failed");
                alert.message = *published.failure;
                app().setAlert(alert);
            } else {
                // The result replaced is let go on a worker: freeing tens of
                // thousands of copies held the GUI thread up as long again.
                auto replaced = std::exchange(m_result, std::move(published.result));
                // Exchanged right with the result, so that no signal goes out between the two.
                auto replacedIndex = std::exchange(m_index, std::move(published.index));
                m_work->run(
                    [replaced = std::move(replaced), replacedIndex = std::move(replacedIndex)](std::stop_token) mutable {
                        // Moved into locals so that the memory is freed when this body ends, on
                        // the worker, and not whenever the closure itself is destroyed.
                        const auto gone = std::move(replaced);
                        const auto goneIndex = std::move(replacedIndex);
                    },
                    [] {});
                // Remembers what the result covers, which can differ from the scope chosen for the
                // next search.
                if (m_resultScope != scopeFolder || m_resultCategories != categories) {
                    m_resultScope = scopeFolder;
                    m_resultCategories = categories;
                    emit scopeChanged();
                }
                // Cleared before the result is announced, so listeners do not show the new result
                // as stale.
                setResultIsStale(false);
                // The worker chose copies by the rules at the start. If the user changed the
                // strategy, preferred or protected folders since then, that choice no longer fits
                // and is made again here.
                const bool sameChoice = strategy == m_strategy && preferred == m_preferredFolders &&
                                        protectedFolders == app().settings().protectedFolders();
                if (sameChoice) {
                    // Set directly, not through setSelection(), which would count again what the
                    // worker has already counted.
                    m_selection = std::move(published.selection);
                    m_totals = std::move(published.totals);
                } else {
                    // Emptied and counted anew before the signal, so the totals have one entry for
                    // each group of the new result.
                    m_selection.clear();
                    recountSelection();
                }
                // Announced before the selection, so listeners know the groups that the selection
                // refers to.
                emit resultChanged();
                if (!sameChoice) {
                    autoSelect();
                } else {
                    emit selectionChanged();
                }
                // The time from the end of the search until its result is in place, including the
                // index, the first selection and the listeners' work.
                m_lastPublishDelay = std::chrono::steady_clock::now() - published.searchEnded;
            }
            // Comes after the result is set, so a listener that reacts to the end of the search
            // already finds it.
            setIsRunning(false);
            setProgress(std::nullopt);
        });
}

std::size_t DuplicatesModel::reusedDigests() const { return m_digests ? m_digests->reusedDigests() : 0; }

void DuplicatesModel::cancel() {
    // Does not wait for the search: it is asked to stop, and the model counts as idle at once. A
    // former result stays.
    if (m_searchStop) m_searchStop->request_stop();
    m_searchStop.reset();
    ++m_searchNumber;  // whatever the stopped search still returns is dropped
    setIsRunning(false);
    setProgress(std::nullopt);
}

void DuplicatesModel::findDuplicates(const std::string& folder) {
    // Brought to standard form first, because the path is looked up in the tree and later compared
    // with that of a failed scan.
    const std::string path = PathUtilities::standardize(folder);
    app().setSelection(SidebarSection::duplicates);
    const TreePtr& tree = app().tree();
    // A folder the scan already holds is searched at once; any other has to be scanned first.
    if (tree && tree->index(path)) {
        setScopePath(path);
        start();
        return;
    }
    // The result of the former scan must not stand beside the new folder, and a search still
    // running must not bring it back.
    cancel();
    setResult(std::nullopt, {});
    // Set before the scan starts, so that scanTreeDidChange() or scanFailed() finds it whenever
    // the scan ends.
    setPendingScope(path);
    app().startScan(path);
}

void DuplicatesModel::findDuplicatesOfCategory(kestrune::FileCategory category) {
    app().setSelection(SidebarSection::duplicates);
    DuplicateScanOptions options = m_options;
    // Replaces a former filter and keeps the other working options. The saved defaults are not
    // touched.
    options.categories = std::set<kestrune::FileCategory>{category};
    setOptions(std::move(options));
    // The search covers the whole scan, also when a folder was chosen before.
    setScopePath(std::nullopt);
    start();
}

void DuplicatesModel::findAgain() {
    // Changes the application already knows of would otherwise surface as
    // copies "changed during the check" and drop whole groups.
    const kestrune::FileSystemChangeSet& pending = app().pendingChanges();
    if (app().tree() && !app().isScanning() && !app().isLiveScan() &&
        (pending.requiresFullRescan || !pending.changedDirectories.empty())) {
        // Set before the changes are applied. scanTreeDidChange() uses it up and starts the search
        // on the renewed tree; scanEnded() clears it.
        m_searchAfterRefresh = true;
        app().applyPendingChanges();
        return;
    }
    start();
}

void DuplicatesModel::findDuplicatesInScope() {
    app().setSelection(SidebarSection::duplicates);
    start();
}

void DuplicatesModel::chooseFolderAndFind() {
    const auto folder = app().chooseFolder(tr("Find Duplicates"), tr("Choose a folder to check for duplicate files."),
                                           scope());
    if (folder) findDuplicates(*folder);
}

void DuplicatesModel::scanTreeDidChange(bool rerun) {
    // The result stays usable but is marked, since it describes the former tree.
    if (m_result) setResultIsStale(true);
    const TreePtr& tree = app().tree();
    // A chosen folder that the new tree lacks is given up, and scope() falls back to the root.
    if (m_scopePath && (!tree || !tree->index(*m_scopePath))) setScopePath(std::nullopt);
    if (m_pendingScope) {
        const std::string path = *m_pendingScope;
        // Cleared before the search starts, so one request leads to one search. If the new tree
        // lacks the folder, the request is dropped and the code goes on to the other reasons for a
        // search.
        setPendingScope(std::nullopt);
        if (tree && tree->index(path)) {
            setScopePath(path);
            start();
            return;
        }
    }
    if (rerun || std::exchange(m_searchAfterRefresh, false)) start();
}

void DuplicatesModel::carryOver(const TreePtr& /*from*/, const TreePtr& /*to*/) {
    // Folders were read again after a file operation: a listed copy may have
    // moved or changed. Our own removal already took its copies out.
    if (m_ownRemovalRefreshes > 0) return;
    // Just marked and not searched again; the list stays until the user asks for a new search.
    if (m_result) setResultIsStale(true);
}

void DuplicatesModel::scanFailed(const std::string& path, const std::optional<QString>& error) {
    // Other scans may fail too; only the one a search is waiting for matters here. The stored path
    // is in standard form, so this one is brought to it before comparing.
    if (!m_pendingScope || *m_pendingScope != PathUtilities::standardize(path)) return;
    setPendingScope(std::nullopt);
    // A scan that ended without an error text gives up the waiting search silently.
    if (!error) return;
    AppAlert alert;
    alert.title = tr("Couldn’t Scan “%1”").arg(QString::fromStdString(PathUtilities::lastPathComponent(path)));
    alert.message = *error;
    app().setAlert(alert);
}

void DuplicatesModel::scanEnded(const std::string& root, const std::optional<QString>& failure) {
    // A search waiting for the refresh is given up, or a later and unrelated scan would start it.
    m_searchAfterRefresh = false;
    scanFailed(root, failure);
}

void DuplicatesModel::autoSelect() {
    if (!m_result) return;
    // Replaces the selection as a whole, including copies the user had picked by hand.
    setSelection(kestrune::DuplicateSelection::autoSelect(m_result->groups, m_strategy, m_preferredFolders,
                                                          app().settings().protectedFolders(), ownershipClassifier()));
}

void DuplicatesModel::saveOptionsAsDefaults() {
    // Starts from the present defaults and copies three values, so a file-type filter in the
    // working options does not get into them.
    DuplicateScanOptions defaults = m_defaultOptions;
    defaults.includeHidden = m_options.includeHidden;
    defaults.skipManagedFiles = m_options.skipManagedFiles;
    defaults.minimumSize = m_options.minimumSize;
    setDefaultOptions(std::move(defaults));
}

void DuplicatesModel::saveDefaults() {
    PreferencesStore& preferences = app().preferences();
    preferences.set(includeHiddenKey, m_defaultOptions.includeHidden);
    preferences.set(skipManagedKey, m_defaultOptions.skipManagedFiles);
    preferences.set(minimumSizeKey, m_defaultOptions.minimumSize);
    // Removes a filter that an earlier start may have left in the preferences.
    preferences.remove(retiredCategoriesKey);
    // The working options take over the three saved values but keep their file types and the rest.
    DuplicateScanOptions options = m_options;
    options.includeHidden = m_defaultOptions.includeHidden;
    options.skipManagedFiles = m_defaultOptions.skipManagedFiles;
    options.minimumSize = m_defaultOptions.minimumSize;
    setOptions(std::move(options));
}

// --- Selection and removal ---------------------------------------------------------------

void DuplicatesModel::toggle(const std::string& path) {
    // Switches one copy and adjusts the totals by a single step, so a click does not count the
    // whole selection again.
    const bool adding = !m_selection.contains(path);
    if (adding) {
        m_selection.insert(path);
    } else {
        m_selection.erase(path);
    }
    const int step = adding ? 1 : -1;
    const auto found = m_index.find(path);
    if (!found || !m_result) {
        // Counted as countSelection() does, so the totals agree whichever way they were made.
        m_totals.unknownSelected += step;
    } else {
        const auto& group = m_result->groups[static_cast<std::size_t>(found->group)];
        const auto& file = group.files[static_cast<std::size_t>(found->file)];
        auto& count = m_totals.selectedPerGroup[static_cast<std::size_t>(found->group)];
        const auto copies = static_cast<std::int32_t>(group.files.size());
        // Tested before and after the step: with 2 of 3 copies selected, adding the third makes
        // the group one without a keeper; removing it again finds the count at 3 and takes that
        // back.
        if (count == copies) --m_totals.groupsWithoutKeeper;
        count += step;
        if (count == copies) ++m_totals.groupsWithoutKeeper;
        m_totals.selectedBytes += step * file.size;
        if (freesSpace(file)) m_totals.reclaimableBytes += step * file.allocatedSize;
        if (isProtected(path)) m_totals.protectedSelected += step;
    }
    emit selectionChanged();
}

void DuplicatesModel::trashSelection(std::function<void()> done) {
    // Lets each path below report its end without testing whether a callback was given.
    auto finish = [done] {
        if (done) done();
    };
    // Refused before anything is moved if a rule is violated, such as those on protected folders.
    // The caller is still told, within this call.
    if (!m_result || m_selection.empty() || !violations().empty()) {
        finish();
        return;
    }
    // Only the groups the selection touches; the others have nothing to move.
    std::vector<kestrune::DuplicateGroup> groups;
    for (std::size_t g = 0; g < m_result->groups.size(); ++g) {
        // The groups go along whole, with their unselected copies, not just with the files to be
        // moved.
        if (selectedCount(g) > 0) groups.push_back(m_result->groups[g]);
    }
    kestrune::FileOperationService& service = app().fileOperations();
    m_work->run(
        [selection = m_selection, groups = std::move(groups), protectedFolders = app().settings().protectedFolders(),
         &service](std::stop_token stop) {
            return DuplicateCleanupService(service).trash(selection, groups, protectedFolders, stop);
        },
        [this, finish](DuplicateCleanupService::Result outcome) {
            if (!outcome) {
                // A cancelled removal is no failure to report, so it ends without an alert.
                if (outcome.error().kind() != kestrune::FileOperationError::Case::cancelled) {
                    AppAlert alert;
                    alert.title = tr("Couldn’t Remove Duplicates");
                    alert.message = QString::fromStdString(outcome.error().errorDescription());
                    app().setAlert(alert);
                }
                finish();
                return;
            }
            applyRemoval(*outcome, finish);
        });
}

void DuplicatesModel::applyRemoval(const DuplicateCleanupService::Outcome& outcome, std::function<void()> done) {
    setLastOutcome(outcome);
    // Built from what was really moved. Skipped copies are not in it, so they stay in the result
    // and selected.
    std::set<std::string> removed;
    for (const auto& record : outcome.trashed) removed.insert(record.sourcePath);
    if (m_result && !removed.empty()) {
        // Changed as a copy, so that setResult() can compare it with the present one and replace
        // it together with its index.
        DuplicateScanResult shrunk = *m_result;
        std::vector<kestrune::DuplicateGroup> kept;
        kept.reserve(shrunk.groups.size());
        // A chosen group that goes gives way to the next group left, else to the one before it.
        constexpr std::size_t none = static_cast<std::size_t>(-1);
        // The position is looked up before any group is taken out; the loop below counts in this
        // same old order.
        const std::size_t chosen = m_selectedGroupID ? groupIndex(*m_selectedGroupID).value_or(none) : none;
        std::optional<std::string> before;
        std::optional<std::string> after;
        bool chosenKept = false;
        for (std::size_t g = 0; g < shrunk.groups.size(); ++g) {
            auto& group = shrunk.groups[g];
            std::erase_if(group.files, [&](const DuplicateCandidate& file) { return removed.contains(file.path); });
            // A single copy left over has no duplicate any more, so its group goes.
            if (group.files.size() < 2) continue;
            // With groups A, B, C and D and C chosen, B is remembered as before and D as after. If
            // C goes, D is chosen, or B if D went too.
            if (chosen != none && g < chosen) before = group.hash;
            if (g == chosen) chosenKept = true;
            if (chosen != none && g > chosen && !after) after = group.hash;
            kept.push_back(std::move(group));
        }
        shrunk.groups = std::move(kept);
        std::set<std::string> selection = m_selection;
        for (const auto& path : removed) selection.erase(path);
        // Set without setSelection(), which would count against the old result and send its signal
        // too early. setResult() counts it with the new one.
        m_selection = std::move(selection);
        auto index = indexResult(shrunk);
        setResult(std::move(shrunk), std::move(index));
        // Done after the new result is in place, so that listeners find the group they are told
        // of.
        if (chosen != none && !chosenKept) setSelectedGroupID(after ? after : before);
        emit selectionChanged();
    }
    // While this is above zero, carryOver() does not mark the result as stale. It is a count and
    // not a flag, because a second removal may begin before the first refresh has ended.
    ++m_ownRemovalRefreshes;
    // Where each copy went is read again too: a Trash inside the scanned
    // folder changed with it.
    std::vector<std::string> changed(removed.begin(), removed.end());
    for (const auto& record : outcome.trashed) {
        if (record.destinationPath) changed.push_back(*record.destinationPath);
    }
    app().markChanged(changed, [this, outcome, done] {
        // Taken back only when the refresh has finished; Undo and the report on skipped files
        // follow after it.
        --m_ownRemovalRefreshes;
        app().offerUndo(outcome.trashed);
        if (!outcome.skipped.empty()) {
            QStringList lines;
            // The alert lists no more than skippedAlertLines files, so a large number of skipped
            // ones does not overfill it.
            for (std::size_t i = 0; i < outcome.skipped.size() && i < skippedAlertLines; ++i) {
                lines << QStringLiteral("• %1: %2").arg(
                    QString::fromStdString(PathUtilities::lastPathComponent(outcome.skipped[i].path)),
                    QString::fromStdString(outcome.skipped[i].reason));
            }
            AppAlert alert;
            alert.title = tr("Some Duplicates Were Skipped");
            alert.message = lines.join(QLatin1Char('\n'));
            app().setAlert(alert);
        }
        // Comes last, so a caller such as the review sheet stays in its working state until the
        // refresh is over.
        if (done) done();
    });
}

// --- Dashboard ---------------------------------------------------------------------------

std::optional<DuplicateSummarySource::Summary> DuplicatesModel::duplicateSummary() const {
    if (!m_result) return std::nullopt;
    // The result of another folder is not this search's: while a search of
    // a new scan runs, or once the scan no longer holds that folder, the
    // card tells the current state instead.
    if (m_isRunning && m_resultScope != m_searchScope) return std::nullopt;
    const TreePtr& tree = app().tree();
    // Checks the folder the result was made for, not the one now chosen.
    if (!tree || !m_resultScope || !tree->index(*m_resultScope)) return std::nullopt;
    return Summary{static_cast<std::int64_t>(m_result->groups.size()), m_result->extraCopyCount(),
                   m_result->reclaimableBytes()};
}

void DuplicatesModel::observeSummary(QObject* context, std::function<void()> changed) {
    // Tied to the context object, so the calls end when it is destroyed. The running state is
    // followed too, because duplicateSummary() can depend on it while the result stays the same.
    connect(this, &DuplicatesModel::resultChanged, context, changed);
    connect(this, &DuplicatesModel::isRunningChanged, context, changed);
}

}  // namespace stellwick
