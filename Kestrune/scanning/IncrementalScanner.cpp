#include "Kestrune/scanning/IncrementalScanner.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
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
    return ScanEntry({}, -1, flags, 0, status.allocatedSize, 0, 0, status.modified, status.created,
                     status.inode, status.device, status.linkCount);
}

// The old entries of the folders whose paths are dirty. A work item that has
// an old entry always has that entry's old path, so testing the entry stands
// for testing its path, without making a path for every copied folder.
std::unordered_set<std::int32_t> dirtyOldFolders(const ScanTree& old, const std::unordered_set<std::string>& dirty) {
    std::unordered_set<std::int32_t> found;
    if (old.entryCount() == 0 || !dirty.contains(old.rootPath())) return found;
    found.insert(0);
    // Every ancestor of a dirty folder is dirty, so walking down through dirty
    // folders alone reaches them all (equal sibling names included).
    std::vector<std::pair<std::int32_t, std::string>> pending{{0, old.rootPath()}};
    while (!pending.empty()) {
        auto [folder, path] = std::move(pending.back());
        pending.pop_back();
        for (const std::int32_t child : old.children(folder)) {
            if (!old.entry(child).isDirectory()) continue;
            std::string childPath = PathUtilities::joined(path, old.entry(child).name());
            if (!dirty.contains(childPath)) continue;
            found.insert(child);
            pending.emplace_back(child, std::move(childPath));
        }
    }
    return found;
}

// Reads the own blocks of copied folders (0 when a status cannot be read) on
// a few threads while the copy goes on: the reads are independent of each
// other and of the copy. A folder is handed over as its new and old entry;
// each thread spells the old entry's path itself, so the copying thread makes
// no strings and no thread frees another's memory. Folders go in batches;
// threads start only once a batch fills, so a small rescan reads on the
// calling thread.
class FolderAllocationReaders {
public:
    using Read = std::pair<std::int32_t, std::int64_t>;  // entry, allocated bytes

    // Paths are resolved from the root held open, which spares every read
    // the walk down to the root; when it cannot be held they are spelled whole.
    explicit FolderAllocationReaders(const ScanTree& old)
        : m_old(old), m_rootFd(::open(old.rootPath().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {}
    FolderAllocationReaders(const FolderAllocationReaders&) = delete;
    FolderAllocationReaders& operator=(const FolderAllocationReaders&) = delete;
    ~FolderAllocationReaders() {
        close();
        if (m_rootFd >= 0) ::close(m_rootFd);
    }

    void add(std::int32_t index, std::int32_t oldIndex) {
        m_filling.emplace_back(index, oldIndex);
        if (m_filling.size() < batchSize) return;
        if (m_threads.empty()) startThreads();
        {
            const std::lock_guard lock(m_lock);
            m_batches.push_back(std::move(m_filling));
        }
        m_filling = std::vector<Folder>();
        m_filling.reserve(batchSize);
        m_batchReady.notify_one();
    }

    // Reads what is left alongside the threads, waits for them and returns
    // every read.
    std::vector<Read> finish() {
        std::vector<Read> reads;
        PathSpeller speller;
        readBatch(m_filling, speller, reads);
        m_filling.clear();
        for (;;) {
            std::vector<Folder> batch;
            {
                const std::lock_guard lock(m_lock);
                if (m_batches.empty()) break;
                batch = std::move(m_batches.front());
                m_batches.pop_front();
            }
            readBatch(batch, speller, reads);
        }
        close();
        for (std::vector<Read>& threadReads : m_threadReads) reads.insert(reads.end(), threadReads.begin(), threadReads.end());
        return reads;
    }

private:
    using Folder = std::pair<std::int32_t, std::int32_t>;  // new entry, old entry
    static constexpr std::size_t batchSize = 512;

    // Builds old paths, below the root or whole, in buffers reused from one
    // folder to the next. Only entries below the root are ever spelled.
    struct PathSpeller {
        std::vector<std::string_view> names;
        std::string path;

        const std::string& spell(const ScanTree& tree, std::int32_t index, bool belowRoot) {
            names.clear();
            for (std::int32_t i = index; i > 0; i = tree.entry(i).parent) names.push_back(tree.entry(i).name());
            path.clear();
            if (!belowRoot) path = tree.rootPath();
            for (auto name = names.rbegin(); name != names.rend(); ++name) {
                if (!path.empty() && path != "/") path += '/';
                path += *name;
            }
            return path;
        }
    };

    void readBatch(const std::vector<Folder>& batch, PathSpeller& speller, std::vector<Read>& reads) const {
        const bool belowRoot = m_rootFd >= 0;
        for (const auto& [index, oldIndex] : batch) {
            const Expected<FileStat, int> status =
                readStatusBelow(belowRoot ? m_rootFd : AT_FDCWD, speller.spell(m_old, oldIndex, belowRoot));
            reads.emplace_back(index, status ? status->allocatedSize : 0);
        }
    }

    void startThreads() {
        // One processor stays with the copying thread.
        const auto count = static_cast<std::size_t>(std::max<std::int64_t>(ScanOptions::defaultConcurrency() - 1, 1));
        m_threadReads.resize(count);
        for (std::size_t t = 0; t < count; ++t) {
            m_threads.emplace_back([this, &reads = m_threadReads[t]] {
                PathSpeller speller;
                for (;;) {
                    std::vector<Folder> batch;
                    {
                        std::unique_lock lock(m_lock);
                        m_batchReady.wait(lock, [this] { return !m_batches.empty() || m_closed; });
                        if (m_batches.empty()) return;
                        batch = std::move(m_batches.front());
                        m_batches.pop_front();
                    }
                    readBatch(batch, speller, reads);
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

    const ScanTree& m_old;
    const int m_rootFd;
    std::vector<Folder> m_filling;  // the calling thread's
    std::mutex m_lock;
    std::condition_variable m_batchReady;
    std::deque<std::vector<Folder>> m_batches;  // guarded by m_lock
    bool m_closed = false;                      // guarded by m_lock
    std::vector<std::vector<Read>> m_threadReads;  // one per thread, read after the join
    std::vector<std::jthread> m_threads;
};

// Reads the statuses of a folder's items and hands them to `take` a batch at
// a time, in listing order, with what the listing said of each, on the
// calling thread. A wide folder's later
// parts are read by helper threads meanwhile, a bounded number of parts
// ahead, so its status reads are shared and never all held at once.
template <typename Take>
void readStatusesInOrder(FolderStream& stream, Take take) {
    using Statuses = std::vector<Expected<FileStat, int>>;
    const auto readAll = [&stream](const NameBatch& names, Statuses& statuses) {
        statuses.clear();
        statuses.reserve(names.size());
        std::string raw;
        for (std::size_t i = 0; i < names.size(); ++i) {
            raw.assign(names[i]);
            statuses.push_back(FileStat::readAt(stream.fd(), raw.c_str()));
        }
    };
    NameBatch firstNames;
    std::vector<ListedItem> firstListed;
    Statuses firstStatuses;
    if (!stream.readNames(FolderStream::wideFolderNames, firstNames, firstListed)) {
        readAll(firstNames, firstStatuses);
        take(firstNames, firstListed, firstStatuses);
        return;
    }

    struct Part {
        NameBatch names;
        std::vector<ListedItem> listed;
        Statuses statuses;
    };
    const std::size_t helpers =
        static_cast<std::size_t>(std::max<std::int64_t>(ScanOptions::defaultConcurrency() - 1, 1));
    const std::size_t mostAhead = 2 * helpers;
    std::mutex lock;
    std::condition_variable changed;
    bool ended = false;
    std::size_t partsStarted = 1;  // part 0 is the first names, read here
    std::size_t partsTaken = 0;
    std::map<std::size_t, Part> finished;
    {
        std::vector<std::jthread> threads;
        for (std::size_t t = 0; t < helpers; ++t) {
            threads.emplace_back([&] {
                for (;;) {
                    Part part;
                    std::size_t number = 0;
                    {
                        std::unique_lock guard(lock);
                        changed.wait(guard, [&] { return ended || partsStarted - partsTaken <= mostAhead; });
                        if (ended) return;
                        ended = !stream.readNames(FolderStream::namesPerPart, part.names, part.listed);
                        if (part.names.empty()) {
                            changed.notify_all();
                            return;
                        }
                        number = partsStarted++;
                        if (ended) changed.notify_all();
                    }
                    readAll(part.names, part.statuses);
                    {
                        const std::lock_guard guard(lock);
                        finished.emplace(number, std::move(part));
                    }
                    changed.notify_all();
                }
            });
        }
        // Lets waiting helpers go however this thread leaves, before they are joined.
        struct EndOnLeaving {
            std::mutex& lock;
            std::condition_variable& changed;
            bool& ended;
            ~EndOnLeaving() {
                {
                    const std::lock_guard guard(lock);
                    ended = true;
                }
                changed.notify_all();
            }
        } endOnLeaving{lock, changed, ended};

        readAll(firstNames, firstStatuses);
        take(firstNames, firstListed, firstStatuses);
        {
            const std::lock_guard guard(lock);
            partsTaken = 1;
        }
        changed.notify_all();
        for (;;) {
            Part part;
            {
                std::unique_lock guard(lock);
                changed.wait(guard, [&] {
                    return finished.contains(partsTaken) || (ended && partsTaken == partsStarted);
                });
                const auto found = finished.find(partsTaken);
                if (found == finished.end()) break;
                part = std::move(found->second);
                finished.erase(found);
                ++partsTaken;
            }
            changed.notify_all();
            take(part.names, part.listed, part.statuses);
        }
    }  // joins the helpers
}

// What the rescan hands to the tree: the built entries and the tree's child
// lists, which follow from where each folder's children were appended.
struct Built {
    ScanTreeBuilder builder;
    std::vector<std::int32_t> childStart;
    std::vector<std::int32_t> childCount;
    std::vector<std::int32_t> childIndex;
    std::int64_t unlistedFolderCount = 0;
};

class Rescan {
public:
    Rescan(const ScanTree& old, const std::unordered_set<std::string>& dirty, const ScanEntryRules& rules)
        : m_old(old), m_dirty(dirtyOldFolders(old, dirty)), m_rules(rules), m_folderAllocations(old) {}

    Built run(const ScanEntry& root) {
        // Mostly copies: the new tree will be about as large as the old one.
        m_builder.entries.reserve(static_cast<std::size_t>(m_old.entryCount()) + 1024);
        // Made present in one call: the copy then takes no page faults, each
        // of which costs more than filling its page.
        prefaultPages(m_builder.entries.data(), m_builder.entries.capacity() * sizeof(ScanEntry));
        noteIfMaybeUnlisted(m_builder.append(root, m_old.rootPath()));
        m_builder.names.adopt(m_old.names());
        std::optional<std::int32_t> oldRoot;
        if (m_old.entryCount() > 0) oldRoot = 0;
        m_work.push_back({m_old.rootPath(), 0, oldRoot, {}});
        while (!m_work.empty()) {
            Work work = std::move(m_work.back());
            m_work.pop_back();
            if (work.oldIndex && !m_dirty.contains(*work.oldIndex) &&
                !m_old.entry(*work.oldIndex).flags.contains(ScanEntryFlags::unreadable)) {
                copy(work);
            } else {
                read(work);
            }
        }
        // The child lists need neither sizes nor entries, so another thread
        // makes them while the last statuses are read and sizes are summed.
        Built built;
        {
            std::jthread lists([this, &built] { makeChildLists(built); });
            refreshOtherNames();
            for (const auto& [index, allocatedSize] : m_folderAllocations.finish()) {
                entryAt(index).allocatedSize = allocatedSize;
            }
            m_builder.aggregate();
        }
        // A tree lives long, so a reserve's slack is given back once.
        if (m_builder.entries.capacity() - m_builder.entries.size() > m_builder.entries.size() / 16) {
            m_builder.entries.shrink_to_fit();
        }
        for (const std::int32_t index : m_maybeUnlisted) {
            if (entryAt(index).isUnlistedFolder()) ++built.unlistedFolderCount;
        }
        built.builder = std::move(m_builder);
        return built;
    }

private:
    // Children appended for one folder, always one block in listing order.
    struct Fill {
        std::int32_t folder;
        std::int32_t first;
        std::int32_t count;
    };

    // The folder's children as the old tree has them; a child folder's own
    // blocks are read again, its totals are summed again by aggregation.
    void copy(const Work& work) {
        const ChildList oldChildren = m_old.children(*work.oldIndex);
        const auto first = static_cast<std::int32_t>(m_builder.entries.size());
        for (const std::int32_t oldChild : oldChildren) {
            ScanEntry entry = m_old.entry(oldChild);
            entry.parent = work.newIndex;
            if (entry.isDirectory()) {
                entry.logicalSize = 0;
                entry.allocatedSize = 0;  // read afresh by m_folderAllocations
                entry.fileCount = 0;
                entry.directoryCount = 0;
            }
            const std::int32_t index = appendCopy(entry);
            // An unreadable item is read again only when it is a folder to
            // enter; any other keeps the issue the old tree had for it, since
            // its folder is not read here.
            const bool enter =
                entry.isDirectory() && entry.flags.isDisjoint({ScanEntryFlags::otherDevice, ScanEntryFlags::excluded});
            if (entry.flags.contains(ScanEntryFlags::unreadable) && !enter) carryIssue(oldChild);
            if (!entry.isDirectory()) continue;
            noteIfMaybeUnlisted(index);
            // The path stays unspelled: the old entry stands for it.
            if (entry.flags.isDisjoint({ScanEntryFlags::otherDevice, ScanEntryFlags::excluded})) {
                m_work.push_back({std::string(), index, oldChild, {}});
                prefetchEntries(m_old.children(oldChild));
            }
            m_folderAllocations.add(index, oldChild);
        }
        m_fills.push_back({work.newIndex, first, static_cast<std::int32_t>(oldChildren.size())});
    }

    // The old tree's issue of an item copied as it was. One beyond the kept
    // issues was only counted there, and is only counted here.
    void carryIssue(std::int32_t oldChild) {
        if (!m_oldIssues) {
            m_oldIssues.emplace();
            for (const ScanIssue& issue : m_old.issues()) m_oldIssues->emplace(issue.path, &issue);
        }
        const auto found = m_oldIssues->find(m_old.path(oldChild));
        if (found != m_oldIssues->end()) {
            m_builder.recordIssue(*found->second);
        } else {
            ++m_builder.issueCount;
        }
    }

    // Asks for every cache line of a folder's children ahead of its copy. Its
    // children are one block of the old array, but blocks are visited out of
    // order, so without this each line is a separate wait on memory.
    void prefetchEntries(const ChildList& oldChildren) const {
        if (oldChildren.empty()) return;
        const auto* begin = reinterpret_cast<const char*>(&m_old.entry(oldChildren.front()));
        const auto* end = reinterpret_cast<const char*>(&m_old.entry(oldChildren.back()) + 1);
        if (begin >= end) return;  // not one ascending block: leave it to the hardware
        constexpr std::ptrdiff_t line = 64;
        constexpr std::ptrdiff_t mostLines = 64;  // beyond this the hardware prefetcher has caught on
        for (std::ptrdiff_t offset = 0; offset < end - begin && offset < line * mostLines; offset += line) {
            __builtin_prefetch(begin + offset);
        }
    }

    // As the builder appends, but the name stays where the old tree stores it
    // (its storage is shared with the new tree): copying a million names
    // would cost more than the rest of the copy. A copied duplicate mark is
    // dropped and set again by aggregation over this tree's names.
    std::int32_t appendCopy(ScanEntry entry) {
        entry.flags.remove(ScanEntryFlags::duplicateHardLink);
        const auto index = static_cast<std::int32_t>(m_builder.entries.size());
        if (entry.flags.contains(ScanEntryFlags::hardLink)) m_builder.linkedEntries.push_back(index);
        m_builder.entries.push_back(entry);
        return index;
    }

    void read(const Work& work) {
        const std::string path = work.path.empty() ? m_old.path(*work.oldIndex) : work.path;
        // A folder that could not be read before and now can is readable again.
        entryAt(work.newIndex).flags.remove(ScanEntryFlags::unreadable);
        Expected<FolderStream, ScanIssue> stream = FolderStream::open(path, work.route);
        if (!stream) {
            m_builder.recordIssue(std::move(stream.error()));
            entryAt(work.newIndex).flags.insert(ScanEntryFlags::unreadable);
            return;
        }
        std::shared_ptr<const HeldFolder> held;
        if (work.route.needsNearerFolder(joinedPathLength(path.size(), NAME_MAX))) held = stream->hold(path.size());
        std::unordered_map<std::string_view, std::int32_t> oldChildren;
        if (work.oldIndex) {
            for (const std::int32_t child : m_old.children(*work.oldIndex)) {
                const ScanEntry& oldChild = m_old.entry(child);
                oldChildren[oldChild.name()] = child;
                // Whatever became of this name, the file's other names may have changed with it.
                if (oldChild.flags.contains(ScanEntryFlags::hardLink)) m_touchedFiles.insert(keyOf(oldChild));
            }
        }
        const auto first = static_cast<std::int32_t>(m_builder.entries.size());
        std::int32_t device = entryAt(work.newIndex).device;
        if (struct stat status {}; ::fstat(stream->fd(), &status) == 0) device = FileStat::fromStat(status).device;
        const auto take = [&](const NameBatch& names, const std::vector<ListedItem>& listed,
                              const std::vector<Expected<FileStat, int>>& statuses) {
            for (std::size_t i = 0; i < names.size(); ++i) {
                const std::string_view raw = names[i];
                const ScanEntryFlags folderFlags = entryAt(work.newIndex).flags;
                if (!statuses[i]) {
                    if (statuses[i].error() == ENOENT) continue;  // removed since it was listed
                    // Listed but not readable: kept, so its folder is never taken for empty.
                    m_builder.append(ScanEntryRules::unreadableEntry(raw, listed[i], device, work.newIndex, folderFlags),
                                     raw);
                    m_builder.recordIssue(scanIssueForErrno(statuses[i].error(), PathUtilities::joined(path, raw)));
                    continue;
                }
                std::string itemPath;
                const ScanEntryRules::Made made =
                    m_rules.entryFor(raw, *statuses[i], path, work.newIndex, folderFlags, itemPath);
                const std::int32_t index = m_builder.append(made.entry, raw);
                noteIfMaybeUnlisted(index);
                const auto found = oldChildren.find(raw);
                if (made.entry.flags.contains(ScanEntryFlags::hardLink)) noteLinkRead(index, found, oldChildren.end());
                if (!made.enter) continue;
                std::optional<std::int32_t> oldIndex;
                if (found != oldChildren.end() && m_old.entry(found->second).isDirectory()) {
                    oldIndex = found->second;
                    oldChildren.erase(found);  // its subtree lives on
                }
                FolderRoute route = work.route.below(itemPath.size(), held);
                m_work.push_back({std::move(itemPath), index, oldIndex, std::move(route)});
            }
        };
        readStatusesInOrder(*stream, take);
        m_fills.push_back({work.newIndex, first, static_cast<std::int32_t>(m_builder.entries.size()) - first});
        // A folder that went (or is no longer one) takes its hard-linked names with it.
        for (const auto& [name, oldChild] : oldChildren) {
            if (m_old.entry(oldChild).isDirectory()) noteLinksBelow(oldChild);
        }
    }

    using InodeKey = ScanTreeBuilder::InodeKey;
    using InodeKeys = std::unordered_set<InodeKey, ScanTreeBuilder::InodeKeyHash>;
    static InodeKey keyOf(const ScanEntry& entry) { return {entry.device, entry.inode}; }

    // A hard-linked file read afresh. Its names in copied folders carry its
    // old status. They are known hard links when this name was one of the
    // same file before, since every name of a file shares its link count;
    // otherwise a name elsewhere may have been the file's only one so far.
    void noteLinkRead(std::int32_t index, std::unordered_map<std::string_view, std::int32_t>::const_iterator found,
                      std::unordered_map<std::string_view, std::int32_t>::const_iterator none) {
        const InodeKey key = keyOf(entryAt(index));
        m_touchedFiles.insert(key);
        m_readLinkNames.insert(index);
        const bool knownLink = found != none && keyOf(m_old.entry(found->second)) == key &&
                               m_old.entry(found->second).flags.contains(ScanEntryFlags::hardLink);
        if (!knownLink) m_newLinkFiles.insert(key);
    }

    void noteLinksBelow(std::int32_t oldFolder) {
        std::vector<std::int32_t> toVisit{oldFolder};
        while (!toVisit.empty()) {
            const std::int32_t index = toVisit.back();
            toVisit.pop_back();
            for (const std::int32_t child : m_old.children(index)) {
                const ScanEntry& entry = m_old.entry(child);
                if (entry.flags.contains(ScanEntryFlags::hardLink)) m_touchedFiles.insert(keyOf(entry));
                if (entry.isDirectory()) toVisit.push_back(child);
            }
        }
    }

    // A file whose names were read, added or removed may have other names in
    // copied folders; their status (size, times, link count) is read again so
    // every name of the file agrees, and aggregation then picks the counted
    // name over the whole tree. Names of known hard links are among the
    // builder's linked entries; a file that gained its second name has its
    // other name found by identity over the copied files.
    void refreshOtherNames() {
        if (m_touchedFiles.empty()) return;
        std::vector<std::int32_t> stale;
        for (const std::int32_t index : m_builder.linkedEntries) {
            if (!m_readLinkNames.contains(index) && m_touchedFiles.contains(keyOf(entryAt(index)))) {
                stale.push_back(index);
            }
        }
        if (!m_newLinkFiles.empty()) {
            for (std::size_t i = 1; i < m_builder.entries.size(); ++i) {
                const ScanEntry& entry = m_builder.entries[i];
                if (entry.isFile() && !entry.flags.contains(ScanEntryFlags::hardLink) &&
                    m_newLinkFiles.contains(keyOf(entry))) {
                    stale.push_back(static_cast<std::int32_t>(i));
                }
            }
        }
        bool linksChanged = false;
        std::string path;
        std::vector<std::string_view> names;
        for (const std::int32_t index : stale) {
            ScanEntry& entry = entryAt(index);
            names.clear();
            for (std::int32_t i = index; i > 0; i = entryAt(i).parent) names.push_back(entryAt(i).name());
            path = m_old.rootPath();
            for (auto name = names.rbegin(); name != names.rend(); ++name) path = PathUtilities::joined(path, *name);
            const Expected<FileStat, int> status = readStatusBelow(AT_FDCWD, path);
            // A name that now stands for another item changed unreported; it stays as it was.
            if (!status || status->inode != entry.inode || status->device != entry.device) continue;
            std::string unused;
            const ScanEntryRules::Made made =
                m_rules.entryFor(entry.name(), *status, {}, entry.parent, entryAt(entry.parent).flags, unused);
            linksChanged |= made.entry.flags.contains(ScanEntryFlags::hardLink) !=
                            entry.flags.contains(ScanEntryFlags::hardLink);
            entry.flags = made.entry.flags;
            entry.logicalSize = made.entry.logicalSize;
            entry.allocatedSize = made.entry.allocatedSize;
            entry.modified = made.entry.modified;
            entry.created = made.entry.created;
            entry.linkCount = made.entry.linkCount;
        }
        if (!linksChanged) return;
        std::vector<std::int32_t>& linked = m_builder.linkedEntries;
        for (const std::int32_t index : stale) linked.push_back(index);
        std::sort(linked.begin(), linked.end());
        linked.erase(std::unique(linked.begin(), linked.end()), linked.end());
        std::erase_if(linked, [this](std::int32_t index) {
            return !entryAt(index).flags.contains(ScanEntryFlags::hardLink);
        });
    }

    // Cloud folders are the only ones that can end up unlisted; noting them
    // saves a pass over every entry once the totals are known.
    void noteIfMaybeUnlisted(std::int32_t index) {
        if (entryAt(index).flags.contains({ScanEntryFlags::directory, ScanEntryFlags::dataless})) {
            m_maybeUnlisted.push_back(index);
        }
    }

    // The child lists the tree would derive from the parents, made from the
    // fills instead: every folder's children were appended as one block, so
    // in index order they are that block.
    void makeChildLists(Built& built) const {
        const std::size_t count = m_builder.entries.size();
        for (std::vector<std::int32_t>* list : {&built.childCount, &built.childStart, &built.childIndex}) {
            list->reserve(count);
            prefaultPages(list->data(), count * sizeof(std::int32_t));
        }
        built.childCount.assign(count, 0);
        for (const Fill& fill : m_fills) built.childCount[static_cast<std::size_t>(fill.folder)] = fill.count;
        built.childStart.resize(count);
        std::int32_t running = 0;
        for (std::size_t i = 0; i < count; ++i) {
            built.childStart[i] = running;
            running += built.childCount[i];
        }
        built.childIndex.resize(static_cast<std::size_t>(running));
        for (const Fill& fill : m_fills) {
            std::int32_t* out = built.childIndex.data() + built.childStart[static_cast<std::size_t>(fill.folder)];
            for (std::int32_t k = 0; k < fill.count; ++k) out[k] = fill.first + k;
        }
    }

    ScanEntry& entryAt(std::int32_t index) { return m_builder.entries[static_cast<std::size_t>(index)]; }

    const ScanTree& m_old;
    const std::unordered_set<std::int32_t> m_dirty;  // old entries of dirty folders
    const ScanEntryRules& m_rules;
    ScanTreeBuilder m_builder;
    std::vector<Work> m_work;  // last in, first out: a subtree's entries stay together
    std::vector<Fill> m_fills;
    std::vector<std::int32_t> m_maybeUnlisted;
    InodeKeys m_touchedFiles;  // hard-linked files with a name read, gone or added
    InodeKeys m_newLinkFiles;  // of those, files whose other names may not be marked as hard links yet
    std::unordered_set<std::int32_t> m_readLinkNames;  // hard-linked names read afresh
    FolderAllocationReaders m_folderAllocations;
    std::optional<std::unordered_map<std::string, const ScanIssue*>> m_oldIssues;  // by path, made when first needed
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
    Built built = rescan.run(rootEntry(rootPath, *rootStatus));

    const std::chrono::duration<double> duration = std::chrono::steady_clock::now() - startInstant;
    ScanTree::Parts parts;
    parts.rootPath = rootPath;
    parts.entries = std::move(built.builder.entries);
    parts.names = std::move(built.builder.names);
    parts.scanDate = startDate;
    parts.duration = duration.count();
    parts.issues = std::move(built.builder.issues);
    parts.issueCount = built.builder.issueCount;
    parts.eventID = eventID ? eventID : old.eventID();
    parts.unlistedFolderCount = built.unlistedFolderCount;
    parts.childStart = std::move(built.childStart);
    parts.childCount = std::move(built.childCount);
    parts.childIndex = std::move(built.childIndex);
    return ScanTree::assembled(std::move(parts));
}

FileScanner::Result applyingChanges(const ScanTree& current, const FileSystemChangeSet& changes,
                                    std::stop_token stop) {
    if (changes.requiresFullRescan || changes.changedDirectories.empty()) {
        return FileScanner{}.scan(current.rootPath(), std::move(stop));
    }
    // A rescan is short; a stop asked for before or during it still means its
    // result is not wanted.
    if (stop.stop_requested()) return Unexpected(ScanFailure(Cancelled{}));
    std::optional<std::uint64_t> eventID;
    if (changes.latestEventID != 0) eventID = changes.latestEventID;
    Result result = rescan(current, changes.changedDirectories, eventID);
    if (stop.stop_requested()) return Unexpected(ScanFailure(Cancelled{}));
    if (!result) return Unexpected(ScanFailure(std::move(result.error())));
    return std::move(*result);
}

}  // namespace kestrune::IncrementalScanner
