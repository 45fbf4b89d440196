#pragma once

#include <compare>
#include <cstddef>
#include <functional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "Kestrune/foundation/Expected.hpp"

namespace kestrune {

// The cloud drive an item lies in. A plain value; `name` is used only by
// otherFileProvider (the drive folder's name up to its first "-") and is
// empty for the other kinds, so the defaulted comparisons are the case, then
// the name. Serves as a map key where paths are counted per provider.
struct CloudProvider {
    enum class Kind { iCloudDrive, oneDrive, otherFileProvider };

    Kind kind = Kind::iCloudDrive;
    std::string name;

    [[nodiscard]] static CloudProvider iCloudDrive() { return {Kind::iCloudDrive, {}}; }
    [[nodiscard]] static CloudProvider oneDrive() { return {Kind::oneDrive, {}}; }
    [[nodiscard]] static CloudProvider otherFileProvider(std::string providerName) {
        return {Kind::otherFileProvider, std::move(providerName)};
    }

    // "iCloud Drive", "OneDrive", or the other provider's own name.
    [[nodiscard]] std::string displayName() const;

    // Why a JSON form could not be read: the path of keys where it failed
    // ("" for the top object) and a developer-facing description.
    struct DecodingError {
        enum class Kind { typeMismatch, keyNotFound };
        Kind kind{};
        std::string codingPath;
        std::string debugDescription;
        friend bool operator==(const DecodingError&, const DecodingError&) = default;
    };

    // One key naming the case, its value an object of the payload:
    // {"iCloudDrive": {}}, {"oneDrive": {}}, {"otherFileProvider": {"_0": name}}.
    [[nodiscard]] nlohmann::json encode() const;
    // Unknown keys are ignored; exactly one known key must remain.
    [[nodiscard]] static Expected<CloudProvider, DecodingError> decode(const nlohmann::json& json);

    friend bool operator==(const CloudProvider&, const CloudProvider&) = default;
    friend auto operator<=>(const CloudProvider&, const CloudProvider&) = default;
};

}  // namespace kestrune

template <>
struct std::hash<kestrune::CloudProvider> {
    std::size_t operator()(const kestrune::CloudProvider& provider) const noexcept {
        const std::size_t kind = static_cast<std::size_t>(provider.kind);
        return kind ^ (std::hash<std::string>{}(provider.name) + 0x9e3779b97f4a7c15ull + (kind << 6));
    }
};
