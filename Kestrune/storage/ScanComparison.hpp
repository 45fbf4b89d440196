#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "Kestrune/storage/ChangeHotspot.hpp"
#include "Kestrune/storage/FolderChange.hpp"
#include "Kestrune/storage/LargeFileChange.hpp"
#include "Kestrune/storage/ScanRecord.hpp"

namespace kestrune {

// What changed between two recorded scans of one folder: every folder and
// large-file change as given, plus the growth and shrink hotspots found in
// them. A plain value; any thread.
struct ScanComparison {
    ScanRecord older;
    ScanRecord newer;
    std::vector<FolderChange> folderChanges;
    std::vector<ChangeHotspot> growing;    // largest first, at most the limit
    std::vector<ChangeHotspot> shrinking;  // largest first, at most the limit
    std::vector<LargeFileChange> largeFiles;

    // `older` must be the earlier scan; `folderChanges` one entry per folder
    // whose size differs. Hotspots use a dominance of 0.7.
    [[nodiscard]] static ScanComparison make(ScanRecord older, ScanRecord newer,
                                             std::vector<FolderChange> folderChanges,
                                             std::vector<LargeFileChange> largeFiles, std::int64_t minimumBytes,
                                             int limit);

    [[nodiscard]] std::vector<LargeFileChange> addedLargeFiles() const;    // by new size, largest first
    [[nodiscard]] std::vector<LargeFileChange> removedLargeFiles() const;  // by old size, largest first
    [[nodiscard]] std::vector<LargeFileChange> resizedLargeFiles() const;  // by size of change, largest first
    [[nodiscard]] std::int64_t logicalDelta() const { return newer.logicalSize - older.logicalSize; }
    [[nodiscard]] std::int64_t allocatedDelta() const { return newer.allocatedSize - older.allocatedSize; }
    [[nodiscard]] double interval() const {  // seconds from the older scan to the newer
        return std::chrono::duration<double>(newer.date - older.date).count();
    }
    // Some items of either scan could not be read, so a folder missing from
    // one scan may only have been unreadable.
    [[nodiscard]] bool isPartial() const { return older.issueCount > 0 || newer.issueCount > 0; }
    // No hotspots, a total change below `bytes` and no large file resized.
    [[nodiscard]] bool isUnchanged(std::int64_t bytes) const;

    friend bool operator==(const ScanComparison&, const ScanComparison&) = default;
};

}  // namespace kestrune
