/*
 * Checks which paths a policy protects and for what reason: first from a path's text, then with
 * links resolved, then with the exceptions that lift the Library for application or developer
 * data. Tables pair a path with its expected reason, nullopt meaning unprotected, and a loop feeds
 * the rows to a policy under a SCOPED_TRACE that names the failing one. The sandbox state,
 * temporary folder and XDG folders come from process-wide environment variables, so
 * ScopedEnvironment has to set them before the policy or the question that reads them. Cases about
 * links build real folders and symlinks first and the policy after. Further tests take the
 * temporary folder, mount points, mount table, sandbox state and real home by themselves.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "Kestrune/foundation/PathUtilities.hpp"
#include "Kestrune/foundation/ProtectedPathPolicy.hpp"
#include "Kestrune/foundation/SandboxEnvironment.hpp"
#include "Kestrune/foundation/SystemLocations.hpp"
#include "tests/support/TestSupport.hpp"

namespace kestrune {
namespace {

using Reason = ProtectedPathPolicy::Reason;
using testing::TemporaryDirectory;

// Sets or clears an environment variable for one test and puts it back.
class ScopedEnvironment final {
public:
    // A null value removes the variable, while "" sets it to an empty string; the sandbox tests
    // depend on that difference. The change is seen by the whole process, so tests using this
    // class cannot share a process with threads that read the environment.
    ScopedEnvironment(const char* name, const char* value) : m_name(name) {
        // The old value is copied before setenv runs, because the pointer from getenv may become
        // invalid once the variable changes.
        if (const char* old = std::getenv(name)) m_old = old;
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    // Two scopes on the same variable may overlap in one block: the later one is destroyed first
    // and puts back the earlier one's value, then the earlier one puts back the original.
    ~ScopedEnvironment() {
        if (m_old) {
            ::setenv(m_name, m_old->c_str(), 1);
        } else {
            ::unsetenv(m_name);
        }
    }
    // A copy would restore the variable a second time, possibly after another scope had changed
    // it. Deleting the copy operations also leaves the class without moves.
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    // The pointer is kept, not the text, so the name must outlive the object; the callers here
    // pass string literals.
    const char* m_name;
    // Empty means the variable was unset, which differs from a variable set to "": the first is
    // unset again at the end, the second is set back to "".
    std::optional<std::string> m_old;
};

// The target comes first, then the place of the new link. The target need not exist, which lets a
// test make a dangling link, but the link's parent folder must exist and its own name must be
// free; otherwise create_symlink throws and the test fails.
void symlinkTo(const std::string& target, const std::string& link) {
    std::filesystem::create_symlink(target, link);
}

// One row for the text rules. An empty expected value means that no reason applies and the path is
// unprotected.
struct ReasonCase {
    const char* name;
    const char* path;
    std::optional<Reason> expected;
};

// Home /home/ada with the protected folder /home/ada/Work. None of these
// paths exist, so only the text decides.
const std::vector<ReasonCase> reasonCases = {
    {"the root", "/", Reason::volumeRoot},
    {"the home folder", "/home/ada", Reason::volumeRoot},
    {"the home folder with a trailing slash", "/home/ada/", Reason::volumeRoot},
    {"a volume's mount point", "/Volumes/Backup", Reason::volumeRoot},
    {"inside a volume", "/Volumes/Backup/Photos", std::nullopt},
    {"the volumes folder itself", "/Volumes", std::nullopt},
    {"a removable medium", "/media/usb", Reason::volumeRoot},
    {"a user's removable medium", "/media/ada/USB", Reason::volumeRoot},
    {"inside a user's removable medium", "/media/ada/USB/x", std::nullopt},
    {"a session mount", "/run/media/ada/USB", Reason::volumeRoot},
    {"inside a session mount", "/run/media/ada/USB/x", std::nullopt},
    {"a mounted disk", "/mnt/data", Reason::volumeRoot},
    {"inside a mounted disk", "/mnt/data/x", std::nullopt},
    {"protected folder", "/home/ada/Work", Reason::userProtected},
    {"inside the protected folder", "/home/ada/Work/Notes", Reason::userProtected},
    {"shared prefix only", "/home/ada/Workshop", std::nullopt},
    {"the Library itself", "/home/ada/Library", Reason::userLibrary},
    {"Apple's caches in the Library", "/home/ada/Library/Caches/com.apple.Safari", Reason::userLibrary},
    {"iCloud container folder", "/home/ada/Library/Mobile Documents", Reason::userLibrary},
    {"iCloud Drive root", "/home/ada/Library/Mobile Documents/com~apple~CloudDocs", Reason::userLibrary},
    {"iCloud document", "/home/ada/Library/Mobile Documents/com~apple~CloudDocs/a.txt", std::nullopt},
    {"file-provider folder", "/home/ada/Library/CloudStorage", Reason::userLibrary},
    {"a drive folder", "/home/ada/Library/CloudStorage/Box-Team", Reason::userLibrary},
    {"a drive's document", "/home/ada/Library/CloudStorage/Box-Team/a.pdf", std::nullopt},
    {"a package in the Library is still the Library", "/home/ada/Library/X.app/Contents", Reason::userLibrary},
    {"an application", "/Applications/Foo.app", std::nullopt},
    {"inside an application", "/Applications/Foo.app/Contents", Reason::insidePackage},
    {"package test before system locations", "/System/Library/Foo.framework/Resources", Reason::insidePackage},
    {"package extension in any case", "/home/ada/Projects/Tool.XcodeProj/project.pbxproj", Reason::insidePackage},
    {"a package below a system folder", "/usr/share/x.app", Reason::systemLocation},
    {"system utilities", "/Applications/Utilities/Terminal.app", Reason::systemLocation},
    {"below /usr", "/usr/local/bin/tool", Reason::systemLocation},
    {"below /opt", "/opt/homebrew/bin", Reason::systemLocation},
    {"the system Library", "/Library/Application Support/X", Reason::systemLocation},
    {"the temporary folder itself", "/tmp", Reason::systemLocation},
    {"inside the temporary folder", "/tmp/report.txt", std::nullopt},
    {"/etc", "/etc/passwd", Reason::systemLocation},
    {"/var", "/var/log/syslog", Reason::systemLocation},
    {"/boot", "/boot/vmlinuz", Reason::systemLocation},
    {"/lib", "/lib/x86_64-linux-gnu", Reason::systemLocation},
    {"/lib32", "/lib32", Reason::systemLocation},
    {"/lib64", "/lib64/ld-linux-x86-64.so.2", Reason::systemLocation},
    {"/libx32", "/libx32/x", Reason::systemLocation},
    {"/proc", "/proc/1/status", Reason::systemLocation},
    {"/sys", "/sys/class", Reason::systemLocation},
    {"/snap", "/snap/core/1", Reason::systemLocation},
    {"/libexec is not /lib", "/libexec/x", std::nullopt},
    {"an ordinary document", "/home/ada/Documents/a.txt", std::nullopt},
    {"another user's home", "/home/bob", std::nullopt},
};

// The order of the rules shows where two of them match. /System/Library/Foo.framework/Resources
// lies in a system location but is reported as insidePackage, so the package test wins.
// /usr/share/x.app is a package itself and not inside one, so it falls through to systemLocation.
TEST(ProtectedPathPolicy, ReasonAppliesItsTestsInOrder) {
    ScopedEnvironment temporary("TMPDIR", nullptr);
    // Both arguments end in a slash on purpose. The two checks below show that the policy drops
    // it, since a kept slash would break comparisons with paths such as /home/ada/Work.
    const ProtectedPathPolicy policy("/home/ada/", {"/home/ada/Work/"});
    EXPECT_EQ(policy.homeDirectory(), "/home/ada");
    EXPECT_EQ(policy.userProtectedFolders(), std::vector<std::string>{"/home/ada/Work"});
    for (const ReasonCase& c : reasonCases) {
        SCOPED_TRACE(c.name);
        // The text answer and the resolved answer must agree for each row. That holds even where a
        // system folder is a link, as /lib often leads to /usr/lib on Linux, because both
        // spellings are system locations.
        EXPECT_EQ(policy.reason(c.path), c.expected);
        EXPECT_EQ(policy.reasonForResolvedPath(c.path), c.expected);
        // isProtected has to say the same as reason(): true exactly when there is a reason.
        EXPECT_EQ(policy.isProtected(c.path), c.expected.has_value());
    }
}

// With the home at "/", joining must give /Library and not //Library. The Library test must also
// come before the system locations: /Library/Application Support/X is a systemLocation for
// /home/ada, but here /Library/Caches/x is the user's Library, and a document inside a
// CloudStorage drive is free instead of falling through to the system rule.
TEST(ProtectedPathPolicy, ReasonOfARootHomeUsesTheTopLibrary) {
    const ProtectedPathPolicy policy("/");
    EXPECT_EQ(policy.reason("/Library/Caches/x"), Reason::userLibrary);
    EXPECT_EQ(policy.reason("/Library/CloudStorage/Box-Team"), Reason::userLibrary);
    EXPECT_EQ(policy.reason("/Library/CloudStorage/Box-Team/a.pdf"), std::nullopt);
    EXPECT_EQ(ProtectedPathPolicy::cachesFolder("/"), "/Library/Caches");
}

// One row for the two questions that can lift the Library. The plain answer needs no column, as
// the tests first assert that it is userLibrary for each row.
struct ExceptionCase {
    const char* name;
    const char* relative;  // below the home folder
    // The expected answer of reasonAllowingAppData, and below it that of
    // reasonAllowingDeveloperData. Empty means lifted; userLibrary means the exception does not
    // reach this path.
    std::optional<Reason> appData;
    std::optional<Reason> developerData;
};

// Depth and name decide together. Library/Caches/org.example.App is a direct child of the caches
// and is lifted by both questions, but its data.db one level deeper is lifted by neither. Names
// that are hidden, begin with com.apple. or are system-owned stay protected at any of the tested
// places. An Xcode archive counts only inside a dated folder, and its extension is matched in any
// case, so "App 1.XCArchive" is lifted while Archives/App.xcarchive is not.
const std::vector<ExceptionCase> exceptionCases = {
    {"an app's caches", "Library/Caches/org.example.App", std::nullopt, std::nullopt},
    {"a file two levels into the caches", "Library/Caches/org.example.App/data.db", Reason::userLibrary,
     Reason::userLibrary},
    {"Apple's caches", "Library/Caches/com.apple.Safari", Reason::userLibrary, Reason::userLibrary},
    {"hidden caches", "Library/Caches/.cache", Reason::userLibrary, Reason::userLibrary},
    {"system-owned caches", "Library/Caches/CloudKit", Reason::userLibrary, Reason::userLibrary},
    {"our own caches", "Library/Caches/org.stellwick.Stellwick", std::nullopt, Reason::userLibrary},
    {"an app's support folder", "Library/Application Support/Foo", std::nullopt, Reason::userLibrary},
    {"an app's preferences", "Library/Preferences/org.example.App.plist", std::nullopt, Reason::userLibrary},
    {"Apple's preferences", "Library/Preferences/com.apple.Mail.plist", Reason::userLibrary, Reason::userLibrary},
    {"a hidden file", "Library/Preferences/.DS_Store", Reason::userLibrary, Reason::userLibrary},
    {"a system-owned container", "Library/Containers/CloudKit", Reason::userLibrary, Reason::userLibrary},
    {"derived data", "Library/Developer/Xcode/DerivedData/App-abc", Reason::userLibrary, std::nullopt},
    {"simulator caches", "Library/Developer/CoreSimulator/Caches/dyld", Reason::userLibrary, std::nullopt},
    {"a device backup", "Library/Application Support/MobileSync/Backup/0000-1111", Reason::userLibrary,
     std::nullopt},
    {"a hidden backup entry", "Library/Application Support/MobileSync/Backup/.tmp", Reason::userLibrary,
     Reason::userLibrary},
    {"an archive in its dated folder", "Library/Developer/Xcode/Archives/2024-05-01/App 1.XCArchive",
     Reason::userLibrary, std::nullopt},
    {"an archive directly in the archives folder", "Library/Developer/Xcode/Archives/App.xcarchive",
     Reason::userLibrary, Reason::userLibrary},
    {"the Library itself", "Library", Reason::userLibrary, Reason::userLibrary},
    {"the caches folder itself", "Library/Caches", Reason::userLibrary, Reason::userLibrary},
};

// The uninstaller may move the icons, MIME packages and metainfo files an
// integrator wrote for an application, one file at a time; the desktop's
// folders and its own files stay protected.
TEST(ProtectedPathPolicy, AnIntegratorsFilesAreAppDataAndTheirFoldersAreNot) {
    // Both variables are cleared before the policy is made: a sandboxed process gets no exceptions
    // at all, and a data home set elsewhere would move the Library's lifts away from .local/share,
    // where the rows below expect them.
    ScopedEnvironment sandbox("APP_SANDBOX_CONTAINER_ID", nullptr);
    ScopedEnvironment dataHome("XDG_DATA_HOME", nullptr);
    const std::string home = "/home/ada";
    const ProtectedPathPolicy policy(home);
    // The accepted rows sit at a fixed depth and carry a fitting extension. 48x48/apps/foo.png
    // would do, but 48x48/apps itself, a hidden file there, a file one folder deeper and
    // mime/packages/Override.txt do not.
    const struct {
        const char* relative;
        bool movable;
    } cases[] = {
        {".local/share/icons/hicolor/48x48/apps/appimagekit_0123_org.example.Foo.png", true},
        {".local/share/icons/hicolor/scalable/mimetypes/appimagekit_0123_x-foo.svg", true},
        {".local/share/mime/packages/appimagekit_0123-x-foo.xml", true},
        {".local/share/metainfo/appimagekit_0123-org.example.Foo.appdata.xml", true},
        {".local/share/pixmaps/foo.xpm", true},
        {".local/share/icons/hicolor/48x48/apps", false},
        {".local/share/icons/hicolor/48x48/apps/.hidden.png", false},
        {".local/share/icons/hicolor/index.theme", false},
        {".local/share/icons/hicolor/48x48/apps/deeper/foo.png", false},
        {".local/share/mime/mime.cache", false},
        {".local/share/mime/packages/Override.txt", false},
        {".local/share/icons", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.relative);
        const std::string path = home + "/" + c.relative;
        // Asserted first because an unprotected path would also give nullopt below, and a movable
        // row would then pass without any exception having been applied.
        ASSERT_EQ(policy.reasonForResolvedPath(path), Reason::userLibrary);
        EXPECT_EQ(policy.reasonAllowingAppData(path),
                  c.movable ? std::nullopt : std::optional<Reason>(Reason::userLibrary));
        // The developer exception must leave these files alone, including the ones an integrator
        // wrote.
        EXPECT_EQ(policy.reasonAllowingDeveloperData(path), Reason::userLibrary);
    }
}

// The one policy is made before both blocks and answers differently in each, so the sandbox state
// must be read when a question is asked. Storing it in the constructor would break this test.
TEST(ProtectedPathPolicy, LibraryExceptionsLiftOnlyTheLibraryAndNeverWhenSandboxed) {
    const std::string home = "/home/ada";
    const ProtectedPathPolicy policy(home);
    {
        // Unset, the variable means no sandbox, and each row may show its exceptions.
        ScopedEnvironment sandbox("APP_SANDBOX_CONTAINER_ID", nullptr);
        for (const ExceptionCase& c : exceptionCases) {
            SCOPED_TRACE(c.name);
            const std::string path = home + "/" + c.relative;
            ASSERT_EQ(policy.reasonForResolvedPath(path), Reason::userLibrary);
            EXPECT_EQ(policy.reasonAllowingAppData(path), c.appData);
            EXPECT_EQ(policy.reasonAllowingDeveloperData(path), c.developerData);
        }
        // Other reasons are never lifted.
        EXPECT_EQ(policy.reasonAllowingAppData("/usr/lib/x"), Reason::systemLocation);
        // The home folder is a volumeRoot, a reason of its own that stands before the Library, so
        // the developer exception has nothing to lift.
        EXPECT_EQ(policy.reasonAllowingDeveloperData(home), Reason::volumeRoot);
        EXPECT_EQ(policy.reasonAllowingDeveloperData("/Applications/X.app/Contents"), Reason::insidePackage);
    }
    {
        // An empty value is enough to count as sandboxed. Now the rows that were lifted above must
        // come back as userLibrary for both questions.
        ScopedEnvironment sandbox("APP_SANDBOX_CONTAINER_ID", "");
        for (const ExceptionCase& c : exceptionCases) {
            SCOPED_TRACE(c.name);
            const std::string path = home + "/" + c.relative;
            EXPECT_EQ(policy.reasonAllowingAppData(path), Reason::userLibrary);
            EXPECT_EQ(policy.reasonAllowingDeveloperData(path), Reason::userLibrary);
        }
    }
}

// A link is judged as an item where it stands, while anything below it is judged where the link
// leads. So Desktop/IntoLibrary is free, but Desktop/IntoLibrary/x becomes Library/Caches/x and is
// the Library.
TEST(ProtectedPathPolicy, LinksAreResolvedExceptTheLastComponent) {
    // Cleared so that the temporary folder is the default /tmp. Rows expected to be free depend on
    // the contents of the temporary folder not being system locations.
    ScopedEnvironment temporaryVariable("TMPDIR", nullptr);
    TemporaryDirectory root;
    const std::string home = testing::makeFolders(root / "home");
    const std::string caches = testing::makeFolders(home + "/Library/Caches");
    const std::string desktop = testing::makeFolders(home + "/Desktop");
    const std::string work = testing::makeFolders(root / "Work");
    testing::makeFolders(root / "Tool.app/Contents");
    symlinkTo(caches, desktop + "/IntoLibrary");
    symlinkTo(work, desktop + "/WorkLink");
    // The link's name has no package extension, so the text of AppLink/Contents reveals nothing;
    // the answer insidePackage can only come from resolving it to Tool.app/Contents.
    symlinkTo(root / "Tool.app", desktop + "/AppLink");
    symlinkTo(home, root / "homeLink");

    // Made after the links exist, with the real Work folder as the protected one; the rows reach
    // it through WorkLink.
    const ProtectedPathPolicy policy(home, {work});
    // Only the text is tested by reason(): the fixture lies in the temporary folder.
    EXPECT_EQ(policy.reason(desktop + "/IntoLibrary/x"), std::nullopt);

    struct LinkCase {
        const char* name;
        std::string path;
        std::optional<Reason> expected;
    };
    // Missing items are resolved as far as folders exist: IntoLibrary/missing/deeper becomes
    // Library/Caches/missing/deeper and is still protected. Otherwise a path could escape the rule
    // merely because its item has not been created yet.
    const LinkCase cases[] = {
        {"a link into the Library is itself allowed", desktop + "/IntoLibrary", std::nullopt},
        {"a path through the link is the Library", desktop + "/IntoLibrary/x", Reason::userLibrary},
        {"a protected folder reached through a link", desktop + "/WorkLink/notes.txt", Reason::userProtected},
        {"the link to a protected folder itself", desktop + "/WorkLink", std::nullopt},
        {"inside a package reached through a link", desktop + "/AppLink/Contents", Reason::insidePackage},
        {"through a link to the home folder", root / "homeLink/Library/Caches/x", Reason::userLibrary},
        {"a missing item below a linked folder", desktop + "/IntoLibrary/missing/deeper", Reason::userLibrary},
        {"an ordinary item", desktop + "/a.txt", std::nullopt},
    };
    // A judge keeps what it resolved across questions and answers alike.
    ProtectedPathPolicy::Judge judge(policy);
    // The same judge takes all rows in turn, so what it remembers is put to the test.
    // WorkLink/notes.txt makes it resolve WorkLink as a folder, and the next row asks about
    // WorkLink itself, which must still be judged as an unresolved link.
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(policy.reasonForResolvedPath(c.path), c.expected);
        EXPECT_EQ(judge.reasonForResolvedPath(c.path), c.expected);
    }

    // A protected folder named through a link matches its resolved form too.
    const ProtectedPathPolicy linkedProtection(home, {desktop + "/WorkLink"});
    EXPECT_EQ(linkedProtection.reasonForResolvedPath(work + "/notes.txt"), Reason::userProtected);
    // reason() looks at text alone and still matches the real folder, so the policy must compare
    // with the resolved form of a protected folder as well as with the form it was given.
    EXPECT_EQ(linkedProtection.reason(work + "/notes.txt"), Reason::userProtected);
}

// An exception is granted on the name of a path, but the place it leads to is judged too.
// Library/Caches/doc would be lifted as a child of the caches; since Caches links to /usr/share,
// the item is really /usr/share/doc and keeps systemLocation.
TEST(ProtectedPathPolicy, LibraryExceptionsKeepTheReasonOfWhereALinkedLibraryFolderLeads) {
    ScopedEnvironment sandbox("APP_SANDBOX_CONTAINER_ID", nullptr);
    TemporaryDirectory root;
    const std::string home = testing::makeFolders(root / "home");
    const std::string library = testing::makeFolders(home + "/Library");
    const std::string work = testing::makeFolders(root / "Work");
    testing::makeFolders(library + "/Developer/Xcode");
    // Caches must not have been made as a folder before this, and /usr/share has to exist on the
    // machine, because a link is followed only to an existing folder.
    symlinkTo("/usr/share", library + "/Caches");
    symlinkTo(work, library + "/Developer/Xcode/DerivedData");

    const ProtectedPathPolicy policy(home, {work});
    struct Case {
        const char* name;
        std::string path;
        // Not optional, unlike in the other tables: none of these rows may be lifted.
        Reason expected;
    };
    const Case cases[] = {
        {"caches linked to a system folder", library + "/Caches/doc", Reason::systemLocation},
        {"developer caches linked to a protected folder", library + "/Developer/Xcode/DerivedData/App-abc",
         Reason::userProtected},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without an exception the text's own reason is reported, although the resolved place has
        // a different one. The second reason shows only once the Library has been lifted.
        EXPECT_EQ(policy.reasonForResolvedPath(c.path), Reason::userLibrary);
        EXPECT_EQ(policy.reasonAllowingDeveloperData(c.path), c.expected);
    }
    EXPECT_EQ(policy.reasonAllowingAppData(library + "/Caches/doc"), Reason::systemLocation);

    // An ordinary Library folder is still lifted.
    testing::makeFolders(library + "/Application Support/Foo");
    // The counterpart to the linked folders: here the path resolves to itself, so no second reason
    // turns up and the exception holds.
    EXPECT_EQ(policy.reasonAllowingAppData(library + "/Application Support/Foo"), std::nullopt);
}

// Callers may ask with the real path although the policy was given the link. The real home must
// then be a volumeRoot and its Library the Library, while Documents, which is ordinary in any
// home, shows that the whole tree has not become protected.
TEST(ProtectedPathPolicy, AHomeFolderGivenThroughALinkProtectsTheRealOne) {
    TemporaryDirectory root;
    const std::string realHome = testing::makeFolders(root / "realHome");
    testing::makeFolders(realHome + "/Library/Caches");
    symlinkTo(realHome, root / "homeLink");

    const ProtectedPathPolicy policy(root / "homeLink");
    EXPECT_EQ(policy.reasonForResolvedPath(realHome), Reason::volumeRoot);
    EXPECT_EQ(policy.reasonForResolvedPath(realHome + "/Library/Caches/x"), Reason::userLibrary);
    EXPECT_EQ(policy.reasonForResolvedPath(realHome + "/Documents"), std::nullopt);
}

// canonicalPath resolves the parent folders and leaves the last component as it is;
// canonicalFolderPath resolves that one too. The expected values hold only while the fixture's own
// path contains no link.
TEST(ProtectedPathPolicy, CanonicalPathResolvesExistingFoldersOnly) {
    TemporaryDirectory root;
    const std::string real = testing::makeFolders(root / "real");
    symlinkTo(real, root / "link");
    symlinkTo(root / "nowhere", root / "dangling");

    EXPECT_EQ(ProtectedPathPolicy::canonicalPath("/"), "/");
    // Neither a nor b exists. The deepest existing folder, link, is resolved to real and the
    // missing rest is appended unchanged.
    EXPECT_EQ(ProtectedPathPolicy::canonicalPath(root / "link/a/b"), real + "/a/b");
    EXPECT_EQ(ProtectedPathPolicy::canonicalPath(root / "link"), root / "link");
    // The trailing slash is dropped before the last component is chosen, so "link/" is still the
    // link and is not followed.
    EXPECT_EQ(ProtectedPathPolicy::canonicalPath(root / "link/"), root / "link");
    // A dangling link leads to no folder, so the path comes back as it was given instead of
    // failing.
    EXPECT_EQ(ProtectedPathPolicy::canonicalPath(root / "dangling/x"), root / "dangling/x");
    EXPECT_EQ(ProtectedPathPolicy::canonicalPath("/tmp/stellwick-missing-folder/a/b"),
              "/tmp/stellwick-missing-folder/a/b");
    // The parent is the root here, and the result must not become "//x".
    EXPECT_EQ(ProtectedPathPolicy::canonicalPath("/x"), "/x");

    // Unlike above, the last component is followed, with or without a trailing slash. For a
    // dangling link the given path is returned again.
    EXPECT_EQ(ProtectedPathPolicy::canonicalFolderPath(root / "link"), real);
    EXPECT_EQ(ProtectedPathPolicy::canonicalFolderPath(root / "link/"), real);
    EXPECT_EQ(ProtectedPathPolicy::canonicalFolderPath("/"), "/");
    EXPECT_EQ(ProtectedPathPolicy::canonicalFolderPath(root / "dangling"), root / "dangling");
}

// The default XDG folders of /home/ada, given rather than read.
UserLibrary adaLibrary() {
    // The order of the folders is data, config, cache, state, and it matters: a child of the cache
    // folder is lifted for developer data, a child of the others is not.
    return UserLibrary("/home/ada", {"/home/ada/.local/share", "/home/ada/.config", "/home/ada/.cache",
                                     "/home/ada/.local/state"});
}

// One row with the three answers for the same path: the plain one, the one allowing application
// data and the one allowing developer data.
struct LibraryCase {
    const char* name;
    const char* relative;  // below /home/ada
    std::optional<Reason> resolved;
    std::optional<Reason> appData;
    std::optional<Reason> developerData;
};

// In the tables below L marks an answer that stays protected, so nullopt stands out as the lifted
// or unprotected one.
constexpr auto L = Reason::userLibrary;
// A direct child of a base folder is an application's data: .config/x is lifted,
// .config/x/settings.ini is not. The folders autostart and applications go one level further, so
// their entries are lifted and applications itself stays. The Trash lies inside the data folder
// but is free for all three questions, and the match is by whole names: .local/share/Trashcan is
// ordinary application data and .configs/x is outside the Library.
const std::vector<LibraryCase> xdgCases = {
    {"the config folder", ".config", L, L, L},
    {"an application's settings", ".config/x", L, std::nullopt, L},
    {"a file inside them", ".config/x/settings.ini", L, L, L},
    {"an autostart entry", ".config/autostart/x.desktop", L, std::nullopt, L},
    {"a menu entry", ".local/share/applications/x.desktop", L, std::nullopt, L},
    {"the desktop's own folders", ".local/share/keyrings", L, L, L},
    {"the desktop's own files", ".config/mimeapps.list", L, L, L},
    {"the menu entries themselves", ".local/share/applications", L, L, L},
    {"all of .local", ".local", L, L, L},
    {"an application's data", ".local/share/x", L, std::nullopt, L},
    {"a program in .local/bin", ".local/bin/x", L, L, L},
    {"an application's state", ".local/state/x", L, std::nullopt, L},
    {"the cache folder itself", ".cache", L, L, L},
    {"an application's cache", ".cache/someapp", L, std::nullopt, std::nullopt},
    {"a file inside a cache", ".cache/someapp/blob", L, L, L},
    {"a hidden cache", ".cache/.hidden", L, L, L},
    {"our own cache", ".cache/org.stellwick.Stellwick", L, std::nullopt, L},
    {"a sandboxed application's data", ".var/app/org.example.App", L, std::nullopt, L},
    {"a snap's data", "snap/firefox/common", L, L, L},
    {"the Trash", ".local/share/Trash", std::nullopt, std::nullopt, std::nullopt},
    {"an item in the Trash", ".local/share/Trash/files/x", std::nullopt, std::nullopt, std::nullopt},
    {"a name that only begins like the Trash", ".local/share/Trashcan", L, std::nullopt, L},
    {"a name that only begins like .config", ".configs/x", std::nullopt, std::nullopt, std::nullopt},
    {"a dot folder of the home", ".ssh-backup/x", std::nullopt, std::nullopt, std::nullopt},
};

// Uses the policy built from a ready UserLibrary, so XDG variables set on the machine cannot shift
// the rows.
TEST(ProtectedPathPolicy, TheXdgBaseFoldersAreTheLibrary) {
    ScopedEnvironment sandbox("APP_SANDBOX_CONTAINER_ID", nullptr);
    const ProtectedPathPolicy policy(adaLibrary());
    EXPECT_EQ(policy.homeDirectory(), "/home/ada");
    for (const LibraryCase& c : xdgCases) {
        SCOPED_TRACE(c.name);
        const std::string path = std::string("/home/ada/") + c.relative;
        EXPECT_EQ(policy.reason(path), c.resolved);
        EXPECT_EQ(policy.reasonForResolvedPath(path), c.resolved);
        EXPECT_EQ(policy.reasonAllowingAppData(path), c.appData);
        EXPECT_EQ(policy.reasonAllowingDeveloperData(path), c.developerData);
    }
    // Overlaps the scope above on the same variable. The policy is the one already in use, and two
    // paths it has just lifted must now be refused.
    ScopedEnvironment sandboxed("APP_SANDBOX_CONTAINER_ID", "1");
    EXPECT_EQ(policy.reasonAllowingDeveloperData("/home/ada/.cache/someapp"), Reason::userLibrary);
    EXPECT_EQ(policy.reasonAllowingAppData("/home/ada/.config/x"), Reason::userLibrary);
}

// Four variables show the three outcomes: an absolute path inside the home is used, one outside
// the home gives no Library there, and a relative one falls back to the default.
TEST(ProtectedPathPolicy, XdgValuesCountInsideTheHomeOnlyAndAreReadOnce) {
    ScopedEnvironment sandbox("APP_SANDBOX_CONTAINER_ID", nullptr);
    // These have to be set before the policy is made, since it takes its base folders at that
    // moment and keeps them.
    ScopedEnvironment config("XDG_CONFIG_HOME", "/home/ada/etc");
    ScopedEnvironment data("XDG_DATA_HOME", "/home/ada/data");
    ScopedEnvironment cache("XDG_CACHE_HOME", "/var/cache/ada");
    ScopedEnvironment state("XDG_STATE_HOME", "relative/state");
    const ProtectedPathPolicy policy("/home/ada");
    // Changed after the policy was made: not seen.
    ScopedEnvironment later("XDG_CONFIG_HOME", "/home/ada/later");

    // XDG_STATE_HOME holds "relative/state", yet the policy reports the default folder below the
    // home.
    EXPECT_EQ(policy.library().baseFolders().stateHome, "/home/ada/.local/state") << "a relative value is ignored";
    constexpr auto S = Reason::systemLocation;
    // The lifts follow the folders that are set. etc/x is a child of the config home and is lifted
    // as application data, whereas .config/x is now plain Library. The Trash moves along in the
    // same way: data/Trash is free, .local/share/Trash is not.
    const LibraryCase cases[] = {
        {"the config home", "etc/x", L, std::nullopt, L},
        {"a value set after", "later/x", std::nullopt, std::nullopt, std::nullopt},
        // The defaults stay the Library, but their children are not lifted.
        {"the default config folder", ".config/x", L, L, L},
        {"the default cache folder", ".cache/someapp", L, L, L},
        {"the data home", "data/x", L, std::nullopt, L},
        {"the Trash in the data home", "data/Trash/files/x", std::nullopt, std::nullopt, std::nullopt},
        {"the default Trash place is not the Trash", ".local/share/Trash/files/x", L, L, L},
    };
    for (const LibraryCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = std::string("/home/ada/") + c.relative;
        EXPECT_EQ(policy.reasonForResolvedPath(path), c.resolved);
        EXPECT_EQ(policy.reasonAllowingAppData(path), c.appData);
        EXPECT_EQ(policy.reasonAllowingDeveloperData(path), c.developerData);
    }
    // A cache home outside the home folder is not the user's Library.
    EXPECT_EQ(policy.reasonAllowingDeveloperData("/var/cache/ada/someapp"), S);
}

// Two links matter here. docs-link leads into .config from an ordinary place, and .cache itself
// leads to dotfiles/cache, so the base folder has a second, real location that must be protected
// as well.
TEST(ProtectedPathPolicy, XdgFoldersAreJudgedOnTheResolvedPathToo) {
    ScopedEnvironment sandbox("APP_SANDBOX_CONTAINER_ID", nullptr);
    TemporaryDirectory root;
    const std::string home = testing::makeFolders(root / "home");
    const std::string config = testing::makeFolders(home + "/.config/app");
    const std::string dotfiles = testing::makeFolders(home + "/dotfiles/cache");
    testing::makeFolders(home + "/.local/share/Trash/files");
    symlinkTo(home + "/.config", home + "/docs-link");
    // The folder .cache must not exist before this line, as the link takes its name.
    symlinkTo(dotfiles, home + "/.cache");
    symlinkTo("/usr/share", dotfiles + "/linkedapp");
    // Built once the links stand, so that the real place of .cache can be found.
    const ProtectedPathPolicy policy(UserLibrary(
        home, {home + "/.local/share", home + "/.config", home + "/.cache", home + "/.local/state"}));

    struct Case {
        const char* name;
        std::string path;
        std::optional<Reason> expected;
    };
    // dotfiles/cache/someapp/blob does not mention .cache, but it lies where .cache leads and so
    // is the Library. dotfiles/vimrc is beside that folder, not in it, and stays free.
    const Case cases[] = {
        {"a link to the config folder is itself allowed", home + "/docs-link", std::nullopt},
        {"a path through it is the Library", home + "/docs-link/app", Reason::userLibrary},
        {"where a linked cache folder leads", dotfiles + "/someapp/blob", Reason::userLibrary},
        {"an ordinary dotfile", home + "/dotfiles/vimrc", std::nullopt},
        {"the Trash reached through the home", root / "home/.local/share/Trash/files/x", std::nullopt},
    };
    // One judge for all rows: remembering resolved folders must not change an answer, neither for
    // the link docs-link nor for the path through it.
    ProtectedPathPolicy::Judge judge(policy);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(policy.reasonForResolvedPath(c.path), c.expected);
        EXPECT_EQ(judge.reasonForResolvedPath(c.path), c.expected);
    }
    // A cache lifted by its name still keeps the reason of where it leads.
    EXPECT_EQ(policy.reasonAllowingDeveloperData(home + "/.cache/someapp"), std::nullopt);
    EXPECT_EQ(policy.reasonAllowingDeveloperData(home + "/.cache/linkedapp"), std::nullopt)
        << "the link itself is not resolved";
    // The item lies two levels below .cache, too deep for the exception, so the Library's reason
    // is reported even though linkedapp leads to /usr/share.
    EXPECT_EQ(policy.reasonAllowingDeveloperData(home + "/.cache/linkedapp/x"), Reason::userLibrary);
}

// A data home reached through a link: the resolved Library knows the Trash
// where the link leads, so the Trash there stays the Trash, not the Library,
// while the rest of the data home there is the Library.
TEST(ProtectedPathPolicy, TheResolvedLibraryKnowsTheTrashWhereALinkedDataHomeLeads) {
    ScopedEnvironment sandbox("APP_SANDBOX_CONTAINER_ID", nullptr);
    TemporaryDirectory root;
    const std::string home = testing::makeFolders(root / "home");
    const std::string data = testing::makeFolders(home + "/data");
    testing::makeFolders(data + "/Trash/files");
    // The parent .local is made by hand because creating a link does not create its parent
    // folders; share must stay free for the link.
    testing::makeFolders(home + "/.local");
    symlinkTo(data, home + "/.local/share");
    const UserLibrary library(home, {home + "/.local/share", home + "/.config", home + "/.cache", home + "/.local/state"});

    // Resolving moves the base folders to their real places: .local/share becomes data, and the
    // Trash, which is derived from it, becomes data/Trash.
    const UserLibrary resolved = library.resolved();
    EXPECT_EQ(resolved.trashFolder(), data + "/Trash");
    // The Trash has to be excluded at the real place too. Otherwise data/Trash/files/x would count
    // as a child of the data home and be protected as the Library.
    EXPECT_FALSE(resolved.contains(data + "/Trash/files/x"));
    EXPECT_TRUE(resolved.contains(data + "/app/settings"));
    // The policy gets the unresolved library and must arrive at the same answers for the real
    // paths by itself.
    const ProtectedPathPolicy policy(library);
    EXPECT_EQ(policy.reasonForResolvedPath(data + "/Trash/files/x"), std::nullopt);
    EXPECT_EQ(policy.reasonForResolvedPath(data + "/app/settings"), Reason::userLibrary);
}

// A Library folder linked into the system lends its children no
// application's-data lift; one the user moved to another disk is still the
// Library, and an application's data there may go as it may at home.
TEST(ProtectedPathPolicy, ALibraryFolderLinkedIntoTheSystemLiftsNothingThere) {
    ScopedEnvironment sandbox("APP_SANDBOX_CONTAINER_ID", nullptr);
    TemporaryDirectory root;
    const std::string home = testing::makeFolders(root / "home");
    const std::string elsewhere = testing::makeFolders(root / "elsewhere/cache");
    testing::makeFolders(elsewhere + "/someapp");
    // /etc is a system location, while the target of the next link is an ordinary folder; the two
    // links separate a base folder leading into the system from one that was merely moved.
    symlinkTo("/etc", home + "/.cache");
    symlinkTo(elsewhere, home + "/.config");
    const ProtectedPathPolicy policy(UserLibrary(
        home, {home + "/.local/share", home + "/.config", home + "/.cache", home + "/.local/state"}));

    // By name .cache/apt is an application's cache, but it resolves to /etc/apt. The item need not
    // exist, since only its parent folders are resolved.
    EXPECT_EQ(policy.reasonAllowingAppData(home + "/.cache/apt"), Reason::systemLocation);
    EXPECT_EQ(policy.reasonAllowingDeveloperData(home + "/.cache/apt"), Reason::systemLocation);
    EXPECT_EQ(policy.reasonAllowingAppData(home + "/.config/someapp"), std::nullopt);
    // Asked by its real path, the moved folder gives the same answer as through .config, so the
    // exception does not depend on which spelling is used.
    EXPECT_EQ(policy.reasonAllowingAppData(elsewhere + "/someapp"), std::nullopt);
    // Only an application's data there is lifted: the moved folder and what
    // lies deeper stay the Library's.
    EXPECT_EQ(policy.reasonAllowingAppData(home + "/.config"), Reason::userLibrary);
    EXPECT_EQ(policy.reasonAllowingAppData(elsewhere + "/someapp/settings"), Reason::userLibrary);
    // A folder inside the Library linked out of the home is no moved Library:
    // what it leads to is nobody's application data.
    testing::makeFolders(root / "other/Foo");
    testing::makeFolders(home + "/Library");
    symlinkTo(root / "other", home + "/Library/Application Support");
    // By name this is an application's support folder, which a real Application Support folder
    // would have lifted. The place it leads to is neither a system location nor a protected
    // folder, so the Library's own reason is what remains.
    EXPECT_EQ(policy.reasonAllowingAppData(home + "/Library/Application Support/Foo"), Reason::userLibrary);
}

// The texts serve as values that are read back, so changing one breaks whatever was written with
// the old wording. The round trip would also fail if two reasons had the same text. A new reason
// is covered once it is added to the list in the loop.
TEST(ProtectedPathPolicy, ReasonTextsAreTheirRawValues) {
    EXPECT_EQ(rawValue(Reason::userLibrary), "User Library (application data, caches and settings)");
    EXPECT_EQ(description(Reason::volumeRoot), "Volume or home root");
    for (Reason reason : {Reason::systemLocation, Reason::userLibrary, Reason::volumeRoot, Reason::insidePackage,
                          Reason::userProtected}) {
        EXPECT_EQ(protectedPathReason(rawValue(reason)), reason);
    }
    // The lookup wants the exact text and answers nullopt for anything else, without falling back
    // to some reason.
    EXPECT_EQ(protectedPathReason("system location"), std::nullopt);
}

// The sizes are fixed here so that adding or dropping an entry is noticed; a deliberate change
// must update the number. The checks on [3] and back() also pin the order of two tables.
TEST(ProtectedPathPolicy, TablesHoldTheirFixedEntries) {
    EXPECT_EQ(ProtectedPathPolicy::systemPrefixes().size(), 21u);
    EXPECT_EQ(ProtectedPathPolicy::systemOwnedFolderNames().size(), 19u);
    EXPECT_EQ(ProtectedPathPolicy::packageExtensions().size(), 17u);
    EXPECT_EQ(ProtectedPathPolicy::appDataFolders("/home/ada").size(), 12u);
    EXPECT_EQ(ProtectedPathPolicy::appDataFolders("/home/ada")[3], "/home/ada/Library/Preferences/ByHost");
    EXPECT_EQ(ProtectedPathPolicy::developerCacheRoots("/home/ada").back(),
              "/home/ada/Library/Developer/CoreSimulator/Caches");
}

// TMPDIR is accepted only if it is an absolute path to an existing folder that is neither the root
// nor in a system location; otherwise the answer is /tmp. The accepted row needs /srv to exist on
// the machine and also shows the trailing slash being dropped.
TEST(SystemLocations, TemporaryFolderIsTmpUnlessTmpdirIsSafe) {
    TemporaryDirectory root;
    struct Case {
        const char* name;
        std::optional<std::string> variable;
        std::string expected;
    };
    const Case cases[] = {
        {"unset", std::nullopt, "/tmp"},
        {"relative", "tmp", "/tmp"},
        {"the root", "/", "/tmp"},
        {"missing", root / "missing", "/tmp"},
        {"a file", testing::writeFile(root / "file", "x"), "/tmp"},
        {"a system folder", "/usr", "/tmp"},
        {"below a system folder", "/var/tmp", "/tmp"},
        {"an ordinary folder", "/srv/", "/srv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty optional becomes a null pointer, which makes the scope unset TMPDIR rather than
        // set it to "".
        ScopedEnvironment variable("TMPDIR", c.variable ? c.variable->c_str() : nullptr);
        EXPECT_EQ(SystemLocations::temporaryDirectory(), c.expected);
    }
}

// Here the value of TMPDIR looks ordinary and only its target is not, so the check has to follow
// the link before comparing with the root and the system folders.
TEST(SystemLocations, ATmpdirLinkedToTheRootOrASystemFolderIsRefused) {
    // The links must lie outside every system folder (the usual temporary
    // folder is one): the fixture goes in /run (root's tmpfs, where tests run)
    // or else in the working folder.
    const auto outsideSystemFolders = [](const std::string& folder) {
        for (std::string_view prefix : SystemLocations::systemPrefixes()) {
            if (PathUtilities::isWithin(folder, prefix, true)) return false;
        }
        return true;
    };
    // Stays empty until a folder has been made, which is how the assertion below learns that both
    // places failed.
    std::string fixture;
    for (const std::string& base : {std::string("/run"), std::filesystem::current_path().string()}) {
        // mkdtemp needs the six X at the end and replaces them in this very string, so afterwards
        // pattern holds the name of the new folder.
        std::string pattern = base + "/stellwick-tmpdir-links-XXXXXX";
        // The place is tested before mkdtemp is called, so no folder is left behind in a place
        // that is then turned down.
        if (outsideSystemFolders(base) && ::mkdtemp(pattern.data()) != nullptr) {
            fixture = pattern;
            break;
        }
    }
    // Must stop the test before the links are made: with an empty fixture their names would be
    // /toRoot and /toUsr.
    ASSERT_FALSE(fixture.empty()) << "no writable folder outside the system locations";
    symlinkTo("/", fixture + "/toRoot");
    symlinkTo("/usr", fixture + "/toUsr");
    for (const std::string& link : {fixture + "/toRoot", fixture + "/toUsr"}) {
        SCOPED_TRACE(link);
        ScopedEnvironment variable("TMPDIR", link.c_str());
        EXPECT_EQ(SystemLocations::temporaryDirectory(), "/tmp");
        // Otherwise everything below the link's target counts as temporary.
        EXPECT_EQ(ProtectedPathPolicy("/home/ada").reasonForResolvedPath("/usr/bin/env"), Reason::systemLocation);
    }
    // This folder is made by mkdtemp, not by TemporaryDirectory, so it has to be removed by hand.
    // The checks in the loop are EXPECT and not ASSERT, so a failure still reaches this line.
    testing::removeTree(fixture);
}

// The depth depends on the parent: one level below /Volumes and /mnt, one or two below /media, and
// exactly two below /run/media, where /run/media/ada is just the user's folder. The parents must
// match as whole names from the root, which /mntX/y and /home/media/X check.
TEST(SystemLocations, MountPointsAreTheFoldersDirectlyBelowTheVolumeParents) {
    for (const char* mount : {"/Volumes/X", "/media/X", "/media/ada/X", "/run/media/ada/X", "/mnt/X"}) {
        EXPECT_TRUE(SystemLocations::isVolumeMountPoint(mount)) << mount;
    }
    for (const char* other : {"/Volumes", "/media", "/media/ada/X/y", "/run/media/ada", "/run/media/ada/X/y", "/mnt",
                              "/mnt/X/y", "/mntX/y", "/home/media/X"}) {
        EXPECT_FALSE(SystemLocations::isVolumeMountPoint(other)) << other;
    }
}

// With a mount table, the mounts decide where the text is ambiguous. /media/disk/a has the shape
// of a user's medium, like /media/ada/USB, but once a drive is mounted at /media/disk it is an
// ordinary item on it. Without a mount there the text rule applies again, and /media/x/y is a
// volumeRoot.
TEST(ProtectedPathPolicy, VolumeRootsAreJudgedFromTheMountTable) {
    TemporaryDirectory root;
    // Lines have the format of Linux's mountinfo: the fifth field is the mount point, and the file
    // system type follows the lone dash. The rows append their mounts to this one for the root.
    const std::string rootLine = "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n";
    struct Case {
        const char* name;
        std::string table;
        const char* path;
        std::optional<Reason> expected;
    };
    const Case cases[] = {
        {"a drive mounted at /media/X", rootLine + "40 22 0:45 / /media/disk rw - btrfs /dev/sdb rw\n", "/media/disk",
         Reason::volumeRoot},
        {"an item at its top", rootLine + "40 22 0:45 / /media/disk rw - btrfs /dev/sdb rw\n", "/media/disk/a",
         std::nullopt},
        {"a subvolume mounted inside it", rootLine + "40 22 0:45 / /media/disk rw - btrfs /dev/sdb rw\n"
                                          "41 40 0:45 /sub /media/disk/sub rw - btrfs /dev/sdb rw\n",
         "/media/disk/sub", Reason::volumeRoot},
        {"the desktop's mount", rootLine + "40 22 8:17 / /media/user/STICK rw - vfat /dev/sdc1 rw\n",
         "/media/user/STICK", Reason::volumeRoot},
        {"an item on it", rootLine + "40 22 8:17 / /media/user/STICK rw - vfat /dev/sdc1 rw\n",
         "/media/user/STICK/a", std::nullopt},
        {"its user folder", rootLine + "40 22 8:17 / /media/user/STICK rw - vfat /dev/sdc1 rw\n", "/media/user",
         Reason::volumeRoot},
        {"nothing mounted: by its text", rootLine, "/media/x/y", Reason::volumeRoot},
        {"nothing mounted: one level", rootLine, "/media/x", Reason::volumeRoot},
        {"an unreadable table: by its text", "", "/run/media/ada/USB", Reason::volumeRoot},
        {"a mount elsewhere is no volume root", rootLine + "40 22 8:17 / /srv/data rw - ext4 /dev/sdc1 rw\n",
         "/srv/data", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new policy for each row, so that nothing read from the previous row's table can carry
        // over.
        ProtectedPathPolicy policy("/home/ada");
        // An empty table in a row stands for one that cannot be read: the path then names a file
        // that was never written.
        policy.setMountTablePath(c.table.empty() ? root / "missing" : testing::writeFile(root / "mountinfo", c.table));
        // The mount table counts for the text question too, not just for the resolved one.
        EXPECT_EQ(policy.reason(c.path), c.expected);
        EXPECT_EQ(policy.reasonForResolvedPath(c.path), c.expected);
    }
}

// Lists the folders on the way to a path that may be volume roots, outermost first. A known mount
// settles the matter and ends the list; without one, each depth that the text allows is a
// candidate.
TEST(SystemLocations, VolumePlacesOnTheWayEndAtTheFirstMount) {
    const std::vector<MountEntry> diskMounted = parseMountInfo(
        "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n40 22 0:45 / /media/disk rw - btrfs /dev/sdb rw\n");
    using Places = std::vector<std::string>;
    // /media/disk/sub would also fit the two-level form below /media, but the mount at /media/disk
    // comes first and rules it out.
    EXPECT_EQ(SystemLocations::volumePlacesOnTheWay("/media/disk/sub/x.txt", diskMounted), Places{"/media/disk"});
    // No mounts are known, so both depths below /media remain. The parentheses around the braces
    // keep the macro from splitting its argument at the comma.
    EXPECT_EQ(SystemLocations::volumePlacesOnTheWay("/media/disk/sub/x.txt", {}),
              (Places{"/media/disk", "/media/disk/sub"}));
    // Nothing is mounted below /run/media in this table, but only one depth is possible there, so
    // a single place is given.
    EXPECT_EQ(SystemLocations::volumePlacesOnTheWay("/run/media/ada/USB/x", diskMounted), Places{"/run/media/ada/USB"});
    EXPECT_EQ(SystemLocations::volumePlacesOnTheWay("/home/ada/x", diskMounted), Places{});
}

// The presence of the variable decides, not its content. Testing for a non-empty value would break
// the second block and the sandbox half of the Library exceptions.
TEST(SandboxEnvironment, SandboxedWheneverTheContainerVariableIsSet) {
    {
        ScopedEnvironment variable("APP_SANDBOX_CONTAINER_ID", nullptr);
        EXPECT_FALSE(SandboxEnvironment::isSandboxed());
    }
    {
        ScopedEnvironment variable("APP_SANDBOX_CONTAINER_ID", "");
        EXPECT_TRUE(SandboxEnvironment::isSandboxed());
    }
}

TEST(SandboxEnvironment, RealHomeComesFromTheUserDatabaseNotTheEnvironment) {
    // The record belongs to the C library: it is not freed here, and a later getpwuid call may
    // overwrite it.
    const passwd* entry = getpwuid(getuid());
    // getpwuid returns null for a user id without an entry, which can happen in containers; the
    // assertion stops the test before the pointer is used.
    ASSERT_NE(entry, nullptr);
    // HOME is pointed at a different folder, so an implementation that read it would return the
    // wrong path and fail the comparison.
    ScopedEnvironment home("HOME", "/nonexistent/container/Data");
    EXPECT_EQ(SandboxEnvironment::realHomeDirectory(), entry->pw_dir);
}

}  // namespace
}  // namespace kestrune
