/*
 * Derives display values from a volume record and converts the record to and from JSON. The usage
 * figures are computed on demand from the stored capacities, with usedFraction building on
 * usedCapacity. Reading passes through small typed readers that volumeInfo chains together, so one
 * failed reader rejects the whole record. The text output reuses toJson, while the hash walks the
 * fields directly.
 */
#include "Kestrune/volumes/VolumeInfo.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>

#include <nlohmann/json.hpp>

namespace kestrune {

std::int64_t VolumeInfo::usedCapacity() const {
    // Subtract in a wider sense: a corrupt negative available value must not overflow.
    if (availableCapacity >= totalCapacity) return 0;
    // The limit itself cannot overflow, because a negative number is added to the maximum. A total
    // of 100 with -5 available gives 105, but the maximum as total with -1 available does not fit
    // and is held at the maximum.
    if (availableCapacity < 0 && totalCapacity > std::numeric_limits<std::int64_t>::max() + availableCapacity) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return totalCapacity - availableCapacity;
}

double VolumeInfo::usedFraction() const {
    if (totalCapacity <= 0) return 0.0;
    // Both sides become double first, as integer division would drop the fraction: 150 used of 200
    // gives 0.75.
    const double fraction = static_cast<double>(usedCapacity()) / static_cast<double>(totalCapacity);
    if (std::isnan(fraction)) return 0.0;
    // A negative available value pushes used above total: 100 in total with -50 available gives
    // 1.5, cut to 1.
    return std::clamp(fraction, 0.0, 1.0);
}

std::string VolumeInfo::symbolName() const {
    // Must come before isExternal(): VolumeService sets isInternal to false for network volumes,
    // so they would otherwise show as external drives.
    if (isNetwork) return "network";
    if (isRootVolume) return "internaldrive";
    if (isExternal()) return "externaldrive";
    return "internaldrive";
}

// These keys must change together with those in volumeInfo, which rejects a record that lacks a
// required one.
nlohmann::json toJson(const VolumeInfo& volume) {
    nlohmann::json json = {
        {"path", volume.path},
        {"name", volume.name},
        {"totalCapacity", volume.totalCapacity},
        {"availableCapacity", volume.availableCapacity},
        {"availableExcludingPurgeable", volume.availableExcludingPurgeable},
        {"isInternal", volume.isInternal},
        {"isRemovable", volume.isRemovable},
        {"isEjectable", volume.isEjectable},
        {"isRootVolume", volume.isRootVolume},
        {"isNetwork", volume.isNetwork},
    };
    if (volume.uuid) json["uuid"] = *volume.uuid;
    if (volume.formatDescription) json["formatDescription"] = *volume.formatDescription;
    return json;
}

namespace {

// Each reader leaves `out` alone and answers false when the key is missing or
// holds another type; optional keys accept missing and null as absent.
bool readString(const nlohmann::json& json, const char* key, std::string& out) {
    const auto it = json.find(key);
    if (it == json.end() || !it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

bool readOptionalString(const nlohmann::json& json, const char* key, std::optional<std::string>& out) {
    const auto it = json.find(key);
    if (it == json.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

bool readInt64(const nlohmann::json& json, const char* key, std::int64_t& out) {
    const auto it = json.find(key);
    if (it == json.end()) return false;
    // Tested before the signed case because is_number_integer() is also true for unsigned values,
    // and 9223372036854775808 would wrap to a negative number.
    if (it->is_number_unsigned()) {
        const auto value = it->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
        out = static_cast<std::int64_t>(value);
        return true;
    }
    // Floating-point numbers are refused even when whole, so 5.0 does not read as 5.
    if (!it->is_number_integer()) return false;
    out = it->get<std::int64_t>();
    return true;
}

bool readBool(const nlohmann::json& json, const char* key, bool& out) {
    const auto it = json.find(key);
    if (it == json.end() || !it->is_boolean()) return false;
    out = it->get<bool>();
    return true;
}

}  // namespace

std::optional<VolumeInfo> volumeInfo(const nlohmann::json& json) {
    if (!json.is_object()) return std::nullopt;
    VolumeInfo volume;
    // The chain stops at the first failure and can leave the record half filled, which is why it
    // is returned only when complete.
    const bool complete = readString(json, "path", volume.path) && readString(json, "name", volume.name) &&
                          readOptionalString(json, "uuid", volume.uuid) &&
                          readInt64(json, "totalCapacity", volume.totalCapacity) &&
                          readInt64(json, "availableCapacity", volume.availableCapacity) &&
                          readInt64(json, "availableExcludingPurgeable", volume.availableExcludingPurgeable) &&
                          readBool(json, "isInternal", volume.isInternal) &&
                          readBool(json, "isRemovable", volume.isRemovable) &&
                          readBool(json, "isEjectable", volume.isEjectable) &&
                          readBool(json, "isRootVolume", volume.isRootVolume) &&
                          readOptionalString(json, "formatDescription", volume.formatDescription) &&
                          readBool(json, "isNetwork", volume.isNetwork);
    if (!complete) return std::nullopt;
    return volume;
}

void PrintTo(const VolumeInfo& volume, std::ostream* out) {
    *out << toJson(volume).dump();
}

}  // namespace kestrune

std::size_t std::hash<kestrune::VolumeInfo>::operator()(const kestrune::VolumeInfo& volume) const noexcept {
    std::size_t seed = 0;
    const auto mix = [&seed](std::size_t value) { seed ^= value + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2); };
    const std::hash<std::string> text;
    const std::hash<std::int64_t> number;
    mix(text(volume.path));
    mix(text(volume.name));
    mix(volume.uuid ? text(*volume.uuid) : 1);
    mix(number(volume.totalCapacity));
    mix(number(volume.availableCapacity));
    mix(number(volume.availableExcludingPurgeable));
    // Each flag has its own bit, so no two combinations collide here: internal and root give 1 | 8
    // = 9.
    mix((volume.isInternal ? 1u : 0u) | (volume.isRemovable ? 2u : 0u) | (volume.isEjectable ? 4u : 0u) |
        (volume.isRootVolume ? 8u : 0u) | (volume.isNetwork ? 16u : 0u));
    // Absent text mixes in 2 here and 1 for the UUID, so a missing value still moves the seed.
    mix(volume.formatDescription ? text(*volume.formatDescription) : 2);
    return seed;
}
