#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace kestrune {

// Pauses and resumes one running scan from another thread. The scan calls
// waitIfPaused between folder results; pause and resume may come from any
// thread. A cancel does not end a pause: whoever cancels a paused scan resumes
// its control too, so the scan can reach its next cancellation check.
class ScanControl final {
public:
    ScanControl() = default;
    ScanControl(const ScanControl&) = delete;
    ScanControl& operator=(const ScanControl&) = delete;

    [[nodiscard]] bool isPaused() const;
    // Sets the flag only; readings in progress go on.
    void pause();
    // Clears the flag and wakes every thread waiting in waitIfPaused.
    void resume();
    // Returns at once when not paused, else blocks until the next resume.
    // The flag is checked again under the lock, so a resume that came after
    // the caller saw isPaused() true is never missed.
    void waitIfPaused();
    // Threads blocked in waitIfPaused right now.
    [[nodiscard]] std::size_t waiterCount() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_resumed;
    bool m_paused = false;
    // Each resume opens a new generation; a waiter leaves once the generation
    // it arrived in has ended, so a quick pause after the resume cannot hold it.
    std::uint64_t m_generation = 0;
    std::size_t m_waiters = 0;
};

}  // namespace kestrune
