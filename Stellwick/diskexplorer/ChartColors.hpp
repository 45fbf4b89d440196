#pragma once

#include <QColor>

#include <functional>
#include <string_view>

#include "Kestrune/foundation/FileCategory.hpp"

namespace stellwick {

// The two colour sources of the charts and legends: a file category's colour
// and a folder's colour from its name and depth, both in the chosen palette.
// The screen hands them in, so the charts follow the palette setting without
// reading a global. A plain value.
struct ChartColors {
    std::function<QColor(kestrune::FileCategory)> category;
    std::function<QColor(std::string_view name, int depth)> name;

    // Colours for a screen shown before the application's palettes are at
    // hand: fixed category hues and a name hue from a 64-bit FNV-1a hash of the
    // name's UTF-8 bytes, darker with depth.
    [[nodiscard]] static ChartColors standard();
};

}  // namespace stellwick
