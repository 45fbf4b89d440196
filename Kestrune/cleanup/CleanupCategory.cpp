#include "Kestrune/cleanup/CleanupCategory.hpp"

namespace kestrune {

std::string_view rawValue(CleanupCategory category) {
    switch (category) {
        case CleanupCategory::largeFiles: return "largeFiles";
        case CleanupCategory::oldFiles: return "oldFiles";
        case CleanupCategory::downloadsClutter: return "downloadsClutter";
        case CleanupCategory::installers: return "installers";
        case CleanupCategory::diskImages: return "diskImages";
        case CleanupCategory::largeArchives: return "largeArchives";
        case CleanupCategory::duplicates: return "duplicates";
        case CleanupCategory::emptyFolders: return "emptyFolders";
        case CleanupCategory::oldScreenshots: return "oldScreenshots";
        case CleanupCategory::largeVideos: return "largeVideos";
        case CleanupCategory::temporaryFiles: return "temporaryFiles";
        case CleanupCategory::developerFiles: return "developerFiles";
        case CleanupCategory::appCaches: return "appCaches";
        case CleanupCategory::oldDependencies: return "oldDependencies";
        case CleanupCategory::xcodeArchives: return "xcodeArchives";
        case CleanupCategory::deviceBackups: return "deviceBackups";
        case CleanupCategory::fastGrowingFolders: return "fastGrowingFolders";
    }
    return {};
}

std::optional<CleanupCategory> cleanupCategory(std::string_view raw) {
    for (CleanupCategory category : allCleanupCategories) {
        if (rawValue(category) == raw) return category;
    }
    return std::nullopt;
}

}  // namespace kestrune
