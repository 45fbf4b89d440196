// Smart Cleanup's analysis of a 1,000,000-entry scan, as the application runs
// it after every scan (default configuration, the scan's root as the home
// folder so the Downloads and Library rules apply), beside two one-pass
// queries of the same tree that the Dashboard makes: the category totals and
// the 1000 largest files.
#include <benchmark/benchmark.h>

#include <chrono>

#include "Kestrune/cleanup/CleanupEngine.hpp"
#include "bench/GeneratedScanTree.hpp"

namespace {

const benchtree::GeneratedTree& generated() {
    static const benchtree::GeneratedTree tree = benchtree::generateScanTree(1'000'000);
    return tree;
}

const double now = 1.8e9;

void cleanupAnalysis(benchmark::State& state) {
    const kestrune::ScanTree& tree = generated().tree;
    const kestrune::CleanupEngine engine(tree.rootPath());
    const kestrune::CleanupConfiguration configuration;
    std::size_t items = 0;
    for (auto _ : state) {
        auto results = engine.analyze(tree, configuration, {}, std::nullopt, false, now);
        items = 0;
        for (const auto& result : results) items += result.items.size();
        benchmark::DoNotOptimize(results);
    }
    state.counters["items"] = static_cast<double>(items);
}

void categoryTotals(benchmark::State& state) {
    const kestrune::ScanTree& tree = generated().tree;
    for (auto _ : state) benchmark::DoNotOptimize(tree.categoryTotals());
}

void largestFiles(benchmark::State& state) {
    const kestrune::ScanTree& tree = generated().tree;
    for (auto _ : state) benchmark::DoNotOptimize(tree.largestFiles(1000, 0, true));
}

BENCHMARK(cleanupAnalysis)->Unit(benchmark::kMillisecond);
BENCHMARK(categoryTotals)->Unit(benchmark::kMillisecond);
BENCHMARK(largestFiles)->Unit(benchmark::kMillisecond);

}  // namespace
