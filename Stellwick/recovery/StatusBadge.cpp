/*
 * Turns a recovery entry into what a list row shows: a heading, a coloured status capsule and a
 * tooltip. The free functions keep no state, so a delegate can call them with its own painter, and
 * the StatusBadge widget goes through the same measuring and painting pair. A caller measures with
 * statusBadgeSize and hands a rectangle of that size to paintStatusBadge, with the same style and
 * caption font both times, or the text may not fit the capsule.
 */
#include "Stellwick/recovery/StatusBadge.hpp"

#include <QLocale>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "Kestrune/foundation/PathUtilities.hpp"
#include "Stellwick/views/SharedViews.hpp"

namespace stellwick {
namespace {

constexpr int badgeHorizontalMargin = 6;
constexpr int badgeVerticalMargin = 2;

}  // namespace

QString recoveryRowHeading(const RecoveryItem& item) {
    return QObject::tr("%1: %2").arg(
        QString::fromStdString(kestrune::title(item.record.kind)),
        singleLineName(QString::fromStdString(kestrune::PathUtilities::lastPathComponent(item.record.sourcePath))));
}

QString recoveryRowHeading(const RecoveryItem& item, const QFontMetrics& metrics, int width) {
    const QString kind = QString::fromStdString(kestrune::title(item.record.kind));
    const QString name =
        singleLineName(QString::fromStdString(kestrune::PathUtilities::lastPathComponent(item.record.sourcePath)));
    // The prefix is measured with an empty name, so only the name gives way: with 200 px and a 40
    // px prefix, 160 px are left for it. A width below the prefix counts as no room.
    const int room = width - metrics.horizontalAdvance(QObject::tr("%1: %2").arg(kind, QString()));
    return QObject::tr("%1: %2").arg(kind, metrics.elidedText(name, Qt::ElideMiddle, std::max(0, room)));
}

StatusBadgeStyle statusBadgeStyle(const RecoveryItem& item, bool failed) {
    // A failure wins over the entry's status, whatever that is.
    if (failed) return {QObject::tr("Failed"), recoveryRed()};
    switch (item.status) {
        case kestrune::RecoveryStatus::available: return {item.statusTitle(), recoveryGreen()};
        case kestrune::RecoveryStatus::originalOccupied: return {item.statusTitle(), recoveryOrange()};
        default: return {item.statusTitle(), secondaryTextColor()};
    }
}

QString recoveryRowToolTip(const RecoveryItem& item) {
    switch (item.status) {
        case kestrune::RecoveryStatus::available:
        case kestrune::RecoveryStatus::originalOccupied:
        case kestrune::RecoveryStatus::alreadyUndone: return {};
        default: return item.statusReason();
    }
}

QSize statusBadgeSize(const StatusBadgeStyle& style, const QFont& caption) {
    const QFontMetrics metrics(caption);
    return {metrics.horizontalAdvance(style.text) + 2 * badgeHorizontalMargin,
            metrics.height() + 2 * badgeVerticalMargin};
}

void paintStatusBadge(QPainter& painter, const QRect& rect, const StatusBadgeStyle& style, const QFont& caption,
                      bool onSelection) {
    // Saved and restored because the painter may be a list's own, with more to draw after the
    // badge.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = style.color;
    fill.setAlphaF(0.15);
    // On the selection's colour the tint would vanish: a light capsule keeps the text readable.
    if (onSelection) fill = QColor(255, 255, 255, 235);
    QPainterPath capsule;
    const qreal radius = rect.height() / 2.0;
    capsule.addRoundedRect(QRectF(rect), radius, radius);
    painter.fillPath(capsule, fill);
    painter.setFont(caption);
    painter.setPen(style.color);
    painter.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, style.text);
    painter.restore();
}

StatusBadge::StatusBadge(StatusBadgeStyle style, QWidget* parent) : QWidget(parent), m_style(std::move(style)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(m_style.text);
}

QSize StatusBadge::sizeHint() const { return statusBadgeSize(m_style, captionFont(font())); }

void StatusBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // A widget stretched taller than its hint keeps the capsule's size: at 30 px height an 18 px
    // badge starts at y 6.
    const QSize size = sizeHint();
    paintStatusBadge(painter, QRect(QPoint(0, (height() - size.height()) / 2), size), m_style, captionFont(font()));
}

}  // namespace stellwick
