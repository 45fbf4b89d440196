#pragma once

#include <cstdint>
#include <vector>

#include "Kestrune/storage/FolderChange.hpp"
#include "Kestrune/storage/LargeFileChange.hpp"

namespace kestrune {

// A folder that explains most of a growth (or a shrink) between two scans,
// with its largest subfolders that changed the same way (at most 3, largest
// first) and the new large files anywhere below it (largest first).
struct ChangeHotspot {
    FolderChange change;
    std::vector<FolderChange> contributors;
    std::vector<LargeFileChange> newLargeFiles;

    [[nodiscard]] std::int64_t newLargeFilesBytes() const {
        std::int64_t total = 0;
        for (const LargeFileChange& file : newLargeFiles) total += file.newSize.value_or(0);
        return total;
    }

    friend bool operator==(const ChangeHotspot&, const ChangeHotspot&) = default;
};

}  // namespace kestrune
