/*
 * Checks the rules that decide what a privileged removal may touch, how the removed items are
 * named and when administrator rights are needed. The path rule is tested on plain strings, while
 * the bundle and administrator rules are tested on real files in a temporary folder, since their
 * answers depend on links, existence and ownership. Each test builds its own data, so the order of
 * the tests doesn't matter.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Kestrune/uninstaller/PrivilegedRemovalScript.hpp"
#include "tests/support/TestSupport.hpp"

namespace kestrune {
namespace {

using testing::TemporaryDirectory;
using testing::makeFolders;
using testing::writeFile;
namespace Script = PrivilegedRemovalScript;

TEST(PrivilegedRemovalScript, AcceptsOnlyDirectChildrenOfItsFourFolders) {
    // Most refused rows differ from an accepted one in a single respect. The required ending
    // depends on the folder: a name without .plist fails in LaunchDaemons, yet com.acme.helper
    // passes in PrivilegedHelperTools.
    const struct {
        const char* path;
        bool allowed;
    } cases[] = {
        {"/Library/LaunchDaemons/com.acme.tool.plist", true},
        {"/Library/LaunchAgents/com.acme.agent.plist", true},
        {"/Library/PrivilegedHelperTools/com.acme.helper", true},
        {"/Library/Application Support/Acme", true},
        {"/Library/LaunchDaemons/com.acme.tool", false},
        {"/Library/LaunchDaemons/.hidden.plist", false},
        {"/Library/LaunchDaemons/com.apple.x.plist", false},
        {"/Library/LaunchDaemons//x.plist", false},
        {"/Library/LaunchDaemons/x.plist/", false},
        {"/Library/LaunchDaemons/sub/x.plist", false},
        {"/Library/LaunchDaemons/../x.plist", false},
        {"Library/LaunchDaemons/x.plist", false},
        {"/Library/Application Support/Apple", false},
        {"/Library/Application Support/iCloud", false},
        {"/Library/Application Support/Acme/Data", false},
        {"/Library/Extensions/Acme.kext", false},
        {"/Applications/Tool.app/Contents/Library/SystemExtensions/x.systemextension", false},
        {"/Library/PrivilegedHelperTools/a\nb", false},
        {"/etc/systemd/system/acme.service", false},
    };
    for (const auto& c : cases) EXPECT_EQ(Script::isAllowedPath(c.path), c.allowed) << c.path;
    // The explicit length counts 31 bytes of folder plus "a", NUL and "b". Without it the string
    // would end at "a" and the embedded NUL would go untested.
    EXPECT_FALSE(Script::isAllowedPath(std::string("/Library/PrivilegedHelperTools/a\0b", 34)));
}

TEST(PrivilegedRemovalScript, AcceptsRealBundlesAndAppImagesInTheApplicationFolders) {
    TemporaryDirectory temp;
    const std::string apps = makeFolders(temp / "Applications");
    makeFolders(apps + "/Tool.app");
    makeFolders(apps + "/Acme/Tool.app");
    makeFolders(apps + "/A/B/Tool.app");
    makeFolders(apps + "/.app");
    writeFile(apps + "/Foo.AppImage", "x");
    // The link leads to a bundle that is itself accepted, so its refusal below is due to the link
    // alone. Creation is asserted because a missing path is refused too and would hide a failed
    // setup.
    ASSERT_EQ(::symlink((apps + "/Tool.app").c_str(), (apps + "/Link.app").c_str()), 0);
    const std::vector<std::string> folders{apps};
    EXPECT_TRUE(Script::isAllowedAppBundle(apps + "/Tool.app", folders));
    EXPECT_TRUE(Script::isAllowedAppBundle(apps + "/Acme/Tool.app", folders));
    EXPECT_TRUE(Script::isAllowedAppBundle(apps + "/Foo.AppImage", folders));
    // One folder between the application folder and the bundle is accepted, as in Acme/Tool.app;
    // two are not.
    EXPECT_FALSE(Script::isAllowedAppBundle(apps + "/A/B/Tool.app", folders));
    EXPECT_FALSE(Script::isAllowedAppBundle(apps + "/.app", folders));
    EXPECT_FALSE(Script::isAllowedAppBundle(apps + "/Link.app", folders));
    EXPECT_FALSE(Script::isAllowedAppBundle(apps + "/Missing.app", folders));
    // The bundle accepted above is refused once the list names another folder.
    EXPECT_FALSE(Script::isAllowedAppBundle(apps + "/Tool.app", {temp / "Elsewhere"}));
}

TEST(PrivilegedRemovalScript, NamesAndWhoNeedsAnAdministrator) {
    // Items from different folders share one staging folder, so repeated names are numbered in
    // input order, with the number after the extension.
    EXPECT_EQ(Script::stagedNames({"/Library/LaunchAgents/a.plist", "/Library/LaunchDaemons/a.plist",
                                   "/Library/Application Support/a.plist"}),
              (std::vector<std::string>{"a.plist", "a.plist 2", "a.plist 3"}));
    EXPECT_EQ(Script::stagingName("2026-12-16-0710"), "Removed by Stellwick 2026-12-16-0710");
    // The stamp can never make the staging folder's name a path or a hidden name.
    EXPECT_EQ(Script::stagingName("2026/12 07:10'$(x)"), "Removed by Stellwick 2026-12-07-10---x-");

    TemporaryDirectory temp;
    const std::string open = makeFolders(temp / "open");
    const std::string item = writeFile(open + "/item", "x");
    const std::string locked = makeFolders(temp / "locked");
    const std::string lockedItem = writeFile(locked + "/item", "x");
    ::chmod(temp.path().c_str(), 0755);
    ::chown(open.c_str(), testing::unprivilegedId, testing::unprivilegedId);
    ::chown(item.c_str(), testing::unprivilegedId, testing::unprivilegedId);
    ::chmod(locked.c_str(), 0755);
    // The missing item counts as needing an administrator even though this user owns its folder.
    EXPECT_EQ(testing::runAsUnprivileged([&] {
                  return !Script::needsAdministrator(item) && Script::needsAdministrator(lockedItem) &&
                         Script::needsAdministrator(open + "/missing");
              }),
              0);
}

}  // namespace
}  // namespace kestrune
