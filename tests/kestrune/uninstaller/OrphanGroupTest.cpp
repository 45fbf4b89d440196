#include <unistd.h>

#include <gtest/gtest.h>

#include "Kestrune/uninstaller/OrphanGroup.hpp"
#include "tests/kestrune/uninstaller/AppFixtures.hpp"

namespace kestrune {
namespace {

using testing::TemporaryDirectory;
using testing::makeFolders;
using testing::writeFile;

TEST(OrphanGroup, ReadsIdentifiersFromLibraryNames) {
    const struct {
        const char* name;
        bool isByHost;
        std::optional<std::string> expected;
    } cases[] = {
        {"com.acme.tool.plist", false, "com.acme.tool"},
        {"com.acme.tool.savedState", false, "com.acme.tool"},
        {"com.acme.tool.binarycookies", false, "com.acme.tool"},
        {"org.example.Foo.desktop", false, "org.example.Foo"},
        {"com.acme.tool.ABCD-1234-EF56.plist", true, "com.acme.tool"},
        {"com.acme.tool.ABCD-1234-EF56.plist", false, "com.acme.tool.ABCD-1234-EF56"},
        {"com.acme.tool.ABCD-1234-E.plist", true, "com.acme.tool.ABCD-1234-E"},
        {"com.acme.tool.ABCD-1234-EG56.plist", true, "com.acme.tool.ABCD-1234-EG56"},
        {"acme.tool.plist", false, std::nullopt},
        {"com..tool", false, std::nullopt},
        {"com.acme.my tool", false, std::nullopt},
        {"local.acme.tool", false, std::nullopt},
        {"com.apple.Safari.plist", false, std::nullopt},
        {"COM.acme.tool", false, "COM.acme.tool"},
        {"org.sparkle-project.Sparkle", false, std::nullopt},
        {"io.sentryx.agent", false, std::nullopt},
        {"QRSTUVWXYZ.com.acme.shared", false, std::nullopt},
        {"Trash", false, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OrphanGroup::candidateIdentifier(c.name, c.isByHost), c.expected) << c.name << " " << c.isByHost;
    }
    EXPECT_EQ(OrphanGroup::identifierVariants("com.acme.tool.updater"),
              (std::vector<std::string>{"com.acme.tool.updater", "com.acme.tool"}));
    EXPECT_EQ(OrphanGroup::identifierVariants("acme.tool"), std::vector<std::string>{"acme.tool"});
}

TEST(OrphanGroup, GroupsWhatRemovedAppsLeftAndSkipsWhatIsInstalledOrStillWorks) {
    TemporaryDirectory temp;
    const std::string home = makeFolders(temp / "home");
    const std::string apps = makeFolders(home + "/Applications");
    const std::string L = home + "/Library";
    const std::string S = makeFolders(temp / "SystemLibrary");
    const StandardFolders::BaseFolders xdg{home + "/.local/share", home + "/.config", home + "/.cache",
                                           home + "/.local/state"};
    testing::writeBundle(apps + "/Tool.app", {{"CFBundleIdentifier", "com.acme.tool"}});
    testing::writeBundle(apps + "/Pro.app", {{"CFBundleIdentifier", "com.beta.thing.pro"}});

    const std::string prefs = writeFile(L + "/Preferences/com.gone.app.plist", std::string(100, 'x'));
    const std::string state = makeFolders(L + "/Saved Application State/com.gone.app.savedState");
    writeFile(state + "/window", std::string(9000, 'y'));
    const std::string cookies = writeFile(L + "/Cookies/com.gone.app.binarycookies", "c");
    const std::string byHost = writeFile(L + "/Preferences/ByHost/com.gone.app.0123456789ab.plist", "h");
    const std::string config = writeFile(xdg.configHome + "/com.gone.app", "c");
    writeFile(L + "/Caches/com.acme.tool.updater", "installed: extends an installed identifier");
    writeFile(L + "/Caches/com.beta.thing", "installed: an installed identifier extends it");
    writeFile(L + "/Caches/com.asked.app.helper", "installed: the caller knows its shortest variant");
    writeFile(L + "/Logs/com.asked.app.helper", "asked once");
    ASSERT_EQ(::symlink(home.c_str(), (L + "/Caches/com.link.app").c_str()), 0);
    writeFile(L + "/LaunchAgents/com.works.agent.plist", "");  // no program: a leftover
    const std::string stale = L + "/LaunchAgents/com.works.agent.plist";
    const std::string working = xdg.configHome + "/autostart/com.alive.agent.desktop";
    writeFile(working, "[Desktop Entry]\nExec=/bin/sh\n");
    const std::string staleEntry = writeFile(xdg.configHome + "/autostart/com.dead.agent.desktop",
                                             "[Desktop Entry]\nExec=/gone/agent\n");
    const std::string staleDaemon = S + "/LaunchDaemons/com.acme.tool.plist";
    {
        plist_t dictionary = plist_new_dict();
        plist_dict_set_item(dictionary, "Program", plist_new_string("/gone/daemon"));
        char* bytes = nullptr;
        uint32_t length = 0;
        plist_to_xml(dictionary, &bytes, &length);
        writeFile(staleDaemon, std::string(bytes, length));
        writeFile(S + "/LaunchDaemons/com.acme.tool.txt", std::string(bytes, length));
        std::free(bytes);
        plist_free(dictionary);
    }

    std::vector<std::string> asked;
    const auto isInstalled = [&](const std::string& identifier) {
        asked.push_back(identifier);
        return identifier == "com.asked.app";
    };
    const AppInventory inventory(home, std::vector<std::string>{apps}, xdg);
    const std::vector<OrphanGroup> groups = OrphanGroup::findAll(inventory, S, isInstalled, {});

    std::vector<std::string> identifiers;
    for (const OrphanGroup& group : groups) identifiers.push_back(group.bundleID);
    EXPECT_EQ(identifiers, (std::vector<std::string>{"com.gone.app", "com.dead.agent", "com.acme.tool",
                                                     "com.works.agent"}));
    const OrphanGroup& gone = groups[0];
    ASSERT_EQ(gone.items.size(), 5u);
    EXPECT_EQ(gone.items[0].path, state);  // largest first
    std::vector<std::string> paths;
    for (const AppLeftover& item : gone.items) paths.push_back(item.path);
    for (const std::string& path : {prefs, cookies, byHost, config}) {
        EXPECT_NE(std::find(paths.begin(), paths.end(), path), paths.end()) << path;
    }
    EXPECT_EQ(gone.totalSize(), gone.items[0].size + gone.items[1].size + gone.items[2].size + gone.items[3].size +
                                    gone.items[4].size);
    EXPECT_FALSE(gone.vendorHasInstalledApps);
    EXPECT_EQ(groups[1].items, (std::vector<AppLeftover>{{staleEntry, AppInventory::sizeOnDisk(staleEntry), true}}));
    EXPECT_EQ(groups[3].items, (std::vector<AppLeftover>{{stale, AppInventory::sizeOnDisk(stale), true}}));
    // A stale system job is reported whoever is installed.
    const OrphanGroup& daemon = groups[2];
    EXPECT_TRUE(daemon.items.empty());
    EXPECT_EQ(daemon.systemItems,
              (std::vector<SystemFootprint::Component>{{staleDaemon, SystemFootprint::Kind::backgroundService, false}}));
    EXPECT_EQ(daemon.totalSize(), 0);
    EXPECT_FALSE(daemon.lastModified);
    EXPECT_TRUE(daemon.vendorHasInstalledApps);
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "com.asked.app.helper"), 1);

    EXPECT_TRUE(OrphanGroup::findAll(AppInventory(temp / "nobody", std::vector<std::string>{}, xdg), temp / "none",
                                     isInstalled, {})
                    .empty());
}

}  // namespace
}  // namespace kestrune
