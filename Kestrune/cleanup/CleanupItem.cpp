/*
 * Adds up a category's recoverable bytes, prints an item in one line and hashes an item for
 * unordered containers.
 */
#include "Kestrune/cleanup/CleanupItem.hpp"

#include <ostream>

namespace kestrune {

std::int64_t CleanupCategoryResult::totalRecoverable() const {
    std::int64_t total = 0;
    for (const CleanupItem& item : items) total += item.estimatedRecoverable;
    return total;
}

void PrintTo(const CleanupItem& item, std::ostream* out) {
    *out << rawValue(item.category) << " " << item.path << " (" << item.allocatedSize << " bytes, "
         << item.warnings.size() << " warnings)";
}

}  // namespace kestrune

// The identity is left out although equality compares it: equal items still hash alike, and items
// that differ only there merely collide.
std::size_t std::hash<kestrune::CleanupItem>::operator()(const kestrune::CleanupItem& item) const noexcept {
    std::size_t seed = std::hash<std::string>{}(item.path);
    auto combine = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    combine(std::hash<std::string>{}(item.name));
    combine(static_cast<std::size_t>(item.category));
    combine(std::hash<std::int64_t>{}(item.logicalSize));
    combine(std::hash<std::int64_t>{}(item.allocatedSize));
    // 0.0 and -0.0 compare equal, so both are hashed as 0.0 to keep equal items on equal hashes.
    combine(std::hash<double>{}(item.modified == 0 ? 0.0 : item.modified));
    combine(item.isDirectory ? 1 : 0);
    for (const auto warning : item.warnings) combine(static_cast<std::size_t>(warning));
    combine(std::hash<std::int64_t>{}(item.estimatedRecoverable));
    return seed;
}
