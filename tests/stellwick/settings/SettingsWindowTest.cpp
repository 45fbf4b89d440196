/*
 * Checks the separate settings window: how the menu command opens it, how it shares values with
 * the settings section of the main window, and when it goes away. The window is looked up through
 * its model with SettingsWindow::of, which gives null while none is open. Both forms work on that
 * one model, so a click in either must show in the other.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QMenuBar>
#include <QPointer>

#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/app/AppSettings.hpp"
#include "Stellwick/app/SidebarSection.hpp"
#include "Stellwick/settings/SettingsView.hpp"
#include "Stellwick/settings/SettingsWindow.hpp"
#include "Stellwick/shell/AppCommands.hpp"
#include "Stellwick/shell/MainWindow.hpp"
#include "tests/support/qt/AppFixture.hpp"
#include "tests/support/qt/Screenshot.hpp"

namespace stellwick::testing {
namespace {

TEST(SettingsWindow, TheMenuCommandOpensOneFixedWindowThatFollowsTheSettingsSection) {
    AppFixture fixture;
    auto app = fixture.makeModel();
    MainWindow window(*app);
    window.show();
    app->setSelection(SidebarSection::settings);
    // Found before the settings window exists, so this can only be the form inside the main
    // window.
    auto* section = window.findChild<SettingsView*>();
    ASSERT_NE(section, nullptr);

    auto* commands = window.menuBar()->findChild<AppCommands*>();
    ASSERT_NE(commands, nullptr);
    QAction* command = commands->action(QStringLiteral("menu.settings"));
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    EXPECT_EQ(SettingsWindow::of(*app), nullptr);
    command->trigger();
    SettingsWindow* settings = SettingsWindow::of(*app);
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->isVisible());
    EXPECT_EQ(settings->size(), QSize(620, 600));
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    EXPECT_EQ(settings->minimumSize(), settings->maximumSize());
    // Asking again brings the same window forward.
    command->trigger();
    EXPECT_EQ(SettingsWindow::of(*app), settings);

    // Both forms write the one model's settings, so each shows the other's change.
    const bool live = app->settings().liveScanUpdates();
    settings->findChild<QCheckBox*>(QStringLiteral("liveScanUpdates"))->click();
    // Compared with the value read beforehand, so the test holds whichever way the default is set.
    EXPECT_EQ(app->settings().liveScanUpdates(), !live);
    EXPECT_EQ(section->findChild<QCheckBox*>(QStringLiteral("liveScanUpdates"))->isChecked(), !live);
    section->findChild<QCheckBox*>(QStringLiteral("showMenuBar"))->click();
    EXPECT_TRUE(app->settings().showMenuBar());
    EXPECT_TRUE(settings->findChild<QCheckBox*>(QStringLiteral("showMenuBar"))->isChecked());
    ASSERT_FALSE(saveScreenshot(*settings, QStringLiteral("settings-window")).isEmpty());

    // Closed, it is gone; the command opens a new one.
    settings->close();
    // Closing may destroy the window only once events run, and triggering the command before that
    // could find the old one.
    ASSERT_TRUE(waitUntil([&] { return SettingsWindow::of(*app) == nullptr; }));
    command->trigger();
    ASSERT_NE(SettingsWindow::of(*app), nullptr);
    EXPECT_NE(SettingsWindow::of(*app)->view(), nullptr);
}

TEST(SettingsWindow, AnOpenWindowIsClosedWithItsModel) {
    AppFixture fixture;
    auto app = fixture.makeModel();
    // QPointer turns null when its object is destroyed. No events are processed between the reset
    // and the check, so the window must be deleted during the model's destruction, not scheduled
    // for later.
    QPointer<SettingsWindow> settings = SettingsWindow::present(*app);
    ASSERT_FALSE(settings.isNull());
    app.reset();
    EXPECT_TRUE(settings.isNull());
}

}  // namespace
}  // namespace stellwick::testing
