#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace kestrune {

// One large file of a scan: a row of `large_files` without its scan id. The
// size is the logical size, although files were chosen by allocated size.
struct LargeFileRecord {
    std::string path;
    std::int64_t size = 0;
    std::chrono::system_clock::time_point modified;

    friend bool operator==(const LargeFileRecord&, const LargeFileRecord&) = default;
};

}  // namespace kestrune
