// Incremental rescan against a full scan of the same tree, interleaved.
//
//   incremental_rescan PATH  ->  "<entries> <full scan s> <incremental s> <ratio %>"
//
// Scans PATH once to warm the caches and keep the tree from before the change,
// appends a few bytes to one file in one folder a few levels down, then times
// a full scan and a rescan with only that folder reported, in turn, so both
// see the same machine (a load that comes and goes falls on each alike). Every
// new tree must show exactly the growth. Each figure is the median of three.
// The file is truncated back afterwards. Use a generated tree
// (bench/generate_scan_tree), never a folder whose files matter.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <optional>
#include <set>
#include <string>

#include "Kestrune/scanning/FileScanner.hpp"
#include "Kestrune/scanning/IncrementalScanner.hpp"
#include "bench/ProcessMeasures.hpp"

namespace {

using bench::Clock;
using bench::secondsSince;

int fail(const std::string& message) {
    std::fprintf(stderr, "incremental_rescan: %s\n", message.c_str());
    return 1;
}

// A regular file at least three folders below the root, so the reported
// folder has a chain of ancestors to read again.
std::optional<std::int32_t> deepFile(const kestrune::ScanTree& tree) {
    const std::vector<std::uint16_t> depths = tree.depths();
    for (std::int32_t i = 1; i < tree.entryCount(); ++i) {
        const kestrune::ScanEntry& entry = tree.entry(i);
        if (depths[static_cast<std::size_t>(i)] >= 4 && entry.isFile() &&
            !entry.flags.contains(kestrune::ScanEntryFlags::hardLink) && entry.logicalSize < 1'000'000) {
            return i;
        }
    }
    return std::nullopt;
}

constexpr int runs = 3;

double median(std::array<double, runs> seconds) {
    std::sort(seconds.begin(), seconds.end());
    return seconds[runs / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PATH\n", argv[0]);
        return 2;
    }
    const kestrune::FileScanner scanner;
    auto tree = scanner.scan(argv[1]);
    if (!tree) return fail("the full scan failed");

    const std::optional<std::int32_t> file = deepFile(*tree);
    if (!file) return fail("no file deep enough to change");
    const std::string filePath = tree->path(*file);
    const std::string folderPath = tree->path(tree->entry(*file).parent);
    const std::int64_t originalSize = tree->entry(*file).logicalSize;
    constexpr std::string_view added = "one more line\n";
    const int fd = ::open(filePath.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0 || ::write(fd, added.data(), added.size()) != static_cast<ssize_t>(added.size())) {
        return fail("cannot change the file");
    }
    ::close(fd);
    const auto grown = [&](const auto& next) {
        return next && next->root().logicalSize == tree->root().logicalSize + static_cast<std::int64_t>(added.size()) &&
               next->entryCount() == tree->entryCount();
    };

    std::array<double, runs> fullRuns{};
    std::array<double, runs> incrementalRuns{};
    bool sawTheChange = true;
    for (int run = 0; run < runs; ++run) {
        auto start = Clock::now();
        {
            const auto again = scanner.scan(argv[1]);  // not held while the rescan runs
            fullRuns[static_cast<std::size_t>(run)] = secondsSince(start);
            sawTheChange = sawTheChange && grown(again);
        }
        start = Clock::now();
        auto rescanned = kestrune::IncrementalScanner::rescan(*tree, std::set<std::string>{folderPath}, std::nullopt);
        incrementalRuns[static_cast<std::size_t>(run)] = secondsSince(start);
        sawTheChange = sawTheChange && grown(rescanned);
    }
    if (::truncate(filePath.c_str(), originalSize) != 0) return fail("cannot restore the file");
    if (!sawTheChange) return fail("a scan or rescan did not see exactly the change");
    const double fullSeconds = median(fullRuns);
    const double incrementalSeconds = median(incrementalRuns);
    std::printf("%d %.3f %.3f %.1f\n", tree->entryCount(), fullSeconds, incrementalSeconds,
                100.0 * incrementalSeconds / fullSeconds);
    return 0;
}
