#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Kestrune/scanning/FileSystemChangeSet.hpp"

namespace kestrune {

// Flags of one raw change event. An event carrying any flag of
// `fullRescanMask` means the folder set alone cannot be trusted.
namespace FileSystemEventFlags {
inline constexpr std::uint32_t mustScanSubDirs = 0x01;  // a subtree could not be followed
inline constexpr std::uint32_t userDropped = 0x02;
inline constexpr std::uint32_t kernelDropped = 0x04;    // the kernel queue overflowed
inline constexpr std::uint32_t eventIDsWrapped = 0x08;
inline constexpr std::uint32_t historyDone = 0x10;      // end of a replayed history
inline constexpr std::uint32_t rootChanged = 0x20;      // a root or one of its ancestors moved or went away
inline constexpr std::uint32_t mount = 0x40;
inline constexpr std::uint32_t unmount = 0x80;          // a file system below a root was unmounted
inline constexpr std::uint32_t fullRescanMask = 0xAF;
// With mustScanSubDirs: the folder could not be watched, the system's limit
// of watched folders being reached, so its changes are not followed.
inline constexpr std::uint32_t watchLimitReached = 0x100;
}  // namespace FileSystemEventFlags

// One raw event: the folder it names (none when it names no folder), its flags and id.
struct FileSystemEvent {
    std::optional<std::string> path;
    std::uint32_t flags = 0;
    std::uint64_t id = 0;
};

// A live change stream over root folders, built on inotify. Every folder below
// a root on the root's file system is watched (links are never followed);
// folders created or moved in later are watched as they appear, those removed
// or moved out are dropped. Each delivered batch reaches the handler as one
// change set naming the folders whose contents changed, on the stream's own
// thread (named after `queueLabel`), never on the caller's. Lost events
// (queue overflow, no watches left), a root moved or removed and an unmount
// below a root ask for a full rescan; a folder that cannot be watched since
// the system's limit of watches is reached is named as not followed, and so
// is every folder its listing left unwatched. The owner keeps the stream alive while
// watching; start and stop may be called from any thread, stop also from the
// handler.
class FSEventsStream final {
public:
    // Runs on the stream's thread; historyDone is true for the delivery that
    // ends a replay. A handler must move to its own thread to touch UI state.
    using Handler = std::function<void(const FileSystemChangeSet& changes, bool historyDone)>;

    static constexpr std::string_view queueLabel = "Stellwick.FSEvents";
    static constexpr std::uint64_t sinceNow = ~std::uint64_t{0};

    // Stores the roots standardized; does not start. `watchLimit` (tests)
    // makes every watch past that many fail as the system's limit does.
    FSEventsStream(std::vector<std::string> roots, Handler handler,
                   std::optional<std::size_t> watchLimit = std::nullopt);
    ~FSEventsStream();  // stops
    FSEventsStream(const FSEventsStream&) = delete;
    FSEventsStream& operator=(const FSEventsStream&) = delete;

    // Watches the roots and starts delivering; true when running, also when it
    // already was. Blocks while it adds one watch per folder. With a `since` id
    // (other than sinceNow) the first delivery answers the replay: this system
    // keeps no history of changes, so it names the roots, asks for a full
    // rescan and carries the end-of-history marker. `latency` is how long
    // events are gathered after a delivery before the next one; the first
    // event after a quiet spell is delivered at once. False when inotify is not
    // available or no root could be watched.
    [[nodiscard]] bool start(std::optional<std::uint64_t> since, std::chrono::duration<double> latency);
    // Stops watching; no handler call runs or starts once it returns (unless
    // it is called from the handler itself). Does nothing when stopped.
    void stop();
    [[nodiscard]] bool isRunning() const;
    [[nodiscard]] const std::vector<std::string>& roots() const { return m_roots; }

    // The newest change-event id of this process.
    [[nodiscard]] static std::uint64_t currentEventID();

    // What one batch of raw events amounts to: every event's id counts; the
    // end-of-history marker names no folder; any flag of fullRescanMask asks
    // for a full rescan; watchLimitReached makes the folder unfollowed too;
    // paths are standardized without a trailing "/".
    struct Delivery {
        FileSystemChangeSet changes;
        bool historyDone = false;
    };
    [[nodiscard]] static Delivery reduce(std::span<const FileSystemEvent> events);

    class Watcher;  // the inotify state shared with the stream's thread

private:
    std::vector<std::string> m_roots;
    Handler m_handler;
    std::optional<std::size_t> m_watchLimit;
    mutable std::mutex m_lock;  // guards the two below: the handler may stop its own stream
    std::shared_ptr<Watcher> m_watcher;
    std::jthread m_thread;  // delivers the watcher's batches
};

}  // namespace kestrune
