// Names on disk may hold what Qt reads as markup ("<b>") or as a shortcut
// mark ("&"). Every section, over a home whose names hold both, must show
// them as written: a label showing a name is plain text (or rich text with the
// name escaped), a button's or tab's name has its "&" doubled, and a tooltip
// that looks like markup is escaped.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QTabBar>
#include <QTextDocument>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include "Kestrune/fileops/FileOperationRequest.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/app/DuplicateSearch.hpp"
#include "Stellwick/duplicates/CompareLocationsSheet.hpp"
#include "Stellwick/duplicates/CrossLocationModel.hpp"
#include "Stellwick/duplicates/DuplicateFinderView.hpp"
#include "Stellwick/duplicates/DuplicatesModel.hpp"
#include "Stellwick/fileexplorer/ExplorerModel.hpp"
#include "Stellwick/shell/MainWindow.hpp"
#include "Stellwick/uninstaller/UninstallerModel.hpp"
#include "tests/kestrune/uninstaller/AppFixtures.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/qt/AppFixture.hpp"

namespace stellwick {
namespace {

using testing::AppFixture;
using testing::scanAndWait;
using testing::waitUntil;

// The name as written, as HTML, or doubled for a button: each means a name is shown.
bool showsAName(const QString& text) {
    // These marks are cut from the names the test below creates. A new name there needs its forms
    // added here, or the checks pass over it. "R&D" doesn't occur within "R&&D" or "R&amp;D", so
    // the three forms are listed separately.
    for (const char* mark : {"bold</b>", "&lt;b&gt;bold", "R&D", "R&&D", "R&amp;D"}) {
        if (text.contains(QLatin1String(mark))) return true;
    }
    return false;
}

// True when Qt would take an "&" in `text` for a shortcut mark.
bool hasShortcutMark(const QString& text) {
    // A doubled "&" stands for one written "&", so a pair is stepped over whole: "R&&D" gives
    // false and "R&D" true. In "a&&&b" the first two form a pair and the third is left alone, so
    // the result is true. A single "&" at the very end counts as well.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != QLatin1Char('&')) continue;
        if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&')) {
            ++i;
            continue;
        }
        return true;
    }
    return false;
}

// A tooltip Qt draws as rich text while the name in it is not escaped.
bool toolTipDrawsMarkup(const QString& tip) {
    // The escaped name holds "&lt;/b&gt;" and so fails the first test. A raw name is a fault only
    // if Qt would also guess rich text, because otherwise the tooltip is drawn as written.
    return tip.contains(QLatin1String("bold</b>")) && Qt::mightBeRichText(tip);
}

// The class name comes along because many widgets have no object name to tell them apart in a
// failure message.
QString nameOf(const QObject* object) {
    return QString::fromLatin1(object->metaObject()->className()) + QLatin1Char(' ') + object->objectName();
}

// Filled by check and checkModel across all visited windows. Faults must stay empty, while shown
// guards against a pass in which no name was on screen at all. Only labels, buttons and model
// items raise it.
struct Findings {
    int shown = 0;  // widgets and items showing one of the names
    QStringList faults;
};

void checkModel(const QAbstractItemModel& model, const QModelIndex& parent, const QString& owner, Findings& findings,
                int depth = 0) {
    // The limit keeps large models quick: of 2000 rows under one parent, the first 500 are looked
    // at.
    const int rows = std::min(model.rowCount(parent), 500);
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < model.columnCount(parent); ++column) {
            const QModelIndex index = model.index(row, column, parent);
            // An item's text is only counted; what can be a fault here is its tooltip.
            if (showsAName(index.data(Qt::DisplayRole).toString())) ++findings.shown;
            const QString tip = index.data(Qt::ToolTipRole).toString();
            if (toolTipDrawsMarkup(tip)) findings.faults << owner + QStringLiteral(" item tooltip: ") + tip;
        }
        // Children are looked up under column 0, where Qt's tree views expect them. Depth starts
        // at 0 and the last call is made with 3, so four levels are read and a deep tree can't
        // hold up the test.
        if (depth < 3) checkModel(model, model.index(row, 0, parent), owner, findings, depth + 1);
    }
}

// Sorts the widgets by how Qt reads their text: labels may draw markup, while buttons, titles,
// tabs and actions take "&" as a shortcut mark. Texts without one of the names are passed over,
// since an ordinary caption may hold a shortcut on purpose. Hidden children are included, because
// findChildren goes by parentage and not by visibility.
void check(QWidget& top, Findings& findings) {
    for (QLabel* label : top.findChildren<QLabel*>()) {
        const QString text = label->text();
        if (!showsAName(text)) continue;
        ++findings.shown;
        // A label left on Qt's automatic format is a fault even for a harmless "R&D", because Qt
        // would then decide by the content whether to draw markup. Rich text passes only without
        // the raw closing tag.
        const bool plain = label->textFormat() == Qt::PlainText;
        const bool escaped = label->textFormat() == Qt::RichText && !text.contains(QLatin1String("bold</b>"));
        if (!plain && !escaped) findings.faults << nameOf(label) + QStringLiteral(" label: ") + text;
    }
    for (QAbstractButton* button : top.findChildren<QAbstractButton*>()) {
        if (!showsAName(button->text())) continue;
        ++findings.shown;
        // The name has to reach the button as "R&&D"; with a single "&" Qt would swallow it and
        // underline the D.
        if (hasShortcutMark(button->text())) findings.faults << nameOf(button) + QStringLiteral(" button: ") + button->text();
    }
    for (QGroupBox* box : top.findChildren<QGroupBox*>()) {
        if (showsAName(box->title()) && hasShortcutMark(box->title())) {
            findings.faults << nameOf(box) + QStringLiteral(" title: ") + box->title();
        }
    }
    for (QTabBar* bar : top.findChildren<QTabBar*>()) {
        for (int tab = 0; tab < bar->count(); ++tab) {
            if (showsAName(bar->tabText(tab)) && hasShortcutMark(bar->tabText(tab))) {
                findings.faults << nameOf(bar) + QStringLiteral(" tab: ") + bar->tabText(tab);
            }
        }
    }
    for (QAction* action : top.findChildren<QAction*>()) {
        if (showsAName(action->text()) && hasShortcutMark(action->text())) {
            findings.faults << nameOf(action) + QStringLiteral(" action: ") + action->text();
        }
        // An action with no tooltip of its own returns one made from its text, so this also covers
        // actions where none was set.
        if (toolTipDrawsMarkup(action->toolTip())) {
            findings.faults << nameOf(action) + QStringLiteral(" action tooltip: ") + action->toolTip();
        }
    }
    // Labels and buttons come round again here, this time for their tooltips.
    for (QWidget* widget : top.findChildren<QWidget*>()) {
        if (toolTipDrawsMarkup(widget->toolTip())) {
            findings.faults << nameOf(widget) + QStringLiteral(" tooltip: ") + widget->toolTip();
        }
    }
    for (QAbstractItemView* view : top.findChildren<QAbstractItemView*>()) {
        // Starting at the view's root index limits the check to the part of the model the view
        // shows. A table's headers are item views over the same model, so its items can be counted
        // more than once; shown is fit for telling none from some, not for an exact number.
        if (view->model()) checkModel(*view->model(), view->rootIndex(), nameOf(view), findings);
    }
}

// Every window on screen: the main window and any sheet or alert over it.
Findings checkWindows() {
    Findings findings;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        // Sheets and alerts are windows of their own, so looking at the main window alone could
        // miss them. Windows that exist but are hidden are left out.
        if (top->isVisible()) check(*top, findings);
    }
    return findings;
}

// Lets the section's loads (journal, analysis, lists) run for a moment.
void settle() { waitUntil([] { return false; }, std::chrono::milliseconds(400)); }

// Fills a home with names that hold tags and ampersands, gives the sections something to list,
// visits them one after another and then opens the sheets and alerts over them. After each stop
// the visible windows are checked as a whole.
TEST(NamesAsWritten, EverySectionShowsNamesWithMarkupAndAmpersandsAsWritten) {
    AppFixture fixture;
    // The folder's name carries an ampersand too, so places that show only a path or a folder are
    // tested as well.
    const std::string root = fixture.path("home/R&D");
    const std::string name = "<b>bold</b> & co.txt";
    // The two files have equal content in different folders, so the duplicate search finds a
    // group; its step below asserts that.
    const std::string file = kestrune::testing::writeFile(root + "/" + name, std::string(40'000, 'b'));
    kestrune::testing::writeFile(root + "/Copy of R&D/" + name, std::string(40'000, 'b'));
    // A file of its own for the trash, so that trashing it takes away neither a duplicate nor the
    // file the later steps open.
    const std::string gone = kestrune::testing::writeFile(root + "/<b>bold</b> & gone.txt", "gone");
    // An old installer, so Smart Cleanup lists a name too.
    const std::string installer = kestrune::testing::writeFile(root + "/<b>bold</b> & setup.deb", std::string(9'000, 'd'));
    // utimensat takes the access time first and the modification time second. Both are set back,
    // because a file just written would not count as old.
    const timespec old[2] = {{1'577'836'800, 0}, {1'577'836'800, 0}};
    utimensat(AT_FDCWD, installer.c_str(), old, 0);
    const std::string applications = kestrune::testing::makeFolders(fixture.path("home/Applications"));
    const std::string app = applications + "/<b>bold</b> & co.AppImage";
    // The marked name is both the file's name and the name in the desktop entry, so it is there to
    // show whichever of the two the list uses.
    kestrune::testing::writeAppImage(app, "org.bold.Co.desktop", kestrune::testing::desktopEntry("<b>bold</b> & co", "1.0"));

    auto model = fixture.makeModel();
    auto& uninstaller = static_cast<UninstallerModel&>(model->uninstaller());
    // Starts from the standard places and points them at folders of the fixture, so that the
    // programs installed on the test machine don't decide what is listed. This has to happen
    // before loadApps runs.
    UninstallerPlaces places = UninstallerPlaces::standard(fixture.library(), false);
    places.applicationFolders = std::vector<std::string>{applications};
    places.systemLibrary = fixture.path("system/Library");
    places.receiptsDirectory = fixture.path("system/receipts");
    places.systemAutostartFolders = {fixture.path("system/xdg/autostart")};
    places.installedIdentifiers = {{fixture.home() + "/.local/share"}, {fixture.path("system/xdg")}, {fixture.path("system/flatpak")}};
    places.privileged.runner = {};
    uninstaller.setPlaces(places);

    MainWindow window(*model);
    window.resize(1280, 800);
    window.show();
    ASSERT_TRUE(scanAndWait(*model, root));
    bool trashed = false;
    // The batch reports its end through the callback, so the flag is awaited before any section is
    // visited.
    model->performBatch({{kestrune::FileOperationRequest::Trash{gone}}}, {}, false, [&](const auto&) { trashed = true; });
    ASSERT_TRUE(waitUntil([&] { return trashed; }));

    auto& duplicates = dynamic_cast<DuplicatesModel&>(model->duplicates());
    auto& explorer = dynamic_cast<ExplorerModel&>(model->explorer());
    // Steps that bring a name onto the screen, run after their section is selected; a section
    // without an entry only needs to be shown. An ASSERT inside one of these lambdas leaves just
    // the lambda, and the loop still goes on to check the section.
    const std::map<SidebarSection, std::function<void()>> prepare = {
        {SidebarSection::analyzer, [&] { model->showInAnalyzer(file); }},
        {SidebarSection::explorer,
         [&] {
             // The file is selected by the navigation itself, but the selection may follow later,
             // so it is awaited.
             explorer.navigate(root, file);
             waitUntil([&] { return !explorer.selection().empty(); });
         }},
        {SidebarSection::duplicates,
         [&] {
             duplicateSearch(*model)->findDuplicates(root);
             ASSERT_TRUE(waitUntil([&] { return !duplicates.isRunning() && duplicates.result().has_value(); }));
             ASSERT_FALSE(duplicates.result()->groups.empty());
             // Selecting a group brings up its copies, whose names are then checked too.
             duplicates.setSelectedGroupID(duplicates.result()->groups.front().hash);
         }},
        {SidebarSection::uninstaller,
         [&] {
             uninstaller.loadApps();
             ASSERT_TRUE(waitUntil([&] { return !uninstaller.isLoadingApps(); }));
             // The app's path serves as its ID. It is selected only after loading has ended, when
             // the list can hold it.
             uninstaller.setSelectedAppID(app);
             // The report, the details and the measuring end separately, so all three are awaited
             // before the names are looked at.
             waitUntil([&] { return uninstaller.report() && !uninstaller.isLoadingDetails() && !uninstaller.isMeasuring(); });
         }},
    };
    // Where a name must show, so the check has something to look at.
    const std::set<SidebarSection> showingNames = {SidebarSection::dashboard, SidebarSection::analyzer,
                                                   SidebarSection::explorer, SidebarSection::duplicates,
                                                   SidebarSection::uninstaller, SidebarSection::recovery};
    for (const SidebarSection section : allSidebarSections) {
        SCOPED_TRACE(rawValue(section).toStdString());
        model->setSelection(section);
        // The order matters: select the section, run its step, let its loads finish, then check.
        // An earlier check could look at a screen that is still empty.
        if (const auto step = prepare.find(section); step != prepare.end()) step->second();
        settle();
        const Findings findings = checkWindows();
        EXPECT_TRUE(findings.faults.isEmpty()) << findings.faults.join(QLatin1Char('\n')).toStdString();
        // The other sections may rightly show no name here, so for them only the faults count.
        if (showingNames.contains(section)) {
            EXPECT_GT(findings.shown, 0);
        }
    }

    // The sheets over the Duplicate Finder: the review of the ticked copies and Compare Locations.
    model->setSelection(SidebarSection::duplicates);
    auto* screen = window.findChild<DuplicateFinderView*>(QStringLiteral("duplicates"));
    ASSERT_NE(screen, nullptr);
    screen->showReview();
    // The sheet may not exist yet right after the call, so the pointer is tested before its
    // visibility.
    ASSERT_TRUE(waitUntil([&] { return screen->reviewSheet() && screen->reviewSheet()->isVisible(); }));
    Findings review = checkWindows();
    EXPECT_TRUE(review.faults.isEmpty()) << review.faults.join(QLatin1Char('\n')).toStdString();
    // Closed before the next sheet opens, so that later checks don't look at it again.
    screen->reviewSheet()->close();

    screen->showCompareLocations();
    auto& cross = dynamic_cast<CrossLocationModel&>(model->sectionModel(SectionModelKind::crossLocation));
    // The folder the chooser will hand back. It has to be in place before add asks for one; the
    // location list then reaches one entry.
    fixture.chosenFolders.push_back(root);
    cross.add();
    auto* locations = screen->findChild<CompareLocationsSheet*>(QStringLiteral("compareLocations"));
    ASSERT_NE(locations, nullptr);
    ASSERT_TRUE(waitUntil([&] { return locations->locationList()->count() == 1; }));
    settle();
    const Findings compare = checkWindows();
    EXPECT_TRUE(compare.faults.isEmpty()) << compare.faults.join(QLatin1Char('\n')).toStdString();
    EXPECT_GT(compare.shown, 0);
    locations->close();

    // Get Info on the file and the fallback alert of Reveal, which name it.
    model->setInfoRequest(InfoRequest{QUuid::createUuid(), {file}});
    settle();
    // The title carries the name with the tag and the message the folder with the ampersand, so
    // both texts of the alert are tested.
    model->setAlert(AppAlert{QUuid::createUuid(), QStringLiteral("Couldn’t Open “%1”").arg(QString::fromStdString(name)),
                             QStringLiteral("It is in R&D."), {file}});
    settle();
    const Findings sheets = checkWindows();
    EXPECT_TRUE(sheets.faults.isEmpty()) << sheets.faults.join(QLatin1Char('\n')).toStdString();
    EXPECT_GT(sheets.shown, 0);
}

}  // namespace
}  // namespace stellwick
