/*
 * Runs the Trash and the file operations on a real btrfs image with subvolumes, which have devices
 * of their own without being mount points. The fixture builds and mounts the image through
 * external programs and skips the tests where that is not possible. One test sends items to the
 * Trash and brings them back; the other swaps a subvolume in just before a change and expects a
 * refusal. The mount has to be undone before the temporary folder holding it is removed.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Kestrune/fileops/FileOperationService.hpp"
#include "Kestrune/fileops/RecoveryStatus.hpp"
#include "Kestrune/fileops/SystemTrash.hpp"
#include "Kestrune/fileops/TrashTopFolder.hpp"
#include "Kestrune/foundation/MountTable.hpp"
#include "Kestrune/volumes/VolumeService.hpp"
#include "tests/support/TestSupport.hpp"

// POSIX leaves the declaration of this variable to the program; it hands the test's own
// environment, $PATH included, to the programs started below.
extern char** environ;

namespace kestrune {

// GoogleTest finds this printer through the namespace of its argument, so it has to stand in
// kestrune and not in the unnamed namespace below, where that lookup would miss it.
void PrintTo(const TrashDestination& destination, std::ostream* out) {
    *out << (destination.homeTrash ? "the home Trash" : "the top folder ") << destination.topFolder.value_or("none");
}

namespace {

using testing::TemporaryDirectory;
using testing::exists;
using testing::makeFolders;
using testing::readFile;
using testing::writeFile;

// The defaults describe a program that never ran. They also remain when the pipe or the start
// fails, or when a signal ends the child.
struct ProgramRun {
    bool started = false;
    int exitStatus = -1;
    std::string output;  // standard output and error together
};

// Runs a program found in $PATH with its arguments, no shell between.
ProgramRun runProgram(const std::vector<std::string>& arguments) {
    ProgramRun run;
    int pipeEnds[2];
    // The flag closes both original pipe ends in the child when the program starts. The copies
    // made by dup2 do not carry it, so standard output and error stay open.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return run;
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
    // The pointers refer to the strings in arguments, which outlive the call, and the list has to
    // end with a null pointer.
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    const int spawned = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    // The write end in this process is closed by now. If it were still open, the read loop would
    // never see the end of the output.
    if (spawned == 0) {
        char buffer[4096];
        ssize_t count = 0;
        while ((count = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0) run.output.append(buffer, count);
        // Waiting comes after the output is read to its end. The other way round, a child that
        // fills the pipe would block while this process waits for it.
        int status = 0;
        if (::waitpid(child, &status, 0) == child && WIFEXITED(status)) {
            // Status 127 is how a spawned child reports that its program could not be run, so it
            // counts as not started.
            run.started = WEXITSTATUS(status) != 127;
            run.exitStatus = WEXITSTATUS(status);
        }
    }
    ::close(pipeEnds[0]);
    return run;
}

// A btrfs image mounted through a loop device in the test's folder, with a
// subvolume "sub" that is not mounted on its own: its files have a device of
// their own that no mount-table line names. Skips where the tools are missing
// or mounting is not permitted.
class SubvolumeTrash : public ::testing::Test {
protected:
    // A missing tool or a refused mount skips the test, while a tool that runs and fails is a
    // failure. Either way SetUp returns early and the test body does not run.
    void SetUp() override {
        const std::string image = temp / "btrfs.img";
        const int fd = ::open(image.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, 128 << 20), 0);  // sparse; mkfs.btrfs wants at least 109 MiB
        ::close(fd);
        const ProgramRun made = runProgram({"mkfs.btrfs", "-q", image});
        if (!made.started) GTEST_SKIP() << "mkfs.btrfs is not installed (btrfs-progs)";
        ASSERT_EQ(made.exitStatus, 0) << made.output;
        mountPoint = makeFolders(temp / "mnt");
        const ProgramRun mounted = runProgram({"mount", "-o", "loop", image, mountPoint});
        if (mounted.exitStatus != 0) GTEST_SKIP() << "mounting a loop image is not permitted here: " << mounted.output;
        // Set before the subvolume is created, so that TearDown unmounts the image even if that
        // next step fails.
        isMounted = true;
        const ProgramRun created = runProgram({"btrfs", "subvolume", "create", mountPoint + "/sub"});
        ASSERT_EQ(created.exitStatus, 0) << created.output;

        // The mount table is not replaced here, because the mount under test is a real one. Only
        // the data home and the home folder are moved into the temporary folder.
        SystemTrash::Configuration config;
        config.locations.dataHome = temp / "data";
        config.homeDirectory = home;
        // The null history means that nothing is journaled; the test works with the records the
        // calls return.
        service = std::make_unique<FileOperationService>(
            ProtectedPathPolicy(home), std::make_shared<SystemTrash>(config), nullptr, CloudLocationDetector(home));
    }

    // Runs after a skipped or failed SetUp too, hence the isMounted guard. If the mount is still
    // busy, it is detached and goes once its last user is done. The temporary folder is destroyed
    // only afterwards.
    void TearDown() override {
        // The loop device goes with the mount (mount sets it to clear itself).
        if (isMounted && ::umount(mountPoint.c_str()) != 0) ::umount2(mountPoint.c_str(), MNT_DETACH);
    }

    // Gives 0 when the path cannot be read, so a missing folder does not pass for one on the
    // drive.
    static dev_t deviceOf(const std::string& path) {
        struct stat status {};
        return ::stat(path.c_str(), &status) == 0 ? status.st_dev : 0;
    }

    // Has to be declared before home, whose initial value makes a folder in it.
    TemporaryDirectory temp;
    std::string home = makeFolders(temp / "home");
    std::string mountPoint;
    bool isMounted = false;
    std::unique_ptr<FileOperationService> service;
};

// Each item has to land in a Trash on its own device, where a plain rename can move it, and return
// from there with nothing left behind.
TEST_F(SubvolumeTrash, AnItemInAnUnmountedSubvolumeUsesTheSubvolumesTrashAndComesBack) {
    const std::vector<MountEntry> mounts = readMountInfo("/proc/self/mountinfo");
    ASSERT_TRUE(isMountPoint(mounts, mountPoint));
    // The point of the setup: the subvolume has a device of its own but no line in the mount
    // table, so its top cannot be found by reading the table alone.
    ASSERT_FALSE(isMountPoint(mounts, mountPoint + "/sub"));
    ASSERT_NE(deviceOf(mountPoint + "/sub"), deviceOf(mountPoint)) << "a subvolume is a device of its own";

    const std::string uid = std::to_string(::getuid());
    struct Case {
        const char* name;
        std::string path;
        std::string topFolder;
        // Debian 12's trash-list reads only the top folders of mount points,
        // not those a device walk finds.
        bool seenByTrashList;
    };
    // Both files are written while the array is built, so they exist before the first one is
    // trashed.
    const Case cases[] = {
        {"inside the subvolume", writeFile(mountPoint + "/sub/deeper/insub.txt", "in sub"), mountPoint + "/sub",
         false},
        {"at the top of the drive", writeFile(mountPoint + "/plain.txt", "plain"), mountPoint, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = c.path.substr(0, c.path.find_last_of('/'));
        // For the folder "sub/deeper" the choice has to stop at "sub", where the device changes,
        // and not go on up to the mount point. The home Trash is not chosen in either case.
        EXPECT_EQ(chooseTrash(folder, deviceOf(folder), temp / "data", mounts),
                  (TrashDestination{false, c.topFolder}));

        const auto trashed = service->trash(c.path);
        ASSERT_TRUE(trashed.has_value()) << trashed.error().errorDescription();
        const std::string name = c.path.substr(c.path.find_last_of('/') + 1);
        const std::string trashFolder = c.topFolder + "/.Trash-" + uid;
        // Taking the top folder and one slash off the path gives the stored form:
        // "deeper/insub.txt" for the first case and "plain.txt" for the second.
        EXPECT_EQ(trashed->destinationPath, trashFolder + "/files/" + name);
        EXPECT_NE(readFile(trashFolder + "/info/" + name + ".trashinfo")
                      .find("\nPath=" + c.path.substr(c.topFolder.size() + 1) + "\n"),
                  std::string::npos)
            << "the stored path is relative to the top folder";
        EXPECT_FALSE(exists(c.path));

        // A cross-check with another reader of the Trash format. It is optional: without the
        // program the remaining expectations still apply.
        const ProgramRun listed = runProgram({"trash-list"});
        if (listed.started && c.seenByTrashList) {
            EXPECT_NE(listed.output.find(c.path), std::string::npos) << listed.output;
        }

        EXPECT_EQ(evaluateRecoveryStatus(*trashed), RecoveryStatus::available);
        const auto undone = service->undo(*trashed, false);
        ASSERT_TRUE(undone.has_value());
        EXPECT_TRUE(exists(c.path));
        // Undo has to remove the info file along with the trashed item; one left behind would
        // describe an item that is no longer there.
        EXPECT_FALSE(exists(trashFolder + "/files/" + name));
        EXPECT_FALSE(exists(trashFolder + "/info/" + name + ".trashinfo"));
    }

    // The subvolume's items belong to the drive's volume.
    const auto volume = VolumeService().volumeContaining(mountPoint + "/sub/deeper/insub.txt");
    // The file is back in place after the undo, so its path can be looked up. Its device differs
    // from the drive's, yet the volume found is the mount point.
    ASSERT_TRUE(volume.has_value());
    EXPECT_EQ(volume->path, mountPoint);
    EXPECT_EQ(volume->formatDescription, "Btrfs");
}

// The top folder of every subvolume has inode 256, each on a device of its
// own. Another subvolume put at an item's path right before its change has
// the inode the checks read: the re-check in the held folder, comparing the
// device too, refuses it on every route, and it stays where it was put.
TEST_F(SubvolumeTrash, AnotherSubvolumeSwappedInRightBeforeTheChangeIsRefusedOnEveryRoute) {
    const std::string work = makeFolders(mountPoint + "/work");
    const std::string out = makeFolders(mountPoint + "/out");
    // A cloud drive on the same file system, for the deletion outright.
    const std::string drive = makeFolders(home + "/OneDrive");
    const std::string driveFolder = makeFolders(mountPoint + "/drive");
    // With the bind mount, subvolumes created under the drive folder in the home really lie on the
    // btrfs image.
    ASSERT_EQ(::mount(driveFolder.c_str(), drive.c_str(), nullptr, MS_BIND, nullptr), 0);
    // Takes the bind mount away when the test body ends, also after a failed assertion, and so
    // before TearDown unmounts the image.
    struct Unbind {
        std::string path;
        ~Unbind() { ::umount2(path.c_str(), MNT_DETACH); }
    } unbind{drive};
    using Route = std::function<Expected<FileOperationRecord, FileOperationError>(const std::string& path)>;
    struct Case {
        const char* name;
        Route route;
        std::string folder;
    };
    const Case cases[] = {
        {"rename", [&](const std::string& path) { return service->rename(path, "renamed"); }, work},
        {"move", [&](const std::string& path) { return service->move(path, out, CollisionPolicy::fail); }, work},
        {"trash", [&](const std::string& path) { return service->trash(path); }, work},
        {"copy", [&](const std::string& path) { return service->copy(path, out, CollisionPolicy::fail); }, work},
        {"deleteFromCloud", [&](const std::string& path) { return service->deleteFromCloud(path); }, drive},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.folder + "/" + c.name;
        const std::string other = path + "-other";
        for (const std::string& subvolume : {path, other}) {
            const ProgramRun created = runProgram({"btrfs", "subvolume", "create", subvolume});
            ASSERT_EQ(created.exitStatus, 0) << created.output;
        }
        writeFile(path + "/mark", "seen");
        writeFile(other + "/mark", "other");
        struct stat seen {};
        struct stat swapped {};
        ASSERT_EQ(::lstat(path.c_str(), &seen), 0);
        ASSERT_EQ(::lstat(other.c_str(), &swapped), 0);
        // Without equal inodes and different devices the swap would be noticed by inode alone, and
        // the test would prove nothing about the device.
        ASSERT_EQ(seen.st_ino, swapped.st_ino) << "every subvolume's top has the same inode";
        ASSERT_NE(seen.st_dev, swapped.st_dev);

        bool done = false;
        service->setTestHookBeforeChange([&](const std::string& source) {
            // The swap is done once and only for the path under test; a second one would put the
            // first subvolume back.
            if (source != path || done) return;
            done = true;
            // Three renames exchange the two subvolumes, so both survive and their marks show
            // afterwards which one stands where. A failed assertion in here leaves only the hook,
            // not the test.
            const std::string aside = path + "-aside";
            ASSERT_EQ(::rename(path.c_str(), aside.c_str()), 0);
            ASSERT_EQ(::rename(other.c_str(), path.c_str()), 0);
            ASSERT_EQ(::rename(aside.c_str(), other.c_str()), 0);
        });
        const auto refused = c.route(path);
        // The hook refers to variables of this loop round, so it is cleared before they go out of
        // scope.
        service->setTestHookBeforeChange({});
        // Shows that the hook really ran; otherwise a refusal for some other reason could look
        // like success.
        EXPECT_TRUE(done);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().kind(), FileOperationError::Case::changedDuringOperation)
            << refused.error().errorDescription();
        EXPECT_EQ(readFile(path + "/mark"), "other") << "the subvolume put there stays where it is";
        EXPECT_EQ(readFile(other + "/mark"), "seen");
        // A refused change may leave no result either: neither the new name nor an entry in the
        // target folder.
        EXPECT_FALSE(exists(c.folder + "/renamed"));
        EXPECT_FALSE(exists(out + "/" + c.name));
    }
}

}  // namespace
}  // namespace kestrune
