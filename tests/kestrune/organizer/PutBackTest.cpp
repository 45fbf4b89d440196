#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <chrono>

#include "Kestrune/foundation/FileStat.hpp"
#include "Kestrune/organizer/SettledFiles.hpp"
#include "tests/support/MountedFileSystem.hpp"
#include "tests/support/TestSupport.hpp"

namespace kestrune {
namespace {

using testing::makeFolders;
using testing::writeFile;
using Clock = FileOperationRecord::Clock;

// The paths the journal shows were put back, as automation leaves them alone.
std::set<std::string> filesPutBack(const std::vector<FileOperationRecord>& journal) {
    return SettledFiles::review(SettledFiles::putBack(journal)).leftAlone;
}

class FilesPutBackTest : public ::testing::Test {
protected:
    // The record of a change that took `source` to `destination`, the item
    // there then being `item` (its identity), made at `date`.
    static FileOperationRecord record(FileOperationKind kind, const std::string& source, const std::string& destination,
                                      const std::string& item, FileOperationStatus status, Clock::time_point date,
                                      Uuid batch = Uuid::random()) {
        FileOperationRecord result;
        result.id = Uuid::random();
        result.date = date;
        result.kind = kind;
        result.sourcePath = source;
        result.destinationPath = destination;
        result.status = status;
        result.batchID = batch;
        const auto found = FileStat::lstat(item);
        EXPECT_TRUE(found.has_value()) << item;
        if (found) {
            result.destinationDevice = found->device;
            result.destinationInode = found->inode;
        }
        return result;
    }

    testing::TemporaryDirectory temp;
    std::string inbox = makeFolders(temp / "inbox");
    std::string out = makeFolders(temp / "out");
    Clock::time_point later = Clock::now() + std::chrono::seconds(60);
    Clock::time_point earlier = Clock::now() - std::chrono::seconds(60);
};

TEST_F(FilesPutBackTest, HoldsWhatCameBackUnchangedAndNothingElse) {
    using enum FileOperationKind;
    using enum FileOperationStatus;
    // Moved back by hand: the same item where it came from.
    const std::string back = writeFile(inbox + "/back.txt", "b");
    // Another file since under the name that was organized away.
    const std::string other = writeFile(inbox + "/other.txt", "o");
    const std::string organized = writeFile(out + "/other.txt", "o");
    // Put back, then edited.
    const std::string edited = writeFile(inbox + "/edited.txt", "e");
    // Undone while its name was taken: put back as "taken 2.txt".
    const std::string taken = writeFile(inbox + "/taken.txt", "someone else's");
    const std::string renamed = writeFile(inbox + "/taken 2.txt", "t");
    const Uuid batch = Uuid::random();
    // A copy's source never left: nothing was put back.
    const std::string copied = writeFile(inbox + "/copied.txt", "c");
    // A failed move leaves nothing to hold.
    const std::string failedSource = writeFile(inbox + "/failed.txt", "f");

    FileOperationRecord failedMove = record(move, failedSource, out + "/failed.txt", failedSource, failed, later);
    const std::vector<FileOperationRecord> journal{
        record(move, back, out + "/back.txt", back, succeeded, later),
        record(move, other, organized, organized, succeeded, later),
        record(rename, edited, inbox + "/edited done.txt", edited, undone, earlier),
        record(move, taken, out + "/taken.txt", renamed, undone, later, batch),
        record(restore, out + "/taken.txt", renamed, renamed, succeeded, later, batch),
        record(copy, copied, out + "/copied.txt", copied, succeeded, later),
        failedMove,
    };
    EXPECT_EQ(filesPutBack(journal), (std::set<std::string>{back, renamed}));
}

// A file is held where it lies, also when the record names it through a link.
TEST_F(FilesPutBackTest, APathThroughALinkIsHeldWhereItLeadsToo) {
    const std::string link = temp / "link";
    ASSERT_EQ(::symlink(inbox.c_str(), link.c_str()), 0);
    const std::string file = writeFile(inbox + "/a.txt", "a");
    const auto held = filesPutBack({record(FileOperationKind::move, link + "/a.txt", out + "/a.txt", file,
                                           FileOperationStatus::undone, later)});
    EXPECT_EQ(held, (std::set<std::string>{link + "/a.txt", file}));
}

// Another drive mounted at the place holds a file with the very inode number
// of the one a move took away (a fresh file system numbers its first files
// alike): it was not put back, and is organized as any new file.
TEST_F(FilesPutBackTest, AFileOfAnotherDriveWithTheSameInodeIsNotPutBack) {
    testing::WholeSecondFileSystem drive{temp / "drive"};
    if (!drive.unavailable().empty()) GTEST_SKIP() << drive.unavailable();
    testing::WholeSecondFileSystem other{temp / "other"};
    ASSERT_EQ(other.unavailable(), "");
    const std::string place = writeFile(drive.path() + "/photo.jpg", "taken away");
    const std::string lookAlike = writeFile(other.path() + "/photo.jpg", "another drive's");
    const auto moved = FileStat::lstat(place);
    const auto alike = FileStat::lstat(lookAlike);
    ASSERT_TRUE(moved && alike);
    ASSERT_EQ(moved->inode, alike->inode) << "fresh file systems number their first file alike";
    ASSERT_NE(moved->device, alike->device);
    const std::vector<FileOperationRecord> journal{record(FileOperationKind::move, place,
                                                          drive.path() + "/sorted/photo.jpg", place,
                                                          FileOperationStatus::undone, later)};
    EXPECT_EQ(filesPutBack(journal), std::set<std::string>{place});

    ASSERT_EQ(::mount(other.path().c_str(), drive.path().c_str(), nullptr, MS_BIND, nullptr), 0);
    const bool held = filesPutBack(journal).contains(place);
    ASSERT_EQ(::umount2(drive.path().c_str(), MNT_DETACH), 0);
    EXPECT_FALSE(held);
}

}  // namespace
}  // namespace kestrune
