#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Kestrune/foundation/Cancellation.hpp"
#include "Kestrune/foundation/Expected.hpp"
#include "Kestrune/uninstaller/AppFootprintReport.hpp"

namespace kestrune {

// The size on disk of every component of a footprint: it walks folders
// itself (never following links, every name of a file counted as a file and
// its blocks once), keeps each result for `timeToLive` under the item's
// path, device, inode and modification time, measures an item inside a
// folder measured in the same pass only once, and forgets what lies under
// changed folders when told. Shared by reference between threads: one mutex
// guards the cache and no walk or status read runs under it.
class FootprintMeasurer final {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    struct CacheKey {
        std::string path;  // as the caller gave it
        std::int32_t device = 0;
        std::uint64_t inode = 0;
        double modified = 0;
        friend bool operator==(const CacheKey&, const CacheKey&) = default;
    };
    struct Entry {
        SizeMeasurement measurement;
        std::chrono::system_clock::time_point measuredAt;
    };

    // A folder below the measured item on another device (a file system
    // mounted there, a subvolume): walked like the rest, or counted as that
    // folder alone, without its contents, as a scan leaves it.
    enum class OtherDevices { walked, leftOut };

    FootprintMeasurer(Clock now, std::chrono::duration<double> timeToLive,
                      OtherDevices otherDevices = OtherDevices::walked);

    // The report with a measurement on every component; `refresh` names the
    // paths to measure afresh; `progress` (on this thread) receives the report
    // after each newly measured component. A stop gives Cancelled and no report.
    [[nodiscard]] Expected<AppFootprintReport, Cancelled> measure(
        AppFootprintReport report, bool hasFullDiskAccess, const std::unordered_set<std::string>& refresh = {},
        const std::function<void(const AppFootprintReport&)>& progress = {}, const std::stop_token& stop = {});
    // One path, from the cache unless `force`.
    [[nodiscard]] Expected<SizeMeasurement, Cancelled> measurement(const std::string& path, bool force = false,
                                                                   const std::stop_token& stop = {});
    // Separate member paths, each by its own status (folders not walked); not cached.
    [[nodiscard]] static Expected<SizeMeasurement, Cancelled> measureMembers(const std::vector<std::string>& paths,
                                                                             const std::stop_token& stop = {});
    // When the path's still valid measurement was made; none otherwise.
    [[nodiscard]] std::optional<std::chrono::system_clock::time_point> measuredAt(const std::string& path) const;
    // Forgets every measurement of a path that lies within one of `paths`
    // or contains one.
    void invalidate(const std::vector<std::string>& paths);
    void clear();

private:
    struct KeyHash {
        std::size_t operator()(const CacheKey& key) const noexcept;
    };
    [[nodiscard]] bool isFresh(const Entry& entry) const;

    Clock m_now;
    std::chrono::duration<double> m_timeToLive;
    OtherDevices m_otherDevices;
    mutable std::mutex m_lock;
    std::unordered_map<CacheKey, Entry, KeyHash> m_cache;  // guarded by m_lock
};

// The sums a measured report gives for a selection: the application's own
// size, what removing the chosen items would free, what is shared, and how
// many items are unmeasured or only loosely linked. Hard-linked files count
// once per sum. A plain value.
struct FootprintTotals {
    int components = 0;
    int files = 0;
    bool filesAreMinimum = false;
    std::int64_t appLogical = 0;
    std::int64_t appAllocated = 0;
    bool appIsMinimum = false;
    std::int64_t reclaimable = 0;
    bool reclaimableIsMinimum = false;
    std::int64_t shared = 0;
    bool sharedIsMinimum = false;
    int unmeasured = 0;
    int unlinked = 0;

    FootprintTotals() = default;
    FootprintTotals(const AppFootprintReport& report, const std::unordered_set<std::string>& selection);

    friend bool operator==(const FootprintTotals&, const FootprintTotals&) = default;
};

}  // namespace kestrune
