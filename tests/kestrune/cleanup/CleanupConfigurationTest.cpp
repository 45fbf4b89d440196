/*
 * Checks that a CleanupConfiguration survives being stored as JSON, and how the folder preset
 * departs from the defaults. Reading gives an optional: a whole configuration, or nullopt as soon
 * as one key is unusable.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <nlohmann/json.hpp>

#include "Kestrune/cleanup/CleanupConfiguration.hpp"

namespace kestrune {
namespace {

TEST(CleanupConfiguration, DefaultsRoundTripThroughTheStoredForm) {
    const CleanupConfiguration defaults;
    EXPECT_EQ(defaults.enabledCategories.size(), 17U);
    const nlohmann::json stored = toJson(defaults);
    // The category set is a single key holding an array, so its 17 entries add only one to this
    // count.
    EXPECT_EQ(stored.size(), 12U);
    // Going through text matters: the parser picks number types itself, giving non-negative
    // integers back as unsigned, and the reader must accept those.
    EXPECT_EQ(cleanupConfiguration(nlohmann::json::parse(stored.dump())), defaults);
}

TEST(CleanupConfiguration, AnyMissingOrWrongKeyMakesTheWholeObjectUnreadable) {
    const nlohmann::json good = toJson(CleanupConfiguration());
    struct Damage {
        const char* what;
        std::function<void(nlohmann::json&)> apply;
    };
    // nlohmann's own conversion to int would turn true or 1.5 into 1, and 1LL << 40 into 0 where
    // int has 32 bits, so the reader has to check type and range itself.
    const std::vector<Damage> damages = {
        {"missing maxItemsPerCategory", [](nlohmann::json& j) { j.erase("maxItemsPerCategory"); }},
        {"missing enabledCategories", [](nlohmann::json& j) { j.erase("enabledCategories"); }},
        {"string threshold", [](nlohmann::json& j) { j["largeFileThreshold"] = "1"; }},
        {"fractional days", [](nlohmann::json& j) { j["oldFileAgeDays"] = 1.5; }},
        {"Boolean count", [](nlohmann::json& j) { j["maxItemsPerCategory"] = true; }},
        {"days beyond int", [](nlohmann::json& j) { j["screenshotAgeDays"] = 1LL << 40; }},
        {"unknown category", [](nlohmann::json& j) { j["enabledCategories"].push_back("junk"); }},
        {"not an object", [](nlohmann::json& j) { j = nlohmann::json::array(); }},
    };
    for (const Damage& damage : damages) {
        // A fresh copy each time, or the first damage would hide whether the later ones are
        // noticed.
        nlohmann::json broken = good;
        damage.apply(broken);
        EXPECT_EQ(cleanupConfiguration(broken), std::nullopt) << damage.what;
    }
    // Unknown keys are tolerated, unlike unknown categories.
    nlohmann::json extra = good;
    extra["somethingElse"] = 3;
    EXPECT_TRUE(cleanupConfiguration(extra).has_value());
}

TEST(CleanupConfiguration, FolderPresetDiffersInFiveThresholdsAndItsCategories) {
    const CleanupConfiguration defaults;
    const CleanupConfiguration preset = CleanupConfiguration::folderScoped();
    EXPECT_EQ(preset.enabledCategories.size(), 11U);
    EXPECT_FALSE(preset.enabledCategories.contains(CleanupCategory::duplicates));
    EXPECT_TRUE(preset.enabledCategories.contains(CleanupCategory::oldDependencies));
    // Only inequality is checked, so preset values may change as long as none equals its default.
    EXPECT_NE(preset.largeFileThreshold, defaults.largeFileThreshold);
    EXPECT_NE(preset.oldFileAgeDays, defaults.oldFileAgeDays);
    EXPECT_NE(preset.oldFileMinimumSize, defaults.oldFileMinimumSize);
    EXPECT_NE(preset.largeArchiveThreshold, defaults.largeArchiveThreshold);
    EXPECT_NE(preset.largeVideoThreshold, defaults.largeVideoThreshold);
    EXPECT_EQ(preset.downloadsAgeDays, defaults.downloadsAgeDays);
    EXPECT_EQ(preset.growthThreshold, defaults.growthThreshold);
    EXPECT_EQ(preset.maxItemsPerCategory, defaults.maxItemsPerCategory);
}

}  // namespace
}  // namespace kestrune
