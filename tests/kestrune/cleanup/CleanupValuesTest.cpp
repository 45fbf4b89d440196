/*
 * Checks cleanup value types with made-up paths and times, so the items need no files on disk. A
 * small helper builds items whose sizes all agree, and the tests override the fields that matter.
 * The filter table gives each filter one kind of condition and probes its edges, while the review
 * test repeats a path to see what is summed. The last test parses user folder settings passed in
 * as a string.
 */
#include <gtest/gtest.h>

#include "Kestrune/cleanup/CleanupFilter.hpp"
#include "Kestrune/cleanup/CleanupReview.hpp"
#include "Kestrune/foundation/UserDirectories.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"

namespace kestrune {
namespace {

constexpr std::int64_t MiB = 1'048'576;

// A lookup takes the raw value and not the title, so "Large Files" finds nothing. For warnings the
// raw value is the sentence itself, which is why "cloudSynced" isn't found.
TEST(CleanupCategory, RawValuesAreCaseNamesAndWarningsTheirSentences) {
    EXPECT_EQ(cleanupCategory("largeFiles"), CleanupCategory::largeFiles);
    EXPECT_EQ(cleanupCategory("Large Files"), std::nullopt);
    EXPECT_EQ(cleanupCategory(""), std::nullopt);
    for (const CleanupCategory category : allCleanupCategories) EXPECT_EQ(cleanupCategory(rawValue(category)), category);
    EXPECT_EQ(title(CleanupCategory::deviceBackups), "iPhone and iPad Backups");
    EXPECT_EQ(symbolName(CleanupCategory::fastGrowingFolders), "chart.line.uptrend.xyaxis");
    EXPECT_NE(summary(CleanupCategory::appCaches).find("The system’s own caches are never listed."),
              std::string::npos);
    // The hints name this system's formats and tools.
    EXPECT_EQ(summary(CleanupCategory::installers),
              "Installer packages (.deb, .rpm) that are typically no longer needed after installation.");
    EXPECT_EQ(summary(CleanupCategory::diskImages), "Disk images (.iso, .img…), often left behind after installing apps.");
    EXPECT_EQ(summary(CleanupCategory::oldDependencies),
              "node_modules and Pods folders untouched for 90 days. Reinstall with npm install or pod install if you "
              "return to the project.");

    EXPECT_EQ(cleanupWarning("cloudSynced"), std::nullopt);
    EXPECT_EQ(cleanupWarning("Modified recently."), CleanupWarning::recentlyModified);
    EXPECT_EQ(message(CleanupWarning::hardLinked), "Has other hard links: trashing this name frees no space.");
}

CleanupItem item(std::string path, std::int64_t size, double modified,
                 CleanupCategory category = CleanupCategory::largeFiles) {
    CleanupItem result;
    result.name = PathUtilities::lastPathComponent(path);
    result.path = std::move(path);
    result.category = category;
    // One size fills all three fields; a test that needs them to differ sets them afterwards, as
    // the review test does for its synced item.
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
    // Minimum and maximum are both 104,857,600 bytes, so an item of exactly that size passes only
    // if both bounds are inclusive.
    CleanupFilter exact;
    exact.minimumSize = 100 * MiB;
    exact.maximumSize = 100 * MiB;
    // Age is counted back from the `now` given to matches(): 30 days are 2,592,000 seconds, so an
    // item modified at 1,797,408,000 passes and one at 1,797,408,001 is too young.
    CleanupFilter old;
    old.olderThanDays = 30;
    CleanupFilter pdf;
    pdf.extensions = {"pdf"};
    CleanupFilter images;
    images.fileCategories = {FileCategory::image};
    // Matching goes by whole path components, so /home/u/projects2 is outside although its text
    // begins the same way.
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

// The first item for a path wins and a later one is dropped, here the same file listed again as an
// old file. Logical size is therefore 10 + 5 = 15 and not 25, and recoverable space is 10 + 0 =
// 10, because the synced item claims none. recentlyModified reaches 2 from two different paths.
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

// The home folder is passed with a trailing slash, yet $HOME/Dl gives /home/u/Dl. An absolute path
// loses its final slash, an escaped quote becomes a plain one, and the relative value gives way to
// the usual Videos folder. Folders the text doesn't mention, such as DESKTOP, are still filled in,
// so four assignments give eight entries.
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
