/*
 * Checks that a change is refused when the disk no longer holds what the caller or the service's
 * checks saw. One test replaces the source with a look-alike and sends it through a table of
 * routes, then puts the seen item back and expects the same call to succeed. The other swaps the
 * destination folder for a link between the checks and the change. Both wrap the service's
 * differing calls in lambdas of one shape, so the same steps and assertions serve every route.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "tests/kestrune/fileops/ServiceTestFixture.hpp"

namespace kestrune {
namespace {

using testing::exists;
using testing::readFile;
using testing::writeFile;

// What a change acts on is the item the caller saw: another item put at its
// path, alike in name, size and date, is refused on every route.
class ItemIdentityTest : public testing::ServiceWithDesktopTrash {
protected:
    // Puts a look-alike at `path`: a new file of the same size and dates;
    // the item the caller saw is kept at `path` + ".seen".
    static void replaceWithLookAlike(const std::string& path, const std::string& content) {
        // Read before the rename, while the path still leads to the item the caller saw; its dates
        // are copied to the new file below.
        struct stat seen{};
        ASSERT_EQ(::lstat(path.c_str(), &seen), 0);
        // A rename keeps the inode, so the file at ".seen" is still the very item the caller saw
        // and can be put back later.
        ASSERT_EQ(std::rename(path.c_str(), (path + ".seen").c_str()), 0);
        writeFile(path, content);
        // Writing the new file gave it fresh dates, so they are set back last. Otherwise the date
        // could give the look-alike away and the test would prove nothing about identity.
        const timespec times[2] = {seen.st_atim, seen.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
        const auto now = ExpectedItemState::current(path);
        ASSERT_TRUE(now.has_value());
        // The contents must be of equal length, as "seen" and "else" are with four bytes each, or
        // the size alone could explain a refusal.
        ASSERT_EQ(now->size, static_cast<std::int64_t>(seen.st_size));
    }

    // Whether the journal holds no succeeded change.
    [[nodiscard]] bool journalHoldsNoChange() const {
        for (const FileOperationRecord& record : journal.finalRecords()) {
            // Records with another status, such as an attempt that was begun or failed, are
            // allowed; what counts is that none claims to have succeeded.
            if (record.status == FileOperationStatus::succeeded) return false;
        }
        return true;
    }

    std::string in = testing::makeFolders(temp / "in");
    std::string out = testing::makeFolders(temp / "out");
};

TEST_F(ItemIdentityTest, ALookAlikeIsRefusedOnEveryRouteAndTheSeenItemPasses) {
    using Route = std::function<Expected<FileOperationRecord, FileOperationError>(
        FileOperationService&, const std::string& path, const ExpectedItemState& expected)>;
    const std::string destination = temp / "out";
    // Deletion outright is only for items inside a cloud drive.
    const std::string drive = testing::makeFolders(home + "/OneDrive");
    // The folder differs per case because the two cloud routes need an item inside the drive,
    // while the others work from `in`.
    struct Case {
        const char* name;
        Route route;
        std::string folder = {};  // where the item is, `in` when empty
    };
    const Case cases[] = {
        {"move",
         [&](FileOperationService& s, const std::string& path, const ExpectedItemState& expected) {
             return s.move(path, destination, CollisionPolicy::fail, expected);
         }},
        {"perform",
         [&](FileOperationService& s, const std::string& path, const ExpectedItemState& expected) {
             return s.perform(path, destination + "/moved.txt", FileOperationKind::move, expected);
         }},
        {"rename",
         [&](FileOperationService& s, const std::string& path, const ExpectedItemState& expected) {
             return s.rename(path, "renamed.txt", expected);
         }},
        {"copy",
         [&](FileOperationService& s, const std::string& path, const ExpectedItemState& expected) {
             return s.copy(path, destination, CollisionPolicy::fail, expected);
         }},
        {"copyNamed",
         [&](FileOperationService& s, const std::string& path, const ExpectedItemState& expected) {
             return s.copyNamed(path, destination + "/copied.txt", expected);
         }},
        {"trash",
         [&](FileOperationService& s, const std::string& path, const ExpectedItemState& expected) {
             return s.trash(path, expected);
         }},
        {"group",
         [&](FileOperationService& s, const std::string& path,
             const ExpectedItemState& expected) -> Expected<FileOperationRecord, FileOperationError> {
             // A group of one item. Its answer is unwrapped to the shape the other routes give.
             auto outcomes = s.performGroup(
                 {{path, destination + "/grouped.txt", FileOperationKind::move, expected}}, Uuid::random());
             // A missing outcome becomes an error of a different kind from the expected refusal,
             // so it fails the check by kind and can't pass for one.
             if (outcomes.size() != 1 || !outcomes[0]) {
                 return Unexpected(FileOperationError::underlying(path, "no outcome"));
             }
             return std::move(*outcomes[0]);
         }},
        {"deleteFromCloud",
         [&](FileOperationService& s, const std::string& path, const ExpectedItemState& expected) {
             return s.deleteFromCloud(path, expected);
         },
         drive},
        {"batchDeleteFromCloud",
         [&](FileOperationService& s, const std::string& path,
             const ExpectedItemState& expected) -> Expected<FileOperationRecord, FileOperationError> {
             // In a batch the expected states travel apart from the requests, keyed by path, so
             // the path must be the same in both arguments.
             auto result = s.performBatch({{FileOperationRequest::DeleteFromCloud{path}}}, {{path, expected}});
             if (result.outcomes.size() != 1) return Unexpected(FileOperationError::underlying(path, "no outcome"));
             FileOperationOutcome& outcome = result.outcomes[0];
             if (!outcome.result) return Unexpected(std::move(outcome.result.error()));
             // A success without a record is turned into an error too, since the table's routes
             // must give a record back.
             if (!outcome.record) return Unexpected(FileOperationError::underlying(path, "no record"));
             return std::move(*outcome.record);
         },
         drive},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Naming the file after the case keeps the cases apart in a shared folder and gives the
        // names checked at the end: "move" makes move.txt, which arrives as out/move.txt.
        const std::string path = (test.folder.empty() ? in : test.folder) + "/" + test.name + ".txt";
        writeFile(path, "seen");
        const auto expected = ExpectedItemState::current(path);
        // Without an identity in the snapshot, the look-alike could not be told from the seen
        // item, so the case stops here.
        ASSERT_TRUE(expected && expected->identity);
        replaceWithLookAlike(path, "else");

        // The previous case ended with a successful change, whose record would otherwise be taken
        // for one made by this refused call.
        journal.writes.clear();
        const auto refused = test.route(*service, path, *expected);
        ASSERT_FALSE(refused.has_value());
        // The kind is checked because a bare failure could have any cause, including the wrappers'
        // own "no outcome".
        EXPECT_EQ(refused.error().kind(), FileOperationError::Case::changedDuringOperation);
        EXPECT_EQ(readFile(path), "else") << "the look-alike stays where it is";
        EXPECT_EQ(readFile(path + ".seen"), "seen");
        EXPECT_TRUE(journalHoldsNoChange());

        // The item the caller saw, back at its path, is changed as asked.
        ASSERT_EQ(std::rename(path.c_str(), (path + ".else").c_str()), 0);
        ASSERT_EQ(std::rename((path + ".seen").c_str(), path.c_str()), 0);
        // The same snapshot is used a second time. Its success shows that the refusal was about
        // the item at the path, and not about the route or its arguments.
        const auto done = test.route(*service, path, *expected);
        ASSERT_TRUE(done.has_value()) << done.error().errorDescription();
        EXPECT_EQ(done->status, FileOperationStatus::succeeded);
    }
    // Reading "seen" at each destination proves that the original arrived; a look-alike would read
    // "else".
    EXPECT_EQ(readFile(out + "/move.txt"), "seen");
    EXPECT_EQ(readFile(out + "/moved.txt"), "seen");
    EXPECT_EQ(readFile(in + "/renamed.txt"), "seen");
    EXPECT_EQ(readFile(out + "/copy.txt"), "seen");
    EXPECT_EQ(readFile(out + "/copied.txt"), "seen");
    EXPECT_EQ(readFile(out + "/grouped.txt"), "seen");
    // Trash and cloud deletion leave nothing to read at a destination, so the item's absence from
    // its old path is checked instead.
    EXPECT_FALSE(exists(in + "/trash.txt"));
    EXPECT_FALSE(exists(drive + "/deleteFromCloud.txt"));
    EXPECT_FALSE(exists(drive + "/batchDeleteFromCloud.txt"));
}

// A destination folder swapped for a link to another folder right after a
// single operation's checks read it: nothing lands in the link's target.
TEST_F(ItemIdentityTest, ADestinationSwappedForALinkAfterTheChecksReceivesNothing) {
    // Stands for a folder the user never chose. It must stay empty through all the cases.
    const std::string target = testing::makeFolders(temp / "target");
    using Route = std::function<Expected<FileOperationRecord, FileOperationError>(FileOperationService&,
                                                                                 const std::string& path)>;
    struct Case {
        const char* name;
        Route route;
    };
    const Case cases[] = {
        {"move",
         [&](FileOperationService& s, const std::string& path) {
             return s.move(path, out, CollisionPolicy::fail);
         }},
        {"perform",
         [&](FileOperationService& s, const std::string& path) {
             return s.perform(path, out + "/moved.txt", FileOperationKind::move);
         }},
        {"copy",
         [&](FileOperationService& s, const std::string& path) {
             return s.copy(path, out, CollisionPolicy::fail);
         }},
        {"copyNamed",
         [&](FileOperationService& s, const std::string& path) {
             return s.copyNamed(path, out + "/copied.txt");
         }},
        {"createFolder", [&](FileOperationService& s, const std::string&) { return s.createFolder("made", out); }},
    };
    // One source serves every case, because each call is refused and leaves it in place. The
    // createFolder route ignores it.
    const std::string path = writeFile(in + "/a.txt", "a");
    int swaps = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Each case gets a link name of its own, from link-1 to link-5, as the previous link is
        // still on the disk.
        const std::string link = temp / ("link-" + std::to_string(++swaps));
        ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
        bool swapped = false;
        // Set anew for each case, since it captures this round's link and flag by reference.
        service->setTestHookAfterChecks([&](const std::string& folder) {
            // The hook may be called for other folders or more than once. A second exchange would
            // put the real folder back and cancel the swap.
            if (folder != out || swapped) return;
            swapped = true;
            // RENAME_EXCHANGE trades the two names in one step, so `out` is never missing.
            // Afterwards `out` is the link to the target, and the real folder sits at the link's
            // old name.
            ASSERT_EQ(::renameat2(AT_FDCWD, out.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE), 0);
        });
        journal.writes.clear();
        const auto refused = test.route(*service, path);
        // Confirms that the hook was reached; without the swap, a refusal would say nothing about
        // it.
        EXPECT_TRUE(swapped);
        ASSERT_FALSE(refused.has_value());
        // The error names the destination folder, since that is what changed here, not the source.
        EXPECT_EQ(refused.error(), FileOperationError::changedDuringOperation(out));
        EXPECT_TRUE(journalHoldsNoChange());
        EXPECT_EQ(readFile(path), "a");
        // Any entry counts as a failure, whatever its name, so a partial copy or temporary file
        // would be noticed as well.
        for (const auto& entry : std::filesystem::directory_iterator(target)) {
            ADD_FAILURE() << "landed in the link's target: " << entry.path();
        }
        // The folder back in its place for the next case.
        ASSERT_EQ(::renameat2(AT_FDCWD, out.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE), 0);
    }
}

}  // namespace
}  // namespace kestrune
