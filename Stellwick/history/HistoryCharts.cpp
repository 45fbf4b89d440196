#include "Stellwick/history/HistoryCharts.hpp"

#include <QAreaSeries>
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QGraphicsLayout>
#include <QLegend>
#include <QLegendMarker>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QFontMetricsF>
#include <QHorizontalStackedBarSeries>
#include <QLineSeries>
#include <QScatterSeries>

#include <algorithm>
#include <cmath>
#include <limits>

#include "Stellwick/history/ByteAxis.hpp"
#include "Stellwick/views/ChartColors.hpp"

namespace stellwick {
namespace {

qreal msecs(std::chrono::system_clock::time_point date) {
    return static_cast<qreal>(std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count());
}

QChart* plainChart() {
    auto* chart = new QChart;
    chart->setBackgroundVisible(false);
    // Room on the right for the last axis label, which sits on its value.
    chart->setMargins(QMargins(0, 4, 24, 0));
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    chart->legend()->setVisible(false);
    return chart;
}

void configureChartView(QChartView* view, int height, const QString& accessibleName) {
    view->setRenderHint(QPainter::Antialiasing);
    view->setFixedHeight(height);
    view->setFrameShape(QFrame::NoFrame);
    view->setStyleSheet(QStringLiteral("background: transparent"));
    view->setAccessibleName(accessibleName);
}

// Space the date labels need besides the plot: the byte labels on the left
// and the margin on the right.
constexpr int dateAxisReserve = 90;

// Lays the date axis out afresh for every width the chart is given.
class TimeChartView final : public QChartView {
public:
    TimeChartView(QChart* chart, QDateTimeAxis* dates, double spanMsecs)
        : QChartView(chart), m_dates(dates), m_span(spanMsecs) {}

protected:
    void resizeEvent(QResizeEvent* event) override {
        QChartView::resizeEvent(event);
        const DateAxisLayout layout =
            dateAxisLayout(m_span, width() - dateAxisReserve, QFontMetricsF(m_dates->labelsFont()));
        m_dates->setTickCount(layout.ticks);
        m_dates->setFormat(layout.format);
    }

private:
    QDateTimeAxis* m_dates;  // owned by the chart
    double m_span;
};

// What a row of the category chart needs besides its label's height, and
// what the byte axis below the bars and the chart's margins take.
constexpr double typeRowPadding = 14;
constexpr double byteAxisReserve = 48;
// The largest share of the chart's width Qt Charts gives the axis beside the
// bars, and what that axis takes besides its widest label.
constexpr double typeAxisShare = 0.4;
constexpr double typeLabelPadding = 24;

// Gives the byte axis along the bars as many marks as their labels have room
// for at the width the chart is given.
class CategoryChartView final : public QChartView {
public:
    CategoryChartView(QChart* chart, QCategoryAxis* bytes, double high, double typeLabelsWidth)
        : QChartView(chart), m_bytes(bytes), m_high(high), m_typeLabels(typeLabelsWidth) {}

protected:
    void resizeEvent(QResizeEvent* event) override {
        QChartView::resizeEvent(event);
        const int divisions =
            byteAxisDivisions(m_high, width() - m_typeLabels - 40, QFontMetricsF(m_bytes->labelsFont()));
        if (divisions == m_divisions) return;
        m_divisions = divisions;
        setByteAxisMarks(*m_bytes, 0, m_high, divisions);
    }

private:
    QCategoryAxis* m_bytes;  // owned by the chart
    double m_high;
    double m_typeLabels;
    int m_divisions = 4;
};

}  // namespace

int byteAxisDivisions(double high, double plotWidth, const QFontMetricsF& metrics) {
    for (int divisions = 4; divisions > 1; --divisions) {
        const std::vector<ByteAxisMark> marks = byteAxisMarks(0, high, divisions);
        double widest = 0;
        for (const ByteAxisMark& mark : marks) widest = std::max(widest, metrics.horizontalAdvance(mark.label));
        const double spacing = plotWidth / static_cast<double>(std::max<std::size_t>(marks.size() - 1, 1));
        if (spacing >= widest + 16) return divisions;
    }
    return 1;
}

DateAxisLayout dateAxisLayout(double spanMsecs, double plotWidth, const QFontMetricsF& metrics) {
    // The widest label of each format: two-digit day, month and hours.
    const QDateTime widest(QDate(2026, 12, 28), QTime(23, 58, 58));
    DateAxisLayout layout;
    for (int ticks = 5; ticks >= 2; --ticks) {
        const double interval = spanMsecs / (ticks - 1);
        // Marks a day or a minute apart always differ in the day or the minute.
        layout.ticks = ticks;
        layout.format = interval >= 86'400'000 ? QStringLiteral("d MMM")
                        : interval >= 60'000   ? QStringLiteral("d MMM HH:mm")
                                               : QStringLiteral("d MMM HH:mm:ss");
        const double label = metrics.horizontalAdvance(widest.toString(layout.format)) + 12;
        if (plotWidth / (ticks - 1) >= label) break;
    }
    return layout;
}

QWidget* makeTimeChart(const std::vector<TimeSeries>& series, TimeChartMarks marks, int height,
                       const QString& accessibleName) {
    QChart* chart = plainChart();
    double low = 0;
    double high = 0;
    qreal first = std::numeric_limits<qreal>::max();
    qreal last = std::numeric_limits<qreal>::lowest();
    for (const TimeSeries& line : series) {
        for (const DatedBytes& point : line.points) {
            low = std::min(low, static_cast<double>(point.bytes));
            high = std::max(high, static_cast<double>(point.bytes));
            first = std::min(first, msecs(point.date));
            last = std::max(last, msecs(point.date));
        }
    }
    if (first > last) first = last = static_cast<qreal>(QDateTime::currentMSecsSinceEpoch());
    // One date alone gets a day on either side, so its point sits in the middle.
    if (last - first < 1) {
        first -= 86'400'000;
        last += 86'400'000;
    }
    auto* dates = new QDateTimeAxis;
    dates->setRange(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(first)),
                    QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(last)));
    // Tick count and format follow the width the view is given (TimeChartView).
    const DateAxisLayout layout = dateAxisLayout(last - first, 600, QFontMetricsF(dates->labelsFont()));
    dates->setTickCount(layout.ticks);
    dates->setFormat(layout.format);
    dates->setGridLineVisible(false);
    QCategoryAxis* bytes = makeByteAxis(low, high);
    chart->addAxis(dates, Qt::AlignBottom);
    chart->addAxis(bytes, Qt::AlignLeft);

    bool named = false;
    for (const TimeSeries& line : series) {
        auto* upper = new QLineSeries;
        upper->setName(line.name);
        for (const DatedBytes& point : line.points) upper->append(msecs(point.date), static_cast<qreal>(point.bytes));
        upper->setPen(QPen(line.color, 2));
        if (marks == TimeChartMarks::areaLineAndPoints) {
            auto* lower = new QLineSeries;
            for (const DatedBytes& point : line.points) lower->append(msecs(point.date), 0);
            auto* copy = new QLineSeries;
            copy->append(upper->points());
            auto* area = new QAreaSeries(copy, lower);
            // The area does not own the lines it spans; the chart deletes only the area.
            copy->setParent(area);
            lower->setParent(area);
            QColor fill = line.color;
            fill.setAlphaF(0.3F);
            area->setBrush(fill);
            area->setPen(Qt::NoPen);
            chart->addSeries(area);
            area->attachAxis(dates);
            area->attachAxis(bytes);
        }
        chart->addSeries(upper);
        upper->attachAxis(dates);
        upper->attachAxis(bytes);
        // A line through one sample draws nothing: that sample shows as a point.
        if (marks != TimeChartMarks::line || line.points.size() == 1) {
            auto* points = new QScatterSeries;
            points->append(upper->points());
            points->setMarkerSize(7);
            points->setColor(line.color);
            points->setBorderColor(line.color);
            chart->addSeries(points);
            points->attachAxis(dates);
            points->attachAxis(bytes);
        }
        named = named || !line.name.isEmpty();
    }
    if (named) {
        chart->legend()->setVisible(true);
        chart->legend()->setAlignment(Qt::AlignBottom);
        // Only the named lines belong in the legend.
        for (QLegendMarker* marker : chart->legend()->markers()) {
            marker->setVisible(!marker->series()->name().isEmpty());
        }
    }
    auto* view = new TimeChartView(chart, dates, last - first);
    configureChartView(view, height, accessibleName);
    return view;
}

QWidget* makeCategoryChart(const std::vector<CategoryBar>& bars, ChartPalette palette, int height) {
    QChart* chart = plainChart();
    // A stacked series of one set per category, each holding a value only on
    // its own row, gives every bar its own colour.
    auto* series = new QHorizontalStackedBarSeries;
    series->setBarWidth(0.7);
    QStringList names;
    const int count = static_cast<int>(bars.size());
    double high = 0;
    for (int row = 0; row < count; ++row) {
        // Rows count from the bottom; the first category goes on top.
        const CategoryBar& bar = bars[static_cast<std::size_t>(count - 1 - row)];
        names << QString::fromStdString(bar.category.displayName());
        high = std::max(high, static_cast<double>(bar.bytes));
    }
    for (int row = 0; row < count; ++row) {
        const CategoryBar& bar = bars[static_cast<std::size_t>(count - 1 - row)];
        auto* set = new QBarSet(names[row]);
        for (int other = 0; other < count; ++other) *set << (other == row ? static_cast<qreal>(bar.bytes) : 0.0);
        set->setColor(categoryColor(palette, bar.category));
        set->setBorderColor(categoryColor(palette, bar.category));
        series->append(set);
    }
    chart->addSeries(series);
    auto* types = new QBarCategoryAxis;
    types->append(names);
    types->setGridLineVisible(false);
    QCategoryAxis* bytes = makeByteAxis(0, high);
    chart->addAxis(types, Qt::AlignLeft);
    chart->addAxis(bytes, Qt::AlignBottom);
    series->attachAxis(types);
    series->attachAxis(bytes);
    const QFontMetricsF typeMetrics(types->labelsFont());
    double typeLabels = 0;
    for (const QString& name : names) typeLabels = std::max(typeLabels, typeMetrics.horizontalAdvance(name));
    auto* view = new CategoryChartView(chart, bytes, high, typeLabels);
    // Qt Charts shortens a type label to "..." once its row is lower than the
    // text or its axis wider than a share of the chart, so the chart grows
    // with its rows and is never narrower than its longest name needs.
    const int rows = std::max(count, 1);
    const int needed = static_cast<int>(std::ceil(rows * (typeMetrics.height() + typeRowPadding) + byteAxisReserve));
    configureChartView(view, std::max(height, needed), QObject::tr("Storage by file type"));
    view->setMinimumWidth(static_cast<int>(std::ceil((typeLabels + typeLabelPadding) / typeAxisShare)));
    return view;
}

}  // namespace stellwick
