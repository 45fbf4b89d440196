/*
 * Checks the pause gate with real threads. A wait passes straight through while the control is not
 * paused, one resume frees the threads already blocked, and a pause set right after that does not
 * catch them again. The threaded tests poll waiterCount() before they resume, because a thread
 * that has started may not have reached waitIfPaused() yet.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "Kestrune/scanning/ScanControl.hpp"

namespace kestrune {
namespace {

// Spins until `condition` holds; false when it never does within a generous bound.
template <typename Condition>
bool eventually(Condition condition) {
    // The bound is 20000 sleeps of at least 1 ms, so about 20 seconds pass before a condition
    // counts as never true.
    for (int i = 0; i < 20000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

TEST(ScanControl, WaitReturnsAtOnceWhenNotPausedAndResumeWithoutWaitersOnlyClearsTheFlag) {
    ScanControl control;
    EXPECT_FALSE(control.isPaused());
    control.waitIfPaused();  // would block forever if it waited here
    control.pause();
    EXPECT_TRUE(control.isPaused());
    control.resume();
    EXPECT_FALSE(control.isPaused());
    control.waitIfPaused();
    EXPECT_EQ(control.waiterCount(), 0u);
}

TEST(ScanControl, OneResumeReleasesEveryWaiterAndNoneLeavesBeforeIt) {
    ScanControl control;
    control.pause();
    std::atomic<int> released{0};
    std::vector<std::jthread> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&] {
            control.waitIfPaused();
            ++released;
        });
    }
    // Without this wait, resume() could run before the threads block, and the test would prove
    // nothing about releasing them.
    ASSERT_TRUE(eventually([&] { return control.waiterCount() == 3; }));
    EXPECT_EQ(released.load(), 0);

    control.resume();
    waiters.clear();  // joins
    EXPECT_EQ(released.load(), 3);
    EXPECT_EQ(control.waiterCount(), 0u);
}

TEST(ScanControl, PausingAgainRightAfterAResumeDoesNotHoldEarlierWaiters) {
    ScanControl control;
    control.pause();
    std::jthread waiter([&] { control.waitIfPaused(); });
    ASSERT_TRUE(eventually([&] { return control.waiterCount() == 1; }));
    control.resume();
    control.pause();  // a new pause only holds those who wait after it
    // This join returns only if the waiter gets out although the flag is set again; a gate that
    // merely rechecked the flag on waking could leave it blocked.
    waiter.join();
    EXPECT_TRUE(control.isPaused());
}

}  // namespace
}  // namespace kestrune
