#pragma once

#include <string>

namespace kestrune {

// Whether an item or a place could be read; `message` is the payload of
// `error` (the system's text) and empty otherwise.
struct AccessStatus {
    enum class Kind { ok, permissionDenied, volumeUnavailable, error };

    Kind kind = Kind::ok;
    std::string message;

    [[nodiscard]] static AccessStatus ok() { return {}; }
    [[nodiscard]] static AccessStatus permissionDenied() { return {Kind::permissionDenied, {}}; }
    [[nodiscard]] static AccessStatus volumeUnavailable() { return {Kind::volumeUnavailable, {}}; }
    [[nodiscard]] static AccessStatus error(std::string message) { return {Kind::error, std::move(message)}; }

    // Localized: "Readable", "Permission denied", "Volume not available",
    // "Couldn’t be read: " and the message.
    [[nodiscard]] std::string description() const;

    friend bool operator==(const AccessStatus&, const AccessStatus&) = default;
};

}  // namespace kestrune
