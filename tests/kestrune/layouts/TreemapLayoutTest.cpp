/*
 * Checks how a folder's contents become nested rectangles, and how a point finds its tile.
 * squarify divides one rectangle among plain numbers, compute turns a tree into a flat list of
 * tiles with a folder ahead of what is nested in it, and tileAt searches such a list. The tests of
 * compute and tileAt name entries by their place in the tree, where the root is 0.
 */
#include "Kestrune/layouts/TreemapLayout.hpp"

#include <gtest/gtest.h>

#include "tests/kestrune/layouts/LayoutTestTrees.hpp"

namespace kestrune {
namespace {

using F = ScanEntryFlags;
using testing::makeLayoutTree;

// Compares with a tolerance because fractions such as 12/7 have no exact binary form. The size
// assertion leaves this helper on a mismatch, so the loop does not read past the shorter list.
void expectNear(const std::vector<LayoutRect>& actual, const std::vector<LayoutRect>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(actual[i].x, expected[i].x, 1e-9);
        EXPECT_NEAR(actual[i].y, expected[i].y, 1e-9);
        EXPECT_NEAR(actual[i].width, expected[i].width, 1e-9);
        EXPECT_NEAR(actual[i].height, expected[i].height, 1e-9);
    }
}

TEST(TreemapLayout, SquarifyPlacesRowsAlongTheShorterSideLargestFirst) {
    struct Case {
        const char* name;
        std::vector<double> values;
        LayoutRect bounds;
        std::vector<LayoutRect> expected;
    };
    // In the first case the values add up to 24, the area of 6 × 4, so each value is its own area.
    // The shorter side is 4: the two sixes fill a column 12 / 4 = 3 wide. In the 3 × 4 that is
    // left, 4 and 3 share a row 7/3 high, and 2, 2 and 1 stand side by side in the last 5/3.
    // Results stay in the order of the input, so a value of zero or less still has its slot,
    // holding an empty rectangle.
    const Case cases[] = {
        {"the classic fixture",
         {6, 6, 4, 3, 2, 2, 1},
         {0, 0, 6, 4},
         {{0, 0, 3, 2},
          {0, 2, 3, 2},
          {3, 0, 12.0 / 7, 7.0 / 3},
          {33.0 / 7, 0, 9.0 / 7, 7.0 / 3},
          {3, 7.0 / 3, 6.0 / 5, 5.0 / 3},
          {4.2, 7.0 / 3, 6.0 / 5, 5.0 / 3},
          {5.4, 7.0 / 3, 3.0 / 5, 5.0 / 3}}},
        {"equal values side by side", {1, 1}, {0, 0, 2, 1}, {{0, 0, 1, 1}, {1, 0, 1, 1}}},
        {"zero and negative values keep zero rectangles",
         {3, 0, -1, 1},
         {0, 0, 4, 1},
         {{0, 0, 3, 1}, {}, {}, {3, 0, 1, 1}}},
        {"one value fills a rectangle away from the origin", {5}, {10, 20, 30, 40}, {{10, 20, 30, 40}}},
        {"all zero", {0, 0}, {0, 0, 4, 4}, {{}, {}}},
        {"no width", {1, 2}, {0, 0, 0, 4}, {{}, {}}},
        {"no values", {}, {0, 0, 4, 4}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectNear(TreemapLayout::squarify(c.values, c.bounds), c.expected);
    }
}

TEST(TreemapLayout, FoldersNestOnlyWithRoomForTheHeaderAndBelowTheDepth) {
    const ScanTree tree = makeLayoutTree({
        {"dir", 0, F::directory},                 // 1
        {"a", 1, {}, 30},                         // 2
        {"b", 1, {}, 10},                         // 3
        {"pkg", 0, {F::directory, F::package}},  // 4 (gets no room: only sized 0 below)
    });
    struct Case {
        const char* name;
        LayoutRect bounds;
        int depth;
        std::size_t tiles;
    };
    // One tile means dir alone, three mean dir with a and b inside it. Width and height each have
    // a limit of their own, and failing either one keeps the folder closed.
    const Case cases[] = {
        {"exactly 16 wide has no room", {0, 0, 16, 31}, 3, 1},
        {"16.5 by 31 nests", {0, 0, 16.5, 31}, 3, 3},
        {"30 high leaves no room below the header", {0, 0, 16.5, 30}, 3, 1},
        {"depth 1 never nests", {0, 0, 100, 100}, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto tiles = TreemapLayout::compute(tree, 0, c.depth, true, 6000, c.bounds, 4, 2, 14);
        EXPECT_EQ(tiles.size(), c.tiles);
        ASSERT_FALSE(tiles.empty());
        // pkg adds up to 0 and gets no tile, so dir fills the bounds whole.
        EXPECT_EQ(tiles[0], (TreemapTile{1, c.bounds, 0}));
    }
    // The nested tiles fill the inner rectangle below the header band.
    const auto nested = TreemapLayout::compute(tree, 0, 2, true, 6000, {0, 0, 40, 56}, 4, 2, 14);
    ASSERT_EQ(nested.size(), 3u);
    // The inner rectangle starts 2 from the left and 14 from the top, and is 40 − 2 × 2 = 36 wide
    // and 56 − 14 − 2 = 40 high. Sizes 30 and 10 split that height into 30 and 10, so b starts at
    // 14 + 30 = 44.
    EXPECT_EQ(nested[1], (TreemapTile{2, {2, 14, 36, 30}, 1}));
    EXPECT_EQ(nested[2], (TreemapTile{3, {2, 44, 36, 10}, 1}));
}

TEST(TreemapLayout, PackagesAndTinyTilesGetNothingNested) {
    const ScanTree tree = makeLayoutTree({
        {"pkg", 0, {F::directory, F::package}},  // 1
        {"inner", 1, {}, 1000},                   // 2
        {"dot", 0, {}, 1},                        // 3: far below 1 × 1
        {"dir", 0, F::directory},                 // 4
        {"tiny", 4, {}, 1},                       // 5
    });
    const auto tiles = TreemapLayout::compute(tree, 0, 5, true, 6000, {0, 0, 100, 100}, 4, 2, 14);
    // pkg has 1000 of the total 1002, which leaves dot and dir a strip about 0.2 wide. Neither
    // gets a tile, so tiny is not reached, and inner stays hidden because a package is not opened.
    ASSERT_EQ(tiles.size(), 1u);
    EXPECT_EQ(tiles[0].entryIndex, 1);
    // Entry 3 is a file, which has no children to lay out.
    EXPECT_TRUE(TreemapLayout::compute(tree, 3, 5, true, 6000, {0, 0, 100, 100}, 4, 2, 14).empty());
}

TEST(TreemapLayout, TileCapKeepsDepthFirstOrderWithSiblingsInChildOrder) {
    const ScanTree tree = makeLayoutTree({
        {"small", 0, {}, 100},      // 1
        {"dir", 0, F::directory},   // 2
        {"x", 2, {}, 400},          // 3
        {"y", 2, {}, 500},          // 4
        {"last", 0, {}, 200},       // 5
    });
    const LayoutRect bounds{0, 0, 400, 400};
    const auto all = TreemapLayout::compute(tree, 0, 3, true, 6000, bounds, 4, 2, 14);
    std::vector<std::int32_t> order;
    for (const TreemapTile& tile : all) order.push_back(tile.entryIndex);
    // Size does not decide the order of the list: small with 100 comes ahead of dir with 900,
    // because siblings keep their order in the tree.
    EXPECT_EQ(order, (std::vector<std::int32_t>{1, 2, 3, 4, 5}));

    // A capped result must equal the start of the full list, rectangles included. For example, a
    // cap of 3 ends after x, inside dir, and leaves the tiles before it unchanged.
    for (std::size_t cap = 0; cap <= all.size(); ++cap) {
        SCOPED_TRACE(cap);
        const auto capped = TreemapLayout::compute(tree, 0, 3, true, cap, bounds, 4, 2, 14);
        EXPECT_EQ(capped, std::vector<TreemapTile>(all.begin(), all.begin() + static_cast<long>(cap)));
    }
}

TEST(TreemapLayout, TileAtFindsTheDeepestTileAndPrefersFoldersWhenAsked) {
    const ScanTree tree = makeLayoutTree({
        {"dir", 0, F::directory},  // 1
        {"file", 1, {}, 10},       // 2
        {"top", 0, {}, 10},        // 3
    });
    // The second tile lies inside the first and leaves its top 14 free as the header band. The
    // first and third meet at x = 50.
    const std::vector<TreemapTile> tiles = {
        {1, {0, 0, 50, 100}, 0},
        {2, {2, 14, 46, 84}, 1},
        {3, {50, 0, 1, 100}, 0},  // too thin to paint, still hit
    };
    struct Case {
        const char* name;
        LayoutPoint point;
        bool preferFolders;
        std::optional<std::int32_t> entry;
    };
    // A tile includes its left edge but not its right one, so x = 50 already belongs to the thin
    // tile. Preferring folders changes the answer only where a folder's tile lies under the point.
    const Case cases[] = {
        {"a nested file", {10, 50}, false, 2},
        {"a nested file, folders preferred", {10, 50}, true, 1},
        {"the header band is the folder", {10, 5}, false, 1},
        {"a thin tile", {50.5, 50}, false, 3},
        {"a file tile where no folder covers it", {50.5, 50}, true, 3},
        {"a shared edge belongs to the right tile", {50, 50}, false, 3},
        {"outside every tile", {80, 50}, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Tiles name their entries by index, so the tree is passed along to tell folders from
        // files.
        const auto tile = TreemapLayout::tileAt(tiles, c.point, tree, c.preferFolders);
        EXPECT_EQ(tile ? std::optional(tile->entryIndex) : std::nullopt, c.entry);
    }
}

}  // namespace
}  // namespace kestrune
