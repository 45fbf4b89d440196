#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Kestrune/platform/FileCopier.hpp"
#include "tests/support/TestSupport.hpp"

namespace kestrune {
namespace {

using testing::TemporaryDirectory;

struct stat statusOf(const std::string& path) {
    struct stat status{};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status;
}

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
    ASSERT_EQ(::symlink((temp / "outside").c_str(), (source + "/link").c_str()), 0);
    ASSERT_EQ(::mkfifo((source + "/pipe").c_str(), 0640), 0);
    ASSERT_EQ(::chmod((source + "/a.txt").c_str(), 0604), 0);
    setTimes(source + "/a.txt", 1'000'000);
    setTimes(source + "/link", 1'100'000);
    ASSERT_EQ(::chmod((source + "/nested").c_str(), 0555), 0);
    setTimes(source + "/nested", 1'200'000);

    ASSERT_TRUE(FileCopier::copy(source, temp / "copy"));

    EXPECT_EQ(testing::readFile(temp / "copy/a.txt"), "alpha");
    EXPECT_EQ(testing::readFile(temp / "copy/nested/b.bin").size(), 3u << 20);
    const auto file = statusOf(temp / "copy/a.txt");
    EXPECT_EQ(file.st_mode & 07777, 0604u);
    EXPECT_EQ(file.st_mtim.tv_sec, 1'000'000);
    EXPECT_EQ(file.st_mtim.tv_nsec, 123456789);
    EXPECT_NE(file.st_ino, statusOf(source + "/a.txt").st_ino);

    const auto link = statusOf(temp / "copy/link");
    ASSERT_TRUE(S_ISLNK(link.st_mode));
    EXPECT_EQ(link.st_mtim.tv_sec, 1'100'000);
    char target[512] = {};
    ASSERT_GT(::readlink((temp / "copy/link").c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), temp / "outside");

    EXPECT_TRUE(S_ISFIFO(statusOf(temp / "copy/pipe").st_mode));
    const auto folder = statusOf(temp / "copy/nested");
    EXPECT_EQ(folder.st_mode & 07777, 0555u);
    EXPECT_EQ(folder.st_mtim.tv_sec, 1'200'000);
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
    ASSERT_EQ(::chmod((temp / "src/locked").c_str(), 0), 0);
    ASSERT_EQ(::chmod(temp.path().c_str(), 0777), 0);
    ASSERT_EQ(::chmod((temp / "src").c_str(), 0755), 0);
    testing::makeFolders(temp / "out");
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
    EXPECT_FALSE(FileCopier::copy(temp / "src/a.txt", temp / "out/taken"));
    EXPECT_EQ(testing::readFile(temp / "out/taken"), "keep");
}

TEST(FileCopier, StopsWhenCancelled) {
    TemporaryDirectory temp;
    testing::writeFile(temp / "src/a", "a");
    testing::writeFile(temp / "src/b", "b");
    std::stop_source stop;
    stop.request_stop();
    const auto result = FileCopier::copy(temp / "src", temp / "dst", stop.get_token());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, PlatformError::userCancelled);
}

}  // namespace
}  // namespace kestrune
