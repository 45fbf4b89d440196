// Incremental rescan against a full scan of the same tree, in interleaved pairs.
//
//   incremental_rescan PATH  ->  "append <entries> <full s> <rescan s> <rescan / full %> <lowest %> <highest %>
//                                 <lowest load average> <highest load average>"
//                                "new-file ..." (the same figures)
//
// Scans PATH once to warm the caches and keep the tree from before the change,
// then measures two changes in one folder a few levels down: a few bytes
// appended to one of its files (its listing stays the same) and a new file in
// it (its listing changes). For each, a full scan and a rescan with only that
// folder reported run in turn, five pairs, so both see the same machine (a
// load that comes and goes falls on each alike); the share is taken pair by
// pair, and times and share are medians, the share with its lowest and
// highest; each pair is printed with the load average beside it on standard
// error. Every new tree must show exactly the change. The file is truncated
// back and the new file taken away afterwards. Use a generated tree
// (bench/generate_scan_tree), never a folder whose files matter.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Kestrune/scanning/FileScanner.hpp"
#include "Kestrune/scanning/IncrementalScanner.hpp"
#include "bench/InterleavedPairs.hpp"

namespace {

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

constexpr int runs = 5;

// Times a full scan and a rescan with only `folder` reported, in turn, `runs`
// times, and prints "<change> <entries> <full s> <rescan s> <rescan / full %>
// <lowest %> <highest %>" (medians; the share taken pair by pair). False when
// a new tree does not show exactly the change (`changed`).
template <typename Changed>
bool measure(const char* change, const kestrune::FileScanner& scanner, const std::string& root,
             const kestrune::ScanTree& before, const std::string& folder, const Changed& changed) {
    bool sawTheChange = true;
    const auto pairs = bench::timeInPairs(
        runs,
        [&] {
            sawTheChange = changed(scanner.scan(root)) && sawTheChange;  // not held while the rescan runs
            return true;
        },
        [&] {
            const auto rescanned = kestrune::IncrementalScanner::rescan(before, std::set<std::string>{folder}, std::nullopt);
            sawTheChange = changed(rescanned) && sawTheChange;
            return true;
        });
    bench::printPairs(*pairs, "full scan", "rescan");
    std::printf("%s %d %.3f %.3f %.1f %.1f %.1f %.2f %.2f\n", change, before.entryCount(), pairs->first.median,
                pairs->second.median, 100 * pairs->ratio.median, 100 * pairs->ratio.lowest, 100 * pairs->ratio.highest,
                pairs->load.lowest, pairs->load.highest);
    return sawTheChange;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PATH\n", argv[0]);
        return 2;
    }
    const std::string root = argv[1];
    const kestrune::FileScanner scanner;
    auto tree = scanner.scan(root);
    if (!tree) return fail("the full scan failed");

    const std::optional<std::int32_t> file = deepFile(*tree);
    if (!file) return fail("no file deep enough to change");
    const std::string filePath = tree->path(*file);
    const std::string folderPath = tree->path(tree->entry(*file).parent);
    const std::int64_t originalSize = tree->entry(*file).logicalSize;
    constexpr std::string_view added = "one more line\n";
    const auto write = [&](const std::string& path, int flags) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | flags, 0644);
        if (fd < 0) return false;
        const bool written = ::write(fd, added.data(), added.size()) == static_cast<ssize_t>(added.size());
        ::close(fd);
        return written;
    };
    const auto showsGrowth = [&](std::int32_t newEntries) {
        return [&, newEntries](const auto& next) {
            return next && next->root().logicalSize == tree->root().logicalSize + static_cast<std::int64_t>(added.size()) &&
                   next->entryCount() == tree->entryCount() + newEntries;
        };
    };

    // A file that grows: the folder's listing stays the same.
    if (!write(filePath, O_APPEND)) return fail("cannot change the file");
    const bool appendSeen = measure("append", scanner, root, *tree, folderPath, showsGrowth(0));
    if (::truncate(filePath.c_str(), originalSize) != 0) return fail("cannot restore the file");
    if (!appendSeen) return fail("a scan or rescan did not see exactly the appended line");

    // A new file: the folder's listing changes.
    const std::string newPath = folderPath + "/incremental-rescan-bench.new";
    if (!write(newPath, O_CREAT | O_EXCL)) return fail("cannot make a new file in " + folderPath);
    const bool newSeen = measure("new-file", scanner, root, *tree, folderPath, showsGrowth(1));
    if (::unlink(newPath.c_str()) != 0) return fail("cannot take the new file away again");
    if (!newSeen) return fail("a scan or rescan did not see exactly the new file");
    return 0;
}
