/*
 * Checks that DetachedWork runs an operation on another thread while the caller waits, and brings
 * its value or exception back. Priority is counted from the thread's own nice value, and a stop
 * request on the caller's token reaches the operation, which decides for itself whether to end
 * early.
 */
#include "Kestrune/foundation/DetachedWork.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <string>

namespace kestrune {
namespace {

TEST(DetachedWork, ReturnsTheValueFromAnotherThread) {
    const std::thread::id caller = std::this_thread::get_id();
    // The thread ids are compared inside the operation, since only there is the working thread the
    // current one.
    const auto [value, ranElsewhere] = DetachedWork::run(WorkPriority::utility, [&](std::stop_token) {
        return std::pair(std::string("done"), std::this_thread::get_id() != caller);
    });
    EXPECT_EQ(value, "done");
    EXPECT_TRUE(ranElsewhere);
}

// A thread's nice value as the system has it.
int niceOfThisThread() { return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())); }

// Work only ever yields from the priority it started with: a process started
// at nice 12 (by an administrator, or by root who could as well raise it)
// keeps its work at 12 and below, never at a fixed value above it.
TEST(DetachedWork, PriorityIsLoweredFromWhatTheThreadHadNeverSet) {
    struct Case {
        int startedAt;
        int steps;
        int expected;
    };
    // The steps are added to the starting value and end at 19, the weakest nice value on Linux: 12
    // and 5 give 17, but 18 and 5 give 19 instead of 23.
    for (const Case c : {Case{0, 2, 2}, Case{12, 2, 14}, Case{12, 5, 17}, Case{18, 5, 19}, Case{12, 0, 12}}) {
        SCOPED_TRACE(std::to_string(c.startedAt) + " lowered by " + std::to_string(c.steps));
        // Lies outside the nice range, so a refused setpriority, which returns early, shows up as
        // a failure.
        int seen = -100;
        // Linux keeps nice values per thread, and an ordinary user may not be able to raise one
        // again; a short-lived thread keeps the change away from later tests.
        std::thread([&] {
            if (::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), c.startedAt) != 0) return;
            lowerThreadPriority(c.steps);
            seen = niceOfThisThread();
        }).join();
        EXPECT_EQ(seen, c.expected);
    }
    int utility = -100;
    std::thread([&] {
        if (::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 12) != 0) return;
        DetachedWork::run(WorkPriority::utility, [&](std::stop_token) { utility = niceOfThisThread(); });
    }).join();
    // Utility work takes five steps down from the calling thread's 12.
    EXPECT_EQ(utility, 17);
}

TEST(DetachedWork, PassesTheFailureOn) {
    // The exception is thrown on the working thread and has to surface in the caller with its type
    // kept.
    EXPECT_THROW(DetachedWork::run(std::nullopt,
                                   [](std::stop_token) -> int { throw std::runtime_error("unreadable"); }),
                 std::runtime_error);
}

TEST(DetachedWork, CallerCancellationReachesTheOperationWhileTheCallerWaits) {
    std::stop_source caller;
    std::atomic<bool> started = false;
    // The caller is blocked inside run, so another thread must ask for the stop. It waits for
    // started, so that the request arrives while the operation is running, not before.
    std::thread canceller([&] {
        while (!started) std::this_thread::yield();
        caller.request_stop();
    });
    const std::string outcome = DetachedWork::run(
        WorkPriority::userInitiated,
        [&](std::stop_token token) {
            started = true;
            while (!token.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return std::string("stopped early");
        },
        caller.get_token());
    canceller.join();
    EXPECT_EQ(outcome, "stopped early");
}

TEST(DetachedWork, AnOperationThatIgnoresCancellationRunsToItsEnd) {
    std::stop_source caller;
    // The stop is requested before the work begins, yet the operation still runs and its 42 is
    // returned: cancelling never skips the call.
    caller.request_stop();
    const int value = DetachedWork::runNonThrowing(
        WorkPriority::background, [](std::stop_token) noexcept { return 42; }, caller.get_token());
    EXPECT_EQ(value, 42);
}

}  // namespace
}  // namespace kestrune
