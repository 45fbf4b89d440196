/*
 * Checks how the builder turns a flat list of entries into folder totals. append() returns an
 * entry's index, which later entries use as their parent, so a folder must be appended before its
 * children. aggregate() then runs once everything is in place: it decides which name of a
 * hard-linked file carries the disk blocks, marks the others as duplicates, and adds sizes and
 * counts up to the root. Further tests cover the cap on stored issues and who owns the name text.
 */
#include "Kestrune/scanning/ScanTreeBuilder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "Kestrune/scanning/ScanTree.hpp"

namespace kestrune {
namespace {

using F = ScanEntryFlags;

// The root passes -1 as its parent. Names that share a non-zero inode and carry the hardLink flag
// stand for one file; the device and the other trailing values are the same for every item.
ScanEntry item(std::string_view name, std::int32_t parent, ScanEntryFlags flags, std::int64_t logical,
               std::int64_t allocated, std::uint64_t inode = 0) {
    return ScanEntry(name, parent, flags, logical, allocated, 0, 0, 0, 0, inode, 1, 1);
}

TEST(ScanTreeBuilder, HardLinkCountsLogicalPerNameAndAllocatedOnce) {
    ScanTreeBuilder builder;
    builder.append(item("/root", -1, F::directory, 0, 4096));
    const std::int32_t folder = builder.append(item("folder", 0, F::directory, 0, 4096));
    const std::int32_t first = builder.append(item("first", folder, F::hardLink, 1000, 4096, 77));
    const std::int32_t second = builder.append(item("second", folder, F::hardLink, 1000, 4096, 77));
    builder.append(item("other", 0, {}, 10, 512, 78));
    builder.aggregate();

    // "/root/folder/first" sorts before "/root/folder/second", so the first name keeps the blocks
    // and the second is marked.
    EXPECT_FALSE(builder.entries[first].flags.contains(F::duplicateHardLink));
    EXPECT_TRUE(builder.entries[second].flags.contains(F::duplicateHardLink));
    const ScanEntry& aggregatedFolder = builder.entries[folder];
    EXPECT_EQ(aggregatedFolder.logicalSize, 2000);
    // The folder's own 4096 plus the linked file once; the logical size above counts both names,
    // 1000 + 1000.
    EXPECT_EQ(aggregatedFolder.allocatedSize, 4096 + 4096);
    EXPECT_EQ(aggregatedFolder.fileCount, 2);
    const ScanEntry& root = builder.entries[0];
    EXPECT_EQ(root.logicalSize, 2010);
    EXPECT_EQ(root.allocatedSize, 4096 + 4096 + 4096 + 512);
    EXPECT_EQ(root.fileCount, 3);
    // The root does not count itself, so only "folder" is left.
    EXPECT_EQ(root.directoryCount, 1);

    // The entries and their names move into the tree, so the builder's results are checked before
    // this point.
    const ScanTree tree("/root", std::move(builder.entries), std::move(builder.names), {}, 0, {}, std::nullopt,
                        std::nullopt);
    const auto totals = tree.categoryTotals();
    ASSERT_TRUE(totals.contains(FileCategory::other));
    EXPECT_EQ(totals.at(FileCategory::other), (ScanTree::CategoryTotal{2010, 4096 * 2 + 512, 3}));
}

TEST(ScanTreeBuilder, TheNameWhosePathComesFirstCountsWhateverTheAppendOrder) {
    struct Case {
        const char* name;
        std::vector<std::string> folders;  // each holds one name of the file, appended in this order
        std::string counted;
    };
    const Case cases[] = {
        {"appended last", {"z", "m", "b"}, "b"},
        {"appended first", {"a", "c"}, "a"},
        // Whole paths compare as bytes: "-" sorts before "/".
        {"byte order of the whole path", {"a", "a-b"}, "a-b"},
        {"deeper path sorting first", {"b", "a/z"}, "a/z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScanTreeBuilder builder;
        builder.append(item("/r", -1, F::directory, 0, 0));
        std::vector<std::pair<std::string, std::int32_t>> names;
        for (const std::string& folder : c.folders) {
            std::int32_t parent = 0;
            std::string path;
            std::size_t at = 0;
            // For "a/z" the first pass appends "a" and moves to index 2; the second finds no
            // slash, appends "z" under "a" and ends the loop. parent is then the innermost folder,
            // which receives the file.
            while (at != std::string::npos) {  // one folder per component
                const std::size_t slash = folder.find('/', at);
                parent = builder.append(item(folder.substr(at, slash - at), parent, F::directory, 0, 100));
                at = slash == std::string::npos ? slash : slash + 1;
            }
            names.emplace_back(folder, builder.append(item("file", parent, F::hardLink, 10, 4096, 9)));
        }
        builder.aggregate();
        std::int64_t folderBlocks = 0;
        for (const auto& [folder, index] : names) {
            const ScanEntry& name = builder.entries[static_cast<std::size_t>(index)];
            // Exactly the names other than the expected one must carry the duplicate mark.
            EXPECT_EQ(name.flags.contains(F::duplicateHardLink), folder != c.counted) << folder;
            EXPECT_EQ(builder.entries[static_cast<std::size_t>(name.parent)].allocatedSize,
                      folder == c.counted ? 100 + 4096 : 100)
                << folder;
            // One slash means two folders of 100 each. For "b" and "a/z" the sum is 100 + 200, so
            // the root must hold 300 + 4096 = 4396, with the file's blocks counted once.
            folderBlocks += 100 * static_cast<std::int64_t>(std::count(folder.begin(), folder.end(), '/') + 1);
        }
        EXPECT_EQ(builder.entries[0].allocatedSize, folderBlocks + 4096);
    }
}

TEST(ScanTreeBuilder, AppendDropsAStaleDuplicateMarkAndCopiesTheName) {
    ScanTreeBuilder builder;
    builder.append(item("/r", -1, F::directory, 0, 0));
    std::string name = "stale";
    const std::int32_t index = builder.append(item(name, 0, F::duplicateHardLink, 1, 1, 5));
    name = "XXXXX";  // the builder must not view the caller's text
    // The duplicate mark is for aggregate() to decide, so one that arrives with the entry is
    // cleared. Without the hardLink flag the entry is not recorded as linked either, despite its
    // inode.
    EXPECT_EQ(builder.entries[index].flags, ScanEntryFlags());
    EXPECT_EQ(builder.entries[index].name(), "stale");
    EXPECT_TRUE(builder.linkedEntries.empty());
}

TEST(ScanTreeBuilder, UnreadableFolderAddsOnlyItsOwnBlocks) {
    ScanTreeBuilder builder;
    builder.append(item("/r", -1, F::directory, 0, 100));
    const std::int32_t middle = builder.append(item("m", 0, F::directory, 0, 200));
    builder.append(item("locked", middle, {F::directory, F::unreadable}, 0, 300));
    builder.aggregate();
    EXPECT_EQ(builder.entries[2].allocatedSize, 300);
    EXPECT_EQ(builder.entries[2].fileCount, 0);
    // Blocks add up level by level: 200 + 300 here, then 100 + 500 = 600 at the root. The locked
    // folder still counts as a directory, hence 2 below.
    EXPECT_EQ(builder.entries[middle].allocatedSize, 500);
    EXPECT_EQ(builder.entries[0].allocatedSize, 600);
    EXPECT_EQ(builder.entries[0].logicalSize, 0);
    EXPECT_EQ(builder.entries[0].directoryCount, 2);
}

TEST(ScanTreeBuilder, KeepsTwoThousandIssuesAndCountsAll) {
    ScanTreeBuilder builder;
    for (int i = 0; i < 2500; ++i) {
        builder.recordIssue(ScanIssue{"/f" + std::to_string(i), ScanIssue::Kind::permissionDenied, "x"});
    }
    EXPECT_EQ(builder.issues.size(), 2000u);
    EXPECT_EQ(builder.issueCount, 2500);
    // The first 2000 issues are kept and later ones only raise issueCount, so the last stored path
    // is /f1999.
    EXPECT_EQ(builder.issues.back().path, "/f1999");

    // Passes a copy because the builder's list is used again below. With no count given, the tree
    // reports the number of issues it holds, 2000; an explicit count of 2500 takes precedence.
    const ScanTree kept("/", {}, {}, 0, std::vector<ScanIssue>(builder.issues), std::nullopt, std::nullopt);
    EXPECT_EQ(kept.issueCount(), 2000);
    const ScanTree counted("/", {}, {}, 0, std::move(builder.issues), builder.issueCount, 42u);
    EXPECT_EQ(counted.issueCount(), 2500);
    EXPECT_EQ(counted.eventID(), 42u);
}

TEST(ScanTreeBuilder, CopyKeepsNamesAliveAndIndependent) {
    // Kept on the heap so that the original can be destroyed while its copy lives on.
    auto builder = std::make_unique<ScanTreeBuilder>();
    builder->append(item("/r", -1, F::directory, 0, 0));
    builder->append(item("before", 0, {}, 1, 1));
    ScanTreeBuilder snapshot = *builder;
    // Both sides append at index 2 after the copy; if they shared name storage, one append could
    // disturb the other.
    builder->append(item("after-original", 0, {}, 1, 1));
    snapshot.append(item("after-copy", 0, {}, 1, 1));
    // Destroying the original first means the names read below must rest on storage the copy keeps
    // alive.
    builder.reset();
    EXPECT_EQ(snapshot.entries[1].name(), "before");
    EXPECT_EQ(snapshot.entries[2].name(), "after-copy");
}

}  // namespace
}  // namespace kestrune
