#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// How one scan runs. A plain value; the defaults are those the application
// uses: stay on the root's device, nothing excluded, as many concurrent folder
// readings as active processors (2 to 8), progress ten times a second and a
// live snapshot at most once a second.
struct ScanOptions {
    bool staysOnDevice = true;
    std::vector<std::string> excludedPaths;  // folders not entered, as whole standardized paths
    std::int64_t maxConcurrency = defaultConcurrency();
    double progressInterval = 0.1;  // seconds
    double snapshotInterval = 1.0;  // seconds

    // The defaults; a scan of "/" also leaves out the pseudo file systems,
    // other mounts and swap that hold nothing of the user's.
    [[nodiscard]] static ScanOptions forRoot(std::string_view rootPath);

    // Processors this process may run on, clamped to 2...8; asked each time.
    [[nodiscard]] static std::int64_t defaultConcurrency();
    // Processors this process may run on; asked each time.
    [[nodiscard]] static std::int64_t activeProcessors();

    friend bool operator==(const ScanOptions&, const ScanOptions&) = default;
};

}  // namespace kestrune
