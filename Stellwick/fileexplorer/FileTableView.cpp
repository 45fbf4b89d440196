/*
 * Shows the explorer model's rows in a tree view used as a flat table, and turns clicks, keys,
 * menus and drops into calls on that model. Selection runs both ways: a model change or a row
 * reset is copied into the view and a view change is copied back, with m_syncing stopping one copy
 * from starting the other. Sorting runs in a circle: a header click sets the order in the model,
 * whose signal then moves the indicator. Menu actions carry paths rather than row numbers, since a
 * reset can renumber rows while a menu is open.
 */
#include "Stellwick/fileexplorer/FileTableView.hpp"
#include "Stellwick/app/LocalFileUrl.hpp"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>
#include <QUrl>

#include <algorithm>




#include "Kestrune/foundation/FileStat.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Kestrune/foundation/TrashFolders.hpp"
#include "Stellwick/app/AppLook.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/app/ItemTransfer.hpp"
#include "Stellwick/app/DuplicateSearch.hpp"
#include "Stellwick/fileexplorer/ExplorerModel.hpp"
#include "Stellwick/fileexplorer/FileExplorerSymbols.hpp"
#include "Stellwick/fileexplorer/FileTableModel.hpp"
#include "Stellwick/views/SharedViews.hpp"

namespace stellwick {

namespace {

// The name cell: icon and name as usual, then the cloud and link marks, and
// for search results the folder, shortened at its start, in grey.
class NameDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The base class draws icon and name, then the extras are placed from x, 6 pixels after the
    // name's end. With the cell's left edge at 0, a 16 pixel icon and a name 100 wide, textLeft is
    // 26 and x is 132; a second mark starts at 148.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QStringList marks = index.data(FileTableModel::marksRole).toStringList();
        const QString location = index.data(FileTableModel::locationRole).toString();
        QStyleOptionViewItem base = option;
        // Fills in the text and icon size for this index; the option as passed in does not carry
        // the text yet, so the name could not be measured from it.
        initStyleOption(&base, index);
        const int nameWidth = base.fontMetrics.horizontalAdvance(base.text);
        const int textLeft = option.rect.left() + 4 + base.decorationSize.width() + 6;
        QStyledItemDelegate::paint(painter, option, index);
        // A long name would push the first mark out of the cell, so x stops 16 pixels before the
        // right edge: with the edge at 200 it is at most 184, and the mark covers the tail of the
        // name.
        int x = std::min(textLeft + nameWidth + 6, option.rect.right() - 16);
        painter->save();
        for (const QString& mark : marks) {
            const QString symbol = mark == QLatin1String("cloud") ? QStringLiteral("icloud.and.arrow.down")
                                                                  : QStringLiteral("arrow.up.right");
            explorerIcon(symbol).paint(painter, QRect(x, option.rect.center().y() - 6, 12, 12));
            x += 16;
        }
        // The location is dropped when 20 pixels or fewer are left after the marks.
        if (!location.isEmpty() && x < option.rect.right() - 20) {
            const QRect area(x, option.rect.top(), option.rect.right() - x - 4, option.rect.height());
            painter->setPen(option.state.testFlag(QStyle::State_Selected)
                                ? option.palette.color(QPalette::HighlightedText)
                                : option.palette.color(QPalette::PlaceholderText));
            // Eliding on the left keeps the end of the path, the folder nearest the item,
            // readable.
            painter->drawText(area, Qt::AlignVCenter | Qt::AlignLeft,
                              option.fontMetrics.elidedText(location, Qt::ElideLeft, area.width()));
        }
        // Gives back the pen changed above; the view paints its other cells with the same painter.
        painter->restore();
    }
};

FileSortKey::Field fieldOfColumn(int column) {
    switch (column) {
    case FileTableModel::size: return FileSortKey::Field::size;
    case FileTableModel::modified: return FileSortKey::Field::modified;
    case FileTableModel::kind: return FileSortKey::Field::kind;
    default: return FileSortKey::Field::name;
    }
}

// Reverse of fieldOfColumn. The switch has no default, so a compiler that checks enum switches can
// point out a field added without a column.
int columnOfField(FileSortKey::Field field) {
    switch (field) {
    case FileSortKey::Field::size: return FileTableModel::size;
    case FileSortKey::Field::modified: return FileTableModel::modified;
    case FileSortKey::Field::kind: return FileTableModel::kind;
    case FileSortKey::Field::name: break;
    }
    return FileTableModel::name;
}

}  // namespace

// The order of calls matters: setModel gives the view a new selection model, so the connection to
// selectionModel() must come after it, and selectFromModel runs last to show what the model
// already has selected.
FileTableView::FileTableView(AppModel& app, ExplorerModel& model, QWidget* parent)
    : QTreeView(parent), m_app(app), m_model(model) {
    setObjectName(QStringLiteral("fileTable"));
    m_items = new FileTableModel(model, this);
    setModel(m_items);
    setRootIsDecorated(false);
    // Lets the view measure one row and reuse the height, which holds only as long as no cell
    // needs a taller row.
    setUniformRowHeights(true);
    setAlternatingRowColors(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // The view does not take ownership of a delegate; the parent passed here is what deletes it.
    setItemDelegateForColumn(FileTableModel::name, new NameDelegate(this));
    setIconSize(QSize(16, 16));
    setDragEnabled(true);
    setAcceptDrops(true);
    // Drops go into the open folder as a whole, so a line between rows would point at a target
    // that does not exist.
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);

    QHeaderView* head = header();
    head->setStretchLastSection(false);
    head->setMinimumSectionSize(70);
    fitColumns();
    head->setSectionsClickable(true);
    head->setSortIndicatorShown(true);
    // The header only reports the click. Sorting is not enabled on the view itself, so Qt does not
    // call sort() on the table model; the rows change when the explorer model's order does.
    connect(head, &QHeaderView::sectionClicked, this, [this](int column) {
        const FileSortKey::Field field = fieldOfColumn(column);
        const auto& order = m_model.sortOrder();
        // A second click on the sorting column reverses it.
        const bool ascending = order.empty() || order.front().field != field || !order.front().ascending;
        // The whole order is replaced by this one key. From size ascending, a click on size gives
        // size descending, and a click on kind then gives kind ascending.
        m_model.setSortOrder({FileSortKey{field, ascending}});
    });
    connect(&m_model, &ExplorerModel::sortOrderChanged, this, &FileTableView::showSortOrder);
    showSortOrder();

    // Connected after setModel, so Qt's own reset handlers, which empty the view's selection, have
    // run before the model's selection is put back.
    connect(m_items, &QAbstractItemModel::modelReset, this, &FileTableView::selectFromModel);
    connect(&m_model, &ExplorerModel::selectionChanged, this, &FileTableView::selectFromModel);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &FileTableView::selectionFromView);
    // The first press of a plain double click has already selected the row and passed it to the
    // model, so selectedPaths() includes it.
    connect(this, &QTreeView::doubleClicked, this, [this](const QModelIndex&) { openPaths(selectedPaths()); });
    selectFromModel();
}

namespace {

// Every column but name, which is passed separately because it takes the width these leave.
constexpr ColumnWidth otherColumns[] = {
    {FileTableModel::size, 70, 90}, {FileTableModel::modified, 110, 150}, {FileTableModel::kind, 80, 120}};

}  // namespace

void FileTableView::fitColumns() {
    // The namespace is needed: inside the class, the plain name finds this member and hides the
    // free function.
    stellwick::fitColumns(*header(), viewport()->width(), FileTableModel::name, 200, otherColumns);
}

void FileTableView::resizeEvent(QResizeEvent* event) {
    QTreeView::resizeEvent(event);
    fitColumns();
}

void FileTableView::showSortOrder() {
    const auto& order = m_model.sortOrder();
    // Without a sort key there is no column to mark, so the indicator stays as it was.
    if (order.empty()) return;
    // Fusion draws the arrow up for descending; the indicator follows Qt's convention.
    header()->setSortIndicator(columnOfField(order.front().field),
                               order.front().ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

// Walks the rows instead of the selection, so the paths come in the order shown and selected items
// hidden by the filter are left out.
std::vector<std::string> FileTableView::selectedPaths() const {
    std::vector<std::string> paths;
    for (const kestrune::FileItem& item : m_items->rows()) {
        if (m_model.selection().count(item.path)) paths.push_back(item.path);
    }
    return paths;
}

void FileTableView::selectFromModel() {
    if (m_syncing) return;
    m_syncing = true;
    QItemSelection rows;
    for (const std::string& path : m_model.selection()) {
        if (const auto row = m_items->rowOf(path)) {
            // The range spans all columns because selectedRows(), used in selectionFromView,
            // returns only rows that are selected in every column.
            rows.select(m_items->index(*row, 0), m_items->index(*row, FileTableModel::columnTotal - 1));
        }
    }
    // One call replaces the old selection, also when no selected path is shown and the new one is
    // empty.
    selectionModel()->select(rows, QItemSelectionModel::ClearAndSelect);
    m_syncing = false;
}

// Rebuilds the model's selection from two parts, hidden and shown. If a and c are selected, the
// filter hides c and the user clicks b, the result is b and c.
void FileTableView::selectionFromView() {
    if (m_syncing) return;
    m_syncing = true;
    std::set<std::string> paths;
    // Selected rows the filter hides stay selected in the model.
    for (const std::string& path : m_model.selection()) {
        if (!m_items->rowOf(path)) paths.insert(path);
    }
    for (const QModelIndex& index : selectionModel()->selectedRows()) {
        paths.insert(m_items->rows()[static_cast<std::size_t>(index.row())].path);
    }
    // Still under m_syncing, so a selectionChanged sent from here does not write the selection
    // back into the view.
    m_model.setSelection(std::move(paths));
    m_syncing = false;
}

std::vector<std::string> FileTableView::chosenPaths(const QModelIndex& index) const {
    if (!index.isValid()) return {};
    const std::string path = m_items->rows()[static_cast<std::size_t>(index.row())].path;
    if (m_model.selection().count(path)) return selectedPaths();
    return {path};
}

void FileTableView::openPaths(const std::vector<std::string>& paths) {
    if (paths.empty()) return;
    if (paths.size() == 1) {
        // A single path that is no longer among the rows has no item to hand to the model, so it
        // drops to the loop below.
        if (const auto row = m_items->rowOf(paths.front())) {
            m_model.open(m_items->rows()[static_cast<std::size_t>(*row)]);
            return;
        }
    }
    for (const std::string& path : paths) {
        // The callback may be unset, in which case nothing opens.
        if (m_model.openWithDesktop) m_model.openWithDesktop(path);
    }
}

// Works as a toggle on the first selected item that is not a directory: with a folder and a file
// selected, the file is previewed, and the next call closes it.
bool FileTableView::quickLookOnKeyPress() {
    for (const kestrune::FileItem& item : m_model.selectedItems()) {
        if (item.isDirectory) continue;
        if (m_model.quickLookPath()) {
            m_model.setQuickLookPath(std::nullopt);
        } else {
            m_model.setQuickLookPath(item.path);
        }
        return true;
    }
    return false;
}

bool FileTableView::dropIntoCurrentFolder(const std::vector<std::string>& paths, bool copy) {
    const std::optional<std::string> folder = m_model.currentPath();
    // The refusal reaches dropEvent, which then ignores the event so that the drag's source is not
    // told the files were taken.
    if (!folder) return false;
    m_model.moveOrCopy(paths, *folder, copy);
    return true;
}

// The actions run after this method has returned, so their lambdas hold copies of the paths. The
// folder for the empty-space entries is read when the entry is chosen, not when the menu is built.
QMenu* FileTableView::makeMenu(const std::vector<std::string>& paths) {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("fileMenu"));
    if (paths.empty()) {
        menu->addAction(tr("New Folder"), this, [this] { m_model.newFolder(); });
        menu->addAction(tr("Reveal in File Manager"), this, [this] {
            if (const auto folder = m_model.currentPath()) m_app.revealInFileManager({*folder});
        });
        menu->addAction(tr("Find Duplicates Here"), this, [this] {
            const auto folder = m_model.currentPath();
            if (!folder) return;
            if (DuplicateSearch* search = duplicateSearch(m_app)) search->findDuplicates(*folder);
        });
        return menu;
    }
    const bool one = paths.size() == 1;
    const std::string first = paths.front();
    menu->addAction(tr("Open"), this, [this, paths] { openPaths(paths); });
    if (one) {
        // The path may not be among the rows; the entry is then left out.
        const auto row = m_items->rowOf(first);
        if (row && m_items->rows()[static_cast<std::size_t>(*row)].isNavigableFolder()) {
            menu->addAction(tr("Open in File Manager"), this, [this, first] {
                if (m_model.openWithDesktop) m_model.openWithDesktop(first);
            });
        }
    }
    // Takes the first path only and sets it outright, where Space toggles.
    menu->addAction(tr("Preview"), this, [this, first] { m_model.setQuickLookPath(first); });
    menu->addAction(tr("Reveal in File Manager"), this, [this, paths] { m_app.revealInFileManager(paths); });
    // One path per line with no newline after the last.
    menu->addAction(tr("Copy Path"), this, [paths] {
        QStringList lines;
        for (const std::string& path : paths) lines << QString::fromStdString(path);
        QApplication::clipboard()->setText(lines.join(QLatin1Char('\n')));
    });
    if (one) {
        // A package counts; a link to a folder does not.
        const auto status = kestrune::FileStat::lstat(first);
        // If lstat fails, for instance because the item has just been deleted, the entry is left
        // out.
        if (status && status->isDirectory()) {
            menu->addAction(tr("Find Duplicates Here"), this, [this, first] {
                if (DuplicateSearch* search = duplicateSearch(m_app)) search->findDuplicates(first);
            });
        }
        QAction* show = menu->addAction(tr("Show in Disk Explorer"), this, [this, first] { m_app.showInAnalyzer(first); });
        // The tree pointer is tested first because it can be null; the entry stays visible but
        // greyed until the tree holds this path.
        show->setEnabled(m_app.tree() && m_app.tree()->index(first).has_value());
    }
    menu->addSeparator();
    // What is in a Trash, and the Trash folders themselves, leave it only by
    // Recovery's put-back: a move out of files/ would leave its .trashinfo
    // behind.
    const bool inTrash = std::any_of(paths.begin(), paths.end(), [this](const std::string& path) {
        return kestrune::TrashFolders::isInTrash(kestrune::PathUtilities::standardize(path), m_app.trashFolder());
    });
    // One path in a Trash sets inTrash for the whole choice, so a mixed choice loses the move and
    // trash entries too. Copying stays on offer because it leaves the originals in place.
    if (one && !inTrash) {
        menu->addAction(tr("Rename…"), this, [this, first] { m_model.setRenamingPath(first); })
            ->setObjectName(QStringLiteral("renameFile"));
    }
    menu->addAction(tr("Copy To…"), this, [this, paths] { m_model.moveOrCopyToChosenFolder(paths, true); });
    if (!inTrash) {
        menu->addAction(tr("Move To…"), this, [this, paths] { m_model.moveOrCopyToChosenFolder(paths, false); })
            ->setObjectName(QStringLiteral("moveFilesTo"));
    }
    // Trashed again, an item would lose the place it came from.
    if (!inTrash) {
        menu->addSeparator();
        // Only announces the wish; whoever listens to the signal does the removal.
        QAction* trash = menu->addAction(tr("Move to Trash…"), this, [this, paths] { emit trashRequested(paths); });
        trash->setIcon(explorerIcon(QStringLiteral("trash")));
    }
    return menu;
}

void FileTableView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = makeMenu(chosenPaths(indexAt(event->pos())));
    // popup() returns at once, so the menu cannot be deleted here; closing it does that.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void FileTableView::keyPressEvent(QKeyEvent* event) {
    const bool command = event->modifiers().testFlag(Qt::ControlModifier);
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        openPaths(selectedPaths());
        // With nothing selected openPaths did nothing, and the key goes on to the base class.
        if (!m_model.selection().empty()) return;
    } else if (event->key() == Qt::Key_Down && command && !m_model.selection().empty()) {
        openPaths(selectedPaths());
        return;
    } else if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        // Not the table's own selection toggle: an unhandled Space goes to the parent.
        if (!quickLookOnKeyPress()) event->ignore();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void FileTableView::setDropTargeted(bool targeted) {
    if (targeted == m_dropTargeted) return;
    m_dropTargeted = targeted;
    // The border is painted on the viewport, so the viewport is what needs the repaint, and only
    // when the state changes.
    viewport()->update();
}

void FileTableView::dragEnterEvent(QDragEnterEvent* event) {
    if (!event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    setDropTargeted(true);
    event->acceptProposedAction();
}

// The base class would ask the item under the pointer whether it takes drops. Here any position
// will do, since the target is the open folder.
void FileTableView::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void FileTableView::dragLeaveEvent(QDragLeaveEvent* event) {
    setDropTargeted(false);
    QTreeView::dragLeaveEvent(event);
}

void FileTableView::dropEvent(QDropEvent* event) {
    // No leave event follows a drop, so the border has to be cleared here.
    setDropTargeted(false);
    const std::vector<std::string> paths = localFilePaths(event->mimeData()->urls());
    // dragEnterEvent lets any URL in, so a drag without a usable local path is turned down only at
    // this point.
    if (!paths.empty() && dropIntoCurrentFolder(paths, dropCopies(*event))) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void FileTableView::paintEvent(QPaintEvent* event) {
    QTreeView::paintEvent(event);
    if (!m_dropTargeted) return;
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(accentColor(), 2));
    // A 2 pixel pen covers 1 pixel on each side of its line. The inset of 1 keeps it whole: at a
    // width of 300 the left stroke covers 0 to 2.
    painter.drawRoundedRect(QRectF(viewport()->rect()).adjusted(1, 1, -1, -1), 6, 6);
}

}  // namespace stellwick
