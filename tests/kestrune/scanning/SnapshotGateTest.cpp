/*
 * Checks the rule for starting snapshots against made-up time points, so no test has to sleep.
 * When shouldStart agrees it also sets the gate running, and further starts are refused until
 * finish reports how long the build took. stretch reads the cost of the last finished snapshot
 * from the gate and sets the wait before the next start, so a full round runs in the order
 * shouldStart, stretch, finish.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "Kestrune/scanning/SnapshotGate.hpp"

namespace kestrune {
namespace {

using namespace std::chrono_literals;
using Clock = SnapshotSchedule::Clock;

TEST(SnapshotSchedule, WaitsForTheIntervalAndForMoreThanTheRoot) {
    const Clock::time_point start{};
    SnapshotGate gate;
    SnapshotSchedule schedule(1000ms, start);
    EXPECT_FALSE(schedule.shouldStart(start + 999ms, 50, gate));
    EXPECT_FALSE(schedule.shouldStart(start + 1000ms, 1, gate));  // the root alone
    EXPECT_FALSE(gate.isRunning());
    EXPECT_TRUE(schedule.shouldStart(start + 1000ms, 2, gate));
    EXPECT_TRUE(gate.isRunning());
}

TEST(SnapshotSchedule, NoSecondSnapshotWhileOneIsBuildingAndTheNextTryComesLater) {
    const Clock::time_point start{};
    SnapshotGate gate;
    SnapshotSchedule schedule(1000ms, start);
    ASSERT_TRUE(schedule.shouldStart(start + 1s, 10, gate));
    schedule.stretch(gate);
    EXPECT_FALSE(schedule.shouldStart(start + 2s, 10, gate));  // still building
    gate.finish(10ms);
    // The refused try did not count as a snapshot: the next result may start one.
    EXPECT_TRUE(schedule.shouldStart(start + 2s + 1ms, 10, gate));
}

TEST(SnapshotSchedule, ACostlySnapshotStretchesTheIntervalToEightTimesItsCost) {
    const Clock::time_point start{};
    SnapshotGate gate;
    SnapshotSchedule schedule(1000ms, start);
    ASSERT_TRUE(schedule.shouldStart(start + 1s, 10, gate));
    schedule.stretch(gate);
    EXPECT_EQ(schedule.currentInterval(), 1000ms);  // nothing finished yet: cost 0
    gate.finish(500ms);

    ASSERT_TRUE(schedule.shouldStart(start + 2s, 10, gate));
    schedule.stretch(gate);
    EXPECT_EQ(schedule.currentInterval(), 4000ms);
    gate.finish(50ms);
    // The wait counts from the start at 2 s, so 4000 ms end at 6 s. The 50 ms just reported
    // shorten nothing until stretch runs.
    EXPECT_FALSE(schedule.shouldStart(start + 5s, 10, gate));
    ASSERT_TRUE(schedule.shouldStart(start + 6s, 10, gate));
    schedule.stretch(gate);
    // 8 × 50 ms is 400 ms, below the configured 1000 ms, which is the lower limit.
    EXPECT_EQ(schedule.currentInterval(), 1000ms);  // cheap again: back to the configured one
}

}  // namespace
}  // namespace kestrune
