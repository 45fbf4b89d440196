// Layout of the two charts for one folder of a 1,000,000-entry scan, as the
// views call them: the sunburst at 0.012 rad, the treemap in a 900 × 700
// chart with 6000 tiles at most. The root is the largest folder and the
// deepest case; "wide" is one folder of 50,000 files.
#include <benchmark/benchmark.h>

#include "Kestrune/layouts/SunburstLayout.hpp"
#include "Kestrune/layouts/TreemapLayout.hpp"
#include "bench/GeneratedScanTree.hpp"

namespace {

const benchtree::GeneratedTree& generated() {
    static const benchtree::GeneratedTree tree = benchtree::generateScanTree(1'000'000);
    return tree;
}

std::int32_t focusOf(const benchmark::State& state) {
    return state.range(0) == 0 ? 0 : generated().wideFolder;
}

void sunburst(benchmark::State& state) {
    const kestrune::ScanTree& tree = generated().tree;
    const std::int32_t focus = focusOf(state);
    const int depth = static_cast<int>(state.range(1));
    std::size_t segments = 0;
    for (auto _ : state) {
        auto result = kestrune::SunburstLayout::compute(tree, focus, depth, true, 0.012);
        segments = result.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["segments"] = static_cast<double>(segments);
}

void treemap(benchmark::State& state) {
    const kestrune::ScanTree& tree = generated().tree;
    const std::int32_t focus = focusOf(state);
    const int depth = static_cast<int>(state.range(1));
    std::size_t tiles = 0;
    for (auto _ : state) {
        auto result = kestrune::TreemapLayout::compute(tree, focus, depth, true, 6000, {0, 0, 900, 700}, 4, 2, 14);
        tiles = result.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["tiles"] = static_cast<double>(tiles);
}

// Arguments: focus (0 the root, 1 the wide folder), depth.
BENCHMARK(sunburst)->ArgsProduct({{0, 1}, {3, 5}})->Unit(benchmark::kMillisecond);
BENCHMARK(treemap)->ArgsProduct({{0, 1}, {3, 5}})->Unit(benchmark::kMillisecond);

}  // namespace
