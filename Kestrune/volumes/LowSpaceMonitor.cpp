/*
 * Turns readings of free space into alerts, with a low flag and a last alert time for each volume
 * as the memory between checks. checkLowSpace runs the whole path: the stored JSON becomes a
 * monitor, a copy of it evaluates the watched volumes, and the copy is stored if it differs. The
 * helpers at the top serve that round trip, since a volume whose key or date did not survive it
 * would lose its state.
 */
#include "Kestrune/volumes/LowSpaceMonitor.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>

#include <nlohmann/json.hpp>

#include "Kestrune/scanning/Utf8Text.hpp"

namespace kestrune {
namespace {

using Clock = LowSpaceMonitor::Clock;

// Dates in the stored state count seconds from 2001-01-01 00:00:00 UTC.
constexpr std::chrono::seconds referenceDateSinceEpoch{978307200};

double secondsSinceReferenceDate(Clock::time_point date) {
    return std::chrono::duration<double>(date.time_since_epoch() - referenceDateSinceEpoch).count();
}

// None for a date the clock cannot hold with room to subtract another from
// it: converting it would be undefined, and a wrapped difference would hold
// the volume in its cooldown for good.
std::optional<Clock::time_point> dateFromReferenceSeconds(double seconds) {
    const double sinceEpoch = seconds + static_cast<double>(referenceDateSinceEpoch.count());
    // Half the clock's range: about 146 years either side of 1970 if it counts nanoseconds.
    const double limit = std::chrono::duration<double>(Clock::duration::max()).count() / 2;
    // Written as a negated `<` so that NaN, which fails every such comparison, is refused too.
    if (!(std::abs(sinceEpoch) < limit)) return std::nullopt;
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(sinceEpoch)));
}

// The volume's key in the states: its id, made valid UTF-8 where a mount path
// is not, so that the JSON form can hold it and reading it back finds it.
std::string stateKey(const VolumeInfo& volume) {
    // The JSON library's dump throws on invalid UTF-8 by default. The id itself serves as the key
    // where `repaired` gives nothing.
    const std::string& id = volume.id();
    return Utf8Text::repaired(id).value_or(id);
}

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    // Checks before adding, since signed overflow is undefined. It guards the upper end only,
    // which is enough for the positive margin clearLevel passes.
    if (b > 0 && a > std::numeric_limits<std::int64_t>::max() - b) return std::numeric_limits<std::int64_t>::max();
    return a + b;
}

}  // namespace

std::int64_t LowSpaceMonitor::defaultThreshold(std::int64_t capacity) {
    return std::min<std::int64_t>(capacity / 10, 20'000'000'000);
}

// 20 GB gives 22 GB and 5 GB gives 6 GB; a threshold at the largest value stays there.
std::int64_t LowSpaceMonitor::clearLevel(std::int64_t threshold) {
    return saturatingAdd(threshold, std::max<std::int64_t>(1'000'000'000, threshold / 10));
}

// With a threshold of 20 GB the clear level is 22 GB: at 19 GB free a volume is alerted, at 21 it
// stays low, back at 19 nothing happens, at 23 it clears, and the next fall alerts again if the
// cooldown is over.
std::vector<VolumeInfo> LowSpaceMonitor::evaluate(const std::vector<VolumeInfo>& volumes,
                                                  const std::function<std::int64_t(const VolumeInfo&)>& threshold,
                                                  Clock::time_point now) {
    std::vector<VolumeInfo> alerts;
    for (const VolumeInfo& volume : volumes) {
        if (volume.totalCapacity <= 0) continue;
        const std::int64_t limit = threshold(volume);
        const std::string key = stateKey(volume);
        VolumeState state = states.contains(key) ? states.at(key) : VolumeState{};
        if (volume.availableCapacity >= limit) {
            // Between the threshold and the clear level the state holds, so a
            // volume hovering at its threshold is not alerted again and again.
            if (volume.availableCapacity >= clearLevel(limit)) state.isLow = false;
        } else if (!state.isLow) {
            // Set even when the cooldown holds the alert back, so that fall is not alerted later
            // either while the volume stays low.
            state.isLow = true;
            const bool cooledDown =
                !state.lastAlert || std::chrono::duration<double>(now - *state.lastAlert).count() >= cooldown;
            if (cooledDown) {
                state.lastAlert = now;
                alerts.push_back(volume);
            }
        }
        // Stored for each evaluated volume, low or not, so one seen for the first time changes the
        // monitor and makes checkLowSpace write.
        states[key] = state;
    }
    return alerts;
}

std::set<std::string> LowSpaceMonitor::lowVolumeKeys() const {
    std::set<std::string> keys;
    for (const auto& [key, state] : states) {
        if (state.isLow) keys.insert(key);
    }
    return keys;
}

nlohmann::json toJson(const LowSpaceMonitor& monitor) {
    nlohmann::json states = nlohmann::json::object();
    for (const auto& [key, state] : monitor.states) {
        nlohmann::json entry = {{"isLow", state.isLow}};
        if (state.lastAlert) entry["lastAlert"] = secondsSinceReferenceDate(*state.lastAlert);
        states[key] = std::move(entry);
    }
    return {{"states", std::move(states)}, {"cooldown", monitor.cooldown}};
}

std::optional<LowSpaceMonitor> lowSpaceMonitor(const nlohmann::json& json) {
    if (!json.is_object()) return std::nullopt;
    const auto states = json.find("states");
    const auto cooldown = json.find("cooldown");
    if (states == json.end() || !states->is_object() || cooldown == json.end() || !cooldown->is_number()) {
        return std::nullopt;
    }
    LowSpaceMonitor monitor(cooldown->get<double>());
    for (const auto& [key, value] : states->items()) {
        if (!value.is_object()) return std::nullopt;
        const auto isLow = value.find("isLow");
        if (isLow == value.end() || !isLow->is_boolean()) return std::nullopt;
        LowSpaceMonitor::VolumeState state;
        state.isLow = isLow->get<bool>();
        const auto lastAlert = value.find("lastAlert");
        if (lastAlert != value.end() && !lastAlert->is_null()) {
            if (!lastAlert->is_number()) return std::nullopt;
            state.lastAlert = dateFromReferenceSeconds(lastAlert->get<double>());
            // A date out of range rejects the whole state, and checkLowSpace then starts with a
            // new monitor.
            if (!state.lastAlert) return std::nullopt;
        }
        monitor.states[key] = state;
    }
    return monitor;
}

void PrintTo(const LowSpaceMonitor& monitor, std::ostream* out) {
    *out << toJson(monitor).dump();
}

std::vector<VolumeInfo> checkLowSpace(PreferenceValues& preferences, const std::vector<VolumeInfo>& listedVolumes,
                                      const LowSpaceSettings& settings, LowSpaceMonitor::Clock::time_point now) {
    std::optional<LowSpaceMonitor> stored;
    if (const auto text = preferences.string(LowSpaceMonitor::preferenceKey)) {
        // The false turns a parse error into a discarded value instead of an exception.
        const nlohmann::json json = nlohmann::json::parse(*text, nullptr, false);
        if (!json.is_discarded()) stored = lowSpaceMonitor(json);
    }
    const LowSpaceMonitor before = stored.value_or(LowSpaceMonitor(LowSpaceMonitor::defaultCooldown));

    std::vector<VolumeInfo> watched;
    for (const VolumeInfo& volume : listedVolumes) {
        // Volumes not watched now keep the state they have, since evaluate touches only those it
        // is given.
        if (settings.watchesAllVolumes ? !volume.isNetwork : volume.isRootVolume) watched.push_back(volume);
    }
    const auto threshold = [&settings](const VolumeInfo& volume) -> std::int64_t {
        if (settings.thresholdGigabytes < 1) return LowSpaceMonitor::defaultThreshold(volume.totalCapacity);
        const double bytes = settings.thresholdGigabytes * 1e9;
        constexpr auto largest = static_cast<double>(std::numeric_limits<std::int64_t>::max());
        // As a double the largest 64-bit integer rounds up to 2^63, which no longer fits, hence
        // `>=` and not `>`.
        return bytes >= largest ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(bytes);
    };

    LowSpaceMonitor after = before;
    std::vector<VolumeInfo> alerts = after.evaluate(watched, threshold, now);
    if (!(after == before)) preferences.setString(LowSpaceMonitor::preferenceKey, toJson(after).dump());
    return alerts;
}

}  // namespace kestrune
