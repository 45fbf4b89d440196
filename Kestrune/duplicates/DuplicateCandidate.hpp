#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

#include "Kestrune/foundation/ItemKey.hpp"

namespace kestrune {

struct FileStat;

// One file taking part in a duplicate search, as the scan (or a status read)
// saw it: the identity and state every later read is checked against. Its
// identity is the path. A plain value.
struct DuplicateCandidate {
    std::string path;
    std::int64_t size = 0;           // logical bytes
    std::int64_t allocatedSize = 0;  // bytes on disk
    double modified = 0;             // seconds since 1970, as FileStat gives it
    double created = 0;
    std::uint64_t inode = 0;
    std::int32_t device = 0;
    std::uint16_t linkCount = 0;
    bool isDataless = false;  // content not on this disk
    bool isReadOnly = false;  // on a volume mounted read-only: it can only stay

    [[nodiscard]] const std::string& id() const { return path; }
    [[nodiscard]] ItemKey key() const { return {device, inode}; }

    // The candidate for the item at `path` as it is now, read without
    // following a link; none when it cannot be examined or is no regular file.
    [[nodiscard]] static std::optional<DuplicateCandidate> atPath(const std::string& path);
    [[nodiscard]] static DuplicateCandidate fromStat(std::string path, const FileStat& status);

    friend bool operator==(const DuplicateCandidate&, const DuplicateCandidate&) = default;
};

void PrintTo(const DuplicateCandidate& candidate, std::ostream* stream);

}  // namespace kestrune

template <>
struct std::hash<kestrune::DuplicateCandidate> {
    std::size_t operator()(const kestrune::DuplicateCandidate& candidate) const noexcept;
};
