// The check of a restored tree against the disk, against a full scan of the
// same tree, interleaved.
//
//   restored_tree_check PATH  ->  "<entries> <full scan s> <check s> <check / scan %> <lowest %>
//                                  <highest %> <changed folders> <lowest load average> <highest load average>"
//   restored_tree_check --check-only PATH  ->  "<entries> <check s> <changed folders>", one
//                                              scan, then only the checks, for a profiler
//
// Scans PATH once to warm the caches and keep the tree the check compares,
// then times a full scan and the check in five interleaved pairs, so both see
// the same machine (a load that comes and goes falls on each alike): medians,
// the share taken pair by pair with its lowest and highest, and each pair
// with the load average beside it on standard error. Nothing is written: on
// a tree that nobody changes meanwhile the check names no folder, which the
// changed folders' figure shows.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include "Kestrune/scanning/FSEventsHistory.hpp"
#include "Kestrune/scanning/FileScanner.hpp"
#include "bench/InterleavedPairs.hpp"

namespace {

using bench::Clock;
using bench::secondsSince;

constexpr int runs = 5;

double median(std::array<double, runs> seconds) {
    std::sort(seconds.begin(), seconds.end());
    return seconds[runs / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const bool checkOnly = argc == 3 && std::string_view(argv[1]) == "--check-only";
    if (argc != 2 && !checkOnly) {
        std::fprintf(stderr, "usage: %s [--check-only] PATH\n", argv[0]);
        return 2;
    }
    const char* root = argv[argc - 1];
    const kestrune::FileScanner scanner;
    auto tree = scanner.scan(root);
    if (!tree) {
        std::fprintf(stderr, "restored_tree_check: the scan failed\n");
        return 1;
    }
    if (checkOnly) {
        std::array<double, runs> checkRuns{};
        std::size_t changedFolders = 0;
        for (double& seconds : checkRuns) {
            const auto start = Clock::now();
            const kestrune::FileSystemChangeSet changes =
                kestrune::FSEventsHistory::changes(*tree, tree->scanDate(), std::chrono::hours(1));
            seconds = secondsSince(start);
            if (changes.requiresFullRescan) return 1;
            changedFolders = std::max(changedFolders, changes.changedDirectories.size());
        }
        std::printf("%d %.3f %zu\n", tree->entryCount(), median(checkRuns), changedFolders);
        return 0;
    }
    std::size_t changedFolders = 0;
    bool timedOut = false;
    const auto pairs = bench::timeInPairs(
        runs,
        [&] {
            const auto again = scanner.scan(root);  // not held while the check runs
            return again.has_value() && again->entryCount() == tree->entryCount();
        },
        [&] {
            // No time limit worth the name: the whole comparison is what is timed.
            const kestrune::FileSystemChangeSet changes =
                kestrune::FSEventsHistory::changes(*tree, tree->scanDate(), std::chrono::hours(1));
            changedFolders = std::max(changedFolders, changes.changedDirectories.size());
            timedOut = timedOut || changes.requiresFullRescan;
            return !changes.requiresFullRescan;
        });
    if (!pairs) {
        std::fprintf(stderr, timedOut ? "restored_tree_check: the check could not run to its end\n"
                                      : "restored_tree_check: a scan failed or found another number of entries\n");
        return 1;
    }
    bench::printPairs(*pairs, "full scan", "check");
    std::printf("%d %.3f %.3f %.1f %.1f %.1f %zu %.2f %.2f\n", tree->entryCount(), pairs->first.median,
                pairs->second.median, 100.0 * pairs->ratio.median, 100.0 * pairs->ratio.lowest,
                100.0 * pairs->ratio.highest, changedFolders, pairs->load.lowest, pairs->load.highest);
    return 0;
}
