/*
 * Compares the texts made from a file's date in seconds since the epoch with what QLocale writes
 * for the same moment. Expected texts come from QLocale at run time, so the test holds in any
 * locale and time zone.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QLocale>

#include <cmath>
#include <limits>
#include <optional>

#include "Stellwick/app/DateText.hpp"

namespace stellwick {
namespace {

// A date the file system does not have reads "—", never the epoch.
TEST(DateText, AnUnknownDateIsADashAndAKnownOneIsWrittenOut) {
    // A quarter second is exact in binary, so the value converts to 1700000000250 milliseconds
    // without rounding.
    const double known = 1700000000.25;  // 14 November 2023
    const QDateTime moment = QDateTime::fromMSecsSinceEpoch(1700000000250);
    const QString pattern = QStringLiteral("MMM d, yyyy");
    struct Case {
        std::optional<double> seconds;
        QString dateTime;
        QString day;
        QString patterned;
    };
    const QString dash = QStringLiteral("—");
    // Zero counts as unknown, while a day before the epoch is a real date. The value 1e300 is
    // finite, but its milliseconds fit no 64-bit integer, so it must be caught before the
    // conversion.
    const Case cases[] = {
        {std::nullopt, dash, dash, dash},
        {0.0, dash, dash, dash},
        {std::numeric_limits<double>::quiet_NaN(), dash, dash, dash},
        {std::numeric_limits<double>::infinity(), dash, dash, dash},
        {1e300, dash, dash, dash},
        {known, QLocale().toString(moment, QLocale::ShortFormat), QLocale().toString(moment.date(), QLocale::ShortFormat),
         QLocale().toString(moment, pattern)},
        {-86400.0, QLocale().toString(QDateTime::fromSecsSinceEpoch(-86400), QLocale::ShortFormat),
         QLocale().toString(QDateTime::fromSecsSinceEpoch(-86400).date(), QLocale::ShortFormat),
         QLocale().toString(QDateTime::fromSecsSinceEpoch(-86400), pattern)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds ? std::to_string(*c.seconds) : std::string("none"));
        EXPECT_EQ(fileDateText(c.seconds), c.dateTime);
        EXPECT_EQ(fileDayText(c.seconds), c.day);
        EXPECT_EQ(fileDateText(c.seconds, pattern), c.patterned);
        // fileDate has to agree with the texts: no value exactly where they show the dash.
        EXPECT_EQ(fileDate(c.seconds).has_value(), c.dateTime != dash);
    }
    EXPECT_NE(fileDayText(known), dash);
    EXPECT_FALSE(fileDayText(known, pattern).contains(QStringLiteral("1970")));
}

}  // namespace
}  // namespace stellwick
