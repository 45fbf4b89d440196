#pragma once

#include <compare>
#include <cstddef>
#include <functional>

namespace kestrune {

// A point in time as seconds since 2001-01-01 00:00:00 UTC, the form rule
// documents store. Kept as that very number so a stored date reads back
// bit for bit; conversions to and from the Unix epoch are for file times,
// where a rounding in the last bit does not matter. A plain value.
struct Instant {
    // Seconds between the Unix epoch and the reference date.
    static constexpr double unixOffset = 978307200.0;

    double sinceReferenceDate = 0;

    [[nodiscard]] static Instant fromUnixSeconds(double seconds) { return Instant{seconds - unixOffset}; }
    [[nodiscard]] static Instant now();
    [[nodiscard]] double unixSeconds() const { return sinceReferenceDate + unixOffset; }
    [[nodiscard]] Instant addingSeconds(double seconds) const { return Instant{sinceReferenceDate + seconds}; }

    friend bool operator==(const Instant&, const Instant&) = default;
    friend auto operator<=>(const Instant&, const Instant&) = default;
};

}  // namespace kestrune

template <>
struct std::hash<kestrune::Instant> {
    std::size_t operator()(kestrune::Instant instant) const noexcept {
        // 0.0 and -0.0 are equal instants and must hash alike.
        return std::hash<double>{}(instant.sinceReferenceDate == 0 ? 0.0 : instant.sinceReferenceDate);
    }
};
