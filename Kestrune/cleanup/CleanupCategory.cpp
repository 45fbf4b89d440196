#include "Kestrune/cleanup/CleanupCategory.hpp"

#include "Kestrune/foundation/LocalizedText.hpp"

namespace kestrune {
namespace {

struct CategoryTexts {
    std::string_view title;
    std::string_view symbol;
    std::string_view summary;
};

// Title, symbol and summary of each category, in declaration order.
constexpr std::array<CategoryTexts, 17> texts{{
    {"Large Files", "arrow.up.doc",
     "Files above the size threshold. Size alone doesn’t mean a file is unneeded — review each one."},
    {"Old Files", "clock.arrow.circlepath",
     "Larger files not modified for a long time. Age alone doesn’t mean a file is unneeded."},
    {"Downloads Clutter", "arrow.down.circle",
     "Items in Downloads that haven’t been modified recently."},
    {"Old Installers", "shippingbox",
     "Installer packages (.deb, .rpm) that are typically no longer needed after installation."},
    {"Disk Images", "externaldrive",
     "Disk images (.iso, .img…), often left behind after installing apps."},
    {"Large Archives", "archivebox", "Large compressed archives that may already be extracted."},
    {"Duplicate Copies", "doc.on.doc",
     "Extra copies of files with identical content (one copy is always kept)."},
    {"Empty Folders", "folder", "Folders that contain no files at any depth."},
    {"Old Screenshots", "camera.viewfinder",
     "Screenshots and screen recordings older than the age threshold."},
    {"Large Videos", "film", "Video files above the video size threshold."},
    {"Leftover Temporary Files", "hourglass",
     "Partial downloads and temporary files in your folders that are older than a week."},
    {"Developer Build Files", "hammer",
     "Xcode build output and device symbols. Xcode recreates them: the next build is slower, and symbols are "
     "copied again when you next connect that device. Quit Xcode first."},
    {"App Caches", "tray.full",
     "Data apps keep so they load faster. Apps rebuild it, so they may be slower at first. Quit an app before "
     "removing its cache. The system’s own caches are never listed."},
    {"Old Project Dependencies", "shippingbox.circle",
     "node_modules and Pods folders untouched for 90 days. Reinstall with npm install or pod install if you "
     "return to the project."},
    {"Old Xcode Archives", "archivebox.circle",
     "App archives older than 6 months. Keep any you may need to read crash reports for a release still in use."},
    {"iPhone and iPad Backups", "iphone",
     "Local device backups. Unlike the other categories these can’t be recreated: this may be your only copy, "
     "so check the date first."},
    {"Fast-Growing Folders", "chart.line.uptrend.xyaxis",
     "Folders that grew substantially since the previous scan (shown for review, not removal)."},
}};

const CategoryTexts& textsOf(CleanupCategory category) { return texts[static_cast<std::size_t>(category)]; }

}  // namespace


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

std::string title(CleanupCategory category) { return localized(textsOf(category).title); }
std::string summary(CleanupCategory category) { return localized(textsOf(category).summary); }
std::string_view symbolName(CleanupCategory category) { return textsOf(category).symbol; }

}  // namespace kestrune
