/*
 * Keeps the browsing state over a scanned file tree and announces each change by signal.
 * Operations given an index check it against the current tree before reading the entry, then write
 * through the small setters at the end, which compare, store and emit. Navigation records the
 * folder it leaves as a path, so history outlives a tree, while reset and carryOver rewrite the
 * index-based state for a new one and search again. A search goes from search through a timer to
 * startPendingSearch; its worker queues the result back to this object's thread, where a
 * generation number and the tree pointer decide whether it still counts.
 */
#include "Stellwick/diskexplorer/AnalyzerModel.hpp"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <unordered_set>

#include "Kestrune/foundation/PathUtilities.hpp"

namespace stellwick {

using kestrune::ScanTree;

namespace {

// Spaces and tabs only: a line break typed into the field is part of the text.
QString trimmedSearchText(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(text[start])) ++start;
    while (end > start && blank(text[end - 1])) --end;
    // Text made only of blanks ends with start equal to end, which gives an empty string.
    return text.mid(start, end - start);
}

// User-perceived characters, so "é" written as e and a combining accent counts once.
qsizetype graphemeCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // The finder starts at position 0 and is not counted there: "ab" has boundaries at 0, 1 and 2,
    // so two moves give 2. Empty text gives 0.
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1) ++count;
    return count;
}

}  // namespace

AnalyzerModel::AnalyzerModel(const AnalyzerContext& context, QObject* parent) : QObject(parent), m_context(context) {
    // Single shot, so a pause starts one search at most. Each call of search restarts the timer,
    // so typing with gaps under 250 ms keeps putting the work off.
    m_searchPause.setSingleShot(true);
    m_searchPause.setInterval(searchPauseMs);
    connect(&m_searchPause, &QTimer::timeout, this, &AnalyzerModel::startPendingSearch);
}

AnalyzerModel::~AnalyzerModel() = default;

std::int64_t AnalyzerModel::sizeOf(const kestrune::ScanEntry& entry) const {
    return useAllocatedSize() ? entry.allocatedSize : entry.logicalSize;
}

// MARK: tree changes

void AnalyzerModel::reset() {
    // Old indices mean nothing in a different scan, so focus and open folders go back to the root,
    // index 0.
    setFocusIndex(0);
    setSelection({});
    setExpanded({0});
    setHoveredRow(std::nullopt);
    // The stacks have no setter, so the test that keeps historyChanged to real changes stands
    // here.
    if (!m_backStack.empty() || !m_forwardStack.empty()) {
        m_backStack.clear();
        m_forwardStack.clear();
        emit historyChanged();
    }
    setBasket({});
    // Cleared before searching again: search leaves earlier results in place while a new one is
    // pending, and these are indices into the old tree.
    setSearchResults(std::nullopt);
    search(m_searchText);
    // Needed even with the same category, because the totals are stored by entry index.
    updateHighlightTotals();
}

// The context must already hand out newTree when this runs: search and updateHighlightTotals fetch
// the tree through tree(), not from the parameter. The history stacks hold paths and are left
// alone; stepHistory drops the dead ones when it meets them.
void AnalyzerModel::carryOver(const ScanTree& oldTree, const ScanTree& newTree) {
    auto relocate = [&](Index index) -> std::optional<Index> {
        if (index < 0 || index >= oldTree.entryCount()) return std::nullopt;
        // The path is the only link between the two trees, as the same entry may have another
        // index in each.
        return newTree.index(oldTree.path(index));
    };

    // The nearest surviving folder of the focus chain keeps the view where it was.
    Index focus = 0;
    // The chain runs from the root down to the entry itself, so the reverse walk tries the focus
    // first. With /a/b/c in focus and b deleted, c and b are not found and /a becomes the focus;
    // if nothing is found it stays at the root.
    const std::vector<Index> chain = oldTree.ancestors(m_focusIndex < oldTree.entryCount() ? m_focusIndex : 0);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (const std::optional<Index> found = relocate(*it)) {
            focus = *found;
            break;
        }
    }
    setFocusIndex(focus);

    auto relocateAll = [&](const std::set<Index>& indices) {
        std::set<Index> result;
        for (const Index index : indices) {
            // Entries that are gone simply fall out of the set.
            if (const std::optional<Index> found = relocate(index)) result.insert(*found);
        }
        return result;
    };
    setSelection(relocateAll(m_selection));
    setExpanded(relocateAll(m_expanded));
    setHoveredRow(std::nullopt);

    std::vector<std::string> basket;
    for (const std::string& path : m_basket) {
        if (newTree.index(path)) basket.push_back(path);
    }
    setBasket(std::move(basket));

    setSearchResults(std::nullopt);
    search(m_searchText);
    updateHighlightTotals();
}

// MARK: navigation

void AnalyzerModel::navigate(Index target, std::optional<Index> selected, bool recordHistory) {
    // The shared pointer is held for the whole call, so this tree stays alive even if a slot run
    // by one of the signals below replaces it.
    const auto current = tree();
    if (!current || target < 0 || target >= current->entryCount()) return;
    // Going to the folder already in focus adds no history. A new step also ends the forward
    // branch: after going back from B to A, opening C forgets B.
    if (recordHistory && target != m_focusIndex) {
        // Must come before setFocusIndex, since it reads the folder being left.
        m_backStack.push_back(current->path(m_focusIndex));
        m_forwardStack.clear();
        emit historyChanged();
    }
    setFocusIndex(target);
    select(selected);
    setHoveredRow(std::nullopt);
    // The chain includes target, so the focused folder is opened along with those above it.
    addToExpanded(current->ancestors(target));
}

void AnalyzerModel::goUp() {
    const auto current = tree();
    // The root has no parent to go to.
    if (!current || m_focusIndex <= 0 || m_focusIndex >= current->entryCount()) return;
    const Index former = m_focusIndex;
    // The folder just left becomes the selection inside its parent.
    navigate(current->entry(former).parent, former, true);
}

// Back and forward are one operation with the two stacks swapped.
void AnalyzerModel::goBack() { stepHistory(m_backStack, m_forwardStack); }

void AnalyzerModel::goForward() { stepHistory(m_forwardStack, m_backStack); }

void AnalyzerModel::stepHistory(std::vector<std::string>& source, std::vector<std::string>& destination) {
    const auto current = tree();
    if (!current) return;
    // Taken before the focus moves, but pushed only once a destination is known, so a failed step
    // adds nothing to the other stack.
    const std::string noted = current->path(m_focusIndex);
    std::optional<Index> found;
    bool changed = false;
    // With [A, B, C] and C deleted, C is popped and lost, B is popped and shown, and A remains for
    // the next step.
    while (!source.empty() && !found) {
        found = current->index(source.back());
        source.pop_back();  // a vanished path is dropped for good
        changed = true;
    }
    if (!found) {
        // A step that finds nothing may still have emptied the stack, which listeners need to
        // know.
        if (changed) emit historyChanged();
        return;
    }
    destination.push_back(noted);
    emit historyChanged();
    // History is not recorded here, since navigate would push onto the back stack and clear the
    // forward one. Both stacks are final before focusChanged goes out.
    navigate(*found, std::nullopt, false);
}

void AnalyzerModel::select(std::optional<Index> index) {
    setSelection(index ? std::set<Index>{*index} : std::set<Index>{});
}

void AnalyzerModel::selectFromChart(std::optional<Index> index) {
    select(index);
    setHoveredRow(std::nullopt);
    if (!index) return;
    const auto current = tree();
    if (!current || *index < 0 || *index >= current->entryCount()) return;
    std::vector<Index> chain = current->ancestors(*index);
    chain.pop_back();  // the entry itself stays closed
    addToExpanded(chain);
    // Grows on every valid pick, even of the entry already selected, for which setSelection stays
    // silent.
    ++m_revealCount;
    emit revealRequested();
}

void AnalyzerModel::setChartHover(std::optional<Index> index) {
    const auto current = tree();
    if (!index || !current || *index < 0 || *index >= current->entryCount()) {
        setHoveredRow(std::nullopt);
        return;
    }
    // The hovered entry itself is not taken as the row: stepToward also gets the focus and the
    // open folders to work out which row to tint.
    const std::unordered_set<Index> expanded(m_expanded.begin(), m_expanded.end());
    setHoveredRow(current->stepToward(*index, m_focusIndex, expanded));
}

void AnalyzerModel::activate(Index index) {
    const auto current = tree();
    // Without a tree the index cannot be checked and is just selected. With one, a browsable
    // folder is entered and other entries are selected.
    if (current) {
        if (index < 0 || index >= current->entryCount()) return;
        if (current->entry(index).isBrowsableFolder()) {
            navigate(index, std::nullopt, true);
            return;
        }
    }
    select(index);
}

std::vector<AnalyzerModel::Index> AnalyzerModel::breadcrumbs() const {
    const auto current = tree();
    if (!current) return {};
    return current->ancestors(m_focusIndex);
}

std::vector<AnalyzerModel::Index> AnalyzerModel::children(Index index) const {
    const auto current = tree();
    if (!current || index < 0 || index >= current->entryCount()) return {};
    return current->sortedChildren(index, m_sortKey, m_ascending, useAllocatedSize());
}

double AnalyzerModel::fractionOfParent(Index index) const {
    const auto current = tree();
    if (!current || index < 0 || index >= current->entryCount()) return 0;
    // The root counts as the whole and is handled before its parent is read.
    if (index == 0) return 1;
    const kestrune::ScanEntry& entry = current->entry(index);
    const std::int64_t parentSize = sizeOf(current->entry(entry.parent));
    if (parentSize <= 0) return 0;
    // An entry of 30 in a parent of 120 gives 0.25. A parent of size 0 was answered above, so
    // there is no division by zero, and an entry larger than its parent is held at 1.
    return std::clamp(static_cast<double>(sizeOf(entry)) / static_cast<double>(parentSize), 0.0, 1.0);
}

std::vector<AnalyzerModel::Index> AnalyzerModel::selectedPaths(const std::set<Index>& indices) const {
    const auto current = tree();
    if (!current) return {};
    std::vector<Index> result;
    for (const Index index : indices) {  // ascending: parents come before their children
        if (index < 0 || index >= current->entryCount()) continue;
        bool covered = false;
        // Climbs until the root's negative parent or the first selected ancestor. If 7 lies
        // somewhere below 3, the set {3, 7} gives only 3, so a caller adding up sizes counts
        // nothing twice.
        for (Index up = current->entry(index).parent; up >= 0 && !covered; up = current->entry(up).parent) {
            covered = indices.contains(up);
        }
        if (!covered) result.push_back(index);
    }
    return result;
}

// MARK: highlight

void AnalyzerModel::setHighlightCategory(std::optional<kestrune::FileCategory> category) {
    if (category == m_highlightCategory) return;
    m_highlightCategory = category;
    // At this moment the totals still belong to the former category; listeners that need both wait
    // for highlightTotalsChanged, which follows.
    emit highlightCategoryChanged();
    updateHighlightTotals();
}

void AnalyzerModel::updateHighlightTotals() {
    const auto current = tree();
    if (m_highlightCategory && current) {
        // Both kinds of size are computed at once, so highlightBytes can follow the size setting
        // without another pass over the tree.
        m_highlightTotals = HighlightTotals{current->categorySubtreeTotals(*m_highlightCategory, false),
                                            current->categorySubtreeTotals(*m_highlightCategory, true)};
    } else {
        m_highlightTotals.reset();
    }
    emit highlightTotalsChanged();
}

std::optional<std::int64_t> AnalyzerModel::highlightBytes(Index index) const {
    if (!m_highlightCategory || !m_highlightTotals) return std::nullopt;
    const std::vector<std::int64_t>& totals =
        useAllocatedSize() ? m_highlightTotals->allocated : m_highlightTotals->logical;
    if (index < 0 || static_cast<std::size_t>(index) >= totals.size()) return std::nullopt;
    return totals[static_cast<std::size_t>(index)];
}

// MARK: search

void AnalyzerModel::search(const QString& text) {
    // A new text replaces the waiting or running search: its result is dropped.
    m_searchPause.stop();
    // Raised even when the text turns out too short, so a result already queued is refused. A
    // running worker is not stopped here; only its result is lost.
    ++m_searchGeneration;
    m_pendingSearchTree.reset();
    const QString trimmed = trimmedSearchText(text);
    const auto current = tree();
    if (current && graphemeCount(trimmed) >= minimumSearchLength) {
        // Earlier results stay in place while the new search waits and runs.
        setIsSearching(true);
        m_pendingSearchTree = current;
        m_pendingSearch = trimmed.toStdString();
        m_searchPause.start();
        return;
    }
    setSearchResults(std::nullopt);
    setIsSearching(false);
}

void AnalyzerModel::startPendingSearch() {
    // Empty when search cancelled the request or when the tree has already been handed to a
    // worker.
    if (!m_pendingSearchTree) return;
    const quint64 generation = m_searchGeneration;
    // Stopping the previous search makes it return at its next check, so the join is short.
    m_searchWorker = std::jthread(
        [this, generation, searched = std::move(m_pendingSearchTree), text = m_pendingSearch](std::stop_token stop) {
            // Runs on the worker with captured copies only. The captured pointer keeps the tree
            // alive even if the model moves on to another.
            std::vector<Index> found = searched->search(text, searchLimit, stop);
            // What a stopped search had found so far is thrown away.
            if (stop.stop_requested()) return;
            // The model's state is touched only in the queued call, on its own thread, so it needs
            // no lock. Qt discards calls still queued for an object that is destroyed.
            QMetaObject::invokeMethod(
                this,
                [this, generation, searched, found = std::move(found)]() mutable {
                    if (generation != m_searchGeneration) return;
                    if (tree() != searched) return;  // reset or carryOver has searched the new tree
                    setSearchResults(std::move(found));
                    setIsSearching(false);
                },
                Qt::QueuedConnection);
        });
}

void AnalyzerModel::revealSearchResult(Index index) {
    const auto current = tree();
    if (!current || index < 0 || index >= current->entryCount()) return;
    // Turned into a path first: clearing the search emits signals, and if a slot replaces the
    // tree, the index no longer fits. The path is looked up again below.
    const std::string path = current->path(index);
    setSearchText(QString());
    // setSearchText only stores the text; this call cancels the search and clears the results.
    search(QString());
    const auto now = tree();
    if (!now) return;
    const std::optional<Index> found = now->index(path);
    if (!found) return;
    // A folder is opened and selected itself, while a hit such as /a/b.txt opens /a with the file
    // selected.
    if (now->entry(*found).isBrowsableFolder()) {
        navigate(*found, *found, true);
    } else {
        navigate(now->entry(*found).parent, *found, true);
    }
    ++m_revealCount;
    emit revealRequested();
}

// MARK: basket and items

void AnalyzerModel::addToBasket(const std::vector<std::string>& paths) {
    std::vector<std::string> basket = m_basket;
    for (const std::string& path : paths) {
        // Looks through the growing copy, so a path repeated within paths is also added once. The
        // single setBasket gives one signal for the whole batch.
        if (std::find(basket.begin(), basket.end(), path) == basket.end()) basket.push_back(path);
    }
    setBasket(std::move(basket));
}

void AnalyzerModel::removeFromBasket(const std::string& path) {
    std::vector<std::string> basket = m_basket;
    std::erase(basket, path);
    setBasket(std::move(basket));
}

std::vector<std::string> AnalyzerModel::basketRoots() const {
    std::vector<std::string> standardized;
    standardized.reserve(m_basket.size());
    // Standardized once up front, because the loops below compare each path with the others.
    for (const std::string& path : m_basket) standardized.push_back(kestrune::PathUtilities::standardize(path));
    std::vector<std::string> roots;
    for (std::size_t i = 0; i < m_basket.size(); ++i) {
        bool inside = false;
        for (std::size_t j = 0; j < m_basket.size() && !inside; ++j) {
            inside = i != j && kestrune::PathUtilities::isWithinStandardPath(standardized[i], standardized[j], false);
        }
        // The path is returned as it was added, not in its standardized form. A basket of /a, /a/b
        // and /c gives /a and /c.
        if (!inside) roots.push_back(m_basket[i]);
    }
    return roots;
}

std::int64_t AnalyzerModel::basketSize() const {
    const auto current = tree();
    if (!current) return 0;
    std::int64_t total = 0;
    // Working from the roots counts nested paths once: /a of 100 with /a/b of 40 inside makes 100,
    // not 140. A path missing from the tree adds nothing.
    for (const std::string& path : basketRoots()) {
        if (const std::optional<Index> index = current->index(path)) total += sizeOf(current->entry(*index));
    }
    return total;
}

void AnalyzerModel::quickLookEntry(Index index) {
    const auto current = tree();
    if (!current || index < 0 || index >= current->entryCount()) return;
    if (current->entry(index).isBrowsableFolder()) return;
    setQuickLookPath(current->path(index));
}

std::optional<std::string> AnalyzerModel::previewPath() const {
    const auto current = tree();
    if (!current || m_selection.size() != 1) return std::nullopt;
    const Index index = *m_selection.begin();
    if (index < 0 || index >= current->entryCount()) return std::nullopt;
    const kestrune::ScanEntry& entry = current->entry(index);
    if (entry.isBrowsableFolder() || entry.flags.contains(kestrune::ScanEntryFlags::dataless)) return std::nullopt;
    return current->path(index);
}

AnalyzerModel::Index AnalyzerModel::folderForNewItem(std::optional<Index> index) const {
    const auto current = tree();
    if (!current || !index || *index < 0 || *index >= current->entryCount()) return m_focusIndex;
    const kestrune::ScanEntry& entry = current->entry(*index);
    // An entry without a parent is returned as it is, so the result is never a negative parent
    // index.
    return entry.isBrowsableFolder() || entry.parent < 0 ? *index : entry.parent;
}

// MARK: plain state

void AnalyzerModel::setFocusIndex(Index index) {
    // This setter and those below compare first and store before they emit, so slots read the new
    // value and writing it back raises no further signal.
    if (index == m_focusIndex) return;
    m_focusIndex = index;
    emit focusChanged();
}

void AnalyzerModel::setSelection(std::set<Index> selection) {
    if (selection == m_selection) return;
    m_selection = std::move(selection);
    emit selectionChanged();
}

void AnalyzerModel::setQuickLookPath(std::optional<std::string> path) {
    if (path == m_quickLookPath) return;
    m_quickLookPath = std::move(path);
    emit quickLookChanged();
}

void AnalyzerModel::setShowPreview(bool show) {
    if (show == m_showPreview) return;
    m_showPreview = show;
    emit showPreviewChanged();
}

void AnalyzerModel::setSearchText(const QString& text) {
    if (text == m_searchText) return;
    m_searchText = text;
    emit searchTextChanged();
}

void AnalyzerModel::setSearchResults(std::optional<std::vector<Index>> results) {
    // No value means no search, an empty list a search without hits; going from one to the other
    // is a change and is announced.
    if (results == m_searchResults) return;
    m_searchResults = std::move(results);
    emit searchResultsChanged();
}

void AnalyzerModel::setIsSearching(bool searching) {
    if (searching == m_isSearching) return;
    m_isSearching = searching;
    emit isSearchingChanged();
}

void AnalyzerModel::setBasket(std::vector<std::string> basket) {
    if (basket == m_basket) return;
    m_basket = std::move(basket);
    emit basketChanged();
}

void AnalyzerModel::setRenamingPath(std::optional<std::string> path) {
    if (path == m_renamingPath) return;
    m_renamingPath = std::move(path);
    emit renamingPathChanged();
}

void AnalyzerModel::setSort(SortKey key, bool ascending) {
    if (key == m_sortKey && ascending == m_ascending) return;
    m_sortKey = key;
    m_ascending = ascending;
    emit sortChanged();
}

void AnalyzerModel::setTreemapDepth(int depth) {
    if (depth == m_treemapDepth) return;
    m_treemapDepth = depth;
    emit treemapDepthChanged();
}

void AnalyzerModel::setExpanded(std::set<Index> expanded) {
    if (expanded == m_expanded) return;
    m_expanded = std::move(expanded);
    emit expandedChanged();
}

void AnalyzerModel::addToExpanded(const std::vector<Index>& indices) {
    // Works on a copy so that setExpanded can compare: adding folders that are already open emits
    // nothing.
    std::set<Index> expanded = m_expanded;
    expanded.insert(indices.begin(), indices.end());
    setExpanded(std::move(expanded));
}

void AnalyzerModel::setHoveredRow(std::optional<Index> row) {
    if (row == m_hoveredRow) return;
    m_hoveredRow = row;
    emit hoveredRowChanged();
}

}  // namespace stellwick
