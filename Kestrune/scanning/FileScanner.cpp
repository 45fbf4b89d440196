#include "Kestrune/scanning/FileScanner.hpp"

#include <malloc.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "Kestrune/foundation/PathUtilities.hpp"
#include "Kestrune/scanning/DirectoryReader.hpp"
#include "Kestrune/scanning/FileSystemEventID.hpp"
#include "Kestrune/scanning/HugePages.hpp"
#include "Kestrune/scanning/ScanTreeBuilder.hpp"
#include "Kestrune/scanning/SnapshotGate.hpp"

namespace kestrune {
namespace {

using SteadyClock = std::chrono::steady_clock;

// A system data volume mounted apart from "/"; entered by whole-disk scans.
constexpr const char* dataVolumePath = "/System/Volumes/Data";
// More readers than this only add threads that wait on the same disk.
constexpr std::int64_t mostReaderThreads = 64;

// Where a folder's entry will be: the result that listed it and its position
// in that listing. The scanning thread turns this into an index once it has
// appended that listing, which always happens first: a folder is only read
// after the result that listed it was queued, and results are taken up in
// queue order.
constexpr std::uint64_t listedByNone = UINT64_MAX;  // the root, entry 0

struct FolderTask {
    std::string path;
    ScanEntryFlags flags;  // the folder's own, for the package marks of its items
    std::uint64_t listedBy = listedByNone;
    std::uint32_t position = 0;
    FolderRoute route;  // how to open a path too long for the system
};

struct Reading {
    std::string path;
    std::uint64_t listedBy = listedByNone;
    std::uint32_t position = 0;
    DirectoryReadResult listing{std::vector<RawDirectoryEntry>()};
    // One entry per listed item, parent and name not yet set (the names are `listing`'s).
    std::vector<ScanEntry> entries;
};

// Reader threads that list folders and make their entries. Each reader takes
// the folder pushed last, reads it, and pushes the subfolders to enter in
// listing order, so one reader alone goes depth first from the last-listed
// subfolder, and several never read more folders at once than there are
// readers. Readers run ahead of the scanning thread by a bounded backlog of
// results instead of waiting for it after every folder, which is what keeps
// them busy on a loaded machine. Destruction lets the readings in progress
// finish their folder and joins the threads.
class ReaderPool final {
public:
    ReaderPool(std::int64_t threads, const ScanEntryRules& rules) : m_rules(rules) {
        m_backlogLimit = static_cast<std::size_t>(threads) * 32;
        for (std::int64_t i = 0; i < threads; ++i) m_threads.emplace_back([this] { run(); });
    }
    ~ReaderPool() {
        {
            std::lock_guard lock(m_mutex);
            m_closing = true;
        }
        m_workReady.notify_all();
        m_threads.clear();  // joins
    }
    ReaderPool(const ReaderPool&) = delete;
    ReaderPool& operator=(const ReaderPool&) = delete;

    void start(FolderTask task) {
        {
            std::lock_guard lock(m_mutex);
            m_work.push_back(std::move(task));
        }
        m_workReady.notify_one();
    }

    // While held, no reader starts another folder; readings in progress finish.
    void hold(bool held) {
        {
            std::lock_guard lock(m_mutex);
            m_held = held;
        }
        if (!held) m_workReady.notify_all();
    }

    // The next finished reading in queue order; none once every folder is read.
    // When none is waiting, sleeps until a few have gathered (or a moment has
    // passed with one), so the scanning thread is woken once per batch of
    // folders rather than once per folder.
    std::optional<Reading> next() {
        std::unique_lock lock(m_mutex);
        while (m_done.empty() && !finished()) {
            m_scannerSleeping = true;
            const bool woken = m_doneReady.wait_for(lock, batchWait, [&] { return batchReady(); });
            m_scannerSleeping = false;
            if (!woken && !m_done.empty()) break;
        }
        if (m_done.empty()) return std::nullopt;
        Reading reading = std::move(m_done.front());
        m_done.pop_front();
        const bool wake = m_sleepingReaders > 0 && !m_work.empty() && m_done.size() + 1 == m_backlogLimit;
        lock.unlock();
        if (wake) m_workReady.notify_all();  // the backlog has room again
        return reading;
    }

private:
    void run() {
        std::string itemPath;
        for (;;) {
            FolderTask task;
            {
                std::unique_lock lock(m_mutex);
                ++m_sleepingReaders;
                m_workReady.wait(lock, [&] {
                    return m_closing || (!m_held && !m_work.empty() && m_done.size() < m_backlogLimit);
                });
                --m_sleepingReaders;
                if (m_closing) return;
                task = std::move(m_work.back());
                m_work.pop_back();
                ++m_reading;
            }
            Reading reading;
            reading.path = task.path;
            reading.listedBy = task.listedBy;
            reading.position = task.position;
            std::vector<FolderTask> subfolders;
            try {
                std::shared_ptr<const HeldFolder> held;
                reading.listing = readDirectory(task.path, task.route, &held);
                if (reading.listing) {
                    reading.entries.reserve(reading.listing->size());
                    for (const RawDirectoryEntry& item : *reading.listing) {
                        itemPath.clear();
                        const auto made = m_rules.entryFor(item.name, item.stat, task.path, -1, task.flags, itemPath);
                        if (made.enter) {
                            if (!item.bytesOnDisk.empty()) itemPath = PathUtilities::joined(task.path, item.bytesOnDisk);
                            FolderRoute route = task.route.below(itemPath.size(), held);
                            subfolders.push_back({std::move(itemPath), made.entry.flags, listedByNone,
                                                  static_cast<std::uint32_t>(reading.entries.size()),
                                                  std::move(route)});
                        }
                        reading.entries.push_back(made.entry);
                    }
                }
            } catch (...) {  // out of memory: the folder counts as unreadable
                reading.listing = Unexpected(scanIssueForErrno(ENOMEM, task.path));
                reading.entries.clear();
                subfolders.clear();
            }
            bool wakeScanner = false;
            std::size_t readersToWake = 0;
            {
                std::lock_guard lock(m_mutex);
                const std::uint64_t sequence = m_queued++;
                for (FolderTask& subfolder : subfolders) {
                    subfolder.listedBy = sequence;
                    m_work.push_back(std::move(subfolder));
                }
                m_done.push_back(std::move(reading));
                --m_reading;
                wakeScanner = m_scannerSleeping && batchReady();
                // Wake only as many readers as there are new folders: waking
                // all of them for one folder costs a thread switch each.
                readersToWake = std::min(subfolders.size(), static_cast<std::size_t>(m_sleepingReaders));
            }
            if (wakeScanner) m_doneReady.notify_one();
            for (std::size_t i = 0; i < readersToWake; ++i) m_workReady.notify_one();
        }
    }

    // Guarded by m_mutex, like the fields below.
    bool finished() const { return m_work.empty() && m_reading == 0; }
    bool batchReady() const { return m_done.size() >= wakeBatch || finished(); }

    static constexpr std::size_t wakeBatch = 8;
    static constexpr auto batchWait = std::chrono::milliseconds(20);

    const ScanEntryRules& m_rules;  // borrowed from the scan, which outlives the pool
    std::size_t m_backlogLimit = 0;
    std::mutex m_mutex;
    std::condition_variable m_workReady;
    std::condition_variable m_doneReady;
    // Guarded by m_mutex:
    std::vector<FolderTask> m_work;  // a stack: the last pushed is read first
    std::deque<Reading> m_done;      // finished, in the order their sequence numbers were given
    std::uint64_t m_queued = 0;      // sequence number of the next finished reading
    int m_reading = 0;
    int m_sleepingReaders = 0;
    bool m_scannerSleeping = false;
    bool m_held = false;
    bool m_closing = false;
    std::vector<std::jthread> m_threads;  // last, so they are joined before the queues go
};

// The root with its symbolic links resolved, standardized. A root that does
// not resolve keeps its own spelling, and its status check fails next.
std::string resolvedRoot(std::string_view root) {
    const std::string spelled(root);
    if (char* resolved = realpath(spelled.c_str(), nullptr)) {
        std::string path(resolved);
        std::free(resolved);
        return PathUtilities::standardize(path);
    }
    return PathUtilities::standardize(spelled);
}

std::chrono::milliseconds wholeMilliseconds(double seconds) {
    return std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000));
}

double secondsSince(SteadyClock::time_point start) {
    return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

void adviseHugePages(const std::vector<ScanEntry>& entries) {
    adviseHugePages(entries.data(), entries.capacity() * sizeof(ScanEntry));
}

// Reserves room for as many entries as the root's file system has items in
// use. That costs address space only, since pages are touched as entries
// arrive, and saves the growing array's copies, each a pass over fresh pages.
// Huge pages then cut the page faults of filling it. Scans that outgrow the
// estimate (other devices, hard links) simply grow from there.
void reserveEntries(std::vector<ScanEntry>& entries, const std::string& rootPath) {
    struct statvfs fileSystem{};
    if (statvfs(rootPath.c_str(), &fileSystem) != 0 || fileSystem.f_files <= fileSystem.f_ffree) return;
    const std::uint64_t itemsInUse = fileSystem.f_files - fileSystem.f_ffree;
    // Never more than a quarter of the memory, so an overcommit check cannot refuse it.
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return;
    const std::uint64_t affordable =
        static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) / 4 / sizeof(ScanEntry);
    const std::uint64_t wanted =
        std::min<std::uint64_t>({itemsInUse + 1024, affordable, static_cast<std::uint64_t>(INT32_MAX)});
    if (wanted <= entries.capacity()) return;
    try {
        entries.reserve(static_cast<std::size_t>(wanted));
    } catch (const std::bad_alloc&) {
        return;  // grow as needed instead
    }
    adviseHugePages(entries);
}

struct SnapshotInput {
    std::string rootPath;
    ScanTreeBuilder builder;
    ScanTree::Clock::time_point date;
    double duration = 0;
    SteadyClock::time_point launch;
};

// Runs on a detached thread below the scan's priority: aggregates the copy,
// makes the tree, hands it over and records what all of it cost.
void buildSnapshot(SnapshotInput input, const ScanRequest::SnapshotCallback& callback, SnapshotGate& gate) {
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
    try {
        input.builder.aggregate();
        auto tree = std::make_shared<const ScanTree>(
            std::move(input.rootPath), std::move(input.builder.entries), std::move(input.builder.names),
            input.date, input.duration, std::move(input.builder.issues), input.builder.issueCount,
            std::nullopt);
        callback(std::move(tree));
    } catch (...) {
        // A snapshot is a courtesy: failing to make one must not end the process.
    }
    gate.finish(SteadyClock::now() - input.launch);
}

}  // namespace

ScanEntryRules ScanEntryRules::make(const ScanOptions& options, std::string_view rootPath,
                                    std::int32_t rootDevice) {
    ScanEntryRules rules;
    for (const std::string& path : options.excludedPaths) {
        rules.excludedPaths.insert(PathUtilities::standardize(path));
    }
    rules.allowedDevices = FileScanner::allowedDevices(rootPath, rootDevice);
    rules.staysOnDevice = options.staysOnDevice;
    return rules;
}

ScanEntryRules::Made ScanEntryRules::entryFor(std::string_view name, const FileStat& stat,
                                              std::string_view folderPath, std::int32_t parent,
                                              ScanEntryFlags parentFlags, std::string& itemPath) const {
    ScanEntryFlags flags;
    const auto type = stat.mode & S_IFMT;
    if (type == S_IFDIR) {
        flags.insert(ScanEntryFlags::directory);
        itemPath = PathUtilities::joined(folderPath, name);
        if (isPackageDirectory(name, itemPath)) flags.insert(ScanEntryFlags::package);
    } else if (type == S_IFLNK) {
        flags.insert(ScanEntryFlags::symlink);
    } else if (type != S_IFREG) {
        flags.insert(ScanEntryFlags::special);
    }
    if ((!name.empty() && name.front() == '.') || stat.isHidden()) flags.insert(ScanEntryFlags::hidden);
    if (stat.isDataless()) flags.insert(ScanEntryFlags::dataless);
    if (type == S_IFREG && stat.linkCount >= 2) flags.insert(ScanEntryFlags::hardLink);
    if (!parentFlags.isDisjoint({ScanEntryFlags::package, ScanEntryFlags::insidePackage})) {
        flags.insert(ScanEntryFlags::insidePackage);
    }

    Made made{ScanEntry({}, parent, flags, type == S_IFDIR ? 0 : stat.size, stat.allocatedSize, 0, 0,
                        stat.modified, stat.created, stat.inode, stat.device, stat.linkCount),
              false};
    if (type == S_IFDIR) {
        // Exclusion is tested first, so an excluded mount point is excluded.
        if (excludedPaths.contains(itemPath)) {
            made.entry.flags.insert(ScanEntryFlags::excluded);
        } else if (!staysOnDevice || allowedDevices.contains(stat.device)) {
            made.enter = true;
        } else {
            made.entry.flags.insert(ScanEntryFlags::otherDevice);
        }
    }
    return made;
}

std::unordered_set<std::int32_t> FileScanner::allowedDevices(std::string_view rootPath, std::int32_t rootDevice) {
    std::unordered_set<std::int32_t> devices{rootDevice};
    if (rootPath == "/") {
        if (auto data = FileStat::lstat(dataVolumePath)) devices.insert(data->device);
    }
    return devices;
}

FileScanner::Result FileScanner::scan(std::string_view root, std::stop_token stop, const ScanRequest& request) const {
    const std::string rootPath = resolvedRoot(root);
    const ScanOptions options = request.options ? *request.options : ScanOptions::forRoot(rootPath);
    // Taken before anything is read, so a later replay from this id misses nothing.
    const std::uint64_t eventID = FileSystemEventID::current();
    const ScanTree::Clock::time_point scanDate = ScanTree::Clock::now();
    const SteadyClock::time_point start = SteadyClock::now();

    const std::optional<FileStat> rootStat = FileStat::lstat(rootPath);
    if (!rootStat) return Unexpected(ScanFailure(ScanError::rootNotFound(rootPath)));
    if (!rootStat->isDirectory()) return Unexpected(ScanFailure(ScanError::rootNotDirectory(rootPath)));

    ScanTreeBuilder builder;
    reserveEntries(builder.entries, rootPath);
    {
        // A scanned package is a plain folder here: the package test is for items inside.
        ScanEntryFlags flags = ScanEntryFlags::directory;
        if (rootPath.starts_with('.') || rootStat->isHidden()) flags.insert(ScanEntryFlags::hidden);
        if (rootStat->isDataless()) flags.insert(ScanEntryFlags::dataless);
        builder.append(ScanEntry({}, -1, flags, 0, rootStat->allocatedSize, 0, 0, rootStat->modified,
                                 rootStat->created, rootStat->inode, rootStat->device, rootStat->linkCount),
                       rootPath);
    }
    const ScanEntryRules rules = ScanEntryRules::make(options, rootPath, rootStat->device);

    ScanProgress progress;
    SteadyClock::time_point lastProgress = start;
    const auto progressInterval = wholeMilliseconds(options.progressInterval);
    SnapshotSchedule snapshots(wholeMilliseconds(options.snapshotInterval), start);
    const auto gate = std::make_shared<SnapshotGate>();
    std::optional<ScanIssue> rootIssue;

    // With no reader nothing is read, and the tree holds the root alone.
    std::optional<ReaderPool> readers;
    if (options.maxConcurrency >= 1) {
        readers.emplace(std::min(options.maxConcurrency, mostReaderThreads), rules);
        readers->start({rootPath, builder.entries[0].flags, listedByNone, 0, {}});
    }
    // Per finished reading, in queue order: the index its first item got.
    std::vector<std::int32_t> firstItemIndex;

    while (readers) {
        std::optional<Reading> reading = readers->next();
        if (!reading) break;
        if (stop.stop_requested()) return Unexpected(ScanFailure(Cancelled{}));  // readers joined on the way out

        if (request.control != nullptr && request.control->isPaused()) {
            readers->hold(true);
            progress.isPaused = true;
            if (request.progress) request.progress(progress);
            request.control->waitIfPaused();
            progress.isPaused = false;
            readers->hold(false);
        }

        ++progress.directoriesScanned;
        const std::int32_t folder =
            reading->listedBy == listedByNone
                ? 0
                : firstItemIndex[static_cast<std::size_t>(reading->listedBy)] + static_cast<std::int32_t>(reading->position);
        firstItemIndex.push_back(static_cast<std::int32_t>(builder.entries.size()));
        if (!reading->listing) {
            if (folder == 0) rootIssue = reading->listing.error();
            builder.recordIssue(std::move(reading->listing.error()));
            builder.entries[static_cast<std::size_t>(folder)].flags.insert(ScanEntryFlags::unreadable);
            ++progress.issueCount;
        } else {
            // One entry per listed item, in listing order: the names are the listing's.
            for (std::size_t item = 0; item < reading->entries.size(); ++item) {
                ScanEntry& entry = reading->entries[item];
                entry.parent = folder;
                builder.append(entry, (*reading->listing)[item].name);
                // The readers queued the folders to enter; everything else is counted here.
                const bool entered = entry.isDirectory() &&
                                     entry.flags.isDisjoint({ScanEntryFlags::excluded, ScanEntryFlags::otherDevice});
                if (!entered) {
                    ++progress.filesScanned;
                    progress.bytesScanned += entry.logicalSize;
                }
            }
        }

        if (request.snapshot) {
            const SteadyClock::time_point now = SteadyClock::now();
            if (snapshots.shouldStart(now, builder.entries.size(), *gate)) {
                // The scan pays only for copying its arrays; names are shared, not copied.
                SnapshotInput input{rootPath, ScanTreeBuilder(), ScanTree::Clock::now(), secondsSince(start), now};
                input.builder.entries = builder.entries;
                input.builder.linkedEntries = builder.linkedEntries;
                input.builder.names = builder.names;
                input.builder.issues = builder.issues;
                input.builder.issueCount = builder.issueCount;
                input.launch = SteadyClock::now();
                try {
                    std::thread([input = std::move(input), callback = request.snapshot, gate]() mutable {
                        buildSnapshot(std::move(input), callback, *gate);
                    }).detach();
                } catch (const std::system_error&) {
                    gate->finish(std::chrono::nanoseconds(0));  // no thread: try again later
                }
                snapshots.stretch(*gate);
            }
        }

        if (request.progress) {
            const SteadyClock::time_point now = SteadyClock::now();
            if (now - lastProgress >= progressInterval) {
                lastProgress = now;
                progress.currentPath = reading->path;
                progress.elapsed = std::chrono::duration<double>(now - start).count();
                request.progress(progress);
            }
        }
    }
    readers.reset();
    // The readers' listings were freed into their threads' heaps; hand that
    // memory back before the tree's arrays are built, so it adds nothing to the peak.
    malloc_trim(0);

    if (rootIssue) {
        if (rootIssue->kind == ScanIssue::Kind::notFound) {
            return Unexpected(ScanFailure(ScanError::rootNotFound(rootPath)));
        }
        return Unexpected(ScanFailure(ScanError::rootUnreadable(rootPath, rootIssue->message)));
    }
    builder.aggregate();
    const double duration = secondsSince(start);
    if (request.progress) {
        progress.currentPath = rootPath;
        progress.elapsed = duration;
        request.progress(progress);
    }
    return ScanTree(rootPath, std::move(builder.entries), std::move(builder.names), scanDate, duration,
                    std::move(builder.issues), builder.issueCount,
                    eventID == 0 ? std::nullopt : std::optional<std::uint64_t>(eventID));
}

}  // namespace kestrune
