/*
 * Checks how installed apps are found and which files count as left behind by one of them. The
 * scan tests fill application folders and compare the listed paths, names and identifiers. The
 * leftover tests work in a temporary home: candidates are derived from an app's identifier and
 * name, then narrowed to those that exist and sorted by size. Since an uninstall acts on these
 * paths, many cases state what must not be listed, such as identifiers that climb out of a folder.
 * The last test covers the size count itself.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "Kestrune/foundation/FileStat.hpp"
#include "Kestrune/foundation/ProtectedPathPolicy.hpp"
#include "Kestrune/uninstaller/AppInventory.hpp"
#include "tests/kestrune/uninstaller/AppFixtures.hpp"

namespace kestrune {
namespace {

using testing::ListFormat;
using testing::TemporaryDirectory;
using testing::writeBundle;
using testing::writeFile;
using Candidate = AppInventory::LeftoverCandidate;

// Keeps the order of the list, so a comparison of paths checks the sorting as well.
std::vector<std::string> pathsOf(const std::vector<InstalledApp>& apps) {
    std::vector<std::string> paths;
    for (const InstalledApp& app : apps) paths.push_back(app.path);
    return paths;
}

// The order follows the display name, not the path: Alpha, Bar, Dotted, Foo Editor, item 2, item
// 10, Store, Wrapped, Zeta. Upper and lower case are mixed, and both folders are merged into one
// list.
TEST(AppInventory, ListsBundlesAndAppImagesOfTheFoldersAndOneLevelBelowInNameOrder) {
    TemporaryDirectory temp;
    const std::string apps = testing::makeFolders(temp / "Applications");
    const std::string mine = testing::makeFolders(temp / "home/Applications");
    writeBundle(apps + "/Zeta.app", {{"CFBundleIdentifier", "org.example.Zeta"}, {"CFBundleShortVersionString", "2.0"}});
    writeBundle(apps + "/Games/Alpha.app", {{"CFBundleIdentifier", "org.example.Alpha"}}, ListFormat::binary);
    // Two levels below the folder and so out of reach, while Games/Alpha.app one level below is
    // listed.
    writeBundle(apps + "/Games/More/Deep.app", {{"CFBundleIdentifier", "org.example.Deep"}});
    writeBundle(apps + "/Utilities/Tool.app", {{"CFBundleIdentifier", "org.example.Tool"}});
    writeBundle(apps + "/Wrapped.app", {{"CFBundleIdentifier", "org.example.Wrapped"}}, ListFormat::xml, "WrappedBundle");
    writeBundle(apps + "/Apple.app", {{"CFBundleIdentifier", "com.apple.Thing"}});
    writeBundle(apps + "/Store.app", {{"CFBundleIdentifier", "com.apple.Store"}});
    // The receipt makes the difference between the two apps with a com.apple identifier: Store.app
    // is listed, Apple.app is not.
    writeFile(apps + "/Store.app/Contents/_MASReceipt/receipt", "r");
    // A bundle without an identifier is left out, as is the next one, whose list cannot be parsed.
    // An AppImage without one is listed with an empty identifier instead.
    writeBundle(apps + "/NoIdentifier.app", {{"CFBundleName", "None"}});
    writeFile(apps + "/Broken.app/Contents/Info.plist", "not a property list");
    // Numbers in names compare by value, so "item 2" comes before "item 10"; comparing character
    // by character would turn them round.
    writeBundle(mine + "/item 10.app", {{"CFBundleIdentifier", "org.example.i10"}});
    writeBundle(mine + "/item 2.app", {{"CFBundleIdentifier", "org.example.i2"}});
    // Nothing stands before the extension here, so the name has to come from the property list.
    writeBundle(mine + "/.app", {{"CFBundleIdentifier", "org.example.Dot"}, {"CFBundleDisplayName", "Dotted"}});
    // Neither a link to an app nor a link to a folder of apps is followed. Otherwise Zeta and the
    // contents of Games would be listed twice.
    ASSERT_EQ(::symlink((apps + "/Zeta.app").c_str(), (mine + "/Link.app").c_str()), 0);
    ASSERT_EQ(::symlink((apps + "/Games").c_str(), (mine + "/LinkedGames").c_str()), 0);
    testing::writeAppImage(mine + "/Foo.AppImage", "org.example.Foo.desktop", testing::desktopEntry("Foo Editor", "3.1"));
    testing::writeAppImage(apps + "/Games/bar-x86_64.appimage", "example.Bar.desktop", testing::desktopEntry("Bar"));
    // Both this cut image and the shell script below carry the right extension, but no facts can
    // be read from them, so they are not listed.
    testing::writeAppImage(mine + "/Cut.AppImage", "org.example.Cut.desktop", testing::desktopEntry("Cut"), {false, true});
    writeFile(mine + "/Script.AppImage", "#!/bin/sh\n");

    const AppInventory inventory(temp / "home", std::vector<std::string>{apps, mine});
    const std::vector<InstalledApp> found = inventory.scanApplicationFolders();
    EXPECT_EQ(pathsOf(found), (std::vector<std::string>{
                                  apps + "/Games/Alpha.app", apps + "/Games/bar-x86_64.appimage", mine + "/.app",
                                  mine + "/Foo.AppImage", mine + "/item 2.app", mine + "/item 10.app",
                                  apps + "/Store.app", apps + "/Wrapped.app", apps + "/Zeta.app"}));
    // Returns a copy. The path must be in `found`, because the iterator is dereferenced without a
    // check.
    const auto find = [&](const std::string& path) {
        return *std::find_if(found.begin(), found.end(), [&](const InstalledApp& app) { return app.path == path; });
    };
    // The list gives no display name, so the name is the bundle's file name without its extension.
    EXPECT_EQ(find(apps + "/Zeta.app"), (InstalledApp{apps + "/Zeta.app", "Zeta", "org.example.Zeta", "2.0"}));
    EXPECT_EQ(find(mine + "/.app").name, "Dotted");
    EXPECT_EQ(find(mine + "/Foo.AppImage"),
              (InstalledApp{mine + "/Foo.AppImage", "Foo Editor", "org.example.Foo", "3.1"}));
    EXPECT_EQ(find(apps + "/Games/bar-x86_64.appimage"),
              (InstalledApp{apps + "/Games/bar-x86_64.appimage", "Bar", "", std::nullopt}));
}

TEST(AppInventory, DefaultFoldersContainersAndAHomeOfRoot) {
    // With "/" as home the two default folders are the same path. Both entries stay in the list,
    // and joining does not produce a double slash.
    const AppInventory root("/", std::nullopt, StandardFolders::BaseFolders{});
    EXPECT_EQ(root.applicationFolders(), (std::vector<std::string>{"/Applications", "/Applications"}));
    EXPECT_TRUE(root.isContainer("/Library/Containers/com.example.app"));
    // The trailing slash of the home is removed before paths are joined to it.
    const AppInventory inventory("/home/u/", std::nullopt, StandardFolders::BaseFolders{});
    EXPECT_EQ(inventory.homeDirectory(), "/home/u");
    EXPECT_EQ(inventory.applicationFolders(), (std::vector<std::string>{"/Applications", "/home/u/Applications"}));
    // A container is exactly one component below Library/Containers. A trailing slash does no
    // harm, but Data inside a container and the Containers folder itself do not count.
    EXPECT_TRUE(inventory.isContainer("/home/u/Library/Containers/com.example.app/"));
    EXPECT_FALSE(inventory.isContainer("/home/u/Library/Containers/com.example.app/Data"));
    EXPECT_FALSE(inventory.isContainer("/home/u/Library/Containers"));
}

// Each member is built from the ones above it, so their order must not change. The inventory gets
// an empty list of application folders, as these tests pass the app in themselves and scan
// nothing.
class Leftovers : public ::testing::Test {
protected:
    TemporaryDirectory temp;
    std::string home = testing::makeFolders(temp / "home");
    StandardFolders::BaseFolders xdg{home + "/.local/share", home + "/.config", home + "/.cache", home + "/.local/state"};
    AppInventory inventory{home, std::vector<std::string>{}, xdg};

    // Writes a file of the given length below the home.
    std::string file(const std::string& relative, std::size_t bytes) {
        return writeFile(home + "/" + relative, std::string(bytes, 'x'));
    }
};

// Most candidates are built from the identifier or name without looking at the disk, which is why
// they are expected although the test creates none of them. ByHost, LaunchAgents and autostart
// entries are found by listing those folders.
TEST_F(Leftovers, CandidatesCoverTheLibraryAndItsXdgCounterpartsInOrder) {
    writeFile(home + "/Library/Preferences/ByHost/org.example.App.ABC123.plist", "");
    // The identifier must be followed by a dot. "org.example.App-backup" only begins with the same
    // letters and may belong to another app.
    writeFile(home + "/Library/Preferences/ByHost/org.example.App-backup.plist", "");
    writeFile(home + "/Library/LaunchAgents/org.example.App.helper.plist", "");
    writeFile(home + "/.config/autostart/org.example.App.desktop", "");
    writeFile(home + "/.config/autostart/org.example.Other.desktop", "");
    const InstalledApp app{"/Applications/App.app", "App", "org.example.App", std::nullopt};
    const std::string L = home + "/Library/";
    const std::string id = "org.example.App";
    // A Library path is followed by its XDG counterpart where there is one, for instance
    // Caches/<id> and then .cache/<id>. True marks candidates derived from the identifier. Those
    // that rest on the display name alone come last and are marked false, since another app could
    // use the same name.
    const std::vector<Candidate> expected = {
        {L + "Application Support/" + id, true}, {home + "/.local/share/" + id, true},
        {L + "Caches/" + id, true}, {home + "/.cache/" + id, true},
        {L + "Caches/" + id + ".ShipIt", true}, {home + "/.cache/" + id + ".ShipIt", true},
        {L + "Preferences/" + id + ".plist", true}, {home + "/.config/" + id, true},
        {L + "Saved Application State/" + id + ".savedState", true},
        {L + "Containers/" + id, true}, {home + "/.var/app/" + id, true},
        {L + "Logs/" + id, true}, {home + "/.local/state/" + id, true},
        {L + "HTTPStorages/" + id, true}, {L + "HTTPStorages/" + id + ".binarycookies", true},
        {L + "WebKit/" + id, true}, {L + "Application Scripts/" + id, true},
        {L + "Cookies/" + id + ".binarycookies", true},
        {L + "Preferences/ByHost/" + id + ".ABC123.plist", true},
        {L + "LaunchAgents/" + id + ".helper.plist", true},
        {home + "/.config/autostart/" + id + ".desktop", true},
        {L + "Application Support/App", false}, {home + "/.local/share/App", false},
        {L + "Caches/App", false}, {home + "/.cache/App", false},
        {L + "Logs/App", false}, {home + "/.local/state/App", false},
    };
    EXPECT_EQ(inventory.leftoverCandidates(app), expected);
    // Each lies where the app-data exception lets an uninstall move it.
    const UserLibrary library(home, xdg);
    for (const Candidate& candidate : expected) {
        EXPECT_TRUE(ProtectedPathPolicy::isAppDataItem(candidate.path, library)) << candidate.path;
    }

    // An XDG folder outside the home stands in for nothing.
    StandardFolders::BaseFolders elsewhere = xdg;
    elsewhere.cacheHome = "/var/cache/shared";
    const AppInventory other(home, std::vector<std::string>{}, elsewhere);
    for (const Candidate& candidate : other.leftoverCandidates(app)) {
        // rfind with position 0 gives 0 only when the path starts with the prefix, so any other
        // result means that the path lies elsewhere.
        EXPECT_NE(candidate.path.rfind("/var/cache/shared", 0), 0u) << candidate.path;
    }
}

TEST_F(Leftovers, AnIdentifierOrNameThatLeavesItsFolderIsRefused) {
    // This is where "Library/Application Support/../../Documents" would lead by its names: up two
    // levels to the home, then into the user's documents.
    testing::makeFolders(home + "/Documents/important");
    // Lets the Trash case below match a folder that exists, so an empty result cannot come from
    // its absence.
    testing::makeFolders(home + "/.local/share/Trash/files");
    const struct {
        const char* identifier;
        const char* name;
        bool anyCandidates;
    } cases[] = {
        {"../../Documents", "App", false}, {"a/b", "App", false}, {".hidden", "App", false},
        {"com..example", "App", false},    {"", "App", false},    {"com.apple.Safari", "Safari", false},
        {"..", "App", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identifier);
        const InstalledApp app{"/Applications/X.app", c.name, c.identifier, std::nullopt};
        // A refused identifier rules out the name candidates too: "App" would be a valid name in
        // most rows, yet the list stays empty.
        EXPECT_EQ(inventory.leftoverCandidates(app).size() > 0, c.anyCandidates);
        EXPECT_TRUE(inventory.leftoversOfApp(app).empty());
    }
    // A name that is no single component gives no name candidates.
    const InstalledApp dotDot{"/Applications/X.app", "..", "org.example.X", std::nullopt};
    // The identifier is valid here and still gives candidates. Only those built from the name ".."
    // fall away, so what remains is certain.
    for (const Candidate& candidate : inventory.leftoverCandidates(dotDot)) EXPECT_TRUE(candidate.isCertain) << candidate.path;
    // The desktop Trash is nobody's leftover, whatever an app calls itself.
    const InstalledApp trash{"/Applications/T.app", "Trash", "Trash", std::nullopt};
    for (const AppLeftover& leftover : inventory.leftoversOfApp(trash)) {
        EXPECT_NE(leftover.path, home + "/.local/share/Trash");
    }
    EXPECT_TRUE(inventory.leftoversOfApp(trash).empty());
}

// A user entry that switches a system entry off ("Hidden=true") stays, as
// one overriding a system entry of its name does: removing either would
// bring the system's back.
TEST_F(Leftovers, AutostartEntriesThatHideOrOverrideASystemOneStay) {
    const std::string autostart = home + "/.config/autostart/";
    // The one entry that may go: it is not hidden, and no system entry has its file name.
    const std::string own = writeFile(autostart + "org.example.App.tray.desktop", "[Desktop Entry]\nExec=/gone/app\n");
    writeFile(autostart + "org.example.App.desktop", "[Desktop Entry]\nType=Application\nHidden=true\n");
    writeFile(autostart + "org.example.App.helper.desktop", "[Desktop Entry]\nExec=/gone/helper\n");
    const std::string system = testing::makeFolders(temp / "xdg/autostart");
    // It has the same file name as the user's helper entry, which is what makes that one an
    // override. The differing Exec lines play no part.
    writeFile(system + "/org.example.App.helper.desktop", "[Desktop Entry]\nExec=/usr/bin/helper\n");
    const InstalledApp app{"/Applications/App.app", "App", "org.example.App", std::nullopt};

    std::vector<std::string> found;
    // The system's autostart folders are passed in, so the result does not depend on what this
    // machine has installed.
    for (const AppLeftover& leftover : inventory.leftoversOfApp(app, std::vector<std::string>{system})) {
        found.push_back(leftover.path);
    }
    EXPECT_EQ(found, std::vector<std::string>{own});
}

// Where blocks and folders take 4 KiB each, the sizes run from about 88 KiB for .local/share
// through 12 KiB for .var/app and three times 8 KiB to 4 KiB for .cache/App. The link to nowhere
// comes last.
TEST_F(Leftovers, ExistingOnesComeLargestFirstWithTheirSizes) {
    const std::string id = "org.example.App";
    file(".local/share/" + id + "/db.sqlite", 64 << 10);
    file(".local/share/" + id + "/cache/blob", 16 << 10);
    file(".cache/" + id + "/a", 4096);
    file(".local/state/" + id + "/log", 4096);
    // The 100 bytes fill a whole block on disk, so this folder ties with the two that hold 4096
    // bytes.
    file(".config/" + id + "/settings.ini", 100);
    file(".var/app/" + id + "/data", 8192);
    file(".cache/App", 4096);
    // The autostart folder is a link to nowhere, so it cannot be listed. The search has to carry
    // on with the other candidates.
    ASSERT_EQ(::symlink("/nonexistent", (home + "/.config/autostart").c_str()), 0);
    testing::makeFolders(home + "/Library/Caches");
    // A dangling link is a leftover too. Existence has to be judged by the link itself, as a check
    // that follows it would miss this one.
    ASSERT_EQ(::symlink("/nonexistent", (home + "/Library/Caches/" + id + ".ShipIt").c_str()), 0);
    const InstalledApp app{"/Applications/App.app", "App", id, std::nullopt};

    const std::vector<AppLeftover> leftovers = inventory.leftoversOfApp(app);
    std::vector<std::string> paths;
    for (const AppLeftover& leftover : leftovers) {
        paths.push_back(leftover.path.substr(home.size() + 1));
        EXPECT_EQ(leftover.size, AppInventory::sizeOnDisk(leftover.path));
    }
    // 8 KiB three times: equal sizes keep the candidate order (cache, config, state).
    EXPECT_EQ(paths, (std::vector<std::string>{".local/share/" + id, ".var/app/" + id, ".cache/" + id, ".config/" + id,
                                               ".local/state/" + id, ".cache/App", "Library/Caches/" + id + ".ShipIt"}));
    // .cache/App was matched by display name alone, so it is the single uncertain entry.
    for (const AppLeftover& leftover : leftovers) EXPECT_EQ(leftover.isCertain, leftover.path != home + "/.cache/App");
    EXPECT_EQ(leftovers[2].size, leftovers[4].size);
}

TEST(AppInventorySize, CountsWhatCanBeReadAndNeverFollowsLinks) {
    TemporaryDirectory temp;
    const std::string folder = temp / "leftover";
    // What counts is the space allocated, not the length: with 4 KiB blocks, 40000 bytes take ten
    // blocks, or 40960 bytes.
    writeFile(folder + "/a.bin", std::string(40000, 'a'));
    writeFile(folder + "/locked/b.bin", std::string(40000, 'b'));
    writeFile(temp / "outside/big.bin", std::string(1 << 20, 'c'));
    ASSERT_EQ(::symlink((temp / "outside").c_str(), (folder + "/link").c_str()), 0);
    // Measures one entry alone, a link as a link. The path must exist, since the result is
    // dereferenced unchecked.
    const auto blocks = [](const std::string& path) { return FileStat::lstat(path)->allocatedSize; };
    // The folder, its subfolder, both files and the link are counted once each. The 1 MiB file
    // behind the link is missing from the sum, so following the link would show.
    const std::int64_t everything = blocks(folder) + blocks(folder + "/a.bin") + blocks(folder + "/locked") +
                                    blocks(folder + "/locked/b.bin") + blocks(folder + "/link");
    EXPECT_EQ(AppInventory::sizeOnDisk(folder), everything);
    EXPECT_EQ(AppInventory::sizeOnDisk(folder + "/a.bin"), blocks(folder + "/a.bin"));
    // A path that does not exist has size 0 and is no error.
    EXPECT_EQ(AppInventory::sizeOnDisk(temp / "missing"), 0);

    // Other users must be able to pass through the temporary folder, or the unprivileged count
    // would fail before it reached `folder`.
    ASSERT_EQ(::chmod(temp.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod((folder + "/locked").c_str(), 0700), 0);
    // Mode 0700 keeps others from listing `locked`, but its own size can still be read from its
    // parent. So only b.bin drops out, and the rest is still counted instead of the whole being
    // given up.
    const std::int64_t readable = everything - blocks(folder + "/locked/b.bin");
    EXPECT_EQ(testing::runAsUnprivileged([&] { return AppInventory::sizeOnDisk(folder) == readable; }), 0);
}

}  // namespace
}  // namespace kestrune
