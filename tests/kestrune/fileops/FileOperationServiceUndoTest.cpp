/*
 * Runs undo against real files: a test changes something through the service, hands the resulting
 * record to undo, then checks both the disk and the journal the fixture keeps in memory. Undo
 * takes a second argument that decides what happens when the old name is taken: false refuses,
 * true picks the next free numbered name. The fixture's service, journal and temporary folder are
 * shared by a test's steps, so journal entries left by the setup have to be cleared before the
 * undo's own are counted. Collisions in mid-operation are staged by swapping the service's rename
 * call for one that plants a file first.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "Kestrune/fileops/FileOperationService.hpp"
#include "Kestrune/foundation/Log.hpp"
#include "tests/kestrune/fileops/ServiceTestFixture.hpp"
#include "tests/support/TestSupport.hpp"

namespace kestrune {
namespace {

using testing::MemoryJournal;
using testing::TemporaryDirectory;
using testing::exists;
using testing::makeFolders;
using testing::readFile;
using testing::writeFile;
using Error = FileOperationError;

// Gives nothing when the failure holds some other alternative of the variant, so a comparison with
// an expected service error then fails as a normal test failure.
std::optional<Error> serviceError(const OperationFailure& failure) {
    if (const auto* error = std::get_if<FileOperationError>(&failure)) return *error;
    return std::nullopt;
}

class FileOperationServiceUndo : public testing::ServiceWithDesktopTrash {
protected:
    // Moves src/<name> into dst and gives the succeeded record.
    FileOperationRecord movedFile(const std::string& name, const std::optional<Uuid>& batchID = Uuid::random()) {
        // The name is part of the contents, so a later read can tell the moved file from a
        // newcomer under the same name.
        writeFile(temp / ("src/" + name), "contents of " + name);
        makeFolders(temp / "dst");
        auto record = service->move(temp / ("src/" + name), temp / "dst", CollisionPolicy::fail, std::nullopt, batchID);
        EXPECT_TRUE(record.has_value());
        // Drops what the move itself wrote, so whatever journal.writes holds later comes from the
        // undo.
        journal.writes.clear();
        return *record;
    }

    // Renames in the service's held folders that first put an item at the
    // target, as if someone took the name after the status check.
    void takeEachTargetFirst(int times) {
        // Just the exclusive rename is replaced below; the other calls keep their defaults.
        AnchoredSyscalls syscalls;
        // The count sits behind a shared pointer because the lambda can't change a value it
        // captured by copy, and because copies of the lambda must go on counting together.
        syscalls.renameExclusive = [times, count = std::make_shared<int>(0)](int fromFd, const std::string& from,
                                                                             int toFd, const std::string& to) {
            // With times = 3, the calls numbered 0, 1 and 2 find a file planted at their target
            // and the fourth goes through untouched.
            if ((*count)++ < times) {
                // O_EXCL leaves an item that is already there alone. A failed open needs no
                // handling, since a name that is already taken serves the purpose as well.
                const int fd = ::openat(toFd, to.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
                if (fd >= 0) ::close(fd);
            }
            // The rename is still attempted for real, so the collision is reported by the file
            // system and not by an invented result.
            return AnchoredSyscalls::renameExclusiveAt(fromFd, from, toFd, to);
        };
        // Stays in force for every later operation of this service. Call it after movedFile, or
        // the setup's own move would meet the planted files and use up the count.
        service->setSyscalls(syscalls);
    }

    std::string trashFolder = temp / "data/Trash";
};

TEST_F(FileOperationServiceUndo, AMoveGoesBackAndItsRecordIsMarkedUndone) {
    const FileOperationRecord moved = movedFile("a.txt");
    // Starts after the move, so the check for an empty log covers the undo alone.
    LogCapture log;
    const auto undone = service->undo(moved, false);
    ASSERT_TRUE(undone.has_value());
    // Status and reversibility are the two fields an undo changes; comparing whole records shows
    // that the id, paths and the rest come back as they were.
    FileOperationRecord expected = moved;
    expected.status = FileOperationStatus::undone;
    expected.isReversible = false;
    EXPECT_EQ(*undone, expected);
    EXPECT_EQ(readFile(temp / "src/a.txt"), "contents of a.txt");
    EXPECT_FALSE(exists(temp / "dst/a.txt"));
    EXPECT_TRUE(journal.writes.empty()) << "no restore record for the exact old path";
    EXPECT_EQ(journal.undone, std::vector<Uuid>{moved.id});
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(evaluateRecoveryStatus(*undone), RecoveryStatus::alreadyUndone);
}

TEST_F(FileOperationServiceUndo, ATrashedItemReturnsToItsPathAndLeavesNoInfoBehind) {
    const std::string file = writeFile(temp / "docs/report.pdf", "pdf");
    const auto trashed = service->trash(file);
    ASSERT_TRUE(trashed.has_value());
    // The Trash starts empty, so the item keeps its own name there and the info file's path
    // follows from it.
    ASSERT_EQ(trashed->destinationPath, trashFolder + "/files/report.pdf");
    ASSERT_TRUE(exists(trashFolder + "/info/report.pdf.trashinfo"));

    ASSERT_TRUE(service->undo(*trashed, false).has_value());
    EXPECT_EQ(readFile(file), "pdf");
    EXPECT_FALSE(exists(trashFolder + "/files/report.pdf"));
    EXPECT_FALSE(exists(trashFolder + "/info/report.pdf.trashinfo"));
}

// Undoing something that was created means trashing the new item, not deleting it, so work done in
// it since is not lost.
TEST_F(FileOperationServiceUndo, CopiesAndNewFoldersGoToTheTrashAndTheSourceStays) {
    const std::string source = writeFile(temp / "c/original.txt", "original");
    const std::string to = makeFolders(temp / "c/to");
    const auto copied = service->copy(source, to, CollisionPolicy::fail);
    const auto created = service->createFolder("Made", to);
    ASSERT_TRUE(copied && created);

    ASSERT_TRUE(service->undo(*copied, false).has_value());
    ASSERT_TRUE(service->undo(*created, false).has_value());
    EXPECT_EQ(readFile(source), "original");
    EXPECT_FALSE(exists(to + "/original.txt"));
    EXPECT_FALSE(exists(to + "/Made"));
    EXPECT_EQ(readFile(trashFolder + "/files/original.txt"), "original");
    EXPECT_TRUE(exists(trashFolder + "/files/Made"));
    EXPECT_TRUE(exists(trashFolder + "/info/Made.trashinfo")) << "items sent to the Trash stay restorable there";
    // The marks carry the ids of the original copy and creation, in the order they were undone.
    EXPECT_EQ(journal.undone, (std::vector<Uuid>{copied->id, created->id}));
}

TEST_F(FileOperationServiceUndo, ATakenOriginalNameIsRefusedOrGetsTheNextFreeNumberAsAnUndoableRestore) {
    const Uuid batch = Uuid::random();
    const FileOperationRecord moved = movedFile("photo.jpg", batch);
    writeFile(temp / "src/photo.jpg", "newcomer");
    // The status is read from the disk at this moment: the same record would be restorable without
    // the newcomer.
    ASSERT_EQ(evaluateRecoveryStatus(moved), RecoveryStatus::originalOccupied);

    const auto refused = service->undo(moved, false);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(serviceError(refused.error()),
              Error::notReversible("another item now exists at the original location"));
    EXPECT_TRUE(exists(temp / "dst/photo.jpg"));

    // The refusal above left the record usable, so the same one can be undone again with a new
    // name allowed. The number goes before the extension and starts at 2: photo.jpg is taken, so
    // the item lands at photo 2.jpg.
    const auto undone = service->undo(moved, true);
    ASSERT_TRUE(undone.has_value());
    EXPECT_EQ(readFile(temp / "src/photo 2.jpg"), "contents of photo.jpg");
    EXPECT_EQ(readFile(temp / "src/photo.jpg"), "newcomer");
    // The item now lies at a path the move's record doesn't know, so the undo writes one record of
    // its own, running from dst to the new name.
    ASSERT_EQ(journal.writes.size(), 1u);
    const FileOperationRecord restore = journal.writes[0];
    EXPECT_EQ(restore.kind, FileOperationKind::restore);
    EXPECT_EQ(restore.sourcePath, temp / "dst/photo.jpg");
    EXPECT_EQ(restore.destinationPath, temp / "src/photo 2.jpg");
    EXPECT_EQ(restore.status, FileOperationStatus::succeeded);
    EXPECT_TRUE(restore.isReversible);
    // The restore stays in the move's batch but has its own id, which is what lets it be undone
    // separately from the move.
    EXPECT_EQ(restore.batchID, batch);
    EXPECT_NE(restore.id, moved.id);
    EXPECT_EQ(journal.undone, std::vector<Uuid>{moved.id});

    // The restore is an operation of its own: undoing it moves the item back
    // to where it was before the restore.
    ASSERT_TRUE(service->undo(restore, false).has_value());
    EXPECT_EQ(readFile(temp / "dst/photo.jpg"), "contents of photo.jpg");
    EXPECT_FALSE(exists(temp / "src/photo 2.jpg"));
}

TEST_F(FileOperationServiceUndo, ANameTakenAfterTheStatusCheckFailsOrIsRetriedAtMostThreeTimes) {
    struct Case {
        const char* name;
        int takenTimes;
        bool newName;
        std::optional<std::string> landsAt;  // none: destinationExists
    };
    // The first try is the exact old path, then come at most three retries. Three taken names use
    // up x.txt, x 2.txt and x 3.txt, so the last retry lands at x 4.txt; a fourth taken name ends
    // the undo with destinationExists.
    const Case cases[] = {
        {"exact path only", 1, false, std::nullopt},
        {"first retry succeeds", 1, true, "x 2.txt"},
        {"third retry succeeds", 3, true, "x 4.txt"},
        {"four collisions in a row", 4, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Planted files stay behind after a case and would shift the numbers of the next one, so
        // both folders are made afresh.
        testing::removeTree(temp / "src");
        testing::removeTree(temp / "dst");
        // Puts the plain calls back before movedFile runs, as its move would otherwise go through
        // the previous case's rename.
        service->setSyscalls(AnchoredSyscalls());
        const FileOperationRecord moved = movedFile("x.txt");
        takeEachTargetFirst(c.takenTimes);
        const auto undone = service->undo(moved, c.newName);
        if (c.landsAt) {
            ASSERT_TRUE(undone.has_value());
            EXPECT_EQ(readFile(temp / ("src/" + *c.landsAt)), "contents of x.txt");
            ASSERT_EQ(journal.writes.size(), 1u);
            EXPECT_EQ(journal.writes[0].destinationPath, temp / ("src/" + *c.landsAt));
        } else {
            ASSERT_FALSE(undone.has_value());
            ASSERT_TRUE(serviceError(undone.error()));
            EXPECT_EQ(serviceError(undone.error())->kind(), Error::Case::destinationExists);
            EXPECT_EQ(readFile(temp / "dst/x.txt"), "contents of x.txt");
            EXPECT_TRUE(journal.writes.empty());
            EXPECT_TRUE(journal.undone.empty());
        }
        // movedFile clears the writes but not the undo marks, so these are cleared here for the
        // next case.
        journal.undone.clear();
    }
}

TEST_F(FileOperationServiceUndo, RecordsTheStatusRefusesAreNotTouched) {
    const FileOperationRecord moved = movedFile("keep.txt");
    // Each copy differs from the valid record in one field, so a refusal can be laid to that field
    // alone.
    FileOperationRecord undoneAlready = moved;
    undoneAlready.status = FileOperationStatus::undone;
    FileOperationRecord cloud = moved;
    cloud.kind = FileOperationKind::cloudDelete;
    FileOperationRecord pending = moved;
    pending.status = FileOperationStatus::pending;
    FileOperationRecord marked = moved;
    marked.isReversible = false;
    FileOperationRecord earlier = moved;
    // Without the inode there is nothing to compare the item at the destination with, hence a
    // reason of its own.
    earlier.destinationInode.reset();
    const std::string unfinished = "it was not completed or has already been undone";
    const std::pair<FileOperationRecord, std::string> refusals[] = {
        {undoneAlready, unfinished}, {cloud, unfinished}, {pending, unfinished}, {marked, unfinished},
        {earlier, "this was recorded by an earlier version, so the item can’t be confirmed as the same one"},
    };
    for (const auto& [record, why] : refusals) {
        // A new name is allowed here, which shows that the permission doesn't override a refusal
        // by status.
        const auto result = service->undo(record, true);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(serviceError(result.error()), Error::notReversible(why));
    }
    EXPECT_TRUE(exists(temp / "dst/keep.txt"));
    EXPECT_TRUE(journal.undone.empty());
}

TEST_F(FileOperationServiceUndo, AReplacedCreatedItemIsNotSentToTheTrash) {
    const std::string made = writeFile(temp / "made/file.txt", "mine");
    const auto status = FileStat::lstat(made);
    ASSERT_TRUE(status);
    // An inode one higher stands for a different item, as if the file had been replaced: if the
    // file has inode 500, the caller claims to have made 501. The parent's key is the real one, so
    // the mismatch lies in the item alone.
    const ItemKey other{status->device, status->inode + 1};
    const auto result = service->trashCreatedItem(made, other, parentItemKey(made));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(serviceError(result.error()), Error::changedDuringOperation(made));
    EXPECT_EQ(readFile(made), "mine");
    EXPECT_FALSE(exists(trashFolder + "/files/file.txt"));
}

TEST_F(FileOperationServiceUndo, WithoutAJournalTheDiskChangesAlike) {
    const FileOperationRecord moved = movedFile("j.txt");
    writeFile(temp / "src/j.txt", "newcomer");
    // This service works on the same disk but has no journal; the fixture's journal stays empty
    // because nothing is connected to it. The returned record must still say undone.
    const auto unjournaled = makeService(nullptr);
    const auto undone = unjournaled->undo(moved, true);
    ASSERT_TRUE(undone.has_value());
    EXPECT_EQ(undone->status, FileOperationStatus::undone);
    EXPECT_EQ(readFile(temp / "src/j 2.txt"), "contents of j.txt");
    EXPECT_TRUE(journal.writes.empty());
}

TEST(FreeOriginalPath, JoinsTheFreeNameWithoutADoubledSlash) {
    FileOperationRecord record;
    // Relies on no such item lying at the root. Joining the folder and name with a fixed slash
    // would give two slashes at the front.
    record.sourcePath = "/vx-no-such-item-at-the-root.txt";
    EXPECT_EQ(FileOperationService::freeOriginalPath("/", record), "/vx-no-such-item-at-the-root.txt");
    TemporaryDirectory temp;
    writeFile(temp / "n.txt", "");
    // A link that points nowhere still occupies its name. A check that followed links would call n
    // 2.txt free, whereas the right answer is n 3.txt.
    ASSERT_EQ(::symlink("nowhere", (temp / "n 2.txt").c_str()), 0);
    // The folder comes from the first argument; the record supplies just the file name.
    record.sourcePath = "/elsewhere/n.txt";
    EXPECT_EQ(FileOperationService::freeOriginalPath(temp.path(), record), temp / "n 3.txt");
}

}  // namespace
}  // namespace kestrune
