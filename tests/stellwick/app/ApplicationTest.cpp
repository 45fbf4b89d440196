/*
 * Checks how Application ties the main window, the tray icon and Qt's flag for quitting with the
 * last window together. A visible tray icon and a start at login each turn the flag off, so
 * closing the window leaves the application running; without either, closing it quits. The tray
 * tests replace the availability check through setTrayAvailability, so their result does not
 * depend on the desktop they run on. Windows close and volumes load through the event loop, which
 * is why the checks wait for it.
 */
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <gtest/gtest.h>

#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/app/AppSettings.hpp"
#include "Stellwick/app/BackgroundLaunch.hpp"
#include "Stellwick/shell/Application.hpp"
#include "Stellwick/shell/MainWindow.hpp"
#include "tests/support/qt/AppFixture.hpp"

namespace stellwick {
namespace {

using testing::AppFixture;
using testing::waitUntil;

TEST(Application, TheTrayIconShowsOnlyWithItsSettingAndKeepsTheApplicationRunning) {
    AppFixture fixture;
    auto model = fixture.makeModel();
    Application scenes(*model);
    scenes.setTrayAvailability([] { return true; });
    ASSERT_NE(scenes.mainWindow(), nullptr);
    EXPECT_TRUE(scenes.mainWindow()->isVisible());
    EXPECT_TRUE(QApplication::quitOnLastWindowClosed());

    model->settings().setShowMenuBar(true);
    EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
    model->refreshVolumes();
    ASSERT_TRUE(waitUntil([&] { return !model->volumes().empty(); }));
    QMenu* menu = scenes.trayIcon()->contextMenu();
    ASSERT_NE(menu, nullptr);
    const QList<QAction*> actions = menu->actions();
    // Three more than the volumes: a separator, Open and Quit. With two volumes that is five
    // actions, the disabled volume lines at 0 and 1 and the fixed ones at 2, 3 and 4, which is why
    // these are counted from the end.
    ASSERT_EQ(actions.size(), static_cast<qsizetype>(model->volumes().size() + 3));
    for (std::size_t index = 0; index < model->volumes().size(); ++index) {
        EXPECT_FALSE(actions[static_cast<qsizetype>(index)]->isEnabled());
        EXPECT_TRUE(actions[static_cast<qsizetype>(index)]->text().contains(" free of "));
    }
    EXPECT_TRUE(actions[actions.size() - 3]->isSeparator());
    EXPECT_EQ(actions[actions.size() - 2]->text(), "Open " + appDisplayName());
    EXPECT_EQ(actions[actions.size() - 1]->text(), "Quit");
    // The label names the startup volume's free space.
    EXPECT_TRUE(scenes.trayLabel().endsWith(" free"));

    // A closed main window opens again from the tray menu, on the same model.
    scenes.mainWindow()->close();
    // The window may be gone or just hidden after closing; either counts.
    ASSERT_TRUE(waitUntil([&] { return scenes.mainWindow() == nullptr || !scenes.mainWindow()->isVisible(); }));
    actions[actions.size() - 2]->trigger();
    ASSERT_NE(scenes.mainWindow(), nullptr);
    EXPECT_TRUE(scenes.mainWindow()->isVisible());
    EXPECT_EQ(&scenes.mainWindow()->model(), model.get());

    model->settings().setShowMenuBar(false);
    EXPECT_TRUE(QApplication::quitOnLastWindowClosed());
}

TEST(Application, WithoutATrayOnTheDesktopClosingTheWindowStillQuits) {
    AppFixture fixture;
    auto model = fixture.makeModel();
    // Switched on before Application is made, so its constructor has to take up the setting as it
    // stands, as no change signal will follow.
    model->settings().setShowMenuBar(true);
    Application scenes(*model);
    scenes.setTrayAvailability([] { return false; });
    // The icon cannot show, so nothing would be left to reach the application by.
    EXPECT_TRUE(QApplication::quitOnLastWindowClosed());
    // The answer may change while running, and setting a new check applies it at once.
    scenes.setTrayAvailability([] { return true; });
    EXPECT_FALSE(QApplication::quitOnLastWindowClosed());

    // A start at login keeps running for its monitors, tray or not.
    Application loginScenes(*model, true);
    loginScenes.setTrayAvailability([] { return false; });
    EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
}

// Runs the event loop until everything queued before this call has run.
void finishQueuedWork() {
    bool done = false;
    QTimer::singleShot(0, [&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
}

TEST(Application, OnlyAStartAtLoginWithTheLoginItemEnabledClosesTheWindows) {
    // The windows close only when three things hold: started at login, item enabled, not
    // sandboxed. Each of the other rows turns one of these round and expects the window to stay.
    const struct {
        const char* name;
        bool launchedAtLogin;
        bool itemEnabled;
        bool sandboxed;
        bool windowsClosed;
    } cases[] = {
        {"normal start", false, true, false, false},
        {"login start, item enabled", true, true, false, true},
        {"login start, item off", true, false, false, false},
        {"login start, sandboxed", true, true, true, false},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        AppFixture fixture;
        if (item.itemEnabled) {
            // Written by an unsandboxed run, so a sandboxed one could only find it.
            auto writer = fixture.makeModel();
            ASSERT_EQ(writer->backgroundLaunch().setEnabled(true), std::nullopt);
            ASSERT_EQ(writer->backgroundLaunch().status(), BackgroundLaunch::Status::enabled);
        }
        AppEnvironment environment = fixture.environment();
        environment.sandboxed = item.sandboxed;
        AppModel model(std::move(environment));
        Application scenes(model, item.launchedAtLogin);
        ASSERT_NE(scenes.mainWindow(), nullptr);
        EXPECT_TRUE(scenes.mainWindow()->isVisible());  // shown first, as on every start
        // Closing is left to the event loop, so the window is still visible in the check before,
        // and the outcome can be read only after this.
        finishQueuedWork();
        const bool shown = scenes.mainWindow() != nullptr && scenes.mainWindow()->isVisible();
        EXPECT_EQ(shown, !item.windowsClosed);
        if (item.windowsClosed) {
            // The model keeps running; the window opens again when asked.
            EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
            scenes.showMainWindow();
            // A second round of the event loop shows that no close still queued takes the window
            // away again.
            finishQueuedWork();
            ASSERT_NE(scenes.mainWindow(), nullptr);
            EXPECT_TRUE(scenes.mainWindow()->isVisible());
            EXPECT_EQ(&scenes.mainWindow()->model(), &model);
        }
    }
}

}  // namespace
}  // namespace stellwick
