/*
 * Checks the path functions that work on text alone and those that look for a free name in a
 * folder. Standardizing is the base: containment, relative paths and the short form of the home
 * are expected to ignore a trailing slash and to compare whole components. Names are split at
 * their last dot, and the search for a free name puts its number at that same split. Only the
 * searches in a real folder depend on what is on disk.
 */
#include "Kestrune/foundation/PathUtilities.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <set>
#include <string_view>

#include "tests/support/TestSupport.hpp"

namespace kestrune {
namespace {

using testing::TemporaryDirectory;

TEST(PathUtilities, StandardizeReducesSeparatorsDotsAndTrailingSlash) {
    struct Case {
        const char* input;
        const char* expected;
    };
    // Two dots at the root have nothing left to remove: in "/a/../../b" the first pair drops "a"
    // and the second changes nothing, which gives "/b". In a relative path the parent is unknown,
    // so the dots must stay. Names such as "..." or "c.." merely contain dots and are kept.
    constexpr Case cases[] = {
        {"/", "/"},
        {"//", "/"},
        {"/a/b/", "/a/b"},
        {"/a//b/./c", "/a/b/c"},
        {"/a/b/../c", "/a/c"},
        {"/..", "/"},
        {"/a/../../b", "/b"},
        {"a/./b/", "a/b"},
        {"a/../b", "a/../b"},  // relative: two dots stay
        // Paths already standard come back as they are; one dot or two as a
        // last or middle component still count.
        {"/a/b", "/a/b"},
        {"/.../.b/c..", "/.../.b/c.."},
        {"/a/.", "/a"},
        {"/a/b/..", "/a"},
        {"/a/./b", "/a/b"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(PathUtilities::standardize(c.input), c.expected);
        // Taken as standard exactly when standardizing changes nothing (a
        // relative path is never standard, even one it leaves alone).
        const bool absolute = c.input[0] == '/';
        // The string_view makes this a comparison of texts; two plain pointers would be compared
        // by address.
        EXPECT_EQ(PathUtilities::isStandard(c.input), absolute && std::string_view(c.input) == c.expected);
    }
    // "/private/…" may be shortened, so it is never taken as it is.
    EXPECT_FALSE(PathUtilities::isStandard("/private/tmp"));
    EXPECT_FALSE(PathUtilities::isStandard("~/a"));
}

TEST(PathUtilities, StandardizeExpandsLeadingTilde) {
    const char* previous = std::getenv("HOME");
    // The text is copied before setenv can replace it. Afterwards the old pointer serves only to
    // tell whether HOME was set at all.
    const std::string saved = previous ? previous : "";
    ::setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(PathUtilities::standardize("~"), "/home/someone");
    EXPECT_EQ(PathUtilities::standardize("~/Documents/"), "/home/someone/Documents");
    // A tilde stands for the home only at the start of a path; further on it is an ordinary name.
    EXPECT_EQ(PathUtilities::standardize("/a/~"), "/a/~");
    if (previous) ::setenv("HOME", saved.c_str(), 1); else ::unsetenv("HOME");
}

// A path, a base and whether the base itself counts as inside; the name labels the row in a
// failure.
struct WithinCase {
    const char* name;
    const char* path;
    const char* base;
    bool includingBase;
    bool expected;
};

// The flag matters only where both paths come down to the same place, as "/a/b/" and "/a/b" do.
// "/a/b/../bc" becomes "/a/bc" first and so lies beside the base, though its text begins with it.
constexpr WithinCase withinCases[] = {
    {"child, base left out", "/a/b/c", "/a/b", false, true},
    {"child, base counted", "/a/b/c", "/a/b", true, true},
    {"shared prefix is not inside", "/a/bc", "/a/b", true, false},
    {"same path, base left out", "/a/b", "/a/b", false, false},
    {"trailing slash names the base", "/a/b/", "/a/b", true, true},
    {"trailing slash, base left out", "/a/b/", "/a/b", false, false},
    {"dot-dot resolved first", "/a/b/../bc", "/a/b", false, false},
    {"root holds absolute paths", "/x", "/", false, true},
    {"root not inside itself", "/", "/", false, false},
    {"root counted with base", "/", "/", true, true},
    {"relative path never in root", "x/y", "/", true, false},
    {"parent is not inside child", "/a", "/a/b", true, false},
};

TEST(PathUtilities, IsWithinComparesWholeComponentsAfterStandardizing) {
    for (const WithinCase& c : withinCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PathUtilities::isWithin(c.path, c.base, c.includingBase), c.expected);
    }
}

TEST(PathUtilities, RelativePathJoinAndComponents) {
    EXPECT_EQ(PathUtilities::relativePath("/a/b/c", "/a"), "b/c");
    EXPECT_EQ(PathUtilities::relativePath("/a/b", "/"), "a/b");
    // A path outside the base comes back whole, so the result is not always relative.
    EXPECT_EQ(PathUtilities::relativePath("/x/y", "/a"), "/x/y");
    // The base itself also comes back whole and not as an empty text.
    EXPECT_EQ(PathUtilities::relativePath("/a", "/a/"), "/a");
    EXPECT_EQ(PathUtilities::joined("/", "x"), "/x");
    EXPECT_EQ(PathUtilities::joined("/a", "x"), "/a/x");
    EXPECT_EQ(PathUtilities::lastPathComponent("/a/b/c/"), "c");
    EXPECT_EQ(PathUtilities::lastPathComponent("/"), "/");
    EXPECT_EQ(PathUtilities::lastPathComponent("name"), "name");
    EXPECT_EQ(PathUtilities::parentPath("/a/b/c"), "/a/b");
    EXPECT_EQ(PathUtilities::parentPath("/a"), "/");
    // The root is its own parent, so a loop climbing upwards has to stop when the path no longer
    // changes.
    EXPECT_EQ(PathUtilities::parentPath("/"), "/");
    EXPECT_EQ(PathUtilities::parentPath("name"), "");
}

TEST(PathUtilities, ExtensionsSplitAtTheLastDotOfTheLastComponent) {
    struct Case {
        const char* path;
        const char* extension;
        const char* stem;
    };
    // A dot at the start of a name opens no extension, nor does one with nothing after it or one
    // in a folder's name. "a..b" splits at the second dot and keeps "a." as its stem.
    constexpr Case cases[] = {
        {"/x/Archive.TAR.GZ", "gz", "Archive.TAR"},
        {"/x/photo.JPG", "jpg", "photo"},
        {"/x/.profile", "", ".profile"},
        {"/x/README", "", "README"},
        {"/x.app/README", "", "README"},
        {"/x/trailing.", "", "trailing."},
        {"/x/.hidden.txt", "txt", ".hidden"},
        {"Notes.Md", "md", "Notes"},
        {"/x/Bundle.app/", "app", "Bundle"},
        {"/x/a..b", "b", "a."},
        {"..", "", ".."},
        {"/", "", "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(PathUtilities::lowercasedExtension(c.path), c.extension);
        // The view keeps the letters as the path has them, "GZ" for the first row, so a copy is
        // lowered before the comparison.
        std::string viewed(PathUtilities::extensionView(c.path));
        // The cast to unsigned char is needed because tolower is undefined for negative values,
        // which a plain char can hold.
        for (char& letter : viewed) letter = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
        EXPECT_EQ(viewed, c.extension);
        // The last component is taken first, which also removes the slash after "Bundle.app/"
        // before the extension is cut off.
        EXPECT_EQ(PathUtilities::deletingPathExtension(PathUtilities::lastPathComponent(c.path)), c.stem);
    }
}

TEST(PathUtilities, AbbreviatingHomeWritesTildeOnlyForWholeComponents) {
    EXPECT_EQ(PathUtilities::abbreviatingHome("/Users/a", "/Users/a/"), "~");
    EXPECT_EQ(PathUtilities::abbreviatingHome("/Users/a/Documents", "/Users/a"), "~/Documents");
    // "/Users/ab" only shares its beginning with the home; shortening it by prefix would give the
    // wrong "~b".
    EXPECT_EQ(PathUtilities::abbreviatingHome("/Users/ab", "/Users/a"), "/Users/ab");
}

TEST(PathUtilities, FreeNamesNumberBeforeTheExtension) {
    TemporaryDirectory folder;
    testing::writeFile(folder / "Report.pdf", "x");
    testing::writeFile(folder / "Report 2.pdf", "x");
    testing::writeFile(folder / "Only 2.txt", "x");
    testing::makeFolders(folder / "Folder");
    testing::writeFile(folder / "a.tar.gz", "x");

    // Counting starts at 2 and goes on past taken names: the plain name and "Report 2.pdf" exist,
    // so 3 is the first free number.
    EXPECT_EQ(PathUtilities::uniqueName("Report.pdf", folder.path()), "Report 3.pdf");
    // The wanted name is tried first, so an existing "Only 2.txt" does not matter.
    EXPECT_EQ(PathUtilities::uniqueName("Only.txt", folder.path()), "Only.txt");
    EXPECT_EQ(PathUtilities::uniqueName("Folder", folder.path()), "Folder 2");
    // Only the last extension is split off, which puts the number after "a.tar" and not after "a".
    EXPECT_EQ(PathUtilities::uniqueNameNoFollow("a.tar.gz", folder.path()), "a.tar 2.gz");
}

TEST(PathUtilities, DanglingLinkIsFreeOnlyWhenFollowingLinks) {
    TemporaryDirectory folder;
    // The target does not exist, so a check that follows the link finds nothing, while one that
    // looks at the link itself finds the name taken.
    ASSERT_EQ(::symlink("/nonexistent/target", (folder / "x").c_str()), 0);
    EXPECT_EQ(PathUtilities::uniqueName("x", folder.path()), "x");
    EXPECT_EQ(PathUtilities::uniqueNameNoFollow("x", folder.path()), "x 2");
}

TEST(PathUtilities, UniqueNameAvoidingAsksThePredicateWithFullPaths) {
    std::set<std::string> asked;
    // The predicate answers true for a taken path. With the root as the folder, the paths it
    // receives must have one slash and not two.
    const std::string name = PathUtilities::uniqueNameAvoiding("New Folder", "/", [&](const std::string& path) {
        asked.insert(path);
        return path == "/New Folder" || path == "/New Folder 2";
    });
    EXPECT_EQ(name, "New Folder 3");
    // The search stops at the first free name. The set shows which paths were asked about, but not
    // in what order or how often.
    EXPECT_EQ(asked, (std::set<std::string>{"/New Folder", "/New Folder 2", "/New Folder 3"}));
}

}  // namespace
}  // namespace kestrune
