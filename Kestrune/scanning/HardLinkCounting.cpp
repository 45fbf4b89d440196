/*
 * Decides which one of a file's several names counts towards folder sizes and flags the others as
 * repeats. Entries are grouped by inode and device, and in each group the name with the smallest
 * path stays unflagged, so the choice does not depend on the order of the entries. With aggregated
 * totals, a changed flag also corrects the sizes of the folders above it, so the marks can be
 * worked out again on a tree that already has some.
 */
#include "Kestrune/scanning/HardLinkCounting.hpp"

#include <algorithm>
#include <string>
#include <string_view>

namespace kestrune::HardLinkCounting {
namespace {

struct Name {
    std::uint64_t inode;
    std::int32_t device;
    std::int32_t index;
};

// The entry's path below the root, names joined by "/". Every name shares the
// root's own path in front, so these compare as the full paths do.
void spellBelowRoot(std::span<const ScanEntry> entries, std::int32_t index, std::vector<std::string_view>& names,
                    std::string& path) {
    names.clear();
    // Index 0, the root, ends the walk, so its name stays out of the path.
    for (std::int32_t i = index; i > 0; i = entries[static_cast<std::size_t>(i)].parent) {
        names.push_back(entries[static_cast<std::size_t>(i)].name());
    }
    path.clear();
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
        if (!path.empty()) path += '/';
        path += *name;
    }
}

void setMark(std::span<ScanEntry> entries, std::int32_t index, bool repeated, Totals totals) {
    ScanEntry& entry = entries[static_cast<std::size_t>(index)];
    // An unchanged mark must leave the totals alone, or the same size would be taken off or added
    // twice.
    if (entry.flags.contains(ScanEntryFlags::duplicateHardLink) == repeated) return;
    if (repeated) {
        entry.flags.insert(ScanEntryFlags::duplicateHardLink);
    } else {
        entry.flags.remove(ScanEntryFlags::duplicateHardLink);
    }
    if (totals == Totals::own) return;
    // Flagging a name of 4096 bytes takes 4096 from each folder up to the root, and clearing it
    // adds them back. The entry keeps its own size.
    const std::int64_t change = repeated ? -entry.allocatedSize : entry.allocatedSize;
    for (std::int32_t above = entry.parent; above >= 0; above = entries[static_cast<std::size_t>(above)].parent) {
        entries[static_cast<std::size_t>(above)].allocatedSize += change;
    }
}

}  // namespace

void markRepeatedNames(std::span<ScanEntry> entries, std::span<const std::int32_t> names, Totals totals) {
    std::vector<Name> byFile;
    byFile.reserve(names.size());
    for (const std::int32_t index : names) {
        const ScanEntry& entry = entries[static_cast<std::size_t>(index)];
        byFile.push_back({entry.inode, entry.device, index});
    }
    // Sorting 16-byte keys keeps the entries themselves out of the comparisons.
    std::sort(byFile.begin(), byFile.end(), [](const Name& a, const Name& b) {
        if (a.inode != b.inode) return a.inode < b.inode;
        if (a.device != b.device) return a.device < b.device;
        return a.index < b.index;
    });
    byFile.erase(std::unique(byFile.begin(), byFile.end(),
                             [](const Name& a, const Name& b) { return a.index == b.index; }),
                 byFile.end());

    std::vector<std::string_view> components;
    std::string first;
    std::string candidate;
    for (auto group = byFile.begin(); group != byFile.end();) {
        const auto end = std::find_if(group, byFile.end(), [&](const Name& name) {
            return name.inode != group->inode || name.device != group->device;
        });
        std::int32_t counted = group->index;
        if (end - group > 1) {
            spellBelowRoot(entries, counted, components, first);
            for (auto name = group + 1; name != end; ++name) {
                spellBelowRoot(entries, name->index, components, candidate);
                // With "b/x" held first and "a/y" next, "a/y" is smaller and becomes the counted
                // name.
                if (candidate < first) {
                    first.swap(candidate);
                    counted = name->index;
                }
            }
        }
        // The counted name may still carry the flag from an earlier run in which another name came
        // first, or from when it was not the only one.
        setMark(entries, counted, false, totals);
        for (auto name = group; name != end; ++name) {
            if (name->index != counted) setMark(entries, name->index, true, totals);
        }
        group = end;
    }
}

void markRepeatedNames(std::span<ScanEntry> entries) {
    std::vector<std::int32_t> names;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].flags.contains(ScanEntryFlags::hardLink)) names.push_back(static_cast<std::int32_t>(i));
    }
    // Folder totals must already agree with the flags as they stand, since only differences are
    // applied to them.
    markRepeatedNames(entries, names, Totals::aggregated);
}

}  // namespace kestrune::HardLinkCounting
