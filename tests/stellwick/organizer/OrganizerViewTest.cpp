/*
 * Drives a rule-organizing screen through its real widgets and checks three things after each
 * step: what the widgets show, what the organizer behind them holds, and which files lie on disk.
 * A typical test writes files, opens the screen over the fixture's app, clicks or types, waits
 * until the organizer reaches the expected state, and then reads labels and folders. Widgets are
 * looked up by object name, so those names are part of what the tests rely on. Much of the work
 * finishes later than the click that starts it, so the order is act, wait, settle, then check. The
 * last two tests need no screen: they build plans by hand and compare the texts made from them.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>

#include "Stellwick/app/AppName.hpp"
#include "Stellwick/app/AppSettings.hpp"
#include "Stellwick/app/BackgroundLaunch.hpp"
#include "Stellwick/organizer/OrganizerView.hpp"
#include "Stellwick/organizer/PlanView.hpp"
#include "Stellwick/organizer/RuleEditor.hpp"
#include "tests/stellwick/organizer/OrganizerFixture.hpp"
#include "tests/support/qt/Screenshot.hpp"

namespace stellwick::testing {
namespace {

using kestrune::OrganizationRule;
using kestrune::testing::exists;
using kestrune::testing::makeFolders;
using kestrune::testing::writeFile;


// Lets queued work and deferred deletions run, so replaced rows are gone.
void settle() {
    // Plain event processing outside a running event loop does not carry out deferred deletions,
    // so the second call sends them explicitly; nullptr means for every receiver. Processing comes
    // first because the queued work may itself be what schedules the deletions.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// How many distinct colours a picture holds; an empty-looking screen has few.
int colourCount(const QImage& image) {
    // Samples every third pixel in both directions, about a ninth of the picture, which is enough
    // to tell a drawn screen from a blank one. A null image has height 0 and gives 0, so a picture
    // that failed to load fails the callers' "greater than" checks too.
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3) {
        for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
    }
    return static_cast<int>(colours.size());
}

// Adds to the fixture a way to open the screen over the fixture's app and a short lookup for named
// widgets. The caller owns the screen, while the organizer stays with the fixture and can still be
// asked after the screen is gone.
class OrganizerViewTest : public OrganizerFixture {
protected:
    // Waits for the window to be active because focus and typed keys depend on it. The check is an
    // EXPECT since a fatal ASSERT can't be used in a function that returns a value; a failure here
    // is reported, but the test goes on.
    std::unique_ptr<OrganizerView> openScreen() {
        auto screen = std::make_unique<OrganizerView>(*app);
        screen->resize(1180, 820);
        screen->show();
        screen->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(screen.get()));
        return screen;
    }

    template <typename T>
    T* child(QWidget& root, const char* name) {
        // Searches all levels below root and returns the first match, or null if there is none.
        // Where several widgets share a name, as in condition rows, findChildren is needed
        // instead. Most callers use the result without a null check, so renaming a widget would
        // crash them instead of failing neatly.
        return root.findChild<T*>(QString::fromLatin1(name));
    }
};

// Follows one rule through its whole life: added from a sample, edited, saved, turned on,
// previewed, run and undone. Each stage uses the state left by the one before, so the stages can't
// be reordered. At the end the same editor is used to check the layout with more conditions.
TEST_F(OrganizerViewTest, AddASampleEditSavePreviewRunAndUndoWithTheRealWidgets) {
    writeFile(downloads() + "/report.pdf", std::string(3000, 'p'));
    writeFile(downloads() + "/photo.jpg", std::string(5000, 'j'));
    writeFile(downloads() + "/bundle.zip", std::string(700, 'z'));
    writeFile(downloads() + "/notes.txt", "notes");
    // Taken before anything runs, so that the undo at the end can be compared with the exact
    // starting state.
    const auto before = filesBelow(downloads());
    const std::string tidy = makeFolders(fixture.home() + "/Tidy");
    auto screen = openScreen();

    // My Rules is empty; the samples are offered.
    EXPECT_NE(screen->ruleList()->findItems("No rules yet. Add one, or add a sample rule below.", Qt::MatchExactly)
                  .size(),
              0);
    // The sample buttons share one object name; only the accessible name tells which sample a
    // button adds.
    QToolButton* addByType = nullptr;
    for (auto* button : screen->findChildren<QToolButton*>("addSample")) {
        if (button->accessibleName() == "Add Organize by type") addByType = button;
    }
    ASSERT_NE(addByType, nullptr);
    addByType->click();
    // Both halves are needed: the rule must be stored, and the screen must have made an editor for
    // it before the editor is dereferenced below.
    ASSERT_TRUE(waitUntil([&] { return organizer().rules().size() == 1 && screen->editor() != nullptr; }));
    // Without this, the lookup below could still find the old row's button waiting to be deleted.
    settle();
    for (auto* button : screen->findChildren<QToolButton*>("addSample")) {
        EXPECT_NE(button->accessibleName(), "Add Organize by type");  // no longer offered
    }
    // This reference is used to the end of the test, through saving, running and undoing, so it
    // relies on the screen keeping the same editor for the rule.
    RuleEditor& editor = *screen->editor();
    ASSERT_TRUE(waitUntil([&] { return editor.isLoaded(); }));
    EXPECT_EQ(child<QLabel>(editor, "ruleStatus")->text(), "Saved · Off: preview only");
    EXPECT_FALSE(child<QPushButton>(editor, "saveRule")->isEnabled());

    // The destination through the folder panel, the name typed; Ctrl+S saves.
    fixture.chosenFolders.push_back(tidy);
    // The folder was queued before the click so that an answer is ready when the button asks for
    // one. The saved action below, moveToTypeFolders(tidy), shows that it was taken.
    child<QPushButton>(editor, "chooseDestination")->click();
    QLineEdit* name = child<QLineEdit>(editor, "ruleName");
    name->setFocus();
    QTest::keyClicks(name, " now");
    EXPECT_EQ(child<QLabel>(editor, "ruleStatus")->text(), "Unsaved changes");
    // The organizer holds the unsaved edit as well as the editor does, marked with whether it
    // could be saved. Saving clears it, as checked after Ctrl+S.
    ASSERT_TRUE(organizer().pendingEdit().has_value());
    EXPECT_TRUE(organizer().pendingEdit()->isValid);
    // The key goes to the name field, not to the window, so this also checks that the shortcut
    // works while the user is typing.
    QTest::keyClick(name, Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return organizer().rules().front().name == "Organize by type now"; }));
    EXPECT_EQ(organizer().rules().front().action, kestrune::RuleAction::moveToTypeFolders(tidy));
    EXPECT_FALSE(organizer().pendingEdit().has_value());

    // Turning the rule on needs no separate save: the stored rule changes and the status goes
    // straight to "Saved · On".
    child<QPushButton>(editor, "turnOnRule")->click();
    ASSERT_TRUE(waitUntil([&] { return organizer().rules().front().isEnabled; }));
    EXPECT_EQ(child<QLabel>(editor, "ruleStatus")->text(), "Saved · On");

    PlanView& plan = *screen->planView();
    QPushButton* run = child<QPushButton>(plan, "runRules");
    EXPECT_FALSE(run->isEnabled());
    EXPECT_EQ(run->toolTip(), "Preview first: Run does exactly what the preview shows");
    child<QPushButton>(plan, "previewRules")->click();
    // Waiting for a plan alone is not enough; planning must also have ended before the table and
    // the counts are read.
    ASSERT_TRUE(waitUntil([&] { return organizer().plan().has_value() && !organizer().isPlanning(); }));
    QTableView* table = child<QTableView>(plan, "planTable");
    ASSERT_TRUE(table->isVisible());
    // One row for each of the four files written at the start. All four match and none is in
    // conflict, which gives the 4, 4, 4, 0, 0 of the summary.
    EXPECT_EQ(table->model()->rowCount(), 4);
    EXPECT_EQ(child<QLabel>(plan, "planSummary")->text(),
              "4 files examined · 4 matched · 4 ready · 0 with conflicts · 0 skipped");
    EXPECT_EQ(child<QLabel>(plan, "planTitle")->text(), "Preview of Organize by type now");
    EXPECT_TRUE(run->isEnabled());
    QCoreApplication::processEvents();
    const QString shot = saveScreenshot(*screen, "organizer");
    ASSERT_FALSE(shot.isEmpty());
    // Reads the saved file back, so the colour count is made on what was really written to disk.
    const QImage picture(shot);
    EXPECT_GT(colourCount(picture), 40);
    // The plan table fills its share of the window, under the editor.
    const QRect tableArea(table->mapTo(screen.get(), QPoint(0, 0)), table->size());
    // The rectangle is in the screen's coordinates, because mapTo moved the table's corner there.
    // That makes its bottom edge comparable with the window height on the next line.
    EXPECT_GT(tableArea.height(), 120);
    EXPECT_LE(tableArea.bottom(), screen->height());

    run->click();
    QMessageBox* confirm = question("runConfirmation");
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->text(), "Organize 4 files?");
    // Before the run it says what will happen, after it what did.
    EXPECT_TRUE(confirm->informativeText().startsWith("Rules: Organize by type now\n4 will be moved\nExactly what"))
        << confirm->informativeText().toStdString();
    buttonNamed(*confirm, "Organize Files")->click();
    ASSERT_TRUE(waitUntil([&] { return !organizer().isExecuting() && organizer().lastResult().has_value(); }));
    // A reference into the organizer's last result. Undo clears that result, so nothing may read
    // this after the undo click.
    const auto& result = *organizer().lastResult();
    EXPECT_EQ(child<QLabel>(plan, "resultTitle")->text(), QString("Organized 4 files, created %1 folders")
                                                              .arg(result.createdFolders.size()));
    // The title above takes its folder count from the result itself, so this separate lower bound
    // is what proves that files of different types went to different folders.
    EXPECT_GE(result.createdFolders.size(), 2U);
    EXPECT_EQ(child<QLabel>(plan, "resultDone")->text(), "4 moved");
    EXPECT_TRUE(exists(tidy + "/Documents/report.pdf"));
    EXPECT_FALSE(exists(downloads() + "/report.pdf"));

    QPushButton* undo = child<QPushButton>(plan, "undoRun");
    ASSERT_TRUE(undo->isVisible());
    undo->click();
    // The organizer drops its last result when the undo is complete, which makes the missing
    // result the signal to wait for.
    ASSERT_TRUE(waitUntil([&] { return !organizer().lastResult().has_value(); }));
    EXPECT_EQ(filesBelow(downloads()), before);
    EXPECT_TRUE(filesBelow(tidy).empty());

    // The editor with a condition of each value kind in view.
    child<QPushButton>(editor, "addCondition")->click();
    child<QPushButton>(editor, "addCondition")->click();
    settle();
    // The list follows the order of the rows, so index 1 is the condition added last. Each row has
    // its own kind box and its own size box, which is why the sizes below use the same index.
    const auto kinds = editor.findChildren<QComboBox*>("conditionKind");
    ASSERT_EQ(kinds.size(), 2);
    kinds[1]->setCurrentIndex(3);  // "Larger than": 100 MB
    const auto sizes = editor.findChildren<QDoubleSpinBox*>("conditionMegabytes");
    ASSERT_EQ(sizes.size(), 2);
    // Asks whether the box would show if the editor did, so the answer depends on the row's chosen
    // kind and not on the state of the window. Only the second row was changed to a size
    // condition, so the first row's box must stay hidden.
    EXPECT_TRUE(sizes[1]->isVisibleTo(&editor));
    EXPECT_FALSE(sizes[0]->isVisibleTo(&editor));
    EXPECT_DOUBLE_EQ(sizes[1]->value(), 100);
    // One layout pass can queue another, so several rounds are run before any position is
    // measured.
    for (int i = 0; i < 5; ++i) settle();
    // The form grew: the command row stays below it, whole.
    const auto* scroll = editor.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // The form must get its full height up to a limit of 480. Content that wants 300 must get at
    // least 300, while content that wants 700 needs only 480 and scrolls for the rest.
    EXPECT_GE(scroll->height(), std::min(scroll->widget()->sizeHint().height(), 480));
    // All positions from here on are mapped into the editor's coordinates. The order checked, from
    // top to bottom, is end of form, top of the Save button, bottom of the Save button, end of the
    // editor.
    const int formBottom = scroll->mapTo(&editor, QPoint(0, scroll->height())).y();
    const QWidget* save = child<QPushButton>(editor, "saveRule");
    EXPECT_LE(formBottom, save->mapTo(&editor, QPoint(0, 0)).y());
    EXPECT_LE(save->mapTo(&editor, QPoint(0, save->height())).y(), editor.height());
    const QString editorShot = saveScreenshot(editor, "organizer-editor");
    ASSERT_FALSE(editorShot.isEmpty());
    EXPECT_GT(colourCount(QImage(editorShot)), 20);
    EXPECT_EQ(editor.findChildren<QWidget*>("conditionRow").size(), 2);
    for (QWidget* row : editor.findChildren<QWidget*>("conditionRow")) {
        const QRect area(row->mapTo(&editor, QPoint(0, 0)), row->size());
        EXPECT_LE(area.right(), editor.width());  // not cut off at the side
    }
}

// Covers the rule list: the defaults of a new rule, how a row shows its name, and the questions
// asked before an edit is dropped or a rule is deleted. Both questions are answered twice, first
// by backing out and then by agreeing, to show that backing out changes nothing.
TEST_F(OrganizerViewTest, RuleListRowsQuestionsAndDeletion) {
    auto screen = openScreen();
    child<QPushButton>(*screen, "addRule")->click();
    ASSERT_EQ(organizer().rules().size(), 1U);
    // A copy, not a reference, because the list of rules grows and shrinks below while this value
    // is still compared.
    const OrganizationRule blank = organizer().rules().front();
    EXPECT_EQ(blank.name, "New Rule");
    EXPECT_FALSE(blank.isEnabled);
    EXPECT_EQ(blank.sourceFolders, std::vector<std::string>{downloads()});
    EXPECT_EQ(blank.action, kestrune::RuleAction::groupIntoSubfolder("Sorted"));
    EXPECT_EQ(organizer().selectedRuleID(), blank.id);

    // A second rule, on and automatic: its row carries the bolt.
    OrganizationRule automatic = blank;
    // The copy would otherwise carry the blank rule's ID, and selecting, updating and deleting all
    // tell rules apart by ID.
    automatic.id = kestrune::Uuid::random();
    automatic.name = "Auto <b>bold</b>";
    automatic.runsAutomatically = true;
    organizer().addRule(automatic);
    automatic.isEnabled = true;
    organizer().updateRule(automatic);
    becomeAutomatic(automatic.id);
    EXPECT_TRUE(waitUntil([&] { return screen->findChildren<QLabel*>("ruleAutomatic").size() == 1; }));
    // Stays false if no row has this text at all, so the check covers a missing row as well as a
    // label that would draw the name in bold. A QLabel left to choose its own format would read
    // the tags as markup.
    bool plainName = false;
    for (QLabel* label : screen->findChildren<QLabel*>("ruleName")) {
        if (label->text() == "Auto <b>bold</b>") plainName = label->textFormat() == Qt::PlainText;
    }
    EXPECT_TRUE(plainName);

    // An unfinished edit: clicking the other rule asks, and Discard follows the click.
    QLineEdit* name = child<QLineEdit>(*screen->editor(), "ruleName");
    // A name of one space counts as a change but not as a valid one. The edit is therefore pending
    // and can't be saved, which is the state that makes the switch ask.
    name->clear();
    QTest::keyClicks(name, " ");
    ASSERT_TRUE(organizer().pendingEdit().has_value());
    EXPECT_FALSE(organizer().pendingEdit()->isValid);
    // The selection does not move yet. The wanted rule is held as the switch target until the
    // question is answered: "Keep Editing" clears the target and stays, "Discard Changes"
    // completes the switch.
    organizer().selectRule(blank.id);
    QMessageBox* unfinished = question("unfinishedRule");
    ASSERT_NE(unfinished, nullptr);
    buttonNamed(*unfinished, "Keep Editing")->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(organizer().unsavedSwitchTarget().has_value());
    EXPECT_EQ(organizer().selectedRuleID(), automatic.id);
    organizer().selectRule(blank.id);
    unfinished = question("unfinishedRule");
    ASSERT_NE(unfinished, nullptr);
    buttonNamed(*unfinished, "Discard Changes")->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(organizer().selectedRuleID(), blank.id);
    // The blanked name existed only in the edit, so discarding it leaves the stored rule with its
    // old name.
    EXPECT_EQ(organizer().rules().back().name, "Auto <b>bold</b>");

    // Delete asks; Escape keeps the rule; the button deletes it.
    screen->activateWindow();
    // The message boxes took the activation, and the list needs it back for focus and keys. The
    // same is done again after the next box closes.
    ASSERT_TRUE(QTest::qWaitForWindowActive(screen.get()));
    screen->ruleList()->setFocus();
    QTest::keyClick(screen->ruleList(), Qt::Key_Delete);
    QMessageBox* confirm = question("deleteConfirmation");
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->text(), "Delete “New Rule”?");
    QTest::keyClick(confirm, Qt::Key_Escape);
    QCoreApplication::processEvents();
    // Escape must also clear the rule marked for deletion, not just close the box. The second try
    // uses Backspace, so both keys are shown to open the question.
    EXPECT_FALSE(organizer().ruleToDelete().has_value());
    EXPECT_EQ(organizer().rules().size(), 2U);
    screen->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(screen.get()));
    QTest::keyClick(screen->ruleList(), Qt::Key_Backspace);
    confirm = question("deleteConfirmation");
    ASSERT_NE(confirm, nullptr);
    buttonNamed(*confirm, "Delete Rule")->click();
    QCoreApplication::processEvents();
    ASSERT_EQ(organizer().rules().size(), 1U);
    EXPECT_EQ(organizer().selectedRuleID(), automatic.id);  // the rule that followed

    // Leaving the screen with all rules in scope brings back the selected-rule scope.
    organizer().setScope(OrganizerScope::allOn);
    screen.reset();
    // The screen has been destroyed by now; the scope is read from the organizer, which outlives
    // it.
    EXPECT_EQ(organizer().scope(), OrganizerScope::selectedRule);
}

// Two separate questions follow from the one switch: an offer about keeping the app running, asked
// on ticking, and a question about files already in the folder, asked on saving. The test answers
// the first with "Turn On" and later "Don’t Ask Again", and the second with "Run Automatically"
// and later "Not Now".
TEST_F(OrganizerViewTest, RunAutomaticallyOffersOpenAtLoginUntilToldNotTo) {
    // Two files have been waiting in the folder for days.
    makeOld(writeFile(downloads() + "/old.pdf", "old"));
    makeOld(writeFile(downloads() + "/older.pdf", "older"));
    const auto rule = addMoveRule("Auto", downloads(), fixture.home() + "/Out");
    auto screen = openScreen();
    RuleEditor& editor = *screen->editor();
    ASSERT_TRUE(waitUntil([&] { return editor.isLoaded(); }));
    QCheckBox* automatic = child<QCheckBox>(editor, "runAutomatically");
    ASSERT_TRUE(automatic->isEnabled());

    // Only ticks the box in the form. The offer comes at once, before any save, and the stored
    // rule is still unchanged after it is answered.
    automatic->setChecked(true);
    QMessageBox* offer = question("openAtLoginOffer");
    ASSERT_NE(offer, nullptr);
    EXPECT_EQ(offer->text(), "Keep This Rule Running?");
    EXPECT_TRUE(offer->informativeText().contains("automation is off in Settings"));
    QCoreApplication::processEvents();
    const QString offerShot = saveScreenshot(*offer, "organizer-open-at-login-offer");
    ASSERT_FALSE(offerShot.isEmpty());
    buttonNamed(*offer, "Turn On")->click();
    settle();
    // One answer changes three things together: automation, the menu bar item and the registration
    // for opening at login.
    EXPECT_TRUE(app->settings().automationEnabled());
    EXPECT_TRUE(app->settings().showMenuBar());
    EXPECT_EQ(app->backgroundLaunch().status(), BackgroundLaunch::Status::enabled);
    // Nothing is saved by the answer: the rule runs automatically once saved.
    EXPECT_FALSE(organizer().rules().front().runsAutomatically);
    EXPECT_TRUE(organizer().watchedFolders().empty());
    child<QPushButton>(editor, "saveRule")->click();
    // Saved, it would take the files already there: it asks first, and
    // until then it is not automatic and nothing moves.
    ASSERT_TRUE(waitUntil([&] { return question("automaticStart") != nullptr; }));
    // The question appears some time after the Save click, so it is looked up again here once the
    // wait has seen it. Its count of 2 comes from old.pdf and older.pdf.
    QMessageBox* start = question("automaticStart");
    EXPECT_EQ(start->text(), "Organize 2 Files Already There?");
    EXPECT_TRUE(start->informativeText().startsWith("2 files already in “Downloads” match “Auto”."))
        << start->informativeText().toStdString();
    EXPECT_FALSE(organizer().rules().front().runsAutomatically);
    EXPECT_EQ(child<QLabel>(editor, "ruleStatus")->text(), "Unsaved changes");
    EXPECT_TRUE(filesBelow(fixture.home() + "/Out").empty());
    const QString startShot = saveScreenshot(*start, "organizer-automatic-start");
    ASSERT_FALSE(startShot.isEmpty());
    buttonNamed(*start, "Run Automatically")->click();
    // Agreed: the files already there move at once, the rule is saved as the
    // form shows it, and the panel names the folder.
    EXPECT_TRUE(waitUntil([&] { return filesBelow(fixture.home() + "/Out").size() == 2; }, std::chrono::seconds(10)));
    EXPECT_TRUE(organizer().rules().front().runsAutomatically);
    EXPECT_EQ(child<QLabel>(editor, "ruleStatus")->text(), "Saved · On");
    EXPECT_EQ(child<QLabel>(*screen->planView(), "automationWatching")->text(),
              QStringLiteral("Watching “Downloads”. Matching files there are organized when something changes; "
                             "files you put back stay until you edit them or run the rule yourself. Works while ") +
                  appDisplayName() + QStringLiteral(" is open."));
    EXPECT_EQ(organizer().watchedFolders(), std::vector<std::string>{downloads()});

    // Registered now: no offer. Unregistered and told not to ask: none either.
    automatic->setChecked(false);
    // The box is unticked first because setting a ticked box to ticked again changes nothing and
    // sends no signal, and the offer depends on that signal.
    automatic->setChecked(true);
    EXPECT_EQ(question("openAtLoginOffer"), nullptr);
    // No returned value means the registration was removed. With it gone, ticking the box brings
    // the offer back.
    ASSERT_FALSE(app->backgroundLaunch().setEnabled(false).has_value());
    automatic->setChecked(false);
    automatic->setChecked(true);
    offer = question("openAtLoginOffer");
    ASSERT_NE(offer, nullptr);
    buttonNamed(*offer, "Don’t Ask Again")->click();
    settle();
    automatic->setChecked(false);
    automatic->setChecked(true);
    EXPECT_EQ(question("openAtLoginOffer"), nullptr);
    EXPECT_EQ(rule.name, organizer().rules().front().name);

    // Without the offer, a rule turned automatic over files already there
    // still asks; "Not Now" leaves it as it was and moves nothing.
    const std::string inbox2 = makeFolders(fixture.home() + "/Inbox2");
    for (const char* name : {"a.pdf", "b.pdf", "c.pdf"}) makeOld(writeFile(inbox2 + "/" + name, name));
    // This rule is changed through the organizer and not in the editor, so the question about
    // waiting files is shown to come from the rule's update itself, whichever way it was made.
    OrganizationRule second = addMoveRule("Inbox2", inbox2, fixture.home() + "/Out2");
    second.runsAutomatically = true;
    organizer().updateRule(second);
    ASSERT_TRUE(waitUntil([&] { return question("automaticStart") != nullptr; }));
    EXPECT_EQ(question("automaticStart")->text(), "Organize 3 Files Already There?");
    buttonNamed(*question("automaticStart"), "Not Now")->click();
    settle();
    EXPECT_FALSE(organizer().automaticStart().has_value());
    // The rule added last is at the back of the list, so this is the Inbox2 rule and not the one
    // agreed to above.
    EXPECT_FALSE(organizer().rules().back().runsAutomatically);
    // The condition is never true, so this simply lets events run for half a second and ignores
    // the result. A move wrongly started by the declined question would have time to show up in
    // the count below.
    waitUntil([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_EQ(filesBelow(inbox2).size(), 3U);
}

// Declined, the question leaves the rule stored as it was, not automatic,
// and the editor shows it so: the switch off, nothing unsaved. Other edits
// made meanwhile stay unsaved.
TEST_F(OrganizerViewTest, NotNowLeavesTheEditorShowingTheRuleAsStored) {
    // Settles the login offer and automation beforehand, so that ticking the box leads to one
    // question only, the one about files already there.
    app->preferences().set("dontOfferOpenAtLogin", true);
    app->settings().setAutomationEnabled(true);
    for (const char* name : {"a.pdf", "b.pdf"}) makeOld(writeFile(downloads() + "/" + name, name));
    const auto rule = addMoveRule("Auto", downloads(), fixture.home() + "/Out");
    auto screen = openScreen();
    RuleEditor& editor = *screen->editor();
    ASSERT_TRUE(waitUntil([&] { return editor.isLoaded(); }));
    // These two pointers are used in both passes below, so the editor must reset its own widgets
    // after "Not Now" and not be replaced by a new one.
    QCheckBox* automatic = child<QCheckBox>(editor, "runAutomatically");
    QLabel* status = child<QLabel>(editor, "ruleStatus");

    // The plain pass has to come first. The renaming pass ends with an unsaved edit, and run
    // earlier it would leave the other pass with changes of its own and no way to reach "Saved ·
    // On".
    for (const bool alsoRenamed : {false, true}) {
        SCOPED_TRACE(alsoRenamed);
        automatic->setChecked(true);
        child<QPushButton>(editor, "saveRule")->click();
        ASSERT_TRUE(waitUntil([&] { return question("automaticStart") != nullptr; }));
        EXPECT_EQ(status->text(), "Unsaved changes");
        // Typed after Save was pressed but before the question is answered, so the form now holds
        // a change that the question is not about. Declining must take back the switch and keep "
        // later".
        if (alsoRenamed) {
            QLineEdit* name = child<QLineEdit>(editor, "ruleName");
            name->setFocus();
            QTest::keyClicks(name, " later");
        }
        buttonNamed(*question("automaticStart"), "Not Now")->click();
        settle();
        EXPECT_FALSE(organizer().rules().front().runsAutomatically);
        EXPECT_FALSE(automatic->isChecked());
        EXPECT_EQ(editor.editedRule().runsAutomatically, false);
        if (!alsoRenamed) {
            EXPECT_EQ(status->text(), "Saved · On");
            EXPECT_FALSE(editor.hasChanges());
            EXPECT_FALSE(organizer().pendingEdit().has_value());
        } else {
            EXPECT_EQ(status->text(), "Unsaved changes");
            ASSERT_TRUE(organizer().pendingEdit().has_value());
            EXPECT_EQ(organizer().pendingEdit()->rule.name, "Auto later");
            EXPECT_FALSE(organizer().pendingEdit()->rule.runsAutomatically);
        }
    }
    // The rename was never saved, so the stored name is still the "Auto" that the rule was made
    // with.
    EXPECT_EQ(organizer().rules().front().name, rule.name);
    waitUntil([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_EQ(filesBelow(downloads()).size(), 2U);
}

// The result says what the run did: a run where every file failed is no
// success ("Nothing was organized", with the warning mark and the count), a
// mix gives both counts, and a destination swapped for a link is said to be
// one.
TEST_F(OrganizerViewTest, ARunThatOrganizedNothingOrNotAllSaysSo) {
    // One row of the table below: a change made behind the organizer's back and what the result
    // panel must then show. Undo is expected only where at least one file was moved.
    struct Case {
        const char* name;
        bool destinationExists;
        // What happens between the preview and the run.
        std::function<void(const std::string& from, const std::string& to)> meanwhile;
        QString title;
        QString mark;
        QString failure;  // the error shown for each failed file; empty: any
        bool undoable;
    };
    // Where the destination doesn't exist yet, the run makes it, and that is the "created 1
    // folder" in the title. The destination swap needs an existing folder, since a missing one
    // can't be renamed.
    const std::vector<Case> cases{
        {"all done", false, [](const std::string&, const std::string&) {}, "Organized 3 files, created 1 folder",
         "Done", {}, true},
        {"source folder swapped for a link", true,
         [](const std::string& from, const std::string&) {
             // The folder is moved aside and a link takes its old name. The planned paths still
             // lead to the same files, so only a check for links can notice the change.
             std::filesystem::rename(from, from + "-real");
             std::filesystem::create_directory_symlink(from + "-real", from);
         },
         "Nothing was organized: 3 failed", "Warning", {}, false},
        {"destination swapped for a link", true,
         [](const std::string&, const std::string& to) {
             // Here the link leads to a new, empty folder beside the old one. Any file found there
             // after the run must have passed through the link.
             std::filesystem::rename(to, to + "-old");
             std::filesystem::create_directory_symlink(makeFolders(to + "-elsewhere"), to);
         },
         "Nothing was organized: 3 failed", "Warning",
         "can’t be used: it is a link to a folder, not the folder itself.", false},
        {"one file changed", false,
         [](const std::string& from, const std::string&) { writeFile(from + "/b.txt", "b, longer now"); },
         "Organized 2 files, created 1 folder; 1 failed", "Warning", "changed since", true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // The cases share one home folder and one organizer, so each gets its own folder and rule.
        // Files left by one case can't be matched or be in the way in the next.
        const std::string place = makeFolders(fixture.home() + "/" + test.name);
        const std::string from = makeFolders(place + "/In");
        const std::string to = place + "/Sorted";
        if (test.destinationExists) makeFolders(to);
        for (const char* name : {"a.txt", "b.txt", "c.txt"}) makeOld(writeFile(from + "/" + name, name));
        const OrganizationRule rule = addMoveRule(test.name, from, to);
        organizer().selectRule(rule.id);
        auto screen = openScreen();
        PlanView& plan = *screen->planView();
        child<QPushButton>(plan, "previewRules")->click();
        ASSERT_TRUE(waitUntil([&] { return organizer().plan().has_value() && !organizer().isPlanning(); }));
        // Proves that the preview saw nothing wrong, so any failure later comes from the change
        // made in between.
        ASSERT_EQ(organizer().plan()->readyOperations().size(), 3U);
        // Happens after the plan is made and before the run, so the run's own check of each file
        // has to catch it. In the last case b.txt goes from 5 bytes to 13, and only that file
        // fails.
        test.meanwhile(from, to);
        child<QPushButton>(plan, "runRules")->click();
        QMessageBox* confirm = question("runConfirmation");
        ASSERT_NE(confirm, nullptr);
        buttonNamed(*confirm, "Organize Files")->click();
        ASSERT_TRUE(waitUntil([&] { return !organizer().isExecuting() && organizer().lastResult().has_value(); },
                              std::chrono::seconds(30)));
        settle();
        // The run's own alert about failed files is not what is looked at here.
        if (auto* alert = QApplication::activeModalWidget()) alert->close();

        EXPECT_EQ(child<QLabel>(plan, "resultTitle")->text(), test.title);
        const QLabel* mark = child<QLabel>(plan, "resultMark");
        ASSERT_NE(mark, nullptr);
        EXPECT_TRUE(mark->isVisibleTo(&plan));
        EXPECT_EQ(mark->accessibleName(), test.mark);
        // True for the first and last cases, where 3 and 2 files moved, and false for the two
        // swapped folders, where none did.
        EXPECT_EQ(child<QPushButton>(plan, "undoRun")->isEnabled(), test.undoable);
        const auto& failed = organizer().lastResult()->failed;
        if (!test.failure.isEmpty()) {
            ASSERT_FALSE(failed.empty());
            for (const auto& failure : failed) {
                // Each failed file must give the expected reason, not just one of them. The first
                // line of the panel's list is then checked for the same words, so the reason
                // reaches the user too.
                EXPECT_TRUE(QString::fromStdString(failure.error.errorDescription()).contains(test.failure))
                    << failure.error.errorDescription();
            }
            auto* list = plan.findChild<QListWidget*>();
            ASSERT_NE(list, nullptr);
            ASSERT_EQ(list->count(), static_cast<int>(failed.size()));
            EXPECT_TRUE(list->item(0)->text().contains(test.failure)) << list->item(0)->text().toStdString();
        }
        // Nothing went through the link into the folder it leads to.
        if (exists(to + "-elsewhere")) {
            EXPECT_TRUE(filesBelow(to + "-elsewhere").empty());
        }
        // Pictures are kept only of runs with failures: the mixed case takes the first branch, the
        // two failed ones the second, and the full success neither.
        if (test.mark == "Warning" && test.undoable) {
            ASSERT_FALSE(saveScreenshot(*screen, "organizer-run-partly-failed").isEmpty());
        } else if (!test.undoable) {
            ASSERT_FALSE(saveScreenshot(*screen, "organizer-run-all-failed").isEmpty());
        }
    }
}

// A run that did nothing and failed nothing, as one stopped before its first
// file, is no success: it says so, without the mark of a run that worked.
// Here the only file matched is left alone for the file already at its
// destination.
TEST_F(OrganizerViewTest, ARunThatDidNothingAndFailedNothingHasNoMark) {
    const std::string from = makeFolders(fixture.home() + "/In");
    const std::string to = makeFolders(fixture.home() + "/Sorted");
    makeOld(writeFile(from + "/a.txt", "new"));
    // Occupies the destination name, so moving a.txt would overwrite this file.
    writeFile(to + "/a.txt", "already there");
    const OrganizationRule rule = addMoveRule("Sort", from, to);
    organizer().selectRule(rule.id);
    auto screen = openScreen();
    PlanView& plan = *screen->planView();
    ASSERT_TRUE(previewSelected());
    // The file is matched and planned, but as a conflict, so there is one operation and none is
    // ready. The run that follows has nothing to do.
    ASSERT_EQ(organizer().plan()->operations.size(), 1U);
    ASSERT_TRUE(organizer().plan()->readyOperations().empty());
    ASSERT_TRUE(runAndWait());
    settle();
    const auto& result = *organizer().lastResult();
    ASSERT_TRUE(result.completed.empty());
    ASSERT_TRUE(result.failed.empty());
    EXPECT_EQ(child<QLabel>(plan, "resultTitle")->text(), "Nothing was organized");
    EXPECT_TRUE(child<QLabel>(plan, "resultTitle")->isVisibleTo(&plan));
    // The label exists even when hidden, so the check is about whether it shows and not whether it
    // is there. Compare the earlier cases, where it reads "Done" or "Warning".
    EXPECT_FALSE(child<QLabel>(plan, "resultMark")->isVisibleTo(&plan));
    EXPECT_EQ(filesBelow(from).size(), 1U);
}

// "Not Now" on one rule's question resets that rule's editor only: the
// switch the user ticked meanwhile on another rule stays, unsaved, in its
// editor and in its pending edit.
TEST_F(OrganizerViewTest, NotNowOnOneRulesQuestionLeavesAnotherRulesEditorAlone) {
    app->preferences().set("dontOfferOpenAtLogin", true);
    app->settings().setAutomationEnabled(true);
    for (const char* name : {"a.pdf", "b.pdf"}) makeOld(writeFile(downloads() + "/" + name, name));
    const std::string inbox = makeFolders(fixture.home() + "/Inbox");
    makeOld(writeFile(inbox + "/c.pdf", "c"));
    OrganizationRule first = addMoveRule("First", downloads(), fixture.home() + "/Out");
    const OrganizationRule second = addMoveRule("Second", inbox, fixture.home() + "/Out2");
    // Puts the second rule in the editor, so that the question raised below is about a rule the
    // editor is not showing.
    organizer().selectRule(second.id);
    auto screen = openScreen();
    RuleEditor& editor = *screen->editor();
    ASSERT_TRUE(waitUntil([&] { return editor.isLoaded(); }));
    ASSERT_EQ(editor.rule().id, second.id);

    // The first rule saved automatic: its files are counted, then asked
    // about. Meanwhile the second is ticked automatic in the editor.
    first.runsAutomatically = true;
    // The question does not appear inside this call but after a wait, which leaves room to tick
    // the second rule's box first.
    organizer().updateRule(first);
    QCheckBox* automatic = child<QCheckBox>(editor, "runAutomatically");
    automatic->setChecked(true);
    ASSERT_TRUE(waitUntil([&] { return question("automaticStart") != nullptr; }));
    // Makes sure that the question being declined belongs to the first rule; the unsaved tick on
    // the second must not raise one of its own.
    EXPECT_TRUE(question("automaticStart")->informativeText().contains("“First”"));
    buttonNamed(*question("automaticStart"), "Not Now")->click();
    settle();

    EXPECT_FALSE(organizer().rules().front().runsAutomatically);
    // Compares addresses: the screen must still use the very same editor. This also means that the
    // checkbox pointer read next is still valid.
    ASSERT_EQ(screen->editor(), &editor);
    EXPECT_TRUE(automatic->isChecked());
    EXPECT_TRUE(editor.editedRule().runsAutomatically);
    EXPECT_EQ(child<QLabel>(editor, "ruleStatus")->text(), "Unsaved changes");
    ASSERT_TRUE(organizer().pendingEdit().has_value());
    EXPECT_EQ(organizer().pendingEdit()->rule.id, second.id);
    EXPECT_TRUE(organizer().pendingEdit()->rule.runsAutomatically);
    waitUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(filesBelow(downloads()).size(), 2U);
    EXPECT_EQ(filesBelow(inbox).size(), 1U);
}

// Clicks every header and sample row in turn while an unfinished edit is open. A click that was
// wrongly taken as a selection would show up as a changed selection or as the question about
// unsaved changes.
TEST_F(OrganizerViewTest, ClicksOnHeadersAndSampleRowsLeaveTheSelectionAlone) {
    auto screen = openScreen();
    child<QPushButton>(*screen, "addRule")->click();
    ASSERT_EQ(organizer().rules().size(), 1U);
    const kestrune::Uuid selected = organizer().rules().front().id;
    settle();
    // Unfinished, so a change of selection would ask before leaving it.
    QLineEdit* name = child<QLineEdit>(*screen->editor(), "ruleName");
    name->clear();
    QTest::keyClicks(name, " ");
    RuleListWidget& list = *screen->ruleList();
    int clicked = 0;
    for (int row = 0; row < list.count(); ++row) {
        // The item and its widget are fetched afresh on each pass, because the events run after
        // every click may replace rows.
        QListWidgetItem* item = list.item(row);
        const QWidget* widget = list.itemWidget(item);
        const bool header = item->text() == "My Rules" || item->text() == "Sample Rules";
        // Headers are known by their text and samples by the object name of their row widget. All
        // else is skipped, above all the rule's own row.
        if (!header && (widget == nullptr || widget->objectName() != "sampleRow")) continue;
        SCOPED_TRACE(row);
        // A quarter of the width left of the centre: in a row 400 wide, about x = 100. The click
        // must land on the sample's row and not on its button, which would add a rule.
        const QPoint point = list.visualItemRect(item).center() - QPoint(list.visualItemRect(item).width() / 4, 0);
        // Sends the click to the innermost widget under the point, as a real mouse would, or to
        // the viewport if the row has no widget there. The point is then converted to that
        // widget's own coordinates.
        QWidget* target = list.viewport()->childAt(point);
        if (target == nullptr) target = list.viewport();
        QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(list.viewport(), point));
        settle();
        ++clicked;
        EXPECT_EQ(organizer().selectedRuleID(), selected);
        EXPECT_EQ(question("unfinishedRule"), nullptr);
        EXPECT_NE(screen->editor(), nullptr);
    }
    // Guards against a loop that skipped everything and so checked nothing. Two headers and at
    // least one sample row make three.
    EXPECT_GE(clicked, 3);
    // The sample's own button still adds it.
    screen->findChildren<QToolButton*>("addSample").front()->click();
    EXPECT_TRUE(waitUntil([&] { return organizer().rules().size() == 2; }));
}

TEST_F(OrganizerViewTest, AnIncompleteRuleIsNeverSavedAndASlashInANameSaysSo) {
    auto screen = openScreen();
    child<QPushButton>(*screen, "addRule")->click();
    RuleEditor& editor = *screen->editor();
    ASSERT_TRUE(waitUntil([&] { return editor.isLoaded(); }));
    // A copy of the whole rule, so the later comparison covers each field that the rule's equality
    // does and not only its name pattern.
    const OrganizationRule stored = organizer().rules().front();
    child<QComboBox>(editor, "ruleAction")->setCurrentIndex(2);  // Rename
    QLineEdit* nameTemplate = child<QLineEdit>(editor, "renameTemplate");
    nameTemplate->clear();
    // The slash is the only fault in this pattern. The same message must appear beside the field
    // and as the tooltip of the disabled Save button.
    QTest::keyClicks(nameTemplate, "a/{name}");
    QLabel* problem = child<QLabel>(editor, "nameProblem");
    EXPECT_TRUE(problem->isVisibleTo(&editor));
    EXPECT_EQ(problem->text(), "A name can’t contain “/”.");
    QPushButton* save = child<QPushButton>(editor, "saveRule");
    EXPECT_FALSE(save->isEnabled());
    EXPECT_EQ(save->toolTip(), "A name can’t contain “/”.");
    QTest::keyClick(nameTemplate, Qt::Key_S, Qt::ControlModifier);
    // The disabled button doesn't block the shortcut or a direct call, so both are tried; save()
    // itself has to refuse an invalid edit.
    editor.save();
    settle();
    EXPECT_EQ(organizer().rules().front(), stored);

    nameTemplate->clear();
    QTest::keyClicks(nameTemplate, "{name} x");
    EXPECT_FALSE(problem->isVisibleTo(&editor));
    editor.save();
    // Read with no wait in between, so for this rule save() must have stored the change by the
    // time it returns.
    EXPECT_EQ(organizer().rules().front().action, kestrune::RuleAction::rename("{name} x"));
}

// Builds a plan by hand and checks the numbers in both texts. The plan is then changed in place,
// so the second half depends on what the first one set up.
TEST(OrganizerPlanTexts, RunQuestionAndSummaryCountTheReadyMovesConflictsAndSkips) {
    kestrune::OrganizationPlan plan;
    plan.filesExamined = 9;
    // Five operations, of which the last is in conflict, leave 4 ready. With the two skipped files
    // added below, 5 + 2 gives the 7 matched; the 9 examined is set separately.
    for (int i = 0; i < 5; ++i) {
        kestrune::PlannedOperation operation;
        operation.source = "/d/f" + std::to_string(i);
        if (i == 4) operation.conflicts = {kestrune::PlanConflict::destinationExists()};
        plan.operations.push_back(operation);
    }
    plan.skipped = {{"/d/a.part", "R", kestrune::SkippedFile::Reason::incompleteDownload},
                    {"/d/b", "R", kestrune::SkippedFile::Reason::alreadyInPlace}};
    EXPECT_EQ(runConfirmationMessage(&plan, "Mine"),
              "Rules: Mine\n4 will be moved\nLeft alone: 1 with conflicts, 2 skipped.\nExactly what the preview shows. Each "
              "file is checked again just before it moves; nothing is overwritten, and every change can be undone.");
    EXPECT_EQ(planSummary(PlanCounts::of(plan)),
              "9 files examined · 7 matched · 4 ready · 1 with conflicts · 2 skipped");
    // Matching another rule is recorded among the conflicts but doesn't stop the operation. It
    // still counts as ready, adds nothing to "with conflicts", and gets its own note at the end of
    // the summary.
    plan.operations[0].conflicts = {kestrune::PlanConflict::alsoMatched({"Other"})};
    plan.operations[1].isCopy = true;
    plan.skipped.clear();
    // Removes the one operation in real conflict. That leaves 4, of which one is now a copy, hence
    // 3 moved and 1 copied. With no conflicts or skips the "Left alone" line goes away entirely.
    plan.operations.pop_back();
    EXPECT_EQ(runConfirmationMessage(&plan, "Mine"),
              "Rules: Mine\n" + QLocale().createSeparatedList({"3 will be moved", "1 will be copied"}) + "\nExactly what the preview shows. Each file is checked again just "
              "before it moves; nothing is overwritten, and every change can be undone.");
    EXPECT_EQ(planSummary(PlanCounts::of(plan)),
              "9 files examined · 4 matched · 4 ready · 0 with conflicts · 0 skipped · 1 matched more than one rule");
}

// A plan table without rows says why: no match, every match already in
// place, or every match skipped for some other reason.
TEST(OrganizerPlanTexts, TheEmptyTableSaysWhatHappenedAndTheResultWhatWasDone) {
    using Reason = kestrune::SkippedFile::Reason;
    // Makes the counts for a plan with the given number of plain operations and one skipped file
    // per reason. Operations without conflicts are ready ones, so they don't appear under the
    // conflict or skipped filters.
    const auto counts = [](std::vector<Reason> reasons, int operations) {
        kestrune::OrganizationPlan plan;
        for (int i = 0; i < operations; ++i) plan.operations.push_back({});
        for (Reason reason : reasons) plan.skipped.push_back({"/d/f", "R", reason});
        return PlanCounts::of(plan);
    };
    struct Case {
        PlanCounts counts;
        PlanFilter filter;
        QString text;
    };
    // The reason for an empty plan comes before the filter's own text: with one file already in
    // place, the conflicts filter still says so. Only where operations exist, as in the last two
    // cases, does the text speak of the filter. One file and several are worded differently.
    const Case cases[] = {
        {counts({}, 0), PlanFilter::all, "No files match these rules."},
        {counts({Reason::alreadyInPlace, Reason::alreadyInPlace}, 0), PlanFilter::all,
         "All 2 matching files are already in place. Nothing to do."},
        {counts({Reason::alreadyInPlace, Reason::incompleteDownload}, 0), PlanFilter::all,
         "None of the 2 matching files needs organizing now. Skipped shows why."},
        {counts({Reason::alreadyInPlace}, 0), PlanFilter::conflicts,
         "The matching file is already in place. Nothing to do."},
        {counts({}, 2), PlanFilter::conflicts, "Nothing to show here."},
        {counts({}, 2), PlanFilter::skipped, "No skipped files."},
    };
    for (const Case& c : cases) EXPECT_EQ(emptyPlanText(c.counts, c.filter), c.text);

    // The first record keeps its default kind, which is counted as a copy. The text groups the
    // records by kind, with moves first, then copies, then renames, whatever their order in the
    // list.
    std::vector<kestrune::FileOperationRecord> done(4);
    done[1].kind = kestrune::FileOperationKind::rename;
    done[2].kind = kestrune::FileOperationKind::move;
    done[3].kind = kestrune::FileOperationKind::move;
    EXPECT_EQ(runDoneText(done), QLocale().createSeparatedList({"2 moved", "1 copied", "1 renamed"}));
    // A run without completed operations gives an empty text, not a count of zero.
    EXPECT_EQ(runDoneText({}), "");
}

}  // namespace
}  // namespace stellwick::testing
