/*
 * Covers the value types that file operations pass around: kinds, statuses and policies with their
 * text forms, the journal record and its JSON, the expected state of an item, requests, and the
 * result of a batch. Records go to JSON and back and must come out equal, while damaged JSON must
 * read as no record at all. Apart from the test that reads a file's current state, everything
 * works on values in memory.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <unordered_set>

#include "Kestrune/fileops/BatchOperationResult.hpp"
#include "Kestrune/fileops/CollisionPolicy.hpp"
#include "Kestrune/fileops/ExpectedItemState.hpp"
#include "Kestrune/fileops/FileOperationKind.hpp"
#include "Kestrune/fileops/FileOperationRecord.hpp"
#include "Kestrune/fileops/FileOperationRequest.hpp"
#include "Kestrune/fileops/FileOperationStatus.hpp"
#include "tests/support/TestSupport.hpp"

namespace kestrune {
namespace {

using namespace std::chrono_literals;

// A record with every field set to a value that is easy to lose on the way through JSON; the tests
// below remove or damage parts of it.
FileOperationRecord fullRecord() {
    FileOperationRecord record;
    record.id = Uuid::random();
    // Nine fractional digits: a date kept as a double of seconds, or cut to milliseconds, would
    // not compare equal after reading.
    record.date = FileOperationRecord::Clock::time_point(1'700'000'000'123'456'789ns);
    record.kind = FileOperationKind::cloudDelete;
    record.sourcePath = "/Users/x/Report “final”.pdf";
    record.destinationPath = "/Users/x/.Trash/Report.pdf";
    record.status = FileOperationStatus::succeeded;
    record.isReversible = true;
    record.message = "Finished just before the app stopped.";
    record.batchID = Uuid::random();
    // A negative device shows that the sign survives.
    record.destinationDevice = -2;
    // Above the signed 64-bit maximum of about 9.22e18 yet below 2^64, so the inode has to stay
    // unsigned all the way through.
    record.destinationInode = 18'000'000'000'000'000'000ull;
    return record;
}

TEST(FileOperationKind, RawValuesTitlesAndParsing) {
    ASSERT_EQ(allFileOperationKinds.size(), 7u);
    EXPECT_EQ(allFileOperationKinds.front(), FileOperationKind::copy);
    EXPECT_EQ(allFileOperationKinds.back(), FileOperationKind::cloudDelete);
    // Each raw value must parse back to its own kind; a kind added without its text form would
    // fail here.
    for (FileOperationKind kind : allFileOperationKinds) EXPECT_EQ(fileOperationKind(rawValue(kind)), kind);
    EXPECT_EQ(rawValue(FileOperationKind::createFolder), "createFolder");
    EXPECT_EQ(title(FileOperationKind::trash), "Move to Trash");
    EXPECT_EQ(title(FileOperationKind::createFolder), "New Folder");
    EXPECT_EQ(title(FileOperationKind::cloudDelete), "Delete from Cloud Drive");
    // Parsing is exact: another letter case, or a near word such as “delete”, gives nullopt, not
    // the closest kind.
    EXPECT_EQ(fileOperationKind("Copy"), std::nullopt);
    EXPECT_EQ(fileOperationKind("delete"), std::nullopt);
    EXPECT_EQ(fileOperationKind("cloudDelete"), FileOperationKind::cloudDelete);

    EXPECT_EQ(fileOperationStatus("skipped"), FileOperationStatus::skipped);
    EXPECT_EQ(fileOperationStatus("Pending"), std::nullopt);
    EXPECT_EQ(rawValue(FileOperationStatus::undone), "undone");
    EXPECT_EQ(collisionPolicy("keepBoth"), CollisionPolicy::keepBoth);
    EXPECT_EQ(collisionPolicy("replace"), std::nullopt);
    EXPECT_EQ(allCollisionPolicies[0], CollisionPolicy::fail);
}

TEST(FileOperationRecord, JsonRoundTripsWithEveryFieldExactly) {
    const FileOperationRecord record = fullRecord();
    const nlohmann::json json = toJson(record);
    EXPECT_EQ(json["kind"], "cloudDelete");
    EXPECT_EQ(json["status"], "succeeded");
    EXPECT_EQ(json["id"], record.id.string());
    EXPECT_EQ(json["date"], "2023-11-14T22:13:20.123456789Z");
    // Goes through real text, not just the json object, so number formatting and string escaping
    // are tested as well.
    EXPECT_EQ(fileOperationRecord(nlohmann::json::parse(json.dump())), record);
}

TEST(FileOperationRecord, AbsentOptionalsAreLeftOutAndReadBackAbsent) {
    FileOperationRecord record = fullRecord();
    record.destinationPath.reset();
    record.message.reset();
    record.batchID.reset();
    record.destinationDevice.reset();
    record.destinationInode.reset();
    const nlohmann::json json = toJson(record);
    for (const char* key : {"destinationPath", "message", "batchID", "destinationDevice", "destinationInode"}) {
        EXPECT_FALSE(json.contains(key)) << key;
    }
    // The six keys that remain are id, date, kind, sourcePath, status and isReversible; absent
    // values are left out, not written as null.
    EXPECT_EQ(json.size(), 6u);
    EXPECT_EQ(fileOperationRecord(json), record);
}

// One bad field rejects the whole record, so a reader never gets one that is half filled.
TEST(FileOperationRecord, MalformedJsonReadsAsNone) {
    const nlohmann::json good = toJson(fullRecord());
    struct Case {
        const char* name;
        nlohmann::json json;
    };
    std::vector<Case> cases;
    // Each round removes a single required key from a good record, so no other fault can explain
    // the rejection.
    for (const char* key : {"id", "date", "kind", "sourcePath", "status", "isReversible"}) {
        nlohmann::json missing = good;
        missing.erase(key);
        cases.push_back({key, missing});
    }
    auto with = [&](const char* key, nlohmann::json value) {
        nlohmann::json changed = good;
        changed[key] = std::move(value);
        return changed;
    };
    cases.push_back({"kind in another letter case", with("kind", "Copy")});
    cases.push_back({"unknown status", with("status", "done")});
    cases.push_back({"id not a UUID", with("id", "1234")});
    cases.push_back({"date not a date", with("date", "yesterday")});
    cases.push_back({"reversible as a number", with("isReversible", 1)});
    cases.push_back({"inode as text", with("destinationInode", "12")});
    // Device and inode identify an item only as a pair: both may be absent, but one alone makes
    // the record malformed.
    nlohmann::json halfIdentity = good;
    halfIdentity.erase("destinationInode");
    cases.push_back({"device without inode", halfIdentity});
    cases.push_back({"not an object", nlohmann::json::array()});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fileOperationRecord(c.json), std::nullopt);
    }
}

TEST(ExpectedItemState, EqualityIsExactAndCurrentReadsTheItem) {
    const ExpectedItemState state{"/a", 10, 1'700'000'000.0};
    ExpectedItemState nearby = state;
    // Half a millisecond. Doubles near 1.7e9 are about 2.4e-7 apart, so the difference survives
    // the addition and exact comparison must see it.
    nearby.modified += 0.0005;
    EXPECT_NE(state, nearby);
    // Needs a hash that agrees with equality: the repeated state collapses, the nearby one stays,
    // leaving two.
    std::unordered_set<ExpectedItemState> set{state, nearby, state};
    EXPECT_EQ(set.size(), 2u);

    testing::TemporaryDirectory root;
    const std::string file = testing::writeFile(root / "file.txt", "12345");
    const auto current = ExpectedItemState::current(file);
    ASSERT_TRUE(current);
    EXPECT_EQ(current->path, file);
    EXPECT_EQ(current->size, 5);
    // The time is in seconds since 1970, where 1.6e9 falls in September 2020, so a file written
    // just now lies above it.
    EXPECT_GT(current->modified, 1.6e9);
    EXPECT_EQ(ExpectedItemState::current(root / "missing"), std::nullopt);
}

TEST(FileOperationRequest, EqualityAndSourcePathByCase) {
    using Request = FileOperationRequest;
    const Request copy{Request::Copy{"/a", "/b", CollisionPolicy::fail}};
    // The extra parentheses keep the commas inside the braces from being read by the preprocessor
    // as macro arguments.
    EXPECT_EQ(copy, (Request{Request::Copy{"/a", "/b", CollisionPolicy::fail}}));
    EXPECT_NE(copy, (Request{Request::Copy{"/a", "/b", CollisionPolicy::keepBoth}}));
    EXPECT_NE(copy, (Request{Request::Move{"/a", "/b", CollisionPolicy::fail}}));
    // Same path, yet different requests: the alternative itself counts, because the two are held
    // to different protection rules.
    EXPECT_NE((Request{Request::Trash{"/a"}}), (Request{Request::TrashAppData{"/a"}}));
    EXPECT_EQ(copy.sourcePath(), "/a");
    EXPECT_EQ((Request{Request::Rename{"/x/old", "new"}}).sourcePath(), "/x/old");
    EXPECT_EQ((Request{Request::DeleteFromCloud{"/c"}}).sourcePath(), "/c");
}

TEST(BatchOperationResult, SplitsOutcomesKeepingTheirOrder) {
    BatchOperationResult result;
    result.batchID = Uuid::random();
    result.wasCancelled = true;
    // Failure is placed between two successes to show that both filtered lists keep request order.
    // The records are all absent, so success is judged by the result alone.
    result.outcomes = {
        {"/a", std::string("/t/a"), std::nullopt},
        {"/b", Unexpected(FileOperationError::sourceMissing("/b")), std::nullopt},
        {"/c", std::string("/t/c"), std::nullopt},
    };
    const auto succeeded = result.succeededOutcomes();
    const auto failed = result.failedOutcomes();
    ASSERT_EQ(succeeded.size(), 2u);
    EXPECT_EQ(succeeded[0].sourcePath, "/a");
    EXPECT_EQ(succeeded[1].sourcePath, "/c");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].error(), FileOperationError::sourceMissing("/b"));
    EXPECT_EQ(succeeded[0].error(), std::nullopt);
    EXPECT_TRUE(succeeded[0].succeeded());
}

}  // namespace
}  // namespace kestrune
