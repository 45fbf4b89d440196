#include "Kestrune/scanning/IncrementalScanner.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Kestrune/foundation/FileStat.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Kestrune/scanning/DirectoryReader.hpp"
#include "Kestrune/scanning/HugePages.hpp"
#include "Kestrune/scanning/ScanOptions.hpp"
#include "Kestrune/scanning/ScanTreeBuilder.hpp"

namespace kestrune::IncrementalScanner {

namespace {

// The changed folders inside the root and every folder above each of them up
// to the root, standardized. Paths outside the root add nothing.
std::unordered_set<std::string> dirtyFolders(const std::string& rootPath,
                                             const std::set<std::string>& changedDirectories) {
    std::unordered_set<std::string> dirty;
    for (const std::string& changed : changedDirectories) {
        std::string path = PathUtilities::standardize(changed);
        if (path == rootPath) {
            dirty.insert(std::move(path));
            continue;
        }
        if (!PathUtilities::isWithin(path, rootPath, false)) continue;
        while (path != rootPath && dirty.insert(path).second) path = PathUtilities::parentPath(path);
        dirty.insert(rootPath);
    }
    return dirty;
}

ScanEntry rootEntry(const std::string& rootPath, const FileStat& status) {
    ScanEntryFlags flags = ScanEntryFlags::directory;  // the root is never shown as a package
    if (rootPath.starts_with('.') || status.isHidden()) flags.insert(ScanEntryFlags::hidden);
    if (status.isDataless()) flags.insert(ScanEntryFlags::dataless);
    return ScanEntry(rootPath, -1, flags, 0, status.allocatedSize, 0, 0, status.modified, status.created,
                     status.inode, status.device, status.linkCount);
}

// Reads the own blocks of copied folders (0 when a status cannot be read) on
// a few threads while the copy goes on: the reads are independent of each
// other and of the copy. Folders are handed over in batches; threads start
// only once a batch fills, so a small rescan reads on the calling thread.
class FolderAllocationReaders {
public:
    using Read = std::pair<std::int32_t, std::int64_t>;  // entry, allocated bytes

    FolderAllocationReaders() = default;
    FolderAllocationReaders(const FolderAllocationReaders&) = delete;
    FolderAllocationReaders& operator=(const FolderAllocationReaders&) = delete;
    ~FolderAllocationReaders() { close(); }

    void add(std::int32_t index, std::string path) {
        m_filling.emplace_back(index, std::move(path));
        if (m_filling.size() < batchSize) return;
        if (m_threads.empty()) startThreads();
        {
            const std::lock_guard lock(m_lock);
            m_batches.push_back(std::move(m_filling));
        }
        m_filling.clear();
        m_batchReady.notify_one();
    }

    // Waits for every read and returns them all.
    std::vector<Read> finish() {
        std::vector<Read> reads;
        readBatch(m_filling, reads);
        m_filling.clear();
        close();
        for (std::vector<Read>& threadReads : m_threadReads) reads.insert(reads.end(), threadReads.begin(), threadReads.end());
        return reads;
    }

private:
    using Folder = std::pair<std::int32_t, std::string>;
    static constexpr std::size_t batchSize = 512;

    static void readBatch(const std::vector<Folder>& batch, std::vector<Read>& reads) {
        for (const auto& [index, path] : batch) {
            const std::optional<FileStat> status = FileStat::lstat(path);
            reads.emplace_back(index, status ? status->allocatedSize : 0);
        }
    }

    void startThreads() {
        const auto count = static_cast<std::size_t>(ScanOptions::defaultConcurrency());
        m_threadReads.resize(count);
        for (std::size_t t = 0; t < count; ++t) {
            m_threads.emplace_back([this, &reads = m_threadReads[t]] {
                for (;;) {
                    std::vector<Folder> batch;
                    {
                        std::unique_lock lock(m_lock);
                        m_batchReady.wait(lock, [this] { return !m_batches.empty() || m_closed; });
                        if (m_batches.empty()) return;
                        batch = std::move(m_batches.front());
                        m_batches.pop_front();
                    }
                    readBatch(batch, reads);
                }
            });
        }
    }

    void close() {
        {
            const std::lock_guard lock(m_lock);
            m_closed = true;
        }
        m_batchReady.notify_all();
        m_threads.clear();  // joins
    }

    std::vector<Folder> m_filling;  // the calling thread's
    std::mutex m_lock;
    std::condition_variable m_batchReady;
    std::deque<std::vector<Folder>> m_batches;  // guarded by m_lock
    bool m_closed = false;                      // guarded by m_lock
    std::vector<std::vector<Read>> m_threadReads;  // one per thread, read after the join
    std::vector<std::jthread> m_threads;
};

class Rescan {
public:
    Rescan(const ScanTree& old, std::unordered_set<std::string> dirty, const ScanEntryRules& rules)
        : m_old(old), m_dirty(std::move(dirty)), m_rules(rules) {}

    ScanTreeBuilder run(const ScanEntry& root) {
        // Mostly copies: the new tree will be about as large as the old one.
        m_builder.entries.reserve(static_cast<std::size_t>(m_old.entryCount()) + 1024);
        adviseHugePages(m_builder.entries.data(), m_builder.entries.capacity() * sizeof(ScanEntry));
        m_builder.append(root);
        m_builder.names.adopt(m_old.names());
        std::optional<std::int32_t> oldRoot;
        if (m_old.entryCount() > 0) oldRoot = 0;
        m_work.push_back({m_old.rootPath(), 0, oldRoot});
        while (!m_work.empty()) {
            Work work = std::move(m_work.back());
            m_work.pop_back();
            if (work.oldIndex && !m_dirty.contains(work.path) &&
                !m_old.entry(*work.oldIndex).flags.contains(ScanEntryFlags::unreadable)) {
                copy(work);
            } else {
                read(work);
            }
        }
        for (const auto& [index, allocatedSize] : m_folderAllocations.finish()) {
            entryAt(index).allocatedSize = allocatedSize;
        }
        m_builder.aggregate();
        return std::move(m_builder);
    }

private:
    // The folder's children as the old tree has them; a child folder's own
    // blocks are read again, its totals are summed again by aggregation.
    void copy(const Work& work) {
        for (const std::int32_t oldChild : m_old.children(*work.oldIndex)) {
            ScanEntry entry = m_old.entry(oldChild);
            entry.parent = work.newIndex;
            if (entry.isDirectory()) {
                entry.logicalSize = 0;
                entry.allocatedSize = 0;  // read afresh by m_folderAllocations
                entry.fileCount = 0;
                entry.directoryCount = 0;
            }
            const std::int32_t index = appendCopy(entry);
            if (!entry.isDirectory()) continue;
            std::string childPath = PathUtilities::joined(work.path, entry.name());
            if (entry.flags.isDisjoint({ScanEntryFlags::otherDevice, ScanEntryFlags::excluded})) {
                m_work.push_back({childPath, index, oldChild});
            }
            m_folderAllocations.add(index, std::move(childPath));
        }
    }

    // As the builder appends, but the name stays where the old tree stores it
    // (its storage is shared with the new tree): copying a million names
    // would cost more than the rest of the copy. A copied duplicate mark is
    // dropped and set again by this tree's order of hard-linked names.
    std::int32_t appendCopy(ScanEntry entry) {
        entry.flags.remove(ScanEntryFlags::duplicateHardLink);
        if (entry.flags.contains(ScanEntryFlags::hardLink) &&
            !m_builder.seenInodes.insert({entry.device, entry.inode}).second) {
            entry.flags.insert(ScanEntryFlags::duplicateHardLink);
        }
        const auto index = static_cast<std::int32_t>(m_builder.entries.size());
        m_builder.entries.push_back(entry);
        return index;
    }

    void read(const Work& work) {
        // A folder that could not be read before and now can is readable again.
        entryAt(work.newIndex).flags.remove(ScanEntryFlags::unreadable);
        DirectoryReadResult listing = readDirectory(work.path);
        if (!listing) {
            m_builder.recordIssue(std::move(listing.error()));
            entryAt(work.newIndex).flags.insert(ScanEntryFlags::unreadable);
            return;
        }
        std::unordered_map<std::string_view, std::int32_t> oldChildren;
        if (work.oldIndex) {
            for (const std::int32_t child : m_old.children(*work.oldIndex)) oldChildren[m_old.entry(child).name()] = child;
        }
        for (const RawDirectoryEntry& item : *listing) {
            const ScanEntryFlags folderFlags = entryAt(work.newIndex).flags;
            std::string itemPath;
            const ScanEntryRules::Made made =
                m_rules.entryFor(item.name, item.stat, work.path, work.newIndex, folderFlags, itemPath);
            const std::int32_t index = m_builder.append(made.entry);
            if (!made.enter) continue;
            std::optional<std::int32_t> oldIndex;
            if (const auto found = oldChildren.find(item.name);
                found != oldChildren.end() && m_old.entry(found->second).isDirectory()) {
                oldIndex = found->second;
            }
            m_work.push_back({std::move(itemPath), index, oldIndex});
        }
    }

    ScanEntry& entryAt(std::int32_t index) { return m_builder.entries[static_cast<std::size_t>(index)]; }

    const ScanTree& m_old;
    const std::unordered_set<std::string> m_dirty;
    const ScanEntryRules& m_rules;
    ScanTreeBuilder m_builder;
    std::vector<Work> m_work;  // last in, first out: a subtree's entries stay together
    FolderAllocationReaders m_folderAllocations;
};

}  // namespace

Result rescan(const ScanTree& old, const std::set<std::string>& changedDirectories,
              std::optional<std::uint64_t> eventID) {
    const ScanTree::Clock::time_point startDate = ScanTree::Clock::now();
    const auto startInstant = std::chrono::steady_clock::now();
    const std::string& rootPath = old.rootPath();
    const std::optional<FileStat> rootStatus = FileStat::lstat(rootPath);
    if (!rootStatus || !rootStatus->isDirectory()) return Unexpected(ScanError::rootNotFound(rootPath));

    const ScanEntryRules rules = ScanEntryRules::make(ScanOptions::forRoot(rootPath), rootPath, rootStatus->device);
    Rescan rescan(old, dirtyFolders(rootPath, changedDirectories), rules);
    ScanTreeBuilder built = rescan.run(rootEntry(rootPath, *rootStatus));

    const std::chrono::duration<double> duration = std::chrono::steady_clock::now() - startInstant;
    return ScanTree(rootPath, std::move(built.entries), std::move(built.names), startDate, duration.count(),
                    std::move(built.issues), built.issueCount, eventID ? eventID : old.eventID());
}

FileScanner::Result applyingChanges(const ScanTree& current, const FileSystemChangeSet& changes,
                                    std::stop_token stop) {
    if (changes.requiresFullRescan || changes.changedDirectories.empty()) {
        return FileScanner{}.scan(current.rootPath(), std::move(stop));
    }
    std::optional<std::uint64_t> eventID;
    if (changes.latestEventID != 0) eventID = changes.latestEventID;
    Result result = rescan(current, changes.changedDirectories, eventID);
    if (!result) return Unexpected(ScanFailure(std::move(result.error())));
    return std::move(*result);
}

}  // namespace kestrune::IncrementalScanner
