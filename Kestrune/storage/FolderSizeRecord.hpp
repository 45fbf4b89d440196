#pragma once

#include <cstdint>
#include <string>

namespace kestrune {

// One folder recorded with a scan: a row of `folder_sizes` without its scan id.
struct FolderSizeRecord {
    std::string path;
    std::int64_t depth = 0;  // below the scanned root, which is 0
    std::int64_t logicalSize = 0;
    std::int64_t allocatedSize = 0;
    std::int64_t fileCount = 0;

    friend bool operator==(const FolderSizeRecord&, const FolderSizeRecord&) = default;
};

}  // namespace kestrune
