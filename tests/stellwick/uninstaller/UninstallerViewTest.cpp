/*
 * Checks the uninstaller section of a Qt desktop app in two ways: by clicking through its widgets,
 * and by calling the plain functions that turn data into sections and texts. The widget tests put
 * apps and data files under a home folder, open the view, choose a row and wait for the finished
 * report before they click on. Work ends later than the click that starts it, so steps poll the
 * model, the widgets or the disk. Widgets are looked up by object name, so a renamed one is no
 * longer found here. The table tests near the end create neither a view nor files.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTextLayout>
#include <QToolButton>

#include "Kestrune/foundation/ByteFormat.hpp"
#include "Stellwick/app/PreferencesStore.hpp"
#include "Stellwick/uninstaller/AppComponentList.hpp"
#include "Stellwick/uninstaller/LeftoversView.hpp"
#include "Stellwick/uninstaller/SimpleUninstallCard.hpp"
#include "Stellwick/uninstaller/UninstallerView.hpp"
#include "Stellwick/uninstaller/UninstallerWidgets.hpp"
#include "tests/stellwick/uninstaller/UninstallerFixture.hpp"
#include "tests/support/qt/Screenshot.hpp"

// GoogleTest finds PrintTo through the namespace of its argument. Qt can be built inside a
// namespace of its own, and these macros then put the function next to QString; outside it, a
// failed comparison would not print the text as one readable string.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace stellwick::testing {
namespace {

using kestrune::AppComponent;
using kestrune::ComponentCategory;
using kestrune::Ownership;
using kestrune::SizeMeasurement;
using kestrune::testing::exists;
using kestrune::testing::writeFile;

// Searches the whole tree below `root`, hidden widgets included, and gives null when no child has
// both the type and the name. A non-null result therefore proves that the widget exists, not that
// the user sees it.
template <typename T>
T* find(QWidget& root, const QString& name) {
    return root.findChild<T*>(name);
}

// The row of the component at `path` in the shown list.
QWidget* componentRow(QWidget& root, const std::string& path) {
    // Rows share one object name, so the dynamic property "path" is what tells them apart.
    for (auto* row : root.findChildren<QWidget*>(QStringLiteral("componentRow"))) {
        if (row->property("path").toString().toStdString() == path) return row;
    }
    // Null also means "not shown yet"; the waits below rely on that and poll until the row turns
    // up.
    return nullptr;
}

// Gathers the text of each label with this name, in the order findChildren returns them. Hidden
// labels count too, and no match gives an empty list.
QStringList texts(QWidget& root, const QString& name) {
    QStringList found;
    for (auto* label : root.findChildren<QLabel*>(name)) found.push_back(label->text());
    return found;
}

// Adds the view to the shared fixture. As a member of the derived class, `view` is destroyed
// before the members of the base fixture.
class UninstallerViewTest : public UninstallerFixture {
protected:
    // Install at least one app before calling this: the wait at the end needs a list that is
    // loaded and not empty. That is why the leftovers tests install Tool as well. The view gets a
    // fixed size and is shown, so that geometry and visibility can be tested.
    void openSection() {
        view = std::make_unique<UninstallerView>(*app);
        view->resize(1100, 760);
        view->show();
        ASSERT_TRUE(waitUntil([&] { return !uninstaller().isLoadingApps() && !uninstaller().apps().empty(); }));
    }
    // Picks the row whose stored path equals `path`, as a click in the list would. Entries without
    // such a path, like the header, compare as empty text and are passed over. If no row matches,
    // the current row stays as it was and nothing is reported.
    void select(const QString& path) {
        auto* list = find<QListWidget>(*view, "uninstallerApps");
        for (int row = 0; row < list->count(); ++row) {
            if (list->item(row)->data(Qt::UserRole + 1).toString() == path) list->setCurrentRow(row);
        }
    }
    // True once the report is there and the uninstall button can be clicked. Tests poll this with
    // waitUntil after select().
    bool measured() {
        // The model is asked first, and the inner wait for the button starts only when measuring
        // and signature check are over. The button is looked up anew on each poll, because the
        // detail can be rebuilt meanwhile and an older pointer would dangle.
        return uninstaller().report() && !uninstaller().isMeasuring() && !uninstaller().isVerifyingSignature() &&
               waitUntil([&] { return view->findChild<QPushButton*>("uninstallApp") != nullptr &&
                                      view->findChild<QPushButton*>("uninstallApp")->isEnabled(); });
    }
    std::unique_ptr<UninstallerView> view;
};

// Walks the longest path through the section: the simple card, the full file list, the data
// switch, the confirmation sheet, the removal and the undo. Later steps depend on what earlier
// ones ticked, so the order matters.
TEST_F(UninstallerViewTest, SelectShowAllFilesUntickUninstallWithDataAndUndo) {
    // Set before the view is opened, so that the detail starts with the simple card, which this
    // test waits for and then leaves through "showAllFiles".
    app->preferences().set("uninstallerShowAllFiles", false);
    const std::string tool = installApp("Tool", "com.acme.Tool");
    installApp("Editor", "com.acme.Editor");
    writeFile(home() + "/.cache/com.acme.Tool.extra/log", std::string(9000, 'l'));  // a second cache-like folder
    openSection();
    auto* list = find<QListWidget>(*view, "uninstallerApps");
    ASSERT_EQ(list->count(), 4);  // leftovers entry, header, two applications
    QWidget* empty = find<QWidget>(*view, "chooseAnApp");
    ASSERT_TRUE(empty);
    // It says what is listed: both kinds the application folders are read for.
    bool namesWhatIsListed = false;
    for (QLabel* label : empty->findChildren<QLabel*>()) {
        // The words may stand in whichever label of the empty state, so the results are joined
        // with "or" and checked once after the loop.
        namesWhatIsListed = namesWhatIsListed || label->text().contains(".app bundles and AppImages in your "
                                                                        "Applications folder");
    }
    EXPECT_TRUE(namesWhatIsListed);
    // Its wrapped words show whole, no line cut at the top or the bottom.
    for (QLabel* label : empty->findChildren<QLabel*>()) {
        // heightForWidth gives the height the wrapped text needs at the label's present width. A
        // label lower than that would cut off a line.
        if (label->wordWrap()) {
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
        }
    }

    select(QString::fromStdString(tool));
    ASSERT_TRUE(waitUntil([&] { return measured(); }));
    // The report being ready says nothing about which layout shows it, so the simple card is
    // awaited by its own name.
    ASSERT_TRUE(waitUntil([&] { return find<QWidget>(*view, "uninstallSimple") != nullptr; }));
    auto* temporary = find<QCheckBox>(*view, "removeTemporaryFiles");
    ASSERT_TRUE(temporary);
    // The defaults of the simple card: temporary files go, personal data stays unless the user
    // asks.
    EXPECT_TRUE(temporary->isChecked());
    EXPECT_FALSE(find<QCheckBox>(*view, "removePersonalData")->isChecked());

    find<QPushButton>(*view, "showAllFiles")->click();
    ASSERT_TRUE(waitUntil([&] { return find<QWidget>(*view, "appComponents") != nullptr; }));
    // The click is also remembered: the preference set to false at the start has become true.
    EXPECT_TRUE(app->preferences().boolValue("uninstallerShowAllFiles"));
    // Personal data is kept until the switch is on: a tray symbol, no checkbox.
    const std::string settings = home() + "/.config/com.acme.Tool";
    ASSERT_TRUE(componentRow(*view, settings));
    EXPECT_FALSE(componentRow(*view, settings)->findChild<QCheckBox*>("componentCheck"));

    // Untick the cache.
    const std::string cache = home() + "/.cache/com.acme.Tool";
    auto* cacheCheck = componentRow(*view, cache)->findChild<QCheckBox*>("componentCheck");
    ASSERT_TRUE(cacheCheck && cacheCheck->isChecked());
    cacheCheck->click();
    // Waits for the path to leave the model's selection, since that, not the look of the checkbox,
    // is what the test relies on for the removal below.
    ASSERT_TRUE(waitUntil([&] { return !uninstaller().selection().contains(cache); }));

    // The data switch, then tick the settings folder: its warning shows.
    find<QCheckBox>(*view, "includeAppData")->click();
    // The switch gives the settings row a checkbox but does not tick it. The row is searched again
    // on each poll, so a rebuilt list can't leave a stale pointer behind.
    ASSERT_TRUE(waitUntil([&] {
        auto* row = componentRow(*view, settings);
        return row && row->findChild<QCheckBox*>("componentCheck");
    }));
    // Ticks the settings folder alone. The .local/share folder is left unticked on purpose of the
    // later check that it survives.
    componentRow(*view, settings)->findChild<QCheckBox*>("componentCheck")->click();
    ASSERT_TRUE(waitUntil([&] {
        auto* row = componentRow(*view, settings);
        return row && row->findChild<QWidget*>("appDataWarning");
    }));
    const QStringList sections = texts(*view, "sectionTitle");
    // The number in brackets is part of the title, so an item sorted into another section would
    // change the text and fail here.
    EXPECT_TRUE(sections.contains("Application (1)")) << sections.join(", ").toStdString();
    EXPECT_TRUE(sections.contains("App-Specific Data (4)")) << sections.join(", ").toStdString();
    // No application carries a signature here: no "Not signed" on every one.
    EXPECT_TRUE(texts(*view, "signatureStatus").isEmpty());
    // Without a single label the loop below would pass while checking nothing.
    EXPECT_FALSE(view->findChildren<QLabel*>().isEmpty());
    for (QLabel* label : view->findChildren<QLabel*>()) EXPECT_NE(label->text(), "Not signed");
    // The AppImages show their own icons, in the list and above the detail.
    for (int row = 2; row < list->count(); ++row) {
        // Rows 0 and 1 are the leftovers entry and the header, so applications start at row 2. The
        // pixel at (12, 12) is the middle of the 24 by 24 icon and must have the colour the
        // fixture gives to an app of that name.
        const QImage shown = list->item(row)->icon().pixmap(24, 24).toImage();
        const std::string name = list->item(row)->text().toStdString();
        EXPECT_EQ(shown.pixelColor(12, 12).rgb(), iconColor(name).rgb()) << name;
    }
    const QImage header = find<QLabel>(*view, "appIcon")->pixmap().toImage();
    // The middle is computed from the image's own size, which on a scaled display can be larger
    // than the label's.
    EXPECT_EQ(header.pixelColor(header.width() / 2, header.height() / 2).rgb(), iconColor("Tool").rgb());
    ASSERT_FALSE(saveScreenshot(*view, QStringLiteral("uninstaller")).isEmpty());

    find<QPushButton>(*view, "uninstallApp")->click();
    AppDataConfirmationSheet* sheet = nullptr;
    // The lambda stores the sheet as it tests it, and waits for it to be visible, not merely
    // created.
    ASSERT_TRUE(waitUntil([&] { return (sheet = view->findChild<AppDataConfirmationSheet*>()) && sheet->isVisible(); }));
    auto* removeData = sheet->findChild<QPushButton*>("confirmUninstallWithData");
    // With personal data ticked, removal stays blocked until the user confirms having understood.
    EXPECT_FALSE(removeData->isEnabled());
    sheet->findChild<QCheckBox*>("confirmAppDataUnderstood")->click();
    EXPECT_TRUE(removeData->isEnabled());
    removeData->click();
    // Three things must have happened before the checks below: the file is gone, the app list is
    // loaded again, and the undo offer is there. Waiting for the file alone would let the test
    // read the list too early.
    ASSERT_TRUE(waitUntil([&] { return !exists(tool) && !uninstaller().isLoadingApps() && app->undoOffer(); }));
    EXPECT_FALSE(exists(settings));
    // The autostart entry goes too, though no step here ticked it.
    EXPECT_FALSE(exists(home() + "/.config/autostart/com.acme.Tool.desktop"));
    EXPECT_TRUE(exists(cache));                       // unticked: stays
    EXPECT_TRUE(exists(home() + "/.local/share/com.acme.Tool"));  // not ticked either
    ASSERT_TRUE(waitUntil([&] { return find<QWidget>(*view, "chooseAnApp") != nullptr; }));
    // One less than the 4 entries at the start. The same list widget is read again, so the view
    // must keep it across a reload.
    EXPECT_EQ(list->count(), 3);

    bool undone = false;
    // The callback writes to a local variable by reference, so the wait that follows must see it
    // run before the test goes on.
    app->acceptUndoOffer([&] { undone = true; });
    ASSERT_TRUE(waitUntil([&] { return undone; }));
    EXPECT_TRUE(exists(tool));
    // Looks at a file inside the folder, because an empty folder put back would not be a restored
    // one.
    EXPECT_TRUE(exists(settings + "/settings.json"));
    EXPECT_TRUE(exists(home() + "/.config/autostart/com.acme.Tool.desktop"));
}

// Here the data switch stays off, so the click brings up a message box instead of the data sheet.
// Escape must leave the app in place, with support items ticked and without.
TEST_F(UninstallerViewTest, WithoutDataTheDialogAsksAndKeepsTheData) {
    const std::string tool = installApp("Tool", "com.acme.Tool");
    openSection();
    select(QString::fromStdString(tool));
    ASSERT_TRUE(waitUntil([&] { return measured(); }));
    find<QPushButton>(*view, "uninstallApp")->click();
    QMessageBox* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = view->findChild<QMessageBox*>("uninstallDialog")) != nullptr; }));
    EXPECT_EQ(dialog->text(), "Uninstall Tool?");
    // Every other item is removable and the report complete: two paragraphs.
    const QStringList paragraphs = dialog->informativeText().split("\n\n");
    // Paragraphs are split at blank lines. The size is asserted first because the next checks
    // index into the list.
    ASSERT_EQ(paragraphs.size(), 2) << dialog->informativeText().toStdString();
    EXPECT_EQ(paragraphs[0], "The app and 2 support items will move to the Trash. You can restore them with Undo or "
                             "from the Trash.");
    EXPECT_TRUE(paragraphs[1].endsWith(", measured just now."));
    QTest::keyClick(dialog, Qt::Key_Escape);
    // The box has to be gone before the next click. The second dialog has the same name, and a
    // lingering first one would be found in its place.
    ASSERT_TRUE(waitUntil([&] { return view->findChild<QMessageBox*>("uninstallDialog") == nullptr; }));
    EXPECT_TRUE(exists(tool));

    // With nothing else ticked, only the app is named.
    uninstaller().setSelection({});
    find<QPushButton>(*view, "uninstallApp")->click();
    ASSERT_TRUE(waitUntil([&] { return (dialog = view->findChild<QMessageBox*>("uninstallDialog")) != nullptr; }));
    EXPECT_EQ(dialog->informativeText().split("\n\n").front(),
              "The app will move to the Trash. You can restore it with Undo or from the Trash.");
    QTest::keyClick(dialog, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return view->findChild<QMessageBox*>("uninstallDialog") == nullptr; }));
    EXPECT_TRUE(exists(tool));
}

// Where only an administrator may move the AppImage, the question says so,
// and that Undo will not bring the AppImage back.
TEST_F(UninstallerViewTest, TheQuestionSaysWhenAnAdministratorsPasswordIsNeeded) {
    const std::string tool = installApp("Tool", "com.acme.Tool");
    // `this->` is needed: the new variable `places` is already in scope in its own initializer and
    // hides the function of the same name.
    UninstallerPlaces places = this->places();
    // Answers yes for any path, so the test needs no folder that really belongs to an
    // administrator. The places are set before the view opens and the app is chosen.
    places.needsAdministrator = [](const std::string&) { return true; };
    uninstaller().setPlaces(places);
    openSection();
    select(QString::fromStdString(tool));
    ASSERT_TRUE(waitUntil([&] { return measured(); }));
    find<QPushButton>(*view, "uninstallApp")->click();
    QMessageBox* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = view->findChild<QMessageBox*>("uninstallDialog")) != nullptr; }));
    const QStringList paragraphs = dialog->informativeText().split("\n\n");
    // At least three, since a paragraph about the size may follow the ones read here.
    ASSERT_GE(paragraphs.size(), 3) << dialog->informativeText().toStdString();
    // Unlike in the ordinary question, the first paragraph makes no promise of Undo. That promise
    // moves to the third and covers the support items alone.
    EXPECT_EQ(paragraphs[0], "The app and 2 support items will move to the Trash.");
    EXPECT_EQ(paragraphs[1], administratorRemovalNote());
    // The comparison above would hold for whatever the function returns, so these two checks pin
    // down what the note must say.
    EXPECT_TRUE(paragraphs[1].contains("administrator’s password"));
    EXPECT_TRUE(paragraphs[1].contains("can’t be undone here"));
    EXPECT_EQ(paragraphs[2], "You can restore the support items with Undo or from the Trash.");
    QTest::keyClick(dialog, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return view->findChild<QMessageBox*>("uninstallDialog") == nullptr; }));
    EXPECT_TRUE(exists(tool));
}

// No question promises a password that can't be asked for: without a program
// the administrator's removal needs, the click tells what is missing, with
// or without the data sheet, and nothing moves.
TEST_F(UninstallerViewTest, WithoutTheRemovalProgramNoQuestionPromisesAPassword) {
    const std::string tool = installApp("Tool", "com.acme.Tool");
    struct Case {
        const char* name;
        std::string program;
        std::vector<std::string> runner;
        bool withData;
        const char* says;
    };
    // The first two cases name a removal program in a folder that isn't there and differ in the
    // data switch. The third has a program but a missing pkexec as its runner. The first two texts
    // end at "isn’t in", before the part that depends on the home folder.
    const Case cases[] = {
        {"no removal program", home() + "/nowhere/stellwick-privileged-removal", {}, false,
         "removal program stellwick-privileged-removal isn’t in"},
        {"no removal program, data ticked", home() + "/nowhere/stellwick-privileged-removal", {}, true,
         "removal program stellwick-privileged-removal isn’t in"},
        {"no pkexec", STELLWICK_PRIVILEGED_REMOVAL, {home() + "/nowhere/pkexec"}, false,
         "administrator tool pkexec is missing"},
    };
    // One view serves all cases, so each round of the loop sets places, data switch and alert
    // again before it chooses the app.
    openSection();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UninstallerPlaces places = this->places();
        places.needsAdministrator = [](const std::string&) { return true; };
        places.privileged.program = c.program;
        places.privileged.runner = c.runner;
        uninstaller().setPlaces(places);
        uninstaller().setIncludeAppData(c.withData);
        // An alert left from the round before would end the wait for the new one at once, and the
        // checks would read the old message.
        app->setAlert(std::nullopt);
        select(QString::fromStdString(tool));
        ASSERT_TRUE(waitUntil([&] { return measured(); }));
        find<QPushButton>(*view, "uninstallApp")->click();
        ASSERT_TRUE(waitUntil([&] { return app->alert().has_value(); }));
        EXPECT_EQ(app->alert()->title, "Couldn’t Move Tool to the Trash");
        EXPECT_TRUE(app->alert()->message.contains(c.says)) << app->alert()->message.toStdString();
        // Gives a dialog queued for later the chance to appear, so that finding none means
        // something.
        QCoreApplication::processEvents();
        EXPECT_EQ(view->findChild<QMessageBox*>("uninstallDialog"), nullptr);
        EXPECT_EQ(view->findChild<QWidget*>("appDataConfirmation"), nullptr);
        EXPECT_TRUE(exists(tool));
    }
}

// Filtering hides rows of the list but leaves the chosen app alone: its detail must survive a
// search that hides its row.
TEST_F(UninstallerViewTest, SearchKeepsTheLeftoversEntryAndTheSelectedDetail) {
    const std::string tool = installApp("Tool", "com.acme.Tool", false);
    installApp("Editor", "com.acme.Editor", false);
    openSection();
    select(QString::fromStdString(tool));
    ASSERT_TRUE(waitUntil([&] { return find<QWidget>(*view, "uninstallerDetail") != nullptr; }));
    auto* search = find<QLineEdit>(*view, "uninstallerSearch");
    EXPECT_EQ(search->placeholderText(), "Search apps");
    // Written in capitals to show that case does not matter: "EDI" finds "Editor" and not "Tool".
    search->setText("EDI");
    EXPECT_EQ(view->filteredApps().size(), 1u);
    EXPECT_EQ(view->filteredApps().front().name, "Editor");
    EXPECT_FALSE(find<QLabel>(*view, "noMatchingApps")->isVisible());
    // Both installed apps have an identifier starting with this text and neither has it in its
    // name, so no match proves that names alone are searched.
    search->setText("com.acme");  // identifiers are not searched
    EXPECT_TRUE(view->filteredApps().empty());
    // A search without a match says so.
    auto* noMatch = find<QLabel>(*view, "noMatchingApps");
    EXPECT_TRUE(noMatch->isVisible());
    EXPECT_EQ(noMatch->text(), "No apps match “com.acme”.");
    auto* list = find<QListWidget>(*view, "uninstallerApps");
    // The leftovers entry at row 0 is not an app and stays reachable; rows 2 and 3 are the two
    // apps.
    EXPECT_FALSE(list->item(0)->isHidden());
    EXPECT_TRUE(list->item(2)->isHidden() && list->item(3)->isHidden());
    EXPECT_TRUE(find<QWidget>(*view, "uninstallerDetail"));  // the hidden row's detail stays
}

// Makes two leftover groups. com.gone.Editor has a settings folder and a cache of 60000 bytes, the
// other a single one-byte file, so Editor must come first. Tool is installed because openSection()
// waits for a list that is not empty.
TEST_F(UninstallerViewTest, LeftoversScreenListsGroupsLargestFirstAndConfirmsTheTrash) {
    writeFile(home() + "/.config/com.gone.Editor/prefs", "p");
    writeFile(home() + "/.cache/com.gone.Editor/c", std::string(60000, 'c'));
    writeFile(home() + "/.config/com.gone.20240115/prefs", "v");
    installApp("Tool", "com.acme.Tool", false);
    openSection();
    // Asks the model directly instead of clicking the entry in the list; the view has to follow.
    uninstaller().showLeftovers();
    LeftoversView* leftovers = nullptr;
    // Finding the screen is not enough: the search for leftovers must be over and both groups
    // drawn before they are read.
    ASSERT_TRUE(waitUntil([&] {
        leftovers = view->findChild<LeftoversView*>();
        return leftovers && !uninstaller().isLoadingOrphans() && leftovers->findChildren<QWidget*>("leftoverGroup").size() == 2;
    }));
    const auto groups = leftovers->findChildren<QWidget*>("leftoverGroup");
    EXPECT_EQ(groups[0]->property("bundleID").toString(), "com.gone.Editor");
    // A group is called by the last piece of its identifier. Where that piece is a bare number, as
    // in com.gone.20240115, the whole identifier is shown.
    EXPECT_EQ(texts(*groups[0], "groupName"), QStringList{"Editor"});
    EXPECT_EQ(texts(*groups[1], "groupName"), QStringList{"com.gone.20240115"});
    auto* trash = find<QPushButton>(*leftovers, "trashLeftovers");
    EXPECT_FALSE(trash->isEnabled());  // nothing is ticked for the user

    groups[0]->findChild<QCheckBox*>("groupCheck")->click();
    // One tick on the group selects its two items, the settings folder and the cache folder.
    ASSERT_TRUE(waitUntil([&] { return uninstaller().orphanSelection().size() == 2; }));
    // The groups are fetched again instead of using `groups`, whose pointers may be outdated once
    // the selection has changed.
    leftovers->findChildren<QWidget*>("leftoverGroup")[0]->findChild<QToolButton*>("disclosure")->click();
    ASSERT_TRUE(waitUntil([&] { return !leftovers->findChildren<QCheckBox*>("fileCheck").isEmpty(); }));
    // Only the end of the text is compared. The total comes from the model through the same
    // formatter, so the test does not depend on how much space the disk gives to the files.
    EXPECT_TRUE(find<QLabel>(*leftovers, "leftoversSelected")->text().endsWith(
        " selected of " + QString::fromStdString(kestrune::ByteFormat::string(uninstaller().orphansTotalSize()))));
    ASSERT_FALSE(saveScreenshot(*view, QStringLiteral("uninstaller-leftovers")).isEmpty());

    find<QPushButton>(*leftovers, "trashLeftovers")->click();
    QMessageBox* box = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (box = leftovers->findChild<QMessageBox*>("confirmTrashLeftovers")) != nullptr; }));
    EXPECT_EQ(box->text(), "Move 2 items to the Trash?");
    box->findChild<QPushButton*>("confirmMoveLeftovers")->click();
    // After the move the leftovers are searched anew, and the one group that was not ticked must
    // remain.
    ASSERT_TRUE(waitUntil([&] { return !exists(home() + "/.config/com.gone.Editor") && !uninstaller().isLoadingOrphans() &&
                                       uninstaller().orphans().size() == 1; }));
    EXPECT_TRUE(exists(home() + "/.config/com.gone.20240115/prefs"));
}

// An AppImage deleted by hand leaves a launcher named after no identifier:
// its group takes the launcher's name, not the last piece of the file name.
TEST_F(UninstallerViewTest, ALeftoverGroupOfADeletedAppImageTakesItsLaunchersName) {
    // The file name holds 32 times the letter e between the prefix and the tool's name. Exec
    // points to an AppImage that is not there, which makes the launcher a leftover. writeFile
    // returns the path, which is compared at the end.
    const std::string launcher =
        writeFile(home() + "/.local/share/applications/appimagekit_" + std::string(32, 'e') + "-Photo_Tool.desktop",
                  "[Desktop Entry]\nType=Application\nName=Photo Tool\nExec=\"" + applications() +
                      "/Photo_Tool-2.1-x86_64.AppImage\" %U\n");
    installApp("Tool", "com.acme.Tool", false);
    openSection();
    uninstaller().showLeftovers();
    LeftoversView* leftovers = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        leftovers = view->findChild<LeftoversView*>();
        return leftovers && !uninstaller().isLoadingOrphans() && leftovers->findChildren<QWidget*>("leftoverGroup").size() == 1;
    }));
    const auto groups = leftovers->findChildren<QWidget*>("leftoverGroup");
    // With no identifier to go by, the group's key is the file name of the AppImage in Exec. Its
    // last piece after a dot would be "AppImage", so the shown name comes from the Name line.
    EXPECT_EQ(groups[0]->property("bundleID").toString(), "Photo_Tool-2.1-x86_64.AppImage");
    EXPECT_EQ(texts(*groups[0], "groupName"), QStringList{"Photo Tool"});
    ASSERT_EQ(uninstaller().orphans().size(), 1u);
    EXPECT_EQ(uninstaller().orphans().front().items.front().path, launcher);
}

// The empty state names /Applications whole on one line, at any width.
TEST_F(UninstallerViewTest, TheEmptyStateNeverSplitsTheApplicationsPath) {
    installApp("Tool", "com.acme.Tool", false);
    openSection();
    QWidget* empty = find<QWidget>(*view, "chooseAnApp");
    ASSERT_TRUE(empty);
    QLabel* description = nullptr;
    for (QLabel* label : empty->findChildren<QLabel*>()) {
        // The description is recognised by its word wrap; the loop picks it out from the other
        // labels of the empty state.
        if (label->wordWrap()) description = label;
    }
    ASSERT_NE(description, nullptr);
    // U+2060 is the word joiner, an invisible character that forbids a line break where it stands.
    // It is taken out here so that the sentence compares as it reads.
    EXPECT_TRUE(QString(description->text()).remove(QChar(0x2060)).contains("in /Applications; apps"));
    ASSERT_FALSE(saveScreenshot(*view, QStringLiteral("uninstaller-choose-an-app")).isEmpty());
    // Tries 101 widths, from 120 to 420 in steps of 3, because a bad break may show at a few
    // widths only.
    for (int width = 120; width <= 420; width += 3) {
        SCOPED_TRACE(width);
        // Lays out the label's own text and font apart from the widget, so no resizing of the view
        // is needed and the line breaks can be read.
        QTextLayout layout(description->text(), description->font());
        QTextOption option;
        // Allows breaks between words only, not inside one when the line is narrow.
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // The width must be set before the start and length of the line are read, since it
            // decides how much text fits. createLine then goes on after that text and returns an
            // invalid line at the end.
            line.setLineWidth(width);
            // The length of a line includes the space at its end, which would hide a slash before
            // it; hence trimmed().
            const QString shown = description->text().mid(line.textStart(), line.textLength()).trimmed();
            EXPECT_FALSE(shown.endsWith(QLatin1Char('/'))) << shown.toStdString();
        }
        layout.endLayout();
    }
}

// Texts about a folder the user cannot read, and about what a data folder
// holds, name only what this system has.
TEST_F(UninstallerViewTest, TextsAboutUnreadableAndUnsavedWorkNameOnlyThisSystemsMechanisms) {
    const std::string tool = installApp("Tool", "com.acme.Tool");
    openSection();
    select(QString::fromStdString(tool));
    ASSERT_TRUE(waitUntil([&] { return measured(); }));
    // A copy, so the made-up entry below does not reach the model's own report. It stands for a
    // folder that can't be read, without changing permissions on disk.
    kestrune::AppFootprintReport report = *uninstaller().report();
    report.inaccessible.push_back({home() + "/.config/com.acme.Tool.locked", kestrune::AccessStatus::permissionDenied(),
                                   kestrune::InaccessibleLocation::Relevance::appSpecific, false});
    // Declared before the list, so it is destroyed after it.
    ComponentListState state;
    // Built directly from the altered report. The list is made without a parent here, so the
    // unique_ptr deletes it.
    std::unique_ptr<QWidget> list(makeComponentList(*app, uninstaller(), report, state, [] {}));
    QStringList shown;
    for (QLabel* label : list->findChildren<QLabel*>()) shown << label->text();
    EXPECT_TRUE(shown.contains("The system doesn’t allow reading it.")) << shown.join(" | ").toStdString();
    // "Full Disk Access" is the name of a macOS setting and would mislead users of this system.
    for (const QString& line : shown) EXPECT_FALSE(line.contains("Full Disk Access")) << line.toStdString();

    AppComponent container;
    // No count of documents, no autosave folders, and a check that was not complete. The text must
    // then admit that some folders weren't looked at.
    container.userData = kestrune::UserDataHints{std::nullopt, {}, false};
    EXPECT_EQ(userDataSummary(container),
              "No Documents or autosave folders found in what could be read; some folders couldn’t be checked.");
}

// --- Tables ------------------------------------------------------------------------------

AppComponent component(ComponentCategory category, Ownership ownership,
                       kestrune::AccessStatus access = kestrune::AccessStatus::ok()) {
    // Fills in what the tables below vary and leaves the other fields at their defaults, such as
    // the size and the user data. The path is a fixed example.
    AppComponent made;
    made.path = "/home/u/.config/x";
    made.category = category;
    made.ownership = std::move(ownership);
    made.access = std::move(access);
    return made;
}

// The table shows which property wins. An application stays in its own section even when it can't
// be read, while unreadable preferences go to the inaccessible ones. A shared helper tool counts
// as a service, but shared caches as shared. Proven ownership is not enough for crash reports,
// plugins and receipts, which remain uncertain.
TEST(ComponentSections, EachComponentGoesToOneSectionByTheRule) {
    using S = ComponentSection;
    const auto mine = Ownership::verifiedExclusive();
    struct Case {
        AppComponent component;
        ComponentSection section;
    };
    const std::vector<Case> cases = {
        {component(ComponentCategory::application, mine, kestrune::AccessStatus::permissionDenied()), S::application},
        {component(ComponentCategory::preferences, mine, kestrune::AccessStatus::permissionDenied()), S::inaccessible},
        {component(ComponentCategory::helperTool, Ownership::vendorWide("Acme")), S::unlinked},
        {component(ComponentCategory::helperTool, Ownership::shared({"Other"})), S::services},
        {component(ComponentCategory::launchService, mine), S::services},
        {component(ComponentCategory::caches, Ownership::shared({"Other"})), S::shared},
        {component(ComponentCategory::caches, Ownership::productFamily("Acme Suite")), S::productFamily},
        {component(ComponentCategory::caches, Ownership::associated()), S::uncertain},
        {component(ComponentCategory::caches, Ownership::uncertain(kestrune::UncertainReason::nameOnly)), S::uncertain},
        {component(ComponentCategory::crashReports, mine), S::uncertain},
        {component(ComponentCategory::plugin, mine), S::uncertain},
        {component(ComponentCategory::receipt, mine), S::uncertain},
        {component(ComponentCategory::launchAgent, mine), S::appData},
        {component(ComponentCategory::container, mine), S::appData},
    };
    // The index in the message counts from 0, so "case 4" is the launch service.
    for (std::size_t index = 0; index < cases.size(); ++index) {
        EXPECT_EQ(sectionFor(cases[index].component), cases[index].section) << "case " << index;
    }
}

TEST(ComponentTexts, SizesSayWhenTheyAreALowerBoundOrUnknown) {
    kestrune::Footprint footprint;
    // The two sizes differ on purpose of the check: the expected texts use the allocated 2,000,000
    // bytes, so showing the logical size would fail.
    footprint.allocated = 2'000'000;
    footprint.logical = 1'500'000;
    footprint.files = 12;
    const QString twoMB = QString::fromStdString(kestrune::ByteFormat::string(2'000'000));
    struct Case {
        SizeMeasurement measurement;
        QString measured;
        QString shortText;
    };
    // Only a known or partly known measurement yields a number. The long text calls the other four
    // "size unknown", whereas the short one still tells included, pending and not available apart.
    const std::vector<Case> cases = {
        {SizeMeasurement::known(footprint), twoMB, twoMB},
        {SizeMeasurement::partial(footprint, 3), "at least " + twoMB, "≥ " + twoMB},
        {SizeMeasurement::included("/home/u/.config"), "size unknown", "included"},
        {SizeMeasurement::pending(), "size unknown", "…"},
        {SizeMeasurement::notInspected(kestrune::NotInspectedReason::listedOnly), "size unknown", "—"},
        {SizeMeasurement::unavailable(kestrune::AccessStatus::permissionDenied()), "size unknown", "—"},
    };
    for (const Case& c : cases) {
        AppComponent item = component(ComponentCategory::caches, Ownership::verifiedExclusive());
        item.measurement = c.measurement;
        EXPECT_EQ(measuredSizeText(item), c.measured);
        EXPECT_EQ(shortSizeText(item, false), c.shortText);
        // With true as second argument the short text is an ellipsis whatever the measurement,
        // even a known one.
        EXPECT_EQ(shortSizeText(item, true), "…");
    }
    // Zero bytes with the lower-bound flag still reads "at least", since unread parts may hold
    // more.
    EXPECT_EQ(sizeText(0, true), "at least " + QString::fromStdString(kestrune::ByteFormat::string(0)));
    AppComponent partial = component(ComponentCategory::caches, Ownership::verifiedExclusive());
    partial.measurement = SizeMeasurement::partial(footprint, 3);
    EXPECT_EQ(sizeDetail(partial), "At least " + twoMB + "; 3 folders inside couldn’t be read");
    partial.measurement = SizeMeasurement::partial(footprint, 1);
    // One unread folder takes the singular, against "3 folders" above.
    EXPECT_EQ(sizeDetail(partial), "At least " + twoMB + "; 1 folder inside couldn’t be read");
    partial.measurement = SizeMeasurement::included("/home/u/.config");
    // Of the enclosing path /home/u/.config only the last piece is shown.
    EXPECT_EQ(sizeDetail(partial), "Counted as part of .config");
}

// The steps reuse one container and replace its hints each time. The hints are the number of items
// in Documents, the autosave folders found, and whether the check was complete.
TEST(ComponentTexts, WhatAContainerHoldsIsSaidInOneSentence) {
    AppComponent container = component(ComponentCategory::container, Ownership::verifiedExclusive());
    // No hints have been set yet, which is not the same as having found nothing, so the text warns
    // instead of reassuring.
    EXPECT_EQ(userDataSummary(container), "Its contents couldn’t be checked, so assume it may hold your work.");
    // A count of 0 in a complete check is reported as nothing found, not as a folder with 0 items.
    container.userData = kestrune::UserDataHints{0, {}, true};
    EXPECT_EQ(userDataSummary(container), "No Documents or autosave folders found, but it can still hold your work.");
    // Folders are named by the last piece of their path. Once something is found, the incomplete
    // check is no longer mentioned.
    container.userData = kestrune::UserDataHints{3, {"/c/Data/AutoRecovery", "/c/Data/Autosave Information"}, false};
    EXPECT_EQ(userDataSummary(container), "Found: Documents folder with 3 items and AutoRecovery or autosave folders: "
                                          "AutoRecovery and Autosave Information.");
    container.userData = kestrune::UserDataHints{1, {}, false};
    EXPECT_EQ(userDataSummary(container), "Found: Documents folder with 1 item.");
}

TEST(SystemFootprintNotice, TitleMessageAndButtonsFollowWhatTheVendorLeft) {
    kestrune::InstalledApp app{"/Applications/Tool.AppImage", "Tool", "com.acme.Tool", std::nullopt};
    // The two components differ in their last flag: false for a part of the app itself, true for
    // one shared with other software of the vendor.
    const kestrune::SystemFootprint::Component own{"/Library/LaunchDaemons/com.acme.Tool.plist",
                                                   kestrune::SystemFootprint::Kind::backgroundService, false};
    const kestrune::SystemFootprint::Component shared{"/Library/LaunchDaemons/com.acme.updater.plist",
                                                      kestrune::SystemFootprint::Kind::backgroundService, true};
    struct Case {
        std::vector<kestrune::SystemFootprint::Component> components;
        std::optional<std::string> vendor;
        std::optional<std::string> uninstaller;
        QString title;
        QString messageStart;
        bool warns;
        bool button;
        int paragraphs;
    };
    // A vendor uninstaller brings the button and decides the title, with or without listed parts.
    // Parts of the app's own lead to a warning, and a shared part beside them adds a second
    // paragraph. A shared part alone gives no warning.
    const std::vector<Case> cases = {
        {{}, "Acme", "/Applications/Acme Uninstaller.pkg", "Tool has its own uninstaller",
         "The vendor’s uninstaller may also stop", true, true, 1},
        {{own}, "Acme", "/Applications/Remove.sh", "Tool has its own uninstaller", "It also installed parts outside",
         true, true, 1},
        {{own, shared}, "Acme", std::nullopt, "Tool installed system parts", "These parts sit outside your app data folders",
         true, false, 2},
        {{shared}, std::nullopt, std::nullopt, "Other the vendor software stays installed",
         "the vendor has system-wide services on this computer", false, false, 1},
    };
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const Case& c = cases[index];
        kestrune::SystemFootprint footprint;
        footprint.components = c.components;
        footprint.vendor = c.vendor;
        footprint.vendorUninstaller = c.uninstaller;
        const auto texts = systemFootprintNoticeTexts(app, footprint);
        EXPECT_EQ(texts.title, c.title) << index;
        EXPECT_TRUE(texts.message.startsWith(c.messageStart)) << index << ": " << texts.message.toStdString();
        // Splitting a text without a blank line gives one piece, so 1 means a single paragraph.
        EXPECT_EQ(texts.message.split("\n\n").size(), c.paragraphs) << index;
        EXPECT_EQ(texts.warns, c.warns) << index;
        // A vendor's uninstaller is only ever shown, never run.
        EXPECT_EQ(texts.uninstallerButton, c.button ? std::optional<QString>("Show Uninstaller") : std::nullopt) << index;
    }
}

TEST(SimpleUninstallCardTexts, WhatStaysIsCountedByOwnership) {
    std::vector<AppComponent> kept = {
        component(ComponentCategory::caches, Ownership::shared({"Other"})),
        component(ComponentCategory::caches, Ownership::productFamily("Acme Suite")),
        component(ComponentCategory::caches, Ownership::productFamily("Acme Pro")),
        component(ComponentCategory::caches, Ownership::uncertain(kestrune::UncertainReason::nameOnly)),
    };
    // Each of the four items is counted once: 1 shared, 2 of a product family and 1 uncertain.
    EXPECT_EQ(keptText(kept), "These stay: 1 shared with other apps, 2 used by all the Acme Pro apps, and 1 protected or "
                              "not proven to be this app’s.");
    // Groups with nothing in them are left out of the sentence, and with nothing kept there is no
    // sentence.
    EXPECT_EQ(keptText({kept.front()}), "These stay: 1 shared with other apps.");
    EXPECT_TRUE(keptText({}).isEmpty());
    // A digit within the last piece does no harm: "Tool2" is still a name, whereas "20240115"
    // consists of digits alone and falls back to the whole identifier.
    EXPECT_EQ(LeftoversView::displayName("com.acme.Tool2"), "Tool2");
    EXPECT_EQ(LeftoversView::displayName("com.acme.20240115"), "com.acme.20240115");
}

}  // namespace
}  // namespace stellwick::testing
