/*
 * Runs FileScanner on real temporary trees and compares the results with du, find, readdir and
 * lstat, and with repeated scans using other numbers of readers. Most tests build a tree, fill a
 * ScanRequest through requestWith, call scan and look entries up by path. Callbacks in the request
 * and a ScanControl observe, pause or cancel a scan while it works; since scan blocks, paused
 * scans run on a thread of their own and are waited for with eventually. Tests of permissions give
 * up the rights of the test user, and mounts are made in a forked child with its own mount
 * namespace. The ScanEntryRules tests work on invented file status and touch no folders.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Kestrune/scanning/DirectoryReader.hpp"
#include "Kestrune/scanning/FSEventsHistory.hpp"
#include "Kestrune/scanning/FileScanner.hpp"
#include "Kestrune/scanning/IncrementalScanner.hpp"
#include "tests/kestrune/scanning/TreeComparison.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/UndecodableNames.hpp"

namespace kestrune {
namespace {

using testing::TemporaryDirectory;
using testing::makeFolders;
using testing::writeFile;

// Spins until `condition` holds; false when it never does within a generous bound.
template <typename Condition>
bool eventually(Condition condition) {
    // With a sleep of at least 1 ms per round the bound is 20 seconds or more.
    for (int i = 0; i < 20000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

std::string commandOutput(const std::string& command) {
    std::string output;
    // Reads standard output alone. If no pipe can be opened the result is empty, and the
    // std::stoll or std::stoi of the caller then throws.
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
        pclose(pipe);
    }
    return output;
}

// Uses lstat, so a symbolic link is measured itself and not its target. st_blocks counts units of
// 512 bytes whatever the file system's block size: 8 of them are 4096 bytes.
std::int64_t ownBlocks(const std::string& path) {
    struct stat status{};
    EXPECT_EQ(lstat(path.c_str(), &status), 0);
    return static_cast<std::int64_t>(status.st_blocks) * 512;
}

// A small tree with every kind of item the scan treats differently.
struct Fixture {
    // Must stay declared before `root`, because members are initialised in this order and `root`
    // is built from the folder's path.
    TemporaryDirectory folder;
    std::string root = folder / "root";

    Fixture() {
        writeFile(root + "/a.txt", std::string(100, 'a'));
        writeFile(root + "/.hidden", "h");
        writeFile(root + "/docs/b.bin", std::string(5000, 'b'));
        writeFile(root + "/docs/nested/deeper/c", "ccc");
        writeFile(root + "/hard1", std::string(4096, 'x'));
        // Gives one file two names in different folders, so the scan has to choose which of them
        // carries the blocks.
        EXPECT_EQ(link((root + "/hard1").c_str(), (root + "/docs/hard2").c_str()), 0);
        EXPECT_EQ(symlink("a.txt", (root + "/link").c_str()), 0);
        EXPECT_EQ(symlink("docs", (root + "/folderLink").c_str()), 0);
        // Opening a fifo for reading waits for a writer, so a scan that opened its items would
        // hang here.
        EXPECT_EQ(mkfifo((root + "/pipe").c_str(), 0644), 0);
        writeFile(root + "/skip/x", std::string(10000, 'x'));
        writeFile(root + "/Tool.app/Contents/Info.plist", "plist");
        makeFolders(root + "/empty");
    }

    // Records a failure for a missing path and goes on with index 0, the root, so that the
    // caller's lookups stay within the tree.
    std::int32_t index(const ScanTree& tree, const std::string& relative) const {
        auto found = tree.index(root + "/" + relative);
        EXPECT_TRUE(found.has_value()) << relative;
        return found.value_or(0);
    }
};

ScanRequest requestWith(std::vector<std::string> excluded = {}) {
    ScanRequest request;
    // The options are an optional in the request; filling them here lets the tests write through
    // request.options-> directly.
    request.options = ScanOptions();
    request.options->excludedPaths = std::move(excluded);
    return request;
}

// Takes du and find as independent witnesses for the root's totals, with one folder excluded.
TEST(FileScanner, AgreesWithDuAndFindOnARealTree) {
    Fixture fixture;
    const std::string& root = fixture.root;
    // The excluded path is given with a trailing slash here and without one in the next test; both
    // must work.
    auto tree = FileScanner().scan(root, {}, requestWith({root + "/skip/"}));
    ASSERT_TRUE(tree);

    // The excluded folder keeps only its own blocks; du and find count what is below it.
    const std::int64_t duAll = std::stoll(commandOutput("du -s -B1 -x '" + root + "'"));
    // du prints the size, then a tab and the path, and std::stoll stops reading at the tab.
    const std::int64_t duSkip = std::stoll(commandOutput("du -s -B1 -x '" + root + "/skip'"));
    // Leaves out the skip folder with everything in it, then prints each item that is not a
    // folder, one per line for wc to count.
    const int found = std::stoi(commandOutput("find '" + root + "' -xdev -path '" + root +
                                              "/skip' -prune -o ! -type d -print | wc -l"));
    const ScanEntry& rootEntry = tree->root();
    // duAll includes the whole skip folder, so that share is taken off and the folder's own blocks
    // are put back. If skip took 16384 bytes in total and 4096 for itself, the root would be
    // expected 12288 below du.
    EXPECT_EQ(rootEntry.allocatedSize, duAll - duSkip + ownBlocks(root + "/skip"));
    // Both names of the hard-linked file, the symbolic links and the fifo each count as a file,
    // which makes 10.
    EXPECT_EQ(rootEntry.fileCount, found);
    EXPECT_EQ(rootEntry.directoryCount, 7);  // docs, nested, deeper, skip, Tool.app, Contents, empty
    // The sum is 13310. Both names of the hard link bring their full 4096 here, while
    // allocatedSize takes their blocks once, and the fifo adds nothing.
    EXPECT_EQ(rootEntry.logicalSize, 100 + 1 + 5000 + 3 + 4096 * 2 + 5 + 5 + 4);  // links: target length
}

TEST(FileScanner, FlagsEachKindOfItem) {
    Fixture fixture;
    const std::string& root = fixture.root;
    // The excluded paths are of three kinds: a folder at the top, a file, and a folder two levels
    // down with a trailing slash.
    auto tree =
        FileScanner().scan(root, {}, requestWith({root + "/skip", root + "/a.txt", root + "/docs/nested/deeper/"}));
    ASSERT_TRUE(tree);
    using F = ScanEntryFlags;
    // Looks the flags up by path, so the checks below do not depend on the order in which the
    // folders were read.
    const auto flags = [&](const std::string& relative) { return tree->entry(fixture.index(*tree, relative)).flags; };

    EXPECT_EQ(tree->root().flags, F::directory);
    EXPECT_EQ(flags("a.txt"), F());  // a file is never excluded
    EXPECT_EQ(flags(".hidden"), F::hidden);
    EXPECT_EQ(flags("link"), F::symlink);
    EXPECT_EQ(flags("folderLink"), F::symlink);  // never followed
    EXPECT_EQ(flags("pipe"), F::special);
    EXPECT_EQ(flags("Tool.app"), (F{F::directory, F::package}));
    EXPECT_EQ(flags("Tool.app/Contents"), (F{F::directory, F::insidePackage}));
    EXPECT_EQ(flags("Tool.app/Contents/Info.plist"), F::insidePackage);
    EXPECT_EQ(flags("skip"), (F{F::directory, F::excluded}));
    // An excluded folder stays in the tree as an entry, but it has no children and counts no
    // files.
    EXPECT_EQ(tree->entry(fixture.index(*tree, "skip")).fileCount, 0);
    EXPECT_TRUE(tree->children(fixture.index(*tree, "skip")).empty());
    EXPECT_EQ(flags("docs/nested"), F::directory);  // on the way to an excluded folder
    EXPECT_EQ(flags("docs/nested/deeper"), (F{F::directory, F::excluded}));
    EXPECT_TRUE(tree->children(fixture.index(*tree, "docs/nested/deeper")).empty());

    // The name whose path sorts first counts, whichever folder was read first.
    EXPECT_EQ(flags("docs/hard2"), F::hardLink);
    // "docs/hard2" sorts before "hard1" because d comes before h, so hard1 is the name marked as
    // the duplicate.
    EXPECT_EQ(flags("hard1"), (F{F::hardLink, F::duplicateHardLink}));
}

TEST(FileScanner, RepeatedScansOfCrossLinkedFoldersAgreeFolderByFolder) {
    // Every folder holds files and further names of files in other folders,
    // so which name a reader meets first changes from scan to scan.
    TemporaryDirectory folder;
    const std::string root = folder / "linked";
    constexpr int folders = 60;
    // Spreads 60 folders over 6 parents: folder 7 is g1/f7.
    const auto folderPath = [&](int i) { return root + "/g" + std::to_string(i % 6) + "/f" + std::to_string(i); };
    for (int i = 0; i < folders; ++i) {
        for (int j = 0; j < 3; ++j) {
            writeFile(folderPath(i) + "/own" + std::to_string(j), std::string(4096 * (j + 1), 'o'));
        }
    }
    for (int i = 0; i < folders; ++i) {
        for (int j = 0; j < 3; ++j) {
            // For i = 0 and j = 1 the target is folder (0 + 13 + 1) % 60 = 14, thus g2/f14/own1.
            // As 7 and 60 share no factor, each own file gets exactly one further name for its j,
            // and the numbers never make a folder link to itself.
            const std::string target = folderPath((i * 7 + j * 13 + 1) % folders) + "/own" + std::to_string(j);
            const std::string name = folderPath(i) + "/to" + std::to_string(j);
            ASSERT_EQ(link(target.c_str(), name.c_str()), 0);
        }
    }
    // Collects the size of each folder and checks the hard links on the way. It takes two passes,
    // because the counted name of a file may come later in the entries than its other name.
    const auto folderSizes = [](const ScanTree& tree) {
        std::map<std::string, std::int64_t> sizes;
        std::map<std::uint64_t, std::string> countedName;
        for (std::int32_t i = 0; i < tree.entryCount(); ++i) {
            const ScanEntry& entry = tree.entry(i);
            if (entry.isDirectory()) sizes[tree.path(i)] = entry.allocatedSize;
            if (entry.flags.contains(ScanEntryFlags::hardLink) &&
                !entry.flags.contains(ScanEntryFlags::duplicateHardLink)) {
                // Among the names of one inode at most one may lack the duplicate mark, or its
                // blocks would be counted twice.
                EXPECT_FALSE(countedName.contains(entry.inode)) << tree.path(i);
                countedName[entry.inode] = tree.path(i);
            }
        }
        // The counted name is the first path among the file's names.
        for (std::int32_t i = 0; i < tree.entryCount(); ++i) {
            const ScanEntry& entry = tree.entry(i);
            if (entry.flags.contains(ScanEntryFlags::hardLink)) {
                EXPECT_LE(countedName[entry.inode], tree.path(i));
            }
        }
        return sizes;
    };

    ScanRequest request = requestWith();
    request.options->maxConcurrency = 8;
    auto first = FileScanner().scan(root, {}, request);
    ASSERT_TRUE(first);
    const std::int64_t du = std::stoll(commandOutput("du -s -B1 -x '" + root + "'"));
    // du also counts a file with several names once, so the totals must agree.
    EXPECT_EQ(first->root().allocatedSize, du);
    const auto expected = folderSizes(*first);
    for (int scan = 0; scan < 10; ++scan) {
        // The ten scans use 1 to 8 readers and then 1 and 2 again.
        request.options->maxConcurrency = 1 + scan % 8;
        auto again = FileScanner().scan(root, {}, request);
        ASSERT_TRUE(again);
        // Compares folder by folder, because the root's total stays the same whichever name is
        // counted; a changing choice would show only in the folders between.
        ASSERT_EQ(folderSizes(*again), expected) << "scan " << scan;
    }
}

TEST(FileScanner, EmptyFolderGivesTheRootAloneAndAFinalReport) {
    TemporaryDirectory folder;
    std::vector<ScanProgress> reports;
    ScanRequest request = requestWith();
    request.progress = [&](const ScanProgress& progress) { reports.push_back(progress); };
    int snapshots = 0;
    // With an interval of 0 time never holds a snapshot back, so none arriving is due to the tree
    // having nothing but its root.
    request.options->snapshotInterval = 0;
    request.snapshot = [&](std::shared_ptr<const ScanTree>) { ++snapshots; };

    auto tree = FileScanner().scan(folder.path(), {}, request);
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->entryCount(), 1);
    EXPECT_EQ(tree->root().logicalSize, 0);
    EXPECT_EQ(tree->root().allocatedSize, ownBlocks(folder.path()));
    EXPECT_EQ(tree->rootPath(), folder.path());
    // A finished scan carries an event id, unlike the snapshots tested further down.
    EXPECT_TRUE(tree->eventID().has_value());
    ASSERT_FALSE(reports.empty());
    // The root counts as a scanned folder, so the report says 1 and not 0.
    EXPECT_EQ(reports.back().directoriesScanned, 1);
    EXPECT_EQ(reports.back().currentPath, folder.path());
    // The last report and the tree must give the very same time, not merely similar ones.
    EXPECT_EQ(reports.back().elapsed, tree->duration());
    EXPECT_EQ(snapshots, 0);  // never a snapshot of the root alone
}

TEST(FileScanner, EntersAFolderWhoseNameIsNotUtf8) {
    TemporaryDirectory folder;
    // A lone 0xE9 byte opens a three-byte sequence in UTF-8 that is never completed, so the name
    // cannot be decoded.
    const std::string rawFolder = folder / "caf\xE9";  // Latin-1, not UTF-8
    writeFile(rawFolder + "/inside.txt", std::string(700, 'i'));
    auto tree = FileScanner().scan(folder.path(), {}, requestWith());
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->issueCount(), 0);
    EXPECT_EQ(tree->root().fileCount, 1);
    EXPECT_EQ(tree->root().logicalSize, 700);
    // The tree keeps the bytes: its path is the folder's own.
    EXPECT_FALSE(tree->index(folder / "caf\xEF\xBF\xBD").has_value());
    // The name looked up just above has U+FFFD, the bytes EF BF BD, where decoding replaces the
    // bad byte. That path does not exist on disk and must not be found; the raw bytes must.
    const auto found = tree->index(rawFolder);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(tree->path(*found), rawFolder);
    EXPECT_FALSE(tree->entry(*found).flags.contains(ScanEntryFlags::unreadable));
    EXPECT_EQ(tree->children(*found).size(), 1u);
}

// Names are bytes: a name that is not UTF-8 and the name it decodes to are
// two items, and every path the tree gives is the item's own.
TEST(FileScanner, NamesThatAreNotUtf8KeepTheirBytesBesideTheirDecodedTwin) {
    TemporaryDirectory folder;
    const testing::UndecodableNames names = testing::writeUndecodableNames(folder / "names");
    auto tree = FileScanner().scan(folder.path(), {}, requestWith());
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->issueCount(), 0);
    EXPECT_EQ(tree->root().fileCount, 5);
    // Starts at 1 to pass over the root. Each path goes back to the kernel and must lead to the
    // inode the entry recorded, which fails if a name was altered or two names were mixed up.
    for (std::int32_t i = 1; i < tree->entryCount(); ++i) {
        const std::string path = tree->path(i);
        struct stat status{};
        ASSERT_EQ(::lstat(path.c_str(), &status), 0) << path;
        EXPECT_EQ(status.st_ino, tree->entry(i).inode) << path;
    }
    const auto invalid = tree->index(names.invalid);
    const auto twin = tree->index(names.decodedTwin);
    ASSERT_TRUE(invalid && twin);
    // The two must be distinct entries although the next check finds that they are shown with the
    // same text.
    EXPECT_NE(*invalid, *twin);
    EXPECT_EQ(displayedName(tree->entry(*invalid).name()), displayedName(tree->entry(*twin).name()));

    // Search and sort see the two as two entries.
    const std::vector<std::int32_t> found = tree->search(".bin", 10);
    // Compared as sets, since the order of the hits is not what is tested here. A search that
    // merged names by their displayed text would return one.
    EXPECT_EQ(std::set<std::int32_t>(found.begin(), found.end()), (std::set<std::int32_t>{*invalid, *twin}));
    const auto folderIndex = tree->index(names.folder);
    ASSERT_TRUE(folderIndex);
    EXPECT_EQ(tree->sortedChildren(*folderIndex, ScanTree::SortKey::name, true, false).size(), 4u);
}

TEST(FileScanner, FailsBeforeReadingWhenTheRootIsMissingOrNotAFolder) {
    TemporaryDirectory folder;
    writeFile(folder / "file", "x");
    // The link leads to a file, so resolving it succeeds and the refusal has to come from the kind
    // of the target.
    ASSERT_EQ(symlink((folder / "file").c_str(), (folder / "fileLink").c_str()), 0);
    struct Case {
        const char* name;
        std::string root;
        ScanError expected;
    };
    // The case with the link expects the path of the file itself in the error, since the link is
    // resolved first. A path leading through a file fails in the kernel with ENOTDIR instead of
    // ENOENT, yet is expected to count as not found.
    const Case cases[] = {
        {"missing", folder / "missing", ScanError::rootNotFound(folder / "missing")},
        {"a file", folder / "file", ScanError::rootNotDirectory(folder / "file")},
        {"a link to a file, resolved", folder / "fileLink", ScanError::rootNotDirectory(folder / "file")},
        {"a path through a file", folder / "file/below", ScanError::rootNotFound(folder / "file/below")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto tree = FileScanner().scan(c.root);
        ASSERT_FALSE(tree);
        // The error of a scan is a ScanFailure, so the expected ScanError is wrapped before the
        // comparison.
        EXPECT_EQ(tree.error(), ScanFailure(c.expected));
    }
}

// The root alone is treated this way: the same link met inside a tree is kept as a link, as the
// flags test shows.
TEST(FileScanner, FollowsALinkGivenAsTheRootOnce) {
    Fixture fixture;
    auto tree = FileScanner().scan(fixture.root + "/folderLink");
    ASSERT_TRUE(tree);
    // The tree takes the path of the target, so the paths of its entries run through docs and not
    // through the link.
    EXPECT_EQ(tree->rootPath(), fixture.root + "/docs");
    EXPECT_EQ(tree->root().fileCount, 3);  // b.bin, hard2, c
}

TEST(FileScanner, UnreadableFoldersAreIssuesButAnUnreadableRootFails) {
    TemporaryDirectory folder;
    // Every folder on the way down to `open` must let other users pass; otherwise the scan would
    // fail higher up than at the folder under test.
    ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
    const std::string root = folder / "root";
    writeFile(root + "/open/file", "x");
    writeFile(root + "/locked/secret", "x");
    ASSERT_EQ(chmod(root.c_str(), 0755), 0);
    ASSERT_EQ(chmod((root + "/open").c_str(), 0755), 0);
    // Mode 0700 leaves the folder visible in its parent's listing but closed to the unprivileged
    // user.
    ASSERT_EQ(chmod((root + "/locked").c_str(), 0700), 0);

    // The call returns text about failed checks, so the empty string expected below means that all
    // of them held.
    EXPECT_EQ(testing::runCheckedAsUnprivileged([&](testing::ChildChecks& check) {
                  ScanProgress last;
                  ScanRequest request = requestWith();
                  request.progress = [&](const ScanProgress& progress) { last = progress; };
                  auto tree = FileScanner().scan(root, {}, request);
                  // Returns early because the checks after it read the tree; a failed one among
                  // those lets the rest still run.
                  if (!check(tree.has_value(), "the scan succeeds")) return;
                  const auto locked = tree->index(root + "/locked");
                  if (!check(locked.has_value(), "the locked folder is in the tree")) return;
                  check(tree->entry(*locked).flags.contains(ScanEntryFlags::unreadable), "it is marked unreadable");
                  check(tree->entry(*locked).fileCount == 0, "nothing inside it is counted");
                  check(tree->issueCount() == 1 && tree->issues().size() == 1, "one issue");
                  check(!tree->issues().empty() && tree->issues()[0].path == root + "/locked" &&
                            tree->issues()[0].kind == ScanIssue::Kind::permissionDenied,
                        "the issue names the folder and the refusal");
                  // The progress reports carry their own count of issues, which has to keep up
                  // with the tree's.
                  check(last.issueCount == 1, "the last report counts the issue");
                  check(tree->root().fileCount == 1, "the readable file is counted");
              }),
              "");

    // Now the root itself is closed. With nothing to show, the scan must fail as a whole and not
    // return a tree with one issue.
    ASSERT_EQ(chmod(root.c_str(), 0700), 0);
    EXPECT_EQ(testing::runAsUnprivileged([&] {
                  auto tree = FileScanner().scan(root);
                  return !tree && tree.error() == ScanFailure(ScanError::rootUnreadable(root, "Permission denied"));
              }),
              0);
}

// A folder the user may list but not enter (read without search permission):
// its items are listed but their status cannot be read. Each is kept, marked
// unreadable and counted as an issue, so neither it nor the folders above it
// look empty; only an item that is gone is left out. A rescan of the folders,
// a refresh of them and the check of the tree against the disk keep to that.
TEST(FileScanner, AnItemListedButNotReadableIsKeptMarkedAndCounted) {
    TemporaryDirectory folder;
    ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
    const std::string root = folder / "E7";
    const std::string noEnter = root + "/noenter";
    writeFile(noEnter + "/file", "x");
    makeFolders(noEnter + "/sub");
    ASSERT_EQ(chmod(root.c_str(), 0755), 0);
    // The unprivileged user becomes the owner, which makes the mode set next apply to that user
    // and allows the chmod in the second half. The items are made before, while the folder can
    // still be entered.
    ASSERT_EQ(chown(noEnter.c_str(), testing::unprivilegedId, testing::unprivilegedId), 0);
    // On a folder, read permission gives the names and search permission gives access to the
    // items. With 0600 the listing works, but lstat of each item is refused.
    ASSERT_EQ(chmod(noEnter.c_str(), 0600), 0);
    testing::waitPastTheClocksTick();  // nothing is dated within the lag of the scans below

    EXPECT_EQ(testing::runCheckedAsUnprivileged([&](testing::ChildChecks& check) {
                  ScanProgress last;
                  ScanRequest request = requestWith();
                  request.progress = [&](const ScanProgress& progress) { last = progress; };
                  auto tree = FileScanner().scan(root, {}, request);
                  if (!check(tree.has_value(), "the scan succeeds")) return;
                  const auto file = tree->index(noEnter + "/file");
                  const auto sub = tree->index(noEnter + "/sub");
                  if (!check(file && sub, "both items of the folder are in the tree")) return;
                  const ScanEntry& fileEntry = tree->entry(*file);
                  // The status was refused, so the kind of the item can only have come from the
                  // listing of its folder.
                  check(fileEntry.flags.contains(ScanEntryFlags::unreadable) && fileEntry.isFile(),
                        "the file is kept as an unreadable file");
                  check(tree->entry(*sub).isDirectory() && tree->entry(*sub).flags.contains(ScanEntryFlags::unreadable),
                        "the folder is kept as an unreadable folder");
                  check(tree->entry(*tree->index(noEnter)).fileCount == 1 && tree->root().fileCount == 1,
                        "the file counts in the folders above it");
                  // One issue for the file and one for the subfolder; the folder that holds them
                  // could be listed and adds none.
                  check(tree->issueCount() == 2 && last.issueCount == 2, "each is counted as an issue");
                  check(!tree->issues().empty() && tree->issues()[0].kind == ScanIssue::Kind::permissionDenied &&
                            tree->issues()[0].path.starts_with(noEnter + "/"),
                        "an issue names the item and the refusal");

                  // An item that was unreadable during the scan and still is has not changed, so
                  // it must not make its folder look changed.
                  const FileSystemChangeSet changes =
                      FSEventsHistory::changes(*tree, tree->scanDate(), std::chrono::seconds(30));
                  check(!changes.requiresFullRescan && changes.changedDirectories.empty(),
                        "the check against the disk finds nothing changed");

                  auto rescanned = IncrementalScanner::rescan(*tree, {root, noEnter}, std::nullopt);
                  if (!check(rescanned.has_value(), "the rescan succeeds")) return;
                  const auto again = rescanned->index(noEnter + "/file");
                  // The count stays at 2 because the issues of the rescanned folders are replaced;
                  // adding the new ones to the old would give 4.
                  check(again && rescanned->entry(*again).flags.contains(ScanEntryFlags::unreadable) &&
                            rescanned->root().fileCount == 1 && rescanned->issueCount() == 2,
                        "a rescan keeps and counts the items");

                  // Returns another tree and leaves `tree` as it is, so the earlier result is not
                  // affected by the refresh.
                  const ScanTree refreshed = tree->rebuildingSubtrees({noEnter});
                  const auto kept = refreshed.index(noEnter + "/file");
                  check(kept && refreshed.entry(*kept).flags.contains(ScanEntryFlags::unreadable) &&
                            refreshed.root().fileCount == 1,
                        "a refresh keeps the items");
              }),
              "");

    SCOPED_TRACE("readable again: the check against the disk sees the change");
    EXPECT_EQ(testing::runCheckedAsUnprivileged([&](testing::ChildChecks& check) {
                  auto tree = FileScanner().scan(root);
                  if (!check(tree.has_value(), "the scan succeeds")) return;
                  // A chmod alters the folder's mode and status change time but not its
                  // modification time, so a check by modification time alone would miss it.
                  if (!check(chmod(noEnter.c_str(), 0700) == 0, "the user lets themself in")) return;
                  const FileSystemChangeSet changes =
                      FSEventsHistory::changes(*tree, tree->scanDate(), std::chrono::seconds(30));
                  check(changes.changedDirectories.contains(noEnter), "the folder whose items can be read is changed");
              }),
              "");
}

// Folders a level deep, so a scan has several results to take up after the root's.
std::string wideTree(const TemporaryDirectory& folder) {
    // Holds 6 folders d0 to d5 with 3 folders each and one file in each of those: 24 folders and
    // 18 files. The tests below rely on 24 folders, or 25 with the root.
    const std::string root = folder / "wide";
    for (int i = 0; i < 6; ++i) {
        for (int j = 0; j < 3; ++j) writeFile(root + "/d" + std::to_string(i) + "/s" + std::to_string(j) + "/f", "f");
    }
    return root;
}

// Pins the reading order for a single reader, where no other thread can change it.
TEST(FileScanner, OneReaderReadsDepthFirstFromTheLastListedSubfolder) {
    TemporaryDirectory folder;
    const std::string root = wideTree(folder);
    ScanRequest request = requestWith();
    request.options->maxConcurrency = 1;
    auto tree = FileScanner().scan(root, {}, request);
    ASSERT_TRUE(tree);

    // After each folder's block of children comes the block of its last-listed subfolder.
    const auto& entries = tree->entries();
    // Walks the entries block by block, a block being the children of one folder. The root's block
    // is entries 1 to 6, so entry 7 must have parent 6. That folder's block is 7 to 9, so entry 10
    // must have parent 9, and so on.
    std::int32_t folderRead = 0;
    std::size_t at = 1;
    while (at < entries.size()) {
        std::int32_t lastSubfolder = -1;
        while (at < entries.size() && entries[at].parent == folderRead) {
            if (entries[at].isDirectory()) lastSubfolder = static_cast<std::int32_t>(at);
            ++at;
        }
        if (at == entries.size()) break;
        // A folder without subfolders, such as one holding a single file, gives no next folder to
        // expect: the reader returns to one listed earlier, and the loop takes up from whichever
        // folder that is.
        if (lastSubfolder >= 0) {
            ASSERT_EQ(entries[at].parent, lastSubfolder) << "at entry " << at;
        }
        folderRead = entries[at].parent;
    }
    EXPECT_EQ(tree->root().directoryCount, 24);
}

// Asks for the stop from inside the progress callback, so the request arrives while the scan is
// working and not before it begins.
TEST(FileScanner, CancellingEndsTheScanWithoutATree) {
    TemporaryDirectory folder;
    const std::string root = wideTree(folder);
    std::stop_source stop;
    ScanRequest request = requestWith();
    // Removes the limit on how often progress is reported, so the callback runs early, while most
    // folders are still to be taken up.
    request.options->progressInterval = 0;
    request.progress = [&](const ScanProgress&) { stop.request_stop(); };
    auto tree = FileScanner().scan(root, stop.get_token(), request);
    ASSERT_FALSE(tree);
    // A cancelled scan fails with its own kind of error, so callers can tell it from a root that
    // could not be read.
    EXPECT_TRUE(isCancellation(tree.error()));
}

TEST(FileScanner, APauseReportsOnceAndHoldsUntilResumed) {
    TemporaryDirectory folder;
    const std::string root = wideTree(folder);
    ScanControl control;
    // Paused before the scan begins, so the point at which it stops does not depend on timing.
    control.pause();
    std::mutex mutex;
    std::vector<ScanProgress> reports;
    ScanRequest request = requestWith();
    request.control = &control;
    request.options->progressInterval = 0;
    request.progress = [&](const ScanProgress& progress) {
        // The callback runs on the scan's thread while the test thread reads the reports.
        std::lock_guard lock(mutex);
        reports.push_back(progress);
    };

    std::optional<FileScanner::Result> result;
    std::jthread scan([&] { result.emplace(FileScanner().scan(root, {}, request)); });
    // One waiter means that the scan has reached the pause and is held there.
    ASSERT_TRUE(eventually([&] { return control.waiterCount() == 1; }));
    {
        std::lock_guard lock(mutex);
        // Exactly one report although the interval is 0: the scan announces the pause once and
        // stays silent while it lasts.
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_TRUE(reports[0].isPaused);
        EXPECT_EQ(reports[0].directoriesScanned, 0);
    }
    control.resume();
    scan.join();
    ASSERT_TRUE(result.has_value() && result->has_value());
    EXPECT_EQ((*result)->root().directoryCount, 24);
    // Read without the lock, since the scan's thread has been joined. The first report after the
    // pause comes with the first folder taken up.
    EXPECT_FALSE(reports[1].isPaused);
    EXPECT_EQ(reports[1].directoriesScanned, 1);
}

TEST(FileScanner, APausedScanStartsNoFolderReadings) {
    TemporaryDirectory folder;
    // Eight readers may read ahead of the scan by 8,192 entries: 160 of these
    // folders of 50 links. Unheld, they go on reading long after the scan saw
    // the pause; held, none starts another folder. Each folder is watched for
    // being opened.
    constexpr int readers = 8;
    // Non-blocking, so that reading an empty queue fails at once and ends the loop in `openings`
    // instead of waiting for an event.
    const int notify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(notify, 0);
    for (int i = 0; i < 200; ++i) {
        const std::string path = makeFolders(folder / ("root/d" + std::to_string(i)));
        // The links point to nothing and are not followed; they add entries cheaply. A folder
        // brings 51 entries, itself and its 50 links, and 8192 / 51 gives the 160 folders named
        // above.
        for (int j = 0; j < 50; ++j) ASSERT_EQ(::symlink("x", (path + "/l" + std::to_string(j)).c_str()), 0);
        ASSERT_GE(::inotify_add_watch(notify, path.c_str(), IN_OPEN), 0);
    }
    // Empties the queue each time, so a second call counts only what was opened since the first.
    auto openings = [&] {
        int count = 0;
        // The events are read in place as inotify_event, which needs the buffer to have that
        // type's alignment.
        alignas(inotify_event) char buffer[4096];
        for (ssize_t got; (got = ::read(notify, buffer, sizeof buffer)) > 0;) {
            // Events vary in length: the header is followed by `len` bytes of name, which is 0 for
            // an event of the watched folder itself.
            for (ssize_t at = 0; at < got; at += static_cast<ssize_t>(sizeof(inotify_event) +
                                                                      reinterpret_cast<inotify_event*>(buffer + at)->len)) {
                ++count;
            }
        }
        return count;
    };

    ScanControl control;
    control.pause();
    ScanRequest request = requestWith();
    request.control = &control;
    request.options->maxConcurrency = readers;
    std::optional<FileScanner::Result> result;
    std::jthread scan([&] { result.emplace(FileScanner().scan(folder / "root", {}, request)); });
    ASSERT_TRUE(eventually([&] { return control.waiterCount() == 1; }));
    // Takes away the openings from before the pause was seen; the number serves the failure
    // message below.
    const int beforePause = openings();
    // Time enough for a reader that was not held to go on reading.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const int duringPause = openings();
    control.resume();
    scan.join();
    ::close(notify);
    ASSERT_TRUE(result.has_value() && result->has_value());
    // Each reader may have taken a folder just before it was held, no more.
    EXPECT_LE(duringPause, readers) << beforePause << " folders were opened before the pause was seen";
    // After the resume the scan must still reach every folder, so the pause lost none of the work.
    EXPECT_EQ((*result)->root().directoryCount, 200);
}

TEST(FileScanner, ProgressComesNoMoreOftenThanItsInterval) {
    TemporaryDirectory folder;
    const std::string root = wideTree(folder);
    std::vector<ScanProgress> reports;
    ScanRequest request = requestWith();
    // An hour, far longer than the scan takes, so no report can fall due while it runs.
    request.options->progressInterval = 3600;
    request.progress = [&](const ScanProgress& progress) { reports.push_back(progress); };
    ASSERT_TRUE(FileScanner().scan(root, {}, request));
    ASSERT_EQ(reports.size(), 1u);  // the final report alone
    // The final report covers the root and the 24 folders below it.
    EXPECT_EQ(reports[0].directoriesScanned, 25);
}

// A stop request does not wake a paused scan. The resume does, and the request that is already
// there then ends the scan before it can finish its tree.
TEST(FileScanner, ACancelWhilePausedWaitsForTheResumeThenStopsAtTheNextResult) {
    TemporaryDirectory folder;
    const std::string root = wideTree(folder);
    ScanControl control;
    control.pause();
    std::stop_source stop;
    ScanRequest request = requestWith();
    request.control = &control;
    std::optional<FileScanner::Result> result;
    std::jthread scan([&] { result.emplace(FileScanner().scan(root, stop.get_token(), request)); });
    ASSERT_TRUE(eventually([&] { return control.waiterCount() == 1; }));

    stop.request_stop();
    EXPECT_EQ(control.waiterCount(), 1u);  // a cancel alone does not end the pause
    EXPECT_FALSE(result.has_value());
    control.resume();
    scan.join();
    ASSERT_TRUE(result.has_value());
    // The outer optional says that the call returned, the inner result that it returned an error.
    ASSERT_FALSE(result->has_value());
    EXPECT_TRUE(isCancellation(result->error()));
}

// What the snapshot callback saw; shared with the snapshot threads, which may
// outlive the scan call.
struct SnapshotLog {
    // Guards `trees`; each callback notifies while holding it, so a waiting test cannot miss a
    // snapshot.
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::shared_ptr<const ScanTree>> trees;
};

// Compares each snapshot entry by entry with the final tree at the same index. That works only if
// the scan appends entries and never moves those it has already placed.
TEST(FileScanner, SnapshotsAreAggregatedPrefixesOfTheFinalTree) {
    TemporaryDirectory folder;
    const std::string root = wideTree(folder);
    auto log = std::make_shared<SnapshotLog>();
    ScanRequest request = requestWith();
    request.options->maxConcurrency = 1;
    request.options->snapshotInterval = 0;
    // Captures the log by value, so the shared pointer keeps it alive for a snapshot thread that
    // calls after this test has ended.
    request.snapshot = [log](std::shared_ptr<const ScanTree> tree) {
        std::lock_guard lock(log->mutex);
        log->trees.push_back(std::move(tree));
        log->arrived.notify_all();
    };
    auto tree = FileScanner().scan(root, {}, request);
    ASSERT_TRUE(tree);

    std::unique_lock lock(log->mutex);
    // A snapshot may still be under construction when scan returns, so the test waits for the
    // first one. The lock is kept through the loop below, which stops a late callback from growing
    // the vector during the iteration.
    ASSERT_TRUE(log->arrived.wait_for(lock, std::chrono::seconds(30), [&] { return !log->trees.empty(); }));
    for (const auto& snapshot : log->trees) {
        // A snapshot has no event id, so it cannot be taken for a finished tree from which changes
        // could be followed.
        EXPECT_FALSE(snapshot->eventID().has_value());
        EXPECT_EQ(snapshot->rootPath(), tree->rootPath());
        EXPECT_LE(snapshot->entryCount(), tree->entryCount());
        EXPECT_GE(snapshot->scanDate(), tree->scanDate());
        EXPECT_LE(snapshot->duration(), tree->duration());
        std::int64_t files = 0;
        for (std::int32_t i = 0; i < snapshot->entryCount(); ++i) {
            const ScanEntry& partial = snapshot->entry(i);
            // Valid for each i of the snapshot because its entry count was checked not to exceed
            // that of the final tree.
            const ScanEntry& final = tree->entry(i);
            EXPECT_EQ(partial.name(), final.name());
            EXPECT_EQ(partial.parent, final.parent);
            EXPECT_EQ(partial.inode, final.inode);
            if (!partial.isDirectory()) ++files;
        }
        EXPECT_EQ(snapshot->root().fileCount, files);  // aggregated over what it holds
    }
}

// Snapshots are built below the scan's priority, lowered from the scan's
// own: a scan run at nice 12 never builds them at a higher priority.
TEST(FileScanner, SnapshotsAreBuiltBelowTheScansOwnPriority) {
    TemporaryDirectory folder;
    const std::string root = wideTree(folder);
    auto log = std::make_shared<SnapshotLog>();
    // Nice values run from -20 to 19, so -100 shows clearly if the callback never stored one.
    auto nice = std::make_shared<std::atomic<int>>(-100);
    ScanRequest request = requestWith();
    request.options->maxConcurrency = 1;
    request.options->snapshotInterval = 0;
    request.snapshot = [log, nice](std::shared_ptr<const ScanTree> tree) {
        // On Linux the nice value belongs to a thread, so passing the thread id gives that of the
        // thread which delivers the snapshot. It is stored before the tree is pushed, so the test
        // sees it once the wait is over.
        nice->store(::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())));
        std::lock_guard lock(log->mutex);
        log->trees.push_back(std::move(tree));
        log->arrived.notify_all();
    };
    bool scanned = false;
    // A separate thread takes the nice value with it when it ends. An ordinary process may raise
    // its nice value but not lower it again, so doing this on the test thread would slow the tests
    // that follow.
    std::thread([&] {
        if (::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 12) != 0) return;
        scanned = FileScanner().scan(root, {}, request).has_value();
    }).join();
    ASSERT_TRUE(scanned);
    std::unique_lock lock(log->mutex);
    ASSERT_TRUE(log->arrived.wait_for(lock, std::chrono::seconds(30), [&] { return !log->trees.empty(); }));
    // 17 is the scan's 12 with 5 added, which proves that the value was derived from the scan's
    // own and not set to a fixed one.
    EXPECT_EQ(nice->load(), 17);
}

TEST(FileScanner, NoSnapshotBeforeTheFirstInterval) {
    TemporaryDirectory folder;
    const std::string root = wideTree(folder);
    auto log = std::make_shared<SnapshotLog>();
    ScanRequest request = requestWith();
    // The scan ends long before an hour has passed, so a snapshot here would mean that the first
    // one does not wait for its interval.
    request.options->snapshotInterval = 3600;
    request.snapshot = [log](std::shared_ptr<const ScanTree> tree) {
        std::lock_guard lock(log->mutex);
        log->trees.push_back(std::move(tree));
    };
    ASSERT_TRUE(FileScanner().scan(root, {}, request));
    std::lock_guard lock(log->mutex);
    EXPECT_TRUE(log->trees.empty());
}

// Looks for entries damaged or lost when the array is moved, by checking the parent and name of
// each one.
TEST(FileScanner, ALargeTreeKeepsEveryEntryIntactThroughTheFinalTrim) {
    // Big enough that the finished array is copied to its exact size.
    TemporaryDirectory folder;
    const std::string root = folder / "large";
    constexpr int folders = 70;
    constexpr int filesPerFolder = 1000;
    for (int i = 0; i < folders; ++i) {
        const std::string sub = makeFolders(root + "/f" + std::to_string(i));
        for (int j = 0; j < filesPerFolder; ++j) {
            const std::string path = sub + "/item-" + std::to_string(j) + ".dat";
            // Empty files are enough and keep 70000 creations quick; O_EXCL makes a name used
            // twice fail.
            const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            close(fd);
        }
    }
    auto tree = FileScanner().scan(root);
    ASSERT_TRUE(tree);
    // 1 + 70 + 70000 gives 70071 entries.
    ASSERT_EQ(tree->entryCount(), 1 + folders + folders * filesPerFolder);
    EXPECT_EQ(tree->root().fileCount, folders * filesPerFolder);
    std::int32_t named = 0;
    for (std::int32_t i = 1; i < tree->entryCount(); ++i) {
        const ScanEntry& entry = tree->entry(i);
        ASSERT_GE(entry.parent, 0);
        // A parent comes before its children in the array, so a parent index at or above the
        // entry's own is wrong.
        ASSERT_LT(entry.parent, i);
        const std::string_view name = entry.name();
        // A folder needs the prefix f, a file both the prefix and the ending, so a name cut short
        // does not count.
        if (entry.isDirectory() ? name.starts_with("f") : name.starts_with("item-") && name.ends_with(".dat")) ++named;
    }
    EXPECT_EQ(named, tree->entryCount() - 1);
    EXPECT_EQ(tree->index(root + "/f69/item-999.dat").has_value(), true);
}

// The names of a folder as the file system lists them.
std::vector<std::string> listingOrder(const std::string& path) {
    std::vector<std::string> names;
    // readdir gives the file system's own order, which is not sorted. A folder that cannot be
    // opened yields an empty list, which the size check in the test then rejects.
    if (DIR* folder = opendir(path.c_str())) {
        while (const dirent* item = readdir(folder)) {
            const std::string name = item->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(folder);
    }
    return names;
}

// Reads one folder of 9000 items with 8, 1 and 3 readers and demands the same entries each time,
// in the order of the listing.
TEST(FileScanner, AWideFolderIsReadInPartsYetKeepsItsListingOrder) {
    // Enough names for many parts; now and then a folder with one file of
    // its own, and further names of earlier files.
    TemporaryDirectory folder;
    const std::string wide = makeFolders(folder / "wide");
    constexpr int items = 9000;
    for (int i = 0; i < items; ++i) {
        const std::string number = std::to_string(i);
        // Taken for 0, 700 and so on up to 8400, which makes 13 folders. No such number leaves 5
        // when divided by 1000, so the two special cases never meet.
        if (i % 700 == 0) {
            writeFile(wide + "/d-" + number + "/in-" + number, std::string(100 + i, 'i'));
        } else if (i % 1000 == 5) {
            // Taken for 5, 1005 and so on up to 8005, which makes 9 links. h-1005 is a second name
            // of f-1003, and i - 2 always ends in 003, so it is never one of the folders and the
            // target exists.
            ASSERT_EQ(link((wide + "/f-" + std::to_string(i - 2)).c_str(), (wide + "/h-" + number).c_str()), 0);
        } else {
            const int fd = open((wide + "/f-" + number).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            // Gives each file a size of its own without writing data, so an entry that received
            // another item's status would differ.
            ASSERT_EQ(ftruncate(fd, i), 0);
            close(fd);
        }
    }
    // Read after the last item is made, since adding names may change the order in which a folder
    // is listed.
    const std::vector<std::string> listed = listingOrder(wide);
    ASSERT_EQ(listed.size(), static_cast<std::size_t>(items));

    ScanRequest request = requestWith();
    std::optional<ScanTree> first;
    // The first round keeps its tree, and the rounds with 1 and 3 readers are compared with it.
    for (const std::int64_t readers : {8, 1, 3}) {
        SCOPED_TRACE(readers);
        request.options->maxConcurrency = readers;
        auto tree = FileScanner().scan(folder.path(), {}, request);
        ASSERT_TRUE(tree);
        const auto wideIndex = tree->index(wide);
        ASSERT_TRUE(wideIndex.has_value());
        std::vector<std::string> children;
        for (const std::int32_t child : tree->children(*wideIndex)) children.emplace_back(tree->entry(child).name());
        // Comparing the vectors covers the order as well as the names, so parts put together in
        // the order they finished would fail.
        EXPECT_EQ(children, listed);
        // Each inner folder holds its own file, so no item went to another part's folder.
        for (int i = 0; i < items; i += 700) {
            const std::string number = std::to_string(i);
            const auto inner = tree->index(wide + "/d-" + number);
            ASSERT_TRUE(inner.has_value()) << number;
            ASSERT_EQ(tree->children(*inner).size(), 1u);
            EXPECT_EQ(tree->entry(tree->children(*inner)[0]).name(), "in-" + number);
            // The folder made for 700 holds 800 bytes, so a child attached to the wrong folder
            // shows in the size as well as in the name.
            EXPECT_EQ(tree->entry(*inner).logicalSize, 100 + i);
        }
        EXPECT_EQ(tree->root().fileCount,
                  std::stoi(commandOutput("find '" + wide + "' ! -type d | wc -l")));
        // du counts the blocks of the linked files once, as the tree must, even when two names of
        // a file were read in different parts.
        EXPECT_EQ(tree->root().allocatedSize, std::stoll(commandOutput("du -s -B1 -x '" + folder.path() + "'")));
        if (!first) {
            first.emplace(std::move(*tree));
        } else {
            testing::expectSameEntries(*tree, *first);
        }
    }
}

// Runs `body` in a forked child with a mount namespace of its own, so a mount
// made there is gone with the child. The child's exit status: 0 when body
// returned true.
int withPrivateMounts(const std::function<bool()>& body) {
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        // The new namespace still shares mount events with the old one where the system is set up
        // so; making all mounts private keeps the child's tmpfs out of it. Status 3 tells a failed
        // isolation from a failed body, which gives 1.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(3);
        // _exit leaves without running exit handlers or flushing buffers copied from the parent.
        // Assertions in the child would not reach the parent, so the body has to return a bool.
        _exit(body() ? 0 : 1);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) return -1;
    // A child ended by a signal gives 128 plus its number, for example 139 for signal 11.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(FileScanner, AVolumeMountedInsideIsOneEntryUnlessLeavingTheDeviceIsAllowed) {
    TemporaryDirectory folder;
    const std::string root = folder / "root";
    writeFile(root + "/here", "x");
    const std::string mountPoint = makeFolders(root + "/mounted");
    EXPECT_EQ(withPrivateMounts([&] {
                  // A tmpfs has a device number of its own, which is what makes the folder count
                  // as another volume.
                  if (mount("none", mountPoint.c_str(), "tmpfs", 0, nullptr) != 0) return false;
                  writeFile(mountPoint + "/there", std::string(3000, 't'));
                  ScanRequest request = requestWith();
                  // Runs with the default options, which keep to the root's device; the second
                  // scan changes that one setting.
                  auto staying = FileScanner().scan(root, {}, request);
                  request.options->staysOnDevice = false;
                  auto leaving = FileScanner().scan(root, {}, request);
                  if (!staying || !leaving) return false;
                  const auto inStaying = staying->index(mountPoint);
                  const auto inLeaving = leaving->index(mountPoint);
                  if (!inStaying || !inLeaving) return false;
                  const ScanEntry& notEntered = staying->entry(*inStaying);
                  // The scan that stays keeps the mount point as a marked and empty entry and
                  // counts `here` alone. The one that leaves sees a plain folder and counts
                  // `there` too, which makes 2.
                  return notEntered.flags ==
                             ScanEntryFlags{ScanEntryFlags::directory, ScanEntryFlags::otherDevice} &&
                         notEntered.fileCount == 0 && staying->children(*inStaying).empty() &&
                         staying->root().fileCount == 1 && leaving->entry(*inLeaving).flags == ScanEntryFlags::directory &&
                         leaving->root().fileCount == 2 && leaving->index(mountPoint + "/there").has_value();
              }),
              0);
}

// Tests the order of the two rules with an invented status, as a real second device would need a
// mount.
TEST(ScanEntryRules, ExcludesFirstThenKeepsToTheAllowedDevices) {
    ScanOptions options;
    options.excludedPaths = {"/r/x/"};
    // The arguments are the options, the path of the root and its device, 7, so the cases with
    // device 8 are on another one.
    ScanEntryRules rules = ScanEntryRules::make(options, "/r", 7);
    FileStat folder;
    folder.mode = S_IFDIR | 0755;
    // Reused for all cases: entryFor writes the item's full path into it, and the check in the
    // loop shows that nothing of the previous case is left.
    std::string path;
    struct Case {
        const char* name;
        std::string itemName;
        std::int32_t device;
        bool staysOnDevice;
        ScanEntryFlags expectedFlags;
        bool expectedEnter;
    };
    // In the last case both rules apply, and just the excluded flag is expected: the exclusion is
    // decided first and the device is not looked at.
    const Case cases[] = {
        {"same device", "a", 7, true, ScanEntryFlags::directory, true},
        {"other device", "a", 8, true, ScanEntryFlags{ScanEntryFlags::directory, ScanEntryFlags::otherDevice}, false},
        {"other device, not staying", "a", 8, false, ScanEntryFlags::directory, true},
        {"excluded on another device", "x", 8, true,
         ScanEntryFlags{ScanEntryFlags::directory, ScanEntryFlags::excluded}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rules.staysOnDevice = c.staysOnDevice;
        folder.device = c.device;
        const auto made = rules.entryFor(c.itemName, folder, "/r", 0, ScanEntryFlags::directory, path);
        EXPECT_EQ(made.entry.flags, c.expectedFlags);
        EXPECT_EQ(made.enter, c.expectedEnter);
        EXPECT_EQ(path, "/r/" + c.itemName);
    }
    // A root with nothing allowed besides itself leaves its own device as the single member.
    EXPECT_EQ(FileScanner::allowedDevices("/r", 7), (std::unordered_set<std::int32_t>{7}));
}

// Follows exclusions as a tree of names: each folder hands its node down to its items, and a null
// node means that nothing excluded lies below.
TEST(ScanEntryRules, ExcludedPathsAreFoundByNameFromTheRoot) {
    ScanOptions options;
    // Only /r/d/e lies below the root. The others are the root itself, a path that merely begins
    // with the same letters, and one somewhere else.
    options.excludedPaths = {"/r/d/e/", "/r", "/rx/y", "/elsewhere/d"};
    // The root is given with a trailing slash here and must still match paths written as /r/...
    const ScanEntryRules rules = ScanEntryRules::make(options, "/r/", 7);
    FileStat folder;
    folder.mode = S_IFDIR | 0755;
    folder.device = 7;
    // `in` is the node of the folder that holds the item, as returned for that folder earlier, or
    // null.
    const auto made = [&](const char* name, const ExclusionNode* in) {
        return rules.entryIn(name, folder, in, 0, ScanEntryFlags::directory);
    };

    const auto d = made("d", &rules.exclusions);
    ASSERT_TRUE(d.enter);
    ASSERT_NE(d.exclusions, nullptr);  // an excluded path lies below d
    // Found through the node of d, so "e" is excluded at this place alone and not by its name in
    // general.
    const auto e = made("e", d.exclusions);
    EXPECT_FALSE(e.enter);
    EXPECT_EQ(e.entry.flags, (ScanEntryFlags{ScanEntryFlags::directory, ScanEntryFlags::excluded}));
    // The same name elsewhere, and paths outside the root or the root itself, exclude nothing.
    for (const auto& other : {made("e", &rules.exclusions), made("e", nullptr), made("y", &rules.exclusions),
                              made("rx", &rules.exclusions)}) {
        // e directly below the root is not /r/d/e. y and rx would be excluded if /rx/y had been
        // cut after its first two characters as though it lay in /r.
        EXPECT_TRUE(other.enter);
        EXPECT_EQ(other.exclusions, nullptr);
        EXPECT_EQ(other.entry.flags, ScanEntryFlags::directory);
    }
    // A file of an excluded path's name is never excluded.
    FileStat file;
    file.mode = S_IFREG | 0644;
    // Uses the node of d, where e is excluded as a folder, so the regular file mode alone makes
    // the difference.
    EXPECT_EQ(rules.entryIn("e", file, d.exclusions, 0, {}).entry.flags, ScanEntryFlags());
}

}  // namespace
}  // namespace kestrune
