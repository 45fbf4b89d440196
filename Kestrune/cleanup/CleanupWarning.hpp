#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// A caution attached to a cleanup suggestion. Unlike other raw values, a
// warning's raw value is its English sentence, which is also its stored form.
enum class CleanupWarning { cloudSynced, cloudPlaceholder, hardLinked, recentlyModified, insideDeveloperFolder };

inline constexpr std::array<CleanupWarning, 5> allCleanupWarnings{
    CleanupWarning::cloudSynced, CleanupWarning::cloudPlaceholder, CleanupWarning::hardLinked,
    CleanupWarning::recentlyModified, CleanupWarning::insideDeveloperFolder};

[[nodiscard]] std::string_view rawValue(CleanupWarning warning);
// None for any text but the five sentences.
[[nodiscard]] std::optional<CleanupWarning> cleanupWarning(std::string_view raw);
// The sentence in the user's language.
[[nodiscard]] std::string message(CleanupWarning warning);

}  // namespace kestrune
