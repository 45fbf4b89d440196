// Smart Cleanup's analysis of a 1,000,000-entry scan, as the application runs
// it after every scan (default configuration, the scan's root as the home
// folder so the Downloads and Library rules apply), beside two one-pass
// queries of the same tree that the Dashboard makes: the category totals and
// the 1000 largest files.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <optional>

#include "Kestrune/cleanup/CleanupEngine.hpp"
#include "Kestrune/scanning/FileScanner.hpp"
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

// With STELLWICK_CLEANUP_TREE naming a folder (the generated tree of
// generate_scan_tree), that folder is scanned as the application scans and
// the analysis runs over the result: the scan and its analysis side by side.
const std::optional<kestrune::ScanTree>& scannedTree() {
    static const std::optional<kestrune::ScanTree> tree = [] {
        std::optional<kestrune::ScanTree> result;
        if (const char* folder = std::getenv("STELLWICK_CLEANUP_TREE")) {
            if (auto scanned = kestrune::FileScanner().scan(folder)) result.emplace(std::move(*scanned));
        }
        return result;
    }();
    return tree;
}

void scanOnDisk(benchmark::State& state) {
    const char* folder = std::getenv("STELLWICK_CLEANUP_TREE");
    std::size_t entries = 0;
    for (auto _ : state) {
        auto tree = kestrune::FileScanner().scan(folder);
        if (!tree) {
            state.SkipWithError("the folder could not be scanned");
            return;
        }
        entries = static_cast<std::size_t>(tree->entryCount());
    }
    state.counters["entries"] = static_cast<double>(entries);
}

void cleanupOfScan(benchmark::State& state) {
    const auto& tree = scannedTree();
    if (!tree) {
        state.SkipWithError("the folder could not be scanned");
        return;
    }
    const kestrune::CleanupEngine engine(tree->rootPath());
    std::size_t items = 0;
    for (auto _ : state) {
        auto results = engine.analyze(*tree, {}, {}, std::nullopt, false, now);
        items = 0;
        for (const auto& result : results) items += result.items.size();
        benchmark::DoNotOptimize(results);
    }
    state.counters["items"] = static_cast<double>(items);
}

const bool onDiskRegistered = [] {
    if (std::getenv("STELLWICK_CLEANUP_TREE") == nullptr) return false;
    benchmark::RegisterBenchmark("scanOnDisk", scanOnDisk)->Unit(benchmark::kMillisecond)->Iterations(3);
    benchmark::RegisterBenchmark("cleanupOfScan", cleanupOfScan)->Unit(benchmark::kMillisecond);
    return true;
}();

BENCHMARK(cleanupAnalysis)->Unit(benchmark::kMillisecond);
BENCHMARK(categoryTotals)->Unit(benchmark::kMillisecond);
BENCHMARK(largestFiles)->Unit(benchmark::kMillisecond);

}  // namespace
