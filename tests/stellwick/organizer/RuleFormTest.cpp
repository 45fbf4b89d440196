/*
 * Checks how one rule travels between its stored form and the fields a user edits. The first two
 * tests cover single conditions: an editable row becomes a stored condition through condition(),
 * and a stored one becomes a row through from(). The third does the same for the whole form, where
 * load() fills the fields and editedRule() lays them over a stored rule. The last changes one
 * thing in a loaded form and asks isValid(). Most checks are table rows, so a new case is usually
 * one more row.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Stellwick/organizer/RuleForm.hpp"

namespace stellwick::testing {
namespace {

using kestrune::DateCondition;
using kestrune::OrganizationRule;
using kestrune::RuleAction;
using kestrune::RuleCondition;
using kestrune::SizeComparison;
using Kind = EditableCondition::Kind;

// The common starting point of the form tests: complete as it stands, with absolute folders and a
// move action, so a form that turns invalid does so through the case's own change.
OrganizationRule storedRule() {
    OrganizationRule rule;
    rule.name = "PDFs";
    rule.isEnabled = true;
    rule.sourceFolders = {"/home/me/Downloads"};
    rule.action = RuleAction::moveTo("/home/me/Documents/PDF");
    return rule;
}

// The defaults of 100 MB and 30 days are the values from() is expected to leave in a row whose
// stored condition sets neither.
EditableCondition row(Kind kind, QString text = {}, double megabytes = 100, std::int64_t days = 30) {
    EditableCondition condition;
    condition.kind = kind;
    condition.text = std::move(text);
    condition.megabytes = megabytes;
    condition.days = days;
    return condition;
}

TEST(RuleFormTest, RowsBuildTheConditionsTheirKindsStandFor) {
    struct Case {
        const char* what;
        EditableCondition row;
        RuleCondition expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A megabyte is 1,000,000 bytes and the product is truncated, not rounded: 8.2 has no exact
    // double, its product is just under 8,200,000, and 8,199,999 is left. NaN and 1e300 need
    // handling before the conversion, because casting a double outside the integer's range is
    // undefined in C++.
    const std::vector<Case> cases{
        {"extensions trimmed, empty pieces dropped, case and dots kept",
         row(Kind::fileExtension, QStringLiteral("  pdf ,,\tPNG\u00A0, .jpg,")),
         RuleCondition::fileExtension({"pdf", "PNG", ".jpg"})},
        {"only commas and blanks", row(Kind::fileExtension, QStringLiteral(" , ,")), RuleCondition::fileExtension({})},
        {"a line break is not a blank", row(Kind::fileExtension, QStringLiteral("pdf\n")),
         RuleCondition::fileExtension({"pdf\n"})},
        {"pattern as typed", row(Kind::namePattern, QStringLiteral(" Invoice* ")),
         RuleCondition::namePattern(" Invoice* ")},
        {"1.5 MB", row(Kind::sizeGreater, {}, 1.5), RuleCondition::size(SizeComparison::greaterThan, 1'500'000)},
        {"8.2 MB drops the fraction of its product", row(Kind::sizeLess, {}, 8.2),
         RuleCondition::size(SizeComparison::lessThan, 8'199'999)},
        {"-2 MB", row(Kind::sizeGreater, {}, -2), RuleCondition::size(SizeComparison::greaterThan, -2'000'000)},
        {"NaN MB reaches no byte count", row(Kind::sizeGreater, {}, nan),
         RuleCondition::size(SizeComparison::greaterThan, 0)},
        {"too large for 64 bits is held to the largest", row(Kind::sizeGreater, {}, 1e300),
         RuleCondition::size(SizeComparison::greaterThan, std::numeric_limits<std::int64_t>::max())},
        {"modified older", row(Kind::modifiedOlder, {}, 0, 0),
         RuleCondition::modified(DateCondition::olderThanDays(0))},
        {"created older", row(Kind::createdOlder, {}, 0, -3),
         RuleCondition::created(DateCondition::olderThanDays(-3))},
        {"modified newer", row(Kind::modifiedNewer, {}, 0, 7),
         RuleCondition::modified(DateCondition::newerThanDays(7))},
        {"folder as typed", row(Kind::sourceFolder, QStringLiteral("/tmp/x ")), RuleCondition::sourceFolder("/tmp/x ")},
    };
    for (const Case& c : cases) EXPECT_EQ(c.row.condition(), c.expected) << c.what;

    // condition() gives a number even for NaN, so only sizeFits() tells such a row from a real
    // size. Losing a fraction of a byte still counts as fitting; -1e300 lies below the smallest
    // 64-bit value.
    EXPECT_TRUE(row(Kind::sizeGreater, {}, 8.2).sizeFits());
    EXPECT_FALSE(row(Kind::sizeGreater, {}, nan).sizeFits());
    EXPECT_FALSE(row(Kind::sizeLess, {}, -1e300).sizeFits());
    EXPECT_TRUE(row(Kind::fileExtension, {}, nan).sizeFits());  // the size of another kind does not count
}

TEST(RuleFormTest, StoredConditionsLoadAsRows) {
    struct Case {
        RuleCondition stored;
        Kind kind;
        QString text;
        double megabytes;
        std::int64_t days;
    };
    // No row kind stands for "created newer" or for a date range, so both load as the
    // modifiedOlder row with its default 30 days; the stored 7 is not carried over. Sizes are
    // divided back, 1,500,000 bytes to 1.5.
    const std::vector<Case> cases{
        {RuleCondition::fileExtension({"pdf", "png"}), Kind::fileExtension, "pdf, png", 100, 30},
        {RuleCondition::size(SizeComparison::greaterThan, 100'000'000), Kind::sizeGreater, "", 100, 30},
        {RuleCondition::size(SizeComparison::lessThan, 1'500'000), Kind::sizeLess, "", 1.5, 30},
        {RuleCondition::created(DateCondition::newerThanDays(7)), Kind::modifiedOlder, "", 100, 30},
        {RuleCondition::modified(DateCondition::between({}, {})), Kind::modifiedOlder, "", 100, 30},
        {RuleCondition::modified(DateCondition::newerThanDays(7)), Kind::modifiedNewer, "", 100, 7},
        {RuleCondition::created(DateCondition::olderThanDays(9)), Kind::createdOlder, "", 100, 9},
    };
    for (const Case& c : cases) {
        const EditableCondition loaded = EditableCondition::from(c.stored);
        EXPECT_EQ(loaded.kind, c.kind);
        EXPECT_EQ(loaded.text, c.text);
        EXPECT_DOUBLE_EQ(loaded.megabytes, c.megabytes);
        EXPECT_EQ(loaded.days, c.days);
    }
    // A kind switched back and forth keeps its values.
    EditableCondition switched = EditableCondition::from(RuleCondition::fileExtension({"pdf"}));
    // Only the kind changes here; the text "pdf" stays and is now read as a pattern.
    switched.kind = Kind::namePattern;
    EXPECT_EQ(switched.condition(), RuleCondition::namePattern("pdf"));
}

TEST(RuleFormTest, FormAndRuleConvertBothWays) {
    const OrganizationRule stored = storedRule();
    RuleForm form;
    form.load(stored);
    // Nothing was edited, so the result must equal the stored rule in full, or merely opening a
    // rule would count as a change.
    EXPECT_EQ(form.editedRule(stored), stored);
    // The other actions' fields keep their starting values.
    EXPECT_EQ(form.nameTemplate, "{date} {name}");
    EXPECT_EQ(form.dateFormat, "yyyy/MM");
    EXPECT_TRUE(form.useCreation);
    EXPECT_EQ(form.subfolder, "Sorted");

    // Move → Rename → Move with the folder untouched ends where it began.
    form.actionKind = ActionKind::rename;
    EXPECT_EQ(form.editedRule(stored).action, RuleAction::rename("{date} {name}"));
    form.actionKind = ActionKind::move;
    EXPECT_EQ(form.editedRule(stored), stored);
    form.actionKind = ActionKind::subfolder;
    EXPECT_EQ(form.editedRule(stored).action, RuleAction::groupIntoSubfolder("Sorted"));
    form.actionKind = ActionKind::dateFolders;
    // Date folders share the destination field with the move action, so the loaded folder
    // reappears here beside the starting format.
    EXPECT_EQ(form.editedRule(stored).action,
              RuleAction::moveToDateFolders("/home/me/Documents/PDF", "yyyy/MM", true));

    // Blanks around the name are not a change; line breaks stay.
    form.actionKind = ActionKind::move;
    form.name = QStringLiteral("  PDFs\t");
    EXPECT_EQ(form.editedRule(stored), stored);
    form.name = QStringLiteral("PDFs\n");
    EXPECT_EQ(form.editedRule(stored).name, "PDFs\n");

    // The stored rule's id and on state are kept whatever the form holds.
    OrganizationRule off = stored;
    // The form is loaded from the enabled rule but applied to the disabled one: the on state must
    // come from the argument of editedRule().
    off.isEnabled = false;
    form.load(stored);
    EXPECT_FALSE(form.editedRule(off).isEnabled);
    EXPECT_EQ(form.editedRule(off).id, stored.id);
}

TEST(RuleFormTest, CompletenessOfTheForm) {
    struct Case {
        const char* what;
        std::function<void(RuleForm&)> change;
        bool valid;
    };
    const std::vector<Case> cases{
        {"as loaded", [](RuleForm&) {}, true},
        {"name of blanks", [](RuleForm& f) { f.name = QStringLiteral(" \t\u2003"); }, false},
        {"no folder to look in", [](RuleForm& f) { f.sources.clear(); }, false},
        {"destination of a single slash", [](RuleForm& f) { f.folder = "/"; }, true},
        {"destination with a leading space", [](RuleForm& f) { f.folder = " /tmp"; }, false},
        {"relative destination", [](RuleForm& f) { f.folder = "tmp"; }, false},
        {"rename template", [](RuleForm& f) { f.actionKind = ActionKind::rename; }, true},
        {"rename template with a slash",
         [](RuleForm& f) {
             f.actionKind = ActionKind::rename;
             f.nameTemplate = "a/{name}";
         },
         false},
        {"empty subfolder",
         [](RuleForm& f) {
             f.actionKind = ActionKind::subfolder;
             f.subfolder = "";
         },
         false},
        {"subfolder .",
         [](RuleForm& f) {
             f.actionKind = ActionKind::subfolder;
             // As path components, "." means the folder itself and ".." its parent, so neither
             // names a subfolder.
             f.subfolder = ".";
         },
         false},
        {"subfolder ..",
         [](RuleForm& f) {
             f.actionKind = ActionKind::subfolder;
             f.subfolder = "..";
         },
         false},
        {"subfolder with a slash",
         [](RuleForm& f) {
             f.actionKind = ActionKind::subfolder;
             f.subfolder = "a/b";
         },
         false},
        {"a size that is no byte count",
         [](RuleForm& f) { f.conditions.push_back(row(Kind::sizeGreater, {}, std::nan(""))); }, false},
        {"a size of -2 MB", [](RuleForm& f) { f.conditions.push_back(row(Kind::sizeLess, {}, -2)); }, true},
    };
    for (const Case& c : cases) {
        // A fresh form for each case keeps one case's change from reaching the next.
        RuleForm form;
        form.load(storedRule());
        c.change(form);
        EXPECT_EQ(form.isValid(), c.valid) << c.what;
    }
}

}  // namespace
}  // namespace stellwick::testing
