// Duplicate search after a rescan: scans DIR and searches it as the
// application does after a full scan (default options, digests carried from
// search to search), then scans it again and searches the new tree with the
// first search's digests, as after a rescan of an unchanged folder. Prints
//
//   "<first search s> <second search s> <second/first> <first bytes read> <second bytes read> <reused digests>"
//
// The bytes are what each search itself read (rchar of /proc/self/io), the
// scans not included. Nothing is asserted: it measures.
//
//   rescan_duplicates [--concurrency N] DIR
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Kestrune/duplicates/DuplicateFinder.hpp"
#include "Kestrune/scanning/FileScanner.hpp"
#include "bench/ProcessMeasures.hpp"

namespace {

using bench::Clock;
using bench::bytesRead;
using bench::secondsSince;

int fail(const std::string& message) {
    std::fprintf(stderr, "rescan_duplicates: %s\n", message.c_str());
    return 1;
}

struct Search {
    double seconds = 0;
    long long bytes = 0;
};

// A fresh scan of `root`, then its search with `reuse`.
bool scanAndSearch(const std::string& root, const kestrune::DuplicateScanOptions& options,
                   kestrune::DuplicateFinder::DigestReuse& reuse, Search& measured) {
    kestrune::FileScanner::Result tree = kestrune::FileScanner().scan(root);
    if (!tree) return false;
    const long long before = bytesRead();
    const auto start = Clock::now();
    const auto result = kestrune::DuplicateFinder::findDuplicates(*tree, options, {}, {}, &reuse);
    measured.seconds = secondsSince(start);
    measured.bytes = bytesRead() - before;
    return result.has_value();
}

}  // namespace

int main(int argc, char** argv) {
    kestrune::DuplicateScanOptions options;
    int at = 1;
    if (argc == 4 && std::string_view(argv[1]) == "--concurrency") {
        options.maxConcurrency = std::atoi(argv[2]);
        at = 3;
    }
    if (at != argc - 1) return fail("usage: rescan_duplicates [--concurrency N] DIR");
    const std::string root = argv[at];

    kestrune::DuplicateFinder::DigestReuse first;
    Search firstSearch;
    if (!scanAndSearch(root, options, first, firstSearch)) return fail("the first scan or search failed");
    kestrune::DuplicateFinder::DigestReuse second;
    second.previous = first.made;
    Search secondSearch;
    if (!scanAndSearch(root, options, second, secondSearch)) return fail("the second scan or search failed");
    std::printf("%.3f %.3f %.4f %lld %lld %zu\n", firstSearch.seconds, secondSearch.seconds,
                secondSearch.seconds / firstSearch.seconds, firstSearch.bytes, secondSearch.bytes,
                second.made ? second.made->reusedDigests() : 0);
    return 0;
}
