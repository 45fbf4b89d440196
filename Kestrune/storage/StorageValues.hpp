#pragma once

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>

#include "Kestrune/storage/SQLiteValue.hpp"

namespace kestrune::StorageValues {

// How the database writes values the SQLite layer has no type for. Points in
// time are REAL seconds since 1970 with fractions; unsigned 64-bit values
// (change-event ids, inodes) keep their bits in a signed INTEGER.

// Whole seconds and the fraction are converted apart: a count of nanoseconds
// since 1970 is too large for a double to hold exactly, so converting it in one
// step would move stored dates by up to a few hundred nanoseconds.
[[nodiscard]] inline double secondsSince1970(std::chrono::system_clock::time_point date) {
    using namespace std::chrono;
    const auto since = date.time_since_epoch();
    const auto whole = floor<seconds>(since);
    return static_cast<double>(whole.count()) + duration<double>(since - whole).count();
}

[[nodiscard]] inline std::chrono::system_clock::time_point dateFromSecondsSince1970(double seconds) {
    using namespace std::chrono;
    // Beyond the clock's range the conversion would wrap into an arbitrary
    // date; a damaged value reads as no date, as a non-number does.
    const double limit = duration<double>(system_clock::duration::max()).count() - 1;
    if (!std::isfinite(seconds) || std::abs(seconds) >= limit) return {};
    const double whole = std::floor(seconds);
    const auto fraction = round<system_clock::duration>(duration<double>(seconds - whole));
    return system_clock::time_point(duration_cast<system_clock::duration>(std::chrono::seconds(
                                        static_cast<std::int64_t>(whole))) + fraction);
}

[[nodiscard]] inline std::int64_t storedBits(std::uint64_t value) { return std::bit_cast<std::int64_t>(value); }
[[nodiscard]] inline std::uint64_t unsignedBits(std::int64_t value) { return std::bit_cast<std::uint64_t>(value); }

// NULL for an absent value.
template <typename T>
[[nodiscard]] SQLiteValue optionalValue(const std::optional<T>& value) {
    if (!value) return SQLiteValue(nullptr);
    return SQLiteValue(*value);
}

}  // namespace kestrune::StorageValues
