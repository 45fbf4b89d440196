#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <gtest/gtest.h>

#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/shell/MainWindow.hpp"
#include "Stellwick/shell/SidebarView.hpp"
#include "tests/support/qt/AppFixture.hpp"
#include "tests/support/qt/Screenshot.hpp"

namespace stellwick {
namespace {

using testing::AppFixture;

TEST(MainWindow, ShowsTheOfferedSectionsInOrderAndRendersAScreenshot) {
    AppFixture fixture;
    auto model = fixture.makeModel();
    MainWindow window(*model);
    window.show();
    EXPECT_EQ(window.objectName(), "main");
    EXPECT_EQ(window.size(), QSize(1280, 800));
    EXPECT_EQ(window.minimumSize(), QSize(1080, 620));

    const QStringList expected = {"Dashboard",       "Disk Explorer",   "Duplicate Finder",
                                  "Smart Cleanup",   "App Uninstaller", "File Organizer",
                                  "Storage History", "Recovery",        "Settings"};
    auto* sidebar = window.findChild<SidebarView*>();
    ASSERT_NE(sidebar, nullptr);
    QStringList shown;
    for (auto* item : sidebar->rows(SidebarView::RowKind::section)) shown << item->text();
    EXPECT_EQ(shown, expected);
    EXPECT_FALSE(sidebar->rows(SidebarView::RowKind::section).front()->icon().isNull());
    EXPECT_EQ(window.windowTitle(), "Dashboard");
    EXPECT_EQ(window.findChild<QLabel*>("statusLine")->text(), "No folder scanned yet");
    EXPECT_NE(window.findChild<QPushButton*>("scanFolderButton"), nullptr);

    const QString path = testing::saveScreenshot(window, "main-window");
    ASSERT_FALSE(path.isEmpty());
    EXPECT_FALSE(QImage(path).isNull());
}

TEST(MainWindow, FollowsTheModelsSelectionAndRebuildsTheScreen) {
    AppFixture fixture;
    auto model = fixture.makeModel();
    MainWindow window(*model);
    model->setSelection(SidebarSection::recovery);
    EXPECT_EQ(window.windowTitle(), "Recovery");
    EXPECT_NE(window.findChild<QWidget*>("recovery"), nullptr);
    auto* sidebar = window.findChild<SidebarView*>();
    sidebar->list()->setCurrentItem(sidebar->rows(SidebarView::RowKind::section).front());
    EXPECT_EQ(model->selection(), SidebarSection::dashboard);
    // The File Explorer has a screen but no sidebar row.
    model->setSelection(SidebarSection::explorer);
    EXPECT_EQ(window.windowTitle(), "File Explorer");
    EXPECT_EQ(sidebar->list()->selectedItems().size(), 0);
}

TEST(MainWindow, TheAlertOffersRevealOnlyWithPathsAndClosingItClearsTheModel) {
    AppFixture fixture;
    auto model = fixture.makeModel();
    MainWindow window(*model);
    window.show();
    model->setAlert(AppAlert{QUuid::createUuid(), "Some Items Couldn’t Be Processed", "• <b>a&b</b>", {"/x/a&b"}});
    QMessageBox* box = window.alertBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    // File names in the message stay text, even when they look like markup.
    auto* message = box->findChild<QLabel*>("qt_msgbox_informativelabel");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->textFormat(), Qt::PlainText);
    EXPECT_EQ(message->text(), "• <b>a&b</b>");
    EXPECT_EQ(box->buttons().size(), 2);
    testing::saveScreenshot(*box, "main-window-alert");
    QPushButton* reveal = nullptr;
    for (auto* button : box->buttons()) {
        if (button->text() == "Reveal in File Manager") reveal = qobject_cast<QPushButton*>(button);
    }
    ASSERT_NE(reveal, nullptr);
    reveal->click();
    ASSERT_EQ(fixture.revealed.size(), 1U);
    EXPECT_EQ(fixture.revealed.front(), std::vector<std::string>{"/x/a&b"});
    ASSERT_TRUE(testing::waitUntil([&] { return !model->alert().has_value(); }));

    model->setAlert(AppAlert{QUuid::createUuid(), "The Operation Failed", "• gone", {}});
    ASSERT_NE(window.alertBox(), nullptr);
    EXPECT_EQ(window.alertBox()->buttons().size(), 1);
}

}  // namespace
}  // namespace stellwick
