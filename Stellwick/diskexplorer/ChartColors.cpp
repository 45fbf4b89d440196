/*
 * Builds a ChartColors from two pure functions, one mapping a file category to a fixed colour and
 * one deriving a folder colour from its name and depth. Equal names at equal depth get equal
 * colours, with no state kept between calls.
 */
#include "Stellwick/diskexplorer/ChartColors.hpp"

#include <algorithm>
#include <cstdint>

namespace stellwick {

namespace {

QColor standardCategoryColor(kestrune::FileCategory category) {
    switch (category) {
    case kestrune::FileCategory::image: return QColor(0x4c, 0xaf, 0x50);
    case kestrune::FileCategory::video: return QColor(0xe5, 0x39, 0x35);
    case kestrune::FileCategory::audio: return QColor(0xab, 0x47, 0xbc);
    case kestrune::FileCategory::document: return QColor(0x1e, 0x88, 0xe5);
    case kestrune::FileCategory::archive: return QColor(0xff, 0x8f, 0x00);
    case kestrune::FileCategory::diskImage: return QColor(0x8d, 0x6e, 0x63);
    case kestrune::FileCategory::installer: return QColor(0xf4, 0x51, 0x1e);
    case kestrune::FileCategory::code: return QColor(0x00, 0x89, 0x7b);
    case kestrune::FileCategory::application: return QColor(0x39, 0x49, 0xab);
    case kestrune::FileCategory::other: break;
    }
    return QColor(0x90, 0xa4, 0xae);
}

std::uint64_t fnv1a(std::string_view bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : bytes) {
        // Without the cast, a platform with signed char would sign-extend bytes from 0x80 up and
        // change the hash of non-ASCII names.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

QColor standardNameColor(std::string_view name, int depth) {
    const int hue = static_cast<int>(fnv1a(name) % 360);
    // Depth 0 gives 0.86 and depth 3 gives 0.65; from depth 6 on, the floor of 0.45 keeps folders
    // from turning black.
    const double value = std::clamp(0.86 - 0.07 * depth, 0.45, 0.86);
    return QColor::fromHsvF(hue / 360.0, 0.45, value);
}

}  // namespace

ChartColors ChartColors::standard() {
    return {standardCategoryColor, standardNameColor};
}

}  // namespace stellwick
