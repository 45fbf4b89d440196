/*
 * Checks how a folder's descendants become rings of arcs, and how a point is led back to its arc.
 * The layout tests build a small tree and compare the segments from SunburstLayout::compute by
 * content, ring and angle. The root is entry 0, so the first row of a tree is entry 1, the next
 * entry 2 and so on. Angles are in radians and run clockwise from straight up. The geometry tests
 * use hand-written segments or none, so they do not depend on the layout.
 */
#include "Kestrune/layouts/SunburstLayout.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "tests/kestrune/layouts/LayoutTestTrees.hpp"

namespace kestrune {
namespace {

using F = ScanEntryFlags;
using testing::makeLayoutTree;
using Segment = SunburstSegment;
using Entry = SunburstSegment::Entry;
using Remainder = SunburstSegment::Remainder;

constexpr double pi = std::numbers::pi;

// Keeps the segments of one ring in the order they came in.
std::vector<Segment> ring(const std::vector<Segment>& segments, int number) {
    std::vector<Segment> result;
    for (const Segment& segment : segments) {
        if (segment.ring == number) result.push_back(segment);
    }
    return result;
}

TEST(SunburstLayout, ChildrenShareTheCircleLargestFirstWithTiesByIndex) {
    // Sizes 20, 50, 0, 30: the empty child is never drawn.
    const ScanTree tree = makeLayoutTree({
        {"c", 0, {}, 20},  // 1
        {"a", 0, {}, 50},  // 2
        {"z", 0, {}, 0},   // 3
        {"b", 0, {}, 30},  // 4
    });
    // The sizes add up to 100, so 50 takes half the circle, 30 the next 0.6π and 20 the last 0.4π.
    // Entry holds the row's place in the tree, not its rank by size.
    const std::vector<Segment> expected = {
        {Entry{2}, 0, pi, 0},
        {Entry{4}, pi, 1.6 * pi, 0},
        {Entry{1}, 1.6 * pi, 2 * pi, 0},
    };
    // The arguments after the tree are the folder's index, the number of rings, whether allocated
    // sizes count, and the smallest angle that keeps a segment of its own.
    const std::vector<Segment> segments = SunburstLayout::compute(tree, 0, 3, true, 0.012);
    ASSERT_EQ(segments.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(segments[i].content, expected[i].content);
        EXPECT_NEAR(segments[i].startAngle, expected[i].startAngle, 1e-12);
        EXPECT_NEAR(segments[i].endAngle, expected[i].endAngle, 1e-12);
        EXPECT_EQ(segments[i].ring, 0);
    }

    const ScanTree ties = makeLayoutTree({{"x", 0, {}, 10}, {"y", 0, {}, 30}, {"w", 0, {}, 10}});
    const std::vector<Segment> tied = SunburstLayout::compute(ties, 0, 1, true, 0);
    ASSERT_EQ(tied.size(), 3u);
    // y leads with 30. x and w both have 10, so the lower index, 1, comes before 3.
    EXPECT_EQ(tied[0].content, Segment::Content{Entry{2}});
    EXPECT_EQ(tied[1].content, Segment::Content{Entry{1}});
    EXPECT_EQ(tied[2].content, Segment::Content{Entry{3}});
}

TEST(SunburstLayout, OwnSizeLargerThanItsChildrenLeavesTheRestOfTheArcEmpty) {
    // The root's total is 100 of its own plus 60 and 40, so 200. a gets 60/200 of 2π, which is
    // 0.6π, and b ends at π; the other half of the circle has no segment.
    const ScanTree tree = makeLayoutTree({{"a", 0, {}, 60}, {"b", 0, {}, 40}}, 100);
    const std::vector<Segment> segments = SunburstLayout::compute(tree, 0, 3, true, 0.012);
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_DOUBLE_EQ(segments[0].endAngle, 0.6 * pi);
    EXPECT_DOUBLE_EQ(segments[1].endAngle, pi);
}

TEST(SunburstLayout, SizeKindFollowsTheAllocatedFlag) {
    // a is 10 logical and 90 allocated, b the reverse, so the flag alone decides which of them is
    // larger and comes first.
    const ScanTree tree = makeLayoutTree({{"a", 0, {}, 10, 90}, {"b", 0, {}, 90, 10}});
    EXPECT_EQ(SunburstLayout::compute(tree, 0, 1, true, 0).front().content, Segment::Content{Entry{1}});
    EXPECT_EQ(SunburstLayout::compute(tree, 0, 1, false, 0).front().content, Segment::Content{Entry{2}});
}

TEST(SunburstLayout, ChildrenBelowTheMinimumAngleMergeIntoOneRemainder) {
    // Total 1000: child angles are size × 2π / 1000.
    const ScanTree tree = makeLayoutTree({
        {"big", 0, {}, 900},  // 1
        {"mid", 0, {}, 50},   // 2
        {"s1", 0, {}, 30},    // 3
        {"s2", 0, {}, 20},    // 4
    });
    const double midAngle = 50 * 2 * pi / 1000;
    struct Case {
        const char* name;
        double minimumAngle;
        std::vector<Segment::Content> contents;
    };
    // A Remainder holds the parent's index, the number of merged children and their summed size.
    // With the minimum at mid's own angle, only s1 and s2 merge: 2 items, 50 in all. nextafter
    // raises the minimum by the smallest possible step, and mid joins them: 3 items, 100 in all.
    // Together the two cases pin the comparison to strictly smaller.
    const Case cases[] = {
        {"exactly the minimum keeps its own segment", midAngle, {Entry{1}, Entry{2}, Remainder{0, 2, 50}}},
        {"just below starts the remainder", std::nextafter(midAngle, 1.0), {Entry{1}, Remainder{0, 3, 100}}},
        {"a minimum of 0 never merges", 0, {Entry{1}, Entry{2}, Entry{3}, Entry{4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Segment> segments = SunburstLayout::compute(tree, 0, 1, true, c.minimumAngle);
        std::vector<Segment::Content> contents;
        for (const Segment& segment : segments) contents.push_back(segment.content);
        EXPECT_EQ(contents, c.contents);
        ASSERT_FALSE(segments.empty());
        EXPECT_NEAR(segments.back().endAngle, 2 * pi, 1e-12);  // the remainder closes the circle
    }
}

TEST(SunburstLayout, FoldersRecurseDepthFirstWithinTheirArcUpToTheDepth) {
    const ScanTree tree = makeLayoutTree({
        {"dir", 0, F::directory},                  // 1: 60 in all
        {"f1", 1, {}, 40},                         // 2
        {"sub", 1, F::directory},                  // 3: 20
        {"deep", 3, {}, 20},                       // 4
        {"pkg", 0, {F::directory, F::package}},   // 5: 30, never divided
        {"inner", 5, {}, 30},                      // 6
        {"file", 0, {}, 10},                       // 7
    });
    const std::vector<Segment> segments = SunburstLayout::compute(tree, 0, 3, true, 0);
    std::vector<std::pair<std::int32_t, int>> order;
    // The minimum angle of 0 rules out remainders, so each segment here has an entry index to
    // dereference.
    for (const Segment& segment : segments) order.emplace_back(*segment.entryIndex(), segment.ring);
    // A folder is followed at once by its children, one ring further out, before its next sibling.
    // Entry 6 is absent because the package around it is not opened.
    const std::vector<std::pair<std::int32_t, int>> expected = {{1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 0}, {7, 0}};
    EXPECT_EQ(order, expected);
    // The folder's children divide exactly its own arc.
    EXPECT_DOUBLE_EQ(segments[1].startAngle, segments[0].startAngle);
    // f1 and sub have 40 and 20, together the folder's 60, so sub ends where dir ends, apart from
    // rounding.
    EXPECT_NEAR(segments[2].endAngle, segments[0].endAngle, 1e-12);

    // A depth of 0 acts like 1: ring 0 is still laid out, with dir, pkg and file.
    for (const int depth : {0, 1}) {
        SCOPED_TRACE(depth);
        EXPECT_EQ(ring(SunburstLayout::compute(tree, 0, depth, true, 0), 0).size(), 3u);
        EXPECT_EQ(SunburstLayout::compute(tree, 0, depth, true, 0).size(), 3u);
    }
    EXPECT_TRUE(ring(SunburstLayout::compute(tree, 0, 2, true, 0), 2).empty());
    EXPECT_TRUE(SunburstLayout::compute(tree, 7, 3, true, 0).empty());  // a file has nothing to lay out
}

TEST(SunburstGeometry, FitsTheShorterSideLessAMargin) {
    // Half the shorter side is 5, less the margin of 2 gives the radius 3. The hole takes 0.3 of
    // that, 0.9, and two rings share the other 2.1, so ring 1 starts at 0.9 + 1.05 = 1.95.
    const SunburstGeometry geometry(10, 20, 2, 0.3);
    EXPECT_EQ(geometry.center, (LayoutPoint{5, 10}));
    EXPECT_DOUBLE_EQ(geometry.outerRadius, 3);
    EXPECT_DOUBLE_EQ(geometry.holeRadius, 0.9);
    EXPECT_DOUBLE_EQ(geometry.ringWidth, 1.05);
    EXPECT_DOUBLE_EQ(geometry.innerRadius(1), 1.95);
    // Half of 3 is less than the margin, yet the radius stops at 0 instead of going negative. A
    // width that is not a number gives 0 too, and having no rings gives a ring width of 0 rather
    // than a division by zero.
    EXPECT_DOUBLE_EQ(SunburstGeometry(3, 3, 2, 0.3).outerRadius, 0);
    EXPECT_DOUBLE_EQ(SunburstGeometry(std::nan(""), 3, 2, 0.3).outerRadius, 0);
    EXPECT_DOUBLE_EQ(SunburstGeometry(100, 100, 0, 0.3).ringWidth, 0);
}

TEST(SunburstGeometry, AnglesRunClockwiseFromStraightUp) {
    const SunburstGeometry geometry(100, 100, 1, 0.3);
    // y grows downwards, so {50, 10} lies straight above the center {50, 50}.
    EXPECT_DOUBLE_EQ(geometry.angle({50, 10}), 0);
    EXPECT_DOUBLE_EQ(geometry.angle({90, 50}), pi / 2);
    EXPECT_DOUBLE_EQ(geometry.angle({50, 90}), pi);
    EXPECT_DOUBLE_EQ(geometry.angle({10, 50}), 1.5 * pi);
}

TEST(SunburstGeometry, HitTestTakesTheSegmentStartingAtABoundaryAndRespectsTheRadii) {
    // Outer radius 48, hole 12, two rings of 18.
    const SunburstGeometry geometry(100, 100, 2, 0.25);
    const std::vector<Segment> segments = {
        {Entry{1}, 0, pi / 2, 0},
        {Entry{2}, pi / 2, pi, 0},
        {Entry{3}, pi / 2, 0.75 * pi, 1},
    };
    const LayoutPoint center{50, 50};
    struct Case {
        const char* name;
        LayoutPoint point;
        std::optional<std::int32_t> entry;
    };
    // The distance from the center picks the ring: 20 falls in ring 0, 31 in ring 1, which starts
    // at 12 + 18 = 30. The hole's edge counts as ring 0, the outer edge as outside. Points level
    // with the center on its right are at exactly π/2, where entry 1 ends and entry 2 starts, so a
    // segment includes its start angle but not its end.
    const Case cases[] = {
        {"on the boundary at π/2 belongs to the segment starting there", {center.x + 20, 50}, 2},
        {"exactly on the hole radius is ring 0", {center.x + 12, 50}, 2},
        {"inside the hole", {center.x + 11.9, 50}, std::nullopt},
        {"ring 1 at π/2", {center.x + 31, 50}, 3},
        {"exactly on the outer radius", {center.x + 48, 50}, std::nullopt},
        {"a gap of ring 1", {50, center.y - 40}, std::nullopt},
        {"ring 0 straight up", {50, center.y - 20}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Segment> hit = geometry.hitTest(segments, c.point);
        // The segments above all hold entries, so an empty index can only mean that nothing was
        // hit.
        EXPECT_EQ(hit ? hit->entryIndex() : std::nullopt, c.entry);
    }
    EXPECT_TRUE(geometry.isInHole({center.x + 11.9, 50}));
    EXPECT_FALSE(geometry.isInHole({center.x + 12, 50}));
    // Without rings there is nothing to hit, even where a given segment would match the angle.
    EXPECT_FALSE(SunburstGeometry(100, 100, 0, 0.25).hitTest(segments, {center.x + 20, 50}));
}

}  // namespace
}  // namespace kestrune
