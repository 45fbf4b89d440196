/*
 * Checks how files left behind by removed applications are recognised and gathered into one group
 * per application. The first test covers the name rules alone, turning file names into bundle
 * identifiers and those into shorter variants. The other two build a home in a temporary folder,
 * describe it to an AppInventory and run OrphanGroup::findAll over it. The files must all be
 * written before that call, since the expected groups depend on what is on disk then, including
 * whether a launcher's program exists.
 */
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "Kestrune/uninstaller/OrphanGroup.hpp"
#include "tests/kestrune/uninstaller/AppFixtures.hpp"

namespace kestrune {
namespace {

using testing::TemporaryDirectory;
using testing::makeFolders;
using testing::writeFile;

TEST(OrphanGroup, ReadsIdentifiersFromLibraryNames) {
    // No expected value means the name isn't taken for an application's. With isByHost, a last
    // part of hex digits and dashes is cut off if long enough: ABCD-1234-EF56 goes, ABCD-1234-E is
    // too short, and ABCD-1234-EG56 contains a G. Without it the same part stays in the
    // identifier. Empty parts and spaces are refused, and some well-formed names are refused too.
    // Letter case is kept as written.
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
    // The full identifier comes first, then the shorter one. Shortening stops at three parts, and
    // a two-part name still yields itself, so the list isn't empty for it.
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
    // Handed to the inventory below, so the files written under these folders are in the places it
    // is told about.
    const StandardFolders::BaseFolders xdg{home + "/.local/share", home + "/.config", home + "/.cache",
                                           home + "/.local/state"};
    // Each installed app shields one cache entry below: com.acme.tool covers the longer
    // com.acme.tool.updater, and com.beta.thing.pro covers the shorter com.beta.thing.
    testing::writeBundle(apps + "/Tool.app", {{"CFBundleIdentifier", "com.acme.tool"}});
    testing::writeBundle(apps + "/Pro.app", {{"CFBundleIdentifier", "com.beta.thing.pro"}});

    // Five leftovers in five places with differing suffixes, or none for the config file. They all
    // reduce to com.gone.app and so must end up in a single group.
    const std::string prefs = writeFile(L + "/Preferences/com.gone.app.plist", std::string(100, 'x'));
    const std::string state = makeFolders(L + "/Saved Application State/com.gone.app.savedState");
    // Large enough to put this folder first in its group: 9000 bytes need three blocks of 4 KiB,
    // where each of the other four files fits in one.
    writeFile(state + "/window", std::string(9000, 'y'));
    const std::string cookies = writeFile(L + "/Cookies/com.gone.app.binarycookies", "c");
    // The 12 hex digits are a host suffix that has to be cut off before the identifier matches the
    // other files.
    const std::string byHost = writeFile(L + "/Preferences/ByHost/com.gone.app.0123456789ab.plist", "h");
    const std::string config = writeFile(xdg.configHome + "/com.gone.app", "c");
    writeFile(L + "/Caches/com.acme.tool.updater", "installed: extends an installed identifier");
    writeFile(L + "/Caches/com.beta.thing", "installed: an installed identifier extends it");
    writeFile(L + "/Caches/com.asked.app.helper", "installed: the caller knows its shortest variant");
    writeFile(L + "/Logs/com.asked.app.helper", "asked once");
    // A link named like an identifier and leading to the home itself. No com.link.app group is
    // expected, so neither the link nor what it leads to is offered as a leftover.
    ASSERT_EQ(::symlink(home.c_str(), (L + "/Caches/com.link.app").c_str()), 0);
    writeFile(L + "/LaunchAgents/com.works.agent.plist", "");  // no program: a leftover
    const std::string stale = L + "/LaunchAgents/com.works.agent.plist";
    // No installed app has this identifier, but /bin/sh exists, so the entry still works and must
    // not be listed. The next entry differs in naming a program that is gone.
    const std::string working = xdg.configHome + "/autostart/com.alive.agent.desktop";
    writeFile(working, "[Desktop Entry]\nExec=/bin/sh\n");
    const std::string staleEntry = writeFile(xdg.configHome + "/autostart/com.dead.agent.desktop",
                                             "[Desktop Entry]\nExec=/gone/agent\n");
    const std::string staleDaemon = S + "/LaunchDaemons/com.acme.tool.plist";
    {
        // The dictionary owns the string node once it is set, so one plist_free releases both. The
        // XML buffer is a separate allocation with its own free, and the strings written to disk
        // are copies made before that.
        plist_t dictionary = plist_new_dict();
        plist_dict_set_item(dictionary, "Program", plist_new_string("/gone/daemon"));
        char* bytes = nullptr;
        uint32_t length = 0;
        plist_to_xml(dictionary, &bytes, &length);
        writeFile(staleDaemon, std::string(bytes, length));
        // Same content as the stale job but without the .plist ending; it must not appear among
        // the system items.
        writeFile(S + "/LaunchDaemons/com.acme.tool.txt", std::string(bytes, length));
        std::free(bytes);
        plist_free(dictionary);
    }

    std::vector<std::string> asked;
    // Records each question and says yes to com.asked.app only. com.asked.app.helper is therefore
    // spared through its shorter variant, not by its own name.
    const auto isInstalled = [&](const std::string& identifier) {
        asked.push_back(identifier);
        return identifier == "com.asked.app";
    };
    const AppInventory inventory(home, std::vector<std::string>{apps}, xdg);
    const std::vector<OrphanGroup> groups = OrphanGroup::findAll(inventory, S, isInstalled, {});

    std::vector<std::string> identifiers;
    for (const OrphanGroup& group : groups) identifiers.push_back(group.bundleID);
    // The order runs from the largest total down. com.acme.tool counts 0 and com.works.agent is
    // one empty file, and these two stand in alphabetical order. The indexes used below depend on
    // this order.
    EXPECT_EQ(identifiers, (std::vector<std::string>{"com.gone.app", "com.dead.agent", "com.acme.tool",
                                                     "com.works.agent"}));
    const OrphanGroup& gone = groups[0];
    ASSERT_EQ(gone.items.size(), 5u);
    EXPECT_EQ(gone.items[0].path, state);  // largest first
    std::vector<std::string> paths;
    for (const AppLeftover& item : gone.items) paths.push_back(item.path);
    // Only the first position is fixed. The other four are small files that may take equal space,
    // so they are looked up without regard to order.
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
    // System items are listed but add nothing to the group's size or date; with no items of its
    // own the group has a total of 0 and no modification time.
    EXPECT_EQ(daemon.totalSize(), 0);
    EXPECT_FALSE(daemon.lastModified);
    EXPECT_TRUE(daemon.vendorHasInstalledApps);
    // The identifier occurs in both Caches and Logs, yet the caller is asked once, so the answer
    // has to be remembered between folders.
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "com.asked.app.helper"), 1);

    // A missing home and a missing system folder give an empty result, not a failure, even though
    // the xdg folders passed here are the ones filled above.
    EXPECT_TRUE(OrphanGroup::findAll(AppInventory(temp / "nobody", std::vector<std::string>{}, xdg), temp / "none",
                                     isInstalled, {})
                    .empty());
}

// An AppImage deleted by hand leaves the launchers an integrator wrote, one
// named without any identifier, with their icons, MIME types and metainfo:
// all of them are leftovers of that AppImage, found through the launchers'
// program; an icon another launcher also names stays.
TEST(OrphanGroup, AStaleLaunchersIntegrationFilesAreLeftoversOfItsApp) {
    TemporaryDirectory temp;
    const std::string home = makeFolders(temp / "home");
    const std::string apps = makeFolders(home + "/Applications");
    const StandardFolders::BaseFolders xdg{home + "/.local/share", home + "/.config", home + "/.cache",
                                           home + "/.local/state"};
    const std::string share = xdg.dataHome;
    const std::string digest = "0123456789abcdef0123456789abcdef";
    // Never created: its absence is what makes the launchers naming it stale.
    const std::string bar = apps + "/Bar.AppImage";  // gone
    // The program is written in quotes and followed by %U, so both must be stripped before the
    // path can be looked up on disk.
    const auto launcher = [&](const std::string& name, const std::string& program, const std::string& icon) {
        return writeFile(share + "/applications/" + name,
                         "[Desktop Entry]\nType=Application\nName=Bar\nExec=\"" + program + "\" %U\nIcon=" + icon + "\n");
    };
    // This launcher's file name supplies the identifier for the group. The next one has none that
    // can be read from its name and joins because it starts the same program.
    const std::string named = launcher("com.example.Bar.desktop", bar, "bar-shared");
    const std::string integrated = launcher("appimagekit_" + digest + "-Bar.desktop", bar, "appimagekit_" + digest + "_com.example.Bar");
    const std::string data = writeFile(share + "/com.example.Bar/db", "d");
    // No launcher name is needed to tie these together: they all carry the digest from the
    // integrated launcher's name, across icons, MIME types and metainfo.
    const std::vector<std::string> integration = {
        writeFile(share + "/icons/hicolor/48x48/apps/appimagekit_" + digest + "_com.example.Bar.png", "png"),
        writeFile(share + "/icons/hicolor/scalable/apps/appimagekit_" + digest + "_com.example.Bar.svg", "svg"),
        writeFile(share + "/mime/packages/appimagekit_" + digest + "-x-bar.xml", "<mime/>"),
        writeFile(share + "/metainfo/appimagekit_" + digest + "-com.example.Bar.appdata.xml", "<component/>"),
    };
    // Named by Bar's launcher and by a working one: shared, it stays.
    launcher("org.other.Viewer.desktop", "/bin/sh", "bar-shared");
    const std::string shared = writeFile(share + "/icons/hicolor/48x48/apps/bar-shared.png", "png");
    // Same shape and length, but the first four digits of the digest are replaced by ffff.
    // Matching on the appimagekit_ prefix alone would wrongly take this icon.
    const std::string unrelated = writeFile(share + "/icons/hicolor/48x48/apps/appimagekit_ffff" + digest.substr(4) + "_x.png", "p");
    // Without an identifier and without a sibling: a group of its own, named after its program.
    const std::string lone = launcher("appimagekit_" + std::string(32, 'e') + "-Baz.desktop", apps + "/Baz.AppImage", "baz");
    // Reached through the launcher's Icon=baz line, and from the pixmaps folder instead of an icon
    // theme. No other launcher names it, so it goes with its group.
    const std::string bazIcon = writeFile(share + "/pixmaps/baz.png", "png");

    const AppInventory inventory(home, std::vector<std::string>{apps}, xdg);
    const std::vector<OrphanGroup> groups = OrphanGroup::findAll(inventory, temp / "none", {}, {});
    // Gathers and sorts the paths, so comparisons don't depend on the order by size. An identifier
    // without a group gives an empty list.
    const auto pathsOf = [&](const std::string& id) {
        std::vector<std::string> paths;
        for (const OrphanGroup& group : groups) {
            if (group.bundleID != id) continue;
            for (const AppLeftover& item : group.items) paths.push_back(item.path);
        }
        std::sort(paths.begin(), paths.end());
        return paths;
    };
    std::vector<std::string> expected = integration;
    // Seven paths in all: the four integration files, both launchers and the data folder. The
    // folder is listed as a whole, not the db file inside it.
    expected.insert(expected.end(), {named, integrated, share + "/com.example.Bar"});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(pathsOf("com.example.Bar"), expected);
    // The expected list is already in sorted order, since "applications" comes before "pixmaps";
    // pathsOf returns it that way.
    EXPECT_EQ(pathsOf("Baz.AppImage"), (std::vector<std::string>{lone, bazIcon}));
    // Looks through each group, because the two icons must not turn up under some other identifier
    // either.
    for (const OrphanGroup& group : groups) {
        for (const AppLeftover& item : group.items) {
            EXPECT_NE(item.path, shared);
            EXPECT_NE(item.path, unrelated);
        }
    }
}

}  // namespace
}  // namespace kestrune
