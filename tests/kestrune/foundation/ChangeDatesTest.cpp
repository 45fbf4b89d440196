#include "Kestrune/foundation/ChangeDates.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "tests/support/TestSupport.hpp"

namespace kestrune {
namespace {

using namespace std::chrono_literals;
using testing::TemporaryDirectory;

// FAT keeps a file's modification time to two seconds, and exFAT some of its
// dates too: a change there may be dated up to two seconds early besides the
// clock's lag. Such a file system is known by its type before any date is
// looked at; another type is learnt from the dates, and one that keeps them
// finely counts the clock's lag alone. The kernel here mounts no FAT: the
// type stands in for the folder's own.
TEST(ChangeDates, FatAndExfatCountTwoSecondsBesidesTheClocksLag) {
    TemporaryDirectory folder;
    const std::string file = testing::writeFile(folder / "file", "x");
    const int fd = ::open(file.c_str(), O_PATH | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct stat status {};
    ASSERT_EQ(::fstat(fd, &status), 0);
    // A change time on a whole second is as good as never seen where dates
    // keep nanoseconds; where they don't, a second more is counted.
    const bool fine = status.st_ctim.tv_nsec != 0 || status.st_mtim.tv_nsec != 0;

    struct Case {
        const char* name;
        long type;
        std::chrono::nanoseconds lag;
    };
    const Case cases[] = {
        {"vfat and msdos", 0x4d44, changeDateLag() + 2s},
        {"exFAT", 0x2011BAB0, changeDateLag() + 2s},
        {"ext4, learnt from the dates", 0xEF53, fine ? changeDateLag() : changeDateLag() + 1s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FileSystemTypeStandIn standIn(c.type);
        EXPECT_EQ(changeDateLagAt(fd), c.lag);
    }
    ::close(fd);
}

}  // namespace
}  // namespace kestrune
