/*
 * Holds the state of a folder browser: the current folder, its listing, the selection, back and
 * forward history, and search results that stand in for the listing while present. Navigation,
 * back and forward each set the folder, drop search results, reload and then set the selection.
 * The setters emit only on a real change, and the lists for display are derived afresh from that
 * state at each call. Searching and folder creation run on worker threads that touch no member
 * state; they post their outcome back to the model's thread, where a generation counter discards
 * results of a replaced search.
 */
#include "Stellwick/fileexplorer/ExplorerModel.hpp"
#include "Stellwick/app/LocalFileUrl.hpp"

#include <QDesktopServices>
#include <QPointer>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QUrl>

#include <algorithm>

#include "Kestrune/fileops/FileOperationService.hpp"
#include "Kestrune/foundation/DirectoryLister.hpp"
#include "Kestrune/foundation/FileStat.hpp"
#include "Kestrune/foundation/NaturalOrder.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/app/AppSettings.hpp"
#include "Stellwick/app/ItemTransfer.hpp"

namespace stellwick {

namespace {

constexpr std::size_t searchLimit = 500;
// Each new search restarts this pause, so keystrokes less than 250 ms apart lead to a single walk,
// for the last text.
constexpr int searchPauseMs = 250;

// User-perceived characters: an accented letter made of two code points is one.
int graphemeCount(const QString& text) {
    // The finder starts at position 0 and reports the end of each character in turn, then -1. For
    // "ab" it stops at 1 and 2, giving 2; an empty text gives 0.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1) ++count;
    return count;
}

// Negative, zero or positive, as std::string::compare returns. Sizes and dates are compared rather
// than subtracted, since a difference need not fit in an int. Names come as ready-made collation
// keys, so a plain byte comparison gives the natural order.
int compareField(const kestrune::FileItem& a, const kestrune::FileItem& b, FileSortKey::Field field,
                 std::string_view nameKeyA, std::string_view nameKeyB) {
    switch (field) {
    case FileSortKey::Field::name: return nameKeyA.compare(nameKeyB);
    case FileSortKey::Field::size: return a.size < b.size ? -1 : (a.size > b.size ? 1 : 0);
    case FileSortKey::Field::modified: return a.modified < b.modified ? -1 : (a.modified > b.modified ? 1 : 0);
    case FileSortKey::Field::kind: return a.typeDescription.compare(b.typeDescription);
    }
    return 0;
}

}  // namespace

// Sorts a list of positions and moves the items into place once at the end, so the sort itself
// shuffles only integers. An empty order makes every pair equal, and the stable sort then leaves
// the items as they were.
void sortFileItems(std::vector<kestrune::FileItem>& items, const std::vector<FileSortKey>& order) {
    // One collation key per name, made before the sort rather than at every comparison.
    std::string keys;
    // Start and length of each item's key within the one shared buffer: keys of 4 and 6 bytes get
    // the spans {0, 4} and {4, 6}.
    std::vector<std::pair<std::size_t, std::size_t>> spans(items.size());
    const bool byName = std::any_of(order.begin(), order.end(),
                                    [](const FileSortKey& key) { return key.field == FileSortKey::Field::name; });
    // Without a name key the spans stay {0, 0} and nameKey gives empty views, which the other
    // fields never read.
    if (byName) {
        for (std::size_t i = 0; i < items.size(); ++i) {
            spans[i].first = keys.size();
            spans[i].second = kestrune::NaturalOrder::appendSortKey(items[i].name, keys);
        }
    }
    // Taken only once every key is appended: an append may reallocate the buffer and leave an
    // earlier view dangling.
    const std::string_view allKeys = keys;
    const auto nameKey = [&](std::size_t i) { return allKeys.substr(spans[i].first, spans[i].second); };
    std::vector<std::size_t> positions(items.size());
    for (std::size_t i = 0; i < positions.size(); ++i) positions[i] = i;
    // The first key that tells two items apart decides. With size descending, then name ascending,
    // a 9-byte file precedes a 5-byte one, and two 5-byte files go by name. Descending reverses
    // the test only for unequal items; ties must stay false both ways, or the comparison would
    // break the strict ordering that the sort requires.
    std::stable_sort(positions.begin(), positions.end(), [&](std::size_t a, std::size_t b) {
        for (const FileSortKey& key : order) {
            const int result = compareField(items[a], items[b], key.field, nameKey(a), nameKey(b));
            if (result != 0) return key.ascending ? result < 0 : result > 0;
        }
        return false;
    });
    std::vector<kestrune::FileItem> sorted;
    sorted.reserve(items.size());
    // The positions are a permutation, so each item is moved from exactly once. This has to follow
    // the sort, whose comparisons still read the items.
    for (const std::size_t position : positions) sorted.push_back(std::move(items[position]));
    items = std::move(sorted);
}

ExplorerModel::ExplorerModel(AppModel& app) : SectionModel(app, SectionModelKind::explorer) {
    // Holds the application model by reference, so that must outlive this one. The callable can be
    // empty; open() tests it before use.
    openWithDesktop = [&app](const std::string& path) { app.openItem(path); };
    m_searchPause = new QTimer(this);
    m_searchPause->setSingleShot(true);
    m_searchPause->setInterval(searchPauseMs);
}

// Destroying the thread members asks them to stop and joins them, so this waits for a walk or
// folder creation in progress. Members go before the QObject base, which keeps the model pointer
// held by the workers valid until they end.
ExplorerModel::~ExplorerModel() = default;

// MARK: setters that notify only on change

void ExplorerModel::setSelection(std::set<std::string> selection) {
    // As in the setters below, the early return keeps a view that writes back what it was just
    // told from causing an endless round of signals. The member is assigned before the signal, so
    // slots read the new value.
    if (selection == m_selection) return;
    m_selection = std::move(selection);
    emit selectionChanged();
}

void ExplorerModel::setSortOrder(std::vector<FileSortKey> order) {
    if (order == m_sortOrder) return;
    m_sortOrder = std::move(order);
    emit sortOrderChanged();
}

void ExplorerModel::setCategoryFilter(std::optional<kestrune::FileCategory> filter) {
    if (filter == m_categoryFilter) return;
    m_categoryFilter = filter;
    emit categoryFilterChanged();
}

void ExplorerModel::setQuickLookPath(std::optional<std::string> path) {
    if (path == m_quickLookPath) return;
    m_quickLookPath = std::move(path);
    emit quickLookPathChanged();
}

void ExplorerModel::setRenamingPath(std::optional<std::string> path) {
    if (path == m_renamingPath) return;
    m_renamingPath = std::move(path);
    emit renamingPathChanged();
}

void ExplorerModel::setCurrentPath(std::optional<std::string> path) {
    if (path == m_currentPath) return;
    m_currentPath = std::move(path);
    emit currentPathChanged();
}

void ExplorerModel::setItems(std::vector<kestrune::FileItem> items) {
    // Compares the whole listing, so reloading an unchanged folder makes no view rebuild its rows.
    if (items == m_items) return;
    m_items = std::move(items);
    emit itemsChanged();
}

void ExplorerModel::setSearchResults(std::optional<std::vector<kestrune::FileItem>> results) {
    // No value means that the folder's listing is shown; an empty list means a search that found
    // nothing. The two compare unequal, so going from one to the other does notify.
    if (results == m_searchResults) return;
    m_searchResults = std::move(results);
    emit searchResultsChanged();
}

void ExplorerModel::setIsSearching(bool searching) {
    if (searching == m_isSearching) return;
    m_isSearching = searching;
    emit isSearchingChanged();
}

void ExplorerModel::setErrorMessage(std::optional<QString> message) {
    if (message == m_errorMessage) return;
    m_errorMessage = std::move(message);
    emit errorMessageChanged();
}

// MARK: navigation

void ExplorerModel::navigate(const std::string& path, const std::optional<std::string>& select, bool recordHistory) {
    // Standardized before the comparison below, so that another spelling of the current folder
    // adds no history entry.
    const std::string folder = kestrune::PathUtilities::standardize(path);
    // A new step starts a new branch, so the forward entries go. With A behind and B current,
    // navigating to C leaves A, B behind and nothing ahead.
    if (recordHistory && m_currentPath && *m_currentPath != folder) {
        m_backStack.push_back(*m_currentPath);
        m_forwardStack.clear();
        emit historyChanged();
    }
    setCurrentPath(folder);
    // A running search is left to finish: it publishes for the folder it began in.
    setSearchResults(std::nullopt);
    reload();
    // Set after the reload, which would otherwise prune it against the new listing. Without a path
    // to select, whatever survived the reload is cleared.
    setSelection(select ? std::set<std::string>{*select} : std::set<std::string>{});
}

void ExplorerModel::reload() {
    if (!m_currentPath) return;
    const bool includeHidden = app().settings().showHiddenFiles();
    // Runs on the calling thread, so the items are up to date when reload() returns, and a slow
    // disk holds up the caller.
    auto listing = kestrune::DirectoryLister::list(*m_currentPath, includeHidden, app().home());
    if (listing) {
        setItems(std::move(*listing));
        setErrorMessage(std::nullopt);
    } else {
        // The old rows must not stay under a folder that could not be read. The selection empties
        // too, as nothing below matches an empty listing.
        setItems({});
        if (app().environment().sandboxed) {
            setErrorMessage(QStringLiteral("This folder isn’t accessible. Choose it with “Grant Access…” to allow ") +
                            appDisplayName() + QStringLiteral(" to read it."));
        } else {
            setErrorMessage(QString::fromStdString(listing.error().message));
        }
    }
    // Results of a finished search outlive the listing they came from; rows
    // whose item has since been moved, renamed or trashed would act on
    // nothing, so they go with the listing that noticed the change.
    if (m_searchResults) {
        std::vector<kestrune::FileItem> present;
        for (const kestrune::FileItem& item : *m_searchResults) {
            // lstat looks at the link itself, so a link whose target is gone still counts as
            // present.
            if (kestrune::FileStat::lstat(item.path)) present.push_back(item);
        }
        // If no row is left this is an empty list, not an absent one, so the view stays on the
        // search.
        setSearchResults(std::move(present));
    }
    // Matched by path alone: an item whose size or date changed stays selected, while one that was
    // renamed or removed drops out.
    std::set<std::string> kept;
    for (const kestrune::FileItem& item : m_items) {
        if (m_selection.count(item.path)) kept.insert(item.path);
    }
    setSelection(std::move(kept));
}

void ExplorerModel::goBack() {
    // With A, B behind and C current, this leaves A behind, makes B current and puts C ahead. It
    // doesn't go through navigate() with recording on, which would clear the forward stack.
    if (m_backStack.empty()) return;
    std::string previous = std::move(m_backStack.back());
    m_backStack.pop_back();
    if (m_currentPath) m_forwardStack.push_back(*m_currentPath);
    emit historyChanged();
    setCurrentPath(kestrune::PathUtilities::standardize(previous));
    setSearchResults(std::nullopt);
    reload();
    setSelection({});
}

void ExplorerModel::goForward() {
    // The mirror of goBack(): with A behind, B current and C ahead, A and B end up behind and C is
    // current.
    if (m_forwardStack.empty()) return;
    std::string next = std::move(m_forwardStack.back());
    m_forwardStack.pop_back();
    if (m_currentPath) m_backStack.push_back(*m_currentPath);
    emit historyChanged();
    setCurrentPath(kestrune::PathUtilities::standardize(next));
    setSearchResults(std::nullopt);
    reload();
    setSelection({});
}

// MARK: derived lists

std::vector<kestrune::FileItem> ExplorerModel::visibleItems() const {
    // Search results, when present, replace the listing entirely and pass through the same filter
    // and sort. The rows are copies, so the stored order is left alone.
    const std::vector<kestrune::FileItem>& source = m_searchResults ? *m_searchResults : m_items;
    std::vector<kestrune::FileItem> rows;
    rows.reserve(source.size());
    for (const kestrune::FileItem& item : source) {
        // Folders and packages never belong to a category, whatever their name ends in.
        if (m_categoryFilter && (item.isDirectory || item.category() != *m_categoryFilter)) continue;
        rows.push_back(item);
    }
    sortFileItems(rows, m_sortOrder);
    return rows;
}

std::vector<kestrune::FileItem> ExplorerModel::selectedItems() const {
    // Rows come in the order of the stored list, not the sorted one, and the category filter plays
    // no part.
    const std::vector<kestrune::FileItem>& source = m_searchResults ? *m_searchResults : m_items;
    std::vector<kestrune::FileItem> rows;
    for (const kestrune::FileItem& item : source) {
        if (m_selection.count(item.path)) rows.push_back(item);
    }
    return rows;
}

std::optional<std::int64_t> ExplorerModel::scannedSize(const std::string& path) const {
    // No scan, or a path that the scan lacks, gives no value, which callers can tell from a size
    // of zero.
    const TreePtr& tree = app().tree();
    if (!tree) return std::nullopt;
    const auto index = tree->index(path);
    if (!index) return std::nullopt;
    const kestrune::ScanEntry& entry = tree->entry(*index);
    return app().settings().useAllocatedSize() ? entry.allocatedSize : entry.logicalSize;
}

std::vector<kestrune::FileItem> ExplorerModel::children(const std::string& folder) const {
    auto listing = kestrune::DirectoryLister::list(folder, app().settings().showHiddenFiles(), app().home());
    // A folder that cannot be read looks like one without subfolders; the model's own items and
    // error message are untouched.
    if (!listing) return {};
    std::vector<kestrune::FileItem> folders;
    for (kestrune::FileItem& item : *listing) {
        if (item.isNavigableFolder()) folders.push_back(std::move(item));
    }
    sortFileItems(folders, {FileSortKey{}});
    return folders;
}

// MARK: search

void ExplorerModel::search(const QString& text) {
    // Whatever runs or waits now belongs to a replaced search.
    const std::uint64_t generation = ++m_searchGeneration;
    m_searchPause->stop();
    // Drops the previous search's connection. Otherwise connections would pile up and one timeout
    // would start a walk for each earlier text.
    m_searchPause->disconnect();
    // Only asks; the join is left to startSearchWalk(), so typing isn't held up here.
    m_searchWorker.request_stop();
    // The generation has already advanced, so a walk still finishing cannot bring results back
    // after they are cleared. An "e" with a combining accent counts as one character and starts no
    // search.
    if (!m_currentPath || graphemeCount(text) < 2) {
        setSearchResults(std::nullopt);
        setIsSearching(false);
        return;
    }
    // Earlier results stay on show until the new ones replace them.
    setIsSearching(true);
    // Captured now: the search belongs to the folder and setting of this moment.
    connect(m_searchPause, &QTimer::timeout, this,
            [this, generation, query = text.toStdString(), root = *m_currentPath,
             hidden = app().settings().showHiddenFiles()] { startSearchWalk(generation, query, root, hidden); });
    m_searchPause->start();
}

void ExplorerModel::startSearchWalk(std::uint64_t generation, std::string query, std::string root,
                                    bool includeHidden) {
    if (generation != m_searchGeneration) return;
    // Assigning the new thread directly would start it before the old one was joined, and the two
    // walks would overlap.
    m_searchWorker = std::jthread();  // the replaced walk was asked to stop; wait for it
    QPointer<ExplorerModel> self(this);
    m_searchWorker = std::jthread([self, generation, query = std::move(query), root = std::move(root), includeHidden,
                                   home = app().home()](std::stop_token stop) {
        std::vector<kestrune::FileItem> found =
            kestrune::DirectoryLister::search(query, root, includeHidden, searchLimit, stop, home);
        // A stopped walk may have covered only part of the tree, so its findings are dropped.
        if (stop.stop_requested()) return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, generation, found = std::move(found)]() mutable {
                // A new search can begin after the stop check while this call is still queued. If
                // walk 7 posted its results and the counter is now 8, they are ignored and the
                // searching flag stays set for 8.
                if (!self || generation != self->m_searchGeneration) return;
                self->setSearchResults(std::move(found));
                self->setIsSearching(false);
            },
            Qt::QueuedConnection);
    });
}

// MARK: changes

void ExplorerModel::open(const kestrune::FileItem& item) {
    if (item.isNavigableFolder()) {
        navigate(item.path, std::nullopt, true);
    } else if (openWithDesktop) {
        openWithDesktop(item.path);
    }
}

void ExplorerModel::newFolder() {
    if (!m_currentPath) return;
    const std::string folder = *m_currentPath;  // read once: the folder may change meanwhile
    if (!app().requestFolderAccess(folder)) return;
    // Made off the GUI thread: it touches the disk and the journal.
    m_createWorker = std::jthread();
    QPointer<ExplorerModel> self(this);
    // The stop token goes unused: a creation once begun runs to its end. As the previous worker is
    // joined first, a second call sees the first folder on disk when it picks its name.
    m_createWorker = std::jthread([self, folder, &operations = app().fileOperations()](std::stop_token) {
        // Any item at the name counts, a link to a folder too.
        const std::string name = kestrune::PathUtilities::uniqueName("untitled folder", folder);
        auto created = operations.createFolder(name, folder);
        QMetaObject::invokeMethod(
            self.data(),
            [self, created = std::move(created)] {
                if (!self) return;
                if (!created) {
                    AppAlert alert;
                    alert.title = QStringLiteral("Couldn’t Create Folder");
                    alert.message = QString::fromStdString(created.error().errorDescription());
                    self->app().setAlert(std::move(alert));
                    return;
                }
                const std::string path = created->sourcePath;
                // The callback tests the pointer again, since the model may be gone by the time it
                // runs.
                self->app().markChanged({path}, [self, path] {
                    if (!self) return;
                    self->setSelection({path});
                    self->setRenamingPath(path);
                });
            },
            Qt::QueuedConnection);
    });
}

void ExplorerModel::commitRename(const std::string& path, const std::string& newName) {
    // Ends the editing before anything else, so the field closes even when the name is unchanged
    // or the rename fails.
    setRenamingPath(std::nullopt);
    const std::string oldName = kestrune::PathUtilities::lastPathComponent(path);
    // The field showed the name decoded: left as shown, a name that is not UTF-8 keeps its bytes.
    if (newName.empty() || newName == oldName || newName == QString::fromStdString(oldName).toStdString()) return;
    QPointer<ExplorerModel> self(this);
    app().performBatch({{kestrune::FileOperationRequest::Rename{path, newName}}}, {}, false,
                       [self](const kestrune::BatchOperationResult& result) {
                           if (!self) return;
                           const auto succeeded = result.succeededOutcomes();
                           // A failed rename leaves the selection as it was; a successful one
                           // selects the item under its new path.
                           if (succeeded.empty() || !succeeded.front().record) return;
                           const auto& destination = succeeded.front().record->destinationPath;
                           if (destination) self->setSelection({*destination});
                       });
}

void ExplorerModel::moveOrCopy(const std::vector<std::string>& sources, const std::string& destination, bool copy) {
    // The qualification is needed: inside the class the plain name finds this member first and
    // hides the free function.
    stellwick::moveOrCopy(app(), sources, destination, copy);
}

void ExplorerModel::moveOrCopyToChosenFolder(const std::vector<std::string>& sources, bool copy) {
    stellwick::moveOrCopyToChosenFolder(app(), sources, copy);
}

}  // namespace stellwick
