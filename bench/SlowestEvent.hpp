#pragma once

// The slowest single event of a UI benchmark (a paint, a hover, a filter
// change, a publication), kept beside the averages. Google Benchmark's
// aggregates are means and medians of each repetition's per-iteration mean, so
// one slow paint among many fast ones never shows; the largest value of each
// counter over all repetitions does.
//
//   bench::SlowestEvent slowest(state);          // counter "slowestMs"
//   for (auto _ : state) slowest.time([&] { ...one event... });
//   BENCHMARK(name)->Apply(bench::keepSlowest);  // adds the "max" aggregate
//
// Programs that print their own lines end with bench::printSlowest.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace bench {

// The largest of the repetitions' values: an aggregate row of its own, so the
// slowest event survives --benchmark_report_aggregates_only=true.
inline double largest(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

inline void keepSlowest(benchmark::internal::Benchmark* benchmark) {
    benchmark->ComputeStatistics("max", largest);
}

class SlowestEvent {
public:
    SlowestEvent() = default;
    // Reports into `state`'s counter `name` when it goes out of scope.
    explicit SlowestEvent(benchmark::State& state, std::string name = "slowestMs")
        : m_state(&state), m_name(std::move(name)) {}
    SlowestEvent(const SlowestEvent&) = delete;
    SlowestEvent& operator=(const SlowestEvent&) = delete;
    ~SlowestEvent() {
        if (m_state != nullptr && m_count > 0) m_state->counters[m_name] = m_slowest;
    }

    // Runs one event and returns its wall time in milliseconds.
    template <typename Event>
    double time(Event&& event) {
        const auto start = std::chrono::steady_clock::now();
        std::forward<Event>(event)();
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        add(ms);
        return ms;
    }

    void add(double ms) {
        m_slowest = m_count == 0 ? ms : std::max(m_slowest, ms);
        ++m_count;
    }

    [[nodiscard]] double milliseconds() const { return m_slowest; }
    [[nodiscard]] long count() const { return m_count; }

private:
    benchmark::State* m_state = nullptr;
    std::string m_name;
    double m_slowest = 0;
    long m_count = 0;
};

// "slowest WHAT <ms> over <n> events", the last line of a program that
// prints one line per run.
inline void printSlowest(const char* what, const SlowestEvent& slowest) {
    if (slowest.count() == 0) return;
    std::printf("slowest %s %.1f ms over %ld events\n", what, slowest.milliseconds(), slowest.count());
}

}  // namespace bench
