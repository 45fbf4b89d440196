#include "Kestrune/scanning/FileScanner.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "Kestrune/foundation/DetachedWork.hpp"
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

// Reader threads for a scan reading at most `maxConcurrency` folders at once.
// The scanning thread builds the tree while they read, so a reader on every
// processor would make them take turns with it: on eight processors eight
// readers read no faster than seven and cost more processor time. At least
// two, so that a small machine still overlaps its waits for the disk.
std::int64_t readerThreads(std::int64_t maxConcurrency) {
    const std::int64_t besideScanner = std::max<std::int64_t>(2, ScanOptions::activeProcessors() - 1);
    return std::min({maxConcurrency, mostReaderThreads, besideScanner});
}

// Where a folder's entry will be: the result that listed it and its position
// in that listing. The scanning thread turns this into an index once it has
// appended that listing, which always happens first: a folder is only read
// after the result that listed it was queued, and results are taken up in
// queue order.
constexpr std::uint64_t listedByNone = UINT64_MAX;  // the root, entry 0

constexpr std::size_t wideFolderNames = FolderStream::wideFolderNames;
constexpr std::size_t namesPerPart = FolderStream::namesPerPart;
// Under AddressSanitizer or ThreadSanitizer the allocator in use is not the C
// library's, whose trim would read arenas it never set up.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(__SANITIZE_HWADDRESS__)
#define KESTRUNE_FOREIGN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer) || \
    __has_feature(hwaddress_sanitizer)
#define KESTRUNE_FOREIGN_ALLOCATOR 1
#endif
#endif

// Hands the freed listings back to the system. A trim walks every arena,
// holding each one's lock while other threads allocate, so one scan trims at a
// time and the others go on without it.
void giveBackListings([[maybe_unused]] std::size_t items) {
#ifndef KESTRUNE_FOREIGN_ALLOCATOR
    // Fewer items leave too little in the readers' heaps to matter: about 10 MB of listings.
    constexpr std::size_t itemsWorthGivingBack = 100'000;
    if (items < itemsWorthGivingBack) return;
    static std::mutex trimming;
    const std::unique_lock<std::mutex> lock(trimming, std::try_to_lock);
    if (lock.owns_lock()) malloc_trim(0);
#endif
}

// What a status read is asked for: only what an entry keeps. The change time
// stands in for a birth time the file system does not keep.
constexpr unsigned entryFields = STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_INO | STATX_SIZE | STATX_BLOCKS |
                                 STATX_MTIME | STATX_CTIME | STATX_BTIME;

struct WideFolder;

// A folder's name and the folder that holds it, up to the root (whose name
// is its whole path): only made for folders with subfolders still to open,
// and only walked when a subfolder must be opened by its path.
struct FolderPlace {
    std::shared_ptr<const FolderPlace> parent;
    std::string name;
};

// An open folder kept for opening its subfolders by name. Each one held
// takes one of a budget of descriptors, so that a deep tree with folders
// left to read at every level cannot use up the process's descriptors.
struct HeldDescriptor {
    HeldDescriptor(int openFd, std::atomic<std::int64_t>& spareCount) : fd(openFd), spare(spareCount) {}
    ~HeldDescriptor() {
        ::close(fd);
        spare.fetch_add(1, std::memory_order_relaxed);
    }
    HeldDescriptor(const HeldDescriptor&) = delete;
    HeldDescriptor& operator=(const HeldDescriptor&) = delete;
    const int fd;
    std::atomic<std::int64_t>& spare;
};

struct FolderTask {
    std::string name;  // in its parent; the root's whole path
    std::shared_ptr<const FolderPlace> parent;  // none for the root
    // The open parent to open the folder from; none: open it by its path.
    std::shared_ptr<const int> parentFd;
    const ExclusionNode* exclusions = nullptr;  // of the folder's path, when one lies below it
    ScanEntryFlags flags;  // the folder's own, for the package marks of its items
    std::uint64_t listedBy = listedByNone;
    std::uint32_t position = 0;
    // Set for the task of reading the next part of a wide folder, which holds
    // that folder's own task; the fields above are then unused.
    std::shared_ptr<WideFolder> wide;
};

// One folder's items, or one part of them, ready for the tree.
struct Reading {
    std::uint64_t listedBy = listedByNone;
    std::uint32_t position = 0;
    bool continued = false;  // a later part of a wide folder
    int error = 0;           // the errno when the folder would not open (or memory ran out)
    // One entry per item, parent and name not yet set, and their names as on disk.
    std::vector<ScanEntry> entries;
    NameBatch names;
    // Items listed whose status could not be read: position in entries, errno.
    std::vector<std::pair<std::uint32_t, int>> unreadable;
};

// A reading with the subfolders it found, queued together.
struct FinishedReading {
    Reading reading;
    std::vector<FolderTask> subfolders;  // positions are within the reading
};

// A folder whose listing is shared among the readers: whoever takes its task
// reads the next names from its stream, queues the task again while names
// remain, and examines those names, so the status reads run on every reader
// at once. Parts reach the scanning thread in listing order, so the folder's
// children keep that order in the tree.
struct WideFolder {
    WideFolder(FolderStream openStream, const FolderTask& task, std::shared_ptr<const FolderPlace> itself)
        : stream(std::move(openStream)), fd(stream.fd()), folder(task), place(std::move(itself)) {}

    std::mutex streamLock;
    FolderStream stream;              // guarded by streamLock
    std::uint32_t partsStarted = 0;   // guarded by streamLock
    const int fd;                     // the stream's, for status reads and subfolders
    const FolderTask folder;          // without `wide`
    const std::shared_ptr<const FolderPlace> place;
    // Guarded by the pool's lock:
    std::uint32_t partsQueued = 0;
    std::map<std::uint32_t, FinishedReading> waiting;  // finished before an earlier part
};

// The status of `name` in the open folder `fd`, links not followed: 0, or
// the errno when it cannot be read (ENOENT: the item went since it was
// listed; EACCES: the folder may be listed but not entered).
int readStatus(int fd, const char* name, FileStat& stat) {
    struct statx status;  // filled by the call, read only after it succeeded
    if (::statx(fd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, entryFields, &status) != 0) return errno;
    stat = FileStat::fromStatx(status);
    return 0;
}

// The device of the open folder `fd`, for the items in it whose own status
// cannot be read; 0 when even that fails.
std::int32_t folderDevice(int fd) {
    struct stat status {};
    return ::fstat(fd, &status) == 0 ? FileStat::fromStat(status).device : 0;
}

// Open folders a scan may hold for their subfolders at once: a quarter of
// what the process may open, so the rest of the application keeps plenty.
std::int64_t descriptorBudget() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1024;
    return std::min<std::int64_t>(static_cast<std::int64_t>(limit.rlim_cur / 4), 4096);
}

// The full path of the entry at `index` of a tree being built, for the few
// moments one is asked for: an issue, a progress report.
std::string pathOf(const std::vector<ScanEntry>& entries, std::int32_t index) {
    std::vector<std::string_view> names;
    for (std::int32_t i = index; i > 0; i = entries[static_cast<std::size_t>(i)].parent) {
        names.push_back(entries[static_cast<std::size_t>(i)].name());
    }
    std::string path(entries.front().name());
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
        if (path != "/") path += '/';
        path += *name;
    }
    return path;
}

// Opens a folder whose parent is not held, from the root down, one name at a
// time and never through a link, so its path may be of any length.
Expected<FolderStream, int> openByPlace(const FolderTask& task) {
    std::vector<const std::string*> names{&task.name};
    const FolderPlace* place = task.parent.get();
    for (; place != nullptr && place->parent != nullptr; place = place->parent.get()) names.push_back(&place->name);
    if (place == nullptr) return FolderStream::openAt(AT_FDCWD, task.name.c_str());  // the root, resolved
    int current = ::open(place->name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (current < 0) return Unexpected(errno);
    for (std::size_t i = names.size() - 1; i > 0; --i) {
        const int next = ::openat(current, names[i]->c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int saved = errno;
        ::close(current);
        if (next < 0) return Unexpected(saved);
        current = next;
    }
    Expected<FolderStream, int> stream = FolderStream::openAt(current, task.name.c_str());
    ::close(current);
    return stream;
}

// Reader threads that list folders and make their entries. Each reader takes
// the folder pushed last, reads it, and pushes the subfolders to enter in
// listing order, so one reader alone goes depth first from the last-listed
// subfolder, and several never read more folders at once than there are
// readers; a folder of many names is read in parts by all of them. Readers
// run ahead of the scanning thread by a bounded backlog of results instead of
// waiting for it after every folder, which is what keeps them busy on a
// loaded machine; the backlog is bounded in entries too, so a wide folder
// never waits beside the tree as a whole. Destruction lets the readings in
// progress finish their part and joins the threads.
class ReaderPool final {
public:
    ReaderPool(std::int64_t threads, const ScanEntryRules& rules) : m_rules(rules) {
        m_backlogLimit = static_cast<std::size_t>(threads) * 32;
        m_backlogEntryLimit = static_cast<std::size_t>(threads) * 2 * namesPerPart;
        m_spareLimit = static_cast<std::size_t>(threads);
        m_spareDescriptors = descriptorBudget();
        m_mostThreads = static_cast<std::size_t>(std::max<std::int64_t>(threads, 1));
        // One reader to begin with; more start as folders wait for them, so a
        // small scan or a chain of single folders never pays for threads it
        // cannot use (on a virtual machine each costs as much as listing
        // hundreds of items).
        const std::lock_guard lock(m_mutex);
        m_threads.reserve(m_mostThreads);
        m_threads.emplace_back([this] { run(); });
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
    // `taken`, the reading taken before, is given back for a reader to fill
    // again: its arrays keep their room, so readers rarely allocate.
    std::optional<Reading> next(std::optional<Reading> taken = std::nullopt) {
        if (taken) {
            taken->error = 0;
            taken->continued = false;
            taken->entries.clear();
            taken->names.clear();
            taken->unreadable.clear();
        }
        std::unique_lock lock(m_mutex);
        if (taken && m_spareReadings.size() < m_spareLimit && taken->entries.capacity() <= spareEntries) {
            m_spareReadings.push_back(std::move(*taken));
        }
        while (m_done.empty() && !finished()) {
            m_scannerSleeping = true;
            const bool woken = m_doneReady.wait_for(lock, batchWait, [&] { return batchReady(); });
            m_scannerSleeping = false;
            if (!woken && !m_done.empty()) break;
        }
        if (m_done.empty()) return std::nullopt;
        const bool wasFull = !backlogHasRoom();
        Reading reading = std::move(m_done.front());
        m_done.pop_front();
        m_backlogEntries -= reading.entries.size();
        const bool wake = wasFull && backlogHasRoom() && m_sleepingReaders > 0 && !m_work.empty();
        lock.unlock();
        if (wake) m_workReady.notify_all();  // the backlog has room again
        return reading;
    }

private:
    void run() {
        // One listing block serves every folder this reader lists.
        const auto block = std::make_unique_for_overwrite<char[]>(FolderStream::listingBlock);
        for (;;) {
            FolderTask task;
            FinishedReading finished;
            {
                std::unique_lock lock(m_mutex);
                ++m_sleepingReaders;
                m_workReady.wait(lock, [&] { return m_closing || (!m_held && !m_work.empty() && backlogHasRoom()); });
                --m_sleepingReaders;
                if (m_closing) return;
                task = std::move(m_work.back());
                m_work.pop_back();
                ++m_reading;
                if (!m_spareReadings.empty()) {
                    finished.reading = std::move(m_spareReadings.back());
                    m_spareReadings.pop_back();
                }
            }
            std::shared_ptr<WideFolder> wide = task.wide;
            std::optional<std::uint32_t> part;
            const FolderTask& folder = wide ? wide->folder : task;
            finished.reading.listedBy = folder.listedBy;
            finished.reading.position = folder.position;
            try {
                if (wide) {
                    part = readNextPart(wide, finished);
                } else {
                    wide = readFolder(task, block.get(), finished);
                    if (wide) part = 0;
                }
            } catch (...) {  // out of memory: the folder counts as unreadable
                finished.reading.error = ENOMEM;
                finished.reading.entries.clear();
                finished.reading.names = NameBatch();
                finished.reading.unreadable.clear();
                finished.subfolders.clear();
            }
            queue(std::move(finished), wide.get(), part);
        }
    }

    // Reads a folder, examining its items as they are listed. A folder that
    // lists more than a few thousand becomes a wide folder, returned, whose
    // first part is `finished` and whose task is queued for the other readers.
    std::shared_ptr<WideFolder> readFolder(FolderTask& task, char* block, FinishedReading& finished) {
        Expected<FolderStream, int> stream =
            task.parentFd ? FolderStream::openAt(*task.parentFd, task.name.c_str()) : openByPlace(task);
        task.parentFd.reset();  // the parent closes once its last subfolder is open
        if (!stream) {
            finished.reading.error = stream.error();
            return nullptr;
        }
        stream->lend(block);
        const int fd = stream->fd();
        std::size_t length = 0;
        ListedItem item;
        bool more = true;
        for (std::size_t listed = 0;; ++listed) {
            if (listed == wideFolderNames) break;
            const char* name = stream->nextName(length, item.inode, item.type);
            if (name == nullptr) {
                more = false;
                break;
            }
            examine(task, fd, name, length, item, finished);
        }
        // A wide folder's later parts may find subfolders too.
        std::shared_ptr<const FolderPlace> place;
        if (more || !finished.subfolders.empty()) place = std::make_shared<const FolderPlace>(task.parent, task.name);
        if (more) {
            stream->keepOwnBlock();  // its later parts are listed by any reader
            auto wide = std::make_shared<WideFolder>(std::move(*stream), task, place);
            wide->partsStarted = 1;
            requeue(wide);
            if (!finished.subfolders.empty()) openFrom(finished, std::shared_ptr<const int>(wide, &wide->fd), place);
            return wide;
        }
        if (!finished.subfolders.empty()) {
            std::shared_ptr<const int> held;
            if (m_spareDescriptors.fetch_sub(1, std::memory_order_relaxed) > 0) {
                auto descriptor = std::make_shared<const HeldDescriptor>(stream->release(), m_spareDescriptors);
                held = std::shared_ptr<const int>(descriptor, &descriptor->fd);
            } else {
                m_spareDescriptors.fetch_add(1, std::memory_order_relaxed);  // none spare: opened by path
            }
            openFrom(finished, std::move(held), place);
        }
        return nullptr;
    }

    // The next part of a wide folder, or none when its names have run out.
    std::optional<std::uint32_t> readNextPart(const std::shared_ptr<WideFolder>& wide, FinishedReading& finished) {
        finished.reading.continued = true;
        NameBatch names;
        names.reserve(namesPerPart, namesPerPart * 24);
        std::vector<ListedItem> listed;
        listed.reserve(namesPerPart);
        std::uint32_t part = 0;
        bool more = false;
        {
            const std::lock_guard lock(wide->streamLock);
            more = wide->stream.readNames(namesPerPart, names, listed);
            if (!names.empty()) part = wide->partsStarted++;
        }
        if (more) requeue(wide);
        if (names.empty()) return std::nullopt;
        finished.reading.entries.reserve(names.size());
        finished.reading.names.reserve(names.size(), 24 * names.size());
        for (std::size_t i = 0; i < names.size(); ++i) {
            examine(wide->folder, wide->fd, names.c_str(i), names[i].size(), listed[i], finished);
        }
        if (!finished.subfolders.empty()) {
            openFrom(finished, std::shared_ptr<const int>(wide, &wide->fd), wide->place);
        }
        return part;
    }

    // Reads the status of the item `name` inside the open folder `fd` and
    // makes its entry; a folder to enter becomes a subfolder task.
    void examine(const FolderTask& folder, int fd, const char* name, std::size_t length, const ListedItem& listed,
                 FinishedReading& finished) const {
        FileStat stat;
        const int error = readStatus(fd, name, stat);
        // An item removed since it was listed is left out silently.
        if (error == ENOENT) return;
        Reading& reading = finished.reading;
        // The tree keeps the name's bytes: only they lead back to the item.
        const std::string_view raw(name, length);
        if (error != 0) {
            // Listed but not readable: kept, so its folder is never taken for empty.
            reading.unreadable.emplace_back(static_cast<std::uint32_t>(reading.entries.size()), error);
            reading.entries.push_back(
                ScanEntryRules::unreadableEntry(raw, listed, folderDevice(fd), -1, folder.flags));
            reading.names.push(raw);
            return;
        }
        const auto made = m_rules.entryIn(raw, stat, folder.exclusions, -1, folder.flags);
        if (made.enter) {
            finished.subfolders.push_back({std::string(raw), nullptr, nullptr, made.exclusions, made.entry.flags,
                                           listedByNone, static_cast<std::uint32_t>(reading.entries.size()),
                                           nullptr});
        }
        reading.entries.push_back(made.entry);
        reading.names.push(raw);
    }

    // Gives the subfolders found the folder they are in, and the open folder
    // to open them from (none: by their path).
    static void openFrom(FinishedReading& finished, std::shared_ptr<const int> held,
                         const std::shared_ptr<const FolderPlace>& place) {
        for (FolderTask& subfolder : finished.subfolders) {
            subfolder.parent = place;
            subfolder.parentFd = held;
        }
    }

    void requeue(std::shared_ptr<WideFolder> wide) {
        {
            std::lock_guard lock(m_mutex);
            FolderTask task;
            task.wide = std::move(wide);
            m_work.push_back(std::move(task));
            addReaderIfNeeded(0);  // the caller goes on with its own part
        }
        m_workReady.notify_one();
    }

    // Guarded by m_mutex. Starts another reader while more folders wait than
    // sleeping readers, and `freeing` readers about to look for work, can take.
    void addReaderIfNeeded(std::size_t freeing) {
        if (m_closing || m_threads.size() >= m_mostThreads) return;
        if (m_work.size() <= static_cast<std::size_t>(m_sleepingReaders) + freeing) return;
        try {
            m_threads.emplace_back([this] { run(); });
        } catch (const std::system_error&) {
            m_mostThreads = m_threads.size();  // no more threads to be had: go on with those running
        }
    }

    // Queues a finished reading for the scanning thread: a part of a wide
    // folder waits for the parts before it, and goes with those after it
    // that finished first.
    void queue(FinishedReading finished, WideFolder* wide, std::optional<std::uint32_t> part) {
        bool wakeScanner = false;
        std::size_t newFolders = 0;
        {
            std::lock_guard lock(m_mutex);
            --m_reading;
            if (wide != nullptr && !part) {
                // Only the end of the listing was met, unless memory ran out first.
                if (finished.reading.error != 0) newFolders += push(std::move(finished), false);
            } else if (wide != nullptr && *part != wide->partsQueued) {
                m_backlogEntries += finished.reading.entries.size();
                wide->waiting.emplace(*part, std::move(finished));
                ++m_waitingParts;
            } else {
                newFolders += push(std::move(finished), false);
                if (wide != nullptr) {
                    ++wide->partsQueued;
                    for (auto found = wide->waiting.find(wide->partsQueued); found != wide->waiting.end();
                         found = wide->waiting.find(wide->partsQueued)) {
                        newFolders += push(std::move(found->second), true);
                        wide->waiting.erase(found);
                        --m_waitingParts;
                        ++wide->partsQueued;
                    }
                }
            }
            addReaderIfNeeded(1);  // this reader looks for work next
            wakeScanner = m_scannerSleeping && batchReady();
            // Wake only as many readers as there are new folders: waking all
            // of them for one folder costs a thread switch each.
            newFolders = std::min(newFolders, static_cast<std::size_t>(m_sleepingReaders));
        }
        if (wakeScanner) m_doneReady.notify_one();
        for (std::size_t i = 0; i < newFolders; ++i) m_workReady.notify_one();
    }

    // Guarded by m_mutex. Returns the number of folders pushed to read.
    std::size_t push(FinishedReading finished, bool counted) {
        const std::uint64_t sequence = m_queued++;
        for (FolderTask& subfolder : finished.subfolders) {
            subfolder.listedBy = sequence;
            m_work.push_back(std::move(subfolder));
        }
        if (!counted) m_backlogEntries += finished.reading.entries.size();
        m_done.push_back(std::move(finished.reading));
        return finished.subfolders.size();
    }

    // Guarded by m_mutex, like the fields below.
    bool finished() const { return m_work.empty() && m_reading == 0; }
    // A full backlog is taken up at once, since readers wait for room; parts
    // waiting for an earlier part only wait for that part's reader.
    bool batchReady() const {
        return m_done.size() >= wakeBatch || finished() || (!m_done.empty() && !backlogHasRoom());
    }
    bool backlogHasRoom() const {
        return m_done.size() + m_waitingParts < m_backlogLimit && m_backlogEntries < m_backlogEntryLimit;
    }

    static constexpr std::size_t wakeBatch = 8;
    // Readings are kept for filling again, one per reader, while their room
    // suits a common folder: a larger one would wait unused in a reader's
    // heap for the rest of the scan, and that heap keeps the pages after it.
    static constexpr std::size_t spareEntries = 256;
    static constexpr auto batchWait = std::chrono::milliseconds(20);

    const ScanEntryRules& m_rules;  // borrowed from the scan, which outlives the pool
    // Open folders that may still be held for their subfolders; declared
    // before the queues, whose tasks give theirs back.
    std::atomic<std::int64_t> m_spareDescriptors{0};
    std::size_t m_backlogLimit = 0;
    std::size_t m_backlogEntryLimit = 0;
    std::mutex m_mutex;
    std::condition_variable m_workReady;
    std::condition_variable m_doneReady;
    // Guarded by m_mutex:
    std::vector<FolderTask> m_work;  // a stack: the last pushed is read first
    std::deque<Reading> m_done;      // finished, in the order their sequence numbers were given
    std::vector<Reading> m_spareReadings;  // taken up, to be filled again
    std::size_t m_spareLimit = 0;
    std::size_t m_waitingParts = 0;  // parts of wide folders waiting for an earlier part
    std::size_t m_backlogEntries = 0;  // entries in m_done and in waiting parts
    std::uint64_t m_queued = 0;      // sequence number of the next finished reading
    int m_reading = 0;
    int m_sleepingReaders = 0;
    bool m_scannerSleeping = false;
    bool m_held = false;
    bool m_closing = false;
    std::size_t m_mostThreads = 1;
    // Grows under m_mutex until closing; last, so they are joined before the queues go.
    std::vector<std::jthread> m_threads;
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

// The first entries of a tree are kept in small pages: a huge page is taken
// whole at its first write, so the last one would hold up to 2 MiB beyond
// the entries, which is more than the entries themselves of a small tree.
// Past this stretch a tree is large enough for huge pages to cut its faults
// at little relative cost.
constexpr std::size_t smallPageStretch = std::size_t{32} << 20;
// The small pages are made present this many bytes at a time, ahead of the
// entries that fill them.
constexpr std::size_t populateStep = std::size_t{256} << 10;

// Reserves room for as many entries as the root's file system has items in
// use. That costs address space only, since pages are touched as entries
// arrive, and saves the growing array's copies, each a pass over fresh pages.
// Huge pages then cut the page faults of filling it past the first stretch.
// Scans that outgrow the estimate (other devices, hard links) simply grow
// from there.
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
    const std::size_t bytes = entries.capacity() * sizeof(ScanEntry);
    if (bytes > smallPageStretch) {
        adviseHugePages(reinterpret_cast<const char*>(entries.data()) + smallPageStretch, bytes - smallPageStretch);
    }
}

// Makes the small pages of the entries' first stretch present a step ahead
// of the entries, one call per step instead of one fault per page, so that
// small trees keep most of what huge pages save large ones, with at most a
// step unused. A grown array starts over: its copy touched what it holds.
class EntryPages final {
public:
    // Before `more` entries are appended to `entries`.
    void prepare(const std::vector<ScanEntry>& entries, std::size_t more) {
        if (entries.data() != m_data) {
            m_data = entries.data();
            m_present = entries.size() * sizeof(ScanEntry);
        }
        const std::size_t limit = std::min(entries.capacity() * sizeof(ScanEntry), smallPageStretch);
        const std::size_t needed = std::min((entries.size() + more) * sizeof(ScanEntry), limit);
        if (needed <= m_present) return;
        const std::size_t until = std::min((needed + populateStep - 1) / populateStep * populateStep, limit);
        populatePages(reinterpret_cast<const char*>(m_data) + m_present, until - m_present);
        m_present = until;
    }

private:
    const ScanEntry* m_data = nullptr;
    std::size_t m_present = 0;  // bytes from m_data made present
};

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
    lowerThreadPriority(5);  // from the scan's own, which this thread inherited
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

const ExclusionNode* ExclusionNode::below(std::string_view name) const {
    for (const Branch& branch : branches) {
        if (branch.name == name) return &branch.node;
    }
    return nullptr;
}

ScanEntryRules ScanEntryRules::make(const ScanOptions& options, std::string_view rootPath,
                                    std::int32_t rootDevice) {
    ScanEntryRules rules;
    const std::string root = PathUtilities::standardize(std::string(rootPath));
    for (const std::string& path : options.excludedPaths) {
        const std::string excluded = PathUtilities::standardize(path);
        rules.excludedPaths.insert(excluded);
        // Only paths strictly below the root can name an item of the scan.
        if (!PathUtilities::isWithin(excluded, root, false)) continue;
        std::string_view rest(excluded);
        rest.remove_prefix(root == "/" ? 1 : root.size() + 1);
        ExclusionNode* node = &rules.exclusions;
        while (!rest.empty()) {
            const std::size_t slash = rest.find('/');
            const std::string_view name = rest.substr(0, slash);
            rest.remove_prefix(slash == std::string_view::npos ? rest.size() : slash + 1);
            auto branch = std::find_if(node->branches.begin(), node->branches.end(),
                                       [&](const ExclusionNode::Branch& b) { return b.name == name; });
            if (branch == node->branches.end()) {
                node->branches.push_back({std::string(name), {}});
                branch = node->branches.end() - 1;
            }
            node = &branch->node;
        }
        node->excluded = true;
    }
    rules.allowedDevices = FileScanner::allowedDevices(rootPath, rootDevice);
    rules.staysOnDevice = options.staysOnDevice;
    return rules;
}

namespace {

// The entry for an item, whether a folder is entered aside.
ScanEntry entryOf(std::string_view name, const FileStat& stat, std::int32_t parent, ScanEntryFlags parentFlags) {
    ScanEntryFlags flags;
    const auto type = stat.mode & S_IFMT;
    if (type == S_IFDIR) {
        flags.insert(ScanEntryFlags::directory);
        if (isPackageDirectory(name, {})) flags.insert(ScanEntryFlags::package);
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
    return ScanEntry({}, parent, flags, type == S_IFDIR ? 0 : stat.size, stat.allocatedSize, 0, 0, stat.modified,
                     stat.created, stat.inode, stat.device, stat.linkCount);
}

}  // namespace

ScanEntryRules::Made ScanEntryRules::entryIn(std::string_view name, const FileStat& stat,
                                             const ExclusionNode* folderExclusions, std::int32_t parent,
                                             ScanEntryFlags parentFlags) const {
    Made made{entryOf(name, stat, parent, parentFlags), false, nullptr};
    if (!made.entry.isDirectory()) return made;
    const ExclusionNode* node = folderExclusions == nullptr ? nullptr : folderExclusions->below(name);
    // Exclusion is tested first, so an excluded mount point is excluded.
    if (node != nullptr && node->excluded) {
        made.entry.flags.insert(ScanEntryFlags::excluded);
    } else if (!staysOnDevice || allowedDevices.contains(stat.device)) {
        made.enter = true;
        made.exclusions = node;
    } else {
        made.entry.flags.insert(ScanEntryFlags::otherDevice);
    }
    return made;
}

ScanEntryRules::Made ScanEntryRules::entryFor(std::string_view name, const FileStat& stat,
                                              std::string_view folderPath, std::int32_t parent,
                                              ScanEntryFlags parentFlags, std::string& itemPath) const {
    Made made{entryOf(name, stat, parent, parentFlags), false, nullptr};
    if (!made.entry.isDirectory()) return made;
    itemPath = PathUtilities::joined(folderPath, name);
    // Exclusion is tested first, so an excluded mount point is excluded.
    if (excludedPaths.contains(itemPath)) {
        made.entry.flags.insert(ScanEntryFlags::excluded);
    } else if (!staysOnDevice || allowedDevices.contains(stat.device)) {
        made.enter = true;
    } else {
        made.entry.flags.insert(ScanEntryFlags::otherDevice);
    }
    return made;
}

ScanEntry ScanEntryRules::unreadableEntry(std::string_view name, const ListedItem& listed, std::int32_t device,
                                          std::int32_t parent, ScanEntryFlags parentFlags) {
    FileStat stat;
    stat.inode = listed.inode;
    stat.device = device;
    // The listing's type; one it does not give counts as a file, so the item
    // still counts in its folder.
    stat.mode = listed.type == DT_UNKNOWN ? S_IFREG : DTTOIF(listed.type);
    ScanEntry entry = entryOf(name, stat, parent, parentFlags);
    entry.flags.insert(ScanEntryFlags::unreadable);
    return entry;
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
        readers.emplace(readerThreads(options.maxConcurrency), rules);
        readers->start({rootPath, nullptr, nullptr, &rules.exclusions, builder.entries[0].flags, listedByNone, 0,
                        nullptr});
    }
    // Per finished reading, in queue order: the index its first item got.
    std::vector<std::int32_t> firstItemIndex;
    std::optional<Reading> reading;
    EntryPages entryPages;

    while (readers) {
        reading = readers->next(std::move(reading));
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

        if (!reading->continued) ++progress.directoriesScanned;
        const std::int32_t folder =
            reading->listedBy == listedByNone
                ? 0
                : firstItemIndex[static_cast<std::size_t>(reading->listedBy)] + static_cast<std::int32_t>(reading->position);
        firstItemIndex.push_back(static_cast<std::int32_t>(builder.entries.size()));
        if (reading->error != 0) {
            ScanIssue issue = scanIssueForErrno(reading->error, pathOf(builder.entries, folder));
            if (folder == 0) rootIssue = issue;
            builder.recordIssue(std::move(issue));
            builder.entries[static_cast<std::size_t>(folder)].flags.insert(ScanEntryFlags::unreadable);
            ++progress.issueCount;
        } else {
            // One entry per item, in listing order, with its name as on disk.
            entryPages.prepare(builder.entries, reading->entries.size());
            for (std::size_t item = 0; item < reading->entries.size(); ++item) {
                ScanEntry& entry = reading->entries[item];
                entry.parent = folder;
                builder.append(entry, reading->names[item]);
                // The readers queued the folders to enter; everything else is counted here.
                const bool entered = entry.isDirectory() &&
                                     entry.flags.isDisjoint({ScanEntryFlags::excluded, ScanEntryFlags::otherDevice});
                if (!entered) {
                    ++progress.filesScanned;
                    progress.bytesScanned += entry.logicalSize;
                }
            }
            for (const auto& [position, error] : reading->unreadable) {
                const auto index = firstItemIndex.back() + static_cast<std::int32_t>(position);
                builder.recordIssue(scanIssueForErrno(error, pathOf(builder.entries, index)));
                ++progress.issueCount;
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
                progress.currentPath = pathOf(builder.entries, folder);
                progress.elapsed = std::chrono::duration<double>(now - start).count();
                request.progress(progress);
            }
        }
    }
    readers.reset();
    // Given back before the tree's child lists are made, which is the peak.
    firstItemIndex = std::vector<std::int32_t>();
    // The readers' listings were freed into their threads' heaps; hand that
    // memory back before the tree's arrays are built, so it adds nothing to the peak.
    giveBackListings(builder.entries.size());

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
