// Duplicate search after a rescan: scans DIR and searches it as the
// application does after a full scan (default options, digests carried from
// search to search), then scans it again and searches the new tree with the
// first search's digests, as after a rescan of an unchanged folder. Prints
//
//   "<first s> <second s> <second/first> <first cpu s> <second cpu s> <second/first cpu>
//    <first bytes read> <second bytes read> <reused digests> <groups> <grouped files>"
//
// on one line. The times and bytes are each search's own (the scans not
// included): wall time, processor time of the whole process (user and
// system) and the bytes its reads were handed (rchar of /proc/self/io). Ends
// with status 1 when a scan or search fails, 3 when the second search did not
// find exactly the first one's groups (hashes, paths and hard links).
//
// With --repeat N the second scan and search are made N times, each search
// with the last one's digests, and the last is printed: a profiler then sees
// mostly second searches.
//
//   rescan_duplicates [--concurrency N] [--repeat N] DIR

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "Kestrune/duplicates/DuplicateFinder.hpp"
#include "Kestrune/scanning/FileScanner.hpp"
#include "bench/ProcessMeasures.hpp"

namespace {

using bench::Clock;
using bench::bytesRead;
using bench::processorSeconds;
using bench::secondsSince;

int fail(const std::string& message, int status = 1) {
    std::fprintf(stderr, "rescan_duplicates: %s\n", message.c_str());
    return status;
}

struct Search {
    double seconds = 0;
    double processor = 0;
    long long bytes = 0;
    std::vector<std::vector<std::string>> groups;  // each group's hash, then its paths and hard links
};

// A fresh scan of `root`, then its search with `reuse`; with `repeat`, that
// many searches of the one scan, each with the last one's digests, the last
// one measured.
bool scanAndSearch(const std::string& root, const kestrune::DuplicateScanOptions& options,
                   kestrune::DuplicateFinder::DigestReuse& reuse, Search& measured, int repeat = 1) {
    kestrune::FileScanner::Result tree = kestrune::FileScanner().scan(root);
    if (!tree) return false;
    for (int round = 1; round < repeat; ++round) {
        if (!kestrune::DuplicateFinder::findDuplicates(*tree, options, {}, {}, &reuse)) return false;
        reuse = {reuse.made, {}, {}};
    }
    const long long before = bytesRead();
    const double processorBefore = processorSeconds();
    const auto start = Clock::now();
    const auto result = kestrune::DuplicateFinder::findDuplicates(*tree, options, {}, {}, &reuse);
    measured.seconds = secondsSince(start);
    measured.processor = processorSeconds() - processorBefore;
    measured.bytes = bytesRead() - before;
    if (!result) return false;
    for (const kestrune::DuplicateGroup& group : result->groups) {
        std::vector<std::string> described{group.hash};
        for (const kestrune::DuplicateCandidate& file : group.files) described.push_back(file.path);
        described.insert(described.end(), group.hardLinkedPaths.begin(), group.hardLinkedPaths.end());
        measured.groups.push_back(std::move(described));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    kestrune::DuplicateScanOptions options;
    int at = 1;
    int repeat = 1;
    for (; at + 2 < argc; at += 2) {
        const std::string_view option = argv[at];
        if (option == "--concurrency") {
            options.maxConcurrency = std::atoi(argv[at + 1]);
        } else if (option == "--repeat") {
            repeat = std::atoi(argv[at + 1]);
        } else {
            break;
        }
    }
    if (at != argc - 1 || repeat < 1) return fail("usage: rescan_duplicates [--concurrency N] [--repeat N] DIR");
    const std::string root = argv[at];

    kestrune::DuplicateFinder::DigestReuse first;
    Search firstSearch;
    if (!scanAndSearch(root, options, first, firstSearch)) return fail("the first scan or search failed");
    kestrune::DuplicateFinder::DigestReuse second;
    second.previous = first.made;
    Search secondSearch;
    if (!scanAndSearch(root, options, second, secondSearch, repeat)) return fail("the second scan or search failed");
    if (secondSearch.groups != firstSearch.groups || firstSearch.groups.empty()) {
        return fail("the second search found " + std::to_string(secondSearch.groups.size()) + " groups, the first " +
                        std::to_string(firstSearch.groups.size()) + ", not the same",
                    3);
    }
    std::size_t grouped = 0;
    for (const auto& group : firstSearch.groups) grouped += group.size() - 1;
    std::printf("%.3f %.3f %.4f %.3f %.3f %.4f %lld %lld %zu %zu %zu\n", firstSearch.seconds, secondSearch.seconds,
                secondSearch.seconds / firstSearch.seconds, firstSearch.processor, secondSearch.processor,
                secondSearch.processor / firstSearch.processor, firstSearch.bytes, secondSearch.bytes,
                second.made ? second.made->reusedDigests() : 0, firstSearch.groups.size(), grouped);
    return 0;
}
