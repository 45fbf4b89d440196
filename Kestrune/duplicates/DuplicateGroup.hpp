#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Kestrune/duplicates/DuplicateCandidate.hpp"

namespace kestrune {

// One set of files with identical content: one file per distinct device and
// inode in ascending path order, and the further names of those files that
// are hard links (never counted as copies). Its identity is the digest.
struct DuplicateGroup {
    std::string hash;  // SHA-256 of the content, 64 lower-case hex digits
    std::int64_t size = 0;
    std::vector<DuplicateCandidate> files;
    std::vector<std::string> hardLinkedPaths;

    [[nodiscard]] const std::string& id() const { return hash; }
    [[nodiscard]] int copyCount() const { return static_cast<int>(files.size()); }
    // What removing every copy but one frees, in logical bytes.
    [[nodiscard]] std::int64_t reclaimableBytes() const {
        return files.empty() ? 0 : static_cast<std::int64_t>(files.size() - 1) * size;
    }

    friend bool operator==(const DuplicateGroup&, const DuplicateGroup&) = default;
};

}  // namespace kestrune
