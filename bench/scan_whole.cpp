// Whole-scan driver for the scan benchmark.
//
//   scan_whole PATH                 ->  "<entries> <seconds> <peak bytes>"
//   scan_whole --cache-timing PATH  ->  "<entries> <scan s> <cache load s> <warm rescan s> <rescan / load>
//                                        <lowest ratio> <highest ratio> <lowest load s> <highest load s>
//                                        <lowest rescan s> <highest rescan s>
//                                        <lowest load average> <highest load average>"
//   scan_whole --cache-check PATH   ->  "<entries> <cache load s> <consistency pass s> <pass / load>
//                                        <lowest ratio> <highest ratio>
//                                        <lowest load average> <highest load average>"
//   scan_whole --save-cache DIR PATH  scans and saves the tree to a scan cache in DIR
//   scan_whole --load-cache DIR PATH  ->  "<entries> <load s> <peak bytes>", loading only
//   --readers N                         most folders read at once (default: processors, 2...8);
//                                       the reader threads leave one processor to the tree's builder
//
// The first form is what bench/compare_scanners.sh times against the peer
// tools. The second scans, saves the tree to a scan cache in a temporary
// folder, then times loading it against scanning the same tree again in five
// interleaved pairs: medians, and the ratio's median taken pair by pair, with
// the lowest and highest of each. The third times the consistency pass a load
// makes, on its own, against the whole load that includes it, in five pairs
// in the same way. Both print each pair, with the load average beside it, on
// standard error. The last two time a load in a process of its
// own, so that its wall time and peak memory compare with a first form's
// scan of the same tree, whole process against whole process.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Kestrune/foundation/SystemLocations.hpp"
#include "Kestrune/scanning/FileScanner.hpp"
#include "Kestrune/scanning/ScanCache.hpp"
#include "bench/InterleavedPairs.hpp"
#include "bench/ProcessMeasures.hpp"

namespace {

using bench::Clock;
using bench::peakBytes;
using bench::secondsSince;

constexpr int cachePairs = 5;

int fail(const std::string& message) {
    std::fprintf(stderr, "scan_whole: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    bool cacheTiming = false;
    bool cacheCheck = false;
    std::string saveFolder;
    std::string loadFolder;
    kestrune::ScanRequest request;
    int at = 1;
    for (; at < argc - 1; ++at) {
        const std::string_view option = argv[at];
        if (option == "--cache-timing") {
            cacheTiming = true;
        } else if (option == "--cache-check") {
            cacheCheck = true;
        } else if (option == "--save-cache" && at + 1 < argc - 1) {
            saveFolder = argv[++at];
        } else if (option == "--load-cache" && at + 1 < argc - 1) {
            loadFolder = argv[++at];
        } else if (option == "--readers" && at + 1 < argc - 1) {
            request.options = kestrune::ScanOptions();
            request.options->maxConcurrency = std::atoll(argv[++at]);
        } else {
            break;
        }
    }
    if (at != argc - 1) {
        std::fprintf(stderr,
                     "usage: %s [--cache-timing | --cache-check | --save-cache DIR | --load-cache DIR] "
                     "[--readers N] PATH\n",
                     argv[0]);
        return 2;
    }
    const std::string root = argv[argc - 1];
    const kestrune::FileScanner scanner;

    auto start = Clock::now();
    if (!loadFolder.empty()) {
        auto loaded = kestrune::ScanCache(loadFolder).load(root);
        const double loadSeconds = secondsSince(start);
        if (!loaded || !loaded->has_value()) return fail("the cache did not load");
        std::printf("%d %.3f %ld\n", (*loaded)->entryCount(), loadSeconds, peakBytes());
        return 0;
    }
    auto tree = scanner.scan(root, {}, request);
    const double scanSeconds = secondsSince(start);
    if (!tree) {
        const auto* error = std::get_if<kestrune::ScanError>(&tree.error());
        return fail(error ? error->message() : "cancelled");
    }
    if (!saveFolder.empty()) {
        if (auto saved = kestrune::ScanCache(saveFolder).save(*tree); !saved) {
            return fail("save: " + saved.error().message);
        }
        return 0;
    }
    if (!cacheTiming && !cacheCheck) {
        std::printf("%d %.3f %ld\n", tree->entryCount(), scanSeconds, peakBytes());
        return 0;
    }

    std::string folder = kestrune::SystemLocations::temporaryDirectory() + "/scan-cache-bench.XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) return fail("cannot make a temporary folder");
    const kestrune::ScanCache cache(folder);
    if (auto saved = cache.save(*tree); !saved) return fail("save: " + saved.error().message);

    if (cacheCheck) {
        // Pairs of a whole load and the consistency pass alone on what it
        // loaded: the pass's share taken pair by pair.
        std::optional<kestrune::ScanTree> loadedTree;
        const auto pairs = bench::timeInPairs(
            cachePairs,
            [&] {
                loadedTree.reset();  // not held while the next one loads
                auto loaded = cache.load(tree->rootPath());
                if (!loaded || !loaded->has_value() || (*loaded)->entryCount() != tree->entryCount()) return false;
                loadedTree.emplace(std::move(**loaded));
                return true;
            },
            [&] { return kestrune::ScanCache::isConsistent(*loadedTree); });
        cache.remove(tree->rootPath());
        rmdir(folder.c_str());
        if (!pairs) return fail("the cache did not load back, or the loaded tree is not consistent");
        bench::printPairs(*pairs, "load", "consistency pass");
        std::printf("%d %.3f %.3f %.3f %.3f %.3f %.2f %.2f\n", tree->entryCount(), pairs->first.median,
                    pairs->second.median, pairs->ratio.median, pairs->ratio.lowest, pairs->ratio.highest,
                    pairs->load.lowest, pairs->load.highest);
        return 0;
    }

    // Interleaved pairs (load, rescan, load, rescan, ...), so both see the
    // same warm caches and the same drift of the machine.
    const auto pairs = bench::timeInPairs(
        cachePairs,
        [&] {
            auto loaded = cache.load(tree->rootPath());
            return loaded && loaded->has_value() && (*loaded)->entryCount() == tree->entryCount();
        },
        [&] { return scanner.scan(root, {}, request).has_value(); });
    cache.remove(tree->rootPath());
    rmdir(folder.c_str());
    if (!pairs) return fail("the cache did not load back, or the rescan failed");
    const bench::Spread& load = pairs->first;
    const bench::Spread& again = pairs->second;
    const bench::Spread& faster = pairs->ratio;
    bench::printPairs(*pairs, "cache load", "warm rescan");
    std::printf("%d %.3f %.3f %.3f %.2f %.2f %.2f %.3f %.3f %.3f %.3f %.2f %.2f\n", tree->entryCount(), scanSeconds,
                load.median, again.median, faster.median, faster.lowest, faster.highest, load.lowest, load.highest,
                again.lowest, again.highest, pairs->load.lowest, pairs->load.highest);
    return 0;
}
