/*
 * Checks the dashboard against real scans, first as a bare view and then inside the main window.
 * The fixture builds a small folder tree, scans it, runs two file operations and waits until the
 * model reflects them, so its tests start from a settled state. The tests look widgets up by
 * object name and wait for content that arrives later before they check geometry, texts or
 * selection. The last test uses a model with no scan and checks the empty state instead.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>

#include <filesystem>
#include <set>

#include "Kestrune/fileops/FileOperationRequest.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/app/AppSettings.hpp"
#include "Stellwick/dashboard/DashboardView.hpp"
#include "Stellwick/dashboard/MasonryLayout.hpp"
#include "Stellwick/dashboard/StorageBreakdownCard.hpp"
#include "Stellwick/dashboard/TypeDetail.hpp"
#include "Stellwick/shell/MainWindow.hpp"
#include "tests/support/qt/AppFixture.hpp"
#include "tests/support/qt/Screenshot.hpp"

namespace stellwick {
namespace {

using kestrune::FileOperationRequest;
using kestrune::testing::makeFolders;
using kestrune::testing::writeFile;
using testing::AppFixture;
using testing::scanAndWait;
using testing::waitUntil;

// The left edges of the cards that take a place, and whether any overlap.
struct Columns {
    std::set<int> lefts;
    bool overlap = false;
};
Columns columnsOf(const DashboardView& view) {
    Columns columns;
    std::vector<QRect> frames;
    const QWidget* masonry = view.findChild<QWidget*>("dashboardCards");
    // Only direct children count: a widget nested inside a card has its geometry relative to that
    // card, so its rectangle could not be compared with the others.
    for (QWidget* card : masonry->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        // A hidden card can keep an old geometry, which would show up as a false column or
        // overlap. Asking relative to the container gives the right answer even when the window
        // itself is not on screen.
        if (!card->isVisibleTo(masonry)) continue;
        // Each card is compared with the ones before it, so every pair is tested once. Cards that
        // merely touch do not intersect.
        for (const QRect& other : frames) columns.overlap = columns.overlap || other.intersects(card->geometry());
        frames.push_back(card->geometry());
        // The set merges cards that share a left edge, so its size is the number of columns in
        // use.
        columns.lefts.insert(card->geometry().left());
    }
    return columns;
}

// A home folder with the kinds of things people keep, scanned, and a few
// file operations in the journal.
class DashboardViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string root = fixture.path("home/Stellwick Demo");
        // Only the sizes matter, not the contents. This is the largest single file, and with the
        // 420,000 bytes of Dance.mp4 it makes Videos the largest top folder at 1,320,000, so the
        // window test can expect both names among the listed entries.
        writeFile(root + "/Videos/Holiday 2025.mov", std::string(900'000, 'v'));
        writeFile(root + "/Videos/Clips/Dance.mp4", std::string(420'000, 'v'));
        writeFile(root + "/Photos/2024/IMG_0001.jpg", std::string(260'000, 'p'));
        writeFile(root + "/Photos/2024/IMG_0002.jpg", std::string(240'000, 'p'));
        writeFile(root + "/Photos/2025/IMG_0100.heic", std::string(310'000, 'p'));
        writeFile(root + "/Music/Album/01 Opening.flac", std::string(520'000, 'm'));
        writeFile(root + "/Documents/Budget 2026.xlsx", std::string(48'000, 'd'));
        writeFile(root + "/Documents/Reports/Quarterly report with a rather long name.pdf", std::string(150'000, 'd'));
        writeFile(root + "/Projects/app/build/output.bin", std::string(640'000, 'b'));
        writeFile(root + "/Downloads/installer.deb", std::string(380'000, 'i'));
        writeFile(root + "/Downloads/old-notes.txt", "notes");
        model = fixture.makeModel();
        ASSERT_TRUE(scanAndWait(*model, root));

        bool done = false;
        // One batch holds a move and a trash, which gives the two recorded operations that the
        // wait below and the row count in the window test rely on.
        model->performBatch({{FileOperationRequest::Move{root + "/Downloads/old-notes.txt", root + "/Documents"}},
                             {FileOperationRequest::Trash{root + "/Downloads/installer.deb"}}},
                            {}, false, [&](const kestrune::BatchOperationResult&) { done = true; });
        // The callback alone is not enough: the journal must list both operations and the tree
        // must have dropped the trashed file, or a test could read a half-updated model.
        ASSERT_TRUE(waitUntil([&] {
            return done && model->recentOperations().size() == 2 &&
                   !model->tree()->index(root + "/Downloads/installer.deb").has_value();
        }));
        // Cleared only after the wait, so an offer made while the batch runs does not carry over
        // into a test.
        model->setUndoOffer(std::nullopt);
        model->setSelection(SidebarSection::dashboard);
    }

    // Declared before the model and therefore destroyed after it, because members go in reverse
    // order.
    AppFixture fixture;
    std::unique_ptr<AppModel> model;
};

TEST_F(DashboardViewTest, CardsFlowIntoColumnsByWidthWithoutOverlapping) {
    DashboardView view(*model);
    view.resize(1100, 900);
    view.show();
    // Entry labels mark the point where the scan results have reached the cards; before that the
    // cards' heights are not final.
    ASSERT_TRUE(waitUntil([&] { return !view.findChildren<QLabel*>("entryName").isEmpty(); }));
    const Columns wide = columnsOf(view);
    EXPECT_EQ(wide.lefts.size(), 2U);
    EXPECT_FALSE(wide.overlap);
    // Without a scan of a volume's root, the space card takes no place.
    EXPECT_FALSE(view.findChild<QWidget*>("spaceAccounting")->isVisibleTo(&view));
    EXPECT_FALSE(testing::saveScreenshot(view, "dashboard-cards-wide").isEmpty());

    view.resize(640, 900);
    // Lets posted layout events run, so that the geometry read next belongs to the new width.
    QApplication::processEvents();
    const Columns narrow = columnsOf(view);
    EXPECT_EQ(narrow.lefts.size(), 1U);
    EXPECT_FALSE(narrow.overlap);
    // A scroll range of zero means that the content fits the viewport.
    EXPECT_EQ(view.horizontalScrollBar()->maximum(), 0) << "nothing wider than the window";
    EXPECT_FALSE(testing::saveScreenshot(view, "dashboard-narrow").isEmpty());
}

TEST_F(DashboardViewTest, TheWindowOpensOnTheDashboardWithTheScanAndItsLargestItems) {
    // Every listed volume is watched with a threshold beyond its size, so the banner shows.
    model->settings().setLowSpaceAllVolumes(true);
    model->settings().setLowSpaceThresholdGB(1'000'000);
    model->settings().setLowSpaceAlerts(true);
    MainWindow window(*model);
    window.resize(1280, 1300);
    window.show();
    auto* view = window.findChild<DashboardView*>("dashboard");
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !view->findChildren<QLabel*>("entryName").isEmpty(); }));
    QStringList names;
    for (const QLabel* label : view->findChildren<QLabel*>("entryName")) {
        // Labels that exist but are hidden must not count as listed items.
        if (label->isVisibleTo(view)) names << label->text();
    }
    EXPECT_TRUE(names.contains("Holiday 2025.mov"));
    EXPECT_TRUE(names.contains("Videos"));
    EXPECT_EQ(view->findChildren<QWidget*>("operationRow").size(), 2);
    EXPECT_NE(view->findChild<QPushButton*>("undoLastOperation"), nullptr);
    // The volumes come from the machine running the test, so the expectation follows the model:
    // with no volumes listed, the banner has to stay hidden.
    EXPECT_EQ(view->findChild<QWidget*>("lowSpaceBanner")->isVisibleTo(view), !model->volumes().empty());
    auto* kinds = view->findChild<StorageBreakdownCard*>("storageByType");
    // Both conditions are needed, since a card that is not loading may still have no slices.
    ASSERT_TRUE(waitUntil([&] { return !kinds->isLoading() && !kinds->slices().empty(); }));
    kinds->setSelected(kestrune::FileCategory::video);
    ASSERT_TRUE(waitUntil([&] {
        // The detail is looked up again on each poll and may be null, as it need not exist right
        // after the selection.
        const auto* detail = kinds->findChild<TypeDetail*>("typeDetail");
        return detail && !detail->isLoading();
    }));
    // Linux has no purgeable space, so the volumes card says nothing of it.
    for (const QLabel* label : view->findChildren<QLabel*>()) {
        if (label->isVisibleTo(view)) {
            EXPECT_FALSE(label->text().contains("purgeable", Qt::CaseInsensitive)) << label->text().toStdString();
        }
    }
    const QString path = testing::saveScreenshot(window, "dashboard");
    ASSERT_FALSE(path.isEmpty());

    // Clicked after the screenshot because it leaves the dashboard. The click runs its handlers
    // before returning, so the selection can be checked at once.
    view->findChild<QPushButton*>("openDiskExplorer")->click();
    EXPECT_EQ(model->selection(), SidebarSection::analyzer);
}

// Uses a plain test with its own fixture object, since the class above would scan a folder in its
// setup. The suite name differs too, because GoogleTest does not allow both kinds of test in one
// suite.
TEST(DashboardView, WithoutAScanItInvitesOne) {
    AppFixture fixture;
    auto model = fixture.makeModel();
    MainWindow window(*model);
    window.show();
    auto* view = window.findChild<DashboardView*>("dashboard");
    ASSERT_NE(view, nullptr);
    EXPECT_NE(view->findChild<QPushButton*>("scanFolderButton"), nullptr);
    EXPECT_FALSE(view->findChild<QWidget*>("spaceAccounting")->isVisibleTo(view));
    EXPECT_NE(view->findChild<QLabel*>("noOperations"), nullptr);
    EXPECT_FALSE(testing::saveScreenshot(window, "dashboard-empty").isEmpty());
}

}  // namespace
}  // namespace stellwick
