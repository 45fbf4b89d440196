#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <filesystem>

#include "Kestrune/foundation/FileStat.hpp"
#include "Kestrune/foundation/Log.hpp"
#include "Stellwick/app/AppSettings.hpp"
#include "Stellwick/app/DesktopNotifications.hpp"
#include "tests/stellwick/uninstaller/NotificationStandIn.hpp"
#include "tests/stellwick/uninstaller/UninstallerFixture.hpp"
#include "tests/support/MountedFileSystem.hpp"
#include "tests/support/qt/PrivateBus.hpp"

namespace stellwick::testing {
namespace {

using kestrune::ComponentCategory;
using kestrune::testing::exists;
using kestrune::testing::writeFile;

// Adds shortcuts for reading the current report and for running an uninstall to its end. The two
// path helpers dereference report() unchecked, so a test must have a report, normally through
// selectAndWait(), before it calls them.
class UninstallerModelTest : public UninstallerFixture {
protected:
    // Keeps the report's own order, so a test that expects several paths sorts them first. The
    // cast is there because the fixture's uninstaller() is not const; nothing is changed through
    // it.
    [[nodiscard]] std::vector<std::string> componentPaths(ComponentCategory category) const {
        std::vector<std::string> paths;
        for (const auto& component : const_cast<UninstallerModelTest*>(this)->uninstaller().report()->components) {
            if (component.category == category) paths.push_back(component.path);
        }
        return paths;
    }
    // Builds the fullest selection a user could tick. Components of the application category are
    // left out because the AppImage and its launchers go with the uninstall itself and not through
    // a tick.
    [[nodiscard]] std::unordered_set<std::string> removablePaths() {
        std::unordered_set<std::string> paths;
        for (const auto& component : uninstaller().report()->components) {
            if (component.removal.isRemovable() && component.category != ComponentCategory::application) {
                paths.insert(component.path);
            }
        }
        return paths;
    }
    // Waits for the completion callback and for the list to stop loading, since tests read apps(),
    // the selection and the alert right after it. True means the run ended, not that anything was
    // removed: refused and dismissed runs also return true.
    bool uninstallAndWait(bool withData) {
        bool finished = false;
        uninstaller().uninstall(withData, [&] { finished = true; });
        return waitUntil([&] { return finished && !uninstaller().isLoadingApps(); });
    }
};

TEST_F(UninstallerModelTest, ListsAppImagesWithoutTheProgramItselfAndTheFirstReportTicksTemporaryFiles) {
    const std::string tool = installApp("Tool", "com.acme.Tool");
    // Carries the program's own identifier and lies in the same scanned folder, so the single
    // entry expected below shows that it was filtered out and not merely missed.
    installApp("Self", "org.stellwick.Stellwick", false);
    ASSERT_TRUE(loadApps());
    ASSERT_EQ(uninstaller().apps().size(), 1u);
    EXPECT_EQ(uninstaller().apps().front().path, tool);
    EXPECT_EQ(uninstaller().apps().front().bundleID, "com.acme.Tool");

    ASSERT_TRUE(selectAndWait(tool));
    const auto& report = *uninstaller().report();
    // The fixture writes its AppImages without signing them, so unsigned is the finished verdict
    // here, not a state before verification.
    EXPECT_EQ(report.signature.kind, kestrune::SignatureStatus::Kind::unsigned_);
    const auto caches = componentPaths(ComponentCategory::caches);
    ASSERT_EQ(caches, std::vector<std::string>{home() + "/.cache/com.acme.Tool"});
    ASSERT_EQ(componentPaths(ComponentCategory::launchAgent),
              std::vector<std::string>{home() + "/.config/autostart/com.acme.Tool.desktop"});
    // Caches and the autostart entry are ticked; personal data is not.
    EXPECT_EQ(uninstaller().selection(),
              (std::unordered_set<std::string>{caches.front(), home() + "/.config/autostart/com.acme.Tool.desktop"}));
    // selectAndWait() returned once measuring was over, so a component still pending here would be
    // one the measurement skipped.
    for (const auto& component : report.components) {
        EXPECT_NE(component.measurement.kind, kestrune::SizeMeasurement::Kind::pending) << component.path;
    }
    EXPECT_FALSE(uninstaller().detailError());
    // Sizes are followed in the measured folders.
    EXPECT_TRUE(waitUntil([&] { return uninstaller().hasSizeWatcher(); }));
}

TEST_F(UninstallerModelTest, UninstallWithDataMovesEverythingAsOneBatchAndUndoBringsItBack) {
    // Installs with data: a settings folder, a library folder, a cache folder and an autostart
    // entry. With the AppImage that makes the five items listed below.
    const std::string tool = installApp("Tool", "com.acme.Tool");
    ASSERT_TRUE(loadApps());
    ASSERT_TRUE(selectAndWait(tool));
    uninstaller().setIncludeAppData(true);
    uninstaller().setSelection(removablePaths());
    const std::vector<std::string> items = {tool,
                                            home() + "/.config/com.acme.Tool",
                                            home() + "/.local/share/com.acme.Tool",
                                            home() + "/.cache/com.acme.Tool",
                                            home() + "/.config/autostart/com.acme.Tool.desktop"};
    // The AppImage is excused from the check because removablePaths() leaves it out; the other
    // four must be ticked or the test would prove nothing about them.
    for (const auto& item : items) ASSERT_TRUE(uninstaller().selection().contains(item) || item == tool) << item;

    ASSERT_TRUE(uninstallAndWait(true));
    for (const auto& item : items) EXPECT_FALSE(exists(item)) << item;
    // A completed uninstall drops the selection and its report together, so the detail never
    // describes an application that is gone.
    EXPECT_FALSE(uninstaller().selectedAppID());
    EXPECT_FALSE(uninstaller().report());
    EXPECT_TRUE(uninstaller().apps().empty());
    // Removals are remembered by identifier, not by path.
    EXPECT_TRUE(uninstaller().uninstalledHere().contains("com.acme.Tool"));
    ASSERT_TRUE(app->undoOffer());
    // One record per moved item, whatever it contains: the five items give five records, with each
    // folder counted once and not file by file.
    EXPECT_EQ(app->undoOffer()->records.size(), items.size());

    bool undone = false;
    app->acceptUndoOffer([&] { undone = true; });
    ASSERT_TRUE(waitUntil([&] { return undone; }));
    for (const auto& item : items) EXPECT_TRUE(exists(item)) << item;
    // Reads the content back as well, since an empty folder recreated at the old path would pass
    // the existence check above.
    EXPECT_EQ(kestrune::testing::readFile(home() + "/.config/com.acme.Tool/settings.json"), "{\"theme\":1}");
}

// An AppImage integrated into the menu: its launchers are part of the
// application, go with it and come back with it.
TEST_F(UninstallerModelTest, AnIntegratedAppImagesLaunchersGoWithItAndComeBackWithUndo) {
    const std::string tool = installApp("Tool", "com.acme.Tool");
    // Two launchers for one AppImage: this one is named after the identifier, the next one carries
    // the integrator's prefix and digest. Both start the same file.
    const std::string named = writeLauncher("com.acme.Tool.desktop", tool, "tool");
    const std::string digest = "5f2c9e0123456789abcdef0123456789";
    const std::string integrated =
        writeLauncher("appimagekit_" + digest + "-Tool.desktop", tool, "appimagekit_" + digest + "_com.acme.Tool");
    // What the integrator wrote with its launchers.
    const std::string share = home() + "/.local/share";
    // Each file has a link to one of the launchers. The first three share the appimagekit_ prefix
    // and digest, and the PNG is exactly the Icon name of the integrated launcher. tool.svg has no
    // digest and is tied only by the Icon=tool line of the other launcher.
    const std::vector<std::string> integration = {
        writeFile(share + "/icons/hicolor/256x256/apps/appimagekit_" + digest + "_com.acme.Tool.png", "png"),
        writeFile(share + "/mime/packages/appimagekit_" + digest + "-x-tool.xml", "<mime/>"),
        writeFile(share + "/metainfo/appimagekit_" + digest + "-com.acme.Tool.appdata.xml", "<component/>"),
        writeFile(share + "/icons/hicolor/48x48/apps/tool.svg", "svg"),
    };
    ASSERT_TRUE(loadApps());
    // Its own icon, read from the image.
    const QImage icon = uninstaller().appIcon(tool);
    ASSERT_FALSE(icon.isNull());
    // The fixture fills the icon with one colour derived from the name, so the centre pixel
    // identifies the image whatever size is returned and however its edges are drawn.
    EXPECT_EQ(icon.pixelColor(icon.width() / 2, icon.height() / 2).rgb(), iconColor("Tool").rgb());

    ASSERT_TRUE(selectAndWait(tool));
    auto launchers = componentPaths(ComponentCategory::application);
    std::sort(launchers.begin(), launchers.end());
    // Three paths here and four integration files make seven. Both lists are sorted because the
    // order of components is not what is tested.
    std::vector<std::string> expected{tool, integrated, named};
    expected.insert(expected.end(), integration.begin(), integration.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(launchers, expected);
    EXPECT_TRUE(componentPaths(ComponentCategory::applicationSupport) ==
                std::vector<std::string>{home() + "/.local/share/com.acme.Tool"});
    // The choice that belongs to the application itself must cover the same seven paths, so what
    // the user is shown for the application matches what goes with it.
    auto chosen = uninstaller().appChoice().paths;
    std::sort(chosen.begin(), chosen.end());
    EXPECT_EQ(chosen, launchers);

    // Nothing of the data is chosen, yet the launchers go with the application.
    uninstaller().setSelection({});
    ASSERT_TRUE(uninstallAndWait(false));
    for (const auto& item : expected) EXPECT_FALSE(exists(item)) << item;
    // The cache was not ticked, so it stays although caches are ticked by default: the emptied
    // selection is respected.
    EXPECT_TRUE(exists(home() + "/.cache/com.acme.Tool"));
    ASSERT_TRUE(app->undoOffer());
    // Launchers and integration files are journaled in the same batch as the AppImage, seven
    // records in all, so a single undo restores them.
    EXPECT_EQ(app->undoOffer()->records.size(), expected.size());
    bool undone = false;
    app->acceptUndoOffer([&] { undone = true; });
    ASSERT_TRUE(waitUntil([&] { return undone; }));
    for (const auto& item : expected) EXPECT_TRUE(exists(item)) << item;
}

// An AppImage in a folder only an administrator may change goes through the
// administrator's route. Whatever pkexec says (here a stand-in for it) is
// told in the user's words, its own message kept in the log, and nothing
// moves; with the rights given, the AppImage and its launcher go.
TEST_F(UninstallerModelTest, TheAdministratorsRouteSaysWhyItFailedAndWhatToDo) {
    const std::string tool = installApp("Tool", "com.acme.Tool", false);
    const std::string launcher = writeLauncher("com.acme.Tool.desktop", tool);
    // The explicit this-> is needed: the new local variable has the method's name and hides it
    // from its own declaration on.
    UninstallerPlaces places = this->places();
    // Answers yes for every path, which forces the administrator's route although the folder
    // belongs to the test.
    places.needsAdministrator = [](const std::string&) { return true; };
    uninstaller().setPlaces(places);
    ASSERT_TRUE(loadApps());
    ASSERT_TRUE(selectAndWait(tool));
    EXPECT_TRUE(uninstaller().selectedAppNeedsAdministrator());

    using Failure = PrivilegedRemover::Failure;
    // Each row is an exit status with the text on standard error and the failure it must become.
    // Three rows share status 127, so the status alone can't tell a missing agent from a refusal
    // or a missing authority; the text has to decide.
    const struct {
        const char* name;
        int status;
        const char* said;
        Failure expected;
    } cases[] = {
        {"no authentication agent", 127, "Error executing command as another user: No authentication agent found.",
         Failure::noAuthenticationAgent()},
        {"refused", 127, "Error executing command as another user: Not authorized\n\nThis incident has been reported.",
         Failure::notAuthorized()},
        {"no polkit", 127, "Error getting authority: Error initializing authority: Could not connect: No such file",
         Failure::noAuthority()},
        {"dialog dismissed", 126, "Error executing command as another user: Request dismissed", Failure::cancelled()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // With sh -c the first argument after the script becomes $0 and the next one $1. So
        // "pkexec" is just the name, c.said is printed, and any further arguments are ignored. The
        // real removal is not run, which is why both files must survive.
        places.privileged.runner = {"/bin/sh", "-c", "printf '%s\\n' \"$1\" >&2; exit " + std::to_string(c.status),
                                    "pkexec", c.said};
        uninstaller().setPlaces(places);
        // Clears the alert of the previous row; otherwise it could satisfy this row's check, or
        // break the one that expects none.
        app->setAlert(std::nullopt);
        // Created anew for each row, so the message found below was logged during this row's run.
        kestrune::LogCapture log;
        ASSERT_TRUE(uninstallAndWait(false));
        EXPECT_TRUE(exists(tool));
        EXPECT_TRUE(exists(launcher));
        EXPECT_FALSE(uninstaller().uninstalledHere().contains("com.acme.Tool"));
        // Falls back to empty text when nothing is selected, which fails the comparison instead of
        // dereferencing nothing.
        EXPECT_EQ(uninstaller().selectedApp() ? uninstaller().selectedApp()->path : std::string(), tool);
        if (c.expected.kind == Failure::Kind::cancelled) {
            // Closing the password dialog is an answer, not an error.
            EXPECT_FALSE(app->alert());
        } else {
            ASSERT_TRUE(app->alert());
            EXPECT_EQ(app->alert()->title, "Couldn’t Move Tool to the Trash");
            EXPECT_EQ(app->alert()->message, c.expected.description());
        }
        // The log holds the message with its white space collapsed. The refused row's "Not
        // authorized", blank line, "This incident" is therefore looked up as "Not authorized This
        // incident", on one line.
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.said).simplified().toStdString())) << c.said;
    }
    // The agent's answer in the user's words differs for each ending.
    EXPECT_NE(Failure::noAuthenticationAgent().description(), Failure::notAuthorized().description());
    EXPECT_TRUE(Failure::noAuthenticationAgent().description().contains("authentication agent"));

    places.privileged.runner = {};  // the script runs as this user
    uninstaller().setPlaces(places);
    app->setAlert(std::nullopt);
    // needsAdministrator still says yes, so this run takes the same route as the failing rows and
    // differs only in its runner.
    ASSERT_TRUE(uninstallAndWait(false));
    EXPECT_FALSE(app->alert());
    EXPECT_FALSE(exists(tool));
    EXPECT_FALSE(exists(launcher));
}

// Removing system items: a dismissed password dialog leaves the alert and the
// lists as they were; a refusal is told.
TEST_F(UninstallerModelTest, ADismissedPasswordDialogForSystemItemsShowsNothing) {
    UninstallerPlaces places = this->places();
    const std::vector<std::string> items = {"/Library/PrivilegedHelperTools/com.acme.Tool.helper"};
    // Stands in for one answer of the password dialog: prints the text as $1 on standard error and
    // exits with the status. The runner is set anew on each call, so a single test can go through
    // a dismissal and then a refusal.
    const auto removeWith = [&](int status, const char* said) {
        places.privileged.runner = {"/bin/sh", "-c", "printf '%s\\n' \"$1\" >&2; exit " + std::to_string(status),
                                    "pkexec", said};
        uninstaller().setPlaces(places);
        bool finished = false;
        uninstaller().removeSystemItems(items, [&] { finished = true; });
        return waitUntil([&] { return finished; });
    };
    const AppAlert earlier{QUuid::createUuid(), "Earlier", "An alert the user has not closed yet", {}};
    app->setAlert(earlier);
    ASSERT_TRUE(removeWith(126, "Error executing command as another user: Request dismissed"));
    ASSERT_TRUE(app->alert());
    // Compares the identity, not just the presence: an alert raised by the dismissal would have
    // replaced the earlier one under another id.
    EXPECT_EQ(app->alert()->id, earlier.id);
    // The busy flag must also fall when the dialog is dismissed, not only after a removal.
    EXPECT_FALSE(uninstaller().isRemovingSystemItems());

    // The earlier alert is still set at this point, so the new title below shows that a refusal
    // takes its place.
    ASSERT_TRUE(removeWith(127, "Error executing command as another user: Not authorized"));
    ASSERT_TRUE(app->alert());
    EXPECT_EQ(app->alert()->title, "Couldn’t Remove System Items");
    EXPECT_EQ(app->alert()->message, PrivilegedRemover::Failure::notAuthorized().description());
    EXPECT_FALSE(uninstaller().isRemovingSystemItems());
}

TEST_F(UninstallerModelTest, PersonalDataNeedsBothTheSwitchAndTheConfirmation) {
    const std::string tool = installApp("Tool", "com.acme.Tool");
    ASSERT_TRUE(loadApps());
    ASSERT_TRUE(selectAndWait(tool));
    uninstaller().setIncludeAppData(true);
    // Ticks the settings and data too. The selection and the switch both allow them, which leaves
    // the confirmation's false as the one thing that can hold them back.
    uninstaller().setSelection(removablePaths());
    // Confirmed without data: the settings and data stay.
    ASSERT_TRUE(uninstallAndWait(false));
    EXPECT_FALSE(exists(tool));
    // A cache is not personal data, so its tick is enough even when the confirmation is without
    // data.
    EXPECT_FALSE(exists(home() + "/.cache/com.acme.Tool"));
    EXPECT_TRUE(exists(home() + "/.config/com.acme.Tool/settings.json"));
    EXPECT_TRUE(exists(home() + "/.local/share/com.acme.Tool/library.db"));
}

TEST_F(UninstallerModelTest, TurningAppDataOffUnticksOnlyPersonalData) {
    const std::string tool = installApp("Tool", "com.acme.Tool");
    ASSERT_TRUE(loadApps());
    ASSERT_TRUE(selectAndWait(tool));
    uninstaller().setIncludeAppData(true);
    uninstaller().setSelection(removablePaths());
    uninstaller().setIncludeAppData(false);
    // Of the four ticked paths, the settings and library folders are dropped; the cache and the
    // autostart entry keep their ticks.
    EXPECT_EQ(uninstaller().selection(),
              (std::unordered_set<std::string>{home() + "/.cache/com.acme.Tool",
                                               home() + "/.config/autostart/com.acme.Tool.desktop"}));
    uninstaller().setIncludeAppData(true);
    EXPECT_EQ(uninstaller().selection().size(), 2u);  // nothing is added back
}

TEST_F(UninstallerModelTest, ItemsChangedSinceTheAnalysisStayAndTheAppStaysSelectedWhenItsBundleWasReplaced) {
    const std::string tool = installApp("Tool", "com.acme.Tool");
    const std::string launcher = writeLauncher("com.acme.Tool.desktop", tool);
    ASSERT_TRUE(loadApps());
    ASSERT_TRUE(selectAndWait(tool));
    uninstaller().setSelection(removablePaths());
    // The cache folder is replaced by another one, and the AppImage by a new copy.
    const std::string cache = home() + "/.cache/com.acme.Tool";
    // The old folder is moved aside and a new one made under the same path. A check by path alone
    // would take the new folder for the one analysed.
    std::filesystem::rename(cache, cache + ".old");
    writeFile(cache + "/other", "x");
    // The copy is renamed over the original, so path and content stay the same while the file is
    // another one. This shows that the model compares the file itself with the one it analysed.
    std::filesystem::copy_file(tool, tool + ".new");
    std::filesystem::rename(tool + ".new", tool);

    ASSERT_TRUE(uninstallAndWait(false));
    EXPECT_TRUE(exists(cache + "/other"));
    EXPECT_TRUE(exists(tool));
    EXPECT_TRUE(exists(launcher));  // the application stays, so its menu entry does too
    // The autostart entry was not touched since the analysis, so it still goes: one changed item
    // does not stop the rest of the batch.
    EXPECT_FALSE(exists(home() + "/.config/autostart/com.acme.Tool.desktop"));
    ASSERT_TRUE(app->alert());
    EXPECT_EQ(app->alert()->title, "Some Items Were Left in Place");
    // The bullets name items by the last part of their path: the cache folder appears as
    // com.acme.Tool, the AppImage as Tool.AppImage.
    EXPECT_TRUE(app->alert()->message.contains(QStringLiteral("\u2022 com.acme.Tool")));
    EXPECT_TRUE(app->alert()->message.contains(QStringLiteral("\u2022 Tool.AppImage")));
    // The application is still there, so it is not counted as removed here.
    EXPECT_EQ(uninstaller().selectedAppID(), tool);
    EXPECT_FALSE(uninstaller().uninstalledHere().contains("com.acme.Tool"));
}

TEST_F(UninstallerModelTest, LeftInPlaceAlertNamesEightItemsAtMost) {
    // Nine items are one more than the alert names. Counting from zero, item0 to item7 are listed
    // and item8 is the first left out.
    std::vector<kestrune::AppComponent> refused(9);
    for (int index = 0; index < 9; ++index) refused[index].path = "/x/item" + std::to_string(index);
    uninstaller().reportLeftInPlace(refused);
    ASSERT_TRUE(app->alert());
    EXPECT_TRUE(app->alert()->message.contains(QStringLiteral("\u2022 item7")));
    EXPECT_FALSE(app->alert()->message.contains(QStringLiteral("item8")));
}

TEST_F(UninstallerModelTest, SwitchingDuringAnAnalysisPublishesOnlyTheLatest) {
    const std::string first = installApp("First", "com.acme.First");
    const std::string second = installApp("Second", "com.acme.Second");
    // Enough files that the first analysis is still running when the selection moves.
    for (int index = 0; index < 2000; ++index) {
        writeFile(home() + "/.local/share/com.acme.First/f" + std::to_string(index), "x");
    }
    ASSERT_TRUE(loadApps());
    std::vector<std::string> published;
    // Records the path on every report change, not just the last, so a late result of the first
    // analysis is caught even if the second one overwrites it afterwards. Changes that clear the
    // report are passed over.
    QObject::connect(&uninstaller(), &UninstallerModel::reportChanged, &uninstaller(), [&] {
        if (uninstaller().report()) published.push_back(uninstaller().report()->app.path);
    });
    // The two selections follow each other without a wait, so results of the first can only be
    // delivered after the second has been made.
    uninstaller().setSelectedAppID(first);
    uninstaller().setSelectedAppID(second);
    ASSERT_TRUE(waitUntil([&] {
        return uninstaller().report() && !uninstaller().isMeasuring() && !uninstaller().isVerifyingSignature();
    }));
    ASSERT_FALSE(published.empty());
    for (const auto& path : published) EXPECT_EQ(path, second);
    // Guards the ticks as well: default ticks from the abandoned analysis would leave paths of
    // First in the selection of Second.
    for (const auto& path : uninstaller().selection()) EXPECT_NE(path.find("Second"), std::string::npos) << path;
}

TEST_F(UninstallerModelTest, AChangeInsideAMeasuredFolderMeasuresItAgain) {
    const std::string tool = installApp("Tool", "com.acme.Tool");
    ASSERT_TRUE(loadApps());
    ASSERT_TRUE(selectAndWait(tool));
    // The watcher must be in place before the write below, or the change could go unnoticed and
    // the wait would run out.
    ASSERT_TRUE(waitUntil([&] { return uninstaller().hasSizeWatcher(); }));
    const std::string cache = home() + "/.cache/com.acme.Tool";
    // Returns -1 while the folder is missing from the report or has no measured size, so the wait
    // at the end can keep polling through a new measurement.
    const auto sizeOf = [&] {
        for (const auto& component : uninstaller().report()->components) {
            if (component.path == cache) return component.measurement.footprint() ? component.measurement.footprint()->allocated : std::int64_t{-1};
        }
        return std::int64_t{-1};
    };
    const std::int64_t before = sizeOf();
    // Goes into a subfolder that did not exist when the folder was measured. The 400000 bytes must
    // raise the allocated size by more than 300000; the margin leaves room for differences in how
    // the file system allocates.
    writeFile(cache + "/deep/more", std::string(400000, 'm'));
    EXPECT_TRUE(waitUntil([&] { return sizeOf() > before + 300000; }));
}

TEST_F(UninstallerModelTest, LeftoversAreListedAndMovedAsOneBatchUnlessTheirAppCameBack) {
    writeFile(home() + "/.config/com.gone.Editor/prefs", "p");
    // The 30000 bytes make Editor the larger group, which the order checked below depends on.
    // Editor has two items and Viewer one.
    writeFile(home() + "/.cache/com.gone.Editor/c", std::string(30000, 'c'));
    writeFile(home() + "/.config/com.gone.Viewer/prefs", "v");
    ASSERT_TRUE(loadApps());
    ASSERT_EQ(uninstaller().orphans().size(), 2u);
    EXPECT_EQ(uninstaller().orphans().front().bundleID, "com.gone.Editor");  // largest first
    std::set<std::string> chosen;
    for (const auto& group : uninstaller().orphans()) {
        for (const auto& item : group.items) chosen.insert(item.path);
    }
    uninstaller().setOrphanSelection(chosen);
    EXPECT_GT(uninstaller().orphanSelectionSize(), 30000);
    // Every item is ticked, so the selected size and the total must agree.
    EXPECT_EQ(uninstaller().orphanSelectionSize(), uninstaller().orphansTotalSize());

    // The viewer is installed again before the removal: its files are no leftovers now.
    installApp("Viewer", "com.gone.Viewer", false);
    // The list was not loaded again after the installation, so it still holds Viewer's folder and
    // the ticks include it. The removal itself must find out that the identifier is installed.
    bool finished = false;
    uninstaller().removeSelectedOrphans([&] { finished = true; });
    ASSERT_TRUE(waitUntil([&] { return finished && !uninstaller().isLoadingOrphans(); }));
    EXPECT_FALSE(exists(home() + "/.config/com.gone.Editor"));
    EXPECT_FALSE(exists(home() + "/.cache/com.gone.Editor"));
    EXPECT_TRUE(exists(home() + "/.config/com.gone.Viewer/prefs"));
    ASSERT_TRUE(app->alert());
    EXPECT_EQ(app->alert()->title, "Some Items Were Left in Place");
    EXPECT_TRUE(uninstaller().orphanSelection().empty());
    // Empty for two reasons: Editor's files were moved, and Viewer's folder belongs to an
    // installed application again.
    EXPECT_TRUE(uninstaller().orphans().empty());
    ASSERT_TRUE(app->undoOffer());
    // Editor's settings and cache folders give the two records; the refused Viewer folder adds
    // none.
    EXPECT_EQ(app->undoOffer()->records.size(), 2u);
}

TEST_F(UninstallerModelTest, LeftoversFollowTheJournalAfterAnUndo) {
    writeFile(home() + "/.config/com.gone.Editor/prefs", "p");
    ASSERT_TRUE(loadApps());
    ASSERT_EQ(uninstaller().orphans().size(), 1u);
    // Leftovers are ticked by their folder under .config, not by the files inside it.
    uninstaller().setOrphanSelection({home() + "/.config/com.gone.Editor"});
    bool finished = false;
    uninstaller().removeSelectedOrphans([&] { finished = true; });
    ASSERT_TRUE(waitUntil([&] { return finished && !uninstaller().isLoadingOrphans(); }));
    ASSERT_TRUE(uninstaller().orphans().empty());

    // The undo returns the folder to its place while the list is empty, so the entry can come back
    // only through a new search.
    bool undone = false;
    app->acceptUndoOffer([&] { undone = true; });
    ASSERT_TRUE(waitUntil([&] { return undone; }));
    // No "Look again": the list follows the undo by itself.
    EXPECT_TRUE(waitUntil([&] { return uninstaller().orphans().size() == 1u; }));
}

TEST_F(UninstallerModelTest, SelectingTheLeftoversEntryLoadsThemAndClearsTheDetail) {
    writeFile(home() + "/.config/com.gone.Editor/prefs", "p");
    // The test does not call loadApps(): selecting this entry has to start the search. The fixed
    // ID stands for a screen and not for an AppImage, hence no detail loading and no report.
    uninstaller().setSelectedAppID(std::string(UninstallerModel::leftoversID));
    EXPECT_FALSE(uninstaller().isLoadingDetails());
    EXPECT_FALSE(uninstaller().report());
    ASSERT_TRUE(waitUntil([&] { return !uninstaller().isLoadingOrphans(); }));
    EXPECT_EQ(uninstaller().orphans().size(), 1u);
}

// The application with a notification service of its own to post to.
class RemovalWatchTest : public UninstallerModelTest {
protected:
    // SetUp() calls this after the whole object has been constructed, so the override is reached
    // and the bus already has an address. The address must be in the environment before the model
    // is created from it.
    std::unique_ptr<AppModel> makeApp() override {
        AppEnvironment environment = fixture.environmentWithTrashInHome();
        environment.notificationBusAddress = bus.address();
        auto model = std::make_unique<AppModel>(std::move(environment));
        waitUntil([&] { return !model->isRestoringScan(); });
        return model;
    }
    // Must stay declared before the service, whose initializer reads the bus address; members are
    // initialized in the order of their declaration.
    PrivateBus bus;
    NotificationStandIn service{bus.address()};
};

TEST_F(RemovalWatchTest, ARemovedAppImageGivesOneNotificationAndItsClickOpensTheLeftovers) {
    ASSERT_TRUE(service.registered());
    const std::string tool = installApp("Tool", "com.acme.Tool");
    const std::string quiet = installApp("Quiet", "com.acme.Quiet", false);
    const std::string other = fixture.path("OtherApps");
    kestrune::testing::makeFolders(other);
    UninstallerPlaces places = this->places();
    places.applicationFolders = std::vector<std::string>{applications(), other};
    // Set before watching starts, so both folders are known and a move between them can be
    // recognised as one.
    uninstaller().setPlaces(places);
    const std::string moved = installApp("Moved", "com.acme.Moved");
    uninstaller().startWatchingApplications();
    // A removal is told from a difference to the known applications, so the three must be recorded
    // before any file disappears.
    ASSERT_TRUE(waitUntil([&] { return uninstaller().knownApps().size() == 3u; }));

    // Moved to the other application folder: still installed. Removed without leftovers: nothing to offer.
    std::filesystem::rename(moved, other + "/Moved.AppImage");
    std::filesystem::remove(quiet);
    std::filesystem::remove(tool);
    ASSERT_TRUE(waitUntil([&] { return !service.shown.empty(); }));
    // Three known applications minus Tool and Quiet leaves one, Moved under its new path.
    ASSERT_TRUE(waitUntil([&] { return uninstaller().knownApps().size() == 1u; }));
    // Leaves three times the 200 ms removal check delay for a wrong second notification to arrive
    // before the count is checked.
    QTest::qWait(600);
    ASSERT_EQ(service.shown.size(), 1u);
    EXPECT_EQ(service.shown.front().summary, "Tool Was Removed");
    EXPECT_TRUE(service.shown.front().body.startsWith("It left "));
    EXPECT_TRUE(uninstaller().knownApps().contains(other + "/Moved.AppImage"));

    // Starts from another section, so the change awaited below can only come from the click.
    app->setSelection(SidebarSection::dashboard);
    service.click(service.shown.front().id);
    ASSERT_TRUE(waitUntil([&] { return app->selection() == SidebarSection::uninstaller; }));
    EXPECT_EQ(uninstaller().selectedAppID(), std::string(UninstallerModel::leftoversID));
    ASSERT_TRUE(waitUntil([&] { return !uninstaller().isLoadingOrphans(); }));
    ASSERT_FALSE(uninstaller().orphans().empty());
    EXPECT_EQ(uninstaller().orphans().front().bundleID, "com.acme.Tool");
}

// Deleted outside the application, an integrated AppImage's launcher stays
// in the menu: its leftovers appear with the launcher among them. Another
// AppImage claimed the identifier of an installed Flatpak: the Flatpak's
// data is no leftover, so its removal is no news either.
TEST_F(RemovalWatchTest, ADeletedAppImagesLauncherIsALeftoverAndAFlatpaksDataIsNot) {
    ASSERT_TRUE(service.registered());
    const std::string tool = installApp("Tool", "com.acme.Tool");
    const std::string launcher = writeLauncher("com.acme.Tool.desktop", tool);
    const std::string calc = installApp("Calc", "org.example.Calc");
    // The folder name under app/ is what marks the identifier as an installed Flatpak in the
    // system folder given by places(). It stays when the AppImage is deleted.
    kestrune::testing::makeFolders(fixture.path("system/flatpak/app/org.example.Calc/current"));
    uninstaller().startWatchingApplications();
    ASSERT_TRUE(waitUntil([&] { return uninstaller().knownApps().size() == 2u; }));

    std::filesystem::remove(tool);
    std::filesystem::remove(calc);
    ASSERT_TRUE(waitUntil([&] { return !service.shown.empty(); }));
    ASSERT_TRUE(waitUntil([&] { return uninstaller().knownApps().empty(); }));
    ASSERT_TRUE(waitUntil([&] { return !uninstaller().isLoadingOrphans(); }));
    QTest::qWait(600);
    // Calc was installed with data too, so without the Flatpak there would be a second group here.
    ASSERT_EQ(uninstaller().orphans().size(), 1u);
    const kestrune::OrphanGroup& group = uninstaller().orphans().front();
    EXPECT_EQ(group.bundleID, "com.acme.Tool");
    EXPECT_TRUE(std::any_of(group.items.begin(), group.items.end(),
                            [&](const kestrune::AppLeftover& item) { return item.path == launcher; }));
    // The notice counts what the Leftovers screen shows.
    ASSERT_EQ(service.shown.size(), 1u);
    EXPECT_EQ(service.shown.front().summary, "Tool Was Removed");
    // The expected text is built from the group's measured total, so notice and list must agree
    // without a size written into the test.
    EXPECT_EQ(service.shown.front().body, UninstallerModel::removalBody(group.totalSize()));
}

TEST_F(RemovalWatchTest, NoNotificationForAnAppUninstalledHereOrWithTheSettingOff) {
    const std::string tool = installApp("Tool", "com.acme.Tool");
    const std::string editor = installApp("Editor", "com.acme.Editor");
    uninstaller().startWatchingApplications();
    ASSERT_TRUE(waitUntil([&] { return uninstaller().knownApps().size() == 2u; }));
    // Created before the first removal, so it covers both silent cases.
    QSignalSpy announced(&uninstaller(), &UninstallerModel::removalAnnounced);

    ASSERT_TRUE(loadApps());
    ASSERT_TRUE(selectAndWait(tool));
    ASSERT_TRUE(uninstallAndWait(false));
    ASSERT_FALSE(exists(tool));
    // Waits until the watcher has dealt with Tool while the setting is still on. If the setting
    // were turned off earlier, it could hide a wrong announcement for Tool.
    ASSERT_TRUE(waitUntil([&] { return uninstaller().knownApps().size() == 1u; }));

    app->settings().setOfferCleanupAfterRemoval(false);
    // Editor has leftovers, so with the setting on its removal would be worth a notification; the
    // setting alone explains the silence.
    std::filesystem::remove(editor);
    ASSERT_TRUE(waitUntil([&] { return uninstaller().knownApps().empty(); }));
    QTest::qWait(300);
    EXPECT_TRUE(announced.isEmpty());
    EXPECT_TRUE(service.shown.empty());
}

// With the applications on a drive of their own (a tmpfs here), an AppImage
// that needs administrator rights goes to that drive's Trash, and the
// journal says where, as a change that can't be undone here.
TEST_F(UninstallerModelTest, AnAppImageOnAnotherDriveGoesToThatDrivesTrashAndIsJournaled) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root; CI runs the tests as root";
    const kestrune::testing::MountedFileSystem drive(fixture.path("drive"), "tmpfs", "size=8m,mode=0755");
    ASSERT_TRUE(drive.isMounted());
    const std::string tool = drive / "Applications/Tool.AppImage";
    // Written directly, because installApp() puts AppImages in the home's Applications folder,
    // which is not on this drive.
    kestrune::testing::writeAppImage(tool, "com.acme.Tool.desktop", kestrune::testing::desktopEntry("Tool", "1.0"));
    UninstallerPlaces places = this->places();
    places.applicationFolders = std::vector<std::string>{drive / "Applications"};
    places.needsAdministrator = [](const std::string&) { return true; };
    uninstaller().setPlaces(places);
    ASSERT_TRUE(loadApps());
    ASSERT_TRUE(selectAndWait(tool));
    ASSERT_TRUE(uninstallAndWait(false));
    // The message after << is evaluated only when the check fails, that is, when there is an alert
    // to read.
    EXPECT_FALSE(app->alert()) << app->alert()->message.toStdString();
    EXPECT_FALSE(exists(tool));

    // A drive's own Trash is a folder at its top named after the user, as the freedesktop.org
    // Trash specification lays down: user 1000 gets .Trash-1000/files/. The number comes from the
    // places, as the model's does.
    const std::string filesFolder = drive / (".Trash-" + std::to_string(places.privileged.uid) + "/files/");
    const auto& operations = app->recentOperations();
    // Searches again on each poll, because the record may be journaled after the uninstall has
    // reported its end.
    const auto recorded = [&] {
        return std::find_if(operations.begin(), operations.end(),
                            [&](const auto& operation) { return operation.sourcePath == tool; });
    };
    ASSERT_TRUE(waitUntil([&] { return recorded() != operations.end(); }));
    const auto record = recorded();
    ASSERT_TRUE(record->destinationPath);
    // Only the start and the end of the destination are compared; the rest of the batch folder's
    // name is left open.
    EXPECT_TRUE(record->destinationPath->starts_with(filesFolder + "Removed by Stellwick "))
        << *record->destinationPath;
    EXPECT_TRUE(record->destinationPath->ends_with("/Tool.AppImage")) << *record->destinationPath;
    EXPECT_TRUE(exists(*record->destinationPath));
    EXPECT_FALSE(record->isReversible);
}

TEST(UninstallerModelValues, OpenableUninstallersEndInAppOrPkg) {
    // The upper-case ending shows that case does not matter.
    EXPECT_TRUE(UninstallerModel::isOpenableUninstaller("/Applications/Acme/Uninstall Acme.APP"));
    EXPECT_TRUE(UninstallerModel::isOpenableUninstaller("/x/remove.pkg"));
    EXPECT_FALSE(UninstallerModel::isOpenableUninstaller("/x/uninstall.sh"));
    // The name alone is not enough: without one of the two endings the file is not openable.
    EXPECT_FALSE(UninstallerModel::isOpenableUninstaller("/x/Uninstaller"));
}

TEST(UninstallerModelValues, TheProgramsOwnIdentifierAndItsExtensionsCountAsInstalled) {
    // Knows no installed application at all, so a true answer below can come only from the
    // comparison with the program's own identifier.
    const kestrune::InstalledIdentifiers none({{}, {}, {}});
    EXPECT_TRUE(UninstallerModel::isInstalledOrOwn("org.stellwick.Stellwick", "org.stellwick.Stellwick", none));
    // An extension is the own identifier followed by a dot and more. The next case has the same
    // beginning but goes on with X instead of a dot, so it is a different application.
    EXPECT_TRUE(UninstallerModel::isInstalledOrOwn("org.stellwick.Stellwick.helper", "org.stellwick.Stellwick", none));
    EXPECT_FALSE(UninstallerModel::isInstalledOrOwn("org.stellwick.StellwickX", "org.stellwick.Stellwick", none));
    EXPECT_FALSE(UninstallerModel::isInstalledOrOwn("com.acme.Tool", "", none));
}

}  // namespace
}  // namespace stellwick::testing
