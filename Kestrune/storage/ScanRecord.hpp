#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace kestrune {

// One recorded scan: a row of `scans`. A plain value; any thread.
struct ScanRecord {
    std::int64_t id = 0;
    std::string rootPath;
    std::optional<std::string> volumeID;
    std::chrono::system_clock::time_point date;
    double duration = 0;  // seconds
    std::int64_t logicalSize = 0;
    std::int64_t allocatedSize = 0;
    std::int64_t fileCount = 0;
    std::int64_t directoryCount = 0;
    std::int64_t issueCount = 0;
    bool wasIncremental = false;

    friend bool operator==(const ScanRecord&, const ScanRecord&) = default;
};

}  // namespace kestrune
