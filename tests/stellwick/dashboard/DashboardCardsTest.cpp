/*
 * Checks the Dashboard's cards from the outside: a test writes files below its fixture's folder,
 * builds an AppModel on them, puts a card on that model, and reads the card back through labels
 * and buttons found by object name. Scans, batches and undos finish in the background, so a test
 * waits on the model's state first, and again on the card where the card follows a turn later. The
 * pure parts, such as tile figures, status lines, snapshot counts and low-space lists, are called
 * directly with hand-made volumes, trees and records. Cards hold a reference to the model, so the
 * model is declared before them.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

#include "Kestrune/fileops/FileOperationRequest.hpp"
#include "Kestrune/foundation/ByteFormat.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Kestrune/scanning/ScanCache.hpp"
#include "Kestrune/scanning/ScanTree.hpp"
#include "Kestrune/scanning/ScanTreeBuilder.hpp"
#include "Kestrune/storage/StorageStore.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/app/AppSettings.hpp"
#include "Stellwick/dashboard/DashboardWidgets.hpp"
#include "Stellwick/dashboard/LowSpaceBanner.hpp"
#include "Stellwick/dashboard/RecentOperationsCard.hpp"
#include "Stellwick/dashboard/ScanCards.hpp"
#include "Stellwick/dashboard/SpaceAccountingCard.hpp"
#include "Stellwick/dashboard/StorageBreakdownCard.hpp"
#include "Stellwick/dashboard/VolumesOverview.hpp"
#include "Stellwick/views/SharedViews.hpp"
#include "tests/support/qt/AppFixture.hpp"
#include "tests/support/qt/Screenshot.hpp"

namespace stellwick {
namespace {

using kestrune::FileOperationRequest;
using kestrune::ScanEntry;
using kestrune::ScanEntryFlags;
using kestrune::VolumeInfo;
using kestrune::testing::makeFolders;
using kestrune::testing::writeFile;
using testing::AppFixture;
using testing::scanAndWait;
using testing::waitUntil;

// A decimal billion, not 2 to the 30th, so the capacities and expected figures below stay round
// numbers.
constexpr std::int64_t GB = 1'000'000'000;

// The texts of the labels of a kind that show below a widget (not those of
// content replaced and waiting for deletion), in layout order.
QStringList texts(const QWidget& widget, const QString& objectName) {
    // The search goes down through all descendants. A default-constructed name, passed as {} by
    // some callers, matches labels of every name, which is how a test looks for a sentence whose
    // label it does not name.
    QStringList found;
    for (const QLabel* label : widget.findChildren<QLabel*>(objectName)) {
        // isVisibleTo asks whether the label would show if the widget itself were shown. That lets
        // tests read cards that were never put on screen, where isVisible would be false for
        // everything.
        if (!label->isVisibleTo(&widget)) continue;
        found << label->text();  // an elided label keeps its whole text
    }
    return found;
}

template <typename T>
std::vector<T*> shown(const QWidget& widget, const QString& objectName) {
    // The same filter as in texts, but it returns the widgets for clicking and inspection. The
    // pointers stay owned by the widget tree, so they hold only while the card keeps that content;
    // look them up again after anything that may redraw it.
    std::vector<T*> found;
    for (T* child : widget.findChildren<T*>(objectName)) {
        if (child->isVisibleTo(&widget)) found.push_back(child);
    }
    return found;
}

// Describes an internal disk with its other flags left at their defaults; callers set what their
// case needs afterwards. "/media/usb" gets the name "usb", and "/" the name "System", since the
// root has no last component to use.
VolumeInfo volume(std::string path, std::int64_t total, std::int64_t available) {
    VolumeInfo info;
    info.path = path;
    info.name = path == "/" ? "System" : kestrune::PathUtilities::lastPathComponent(path);
    info.totalCapacity = total;
    info.availableCapacity = available;
    // The same figure as the plain available capacity, so no purgeable space lies between the two.
    info.availableExcludingPurgeable = available;
    info.isInternal = true;
    return info;
}

// A tree of one folder, made by hand: for texts and for matching volumes.
std::shared_ptr<const kestrune::ScanTree> handTree(const std::string& root, double duration = 1.25,
                                                  std::int64_t issues = 0,
                                                  kestrune::ScanTree::Clock::time_point date =
                                                      kestrune::ScanTree::Clock::now()) {
    // The one entry has parent index -1, which makes it the root. The issue count is passed apart
    // from the issue list, which stays empty, so a status line can be tested with 3 issues without
    // making three of them.
    return std::make_shared<const kestrune::ScanTree>(
        root, std::vector<ScanEntry>{ScanEntry(root, -1, ScanEntryFlags::directory, 10, 10, 0, 0, 0, 0, 1, 1, 1)}, date,
        duration, std::vector<kestrune::ScanIssue>{}, issues, std::nullopt);
}

// --- Volume tiles ----------------------------------------------------------------------------------

struct TileCase {
    const char* name;
    std::int64_t total, available;
    bool isInternal, isRemovable, isEjectable, isRootVolume, isNetwork;
    // Expected values in the order used, available, total, fraction used: 8 GB with 2 GB free
    // gives {6 GB, 2 GB, 8 GB, 0.75}.
    VolumeTileFigures figures;
    const char* symbol;
    // Whether the tile should carry the external badge. It is listed apart from the symbol because
    // the two can disagree: an ejectable root volume keeps the internal symbol and still gets the
    // badge.
    bool badge;
};

TEST(VolumeTile, FiguresSymbolAndBadgeFollowTheVolume) {
    // The edge cases are the capacities that do not add up. A total of 0 must give a fraction of
    // 0.0 instead of dividing by zero, and 12 GB free of 10 GB must give 0 used, not -2 GB.
    const TileCase cases[] = {
        {"internal disk half full", 100 * GB, 50 * GB, true, false, false, false, false, {50 * GB, 50 * GB, 100 * GB, 0.5},
         "internaldrive", false},
        {"no capacity: no division", 0, 0, true, false, false, false, false, {0, 0, 0, 0.0}, "internaldrive", false},
        {"more free than total: nothing used", 10 * GB, 12 * GB, true, false, false, false, false,
         {0, 12 * GB, 10 * GB, 0.0}, "internaldrive", false},
        {"ejectable internal volume", 10 * GB, 1 * GB, true, false, true, false, false, {9 * GB, 1 * GB, 10 * GB, 0.9},
         "externaldrive", true},
        {"ejectable root keeps the internal symbol", 10 * GB, 1 * GB, true, false, true, true, false,
         {9 * GB, 1 * GB, 10 * GB, 0.9}, "internaldrive", true},
        {"network volume not internal", 10 * GB, 5 * GB, false, false, false, false, true, {5 * GB, 5 * GB, 10 * GB, 0.5},
         "network", true},
        {"removable stick", 8 * GB, 2 * GB, true, true, false, false, false, {6 * GB, 2 * GB, 8 * GB, 0.75},
         "externaldrive", true},
    };
    AppFixture fixture;
    auto model = fixture.makeModel();
    for (const TileCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The path is the same in each case, so a difference in symbol or badge can come only from
        // the flags and capacities set here.
        VolumeInfo info = volume("/media/disk", c.total, c.available);
        info.isInternal = c.isInternal;
        info.isRemovable = c.isRemovable;
        info.isEjectable = c.isEjectable;
        info.isRootVolume = c.isRootVolume;
        info.isNetwork = c.isNetwork;
        EXPECT_EQ(VolumeTileFigures::of(info), c.figures);
        VolumeTile tile(*model, info);
        EXPECT_EQ(tile.findChild<QLabel*>("volumeSymbol")->property("symbol").toString(), c.symbol);
        // findChild also finds hidden children, so this asks that a tile without a badge has no
        // badge label at all, not merely an invisible one.
        EXPECT_EQ(tile.findChild<QLabel*>("externalBadge") != nullptr, c.badge);
        EXPECT_DOUBLE_EQ(tile.findChild<UsageBar*>("volumeUsageBar")->fraction(), c.figures.fraction);
        EXPECT_EQ(texts(tile, "volumeUsage").value(0), c.figures.usageText());
    }
}

// Clicks the tile's button and follows the scan to its end. The model must count as scanning, and
// the button must be off, as soon as click returns, with no event loop turn between, so a second
// click cannot get in.
TEST(VolumeTile, ScanIsDisabledWhileAnyScanRunsAndScansTheVolume) {
    AppFixture fixture;
    writeFile(fixture.path("home/Disk/a.bin"), std::string(5000, 'a'));
    auto model = fixture.makeModel();
    VolumeTile tile(*model, volume(fixture.path("home/Disk"), 100 * GB, 40 * GB));
    auto* scan = tile.findChild<QPushButton*>("scanVolume");
    EXPECT_TRUE(scan->isEnabled());
    scan->click();
    EXPECT_TRUE(model->isScanning());
    EXPECT_FALSE(scan->isEnabled());
    // Both conditions are needed: a tree alone does not say that the scan is over, and an idle
    // model alone does not say that it produced a tree.
    ASSERT_TRUE(waitUntil([&] { return model->tree() && !model->isScanning(); }));
    EXPECT_EQ(model->tree()->rootPath(), fixture.path("home/Disk"));
    EXPECT_TRUE(scan->isEnabled());
}

// --- Space accounting --------------------------------------------------------------------------------

TEST(SpaceAccountingCard, DescribesOnlyTheVolumeWhoseRootWasScanned) {
    // The match is on the exact root path. "/media/usb/Photos" lies inside a volume and "/media"
    // lies above one, and neither counts, because a scan of a part or of a parent cannot account
    // for that volume's space.
    const std::vector<VolumeInfo> volumes = {volume("/", 500 * GB, 100 * GB), volume("/media/usb", 64 * GB, 8 * GB)};
    EXPECT_FALSE(SpaceAccountingCard::describedVolume(volumes, nullptr).has_value());
    // The temporary tree lives until the end of the whole expression, so the raw pointer from get
    // is valid during the call.
    EXPECT_EQ(SpaceAccountingCard::describedVolume(volumes, handTree("/").get())->path, "/");
    EXPECT_EQ(SpaceAccountingCard::describedVolume(volumes, handTree("/media/usb").get())->path, "/media/usb");
    EXPECT_FALSE(SpaceAccountingCard::describedVolume(volumes, handTree("/media/usb/Photos").get()).has_value());
    EXPECT_FALSE(SpaceAccountingCard::describedVolume(volumes, handTree("/media").get()).has_value());
}

TEST(SpaceAccountingCard, HidesItselfWithoutAScanOfAVolumeRoot) {
    AppFixture fixture;
    writeFile(fixture.path("home/Documents/a.txt"), "a");
    auto model = fixture.makeModel();
    QWidget parent;
    auto* card = new SpaceAccountingCard(*model, &parent);
    // Showing a parent also shows the children that were not explicitly hidden. So isHidden being
    // true after this is the card's own doing, and not just the state of a widget that nobody has
    // shown yet.
    parent.show();
    EXPECT_TRUE(card->isHidden());
    ASSERT_TRUE(scanAndWait(*model, fixture.path("home/Documents")));
    EXPECT_TRUE(card->isHidden());
}

// Makes a plain folder pass for a mounted disk by giving the volume service a mount table and
// device folders of its own, then scans that folder as a volume root. One card runs without a
// snapshot tool and one with a script in its place, so both paths are seen in one scan.
TEST(SpaceAccountingCard, AfterAScanOfAVolumeRootItSplitsTheVolumeWithoutAPurgeableRow) {
    AppFixture fixture;
    const std::string disk = fixture.path("disk");
    writeFile(disk + "/Films/long.mkv", std::string(200'000, 'f'));
    const std::filesystem::path sources = fixture.path("sources");
    makeFolders(sources / "sys");
    makeFolders(sources / "dev/disk");
    // Each line follows the layout of Linux's mountinfo: mount id, parent id, device number, root
    // within the file system, mount point, options, then after the dash the type, source and
    // further options. The second line hangs the test disk, mount 60, below the root mount 27.
    writeFile((sources / "mountinfo").string(), "27 1 259:2 / / rw - ext4 /dev/nvme0n1p2 rw\n"
                                                "60 27 8:17 / " + kestrune::testing::mountTablePath(disk) + " rw,nosuid - ext4 /dev/sdb1 rw\n");
    AppEnvironment environment = fixture.environment();
    environment.volumeSources = kestrune::VolumeService::Sources{};
    environment.volumeSources->mountTablePath = sources / "mountinfo";
    environment.volumeSources->sysRoot = sources / "sys";
    environment.volumeSources->devDiskRoot = sources / "dev/disk";
    // Answers the same for any path, with 40 GB of 64 GB free, so the expected "Free" figure does
    // not depend on the machine that runs the test.
    environment.volumeSources->fileSystemSpace = [](const std::string&) {
        return std::optional(kestrune::FileSystemSpace{64 * GB, 40 * GB});
    };
    AppModel model(environment);
    // This model is built directly from the changed environment, so the test itself waits until
    // the restore of the last scan is over before it goes on.
    ASSERT_TRUE(waitUntil([&] { return !model.isRestoringScan(); }));
    QWidget parent;
    auto* layout = new QVBoxLayout(&parent);
    auto* card = new SpaceAccountingCard(model);
    // The layout is already installed on the parent, so adding the card makes the parent its
    // owner; the same holds for the second card below.
    layout->addWidget(card);
    // Given a snapshot tool, a card counts with it; this system has none, so
    // the Dashboard's card starts no process at all.
    EXPECT_FALSE(card->snapshotTool().has_value());
    // The script writes its two arguments to this file. That shows both that the tool ran and what
    // it was asked.
    const std::string marker = fixture.path("tool-ran");
    writeFile(fixture.path("tool/list"), "#!/bin/sh\necho \"$1 $2\" > '" + marker +
                                             "'\necho 'com.apple.TimeMachine.2026-12-01-101010.local'\n");
    ::chmod(fixture.path("tool/list").c_str(), 0755);
    auto* counting = new SpaceAccountingCard(model);
    // Set before the scan, so the tool is in place when the card first has a volume to describe.
    counting->setSnapshotTool(fixture.path("tool/list"));
    layout->addWidget(counting);
    layout->addStretch(1);
    parent.resize(420, 200);
    parent.show();
    ASSERT_TRUE(scanAndWait(model, disk));
    // Linux frees no space by itself and keeps no local snapshots: neither has a line.
    const QStringList rows = {"Files found by the scan", "System, hidden and unreadable", "Free"};
    // The card shows once the volume list, read in the background, names the
    // disk, which may come after the scan; its rows show a turn after the card.
    ASSERT_TRUE(waitUntil([&] { return !card->isHidden() && texts(*card, "accountingFigure").size() >= rows.size(); }));
    // The count of 1 comes from the single snapshot line that the script prints.
    ASSERT_TRUE(waitUntil([&] { return counting->snapshots() == 1; }));
    EXPECT_EQ(kestrune::testing::readFile(marker), "listlocalsnapshots " + disk + "\n");
    EXPECT_FALSE(card->snapshots().has_value());
    // Takes the second card out of the picture, so the screenshot at the end shows only the card
    // that runs without a tool.
    counting->hide();

    // Collects every visible text of the card, whatever its object name, because the check further
    // down is that certain words appear nowhere on it.
    QStringList labels;
    for (const QLabel* label : card->findChildren<QLabel*>()) {
        if (label->isVisibleTo(card) && !label->text().isEmpty()) labels << label->text();
    }
    for (const QString& row : rows) EXPECT_TRUE(labels.contains(row)) << row.toStdString();
    EXPECT_EQ(texts(*card, "accountingFigure").size(), rows.size());
    // "Free" is the last row, so its figure must be the 40 GB that the space callback reported.
    EXPECT_EQ(texts(*card, "accountingFigure").last(), QString::fromStdString(kestrune::ByteFormat::string(40 * GB)));
    for (const QString& label : labels) {
        EXPECT_FALSE(label.contains("purgeable", Qt::CaseInsensitive) || label.contains("snapshot", Qt::CaseInsensitive))
            << label.toStdString();
    }
    EXPECT_FALSE(testing::saveScreenshot(parent, "dashboard-space-accounting").isEmpty());
}

// A stand-in for the snapshot tool: prints what a run asks for, chatters on
// its error output far beyond what a pipe holds, or hangs.
std::string writeTool(const std::string& path, const std::string& body) {
    // The file is started directly through its first line, so it must also be made executable. The
    // path is returned so that a script can be written right inside a call.
    writeFile(path, "#!/bin/sh\n" + body + "\n");
    ::chmod(path.c_str(), 0755);
    return path;
}

// Separates three outcomes of a count: a number when the tool ran, 0 when it ran and listed no
// snapshots, and no value when it was not run, could not be started or took too long.
TEST(SpaceAccountingCard, CountsSnapshotLinesOfTheToolWithinBounds) {
    kestrune::testing::TemporaryDirectory folder;
    const std::string marker = folder / "ran";
    // The tool writes 300,000 bytes to its error output before its list. A Linux pipe holds 65,536
    // by default, so a caller that left such a pipe unread would block the tool before the first
    // snapshot line.
    const std::string listing = writeTool(
        folder / "listing",
        "echo \"$1 $2\" > '" + marker + "'\n"
        "head -c 300000 /dev/zero >&2\n"
        "echo 'Snapshots for disk /:'\n"
        "echo 'com.apple.TimeMachine.2026-12-01-101010.local'\n"
        "echo ''\n"
        "printf 'com.apple.TimeMachine.2026-12-02-101010.local\\n\\377\\376 com.apple.TimeMachine.x\\n'");
    // Three lines name a snapshot: the one of 12-01, the one of 12-02, and the last one, whose
    // leading bytes are not valid UTF-8. The heading and the empty line do not count.
    EXPECT_EQ(SpaceAccountingCard::localSnapshotCount("/", false, listing), 3);
    std::ifstream asked(marker);
    std::string arguments;
    std::getline(asked, arguments);
    EXPECT_EQ(arguments, "listlocalsnapshots /");

    // The marker must go first, or the file left by the run above would look like a process
    // started by the sandboxed call.
    std::filesystem::remove(marker);
    EXPECT_FALSE(SpaceAccountingCard::localSnapshotCount("/", true, listing).has_value());
    EXPECT_FALSE(std::filesystem::exists(marker)) << "a sandboxed run starts no process";

    // This tool runs and prints a line, but not a snapshot line, so the count is a known 0. The
    // missing tool below gives no value instead, so "none" and "unknown" stay apart.
    EXPECT_EQ(SpaceAccountingCard::localSnapshotCount("/", false, writeTool(folder / "error", "echo 'No such volume'")), 0);
    EXPECT_FALSE(SpaceAccountingCard::localSnapshotCount("/", false, folder / "missing").has_value());
    // exec replaces the shell with sleep, so the process that was started is the sleeping one,
    // with no child left behind it. It would sleep for 30 seconds, against a limit of 200
    // milliseconds.
    const std::string hanging = writeTool(folder / "hanging", "exec sleep 30");
    EXPECT_FALSE(
        SpaceAccountingCard::localSnapshotCount("/", false, hanging, std::chrono::milliseconds(200)).has_value());
}

// --- Last scan and the largest items -------------------------------------------------------------------

// A scan that could not read one folder says so; quit and start again, and
// the tree read back from its cache file says so too.
TEST(ScanCards, TheTreeReadBackFromTheCacheCountsWhatItsScanCouldNotRead) {
    const auto date = kestrune::ScanTree::Clock::now();
    // Set 310 seconds after the scan's date, that is 5 minutes and 10 seconds, which the line
    // gives as "5 minutes ago". Passing the time in keeps the text independent of how long the
    // test takes.
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch() + std::chrono::seconds(310)).count());
    // The second argument of an entry is the index of its parent in append order: "Documents" and
    // "locked" hang below entry 0, and "report.pdf" below entry 1. A parent therefore has to be
    // appended before its children.
    kestrune::ScanTreeBuilder builder;
    builder.append(ScanEntry("/home/u", -1, ScanEntryFlags::directory, 0, 4096, 0, 0, 0, 0, 1, 1, 3));
    builder.append(ScanEntry("Documents", 0, ScanEntryFlags::directory, 0, 4096, 0, 0, 0, 0, 2, 1, 2));
    builder.append(ScanEntry("report.pdf", 1, {}, 5000, 8192, 0, 0, 0, 0, 3, 1, 1));
    builder.append(ScanEntry("locked", 0, {ScanEntryFlags::directory, ScanEntryFlags::unreadable}, 0, 4096, 0, 0, 0,
                             0, 4, 1, 2));
    builder.recordIssue({"/home/u/locked", kestrune::ScanIssue::Kind::permissionDenied, "Permission denied"});
    // Has to run before the entries, names and issues are moved out of the builder into the tree.
    builder.aggregate();
    const kestrune::ScanTree scanned("/home/u", std::move(builder.entries), std::move(builder.names), date, 1.24,
                                     std::move(builder.issues), builder.issueCount, std::nullopt);
    EXPECT_EQ(scanStatusLine(scanned, false, now), "Scanned 5 minutes ago in 1.2 s · 1 item inaccessible");

    kestrune::testing::TemporaryDirectory folder;
    const kestrune::ScanCache cache(folder / "Scans");
    ASSERT_TRUE(cache.save(scanned));
    auto loaded = cache.load("/home/u");
    // The result has two layers, and both must hold a value before the double dereference below.
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(loaded->has_value());
    EXPECT_EQ(scanStatusLine(**loaded, true, now),
              "Scanned 5 minutes ago in 1.2 s · 1 item inaccessible · loaded from cache");
}

TEST(ScanCards, TextsOfTheStatusLineAndTheLocations) {
    const auto date = kestrune::ScanTree::Clock::now();
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch() + std::chrono::seconds(310)).count());
    // A duration of 1.24 shows as "1.2 s" and 3 issues take the plural. The line below has no
    // issues, so that part is left out altogether, and its 0.04 seconds round to "0.0 s".
    EXPECT_EQ(scanStatusLine(*handTree("/r", 1.24, 3, date), true, now),
              "Scanned 5 minutes ago in 1.2 s · 3 items inaccessible · loaded from cache");
    EXPECT_EQ(scanStatusLine(*handTree("/r", 0.04, 0, date), false, now), "Scanned 5 minutes ago in 0.0 s");
    // The last argument changes only the verb, from "Scanned" to "Refreshed".
    EXPECT_EQ(scanStatusLine(*handTree("/r", 0.04, 0, date), false, now, true), "Refreshed 5 minutes ago in 0.0 s");
    EXPECT_EQ(relativeDateText(now.addDays(-1).addSecs(-5), now), "yesterday");
    EXPECT_EQ(relativeDateText(now.addSecs(-3), now), "just now");

    // The location is the folder that holds the item, relative to the scanned root: "/r/a/b/file"
    // gives "a/b". An item directly in the root has no relative folder, so the root's own name
    // stands in, or "/" where the root has no name.
    EXPECT_EQ(entryLocation("/r/file", "/r"), "r");
    EXPECT_EQ(entryLocation("/file", "/"), "/");
    EXPECT_EQ(entryLocation("/r/a/b/file", "/r"), "a/b");
    EXPECT_EQ(entryLocation("/a/b", "/"), "a");
}

// Takes one card through its states in order: no scan yet, a failed scan, and a finished one. The
// same card object is read throughout, so it must follow the model without being built again.
TEST(ScanCards, LastScanShowsWhyThereIsNoTreeAndOffersTheFittingAction) {
    AppFixture fixture;
    {
        // Right after start the last scan is still being restored.
        AppModel starting(fixture.environment());
        // The restore may already be over by the time this is asked. The loading texts are then
        // not checked, rather than failing the test on timing.
        if (starting.isRestoringScan()) {
            ScanSummaryCard card(starting);
            EXPECT_TRUE(texts(card, {}).contains("Loading last scan…"));
            LargestItemsCard files(starting, LargestItemsCard::Kind::files);
            EXPECT_TRUE(texts(files, {}).contains("Loading last scan…"));
        }
        ASSERT_TRUE(waitUntil([&] { return !starting.isRestoringScan(); }));
    }
    auto model = fixture.makeModel();
    ScanSummaryCard card(*model);
    EXPECT_EQ(texts(card, "noScanYet").size(), 1);
    LargestItemsCard folders(*model, LargestItemsCard::Kind::folders);
    EXPECT_TRUE(texts(folders, {}).contains("No scan yet."));
    // Queues the answer for the next folder choice: no folder. The click must still open the
    // chooser, exactly once, as the count of requests shows.
    fixture.chosenFolders.push_back(std::nullopt);
    card.findChild<QPushButton*>("scanFolderButton")->click();
    EXPECT_EQ(fixture.panelRequests.size(), 1U);

    // The folder does not exist yet, so this scan fails. The title uses only the last path
    // component, "gone", while the message comes from the model's scan state.
    model->startScan(fixture.path("home/gone"));
    ASSERT_TRUE(waitUntil([&] { return model->scanState().kind == ScanState::Kind::failed; }));
    EXPECT_EQ(texts(card, "scanFailedTitle"), QStringList{"Scan of gone failed"});
    EXPECT_EQ(texts(card, "scanFailedMessage"), QStringList{model->scanState().message});
    // With the folder now in place, "Try again" can succeed, and the root of the tree proves that
    // it repeated the failed path.
    makeFolders(fixture.path("home/gone"));
    // at throws when the button is not shown, so the test fails here instead of reading past the
    // end of an empty vector. The other clicks on shown buttons rely on the same.
    shown<QPushButton>(card, "tryAgain").at(0)->click();
    ASSERT_TRUE(waitUntil([&] { return model->tree() && !model->isScanning(); }));
    EXPECT_EQ(model->tree()->rootPath(), fixture.path("home/gone"));
    EXPECT_EQ(texts(card, "scannedRoot"), QStringList{QString::fromStdString(fixture.path("home/gone"))});
}

// Folders at depth 3 are the largest, each a block apart on disk so none tie:
// the folders card keeps only the two
// above them, even though "small" at depth 1 exists.
class LargestItems : public ::testing::Test {
protected:
    void SetUp() override {
        for (int index = 1; index <= 8; ++index) {
            // The sizes run from 25,000 bytes in z1 to 60,000 in z8. The step of 5,000 exceeds a
            // block of 4,096 bytes, so the sizes on disk differ too and the order is fixed.
            writeFile(fixture.path("home/Root/x/y/z" + std::to_string(index) + "/data.bin"),
                      std::string(static_cast<std::size_t>(20000 + index * 5000), 'z'));
        }
        writeFile(fixture.path("home/Root/small/note.txt"), "n");
        writeFile(fixture.path("home/Root/empty.txt"), "");
        // Large as a file, small on disk: the two size settings rank it differently.
        const std::string sparse = fixture.path("home/Root/sparse.img");
        std::ofstream(sparse).close();
        // Sets the length without writing data, so on a file system that supports holes the file
        // claims 50,000,000 bytes and occupies next to nothing.
        std::filesystem::resize_file(sparse, 50'000'000);
        model = fixture.makeModel();
        // A fatal failure in SetUp skips the test body, so the tests below can rely on a finished
        // tree.
        ASSERT_TRUE(scanAndWait(*model, fixture.path("home/Root")));
    }

    // Declared before the model so that it is destroyed after it: members go in reverse order, and
    // the model works on the fixture's folders.
    AppFixture fixture;
    std::unique_ptr<AppModel> model;
};

TEST_F(LargestItems, FoldersDeeperThanTwoAreDroppedWithoutRefilling) {
    LargestItemsCard folders(*model, LargestItemsCard::Kind::folders);
    // "x" and "y" contain all the z folders and so outrank them. The z folders take the next
    // places and are then dropped for their depth; "small" does not move up, which shows that the
    // cut to the largest comes before the depth filter.
    EXPECT_EQ(texts(folders, "entryName"), (QStringList{"x", "y"}));
    EXPECT_EQ(texts(folders, "entryLocation"), (QStringList{"Root", "x"}));
    EXPECT_TRUE(texts(folders, "noEntries").isEmpty());
}

TEST_F(LargestItems, FilesFollowTheSizeSettingAndListZeroByteFiles) {
    LargestItemsCard files(*model, LargestItemsCard::Kind::files);
    ScanSummaryCard summary(*model);
    QStringList names = texts(files, "entryName");
    // The root holds eleven files: eight data.bin, note.txt, empty.txt and sparse.img. The card
    // stops at eight.
    ASSERT_EQ(names.size(), 8);
    EXPECT_EQ(names.first(), "data.bin") << "on disk the sparse file is small";
    EXPECT_EQ(texts(files, "entryLocation").value(0), "x/y/z8");
    EXPECT_TRUE(texts(summary, {}).contains("On disk"));

    // Both cards must follow the setting at once: the texts are read right after this call, with
    // no wait and no new scan.
    model->settings().setUseAllocatedSize(false);
    names = texts(files, "entryName");
    EXPECT_EQ(names.value(0), "sparse.img");
    EXPECT_EQ(texts(files, "entrySize").value(0), QString::fromStdString(kestrune::ByteFormat::string(50'000'000)));
    EXPECT_EQ(texts(files, "entryLocation").value(0), "Root");
    EXPECT_TRUE(texts(summary, {}).contains("Total size"));
    EXPECT_FALSE(texts(summary, {}).contains("On disk"));
}

TEST(ScanCards, AFewFilesAreAllListedAndARootOfFilesHasNoSubfolders) {
    AppFixture fixture;
    writeFile(fixture.path("home/Flat/a.txt"), "aaa");
    writeFile(fixture.path("home/Flat/zero"), "");
    auto model = fixture.makeModel();
    ASSERT_TRUE(scanAndWait(*model, fixture.path("home/Flat")));
    LargestItemsCard folders(*model, LargestItemsCard::Kind::folders);
    LargestItemsCard files(*model, LargestItemsCard::Kind::files);
    // With a tree present, an empty list has its own text, distinct from the "No scan yet." shown
    // when there is none.
    EXPECT_EQ(texts(folders, "noEntries"), QStringList{"No subfolders."});
    EXPECT_EQ(texts(files, "entryName"), (QStringList{"a.txt", "zero"}));
}

TEST_F(LargestItems, ARowOpensTheDiskExplorerAndCopiesExactlyItsPath) {
    LargestItemsCard files(*model, LargestItemsCard::Kind::files);
    EntryRow* row = shown<EntryRow>(files, "entryRow").at(0);
    EXPECT_EQ(row->toolTip(), QString::fromStdString(row->path()));
    // The caller owns the menu that makeMenu returns, hence the unique_ptr.
    std::unique_ptr<QMenu> menu(row->makeMenu());
    QStringList items;
    for (const QAction* action : menu->actions()) items << action->text();
    // The order matters as well as the texts, because the actions are triggered by index below: 2
    // copies, 1 reveals and 0 switches the section.
    EXPECT_EQ(items, (QStringList{"Show in Disk Explorer", "Reveal in File Manager", "Copy Path"}));

    menu->actions().at(2)->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromStdString(row->path()));
    menu->actions().at(1)->trigger();
    // One request that holds exactly one path: the outer vector counts the requests, the inner one
    // the paths in a request.
    EXPECT_EQ(fixture.revealed, (std::vector<std::vector<std::string>>{{row->path()}}));
    menu->actions().at(0)->trigger();
    EXPECT_EQ(model->selection(), SidebarSection::analyzer);
}

TEST_F(LargestItems, RescanIsOffWhileAScanRuns) {
    ScanSummaryCard card(*model);
    auto* rescan = card.findChild<QPushButton*>("rescan");
    ASSERT_NE(rescan, nullptr);
    EXPECT_TRUE(rescan->isEnabled());
    model->startScan(fixture.path("home/Root"));
    // Looked up again rather than through the earlier pointer, so the check does not depend on the
    // card keeping the same button object when it redraws.
    EXPECT_FALSE(card.findChild<QPushButton*>("rescan")->isEnabled());
    // The card hears of the finished scan a turn after the model does.
    EXPECT_TRUE(waitUntil([&] { return !model->isScanning() && card.findChild<QPushButton*>("rescan")->isEnabled(); }));
}

// The record of a refresh is written after its tree is shown: the card,
// drawn at once for the tree, names the refresh when the record comes.
TEST_F(LargestItems, AfterARefreshTheCardSaysRefreshedWithoutBeingShownAgain) {
    ScanSummaryCard card(*model);
    ASSERT_EQ(texts(card, "scanStatus").size(), 1);
    EXPECT_TRUE(texts(card, "scanStatus").front().startsWith("Scanned ")) << texts(card, "scanStatus").front().toStdString();
    writeFile(fixture.path("home/Root/small/new.txt"), "new");
    kestrune::FileSystemChangeSet changes;
    changes.changedDirectories = {fixture.path("home/Root/small")};
    // Hands the change to the model without rescanning; applyPendingChanges below then starts the
    // refresh. The tree is remembered in between, so that a different one proves the refresh took
    // place.
    model->receiveChanges(changes);
    const auto before = model->tree();
    model->applyPendingChanges();
    ASSERT_TRUE(waitUntil([&] { return model->tree() != before && !model->isScanning(); }));
    ASSERT_TRUE(waitUntil([&] { return model->lastScan() && model->lastScan()->wasIncremental; }));
    EXPECT_TRUE(waitUntil([&] {
        // Exactly one status line must show: content that was replaced and still waits for
        // deletion must not count beside the new line.
        const QStringList shownLines = texts(card, "scanStatus");
        return shownLines.size() == 1 && shownLines.front().startsWith("Refreshed just now in ");
    })) << texts(card, "scanStatus").join(" | ").toStdString();
}

// --- Recent operations --------------------------------------------------------------------------------

kestrune::BatchOperationResult runBatch(AppModel& model, std::vector<FileOperationRequest> requests) {
    // Turns the asynchronous batch into a plain call by waiting until the completion callback has
    // filled the result. After a timeout the expectation fails and an empty result is returned, so
    // the caller goes on without an exception from an unset optional.
    std::optional<kestrune::BatchOperationResult> result;
    model.performBatch(std::move(requests), {}, false, [&](const kestrune::BatchOperationResult& done) { result = done; });
    EXPECT_TRUE(waitUntil([&] { return result.has_value(); }));
    return result.value_or(kestrune::BatchOperationResult{});
}

// A copy that failed, as the journal keeps it, and the recent operations reloaded.
void recordFailedCopy(AppModel& model, const std::string& source) {
    kestrune::FileOperationRecord failed;
    failed.id = kestrune::Uuid::random();
    failed.date = kestrune::FileOperationRecord::Clock::now();
    failed.kind = kestrune::FileOperationKind::copy;
    failed.sourcePath = source;
    failed.status = kestrune::FileOperationStatus::failed;
    failed.message = "The item couldn’t be copied.";
    model.store().record(failed);
    bool reloaded = false;
    // The record went straight into the store, past the model's own operations. The callback tells
    // when the model has caught up, so the cards can be read after this returns.
    model.markChanged({source}, [&] { reloaded = true; });
    EXPECT_TRUE(waitUntil([&] { return reloaded; }));
}

// A Trash move refreshes the tree in place, which keeps the entry of the
// trashed file until the tree is compacted seconds later; the cards read the
// refreshed tree at once and must show it without the file, and with it once
// again after the undo.
TEST(ScanCards, CardsFollowTheTreeThroughAMoveToTheTrashAndItsUndo) {
    AppFixture fixture;
    const std::string root = fixture.path("home/Media");
    const std::string movie = writeFile(root + "/movie.mov", std::string(900'000, 'm'));
    writeFile(root + "/clip.mp4", std::string(300'000, 'c'));
    writeFile(root + "/Docs/notes.pdf", std::string(50'000, 'd'));
    auto model = fixture.makeModel();
    // Counts file lengths instead of disk blocks, so the sums are exact on any file system:
    // 900,000 and 300,000 make 1,200,000 bytes of video.
    model->settings().setUseAllocatedSize(false);
    ASSERT_TRUE(scanAndWait(*model, root));
    LargestItemsCard files(*model, LargestItemsCard::Kind::files);
    StorageBreakdownCard kinds(*model, std::nullopt, false);
    kinds.show();
    // Gives the video slice as it stands at the call, or no value when the card has none, so a
    // missing slice fails the comparison instead of being read.
    const auto videos = [&]() -> std::optional<TypeSlice> {
        for (const TypeSlice& slice : kinds.slices()) {
            if (slice.category == kestrune::FileCategory::video) return slice;
        }
        return std::nullopt;
    };
    const QStringList all{"movie.mov", "clip.mp4", "notes.pdf"};
    const TypeSlice allVideos{kestrune::FileCategory::video, 1'200'000, 2};
    // The breakdown is computed in the background, so this card is waited for before each reading.
    // The list of files is read without a wait.
    ASSERT_TRUE(waitUntil([&] { return !kinds.isLoading() && !kinds.slices().empty(); }));
    EXPECT_EQ(texts(files, "entryName"), all);
    EXPECT_EQ(videos(), allVideos);

    ASSERT_EQ(runBatch(*model, {{FileOperationRequest::Trash{movie}}}).succeededOutcomes().size(), 1U);
    ASSERT_FALSE(kestrune::testing::exists(movie));
    EXPECT_EQ(texts(files, "entryName"), (QStringList{"clip.mp4", "notes.pdf"}));
    ASSERT_TRUE(waitUntil([&] { return !kinds.isLoading(); }));
    // Only clip.mp4 is left, with 300,000 bytes in one file. Had the trashed movie's entry still
    // been counted, this would be 1,200,000 bytes in two.
    EXPECT_EQ(videos(), (TypeSlice{kestrune::FileCategory::video, 300'000, 1}));

    bool undone = false;
    model->acceptUndoOffer([&] { undone = true; });
    ASSERT_TRUE(waitUntil([&] { return undone; }));
    ASSERT_TRUE(kestrune::testing::exists(movie));
    EXPECT_EQ(texts(files, "entryName"), all) << "listed once, not once for each of its entries";
    ASSERT_TRUE(waitUntil([&] { return !kinds.isLoading(); }));
    EXPECT_EQ(videos(), allVideos);
}

TEST(RecentOperationsCard, AnEmptyJournalShowsOnlyTheHint) {
    AppFixture fixture;
    auto model = fixture.makeModel();
    RecentOperationsCard card(*model);
    EXPECT_EQ(texts(card, "noOperations").size(), 1);
    // Looks at hidden buttons too: an empty journal must leave neither an undo nor a recovery
    // button in the card at all.
    EXPECT_TRUE(card.findChildren<QPushButton*>().isEmpty());
}

TEST(RecentOperationsCard, UndoLastTakesBackTheFiveMovesNotTheFailedCopyAfterThem) {
    AppFixture fixture;
    std::vector<std::string> sources;
    std::vector<FileOperationRequest> moves;
    for (int index = 0; index < 5; ++index) {
        sources.push_back(writeFile(fixture.path("home/In/f" + std::to_string(index)), "moved"));
        moves.push_back({FileOperationRequest::Move{sources.back(), makeFolders(fixture.path("home/Out"))}});
    }
    auto model = fixture.makeModel();
    // Built before any operation runs, so its rows have to come from following the model and not
    // from its construction.
    RecentOperationsCard card(*model);
    EXPECT_EQ(runBatch(*model, moves).succeededOutcomes().size(), 5U);
    recordFailedCopy(*model, fixture.path("home/In/none"));

    const auto rows = shown<OperationRow>(card, "operationRow");
    // Five moves and the failed copy. The newest comes first, so row 0 is the copy and row 1 is a
    // move.
    ASSERT_EQ(rows.size(), 6U);
    EXPECT_EQ(rows[0]->record().status, kestrune::FileOperationStatus::failed);
    EXPECT_TRUE(shown<QPushButton>(*rows[0], "undoOperation").empty());
    EXPECT_EQ(shown<QPushButton>(*rows[1], "undoOperation").size(), 1U);
    EXPECT_TRUE(texts(card, "operationDetail").value(1).startsWith("→ " + QString::fromStdString(fixture.path("home/Out"))));
    EXPECT_EQ(shown<QPushButton>(card, "openRecovery").size(), 1U);

    // The newest record is the failed copy, which has nothing to take back. The button must pass
    // over it and undo the whole batch of five moves.
    shown<QPushButton>(card, "undoLastOperation").at(0)->click();
    ASSERT_TRUE(waitUntil([&] {
        return std::all_of(sources.begin(), sources.end(), [](const std::string& path) { return kestrune::testing::exists(path); });
    }));
    // A second wait, because the files being back on disk does not mean that the model has already
    // dropped its undoable records.
    ASSERT_TRUE(waitUntil([&] { return model->lastUndoableRecords().empty(); }));
    EXPECT_TRUE(shown<QPushButton>(card, "undoLastOperation").empty());
    // The five moves stay listed, now as "Undone"; the failed copy keeps its own message and so is
    // not among the five.
    EXPECT_EQ(texts(card, "operationDetail").count("Undone"), 5);
}

TEST(RecentOperationsCard, AMovedItemDeletedSinceOffersNoUndo) {
    AppFixture fixture;
    const std::string kept = writeFile(fixture.path("home/In/kept"), "k");
    const std::string gone = writeFile(fixture.path("home/In/gone"), "g");
    auto model = fixture.makeModel();
    const std::string out = makeFolders(fixture.path("home/Out"));
    runBatch(*model, {{FileOperationRequest::Move{kept, out}}, {FileOperationRequest::Move{gone, out}}});
    // Deleted past the model, so the journal still calls the move a success. Only a look at the
    // disk can tell that there is nothing left to move back.
    std::filesystem::remove(fixture.path("home/Out/gone"));
    RecentOperationsCard card(*model);
    const auto rows = shown<OperationRow>(card, "operationRow");
    ASSERT_EQ(rows.size(), 2U);
    for (const OperationRow* row : rows) {
        SCOPED_TRACE(row->record().sourcePath);
        // Judged by source path instead of by position, so the test does not depend on the order
        // of the two rows.
        EXPECT_EQ(shown<QPushButton>(*row, "undoOperation").size(), row->record().sourcePath == kept ? 1U : 0U);
    }
}

// The item can be moved behind the application's back after the card was
// built: the next drawing of the row takes "Undo" away, and brings it back
// once the item is where the journal left it.
TEST(RecentOperationsCard, EachDrawingJudgesTheUndoAgainstTheDisk) {
    AppFixture fixture;
    const std::string source = writeFile(fixture.path("home/In/report.txt"), "r");
    auto model = fixture.makeModel();
    const std::string out = makeFolders(fixture.path("home/Out"));
    ASSERT_EQ(runBatch(*model, {{FileOperationRequest::Move{source, out}}}).succeededOutcomes().size(), 1U);
    RecentOperationsCard card(*model);
    card.resize(420, 300);
    // The card must be on screen, because repaint does nothing for a hidden widget, and this test
    // depends on real drawings.
    card.show();
    const auto rows = shown<OperationRow>(card, "operationRow");
    ASSERT_EQ(rows.size(), 1U);
    // The same row object is read to the end, so the button has to come and go within the row
    // while the row itself stays.
    const OperationRow& row = *rows[0];
    ASSERT_EQ(shown<QPushButton>(row, "undoOperation").size(), 1U);

    const std::string moved = out + "/report.txt";
    const std::string elsewhere = makeFolders(fixture.path("home/Elsewhere")) + "/report.txt";
    std::filesystem::rename(moved, elsewhere);
    card.repaint();
    // The change may follow the drawing by a turn of the event loop, so it is waited for, but for
    // no more than 2 seconds.
    EXPECT_TRUE(waitUntil([&] { return shown<QPushButton>(row, "undoOperation").empty(); }, std::chrono::seconds(2)));

    std::filesystem::rename(elsewhere, moved);
    card.repaint();
    EXPECT_TRUE(waitUntil([&] { return shown<QPushButton>(row, "undoOperation").size() == 1U; }, std::chrono::seconds(2)));
}

TEST(RecentOperationsCard, FailuresAloneOfferRecoveryButNoUndo) {
    AppFixture fixture;
    auto model = fixture.makeModel();
    recordFailedCopy(*model, fixture.path("home/none"));
    RecentOperationsCard card(*model);
    EXPECT_TRUE(shown<QPushButton>(card, "undoLastOperation").empty());
    ASSERT_EQ(shown<QPushButton>(card, "openRecovery").size(), 1U);
    // A failure counts as an entry, so the hint for an empty journal must not appear beside it.
    EXPECT_TRUE(texts(card, "noOperations").isEmpty());
    shown<QPushButton>(card, "openRecovery").at(0)->click();
    EXPECT_EQ(model->selection(), SidebarSection::recovery);
}

// Changes one field of the same record at a time, which shows what wins: the state "undone" hides
// the destination, a failure hides it as well although it is still set, and a message replaces the
// bare word "Failed".
TEST(RecentOperationsCard, DetailLineOfEachState) {
    kestrune::FileOperationRecord record;
    record.sourcePath = "/h/a.txt";
    record.status = kestrune::FileOperationStatus::succeeded;
    EXPECT_EQ(operationDetail(record), "/h/a.txt");
    record.destinationPath = "/h/b/a.txt";
    EXPECT_EQ(operationDetail(record), "→ /h/b/a.txt");
    record.status = kestrune::FileOperationStatus::undone;
    EXPECT_EQ(operationDetail(record), "Undone");
    record.status = kestrune::FileOperationStatus::failed;
    EXPECT_EQ(operationDetail(record), "Failed");
    record.message = "The item is gone.";
    EXPECT_EQ(operationDetail(record), "The item is gone.");
}

// --- Low space ----------------------------------------------------------------------------------------

TEST(LowSpaceBanner, ListsWatchedVolumesBelowTheirThreshold) {
    VolumeInfo root = volume("/", 500 * GB, 20 * GB);
    root.isRootVolume = true;
    VolumeInfo data = volume("/media/data", 100 * GB, 10 * GB);
    // A network share with 1 GB free and a volume with no capacity at all are in the list to stay
    // out of every result below, whatever the threshold.
    VolumeInfo share = volume("/mnt/share", 100 * GB, 1 * GB);
    share.isNetwork = true;
    VolumeInfo empty = volume("/media/empty", 0, 0);
    const auto names = [](const std::vector<VolumeInfo>& volumes) {
        std::vector<std::string> result;
        for (const VolumeInfo& v : volumes) result.push_back(v.path);
        return result;
    };
    using Paths = std::vector<std::string>;
    std::vector<VolumeInfo> list = {root, data, share, empty};
    // At exactly the threshold a volume is not low yet.
    EXPECT_EQ(names(lowSpaceVolumes(list, true, true, 0)), Paths{});
    // The list holds copies, so the values are changed here and not in root and data. One byte
    // below 20 GB and 10 GB is enough to be listed.
    list[0].availableCapacity = 20 * GB - 1;
    list[1].availableCapacity = 10 * GB - 1;
    EXPECT_EQ(names(lowSpaceVolumes(list, true, true, 0)), (Paths{"/", "/media/data"}));
    // With the third argument off only the root volume is left. With the second one off, as in the
    // next line, nothing is listed, not even the data volume.
    EXPECT_EQ(names(lowSpaceVolumes(list, true, false, 0)), Paths{"/"});
    EXPECT_EQ(names(lowSpaceVolumes(list, false, true, 0)), Paths{});
    // A setting other than 0 replaces the built-in limits for both volumes. At 5 neither is low,
    // although both were at 0; at 11 the data volume with just under 10 GB is low, and the root
    // with just under 20 GB is not.
    EXPECT_EQ(names(lowSpaceVolumes(list, true, true, 5)), Paths{});
    EXPECT_EQ(names(lowSpaceVolumes(list, true, true, 11)), (Paths{"/media/data"}));
    // A threshold beyond what bytes can count watches everything, never wraps around.
    EXPECT_EQ(names(lowSpaceVolumes(list, true, true, std::numeric_limits<std::int64_t>::max())),
              (Paths{"/", "/media/data"}));
}

}  // namespace
}  // namespace stellwick
