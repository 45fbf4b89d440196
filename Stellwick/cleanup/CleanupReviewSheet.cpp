/*
 * Asks for a last confirmation before the selected cleanup items go to the Trash, and lets the
 * user leave items out warning by warning. The model's selection decides what is shown: ticks in
 * the popover change it, and its change signal makes the sheet compute a new review and redraw
 * while the popover sets its ticks again. The acknowledgement, the working flag and the warning
 * whose list is open live in members, since they must outlast a redraw. Confirming hands the work
 * to the model with a callback, and the sheet is accepted when that callback runs.
 */
#include "Stellwick/cleanup/CleanupReviewSheet.hpp"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <set>

#include "Kestrune/foundation/ByteFormat.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Stellwick/app/AppLook.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/cleanup/CleanupModel.hpp"
#include "Stellwick/cleanup/CleanupTexts.hpp"
#include "Stellwick/views/SharedViews.hpp"

namespace stellwick {
namespace {

using kestrune::CleanupItem;
using kestrune::CleanupWarning;

QString bytes(std::int64_t count) { return QString::fromStdString(kestrune::ByteFormat::string(count)); }

QString warningText(CleanupWarning warning) { return QString::fromStdString(kestrune::message(warning)); }

// Empties a layout so that it can be filled again, going down into nested ones such as the warning
// rows. takeAt(0) hands over the item and returns null once the layout is empty, which ends the
// loop.
void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        // Out of the tree at once, deleted later: the click that rebuilds may
        // come from one of these widgets.
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        // For a nested layout the item is the layout itself, so its widgets must be taken out
        // before the delete below; deleting a layout leaves them alive in the box.
        if (QLayout* inner = item->layout()) clearLayout(inner);
        delete item;
    }
}

}  // namespace

std::vector<std::pair<CleanupWarning, int>> warningRows(const kestrune::CleanupReview& review,
                                                        std::optional<CleanupWarning> shown) {
    std::map<CleanupWarning, int> counts = review.warnings;
    // Adds a missing row but never changes a count: with one warning counted 3 and another one
    // shown, the result has rows with 3 and 0; if the shown one is the counted one, it stays a
    // single row with 3.
    if (shown && !counts.contains(*shown)) counts[*shown] = 0;
    std::vector<std::pair<CleanupWarning, int>> rows(counts.begin(), counts.end());
    // Ordered by the sentence itself, byte by byte.
    std::sort(rows.begin(), rows.end(),
              [](const auto& a, const auto& b) { return kestrune::rawValue(a.first) < kestrune::rawValue(b.first); });
    return rows;
}

// The one rule behind both the button's enabled state and confirm(). Three items, one of them in a
// cloud drive, give false until the acknowledgement is ticked; without a cloud item the
// acknowledgement is not looked at.
bool canConfirmCleanup(bool working, std::size_t itemCount, bool cloudInvolved, bool acknowledged) {
    return !working && itemCount > 0 && (!cloudInvolved || acknowledged);
}

// --- WarningItemsPopover ---------------------------------------------------------------------

WarningItemsPopover::WarningItemsPopover(AppModel& app, CleanupModel& model, CleanupWarning warning,
                                         std::vector<CleanupItem> items, QWidget* parent)
    : QFrame(parent, Qt::Popup), m_app(app), m_model(model), m_warning(warning), m_items(std::move(items)) {
    // Works on its own copy of the items, so an item that was unticked stays listed and can be
    // ticked again although the review no longer holds it.
    setObjectName(QStringLiteral("warningItemsPopover"));
    setFrameShape(QFrame::StyledPanel);
    setFixedWidth(440);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(8);
    auto* headline = plainLabel(warningText(warning));
    headline->setWordWrap(true);
    QFont bold = headline->font();
    bold.setBold(true);
    headline->setFont(bold);
    column->addWidget(headline);
    auto* hint = plainLabel(tr("Untick an item to leave it out of this cleanup."), true);
    column->addWidget(hint);

    auto* list = new QWidget;
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(6);
    for (const CleanupItem& item : m_items) {
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto* tick = new QCheckBox;
        tick->setAccessibleName(QString::fromStdString(item.name));
        const std::string path = item.path;
        // clicked comes from the user alone, unlike toggled, so the setChecked calls in
        // refreshTicks() do not write back to the model.
        connect(tick, &QCheckBox::clicked, this, [this, path](bool on) {
            if (on) {
                m_model.insertIntoSelection(path);
            } else {
                m_model.removeFromSelection(path);
            }
        });
        // One tick per item, in the order of m_items: refreshTicks() pairs the two vectors by
        // index.
        m_ticks.push_back(tick);
        line->addWidget(tick, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        auto* top = new QHBoxLayout;
        top->addWidget(plainLabel(QString::fromStdString(item.name)), 1);
        top->addWidget(plainLabel(bytes(item.logicalSize), true));
        texts->addLayout(top);
        // The shortened path is for reading, the tooltip has it whole. The ignored width policy
        // set below keeps a long path from widening the row.
        auto* where = plainLabel(
            QString::fromStdString(kestrune::PathUtilities::abbreviatingHome(item.path, m_app.home())), true);
        where->setToolTip(plainToolTip(QString::fromStdString(item.path)));
        QFont caption = where->font();
        caption.setPointSizeF(caption.pointSizeF() * 0.85);
        where->setFont(caption);
        where->setMinimumWidth(1);
        where->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        texts->addWidget(where);
        line->addLayout(texts, 1);
        rows->addWidget(row);
    }
    rows->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setWidget(list);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setMaximumHeight(260);
    // At least as tall as its rows, up to 260 pixels: a size hint of 90 gives a minimum of 90, a
    // hint of 400 gives 260, and the rest scrolls.
    scroll->setMinimumHeight(std::min(260, list->sizeHint().height()));
    column->addWidget(scroll);

    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);
    auto* buttons = new QHBoxLayout;
    auto* include = new QPushButton(tr("Include All"));
    include->setObjectName(QStringLiteral("warningIncludeAll"));
    include->setFlat(true);
    // Runs over the list as it was on opening, so it also brings back items left out earlier. The
    // ticks are not set here; they follow from selectionChanged.
    connect(include, &QPushButton::clicked, this, [this] {
        for (const auto& item : m_items) m_model.insertIntoSelection(item.path);
    });
    auto* leave = new QPushButton(tr("Leave All Out"));
    leave->setObjectName(QStringLiteral("warningLeaveAllOut"));
    leave->setFlat(true);
    connect(leave, &QPushButton::clicked, this, [this] {
        for (const auto& item : m_items) m_model.removeFromSelection(item.path);
    });
    auto* reveal = new QPushButton(revealTitle());
    reveal->setFlat(true);
    connect(reveal, &QPushButton::clicked, this, [this] {
        std::vector<std::string> paths;
        for (const auto& item : m_items) paths.push_back(item.path);
        m_app.revealInFileManager(paths);
    });
    buttons->addWidget(include);
    buttons->addWidget(leave);
    buttons->addStretch(1);
    buttons->addWidget(reveal);
    column->addLayout(buttons);

    connect(&m_model, &CleanupModel::selectionChanged, this, &WarningItemsPopover::refreshTicks);
    refreshTicks();
}

void WarningItemsPopover::refreshTicks() {
    for (std::size_t index = 0; index < m_items.size(); ++index) {
        m_ticks[index]->setChecked(m_model.selection().contains(m_items[index].path));
    }
}

// A click outside the popup, Escape and a call of hide() all arrive here, so the owner needs to
// listen to this one signal.
void WarningItemsPopover::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    emit closed();
}

// --- CleanupReviewSheet --------------------------------------------------------------------

CleanupReviewSheet::CleanupReviewSheet(AppModel& app, CleanupModel& model, QWidget* parent)
    : QDialog(parent), m_app(app), m_model(model) {
    // Builds the frame once and leaves what depends on the selection empty. rebuild() has to come
    // last, because it uses the table, both boxes, the checkbox and the confirm button without a
    // null check.
    setObjectName(QStringLiteral("cleanupReviewSheet"));
    setWindowTitle(tr("Review Cleanup"));
    setFixedSize(760, 560);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    auto* title = new QLabel(tr("Review Cleanup"));
    makeTitle(*title);
    column->addWidget(title);
    auto* intro = plainLabel(tr("These items will be moved to the Trash. Nothing is deleted permanently; you can "
                                "restore items from the Trash or with Undo."),
                             true);
    intro->setWordWrap(true);
    column->addWidget(intro);

    m_table = new QTableWidget(0, 4);
    m_table->setObjectName(QStringLiteral("cleanupReviewItems"));
    m_table->setHorizontalHeaderLabels({tr("Name"), tr("Full Path"), tr("Size"), tr("Category")});
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setFocusPolicy(Qt::NoFocus);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->setShowGrid(false);
    m_table->setWordWrap(false);
    m_table->setTextElideMode(Qt::ElideMiddle);
    m_table->setMinimumHeight(220);
    QHeaderView* header = m_table->horizontalHeader();
    header->resizeSection(0, 180);
    // The path takes what the other columns leave: 760 less two margins of 20 is 720, less 180, 80
    // and 120 is 340, before the table's frame and scroll bar.
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    header->setSectionResizeMode(2, QHeaderView::Fixed);
    header->resizeSection(2, 80);
    header->setSectionResizeMode(3, QHeaderView::Fixed);
    header->resizeSection(3, 120);
    column->addWidget(m_table, 1);

    m_totalsBox = new QWidget;
    m_totals = new QGridLayout(m_totalsBox);
    m_totals->setContentsMargins(0, 0, 0, 0);
    m_totals->setVerticalSpacing(4);
    m_totals->setHorizontalSpacing(12);
    // Labels sit in column 0 and values in column 1; the empty column 2 takes the spare width,
    // which keeps each value next to its label.
    m_totals->setColumnStretch(2, 1);
    column->addWidget(m_totalsBox);

    m_warningsBox = new QWidget;
    m_warningsBox->setObjectName(QStringLiteral("cleanupReviewWarnings"));
    m_warnings = new QVBoxLayout(m_warningsBox);
    m_warnings->setContentsMargins(0, 0, 0, 0);
    m_warnings->setSpacing(3);
    column->addWidget(m_warningsBox);

    m_acknowledged = new QCheckBox;
    m_acknowledged->setObjectName(QStringLiteral("cloudAcknowledge"));
    connect(m_acknowledged, &QCheckBox::toggled, this, [this](bool on) {
        m_acknowledgedValue = on;
        rebuild();
    });
    column->addWidget(m_acknowledged);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(tr("Cancel"));
    cancel->setObjectName(QStringLiteral("cancelCleanup"));
    // Push buttons in a dialog are auto-default, which would give Enter to Cancel once it has the
    // focus; switched off, Enter stays with the confirm button.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_confirm = new QPushButton;
    m_confirm->setObjectName(QStringLiteral("confirmCleanup"));
    m_confirm->setDefault(true);
    connect(m_confirm, &QPushButton::clicked, this, &CleanupReviewSheet::confirm);
    buttons->addWidget(cancel);
    buttons->addWidget(m_confirm);
    column->addLayout(buttons);

    connect(&m_model, &CleanupModel::selectionChanged, this, &CleanupReviewSheet::rebuild);
    connect(&m_model, &CleanupModel::resultsChanged, this, &CleanupReviewSheet::rebuild);
    rebuild();
}

// Computes the review afresh and redraws every part from it, so that the table, totals, warnings
// and button agree. The signal that leads here may come from a widget being replaced, which is why
// the old rows go through clearLayout().
void CleanupReviewSheet::rebuild() {
    const auto selected = m_model.selectedItems();
    m_review = kestrune::CleanupReview(selected, m_app.cloud());
    const auto& items = m_review.items;

    // Rows are reused: surplus ones are dropped here, and setItem() below deletes the cell it
    // replaces and takes ownership of the new one.
    m_table->setRowCount(static_cast<int>(items.size()));
    for (int row = 0; row < m_table->rowCount(); ++row) {
        const CleanupItem& item = items[static_cast<std::size_t>(row)];
        auto* name = new QTableWidgetItem(QString::fromStdString(item.name));
        if (!item.warnings.empty()) {
            QStringList messages;
            for (const CleanupWarning warning : item.warnings) messages << warningText(warning);
            name->setIcon(tintedSymbol(QStringLiteral("exclamationmark.triangle.fill"), warningColor()));
            name->setToolTip(plainToolTip(messages.join(QLatin1Char('\n'))));
            name->setData(Qt::AccessibleDescriptionRole, messages.join(QLatin1Char(' ')));
        }
        auto* path = new QTableWidgetItem(QString::fromStdString(item.path));
        path->setToolTip(plainToolTip(QString::fromStdString(item.path)));
        path->setForeground(cleanupSecondaryColor());
        auto* size = new QTableWidgetItem(bytes(item.logicalSize));
        size->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto* category = new QTableWidgetItem(categoryTitle(item.category));
        category->setForeground(cleanupSecondaryColor());
        m_table->setItem(row, 0, name);
        m_table->setItem(row, 1, path);
        m_table->setItem(row, 2, size);
        m_table->setItem(row, 3, category);
    }

    // The total labels are made anew each time, object names included, so a pointer to one must
    // not be kept across a rebuild.
    clearLayout(m_totals);
    int line = 0;
    auto addTotal = [&](const QString& label, const QString& value, const char* name) {
        m_totals->addWidget(plainLabel(label, true), line, 0);
        auto* shown = plainLabel(value);
        shown->setObjectName(QLatin1String(name));
        m_totals->addWidget(shown, line, 1);
        ++line;
    };
    addTotal(tr("Items"), QLocale().toString(static_cast<qlonglong>(items.size())), "reviewItemCount");
    addTotal(tr("Total logical size"), bytes(m_review.totalLogical), "reviewTotalLogical");
    addTotal(tr("Estimated space recovered"),
             tr("%1 after the Trash is emptied").arg(bytes(m_review.estimatedRecoverable)), "reviewRecovered");
    // Depends on the model's cloud root, not on the providers found in the review. The figure is
    // the total of the whole review, the same as two rows above.
    if (m_model.cloudRoot()) {
        const QString drive = m_model.cloudRootName(*m_model.cloudRoot());
        addTotal(tr("In %1").arg(drive), tr("up to %1 of your %2 storage").arg(bytes(m_review.totalLogical), drive),
                 "reviewCloudTotal");
    }

    clearLayout(m_warnings);
    const auto rows = warningRows(m_review, m_shownWarning);
    // Hidden when there is no row, since an empty box would still cost the column's spacing of 12
    // pixels.
    m_warningsBox->setVisible(!rows.empty());
    for (const auto& [warning, count] : rows) {
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        auto* icon = new QLabel;
        icon->setPixmap(tintedSymbol(QStringLiteral("exclamationmark.triangle"), warningColor()).pixmap(14, 14));
        auto* text = plainLabel(tr("%Ln items: %1", nullptr, static_cast<int>(count)).arg(warningText(warning)));
        QPalette palette = text->palette();
        palette.setColor(QPalette::WindowText, warningColor());
        text->setPalette(palette);
        auto* show = new QPushButton(tr("Show Items…"));
        show->setObjectName(QStringLiteral("showWarningItems"));
        show->setFlat(true);
        show->setCursor(Qt::PointingHandCursor);
        QPalette link = show->palette();
        link.setColor(QPalette::ButtonText, accentColor());
        show->setPalette(link);
        show->setProperty("warning", QString::fromUtf8(kestrune::rawValue(warning).data()));
        // Copied by value for the lambda, because a click comes long after the local rows are
        // gone.
        const CleanupWarning shownWarning = warning;
        connect(show, &QPushButton::clicked, this, [this, shownWarning, show] { showItems(shownWarning, show); });
        row->addWidget(icon);
        row->addWidget(text);
        row->addWidget(show);
        row->addStretch(1);
        m_warnings->addLayout(row);
    }

    const bool cloudInvolved = !m_review.cloudProviders.empty();
    std::vector<std::string> names;
    for (const auto& [provider, count] : m_review.cloudProviders) names.push_back(provider.displayName());
    std::sort(names.begin(), names.end());  // byte order: capitals first
    QStringList joined;
    for (const auto& name : names) joined << QString::fromStdString(name);
    m_acknowledged->setVisible(cloudInvolved);
    // Drive names come from folder names: "&" in them is no shortcut mark.
    m_acknowledged->setText(escapedMnemonic(
        tr("I understand that items in %1 may also be removed from my other devices.").arg(joined.join(QStringLiteral(", ")))));

    m_confirm->setText(tr("Move %n Items to Trash", nullptr, static_cast<int>(items.size())));
    // While m_working is set the button stays off through every rebuild, also those the model
    // causes during the removal.
    m_confirm->setEnabled(canConfirmCleanup(m_working, items.size(), cloudInvolved, m_acknowledgedValue));
}

// Opens the list of one warning below the pressed button. An item that carries two warnings turns
// up in both lists.
void CleanupReviewSheet::showItems(CleanupWarning warning, QWidget* anchor) {
    std::vector<CleanupItem> items;
    for (const auto& item : m_review.items) {
        if (std::find(item.warnings.begin(), item.warnings.end(), warning) != item.warnings.end()) items.push_back(item);
    }
    if (m_popover) {
        // The old popover is cut off first: a late closed signal from it would reset the warning
        // set below and delete the new popover.
        m_popover->disconnect(this);
        m_popover->deleteLater();
    }
    m_shownWarning = warning;
    m_popover = new WarningItemsPopover(m_app, m_model, warning, std::move(items), this);
    connect(m_popover, &WarningItemsPopover::closed, this, [this] {
        // The row of a warning whose items were all left out goes with its list.
        m_shownWarning.reset();
        // closed is emitted from inside the popover's own hideEvent(), so a direct delete would
        // destroy it while that method still runs.
        if (m_popover) m_popover->deleteLater();
        m_popover = nullptr;
        rebuild();
    });
    // Taken before the rebuild() below, which hides the anchor button and removes it from the
    // window.
    const QPoint below = anchor->mapToGlobal(QPoint(0, anchor->height()));
    m_popover->move(below);
    m_popover->show();
    rebuild();
}

void CleanupReviewSheet::confirm() {
    if (!canConfirmCleanup(m_working, m_review.items.size(), !m_review.cloudProviders.empty(), m_acknowledgedValue)) {
        return;
    }
    // Set before the model is called and cleared in the callback, so a second press in between is
    // refused.
    m_working = true;
    rebuild();
    // The removal runs to its end also when the sheet was closed meanwhile.
    QPointer<CleanupReviewSheet> sheet(this);
    // The QPointer turns null when the sheet is destroyed, and the callback then returns without
    // touching it.
    m_model.trashSelected([sheet] {
        if (!sheet) return;
        sheet->m_working = false;
        sheet->accept();
    });
}

}  // namespace stellwick
