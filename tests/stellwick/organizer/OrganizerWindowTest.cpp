#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "Kestrune/storage/SQLiteDatabase.hpp"
#include "Stellwick/app/AppSettings.hpp"
#include "Stellwick/organizer/OrganizerView.hpp"
#include "Stellwick/organizer/PlanView.hpp"
#include "Stellwick/organizer/RuleEditor.hpp"
#include "Stellwick/shell/MainWindow.hpp"
#include "Stellwick/views/ElidedLabel.hpp"
#include "tests/stellwick/organizer/OrganizerFixture.hpp"
#include "tests/support/qt/Screenshot.hpp"

namespace stellwick::testing {
namespace {

using kestrune::OrganizationRule;
using kestrune::testing::exists;
using kestrune::testing::makeFolders;
using kestrune::testing::writeFile;

// The organizer in the main window, as the user sees it.
class OrganizerWindowTest : public OrganizerFixture {
protected:
    void openWindow() {
        window = std::make_unique<MainWindow>(*app);
        app->setSelection(SidebarSection::organizer);
        window->resize(1280, 800);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_TRUE(waitUntil([&] { return screen() != nullptr; }));
    }

    [[nodiscard]] OrganizerView* screen() const { return window->findChild<OrganizerView*>(); }

    template <typename T>
    T* child(const char* name) {
        return window->findChild<T*>(QString::fromLatin1(name));
    }

    void resizeTo(QSize size) {
        window->resize(size);
        waitUntil([] { return false; }, std::chrono::milliseconds(150));
    }

    // Every control and text visible in the window lies within its width and
    // within each of its parents' (the detail pane scrolls up and down, never
    // sideways); every one-line text is whole or cut with "…".
    void expectWhole(const QString& where) {
        SCOPED_TRACE(where.toStdString());
        const QRect inside = window->rect();
        for (QWidget* widget : screen()->findChildren<QWidget*>()) {
            if (!widget->isVisibleTo(window.get())) continue;
            const QRect frame(widget->mapTo(window.get(), QPoint(0, 0)), widget->size());
            const bool isControl = qobject_cast<QAbstractButton*>(widget) || qobject_cast<QComboBox*>(widget) ||
                                   qobject_cast<QLineEdit*>(widget);
            auto* label = qobject_cast<QLabel*>(widget);
            if (isControl || (label && !label->text().isEmpty())) {
                const std::string name =
                    widget->objectName().toStdString() + " " + (label ? label->text().toStdString() : "");
                EXPECT_GE(frame.left(), inside.left()) << name;
                EXPECT_LE(frame.right(), inside.right()) << name;
                // Not cut by a scrolling parent narrower than it.
                for (QWidget* parent = widget->parentWidget(); parent && parent != window.get();
                     parent = parent->parentWidget()) {
                    if (!parent->isVisibleTo(window.get())) break;
                    const QRect parentFrame(parent->mapTo(window.get(), QPoint(0, 0)), parent->size());
                    EXPECT_LE(frame.right(), parentFrame.right()) << name;
                    EXPECT_GE(frame.left(), parentFrame.left()) << name;
                }
            }
            if (!label || label->wordWrap() || label->text().isEmpty() || !label->pixmap().isNull()) continue;
            if (auto* elided = qobject_cast<ElidedLabel*>(label)) {
                // Whole, or cut with "…" (at its end, or in the middle of a path).
                EXPECT_TRUE(elided->shownText() == elided->text() || elided->shownText().contains(QChar(0x2026)))
                    << elided->text().toStdString();
                continue;
            }
            EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
        }
    }

    std::unique_ptr<MainWindow> window;
};

// With no rule yet, the list's invitation reads whole at both sizes, without
// a bar to scroll sideways. After an all-rules preview of several rules,
// every part of the screen is whole: the editor's commands, the summary,
// and the plan's To column, which names where each file goes.
TEST_F(OrganizerWindowTest, EveryPartIsWholeAtTheWindowsSizes) {
    openWindow();
    QListWidget* list = screen()->ruleList();
    for (const QSize size : {QSize(1280, 800), QSize(1080, 620)}) {
        SCOPED_TRACE(size.width());
        resizeTo(size);
        const auto found = list->findItems(QStringLiteral("No rules yet. Add one, or add a sample rule below."),
                                           Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
        const QRect row = list->visualItemRect(found.front());
        EXPECT_LE(row.right(), list->viewport()->width());
        // Wrapped within the row where the line is too long for it.
        auto* shown = qobject_cast<QLabel*>(list->itemWidget(found.front()));
        const QFontMetrics metrics(shown != nullptr ? shown->font() : found.front()->font());
        const QRect needed = metrics.boundingRect(QRect(0, 0, row.width() - 24, 10000), Qt::TextWordWrap,
                                                  found.front()->text());
        EXPECT_LE(needed.height(), row.height());
        ASSERT_NE(shown, nullptr);
        EXPECT_GE(shown->height(), shown->heightForWidth(shown->width()));
        EXPECT_LE(shown->mapTo(list->viewport(), QPoint(shown->width(), 0)).x(), list->viewport()->width());
        ASSERT_FALSE(saveScreenshot(*window, QStringLiteral("organizer-empty-%1").arg(size.width())).isEmpty());
    }

    // Three rules over one folder: pictures by type into folders of their
    // own, then everything else; 150 pictures match the first two.
    const std::string sorted = fixture.home() + "/Sorted";
    for (int i = 0; i < 150; ++i) writeFile(downloads() + "/holiday-photo-" + std::to_string(1000 + i) + ".png", "p");
    for (int i = 0; i < 4; ++i) writeFile(downloads() + "/report-" + std::to_string(i) + ".pdf", "d");
    OrganizationRule pictures = addMoveRule("Pictures from the camera", downloads(), sorted + "/Pictures");
    pictures.conditions = {kestrune::RuleCondition::fileExtension({"png"})};
    organizer().updateRule(pictures);
    OrganizationRule images = addMoveRule("Images too", downloads(), sorted + "/Images");
    images.conditions = {kestrune::RuleCondition::fileExtension({"png", "jpg"})};
    organizer().updateRule(images);
    addMoveRule("Everything else", downloads(), sorted + "/Other");
    organizer().selectRule(pictures.id);
    ASSERT_TRUE(waitUntil([&] { return screen()->editor() != nullptr && screen()->editor()->isLoaded(); }));
    child<QRadioButton>("scopeAllOn")->click();
    child<QPushButton>("previewRules")->click();
    ASSERT_TRUE(waitUntil([&] { return organizer().plan().has_value() && !organizer().isPlanning(); }));
    EXPECT_TRUE(child<QLabel>("planSummary")->text().endsWith("150 matched more than one rule"))
        << child<QLabel>("planSummary")->text().toStdString();

    auto* table = child<QTableView>("planTable");
    ASSERT_NE(table, nullptr);
    for (const QSize size : {QSize(1280, 800), QSize(1080, 620)}) {
        SCOPED_TRACE(size.width());
        resizeTo(size);
        expectWhole(QStringLiteral("plan at %1").arg(size.width()));
        // The To column shows the destination folder, whole.
        const QModelIndex to = table->model()->index(0, 4);
        const QString shown = to.data().toString();
        EXPECT_EQ(shown, QStringLiteral("~/Sorted/Pictures"));
        EXPECT_GE(table->columnWidth(4), table->fontMetrics().horizontalAdvance(shown) + 8);
        // Every row has a note (the other rules it matched): they keep a
        // readable width at the larger size, and every header shows whole.
        if (size.width() >= 1280) {
            EXPECT_GE(table->columnWidth(6), 180);
        }
        for (int column = 1; column < 7; ++column) {
            const QString title = table->model()->headerData(column, Qt::Horizontal).toString();
            EXPECT_GE(table->columnWidth(column), table->horizontalHeader()->fontMetrics().horizontalAdvance(title))
                << title.toStdString();
        }
        // The table fits its pane: nothing to scroll sideways.
        EXPECT_FALSE(table->horizontalScrollBar()->isVisible());
        // Save Rule and Delete Rule… of the editor are in the window.
        for (const char* name : {"saveRule", "deleteRule"}) {
            auto* button = screen()->editor()->findChild<QPushButton*>(QString::fromLatin1(name));
            ASSERT_NE(button, nullptr) << name;
            EXPECT_TRUE(button->isVisibleTo(window.get())) << name;
        }
        // The pane scrolled down to the plan, as after a preview.
        auto* detail = child<QScrollArea>("organizerDetail");
        detail->ensureWidgetVisible(screen()->planView(), 0, 0);
        QCoreApplication::processEvents();
        EXPECT_EQ(detail->horizontalScrollBar()->value(), 0);
        expectWhole(QStringLiteral("plan in view at %1").arg(size.width()));
        ASSERT_FALSE(saveScreenshot(*window, QStringLiteral("organizer-plan-%1").arg(size.width())).isEmpty());
        detail->verticalScrollBar()->setValue(0);
    }
}

// What a delegate shows of a cell: its text, cut as the delegate cuts it
// to the cell's width.
QString shownText(const QTableView& table, const QModelIndex& index) {
    struct Peek : QStyledItemDelegate {
        using QStyledItemDelegate::initStyleOption;
    };
    auto* delegate = qobject_cast<QStyledItemDelegate*>(table.itemDelegateForIndex(index));
    if (delegate == nullptr) return {};
    QStyleOptionViewItem option;
    option.initFrom(&table);
    option.font = table.font();
    option.fontMetrics = QFontMetrics(option.font);
    option.textElideMode = table.textElideMode();
    (delegate->*(&Peek::initStyleOption))(&option, index);
    const int margin = table.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &table) + 1;
    return option.fontMetrics.elidedText(option.text, option.textElideMode,
                                         table.columnWidth(index.column()) - 2 * margin);
}

// Three rules previewed over 130 files whose names differ only near their
// ends. At 1080×620 the pane, scrolled to the plan as a preview does, shows
// the table in the height the window leaves, with at least eight whole rows
// whose names are told apart and whose folder reads whole. At 1280×800 the
// notes, cut in their column, are each row's help.
TEST_F(OrganizerWindowTest, ThePlanTableFillsTheWindowAndTellsNamesApart) {
    const std::string sorted = fixture.home() + "/Sorted";
    const char* extensions[] = {".pdf", ".png", ".zip"};
    for (int i = 0; i < 130; ++i) {
        char number[8];
        std::snprintf(number, sizeof number, "%03d", i);
        writeFile(downloads() + "/dl-statement-of-the-joint-account-" + number + extensions[i % 3], "x");
    }
    OrganizationRule documents = addMoveRule("Documents", downloads(), sorted + "/Documents");
    documents.conditions = {kestrune::RuleCondition::fileExtension({"pdf"})};
    organizer().updateRule(documents);
    OrganizationRule pictures = addMoveRule("Pictures", downloads(), sorted + "/Pictures");
    pictures.conditions = {kestrune::RuleCondition::fileExtension({"png"})};
    organizer().updateRule(pictures);
    addMoveRule("Everything else", downloads(), sorted + "/Other");
    organizer().selectRule(documents.id);
    openWindow();
    resizeTo(QSize(1080, 620));
    ASSERT_TRUE(waitUntil([&] { return screen()->editor() != nullptr && screen()->editor()->isLoaded(); }));
    child<QRadioButton>("scopeAllOn")->click();
    child<QPushButton>("previewRules")->click();
    ASSERT_TRUE(waitUntil([&] { return organizer().plan().has_value() && !organizer().isPlanning(); }));
    ASSERT_EQ(organizer().plan()->operations.size(), 130U);

    auto* table = child<QTableView>("planTable");
    auto* detail = child<QScrollArea>("organizerDetail");
    // The pane scrolls itself to the new plan and shows its table whole, in
    // the height left below the plan's header: down to the bottom of the
    // pane, less the plan's margin.
    const QRect pane = detail->viewport()->rect();
    const auto tableArea = [&] {
        return QRect(table->viewport()->mapTo(detail->viewport(), QPoint(0, 0)), table->viewport()->size());
    };
    EXPECT_TRUE(waitUntil([&] { return pane.contains(tableArea()) && tableArea().bottom() >= pane.bottom() - 24; }))
        << "the table in the pane: " << tableArea().y() << "+" << tableArea().height() << " of " << pane.height();
    std::vector<int> rows;
    for (int row = 0; row < table->model()->rowCount(); ++row) {
        const int top = table->rowViewportPosition(row);
        if (top >= 0 && top + table->rowHeight(row) <= table->viewport()->height()) rows.push_back(row);
    }
    EXPECT_GE(rows.size(), 8U);
    std::set<QString> names;
    for (int row : rows) {
        const QModelIndex file = table->model()->index(row, 1);
        const QString name = file.data().toString();
        const QString cut = shownText(*table, file);
        names.insert(cut);
        // Cut, if at all, in the middle: its start and its end (the number
        // and the extension) stay.
        EXPECT_TRUE(cut.startsWith(name.left(5)) && cut.endsWith(name.right(7)))
            << cut.toStdString() << " of " << name.toStdString();
        const QModelIndex from = table->model()->index(row, 2);
        EXPECT_EQ(shownText(*table, from), "~/Downloads");
    }
    EXPECT_EQ(names.size(), rows.size());
    const QString shot = saveScreenshot(*window, QStringLiteral("organizer-plan-rows-1080"));
    ASSERT_FALSE(shot.isEmpty());

    resizeTo(QSize(1280, 800));
    // Every row matched another rule as well: the note says which.
    const QModelIndex notes = table->model()->index(0, 6);
    const QString note = notes.data().toString();
    ASSERT_FALSE(note.isEmpty());
    for (int column : {0, 3, 5, 6}) {
        EXPECT_TRUE(table->model()->index(0, column).data(Qt::ToolTipRole).toString().contains(note))
            << column;
    }
}

// A run whose records the journal could not keep says, once done, how many
// of its changes can't be undone from Recovery.
TEST_F(OrganizerWindowTest, ARunTheJournalCouldNotKeepSaysWhatCantBeUndone) {
    writeFile(downloads() + "/a.pdf", "a");
    writeFile(downloads() + "/b.pdf", "b");
    const std::string out = fixture.home() + "/Out";
    addMoveRule("Out", downloads(), out);
    openWindow();
    child<QPushButton>("previewRules")->click();
    ASSERT_TRUE(waitUntil([&] { return organizer().plan().has_value() && !organizer().isPlanning(); }));

    // Another writer holds the database: the run's records are dropped.
    auto other = kestrune::SQLiteDatabase::open(databasePath());
    ASSERT_TRUE(other);
    ASSERT_TRUE(other->execute("BEGIN IMMEDIATE"));
    child<QPushButton>("runRules")->click();
    QMessageBox* confirm = question("runConfirmation");
    ASSERT_NE(confirm, nullptr);
    buttonNamed(*confirm, QStringLiteral("Organize Files"))->click();
    ASSERT_TRUE(waitUntil([&] { return !organizer().isExecuting() && organizer().lastResult().has_value(); },
                          std::chrono::seconds(60)));
    ASSERT_TRUE(other->execute("ROLLBACK"));
    EXPECT_EQ(filesBelow(out).size(), 2U);

    ASSERT_TRUE(waitUntil([&] { return window->alertBox() != nullptr && window->alertBox()->isVisible(); }));
    QMessageBox& alert = *window->alertBox();
    EXPECT_EQ(alert.text(), "Some Changes Can’t Be Undone");
    // Two moves and the folder made for them.
    EXPECT_EQ(alert.informativeText(),
              "3 changes can’t be undone from Recovery: their records couldn’t be saved because the journal "
              "couldn’t be written.");
    EXPECT_EQ(child<QLabel>("resultTitle")->text(), "Organized 2 files, created 1 folder");
    ASSERT_FALSE(saveScreenshot(alert, "organizer-unrecorded-run").isEmpty());
}

// Automation switched on in Settings while files wait in the folder of an
// automatic rule: Settings asks with their number; Not Now turns it off again.
TEST_F(OrganizerWindowTest, AutomationSwitchedOnInSettingsAsksAboutFilesAlreadyThere) {
    const std::string inbox = makeFolders(fixture.home() + "/Inbox");
    const std::string out = fixture.home() + "/Out";
    app->settings().setAutomationEnabled(true);
    addMoveRule("Auto", inbox, out, true);
    app->settings().setAutomationEnabled(false);
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) makeOld(writeFile(inbox + "/" + name, name));
    openWindow();
    app->setSelection(SidebarSection::settings);
    QCheckBox* toggle = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        toggle = window->findChild<QCheckBox*>(QStringLiteral("automationEnabled"));
        return toggle != nullptr && toggle->isVisible();
    }));

    for (const bool agree : {false, true}) {
        SCOPED_TRACE(agree);
        toggle->click();
        ASSERT_TRUE(waitUntil([&] { return question("automationQuestion") != nullptr; }));
        QMessageBox* asked = question("automationQuestion");
        EXPECT_EQ(asked->text(), "Organize 3 Files Already There?");
        EXPECT_TRUE(asked->informativeText().startsWith("3 files already lie in “Inbox”. Rules that run "
                                                        "automatically organize them at once"))
            << asked->informativeText().toStdString();
        waitUntil([] { return false; }, std::chrono::milliseconds(500));
        EXPECT_EQ(filesBelow(inbox).size(), 3U);
        if (!agree) {
            ASSERT_FALSE(saveScreenshot(*asked, "settings-automation-question").isEmpty());
            buttonNamed(*asked, QStringLiteral("Not Now"))->click();
            QCoreApplication::processEvents();
            EXPECT_FALSE(app->settings().automationEnabled());
            EXPECT_FALSE(toggle->isChecked());
            waitUntil([] { return false; }, std::chrono::milliseconds(500));
            EXPECT_EQ(filesBelow(inbox).size(), 3U);
        } else {
            buttonNamed(*asked, QStringLiteral("Turn On Automation"))->click();
            EXPECT_TRUE(toggle->isChecked());
            EXPECT_TRUE(waitUntil([&] { return filesBelow(out).size() == 3; }, std::chrono::seconds(10)));
        }
    }
}

// Automation switched on from the organizer (the open-at-login offer) asks
// there; once it moved the files of the shown plan, the plan says it is out
// of date and Run is off until the next preview.
TEST_F(OrganizerWindowTest, APlanOutdatedByAutomationSaysSoAndCannotRun) {
    const std::string inbox = makeFolders(fixture.home() + "/Inbox");
    app->settings().setAutomationEnabled(true);
    addMoveRule("Auto", inbox, fixture.home() + "/Out", true);
    const OrganizationRule byHand = addMoveRule("By hand", inbox, fixture.home() + "/Manual");
    app->settings().setAutomationEnabled(false);
    for (const char* name : {"a.txt", "b.txt"}) makeOld(writeFile(inbox + "/" + name, name));
    organizer().selectRule(byHand.id);
    openWindow();
    child<QPushButton>("previewRules")->click();
    ASSERT_TRUE(waitUntil([&] { return organizer().plan().has_value() && !organizer().isPlanning(); }));
    auto* run = child<QPushButton>("runRules");
    EXPECT_TRUE(run->isEnabled());

    app->settings().setAutomationEnabled(true);
    ASSERT_TRUE(waitUntil([&] { return question("automationQuestion") != nullptr; }));
    QMessageBox* asked = question("automationQuestion");
    EXPECT_EQ(asked->text(), "Organize 2 Files Already There?");
    buttonNamed(*asked, QStringLiteral("Turn On Automation"))->click();
    ASSERT_TRUE(waitUntil([&] { return organizer().isPlanOutdated(); }, std::chrono::seconds(10)));
    EXPECT_FALSE(run->isEnabled());
    EXPECT_EQ(child<QLabel>("scopeCaption")->text(),
              "Files in this preview were organized automatically since. Preview again to see what Run would do.");
    EXPECT_EQ(run->toolTip(), child<QLabel>("scopeCaption")->text());
    // Its rows no longer claim to be ready.
    auto* table = child<QTableView>("planTable");
    ASSERT_EQ(table->model()->rowCount(), 2);
    for (int row = 0; row < 2; ++row) {
        const QModelIndex mark = table->model()->index(row, 0);
        EXPECT_NE(mark.data(Qt::AccessibleTextRole).toString(), "Ready");
        EXPECT_NE(mark.data(Qt::ToolTipRole).toString(), "Ready");
        EXPECT_TRUE(mark.data().toString().isEmpty()) << mark.data().toString().toStdString();
    }
    ASSERT_FALSE(saveScreenshot(*window, QStringLiteral("organizer-plan-outdated")).isEmpty());

    child<QPushButton>("previewRules")->click();
    ASSERT_TRUE(waitUntil([&] { return !organizer().isPlanning() && !organizer().isPlanOutdated(); }));
    EXPECT_NE(child<QLabel>("scopeCaption")->text().left(5), QStringLiteral("Files"));
}

// An automatic run that put another folder's file of the very name a plan
// moves into its destination makes the plan out of date too: Run is off,
// and the file planned stays where it is.
TEST_F(OrganizerWindowTest, APlanWhoseDestinationAutomationFilledIsOutOfDate) {
    const std::string inbox = makeFolders(fixture.home() + "/Inbox");
    const std::string other = makeFolders(fixture.home() + "/Other");
    const std::string sorted = makeFolders(fixture.home() + "/Sorted");
    app->settings().setAutomationEnabled(true);
    addMoveRule("Auto", inbox, sorted, true);
    const OrganizationRule byHand = addMoveRule("By hand", other, sorted);
    app->settings().setAutomationEnabled(false);
    const std::string planned = makeOld(writeFile(other + "/report.pdf", "mine"));
    makeOld(writeFile(inbox + "/report.pdf", "the other one"));
    organizer().selectRule(byHand.id);
    openWindow();
    child<QPushButton>("previewRules")->click();
    ASSERT_TRUE(waitUntil([&] { return organizer().plan().has_value() && !organizer().isPlanning(); }));
    ASSERT_EQ(organizer().plan()->readyOperations().size(), 1U);
    auto* run = child<QPushButton>("runRules");
    EXPECT_TRUE(run->isEnabled());

    app->settings().setAutomationEnabled(true);
    ASSERT_TRUE(waitUntil([&] { return question("automationQuestion") != nullptr; }));
    buttonNamed(*question("automationQuestion"), QStringLiteral("Turn On Automation"))->click();
    ASSERT_TRUE(waitUntil([&] { return filesBelow(inbox).empty(); }, std::chrono::seconds(10)));
    ASSERT_TRUE(waitUntil([&] { return !organizer().isAutomationPending(); }));
    EXPECT_TRUE(organizer().isPlanOutdated());
    EXPECT_FALSE(run->isEnabled());
    ASSERT_TRUE(organizer().runBlockedReason().has_value());
    organizer().run();
    EXPECT_FALSE(organizer().isExecuting());
    EXPECT_TRUE(exists(planned));
    EXPECT_EQ(filesBelow(sorted), (std::map<std::string, std::uintmax_t>{{"report.pdf", 13}}));
}

}  // namespace
}  // namespace stellwick::testing
