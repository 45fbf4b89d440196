#pragma once

#include <QColor>
#include <QString>

#include <cstdint>
#include <string_view>

#include "Kestrune/foundation/FileCategory.hpp"
#include "Stellwick/app/AppSettings.hpp"

namespace stellwick {

// The colour of a file category under a chart palette. Pure.
[[nodiscard]] QColor categoryColor(ChartPalette palette, kestrune::FileCategory category);
// The named desktop colour of a category, shared by the balanced and vivid palettes.
[[nodiscard]] QColor categorySystemColor(kestrune::FileCategory category);
// The colour of a category in the colour-blind friendly palette.
[[nodiscard]] QColor colorblindColor(kestrune::FileCategory category);

// The 64-bit FNV-1a hash of the name's bytes from the start value
// 0x14650fb0739d0383, which picks a folder name's hue.
[[nodiscard]] std::uint64_t nameHash(std::string_view name);
// A stable colour for a folder name at a depth (0 for the top level shown):
// the same hue at every depth, darker further down. Pure.
[[nodiscard]] QColor nameColor(std::string_view name, int depth, ChartPalette palette);

}  // namespace stellwick
