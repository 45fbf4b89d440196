#include "Stellwick/diskexplorer/EntryContextMenu.hpp"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <gtest/gtest.h>

#include <set>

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

// What is in a Trash (the home's, a volume's .Trash-<uid> or .Trash/<uid>),
// and a Trash folder itself, is never offered to the Trash again, nor to the
// basket that goes there, nor moved out of it by Cut, Rename or Move To: it
// leaves only by Recovery's put-back, with its .trashinfo. A name that only
// looks like one is content. The selection panel hides its button, and a
// request for such paths asks about the others only.
TEST(EntryMenusInATrash, ItemsInATrashAreNeitherOfferedToItAgainNorMovedOut) {
    FakeDiskExplorerHost host;
    host.trashFolder = "/home/u/.local/share/Trash";
    host.currentTree = testing::makeTree("/home/u", {
        {".local", 0, F::directory},                       // 1
        {"share", 1, F::directory},                        // 2
        {"Trash", 2, F::directory},                        // 3
        {"files", 3, F::directory},                        // 4
        {"paper_3.txt", 4, {}, 10},                        // 5
        {"media", 0, F::directory},                        // 6
        {".Trash-1000", 6, F::directory},                  // 7
        {"old.iso", 7, {}, 10},                            // 8
        {".Trash", 6, F::directory},                       // 9
        {"1000", 9, F::directory},                         // 10
        {"photo.jpg", 10, {}, 10},                         // 11
        {".Trash-backup", 6, F::directory},                // 12
        {"paper_3.txt", 0, {}, 10},                        // 13
        {"TrashNotes", 2, F::directory},                   // 14
    });
    AnalyzerModel model{host};
    model.reset();
    struct Case {
        const char* what;
        std::vector<std::int32_t> indices;
        bool offered;
    };
    const std::vector<Case> cases = {
        {"a file in the home Trash", {5}, false},
        {"the home Trash itself", {3}, false},
        {"the home Trash's files/", {4}, false},
        {"a volume's .Trash-<uid> itself", {7}, false},
        {"a file in a volume's .Trash-<uid>", {8}, false},
        {"a volume's shared .Trash, a user's folder in it", {10}, false},
        {"a file in .Trash/<uid>", {11}, false},
        {"a Trash item selected with a file outside", {13, 5}, false},
        {"a file outside every Trash", {13}, true},
        {"a folder only named like a Trash", {12}, true},
        {"a folder beside the home Trash", {14}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QStringList rows = menuTable(host, model, c.indices);
        EXPECT_EQ(rows.contains(QStringLiteral("Move to Trash…")), c.offered) << rows.join(", ").toStdString();
        EXPECT_EQ(rows.contains(QStringLiteral("Add to Basket")), c.offered) << rows.join(", ").toStdString();
        EXPECT_EQ(rows.contains(QStringLiteral("Cut")), c.offered) << rows.join(", ").toStdString();
        EXPECT_EQ(rows.contains(QStringLiteral("Move To…")), c.offered) << rows.join(", ").toStdString();
        EXPECT_EQ(rows.contains(QStringLiteral("Rename…")), c.offered && c.indices.size() == 1)
            << rows.join(", ").toStdString();
        EXPECT_TRUE(rows.contains(QStringLiteral("Get Info"))) << "reading stays offered";
        EXPECT_TRUE(rows.contains(QStringLiteral("Copy To…"))) << "copying out stays offered";

        SelectionDetail detail(host, model);
        model.setSelection(std::set<std::int32_t>(c.indices.begin(), c.indices.end()));
        auto* button = detail.findChild<QPushButton*>(QStringLiteral("selectionTrash"));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->isVisibleTo(&detail), c.offered);
    }
}

}  // namespace
}  // namespace stellwick
