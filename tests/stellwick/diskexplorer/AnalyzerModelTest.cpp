/*
 * Tests the state behind the disk explorer without drawing anything: focus, history, selection,
 * expanded folders, basket, highlight and search. A context supplies the scan tree and the size
 * setting, and the model addresses entries by their index in that tree. Indices change when a tree
 * is replaced, so after setTree a test calls either reset, for a fresh start, or carryOver with
 * the old and new tree, which finds the surviving entries again. History and basket hold paths
 * instead, which may name something the current tree lacks. Searches start after a pause, so their
 * results are awaited.
 */
#include "Stellwick/diskexplorer/AnalyzerModel.hpp"

#include <gtest/gtest.h>

#include "tests/stellwick/diskexplorer/DiskExplorerFixtures.hpp"

namespace stellwick {
namespace {

using F = kestrune::ScanEntryFlags;
using Indices = std::vector<std::int32_t>;
using IndexSet = std::set<std::int32_t>;
using testing::makeTree;

// /r
//   A/ (1)  B/ (2)  C/ (3)  deep.txt (4)     B/b.txt (5)    A/a.png (6)
//   Z.app (7, package) inner (8)   zero/ (9) empty.txt (10)   top.txt (11)
std::vector<testing::TreeRow> fixtureRows() {
    // A row gives its name, the index of its parent, its flags and its size. Rows are numbered
    // from 1 in the order written, with 0 for the root, so inserting one shifts the numbers used
    // throughout the tests.
    return {
        {"A", 0, F::directory},                   // 1
        {"B", 1, F::directory},                   // 2
        {"C", 2, F::directory},                   // 3
        {"deep.txt", 3, {}, 10},                  // 4
        {"b.txt", 2, {}, 20},                     // 5
        {"a.png", 1, {}, 30},                     // 6
        {"Z.app", 0, {F::directory, F::package}}, // 7
        {"inner", 7, {}, 5},                      // 8
        {"zero", 0, F::directory},                // 9
        {"empty.txt", 9, {}, 0},                  // 10
        {"top.txt", 0, {}, 40},                   // 11
    };
}

// The model refers to the context, which therefore has to be declared first and destroyed last.
// The tree is set before the reset so that the model starts on it.
struct AnalyzerModelWithTree : ::testing::Test {
    SimpleAnalyzerContext context;
    AnalyzerModel model{context};
    AnalyzerModelWithTree() {
        context.setTree(makeTree("/r", fixtureRows()));
        model.reset();
    }
};

TEST(AnalyzerModel, FreshModelShowsTheRootSortedBySizeDescending) {
    SimpleAnalyzerContext context;
    const AnalyzerModel model(context);
    EXPECT_EQ(model.focusIndex(), 0);
    EXPECT_TRUE(model.selection().empty());
    EXPECT_EQ(model.expanded(), IndexSet{0});
    EXPECT_EQ(model.treemapDepth(), 3);
    EXPECT_EQ(model.sortKey(), AnalyzerModel::SortKey::size);
    EXPECT_FALSE(model.ascending());
    EXPECT_FALSE(model.highlightCategory());
    // Without a tree the queries must answer with empty lists, even for the root index.
    EXPECT_TRUE(model.breadcrumbs().empty());  // no tree yet
    EXPECT_TRUE(model.children(0).empty());
}

TEST_F(AnalyzerModelWithTree, NavigationRecordsHistoryAndStepsBackAndForward) {
    // The last argument says whether the step enters the history. The back stack receives the
    // folder being left, so going to A and then B leaves "/r" and "/r/A" on it. Both folders also
    // become expanded.
    model.navigate(1, std::nullopt, true);
    model.navigate(2, 5, true);
    EXPECT_EQ(model.focusIndex(), 2);
    EXPECT_EQ(model.selection(), IndexSet{5});
    EXPECT_EQ(model.expanded(), (IndexSet{0, 1, 2}));
    EXPECT_EQ(model.backStack(), (std::vector<std::string>{"/r", "/r/A"}));
    EXPECT_EQ(model.breadcrumbs(), (Indices{0, 1, 2}));

    model.goBack();
    EXPECT_EQ(model.focusIndex(), 1);
    EXPECT_TRUE(model.selection().empty());
    EXPECT_EQ(model.forwardStack(), std::vector<std::string>{"/r/A/B"});
    model.goForward();
    EXPECT_EQ(model.focusIndex(), 2);
    EXPECT_TRUE(model.forwardStack().empty());

    // The focused folder again records nothing but still replaces the selection.
    int history = 0;
    QObject::connect(&model, &AnalyzerModel::historyChanged, [&] { ++history; });
    model.navigate(2, 3, true);
    EXPECT_EQ(history, 0);
    EXPECT_EQ(model.selection(), IndexSet{3});
    // An index one past the end does nothing.
    model.navigate(model.tree()->entryCount(), std::nullopt, true);
    EXPECT_EQ(model.focusIndex(), 2);
}

TEST_F(AnalyzerModelWithTree, GoUpSelectsTheFormerFocusAndDoesNothingAtTheRoot) {
    model.goUp();
    EXPECT_EQ(model.focusIndex(), 0);
    EXPECT_TRUE(model.backStack().empty());
    // Passing false leaves the back stack empty, so the one path found on it below was put there
    // by goUp itself.
    model.navigate(3, std::nullopt, false);
    model.goUp();
    EXPECT_EQ(model.focusIndex(), 2);
    EXPECT_EQ(model.selection(), IndexSet{3});
    EXPECT_EQ(model.backStack(), std::vector<std::string>{"/r/A/B/C"});
}

TEST_F(AnalyzerModelWithTree, GoBackDiscardsPathsThatVanishedAndKeepsTheFocusWhenNoneIsLeft) {
    model.navigate(1, std::nullopt, true);
    model.navigate(2, std::nullopt, true);
    // Keeps the old tree alive past setTree, because carryOver needs both trees to translate
    // indices.
    const auto old = model.tree();
    // The same scan updated: only the root's top file is left.
    context.setTree(makeTree("/r", {{"top.txt", 0, {}, 40}}));
    model.carryOver(*old, *model.tree());
    EXPECT_EQ(model.focusIndex(), 0);
    context.setTree(makeTree("/elsewhere", {{"top.txt", 0, {}, 40}}));
    // The stack holds "/r" and "/r/A", and neither exists under "/elsewhere". Both are thrown
    // away, and since no step took place the forward stack gets nothing.
    model.goBack();
    EXPECT_TRUE(model.backStack().empty());
    EXPECT_TRUE(model.forwardStack().empty());
    EXPECT_EQ(model.focusIndex(), 0);
}

TEST_F(AnalyzerModelWithTree, CarryOverKeepsTheNearestSurvivingFolderAndDropsVanishedEntries) {
    model.navigate(3, 4, true);  // focus C, select deep.txt
    model.setSelection({4, 6, 11});
    model.addToBasket({"/r/A/B/b.txt", "/r/top.txt", "/r/gone"});
    const auto old = model.tree();
    // B with everything in it was moved to the Trash: indices shift.
    context.setTree(makeTree("/r", {
                                       {"A", 0, F::directory},     // 1
                                       {"a.png", 1, {}, 30},       // 2
                                       {"top.txt", 0, {}, 40},     // 3
                                   }));
    // Entries are matched by path: a.png moves from index 6 to 2 and top.txt from 11 to 3, while
    // deep.txt is dropped from the selection. In the basket b.txt vanished and "/r/gone" was in
    // neither tree, so one path remains.
    model.carryOver(*old, *model.tree());
    EXPECT_EQ(model.focusIndex(), 1);  // C and B are gone: their grandparent A
    EXPECT_EQ(model.selection(), (IndexSet{2, 3}));
    EXPECT_EQ(model.expanded(), (IndexSet{0, 1}));
    EXPECT_EQ(model.basket(), std::vector<std::string>{"/r/top.txt"});
    EXPECT_FALSE(model.hoveredRow());
}

TEST_F(AnalyzerModelWithTree, ChartHoverTintsTheRowTheTableShows) {
    struct Case {
        const char* name;
        IndexSet expanded;
        std::int32_t hovered;
        std::optional<std::int32_t> row;
    };
    // The table has a row only for entries whose ancestors are open. With just the root open,
    // deep.txt is represented by A, its closest ancestor with a row; with the whole chain open it
    // has its own. The focused folder is not a row of its own table.
    const Case cases[] = {
        {"three levels down, nothing open", {0}, 4, 1},
        {"three levels down, all open", {0, 1, 2, 3}, 4, 4},
        {"the focused folder itself", {0}, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.setExpanded(c.expanded);
        model.setChartHover(c.hovered);
        EXPECT_EQ(model.hoveredRow(), c.row);
    }
    model.setChartHover(std::nullopt);
    EXPECT_FALSE(model.hoveredRow());
}

TEST_F(AnalyzerModelWithTree, SelectFromChartOpensTheAncestorsAndRevealsOnlyAnEntry) {
    model.selectFromChart(4);
    EXPECT_EQ(model.selection(), IndexSet{4});
    EXPECT_EQ(model.expanded(), (IndexSet{0, 1, 2, 3}));
    // The counter tells the table to scroll to the selection. Clearing the selection leaves it
    // alone, as there is nothing to scroll to.
    EXPECT_EQ(model.revealCount(), 1);
    model.selectFromChart(std::nullopt);
    EXPECT_TRUE(model.selection().empty());
    EXPECT_EQ(model.revealCount(), 1);
}

TEST_F(AnalyzerModelWithTree, ActivateOpensFoldersAndSelectsEverythingElse) {
    // Z.app carries the directory flag too, but the package flag decides: it is selected like a
    // file and the focus stays.
    model.activate(7);  // a package
    EXPECT_EQ(model.focusIndex(), 0);
    EXPECT_EQ(model.selection(), IndexSet{7});
    model.activate(11);  // a file
    EXPECT_EQ(model.selection(), IndexSet{11});
    model.activate(1);
    EXPECT_EQ(model.focusIndex(), 1);
    EXPECT_TRUE(model.selection().empty());
}

TEST_F(AnalyzerModelWithTree, SharesAndTopLevelSelectionMembers) {
    // Exact sizes are needed here. With allocated sizes the three files in A take 4,096 bytes
    // each, and a.png would be a third of A instead of half.
    context.setUseAllocatedSize(false);
    EXPECT_DOUBLE_EQ(model.fractionOfParent(0), 1);
    EXPECT_DOUBLE_EQ(model.fractionOfParent(10), 0);  // a child of an empty folder
    EXPECT_DOUBLE_EQ(model.fractionOfParent(6), 0.5);  // 30 of A's 60
    // An entry inside another selected entry is left out: a.png lies in A, and deep.txt lies in B
    // by way of C. The result holds indices.
    EXPECT_EQ(model.selectedPaths({1, 6, 11}), (Indices{1, 11}));
    EXPECT_EQ(model.selectedPaths({4, 2}), (Indices{2}));
}

TEST_F(AnalyzerModelWithTree, HighlightTotalsFollowTheCategoryAndTheSizeSetting) {
    int totals = 0;
    QObject::connect(&model, &AnalyzerModel::highlightTotalsChanged, [&] { ++totals; });
    model.setHighlightCategory(kestrune::FileCategory::image);
    EXPECT_EQ(model.highlightBytes(1), 4096);  // a.png, allocated
    context.setUseAllocatedSize(false);
    EXPECT_EQ(model.highlightBytes(0), 30);
    EXPECT_EQ(model.highlightBytes(11), 0);
    // No value differs from the zero above: index 11 is an entry without images, index 12 is no
    // entry at all.
    EXPECT_FALSE(model.highlightBytes(12));  // not an entry of this tree
    model.setHighlightCategory(kestrune::FileCategory::image);
    // The count covers both calls with the image category and the size switch between them, so the
    // switch must not cause a second computation either.
    EXPECT_EQ(totals, 1);  // an equal value recomputes nothing

    // A reset keeps the chosen category but computes its totals for the new tree. The context
    // still uses exact sizes, hence 7 and not 4,096.
    context.setTree(makeTree("/other", {{"b.jpg", 0, {}, 7}}));
    model.reset();
    EXPECT_EQ(model.highlightCategory(), kestrune::FileCategory::image);
    EXPECT_EQ(model.highlightBytes(0), 7);
    model.setHighlightCategory(std::nullopt);
    EXPECT_FALSE(model.highlightTotals());
    EXPECT_FALSE(model.highlightBytes(0));
}

TEST_F(AnalyzerModelWithTree, SearchWaitsForTheLastTextAndLeavesSearchModeForShortTexts) {
    // Blanks at the ends are removed first, which leaves one character, too short to search. The
    // two characters of ".t" are enough.
    model.search(" t\t");
    EXPECT_FALSE(model.isSearching());
    EXPECT_FALSE(model.searchResults());

    model.search("  .t ");
    EXPECT_TRUE(model.isSearching());
    model.search(".tx");  // typed within the pause: only this text searches
    ASSERT_TRUE(testing::waitUntil([&] { return !model.isSearching(); }));
    ASSERT_TRUE(model.searchResults());
    // The three non-empty files all occupy 4,096 bytes, so their indices decide; the empty file
    // comes last despite its lower index.
    EXPECT_EQ(*model.searchResults(), (Indices{4, 5, 11, 10}));  // largest allocated first, ties by index

    model.search("x");
    EXPECT_FALSE(model.searchResults());
}

TEST_F(AnalyzerModelWithTree, SearchOfAReplacedTreeDeliversNothingAndResetSearchesAgain) {
    model.search("top");
    context.setTree(makeTree("/r", {{"other", 0, {}, 1}}));
    // Twice the pause is long enough for the delayed search to have fired. Its result belongs to
    // the old tree and is discarded, and the model keeps reporting a search until the reset starts
    // one for the current text.
    testing::spinEvents(AnalyzerModel::searchPauseMs * 2);
    EXPECT_FALSE(model.searchResults());  // the old tree's result was dropped
    EXPECT_TRUE(model.isSearching());

    model.setSearchText("ot");
    model.reset();
    ASSERT_TRUE(testing::waitUntil([&] { return !model.isSearching(); }));
    EXPECT_EQ(model.searchResults(), std::optional(Indices{1}));
}

TEST_F(AnalyzerModelWithTree, RevealingASearchResultLeavesSearchModeAndShowsIt) {
    model.setSearchText("b.t");
    model.search("b.t");
    ASSERT_TRUE(testing::waitUntil([&] { return !model.isSearching(); }));
    model.revealSearchResult(5);
    EXPECT_EQ(model.searchText(), "");
    EXPECT_FALSE(model.searchResults());
    // For a file the parent becomes the focus and the file is selected; for a folder, as with C
    // below, the folder itself is both.
    EXPECT_EQ(model.focusIndex(), 2);
    EXPECT_EQ(model.selection(), IndexSet{5});
    EXPECT_EQ(model.revealCount(), 1);
    model.revealSearchResult(3);
    EXPECT_EQ(model.focusIndex(), 3);
    EXPECT_EQ(model.selection(), IndexSet{3});
}

TEST_F(AnalyzerModelWithTree, BasketKeepsOnePathEachAndCountsNestedItemsOnce) {
    model.addToBasket({"/r/A", "/r/A"});
    model.addToBasket({"/r/A/a.png", "/r/Ab", "/r/gone"});
    EXPECT_EQ(model.basket(), (std::vector<std::string>{"/r/A", "/r/A/a.png", "/r/Ab", "/r/gone"}));
    // Only a real path prefix counts as nesting: a.png lies in "/r/A", but "/r/Ab" merely starts
    // with the same letters. Paths missing from the tree stay in the basket and add nothing to its
    // size. Once A is removed, a.png counts for itself again.
    EXPECT_EQ(model.basketRoots(), (std::vector<std::string>{"/r/A", "/r/Ab", "/r/gone"}));
    EXPECT_EQ(model.basketSize(), model.tree()->entry(1).allocatedSize);
    model.removeFromBasket("/r/A");
    EXPECT_EQ(model.basketSize(), 4096);
}

TEST_F(AnalyzerModelWithTree, PreviewAndNewItemFolderDependOnTheKindOfEntry) {
    model.quickLookEntry(1);
    EXPECT_FALSE(model.quickLookPath());
    model.quickLookEntry(7);
    EXPECT_EQ(model.quickLookPath(), "/r/Z.app");
    model.navigate(2, std::nullopt, false);
    // A file leads to its parent and a folder to itself; without an entry the focused folder is
    // used.
    EXPECT_EQ(model.folderForNewItem(6), 1);
    EXPECT_EQ(model.folderForNewItem(3), 3);
    EXPECT_EQ(model.folderForNewItem(std::nullopt), 2);
}

}  // namespace
}  // namespace stellwick
