#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kestrune {

// One recorded large file in two scans; an absent size means it was not a
// recorded large file in that scan. Identified by its path.
struct LargeFileChange {
    std::string path;
    std::optional<std::int64_t> oldSize;
    std::optional<std::int64_t> newSize;

    [[nodiscard]] std::int64_t delta() const { return newSize.value_or(0) - oldSize.value_or(0); }
    [[nodiscard]] bool isAdded() const { return !oldSize.has_value(); }
    [[nodiscard]] bool isRemoved() const { return !newSize.has_value(); }

    friend bool operator==(const LargeFileChange&, const LargeFileChange&) = default;
};

}  // namespace kestrune
