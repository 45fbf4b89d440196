#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Kestrune/fileops/DirectoryTrash.hpp"
#include "Kestrune/fileops/FileOperationService.hpp"
#include "Kestrune/fileops/MountedItems.hpp"
#include "Kestrune/fileops/TrashHandling.hpp"
#include "Kestrune/foundation/MountTable.hpp"
#include "tests/kestrune/fileops/ServiceTestFixture.hpp"
#include "tests/support/MountedFileSystem.hpp"
#include "tests/support/TestSupport.hpp"

namespace kestrune {
namespace {

using testing::MountedFileSystem;
using testing::asFileOperationError;
using testing::exists;
using testing::isMountedAt;
using testing::makeFolders;
using testing::readFile;
using testing::writeFile;

// The desktop Trash, counting the items handed to it and running `before`
// first: what happens between the service's last check and the move itself.
class WatchedTrash final : public TrashHandling {
public:
    explicit WatchedTrash(std::shared_ptr<TrashHandling> trash) : m_trash(std::move(trash)) {}

    Expected<std::string, OperationFailure> trash(const AnchoredDirectory& folder, const std::string& name) override {
        ++calls;
        if (before) before();
        return m_trash->trash(folder, name);
    }
    void forgetRestoredItem(const std::string& trashPath) override { m_trash->forgetRestoredItem(trashPath); }

    int calls = 0;
    std::function<void()> before;

private:
    std::shared_ptr<TrashHandling> m_trash;
};

// A home with "Mounts/backup", a tmpfs holding a file, and a plain file beside
// it. The service reads the system's mount table, where the tmpfs really is,
// and renames through syscalls that count what they rename.
class MountedItems : public testing::ServiceWithDesktopTrash {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root; CI runs the tests as root";
        watchedTrash = std::make_shared<WatchedTrash>(trash);
        service = std::make_unique<FileOperationService>(ProtectedPathPolicy(home), watchedTrash, &journal,
                                                         CloudLocationDetector(home));
        AnchoredSyscalls syscalls;
        syscalls.renameExclusive = [this](int fromFd, const std::string& from, int toFd, const std::string& to) {
            renamed.push_back(from);
            if (beforeRename) beforeRename(from);
            return AnchoredSyscalls::renameExclusiveAt(fromFd, from, toFd, to);
        };
        service->setSyscalls(syscalls);
        drive = std::make_unique<MountedFileSystem>(home + "/Mounts/backup", "tmpfs", "size=1m");
        ASSERT_TRUE(drive->isMounted());
        writeFile(*drive / "backup.tar", "the only copy");
        writeFile(home + "/notes.txt", "notes");
        makeFolders(home + "/Elsewhere");
    }

    // The drive is where it was, with what it held.
    void expectDriveInPlace() const {
        EXPECT_TRUE(isMountedAt(home + "/Mounts/backup"));
        EXPECT_EQ(readFile(home + "/Mounts/backup/backup.tar"), "the only copy");
        EXPECT_FALSE(exists(temp / "data/Trash/files/Mounts"));
    }

    const std::string mountsText = "“Mounts” holds a mounted drive (backup). Unmount it first.";
    std::shared_ptr<WatchedTrash> watchedTrash;
    std::vector<std::string> renamed;                         // the names given to exclusive renames
    std::function<void(const std::string& from)> beforeRename;  // run before each exclusive rename
    std::unique_ptr<MountedFileSystem> drive;
};

TEST_F(MountedItems, AFolderHoldingAMountIsNeitherTrashedNorMovedNorRenamed) {
    const std::string mounts = home + "/Mounts";
    struct Attempt {
        const char* name;
        std::function<Expected<FileOperationRecord, FileOperationError>()> run;
    };
    const std::vector<Attempt> attempts = {
        {"move to the Trash", [&] { return service->trash(mounts); }},
        {"move into another folder", [&] { return service->move(mounts, home + "/Elsewhere", CollisionPolicy::fail); }},
        {"move to an exact path", [&] { return service->perform(mounts, home + "/Elsewhere/M", FileOperationKind::move); }},
        {"rename", [&] { return service->rename(mounts, "Renamed"); }},
    };
    for (const Attempt& attempt : attempts) {
        SCOPED_TRACE(attempt.name);
        const auto result = attempt.run();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), holdsMountRefusal(mounts, "backup"));
        EXPECT_EQ(result.error().errorDescription(), mountsText);
        expectDriveInPlace();
    }
    // Refused before the change: not moved and put back.
    EXPECT_EQ(renamed, std::vector<std::string>{});
    EXPECT_EQ(watchedTrash->calls, 0);
    EXPECT_FALSE(exists(home + "/Elsewhere/Mounts"));
    EXPECT_FALSE(exists(home + "/Elsewhere/M"));
    EXPECT_FALSE(exists(home + "/Renamed"));

    SCOPED_TRACE("the mount point itself");
    const auto itself = service->trash(home + "/Mounts/backup");
    ASSERT_FALSE(itself);
    EXPECT_EQ(itself.error().errorDescription(), "“backup” is a mounted drive. Unmount it first.");
    expectDriveInPlace();
}

TEST_F(MountedItems, ABatchRefusesTheMountAndGoesOnWithTheOtherItems) {
    const BatchOperationResult result = service->performBatch(
        {{FileOperationRequest::Trash{home + "/Mounts"}}, {FileOperationRequest::Trash{home + "/notes.txt"}}}, {});
    ASSERT_EQ(result.outcomes.size(), 2u);
    EXPECT_EQ(result.outcomes[0].error(), holdsMountRefusal(home + "/Mounts", "backup"));
    EXPECT_TRUE(result.outcomes[1].succeeded());
    EXPECT_FALSE(exists(home + "/notes.txt"));
    expectDriveInPlace();
}

// A file with another mounted on it stays where it is in a group of moves
// too: its folder is held for the group, the mount is still found at the change.
TEST_F(MountedItems, AGroupRefusesAFileWithAnotherMountedOnIt) {
    const std::string cover = writeFile(home + "/cover.txt", "cover");
    const std::string notes = home + "/notes.txt";
    ASSERT_EQ(::mount(cover.c_str(), notes.c_str(), nullptr, MS_BIND, nullptr), 0) << errno;
    const auto outcomes = service->performGroup(
        {{notes, home + "/Elsewhere/notes.txt", FileOperationKind::move, std::nullopt}}, std::nullopt);
    const bool stayed = isMountedAt(notes);
    ::umount2(notes.c_str(), MNT_DETACH);
    EXPECT_TRUE(stayed);
    ASSERT_TRUE(outcomes.at(0) && !*outcomes[0]);
    EXPECT_EQ(outcomes[0]->error(), holdsMountRefusal(notes, ""));
    EXPECT_EQ(readFile(notes), "notes");
    EXPECT_FALSE(exists(home + "/Elsewhere/notes.txt"));
}

// A drive mounted over a group's folder between two of its moves hides the
// held folder from its path: the next move is not made in the hidden folder.
TEST_F(MountedItems, AGroupDoesNotMoveOnInAFolderAMountHasHidden) {
    const std::string folder = makeFolders(home + "/Inbox");
    writeFile(folder + "/a.txt", "a");
    writeFile(folder + "/b.txt", "b");
    const std::string cover = makeFolders(home + "/Cover");
    bool mounted = false;
    service->setTestHookBeforeChange([&](const std::string& path) {
        if (path == folder + "/b.txt") {
            mounted = ::mount(cover.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0;
        }
    });
    const auto outcomes = service->performGroup(
        {{folder + "/a.txt", home + "/Elsewhere/a.txt", FileOperationKind::move, std::nullopt},
         {folder + "/b.txt", home + "/Elsewhere/b.txt", FileOperationKind::move, std::nullopt}},
        std::nullopt);
    if (mounted) ::umount2(folder.c_str(), MNT_DETACH);
    ASSERT_TRUE(mounted) << errno;
    ASSERT_EQ(outcomes.size(), 2u);
    ASSERT_TRUE(outcomes[0] && *outcomes[0]);
    ASSERT_TRUE(outcomes[1]);
    EXPECT_FALSE(*outcomes[1]);
    EXPECT_EQ(readFile(folder + "/b.txt"), "b");
    EXPECT_FALSE(exists(home + "/Elsewhere/b.txt"));
}

// The checks before the journal's pending record see no mount; the one made
// right before the change is still found, since the table is read then.
TEST_F(MountedItems, AMountMadeAfterTheChecksIsStillRefusedAtTheChange) {
    const std::string folder = makeFolders(home + "/Late");
    writeFile(folder + "/a.txt", "a");
    std::unique_ptr<MountedFileSystem> late;
    service->setTestHookBeforeChange([&](const std::string&) {
        if (!late) late = std::make_unique<MountedFileSystem>(folder + "/deep/drive", "tmpfs", "size=1m");
    });

    const auto trashed = service->trash(folder);
    ASSERT_TRUE(late && late->isMounted());
    ASSERT_FALSE(trashed);
    EXPECT_EQ(trashed.error(), holdsMountRefusal(folder, "deep/drive"));
    const auto moved = service->move(folder, home + "/Elsewhere", CollisionPolicy::fail);
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error(), holdsMountRefusal(folder, "deep/drive"));
    EXPECT_TRUE(isMountedAt(folder + "/deep/drive"));
    EXPECT_EQ(readFile(folder + "/a.txt"), "a");
    EXPECT_EQ(journal.finalRecords().back().status, FileOperationStatus::failed);
}

// A drive mounted in a folder after the last check, right before the rename
// itself, comes along with it: the folder is renamed back at once and the
// change refused, so the drive never ends in the Trash or another folder.
TEST_F(MountedItems, ADriveMountedRightBeforeTheRenameIsPutBackAtOnce) {
    const std::string folder = home + "/Project";
    struct Attempt {
        const char* name;
        std::function<Expected<FileOperationRecord, FileOperationError>()> run;
        std::string destination;
    };
    const std::vector<Attempt> attempts = {
        {"move to the Trash", [&] { return service->trash(folder); }, temp / "data/Trash/files/Project"},
        {"move into another folder", [&] { return service->move(folder, home + "/Elsewhere", CollisionPolicy::fail); },
         home + "/Elsewhere/Project"},
        {"rename", [&] { return service->rename(folder, "Renamed"); }, home + "/Renamed"},
        {"move of a group",
         [&]() -> Expected<FileOperationRecord, FileOperationError> {
             auto outcomes = service->performGroup(
                 {{folder, home + "/Elsewhere/P", FileOperationKind::move, std::nullopt}}, std::nullopt);
             if (!outcomes.at(0)) return Unexpected(FileOperationError::changedDuringOperation("not run"));
             return std::move(*outcomes[0]);
         },
         home + "/Elsewhere/P"},
    };
    for (const Attempt& attempt : attempts) {
        SCOPED_TRACE(attempt.name);
        writeFile(folder + "/a.txt", "a");
        std::unique_ptr<MountedFileSystem> late;
        const auto mountLate = [&] {
            if (!late) late = std::make_unique<MountedFileSystem>(folder + "/drive", "tmpfs", "size=1m");
        };
        beforeRename = [&](const std::string& from) {
            if (from == "Project") mountLate();
        };
        watchedTrash->before = mountLate;
        journal.writes.clear();

        const auto result = attempt.run();
        ASSERT_TRUE(late && late->isMounted());
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), holdsMountRefusal(folder, "drive"));
        EXPECT_TRUE(isMountedAt(folder + "/drive"));
        EXPECT_EQ(readFile(folder + "/a.txt"), "a");
        EXPECT_FALSE(exists(attempt.destination));
        EXPECT_FALSE(exists(temp / "data/Trash/info/Project.trashinfo"));
        ASSERT_FALSE(journal.finalRecords().empty());
        EXPECT_EQ(journal.finalRecords().back().status, FileOperationStatus::failed);
        beforeRename = nullptr;
        watchedTrash->before = nullptr;
    }
}

// The service keeps the table it read until the kernel says it changed: a
// drive mounted after an earlier move is refused, and one unmounted since no
// longer holds the folder back.
TEST_F(MountedItems, TheTableReadForAnEarlierMoveFollowsMountsAndUnmounts) {
    const std::string folder = makeFolders(home + "/Later");
    writeFile(folder + "/a.txt", "a");
    ASSERT_TRUE(service->move(home + "/notes.txt", home + "/Elsewhere", CollisionPolicy::fail));

    auto late = std::make_unique<MountedFileSystem>(folder + "/drive", "tmpfs", "size=1m");
    ASSERT_TRUE(late->isMounted());
    const auto refused = service->move(folder, home + "/Elsewhere", CollisionPolicy::fail);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), holdsMountRefusal(folder, "drive"));
    EXPECT_TRUE(isMountedAt(folder + "/drive"));

    late.reset();
    ASSERT_FALSE(isMountedAt(folder + "/drive"));
    EXPECT_TRUE(service->move(folder, home + "/Elsewhere", CollisionPolicy::fail));
    EXPECT_EQ(readFile(home + "/Elsewhere/Later/a.txt"), "a");
}

// A move to another volume copies first; a drive mounted in the item while it
// is copied keeps the former item out of the Trash. The copy stays.
TEST_F(MountedItems, AMountMadeWhileAMoveCopiesKeepsTheFormerItemOutOfTheTrash) {
    MountedFileSystem volume(temp / "volume", "tmpfs", "size=8m");
    ASSERT_TRUE(volume.isMounted());
    const std::string folder = makeFolders(home + "/Project");
    writeFile(folder + "/a.txt", "a");
    std::unique_ptr<MountedFileSystem> late;
    AnchoredSyscalls syscalls = service->syscalls();
    const AnchoredSyscalls::Rename exclusive = syscalls.renameExclusive;
    // The rename that puts the finished copy in place comes after the copy.
    syscalls.renameExclusive = [&](int fromFd, const std::string& from, int toFd, const std::string& to) {
        if (from != "Project" && !late) {
            late = std::make_unique<MountedFileSystem>(folder + "/drive", "tmpfs", "size=1m");
        }
        return exclusive(fromFd, from, toFd, to);
    };
    service->setSyscalls(syscalls);

    const auto moved = service->move(folder, volume.path(), CollisionPolicy::fail);
    ASSERT_TRUE(late && late->isMounted());
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error(), holdsMountRefusal(folder, "drive"));
    EXPECT_TRUE(isMountedAt(folder + "/drive"));
    EXPECT_EQ(readFile(folder + "/a.txt"), "a");
    EXPECT_EQ(readFile(volume / "Project/a.txt"), "a");
    EXPECT_FALSE(exists(temp / "data/Trash/files/Project"));
}

TEST_F(MountedItems, UndoNeverCarriesADriveMountedSince) {
    const std::string folder = makeFolders(home + "/Project");
    writeFile(folder + "/a.txt", "a");

    SCOPED_TRACE("undo of a move");
    const auto moved = service->move(folder, home + "/Elsewhere", CollisionPolicy::fail);
    ASSERT_TRUE(moved) << moved.error().errorDescription();
    MountedFileSystem movedDrive(home + "/Elsewhere/Project/drive", "tmpfs", "size=1m");
    ASSERT_TRUE(movedDrive.isMounted());
    const auto movedBack = service->undo(*moved, false);
    ASSERT_FALSE(movedBack);
    const FileOperationError* error = asFileOperationError(movedBack.error());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(*error, holdsMountRefusal(home + "/Elsewhere/Project", "drive"));
    EXPECT_TRUE(isMountedAt(home + "/Elsewhere/Project/drive"));

    SCOPED_TRACE("undo of a new folder, which moves the folder to the Trash");
    const std::string copyFolder = makeFolders(home + "/Copied");
    const auto copiedFolder = service->createFolder("Made", copyFolder);
    ASSERT_TRUE(copiedFolder) << copiedFolder.error().errorDescription();
    MountedFileSystem madeDrive(copyFolder + "/Made/drive", "tmpfs", "size=1m");
    ASSERT_TRUE(madeDrive.isMounted());
    const auto undoneFolder = service->undo(*copiedFolder, false);
    ASSERT_FALSE(undoneFolder);
    error = asFileOperationError(undoneFolder.error());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(*error, holdsMountRefusal(copyFolder + "/Made", "drive"));
    EXPECT_TRUE(isMountedAt(copyFolder + "/Made/drive"));
    EXPECT_FALSE(exists(temp / "data/Trash/files/Made"));
}

// An item on a volume mounted read-only cannot go: the refusal says why,
// not that permission is missing.
TEST_F(MountedItems, AnItemOnAReadOnlyVolumeIsRefusedAsSuch) {
    ASSERT_EQ(::mount(nullptr, drive->path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr),
              0);
    const auto refused = service->trash(*drive / "backup.tar");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().errorDescription(),
              "“backup.tar”: The volume it is on is read-only, so nothing was moved.");
    EXPECT_EQ(readFile(*drive / "backup.tar"), "the only copy");
}

// A volume made read-only between a group's checks and its change: the move
// is refused as such, whether it would rename on the volume or copy off it,
// and nothing is copied first.
TEST_F(MountedItems, AGroupMoveFromAVolumeMadeReadOnlyMeanwhileIsRefusedAsSuch) {
    const std::string source = writeFile(*drive / "inbox/b.txt", "b");
    const std::string readOnly = "“b.txt”: The volume it is on is read-only, so nothing was moved.";
    struct Case {
        const char* name;
        std::string into;
    };
    const Case cases[] = {
        {"on the same volume", makeFolders(*drive / "sorted")},
        {"to another volume", home + "/Elsewhere"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service->setTestHookBeforeChange([&](const std::string&) {
            ASSERT_EQ(::mount(nullptr, drive->path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
                              nullptr),
                      0);
        });
        const auto outcomes = service->performGroup(
            {{source, c.into + "/b.txt", FileOperationKind::move, std::nullopt}}, std::nullopt);
        ASSERT_EQ(::mount(nullptr, drive->path().c_str(), nullptr, MS_REMOUNT | MS_NOSUID | MS_NODEV, nullptr), 0);
        ASSERT_TRUE(outcomes.at(0) && !*outcomes[0]);
        EXPECT_EQ(outcomes[0]->error().errorDescription(), readOnly);
        EXPECT_EQ(readFile(source), "b");
        EXPECT_FALSE(exists(c.into + "/b.txt"));
    }
}

// Without root: the table the service reads is the policy's, so a fixture
// table names a mount below a plain folder. Mount points compare by whole
// components, and the deepest one is named relative to the item.
TEST(MountedItemsFromATable, OnlyMountsAtOrBelowTheItemRefuseIt) {
    testing::TemporaryDirectory temp;
    const std::string home = makeFolders(temp / "home");
    writeFile(home + "/Mounts/a/backup/file", "x");
    writeFile(home + "/Mounts-2/file", "x");
    writeFile(home + "/Mount/file", "x");
    const std::string table = writeFile(temp / "mountinfo",
                                        "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                        "40 22 0:50 / " + testing::mountTablePath(home + "/Mounts/a/backup") + " rw - tmpfs tmpfs rw\n"
                                        "41 22 0:51 / " + testing::mountTablePath(home + "/Mounts-2x") + " rw - tmpfs tmpfs rw\n");
    ProtectedPathPolicy policy(home);
    policy.setMountTablePath(table);
    const auto trash = std::make_shared<DirectoryTrash>(makeFolders(temp / "Trash"));
    FileOperationService service(policy, trash, nullptr, CloudLocationDetector(home));

    const auto refused = service.trash(home + "/Mounts");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().errorDescription(), "“Mounts” holds a mounted drive (a/backup). Unmount it first.");
    EXPECT_TRUE(exists(home + "/Mounts/a/backup/file"));
    EXPECT_TRUE(service.trash(home + "/Mounts-2"));
    EXPECT_TRUE(service.rename(home + "/Mount", "Mounts-3"));
}

}  // namespace
}  // namespace kestrune
