#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>

namespace kestrune {

// Lets one live snapshot of a scan be built at a time and remembers what the
// last finished one cost. Shared (through a shared_ptr) by the scanning thread
// and the snapshot thread; the lock is held only for a few field accesses.
class SnapshotGate final {
public:
    // Claims the gate; false while another snapshot is being built.
    [[nodiscard]] bool tryBegin();
    // Releases the gate and records how long that snapshot took, from its
    // launch to the return of its callback.
    void finish(std::chrono::nanoseconds cost);
    [[nodiscard]] std::chrono::nanoseconds lastCost() const;
    [[nodiscard]] bool isRunning() const;

private:
    mutable std::mutex m_mutex;
    bool m_running = false;
    std::chrono::nanoseconds m_cost{0};
};

// When the scanning thread starts the next live snapshot: once the current
// interval has passed since the last one, the tree holds more than the root,
// and the gate is free. After each start the interval becomes the larger of
// the configured one and eight times the last finished snapshot's cost, so
// snapshots of big trees or slow callbacks come less often by themselves.
// Owned by the scanning thread alone; instants are passed in.
class SnapshotSchedule final {
public:
    using Clock = std::chrono::steady_clock;

    SnapshotSchedule(std::chrono::milliseconds configuredInterval, Clock::time_point start)
        : m_configured(configuredInterval), m_current(configuredInterval), m_last(start) {}

    // True when a snapshot starts now; the gate is then claimed by the caller,
    // who must call stretch() after launching it.
    [[nodiscard]] bool shouldStart(Clock::time_point now, std::size_t entryCount,
                                   SnapshotGate& gate);
    void stretch(const SnapshotGate& gate);

    [[nodiscard]] std::chrono::milliseconds currentInterval() const { return m_current; }

private:
    std::chrono::milliseconds m_configured;
    std::chrono::milliseconds m_current;
    Clock::time_point m_last;
};

}  // namespace kestrune
