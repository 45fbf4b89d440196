#include "Stellwick/recovery/StatusBadge.hpp"

#include <QDateTime>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>

#include <chrono>

#include "Kestrune/foundation/PathUtilities.hpp"

namespace stellwick {
namespace {

constexpr int badgeHorizontalMargin = 6;
constexpr int badgeVerticalMargin = 2;

// The locale's short time without seconds ("HH:mm:ss" in the C locale).
QString shortTimeText(const QTime& time) {
    const QLocale locale;
    QString format = locale.timeFormat(QLocale::ShortFormat);
    format.remove(QRegularExpression(QStringLiteral("[:.]ss?")));
    return locale.toString(time, format);
}

QDateTime localDateTime(kestrune::FileOperationRecord::Clock::time_point date) {
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch());
    return QDateTime::fromMSecsSinceEpoch(milliseconds.count()).toLocalTime();
}

}  // namespace

QColor recoveryGreen() { return {0x24, 0x8a, 0x3d}; }
QColor recoveryOrange() { return {0xc9, 0x6a, 0x00}; }
QColor recoveryRed() { return {0xd7, 0x2c, 0x20}; }
QColor secondaryTextColor() { return {0x6e, 0x6e, 0x73}; }

void useSecondaryColor(QWidget& label) {
    label.setStyleSheet(QStringLiteral("color: %1;").arg(secondaryTextColor().name()));
}

QString recoveryRowHeading(const RecoveryItem& item) {
    return QObject::tr("%1: %2").arg(
        QString::fromStdString(kestrune::title(item.record.kind)),
        QString::fromStdString(kestrune::PathUtilities::lastPathComponent(item.record.sourcePath)));
}

QFont captionFont(const QFont& base) {
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * 0.85);
    return font;
}

StatusBadgeStyle statusBadgeStyle(const RecoveryItem& item, bool failed) {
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

QString abbreviatedDateTime(kestrune::FileOperationRecord::Clock::time_point date) {
    const QDateTime local = localDateTime(date);
    const QLocale locale;
    return locale.toString(local.date(), QStringLiteral("d MMM yyyy")) + QStringLiteral(", ") +
           shortTimeText(local.time());
}

QString shortTime(kestrune::FileOperationRecord::Clock::time_point date) {
    return shortTimeText(localDateTime(date).time());
}

StatusBadge::StatusBadge(StatusBadgeStyle style, QWidget* parent) : QWidget(parent), m_style(std::move(style)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(m_style.text);
}

QSize StatusBadge::sizeHint() const { return statusBadgeSize(m_style, captionFont(font())); }

void StatusBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QSize size = sizeHint();
    paintStatusBadge(painter, QRect(QPoint(0, (height() - size.height()) / 2), size), m_style, captionFont(font()));
}

}  // namespace stellwick
