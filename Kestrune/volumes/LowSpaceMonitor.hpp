#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Kestrune/volumes/PreferenceValues.hpp"
#include "Kestrune/volumes/VolumeInfo.hpp"

namespace kestrune {

// Decides which volumes deserve a low-space alert now: once when a volume
// falls below its threshold, not again until it has risen to the clear level
// and fallen again, and never twice within the cooldown. A plain value the
// caller keeps (as JSON in its preferences) and hands to every check; it holds
// no timer and posts nothing.
struct LowSpaceMonitor {
    using Clock = std::chrono::system_clock;

    struct VolumeState {
        bool isLow = false;  // below the threshold and not yet back at the clear level
        std::optional<Clock::time_point> lastAlert;
        friend bool operator==(const VolumeState&, const VolumeState&) = default;
    };

    static constexpr double defaultCooldown = 21600;  // six hours
    static constexpr std::string_view preferenceKey = "lowSpaceState";

    // By VolumeInfo::id(), malformed UTF-8 of a mount path replaced by U+FFFD
    // so the JSON form can hold it; entries are never removed.
    std::map<std::string, VolumeState> states;
    double cooldown = defaultCooldown;          // seconds between two alerts of one volume

    LowSpaceMonitor() = default;
    explicit LowSpaceMonitor(double cooldownSeconds) : cooldown(cooldownSeconds) {}

    // Updates the states and returns the volumes to alert, in the given order.
    // Volumes without a capacity are skipped; `threshold` is called once for
    // each other volume.
    std::vector<VolumeInfo> evaluate(const std::vector<VolumeInfo>& volumes,
                                     const std::function<std::int64_t(const VolumeInfo&)>& threshold,
                                     Clock::time_point now);

    // A tenth of the capacity, at most 20,000,000,000 bytes.
    [[nodiscard]] static std::int64_t defaultThreshold(std::int64_t capacity);
    // The threshold plus a margin of a tenth of it, at least 1,000,000,000 bytes.
    [[nodiscard]] static std::int64_t clearLevel(std::int64_t threshold);
    [[nodiscard]] std::set<std::string> lowVolumeKeys() const;

    friend bool operator==(const LowSpaceMonitor&, const LowSpaceMonitor&) = default;
};

// The JSON form: {"states": {key: {"isLow": bool, "lastAlert": seconds since
// 2001-01-01 00:00:00 UTC}}, "cooldown": seconds}; "lastAlert" is left out
// when absent. Reading gives none when "states", "cooldown" or an "isLow" is
// missing or any value has the wrong type.
[[nodiscard]] nlohmann::json toJson(const LowSpaceMonitor& monitor);
[[nodiscard]] std::optional<LowSpaceMonitor> lowSpaceMonitor(const nlohmann::json& json);

void PrintTo(const LowSpaceMonitor& monitor, std::ostream* out);

// The user's low-space settings that shape a check.
struct LowSpaceSettings {
    bool watchesAllVolumes = false;  // else only the startup volume
    double thresholdGigabytes = 0;   // below 1: each volume's default threshold
};

// One check as the application runs it while alerts are on: restores the
// monitor from the preference (a new one with the default cooldown when it is
// missing or unreadable), evaluates the watched volumes (every listed volume
// but network ones, or only the startup volume), writes the monitor back only
// when it changed, and returns the volumes to notify about.
std::vector<VolumeInfo> checkLowSpace(PreferenceValues& preferences, const std::vector<VolumeInfo>& listedVolumes,
                                      const LowSpaceSettings& settings, LowSpaceMonitor::Clock::time_point now);

}  // namespace kestrune
