#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "Kestrune/cleanup/CleanupItem.hpp"
#include "Kestrune/foundation/CloudLocationDetector.hpp"
#include "Kestrune/foundation/CloudProvider.hpp"

namespace kestrune {

// The totals of the items chosen for removal, each path counted once with
// the values of its first occurrence: sizes, and how many items carry each
// warning or lie in each cloud drive (absent rather than 0). A plain value.
struct CleanupReview {
    std::vector<CleanupItem> items;
    std::int64_t totalLogical = 0;
    std::int64_t estimatedRecoverable = 0;
    std::map<CleanupWarning, int> warnings;
    std::map<CloudProvider, int> cloudProviders;

    CleanupReview() = default;
    CleanupReview(std::span<const CleanupItem> chosen, const CloudLocationDetector& cloud);

    friend bool operator==(const CleanupReview&, const CleanupReview&) = default;
};

}  // namespace kestrune
