/*
 * Lists the items of one cleanup category in a sortable table with ticks, a preview and a context
 * menu. CleanupItemsModel holds only an ordered list of indexes into the CleanupModel's result, so
 * it has to be reloaded when results or filter change. Two kinds of selection live side by side:
 * ticks belong to the CleanupModel, while highlighted rows are kept by path in CategoryItemsTable
 * and put back after each reload. The delegate and the view pass clicks on the eye and the Space
 * key to the table, which drives the PreviewWindow.
 */
#include "Stellwick/cleanup/CategoryItemsTable.hpp"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMimeDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <numeric>

#include "Kestrune/foundation/ByteFormat.hpp"
#include "Kestrune/foundation/NaturalOrder.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Stellwick/app/AppLook.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/app/DateText.hpp"
#include "Stellwick/cleanup/CleanupModel.hpp"
#include "Stellwick/cleanup/CleanupTexts.hpp"
#include "Stellwick/views/PreviewWindow.hpp"
#include "Stellwick/views/SharedViews.hpp"

namespace stellwick {
namespace {

using kestrune::CleanupCategory;
using kestrune::CleanupItem;
using kestrune::CleanupWarning;

constexpr int iconSize = 16;
constexpr int symbolSize = 14;
constexpr int gap = 4;

// The icon of a name, from its type alone: the table never reads the disk.
QIcon iconFor(const CleanupItem& item) {
    // Kept for the life of the process and without a lock, so only for the GUI thread. The
    // lowercased extension is the key: "a.jpg" and "b.JPG" share one entry, and the first of them
    // decides the icon.
    static QHash<QString, QIcon> cache;
    if (item.isDirectory) {
        static const QIcon folder = symbolIcon(QStringLiteral("folder"));
        return folder;
    }
    const QString extension = QString::fromStdString(kestrune::PathUtilities::lowercasedExtension(item.name));
    const auto found = cache.constFind(extension);
    if (found != cache.constEnd()) return *found;
    // MatchExtension judges by the name and does not open the file.
    static const QMimeDatabase mimes;
    const QMimeType type = mimes.mimeTypeForFile(QString::fromStdString(item.name), QMimeDatabase::MatchExtension);
    // A theme may lack the exact icon, so the generic one of the type is tried next, then the
    // built-in document symbol. The cache thus holds whichever of the three was found.
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull()) icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull()) icon = symbolIcon(QStringLiteral("doc"));
    cache.insert(extension, icon);
    return icon;
}

// The name cell: icon, name, the warnings' symbols in orange, and the eye
// that opens Preview; the location cell is cut at its head.
class ItemDelegate final : public QStyledItemDelegate {
public:
    ItemDelegate(CategoryItemsTable& table) : QStyledItemDelegate(&table), m_table(table) {}

    // Painting, clicks and tooltips all take the eye's place from here, so they cannot drift
    // apart. In a cell with x from 0 to 239 the eye starts at 239 - 14 - 4 = 221 and ends at 234.
    static QRect eyeRect(const QRect& cell) {
        return QRect(cell.right() - symbolSize - gap, cell.center().y() - symbolSize / 2, symbolSize, symbolSize);
    }

    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        // The end of a path tells folders apart better than its start, so the dots go to the left.
        if (index.column() == CleanupItemsModel::location) option->textElideMode = Qt::ElideLeft;
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        if (index.column() != CleanupItemsModel::name) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem base = option;
        initStyleOption(&base, index);
        // With text and icon emptied, the style draws just the background, highlight and focus;
        // the cell's own content is painted over that below. Leaving the text in would draw the
        // name twice.
        base.text.clear();
        base.icon = QIcon();
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &base, painter, widget);

        // Holds only while the view shows a CleanupItemsModel directly. With a proxy model between
        // them this cast, and the same ones in the two event handlers, would be wrong.
        const auto* items = static_cast<const CleanupItemsModel*>(index.model());
        const CleanupItem& item = items->itemAt(index.row());
        QRect area = option.rect.adjusted(gap, 0, -gap, 0);
        const QRect iconRect(area.left(), area.center().y() - iconSize / 2, iconSize, iconSize);
        iconFor(item).paint(painter, iconRect);
        area.setLeft(iconRect.right() + gap + 2);
        int trailing = area.right();
        // The name gives way to the eye and the warnings. In a cell with x from 0 to 239 the text
        // starts at 25 and must end before 221 - 4 = 217; one warning takes 16 more, which leaves
        // 217 - 25 - 16 - 4 = 172 for the name. The lower bound of 0 covers columns dragged very
        // narrow.
        if (isPreviewable(item)) trailing = eyeRect(option.rect).left() - gap;
        const int symbolsWidth = static_cast<int>(item.warnings.size()) * (symbolSize + 2);
        const QRect nameRect(area.left(), area.top(), std::max(0, trailing - area.left() - symbolsWidth - gap),
                             area.height());
        const bool selected = option.state & QStyle::State_Selected;
        painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        const QString name = QString::fromStdString(item.name);
        const QString shown = option.fontMetrics.elidedText(name, Qt::ElideMiddle, nameRect.width());
        painter->drawText(nameRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shown);
        // The symbols follow the text as drawn, after shortening, so they sit right behind a short
        // name and not at the far edge.
        int x = nameRect.left() + option.fontMetrics.horizontalAdvance(shown) + gap;
        for (const CleanupWarning warning : item.warnings) {
            warningIcon(warning).paint(painter, QRect(x, area.center().y() - symbolSize / 2, symbolSize, symbolSize));
            x += symbolSize + 2;
        }
        if (isPreviewable(item)) symbolIcon(QStringLiteral("eye")).paint(painter, eyeRect(option.rect));
    }

    // A release on the eye is used up here. Everything else goes to the base class, which also
    // handles the check boxes of the tick column.
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override {
        if (index.column() == CleanupItemsModel::name && event->type() == QEvent::MouseButtonRelease) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            const auto* items = static_cast<const CleanupItemsModel*>(index.model());
            const CleanupItem& item = items->itemAt(index.row());
            if (isPreviewable(item) && eyeRect(option.rect).contains(mouse->position().toPoint())) {
                m_table.setQuickLookPath(item.path);
                return true;
            }
        }
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }

    // The eye comes before the warnings, so its own hint shows even on an item that has some.
    // Cells not answered here fall back to the model's ToolTipRole.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        if (index.column() == CleanupItemsModel::name) {
            const auto* items = static_cast<const CleanupItemsModel*>(index.model());
            const CleanupItem& item = items->itemAt(index.row());
            if (isPreviewable(item) && eyeRect(option.rect).contains(event->pos())) {
                // The delegate has no Q_OBJECT, so the text is looked up under the table's class.
                QToolTip::showText(event->globalPos(), CategoryItemsTable::tr("Preview"), view);
                return true;
            }
            if (!item.warnings.empty()) {
                QStringList messages;
                for (const CleanupWarning warning : item.warnings) {
                    messages << QString::fromStdString(kestrune::message(warning));
                }
                QToolTip::showText(event->globalPos(), messages.join(QLatin1Char('\n')), view);
                return true;
            }
        }
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }

private:
    CategoryItemsTable& m_table;
};

// Takes Space away from QTableView, which would use it for selecting or ticking. When there is
// nothing to preview, the key is ignored and passes on to the parent widget without changing the
// table.
class ItemsView final : public QTableView {
public:
    explicit ItemsView(CategoryItemsTable& owner) : m_owner(owner) {}

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
            if (m_owner.toggleQuickLook()) return;
            event->ignore();
            return;
        }
        QTableView::keyPressEvent(event);
    }

private:
    CategoryItemsTable& m_owner;
};

}  // namespace

// Folders and cloud placeholders have no preview. The eye, its click, the menu entry and the
// preview's list all ask here, so they agree on which items qualify.
bool isPreviewable(const CleanupItem& item) {
    return !item.isDirectory && std::find(item.warnings.begin(), item.warnings.end(),
                                          CleanupWarning::cloudPlaceholder) == item.warnings.end();
}

// --- CleanupItemsModel -------------------------------------------------------------------------

CleanupItemsModel::CleanupItemsModel(CleanupModel& model, QObject* parent) : QAbstractTableModel(parent), m_model(model) {}

void CleanupItemsModel::setCategory(CleanupCategory category) {
    m_category = category;
    reload();
}

// The indexes mean something only for the result they were taken from, so this has to run after
// each change of results. Sorting happens inside the reset, so views see only the finished order,
// and the reset signal lets the table update its header.
void CleanupItemsModel::reload() {
    beginResetModel();
    m_rows = m_model.itemIndices(m_category);
    applySort();
    endResetModel();
}

// Checks nothing: the category must have a result and the row must be below rowCount(). The
// reference points into that result, so callers that go on to change the model copy the path
// first.
const CleanupItem& CleanupItemsModel::itemAt(int row) const {
    return m_model.result(m_category)->items[m_rows[static_cast<std::size_t>(row)]];
}

std::vector<std::string> CleanupItemsModel::shownPaths() const {
    std::vector<std::string> paths;
    paths.reserve(m_rows.size());
    for (int row = 0; row < rowCount(); ++row) paths.push_back(itemAt(row).path);
    return paths;
}

// Searches row by row, and gives none when the filter hides the path or the item has gone.
std::optional<int> CleanupItemsModel::rowOf(const std::string& path) const {
    for (int row = 0; row < rowCount(); ++row) {
        if (itemAt(row).path == path) return row;
    }
    return std::nullopt;
}

int CleanupItemsModel::rowCount(const QModelIndex& parent) const {
    // A table has no child rows, so a valid parent has none to report.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int CleanupItemsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columnCount_; }

QVariant CleanupItemsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const CleanupItem& item = itemAt(index.row());
    switch (role) {
        case pathRole: return QString::fromStdString(item.path);
        case previewableRole: return isPreviewable(item);
        case Qt::CheckStateRole:
            // The tick is looked up by path in the model's selection and not stored per row, so
            // sorting and filtering cannot move it to another item.
            if (index.column() == tick) return m_model.selection().contains(item.path) ? Qt::Checked : Qt::Unchecked;
            return {};
        case Qt::AccessibleTextRole:
            // A bare check box says nothing to a screen reader, so it is named after its item. The
            // other columns fall through and are read as displayed.
            if (index.column() == tick) return tr("Select %1").arg(QString::fromStdString(item.name));
            [[fallthrough]];
        case Qt::DisplayRole:
            switch (index.column()) {
                case name: return QString::fromStdString(item.name);
                case location: return QString::fromStdString(kestrune::PathUtilities::parentPath(item.path));
                case size: return QString::fromStdString(kestrune::ByteFormat::string(item.logicalSize));
                case modified:
                    return fileDayText(item.modified, QStringLiteral("MMM d, yyyy"));
                default: return {};
            }
        case Qt::ToolTipRole:
            // The cell shows only the parent folder, possibly cut; the tooltip gives the full path
            // with the item's name.
            if (index.column() == location) return plainToolTip(QString::fromStdString(item.path));
            return {};
        case Qt::ForegroundRole:
            if (index.column() == location || index.column() == modified) return cleanupSecondaryColor();
            return {};
        case Qt::TextAlignmentRole:
            if (index.column() == size) return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
            return {};
        default: return {};
    }
}

QVariant CleanupItemsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
        case name: return tr("Name");
        case location: return tr("Location");
        case size: return tr("Size");
        case modified: return tr("Modified");
        default: return QString();
    }
}

Qt::ItemFlags CleanupItemsModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == tick) {
        flags |= Qt::ItemIsUserCheckable;
        // Growth is shown for review only: it can never be ticked for removal.
        if (m_category == CleanupCategory::fastGrowingFolders) flags &= ~Qt::ItemIsEnabled;
    }
    return flags;
}

// Changes only the CleanupModel's selection. The ticks are drawn again when that model signals
// selectionChanged, which the table turns into dataChanged.
bool CleanupItemsModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.column() != tick || role != Qt::CheckStateRole) return false;
    // Repeats the rule of flags() for callers that set data directly without asking for the flags.
    if (m_category == CleanupCategory::fastGrowingFolders) return false;
    const std::string path = itemAt(index.row()).path;
    if (value.toInt() == Qt::Checked) {
        m_model.insertIntoSelection(path);
    } else {
        m_model.removeFromSelection(path);
    }
    return true;
}

void CleanupItemsModel::sort(int column, Qt::SortOrder order) {
    // Clicks on the tick and location headers leave the order as it is. An accepted column and
    // direction are remembered, so later reloads sort the same way.
    if (column != name && column != size && column != modified) return;
    m_sortColumn = column;
    m_sortOrder = order;
    emit layoutAboutToBeChanged();
    applySort();
    emit layoutChanged();
}

void CleanupItemsModel::applySort() {
    const auto* found = m_model.result(m_category);
    // Without a result there are no items to compare by, and the rows stay as they came.
    if (!found) return;
    const auto& items = found->items;
    const bool ascending = m_sortOrder == Qt::AscendingOrder;
    if (m_sortColumn == name) {
        // The file manager's order of names, one collation key per name.
        std::string keys;
        std::vector<std::pair<std::size_t, std::size_t>> spans;
        spans.reserve(m_rows.size());
        for (const std::size_t row : m_rows) {
            // Taken before the call, which makes keys longer. Keys of 5 and 7 bytes give the spans
            // (0, 5) and (5, 7).
            const std::size_t offset = keys.size();
            spans.emplace_back(offset, kestrune::NaturalOrder::appendSortKey(items[row].name, keys));
        }
        // The view is made only after the last key is added, because a growing string may move its
        // bytes and leave an earlier view dangling.
        const std::string_view allKeys = keys;
        const auto keyOf = [&](std::size_t position) {
            return allKeys.substr(spans[position].first, spans[position].second);
        };
        // Positions are sorted, not the rows themselves, since the spans are found by position.
        // With rows 7, 3, 9 and a sorted order of 2, 0, 1 the result is 9, 7, 3.
        std::vector<std::size_t> order(m_rows.size());
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            // Descending swaps the operands and does not negate the result: equal names must
            // compare false both ways, as the sort requires, and then keep their earlier order.
            return ascending ? keyOf(a) < keyOf(b) : keyOf(b) < keyOf(a);
        });
        std::vector<std::size_t> sorted;
        sorted.reserve(order.size());
        for (const std::size_t position : order) sorted.push_back(m_rows[position]);
        m_rows = std::move(sorted);
        return;
    }
    // Stable as well, so items of equal size or date keep the order they had before.
    std::stable_sort(m_rows.begin(), m_rows.end(), [&](std::size_t a, std::size_t b) {
        const CleanupItem& left = items[a];
        const CleanupItem& right = items[b];
        if (m_sortColumn == size) return ascending ? left.logicalSize < right.logicalSize : left.logicalSize > right.logicalSize;
        return ascending ? left.modified < right.modified : left.modified > right.modified;
    });
}

// --- CategoryItemsTable --------------------------------------------------------------------------

CategoryItemsTable::CategoryItemsTable(AppModel& app, CleanupModel& model, CleanupCategory category, QWidget* parent)
    : QWidget(parent), m_app(app), m_model(model) {
    // Builds the header row, the model, the view and the empty message first, connects them next,
    // and loads the category last.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_headerRow = new QWidget;
    auto* header = new QHBoxLayout(m_headerRow);
    header->setContentsMargins(12, 4, 12, 4);
    m_selectAll = new QPushButton;
    m_selectAll->setObjectName(QStringLiteral("cleanupSelectAll"));
    // Adds the shown paths to the existing selection, so ticks on items the table does not show
    // survive. With 5 such ticks and 3 unticked rows shown, 8 paths are selected afterwards. A
    // single setSelection() replaces one call per row.
    connect(m_selectAll, &QPushButton::clicked, this, [this] {
        auto selection = m_model.selection();
        for (auto& path : m_items->shownPaths()) selection.insert(std::move(path));
        m_model.setSelection(std::move(selection));
    });
    auto* deselectAll = new QPushButton(tr("Deselect All"));
    deselectAll->setObjectName(QStringLiteral("cleanupDeselectAll"));
    // The counterpart: only the shown paths are taken out, and ticks elsewhere stay.
    connect(deselectAll, &QPushButton::clicked, this, [this] {
        auto selection = m_model.selection();
        for (const auto& path : m_items->shownPaths()) selection.erase(path);
        m_model.setSelection(std::move(selection));
    });
    header->addWidget(m_selectAll);
    header->addWidget(deselectAll);
    header->addStretch(1);
    column->addWidget(m_headerRow);

    m_items = new CleanupItemsModel(model, this);
    m_table = new ItemsView(*this);
    m_table->setObjectName(QStringLiteral("cleanupItems"));
    m_table->setAccessibleName(tr("Items"));
    m_table->setModel(m_items);
    m_table->setItemDelegate(new ItemDelegate(*this));
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setSortingEnabled(true);
    m_table->setShowGrid(false);
    m_table->setAlternatingRowColors(true);
    m_table->setWordWrap(false);
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(24);
    QHeaderView* columns = m_table->horizontalHeader();
    columns->setSectionResizeMode(CleanupItemsModel::tick, QHeaderView::Fixed);
    columns->resizeSection(CleanupItemsModel::tick, 28);
    columns->resizeSection(CleanupItemsModel::name, 240);
    columns->resizeSection(CleanupItemsModel::size, 80);
    columns->resizeSection(CleanupItemsModel::modified, 110);
    columns->setSectionResizeMode(CleanupItemsModel::location, QHeaderView::Stretch);
    columns->setMinimumSectionSize(28);
    // With sorting switched on, this reaches CleanupItemsModel::sort(), so the first load already
    // comes out largest first.
    columns->setSortIndicator(CleanupItemsModel::size, Qt::DescendingOrder);
    column->addWidget(m_table, 1);

    // Lies over the table as its child and belongs to no layout, so its geometry has to be set by
    // hand whenever the viewport's changes.
    m_empty = new QWidget(m_table);
    m_empty->setObjectName(QStringLiteral("cleanupNothingHere"));
    m_empty->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* emptyColumn = new QVBoxLayout(m_empty);
    emptyColumn->addStretch(1);
    auto* emptyIcon = new QLabel;
    emptyIcon->setPixmap(symbolIcon(QStringLiteral("checkmark.circle")).pixmap(40, 40));
    emptyIcon->setAlignment(Qt::AlignCenter);
    auto* emptyTitle = new QLabel(tr("Nothing Here"));
    QFont titleFont = emptyTitle->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    emptyTitle->setFont(titleFont);
    emptyTitle->setAlignment(Qt::AlignCenter);
    auto* emptyText = new QLabel(tr("No items match this category and filter."));
    emptyText->setAlignment(Qt::AlignCenter);
    emptyText->setStyleSheet(QStringLiteral("color: %1").arg(cleanupSecondaryColor().name()));
    emptyColumn->addWidget(emptyIcon);
    emptyColumn->addWidget(emptyTitle);
    emptyColumn->addWidget(emptyText);
    emptyColumn->addStretch(1);
    m_table->installEventFilter(this);

    // Keeps the highlight as paths, because row numbers change meaning with each reload. A model
    // reset clears the view's selection without sending this signal, so the paths outlive it.
    // While the highlight is being restored the handler stands aside; otherwise paths hidden by
    // the filter would be forgotten.
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (m_restoring) return;
        m_highlighted.clear();
        for (const QModelIndex& row : m_table->selectionModel()->selectedRows()) {
            m_highlighted.insert(m_items->itemAt(row.row()).path);
        }
    });
    connect(m_table, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        m_app.revealInFileManager(targetPaths(index));
    });
    connect(m_table, &QTableView::customContextMenuRequested, this, &CategoryItemsTable::showMenu);
    connect(m_items, &QAbstractItemModel::modelReset, this, &CategoryItemsTable::refreshHeader);
    connect(&m_model, &CleanupModel::filterChanged, this, &CategoryItemsTable::reload);
    connect(&m_model, &CleanupModel::resultsChanged, this, &CategoryItemsTable::reload);
    connect(&m_model, &CleanupModel::selectionChanged, this, [this] {
        // An empty table has no valid index to name in the signal. Otherwise only the tick column
        // is reported, which spares the other cells.
        if (m_items->rowCount() > 0) {
            emit m_items->dataChanged(m_items->index(0, CleanupItemsModel::tick),
                                      m_items->index(m_items->rowCount() - 1, CleanupItemsModel::tick),
                                      {Qt::CheckStateRole});
        }
    });
    connect(m_items, &QAbstractItemModel::layoutChanged, this, [this] {
        if (m_quickLookPath) presentQuickLook();  // sorted anew: the window steps in the new order
    });
    // The preview is closed when the cloud root changes or an analysis begins, since the list it
    // steps through is about to be replaced.
    connect(&m_model, &CleanupModel::cloudRootChanged, this, [this] { setQuickLookPath(std::nullopt); });
    connect(&m_model, &CleanupModel::isAnalyzingChanged, this, [this] {
        if (m_model.isAnalyzing()) setQuickLookPath(std::nullopt);
    });
    // Comes last because the reset it causes runs refreshHeader(), which needs the connection and
    // the widgets made above.
    m_items->setCategory(category);
}

// Closes an open preview first, since the callbacks given to it use this table and its model.
CategoryItemsTable::~CategoryItemsTable() { setQuickLookPath(std::nullopt); }

void CategoryItemsTable::setCategory(CleanupCategory category) {
    if (category == m_items->category()) return;
    // Closed while the old category is still loaded, so the preview is not offered rows of the new
    // one under a path of the old.
    setQuickLookPath(std::nullopt);
    m_items->setCategory(category);
    restoreHighlight();
}

// The order matters: the reset drops the view's selection, so the highlight is put back after it,
// and the preview then gets the list of rows as now shown.
void CategoryItemsTable::reload() {
    m_items->reload();
    restoreHighlight();
    if (m_quickLookPath) presentQuickLook();  // the list of shown items changed
}

// The highlight is kept by path across reloads; paths no longer shown are ignored.
void CategoryItemsTable::restoreHighlight() {
    if (m_highlighted.empty()) return;
    m_restoring = true;
    QItemSelection rows;
    for (int row = 0; row < m_items->rowCount(); ++row) {
        if (m_highlighted.contains(m_items->itemAt(row).path)) {
            // Covers the row from first to last column, as selectedRows() counts only rows
            // selected in full.
            rows.select(m_items->index(row, 0), m_items->index(row, CleanupItemsModel::columnCount_ - 1));
        }
    }
    m_table->selectionModel()->select(rows, QItemSelectionModel::ClearAndSelect);
    m_restoring = false;
}

// Runs after each model reset, the step at which the number of rows can change. Growing folders
// get no buttons because they cannot be ticked.
void CategoryItemsTable::refreshHeader() {
    const int rows = m_items->rowCount();
    m_headerRow->setVisible(rows > 0 && m_items->category() != CleanupCategory::fastGrowingFolders);
    m_selectAll->setText(tr("Select All (%1)").arg(static_cast<qlonglong>(rows)));
    m_empty->setVisible(rows == 0);
    if (rows == 0) m_empty->setGeometry(m_table->viewport()->geometry());
}

bool CategoryItemsTable::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_table && event->type() == QEvent::Resize) m_empty->setGeometry(m_table->viewport()->geometry());
    return QWidget::eventFilter(watched, event);
}

void CategoryItemsTable::setQuickLookPath(std::optional<std::string> path) {
    // Ends the circle in which the preview reports the path it was just given. It also makes
    // closing an already closed preview do nothing.
    if (path == m_quickLookPath) return;
    m_quickLookPath = std::move(path);
    presentQuickLook();
}

// Called when the path changes, after a reload and after a sort. Without a path the list stays
// empty and the window is told that there is nothing to show.
void CategoryItemsTable::presentQuickLook() {
    // The window steps through the previewable rows in table order; the
    // highlight follows the item it shows.
    std::vector<std::string> shown;
    if (m_quickLookPath) {
        for (int row = 0; row < m_items->rowCount(); ++row) {
            if (isPreviewable(m_items->itemAt(row))) shown.push_back(m_items->itemAt(row).path);
        }
    }
    PreviewWindow::present(
        this, m_quickLookPath, shown,
        [this](const std::string& path) {
            if (const auto row = m_items->rowOf(path)) {
                const QModelIndex first = m_items->index(*row, 0);
                // m_restoring is off here, so the selection handler runs and the highlight becomes
                // this one path. A highlight of several rows is thereby given up once the preview
                // reports an item.
                m_table->selectionModel()->select(
                    QItemSelection(first, m_items->index(*row, CleanupItemsModel::columnCount_ - 1)),
                    QItemSelectionModel::ClearAndSelect);
                m_table->scrollTo(first);
            }
            setQuickLookPath(path);
        },
        [this] { m_quickLookPath.reset(); });
}

// Closes an open preview, else opens the first highlighted row that can be previewed: with a
// folder in row 0 and a file in row 2 highlighted, the file opens. False tells the view that the
// key was not used.
bool CategoryItemsTable::toggleQuickLook() {
    if (m_quickLookPath) {
        setQuickLookPath(std::nullopt);
        return true;
    }
    for (int row = 0; row < m_items->rowCount(); ++row) {
        const CleanupItem& item = m_items->itemAt(row);
        if (m_highlighted.contains(item.path) && isPreviewable(item)) {
            setQuickLookPath(item.path);
            return true;
        }
    }
    return false;
}

// The rows a click acts on: the highlighted rows when it falls on one of
// them, else the clicked row alone.
std::vector<std::string> CategoryItemsTable::targetPaths(const QModelIndex& clicked) const {
    // A click below the last row hits no item, and the empty list keeps the menu from opening.
    if (!clicked.isValid()) return {};
    const std::string path = m_items->itemAt(clicked.row()).path;
    if (!m_highlighted.contains(path)) return {path};
    std::vector<std::string> paths;
    // Walks the rows and not the set, so the paths come in table order and those hidden by the
    // filter are left out.
    for (int row = 0; row < m_items->rowCount(); ++row) {
        if (m_highlighted.contains(m_items->itemAt(row).path)) paths.push_back(m_items->itemAt(row).path);
    }
    return paths;
}

// Preview, reveal and Disk Explorer act on the first path alone, while Copy Path takes them all,
// one per line. The actions hold copies of the paths, because the rows may be reloaded while the
// menu is open.
void CategoryItemsTable::populateMenu(QMenu& menu, const std::vector<std::string>& paths) {
    if (paths.empty()) return;
    const std::string target = paths.front();
    const auto row = m_items->rowOf(target);
    // Only the first path decides whether Preview is offered, even when a later one could be
    // shown.
    if (row && isPreviewable(m_items->itemAt(*row))) {
        menu.addAction(tr("Preview"), this, [this, target] { setQuickLookPath(target); });
    }
    menu.addAction(revealTitle(), this, [this, target] { m_app.revealInFileManager({target}); });
    menu.addAction(tr("Show in Disk Explorer"), this, [this, target] { m_app.showInAnalyzer(target); });
    menu.addAction(tr("Copy Path"), this, [paths] {
        QStringList lines;
        for (const auto& path : paths) lines << QString::fromStdString(path);
        QGuiApplication::clipboard()->setText(lines.join(QLatin1Char('\n')));
    });
}

void CategoryItemsTable::showMenu(const QPoint& position) {
    const std::vector<std::string> paths = targetPaths(m_table->indexAt(position));
    if (paths.empty()) return;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("cleanupItemMenu"));
    // popup() returns while the menu is still open, so the menu lives on the heap and deletes
    // itself when closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    populateMenu(*menu, paths);
    // The position arrives in the viewport's coordinates, which indexAt() expects too; mapping
    // from the table itself would be off by the header's height.
    menu->popup(m_table->viewport()->mapToGlobal(position));
}

}  // namespace stellwick
