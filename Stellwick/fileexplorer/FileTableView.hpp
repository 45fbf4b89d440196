#pragma once

#include <QTreeView>

#include <string>
#include <vector>

class QMenu;

namespace stellwick {

class AppModel;
class ExplorerModel;
class FileTableModel;

// The File Explorer's file table: rows of the model's visible items with the
// selection and sort order bound both ways, the row and empty-space menus,
// Return, Ctrl+Down and Space, rows dragged out as file URLs and files
// dropped in moved (copied with Alt) into the open folder. It changes nothing
// itself: removal goes to the screen's Trash confirmation. GUI thread only.
class FileTableView final : public QTreeView {
    Q_OBJECT
public:
    FileTableView(AppModel& app, ExplorerModel& model, QWidget* parent = nullptr);

    [[nodiscard]] FileTableModel& itemModel() const { return *m_items; }
    // The menu for the chosen paths (none: empty space); the caller owns it.
    [[nodiscard]] QMenu* makeMenu(const std::vector<std::string>& paths);
    // Opens one shown row through the model, else each path on the desktop.
    void openPaths(const std::vector<std::string>& paths);
    // Space: previews the first selected file, or closes the preview. False
    // when no selected row is a file.
    bool quickLookOnKeyPress();
    // Drops files into the open folder; false (refused) when none is open.
    bool dropIntoCurrentFolder(const std::vector<std::string>& paths, bool copy);
    [[nodiscard]] bool dropTargeted() const { return m_dropTargeted; }
    // The chosen paths for a menu at a row: the selection when the row is in
    // it, else the row alone; none on empty space.
    [[nodiscard]] std::vector<std::string> chosenPaths(const QModelIndex& index) const;

signals:
    void trashRequested(std::vector<std::string> paths);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Name takes the free width but never less than its minimum: the other
    // columns give up width toward their own minimums first.
    void fitColumns();
    void selectFromModel();
    void selectionFromView();
    void showSortOrder();
    void setDropTargeted(bool targeted);
    [[nodiscard]] std::vector<std::string> selectedPaths() const;

    AppModel& m_app;         // borrowed; outlives the view
    ExplorerModel& m_model;  // borrowed; outlives the view
    FileTableModel* m_items = nullptr;
    bool m_syncing = false;  // selection being copied one way: ignore the echo
    bool m_dropTargeted = false;
};

}  // namespace stellwick
