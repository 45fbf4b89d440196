#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>

#include "Kestrune/organizer/OrganizationRule.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/organizer/OrganizerModel.hpp"
#include "Stellwick/organizer/RuleEditor.hpp"
#include "Stellwick/shell/MainWindow.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/qt/AppFixture.hpp"
#include "tests/support/qt/Screenshot.hpp"

namespace stellwick {
namespace {

using kestrune::OrganizationRule;

void settle() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The widget's area in the window's coordinates.
QRect areaIn(const QWidget& widget, const QWidget& window) {
    return {widget.mapTo(&window, QPoint(0, 0)), widget.size()};
}

// A rule with two conditions that moves into date folders, in the window's
// largest and smallest sizes with a banner above the section: the editor's
// form never runs under its command row, nothing is cut at the side, and the
// plan's notes keep a readable width.
TEST(OrganizerLayout, TheEditorFitsWithABannerAndInTheSmallestWindow) {
    testing::AppFixture fixture;
    const std::string projects = fixture.makeProjects();
    const std::string downloads = kestrune::testing::makeFolders(fixture.home() + "/Downloads");
    kestrune::testing::writeFile(downloads + "/photo.jpg", std::string(2000, 'j'));
    kestrune::testing::writeFile(fixture.home() + "/Pictures/photo.jpg", "taken");
    auto model = fixture.makeModel();
    ASSERT_TRUE(testing::scanAndWait(*model, projects));
    kestrune::FileSystemChangeSet changes;
    changes.changedDirectories = {projects + "/app"};
    model->receiveChanges(changes);

    auto& organizer = static_cast<OrganizerModel&>(model->organizer());
    ASSERT_TRUE(testing::waitUntil([&] { return organizer.rulesLoaded(); }));
    OrganizationRule rule;
    rule.id = kestrune::Uuid::random();
    rule.name = "Photos by month";
    rule.sourceFolders = {downloads};
    rule.conditions = {kestrune::RuleCondition::fileExtension({"jpg", "heic"}),
                       kestrune::RuleCondition::size(kestrune::SizeComparison::greaterThan, 1000)};
    rule.action = kestrune::RuleAction::moveToDateFolders(fixture.home() + "/Pictures", "yyyy/MM", true);
    organizer.addRule(rule);

    MainWindow window(*model);
    model->setSelection(SidebarSection::organizer);
    window.show();
    settle();
    organizer.preview();
    ASSERT_TRUE(testing::waitUntil([&] { return organizer.plan().has_value() && !organizer.isPlanning(); }));

    struct Size {
        QSize size;
        const char* screenshot;
    };
    for (const Size& shown : {Size{{1280, 800}, "organizer-window-banner"}, Size{{1080, 620}, "organizer-window-smallest"}}) {
        SCOPED_TRACE(shown.screenshot);
        window.resize(shown.size);
        settle();
        ASSERT_EQ(window.size(), shown.size);
        auto* banner = window.findChild<QWidget*>("scanFreshnessBanner");
        ASSERT_NE(banner, nullptr);
        EXPECT_TRUE(banner->isVisible());
        auto* editor = window.findChild<RuleEditor*>("ruleEditor");
        ASSERT_NE(editor, nullptr);
        auto* scroll = editor->findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr);

        // The form ends above the command row; the command row and the plan's
        // buttons lie whole inside the window.
        const QRect form = areaIn(*scroll, window);
        for (const char* name : {"deleteRule", "revertRule", "saveRule", "ruleStatus", "previewRules", "runRules"}) {
            SCOPED_TRACE(name);
            const auto* widget = window.findChild<QWidget*>(name);
            ASSERT_NE(widget, nullptr);
            const QRect area = areaIn(*widget, window);
            EXPECT_TRUE(window.rect().contains(area)) << area.x() << "," << area.y() << " " << area.width() << "x"
                                                      << area.height();
            if (std::string_view(name) != "previewRules" && std::string_view(name) != "runRules") {
                EXPECT_LE(form.bottom(), area.top());
            }
        }
        // Inside the form nothing reaches past the visible width: it scrolls
        // up and down, never sideways.
        const QWidget* viewport = scroll->viewport();
        for (const char* name : {"runAutomatically", "chooseDestination", "destinationFolder", "useCreationDate",
                                 "dateFolders"}) {
            SCOPED_TRACE(name);
            const auto* widget = editor->findChild<QWidget*>(name);
            ASSERT_NE(widget, nullptr);
            EXPECT_TRUE(widget->isVisibleTo(editor));
            EXPECT_LE(widget->mapTo(viewport, QPoint(widget->width(), 0)).x(), viewport->width());
        }
        // The form is whole: every row, the Do row last, shows without
        // scrolling inside it.
        EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0);
        for (const char* name : {"ruleName", "addFolder", "addCondition", "ruleAction", "dateFolders"}) {
            SCOPED_TRACE(name);
            const auto* widget = editor->findChild<QWidget*>(name);
            ASSERT_NE(widget, nullptr);
            EXPECT_LE(widget->mapTo(viewport, QPoint(0, widget->height())).y(), viewport->height());
        }
        // The columns share the plan's width, readable without scrolling
        // sideways: the destination folder whole (the notes' width where
        // there are any is the organizer's own window test).
        auto* table = window.findChild<QTableView*>("planTable");
        ASSERT_NE(table, nullptr);
        EXPECT_LE(table->horizontalHeader()->length(), table->viewport()->width() + 1);
        const QString destination = table->model()->index(0, 4).data().toString();
        EXPECT_GE(table->columnWidth(4), table->fontMetrics().horizontalAdvance(destination) + 8);
        EXPECT_FALSE(testing::saveScreenshot(window, shown.screenshot).isEmpty());

        // The plan's table keeps its header and several rows; where the
        // window is short, the pane scrolls to it and shows it whole.
        EXPECT_GE(table->viewport()->height(), 4 * table->verticalHeader()->defaultSectionSize());
        auto* detail = window.findChild<QScrollArea*>("organizerDetail");
        ASSERT_NE(detail, nullptr);
        detail->ensureWidgetVisible(table, 0, 0);
        settle();
        EXPECT_TRUE(window.rect().contains(areaIn(*table, window)));
        // With no row to show, the table's text lies below its header row.
        auto* conflicts = window.findChild<QPushButton*>("filterConflicts");
        ASSERT_NE(conflicts, nullptr);
        conflicts->click();
        settle();
        auto* empty = window.findChild<QLabel*>("planTableEmpty");
        ASSERT_NE(empty, nullptr);
        ASSERT_TRUE(empty->isVisible());
        EXPECT_EQ(empty->text(), "Nothing to show here.");
        const int headerBottom = table->horizontalHeader()->mapTo(&window, QPoint(0, table->horizontalHeader()->height())).y();
        const QRect textArea(empty->mapTo(&window, empty->contentsRect().topLeft()), empty->contentsRect().size());
        const int textHeight = empty->fontMetrics().boundingRect(empty->text()).height();
        EXPECT_GE(textArea.center().y() - textHeight / 2, headerBottom);
        EXPECT_TRUE(window.rect().contains(textArea));
        EXPECT_FALSE(testing::saveScreenshot(window, QString(shown.screenshot) + "-plan").isEmpty());
        window.findChild<QPushButton*>("filterAll")->click();
        detail->verticalScrollBar()->setValue(0);
        settle();
    }
}

}  // namespace
}  // namespace stellwick
