/*
 * Runs small system tools through ChildProcess::run and checks how each run ends, what output is
 * kept and which descriptors reach the child. A call takes the argument list, a time limit and an
 * output cap in bytes, and may add one open descriptor.
 */
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Kestrune/platform/ChildProcess.hpp"
#include "tests/support/TestSupport.hpp"

namespace kestrune {
namespace {

using namespace std::chrono_literals;
using Ending = ChildProcessResult::Ending;

TEST(ChildProcess, PassesArgumentsLiterallyAndReportsTheExitStatus) {
    // printf repeats its format while arguments are left, so two arguments give two pieces ending
    // in "|". A shell in between would have run id and split the command at the semicolon.
    const auto printed = ChildProcess::run({"printf", "%s|", "$(id)", "a b;c"}, 5s, 1024);
    EXPECT_TRUE(printed.succeeded());
    EXPECT_EQ(printed.output, "$(id)|a b;c|");

    const auto failed = ChildProcess::run({"sh", "-c", "exit 3"}, 5s, 1024);
    EXPECT_EQ(failed.ending, Ending::exited);
    EXPECT_EQ(failed.exitStatus, 3);
    EXPECT_FALSE(failed.succeeded());

    EXPECT_EQ(ChildProcess::run({"/nonexistent/tool"}, 5s, 1024).ending, Ending::notStarted);
    EXPECT_EQ(ChildProcess::run({}, 5s, 1024).ending, Ending::notStarted);
}

TEST(ChildProcess, KillsAtTheTimeLimitAndAtTheOutputCap) {
    // The child's own child holds the output open: the whole group goes.
    const auto slow = ChildProcess::run({"sh", "-c", "sleep 30 & sleep 30"}, 200ms, 1024);
    EXPECT_EQ(slow.ending, Ending::timedOut);

    const auto endless = ChildProcess::run({"yes", "line"}, 10s, 100000);
    EXPECT_EQ(endless.ending, Ending::outputCapped);
    // The output is cut at exactly the cap: 20000 lines of 5 bytes.
    EXPECT_EQ(endless.output.size(), 100000u);
    EXPECT_EQ(endless.output.substr(0, 10), "line\nline\n");
}

TEST(ChildProcess, GivesTheChildOnlyThePassedDescriptor) {
    testing::TemporaryDirectory temp;
    const std::string file = testing::writeFile(temp / "held.txt", "held contents");
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const int other = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    // The child finds the passed descriptor as number 3, whatever its number is here.
    const auto read = ChildProcess::run({"cat", "/proc/self/fd/3"}, 5s, 1024, fd);
    EXPECT_TRUE(read.succeeded());
    EXPECT_EQ(read.output, "held contents");
    const auto listed = ChildProcess::run({"ls", "/proc/self/fd"}, 5s, 1024);
    EXPECT_EQ(listed.output.find(std::to_string(other) + "\n"), std::string::npos) << listed.output;
    ::close(fd);
    ::close(other);
}

}  // namespace
}  // namespace kestrune
