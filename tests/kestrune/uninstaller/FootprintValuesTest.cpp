/*
 * Pins down the small value types a footprint report is assembled from. The first three tests work
 * in memory: they parse categories and reasons back from their raw strings, compare evidence texts
 * word for word, and check the yes/no properties derived from ownership, removal decisions, sizes
 * and access failures. The last one uses real files in a temporary folder, because an item's
 * identity is read from the file system and compared with it again later.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <unordered_set>

#include "Kestrune/foundation/FileStat.hpp"
#include "Kestrune/uninstaller/AppFootprintReport.hpp"
#include "tests/support/TestSupport.hpp"

namespace kestrune {
namespace {

using testing::TemporaryDirectory;

TEST(ComponentCategory, ListsItsCasesInOrderAndParsesExactCaseNamesOnly) {
    // An assertion, so a wrong count stops the test before the ends of the list are read. Adding a
    // category means raising this number, and placing it first or last means changing the two
    // lines below.
    ASSERT_EQ(allComponentCategories.size(), 21u);
    EXPECT_EQ(allComponentCategories.front(), ComponentCategory::application);
    EXPECT_EQ(allComponentCategories.back(), ComponentCategory::receipt);
    // Round trip: the raw value of each listed category must parse back to that same category. The
    // streamed raw value names the one that fails.
    for (ComponentCategory category : allComponentCategories) {
        EXPECT_EQ(componentCategory(rawValue(category)), category) << rawValue(category);
    }
    EXPECT_EQ(componentCategory("launchAgent"), ComponentCategory::launchAgent);
    // Parsing is case-sensitive, and an unknown name gives no value instead of a default category.
    EXPECT_EQ(componentCategory("LaunchAgent"), std::nullopt);
    EXPECT_EQ(displayName(ComponentCategory::launchAgent), "Login agent");
    EXPECT_EQ(dataKind(ComponentCategory::launchAgent), DataKind::appComponent);
    EXPECT_FALSE(isSystemLevel(ComponentCategory::plugin));
    EXPECT_TRUE(isSystemLevel(ComponentCategory::receipt));
    EXPECT_EQ(dataKind(ComponentCategory::receipt), DataKind::informational);
    EXPECT_EQ(description(DataKind::regenerable), "Rebuildable (caches, logs, saved state)");
    EXPECT_EQ(dataKind("persistent"), DataKind::persistent);
    EXPECT_EQ(uncertainReason("signatureInvalid"), UncertainReason::signatureInvalid);
    EXPECT_EQ(notRemovableReason("sandboxed"), NotRemovableReason::sandboxed);
    EXPECT_EQ(notInspectedReason("listed"), std::nullopt);
}

TEST(Evidence, TextsInsertThePayloadUnchanged) {
    // Each text is compared whole, curly quotes included. A missing receipt version drops the ",
    // version" part, and the "foo %@" payload must come out as written, so payloads can't be
    // treated as format strings.
    const struct {
        Evidence evidence;
        const char* text;
    } cases[] = {
        {Evidence::nameMatch("Foo"), "Named like the app (“Foo”)"},
        {Evidence::receipt("com.example.pkg", std::nullopt), "Installer package com.example.pkg"},
        {Evidence::receipt("com.example.pkg", "2.1"), "Installer package com.example.pkg, version 2.1"},
        {Evidence::appGroup("group.x", true), "App group declared in the app’s verified signature (group.x)"},
        {Evidence::appGroup("group.x", false),
         "App group declared in the app’s signature, not yet verified (group.x)"},
        {Evidence::productFamily("Office", "shared fonts"), "Part of the Office apps (shared fonts)"},
        {Evidence::bundleIdentifier("org.example.App"), "Named after the app’s identifier (org.example.App)"},
        {Evidence::executableName("foo %@"), "Named after the app’s program (foo %@)"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.evidence.description(), c.text);
    // The verified flag takes part in equality, and so does the kind of evidence: a name match and
    // an executable name with the same payload "a" stay different.
    EXPECT_NE(Evidence::appGroup("g", true), Evidence::appGroup("g", false));
    EXPECT_NE(Evidence::nameMatch("a"), Evidence::executableName("a"));
}

TEST(FootprintValues, DerivedPropertiesFollowTheirCases) {
    EXPECT_TRUE(Ownership::shared({"B"}).isSharedWithOthers());
    EXPECT_TRUE(Ownership::productFamily("F").isSharedWithOthers());
    EXPECT_TRUE(Ownership::vendorWide("V").isSharedWithOthers());
    EXPECT_FALSE(Ownership::associated().isSharedWithOthers());
    // Uncertain ownership is not reported as shared, so a caller that must be careful with
    // doubtful items can't rely on this property alone.
    EXPECT_FALSE(Ownership::uncertain(UncertainReason::nameOnly).isSharedWithOthers());
    EXPECT_FALSE(Ownership::verifiedExclusive().isSharedWithOthers());

    // An item that needs an administrator doesn't count as removable here.
    EXPECT_FALSE(RemovalDecision::adminRemovable().isRemovable());
    EXPECT_TRUE(RemovalDecision::removable().isRemovable());
    EXPECT_EQ(description(NotRemovableReason::needsFullDiskAccess),
              "The system only allows removing it with Full Disk Access");

    Footprint footprint{10, 4096, 1, {}};
    // Having a footprint and being exact are separate questions. A partial measurement has a
    // footprint but isn't exact, while an included one is exact without a footprint of its own.
    EXPECT_EQ(SizeMeasurement::known(footprint).footprint(), footprint);
    EXPECT_EQ(SizeMeasurement::partial(footprint, 2).footprint(), footprint);
    EXPECT_EQ(SizeMeasurement::included("/a").footprint(), std::nullopt);
    EXPECT_TRUE(SizeMeasurement::included("/a").isExact());
    EXPECT_FALSE(SizeMeasurement::partial(footprint, 2).isExact());
    EXPECT_FALSE(SizeMeasurement::pending().isExact());
    EXPECT_EQ(AccessStatus::error("Input/output error").description(), "Couldn’t be read: Input/output error");

    // The last flag alone is not enough for user data, whether the first value is 0 or unknown.
    // One path in the list is enough, even with that value unknown.
    EXPECT_FALSE((UserDataHints{0, {}, true}).hasUserData());
    EXPECT_FALSE((UserDataHints{std::nullopt, {}, true}).hasUserData());
    EXPECT_TRUE((UserDataHints{std::nullopt, {"/c/Autosave"}, false}).hasUserData());

    AppFootprintReport report;
    report.inventoryComplete = true;
    // An unreadable optional place leaves the report complete; the app-specific one added next
    // makes it incomplete.
    report.inaccessible.push_back({"/o", AccessStatus::permissionDenied(), InaccessibleLocation::Relevance::optional, false});
    EXPECT_TRUE(report.isComplete());
    report.inaccessible.push_back(
        {"/a", AccessStatus::permissionDenied(), InaccessibleLocation::Relevance::appSpecific, true});
    EXPECT_FALSE(report.isComplete());
    EXPECT_LT(InaccessibleLocation::Relevance::optional, InaccessibleLocation::Relevance::appSpecific);

    // Identified by path, equal over every field: two versions of one app are two values.
    const std::unordered_set<InstalledApp> apps{
        {"/A.app", "A", "org.a", "1"}, {"/A.app", "A", "org.a", "2"}, {"/A.app", "A", "org.a", "1"}};
    // Three go in and two remain: the third equals the first in each field, while the second
    // differs in its version.
    EXPECT_EQ(apps.size(), 2u);
}

// Uses lstat, so for a link it records the link's own inode and not the target's. The link kind
// comes from the caller, which lets a test build an identity with the wrong kind. The path must
// exist, as the result is dereferenced at once.
ItemIdentity identityOf(const std::string& path, bool isSymlink) {
    const auto status = *FileStat::lstat(path);
    return ItemIdentity{status.device, status.inode, isSymlink, status.isDirectory(), status.modified};
}

TEST(ItemIdentity, MatchesByDeviceInodeAndLinkKindOnly) {
    TemporaryDirectory temp;
    const std::string file = testing::writeFile(temp / "file", "x");
    const ItemIdentity identity = identityOf(file, false);
    // Moves both timestamps to the year 2033, away from the modification time held in the
    // identity, which must still match.
    const timespec later[2] = {{2'000'000'000, 0}, {2'000'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), later, 0), 0);
    EXPECT_TRUE(identity.matches(file));
    EXPECT_FALSE(identity.matches(temp / "missing"));

    ASSERT_EQ(::symlink("file", (temp / "link").c_str()), 0);
    // Device and inode agree here; only the claimed link kind is wrong, and that alone must
    // prevent a match.
    EXPECT_FALSE(identityOf(temp / "link", false).matches(temp / "link"));
    EXPECT_TRUE(identityOf(temp / "link", true).matches(temp / "link"));
    // Same content as the first file, which still exists, so the two can't share an inode.
    testing::writeFile(temp / "other", "x");
    EXPECT_FALSE(identity.matches(temp / "other"));
}

}  // namespace
}  // namespace kestrune
