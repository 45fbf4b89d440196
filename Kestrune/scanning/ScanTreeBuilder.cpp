/*
 * Collects the entries and issues of a scan in flat vectors, then turns each folder's own values
 * into subtree totals. Appending stores names and remembers the indexes of hard-linked entries,
 * which aggregation needs to decide which names add disk space. The totals are added onto the
 * folders' own values, so a second aggregation would count them twice.
 */
#include "Kestrune/scanning/ScanTreeBuilder.hpp"

#include <utility>

#include "Kestrune/scanning/HardLinkCounting.hpp"

namespace kestrune {

std::int32_t ScanTreeBuilder::append(ScanEntry entry) {
    const std::string_view name = entry.name();
    return append(entry, name);
}

std::int32_t ScanTreeBuilder::append(ScanEntry entry, std::string_view name) {
    entry.flags.remove(ScanEntryFlags::duplicateHardLink);
    entry.setName(names.store(name));
    const auto index = static_cast<std::int32_t>(entries.size());
    if (entry.flags.contains(ScanEntryFlags::hardLink)) linkedEntries.push_back(index);
    entries.push_back(entry);
    return index;
}

void ScanTreeBuilder::recordIssue(ScanIssue issue) {
    ++issueCount;
    // After 2000 kept issues, the next one raises only issueCount, so the count can exceed
    // issues.size().
    if (issues.size() < maximumKeptIssues) issues.push_back(std::move(issue));
}

void ScanTreeBuilder::aggregate() {
    HardLinkCounting::markRepeatedNames(entries, linkedEntries, HardLinkCounting::Totals::own);
    // A lone root has no parent to add to, and with no entries size() - 1 would wrap around.
    if (entries.size() < 2) return;
    for (ScanEntry& entry : entries) {
        if (!entry.isDirectory()) {
            entry.fileCount = 0;
            entry.directoryCount = 0;
        }
    }
    // Children come after their parents, so walking backwards completes each
    // folder's totals before they are added to its own parent.
    for (std::size_t i = entries.size() - 1; i >= 1; --i) {
        const ScanEntry& child = entries[i];
        ScanEntry& parent = entries[static_cast<std::size_t>(child.parent)];
        parent.logicalSize += child.logicalSize;
        if (!child.flags.contains(ScanEntryFlags::duplicateHardLink)) parent.allocatedSize += child.allocatedSize;
        if (child.isDirectory()) {
            parent.fileCount += child.fileCount;
            // The extra one is the child folder itself: an empty subfolder adds 0 files and 1
            // folder.
            parent.directoryCount += child.directoryCount + 1;
        } else {
            parent.fileCount += 1;
        }
    }
}

}  // namespace kestrune
