#pragma once

#include <QColor>
#include <QString>

#include <chrono>
#include <cstdint>
#include <vector>

#include "Kestrune/foundation/FileCategory.hpp"
#include "Stellwick/app/AppSettings.hpp"

class QFontMetricsF;
class QWidget;

namespace stellwick {

// One point of a size chart over time.
struct DatedBytes {
    std::chrono::system_clock::time_point date;
    std::int64_t bytes = 0;
};

// A line of a chart over time, with its legend name (empty: no legend).
struct TimeSeries {
    QString name;
    QColor color;
    std::vector<DatedBytes> points;
};

enum class TimeChartMarks { line, lineAndPoints, areaLineAndPoints };

// A chart of sizes over time, `height` points high: a date axis below and
// the byte axis at the side.
[[nodiscard]] QWidget* makeTimeChart(const std::vector<TimeSeries>& series, TimeChartMarks marks, int height,
                                     const QString& accessibleName);

// How many dates the date axis marks over `spanMsecs` and in which format, so
// that neighbouring labels read differently and fit side by side in a plot
// `plotWidth` wide: from five marks down to two.
struct DateAxisLayout {
    int ticks = 5;
    QString format;
};
[[nodiscard]] DateAxisLayout dateAxisLayout(double spanMsecs, double plotWidth, const QFontMetricsF& metrics);

// How many steps the byte axis along the bars takes from 0 to `high` so that
// its labels fit between their marks in a plot `plotWidth` wide: four down to one.
[[nodiscard]] int byteAxisDivisions(double high, double plotWidth, const QFontMetricsF& metrics);

// One bar per category, the first at the top, each in its palette colour,
// along the byte axis; no legend. At least `height` high, higher when the
// rows need it, and wide enough for every category's whole name.
struct CategoryBar {
    kestrune::FileCategory category{};
    std::int64_t bytes = 0;
};
[[nodiscard]] QWidget* makeCategoryChart(const std::vector<CategoryBar>& bars, ChartPalette palette, int height);

}  // namespace stellwick
