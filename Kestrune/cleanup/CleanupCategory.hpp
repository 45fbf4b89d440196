#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// The kinds of items Smart Cleanup suggests, in the order it lists them.
// Stored by case name.
enum class CleanupCategory {
    largeFiles,
    oldFiles,
    downloadsClutter,
    installers,
    diskImages,
    largeArchives,
    duplicates,
    emptyFolders,
    oldScreenshots,
    largeVideos,
    temporaryFiles,
    developerFiles,
    appCaches,
    oldDependencies,
    xcodeArchives,
    deviceBackups,
    fastGrowingFolders,
};

inline constexpr std::array<CleanupCategory, 17> allCleanupCategories = {
    CleanupCategory::largeFiles,      CleanupCategory::oldFiles,       CleanupCategory::downloadsClutter,
    CleanupCategory::installers,      CleanupCategory::diskImages,     CleanupCategory::largeArchives,
    CleanupCategory::duplicates,      CleanupCategory::emptyFolders,   CleanupCategory::oldScreenshots,
    CleanupCategory::largeVideos,     CleanupCategory::temporaryFiles, CleanupCategory::developerFiles,
    CleanupCategory::appCaches,       CleanupCategory::oldDependencies, CleanupCategory::xcodeArchives,
    CleanupCategory::deviceBackups,   CleanupCategory::fastGrowingFolders,
};

// The categories a sandboxed run cannot offer: they live in the user's Library
// or in developer folders a sandbox cannot reach.
inline constexpr std::array<CleanupCategory, 5> sandboxExcludedCleanupCategories = {
    CleanupCategory::developerFiles, CleanupCategory::appCaches, CleanupCategory::oldDependencies,
    CleanupCategory::xcodeArchives,  CleanupCategory::deviceBackups,
};

// The case name, e.g. "downloadsClutter".
[[nodiscard]] std::string_view rawValue(CleanupCategory category);
// Exact case names only.
[[nodiscard]] std::optional<CleanupCategory> cleanupCategory(std::string_view raw);
// The localized title ("Large Files") and the paragraph shown under it.
[[nodiscard]] std::string title(CleanupCategory category);
[[nodiscard]] std::string summary(CleanupCategory category);
// The name of the category's symbol in the icon table ("arrow.up.doc").
[[nodiscard]] std::string_view symbolName(CleanupCategory category);

}  // namespace kestrune
