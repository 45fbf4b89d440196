/*
 * Pins down the masonry layout's arithmetic and its behavior with real widgets. The first tests
 * call the placement function directly with a measuring callback, so no widgets are needed; the
 * last one installs the layout on a container and checks that hiding and showing a card moves the
 * others.
 */
#include <gtest/gtest.h>

#include <QWidget>

#include <vector>

#include "Stellwick/dashboard/MasonryLayout.hpp"

namespace stellwick {
namespace {

struct PlacementCase {
    const char* name;
    int width;
    int columns;
    // One frame per item in input order; an item of height zero keeps its slot as a null
    // rectangle.
    std::vector<QRect> frames;
    // The bottom of the longest column, with no spacing after its last card.
    int height;
};

// Heights 100, 50, 80, 0, 30 at the card width 340 and spacing 16: below 696
// one column, from 696 two, from 1052 three.
TEST(MasonryLayout, PutsEachCardAtTheBottomOfTheShortestColumnAndSkipsEmptyOnes) {
    const std::vector<int> heights = {100, 50, 80, 0, 30};
    // At 696 the columns are (696 - 16) / 2 = 340 wide. The card of 50 goes right, the card of 80
    // follows it at 50 + 16 = 66 and ends at 146, and the card of 30 goes under the first at 116,
    // also ending at 146. At 1051 the half pixel is dropped, giving 517.
    const PlacementCase cases[] = {
        {"one column just below two fit", 695, 1,
         {QRect(0, 0, 695, 100), QRect(0, 116, 695, 50), QRect(0, 182, 695, 80), QRect(), QRect(0, 278, 695, 30)},
         308},
        {"two columns from 696", 696, 2,
         {QRect(0, 0, 340, 100), QRect(356, 0, 340, 50), QRect(356, 66, 340, 80), QRect(), QRect(0, 116, 340, 30)},
         146},
        {"still two just below three fit", 1051, 2,
         {QRect(0, 0, 517, 100), QRect(533, 0, 517, 50), QRect(533, 66, 517, 80), QRect(), QRect(0, 116, 517, 30)},
         146},
        {"three columns from 1052", 1052, 3,
         {QRect(0, 0, 340, 100), QRect(356, 0, 340, 50), QRect(712, 0, 340, 80), QRect(), QRect(356, 66, 340, 30)},
         100},
        {"narrower than one card still one column", 200, 1,
         {QRect(0, 0, 200, 100), QRect(0, 116, 200, 50), QRect(0, 182, 200, 80), QRect(), QRect(0, 278, 200, 30)},
         308},
    };
    for (const PlacementCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Gets one entry per call, so the comparison at the end also requires that each card, even
        // the empty one, is measured exactly once.
        std::vector<int> measuredAt;
        const auto placement = MasonryLayout::place(c.width, 340, 16, static_cast<int>(heights.size()),
                                                    [&](int item, int columnWidth) {
                                                        measuredAt.push_back(columnWidth);
                                                        return heights[static_cast<std::size_t>(item)];
                                                    });
        EXPECT_EQ(placement.columns, c.columns);
        EXPECT_EQ(placement.frames, c.frames);
        EXPECT_EQ(placement.height, c.height);
        // Every card is measured at the column width it gets.
        EXPECT_EQ(measuredAt, std::vector<int>(heights.size(), c.frames[0].width()));
    }
}

TEST(MasonryLayout, EqualColumnsTakeTheLeftmostAndNothingGivesHeightZero) {
    // Columns are (700 - 16) / 2 = 342 wide. After two cards both end at 40, and the third goes
    // left at 40 + 16 = 56.
    const auto tie = MasonryLayout::place(700, 340, 16, 3, [](int, int) { return 40; });
    EXPECT_EQ(tie.frames, (std::vector<QRect>{QRect(0, 0, 342, 40), QRect(358, 0, 342, 40), QRect(0, 56, 342, 40)}));
    EXPECT_EQ(MasonryLayout::place(700, 340, 16, 0, [](int, int) { return 40; }).height, 0);
    // Items that are all empty add no spacing either.
    EXPECT_EQ(MasonryLayout::place(700, 340, 16, 2, [](int, int) { return 0; }).height, 0);
}

// As a layout of widgets: a hidden widget takes no place, and showing it
// again reflows the others.
TEST(MasonryLayout, AHiddenWidgetTakesNoPlaceUntilItShowsAgain) {
    QWidget container;
    auto* layout = new MasonryLayout(340, 16, &container);
    std::vector<QWidget*> cards;
    for (const int height : {100, 60, 40}) {
        auto* card = new QWidget(&container);
        card->setFixedHeight(height);
        layout->addWidget(card);
        cards.push_back(card);
    }
    // An explicit hide survives showing the container later.
    cards[1]->hide();
    container.resize(696, layout->heightForWidth(696));
    container.show();
    // Applies the layout now, without waiting for the event loop.
    layout->activate();
    EXPECT_EQ(cards[0]->geometry(), QRect(0, 0, 340, 100));
    EXPECT_EQ(cards[2]->geometry(), QRect(356, 0, 340, 40));
    EXPECT_EQ(layout->heightForWidth(696), 100);

    cards[1]->show();
    layout->activate();
    EXPECT_EQ(cards[1]->geometry(), QRect(356, 0, 340, 60));
    // The returning card takes the right column again, which pushes this one down to 60 + 16 = 76,
    // ending at 116.
    EXPECT_EQ(cards[2]->geometry(), QRect(356, 76, 340, 40));
    EXPECT_EQ(layout->heightForWidth(696), 116);
    // One column at this width: 100 + 16 + 60 + 16 + 40 = 232.
    EXPECT_EQ(layout->heightForWidth(500), 232);
}

}  // namespace
}  // namespace stellwick
