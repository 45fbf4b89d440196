/*
 * Checks how an instant becomes date text. format follows a pattern and the current time zone
 * whatever the user's language, while abbreviatedDate follows the language. The locale override
 * stays in force after the call, so the tests that change it set it once more before they end.
 */
#include "Kestrune/organizer/DateFormat.hpp"

#include <gtest/gtest.h>

#include "Kestrune/foundation/UserLocale.hpp"
#include "tests/kestrune/organizer/ScopedTimeZone.hpp"

namespace kestrune {
namespace {

// 2024-03-05 23:30:15 UTC.
const Instant lateOnMarch5 = Instant::fromUnixSeconds(1709681415);

TEST(DateFormat, FixedPatternsWriteTheSameTextInEveryLanguage) {
    const testing::ScopedTimeZone zone("UTC0");
    // With German in force, Mar and Tuesday in the results show that patterns do not pick up the
    // user's language.
    UserLocale::setOverride("de_DE");
    // Text between single quotes is copied as it stands, and a doubled quote inside it gives one
    // apostrophe.
    const std::pair<const char*, const char*> cases[] = {
        {"yyyy/MM", "2024/03"},
        {"yyyy", "2024"},
        {"yyyy-MM", "2024-03"},
        {"yyyy/MM/dd", "2024/03/05"},
        {"yyyy-MM-dd", "2024-03-05"},
        {"MMM d, y", "Mar 5, 2024"},
        {"EEEE HH:mm:ss", "Tuesday 23:30:15"},
        {"yyyy/'..'", "2024/.."},
        {"'Year' yyyy, 'o''clock'", "Year 2024, o'clock"},
    };
    for (const auto& [pattern, expected] : cases) {
        SCOPED_TRACE(pattern);
        EXPECT_EQ(DateFormat::format(lateOnMarch5, pattern), expected);
    }
    UserLocale::setOverride("");
}

TEST(DateFormat, FollowsTheTimeZoneAsItChanges) {
    {
        const testing::ScopedTimeZone zone("UTC0");
        EXPECT_EQ(DateFormat::format(lateOnMarch5, "yyyy-MM-dd HH"), "2024-03-05 23");
    }
    // In a POSIX zone string the offset counts westwards, so XYZ-10 is ten hours ahead of UTC and
    // 23:30 on 5 March becomes 09:30 on 6 March. The block above ends the first zone before this
    // one begins.
    const testing::ScopedTimeZone zone("XYZ-10");
    EXPECT_EQ(DateFormat::format(lateOnMarch5, "yyyy-MM-dd HH"), "2024-03-06 09");
}

TEST(DateFormat, AbbreviatedDatesAreInTheUsersLanguage) {
    const testing::ScopedTimeZone zone("UTC0");
    UserLocale::setOverride("en_US");
    const std::string english = DateFormat::abbreviatedDate(lateOnMarch5);
    UserLocale::setOverride("de_DE");
    const std::string german = DateFormat::abbreviatedDate(lateOnMarch5);
    UserLocale::setOverride("");
    EXPECT_EQ(english, "Mar 5, 2024");
    EXPECT_EQ(german, "5. März 2024");
}

TEST(DateFormat, APatternTheFormatterRejectsGivesNoText) {
    // A rejected pattern gives empty text, not a partly written date.
    EXPECT_EQ(DateFormat::format(lateOnMarch5, "yyyy-jj"), "");
}

}  // namespace
}  // namespace kestrune
