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

[[nodiscard]] inline double secondsSince1970(std::chrono::system_clock::time_point date) {
    return std::chrono::duration<double>(date.time_since_epoch()).count();
}

[[nodiscard]] inline std::chrono::system_clock::time_point dateFromSecondsSince1970(double seconds) {
    if (!std::isfinite(seconds)) return {};
    return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::duration<double>(seconds)));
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
