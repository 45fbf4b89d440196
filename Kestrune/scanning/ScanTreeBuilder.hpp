#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "Kestrune/scanning/NameStorage.hpp"
#include "Kestrune/scanning/ScanEntry.hpp"
#include "Kestrune/scanning/ScanIssue.hpp"

namespace kestrune {

// The mutable companion of a ScanTree: a scan appends entries and issues,
// then aggregates once and hands the parts to the tree's constructor. Owned
// by the one task that builds; never shared. A copy (for a live snapshot)
// shares the names stored so far and is independent afterwards.
struct ScanTreeBuilder {
    // Identity of a file for counting a hard-linked file's space once.
    struct InodeKey {
        std::int32_t device = 0;
        std::uint64_t inode = 0;
        friend bool operator==(const InodeKey&, const InodeKey&) = default;
    };
    struct InodeKeyHash {
        std::size_t operator()(const InodeKey& key) const noexcept {
            return std::hash<std::uint64_t>{}(key.inode ^ (static_cast<std::uint64_t>(key.device) << 40));
        }
    };

    // Issues kept; later ones are only counted in issueCount.
    static constexpr std::size_t maximumKeptIssues = 2000;

    std::vector<ScanEntry> entries;
    std::vector<ScanIssue> issues;
    std::int64_t issueCount = 0;
    // Entries carrying hardLink, in append order: aggregation decides which
    // name of each file counts its blocks.
    std::vector<std::int32_t> linkedEntries;
    NameStorage names;  // holds the names of `entries`

    // Copies the entry's name into `names`, drops a duplicateHardLink mark the
    // entry already carries, notes a hard-linked file in linkedEntries, and
    // returns the new entry's index.
    std::int32_t append(ScanEntry entry);
    // The same, naming the entry `name` instead of the name it has.
    std::int32_t append(ScanEntry entry, std::string_view name);

    // Counts the issue, keeping it while fewer than maximumKeptIssues are kept.
    void recordIssue(ScanIssue issue);

    // Marks every name of a hard-linked file but the counted one (see
    // HardLinkCounting) as duplicateHardLink, then rolls sizes and counts up
    // to every folder, once, after the last append, while folders hold only
    // their own values. A repeated hard link adds its logical size to each
    // folder but its allocated size nowhere.
    void aggregate();
};

}  // namespace kestrune
