#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <optional>

namespace stellwick {

// A file system date (seconds since 1970) as a moment; none for a date the
// file system does not have: absent, not a number, or the epoch itself, which
// is what some file systems report for a birth time they do not keep.
[[nodiscard]] std::optional<QDateTime> fileDate(std::optional<double> seconds);

// Its date and time in the current locale's `format` (or a pattern), or "—"
// when the date is unknown: never "1 Jan 1970".
[[nodiscard]] QString fileDateText(std::optional<double> seconds, QLocale::FormatType format = QLocale::ShortFormat);
[[nodiscard]] QString fileDateText(std::optional<double> seconds, const QString& pattern);
// The same for the day alone.
[[nodiscard]] QString fileDayText(std::optional<double> seconds, QLocale::FormatType format = QLocale::ShortFormat);
[[nodiscard]] QString fileDayText(std::optional<double> seconds, const QString& pattern);

}  // namespace stellwick
