#include "Kestrune/scanning/FSEventsHistory.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "Kestrune/foundation/ChangeDates.hpp"
#include "Kestrune/foundation/DeviceNumber.hpp"
#include "Kestrune/scanning/DirectoryReader.hpp"
#include "Kestrune/scanning/FileSystemEventID.hpp"
#include "Kestrune/scanning/ScanOptions.hpp"

namespace kestrune::FSEventsHistory {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Only what the comparison looks at: no blocks, links or birth time.
constexpr unsigned comparedFields = STATX_TYPE | STATX_INO | STATX_SIZE | STATX_MTIME | STATX_CTIME;
// More threads than this only wait on the same disk.
constexpr std::int64_t mostThreads = 32;
// A folder with more matched items than this has its status reads shared by
// every thread, in parts of namesPerPart, as the scanner does.
constexpr std::size_t wideFolderItems = FolderStream::wideFolderNames;
constexpr std::size_t itemsPerPart = FolderStream::namesPerPart;

// The same sum FileStat makes, so that equal times compare equal.
double seconds(const statx_timestamp& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
}

std::int64_t nanoseconds(const statx_timestamp& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000LL + static_cast<std::int64_t>(time.tv_nsec);
}

bool sameKind(const ScanEntry& entry, std::uint32_t mode) {
    switch (mode & S_IFMT) {
        case S_IFDIR: return entry.isDirectory();
        case S_IFLNK: return entry.flags.contains(ScanEntryFlags::symlink);
        case S_IFREG: return entry.isFile();
        default: return entry.flags.contains(ScanEntryFlags::special);
    }
}

// A listed folder kept open while its subfolders are still to be opened
// from it, so no path is ever spelled and depth costs nothing.
class OpenFolder {
public:
    explicit OpenFolder(int fd) : m_fd(fd) {}
    ~OpenFolder() { ::close(m_fd); }
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;
    [[nodiscard]] int fd() const { return m_fd; }

private:
    const int m_fd;
};

// One folder's listing matched against its entry's children; its items are
// compared in one or more parts, by whichever threads take them.
struct Listing {
    std::int32_t folder = 0;
    std::shared_ptr<const OpenFolder> open;
    NameBatch names;
    std::vector<std::pair<std::uint64_t, unsigned char>> listed;  // each name's inode and DT_ type
    std::vector<std::pair<std::uint32_t, std::int32_t>> matched;  // position in `names`, the child's entry
    std::atomic<bool> changed{false};
    std::atomic<std::size_t> partsLeft{1};
};

// A folder to list (its entry, and the open folder holding it; none for the
// root), or a part [first, last) of a listing's matched items to compare.
struct Task {
    std::int32_t folder = 0;
    std::shared_ptr<const OpenFolder> parent;
    std::shared_ptr<Listing> listing;
    std::size_t first = 0;
    std::size_t last = 0;
};

std::int64_t inNanoseconds(std::chrono::nanoseconds duration) { return duration.count(); }

class Comparison {
public:
    // `readSince` in nanoseconds since 1970; `rootLag`, how early the root's
    // file system may date a change.
    Comparison(const ScanTree& tree, std::int64_t readSince, std::chrono::nanoseconds rootLag,
               SteadyClock::time_point deadline, std::stop_token stop)
        : m_tree(tree), m_readAt(readSince), m_readSince(readSince - inNanoseconds(rootLag)),
          m_rootDevice(tree.root().device), m_deadline(deadline), m_stop(std::move(stop)) {}

    void run(std::size_t threads) {
        m_tasks.push_back(Task{});  // the root
        m_unfinished = 1;
        {
            std::vector<std::jthread> helpers;
            for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back([this] { work(); });
            work();
        }  // joins
    }

    [[nodiscard]] bool cannotRun() const { return m_cannotRun; }
    [[nodiscard]] bool abandoned() const { return m_abandoned; }
    [[nodiscard]] std::set<std::string> changedFolders() const {
        std::set<std::string> paths;
        for (const std::int32_t folder : m_changed) paths.insert(m_tree.path(folder));
        return paths;
    }

private:
    // Buffers one thread reuses from one folder to the next.
    struct Scratch {
        std::unique_ptr<char[]> block = std::make_unique_for_overwrite<char[]>(FolderStream::listingBlock);
        std::vector<std::pair<std::string_view, std::int32_t>> children;
        std::string name;
    };

    void work() {
        Scratch scratch;
        bool finishedOne = false;
        for (;;) {
            Task task;
            {
                std::unique_lock lock(m_lock);
                // The task just done is counted here, under the lock taken anyway.
                if (finishedOne && --m_unfinished == 0) m_ready.notify_all();
                m_ready.wait(lock, [this] { return !m_tasks.empty() || m_unfinished == 0 || m_abandoned; });
                if (m_abandoned || m_tasks.empty()) return;
                task = std::move(m_tasks.back());
                m_tasks.pop_back();
            }
            if (pastDeadline()) {
                abandon(false);
                return;
            }
            if (task.listing) {
                compare(task.listing, task.first, task.last);
            } else {
                list(task, scratch);
            }
            finishedOne = true;
        }
    }

    [[nodiscard]] bool pastDeadline() const { return m_stop.stop_requested() || SteadyClock::now() >= m_deadline; }

    void abandon(bool cannotRun) {
        {
            const std::lock_guard lock(m_lock);
            m_abandoned = true;
            if (cannotRun) m_cannotRun = true;
        }
        m_ready.notify_all();
    }

    void push(std::vector<Task>& tasks) {
        if (tasks.empty()) return;
        const std::size_t count = tasks.size();
        {
            const std::lock_guard lock(m_lock);
            m_unfinished += count;
            for (Task& task : tasks) m_tasks.push_back(std::move(task));
        }
        tasks.clear();
        // The pushing thread takes one itself: wake only as many as are left.
        if (count == 2) {
            m_ready.notify_one();
        } else if (count > 2) {
            m_ready.notify_all();
        }
    }

    // The date from which a change counts for an item on `device`, named
    // `name` in the open folder `folderFd`: the root's file system was
    // learnt before, another is learnt from the item the first time.
    std::int64_t readSinceOn(std::int32_t device, int folderFd, const char* name) {
        if (device == m_rootDevice) return m_readSince;
        {
            const std::lock_guard lock(m_lock);
            if (const auto found = m_readSinceByDevice.find(device); found != m_readSinceByDevice.end()) {
                return found->second;
            }
        }
        const int fd = ::openat(folderFd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
        // Unknown: the longest lag any file system has.
        std::chrono::nanoseconds lag = changeDateLag() + std::chrono::seconds(2);
        if (fd >= 0) {
            lag = changeDateLagAt(fd);
            ::close(fd);
        }
        const std::int64_t since = m_readAt - inNanoseconds(lag);
        const std::lock_guard lock(m_lock);
        m_readSinceByDevice.emplace(device, since);
        return since;
    }

    void noteChanged(std::int32_t folder) {
        const std::lock_guard lock(m_lock);
        m_changed.push_back(folder);
    }

    void list(const Task& task, Scratch& scratch) {
        const ScanEntry& entry = m_tree.entry(task.folder);
        if (task.parent) scratch.name.assign(entry.name());
        Expected<FolderStream, int> stream = task.parent
                                                 ? FolderStream::openAt(task.parent->fd(), scratch.name.c_str())
                                                 : FolderStream::openAt(AT_FDCWD, m_tree.rootPath().c_str());
        const bool wasUnreadable = entry.flags.contains(ScanEntryFlags::unreadable);
        if (!stream) {
            const int error = stream.error();
            // Without descriptors or memory nothing more can be compared.
            if (!task.parent || error == EMFILE || error == ENFILE || error == ENOMEM) {
                abandon(true);
            } else if (!wasUnreadable) {
                noteChanged(task.folder);
            }
            return;
        }
        if (wasUnreadable) {  // readable now: everything in it is new to the tree
            noteChanged(task.folder);
            return;
        }
        auto listing = std::make_shared<Listing>();
        listing->folder = task.folder;
        stream->lend(scratch.block.get());
        std::size_t length = 0;
        std::uint64_t inode = 0;
        unsigned char type = DT_UNKNOWN;
        while (const char* name = stream->nextName(length, inode, type)) {
            listing->names.push(std::string_view(name, length));
            listing->listed.emplace_back(inode, type);
        }
        listing->open = std::make_shared<const OpenFolder>(stream->release());

        // Sibling names are distinct on disk and in the tree, so every name
        // found and every child matched means the same listing. The tree
        // holds the children in the order of the listing it was read from,
        // which a folder nobody changed gives again: names are matched in
        // step while they agree, and only the rest is sorted and looked up.
        const ChildList children = m_tree.children(task.folder);
        const NameBatch& names = listing->names;
        listing->matched.reserve(names.size());
        std::size_t inStep = 0;
        for (const std::size_t common = std::min(names.size(), children.size());
             inStep < common && names[inStep] == m_tree.entry(children[inStep]).name(); ++inStep) {
            listing->matched.emplace_back(static_cast<std::uint32_t>(inStep), children[inStep]);
        }
        scratch.children.clear();
        for (std::size_t k = inStep; k < children.size(); ++k) {
            scratch.children.emplace_back(m_tree.entry(children[k]).name(), children[k]);
        }
        std::sort(scratch.children.begin(), scratch.children.end());
        bool changed = false;
        for (std::size_t i = inStep; i < names.size(); ++i) {
            const std::string_view name = names[i];
            const auto found = std::lower_bound(scratch.children.begin(), scratch.children.end(), name,
                                                [](const auto& child, std::string_view key) { return child.first < key; });
            if (found == scratch.children.end() || found->first != name) {
                changed = true;
                continue;
            }
            listing->matched.emplace_back(static_cast<std::uint32_t>(i), found->second);
        }
        if (listing->matched.size() != children.size()) changed = true;
        listing->changed = changed;

        const std::size_t count = listing->matched.size();
        if (count <= wideFolderItems) {
            compare(listing, 0, count);
            return;
        }
        std::vector<Task> parts;
        for (std::size_t first = 0; first < count; first += itemsPerPart) {
            parts.push_back(Task{0, nullptr, listing, first, std::min(count, first + itemsPerPart)});
        }
        listing->partsLeft = parts.size();
        push(parts);
    }

    void compare(const std::shared_ptr<Listing>& listing, std::size_t first, std::size_t last) {
        Listing& folder = *listing;
        std::vector<Task> subfolders;
        for (std::size_t k = first; k < last; ++k) {
            if ((k & 255) == 255 && pastDeadline()) {
                abandon(false);
                return;
            }
            const auto [position, child] = folder.matched[k];
            const ScanEntry& entry = m_tree.entry(child);
            // A changed folder is read again whole; only its subfolders still need a look.
            if (!entry.isDirectory() && folder.changed.load(std::memory_order_relaxed)) continue;
            // The listing's own inode and type spare a folder's status read;
            // one on another device is read, for its device.
            const auto [listedInode, listedType] = folder.listed[position];
            const bool entered = entry.flags.isDisjoint({ScanEntryFlags::otherDevice, ScanEntryFlags::excluded});
            // An item listed whose status could not be read has no link
            // count: every item read has at least one.
            const bool statusUnread = entry.flags.contains(ScanEntryFlags::unreadable) && entry.linkCount == 0;
            if (listedType != DT_UNKNOWN) {
                if (!sameKind(entry, DTTOIF(listedType))) {
                    folder.changed = true;
                    continue;
                }
                if (entry.isDirectory() && entered && !statusUnread && listedInode == entry.inode) {
                    subfolders.push_back(Task{child, folder.open, nullptr, 0, 0});
                    continue;
                }
            }
            struct statx status;  // filled by the call, read only after it succeeded
            if (::statx(folder.open->fd(), folder.names.c_str(position), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                        comparedFields, &status) != 0) {
                // Still unreadable is no change; anything else went since it was listed.
                if (!statusUnread || errno == ENOENT) folder.changed = true;
                continue;
            }
            if (statusUnread) {  // readable now: its entry is to be made again
                folder.changed = true;
                continue;
            }
            const auto device = static_cast<std::int32_t>(deviceNumber(status.stx_dev_major, status.stx_dev_minor));
            if (!sameKind(entry, status.stx_mode) || entry.inode != status.stx_ino || entry.device != device) {
                folder.changed = true;
            }
            if (entry.isDirectory()) {
                // Another folder under the same name is compared all the same:
                // a rescan of this one keeps what it finds unchanged below.
                if (S_ISDIR(status.stx_mode) && entered) subfolders.push_back(Task{child, folder.open, nullptr, 0, 0});
                continue;
            }
            if (entry.logicalSize != static_cast<std::int64_t>(status.stx_size) ||
                entry.modified != seconds(status.stx_mtime) ||
                nanoseconds(status.stx_ctime) >= readSinceOn(device, folder.open->fd(), folder.names.c_str(position))) {
                folder.changed = true;
            }
        }
        push(subfolders);
        if (folder.partsLeft.fetch_sub(1) == 1 && folder.changed) noteChanged(folder.folder);
    }

    const ScanTree& m_tree;
    const std::int64_t m_readAt;     // nanoseconds since 1970
    const std::int64_t m_readSince;  // less the lag of the root's file system
    const std::int32_t m_rootDevice;
    const SteadyClock::time_point m_deadline;
    const std::stop_token m_stop;

    std::mutex m_lock;  // guards everything below
    std::condition_variable m_ready;
    std::vector<Task> m_tasks;  // last in, first out: one subtree at a time per thread
    std::size_t m_unfinished = 0;
    bool m_abandoned = false;
    bool m_cannotRun = false;
    std::vector<std::int32_t> m_changed;
    std::map<std::int32_t, std::int64_t> m_readSinceByDevice;  // as m_readSince, for other devices
};

}  // namespace

FileSystemChangeSet changes(const ScanTree& tree, ScanTree::Clock::time_point readSince,
                            std::chrono::duration<double> timeout, std::stop_token stop) {
    // Taken before anything is read, as a scan does, so that a rescan from
    // these folders carries an id that misses nothing later.
    const std::uint64_t eventID = FileSystemEventID::current();
    const FileSystemChangeSet fullRescan{{}, true, eventID};
    if (tree.entryCount() == 0) return fullRescan;
    // The root itself: another folder now under its path shares nothing with the tree.
    const int rootFd = ::open(tree.rootPath().c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (rootFd < 0) return fullRescan;
    std::optional<FileStat> root;
    if (struct stat status {}; ::fstat(rootFd, &status) == 0) root = FileStat::fromStat(status);
    // Items are dated from the system's coarse clock, which lags the time the
    // tree was read, and cut to the second on some file systems: a change
    // made just after that time can carry a date that much before it, so a
    // date that much earlier counts too.
    const std::chrono::nanoseconds rootLag = changeDateLagAt(rootFd);
    ::close(rootFd);
    if (!root || !root->isDirectory() || root->inode != tree.root().inode || root->device != tree.root().device) {
        return fullRescan;
    }

    const auto limit = std::clamp(timeout, std::chrono::duration<double>::zero(), std::chrono::duration<double>(86400));
    const SteadyClock::time_point deadline =
        SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(limit);
    const std::int64_t since =
        std::chrono::duration_cast<std::chrono::nanoseconds>(readSince.time_since_epoch()).count();
    Comparison comparison(tree, since, rootLag, deadline, std::move(stop));
    comparison.run(static_cast<std::size_t>(std::clamp<std::int64_t>(ScanOptions::activeProcessors(), 2, mostThreads)));
    if (comparison.cannotRun()) return fullRescan;
    return FileSystemChangeSet{comparison.changedFolders(), comparison.abandoned(), eventID};
}

}  // namespace kestrune::FSEventsHistory
