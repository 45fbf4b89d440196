/*
 * One mutex guards the flag, the generation and the waiter count, while a condition variable lets
 * a resume wake the blocked threads.
 */
#include "Kestrune/scanning/ScanControl.hpp"

namespace kestrune {

bool ScanControl::isPaused() const {
    std::lock_guard lock(m_mutex);
    return m_paused;
}

void ScanControl::pause() {
    std::lock_guard lock(m_mutex);
    m_paused = true;
}

void ScanControl::resume() {
    {
        std::lock_guard lock(m_mutex);
        m_paused = false;
        ++m_generation;
    }
    m_resumed.notify_all();
}

void ScanControl::waitIfPaused() {
    std::unique_lock lock(m_mutex);
    if (!m_paused) return;
    const std::uint64_t arrival = m_generation;
    ++m_waiters;
    // Waiting releases the mutex so resume can take it; a waiter that arrived at generation 4
    // leaves at 5, even if m_paused is true again.
    m_resumed.wait(lock, [&] { return m_generation != arrival; });
    --m_waiters;
}

std::size_t ScanControl::waiterCount() const {
    std::lock_guard lock(m_mutex);
    return m_waiters;
}

}  // namespace kestrune
