/*
 * Supplies fixed colours, a smaller caption font and local date and time texts, so that screens
 * using them look alike. The functions keep no state; both text functions turn the time point into
 * local time and share one time format, so an instant reads the same in either.
 */
#include "Stellwick/views/StatusColors.hpp"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>

#include <chrono>

namespace stellwick {
namespace {

// The locale's short time without seconds ("HH:mm:ss" in the C locale).
QString shortTimeText(const QTime& time) {
    const QLocale locale;
    QString format = locale.timeFormat(QLocale::ShortFormat);
    // The separator goes with the seconds: "h:mm:ss AP" becomes "h:mm AP", with no colon left
    // hanging.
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
    // Replaces any style sheet the widget already had.
    label.setStyleSheet(QStringLiteral("color: %1;").arg(secondaryTextColor().name()));
}

QFont captionFont(const QFont& base) {
    QFont font = base;
    // A 10 point base gives 8.5 points.
    font.setPointSizeF(base.pointSizeF() * 0.85);
    return font;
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

}  // namespace stellwick
