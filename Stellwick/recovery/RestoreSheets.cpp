/*
 * Builds the two dialogs of a restore: a preview that says what will become of each pending item,
 * and a result that says what became of it. The sentence functions turn a status or an outcome
 * into text, the dialogs store that text in the roles of a QStandardItemModel, and one row
 * delegate measures and paints the rows from those roles. The preview keeps no choice of its own:
 * its checkbox and buttons act on the RecoveryModel, whose signals make it refresh. The result
 * reads the outcomes once, while it is built, so the model must hold them by then. Dismissing
 * either dialog goes through reject(), which clears the matching value in the model first.
 */
#include "Stellwick/recovery/RestoreSheets.hpp"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStandardItemModel>
#include <QToolTip>
#include <QVBoxLayout>

#include "Kestrune/foundation/FileStat.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Stellwick/app/AppLook.hpp"
#include "Stellwick/recovery/StatusBadge.hpp"
#include "Stellwick/views/SharedViews.hpp"

namespace stellwick {
namespace {

using kestrune::FileOperationKind;
using kestrune::RecoveryStatus;

constexpr int sheetWidth = 560;
constexpr int sheetMargin = 20;
constexpr int sheetSpacing = 12;
constexpr int listMinimumHeight = 200;
// These three sizes are used for measuring as well as for painting and hit testing, so a change
// moves all of them together.
constexpr int rowPadding = 6;
constexpr int markSize = 16;
constexpr int revealSize = 20;

// The records hold paths as std::string and the roles hold QString; the bytes are read as UTF-8.
QString path(const std::string& text) { return QString::fromStdString(text); }

// Has no parent until a layout takes it. The size is relative to the default font, so 12 pt
// becomes 15 pt.
QLabel* sheetTitle(const QString& objectName) {
    auto* title = new QLabel;
    title->setObjectName(objectName);
    title->setTextFormat(Qt::PlainText);
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 1.25);
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    return title;
}

// Returns a list without a parent, for the caller to put in a layout, and ties the delegate's
// lifetime to it.
QListView* sheetList(SheetRowDelegate* delegate) {
    auto* list = new QListView;
    list->setMinimumHeight(listMinimumHeight);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Rows differ in height with the number of lines in their sentence; uniform sizes would give
    // them all the height of one row.
    list->setUniformItemSizes(false);
    // Lays the rows out again when the list is resized, since a new width can wrap the sentences
    // differently.
    list->setResizeMode(QListView::Adjust);
    list->setWordWrap(true);
    list->setMouseTracking(true);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setItemDelegate(delegate);
    // setItemDelegate() does not take ownership; the parent is what deletes the delegate together
    // with the list.
    delegate->setParent(list);
    return list;
}

// Window modality blocks the parent window and leaves the application's other windows usable. Only
// the width is fixed, so the user can still change the height.
void prepareSheet(QDialog& sheet, QVBoxLayout* layout) {
    sheet.setWindowModality(Qt::WindowModal);
    sheet.setFixedWidth(sheetWidth);
    layout->setContentsMargins(sheetMargin, sheetMargin, sheetMargin, sheetMargin);
    layout->setSpacing(sheetSpacing);
}

// The width left for text once the padding, the mark and whatever stands at the right edge are
// taken off. In a viewport 500 wide, a row with a mark and a reveal icon keeps 500 - 12 - 24 - 30
// = 434.
int textWidth(const QStyleOptionViewItem& option, const QModelIndex& index) {
    int width = option.rect.width();
    // While a size hint is computed, option.rect need not be the row's final rectangle. Taking the
    // viewport's width in both passes makes the sentence wrap into the same lines when measured
    // and when painted.
    if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget)) width = view->viewport()->width();
    width -= 2 * rowPadding;
    if (index.data(SheetRowDelegate::markRole).toInt() != 0) width -= markSize + 8;
    const QString badge = index.data(SheetRowDelegate::badgeTextRole).toString();
    // A badge wins over the reveal icon, in the same order as in paint(); both stand at the right
    // edge, so a row shows one of them at most.
    if (!badge.isEmpty()) {
        width -= statusBadgeSize({badge, {}}, captionFont(option.font)).width() + 10;
    } else if (!index.data(SheetRowDelegate::revealPathRole).toString().isEmpty()) {
        width -= revealSize + 10;
    }
    // A wide badge or a narrow view could bring the width to zero or below; the floor leaves
    // something to elide and wrap into.
    return std::max(80, width);
}

// The icon's square, shared by painting, clicks and the tooltip so that they agree on where it is.
// QRect::right() is the last pixel inside, hence the + 1: in a row spanning 0 to 499 the square
// starts at 474 and ends at 493, with 6 pixels of padding after it. Vertically it is centred on
// the name's line.
QRect revealRect(const QStyleOptionViewItem& option) {
    const int lineHeight = QFontMetrics(option.font).height();
    return {option.rect.right() - rowPadding - revealSize + 1,
            option.rect.top() + rowPadding + lineHeight / 2 - revealSize / 2, revealSize, revealSize};
}

void paintMark(QPainter& painter, const QRect& rect, bool succeeded) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(succeeded ? recoveryGreen() : recoveryRed());
    painter.drawEllipse(rect);
    QPen pen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    // The inset leaves a 7 by 7 square for the stroke inside the 16 pixel disc. The tick starts at
    // the middle of its left side, turns on the bottom edge about 2.7 pixels in and ends at the
    // top right corner.
    const QRectF r = QRectF(rect).adjusted(4.5, 4.5, -4.5, -4.5);
    if (succeeded) {
        QPainterPath tick;
        tick.moveTo(r.left(), r.center().y());
        tick.lineTo(r.left() + r.width() * 0.38, r.bottom());
        tick.lineTo(r.right(), r.top());
        painter.drawPath(tick);
    } else {
        painter.drawLine(r.topLeft(), r.bottomRight());
        painter.drawLine(r.topRight(), r.bottomLeft());
    }
    painter.restore();
}

}  // namespace

// --- Sentences ---------------------------------------------------------------------------------

QString consequenceSentence(const RecoveryItem& item, bool restoreWithNewName) {
    // The cases must match willRestore(): an item it leaves out has to read "Skipped" here, and an
    // item it takes must not. An occupied original depends on the new-name choice alone, an
    // available item on the kind of operation, and any other status gives its own reason.
    const auto& record = item.record;
    if (item.status == RecoveryStatus::originalOccupied) {
        return restoreWithNewName
                   ? QObject::tr("Something else is at %1; this goes next to it under a new name.")
                         .arg(path(record.sourcePath))
                   : QObject::tr("Skipped: something else is at %1.").arg(path(record.sourcePath));
    }
    if (item.status == RecoveryStatus::available) {
        // Undoing a new folder or a copy means removing what the operation made, so these two go
        // to the Trash; the other kinds go back to their source path.
        switch (record.kind) {
            case FileOperationKind::createFolder: return QObject::tr("The new folder goes to the Trash.");
            case FileOperationKind::copy:
                // The destination is optional in the record; value_or() leaves the path blank
                // where value() would throw.
                return QObject::tr("The copy at %1 goes to the Trash.").arg(path(record.destinationPath.value_or("")));
            default: return QObject::tr("Moves back to %1").arg(path(record.sourcePath));
        }
    }
    return QObject::tr("Skipped: %1.").arg(item.statusReason());
}

QString outcomeSentence(const RestoreOutcome& outcome) {
    // The order matters: an error decides the sentence even if a path is set, and success without
    // a path is what stands for a move to the Trash.
    if (outcome.error) return *outcome.error;
    if (outcome.restoredTo) {
        return outcome.renamed ? QObject::tr("Put back in %1 under a new name.").arg(path(*outcome.restoredTo))
                               : QObject::tr("Put back at %1.").arg(path(*outcome.restoredTo));
    }
    return QObject::tr("Moved to the Trash.");
}

std::vector<RecoveryItem> willRestore(const std::vector<RecoveryItem>& pending, bool withNewName) {
    // Keeps the order of the pending items. The preview takes its count and the state of its
    // Restore button from this result.
    std::vector<RecoveryItem> restored;
    for (const RecoveryItem& item : pending) {
        if (item.status == RecoveryStatus::available ||
            (item.status == RecoveryStatus::originalOccupied && withNewName)) {
            restored.push_back(item);
        }
    }
    return restored;
}

QString resultTitle(const std::vector<RestoreOutcome>& outcomes) {
    // An outcome counts as failed when it carries an error. With 5 outcomes and 2 errors the title
    // is "3 of 5 Restored"; without errors the plural form with the full count is used.
    const auto failed = std::count_if(outcomes.begin(), outcomes.end(), [](const auto& o) { return o.error.has_value(); });
    const auto all = static_cast<qlonglong>(outcomes.size());
    if (failed > 0) return QObject::tr("%1 of %2 Restored").arg(all - static_cast<qlonglong>(failed)).arg(all);
    return QObject::tr("Restored %n Items", nullptr, static_cast<int>(all));
}

// --- Rows -------------------------------------------------------------------------------------

QString SheetRowDelegate::nameLine(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // Eliding in the middle keeps the start of the name and its extension readable.
    return QFontMetrics(option.font)
        .elidedText(singleLineName(index.data(Qt::DisplayRole).toString()), Qt::ElideMiddle, textWidth(option, index));
}

QStringList SheetRowDelegate::sentenceLines(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // sizeHint() and paint() both take their lines from here, which keeps a row's height in step
    // with what is drawn in it. An unset line limit reads as 0 and is raised to 1.
    return wrappedLines(index.data(sentenceRole).toString(), captionFont(option.font), textWidth(option, index),
                        std::max(1, index.data(sentenceLinesRole).toInt()), index.data(sentencePathRole).toString());
}

QSize SheetRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QFontMetrics title(option.font);
    const QFontMetrics caption(captionFont(option.font));
    const int sentenceHeight = static_cast<int>(sentenceLines(option, index).size()) * caption.lineSpacing();
    // Used when no view is attached: the sheet less its margins, 560 - 40 = 520.
    int width = sheetWidth - 2 * sheetMargin;
    if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget)) width = view->viewport()->width();
    // Must add up to the offsets in paint(), including the gap of 2 under the name. With a name 16
    // high and two caption lines of 14, the row is 12 + 16 + 2 + 28 = 58 high.
    return {width, 2 * rowPadding + title.height() + 2 + sentenceHeight};
}

void SheetRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // Draws the whole row without the base class, so no selection or hover background appears. The
    // view uses the same painter for other rows, hence the save and restore.
    painter->save();
    const QFont caption = captionFont(option.font);
    const QFontMetrics title(option.font);
    const QFontMetrics captionMetrics(caption);
    int left = option.rect.left() + rowPadding;
    const int top = option.rect.top() + rowPadding;
    // 0, also the value of an unset role, means no mark; 1 is success and any other number
    // failure. The shift of the text to the right is the same 24 pixels that textWidth() takes
    // off.
    const int mark = index.data(markRole).toInt();
    if (mark != 0) {
        paintMark(*painter, QRect(left, top + (title.height() - markSize) / 2, markSize, markSize), mark == 1);
        left += markSize + 8;
    }
    // Each line from its baseline: a line's box would clip an underscore below it.
    painter->setFont(option.font);
    painter->setPen(option.palette.color(QPalette::Text));
    painter->drawText(QPoint(left, top + title.ascent()), nameLine(option, index));
    painter->setFont(caption);
    painter->setPen(secondaryTextColor());
    int baseline = top + title.height() + 2 + captionMetrics.ascent();
    for (const QString& line : sentenceLines(option, index)) {
        painter->drawText(QPoint(left, baseline), line);
        baseline += captionMetrics.lineSpacing();
    }

    const QString badge = index.data(badgeTextRole).toString();
    if (!badge.isEmpty()) {
        const StatusBadgeStyle style{badge, index.data(badgeColorRole).value<QColor>()};
        const QSize size = statusBadgeSize(style, caption);
        const QRect rect(QPoint(option.rect.right() - rowPadding - size.width() + 1,
                                top + (title.height() - size.height()) / 2),
                         size);
        paintStatusBadge(*painter, rect, style, caption);
    } else if (!index.data(revealPathRole).toString().isEmpty()) {
        // Drawn 2 pixels inside its square on each side, so the area that reacts to a click is a
        // little larger than the icon.
        symbolIcon(QStringLiteral("magnifyingglass")).paint(painter, revealRect(option).adjusted(2, 2, -2, -2));
    }
    painter->setPen(QColor(0xe4, 0xe4, 0xe8));
    // The separator takes the row's last pixel line, which lies in the bottom padding and so clear
    // of the text.
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    painter->restore();
}

bool SheetRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) {
    // The view offers mouse events to the delegate even with editing switched off, so the painted
    // icon can act as a button without a widget in each row. Returning true marks the click as
    // handled.
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QString reveal = index.data(revealPathRole).toString();
        if (mouse->button() == Qt::LeftButton && !reveal.isEmpty() &&
            revealRect(option).contains(mouse->position().toPoint())) {
            emit revealRequested(reveal.toStdString());
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

bool SheetRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) {
    if (!index.data(revealPathRole).toString().isEmpty() && revealRect(option).contains(event->pos())) {
        // With the rectangle given, Qt hides the tip as soon as the pointer leaves the icon.
        QToolTip::showText(event->globalPos(), tr("Reveal in File Manager"), view, revealRect(option));
        return true;
    }
    QToolTip::hideText();
    return true;  // rows have no tooltip of their own
}

// --- Preview ------------------------------------------------------------------------------------

RestorePreviewSheet::RestorePreviewSheet(RecoveryModel& model, QWidget* parent) : QDialog(parent), m_model(model) {
    setObjectName(QStringLiteral("restorePreview"));
    auto* layout = new QVBoxLayout(this);
    prepareSheet(*this, layout);
    m_title = sheetTitle(QStringLiteral("restorePreview.title"));
    m_rows = new QStandardItemModel(this);
    m_list = sheetList(new SheetRowDelegate);
    m_list->setObjectName(QStringLiteral("restorePreview.list"));
    m_list->setModel(m_rows);
    m_toggle = new QCheckBox;
    m_toggle->setObjectName(QStringLiteral("restorePreview.newName"));
    auto* note = new QLabel(tr("Each item is checked again just before it moves. Nothing is overwritten."));
    note->setFont(captionFont(note->font()));
    useSecondaryColor(*note);
    note->setWordWrap(true);
    m_cancel = new QPushButton(tr("Cancel"));
    // Push buttons in a dialog are auto-default: with the focus on Cancel, Return would press it
    // in place of Restore.
    m_cancel->setAutoDefault(false);
    m_restore = new QPushButton(tr("Restore"));
    m_restore->setObjectName(QStringLiteral("restorePreview.restore"));
    m_restore->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_restore);
    layout->addWidget(m_title);
    layout->addWidget(m_list, 1);
    layout->addWidget(m_toggle);
    layout->addWidget(note);
    layout->addLayout(buttons);

    // The choice lives in the model; its change signal leads back to refresh(), which words the
    // rows anew.
    connect(m_toggle, &QCheckBox::toggled, this, [this](bool on) { m_model.setRestoreWithNewName(on); });
    connect(m_cancel, &QPushButton::clicked, this, &RestorePreviewSheet::reject);
    // The restore takes the pending list, which closes this sheet.
    connect(m_restore, &QPushButton::clicked, this, [this] { m_model.restore(); });
    connect(&m_model, &RecoveryModel::pendingRestoreChanged, this, &RestorePreviewSheet::refresh);
    connect(&m_model, &RecoveryModel::restoreWithNewNameChanged, this, &RestorePreviewSheet::refresh);
    refresh();
    // The width is already fixed, so only the height takes effect; the list, with the only
    // stretch, gets the spare room.
    resize(sheetWidth, 460);
}

void RestorePreviewSheet::refresh() {
    // With nothing pending this is an empty list: no rows, a count of 0 and a disabled Restore
    // button.
    const std::vector<RecoveryItem> pending = m_model.pendingRestore().value_or(std::vector<RecoveryItem>());
    const bool withNewName = m_model.restoreWithNewName();
    // Counted whatever the checkbox says, so that it does not vanish once it is ticked.
    const auto occupied = std::count_if(pending.begin(), pending.end(), [](const RecoveryItem& item) {
        return item.status == RecoveryStatus::originalOccupied;
    });
    // Of three items, one available, one with its original place occupied and one gone, this
    // counts 1 with the choice off and 2 with it on.
    const auto restored = static_cast<qlonglong>(willRestore(pending, withNewName).size());
    m_title->setText(tr("Restore %n Items?", nullptr, static_cast<int>(restored)));
    setWindowTitle(m_title->text());
    // The rows are rebuilt whole on each refresh; clear() deletes the old items and appendRow()
    // hands the new ones to the model.
    m_rows->clear();
    for (const RecoveryItem& item : pending) {
        auto* row = new QStandardItem(path(kestrune::PathUtilities::lastPathComponent(item.record.sourcePath)));
        row->setData(consequenceSentence(item, withNewName), SheetRowDelegate::sentenceRole);
        // The path role has to hold the path that consequenceSentence() puts in the text: the
        // destination for an available copy, the source wherever else it names one.
        const bool namesCopy = item.status == RecoveryStatus::available && item.record.kind == FileOperationKind::copy;
        row->setData(path(namesCopy ? item.record.destinationPath.value_or("") : item.record.sourcePath),
                     SheetRowDelegate::sentencePathRole);
        row->setData(2, SheetRowDelegate::sentenceLinesRole);
        const StatusBadgeStyle badge = statusBadgeStyle(item, false);
        row->setData(badge.text, SheetRowDelegate::badgeTextRole);
        row->setData(badge.color, SheetRowDelegate::badgeColorRole);
        row->setEditable(false);
        m_rows->appendRow(row);
    }
    m_toggle->setVisible(occupied > 0);
    m_toggle->setText(tr("Put back %n items under a new name where the original name is taken", nullptr,
                             static_cast<int>(occupied)));
    // setChecked() would emit toggled() and so write to the model from inside the refresh that the
    // model had started. The blocker lasts until the end of the method.
    const QSignalBlocker blocker(m_toggle);
    m_toggle->setChecked(withNewName);
    m_restore->setEnabled(restored > 0);
}

void RestorePreviewSheet::reject() {
    // Cancel, Escape and closing the window all end here, so no way of dismissing the sheet leaves
    // a pending restore behind in the model.
    m_model.setPendingRestore(std::nullopt);
    QDialog::reject();
}

// --- Result ------------------------------------------------------------------------------------

RestoreResultSheet::RestoreResultSheet(RecoveryModel& model, std::function<void(const std::string&)> reveal,
                                       QWidget* parent)
    : QDialog(parent), m_model(model) {
    setObjectName(QStringLiteral("restoreResult"));
    auto* layout = new QVBoxLayout(this);
    prepareSheet(*this, layout);
    // A copy taken once; no signal of the model is connected, so the rows stay as they are while
    // the sheet is open.
    const std::vector<RestoreOutcome> outcomes = m_model.outcomes().value_or(std::vector<RestoreOutcome>());
    m_title = sheetTitle(QStringLiteral("restoreResult.title"));
    m_title->setText(resultTitle(outcomes));
    setWindowTitle(m_title->text());
    auto* rows = new QStandardItemModel(this);
    for (const RestoreOutcome& outcome : outcomes) {
        auto* row = new QStandardItem(path(kestrune::PathUtilities::lastPathComponent(outcome.item.record.sourcePath)));
        row->setData(outcomeSentence(outcome), SheetRowDelegate::sentenceRole);
        // A move to the Trash has no such path and its sentence names none, so the role stays
        // unset.
        if (outcome.restoredTo) row->setData(path(*outcome.restoredTo), SheetRowDelegate::sentencePathRole);
        row->setData(3, SheetRowDelegate::sentenceLinesRole);
        // The values paint() expects: 1 draws the green tick, 2 the red cross.
        row->setData(outcome.error ? 2 : 1, SheetRowDelegate::markRole);
        // Offered only while something is where the item was put back.
        if (!outcome.error && outcome.restoredTo && kestrune::FileStat::lstat(*outcome.restoredTo)) {
            // lstat() looks at a symbolic link itself, so a link that was put back gets its icon
            // even when its target does not exist. A row without this role shows no icon and
            // ignores clicks there.
            row->setData(path(*outcome.restoredTo), SheetRowDelegate::revealPathRole);
        }
        row->setEditable(false);
        rows->appendRow(row);
    }
    auto* delegate = new SheetRowDelegate;
    m_list = sheetList(delegate);
    m_list->setObjectName(QStringLiteral("restoreResult.list"));
    m_list->setModel(rows);
    // The callback is moved into the connection and may be empty, in which case a click on the
    // icon does nothing.
    connect(delegate, &SheetRowDelegate::revealRequested, this,
            [reveal = std::move(reveal)](const std::string& target) {
                if (reveal) reveal(target);
            });
    m_done = new QPushButton(tr("Done"));
    m_done->setObjectName(QStringLiteral("restoreResult.done"));
    m_done->setDefault(true);
    connect(m_done, &QPushButton::clicked, this, &RestoreResultSheet::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_done);
    layout->addWidget(m_title);
    layout->addWidget(m_list, 1);
    layout->addLayout(buttons);
    resize(sheetWidth, 420);
}

void RestoreResultSheet::reject() {
    // Done, Escape and closing the window all pass through here, so the outcomes are cleared
    // however the sheet is dismissed.
    m_model.setOutcomes(std::nullopt);
    QDialog::reject();
}

}  // namespace stellwick
