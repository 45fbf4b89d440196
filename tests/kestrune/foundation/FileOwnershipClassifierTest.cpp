/*
 * Checks whose a path is: a tool's, a code library, the user's own or none of these. Tables of
 * paths run through classify, with classifiers made from a home folder, from a home with extra
 * folders, or from a UserLibrary naming each base folder. Another test holds the answer given once
 * for a whole folder against the answers for its items. The base folders and the user-dirs.dirs
 * file must be in place before a classifier is made, since the tests expect them to shape its
 * answers.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <set>

#include "Kestrune/foundation/FileOwnershipClassifier.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "tests/support/TestSupport.hpp"

namespace kestrune {

// GoogleTest finds this through the namespace of its argument when it prints a failed comparison,
// so it has to stand in kestrune and not in the unnamed namespace below. The kind is written as
// its number.
void PrintTo(const FileOwnership& ownership, std::ostream* out) {
    *out << "FileOwnership(" << static_cast<int>(ownership.kind) << ", \"" << ownership.tool << "\")";
}

namespace {

// One path and the ownership expected for it; the name goes into the failure trace, so a failing
// row can be told from its neighbours.
struct OwnershipCase {
    const char* name;
    const char* path;
    FileOwnership expected;
};

// The rows count on the classifier of the next test, with the home "/home/ada" and the extra
// folder "/data/projects". Several show which rule wins: "libz.so" below /usr/local stays with the
// package manager, while "libbar.so" in Downloads is a code library although the folder is
// personal. Rules also differ on the folder itself: /opt/homebrew is managed, but a node_modules
// folder is managed only from its contents down.
const std::vector<OwnershipCase> ownershipCases = {
    {"inside node_modules", "/home/ada/code/app/node_modules/left-pad/index.js", FileOwnership::managed("npm")},
    {"node_modules itself is not looked up", "/home/ada/Documents/node_modules", FileOwnership::personal()},
    {"folder names are exact", "/home/ada/Documents/Node_Modules/x.js", FileOwnership::personal()},
    {"Homebrew and below", "/opt/homebrew/bin/git", FileOwnership::managed("Homebrew")},
    {"Homebrew folder itself", "/opt/homebrew", FileOwnership::managed("Homebrew")},
    {"only whole components", "/opt/homebrewx/bin/git", FileOwnership::outsidePersonalFolders()},
    {"a package manager", "/usr/local/lib/libz.a", FileOwnership::managed("a package manager")},
    {"installed apps", "/Applications/Foo.app/Contents/Info.plist", FileOwnership::managed("an installed app")},
    {"system library", "/Library/Fonts/x.ttf", FileOwnership::managed("the system or an installed app")},
    {"system", "/System/Library/x", FileOwnership::managed("the system")},
    {"home applications", "/home/ada/Applications/Tool.app", FileOwnership::managed("an installed app")},
    {"home library", "/home/ada/Library/Preferences/x.plist", FileOwnership::managed("the system or an app")},
    {"cloud storage in the library is personal", "/home/ada/Library/CloudStorage/Box-Team/a.pdf",
     FileOwnership::personal()},
    {"iCloud Drive is personal", "/home/ada/Library/Mobile Documents/com~apple~CloudDocs/a.pdf",
     FileOwnership::personal()},
    {"other iCloud containers are not", "/home/ada/Library/Mobile Documents/iCloud~x/a.pdf",
     FileOwnership::outsidePersonalFolders()},
    {"vendor/bundle", "/home/ada/site/vendor/bundle/ruby/3.2/gems/x.rb", FileOwnership::managed("Bundler")},
    {"gradle intermediates", "/home/ada/app/build/intermediates/dex/a.dex", FileOwnership::managed("Gradle")},
    {"gradle nested outputs", "/home/ada/app/build/outputs/apk/debug/app.apk", FileOwnership::managed("Gradle")},
    {"gradle generated sources", "/home/ada/app/build/generated/source/r/R.java", FileOwnership::managed("Gradle")},
    {"build logs are not gradle's", "/home/ada/Documents/app/build/outputs/logs/x.txt", FileOwnership::personal()},
    {"git objects", "/srv/repo/.git/objects/ab/cd", FileOwnership::managed("Git")},
    {"python venv", "/srv/tool/.venv/lib/x.py", FileOwnership::managed("Python")},
    {"dylib outside managed places", "/srv/lib/libfoo.DYLIB", FileOwnership::codeLibrary()},
    {"shared object in a personal folder", "/home/ada/Downloads/libbar.so", FileOwnership::codeLibrary()},
    {"library inside a managed place", "/usr/local/lib/libz.so", FileOwnership::managed("a package manager")},
    {"document", "/home/ada/Documents/report.pdf", FileOwnership::personal()},
    {"other volume", "/Volumes/Backup/photo.jpg", FileOwnership::personal()},
    {"removable medium", "/media/ada/USB/photo.jpg", FileOwnership::personal()},
    {"session mount", "/run/media/ada/USB/photo.jpg", FileOwnership::personal()},
    {"mounted disk", "/mnt/data/photo.jpg", FileOwnership::personal()},
    {"directly in the home", "/home/ada/notes.txt", FileOwnership::personal()},
    {"a personal folder itself", "/home/ada/Documents", FileOwnership::personal()},
    {"shared folder", "/Users/Shared/x", FileOwnership::outsidePersonalFolders()},
    {"home in another form", "/home/ada/./Documents//x.txt", FileOwnership::personal()},
    {"extra personal folder", "/data/projects/x.txt", FileOwnership::personal()},
};

TEST(FileOwnershipClassifier, ClassifiesByToolsLibrariesAndPersonalFolders) {
    // Both folders end in a slash, which the classifier has to drop, as the two checks below show.
    // Extra folders come last in personalFolders, so back() finds this one.
    const FileOwnershipClassifier classifier("/home/ada/", {"/data/projects/"});
    EXPECT_EQ(classifier.homeDirectory(), "/home/ada");
    EXPECT_EQ(classifier.personalFolders().back(), "/data/projects");
    for (const OwnershipCase& c : ownershipCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(classifier.classify(c.path), c.expected);
    }
}

TEST(FileOwnershipClassifier, TheXdgLibraryIsTheSystemsOrAnAppsButNotItsTrash) {
    // The data folder is deliberately not the usual ".local/share", to tell the configured place
    // from the customary one.
    const FileOwnershipClassifier classifier(UserLibrary(
        "/home/ada", {"/home/ada/data", "/home/ada/.config", "/home/ada/.cache", "/home/ada/.local/state"}));
    EXPECT_EQ(classifier.classify("/home/ada/.config/app/x.conf"), FileOwnership::managed("the system or an app"));
    EXPECT_EQ(classifier.classify("/home/ada/data/app/x.db"), FileOwnership::managed("the system or an app"));
    // The customary data folder still counts as the library, even when the data home is set
    // elsewhere.
    EXPECT_EQ(classifier.classify("/home/ada/.local/share/x.db"), FileOwnership::managed("the system or an app"));
    // The Trash lies inside the data folder, yet its files belong to no app, so it has to be taken
    // out before the rule for the library applies.
    EXPECT_EQ(classifier.classify("/home/ada/data/Trash/files/x.txt"), FileOwnership::outsidePersonalFolders());
    // ".configs" begins with ".config" but is another component, so a plain prefix comparison
    // would fail here.
    EXPECT_EQ(classifier.classify("/home/ada/.configs/x.txt"), FileOwnership::outsidePersonalFolders());
}

// The desktop's user folders count as personal under the names the user's
// user-dirs.dirs gives them; one switched off (set to the home) does not make
// the whole home personal.
TEST(FileOwnershipClassifier, TheDesktopsUserFoldersArePersonal) {
    const kestrune::testing::TemporaryDirectory config;
    // The file goes into the folder passed below as the configuration home, and must be written
    // before the classifier is made. "$HOME" in it stands for the home given to UserLibrary:
    // "$HOME/Bilder" becomes "/home/ada/Bilder", whatever the home of the process running the
    // test. The music entry names the root, which would make every path personal if it were taken.
    kestrune::testing::writeFile(config / "user-dirs.dirs",
                                 "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n"
                                 "XDG_DESKTOP_DIR=\"$HOME/\"\n"
                                 "XDG_DOWNLOAD_DIR=\"/srv/downloads\"\n"
                                 "XDG_MUSIC_DIR=\"/\"\n");
    const FileOwnershipClassifier classifier(UserLibrary(
        "/home/ada", {"/home/ada/.local/share", config.path(), "/home/ada/.cache", "/home/ada/.local/state"}));
    const OwnershipCase cases[] = {
        {"videos by their usual name", "/home/ada/Videos/clip.mp4", FileOwnership::personal()},
        {"templates by their usual name", "/home/ada/Templates/letter.odt", FileOwnership::personal()},
        {"a localised pictures folder", "/home/ada/Bilder/2024/a.jpg", FileOwnership::personal()},
        {"downloads outside the home", "/srv/downloads/setup.iso", FileOwnership::personal()},
        {"the usual names still count", "/home/ada/Pictures/b.jpg", FileOwnership::personal()},
        {"a switched-off desktop is not the home", "/home/ada/work/c.txt", FileOwnership::outsidePersonalFolders()},
        {"the root is never a user folder", "/srv/other/d.txt", FileOwnership::outsidePersonalFolders()},
        {"a shared prefix is not inside", "/home/ada/Bilderrahmen/e.jpg", FileOwnership::outsidePersonalFolders()},
    };
    for (const OwnershipCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(classifier.classify(c.path), c.expected);
    }
}

TEST(FileOwnershipClassifier, ManagedOwnerNamesOnlyTools) {
    const FileOwnershipClassifier classifier("/home/ada");
    EXPECT_EQ(classifier.managedOwner("/home/ada/p/Pods/A/a.m"), "CocoaPods");
    EXPECT_EQ(classifier.managedOwner("/home/ada/.cargo/registry/x"), "Cargo");
    // Dots are resolved before the folder names are looked at: "p/src/../node_modules/x" is
    // "p/node_modules/x", hence npm.
    EXPECT_EQ(classifier.managedOwner("/home/ada/p/src/../node_modules/x"), "npm");
    // No owner means only that no tool is known. A code library and a personal document both give
    // this answer, so telling them apart takes classify.
    EXPECT_EQ(classifier.managedOwner("/home/ada/Downloads/libbar.so"), std::nullopt);
    EXPECT_EQ(classifier.managedOwner("/home/ada/Documents/x.txt"), std::nullopt);
}

// Judged once for a folder, the rule must answer for each item what the item's
// own path gives; where an item's own path is a place the rule names, the
// folder must say that its items are to be asked one by one.
TEST(FileOwnershipClassifier, AFoldersContentsAreJudgedAsEachItemWouldBe) {
    const FileOwnershipClassifier classifier(UserLibrary(
        "/home/ada", {"/home/ada/data", "/home/ada/.config", "/home/ada/.cache", "/home/ada/.local/state"}));
    // The folders include near misses. "/opt" can hold "homebrew", so its items differ, while
    // "/opt/homebrewx" only looks like a managed place and can answer for all its items at once.
    const std::vector<std::string> folders = {
        "/", "/opt", "/usr", "/home", "/home/ada", "/home/ada/Library", "/home/ada/data", "/home/ada/.local",
        "/home/ada/.local/state", "/home/ada/Documents", "/home/ada/p/node_modules", "/home/ada/p/node_modules/x",
        "/home/ada/app/build", "/home/ada/app/build/outputs", "/home/ada/site/vendor", "/usr/local/lib",
        "/home/ada/Library/Mobile Documents", "/opt/homebrewx", "/home/ada/Documents/old", "/media/usb",
        "/home/ada/Downloads/node_modules"};
    // Every name a place the rule names ends with, plain ones and code libraries.
    const std::vector<std::string> names = {
        "Applications", "Library", "System", "homebrew", "local", "Mobile Documents", "CloudStorage", "data",
        ".config", ".cache", "state", "Trash", "node_modules", "intermediates", "apk", "bundle", "notes.txt",
        "Documents", "libx.SO", "addon.node"};
    int askedOneByOne = 0;
    for (const std::string& folder : folders) {
        SCOPED_TRACE(folder);
        const FileOwnershipClassifier::FolderContents contents = classifier.managedOwnerOfContents(folder);
        const std::optional<FileOwnership> ownership = classifier.ownershipOfContents(folder);
        // The two calls must agree: an ownership is given exactly when the items need not be asked
        // one by one.
        EXPECT_EQ(ownership.has_value(), !contents.askEachItem);
        // A missing owner counts as an answer too. In "/opt" the name "homebrew" gives Homebrew
        // and "notes.txt" gives none, which makes two entries.
        std::set<std::optional<std::string>> answers;
        for (const std::string& name : names) {
            const std::string path = PathUtilities::joined(folder, name);
            const std::optional<std::string> owner = classifier.managedOwner(path);
            answers.insert(owner);
            if (!contents.askEachItem) {
                // An owner given for the whole folder has to hold for every name tried, not just
                // for most of them.
                EXPECT_EQ(contents.owner, owner) << name;
            }
            // Whether an item is a code library depends on its own name, which an answer for the
            // folder cannot know. Such names are left out here and checked next.
            if (ownership && !FileOwnershipClassifier::marksCodeLibrary(name)) {
                EXPECT_EQ(*ownership, classifier.classify(path)) << name;
            }
            if (ownership && FileOwnershipClassifier::marksCodeLibrary(name)) {
                // A managed folder keeps its owner for libraries too: "addon.node" in node_modules
                // stays with npm. In Documents the same name turns the personal answer into a code
                // library.
                EXPECT_EQ(classifier.classify(path),
                          ownership->kind == FileOwnership::Kind::managed ? *ownership : FileOwnership::codeLibrary())
                    << name;
            }
        }
        // Two different answers prove that one cannot serve the whole folder. The converse is not
        // checked here; the count after the loop keeps folders from asking for single items
        // needlessly.
        if (answers.size() > 1) {
            EXPECT_TRUE(contents.askEachItem);
        }
        askedOneByOne += contents.askEachItem ? 1 : 0;
    }
    // "/", "/opt", "/usr", the home, its Library and the data folder holding
    // the Trash, and no more: every other folder is judged once.
    EXPECT_EQ(askedOneByOne, 6);
    EXPECT_EQ(classifier.managedOwnerOfContents("/home/ada/p/node_modules").owner, "npm");
    EXPECT_EQ(classifier.managedOwnerOfContents("/home/ada/Documents").owner, std::nullopt);
}

TEST(FileOwnership, DescriptionsNameTheToolAndPersonalHasNone) {
    EXPECT_EQ(FileOwnership::managed("npm").description(), "Managed by npm");
    EXPECT_EQ(FileOwnership::codeLibrary().description(), "Code library, an app may need it");
    EXPECT_EQ(FileOwnership::outsidePersonalFolders().description(), "Outside your personal folders");
    EXPECT_EQ(FileOwnership::personal().description(), std::nullopt);
}

// Made from a home folder alone, the data home is read now and resolved as
// the application's own library is: one reached through a link has its real
// Trash, the form a scan's paths have.
TEST(FileOwnershipClassifier, FromAHomeADataHomeThroughALinkHasItsRealTrash) {
    testing::TemporaryDirectory temp;
    const std::string home = testing::makeFolders(temp / "home");
    const std::string real = testing::makeFolders(temp / "real/share/Trash/files");
    // "link/share" is now a second spelling of "real/share". A failure here leaves the test at
    // once, which is harmless to the environment because the variable has not been touched yet.
    ASSERT_EQ(::symlink((temp / "real").c_str(), (temp / "link").c_str()), 0);
    // The value is copied because setenv may invalidate the text getenv points to. The optional
    // keeps a variable that was unset apart from one that was set but empty.
    std::optional<std::string> saved;
    if (const char* value = std::getenv("XDG_DATA_HOME")) saved = value;
    ::setenv("XDG_DATA_HOME", (temp / "link/share").c_str(), 1);
    // The variable has to be set while the classifier is made. It is put back right afterwards,
    // before the check, so that a failing check cannot leave it changed for later tests.
    const FileOwnershipClassifier classifier(home);
    if (saved) {
        ::setenv("XDG_DATA_HOME", saved->c_str(), 1);
    } else {
        ::unsetenv("XDG_DATA_HOME");
    }
    // The variable said "link", the answer must say "real". Otherwise a scanned path in the real
    // Trash would not match the Trash folder known here.
    EXPECT_EQ(classifier.library().trashFolder(), temp / "real/share/Trash");
}

}  // namespace
}  // namespace kestrune
