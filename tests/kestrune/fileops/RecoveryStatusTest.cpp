/*
 * Checks evaluateRecoveryStatus, which decides from a record and the live file system whether a
 * finished file operation can be taken back. Most tests start from a real file in a temporary
 * folder and a matching record, then change either a copy of the record or the disk and evaluate
 * again. The steps within a test therefore build on each other, and the expected answers also show
 * which obstacle is reported when several apply. The last test pins the title, reason and
 * restorability of each status.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Kestrune/fileops/RecoveryStatus.hpp"
#include "Kestrune/foundation/FileStat.hpp"
#include "tests/support/TestSupport.hpp"

namespace kestrune {
namespace {

using testing::TemporaryDirectory;

// A succeeded, reversible record of `kind` whose item was left at
// `destination`, carrying that item's identity when it exists.
FileOperationRecord leftAt(FileOperationKind kind, const std::string& source, const std::string& destination) {
    // The record begins as the best case, succeeded and reversible, so a test has to spoil only
    // the one thing it is about.
    FileOperationRecord record;
    record.id = Uuid::random();
    record.date = FileOperationRecord::Clock::now();
    record.kind = kind;
    record.sourcePath = source;
    record.destinationPath = destination;
    record.status = FileOperationStatus::succeeded;
    record.isReversible = true;
    // lstat gives the identity of a link itself, not of its target. With nothing at the
    // destination, device and inode stay unset.
    if (const auto item = FileStat::lstat(destination)) {
        record.destinationDevice = item->device;
        record.destinationInode = item->inode;
    }
    return record;
}

// A moved file: it was at old/file.txt and is now at new/file.txt.
struct MovedFile {
    // Members are initialised in the order they are declared, so root has to stay first: both
    // paths are built from it. The item is written only at the destination, which leaves the
    // original name free.
    TemporaryDirectory root;
    std::string source = root / "old/file.txt";
    std::string destination = testing::writeFile(root / "new/file.txt", "moved");
    FileOperationRecord record;
    MovedFile() {
        // The original folder has to exist and stay empty. Without it the unchanged record would
        // give originalFolderMissing instead of available, and the tests that remove it with rmdir
        // need it empty.
        testing::makeFolders(root / "old");
        record = leftAt(FileOperationKind::move, source, destination);
    }
};

// An undone record has its own answer, while pending, failed and skipped share notReversible.
TEST(RecoveryStatus, UndoneRecordsAreAlreadyUndoneAndUnfinishedOnesNotReversible) {
    MovedFile f;
    FileOperationRecord undone = f.record;
    undone.status = FileOperationStatus::undone;
    // With this flag off the record would fit notReversible as well, so the expected alreadyUndone
    // shows that the undone status is looked at first.
    undone.isReversible = false;
    EXPECT_EQ(evaluateRecoveryStatus(undone), RecoveryStatus::alreadyUndone);
    for (const auto status : {FileOperationStatus::pending, FileOperationStatus::failed, FileOperationStatus::skipped}) {
        // A fresh copy for each status keeps isReversible true and the item in place, so the
        // status alone causes the refusal.
        FileOperationRecord record = f.record;
        record.status = status;
        SCOPED_TRACE(std::string(rawValue(status)));
        EXPECT_EQ(evaluateRecoveryStatus(record), RecoveryStatus::notReversible);
    }
}

// Each of the four copies differs from a restorable record in a single field, so each refusal has
// exactly one cause.
TEST(RecoveryStatus, CloudDeletionsIrreversibleRecordsAndMissingDestinationsAreNotReversible) {
    MovedFile f;
    FileOperationRecord cloud = f.record;
    // The record is still marked reversible here; the kind alone rules it out.
    cloud.kind = FileOperationKind::cloudDelete;
    FileOperationRecord marked = f.record;
    marked.isReversible = false;
    FileOperationRecord noDestination = f.record;
    noDestination.destinationPath.reset();
    FileOperationRecord emptyDestination = f.record;
    // An empty path is treated like an absent one and is not looked up on disk as an item.
    emptyDestination.destinationPath = "";
    for (const auto& record : {cloud, marked, noDestination, emptyDestination}) {
        EXPECT_EQ(evaluateRecoveryStatus(record), RecoveryStatus::notReversible);
    }
    EXPECT_EQ(reason(RecoveryStatus::notReversible), "it was not completed or has already been undone");
}

// Pins the order of the checks: a drive that is not connected must not be reported as a lost item.
TEST(RecoveryStatus, AMissingVolumeComesBeforeAMissingItem) {
    MovedFile f;
    // Nothing is mounted at these places on a test machine.
    for (const char* volume : {"/Volumes/Backup", "/mnt/vx-missing-volume", "/media/vx-missing-volume",
                               "/run/media/vx-nobody/vx-missing-volume"}) {
        SCOPED_TRACE(volume);
        // The expectations below hold only while these folders are absent, so the test stops if
        // one exists.
        ASSERT_FALSE(testing::exists(volume));
        FileOperationRecord onMissingVolume = f.record;
        // Nothing exists at this path, so itemMissing would fit too; the volume has to be named
        // first.
        onMissingVolume.destinationPath = std::string(volume) + "/new/file.txt";
        EXPECT_EQ(evaluateRecoveryStatus(onMissingVolume), RecoveryStatus::volumeUnavailable);
        // The source's volume counts as well, while the item itself is present.
        FileOperationRecord fromMissingVolume = f.record;
        // The original folder is absent as well, yet the answer is volumeUnavailable and not
        // originalFolderMissing.
        fromMissingVolume.sourcePath = std::string(volume) + "/old/file.txt";
        EXPECT_EQ(evaluateRecoveryStatus(fromMissingVolume), RecoveryStatus::volumeUnavailable);
    }
}

// Uses a copy because its source has no other influence on the result, so a changed answer can
// come only from the volume check.
TEST(RecoveryStatus, OnlyAFullVolumePathInTheExactFolderNameIsChecked) {
    MovedFile f;
    // A copy never looks at its source beyond the volume check.
    FileOperationRecord copy = leftAt(FileOperationKind::copy, "/Volumes", f.destination);
    EXPECT_EQ(evaluateRecoveryStatus(copy), RecoveryStatus::available);
    // The folder name is compared with its case: "/volumes/Backup" is an ordinary path, while
    // "/Volumes/Backup" below is a volume that is not there.
    copy.sourcePath = "/volumes/Backup/file.txt";
    EXPECT_EQ(evaluateRecoveryStatus(copy), RecoveryStatus::available);
    copy.sourcePath = "/Volumes/Backup/file.txt";
    EXPECT_EQ(evaluateRecoveryStatus(copy), RecoveryStatus::volumeUnavailable);
}

TEST(RecoveryStatus, ARemovedItemIsMissingWithOrWithoutIdentity) {
    MovedFile f;
    // This copy has no identity to compare. Once the file is gone it must still give itemMissing
    // and not identityUnknown, so absence is decided before identity.
    FileOperationRecord withoutIdentity = f.record;
    withoutIdentity.destinationDevice.reset();
    withoutIdentity.destinationInode.reset();
    ASSERT_EQ(::unlink(f.destination.c_str()), 0);
    EXPECT_EQ(evaluateRecoveryStatus(f.record), RecoveryStatus::itemMissing);
    EXPECT_EQ(evaluateRecoveryStatus(withoutIdentity), RecoveryStatus::itemMissing);
}

// Identity is the pair of device and inode. Half a pair proves nothing, and a full pair that
// differs in either half means another item.
TEST(RecoveryStatus, APresentItemWithoutFullIdentityCannotBeVerifiedAndAnotherInodeIsReplaced) {
    MovedFile f;
    FileOperationRecord noInode = f.record;
    noInode.destinationInode.reset();
    FileOperationRecord noDevice = f.record;
    noDevice.destinationDevice.reset();
    EXPECT_EQ(evaluateRecoveryStatus(noInode), RecoveryStatus::identityUnknown);
    EXPECT_EQ(evaluateRecoveryStatus(noDevice), RecoveryStatus::identityUnknown);

    // Replace the file by another one under the same name; keep the old one
    // alive so its inode cannot be reused.
    ASSERT_EQ(::rename(f.destination.c_str(), (f.root / "kept.txt").c_str()), 0);
    testing::writeFile(f.destination, "other");
    EXPECT_EQ(evaluateRecoveryStatus(f.record), RecoveryStatus::itemReplaced);
    // This record is taken anew from the file now in place, so its inode matches. Raising only the
    // device by one shows that an equal inode is not enough.
    FileOperationRecord otherDevice = leftAt(FileOperationKind::move, f.source, f.destination);
    *otherDevice.destinationDevice += 1;
    EXPECT_EQ(evaluateRecoveryStatus(otherDevice), RecoveryStatus::itemReplaced);
}

// Undoing a copy or a new folder puts nothing back at the source, so the state of the source must
// not block it.
TEST(RecoveryStatus, CopiesAndNewFoldersIgnoreWhereTheyCameFrom) {
    TemporaryDirectory root;
    const std::string copy = testing::writeFile(root / "to/copy.txt", "c");
    const std::string folder = testing::makeFolders(root / "to/New Folder");
    // The folder "vanished" was never made; for a move this would be originalFolderMissing.
    const FileOperationRecord gone = leftAt(FileOperationKind::copy, root / "vanished/original.txt", copy);
    EXPECT_EQ(evaluateRecoveryStatus(gone), RecoveryStatus::available);
    // Source and destination are the same existing file here, so the original name is taken, which
    // for a move would give originalOccupied.
    const FileOperationRecord occupied = leftAt(FileOperationKind::copy, copy, copy);
    EXPECT_EQ(evaluateRecoveryStatus(occupied), RecoveryStatus::available);
    const FileOperationRecord created = leftAt(FileOperationKind::createFolder, folder, folder);
    EXPECT_EQ(evaluateRecoveryStatus(created), RecoveryStatus::available);
}

// A move needs a real folder to return to. The rmdir succeeds because "old" is empty, and it frees
// the name for the plain file written next.
TEST(RecoveryStatus, AnOriginalFolderThatWentOrBecameAFileIsMissing) {
    MovedFile f;
    ASSERT_EQ(::rmdir((f.root / "old").c_str()), 0);
    EXPECT_EQ(evaluateRecoveryStatus(f.record), RecoveryStatus::originalFolderMissing);
    testing::writeFile(f.root / "old", "now a file");
    EXPECT_EQ(evaluateRecoveryStatus(f.record), RecoveryStatus::originalFolderMissing);
}

// Restoring through a link would put the item in a folder the user never moved it from, so this is
// refused even though the path leads to an existing folder.
TEST(RecoveryStatus, AnOriginalFolderReachedThroughANewLinkIsRedirected) {
    MovedFile f;
    const std::string elsewhere = testing::makeFolders(f.root / "elsewhere");
    ASSERT_EQ(::rmdir((f.root / "old").c_str()), 0);
    // The link takes the exact name of the removed folder, so source still resolves to a folder,
    // now "elsewhere".
    ASSERT_EQ(::symlink(elsewhere.c_str(), (f.root / "old").c_str()), 0);
    EXPECT_EQ(evaluateRecoveryStatus(f.record), RecoveryStatus::originalLocationRedirected);

    // A folder higher up that became a link counts the same.
    TemporaryDirectory root;
    const std::string moved = testing::writeFile(root / "new/file.txt", "moved");
    testing::makeFolders(root / "real/inner");
    // Here "inner" is a real folder and only "outer" above it is a link, so looking at the direct
    // parent alone would miss the redirection.
    ASSERT_EQ(::symlink((root / "real").c_str(), (root / "outer").c_str()), 0);
    const FileOperationRecord deep = leftAt(FileOperationKind::rename, root / "outer/inner/file.txt", moved);
    EXPECT_EQ(evaluateRecoveryStatus(deep), RecoveryStatus::originalLocationRedirected);
}

TEST(RecoveryStatus, AnythingAtTheOriginalNameOccupiesItADanglingLinkIncluded) {
    MovedFile f;
    // The starting point: with the folder there and the name free, the unchanged record is
    // available.
    EXPECT_EQ(evaluateRecoveryStatus(f.record), RecoveryStatus::available);
    // The target does not exist, so a check that followed the link would take the name for free.
    // The entry itself is what counts.
    ASSERT_EQ(::symlink((f.root / "nowhere").c_str(), f.source.c_str()), 0);
    EXPECT_EQ(evaluateRecoveryStatus(f.record), RecoveryStatus::originalOccupied);
    // An occupied name does not rule out restoring, unlike the other obstacles.
    EXPECT_TRUE(canRestore(RecoveryStatus::originalOccupied));
    // The link is removed first so that the next step tests an ordinary file under the same name.
    ASSERT_EQ(::unlink(f.source.c_str()), 0);
    testing::writeFile(f.source, "new item");
    EXPECT_EQ(evaluateRecoveryStatus(f.record), RecoveryStatus::originalOccupied);
}

// Restoring a move takes an entry out of one folder and adds it to another, so both must be
// writable. The modes are changed so that one folder at a time is the obstacle.
TEST(RecoveryStatus, FoldersThatCannotBeWrittenNeedPermission) {
    MovedFile f;
    // Root passes every access test, so the check runs as an ordinary user
    // who may read the fixture but write nowhere in it.
    ASSERT_EQ(::chmod(f.root.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod((f.root / "old").c_str(), 0755), 0);
    // The folder holding the item is open to everyone, which leaves "old" as the only cause of the
    // first refusal.
    ASSERT_EQ(::chmod((f.root / "new").c_str(), 0777), 0);
    const FileOperationRecord record = f.record;
    EXPECT_EQ(testing::runAsUnprivileged(
                  [&] { return evaluateRecoveryStatus(record) == RecoveryStatus::permissionRequired; }),
              0)
        << "original folder not writable";
    // Now both folders are writable and the same record becomes available, so the earlier refusal
    // came from the mode alone.
    ASSERT_EQ(::chmod((f.root / "old").c_str(), 0777), 0);
    EXPECT_EQ(testing::runAsUnprivileged([&] { return evaluateRecoveryStatus(record) == RecoveryStatus::available; }),
              0);
    // The reverse case: "old" stays open and the folder holding the item is closed.
    ASSERT_EQ(::chmod((f.root / "new").c_str(), 0755), 0);
    EXPECT_EQ(testing::runAsUnprivileged(
                  [&] { return evaluateRecoveryStatus(record) == RecoveryStatus::permissionRequired; }),
              0)
        << "folder holding the item not writable";
}

TEST(RecoveryStatus, TitlesReasonsAndRestorability) {
    struct Row {
        RecoveryStatus status;
        const char* title;
        const char* reason;
        bool canRestore;
    };
    // Only the first two rows can be restored. The texts are compared exactly, including the
    // typographic apostrophes, and available has an empty reason because nothing stands in the
    // way.
    const Row rows[] = {
        {RecoveryStatus::available, "Available", "", true},
        {RecoveryStatus::originalOccupied, "Original name taken", "another item now exists at the original location",
         true},
        {RecoveryStatus::alreadyUndone, "Already restored", "it was not completed or has already been undone", false},
        {RecoveryStatus::notReversible, "Not restorable", "it was not completed or has already been undone", false},
        {RecoveryStatus::itemMissing, "Item missing", "the item is no longer where the operation left it", false},
        {RecoveryStatus::itemReplaced, "Replaced", "a different item is now where the operation left it", false},
        {RecoveryStatus::identityUnknown, "Can’t verify",
         "this was recorded by an earlier version, so the item can’t be confirmed as the same one", false},
        {RecoveryStatus::originalFolderMissing, "Original folder missing", "the original folder no longer exists",
         false},
        {RecoveryStatus::originalLocationRedirected, "Location changed",
         "a folder on the way to the original location is now a link to somewhere else", false},
        {RecoveryStatus::volumeUnavailable, "Volume not connected", "the volume it was on isn’t connected", false},
        {RecoveryStatus::permissionRequired, "Permission needed",
         "the app doesn’t have permission to change that folder", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        EXPECT_EQ(title(row.status), row.title);
        EXPECT_EQ(reason(row.status), row.reason);
        EXPECT_EQ(canRestore(row.status), row.canRestore);
    }
}

}  // namespace
}  // namespace kestrune
