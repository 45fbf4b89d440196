#include "Kestrune/scanning/FSEventsStream.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <exception>
#include <stop_token>
#include <thread>
#include <unordered_map>
#include <utility>

#include "Kestrune/foundation/Log.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Kestrune/scanning/FileSystemEventID.hpp"

namespace kestrune {

namespace {

constexpr std::string_view logCategory = "scanning";

// What a folder's watch reports: changes of its items and of itself. Links
// are never followed and only folders are watched.
constexpr std::uint32_t folderMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE |
                                     IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                                     IN_ONLYDIR | IN_DONT_FOLLOW;
// The root of another file system mounted below a root: not entered (scans
// stay on the root's device), only watched so that its unmount is noticed.
constexpr std::uint32_t mountPointMask = IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;
// The folders above a root: moving or removing one moves the root away.
constexpr std::uint32_t ancestorMask = IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_MASK_ADD;

std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// Paths here are already standardized, so whole components compare as bytes
// without standardizing each time as PathUtilities::isWithin does.
bool isSameOrInside(const std::string& path, const std::string& folder) {
    if (path == folder) return true;
    if (folder == "/") return !path.empty() && path.front() == '/';
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    ~UniqueFd() {
        if (m_fd >= 0) ::close(m_fd);
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    [[nodiscard]] int get() const { return m_fd; }
    [[nodiscard]] bool valid() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

}  // namespace

// Owns the inotify descriptor and the map from watches to folder paths. The
// maps are filled by start() before the thread runs and touched only by the
// thread afterwards, so they need no lock.
class FSEventsStream::Watcher {
public:
    Watcher(std::vector<std::string> roots, Handler handler, std::chrono::duration<double> latency,
            std::optional<std::size_t> watchLimit)
        : m_roots(std::move(roots)), m_handler(std::move(handler)), m_watchLimit(watchLimit),
          m_latency(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
              std::max(latency, std::chrono::duration<double>::zero()))),
          m_inotify(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
          m_wake(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

    [[nodiscard]] bool watchRoots() {
        if (!m_inotify.valid() || !m_wake.valid()) return false;
        bool anyWatched = false;
        for (const std::string& root : m_roots) {
            struct stat status {};
            if (::lstat(root.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) continue;
            watchAncestors(root);
            m_rootDevices[root] = status.st_dev;
            if (watchTree(root, status.st_dev)) anyWatched = true;
        }
        return anyWatched;
    }

    // The answer to a replay: nothing is recorded between runs, so everything
    // below the roots must be read again.
    void queueReplayAnswer() {
        for (const std::string& root : m_roots) {
            queue({root, FileSystemEventFlags::mustScanSubDirs});
        }
        queue({std::nullopt, FileSystemEventFlags::historyDone});
    }

    // The stream's thread: nothing it meets may escape it, so a failure ends
    // the deliveries with a log line.
    void run(const std::stop_token& stop) noexcept {
        setThreadName();
        try {
            while (!stop.stop_requested()) {
                pollfd fds[2] = {{m_inotify.get(), POLLIN, 0}, {m_wake.get(), POLLIN, 0}};
                const int ready = ::poll(fds, 2, pollTimeoutMs());
                if (ready < 0 && errno != EINTR) {
                    Log::error(logCategory, "change stream: poll failed, errno " + std::to_string(errno));
                    return;
                }
                if (stop.stop_requested() || (fds[1].revents & POLLIN) != 0) return;
                if ((fds[0].revents & POLLIN) != 0) readEvents();
                if (!m_pending.empty() && std::chrono::steady_clock::now() >= m_deadline) deliver();
            }
        } catch (...) {
            // An exception's text may name a path, and log lines never do.
            Log::error(logCategory, "change stream stopped");
        }
    }

    void wake() {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wake.get(), &one, sizeof one);
    }

private:
    void setThreadName() {
        // Thread names hold at most 15 bytes.
        const std::string name(queueLabel.substr(0, 15));
        pthread_setname_np(pthread_self(), name.c_str());
    }

    int pollTimeoutMs() const {
        if (m_pending.empty()) return -1;
        const auto left = m_deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) return 0;
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        return static_cast<int>(std::min<std::int64_t>(ms, INT_MAX));
    }

    // Events are gathered for `latency` after the previous delivery; the first
    // one after a quiet spell goes out as soon as what is queued has been read.
    void queue(FileSystemEvent event) {
        event.id = FileSystemEventID::next();
        if (m_pending.empty()) {
            m_deadline = std::max(std::chrono::steady_clock::now(), m_lastDelivery + m_latency);
        }
        m_pending.push_back(std::move(event));
    }

    void deliver() {
        const Delivery delivery = reduce(m_pending);
        m_pending.clear();
        m_lastDelivery = std::chrono::steady_clock::now();
        try {
            m_handler(delivery.changes, delivery.historyDone);
        } catch (...) {
            Log::error(logCategory, "change stream: handler failed");  // its text may name a path
        }
    }

    void readEvents() {
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t length = ::read(m_inotify.get(), buffer, sizeof buffer);
            if (length <= 0) return;  // EAGAIN: drained
            for (ssize_t offset = 0; offset < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                handle(*event);
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        dropFoldersMovedOut();
    }

    void handle(const inotify_event& event) {
        // The kernel queues both halves of a rename together: a folder moved
        // away whose arrival is not the very next event left the watched trees.
        // Should the arrival still come, it is watched afresh as a newcomer.
        if (!m_movedAway.empty() && !((event.mask & IN_MOVED_TO) != 0 && m_movedAway.contains(event.cookie))) {
            dropFoldersMovedOut();
        }
        if ((event.mask & IN_Q_OVERFLOW) != 0) {
            queue({std::nullopt, FileSystemEventFlags::kernelDropped});
            return;
        }
        if (auto ancestor = m_rootsBelowAncestor.find(event.wd); ancestor != m_rootsBelowAncestor.end()) {
            if ((event.mask & (IN_MOVE_SELF | IN_DELETE_SELF)) != 0) {
                for (const std::string& root : ancestor->second) queue({root, FileSystemEventFlags::rootChanged});
            }
            if ((event.mask & IN_IGNORED) != 0) m_rootsBelowAncestor.erase(ancestor);
        }
        if (auto mountPoint = m_mountPoints.find(event.wd); mountPoint != m_mountPoints.end()) {
            if ((event.mask & IN_UNMOUNT) != 0) queue({mountPoint->second, FileSystemEventFlags::unmount});
            if ((event.mask & IN_IGNORED) != 0) m_mountPoints.erase(mountPoint);
            return;
        }
        const auto watched = m_folders.find(event.wd);
        if (watched == m_folders.end()) return;
        const std::string folder = watched->second;
        if ((event.mask & IN_IGNORED) != 0) {
            m_folders.erase(watched);
            return;
        }
        if ((event.mask & IN_UNMOUNT) != 0) {
            queue({folder, FileSystemEventFlags::unmount});
            return;
        }
        const bool isRoot = m_rootDevices.contains(folder);
        if (event.len == 0 || event.name[0] == '\0') {
            // The folder itself. A subfolder's own changes also reach its parent's
            // watch, which names it; only a root has no watched parent.
            if (isRoot && (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) != 0) {
                queue({folder, FileSystemEventFlags::rootChanged});
            } else if (isRoot && (event.mask & IN_ATTRIB) != 0) {
                queue({folder, 0});
            }
            return;
        }
        queue({folder, 0});
        if ((event.mask & IN_ISDIR) == 0) return;
        const std::string item = PathUtilities::joined(folder, event.name);
        if ((event.mask & IN_CREATE) != 0) {
            watchNewFolder(folder, item);
        } else if ((event.mask & IN_MOVED_FROM) != 0) {
            m_movedAway[event.cookie] = item;
        } else if ((event.mask & IN_MOVED_TO) != 0) {
            if (auto from = m_movedAway.find(event.cookie); from != m_movedAway.end()) {
                renameWatchedFolders(from->second, item);
                m_movedAway.erase(from);
            } else {
                watchNewFolder(folder, item);
            }
        }
    }

    // A folder that appeared may already hold items made before its watch
    // was added, so it is reported itself as well as its parent.
    void watchNewFolder(const std::string& parent, const std::string& folder) {
        const dev_t device = deviceOfRootAbove(parent);
        watchTree(folder, device);
        queue({folder, 0});
    }

    dev_t deviceOfRootAbove(const std::string& path) const {
        // The innermost root holding the path decides which device is followed.
        const std::string* best = nullptr;
        for (const auto& [root, device] : m_rootDevices) {
            if (isSameOrInside(path, root) && (best == nullptr || root.size() > best->size())) best = &root;
        }
        return best == nullptr ? dev_t{} : m_rootDevices.at(*best);
    }

    // A folder that left the watched trees: its watches would report under a
    // path that no longer holds it.
    void dropFoldersMovedOut() {
        for (const auto& [cookie, path] : m_movedAway) {
            for (auto it = m_folders.begin(); it != m_folders.end();) {
                if (isSameOrInside(it->second, path)) {
                    inotify_rm_watch(m_inotify.get(), it->first);
                    it = m_folders.erase(it);
                } else {
                    ++it;
                }
            }
        }
        m_movedAway.clear();
    }

    void renameWatchedFolders(const std::string& from, const std::string& to) {
        for (auto& [watch, path] : m_folders) {
            if (isSameOrInside(path, from)) path = to + path.substr(from.size());
        }
        for (auto& [watch, path] : m_mountPoints) {
            if (isSameOrInside(path, from)) path = to + path.substr(from.size());
        }
    }

    void watchAncestors(const std::string& root) {
        std::string folder = root;
        while (folder != "/") {
            folder = PathUtilities::parentPath(folder);
            const int watch = ::inotify_add_watch(m_inotify.get(), folder.c_str(), ancestorMask);
            if (watch >= 0) m_rootsBelowAncestor[watch].push_back(root);
        }
    }

    // Adds a watch to every folder of a subtree on `device`, each before it is
    // listed so that nothing created meanwhile is missed. False when the top
    // folder could not be watched.
    bool watchTree(const std::string& top, dev_t device) {
        bool topWatched = false;
        std::vector<std::string> stack{top};
        while (!stack.empty()) {
            std::string folder = std::move(stack.back());
            stack.pop_back();
            const int watch = addWatch(folder, folderMask);
            if (watch < 0) {
                if (errno == ENOSPC) {
                    // Every further watch would fail as well: what is left to
                    // watch is not followed either.
                    outOfWatches(folder);
                    for (const std::string& left : stack) outOfWatches(left);
                    return topWatched;
                }
                continue;  // gone or not a folder any more; its parent reports it
            }
            m_folders[watch] = folder;
            if (folder == top) topWatched = true;
            listSubfolders(folder, device, stack);
        }
        return topWatched;
    }

    void listSubfolders(const std::string& folder, dev_t device, std::vector<std::string>& stack) {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return;
        DIR* listing = ::fdopendir(fd);
        if (listing == nullptr) {
            ::close(fd);
            return;
        }
        while (const dirent* item = ::readdir(listing)) {
            if (item->d_type != DT_DIR && item->d_type != DT_UNKNOWN) continue;
            if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0) continue;
            struct stat status {};
            if (::fstatat(fd, item->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(status.st_mode)) {
                continue;
            }
            std::string path = PathUtilities::joined(folder, item->d_name);
            if (status.st_dev == device) {
                stack.push_back(std::move(path));
            } else {
                const int watch = addWatch(path, mountPointMask);
                if (watch >= 0) {
                    m_mountPoints[watch] = std::move(path);
                } else if (errno == ENOSPC) {
                    outOfWatches(path);
                }
            }
        }
        ::closedir(listing);
    }

    void outOfWatches(const std::string& folder) {
        if (!m_loggedOutOfWatches) {
            m_loggedOutOfWatches = true;
            Log::error(logCategory, "change stream: no inotify watches left (ENOSPC); changes in unwatched "
                                    "folders need a full rescan");
        }
        queue({folder, FileSystemEventFlags::mustScanSubDirs | FileSystemEventFlags::watchLimitReached});
    }

    // inotify_add_watch for a folder below a root, failing with ENOSPC once
    // the stream's own limit (if any) is used up, as it does at the system's.
    int addWatch(const std::string& path, std::uint32_t mask) {
        if (m_watchLimit && m_watchesAdded >= *m_watchLimit) {
            errno = ENOSPC;
            return -1;
        }
        const int watch = ::inotify_add_watch(m_inotify.get(), path.c_str(), mask);
        if (watch >= 0) ++m_watchesAdded;
        return watch;
    }

    const std::vector<std::string> m_roots;
    const Handler m_handler;
    const std::optional<std::size_t> m_watchLimit;
    std::size_t m_watchesAdded = 0;
    const std::chrono::steady_clock::duration m_latency;
    UniqueFd m_inotify;
    UniqueFd m_wake;
    std::unordered_map<int, std::string> m_folders;      // watch -> folder path
    std::unordered_map<int, std::string> m_mountPoints;  // watch -> mount point below a root
    std::unordered_map<int, std::vector<std::string>> m_rootsBelowAncestor;
    std::unordered_map<std::string, dev_t> m_rootDevices;
    std::unordered_map<std::uint32_t, std::string> m_movedAway;  // rename cookie -> old path
    std::vector<FileSystemEvent> m_pending;
    std::chrono::steady_clock::time_point m_deadline{};
    std::chrono::steady_clock::time_point m_lastDelivery{};
    bool m_loggedOutOfWatches = false;
};

FSEventsStream::FSEventsStream(std::vector<std::string> roots, Handler handler,
                               std::optional<std::size_t> watchLimit)
    : m_handler(std::move(handler)), m_watchLimit(watchLimit) {
    m_roots.reserve(roots.size());
    for (const std::string& root : roots) {
        std::string standardized = withoutTrailingSlash(PathUtilities::standardize(root));
        if (std::find(m_roots.begin(), m_roots.end(), standardized) == m_roots.end()) {
            m_roots.push_back(std::move(standardized));
        }
    }
}

FSEventsStream::~FSEventsStream() {
    stop();
}

bool FSEventsStream::start(std::optional<std::uint64_t> since, std::chrono::duration<double> latency) {
    const std::lock_guard lock(m_lock);
    if (m_watcher != nullptr) return true;
    auto watcher = std::make_shared<Watcher>(m_roots, m_handler, latency, m_watchLimit);
    if (!watcher->watchRoots()) return false;
    if (since.has_value() && *since != sinceNow) watcher->queueReplayAnswer();
    // The thread holds the watcher too, so a stop from inside the handler can
    // let the thread finish on its own.
    m_thread = std::jthread([watcher](const std::stop_token& stop) { watcher->run(stop); });
    m_watcher = std::move(watcher);
    return true;
}

void FSEventsStream::stop() {
    std::shared_ptr<Watcher> watcher;
    std::jthread thread;
    {
        // Taken out under the lock, joined outside it: the handler may call
        // stop() itself while the owner waits here.
        const std::lock_guard lock(m_lock);
        watcher = std::move(m_watcher);
        thread = std::move(m_thread);
    }
    if (watcher == nullptr) return;
    thread.request_stop();
    watcher->wake();
    if (!thread.joinable()) return;
    if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach();  // called from the handler: the thread ends once it returns
    } else {
        thread.join();
    }
}

bool FSEventsStream::isRunning() const {
    const std::lock_guard lock(m_lock);
    return m_watcher != nullptr;
}

std::uint64_t FSEventsStream::currentEventID() {
    return FileSystemEventID::current();
}

FSEventsStream::Delivery FSEventsStream::reduce(std::span<const FileSystemEvent> events) {
    Delivery delivery;
    for (const FileSystemEvent& event : events) {
        delivery.changes.latestEventID = std::max(delivery.changes.latestEventID, event.id);
        if ((event.flags & FileSystemEventFlags::historyDone) != 0) {
            delivery.historyDone = true;
            continue;
        }
        if ((event.flags & FileSystemEventFlags::fullRescanMask) != 0) {
            delivery.changes.requiresFullRescan = true;
        }
        if (event.path.has_value()) {
            std::string folder = withoutTrailingSlash(PathUtilities::standardize(*event.path));
            if ((event.flags & FileSystemEventFlags::watchLimitReached) != 0) {
                delivery.changes.unfollowedDirectories.insert(folder);
            }
            delivery.changes.changedDirectories.insert(std::move(folder));
        }
    }
    return delivery;
}

}  // namespace kestrune
