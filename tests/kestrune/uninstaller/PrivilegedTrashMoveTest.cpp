#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "Kestrune/fileops/FreedesktopTrash.hpp"
#include "Kestrune/foundation/MountTable.hpp"
#include "Kestrune/platform/ChildProcess.hpp"
#include "Kestrune/uninstaller/PrivilegedTrashMove.hpp"
#include "tests/support/MountedFileSystem.hpp"
#include "tests/support/TestSupport.hpp"

namespace kestrune {
namespace {

using testing::MountedFileSystem;
using testing::TemporaryDirectory;
using testing::exists;
using testing::makeFolders;
using testing::readFile;
using testing::writeFile;
namespace Move = PrivilegedTrashMove;
using Step = Move::Step;

constexpr std::uint32_t user = testing::unprivilegedId;
constexpr const char* suffix = "Ab12Cd";
const std::string stagingName = "Removed by Stellwick 2026-12-17T010203";
const std::string stagingFolderName = stagingName + "." + suffix;

struct Status {
    uid_t uid = 0;
    mode_t mode = 0;
    ino_t inode = 0;
    std::string contents;
    friend bool operator==(const Status&, const Status&) = default;
};

Status statusOf(const std::string& path) {
    struct stat status{};
    if (::lstat(path.c_str(), &status) != 0) return {};
    return {status.st_uid, status.st_mode, status.st_ino, S_ISREG(status.st_mode) ? readFile(path) : ""};
}

uid_t ownerOf(const std::string& path) { return statusOf(path).uid; }

// A user's home with a Trash of theirs (user 65534 stands for them), root's
// items in a system folder, and root's files elsewhere that an attacker
// would like to own: a secret file and a folder. Runs the root side in
// process, as root.
class PrivilegedTrashMoveTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::chmod(temp.path().c_str(), 0755);
        for (const std::string& folder : {home, home + "/.local", home + "/.local/share", trash, files, info}) {
            makeFolders(folder);
            ::chown(folder.c_str(), user, user);
            ::chmod(folder.c_str(), 0700);
        }
        makeFolders(system);
        secret = writeFile(temp / "victim/secret", "secret");
        ::chmod(secret.c_str(), 0600);
        victimFolder = makeFolders(temp / "victim/folder");
        ::chmod(victimFolder.c_str(), 0700);
        rememberVictims();
    }

    void rememberVictims() {
        for (const std::string& path : {secret, victimFolder, temp / "victim"}) before[path] = statusOf(path);
    }
    void expectVictimsUnchanged() {
        for (const auto& [path, status] : before) EXPECT_EQ(statusOf(path), status) << path;
        EXPECT_TRUE(std::filesystem::is_empty(victimFolder));
    }

    Move::Request request(const std::vector<std::string>& paths) const {
        return {user, trash, home, stagingName, paths};
    }
    Move::Result run(const std::vector<std::string>& paths, std::function<void(Step, const std::string&)> at = {}) {
        return Move::run(request(paths), {std::move(at), [] { return std::string(suffix); }});
    }

    TemporaryDirectory temp;
    std::string home = temp / "home";
    std::string trash = home + "/.local/share/Trash";
    std::string files = trash + "/files";
    std::string info = trash + "/info";
    std::string staging = files + "/" + stagingFolderName;
    std::string infoFile = info + "/" + stagingFolderName + ".trashinfo";
    std::string system = temp / "system";
    std::string secret;
    std::string victimFolder;
    std::map<std::string, Status> before;
};

TEST_F(PrivilegedTrashMoveTest, ARunWithoutAnAttackerGivesTheUserTheStagingFolderItsItemsAndItsInfoFile) {
    const std::string plist = writeFile(system + "/one/com.acme.job.plist", "job");
    const std::string sameName = writeFile(system + "/two/com.acme.job.plist", "second");
    const std::string support = makeFolders(system + "/one/Acme Support");
    writeFile(support + "/data/deep/file", "data");
    // Inside the moved folder: a link to root's folder, and another name of
    // root's file. Neither may hand what it names to the user.
    ASSERT_EQ(::symlink(victimFolder.c_str(), (support + "/link to root's folder").c_str()), 0);
    ASSERT_EQ(::link(secret.c_str(), (support + "/second name of secret").c_str()), 0);
    // A link among the items moves as a link.
    const std::string link = system + "/one/com.acme.link";
    ASSERT_EQ(::symlink(secret.c_str(), link.c_str()), 0);
    rememberVictims();

    const auto result = run({plist, sameName, support, link, system + "/already gone"});
    ASSERT_EQ(result.status, Move::done) << result.message;
    EXPECT_EQ(result.message, "");
    EXPECT_EQ(result.stagingFolders, std::vector<std::string>{staging});
    EXPECT_FALSE(exists(plist));
    EXPECT_FALSE(exists(support));
    EXPECT_EQ(readFile(staging + "/com.acme.job.plist"), "job");
    EXPECT_EQ(readFile(staging + "/com.acme.job.plist 2"), "second");
    EXPECT_EQ(readFile(staging + "/Acme Support/data/deep/file"), "data");

    struct stat status{};
    ASSERT_EQ(::lstat(staging.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, user);
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    for (const std::string& path :
         {staging + "/com.acme.job.plist", staging + "/com.acme.job.plist 2", staging + "/Acme Support",
          staging + "/Acme Support/data", staging + "/Acme Support/data/deep", staging + "/Acme Support/data/deep/file",
          staging + "/Acme Support/link to root's folder", staging + "/com.acme.link"}) {
        EXPECT_EQ(ownerOf(path), user) << path;
    }
    EXPECT_EQ(ownerOf(staging + "/Acme Support/second name of secret"), 0u);
    EXPECT_EQ(std::filesystem::read_symlink(staging + "/com.acme.link"), secret);
    expectVictimsUnchanged();

    ASSERT_EQ(::lstat(infoFile.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, user);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    const std::string contents = readFile(infoFile);
    EXPECT_TRUE(contents.starts_with("[Trash Info]\nPath=" + percentEncodedTrashPath(home + "/" + stagingFolderName) +
                                     "\nDeletionDate="))
        << contents;
}

TEST_F(PrivilegedTrashMoveTest, NothingToMoveLeavesNoStagingFolderNorInfoFile) {
    const auto result = run({system + "/gone", system + "/missing folder/gone"});
    EXPECT_EQ(result.status, Move::done) << result.message;
    EXPECT_TRUE(result.stagingFolders.empty());
    EXPECT_TRUE(std::filesystem::is_empty(files));
    EXPECT_TRUE(std::filesystem::is_empty(info));
}

// The user's own process acts between root's steps, in their own Trash or in
// a source folder of theirs. Root must never act on what it swapped in.
TEST_F(PrivilegedTrashMoveTest, TheAttackersSwapsLeaveEveryVictimAsItWas) {
    const auto swapForLink = [&](const std::string& path, const std::string& target) {
        std::filesystem::rename(path, path + " (moved away)");
        std::filesystem::create_symlink(target, path);
    };
    struct Case {
        const char* what;
        Step step;
        std::function<void()> act;
        int status;
        std::string itemEndsAt;  // where the item is afterwards
    };
    const std::string sourceFolder = system + "/shared";
    const std::string item = sourceFolder + "/com.acme.helper";
    const std::vector<Case> cases = {
        {"the new staging folder becomes a link to a root-owned file", Step::stagingMade,
         [&] { swapForLink(staging, secret); }, Move::failed, item},
        {"the new staging folder becomes a link to a root-owned folder", Step::stagingMade,
         [&] { swapForLink(staging, victimFolder); }, Move::failed, item},
        {"the held staging folder becomes a link to a root-owned folder", Step::stagingHeld,
         [&] { swapForLink(staging, victimFolder); }, Move::done,
         staging + " (moved away)/com.acme.helper"},
        {"a link to a root-owned file at the info file's name", Step::stagingHeld,
         [&] { std::filesystem::create_symlink(secret, infoFile); }, Move::failed, item},
        {"an item of the user's at the staged name", Step::stagingHeld,
         [&] { writeFile(staging + "/com.acme.helper", "the user's"); }, Move::failed, item},
        {"root's file put at the item's name in a source folder of the user's", Step::itemHeld,
         [&] {
             std::filesystem::rename(item, item + " (moved away)");
             std::filesystem::rename(sourceFolder + "/secret", item);
         },
         Move::failed, item + " (moved away)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::removeTree(sourceFolder);
        for (const std::string& folder : {files, info}) {
            testing::removeTree(folder);
            makeFolders(folder);
            ::chown(folder.c_str(), user, user);
            ::chmod(folder.c_str(), 0700);
        }
        writeFile(item, "helper");
        // A source folder the user may change, holding another root-owned file.
        ::chown(sourceFolder.c_str(), user, user);
        const std::string sourceSecret = writeFile(sourceFolder + "/secret", "root's");
        ::chmod(sourceSecret.c_str(), 0600);
        const Status sourceSecretBefore = statusOf(sourceSecret);
        rememberVictims();

        int acted = 0;
        const auto result = run({item}, [&](Step step, const std::string&) {
            if (step == c.step && acted++ == 0) c.act();
        });
        EXPECT_EQ(acted, 1);
        EXPECT_EQ(result.status, c.status) << result.message;
        if (c.status != Move::done) {
            EXPECT_FALSE(result.message.empty());
        }
        expectVictimsUnchanged();
        EXPECT_EQ(readFile(c.itemEndsAt), "helper");
        if (c.step == Step::itemHeld) {
            // Root's file reached the staging folder (as the user could have
            // moved it there), but it is not the item: no one is given it,
            // nor the item that was looked at.
            EXPECT_EQ(statusOf(staging + "/com.acme.helper"), sourceSecretBefore);
            EXPECT_EQ(ownerOf(c.itemEndsAt), 0u);
        } else {
            EXPECT_EQ(statusOf(sourceSecret), sourceSecretBefore);
        }
        if (c.status == Move::done) {
            EXPECT_EQ(ownerOf(c.itemEndsAt), user);
        }
        if (c.itemEndsAt == item) {
            EXPECT_EQ(ownerOf(item), 0u);
        }
        if (c.step == Step::stagingHeld && c.status == Move::failed && exists(staging)) {
            // Never replaced: what the user put at the staged name is theirs as it was.
            EXPECT_EQ(readFile(staging + "/com.acme.helper"), "the user's");
        }
    }
}

TEST_F(PrivilegedTrashMoveTest, ATrashThatIsALinkOrNotTheUsersAloneIsRefusedBeforeAnythingMoves) {
    const std::string item = writeFile(system + "/com.acme.job.plist", "job");
    // A Trash-shaped folder of the user's elsewhere, and root's folder with one.
    const std::string elsewhere = temp / "elsewhere";
    for (const std::string& folder : {elsewhere, elsewhere + "/Trash", elsewhere + "/Trash/files",
                                      elsewhere + "/Trash/info"}) {
        makeFolders(folder);
        ::chown(folder.c_str(), user, user);
        ::chmod(folder.c_str(), 0700);
    }
    struct Case {
        const char* what;
        std::string replaced;  // swapped for a link to `target`, or given `owner` and `mode`
        std::string target;
        uid_t owner = user;
        mode_t mode = 0700;
    };
    const std::vector<Case> cases = {
        {"the Trash links to root's folder", trash, victimFolder},
        {"the Trash links to a Trash of the user's elsewhere", trash, elsewhere + "/Trash"},
        {"the data folder above it links elsewhere", home + "/.local/share", elsewhere},
        {"files/ links to root's folder", files, victimFolder},
        {"files/ links to a folder of the user's", files, elsewhere + "/Trash/files"},
        {"info/ links to root's folder", info, victimFolder},
        {"info/ links to a folder of the user's", info, elsewhere + "/Trash/info"},
        {"the Trash is someone else's", trash, "", 4242},
        {"the Trash is root's", trash, "", 0},
        {"others may change files/", files, "", user, 0777},
        {"others but not the group may change the Trash", trash, "", user, 0702},
        {"the group may change info/", info, "", user, 0770},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string kept = c.replaced + " (kept)";
        if (!c.target.empty()) {
            std::filesystem::rename(c.replaced, kept);
            std::filesystem::create_symlink(c.target, c.replaced);
        } else {
            ::chown(c.replaced.c_str(), c.owner, c.owner);
            ::chmod(c.replaced.c_str(), c.mode);
        }
        rememberVictims();
        const auto result = run({item});
        EXPECT_EQ(result.status, Move::trashRefused) << result.message;
        EXPECT_FALSE(result.message.empty());
        EXPECT_EQ(readFile(item), "job");
        expectVictimsUnchanged();
        EXPECT_TRUE(std::filesystem::is_empty(elsewhere + "/Trash/files"));
        EXPECT_TRUE(std::filesystem::is_empty(elsewhere + "/Trash/info"));
        if (!c.target.empty()) {
            std::filesystem::remove(c.replaced);
            std::filesystem::rename(kept, c.replaced);
        } else {
            ::chown(c.replaced.c_str(), user, user);
            ::chmod(c.replaced.c_str(), 0700);
        }
        EXPECT_TRUE(std::filesystem::is_empty(files));
    }
}

// Whether the kernel shows a mount at `path` (a real path).
bool isMountedAt(const std::string& path) { return isMountPoint(readMountInfo("/proc/self/mountinfo"), path); }

// Mounts `source` (a folder or file) at `target` without a new file system;
// unmounted again when the holder goes.
class BindMount {
public:
    BindMount(const std::string& source, const std::string& target) : m_target(target) {
        m_mounted = ::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0;
    }
    ~BindMount() {
        if (m_mounted) ::umount2(m_target.c_str(), MNT_DETACH);
    }
    BindMount(const BindMount&) = delete;
    BindMount& operator=(const BindMount&) = delete;
    [[nodiscard]] bool isMounted() const { return m_mounted; }

private:
    std::string m_target;
    bool m_mounted = false;
};

// Mounts need root; CI runs the tests as root.
class PrivilegedTrashMoveMounts : public PrivilegedTrashMoveTest {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root; CI runs the tests as root";
        PrivilegedTrashMoveTest::SetUp();
        writeFile(victimFolder + "/inside", "root's");
        ::chmod((victimFolder + "/inside").c_str(), 0600);
        rememberVictims();
    }
    void expectVictimsUnchanged() {
        for (const auto& [path, status] : before) EXPECT_EQ(statusOf(path), status) << path;
        EXPECT_EQ(statusOf(victimFolder + "/inside").uid, 0u);
    }
};

// A folder of root's bind-mounted inside an item would be handed to the user
// with the item: an item that is or holds a mount point stays where it is.
TEST_F(PrivilegedTrashMoveMounts, AnItemThatIsOrHoldsAMountPointIsRefused) {
    const MountedFileSystem drive(temp / "drive", "tmpfs", "size=1m");
    ASSERT_TRUE(drive.isMounted());
    const std::string support = system + "/Acme Support";
    struct Case {
        const char* what;
        std::string item;
        std::string source;  // mounted at `target`
        std::string target;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"a root-only folder of the same file system inside it", support, victimFolder,
         makeFolders(support + "/shared"), "“Acme Support” holds a mounted drive (shared). Unmount it first."},
        {"a root-only file bind-mounted deep inside it", support, secret, writeFile(support + "/a/b/notes", ""),
         "“Acme Support” holds a mounted drive (a/b/notes). Unmount it first."},
        {"the item is itself a bind mount", makeFolders(system + "/Mounted"), victimFolder, system + "/Mounted",
         "“Mounted” is a mounted drive. Unmount it first."},
        {"another file system inside it", support, drive.path(), makeFolders(support + "/drive"),
         "“Acme Support” holds a mounted drive (drive). Unmount it first."},
    };
    writeFile(support + "/here", "x");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const BindMount mount(c.source, c.target);
        ASSERT_TRUE(mount.isMounted()) << errno;
        const auto result = run({c.item});
        EXPECT_EQ(result.status, Move::failed);
        EXPECT_EQ(result.message, c.message);
        EXPECT_TRUE(result.stagingFolders.empty());
        EXPECT_TRUE(isMountedAt(c.target));
        EXPECT_EQ(ownerOf(c.item), 0u);
        EXPECT_TRUE(std::filesystem::is_empty(files));
        EXPECT_TRUE(std::filesystem::is_empty(info));
        expectVictimsUnchanged();
    }
}

// A mount made between the look and the rename travels with the folder: it
// is moved back at once and nothing is given away. When its place was taken
// meanwhile, it stays in the staging folder, given to no one.
TEST_F(PrivilegedTrashMoveMounts, AMountCarriedAlongIsMovedBackAtOnce) {
    const std::string support = system + "/Acme Support";
    for (const bool placeTaken : {false, true}) {
        SCOPED_TRACE(placeTaken ? "its place taken meanwhile" : "its place free");
        testing::removeTree(support);
        testing::removeTree(staging);
        ::unlink(infoFile.c_str());
        const std::string sub = makeFolders(support + "/sub");
        std::unique_ptr<BindMount> mount;
        const auto result = run({support}, [&](Step step, const std::string&) {
            if (step == Step::itemHeld) mount = std::make_unique<BindMount>(victimFolder, sub);
            if (step == Step::itemMoved && placeTaken) makeFolders(support);
        });
        ASSERT_TRUE(mount && mount->isMounted());
        EXPECT_EQ(result.status, Move::failed);
        EXPECT_TRUE(result.message.starts_with("“Acme Support” holds a mounted drive (sub). Unmount it first."))
            << result.message;
        if (placeTaken) {
            EXPECT_TRUE(isMountedAt(staging + "/Acme Support/sub"));
            EXPECT_EQ(ownerOf(staging + "/Acme Support"), 0u);
            EXPECT_EQ(result.stagingFolders, std::vector<std::string>{staging});
            ::umount2((staging + "/Acme Support/sub").c_str(), MNT_DETACH);
        } else {
            EXPECT_TRUE(isMountedAt(sub));
            EXPECT_EQ(ownerOf(support), 0u);
            EXPECT_TRUE(result.stagingFolders.empty());
            EXPECT_TRUE(std::filesystem::is_empty(files));
        }
        expectVictimsUnchanged();
        mount.reset();
    }
}

// What is mounted inside a moved folder after its checks is still never
// handed over: not a file of another file system, nor a root-only folder of
// this one; what is not mounted is.
TEST_F(PrivilegedTrashMoveMounts, TheHandOverLeavesWhatIsMountedInsideAsItWas) {
    const MountedFileSystem drive(temp / "drive", "tmpfs", "size=1m");
    ASSERT_TRUE(drive.isMounted());
    const std::string driveFile = writeFile(drive / "secret", "on the drive");
    ::chmod(driveFile.c_str(), 0600);
    const std::string support = system + "/Acme Support";
    writeFile(support + "/cover", "");
    makeFolders(support + "/shared");
    writeFile(support + "/here", "x");
    const std::string moved = staging + "/Acme Support";
    std::vector<std::unique_ptr<BindMount>> mounts;
    const auto result = run({support}, [&](Step step, const std::string&) {
        if (step != Step::itemChecked) return;
        mounts.push_back(std::make_unique<BindMount>(driveFile, moved + "/cover"));
        mounts.push_back(std::make_unique<BindMount>(victimFolder, moved + "/shared"));
    });
    ASSERT_EQ(mounts.size(), 2u);
    for (const auto& mount : mounts) ASSERT_TRUE(mount->isMounted());
    EXPECT_EQ(result.status, Move::done) << result.message;
    EXPECT_EQ(ownerOf(moved), user);
    EXPECT_EQ(ownerOf(moved + "/here"), user);
    EXPECT_EQ(statusOf(moved + "/cover").uid, 0u);
    EXPECT_EQ(statusOf(moved + "/shared").uid, 0u);
    mounts.clear();
    EXPECT_EQ(statusOf(driveFile).uid, 0u);
    expectVictimsUnchanged();
}

// The item's own folder is reached as its path is written, never through a
// link on the way, which would lead root to someone else's file.
TEST_F(PrivilegedTrashMoveTest, AnItemsFolderReachedThroughALinkIsRefused) {
    const std::string usersFolder = makeFolders(system + "/shared");
    ::chown(usersFolder.c_str(), user, user);
    ASSERT_EQ(::symlink((temp / "victim").c_str(), (usersFolder + "/apps").c_str()), 0);
    const auto result = run({usersFolder + "/apps/secret"});
    EXPECT_EQ(result.status, Move::failed);
    EXPECT_FALSE(result.message.empty());
    EXPECT_EQ(readFile(secret), "secret");
    EXPECT_TRUE(std::filesystem::is_empty(files));
    expectVictimsUnchanged();
}

// A mount table that can't be read is no table without mounts: the item,
// which may hold a mount no one can see then, stays where it is. The child
// runs in a mount namespace of its own, with an empty file bound over its
// /proc/self/mountinfo; the parent's table is left alone.
TEST_F(PrivilegedTrashMoveMounts, AnUnreadableMountTableRefusesTheItem) {
    const std::string support = system + "/Acme Support";
    writeFile(support + "/here", "x");
    const std::string empty = writeFile(temp / "empty mountinfo", "");
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeFds[0]);
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(empty.c_str(), "/proc/self/mountinfo", nullptr, MS_BIND, nullptr) != 0 ||
            !readMountInfo("/proc/self/mountinfo").empty()) {
            ::_exit(100);
        }
        const auto result = run({support});
        const ssize_t written = ::write(pipeFds[1], result.message.data(), result.message.size());
        ::_exit(written == static_cast<ssize_t>(result.message.size()) ? result.status : 101);
    }
    ::close(pipeFds[1]);
    std::string message;
    char buffer[512];
    for (ssize_t count; (count = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) message.append(buffer, count);
    ::close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 100) << "the child could not hide its mount table";
    EXPECT_EQ(WEXITSTATUS(status), Move::failed);
    EXPECT_EQ(message, support + " wasn’t moved: the table of mounted drives can’t be read.");
    EXPECT_EQ(readFile(support + "/here"), "x");
    EXPECT_EQ(ownerOf(support), 0u);
    EXPECT_TRUE(std::filesystem::is_empty(files));
    EXPECT_TRUE(std::filesystem::is_empty(info));
    EXPECT_FALSE(readMountInfo("/proc/self/mountinfo").empty());
    expectVictimsUnchanged();
}

// A drive of its own (a tmpfs) for the items, with root's folder of
// applications on it; the home stays on the test's file system.
class PrivilegedTrashMoveDrive : public PrivilegedTrashMoveTest {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root; CI runs the tests as root";
        PrivilegedTrashMoveTest::SetUp();
        drive = std::make_unique<MountedFileSystem>(temp / "drive", "tmpfs", "size=4m,mode=0755");
        ASSERT_TRUE(drive->isMounted());
        appImage = writeFile(*drive / "Applications/Tool.AppImage", "tool");
        ::chmod(appImage.c_str(), 0755);
    }

    std::unique_ptr<MountedFileSystem> drive;
    std::string appImage;
    std::string driveTrash = temp / "drive/.Trash-65534";
    std::string driveStaging = driveTrash + "/files/" + stagingFolderName;
};

TEST_F(PrivilegedTrashMoveDrive, AnItemOnAnotherDriveGoesToItsOwnTrashMadeForItAndGivenOverAfterTheMoves) {
    EXPECT_EQ(Move::volumeTrashFolders({appImage, system + "/x", drive->path() + "/Applications/gone"}, trash, user,
                                       readMountInfo("/proc/self/mountinfo")),
              std::vector<std::string>{driveTrash});
    const std::string plist = writeFile(system + "/com.acme.job.plist", "job");
    std::vector<Status> duringTheRun;
    const auto result = run({plist, appImage}, [&](Step step, const std::string& name) {
        if (step == Step::itemHeld && name == appImage) {
            for (const std::string& folder : {driveTrash, driveTrash + "/files", driveTrash + "/info", driveStaging}) {
                duringTheRun.push_back(statusOf(folder));
            }
        }
    });
    ASSERT_EQ(result.status, Move::done) << result.message;
    EXPECT_EQ(result.stagingFolders, (std::vector<std::string>{staging, driveStaging}));
    // Root's alone while the items went in.
    ASSERT_EQ(duringTheRun.size(), 4u);
    for (const Status& status : duringTheRun) {
        EXPECT_EQ(status.uid, 0u);
        EXPECT_EQ(status.mode, S_IFDIR | 0700u);
    }
    // The user's afterwards, with the item and its information.
    for (const std::string& folder : {driveTrash, driveTrash + "/files", driveTrash + "/info", driveStaging}) {
        EXPECT_EQ(statusOf(folder).uid, user) << folder;
        EXPECT_EQ(statusOf(folder).mode, S_IFDIR | 0700u) << folder;
    }
    EXPECT_FALSE(exists(appImage));
    EXPECT_EQ(readFile(driveStaging + "/Tool.AppImage"), "tool");
    EXPECT_EQ(ownerOf(driveStaging + "/Tool.AppImage"), user);
    EXPECT_EQ(readFile(staging + "/com.acme.job.plist"), "job");
    const std::string driveInfo = driveTrash + "/info/" + stagingFolderName + ".trashinfo";
    EXPECT_EQ(ownerOf(driveInfo), user);
    // The path a drive's Trash stores is relative to the drive's top folder.
    EXPECT_TRUE(readFile(driveInfo).starts_with("[Trash Info]\nPath=" + percentEncodedTrashPath(stagingFolderName) +
                                                "\nDeletionDate="))
        << readFile(driveInfo);
    expectVictimsUnchanged();

    // A run that moves nothing there leaves no Trash on the drive.
    testing::removeTree(driveTrash);
    const auto nothing = run({drive->path() + "/Applications/gone"});
    EXPECT_EQ(nothing.status, Move::done) << nothing.message;
    EXPECT_TRUE(nothing.stagingFolders.empty());
    EXPECT_FALSE(exists(driveTrash));
}

TEST_F(PrivilegedTrashMoveDrive, ADrivesTrashThatIsALinkOrNotTheUsersAloneIsRefusedBeforeAnythingMoves) {
    const std::string plist = writeFile(system + "/com.acme.job.plist", "job");
    // A Trash-shaped folder of the user's elsewhere on the drive.
    const std::string usersFolder = *drive / "mine";
    const auto makeTrash = [&](const std::string& folder, uid_t owner, mode_t mode) {
        for (const std::string& made : {folder, folder + "/files", folder + "/info"}) {
            makeFolders(made);
            ::chown(made.c_str(), user, user);
            ::chmod(made.c_str(), 0700);
        }
        // Only the Trash folder itself is wrong; what it holds is fine.
        ::chown(folder.c_str(), owner, owner);
        ::chmod(folder.c_str(), mode);
    };
    makeTrash(usersFolder, user, 0700);
    struct Case {
        const char* what;
        std::function<void()> make;
    };
    const std::vector<Case> cases = {
        {"a link to a folder of the user's", [&] { std::filesystem::create_directory_symlink(usersFolder, driveTrash); }},
        {"another user's", [&] { makeTrash(driveTrash, 4242, 0700); }},
        {"the group may change it", [&] { makeTrash(driveTrash, user, 0770); }},
        {"others but not the group may change it", [&] { makeTrash(driveTrash, user, 0702); }},
        {"a file", [&] { writeFile(driveTrash, ""); }},
        {"its files/ is a link", [&] {
             makeTrash(driveTrash, user, 0700);
             std::filesystem::remove(driveTrash + "/files");
             std::filesystem::create_directory_symlink(usersFolder + "/files", driveTrash + "/files");
         }},
        // Root would write the trash information where the link leads and
        // give it to the user.
        {"its info/ is a link to a folder of the user's", [&] {
             makeTrash(driveTrash, user, 0700);
             std::filesystem::remove(driveTrash + "/info");
             std::filesystem::create_directory_symlink(usersFolder + "/info", driveTrash + "/info");
         }},
        {"its info/ is a link to root's folder", [&] {
             makeTrash(driveTrash, user, 0700);
             std::filesystem::remove(driveTrash + "/info");
             std::filesystem::create_directory_symlink(victimFolder, driveTrash + "/info");
         }},
        {"the new Trash was swapped for a folder of root's",
         [&] { writeFile(*drive / "root's/secret", "root's"); }},
        // Private as a Trash just made is, but not empty, as the drive's
        // lost+found: used, it would end as the user's with all it holds.
        {"the new Trash was swapped for a private folder of root's that holds something", [&] {
             writeFile(*drive / "root's/#1234", "recovered");
             ::chmod((*drive / "root's").c_str(), 0700);
             ::chmod((*drive / "root's/#1234").c_str(), 0600);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::removeTree(driveTrash);
        c.make();
        const Status trashBefore = statusOf(driveTrash);
        const auto result = run({plist, appImage}, [&](Step step, const std::string&) {
            if (step == Step::trashMade) {
                ::rmdir(driveTrash.c_str());
                std::filesystem::rename(drive->path() + "/root's", driveTrash);
            }
        });
        EXPECT_EQ(result.status, Move::trashRefused) << result.message;
        EXPECT_FALSE(result.message.empty());
        EXPECT_TRUE(result.stagingFolders.empty());
        EXPECT_EQ(readFile(appImage), "tool");
        EXPECT_EQ(readFile(plist), "job");
        EXPECT_TRUE(std::filesystem::is_empty(files));
        EXPECT_TRUE(std::filesystem::is_empty(usersFolder + "/files"));
        EXPECT_TRUE(std::filesystem::is_empty(usersFolder + "/info"));
        if (trashBefore.mode != 0) {
            EXPECT_EQ(statusOf(driveTrash), trashBefore);
        } else {
            // The swapped-in folder of root's, as it was: nothing made in it.
            EXPECT_EQ(ownerOf(driveTrash), 0u);
            EXPECT_FALSE(exists(driveTrash + "/files"));
            EXPECT_FALSE(exists(driveTrash + "/info"));
            for (const auto& entry : std::filesystem::directory_iterator(driveTrash)) {
                EXPECT_EQ(ownerOf(entry.path()), 0u) << entry.path();
            }
        }
        expectVictimsUnchanged();
    }
}

// A btrfs drive (a loop-mounted image) whose subvolumes are devices of their
// own within one mount: a subvolume's top folder has the same inode number
// as every other's, so only the device tells two apart.
class PrivilegedTrashMoveSubvolumes : public PrivilegedTrashMoveTest {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "mounting a loop image needs root; CI runs the tests as root";
        PrivilegedTrashMoveTest::SetUp();
        const std::string image = temp / "btrfs.img";
        const int fd = ::open(image.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, 128 << 20), 0);  // sparse; mkfs.btrfs wants at least 109 MiB
        ::close(fd);
        const auto made = tool({"mkfs.btrfs", "-q", image});
        if (made.ending == ChildProcessResult::Ending::notStarted) GTEST_SKIP() << "mkfs.btrfs is not installed";
        ASSERT_TRUE(made.succeeded()) << made.output;
        mountPoint = makeFolders(temp / "btrfs");
        if (!tool({"mount", "-o", "loop", image, mountPoint}).succeeded()) {
            GTEST_SKIP() << "mounting a loop image is not permitted here";
        }
        mounted = true;
    }
    void TearDown() override {
        if (mounted && ::umount(mountPoint.c_str()) != 0) ::umount2(mountPoint.c_str(), MNT_DETACH);
    }
    static ChildProcessResult tool(const std::vector<std::string>& arguments) {
        return ChildProcess::run(arguments, std::chrono::seconds(60), 1 << 16);
    }

    std::string mountPoint;
    bool mounted = false;
};

// The user swaps the item, a subvolume in a folder of theirs, for root's
// other subvolume right before the rename: what arrives has the item's inode
// number but not its device, and neither is given to the user.
TEST_F(PrivilegedTrashMoveSubvolumes, ASwappedInSubvolumeWithTheItemsInodeNumberIsGivenToNoOne) {
    const std::string usersFolder = makeFolders(mountPoint + "/shared");
    ::chown(usersFolder.c_str(), user, user);
    const std::string item = usersFolder + "/Acme";
    const std::string rootsSubvolume = mountPoint + "/root's";
    ASSERT_TRUE(tool({"btrfs", "subvolume", "create", item}).succeeded());
    ASSERT_TRUE(tool({"btrfs", "subvolume", "create", rootsSubvolume}).succeeded());
    writeFile(item + "/data", "the item's");
    writeFile(rootsSubvolume + "/secret", "root's");
    ::chmod(rootsSubvolume.c_str(), 0700);
    ASSERT_EQ(statusOf(item).inode, statusOf(rootsSubvolume).inode);

    const std::string movedAway = item + " (moved away)";
    const auto result = run({item}, [&](Step step, const std::string&) {
        if (step != Step::itemHeld) return;
        std::filesystem::rename(item, movedAway);
        std::filesystem::rename(rootsSubvolume, item);
    });
    EXPECT_EQ(result.status, Move::failed);
    EXPECT_EQ(result.message, item + " changed while it was moved; it was given to no one.");
    const std::string arrived = mountPoint + "/.Trash-65534/files/" + stagingFolderName + "/Acme";
    EXPECT_EQ(readFile(arrived + "/secret"), "root's");
    for (const std::string& path : {arrived, arrived + "/secret", movedAway, movedAway + "/data"}) {
        EXPECT_EQ(ownerOf(path), 0u) << path;
    }
}

TEST_F(PrivilegedTrashMoveTest, TheProgramsArgumentsAndWhomItMayHandItemsTo) {
    const Move::Request sample = request({system + "/a b", system + "/$(x)\t"});
    EXPECT_EQ(Move::parse(Move::arguments(sample)), sample);
    const std::vector<std::vector<std::string>> refused = {
        {},
        {"65534", trash, home},
        {"-1", trash, home, stagingName},
        {"65534x", trash, home, stagingName},
        {"99999999999", trash, home, stagingName},
        {"65534", "relative/Trash", home, stagingName},
        {"65534", trash, home, "a/b"},
        {"65534", trash, home, ".."},
        {"65534", trash, home, stagingName, "relative"},
        {"65534", trash, home, stagingName, system + "/../etc/shadow"},
        {"65534", trash, home, stagingName, system + "/x/"},
        {"65534", trash, home, stagingName, "/"},
    };
    for (const auto& arguments : refused) {
        std::string shown;
        for (const std::string& argument : arguments) shown += "[" + argument + "]";
        EXPECT_FALSE(Move::parse(arguments)) << shown;
    }

    const std::string item = writeFile(system + "/com.acme.job.plist", "job");
    std::string output;
    std::string errors;
    EXPECT_EQ(Move::main(Move::arguments(request({item})), "1000", output, errors), Move::badArguments);
    EXPECT_FALSE(errors.empty());
    EXPECT_EQ(readFile(item), "job");
    EXPECT_TRUE(std::filesystem::is_empty(files));

    errors.clear();
    EXPECT_EQ(Move::main(Move::arguments(request({item})), "65534", output, errors), Move::done) << errors;
    EXPECT_FALSE(exists(item));
    ASSERT_TRUE(output.ends_with("\n"));
    const std::string folder = output.substr(0, output.size() - 1);
    EXPECT_TRUE(folder.starts_with(files + "/" + stagingName + ".")) << folder;
    EXPECT_EQ(readFile(folder + "/com.acme.job.plist"), "job");
    EXPECT_EQ(ownerOf(folder + "/com.acme.job.plist"), user);
}

}  // namespace
}  // namespace kestrune
