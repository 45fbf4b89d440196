#pragma once

#include <cstdint>
#include <optional>
#include <set>

#include <nlohmann/json_fwd.hpp>

#include "Kestrune/cleanup/CleanupCategory.hpp"

namespace kestrune {

// Which cleanup categories an analysis fills and with which thresholds. The
// application keeps one in its settings; a fixed folder preset with lower
// size thresholds serves the analysis of a single cloud drive. A plain value.
struct CleanupConfiguration {
    std::set<CleanupCategory> enabledCategories{allCleanupCategories.begin(), allCleanupCategories.end()};
    std::int64_t largeFileThreshold = 1'073'741'824;
    int oldFileAgeDays = 365;
    std::int64_t oldFileMinimumSize = 52'428'800;
    int downloadsAgeDays = 60;
    int installerAgeDays = 14;
    std::int64_t largeArchiveThreshold = 209'715'200;
    std::int64_t largeVideoThreshold = 536'870'912;
    int screenshotAgeDays = 30;
    int temporaryFileAgeDays = 7;
    std::int64_t growthThreshold = 1'073'741'824;
    int maxItemsPerCategory = 1000;

    // The preset for one chosen folder: eleven categories, smaller sizes.
    [[nodiscard]] static CleanupConfiguration folderScoped();

    friend bool operator==(const CleanupConfiguration&, const CleanupConfiguration&) = default;
};

// The stored form: an object with the twelve field names as keys,
// "enabledCategories" an array of case names. Every key is written.
[[nodiscard]] nlohmann::json toJson(const CleanupConfiguration& configuration);
// None unless all twelve keys are present with values of the right kind and
// every array element names a category; other keys are ignored.
[[nodiscard]] std::optional<CleanupConfiguration> cleanupConfiguration(const nlohmann::json& json);

}  // namespace kestrune
