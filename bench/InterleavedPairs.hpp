#pragma once

// Two measured steps timed in interleaved pairs (first, second, first,
// second, ...), so that a load that comes and goes falls on both alike, with
// the ratio taken pair by pair and the load average read beside each pair.
// Shared by the benchmarks that set one way of doing a thing against another
// on the same tree.

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "bench/ProcessMeasures.hpp"

namespace bench {

// The median of some values with the lowest and highest.
struct Spread {
    double median = 0;
    double lowest = 0;
    double highest = 0;
};

inline Spread spread(std::vector<double> values) {
    if (values.empty()) return {};
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return {n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2, values.front(), values.back()};
}

struct Pair {
    double first = 0;   // seconds
    double second = 0;  // seconds
    double load = 0;    // the one-minute load average when the pair ended
};

struct PairTimes {
    Spread first;   // seconds
    Spread second;  // seconds
    Spread ratio;   // second / first, pair by pair
    Spread load;
    std::vector<Pair> pairs;
};

inline PairTimes summarize(std::vector<Pair> pairs) {
    std::vector<double> firsts, seconds, ratios, loads;
    for (const Pair& pair : pairs) {
        firsts.push_back(pair.first);
        seconds.push_back(pair.second);
        ratios.push_back(pair.second / pair.first);
        loads.push_back(pair.load);
    }
    return {spread(firsts), spread(seconds), spread(ratios), spread(loads), std::move(pairs)};
}

// Runs `first` then `second`, `pairs` times, timing each call; none as soon
// as either returns false, so a failed step is never timed as a fast one.
template <typename First, typename Second>
std::optional<PairTimes> timeInPairs(int pairs, First&& first, Second&& second) {
    std::vector<Pair> measured;
    for (int pair = 0; pair < pairs; ++pair) {
        Pair times;
        auto start = Clock::now();
        if (!first()) return std::nullopt;
        times.first = secondsSince(start);
        start = Clock::now();
        if (!second()) return std::nullopt;
        times.second = secondsSince(start);
        times.load = loadAverage();
        measured.push_back(times);
    }
    return summarize(std::move(measured));
}

// Each pair on a line of standard error, for the reader: the figures on
// standard output stay one line a script can read.
inline void printPairs(const PairTimes& times, const char* first, const char* second) {
    int number = 0;
    for (const Pair& pair : times.pairs) {
        std::fprintf(stderr, "pair %d: %s %.3f s, %s %.3f s, %s / %s %.3f, load %.2f\n", ++number, first, pair.first,
                     second, pair.second, second, first, pair.second / pair.first, pair.load);
    }
}

}  // namespace bench
