#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace kestrune {

// The state a caller saw an item in (from a scan or a listing), which the item
// must still have when it is changed. Only size and modification time are
// compared by the checks, and only for items that are not folders; the path is
// the key a batch looks the state up by. Equality is exact. A plain value.
struct ExpectedItemState {
    std::string path;
    std::int64_t size = 0;  // bytes, st_size
    double modified = 0;    // seconds since 1970

    // The item at the path as it is now, links not followed; none when its
    // status cannot be read.
    [[nodiscard]] static std::optional<ExpectedItemState> current(const std::string& path);

    friend bool operator==(const ExpectedItemState&, const ExpectedItemState&) = default;
};

}  // namespace kestrune

template <>
struct std::hash<kestrune::ExpectedItemState> {
    std::size_t operator()(const kestrune::ExpectedItemState& state) const noexcept;
};
