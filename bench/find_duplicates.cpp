// Duplicate search driver for the duplicate benchmark: scans DIR, then
// searches it with the application's default options, and prints
//
//   "<scan s> <search s> <groups> <files in groups> <search bytes read>"
//
// The bytes are what the search itself read (read and pread, from
// /proc/self/io), the scan's directory listings not included.
//
//   find_duplicates [--concurrency N] [--groups FILE] DIR
//
// --groups writes the groups to FILE: each group's paths one per line in
// ascending order, groups separated by an empty line.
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
    std::fprintf(stderr, "find_duplicates: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    kestrune::DuplicateScanOptions options;
    std::string groupsFile;
    int at = 1;
    for (; at < argc - 1; ++at) {
        const std::string_view option = argv[at];
        if (option == "--concurrency" && at + 1 < argc - 1) {
            options.maxConcurrency = std::atoi(argv[++at]);
        } else if (option == "--groups" && at + 1 < argc - 1) {
            groupsFile = argv[++at];
        } else {
            break;
        }
    }
    if (at != argc - 1) return fail("usage: find_duplicates [--concurrency N] [--groups FILE] DIR");

    const auto scanStart = Clock::now();
    kestrune::FileScanner::Result tree = kestrune::FileScanner().scan(argv[at]);
    if (!tree) return fail("the folder could not be scanned");
    const double scanSeconds = secondsSince(scanStart);

    const long long readBefore = bytesRead();
    const auto searchStart = Clock::now();
    const kestrune::DuplicateFinder::SearchResult result = kestrune::DuplicateFinder::findDuplicates(*tree, options);
    const double searchSeconds = secondsSince(searchStart);
    const long long readBySearch = bytesRead() - readBefore;
    if (!result) return fail("the search was cancelled");

    long long files = 0;
    std::ofstream out;
    if (!groupsFile.empty()) out.open(groupsFile);
    for (const kestrune::DuplicateGroup& group : result->groups) {
        files += static_cast<long long>(group.files.size());
        if (!out.is_open()) continue;
        for (const kestrune::DuplicateCandidate& file : group.files) out << file.path << '\n';
        out << '\n';
    }
    std::printf("%.3f %.3f %zu %lld %lld\n", scanSeconds, searchSeconds, result->groups.size(), files, readBySearch);
    return 0;
}
