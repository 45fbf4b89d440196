#pragma once

#include <QScrollArea>
#include <QString>
#include <QTreeWidget>

#include <optional>
#include <string>
#include <vector>

class QHBoxLayout;

namespace stellwick {

class AppModel;
class ExplorerModel;

// The open folder's components as buttons; "/" when none is open: none.
[[nodiscard]] std::vector<std::string> pathComponents(const std::optional<std::string>& currentPath);
// The folder a click on component `index` opens.
[[nodiscard]] std::string pathOfComponent(const std::vector<std::string>& components, std::size_t index);

// The open folder as a row of buttons, each opening its folder, and the cloud
// drive that holds it. GUI thread only.
class PathBar final : public QScrollArea {
    Q_OBJECT
public:
    PathBar(AppModel& app, ExplorerModel& model, QWidget* parent = nullptr);

private:
    void rebuild();

    AppModel& m_app;         // borrowed; outlives the view
    ExplorerModel& m_model;  // borrowed; outlives the view
    QWidget* m_row = nullptr;
    QHBoxLayout* m_layout = nullptr;
};

// One place of the folder tree's fixed sections.
struct FolderPlace {
    std::string path;
    QString title;
    QString symbol;
    friend bool operator==(const FolderPlace&, const FolderPlace&) = default;
};

// The favourite places that exist now, in their fixed order: the home, the
// applications folder, then the desktop's user folders (Desktop, Documents,
// Downloads, Pictures, Videos, Music) where user-dirs.dirs in `configHome`
// puts them; one that is the home itself is the home's row alone.
[[nodiscard]] std::vector<FolderPlace> favoritePlaces(const std::string& home, const std::string& applicationsFolder,
                                                      const std::string& configHome);
// One row per cloud drive; drives sharing a display name show their folder's name.
[[nodiscard]] std::vector<FolderPlace> cloudPlaces(const AppModel& app);

// The folder tree: Favorites, Cloud, Added Folders and Locations, each row
// expandable into its sub-folders (listed once per row, packages left out).
// A click opens the folder; files dropped on a row are copied (Alt held) or
// moved into it. GUI thread only.
class FolderTreeSidebar final : public QTreeWidget {
    Q_OBJECT
public:
    enum Role { pathRole = Qt::UserRole + 1, loadedRole, expandedRole };

    FolderTreeSidebar(AppModel& app, ExplorerModel& model, QWidget* parent = nullptr);

    // Builds the sections again; rows whose folder stays keep their state.
    void rebuild();
    // The section header items by title, for tests.
    [[nodiscard]] QTreeWidgetItem* section(const QString& title) const;
    // Drops `paths` on the row's folder, as a drop would.
    void dropPaths(QTreeWidgetItem* row, const std::vector<std::string>& paths, bool copy);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void loadChildren(QTreeWidgetItem* row);
    void updateWeights();
    QTreeWidgetItem* makeRow(const std::string& path, const QString& title, const QString& symbol);

    AppModel& m_app;         // borrowed; outlives the view
    ExplorerModel& m_model;  // borrowed; outlives the view
};

}  // namespace stellwick
