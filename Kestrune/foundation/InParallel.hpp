#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

namespace kestrune {

// For work that needs no state of its own from chunk to chunk.
struct NoState {};

// Runs `work(first, last, state)` over [0, count) a chunk at a time on the
// calling thread and as many helpers as `threads` allows and the count
// merits, each with a State of its own kept from chunk to chunk. Chunks start
// at multiples of `chunk`, so a caller may keep what each chunk makes at
// first / chunk. A failure on a helping thread (no memory) is the caller's
// own, as on its own thread. Returns once every chunk is done.
template <typename State, typename Work>
void inParallel(std::size_t count, std::size_t chunk, int threads, const Work& work) {
    chunk = std::max<std::size_t>(1, chunk);
    std::atomic<std::size_t> next{0};
    const auto run = [&] {
        State state;
        for (std::size_t first = next.fetch_add(chunk); first < count; first = next.fetch_add(chunk)) {
            work(first, std::min(first + chunk, count), state);
        }
    };
    const std::size_t helpers = std::min(static_cast<std::size_t>(std::max(1, threads)) - 1, count / (4 * chunk));
    std::vector<std::exception_ptr> failures(helpers);
    std::vector<std::jthread> workers;
    workers.reserve(helpers);
    for (std::size_t h = 0; h < helpers; ++h) {
        workers.emplace_back([&run, &failure = failures[h]] {
            try {
                run();
            } catch (...) {
                failure = std::current_exception();
            }
        });
    }
    run();
    workers.clear();  // joins
    for (const std::exception_ptr& failure : failures) {
        if (failure) std::rethrow_exception(failure);
    }
}

}  // namespace kestrune
