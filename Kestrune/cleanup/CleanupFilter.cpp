/*
 * Runs the checks that are set against one item, number comparisons before text work, and gives up
 * at the first failure.
 */
#include "Kestrune/cleanup/CleanupFilter.hpp"

#include "Kestrune/foundation/PathUtilities.hpp"
#include "Kestrune/foundation/TextCase.hpp"

namespace kestrune {

bool CleanupFilter::matches(const CleanupItem& item, double now) const {
    if (minimumSize && item.logicalSize < *minimumSize) return false;
    if (maximumSize && item.logicalSize > *maximumSize) return false;
    // With olderThanDays at 30 the limit is now - 2,592,000 seconds; an item modified exactly then
    // still passes.
    if (olderThanDays && item.modified > now - static_cast<double>(*olderThanDays) * 86400.0) return false;
    if (modifiedAfter && item.modified < *modifiedAfter) return false;
    if (modifiedBefore && item.modified > *modifiedBefore) return false;
    const std::string extension = PathUtilities::lowercasedExtension(item.name);
    if (!fileCategories.empty() && !fileCategories.contains(FileCategory::forExtension(extension))) return false;
    if (!extensions.empty() && !extensions.contains(extension)) return false;
    if (folder && !PathUtilities::isWithin(item.path, *folder, true)) return false;
    // Both sides are folded, so searchText can be stored as it was typed.
    if (!searchText.empty() && TextCase::foldedText(item.name).find(TextCase::foldedText(searchText)) == std::string::npos) {
        return false;
    }
    return true;
}

}  // namespace kestrune
