#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace kestrune {

// One sample of a volume's capacity: a row of `volume_usage` without its row
// id. `used` is total minus the space available for important usage, at least 0.
struct VolumeUsagePoint {
    std::string volumeID;
    std::string volumeName;
    std::chrono::system_clock::time_point date;
    std::int64_t total = 0;
    std::int64_t used = 0;
    std::int64_t free = 0;

    friend bool operator==(const VolumeUsagePoint&, const VolumeUsagePoint&) = default;
};

}  // namespace kestrune
