/*
 * Hands out ids from one process-wide atomic counter, seeded from the real-time clock when one of
 * its functions is first called.
 */
#include "Kestrune/scanning/FileSystemEventID.hpp"

#include <atomic>
#include <ctime>

namespace kestrune::FileSystemEventID {

namespace {

std::uint64_t startingValue() noexcept {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const auto nanoseconds = static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000ULL +
                             static_cast<std::uint64_t>(now.tv_nsec);
    // Zero is reserved for "no id", so a clock reading of zero becomes 1.
    return nanoseconds == 0 ? 1 : nanoseconds;
}

struct Counter {
    // Must stay declared before `latest`, which is initialized from it.
    const std::uint64_t first = startingValue();
    std::atomic<std::uint64_t> latest{first};
};

Counter& counter() noexcept {
    static Counter instance;  // thread-safe initialization on first use
    return instance;
}

}  // namespace

std::uint64_t current() noexcept {
    return counter().latest.load(std::memory_order_acquire);
}

std::uint64_t next() noexcept {
    // fetch_add returns the value before the addition: with 100 stored, 101 is both stored and
    // returned.
    return counter().latest.fetch_add(1, std::memory_order_acq_rel) + 1;
}

std::uint64_t firstOfThisProcess() noexcept {
    return counter().first;
}

}  // namespace kestrune::FileSystemEventID
