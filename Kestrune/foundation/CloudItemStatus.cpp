/*
 * Turns a status into its text and back, with rawValue as the one table for both directions.
 */
#include "Kestrune/foundation/CloudItemStatus.hpp"

namespace kestrune {

std::string_view rawValue(CloudItemStatus status) {
    switch (status) {
        case CloudItemStatus::notCloud: return "notCloud";
        case CloudItemStatus::local: return "local";
        case CloudItemStatus::cloudOnly: return "cloudOnly";
    }
    return "notCloud";
}

// A new status must join this list too, or its own text would read as none.
std::optional<CloudItemStatus> cloudItemStatus(std::string_view raw) {
    for (CloudItemStatus status : {CloudItemStatus::notCloud, CloudItemStatus::local, CloudItemStatus::cloudOnly}) {
        if (rawValue(status) == raw) return status;
    }
    return std::nullopt;
}

}  // namespace kestrune
