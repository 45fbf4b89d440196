#include "Stellwick/diskexplorer/EntryContextMenu.hpp"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <gtest/gtest.h>

#include "Stellwick/diskexplorer/AnalyzerModel.hpp"
#include "Stellwick/diskexplorer/AnalyzerPanels.hpp"
#include "tests/stellwick/diskexplorer/DiskExplorerFixtures.hpp"
#include "tests/stellwick/diskexplorer/FakeDiskExplorerHost.hpp"

namespace stellwick {
namespace {

using F = kestrune::ScanEntryFlags;
using testing::FakeDiskExplorerHost;

// Each action of the menu as "title" or "title (off)", separators left out.
QStringList menuTable(DiskExplorerHost& host, AnalyzerModel& model, const std::vector<std::int32_t>& indices) {
    QMenu menu;
    fillEntryContextMenu(menu, host, model, *model.tree(), indices, [](const std::vector<std::string>&) {},
                         [](const std::string&) {});
    QStringList rows;
    for (const QAction* action : menu.actions()) {
        if (action->isSeparator()) continue;
        rows << (action->isEnabled() ? action->text() : action->text() + QStringLiteral(" (off)"));
    }
    return rows;
}

struct EntryMenus : ::testing::Test {
    void SetUp() override {
        host.currentTree = testing::makeTree("/r", {
                                                       {"docs", 0, F::directory},                 // 1
                                                       {"Tool.app", 0, {F::directory, F::package}},  // 2
                                                       {"keep.txt", 0, {}, 30},                   // 3
                                                       {"a.txt", 1, {}, 10},                      // 4
                                                   });
        host.protectedPaths = {"/r/keep.txt"};
        model.reset();
    }

    FakeDiskExplorerHost host;
    AnalyzerModel model{host};
};

// The scanned root and protected items keep every reading action and lose every changing one;
// a package is an item, not a folder to enter.
TEST_F(EntryMenus, LockedEntriesDisableWhatChangesThemAndKeepWhatReadsThem) {
    struct Case {
        const char* what;
        std::vector<std::int32_t> indices;
        QStringList expected;
    };
    const std::vector<Case> cases = {
        {"the root",
         {0},
         {"Zoom In", "Open", "Get Info", "Reveal in File Manager", "Copy Path", "Find Duplicates Here", "Cut (off)",
          "Copy", "Paste Into Folder (off)", "Rename… (off)", "Copy To…", "Move To… (off)", "New Folder",
          "Add to Basket (off)", "Move to Trash… (off)"}},
        {"a package",
         {2},
         {"Open", "Preview", "Get Info", "Reveal in File Manager", "Copy Path", "Cut", "Copy", "Rename…",
          "Copy To…", "Move To…", "New Folder", "Add to Basket", "Move to Trash…"}},
        {"two items, one protected",
         {1, 3},
         {"Get Info", "Reveal in File Manager", "Copy Path", "Cut (off)", "Copy", "Copy To…", "Move To… (off)",
          "Add to Basket (off)", "Move to Trash… (off)"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(menuTable(host, model, c.indices), c.expected) << c.what;
    }
}

// Get Info only reads, so a locked selection still asks for the sheet of every item, in menu order.
TEST_F(EntryMenus, GetInfoAsksForEveryPathOfALockedSelection) {
    QMenu menu;
    fillEntryContextMenu(menu, host, model, *model.tree(), {3, 1}, [](const std::vector<std::string>&) {});
    auto* info = menu.findChild<QAction*>("getInfo");
    ASSERT_NE(info, nullptr);
    info->trigger();
    EXPECT_EQ(host.infoRequests, (std::vector<std::vector<std::string>>{{"/r/keep.txt", "/r/docs"}}));
}

// A folder and a file inside it are one item to act on.
TEST_F(EntryMenus, AFolderWithAFileInsideItCountsAsOneSelectedItem) {
    SelectionDetail detail(host, model);
    model.setSelection({1, 4});
    bool saysOne = false;
    for (const QLabel* label : detail.findChildren<QLabel*>()) {
        saysOne = saysOne || label->text() == QStringLiteral("1 item selected");
    }
    EXPECT_TRUE(saysOne);
}

}  // namespace
}  // namespace stellwick
