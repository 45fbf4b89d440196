#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "Kestrune/cleanup/CleanupItem.hpp"
#include "Kestrune/foundation/FileCategory.hpp"

namespace kestrune {

// Narrows the items of one category by size, age, dates, type, extension,
// folder and name. Every test left unset lets every item through, so the
// empty filter matches everything. A plain value.
struct CleanupFilter {
    std::optional<std::int64_t> minimumSize;  // logical bytes, inclusive
    std::optional<std::int64_t> maximumSize;  // inclusive
    std::optional<std::int64_t> olderThanDays;
    std::optional<double> modifiedAfter;   // seconds since 1970, inclusive
    std::optional<double> modifiedBefore;  // inclusive
    std::set<FileCategory> fileCategories;
    std::set<std::string> extensions;  // lower case, without the dot; "" for none
    std::optional<std::string> folder;  // the folder itself and everything in it
    std::string searchText;             // in the name, letter case ignored

    // The tests in field order, stopping at the first that fails. `now` is
    // seconds since 1970, what olderThanDays counts back from.
    [[nodiscard]] bool matches(const CleanupItem& item, double now) const;

    friend bool operator==(const CleanupFilter&, const CleanupFilter&) = default;
};

}  // namespace kestrune
