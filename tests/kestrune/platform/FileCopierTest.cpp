/*
 * Checks copies of files and whole trees on real file systems: what is kept, what is refused and
 * what remains after a failure. Some expectations are fixed values; others come from a second copy
 * made with cp -a, whose described tree must equal ours. Tests that need another volume mount a
 * tmpfs or ramfs, so they need the right to mount. Where a permission has to be denied, the copy
 * runs through runAsUnprivileged, as file modes do not stop root.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Kestrune/platform/FileCopier.hpp"
#include "tests/support/CopyComparison.hpp"
#include "tests/support/MountedFileSystem.hpp"
#include "tests/support/TestSupport.hpp"

namespace kestrune {
namespace {

using testing::TemporaryDirectory;

// Uses lstat, so a link reports on itself and not on its target. If the call fails, the test is
// marked as failed but goes on with a zeroed status.
struct stat statusOf(const std::string& path) {
    struct stat status{};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status;
}

// Only the modification time gets a fraction of a second, which shows whether a copy keeps
// nanoseconds. AT_SYMLINK_NOFOLLOW dates a link itself, not what it leads to.
void setTimes(const std::string& path, time_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

TEST(FileCopier, CopiesATreeWithLinksAsLinksKeepingModesAndTimes) {
    TemporaryDirectory temp;
    const std::string source = temp / "source";
    testing::writeFile(source + "/a.txt", "alpha");
    testing::writeFile(source + "/nested/b.bin", std::string(3 << 20, 'b'));
    testing::writeFile(temp / "outside/secret.txt", "outside");
    // The link leads out of the source, so a copy that followed it would take secret.txt along.
    ASSERT_EQ(::symlink((temp / "outside").c_str(), (source + "/link").c_str()), 0);
    ASSERT_EQ(::mkfifo((source + "/pipe").c_str(), 0640), 0);
    ASSERT_EQ(::chmod((source + "/a.txt").c_str(), 0604), 0);
    setTimes(source + "/a.txt", 1'000'000);
    setTimes(source + "/link", 1'100'000);
    // Set once b.bin is inside. The copy faces the same order: adding an entry changes a folder's
    // modification time, and 0555 keeps an ordinary user from adding one, so both can be set only
    // after the contents.
    ASSERT_EQ(::chmod((source + "/nested").c_str(), 0555), 0);
    setTimes(source + "/nested", 1'200'000);

    ASSERT_TRUE(FileCopier::copy(source, temp / "copy"));

    EXPECT_EQ(testing::readFile(temp / "copy/a.txt"), "alpha");
    EXPECT_EQ(testing::readFile(temp / "copy/nested/b.bin").size(), 3u << 20);
    const auto file = statusOf(temp / "copy/a.txt");
    EXPECT_EQ(file.st_mode & 07777, 0604u);
    EXPECT_EQ(file.st_mtim.tv_sec, 1'000'000);
    EXPECT_EQ(file.st_mtim.tv_nsec, 123456789);
    // Another inode, so this is a copy and not a second hard link to the source.
    EXPECT_NE(file.st_ino, statusOf(source + "/a.txt").st_ino);

    const auto link = statusOf(temp / "copy/link");
    ASSERT_TRUE(S_ISLNK(link.st_mode));
    EXPECT_EQ(link.st_mtim.tv_sec, 1'100'000);
    char target[512] = {};
    // readlink writes no terminator. The zeroed array, one byte longer than the length passed,
    // supplies it.
    ASSERT_GT(::readlink((temp / "copy/link").c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), temp / "outside");

    EXPECT_TRUE(S_ISFIFO(statusOf(temp / "copy/pipe").st_mode));
    const auto folder = statusOf(temp / "copy/nested");
    EXPECT_EQ(folder.st_mode & 07777, 0555u);
    EXPECT_EQ(folder.st_mtim.tv_sec, 1'200'000);
}

// Returns only the bytes really read: a read past the end gives a shorter string, and a failed one
// an empty string, so the filler never reaches a comparison.
std::string readAt(const std::string& path, off_t offset, std::size_t length) {
    std::string bytes(length, 'x');
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << path;
    const ssize_t got = ::pread(fd, bytes.data(), length, offset);
    ::close(fd);
    bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return bytes;
}

// An attribute that is absent, empty or longer than 4096 bytes gives an empty string. Links are
// not followed.
std::string attribute(const std::string& path, const char* name) {
    std::string value(4096, '\0');
    const ssize_t size = ::lgetxattr(path.c_str(), name, value.data(), value.size());
    value.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
    return value;
}

// Against `cp -a` of the same source onto the same other volume.
TEST(FileCopier, KeepsWhatCpAKeepsOnAnotherVolume) {
    TemporaryDirectory temp;
    testing::writeTreeToKeep(temp / "source");
    testing::MountedFileSystem volume(temp / "volume", "tmpfs");
    ASSERT_TRUE(volume.isMounted());
    ASSERT_TRUE(FileCopier::copy(temp / "source", volume / "ours"));
    ASSERT_TRUE(testing::copyWithCpA(temp / "source", volume / "theirs"));
    EXPECT_EQ(testing::describeTree(volume / "ours"), testing::describeTree(volume / "theirs"));

    // And what that means, should both lose the same thing.
    const std::string ours = volume / "ours";
    const auto sparse = statusOf(ours + "/sparse.img");
    EXPECT_EQ(sparse.st_size, off_t{1} << 30);
    // st_blocks counts units of 512 bytes. The file is 1 GiB long, yet less than 1 MiB may be
    // allocated, so a copy that wrote the holes out as zeros fails here.
    EXPECT_LT(sparse.st_blocks * 512, 1 << 20);
    const std::string block(4096, 'd');
    // The first 4096 bytes are data and the next 4096 lie in a hole, which reads as zeros.
    EXPECT_EQ(readAt(ours + "/sparse.img", 0, 8192), block + std::string(4096, '\0'));
    EXPECT_EQ(readAt(ours + "/sparse.img", off_t{512} << 20, 4096), block);
    // Two names of one file in the source must be one file in the copy too, not two with equal
    // content.
    EXPECT_EQ(statusOf(ours + "/first.txt").st_ino, statusOf(ours + "/folder/second.txt").st_ino);
    EXPECT_EQ(statusOf(ours + "/first.txt").st_nlink, 2u);
    // A usual umask such as 022 would turn 0666 into 0644 when the pipe is made, so the mode has
    // to be set afterwards as well.
    EXPECT_EQ(statusOf(ours + "/pipe").st_mode & 07777, 0666u);
    EXPECT_EQ(statusOf(ours + "/attributed.txt").st_uid, 65534u);
    EXPECT_EQ(attribute(ours + "/attributed.txt", "user.comment"), "kept");
    // Attributes in the trusted namespace are visible only to a process with CAP_SYS_ADMIN.
    EXPECT_EQ(attribute(ours + "/attributed.txt", "trusted.note"), "for root");
    EXPECT_EQ(attribute(ours + "/folder", "user.folder"), "yes");
    EXPECT_EQ(attribute(ours + "/acl.txt", "system.posix_acl_access"), testing::aclGrantingReadTo65534());
    EXPECT_EQ(attribute(ours + "/folder", "system.posix_acl_default"), testing::aclGrantingReadTo65534());
}

// A ramfs holds no extended attributes at all. Leaving them out is no error,
// except for an access ACL, without which the group would gain access.
TEST(FileCopier, AttributesTheDestinationCannotHoldAreLeftOutButAnAccessAclIsNot) {
    TemporaryDirectory temp;
    testing::writeTreeToKeep(temp / "source");
    testing::MountedFileSystem volume(temp / "volume", "ramfs");
    ASSERT_TRUE(volume.isMounted());
    // Copied one by one, because acl.txt in the same tree is expected to fail. The folder has a
    // default ACL, which is left out without an error: it only shapes items made in the folder
    // later.
    for (const char* item : {"folder", "attributed.txt", "sparse.img"}) {
        SCOPED_TRACE(item);
        const std::string source = temp / "source/" + item;
        ASSERT_TRUE(FileCopier::copy(source, volume / "ours-" + item));
        ASSERT_TRUE(testing::copyWithCpA(source, volume / "theirs-" + item));
        EXPECT_EQ(testing::describeTree(volume / "ours-" + item), testing::describeTree(volume / "theirs-" + item));
    }
    EXPECT_EQ(testing::readFile(volume / "ours-folder/inner.txt"), "inner");

    const auto result = FileCopier::copy(temp / "source/acl.txt", volume / "ours-acl.txt");
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().isPosix(ENOTSUP));
    // The refusal leaves nothing under the destination name, not even a file without its ACL.
    EXPECT_FALSE(testing::exists(volume / "ours-acl.txt"));
    EXPECT_FALSE(testing::copyWithCpA(temp / "source/acl.txt", volume / "theirs-acl.txt"));
}

// A folder with a default ACL passes it to items made in it; a copy of items
// without an ACL must not keep one it inherited that way.
TEST(FileCopier, CopyIntoAFolderWithADefaultAclKeepsTheSourcesPermissions) {
    TemporaryDirectory temp;
    testing::writeFile(temp / "source/plain.txt", "plain");
    ASSERT_EQ(::chmod((temp / "source/plain.txt").c_str(), 0600), 0);
    testing::makeFolders(temp / "source/sub");
    testing::makeFolders(temp / "shared");
    const std::string acl = testing::aclGrantingReadTo65534();
    // Set before the copies are made, since a default ACL is passed on only at the moment an item
    // is created.
    ASSERT_EQ(::setxattr((temp / "shared").c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0), 0);

    ASSERT_TRUE(FileCopier::copy(temp / "source", temp / "shared/ours"));
    ASSERT_TRUE(testing::copyWithCpA(temp / "source", temp / "shared/theirs"));
    EXPECT_EQ(testing::describeTree(temp / "shared/ours"), testing::describeTree(temp / "shared/theirs"));
    for (const char* item : {"ours", "ours/plain.txt", "ours/sub"}) {
        // With no buffer and size 0, getxattr only asks for the length; a negative result here
        // means that there is no access ACL.
        EXPECT_LT(::getxattr((temp / "shared/" + item).c_str(), "system.posix_acl_access", nullptr, 0), 0) << item;
    }
    EXPECT_EQ(statusOf(temp / "shared/ours/plain.txt").st_mode & 07777, 0600u);
}

TEST(FileCopier, NeverReplacesAnExistingDestination) {
    TemporaryDirectory temp;
    testing::writeFile(temp / "a.txt", "new");
    testing::writeFile(temp / "b.txt", "keep me");
    const auto result = FileCopier::copy(temp / "a.txt", temp / "b.txt");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().domain, PlatformError::fileManagerDomain);
    EXPECT_EQ(result.error().code, PlatformError::writeFileExists);
    EXPECT_EQ(testing::readFile(temp / "b.txt"), "keep me");

    // A link planted under the destination name is not followed either.
    ASSERT_EQ(::symlink((temp / "victim").c_str(), (temp / "planted").c_str()), 0);
    // The link's target does not exist. An open that followed the link and created the file would
    // make "victim", which the next check would find.
    EXPECT_FALSE(FileCopier::copy(temp / "a.txt", temp / "planted"));
    EXPECT_FALSE(testing::exists(temp / "victim"));
}

TEST(FileCopier, ReportsAMissingSourceAndAnUnreadableOne) {
    TemporaryDirectory temp;
    const auto missing = FileCopier::copy(temp / "nothing", temp / "copy");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, PlatformError::readNoSuchFile);
    EXPECT_FALSE(testing::exists(temp / "copy"));

    testing::writeFile(temp / "private.txt", "x");
    ASSERT_EQ(::chmod((temp / "private.txt").c_str(), 0600), 0);
    // Everyone may enter and write the directory, so the file's own mode 0600 is the one thing
    // that stops the unprivileged copy.
    ASSERT_EQ(::chmod(temp.path().c_str(), 0777), 0);
    const int status = testing::runAsUnprivileged([&] {
        const auto result = FileCopier::copy(temp / "private.txt", temp / "stolen.txt");
        return !result && result.error().code == PlatformError::readNoPermission;
    });
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(testing::exists(temp / "stolen.txt"));
}

TEST(FileCopier, RemoveOwnItemRemovesAPartialTreeWithoutFollowingLinks) {
    TemporaryDirectory temp;
    testing::writeFile(temp / "keep/important.txt", "keep");
    testing::writeFile(temp / ".vx-copy-1234ABCD-x/inner/f.txt", "partial");
    // A removal that went through this link would delete important.txt outside the partial tree.
    ASSERT_EQ(::symlink((temp / "keep").c_str(), (temp / ".vx-copy-1234ABCD-x/inner/l").c_str()), 0);
    const int folder = ::open(temp.path().c_str(), O_PATH | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    EXPECT_TRUE(FileCopier::removeOwnItemAt(folder, ".vx-copy-1234ABCD-x"));
    ::close(folder);
    EXPECT_FALSE(testing::exists(temp / ".vx-copy-1234ABCD-x"));
    EXPECT_EQ(testing::readFile(temp / "keep/important.txt"), "keep");
}

TEST(FileCopier, AFailedCopyRemovesWhatItMadeButNothingElse) {
    TemporaryDirectory temp;
    testing::writeFile(temp / "src/a.txt", "a");
    testing::writeFile(temp / "src/locked/b.txt", "b");
    // Locked only after b.txt is written. With mode 0 an ordinary user sees the folder's name in
    // "src" but cannot list or enter it, so the copy fails inside the tree and not at its top.
    ASSERT_EQ(::chmod((temp / "src/locked").c_str(), 0), 0);
    ASSERT_EQ(::chmod(temp.path().c_str(), 0777), 0);
    ASSERT_EQ(::chmod((temp / "src").c_str(), 0755), 0);
    testing::makeFolders(temp / "out");
    // Writable for everyone, so that the copy can begin and has something of its own to remove.
    ASSERT_EQ(::chmod((temp / "out").c_str(), 0777), 0);
    const int status = testing::runAsUnprivileged([&] {
        const auto result = FileCopier::copy(temp / "src", temp / "out/.vx-copy-0000AAAA-src");
        return !result && result.error().code == PlatformError::readNoPermission;
    });
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(testing::exists(temp / "out/.vx-copy-0000AAAA-src"));
    EXPECT_EQ(testing::readFile(temp / "src/a.txt"), "a");

    // A name that was taken before the copy is never removed.
    testing::writeFile(temp / "out/taken", "keep");
    // The copy fails because the name is taken, and its cleanup must tell this from an item it
    // made itself.
    EXPECT_FALSE(FileCopier::copy(temp / "src/a.txt", temp / "out/taken"));
    EXPECT_EQ(testing::readFile(temp / "out/taken"), "keep");
}

TEST(FileCopier, StopsWhenCancelled) {
    TemporaryDirectory temp;
    testing::writeFile(temp / "src/a", "a");
    testing::writeFile(temp / "src/b", "b");
    std::stop_source stop;
    // Requested before the copy starts, so the result does not depend on timing.
    stop.request_stop();
    const auto result = FileCopier::copy(temp / "src", temp / "dst", stop.get_token());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, PlatformError::userCancelled);
}

}  // namespace
}  // namespace kestrune
