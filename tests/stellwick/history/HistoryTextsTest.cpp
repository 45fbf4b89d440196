/*
 * Checks the strings and small numbers that the history views show, by calling the formatting
 * functions directly with fixed input, without a model or a window. Most tests walk a table of
 * named cases, and `SCOPED_TRACE` adds the case's name to a failure. The expected texts depend on
 * digit grouping and decimal signs, so the fixture replaces the process-wide default locale for
 * each test and puts it back afterwards.
 */
#include <gtest/gtest.h>

#include <QLocale>

#include <optional>

#include "Stellwick/history/HistoryTexts.hpp"

namespace stellwick::testing {
namespace {

namespace Texts = HistoryTexts;
using kestrune::ChangeHotspot;
using kestrune::FolderChange;
using kestrune::LargeFileChange;

// Texts are checked in US English whatever the machine's locale.
class HistoryTexts : public ::testing::Test {
protected:
    // A default-constructed `QLocale` is a copy of the current default, so it has to be taken
    // before the default is replaced.
    void SetUp() override {
        m_saved = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    // The default locale belongs to the whole process, so leaving it changed would reach tests
    // that run later.
    void TearDown() override { QLocale::setDefault(m_saved); }

private:
    QLocale m_saved;
};

TEST_F(HistoryTexts, ForecastShowsWholeDaysOnlyUnderTenYears) {
    struct Case {
        const char* name;
        std::optional<double> days;
        std::optional<std::int64_t> expected;
    };
    const Case cases[] = {
        {"just under the limit", 3649.9, 3649},
        {"at the limit", 3650.0, std::nullopt},
        {"well over", 40'000.0, std::nullopt},
        {"cut toward zero", 12.9, 12},
        {"less than a day", 0.7, 0},
        {"no trend", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Texts::forecastDays(c.days), c.expected);
    }
}

// Both limits are inclusive and apply to the size of the change in either direction. Growing from
// 1,048,576,000 to 1,153,433,600 adds 104,857,600 bytes, exactly 100 MiB and exactly a tenth, and
// counts. A folder that is new or removed has no ratio, so the bytes alone decide.
TEST_F(HistoryTexts, SignificanceNeedsBothTheBytesAndATenthOfTheOldSize) {
    struct Case {
        const char* name;
        FolderChange change;
        bool expected;
    };
    const Case cases[] = {
        {"1 GiB grew by about 14.7 %", {"/a", 1'073'741'824, 1'232'076'800}, true},
        {"2 GiB grew by about 7.4 %", {"/a", 2'147'483'648, 2'306'867'200}, false},
        {"exactly 100 MiB on exactly a tenth", {"/a", 1'048'576'000, 1'153'433'600}, true},
        {"one byte short of 100 MiB", {"/a", 0, 104'857'599}, false},
        {"new folder of 100 MiB", {"/a", std::nullopt, 104'857'600}, true},
        {"removed folder of 100 MiB", {"/a", 104'857'600, std::nullopt}, true},
        {"shrank by a third", {"/a", 600'000'000, 400'000'000}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Texts::isSignificant(c.change), c.expected);
    }

    kestrune::ScanComparison comparison;
    // The same cases serve as a comparison's changes. The filter drops the second and the fourth,
    // leaving five, so the exact-limit case moves from index 2 to index 1.
    for (const Case& c : cases) comparison.folderChanges.push_back(c.change);
    EXPECT_EQ(Texts::folderRows(comparison, false).size(), std::size(cases));
    const auto significant = Texts::folderRows(comparison, true);
    ASSERT_EQ(significant.size(), 5U);
    EXPECT_EQ(significant[1].oldSize, 1'048'576'000) << "the comparison's order is kept";
}

// Both a zero base and a zero change give no text. A real change that is too small still gets its
// sign: 4 of 10,000 is 0.04 %, shown as "+0%".
TEST_F(HistoryTexts, PercentChangeOfATotal) {
    struct Case {
        const char* name;
        std::int64_t delta;
        std::int64_t base;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"an old total of zero", 500, 0, std::nullopt},
        {"unchanged", 0, 1000, std::nullopt},
        {"one fractional digit", 147, 1000, QStringLiteral("+14.7%")},
        {"whole percent without a fraction", 30, 1000, QStringLiteral("+3%")},
        {"a rise that rounds to nothing", 4, 10'000, QStringLiteral("+0%")},
        {"a fall", -250, 1000, QStringLiteral("-25%")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Texts::percentChange(c.delta, c.base), c.expected);
    }
}

// The table's percentage has no plus sign, unlike the percentage of a total. A missing old or new
// size, or an old size of zero, leaves a dash. After a partial scan an absent folder is only "not
// found", because the scan does not prove that it was removed.
TEST_F(HistoryTexts, FolderTableCells) {
    struct Case {
        const char* name;
        FolderChange change;
        bool partial;
        const char* percent;
        const char* note;
    };
    const Case cases[] = {
        {"grew", {"/a", 1000, 1500}, false, "50%", ""},
        {"shrank", {"/a", 1000, 400}, false, "-60%", ""},
        {"new folder", {"/a", std::nullopt, 1500}, false, "—", "new"},
        {"removed folder", {"/a", 1500, std::nullopt}, false, "—", "removed"},
        {"missing from a partial scan", {"/a", 1500, std::nullopt}, true, "—", "not found"},
        {"old size of zero", {"/a", 0, 1500}, false, "—", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Texts::folderPercent(c.change), QString::fromUtf8(c.percent));
        EXPECT_EQ(Texts::folderNote(c.change, c.partial), QString::fromUtf8(c.note));
    }
    EXPECT_EQ(Texts::sizeOrDash(std::nullopt), QStringLiteral("—"));
}

TEST_F(HistoryTexts, SignedCountsKeepTheirGroupingAndShowNoSignForZero) {
    EXPECT_EQ(Texts::signedCount(0), QStringLiteral("0"));
    EXPECT_EQ(Texts::signedCount(1204), QStringLiteral("+1,204"));
    EXPECT_EQ(Texts::signedCount(-3), QStringLiteral("-3"));
    // The lowest 64-bit value has no positive counterpart, so a formatter that negated it to add
    // the sign itself would overflow.
    EXPECT_EQ(Texts::signedCount(std::numeric_limits<std::int64_t>::min()),
              QStringLiteral("-9,223,372,036,854,775,808"));
}

// The path is the same for every spot; the sentences show only its last part, "Photos".
ChangeHotspot hotspot(std::optional<std::int64_t> oldSize, std::optional<std::int64_t> newSize,
                      std::vector<LargeFileChange> newLargeFiles = {}) {
    ChangeHotspot spot;
    spot.change = {"/m/Photos", oldSize, newSize};
    spot.newLargeFiles = std::move(newLargeFiles);
    return spot;
}

// A missing old or new size decides the sentence first, since there is no difference to state.
// Large files are named only for growth: 1 GB to 1.5 GB grew by 500 MB, of which the new video
// explains 300 MB.
TEST_F(HistoryTexts, HotspotSentencesNameNewAndGoneFoldersBeforeGrowth) {
    const LargeFileChange video{"/m/Photos/clip.mov", std::nullopt, 300'000'000};
    struct Case {
        const char* name;
        ChangeHotspot spot;
        bool growing;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"new folder in the growth list", hotspot(std::nullopt, 2'000'000'000), true, "Photos is new: 2 GB."},
        {"gone folder in the shrink list", hotspot(2'000'000'000, std::nullopt), false, "Photos is gone: 2 GB."},
        {"growth with new large files", hotspot(1'000'000'000, 1'500'000'000, {video}), true,
         "Photos grew by 500 MB; new large files account for 300 MB."},
        {"shrink never names large files", hotspot(1'500'000'000, 1'000'000'000, {video}), false,
         "Photos shrank by 500 MB."},
        {"plain growth", hotspot(1'000'000'000, 1'200'000'000), true, "Photos grew by 200 MB."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Texts::hotspotSentence(c.spot, c.growing), QString::fromUtf8(c.expected));
    }
}

// Contributors are joined as an English list, and their falls carry the typographic minus sign,
// not the hyphen that `signedCount` uses. An unchanged folder shows "Zero KB" without a sign.
TEST_F(HistoryTexts, ContributorsAndLargeFileSizes) {
    EXPECT_EQ(Texts::contributorsLine({}), QString());
    EXPECT_EQ(Texts::contributorsLine({{"/m/Photos/Raw", 100, 800'000'100}}), QStringLiteral("Mostly in: Raw (+800 MB)"));
    EXPECT_EQ(Texts::contributorsLine({{"/m/A", 100, 800'000'100}, {"/m/B", 5'000'000, 0}, {"/m/C", 7, 7}}),
              QString::fromUtf8("Mostly in: A (+800 MB), B (−5 MB), and C (Zero KB)"));

    // Only a resized file shows both sizes and the difference; an added or gone one shows the
    // single size it has.
    const LargeFileChange shrank{"/m/big.iso", 4'000'000'000, 3'500'000'000};
    EXPECT_EQ(Texts::largeFileSize(shrank, Texts::LargeFileKind::resized),
              QString::fromUtf8("4 GB → 3.5 GB (−500 MB)"));
    EXPECT_EQ(Texts::largeFileSize({"/m/a", std::nullopt, 60'000'000}, Texts::LargeFileKind::added),
              QStringLiteral("60 MB"));
    EXPECT_EQ(Texts::largeFileSize({"/m/a", 70'000'000, std::nullopt}, Texts::LargeFileKind::gone),
              QStringLiteral("70 MB"));
}

TEST_F(HistoryTexts, ListLengthsTableHeightsAndDurations) {
    EXPECT_EQ(Texts::shownLargeFileCount(5, false), 5);
    EXPECT_EQ(Texts::shownLargeFileCount(6, false), 5);
    EXPECT_EQ(Texts::shownLargeFileCount(6, true), 6);
    // The height is 30 plus 24 for each row, so 3 rows give 102 and 8 give 222; 9 would give 246
    // and is held at 240.
    EXPECT_EQ(Texts::scanTableHeight(3), 102);
    EXPECT_EQ(Texts::scanTableHeight(8), 222);
    EXPECT_EQ(Texts::scanTableHeight(9), 240);
    EXPECT_EQ(Texts::durationText(0.04, true), QStringLiteral("0.0 s (incremental)"));
    EXPECT_EQ(Texts::durationText(75, false), QStringLiteral("75.0 s"));
}

}  // namespace
}  // namespace stellwick::testing
