#pragma once

#include <algorithm>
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
    // What removing every copy but one frees, in logical bytes. A copy on a
    // read-only volume can only stay: it is never counted as freed.
    [[nodiscard]] std::int64_t reclaimableBytes() const {
        if (files.empty()) return 0;
        std::size_t movable = 0;
        for (const DuplicateCandidate& file : files) movable += file.isReadOnly ? 0 : 1;
        return static_cast<std::int64_t>(std::min(files.size() - 1, movable)) * size;
    }

    friend bool operator==(const DuplicateGroup&, const DuplicateGroup&) = default;
};

}  // namespace kestrune
