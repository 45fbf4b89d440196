#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <cstdlib>
#include <stdlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "Kestrune/cleanup/CleanupEngine.hpp"
#include "Kestrune/scanning/FileScanner.hpp"
#include "Kestrune/scanning/ScanOptions.hpp"
#include "tests/kestrune/cleanup/CleanupTestTree.hpp"
#include "tests/support/MountedFileSystem.hpp"
#include "tests/support/TestSupport.hpp"

namespace kestrune {
namespace {

constexpr double day = 86400;
constexpr std::int64_t MiB = 1'048'576;
constexpr std::int64_t GiB = 1'073'741'824;
const double now = 1'800'000'000;

double daysAgo(double days) { return now - days * day; }

// A real folder outside the system locations: under the temporary folder
// ("/tmp" is one) every path would look worth asking the protection policy,
// and the engine's own shortcut past it would never be exercised.
class HomeOutsideTheSystem final {
public:
    HomeOutsideTheSystem() {
        std::string pattern = "/run/stellwick-cleanup-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) m_folder = pattern;
    }
    ~HomeOutsideTheSystem() {
        if (!m_folder.empty()) testing::removeTree(m_folder);
    }
    HomeOutsideTheSystem(const HomeOutsideTheSystem&) = delete;
    HomeOutsideTheSystem& operator=(const HomeOutsideTheSystem&) = delete;
    [[nodiscard]] const std::string& folder() const { return m_folder; }

private:
    std::string m_folder;
};

// A real home with its XDG folders where the defaults put them, so the policy
// and the desktop's user folders are read from disk as in use.
class CleanupEngineTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(outside.folder().empty()) << "/run must be writable for these tests"; }

    [[nodiscard]] UserLibrary library() const {
        return UserLibrary(home, StandardFolders::BaseFolders{home + "/.local/share", home + "/.config",
                                                              home + "/.cache", home + "/.local/state"});
    }
    [[nodiscard]] std::vector<CleanupCategoryResult> analyze(const testing::CleanupTree& tree,
                                                             const CleanupConfiguration& configuration = {},
                                                             const std::vector<FolderChange>& changes = {},
                                                             const std::optional<std::string>& scope = {},
                                                             bool folderScope = false) const {
        return CleanupEngine(library()).analyze(tree.build(), configuration, changes, scope, folderScope, now);
    }

    HomeOutsideTheSystem outside;
    std::string home = testing::makeFolders(outside.folder() + "/home");
};

// The names of the items of one category, in result order.
std::vector<std::string> itemNames(const std::vector<CleanupCategoryResult>& results, CleanupCategory category) {
    std::vector<std::string> names;
    for (const auto& result : results) {
        if (result.category != category) continue;
        for (const auto& item : result.items) names.push_back(item.name);
    }
    return names;
}

// The categories in which an item of that name was found.
std::vector<CleanupCategory> categoriesOf(const std::vector<CleanupCategoryResult>& results, const std::string& name) {
    std::vector<CleanupCategory> found;
    for (const auto& result : results) {
        for (const auto& item : result.items) {
            if (item.name == name) found.push_back(result.category);
        }
    }
    return found;
}

using C = CleanupCategory;

TEST_F(CleanupEngineTest, FilesFallIntoEveryCategoryWhoseRuleHolds) {
    testing::CleanupTree tree(home, daysAgo(1));
    tree.file("Downloads/old.bin", 2 * GiB, daysAgo(400));
    tree.file("Downloads/recent.bin", 2 * GiB, daysAgo(100));
    tree.file("Downloads/movie.mkv", 2 * GiB, daysAgo(100));
    tree.file("Applications/Tool.AppImage", 2 * GiB, daysAgo(400));
    tree.file("Documents/exact.bin", GiB, daysAgo(1));
    tree.file("Documents/short.bin", GiB - 1, daysAgo(1));
    tree.file("Documents/~$report.docx", 1000, daysAgo(10));
    tree.file("Documents/draft.tmp", 1000, daysAgo(3));
    tree.file("Pictures/Screen Shot 2024.PNG", 1000, daysAgo(40));
    tree.file("Videos/Screencast from today.webm", 1000, daysAgo(40));
    tree.file("Pictures/holiday.png", 1000, daysAgo(400));
    tree.file("Downloads/tool.deb", 1000, daysAgo(20));
    tree.file("Downloads/tool.rpm", 1000, daysAgo(20));
    tree.file("Documents/installer-readme.pkg", 1000, daysAgo(20));
    tree.file("Downloads/suite.mpkg", 1000, daysAgo(20));
    tree.file("Downloads/setup.exe", 1000, daysAgo(20));
    tree.file("Downloads/ubuntu.iso", 1000, daysAgo(1));
    tree.file("vm/disk.qcow2", 1000, daysAgo(1));
    tree.file("vm/disk.vmdk", 1000, daysAgo(1));
    tree.file("backup.tar.gz", 300 * MiB, daysAgo(1));
    tree.file("Documents/x.backup", 2 * GiB, daysAgo(400));
    tree.file("Backup/disk.bin", 2 * GiB, daysAgo(400));
    const auto results = analyze(tree);

    struct Case {
        const char* name;
        std::vector<C> categories;
    };
    const Case cases[] = {
        {"old.bin", {C::largeFiles, C::oldFiles, C::downloadsClutter}},
        {"recent.bin", {C::largeFiles, C::downloadsClutter}},
        {"movie.mkv", {C::largeFiles, C::downloadsClutter, C::largeVideos}},
        {"Tool.AppImage", {}},
        {"exact.bin", {C::largeFiles}},
        {"short.bin", {}},
        {"~$report.docx", {C::temporaryFiles}},
        {"draft.tmp", {}},
        {"Screen Shot 2024.PNG", {C::oldScreenshots}},
        {"Screencast from today.webm", {C::oldScreenshots}},
        {"holiday.png", {}},
        {"tool.deb", {C::installers}},
        {"tool.rpm", {C::installers}},
        // Another system's installers are not what the category names.
        {"installer-readme.pkg", {}},
        {"suite.mpkg", {}},
        {"setup.exe", {}},
        {"ubuntu.iso", {C::diskImages}},
        {"disk.qcow2", {}},
        {"disk.vmdk", {}},
        {"backup.tar.gz", {C::largeArchives}},
        {"x.backup", {}},
        {"disk.bin", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(categoriesOf(results, c.name), c.categories);
    }
    // Results come in category order, duplicates and another platform's
    // three categories never among them.
    ASSERT_EQ(results.size(), 13U);
    EXPECT_EQ(results.front().category, C::largeFiles);
    EXPECT_EQ(results.back().category, C::fastGrowingFolders);
    EXPECT_EQ(itemNames(results, C::largeFiles).front(), "old.bin");
}

TEST_F(CleanupEngineTest, DownloadsAlsoMeansTheDesktopsDownloadFolder) {
    testing::writeFile(home + "/.config/user-dirs.dirs",
                       "# written by the desktop\nXDG_DOWNLOAD_DIR=\"$HOME/T\\u00e9l\\u00e9chargements\"\n"
                       "XDG_MUSIC_DIR=\"$HOME/Musique\"\n");
    testing::CleanupTree tree(home, daysAgo(1));
    tree.file("Tu00e9lu00e9chargements/a.zip", 1000, daysAgo(100));
    tree.file("Downloads/b.zip", 1000, daysAgo(100));
    tree.file("Downloads/nested/c.zip", 1000, daysAgo(100));
    tree.folder("Musique", daysAgo(100));
    tree.folder("Music", daysAgo(100));
    const auto results = analyze(tree);
    EXPECT_EQ(itemNames(results, C::downloadsClutter), (std::vector<std::string>{"a.zip", "b.zip"}));
    // The file's music folder is the user's; ~/Music is then a plain folder.
    EXPECT_EQ(itemNames(results, C::emptyFolders), std::vector<std::string>{"Music"});
}

TEST_F(CleanupEngineTest, EmptyFoldersAreTheTopmostVisibleOnes) {
    testing::CleanupTree tree(home, daysAgo(1));
    tree.folder("Music", daysAgo(100));
    tree.folder("Desktop", daysAgo(100));
    tree.folder("projects/outer/inner", daysAgo(100));
    tree.file("projects/keep.txt", 10, daysAgo(1));
    tree.folder("projects/.hidden/plain", daysAgo(100));
    tree.folder("projects/unreadable", daysAgo(100), ScanEntryFlags::unreadable);
    tree.folder("projects/mounted", daysAgo(100), ScanEntryFlags::otherDevice);
    tree.folder("projects/Thing.app", daysAgo(100), ScanEntryFlags::package);
    // Named like a package though not marked as one: what lies inside is the
    // package's, as the protection policy judges it.
    tree.file("projects/Odd.bundle/Contents", 10, daysAgo(100));
    tree.folder("projects/Odd.bundle/Resources", daysAgo(100));
    EXPECT_EQ(itemNames(analyze(tree), C::emptyFolders), std::vector<std::string>{"outer"});
}

TEST_F(CleanupEngineTest, OldDependenciesFollowTheirProjectsActivity) {
    testing::CleanupTree tree(home, daysAgo(100));
    tree.folder("code/web/node_modules", daysAgo(100));
    tree.file("code/web/node_modules/big.js", 60 * MiB, daysAgo(100));
    tree.file("code/web/index.js", 10, daysAgo(100));
    tree.file("code/web/node_modules/inner/node_modules/x.js", 60 * MiB, daysAgo(100));
    tree.folder("code/live/node_modules", daysAgo(100));
    tree.file("code/live/node_modules/big.js", 60 * MiB, daysAgo(100));
    tree.file("code/live/src/app.js", 10, daysAgo(1));
    tree.folder("code/app/ios/Pods", daysAgo(100));
    tree.file("code/app/ios/Pods/lib.a", 60 * MiB, daysAgo(100));
    tree.file("code/app/ios/Podfile", 10, daysAgo(100));
    tree.file("code/app/src/main.js", 10, daysAgo(2));
    tree.folder("code/quiet/ios/Pods", daysAgo(100));
    tree.file("code/quiet/ios/Pods/lib.a", 70 * MiB, daysAgo(100));
    tree.file("code/quiet/src/main.js", 10, daysAgo(100));
    tree.file("code/.git/objects/pack.pack", 5 * GiB, daysAgo(400));
    tree.file("code/rust/target/debug/huge.bin", 5 * GiB, daysAgo(400));
    const auto results = analyze(tree);
    // The nested node_modules lies inside the first and is never judged; the
    // Pods are judged by the project that holds "ios": the one active two days
    // ago keeps them, the quiet one's are offered, as the summary says.
    std::vector<std::string> paths;
    for (const auto& result : results) {
        if (result.category != C::oldDependencies) continue;
        for (const auto& item : result.items) paths.push_back(item.path);
    }
    EXPECT_EQ(paths, (std::vector<std::string>{home + "/code/web/node_modules", home + "/code/quiet/ios/Pods"}));
    EXPECT_EQ(results[0].items.size(), 0U) << "nothing inside a developer folder is a large file";
    for (const auto& result : results) {
        for (const auto& item : result.items) EXPECT_EQ(item.path.find("/.git/"), std::string::npos) << item.path;
    }
}

TEST_F(CleanupEngineTest, TheLibraryIsPassedOverButItsCachesAreOffered) {
    testing::CleanupTree tree(home, daysAgo(1));
    tree.file(".cache/someapp/blob", 60 * MiB, daysAgo(1));
    tree.file(".cache/org.stellwick.Stellwick/Scans/x", 60 * MiB, daysAgo(1));
    tree.file(".cache/.hidden/blob", 60 * MiB, daysAgo(1));
    tree.file(".cache/small/blob", 10 * MiB, daysAgo(1));
    tree.file(".config/x/huge.bin", 5 * GiB, daysAgo(400));
    tree.file(".local/share/y/huge.bin", 5 * GiB, daysAgo(400));
    tree.folder(".config/empty", daysAgo(100));
    const auto results = analyze(tree);
    EXPECT_EQ(itemNames(results, C::appCaches), std::vector<std::string>{"someapp"});
    EXPECT_TRUE(categoriesOf(results, "huge.bin").empty());
    EXPECT_TRUE(itemNames(results, C::emptyFolders).empty());
    EXPECT_TRUE(itemNames(results, C::developerFiles).empty());
    EXPECT_TRUE(itemNames(results, C::xcodeArchives).empty());
    EXPECT_TRUE(itemNames(results, C::deviceBackups).empty());
}

// Xcode's build output and archives and device backups are another
// platform's places: those categories are neither analysed nor listed here.
TEST_F(CleanupEngineTest, CategoriesOfAnotherPlatformsToolsAreNotListed) {
    testing::CleanupTree tree(home, daysAgo(1));
    tree.file("Library/Developer/Xcode/DerivedData/App-abc/Build/x", 60 * MiB, daysAgo(1));
    tree.file("Library/Developer/Xcode/Archives/2020-01-01/App.xcarchive/Info.plist", 10, daysAgo(400));
    tree.file("Library/Application Support/MobileSync/Backup/abc/Manifest.db", 10, daysAgo(10));
    const auto results = analyze(tree);
    std::vector<CleanupCategory> listed;
    for (const auto& result : results) listed.push_back(result.category);
    std::vector<CleanupCategory> expected;
    for (const CleanupCategory category : allCleanupCategories) {
        if (category != C::duplicates && category != C::developerFiles && category != C::xcodeArchives &&
            category != C::deviceBackups) {
            expected.push_back(category);
        }
    }
    EXPECT_EQ(listed, expected);
    for (const auto& result : results) EXPECT_TRUE(result.items.empty()) << rawValue(result.category);
}

TEST_F(CleanupEngineTest, FastGrowingFoldersAreForReviewOnly) {
    testing::CleanupTree tree(home, daysAgo(1));
    tree.file("grew/data", 2 * GiB, daysAgo(1));
    tree.file("steady/data", 21 * GiB + GiB / 2, daysAgo(1));
    const auto results = analyze(tree, {},
                                 {{home + "/grew", std::nullopt, 2 * GiB},
                                  {home + "/steady", 20 * GiB, 21 * GiB + GiB / 2},
                                  {home + "/gone", std::nullopt, 3 * GiB}});
    ASSERT_EQ(itemNames(results, C::fastGrowingFolders), std::vector<std::string>{"grew"});
    EXPECT_EQ(results.back().items[0].estimatedRecoverable, 0);
    EXPECT_EQ(results.back().totalRecoverable(), 0);
}

TEST_F(CleanupEngineTest, WarningsAndRecoverableSpaceFollowTheEntry) {
    testing::CleanupTree tree(home, daysAgo(1));
    tree.file("a/linked.bin", 2 * GiB, daysAgo(400), ScanEntryFlags::hardLink);
    tree.file("a/fresh.bin", 2 * GiB, daysAgo(2));
    tree.file("a/cloudy.bin", 0, daysAgo(400), ScanEntryFlags::dataless, 2 * GiB);
    const auto results = analyze(tree);
    const auto& large = results[0].items;
    ASSERT_EQ(itemNames(results, C::largeFiles), (std::vector<std::string>{"linked.bin", "fresh.bin"}));
    EXPECT_EQ(large[0].warnings, std::vector<CleanupWarning>{CleanupWarning::hardLinked});
    EXPECT_EQ(large[0].estimatedRecoverable, 0);
    EXPECT_EQ(large[1].warnings, std::vector<CleanupWarning>{CleanupWarning::recentlyModified});
    EXPECT_EQ(large[1].estimatedRecoverable, 2 * GiB);
    EXPECT_EQ(large[1].path, home + "/a/fresh.bin");
    EXPECT_FALSE(large[1].isDirectory);
}

TEST_F(CleanupEngineTest, ACloudDriveAnalysisKeepsToItsScopeAndShowsPlaceholders) {
    const std::string drive = home + "/Library/CloudStorage/OneDrive-Personal";
    testing::CleanupTree tree(home, daysAgo(1));
    tree.file("Library/CloudStorage/OneDrive-Personal/film.mov", 0, daysAgo(800), ScanEntryFlags::dataless, 200 * MiB);
    tree.file("Downloads/local.bin", 2 * GiB, daysAgo(800));
    const auto results = analyze(tree, CleanupConfiguration::folderScoped(), {}, drive, true);
    ASSERT_EQ(results.size(), 11U);
    EXPECT_EQ(categoriesOf(results, "local.bin"), std::vector<CleanupCategory>{});
    const auto videos = itemNames(results, C::largeVideos);
    ASSERT_EQ(videos, std::vector<std::string>{"film.mov"});
    for (const auto& result : results) {
        for (const auto& item : result.items) {
            EXPECT_EQ(item.warnings, (std::vector<CleanupWarning>{CleanupWarning::cloudSynced,
                                                                  CleanupWarning::cloudPlaceholder}));
            EXPECT_EQ(item.estimatedRecoverable, 0);
        }
    }
    // Analysed as this computer, the placeholder is not offered at all.
    EXPECT_TRUE(categoriesOf(analyze(tree), "film.mov").empty());
}

TEST_F(CleanupEngineTest, SandboxAndLimitsShapeTheResultList) {
    testing::CleanupTree tree(home, daysAgo(1));
    tree.file("a.bin", 2 * GiB, daysAgo(1));
    tree.file("b.bin", 3 * GiB, daysAgo(1));
    CleanupConfiguration none;
    none.maxItemsPerCategory = 0;
    const auto empty = analyze(tree, none);
    ASSERT_EQ(empty.size(), 13U);
    for (const auto& result : empty) EXPECT_TRUE(result.items.empty());
    CleanupConfiguration one;
    one.maxItemsPerCategory = 1;
    EXPECT_EQ(itemNames(analyze(tree, one), C::largeFiles), std::vector<std::string>{"b.bin"});

    ::setenv("APP_SANDBOX_CONTAINER_ID", "test", 1);
    const auto sandboxed = analyze(tree);
    ::unsetenv("APP_SANDBOX_CONTAINER_ID");
    EXPECT_EQ(sandboxed.size(), 11U);
    for (const auto& result : sandboxed) {
        EXPECT_EQ(std::count(sandboxExcludedCleanupCategories.begin(), sandboxExcludedCleanupCategories.end(),
                             result.category),
                  0);
    }
}

}  // namespace
}  // namespace kestrune

namespace kestrune {
namespace {

// Sets the item's modification time, links not followed.
void setModified(const std::string& path, double seconds) {
    const timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// The whole road on a real home: files on disk, the scanner's tree (its
// hidden, package and link flags), then the analysis.
TEST_F(CleanupEngineTest, AScannedHomeGivesItsDownloadsCachesAndEmptyFolders) {
    const double realNow = static_cast<double>(::time(nullptr));
    const std::string cache = testing::makeFolders(home + "/.cache/someapp");
    const int fd = ::open((cache + "/blob").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::posix_fallocate(fd, 0, 60 * MiB), 0);
    ::close(fd);
    testing::writeFile(home + "/.cache/org.stellwick.Stellwick/Scans/x", "x");
    testing::writeFile(home + "/Downloads/old.zip", "zip");
    setModified(home + "/Downloads/old.zip", realNow - 100 * day);
    testing::writeFile(home + "/Downloads/new.zip", "zip");
    testing::makeFolders(home + "/Music");
    testing::makeFolders(home + "/Projects/empty/inner");
    testing::makeFolders(home + "/Projects/.hidden");
    testing::writeFile(home + "/Projects/Thing.app/Contents/Info.plist", "x");
    testing::makeFolders(home + "/Projects/Thing.app/Contents/Empty");
    testing::writeFile(home + "/Projects/notes.txt", "x");

    auto tree = FileScanner().scan(home);
    ASSERT_TRUE(tree.has_value());
    const auto results = CleanupEngine(library()).analyze(*tree, {}, {}, std::nullopt, false, realNow);
    EXPECT_EQ(itemNames(results, C::downloadsClutter), std::vector<std::string>{"old.zip"});
    EXPECT_EQ(itemNames(results, C::emptyFolders), std::vector<std::string>{"empty"});
    const auto caches = std::find_if(results.begin(), results.end(),
                                     [](const CleanupCategoryResult& r) { return r.category == C::appCaches; });
    ASSERT_NE(caches, results.end());
    ASSERT_EQ(caches->items.size(), 1U);
    EXPECT_EQ(caches->items[0].path, cache);
    EXPECT_TRUE(caches->items[0].isDirectory);
    EXPECT_GE(caches->items[0].estimatedRecoverable, 60 * MiB);
}

// A file of `size` allocated bytes, modified `days` ago.
void writeAllocated(const std::string& path, std::int64_t size, double days) {
    testing::writeFile(path, "");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::posix_fallocate(fd, 0, size), 0);
    ::close(fd);
    setModified(path, static_cast<double>(::time(nullptr)) - days * day);
}

// Every content rule holds for a file of a few bytes.
CleanupConfiguration lowThresholds() {
    CleanupConfiguration configuration;
    configuration.largeFileThreshold = 1;
    configuration.largeVideoThreshold = 1;
    configuration.largeArchiveThreshold = 1;
    configuration.oldFileMinimumSize = 1;
    return configuration;
}

// Every item's path, whatever its category.
std::set<std::string> allPaths(const std::vector<CleanupCategoryResult>& results) {
    std::set<std::string> paths;
    for (const auto& result : results) {
        for (const auto& item : result.items) paths.insert(item.path);
    }
    return paths;
}

// The XDG values of the environment left out, so the defaults below the home count.
class DefaultBaseFolders final {
public:
    DefaultBaseFolders() {
        for (const char* name : names) {
            if (const char* value = std::getenv(name)) m_saved.emplace_back(name, value);
            ::unsetenv(name);
        }
    }
    ~DefaultBaseFolders() {
        for (const auto& [name, value] : m_saved) ::setenv(name.c_str(), value.c_str(), 1);
    }
    DefaultBaseFolders(const DefaultBaseFolders&) = delete;
    DefaultBaseFolders& operator=(const DefaultBaseFolders&) = delete;

private:
    static constexpr const char* names[] = {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"};
    std::vector<std::pair<std::string, std::string>> m_saved;
};

// A home reached through a link is analysed as the scan sees it: where the
// link leads.
TEST_F(CleanupEngineTest, AHomeReachedThroughALinkIsTheHomeItLeadsTo) {
    const DefaultBaseFolders defaults;
    writeAllocated(home + "/.local/share/Trash/files/film.mkv", 4096, 400);
    testing::writeFile(home + "/.local/share/Trash/info/film.mkv.trashinfo", "[Trash Info]\n");
    testing::makeFolders(home + "/.local/state");
    for (const char* folder : {"Desktop", "Documents", "Music", "Pictures", "Videos", "Templates", "Public"}) {
        testing::makeFolders(home + "/" + folder);
    }
    writeAllocated(home + "/Downloads/old.zip", 4096, 100);
    writeAllocated(home + "/.cache/someapp/blob", 60 * MiB, 1);
    writeAllocated(home + "/Work/talk.mkv", 4096, 1);
    const std::string link = outside.folder() + "/home-link";
    ASSERT_EQ(::symlink(home.c_str(), link.c_str()), 0);

    auto tree = FileScanner().scan(link);
    ASSERT_TRUE(tree.has_value());
    const CleanupEngine engine(link);
    EXPECT_EQ(engine.homeDirectory(), home);
    const auto results = engine.analyze(*tree, lowThresholds(), {}, std::nullopt, false, ::time(nullptr));
    for (const std::string& path : allPaths(results)) {
        EXPECT_FALSE(path.starts_with(home + "/.local")) << path;
    }
    EXPECT_EQ(itemNames(results, C::largeVideos), std::vector<std::string>{"talk.mkv"});
    EXPECT_EQ(itemNames(results, C::emptyFolders), std::vector<std::string>{});
    EXPECT_EQ(itemNames(results, C::downloadsClutter), std::vector<std::string>{"old.zip"});
    EXPECT_EQ(itemNames(results, C::appCaches), std::vector<std::string>{"someapp"});
}

// What the home and its drives keep for themselves is never offered: hidden
// folders and files directly in the home (applications' data), a drive's own
// Trash, and whatever lies under a folder the user protected.
TEST_F(CleanupEngineTest, HiddenHomeEntriesDriveTrashesAndProtectedFoldersAreNeverItems) {
    writeAllocated(home + "/.mozilla/firefox/cache.mkv", 4096, 400);
    writeAllocated(home + "/.thunderbird/mail.zip", 4096, 400);
    testing::makeFolders(home + "/.gnupg/private-keys-v1.d");
    writeAllocated(home + "/.xsession-errors", 4096, 400);
    writeAllocated(home + "/Drive/.Trash-1000/files/old.mkv", 4096, 400);
    testing::makeFolders(home + "/Drive/.Trash-1000/info");
    testing::makeFolders(home + "/Drive/.Trash-1000/expunged");
    writeAllocated(home + "/Drive/.Trash/x.zip", 4096, 400);
    writeAllocated(home + "/Kept/film.mkv", 4096, 400);
    testing::makeFolders(home + "/Kept/empty");
    writeAllocated(home + "/Work/film.mkv", 4096, 400);
    testing::makeFolders(home + "/Work/empty");
    writeAllocated(home + "/Work/.hidden-project/notes.zip", 4096, 400);

    auto tree = FileScanner().scan(home);
    ASSERT_TRUE(tree.has_value());
    const auto results =
        CleanupEngine(library(), {home + "/Kept"}).analyze(*tree, lowThresholds(), {}, std::nullopt, false, ::time(nullptr));
    const std::set<std::string> expected{home + "/Work/film.mkv", home + "/Work/empty",
                                         home + "/Work/.hidden-project/notes.zip"};
    EXPECT_EQ(allPaths(results), expected);

    // A scan that begins inside a hidden folder of the home or a drive's Trash offers nothing either.
    for (const std::string& root : {home + "/.mozilla", home + "/Drive/.Trash-1000"}) {
        SCOPED_TRACE(root);
        auto inner = FileScanner().scan(root);
        ASSERT_TRUE(inner.has_value());
        EXPECT_TRUE(allPaths(CleanupEngine(library()).analyze(*inner, lowThresholds(), {}, std::nullopt, false,
                                                              ::time(nullptr)))
                        .empty());
    }
}


// A tree whose root is a link (as a scan of a linked folder once recorded it)
// is judged where it leads: a protected folder below it offers nothing,
// though its path through the link says nothing of it.
TEST_F(CleanupEngineTest, ATreeRootedAtALinkIsJudgedWhereItLeads) {
    testing::makeFolders(home + "/Work/Kept");
    const std::string link = outside.folder() + "/work-link";
    ASSERT_EQ(::symlink((home + "/Work").c_str(), link.c_str()), 0);
    testing::CleanupTree tree(link, daysAgo(1));
    tree.file("Kept/film.mkv", 2 * GiB, daysAgo(400));
    tree.file("talk.mkv", 2 * GiB, daysAgo(400));
    const auto results =
        CleanupEngine(library(), {home + "/Work/Kept"}).analyze(tree.build(), lowThresholds(), {}, std::nullopt, false, now);
    EXPECT_EQ(allPaths(results), std::set<std::string>{link + "/talk.mkv"});
}

// Empty means the scan saw everything below and nothing there is mounted; no
// item of any category is or holds a mount point (a drive on another device,
// a mount the table names on the same device, a file bound over another),
// and the Trash's own growth is never an item.
TEST_F(CleanupEngineTest, NothingMountedOrUnseenBelowCountsAsEmptyAndNoMountIsAnItem) {
    testing::CleanupTree tree(home, daysAgo(1));
    tree.folder("Plain/empty", daysAgo(100));
    tree.folder("Mounts/backup", daysAgo(100), ScanEntryFlags::otherDevice);
    tree.folder("Tabled/drive", daysAgo(100));
    tree.folder("Locked/inner", daysAgo(100), ScanEntryFlags::unreadable);
    tree.folder("Deeper/inner/locked", daysAgo(100), ScanEntryFlags::unreadable);
    tree.folder("Left/out", daysAgo(100), ScanEntryFlags::excluded);
    tree.folder("Skipping/.Trash-1000", daysAgo(100));
    tree.file("Videos/film.mkv", 2 * GiB, daysAgo(400));
    tree.file("Videos/bound.mkv", 2 * GiB, daysAgo(400));
    tree.file("grew/drive/data", 2 * GiB, daysAgo(1));
    tree.file("grew2/data", 2 * GiB, daysAgo(1));
    tree.file(".local/share/Trash/files/data", 2 * GiB, daysAgo(1));
    const std::string table = testing::writeFile(outside.folder() + "/mountinfo",
                                                 "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                                 "40 22 8:1 /srv " + home + "/Tabled/drive rw - ext4 /dev/sda1 rw\n"
                                                 "41 22 8:1 /a.mkv " + home + "/Videos/bound.mkv rw - ext4 /dev/sda1 rw\n"
                                                 "42 22 0:50 / " + home + "/grew/drive rw - tmpfs tmpfs rw\n");
    CleanupEngine engine(library());
    engine.setMountTablePath(table);
    const auto results = engine.analyze(tree.build(), {},
                                        {{home + "/grew", std::nullopt, 2 * GiB},
                                         {home + "/grew2", std::nullopt, 2 * GiB},
                                         {home + "/.local/share/Trash", std::nullopt, 2 * GiB}},
                                        std::nullopt, false, now);
    EXPECT_EQ(itemNames(results, C::emptyFolders), std::vector<std::string>{"Plain"});
    EXPECT_EQ(itemNames(results, C::largeVideos), std::vector<std::string>{"film.mkv"});
    EXPECT_EQ(itemNames(results, C::fastGrowingFolders), std::vector<std::string>{"grew2"});
}

std::vector<std::string> sortedNames(const std::vector<CleanupCategoryResult>& results, CleanupCategory category) {
    std::vector<std::string> names = itemNames(results, category);
    std::sort(names.begin(), names.end());
    return names;
}

// A tmpfs really mounted in the home: the scan stops at it (another device),
// or, told to cross devices, enters it; either way neither it nor the folder
// holding it is empty. An excluded folder keeps its parent off the list too.
TEST_F(CleanupEngineTest, AFolderHoldingARealMountIsNeverAnEmptyFolder) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root; CI runs the tests as root";
    testing::MountedFileSystem drive(home + "/Mounts/backup", "tmpfs", "size=1m");
    ASSERT_TRUE(drive.isMounted());
    testing::makeFolders(home + "/Crossing/readme");
    testing::writeFile(home + "/Crossing/readme.txt", "x");
    testing::MountedFileSystem crossed(home + "/Crossing/drive", "tmpfs", "size=1m");
    ASSERT_TRUE(crossed.isMounted());
    testing::makeFolders(home + "/Outer/skip");
    testing::makeFolders(home + "/Plain/empty");
    const double realNow = static_cast<double>(::time(nullptr));

    ScanOptions options = ScanOptions::forRoot(home);
    options.excludedPaths = {home + "/Outer/skip"};
    ScanRequest request;
    request.options = options;
    auto tree = FileScanner().scan(home, {}, request);
    ASSERT_TRUE(tree.has_value());
    const auto results = CleanupEngine(library()).analyze(*tree, {}, {}, std::nullopt, false, realNow);
    EXPECT_EQ(sortedNames(results, C::emptyFolders), (std::vector<std::string>{"Plain", "readme"}));

    SCOPED_TRACE("a scan that crosses into the drives, judged without the mount table");
    request.options->staysOnDevice = false;
    auto crossing = FileScanner().scan(home, {}, request);
    ASSERT_TRUE(crossing.has_value());
    CleanupEngine engine(library());
    engine.setMountTablePath(testing::writeFile(outside.folder() + "/mountinfo", "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"));
    const auto entered = engine.analyze(*crossing, {}, {}, std::nullopt, false, realNow);
    EXPECT_EQ(sortedNames(entered, C::emptyFolders), (std::vector<std::string>{"Plain", "readme"}));
}

// With the data home outside the home, its Trash is neither hidden nor in the
// Library: only its own check keeps what it holds from being offered, for a
// scan above it and for one that begins inside it.
TEST_F(CleanupEngineTest, TheTrashOfADataHomeOutsideTheHomeOffersNothing) {
    const std::string data = outside.folder() + "/data";
    const UserLibrary elsewhere(home, StandardFolders::BaseFolders{data, home + "/.config", home + "/.cache",
                                                                   home + "/.local/state"});
    ASSERT_EQ(elsewhere.trashFolder(), data + "/Trash");
    testing::CleanupTree tree(outside.folder(), daysAgo(1));
    tree.file("data/Trash/files/film.mkv", 2 * GiB, daysAgo(400));
    tree.file("data/kept/talk.mkv", 2 * GiB, daysAgo(400));
    EXPECT_EQ(allPaths(CleanupEngine(elsewhere).analyze(tree.build(), lowThresholds(), {}, std::nullopt, false, now)),
              std::set<std::string>{data + "/kept/talk.mkv"});

    testing::CleanupTree inside(data + "/Trash/files", daysAgo(1));
    inside.file("film.mkv", 2 * GiB, daysAgo(400));
    inside.folder("empty", daysAgo(400));
    EXPECT_TRUE(allPaths(CleanupEngine(elsewhere).analyze(inside.build(), lowThresholds(), {}, std::nullopt, false, now))
                    .empty());
}

// The mount table names real paths: a tree rooted at a link is matched where
// the link leads, so a bind mount below it (on the same device, known only
// from the table) keeps its folders off the empty ones.
TEST_F(CleanupEngineTest, ABindMountBelowALinkedRootIsFoundWhereTheRootLeads) {
    testing::makeFolders(home + "/Bound/drive");
    const std::string link = outside.folder() + "/home-link";
    ASSERT_EQ(::symlink(home.c_str(), link.c_str()), 0);
    testing::CleanupTree tree(link, daysAgo(1));
    tree.folder("Bound/drive", daysAgo(100));
    tree.folder("Plain/empty", daysAgo(100));
    CleanupEngine engine(library());
    engine.setMountTablePath(testing::writeFile(outside.folder() + "/mountinfo",
                                                "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                                "40 22 8:1 /srv " + home + "/Bound/drive rw - ext4 /dev/sda1 rw\n"));
    const auto results = engine.analyze(tree.build(), {}, {}, std::nullopt, false, now);
    EXPECT_EQ(itemNames(results, C::emptyFolders), std::vector<std::string>{"Plain"});
}

// A folder the user may list but not enter (read, no search permission)
// holding a file: the scan keeps the file, unreadable, so the folder and the
// one holding it are never empty, and the file, with no size or date to
// judge, is no item either.
TEST_F(CleanupEngineTest, AFolderHoldingAnItemThatCannotBeReadIsNeverEmpty) {
    ASSERT_EQ(::chmod(outside.folder().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(home.c_str(), 0755), 0);
    const std::string noEnter = home + "/E7/noenter";
    testing::writeFile(noEnter + "/film.iso", std::string(100, 'x'));
    testing::makeFolders(home + "/Plain/empty");
    for (const std::string& folder : {home + "/E7", home + "/Plain", home + "/Plain/empty"}) {
        ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    }
    ASSERT_EQ(::chown(noEnter.c_str(), testing::unprivilegedId, testing::unprivilegedId), 0);
    ASSERT_EQ(::chmod(noEnter.c_str(), 0600), 0);
    const double realNow = static_cast<double>(::time(nullptr));

    EXPECT_EQ(testing::runCheckedAsUnprivileged([&](testing::ChildChecks& check) {
                  auto tree = FileScanner().scan(home);
                  if (!check(tree.has_value(), "the scan succeeds")) return;
                  const auto results =
                      CleanupEngine(library()).analyze(*tree, lowThresholds(), {}, std::nullopt, false, realNow);
                  check(itemNames(results, C::emptyFolders) == std::vector<std::string>{"Plain"},
                        "only the folder with nothing below it is empty");
                  check(categoriesOf(results, "film.iso").empty(), "the unreadable file is no item");
              }),
              "");
}

// The user's protected folders hold no item of any phase, the fast-growing
// ones included, whether a folder is given as written or through a link.
TEST_F(CleanupEngineTest, NothingInAProtectedFolderIsOfferedAsWrittenOrResolved) {
    testing::makeFolders(home + "/Kept");
    ASSERT_EQ(::symlink((home + "/Kept").c_str(), (home + "/kept-link").c_str()), 0);
    testing::CleanupTree tree(home, daysAgo(1));
    tree.file("Kept/film.mkv", 2 * GiB, daysAgo(400));
    tree.file("Kept/grew/data", 2 * GiB, daysAgo(1));
    tree.file("talk.mkv", 2 * GiB, daysAgo(400));
    const std::vector<FolderChange> changes{{home + "/Kept/grew", std::nullopt, 2 * GiB}};
    for (const std::string& kept : {home + "/Kept", home + "/kept-link"}) {
        SCOPED_TRACE(kept);
        const auto results = CleanupEngine(library(), {kept}).analyze(tree.build(), lowThresholds(), changes,
                                                                      std::nullopt, false, now);
        EXPECT_EQ(allPaths(results), std::set<std::string>{home + "/talk.mkv"});
    }
}

}  // namespace
}  // namespace kestrune
