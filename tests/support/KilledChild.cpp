/*
 * Runs work in a forked child that SIGKILL ends at a chosen change, so no destructor or handler
 * can tidy up, and reads the identity of items on disk. A KillPoint is drawn first, then
 * runKilledAt counts the hook's calls in the child until that point is reached.
 */
#include "tests/support/KilledChild.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "Kestrune/foundation/FileStat.hpp"

namespace kestrune::testing {

KillPoint KillPoint::draw(std::mt19937& random, int changes, std::chrono::microseconds longestDelay) {
    KillPoint point;
    // Both ends are included, so `changes` must be at least 1.
    point.change = std::uniform_int_distribution<int>(1, changes)(random);
    point.inHook = std::uniform_int_distribution<int>(0, 3)(random) == 0;
    point.delay = std::chrono::microseconds(
        std::uniform_int_distribution<std::int64_t>(0, longestDelay.count())(random));
    return point;
}

bool runKilledAt(const KillPoint& point, const std::function<int(const std::function<void()>& beforeChange)>& work) {
    const pid_t child = ::fork();
    if (child == 0) {
        int changes = 0;
        const int status = work([&] {
            if (++changes != point.change) return;
            if (point.inHook) ::kill(::getpid(), SIGKILL);
            // The thread is detached so that the hook returns and the work goes on. If the work
            // ends first, _exit takes the thread along and the child counts as not killed.
            std::thread([delay = point.delay] {
                std::this_thread::sleep_for(delay);
                ::kill(::getpid(), SIGKILL);
            }).detach();
        });
        ::_exit(status);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
        << "child status " << status;
    return WIFSIGNALED(status);
}

std::optional<ItemKey> keyAt(const std::string& path) {
    const auto status = FileStat::lstat(path);
    return status ? std::optional<ItemKey>(ItemKey::of(*status)) : std::nullopt;
}

}  // namespace kestrune::testing
