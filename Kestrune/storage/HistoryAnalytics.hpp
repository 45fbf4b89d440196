#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "Kestrune/storage/ChangeHotspot.hpp"
#include "Kestrune/storage/FolderChange.hpp"
#include "Kestrune/storage/FolderSizeRecord.hpp"
#include "Kestrune/storage/LargeFileChange.hpp"
#include "Kestrune/storage/VolumeUsagePoint.hpp"

namespace kestrune {

// Pure computations over recorded history: change hotspots between two scans
// and the days until a volume fills up. Every sort is stable. Any thread.
namespace HistoryAnalytics {

// Hotspots of one direction: for each changed child of the root of at least
// `minimumBytes`, the walk descends into the child with the largest change
// while it carries at least `dominance` of its parent's change. Largest
// first, at most `limit`; newLargeFiles is left empty.
[[nodiscard]] std::vector<ChangeHotspot> hotspots(const std::vector<FolderChange>& changes,
                                                  std::string_view rootPath, bool growing,
                                                  std::int64_t minimumBytes, int limit, double dominance);

// Each hotspot gets the files lying anywhere below its folder, largest first.
[[nodiscard]] std::vector<ChangeHotspot> attachLargeFiles(std::vector<ChangeHotspot> hotspots,
                                                          const std::vector<LargeFileChange>& newLargeFiles);

// Largest change first; equal changes keep their order.
void sortByMagnitude(std::vector<FolderChange>& changes);

// The changes between two scans' folder rows, largest first; unchanged
// folders are left out, a folder missing from one side has an absent size.
[[nodiscard]] std::vector<FolderChange> folderChanges(const std::vector<FolderSizeRecord>& olderRows,
                                                      const std::vector<FolderSizeRecord>& newerRows);

struct UsageSample {
    std::chrono::system_clock::time_point date;
    std::int64_t used = 0;
};

// Least-squares growth of the used bytes, in bytes per day; none with fewer
// than two samples or when all were taken at the same instant.
[[nodiscard]] std::optional<double> usageSlope(const std::vector<UsageSample>& samples);

// Days until the last point's free space is used up at the fitted growth;
// none when usage is flat or falling or cannot be fitted.
[[nodiscard]] std::optional<double> daysUntilFull(const std::vector<VolumeUsagePoint>& points);

}  // namespace HistoryAnalytics
}  // namespace kestrune
