#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Kestrune/cleanup/CleanupConfiguration.hpp"
#include "Kestrune/cleanup/CleanupFilter.hpp"
#include "Kestrune/cleanup/CleanupReview.hpp"
#include "Kestrune/cleanup/UserDirectories.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"

namespace kestrune {
namespace {

using Json = nlohmann::json;
constexpr std::int64_t MiB = 1'048'576;

TEST(CleanupCategory, RawValuesAreCaseNamesAndWarningsTheirSentences) {
    EXPECT_EQ(cleanupCategory("largeFiles"), CleanupCategory::largeFiles);
    EXPECT_EQ(cleanupCategory("Large Files"), std::nullopt);
    EXPECT_EQ(cleanupCategory(""), std::nullopt);
    for (const CleanupCategory category : allCleanupCategories) EXPECT_EQ(cleanupCategory(rawValue(category)), category);
    EXPECT_EQ(title(CleanupCategory::deviceBackups), "iPhone and iPad Backups");
    EXPECT_EQ(symbolName(CleanupCategory::fastGrowingFolders), "chart.line.uptrend.xyaxis");
    EXPECT_NE(summary(CleanupCategory::appCaches).find("The system’s own caches are never listed."),
              std::string::npos);

    EXPECT_EQ(cleanupWarning("cloudSynced"), std::nullopt);
    EXPECT_EQ(cleanupWarning("Modified recently."), CleanupWarning::recentlyModified);
    EXPECT_EQ(message(CleanupWarning::hardLinked), "Has other hard links: trashing this name frees no space.");
}

TEST(CleanupConfiguration, StoredFormReadsBackAndDamageGivesTheDefaults) {
    const CleanupConfiguration defaults;
    const auto json = encodeCleanupConfiguration(defaults);
    ASSERT_TRUE(json.has_value());
    EXPECT_EQ(Json::parse(*json).size(), 12U);
    EXPECT_EQ(decodeCleanupConfiguration(*json), defaults);
    EXPECT_EQ(storedCleanupConfiguration(std::nullopt), defaults);

    Json onlyLarge = Json::parse(*encodeCleanupConfiguration(CleanupConfiguration::folderScoped()));
    onlyLarge["enabledCategories"] = Json::array({"largeFiles"});
    onlyLarge["note"] = "ignored";
    CleanupConfiguration expected = CleanupConfiguration::folderScoped();
    expected.enabledCategories = sandboxExcludedCategories();
    expected.enabledCategories.insert(CleanupCategory::largeFiles);
    EXPECT_EQ(storedCleanupConfiguration(onlyLarge.dump()), expected);

    Json missing = Json::parse(*json);
    missing.erase("maxItemsPerCategory");
    Json unknownCategory = Json::parse(*json);
    unknownCategory["enabledCategories"] = Json::array({"largeFiles", "Large Files"});
    Json fraction = Json::parse(*json);
    fraction["oldFileAgeDays"] = 1.5;
    Json text = Json::parse(*json);
    text["largeFileThreshold"] = "1 GB";
    for (const Json& damaged : {missing, unknownCategory, fraction, text}) {
        EXPECT_EQ(decodeCleanupConfiguration(damaged.dump()), std::nullopt) << damaged.dump();
        EXPECT_EQ(storedCleanupConfiguration(damaged.dump()), defaults);
    }
    EXPECT_EQ(storedCleanupConfiguration("not json"), defaults);
}

TEST(CleanupConfiguration, FolderPresetDiffersInFiveThresholdsAndItsCategories) {
    const CleanupConfiguration preset = CleanupConfiguration::folderScoped();
    const CleanupConfiguration defaults;
    EXPECT_EQ(preset.enabledCategories.size(), 11U);
    EXPECT_FALSE(preset.enabledCategories.contains(CleanupCategory::appCaches));
    EXPECT_EQ(preset.largeFileThreshold, 50 * MiB);
    EXPECT_EQ(preset.oldFileAgeDays, 730);
    EXPECT_EQ(preset.oldFileMinimumSize, 10 * MiB);
    EXPECT_EQ(preset.largeArchiveThreshold, 10 * MiB);
    EXPECT_EQ(preset.largeVideoThreshold, 100 * MiB);
    CleanupConfiguration rest = preset;
    rest.enabledCategories = defaults.enabledCategories;
    rest.largeFileThreshold = defaults.largeFileThreshold;
    rest.oldFileAgeDays = defaults.oldFileAgeDays;
    rest.oldFileMinimumSize = defaults.oldFileMinimumSize;
    rest.largeArchiveThreshold = defaults.largeArchiveThreshold;
    rest.largeVideoThreshold = defaults.largeVideoThreshold;
    EXPECT_EQ(rest, defaults);
}

CleanupItem item(std::string path, std::int64_t size, double modified,
                 CleanupCategory category = CleanupCategory::largeFiles) {
    CleanupItem result;
    result.name = PathUtilities::lastPathComponent(path);
    result.path = std::move(path);
    result.category = category;
    result.logicalSize = size;
    result.allocatedSize = size;
    result.modified = modified;
    result.estimatedRecoverable = size;
    return result;
}

TEST(CleanupFilter, EachSetTestNarrowsTheItems) {
    const double now = 1'800'000'000;
    const double thirtyDays = 30 * 86400.0;
    struct Case {
        const char* name;
        CleanupFilter filter;
        CleanupItem item;
        bool expected;
    };
    CleanupFilter exact;
    exact.minimumSize = 100 * MiB;
    exact.maximumSize = 100 * MiB;
    CleanupFilter old;
    old.olderThanDays = 30;
    CleanupFilter pdf;
    pdf.extensions = {"pdf"};
    CleanupFilter images;
    images.fileCategories = {FileCategory::image};
    CleanupFilter inProjects;
    inProjects.folder = "/home/u/projects";
    CleanupFilter report;
    report.searchText = "REPORT";
    CleanupFilter window;
    window.modifiedAfter = now - 10;
    window.modifiedBefore = now;
    const Case cases[] = {
        {"empty filter", CleanupFilter{}, item("/a/b", 1, 0), true},
        {"exact size", exact, item("/a/b", 100 * MiB, now), true},
        {"one byte more", exact, item("/a/b", 100 * MiB + 1, now), false},
        {"exactly thirty days", old, item("/a/b", 1, now - thirtyDays), true},
        {"a second later", old, item("/a/b", 1, now - thirtyDays + 1), false},
        {"upper-case extension", pdf, item("/a/R.PDF", 1, now), true},
        {"no extension", pdf, item("/a/README", 1, now), false},
        {"category by extension", images, item("/a/p.JPG", 1, now), true},
        {"the folder itself", inProjects, item("/home/u/projects", 1, now), true},
        {"below the folder", inProjects, item("/home/u/projects/x/y", 1, now), true},
        {"sibling with the same start", inProjects, item("/home/u/projects2/y", 1, now), false},
        {"search ignores case", report, item("/a/Annual Report.pdf", 1, now), true},
        {"inside the window", window, item("/a/b", 1, now - 10), true},
        {"before the window", window, item("/a/b", 1, now - 11), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.filter.matches(c.item, now), c.expected);
    }
}

TEST(CleanupReview, CountsEachPathOnceWithItsFirstValues) {
    const std::string home = "/home/u";
    const CloudLocationDetector cloud(home);
    CleanupItem large = item("/home/u/a.bin", 10, 0);
    large.warnings = {CleanupWarning::recentlyModified};
    const CleanupItem sameInOld = item("/home/u/a.bin", 10, 0, CleanupCategory::oldFiles);
    CleanupItem synced = item(home + "/Library/CloudStorage/OneDrive-Personal/x", 5, 0);
    synced.estimatedRecoverable = 0;
    synced.warnings = {CleanupWarning::cloudSynced, CleanupWarning::recentlyModified};
    const std::vector<CleanupItem> chosen{large, sameInOld, synced};

    const CleanupReview review(chosen, cloud);
    EXPECT_EQ(review.items, (std::vector<CleanupItem>{large, synced}));
    EXPECT_EQ(review.totalLogical, 15);
    EXPECT_EQ(review.estimatedRecoverable, 10);
    EXPECT_EQ(review.warnings, (std::map<CleanupWarning, int>{{CleanupWarning::cloudSynced, 1},
                                                              {CleanupWarning::recentlyModified, 2}}));
    EXPECT_EQ(review.cloudProviders, (std::map<CloudProvider, int>{{CloudProvider::oneDrive(), 1}}));
    EXPECT_EQ(CleanupReview({}, cloud), CleanupReview{});
}

TEST(UserDirectories, FileValuesReplaceTheUsualFolders) {
    const auto folders = UserDirectories::parse(
        "# comment\nXDG_DOWNLOAD_DIR=\"$HOME/Dl\"\nXDG_MUSIC_DIR=\"/srv/music/\"\nXDG_VIDEOS_DIR=relative\n"
        "XDG_PICTURES_DIR=\"$HOME/My \\\"Pics\\\"\"\n",
        "/home/u/");
    EXPECT_EQ(folders.at("DOWNLOAD"), "/home/u/Dl");
    EXPECT_EQ(folders.at("MUSIC"), "/srv/music");
    EXPECT_EQ(folders.at("VIDEOS"), "/home/u/Videos");
    EXPECT_EQ(folders.at("PICTURES"), "/home/u/My \"Pics\"");
    EXPECT_EQ(folders.at("DESKTOP"), "/home/u/Desktop");
    EXPECT_EQ(folders.size(), 8U);
}

}  // namespace
}  // namespace kestrune
