#include "Kestrune/foundation/DetachedWork.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>

namespace kestrune {
namespace {

TEST(DetachedWork, ReturnsTheValueFromAnotherThread) {
    const std::thread::id caller = std::this_thread::get_id();
    const auto [value, ranElsewhere] = DetachedWork::run(WorkPriority::utility, [&](std::stop_token) {
        return std::pair(std::string("done"), std::this_thread::get_id() != caller);
    });
    EXPECT_EQ(value, "done");
    EXPECT_TRUE(ranElsewhere);
}

TEST(DetachedWork, PassesTheFailureOn) {
    EXPECT_THROW(DetachedWork::run(std::nullopt,
                                   [](std::stop_token) -> int { throw std::runtime_error("unreadable"); }),
                 std::runtime_error);
}

TEST(DetachedWork, CallerCancellationReachesTheOperationWhileTheCallerWaits) {
    std::stop_source caller;
    std::atomic<bool> started = false;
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
    caller.request_stop();
    const int value = DetachedWork::runNonThrowing(
        WorkPriority::background, [](std::stop_token) noexcept { return 42; }, caller.get_token());
    EXPECT_EQ(value, 42);
}

}  // namespace
}  // namespace kestrune
