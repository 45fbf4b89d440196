/*
 * Draws the card that compares two scans of one folder. The inherited refresh and scheduleRefresh
 * lead to fill, which builds the content anew from the model: the pickers first, then an error, a
 * hint or the comparison with its lists and folder table. Because the widgets are rebuilt, what
 * must outlast them (the toggles, the expanded lists, the selected folder) lives in the card's
 * fields. A change flows one way: a picker, toggle or table row calls a setter or the model, and
 * the rebuild that follows reads the new state back.
 */
#include "Stellwick/history/WhatChangedCard.hpp"

#include <algorithm>
#include <functional>

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "Kestrune/foundation/ByteFormat.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/history/ChangeLists.hpp"
#include "Stellwick/history/HistoryModel.hpp"
#include "Stellwick/history/HistoryTexts.hpp"
#include "Stellwick/views/SharedViews.hpp"
#include "Stellwick/views/StatusColors.hpp"
#include "Stellwick/views/ElidedLabel.hpp"

namespace stellwick {
namespace {

// Item data roles that carry the note and the direction of a change from makeFolderTable to
// FolderCellDelegate. Qt keeps the numbers below Qt::UserRole for itself, so both lie above it and
// differ from each other.
constexpr int noteRole = Qt::UserRole + 1;
constexpr int grewRole = Qt::UserRole + 2;

QString signedBytes(std::int64_t delta) { return QString::fromStdString(kestrune::ByteFormat::signedString(delta)); }

// The folder cell: the arrow of the change, the path shortened at its start,
// and "new", "removed" or "not found" in small grey type after it.
class FolderCellDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Works from left to right and takes each part's width off the area before the next is drawn.
    // With a cell 200 wide at x 0, the area starts at 6 and is 188 wide. An arrow 8 wide moves its
    // left edge to 20 and leaves 174. A note 30 wide takes 36 with its gap, so the path may fill
    // 138.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        // With the text emptied, the style draws just the cell's ground (selection, alternate row
        // colour). Otherwise the full path would show beneath the shortened one painted below.
        background.text.clear();
        option.widget->style()->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);

        const bool grew = index.data(grewRole).toBool();
        const QString note = index.data(noteRole).toString();
        QRect area = option.rect.adjusted(6, 0, -6, 0);
        // Font and pen are changed several times from here on. The matching restore hands the
        // painter back as it came, since the view goes on to paint other cells with it.
        painter->save();
        QFont arrowFont = option.font;
        arrowFont.setBold(true);
        painter->setFont(arrowFont);
        painter->setPen(changeArrowColor(grew));
        const QString arrow = changeArrow(grew);
        painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter, arrow);
        area.setLeft(area.left() + QFontMetrics(arrowFont).horizontalAdvance(arrow) + 6);

        QFont caption = option.font;
        caption.setPointSizeF(caption.pointSizeF() * 0.85);
        // Measured in the smaller font the note is drawn with, plus the 6 pixel gap before it.
        // Without a note nothing is held back and the path may use the whole area.
        const int noteWidth = note.isEmpty() ? 0 : QFontMetrics(caption).horizontalAdvance(note) + 6;
        const bool selected = option.state & QStyle::State_Selected;
        painter->setFont(option.font);
        painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        // Cut at the start, because the end of a path names the folder itself. Only the painted
        // text is shortened: the item keeps the full path, which the selection and the context
        // menu read back.
        const QString path = option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideLeft,
                                                           area.width() - noteWidth);
        painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter, path);
        if (!note.isEmpty()) {
            painter->setFont(caption);
            painter->setPen(selected ? option.palette.color(QPalette::HighlightedText) : secondaryTextColor());
            // The note follows the path as shortened, not the right edge of the cell. A path that
            // fills its 138 pixels from x 20 puts the note at 164, where its 30 pixels end at 194,
            // just inside the area.
            const int x = area.left() + option.fontMetrics.horizontalAdvance(path) + 6;
            painter->drawText(QRect(x, area.top(), noteWidth, area.height()), Qt::AlignLeft | Qt::AlignVCenter, note);
        }
        painter->restore();
    }
};

// Builds a right-aligned cell for the figure columns, so the digits line up. The item has no owner
// until setItem hands it to the table.
QTableWidgetItem* sizeItem(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

// One figure of the summary: a caption above, the value below and, if given, a small detail beside
// it. The widget is returned without a parent, and the layout it is added to takes it over. The
// object names let a caller find the value and the detail within it.
QWidget* metric(const QString& title, const QString& value, const std::optional<QString>& detail,
                const QString& name) {
    auto* widget = new QWidget;
    widget->setObjectName(name);
    auto* column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(makeLabel(title, TextSize::caption, true));
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    QLabel* valueLabel = makeLabel(value, TextSize::title);
    valueLabel->setObjectName(QStringLiteral("value"));
    // Value and detail differ in text size, so they are aligned on their baseline. Centred, the
    // small text would seem to float beside the large one.
    row->addWidget(valueLabel, 0, Qt::AlignBaseline);
    if (detail) {
        QLabel* detailLabel = makeLabel(*detail, TextSize::caption, true);
        detailLabel->setObjectName(QStringLiteral("detail"));
        row->addWidget(detailLabel, 0, Qt::AlignBaseline);
    }
    column->addLayout(row);
    return widget;
}

}  // namespace

// Needs nothing but the comparison, neither card nor model. The widget comes without a parent, so
// the caller must put it into a layout or own it.
QWidget* makeComparisonSummary(const kestrune::ScanComparison& comparison) {
    auto* summary = new QWidget;
    summary->setObjectName(QStringLiteral("comparisonSummary"));
    auto* column = new QVBoxLayout(summary);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* root = new ElidedLabel(QString::fromStdString(comparison.newer.rootPath), Qt::ElideLeft);
    setTextSize(*root, TextSize::callout);
    QFont font = root->font();
    font.setWeight(QFont::Medium);
    root->setFont(font);
    column->addWidget(root);
    QLabel* period = makeLabel(scanDateText(comparison.older.date) + QStringLiteral(" → ") +
                                   scanDateText(comparison.newer.date),
                               TextSize::caption, true);
    period->setObjectName(QStringLiteral("period"));
    column->addWidget(period);
    auto* metrics = new QHBoxLayout;
    metrics->setSpacing(24);
    // The percentage is taken against the older scan's size, the state before the change. It is an
    // optional: where percentChange gives none, the signed figure stands alone.
    metrics->addWidget(metric(QObject::tr("On disk"), signedBytes(comparison.allocatedDelta()),
                              HistoryTexts::percentChange(comparison.allocatedDelta(), comparison.older.allocatedSize),
                              QStringLiteral("onDisk")));
    metrics->addWidget(metric(QObject::tr("File sizes"), signedBytes(comparison.logicalDelta()),
                              HistoryTexts::percentChange(comparison.logicalDelta(), comparison.older.logicalSize),
                              QStringLiteral("fileSizes")));
    // Newer minus older, so 1,200 files that became 1,150 give -50. The count passes std::nullopt
    // and so shows no percentage.
    metrics->addWidget(metric(QObject::tr("Files"),
                              HistoryTexts::signedCount(comparison.newer.fileCount - comparison.older.fileCount),
                              std::nullopt, QStringLiteral("files")));
    metrics->addStretch();
    column->addLayout(metrics);
    QLabel* note = makeLabel(QObject::tr("“On disk” is the space the files take up. “File sizes” adds up their "
                                         "lengths; it differs for compressed, sparse and cloned files."),
                             TextSize::caption, true);
    note->setWordWrap(true);
    column->addWidget(note);
    return summary;
}

// The first refresh comes last, when both references are set and the signals connected. It can't
// be left to the base constructor: while that runs, a virtual call doesn't reach this class's fill
// yet.
WhatChangedCard::WhatChangedCard(AppModel& app, HistoryModel& history, QWidget* parent)
    : HistoryCard(tr("What Changed"), QStringLiteral("arrow.left.arrow.right"), parent),
      m_app(app),
      m_history(history) {
    setObjectName(QStringLiteral("whatChangedCard"));
    for (auto signal : {&HistoryModel::scansChanged, &HistoryModel::selectedRootChanged, &HistoryModel::pairChanged,
                        &HistoryModel::comparisonChanged}) {
        connect(&history, signal, this, &WhatChangedCard::scheduleRefresh);
    }
    // Whether "Show in Disk Explorer" is offered follows the current tree.
    connect(&app, &AppModel::treeChanged, this, &WhatChangedCard::scheduleRefresh);
    refresh();
}

// An unchanged value returns before scheduleRefresh, so setting the same state twice rebuilds
// nothing. The check box that calls this is itself replaced by the rebuild, which is why the value
// is kept here.
void WhatChangedCard::setOnlyMeaningful(bool on) {
    if (on == m_onlyMeaningful) return;
    m_onlyMeaningful = on;
    scheduleRefresh();
}

void WhatChangedCard::setShowAllFolders(bool show) {
    if (show == m_showAllFolders) return;
    m_showAllFolders = show;
    scheduleRefresh();
}

// Choosing the same folder again loads nothing. An empty path clears the choice without touching
// the trend already loaded. The path is stored before the load is asked for, so a table rebuilt
// because of it would find the new row to select.
void WhatChangedCard::selectChange(std::optional<std::string> path) {
    if (path == m_selectedChange) return;
    m_selectedChange = std::move(path);
    if (m_selectedChange) m_history.loadFolderTrend(*m_selectedChange);
}

// Goes from the least to the most the model can offer and returns at the first case that fits: no
// scan, one scan, an error, the same scan twice, a comparison. With no comparison yet and no
// error, the pickers stand alone.
void WhatChangedCard::fill(QVBoxLayout& column) {
    const std::vector<kestrune::ScanRecord> scans = m_history.rootScans();
    if (scans.empty()) {
        column.addWidget(makeLabel(tr("Scan a folder to start its history."), TextSize::body, true));
        return;
    }
    if (scans.size() == 1) {
        QLabel* first = makeLabel(
            tr("This is the first scan of this folder. Scan it again later to see what changed."), TextSize::body, true);
        first->setWordWrap(true);
        column.addWidget(first);
        return;
    }
    // Added ahead of the error and the same-scan hint, so that the user can still choose another
    // pair from either state.
    addPickers(column, scans);
    if (const auto& error = m_history.comparisonError()) {
        auto* row = new QHBoxLayout;
        auto* icon = new QLabel;
        icon->setPixmap(historyIcon(QStringLiteral("exclamationmark.triangle")).pixmap(16, 16));
        row->addWidget(icon);
        QLabel* text = makeLabel(tr("The comparison couldn’t be loaded: %1").arg(*error));
        text->setObjectName(QStringLiteral("comparisonError"));
        text->setWordWrap(true);
        // name() gives the colour as #rrggbb, a form style sheets read.
        text->setStyleSheet(QStringLiteral("color: %1;").arg(recoveryOrange().name()));
        row->addWidget(text, 1);
        column.addLayout(row);
        return;
    }
    if (m_history.compareOlder() == m_history.compareNewer()) {
        column.addWidget(makeLabel(tr("Choose two different scans to compare."), TextSize::body, true));
        return;
    }
    if (const auto& comparison = m_history.comparison()) addComparison(column, *comparison);
}

void WhatChangedCard::addPickers(QVBoxLayout& column, const std::vector<kestrune::ScanRecord>& scans) {
    auto* row = new QHBoxLayout;
    // Builds either picker. The two differ in label, object name, chosen scan and the model setter
    // the choice goes to, which is passed as a member pointer.
    const auto addPicker = [&](const QString& label, const QString& name, std::optional<std::int64_t> selected,
                               void (HistoryModel::*set)(std::optional<std::int64_t>)) {
        row->addWidget(new QLabel(label));
        auto* picker = new QComboBox;
        picker->setObjectName(name);
        for (const kestrune::ScanRecord& scan : scans) {
            picker->addItem(scanDateText(scan.date), QVariant::fromValue<qlonglong>(scan.id));
        }
        // Maps the chosen scan's id to its row. With the ids 7, 5 and 3 listed and 5 chosen, the
        // row is 1. With no choice, or an id that isn't listed, the index is -1 and the picker
        // shows blank instead of a wrong date.
        picker->setCurrentIndex(selected ? picker->findData(QVariant::fromValue<qlonglong>(*selected)) : -1);
        // activated reports a choice by the user, not the setCurrentIndex above, so building the
        // pickers loads nothing. Listening to currentIndexChanged would not draw that line once
        // the picker is connected.
        connect(picker, &QComboBox::activated, this, [this, picker, set](int index) {
            const std::int64_t id = picker->itemData(index).toLongLong();
            // The pair is read from the model before and after the setter, so what the setter did
            // decides, not what was clicked. Picking the scan that is already chosen leaves the
            // pair equal and loads no comparison.
            const auto before = std::pair(m_history.compareOlder(), m_history.compareNewer());
            // Through std::invoke: GCC's UBSan checks a member-pointer call on a member reached through a
            // lambda's captured this against the closure and reports a misaligned WhatChangedCard.
            std::invoke(set, m_history, id);
            if (before != std::pair(m_history.compareOlder(), m_history.compareNewer())) m_history.loadComparison();
        });
        row->addWidget(picker);
    };
    addPicker(tr("From"), QStringLiteral("fromPicker"), m_history.compareOlder(), &HistoryModel::setCompareOlder);
    row->addSpacing(12);
    addPicker(tr("To"), QStringLiteral("toPicker"), m_history.compareNewer(), &HistoryModel::setCompareNewer);
    row->addStretch();
    column.addLayout(row);
}

void WhatChangedCard::addComparison(QVBoxLayout& column, const kestrune::ScanComparison& comparison) {
    column.addWidget(makeComparisonSummary(comparison));
    if (comparison.isPartial()) column.addWidget(makePartialScanNote(comparison));
    // Below the model's threshold the hotspots and the large files give way to one sentence. The
    // expander further down is added in both cases, so the small changes can still be looked up in
    // the table.
    if (comparison.isUnchanged(HistoryModel::significantBytes)) {
        QLabel* same = makeLabel(tr("No significant changes between these scans."), TextSize::body, true);
        same->setObjectName(QStringLiteral("noSignificantChanges"));
        column.addWidget(same);
    } else {
        // A list builder may hand back null, and then no widget is added and no empty heading
        // stays behind.
        const auto add = [&](QWidget* widget) {
            if (widget) column.addWidget(widget);
        };
        add(makeHotspotList(m_app, m_history, tr("Grew the most"), comparison.growing, true));
        add(makeHotspotList(m_app, m_history, tr("Shrank the most"), comparison.shrinking, false));
        // Handed to the three file lists to rebuild the card. Whether a list is expanded is kept
        // in m_showAllFiles: index 0 for new files, 1 for those gone, 2 for those resized.
        const auto rebuild = [this] { scheduleRefresh(); };
        using Kind = HistoryTexts::LargeFileKind;
        add(makeLargeFileList(m_app, m_history, tr("New large files"), comparison.addedLargeFiles(), Kind::added,
                              m_showAllFiles[0], rebuild));
        add(makeLargeFileList(m_app, m_history, tr("Large files no longer listed"), comparison.removedLargeFiles(),
                              Kind::gone, m_showAllFiles[1], rebuild));
        add(makeLargeFileList(m_app, m_history, tr("Large files that changed size"), comparison.resizedLargeFiles(),
                              Kind::resized, m_showAllFiles[2], rebuild));
        QLabel* note = makeLabel(tr("Large files are those of 50 MB or more. Files are matched by path, so a moved or "
                                    "renamed file shows as one gone and one new."),
                                 TextSize::caption, true);
        note->setWordWrap(true);
        column.addWidget(note);
    }

    auto* expander = new QToolButton;
    expander->setObjectName(QStringLiteral("allFolderChanges"));
    expander->setText(tr("All folder changes"));
    expander->setCheckable(true);
    // Set before toggled is connected, so restoring the state isn't taken for a click. The check
    // box below follows the same order.
    expander->setChecked(m_showAllFolders);
    expander->setAutoRaise(true);
    expander->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    expander->setArrowType(m_showAllFolders ? Qt::DownArrow : Qt::RightArrow);
    connect(expander, &QToolButton::toggled, this, &WhatChangedCard::setShowAllFolders);
    column.addWidget(expander, 0, Qt::AlignLeft);
    // The table is built only when it is open, so a closed expander costs no pass over the changed
    // folders.
    if (!m_showAllFolders) return;
    auto* toggle = new QCheckBox(tr("Only significant changes"));
    toggle->setObjectName(QStringLiteral("onlySignificant"));
    toggle->setChecked(m_onlyMeaningful);
    connect(toggle, &QCheckBox::toggled, this, &WhatChangedCard::setOnlyMeaningful);
    column.addWidget(toggle);
    column.addWidget(makeFolderTable(comparison));
}

// Fills the table in the order folderRows gives. Sorting stays off, as is Qt's default: with it
// on, setItem could move a row while its other cells are still being filled.
QTableWidget* WhatChangedCard::makeFolderTable(const kestrune::ScanComparison& comparison) {
    const std::vector<kestrune::FolderChange> rows = HistoryTexts::folderRows(comparison, m_onlyMeaningful);
    auto* table = new QTableWidget(static_cast<int>(rows.size()), 5);
    table->setObjectName(QStringLiteral("folderTable"));
    table->setHorizontalHeaderLabels({tr("Folder"), tr("Before"), tr("After"), tr("Change"), tr("%")});
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(24);
    table->setFixedHeight(260);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setShowGrid(false);
    table->setAlternatingRowColors(true);
    // The view doesn't take ownership of a delegate. The table is therefore its parent and deletes
    // it on the next rebuild.
    table->setItemDelegateForColumn(0, new FolderCellDelegate(table));
    QHeaderView* header = table->horizontalHeader();
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    // Least widths, indexed by column. Column 0 has none, as it stretches over what the others
    // leave.
    const int widths[] = {0, 90, 90, 100, 60};
    for (int column = 1; column < 5; ++column) {
        header->setSectionResizeMode(column, QHeaderView::Fixed);
        header->resizeSection(column, widths[column]);
    }
    const bool partial = comparison.isPartial();
    int selectedRow = -1;
    for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
        const kestrune::FolderChange& change = rows[static_cast<std::size_t>(row)];
        auto* folder = new QTableWidgetItem(QString::fromStdString(change.path));
        folder->setData(noteRole, HistoryTexts::folderNote(change, partial));
        // A change of exactly zero counts as not grown here, so it gets the same arrow as a
        // shrunken folder.
        folder->setData(grewRole, change.delta() > 0);
        folder->setToolTip(plainToolTip(QString::fromStdString(change.path)));
        table->setItem(row, 0, folder);
        table->setItem(row, 1, sizeItem(HistoryTexts::sizeOrDash(change.oldSize)));
        table->setItem(row, 2, sizeItem(HistoryTexts::sizeOrDash(change.newSize)));
        QTableWidgetItem* delta = sizeItem(signedBytes(change.delta()));
        if (!HistoryTexts::isSignificant(change)) delta->setForeground(secondaryTextColor());
        table->setItem(row, 3, delta);
        table->setItem(row, 4, sizeItem(HistoryTexts::folderPercent(change)));
        // An empty m_selectedChange equals no path, so without a choice selectedRow stays -1 and
        // nothing is selected.
        if (m_selectedChange == change.path) selectedRow = row;
    }
    // Each figure shows whole however large (a folder that grew many times
    // over reads "111,800%"): a column is at least as wide as its widest text
    // with the margins the item's text is drawn within.
    const int margin = 2 * (table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1) + 4;
    for (int column = 1; column < 5; ++column) {
        int width = widths[column];
        for (int row = 0; row < table->rowCount(); ++row) {
            width = std::max(width, table->fontMetrics().horizontalAdvance(table->item(row, column)->text()) + margin);
        }
        header->resizeSection(column, width);
    }
    if (selectedRow >= 0) {
        // The folder stays selected while it is listed; restoring it loads nothing.
        const QSignalBlocker blocker(table);
        table->selectRow(selectedRow);
    }
    // Selecting a row selects its five cells, and each of them leads to the same path in column 0.
    // Clearing the selection passes std::nullopt on, so the card forgets the folder.
    connect(table, &QTableWidget::itemSelectionChanged, this, [this, table] {
        const auto selected = table->selectedItems();
        if (selected.isEmpty()) selectChange(std::nullopt);
        else selectChange(table->item(selected.front()->row(), 0)->text().toStdString());
    });
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table, &QTableWidget::customContextMenuRequested, this, [this, table](const QPoint& point) {
        // The point is in viewport coordinates, which itemAt expects and mapToGlobal below
        // converts from. A click beneath the last row finds no item and opens no menu.
        const QTableWidgetItem* item = table->itemAt(point);
        if (!item) return;
        // The menu lives on the stack, as exec returns only once it is closed.
        QMenu menu(table);
        fillPathActions(menu, m_app, m_history, table->item(item->row(), 0)->text().toStdString());
        menu.exec(table->viewport()->mapToGlobal(point));
    });
    if (rows.empty()) {
        QLabel* empty = makeLabel(tr("No significant changes between these scans."), TextSize::body, true);
        empty->setObjectName(QStringLiteral("emptyFolderTable"));
        empty->setAlignment(Qt::AlignCenter);
        // The text lies over the empty viewport instead of in a row, so it can't be selected and
        // the header stays in view.
        auto* overlay = new QVBoxLayout(table->viewport());
        overlay->addWidget(empty);
    }
    return table;
}

}  // namespace stellwick
