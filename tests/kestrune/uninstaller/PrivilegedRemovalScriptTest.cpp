#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Kestrune/fileops/FreedesktopTrash.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Kestrune/platform/ChildProcess.hpp"
#include "Kestrune/uninstaller/PrivilegedRemovalScript.hpp"
#include "tests/support/TestSupport.hpp"

namespace kestrune {
namespace {

using namespace std::chrono_literals;
using testing::TemporaryDirectory;
using testing::makeFolders;
using testing::writeFile;
namespace Script = PrivilegedRemovalScript;

TEST(PrivilegedRemovalScript, AcceptsOnlyDirectChildrenOfItsFourFolders) {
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
    ASSERT_EQ(::symlink((apps + "/Tool.app").c_str(), (apps + "/Link.app").c_str()), 0);
    const std::vector<std::string> folders{apps};
    EXPECT_TRUE(Script::isAllowedAppBundle(apps + "/Tool.app", folders));
    EXPECT_TRUE(Script::isAllowedAppBundle(apps + "/Acme/Tool.app", folders));
    EXPECT_TRUE(Script::isAllowedAppBundle(apps + "/Foo.AppImage", folders));
    EXPECT_FALSE(Script::isAllowedAppBundle(apps + "/A/B/Tool.app", folders));
    EXPECT_FALSE(Script::isAllowedAppBundle(apps + "/.app", folders));
    EXPECT_FALSE(Script::isAllowedAppBundle(apps + "/Link.app", folders));
    EXPECT_FALSE(Script::isAllowedAppBundle(apps + "/Missing.app", folders));
    EXPECT_FALSE(Script::isAllowedAppBundle(apps + "/Tool.app", {temp / "Elsewhere"}));
}

TEST(PrivilegedRemovalScript, NamesQuotingAndWhoNeedsAnAdministrator) {
    EXPECT_EQ(Script::stagedNames({"/Library/LaunchAgents/a.plist", "/Library/LaunchDaemons/a.plist",
                                   "/Library/Application Support/a.plist"}),
              (std::vector<std::string>{"a.plist", "a.plist 2", "a.plist 3"}));
    EXPECT_EQ(Script::shellQuoted("it's"), "'it'\\''s'");
    EXPECT_EQ(Script::stagingName("2026-12-16-0710"), "Removed by Stellwick 2026-12-16-0710");

    TemporaryDirectory temp;
    const std::string open = makeFolders(temp / "open");
    const std::string item = writeFile(open + "/item", "x");
    const std::string locked = makeFolders(temp / "locked");
    const std::string lockedItem = writeFile(locked + "/item", "x");
    ::chmod(temp.path().c_str(), 0755);
    ::chown(open.c_str(), testing::unprivilegedId, testing::unprivilegedId);
    ::chown(item.c_str(), testing::unprivilegedId, testing::unprivilegedId);
    ::chmod(locked.c_str(), 0755);
    EXPECT_EQ(testing::runAsUnprivileged([&] {
                  return !Script::needsAdministrator(item) && Script::needsAdministrator(lockedItem) &&
                         Script::needsAdministrator(open + "/missing");
              }),
              0);
}

// Runs an invocation through a stand-in for pkexec that records its
// arguments (NUL-separated) and then runs them, as root.
struct StandIn {
    TemporaryDirectory& temp;
    std::string record = temp / "pkexec-arguments";
    // It works in the fixture folder, so a name that ran as a command would leave a file there.
    std::string program = writeFile(temp / "pkexec", "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + record + "'\ncd '" +
                                                         temp.path() + "' || exit 99\nexec \"$@\"\n");

    ChildProcessResult run(const Script::Invocation& invocation) {
        ::chmod(program.c_str(), 0755);
        return ChildProcess::run(Script::commandLine(invocation, program), 20s, 1 << 16);
    }
    std::vector<std::string> recorded() const {
        const std::string bytes = testing::readFile(record);
        std::vector<std::string> arguments;
        for (std::size_t start = 0; start < bytes.size();) {
            const std::size_t end = bytes.find('\0', start);
            arguments.push_back(bytes.substr(start, end - start));
            start = end + 1;
        }
        return arguments;
    }
};

TEST(PrivilegedRemovalScript, HostileNamesTravelAsArgumentsAndLandInTheTrash) {
    TemporaryDirectory temp;
    const std::string marker = temp / "ran";
    const std::string system = makeFolders(temp / "system");
    const std::vector<std::string> names = {"it's a \"job\".plist", "new\nline", "$(touch ran)", "`touch ran`",
                                            "back\\slash; touch ran", "-n", "${1}"};
    std::vector<std::string> paths;
    for (const std::string& name : names) paths.push_back(writeFile(system + "/" + name, name));
    const std::string folder = makeFolders(system + "/Acme Support");
    writeFile(folder + "/inner", "x");
    paths.push_back(folder);
    paths.push_back(system + "/already gone");
    const std::string home = makeFolders(temp / "home dir");
    const std::string trash = home + "/.local/share/Trash";
    makeFolders(home + "/.local/share");

    const auto invocation = Script::build(paths, home, trash, 1000, "2026-12-16 07:10'$(x)");
    for (const std::string& path : paths) {
        EXPECT_EQ(invocation.script.find(path), std::string::npos) << path;
        EXPECT_EQ(invocation.script.find(Script::shellQuoted(path)), std::string::npos);
    }
    EXPECT_EQ(invocation.script.find(temp.path()), std::string::npos);
    EXPECT_EQ(invocation.script.find("$(x)"), std::string::npos);
    EXPECT_EQ(invocation.script.find('\n'), std::string::npos);

    StandIn pkexec{temp};
    const ChildProcessResult result = pkexec.run(invocation);
    ASSERT_TRUE(result.succeeded()) << static_cast<int>(result.ending) << " " << result.exitStatus;
    const std::vector<std::string> expectedArguments = Script::commandLine(invocation, pkexec.program);
    EXPECT_EQ(pkexec.recorded(), std::vector<std::string>(expectedArguments.begin() + 1, expectedArguments.end()));
    EXPECT_FALSE(testing::exists(marker));

    ASSERT_FALSE(result.output.empty());
    const std::string staging = result.output.substr(0, result.output.size() - 1);
    EXPECT_EQ(testing::readFile(trash + "/files/" + PathUtilities::lastPathComponent(staging) + "/" + "-n"), "-n");
    EXPECT_TRUE(staging.starts_with(trash + "/files/Removed by Stellwick 2026-12-16-07-10---x-."));
    for (std::size_t index = 0; index < names.size(); ++index) {
        EXPECT_FALSE(testing::exists(paths[index])) << names[index];
        EXPECT_EQ(testing::readFile(staging + "/" + names[index]), names[index]);
    }
    EXPECT_EQ(testing::readFile(staging + "/Acme Support/inner"), "x");
    struct stat status{};
    ASSERT_EQ(::lstat(staging.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 1000u);
    const std::string info = testing::readFile(trash + "/info/" + PathUtilities::lastPathComponent(staging) + ".trashinfo");
    EXPECT_NE(info.find("[Trash Info]\nPath=" + percentEncodedTrashPath(home) + "/Removed%20by%20Stellwick%20"),
              std::string::npos)
        << info;
    EXPECT_NE(info.find("\nDeletionDate="), std::string::npos);
}

TEST(PrivilegedRemovalScript, RefusesATrashThatIsALinkOrSomeoneElsesAndNeverOverwrites) {
    TemporaryDirectory temp;
    const std::string item = writeFile(temp / "system/item.plist", "x");
    const std::string elsewhere = makeFolders(temp / "elsewhere");
    const std::string linked = temp / "linked";
    ASSERT_EQ(::symlink(elsewhere.c_str(), linked.c_str()), 0);
    const std::string foreign = makeFolders(temp / "foreign");
    ::chown(foreign.c_str(), 4242, 4242);
    StandIn pkexec{temp};

    EXPECT_EQ(pkexec.run(Script::build({item}, temp.path(), linked, 1000, "s")).exitStatus, 2);
    EXPECT_EQ(pkexec.run(Script::build({item}, temp.path(), foreign, 1000, "s")).exitStatus, 2);
    EXPECT_EQ(testing::readFile(item), "x");
    EXPECT_FALSE(testing::exists(elsewhere + "/files"));

    // Nothing to move: the empty staging folder is removed and nothing is said.
    const std::string trash = temp / "Trash";
    const ChildProcessResult empty = pkexec.run(Script::build({temp / "missing"}, temp.path(), trash, 1000, "s"));
    EXPECT_TRUE(empty.succeeded());
    EXPECT_EQ(empty.output, "");
    const auto listing = testing::readFile(trash + "/files");
    struct stat status{};
    ASSERT_EQ(::lstat((trash + "/files").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_EQ(status.st_uid, 1000u);
}

}  // namespace
}  // namespace kestrune
