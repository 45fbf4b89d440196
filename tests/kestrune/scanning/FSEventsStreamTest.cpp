/*
 * Drives FSEventsStream with real changes in temporary folders and checks what it delivers, along
 * with the two pure pieces, reduce and merge, on literal values. In most live tests the stream
 * gets a Recorder's handler, the test changes the disk, and waitFor blocks until the merged
 * deliveries meet a condition, after which copies taken under the lock are compared. Two tests use
 * a blocking handler instead, which holds the stream's thread so that events pile up behind it.
 * Tests that change a watch limit or mount a volume run in a forked child through runIsolated and
 * answer by exit status. Handlers capture locals by reference, so what they use is declared before
 * the stream and outlives it.
 */
#include "Kestrune/scanning/FSEventsStream.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Kestrune/foundation/Log.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Kestrune/scanning/FileSystemEventID.hpp"
#include "tests/support/TestSupport.hpp"

namespace kestrune {
namespace {

using namespace std::chrono_literals;
using testing::TemporaryDirectory;
using testing::makeFolders;
using testing::writeFile;
namespace Flags = FileSystemEventFlags;

// Keeps each change-and-wait step quick; tests where the latency itself matters pass their own
// value, such as 0ms or 200ms.
constexpr std::chrono::duration<double> shortLatency = 50ms;

// Records every delivery of a stream; the test thread waits on it.
class Recorder {
public:
    // The returned handler captures this Recorder by pointer, so the Recorder must outlive the
    // stream it is given to.
    FSEventsStream::Handler handler() {
        return [this](const FileSystemChangeSet& changes, bool historyDone) {
            const std::lock_guard lock(m_lock);
            // The merged set answers waits that may be met by several deliveries together, while
            // m_deliveries keeps each one apart for tests that look at the first.
            m_merged.merge(changes);
            m_deliveries.push_back({changes, historyDone});
            m_threads.push_back(std::this_thread::get_id());
            char name[32] = {};
            // Linux limits a thread name to 16 bytes with its terminator, so 32 bytes hold it
            // whole.
            pthread_getname_np(pthread_self(), name, sizeof name);
            m_threadName = name;
            m_changed.notify_all();
        };
    }

    // Waits until the deliveries so far, merged, satisfy `ready`.
    bool waitFor(const std::function<bool(const FileSystemChangeSet&)>& ready) {
        std::unique_lock lock(m_lock);
        // The condition runs with m_lock held, so `ready` must work on the set it is given and not
        // call the locking methods of this class. The result is false when 10 seconds pass without
        // a match.
        return m_changed.wait_for(lock, 10s, [&] { return ready(m_merged); });
    }
    // Accepts a merged set that holds more than the folders named, so a test that allows no others
    // compares merged() afterwards.
    bool waitForFolders(const std::set<std::string>& folders) {
        return waitFor([&](const FileSystemChangeSet& set) {
            for (const std::string& folder : folders) {
                if (!set.changedDirectories.contains(folder)) return false;
            }
            return true;
        });
    }

    // Returns a copy, since the stream's thread may merge another delivery as soon as the lock is
    // released.
    FileSystemChangeSet merged() const {
        const std::lock_guard lock(m_lock);
        return m_merged;
    }
    std::vector<FSEventsStream::Delivery> deliveries() const {
        const std::lock_guard lock(m_lock);
        return m_deliveries;
    }
    std::vector<std::thread::id> threads() const {
        const std::lock_guard lock(m_lock);
        return m_threads;
    }
    std::string threadName() const {
        const std::lock_guard lock(m_lock);
        return m_threadName;
    }
    // Forgets changes but keeps the threads and the thread name, so checks on those cover
    // deliveries from before a clear as well.
    void clear() {
        const std::lock_guard lock(m_lock);
        m_merged = {};
        m_deliveries.clear();
    }

private:
    // Mutable so that the const readers can take it; it guards each of the fields below.
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    FileSystemChangeSet m_merged;
    std::vector<FSEventsStream::Delivery> m_deliveries;
    std::vector<std::thread::id> m_threads;
    std::string m_threadName;
};

void appendTo(const std::string& path, std::string_view text) {
    // Without O_CREAT a missing file fails the assertion here instead of being made, which would
    // turn a change into a creation.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
}

void renamePath(const std::string& from, const std::string& to) {
    ASSERT_EQ(std::rename(from.c_str(), to.c_str()), 0) << from << " -> " << to;
}

// Calls reduce directly on made-up events, so no kernel queue or timing takes part.
TEST(FSEventsStream, ReducesABatchToFoldersFlagsAndTheLargestId) {
    struct Case {
        const char* name;
        std::vector<FileSystemEvent> events;
        // Reads as {{folders, full rescan, largest id}, history done}.
        FSEventsStream::Delivery expected;
    };
    // In the first case the ids 5, 9 and 7 give 9, which comes from the marker: an event without a
    // folder still counts towards the id, and the folder named twice appears once. The last case
    // gives the marker a path, which must stay out of the folders.
    const std::vector<Case> cases = {
        {"history marker and two events in one folder",
         {{"/r/a", 0, 5}, {std::nullopt, Flags::historyDone, 9}, {"/r/a", 0, 7}},
         {{{"/r/a"}, false, 9}, true}},
        {"mount alone asks for nothing more", {{"/r/m", Flags::mount, 3}}, {{{"/r/m"}, false, 3}, false}},
        {"unmount asks for a full rescan", {{"/r/m", Flags::unmount, 3}}, {{{"/r/m"}, true, 3}, false}},
        {"root changed asks for a full rescan", {{"/r", Flags::rootChanged, 4}}, {{{"/r"}, true, 4}, false}},
        {"dropped events without a path", {{std::nullopt, Flags::kernelDropped, 2}}, {{{}, true, 2}, false}},
        {"trailing slash is dropped, the root is kept",
         {{"/home/u/Documents/", 0, 1}, {"/", 0, 2}},
         {{{"/home/u/Documents", "/"}, false, 2}, false}},
        {"a marker path is not recorded", {{"/r/x", Flags::historyDone, 1}}, {{{}, false, 1}, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FSEventsStream::Delivery delivery = FSEventsStream::reduce(c.events);
        EXPECT_EQ(delivery.changes, c.expected.changes);
        EXPECT_EQ(delivery.historyDone, c.expected.historyDone);
    }
}

// Merges in both directions, because the flag and the larger id may sit in the receiving set or in
// the one merged into it.
TEST(FileSystemChangeSet, MergeUnitesFoldersOrsTheRescanAndKeepsTheLargerId) {
    FileSystemChangeSet newer{{"/a"}, true, 17};
    // The receiver has the flag and the larger id, so true and 17 must survive false and 9, and
    // the repeated /a stays a single folder.
    newer.merge(FileSystemChangeSet{{"/b", "/a"}, false, 9});
    EXPECT_EQ(newer, (FileSystemChangeSet{{"/a", "/b"}, true, 17}));

    // The mirrored case: here the flag and 17 come from the argument and must replace false and 9.
    FileSystemChangeSet older{{}, false, 9};
    older.merge(FileSystemChangeSet{{}, true, 17});
    EXPECT_EQ(older, (FileSystemChangeSet{{}, true, 17}));
    EXPECT_TRUE(FileSystemChangeSet{}.isEmpty());
}

TEST(FSEventsStream, ReportsTheFolderOfCreatedChangedRenamedAndDeletedFiles) {
    TemporaryDirectory root;
    const std::string sub = makeFolders(root / "a/sub");
    const std::string other = makeFolders(root / "b");
    Recorder recorder;
    // The root is given with a trailing slash, and roots() is expected to return it without one,
    // so that reported folders compare equal to the paths built below.
    FSEventsStream stream({root.path() + "/"}, recorder.handler());
    EXPECT_EQ(stream.roots(), std::vector<std::string>{root.path()});
    // Read before the start, so the id of each change made later must be greater.
    const std::uint64_t before = FSEventsStream::currentEventID();
    ASSERT_TRUE(stream.start(std::nullopt, shortLatency));

    struct Step {
        const char* name;
        std::function<void()> change;
        std::set<std::string> folders;
    };
    // The steps depend on their order: the file made by the first is appended to, renamed, moved
    // and deleted by those after it. A move names both folders, and a new folder names itself as
    // well as its parent.
    const std::vector<Step> steps = {
        {"created", [&] { writeFile(sub + "/new.txt", "12345"); }, {sub}},
        {"changed", [&] { appendTo(sub + "/new.txt", "678"); }, {sub}},
        {"renamed in place", [&] { renamePath(sub + "/new.txt", sub + "/renamed.txt"); }, {sub}},
        {"moved between folders", [&] { renamePath(sub + "/renamed.txt", other + "/moved.txt"); }, {sub, other}},
        {"deleted", [&] { ASSERT_EQ(::unlink((other + "/moved.txt").c_str()), 0); }, {other}},
        {"folder added at the root", [&] { makeFolders(root / "c"); }, {root.path(), root / "c"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Without this the folders of the previous step, often the same ones, would end the wait
        // before the new change arrived.
        recorder.clear();
        step.change();
        ASSERT_TRUE(recorder.waitForFolders(step.folders));
        const FileSystemChangeSet seen = recorder.merged();
        // The wait is content with a superset; this comparison rejects folders that the step did
        // not touch.
        EXPECT_EQ(seen.changedDirectories, step.folders);
        EXPECT_FALSE(seen.requiresFullRescan);
        EXPECT_GT(seen.latestEventID, before);
        // The current id is read after the delivery, so it bounds the delivered one from above as
        // `before` does from below.
        EXPECT_LE(seen.latestEventID, FSEventsStream::currentEventID());
    }

    // Deliveries run on the stream's own named thread.
    for (const std::thread::id thread : recorder.threads()) EXPECT_NE(thread, std::this_thread::get_id());
    // Linux keeps 15 characters of a thread name, so the label is cut to the same length before
    // comparing.
    EXPECT_EQ(recorder.threadName(), std::string(FSEventsStream::queueLabel.substr(0, 15)));
}

// Follows one folder tree through its life: made after the start, renamed inside the root, then
// moved out of it.
TEST(FSEventsStream, FollowsFoldersCreatedRenamedAndMovedAway) {
    TemporaryDirectory root;
    TemporaryDirectory outside;
    makeFolders(root / "keep");
    Recorder recorder;
    FSEventsStream stream({root.path()}, recorder.handler());
    ASSERT_TRUE(stream.start(std::nullopt, shortLatency));

    // A folder tree made after the start is watched as it appears, and
    // reported itself: it may hold items made before its watch.
    makeFolders(root / "late/deeper");
    // Both the parent that gained the folder and the new folder are expected. Waiting for them
    // before the clear keeps them from counting towards the next step.
    ASSERT_TRUE(recorder.waitForFolders({root.path(), root / "late"}));
    recorder.clear();
    writeFile(root / "late/deeper/file", "x");
    // This folder lies two levels down and did not exist at the start, so its report shows that
    // watches were added on both new levels.
    ASSERT_TRUE(recorder.waitForFolders({root / "late/deeper"}));

    // After a rename, changes inside are reported under the new path.
    recorder.clear();
    renamePath(root / "late", root / "renamed");
    writeFile(root / "renamed/deeper/second", "x");
    ASSERT_TRUE(recorder.waitForFolders({root / "renamed/deeper"}));
    // A watch follows the folder and not its path, so a stream that kept the old path for it would
    // report the write under late/deeper.
    EXPECT_FALSE(recorder.merged().changedDirectories.contains(root / "late/deeper"));

    // A folder moved out of the root is no longer followed; the marker file is
    // reported after anything the moved folder could have caused.
    recorder.clear();
    renamePath(root / "renamed", outside / "gone");
    writeFile(outside / "gone/deeper/third", "x");
    writeFile(root / "keep/marker", "x");
    ASSERT_TRUE(recorder.waitForFolders({root / "keep"}));
    const FileSystemChangeSet seen = recorder.merged();
    // The root is listed because it lost the entry `renamed`; the write below `outside` must leave
    // no trace.
    EXPECT_EQ(seen.changedDirectories, (std::set<std::string>{root.path(), root / "keep"}));
    EXPECT_FALSE(seen.requiresFullRescan);
}

// In each case the root's path stops leading to the watched folder, so single folder reports no
// longer describe the tree.
TEST(FSEventsStream, RemovedMovedOrRelocatedRootAsksForAFullRescan) {
    struct Case {
        const char* name;
        std::function<void(const std::string& parent, const std::string& root)> change;
    };
    const std::vector<Case> cases = {
        {"root removed", [](const std::string&, const std::string& root) { testing::removeTree(root); }},
        {"root moved", [](const std::string& parent, const std::string& root) { renamePath(root, parent + "/away"); }},
        {"parent of the root moved",
         [](const std::string& parent, const std::string&) { renamePath(parent + "/mid", parent + "/elsewhere"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case destroys or moves its root, so each gets a fresh tree. The root sits two
        // levels down, which leaves `mid` free to be renamed in the last case.
        TemporaryDirectory parent;
        const std::string root = makeFolders(parent / "mid/root");
        makeFolders(root + "/inner");
        Recorder recorder;
        FSEventsStream stream({root}, recorder.handler());
        ASSERT_TRUE(stream.start(std::nullopt, shortLatency));
        c.change(parent.path(), root);
        ASSERT_TRUE(recorder.waitFor([](const FileSystemChangeSet& set) { return set.requiresFullRescan; }));
        // The root is named by the path it was given with, even though nothing exists there any
        // more and, in the last case, the root's own entry did not change.
        EXPECT_TRUE(recorder.merged().changedDirectories.contains(root));
    }
}

TEST(FSEventsStream, ChangesWaitingBehindADeliveryArriveAsOneChangeSet) {
    TemporaryDirectory root;
    std::set<std::string> folders;
    // Made before the start, so the creation of these folders is not among the events of the
    // burst.
    for (const char* name : {"a", "b", "c", "d", "e"}) folders.insert(makeFolders(root / name));
    // The first delivery holds the stream's thread while the burst is made.
    std::mutex lock;
    std::condition_variable changed;
    bool release = false;
    std::vector<FileSystemChangeSet> deliveries;
    FSEventsStream stream({root.path()}, [&](const FileSystemChangeSet& changes, bool) {
        std::unique_lock guard(lock);
        deliveries.push_back(changes);
        changed.notify_all();
        // Waiting releases `guard`, so the test thread can see the first delivery, while the
        // stream's thread itself stays inside the handler. Later deliveries return at once.
        if (deliveries.size() == 1) changed.wait(guard, [&] { return release; });
    });
    ASSERT_TRUE(stream.start(std::nullopt, 200ms));
    const std::string trigger = makeFolders(root / "trigger");  // late events of it may follow
    writeFile(trigger + "/first", "x");
    {
        std::unique_lock guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, 10s, [&] { return !deliveries.empty(); }));
    }
    for (const std::string& folder : folders) {
        for (int i = 0; i < 20; ++i) writeFile(folder + "/f" + std::to_string(i), "burst");
    }
    // The guard stays locked until wait_for releases it, and is locked again for the checks below.
    // Being declared after the stream, it is released before the stream is destroyed, so a handler
    // waiting for the lock can finish.
    std::unique_lock guard(lock);
    release = true;
    changed.notify_all();
    ASSERT_TRUE(changed.wait_for(guard, 10s, [&] { return deliveries.size() >= 2; }));
    // Late events of the trigger folder may be merged into the second delivery, so that folder and
    // the root are taken out before the comparison.
    std::set<std::string> burst = deliveries[1].changedDirectories;
    burst.erase(trigger);
    burst.erase(root.path());
    EXPECT_EQ(burst, folders);
    // The 100 files written while the handler was held must come in a single delivery, not in one
    // per folder or per file.
    EXPECT_EQ(deliveries.size(), 2u);
}

TEST(FSEventsStream, QueueOverflowAsksForAFullRescan) {
    TemporaryDirectory root;
    const std::string folder = makeFolders(root / "burst");
    // The first delivery holds the stream's thread until the kernel queue has
    // overflowed behind it.
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false;
    bool release = false;
    FileSystemChangeSet afterRelease;
    FSEventsStream stream({root.path()}, [&](const FileSystemChangeSet& changes, bool) {
        std::unique_lock guard(lock);
        // The first delivery is only a gate: it returns without merging, so afterRelease holds
        // nothing but what came after the overflow.
        if (!entered) {
            entered = true;
            changed.notify_all();
            changed.wait(guard, [&] { return release; });
            return;
        }
        afterRelease.merge(changes);
        changed.notify_all();
    });
    ASSERT_TRUE(stream.start(std::nullopt, 0ms));
    writeFile(folder + "/first", "x");
    {
        std::unique_lock guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, 10s, [&] { return entered; }));
    }
    // Two events per file, more than the default queue of 16384 holds.
    int queueLimit = 16384;
    // The limit of the running system is used where it can be read; the fallback is the usual
    // default.
    if (FILE* limits = std::fopen("/proc/sys/fs/inotify/max_queued_events", "r")) {
        if (std::fscanf(limits, "%d", &queueLimit) != 1) queueLimit = 16384;
        std::fclose(limits);
    }
    // For a limit of 16384 the loop runs from 0 to 8208, which is 8209 files and 16418 events, 34
    // more than the queue holds.
    for (int i = 0; i <= queueLimit / 2 + 16; ++i) writeFile(folder + "/f" + std::to_string(i), "");
    {
        std::unique_lock guard(lock);
        release = true;
        changed.notify_all();
        // Which events were lost is unknown, so the test waits for the rescan flag and makes no
        // claim about folders.
        ASSERT_TRUE(changed.wait_for(guard, 20s, [&] { return afterRelease.requiresFullRescan; }));
    }
}

// Writes into files that already exist, such as those under /proc, hence no O_CREAT. The text must
// go in one write, and a short write counts as failure.
bool writeText(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY);
    if (fd < 0) return false;
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

// Runs `body` in a forked child once `isolate` has set the child apart from
// the rest of the system; the child's exit status comes back (3 when the
// isolation failed).
int runIsolated(const std::function<bool()>& isolate, const std::function<bool()>& body) {
    // The child has a single thread whatever the parent was running, and that is what entering a
    // user namespace requires. Test assertions failing in the child would not reach the parent, so
    // the body answers with a bool.
    const pid_t child = ::fork();
    if (child == 0) {
        // _exit skips exit handlers and the flushing of buffers copied from the parent, which
        // would otherwise print output twice.
        if (!isolate()) ::_exit(3);
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
    // 128 stands for a child ended by a signal; -1 above means that the fork or the wait failed.
    // Neither can be mistaken for the child's own 0, 1 or 3.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// A user namespace of its own whose inotify watch limit is `watchLimit`.
std::function<bool()> withWatchLimit(int watchLimit) {
    return [watchLimit] {
        // The order matters: the maps can be written only once the namespace exists, and an
        // unprivileged writer must deny setgroups before writing gid_map. "0 0 1" maps id 0 inside
        // to id 0 outside, for one id, which suits a process running as root. The limit comes
        // last, because changing it needs the rights gained in the namespace.
        return ::unshare(CLONE_NEWUSER) == 0 && writeText("/proc/self/setgroups", "deny") &&
               writeText("/proc/self/uid_map", "0 0 1") && writeText("/proc/self/gid_map", "0 0 1") &&
               writeText("/proc/sys/user/max_inotify_watches", std::to_string(watchLimit));
    };
}

// A mount namespace of its own, so mounts made by the body stay in it.
bool withPrivateMounts() {
    // A new mount namespace keeps the propagation of the old one, so without making every mount
    // private a later mount could spread back to the system.
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// The watches a stream puts on the folders above `root` before any of its
// own: one per folder, and one for all the paths that lead to the same folder.
int ancestorWatches(const std::string& root) {
    // Device and inode together identify a folder, so two paths to the same folder take one place
    // in the set.
    std::set<std::pair<dev_t, ino_t>> folders;
    // Moves to the parent before counting, so the root itself is left out and "/" is counted: for
    // /tmp/x the set holds /tmp and /, which gives 2.
    for (std::string folder = root; folder != "/";) {
        folder = PathUtilities::parentPath(folder);
        struct stat status {};
        if (::stat(folder.c_str(), &status) == 0) folders.insert({status.st_dev, status.st_ino});
    }
    return static_cast<int>(folders.size());
}

TEST(FSEventsStream, RunningOutOfWatchesAsksForAFullRescanAndIsLoggedOnce) {
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer starts its own thread again in a forked child, and a
    // process of more than one thread cannot enter a user namespace.
    GTEST_SKIP() << "needs a single-threaded child, which ThreadSanitizer does not leave";
#endif
    TemporaryDirectory root;
    // Makes six folders below the root. With the root that is seven to watch, against the three
    // that the limit leaves.
    for (const char* folder : {"a/a1", "a/a2", "b/b1", "c"}) makeFolders(root / folder);
    // The folders above the root take their watches first, as many as the
    // temporary folder is deep: the limit leaves the root and two folders below it.
    const int status = runIsolated(withWatchLimit(ancestorWatches(root.path()) + 3), [&] {
        // Recorder and stream are created in the child, since threads started before a fork do not
        // exist in it.
        LogCapture log;
        Recorder recorder;
        FSEventsStream stream({root.path()}, recorder.handler());
        // Starting must succeed although some folders cannot be watched; the shortage is reported
        // through a delivery instead.
        if (!stream.start(std::nullopt, shortLatency)) return false;
        if (!recorder.waitFor([](const FileSystemChangeSet& set) { return set.requiresFullRescan; })) return false;
        makeFolders(root / "d");  // a further folder cannot be watched either
        makeFolders(root / "e");
        // The root keeps its own watch, so new folders in it are still reported under its path.
        if (!recorder.waitForFolders({root.path()})) return false;
        int logged = 0;
        // Each comparison adds 0 or 1, so `logged` counts the lines that name ENOSPC. Several
        // folders fail, d and e among them, yet one line is expected.
        for (const Log::Line& line : log.lines()) logged += line.message.find("ENOSPC") != std::string::npos;
        return logged == 1;
    });
    EXPECT_EQ(status, 0);
}

// The limit comes from the stream's seam here, so the folders named can be
// checked: the one whose watch failed and every one its listing left.
TEST(FSEventsStream, FoldersLeftUnwatchedAtTheLimitAreNamedAsNotFollowed) {
    TemporaryDirectory root;
    for (const char* folder : {"a/a1", "b", "c"}) makeFolders(root / folder);
    Recorder recorder;
    // The last argument caps the stream's own watches at one, without any kernel limit and so
    // without a forked child.
    FSEventsStream stream({root.path()}, recorder.handler(), 1);  // the root's watch only
    ASSERT_TRUE(stream.start(std::nullopt, shortLatency));
    // a/a1 is not expected: it lies below a, and naming a already covers it.
    const std::set<std::string> unwatched{root / "a", root / "b", root / "c"};
    // Waits for equality, not for containment, because the three names may come in more than one
    // delivery.
    ASSERT_TRUE(recorder.waitFor([&](const FileSystemChangeSet& set) { return set.unfollowedDirectories == unwatched; }));
    FileSystemChangeSet merged = recorder.merged();
    EXPECT_TRUE(merged.requiresFullRescan);
    // The unfollowed folders are listed as changed too, so a reader that knows just
    // changedDirectories still visits them.
    EXPECT_EQ(merged.changedDirectories, unwatched);

    // The root itself is followed: a folder made in it is reported, and
    // cannot be watched either.
    makeFolders(root / "d");
    ASSERT_TRUE(recorder.waitFor([&](const FileSystemChangeSet& set) { return set.unfollowedDirectories.contains(root / "d"); }));
    EXPECT_TRUE(recorder.merged().changedDirectories.contains(root.path()));
    EXPECT_FALSE(recorder.merged().unfollowedDirectories.contains(root.path()));
}

// The volume is mounted before the stream starts, so it is part of the watched tree when it goes
// away.
TEST(FSEventsStream, UnmountBelowTheRootAsksForAFullRescan) {
    TemporaryDirectory root;
    const std::string mountPoint = makeFolders(root / "a/mounted");
    const int status = runIsolated(withPrivateMounts, [&] {
        if (::mount("none", mountPoint.c_str(), "tmpfs", 0, nullptr) != 0) return false;
        writeFile(mountPoint + "/on-the-other-volume", "x");
        Recorder recorder;
        FSEventsStream stream({root.path()}, recorder.handler());
        if (!stream.start(std::nullopt, shortLatency)) return false;
        // An inotify watch does not keep a file system busy, so the unmount succeeds while the
        // stream is running and the kernel announces it through the watch.
        if (::umount(mountPoint.c_str()) != 0) return false;
        if (!recorder.waitFor([](const FileSystemChangeSet& set) { return set.requiresFullRescan; })) return false;
        return recorder.merged().changedDirectories.contains(mountPoint);
    });
    EXPECT_EQ(status, 0);
}

TEST(FSEventsStream, ReplayFromAnEarlierRunAnswersWithAFullRescanAndTheHistoryMarker) {
    TemporaryDirectory root;
    Recorder recorder;
    FSEventsStream stream({root.path()}, recorder.handler());
    // Lies 1000 below the first id of this process, so it can only belong to a time this process
    // has no events for.
    const std::uint64_t earlierRun = FileSystemEventID::firstOfThisProcess() - 1000;
    ASSERT_TRUE(stream.start(earlierRun, 1s));
    // Nothing on disk is changed here, so the awaited delivery comes from the start alone. 0 is
    // the value of an untouched merged set.
    ASSERT_TRUE(recorder.waitFor([](const FileSystemChangeSet& set) { return set.latestEventID != 0; }));
    const std::vector<FSEventsStream::Delivery> deliveries = recorder.deliveries();
    ASSERT_FALSE(deliveries.empty());
    EXPECT_TRUE(deliveries.front().historyDone);
    EXPECT_TRUE(deliveries.front().changes.requiresFullRescan);
    EXPECT_EQ(deliveries.front().changes.changedDirectories, std::set<std::string>{root.path()});
    EXPECT_GT(deliveries.front().changes.latestEventID, earlierRun);
}

TEST(FSEventsStream, StartAndStopAreIdempotentAndStopWorksFromTheHandler) {
    TemporaryDirectory root;
    Recorder recorder;
    FSEventsStream stream({root.path()}, recorder.handler());
    stream.stop();  // stopped: nothing happens
    EXPECT_FALSE(stream.isRunning());
    ASSERT_TRUE(stream.start(std::nullopt, shortLatency));
    // Starting a running stream reports success and leaves it running.
    EXPECT_TRUE(stream.start(std::nullopt, shortLatency));
    EXPECT_TRUE(stream.isRunning());
    stream.stop();
    EXPECT_FALSE(stream.isRunning());
    writeFile(root / "after-stop", "x");
    // Restarting after a stop watches again.
    ASSERT_TRUE(stream.start(std::nullopt, shortLatency));
    writeFile(root / "after-restart", "x");
    ASSERT_TRUE(recorder.waitForFolders({root.path()}));
    stream.stop();

    // A handler that stops its own stream must not wait for itself.
    std::mutex lock;
    std::condition_variable stopped;
    bool done = false;
    // The handler needs the stream that is still being constructed with it. The pointer is set
    // before start, so no delivery can see it null.
    FSEventsStream* selfPointer = nullptr;
    FSEventsStream stopping({root.path()}, [&](const FileSystemChangeSet&, bool) {
        // Stops before taking the lock and setting `done`, so by the time the test wakes up stop
        // has returned and isRunning can be checked.
        selfPointer->stop();
        const std::lock_guard guard(lock);
        done = true;
        stopped.notify_all();
    });
    selfPointer = &stopping;
    ASSERT_TRUE(stopping.start(std::nullopt, 0ms));
    writeFile(root / "trigger", "x");
    std::unique_lock guard(lock);
    ASSERT_TRUE(stopped.wait_for(guard, 10s, [&] { return done; }));
    EXPECT_FALSE(stopping.isRunning());
}

// Neither root can be used, one being missing and the other a plain file, so start must return
// false and leave the stream stopped.
TEST(FSEventsStream, StartFailsWhenNoRootCanBeWatched) {
    TemporaryDirectory root;
    const std::string file = writeFile(root / "file", "x");
    FSEventsStream stream({root / "missing", file}, [](const FileSystemChangeSet&, bool) {});
    EXPECT_FALSE(stream.start(std::nullopt, shortLatency));
    EXPECT_FALSE(stream.isRunning());
}

}  // namespace
}  // namespace kestrune
