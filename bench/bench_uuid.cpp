#include <benchmark/benchmark.h>

#include "Kestrune/foundation/Uuid.hpp"

// Journal records and batches take a new UUID each; this keeps an eye on its cost.
static void UuidRandomText(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(kestrune::Uuid::random().string());
}
BENCHMARK(UuidRandomText);
