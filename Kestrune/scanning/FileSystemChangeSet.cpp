/*
 * Folds one change set into another in place and prints a set as a single line of text. Each merge
 * step gives the same result in either order, and the folder sets are sorted and free of
 * duplicates, so neither a series of merges nor its printed form depends on the order of delivery.
 */
#include "Kestrune/scanning/FileSystemChangeSet.hpp"

#include <algorithm>

namespace kestrune {

void FileSystemChangeSet::merge(const FileSystemChangeSet& other) {
    changedDirectories.insert(other.changedDirectories.begin(), other.changedDirectories.end());
    requiresFullRescan = requiresFullRescan || other.requiresFullRescan;
    latestEventID = std::max(latestEventID, other.latestEventID);
    unfollowedDirectories.insert(other.unfollowedDirectories.begin(), other.unfollowedDirectories.end());
}

void PrintTo(const FileSystemChangeSet& set, std::ostream* out) {
    *out << "{folders: [";
    const char* separator = "";
    for (const std::string& folder : set.changedDirectories) {
        *out << separator << '"' << folder << '"';
        separator = ", ";
    }
    *out << "], requiresFullRescan: " << (set.requiresFullRescan ? "true" : "false")
         << ", latestEventID: " << set.latestEventID;
    if (!set.unfollowedDirectories.empty()) {
        *out << ", unfollowed: [";
        // Emptied again so the second list does not open with the comma left over from the first.
        separator = "";
        for (const std::string& folder : set.unfollowedDirectories) {
            *out << separator << '"' << folder << '"';
            separator = ", ";
        }
        *out << ']';
    }
    *out << '}';
}

}  // namespace kestrune
