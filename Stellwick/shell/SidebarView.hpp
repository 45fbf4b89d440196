#pragma once

#include <QList>
#include <QListWidget>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <string>

#include "Stellwick/app/SidebarSection.hpp"

class QMenu;
class QPushButton;
class QTimer;

namespace stellwick {

class AppModel;
class TrashButton;

// The sidebar's list: draws the drop outline while files are dragged over it
// and hands dropped URLs on; single rows take no drops.
class SidebarList final : public QListWidget {
    Q_OBJECT
public:
    explicit SidebarList(QWidget* parent = nullptr);
    [[nodiscard]] bool dropTargeted() const { return m_dropTargeted; }

signals:
    void urlsDropped(const QList<QUrl>& urls);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setDropTargeted(bool targeted);
    bool m_dropTargeted = false;
};

// The left column of the main window: the application's name, then the
// groups Navigate (the sections), Volumes, Folders (remembered folders and
// "Add Folder…") and Cloud (only when a cloud drive exists), then a bar with
// the Trash button and "Scan Folder…". Clicking a volume, folder or cloud
// drive shows it in the Disk Explorer, scanning it when the current tree does
// not cover it. Holds no data: every row follows AppModel. GUI thread only.
class SidebarView final : public QWidget {
    Q_OBJECT
public:
    // What a row of the list stands for (Qt::UserRole of its item).
    enum class RowKind { header, section, volume, folder, addFolder, cloud };
    static constexpr int kindRole = Qt::UserRole;
    static constexpr int valueRole = Qt::UserRole + 1;  // section raw value or path
    static constexpr int busyRole = Qt::UserRole + 2;

    explicit SidebarView(AppModel& model, QWidget* parent = nullptr);

    [[nodiscard]] SidebarList* list() const { return m_list; }
    // The rows of one kind, in list order.
    [[nodiscard]] QList<QListWidgetItem*> rows(RowKind kind) const;
    // The context menu of a row; none for rows without one. Owned by the caller.
    [[nodiscard]] QMenu* contextMenu(QListWidgetItem* item);
    // Whether the section's row shows the busy mark now.
    [[nodiscard]] bool isBusy(SidebarSection section) const;

    // Shows `path` in the Disk Explorer: the running scan of it, the current
    // tree's folder, else a new scan through `scanAction`.
    void explore(const std::string& path, std::function<void()> scanAction);
    // Remembers every dropped folder, in order; files, links and unreadable
    // paths are skipped. Starts no scan.
    void addDroppedFolders(const QList<QUrl>& urls);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    void syncSelection();
    void updateBusyMarks();
    void rowClicked(QListWidgetItem* item);
    QListWidgetItem* addHeader(const QString& text);

    AppModel& m_model;
    SidebarList* m_list = nullptr;
    TrashButton* m_trash = nullptr;
    QPushButton* m_scan = nullptr;
    QTimer* m_spinner = nullptr;
    bool m_rebuilding = false;
};

}  // namespace stellwick
