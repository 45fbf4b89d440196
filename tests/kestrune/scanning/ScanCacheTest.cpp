#include <gtest/gtest.h>

#include <dirent.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "Kestrune/scanning/CacheFileName.hpp"
#include "Kestrune/scanning/FileScanner.hpp"
#include "Kestrune/scanning/ScanCache.hpp"
#include "tests/support/TestSupport.hpp"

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
    "4641545201000000020000002f7200002040fc54d94100000000000002400700"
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
    EXPECT_EQ(tree->childIndex(), expected.childIndex());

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
        {"version 2", patched(fixtureBytes, 4, std::uint32_t{2}), CacheError::incompatible},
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto tree = ScanCache::decode(c.bytes);
        ASSERT_FALSE(tree);
        EXPECT_EQ(tree.error(), c.expected);
    }
}

TEST(ScanCache, NamesThatAreNotUtf8LoadWithReplacementCharacters) {
    const std::string bytes = fixtureBytes.substr(0, fixtureBytes.size() - 1) + "\xff";
    auto tree = ScanCache::decode(bytes);
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->entry(1).name(), "\xEF\xBF\xBD");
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
    EXPECT_EQ(tree.childStart(), scanned->childStart());
    EXPECT_EQ(tree.childCount(), scanned->childCount());
    EXPECT_EQ(tree.childIndex(), scanned->childIndex());
    EXPECT_EQ(tree.unlistedFolderCount(), scanned->unlistedFolderCount());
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

}  // namespace
}  // namespace kestrune
