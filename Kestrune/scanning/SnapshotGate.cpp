/*
 * Lets one snapshot run at a time and spaces the next by what the last finished one cost. A
 * successful start claims the gate, which stays closed until finish() is called.
 */
#include "Kestrune/scanning/SnapshotGate.hpp"

#include <algorithm>

namespace kestrune {

bool SnapshotGate::tryBegin() {
    std::lock_guard lock(m_mutex);
    if (m_running) return false;
    m_running = true;
    return true;
}

void SnapshotGate::finish(std::chrono::nanoseconds cost) {
    std::lock_guard lock(m_mutex);
    m_cost = cost;
    m_running = false;
}

std::chrono::nanoseconds SnapshotGate::lastCost() const {
    std::lock_guard lock(m_mutex);
    return m_cost;
}

bool SnapshotGate::isRunning() const {
    std::lock_guard lock(m_mutex);
    return m_running;
}

bool SnapshotSchedule::shouldStart(Clock::time_point now, std::size_t entryCount,
                                   SnapshotGate& gate) {
    if (now - m_last < m_current) return false;
    if (entryCount < 2) return false;
    // Tested last because success claims the gate: a check failing after it would leave the gate
    // claimed with no snapshot to release it.
    if (!gate.tryBegin()) return false;
    m_last = now;
    return true;
}

void SnapshotSchedule::stretch(const SnapshotGate& gate) {
    // A cost of 300 ms gives 2400 ms, which replaces a configured 1000 ms.
    const auto eightTimesCost =
        std::chrono::duration_cast<std::chrono::milliseconds>(gate.lastCost() * 8);
    m_current = std::max(m_configured, eightTimesCost);
}

}  // namespace kestrune
