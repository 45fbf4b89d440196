#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstddef>
#include <cstdint>
#include <new>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Kestrune/scanning/CacheFileName.hpp"
#include "Kestrune/scanning/FileScanner.hpp"
#include "Kestrune/scanning/ScanCache.hpp"
#include "tests/kestrune/scanning/TreeComparison.hpp"
#include "Kestrune/scanning/ScanTreeBuilder.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/UndecodableNames.hpp"

// Allocations through operator new larger than this fail, so a test can run
// out of memory at will; no limit otherwise. The whole family of operator new
// and delete is replaced, on malloc and free, so that every form (arrays,
// aligned, sized, nothrow) meets the limit and frees what it was given: a
// sanitizer's own operator new[] would otherwise bypass the limit, and its
// operator delete would be handed memory from malloc.
std::atomic<std::size_t> largestAllocation{std::numeric_limits<std::size_t>::max()};
// Bytes this thread holds through operator new, and the most it has held at
// once since the peak was last set: what a load makes the process hold,
// counted as the allocator sizes each block, so alike under a sanitizer and
// whatever else runs beside the test.
thread_local std::int64_t heldBytes = 0;
thread_local std::int64_t peakHeldBytes = 0;

namespace {

void* counted(void* memory) noexcept {
    if (memory != nullptr) {
        heldBytes += static_cast<std::int64_t>(malloc_usable_size(memory));
        peakHeldBytes = std::max(peakHeldBytes, heldBytes);
    }
    return memory;
}

void release(void* memory) noexcept {
    if (memory != nullptr) heldBytes -= static_cast<std::int64_t>(malloc_usable_size(memory));
    std::free(memory);
}

void* limitedAllocation(std::size_t size, std::size_t alignment) noexcept {
    if (size > largestAllocation.load(std::memory_order_relaxed)) return nullptr;
    if (size == 0) size = 1;
    if (alignment <= alignof(std::max_align_t)) return counted(std::malloc(size));
    void* memory = nullptr;
    return posix_memalign(&memory, alignment, size) == 0 ? counted(memory) : nullptr;
}

void* allocationOrThrow(std::size_t size, std::size_t alignment) {
    if (void* memory = limitedAllocation(size, alignment)) return memory;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocationOrThrow(size, 0); }
void* operator new[](std::size_t size) { return allocationOrThrow(size, 0); }
void* operator new(std::size_t size, std::align_val_t alignment) {
    return allocationOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return allocationOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return limitedAllocation(size, 0); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return limitedAllocation(size, 0); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return limitedAllocation(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return limitedAllocation(size, static_cast<std::size_t>(alignment));
}
void operator delete(void* memory) noexcept { release(memory); }
void operator delete[](void* memory) noexcept { release(memory); }
void operator delete(void* memory, std::size_t) noexcept { release(memory); }
void operator delete[](void* memory, std::size_t) noexcept { release(memory); }
void operator delete(void* memory, std::align_val_t) noexcept { release(memory); }
void operator delete[](void* memory, std::align_val_t) noexcept { release(memory); }
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept { release(memory); }
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept { release(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { release(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { release(memory); }
void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept { release(memory); }
void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept { release(memory); }

namespace kestrune {
namespace {

using testing::TemporaryDirectory;

std::string fromHex(std::string_view hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return bytes;
}

// Written out by hand from the format: header, the root "/r" and one
// hard-linked file "a".
const std::string fixtureBytes = fromHex(
    "4641545202000000020000002f7200002040fc54d94100000000000002400700"
    "0000000000000200000000000000ffffffff01000a0000000000000000100000"
    "000000000100000000000000000000000000f83f000000000000d03f02000000"
    "00000000420000000300020000002f720000000020000a000000000000000000"
    "000000000000000000000000000000000000000008c000000000000010406300"
    "0000000000004200000002000100000061");

// Offsets into the fixture.
constexpr std::size_t countOffset = 38;
constexpr std::size_t firstParentOffset = 46;
constexpr std::size_t secondParentOffset = 112;
constexpr std::size_t secondNameOffset = 172;
constexpr std::size_t rootNameOffset = 110;  // the root entry's name, "/r"

ScanTree::Clock::time_point date(double seconds) {
    return ScanTree::Clock::time_point(std::chrono::duration_cast<ScanTree::Clock::duration>(
        std::chrono::duration<double>(seconds)));
}

ScanTree fixtureTree(std::optional<std::uint64_t> eventID = 7) {
    std::vector<ScanEntry> entries{
        ScanEntry("/r", -1, ScanEntryFlags::directory, 10, 4096, 1, 0, 1.5, 0.25, 2, 66, 3),
        ScanEntry("a", 0, ScanEntryFlags::hardLink, 10, 0, 0, 0, -3.0, 4.0, 99, 66, 2),
    };
    return ScanTree("/r", std::move(entries), date(1700000000.5), 2.25, {}, std::nullopt, eventID);
}

template <typename T>
std::string patched(std::string bytes, std::size_t offset, T value) {
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        bytes[offset + i] = static_cast<char>((static_cast<std::uint64_t>(value) >> (8 * i)) & 0xFF);
    }
    return bytes;
}

std::vector<std::string> folderNames(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* folder = opendir(path.c_str())) {
        while (dirent* item = readdir(folder)) {
            const std::string name = item->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(folder);
    }
    return names;
}

TEST(ScanCache, EncodesEveryFieldLittleEndianInTheFormatsOrder) {
    auto bytes = ScanCache::encode(fixtureTree());
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, fixtureBytes);
}

TEST(ScanCache, DecodingTheFixtureGivesTheTreeBack) {
    auto tree = ScanCache::decode(fixtureBytes);
    ASSERT_TRUE(tree);
    const ScanTree expected = fixtureTree();
    EXPECT_EQ(tree->rootPath(), "/r");
    EXPECT_EQ(tree->entries(), expected.entries());
    EXPECT_EQ(tree->scanDate(), expected.scanDate());
    EXPECT_EQ(tree->duration(), 2.25);
    EXPECT_EQ(tree->eventID(), std::optional<std::uint64_t>(7));
    EXPECT_TRUE(tree->issues().empty());
    EXPECT_EQ(tree->issueCount(), 0);
    EXPECT_EQ(testing::childLists(*tree), testing::childLists(expected));

    // Whatever follows the last entry is not looked at.
    EXPECT_TRUE(ScanCache::decode(fixtureBytes + "trailing"));
}

TEST(ScanCache, ALoadedTreeCountsEachHardLinkedFileUnderItsFirstPath) {
    // Written when the name read first counted: "z/f" counts, "a/f" does not.
    using F = ScanEntryFlags;
    std::vector<ScanEntry> entries{
        ScanEntry("/r", -1, F::directory, 20, 3 * 4096 + 8192, 2, 2, 0, 0, 1, 66, 4),
        ScanEntry("z", 0, F::directory, 10, 4096 + 8192, 1, 0, 0, 0, 2, 66, 2),
        ScanEntry("a", 0, F::directory, 10, 4096, 1, 0, 0, 0, 3, 66, 2),
        ScanEntry("f", 1, F::hardLink, 10, 8192, 0, 0, 0, 0, 9, 66, 2),
        ScanEntry("f", 2, F{F::hardLink, F::duplicateHardLink}, 10, 8192, 0, 0, 0, 0, 9, 66, 2),
    };
    const ScanTree written("/r", std::move(entries), date(1), 0, {}, std::nullopt, std::nullopt);
    auto bytes = ScanCache::encode(written);
    ASSERT_TRUE(bytes);
    auto loaded = ScanCache::decode(*bytes);
    ASSERT_TRUE(loaded);

    EXPECT_EQ(loaded->entry(4).flags, F::hardLink);
    EXPECT_EQ(loaded->entry(3).flags, (F{F::hardLink, F::duplicateHardLink}));
    EXPECT_EQ(loaded->entry(2).allocatedSize, 4096 + 8192);
    EXPECT_EQ(loaded->entry(1).allocatedSize, 4096);
    EXPECT_EQ(loaded->root().allocatedSize, 3 * 4096 + 8192);
}

TEST(ScanCache, RefusesDamagedFilesAsCorruptAndOtherFormatsAsIncompatible) {
    using CacheError = ScanCache::CacheError;
    std::string reversedMagic = fixtureBytes;
    reversedMagic.replace(0, 4, "RTAF");
    std::string emptyName = patched(fixtureBytes, secondNameOffset, std::uint32_t{0});
    emptyName.pop_back();
    struct Case {
        const char* name;
        std::string bytes;
        CacheError expected;
    };
    const Case cases[] = {
        {"empty file", "", CacheError::corrupt},
        {"magic bytes reversed", reversedMagic, CacheError::incompatible},
        {"version 1, whose names were decoded", patched(fixtureBytes, 4, std::uint32_t{1}),
         CacheError::incompatible},
        {"version 3", patched(fixtureBytes, 4, std::uint32_t{3}), CacheError::incompatible},
        {"root entry named other than the root", patched(fixtureBytes, rootNameOffset + 1, 's'),
         CacheError::corrupt},
        {"cut inside the header", fixtureBytes.substr(0, 20), CacheError::corrupt},
        {"cut in the middle of a name", fixtureBytes.substr(0, fixtureBytes.size() - 1), CacheError::corrupt},
        {"count 0", patched(fixtureBytes, countOffset, std::uint64_t{0}), CacheError::corrupt},
        {"count 200,000,000", patched(fixtureBytes, countOffset, std::uint64_t{200'000'000}), CacheError::corrupt},
        {"count beyond the bytes left", patched(fixtureBytes, countOffset, std::uint64_t{3}), CacheError::corrupt},
        {"count beyond Int64", patched(fixtureBytes, countOffset, ~std::uint64_t{0}), CacheError::corrupt},
        {"root with a parent", patched(fixtureBytes, firstParentOffset, std::int32_t{0}), CacheError::corrupt},
        {"root parent other than -1", patched(fixtureBytes, firstParentOffset, std::int32_t{-2}),
         CacheError::corrupt},
        {"second root", patched(fixtureBytes, secondParentOffset, std::int32_t{-1}), CacheError::corrupt},
        {"parent pointing at itself", patched(fixtureBytes, secondParentOffset, std::int32_t{1}),
         CacheError::corrupt},
        {"name length past the end", patched(fixtureBytes, secondNameOffset, std::uint32_t{0xFFFFFFFF}),
         CacheError::corrupt},
        {"empty name", emptyName, CacheError::corrupt},
        {"name dot", fixtureBytes.substr(0, fixtureBytes.size() - 1) + ".", CacheError::corrupt},
        {"name with a slash", patched(fixtureBytes.substr(0, fixtureBytes.size() - 1), secondNameOffset,
                                      std::uint32_t{3}) + "x/y",
         CacheError::corrupt},
        {"name dot-dot", patched(fixtureBytes.substr(0, fixtureBytes.size() - 1), secondNameOffset,
                                 std::uint32_t{2}) + "..",
         CacheError::corrupt},
        {"scan date not a number",
         patched(fixtureBytes, 14, std::bit_cast<std::uint64_t>(std::numeric_limits<double>::quiet_NaN())),
         CacheError::corrupt},
        {"modification date not a number",
         patched(fixtureBytes, firstParentOffset + 30,
                 std::bit_cast<std::uint64_t>(std::numeric_limits<double>::quiet_NaN())),
         CacheError::corrupt},
        {"creation date infinite",
         patched(fixtureBytes, firstParentOffset + 38,
                 std::bit_cast<std::uint64_t>(std::numeric_limits<double>::infinity())),
         CacheError::corrupt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto tree = ScanCache::decode(c.bytes);
        ASSERT_FALSE(tree);
        EXPECT_EQ(tree.error(), c.expected);
    }
}

// A header claiming the largest count, with nothing after it: refused before
// anything is sized by the count, which would reserve and touch gigabytes.
TEST(ScanCache, AHeaderClaimingTheLargestCountWithNoBodyFailsAtOnce) {
    const std::string header =
        patched(fixtureBytes, countOffset, std::uint64_t{199'999'999}).substr(0, firstParentOffset);
    std::optional<ScanCache::CacheError> error;
    largestAllocation = std::size_t{1} << 20;
    try {
        const auto tree = ScanCache::decode(header);
        if (!tree) error = tree.error();
    } catch (const std::bad_alloc&) {
    }
    largestAllocation = std::numeric_limits<std::size_t>::max();
    EXPECT_EQ(error, ScanCache::CacheError::corrupt);
}

TEST(ScanCache, NamesThatAreNotUtf8LoadAsTheirBytes) {
    const std::string bytes = fixtureBytes.substr(0, fixtureBytes.size() - 1) + "\xff";
    auto tree = ScanCache::decode(bytes);
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->entry(1).name(), "\xff");
}

TEST(ScanCache, SavesAtomicallyLoadsAndRemovesByRootPath) {
    TemporaryDirectory folder;
    const ScanCache cache(folder / "caches/Scans");
    EXPECT_EQ(cache.fileURL("/r/"), folder / ("caches/Scans/" + CacheFileName::forStandardizedPath("/r")));

    auto missing = cache.load("/r");
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->has_value());

    ASSERT_TRUE(cache.save(fixtureTree(std::nullopt)));
    ASSERT_TRUE(cache.save(fixtureTree(std::nullopt)));  // replaces the first
    EXPECT_EQ(folderNames(folder / "caches/Scans"), std::vector<std::string>{CacheFileName::forStandardizedPath("/r")});

    auto loaded = cache.load("/r");
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(loaded->has_value());
    EXPECT_EQ((*loaded)->entries(), fixtureTree().entries());
    EXPECT_EQ((*loaded)->eventID(), std::nullopt);  // none is stored as 0 and read back as none

    cache.remove("/r");
    cache.remove("/r");  // a missing file is fine
    auto gone = cache.load("/r");
    ASSERT_TRUE(gone);
    EXPECT_FALSE(gone->has_value());
}

TEST(ScanCache, ATreeFromARealScanComesBackWhole) {
    TemporaryDirectory folder;
    testing::writeFile(folder / "root/a/b/c.txt", "abc");
    testing::writeFile(folder / "root/a/d", std::string(9000, 'd'));
    testing::makeFolders(folder / "root/e");
    const testing::UndecodableNames undecodable = testing::writeUndecodableNames(folder / "root/names");
    auto scanned = FileScanner().scan(folder / "root");
    ASSERT_TRUE(scanned);
    const ScanCache cache(folder / "cache");
    ASSERT_TRUE(cache.save(*scanned));
    auto loaded = cache.load(folder / "root");
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(loaded->has_value());
    const ScanTree& tree = **loaded;
    EXPECT_EQ(tree.rootPath(), scanned->rootPath());
    EXPECT_EQ(tree.entries(), scanned->entries());
    EXPECT_EQ(tree.duration(), scanned->duration());
    EXPECT_EQ(tree.eventID(), scanned->eventID());
    // Stored as seconds in a binary64, so equal up to that rounding.
    EXPECT_LE(std::chrono::abs(tree.scanDate() - scanned->scanDate()), std::chrono::microseconds(1));
    EXPECT_EQ(testing::childLists(tree), testing::childLists(*scanned));
    EXPECT_EQ(tree.unlistedFolderCount(), scanned->unlistedFolderCount());
    // Names come back as their bytes: each path still leads to its own item.
    for (const std::string& path : {undecodable.invalid, undecodable.decodedTwin, undecodable.latin1,
                                    undecodable.invalidFolder + "/a.txt"}) {
        SCOPED_TRACE(path);
        const auto index = tree.index(path);
        ASSERT_TRUE(index.has_value());
        EXPECT_EQ(tree.path(*index), path);
    }
}

// The file keeps no issues but keeps the unreadable flags: a tree read back
// counts and names every item its scan could not read, so a restart shows
// what the scan showed. A locked folder, and a folder listed but not entered
// whose items (a file and a folder) cannot be read.
TEST(ScanCache, ALoadedTreeCountsAndNamesTheItemsItsScanCouldNotRead) {
    TemporaryDirectory folder;
    ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
    const std::string root = folder / "home";
    testing::writeFile(root + "/open/file", "x");
    testing::writeFile(root + "/locked/secret", "x");
    testing::writeFile(root + "/noenter/file", "x");
    testing::makeFolders(root + "/noenter/sub");
    testing::makeFolders(folder / "cache");
    ASSERT_EQ(chmod(root.c_str(), 0755), 0);
    ASSERT_EQ(chmod((root + "/open").c_str(), 0755), 0);
    ASSERT_EQ(chmod((root + "/locked").c_str(), 0700), 0);
    ASSERT_EQ(chown((root + "/noenter").c_str(), testing::unprivilegedId, testing::unprivilegedId), 0);
    ASSERT_EQ(chmod((root + "/noenter").c_str(), 0600), 0);
    ASSERT_EQ(chmod((folder / "cache").c_str(), 0777), 0);

    EXPECT_EQ(testing::runCheckedAsUnprivileged([&](testing::ChildChecks& check) {
                  auto scanned = FileScanner().scan(root);
                  if (!check(scanned.has_value(), "the scan succeeds")) return;
                  check(scanned->issueCount() == 3, "the scan counts three items it could not read");
                  const ScanCache cache(folder / "cache");
                  if (!check(cache.save(*scanned).has_value(), "the tree is saved")) return;
                  auto loaded = cache.load(root);
                  if (!check(loaded && loaded->has_value(), "the tree loads")) return;
                  const ScanTree& tree = **loaded;
                  check(tree.issueCount() == scanned->issueCount(), "the loaded tree counts what the scan counted");
                  std::set<std::string> scannedPaths;
                  for (const ScanIssue& issue : scanned->issues()) scannedPaths.insert(issue.path);
                  std::set<std::string> loadedPaths;
                  for (const ScanIssue& issue : tree.issues()) {
                      loadedPaths.insert(issue.path);
                      check(issue.kind == ScanIssue::Kind::unreadable, "a rebuilt issue is of the kind unreadable");
                  }
                  check(tree.issues().size() == 3 && loadedPaths == scannedPaths,
                        "the loaded tree names the items the scan named");
                  check(loadedPaths.contains(root + "/locked") && loadedPaths.contains(root + "/noenter/sub"),
                        "the locked folder and the folder that could not be read are named");
              }),
              "");
}

// Only the first issues are kept, as a scan keeps them; all are counted.
TEST(ScanCache, ALoadedTreeKeepsTheFirstIssuesAndCountsAll) {
    constexpr auto files = static_cast<std::int32_t>(ScanTreeBuilder::maximumKeptIssues) + 5;
    std::vector<ScanEntry> entries;
    entries.emplace_back("/many", -1, ScanEntryFlags::directory, 0, 4096, files + 1, 1, 0, 0, 1, 66, 2);
    entries.emplace_back("readable", 0, ScanEntryFlags{}, 0, 0, 0, 0, 0, 0, 2, 66, 1);
    for (std::int32_t file = 0; file < files; ++file) {
        entries.emplace_back("locked-" + std::to_string(file), 0, ScanEntryFlags::unreadable, 0, 0, 0, 0, 0, 0,
                             3 + file, 66, 0);
    }
    entries.emplace_back("folder", 0, ScanEntryFlags{ScanEntryFlags::directory, ScanEntryFlags::unreadable}, 0, 0, 0,
                         0, 0, 0, 1'000'000, 66, 2);
    auto bytes = ScanCache::encode(ScanTree("/many", std::move(entries), date(1700000000), 1, {}, std::nullopt,
                                            std::nullopt));
    ASSERT_TRUE(bytes);
    auto tree = ScanCache::decode(*bytes);
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->issueCount(), files + 1);
    ASSERT_EQ(tree->issues().size(), ScanTreeBuilder::maximumKeptIssues);
    EXPECT_EQ(tree->issues().front(), (ScanIssue{"/many/locked-0", ScanIssue::Kind::unreadable, ""}));
    EXPECT_EQ(tree->issues().back().path, "/many/locked-" + std::to_string(ScanTreeBuilder::maximumKeptIssues - 1));
}

// A rebuilt issue's path is the root's and every name down to the item, the
// root itself among them when it is flagged; below "/" with no doubled separator.
TEST(ScanCache, ARebuiltIssueIsNamedByItsFullPath) {
    const ScanEntryFlags unreadableFolder{ScanEntryFlags::directory, ScanEntryFlags::unreadable};
    for (const std::string root : {"/", "/r"}) {
        SCOPED_TRACE(root);
        std::vector<ScanEntry> entries{
            ScanEntry(root, -1, unreadableFolder, 0, 0, 0, 3, 0, 0, 1, 66, 3),
            ScanEntry("a", 0, ScanEntryFlags::directory, 0, 0, 0, 2, 0, 0, 2, 66, 3),
            ScanEntry("bb", 1, ScanEntryFlags::directory, 0, 0, 0, 1, 0, 0, 3, 66, 3),
            ScanEntry("ccc", 2, unreadableFolder, 0, 0, 0, 0, 0, 0, 4, 66, 2),
        };
        auto bytes = ScanCache::encode(ScanTree(root, std::move(entries), date(1700000000), 1, {}, std::nullopt,
                                                std::nullopt));
        ASSERT_TRUE(bytes);
        auto tree = ScanCache::decode(*bytes);
        ASSERT_TRUE(tree);
        const std::string below = root == "/" ? "" : root;
        EXPECT_EQ(tree->issues(), (std::vector<ScanIssue>{{root, ScanIssue::Kind::unreadable, ""},
                                                          {below + "/a/bb/ccc", ScanIssue::Kind::unreadable, ""}}));
        EXPECT_EQ(tree->issueCount(), 2);
    }
}

// A root holding `files` files, each of 10 bytes in one block: a cache file of
// several of the save's blocks.
ScanTree wideTree(std::int32_t files) {
    std::vector<ScanEntry> entries;
    entries.emplace_back("/wide", -1, ScanEntryFlags::directory, 10 * files, 4096 * (files + 1), files, 0, 0, 0, 1, 66, 2);
    for (std::int32_t file = 0; file < files; ++file) {
        entries.emplace_back("file-" + std::to_string(file), 0, ScanEntryFlags{}, 10, 4096, 0, 0, 0, 0, 2 + file, 66, 1);
    }
    return ScanTree("/wide", std::move(entries), date(1700000000), 1, {}, std::nullopt, std::nullopt);
}

TEST(ScanCache, ALargeTreeIsWrittenInBlocksAndAFailedWriteKeepsTheOlderFile) {
    TemporaryDirectory folder;
    const ScanCache cache(folder / "Scans");
    const ScanTree small = wideTree(1);
    ASSERT_TRUE(cache.save(small));
    const std::string older = testing::readFile(cache.fileURL("/wide"));
    const ScanTree large = wideTree(40000);
    const auto largeBytes = ScanCache::encode(large);
    ASSERT_TRUE(largeBytes);
    ASSERT_GT(largeBytes->size(), std::size_t{2} << 20);

    // The file stops growing at 1 MiB, part way through: the save fails
    // with the write's error and leaves neither a part nor a changed file.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{1 << 20, 1 << 20};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
        const auto saved = cache.save(large);
        _exit(saved ? 1 : saved.error().isPosix(EFBIG) ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(folderNames(folder / "Scans"), std::vector<std::string>{CacheFileName::forStandardizedPath("/wide")});
    EXPECT_EQ(testing::readFile(cache.fileURL("/wide")), older);

    // Without the limit it is written whole, block after block in order.
    ASSERT_TRUE(cache.save(large));
    EXPECT_EQ(testing::readFile(cache.fileURL("/wide")), *largeBytes);
    auto loaded = cache.load("/wide");
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(loaded->has_value());
    EXPECT_EQ((*loaded)->entries(), large.entries());
}

// A save that fails at its last step but one still fails: the write of its
// last (here only) block, the flush of the file to disk, the rename into
// place. Each leaves the older file whole and no part beside it, and is
// reported with its error, never as saved.
TEST(ScanCache, AFailedLastWriteFlushOrRenameKeepsTheOlderFileAndIsReported) {
    TemporaryDirectory folder;
    ScanCache cache(folder / "Scans");
    const ScanTree older = wideTree(1);
    ASSERT_TRUE(cache.save(older));
    const std::string olderBytes = testing::readFile(cache.fileURL("/wide"));
    const ScanTree newer = wideTree(3);
    const auto expectOlderFileAlone = [&] {
        EXPECT_EQ(folderNames(folder / "Scans"), std::vector<std::string>{CacheFileName::forStandardizedPath("/wide")});
        EXPECT_EQ(testing::readFile(cache.fileURL("/wide")), olderBytes);
    };

    {
        SCOPED_TRACE("the only block cannot be written whole");
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{16, 16};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
            const auto saved = cache.save(newer);
            _exit(saved ? 1 : saved.error().isPosix(EFBIG) ? 0 : 2);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        expectOlderFileAlone();
    }
    for (const auto step : {ScanCache::SaveStep::syncFile, ScanCache::SaveStep::renameIntoPlace}) {
        SCOPED_TRACE(step == ScanCache::SaveStep::syncFile ? "the flush fails" : "the rename fails");
        cache.setSaveFault([step](ScanCache::SaveStep at) { return at == step ? EIO : 0; });
        const auto saved = cache.save(newer);
        ASSERT_FALSE(saved);
        EXPECT_TRUE(saved.error().isPosix(EIO));
        expectOlderFileAlone();
    }
    cache.setSaveFault({});
    ASSERT_TRUE(cache.save(newer));
    EXPECT_EQ(testing::readFile(cache.fileURL("/wide")), *ScanCache::encode(newer));
}

TEST(ScanCache, DefaultFolderIsScansInTheApplicationsCaches) {
    TemporaryDirectory folder;
    const char* previous = std::getenv("XDG_CACHE_HOME");
    const std::string saved = previous ? previous : "";
    setenv("XDG_CACHE_HOME", folder.path().c_str(), 1);
    const std::string directory = ScanCache::defaultDirectory();
    if (previous) {
        setenv("XDG_CACHE_HOME", saved.c_str(), 1);
    } else {
        unsetenv("XDG_CACHE_HOME");
    }
    EXPECT_EQ(directory, folder / "org.stellwick.Stellwick/Scans");
}

TEST(ScanCache, ReportsAFolderThatCannotBeMadeAndADamagedFile) {
    TemporaryDirectory folder;
    testing::writeFile(folder / "taken", "a file where the folder should be");
    const ScanCache blocked(folder / "taken/Scans");
    auto saved = blocked.save(fixtureTree());
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().isPosix(ENOTDIR));

    const ScanCache cache(folder.path());
    testing::writeFile(cache.fileURL("/r"), fixtureBytes.substr(0, 100));
    auto loaded = cache.load("/r");
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), ScanCache::LoadFailure(ScanCache::CacheError::corrupt));
}

using F = ScanEntryFlags;

// A small tree as a scan builds it: "sub" holds two names of one hard-linked
// file (the second counting no blocks), folders count their own 4096 bytes.
std::vector<ScanEntry> consistentEntries() {
    return {
        ScanEntry("/r", -1, F::directory, 25, 20480, 3, 1, 0, 0, 1, 66, 3),
        ScanEntry("sub", 0, F::directory, 20, 12288, 2, 0, 0, 0, 2, 66, 2),
        ScanEntry("a", 1, F::hardLink, 10, 8192, 0, 0, 0, 0, 3, 66, 2),
        ScanEntry("b", 1, {F::hardLink, F::duplicateHardLink}, 10, 8192, 0, 0, 0, 0, 3, 66, 2),
        ScanEntry("c", 0, {}, 5, 4096, 0, 0, 0, 0, 4, 66, 1),
    };
}

std::string encoded(std::vector<ScanEntry> entries, const std::string& root = "/r") {
    const ScanTree tree(root, std::move(entries), date(1700000000), 1, {}, std::nullopt, std::nullopt);
    auto bytes = ScanCache::encode(tree);
    return bytes ? *bytes : std::string();
}

// What a loaded tree must be, checked without the cache's own check: its
// folders' sums are those the scan's own aggregation gives (own blocks
// aside), and every entry's path leads back to it.
::testing::AssertionResult isTreeAScanBuilds(const ScanTree& tree) {
    ScanTreeBuilder builder;
    builder.entries = tree.entries();
    for (ScanEntry& entry : builder.entries) {
        if (!entry.isDirectory()) continue;
        entry.logicalSize = 0;
        entry.allocatedSize = 0;
        entry.fileCount = 0;
        entry.directoryCount = 0;
    }
    builder.aggregate();
    for (std::int32_t i = 0; i < tree.entryCount(); ++i) {
        const ScanEntry& loaded = tree.entry(i);
        const ScanEntry& summed = builder.entries[static_cast<std::size_t>(i)];
        if (loaded.logicalSize != summed.logicalSize || loaded.fileCount != summed.fileCount ||
            loaded.directoryCount != summed.directoryCount || loaded.allocatedSize < summed.allocatedSize ||
            loaded.logicalSize < 0 || summed.allocatedSize < 0) {
            return ::testing::AssertionFailure() << "sums of entry " << i << " differ";
        }
        if (tree.index(tree.path(i)) != i) return ::testing::AssertionFailure() << "path of entry " << i;
    }
    if (!tree.root().isDirectory()) return ::testing::AssertionFailure() << "root is not a folder";
    return ::testing::AssertionSuccess();
}

TEST(ScanCache, LoadRefusesAFileOfAnotherRoot) {
    TemporaryDirectory folder;
    const ScanCache cache(folder.path());
    ASSERT_TRUE(cache.save(fixtureTree()));
    // The file of /r put where /s's file belongs, and one of the longer /rr.
    testing::writeFile(cache.fileURL("/s"), fixtureBytes);
    testing::writeFile(cache.fileURL("/rr"), fixtureBytes);
    for (const char* root : {"/s", "/rr"}) {
        SCOPED_TRACE(root);
        auto loaded = cache.load(root);
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error(), ScanCache::LoadFailure(ScanCache::CacheError::corrupt));
    }
    auto own = cache.load("/r/");
    ASSERT_TRUE(own);
    EXPECT_TRUE(own->has_value());
}

// The header passes, then the file is rewritten in place with a tree of
// another root of the same length: the whole read must be checked again.
TEST(ScanCache, LoadRefusesAFileRewrittenForAnotherRootAfterItsHeader) {
    TemporaryDirectory folder;
    ScanCache cache(folder.path());
    std::vector<ScanEntry> entries{
        ScanEntry("/s", -1, ScanEntryFlags::directory, 10, 4096, 1, 0, 1.5, 0.25, 2, 66, 3),
        ScanEntry("a", 0, ScanEntryFlags::hardLink, 10, 0, 0, 0, -3.0, 4.0, 99, 66, 2),
    };
    ASSERT_TRUE(cache.save(ScanTree("/s", std::move(entries), date(1700000000.5), 2.25, {}, std::nullopt, 7)));
    const std::string path = cache.fileURL("/s");
    // The same tree but for its root: a file of the same size, so only the
    // root can tell them apart.
    ASSERT_EQ(testing::readFile(path).size(), fixtureBytes.size());
    bool rewritten = false;
    cache.setBetweenReads([&] {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return;
        rewritten = ::pwrite(fd, fixtureBytes.data(), fixtureBytes.size(), 0) ==
                    static_cast<ssize_t>(fixtureBytes.size());
        ::close(fd);
    });
    auto loaded = cache.load("/s");
    ASSERT_TRUE(rewritten);
    ASSERT_FALSE(loaded) << "loaded the tree of " << (*loaded)->rootPath();
    EXPECT_EQ(loaded.error(), ScanCache::LoadFailure(ScanCache::CacheError::corrupt));
}

TEST(ScanCache, RefusesTreesNoScanBuildsAndAcceptsWhatTheTreeCounts) {
    struct Case {
        const char* name;
        std::function<void(std::vector<ScanEntry>&)> damage;
        bool accepted;
    };
    const std::int64_t largest = std::numeric_limits<std::int64_t>::max();
    const Case cases[] = {
        {"as a scan built it", [](auto&) {}, true},
        {"the other name of the hard link counts",
         [](auto& e) {
             e[2].flags.insert(F::duplicateHardLink);
             e[3].flags.remove(F::duplicateHardLink);
         },
         true},
        {"a folder with more blocks of its own", [](auto& e) { e[1].allocatedSize += 4096, e[0].allocatedSize += 4096; },
         true},
        {"root is a file", [](auto& e) { e[0].flags = F{}; }, false},
        {"negative size of a file", [](auto& e) { e[4].logicalSize = -5, e[0].logicalSize = 15; }, false},
        {"negative blocks of a file", [](auto& e) { e[4].allocatedSize = -1; }, false},
        {"negative count of a folder", [](auto& e) { e[0].fileCount = -1; }, false},
        {"a file with children",
         [](auto& e) { e[4].parent = 2, e[0].logicalSize = 20, e[0].fileCount = 2, e[0].allocatedSize = 16384; },
         false},
        {"a file with counts", [](auto& e) { e[4].fileCount = 1; }, false},
        {"folder size not the sum of its children", [](auto& e) { e[1].logicalSize = 21, e[0].logicalSize = 26; },
         false},
        {"folder blocks fewer than its children's", [](auto& e) { e[1].allocatedSize = 8191; }, false},
        {"the repeated hard link counted too", [](auto& e) { e[3].flags.remove(F::duplicateHardLink); }, false},
        {"folder file count off", [](auto& e) { e[1].fileCount = 3, e[0].fileCount = 4; }, false},
        {"folder folder count off", [](auto& e) { e[0].directoryCount = 2; }, false},
        {"two siblings of one name", [](auto& e) { e[3].setName("a"); }, false},
        // Wrapped around, the three sizes would sum to exactly the 0 claimed.
        {"sizes whose sum overflows",
         [&](auto& e) {
             e[2].logicalSize = largest, e[3].logicalSize = largest, e[4].logicalSize = 2, e[4].parent = 1;
             e[1].logicalSize = 0, e[1].fileCount = 3, e[1].allocatedSize = 16384;
             e[0].logicalSize = 0, e[0].fileCount = 3, e[0].allocatedSize = 20480;
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ScanEntry> entries = consistentEntries();
        c.damage(entries);
        auto tree = ScanCache::decode(encoded(std::move(entries)));
        EXPECT_EQ(tree.has_value(), c.accepted);
        if (tree) {
            EXPECT_TRUE(isTreeAScanBuilds(*tree));
        } else {
            EXPECT_EQ(tree.error(), ScanCache::CacheError::corrupt);
        }
    }

    // Negative sizes whose sums agree: the decoder refuses them on reading,
    // and the check refuses them in any tree it is given.
    std::vector<ScanEntry> negative{ScanEntry("/r", -1, F::directory, -5, 0, 1, 0, 0, 0, 1, 66, 1),
                                    ScanEntry("a", 0, {}, -5, 0, 0, 0, 0, 0, 2, 66, 1)};
    EXPECT_FALSE(ScanCache::isConsistent(ScanTree("/r", negative, date(1), 1, {}, std::nullopt, std::nullopt)));
    EXPECT_FALSE(ScanCache::decode(encoded(negative)));

    // Names that are not UTF-8 stay apart as long as their bytes differ.
    std::vector<ScanEntry> undecodable = consistentEntries();
    undecodable[2].setName("\xff");
    undecodable[3].setName("\xfe");
    auto tree = ScanCache::decode(encoded(undecodable));
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->entry(2).name(), "\xff");
    EXPECT_EQ(tree->entry(3).name(), "\xfe");
    undecodable[3].setName("\xff");
    EXPECT_FALSE(ScanCache::decode(encoded(std::move(undecodable))));
}

// Writes the fixture's header, claiming `count` entries, into a sparse file
// of `size` bytes.
void writeSparseCache(const std::string& path, std::uint64_t count, std::uint64_t size) {
    const std::string header = patched(fixtureBytes, countOffset, count).substr(0, countOffset + 8);
    testing::writeFile(path, header);
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
}

TEST(ScanCache, AFileLargerThanItsTreeCouldBeIsRefusedFromItsHeader) {
    TemporaryDirectory folder;
    const ScanCache cache(folder.path());
    const std::uint64_t gib = std::uint64_t{1} << 30;
    const auto memory = static_cast<std::uint64_t>(sysconf(_SC_PHYS_PAGES)) *
                        static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    struct Case {
        const char* name;
        std::uint64_t count;
        std::uint64_t size;
        ScanCache::LoadFailure expected;
    };
    const std::vector<Case> cases = {
        {"64 GiB for two entries", 2, 64 * gib, ScanCache::CacheError::corrupt},
        {"64 GiB for 100 million entries", 100'000'000, 64 * gib, ScanCache::CacheError::corrupt},
        {"a little more than two entries could fill", 2, fixtureBytes.size() + 2 * 255 + 1,
         ScanCache::CacheError::corrupt},
        // As large as its count allows, but more than this machine holds.
        {"more than the memory", 199'999'999, std::min<std::uint64_t>(memory + gib, 199'999'999ull * 319),
         PlatformError::fromErrno(ENOMEM)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.size <= memory && std::holds_alternative<PlatformError>(c.expected)) {
            ADD_FAILURE() << "this machine holds more than the largest possible cache; row not run";
            continue;
        }
        writeSparseCache(cache.fileURL("/r"), c.count, c.size);
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        auto loaded = cache.load("/r");
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error(), c.expected);
        // Refused before anything of the file's size was made present.
        EXPECT_LT(after.ru_minflt - before.ru_minflt, 1000);
    }
}

TEST(ScanCache, ALoadReadInBlocksGivesTheTreeBackWholeAndRefusesACutFile) {
    TemporaryDirectory folder;
    const ScanCache cache(folder.path());
    // Names of every length up to the longest a file system gives, so entries
    // straddle the read blocks at every offset, and one name longer than a
    // block; about 4 MB in all.
    constexpr int files = 20'000;
    std::vector<ScanEntry> entries{ScanEntry("/r", -1, F::directory, files, 0, files, 0, 0, 0, 1, 66, 1)};
    for (int i = 0; i < files; ++i) {
        std::string name = std::to_string(i) + std::string(static_cast<std::size_t>(i % 250), 'n');
        if (i == files / 2) name.append(300'000, 'x');
        entries.emplace_back(std::move(name), 0, F{}, 1, 0, 0, 0, 1.5 * i, 2.5 * i, 10 + i, 66, 1);
    }
    const ScanTree saved("/r", std::move(entries), date(1), 1, {}, std::nullopt, std::uint64_t{77});
    ASSERT_TRUE(cache.save(saved));
    const std::string bytes = testing::readFile(cache.fileURL("/r"));
    ASSERT_GT(bytes.size(), std::size_t{3} << 20);

    auto loaded = cache.load("/r");
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(loaded->has_value());
    EXPECT_EQ((*loaded)->entries(), saved.entries());
    EXPECT_EQ((*loaded)->eventID(), std::uint64_t{77});

    // Cut inside the long name, inside a later block, and by one byte.
    for (const std::size_t length : {bytes.size() / 2, bytes.size() - 5000, bytes.size() - 1}) {
        SCOPED_TRACE(length);
        testing::writeFile(cache.fileURL("/r"), bytes.substr(0, length));
        auto cut = cache.load("/r");
        ASSERT_FALSE(cut);
        EXPECT_EQ(cut.error(), ScanCache::LoadFailure(ScanCache::CacheError::corrupt));
    }
}

// The most bytes held at once through operator new while `run` runs, beyond
// those held when it began.
std::int64_t peakBytesWhile(const std::function<void()>& run) {
    const std::int64_t before = heldBytes;
    peakHeldBytes = before;
    run();
    return peakHeldBytes - before;
}

// A crafted cache of the root "/r": a chain of `depth` folders, and `folders`
// folders at its bottom, flagged unreadable when `flagged`; every name of the
// longest length a file system gives, so each issue's path repeats about
// `depth` × 256 bytes. `rootFoldersOff` is added to the root's folder count.
std::string deepChainCache(int depth, int folders, bool flagged, int rootFoldersOff = 0) {
    const std::string link(255, 'c');
    std::vector<ScanEntry> entries{
        ScanEntry("/r", -1, F::directory, 0, 0, 0, depth + folders + rootFoldersOff, 0, 0, 1, 66, 3)};
    for (int level = 1; level <= depth; ++level) {
        entries.emplace_back(link, level - 1, F::directory, 0, 0, 0, depth - level + folders, 0, 0, 1 + level, 66,
                             3);
    }
    const F bottomFlags = flagged ? F{F::directory, F::unreadable} : F{F::directory};
    for (int bottom = 0; bottom < folders; ++bottom) {
        std::string name = std::to_string(bottom);
        name.resize(255, 'u');
        entries.emplace_back(std::move(name), depth, bottomFlags, 0, 0, 0, 0, 0, 0, 2 + depth + bottom, 66, 2);
    }
    return encoded(std::move(entries));
}

// Rebuilt for every flag, the issues' paths would take depth × count bytes:
// hundreds of MiB from a file of one. The flags may cost what the file's own
// size allows, never more than a few MiB beyond the same file without them;
// every flag is still counted, and the first issues are kept by their paths.
TEST(ScanCache, DeepFoldersFlaggedUnreadableCostLittleBeyondTheSameFileWithout) {
    TemporaryDirectory folder;
    const ScanCache cache(folder.path());
    struct Case {
        int depth;
        int folders;
    };
    for (const Case c : {Case{500, 2000}, Case{2000, 2000}}) {
        SCOPED_TRACE(c.depth);
        std::optional<ScanTree> tree;
        const auto loadCost = [&](bool flagged) {
            testing::writeFile(cache.fileURL("/r"), deepChainCache(c.depth, c.folders, flagged));
            tree.reset();
            return peakBytesWhile([&] {
                auto loaded = cache.load("/r");
                if (loaded && loaded->has_value()) tree = std::move(**loaded);
            });
        };
        const std::int64_t plain = loadCost(false);
        ASSERT_TRUE(tree);
        EXPECT_EQ(tree->issueCount(), 0);
        const std::int64_t flagged = loadCost(true);
        ASSERT_TRUE(tree);
        EXPECT_LT(flagged - plain, std::int64_t{4} << 20)
            << "a file of " << deepChainCache(c.depth, c.folders, true).size() << " bytes";
        EXPECT_EQ(tree->issueCount(), c.folders);
        ASSERT_FALSE(tree->issues().empty());
        for (std::size_t kept = 0; kept < tree->issues().size(); ++kept) {
            EXPECT_EQ(tree->issues()[kept].path, tree->path(c.depth + 1 + static_cast<std::int32_t>(kept)));
        }
    }
}

// A file that fails its checks (here the root's folder count is off by one) is
// refused before any issue path is built: the refusal holds no more with the
// flags than without them, not even one path (128 KiB here).
TEST(ScanCache, AFileFailingItsChecksIsRefusedBeforeItsIssuesAreRebuilt) {
    TemporaryDirectory folder;
    const ScanCache cache(folder.path());
    const auto refusalCost = [&](bool flagged) {
        testing::writeFile(cache.fileURL("/r"), deepChainCache(500, 2000, flagged, 1));
        return peakBytesWhile([&] {
            auto loaded = cache.load("/r");
            ASSERT_FALSE(loaded);
            EXPECT_EQ(loaded.error(), ScanCache::LoadFailure(ScanCache::CacheError::corrupt));
        });
    };
    const std::int64_t plain = refusalCost(false);
    EXPECT_LT(refusalCost(true) - plain, std::int64_t{64} << 10);
}

TEST(ScanCache, RunningOutOfMemoryWhileLoadingIsAnError) {
    TemporaryDirectory folder;
    const ScanCache cache(folder.path());
    // 200,000 files in the root: a file of about 14 MB, an entry array of
    // 12.8 MB, read through a buffer of a fraction of a MB.
    constexpr int files = 200'000;
    std::vector<ScanEntry> entries{ScanEntry("/r", -1, F::directory, files, 4096, files, 0, 0, 0, 1, 66, 1)};
    for (int i = 0; i < files; ++i) {
        entries.emplace_back(std::string("f").append(std::to_string(i)), 0, F{}, 1, 0, 0, 0, 0, 0, 10 + i, 66, 1);
    }
    ASSERT_TRUE(cache.save(ScanTree("/r", std::move(entries), date(1), 1, {}, std::nullopt, std::nullopt)));

    for (const std::size_t limit : {std::size_t{128} << 10, std::size_t{12} << 20}) {
        SCOPED_TRACE(limit);
        largestAllocation = limit;
        auto starved = cache.load("/r");
        largestAllocation = std::numeric_limits<std::size_t>::max();
        ASSERT_FALSE(starved);
        EXPECT_EQ(starved.error(), ScanCache::LoadFailure(PlatformError::fromErrno(ENOMEM)));
    }
    auto loaded = cache.load("/r");  // with memory enough, the same file loads
    ASSERT_TRUE(loaded);
    EXPECT_EQ((*loaded)->entryCount(), files + 1);

    // A machine with less memory than the tree takes refuses it before reading:
    // the file and its entries take about 28 MiB, and the issues rebuilt from
    // it may take as many bytes as the file, 13 MiB more.
    for (const std::uint64_t memory : {std::uint64_t{8} << 20, std::uint64_t{34} << 20}) {
        SCOPED_TRACE(memory);
        const ScanCache small(folder.path(), memory);
        auto refused = small.load("/r");
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), ScanCache::LoadFailure(PlatformError::fromErrno(ENOMEM)));
    }
    const ScanCache roomy(folder.path(), std::uint64_t{64} << 20);
    EXPECT_TRUE(roomy.load("/r"));
}

// Every truncation and every single-bit flip of a small cache file: each load
// is refused or gives a tree a scan could have built, of the root asked for.
TEST(ScanCache, DamagedCopiesOfASmallCacheLoadConsistentOrNotAtAll) {
    TemporaryDirectory folder;
    const ScanCache cache(folder.path());
    const std::string original = encoded(consistentEntries());
    ASSERT_FALSE(original.empty());
    std::vector<std::string> variants;
    for (std::size_t length = 0; length < original.size(); ++length) variants.push_back(original.substr(0, length));
    for (std::size_t bit = 0; bit < original.size() * 8; ++bit) {
        std::string flipped = original;
        flipped[bit / 8] = static_cast<char>(flipped[bit / 8] ^ (1 << (bit % 8)));
        variants.push_back(std::move(flipped));
    }
    int accepted = 0;
    for (std::size_t i = 0; i < variants.size(); ++i) {
        testing::writeFile(cache.fileURL("/r"), variants[i]);
        // A flipped count must never make the load size gigabytes: a tree
        // this small needs far less than this.
        largestAllocation = std::size_t{1} << 20;
        auto loaded = cache.load("/r");
        largestAllocation = std::numeric_limits<std::size_t>::max();
        if (!loaded) continue;
        ASSERT_TRUE(loaded->has_value());
        ++accepted;
        const ScanTree& tree = **loaded;
        EXPECT_EQ(tree.rootPath(), "/r") << "variant " << i;
        EXPECT_TRUE(isTreeAScanBuilds(tree)) << "variant " << i;
    }
    // Flips of dates, identities, flags that change nothing counted and the
    // like still load; truncations never do.
    EXPECT_GT(accepted, 0);
    EXPECT_LT(accepted, static_cast<int>(variants.size()) - static_cast<int>(original.size()));
}

}  // namespace
}  // namespace kestrune
