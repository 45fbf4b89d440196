#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "Kestrune/cleanup/CleanupCategory.hpp"
#include "Kestrune/cleanup/CleanupWarning.hpp"
#include "Kestrune/foundation/ItemKey.hpp"

namespace kestrune {

// One suggestion: a file or folder found in one category. The same path may
// be an item of several categories; those items differ in `category`.
// A plain value.
struct CleanupItem {
    std::string path;
    std::string name;  // as the scan recorded it
    CleanupCategory category = CleanupCategory::largeFiles;
    std::int64_t logicalSize = 0;
    std::int64_t allocatedSize = 0;
    double modified = 0;       // seconds since 1970
    bool isDirectory = false;  // a folder that is not a package
    // The device and inode the scan found, which the removal requires of the
    // item it moves; none when the scan did not know them.
    std::optional<ItemKey> identity;
    std::vector<CleanupWarning> warnings;  // each at most once, in declaration order
    // What removing it should free: the allocated size, or 0 for a cloud-only
    // placeholder, a hard link and anything in fastGrowingFolders.
    std::int64_t estimatedRecoverable = 0;

    friend bool operator==(const CleanupItem&, const CleanupItem&) = default;
};

// What one category found, in the analysis's order.
struct CleanupCategoryResult {
    CleanupCategory category = CleanupCategory::largeFiles;
    std::vector<CleanupItem> items;

    [[nodiscard]] std::int64_t totalRecoverable() const;

    friend bool operator==(const CleanupCategoryResult&, const CleanupCategoryResult&) = default;
};

void PrintTo(const CleanupItem& item, std::ostream* out);

}  // namespace kestrune

template <>
struct std::hash<kestrune::CleanupItem> {
    std::size_t operator()(const kestrune::CleanupItem& item) const noexcept;
};
