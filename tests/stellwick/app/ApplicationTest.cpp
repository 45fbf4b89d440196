#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <gtest/gtest.h>

#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/app/AppSettings.hpp"
#include "Stellwick/app/Application.hpp"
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
    ASSERT_TRUE(waitUntil([&] { return scenes.mainWindow() == nullptr || !scenes.mainWindow()->isVisible(); }));
    actions[actions.size() - 2]->trigger();
    ASSERT_NE(scenes.mainWindow(), nullptr);
    EXPECT_TRUE(scenes.mainWindow()->isVisible());
    EXPECT_EQ(&scenes.mainWindow()->model(), model.get());

    model->settings().setShowMenuBar(false);
    EXPECT_TRUE(QApplication::quitOnLastWindowClosed());
}

}  // namespace
}  // namespace stellwick
