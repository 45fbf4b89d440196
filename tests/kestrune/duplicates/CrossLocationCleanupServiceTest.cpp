/*
 * Tests the removal of duplicates outside a location to be kept, from choosing the copies to
 * moving them to the Trash. The first test checks the choice on made-up paths; the others run the
 * service on real files in a scene that searches for its groups when it is built. Files edited
 * after that no longer match what the search saw, which is how tests provoke skips and stops. A
 * fake probe supplies the drive identity, and a hook can change things right before the first
 * move.
 */
#include "Kestrune/duplicates/CrossLocationCleanupService.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Kestrune/foundation/FileStat.hpp"
#include "tests/kestrune/duplicates/FakeVolumeIdentityProbe.hpp"
#include "tests/kestrune/duplicates/RemovalFixture.hpp"

namespace kestrune {
namespace {

using Skipped = CrossLocationCleanupService::Skipped;
using testing::exists;
using testing::writeFile;

// Reason reported for selected copies that a stopped run never got to, including those in later
// groups.
const std::string leftInPlace = "Left in place: the run stopped early";

DuplicateCandidate file(std::string path) {
    DuplicateCandidate candidate;
    candidate.path = std::move(path);
    return candidate;
}

// In g1 the copy in /keep stays, /protected/a may not go, and the other two are selected. No copy
// of g2 lies in /keep, so none is selected and the group is reported. In g3 both copies are in the
// kept location, and the group with one file is passed over without being reported.
TEST(CrossLocationSelection, PlanSelectsCopiesOutsideTheKeptLocationThatMayGo) {
    const std::vector<DuplicateGroup> groups = {
        {"g1", 1, {file("/keep/a"), file("/other/a"), file("/protected/a"), file("/other/node_modules/a")}, {}},
        {"g2", 1, {file("/other/b"), file("/more/b")}, {}},
        {"g3", 1, {file("/keep/c"), file("/keep/d/c")}, {}},
        {"single", 1, {file("/other/e")}, {}},
    };
    const auto plan = CrossLocationSelection::plan(groups, "/keep/", {"/protected"}, std::nullopt);
    EXPECT_EQ(plan.selection, (std::set<std::string>{"/other/a", "/other/node_modules/a"}));
    EXPECT_EQ(plan.groupsWithoutKeptCopy, std::vector<std::string>{"g2"});
    // With a classifier only personal files go: the tool's copy stays.
    const FileOwnershipClassifier classifier("/home/u", {"/other"});
    EXPECT_EQ(CrossLocationSelection::plan(groups, "/keep", {"/protected"}, classifier).selection,
              std::set<std::string>{"/other/a"});
    // Keeping "/" keeps everything.
    EXPECT_EQ(CrossLocationSelection::plan(groups, "/", {}, std::nullopt), CrossLocationSelection::Plan{});
}

// Two groups: k, s1, s2 and s3 (k kept, the rest selected), then m and t1.
struct CrossLocationScene : testing::RemovalScene {
    CrossLocationScene() {
        for (const char* name : {"/kept/k", "/other/s1", "/other/s2", "/other/s3"}) writeFile(files + name, "first group");
        for (const char* name : {"/kept/m", "/other/t1"}) writeFile(files + name, "second group!!");
        groups = searchGroups(files);
        if (groups.size() != 2) throw std::runtime_error("the fixture should make two groups");
        // Tests use groups[1] for m and t1 and expect the group of k to be handled first, so the
        // order is settled here.
        if (groups[0].files.front().path != files + "/kept/k") std::swap(groups[0], groups[1]);
        probe.answer = [](const std::string&) { return VolumeIdentity{7, "drive"}; };
    }

    [[nodiscard]] CrossLocationCleanupService::Result run(std::stop_token stop = {}) const {
        return CrossLocationCleanupService(*service, probe).trash(selection, groups, {}, stop);
    }

    // Runs `change` once, right before the first move.
    void onFirstMove(std::function<void()> change) {
        // The lambda isn't mutable and may be copied, so the flag lives behind a shared pointer:
        // once set, it holds for later calls and for copies of the hook.
        service->setTestHookBeforeChange([this, change, done = std::make_shared<bool>(false)](const std::string&) {
            if (!*done) change();
            *done = true;
        });
    }

    std::vector<DuplicateGroup> groups;
    // Everything but k and m. The initializer can use `files` because the base class is
    // constructed before the members.
    std::set<std::string> selection = {files + "/other/s1", files + "/other/s2", files + "/other/s3",
                                       files + "/other/t1"};
    testing::FakeVolumeIdentityProbe probe;
};

// The scene is separate from the gtest fixture so that a test can also build scenes of its own, as
// the table of mid-group changes does.
class CrossLocationCleanup : public ::testing::Test, public CrossLocationScene {};

TEST_F(CrossLocationCleanup, UnsafeSelectionsAreRefusedAndAnEmptyOneDoesNothing) {
    selection = {files + "/kept/m", files + "/other/t1"};
    auto refused = run();
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), FileOperationError::underlying("", "Every copy of “m” is selected, but at least one copy "
                                                                  "must stay. Nothing was moved."));
    selection = {"/not/in/any/group"};
    refused = run();
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), FileOperationError::destinationInvalid(
                                   "/not/in/any/group", "the selection would include a protected or unknown file"));
    selection = {};
    const auto nothing = run();
    ASSERT_TRUE(nothing.has_value());
    EXPECT_EQ(*nothing, CrossLocationCleanupService::Outcome{});
    // One scene served all three runs, so an empty journal shows that the two refusals recorded no
    // move either.
    EXPECT_TRUE(journalRecords().empty());
}

TEST_F(CrossLocationCleanup, EveryCopyGoesWhileTheKeeperHoldsAndHardLinkedCopiesFreeNothing) {
    // The second name keeps the data of s3 alive after the move, so s3 is trashed but adds nothing
    // to bytesTrashed.
    ASSERT_EQ(::link((files + "/other/s3").c_str(), (temp / "s3-elsewhere").c_str()), 0);
    writeFile(files + "/other/s2", "FIRST GROUP");  // edited after the comparison
    // Measured before the run, as these paths are gone afterwards.
    const std::int64_t freed = FileStat::lstat(files + "/other/s1")->allocatedSize +
                               FileStat::lstat(files + "/other/t1")->allocatedSize;
    const auto result = run();
    ASSERT_TRUE(result.has_value());
    std::vector<std::string> moved;
    for (const FileOperationRecord& record : result->trashed) {
        moved.push_back(record.sourcePath);
        EXPECT_EQ(record.batchID, result->trashed.front().batchID);
    }
    EXPECT_EQ(moved, (std::vector<std::string>{files + "/other/s1", files + "/other/s3", files + "/other/t1"}));
    EXPECT_EQ(result->skipped,
              (std::vector<Skipped>{{files + "/other/s2", "Changed or missing since the duplicate scan"}}));
    EXPECT_EQ(result->bytesTrashed, freed);
    EXPECT_EQ(result->stoppedReason, std::nullopt);
    EXPECT_TRUE(exists(files + "/kept/k"));
    EXPECT_EQ(journalRecords().size(), 3U);
}

// The change comes after s1 has passed its checks and right before its move, so s1 still goes. The
// next check finds the change and ends the whole run: s2 and s3 stay, and so does t1, although its
// own keeper m was never touched.
TEST_F(CrossLocationCleanup, TheRunStopsWhenTheKeeperOrItsDriveChangesMidGroup) {
    struct Case {
        const char* name;
        std::function<void(CrossLocationScene&)> change;
        std::string stoppedReason;
    };
    const Case cases[] = {
        {"drive unplugged",
         [](CrossLocationScene& t) {
             ASSERT_EQ(::unlink((t.files + "/kept/k").c_str()), 0);
             t.probe.answer = [](const std::string&) { return std::nullopt; };
         },
         "The copy being kept (“k”) is no longer available, so nothing more was removed. Is its drive still "
         "connected?"},
        {"keeper edited", [](CrossLocationScene& t) { writeFile(t.files + "/kept/k", "FIRST GROUP, LONGER"); },
         "The copy being kept (“k”) changed, so nothing more was removed."},
        {"keeper replaced by a file of the same size and time",
         [](CrossLocationScene& t) {
             // The twin is also 11 bytes long and takes over both timestamps before it is renamed
             // onto the keeper. Size and modification time thus look unchanged, and the service
             // has to notice by something else, such as the inode or the content.
             const std::string keeper = t.files + "/kept/k";
             const std::string twin = writeFile(t.temp / "twin", "FIRST GROUP");
             struct stat original {};
             ASSERT_EQ(::lstat(keeper.c_str(), &original), 0);
             const struct timespec same[2] = {original.st_atim, original.st_mtim};
             ASSERT_EQ(::utimensat(AT_FDCWD, twin.c_str(), same, 0), 0);
             ASSERT_EQ(::rename(twin.c_str(), keeper.c_str()), 0);
         },
         "The copy being kept (“k”) changed, so nothing more was removed."},
        {"another drive with the same device",
         [](CrossLocationScene& t) {
             // The device number stays 7 and only the second value disappears, which must count as
             // a different drive.
             t.probe.answer = [](const std::string&) { return VolumeIdentity{7, std::nullopt}; };
         },
         "The drive holding the copy being kept changed, so nothing more was removed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CrossLocationScene fresh;  // files, journal and service of its own per row
        fresh.onFirstMove([&fresh, &c] { c.change(fresh); });
        const auto result = fresh.run();
        ASSERT_TRUE(result.has_value());
        ASSERT_EQ(result->trashed.size(), 1U);
        EXPECT_EQ(result->trashed[0].sourcePath, fresh.files + "/other/s1");
        EXPECT_EQ(result->stoppedReason, c.stoppedReason);
        EXPECT_EQ(result->skipped, (std::vector<Skipped>{{fresh.files + "/other/s2", leftInPlace},
                                                         {fresh.files + "/other/s3", leftInPlace},
                                                         {fresh.files + "/other/t1", leftInPlace}}));
        for (const char* name : {"/other/s2", "/other/s3", "/other/t1"}) EXPECT_TRUE(exists(fresh.files + name));
    }
}

// The keeper is pinned (the probe's first call) and checked before hashing
// the first copy (its second); a drive swapped while that copy was hashed is
// seen by the check right before the move.
TEST_F(CrossLocationCleanup, ADriveSwappedWhileACopyIsHashedStopsTheRunBeforeItsMove) {
    // The device number is 7 throughout, so the second value alone tells the drives apart. The
    // limit of 3 depends on how many probe calls come before the first move; a further check ahead
    // of it would shift the moment of the swap.
    probe.answer = [this](const std::string&) {
        return probe.calls < 3 ? VolumeIdentity{7, "drive"} : VolumeIdentity{7, "another drive"};
    };
    const auto result = run();
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->trashed.empty());
    EXPECT_EQ(result->stoppedReason, "The drive holding the copy being kept changed, so nothing more was removed.");
    for (const char* name : {"/other/s1", "/other/s2", "/other/s3", "/other/t1"}) EXPECT_TRUE(exists(files + name));
    EXPECT_TRUE(journalRecords().empty());
}

// The keeper is already wrong before the run starts, though its length is still 11 bytes. With no
// copy to pin, the selected copies of the first group get a reason of their own, while t1 in the
// next group is merely left in place.
TEST_F(CrossLocationCleanup, WithoutAVerifiableKeeperNothingMoreIsRemoved) {
    writeFile(files + "/kept/k", "changed!!!!");  // the only copy that would stay
    const auto result = run();
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->trashed.empty());
    EXPECT_EQ(result->stoppedReason, "A copy that should be kept couldn’t be verified, so nothing more was removed.");
    EXPECT_EQ(result->skipped, (std::vector<Skipped>{{files + "/other/s1", "No remaining copy could be verified"},
                                                     {files + "/other/s2", "No remaining copy could be verified"},
                                                     {files + "/other/s3", "No remaining copy could be verified"},
                                                     {files + "/other/t1", leftInPlace}}));
}

// A copy in the Trash, put into a group regardless, is never the kept copy:
// ticking every other copy is refused, and it is never pinned as the keeper
// when the copy that should stay no longer verifies.
TEST_F(CrossLocationCleanup, ACopyInTheTrashIsNeverTheKeeper) {
    const std::string inTrash = writeFile(service->policy().library().trashFolder() + "/files/m", "second group!!");
    // Copying a candidate of the group keeps its recorded values, and first place makes it the one
    // a plain search for an unselected copy would meet first.
    DuplicateCandidate trashed = groups[1].files.front();
    trashed.path = inTrash;
    groups[1].files.insert(groups[1].files.begin(), trashed);

    // The copy in the Trash isn't selected, so counting it as a remaining copy would let this
    // selection pass.
    selection = {files + "/kept/m", files + "/other/t1"};
    const auto refused = run();
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), FileOperationError::underlying("", "Every copy of “m” is selected, but at least one copy "
                                                                  "must stay. Nothing was moved."));

    // Now m no longer matches, while the trashed copy still has the old content. Pinning that one
    // would let t1 go and leave no matching copy outside the Trash.
    writeFile(files + "/kept/m", "SECOND GROUP!!");
    selection = {files + "/other/t1"};
    const auto result = run();
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->trashed.empty());
    EXPECT_EQ(result->skipped, (std::vector<Skipped>{{files + "/other/t1", "No remaining copy could be verified"}}));
    EXPECT_TRUE(exists(files + "/other/t1"));
    EXPECT_TRUE(exists(inTrash));
}

}  // namespace
}  // namespace kestrune
