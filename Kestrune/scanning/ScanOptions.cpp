/*
 * Works out a scan's defaults from the machine and the root: how many folders to read at once, and
 * which folders to leave out when the root is "/".
 */
#include "Kestrune/scanning/ScanOptions.hpp"

#include <sched.h>
#include <unistd.h>

#include <algorithm>

#include "Kestrune/foundation/PathUtilities.hpp"

namespace kestrune {

std::int64_t ScanOptions::defaultConcurrency() {
    return std::clamp<std::int64_t>(activeProcessors(), 2, 8);
}

std::int64_t ScanOptions::activeProcessors() {
    std::int64_t processors = 0;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) processors = CPU_COUNT(&set);
    // Stands in when the affinity call fails or counts nothing. sysconf may itself return -1,
    // which is why the result is raised to at least 1.
    if (processors <= 0) processors = sysconf(_SC_NPROCESSORS_ONLN);
    return std::max<std::int64_t>(processors, 1);
}

ScanOptions ScanOptions::forRoot(std::string_view rootPath) {
    ScanOptions options;
    if (PathUtilities::standardize(rootPath) == "/") {
        // "/home" is entered: on Linux it holds the users' own files.
        options.excludedPaths = {"/System/Volumes", "/Volumes", "/dev",  "/net",
                                 "/private/var/vm", "/proc",    "/sys", "/run"};
    }
    return options;
}

}  // namespace kestrune
