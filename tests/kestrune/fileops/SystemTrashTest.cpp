/*
 * Tests the desktop Trash as it works on disk: where an item goes, under which name, what its info
 * file says and what a refusal leaves untouched. Volumes are simulated by a written mount table,
 * so no real mounting is needed. A second group replaces the desktop's recycle call and the file
 * manager with fakes to follow the fallback for iCloud Drive items. The end covers DirectoryTrash,
 * which renames items into one folder. Several cases give files to other users and so need to run
 * as root.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <regex>
#include <thread>

#include "Kestrune/fileops/DirectoryTrash.hpp"
#include "Kestrune/fileops/SystemTrash.hpp"
#include "Kestrune/foundation/FileStat.hpp"
#include "Kestrune/foundation/Log.hpp"
#include "Kestrune/platform/FileDescriptor.hpp"
#include "tests/kestrune/fileops/ServiceTestFixture.hpp"
#include "tests/support/TestSupport.hpp"

namespace kestrune {
namespace {

using testing::TemporaryDirectory;
using testing::trashAfterRefusalAt;
using testing::trashAt;
using testing::exists;
using testing::makeFolders;
using testing::readFile;
using testing::writeFile;

// A mount table in the kernel's format: "/" plus the given extra mount points.
std::string writeMountTable(const TemporaryDirectory& temp, std::initializer_list<std::string> extraMounts) {
    // The root line is always present, so a path outside the extra mounts belongs to "/".
    std::string table = "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n";
    int id = 40;
    for (const std::string& mount : extraMounts) {
        // The kernel escapes characters such as spaces in mount points, so a folder like "my
        // volume" has to be converted before it goes into the line. Each extra mount gets its own
        // id, from 40 on, below the root mount 22.
        table += std::to_string(id++) + " 22 8:17 / " + testing::mountTablePath(mount) + " rw,nosuid shared:9 - ext4 /dev/sdb1 rw\n";
    }
    return writeFile(temp / "mountinfo", table);
}

// Writes the mount table as a side effect, so the mounts must be known by the time of this call.
// The data home and home folder are only named here; tests make what they need.
SystemTrash::Configuration configuration(const TemporaryDirectory& temp, std::initializer_list<std::string> mounts = {}) {
    SystemTrash::Configuration result;
    result.locations.dataHome = temp / "data";
    result.locations.mountTable = writeMountTable(temp, mounts);
    result.homeDirectory = temp / "home";
    return result;
}

// The Path value of a trash info file, after checking the file's whole form.
std::string infoPath(const std::string& infoFile) {
    // The whole text has to match, so an extra line, a missing final newline or a date in another
    // form is malformed.
    static const std::regex form("\\[Trash Info\\]\nPath=([^\n]*)\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n");
    std::smatch match;
    const std::string text = readFile(infoFile);
    // The faulty text is returned as the value, so the comparison in the test fails and shows what
    // the file held.
    if (!std::regex_match(text, match, form)) return "malformed: " + text;
    return match[1];
}

std::string userId() { return std::to_string(::getuid()); }

// Covers the three kinds of item in one loop. Each has to keep its device, inode and mode, which
// shows that it was renamed and not copied.
TEST(SystemTrash, FileFolderAndLinkLandInTheHomeTrashWithTheirIdentityAndInfo) {
    TemporaryDirectory temp;
    SystemTrash trash(configuration(temp));
    const std::string folder = makeFolders(temp / "work");
    writeFile(folder + "/my report é.txt", "report");
    writeFile(folder + "/Photos/a.jpg", "jpeg");
    // The target does not exist, so any step that followed the link would fail; the link itself
    // has to be moved.
    ASSERT_EQ(::symlink("/nowhere/at/all", (folder + "/dangling").c_str()), 0);

    for (const std::string name : {"my report é.txt", "Photos", "dangling"}) {
        SCOPED_TRACE(name);
        const std::string path = folder + "/" + name;
        const auto before = FileStat::lstat(path);
        ASSERT_TRUE(before);
        const auto moved = trashAt(trash, path);
        ASSERT_TRUE(moved);
        EXPECT_EQ(*moved, temp / "data/Trash/files/" + name);
        EXPECT_FALSE(exists(path));
        const auto after = FileStat::lstat(*moved);
        ASSERT_TRUE(after);
        EXPECT_EQ(after->device, before->device);
        EXPECT_EQ(after->inode, before->inode);
        EXPECT_EQ(after->mode, before->mode);
        // The home Trash stores the full path, unlike the Trash of another volume, which stores it
        // relative to the top.
        EXPECT_EQ(infoPath(temp / "data/Trash/info/" + name + ".trashinfo"),
                  percentEncodedTrashPath(path));
    }
    // Slashes stay as they are. A space becomes %20, and é becomes %C3%A9 because each of its two
    // UTF-8 bytes is encoded on its own.
    EXPECT_EQ(percentEncodedTrashPath("/a b/é%#?.txt"), "/a%20b/%C3%A9%25%23%3F.txt");
    EXPECT_EQ(readFile(temp / "data/Trash/files/Photos/a.jpg"), "jpeg");
}

// An item and its info file share one name, so a name is free only if neither folder has it.
TEST(SystemTrash, NamesAreFreeInBothFoldersAndFitWithTheInfoSuffix) {
    TemporaryDirectory temp;
    SystemTrash trash(configuration(temp));
    // An info file without an item and an item without an info file each block their name.
    writeFile(temp / "data/Trash/info/b.txt.trashinfo", "left over");
    writeFile(temp / "data/Trash/files/c.txt", "left over");
    // This name has 254 bytes, which a file system with a limit of 255 accepts, but ".trashinfo"
    // adds 10 and makes 264. The name is cut to 245 bytes, 241 letters and ".txt", so that its
    // info file has exactly 255.
    const std::string longName = std::string(250, 'x') + ".txt";

    struct Case {
        const char* name;
        std::string item;
        std::string expected;
    };
    // The cases share one Trash and run in order: the second "a.txt" gets its number only because
    // the first is already there.
    const Case cases[] = {
        {"first of two", writeFile(temp / "one/a.txt", "1"), "a.txt"},
        {"second gets a number", writeFile(temp / "two/a.txt", "2"), "a 2.txt"},
        {"orphan info file", writeFile(temp / "one/b.txt", "b"), "b 2.txt"},
        {"file without info", writeFile(temp / "one/c.txt", "c"), "c 2.txt"},
        {"name shortened for its info file", writeFile(temp / "one/" + longName, "l"),
         std::string(245 - 4, 'x') + ".txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto moved = trashAt(trash, c.item);
        ASSERT_TRUE(moved);
        EXPECT_EQ(*moved, temp / "data/Trash/files/" + c.expected);
        EXPECT_EQ(infoPath(temp / "data/Trash/info/" + c.expected + ".trashinfo"), percentEncodedTrashPath(c.item));
    }
    // Giving out new names must not have touched what was there before, the two left-over files
    // included.
    EXPECT_EQ(readFile(temp / "data/Trash/files/a.txt"), "1");
    EXPECT_EQ(readFile(temp / "data/Trash/files/c.txt"), "left over");
    EXPECT_EQ(readFile(temp / "data/Trash/info/b.txt.trashinfo"), "left over");
}

// Another process takes the free name between the look and the rename: its
// item stays whole, ours takes the next name and the unused info file goes.
TEST(SystemTrash, AnItemThatTakesTheNameBeforeTheRenameIsNeverReplaced) {
    TemporaryDirectory temp;
    SystemTrash::Configuration config = configuration(temp);
    int looks = 0;
    // The hook runs after a name has been chosen and before the item is renamed to it, which is
    // the gap another process could use.
    config.locations.beforeRename = [&](int filesFolder, const std::string& name) {
        // Only the first look is disturbed, so the second attempt can succeed.
        if (looks++ > 0) return;
        // O_EXCL makes the creation fail if the name is already in use, so a successful open shows
        // that it was free at this moment.
        const FileDescriptor planted(::openat(filesFolder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        ASSERT_TRUE(planted.isOpen());
        ASSERT_EQ(::write(planted.get(), "planted", 7), 7);
    };
    SystemTrash trash(config);
    const std::string item = writeFile(temp / "work/a.txt", "mine");
    const auto moved = trashAt(trash, item);
    ASSERT_TRUE(moved);
    // The first name is lost to the planted file, and the next numbered one is used instead of
    // replacing it.
    EXPECT_EQ(*moved, temp / "data/Trash/files/a 2.txt");
    EXPECT_EQ(readFile(*moved), "mine");
    EXPECT_EQ(readFile(temp / "data/Trash/files/a.txt"), "planted");
    // The info file for the lost name has to go, as it would otherwise describe the other
    // process's item with our path.
    EXPECT_FALSE(exists(temp / "data/Trash/info/a.txt.trashinfo"));
    EXPECT_FALSE(exists(item));
}

// A shared ".Trash" is used only if it is a real folder with the sticky bit and the user's folder
// in it is their own. Otherwise the private ".Trash-" folder at the top takes its place.
TEST(SystemTrash, OtherVolumesUseTheirOwnTrashWithPathsRelativeToTheirTop) {
    struct Case {
        const char* name;
        std::function<void(const std::string& top)> prepare;
        std::string trashFolder;  // below the volume's top
    };
    const std::string uid = userId();
    const Case cases[] = {
        {"no shared Trash: a private one is made", [](const std::string&) {}, ".Trash-" + uid},
        {"sticky shared Trash", [](const std::string& top) {
             // The sticky bit keeps users from removing or renaming each other's entries in a
             // folder that everyone can write to.
             makeFolders(top + "/.Trash");
             ::chmod((top + "/.Trash").c_str(), 01777);
         }, ".Trash/" + uid},
        {"shared Trash without the sticky bit is skipped", [](const std::string& top) {
             // The same folder with only the sticky bit missing, so the different choice has a
             // single cause.
             makeFolders(top + "/.Trash");
             ::chmod((top + "/.Trash").c_str(), 0777);
         }, ".Trash-" + uid},
        {"shared Trash that is a link is skipped", [](const std::string& top) {
             // The target has the right mode, so being a link is the only thing that rules this
             // folder out.
             makeFolders(top + "/elsewhere");
             ::chmod((top + "/elsewhere").c_str(), 01777);
             ::symlink("elsewhere", (top + "/.Trash").c_str());
         }, ".Trash-" + uid},
        {"a user folder in the shared Trash owned by someone else is skipped", [uid](const std::string& top) {
             // The shared folder itself is in order here; only the owner of the user's folder is
             // wrong. Giving a folder to another user needs root.
             makeFolders(top + "/.Trash/" + uid);
             ::chmod((top + "/.Trash").c_str(), 01777);
             ::chown((top + "/.Trash/" + uid).c_str(), ::getuid() + 1, ::getgid());
         }, ".Trash-" + uid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new temporary folder, so a Trash made by one cannot influence the
        // choice in the next.
        TemporaryDirectory temp;
        const std::string top = makeFolders(temp / "my volume");
        c.prepare(top);
        SystemTrash trash(configuration(temp, {top}));
        const std::string item = writeFile(top + "/sub folder/x.txt", "x");
        const auto moved = trashAt(trash, item);
        ASSERT_TRUE(moved);
        EXPECT_EQ(*moved, top + "/" + c.trashFolder + "/files/x.txt");
        // The path starts below the top and is percent-encoded: "sub folder/x.txt" is stored as
        // "sub%20folder/x.txt".
        EXPECT_EQ(infoPath(top + "/" + c.trashFolder + "/info/x.txt.trashinfo"), "sub%20folder/x.txt");
        struct stat status {};
        // lstat does not follow links, so a link to a folder would fail the check below.
        ASSERT_EQ(::lstat((top + "/" + c.trashFolder).c_str(), &status), 0);
        EXPECT_TRUE(S_ISDIR(status.st_mode));
        EXPECT_EQ(status.st_uid, ::getuid());
        // An item on another volume must not even cause the home Trash to be made.
        EXPECT_FALSE(exists(temp / "data/Trash"));
    }
}

// With no usable Trash on its volume, an item stays where it is. It is neither moved to the home
// Trash nor placed in a folder that is a link or belongs to someone else.
TEST(SystemTrash, AVolumeWithoutAUsableTrashLeavesTheItemAndNamesItsCloudDrive) {
    TemporaryDirectory temp;
    const std::string volume = makeFolders(temp / "volume");
    const std::string drive = makeFolders(temp / "home/OneDrive");
    const std::string shared = makeFolders(temp / "shared");
    // A private Trash name taken by a file, one that is a link to a folder,
    // and one another user made on a shared drive.
    writeFile(volume + "/.Trash-" + userId(), "not a folder");
    makeFolders(temp / "decoy");
    ASSERT_EQ(::symlink((temp / "decoy").c_str(), (drive + "/.Trash-" + userId()).c_str()), 0);
    const std::string foreign = makeFolders(shared + "/.Trash-" + userId());
    ASSERT_EQ(::chown(foreign.c_str(), ::getuid() + 1, ::getgid()), 0);
    // All three folders are listed as mounts, so each item has to find a Trash at its own top.
    SystemTrash trash(configuration(temp, {volume, drive, shared}));

    const std::string plain = writeFile(volume + "/a.txt", "a");
    const auto refused = trashAt(trash, plain);
    ASSERT_FALSE(refused);
    // This volume is not a cloud drive, so the error carries no drive name; the next refusal names
    // "OneDrive".
    EXPECT_EQ(refused.error(), OperationFailure(FileOperationError::trashUnavailable(plain, std::nullopt)));
    EXPECT_EQ(readFile(plain), "a");

    const std::string inDrive = writeFile(drive + "/b.txt", "b");
    const auto refusedInDrive = trashAt(trash, inDrive);
    ASSERT_FALSE(refusedInDrive);
    EXPECT_EQ(refusedInDrive.error(), OperationFailure(FileOperationError::trashUnavailable(inDrive, "OneDrive")));
    EXPECT_EQ(readFile(inDrive), "b");
    // The private name on the drive is a link to this folder, so an info folder in here would mean
    // that the link had been followed.
    EXPECT_FALSE(exists(temp / "decoy/info"));

    const std::string onShared = writeFile(shared + "/c.txt", "c");
    const auto refusedOnShared = trashAt(trash, onShared);
    ASSERT_FALSE(refusedOnShared);
    EXPECT_EQ(refusedOnShared.error(), OperationFailure(FileOperationError::trashUnavailable(onShared, std::nullopt)));
    EXPECT_EQ(readFile(onShared), "c");
    // The folder belongs to another user, so nothing may be created in it, even though root could
    // write there.
    EXPECT_FALSE(exists(foreign + "/files"));
    EXPECT_FALSE(exists(temp / "data/Trash"));
}

TEST(SystemTrash, RefusalsOfTheUnprivilegedLeaveNoInfoFileBehind) {
    TemporaryDirectory temp;
    ::chmod(temp.path().c_str(), 0755);
    const std::string volume = makeFolders(temp / "volume");  // root's, so no Trash can be made there
    // Their own data home lets these users make a home Trash, so the refusals below come from the
    // item's folder or volume.
    const std::string data = makeFolders(temp / "data");
    ::chown(data.c_str(), testing::unprivilegedId, testing::unprivilegedId);
    // An unprivileged user can read this item but cannot take it out of its folder, so the rename
    // fails after the Trash itself is ready.
    const std::string locked = writeFile(temp / "locked/item.txt", "kept");  // folder not writable for them
    const std::string onVolume = writeFile(volume + "/item.txt", "kept");
    // Their own folder that they may change but not list still gives up its items.
    const std::string unlisted = writeFile(temp / "unlisted/item.txt", "moved");
    ::chown((temp / "unlisted").c_str(), testing::unprivilegedId, testing::unprivilegedId);
    ::chmod((temp / "unlisted").c_str(), 0300);
    SystemTrash trash(configuration(temp, {volume}));

    // The outcome comes back as text that names what failed, and it is empty when every check
    // held.
    const std::string failed = testing::runCheckedAsUnprivileged([&](testing::ChildChecks& check) {
        // A refusal gives an empty string here, which differs from the expected path and so fails
        // the check without reading a missing value.
        check(trashAt(trash, unlisted).value_or("") == temp / "data/Trash/files/item.txt",
              "an item of an unlistable own folder is trashed");
        const auto first = trashAt(trash, locked);
        const auto* error = first ? nullptr : std::get_if<PlatformError>(&first.error());
        // check hands back its condition, so error is used below only when it is not null.
        if (check(error != nullptr, "an item of a folder not writable for them is refused as a platform error")) {
            check(error->code == PlatformError::writeNoPermission, "the refusal is writeNoPermission");
            check(error->underlying && error->underlying->isPosix(EACCES), "the refusal wraps EACCES");
        }
        const auto second = trashAt(trash, onVolume);
        check(!second && second.error() == OperationFailure(FileOperationError::trashUnavailable(onVolume, std::nullopt)),
              "a volume without a Trash they may make is trashUnavailable");
    });
    EXPECT_EQ(failed, "");
    EXPECT_EQ(readFile(locked), "kept");
    EXPECT_EQ(readFile(onVolume), "kept");
    EXPECT_EQ(readFile(temp / "data/Trash/files/item.txt"), "moved");
    // Removing the one expected info file first makes rmdir a test for leftovers: it succeeds only
    // on an empty folder, so an info file kept from the refused item would make it fail.
    ASSERT_TRUE(::unlink((temp / "data/Trash/info/item.txt.trashinfo").c_str()) == 0);
    EXPECT_TRUE(::rmdir((temp / "data/Trash/info").c_str()) == 0) << "only the moved item's info file should be left";
}

// The second route, with fakes for the desktop's recycle call and the file manager.
class SystemTrashSecondRoute : public ::testing::Test {
protected:
    // Writes the item anew on each call, at the place below the home folder that counts as iCloud
    // Drive.
    std::string iCloudItem() { return writeFile(temp / "home/Library/Mobile Documents/com~apple~CloudDocs/a.txt", "a"); }
    SystemTrash makeTrash(CloudTrashRoutes routes) {
        auto config = configuration(temp);
        // A short limit keeps the case without an answer quick. It applies only to the recycle
        // step; the file manager has its own limit.
        routes.recycleTimeLimit = std::chrono::milliseconds(100);
        config.routes = std::move(routes);
        return SystemTrash(std::move(config));
    }

    TemporaryDirectory temp;
    // Stands for the item after a route has trashed it: the fakes move nothing and only report
    // this existing path. It needs temp, so it is declared after it.
    std::string inTrash = writeFile(temp / "trashed", "a");
    int fileManagerCalls = 0;
    std::chrono::milliseconds fileManagerLimit{0};
};

// Other cloud drives and ordinary folders get no second attempt: no route is called and nothing is
// logged.
TEST_F(SystemTrashSecondRoute, OnlyICloudDriveItemsAreTried) {
    bool recycleCalled = false;
    CloudTrashRoutes routes;
    routes.recycle = [&](const std::string&, CloudTrashRoutes::RecycleCompletion done) {
        recycleCalled = true;
        done(inTrash, std::nullopt);
    };
    SystemTrash trash = makeTrash(routes);
    LogCapture log;
    EXPECT_EQ(trashAfterRefusalAt(trash, writeFile(temp / "home/OneDrive/a.txt", "a")), std::nullopt);
    EXPECT_EQ(trashAfterRefusalAt(trash, writeFile(temp / "elsewhere/a.txt", "a")), std::nullopt);
    EXPECT_FALSE(recycleCalled);
    EXPECT_TRUE(log.lines().empty());
    // DirectoryTrash has no second route, so even an iCloud Drive item gets no answer from it.
    DirectoryTrash directoryTrash(temp / "t");
    EXPECT_EQ(trashAfterRefusalAt(directoryTrash, iCloudItem()), std::nullopt);
}

TEST_F(SystemTrashSecondRoute, RecycleAnswerIsTakenWhenTheItemIsThere) {
    CloudTrashRoutes routes;
    // The fake answers before it returns, so the completion has to work while the recycle call is
    // still running.
    routes.recycle = [&](const std::string&, CloudTrashRoutes::RecycleCompletion done) { done(inTrash, std::nullopt); };
    routes.fileManager = [&](const std::string&, std::chrono::milliseconds) {
        ++fileManagerCalls;
        return std::optional<CloudTrashRoutes::ProcessResult>();
    };
    SystemTrash trash = makeTrash(routes);
    LogCapture log;
    EXPECT_EQ(trashAfterRefusalAt(trash, iCloudItem()), inTrash);
    // An accepted recycle answer ends the search; asking the file manager too could trash the item
    // twice.
    EXPECT_EQ(fileManagerCalls, 0);
    EXPECT_TRUE(log.contains("iCloud Drive item trashed with the workspace recycle"));
}

TEST_F(SystemTrashSecondRoute, FileManagerFollowsASilentFailedOrEmptyRecycle) {
    // Holds the threads that answer late. They use the fixture and must be joined before the test
    // ends.
    std::vector<std::thread> late;
    struct Case {
        const char* name;
        std::function<void(CloudTrashRoutes::RecycleCompletion)> answer;
        const char* logged;  // a line the recycle step must have written, or null
    };
    const Case cases[] = {
        {"no answer within the limit, answered late",
         [&](CloudTrashRoutes::RecycleCompletion done) {
             // The answer comes after 300 ms, well past the limit of 100 ms, so the completion is
             // called when nobody waits for it any more. That must do no harm and must not change
             // the result.
             late.emplace_back([done, this] {
                 std::this_thread::sleep_for(std::chrono::milliseconds(300));
                 done(inTrash, std::nullopt);
             });
         },
         nullptr},
        {"an error", [](CloudTrashRoutes::RecycleCompletion done) { done(std::nullopt, PlatformError::fromErrno(EIO)); },
         "workspace recycle failed: system POSIX 5"},
        {"no entry for the item", [](CloudTrashRoutes::RecycleCompletion done) { done(std::nullopt, std::nullopt); },
         nullptr},
        {"nothing at the reported path",
         [&](CloudTrashRoutes::RecycleCompletion done) { done(temp / "gone", std::nullopt); }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CloudTrashRoutes routes;
        routes.recycle = [&](const std::string&, CloudTrashRoutes::RecycleCompletion done) { c.answer(done); };
        std::string argument;
        routes.fileManager = [&](const std::string& path, std::chrono::milliseconds limit) {
            argument = path;
            fileManagerLimit = limit;
            // The path is printed with a space before it and a newline after it; both have to be
            // trimmed before the item is looked up.
            return std::optional<CloudTrashRoutes::ProcessResult>({0, " " + inTrash + "\n"});
        };
        SystemTrash trash = makeTrash(routes);
        LogCapture log;
        const std::string item = iCloudItem();
        EXPECT_EQ(trashAfterRefusalAt(trash, item), inTrash);
        // The file manager has to be given the original item, not a path reported by the failed
        // recycle step.
        EXPECT_EQ(argument, item);
        // The file manager gets 90 seconds, whatever limit was set for the recycle step.
        EXPECT_EQ(fileManagerLimit, std::chrono::milliseconds(90'000));
        EXPECT_TRUE(log.contains("iCloud Drive item trashed through the file manager"));
        if (c.logged) {
            EXPECT_TRUE(log.contains(c.logged));
        }
    }
    // The loop above uses only EXPECT checks, which do not leave the test, so this line is reached
    // even after a failure. A thread destroyed without being joined would end the whole program.
    for (std::thread& thread : late) thread.join();
}

// No recycle route is set here, so the file manager is the last chance. Every unusable answer ends
// with no path and one closing log line.
TEST_F(SystemTrashSecondRoute, NothingWhenTheFileManagerFailsToo) {
    struct Case {
        const char* name;
        std::optional<CloudTrashRoutes::ProcessResult> result;
        const char* logged;
    };
    // The first case prints a path that exists, so only the exit status can be the reason to
    // reject it. In the last one the status is fine but nothing is at the printed path.
    const Case cases[] = {
        {"exit status 1", CloudTrashRoutes::ProcessResult{1, inTrash}, "file manager route failed with exit status 1"},
        {"not started or timed out", std::nullopt, nullptr},
        {"blank output", CloudTrashRoutes::ProcessResult{0, " \n"}, nullptr},
        {"printed path is empty of items", CloudTrashRoutes::ProcessResult{0, temp / "gone\n"}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CloudTrashRoutes routes;
        routes.fileManager = [&](const std::string&, std::chrono::milliseconds) { return c.result; };
        SystemTrash trash = makeTrash(routes);
        LogCapture log;
        EXPECT_EQ(trashAfterRefusalAt(trash, iCloudItem()), std::nullopt);
        if (c.logged) {
            EXPECT_TRUE(log.contains(c.logged));
        }
        EXPECT_TRUE(log.contains("no other route could trash the iCloud Drive item"));
    }
}

// Unlike the system Trash, this one writes no info files, so only the names in its own folder have
// to be free.
TEST(DirectoryTrash, MakesItsFolderAndRenamesItemsInUnderFreeNames) {
    TemporaryDirectory temp;
    // Neither "deep" nor "bin" exists yet; the first item trashed has to bring them about.
    DirectoryTrash trash(temp / "deep/bin");
    const std::string first = writeFile(temp / "one/a.txt", "1");
    const auto key = FileStat::lstat(first);
    const auto moved = trashAt(trash, first);
    ASSERT_TRUE(moved);
    EXPECT_EQ(*moved, temp / "deep/bin/a.txt");
    // The same inode shows that the file was renamed into place and not copied.
    EXPECT_EQ(FileStat::lstat(*moved)->inode, key->inode);
    EXPECT_EQ(trashAt(trash, writeFile(temp / "two/a.txt", "2")).value(), temp / "deep/bin/a 2.txt");
    makeFolders(temp / "one/Folder");
    makeFolders(temp / "two/Folder");
    EXPECT_EQ(trashAt(trash, temp / "one/Folder").value(), temp / "deep/bin/Folder");
    // A folder name without an extension gets its number at the end, while "a.txt" gets it before
    // the extension.
    EXPECT_EQ(trashAt(trash, temp / "two/Folder").value(), temp / "deep/bin/Folder 2");
    // A dangling link takes its name too, so a check that followed it would wrongly call "b.txt"
    // free.
    ASSERT_EQ(::symlink("nowhere", (temp / "deep/bin/b.txt").c_str()), 0);
    EXPECT_EQ(trashAt(trash, writeFile(temp / "one/b.txt", "b")).value(), temp / "deep/bin/b 2.txt");

    // The folder "one" exists and can be opened, so this error comes from the Trash looking for
    // the item and not from the helper that opens the folder.
    const auto missing = trashAt(trash, temp / "one/none.txt");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), OperationFailure(PlatformError::fromErrno(ENOENT)));
}

}  // namespace
}  // namespace kestrune
