/*
 * Builds the Recovery screen and keeps its widgets in step with RecoveryModel, which holds the
 * entries, filters, selection and pending restore. Input goes to the model through its setters,
 * and the model's signals then refresh the toolbar, list, footer and sheets. rebuildList must put
 * the batches into the item model before it reapplies the selection and picks the page, since both
 * read that item model. The selection lives in the model by entry id, and m_syncingSelection keeps
 * changes made by the code from being taken for the user's. A restore starts with
 * setPendingRestore, and refreshSheets opens or closes the sheets to match.
 */
#include "Stellwick/recovery/RecoveryView.hpp"

#include <QAccessible>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QItemSelection>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "Stellwick/app/AppLook.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/recovery/RecoveryItemModel.hpp"
#include "Stellwick/recovery/RecoveryModel.hpp"
#include "Stellwick/recovery/RecoveryRowDelegate.hpp"
#include "Stellwick/recovery/RestoreSheets.hpp"
#include "Stellwick/recovery/StatusBadge.hpp"
#include "Stellwick/views/SharedViews.hpp"

namespace stellwick {
namespace {

constexpr int barMargin = 12;

// Returned without a parent; the layout it is added to gives it one.
QFrame* divider() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(QStringLiteral("color: #d8d8dc;"));
    line->setFixedHeight(1);
    return line;
}

// Shared by the footer button and the context menu, so both judge an entry by the same rule.
bool restorable(const RecoveryItem& item) { return kestrune::canRestore(item.status); }

}  // namespace

// The cast is unchecked, so app.recovery() must really be a RecoveryModel. The app and the model
// are borrowed and have to outlive the view.
RecoveryView::RecoveryView(AppModel& app, QWidget* parent)
    : QWidget(parent), m_app(app), m_model(static_cast<RecoveryModel&>(app.recovery())) {
    setObjectName(QStringLiteral("recovery"));
    setAccessibleName(QStringLiteral("recovery"));

    m_items = new RecoveryItemModel(this);
    // One flat list whose rows take their heights from the delegate: a filter
    // change lays out thousands of rows without measuring their text, and
    // paints only those in sight. Word wrap makes a resize lay out again, as
    // a wrapped message may take another number of lines at a new width.
    m_list = new QListView;
    m_list->setObjectName(QStringLiteral("recovery.list"));
    m_list->setModel(m_items);
    // setItemDelegate takes no ownership, so the list is made the delegate's parent.
    m_delegate = new RecoveryRowDelegate(*m_items, m_list);
    m_list->setItemDelegate(m_delegate);
    m_list->setWordWrap(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setMouseTracking(true);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    // Must follow setModel, which gives the list a new selection model; a connection made earlier
    // would be to the old one.
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &RecoveryView::takeSelectionFromView);
    // A scroll area reports this point in viewport coordinates, so it fits indexAt as it is and is
    // mapped to the screen through the viewport.
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
        if (QMenu* menu = makeContextMenu(m_list->indexAt(point))) {
            // popup() returns at once, so the menu has to delete itself when it closes. A click on
            // a header or below the rows gives no menu.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(m_list->viewport()->mapToGlobal(point));
        }
    });
    connect(m_delegate, &RecoveryRowDelegate::revealRequested, this, &RecoveryView::reveal);
    connect(m_delegate, &RecoveryRowDelegate::restoreBatchRequested, this, [this](int batch) {
        const auto& batches = m_items->batches();
        // The position comes from a signal, so it is checked before it is used as an index. The
        // batch is handed over whole, including entries that can't be restored.
        if (batch < 0 || static_cast<std::size_t>(batch) >= batches.size()) return;
        m_model.setPendingRestore(batches[static_cast<std::size_t>(batch)].items);
    });

    // The description starts empty; m_errorText receives its label so that refreshContent can fill
    // in the error later.
    m_errorPlaceholder = makePlaceholder(QStringLiteral("recovery.error"), QStringLiteral("exclamationmark.triangle"),
                                         tr("The history couldn’t be loaded"), QString(), &m_errorText);
    m_noResults = makePlaceholder(QStringLiteral("recovery.noResults"), QStringLiteral("magnifyingglass"),
                                  tr("No Results"), tr("Check the spelling or try a new search."));
    m_empty = makePlaceholder(QStringLiteral("recovery.empty"), QStringLiteral("arrow.uturn.backward.circle"),
                              tr("Nothing to recover yet"),
                              tr("Copies, moves, renames and items sent to the Trash from %1 appear here.")
                                  .arg(appDisplayName()));
    // Pages are chosen by widget and not by number, so the order in which they are added doesn't
    // matter.
    m_content = new QStackedWidget;
    m_content->addWidget(m_errorPlaceholder);
    m_content->addWidget(m_noResults);
    m_content->addWidget(m_list);
    m_content->addWidget(m_empty);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeToolbar());
    layout->addWidget(divider());
    layout->addWidget(m_content, 1);
    layout->addWidget(divider());
    layout->addWidget(makeFooter());

    // Return and the keypad's Enter are different keys in Qt. The shortcuts are needed because a
    // default button answers Return by itself just inside a dialog; here they work while the focus
    // is in this view or one of its children.
    for (const QKeySequence& key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(key, this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            if (m_search->hasFocus()) return;  // committing the search does nothing
            if (m_restore->isEnabled()) m_restore->click();
        });
    }

    // The heights must be forgotten before the rebuild, since the rebuilt list asks the delegate
    // for them.
    connect(&m_model, &RecoveryModel::itemsChanged, this, [this] {
        m_delegate->forgetRowHeights();  // an entry's status, and so its row, may have changed
        rebuildList();
    });
    // Kept row heights stay valid here: a filter changes which entries are listed, not what their
    // rows contain.
    connect(&m_model, &RecoveryModel::filtersChanged, this, [this] {
        refreshToolbar();
        rebuildList();
    });
    // The page depends on loading as well: an empty list stays up while entries load and may give
    // way to a placeholder afterwards.
    connect(&m_model, &RecoveryModel::isLoadingChanged, this, [this] {
        refreshToolbar();
        refreshContent();
    });
    connect(&m_model, &RecoveryModel::loadErrorChanged, this, &RecoveryView::refreshContent);
    // A selection made in the list comes back through here after takeSelectionFromView has stored
    // it. applySelectionToView raises m_syncingSelection, which ends the round trip.
    connect(&m_model, &RecoveryModel::selectionChanged, this, [this] {
        applySelectionToView();
        refreshFooter();
    });
    connect(&m_model, &RecoveryModel::pendingRestoreChanged, this, &RecoveryView::refreshSheets);
    connect(&m_model, &RecoveryModel::outcomesChanged, this, &RecoveryView::refreshSheets);
    // Operations made elsewhere, and the effects of a restore, appear by themselves.
    connect(&m_app, &AppModel::recentOperationsChanged, this, [this] { m_model.reload(); });

    // Shows what the model already holds. The reload comes after the connections, so the changes
    // it signals reach this view.
    rebuildList();
    refreshToolbar();
    m_model.reload();
    // A restore that ended while the section was away, or a preview left
    // open, shows again once the screen is up.
    QTimer::singleShot(0, this, &RecoveryView::refreshSheets);
}

QWidget* RecoveryView::makeToolbar() {
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("recovery.toolbar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(barMargin, barMargin, barMargin, barMargin);
    row->setSpacing(8);

    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("recovery.search"));
    m_search->setPlaceholderText(tr("Search paths"));
    m_search->setClearButtonEnabled(true);
    m_search->setMaximumWidth(260);
    m_search->setMinimumWidth(160);
    // Also fires when refreshToolbar sets the text, which is why that method writes just a text
    // that differs.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) { m_model.setSearchText(text); });

    m_kind = new QComboBox;
    m_kind->setObjectName(QStringLiteral("recovery.kind"));
    m_kind->setAccessibleName(tr("Action"));
    m_kind->setMaximumWidth(200);
    // Takes index 0 and carries no data, which shifts the kinds by one against
    // allFileOperationKinds.
    m_kind->addItem(tr("All actions"));
    for (const auto kind : kestrune::allFileOperationKinds) {
        m_kind->addItem(QString::fromStdString(kestrune::title(kind)), static_cast<int>(kind));
    }
    // activated fires for a choice by the user and not for setCurrentIndex, so refreshToolbar can
    // set the three boxes without feeding the value back. Index 0 clears the filter; index 3
    // stands for allFileOperationKinds[2].
    connect(m_kind, &QComboBox::activated, this, [this](int index) {
        m_model.setKindFilter(index <= 0 ? std::nullopt
                                         : std::optional(kestrune::allFileOperationKinds[static_cast<std::size_t>(
                                               index - 1)]));
    });

    m_status = new QComboBox;
    m_status->setObjectName(QStringLiteral("recovery.status"));
    m_status->setAccessibleName(tr("Status"));
    m_status->setMaximumWidth(220);
    // Each filter's raw value is stored with its entry. The handler turns it back into a filter
    // and ignores a value that matches none, and refreshToolbar finds the entry by the same value.
    for (const auto filter : allRecoveryStatusFilters) m_status->addItem(title(filter), rawValue(filter));
    connect(m_status, &QComboBox::activated, this, [this](int index) {
        if (const auto filter = recoveryStatusFilter(m_status->itemData(index).toString())) {
            m_model.setStatusFilter(*filter);
        }
    });

    m_date = new QComboBox;
    m_date->setObjectName(QStringLiteral("recovery.date"));
    m_date->setAccessibleName(tr("Date"));
    m_date->setMaximumWidth(180);
    for (const auto filter : allRecoveryDateFilters) m_date->addItem(title(filter), rawValue(filter));
    connect(m_date, &QComboBox::activated, this, [this](int index) {
        if (const auto filter = recoveryDateFilter(m_date->itemData(index).toString())) m_model.setDateFilter(*filter);
    });

    auto* progress = new QProgressBar;
    progress->setObjectName(QStringLiteral("recovery.progress"));
    // An equal minimum and maximum of 0 make Qt show a busy indicator without a percentage.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedSize(48, 10);
    m_progress = progress;

    // Has no text yet: refreshToolbar writes the count into it and hides it when nothing is
    // missing.
    m_clearMissing = new QPushButton;
    m_clearMissing->setObjectName(QStringLiteral("clearMissingRecovery"));
    m_clearMissing->setAccessibleName(QStringLiteral("clearMissingRecovery"));
    m_clearMissing->setToolTip(tr("Remove entries whose items are gone (for example, permanently deleted from the "
                                  "Trash). They can’t be restored. No files are touched."));
    connect(m_clearMissing, &QPushButton::clicked, this, [this] { m_model.clearMissing(); });

    m_reload = new QToolButton;
    m_reload->setObjectName(QStringLiteral("recovery.reload"));
    m_reload->setIcon(symbolIcon(QStringLiteral("arrow.triangle.2.circlepath")));
    m_reload->setToolTip(tr("Check again"));
    m_reload->setAccessibleName(tr("Check again"));
    m_reload->setAutoRaise(true);
    connect(m_reload, &QToolButton::clicked, this, [this] { m_model.reload(); });

    row->addWidget(m_search, 1);
    row->addWidget(m_kind);
    row->addWidget(m_status);
    row->addWidget(m_date);
    row->addStretch(1);
    row->addWidget(m_progress);
    row->addWidget(m_clearMissing);
    row->addWidget(m_reload);
    return bar;
}

QWidget* RecoveryView::makeFooter() {
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("recovery.footer"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(barMargin, barMargin, barMargin, barMargin);
    row->setSpacing(12);
    auto* note = new QLabel(tr("Items emptied from the Trash, and items removed with administrator rights, can’t be "
                               "restored by %1. Clearing the history in Settings doesn’t touch any files.")
                                .arg(appDisplayName()));
    note->setObjectName(QStringLiteral("recovery.note"));
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    note->setFont(captionFont(note->font()));
    useSecondaryColor(*note);
    m_restore = new QPushButton;
    m_restore->setObjectName(QStringLiteral("recovery.restoreSelection"));
    m_restore->setDefault(true);
    // The whole selection is handed over, so it may hold entries that can't be restored.
    // refreshFooter enables the button when at least one can.
    connect(m_restore, &QPushButton::clicked, this, [this] {
        auto selected = m_model.selectedItems();
        if (!selected.empty()) m_model.setPendingRestore(std::move(selected));
    });
    row->addWidget(note, 1, Qt::AlignTop);
    row->addWidget(m_restore, 0, Qt::AlignTop);
    return bar;
}

// Builds a centred page of icon, heading and description. The labels get names derived from the
// page's, such as recovery.error.title. Pass descriptionLabel when the text will change later; it
// may be null.
QWidget* RecoveryView::makePlaceholder(const QString& objectName, const QString& symbol, const QString& title,
                                       const QString& description, QLabel** descriptionLabel) {
    auto* placeholder = new QWidget;
    placeholder->setObjectName(objectName);
    auto* layout = new QVBoxLayout(placeholder);
    layout->setSpacing(8);
    auto* icon = new QLabel;
    icon->setPixmap(symbolIcon(symbol).pixmap(48, 48));
    icon->setAlignment(Qt::AlignCenter);
    auto* heading = new QLabel(title);
    heading->setObjectName(objectName + QStringLiteral(".title"));
    QFont font = heading->font();
    font.setPointSizeF(font.pointSizeF() * 1.4);
    font.setBold(true);
    heading->setFont(font);
    heading->setAlignment(Qt::AlignCenter);
    auto* text = new QLabel(description);
    text->setObjectName(objectName + QStringLiteral(".description"));
    text->setTextFormat(Qt::PlainText);  // an error text may quote a path
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    text->setMaximumWidth(520);
    useSecondaryColor(*text);
    layout->addStretch();
    layout->addWidget(icon);
    layout->addWidget(heading);
    // A wrapped label placed with an alignment flag gets a height measured
    // at another width than its own and loses lines; a row of its own with
    // stretches centres it and gives it the height its width needs.
    auto* textRow = new QHBoxLayout;
    textRow->addStretch(1);
    // The stretch of 100 against 1 gives the text nearly the full width up to its maximum of 520.
    // On a page 900 wide, the remaining 380 is split evenly between the two sides, apart from
    // margins and spacing.
    textRow->addWidget(text, 100);
    textRow->addStretch(1);
    layout->addLayout(textRow);
    layout->addStretch();
    if (descriptionLabel) *descriptionLabel = text;
    return placeholder;
}

// The order of the tests sets the priority. A load error wins even when entries are present. While
// loading, the list is shown even if it is empty, so "Nothing to recover yet" doesn't appear
// before the answer is known. Entries without listed batches mean that the filters hide them.
// Reads m_items, so the batches must have been set first.
RecoveryView::Content RecoveryView::content() const {
    if (m_model.loadError()) return Content::error;
    if (!m_model.items().empty() || m_model.isLoading()) {
        return m_items->batches().empty() && !m_model.isLoading() ? Content::noResults : Content::list;
    }
    return Content::empty;
}

void RecoveryView::rebuildList() {
    {
        // Replacing the rows can disturb the list's selection. Without the blocker and the flag,
        // that could be written to the model as if the user had deselected entries. The inner
        // scope ends the blocking before applySelectionToView, so the list hears of the restored
        // selection and repaints.
        const QSignalBlocker blocker(m_list->selectionModel());
        m_syncingSelection = true;
        m_items->setBatches(m_model.batches());
        m_syncingSelection = false;
    }
    applySelectionToView();
    refreshContent();
    refreshToolbar();
    refreshFooter();
}

// Selects the rows of the model's selected ids. An id without a listed row is skipped but stays in
// the model: with three entries selected and one filtered out, two rows are highlighted and the
// model still holds three.
void RecoveryView::applySelectionToView() {
    QItemSelection selection;
    for (const auto& id : m_model.selection()) {
        const QModelIndex index = m_items->indexOf(id);
        if (index.isValid()) selection.select(index, index);
    }
    // Without the flag, takeSelectionFromView would store just the highlighted rows and drop the
    // ids that have no row.
    m_syncingSelection = true;
    m_list->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_syncingSelection = false;
}

void RecoveryView::takeSelectionFromView() {
    if (m_syncingSelection) return;
    // What the list shows selected becomes the selection: entries the filters
    // hide are dropped by a click, as the list can no longer show them.
    std::set<kestrune::Uuid> ids;
    for (const QModelIndex& index : m_list->selectionModel()->selectedRows()) {
        // A batch header has no entry, so a selected header row adds nothing.
        if (const RecoveryItem* item = m_items->itemAt(index)) ids.insert(item->id());
    }
    m_model.setSelection(std::move(ids));
}

void RecoveryView::refreshContent() {
    switch (content()) {
        case Content::error:
            m_errorText->setText(m_model.loadError().value_or(QString()));
            m_content->setCurrentWidget(m_errorPlaceholder);
            break;
        case Content::noResults: m_content->setCurrentWidget(m_noResults); break;
        case Content::list: m_content->setCurrentWidget(m_list); break;
        case Content::empty: m_content->setCurrentWidget(m_empty); break;
    }
}

void RecoveryView::refreshToolbar() {
    m_progress->setVisible(m_model.isLoading());
    const auto missing = static_cast<qlonglong>(m_model.missingItems().size());
    m_clearMissing->setVisible(missing > 0);
    m_clearMissing->setText(tr("Clear %1 Unrecoverable").arg(missing));
    // Setting the text moves the cursor to the end, so writing it back unchanged would disturb
    // someone typing in the middle.
    if (m_search->text() != m_model.searchText()) m_search->setText(m_model.searchText());
    const auto kind = m_model.kindFilter();
    // No filter selects index 0, "All actions". Otherwise the entry is found by the integer value
    // stored with it in makeToolbar.
    m_kind->setCurrentIndex(kind ? m_kind->findData(static_cast<int>(*kind)) : 0);
    m_status->setCurrentIndex(m_status->findData(rawValue(m_model.statusFilter())));
    m_date->setCurrentIndex(m_date->findData(rawValue(m_model.dateFilter())));
}

// The label counts the entries that can be restored, not those selected. Five selected with three
// restorable read "Restore 3 Items…"; with none restorable the count is 0 and the button is
// disabled.
void RecoveryView::refreshFooter() {
    const auto selected = m_model.selectedItems();
    const auto restorableCount = std::count_if(selected.begin(), selected.end(), restorable);
    m_restore->setText(selected.empty() ? tr("Restore…")
                                        : tr("Restore %n Items…", nullptr, static_cast<int>(restorableCount)));
    m_restore->setEnabled(restorableCount > 0);
}

// Compares the model's state with the sheets that exist, so it can be called from several signals
// and from the start-up timer: when the two agree, it does nothing. The preview and the result are
// handled independently.
void RecoveryView::refreshSheets() {
    if (m_model.pendingRestore() && !m_preview) {
        m_preview = new RestorePreviewSheet(m_model, this);
        m_preview->setAttribute(Qt::WA_DeleteOnClose);
        m_preview->show();
    } else if (!m_model.pendingRestore() && m_preview) {
        m_preview->close();
    }
    if (m_model.outcomes() && !m_result) {
        // The sheet gets a callback to reveal, so showing a restored item takes the same path as a
        // click in a row.
        m_result = new RestoreResultSheet(m_model, [this](const std::string& path) { reveal(path); }, this);
        m_result->setAttribute(Qt::WA_DeleteOnClose);
        m_result->show();
    } else if (!m_model.outcomes() && m_result) {
        m_result->close();
    }
}

// A click on a selected entry acts on the whole selection, a click elsewhere on that entry alone.
// With A and B selected, clicking B covers both and clicking C covers just C. Returns null when no
// entry was hit; the caller sees to deleting the menu.
QMenu* RecoveryView::makeContextMenu(const QModelIndex& index) {
    const RecoveryItem* clicked = m_items->itemAt(index);
    if (!clicked) return nullptr;
    std::set<kestrune::Uuid> ids;
    if (m_model.selection().contains(clicked->id())) {
        ids = m_model.selection();
    } else {
        ids.insert(clicked->id());
    }
    // The entries are copied, and the action below captures the copies. The menu stays open while
    // the model may reload, so pointers into the model could go stale. The copies follow the
    // model's order, not the order of the ids.
    std::vector<RecoveryItem> items;
    for (const RecoveryItem& item : m_model.items()) {
        if (ids.contains(item.id())) items.push_back(item);
    }
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("recovery.menu"));
    QAction* restore = menu->addAction(tr("Restore…"));
    restore->setEnabled(std::any_of(items.begin(), items.end(), restorable));
    connect(restore, &QAction::triggered, this, [this, items] {
        if (!items.empty()) m_model.setPendingRestore(items);
    });
    // Offered for a single entry that has a path; the path is copied for the same reason.
    if (items.size() == 1 && items.front().revealPath) {
        const std::string path = *items.front().revealPath;
        QAction* reveal = menu->addAction(tr("Reveal in File Manager"));
        connect(reveal, &QAction::triggered, this, [this, path] { this->reveal(path); });
    }
    return menu;
}

RestorePreviewSheet* RecoveryView::previewSheet() const { return m_preview; }
RestoreResultSheet* RecoveryView::resultSheet() const { return m_result; }

// The common end of the row button, the context menu and the result sheet. The app takes a list of
// paths, so the single path is wrapped in one.
void RecoveryView::reveal(const std::string& path) { m_app.revealInFileManager({path}); }

}  // namespace stellwick
