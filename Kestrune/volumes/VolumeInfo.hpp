#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace kestrune {

// One mounted volume as the service saw it: capacities in bytes and its kind.
// A plain value; any thread. `id()` keys the volume wherever it is remembered
// (low-space states, usage samples, scan records).
struct VolumeInfo {
    std::string path;  // the mount path, "/" for the root file system
    std::string name;  // the label, else the last component of the mount path
    std::optional<std::string> uuid;
    std::int64_t totalCapacity = 0;
    std::int64_t availableCapacity = 0;            // purgeable space included
    std::int64_t availableExcludingPurgeable = 0;  // purgeable space left out
    bool isInternal = false;
    bool isRemovable = false;
    bool isEjectable = false;
    bool isRootVolume = false;
    std::optional<std::string> formatDescription;  // the file system's display name
    bool isNetwork = false;

    // The UUID when the volume has one, else its mount path.
    [[nodiscard]] const std::string& id() const { return uuid ? *uuid : path; }
    // totalCapacity - availableCapacity, never below 0.
    [[nodiscard]] std::int64_t usedCapacity() const;
    // usedCapacity / totalCapacity within 0...1; 0 for an empty or unknown total.
    [[nodiscard]] double usedFraction() const;
    [[nodiscard]] bool isExternal() const { return !isInternal || isRemovable || isEjectable; }
    // "network", "internaldrive" or "externaldrive", in that order of precedence
    // (the root volume is an internal drive even when removable).
    [[nodiscard]] std::string symbolName() const;

    friend bool operator==(const VolumeInfo&, const VolumeInfo&) = default;
};

// The JSON form: the twelve field names as keys, "uuid" and
// "formatDescription" left out when absent. Reading gives none when a required
// key is missing or any value has the wrong type.
[[nodiscard]] nlohmann::json toJson(const VolumeInfo& volume);
[[nodiscard]] std::optional<VolumeInfo> volumeInfo(const nlohmann::json& json);

void PrintTo(const VolumeInfo& volume, std::ostream* out);

}  // namespace kestrune

template <>
struct std::hash<kestrune::VolumeInfo> {
    std::size_t operator()(const kestrune::VolumeInfo& volume) const noexcept;
};
