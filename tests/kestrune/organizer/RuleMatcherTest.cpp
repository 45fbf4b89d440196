/*
 * Checks which files a rule's conditions accept and which new names a rename template gives. The
 * matcher tests are tables: file builds a subject, ruleWith wraps the conditions in a rule, and
 * RuleMatcher::matches gets both together with a fixed current time. The template test feeds
 * subjects to RenameTemplate::expand in a fixed time zone, because the dates in the names depend
 * on it. The locale is shared by the whole process, so the test that changes it also puts it back.
 */
#include <gtest/gtest.h>

#include <clocale>

#include "Kestrune/organizer/RenameTemplate.hpp"
#include "Kestrune/organizer/RuleMatcher.hpp"
#include "tests/kestrune/organizer/ScopedTimeZone.hpp"

namespace kestrune {
namespace {

// A fixed moment instead of the real clock, so that the cases exactly on a day limit come out the
// same on each run.
const Instant now = Instant::fromUnixSeconds(1'710'000'000);
constexpr double day = 86400;

// The one time given serves as both creation and modification time, so the tables can test
// conditions on either with the same argument.
RuleSubject file(const std::string& path, std::int64_t size = 100, Instant modified = now) {
    return RuleSubject(path, size, modified, modified);
}

// The name and action are the same for each case, so differing results come from the conditions,
// the subfolder flag and the subject.
OrganizationRule ruleWith(std::vector<RuleCondition> conditions, bool includeSubfolders = false) {
    OrganizationRule rule;
    rule.name = "rule";
    rule.includeSubfolders = includeSubfolders;
    rule.conditions = std::move(conditions);
    rule.action = RuleAction::moveTo("/elsewhere");
    return rule;
}

// One table row; name appears in the trace when the row fails.
struct MatchCase {
    const char* name;
    std::vector<RuleCondition> conditions;
    RuleSubject subject;
    bool includeSubfolders;
    bool expected;
};

TEST(RuleMatcher, GroupsAreAlternativesWithinAndRequiredAcross) {
    const auto pdf = RuleCondition::fileExtension({"pdf"});
    const auto png = RuleCondition::fileExtension({"png"});
    const auto over10 = RuleCondition::size(SizeComparison::greaterThan, 10);
    const auto under10 = RuleCondition::size(SizeComparison::lessThan, 10);
    const auto older30 = RuleCondition::modified(DateCondition::olderThanDays(30));
    const auto newer30 = RuleCondition::modified(DateCondition::newerThanDays(30));
    const auto newer60 = RuleCondition::modified(DateCondition::newerThanDays(60));
    // Exactly 30 * 86400 = 2,592,000 seconds before now.
    const Instant atBoundary = now.addingSeconds(-30 * day);
    // Conditions of one group are alternatives, and each group present must be met. For a.png of 5
    // bytes, png satisfies the extension group but 5 > 10 fails, so the result is false; at 11
    // bytes both hold. The two size directions are separate groups, as are older and newer, which
    // is how a pair of them forms a range. At exactly thirty days "older" fails and "newer" holds,
    // so a file on the limit belongs to one side.
    const MatchCase cases[] = {
        {"no conditions match everything", {}, file("/d/x"), false, true},
        {"second extension group member", {pdf, png}, file("/d/a.PNG"), false, true},
        {"extension and size both needed", {pdf, png, over10}, file("/d/a.png", 5), false, false},
        {"extension and size both hold", {pdf, png, over10}, file("/d/a.png", 11), false, true},
        {"exact size satisfies neither side", {over10}, file("/d/a", 10), false, false},
        {"size range that is empty", {over10, under10}, file("/d/a", 11), false, false},
        {"just past thirty days is older", {older30}, file("/d/a", 1, atBoundary.addingSeconds(-1)), false, true},
        {"exactly thirty days is not older", {older30}, file("/d/a", 1, atBoundary), false, false},
        {"exactly thirty days is newer", {newer30}, file("/d/a", 1, atBoundary), false, true},
        {"date window older 30 and newer 60", {older30, newer60}, file("/d/a", 1, now.addingSeconds(-45 * day)),
         false, true},
        {"date window misses the recent", {older30, newer60}, file("/d/a", 1, now.addingSeconds(-day)), false, false},
    };
    for (const MatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RuleMatcher::matches(ruleWith(c.conditions, c.includeSubfolders), c.subject, now), c.expected);
    }
    // The conditions are given interleaved to show that a group gathers its members from anywhere
    // in the list and keeps their order. With under10 alone in "size.less", over10 must have gone
    // to another group.
    const auto groups = RuleMatcher::conditionGroups({pdf, over10, png, older30, under10});
    EXPECT_EQ(groups.at("extension"), (std::vector<RuleCondition>{pdf, png}));
    EXPECT_EQ(groups.at("size.less"), std::vector<RuleCondition>{under10});
    EXPECT_EQ(groups.count("modified.older"), 1U);
}

TEST(RuleMatcher, SingleConditionsFollowTheirOwnRules) {
    // a is the earlier date, ten days back, and b the later, five days back.
    const Instant a = now.addingSeconds(-10 * day);
    const Instant b = now.addingSeconds(-5 * day);
    const auto forward = RuleCondition::created(DateCondition::between(a, b));
    const auto backward = RuleCondition::created(DateCondition::between(b, a));
    // Extension entries lose their dots before comparing, so "." becomes empty and matches a file
    // without an extension, while an empty list matches nothing. Ignoring case has to go beyond
    // lower-casing for names: "ß" must equal "SS", which changes the length, and the final sigma
    // must equal the ordinary one. A date range takes its bounds in either order and includes both
    // ends; half a second after b is outside.
    const MatchCase cases[] = {
        {"dots and case stripped from entries", {RuleCondition::fileExtension({".PDF"})}, file("/d/report.pdf"), false,
         true},
        {"trailing dot stripped", {RuleCondition::fileExtension({"pdf."})}, file("/d/report.pdf"), false, true},
        {"dot alone means no extension", {RuleCondition::fileExtension({"."})}, file("/d/Makefile"), false, true},
        {"dot alone is not txt", {RuleCondition::fileExtension({"."})}, file("/d/a.txt"), false, false},
        {"empty list matches nothing", {RuleCondition::fileExtension({})}, file("/d/Makefile"), false, false},
        {"other holds without extension", {RuleCondition::fileCategory(FileCategory::other)}, file("/d/Makefile"),
         false, true},
        {"other holds for unknown extension", {RuleCondition::fileCategory(FileCategory::other)},
         file("/d/a.qqqz"), false, true},
        {"image in any case", {RuleCondition::fileCategory(FileCategory::image)}, file("/d/photo.JPG"), false, true},
        {"pattern ignores case", {RuleCondition::namePattern("IMG_*")}, file("/d/img_0001.heic"), false, true},
        {"star takes a leading dot", {RuleCondition::namePattern("*.txt")}, file("/d/.hidden.txt"), false, true},
        {"question mark is one character", {RuleCondition::namePattern("a?c")}, file("/d/abbc"), false, false},
        {"brackets", {RuleCondition::namePattern("[ab]*")}, file("/d/Beta"), false, true},
        {"non-ASCII lower-cased both sides", {RuleCondition::namePattern("ÉTÉ*")}, file("/d/été 2024.jpg"), false,
         true},
        {"sharp s matches SS", {RuleCondition::namePattern("STRASSE*")}, file("/d/Straße 5.pdf"), false, true},
        {"final sigma matches medial", {RuleCondition::namePattern("*ΟΔΟΣ")}, file("/d/οδος"), false, true},
        {"extension in any case beyond ASCII", {RuleCondition::fileExtension({"ÄB"})}, file("/d/x.äb"), false,
         true},
        {"between, earlier first", {forward}, file("/d/a", 1, b), false, true},
        {"between, later first", {backward}, file("/d/a", 1, a), false, true},
        {"between excludes after", {backward}, file("/d/a", 1, b.addingSeconds(0.5)), false, false},
    };
    for (const MatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RuleMatcher::matches(ruleWith(c.conditions, c.includeSubfolders), c.subject, now), c.expected);
    }
}

TEST(RuleMatcher, FolderConditionDependsOnSubfolders) {
    // The trailing slash is deliberate: the condition must hold for files in the folder whether or
    // not the path ends in one.
    const auto downloads = RuleCondition::sourceFolder("/Users/u/Downloads/");
    const auto root = RuleCondition::sourceFolder("/");
    // Without subfolders a file must lie directly in the folder; with them any depth will do.
    // "/Users/u/Downloads2" begins with the same characters as the folder, so a bare prefix
    // comparison would wrongly accept it. The root needs its own case because its path is nothing
    // but the slash.
    const MatchCase cases[] = {
        {"direct child, no subfolders", {downloads}, file("/Users/u/Downloads/a.txt"), false, true},
        {"nested, no subfolders", {downloads}, file("/Users/u/Downloads/x/a.txt"), false, false},
        {"direct child, subfolders", {downloads}, file("/Users/u/Downloads/a.txt"), true, true},
        {"nested, subfolders", {downloads}, file("/Users/u/Downloads/x/a.txt"), true, true},
        {"shared prefix is another folder", {downloads}, file("/Users/u/Downloads2/a.txt"), true, false},
        {"root holds everything", {root}, file("/Users/u/Downloads/x/a.txt"), true, true},
    };
    for (const MatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RuleMatcher::matches(ruleWith(c.conditions, c.includeSubfolders), c.subject, now), c.expected);
    }
}

TEST(RuleMatcher, PatternsCompareBytesWhateverTheLocale) {
    // A UTF-8 locale would let "?" take the two bytes of "é" as one character.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    // The earlier name is held in a std::string because a later setlocale call may overwrite the
    // returned buffer. If this locale cannot be set, setlocale leaves the current one alone, so
    // ending the test here leaves nothing to restore.
    ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
    // Both answers are stored first and checked after the locale is back. In bytes, "é" takes two
    // places, so one mark is too few and two marks fit.
    const bool oneMark = RuleMatcher::nameMatchesPattern("é.txt", "?.txt");
    const bool twoMarks = RuleMatcher::nameMatchesPattern("é.txt", "??.txt");
    std::setlocale(LC_ALL, before.c_str());
    EXPECT_FALSE(oneMark);
    EXPECT_TRUE(twoMarks);
    // In the pattern itself this is a\*b: the backslash makes the star an ordinary character, so
    // it matches "a*b" but not "axb".
    EXPECT_TRUE(RuleMatcher::nameMatchesPattern("a*b", "a\\*b"));
    EXPECT_FALSE(RuleMatcher::nameMatchesPattern("axb", "a\\*b"));
}

TEST(RenameTemplate, TokensAndExtensionsExpandInOrder) {
    // 2024-03-04 20:00 UTC is already 5 March ten hours east.
    const testing::ScopedTimeZone zone("XYZ-10");
    // POSIX zone strings count hours west of UTC, so the minus sign in XYZ-10 means ten hours
    // east: 20:00 on 4 March becomes 06:00 on 5 March.
    const Instant march = Instant::fromUnixSeconds(1709582400);
    const Instant created = Instant::fromUnixSeconds(1704067200);  // 2024-01-01 10:00 there
    struct Case {
        const char* nameTemplate;
        const char* fileName;
        std::int64_t counter;
        const char* expected;
    };
    // Only the last extension is split off, so archive.tar.gz with counter 3 gives "archive.tar" +
    // "-3" + ".gz". The file's extension is added unless the template uses {ext} or ends in an
    // extension of its own; the ".2" of "v1.2" does not count as one. When {ext} is empty, the dot
    // before it goes too. Tokens are replaced one after another on the growing result, so a file
    // named "{counter}.txt" has its own name expanded to "7.txt". Unknown tokens and slashes stay
    // as written.
    const Case cases[] = {
        {"{date} {name}", "report.PDF", 1, "2024-03-05 report.PDF"},
        {"{created}-{name}", "a.txt", 1, "2024-01-01-a.txt"},
        {"{name}-{counter}", "archive.tar.gz", 3, "archive.tar-3.gz"},
        {"{date} {name}", "x.tar.gz", 1, "2024-03-05 x.tar.gz"},
        {"{date} {name}", "Invoice 2024.03.pdf", 1, "2024-03-05 Invoice 2024.03.pdf"},
        {"{name}.pdf", "scan.PDF", 1, "scan.pdf"},
        {"{name}.txt", "notes.md", 1, "notes.txt"},
        {"Scan {counter}.mp3", "a.wav", 2, "Scan 2.mp3"},
        {"{name} v1.2", "a.txt", 1, "a v1.2.txt"},
        {"{name}{ext}", "notes.md", 1, "notesmd"},
        {"{name}.{ext}", "notes.md", 1, "notes.md"},
        {"{name}.{ext}", "noext", 1, "noext"},
        {"{name}.{ext}", "file.", 1, "file."},
        {"{date}.{ext} {name}", "noext", 1, "2024-03-05 noext"},
        {"{Name}", "notes.md", 1, "{Name}.md"},
        {"{name} old", "Makefile", 1, "Makefile old"},
        {"", "a.txt", 1, ".txt"},
        {"{name}", "{counter}.txt", 7, "7.txt"},
        {"x{counter}", "a", -2, "x-2"},
        {"a/b:{name}", "c.txt", 1, "a/b:c.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nameTemplate);
        // The creation time comes before the modification time here. {created} uses the first and
        // {date} the second, so swapping them would change the expected dates.
        const RuleSubject subject(std::string("/d/") + c.fileName, 1, created, march);
        EXPECT_EQ(RenameTemplate::expand(c.nameTemplate, subject, c.counter), c.expected);
    }
}

}  // namespace
}  // namespace kestrune
