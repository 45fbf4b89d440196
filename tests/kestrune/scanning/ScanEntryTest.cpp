/*
 * Pins down the value types a scan passes around: entry flags as a bit set, the entry questions
 * answered from those flags and the name, and the issue and progress records. Most cases sit in
 * tables whose rows run through one loop, with SCOPED_TRACE naming the failing row. The raw flag
 * numbers and the JSON kind strings are checked literally, so changing either one breaks a test
 * even if the code stays consistent with itself.
 */
#include "Kestrune/scanning/ScanEntry.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Kestrune/scanning/ScanIssue.hpp"
#include "Kestrune/scanning/ScanProgress.hpp"

namespace kestrune {
namespace {

using F = ScanEntryFlags;

// Fields other than the name and flags keep their defaults, so the results in the tests using this
// depend on those two alone.
ScanEntry entryNamed(std::string_view name, ScanEntryFlags flags) {
    ScanEntry entry;
    entry.setName(name);
    entry.flags = flags;
    return entry;
}

TEST(ScanEntryFlags, RawValuesAndSetOperations) {
    EXPECT_EQ(ScanEntryFlags({}).rawValue(), 0);
    // The raw value is the OR of the members: 0x0001 for directory and 0x0004 for package give 5.
    EXPECT_EQ((ScanEntryFlags{F::directory, F::package}).rawValue(), 5);
    const std::pair<ScanEntryFlags, std::uint16_t> members[] = {
        {F::directory, 0x0001},     {F::symlink, 0x0002},    {F::package, 0x0004},
        {F::hidden, 0x0008},        {F::unreadable, 0x0010}, {F::hardLink, 0x0020},
        {F::duplicateHardLink, 0x0040}, {F::dataless, 0x0080}, {F::otherDevice, 0x0100},
        {F::excluded, 0x0200},      {F::insidePackage, 0x0400}, {F::special, 0x0800},
    };
    for (const auto& [member, raw] : members) EXPECT_EQ(member.rawValue(), raw);

    ScanEntryFlags flags{F::directory, F::hidden};
    EXPECT_TRUE(flags.contains(F::directory));
    // contains() needs the whole argument set to be present; directory is in flags but package is
    // not, so the answer is false.
    EXPECT_FALSE(flags.contains({F::directory, F::package}));
    EXPECT_TRUE(ScanEntryFlags(F::hidden).isSubset(flags));
    EXPECT_TRUE(flags.isDisjoint({F::symlink, F::special}));
    EXPECT_EQ(flags - F::hidden, F::directory);
    // The shared member cancels out: {directory, hidden} ^ {hidden, symlink} leaves directory and
    // symlink. It also shows that the subtraction above left flags unchanged, since hidden must
    // still be there to cancel.
    EXPECT_EQ((flags ^ ScanEntryFlags{F::hidden, F::symlink}), (ScanEntryFlags{F::directory, F::symlink}));
    flags.remove(F::directory);
    flags.insert(F::special);
    EXPECT_EQ(flags, (ScanEntryFlags{F::hidden, F::special}));
    EXPECT_FALSE(flags.isEmpty());
}

TEST(ScanEntry, KindTestsFollowTheFlags) {
    struct Case {
        const char* name;
        ScanEntryFlags flags;
        bool isFile;
        bool isBrowsableFolder;
    };
    // Hard links, repeated links and dataless items still count as files. A package has the
    // directory flag yet is neither a file nor a browsable folder, so the two answers are not
    // opposites.
    const Case cases[] = {
        {"plain file", {}, true, false},
        {"hard link", F::hardLink, true, false},
        {"repeated hard link", {F::hardLink, F::duplicateHardLink}, true, false},
        {"cloud placeholder", F::dataless, true, false},
        {"folder", F::directory, false, true},
        {"package", {F::directory, F::package}, false, false},
        {"symbolic link", F::symlink, false, false},
        {"special item", F::special, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScanEntry entry = entryNamed("x", c.flags);
        EXPECT_EQ(entry.isFile(), c.isFile);
        EXPECT_EQ(entry.isBrowsableFolder(), c.isBrowsableFolder);
    }
}

TEST(ScanEntry, UnlistedFolderIsADatalessFolderWithNothingListed) {
    ScanEntry cloud = entryNamed("Cloud", {F::directory, F::dataless});
    EXPECT_TRUE(cloud.isUnlistedFolder());
    // One counted file is enough to show that the folder has been listed, even though the dataless
    // flag is still set.
    cloud.fileCount = 1;
    EXPECT_FALSE(cloud.isUnlistedFolder());
    EXPECT_FALSE(entryNamed("Empty", F::directory).isUnlistedFolder());
}

TEST(ScanEntry, ExtensionAndCategory) {
    struct Case {
        const char* name;
        ScanEntryFlags flags;
        const char* extension;
        FileCategory category;
    };
    // The extension is the lower-cased text after the last dot, so "Archive.TAR.GZ" gives "gz". A
    // name whose only dot comes first, like ".profile", has none. Being a package does not by
    // itself make an entry an application: the photoslibrary row expects other.
    const Case cases[] = {
        {".profile", {}, "", FileCategory::other},
        {"Makefile", {}, "", FileCategory::other},
        {"Archive.TAR.GZ", {}, "gz", FileCategory::archive},
        {"Tool.app", {F::directory, F::package}, "app", FileCategory::application},
        {"odd.app", {}, "app", FileCategory::application},  // the table's own entry for app
        {"Library.photoslibrary", {F::directory, F::package}, "photoslibrary", FileCategory::other},
        {"Kit.framework", {F::directory, F::package}, "framework", FileCategory::application},
        {"Photo.JPG", {}, "jpg", FileCategory::image},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScanEntry entry = entryNamed(c.name, c.flags);
        EXPECT_EQ(entry.fileExtension(), c.extension);
        EXPECT_EQ(entry.category(), c.category);
    }
}

TEST(ScanEntry, EqualityComparesNameTextAndEveryField) {
    // Two strings with separate storage, so equality of the entries must come from the text and
    // not from a shared address.
    const std::string first = "same";
    const std::string second = "same";
    const ScanEntry a(first, 0, F::hidden, 1, 2, 0, 0, 3.5, 4.5, 5, 6, 1);
    ScanEntry b(second, 0, F::hidden, 1, 2, 0, 0, 3.5, 4.5, 5, 6, 1);
    EXPECT_EQ(a, b);
    b.modified = 3.25;
    EXPECT_NE(a, b);
    // The stored time is in seconds with a fraction, so 3.5 becomes 3500 ms; changing b above has
    // not touched a.
    EXPECT_EQ(a.modifiedDate().time_since_epoch(), std::chrono::milliseconds(3500));
}

TEST(ScanIssue, RoundTripsThroughJsonAndRejectsUnknownKinds) {
    const ScanIssue issue{"/a/b", ScanIssue::Kind::volumeUnavailable, "Input/output error"};
    const nlohmann::json json = issue;
    EXPECT_EQ(json.at("kind"), "volumeUnavailable");
    EXPECT_EQ(json.get<ScanIssue>(), issue);

    nlohmann::json unknownKind = json;
    unknownKind["kind"] = "broken";
    // An unknown kind has to throw rather than fall back to some default kind, and so does a
    // missing path below.
    EXPECT_THROW((void)unknownKind.get<ScanIssue>(), nlohmann::json::exception);
    nlohmann::json missingPath = json;
    missingPath.erase("path");
    EXPECT_THROW((void)missingPath.get<ScanIssue>(), nlohmann::json::exception);

    EXPECT_EQ(scanIssueKind("permissionDenied"), ScanIssue::Kind::permissionDenied);
    // The lookup is case-sensitive and reports an unknown name as nullopt, whereas the JSON
    // conversion throws.
    EXPECT_EQ(scanIssueKind("PermissionDenied"), std::nullopt);
}

TEST(ScanProgress, FreshValueIsAllZero) {
    const ScanProgress fresh;
    EXPECT_EQ(fresh, (ScanProgress{0, 0, 0, 0, "", 0.0, false}));
}

}  // namespace
}  // namespace kestrune
