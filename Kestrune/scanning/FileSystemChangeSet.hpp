#pragma once

#include <cstdint>
#include <ostream>
#include <set>
#include <string>

namespace kestrune {

// What one or more deliveries of a change stream amount to: the folders in
// which something changed, whether only a full rescan can be trusted now, and
// the newest event id seen. A plain value; any thread.
struct FileSystemChangeSet {
    std::set<std::string> changedDirectories;  // standardized, no trailing "/"
    bool requiresFullRescan = false;           // events were lost or subtrees must be read again
    std::uint64_t latestEventID = 0;           // 0 when no event was seen
    // Folders whose changes are not followed, since no watch could be added
    // for them (the system's limit of watched folders was reached); each also
    // asks for a full rescan. Standardized, no trailing "/".
    std::set<std::string> unfollowedDirectories{};

    [[nodiscard]] bool isEmpty() const {
        return changedDirectories.empty() && !requiresFullRescan && latestEventID == 0 &&
               unfollowedDirectories.empty();
    }

    // Union of the folders, either side's full-rescan request, the larger id.
    void merge(const FileSystemChangeSet& other);

    friend bool operator==(const FileSystemChangeSet&, const FileSystemChangeSet&) = default;
};

void PrintTo(const FileSystemChangeSet& set, std::ostream* out);

}  // namespace kestrune
