#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Kestrune/foundation/ItemKey.hpp"
#include "Kestrune/organizer/Instant.hpp"

namespace kestrune {

// One regular file as the organizer sees it when planning: everything the
// matcher and the rename template read, so neither touches the disk.
// A plain value.
struct RuleSubject {
    std::string path;  // absolute, standardized
    std::string name;  // last component of the path as it was listed
    std::int64_t size = 0;
    Instant created;
    Instant modified;
    // The device and inode the file had when listed, which a run requires
    // of the file it moves; none when not known.
    std::optional<ItemKey> identity;

    RuleSubject() = default;
    // Stores the path standardized and the name from the path as given.
    RuleSubject(std::string_view path, std::int64_t size, Instant created, Instant modified);

    friend bool operator==(const RuleSubject&, const RuleSubject&) = default;
};

}  // namespace kestrune
