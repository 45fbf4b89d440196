#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <set>

#include "Kestrune/cleanup/CleanupEngine.hpp"
#include "Kestrune/organizer/OrganizationExecutor.hpp"
#include "Kestrune/organizer/OrganizationPlanner.hpp"
#include "Kestrune/scanning/FileScanner.hpp"
#include "Kestrune/uninstaller/AppFootprintReport.hpp"
#include "Kestrune/uninstaller/RemovalPolicy.hpp"
#include "tests/kestrune/cleanup/CleanupTestTree.hpp"
#include "tests/kestrune/fileops/ServiceTestFixture.hpp"
#include "tests/kestrune/organizer/OrganizerFixture.hpp"
#include "tests/kestrune/uninstaller/AppFixtures.hpp"

// Homes whose usual places are links, as many users set them up: each engine
// must see what it sees with the real folders, while a link into the system
// stays refused.
namespace kestrune {
namespace {

using Reason = ProtectedPathPolicy::Reason;
using testing::TemporaryDirectory;
using testing::makeFolders;
using testing::writeFile;

constexpr std::int64_t mebibyte = 1'048'576;
constexpr double day = 86400;

// Sets or clears an environment variable for one scope and puts it back.
class ScopedVariable final {
public:
    ScopedVariable(const char* name, const std::optional<std::string>& value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedVariable() {
        if (m_old) {
            ::setenv(m_name, m_old->c_str(), 1);
        } else {
            ::unsetenv(m_name);
        }
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

void writeAllocated(const std::string& path, std::int64_t size, double daysOld) {
    writeFile(path, "");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::posix_fallocate(fd, 0, size), 0);
    ::close(fd);
    const double when = static_cast<double>(::time(nullptr)) - daysOld * day;
    const timespec times[2] = {{static_cast<time_t>(when), 0}, {static_cast<time_t>(when), 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

void link(const std::string& target, const std::string& path) {
    makeFolders(PathUtilities::parentPath(path));
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path;
}

std::set<std::string> allPaths(const std::vector<CleanupCategoryResult>& results) {
    std::set<std::string> paths;
    for (const auto& result : results) {
        for (const auto& item : result.items) paths.insert(item.path);
    }
    return paths;
}

std::vector<std::string> itemPaths(const std::vector<CleanupCategoryResult>& results, CleanupCategory category) {
    std::vector<std::string> paths;
    for (const auto& result : results) {
        if (result.category != category) continue;
        for (const auto& item : result.items) paths.push_back(item.path);
    }
    return paths;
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

// Where a place really is, by its path relative to the case's folder; an
// absolute place is taken as it is.
struct LinkedPlacesCase {
    const char* name;
    bool homeThroughLink;  // HOME names "home-link", a link to "home"
    // Links to make: the link (relative to the case's folder) and where it
    // leads (relative to it, or absolute).
    std::vector<std::pair<const char*, const char*>> links;
    // XDG_*_HOME as written, "$HOME" standing for HOME's value; none: unset.
    const char* dataHome;
    const char* configHome;
    const char* cacheHome;
    const char* stateHome;
    // Where the data, config and cache homes and Downloads really are.
    const char* realData;
    const char* realConfig;
    const char* realCache;
    const char* realDownloads;
};

const LinkedPlacesCase linkedPlacesCases[] = {
    {"the real folders", false, {}, nullptr, nullptr, nullptr, nullptr,
     "home/.local/share", "home/.config", "home/.cache", "home/Downloads"},
    {"a home reached through a link", true, {}, nullptr, nullptr, nullptr, nullptr,
     "home/.local/share", "home/.config", "home/.cache", "home/Downloads"},
    {"Downloads on another drive", false, {{"home/Downloads", "drive/Downloads"}}, nullptr, nullptr, nullptr,
     nullptr, "home/.local/share", "home/.config", "home/.cache", "drive/Downloads"},
    {"XDG values written through a linked home", true, {},
     "$HOME/.local/share", "$HOME/dotfiles/config", "$HOME/.cache", "$HOME/.local/state",
     "home/.local/share", "home/dotfiles/config", "home/.cache", "home/Downloads"},
    {"the data home on another drive", false, {{"home/.local/share", "drive/share"}}, nullptr, nullptr, nullptr,
     nullptr, "drive/share", "home/.config", "home/.cache", "home/Downloads"},
    {"the cache home linked into the system", false, {{"home/.cache", "/etc"}}, nullptr, nullptr, nullptr,
     nullptr, "home/.local/share", "home/.config", "/etc", "home/Downloads"},
};

// One home per case, outside the temporary folder (whose content is nobody's
// system or Library): a scan of the case's folder sees the home and the drive
// its links lead to. What Smart Cleanup lists, what the uninstaller offers for
// an application, and where the organizer moves a file must be what the real
// folders give.
TEST(LinkedPlaces, EachEngineSeesTheRealFoldersThroughTheirLinks) {
    const ScopedVariable sandbox("APP_SANDBOX_CONTAINER_ID", std::nullopt);
    const std::string identifier = "org.example.Foo";
    for (const LinkedPlacesCase& c : linkedPlacesCases) {
        SCOPED_TRACE(c.name);
        const TemporaryDirectory root("/run");
        const auto real = [&](const char* relative) {
            return relative[0] == '/' ? std::string(relative) : root / relative;
        };
        const bool intoSystem = std::string(c.realCache) == "/etc";
        makeFolders(root / "home");
        for (const auto& [path, target] : c.links) {
            if (target[0] != '/') makeFolders(root / target);
            link(target[0] == '/' ? target : root / target, root / path);
        }
        const std::string written = c.homeThroughLink ? root / "home-link" : root / "home";
        if (c.homeThroughLink) link(root / "home", written);
        const auto expand = [&](const char* value) -> std::optional<std::string> {
            if (value == nullptr) return std::nullopt;
            std::string text(value);
            return text.starts_with("$HOME") ? written + text.substr(5) : text;
        };
        const ScopedVariable home("HOME", written);
        const ScopedVariable data("XDG_DATA_HOME", expand(c.dataHome));
        const ScopedVariable config("XDG_CONFIG_HOME", expand(c.configHome));
        const ScopedVariable cache("XDG_CACHE_HOME", expand(c.cacheHome));
        const ScopedVariable state("XDG_STATE_HOME", expand(c.stateHome));
        // Where the application learns its places, as it does at start.
        const std::string resolvedHome = ProtectedPathPolicy::canonicalFolderPath(written);
        ASSERT_EQ(resolvedHome, root / "home");
        const StandardFolders::BaseFolders bases = StandardFolders::baseFolders(resolvedHome);

        // The content, written through the places as the environment names them.
        writeAllocated(written + "/Downloads/old.pdf", 4096, 3 * 365);
        writeFile(bases.configHome + "/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n");
        writeAllocated(bases.configHome + "/editor/settings.ini", 4096, 400);
        makeFolders(bases.configHome + "/editor/empty");
        writeAllocated(bases.dataHome + "/Trash/files/old.iso", 4096, 400);
        makeFolders(bases.dataHome + "/Trash/info");
        if (!intoSystem) writeAllocated(bases.cacheHome + "/someapp/blob", 60 * mebibyte, 1);
        writeFile(written + "/Inbox/a.pdf", "pdf");
        testing::writeBundle(written + "/Applications/Foo.app", {{"CFBundleIdentifier", identifier}});
        const std::string appData = writeFile(bases.dataHome + "/" + identifier + "/state.db", "data");
        const std::string appConfig = writeFile(bases.configHome + "/" + identifier, "[settings]\n");
        const std::string appLogs = writeFile(bases.stateHome + "/" + identifier + "/log.txt", "log");
        writeFile(bases.configHome + "/autostart/" + identifier + ".desktop", "[Desktop Entry]\nExec=foo\n");
        if (!intoSystem) writeFile(bases.cacheHome + "/" + identifier + "/blob", "cache");

        // Smart Cleanup: the old download where it really is, the app cache,
        // and nothing from the config home, the Trash or the Library.
        auto tree = FileScanner().scan(root.path());
        ASSERT_TRUE(tree.has_value());
        const CleanupEngine engine(resolvedHome);
        const auto results = engine.analyze(*tree, lowThresholds(), {}, std::nullopt, false, ::time(nullptr));
        const std::string downloaded = real(c.realDownloads) + "/old.pdf";
        EXPECT_EQ(itemPaths(results, CleanupCategory::downloadsClutter), std::vector<std::string>{downloaded});
        std::set<std::string> expected{downloaded, root / "home/Inbox/a.pdf"};
        if (!intoSystem) {
            EXPECT_EQ(itemPaths(results, CleanupCategory::appCaches),
                      std::vector<std::string>{real(c.realCache) + "/someapp"});
            expected.insert(real(c.realCache) + "/someapp");
        } else {
            EXPECT_TRUE(itemPaths(results, CleanupCategory::appCaches).empty());
        }
        EXPECT_EQ(allPaths(results), expected);

        // The uninstaller: the application's whole footprint in its real
        // places, each part removable.
        const AppInventory inventory(resolvedHome, std::vector<std::string>{resolvedHome + "/Applications"}, bases);
        const std::vector<InstalledApp> installed = inventory.scanApplicationFolders();
        ASSERT_EQ(installed.size(), 1u);
        FootprintContext context;
        context.apps = installed;
        context.systemLibrary = root / "SystemLibrary";
        context.receiptsDirectory = root / "receipts";
        context.systemAutostartFolders = {};
        const AppFootprintReport report = AppFootprintReport::build(installed[0], context, inventory);
        std::set<std::string> offered;
        const RemovalPolicy removal{ProtectedPathPolicy(resolvedHome)};
        for (const AppComponent& component : report.components) {
            if (component.category == ComponentCategory::application) continue;
            offered.insert(component.path);
            EXPECT_TRUE(removal.decision(component).isRemovable()) << component.path;
        }
        std::set<std::string> footprint{real(c.realData) + "/" + identifier, real(c.realConfig) + "/" + identifier,
                                        real(c.realConfig) + "/autostart/" + identifier + ".desktop",
                                        PathUtilities::parentPath(ProtectedPathPolicy::canonicalPath(appLogs))};
        if (!intoSystem) footprint.insert(real(c.realCache) + "/" + identifier);
        EXPECT_EQ(offered, footprint);
        EXPECT_EQ(ProtectedPathPolicy::canonicalPath(appData), real(c.realData) + "/" + identifier + "/state.db");
        EXPECT_EQ(ProtectedPathPolicy::canonicalPath(appConfig), real(c.realConfig) + "/" + identifier);

        // The organizer: a rule that moves into ~/Downloads/Sorted puts the
        // file in the real Downloads, whatever leads there.
        testing::MemoryJournal journal;
        SystemTrash::Configuration trashConfiguration;
        trashConfiguration.locations.dataHome = real(c.realData);
        trashConfiguration.locations.mountTable =
            writeFile(root / "mountinfo", "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n");
        trashConfiguration.homeDirectory = resolvedHome;
        FileOperationService service(ProtectedPathPolicy(resolvedHome),
                                     std::make_shared<SystemTrash>(trashConfiguration), &journal,
                                     CloudLocationDetector(resolvedHome));
        const OrganizationPlan plan = OrganizationPlanner(ProtectedPathPolicy(resolvedHome))
                                          .plan({testing::makeRule("Sort", resolvedHome + "/Inbox", {},
                                                                   RuleAction::moveTo(resolvedHome + "/Downloads/Sorted"))},
                                                Instant::now(), {}, 0);
        ASSERT_EQ(plan.operations.size(), 1u);
        EXPECT_TRUE(plan.operations[0].conflicts.empty())
            << plan.operations[0].conflicts.front().message();
        const auto moved = OrganizationExecutor(service).execute(plan);
        EXPECT_TRUE(moved.failed.empty());
        EXPECT_EQ(testing::readFile(real(c.realDownloads) + "/Sorted/a.pdf"), "pdf");
        EXPECT_FALSE(testing::exists(root / "home/Inbox/a.pdf"));
    }
}

// A cache home linked to /etc makes nothing there an application's cache:
// neither a path through the link nor the system folder itself, and a scan
// of "/" lists nothing of it.
TEST(LinkedPlaces, ACacheHomeLinkedIntoTheSystemLendsItNothing) {
    const ScopedVariable sandbox("APP_SANDBOX_CONTAINER_ID", std::nullopt);
    const TemporaryDirectory root("/run");
    const std::string home = makeFolders(root / "home");
    link("/etc", home + "/.cache");
    const ScopedVariable data("XDG_DATA_HOME", std::nullopt);
    const ScopedVariable config("XDG_CONFIG_HOME", std::nullopt);
    const ScopedVariable cache("XDG_CACHE_HOME", std::nullopt);
    const ScopedVariable state("XDG_STATE_HOME", std::nullopt);

    const ProtectedPathPolicy policy(home);
    for (const std::string& path : {home + "/.cache/apt", std::string("/etc/apt")}) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(policy.reasonAllowingDeveloperData(path).has_value());
        EXPECT_TRUE(policy.reasonAllowingAppData(path).has_value());
    }
    EXPECT_EQ(policy.reasonAllowingDeveloperData("/etc/apt"), Reason::systemLocation);

    testing::CleanupTree tree("/", 0);
    tree.file("etc/apt/archives/big.deb", 60 * mebibyte, 1);
    tree.file("run/data/film.mkv", 60 * mebibyte, 1);
    const auto results =
        CleanupEngine(home).analyze(tree.build(), lowThresholds(), {}, std::nullopt, false, ::time(nullptr));
    EXPECT_EQ(allPaths(results), std::set<std::string>{"/run/data/film.mkv"});
}

}  // namespace
}  // namespace kestrune
