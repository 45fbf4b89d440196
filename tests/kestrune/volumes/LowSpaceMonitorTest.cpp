/*
 * Checks the warnings for volumes that run low on space. LowSpaceMonitor keeps one state for each
 * volume key, and evaluate compares the free space with a threshold and returns the volumes to
 * warn about. checkLowSpace wraps this for repeated use: it restores the monitor from JSON in the
 * preferences, picks the volumes to watch and stores the state again if it changed. The tests pass
 * in their own times, so hours of cooldown take no real time, and many steps depend on the state
 * left by the step before.
 */
#include <gtest/gtest.h>

#include <map>

#include <nlohmann/json.hpp>

#include "Kestrune/volumes/LowSpaceMonitor.hpp"

namespace kestrune {
namespace {

using Clock = LowSpaceMonitor::Clock;
using std::chrono::hours;
using std::chrono::seconds;

// A fixed moment keeps the results independent of the real clock; later checks add hours or
// seconds to it.
const Clock::time_point start = Clock::time_point(seconds(1'750'000'000));

// The path also serves as the name. Both figures for available space are equal, so a test does not
// depend on which of them the monitor reads.
VolumeInfo volume(std::string path, std::int64_t total, std::int64_t available,
                  std::optional<std::string> uuid = std::nullopt) {
    VolumeInfo info;
    info.path = path;
    info.name = path;
    info.uuid = std::move(uuid);
    info.totalCapacity = total;
    info.availableCapacity = available;
    info.availableExcludingPurgeable = available;
    info.isInternal = true;
    return info;
}

std::int64_t fixedThreshold(const VolumeInfo&) { return 5'000'000'000; }

TEST(LowSpaceMonitor, DefaultThresholdAndClearLevel) {
    // The default is a tenth of the capacity, at most 20 GB: 150 GB gives 15 GB, while 500 GB
    // would give 50 GB and is capped.
    EXPECT_EQ(LowSpaceMonitor::defaultThreshold(150'000'000'000), 15'000'000'000);
    EXPECT_EQ(LowSpaceMonitor::defaultThreshold(1'000'000'000'000), 20'000'000'000);
    EXPECT_EQ(LowSpaceMonitor::defaultThreshold(500'000'000'000), 20'000'000'000);
    // The clear level lies a tenth above the threshold, but at least 1 GB above it. For 20 GB that
    // is 22 GB; for 5 GB a tenth would be 0.5 GB, so the minimum applies and gives 6 GB. The gap
    // keeps a volume that hovers around its threshold from starting new episodes.
    EXPECT_EQ(LowSpaceMonitor::clearLevel(20'000'000'000), 22'000'000'000);
    EXPECT_EQ(LowSpaceMonitor::clearLevel(10'000'000'000), 11'000'000'000);
    EXPECT_EQ(LowSpaceMonitor::clearLevel(50'000'000'000), 55'000'000'000);
    EXPECT_EQ(LowSpaceMonitor::clearLevel(5'000'000'000), 6'000'000'000);
}

// The episode rules over a sequence of checks of one volume with a
// 5,000,000,000-byte threshold (clear level 6,000,000,000) and a six-hour cooldown.
TEST(LowSpaceMonitor, AlertsOncePerEpisodeAndRespectsTheCooldown) {
    LowSpaceMonitor monitor(21600);
    // The monitor is captured by reference, so its state carries over from one check to the next
    // and the order of the lines below matters.
    const auto check = [&](std::int64_t available, Clock::time_point now) {
        return monitor.evaluate({volume("/", 100'000'000'000, available)}, fixedThreshold, now).size();
    };
    EXPECT_EQ(check(4'000'000'000, start), 1u);  // first seen below: alerted at once
    EXPECT_EQ(monitor.states.at("/"), (LowSpaceMonitor::VolumeState{true, start}));
    EXPECT_EQ(check(3'000'000'000, start + hours(1)), 0u);          // same episode
    EXPECT_EQ(check(5'000'000'000, start + hours(2)), 0u);          // exactly at the threshold: still low
    EXPECT_EQ(monitor.lowVolumeKeys(), std::set<std::string>{"/"});
    EXPECT_EQ(check(6'000'000'000, start + hours(2)), 0u);          // exactly at the clear level: cleared
    EXPECT_TRUE(monitor.lowVolumeKeys().empty());
    EXPECT_EQ(check(4'000'000'000, start + hours(3)), 0u);          // new episode within the cooldown
    EXPECT_TRUE(monitor.states.at("/").isLow);
    // The episode is recorded as low, but the silent check does not move the last alert, so the
    // cooldown still runs from the last real one.
    EXPECT_EQ(monitor.states.at("/").lastAlert, start);
    // Seven hours after the alert the cooldown is over, yet nothing is sent: the alert suppressed
    // at hour three is dropped and not postponed. The volume has to clear and fall again first.
    EXPECT_EQ(check(4'000'000'000, start + hours(7)), 0u);          // no alert while that episode lasts
    EXPECT_EQ(check(7'000'000'000, start + hours(8)), 0u);          // cleared again
    EXPECT_EQ(check(4'000'000'000, start + hours(9)), 1u);          // cooldown passed: alerted
    EXPECT_EQ(monitor.states.at("/").lastAlert, start + hours(9));
}

TEST(LowSpaceMonitor, VolumeFirstSeenExactlyAtItsThresholdIsNotLow) {
    LowSpaceMonitor monitor;
    EXPECT_TRUE(monitor.evaluate({volume("/", 100'000'000'000, 5'000'000'000)}, fixedThreshold, start).empty());
    // The volume is still recorded, with a default state: not low and no last alert.
    EXPECT_EQ(monitor.states.at("/"), LowSpaceMonitor::VolumeState{});
    // One byte less is below the threshold, and with no earlier alert there is no cooldown to wait
    // for.
    EXPECT_EQ(monitor.evaluate({volume("/", 100'000'000'000, 4'999'999'999)}, fixedThreshold, start).size(), 1u);
}

TEST(LowSpaceMonitor, CooldownBoundaryAlertsAtExactlyTheCooldown) {
    LowSpaceMonitor monitor(21600);
    // The state is set by hand to a cleared volume last alerted at start, so the cooldown alone
    // decides the result.
    monitor.states["/"] = {false, start};
    EXPECT_TRUE(monitor.evaluate({volume("/", 100, 1)}, fixedThreshold, start + seconds(21599)).empty());
    // The state must be reset, because the check above left the volume marked low, and that alone
    // would suppress the alert.
    monitor.states["/"] = {false, start};
    EXPECT_EQ(monitor.evaluate({volume("/", 100, 1)}, fixedThreshold, start + seconds(21600)).size(), 1u);
}

TEST(LowSpaceMonitor, SkipsEmptyVolumesAndRecordsEveryOtherVolumeSeen) {
    LowSpaceMonitor monitor;
    int thresholdCalls = 0;
    const auto counting = [&](const VolumeInfo& info) {
        ++thresholdCalls;
        return LowSpaceMonitor::defaultThreshold(info.totalCapacity);
    };
    // A copy taken before the check, to show further down that evaluate changed the monitor.
    const LowSpaceMonitor before = monitor;
    const auto alerts = monitor.evaluate({volume("/media/a", 100'000'000'000, 50'000'000'000),
                                          volume("/media/zero", 0, 0),
                                          volume("/media/b", 100'000'000'000, 1'000'000'000),
                                          volume("/media/c", 100'000'000'000, 2'000'000'000, "UUID-C")},
                                         counting, start);
    // Four volumes but three calls: the one with no capacity is skipped before its threshold is
    // asked for.
    EXPECT_EQ(thresholdCalls, 3);
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[0].path, "/media/b");  // in the order given
    EXPECT_EQ(alerts[1].path, "/media/c");
    EXPECT_FALSE(monitor.states.contains("/media/zero"));
    // The threshold for 100 GB is 10 GB, so 50 GB free is not low, but the volume is recorded all
    // the same.
    EXPECT_EQ(monitor.states.at("/media/a"), LowSpaceMonitor::VolumeState{});
    EXPECT_NE(monitor, before);
    // The key is the UUID where there is one and the mount path otherwise.
    EXPECT_EQ(monitor.lowVolumeKeys(), (std::set<std::string>{"/media/b", "UUID-C"}));

    // A volume that gains a UUID starts over under its new key.
    EXPECT_EQ(monitor.evaluate({volume("/media/b", 100'000'000'000, 1'000'000'000, "UUID-B")}, counting,
                               start + hours(1)).size(), 1u);
    EXPECT_TRUE(monitor.states.contains("UUID-B"));
    // The entry under the old path stays. It is marked low but did not hold back the alert,
    // because the state is looked up under the new key.
    EXPECT_TRUE(monitor.states.contains("/media/b"));
}

TEST(LowSpaceMonitor, JsonUsesReferenceDateSecondsAndRoundTrips) {
    LowSpaceMonitor monitor(3600);
    // 978,307,200 is the Unix time of 1 January 2001 UTC, the reference date of the stored format,
    // so this moment has to appear as 100 in the JSON.
    const Clock::time_point alerted = Clock::time_point(seconds(978'307'200 + 100));
    monitor.states["/"] = {true, alerted};
    monitor.states["UUID-X"] = {false, std::nullopt};
    const nlohmann::json json = toJson(monitor);
    EXPECT_EQ(json.at("cooldown"), 3600.0);
    EXPECT_EQ(json.at("states").at("/").at("lastAlert"), 100.0);
    EXPECT_EQ(json.at("states").at("/").at("isLow"), true);
    // A missing last alert is left out and not written as null.
    EXPECT_FALSE(json.at("states").at("UUID-X").contains("lastAlert"));
    // Going through text and back also shows that the numbers survive being printed and parsed.
    EXPECT_EQ(lowSpaceMonitor(nlohmann::json::parse(json.dump())), monitor);
}

TEST(LowSpaceMonitor, JsonDecodingRequiresStatesCooldownAndIsLow) {
    EXPECT_EQ(lowSpaceMonitor(nlohmann::json::parse(R"({"states": {}})")), std::nullopt);
    EXPECT_EQ(lowSpaceMonitor(nlohmann::json::parse(R"({"cooldown": 10})")), std::nullopt);
    EXPECT_EQ(lowSpaceMonitor(nlohmann::json::parse(R"({"states": {"/": {}}, "cooldown": 10})")), std::nullopt);
    // The types are strict: a 1 is not accepted for a boolean here, nor a quoted number for the
    // cooldown below.
    EXPECT_EQ(lowSpaceMonitor(nlohmann::json::parse(R"({"states": {"/": {"isLow": 1}}, "cooldown": 10})")),
              std::nullopt);
    EXPECT_EQ(lowSpaceMonitor(nlohmann::json::parse(R"({"states": {}, "cooldown": "10"})")), std::nullopt);
    // The last alert is the one field that may be missing; it is then read as no alert so far.
    const auto decoded = lowSpaceMonitor(nlohmann::json::parse(R"({"states": {"/": {"isLow": true}}, "cooldown": 10})"));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->states.at("/"), (LowSpaceMonitor::VolumeState{true, std::nullopt}));
    EXPECT_EQ(decoded->cooldown, 10.0);
}

// Preferences held in memory, so that tests can plant a stored state and see what is written. An
// unknown key gives nullopt, as on a first run.
class MemoryPreferences final : public PreferenceValues {
public:
    std::optional<std::string> string(std::string_view key) const override {
        const auto it = values.find(std::string(key));
        return it == values.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    void setString(std::string_view key, std::string value) override {
        // Counted even when the value is the same as before, which is how the tests notice a
        // needless write.
        ++writes;
        values[std::string(key)] = std::move(value);
    }

    std::map<std::string, std::string> values;
    int writes = 0;
};

TEST(LowSpaceMonitor, CheckRestoresWatchesAndWritesBackOnlyChanges) {
    MemoryPreferences preferences;
    // Text that cannot be parsed must lead to a fresh monitor and not to a failure.
    preferences.values["lowSpaceState"] = "not json";
    VolumeInfo root = volume("/", 500'000'000'000, 10'000'000'000);
    root.isRootVolume = true;
    // With one byte free this volume would certainly alert if it were watched, so its absence from
    // the results shows that network volumes are skipped.
    VolumeInfo nas = volume("/mnt/nas", 500'000'000'000, 1);
    nas.isNetwork = true;
    // At 6 GB free the stick is below the 7 GB threshold used further down, but it must stay
    // silent while just the startup volume is watched.
    const VolumeInfo stick = volume("/media/stick", 64'000'000'000, 6'000'000'000);
    const std::vector<VolumeInfo> listed{root, nas, stick};

    // Only the startup volume is watched; its default threshold is 20 GB.
    auto alerts = checkLowSpace(preferences, listed, {false, 0.5}, start);
    // A threshold of 0.5 GB taken literally would leave the 10 GB free well above it. The alert
    // shows that such a small setting falls back to the default.
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].path, "/");
    auto stored = lowSpaceMonitor(nlohmann::json::parse(preferences.values.at("lowSpaceState")));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->cooldown, LowSpaceMonitor::defaultCooldown);
    EXPECT_EQ(stored->states.size(), 1u);

    // Nothing changed: nothing written.
    EXPECT_TRUE(checkLowSpace(preferences, listed, {false, 0.5}, start + hours(1)).empty());
    // The one write is from the first check; the second found the volume still low and had nothing
    // new to store.
    EXPECT_EQ(preferences.writes, 1);

    // All volumes but network ones, with a user threshold of 7 GB.
    alerts = checkLowSpace(preferences, listed, {true, 7}, start + hours(2));
    // The stick alerts because it is seen for the first time and is below 7 GB.
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].path, "/media/stick");
    stored = lowSpaceMonitor(nlohmann::json::parse(preferences.values.at("lowSpaceState")));
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->states.contains("/mnt/nas"));
    EXPECT_FALSE(stored->states.at("/").isLow);  // 10 GB is above the 8 GB clear level of a 7 GB threshold
}

TEST(LowSpaceMonitor, ALastAlertOutOfRangeIsAnUnreadableStateNotAnEndlessCooldown) {
    // Even 1e12 seconds lies more than 30,000 years after the reference date. If such a time were
    // accepted, the cooldown would practically not end.
    for (const char* lastAlert : {"1e300", "-1e300", "1e12"}) {
        SCOPED_TRACE(lastAlert);
        const std::string json =
            std::string(R"({"states": {"/": {"isLow": false, "lastAlert": )") + lastAlert + R"(}}, "cooldown": 21600})";
        // One bad time rejects the whole state, although the other fields are valid.
        EXPECT_EQ(lowSpaceMonitor(nlohmann::json::parse(json)), std::nullopt);

        MemoryPreferences preferences;
        preferences.values["lowSpaceState"] = json;
        VolumeInfo root = volume("/", 500'000'000'000, 10'000'000'000);
        root.isRootVolume = true;
        // With the stored state discarded the volume counts as first seen, so it alerts at once.
        EXPECT_EQ(checkLowSpace(preferences, {root}, {false, 0}, start).size(), 1u);
    }
}

TEST(LowSpaceMonitor, AMountPathThatIsNotUtf8IsStoredAndFoundAgain) {
    // A volume without a UUID is keyed by its mount path, whose bytes may be
    // any; the stored state must still be written and match the next check.
    MemoryPreferences preferences;
    // The byte E9 is not valid UTF-8 in these places, and the JSON library throws by default when
    // asked to write such text. The path therefore needs treatment before it can serve as a key.
    const VolumeInfo odd = volume("/mnt/\xe9t\xe9", 100'000'000'000, 1'000'000'000);
    std::vector<VolumeInfo> alerts;
    ASSERT_NO_THROW(alerts = checkLowSpace(preferences, {odd}, {true, 0}, start));
    ASSERT_EQ(alerts.size(), 1u);
    // The alert carries the original bytes of the path.
    EXPECT_EQ(alerts[0].path, odd.path);
    ASSERT_TRUE(preferences.values.contains("lowSpaceState"));
    // The silence shows that the stored key was matched: a volume not found in the state would
    // count as first seen and alert again.
    EXPECT_TRUE(checkLowSpace(preferences, {odd}, {true, 0}, start + hours(12)).empty());
    EXPECT_EQ(preferences.writes, 1);
}

}  // namespace
}  // namespace kestrune
