/*
 * Shows the analyzer's rows as a sortable table and turns mouse, keyboard and drag input into
 * calls on the analyzer model or the host. Delegates paint the Name and Share cells by hand, and
 * the geometry they use is shared with the tooltip, click and column-width code, so what is drawn
 * matches what is hit. The selection is held both by the view and by the analyzer model, and is
 * copied in both directions under one guard flag. Signals of the selection model are connected
 * after setModel, which installs a new one.
 */
#include "Stellwick/diskexplorer/FolderTableView.hpp"
#include "Stellwick/app/LocalFileUrl.hpp"

#include <QDate>
#include <QDesktopServices>
#include <QLocale>
#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QHelpEvent>
#include <QUrl>

#include <algorithm>


#include "Kestrune/foundation/PathUtilities.hpp"
#include "Stellwick/app/AppLook.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/app/ItemTransfer.hpp"
#include "Stellwick/diskexplorer/AnalyzerModel.hpp"
#include "Stellwick/diskexplorer/AnalyzerRows.hpp"
#include "Stellwick/diskexplorer/AnalyzerShared.hpp"
#include "Stellwick/diskexplorer/DiskExplorerHost.hpp"
#include "Stellwick/views/SharedViews.hpp"

namespace stellwick {

namespace {

// Pixel sizes shared by painting, hit testing and column widths; a change here moves all of them
// together.
constexpr int indentPerLevel = 14;
constexpr int disclosureWidth = 12;
constexpr int cellPadding = 4;
// The share cell: a bar, a gap, then the percentage in a small caption; short
// enough that a whole "100%" fits the column without widening the table.
constexpr int shareBarWidth = 36;
constexpr int shareGap = 4;

QFont shareCaption(const QFont& base) {
    QFont caption = base;
    // A fixed pixel size, whatever the base font. columnMinimum measures "100%" in this same font,
    // so the measured and the drawn text agree.
    caption.setPixelSize(11);
    return caption;
}

// Where a row's chevron lies inside its Name cell.
QRect disclosureRect(const QRect& cell, int depth) {
    // In a cell starting at 0, depth 2 puts the chevron at 4 + 2 * 14 = 32, 12 wide. It spans the
    // full cell height, so a click above or below the small arrow still counts.
    return {cell.left() + cellPadding + depth * indentPerLevel, cell.top(), disclosureWidth, cell.height()};
}

// Where the parts of a Name cell lie, worked out once for painting and for tooltips.
struct NameCellLayout {
    QRect chevron;
    // Left edge of the name text, past the chevron and the icon.
    int nameLeft = 0;
    int right = 0;  // where the trailing parts begin
    QRect badge;    // empty when there is no badge or no room for it
    struct Mark {
        QString kind;  // "unreadable" or "cloud"
        QRect rect;
    };
    // In order of placement, from right to left; marks that found no room are absent.
    std::vector<Mark> marks;
};

QFont captionFont(const QFont& font) {
    QFont caption = font;
    // pixelSize() is -1 for a font set in points, which gives 11 here. Otherwise the caption is
    // two pixels smaller but at least 9: 13 gives 11, and 10 gives 9.
    caption.setPixelSize(std::max(9, font.pixelSize() > 0 ? font.pixelSize() - 2 : 11));
    return caption;
}

constexpr int markSize = 14;

// Works from the right edge inwards: the badge is placed first, then the marks, and each part
// placed moves layout.right left. What remains between nameLeft and right belongs to the name and
// the parent path.
NameCellLayout layoutNameCell(const QStyleOptionViewItem& option, const QModelIndex& index) {
    NameCellLayout layout;
    const QRect cell = option.rect;
    const int depth = index.data(AnalyzerItemModel::depthRole).toInt();
    layout.chevron = disclosureRect(cell, depth);
    // QRect::right() is the last pixel inside, hence the + 1. In a cell starting at 0, depth 1
    // puts the chevron at 18 to 29, the 16-pixel icon at 34 and the name at 54. The chevron's
    // space is kept even for rows without one, so names of equal depth line up.
    layout.nameLeft = layout.chevron.right() + 1 + cellPadding + 16 + cellPadding;
    layout.right = cell.right() - cellPadding;
    // Trailing parts only where the name keeps some room.
    constexpr int nameRoom = 60;
    const QVariantList badge = index.data(AnalyzerItemModel::badgeRole).toList();
    const QFontMetrics captionMetrics(captionFont(option.font));
    // A badge is a pair of text and colour; a list of another size means there is none.
    if (badge.size() == 2) {
        const int width = captionMetrics.horizontalAdvance(badge[0].toString());
        // With nameLeft 54 and right 295, a badge 30 wide starts at 265, beyond 54 + 60, so it is
        // placed and right becomes 261. A badge that does not fit leaves right unchanged, so a
        // narrower mark may still take the space.
        if (layout.right - width > layout.nameLeft + nameRoom) {
            layout.badge = QRect(layout.right - width, cell.top(), width, cell.height());
            layout.right -= width + cellPadding;
        }
    }
    for (const QString& mark : index.data(AnalyzerItemModel::marksRole).toStringList()) {
        // The first mark without room ends the loop, since the marks after it are just as wide.
        if (layout.right - markSize <= layout.nameLeft + nameRoom) break;
        layout.marks.push_back({mark, QRect(layout.right - markSize, cell.top() + (cell.height() - markSize) / 2,
                                            markSize, markSize)});
        layout.right -= markSize + cellPadding;
    }
    return layout;
}

QString markToolTip(const QString& kind) {
    // A free function has no tr() of its own, so the view's translation context is borrowed.
    if (kind == QLatin1String("unreadable")) return FolderTableView::tr("Couldn’t be read; size is incomplete");
    return FolderTableView::tr("Stored in the cloud only");
}

// The padlock in orange: the theme's symbol tinted, drawn by hand where the theme has none.
QPixmap lockPixmap(qreal ratio) {
    // Holds the pixmap for the last ratio asked for. Another ratio, as on a second screen, draws
    // it anew and replaces it.
    static QPixmap cached;
    if (!cached.isNull() && qFuzzyCompare(cached.devicePixelRatio(), ratio)) return cached;
    const QColor orange(0xf5, 0x9e, 0x0b);
    // At ratio 2 this is 28 by 28 device pixels, while the painter below still works in 14 by 14
    // logical units.
    QPixmap pixmap(QSize(markSize, markSize) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QIcon symbol = symbolIcon(QStringLiteral("lock.fill"));
    if (!symbol.isNull()) {
        symbol.paint(&painter, QRect(0, 0, markSize, markSize));
        // SourceIn keeps the opacity already on the pixmap and replaces its colour, so the fill
        // tints the symbol alone. This relies on the transparent fill above.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(QRect(0, 0, markSize, markSize), orange);
    } else {
        painter.setPen(QPen(orange, 1.6));
        // Angles are in sixteenths of a degree: a half circle from the right over the top makes
        // the shackle.
        painter.drawArc(QRectF(3.5, 1, 7, 8), 0, 180 * 16);
        painter.setPen(Qt::NoPen);
        painter.setBrush(orange);
        painter.drawRoundedRect(QRectF(2, 6, 10, 7), 1.5, 1.5);
    }
    painter.end();
    cached = pixmap;
    return cached;
}

// Paints the Name cell from one layout, which the tooltip test computes again from the same
// option, so a mark that is not drawn has no tooltip either.
class NameDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // Selection and focus backgrounds as the style draws them, text drawn here.
        QStyleOptionViewItem background = option;
        // Fills in the text and icon along with the state, so both are cleared again before the
        // style draws; otherwise they would appear twice.
        initStyleOption(&background, index);
        background.text.clear();
        background.icon = QIcon();
        option.widget->style()->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);

        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRect cell = option.rect;
        // The hover tint is drawn before the opacity is lowered, so it keeps its strength on
        // dimmed rows.
        if (index.data(AnalyzerItemModel::hoveredRole).toBool()) {
            QColor tint = option.palette.color(QPalette::Highlight);
            tint.setAlphaF(0.28f);
            QPainterPath shape;
            shape.addRoundedRect(QRectF(cell).adjusted(1, 1, -1, -1), 4, 4);
            painter->fillPath(shape, tint);
        }
        if (index.data(AnalyzerItemModel::dimmedRole).toBool()) painter->setOpacity(0.4);
        const bool selected = option.state.testFlag(QStyle::State_Selected);
        const QColor primary = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
        // On a selected row the secondary colour gives way to the highlighted text colour, which
        // is meant to be read on that background.
        const QColor secondary = selected ? primary : option.palette.color(QPalette::PlaceholderText);
        const NameCellLayout layout = layoutNameCell(option, index);

        if (index.data(AnalyzerItemModel::hasDisclosureRole).toBool()) {
            const bool open = index.data(AnalyzerItemModel::expandedRole).toBool();
            const QPointF c = QRectF(layout.chevron).center();
            QPainterPath arrow;
            if (open) {
                arrow.moveTo(c.x() - 3.5, c.y() - 1.5);
                arrow.lineTo(c.x(), c.y() + 2);
                arrow.lineTo(c.x() + 3.5, c.y() - 1.5);
            } else {
                arrow.moveTo(c.x() - 1.5, c.y() - 3.5);
                arrow.lineTo(c.x() + 2, c.y());
                arrow.lineTo(c.x() - 1.5, c.y() + 3.5);
            }
            painter->strokePath(arrow, QPen(secondary, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        }
        // The same sum as in layoutNameCell, stopping at the icon; the two must change together.
        int x = layout.chevron.right() + 1 + cellPadding;
        const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
        icon.paint(painter, QRect(x, cell.top() + (cell.height() - 16) / 2, 16, 16));
        x = layout.nameLeft;

        const QString name = index.data(Qt::DisplayRole).toString();
        // Whether the model gives a foreground at all is what counts; its colour is not used, and
        // the name takes the secondary colour instead.
        const bool hidden = index.data(Qt::ForegroundRole).isValid();
        const QFontMetrics metrics(option.font);
        const QFont caption = captionFont(option.font);
        const QFontMetrics captionMetrics(caption);
        // A non-empty rectangle implies the list had two elements, so badge[0] and badge[1] exist.
        if (!layout.badge.isEmpty()) {
            const QVariantList badge = index.data(AnalyzerItemModel::badgeRole).toList();
            painter->setFont(caption);
            painter->setPen(badge[1].value<QColor>());
            painter->drawText(layout.badge, Qt::AlignVCenter, badge[0].toString());
        }
        for (const NameCellLayout::Mark& mark : layout.marks) {
            if (mark.kind == QLatin1String("cloud")) {
                painter->setFont(option.font);
                painter->setPen(secondary);
                // The glyph gets two more pixels on each side than its mark; helpEvent widens its
                // hit area by the same amount.
                painter->drawText(mark.rect.adjusted(-2, -2, 2, 2), Qt::AlignCenter, QStringLiteral("☁"));
            } else {
                painter->drawPixmap(mark.rect.topLeft(), lockPixmap(painter->device()->devicePixelRatioF()));
            }
        }
        const int right = layout.right;
        const QString parentPath = index.data(AnalyzerItemModel::parentPathRole).toString();
        // A little slack: the advance is rounded and elision would cut a name that fits.
        const int nameWidth = std::min(metrics.horizontalAdvance(name) + 2, std::max(0, right - x));
        painter->setFont(option.font);
        painter->setPen(hidden ? secondary : primary);
        painter->drawText(QRect(x, cell.top(), nameWidth, cell.height()), Qt::AlignVCenter,
                          metrics.elidedText(name, Qt::ElideRight, nameWidth));
        x += nameWidth + cellPadding;
        // The name takes its width first and the parent path gets what is left. It is elided on
        // the left, so the folders nearest the item stay readable.
        if (!parentPath.isEmpty() && right > x) {
            painter->setFont(caption);
            painter->setPen(secondary);
            painter->drawText(QRect(x, cell.top(), right - x, cell.height()), Qt::AlignVCenter,
                              captionMetrics.elidedText(parentPath, Qt::ElideLeft, right - x));
        }
        // Undoes the opacity, font, pen and render hint, as the view goes on to paint other cells
        // with the same painter.
        painter->restore();
    }

    // A mark says what it means; elsewhere the cell's own tooltip.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        if (event->type() == QEvent::ToolTip) {
            for (const NameCellLayout::Mark& mark : layoutNameCell(option, index).marks) {
                if (mark.rect.adjusted(-2, -2, 2, 2).contains(event->pos())) {
                    // Passing the mark's rectangle makes Qt hide the tip once the pointer leaves
                    // it. Returning true keeps the cell's own tooltip from replacing it.
                    QToolTip::showText(event->globalPos(), markToolTip(mark.kind), view->viewport(), mark.rect);
                    return true;
                }
            }
        }
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }
};

// Paints a share as a bar with its percentage beside it, or just the display text when the row has
// no share.
class ShareDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        background.text.clear();
        option.widget->style()->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRect cell = option.rect.adjusted(cellPadding, 0, -cellPadding, 0);
        const QVariant share = index.data(AnalyzerItemModel::shareRole);
        if (!share.isValid()) {  // a size nobody knows has no share either
            painter->setPen(option.palette.color(option.state.testFlag(QStyle::State_Selected) ? QPalette::HighlightedText
                                                                                              : QPalette::PlaceholderText));
            painter->drawText(cell, Qt::AlignVCenter, index.data(Qt::DisplayRole).toString());
            // This early exit must restore too, to balance the save() above.
            painter->restore();
            return;
        }
        const double fraction = share.toDouble();
        const QRectF bar(cell.left(), cell.center().y() - 2.5, shareBarWidth, 5);
        QColor track = option.palette.color(QPalette::PlaceholderText);
        track.setAlphaF(0.25f);
        painter->setPen(Qt::NoPen);
        painter->setBrush(track);
        painter->drawRoundedRect(bar, 2.5, 2.5);
        painter->setBrush(option.palette.color(QPalette::Highlight));
        // The fill is clamped to the track: 0.25 fills 9 of the 36 pixels, and a value above 1
        // stops at 36. The text beside it comes from the model and is not clamped.
        painter->drawRoundedRect(QRectF(bar.left(), bar.top(), shareBarWidth * std::clamp(fraction, 0.0, 1.0), 5), 2.5,
                                 2.5);
        painter->setFont(shareCaption(option.font));
        painter->setPen(option.palette.color(option.state.testFlag(QStyle::State_Selected) ? QPalette::HighlightedText
                                                                                          : QPalette::Text));
        // Takes the whole cell, not the padded one, because shareTextRect applies the padding
        // itself.
        painter->drawText(FolderTableView::shareTextRect(option.rect), Qt::AlignVCenter,
                          index.data(Qt::DisplayRole).toString());
        painter->restore();
    }
};

// Files and Folders share a key, so clicking one after the other counts as the same column again
// and reverses the order.
std::optional<AnalyzerModel::SortKey> sortKeyOf(int column) {
    switch (column) {
    case AnalyzerItemModel::name: return AnalyzerModel::SortKey::name;
    case AnalyzerItemModel::size: return AnalyzerModel::SortKey::size;
    case AnalyzerItemModel::files:
    case AnalyzerItemModel::folders: return AnalyzerModel::SortKey::fileCount;  // "Folders" sorts by file count
    case AnalyzerItemModel::modified: return AnalyzerModel::SortKey::modified;
    case AnalyzerItemModel::kind: return AnalyzerModel::SortKey::kind;
    default: return std::nullopt;  // the share column is not sortable
    }
}

}  // namespace

FolderTableView::FolderTableView(DiskExplorerHost& host, AnalyzerModel& model, QWidget* parent)
    : QTreeView(parent), m_host(host), m_model(model) {
    setObjectName(QStringLiteral("folderTable"));
    m_items = new AnalyzerItemModel(model, host.chartColors(), this);
    setModel(m_items);
    // The per-path test is skipped while the clipboard holds no cut.
    m_items->setCutTest([&host](const std::string& path) { return host.clipboardHoldsCut() && host.isCut(path); });
    connect(&host, &DiskExplorerHost::clipboardChanged, m_items, &AnalyzerItemModel::cutChanged);
    // Qt's own branch handling is switched off: the chevrons are drawn by NameDelegate and clicks
    // on them handled in mousePressEvent.
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setAlternatingRowColors(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setDragEnabled(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDropIndicatorShown(false);
    setContextMenuPolicy(Qt::CustomContextMenu);
    // The view does not take ownership of a delegate, so both are given it as parent.
    setItemDelegateForColumn(AnalyzerItemModel::name, new NameDelegate(this));
    setItemDelegateForColumn(AnalyzerItemModel::share, new ShareDelegate(this));

    QHeaderView* head = header();
    head->setSectionsClickable(true);
    head->setSortIndicatorShown(true);
    head->setStretchLastSection(false);
    head->setMinimumSectionSize(50);
    fitColumns();
    // Sorting goes through the analyzer model; the header just reports the click and shows the
    // arrow.
    connect(head, &QHeaderView::sectionClicked, this, &FolderTableView::sortByColumn);

    // A reset clears the view's selection without a selectionChanged signal, so the analyzer model
    // still holds the old one and it can be put back from there.
    connect(m_items, &QAbstractItemModel::modelReset, this, &FolderTableView::pullSelectionFromModel);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &FolderTableView::pushSelectionToModel);
    connect(&m_model, &AnalyzerModel::selectionChanged, this, &FolderTableView::pullSelectionFromModel);
    connect(&m_model, &AnalyzerModel::revealRequested, this, &FolderTableView::scrollToReveal);
    connect(&m_model, &AnalyzerModel::sortChanged, this, &FolderTableView::updateSortIndicator);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
        std::set<std::int32_t> indices;
        const QModelIndex clicked = indexAt(point);
        if (clicked.isValid()) {
            const std::int32_t entry = clicked.data(AnalyzerItemModel::entryIndexRole).toInt();
            // A click within the selection acts on all of it, a click elsewhere on that entry
            // alone: with {3, 7} selected, clicking 7 gives both and clicking 9 gives {9}. Empty
            // space leaves the set empty, which asks for the folder's own menu.
            indices = m_model.selection().contains(entry) ? m_model.selection() : std::set<std::int32_t>{entry};
        }
        QMenu menu(this);
        fillContextMenu(menu, indices);
        // The menu stays empty when there is no scan tree, and an empty one is not opened.
        if (!menu.isEmpty()) menu.exec(viewport()->mapToGlobal(point));
    });
    updateSortIndicator();
}

void FolderTableView::sortByColumn(int column) {
    const std::optional<AnalyzerModel::SortKey> key = sortKeyOf(column);
    if (!key) {
        // The header has already moved its arrow to the clicked column, so it is set back to the
        // real sort.
        updateSortIndicator();
        return;
    }
    // The same column again reverses; a new column starts in its forward order.
    const bool ascending = *key == m_model.sortKey() ? !m_model.ascending() : true;
    m_model.setSort(*key, ascending);
    updateSortIndicator();
}

// The inverse of sortKeyOf, except that the file count key always maps to Files: after a click on
// Folders the arrow appears over Files.
void FolderTableView::updateSortIndicator() {
    int column = AnalyzerItemModel::size;
    switch (m_model.sortKey()) {
    case AnalyzerModel::SortKey::name: column = AnalyzerItemModel::name; break;
    case AnalyzerModel::SortKey::size: column = AnalyzerItemModel::size; break;
    case AnalyzerModel::SortKey::modified: column = AnalyzerItemModel::modified; break;
    case AnalyzerModel::SortKey::kind: column = AnalyzerItemModel::kind; break;
    case AnalyzerModel::SortKey::fileCount: column = AnalyzerItemModel::files; break;
    }
    // Blocks the header's signals, so that placing the arrow does not look like a change of sort
    // to its listeners.
    const QSignalBlocker blocker(header());
    header()->setSortIndicator(column, m_model.ascending() ? Qt::AscendingOrder : Qt::DescendingOrder);
}

// Copies the view's selection to the analyzer model as entry indices rather than row numbers,
// since a row number changes with sorting and expanding.
void FolderTableView::pushSelectionToModel() {
    if (m_syncingSelection) return;
    std::set<std::int32_t> selection;
    for (const QModelIndex& row : selectionModel()->selectedRows()) {
        selection.insert(row.data(AnalyzerItemModel::entryIndexRole).toInt());
    }
    // setSelection can lead back here through pullSelectionFromModel; the flag makes that slot
    // return at once.
    m_syncingSelection = true;
    m_model.setSelection(std::move(selection));
    m_syncingSelection = false;
}

void FolderTableView::pullSelectionFromModel() {
    if (m_syncingSelection) return;
    QItemSelection selection;
    for (const std::int32_t entry : m_model.selection()) {
        // Entries without a row are skipped, so the view may show less than the model holds. With
        // {3, 7} selected and just 3 listed, row 3 is highlighted and the model keeps both.
        if (const std::optional<int> row = m_items->rowOf(entry)) {
            selection.select(m_items->index(*row, 0), m_items->index(*row, AnalyzerItemModel::columnTotal - 1));
        }
    }
    // Without the flag, selectionChanged would push the shorter view selection back and drop the
    // unlisted entries from the model.
    m_syncingSelection = true;
    // Replaces whatever was selected; an empty selection clears the view.
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    m_syncingSelection = false;
}

void FolderTableView::scrollToReveal() {
    // The entry to reveal is taken from the selection, so the selection must be set before
    // revealRequested is emitted. Several entries, or none, scroll nowhere.
    if (m_model.selection().size() != 1) return;
    if (const std::optional<int> row = m_items->rowOf(*m_model.selection().begin())) {
        scrollTo(m_items->index(*row, 0));
    }
}

void FolderTableView::primaryAction(const std::set<std::int32_t>& indices) {
    const auto tree = m_model.tree();
    // The size is tested before begin() is dereferenced, and the upper bound rejects an index that
    // the present tree does not have.
    if (indices.size() != 1 || !tree || *indices.begin() >= tree->entryCount()) return;
    const std::int32_t index = *indices.begin();
    // Search mode is tested first, so there a folder is revealed as well, not activated.
    if (m_items->isSearchMode()) {
        m_model.revealSearchResult(index);
    } else if (tree->entry(index).isBrowsableFolder()) {
        m_model.activate(index);
    } else {
        AppModel::openItemInRunningApp(tree->path(index));
    }
}

// Returns whether the key was used. Space closes an open preview, otherwise opens one; with
// nothing to preview it returns false and the key goes on to the tree view.
bool FolderTableView::quickLookOnSpace() {
    if (m_model.quickLookPath()) {
        m_model.setQuickLookPath(std::nullopt);
        return true;
    }
    const std::vector<std::int32_t> previewable = previewableSelection();
    if (previewable.empty()) return false;
    std::int32_t first = previewable.front();
    if (const QModelIndex current = currentIndex(); current.isValid()) {
        const std::int32_t focused = current.data(AnalyzerItemModel::entryIndexRole).toInt();
        // The focused row wins over the first one when it can be previewed itself: for {4, 8} with
        // the focus on 8, entry 8 is shown.
        if (std::find(previewable.begin(), previewable.end(), focused) != previewable.end()) first = focused;
    }
    m_model.quickLookEntry(first);
    return true;
}

// Gives the selected entries that are not browsable folders in the order of the rows on screen,
// followed by selected ones without a row in ascending index order. With rows 9, 4 and files {2,
// 4, 9} selected, the result is 9, 4, 2.
std::vector<std::int32_t> FolderTableView::previewableSelection() const {
    std::vector<std::int32_t> entries;
    const auto tree = m_model.tree();
    if (!tree) return entries;
    const std::set<std::int32_t>& selection = m_model.selection();
    const auto previewable = [&](std::int32_t index) {
        // The range is checked before tree->entry() is called, as the selection may hold an index
        // this tree lacks.
        return selection.contains(index) && index >= 0 && index < tree->entryCount() &&
               !tree->entry(index).isBrowsableFolder();
    };
    std::set<std::int32_t> listed;
    for (const AnalyzerRow& row : m_items->rows()) {
        // insert().second is false for an id seen before, so an entry listed twice is added once.
        if (previewable(row.id) && listed.insert(row.id).second) entries.push_back(row.id);
    }
    for (const std::int32_t index : selection) {
        if (previewable(index) && !listed.contains(index)) entries.push_back(index);
    }
    return entries;
}

// Clicked entries get the shared entry menu; an empty set gets the actions for the focused folder.
// Without a tree nothing is added.
void FolderTableView::fillContextMenu(QMenu& menu, const std::set<std::int32_t>& indices) {
    const auto tree = m_model.tree();
    if (!tree) return;
    if (!indices.empty()) {
        // Despite its name, selectedPaths supplies the entry indices here.
        fillEntryContextMenu(menu, m_host, m_model, *tree, m_model.selectedPaths(indices), m_onTrash, m_onNewFolder);
        return;
    }
    // Resolved now and captured by value, so the actions keep to the folder that was focused when
    // the menu was filled.
    const std::string focused = tree->path(m_model.focusIndex());
    menu.addAction(tr("New Folder"), this, [this, focused] {
        if (m_onNewFolder) m_onNewFolder(focused);
    });
    QAction* paste = menu.addAction(m_host.clipboardHoldsCut() ? tr("Move Items Here") : tr("Paste"),
                                    this, [this, focused] { m_host.pasteInto(focused); });
    paste->setObjectName(QStringLiteral("pasteHere"));
    paste->setEnabled(m_host.clipboardHasItems());
    menu.addAction(tr("Get Info"), this, [this, focused] { m_host.showInfo({focused}); });
    menu.addAction(tr("Reveal in File Manager"), this, [this, focused] {
        m_host.revealInFileManager({focused});
    });
}

// Gives the folder a drop would go to. The row is set when that is a folder under the pointer, and
// left out when it is the focused folder, which paintEvent shows by outlining the whole viewport.
std::optional<FolderTableView::DropTarget> FolderTableView::dropTargetAt(QPoint point) const {
    const auto tree = m_model.tree();
    if (!tree) return std::nullopt;
    const QModelIndex index = indexAt(point);
    // Just the Name cell aims at its row. Over another column, a file or empty space the drop goes
    // to the focused folder.
    if (index.isValid() && index.column() == AnalyzerItemModel::name) {
        const std::int32_t entry = index.data(AnalyzerItemModel::entryIndexRole).toInt();
        if (entry < tree->entryCount() && tree->entry(entry).isBrowsableFolder()) {
            return DropTarget{tree->path(entry), index.row()};
        }
    }
    return DropTarget{tree->path(m_model.focusIndex()), std::nullopt};
}

void FolderTableView::dropPaths(std::vector<std::string> paths, const std::string& folder, bool copy) {
    if (!copy) {
        const std::string destination = kestrune::PathUtilities::standardize(folder);
        // Moving an item to the folder it is already in changes nothing, so it is taken out:
        // /a/b/x.txt dropped on /a/b is removed from the list. A copy keeps it.
        std::erase_if(paths, [&](const std::string& path) {
            return kestrune::PathUtilities::parentPath(path) == destination;
        });
    }
    m_host.moveOrCopy(paths, folder, copy);
}

void FolderTableView::dragEnterEvent(QDragEnterEvent* event) {
    if (!event->mimeData()->hasUrls()) return;
    // The base class is not called in the drag handlers, so Qt's own drop handling through the
    // item model does not take part.
    event->acceptProposedAction();
    m_dropTarget = dropTargetAt(event->position().toPoint());
    viewport()->update();
}

void FolderTableView::dragMoveEvent(QDragMoveEvent* event) {
    if (!event->mimeData()->hasUrls()) return;
    event->acceptProposedAction();
    // Worked out again on every move, so the outline follows the pointer.
    m_dropTarget = dropTargetAt(event->position().toPoint());
    viewport()->update();
}

void FolderTableView::dragLeaveEvent(QDragLeaveEvent* /*event*/) {
    m_dropTarget.reset();
    viewport()->update();
}

void FolderTableView::dropEvent(QDropEvent* event) {
    // Uses the position of the drop itself rather than the remembered target, which serves
    // painting and is cleared before any return, so no outline stays behind.
    const std::optional<DropTarget> target = dropTargetAt(event->position().toPoint());
    m_dropTarget.reset();
    viewport()->update();
    if (!target || !event->mimeData()->hasUrls()) return;
    std::vector<std::string> paths = localFilePaths(event->mimeData()->urls());
    if (paths.empty()) {
        // URLs were offered, but none of them gave a local path.
        event->ignore();
        return;
    }
    const bool copy = dropCopies(*event);
    // The action is set explicitly and then accepted, because acceptProposedAction() would report
    // the proposed action to the drag source even where dropCopies decided otherwise.
    event->setDropAction(copy ? Qt::CopyAction : Qt::MoveAction);
    event->accept();
    dropPaths(std::move(paths), target->folder, copy);
}

// The narrowest width at which a column cuts neither its title nor its widest expected text, with
// a fixed floor for each column. Name yields 0 here, as its minimum is handled separately.
int FolderTableView::columnMinimum(int column) const {
    const QFontMetrics metrics(font());
    // The item view's text margins and a little air.
    constexpr int padding = 8;
    auto widest = [&](const QStringList& texts) {
        int width = 0;
        for (const QString& text : texts) width = std::max(width, metrics.horizontalAdvance(text));
        return width + padding;
    };
    // The title is measured in the header's font, which can differ from the font of the cells.
    const int title = header()->fontMetrics().horizontalAdvance(
                          m_items->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString()) +
                      padding;
    switch (column) {
    case AnalyzerItemModel::size: return std::max({70, title, widest({QStringLiteral("999.9 MB")})});
    case AnalyzerItemModel::share: {
        // The bar and a whole "100%" in the caption the cell draws it in.
        const int widestShare = QFontMetrics(shareCaption(font())).horizontalAdvance(percentText(1.0, 0));
        // With a caption 28 wide this sums to 8 + 36 + 4 + 28 = 76, so the floor of 80 applies; a
        // caption 40 wide gives 88.
        return std::max({80, title, 2 * cellPadding + shareBarWidth + shareGap + widestShare});
    }
    case AnalyzerItemModel::files:
    case AnalyzerItemModel::folders: {
        // No row counts more than the root, whose counts are those of the whole tree.
        qlonglong most = 99'999;
        // A root with 250,000 files widens the column for that number; without a tree, or with a
        // smaller count, the room stays that of 99,999.
        if (const auto tree = m_model.tree(); tree && tree->entryCount() > 0) {
            const auto& root = tree->root();
            most = std::max<qlonglong>(most, column == AnalyzerItemModel::files ? root.fileCount : root.directoryCount);
        }
        return std::max({50, title, widest({QLocale().toString(most)})});
    }
    case AnalyzerItemModel::modified: {
        // The widest month of this year's dates.
        QStringList dates;
        const int year = QDate::currentDate().year();
        for (int month = 1; month <= 12; ++month) {
            // Day 28 exists in every month and has two digits, so the samples are valid and not
            // too narrow.
            dates << QLocale().toString(QDate(year, month, 28), QLocale::ShortFormat);
        }
        return std::max({80, title, widest(dates)});
    }
    case AnalyzerItemModel::kind: return std::max({60, title, widest(allKindTexts())});
    default: return 0;
    }
}

namespace {

// The columns other than Name, whose width is passed separately to the fitting.
constexpr int otherColumnIds[] = {AnalyzerItemModel::size,     AnalyzerItemModel::share,
                                  AnalyzerItemModel::files,    AnalyzerItemModel::folders,
                                  AnalyzerItemModel::modified, AnalyzerItemModel::kind};

}  // namespace

QRect FolderTableView::shareTextRect(const QRect& cell) {
    // In a cell 100 wide starting at 0, the text begins at 4 + 36 + 4 = 44 and has 52 pixels.
    const QRect inside = cell.adjusted(cellPadding, 0, -cellPadding, 0);
    return inside.adjusted(shareBarWidth + shareGap, 0, 0, 0);
}

int FolderTableView::fullWidth() const {
    // The scroll bar's extent is counted whether or not it is showing, so its appearance does not
    // take room from the columns.
    int width = nameMinimumWidth + 2 * frameWidth() + style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    for (const int column : otherColumnIds) width += columnMinimum(column);
    return width;
}

void FolderTableView::fitColumns() {
    // Each column keeps what its texts need, so none is cut; a little more where there is room.
    std::vector<ColumnWidth> others;
    for (const int column : otherColumnIds) {
        const int minimum = columnMinimum(column);
        // The share's bar has a fixed width: it gains nothing from more.
        const int more = column == AnalyzerItemModel::share ? 0 : column == AnalyzerItemModel::modified ? 16 : 10;
        others.push_back({column, minimum, minimum + more});
    }
    // Qualified, because the member of the same name hides the free function.
    stellwick::fitColumns(*header(), viewport()->width(), AnalyzerItemModel::name, nameMinimumWidth, others);
}

void FolderTableView::resizeEvent(QResizeEvent* event) {
    // The base class goes first, so it can update its scroll bars before the viewport's width is
    // read.
    QTreeView::resizeEvent(event);
    fitColumns();
}

void FolderTableView::paintEvent(QPaintEvent* event) {
    // The rows are painted first, so the drop outline lies on top of them.
    QTreeView::paintEvent(event);
    if (!m_dropTarget) return;
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    painter.setBrush(Qt::NoBrush);
    // The pen is 2 wide and centred on its line, so an inset of 1 keeps the whole stroke inside
    // the viewport.
    QRectF outline = QRectF(viewport()->rect()).adjusted(1, 1, -1, -1);
    double radius = 6;
    if (m_dropTarget->row) {
        outline = QRectF(visualRect(m_items->index(*m_dropTarget->row, AnalyzerItemModel::name))).adjusted(1, 1, -1, -1);
        radius = 4;
    }
    painter.drawRoundedRect(outline, radius, radius);
}

void FolderTableView::mousePressEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() && index.column() == AnalyzerItemModel::name &&
        index.data(AnalyzerItemModel::hasDisclosureRole).toBool()) {
        const QRect chevron = disclosureRect(visualRect(index), index.data(AnalyzerItemModel::depthRole).toInt());
        // The same rectangle the chevron is drawn in, two pixels wider on each side to make it
        // easier to hit.
        if (chevron.adjusted(-2, 0, 2, 0).contains(event->position().toPoint())) {
            const std::int32_t entry = index.data(AnalyzerItemModel::entryIndexRole).toInt();
            std::set<std::int32_t> expanded = m_model.expanded();
            // erase() returns how many entries it removed: 0 means the folder was closed, so it is
            // added and opens.
            if (!expanded.erase(entry)) expanded.insert(entry);
            m_model.setExpanded(std::move(expanded));
            // The press is not passed on, so toggling a folder leaves the selection alone.
            return;
        }
    }
    QTreeView::mousePressEvent(event);
}

void FolderTableView::mouseDoubleClickEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid()) return;
    // Acts on the row under the pointer, not on the selection, so a double click opens one entry
    // even when several are selected.
    primaryAction({index.data(AnalyzerItemModel::entryIndexRole).toInt()});
}

void FolderTableView::keyPressEvent(QKeyEvent* event) {
    // Space reaches the tree view's own key handling when there was no preview to open or close.
    if (event->key() == Qt::Key_Space && quickLookOnSpace()) return;
    QTreeView::keyPressEvent(event);
}

}  // namespace stellwick
