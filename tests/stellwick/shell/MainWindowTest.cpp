/*
 * Checks the main window as a whole: its first size on different screens, the sidebar's sections
 * and their order, the way selection travels between model and sidebar, and the alert box. The
 * size rule is tested as a plain function on a table of screens and then once more on a real
 * window. The other tests change the model and read the window's title, widgets and alert box, or
 * operate a widget and read the model, so both directions of the link are covered.
 */
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <gtest/gtest.h>

#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/shell/MainWindow.hpp"
#include "Stellwick/shell/SidebarView.hpp"
#include "tests/support/qt/AppFixture.hpp"
#include "tests/support/qt/Screenshot.hpp"

namespace stellwick {
namespace {

using testing::AppFixture;

// The first size is the default of 1280 by 800, cut to the available area less the frame and then
// raised to the smallest size of 1080 by 620. The frame takes 12 in width and 46 in height, so a
// 1280 by 800 screen leaves 1268 by 754. On 1366 by 768 only the height is short: 768 - 46 = 722.
// On 1024 by 600 the remaining 1012 by 554 is below the smallest size, which wins.
TEST(MainWindow, TheFirstSizeIsTheDefaultWhereItFitsWithItsFrame) {
    const struct {
        const char* screen;
        QRect available;
        QMargins frame;
        QSize first;
    } cases[] = {
        {"a desktop", {0, 0, 1600, 1000}, typicalWindowFrame, {1280, 800}},
        {"full HD under a top panel", {0, 27, 1920, 1053}, typicalWindowFrame, {1280, 800}},
        {"just room for the default", {0, 0, 1292, 846}, typicalWindowFrame, {1280, 800}},
        {"1280 by 800", {0, 0, 1280, 800}, typicalWindowFrame, {1268, 754}},
        {"1280 by 800 over a bottom panel", {0, 0, 1280, 768}, typicalWindowFrame, {1268, 722}},
        {"1366 by 768", {0, 0, 1366, 768}, typicalWindowFrame, {1280, 722}},
        {"a second screen right of the first", {1920, 0, 1280, 800}, typicalWindowFrame, {1268, 754}},
        {"1280 by 800 with no frame", {0, 0, 1280, 800}, QMargins(), {1280, 800}},
        // A screen smaller than that: the window keeps its smallest size.
        {"1024 by 600", {0, 0, 1024, 600}, typicalWindowFrame, {1080, 620}},
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.screen);
        EXPECT_EQ(firstWindowSize(example.available, example.frame), example.first);
    }
}

// This program's screen is 1280 by 800: the window, with a window manager's
// title bar and borders, stays inside it down to the sidebar's Scan button.
TEST(MainWindow, ShowsTheOfferedSectionsInOrderAndRendersAScreenshot) {
    AppFixture fixture;
    auto model = fixture.makeModel();
    MainWindow window(*model);
    window.show();
    EXPECT_EQ(window.objectName(), "main");
    ASSERT_NE(window.screen(), nullptr);
    const QRect available = window.screen()->availableGeometry();
    // The sizes below are worked out for this screen, so with another one the test stops here
    // instead of failing on them.
    ASSERT_EQ(available.size(), QSize(1280, 800));
    EXPECT_EQ(window.size(), QSize(1268, 754));
    // expandedTo takes the larger width and the larger height, so the result equals the available
    // size only if the framed window exceeds it in neither. Here it fits exactly: 1268 + 12 = 1280
    // and 754 + 46 = 800.
    EXPECT_TRUE(available.size().expandedTo(window.size().grownBy(typicalWindowFrame)) == available.size());
    EXPECT_EQ(window.minimumSize(), QSize(1080, 620));

    const QStringList expected = {"Dashboard",       "Disk Explorer",   "Duplicate Finder",
                                  "Smart Cleanup",   "App Uninstaller", "File Organizer",
                                  "Storage History", "Recovery",        "Settings"};
    auto* sidebar = window.findChild<SidebarView*>();
    ASSERT_NE(sidebar, nullptr);
    QStringList shown;
    // Only section rows are collected, so rows of another kind don't disturb the comparison of
    // names and order.
    for (auto* item : sidebar->rows(SidebarView::RowKind::section)) shown << item->text();
    EXPECT_EQ(shown, expected);
    EXPECT_FALSE(sidebar->rows(SidebarView::RowKind::section).front()->icon().isNull());
    EXPECT_EQ(window.windowTitle(), "Dashboard");
    EXPECT_EQ(window.findChild<QLabel*>("statusLine")->text(), "No folder scanned yet");
    auto* scan = window.findChild<QPushButton*>("scanFolderButton");
    ASSERT_NE(scan, nullptr);
    EXPECT_TRUE(scan->isVisible());
    // A widget cut off by the window's edge still counts as visible, so its area is also checked
    // in the window's coordinates.
    EXPECT_TRUE(window.rect().contains(QRect(scan->mapTo(&window, QPoint(0, 0)), scan->size())));

    const QString path = testing::saveScreenshot(window, "main-window");
    ASSERT_FALSE(path.isEmpty());
    // Reading the image back shows that a usable picture was written, not just that a path was
    // returned.
    EXPECT_FALSE(QImage(path).isNull());
}

// The window is never shown here: title, screen and sidebar have to follow the model without being
// on screen.
TEST(MainWindow, FollowsTheModelsSelectionAndRebuildsTheScreen) {
    AppFixture fixture;
    auto model = fixture.makeModel();
    MainWindow window(*model);
    model->setSelection(SidebarSection::recovery);
    EXPECT_EQ(window.windowTitle(), "Recovery");
    EXPECT_NE(window.findChild<QWidget*>("recovery"), nullptr);
    auto* sidebar = window.findChild<SidebarView*>();
    // The other direction: choosing a row in the sidebar must change the model's selection.
    sidebar->list()->setCurrentItem(sidebar->rows(SidebarView::RowKind::section).front());
    EXPECT_EQ(model->selection(), SidebarSection::dashboard);
    // The File Explorer has a screen but no sidebar row.
    model->setSelection(SidebarSection::explorer);
    EXPECT_EQ(window.windowTitle(), "File Explorer");
    // A row left selected would point at the Dashboard while the window shows another section.
    EXPECT_EQ(sidebar->list()->selectedItems().size(), 0);
}

TEST(MainWindow, TheAlertOffersRevealOnlyWithPathsAndClosingItClearsTheModel) {
    AppFixture fixture;
    auto model = fixture.makeModel();
    MainWindow window(*model);
    window.show();
    // The message holds both a tag and an ampersand, so reading it as markup would change what is
    // shown.
    model->setAlert(AppAlert{QUuid::createUuid(), "Some Items Couldn’t Be Processed", "• <b>a&b</b>", {"/x/a&b"}});
    QMessageBox* box = window.alertBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    // File names in the message stay text, even when they look like markup.
    auto* message = box->findChild<QLabel*>("qt_msgbox_informativelabel");
    // The label belongs to QMessageBox itself and is found by Qt's internal object name for the
    // informative text.
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->textFormat(), Qt::PlainText);
    EXPECT_EQ(message->text(), "• <b>a&b</b>");
    // One button closes the box; the second, Reveal, is there because the alert carries a path.
    // The alert without paths below has just one.
    EXPECT_EQ(box->buttons().size(), 2);
    testing::saveScreenshot(*box, "main-window-alert");
    QPushButton* reveal = nullptr;
    for (auto* button : box->buttons()) {
        if (button->text() == "Reveal in File Manager") reveal = qobject_cast<QPushButton*>(button);
    }
    ASSERT_NE(reveal, nullptr);
    reveal->click();
    ASSERT_EQ(fixture.revealed.size(), 1U);
    // One click makes one reveal request, and the path in it is the raw one, with its ampersand
    // neither doubled nor escaped.
    EXPECT_EQ(fixture.revealed.front(), std::vector<std::string>{"/x/a&b"});
    // Reveal also ends the alert. The model may be cleared only once events have run, so this is
    // awaited before the next alert is set.
    ASSERT_TRUE(testing::waitUntil([&] { return !model->alert().has_value(); }));

    model->setAlert(AppAlert{QUuid::createUuid(), "The Operation Failed", "• gone", {}});
    ASSERT_NE(window.alertBox(), nullptr);
    EXPECT_EQ(window.alertBox()->buttons().size(), 1);
}

}  // namespace
}  // namespace stellwick
