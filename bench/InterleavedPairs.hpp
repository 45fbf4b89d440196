#pragma once

// Two measured steps timed in interleaved pairs (first, second, first,
// second, ...), so that a load that comes and goes falls on both alike, with
// the ratio taken pair by pair. Shared by the benchmarks that set one way of
// doing a thing against another on the same tree.

#include <algorithm>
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

struct PairTimes {
    Spread first;   // seconds
    Spread second;  // seconds
    Spread ratio;   // second / first, pair by pair
};

// Runs `first` then `second`, `pairs` times, timing each call; none as soon
// as either returns false.
template <typename First, typename Second>
std::optional<PairTimes> timeInPairs(int pairs, First&& first, Second&& second) {
    std::vector<double> firsts;
    std::vector<double> seconds;
    std::vector<double> ratios;
    for (int pair = 0; pair < pairs; ++pair) {
        auto start = Clock::now();
        if (!first()) return std::nullopt;
        firsts.push_back(secondsSince(start));
        start = Clock::now();
        if (!second()) return std::nullopt;
        seconds.push_back(secondsSince(start));
        ratios.push_back(seconds.back() / firsts.back());
    }
    return PairTimes{spread(firsts), spread(seconds), spread(ratios)};
}

}  // namespace bench
