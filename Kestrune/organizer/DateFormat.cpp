#include "Kestrune/organizer/DateFormat.hpp"

#include <time.h>

#include <array>
#include <cmath>
#include <cstdio>

namespace kestrune::DateFormat {
namespace {

constexpr std::array<std::string_view, 12> monthNames{"January", "February", "March",     "April",
                                                      "May",     "June",     "July",      "August",
                                                      "September", "October", "November", "December"};
constexpr std::array<std::string_view, 7> weekdayNames{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 4> quarterNames{"1st quarter", "2nd quarter", "3rd quarter",
                                                       "4th quarter"};

std::string padded(long long value, std::size_t width) {
    std::string digits = std::to_string(value < 0 ? -value : value);
    if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
    return value < 0 ? "-" + digits : digits;
}

// A name field: 1 to 3 letters the short form, 4 the full one, 5 the initial.
std::string named(std::string_view full, std::size_t count) {
    if (count == 4) return std::string(full);
    if (count >= 5) return std::string(full.substr(0, 1));
    return std::string(full.substr(0, 3));
}

std::string timeZoneOffset(long seconds, bool withColon) {
    const char sign = seconds < 0 ? '-' : '+';
    const long magnitude = seconds < 0 ? -seconds : seconds;
    std::string text(1, sign);
    text += padded(magnitude / 3600, 2);
    if (withColon) text += ':';
    text += padded(magnitude % 3600 / 60, 2);
    return text;
}

struct LocalTime {
    tm fields{};
    double fraction = 0;  // of the second, 0 <= fraction < 1
};

LocalTime localTime(Instant instant) {
    const double unix = instant.unixSeconds();
    const double whole = std::floor(unix);
    LocalTime result;
    result.fraction = unix - whole;
    const time_t seconds = static_cast<time_t>(whole);
    ::tzset();
    ::localtime_r(&seconds, &result.fields);
    return result;
}

std::string field(char letter, std::size_t count, const LocalTime& time) {
    const tm& t = time.fields;
    const long long year = t.tm_year + 1900LL;
    switch (letter) {
    case 'G':
        return count == 4 ? (year > 0 ? "Anno Domini" : "Before Christ") : (year > 0 ? "AD" : "BC");
    case 'y':
    case 'Y':
    case 'u':
        if (count == 2) return padded(year % 100, 2);
        return padded(year, count);
    case 'Q':
    case 'q': {
        const int quarter = t.tm_mon / 3;
        if (count <= 2) return padded(quarter + 1, count);
        if (count == 3) return std::string(1, 'Q') + static_cast<char>('1' + quarter);
        return std::string(quarterNames[static_cast<std::size_t>(quarter)]);
    }
    case 'M':
    case 'L':
        if (count <= 2) return padded(t.tm_mon + 1, count);
        return named(monthNames[static_cast<std::size_t>(t.tm_mon)], count);
    case 'd':
        return padded(t.tm_mday, count);
    case 'D':
        return padded(t.tm_yday + 1, count);
    case 'E':
        return named(weekdayNames[static_cast<std::size_t>(t.tm_wday)], count < 4 ? 3 : count);
    case 'e':
    case 'c':
        if (count <= 2) return padded(t.tm_wday + 1, count);
        return named(weekdayNames[static_cast<std::size_t>(t.tm_wday)], count);
    case 'a':
        return t.tm_hour < 12 ? "AM" : "PM";
    case 'h':
        return padded(t.tm_hour % 12 == 0 ? 12 : t.tm_hour % 12, count);
    case 'H':
        return padded(t.tm_hour, count);
    case 'k':
        return padded(t.tm_hour == 0 ? 24 : t.tm_hour, count);
    case 'K':
        return padded(t.tm_hour % 12, count);
    case 'm':
        return padded(t.tm_min, count);
    case 's':
        return padded(t.tm_sec, count);
    case 'S': {
        // Fractional seconds, cut (not rounded) to the number of letters.
        std::string digits;
        double rest = time.fraction;
        for (std::size_t i = 0; i < count; ++i) {
            rest *= 10;
            const int digit = std::min(9, static_cast<int>(std::floor(rest)));
            digits += static_cast<char>('0' + digit);
            rest -= digit;
        }
        return digits;
    }
    case 'z':
        return t.tm_zone != nullptr ? std::string(t.tm_zone) : timeZoneOffset(t.tm_gmtoff, false);
    case 'Z':
    case 'x':
    case 'X':
        return timeZoneOffset(t.tm_gmtoff, count >= 5 || letter != 'Z');
    default:
        return std::string(count, letter);
    }
}

bool isPatternLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

std::string format(Instant instant, std::string_view pattern) {
    const LocalTime time = localTime(instant);
    std::string result;
    std::size_t i = 0;
    while (i < pattern.size()) {
        const char c = pattern[i];
        if (c == '\'') {
            if (i + 1 < pattern.size() && pattern[i + 1] == '\'') {
                result += '\'';
                i += 2;
                continue;
            }
            // Quoted literal up to the closing quote, where "''" is a quote.
            ++i;
            while (i < pattern.size()) {
                if (pattern[i] == '\'') {
                    if (i + 1 < pattern.size() && pattern[i + 1] == '\'') {
                        result += '\'';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                result += pattern[i++];
            }
            continue;
        }
        if (!isPatternLetter(c)) {
            result += c;
            ++i;
            continue;
        }
        std::size_t count = 1;
        while (i + count < pattern.size() && pattern[i + count] == c) ++count;
        result += field(c, count, time);
        i += count;
    }
    return result;
}

std::string abbreviatedDate(Instant instant) { return format(instant, "MMM d, y"); }

}  // namespace kestrune::DateFormat
