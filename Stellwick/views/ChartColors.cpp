/*
 * Chooses chart colours in two ways: file categories come from fixed tables per palette, and
 * folder names get a colour computed from a hash and their depth. Nothing is stored, so equal
 * input gives equal colours on every run. The balanced and vivid palettes share one category table
 * and differ only in opacity.
 */
#include "Stellwick/views/ChartColors.hpp"

namespace stellwick {
namespace {

using kestrune::FileCategory;

// Scales the alpha already there instead of replacing it: the `other` colour, at 153 of 255 or
// 0.6, ends up at 0.51 when scaled by 0.85.
QColor withOpacity(QColor color, double opacity) {
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

// All three parts are fractions from 0 to 1, hue included: 0.5 stands for 180 degrees.
QColor hsb(double hue, double saturation, double brightness) {
    return QColor::fromHsvF(static_cast<float>(hue), static_cast<float>(saturation),
                            static_cast<float>(brightness));
}

QColor white(double level) {
    const auto value = static_cast<float>(level);
    return QColor::fromRgbF(value, value, value);
}

}  // namespace

QColor categorySystemColor(FileCategory category) {
    // The desktop's named colours, as light-appearance sRGB values.
    switch (category) {
        case FileCategory::image: return {255, 45, 85};        // pink
        case FileCategory::video: return {175, 82, 222};       // purple
        case FileCategory::audio: return {255, 149, 0};        // orange
        case FileCategory::document: return {0, 122, 255};     // blue
        case FileCategory::archive: return {162, 132, 94};     // brown
        case FileCategory::diskImage: return {142, 142, 147};  // gray
        case FileCategory::installer: return {48, 176, 199};   // teal
        case FileCategory::code: return {52, 199, 89};         // green
        case FileCategory::application: return {88, 86, 214}; // indigo
        case FileCategory::other: return {60, 60, 67, 153};    // secondary label
    }
    return {60, 60, 67, 153};
}

QColor colorblindColor(FileCategory category) {
    switch (category) {
        case FileCategory::image: return {230, 159, 0};
        case FileCategory::video: return {204, 121, 167};
        case FileCategory::audio: return {213, 94, 0};
        case FileCategory::document: return {0, 114, 178};
        case FileCategory::archive: return {240, 228, 66};
        case FileCategory::installer: return {86, 180, 233};
        case FileCategory::code: return {0, 158, 115};
        case FileCategory::application: return {90, 70, 160};
        // Disk images and other files share one grey, so this palette does not tell them apart.
        case FileCategory::diskImage:
        case FileCategory::other: return white(0.55);
    }
    return white(0.55);
}

QColor categoryColor(ChartPalette palette, FileCategory category) {
    switch (palette) {
        case ChartPalette::balanced: return withOpacity(categorySystemColor(category), 0.85);
        case ChartPalette::vivid: return categorySystemColor(category);
        case ChartPalette::colorblindFriendly: return colorblindColor(category);
        case ChartPalette::muted:
            // Saturation and brightness are the same for each hue here, so hue alone separates the
            // coloured categories; audio and archive lie just 0.02, about 7 degrees, apart. A
            // value this inner switch does not match runs on to the final return, so a palette
            // case added below it would need a break first.
            switch (category) {
                case FileCategory::image: return hsb(0.95, 0.36, 0.78);
                case FileCategory::video: return hsb(0.77, 0.36, 0.78);
                case FileCategory::audio: return hsb(0.08, 0.36, 0.78);
                case FileCategory::document: return hsb(0.59, 0.36, 0.78);
                case FileCategory::archive: return hsb(0.10, 0.36, 0.78);
                case FileCategory::installer: return hsb(0.50, 0.36, 0.78);
                case FileCategory::code: return hsb(0.37, 0.36, 0.78);
                case FileCategory::application: return hsb(0.67, 0.36, 0.78);
                case FileCategory::diskImage:
                case FileCategory::other: return white(0.62);
            }
    }
    return white(0.62);
}

std::uint64_t nameHash(std::string_view name) {
    std::uint64_t hash = 0x14650fb0739d0383ULL;
    for (const char byte : name) {
        // Without the cast, a byte above 127 could be negative where char is signed, and its sign
        // bits would flip the upper half of the hash. The XOR must come before the multiplication,
        // which wraps modulo 2^64. An empty name returns the start value.
        hash ^= static_cast<unsigned char>(byte);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

QColor nameColor(std::string_view name, int depth, ChartPalette palette) {
    const std::uint64_t hash = nameHash(name);
    // Reduces the hash to a whole degree: a remainder of 90 gives hue 0.25. Different names can
    // share a hue.
    const double hue = static_cast<double>(hash % 360) / 360.0;
    // Each level takes off 0.05 brightness, or 0.06 in the grey palette: balanced at depth 3 gives
    // 0.63. Depths 0 to 11 keep every palette within range, the grey reaching 0.06 at 11.
    const double level = depth;
    switch (palette) {
        case ChartPalette::balanced: return hsb(hue, 0.3, 0.78 - 0.05 * level);
        case ChartPalette::muted:
            // Squeezes the hue into 0.5 to just under 0.7: a remainder of 50 gives 0.6.
            return hsb(0.5 + 0.2 * (static_cast<double>(hash % 100) / 100.0), 0.2, 0.76 - 0.05 * level);
        case ChartPalette::vivid: return hsb(hue, 0.55, 0.82 - 0.05 * level);
        // The name plays no part here; folders at the same depth get the same grey.
        case ChartPalette::colorblindFriendly: return white(0.72 - 0.06 * level);
    }
    return white(0.72);
}

}  // namespace stellwick
