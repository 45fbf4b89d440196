#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kestrune {

// How one folder's allocated size differs between an older and a newer scan.
// An absent size means the folder has no row in that scan and counts as 0.
struct FolderChange {
    std::string path;
    std::optional<std::int64_t> oldSize;
    std::optional<std::int64_t> newSize;

    // newSize - oldSize, absent sizes counting 0.
    [[nodiscard]] std::int64_t delta() const { return newSize.value_or(0) - oldSize.value_or(0); }
    [[nodiscard]] std::int64_t magnitude() const {
        const std::int64_t d = delta();
        return d < 0 ? -d : d;
    }

    // Whether the change is worth showing: at least `minimumBytes`, and for a
    // folder in both scans also at least `minimumFraction` of its old size.
    [[nodiscard]] bool isSignificant(std::int64_t minimumBytes, double minimumFraction) const;

    friend bool operator==(const FolderChange&, const FolderChange&) = default;
};

}  // namespace kestrune
