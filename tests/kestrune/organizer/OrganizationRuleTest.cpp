/*
 * Pins down how an OrganizationRule is written as JSON, read back, compared, hashed, summed up in
 * words and offered as samples. The JSON tests start from fullRule: encodeOrganizationRule turns
 * it into text, Json::parse opens that text for checks or edits, and decodeOrganizationRule must
 * give back an equal rule or one error with a kind, a path and a description. Tests reach into the
 * rule's conditions by index, so their order ties the helper to the tests. The summary test
 * depends on a time zone and a locale override that must stand before the summaries are built.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include <nlohmann/json.hpp>

#include "Kestrune/foundation/UserLocale.hpp"
#include "Kestrune/organizer/OrganizationRule.hpp"
#include "tests/kestrune/organizer/ScopedTimeZone.hpp"

namespace kestrune {
namespace {

using Json = nlohmann::json;

// Other tests rely on positions in this list: index 3 is the size, 4 the created age and 6 the
// date range, so a new condition belongs at the end. The size is the largest signed 64-bit number,
// and the day count of -3 shows that a negative age has to survive as well.
OrganizationRule fullRule() {
    return OrganizationRule{
        *Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"),
        "Everything / at once",
        false,
        {"/home/u/Downloads", "/home/u/Desktop"},
        true,
        {RuleCondition::fileExtension({"pdf", ".PNG"}), RuleCondition::fileCategory(FileCategory::diskImage),
         RuleCondition::namePattern("IMG_*"), RuleCondition::size(SizeComparison::lessThan, 9223372036854775807LL),
         RuleCondition::created(DateCondition::olderThanDays(-3)),
         RuleCondition::modified(DateCondition::newerThanDays(30)),
         // Later date first and fractions of a second: both must come back as they were.
         RuleCondition::modified(DateCondition::between(Instant{731000000.123456789}, Instant{-12.5})),
         RuleCondition::sourceFolder("/home/u/Downloads/x")},
        RuleAction::moveToDateFolders("/home/u/Pictures/Organized", "yyyy/MM", true),
        true};
}

// A valid document with one part replaced, for the failure table.
Json documentWith(const std::string& key, Json value) {
    // Starting from the encoder's own output keeps the rest of the document valid, so a failed
    // read can be put down to the one key that was changed.
    Json document = Json::parse(*encodeOrganizationRule(fullRule()));
    // Null stands for removal, so documentWith("id", nullptr) gives a document without "id". An
    // explicit JSON null therefore cannot be placed through this helper.
    if (value.is_null()) {
        document.erase(key);
    } else {
        document[key] = std::move(value);
    }
    return document;
}

TEST(OrganizationRule, EveryCaseSurvivesAWriteAndARead) {
    // One action of each kind takes its turn in the same full rule. A new kind of action needs an
    // entry here, as nothing makes the list grow by itself.
    std::vector<RuleAction> actions{RuleAction::moveTo("/a"),
                                    RuleAction::copyTo("/b"),
                                    RuleAction::rename("{date} {name}"),
                                    RuleAction::moveToDateFolders("/c", "yyyy-MM", false),
                                    RuleAction::moveToTypeFolders("/d"),
                                    RuleAction::groupIntoSubfolder("Archives")};
    for (const RuleAction& action : actions) {
        OrganizationRule rule = fullRule();
        rule.action = action;
        const auto json = encodeOrganizationRule(rule);
        // The ASSERT forms end the test at once, which matters because the next lines dereference
        // the result.
        ASSERT_TRUE(json.has_value());
        const auto read = decodeOrganizationRule(*json);
        ASSERT_TRUE(read.has_value()) << read.error().description;
        EXPECT_EQ(*read, rule);
    }

    // The opposite extreme: empty texts and empty lists, with the flags set the other way round
    // from fullRule.
    const OrganizationRule empty{Uuid::random(), "", true, {}, false, {}, RuleAction::moveTo(""), false};
    const std::string json = *encodeOrganizationRule(empty);
    // Empty lists have to be written as [] and not left out, since a document without one of these
    // keys is refused when read.
    EXPECT_EQ(Json::parse(json)["conditions"], Json::array());
    EXPECT_EQ(Json::parse(json)["sourceFolders"], Json::array());
    EXPECT_EQ(*decodeOrganizationRule(json), empty);
}

TEST(OrganizationRule, DocumentHasTheStoredShape) {
    const std::string json = *encodeOrganizationRule(fullRule());
    // These searches work on the raw text, so they hold only while no text inside fullRule
    // contains a comma or a closing quote and colon followed by a space.
    EXPECT_EQ(json.find("\": "), std::string::npos) << "written compactly";
    EXPECT_EQ(json.find(", "), std::string::npos) << "written compactly";
    // Slashes are written as \/ in the stored text. This has to be checked before parsing, because
    // a parser turns \/ back into / and the difference is gone.
    EXPECT_NE(json.find(R"("\/home\/u\/Downloads")"), std::string::npos) << json;

    const Json document = Json::parse(json);
    EXPECT_EQ(document["id"], "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    // The payload of a case sits under "_0", "_1" and so on when its values have no names, whereas
    // the action below uses named keys such as "base". The full 64-bit size is written as a plain
    // number.
    EXPECT_EQ(document["conditions"][3], Json::parse(R"({"size":{"_0":"lessThan","_1":9223372036854775807}})"));
    EXPECT_EQ(document["conditions"][4], Json::parse(R"({"created":{"_0":{"olderThanDays":{"_0":-3}}}})"));
    // Compared exactly, without a tolerance: the seconds must be written with enough digits to
    // give back the same double.
    EXPECT_EQ(document["conditions"][6]["modified"]["_0"]["between"]["_0"], 731000000.123456789);
    EXPECT_EQ(document["action"], Json::parse(R"({"moveToDateFolders":
        {"base":"/home/u/Pictures/Organized","format":"yyyy/MM","useCreationDate":true}})"));
}

TEST(OrganizationRule, ReadingAcceptsWhatOtherWritersProduce) {
    Json document = Json::parse(*encodeOrganizationRule(fullRule()));
    // The lower-case id must read as the same Uuid that the encoder writes in upper case.
    document["id"] = "e621e1f8-c36c-495a-93fc-0c247a3e6e5f";
    // Unknown keys are skipped both at the top level and beside a condition's case key, so
    // documents with additions remain readable.
    document["comment"] = "ignored";
    document["conditions"][0]["note"] = "ignored beside the case key";
    // Dumped as -3.0, a whole number with a decimal point, which counts as -3 days. The failure
    // table below has the other side, where 1.5 is refused.
    document["conditions"][4]["created"]["_0"]["olderThanDays"]["_0"] = -3.0;
    // dump writes plain slashes where the encoder writes \/, so this read also shows that both
    // spellings give the same paths.
    const auto read = decodeOrganizationRule(document.dump());
    ASSERT_TRUE(read.has_value()) << read.error().description;
    EXPECT_EQ(*read, fullRule());
}

// One row of the failure table: a damaged document and the error that reading it must give.
struct FailureCase {
    const char* name;
    Json document;
    RuleDecodingError::Kind kind;
    const char* codingPath;  // "" when any place will do
};

TEST(OrganizationRule, DamagedDocumentsFailAsAWhole) {
    const Json sizeAndName = Json::parse(R"({"size":{"_0":"lessThan","_1":1},"namePattern":{"_0":"x"}})");
    // Replaces the whole condition list by the one given, so a bad condition is found at index 0
    // and its path is ".conditions[0]".
    auto withCondition = [](Json condition) {
        return documentWith("conditions", Json::array({std::move(condition)}));
    };
    // Shared by three rows: two known case keys, none at all, and an action whose key is unknown.
    // "archive" is not counted as a case, so that document ends up with zero keys, the same as an
    // empty object.
    const std::string oneKey = "Invalid number of keys found, expected one.";
    // The rows separate four kinds of damage: a wrong shape or type, a value that does not fit, a
    // missing key and a malformed id. The size 9223372036854775808 is one more than the largest
    // signed 64-bit number, so it has to be refused rather than wrapped or rounded.
    std::vector<FailureCase> cases{
        {"two case keys", withCondition(sizeAndName), RuleDecodingError::Kind::typeMismatch, ".conditions[0]"},
        {"no case key", withCondition(Json::object()), RuleDecodingError::Kind::typeMismatch, ".conditions[0]"},
        {"unknown action", documentWith("action", Json::parse(R"({"archive":{"folder":"/a"}})")),
         RuleDecodingError::Kind::typeMismatch, ".action"},
        {"fractional days", withCondition(Json::parse(R"({"modified":{"_0":{"olderThanDays":{"_0":1.5}}}})")),
         RuleDecodingError::Kind::dataCorrupted, ""},
        {"bytes above 64 bits", withCondition(Json::parse(R"({"size":{"_0":"lessThan","_1":9223372036854775808}})")),
         RuleDecodingError::Kind::dataCorrupted, ""},
        {"display name as category", withCondition(Json::parse(R"({"fileCategory":{"_0":"Images"}})")),
         RuleDecodingError::Kind::dataCorrupted, ""},
        {"unknown comparison", withCondition(Json::parse(R"({"size":{"_0":"equal","_1":1}})")),
         RuleDecodingError::Kind::dataCorrupted, ""},
        {"payload key missing", documentWith("action", Json::parse(R"({"moveToDateFolders":{"base":"/a","format":"y"}})")),
         RuleDecodingError::Kind::keyNotFound, ""},
        {"number as Bool", documentWith("isEnabled", 1), RuleDecodingError::Kind::typeMismatch, ".isEnabled"},
        {"invalid id", documentWith("id", "E621E1F8"), RuleDecodingError::Kind::dataCorrupted, ".id"},
    };
    // No key has a default: taking out any one of these eight makes the read fail. A new required
    // field should be added to this list.
    for (const char* key : {"id", "name", "isEnabled", "sourceFolders", "includeSubfolders", "conditions", "action",
                            "runsAutomatically"}) {
        // The nullptr becomes a JSON null, which documentWith takes as an order to erase the key.
        // The path is left open here.
        cases.push_back({key, documentWith(key, nullptr), RuleDecodingError::Kind::keyNotFound, ""});
    }
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = decodeOrganizationRule(c.document.dump());
        // error() may be asked for only when there is no value, so a row that reads successfully
        // has to stop the test here.
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error().kind, c.kind) << read.error().description;
        // Wrapped in string_view to compare the characters; comparing the bare pointers would
        // compare addresses.
        if (std::string_view(c.codingPath) != "") {
            EXPECT_EQ(read.error().codingPath, c.codingPath);
        }
        // The number given for isEnabled is also a typeMismatch, but it has nothing to do with
        // case keys, so its description is not held to the shared text.
        if (c.kind == RuleDecodingError::Kind::typeMismatch && std::string_view(c.codingPath) != ".isEnabled") {
            EXPECT_EQ(read.error().description, oneKey);
        }
    }
    // Text that breaks off and a top level that is not an object must come back as errors,
    // whichever kind they are.
    EXPECT_FALSE(decodeOrganizationRule("{\"id\": ").has_value());
    EXPECT_FALSE(decodeOrganizationRule("[]").has_value());
}

TEST(OrganizationRule, EqualityAndHashCoverEveryFieldInOrder) {
    const OrganizationRule rule = fullRule();
    const OrganizationRule copy = rule;
    EXPECT_EQ(copy, rule);
    // Equal rules must have equal hashes, or an unordered container could miss a rule it already
    // holds.
    EXPECT_EQ(std::hash<OrganizationRule>{}(copy), std::hash<OrganizationRule>{}(rule));

    OrganizationRule switchedOff = rule;
    switchedOff.isEnabled = !rule.isEnabled;
    OrganizationRule reordered = rule;
    // The same conditions in another order make a different rule.
    std::swap(reordered.conditions[0], reordered.conditions[1]);
    OrganizationRule otherDate = rule;
    // Index 6 is the date range in fullRule. Only its second bound moves, from -12.5 to -12.25, so
    // equality has to look at both bounds and at fractions.
    otherDate.conditions[6] =
        RuleCondition::modified(DateCondition::between(Instant{731000000.123456789}, Instant{-12.25}));
    OrganizationRule otherFlag = rule;
    // std::get throws if the action is of another kind, so fullRule has to keep its date folder
    // action.
    std::get<RuleAction::MoveToDateFolders>(otherFlag.action.value).useCreationDate = false;
    const std::unordered_set<OrganizationRule> distinct{rule, switchedOff, reordered, otherDate, otherFlag};
    // Equality decides this count. Two unequal rules whose hashes happen to collide would still be
    // held apart, so the test does not fail by chance.
    EXPECT_EQ(distinct.size(), 5U);
    for (const OrganizationRule& other : {switchedOff, reordered, otherDate, otherFlag}) EXPECT_NE(other, rule);
}

TEST(OrganizationRule, SummariesDescribeActionsAndConditions) {
    const testing::ScopedTimeZone zone("UTC0");
    UserLocale::setOverride("en_US");
    // 2024-03-05 12:00 and 2023-12-31 23:00 UTC, as seconds since 2001.
    const Instant march5 = Instant::fromUnixSeconds(1709640000);
    // One hour before midnight in UTC: a zone just an hour or more to the east would already show
    // Jan 1, 2024, so the fixed zone matters.
    const Instant newYearsEve = Instant::fromUnixSeconds(1704063600);
    // The summaries are built here, while the zone and locale are in force. Folders are shown by
    // their last component with a trailing slash ignored, so "/a/Backup/" gives "Backup", while
    // "/" stays as it is. Extensions get a dot in front even if they have one, hence "..pdf".
    // Sizes count in decimal units: 1,500,000 bytes are 1.5 MB. A date range keeps the order it
    // was given, even with the later date first.
    const std::pair<std::string, std::string> cases[] = {
        {RuleAction::moveTo("/Users/u/Documents/PDF").summary(), "Move to PDF"},
        {RuleAction::moveTo("/").summary(), "Move to /"},
        {RuleAction::moveTo("").summary(), "Move to "},
        {RuleAction::copyTo("/a/Backup/").summary(), "Copy to Backup"},
        {RuleAction::rename("{date} {name}").summary(), "Rename to “{date} {name}”"},
        {RuleAction::moveToDateFolders("/Users/u/Pictures/Organized", "yyyy/MM", true).summary(),
         "Move to Organized/yyyy/MM"},
        {RuleAction::moveToTypeFolders("/Users/u/Downloads/Sorted").summary(), "Move to Sorted/<Type>"},
        {RuleAction::groupIntoSubfolder("Archives").summary(), "Group into subfolder “Archives”"},
        {RuleCondition::fileExtension({"pdf", "PNG"}).summary(), "Extension is .pdf, .PNG"},
        {RuleCondition::fileExtension({".pdf"}).summary(), "Extension is ..pdf"},
        {RuleCondition::fileExtension({}).summary(), "Extension is "},
        {RuleCondition::fileCategory(FileCategory::image).summary(), "Type is Images"},
        {RuleCondition::namePattern("IMG_*").summary(), "Name matches “IMG_*”"},
        {RuleCondition::size(SizeComparison::greaterThan, 100'000'000).summary(), "Size > 100 MB"},
        {RuleCondition::size(SizeComparison::lessThan, 1'500'000).summary(), "Size < 1.5 MB"},
        {RuleCondition::modified(DateCondition::olderThanDays(30)).summary(), "Modified more than 30 days ago"},
        {RuleCondition::created(DateCondition::newerThanDays(7)).summary(), "Created within 7 days"},
        {RuleCondition::created(DateCondition::between(march5, newYearsEve)).summary(),
         "Created between Mar 5, 2024 and Dec 31, 2023"},
        {RuleCondition::sourceFolder("/Users/u/Downloads/").summary(), "In folder Downloads"},
    };
    // The table already holds finished strings, so the override can go before the checks.
    UserLocale::setOverride("");
    for (const auto& [actual, expected] : cases) EXPECT_EQ(actual, expected);
}

TEST(OrganizationRule, SamplesAreBuiltForTheHomeAsGiven) {
    const auto samples = OrganizationRule::samples("/Users/u");
    // The checks below index up to 4, so a shorter list has to end the test here.
    ASSERT_EQ(samples.size(), 5U);
    std::vector<std::string> names;
    for (const OrganizationRule& rule : samples) {
        names.push_back(rule.name);
        EXPECT_TRUE(rule.isEnabled);
        // Samples are switched on but must not start working on a user's files by themselves.
        EXPECT_FALSE(rule.runsAutomatically);
        EXPECT_FALSE(rule.includeSubfolders);
        EXPECT_EQ(rule.sourceFolders, std::vector<std::string>{"/Users/u/Downloads"});
    }
    // The order counts too, since the checks below pick samples by position.
    EXPECT_EQ(names, (std::vector<std::string>{"PDFs to Documents/PDF", "Photos by year and month",
                                               "Group downloaded archives", "Separate videos", "Organize by type"}));
    EXPECT_EQ(samples[0].conditions, std::vector<RuleCondition>{RuleCondition::fileExtension({"pdf"})});
    EXPECT_EQ(samples[0].action, RuleAction::moveTo("/Users/u/Documents/PDF"));
    EXPECT_EQ(samples[1].action, RuleAction::moveToDateFolders("/Users/u/Pictures/Organized", "yyyy/MM", true));
    EXPECT_EQ(samples[3].action, RuleAction::groupIntoSubfolder("Videos"));
    EXPECT_TRUE(samples[4].conditions.empty());
    EXPECT_EQ(samples[4].action, RuleAction::moveToTypeFolders("/Users/u/Downloads/Sorted"));

    // The home is joined as plain text, with no tidying of slashes: "/Users/u/" plus "/Downloads"
    // keeps both of them.
    EXPECT_EQ(OrganizationRule::samples("/Users/u/")[0].sourceFolders[0], "/Users/u//Downloads");
    // Ids are made anew on each call, so a sample cannot be recognized by its id.
    EXPECT_NE(OrganizationRule::samples("/Users/u")[0].id, samples[0].id);
}

}  // namespace
}  // namespace kestrune
