#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "Kestrune/foundation/ItemKey.hpp"

namespace kestrune {

// The state a caller saw an item in (from a scan, a plan or a listing), which
// the item must still have when it is changed. Size and modification time are
// compared only for items that are not folders; the identity, where the caller
// knows it, for every item, so another item at the same path is refused
// however alike it looks. The path is the key a batch looks the state up by.
// Equality is exact. A plain value.
struct ExpectedItemState {
    std::string path;
    std::int64_t size = 0;  // bytes, st_size
    double modified = 0;    // seconds since 1970
    // The device and inode of the item the caller saw; none when not known.
    std::optional<ItemKey> identity;

    ExpectedItemState() = default;
    ExpectedItemState(std::string pathGiven, std::int64_t sizeGiven, double modifiedGiven,
                      std::optional<ItemKey> identityGiven = std::nullopt)
        : path(std::move(pathGiven)), size(sizeGiven), modified(modifiedGiven), identity(identityGiven) {}

    // The item at the path as it is now, links not followed, its identity
    // included; none when its status cannot be read.
    [[nodiscard]] static std::optional<ExpectedItemState> current(const std::string& path);

    friend bool operator==(const ExpectedItemState&, const ExpectedItemState&) = default;
};

}  // namespace kestrune

template <>
struct std::hash<kestrune::ExpectedItemState> {
    std::size_t operator()(const kestrune::ExpectedItemState& state) const noexcept;
};
