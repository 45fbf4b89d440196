#pragma once

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Kestrune/foundation/FileCategory.hpp"
#include "Kestrune/scanning/ScanTree.hpp"
#include "Stellwick/diskexplorer/AnalyzerContext.hpp"

namespace stellwick {

// The state of the Disk Explorer section: the focused folder, selection,
// folders opened in the table, the row tinted for the chart's hover, the
// history of shown folders, sorting, chart depth, the highlighted category
// with its per-entry totals, the search and the basket. State refers to the
// current tree by entry index; paths are kept only where state must outlive a
// tree (history, basket, rename). Whoever replaces the tree calls reset (a
// different scan) or carryOver (the same scan brought up to date), which keep
// every stored index valid. Each setter notifies only on an actual change;
// highlightTotals notifies on every write. GUI thread only: the search runs on
// m_searchWorker and its result comes back as a queued call.
class AnalyzerModel final : public QObject {
    Q_OBJECT
public:
    using Index = std::int32_t;
    using SortKey = kestrune::ScanTree::SortKey;

    struct HighlightTotals {
        std::vector<std::int64_t> logical;
        std::vector<std::int64_t> allocated;
    };

    static constexpr int searchPauseMs = 250;
    static constexpr int minimumSearchLength = 2;
    static constexpr std::int64_t searchLimit = 500;

    // `context` outlives the model (the application owns both).
    explicit AnalyzerModel(const AnalyzerContext& context, QObject* parent = nullptr);
    ~AnalyzerModel() override;

    [[nodiscard]] std::shared_ptr<const kestrune::ScanTree> tree() const { return m_context.tree(); }
    [[nodiscard]] bool useAllocatedSize() const { return m_context.useAllocatedSize(); }
    // An entry's size by the size setting.
    [[nodiscard]] std::int64_t sizeOf(const kestrune::ScanEntry& entry) const;

    // Tree changes.
    void reset();
    void carryOver(const kestrune::ScanTree& oldTree, const kestrune::ScanTree& newTree);

    // Navigation and selection.
    void navigate(Index target, std::optional<Index> select, bool recordHistory);
    void goUp();
    void goBack();
    void goForward();
    void select(std::optional<Index> index);
    void selectFromChart(std::optional<Index> index);
    void setChartHover(std::optional<Index> index);
    void activate(Index index);
    [[nodiscard]] std::vector<Index> breadcrumbs() const;
    [[nodiscard]] std::vector<Index> children(Index index) const;
    [[nodiscard]] double fractionOfParent(Index index) const;
    // The members none of whose ancestors is also a member, in tree order.
    [[nodiscard]] std::vector<Index> selectedPaths(const std::set<Index>& indices) const;
    [[nodiscard]] std::optional<std::int64_t> highlightBytes(Index index) const;
    void updateHighlightTotals();

    // Search and basket.
    void search(const QString& text);
    void revealSearchResult(Index index);
    void addToBasket(const std::vector<std::string>& paths);
    void removeFromBasket(const std::string& path);
    // Basket paths not strictly inside another basket path, in basket order.
    [[nodiscard]] std::vector<std::string> basketRoots() const;
    [[nodiscard]] std::int64_t basketSize() const;
    void quickLookEntry(Index index);
    // The one selected entry's path when it can be previewed (a file or a
    // package, not a cloud-only placeholder); none otherwise.
    [[nodiscard]] std::optional<std::string> previewPath() const;
    // The entry when it is a browsable folder, else its parent; the focus for none.
    [[nodiscard]] Index folderForNewItem(std::optional<Index> index) const;

    // State.
    [[nodiscard]] Index focusIndex() const { return m_focusIndex; }
    [[nodiscard]] const std::set<Index>& selection() const { return m_selection; }
    void setSelection(std::set<Index> selection);
    [[nodiscard]] const std::optional<std::string>& quickLookPath() const { return m_quickLookPath; }
    void setQuickLookPath(std::optional<std::string> path);
    [[nodiscard]] bool showPreview() const { return m_showPreview; }
    void setShowPreview(bool show);
    [[nodiscard]] const QString& searchText() const { return m_searchText; }
    void setSearchText(const QString& text);
    [[nodiscard]] const std::optional<std::vector<Index>>& searchResults() const { return m_searchResults; }
    [[nodiscard]] bool isSearching() const { return m_isSearching; }
    [[nodiscard]] const std::vector<std::string>& basket() const { return m_basket; }
    void setBasket(std::vector<std::string> basket);
    [[nodiscard]] const std::optional<std::string>& renamingPath() const { return m_renamingPath; }
    void setRenamingPath(std::optional<std::string> path);
    [[nodiscard]] const std::vector<std::string>& backStack() const { return m_backStack; }
    [[nodiscard]] const std::vector<std::string>& forwardStack() const { return m_forwardStack; }
    [[nodiscard]] SortKey sortKey() const { return m_sortKey; }
    [[nodiscard]] bool ascending() const { return m_ascending; }
    void setSort(SortKey key, bool ascending);
    [[nodiscard]] int treemapDepth() const { return m_treemapDepth; }
    void setTreemapDepth(int depth);
    [[nodiscard]] const std::set<Index>& expanded() const { return m_expanded; }
    void setExpanded(std::set<Index> expanded);
    [[nodiscard]] std::optional<Index> hoveredRow() const { return m_hoveredRow; }
    [[nodiscard]] int revealCount() const { return m_revealCount; }
    [[nodiscard]] std::optional<kestrune::FileCategory> highlightCategory() const { return m_highlightCategory; }
    void setHighlightCategory(std::optional<kestrune::FileCategory> category);
    [[nodiscard]] const std::optional<HighlightTotals>& highlightTotals() const { return m_highlightTotals; }

signals:
    void focusChanged();
    void selectionChanged();
    void quickLookChanged();
    void showPreviewChanged();
    void searchTextChanged();
    void searchResultsChanged();
    void isSearchingChanged();
    void basketChanged();
    void renamingPathChanged();
    void historyChanged();  // either stack
    void sortChanged();
    void treemapDepthChanged();
    void expandedChanged();
    void hoveredRowChanged();
    void revealRequested();  // revealCount grew
    void highlightCategoryChanged();
    void highlightTotalsChanged();

private:
    void setFocusIndex(Index index);
    void setHoveredRow(std::optional<Index> row);
    void setSearchResults(std::optional<std::vector<Index>> results);
    void setIsSearching(bool searching);
    void addToExpanded(const std::vector<Index>& indices);
    void stepHistory(std::vector<std::string>& source, std::vector<std::string>& destination);
    void startPendingSearch();

    const AnalyzerContext& m_context;  // borrowed; outlives the model

    Index m_focusIndex = 0;
    std::set<Index> m_selection;
    std::optional<std::string> m_quickLookPath;
    bool m_showPreview = false;
    QString m_searchText;
    std::optional<std::vector<Index>> m_searchResults;
    bool m_isSearching = false;
    std::vector<std::string> m_basket;
    std::optional<std::string> m_renamingPath;
    std::vector<std::string> m_backStack;
    std::vector<std::string> m_forwardStack;
    SortKey m_sortKey = SortKey::size;
    bool m_ascending = false;
    int m_treemapDepth = 3;
    std::set<Index> m_expanded{0};
    std::optional<Index> m_hoveredRow;
    int m_revealCount = 0;
    std::optional<kestrune::FileCategory> m_highlightCategory;
    std::optional<HighlightTotals> m_highlightTotals;

    QTimer m_searchPause;  // the pause after the last change of the text
    std::shared_ptr<const kestrune::ScanTree> m_pendingSearchTree;  // the tree present when the text changed
    std::string m_pendingSearch;
    quint64 m_searchGeneration = 0;  // results of a replaced search are dropped
    std::jthread m_searchWorker;     // last member, so stopped and joined first
};

}  // namespace stellwick
