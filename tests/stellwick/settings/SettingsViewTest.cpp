/*
 * Drives the settings form the way a person would and checks that each change reaches both the
 * model and the preferences file. Most tests use a fixture that builds a model, puts a
 * SettingsView over it and finds controls by object name. They click or emit a signal, then
 * compare the widget, app->settings() and a second store opened on the same file. Some build a
 * second form over the same model to show that changes travel between forms. Where rows or records
 * change only after events have run, the checks go through waitUntil.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QTest>
#include <QWheelEvent>

#include <filesystem>
#include <limits>

#include "Kestrune/storage/StorageStore.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/app/AppSettings.hpp"
#include "Stellwick/app/BackgroundLaunch.hpp"
#include "Stellwick/app/DesktopNotifications.hpp"
#include "Stellwick/app/PreferencesStore.hpp"
#include "Stellwick/settings/SettingsView.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/qt/AppFixture.hpp"
#include "tests/support/qt/Screenshot.hpp"

namespace stellwick::testing {
namespace {

constexpr std::int64_t mebibyte = 1'048'576;

// The texts of the labels and buttons a person sees in the view.
QStringList shownTexts(const QWidget& view) {
    QStringList texts;
    for (const QLabel* label : view.findChildren<QLabel*>()) {
        // isVisibleTo asks whether the widget would show if the view did, so text scrolled out of
        // sight still counts while rows hidden by the form do not.
        if (label->isVisibleTo(&view)) texts << label->text();
    }
    // Check boxes are abstract buttons too, so their captions are collected here. Group box titles
    // and the entries of combo boxes are not.
    for (const QAbstractButton* button : view.findChildren<QAbstractButton*>()) {
        if (button->isVisibleTo(&view)) texts << button->text();
    }
    return texts;
}

TEST(SettingsSteppers, SizesStopAtOneStepAndDaysStayInTheirRange) {
    // One step is 268,435,456 bytes, which is also the lowest value that stepping down from a
    // larger size can reach.
    const std::int64_t step = 256 * mebibyte;
    EXPECT_EQ(sizeStepDown(1'073'741'824, step), 805'306'368);
    std::int64_t value = 1'073'741'824;
    // Three clicks take 1,073,741,824 through 805,306,368 and 536,870,912 to 268,435,456. The
    // other three must leave it there instead of reaching zero.
    for (int click = 0; click < 6; ++click) value = sizeStepDown(value, step);
    EXPECT_EQ(value, 268'435'456);
    // Off the grid: the larger of the difference and one step, not 31,564,544.
    EXPECT_EQ(sizeStepDown(300'000'000, step), 268'435'456);
    // More than two steps above zero, an off-grid size simply loses one step: 600,000,000 -
    // 268,435,456 = 331,564,544. It is not rounded to a multiple of the step.
    EXPECT_EQ(sizeStepDown(600'000'000, step), 331'564'544);
    EXPECT_EQ(sizeStepUp(300'000'000, step), 568'435'456);
    // Adding a step this close to the top would overflow a signed 64-bit integer, so the result
    // has to stop at the largest value.
    EXPECT_EQ(sizeStepUp(std::numeric_limits<std::int64_t>::max() - 1, step), std::numeric_limits<std::int64_t>::max());

    struct Case {
        std::int64_t value, delta, minimum, maximum, expected;
    };
    // A sum outside the range lands on the nearer bound: 3630 + 30 = 3660 becomes 3650, and 3 - 7
    // = -4 becomes 1. Inside the range it is kept, as in 60 + 7 = 67. The lower bound belongs to
    // the caller, so 7 - 7 may give 0 where the minimum is 0.
    const Case cases[] = {
        {3650, 30, 30, 3650, 3650}, {3630, 30, 30, 3650, 3650}, {30, -30, 30, 3650, 30},
        {7, -7, 0, 365, 0},         {3, -7, 1, 730, 1},         {60, 7, 1, 730, 67},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dayStep(c.value, c.delta, c.minimum, c.maximum), c.expected) << c.value << " + " << c.delta;
    }
}

class SettingsViewTest : public ::testing::Test {
protected:
    // The view is shown at 620 by 600, which is too low for the whole form. The wheel test depends
    // on that, since it needs something to scroll.
    void SetUp() override {
        app = fixture.makeModel();
        view = std::make_unique<SettingsView>(*app);
        view->resize(620, 600);
        view->show();
    }

    template <typename T>
    T* child(const QString& name, QWidget* in = nullptr) {
        // A missing widget is reported with its name, but the null pointer is still returned and
        // the test goes on. Tests that expect a widget to be absent call findChild directly,
        // because this helper would count the absence as a failure.
        T* found = (in ? in : view.get())->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    StepperRow* stepper(const QString& name) { return child<StepperRow>(name); }

    // The stored preferences as a fresh reader of the file sees them.
    std::unique_ptr<PreferencesStore> storedPreferences() {
        return std::make_unique<PreferencesStore>(fixture.preferencesPath());
    }

    // Renders the whole form: the view is made tall enough that nothing
    // scrolls, then put back to the window's size.
    void screenshot(const QString& name) {
        // The widget inside the scroll area is rendered, not the view, so the picture holds the
        // form without the scroll bar.
        QWidget* form = view->findChild<QScrollArea*>()->widget();
        view->resize(620, form->heightForWidth(620) + 16);
        // Lets the pending layout work for the new height run before the form is drawn.
        QCoreApplication::processEvents();
        ASSERT_FALSE(saveScreenshot(*form, name).isEmpty());
        view->resize(620, 600);
    }

    // Members are destroyed in reverse order: the view first, then the model it refers to, then
    // the fixture that made the model. Keep this order when adding members.
    AppFixture fixture;
    std::unique_ptr<AppModel> app;
    std::unique_ptr<SettingsView> view;
};

TEST_F(SettingsViewTest, ThresholdSteppersWriteTheConfigurationAndRestoreDefaultsPutsEverythingBack) {
    StepperRow* largeFile = stepper("largeFile");
    EXPECT_EQ(largeFile->findChild<QLabel*>("label")->text(), QStringLiteral("Large file: larger than 1.07 GB"));
    // The third click reaches the one-step minimum of 268,435,456. click() does nothing on a
    // disabled button, so the last two clicks cannot push the value lower.
    for (int click = 0; click < 5; ++click) largeFile->downButton()->click();
    EXPECT_EQ(app->settings().cleanup().largeFileThreshold, 268'435'456);
    EXPECT_FALSE(largeFile->downButton()->isEnabled());
    {
        // A new store and new settings read the file as a later start of the program would, so a
        // value held only in memory would fail here.
        PreferencesStore reread(fixture.preferencesPath());
        AppSettings settings(reread);
        EXPECT_EQ(settings.cleanup().largeFileThreshold, 268'435'456);
    }

    StepperRow* oldFiles = stepper("oldFiles");
    kestrune::CleanupConfiguration config = app->settings().cleanup();
    // Values close to the limits are set through the model, and the rows must pick them up before
    // the next click. One step up from 3640 stops at 3650, and one step down from 5 stops at 0.
    config.oldFileAgeDays = 3640;
    config.installerAgeDays = 5;
    // Only the first category stays enabled. No stepper shows this field, so the comparison after
    // the restore proves that the whole configuration is reset, not just the numbers with a row.
    config.enabledCategories = {*config.enabledCategories.begin()};
    app->settings().setCleanup(config);
    oldFiles->upButton()->click();
    EXPECT_EQ(app->settings().cleanup().oldFileAgeDays, 3650);
    EXPECT_FALSE(oldFiles->upButton()->isEnabled());
    stepper("installers")->downButton()->click();
    EXPECT_EQ(app->settings().cleanup().installerAgeDays, 0);
    EXPECT_EQ(stepper("installers")->findChild<QLabel*>("label")->text(),
              QStringLiteral("Installers: older than 0 days"));

    child<QPushButton>("restoreCleanupDefaults")->click();
    // A default-constructed configuration is the reference, so the test follows along when a
    // default changes. Only the two row values checked at the end are written out as numbers.
    const kestrune::CleanupConfiguration defaults;
    EXPECT_EQ(app->settings().cleanup(), defaults);
    PreferencesStore reread(fixture.preferencesPath());
    EXPECT_EQ(AppSettings(reread).cleanup(), defaults);
    EXPECT_EQ(stepper("oldFiles")->value(), 365);
    EXPECT_EQ(stepper("largeVideo")->value(), 536'870'912);
}

TEST_F(SettingsViewTest, TwoFormsOverOneModelShowTheSameValuesAndWriteAtOnce) {
    SettingsView second(*app);
    child<QCheckBox>("showMenuBar")->click();
    EXPECT_TRUE(app->settings().showMenuBar());
    EXPECT_TRUE(second.findChild<QCheckBox*>("showMenuBar")->isChecked());
    EXPECT_TRUE(storedPreferences()->boolValue("showMenuBar"));

    auto* palette = second.findChild<QComboBox*>("chartPalette");
    // setCurrentIndex does not emit activated, which Qt reserves for a choice made by the user.
    // The test therefore emits it by hand to reach the code that stores the choice.
    palette->setCurrentIndex(3);
    emit palette->activated(3);
    EXPECT_EQ(app->settings().chartPalette(), ChartPalette::colorblindFriendly);
    EXPECT_EQ(child<QComboBox>("chartPalette")->currentText(), QStringLiteral("Colorblind Friendly"));

    auto* sizes = child<QComboBox>("sizes");
    // Only the signal is sent here and the current index is not set first, so the choice has to be
    // taken from the signal's argument.
    emit sizes->activated(1);
    EXPECT_FALSE(app->settings().useAllocatedSize());
    EXPECT_FALSE(storedPreferences()->boolValue("useAllocatedSize"));
    // A change made elsewhere (the tray icon removed) shows in both.
    app->settings().setShowMenuBar(false);
    EXPECT_FALSE(second.findChild<QCheckBox*>("showMenuBar")->isChecked());
    EXPECT_FALSE(child<QCheckBox>("showMenuBar")->isChecked());
}

TEST_F(SettingsViewTest, LowSpaceRowsFollowTheAlertToggleAndStoreTheChosenLimit) {
    // With alerts off the rows do not exist at all, as opposed to being hidden, so the threshold
    // picker can only be looked up after the toggle is clicked.
    EXPECT_EQ(view->findChild<QWidget*>("lowSpaceRows"), nullptr);
    child<QCheckBox>("lowSpaceAlerts")->click();
    auto* threshold = child<QComboBox>("lowSpaceThreshold");
    ASSERT_NE(threshold, nullptr);
    EXPECT_EQ(threshold->count(), 6);
    EXPECT_EQ(threshold->currentIndex(), 0);
    EXPECT_EQ(threshold->itemText(4), QStringLiteral("50 GB"));
    emit threshold->activated(4);
    EXPECT_EQ(app->settings().lowSpaceThresholdGB(), 50);
    EXPECT_EQ(storedPreferences()->integerValue("lowSpaceThresholdGB"), 50);
    child<QCheckBox>("lowSpaceAllVolumes")->click();
    EXPECT_TRUE(app->settings().lowSpaceAllVolumes());
    // The test button is offered unless notifications are known to be off.
    const bool denied = app->notifications().authorization() == NotificationAuthorization::denied;
    // Either status passes, provided that the button and the explaining label agree with it:
    // denied means a disabled button and a label, anything else an enabled button and no label.
    EXPECT_EQ(child<QPushButton>("sendTestNotification")->isEnabled(), !denied);
    EXPECT_EQ(view->findChild<QLabel*>("notificationsOff") != nullptr, denied);
    screenshot(QStringLiteral("settings-lowspace"));
    ASSERT_FALSE(saveScreenshot(*view, QStringLiteral("settings-lowspace-fold")).isEmpty());

    // A limit written elsewhere that is no entry selects nothing.
    app->settings().setLowSpaceThresholdGB(7);
    // 7 matches none of the six entries. An index of -1 leaves the picker blank, so it does not
    // claim a limit that is not the stored one.
    EXPECT_EQ(threshold->currentIndex(), -1);
    child<QCheckBox>("lowSpaceAlerts")->click();
    // The rows may outlive the click until events have been processed, hence the wait.
    EXPECT_TRUE(waitUntil([&] { return view->findChild<QWidget*>("lowSpaceRows") == nullptr; }));
}

TEST_F(SettingsViewTest, ProtectedFoldersAreAddedThroughThePanelAndRemovedEveryCopyAtOnce) {
    const std::string folder = kestrune::testing::makeFolders(fixture.home() + "/Keep");
    // The panel's answers, used up in order: the same folder twice, then nullopt for a cancelled
    // panel.
    fixture.chosenFolders = {folder, folder, std::nullopt};
    auto* add = child<QPushButton>("addProtectedFolder");
    add->click();
    add->click();
    add->click();  // cancelled: nothing changes
    ASSERT_EQ(fixture.panelRequests.size(), 3U);
    EXPECT_EQ(fixture.panelRequests[0].prompt, QStringLiteral("Protect"));
    EXPECT_EQ(fixture.panelRequests[0].message, QStringLiteral("Choose a folder to protect."));
    // Choosing a folder twice stores it twice and gives two rows. The removal below relies on
    // this, as it needs more than one copy to prove anything.
    EXPECT_EQ(app->settings().protectedFolders(), (std::vector<std::string>{folder, folder}));
    EXPECT_EQ(view->findChild<QGroupBox*>("protectedFolders")->findChildren<QPushButton*>("removeProtectedFolder").size(),
              2);
    EXPECT_EQ(storedPreferences()->stringList("protectedFolders"), (std::vector<std::string>{folder, folder}));

    // Choosing remembered the folder: it shows under Folder access too.
    auto* access = view->findChild<QGroupBox*>("folderAccess");
    // Two choices of the same folder leave a single access entry, unlike the protected list, which
    // keeps both copies.
    EXPECT_TRUE(waitUntil([&] { return access->findChildren<QPushButton*>("removeFolderAccess").size() == 1; }));
    EXPECT_EQ(access->findChild<QLabel*>("noFolders"), nullptr);

    // One click on the last row must drop both copies, because a remaining one would keep the
    // folder protected. The setting is empty at once, while the rows may take until later events
    // to go.
    view->findChild<QGroupBox*>("protectedFolders")->findChildren<QPushButton*>("removeProtectedFolder").last()->click();
    EXPECT_TRUE(app->settings().protectedFolders().empty());
    EXPECT_TRUE(waitUntil([&] {
        return view->findChild<QGroupBox*>("protectedFolders")->findChildren<QPushButton*>("removeProtectedFolder")
            .isEmpty();
    }));
    // Removing the protection leaves the access; removing the access forgets it.
    ASSERT_EQ(app->authorizedFolders().size(), 1U);
    // Access is a separate list with its own button. Once its only entry is gone, the placeholder
    // label comes back.
    access->findChild<QPushButton*>("removeFolderAccess")->click();
    EXPECT_TRUE(waitUntil([&] { return app->authorizedFolders().empty(); }));
    EXPECT_TRUE(waitUntil([&] { return access->findChild<QLabel*>("noFolders") != nullptr; }));
}

TEST_F(SettingsViewTest, ClearHistoryAsksFirstAndEmptiesOnlyTheJournal) {
    // The record names a real file, so the last check can show that clearing the history leaves
    // the files it mentions alone.
    const std::string file = kestrune::testing::writeFile(fixture.home() + "/kept.txt", "still here");
    kestrune::FileOperationRecord record;
    record.id = kestrune::Uuid::random();
    record.date = kestrune::FileOperationRecord::Clock::now();
    record.kind = kestrune::FileOperationKind::move;
    record.sourcePath = file;
    record.destinationPath = file + ".moved";
    record.status = kestrune::FileOperationStatus::succeeded;
    app->store().record(record);
    // The record went straight into the store, behind the model's back. The model lists it only
    // after being told that something changed.
    app->markChanged({});
    ASSERT_TRUE(waitUntil([&] { return app->recentOperations().size() == 1; }));

    const auto confirm = [&]() -> QMessageBox* {
        // click() returns while the question is still open, so the box must not block the caller.
        // That lets the test find it and press its buttons.
        child<QPushButton>("clearHistory")->click();
        // A closed question may still wait for its deletion: take the one shown.
        for (auto* box : view->findChildren<QMessageBox*>("confirmClearHistory")) {
            if (box->isVisible()) return box;
        }
        // ASSERT macros return without a value and cannot be used in a lambda that returns a
        // pointer. The failure is added by hand and callers check for null.
        ADD_FAILURE() << "no confirmation shown";
        return nullptr;
    };
    QMessageBox* box = confirm();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("Clear the operation history?"));
    box->button(QMessageBox::Cancel)->click();
    QCoreApplication::processEvents();
    // The result is tested before it is dereferenced, as a failed read holds no list to count.
    ASSERT_TRUE(app->store().recentOperations(200));
    EXPECT_EQ(app->store().recentOperations(200)->size(), 1U);

    // Return or Escape on the question keeps the history: only the button clears it.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        box = confirm();
        ASSERT_NE(box, nullptr);
        QTest::keyClick(box, key);
        QCoreApplication::processEvents();
        // The store and the model's own list are checked separately, since either could be emptied
        // without the other.
        EXPECT_EQ(app->store().recentOperations(200)->size(), 1U) << key;
        EXPECT_EQ(app->recentOperations().size(), 1U) << key;
    }

    box = confirm();
    ASSERT_NE(box, nullptr);
    box->findChild<QPushButton*>("clearHistoryConfirmed")->click();
    EXPECT_TRUE(waitUntil([&] { return app->recentOperations().empty(); }));
    EXPECT_TRUE(app->store().recentOperations(200)->empty());
    EXPECT_EQ(kestrune::testing::readFile(file), "still here");
}

TEST_F(SettingsViewTest, OpenAtLoginShowsTheEntryTurnsOnTheTrayIconAndSaysWhyAChangeFailed) {
    auto* toggle = child<QCheckBox>("openAtLogin");
    EXPECT_FALSE(toggle->isChecked());
    toggle->click();
    EXPECT_EQ(app->backgroundLaunch().status(), BackgroundLaunch::Status::enabled);
    EXPECT_TRUE(toggle->isChecked());
    // Turning on the login item also turns on the tray icon. Turning it off again leaves the icon,
    // as the second check of showMenuBar expects.
    EXPECT_TRUE(app->settings().showMenuBar());
    toggle->click();
    EXPECT_EQ(app->backgroundLaunch().status(), BackgroundLaunch::Status::notRegistered);
    EXPECT_TRUE(app->settings().showMenuBar());

    // A file where the autostart folder should be: the write fails.
    const std::filesystem::path autostart = fixture.path("config/autostart");
    // The earlier toggles may have left a folder here, and a plain file can take the name only
    // once that is gone.
    std::filesystem::remove_all(autostart);
    kestrune::testing::writeFile(autostart.string(), "not a folder");
    toggle->click();
    // After the failed write the box goes back to unchecked: it shows the state of the login item,
    // not the last click.
    EXPECT_FALSE(toggle->isChecked());
    auto* error = child<QLabel>("loginError");
    EXPECT_TRUE(error->isVisibleTo(view.get()));
    // Only the opening words are compared, because the reason after them depends on the failure.
    EXPECT_TRUE(error->text().startsWith(QStringLiteral("Couldn’t change the login item: "))) << error->text().toStdString();
    screenshot(QStringLiteral("settings-login-error"));

    std::filesystem::remove(autostart);
    // Neither the file nor a folder is there now, and the change must still succeed. Success also
    // hides the earlier error.
    toggle->click();
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_FALSE(error->isVisibleTo(view.get()));
}

TEST_F(SettingsViewTest, DuplicateDefaultsAreStoredUnderTheirKeys) {
    EXPECT_TRUE(child<QCheckBox>("duplicateSkipManaged")->isChecked());
    // The form offers no file type picker among the duplicate defaults, so its absence is checked.
    EXPECT_EQ(view->findChild<QToolButton*>("duplicateFileTypes"), nullptr);
    child<QCheckBox>("duplicateIncludeHidden")->click();
    auto* minimum = child<QComboBox>("duplicateMinimumSize");
    EXPECT_EQ(minimum->currentIndex(), 0);
    minimum->setCurrentIndex(2);
    emit minimum->activated(2);
    const auto stored = storedPreferences();
    EXPECT_EQ(stored->strictBool("duplicates.includeHidden"), std::optional<bool>(true));
    EXPECT_EQ(stored->integerValue("duplicates.minimumSize"), 1'000'000);
    // The test never touched this box, yet its value must read as true from the preferences too.
    EXPECT_EQ(stored->strictBool("duplicates.skipManaged"), std::optional<bool>(true));

    // Two forms over one model show the same values.
    SettingsView second(*app);
    // The second form is built after the changes, so it must start from the current values. The
    // click below then checks the way back, from the second form to the first.
    EXPECT_EQ(second.findChild<QComboBox*>("duplicateMinimumSize")->currentIndex(), 2);
    EXPECT_TRUE(second.findChild<QCheckBox*>("duplicateIncludeHidden")->isChecked());
    second.findChild<QCheckBox*>("duplicateIncludeHidden")->click();
    EXPECT_FALSE(child<QCheckBox>("duplicateIncludeHidden")->isChecked());
}

TEST_F(SettingsViewTest, TurningTheWheelOverAPickerScrollsTheFormAndChangesNoSetting) {
    QScrollBar* bar = view->findChild<QScrollArea*>()->verticalScrollBar();
    // Without a scroll range, the later checks that the bar moved could not succeed. There must be
    // room for three turns, one for each picker.
    ASSERT_GT(bar->maximum(), 0);
    const auto turn = [](QWidget* target) {
        const QPointF at(target->width() / 2.0, target->height() / 2.0);
        // An angle of -120 is one notch of a common wheel, turned to scroll down. A plain
        // QComboBox would take it and select the next entry.
        QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(target, &wheel);
    };
    for (const char* name : {"sizes", "chartPalette", "duplicateMinimumSize"}) {
        auto* box = child<QComboBox>(QString::fromLatin1(name));
        const int index = box->currentIndex();
        const int scrolled = bar->value();
        turn(box);
        EXPECT_EQ(box->currentIndex(), index) << name;
        // The bar moves only if the turn gets past the picker to the scroll area. Its position is
        // read again for each picker because the previous turn has moved it.
        EXPECT_GT(bar->value(), scrolled) << name;
    }
    EXPECT_TRUE(app->settings().useAllocatedSize());
    EXPECT_EQ(storedPreferences()->integerValue("duplicates.minimumSize"), 1);
    // No choice was made, so the palette key must not even exist in the file.
    EXPECT_FALSE(storedPreferences()->contains("chartPalette"));
}

TEST_F(SettingsViewTest, TheWholeFormInOrder) {
    const char* order[] = {"general",    "cleanupThresholds", "duplicateDefaults", "protectedFolders",
                           "automation", "folderAccess",      "dataAndPrivacy",    "about"};
    // Starts below zero so that a first group at y = 0 still passes. Each later group must lie
    // strictly lower than the one before it.
    int previousY = -1;
    for (const char* name : order) {
        auto* box = child<QGroupBox>(QString::fromLatin1(name));
        ASSERT_NE(box, nullptr);
        EXPECT_GT(box->y(), previousY) << name;
        previousY = box->y();
    }
    EXPECT_NE(child<QLabel>("noFolders"), nullptr);
    EXPECT_EQ(child<QLabel>("sandboxed")->text(), QStringLiteral("No"));
    EXPECT_NE(view->findChild<QCheckBox*>("offerCleanupAfterRemoval"), nullptr);

    child<QPushButton>("revealDataFolder")->click();
    ASSERT_EQ(fixture.revealed.size(), 1U);
    EXPECT_EQ(fixture.revealed[0], (std::vector<std::string>{app->databasePath()}));
    // These two paths are plain strings for the list, and the test creates no such folders. They
    // give the protected folders group some rows in the screenshot.
    app->settings().setProtectedFolders({fixture.home() + "/Documents/Taxes", fixture.home() + "/Pictures"});

    // Each place, control and mechanism named is one this desktop has.
    const QString name = appDisplayName();
    const QStringList texts = shownTexts(*view);
    for (const QString& text :
         {QStringLiteral("The system sets the app’s language. In your desktop’s region and language settings, choose a "
                         "language, then reopen the app."),
          QStringLiteral("Show free space in the system tray"),
          QStringLiteral("The system tray icon and alerts work while %1 is running.").arg(name),
          QStringLiteral("Uses file change notifications to notice changes so a rescan can update only what changed. If "
                         "events are lost, a full rescan is suggested."),
          QStringLiteral("%1 starts when you log in, with no window, and keeps automatic rules running. Open it from the "
                         "system tray icon or the applications menu.")
              .arg(name),
          QStringLiteral("This version can read every folder your user account can read; there is no separate "
                         "permission to grant.")}) {
        // The whole text of a label or button has to match, so a changed word in any of these
        // sentences fails here.
        EXPECT_TRUE(texts.contains(text)) << text.toStdString();
    }
    // The approval rows are for a desktop that holds login items back; an autostart entry needs none.
    EXPECT_FALSE(child<QWidget>("loginApproval")->isVisibleTo(view.get()));
    screenshot(QStringLiteral("settings"));
}

TEST(SettingsViewSandboxed, ShowsNeitherTheLoginItemNorTheCleanupOffer) {
    AppFixture fixture;
    // The fixture's environment is changed before the model is built from it, so this test cannot
    // use makeModel and waits for the scan to be restored itself.
    AppEnvironment environment = fixture.environment();
    environment.sandboxed = true;
    AppModel model(environment);
    ASSERT_TRUE(waitUntil([&] { return !model.isRestoringScan(); }));
    SettingsView view(model);
    EXPECT_EQ(view.findChild<QCheckBox*>("offerCleanupAfterRemoval"), nullptr);
    EXPECT_EQ(view.findChild<QCheckBox*>("openAtLogin"), nullptr);
    // Automation stays available in the sandbox. Only the login item and the cleanup offer are
    // left out, and they are absent, not hidden.
    EXPECT_NE(view.findChild<QCheckBox*>("automationEnabled"), nullptr);
    EXPECT_EQ(view.findChild<QLabel*>("sandboxed")->text(), QStringLiteral("Yes"));
    bool sandboxCaption = false;
    for (const QLabel* label : view.findChildren<QLabel*>()) {
        // The caption is recognised by its text, so every label is looked at and one match is
        // enough.
        sandboxCaption = sandboxCaption || label->text() == QStringLiteral("This version runs in a sandbox and can only "
                                                                           "read folders you choose.");
    }
    EXPECT_TRUE(sandboxCaption);
}

}  // namespace
}  // namespace stellwick::testing
