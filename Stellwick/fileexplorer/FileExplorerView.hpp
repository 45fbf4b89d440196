#pragma once

#include <QWidget>

#include <string>
#include <vector>

class QAction;
class QDialog;
class QLabel;
class QLineEdit;
class QSplitter;
class QStackedWidget;
class QToolBar;
class QToolButton;

namespace stellwick {

class AppModel;
class ExplorerModel;
class FileTableView;
class FolderTreeSidebar;
class InspectorView;
class PathBar;
class TrashConfirmation;

// The File Explorer screen: folder tree, path bar over the file table (or the
// locked-folder state) with its status line, and the inspector; a toolbar
// with history, filter menu, New Folder, Move to Trash, Reload and the
// inspector toggle; the search field; the rename sheet and the Trash
// confirmation. State lives in ExplorerModel; the screen keeps only what is
// its own (search text, inspector shown). GUI thread only.
class FileExplorerView final : public QWidget {
    Q_OBJECT
public:
    FileExplorerView(AppModel& app, ExplorerModel& model, QWidget* parent = nullptr);

    [[nodiscard]] FileTableView* table() const { return m_table; }
    [[nodiscard]] FolderTreeSidebar* folderTree() const { return m_tree; }
    [[nodiscard]] TrashConfirmation& trashConfirmation() const { return *m_trash; }
    [[nodiscard]] QString statusText() const;
    [[nodiscard]] QString emptyText() const;
    [[nodiscard]] QDialog* renameSheet() const { return m_renameSheet; }
    [[nodiscard]] bool isLocked() const;

    // Opens the first remembered folder, else the home folder, unless one is open.
    void openInitialFolder();
    void goToEnclosingFolder();
    void grantAccess();
    void trashSelection();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makeCentre();
    void makeToolbar(QToolBar* toolbar);
    void refresh();
    void presentRename();
    void commitRename();
    void presentQuickLook();

    AppModel& m_app;         // borrowed; outlives the screen
    ExplorerModel& m_model;  // borrowed; outlives the screen
    FolderTreeSidebar* m_tree = nullptr;
    PathBar* m_pathBar = nullptr;
    QStackedWidget* m_content = nullptr;
    FileTableView* m_table = nullptr;
    QLabel* m_lockedMessage = nullptr;
    QLabel* m_empty = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_spinner = nullptr;
    InspectorView* m_inspector = nullptr;
    QLineEdit* m_search = nullptr;
    QAction* m_back = nullptr;
    QAction* m_forward = nullptr;
    QAction* m_up = nullptr;
    QAction* m_trashAction = nullptr;
    QToolButton* m_filter = nullptr;
    QDialog* m_renameSheet = nullptr;
    TrashConfirmation* m_trash = nullptr;
};

// The File Explorer screen over AppModel's File Explorer model.
[[nodiscard]] QWidget* makeFileExplorerScreen(AppModel& app);

}  // namespace stellwick
