#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>

#include "Kestrune/foundation/FileStat.hpp"
#include "Kestrune/organizer/FilesPutBack.hpp"
#include "tests/support/TestSupport.hpp"

namespace kestrune {
namespace {

using testing::makeFolders;
using testing::writeFile;
using Clock = FileOperationRecord::Clock;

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

}  // namespace
}  // namespace kestrune
