#pragma once

#include <optional>
#include <string_view>

namespace kestrune {

// Where a listed item's content is: not in a cloud drive, in one and on this
// computer, or in one with only a placeholder here (also when its status could
// not be read). Stored and coded as the case name.
enum class CloudItemStatus { notCloud, local, cloudOnly };

[[nodiscard]] std::string_view rawValue(CloudItemStatus status);
// The three case names only; any other text gives none.
[[nodiscard]] std::optional<CloudItemStatus> cloudItemStatus(std::string_view raw);

}  // namespace kestrune
