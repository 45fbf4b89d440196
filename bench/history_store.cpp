#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "Kestrune/scanning/ScanTree.hpp"
#include "Kestrune/scanning/ScanTreeBuilder.hpp"
#include "Kestrune/storage/StorageStore.hpp"
#include "bench/TemporaryFolder.hpp"

namespace {

using namespace kestrune;

// A tree of `folders` folders, eight levels deep at most, each holding four
// files; every 50th file is large enough to be a large-file candidate. Sizes
// vary with `salt`, so two trees of different salts differ everywhere.
ScanTree makeTree(std::int64_t folders, std::int64_t salt) {
    ScanTreeBuilder builder;
    builder.append(ScanEntry({}, -1, ScanEntryFlags::directory, 0, 0, 0, 0, 0, 0, 1, 1, 1), "/bench");
    std::vector<std::int32_t> byDepth{0};
    std::uint64_t inode = 2;
    for (std::int64_t i = 0; i < folders; ++i) {
        const std::size_t depth = 1 + static_cast<std::size_t>(i % 8);
        const std::int32_t parent = byDepth[std::min(depth - 1, byDepth.size() - 1)];
        std::string name = "d";  // appended, not concatenated: g++ 12 warns falsely on the latter
        name += std::to_string(i);
        const std::int32_t folder = builder.append(
            ScanEntry({}, parent, ScanEntryFlags::directory, 0, 4096, 0, 0, 0, 0, inode++, 1, 1), name);
        if (byDepth.size() <= depth) byDepth.resize(depth + 1);
        byDepth[depth] = folder;
        for (int f = 0; f < 4; ++f) {
            const std::int64_t size = (i * 4 + f) % 50 == 0 ? 60'000'000 + i + salt : 4096 * (1 + (i + f + salt) % 64);
            std::string fileName = "f";
            fileName += std::to_string(f);
            fileName += ".dat";
            builder.append(ScanEntry({}, folder, {}, size, size, 0, 0, 1.7e9, 1.7e9, inode++, 1, 1), fileName);
        }
    }
    builder.aggregate();
    return ScanTree("/bench", std::move(builder.entries), std::move(builder.names),
                    std::chrono::system_clock::now() + std::chrono::seconds(salt), 1.0, {}, std::nullopt, salt);
}

std::string temporaryFolder() {
    return bench::temporaryFolder("stellwick-bench");
}

// Recording one scan: folder selection, totals, the largest files and one
// transaction of at most 20,000 folder rows, into a file database. A save
// that fails ends the benchmark with an error instead of being timed.
void SaveScan(benchmark::State& state) {
    const ScanTree tree = makeTree(state.range(0), 0);
    const std::string folder = temporaryFolder();
    auto opened = StorageStore::open(folder + "/Storage.sqlite");
    if (!opened) {
        state.SkipWithError("the database could not be opened");
        ::rmdir(folder.c_str());
        return;
    }
    auto store = std::move(*opened);
    for (auto _ : state) {
        auto saved = store->saveScan(tree, std::nullopt, false);
        if (!saved) {
            state.SkipWithError("a save failed");
            break;
        }
        benchmark::DoNotOptimize(saved);
    }
    state.SetItemsProcessed(state.iterations() * tree.entryCount());
    store.reset();
    for (const char* suffix : {"", "-wal", "-shm"}) ::unlink((folder + "/Storage.sqlite" + suffix).c_str());
    ::rmdir(folder.c_str());
}
BENCHMARK(SaveScan)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// Comparing two recorded scans in SQL, as the History section does.
void CompareScans(benchmark::State& state) {
    auto opened = StorageStore::open(":memory:");
    if (!opened) {
        state.SkipWithError("the database could not be opened");
        return;
    }
    auto store = std::move(*opened);
    const auto older = store->saveScan(makeTree(state.range(0), 0), std::nullopt, false);
    const auto newer = store->saveScan(makeTree(state.range(0), 1), std::nullopt, false);
    if (!older || !newer) {
        state.SkipWithError("the scans to compare could not be saved");
        return;
    }
    for (auto _ : state) {
        auto compared = store->compare(*older, *newer, 12);
        if (!compared) {
            state.SkipWithError("a comparison failed");
            break;
        }
        benchmark::DoNotOptimize(compared);
    }
}
BENCHMARK(CompareScans)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace
