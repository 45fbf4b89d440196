#pragma once

#include <QTreeView>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Kestrune/scanning/ScanTree.hpp"
#include "Stellwick/diskexplorer/AnalyzerItemModel.hpp"
#include "Stellwick/diskexplorer/EntryContextMenu.hpp"

namespace stellwick {

class AnalyzerModel;
class DiskExplorerHost;

// The folder table: the item model's rows with indentation and disclosure
// chevrons drawn in the Name column, the share bar, sorting through the
// model (a descending order is the ascending one reversed), selection bound
// to the model, double-click, Space for Preview, drag of file URLs, the
// entry context menu and scrolling to a revealed row. GUI thread only.
class FolderTableView final : public QTreeView {
    Q_OBJECT
public:
    // `host` and `model` outlive the view.
    FolderTableView(DiskExplorerHost& host, AnalyzerModel& model, QWidget* parent = nullptr);

    // Rows from the model's current tree; the columns fitted to its counts.
    void refresh() {
        m_items->rebuild();
        fitColumns();
    }
    void setTrashRequest(TrashRequest onTrash) { m_onTrash = std::move(onTrash); }
    void setNewFolderRequest(std::function<void(const std::string& folder)> onNewFolder) {
        m_onNewFolder = std::move(onNewFolder);
    }
    [[nodiscard]] AnalyzerItemModel& itemModel() { return *m_items; }
    // The widest cell or title each column after Name can show, with its padding.
    [[nodiscard]] int columnMinimum(int column) const;
    // The width that shows every column whole, the name at its minimum, beside a vertical scroll bar.
    [[nodiscard]] int fullWidth() const;
    static constexpr int nameMinimumWidth = 200;
    // Where a share cell draws its percentage, after the bar.
    [[nodiscard]] static QRect shareTextRect(const QRect& cell);

    // Header click on a column: the model's sort key and direction.
    void sortByColumn(int column);
    // Double-click of the given rows' entries.
    void primaryAction(const std::set<std::int32_t>& indices);
    // Space: true when handled. The preview starts at the focused row when
    // it is a selected file, else at the first such row.
    bool quickLookOnSpace();
    // The selected entries a preview steps through (no browsable folder), in
    // the order the table shows them; any selected outside the rows shown
    // follow in entry order.
    [[nodiscard]] std::vector<std::int32_t> previewableSelection() const;
    void fillContextMenu(QMenu& menu, const std::set<std::int32_t>& indices);
    // Where a drop at the point goes: the folder of a browsable folder row's
    // Name cell, else the focused folder; with whether a row is the target.
    struct DropTarget {
        std::string folder;
        std::optional<int> row;
    };
    [[nodiscard]] std::optional<DropTarget> dropTargetAt(QPoint point) const;
    // Dropped paths into the folder: a move leaves out what already lies in it.
    void dropPaths(std::vector<std::string> paths, const std::string& folder, bool copy);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The name keeps at least 200 px: the other columns give way first, then
    // the table scrolls sideways.
    void fitColumns();
    void pushSelectionToModel();
    void pullSelectionFromModel();
    void scrollToReveal();
    void updateSortIndicator();

    DiskExplorerHost& m_host;  // borrowed; outlives the view
    AnalyzerModel& m_model;    // borrowed; outlives the view
    AnalyzerItemModel* m_items = nullptr;
    TrashRequest m_onTrash;
    std::function<void(const std::string& folder)> m_onNewFolder;
    bool m_syncingSelection = false;
    std::optional<DropTarget> m_dropTarget;  // while a drag of files hovers
};

}  // namespace stellwick
