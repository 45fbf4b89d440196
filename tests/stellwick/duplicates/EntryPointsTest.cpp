/*
 * Drives one shared application model through six ways of starting a duplicate search and checks
 * where each of them leads. Each way is a row in a table: an action to run, then the folder and
 * file kinds the finished search must report. The loop returns the sidebar to the dashboard, runs
 * the action, waits for the search and compares its result. The rows run in order on the same
 * model, and the last one depends on the kind its predecessor chose. The figures checked after the
 * loop come from that last search.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

#include <functional>
#include <memory>
#include <string>

#include "Stellwick/dashboard/StorageBreakdownCard.hpp"
#include "Stellwick/dashboard/SuggestionCards.hpp"
#include "Stellwick/dashboard/TypeDetail.hpp"
#include "Stellwick/diskexplorer/AnalyzerSectionModel.hpp"
#include "Stellwick/diskexplorer/EntryContextMenu.hpp"
#include "Stellwick/fileexplorer/ExplorerModel.hpp"
#include "Stellwick/fileexplorer/FileTableView.hpp"
#include "Stellwick/shell/AppCommands.hpp"
#include "tests/stellwick/duplicates/DuplicatesFixture.hpp"

namespace stellwick::testing {
namespace {

using EntryPointsTest = DuplicatesFixture;

// Matches the whole title exactly and gives null when no action has it. The callers trigger the
// result directly, so the title has to be in the menu.
QAction* actionTitled(QMenu& menu, const QString& title) {
    for (QAction* action : menu.actions()) {
        if (action->text() == title) return action;
    }
    return nullptr;
}

// Each way in selects the Duplicate Finder and searches its folder or kind.
TEST_F(EntryPointsTest, EveryWayIntoASearchReachesIt) {
    // The two pairs differ in size and content, so they form two separate groups. The pictures
    // take 2 × 2000 = 4000 bytes and the notes 2 × 2500 = 5000, which gives the 4000, 2 and 9000
    // passed to TypeDetail below.
    const std::string picture(2000, 'i');
    const std::string text(2500, 't');
    write("pictures/1.jpg", picture);
    write("pictures/2.jpg", picture);
    write("notes/1.txt", text);
    write("notes/2.txt", text);
    ASSERT_TRUE(scanAndSearch());
    auto& duplicates = finder();
    const std::string notes = documents + "/notes";

    // A cast to a reference throws when the model has another type, so the test fails here rather
    // than in a later row.
    auto& explorer = dynamic_cast<ExplorerModel&>(model->explorer());
    FileTableView table(*model, explorer);
    QMenuBar menuBar;
    AppCommands commands(*model, menuBar);
    auto& analyzer = dynamic_cast<AnalyzerSectionModel&>(model->analyzer());

    struct Case {
        const char* name;
        std::function<void()> act;
        std::string scope;
        // No value means the search covered every kind, which differs from a set naming one kind.
        std::optional<std::set<kestrune::FileCategory>> categories;
    };
    const std::set<kestrune::FileCategory> images{kestrune::FileCategory::image};
    const Case cases[] = {
        {"Disk Explorer: Find Duplicates Here",
         [&] {
             QMenu menu;
             // The index is dereferenced at once, so the notes folder must already be in the
             // scanned tree.
             fillEntryContextMenu(menu, analyzer.host(), analyzer.analyzer(), *model->tree(),
                                  {*model->tree()->index(notes)}, [](const std::vector<std::string>&) {});
             actionTitled(menu, QStringLiteral("Find Duplicates Here"))->trigger();
         },
         notes, std::nullopt},
        {"File Explorer: a folder's Find Duplicates Here",
         [&] {
             std::unique_ptr<QMenu> menu(table.makeMenu({documents + "/pictures"}));
             actionTitled(*menu, QStringLiteral("Find Duplicates Here"))->trigger();
         },
         documents + "/pictures", std::nullopt},
        {"File Explorer: the open folder's Find Duplicates Here",
         [&] {
             // With no path passed to makeMenu, the menu stands for the open folder, so the
             // explorer has to go there first.
             explorer.navigate(notes);
             std::unique_ptr<QMenu> menu(table.makeMenu({}));
             actionTitled(*menu, QStringLiteral("Find Duplicates Here"))->trigger();
         },
         notes, std::nullopt},
        {"the file-kind detail's folder row: Find Duplicates Here",
         [&] {
             TypeDetail detail(*model, model->tree(), TypeSlice{kestrune::FileCategory::image, 4000, 2}, 9000, true, {});
             auto* row = detail.findChild<TypeFolderRow*>(QStringLiteral("typeFolderRow"));
             // An ASSERT inside a row leaves only its lambda; the checks in the loop still run
             // afterwards.
             ASSERT_NE(row, nullptr);
             ASSERT_EQ(row->path(), documents + "/pictures");
             std::unique_ptr<QMenu> menu(row->makeMenu());
             QStringList titles;
             for (const QAction* action : menu->actions()) titles << action->text();
             EXPECT_EQ(titles, (QStringList{"Show in Disk Explorer", "Reveal in File Manager", "Find Duplicates Here"}));
             actionTitled(*menu, QStringLiteral("Find Duplicates Here"))->trigger();
         },
         documents + "/pictures", std::nullopt},
        {"the file-kind detail's Find Duplicates",
         [&] {
             // Unlike the folder row, this button keeps the whole scanned folder as its scope and
             // narrows the search to images.
             TypeDetail detail(*model, model->tree(), TypeSlice{kestrune::FileCategory::image, 4000, 2}, 9000, true, {});
             auto* button = detail.findChild<QPushButton*>(QStringLiteral("findKindDuplicates"));
             ASSERT_NE(button, nullptr);
             EXPECT_EQ(button->toolTip(), "Look for identical images in the scanned folder");
             button->click();
         },
         documents, images},
        {"the Scan menu's Find Duplicates, keeping the kind",
         [&] {
             // Nothing here names a folder or kind. The expected scope and images are those of the
             // row before, so this row must stay after it.
             QAction* find = commands.action(QStringLiteral("menu.findDuplicates"));
             ASSERT_TRUE(find->isEnabled());
             find->trigger();
             EXPECT_FALSE(find->isEnabled());  // while the search runs
         },
         documents, images},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from another section proves that this action, and not an earlier row, selected
        // the Duplicate Finder.
        model->setSelection(SidebarSection::dashboard);
        c.act();
        EXPECT_EQ(model->selection(), SidebarSection::duplicates);
        // Read before any waiting, so the action itself must have started the search. The scope
        // and kinds are read only after it ends.
        EXPECT_TRUE(duplicates.isRunning());
        ASSERT_TRUE(waitForSearch());
        EXPECT_EQ(duplicates.resultScope(), c.scope);
        EXPECT_EQ(duplicates.resultCategories(), c.categories);
    }

    // The Dashboard's card shows the result's figures and starts a search.
    DuplicateSummaryCard card(*model);
    const auto* source = dynamic_cast<DuplicateSummarySource*>(&duplicates);
    ASSERT_NE(source, nullptr);
    ASSERT_TRUE(source->duplicateSummary().has_value());
    // The last search took images only: 1.jpg and 2.jpg make one group with one extra copy of 2000
    // bytes. With the notes it would be two groups and 2000 + 2500 = 4500 bytes.
    EXPECT_EQ(source->duplicateSummary()->groups, 1);
    EXPECT_EQ(source->duplicateSummary()->extraCopies, 1);
    EXPECT_EQ(source->duplicateSummary()->reclaimableBytes, 2000);
    // Its labels take the number of their figures.
    QStringList labels;
    for (const QLabel* label : card.findChildren<QLabel*>()) labels << label->text();
    // The list is searched for whole texts, so "Groups" does not count as "Group".
    EXPECT_TRUE(labels.contains("Group") && labels.contains("Extra copy")) << labels.join(" | ").toStdString();
    EXPECT_FALSE(labels.contains("Groups") || labels.contains("Extra copies")) << labels.join(" | ").toStdString();
}

}  // namespace
}  // namespace stellwick::testing
