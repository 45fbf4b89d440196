#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "Kestrune/fileops/FreedesktopTrash.hpp"
#include "Kestrune/uninstaller/PrivilegedTrashMove.hpp"
#include "tests/support/TestSupport.hpp"

namespace kestrune {
namespace {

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
    EXPECT_EQ(result.stagingFolder, staging);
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
    EXPECT_EQ(result.stagingFolder, "");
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

TEST_F(PrivilegedTrashMoveTest, AFileSystemMountedInsideAMovedFolderIsNotHandedOver) {
    const std::string support = makeFolders(system + "/Acme Support");
    writeFile(support + "/here", "x");
    const std::string mountPoint = makeFolders(support + "/mounted");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("none", mountPoint.c_str(), "tmpfs", 0, "mode=0755") != 0) {
            ::_exit(3);
        }
        writeFile(mountPoint + "/there", "y");
        const auto result = run({support});
        const std::string moved = staging + "/Acme Support";
        const bool handedOver = ownerOf(moved) == user && ownerOf(moved + "/here") == user;
        const bool mountLeft = ownerOf(moved + "/mounted") == 0 && ownerOf(moved + "/mounted/there") == 0;
        ::_exit(result.status == Move::done && handedOver && mountLeft ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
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
