/*
 * Checks ScanTree's queries on small trees written out as rows, without reading a disk. makeTree()
 * turns rows into entries, lets the builder sum sizes up to the folders and hands everything to
 * the tree; the tests then compare returned indices with the row numbers noted beside the rows.
 * The root is entry 0, so the first row is entry 1, and moving a row changes the expected lists.
 * Some tests skip makeTree() and use a constructor or ScanTree::assembled() directly, where the
 * sums, the name storage or the child list layout is itself the subject.
 */
#include "Kestrune/scanning/ScanTree.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>

#include "Kestrune/foundation/UserLocale.hpp"
#include "Kestrune/scanning/ScanTreeBuilder.hpp"
#include "tests/kestrune/scanning/TreeComparison.hpp"

namespace kestrune {
namespace {

using F = ScanEntryFlags;
using Indices = std::vector<std::int32_t>;

// `parent` is an index in the finished tree, not in the row list: 0 is the root, and 1 the first
// row. `name` is only borrowed, so its text must live until makeTree() returns.
struct Row {
    const char* name;
    std::int32_t parent;
    ScanEntryFlags flags;
    std::int64_t logical = 0;
    std::int64_t allocated = 0;
    double modified = 0;
};

// A tree made the way a scan makes one: appended, aggregated, constructed.
ScanTree makeTree(const std::string& root, const std::vector<Row>& rows) {
    ScanTreeBuilder builder;
    builder.append(ScanEntry(root, -1, F::directory, 0, 0, 0, 0, 0, 0, 1, 1, 1));
    // The root has inode 1 and the rows count up from 2, so no two entries look like hard links to
    // one file.
    std::uint64_t inode = 2;
    for (const Row& row : rows) {
        builder.append(ScanEntry(row.name, row.parent, row.flags, row.logical, row.allocated, 0, 0, row.modified, 0,
                                 inode++, 1, 1));
    }
    // Rows give only an entry's own sizes; this adds them up into the parents and fills in the
    // counts that were passed as 0. It has to come after the last append and before the entries
    // are moved out.
    builder.aggregate();
    return ScanTree(root, std::move(builder.entries), std::move(builder.names), {}, 1.5, {}, std::nullopt,
                    std::nullopt);
}

TEST(ScanTree, RootAloneHasNoChildrenAndResolvesItsOwnPath) {
    // The trailing slash is dropped from the stored root path. Lookups also accept a trailing
    // slash and a "." component, and a negative index answers with the root's path instead of
    // failing.
    const ScanTree tree = makeTree("/data/root/", {});
    EXPECT_EQ(tree.rootPath(), "/data/root");
    EXPECT_TRUE(tree.children(0).empty());
    EXPECT_EQ(tree.depths(), std::vector<std::uint16_t>{0});
    EXPECT_EQ(tree.path(0), "/data/root");
    EXPECT_EQ(tree.path(-3), "/data/root");
    EXPECT_EQ(tree.index("/data/root"), 0);
    EXPECT_EQ(tree.index("/data/root/"), 0);
    EXPECT_EQ(tree.index("/data/./root"), 0);
}

TEST(ScanTree, IndexAndPathFollowWholeComponents) {
    const ScanTree tree = makeTree("/r", {
                                             {"a", 0, F::directory},      // 1
                                             {"b", 1, F::directory},      // 2
                                             {"file", 2, {}, 10, 10},     // 3
                                             {"a", 0, {}, 1, 1},          // 4: same name as 1, later
                                         });
    EXPECT_EQ(tree.index("/r/a/b/file"), 3);
    EXPECT_EQ(tree.path(3), "/r/a/b/file");
    EXPECT_EQ(tree.index("/r/a"), 1);  // the first child of that name
    // Paths with an unknown component, above the root, or sharing only leading characters with it
    // ("/rr" and "/r") give no index.
    EXPECT_EQ(tree.index("/r/x/b"), std::nullopt);
    EXPECT_EQ(tree.index("/"), std::nullopt);
    EXPECT_EQ(tree.index("/rr/a"), std::nullopt);
    EXPECT_EQ(tree.index("/r/A"), std::nullopt);  // names compare as bytes
    EXPECT_EQ(testing::childLists(tree), (std::vector<Indices>{{1, 4}, {2}, {3}, {}, {}}));
    EXPECT_EQ(tree.depths(), (std::vector<std::uint16_t>{0, 1, 2, 3, 1}));
}

// Child lists are stored packed: a bit per entry with a count per 64 entries,
// so lists must come out right for folders on either side of every word
// boundary and for entries whose parent is in another word; a list of
// consecutive entries is kept as a run, any other as stored indices.
TEST(ScanTree, ChildListsAcrossManyWordsMatchTheParentLinks) {
    std::vector<Row> rows;
    // The rows keep pointers into these strings, so all names are built before the first pointer
    // is taken, and the vector must not grow or go away before makeTree() returns.
    std::vector<std::string> names;
    names.reserve(400);
    for (int i = 1; i < 400; ++i) {
        std::string name = "n";
        name += std::to_string(i);
        names.push_back(std::move(name));
    }
    for (int i = 1; i < 400; ++i) {
        // Every seventh entry is a folder; each entry's parent is the nearest
        // folder at least 60 entries before it, else the root. Past 200 every
        // fifth entry goes to the root, so the root's list and some folders'
        // lists have gaps, and others lose only their first or last entry.
        int parent = i > 60 ? (i - 60) / 7 * 7 : 0;
        if (i > 200 && i % 5 == 0) parent = 0;
        rows.push_back({names[static_cast<std::size_t>(i - 1)].c_str(), parent, i % 7 == 0 ? F::directory : F{}, 1, 1});
    }
    const ScanTree tree = makeTree("/r", rows);
    std::vector<Indices> expected(400);
    // Built from the parent links alone, in rising order, so it is independent of how the tree
    // stores its lists. Entry 0 is left out as it is nobody's child.
    for (std::int32_t i = 1; i < 400; ++i) expected[static_cast<std::size_t>(tree.entry(i).parent)].push_back(i);
    EXPECT_EQ(testing::childLists(tree), expected);
    // Follows the chain worked out from the parent formula; 215 is a multiple of 5 past 200 and so
    // sits directly in the root.
    EXPECT_EQ(tree.index("/r/n63/n126/n189"), 189);
    EXPECT_EQ(tree.index("/r/n215"), 215);

    // The same lists handed over in another layout (later folders' lists
    // first, a count of zero with a stale start) keep their order.
    ScanTree::Parts parts;
    parts.rootPath = "/r";
    parts.entries = tree.entries();
    parts.names = tree.names();
    parts.childStart.assign(400, 0);
    parts.childCount.assign(400, 0);
    // Going from the last entry to the first puts later folders' lists in front, and the reverse
    // iterators also turn each list around. The start is noted before the list is added, so it
    // points at the list's first element.
    for (std::int32_t i = 399; i >= 0; --i) {
        const Indices& list = expected[static_cast<std::size_t>(i)];
        parts.childStart[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(parts.childIndex.size());
        parts.childCount[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(list.size());
        parts.childIndex.insert(parts.childIndex.end(), list.rbegin(), list.rend());
    }
    // Entry 5 is a file with no children. The start lies far beyond the 399 stored indices, so it
    // must not be used when the count is zero.
    parts.childStart[5] = 12345;
    const ScanTree assembled = ScanTree::assembled(std::move(parts));
    // The lists went in backwards, and the tree has to keep the order it was given instead of
    // sorting them by index.
    for (Indices& list : expected) std::reverse(list.begin(), list.end());
    EXPECT_EQ(testing::childLists(assembled), expected);
}

TEST(ScanTree, RootOfSlashJoinsWithoutDoubling) {
    // The root already ends in a slash, so a child's path must be "/Users" and not "//Users", and
    // lookups have to split such paths the same way.
    const ScanTree tree = makeTree("/", {{"Users", 0, F::directory}, {"me", 1, F::directory}});
    EXPECT_EQ(tree.path(1), "/Users");
    EXPECT_EQ(tree.path(2), "/Users/me");
    EXPECT_EQ(tree.index("/Users"), 1);
    EXPECT_EQ(tree.index("/Users/me/"), 2);
}

TEST(ScanTree, LargestFilesKeepsEarliestOfEqualSizesAndSkipsNonFiles) {
    // Entries 5 and 6 have the largest sizes but are inside a package and a symbolic link, so
    // neither is listed; nor is the package, which gets 900 bytes from its content.
    const ScanTree tree = makeTree("/r", {
                                             {"x", 0, {}, 5, 5},                                     // 1
                                             {"y", 0, {}, 5, 5},                                     // 2
                                             {"z", 0, {}, 5, 5},                                     // 3
                                             {"big.app", 0, {F::directory, F::package}, 0, 0},       // 4
                                             {"inner", 4, F::insidePackage, 900, 900},               // 5
                                             {"link", 0, F::symlink, 800, 800},                      // 6
                                             {"small", 0, {}, 1, 4096},                              // 7
                                         });
    EXPECT_TRUE(tree.largestFiles(0, 0, false).empty());
    EXPECT_EQ(tree.largestFiles(3, 0, false), (Indices{1, 2, 3}));
    // A full heap never takes a size equal to its smallest.
    EXPECT_EQ(tree.largestFiles(2, 0, false), (Indices{1, 2}));
    // The second argument is a smallest size: 2 shuts out the file of 1 byte, though the limit of
    // 10 has room for it.
    EXPECT_EQ(tree.largestFiles(10, 2, false), (Indices{1, 2, 3}));
    // With true, allocated sizes decide, and the file of 1 byte wins with its 4096.
    EXPECT_EQ(tree.largestFiles(1, 0, true), (Indices{7}));
}

TEST(ScanTree, CategoryQueriesCountFilesAndOutermostPackages) {
    // A package counts as one item of its own category, so icon.png inside it is no image. The
    // symbolic link counts nowhere, while a hidden file counts like others.
    const ScanTree tree = makeTree("/r", {
                                             {"Pictures", 0, F::directory},                       // 1
                                             {"a.jpg", 1, {}, 100, 100},                          // 2
                                             {"b.png", 1, {}, 300, 300},                          // 3
                                             {"Sub", 1, F::directory},                            // 4
                                             {"c.gif", 4, {}, 50, 50},                            // 5
                                             {"Tool.app", 0, {F::directory, F::package}, 0, 10},  // 6
                                             {"icon.png", 6, F::insidePackage, 500, 500},         // 7
                                             {"link.jpg", 0, F::symlink, 9, 9},                   // 8
                                             {"notes.txt", 0, {F::hidden}, 7, 7},                 // 9
                                         });
    EXPECT_EQ(tree.categoryFiles(FileCategory::image, 10, false), (Indices{3, 2, 5}));
    EXPECT_TRUE(tree.categoryFiles(FileCategory::image, 0, false).empty());
    EXPECT_EQ(tree.categoryFiles(FileCategory::application, 10, false), (Indices{6}));

    const auto folders = tree.categoryFolders(FileCategory::image, 10, false);
    // Each row is folder, bytes and number of files, counting only files directly inside: Pictures
    // has 100 + 300 from two, and the 50 in Sub stay with Sub. A limit of zero or less gives an
    // empty list.
    EXPECT_EQ(folders, (std::vector<ScanTree::CategoryFolder>{{1, 400, 2}, {4, 50, 1}}));
    EXPECT_TRUE(tree.categoryFolders(FileCategory::image, -1, false).empty());

    const std::vector<std::int64_t> totals = tree.categorySubtreeTotals(FileCategory::image, false);
    // One value per entry, here including everything below: Pictures has 100 + 300 + 50 = 450 and
    // passes it to the root. The package and its icon hold 0.
    EXPECT_EQ(totals, (std::vector<std::int64_t>{450, 450, 100, 300, 50, 50, 0, 0, 0, 0}));

    const auto byCategory = tree.categoryTotals();
    EXPECT_EQ(byCategory.at(FileCategory::image), (ScanTree::CategoryTotal{450, 450, 3}));
    // The package's total covers its content: 0 + 500 logical bytes, and its own 10 plus 500
    // allocated.
    EXPECT_EQ(byCategory.at(FileCategory::application), (ScanTree::CategoryTotal{500, 510, 1}));
    EXPECT_EQ(byCategory.at(FileCategory::document), (ScanTree::CategoryTotal{7, 7, 1}));
    // A category without files is absent from the map and not listed with zeros, so callers must
    // check before using at().
    EXPECT_FALSE(byCategory.contains(FileCategory::video));
}

TEST(ScanTree, CategorySumsStopAtTheLargestSizeInsteadOfWrapping) {
    const std::int64_t largest = std::numeric_limits<std::int64_t>::max();
    // Made by hand: a scan's own sums would overflow on these sizes already.
    const ScanTree tree("/r",
                        {ScanEntry("/r", -1, F::directory, largest, largest, 2, 1, 0, 0, 1, 1, 1),
                         ScanEntry("Pictures", 0, F::directory, largest, largest, 2, 0, 0, 0, 2, 1, 1),
                         ScanEntry("a.jpg", 1, {}, largest, largest, 0, 0, 0, 0, 3, 1, 1),
                         ScanEntry("b.jpg", 1, {}, largest, 1, 0, 0, 0, 0, 4, 1, 1)},
                        {}, 0, {}, std::nullopt, std::nullopt);
    // Logical sizes would add up to twice the largest value and allocated ones to the largest plus
    // 1; both must stay at the largest. The number of files is not affected.
    EXPECT_EQ(tree.categoryTotals().at(FileCategory::image), (ScanTree::CategoryTotal{largest, largest, 2}));
    EXPECT_EQ(tree.categorySubtreeTotals(FileCategory::image, false),
              (std::vector<std::int64_t>{largest, largest, largest, largest}));
    EXPECT_EQ(tree.categoryFolders(FileCategory::image, 1, true),
              (std::vector<ScanTree::CategoryFolder>{{1, largest, 2}}));
}

TEST(ScanTree, RowsWithEqualKeysKeepTheirOrderWhateverTheirNumber) {
    // Enough rows that an unstable sort would move equal ones.
    std::vector<Row> rows;
    // All rows share one name and size and take the dates 0, 1, 2 in turn, so neither name nor
    // size can settle a tie.
    for (int i = 0; i < 200; ++i) rows.push_back({"f", 0, {}, 1, 1, static_cast<double>(i % 3)});
    const ScanTree tree = makeTree("/r", rows);
    Indices byIndex;
    for (int modified = 0; modified < 3; ++modified) {
        // Collects the entries of one date in their original order: 1, 4, 7 and so on for date 0,
        // then 2, 5, 8 for date 1. The 1 added to the row number makes room for the root.
        for (int i = 0; i < 200; ++i) {
            if (i % 3 == modified) byIndex.push_back(i + 1);
        }
    }
    EXPECT_EQ(tree.sortedChildren(0, ScanTree::SortKey::modified, true, false), byIndex);
    Indices sameCount(200);
    for (int i = 0; i < 200; ++i) sameCount[static_cast<std::size_t>(i)] = i + 1;
    // Files all have a file count of 0, so the entire list is one tie and must come back
    // unchanged.
    EXPECT_EQ(tree.sortedChildren(0, ScanTree::SortKey::fileCount, true, false), sameCount);
}

TEST(ScanTree, SortedChildrenReverseWholeListWhenDescending) {
    const ScanTree tree = makeTree("/r", {
                                             {"b", 0, {}, 10, 10, 3},                     // 1
                                             {"a", 0, {}, 10, 10, 1},                     // 2
                                             {"c", 0, {}, 5, 5, 2},                       // 3
                                             {"Folder", 0, F::directory, 0, 0, 0},        // 4
                                             {"z.txt", 0, {}, 1, 1, 0},                   // 5
                                             {"file10", 0, {}, 1, 1, 0},                  // 6
                                             {"File9", 0, {}, 1, 1, 0},                   // 7
                                         });
    // The third argument asks for ascending order. The two lists mirror each other even among
    // equal sizes: entries 1 and 2, both 10 bytes, come as 1, 2 descending and 2, 1 ascending.
    EXPECT_EQ(tree.sortedChildren(0, ScanTree::SortKey::size, false, false), (Indices{1, 2, 3, 5, 6, 7, 4}));
    EXPECT_EQ(tree.sortedChildren(0, ScanTree::SortKey::size, true, false), (Indices{4, 7, 6, 5, 3, 2, 1}));
    // Files without an extension and folders have the empty kind and come first.
    EXPECT_EQ(tree.sortedChildren(0, ScanTree::SortKey::kind, true, false), (Indices{7, 4, 2, 1, 3, 6, 5}));
    // By name, case is ignored and digits compare as numbers, so File9 comes before file10 and
    // both before Folder.
    EXPECT_EQ(tree.sortedChildren(0, ScanTree::SortKey::name, true, false), (Indices{2, 1, 3, 7, 6, 4, 5}));
    // Four entries share the date 0 and keep their child order, 4 to 7.
    EXPECT_EQ(tree.sortedChildren(0, ScanTree::SortKey::modified, true, false), (Indices{4, 5, 6, 7, 2, 3, 1}));

    EXPECT_EQ(rawValue(ScanTree::SortKey::fileCount), "fileCount");
    // The text form of a key has to match exactly, case included; anything else gives no key.
    EXPECT_EQ(scanTreeSortKey("kind"), ScanTree::SortKey::kind);
    EXPECT_EQ(scanTreeSortKey("Size"), std::nullopt);
}

TEST(ScanTree, NamesSortInTheLocalesOrderThenByTheirBytes) {
    // The expected order depends on the locale, so it is fixed here and not left to the machine
    // running the test. Both lists are taken before the next call changes it again.
    UserLocale::setOverride("en_US");
    const ScanTree tree = makeTree("/r", {
                                             {"Zoo", 0, {}, 1, 1, 0},   // 1
                                             {"\xff", 0, {}, 1, 1, 0},  // 2
                                             {"b", 0, {}, 1, 1, 0},     // 3
                                             {"Été", 0, {}, 1, 1, 0},   // 4
                                             {"B", 0, {}, 1, 1, 0},     // 5
                                             {"\xfe", 0, {}, 1, 1, 0},  // 6
                                             {"ä", 0, {}, 1, 1, 0},     // 7
                                         });
    const Indices ascending = tree.sortedChildren(0, ScanTree::SortKey::name, true, false);
    const Indices descending = tree.sortedChildren(0, ScanTree::SortKey::name, false, false);
    UserLocale::setOverride("");
    // "B" and "b" are equal under the order; their bytes put "B" first.
    EXPECT_EQ(ascending, (Indices{7, 5, 3, 4, 1, 6, 2}));
    EXPECT_EQ(descending, (Indices{2, 6, 1, 4, 3, 5, 7}));
}

TEST(ScanTree, AncestorsAndStepToward) {
    const ScanTree tree = makeTree("/r", {
                                             {"a", 0, F::directory},   // 1
                                             {"b", 1, F::directory},   // 2
                                             {"c", 2, F::directory},   // 3
                                             {"f", 3, {}, 1, 1},       // 4
                                             {"other", 0, F::directory},  // 5
                                         });
    // The chain runs from the root down to the entry and includes both. An invalid index gives an
    // empty list.
    EXPECT_EQ(tree.ancestors(4), (Indices{0, 1, 2, 3, 4}));
    EXPECT_TRUE(tree.ancestors(-1).empty());
    EXPECT_EQ(tree.depth(4), 4);
    EXPECT_EQ(tree.depth(0), 0);
    // Walks from the second entry down toward the first and returns the first one on the way that
    // is not in the given set. With 1 and 2 in the set, the way 1, 2, 3, 4 gives 3.
    EXPECT_EQ(tree.stepToward(4, 0, {}), 1);
    EXPECT_EQ(tree.stepToward(4, 0, {1, 2}), 3);
    EXPECT_EQ(tree.stepToward(4, 0, {1, 2, 3}), 4);
    // The target is returned even when it is in the set itself.
    EXPECT_EQ(tree.stepToward(4, 0, {1, 2, 3, 4}), 4);
    // There is no step when the start is already the target, or when it is not among the target's
    // ancestors, as with folder 5.
    EXPECT_EQ(tree.stepToward(4, 4, {}), std::nullopt);
    EXPECT_EQ(tree.stepToward(4, 5, {}), std::nullopt);
}

TEST(ScanTree, LargestFoldersFiltersDepthAfterSelecting) {
    std::vector<Row> chain;
    const char* names[] = {"1", "2", "3", "4", "5", "6", "7", "8"};
    // Row i becomes entry i + 1 with entry i as its parent, which nests the folders eight deep.
    // Each adds 100 allocated bytes of its own, so folder 1 totals 800, folder 2 has 700, down to
    // 100 for folder 8.
    for (std::int32_t i = 0; i < 8; ++i) chain.push_back({names[i], i, F::directory, 0, 100});
    const ScanTree tree = makeTree("/r", chain);
    // The limit has room for all eight, but the second argument allows a depth of at most 2.
    // Without a value there is no depth limit, and the root is never in the list.
    EXPECT_EQ(tree.largestFolders(8, 2, true), (Indices{1, 2}));
    EXPECT_EQ(tree.largestFolders(3, std::nullopt, true), (Indices{1, 2, 3}));
    EXPECT_TRUE(tree.largestFolders(0, std::nullopt, true).empty());
}

TEST(ScanTree, SearchMatchesNamesIgnoringCaseButNotDiacritics) {
    const ScanTree tree = makeTree("/r", {
                                             {"Reports", 0, F::directory, 0, 0},                // 1
                                             {"summary.txt", 1, {}, 10, 10},                     // 2
                                             {"Quarterly report.pdf", 0, {}, 10, 100},          // 3
                                             {"résumé.txt", 0, {}, 10, 10},                      // 4
                                             {"RÉSUMÉ-old.txt", 0, {}, 10, 10},                  // 5
                                             {"x.app", 0, {F::directory, F::package}, 0, 0},     // 6
                                             {"report-inside", 6, F::insidePackage, 9, 9000},    // 7
                                             {"Quarterly report.pdf", 0, {}, 10, 5000},          // 8: equal sibling name
                                         });
    // Ordered by allocated size; the second of two equal names never passes.
    EXPECT_EQ(tree.search("REPORT", 500), (Indices{3, 1}));
    EXPECT_TRUE(tree.search("resume", 500).empty());
    // Upper and lower case match for accented letters too. Both results have 10 bytes and keep
    // their order in the tree.
    EXPECT_EQ(tree.search("résumé", 500), (Indices{4, 5}));
    EXPECT_EQ(tree.search("report", 1), (Indices{3}));
    EXPECT_TRUE(tree.search("report", 0).empty());
    EXPECT_EQ(tree.search("summary", 10), (Indices{2}));  // its own name, not its folder's
}

TEST(ScanTree, SearchStopsWhenCancelled) {
    std::vector<Row> rows;
    for (int i = 0; i < 70000; ++i) rows.push_back({"match", 0, {}, 1, 1});
    const ScanTree tree = makeTree("/r", rows);
    std::stop_source source;
    // Runs without a token and finds a match, so the empty result below can only come from the
    // request to stop.
    EXPECT_EQ(tree.search("match", 1).size(), 1u);
    source.request_stop();
    // The stop was requested before the call, and a cancelled search returns nothing instead of a
    // partial list.
    EXPECT_TRUE(tree.search("match", 10, source.get_token()).empty());
}

TEST(ScanTree, CopyingConstructorOwnsItsNamesAndCountsUnlistedFolders) {
    std::vector<ScanEntry> entries;
    {
        // The entries are built on these local strings. Both are overwritten once the tree exists
        // but stay alive, so a tree still reading from them would show X and Y in its paths
        // instead of the original names.
        std::string root = "/r";
        std::string cloud = "Cloud";
        entries.emplace_back(root, -1, F::directory, 0, 0, 0, 0, 0, 0, 1, 1, 1);
        entries.emplace_back(cloud, 0, ScanEntryFlags{F::directory, F::dataless}, 0, 0, 0, 0, 0, 0, 2, 1, 1);
        const ScanTree tree("/r", entries, {}, 0, {}, std::nullopt, std::nullopt);
        root.assign("XXXXXXXX");
        cloud.assign("YYYYYYYY");
        EXPECT_EQ(tree.path(1), "/r/Cloud");
        // The folder flagged dataless is the one counted; the root, a plain folder that is just as
        // empty of files, is not.
        EXPECT_EQ(tree.unlistedFolderCount(), 1);
    }
}

}  // namespace
}  // namespace kestrune
