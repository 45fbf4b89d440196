#include <QListWidget>
#include <QStackedWidget>
#include <gtest/gtest.h>

#include "Stellwick/shell/MainWindow.hpp"
#include "tests/support/qt/Screenshot.hpp"

namespace stellwick {
namespace {

TEST(MainWindow, ShowsTheTenSectionsInOrderAndRendersAScreenshot) {
    MainWindow window;
    window.show();
    EXPECT_EQ(window.objectName(), "main");
    EXPECT_EQ(window.size(), QSize(1280, 800));
    EXPECT_EQ(window.minimumSize(), QSize(1080, 620));

    const QStringList expected = {"Dashboard",        "Disk Explorer",   "File Explorer",
                                  "Duplicate Finder", "Smart Cleanup",   "App Uninstaller",
                                  "File Organizer",   "Storage History", "Recovery",
                                  "Settings"};
    auto* sidebar = window.findChild<QListWidget*>("sidebar");
    ASSERT_NE(sidebar, nullptr);
    QStringList shown;
    for (int row = 0; row < sidebar->count(); ++row) {
        const QListWidgetItem* item = sidebar->item(row);
        if (!item->isHidden()) shown << item->text();
    }
    EXPECT_EQ(shown, expected);

    const QString path = testing::saveScreenshot(window, "main-window");
    ASSERT_FALSE(path.isEmpty());
    EXPECT_FALSE(QImage(path).isNull());
}

TEST(MainWindow, SelectingASectionShowsItsScreen) {
    MainWindow window;
    auto* screens = window.findChild<QStackedWidget*>("screens");
    ASSERT_NE(screens, nullptr);
    window.selectSection(SidebarSection::recovery);
    EXPECT_EQ(window.selectedSection(), SidebarSection::recovery);
    EXPECT_EQ(screens->currentWidget()->objectName(), "placeholder.recovery");
}

}  // namespace
}  // namespace stellwick
