#include "Kestrune/scanning/FSEventsHistory.hpp"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "Kestrune/foundation/ChangeDates.hpp"
#include "Kestrune/platform/ChildProcess.hpp"
#include "Kestrune/scanning/FileScanner.hpp"
#include "Kestrune/scanning/FileSystemEventID.hpp"
#include "tests/support/MountedFileSystem.hpp"
#include "tests/support/TestSupport.hpp"

namespace kestrune {
namespace {

using namespace std::chrono_literals;
using testing::TemporaryDirectory;
using testing::waitPastTheClocksTick;
using testing::makeFolders;
using testing::writeFile;

void makeFixture(const TemporaryDirectory& root) {
    makeFolders(root / "a/sub");
    makeFolders(root / "b");
    makeFolders(root / "c");
    writeFile(root / "a/one", "first");
    writeFile(root / "a/two", "second");
    writeFile(root / "a/sub/deep", "deep");
    writeFile(root / "b/three", "third");
    ASSERT_EQ(::symlink("a/one", (root / "link").c_str()), 0);
    waitPastTheClocksTick();
}

// Rewrites a file's bytes and puts its modification time back: only its
// change time tells.
void rewriteKeepingTheTime(const std::string& path, std::string_view bytes) {
    struct stat before {};
    ASSERT_EQ(::lstat(path.c_str(), &before), 0);
    writeFile(path, bytes);
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

FileSystemChangeSet checked(const ScanTree& tree, std::chrono::duration<double> timeout = 5s) {
    return FSEventsHistory::changes(tree, tree.scanDate(), timeout);
}

TEST(FSEventsHistory, NamesTheFoldersWhoseListingOrItemsDifferFromTheTree) {
    struct Case {
        const char* name;
        std::function<void(const TemporaryDirectory&)> change;
        std::set<std::string> folders;  // relative to the root; "" is the root
    };
    const Case cases[] = {
        {"nothing changed", [](const TemporaryDirectory&) {}, {}},
        {"a file's size", [](const TemporaryDirectory& r) { writeFile(r / "a/one", "longer now"); }, {"a"}},
        {"a file added", [](const TemporaryDirectory& r) { writeFile(r / "b/new", ""); }, {"b"}},
        {"a folder added to an empty one", [](const TemporaryDirectory& r) { makeFolders(r / "c/d"); }, {"c"}},
        {"a folder removed", [](const TemporaryDirectory& r) { std::filesystem::remove_all(r / "a/sub"); }, {"a"}},
        {"a file rewritten, its time put back",
         [](const TemporaryDirectory& r) { rewriteKeepingTheTime(r / "a/two", "SECOND"); }, {"a"}},
        {"only a file's permissions", [](const TemporaryDirectory& r) { ::chmod((r / "b/three").c_str(), 0600); },
         {"b"}},
        {"a deep file: only its own folder",
         [](const TemporaryDirectory& r) { writeFile(r / "a/sub/deep", "deeper"); }, {"a/sub"}},
        {"a file replaced by a folder of its name",
         [](const TemporaryDirectory& r) {
             std::filesystem::remove(r / "b/three");
             makeFolders(r / "b/three");
         },
         {"b"}},
        {"a file replaced by another of equal size and time",
         [](const TemporaryDirectory& r) {
             writeFile(r / "b/other", "third");
             struct stat before {};
             ::lstat((r / "b/three").c_str(), &before);
             const timespec times[2] = {before.st_atim, before.st_mtim};
             ::utimensat(AT_FDCWD, (r / "b/other").c_str(), times, 0);
             std::filesystem::rename(r / "b/other", r / "b/three");
         },
         {"b"}},
        {"a link pointed elsewhere",
         [](const TemporaryDirectory& r) {
             std::filesystem::remove(r / "link");
             ::symlink("b/three", (r / "link").c_str());
         },
         {""}},
        {"a folder renamed", [](const TemporaryDirectory& r) { std::filesystem::rename(r / "c", r / "see"); }, {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory root;
        makeFixture(root);
        auto tree = FileScanner().scan(root.path());
        ASSERT_TRUE(tree);
        const std::uint64_t before = FileSystemEventID::current();
        c.change(root);
        std::set<std::string> expected;
        for (const std::string& folder : c.folders) expected.insert(folder.empty() ? root.path() : root / folder);
        const FileSystemChangeSet changes = checked(*tree);
        EXPECT_EQ(changes.changedDirectories, expected);
        EXPECT_FALSE(changes.requiresFullRescan);
        EXPECT_GE(changes.latestEventID, before);
    }
}

// The tree keeps a folder's items in the order of the listing it was read
// from, but an updated tree need not: items are matched by name whatever
// their order, before and after the point where the two orders part.
TEST(FSEventsHistory, ItemsAreMatchedByNameWhateverTheTreesOrder) {
    TemporaryDirectory root;
    makeFolders(root / "many");
    for (int i = 0; i < 40; ++i) writeFile(root / ("many/f" + std::to_string(i)), std::to_string(i));
    waitPastTheClocksTick();
    auto scanned = FileScanner().scan(root.path());
    ASSERT_TRUE(scanned);
    // The last 30 of the folder's items (all files, so nothing refers to
    // them) reversed: the first ten still agree with the listing.
    std::vector<ScanEntry> entries = scanned->entries();
    const std::int32_t folder = *scanned->index(root / "many");
    const ChildList children = scanned->children(folder);
    ASSERT_EQ(children.size(), 40u);
    std::reverse(entries.begin() + children[10], entries.begin() + children[39] + 1);
    const ScanTree reordered(scanned->rootPath(), std::move(entries), scanned->scanDate(), scanned->duration(), {},
                             std::nullopt, scanned->eventID());
    ASSERT_NE(reordered.entry(reordered.children(folder)[10]).name(), scanned->entry(children[10]).name());

    EXPECT_EQ(checked(reordered).changedDirectories, std::set<std::string>{});
    writeFile(root / "many/f39", "changed");
    EXPECT_EQ(checked(reordered).changedDirectories, std::set<std::string>{root / "many"});
}

// A folder of more items than one thread compares alone is shared out in
// parts: a change in any part is found, and nothing when nothing changed.
TEST(FSEventsHistory, AWideFolderIsComparedInParts) {
    TemporaryDirectory root;
    makeFolders(root / "wide/inner");
    for (int i = 0; i < 5000; ++i) writeFile(root / ("wide/f" + std::to_string(i)), "");
    waitPastTheClocksTick();
    auto tree = FileScanner().scan(root.path());
    ASSERT_TRUE(tree);
    EXPECT_EQ(checked(*tree).changedDirectories, std::set<std::string>{});
    writeFile(root / "wide/inner/x", "");  // below the wide folder's last part
    rewriteKeepingTheTime(root / "wide/f4321", "x");
    EXPECT_EQ(checked(*tree).changedDirectories, (std::set<std::string>{root / "wide", root / "wide/inner"}));
}

// The coarse clock that dates items lags by up to a tick, and by more when
// the tick that moves it on comes late (under load, on a virtual machine):
// a change made right after the reading may be dated two ticks and a late
// tick's wait before it. The reading is dated here, that far after the
// file's change time, so how the machine's clock falls plays no part.
TEST(FSEventsHistory, AChangeDatedByALateTickIsFoundAndOneOlderThanTheLagIsNot) {
    TemporaryDirectory root;
    writeFile(root / "a/file", "x");
    auto tree = FileScanner().scan(root.path());
    ASSERT_TRUE(tree);
    struct stat status {};
    ASSERT_EQ(::stat((root / "a/file").c_str(), &status), 0);
    const ScanTree::Clock::time_point changed(std::chrono::duration_cast<ScanTree::Clock::duration>(
        std::chrono::seconds(status.st_ctim.tv_sec) + std::chrono::nanoseconds(status.st_ctim.tv_nsec)));
    timespec tick{};
    ASSERT_EQ(::clock_getres(CLOCK_REALTIME_COARSE, &tick), 0);
    const auto twoTicks = 2 * (std::chrono::seconds(tick.tv_sec) + std::chrono::nanoseconds(tick.tv_nsec));

    struct Case {
        const char* name;
        std::chrono::nanoseconds readAfterChange;
        std::set<std::string> folders;
    };
    const Case cases[] = {
        // Ten times the wait seen at a load of 15.
        {"two ticks and a late tick's wait", twoTicks + 5ms, {tree->rootPath() + "/a"}},
        {"past the lag", changeDateLag() + 1ms, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto readAt = changed + std::chrono::duration_cast<ScanTree::Clock::duration>(c.readAfterChange);
        const FileSystemChangeSet changes = FSEventsHistory::changes(*tree, readAt, 5s);
        EXPECT_FALSE(changes.requiresFullRescan);
        EXPECT_EQ(changes.changedDirectories, c.folders);
    }
}

TEST(FSEventsHistory, AsksForAFullRescanPastTheLimitOrWhenTheRootIsNotTheTreesAnyMore) {
    TemporaryDirectory parent;
    makeFolders(parent / "root/a");
    waitPastTheClocksTick();
    auto tree = FileScanner().scan(parent / "root");
    ASSERT_TRUE(tree);
    writeFile(parent / "root/a/new", "");

    const FileSystemChangeSet noTime = checked(*tree, 0s);
    EXPECT_TRUE(noTime.requiresFullRescan);
    EXPECT_TRUE(noTime.changedDirectories.empty());
    EXPECT_NE(noTime.latestEventID, 0u);

    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_TRUE(FSEventsHistory::changes(*tree, tree->scanDate(), 5s, stopped.get_token()).requiresFullRescan);

    // Another folder under the root's path: nothing of the tree can be trusted.
    std::filesystem::rename(parent / "root", parent / "old");
    makeFolders(parent / "root/a");
    const FileSystemChangeSet replaced = checked(*tree);
    EXPECT_TRUE(replaced.requiresFullRescan);
    EXPECT_TRUE(replaced.changedDirectories.empty());

    std::filesystem::remove_all(parent / "root");
    EXPECT_TRUE(checked(*tree).requiresFullRescan);
}

// Run as an unprivileged user: a folder that could not be read at the scan
// and still cannot is no change; once it can be read it is one.
TEST(FSEventsHistory, AFolderStillUnreadableIsNoChangeAndReadableAgainIsOne) {
    TemporaryDirectory root;
    makeFolders(root / "shut/inside");
    makeFolders(root / "open");
    ASSERT_EQ(::chown((root / "shut").c_str(), testing::unprivilegedId, testing::unprivilegedId), 0);
    ASSERT_EQ(::chmod((root / "shut").c_str(), 0), 0);
    ASSERT_EQ(::chmod(root.path().c_str(), 0755), 0);
    waitPastTheClocksTick();
    const std::string failures = testing::runCheckedAsUnprivileged([&](testing::ChildChecks& check) {
        auto tree = FileScanner().scan(root.path());
        if (!check(tree && tree->issueCount() == 1, "scanned with one unreadable folder")) return;
        check(checked(*tree).changedDirectories.empty(), "still unreadable: no change");
        check(::chmod((root / "shut").c_str(), 0755) == 0, "made readable");
        check(checked(*tree).changedDirectories == std::set<std::string>{root / "shut"}, "readable: changed");
    });
    EXPECT_EQ(failures, "");
}

// A file system that keeps its dates to the second, as FAT and some network
// file systems do. Skips where it cannot be mounted.
class WholeSecondDates : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fileSystem.unavailable().empty()) GTEST_SKIP() << fileSystem.unavailable();
        mountPoint = fileSystem.path();
    }

    static std::chrono::nanoseconds lagOf(const std::string& path) {
        const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        const auto lag = changeDateLagAt(fd);
        ::close(fd);
        return lag;
    }

    TemporaryDirectory temp;
    testing::WholeSecondFileSystem fileSystem{temp / "mnt"};
    std::string mountPoint;
};

// Dates cut to the second put a change made right after the reading up to a
// second before it: the check counts that second, and only there.
TEST_F(WholeSecondDates, AChangeRightAfterTheReadingIsFoundThoughDatedUpToASecondBefore) {
    makeFolders(mountPoint + "/same");
    writeFile(mountPoint + "/same/kept", "kept");
    writeFile(mountPoint + "/rewritten/file", "12345");
    writeFile(mountPoint + "/chmodded/file", "x");
    struct stat status {};
    ASSERT_EQ(::stat((mountPoint + "/rewritten/file").c_str(), &status), 0);
    ASSERT_EQ(status.st_ctim.tv_nsec, 0) << "the image keeps nanoseconds after all";
    EXPECT_GE(lagOf(mountPoint), changeDateLag() + 1s);
    EXPECT_EQ(lagOf(temp.path()), changeDateLag()) << "the test's folder keeps its dates finely";

    // The reading half way through a second, two seconds on: the changes
    // right after it are dated at that second's start, half a second before
    // the reading; the items made before are older than the second counted.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::this_thread::sleep_until(std::chrono::system_clock::time_point(std::chrono::seconds(now.tv_sec + 2)) + 500ms);
    auto tree = FileScanner().scan(mountPoint);
    ASSERT_TRUE(tree);
    rewriteKeepingTheTime(mountPoint + "/rewritten/file", "54321");
    ASSERT_EQ(::chmod((mountPoint + "/chmodded/file").c_str(), 0600), 0);

    const FileSystemChangeSet changes = checked(*tree);
    EXPECT_FALSE(changes.requiresFullRescan);
    EXPECT_EQ(changes.changedDirectories,
              (std::set<std::string>{tree->rootPath() + "/rewritten", tree->rootPath() + "/chmodded"}));
}

}  // namespace
}  // namespace kestrune
