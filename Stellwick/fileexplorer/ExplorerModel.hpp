#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "Kestrune/foundation/FileCategory.hpp"
#include "Kestrune/foundation/FileItem.hpp"
#include "Stellwick/app/SectionModel.hpp"

class QTimer;

namespace stellwick {

// One key of the file table's order. The first key decides; each later one
// breaks the ties of those before it.
struct FileSortKey {
    enum class Field { name, size, modified, kind };
    Field field = Field::name;
    bool ascending = true;
    friend bool operator==(const FileSortKey&, const FileSortKey&) = default;
};

// The File Explorer's state and intents over the live file system: the open
// folder and its one-level listing, history, a name search below the folder,
// a category filter, the selection and the item being renamed. Files change
// only through AppModel's batches and the file operation service. GUI thread
// only; the search walk runs on m_searchWorker and a new folder is made on
// m_createWorker, both handing results back as queued calls.
class ExplorerModel final : public SectionModel {
    Q_OBJECT
public:
    explicit ExplorerModel(AppModel& app);
    ~ExplorerModel() override;

    // --- State -----------------------------------------------------------------
    [[nodiscard]] std::optional<std::string> currentPath() const override { return m_currentPath; }
    [[nodiscard]] const std::vector<kestrune::FileItem>& items() const { return m_items; }
    [[nodiscard]] const std::set<std::string>& selection() const { return m_selection; }
    void setSelection(std::set<std::string> selection);
    [[nodiscard]] const std::vector<FileSortKey>& sortOrder() const { return m_sortOrder; }
    void setSortOrder(std::vector<FileSortKey> order);
    [[nodiscard]] std::optional<kestrune::FileCategory> categoryFilter() const { return m_categoryFilter; }
    void setCategoryFilter(std::optional<kestrune::FileCategory> filter);
    // None: no result list, the folder's items show. Empty: nothing found.
    [[nodiscard]] const std::optional<std::vector<kestrune::FileItem>>& searchResults() const { return m_searchResults; }
    [[nodiscard]] bool isSearching() const { return m_isSearching; }
    // Why the open folder cannot be listed; none after a listing succeeded.
    [[nodiscard]] const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    [[nodiscard]] const std::vector<std::string>& backStack() const { return m_backStack; }
    [[nodiscard]] const std::vector<std::string>& forwardStack() const { return m_forwardStack; }
    [[nodiscard]] const std::optional<std::string>& quickLookPath() const { return m_quickLookPath; }
    void setQuickLookPath(std::optional<std::string> path);
    // The item whose rename sheet is open.
    [[nodiscard]] const std::optional<std::string>& renamingPath() const { return m_renamingPath; }
    void setRenamingPath(std::optional<std::string> path);

    // --- Navigation ---------------------------------------------------------------
    // Opens a folder (standardized). Opening the folder already open adds no
    // history. `select` is selected as given.
    void navigate(const std::string& path, const std::optional<std::string>& select, bool recordHistory = true);
    void navigate(const std::string& folder) override { navigate(folder, std::nullopt, true); }
    // Lists the open folder again, synchronously; the selection keeps only
    // paths still listed.
    void reload() override;
    void goBack();
    void goForward();

    // --- Derived lists ------------------------------------------------------------------
    // The rows the table shows: search results or items, filtered, sorted.
    [[nodiscard]] std::vector<kestrune::FileItem> visibleItems() const;
    // Selected rows of the unfiltered list, in its order.
    [[nodiscard]] std::vector<kestrune::FileItem> selectedItems() const;
    // The path's size in the current scan by the size setting; none outside it.
    [[nodiscard]] std::optional<std::int64_t> scannedSize(const std::string& path) const;
    // The sub-folders (packages left out) of a folder by name; empty when unreadable.
    [[nodiscard]] std::vector<kestrune::FileItem> children(const std::string& folder) const;

    // --- Search ---------------------------------------------------------------------------
    // Cancels any running search; two or more characters start a new one below
    // the open folder after a 250 ms pause, others clear the result list.
    void search(const QString& text);

    // --- Changes --------------------------------------------------------------------------
    // A folder opens here; anything else opens in its default application.
    void open(const kestrune::FileItem& item);
    // Makes "untitled folder" (or the next free " 2", " 3"…) in the open folder,
    // selects it and opens its rename sheet. Failures become the app's alert.
    void newFolder();
    // Closes the rename sheet; renames through a batch unless the name is
    // empty or unchanged, then selects the renamed item.
    void commitRename(const std::string& path, const std::string& newName);
    // The application's copy-or-move into a folder (ItemTransfer), which the
    // Disk Explorer uses as well.
    void moveOrCopy(const std::vector<std::string>& sources, const std::string& destination, bool copy);
    // The same into a folder the user chooses first.
    void moveOrCopyToChosenFolder(const std::vector<std::string>& sources, bool copy);

    // Opens a file with the desktop's default application; tests replace it.
    std::function<void(const std::string& path)> openWithDesktop;
    // The system-wide applications folder, a favourite place of the folder
    // tree when it exists; tests point it at a fixture.
    std::string applicationsFolder = "/Applications";

signals:
    void currentPathChanged();
    void itemsChanged();
    void selectionChanged();
    void sortOrderChanged();
    void categoryFilterChanged();
    void searchResultsChanged();
    void isSearchingChanged();
    void errorMessageChanged();
    void historyChanged();
    void quickLookPathChanged();
    void renamingPathChanged();

private:
    void setCurrentPath(std::optional<std::string> path);
    void setItems(std::vector<kestrune::FileItem> items);
    void setSearchResults(std::optional<std::vector<kestrune::FileItem>> results);
    void setIsSearching(bool searching);
    void setErrorMessage(std::optional<QString> message);
    void startSearchWalk(std::uint64_t generation, std::string query, std::string root, bool includeHidden);

    std::optional<std::string> m_currentPath;
    std::vector<kestrune::FileItem> m_items;
    std::set<std::string> m_selection;
    std::vector<FileSortKey> m_sortOrder{FileSortKey{}};
    std::optional<kestrune::FileCategory> m_categoryFilter;
    std::optional<std::vector<kestrune::FileItem>> m_searchResults;
    bool m_isSearching = false;
    std::optional<QString> m_errorMessage;
    std::vector<std::string> m_backStack;
    std::vector<std::string> m_forwardStack;
    std::optional<std::string> m_quickLookPath;
    std::optional<std::string> m_renamingPath;

    QTimer* m_searchPause = nullptr;
    std::uint64_t m_searchGeneration = 0;  // results of a replaced search are dropped
    std::jthread m_createWorker;
    std::jthread m_searchWorker;  // last member, so stopped and joined first
};

// Sorts rows by the keys; stable, so rows equal on every key keep their order.
void sortFileItems(std::vector<kestrune::FileItem>& items, const std::vector<FileSortKey>& order);

}  // namespace stellwick
