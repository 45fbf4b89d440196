/*
 * Moves surplus copies from found duplicate groups to the Trash, on real files in a temporary
 * folder, and checks what moves, what stays and what is reported. The tests write files, search
 * them for groups, often change the disk after the search, and then call trash with the selected
 * paths, the groups and the protected folders. An unsafe selection or a stop comes back as an
 * error, while a copy that fails its check is listed as skipped with a reason and the others still
 * move. Two hooks, one before the file service makes a change and one after a copy is verified,
 * let a test alter files between those steps.
 */
#include "Kestrune/duplicates/DuplicateCleanupService.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "Kestrune/foundation/FileStat.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "tests/kestrune/duplicates/RemovalFixture.hpp"

namespace kestrune {
namespace {

using testing::exists;
using testing::writeFile;

// Says nothing against the skipped file itself: it may be intact, but no unselected copy of its
// group passed the check, so moving it could lose the content. The next reason is about the
// selected file.
const std::string noKeeper = "No remaining copy could be verified";
const std::string changed = "Changed or missing since the duplicate scan";

using DuplicateCleanup = testing::RemovalFixture;

// The path must be among the files of some group, because the search result is dereferenced
// directly; a name held only in hardLinkedPaths does not count. The reference points into the
// vector passed in and is valid only as long as that vector is unchanged.
const DuplicateGroup& groupHolding(const std::vector<DuplicateGroup>& groups, const std::string& path) {
    return *std::find_if(groups.begin(), groups.end(), [&](const DuplicateGroup& group) {
        return std::any_of(group.files.begin(), group.files.end(),
                           [&](const DuplicateCandidate& file) { return file.path == path; });
    });
}

// Keeps the order of the outcome, so comparing the pairs also checks the order in which skips are
// reported.
std::vector<std::pair<std::string, std::string>> skips(const DuplicateCleanupService::Outcome& outcome) {
    std::vector<std::pair<std::string, std::string>> result;
    for (const auto& skipped : outcome.skipped) result.emplace_back(skipped.path, skipped.reason);
    return result;
}

// The first two selections mix a movable path with the offending one, b/1 in the first and a/1 in
// the second. Those must stay as well, since a refusal covers the whole selection.
TEST_F(DuplicateCleanup, AnUnsafeSelectionIsRefusedWholeAndNothingMoves) {
    for (const char* name : {"a/1", "a/2"}) writeFile(files + "/" + name, "alpha");
    for (const char* name : {"b/1", "b/2"}) writeFile(files + "/" + name, "beta!!");
    const std::vector<DuplicateGroup> groups = searchGroups(files);
    ASSERT_EQ(groups.size(), 2U);
    const DuplicateGroup& alpha = groupHolding(groups, files + "/a/1");
    // The message uses the name of the group's first file, so the test takes it from the group
    // instead of assuming whether a/1 or a/2 is listed first.
    const std::string alphaName = PathUtilities::lastPathComponent(alpha.files.front().path);

    struct Case {
        const char* name;
        std::set<std::string> selection;
        std::vector<std::string> protectedFolders;
        FileOperationError refusal;
    };
    const std::string unsafe = "the selection would include a protected or unknown file";
    // The protected folder is given with a trailing slash and must still cover the b/1 inside it.
    const Case cases[] = {
        // Named by its file, as the group list shows it, never by its digest.
        {"every copy of a group", {files + "/b/1", files + "/a/1", files + "/a/2"}, {},
         FileOperationError::underlying("", "Every copy of “" + alphaName +
                                                "” is selected, but at least one copy must stay. Nothing was moved.")},
        {"a path of no group", {files + "/a/1", "/elsewhere"}, {}, FileOperationError::destinationInvalid("/elsewhere", unsafe)},
        {"a protected copy", {files + "/b/1"}, {files + "/b/"}, FileOperationError::destinationInvalid(files + "/b/1", unsafe)},
    };
    const DuplicateCleanupService cleanup(*service);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = cleanup.trash(c.selection, groups, c.protectedFolders);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), c.refusal);
    }
    EXPECT_EQ(cleanup.trash(cases[0].selection, groups, {}).error().errorDescription(),
              "Every copy of “" + alphaName + "” is selected, but at least one copy must stay. Nothing was moved.");
    for (const char* name : {"a/1", "a/2", "b/1", "b/2"}) EXPECT_TRUE(exists(files + "/" + name)) << name;
    // A refusal comes before any file operation, so the journal has no record of an attempt
    // either.
    EXPECT_TRUE(journalRecords().empty());
}

// The three groups end differently: a gives up both selected copies, b loses one and skips one,
// and c moves nothing.
TEST_F(DuplicateCleanup, VerifiedCopiesGoToTheTrashInOneBatchAndChangedOnesStay) {
    for (const char* name : {"a/1", "a/2", "a/3"}) writeFile(files + "/" + name, "alpha content");
    ASSERT_EQ(::link((files + "/a/3").c_str(), (files + "/z-link").c_str()), 0);
    for (const char* name : {"b/1", "b/2", "b/3"}) writeFile(files + "/" + name, "beta content!!");
    for (const char* name : {"c/1", "c/2"}) writeFile(files + "/" + name, "gamma content!!!");
    const std::vector<DuplicateGroup> groups = searchGroups(files);
    ASSERT_EQ(groups.size(), 3U);
    // A second name of the same file is listed apart from the copies, because it holds no content
    // of its own.
    ASSERT_EQ(groupHolding(groups, files + "/a/1").hardLinkedPaths, std::vector<std::string>{files + "/z-link"});

    // After the search: a selected copy edited in place (same size), and the
    // only copy that would stay of another group deleted.
    writeFile(files + "/b/2", "BETA CONTENT!!");
    ASSERT_EQ(::unlink((files + "/c/1").c_str()), 0);
    // Read now, since these paths no longer exist after the move. The total counts the space
    // allocated on disk, which can differ from the length of the contents.
    const std::int64_t freedByA2 = FileStat::lstat(files + "/a/2")->allocatedSize;
    const std::int64_t freedByB3 = FileStat::lstat(files + "/b/3")->allocatedSize;

    // Leaves a/1 and b/1 as the copies that stay. In group c the one unselected copy was c/1, just
    // deleted, so c/2 has nothing left to vouch for it.
    const std::set<std::string> selection = {files + "/a/2", files + "/a/3", files + "/b/2", files + "/b/3",
                                             files + "/c/2"};
    const auto result = DuplicateCleanupService(*service).trash(selection, groups, {});
    ASSERT_TRUE(result.has_value()) << result.error().errorDescription();

    std::vector<std::string> moved;
    for (const FileOperationRecord& record : result->trashed) {
        moved.push_back(record.sourcePath);
        EXPECT_EQ(record.status, FileOperationStatus::succeeded);
        EXPECT_EQ(record.batchID, result->trashed.front().batchID);
    }
    std::vector<std::string> expectedMoves = {files + "/a/2", files + "/a/3", files + "/b/3"};
    std::sort(moved.begin(), moved.end());
    EXPECT_EQ(moved, expectedMoves);
    // Without this check the comparison in the loop would also pass if no record had a batch, as
    // two empty values are equal.
    ASSERT_TRUE(result->trashed.front().batchID.has_value());
    // a/3 keeps its other name, so moving it frees nothing.
    EXPECT_EQ(result->bytesTrashed, freedByA2 + freedByB3);
    // b/2 is skipped for its own change and does not hold back b/3, for which b/1 is still a
    // verified copy.
    EXPECT_EQ(skips(*result), (std::vector<std::pair<std::string, std::string>>{{files + "/b/2", changed},
                                                                                 {files + "/c/2", noKeeper}}));
    for (const std::string& path : expectedMoves) EXPECT_FALSE(exists(path)) << path;
    for (const char* name : {"a/1", "b/1", "b/2", "c/2", "z-link"}) EXPECT_TRUE(exists(files + "/" + name)) << name;
    // One record for each file moved; the two skipped copies leave none.
    EXPECT_EQ(journalRecords().size(), 3U);
}

// The kept copy has to be checked again before each move, not once per group. It is intact when s1
// is checked and changes just before s1 moves, so s1 goes while s2 and s3 stay.
TEST_F(DuplicateCleanup, AKeptCopyThatChangesMidGroupLeavesTheRestOfTheGroupInPlace) {
    struct Case {
        const char* name;
        void (*change)(const std::string& keeper);
    };
    const Case cases[] = {
        {"deleted", [](const std::string& keeper) { ASSERT_EQ(::unlink(keeper.c_str()), 0); }},
        {"edited", [](const std::string& keeper) { writeFile(keeper, "EDITED!"); }},
        {"replaced by a link", [](const std::string& keeper) {
             // The old content can still be read through the link, so a check that followed links
             // would accept it. The path itself must be a regular file to count as the kept copy.
             const std::string target = keeper + "-moved";
             ASSERT_EQ(::rename(keeper.c_str(), target.c_str()), 0);
             ASSERT_EQ(::symlink(target.c_str(), keeper.c_str()), 0);
         }},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = files + "/row" + std::to_string(row);
        // Contents differ per row, so each row is a group of its own.
        const std::string content = "content " + std::to_string(row++);
        for (const char* name : {"/keep", "/s1", "/s2", "/s3"}) writeFile(folder + name, content);
        const std::vector<DuplicateGroup> groups = searchGroups(folder);
        ASSERT_EQ(groups.size(), 1U);

        // The hook may run more than once, but the change must happen once: a second unlink of the
        // keeper would fail its assertion.
        bool changedYet = false;
        service->setTestHookBeforeChange([&](const std::string&) {
            if (!changedYet) c.change(folder + "/keep");
            changedYet = true;
        });
        const auto result =
            DuplicateCleanupService(*service).trash({folder + "/s1", folder + "/s2", folder + "/s3"}, groups, {});
        // The hook refers to variables of this loop pass, so it is removed before they go out of
        // scope, and before an assertion can leave the test.
        service->setTestHookBeforeChange({});
        ASSERT_TRUE(result.has_value());
        ASSERT_EQ(result->trashed.size(), 1U);
        EXPECT_EQ(result->trashed[0].sourcePath, folder + "/s1");
        EXPECT_EQ(skips(*result), (std::vector<std::pair<std::string, std::string>>{{folder + "/s2", noKeeper},
                                                                                     {folder + "/s3", noKeeper}}));
        EXPECT_TRUE(exists(folder + "/s2"));
        EXPECT_TRUE(exists(folder + "/s3"));
    }
}

// A stop takes effect between files: the move it arrives in is completed, and nothing after it is
// begun.
TEST_F(DuplicateCleanup, AStopDuringTheSecondOfThreeGroupsEndsBeforeTheThird) {
    for (const char* name : {"x/1", "x/2"}) writeFile(files + "/" + name, "first group");
    for (const char* name : {"y/1", "y/2", "y/3"}) writeFile(files + "/" + name, "second group!");
    for (const char* name : {"z/1", "z/2"}) writeFile(files + "/" + name, "third group!!!!");
    std::vector<DuplicateGroup> groups = searchGroups(files);
    ASSERT_EQ(groups.size(), 3U);
    // Puts the groups in the order x, y, z, whatever order the search returned, so that the third
    // group is known. The groups are copied into the new list before the old vector is
    // overwritten, which keeps the references usable.
    groups = {groupHolding(groups, files + "/x/1"), groupHolding(groups, files + "/y/1"),
              groupHolding(groups, files + "/z/1")};

    std::stop_source stop;
    service->setTestHookBeforeChange([&](const std::string& path) {
        // Requested just before y/2 moves, when its checks are done, so y/2 still goes to the
        // Trash.
        if (path == files + "/y/2") stop.request_stop();
    });
    const auto result = DuplicateCleanupService(*service).trash(
        {files + "/x/2", files + "/y/2", files + "/y/3", files + "/z/2"}, groups, {}, stop.get_token());
    // The caller gets only the error and no list of moved files. The journal is where x/2 and y/2
    // can be found.
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), FileOperationError::cancelled());
    // What moved before the stop stays moved and journaled; y/3 could not be
    // read again once stopped, and the third group was never started.
    EXPECT_FALSE(exists(files + "/x/2"));
    EXPECT_FALSE(exists(files + "/y/2"));
    EXPECT_TRUE(exists(files + "/y/3"));
    EXPECT_TRUE(exists(files + "/z/2"));
    EXPECT_EQ(journalRecords().size(), 2U);
}

// The fixture's Trash and a volume's hold copies too: a search, hidden files
// included, lists neither, and a copy in a Trash put into a group anyway is
// never the kept one: not for the selection checks, not as the copy verified
// before a move.
TEST_F(DuplicateCleanup, ACopyInATrashIsNeverListedNorKept) {
    const std::string trash = service->policy().library().trashFolder();
    // The scan below starts at the fixture's root, so this location makes sure that the Trash is
    // inside the scanned tree.
    ASSERT_EQ(trash, temp / "data/Trash");
    for (const std::string& path : {files + "/a/1", files + "/a/2", trash + "/files/1", files + "/.Trash-0/files/1"}) {
        writeFile(path, "the report");
    }
    auto tree = FileScanner().scan(temp.path());
    ASSERT_TRUE(tree.has_value());
    DuplicateScanOptions options;
    // .Trash-0 begins with a dot. Without this option it could be left out merely for being
    // hidden, and the test would not show that a Trash is left out.
    options.includeHidden = true;
    options.ownership = FileOwnershipClassifier(library());
    const auto found = DuplicateFinder::findDuplicates(DuplicateFinder::collectCandidates(*tree, options), options);
    ASSERT_TRUE(found.has_value());
    ASSERT_EQ(found->groups.size(), 1U);
    std::vector<DuplicateGroup> groups = found->groups;
    std::vector<std::string> listed;
    for (const DuplicateCandidate& file : groups[0].files) listed.push_back(file.path);
    EXPECT_EQ(listed, (std::vector<std::string>{files + "/a/1", files + "/a/2"}));

    // Passed in regardless, oldest of all, as a search with no notion of the Trash would list it.
    DuplicateCandidate inTrash = groups[0].files[0];
    inTrash.path = trash + "/files/1";
    inTrash.modified = 0;
    // First in the list as well as oldest, so neither its position nor its age may make it the
    // copy that stays.
    groups[0].files.insert(groups[0].files.begin(), inTrash);
    const DuplicateCleanupService cleanup(*service);
    // Two of the three listed files are selected. By a plain count one would remain, so the
    // refusal shows that the copy in the Trash is not counted.
    const auto refused = cleanup.trash({files + "/a/1", files + "/a/2"}, groups, {});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), FileOperationError::underlying("", "Every copy of “1” is selected, but at least one copy "
                                                                  "must stay. Nothing was moved."));

    // The copy outside the Trash that would stay changed since the search:
    // the one in the Trash still has the content, but it keeps nothing.
    writeFile(files + "/a/2", "THE REPORT");
    // a/1 is unchanged and the selection now leaves a/2 outside the Trash, so it is accepted. The
    // move then fails for want of a verified copy, as a/2 has the same length but other content.
    const auto result = cleanup.trash({files + "/a/1"}, groups, {});
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->trashed.empty());
    EXPECT_EQ(skips(*result), (std::vector<std::pair<std::string, std::string>>{{files + "/a/1", noKeeper}}));
    EXPECT_TRUE(exists(files + "/a/1"));
}

// A copy edited after it was read and verified, in the moment before its
// move, keeps its place: the move is asked with the state just verified.
TEST_F(DuplicateCleanup, ACopyChangedAfterItsDigestStaysWhereItIs) {
    for (const char* name : {"keep", "s1"}) writeFile(files + "/" + name, "same content");
    const std::vector<DuplicateGroup> groups = searchGroups(files);
    ASSERT_EQ(groups.size(), 1U);
    DuplicateCleanupService cleanup(*service);
    // Runs when the digest of s1 has already matched, so only a check made with the move itself
    // can notice this edit.
    cleanup.setTestHookAfterVerification([&](const std::string& path) {
        writeFile(path, "SAME CONTENT");
        // The new content is as long as the old, 12 bytes, so the size gives nothing away. Setting
        // the modification time 100 seconds ahead makes the date differ even if the clock has not
        // ticked since the file was created; the access time is left alone.
        const timespec later[2] = {{0, UTIME_OMIT}, {::time(nullptr) + 100, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), later, 0), 0);
    });
    const auto result = cleanup.trash({files + "/s1"}, groups, {});
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->trashed.empty());
    ASSERT_EQ(result->skipped.size(), 1U);
    // The failed move does not end the cleanup with an error: its description becomes the reason
    // for the skip.
    EXPECT_EQ(result->skipped[0].reason, FileOperationError::changedSinceScan(files + "/s1").errorDescription());
    // The edited content must still be at its path, as this file may be its only copy.
    EXPECT_EQ(testing::readFile(files + "/s1"), "SAME CONTENT");
}

// Another file put at a copy's path, of the same content, size and date, is
// not the copy the search found: it stays, and the copy found is not lost.
TEST_F(DuplicateCleanup, ALookAlikeAtACopysPathStaysWhereItIs) {
    for (const char* name : {"keep", "s1"}) writeFile(files + "/" + name, "same content");
    const std::vector<DuplicateGroup> groups = searchGroups(files);
    ASSERT_EQ(groups.size(), 1U);
    const std::string path = files + "/s1";
    struct stat found{};
    ASSERT_EQ(::lstat(path.c_str(), &found), 0);
    // Moved aside, not deleted, so that its inode stays in use and the new file at this path is
    // certain to get another one.
    ASSERT_EQ(::rename(path.c_str(), (temp / "found").c_str()), 0);
    writeFile(path, "same content");
    // Copies both times to the nanosecond, so that content, size and modification date agree and
    // only the identity of the file is left to tell the two apart.
    const timespec times[2] = {found.st_atim, found.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);

    DuplicateCleanupService cleanup(*service);
    const auto result = cleanup.trash({path}, groups, {});
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->trashed.empty());
    ASSERT_EQ(result->skipped.size(), 1U);
    // A different file at the path is reported with another error than the edited file in the test
    // before, so the two cases can be told apart.
    EXPECT_EQ(result->skipped[0].reason, FileOperationError::changedDuringOperation(path).errorDescription());
    EXPECT_TRUE(exists(path));
}

}  // namespace
}  // namespace kestrune
