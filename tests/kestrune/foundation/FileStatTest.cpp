/*
 * Checks how a file's status becomes a FileStat, using real files as well as a status filled in by
 * hand. The optional result of lstat only tells that a path could not be described, while read
 * keeps the error number. Conversion, flags, change detection and hashing are tried on values
 * alone. A separate test measures how far the kernel's change dates fall behind the clock, the
 * bound that date comparisons rely on.
 */
#include "Kestrune/foundation/FileStat.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <unordered_set>

#include "Kestrune/foundation/ChangeDates.hpp"
#include "Kestrune/foundation/DeviceNumber.hpp"
#include "tests/support/TestSupport.hpp"

namespace kestrune {
namespace {

using testing::TemporaryDirectory;

// The checks that compare dates on disk with the moment they read trust
// this bound: a change made after a moment is never dated earlier than that
// moment less the lag, here and now, however the clock's tick falls.
TEST(ChangeDates, AChangeIsNeverDatedFurtherBackThanTheLag) {
    TemporaryDirectory folder;
    const std::string file = testing::writeFile(folder / "file", "x");
    // Reading access is enough, since fchmod asks for ownership of the file and not for a writable
    // descriptor.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const auto lag = std::chrono::duration_cast<std::chrono::nanoseconds>(changeDateLag());
    std::chrono::nanoseconds furthest{0};
    // After a pause the machine may have stopped its tick, which then comes
    // late: the dates right after waking are the ones furthest behind.
    for (int i = 0; i < 300; ++i) {
        ::usleep(static_cast<useconds_t>(500 + (i * 997) % 6000));
        // The clock is read before the change, so a change date earlier than this moment shows the
        // lag itself and not the time the call took.
        timespec before{};
        ::clock_gettime(CLOCK_REALTIME, &before);
        // The mode alternates so that each round after the first really changes it. This moves the
        // change date without touching the content.
        ASSERT_EQ(::fchmod(fd, i % 2 ? 0600 : 0644), 0);
        struct stat status {};
        ASSERT_EQ(::fstat(fd, &status), 0);
        // The nanosecond part may be negative and still adds up: 5 s 100 ns against 4 s 999999900
        // ns is 1 s less 999999800 ns, so 200 ns behind.
        const auto behind = std::chrono::seconds(before.tv_sec - status.st_ctim.tv_sec) +
                            std::chrono::nanoseconds(before.tv_nsec - status.st_ctim.tv_nsec);
        // Starting from zero, the maximum ignores rounds whose date is not behind the clock at
        // all.
        furthest = std::max(furthest, std::chrono::duration_cast<std::chrono::nanoseconds>(behind));
    }
    ::close(fd);
    EXPECT_LT(furthest, lag) << "dated " << furthest.count() << " ns back, the lag counted is " << lag.count() << " ns";
}

TEST(FileStat, DescribesALinkItselfAndReportsMissingPaths) {
    TemporaryDirectory folder;
    const std::string file = testing::writeFile(folder / "file", std::string(10000, 'x'));
    const std::string link = folder / "link";
    ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);

    const std::optional<FileStat> fileStat = FileStat::lstat(file);
    ASSERT_TRUE(fileStat);
    EXPECT_TRUE(fileStat->isRegularFile());
    EXPECT_EQ(fileStat->size, 10000);
    EXPECT_EQ(fileStat->linkCount, 1);
    EXPECT_EQ(fileStat->flags, 0u);

    struct stat raw {};
    ASSERT_EQ(::lstat(file.c_str(), &raw), 0);
    // The space taken depends on the file system, so it is compared with the kernel's own block
    // count and not with a fixed number.
    EXPECT_EQ(fileStat->allocatedSize, raw.st_blocks * 512);
    EXPECT_EQ(fileStat->inode, raw.st_ino);
    EXPECT_EQ(fileStat->device, static_cast<std::int32_t>(deviceNumber(raw.st_dev)));

    const std::optional<FileStat> linkStat = FileStat::lstat(link);
    ASSERT_TRUE(linkStat);
    EXPECT_TRUE(linkStat->isSymbolicLink());
    EXPECT_FALSE(linkStat->isRegularFile());
    // The size of a link is the length of the path it holds, not the 10000 bytes of its target.
    EXPECT_EQ(linkStat->size, static_cast<std::int64_t>(file.size()));

    EXPECT_FALSE(FileStat::lstat(folder / "missing"));
    const auto missing = FileStat::read(folder / "missing");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().isPosix(ENOENT));
    // A path below a regular file fails differently from a missing one, and read must keep the two
    // apart.
    const auto notFolder = FileStat::read(file + "/below");
    ASSERT_FALSE(notFolder);
    EXPECT_TRUE(notFolder.error().isPosix(ENOTDIR));
}

TEST(FileStat, TimesKeepNanosecondsAsTheFraction) {
    TemporaryDirectory folder;
    const std::string file = testing::writeFile(folder / "file", "x");
    // The first entry is the access time, the second the modification time. A half second has an
    // exact binary fraction, so the result can be compared for equality.
    const timespec times[2] = {{1000, 0}, {1700000000, 500000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    const std::optional<FileStat> stat = FileStat::lstat(file);
    ASSERT_TRUE(stat);
    EXPECT_EQ(stat->modified, 1700000000.5);
    EXPECT_GT(stat->created, 0.0);
}

TEST(FileStat, FromStatUsesBlocksOf512BytesAndSaturatesLinkCounts) {
    struct stat raw {};
    raw.st_size = 100;
    raw.st_blocks = 8;
    // A decoy: eight blocks are 8 * 512 = 4096 bytes, whatever block size the file system prefers.
    raw.st_blksize = 65536;
    raw.st_mode = S_IFREG | 0644;
    raw.st_mtim = {12, 250000000};
    // Cut to 16 bits, 70000 would become 4464, a believable but wrong count.
    raw.st_nlink = 70000;
    const FileStat stat = FileStat::fromStat(raw);
    EXPECT_EQ(stat.allocatedSize, 4096);
    EXPECT_EQ(stat.linkCount, 0xFFFF);  // saturates instead of wrapping
    EXPECT_EQ(stat.modified, 12.25);
    EXPECT_TRUE(stat.isRegularFile());
}

TEST(FileStat, FlagsAndChangeTest) {
    FileStat base;
    base.size = 10;
    base.modified = 5;
    base.inode = 7;
    base.device = 3;
    EXPECT_FALSE(base.isHidden());
    FileStat flagged = base;
    flagged.flags = FileStat::hiddenFlag | FileStat::datalessFlag;
    EXPECT_TRUE(flagged.isHidden());
    EXPECT_TRUE(flagged.isDataless());

    // Only size, modification time, inode and device count as a change.
    FileStat unchanged = flagged;
    // This copy comes from the flagged one, so its flags differ from the base as well and must not
    // count either.
    unchanged.allocatedSize = 99;
    unchanged.created = 99;
    unchanged.linkCount = 9;
    unchanged.mode = S_IFDIR;
    EXPECT_FALSE(unchanged.hasChanged(base));
    // Each round changes a single field, so each of the four has to be enough by itself. The time
    // differs by a millionth of a second, which leaves no room for a tolerance.
    for (int field = 0; field < 4; ++field) {
        SCOPED_TRACE(field);
        FileStat changed = base;
        if (field == 0) changed.size = 11;
        if (field == 1) changed.modified = 5.000001;
        if (field == 2) changed.inode = 8;
        if (field == 3) changed.device = 4;
        EXPECT_TRUE(changed.hasChanged(base));
    }

    // Equality is stricter than hasChanged: the repeated base collapses into one entry, but the
    // flagged copy stays, though hasChanged sees no change in it.
    std::unordered_set<FileStat> set{base, flagged, base};
    EXPECT_EQ(set.size(), 2u);
}

}  // namespace
}  // namespace kestrune
