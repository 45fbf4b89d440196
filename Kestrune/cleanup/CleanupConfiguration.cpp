#include "Kestrune/cleanup/CleanupConfiguration.hpp"

#include <limits>
#include <string>

#include <nlohmann/json.hpp>

namespace kestrune {
namespace {

// A whole number of JSON, without the silent conversions of get<>():
// a float, a Boolean or an out-of-range value is the wrong kind.
template <typename Integer>
bool readInteger(const nlohmann::json& object, const char* key, Integer& out) {
    const auto found = object.find(key);
    if (found == object.end()) return false;
    if (found->is_number_unsigned()) {
        const auto value = found->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<Integer>::max())) return false;
        out = static_cast<Integer>(value);
        return true;
    }
    if (!found->is_number_integer()) return false;
    const auto value = found->get<std::int64_t>();
    if (value < std::numeric_limits<Integer>::min() || value > std::numeric_limits<Integer>::max()) return false;
    out = static_cast<Integer>(value);
    return true;
}

}  // namespace

CleanupConfiguration CleanupConfiguration::folderScoped() {
    CleanupConfiguration preset;
    preset.enabledCategories = {
        CleanupCategory::largeFiles,     CleanupCategory::oldFiles,      CleanupCategory::downloadsClutter,
        CleanupCategory::installers,     CleanupCategory::diskImages,    CleanupCategory::largeArchives,
        CleanupCategory::emptyFolders,   CleanupCategory::oldScreenshots, CleanupCategory::largeVideos,
        CleanupCategory::temporaryFiles, CleanupCategory::oldDependencies,
    };
    preset.largeFileThreshold = 52'428'800;
    preset.oldFileAgeDays = 730;
    preset.oldFileMinimumSize = 10'485'760;
    preset.largeArchiveThreshold = 10'485'760;
    preset.largeVideoThreshold = 104'857'600;
    return preset;
}

nlohmann::json toJson(const CleanupConfiguration& configuration) {
    nlohmann::json categories = nlohmann::json::array();
    for (CleanupCategory category : configuration.enabledCategories) {
        categories.push_back(std::string(rawValue(category)));
    }
    nlohmann::json object = nlohmann::json::object();
    object["enabledCategories"] = std::move(categories);
    object["largeFileThreshold"] = configuration.largeFileThreshold;
    object["oldFileAgeDays"] = configuration.oldFileAgeDays;
    object["oldFileMinimumSize"] = configuration.oldFileMinimumSize;
    object["downloadsAgeDays"] = configuration.downloadsAgeDays;
    object["installerAgeDays"] = configuration.installerAgeDays;
    object["largeArchiveThreshold"] = configuration.largeArchiveThreshold;
    object["largeVideoThreshold"] = configuration.largeVideoThreshold;
    object["screenshotAgeDays"] = configuration.screenshotAgeDays;
    object["temporaryFileAgeDays"] = configuration.temporaryFileAgeDays;
    object["growthThreshold"] = configuration.growthThreshold;
    object["maxItemsPerCategory"] = configuration.maxItemsPerCategory;
    return object;
}

std::optional<CleanupConfiguration> cleanupConfiguration(const nlohmann::json& json) {
    if (!json.is_object()) return std::nullopt;
    const auto categories = json.find("enabledCategories");
    if (categories == json.end() || !categories->is_array()) return std::nullopt;
    CleanupConfiguration configuration;
    configuration.enabledCategories.clear();
    for (const auto& element : *categories) {
        if (!element.is_string()) return std::nullopt;
        const auto category = cleanupCategory(element.get_ref<const std::string&>());
        if (!category) return std::nullopt;
        configuration.enabledCategories.insert(*category);
    }
    const bool complete = readInteger(json, "largeFileThreshold", configuration.largeFileThreshold) &&
                          readInteger(json, "oldFileAgeDays", configuration.oldFileAgeDays) &&
                          readInteger(json, "oldFileMinimumSize", configuration.oldFileMinimumSize) &&
                          readInteger(json, "downloadsAgeDays", configuration.downloadsAgeDays) &&
                          readInteger(json, "installerAgeDays", configuration.installerAgeDays) &&
                          readInteger(json, "largeArchiveThreshold", configuration.largeArchiveThreshold) &&
                          readInteger(json, "largeVideoThreshold", configuration.largeVideoThreshold) &&
                          readInteger(json, "screenshotAgeDays", configuration.screenshotAgeDays) &&
                          readInteger(json, "temporaryFileAgeDays", configuration.temporaryFileAgeDays) &&
                          readInteger(json, "growthThreshold", configuration.growthThreshold) &&
                          readInteger(json, "maxItemsPerCategory", configuration.maxItemsPerCategory);
    if (!complete) return std::nullopt;
    return configuration;
}

}  // namespace kestrune
