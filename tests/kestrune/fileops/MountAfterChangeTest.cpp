#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Kestrune/fileops/FileOperationService.hpp"
#include "Kestrune/fileops/MountedItems.hpp"
#include "Kestrune/fileops/SystemTrash.hpp"
#include "Kestrune/fileops/TrashHandling.hpp"
#include "Kestrune/foundation/MountTable.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "tests/kestrune/fileops/ServiceTestFixture.hpp"
#include "tests/support/MountedFileSystem.hpp"
#include "tests/support/TestSupport.hpp"

// A drive mounted in an item after the service's last look and before the
// item reaches the Trash travels with it. Every route into the Trash looks
// again where the item arrived and takes it back out: the first Trash route,
// the former item of a move to another volume, the undo of a copy or of a new
// folder, and the second route for cloud-drive items.
namespace kestrune {
namespace {

using testing::MountedFileSystem;
using testing::asFileOperationError;
using testing::exists;
using testing::isMountedAt;
using testing::makeFolders;
using testing::readFile;
using testing::writeFile;

// Runs `before` right before the item is handed to the wrapped Trash, or to
// the second route: what another process does after the service's last look.
// The second route, when the test sets one, renames the item out of its held
// folder to `secondPlace`, as an outside Trash program would.
class MountingTrash final : public TrashHandling {
public:
    explicit MountingTrash(std::shared_ptr<TrashHandling> trash) : m_trash(std::move(trash)) {}

    Expected<std::string, OperationFailure> trash(const AnchoredDirectory& folder, const std::string& name) override {
        if (refuseFirst) return Unexpected(OperationFailure(*refuseFirst));
        if (before) before();
        return m_trash->trash(folder, name);
    }
    std::optional<std::string> trashAfterRefusal(const AnchoredDirectory& folder, const std::string& name) override {
        if (secondPlace.empty()) return std::nullopt;
        if (before) before();
        const std::string held = PathUtilities::joined(folder.currentPath().value_or("/gone"), name);
        if (std::rename(held.c_str(), secondPlace.c_str()) != 0) return std::nullopt;
        return secondPlace;
    }
    void forgetRestoredItem(const std::string& trashPath) override {
        forgotten.push_back(trashPath);
        m_trash->forgetRestoredItem(trashPath);
    }

    std::function<void()> before;
    std::optional<PlatformError> refuseFirst;  // the first route's answer instead of moving the item
    std::string secondPlace;
    std::vector<std::string> forgotten;

private:
    std::shared_ptr<TrashHandling> m_trash;
};

// The desktop Trash of ServiceWithDesktopTrash behind a MountingTrash; the
// service reads the system's mount table. A folder "Project" holding a file
// is what the tests hand over, and "drive" the tmpfs mounted in it late.
class MountAfterChange : public testing::ServiceWithDesktopTrash {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root; CI runs the tests as root";
        useTrash(trash);
    }

    void useTrash(std::shared_ptr<TrashHandling> inner) {
        mounting = std::make_shared<MountingTrash>(std::move(inner));
        service = std::make_unique<FileOperationService>(ProtectedPathPolicy(home), mounting, &journal,
                                                         CloudLocationDetector(home));
    }

    // Mounts the drive in `folder` the first time the Trash is asked.
    void mountLateIn(const std::string& folder) {
        mounting->before = [this, folder] {
            if (!late) late = std::make_unique<MountedFileSystem>(folder + "/drive", "tmpfs", "size=1m");
        };
    }

    // The failure is the refusal of a folder holding the drive, which is
    // mounted where it was, in the folder, with the folder's file beside it.
    void expectPutBack(const OperationFailure& failure, const std::string& folder) {
        ASSERT_TRUE(late && late->isMounted());
        const FileOperationError* error = asFileOperationError(failure);
        ASSERT_NE(error, nullptr) << logDescription(failure);
        EXPECT_EQ(*error, holdsMountRefusal(folder, "drive"));
        EXPECT_TRUE(isMountedAt(folder + "/drive"));
        EXPECT_EQ(readFile(folder + "/a.txt"), "a");
    }

    std::shared_ptr<MountingTrash> mounting;
    std::unique_ptr<MountedFileSystem> late;
};

// A move to another volume copies the item, then hands the former item to
// the Trash: a drive mounted in it right then comes back out of the Trash
// with it. The copy stays; the move is refused and the former item is where
// it was, drive and all.
TEST_F(MountAfterChange, TheFormerItemOfAMoveToAnotherVolumeComesBackOutOfTheTrash) {
    MountedFileSystem volume(temp / "volume", "tmpfs", "size=8m");
    ASSERT_TRUE(volume.isMounted());
    const std::string folder = makeFolders(home + "/Project");
    writeFile(folder + "/a.txt", "a");
    mountLateIn(folder);

    const auto moved = service->move(folder, volume.path(), CollisionPolicy::fail);
    ASSERT_FALSE(moved);
    expectPutBack(OperationFailure(moved.error()), folder);
    EXPECT_EQ(readFile(volume / "Project/a.txt"), "a");
    EXPECT_FALSE(exists(temp / "data/Trash/files/Project"));
    EXPECT_FALSE(exists(temp / "data/Trash/info/Project.trashinfo"));
    EXPECT_EQ(mounting->forgotten, std::vector<std::string>{temp / "data/Trash/files/Project"});
    ASSERT_FALSE(journal.finalRecords().empty());
    EXPECT_EQ(journal.finalRecords().back().status, FileOperationStatus::failed);
}

// Undoing a copy or a new folder sends what it made to the Trash: a drive
// mounted in it on the way comes back out with it, and the undo is refused.
TEST_F(MountAfterChange, WhatACopyOrNewFolderMadeComesBackOutOfTheTrashOnUndo) {
    const std::string original = makeFolders(temp / "original/Project");
    writeFile(original + "/a.txt", "a");
    struct Case {
        const char* name;
        std::function<Expected<FileOperationRecord, FileOperationError>()> make;
    };
    const std::vector<Case> cases = {
        {"a copy", [&] { return service->copy(original, makeFolders(home + "/Copies"), CollisionPolicy::fail); }},
        {"a new folder", [&] { return service->createFolder("Project", makeFolders(home + "/Made")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto made = c.make();
        ASSERT_TRUE(made) << made.error().errorDescription();
        const std::string folder = *made->destinationPath;
        writeFile(folder + "/a.txt", "a");
        late.reset();
        mountLateIn(folder);

        const auto undone = service->undo(*made, false);
        ASSERT_FALSE(undone);
        expectPutBack(undone.error(), folder);
        EXPECT_FALSE(exists(temp / "data/Trash/files/Project"));
        EXPECT_FALSE(exists(temp / "data/Trash/info/Project.trashinfo"));
        EXPECT_TRUE(journal.undone.empty());
        late.reset();
    }
}

// A cloud drive's item the first route may not move takes the second; what
// that route moved is looked at where it arrived, and a drive mounted in it
// meanwhile brings it back.
TEST_F(MountAfterChange, TheSecondTrashRouteGivesBackAnItemHoldingADrive) {
    const std::string folder = makeFolders(home + "/OneDrive/Project");
    writeFile(folder + "/a.txt", "a");
    const std::string bin = makeFolders(temp / "bin");
    mounting->refuseFirst = PlatformError{std::string(PlatformError::fileManagerDomain),
                                          PlatformError::writeNoPermission, "no permission", nullptr};
    mounting->secondPlace = bin + "/Project";
    mountLateIn(folder);

    const auto trashed = service->trash(folder);
    ASSERT_FALSE(trashed);
    expectPutBack(OperationFailure(trashed.error()), folder);
    EXPECT_FALSE(exists(bin + "/Project"));
    EXPECT_EQ(mounting->forgotten, std::vector<std::string>{bin + "/Project"});
}

// The data home reached through a link: the Trash reports the item's place
// as the link names it, while the kernel's table names the mount where it
// really is. The look is made there, and the item comes back.
TEST_F(MountAfterChange, TheLookIsMadeWhereTheTrashReallyIsWhenTheDataHomeIsALink) {
    const std::string real = makeFolders(temp / "real data");
    ASSERT_EQ(::symlink(real.c_str(), (temp / "data link").c_str()), 0);
    SystemTrash::Configuration config;
    config.locations.dataHome = temp / "data link";
    config.locations.mountTable = writeFile(temp / "mountinfo", "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n");
    config.homeDirectory = home;
    useTrash(std::make_shared<SystemTrash>(config));
    const std::string folder = makeFolders(home + "/Project");
    writeFile(folder + "/a.txt", "a");
    mountLateIn(folder);

    const auto trashed = service->trash(folder);
    ASSERT_FALSE(trashed);
    expectPutBack(OperationFailure(trashed.error()), folder);
    EXPECT_FALSE(exists(real + "/Trash/files/Project"));
    EXPECT_FALSE(exists(real + "/Trash/info/Project.trashinfo"));
    EXPECT_EQ(mounting->forgotten, std::vector<std::string>{temp / "data link/Trash/files/Project"});
}

}  // namespace
}  // namespace kestrune
