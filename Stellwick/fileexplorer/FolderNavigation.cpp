/*
 * Offers two ways to move between folders, a bar of path crumbs and a tree of places, which both
 * call navigate() on the shared explorer model and follow its currentPathChanged signal. The bar
 * is laid out anew on each change, while the tree only changes font weights. The tree's sections
 * are rebuilt when volumes or authorized folders change, reusing the rows that are still listed.
 * Sub-folders are read when a row is first expanded. Path, loaded and expanded state are stored in
 * the row itself, so they survive its move into a new section header.
 */
#include "Stellwick/fileexplorer/FolderNavigation.hpp"
#include "Stellwick/app/LocalFileUrl.hpp"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QScrollBar>
#include <QToolButton>
#include <QUrl>

#include <functional>
#include <map>
#include <set>
#include <sys/stat.h>

#include "Kestrune/foundation/PathUtilities.hpp"
#include "Kestrune/foundation/UserDirectories.hpp"
#include "Stellwick/app/AppLook.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/app/ItemTransfer.hpp"
#include "Stellwick/fileexplorer/ExplorerModel.hpp"
#include "Stellwick/fileexplorer/FileExplorerSymbols.hpp"
#include "Stellwick/views/SharedViews.hpp"

namespace stellwick {

// MARK: path bar

std::vector<std::string> pathComponents(const std::optional<std::string>& currentPath) {
    std::vector<std::string> components;
    // No open folder is treated as the root, which has no components.
    const std::string path = currentPath.value_or("/");
    std::size_t start = 0;
    // The end itself is a valid start: after the last slash of "/usr/" start is 5, equal to the
    // size, and substr gives an empty piece instead of throwing.
    while (start <= path.size()) {
        const std::size_t end = path.find('/', start);
        const std::string piece = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Skips the empty pieces around leading, doubled and trailing slashes, so "/usr//lib/"
        // gives usr and lib.
        if (!piece.empty()) components.push_back(piece);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return components;
}

// Joins the components up to and including index: usr, lib and cups with index 1 give "/usr/lib".
// An index past the end gives the full path, and no components give "/".
std::string pathOfComponent(const std::vector<std::string>& components, std::size_t index) {
    std::string path;
    for (std::size_t i = 0; i <= index && i < components.size(); ++i) path += "/" + components[i];
    return path.empty() ? "/" : path;
}

PathBar::PathBar(AppModel& app, ExplorerModel& model, QWidget* parent)
    : QScrollArea(parent), m_app(app), m_model(model) {
    setObjectName(QStringLiteral("pathBar"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    // The bars are hidden but still hold the scroll position, which rebuild() sets.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_row = new QWidget;
    m_layout = new QHBoxLayout(m_row);
    m_layout->setContentsMargins(10, 6, 10, 6);
    m_layout->setSpacing(2);
    // Hands the row to the scroll area, which owns it from here. The layout is already in place,
    // as QScrollArea requires for the content to show.
    setWidget(m_row);
    connect(&m_model, &ExplorerModel::currentPathChanged, this, &PathBar::rebuild);
    rebuild();
    // Taken after the first rebuild, because an empty row would have no crumb to give it its
    // height.
    setFixedHeight(m_row->sizeHint().height());
}

void PathBar::rebuild() {
    while (QLayoutItem* item = m_layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    auto addButton = [this](const QString& title, const std::string& path) {
        auto* button = new QToolButton;
        button->setAutoRaise(true);
        // Qt reads a single & in button text as a shortcut mark, so a folder name containing one
        // needs escaping.
        button->setText(escapedMnemonic(title));
        button->setObjectName(QStringLiteral("crumb"));
        button->setProperty("path", QString::fromStdString(path));
        // The lambda keeps its own copy of the path as bytes; the text property above is not used
        // to navigate, as a conversion to QString can lose bytes that are not UTF-8.
        connect(button, &QToolButton::clicked, this, [this, path] { m_model.navigate(path, std::nullopt, true); });
        m_layout->addWidget(button);
    };
    // pathComponents leaves the root out, so its crumb is added by hand and is there even when no
    // folder is open.
    addButton(QStringLiteral("/"), "/");
    const std::vector<std::string> components = pathComponents(m_model.currentPath());
    for (std::size_t i = 0; i < components.size(); ++i) {
        auto* chevron = new QLabel;
        chevron->setPixmap(explorerIcon(QStringLiteral("chevron.right")).pixmap(10, 10));
        chevron->setEnabled(false);
        m_layout->addWidget(chevron);
        // Each crumb leads to its own prefix: for /usr/lib the crumb usr opens /usr and lib opens
        // /usr/lib.
        addButton(QString::fromStdString(components[i]), pathOfComponent(components, i));
    }
    if (const auto provider = m_app.cloud().provider(m_model.currentPath().value_or("/"))) {
        m_layout->addSpacing(8);
        auto* cloud = new QLabel(QString::fromStdString(provider->displayName()));
        cloud->setObjectName(QStringLiteral("pathBarCloud"));
        // Keeps QLabel from guessing that a name with tags in it is rich text.
        cloud->setTextFormat(Qt::PlainText);
        cloud->setEnabled(false);
        m_layout->addWidget(cloud);
    }
    // Takes the spare width, so a short path stays at the left instead of spreading over the bar.
    m_layout->addStretch(1);
    // The end of a deep path stays in sight.
    horizontalScrollBar()->setValue(horizontalScrollBar()->maximum());
}

// MARK: folder tree

std::vector<FolderPlace> favoritePlaces(const std::string& home, const std::string& applicationsFolder,
                                        const std::string& configHome) {
    // The order of this list is the order shown: home and applications first, then the user
    // folders found below.
    std::vector<FolderPlace> all = {
        {home, QObject::tr("Home"), QStringLiteral("house")},
        {applicationsFolder, QObject::tr("Applications"), QStringLiteral("square.grid.3x3")},
    };
    struct UserFolder {
        const char* key;  // as user-dirs.dirs names it
        QString title;
        const char* symbol;
    };
    // This array sets the order of the user folders; the map read below is sorted by key and
    // serves only for lookup.
    const UserFolder userFolders[] = {
        {"DESKTOP", QObject::tr("Desktop"), "menubar.dock.rectangle"},
        {"DOCUMENTS", QObject::tr("Documents"), "doc"},
        {"DOWNLOAD", QObject::tr("Downloads"), "arrow.down.circle"},
        {"PICTURES", QObject::tr("Pictures"), "photo"},
        {"VIDEOS", QObject::tr("Videos"), "film"},
        {"MUSIC", QObject::tr("Music"), "music.note"},
    };
    const std::map<std::string, std::string> folders = kestrune::UserDirectories::read(home, configHome);
    for (const UserFolder& folder : userFolders) {
        const auto found = folders.find(folder.key);
        // The desktop points a user folder it lacks at the home.
        if (found == folders.end() || found->second == home) continue;
        all.push_back({found->second, folder.title, QString::fromLatin1(folder.symbol)});
    }
    std::vector<FolderPlace> existing;
    for (const FolderPlace& place : all) {
        struct stat status {};
        // A link whose target is gone fails here and is left out, as is a folder configured but
        // never created.
        if (::stat(place.path.c_str(), &status) == 0) existing.push_back(place);  // follows links
    }
    return existing;
}

std::vector<FolderPlace> cloudPlaces(const AppModel& app) {
    const auto roots = app.cloud().roots();
    std::map<std::string, int> countOfName;
    // Names are counted in a pass of their own, since the first root must already know whether a
    // later one shares its name.
    for (const auto& root : roots) ++countOfName[root.provider.displayName()];
    std::vector<FolderPlace> places;
    for (const auto& root : roots) {
        const std::string name = root.provider.displayName();
        // Two roots both named Drive, at /mnt/one and /mnt/two, are titled one and two; a single
        // root keeps the name Drive.
        const QString title = QString::fromStdString(
            countOfName[name] > 1 ? kestrune::PathUtilities::lastPathComponent(root.path) : name);
        const bool iCloud = root.provider.kind == kestrune::CloudProvider::Kind::iCloudDrive;
        places.push_back({root.path, title, iCloud ? QStringLiteral("icloud") : QStringLiteral("cloud")});
    }
    return places;
}

FolderTreeSidebar::FolderTreeSidebar(AppModel& app, ExplorerModel& model, QWidget* parent)
    : QTreeWidget(parent), m_app(app), m_model(model) {
    setObjectName(QStringLiteral("folderTree"));
    setHeaderHidden(true);
    setColumnCount(1);
    setIconSize(QSize(16, 16));
    setAcceptDrops(true);
    setDropIndicatorShown(false);
    // Rows take files from elsewhere but cannot be dragged themselves.
    setDragDropMode(QAbstractItemView::DropOnly);
    setFrameShape(QFrame::NoFrame);
    setRootIsDecorated(true);
    // Fires for expansion by code as well as by the user, so the setExpanded calls in rebuild()
    // pass through loadChildren too.
    connect(this, &QTreeWidget::itemExpanded, this, &FolderTreeSidebar::loadChildren);
    connect(this, &QTreeWidget::itemCollapsed, this,
            [](QTreeWidgetItem* row) { row->setData(0, expandedRole, false); });
    connect(this, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* row) {
        const QVariant path = row->data(0, pathRole);
        // Section headers carry no path, so a click on one does nothing here.
        if (path.isValid()) m_model.navigate(path.toByteArray().toStdString(), std::nullopt, true);
    });
    connect(&m_model, &ExplorerModel::currentPathChanged, this, &FolderTreeSidebar::updateWeights);
    connect(&m_app, &AppModel::volumesChanged, this, &FolderTreeSidebar::rebuild);
    connect(&m_app, &AppModel::authorizedFoldersChanged, this, &FolderTreeSidebar::rebuild);
    rebuild();
}

// The row comes back without a parent; the caller has to add it to the tree, which then owns it.
QTreeWidgetItem* FolderTreeSidebar::makeRow(const std::string& path, const QString& title, const QString& symbol) {
    auto* row = new QTreeWidgetItem;
    // Sub-folder rows pass no title and are named after the last part of their path.
    row->setText(0, title.isEmpty() ? QString::fromStdString(kestrune::PathUtilities::lastPathComponent(path)) : title);
    row->setIcon(0, explorerIcon(symbol));
    row->setData(0, pathRole, QByteArray::fromStdString(path));  // the bytes: names may not be UTF-8
    row->setToolTip(0, plainToolTip(QString::fromStdString(path)));
    // Shown expandable until its sub-folders were listed once.
    row->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled);
    return row;
}

void FolderTreeSidebar::rebuild() {
    // Rows keep their expansion and loaded children while their section still lists their folder.
    std::map<std::pair<QString, QByteArray>, QTreeWidgetItem*> previous;
    for (int s = 0; s < topLevelItemCount(); ++s) {
        QTreeWidgetItem* header = topLevelItem(s);
        // Rows are taken out before clear(), which deletes whatever is still in the tree. Each
        // keeps its own children and stored flags.
        while (header->childCount() > 0) {
            QTreeWidgetItem* row = header->takeChild(0);
            // The section title is part of the key because one folder may be listed in two
            // sections, with a separate row in each.
            previous[{header->text(0), row->data(0, pathRole).toByteArray()}] = row;
        }
    }
    clear();

    struct Section {
        QString title;
        std::vector<FolderPlace> places;
        bool always;
    };
    // user-dirs.dirs lives in the config home, the first of the desktop's config folders.
    const auto& configFolders = m_app.environment().desktopConfigFolders;
    const std::string configHome = configFolders.empty()
                                       ? m_app.library().baseFolders().configHome
                                       : configFolders.front();
    const std::vector<FolderPlace> favorites = favoritePlaces(m_app.home(), m_model.applicationsFolder, configHome);
    const std::vector<FolderPlace> clouds = cloudPlaces(m_app);
    std::set<std::string> fixed;
    for (const auto& place : favorites) fixed.insert(place.path);
    for (const auto& place : clouds) fixed.insert(place.path);
    std::vector<FolderPlace> added;
    for (const auto& folder : m_app.authorizedFolders()) {
        // An added folder that is already a favorite or a cloud place is not listed twice. Its
        // path is standardized first, so that a different spelling of the same path still matches.
        if (!folder.isAvailable || fixed.count(kestrune::PathUtilities::standardize(folder.path))) continue;
        added.push_back({folder.path, QString::fromStdString(folder.name()), QStringLiteral("folder")});
    }
    std::vector<FolderPlace> locations;
    for (const auto& volume : m_app.volumes()) {
        // Network comes before the other tests. After it, the root volume counts as internal
        // whatever its other flags say, while an internal drive that can be ejected keeps the
        // external symbol.
        QString symbol = QStringLiteral("externaldrive");
        if (volume.isNetwork) {
            symbol = QStringLiteral("network");
        } else if (volume.isRootVolume || (volume.isInternal && !volume.isRemovable && !volume.isEjectable)) {
            symbol = QStringLiteral("internaldrive");
        }
        locations.push_back({volume.path, QString::fromStdString(volume.name), symbol});
    }
    const std::vector<Section> sections = {{tr("Favorites"), favorites, true},
                                           {tr("Cloud"), clouds, false},
                                           {tr("Added Folders"), added, false},
                                           {tr("Locations"), locations, true}};
    for (const Section& section : sections) {
        // Cloud and Added Folders vanish when empty; Favorites and Locations keep their heading.
        if (!section.always && section.places.empty()) continue;
        auto* header = new QTreeWidgetItem(this);
        header->setText(0, section.title);
        // Enabled only, so a heading can be neither selected nor dropped on.
        header->setFlags(Qt::ItemIsEnabled);
        QFont font = header->font(0);
        font.setBold(true);
        font.setPointSizeF(font.pointSizeF() * 0.85);
        header->setFont(0, font);
        header->setForeground(0, palette().color(QPalette::Disabled, QPalette::Text));
        for (const FolderPlace& place : section.places) {
            const auto kept = previous.find({section.title, QByteArray::fromStdString(place.path)});
            QTreeWidgetItem* row = nullptr;
            if (kept != previous.end()) {
                row = kept->second;
                // Rows left in the map are deleted further down, so a reused row must leave it
                // now.
                previous.erase(kept);
                // Title and symbol are set again because they can change for the same path, for
                // instance when a second cloud root with the same name appears.
                row->setText(0, place.title);
                row->setIcon(0, explorerIcon(place.symbol));
            } else {
                row = makeRow(place.path, place.title, place.symbol);
            }
            header->addChild(row);
        }
        // Must follow the adding of rows, since an item without children does not expand.
        // loadChildren ignores the signal, as headers have no path.
        header->setExpanded(true);
    }
    // These rows belong to no tree after takeChild, so nothing else would delete them; their
    // children go with them.
    for (auto& [key, row] : previous) delete row;
    // Re-adding rows collapses them in the view; open again those that were.
    std::function<void(QTreeWidgetItem*)> restore = [&](QTreeWidgetItem* row) {
        // Reopening calls loadChildren again, which finds loadedRole set and does not list the
        // folder a second time.
        if (row->data(0, loadedRole).toBool() && row->data(0, expandedRole).toBool()) row->setExpanded(true);
        for (int i = 0; i < row->childCount(); ++i) restore(row->child(i));
    };
    for (int s = 0; s < topLevelItemCount(); ++s) restore(topLevelItem(s));
    // New rows start at normal weight, so the open folder has to be marked again.
    updateWeights();
}

// Finds a section by its translated title. Gives null when the section is not shown, as with Cloud
// when there are no cloud roots.
QTreeWidgetItem* FolderTreeSidebar::section(const QString& title) const {
    for (int s = 0; s < topLevelItemCount(); ++s) {
        if (topLevelItem(s)->text(0) == title) return topLevelItem(s);
    }
    return nullptr;
}

void FolderTreeSidebar::loadChildren(QTreeWidgetItem* row) {
    if (!row->data(0, pathRole).isValid()) return;
    // Stands before the loaded check so that opening a row a second time is recorded too; the
    // constructor's itemCollapsed handler resets it.
    row->setData(0, expandedRole, true);  // remembered as expanded across rebuilds
    if (row->data(0, loadedRole).toBool()) return;  // listed once per row
    row->setData(0, loadedRole, true);
    const std::string path = row->data(0, pathRole).toByteArray().toStdString();
    for (const kestrune::FileItem& folder : m_model.children(path)) {
        row->addChild(makeRow(folder.path, {}, QStringLiteral("folder")));
    }
    // Now that the sub-folders are known, the arrow goes away if there are none.
    row->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
    // One of the new rows may be the open folder: with /usr/lib open, expanding /usr adds the row
    // lib, which must turn bold.
    updateWeights();
}

void FolderTreeSidebar::updateWeights() {
    const QByteArray open = QByteArray::fromStdString(m_model.currentPath().value_or(std::string()));
    std::function<void(QTreeWidgetItem*)> visit = [&](QTreeWidgetItem* row) {
        if (row->data(0, pathRole).isValid()) {
            QFont font = row->font(0);
            // Bytes are compared, not the shown text, and every matching row is marked, so a
            // folder listed in two sections stands out in both. Other rows are set back to normal.
            font.setWeight(row->data(0, pathRole).toByteArray() == open ? QFont::DemiBold : QFont::Normal);
            row->setFont(0, font);
        }
        // Goes through all loaded rows, collapsed ones too, so their weight is right when they are
        // opened.
        for (int i = 0; i < row->childCount(); ++i) visit(row->child(i));
    };
    for (int s = 0; s < topLevelItemCount(); ++s) visit(topLevelItem(s));
}

void FolderTreeSidebar::dropPaths(QTreeWidgetItem* row, const std::vector<std::string>& paths, bool copy) {
    // Covers a drop on empty space, where itemAt() gives no row, and one on a section header,
    // which has no path.
    if (!row || !row->data(0, pathRole).isValid() || paths.empty()) return;
    m_model.moveOrCopy(paths, row->data(0, pathRole).toByteArray().toStdString(), copy);
}

// Looks only at the kind of data. A widget that refuses the enter event gets no move events, so
// the choice of row is left to dragMoveEvent.
void FolderTreeSidebar::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void FolderTreeSidebar::dragMoveEvent(QDragMoveEvent* event) {
    QTreeWidgetItem* row = itemAt(event->position().toPoint());
    // Decided anew at each position: the cursor shows a refusal over headers and empty space and
    // acceptance over folder rows.
    if (event->mimeData()->hasUrls() && row && row->data(0, pathRole).isValid()) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void FolderTreeSidebar::dropEvent(QDropEvent* event) {
    QTreeWidgetItem* row = itemAt(event->position().toPoint());
    const std::vector<std::string> paths = localFilePaths(event->mimeData()->urls());
    // URLs that yield no local path leave nothing to move or copy, so the drop is refused.
    if (paths.empty()) {
        event->ignore();
        return;
    }
    const bool copy = dropCopies(*event);
    event->acceptProposedAction();
    dropPaths(row, paths, copy);
}

}  // namespace stellwick
