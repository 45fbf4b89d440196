/*
 * Checks how background jobs, helper tools, support folders, extensions and uninstallers are
 * matched to an installed app or to its vendor. The first test covers the pieces: deriving a
 * vendor from an identifier and finding the program that a job or autostart entry starts. The
 * second builds a Library and an Applications tree in a temporary folder and compares the full
 * result of SystemFootprint::find, including its order. The last one covers the search for an
 * uninstaller alone, adding files step by step so that a better match replaces the one before.
 */
#include <plist/plist.h>

#include <cstdlib>
#include <map>

#include <gtest/gtest.h>

#include "Kestrune/uninstaller/AutostartEntry.hpp"
#include "Kestrune/uninstaller/SystemFootprint.hpp"
#include "tests/kestrune/uninstaller/AppFixtures.hpp"

namespace kestrune {
namespace {

using testing::TemporaryDirectory;
using testing::makeFolders;
using testing::writeFile;
using Kind = SystemFootprint::Kind;

// Writes a launchd job as an XML property list. The program goes either under Program or in first
// place in ProgramArguments, the two forms launchdProgram has to read. The path is returned so
// that the call can be used directly as an argument.
std::string writeJob(const std::string& path, const std::string& program, bool asArguments = false) {
    plist_t dictionary = plist_new_dict();
    if (asArguments) {
        plist_t arguments = plist_new_array();
        // The array takes ownership of the new node, and the dictionary later takes the array, so
        // freeing the dictionary at the end releases the whole tree.
        plist_array_append_item(arguments, plist_new_string(program.c_str()));
        plist_array_append_item(arguments, plist_new_string("--daemon"));
        plist_dict_set_item(dictionary, "ProgramArguments", arguments);
    } else {
        plist_dict_set_item(dictionary, "Program", plist_new_string(program.c_str()));
    }
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_xml(dictionary, &bytes, &length);
    // The length is passed along because the output is a buffer with a size, and the string should
    // not depend on a terminating zero.
    writeFile(path, std::string(bytes, length));
    // The XML buffer is separate from the node tree and belongs to the caller, so it needs its own
    // release.
    std::free(bytes);
    plist_free(dictionary);
    return path;
}

TEST(SystemFootprint, VendorPrefixesAndJobPrograms) {
    const struct {
        const char* identifier;
        // The prefix keeps the case of the identifier, while the name gets a capital first letter:
        // "iXsystems" becomes "IXsystems". Empty parts are dropped, so "com..acme.tool" still
        // gives "com.acme.". The final dot keeps the prefix from matching a longer vendor name
        // such as "com.acmeworks".
        std::optional<std::pair<std::string, std::string>> expected;
    } cases[] = {
        {"com.acme.tool", std::pair<std::string, std::string>{"com.acme.", "Acme"}},
        {"io.iXsystems.tool", std::pair<std::string, std::string>{"io.iXsystems.", "IXsystems"}},
        {"com..acme.tool", std::pair<std::string, std::string>{"com.acme.", "Acme"}},
        {"com.tool", std::nullopt},
        {"com.github.someone.tool", std::nullopt},
        {"io.x.tool", std::nullopt},
        {"com.Apple.tool", std::nullopt},
        {"org.gnome.Files", std::nullopt},
        {"org.kde.dolphin", std::nullopt},
        {"org.freedesktop.Platform", std::nullopt},
    };
    // Two parts, as in "com.tool", are too few to name a vendor. Parts such as github, gnome or
    // kde are shared by unrelated projects and give none either, and "com.Apple.tool" shows that
    // the comparison ignores case.
    for (const auto& c : cases) EXPECT_EQ(SystemFootprint::vendorPrefix(c.identifier), c.expected) << c.identifier;

    TemporaryDirectory temp;
    EXPECT_EQ(SystemFootprint::launchdProgram(writeJob(temp / "a.plist", "/usr/bin/a")), "/usr/bin/a");
    // The program is the first argument alone, without "--daemon".
    EXPECT_EQ(SystemFootprint::launchdProgram(writeJob(temp / "b.plist", "/usr/bin/b", true)), "/usr/bin/b");
    EXPECT_EQ(SystemFootprint::launchdProgram(writeFile(temp / "c.plist", "not a list")), std::nullopt);
    // The quotes hold a path with a space together; the options and the %U placeholder after it
    // are dropped.
    EXPECT_EQ(SystemFootprint::launchdProgram(
                  writeFile(temp / "d.desktop", "[Desktop Entry]\nExec=\"/opt/My App/run\" --min %U\n")),
              "/opt/My App/run");
    // TryExec wins over Exec when both are present.
    EXPECT_EQ(SystemFootprint::launchdProgram(
                  writeFile(temp / "e.desktop", "[Desktop Entry]\nTryExec=/opt/e\nExec=/opt/other\n")),
              "/opt/e");
    const std::string tool = writeFile(temp / "bin/tool", "");
    // The search path starts with a relative entry, which must not stop the search from reaching
    // the absolute folder after it.
    const std::string searchPath = "relative:" + (temp / "bin");
    EXPECT_EQ(AutostartEntry::programInText("[Desktop Entry]\nExec=tool --x\n", searchPath), tool);
    EXPECT_EQ(AutostartEntry::programInText("[Desktop Entry]\nExec=missing\n", searchPath), std::nullopt);
    // An Exec line counts only inside the Desktop Entry group, so even a full path in an action
    // group gives nothing.
    EXPECT_EQ(AutostartEntry::programInText("[Desktop Action x]\nExec=/bin/x\n", searchPath), std::nullopt);
    // The lookup goes by the stored text and not by the name of the enumerator.
    EXPECT_EQ(systemFootprintKind("Privileged helper"), Kind::helperTool);
    EXPECT_EQ(systemFootprintKind("helperTool"), std::nullopt);
}

TEST(SystemFootprint, FindsTheAppsJobsHelpersSupportExtensionsAndTheVendorsItems) {
    TemporaryDirectory temp;
    const std::string L = makeFolders(temp / "Library");
    const std::string apps = makeFolders(temp / "Applications");
    const InstalledApp app{apps + "/Acme/Tool.app", "Tool", "com.acme.tool", {}};
    makeFolders(app.path);
    const std::string daemons = L + "/LaunchDaemons";
    // This job belongs to the app by name. Its program also claims the helper "x", whose own name
    // says nothing about the app.
    const std::string own = writeJob(daemons + "/com.acme.tool.plist", L + "/PrivilegedHelperTools/x");
    // The identifier continues after a dot and so belongs to the app, while "com.acme.toolkit"
    // below merely starts with the same letters and counts as the vendor's.
    const std::string updater = writeJob(daemons + "/com.acme.tool.updater.plist", "/usr/bin/true");
    const std::string toolkit = writeJob(daemons + "/com.acme.toolkit.plist", "/usr/bin/true");
    const std::string other = writeJob(daemons + "/com.acme.other.plist", "/usr/bin/true");
    // The name has the vendor's prefix, but the program lies inside another application, so the
    // job is left out altogether.
    writeJob(daemons + "/com.acme.elsewhere.plist", apps + "/Other.app/Contents/MacOS/x");
    const std::string bundled =
        writeJob(daemons + "/com.acme.bundled.plist", L + "/Application Support/Acme/Agent.app/Contents/MacOS/agent");
    // The name points to someone else, but the program lies inside the app's bundle, and that
    // makes the job the app's own.
    const std::string foreignAgent =
        writeJob(L + "/LaunchAgents/net.someone.agent.plist", app.path + "/Contents/MacOS/agent", true);
    const std::string helperX = writeFile(L + "/PrivilegedHelperTools/x", "");
    // As a helper tool this name counts as the app's own, although the job of the same name is
    // listed as the vendor's.
    const std::string helperByName = writeFile(L + "/PrivilegedHelperTools/com.acme.toolkit", "");
    // The helper named here does not exist, so the job is listed but no helper is.
    writeJob(daemons + "/com.acme.tool.missing.plist", L + "/PrivilegedHelperTools/gone");
    const std::string support = makeFolders(L + "/Application Support/com.acme.tool");
    const std::string supportByName = makeFolders(L + "/Application Support/Tool");
    const std::string vendorSupport = makeFolders(L + "/Application Support/Acme");
    const std::string extension = makeFolders(app.path + "/Contents/Library/SystemExtensions/net.filter.systemextension");
    const std::string kext = L + "/Extensions/Acme.kext";
    // A driver is matched by the identifier inside its bundle and not by its file name.
    testing::writeBundle(kext, {{"CFBundleIdentifier", "com.acme.tool.driver"}});
    testing::writeBundle(L + "/Extensions/Other.kext", {{"CFBundleIdentifier", "com.other.driver"}});
    const std::string uninstaller = makeFolders(apps + "/Acme/Uninstall Tool.app");

    const SystemFootprint footprint = SystemFootprint::find(app, L, {apps});
    // The app's own items come first, grouped by kind, and those shared with the vendor's other
    // products follow, marked true. Within one folder the paths are sorted, which puts "missing"
    // before "plist" and "updater".
    const std::vector<SystemFootprint::Component> expected{
        {daemons + "/com.acme.tool.missing.plist", Kind::backgroundService, false},
        {own, Kind::backgroundService, false},
        {updater, Kind::backgroundService, false},
        {foreignAgent, Kind::backgroundService, false},
        {helperByName, Kind::helperTool, false},
        {helperX, Kind::helperTool, false},
        {support, Kind::sharedSupport, false},
        {supportByName, Kind::sharedSupport, false},
        {extension, Kind::systemExtension, false},
        {kext, Kind::driver, false},
        {bundled, Kind::backgroundService, true},
        {other, Kind::backgroundService, true},
        {toolkit, Kind::backgroundService, true},
        {vendorSupport, Kind::sharedSupport, true},
    };
    EXPECT_EQ(footprint.components, expected);
    EXPECT_EQ(footprint.vendor, "Acme");
    EXPECT_EQ(footprint.vendorUninstaller, uninstaller);
    EXPECT_TRUE(footprint.hasItems());
    EXPECT_EQ(footprint.removableComponents().size(), 10u);
    EXPECT_EQ(footprint.sharedComponents().size(), 4u);

    // Apple's own applications have none; a vendor name alone is nothing.
    EXPECT_EQ(SystemFootprint::find({app.path, "Tool", "com.apple.tool", {}}, L, {apps}), SystemFootprint{});
    EXPECT_FALSE((SystemFootprint{{}, "Acme", std::nullopt}).hasItems());
    // An uninstaller is enough by itself to count as an item, even with no components.
    EXPECT_TRUE((SystemFootprint{{}, std::nullopt, "/u"}).hasItems());
}

TEST(SystemFootprint, AnUninstallerInAnApplicationFolderMustBeNamedAfterTheApp) {
    TemporaryDirectory temp;
    const std::string apps = makeFolders(temp / "Applications");
    // In a folder shared by many applications, a plain "Uninstaller" could belong to any of them,
    // so it must not be offered for this one.
    makeFolders(apps + "/Uninstaller.app");
    const InstalledApp app{makeFolders(apps + "/Tool.app"), "Tool", "com.acme.tool", {}};
    EXPECT_EQ(SystemFootprint::findVendorUninstaller(app, {apps}), std::nullopt);
    // The name matches despite lower case and a hyphen, and a script is accepted as well as an
    // application.
    const std::string named = writeFile(apps + "/uninstall-tool.sh", "");
    EXPECT_EQ(SystemFootprint::findVendorUninstaller(app, {apps}), named);
    // Inside the app's own bundle the file needs no app name, and it is preferred to the match in
    // the folder, which still exists.
    const std::string inside = writeFile(app.path + "/Contents/Resources/Uninstall.command", "");
    EXPECT_EQ(SystemFootprint::findVendorUninstaller(app, {apps}), inside);
}

}  // namespace
}  // namespace kestrune
