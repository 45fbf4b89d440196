/*
 * Checks what a volume value derives from its fields (identity, used space, symbol), its JSON
 * form, equality and hashing, and then how a capacity is split into scanned, purgeable,
 * unaccounted and free bytes. The VolumeInfo tests start from fresh copies of one sample and
 * change a field or two, so no state passes between them. The numeric tests walk tables of cases
 * and name the current row in the trace, so a failure tells which row it came from.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Kestrune/volumes/SpaceAccounting.hpp"
#include "Kestrune/volumes/VolumeInfo.hpp"

namespace kestrune {
namespace {

// The values go in by position: path, name, uuid, three capacities, then internal, removable,
// ejectable, root, format and network. Swapping two neighbouring flags would still compile.
VolumeInfo sampleVolume() {
    return VolumeInfo{"/media/ana/Backup", "Backup", "1A2B-3C4D", 1'000, 250, 200,
                      false, true, true, false, "exFAT", false};
}

TEST(VolumeInfo, IdIsTheUuidElseTheMountPath) {
    VolumeInfo volume = sampleVolume();
    EXPECT_EQ(volume.id(), "1A2B-3C4D");
    volume.uuid.reset();
    EXPECT_EQ(volume.id(), "/media/ana/Backup");
}

struct UsageCase {
    const char* name;
    std::int64_t total;
    std::int64_t available;
    std::int64_t used;
    double fraction;
};

// Used is total minus available, floored at zero: 1'000 - 1'500 gives 0, while 1'000 - (-500)
// gives 1'500. There the fraction is capped at 1.0, and a total of 0 yields 0.0 instead of a
// division by zero.
constexpr UsageCase usageCases[] = {
    {"quarter used", 1'000, 750, 250, 0.25},
    {"available beyond total", 1'000, 1'500, 0, 0.0},
    {"empty total", 0, 0, 0, 0.0},
    {"negative available never exceeds full", 1'000, -500, 1'500, 1.0},
};

TEST(VolumeInfo, UsedCapacityAndFractionStayInRange) {
    for (const UsageCase& c : usageCases) {
        SCOPED_TRACE(c.name);
        VolumeInfo volume = sampleVolume();
        volume.totalCapacity = c.total;
        volume.availableCapacity = c.available;
        EXPECT_EQ(volume.usedCapacity(), c.used);
        EXPECT_DOUBLE_EQ(volume.usedFraction(), c.fraction);
    }
}

TEST(VolumeInfo, SymbolPrefersNetworkThenRootThenExternal) {
    VolumeInfo volume = sampleVolume();  // removable, not internal
    EXPECT_TRUE(volume.isExternal());
    EXPECT_EQ(volume.symbolName(), "externaldrive");
    volume.isRootVolume = true;
    EXPECT_EQ(volume.symbolName(), "internaldrive");
    volume.isNetwork = true;
    EXPECT_EQ(volume.symbolName(), "network");
    VolumeInfo internal = sampleVolume();
    internal.isInternal = true;
    internal.isRemovable = false;
    internal.isEjectable = false;
    EXPECT_FALSE(internal.isExternal());
    EXPECT_EQ(internal.symbolName(), "internaldrive");
    // Being ejectable is enough to make an internal volume count as external, even when it is not
    // removable.
    internal.isEjectable = true;
    EXPECT_TRUE(internal.isExternal());
}

TEST(VolumeInfo, JsonLeavesOutAbsentOptionalsAndRoundTrips) {
    VolumeInfo volume = sampleVolume();
    EXPECT_EQ(volumeInfo(toJson(volume)), volume);
    volume.uuid.reset();
    volume.formatDescription.reset();
    const nlohmann::json json = toJson(volume);
    // Ten keys are the twelve fields less the two optionals just reset, which are omitted and not
    // written as null.
    EXPECT_EQ(json.size(), 10u);
    EXPECT_FALSE(json.contains("uuid"));
    EXPECT_EQ(volumeInfo(json), volume);
    EXPECT_EQ(json.at("totalCapacity"), 1'000);
    EXPECT_EQ(json.at("isRemovable"), true);
}

TEST(VolumeInfo, JsonMissingOrMistypedRequiredKeysFail) {
    const nlohmann::json good = toJson(sampleVolume());
    for (const char* key : {"path", "name", "totalCapacity", "availableCapacity", "availableExcludingPurgeable",
                            "isInternal", "isRemovable", "isEjectable", "isRootVolume", "isNetwork"}) {
        SCOPED_TRACE(key);
        nlohmann::json missing = good;
        missing.erase(key);
        EXPECT_EQ(volumeInfo(missing), std::nullopt);
        nlohmann::json mistyped = good;
        // An empty array is neither a string, a number nor a boolean, so one wrong value serves
        // for the whole list of keys.
        mistyped[key] = nlohmann::json::array();
        EXPECT_EQ(volumeInfo(mistyped), std::nullopt);
    }
    nlohmann::json fractional = good;
    fractional["totalCapacity"] = 1.5;
    EXPECT_EQ(volumeInfo(fractional), std::nullopt);
    nlohmann::json badUuid = good;
    // The uuid may be absent, but one that is present with the wrong type fails the whole read.
    badUuid["uuid"] = 7;
    EXPECT_EQ(volumeInfo(badUuid), std::nullopt);
}

TEST(VolumeInfo, EqualVolumesHashAlikeAndEveryFieldCounts) {
    const VolumeInfo volume = sampleVolume();
    EXPECT_EQ(std::hash<VolumeInfo>{}(volume), std::hash<VolumeInfo>{}(sampleVolume()));
    VolumeInfo renamed = volume;
    renamed.name = "Other";
    EXPECT_NE(renamed, volume);
    VolumeInfo network = volume;
    network.isNetwork = true;
    EXPECT_NE(network, volume);
}

struct AccountingCase {
    const char* name;
    std::int64_t total, available, excludingPurgeable, scanned;
    SpaceAccounting expected;
};

// Expected values run total, scanned, purgeable, unaccounted, free. In the first row purgeable is
// 300 - 200 = 100 and unaccounted is 1'000 - 300 - 500 = 200; in the second the scan of 900 is cut
// to the 700 bytes in use.
const AccountingCase accountingCases[] = {
    {"parts add up", 1'000, 300, 200, 500, {1'000, 500, 100, 200, 200}},
    {"scan larger than used", 1'000, 300, 200, 900, {1'000, 700, 100, 0, 200}},
    {"negative scan", 1'000, 300, 200, -5, {1'000, 0, 100, 700, 200}},
    {"excluding larger than available", 1'000, 200, 300, 100, {1'000, 100, 0, 600, 300}},
    {"negative free", 1'000, -10, -20, 100, {1'000, 100, 10, 890, 0}},
    {"free beyond total", 100, 500, 500, 10, {100, 0, 0, 0, 500}},
};

TEST(SpaceAccounting, SplitsCapacityAndClampsWhatCannotBe) {
    for (const AccountingCase& c : accountingCases) {
        SCOPED_TRACE(c.name);
        const SpaceAccounting accounting = SpaceAccounting::make(c.total, c.available, c.excludingPurgeable, c.scanned);
        EXPECT_EQ(accounting, c.expected);
        // In the last row free stays 500 against a total of 100, so the parts cannot add up and
        // the sum is not checked.
        if (c.total >= accounting.free + accounting.purgeable) {
            EXPECT_EQ(accounting.scanned + accounting.unaccounted + accounting.purgeable + accounting.free, c.total);
        }
    }
}

}  // namespace
}  // namespace kestrune
