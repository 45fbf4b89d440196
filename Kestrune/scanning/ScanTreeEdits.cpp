#include <fcntl.h>

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Kestrune/foundation/FileStat.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Kestrune/scanning/DirectoryReader.hpp"
#include "Kestrune/scanning/FileScanner.hpp"
#include "Kestrune/scanning/HardLinkCounting.hpp"
#include "Kestrune/scanning/ScanOptions.hpp"
#include "Kestrune/scanning/ScanTree.hpp"
#include "Kestrune/scanning/ScanTreeBuilder.hpp"

namespace kestrune {

namespace {

// Space an entry adds to its folder: a repeated hard link adds none.
std::int64_t countedAllocation(const ScanEntry& entry) {
    return entry.flags.contains(ScanEntryFlags::duplicateHardLink) ? 0 : entry.allocatedSize;
}

struct Differences {
    std::int64_t logicalSize = 0;
    std::int64_t allocatedSize = 0;
    std::int32_t fileCount = 0;
    std::int32_t directoryCount = 0;

    // Adds (sign 1) or removes (sign -1) one child entry with its subtree.
    void account(const ScanEntry& child, int sign) {
        logicalSize += sign * child.logicalSize;
        allocatedSize += sign * countedAllocation(child);
        if (child.isDirectory()) {
            fileCount += sign * child.fileCount;
            directoryCount += sign * (child.directoryCount + 1);
        } else {
            fileCount += sign;
        }
    }
};

// The tree being edited: every field of the source, changed by appending.
class SubtreeRebuild {
public:
    SubtreeRebuild(ScanTree::Parts& parts, const ScanEntryRules& rules) : m_parts(parts), m_rules(rules) {}

    ~SubtreeRebuild() { m_parts.names.adopt(m_reader.names); }
    SubtreeRebuild(const SubtreeRebuild&) = delete;
    SubtreeRebuild& operator=(const SubtreeRebuild&) = delete;

    // The entry at a standardized path through the current child lists.
    std::optional<std::int32_t> locate(const std::string& path) const {
        return ScanTree::locate(path, m_parts.rootPath, m_parts.entries, m_parts.childStart, m_parts.childCount,
                                m_parts.childIndex);
    }

    // Decides again which name counts each file whose names changed, once
    // every folder is listed: the folders above a name that gains or loses
    // the count gain or lose its blocks.
    // Names in folders that were not listed carry their file's old status:
    // it is read again for every name of a file that gained or lost one.
    void finish() {
        if (m_changedLinks.empty()) return;
        std::vector<std::int32_t> names;
        for (const ScanTreeBuilder::InodeKey& key : m_changedLinks) {
            const auto found = m_linkNames.find(key);
            if (found != m_linkNames.end()) names.insert(names.end(), found->second.begin(), found->second.end());
        }
        // A file that gained its second name: its first was no hard link yet.
        std::vector<std::int32_t> toVisit{0};
        while (!toVisit.empty()) {
            const std::int32_t index = toVisit.back();
            toVisit.pop_back();
            const ScanEntry& item = entry(index);
            if (item.isFile() && !item.flags.contains(ScanEntryFlags::hardLink) &&
                m_changedLinks.contains({item.device, item.inode})) {
                names.push_back(index);
            }
            for (const std::int32_t child : children(index)) toVisit.push_back(child);
        }
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        for (const std::int32_t index : names) restatLinkedName(index);
        HardLinkCounting::markRepeatedNames(m_parts.entries, names, HardLinkCounting::Totals::aggregated);
        m_changedLinks.clear();
    }

    // Whether some entry left the child lists and stays behind, unreachable.
    [[nodiscard]] bool droppedEntries() const { return m_droppedEntries; }

    void relist(const std::string& path) {
        const std::optional<std::int32_t> located = locate(path);
        if (!located || !entry(*located).isDirectory()) return;
        const std::int32_t folder = *located;
        // The folder's status before its listing: a change between the two then
        // leaves an older time in the tree than on disk, so its report is not
        // taken for this refresh's own.
        const auto folderStatus = readStatusBelow(AT_FDCWD, path);
        DirectoryReadResult listing = readDirectory(path, {}, nullptr, UnreadableItems::kept);
        if (!listing) return;  // the folder and its subtree stay as they were

        std::unordered_map<std::string_view, std::int32_t> previous;
        for (const std::int32_t child : children(folder)) previous[entry(child).name()] = child;

        Differences differences;
        std::vector<std::int32_t> newChildren;
        newChildren.reserve(listing->size());
        const ScanEntryFlags folderFlags = entry(folder).flags;
        for (const RawDirectoryEntry& item : *listing) {
            const auto old = previous.find(item.nameOnDisk());
            // An item unreadable now, or whose status could not be read
            // before, is made again whole.
            if (old == previous.end() || item.statusError != 0 || statusUnread(entry(old->second)) ||
                entry(old->second).isDirectory() != item.stat.isDirectory()) {
                const std::int32_t added = appendNewItem(item, path, folder, folderFlags);
                newChildren.push_back(added);
                differences.account(entry(added), 1);
                continue;
            }
            const std::int32_t kept = old->second;
            previous.erase(old);
            newChildren.push_back(kept);
            // A folder that still exists keeps its subtree: only named folders are listed again.
            if (entry(kept).isDirectory()) continue;
            refreshFile(kept, item, path, folder, folderFlags, differences);
        }
        for (const auto& [name, gone] : previous) {
            forgetLinkNames(gone);
            differences.account(entry(gone), -1);
        }
        if (!previous.empty()) m_droppedEntries = true;

        m_parts.childStart[static_cast<std::size_t>(folder)] = static_cast<std::int32_t>(m_parts.childIndex.size());
        m_parts.childCount[static_cast<std::size_t>(folder)] = static_cast<std::int32_t>(newChildren.size());
        m_parts.childIndex.insert(m_parts.childIndex.end(), newChildren.begin(), newChildren.end());

        ScanEntry& folderEntry = mutableEntry(folder);
        folderEntry.flags.remove(ScanEntryFlags::unreadable);
        if (folderStatus) folderEntry.modified = folderStatus->modified;

        for (std::int32_t index = folder; index >= 0; index = entry(index).parent) {
            ScanEntry& ancestor = mutableEntry(index);
            ancestor.logicalSize += differences.logicalSize;
            ancestor.allocatedSize += differences.allocatedSize;
            ancestor.fileCount += differences.fileCount;
            ancestor.directoryCount += differences.directoryCount;
        }
    }

private:
    const ScanEntry& entry(std::int32_t index) const { return m_parts.entries[static_cast<std::size_t>(index)]; }

    // An item listed whose status could not be read: every item read has a link.
    static bool statusUnread(const ScanEntry& item) {
        return item.flags.contains(ScanEntryFlags::unreadable) && item.linkCount == 0;
    }

    // The entry for a listed item by the full scan's rules.
    ScanEntryRules::Made madeFrom(const RawDirectoryEntry& item, std::string_view folderPath, std::int32_t parent,
                              ScanEntryFlags parentFlags, std::string& itemPath) const {
        if (item.statusError != 0) {
            return {ScanEntryRules::unreadableEntry(item.nameOnDisk(), item.listed, item.stat.device, parent,
                                                    parentFlags),
                    false, nullptr};
        }
        return m_rules.entryFor(item.nameOnDisk(), item.stat, folderPath, parent, parentFlags, itemPath);
    }
    ScanEntry& mutableEntry(std::int32_t index) { return m_parts.entries[static_cast<std::size_t>(index)]; }

    std::span<const std::int32_t> children(std::int32_t index) const {
        const auto i = static_cast<std::size_t>(index);
        return std::span<const std::int32_t>(m_parts.childIndex)
            .subspan(static_cast<std::size_t>(m_parts.childStart[i]), static_cast<std::size_t>(m_parts.childCount[i]));
    }

    // A non-folder that stays: left alone when size, allocation, modification
    // time and link count are unchanged, else rewritten in place under its
    // name. A name of a hard-linked file whose other names went away changes
    // in its link count alone, and is no longer a hard link.
    void refreshFile(std::int32_t kept, const RawDirectoryEntry& item, const std::string& folderPath,
                     std::int32_t folder, ScanEntryFlags folderFlags, Differences& differences) {
        ScanEntry& old = mutableEntry(kept);
        if (old.logicalSize == item.stat.size && old.allocatedSize == item.stat.allocatedSize &&
            old.modified == item.stat.modified && old.linkCount == item.stat.linkCount) {
            return;
        }
        std::string itemPath;
        const ScanEntryRules::Made made =
            m_rules.entryFor(item.nameOnDisk(), item.stat, folderPath, folder, folderFlags, itemPath);
        ScanEntryFlags flags = made.entry.flags;
        // A name that was not counted stays so until its file's names are judged again.
        if (old.flags.contains(ScanEntryFlags::duplicateHardLink) && flags.contains(ScanEntryFlags::hardLink)) {
            flags.insert(ScanEntryFlags::duplicateHardLink);
        }
        const std::int64_t oldAllocation = countedAllocation(old);
        if (old.flags.contains(ScanEntryFlags::hardLink) || flags.contains(ScanEntryFlags::hardLink)) {
            // The item may now be another file: its name moves to that file's names.
            ensureLinkNames();
            if (old.flags.contains(ScanEntryFlags::hardLink)) leaveLinkNames(kept);
            if (flags.contains(ScanEntryFlags::hardLink)) joinLinkNames(kept, {made.entry.device, made.entry.inode});
        }
        differences.logicalSize += made.entry.logicalSize - old.logicalSize;
        old.flags = flags;
        old.logicalSize = made.entry.logicalSize;
        old.allocatedSize = made.entry.allocatedSize;
        old.modified = made.entry.modified;
        old.created = made.entry.created;
        old.inode = made.entry.inode;
        old.device = made.entry.device;
        old.linkCount = made.entry.linkCount;
        differences.allocatedSize += countedAllocation(old) - oldAllocation;
    }

    // Reads the status of a name again, correcting the folders above it by
    // the difference; whether it is counted is judged afterwards. A name that
    // no longer stands for its file is left as it is.
    void restatLinkedName(std::int32_t index) {
        std::vector<std::string_view> components;
        for (std::int32_t i = index; i > 0; i = entry(i).parent) components.push_back(entry(i).name());
        std::string path = m_parts.rootPath;
        for (auto name = components.rbegin(); name != components.rend(); ++name) {
            path = PathUtilities::joined(path, *name);
        }
        const Expected<FileStat, int> status = readStatusBelow(AT_FDCWD, path);
        ScanEntry& item = mutableEntry(index);
        if (!status || status->inode != item.inode || status->device != item.device) return;
        std::string unused;
        const ScanEntryRules::Made made =
            m_rules.entryFor(item.name(), *status, {}, item.parent, entry(item.parent).flags, unused);
        const std::int64_t oldAllocation = countedAllocation(item);
        const std::int64_t logicalChange = made.entry.logicalSize - item.logicalSize;
        const bool repeated = item.flags.contains(ScanEntryFlags::duplicateHardLink);
        item.flags = made.entry.flags;
        if (repeated) item.flags.insert(ScanEntryFlags::duplicateHardLink);
        item.logicalSize = made.entry.logicalSize;
        item.allocatedSize = made.entry.allocatedSize;
        item.modified = made.entry.modified;
        item.created = made.entry.created;
        item.linkCount = made.entry.linkCount;
        const std::int64_t allocationChange = countedAllocation(item) - oldAllocation;
        for (std::int32_t above = item.parent; above >= 0; above = entry(above).parent) {
            ScanEntry& folder = mutableEntry(above);
            folder.logicalSize += logicalChange;
            folder.allocatedSize += allocationChange;
        }
    }

    // Reads a new item and everything below it by the full scan's rules, rolls
    // its sizes up and appends it with child lists of its own; returns the
    // index of the item's entry. Hard links count once within this read, and
    // across the tree once the edit is finished; a folder that cannot be
    // listed is only marked: the tree's issues are those of its scan.
    std::int32_t appendNewItem(const RawDirectoryEntry& item, const std::string& folderPath, std::int32_t folder,
                               ScanEntryFlags folderFlags) {
        m_reader.entries.clear();
        m_reader.linkedEntries.clear();
        std::string itemPath;
        const ScanEntryRules::Made top = madeFrom(item, folderPath, -1, folderFlags, itemPath);
        m_reader.append(top.entry, item.nameOnDisk());
        std::vector<std::pair<std::string, std::int32_t>> toRead;
        if (top.enter) toRead.emplace_back(std::move(itemPath), 0);
        while (!toRead.empty()) {
            auto [path, index] = std::move(toRead.back());
            toRead.pop_back();
            const DirectoryReadResult listing = readDirectory(path, {}, nullptr, UnreadableItems::kept);
            if (!listing) {
                m_reader.entries[static_cast<std::size_t>(index)].flags.insert(ScanEntryFlags::unreadable);
                continue;
            }
            for (const RawDirectoryEntry& child : *listing) {
                const ScanEntryFlags parentFlags = m_reader.entries[static_cast<std::size_t>(index)].flags;
                std::string childPath;
                const ScanEntryRules::Made childMade = madeFrom(child, path, index, parentFlags, childPath);
                const std::int32_t added = m_reader.append(childMade.entry, child.nameOnDisk());
                if (childMade.enter) toRead.emplace_back(std::move(childPath), added);
            }
        }
        m_reader.aggregate();
        // Gathered before the new names join, which the walk could not reach yet.
        if (!m_reader.linkedEntries.empty()) ensureLinkNames();
        const std::int32_t base = appendBlock(folder);
        for (const std::int32_t read : m_reader.linkedEntries) {
            const std::int32_t index = base + read;
            joinLinkNames(index, {entry(index).device, entry(index).inode});
        }
        return base;
    }

    // The tree's reachable names of hard-linked files by identity, gathered
    // once an edit first meets a hard link: the edit reads only some folders,
    // so only these say which names a file has elsewhere.
    void ensureLinkNames() {
        if (m_linkNamesGathered) return;
        m_linkNamesGathered = true;
        std::vector<std::int32_t> toVisit{0};
        while (!toVisit.empty()) {
            const std::int32_t index = toVisit.back();
            toVisit.pop_back();
            const ScanEntry& item = entry(index);
            if (item.flags.contains(ScanEntryFlags::hardLink)) m_linkNames[{item.device, item.inode}].push_back(index);
            for (const std::int32_t child : children(index)) toVisit.push_back(child);
        }
    }

    // A name joins or leaves its file's names; the file is judged again once
    // the edit is finished.
    void joinLinkNames(std::int32_t index, ScanTreeBuilder::InodeKey key) {
        m_linkNames[key].push_back(index);
        m_changedLinks.insert(key);
    }
    void leaveLinkNames(std::int32_t index) {
        const ScanTreeBuilder::InodeKey key{entry(index).device, entry(index).inode};
        if (const auto names = m_linkNames.find(key); names != m_linkNames.end()) std::erase(names->second, index);
        m_changedLinks.insert(key);
    }

    // A subtree leaves the tree: its hard-linked names are forgotten. Its
    // counted blocks leave with it; a file that still has names elsewhere
    // gets its counted name back when the edit is finished.
    void forgetLinkNames(std::int32_t gone) {
        std::vector<std::int32_t> leaving;
        std::vector<std::int32_t> toVisit{gone};
        while (!toVisit.empty()) {
            const std::int32_t index = toVisit.back();
            toVisit.pop_back();
            if (entry(index).flags.contains(ScanEntryFlags::hardLink)) leaving.push_back(index);
            for (const std::int32_t child : children(index)) toVisit.push_back(child);
        }
        if (leaving.empty()) return;
        ensureLinkNames();
        for (const std::int32_t index : leaving) leaveLinkNames(index);
    }

    // Appends the reader's entries below `folder`, shifting their parents, and
    // gives them child lists at the end of childIndex in entry order.
    std::int32_t appendBlock(std::int32_t folder) {
        const auto base = static_cast<std::int32_t>(m_parts.entries.size());
        const std::size_t count = m_reader.entries.size();
        std::vector<std::int32_t> childCounts(count, 0);
        for (std::size_t i = 1; i < count; ++i) {
            ++childCounts[static_cast<std::size_t>(m_reader.entries[i].parent)];
        }
        const auto listStart = static_cast<std::int32_t>(m_parts.childIndex.size());
        std::vector<std::int32_t> cursor(count, 0);
        std::int32_t running = listStart;
        for (std::size_t i = 0; i < count; ++i) {
            ScanEntry appended = m_reader.entries[i];
            appended.parent = i == 0 ? folder : appended.parent + base;
            m_parts.entries.push_back(appended);
            m_parts.childStart.push_back(running);
            m_parts.childCount.push_back(childCounts[i]);
            cursor[i] = running;
            running += childCounts[i];
        }
        m_parts.childIndex.resize(static_cast<std::size_t>(running));
        for (std::size_t i = 1; i < count; ++i) {
            const auto parent = static_cast<std::size_t>(m_reader.entries[i].parent);
            m_parts.childIndex[static_cast<std::size_t>(cursor[parent]++)] = base + static_cast<std::int32_t>(i);
        }
        return base;
    }

    ScanTree::Parts& m_parts;
    const ScanEntryRules& m_rules;
    ScanTreeBuilder m_reader;  // reused for every new item; its names join the tree's at the end
    std::unordered_map<ScanTreeBuilder::InodeKey, std::vector<std::int32_t>, ScanTreeBuilder::InodeKeyHash> m_linkNames;
    std::unordered_set<ScanTreeBuilder::InodeKey, ScanTreeBuilder::InodeKeyHash> m_changedLinks;
    bool m_linkNamesGathered = false;
    bool m_droppedEntries = false;
};

}  // namespace

ScanTree ScanTree::rebuildingSubtrees(const std::set<std::string>& folderPaths) const {
    Parts parts{m_rootPath, m_entries, m_names, Clock::now(), m_duration, m_issues, m_issueCount, m_eventID,
                m_unlistedFolderCount, {}, {}, {}};
    unpackChildLists(parts);
    if (parts.entries.empty()) return assembled(std::move(parts));

    const ScanEntryRules rules = ScanEntryRules::make(ScanOptions::forRoot(m_rootPath), m_rootPath, root().device);

    // Shortest first, so a folder is handled before the folders inside it.
    std::vector<std::string> paths;
    paths.reserve(folderPaths.size());
    for (const std::string& path : folderPaths) paths.push_back(PathUtilities::standardize(path));
    std::sort(paths.begin(), paths.end(), [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());

    bool dropped = false;
    {
        SubtreeRebuild rebuild(parts, rules);
        for (const std::string& path : paths) rebuild.relist(path);
        rebuild.finish();
        dropped = rebuild.droppedEntries();
    }
    ScanTree tree = assembled(std::move(parts));
    tree.m_holdsUnreachable = m_holdsUnreachable || dropped;
    return tree;
}

std::shared_ptr<const ScanTree> ScanTree::compacted(std::shared_ptr<const ScanTree> tree) {
    const std::size_t count = tree->m_entries.size();
    if (count == 0) return tree;
    std::vector<bool> reachable(count, false);
    std::size_t reached = 1;
    reachable[0] = true;
    std::vector<std::int32_t> toVisit{0};
    while (!toVisit.empty()) {
        const std::int32_t index = toVisit.back();
        toVisit.pop_back();
        for (const std::int32_t child : tree->children(index)) {
            if (reachable[static_cast<std::size_t>(child)]) continue;
            reachable[static_cast<std::size_t>(child)] = true;
            ++reached;
            toVisit.push_back(child);
        }
    }
    if (reached == count) return tree;

    // Parents come before their children, so a kept entry's parent already
    // has its new position.
    std::vector<std::int32_t> newPosition(count, -1);
    std::vector<ScanEntry> kept;
    kept.reserve(reached);
    for (std::size_t i = 0; i < count; ++i) {
        if (!reachable[i]) continue;
        ScanEntry entry = tree->m_entries[i];
        if (entry.parent >= 0) entry.parent = newPosition[static_cast<std::size_t>(entry.parent)];
        newPosition[i] = static_cast<std::int32_t>(kept.size());
        kept.push_back(entry);
    }
    return std::make_shared<const ScanTree>(tree->m_rootPath, std::move(kept), tree->m_names, Clock::now(),
                                            tree->m_duration, tree->m_issues, tree->m_issueCount, tree->m_eventID);
}

}  // namespace kestrune
