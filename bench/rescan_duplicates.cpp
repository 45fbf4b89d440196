// Duplicate search after a rescan: scans DIR and searches it as the
// application does after a full scan (default options, digests carried from
// search to search), then scans it again and searches the new tree with the
// first search's digests, as after a rescan of an unchanged folder. Prints
//
//   "<first s> <second s> <second/first> <first cpu s> <second cpu s> <second/first cpu>
//    <first bytes read> <second bytes read> <reused digests> <groups> <grouped files>"
//
// on one line, then "<status-reads s> <status-reads cpu s> <status-reads/first cpu>": the
// cost of what a search over unchanged files cannot do without, one status
// read of each file that shares its size with another (hard links of one
// file once), by its path, on as many threads as the second search reads
// statuses with. The times and bytes are each search's own (the scans not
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

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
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

struct StatusReads {
    double seconds = 0;
    double processor = 0;
};

// One status read of each file of a fresh scan of `root` that shares its
// size with another, a run of files at a time on each of `threads` threads.
std::optional<StatusReads> readStatuses(const std::string& root, const kestrune::DuplicateScanOptions& options,
                                        unsigned threads) {
    kestrune::FileScanner::Result tree = kestrune::FileScanner().scan(root);
    if (!tree) return std::nullopt;
    std::vector<kestrune::DuplicateCandidate> files = kestrune::DuplicateFinder::collectCandidates(*tree, options).candidates;
    std::erase_if(files, [&](const auto& file) { return file.size < options.minimumSize; });
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
        return std::tie(a.size, a.device, a.inode) < std::tie(b.size, b.device, b.inode);
    });
    files.erase(std::unique(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.key() == b.key(); }),
                files.end());
    std::vector<std::string> paths;
    for (std::size_t start = 0; start < files.size();) {
        std::size_t end = start + 1;
        while (end < files.size() && files[end].size == files[start].size) ++end;
        if (end - start >= 2) {
            for (std::size_t i = start; i < end; ++i) paths.push_back(std::move(files[i].path));
        }
        start = end;
    }
    std::sort(paths.begin(), paths.end());  // folder by folder, as the search reads them
    constexpr std::size_t filesPerRun = 32;
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> unread{0};
    const double processorBefore = processorSeconds();
    const auto start = Clock::now();
    {
        std::vector<std::jthread> readers;
        for (unsigned t = 0; t < threads; ++t) {
            readers.emplace_back([&] {
                for (std::size_t first; (first = next.fetch_add(filesPerRun)) < paths.size();) {
                    for (std::size_t i = first; i < std::min(first + filesPerRun, paths.size()); ++i) {
                        struct statx status {};
                        if (::statx(AT_FDCWD, paths[i].c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_MNT_ID,
                                    &status) != 0) {
                            unread.fetch_add(1, std::memory_order_relaxed);
                        }
                    }
                }
            });
        }
    }
    StatusReads reads{secondsSince(start), processorSeconds() - processorBefore};
    if (unread.load() * 100 > paths.size()) return std::nullopt;  // the tree went away under the bench
    return reads;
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
    const std::optional<StatusReads> statuses =
        readStatuses(root, options, std::max({1U, std::thread::hardware_concurrency(),
                                              static_cast<unsigned>(std::max(options.maxConcurrency, 1))}));
    if (!statuses) return fail("the status reads of the candidates failed");
    std::size_t grouped = 0;
    for (const auto& group : firstSearch.groups) grouped += group.size() - 1;
    std::printf("%.3f %.3f %.4f %.3f %.3f %.4f %lld %lld %zu %zu %zu %.3f %.3f %.4f\n", firstSearch.seconds,
                secondSearch.seconds, secondSearch.seconds / firstSearch.seconds, firstSearch.processor,
                secondSearch.processor, secondSearch.processor / firstSearch.processor, firstSearch.bytes,
                secondSearch.bytes, second.made ? second.made->reusedDigests() : 0, firstSearch.groups.size(), grouped,
                statuses->seconds, statuses->processor, statuses->processor / firstSearch.processor);
    return 0;
}
