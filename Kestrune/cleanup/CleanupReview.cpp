/*
 * Copies the chosen items and builds their totals in the same pass.
 */
#include "Kestrune/cleanup/CleanupReview.hpp"

#include <unordered_set>

namespace kestrune {

CleanupReview::CleanupReview(std::span<const CleanupItem> chosen, const CloudLocationDetector& cloud) {
    std::unordered_set<std::string> seen;
    for (const CleanupItem& item : chosen) {
        // The same path can be chosen in two categories; without this check a 5 MB file would add
        // 10 MB.
        if (!seen.insert(item.path).second) continue;
        items.push_back(item);
        totalLogical += item.logicalSize;
        estimatedRecoverable += item.estimatedRecoverable;
        for (const CleanupWarning warning : item.warnings) ++warnings[warning];
        if (const auto provider = cloud.provider(item.path)) ++cloudProviders[*provider];
    }
}

}  // namespace kestrune
