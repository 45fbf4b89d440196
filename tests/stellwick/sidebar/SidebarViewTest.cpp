/*
 * Checks the sidebar against a real model with made-up volumes and a temporary home: which rows it
 * lists, and what clicks, drops, context menus and the scan and Trash buttons do to the model.
 * Most tests first put folders on disk, build the model with makeModel, which waits until it has
 * settled, and only then create the view. Input goes in as Qt events or triggered actions, and the
 * outcome is read from both the rows and the model. Results that arrive later are polled for,
 * while a thing that must not happen is given a short time to show itself.
 */
#include <QApplication>
#include <QDropEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <ostream>

#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/shell/SidebarView.hpp"
#include "Stellwick/views/SharedViews.hpp"
#include "Stellwick/views/VolumeRow.hpp"
#include "tests/stellwick/sidebar/VolumeFixtures.hpp"
#include "tests/support/qt/AppFixture.hpp"
#include "tests/support/qt/Screenshot.hpp"

// GoogleTest finds PrintTo by the namespace of the argument's type, so the function has to stand
// where QString does. The macros open that namespace when Qt is built inside one and are empty
// otherwise. With it a failed comparison prints readable text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace stellwick {
namespace {

using Kind = SidebarView::RowKind;
using testing::AppFixture;
using testing::FakeVolumes;
using testing::waitUntil;

// Returns once the saved scan is restored and the three fake volumes have arrived, so tests can
// index volume rows right away. The fixture and the volumes are the caller's and are declared
// before the model, which is therefore destroyed first.
std::unique_ptr<AppModel> makeModel(AppFixture& fixture, FakeVolumes& volumes) {
    AppEnvironment environment = fixture.environment();
    environment.volumeSources = volumes.sources();
    // A bus address that leads nowhere keeps the model's notifications away from the desktop the
    // tests run on.
    environment.notificationBusAddress = QStringLiteral("unix:path=/nonexistent/bus");
    auto model = std::make_unique<AppModel>(std::move(environment));
    waitUntil([&] { return !model->isRestoringScan() && model->volumes().size() == 3; });
    return model;
}

// Keeps the order of the rows, so comparing with a list checks their sorting as well as their
// names.
QStringList texts(const QList<QListWidgetItem*>& items) {
    QStringList result;
    for (auto* item : items) result << item->text();
    return result;
}

// A real click: press and release in the middle of the row.
void click(SidebarView& sidebar, QListWidgetItem* item) {
    // An item view receives its mouse events on the viewport, and visualItemRect answers in the
    // viewport's coordinates, so the point needs no conversion for it.
    QWidget* viewport = sidebar.list()->viewport();
    const QPointF point = sidebar.list()->visualItemRect(item).center();
    const QPointF global = viewport->mapToGlobal(point);
    QMouseEvent press(QEvent::MouseButtonPress, point, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // The buttons argument is the state after the event: left is down after the press, and no
    // button is down after the release.
    QMouseEvent release(QEvent::MouseButtonRelease, point, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    // sendEvent delivers before it returns and leaves ownership here, which events on the stack
    // need.
    QApplication::sendEvent(viewport, &press);
    QApplication::sendEvent(viewport, &release);
}

// Finds the first row of that kind with exactly this text, or null when there is none.
QListWidgetItem* row(SidebarView& sidebar, Kind kind, const QString& text) {
    for (auto* item : sidebar.rows(kind)) {
        if (item->text() == text) return item;
    }
    return nullptr;
}

// Compares the whole label, including any "&" in it, and gives null when nothing matches, so
// callers assert the result before using it.
QAction* action(QMenu& menu, const QString& text) {
    for (QAction* candidate : menu.actions()) {
        if (candidate->text() == text) return candidate;
    }
    return nullptr;
}

// Two models run one after the other on the same home. The first remembers three folders and is
// gone before one of them is deleted, so what the second lists can only come from what was stored.
TEST(SidebarView, ListsTheGroupsWithVolumesFoldersAndCloudDrivesAndRendersAScreenshot) {
    AppFixture fixture;
    FakeVolumes volumes;
    for (const char* name : {"Projects", "Photos", "Old"}) kestrune::testing::makeFolders(fixture.home() + "/" + name);
    {
        auto first = makeModel(fixture, volumes);
        for (const char* name : {"Projects", "Photos", "Old"}) {
            ASSERT_TRUE(first->authorizeFolder(fixture.home() + "/" + name));
        }
    }
    // A remembered folder that went away stays listed, unavailable.
    std::filesystem::remove(fixture.home() + "/Old");
    auto model = makeModel(fixture, volumes);
    SidebarView sidebar(*model);
    sidebar.resize(280, 780);
    sidebar.show();

    // The Cloud heading is missing here because a group without rows shows no heading; it appears
    // at the end of the test, once a drive exists.
    EXPECT_EQ(texts(sidebar.rows(Kind::header)), (QStringList{"Navigate", "Volumes", "Folders"}));
    EXPECT_EQ(sidebar.rows(Kind::section).size(), 9);
    const auto volumeRows = sidebar.rows(Kind::volume);
    ASSERT_EQ(volumeRows.size(), 3);
    // "/" first, then by name.
    EXPECT_EQ(volumeRows[1]->data(SidebarView::valueRole).toString(), "/mnt/nas");
    // Row 2 is the stick, after "/" and the NAS. Its name holds "&" and angle brackets, which the
    // label and the tooltip must both keep as they are.
    auto* stickRow = qobject_cast<VolumeRow*>(sidebar.list()->itemWidget(volumeRows[2]));
    ASSERT_NE(stickRow, nullptr);
    EXPECT_EQ(stickRow->findChild<QLabel*>("volumeName")->text(), "R&D <Backup>");
    EXPECT_EQ(stickRow->findChild<QLabel*>("volumeFree")->text(), "30 GB free of 64 GB");
    EXPECT_EQ(volumeRows[2]->toolTip(), "Click to explore “R&D <Backup>” in Disk Explorer");
    // Sorted by name, although they were added as Projects, Photos, Old. The rows below rely on
    // it: index 0 is the deleted folder, index 1 one that still exists.
    EXPECT_EQ(texts(sidebar.rows(Kind::folder)), (QStringList{"Old", "Photos", "Projects"}));
    EXPECT_EQ(sidebar.rows(Kind::folder)[0]->toolTip(), QString::fromStdString(fixture.home()) + "/Old — unavailable");
    EXPECT_EQ(sidebar.rows(Kind::folder)[1]->toolTip(), QString::fromStdString(fixture.home()) + "/Photos");
    EXPECT_EQ(texts(sidebar.rows(Kind::addFolder)), QStringList{"Add Folder…"});
    EXPECT_FALSE(sidebar.list()->dropTargeted());
    ASSERT_NE(sidebar.findChild<QLabel*>("sidebarAppTitle"), nullptr);
    EXPECT_EQ(sidebar.findChild<QLabel*>("sidebarAppTitle")->text(), appDisplayName());
    const QString path = testing::saveScreenshot(sidebar, "sidebar");
    // Loading the picture back shows that the screenshot was really written.
    EXPECT_FALSE(QImage(path).isNull());

    // Clicking the unavailable folder does nothing; its menu cannot scan.
    click(sidebar, sidebar.rows(Kind::folder)[0]);
    EXPECT_FALSE(model->isScanning());
    // The caller owns the menu that contextMenu returns, hence the unique_ptr.
    std::unique_ptr<QMenu> menu(sidebar.contextMenu(sidebar.rows(Kind::folder)[0]));
    ASSERT_NE(action(*menu, "Scan"), nullptr);
    EXPECT_FALSE(action(*menu, "Scan")->isEnabled());

    // A cloud drive shows up the next time the sidebar is drawn.
    kestrune::testing::makeFolders(fixture.home() + "/Library/CloudStorage/OneDrive-Personal");
    // Hiding and showing again makes the sidebar look for cloud drives anew. The folder
    // "OneDrive-Personal" is then listed by its service name alone.
    sidebar.hide();
    sidebar.show();
    EXPECT_EQ(texts(sidebar.rows(Kind::header)), (QStringList{"Navigate", "Volumes", "Folders", "Cloud"}));
    EXPECT_EQ(texts(sidebar.rows(Kind::cloud)), QStringList{"OneDrive"});
}

// The used share is (total - available) / total, kept within 0 and 1. 100 free of 500 gives 0.8,
// and 600 free of 500 would give -0.2 but counts as 0. A volume without capacity gives 0 instead
// of a division by zero.
TEST(SidebarView, VolumeBarsFollowTheAvailableCapacity) {
    struct Case {
        std::int64_t total;
        std::int64_t available;
        double fraction;
    };
    for (const Case& c : {Case{500, 100, 0.8}, Case{500, 600, 0}, Case{500, 0, 1}, Case{0, 0, 0}}) {
        kestrune::VolumeInfo volume;
        volume.name = "Disk";
        volume.totalCapacity = c.total * 1'000'000'000;
        volume.availableCapacity = c.available * 1'000'000'000;
        volume.availableExcludingPurgeable = 0;  // never the bar's measure
        VolumeRow row(volume);
        EXPECT_DOUBLE_EQ(row.usedFraction(), c.fraction) << c.total << " " << c.available;
        ASSERT_NE(row.findChild<UsageBar*>(), nullptr);
        // The bar inside the row must have been given the same share that the row reports.
        EXPECT_DOUBLE_EQ(row.findChild<UsageBar*>()->fraction(), c.fraction);
    }
    kestrune::VolumeInfo empty;
    EXPECT_EQ(VolumeRow::freeText(empty), "Zero KB free of Zero KB");
}

// Inside the current tree the Disk Explorer shows the folder; outside, a scan
// starts; clicking what is being scanned only switches to the Disk Explorer.
TEST(SidebarView, ClickingAFolderExploresItOrScansIt) {
    AppFixture fixture;
    FakeVolumes volumes;
    const std::string projects = fixture.home() + "/Projects";
    kestrune::testing::writeFile(projects + "/app/main.cpp", std::string(4000, 'c'));
    const std::string wide = fixture.home() + "/Wide";
    // Spreads 400 small files over 40 folders, each file in a folder of its own: number 57 becomes
    // d17/e57/f. This gives the scan many folders to walk.
    for (int folder = 0; folder < 400; ++folder) {
        kestrune::testing::writeFile(wide + "/d" + std::to_string(folder % 40) + "/e" + std::to_string(folder) + "/f",
                                     "x");
    }
    auto model = makeModel(fixture, volumes);
    // "app" lies inside Projects, which is scanned below, while "Wide" lies outside it. The two
    // clicks therefore take the two different ways.
    ASSERT_TRUE(model->authorizeFolder(projects + "/app"));
    ASSERT_TRUE(model->authorizeFolder(wide));
    ASSERT_TRUE(testing::scanAndWait(*model, projects));
    // Starting from another section makes the switch to the Disk Explorer visible.
    model->setSelection(SidebarSection::history);
    SidebarView sidebar(*model);
    sidebar.resize(280, 780);
    sidebar.show();

    click(sidebar, row(sidebar, Kind::folder, "app"));
    EXPECT_EQ(model->selection(), SidebarSection::analyzer);
    EXPECT_FALSE(model->isScanning());
    // The tree still has its old root, so the folder was shown within it and not scanned again.
    EXPECT_EQ(model->tree()->rootPath(), projects);

    model->setSelection(SidebarSection::history);
    click(sidebar, row(sidebar, Kind::folder, "Wide"));
    EXPECT_EQ(model->selection(), SidebarSection::analyzer);
    // The scan may be over before the first look.
    ASSERT_TRUE(waitUntil([&] {
        // While the scan runs its root is in the scan state; once it is over the finished tree
        // carries it. Looking at one place only would miss the other case.
        return model->isScanning() ? model->scanState().root == wide : model->tree()->rootPath() == wide;
    }));
    // Only section rows are ever selected.
    ASSERT_EQ(sidebar.list()->selectedItems().size(), 1);
    // The click landed on a folder row, yet the selection stands on the section that the model
    // switched to.
    EXPECT_EQ(sidebar.list()->selectedItems().front()->text(), "Disk Explorer");

    // Started and paused with no wait in between, so the scan is still unfinished when the row is
    // clicked.
    model->startScan(wide);
    model->pauseScan();
    // A new scan would have ended the pause.
    model->setSelection(SidebarSection::history);
    click(sidebar, row(sidebar, Kind::folder, "Wide"));
    EXPECT_EQ(model->selection(), SidebarSection::analyzer);
    waitUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_TRUE(model->isPaused());
    // A paused scan does not end by itself, so it is ended before the model goes away.
    model->cancelScan();
}

// The view is never shown here: the button and the marks must follow the model's signals even
// while hidden. Each change is checked directly after the call, without waiting.
TEST(SidebarView, BusyMarksAndTheScanButtonFollowTheScan) {
    AppFixture fixture;
    FakeVolumes volumes;
    const std::string wide = fixture.home() + "/Wide";
    for (int folder = 0; folder < 400; ++folder) {
        kestrune::testing::writeFile(wide + "/d" + std::to_string(folder % 40) + "/e" + std::to_string(folder) + "/f",
                                     "x");
    }
    auto model = makeModel(fixture, volumes);
    SidebarView sidebar(*model);
    auto* scan = sidebar.findChild<QPushButton*>("sidebarScanButton");
    ASSERT_NE(scan, nullptr);
    EXPECT_EQ(scan->text(), "Scan Folder…");
    EXPECT_TRUE(scan->isEnabled());
    // The sections whose content depends on a scan. Every other visible section must stay
    // unmarked, so the loop below checks both sides.
    const std::vector<SidebarSection> marked = {SidebarSection::dashboard, SidebarSection::analyzer,
                                                SidebarSection::duplicates, SidebarSection::cleanup};
    for (SidebarSection section : visibleSidebarSections(false)) EXPECT_FALSE(sidebar.isBusy(section));

    model->startScan(wide);
    model->pauseScan();
    EXPECT_FALSE(scan->isEnabled());
    for (SidebarSection section : visibleSidebarSections(false)) {
        const bool expected = std::find(marked.begin(), marked.end(), section) != marked.end();
        EXPECT_EQ(sidebar.isBusy(section), expected) << rawValue(section).toStdString();
    }
    int busyRows = 0;
    // The same marks read from the rows' data, which must agree with isBusy: four rows, one for
    // each marked section.
    for (auto* item : sidebar.rows(Kind::section)) busyRows += item->data(SidebarView::busyRole).toBool() ? 1 : 0;
    EXPECT_EQ(busyRows, 4);

    model->cancelScan();
    EXPECT_TRUE(scan->isEnabled());
    for (auto* item : sidebar.rows(Kind::section)) EXPECT_FALSE(item->data(SidebarView::busyRole).toBool());
}

// Two folders, a file, a link to a folder and another computer's folder
// dropped at once: the two folders are remembered, nothing else, and nothing
// is scanned.
TEST(SidebarView, DroppingRemembersOnlyRealFolders) {
    AppFixture fixture;
    FakeVolumes volumes;
    const std::string home = fixture.home();
    kestrune::testing::makeFolders(home + "/Music");
    kestrune::testing::makeFolders(home + "/Films");
    kestrune::testing::writeFile(home + "/notes.txt", "n");
    kestrune::testing::makeFolders(home + "/Target");
    ASSERT_EQ(::symlink((home + "/Target").c_str(), (home + "/Link").c_str()), 0);
    auto model = makeModel(fixture, volumes);
    SidebarView sidebar(*model);
    sidebar.resize(280, 780);
    sidebar.show();

    QMimeData data;
    // Music stands before Films so that the sorted result differs from the order of the drop.
    // Target exists on this computer, so only the host in the last address can rule it out.
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(home + "/Music")),
                  QUrl::fromLocalFile(QString::fromStdString(home + "/notes.txt")),
                  QUrl::fromLocalFile(QString::fromStdString(home + "/Link")),
                  QUrl::fromLocalFile(QString::fromStdString(home + "/Films")),
                  QUrl::fromLocalFile(QString::fromStdString(home + "/Missing")),
                  QUrl(QStringLiteral("file://otherhost") + QString::fromStdString(home + "/Target"))});
    QWidget* viewport = sidebar.list()->viewport();
    const QPoint point(40, 40);
    // A drop is preceded by an enter event, and that is what turns the highlight on. The drop must
    // turn it off again.
    QDragEnterEvent enter(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(sidebar.list()->dropTargeted());
    QDropEvent drop(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_FALSE(sidebar.list()->dropTargeted());

    // Waits for two folders or more, then a little longer, so that a wrongly accepted third one
    // has time to appear before the exact comparison.
    ASSERT_TRUE(waitUntil([&] { return model->authorizedFolders().size() >= 2; }));
    waitUntil([] { return false; }, std::chrono::milliseconds(100));
    std::vector<std::string> remembered;
    for (const auto& folder : model->authorizedFolders()) remembered.push_back(folder.path);
    EXPECT_EQ(remembered, (std::vector<std::string>{home + "/Films", home + "/Music"}));
    EXPECT_EQ(texts(sidebar.rows(Kind::folder)), (QStringList{"Films", "Music"}));
    EXPECT_FALSE(model->isScanning());
    // The dashboard is where the model starts, so the drop has not moved the user elsewhere.
    EXPECT_EQ(model->selection(), SidebarSection::dashboard);
}

TEST(SidebarView, ContextMenusRevealScanAndRemoveWithoutTouchingFiles) {
    AppFixture fixture;
    FakeVolumes volumes;
    const std::string music = fixture.home() + "/Music";
    kestrune::testing::writeFile(music + "/song.mp3", "m");
    auto model = makeModel(fixture, volumes);
    ASSERT_TRUE(model->authorizeFolder(music));
    SidebarView sidebar(*model);
    sidebar.show();

    // Names are text: "&" is no shortcut mark.
    std::unique_ptr<QMenu> volumeMenu(sidebar.contextMenu(sidebar.rows(Kind::volume)[2]));
    ASSERT_NE(volumeMenu, nullptr);
    ASSERT_EQ(volumeMenu->actions().size(), 2);
    // In a menu label "&&" draws one "&", while a single one would vanish and underline the next
    // letter.
    EXPECT_EQ(volumeMenu->actions()[0]->text(), "Scan “R&&D <Backup>”");
    volumeMenu->actions()[1]->trigger();
    ASSERT_EQ(fixture.revealed.size(), 1u);
    // The fixture records what would be opened in the file manager. The path is the raw one,
    // without the doubled "&" of the label.
    EXPECT_EQ(fixture.revealed[0], std::vector<std::string>{"/media/ana/R&D <Backup>"});
    // Section rows have no menu, so null comes back and there is nothing to free.
    EXPECT_EQ(sidebar.contextMenu(sidebar.rows(Kind::section)[0]), nullptr);

    std::unique_ptr<QMenu> folderMenu(sidebar.contextMenu(row(sidebar, Kind::folder, "Music")));
    ASSERT_NE(action(*folderMenu, "Remove from List"), nullptr);
    EXPECT_TRUE(action(*folderMenu, "Scan")->isEnabled());
    action(*folderMenu, "Remove from List")->trigger();
    // The row leaves after the model has changed, so it is waited for. The song below must still
    // exist: only the list entry was removed.
    ASSERT_TRUE(waitUntil([&] { return sidebar.rows(Kind::folder).isEmpty(); }));
    EXPECT_TRUE(model->authorizedFolders().empty());
    EXPECT_TRUE(kestrune::testing::exists(music + "/song.mp3"));
}

// The help text leaves the size out until it is known, and gives it in decimal units afterwards:
// 2,000,000 bytes read as 2 MB.
TEST(SidebarView, TheTrashButtonMeasuresTheTrashWhenShownAndTellsItsSize) {
    EXPECT_EQ(TrashButton::helpText(std::nullopt), "Open the Trash in File Manager.");
    EXPECT_EQ(TrashButton::helpText(2'000'000),
              "Open the Trash in File Manager (2 MB). The space is freed when the Trash is emptied.");

    AppFixture fixture;
    FakeVolumes volumes;
    // Already there at start: no change of the Trash announces it.
    kestrune::testing::writeFile(fixture.trashFolder() + "/files/old.bin", std::string(20000, 'x'));
    auto model = makeModel(fixture, volumes);
    // Long enough for a measurement at start to have shown up. The size must still be unknown, so
    // that the value found later is owed to showing the sidebar.
    waitUntil([] { return false; }, std::chrono::milliseconds(700));
    EXPECT_FALSE(model->trashBytes());
    SidebarView sidebar(*model);
    auto* trash = sidebar.findChild<TrashButton*>("sidebarTrash");
    ASSERT_NE(trash, nullptr);
    sidebar.show();
    // An unknown size counts as 0 while waiting. The test asks for at least the 20,000 bytes
    // written, not for an exact sum, and so the tooltip is compared only up to the bracket before
    // the size.
    ASSERT_TRUE(waitUntil([&] { return model->trashBytes().value_or(0) >= 20000; }));
    EXPECT_TRUE(trash->toolTip().startsWith("Open the Trash in File Manager ("));
}

}  // namespace
}  // namespace stellwick
