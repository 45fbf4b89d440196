#include "Stellwick/diskexplorer/DiskAnalyzerView.hpp"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QtTest/QTest>
#include <QDialog>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTextDocument>
#include <QToolButton>
#include <QTranslator>
#include <QRegularExpression>
#include <QAbstractButton>
#include <QToolTip>
#include <QHelpEvent>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "Kestrune/scanning/FileScanner.hpp"
#include "Kestrune/scanning/ScanTreeBuilder.hpp"
#include "Stellwick/diskexplorer/AnalyzerModel.hpp"
#include "Stellwick/diskexplorer/AnalyzerPanels.hpp"
#include "Stellwick/diskexplorer/AnalyzerRows.hpp"
#include "Stellwick/diskexplorer/AnalyzerShared.hpp"
#include "Stellwick/diskexplorer/ChartSupport.hpp"
#include "Stellwick/diskexplorer/SunburstView.hpp"
#include "Stellwick/diskexplorer/FolderTableView.hpp"
#include "tests/stellwick/diskexplorer/DiskExplorerFixtures.hpp"
#include "Stellwick/views/PreviewWindow.hpp"
#include "Stellwick/views/SharedViews.hpp"
#include "Stellwick/views/TrashConfirmation.hpp"
#include "tests/stellwick/diskexplorer/FakeDiskExplorerHost.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/qt/Screenshot.hpp"

namespace stellwick {
namespace {

using F = kestrune::ScanEntryFlags;
using Indices = std::vector<std::int32_t>;
using testing::FakeDiskExplorerHost;

Indices ids(const std::vector<AnalyzerRow>& rows) {
    Indices result;
    for (const AnalyzerRow& row : rows) result.push_back(row.id);
    return result;
}

TEST(AnalyzerRows, DescendingIsTheAscendingOrderReversedTiesIncluded) {
    testing::FakeDiskExplorerHost host;
    host.allocated = false;
    host.currentTree = testing::makeTree("/r", {
                                                   {"b", 0, {}, 10},             // 1
                                                   {"a", 0, {}, 10},             // 2
                                                   {"c", 0, {}, 30},             // 3
                                                   {"dir", 0, F::directory},     // 4
                                                   {"x", 4, {}, 1},              // 5
                                                   {"y", 4, {}, 1},              // 6
                                               });
    AnalyzerModel model(host);
    model.reset();
    EXPECT_EQ(ids(buildRows(model, *host.currentTree)), (Indices{3, 1, 2, 4}));  // ties: b before a
    model.setSort(AnalyzerModel::SortKey::size, true);
    EXPECT_EQ(ids(buildRows(model, *host.currentTree)), (Indices{4, 2, 1, 3}));
    model.setExpanded({0, 4});
    model.setSort(AnalyzerModel::SortKey::name, true);
    const std::vector<AnalyzerRow> rows = buildRows(model, *host.currentTree);
    EXPECT_EQ(ids(rows), (Indices{2, 1, 3, 4, 5, 6}));
    EXPECT_EQ(rows[4].depth, 1);
}

TEST(AnalyzerRows, DescentStopsAtTheRowLimitWhileSiblingsAreStillListed) {
    std::vector<testing::TreeRow> rows = {{"big", 0, F::directory}, {"next", 0, F::directory}};  // 1, 2
    std::vector<std::string> names;
    names.reserve(50'001);
    for (int i = 0; i < 50'000; ++i) {
        std::string name = "f";  // appended: g++ 12 warns falsely on "f" + to_string
        name += std::to_string(i);
        names.push_back(std::move(name));
    }
    for (const std::string& name : names) rows.push_back({name.c_str(), 1, {}, 2});
    rows.push_back({"inside-next", 2, {}, 1});
    FakeDiskExplorerHost host;
    host.allocated = false;
    host.currentTree = testing::makeTree("/r", rows);
    AnalyzerModel model(host);
    model.reset();
    model.setExpanded({0, 1, 2});
    const std::vector<AnalyzerRow> built = buildRows(model, *host.currentTree);
    ASSERT_EQ(built.size(), 50'002u);  // big, its 50,000 files, next without its child
    EXPECT_EQ(built.back().id, 2);
}

TEST(AnalyzerRows, KindAndCountTextsFollowTheEntry) {
    FakeDiskExplorerHost host;
    host.currentTree = testing::makeTree("/r", {
                                                   {"link", 0, F::symlink, 1},                         // 1
                                                   {"Tool.app", 0, {F::directory, F::package}},        // 2
                                                   {"inner", 2, {}, 5},                                // 3
                                                   {"Bundle.pkgx", 0, {F::directory, F::package}},     // 4
                                                   {"dir", 0, F::directory},                           // 5
                                                   {"song.mp3", 0, {}, 5},                             // 6
                                               });
    AnalyzerModel model(host);
    model.reset();
    AnalyzerItemModel items(model, ChartColors::standard());
    items.rebuild();
    struct Case {
        std::int32_t entry;
        const char* kind;
        const char* files;
        const char* folders;
    };
    const Case cases[] = {
        {1, "Link", "—", "—"},
        {2, "Application", "1", "—"},
        {4, "Package", "0", "—"},
        {5, "Folder", "0", "0"},
        {6, "Audio", "—", "—"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        const int row = *items.rowOf(c.entry);
        EXPECT_EQ(items.index(row, AnalyzerItemModel::kind).data().toString(), c.kind);
        EXPECT_EQ(items.index(row, AnalyzerItemModel::files).data().toString(), c.files);
        EXPECT_EQ(items.index(row, AnalyzerItemModel::folders).data().toString(), c.folders);
    }
    // Only a browsable folder with children has a chevron.
    EXPECT_FALSE(items.index(*items.rowOf(5), 0).data(AnalyzerItemModel::hasDisclosureRole).toBool());
    EXPECT_FALSE(items.index(*items.rowOf(2), 0).data(AnalyzerItemModel::hasDisclosureRole).toBool());
}

TEST(FolderTable, HeaderClicksSortThroughTheModelAndSearchResultsReplaceTheFolder) {
    FakeDiskExplorerHost host;
    host.currentTree = testing::makeTree("/r", {{"a", 0, {}, 1}, {"b", 0, {}, 9000}});
    AnalyzerModel model(host);
    model.reset();
    FolderTableView table(host, model);
    table.refresh();
    table.sortByColumn(AnalyzerItemModel::folders);
    EXPECT_EQ(model.sortKey(), AnalyzerModel::SortKey::fileCount);
    EXPECT_TRUE(model.ascending());
    table.sortByColumn(AnalyzerItemModel::folders);
    EXPECT_FALSE(model.ascending());
    table.sortByColumn(AnalyzerItemModel::share);  // not sortable
    EXPECT_EQ(model.sortKey(), AnalyzerModel::SortKey::fileCount);

    model.search("zz");
    ASSERT_TRUE(testing::waitUntil([&] { return !model.isSearching(); }));
    EXPECT_EQ(table.itemModel().rowCount(), 0);  // no results: an empty table, not the folder
    model.search("");
    EXPECT_EQ(table.itemModel().rowCount(), 2);

    // However narrow the pane, the name keeps room to be read; the table scrolls instead.
    // The share column shows a whole "100%" after its bar, in the caption it is drawn in.
    QFont caption = table.font();
    caption.setPixelSize(11);
    const int widestShare = QFontMetrics(caption).horizontalAdvance(percentText(1.0, 0));
    for (const int width : {1200, 420}) {
        table.resize(width, 300);
        table.show();
        QCoreApplication::processEvents();
        EXPECT_GE(table.header()->sectionSize(AnalyzerItemModel::name), 200) << width;
        const QRect shareCell = table.visualRect(table.itemModel().index(0, AnalyzerItemModel::share));
        EXPECT_GE(FolderTableView::shareTextRect(shareCell).width(), widestShare) << width;
        EXPECT_EQ(table.header()->sectionSize(AnalyzerItemModel::share), table.columnMinimum(AnalyzerItemModel::share))
            << width << ": the bar gains nothing from more";
    }
}

// Counts of a million and more fit their columns whole, and a name holding
// a line break shows on one line with the break marked.
TEST(FolderTable, CountsOfMillionsFitAndALineBreakInANameIsMarked) {
    FakeDiskExplorerHost host;
    kestrune::ScanTreeBuilder builder;
    builder.append(kestrune::ScanEntry("/r", -1, F::directory, 0, 0, 0, 0, 0, 0, 1, 1, 1));
    builder.append(kestrune::ScanEntry("many", 0, F::directory, 0, 0, 0, 0, 0, 0, 2, 1, 1));
    builder.append(kestrune::ScanEntry("two\nlines.txt", 0, {}, 10, 4096, 0, 0, 0, 0, 3, 1, 1));
    builder.aggregate();
    for (const std::size_t folder : {0, 1}) {
        builder.entries[folder].fileCount = 1'390'000;
        builder.entries[folder].directoryCount = 2'100'000;
    }
    host.currentTree = std::make_shared<const kestrune::ScanTree>(
        "/r", std::move(builder.entries), std::move(builder.names), kestrune::ScanTree::Clock::now(), 0,
        std::vector<kestrune::ScanIssue>{}, std::nullopt, std::nullopt);
    AnalyzerModel model(host);
    model.reset();
    FolderTableView table(host, model);
    table.refresh();
    table.resize(1400, 300);
    table.show();
    QCoreApplication::processEvents();
    const QFontMetrics metrics(table.font());
    const QLocale locale;
    for (const auto& [column, count] : {std::pair{AnalyzerItemModel::files, locale.toString(1'390'000)},
                                        std::pair{AnalyzerItemModel::folders, locale.toString(2'100'000)}}) {
        SCOPED_TRACE(count.toStdString());
        EXPECT_GT(table.header()->sectionSize(column), metrics.horizontalAdvance(count));
    }
    const auto row = table.itemModel().rowOf(2);
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(table.itemModel().index(*row, AnalyzerItemModel::name).data().toString(),
              QStringLiteral("two\u23CElines.txt"));
}

// A name holding a line break is shown one way wherever it stands on one
// line: the table, the sunburst's centre, the treemap, the panel under the
// chart and the question before the Trash all mark the break with "⏎".
TEST(DiskExplorerNames, ALineBreakInANameIsMarkedTheSameWayEverywhere) {
    FakeDiskExplorerHost host;
    host.currentTree = testing::makeTree("/r", {{"first line\nsecond line.txt", 0, {}, 9000}, {"other.txt", 0, {}, 10}});
    AnalyzerModel model(host);
    model.reset();
    SelectionDetail detail(host, model);
    detail.resize(DiskAnalyzerView::chartMinimumWidth, detail.height());
    detail.show();
    model.setSelection({1});
    const QString shown = QStringLiteral("first line\u23CEsecond line.txt");

    FolderTableView table(host, model);
    table.refresh();
    EXPECT_EQ(table.itemModel().index(*table.itemModel().rowOf(1), AnalyzerItemModel::name).data().toString(), shown);

    SunburstView sunburst(model, host.currentTree, ChartColors::standard());
    sunburst.resize(420, 460);
    const SunburstView::CenterInfo centre = sunburst.centerInfo();
    EXPECT_EQ(centre.title, shown);
    // Drawn in two lines at most, each part of the name is there once, in order.
    const QStringList lines = centerTitleLines(centre.title, sunburst.font(), 160);
    EXPECT_EQ(lines.join(QString()).remove(QLatin1Char(' ')), QString(shown).remove(QLatin1Char(' ')))
        << lines.join(QStringLiteral(" / ")).toStdString();
    EXPECT_EQ(entryName(*host.currentTree, 1), shown);  // the treemap's tiles and hover card

    QCoreApplication::processEvents();
    // The panel's lines, whole in their tooltips however narrow the panel.
    auto* title = detail.findChild<QLabel*>("selectionTitle");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->toolTip(), shown);
    EXPECT_EQ(detail.findChild<QLabel*>("selectionSubtitle")->toolTip(), "/r/" + shown);

    EXPECT_EQ(trashConfirmationTitle({"/r/first line\nsecond line.txt"}), "Move “" + shown + "” to the Trash?");
    EXPECT_TRUE(trashConfirmationMessage({"/r/first line\nsecond line.txt"}, {}).endsWith("\n/r/" + shown));
}

// A folder that could not be listed: its size and counts are unknown, not
// zero, and its padlock says why; so does the panel under the chart, without
// scrolling. The cloud mark says what it means too.
TEST(FolderTable, AnUnreadableFolderShowsNoSizeAndItsMarkExplainsWhy) {
    FakeDiskExplorerHost host;
    host.currentTree = testing::makeTree("/r", {{"locked", 0, {F::directory, F::unreadable}},  // 1
                                                {"open", 0, F::directory},                     // 2
                                                {"in.txt", 2, {}, 5000},                       // 3
                                                {"far.pdf", 0, F::dataless, 0}});              // 4
    AnalyzerModel model(host);
    model.reset();
    FolderTableView table(host, model);
    table.resize(800, 300);
    table.show();
    table.refresh();
    const AnalyzerItemModel& items = table.itemModel();
    const QString why = QStringLiteral("Couldn’t be read; size is incomplete");
    const int locked = *items.rowOf(1);
    for (const int column : {AnalyzerItemModel::size, AnalyzerItemModel::share, AnalyzerItemModel::files,
                             AnalyzerItemModel::folders}) {
        SCOPED_TRACE(column);
        EXPECT_EQ(items.index(locked, column).data().toString(), "—");
        EXPECT_EQ(items.index(locked, column).data(Qt::ToolTipRole).toString(), why);
        EXPECT_NE(items.index(*items.rowOf(2), column).data().toString(), "—");
    }

    // The mark sits at the end of the Name cell; the tooltip is asked for where it is drawn.
    auto tipAt = [&](int row, int fromRight) {
        // hideText() fades out; the tip of the last question must be gone at once.
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->objectName() == "qtooltip_label") window->hide();
        }
        const QRect cell = table.visualRect(items.index(row, AnalyzerItemModel::name));
        const QPoint point(cell.right() - fromRight, cell.center().y());
        QHelpEvent help(QEvent::ToolTip, point, table.viewport()->mapToGlobal(point));
        QCoreApplication::sendEvent(table.viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    EXPECT_EQ(tipAt(locked, 10), why);
    EXPECT_EQ(tipAt(*items.rowOf(4), 10), "Stored in the cloud only");
    EXPECT_EQ(tipAt(locked, 150), QString());  // over the name: no mark, no tooltip
    ASSERT_FALSE(testing::saveScreenshot(table, QStringLiteral("disk-explorer-unreadable")).isEmpty());

    SelectionDetail detail(host, model);
    detail.resize(DiskAnalyzerView::chartMinimumWidth, detail.height());
    detail.show();
    model.setSelection({1});
    QLabel* facts = nullptr;
    for (QLabel* label : detail.findChildren<QLabel*>()) {
        if (label->text().contains("<table")) facts = label;
    }
    ASSERT_NE(facts, nullptr);
    QTextDocument document;
    document.setHtml(facts->text());
    const QString shown = document.toPlainText();
    EXPECT_FALSE(shown.contains("Zero KB")) << shown.toStdString();
    EXPECT_FALSE(shown.contains("0 files")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("Not readable — size incomplete")) << shown.toStdString();
}

TEST(FolderTable, DropsGoToFolderRowsOrTheFocusAndAMoveSkipsItemsAlreadyThere) {
    FakeDiskExplorerHost host;
    host.currentTree = testing::makeTree("/r", {{"dir", 0, F::directory, 0}, {"in.txt", 1, {}, 5}, {"file.txt", 0, {}, 9}});
    AnalyzerModel model(host);
    model.reset();
    FolderTableView table(host, model);
    table.resize(800, 400);
    table.show();
    table.refresh();
    auto pointOf = [&](std::int32_t entry, int column) {
        return table.visualRect(table.itemModel().index(*table.itemModel().rowOf(entry), column)).center();
    };
    EXPECT_EQ(table.dropTargetAt(pointOf(1, AnalyzerItemModel::name))->folder, "/r/dir");
    EXPECT_EQ(table.dropTargetAt(pointOf(1, AnalyzerItemModel::size))->folder, "/r");  // outside the Name cell
    EXPECT_EQ(table.dropTargetAt(pointOf(3, AnalyzerItemModel::name))->folder, "/r");  // a file row takes no drop

    table.dropPaths({"/r/dir/in.txt", "/elsewhere/x"}, "/r/dir", false);
    table.dropPaths({"/r/dir/in.txt"}, "/r/dir", true);
    using Transfer = FakeDiskExplorerHost::Transfer;
    EXPECT_EQ(host.transfers, (std::vector<Transfer>{{{"/elsewhere/x"}, "/r/dir", false}, {{"/r/dir/in.txt"}, "/r/dir", true}}));

    // A drop from another application (no source widget) moves, as one from this window does.
    host.transfers.clear();
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile("/outside/photo.jpg")});
    const QPoint target = pointOf(1, AnalyzerItemModel::name);
    QDragEnterEvent enter(target, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(table.viewport(), &enter);
    QDropEvent drop(QPointF(target), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(table.viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(host.transfers, (std::vector<Transfer>{{{"/outside/photo.jpg"}, "/r/dir", false}}));

    // Nothing but files of this computer: another host's path would read as one of ours.
    host.transfers.clear();
    QMimeData foreign;
    foreign.setUrls({QUrl(QStringLiteral("https://example.org/photo.jpg")),
                     QUrl(QStringLiteral("file://otherhost/outside/photo.jpg"))});
    QDragEnterEvent foreignEnter(target, Qt::CopyAction | Qt::MoveAction, &foreign, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(table.viewport(), &foreignEnter);
    QDropEvent foreignDrop(QPointF(target), Qt::CopyAction | Qt::MoveAction, &foreign, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(table.viewport(), &foreignDrop);
    EXPECT_FALSE(foreignDrop.isAccepted());
    EXPECT_TRUE(host.transfers.empty());
}

struct ScreenFixture : ::testing::Test {
    FakeDiskExplorerHost host;
    AnalyzerModel model{host};
};

TEST_F(ScreenFixture, ShowsTheStateOfTheScan) {
    host.restoring = true;
    DiskAnalyzerView screen(host, model);
    EXPECT_EQ(screen.state(), DiskAnalyzerView::State::needsScan);
    auto* scanButton = screen.findChild<QPushButton*>("scanFolderButton");
    ASSERT_NE(scanButton, nullptr);
    EXPECT_TRUE(scanButton->isHidden());  // the last scan is still being read back
    host.restoring = false;
    emit host.scanStateChanged();
    EXPECT_FALSE(scanButton->isHidden());
    scanButton->click();
    EXPECT_EQ(host.chooseFolderCount, 1);

    host.phase = DiskExplorerHost::ScanPhase::scanning;
    host.root = "/first";
    emit host.scanStateChanged();
    EXPECT_EQ(screen.state(), DiskAnalyzerView::State::scanning);

    host.phase = DiskExplorerHost::ScanPhase::failed;
    host.root = "/second";
    host.failure = QStringLiteral("The folder “second” doesn’t exist.");
    emit host.scanStateChanged();
    EXPECT_EQ(screen.state(), DiskAnalyzerView::State::failed);
    auto* failed = screen.findChild<QWidget*>("scanError");
    ASSERT_NE(failed, nullptr);
    auto* tryAgain = failed->findChild<QPushButton*>("tryAgain");
    ASSERT_NE(tryAgain, nullptr);
    tryAgain->click();
    EXPECT_EQ(host.startedScans, std::vector<std::string>{"/second"});

    // A live snapshot shows the explorer with the banner, not the placeholder.
    host.phase = DiskExplorerHost::ScanPhase::scanning;
    host.live = true;
    host.currentTree = testing::makeTree("/second", {{"a", 0, {}, 1}});
    model.reset();
    emit host.treeChanged();
    EXPECT_EQ(screen.state(), DiskAnalyzerView::State::explorer);
    auto* banner = screen.findChild<LiveScanBanner*>();
    EXPECT_FALSE(banner->isHidden());
    EXPECT_EQ(screen.chartIdentityKey(), "live-balanced");
    // The window's progress strip is the one progress display with its Stop; the banner only explains.
    EXPECT_TRUE(banner->findChildren<QPushButton*>().isEmpty());
    EXPECT_TRUE(banner->findChildren<QProgressBar*>().isEmpty());
    ASSERT_EQ(banner->findChildren<QLabel*>().size(), 1);
    EXPECT_EQ(banner->findChild<QLabel*>()->text(), "Scanning… sizes and charts update as the scan runs.");
}

TEST_F(ScreenFixture, ChartIsBuiltAnewOnlyForANewScanPaletteOrStyle) {
    host.currentTree = testing::makeTree("/r", {{"a", 0, {}, 10}, {"d", 0, F::directory}, {"b", 2, {}, 5}});
    model.reset();
    DiskAnalyzerView screen(host, model);
    const QPointer<QWidget> first = screen.chart();
    EXPECT_EQ(first->objectName(), "sunburst");
    model.setTreemapDepth(2);
    model.select(1);
    emit host.treeChanged();
    EXPECT_EQ(screen.chart(), first.data());
    host.palette = QStringLiteral("muted");
    emit host.settingsChanged();
    EXPECT_TRUE(first.isNull());  // the old chart was discarded
    host.setShowsSunburst(false);
    EXPECT_EQ(screen.chart()->objectName(), "treemap");
}

TEST_F(ScreenFixture, TheTrashQuestionNamesTheItemsDefaultsToCancelAndPassesWhatEachFileIsNow) {
    kestrune::testing::TemporaryDirectory folder;
    const std::string root = folder.path();
    kestrune::testing::writeFile(root + "/a.txt", std::string(10, 'a'));
    kestrune::testing::makeFolders(root + "/b");
    host.currentTree = testing::makeTree(root, {{"a.txt", 0, {}, 10}, {"b", 0, kestrune::ScanEntryFlags::directory}});
    model.reset();
    DiskAnalyzerView screen(host, model);
    screen.resize(1100, 700);
    screen.show();

    screen.requestTrash({root + "/a.txt", root + "/b"});
    auto* message = screen.findChild<QLabel*>("trashMessage");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), "You can restore items from the Trash or with Undo.\n\n" + QString::fromStdString(root) +
                                   "/a.txt\n" + QString::fromStdString(root) + "/b");
    // Return answers with the default button: nothing moves.
    auto* cancel = screen.findChild<QPushButton*>("cancelTrash");
    ASSERT_NE(cancel, nullptr);
    EXPECT_TRUE(cancel->isDefault());
    EXPECT_FALSE(screen.findChild<QPushButton*>("confirmTrash")->isDefault());

    screen.findChild<QPushButton*>("confirmTrash")->click();
    ASSERT_EQ(host.trashExpected.size(), 1U);
    // The file's state as it was when the user confirmed; a folder has none.
    ASSERT_EQ(host.trashExpected[0].size(), 1U);
    EXPECT_EQ(host.trashExpected[0].at(root + "/a.txt").size, 10);
}

TEST_F(ScreenFixture, TrashGoesThroughTheConfirmationAndProtectedItemsCannotBeOffered) {
    host.currentTree = testing::makeTree("/r", {{"a", 0, {}, 10}, {"b", 0, {}, 20}, {"keep", 0, {}, 30}});
    host.protectedPaths = {"/r/keep"};
    model.reset();
    DiskAnalyzerView screen(host, model);
    screen.resize(1100, 700);
    screen.show();

    model.setSelection({1, 2});
    auto* trash = screen.findChild<QPushButton*>("selectionTrash");
    ASSERT_NE(trash, nullptr);
    ASSERT_TRUE(trash->isEnabled());
    trash->click();
    EXPECT_EQ(screen.pendingTrash(), (std::vector<std::string>{"/r/a", "/r/b"}));
    auto* cancel = screen.findChild<QPushButton*>("cancelTrash");
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    EXPECT_TRUE(screen.pendingTrash().empty());
    EXPECT_TRUE(host.trashed.empty());

    trash->click();
    // A second request while the question is open changes nothing it asks about.
    screen.requestTrash({"/r/keep"});
    EXPECT_EQ(screen.pendingTrash(), (std::vector<std::string>{"/r/a", "/r/b"}));
    auto* confirm = screen.findChild<QPushButton*>("confirmTrash");
    ASSERT_NE(confirm, nullptr);
    confirm->click();
    EXPECT_EQ(host.trashed, (std::vector<std::vector<std::string>>{{"/r/a", "/r/b"}}));
    EXPECT_TRUE(screen.pendingTrash().empty());

    // A protected item: the panel's button and the menu entry are disabled, not hidden.
    model.setSelection({1, 3});
    EXPECT_FALSE(trash->isEnabled());
    // One protected entry: the panel says why and offers no Trash.
    model.setSelection({3});
    EXPECT_FALSE(trash->isEnabled());
    bool saysWhy = false;
    for (const QLabel* label : screen.findChild<QWidget*>("selectionDetail")->findChildren<QLabel*>()) {
        saysWhy = saysWhy || label->text().contains("Protected: Protected by your settings");
    }
    EXPECT_TRUE(saysWhy);
    QMenu menu;
    screen.table()->fillContextMenu(menu, {1, 3});
    QAction* menuTrash = menu.findChild<QAction*>("moveToTrash");
    ASSERT_NE(menuTrash, nullptr);
    EXPECT_FALSE(menuTrash->isEnabled());
}

// However the request comes (a basket gathered earlier, a chart), what lies in
// a Trash is left out of the question, and a request of only such paths asks nothing.
TEST_F(ScreenFixture, ATrashRequestLeavesOutWhatIsAlreadyInATrash) {
    host.trashFolder = "/r/.local/share/Trash";
    host.currentTree = testing::makeTree("/r", {{"a", 0, {}, 10}});
    model.reset();
    DiskAnalyzerView screen(host, model);
    screen.resize(1100, 700);
    screen.show();

    screen.requestTrash({"/r/.local/share/Trash/files/a", "/r/a", "/media/disk/.Trash-1000/files/b"});
    EXPECT_EQ(screen.pendingTrash(), (std::vector<std::string>{"/r/a"}));
    auto* confirm = screen.findChild<QPushButton*>("confirmTrash");
    ASSERT_NE(confirm, nullptr);
    confirm->click();
    EXPECT_EQ(host.trashed, (std::vector<std::vector<std::string>>{{"/r/a"}}));

    screen.requestTrash({"/r/.local/share/Trash", "/media/disk/.Trash/1000/files/c"});
    EXPECT_TRUE(screen.pendingTrash().empty());
    for (const QDialog* dialog : screen.findChildren<QDialog*>("trashConfirmation")) {
        EXPECT_FALSE(dialog->isVisible()) << "no question is asked";
    }
    EXPECT_EQ(host.trashed.size(), 1U);
}

// The main window makes the screen anew each time the section is shown; the
// search that still filters the list shows in the new screen's box, and
// clearing that box ends it.
TEST_F(ScreenFixture, AScreenMadeAgainShowsTheSearchThatFiltersItsList) {
    host.currentTree = testing::makeTree("/r", {{"paper_3.pdf", 0, {}, 10}, {"paper_1.pdf", 0, {}, 20}, {"notes", 0, {}, 5}});
    model.reset();
    {
        DiskAnalyzerView first(host, model);
        first.show();
        auto* search = first.findChild<QLineEdit*>("analyzerSearch");
        ASSERT_NE(search, nullptr);
        QTest::keyClicks(search, QStringLiteral("paper_3"));
        ASSERT_TRUE(testing::waitUntil([&] { return model.searchResults().has_value(); }));
    }
    ASSERT_EQ(model.searchResults()->size(), 1U);
    DiskAnalyzerView again(host, model);
    again.show();
    auto* search = again.findChild<QLineEdit*>("analyzerSearch");
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(search->text(), QStringLiteral("paper_3"));
    EXPECT_EQ(again.table()->itemModel().rowCount(), 1);

    search->selectAll();
    QTest::keyClick(search, Qt::Key_Delete);
    EXPECT_EQ(model.searchText(), QString());
    EXPECT_FALSE(model.searchResults().has_value());
    EXPECT_EQ(again.table()->itemModel().rowCount(), 3);
}

// At its narrowest (the window's minimum width) the screen still offers the search field
// in its toolbar, narrower, instead of pushing it out of reach.
TEST_F(ScreenFixture, SearchFieldStaysInTheToolbarAtTheNarrowestWidth) {
    host.currentTree = testing::makeTree("/r", {{"a.txt", 0, {}, 10}});
    model.reset();
    DiskAnalyzerView screen(host, model);
    for (const int width : {screen.minimumSizeHint().width(), 1200}) {
        screen.resize(width, 700);
        screen.show();
        testing::spinEvents(30);
        auto* search = screen.findChild<QLineEdit*>("analyzerSearch");
        ASSERT_NE(search, nullptr);
        EXPECT_TRUE(search->isVisible()) << width;
        EXPECT_GE(search->width(), width < 1000 ? 120 : 220) << width;
        EXPECT_LE(search->mapTo(&screen, QPoint(search->width(), 0)).x(), screen.width()) << width;
    }
}

// The panel under the chart, also in the narrowest chart pane: the path is cut to the width the
// label really has, also after the preview came back, and the facts are not cut off.
TEST_F(ScreenFixture, SelectionDetailFitsItsTextsIntoTheNarrowestChartPane) {
    host.currentTree = testing::makeTree("/home/someone/Music", {
                                                                   {"Collections", 0, F::directory},
                                                                   {"Albums of the year", 1, F::directory},
                                                                   {"a-rather-long-track-name.mp3", 2, {}, 5'800'000},
                                                                   {"other.mp3", 2, {}, 3'000'000},
                                                               });
    // The longest reason there is, on the file and the folder looked at alone.
    host.protectedPaths = {"/home/someone/Music/Collections/Albums of the year",
                           "/home/someone/Music/Collections/Albums of the year/a-rather-long-track-name.mp3"};
    host.protectionText = QStringLiteral("User Library (application data, caches and settings)");
    model.reset();
    SelectionDetail detail(host, model);
    detail.show();
    auto subtitle = [&] {
        for (QLabel* label : detail.findChildren<QLabel*>()) {
            if (label->toolTip().startsWith('/')) return label;
        }
        return static_cast<QLabel*>(nullptr);
    };
    auto facts = [&] {
        for (QLabel* label : detail.findChildren<QLabel*>()) {
            if (label->text().contains("<table")) return label;
        }
        return static_cast<QLabel*>(nullptr);
    };

    for (const int width : {DiskAnalyzerView::chartMinimumWidth, 520}) {
        for (const Indices& selection : {Indices{3, 4}, Indices{3}, Indices{1, 4}, Indices{2}}) {
            SCOPED_TRACE(::testing::PrintToString(selection) + " at " + std::to_string(width));
            detail.resize(width, detail.height());
            model.setSelection(std::set<std::int32_t>(selection.begin(), selection.end()));
            testing::spinEvents(50);
            if (selection.size() > 1) continue;  // the several-items view sets the stage for the next one
            QLabel* path = subtitle();
            ASSERT_NE(path, nullptr);
            EXPECT_LE(path->fontMetrics().horizontalAdvance(path->text()), path->width()) << path->text().toStdString();
            QLabel* table = facts();
            ASSERT_NE(table, nullptr);
            QTextDocument document;
            document.setDefaultFont(table->font());
            document.setDocumentMargin(0);
            document.setHtml(table->text());
            document.setTextWidth(table->width());
            EXPECT_LE(document.size().width(), table->width() + 1);
            // Every fact can be read: laid out whole, inside the panel, scrolled to when it needs more room.
            auto* area = detail.findChild<QScrollArea*>("selectionFacts");
            ASSERT_NE(area, nullptr);
            EXPECT_LE(area->geometry().bottom(), detail.height());
            EXPECT_GE(table->height() + 1, document.size().height());
        }
    }
}

// The empty area's menu is about the folder looked at: Get Info asks about that folder.
TEST_F(ScreenFixture, TheEmptyAreaMenuActsOnTheFocusedFolder) {
    host.currentTree = testing::makeTree("/r", {{"dir", 0, F::directory}, {"a.txt", 1, {}, 10}});
    model.reset();
    DiskAnalyzerView screen(host, model);
    model.navigate(1, std::nullopt, true);
    QMenu menu;
    screen.table()->fillContextMenu(menu, {});
    QStringList titles;
    for (const QAction* action : menu.actions()) titles << action->text();
    EXPECT_EQ(titles, (QStringList{"New Folder", "Paste", "Get Info", "Reveal in File Manager"}));
    menu.actions().at(2)->trigger();
    EXPECT_EQ(host.infoRequests, (std::vector<std::vector<std::string>>{{"/r/dir"}}));
}

// Names are shown as written: no markup in a label, no shortcut mark on a breadcrumb.
TEST_F(ScreenFixture, NamesWithMarkupAndAmpersandsShowAsWritten) {
    host.currentTree = testing::makeTree("/r", {{"R&D", 0, F::directory}, {"<b>bold</b> & co.txt", 1, {}, 10}});
    model.reset();
    DiskAnalyzerView screen(host, model);
    screen.resize(1100, 700);
    screen.show();
    model.navigate(1, 2, true);
    model.setSelection({2});
    testing::spinEvents(50);

    QStringList crumbs;
    for (const QToolButton* crumb : screen.findChildren<QToolButton*>("crumb")) {
        EXPECT_TRUE(QKeySequence::mnemonic(crumb->text()).isEmpty()) << crumb->text().toStdString();
        crumbs << QString(crumb->text()).replace(QStringLiteral("&&"), QStringLiteral("&"));
    }
    EXPECT_EQ(crumbs, (QStringList{"r", "R&D"}));

    auto* detail = screen.findChild<QWidget*>("selectionDetail");
    ASSERT_NE(detail, nullptr);
    QStringList shown;
    for (const QLabel* label : detail->findChildren<QLabel*>()) {
        if (!label->text().contains(QStringLiteral("<b>"))) continue;
        SCOPED_TRACE(label->text().toStdString());
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_EQ(label->toolTip(), plainToolTip(label->text()));  // the tip shows it as written too
        shown << label->text();  // room enough: not cut
    }
    EXPECT_EQ(shown, (QStringList{"<b>bold</b> & co.txt", "/r/R&D/<b>bold</b> & co.txt"}));
}

TEST_F(ScreenFixture, RenameSheetClosesFirstAndIgnoresEmptyOrUnchangedNames) {
    host.currentTree = testing::makeTree("/r", {{"a.txt", 0, {}, 10}, {"caf\xe9.txt", 0, {}, 10}});
    model.reset();
    DiskAnalyzerView screen(host, model);
    struct Case {
        const char* name;
        const char* typed;
        bool renames;
    };
    const Case cases[] = {
        {"unchanged", "a.txt", false},
        {"only spaces", "   ", false},
        {"trimmed new name", "  b.txt\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.renamed.clear();
        model.setRenamingPath("/r/a.txt");
        ASSERT_NE(screen.renameSheet(), nullptr);
        screen.renameSheet()->findChild<QLineEdit*>("renameField")->setText(c.typed);
        screen.renameSheet()->findChild<QPushButton*>("renameCommit")->click();
        EXPECT_FALSE(model.renamingPath());
        EXPECT_EQ(screen.renameSheet(), nullptr);
        EXPECT_EQ(host.renamed.size(), c.renames ? 1u : 0u);
        if (c.renames) {
            EXPECT_EQ(host.renamed[0].second, "b.txt");
        }
    }
    // A name that is not UTF-8 shows decoded; left as shown, its bytes are kept.
    host.renamed.clear();
    model.setRenamingPath("/r/caf\xe9.txt");
    ASSERT_NE(screen.renameSheet(), nullptr);
    EXPECT_EQ(screen.renameSheet()->findChild<QLineEdit*>("renameField")->text(),
              QString::fromStdString("caf\xe9.txt"));
    screen.renameSheet()->findChild<QPushButton*>("renameCommit")->click();
    EXPECT_TRUE(host.renamed.empty());

    model.setRenamingPath("/r/a.txt");
    screen.renameSheet()->reject();  // closed without a button
    EXPECT_FALSE(model.renamingPath());
}

TEST_F(ScreenFixture, PreviewReplacesTheChartOnlyForOnePreviewableEntry) {
    host.currentTree = testing::makeTree("/r", {
                                                   {"a.png", 0, {}, 10},                           // 1
                                                   {"b.png", 0, {}, 20},                           // 2
                                                   {"dir", 0, F::directory},                       // 3
                                                   {"Tool.app", 0, {F::directory, F::package}},    // 4
                                                   {"cloud.pdf", 0, F::dataless},                  // 5
                                               });
    model.reset();
    DiskAnalyzerView screen(host, model);
    screen.resize(1100, 700);
    screen.show();
    auto* toggle = screen.findChild<QAction*>("inlinePreviewToggle");
    auto* preview = screen.findChild<QWidget*>("inlinePreview");
    ASSERT_NE(toggle, nullptr);
    ASSERT_NE(preview, nullptr);
    struct Case {
        const char* name;
        std::set<std::int32_t> selection;
        bool previewable;
    };
    const Case cases[] = {
        {"one file", {1}, true},     {"two files", {1, 2}, false}, {"a folder", {3}, false},
        {"a package", {4}, true},    {"a cloud placeholder", {5}, false}, {"nothing", {}, false},
    };
    model.setSelection({1});
    toggle->trigger();  // switched on with a previewable selection
    ASSERT_TRUE(model.showPreview());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.setSelection(c.selection);
        EXPECT_EQ(toggle->isEnabled(), c.previewable);
        EXPECT_EQ(toggle->toolTip(), c.previewable ? "Preview the selected file in place of the chart"
                                                   : "Select a file to preview it here");
        EXPECT_EQ(preview->isVisible(), c.previewable);
        EXPECT_EQ(screen.chart()->isVisible(), !c.previewable);
    }
    // Choosing a chart style switches the preview off.
    model.setSelection({1});
    screen.findChild<QAction*>("chartStyleTreemap")->trigger();
    EXPECT_FALSE(model.showPreview());
    EXPECT_FALSE(preview->isVisible());
    EXPECT_EQ(screen.chart()->objectName(), "treemap");
}

// Space previews the first selected file; the window steps through the
// selected files (never a folder) in entry order and the model follows it.
TEST_F(ScreenFixture, SpacePreviewsFilesAndTheWindowStepsThroughTheSelection) {
    host.currentTree = testing::makeTree(
        "/r", {{"dir", 0, F::directory}, {"a.txt", 0, {}, 10}, {"b.txt", 0, {}, 20}, {"c.txt", 0, {}, 30}});
    model.reset();
    DiskAnalyzerView screen(host, model);
    auto shown = [] {
        PreviewWindow* window = PreviewWindow::instance();
        return window && window->isVisible() ? window->path() : std::string();
    };
    model.setSelection({1});
    EXPECT_FALSE(screen.table()->quickLookOnSpace());  // only a folder: the key passes on
    EXPECT_EQ(shown(), "");
    // In the table's order, largest first, from its first file when no row has the focus.
    model.setSelection({1, 2, 3, 4});
    EXPECT_TRUE(screen.table()->quickLookOnSpace());
    EXPECT_EQ(model.quickLookPath(), "/r/c.txt");
    ASSERT_EQ(shown(), "/r/c.txt");
    PreviewWindow& window = *PreviewWindow::instance();
    EXPECT_EQ(window.items(), (std::vector<std::string>{"/r/c.txt", "/r/b.txt", "/r/a.txt"}));

    QTest::keyClick(&window, Qt::Key_Left);  // the first: nothing before it
    EXPECT_EQ(model.quickLookPath(), "/r/c.txt");
    QTest::keyClick(&window, Qt::Key_Right);
    QTest::keyClick(&window, Qt::Key_Down);
    EXPECT_EQ(model.quickLookPath(), "/r/a.txt");
    EXPECT_EQ(shown(), "/r/a.txt");
    EXPECT_FALSE(window.step(1));  // the last
    QTest::keyClick(&window, Qt::Key_Up);
    EXPECT_EQ(model.quickLookPath(), "/r/b.txt");

    // The shown file leaves the selection: the next one takes its place.
    model.setSelection({2, 4});
    EXPECT_EQ(shown(), "/r/a.txt");
    EXPECT_EQ(model.quickLookPath(), "/r/a.txt");
    EXPECT_EQ(window.items(), (std::vector<std::string>{"/r/c.txt", "/r/a.txt"}));

    EXPECT_TRUE(screen.table()->quickLookOnSpace());  // Space again closes it
    EXPECT_FALSE(model.quickLookPath());
    EXPECT_EQ(shown(), "");
}

// The preview steps through the files in the order the table shows them,
// from the focused row, not in the order of the scan.
TEST_F(ScreenFixture, PreviewFollowsTheTablesOrderFromTheFocusedRow) {
    host.currentTree = testing::makeTree("/r", {{"a.txt", 0, {}, 10}, {"b.txt", 0, {}, 30}, {"c.txt", 0, {}, 20}});
    model.reset();
    DiskAnalyzerView screen(host, model);
    FolderTableView& table = *screen.table();
    table.refresh();
    model.setSelection({1, 2, 3});
    std::vector<std::string> rowOrder;
    for (const AnalyzerRow& row : table.itemModel().rows()) rowOrder.push_back(host.currentTree->path(row.id));
    ASSERT_NE(rowOrder, (std::vector<std::string>{"/r/a.txt", "/r/b.txt", "/r/c.txt"})) << "sorted by size";
    const auto focused = table.itemModel().rowOf(3);
    ASSERT_TRUE(focused.has_value());
    table.selectionModel()->setCurrentIndex(table.itemModel().index(*focused, AnalyzerItemModel::name),
                                            QItemSelectionModel::NoUpdate);
    ASSERT_EQ(model.selection(), (std::set<std::int32_t>{1, 2, 3}));
    EXPECT_TRUE(table.quickLookOnSpace());
    EXPECT_EQ(model.quickLookPath(), "/r/c.txt");
    ASSERT_NE(PreviewWindow::instance(), nullptr);
    EXPECT_EQ(PreviewWindow::instance()->items(), rowOrder);
    EXPECT_TRUE(table.quickLookOnSpace());  // closes it
}

// Marks every text that asks for a translation, so one that does not shows.
class MarkingTranslator final : public QTranslator {
public:
    bool isEmpty() const override { return false; }
    QString translate(const char* /*context*/, const char* source, const char* /*disambiguation*/,
                      int /*n*/) const override {
        return QStringLiteral("[[") + QString::fromUtf8(source) + QStringLiteral("]]");
    }
};

// Every text of the screen a user reads goes through the translation. The
// tree's names are digits, so what holds letters and no mark is a text that
// skipped it.
TEST_F(ScreenFixture, EveryTextGoesThroughTheTranslation) {
    MarkingTranslator marking;
    QCoreApplication::installTranslator(&marking);
    host.currentTree = testing::makeTree("/1", {{"2", 0, F::directory}, {"3", 1, {}, 10}, {"4", 0, {}, 0}});
    model.reset();
    auto screen = std::make_unique<DiskAnalyzerView>(host, model);
    screen->resize(1100, 700);
    screen->show();
    model.addToBasket({"/1/4"});
    QStringList unmarked;
    // Category names are the core's own localized texts.
    QStringList categories;
    for (const auto category : kestrune::FileCategory::allCases) {
        categories << QString::fromStdString(kestrune::FileCategory(category).displayName());
    }
    auto check = [&](const QString& where, const QString& text) {
        if (categories.contains(text)) return;
        static const QRegularExpression letters(QStringLiteral("[A-Za-z]{2}"));
        // Sizes come from the byte formatter as they stand: "Zero KB", "10 bytes".
        static const QRegularExpression size(QStringLiteral("^(Zero KB|\\d+ bytes)$"));
        if (text.contains(letters) && !text.contains(QStringLiteral("[[")) && !text.contains(size)) {
            unmarked << where + QStringLiteral(": ") + text;
        }
    };
    for (const QAbstractButton* button : screen->findChildren<QAbstractButton*>()) {
        check(QStringLiteral("button"), button->text());
        check(QStringLiteral("button tooltip"), button->toolTip());
        check(QStringLiteral("button name"), button->accessibleName());
    }
    for (const QAction* action : screen->findChildren<QAction*>()) {
        check(QStringLiteral("action"), action->text());
        check(QStringLiteral("action tooltip"), action->toolTip() == action->text().remove('&') ? QString() : action->toolTip());
    }
    for (const QMenu* menu : screen->findChildren<QMenu*>()) check(QStringLiteral("menu"), menu->title());
    for (const QLabel* label : screen->findChildren<QLabel*>()) check(QStringLiteral("label"), label->text());
    for (const QLineEdit* field : screen->findChildren<QLineEdit*>()) check(QStringLiteral("field"), field->placeholderText());
    const AnalyzerItemModel& items = screen->table()->itemModel();
    for (int column = 0; column < items.columnCount(); ++column) {
        check(QStringLiteral("column"), items.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString());
    }
    for (int row = 0; row < items.rowCount(); ++row) check(QStringLiteral("kind"), items.index(row, AnalyzerItemModel::kind).data().toString());
    QMenu entryMenu;
    screen->table()->fillContextMenu(entryMenu, {1});
    for (const QAction* action : entryMenu.actions()) check(QStringLiteral("entry menu"), action->text());
    QMenu emptyMenu;
    screen->table()->fillContextMenu(emptyMenu, {});
    for (const QAction* action : emptyMenu.actions()) check(QStringLiteral("table menu"), action->text());
    screen.reset();
    QCoreApplication::removeTranslator(&marking);
    EXPECT_TRUE(unmarked.isEmpty()) << unmarked.join(QLatin1Char('\n')).toStdString();
}

// Texts with a count read in the singular for one and in the plural otherwise.
TEST_F(ScreenFixture, CountsReadInTheSingularForOne) {
    host.currentTree = testing::makeTree("/r", {{"one", 0, F::directory},     // 1
                                                {"a.txt", 1, {}, 10},         // 2
                                                {"sub", 1, F::directory},     // 3
                                                {"two", 0, F::directory},     // 4
                                                {"b.txt", 4, {}, 10},         // 5
                                                {"c.txt", 4, {}, 10},         // 6
                                                {"d", 4, F::directory},       // 7
                                                {"e", 4, F::directory}});     // 8
    model.reset();
    DiskAnalyzerView screen(host, model);
    screen.resize(1100, 700);
    screen.show();
    auto shownFacts = [&] {
        QString all;
        for (const QLabel* label : screen.findChild<SelectionDetail*>()->findChildren<QLabel*>()) {
            QTextDocument document;
            document.setHtml(label->text());
            all += document.toPlainText() + QLatin1Char('\n');
        }
        return all;
    };
    auto* count = screen.findChild<QToolButton*>("basketItems");
    QStringList depths;
    for (QAction* level : screen.findChild<QMenu*>("chartDepthMenu")->actions()) depths << level->text();
    EXPECT_EQ(depths.mid(0, 2), (QStringList{"1 level", "2 levels"}));

    struct Case {
        const char* name;
        std::function<void()> act;
        std::function<QString()> shown;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"basket of one", [&] { model.addToBasket({"/r/a.txt"}); }, [&] { return count->text(); }, "1 item in basket"},
        {"basket of two", [&] { model.addToBasket({"/r/b.txt"}); }, [&] { return count->text(); }, "2 items in basket"},
        {"one file, one folder", [&] { model.setSelection({1}); }, shownFacts, "1 file, 1 folder"},
        {"two files, two folders", [&] { model.setSelection({4}); }, shownFacts, "2 files, 2 folders"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.act();
        EXPECT_TRUE(c.shown().contains(c.expected)) << c.shown().toStdString();
    }
}

// The basket's list: every path with its icon, cut at its head when long,
// and its own remove button; removing keeps the list open until the last
// path goes, which takes the bar and the list away.
TEST_F(ScreenFixture, BasketListRemovesPathsOneByOneWhileItStaysOpen) {
    const std::string longPath = "/r/dir/" + std::string(120, 'n') + "/the-end-of-a-long-path.txt";
    host.currentTree = testing::makeTree("/r", {{"a&b", 0, {}, 10}, {"dir", 0, F::directory}, {"c.txt", 2, {}, 5}});
    model.reset();
    DiskAnalyzerView screen(host, model);
    screen.resize(1100, 700);
    screen.show();
    model.addToBasket({"/r/a&b", "/r/dir", longPath});
    auto* bar = screen.findChild<BasketBar*>();
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(bar->isVisible());
    screen.findChild<QToolButton*>("basketItems")->click();
    BasketItemList* list = bar->itemList();
    ASSERT_TRUE(list->isVisible());
    EXPECT_EQ(list->size(), QSize(BasketItemList::listWidth, BasketItemList::listHeight));

    auto rows = [&] {
        std::vector<QWidget*> shown;
        for (QWidget* row : list->findChildren<QWidget*>("basketRow")) {
            if (row->isVisibleTo(list)) shown.push_back(row);
        }
        return shown;
    };
    auto pathsShown = [&] {
        QStringList paths;
        for (QWidget* row : rows()) paths << row->property("path").toString();
        return paths;
    };
    ASSERT_EQ(pathsShown(), (QStringList{"/r/a&b", "/r/dir", QString::fromStdString(longPath)}));
    for (QWidget* row : rows()) {
        auto* text = row->findChild<QLabel*>("basketPath");
        ASSERT_NE(text, nullptr);
        const QString path = row->property("path").toString();
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(text->toolTip(), path);
        EXPECT_EQ(text->textFormat(), Qt::PlainText);
        if (path.size() > 100) {
            EXPECT_TRUE(text->text().startsWith(QChar(0x2026))) << text->text().toStdString();
            EXPECT_TRUE(text->text().endsWith("the-end-of-a-long-path.txt"));
        } else {
            EXPECT_EQ(text->text(), path);  // "&" as written, no shortcut mark
        }
        auto* remove = row->findChild<QToolButton*>("basketRemove");
        ASSERT_NE(remove, nullptr);
        EXPECT_EQ(remove->accessibleName(), "Remove from basket");
        EXPECT_FALSE(remove->icon().isNull());
    }
    ASSERT_FALSE(testing::saveScreenshot(*list, QStringLiteral("disk-explorer-basket")).isEmpty());

    rows()[1]->findChild<QToolButton*>("basketRemove")->click();
    EXPECT_EQ(model.basket(), (std::vector<std::string>{"/r/a&b", longPath}));
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(pathsShown(), (QStringList{"/r/a&b", QString::fromStdString(longPath)}));
    rows()[0]->findChild<QToolButton*>("basketRemove")->click();
    EXPECT_TRUE(list->isVisible());
    rows()[0]->findChild<QToolButton*>("basketRemove")->click();
    EXPECT_TRUE(model.basket().empty());
    EXPECT_FALSE(list->isVisible());
    EXPECT_FALSE(bar->isVisible());
    testing::spinEvents(20);  // the removed rows go without harm
}

// A small real folder, scanned, shown in both chart styles.
TEST_F(ScreenFixture, RendersARealScanInBothChartStyles) {
    kestrune::testing::TemporaryDirectory folder;
    auto sparse = [&](const std::string& relative, off_t size) {
        const std::string path = kestrune::testing::writeFile(folder / relative, "x");
        ASSERT_EQ(truncate(path.c_str(), size), 0);
        const int fd = open(path.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        // Real blocks, so sizes on disk show as well.
        ASSERT_EQ(posix_fallocate(fd, 0, size), 0);
        close(fd);
    };
    sparse("Projects/stellwick/build/app.o", 3'000'000);
    sparse("Projects/stellwick/src/main.cpp", 200'000);
    sparse("Projects/notes.md", 400'000);
    sparse("Photos/2025/beach.jpg", 4'500'000);
    sparse("Photos/2025/hills.jpg", 3'200'000);
    sparse("Photos/2024/snow.png", 2'100'000);
    sparse("Music/album/track01.mp3", 5'000'000);
    sparse("Music/album/track02.mp3", 4'200'000);
    sparse("Movies/holiday.mp4", 9'000'000);
    sparse("Downloads/installer.deb", 2'500'000);
    sparse("Downloads/archive.zip", 1'800'000);
    sparse("report.pdf", 900'000);
    kestrune::testing::makeFolders(folder / "Empty");
    QImage shot(400, 200, QImage::Format_RGB32);
    shot.fill(Qt::darkCyan);
    ASSERT_TRUE(shot.save(QString::fromStdString(folder / "Photos/shot.png")));

    auto scanned = kestrune::FileScanner().scan(folder.path());
    ASSERT_TRUE(scanned);
    host.currentTree = std::make_shared<const kestrune::ScanTree>(std::move(*scanned));
    model.reset();
    DiskAnalyzerView screen(host, model);
    screen.resize(1280, 800);
    screen.show();
    // The selected file's thumbnail replaces its icon once decoded.
    model.select(*host.currentTree->index(folder / "Photos/shot.png"));
    auto* preview = screen.findChild<QLabel*>("selectionPreview");
    ASSERT_NE(preview, nullptr);
    ASSERT_TRUE(testing::waitUntil([&] { return preview->pixmap().size() == QSize(72, 36); }));
    model.setExpanded({0, *host.currentTree->index(folder / "Photos")});
    model.select(*host.currentTree->index(folder / "Movies/holiday.mp4"));
    EXPECT_GT(screen.table()->itemModel().rowCount(), 6);
    ASSERT_FALSE(testing::saveScreenshot(screen, QStringLiteral("disk-explorer")).isEmpty());
    host.setShowsSunburst(false);
    model.setHighlightCategory(kestrune::FileCategory::image);
    ASSERT_FALSE(testing::saveScreenshot(screen, QStringLiteral("disk-explorer-treemap")).isEmpty());
}

}  // namespace
}  // namespace stellwick
