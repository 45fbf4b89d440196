#include "Kestrune/foundation/ByteFormat.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string_view>

namespace kestrune::ByteFormat {
namespace {

struct Unit {
    std::string_view name;
    int fractionDigits;
};

constexpr std::array<Unit, 6> units{{{"KB", 0}, {"MB", 1}, {"GB", 2}, {"TB", 2}, {"PB", 2}, {"EB", 2}}};

// The value rounded to `digits` decimals, without trailing zeros.
std::string decimalText(double value, int digits) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", digits, value);
    std::string text(buffer);
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    return text;
}

std::string magnitudeText(std::uint64_t bytes) {
    if (bytes == 0) return "Zero KB";
    if (bytes == 1) return "1 byte";
    if (bytes < 1000) return std::to_string(bytes) + " bytes";
    double value = static_cast<double>(bytes);
    for (std::size_t i = 0; i < units.size(); ++i) {
        value /= 1000.0;
        const double scale = std::pow(10.0, units[i].fractionDigits);
        const double rounded = std::round(value * scale) / scale;
        // 999,999 bytes round to 1,000 KB: write it in the next unit instead.
        if (rounded < 1000.0 || i + 1 == units.size()) {
            return decimalText(rounded, units[i].fractionDigits) + " " + std::string(units[i].name);
        }
    }
    return {};
}

// Written out instead of operator+ on a literal, which g++ 12 warns about wrongly.
std::string prefixed(std::string_view sign, const std::string& text) {
    std::string result;
    result.reserve(sign.size() + text.size());
    result.append(sign);
    result.append(text);
    return result;
}

}  // namespace

std::string string(std::int64_t bytes) {
    if (bytes < 0) {
        // Negated as unsigned, so the most negative count does not overflow.
        return prefixed("-", magnitudeText(0 - static_cast<std::uint64_t>(bytes)));
    }
    return magnitudeText(static_cast<std::uint64_t>(bytes));
}

std::string signedString(std::int64_t delta) {
    if (delta == 0) return string(0);
    if (delta > 0) return prefixed("+", string(delta));
    const std::int64_t magnitude =
        delta == std::numeric_limits<std::int64_t>::min() ? std::numeric_limits<std::int64_t>::max() : -delta;
    return prefixed("\u2212", string(magnitude));
}

double fraction(std::int64_t part, std::int64_t whole) {
    if (whole <= 0) return 0;
    return std::clamp(static_cast<double>(part) / static_cast<double>(whole), 0.0, 1.0);
}

}  // namespace kestrune::ByteFormat
