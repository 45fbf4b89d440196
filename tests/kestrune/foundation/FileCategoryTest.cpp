/*
 * Checks how a path or a bare extension is sorted into a file category, which texts a category
 * carries, and which extensions count as packages. A table of paths goes through the category
 * lookup; then the list of cases is walked, turning each raw value back into its category. The
 * package set is probed on its own, and the tests share no state.
 */
#include "Kestrune/foundation/FileCategory.hpp"

#include <gtest/gtest.h>

#include <set>

#include "Kestrune/foundation/PackageExtensions.hpp"

namespace kestrune {
namespace {

TEST(FileCategory, ClassifiesByTheLastExtensionIgnoringCase) {
    struct Case {
        const char* path;
        FileCategory category;
    };
    // Pairs that look alike are here on purpose: "ts" is code while "mts" and "m2ts" are video. In
    // "/a/.jpg" the only dot starts the name, so there is no extension to look up.
    const Case cases[] = {
        {"/a/x.JPG", FileCategory::image},   {"/a/x.Jpg", FileCategory::image},
        {"/a/x.tar.gz", FileCategory::archive}, {"/a/README", FileCategory::other},
        {"/a/server.log", FileCategory::other}, {"/a/x.h", FileCategory::code},
        {"/a/x.m", FileCategory::code},       {"/a/x.key", FileCategory::document},
        {"/a/x.numbers", FileCategory::document}, {"/a/x.img", FileCategory::diskImage},
        {"/a/x.raw", FileCategory::image},    {"/a/x.ts", FileCategory::code},
        {"/a/x.mts", FileCategory::video},    {"/a/x.m2ts", FileCategory::video},
        {"/a/.jpg", FileCategory::other},     {"/a/x.deb", FileCategory::installer},
        {"/a/Tool-1.2-x86_64.AppImage", FileCategory::application},
        {"/a/x.SparseBundle", FileCategory::diskImage}, {"/a/x.", FileCategory::other},
        // Longer than any extension known: looked up all the same, and none.
        {"/a/x.abcdefghijklmnopqrstuvwxyzabcdefghij", FileCategory::other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(FileCategory::forPath(c.path), c.category);
    }
    // The extension is passed without its dot, and upper case is accepted here, unlike in
    // PackageExtensions::contains below.
    EXPECT_EQ(FileCategory::forExtension("KEXT"), FileCategory::application);
}

TEST(FileCategory, RawValuesTitlesAndOrder) {
    EXPECT_EQ(FileCategory(FileCategory::diskImage).rawValue(), "diskImage");
    EXPECT_EQ(FileCategory(FileCategory::diskImage).displayName(), "Disk Images");
    EXPECT_EQ(FileCategory(FileCategory::code).displayName(), "Source Code");
    EXPECT_EQ(FileCategory(FileCategory::code).symbolName(), "chevron.left.forwardslash.chevron.right");
    // Raw values are matched exactly: "diskimage" is not "diskImage", so nothing is found.
    EXPECT_EQ(FileCategory::fromRawValue("diskimage"), std::nullopt);
    EXPECT_EQ(FileCategory::allCases.front(), FileCategory::image);
    EXPECT_EQ(FileCategory::allCases.back(), FileCategory::other);
    std::set<std::string_view> raws;
    for (const auto value : FileCategory::allCases) {
        const FileCategory category(value);
        EXPECT_EQ(FileCategory::fromRawValue(category.rawValue()), category);
        raws.insert(category.rawValue());
    }
    // The set drops duplicates, so ten entries mean ten distinct raw values. A new category has to
    // raise this number.
    EXPECT_EQ(raws.size(), 10u);
}

TEST(PackageExtensions, HoldsSeventeenLowerCaseExtensions) {
    EXPECT_EQ(PackageExtensions::all().size(), 17u);
    EXPECT_TRUE(PackageExtensions::contains("photoslibrary"));
    EXPECT_TRUE(PackageExtensions::contains("xcodeproj"));
    EXPECT_FALSE(PackageExtensions::contains("XcodeProj"));  // callers lower-case first
    EXPECT_FALSE(PackageExtensions::contains("zip"));
    EXPECT_FALSE(PackageExtensions::contains(""));
}

}  // namespace
}  // namespace kestrune
