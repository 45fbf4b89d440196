/*
 * Draws the rows of the Recovery list, measures their heights and turns clicks on the two painted
 * buttons into signals. The item model says whether an index is a batch header or an entry, and
 * the methods branch on that. Painting, clicks and tooltips share the same geometry helpers, so a
 * button reacts where it is drawn. Heights are added up apart from the painting, so a changed line
 * in paintItem needs the matching change in kindHeights or messageHeight. Measured message heights
 * are kept between calls and dropped when the font changes.
 */
#include "Stellwick/recovery/RecoveryRowDelegate.hpp"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include "Stellwick/app/AppLook.hpp"
#include "Stellwick/recovery/RecoveryItemModel.hpp"
#include "Stellwick/recovery/RecoveryModel.hpp"
#include "Stellwick/recovery/StatusBadge.hpp"
#include "Stellwick/views/SharedViews.hpp"

namespace stellwick {
namespace {

constexpr int horizontalPadding = 12;
constexpr int verticalPadding = 5;
constexpr int lineSpacing = 2;
constexpr int gap = 10;
constexpr int revealSize = 20;
// messageHeight and paintItem both wrap with this limit. If they differed, a long message would
// overrun its row or leave a blank line.
constexpr int messageLines = 2;

QFont titleFont(const QStyleOptionViewItem& option) { return option.font; }

int timeWidth(const QFont& caption) {
    // Wide enough for any shortened time, so the column lines up.
    return QFontMetrics(caption).horizontalAdvance(QStringLiteral("00:00 AM")) + 2;
}

// The right-hand block of an entry row: badge, time and reveal button, each
// centred on the first text line.
struct ItemGeometry {
    QRect badge;
    QRect time;
    QRect reveal;  // empty without a reveal path
    int textRight = 0;
};

// Works inwards from the right edge, with `right` as the last free pixel. In a row spanning pixels
// 0 to 399, `right` starts at 387, the reveal button covers 368 to 387 and the time ends at 363. A
// 60-pixel time then starts at 304, and the badge ends at 294.
ItemGeometry itemGeometry(const QStyleOptionViewItem& option, const RecoveryItem& item) {
    const QFont caption = captionFont(option.font);
    const QRect rect = option.rect;
    const int lineHeight = QFontMetrics(titleFont(option)).height();
    // The centre of the title line, not of the row, so the block stays put however many lines
    // follow. With a row top of 100 and a 16-pixel title it is 113.
    const int centre = rect.top() + verticalPadding + lineHeight / 2;
    ItemGeometry geometry;
    int right = rect.right() - horizontalPadding;
    if (item.revealPath) {
        // QRect::right() is the last pixel inside the rectangle, hence the +1 whenever a left edge
        // is derived from a right one.
        geometry.reveal = QRect(right - revealSize + 1, centre - revealSize / 2, revealSize, revealSize);
        right = geometry.reveal.left() - gap / 2;
    }
    const int width = timeWidth(caption);
    const int captionHeight = QFontMetrics(caption).height();
    geometry.time = QRect(right - width + 1, centre - captionHeight / 2, width, captionHeight);
    right = geometry.time.left() - gap;
    // The badge is measured with the same style and caption font that paintItem passes to
    // paintStatusBadge; both calls must change together or the badge no longer fits its rectangle.
    const QSize badge =
        statusBadgeSize(statusBadgeStyle(item, item.record.status == kestrune::FileOperationStatus::failed), caption);
    geometry.badge = QRect(QPoint(right - badge.width() + 1, centre - badge.height() / 2), badge);
    geometry.textRight = geometry.badge.left() - gap;
    return geometry;
}

}  // namespace

QString recoveryRowMessage(const RecoveryItem& item, bool* isFailure) {
    // Set before the early returns, so the caller's flag is defined even when there is no message.
    if (isFailure) *isFailure = false;
    if (!item.record.message) return {};
    // Failure is tested first, so a failed record that is also not reversible counts as a failure.
    // A message on a record with another status is not shown.
    if (item.record.status == kestrune::FileOperationStatus::failed) {
        if (isFailure) *isFailure = true;
        return QString::fromStdString(*item.record.message);
    }
    if (item.status == kestrune::RecoveryStatus::notReversible) return QString::fromStdString(*item.record.message);
    return {};
}

// An empty destination, or one equal to the source, counts as none. sizeHint and paintItem both
// ask here, which keeps the row's height and its painted lines in agreement.
bool showsDestination(const RecoveryItem& item) {
    const auto& destination = item.record.destinationPath;
    return destination && !destination->empty() && *destination != item.record.sourcePath;
}

QString batchCountText(const RecoveryBatch& batch) {
    if (batch.items.size() < 2) return {};
    return QObject::tr("· %n items", nullptr, static_cast<int>(batch.items.size()));
}

// A batch of one gets no link, and neither does a larger one in which nothing can be restored.
bool offersRestoreBatch(const RecoveryBatch& batch) {
    return batch.items.size() >= 2 && !batch.restorableItems().empty();
}

RecoveryRowDelegate::RecoveryRowDelegate(const RecoveryItemModel& model, QObject* parent)
    : QStyledItemDelegate(parent), m_model(model) {}

QSize RecoveryRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // Must come before the lookup in m_messageHeights, because a changed font empties that map
    // here.
    const KindHeights& heights = kindHeights(option.font);
    if (m_model.batchAt(index)) return {200, heights.header};
    const RecoveryItem* item = m_model.itemAt(index);
    if (!item) return {};
    const int height = showsDestination(*item) ? heights.entryWithDestination : heights.entry;
    if (!item->record.message) return {200, height};  // most rows: no text to measure
    const QString message = recoveryRowMessage(*item);
    if (message.isEmpty()) return {200, height};
    // The row spans the viewport; the option's rectangle may not be laid out yet.
    int width = option.rect.width();
    if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget)) width = view->viewport()->width();
    // One height is kept per entry, for the last width seen. An entry measured at 600 pixels is
    // measured again once the viewport is 500 wide, and the new value replaces the old.
    const auto [kept, added] = m_messageHeights.try_emplace(item->id());
    if (added || kept->second.width != width) {
        kept->second.height = messageHeight(option, *item, message, width);
        kept->second.width = width;
    }
    return {200, height + kept->second.height};
}

// Kept heights are checked against the width but not against the message text. Without this call,
// an entry whose message changed would keep its old height at the same width.
void RecoveryRowDelegate::forgetRowHeights() { m_messageHeights.clear(); }

const RecoveryRowDelegate::KindHeights& RecoveryRowDelegate::kindHeights(const QFont& font) const {
    // The optional starts empty and so differs from any font, which makes the first call measure.
    // Message heights belong to the old font and go with it.
    if (m_measuredFont != font) {
        m_messageHeights.clear();
        m_measuredFont = font;
        const QFontMetrics title(font);
        const QFontMetrics caption(captionFont(font));
        m_kindHeights.header = title.height() + 14;
        // With a 16-pixel title and 13-pixel captions an entry is 10 + 16 + 2 + 13 = 41 pixels
        // high, and 41 + 2 + 13 = 56 with a destination line.
        m_kindHeights.entry = 2 * verticalPadding + title.height() + lineSpacing + caption.height();
        m_kindHeights.entryWithDestination = m_kindHeights.entry + lineSpacing + caption.height();
    }
    return m_kindHeights;
}

// The message's wrapped lines (at most messageLines) with the space above them.
int RecoveryRowDelegate::messageHeight(const QStyleOptionViewItem& option, const RecoveryItem& item,
                                       const QString& message, int width) const {
    const QFontMetrics caption(captionFont(option.font));
    QStyleOptionViewItem laidOut = option;
    laidOut.rect = QRect(0, 0, width, 1);
    const int textWidth = std::max(120, itemGeometry(laidOut, item).textRight - laidOut.rect.left() - horizontalPadding);
    const auto lines = wrappedLines(message, captionFont(option.font), textWidth, messageLines).size();
    // Steps by lineSpacing(), as the message loop in paintItem does. Two lines of 15 pixels give 2
    // + 30 = 32.
    return lineSpacing + static_cast<int>(lines) * caption.lineSpacing();
}

void RecoveryRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    if (const RecoveryBatch* batch = m_model.batchAt(index)) {
        paintBatch(*painter, option, *batch);
    } else if (const RecoveryItem* item = m_model.itemAt(index)) {
        paintItem(*painter, option, *item);
    }
}

// Repeats the advance of paintBatch: padding, bold date, 6 pixels, plain count, gap. With a left
// edge of 0, a 100-pixel date and a 50-pixel count, the link starts at 12 + 100 + 6 + 50 + 10 =
// 178. A change of font or spacing in one place must be made in the other.
QRect RecoveryRowDelegate::restoreBatchRect(const QStyleOptionViewItem& option, const RecoveryBatch& batch) const {
    if (!offersRestoreBatch(batch)) return {};
    QFont bold = option.font;
    bold.setBold(true);
    const QFontMetrics titleMetrics(bold);
    const QFontMetrics plain(option.font);
    const QFont caption = captionFont(option.font);
    const QFontMetrics captionMetrics(caption);
    int x = option.rect.left() + horizontalPadding + titleMetrics.horizontalAdvance(abbreviatedDateTime(batch.date)) + 6 +
            plain.horizontalAdvance(batchCountText(batch)) + gap;
    // Measures the same translated text that paintBatch draws, with two spare pixels on either
    // side.
    const int width = captionMetrics.horizontalAdvance(tr("Restore Batch…")) + 4;
    const int height = captionMetrics.height() + 4;
    return {x, option.rect.center().y() - height / 2, width, height};
}

// Empty without a reveal path, so callers test isEmpty() before using the rectangle or the path.
QRect RecoveryRowDelegate::revealButtonRect(const QStyleOptionViewItem& option, const RecoveryItem& item) const {
    return itemGeometry(option, item).reveal;
}

void RecoveryRowDelegate::paintBatch(QPainter& painter, const QStyleOptionViewItem& option,
                                     const RecoveryBatch& batch) const {
    painter.save();
    painter.fillRect(option.rect, QColor(0xee, 0xef, 0xf3));
    painter.setPen(QColor(0xdc, 0xdd, 0xe2));
    painter.drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    QFont bold = option.font;
    bold.setBold(true);
    QRect text = option.rect.adjusted(horizontalPadding, 0, -horizontalPadding, 0);
    painter.setFont(bold);
    painter.setPen(option.palette.color(QPalette::Text));
    const QString date = abbreviatedDateTime(batch.date);
    painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, date);
    // Moves the left edge and leaves the right one, so the count starts 6 pixels after the date.
    // restoreBatchRect counts on the same 6.
    text.setLeft(text.left() + QFontMetrics(bold).horizontalAdvance(date) + 6);
    const QString count = batchCountText(batch);
    if (!count.isEmpty()) {
        painter.setFont(option.font);
        painter.setPen(secondaryTextColor());
        painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, count);
    }
    const QRect link = restoreBatchRect(option, batch);
    if (!link.isEmpty()) {
        painter.setFont(captionFont(option.font));
        painter.setPen(accentColor());
        painter.drawText(link, Qt::AlignCenter | Qt::TextSingleLine, tr("Restore Batch…"));
    }
    painter.restore();
}

void RecoveryRowDelegate::paintItem(QPainter& painter, const QStyleOptionViewItem& option,
                                    const RecoveryItem& item) const {
    painter.save();
    // The style draws the selection and hover background from a copy of the option. Text and icon
    // are cleared in it, as the row draws its own.
    QStyleOptionViewItem background = option;
    background.text.clear();
    background.icon = QIcon();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &background, &painter, widget);
    const bool selected = option.state & QStyle::State_Selected;
    const QColor primary = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    const QColor secondary = selected ? primary : secondaryTextColor();

    const ItemGeometry geometry = itemGeometry(option, item);
    const QFont title = titleFont(option);
    const QFont caption = captionFont(option.font);
    const QFontMetrics titleMetrics(title);
    const QFontMetrics captionMetrics(caption);
    const int left = option.rect.left() + horizontalPadding;
    // The floor keeps the width positive when the row is narrower than its right-hand block, so
    // eliding and wrapping still have room to work with.
    const int width = std::max(40, geometry.textRight - left);
    int y = option.rect.top() + verticalPadding;

    // Names and paths are drawn as plain text, never interpreted, each from
    // its baseline: a line's box would clip an underscore below it.
    painter.setFont(title);
    painter.setPen(primary);
    painter.drawText(QPoint(left, y + titleMetrics.ascent()), recoveryRowHeading(item, titleMetrics, width));
    y += titleMetrics.height() + lineSpacing;

    painter.setFont(caption);
    painter.setPen(secondary);
    // Draws one caption line at y and moves y on by the amount kindHeights allows for such a line.
    // Eliding in the middle keeps both the start of a path and its last name.
    const auto captionLine = [&](const QString& text) {
        painter.drawText(QPoint(left, y + captionMetrics.ascent()),
                         captionMetrics.elidedText(singleLineName(text), Qt::ElideMiddle, width));
        y += captionMetrics.height() + lineSpacing;
    };
    captionLine(QString::fromStdString(item.record.sourcePath));
    if (showsDestination(item)) {
        captionLine(tr("→ %1").arg(QString::fromStdString(*item.record.destinationPath)));
    }
    bool failure = false;
    const QString message = recoveryRowMessage(item, &failure);
    if (!message.isEmpty()) {
        // In a selected row the message takes the highlight's text colour, even for a failure.
        painter.setPen(failure && !selected ? recoveryRed() : secondary);
        // With a 16-pixel title, a 13-pixel caption and no destination, the message starts 38
        // pixels below the row's top. One 15-pixel line ends at 53, which leaves the 5 pixels of
        // padding in the 58 that sizeHint gave.
        for (const QString& line : wrappedLines(message, caption, width, messageLines)) {
            painter.drawText(QPoint(left, y + captionMetrics.ascent()), line);
            y += captionMetrics.lineSpacing();
        }
    }

    const bool failed = item.record.status == kestrune::FileOperationStatus::failed;
    paintStatusBadge(painter, geometry.badge, statusBadgeStyle(item, failed), caption, selected);
    painter.setFont(caption);
    painter.setPen(secondary);
    painter.drawText(geometry.time, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, shortTime(item.record.date));
    if (!geometry.reveal.isEmpty()) {
        // The icon is inset by 2 pixels, so a 16-pixel picture sits in a 20-pixel button; the
        // whole button takes the click.
        symbolIcon(QStringLiteral("magnifyingglass"))
            .paint(&painter, geometry.reveal.adjusted(2, 2, -2, -2), Qt::AlignCenter,
                   selected ? QIcon::Selected : QIcon::Normal);
    }
    painter.restore();
}

bool RecoveryRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) {
    // Past this test the event is known to be a mouse event, which the cast below depends on. A
    // double click goes to the base class.
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease) {
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return QStyledItemDelegate::editorEvent(event, model, option, index);
    const QPoint point = mouse->position().toPoint();
    const bool release = event->type() == QEvent::MouseButtonRelease;
    if (const RecoveryItem* item = m_model.itemAt(index)) {
        const QRect reveal = revealButtonRect(option, *item);
        if (!reveal.isEmpty() && reveal.contains(point)) {
            // The press is consumed and the signal waits for the release. A non-empty rectangle
            // implies a reveal path, so the dereference is valid.
            if (release) emit revealRequested(*item->revealPath);
            return true;  // a click on the button selects nothing
        }
    } else if (const RecoveryBatch* batch = m_model.batchAt(index)) {
        const QRect link = restoreBatchRect(option, *batch);
        if (!link.isEmpty() && link.contains(point)) {
            if (release) emit restoreBatchRequested(m_model.batchNumberAt(index));
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

bool RecoveryRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) {
    if (const RecoveryItem* item = m_model.itemAt(index)) {
        const QRect reveal = revealButtonRect(option, *item);
        if (!reveal.isEmpty() && reveal.contains(event->pos())) {
            // Passing the button's rectangle makes Qt hide the tooltip once the pointer leaves the
            // button, though it may still be inside the row.
            QToolTip::showText(event->globalPos(), tr("Reveal in File Manager"), view, reveal);
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

}  // namespace stellwick
