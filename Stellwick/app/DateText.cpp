/*
 * Turns file system times into locale text; each text function goes through fileDate() first, so a
 * time it rejects reads as a dash.
 */
#include "Stellwick/app/DateText.hpp"

#include <cmath>

namespace stellwick {
namespace {

QString unknownDate() { return QStringLiteral("—"); }

}  // namespace

std::optional<QDateTime> fileDate(std::optional<double> seconds) {
    // Must come before the range check: a NaN compares false with the bound and would reach
    // llround().
    if (!seconds || !std::isfinite(*seconds) || *seconds == 0) return std::nullopt;
    // Beyond what a QDateTime holds (about ±292 million years) no file system date lies.
    if (std::fabs(*seconds) > 9.0e12) return std::nullopt;
    // Rounds to the nearest millisecond: 1.2346 s becomes 1235.
    return QDateTime::fromMSecsSinceEpoch(std::llround(*seconds * 1000));
}

QString fileDateText(std::optional<double> seconds, QLocale::FormatType format) {
    const auto date = fileDate(seconds);
    return date ? QLocale().toString(*date, format) : unknownDate();
}

QString fileDateText(std::optional<double> seconds, const QString& pattern) {
    const auto date = fileDate(seconds);
    return date ? QLocale().toString(*date, pattern) : unknownDate();
}

// The day is the local one, since fileDate() gives a QDateTime in local time.
QString fileDayText(std::optional<double> seconds, QLocale::FormatType format) {
    const auto date = fileDate(seconds);
    return date ? QLocale().toString(date->date(), format) : unknownDate();
}

QString fileDayText(std::optional<double> seconds, const QString& pattern) {
    const auto date = fileDate(seconds);
    return date ? QLocale().toString(date->date(), pattern) : unknownDate();
}

}  // namespace stellwick
