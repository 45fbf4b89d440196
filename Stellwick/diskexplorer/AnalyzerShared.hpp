#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <cstdint>

#include "Kestrune/scanning/ScanTree.hpp"
#include "Stellwick/diskexplorer/ChartColors.hpp"

namespace stellwick {

class AnalyzerModel;

// Colour rules and texts shared by the sunburst and the treemap.

// The fill of an entry at a depth: grey when a highlight is active and the
// entry holds none of it, a name colour for browsable folders, else the
// category's colour.
[[nodiscard]] QColor chartColor(const kestrune::ScanTree& tree, std::int32_t index, int depth,
                                const AnalyzerModel& model, const ChartColors& colors);

// What the chart says when the focused folder gives nothing to draw.
[[nodiscard]] QString emptyFolderMessage(const kestrune::ScanTree& tree, const AnalyzerModel& model);

// Text on a fill: black at 85 % on light fills (relative luminance of the
// linear components above 0.3), white otherwise.
[[nodiscard]] QColor labelColor(const QColor& fill);

// The fill of remainder segments and the swatch of "Smaller items".
[[nodiscard]] QColor remainderColor();

// A share as "12.3%" in the current locale; the fraction is clamped to 0...1.
[[nodiscard]] QString percentText(double fraction, int decimals);
// part / whole clamped to 0...1, 0 when whole is 0 or less.
[[nodiscard]] double shareOf(std::int64_t part, std::int64_t whole);
[[nodiscard]] QString byteText(std::int64_t bytes);
// The base font at a size in pixels (the charts' sizes are the points of the
// layout, one pixel each) and a weight.
[[nodiscard]] QFont sizedFont(const QFont& base, double pixels, QFont::Weight weight);
// The name shown for an entry, on one line as every screen shows a name
// (singleLineName): the root's last path component for entry 0.
[[nodiscard]] QString entryName(const kestrune::ScanTree& tree, std::int32_t index);

}  // namespace stellwick
