/*
 * Runs the welcome tour and the section help in a real main window. The model holds the flags that
 * open them, and the views follow: the tour opens and goes in later turns of the event loop, so
 * tests wait for it, while the help popover is there as soon as its flag is set. Whether the tour
 * was seen is kept in the preferences, which a second model made from the same fixture reads back.
 * The help texts are also checked on their own, without a window.
 */
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/app/AppSettings.hpp"
#include "Stellwick/shell/MainWindow.hpp"
#include "Stellwick/shell/SectionHelp.hpp"
#include "Stellwick/shell/WelcomeView.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/qt/AppFixture.hpp"
#include "tests/support/qt/Screenshot.hpp"

namespace stellwick {
namespace {

using testing::waitUntil;

// Sends the event straight to the widget and returns once it is handled, so neither keyboard focus
// nor an active window is needed.
void pressReturn(QWidget& widget) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(&widget, &press);
}

// Null while no tour exists. Tests look it up afresh after closing, because the widget itself is
// gone by then.
WelcomeView* tourOf(MainWindow& window) { return window.findChild<WelcomeView*>(); }

QPushButton* button(QWidget& parent, const char* name) { return parent.findChild<QPushButton*>(QString::fromLatin1(name)); }

// Walks the whole tour with Return alone, checking at every page which buttons show and that the
// tour does not yet count as seen.
TEST(WelcomeTour, OpensOnTheFirstShowingAndReturnWalksThroughItsThreePages) {
    // The first page's title is built from this name through appDisplayName().
    QApplication::setApplicationDisplayName("Stellwick");  // as the application names itself
    testing::AppFixture fixture;
    auto model = fixture.makeModel();
    MainWindow window(*model);
    window.show();
    // Opened a turn later, once the window is up, so it lies above it.
    EXPECT_TRUE(model->showWelcome());
    EXPECT_EQ(tourOf(window), nullptr);
    ASSERT_TRUE(waitUntil([&] { return tourOf(window) && tourOf(window)->isVisible(); }));
    // Valid only until Return on the last page closes the tour; after the loop the tour is looked
    // up again.
    WelcomeView& tour = *tourOf(window);
    EXPECT_EQ(tour.size(), QSize(560, 430));

    struct Page {
        QString title;
        bool back;
        bool skip;
        QString next;
    };
    // The first page has nothing to go back to and the last nothing to skip, where the button also
    // changes from Next to Get Started.
    const Page pages[] = {
        {"Welcome to " + appDisplayName(), false, true, "Next"},
        {"Start with a scan", true, true, "Next"},
        {"Your files are safe", true, false, "Get Started"},
    };
    for (int index = 0; index < 3; ++index) {
        const Page& page = pages[index];
        ASSERT_EQ(tour.page(), index);
        // Pages count from 0 but their object names from 1: page 0 is "welcomePage1".
        QWidget* shown = tour.findChild<QWidget*>(QString("welcomePage%1").arg(index + 1));
        ASSERT_NE(shown, nullptr);
        EXPECT_TRUE(shown->isVisible());
        EXPECT_EQ(shown->findChild<QLabel*>("welcomeTitle")->text(), page.title);
        EXPECT_EQ(button(tour, "welcomeBack")->isVisible(), page.back) << index;
        EXPECT_EQ(button(tour, "welcomeSkip")->isVisible(), page.skip) << index;
        EXPECT_EQ(button(tour, "welcomeNext")->text(), page.next);
        EXPECT_FALSE(testing::saveScreenshot(tour, QString("welcome-page-%1").arg(index + 1)).isEmpty());
        // Checked before the key press, so on the third page too: reading to the end is not
        // enough, the tour has to be closed.
        EXPECT_FALSE(model->settings().hasSeenWelcome());
        pressReturn(tour);
    }
    ASSERT_TRUE(waitUntil([&] { return tourOf(window) == nullptr; }));
    EXPECT_TRUE(model->settings().hasSeenWelcome());
    EXPECT_FALSE(model->showWelcome());
    // Writes out pending changes, so that the file read next holds the new value.
    model->preferences().flush();
    EXPECT_NE(kestrune::testing::readFile(fixture.preferencesPath().toStdString()).find("\"hasSeenWelcome\": true"),
              std::string::npos);
}

// Uses two models in turn on one fixture, as two starts of the application would share one
// preferences file.
TEST(WelcomeTour, AnyDismissalIsRememberedAndTheHelpMenuReopensItAtTheFirstPage) {
    testing::AppFixture fixture;
    {
        auto model = fixture.makeModel();
        MainWindow window(*model);
        window.show();
        ASSERT_TRUE(waitUntil([&] { return tourOf(window) != nullptr; }));
        // Leaves the first page, so the tour is closed halfway and not from where it opened.
        pressReturn(*tourOf(window));
        tourOf(window)->close();  // the window's own close button
        ASSERT_TRUE(waitUntil([&] { return tourOf(window) == nullptr; }));
        EXPECT_TRUE(model->settings().hasSeenWelcome());
    }
    auto model = fixture.makeModel();
    MainWindow window(*model);
    window.show();
    // Gives an opening put off to a later turn its chance, so that finding no tour means none was
    // due.
    QApplication::processEvents();
    EXPECT_EQ(tourOf(window), nullptr);
    // The flag opens the tour even though it is stored as seen.
    model->setShowWelcome(true);
    ASSERT_TRUE(waitUntil([&] { return tourOf(window) && tourOf(window)->isVisible(); }));
    EXPECT_EQ(tourOf(window)->page(), 0);
}

// Presses the same button in three settings: not sandboxed, it scans at once; sandboxed, it asks
// for the folder first and scans only if one is chosen.
TEST(WelcomeTour, TheStartButtonsCloseItAndScan) {
    struct Case {
        bool sandboxed;
        std::optional<std::string> chosen;  // the folder panel's answer when asked
        bool scans;
    };
    for (const Case& c : {Case{false, std::nullopt, true}, Case{true, std::nullopt, false}, Case{true, "home", true}}) {
        testing::AppFixture fixture;
        kestrune::testing::writeFile(fixture.home() + "/a.txt", "a");
        AppEnvironment environment = fixture.environment();
        environment.sandboxed = c.sandboxed;
        // "home" in the case is just a mark for an answer; the path given is the fixture's real
        // home. An empty optional stands for a cancelled panel.
        if (c.chosen) fixture.chosenFolders.push_back(fixture.home());
        else fixture.chosenFolders.push_back(std::nullopt);
        AppModel model(environment);
        // Waits out the restoring of an earlier scan, so that a tree seen later comes from the
        // button.
        ASSERT_TRUE(waitUntil([&] { return !model.isRestoringScan(); }));
        MainWindow window(model);
        model.setShowWelcome(true);
        ASSERT_TRUE(waitUntil([&] { return tourOf(window) && tourOf(window)->isVisible(); }));
        WelcomeView& tour = *tourOf(window);
        // Jumps to the second page, "Start with a scan", before pressing its button.
        tour.showPage(1);
        button(tour, "welcomeScanHome")->click();
        ASSERT_TRUE(waitUntil([&] { return tourOf(window) == nullptr; }));
        EXPECT_TRUE(model.settings().hasSeenWelcome());
        if (c.sandboxed) {
            ASSERT_TRUE(waitUntil([&] { return !fixture.panelRequests.empty(); }));
            EXPECT_EQ(fixture.panelRequests[0].prompt, "Scan");
            EXPECT_EQ(fixture.panelRequests[0].message, "Choose your home folder to scan it.");
            EXPECT_EQ(fixture.panelRequests[0].startFolder, fixture.home());
        }
        QApplication::processEvents();
        // Home holds next to nothing, so the scan may already be over: a running scan or a
        // finished tree both count as started. In the cancelled case neither may be there.
        EXPECT_EQ(model.isScanning() || model.tree() != nullptr, c.scans) << c.sandboxed;
        if (c.scans) {
            ASSERT_TRUE(waitUntil([&] { return model.tree() != nullptr; }));
            EXPECT_EQ(model.tree()->rootPath(), fixture.home());
        }
    }
}

TEST(SectionHelp, EverySectionHasItsTextsAndTheDashboardStandsInForNoSelection) {
    struct Case {
        SidebarSection section;
        int tips;
        bool note;
    };
    // Expected number of tips and whether there is a note, by section. A section given another tip
    // or note needs its row changed here.
    const Case cases[] = {
        {SidebarSection::dashboard, 3, false}, {SidebarSection::analyzer, 5, true},   {SidebarSection::explorer, 3, true},
        {SidebarSection::duplicates, 3, true}, {SidebarSection::cleanup, 3, true},    {SidebarSection::uninstaller, 3, true},
        {SidebarSection::organizer, 3, true},  {SidebarSection::history, 3, false},   {SidebarSection::recovery, 3, true},
        {SidebarSection::settings, 2, false},
    };
    for (const Case& c : cases) {
        const SectionHelpContent content = sectionHelpContent(c.section);
        EXPECT_FALSE(content.summary.isEmpty());
        // The section's raw value is printed on failure, as the loop would not otherwise show
        // which row failed.
        EXPECT_EQ(content.tips.size(), c.tips) << rawValue(c.section).toStdString();
        EXPECT_EQ(content.note.has_value(), c.note) << rawValue(c.section).toStdString();
    }
    // The applications the uninstaller lists on Linux, and those it never does.
    EXPECT_EQ(sectionHelpContent(SidebarSection::uninstaller).note,
              "Nothing is deleted outright: it all goes to the Trash. Apps installed by the package manager, Flatpak "
              "or Snap aren’t listed; apps and AppImages in the Applications folders are.");
    EXPECT_EQ(sectionHelpContent(SidebarSection::recovery).tips[2],
              "Items emptied from the Trash, or removed with administrator rights, can’t be restored by " +
                  appDisplayName() + ".");
    // Keys as this desktop writes them.
    EXPECT_EQ(desktopKeys("Scan Folder… (⇧⌘O), to start."), "Scan Folder… (Ctrl+Shift+O), to start.");
    // Modifiers come out in a fixed order whatever order the signs had: ⌥⌘Z becomes Ctrl+Alt+Z, as
    // ⇧⌘O became Ctrl+Shift+O. A sign standing alone becomes the bare name, without a plus, and
    // the arrow is kept.
    EXPECT_EQ(desktopKeys("and ⌥⌘Z undoes; hold ⌥ to copy; ⌘↑ goes up"), "and Ctrl+Alt+Z undoes; hold Alt to copy; Ctrl+↑ goes up");

    testing::AppFixture fixture;
    auto model = fixture.makeModel();
    model->setSelection(std::nullopt);
    // Needs only the model, no window: its section, text and tooltip come from the selection.
    SectionHelpButton button(*model);
    EXPECT_EQ(button.section(), SidebarSection::dashboard);
    EXPECT_EQ(button.text(), "About Dashboard");
    EXPECT_EQ(button.toolTip(), "How Dashboard works");
}

// Opens and closes the popover in three ways, by the button, by the model's flag and by hiding it,
// then leaves it through its link. The flag has to agree each time.
TEST(SectionHelp, TheButtonTogglesThePopoverAndItsLinkOpensTheTourAtTheFirstPage) {
    testing::AppFixture fixture;
    auto model = fixture.makeModel();
    // Keeps the tour from opening by itself, so the one at the end can only come from the link.
    model->settings().setHasSeenWelcome(true);
    MainWindow window(*model);
    window.show();
    model->setSelection(SidebarSection::analyzer);
    auto* helpButton = window.findChild<SectionHelpButton*>("sectionHelp");
    ASSERT_NE(helpButton, nullptr);
    EXPECT_EQ(helpButton->text(), "About Disk Explorer");

    helpButton->click();
    EXPECT_TRUE(model->showSectionHelp());
    ASSERT_NE(helpButton->popover(), nullptr);
    // Valid only while this popover lives; after the second click it is fetched from the button
    // again.
    QFrame& popover = *helpButton->popover();
    EXPECT_TRUE(popover.isVisible());
    EXPECT_EQ(popover.findChild<QLabel*>("sectionHelpTitle")->text(), "Disk Explorer");
    EXPECT_EQ(popover.findChildren<QLabel*>("sectionHelpTip").size(), 5);
    // The note is shown with its keys already put through desktopKeys, not with the ⌥⌘ signs.
    EXPECT_TRUE(popover.findChild<QLabel*>("sectionHelpNote")->text().contains("Ctrl+Alt+Z undoes"));
    // A mouse has no pinch: the keys and buttons that zoom out here.
    EXPECT_EQ(popover.findChildren<QLabel*>("sectionHelpTip").value(0)->text(),
              "Double-click a folder to zoom in; use Ctrl+↑, Enclosing Folder or the path bar to zoom out.");
    EXPECT_FALSE(testing::saveScreenshot(popover, "section-help").isEmpty());
    helpButton->click();
    EXPECT_FALSE(model->showSectionHelp());
    // The flag is cleared at once, but the widget may go a little later; the next opening has to
    // start without it.
    ASSERT_TRUE(waitUntil([&] { return helpButton->popover() == nullptr; }));

    // Closed from outside: the model follows.
    model->setShowSectionHelp(true);
    ASSERT_NE(helpButton->popover(), nullptr);
    // Hides the widget without touching the model, so the flag can become false only if the button
    // passes it on.
    helpButton->popover()->hide();
    EXPECT_FALSE(model->showSectionHelp());

    // The link closes the popover, then the tour opens at its first page.
    model->setShowSectionHelp(true);
    button(*helpButton->popover(), "showWelcomeTour")->click();
    EXPECT_FALSE(model->showSectionHelp());
    // No wait here: by the time the click returns the popover is gone, before the tour appears.
    EXPECT_EQ(helpButton->popover(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return tourOf(window) && tourOf(window)->isVisible(); }));
    EXPECT_EQ(tourOf(window)->page(), 0);
}

}  // namespace
}  // namespace stellwick
