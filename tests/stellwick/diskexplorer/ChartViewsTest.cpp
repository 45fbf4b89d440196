/*
 * Tests the sunburst and the treemap of the disk explorer, from their layout helpers up to clicks,
 * menus and saved pictures. The helper tests check plain numbers; the view tests share a fixture
 * with one small tree, a context and a model. A view turns the model's focus into segments or
 * tiles, and clicks change the model's focus and selection, which the tests read back. Points are
 * computed from the current layout, so after a change of focus or size an old point may hit
 * something else. Mouse events use widget coordinates, whereas the handlers called directly take
 * points of the chart area.
 */
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "Stellwick/diskexplorer/AnalyzerModel.hpp"
#include "Stellwick/diskexplorer/AnalyzerShared.hpp"
#include "Stellwick/diskexplorer/ChartSupport.hpp"
#include "Stellwick/diskexplorer/SunburstView.hpp"
#include "Stellwick/diskexplorer/TreemapView.hpp"
#include "tests/stellwick/diskexplorer/DiskExplorerFixtures.hpp"
#include "tests/support/qt/Screenshot.hpp"

namespace stellwick {
namespace {

using F = kestrune::ScanEntryFlags;
using IndexSet = std::set<std::int32_t>;
constexpr double pi = std::numbers::pi;

TEST(ChartSupport, LabelTextKeepsSixteenCharactersAndCutsSeventeen) {
    EXPECT_EQ(sunburstLabelText("abcdefghijklmnop"), "abcdefghijklmnop");
    // The ellipsis counts towards the limit: seventeen characters become fifteen plus the
    // ellipsis, sixteen again.
    EXPECT_EQ(sunburstLabelText("abcdefghijklmnopq"), QString("abcdefghijklmno") + QChar(0x2026));
    // A letter with a combining accent is one character.
    const QString accented = QString("e\u0301").repeated(16);
    EXPECT_EQ(sunburstLabelText(accented), accented);
}

// The centre's title takes two lines at most and says so when it was cut.
TEST(ChartSupport, CenterTitleWrapsToTwoLinesAndEndsCutTextInAnEllipsis) {
    const QFont font = sizedFont(QApplication::font(), 11, QFont::DemiBold);
    // The width is measured with the font in use, since font metrics differ between systems. The
    // first three words just fit, with two points to spare, so the line break falls in the same
    // place everywhere.
    const double width = QFontMetricsF(font).horizontalAdvance(QStringLiteral("Family holiday in")) + 2;
    EXPECT_EQ(centerTitleLines(QStringLiteral("Videos"), font, width), QStringList{"Videos"});
    EXPECT_EQ(centerTitleLines(QStringLiteral("Family holiday in the mountains"), font, width),
              (QStringList{"Family holiday in", "the mountains"}));
    const QStringList cut = centerTitleLines(QStringLiteral("Family holiday in the mountains 2025.mp4"), font, width);
    ASSERT_EQ(cut.size(), 2);
    EXPECT_EQ(cut[0], "Family holiday in");
    EXPECT_TRUE(cut[1].startsWith("the mountains")) << cut[1].toStdString();
    EXPECT_TRUE(cut[1].endsWith(QChar(0x2026))) << cut[1].toStdString();
    // The ellipsis has to fit into the width as well, so text must be removed to make room for it.
    EXPECT_LE(QFontMetricsF(font).horizontalAdvance(cut[1]), width);
}

TEST(ChartSupport, SegmentGapsAreOnePointOfArcUnlessTheSegmentIsTooSmallOrWhole) {
    struct Case {
        const char* name;
        double sweep;
        double innerRadius;
        bool gaps;
    };
    // The inner arc is measured one point inside the edge, at radius 51, and must be longer than 4
    // points for gaps to be drawn. A full ring has no neighbour to be separated from, so it gets
    // none whatever its size.
    const Case cases[] = {
        {"a full ring", 2 * pi, 50, false},
        {"an inner arc of exactly 4 points", 4.0 / 51, 50, false},
        {"an inner arc just over 4 points", 4.1 / 51, 50, true},
        {"a wide segment", 1, 50, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SegmentGaps gaps = segmentGaps(c.sweep, c.innerRadius, 20);
        EXPECT_EQ(gaps.outer > 0, c.gaps);
        if (c.gaps) {
            // The segment reaches from radius 50 to 70. One point of arc is divided by the radius
            // one point inside each edge, 69 and 51, so the inner angle is the larger one and the
            // gap looks equally wide at both ends.
            EXPECT_DOUBLE_EQ(gaps.outer, 1.0 / 69);
            EXPECT_DOUBLE_EQ(gaps.inner, 1.0 / 51);
        }
    }
}

TEST(ChartSupport, LabelsTurnSoTheyReadUpright) {
    struct Case {
        const char* name;
        double start;
        double end;
        double ringWidth;
        double textWidth;
        std::optional<LabelPlacement> expected;
    };
    // Inner radius 100: the middle radius is 100 + ringWidth / 2.
    const Case cases[] = {
        {"upper half along the arc", 0, 1, 20, 30, LabelPlacement{true, 0.5}},
        {"exactly at π/2 is not turned", pi / 2 - 0.5, pi / 2 + 0.5, 20, 30, LabelPlacement{true, pi / 2}},
        {"lower half turned by π", pi - 0.5, pi + 0.5, 20, 30, LabelPlacement{true, 2 * pi}},
        {"radial on the right half", 1, 1.15, 60, 30, LabelPlacement{false, 1.075 - pi / 2}},
        {"radial on the left half", 4, 4.15, 60, 30, LabelPlacement{false, 4.075 + pi / 2}},
        {"fits neither way", 1, 1.1, 20, 30, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto placement = sunburstLabelPlacement(c.start, c.end, 100, c.ringWidth, c.textWidth, 12);
        // Checked with a fatal assertion because both values are read below, which is allowed only
        // if they are both there.
        ASSERT_EQ(placement.has_value(), c.expected.has_value());
        if (!placement) continue;
        EXPECT_EQ(placement->tangential, c.expected->tangential);
        EXPECT_NEAR(placement->rotation, c.expected->rotation, 1e-12);
    }
}

TEST(ChartSupport, HoverCardStaysInsideTheChart) {
    struct Case {
        const char* name;
        QPointF pointer;
        QSizeF chart;
        QPointF center;
    };
    // The centre of the card lies 90 right of and 30 above the pointer and is then limited by the
    // chart. At x = 780 that would be 870, so it stops at 800 − 90 = 710; at y = 10 it would be
    // −20 and becomes 24. In a chart 150 wide the limits on the two sides contradict each other,
    // and the right one wins: 150 − 90 = 60.
    const Case cases[] = {
        {"right of and above the pointer", {100, 200}, {800, 600}, {190, 170}},
        {"near the right edge", {780, 200}, {800, 600}, {710, 170}},
        {"near the top", {100, 10}, {800, 600}, {190, 24}},
        {"a chart narrower than the card", {50, 200}, {150, 600}, {60, 170}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(treemapCardCenter(c.pointer, c.chart), c.center);
    }
    // The rounding shrinks for thin tiles, as a fixed radius would swallow their corners, and
    // large ones stop at 3.
    EXPECT_DOUBLE_EQ(treemapCornerRadius(40, 8), 2);
    EXPECT_DOUBLE_EQ(treemapCornerRadius(400, 300), 3);
}

TEST(ChartSupport, WrappingRowBreaksLinesAndGivesAWideItemItsOwn) {
    const std::vector<QSizeF> sizes = {{40, 10}, {40, 12}, {40, 10}, {200, 10}, {10, 10}};
    const std::vector<WrappingLine> lines = wrappingLines(sizes, 100, 12);
    // A line is its first item, the number of items, its width and its height. Two items need 40 +
    // 12 + 40 = 92 of the 100 points and a third would need 144, so it starts a new line. The
    // 200-point item exceeds the limit and is placed alone instead of being dropped or looping.
    // The height is that of the tallest item, 12 in the first line.
    const std::vector<WrappingLine> expected = {{0, 2, 92, 12}, {2, 1, 40, 10}, {3, 1, 200, 10}, {4, 1, 10, 10}};
    EXPECT_EQ(lines, expected);
    // Spacing lies between lines only: four lines have three gaps, and no lines have no height.
    EXPECT_DOUBLE_EQ(wrappingHeight(lines, 3), 12 + 10 + 10 + 10 + 3 * 3);
    EXPECT_DOUBLE_EQ(wrappingHeight({}, 3), 0);
}

TEST(ChartSupport, LabelColourFollowsTheFillsLuminance) {
    // Light fills such as white and yellow get nearly black text, the dark blue gets white. The
    // yellow shows that it is the brightness that decides, not whether the fill has a colour.
    EXPECT_EQ(labelColor(Qt::white), QColor::fromRgbF(0, 0, 0, 0.85f));
    EXPECT_EQ(labelColor(QColor(0x1e, 0x40, 0x90)), QColor(Qt::white));
    EXPECT_EQ(labelColor(QColor(0xff, 0xd0, 0x40)), QColor::fromRgbF(0, 0, 0, 0.85f));
}

// /r: docs/ (1) with report.pdf (2) and notes.txt (3); photos/ (4) with a.jpg
// (5) and sub/ (6) holding b.jpg (7); movie.mp4 (8); three one-byte files (9-11).
std::shared_ptr<const kestrune::ScanTree> chartTree() {
    // The folders add up to 800,000 bytes for docs and 1,100,000 for photos; with the film and
    // three single bytes the root has 2,800,003, the divisor in the percentages below. The single
    // bytes are far too small for a segment of their own and are there to form the remainder. The
    // order of the rows fixes the indices.
    return testing::makeTree("/data/r", {
                                            {"docs", 0, F::directory},        // 1
                                            {"report.pdf", 1, {}, 600000},    // 2
                                            {"notes.txt", 1, {}, 200000},     // 3
                                            {"photos", 0, F::directory},      // 4
                                            {"a.jpg", 4, {}, 800000},         // 5
                                            {"sub", 4, F::directory},         // 6
                                            {"b.jpg", 6, {}, 300000},         // 7
                                            {"movie.mp4", 0, {}, 900000},     // 8
                                            {"t1", 0, {}, 1},                 // 9
                                            {"t2", 0, {}, 1},                 // 10
                                            {"t3", 0, {}, 1},                 // 11
                                            {"empty", 0, F::directory},       // 12
                                        });
}

// Uses exact sizes, so that the expected texts can be worked out from the tree. The context
// precedes the model that refers to it.
struct ChartFixture : ::testing::Test {
    SimpleAnalyzerContext context;
    AnalyzerModel model{context};
    ChartFixture() {
        context.setTree(chartTree());
        context.setUseAllocatedSize(false);
        model.reset();
    }
};

// A point of the chart area at the middle of a segment.
QPointF middleOf(const kestrune::SunburstGeometry& geometry, const kestrune::SunburstSegment& segment) {
    // Angles start at the top and run clockwise, so x takes the sine and y subtracts the cosine,
    // as y grows downwards. Half a ring width beyond the inner radius keeps the point clear of the
    // gaps and borders.
    const double angle = (segment.startAngle + segment.endAngle) / 2;
    const double radius = geometry.innerRadius(segment.ring) + geometry.ringWidth / 2;
    return {geometry.center.x + std::sin(angle) * radius, geometry.center.y - std::cos(angle) * radius};
}

using SunburstViewTest = ChartFixture;

TEST_F(SunburstViewTest, CentreTextFollowsHoverSelectionAndFocus) {
    SunburstView view(model, context.tree(), ChartColors::standard());
    view.resize(420, 460);
    ASSERT_EQ(view.ringCount(), 3);
    SunburstView::CenterInfo info = view.centerInfo();
    EXPECT_EQ(info.title, "r");
    EXPECT_TRUE(info.detail.isEmpty());

    const auto geometry = view.geometry();
    const auto& segments = view.segments();
    // A segment without an entry index stands for several small items together. Ring 0 is the
    // innermost, so this one belongs directly to the focused folder.
    const auto remainder = std::find_if(segments.begin(), segments.end(),
                                        [](const auto& s) { return !s.entryIndex() && s.ring == 0; });
    ASSERT_NE(remainder, segments.end());
    view.hoverAt(middleOf(geometry, *remainder));
    info = view.centerInfo();
    EXPECT_EQ(info.title, "3 smaller items");
    EXPECT_EQ(info.size, byteText(3));
    EXPECT_TRUE(info.detail.isEmpty());
    EXPECT_EQ(model.hoveredRow(), std::nullopt);  // the remainder's parent is the focus itself

    // The hover has to end first, since a hovered segment takes precedence over the selection in
    // the centre.
    view.hoverAt(std::nullopt);
    model.select(8);
    EXPECT_EQ(view.centerInfo().title, "movie.mp4");
    EXPECT_EQ(view.centerInfo().detail, percentText(900000.0 / 2800003, 1));
    model.navigate(4, std::nullopt, true);
    // Navigating cleared the selection, and photos has a folder above it, so the centre offers the
    // way up. At the root the same place was empty.
    EXPECT_EQ(view.centerInfo().detail, "Click to zoom out");
}

TEST_F(SunburstViewTest, ClicksSelectGoUpAndDoubleClicksOpenOnlyEntries) {
    SunburstView view(model, context.tree(), ChartColors::standard());
    view.resize(420, 460);
    const auto geometry = view.geometry();
    // Copies, since the first clicks leave the focus alone and these segments stay correct until a
    // folder is opened.
    const auto segments = view.segments();
    const QPointF hole(geometry.center.x, geometry.center.y);
    // The index must belong to a drawn segment, because the found position is dereferenced without
    // a check.
    auto segmentOf = [&](std::int32_t index) {
        return *std::find_if(segments.begin(), segments.end(), [&](const auto& s) { return s.entryIndex() == index; });
    };
    const auto remainder = *std::find_if(segments.begin(), segments.end(),
                                         [](const auto& s) { return !s.entryIndex() && s.ring == 0; });

    view.handleClick(middleOf(geometry, segmentOf(7)));
    EXPECT_EQ(model.selection(), IndexSet{7});
    EXPECT_EQ(model.expanded(), (IndexSet{0, 4, 6}));
    view.handleClick({1, 1});  // outside the rings
    EXPECT_TRUE(model.selection().empty());
    view.handleClick(middleOf(geometry, remainder));
    // The remainder has no entry of its own, so clicking it selects the folder its items lie in,
    // here the root.
    EXPECT_EQ(model.selection(), IndexSet{0});
    view.handleDoubleClick(middleOf(geometry, remainder));
    EXPECT_EQ(model.focusIndex(), 0);
    view.handleDoubleClick(hole);  // at the root: nothing
    EXPECT_EQ(model.focusIndex(), 0);

    view.handleDoubleClick(middleOf(geometry, segmentOf(4)));
    EXPECT_EQ(model.focusIndex(), 4);
    // The geometry is read again because opening photos laid out a new chart. A click in the hole
    // goes up and selects the folder just left.
    view.handleClick(QPointF(view.geometry().center.x, view.geometry().center.y));
    EXPECT_EQ(model.focusIndex(), 0);
    EXPECT_EQ(model.selection(), IndexSet{4});
}

TEST_F(SunburstViewTest, ADoubleClickRunsOnlyTheDoubleClickAction) {
    SunburstView view(model, context.tree(), ChartColors::standard());
    view.resize(420, 460);
    const auto geometry = view.geometry();
    const auto segments = view.segments();
    const auto photos = *std::find_if(segments.begin(), segments.end(), [](const auto& s) { return s.entryIndex() == 4; });
    // The handlers above take points of the chart area, but a mouse event needs widget
    // coordinates, so the area's offset is added.
    const QPointF point = middleOf(geometry, photos) + view.chartArea().topLeft();
    auto send = [&](QEvent::Type type) {
        QMouseEvent event(type, point, view.mapToGlobal(point), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &event);
    };
    // Qt reports a double click in this order, with an ordinary press and release before it. The
    // view therefore cannot know at the first release whether a second click follows.
    send(QEvent::MouseButtonPress);
    send(QEvent::MouseButtonRelease);
    send(QEvent::MouseButtonDblClick);
    send(QEvent::MouseButtonRelease);
    // Waits beyond the double-click interval, so that a single click still pending would have run
    // and left a selection.
    testing::spinEvents(QApplication::doubleClickInterval() + 100);
    EXPECT_EQ(model.focusIndex(), 4);          // opened
    EXPECT_TRUE(model.selection().empty());    // the single click never ran
    EXPECT_TRUE(model.backStack().size() == 1);

    // A lone click selects once the double-click interval has passed.
    send(QEvent::MouseButtonPress);
    send(QEvent::MouseButtonRelease);
    EXPECT_TRUE(model.selection().empty());
    ASSERT_TRUE(testing::waitUntil([&] { return !model.selection().empty(); }));
}

TEST_F(SunburstViewTest, EmptyFolderDrawsNothingAndOffersOnlyZoomOut) {
    // Entry 12 is the folder without contents. With no segments there is no ring to size, so the
    // ring width has to be zero and not the result of dividing by zero rings.
    model.navigate(12, std::nullopt, true);
    SunburstView view(model, context.tree(), ChartColors::standard());
    view.resize(300, 300);
    EXPECT_TRUE(view.segments().empty());
    EXPECT_EQ(view.ringCount(), 0);
    EXPECT_DOUBLE_EQ(view.geometry().ringWidth, 0);
    EXPECT_TRUE(view.legendItems().empty());
    EXPECT_EQ(view.accessibilityValue(), "Empty");
    EXPECT_EQ(emptyFolderMessage(*context.tree(), model), "This folder is empty.");
    QMenu menu;
    view.fillContextMenu(menu);
    ASSERT_EQ(menu.actions().size(), 1);
    EXPECT_EQ(menu.actions()[0]->text(), "Zoom Out");
    EXPECT_TRUE(menu.actions()[0]->isEnabled());
    model.goUp();
    QMenu atRoot;
    SunburstView rootView(model, context.tree(), ChartColors::standard());
    rootView.fillContextMenu(atRoot);
    // The action stays in the menu at the root but is disabled, as there is no folder above.
    EXPECT_FALSE(atRoot.actions()[0]->isEnabled());
}

TEST_F(SunburstViewTest, LegendAndAccessibilityDescribeTheSegments) {
    SunburstView view(model, context.tree(), ChartColors::standard());
    QStringList labels;
    for (const auto& item : view.legendItems()) labels << item.label;
    EXPECT_EQ(labels, (QStringList{"Folders", "Images", "Videos", "Documents", "Smaller items"}));
    // The three largest items of the focused folder are named by falling size, files and folders
    // alike: photos at about 39 percent, the film at 32 and docs at 29. The texts are built with
    // the same helpers as the view's, so the test does not depend on number formats.
    EXPECT_EQ(view.accessibilityValue(),
              "Largest: photos, " + byteText(1100000) + ", " + percentText(1100000.0 / 2800003, 0) +
                  "; movie.mp4, " + byteText(900000) + ", " + percentText(900000.0 / 2800003, 0) + "; docs, " +
                  byteText(800000) + ", " + percentText(800000.0 / 2800003, 0));
}

TEST_F(SunburstViewTest, HighlightGreysEntriesWithoutTheCategory) {
    const ChartColors colors = ChartColors::standard();
    model.setHighlightCategory(kestrune::FileCategory::image);
    const auto tree = context.tree();
    EXPECT_EQ(chartColor(*tree, 1, 0, model, colors), QColor::fromRgbF(0.6f, 0.6f, 0.6f));  // docs: no images
    // Photos holds images, so it keeps the colour derived from its name, while the picture itself
    // has the colour of its category. Only entries without a single image turn grey.
    EXPECT_EQ(chartColor(*tree, 4, 0, model, colors), colors.name("photos", 0));
    EXPECT_EQ(chartColor(*tree, 5, 1, model, colors), colors.category(kestrune::FileCategory::image));
}

using TreemapViewTest = ChartFixture;

TEST_F(TreemapViewTest, DoubleClickOpensTheFolderUnderAFileAndSelectsATopLevelFile) {
    TreemapView view(model, context.tree(), ChartColors::standard());
    view.resize(608, 408);
    // A copy of the layout for the root. It stays valid for the clicks below because the one that
    // changes the focus comes last.
    const auto tiles = view.tiles();
    auto tileOf = [&](std::int32_t index) {
        return *std::find_if(tiles.begin(), tiles.end(), [&](const auto& t) { return t.entryIndex == index; });
    };
    auto centerOf = [](const kestrune::TreemapTile& tile) {
        return QPointF(tile.rect.x + tile.rect.width / 2, tile.rect.y + tile.rect.height / 2);
    };
    // Depth counts from 0 for the direct children of the focus, so a picture within photos is at
    // depth 1.
    EXPECT_EQ(tileOf(5).depth, 1);

    // The header band of a folder hovers the folder itself.
    const auto photos = tileOf(4);
    // Five points below the upper edge is still above the tiles nested in the folder, so no child
    // takes the hover.
    view.hoverAt(QPointF(photos.rect.x + 20, photos.rect.y + 5));
    ASSERT_TRUE(view.hovered());
    EXPECT_EQ(view.hovered()->entryIndex, 4);
    // The count goes through subfolders: a.jpg lies in photos itself and b.jpg in sub.
    EXPECT_EQ(view.tooltipLines().value(2), "2 files");

    view.handleClick(centerOf(tileOf(5)));
    EXPECT_EQ(model.selection(), IndexSet{5});
    // The film lies directly in the focused folder, so there is no folder to open and it is
    // selected instead. For a.jpg below, the folder opened is photos, the tile of depth 0 around
    // it.
    view.handleDoubleClick(centerOf(tileOf(8)));
    EXPECT_EQ(model.focusIndex(), 0);
    EXPECT_EQ(model.selection(), IndexSet{8});
    view.handleDoubleClick(centerOf(tileOf(5)));
    EXPECT_EQ(model.focusIndex(), 4);
}

TEST_F(TreemapViewTest, PinchOpensOrGoesUpPastItsThresholds) {
    TreemapView view(model, context.tree(), ChartColors::standard());
    view.resize(608, 408);
    const auto tiles = view.tiles();
    const auto docs = *std::find_if(tiles.begin(), tiles.end(), [](const auto& t) { return t.entryIndex == 1; });
    const QPointF inside(docs.rect.x + docs.rect.width / 2, docs.rect.y + docs.rect.height / 2);
    // A scale of 1.0 means that the fingers ended where they began, so nothing happens. Spreading
    // to 1.3 opens the folder under the point, and closing to 0.7 goes up; by then the point no
    // longer refers to docs, which does not matter for leaving a folder.
    view.magnifyEnded(1.0, inside);
    EXPECT_EQ(model.focusIndex(), 0);
    view.magnifyEnded(1.3, inside);
    EXPECT_EQ(model.focusIndex(), 1);
    view.magnifyEnded(0.7, inside);
    EXPECT_EQ(model.focusIndex(), 0);
}

TEST_F(TreemapViewTest, ResizingLaysOutAgainAndKeepsTheHoveredTileUntilThePointerMoves) {
    TreemapView view(model, context.tree(), ChartColors::standard());
    view.resize(608, 408);
    // Copied before the resize, so that the old layout can be compared with the new one.
    const auto before = view.tiles();
    view.hoverAt(QPointF(before[0].rect.x + 30, before[0].rect.y + 30));
    const auto hovered = view.hovered();
    ASSERT_TRUE(hovered);
    view.resize(308, 208);
    EXPECT_NE(view.tiles(), before);
    // The hovered tile is still the one from the old layout, with its old rectangle, until a new
    // pointer position is reported.
    EXPECT_EQ(view.hovered(), hovered);
}

TEST_F(ChartFixture, ContextMenuOffersTheHoveredEntrysMenuElseZoomOut) {
    std::vector<std::vector<std::int32_t>> asked;
    // Stands in for the real menu and records the entries it was asked about. Reading the texts
    // works through the common base class, so both charts go through the same steps.
    auto builder = [&](QMenu& menu, const std::vector<std::int32_t>& indices) {
        asked.push_back(indices);
        menu.addAction("Entry");
    };
    auto menuTexts = [](ChartView& view) {
        QMenu menu;
        view.fillContextMenu(menu);
        QStringList texts;
        for (const QAction* action : menu.actions()) texts << action->text();
        return texts;
    };

    SunburstView sunburst(model, context.tree(), ChartColors::standard());
    sunburst.resize(420, 460);
    sunburst.setEntryMenuBuilder(builder);
    const auto geometry = sunburst.geometry();
    const auto segments = sunburst.segments();
    const auto movie = *std::find_if(segments.begin(), segments.end(), [](const auto& s) { return s.entryIndex() == 8; });
    const auto remainder = *std::find_if(segments.begin(), segments.end(),
                                         [](const auto& s) { return !s.entryIndex() && s.ring == 0; });
    sunburst.hoverAt(middleOf(geometry, movie));
    EXPECT_EQ(menuTexts(sunburst), QStringList{"Entry"});
    sunburst.hoverAt(middleOf(geometry, remainder));  // several items: no entry of its own
    EXPECT_EQ(menuTexts(sunburst), QStringList{"Zoom Out"});

    TreemapView treemap(model, context.tree(), ChartColors::standard());
    treemap.resize(608, 408);
    treemap.setEntryMenuBuilder(builder);
    const auto tiles = treemap.tiles();
    const auto docs = *std::find_if(tiles.begin(), tiles.end(), [](const auto& t) { return t.entryIndex == 1; });
    treemap.hoverAt(QPointF(docs.rect.x + 20, docs.rect.y + 5));
    EXPECT_EQ(menuTexts(treemap), QStringList{"Entry"});
    treemap.hoverAt(std::nullopt);
    EXPECT_EQ(menuTexts(treemap), QStringList{"Zoom Out"});

    // Four menus were filled but the builder ran twice: the remainder and the missing hover led to
    // "Zoom Out" without asking it.
    EXPECT_EQ(asked, (std::vector<std::vector<std::int32_t>>{{8}, {1}}));
}

TEST_F(ChartFixture, BothChartsRenderAFixtureScan) {
    // A selected entry makes both charts draw their selection mark as well.
    model.setSelection({8});
    for (const char* name : {"sunburst", "treemap"}) {
        SCOPED_TRACE(name);
        std::unique_ptr<QWidget> view;
        if (std::string_view(name) == "sunburst") {
            view = std::make_unique<SunburstView>(model, context.tree(), ChartColors::standard());
        } else {
            view = std::make_unique<TreemapView>(model, context.tree(), ChartColors::standard());
        }
        view->resize(520, 480);
        const QString path = testing::saveScreenshot(*view, QStringLiteral("disk-explorer-chart-") + name);
        ASSERT_FALSE(path.isEmpty());
        // Loads the picture back from disk, which shows that a readable image was written and not
        // merely that a path came back.
        EXPECT_FALSE(QImage(path).isNull());
    }
}

}  // namespace
}  // namespace stellwick
