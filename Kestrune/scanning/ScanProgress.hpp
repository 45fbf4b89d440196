#pragma once

#include <cstdint>
#include <string>

namespace kestrune {

// The running counters a scan reports while it works. A fresh value has every
// count 0. A plain value, copied to whichever thread shows it.
struct ScanProgress {
    std::int64_t filesScanned = 0;        // entries not queued for reading, incl. folders not entered
    std::int64_t directoriesScanned = 0;  // folders whose reading came back, the root included
    std::int64_t bytesScanned = 0;        // logical bytes of the entries in filesScanned
    std::int64_t issueCount = 0;          // folders whose listing failed
    std::string currentPath;              // the folder handled last; the root in the final report
    double elapsed = 0;                   // seconds since the start, monotonic
    bool isPaused = false;                // true in the report made on pausing

    friend bool operator==(const ScanProgress&, const ScanProgress&) = default;
};

}  // namespace kestrune
