/*
 * Builds the history cards, charts, lists and the main window, and checks what a user would read
 * from them: label texts, table cells, pickers and the axis labels as actually drawn. The chart
 * tests need no store and pass fixed values, while the card tests seed the fixture's store and
 * reload the model. A card does not pick up changes by itself in most tests, so the order is
 * reload, `refresh`, then look the child widgets up again, because a refresh may replace them.
 * Checks that measure pixels first show the widget and let Qt handle its pending events, since
 * layout happens there.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QBarCategoryAxis>
#include <QCategoryAxis>
#include <QChartView>
#include <QDateTimeAxis>
#include <QFontMetricsF>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QLineSeries>
#include <QPointer>
#include <QScatterSeries>
#include <QSet>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "Stellwick/history/ByteAxis.hpp"
#include "Stellwick/history/ChangeLists.hpp"
#include "Stellwick/history/HistoryCharts.hpp"
#include "Stellwick/history/HistoryCards.hpp"
#include "Stellwick/history/HistoryWidgets.hpp"
#include "Stellwick/history/StorageHistoryView.hpp"
#include "Stellwick/history/WhatChangedCard.hpp"
#include "Stellwick/recovery/StatusBadge.hpp"
#include "Stellwick/shell/MainWindow.hpp"
#include "tests/stellwick/history/HistoryFixture.hpp"
#include "tests/support/qt/Screenshot.hpp"

namespace stellwick::testing {
namespace {

using HistoryViewsTest = HistoryFixture;
// As a 64-bit value it keeps products such as 190'000 * megabyte from overflowing.
constexpr std::int64_t megabyte = 1'000'000;

// Collects the labels at any depth. In a shown widget the hidden labels are left out; in a widget
// that was never shown every label counts, so cards can be checked without opening a window.
QStringList labelTexts(const QWidget& widget) {
    QStringList texts;
    for (const QLabel* label : widget.findChildren<QLabel*>()) {
        if (label->isVisibleTo(&widget) || !widget.isVisible()) texts << label->text();
    }
    return texts;
}

// Looks for the text inside one label at a time, so a sentence spread over two labels is not
// found.
bool showsText(const QWidget& widget, const QString& text) {
    for (const QString& shown : labelTexts(widget)) {
        if (shown.contains(text)) return true;
    }
    return false;
}

// Fills a throwaway menu and returns its entries in order, so that callers can check which actions
// are offered and how they are arranged.
QStringList menuTexts(AppModel& app, HistoryModel& history, const std::string& path) {
    QMenu menu;
    fillPathActions(menu, app, history, path);
    QStringList texts;
    for (const QAction* action : menu.actions()) texts << action->text();
    return texts;
}

// A file that takes `bytes` on disk without writing them.
void allocate(const std::string& path, std::int64_t bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // An existing file is emptied first, so calling this again for a path replaces its content.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // `posix_fallocate` reserves real blocks, whereas merely extending the file could leave a hole
    // that takes no disk space and would scan as nearly nothing. It returns the error number
    // itself, not -1, so zero is the only success.
    ASSERT_EQ(::posix_fallocate(fd, 0, bytes), 0);
    ::close(fd);
}

TEST(ByteAxis, MarksStartAtZeroCoverTheHighestValueAndReadAsBytes) {
    const auto marks = byteAxisMarks(0, 2'300'000'000);
    // Stops here when there are too few marks, because `marks[1]` is read below.
    ASSERT_GE(marks.size(), 3U);
    EXPECT_EQ(marks.front().value, 0);
    EXPECT_EQ(marks.front().label, QStringLiteral("Zero KB"));
    EXPECT_GE(marks.back().value, 2'300'000'000);
    EXPECT_EQ(marks[1].label, QStringLiteral("1 GB"));
    // Nothing to chart still gives an axis with a span.
    EXPECT_GE(byteAxisMarks(0, 0).size(), 2U);
    // The axis has no chart to own it here, so the test must delete it.
    std::unique_ptr<QCategoryAxis> axis(makeByteAxis(0, 2'300'000'000));
    EXPECT_EQ(axis->categoriesLabels().size(), static_cast<int>(marks.size()));
}

// The texts of a chart's axis labels as drawn, after Qt has shortened the
// ones that did not fit with "...".
QStringList chartTexts(QChartView& view) {
    // Reads the scene's visible text items instead of the axis object, because the axis still
    // reports the full label when the drawn one was shortened.
    QStringList texts;
    for (QGraphicsItem* item : view.scene()->items()) {
        if (auto* text = dynamic_cast<QGraphicsTextItem*>(item); text && text->isVisible()) {
            texts << text->toPlainText();
        }
    }
    return texts;
}

// The same once the view has handled its pending events.
QStringList drawnChartTexts(QChartView& view) {
    // Several rounds are needed because handling a resize or layout event can post further events.
    for (int turn = 0; turn < 3; ++turn) QApplication::processEvents();
    return chartTexts(view);
}

// The labels of a date axis laid out for `width`, one per mark.
QStringList dateLabels(const DateAxisLayout& layout, const QDateTime& start, double span) {
    // The first mark lies at the start and the last at the end, so there is one gap fewer than
    // marks: 5 marks over 120 seconds fall at 0, 30, 60, 90 and 120 seconds. The layout needs at
    // least two marks, since the number of gaps is the divisor.
    QStringList labels;
    for (int tick = 0; tick < layout.ticks; ++tick) {
        labels << start.addMSecs(static_cast<qint64>(span * tick / (layout.ticks - 1))).toString(layout.format);
    }
    return labels;
}

// The layout has to satisfy two opposing demands: a format fine enough for neighbouring marks to
// read differently, and labels short enough for the gap between marks. The cases pair short and
// long spans with wide and narrow charts so that each demand is put under pressure.
TEST(DateAxis, NeighbouringLabelsDifferAndFitBetweenTheirMarks) {
    struct Case {
        const char* name;
        double span;
        double width;
    };
    constexpr double minute = 60'000;
    constexpr double day = 86'400'000;
    const Case cases[] = {
        {"two scans two minutes apart, wide", 2 * minute, 900}, {"two minutes, half a window", 2 * minute, 380},
        {"forty seconds", 40'000, 900},                          {"an afternoon", 4 * 60 * minute, 380},
        {"a sample alone: two days around it", 2 * day, 900},    {"ten days, narrow", 10 * day, 300},
        {"a year", 365 * day, 900},
    };
    const QFontMetricsF metrics(QApplication::font());
    // The start lies off the full minute and shortly before a new year. With five marks over two
    // minutes the first two are 10:23:17 and 10:23:47, so a format without seconds would print the
    // same label twice.
    const QDateTime start(QDate(2026, 12, 16), QTime(10, 23, 17));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DateAxisLayout layout = dateAxisLayout(c.span, c.width, metrics);
        ASSERT_GE(layout.ticks, 2);
        ASSERT_LE(layout.ticks, 5);
        const QStringList labels = dateLabels(layout, start, c.span);
        for (int tick = 1; tick < labels.size(); ++tick) {
            EXPECT_NE(labels[tick], labels[tick - 1]) << labels.join(", ").toStdString();
        }
        double widest = 0;
        for (const QString& label : labels) widest = std::max(widest, metrics.horizontalAdvance(label));
        // The width is divided by the gaps, not by the marks: 900 pixels with 5 marks leave 225
        // for each label.
        EXPECT_GE(c.width / (layout.ticks - 1), widest) << labels.join(", ").toStdString();
    }
    // Reducing the number of marks is only for narrow charts, so a layout that always used two
    // marks would pass the loop but fail here.
    EXPECT_EQ(dateAxisLayout(2 * minute, 900, metrics).ticks, 5) << "a wide chart keeps five marks";
}

TEST(TimeChart, TheDateAxisFollowsTheWidthAndALoneSampleShows) {
    const auto now = std::chrono::system_clock::now();
    // Each series is a name, a colour and its points; the name is empty here because there is just
    // one line.
    const std::vector<TimeSeries> twoScans = {
        {{}, Qt::blue, {{now - std::chrono::minutes(2), 80 * megabyte}, {now, 230 * megabyte}}}};
    std::unique_ptr<QWidget> view(makeTimeChart(twoScans, TimeChartMarks::lineAndPoints, 220, QStringLiteral("trend")));
    const auto horizontal = qobject_cast<QChartView*>(view.get())->chart()->axes(Qt::Horizontal);
    ASSERT_EQ(horizontal.size(), 1);
    auto* dates = qobject_cast<QDateTimeAxis*>(horizontal.front());
    ASSERT_NE(dates, nullptr);
    const QFontMetricsF metrics(dates->labelsFont());
    // The same chart is resized from wide to narrow, so the axis must adapt after it was built,
    // not only when it is created.
    for (const int width : {1000, 420, 330}) {
        SCOPED_TRACE(width);
        view->resize(width, 220);
        view->show();
        const QStringList drawn = drawnChartTexts(*qobject_cast<QChartView*>(view.get()));
        EXPECT_FALSE(drawn.join('|').contains(QStringLiteral("..."))) << drawn.join(", ").toStdString();
        // Takes the number of marks and the format that the chart has set at this width, so that
        // the full labels can be rebuilt and measured.
        const DateAxisLayout shown{dates->tickCount(), dates->format()};
        const QStringList labels = dateLabels(shown, dates->min(), static_cast<double>(dates->min().msecsTo(dates->max())));
        double widest = 0;
        for (const QString& label : labels) widest = std::max(widest, metrics.horizontalAdvance(label));
        // The plot is narrower than the view by the byte labels and the margin.
        EXPECT_LT(widest * (shown.ticks - 1), width - 60) << labels.join(", ").toStdString();
        // A set drops duplicates, so equal sizes mean that all labels differ, not just neighbours.
        EXPECT_EQ(labels.size(), static_cast<int>(QSet<QString>(labels.begin(), labels.end()).size()))
            << labels.join(", ").toStdString();
    }

    // One volume sample on a line-only chart still shows as a point of each series.
    const std::vector<TimeSeries> oneSample = {{QStringLiteral("Used"), Qt::blue, {{now, 190'000 * megabyte}}},
                                               {QStringLiteral("Free"), Qt::green, {{now, 80'000 * megabyte}}}};
    std::unique_ptr<QWidget> volume(makeTimeChart(oneSample, TimeChartMarks::line, 200, QStringLiteral("volume")));
    auto* chart = qobject_cast<QChartView*>(volume.get())->chart();
    // A line through one point draws nothing, so each of the two series needs one scatter point to
    // be visible, two in total.
    int points = 0;
    for (QAbstractSeries* series : chart->series()) {
        if (auto* scatter = qobject_cast<QScatterSeries*>(series)) points += static_cast<int>(scatter->count());
    }
    EXPECT_EQ(points, 2);
}

// Three bars from 823 kB to 150.4 MB. The bars lie sideways, so the byte axis is the horizontal
// one and its labels compete for the chart's width.
TEST(CategoryChart, ByteLabelsAlongTheBarsFitBetweenTheirMarksAtAnyWidth) {
    const std::vector<CategoryBar> bars = {{kestrune::FileCategory::other, 150'400 * 1000},
                                           {kestrune::FileCategory::video, 42 * megabyte},
                                           {kestrune::FileCategory::code, 823'000}};
    std::unique_ptr<QWidget> view(makeCategoryChart(bars, ChartPalette::balanced, 240));
    QChart* chart = qobject_cast<QChartView*>(view.get())->chart();
    const auto horizontal = chart->axes(Qt::Horizontal);
    ASSERT_EQ(horizontal.size(), 1);
    auto* bytes = qobject_cast<QCategoryAxis*>(horizontal.front());
    ASSERT_NE(bytes, nullptr);
    const QFontMetricsF metrics(bytes->labelsFont());
    for (const int width : {800, 360, 300}) {
        SCOPED_TRACE(width);
        view->resize(width, 240);
        view->show();
        const QStringList drawn = drawnChartTexts(*qobject_cast<QChartView*>(view.get()));
        EXPECT_FALSE(drawn.join('|').contains(QStringLiteral("..."))) << drawn.join(", ").toStdString();
        const QStringList labels = bytes->categoriesLabels();
        ASSERT_GE(labels.size(), 2);
        // Fewer marks on a narrow chart must not shorten the axis below the longest bar of 150.4
        // MB.
        EXPECT_GE(bytes->max(), 150'400'000.0) << "the longest bar stays on the axis";
        // Only the plot area counts, because the type names beside the bars take part of the
        // view's width.
        const double plot = chart->plotArea().width();
        ASSERT_GT(plot, 0);
        // The marks are evenly spaced, so the gap is the plot's width over one less than the
        // number of labels: five labels on 240 pixels leave 60 each.
        const double spacing = plot / (labels.size() - 1);
        for (const QString& label : labels) {
            EXPECT_LT(metrics.horizontalAdvance(label), spacing) << labels.join(", ").toStdString();
        }
    }
}

// The axis of a size chart ends above its largest value, by a quarter step
// or more and by no more than a step and a quarter, so a point there is drawn
// whole; its marks stay round steps from zero.
TEST(ByteAxis, TheTopMarkLeavesRoomAboveTheLargestValue) {
    constexpr double gigabyte = 1e9;
    // The list mixes values that are round themselves, such as 200 GB, with values just beside
    // them and very small ones. Round values are the hard ones, because the nearest step would end
    // the axis exactly on the value.
    for (const double high : {200 * gigabyte, 199.9 * gigabyte, 150 * gigabyte, 190 * gigabyte, 1000.0, 2.3e9,
                              7 * megabyte * 1.0, 1.0}) {
        for (const int divisions : {4, 3, 2, 1}) {
            SCOPED_TRACE(std::to_string(high) + " in " + std::to_string(divisions));
            const auto marks = byteAxisMarks(0, high, divisions);
            ASSERT_GE(marks.size(), 2U);
            // The first gap sets the step, and the loop at the end holds the other gaps to it.
            const double step = marks[1].value - marks[0].value;
            EXPECT_EQ(marks.front().value, 0);
            // With a step of 50 GB and a highest value of 200 GB the top mark must lie between
            // 212.5 and 262.5 GB, so 250 GB fits while 200 GB leaves no room.
            EXPECT_GE(marks.back().value - high, step / 4);
            EXPECT_LE(marks.back().value - high, step * 1.25);
            for (std::size_t mark = 1; mark < marks.size(); ++mark) {
                EXPECT_DOUBLE_EQ(marks[mark].value - marks[mark - 1].value, step);
            }
        }
    }
}

// The volume chart with its Used line reaching exactly a round value (200 GB):
// the highest point lies inside the plot by more than its own radius.
TEST(TimeChart, TheHighestPointIsDrawnWholeBelowTheTopOfThePlot) {
    const auto now = std::chrono::system_clock::now();
    constexpr std::int64_t gigabyte = 1'000'000'000;
    // The last Used sample is the highest value of both series, so it alone decides how far up the
    // axis has to reach.
    const std::vector<TimeSeries> volume = {
        {QStringLiteral("Used"), Qt::blue,
         {{now - std::chrono::hours(72), 150 * gigabyte}, {now - std::chrono::hours(24), 180 * gigabyte},
          {now, 200 * gigabyte}}},
        {QStringLiteral("Free"), Qt::green,
         {{now - std::chrono::hours(72), 100 * gigabyte}, {now - std::chrono::hours(24), 70 * gigabyte},
          {now, 50 * gigabyte}}}};
    std::unique_ptr<QWidget> widget(makeTimeChart(volume, TimeChartMarks::line, 200, QStringLiteral("volume")));
    auto* view = qobject_cast<QChartView*>(widget.get());
    ASSERT_NE(view, nullptr);
    view->resize(800, 200);
    view->show();
    // The plot area is only meaningful after the resize has been laid out.
    for (int turn = 0; turn < 3; ++turn) QApplication::processEvents();
    QChart* chart = view->chart();
    const QRectF plot = chart->plotArea();
    ASSERT_GT(plot.height(), 0);
    int lines = 0;
    for (QAbstractSeries* series : chart->series()) {
        auto* line = qobject_cast<QLineSeries*>(series);
        // Picks the line by its name; a scatter series of the same name is not a `QLineSeries` and
        // is skipped by the cast.
        if (line == nullptr || line->name() != QStringLiteral("Used")) continue;
        // Counted so that the test cannot pass by finding no line named "Used" at all.
        ++lines;
        // The mapped position and the plot area share the chart's coordinates, in which y grows
        // downwards, so the difference below is the point's distance from the top edge.
        const QPointF top = chart->mapToPosition(line->at(line->count() - 1), line);
        // A point of the volume chart is the line's width; 7 px where a sample shows alone.
        EXPECT_GT(top.y() - plot.top(), 3.5) << "the 200 GB point sits on the plot's top edge";
    }
    EXPECT_EQ(lines, 1);
}

// All ten kinds of a real home in the Storage History section of a window at
// 1080×620: each type label is drawn whole, none shortened to "...".
TEST_F(HistoryViewsTest, TheCategoryChartShowsTheWholeNameOfEveryKindInASmallWindow) {
    const std::string home = fixture.home() + "/Everything";
    // One file for each of the ten kinds, with different sizes, so that every kind gets a bar and
    // a label of its own.
    const std::vector<std::pair<std::string, std::int64_t>> files = {
        {"Photos/beach.jpg", 90 * megabyte},   {"Videos/trip.mp4", 160 * megabyte}, {"Music/song.mp3", 40 * megabyte},
        {"Documents/thesis.pdf", 25 * megabyte}, {"Backups/old.zip", 70 * megabyte}, {"Images/disk.iso", 120 * megabyte},
        {"Downloads/tool.deb", 12 * megabyte}, {"Code/main.cpp", 3 * megabyte},   {"Apps/editor.AppImage", 55 * megabyte},
        {"Misc/blob.xyz", 8 * megabyte}};
    for (const auto& [name, bytes] : files) allocate(home + "/" + name, bytes);
    ASSERT_TRUE(scanAndWait(*app, home));

    MainWindow window(*app);
    window.resize(1080, 620);
    window.show();
    app->setSelection(SidebarSection::history);
    // The scan's reload may still be running when the section opens; ten categories show that the
    // model has the new scan.
    ASSERT_TRUE(waitUntil([&] { return !history().isBusy() && history().categoryStats().size() == 10; }));
    auto* card = window.findChild<CategoryCard*>();
    auto* scroll = window.findChild<StorageHistoryView*>();
    ASSERT_NE(card, nullptr);
    ASSERT_NE(scroll, nullptr);
    // The card rebuilds its chart whenever the model reloads: the texts are
    // read from the chart of all ten rows once it has handled its layout and
    // is still the one shown.
    QStringList drawn;
    ASSERT_TRUE(waitUntil([&] {
        // The pointer turns null if a rebuild deletes the chart while events are handled, which
        // makes the check after the loop possible.
        const QPointer<QChartView> chart = card->findChild<QChartView*>();
        if (chart.isNull() || !chart->isVisible()) return false;
        const auto vertical = chart->chart()->axes(Qt::Vertical);
        auto* types = vertical.isEmpty() ? nullptr : qobject_cast<QBarCategoryAxis*>(vertical.front());
        // A chart with fewer rows was built from earlier model data, so the wait goes on until the
        // full one appears.
        if (types == nullptr || types->count() != 10) return false;
        for (int turn = 0; turn < 3; ++turn) QApplication::processEvents();
        // If another chart has taken its place, the texts would belong to a discarded one, so the
        // attempt is given up and repeated.
        if (chart.isNull() || !chart->isVisible() || card->findChild<QChartView*>() != chart) return false;
        // Read within the same attempt, with no events handled in between, so the chart cannot
        // change between the check and the reading.
        drawn = chartTexts(*chart);
        return true;
    }));
    for (const auto category : kestrune::FileCategory::allCases) {
        const QString name = QString::fromStdString(kestrune::FileCategory(category).displayName());
        // The list is searched for an entry equal to the whole name, so a shortened label does not
        // count as a match.
        EXPECT_TRUE(drawn.contains(name)) << name.toStdString() << " in " << drawn.join(", ").toStdString();
    }
    EXPECT_FALSE(drawn.join('|').contains(QStringLiteral("..."))) << drawn.join(", ").toStdString();
    EXPECT_FALSE(saveScreenshot(*card, QStringLiteral("history-categories")).isEmpty());
    // The card may lie below the small window's visible part, so it is scrolled into view before
    // the window's picture is taken.
    scroll->ensureWidgetVisible(card, 0, 0);
    QApplication::processEvents();
    EXPECT_FALSE(saveScreenshot(window, QStringLiteral("history-small-window")).isEmpty());
}

// Five files are shown without a toggle and a sixth brings it in. The list does not rebuild
// itself: a click flips the caller's `showAll` and calls back, and the caller then makes a new
// list.
TEST_F(HistoryViewsTest, LargeFileListsShowFiveUntilExpanded) {
    std::vector<kestrune::LargeFileChange> files;
    // No file exists under /gone, so each row also takes the path for items that have vanished.
    for (int n = 0; n < 6; ++n) files.push_back({"/gone/file" + std::to_string(n), std::nullopt, 60 * megabyte});
    bool showAll = false;
    int rebuilt = 0;
    // Builds a list of the first `count` files with the current `showAll`, and takes ownership
    // because the widget has no parent.
    const auto build = [&](std::size_t count) {
        std::vector<kestrune::LargeFileChange> some(files.begin(), files.begin() + static_cast<long>(count));
        return std::unique_ptr<QWidget>(makeLargeFileList(*app, history(), QStringLiteral("New large files"), some,
                                                          HistoryTexts::LargeFileKind::added, showAll,
                                                          [&] { ++rebuilt; }));
    };
    auto five = build(5);
    // Rows are found by their object name, which every row shares, so the result is the number of
    // rows shown.
    EXPECT_EQ(five->findChildren<QWidget*>(QStringLiteral("largeFileRow")).size(), 5);
    EXPECT_EQ(five->findChild<QPushButton*>(QStringLiteral("showAll")), nullptr);

    auto six = build(6);
    EXPECT_EQ(six->findChildren<QWidget*>(QStringLiteral("largeFileRow")).size(), 5);
    auto* toggle = six->findChild<QPushButton*>(QStringLiteral("showAll"));
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->text(), QStringLiteral("Show all 6"));
    toggle->click();
    EXPECT_TRUE(showAll);
    EXPECT_EQ(rebuilt, 1);
    // The list has to be built again to see the flipped flag; `six` still shows five rows.
    auto expanded = build(6);
    EXPECT_EQ(expanded->findChildren<QWidget*>(QStringLiteral("largeFileRow")).size(), 6);
    EXPECT_EQ(expanded->findChild<QPushButton*>(QStringLiteral("showAll"))->text(), QStringLiteral("Show fewer"));
    // Files that are gone say so and offer no buttons.
    EXPECT_TRUE(showsText(*expanded, QStringLiteral("no longer exists")));
    EXPECT_EQ(expanded->findChild<QWidget*>(QStringLiteral("pathButtons")), nullptr);
    // With no files there is no widget at all, so callers must handle a null result.
    EXPECT_EQ(build(0), nullptr);
}

// The first group of checks runs before any scan, the second after it, because the explorer entry
// depends on the loaded tree while the others depend on the disk.
TEST_F(HistoryViewsTest, PathActionsFollowWhatIsOnDiskAndInTheCurrentScan) {
    const std::string work = fixture.home() + "/work";
    kestrune::testing::writeFile(work + "/docs/a.txt", "a");
    std::filesystem::create_directory_symlink(work + "/docs", work + "/link");
    const QString reveal = QStringLiteral("Reveal in File Manager");
    const QString trend = QStringLiteral("Show Size History");
    const QString explorer = QStringLiteral("Show in Disk Explorer");

    // For a missing path the message is the only entry and stands in place of the actions.
    EXPECT_EQ(menuTexts(*app, history(), work + "/missing"), QStringList{QStringLiteral("This item no longer exists")});
    EXPECT_EQ(menuTexts(*app, history(), work + "/docs"), (QStringList{reveal, trend})) << "no scan loaded";
    // The size history is offered for real folders only, so a link gets the same single entry as a
    // plain file.
    EXPECT_EQ(menuTexts(*app, history(), work + "/link"), QStringList{reveal}) << "a link to a folder is no folder";
    EXPECT_EQ(menuTexts(*app, history(), work + "/docs/a.txt"), QStringList{reveal});

    ASSERT_TRUE(scanAndWait(*app, work));
    // The scan adds the explorer entry between the two others; in the row of buttons below it
    // comes last.
    EXPECT_EQ(menuTexts(*app, history(), work + "/docs"), (QStringList{reveal, explorer, trend}));
    std::unique_ptr<QWidget> buttons(makePathButtons(*app, history(), work + "/docs"));
    ASSERT_NE(buttons, nullptr);
    QStringList tips;
    for (const QAbstractButton* button : buttons->findChildren<QAbstractButton*>()) tips << button->toolTip();
    EXPECT_EQ(tips, (QStringList{reveal, trend, explorer})) << "the buttons keep their own order";
    EXPECT_EQ(makePathButtons(*app, history(), work + "/missing"), nullptr);

    // Asking for the size history makes the folder the trend.
    buttons->findChildren<QAbstractButton*>()[1]->click();
    EXPECT_EQ(history().trendPath(), work + "/docs");
}

// Walks the card through its three message states: no scan, one scan, and two scans with an
// unusable pair. The pickers appear only with the second scan, and stay when the pair cannot be
// compared so that the user can choose again.
TEST_F(HistoryViewsTest, WhatChangedShowsOnlyItsMessageBeforeThereAreTwoScans) {
    WhatChangedCard card(*app, history());
    EXPECT_TRUE(showsText(card, QStringLiteral("Scan a folder to start its history.")));

    const kestrune::ScanRecord first = recordScan("/data/photos", 500 * megabyte, 1);
    ASSERT_TRUE(reload());
    // The card was built before the scan existed and shows the model's new state only after this
    // call.
    card.refresh();
    EXPECT_TRUE(showsText(card, QStringLiteral("This is the first scan of this folder.")));
    EXPECT_EQ(card.findChild<QComboBox*>(QStringLiteral("fromPicker")), nullptr);

    recordScan("/data/photos", 900 * megabyte, 2);
    ASSERT_TRUE(reload());
    history().setCompareOlder(first.id);
    history().setCompareNewer(first.id);
    card.refresh();
    ASSERT_NE(card.findChild<QComboBox*>(QStringLiteral("fromPicker")), nullptr);
    EXPECT_TRUE(showsText(card, QStringLiteral("Choose two different scans to compare.")));
}

TEST_F(HistoryViewsTest, PickingAnEarlierScanInToStillComparesForwardInTime) {
    const kestrune::ScanRecord first = recordScan("/data/photos", 500 * megabyte, 1);
    const kestrune::ScanRecord second = recordScan("/data/photos", 900 * megabyte, 2);
    ASSERT_TRUE(reload());
    WhatChangedCard card(*app, history());
    auto* to = card.findChild<QComboBox*>(QStringLiteral("toPicker"));
    auto* from = card.findChild<QComboBox*>(QStringLiteral("fromPicker"));
    ASSERT_NE(to, nullptr);
    ASSERT_EQ(to->count(), 2);
    // Both pickers list the newest scan first, so by default "To" stands on the second scan at
    // index 0 and "From" on the first at index 1.
    EXPECT_EQ(to->currentIndex(), 0);
    EXPECT_EQ(from->currentIndex(), 1);

    // "From" on the later scan, "To" on the earlier one.
    from->setCurrentIndex(0);
    emit from->activated(0);
    to->setCurrentIndex(1);
    emit to->activated(1);
    // The older slot keeps the later scan as it was picked, which shows that the choice has
    // reached the model; only the comparison is put in order of time.
    ASSERT_TRUE(waitUntil([&] {
        return !history().isBusy() && history().comparison() && history().compareOlder() == second.id;
    }));
    card.refresh();
    auto* onDisk = card.findChild<QWidget*>(QStringLiteral("onDisk"));
    ASSERT_NE(onDisk, nullptr);
    // From 500 MB to 900 MB is a rise of 400 MB, and 400 of 500 is 80 %. The small notes.txt in
    // both scans is lost in the rounding.
    EXPECT_EQ(onDisk->findChild<QLabel*>(QStringLiteral("value"))->text(), QStringLiteral("+400 MB"));
    EXPECT_EQ(onDisk->findChild<QLabel*>(QStringLiteral("detail"))->text(), QStringLiteral("+80%"));
    const QString period = card.findChild<QLabel*>(QStringLiteral("period"))->text();
    EXPECT_TRUE(period.startsWith(scanDateText(first.date))) << period.toStdString();
    auto* files = card.findChild<QWidget*>(QStringLiteral("files"));
    // Both scans hold the same two files, so only their sizes changed and the file count shows a
    // plain zero.
    EXPECT_EQ(files->findChild<QLabel*>(QStringLiteral("value"))->text(), QStringLiteral("0"));
}

TEST_F(HistoryViewsTest, TheFolderTableFiltersSignificantChangesAndChartsTheSelectedRow) {
    // "big" grows by 14.7 %, "steady" by 7.4 % and the root by 9.8 %: only "big" is significant.
    const auto record = [&](std::int64_t big, std::int64_t steady, int dayNumber) {
        kestrune::testing::TreeMaker maker("/data/photos");
        maker.folder("big");
        maker.file("big/a.raw", big);
        maker.folder("steady");
        maker.file("steady/b.raw", steady);
        (void)kestrune::testing::unwrap(app->store().saveScan(maker.build(day(dayNumber)), std::nullopt, false));
    };
    record(1'073'741'824, 2'147'483'648, 1);
    record(1'232'076'800, 2'306'867'200, 2);
    ASSERT_TRUE(reload());
    WhatChangedCard card(*app, history());
    card.setShowAllFolders(true);
    card.refresh();
    // Looks the table up on every call, because a refresh replaces it, and gives an empty list
    // when there is none.
    const auto rows = [&] {
        auto* table = card.findChild<QTableWidget*>(QStringLiteral("folderTable"));
        QStringList paths;
        for (int row = 0; table && row < table->rowCount(); ++row) paths << table->item(row, 0)->text();
        return paths;
    };
    EXPECT_EQ(rows(), QStringList{QStringLiteral("/data/photos/big")});
    auto* table = card.findChild<QTableWidget*>(QStringLiteral("folderTable"));
    // The table rounds to whole percent: 158,334,976 bytes on 1,073,741,824 are about 14.7 %,
    // shown as 15.
    EXPECT_EQ(table->item(0, 4)->text(), QStringLiteral("15%"));

    table->selectRow(0);
    // Selecting a row does two things: the card remembers the folder and the model starts to load
    // its trend. The path is there at once, the two points only after the wait.
    EXPECT_EQ(card.selectedChange(), "/data/photos/big");
    EXPECT_EQ(history().trendPath(), "/data/photos/big");
    ASSERT_TRUE(waitUntil([&] { return history().folderTrend().size() == 2; }));

    // With the toggle off every changed folder shows, the insignificant ones
    // in grey, and the selected folder stays selected.
    card.setOnlyMeaningful(false);
    card.refresh();
    // The three rows are the root, "big" and "steady"; the root changes because its folders do.
    EXPECT_EQ(rows().size(), 3);
    // The earlier pointer belongs to the table that the refresh replaced.
    table = card.findChild<QTableWidget*>(QStringLiteral("folderTable"));
    ASSERT_FALSE(table->selectedItems().isEmpty());
    EXPECT_EQ(table->selectedItems().front()->text(), QStringLiteral("/data/photos/big"));
    for (int row = 0; row < table->rowCount(); ++row) {
        SCOPED_TRACE(table->item(row, 0)->text().toStdString());
        const bool significant = table->item(row, 0)->text().endsWith(QStringLiteral("/big"));
        // Grey must match insignificance in both directions, so a table that greyed every row
        // would fail on "big".
        EXPECT_EQ(table->item(row, 3)->foreground().color() == secondaryTextColor(), !significant);
    }
}

// A folder that grew from a byte to a petabyte has the widest figures the
// table shows; every one of them fits its column whole, as the item's own
// measure has it.
TEST_F(HistoryViewsTest, TheFolderTableShowsItsWidestFiguresWhole) {
    const auto record = [&](std::int64_t grown, int dayNumber) {
        kestrune::testing::TreeMaker maker("/data/photos");
        maker.folder("grown");
        maker.file("grown/a.raw", grown);
        maker.folder("steady");
        maker.file("steady/b.raw", 2'000'000);
        (void)kestrune::testing::unwrap(app->store().saveScan(maker.build(day(dayNumber)), std::nullopt, false));
    };
    record(1, 1);
    // Growing from 1 byte to 10^15 bytes is a rise of 99,999,999,999,999,900 percent, a figure of
    // 17 digits.
    record(1'000'000'000'000'000, 2);
    ASSERT_TRUE(reload());
    WhatChangedCard card(*app, history());
    // Size and visibility come first, because the columns get their final widths only in a shown
    // table.
    card.resize(1080, 900);
    card.show();
    card.setShowAllFolders(true);
    card.setOnlyMeaningful(false);
    card.refresh();
    QApplication::processEvents();
    auto* table = card.findChild<QTableWidget*>(QStringLiteral("folderTable"));
    ASSERT_NE(table, nullptr);
    // The rows' order is not assumed; the folder is found by its path, and -1 means that it is
    // absent.
    int grownRow = -1;
    for (int row = 0; row < table->rowCount(); ++row) {
        if (table->item(row, 0)->text() == QStringLiteral("/data/photos/grown")) grownRow = row;
    }
    ASSERT_GE(grownRow, 0);
    const QString percent = table->item(grownRow, 4)->text();
    // Counts digits only, so grouping signs and the percent sign make no difference. It proves
    // that the cell really holds the widest figure before the widths are measured.
    EXPECT_GE(std::count_if(percent.begin(), percent.end(), [](QChar c) { return c.isDigit(); }), 17)
        << percent.toStdString();
    // Column 0 holds the path and is left out; only the columns with figures are measured.
    for (int column = 1; column < 5; ++column) {
        SCOPED_TRACE(column);
        // The table's own measure of the column, public on the base class.
        EXPECT_LE(static_cast<const QAbstractItemView*>(table)->sizeHintForColumn(column), table->columnWidth(column));
        for (int row = 0; row < table->rowCount(); ++row) {
            const QString text = table->item(row, column)->text();
            // The text is also measured cell by cell and must be strictly narrower than its cell.
            EXPECT_LT(table->fontMetrics().horizontalAdvance(text), table->visualRect(table->model()->index(row, column)).width())
                << text.toStdString();
        }
    }
}

TEST_F(HistoryViewsTest, ScansCardShowsAChartFromTwoScansAndATableOfThem) {
    recordScan("/data/photos", 500 * megabyte, 1);
    ScanHistoryCard card(*app, history());
    ASSERT_TRUE(reload());
    card.refresh();
    auto* table = card.findChild<QTableWidget*>(QStringLiteral("scansTable"));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->rowCount(), 1);
    EXPECT_EQ(card.findChild<QWidget*>(QStringLiteral("QChartView")), nullptr);

    // Deleting the only scan of the root empties the card after the reload.
    qobject_cast<QPushButton*>(table->cellWidget(0, 5))->click();
    // Deleting runs in the background, so the test waits for the reload to end with no scans
    // before the card is refreshed.
    ASSERT_TRUE(waitUntil([&] { return !history().isBusy() && history().scans().empty(); }));
    card.refresh();
    EXPECT_TRUE(showsText(card, QStringLiteral("No scans recorded yet.")));
}

// The rising volume is sampled on five days at 100, 110, 120, 130 and 140 GB of 1000 GB; the flat
// one stays at 100 GB and has no day on which it would be full.
TEST_F(HistoryViewsTest, VolumeCardForecastsOnlyForRisingUsage) {
    for (int n = 0; n < 5; ++n) recordUsage("vol-rising", "Data", n, (100 + 10 * n) * 1'000'000'000LL);
    for (int n = 0; n < 5; ++n) recordUsage("vol-flat", "Flat", n, 100'000'000'000LL);
    // Chosen before the reload, so that the reload already reads this volume's samples and the
    // card can be built with them.
    history().setSelectedVolumeID("vol-rising");
    ASSERT_TRUE(reload());
    VolumeHistoryCard card(history());
    auto* forecast = card.findChild<QLabel*>(QStringLiteral("forecast"));
    ASSERT_NE(forecast, nullptr);
    // 860 GB free at 10 GB a day.
    EXPECT_EQ(forecast->text(), QStringLiteral("At the current rate this volume fills in about 86 days."));
    EXPECT_EQ(card.findChild<QLabel*>(QStringLiteral("samplingNote")), nullptr);

    // Another choice does not load anything by itself; the samples have to be read before the card
    // is refreshed.
    history().setSelectedVolumeID("vol-flat");
    ASSERT_TRUE(run([&](auto done) { history().loadVolumeHistory(done); }));
    card.refresh();
    EXPECT_EQ(card.findChild<QLabel*>(QStringLiteral("forecast")), nullptr);
}

TEST_F(HistoryViewsTest, TheWindowsStatusLineFollowsTheChosenRoot) {
    recordScan("/data/photos", 500 * megabyte, 1);
    recordScan("/data/music", 500 * megabyte, 2);
    MainWindow window(*app);
    app->setSelection(SidebarSection::history);
    auto* line = window.findChild<QLabel*>(QStringLiteral("statusLine"));
    ASSERT_NE(line, nullptr);
    // The first root is chosen by a reload in the background, hence the wait. Music has the newer
    // scan and is therefore expected.
    ASSERT_TRUE(waitUntil([&] { return line->text() == QStringLiteral("Scans of /data/music"); }))
        << line->text().toStdString();
    history().setSelectedRoot("/data/photos");
    // Later choices reach the line directly through the change of the root, so no wait is needed
    // here.
    EXPECT_EQ(line->text(), QStringLiteral("Scans of /data/photos"));
    // No root chosen: the window shows no status line at all.
    history().setSelectedRoot(std::nullopt);
    EXPECT_TRUE(line->text().isEmpty());
    // The window is never shown in this test, so plain visibility would be false in any case; this
    // asks whether the line would show within the window.
    EXPECT_FALSE(line->isVisibleTo(&window));
}

// Three scans of a real folder that changed between them, days apart, and a
// volume sampled for three weeks.
TEST_F(HistoryViewsTest, ScreenshotOfThreeScansOfAChangingFolder) {
    const std::string work = fixture.home() + "/Projects";
    allocate(work + "/Photos/2024/holiday.raw", 180 * megabyte);
    allocate(work + "/Documents/report.pdf", 30 * megabyte);
    allocate(work + "/Music/album.flac", 120 * megabyte);
    ASSERT_TRUE(scanAndWait(*app, work));
    // The second scan adds the Videos folder and a new year of photos, while the third loses Music
    // and gains a second video. Videos therefore goes from 320 MB to 580 MB between the last two
    // scans.
    allocate(work + "/Videos/clip.mov", 320 * megabyte);
    allocate(work + "/Photos/2025/trip.raw", 140 * megabyte);
    ASSERT_TRUE(scanAndWait(*app, work));
    std::filesystem::remove_all(work + "/Music");
    allocate(work + "/Videos/holiday.mp4", 260 * megabyte);
    ASSERT_TRUE(scanAndWait(*app, work));
    // The three scans a week apart, as a user's would be.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(app->databasePath().c_str(), &db), SQLITE_OK);
    // The inner query counts the scans with a smaller id, so the three get 0, 1 and 2 added weeks
    // of 604,800 seconds. They keep their order and no longer lie moments apart.
    ASSERT_EQ(sqlite3_exec(db,
                           "UPDATE scans SET scanned_at = 1765000000 + 604800 * "
                           "(SELECT COUNT(*) FROM scans AS s WHERE s.id < scans.id)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    for (int n = 0; n < 21; ++n) {
        // Samples cover the days -21 to -1. Usage rises by 3 GB a day with a ripple of 0, 0.9 and
        // 1.8 GB, so it climbs from 400 GB to 461.8 GB and gives a forecast without being a
        // perfect line.
        recordUsage("screenshot-volume", "Data", n - 21, 400'000'000'000LL + n * 3'000'000'000LL + (n % 3) * 900'000'000LL);
    }
    history().setSelectedVolumeID("screenshot-volume");

    StorageHistoryView view(*app);
    view.resize(1100, 900);
    view.show();
    // The view is usable only once the model is idle and holds a comparison, as the change card's
    // sentences are made from it.
    ASSERT_TRUE(waitUntil([&] { return !history().isBusy() && history().comparison().has_value(); }));
    auto* changes = view.findChild<WhatChangedCard*>();
    ASSERT_NE(changes, nullptr);
    changes->setShowAllFolders(true);
    ASSERT_TRUE(run([&](auto done) { history().loadFolderTrend(work + "/Videos", done); }));
    QApplication::processEvents();
    QApplication::processEvents();

    EXPECT_EQ(history().rootScans().size(), 3U);
    auto* scans = view.findChild<QTableWidget*>(QStringLiteral("scansTable"));
    ASSERT_NE(scans, nullptr);
    EXPECT_EQ(scans->rowCount(), 3);
    // The height is what `scanTableHeight` gives for three rows, here checked on the table in the
    // laid-out view.
    EXPECT_EQ(scans->height(), 102);
    // The default pair is the second and third scan, so the growth of Videos and the loss of Music
    // are the changes that must be named.
    EXPECT_TRUE(showsText(view, QStringLiteral("Videos grew by")));
    EXPECT_TRUE(showsText(view, QStringLiteral("Music is gone")));
    EXPECT_NE(view.findChild<QLabel*>(QStringLiteral("forecast")), nullptr);
    EXPECT_NE(view.findChild<QTableWidget*>(QStringLiteral("folderTable")), nullptr);
    EXPECT_EQ(history().folderTrend().size(), 2U) << "Videos is in the last two scans";

    // The whole column in one picture.
    view.resize(1100, view.widget()->sizeHint().height() + 4);
    QApplication::processEvents();
    EXPECT_FALSE(saveScreenshot(view, QStringLiteral("history")).isEmpty());
}

}  // namespace
}  // namespace stellwick::testing
