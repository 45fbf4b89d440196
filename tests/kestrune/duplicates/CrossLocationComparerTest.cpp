/*
 * Runs a comparison of several chosen locations on real temporary folders: the check that accepts
 * or rejects each chosen path, the probe that tells which drive a path lies on, and the search for
 * copies across locations. A volume identity, made of a device number and an optional UUID, links
 * the three. Validation stores it with each accepted location, and the comparison asks the probe
 * again and leaves out a location whose answer no longer matches. The comparison tests share three
 * folders with known copies and script the probe's answers, so a drive can vanish, change or bring
 * a stop at a chosen question.
 */
#include "Kestrune/duplicates/CrossLocationComparer.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Kestrune/foundation/DeviceNumber.hpp"
#include "tests/kestrune/duplicates/FakeVolumeIdentityProbe.hpp"
#include "tests/support/TestSupport.hpp"

namespace kestrune {
namespace {

using Kind = RejectedLocation::Kind;
using testing::FakeVolumeIdentityProbe;
using testing::TemporaryDirectory;
using testing::makeFolders;
using testing::writeFile;

// One call of validate with what it must return. Both expected lists are compared element by
// element, so their order counts too. The string in a reason names the other location involved and
// is empty when there is none.
struct ValidationCase {
    const char* name;
    std::vector<std::string> inputs;  // relative to the fixture, or absolute
    std::vector<std::string> accepted;
    std::vector<std::pair<std::string, RejectedLocation::Reason>> rejected;
};

// Each input is judged against those accepted before it, so the first of two nested folders wins:
// "a/b" then "a" keeps a/b, while "a" then "a/b" keeps a.
TEST(CrossLocationComparer, ValidateRejectsInTheOrderOfItsTestsOnResolvedPaths) {
    TemporaryDirectory temp;
    makeFolders(temp / "a/b");
    makeFolders(temp / "ab");
    writeFile(temp / "file", "x");
    ASSERT_EQ(::symlink((temp / "a").c_str(), (temp / "linkToA").c_str()), 0);
    ASSERT_EQ(::symlink((temp / "file").c_str(), (temp / "linkToFile").c_str()), 0);
    // A pipe exists and can be looked up, so it must be rejected as not a folder rather than as
    // not found.
    ASSERT_EQ(::mkfifo((temp / "fifo").c_str(), 0600), 0);
    const std::string a = temp / "a";

    // The other location is named by its last component only, "b" for a/b, and the root by "/".
    // These names are compared as they stand and do not go through full().
    const ValidationCase cases[] = {
        {"nothing", {}, {}, {}},
        {"inner first, then the outer", {"a/b", "a"}, {"a/b"}, {{"a", {Kind::containsAnotherLocation, "b"}}}},
        {"outer first, then the inner", {"a", "a/b"}, {"a"}, {{"a/b", {Kind::insideAnotherLocation, "a"}}}},
        {"a shared prefix is not nesting", {"a", "ab"}, {"a", "ab"}, {}},
        {"the same folder however written",
         {"a", "linkToA", "a/", "a/b/.."},
         {"a"},
         {{"linkToA", {Kind::duplicate, ""}}, {"a/", {Kind::duplicate, ""}}, {"a/b/..", {Kind::duplicate, ""}}}},
        {"a link to a folder stands for its target", {"linkToA"}, {"a"}, {}},
        {"not folders, or nothing",
         {"file", "linkToFile", "fifo", "missing"},
         {},
         {{"file", {Kind::notAFolder, ""}}, {"linkToFile", {Kind::notAFolder, ""}}, {"fifo", {Kind::notAFolder, ""}},
          {"missing", {Kind::notFound, ""}}}},
        {"the root after a folder", {"a", "/"}, {"a"}, {{"/", {Kind::containsAnotherLocation, "a"}}}},
        {"a folder after the root", {"/", "a"}, {"/"}, {{"a", {Kind::insideAnotherLocation, "/"}}}},
    };
    // Puts a relative input under the fixture and leaves an absolute one alone: "a" becomes the
    // fixture's a, while "/" stays the root.
    const auto full = [&temp](const std::string& input) { return input.starts_with('/') ? input : temp / input; };
    for (const ValidationCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> inputs;
        for (const std::string& input : c.inputs) inputs.push_back(full(input));
        const LocationValidation result = CrossLocationComparer::validate(inputs, [](const std::string&) { return false; });
        std::vector<std::string> accepted;
        for (const ComparisonLocation& location : result.accepted) accepted.push_back(location.path);
        std::vector<std::string> expectedAccepted;
        for (const std::string& path : c.accepted) expectedAccepted.push_back(full(path));
        EXPECT_EQ(accepted, expectedAccepted);
        std::vector<RejectedLocation> expectedRejected;
        // A rejected entry keeps the spelling it was given, so "a/b/.." is reported as such,
        // whereas accepted paths are the resolved ones: "linkToA" comes back as a.
        for (const auto& [input, reason] : c.rejected) expectedRejected.push_back({full(input), reason});
        EXPECT_EQ(result.rejected, expectedRejected);
    }

    // The network test comes before the duplicate test; accepted locations
    // carry their drive's identity.
    const LocationValidation network =
        CrossLocationComparer::validate({a, a, temp / "ab"}, [&a](const std::string& path) { return path == a; });
    EXPECT_EQ(network.rejected, (std::vector<RejectedLocation>{{a, {Kind::networkVolume, ""}}, {a, {Kind::networkVolume, ""}}}));
    ASSERT_EQ(network.accepted.size(), 1U);
    // The expected identity is asked of a live probe with default sources, because the drive under
    // the temporary folder differs between machines.
    EXPECT_EQ(network.accepted[0].volume, LiveVolumeIdentityProbe().identity(temp / "ab"));
    EXPECT_EQ(RejectedLocation::Reason({Kind::containsAnotherLocation, "b"}).message(),
              "It contains “b”, which is already selected.");
    EXPECT_EQ(RejectedLocation::Reason({Kind::notFound, ""}).message(),
              "It isn’t available. If it’s on a drive, make sure the drive is connected.");
}

TEST(CrossLocationComparer, TheLiveProbeReadsTheDeviceAndTheVolumeUuidFromTheMountTable) {
    TemporaryDirectory temp;
    const std::string disk = makeFolders(temp / "disk");
    const std::string memory = makeFolders(temp / "memory");
    writeFile(disk + "/file", "x");
    // The fixture's folders stand for two mounts: a disk with a UUID and a
    // memory file system, which has none.
    VolumeService::Sources sources;
    // The table gives disk the device 250:7 and memory 0:99. Neither is the real device of the
    // folders, which is what the identities below must carry.
    sources.mountTablePath = writeFile(temp / "mountinfo", "22 1 250:7 / " + testing::mountTablePath(disk) + " rw - ext4 /dev/fakedisk rw\n" +
                                                                 "23 1 0:99 / " + testing::mountTablePath(memory) + " rw - tmpfs tmpfs rw\n");
    makeFolders(temp / "sys/dev/block");
    // Neither this link nor the one under by-uuid has an existing target. The UUID must be found
    // from the link names and texts alone, which agree on fakedisk.
    ASSERT_EQ(::symlink("../../devices/virtual/block/fakedisk", (temp / "sys/dev/block/250:7").c_str()), 0);
    makeFolders(temp / "dev/disk/by-uuid");
    ASSERT_EQ(::symlink("../../fakedisk", (temp / "dev/disk/by-uuid/1234-ABCD").c_str()), 0);
    sources.sysRoot = temp / "sys";
    sources.devDiskRoot = temp / "dev/disk";
    const LiveVolumeIdentityProbe probe(sources);

    struct stat status {};
    ASSERT_EQ(::lstat(disk.c_str(), &status), 0);
    const auto device = static_cast<std::int32_t>(deviceNumber(status.st_dev));
    EXPECT_EQ(probe.identity(disk + "/file"), (VolumeIdentity{device, "1234-ABCD"}));
    EXPECT_EQ(probe.identity(memory), (VolumeIdentity{device, std::nullopt}));
    // No identity at all is a different answer from an identity without a UUID, which the memory
    // file system gets.
    EXPECT_EQ(probe.identity(disk + "/missing"), std::nullopt);
}

// Three locations with copies across them and inside one.
class Comparison : public ::testing::Test {
protected:
    // The contents are 23 bytes for x, 15 for y and 14 for the dup pair and c/other. Only the
    // contents can tell c/other from the dup pair, since their sizes match across a and c.
    Comparison() {
        writeFile(a + "/x", "shared by a and c and b");
        writeFile(a + "/y", "pair of a and c");
        writeFile(a + "/dup1", "only inside a!");
        writeFile(a + "/dup2", "only inside a!");
        writeFile(b + "/x", "shared by a and c and b");
        writeFile(c + "/x", "shared by a and c and b");
        writeFile(c + "/y", "pair of a and c");
        writeFile(c + "/other", "same size, not");  // the size of a's dup pair
        options.ownership = FileOwnershipClassifier("/nonexistent-home");
        options.scopePath = a;  // never applied to a comparison
        // The tests still expect c's files in the results, so this exclusion must not remove a
        // location that was chosen.
        options.excludedFolders = {c};
        for (const std::string& path : {a, b, c}) locations.emplace_back(path, VolumeIdentity{1, "uuid-" + path});
        probe.answer = [this](const std::string& path) -> std::optional<VolumeIdentity> {
            return VolumeIdentity{1, "uuid-" + path};
        };
    }

    // Sorts the groups but not the files within one, so the expected lists also fix the order of
    // files inside a group.
    [[nodiscard]] std::vector<std::vector<std::string>> groups(const CrossLocationResult& result) const {
        std::vector<std::vector<std::string>> paths;
        for (const DuplicateGroup& group : result.scan.groups) {
            std::vector<std::string> files;
            for (const DuplicateCandidate& file : group.files) files.push_back(file.path);
            paths.push_back(files);
        }
        std::sort(paths.begin(), paths.end());
        return paths;
    }

    // Must stay ahead of a, b and c: members are initialised in this order, and those three create
    // their folders inside it.
    TemporaryDirectory temp;
    std::string a = makeFolders(temp / "a");
    std::string b = makeFolders(temp / "b");
    std::string c = makeFolders(temp / "c");
    DuplicateScanOptions options;
    std::vector<ComparisonLocation> locations;
    FakeVolumeIdentityProbe probe;
};

TEST_F(Comparison, GroupsSpanningLocationsAreFoundAndADriveUnpluggedMeanwhileIsLeftOut) {
    // b's drive answers when checked before its scan, and is gone after it.
    int questionsAboutB = 0;
    probe.answer = [&](const std::string& path) -> std::optional<VolumeIdentity> {
        // The counter moves only for b. Its first question gives 1 > 1, which is false, and its
        // second 2 > 1, so the drive is gone from then on.
        if (path == b && ++questionsAboutB > 1) return std::nullopt;
        return VolumeIdentity{1, "uuid-" + path};
    };
    const auto result = CrossLocationComparer::compare(locations, options, true, {}, {}, probe);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->locations, locations);
    EXPECT_EQ(result->unavailableLocations, std::vector<std::string>{b});
    EXPECT_EQ(questionsAboutB, 2);
    // b's copy of x is dropped although it was there to be scanned. The group survives because a
    // and c still hold one each.
    EXPECT_EQ(groups(*result), (std::vector<std::vector<std::string>>{{a + "/x", c + "/x"}, {a + "/y", c + "/y"}}));
    // The files compared are a's four and c's three, also those whose size
    // only one location holds.
    EXPECT_EQ(result->scan.candidatesConsidered, 7);

    // Without the flag the group inside one location stays.
    const auto everything = CrossLocationComparer::compare(locations, options, false, {}, {}, probe);
    ASSERT_TRUE(everything.has_value());
    // b's counter already stood at 2 before this run, so b is missing from its first question here
    // and adds no copy of x.
    EXPECT_EQ(groups(*everything), (std::vector<std::vector<std::string>>{
                                       {a + "/dup1", a + "/dup2"}, {a + "/x", c + "/x"}, {a + "/y", c + "/y"}}));
}

TEST_F(Comparison, ASwappedDriveIsNotScannedAndOneLocationLeftFindsNothingAcross) {
    // Device and UUID must both match the stored identity: c keeps its device but changes UUID, b
    // the reverse, and both are left out.
    probe.answer = [this](const std::string& path) -> std::optional<VolumeIdentity> {
        if (path == c) return VolumeIdentity{1, "another drive"};
        if (path == b) return VolumeIdentity{2, "uuid-" + path};  // same UUID, other device
        return VolumeIdentity{1, "uuid-" + path};
    };
    const auto result = CrossLocationComparer::compare(locations, options, true, {}, {}, probe);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->unavailableLocations, (std::vector<std::string>{b, c}));
    EXPECT_TRUE(result->scan.groups.empty());
    EXPECT_EQ(result->scan.candidatesConsidered, 4);  // a's files, though none can have a copy across
    EXPECT_EQ(probe.calls, 4);  // a twice; b and c once each, never scanned
}

TEST_F(Comparison, AStopWhileTheThirdLocationIsScannedEndsWithoutAResult) {
    // A fourth location after c leaves work to do when the stop arrives.
    locations.emplace_back(makeFolders(temp / "d"), VolumeIdentity{1, "uuid-" + temp / "d"});
    std::stop_source stop;
    probe.answer = [&](const std::string& path) -> std::optional<VolumeIdentity> {
        // The answer for c still matches its stored identity, so nothing but the stop can end the
        // run.
        if (path == c) stop.request_stop();
        return VolumeIdentity{1, "uuid-" + path};
    };
    const auto result = CrossLocationComparer::compare(locations, options, true, {}, stop.get_token(), probe);
    // There is no partial result, even though a and b come before c in the list.
    EXPECT_FALSE(result.has_value());
}

}  // namespace
}  // namespace kestrune
