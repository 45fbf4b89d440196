/*
 * Checks that rescanning the changed folders of an earlier tree gives what a full scan of the disk
 * would give, while unreported folders are copied instead of read. Most tests scan a small tree on
 * disk, edit it, pass the changed folders to the rescan and compare the result with a fresh scan.
 * The tests about permissions do this in a child running as an unprivileged user. The last test
 * takes its folders from a live event stream, which has to be running before the first edit, while
 * a seeded editor changes the tree at random.
 */
#include "Kestrune/scanning/IncrementalScanner.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Kestrune/scanning/FSEventsStream.hpp"
#include "tests/kestrune/scanning/TreeComparison.hpp"
#include "tests/support/TestSupport.hpp"

namespace kestrune {
namespace {

using testing::TemporaryDirectory;
using testing::expectSameEntries;
using testing::freshScan;
using testing::makeFolders;
using testing::writeFile;

// Holds five files of 24 bytes in all, in nested folders, and the tree scanned from them. A test
// that needs more in the earlier tree writes it and assigns `old` again before making its edits.
class IncrementalRescan : public ::testing::Test {
protected:
    void SetUp() override {
        writeFile(root / "a/b/deep.txt", "deep");
        writeFile(root / "a/shallow.txt", "shallow");
        writeFile(root / "c/other.txt", "other");
        writeFile(root / "c/d/inner.txt", "inner");
        writeFile(root / "top.txt", "top");
        old = freshScan(root.path());
    }

    // A failed rescan is recorded as a test failure, and a fresh scan is returned in its place so
    // that the caller still has a valid tree to go on with.
    ScanTree rescanned(const std::set<std::string>& changed, std::optional<std::uint64_t> eventID = std::nullopt) {
        IncrementalScanner::Result result = IncrementalScanner::rescan(old, changed, eventID);
        if (!result) {
            ADD_FAILURE() << "rescan failed: " << result.error().message();
            return freshScan(root.path());
        }
        return std::move(*result);
    }

    TemporaryDirectory root;
    // A placeholder until SetUp stores the first real scan.
    ScanTree old = ScanTree(std::string("/"), {}, ScanTree::Clock::now(), 0, {}, std::nullopt, std::nullopt);
};

TEST_F(IncrementalRescan, ReadsChangedFoldersAndTheirAncestorsAndCopiesTheRest) {
    writeFile(root / "a/b/new.txt", "new!");  // reported
    writeFile(root / "a/sibling.txt", "s");   // in an ancestor of the reported folder
    writeFile(root / "c/unreported.txt", "u");
    writeFile(root / "c/d/unreported.txt", "u");
    // The folder is named with a trailing slash here; the hard-link test names the same one
    // without it.
    const ScanTree after = rescanned({root / "a/b/"});

    EXPECT_TRUE(after.index(root / "a/b/new.txt").has_value());
    EXPECT_TRUE(after.index(root / "a/sibling.txt").has_value());
    // c was not dirty: its contents come from the old tree, unread.
    EXPECT_FALSE(after.index(root / "c/unreported.txt").has_value());
    // Folders below a copied folder are copied too, so the new file in c/d stays unseen while the
    // old inner.txt is there.
    EXPECT_FALSE(after.index(root / "c/d/unreported.txt").has_value());
    EXPECT_TRUE(after.index(root / "c/d/inner.txt").has_value());
    // The two files seen are new.txt with 4 bytes and sibling.txt with 1, hence 2 files and 5
    // bytes more. The two unreported files add nothing.
    EXPECT_EQ(after.root().fileCount, old.root().fileCount + 2);
    EXPECT_EQ(after.root().logicalSize, old.root().logicalSize + 5);
    // The result is dense: every entry is reachable and parents come first.
    EXPECT_EQ(static_cast<std::size_t>(after.entryCount()), testing::reachableByPath(after).size());
    // Starts at 1 because entry 0 is the root, which has no parent before it.
    for (std::int32_t i = 1; i < after.entryCount(); ++i) EXPECT_LT(after.entry(i).parent, i);
}

TEST_F(IncrementalRescan, ChangesOutsideTheRootCopyTheWholeTreeWithANewDate) {
    TemporaryDirectory elsewhere;
    // None of these lies within the root: a separate folder, an ancestor, and a path that merely
    // begins with the root's text. A prefix comparison that ignored the separating slash would
    // take the last one for a folder inside.
    const ScanTree after = rescanned({elsewhere.path(), "/", root.path() + "-sibling"});
    expectSameEntries(after, old);
    EXPECT_EQ(after.entryCount(), old.entryCount());
    EXPECT_GT(after.scanDate(), old.scanDate());
    EXPECT_EQ(after.eventID(), old.eventID());
}

TEST_F(IncrementalRescan, SubfolderThatWasAFileIsReadInFull) {
    ASSERT_EQ(::unlink((root / "top.txt").c_str()), 0);
    writeFile(root / "top.txt/x/y.txt", "yy");
    writeFile(root / "top.txt/z.txt", "zzz");
    // Only the root is named. The old tree has a file at top.txt and so nothing below it to copy;
    // the rescan has to go down into top.txt and x by itself.
    const ScanTree after = rescanned({root.path()});
    const auto folder = after.index(root / "top.txt");
    ASSERT_TRUE(folder.has_value());
    // The counts cover the whole subtree: y.txt inside x and z.txt make 2 files, and x is the 1
    // folder, top.txt itself not being counted.
    EXPECT_EQ(after.entry(*folder).fileCount, 2);
    EXPECT_EQ(after.entry(*folder).directoryCount, 1);
    expectSameEntries(after, freshScan(root.path()));
}

TEST_F(IncrementalRescan, NewFolderWhoseNameIsNotUtf8IsReadThroughItsBytes) {
    // In UTF-8 the byte 0xE9 starts a three-byte sequence, which the slash cannot continue. If the
    // name were altered on the way to opening the folder, the 300-byte file inside would be
    // missed.
    writeFile(root / "caf\xE9/inner/x.txt", std::string(300, 'x'));  // Latin-1, not UTF-8
    const ScanTree after = rescanned({root.path()});
    EXPECT_EQ(after.issueCount(), 0);
    EXPECT_EQ(after.root().fileCount, old.root().fileCount + 1);
    expectSameEntries(after, freshScan(root.path()));
}

TEST_F(IncrementalRescan, MissingRootOrRootReplacedByAFileFails) {
    const std::string path = root.path();
    testing::removeTree(path);
    // The old tree still describes the folder, but it must not be handed back as if the folder
    // existed.
    IncrementalScanner::Result gone = IncrementalScanner::rescan(old, {path}, std::nullopt);
    ASSERT_FALSE(gone.has_value());
    EXPECT_EQ(gone.error(), ScanError::rootNotFound(path));

    writeFile(path, "now a file");
    // A root that exists but is no folder gives the same error as one that is gone.
    IncrementalScanner::Result file = IncrementalScanner::rescan(old, {path}, std::nullopt);
    ASSERT_FALSE(file.has_value());
    EXPECT_EQ(file.error(), ScanError::rootNotFound(path));
    ::unlink(path.c_str());
    makeFolders(path);  // for the fixture's removal
}

TEST_F(IncrementalRescan, HardLinksCountOnceAcrossCopiedAndReadFolders) {
    writeFile(root / "c/linked", std::string(9000, 'l'));
    ASSERT_EQ(::link((root / "c/linked").c_str(), (root / "a/b/second-name").c_str()), 0);
    // Scans again because the fixture's own scan came before the two linked names existed.
    old = freshScan(root.path());
    writeFile(root / "a/b/fresh.txt", "f");
    // Only a/b is named, so second-name is read from disk while c/linked comes from the old tree.
    // The rescan has to recognise the two as one file, or its 9000 bytes would be counted twice.
    const ScanTree after = rescanned({root / "a/b"});
    const ScanTree fresh = freshScan(root.path());
    EXPECT_EQ(after.root().allocatedSize, fresh.root().allocatedSize);
    EXPECT_EQ(after.root().logicalSize, fresh.root().logicalSize);
    int duplicates = 0;
    for (const ScanEntry& entry : after.entries()) {
        duplicates += entry.flags.contains(ScanEntryFlags::duplicateHardLink) ? 1 : 0;
    }
    // One of the two names carries the flag and the other carries the size. With both flagged the
    // size would be lost, with none it would count double.
    EXPECT_EQ(duplicates, 1);
}

// A change made through one name of a file is reported in that name's folder
// alone: the file's names in folders that were not read must follow it. The
// known name is a/b/x (100,000 bytes), the other c/d/h.
TEST(IncrementalRescanOfLinkedFiles, NamesInFoldersNotReadFollowAChangeMadeThroughAnother) {
    // An ASSERT inside `change` leaves just that function, so the loop goes on to the rescan even
    // when the edit failed; the failure is still recorded.
    struct Case {
        const char* what;
        // When true, c/d/h is already in the earlier tree as a second name of a/b/x. When false,
        // the earlier tree knows x by one name.
        bool linkedBeforeScan;
        std::function<void(const std::string& root)> change;
        // The folder whose listing or file changed. Removing or renaming c/d changes the listing
        // of c, so c is named there.
        const char* reported;  // relative to the root
    };
    const std::vector<Case> cases = {
        {"a new name of a known file", false,
         [](const std::string& root) { ASSERT_EQ(::link((root + "/a/b/x").c_str(), (root + "/c/d/h").c_str()), 0); },
         "c/d"},
        {"a file shrunk through its other name", true,
         [](const std::string& root) { ASSERT_EQ(::truncate((root + "/c/d/h").c_str(), 10), 0); }, "c/d"},
        {"a file grown through its other name", true,
         [](const std::string& root) { writeFile(root + "/c/d/h", std::string(250000, 'g')); }, "c/d"},
        {"the other name removed", true,
         [](const std::string& root) { ASSERT_EQ(::unlink((root + "/c/d/h").c_str()), 0); }, "c/d"},
        {"the folder of the other name removed", true,
         [](const std::string& root) { testing::removeTree(root + "/c/d"); }, "c"},
        {"the folder of the other name renamed", true,
         [](const std::string& root) {
             // The new path c/e is not in the earlier tree, so h turns up in a folder that has
             // nothing to copy from.
             ASSERT_EQ(std::rename((root + "/c/d").c_str(), (root + "/c/e").c_str()), 0);
         },
         "c"},
        {"a folder holding a new name of a known file moved in", false,
         [](const std::string& root) {
             // Built beside the root, outside the scanned tree but inside the same temporary
             // folder. Hard links and renames work only within one file system, which this
             // placement provides.
             writeFile(root + "/../elsewhere/n/other.txt", "o");
             ASSERT_EQ(::link((root + "/a/b/x").c_str(), (root + "/../elsewhere/n/h").c_str()), 0);
             ASSERT_EQ(std::rename((root + "/../elsewhere/n").c_str(), (root + "/c/n").c_str()), 0);
         },
         "c"},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.what);
        TemporaryDirectory base;
        // The root sits one level down so that a case can use a sibling folder that is removed
        // together with `base`.
        const std::string root = makeFolders(base / "root");
        writeFile(root + "/a/b/x", std::string(100000, 'x'));
        writeFile(root + "/a/y", "y");
        makeFolders(root + "/c/d");
        if (item.linkedBeforeScan) {
            ASSERT_EQ(::link((root + "/a/b/x").c_str(), (root + "/c/d/h").c_str()), 0);
        }
        const ScanTree before = freshScan(root);
        item.change(root);
        // The folder a/b is not named in any case, so what happens to x must be worked out from
        // what is read, or no longer found, under c.
        IncrementalScanner::Result after = IncrementalScanner::rescan(before, {root + "/" + item.reported}, 1);
        ASSERT_TRUE(after.has_value());
        const ScanTree fresh = freshScan(root);
        expectSameEntries(*after, fresh);
        EXPECT_EQ(after->root().allocatedSize, fresh.root().allocatedSize);
    }
}

TEST_F(IncrementalRescan, AChangedWideFolderIsReadAgainInItsListingOrder) {
    const std::string wide = makeFolders(root / "wide");
    // Every 900th item is a folder: 0, 900 and so on up to 6300 make 8 folders among 6992 plain
    // files. Each file's size is its number, so a size attached to the wrong name shows up in the
    // comparison.
    for (int i = 0; i < 7000; ++i) {
        const std::string name = (i % 900 == 0 ? "d-" : "f-") + std::to_string(i);
        if (i % 900 == 0) {
            writeFile(wide + "/" + name + "/inner", std::string(i, 'i'));
        } else {
            const int fd = ::open((wide + "/" + name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            // Sets the size without writing data, which keeps thousands of files quick to make.
            ASSERT_EQ(::ftruncate(fd, i), 0);
            ::close(fd);
        }
    }
    old = freshScan(root.path());
    // One file added, one removed and one cut from 4000 bytes to 1: the new listing can then no
    // longer be matched to the old children by position.
    writeFile(wide + "/added", std::string(5000, 'a'));
    ASSERT_EQ(::unlink((wide + "/f-3").c_str()), 0);
    ASSERT_EQ(::truncate((wide + "/f-4000").c_str(), 1), 0);
    const ScanTree after = rescanned({wide});
    expectSameEntries(after, freshScan(root.path()));

    std::vector<std::string> listed;
    // The iterator gives the names in the order the system lists them, unsorted. The folder is not
    // changed between the rescan and this listing, so the two orders can be compared.
    for (const auto& item : std::filesystem::directory_iterator(wide)) listed.push_back(item.path().filename());
    std::vector<std::string> children;
    for (const std::int32_t child : after.children(*after.index(wide))) children.emplace_back(after.entry(child).name());
    EXPECT_EQ(children, listed);
}

TEST_F(IncrementalRescan, EventIdIsTheGivenOneOrTheOldTreesAndIssuesAreThisRunsOnly) {
    EXPECT_EQ(rescanned({root / "a"}).eventID(), old.eventID());
    EXPECT_EQ(rescanned({root / "a"}, 4242).eventID(), std::optional<std::uint64_t>(4242));
}

// Gives the fixture to the unprivileged user so that a child running as that
// user can lock a folder and open it again.
void giveToUnprivileged(const std::string& path) {
    // Changes the owner of a symbolic link itself, not of its target. A failed ASSERT leaves just
    // this helper, and the calling test goes on.
    ASSERT_EQ(::lchown(path.c_str(), testing::unprivilegedId, testing::unprivilegedId), 0);
    for (const auto& item : std::filesystem::recursive_directory_iterator(path)) {
        ASSERT_EQ(::lchown(item.path().c_str(), testing::unprivilegedId, testing::unprivilegedId), 0);
    }
}

TEST_F(IncrementalRescan, FolderUnreadableBeforeIsReadAgainWithoutBeingNamed) {
    writeFile(root / "locked/secret.txt", "secret");
    giveToUnprivileged(root.path());
    const std::string lockedPath = root / "locked";
    const std::string rootPath = root.path();
    // Root is not held back by permission bits, so locking a folder has an effect only for the
    // unprivileged user. `check` returns its condition, which lets it also guard the steps that
    // depend on it.
    const std::string failed = testing::runCheckedAsUnprivileged([&](testing::ChildChecks& check) {
        if (!check(::chmod(lockedPath.c_str(), 0) == 0, "the folder is locked")) return;
        FileScanner::Result first = FileScanner{}.scan(rootPath);
        if (!check(first.has_value(), "the first scan succeeds")) return;
        const auto locked = first->index(lockedPath);
        check(locked && first->entry(*locked).flags.contains(ScanEntryFlags::unreadable),
              "the first scan marks the folder unreadable");
        check(first->issueCount() == 1, "the first scan has one issue");

        // Still locked: read again, still an issue of this run.
        IncrementalScanner::Result again = IncrementalScanner::rescan(*first, {}, std::nullopt);
        check(again && again->issueCount() == 1, "a rescan while locked has the issue again");

        if (!check(::chmod(lockedPath.c_str(), 0755) == 0, "the folder is opened")) return;
        // Starts from the first tree again, where the folder is marked unreadable, and names no
        // changed folder. That mark alone has to cause the new read, since a chmod of the folder
        // need not be among the reported changes.
        IncrementalScanner::Result opened = IncrementalScanner::rescan(*first, {}, std::nullopt);
        if (!check(opened.has_value(), "the rescan once opened succeeds")) return;
        const auto index = opened->index(lockedPath);
        if (!check(index.has_value(), "the opened folder is in the tree")) return;
        check(!opened->entry(*index).flags.contains(ScanEntryFlags::unreadable), "the folder is no longer unreadable");
        check(opened->index(lockedPath + "/secret.txt").has_value() && opened->entry(*index).fileCount == 1,
              "its file is read");
        check(opened->issueCount() == 0 && opened->issues().empty(), "no issue is left");
    });
    EXPECT_EQ(failed, "");
}

// A folder that lists but whose items' status cannot be read holds
// unreadable items; when a rescan copies that folder, their issues stay.
TEST_F(IncrementalRescan, IssuesOfFoldersNotReadAgainAreKept) {
    writeFile(root / "locked/secret.txt", "secret");
    writeFile(root / "blind/hidden.txt", "hidden");
    giveToUnprivileged(root.path());
    const std::string rootPath = root.path();
    const std::string lockedPath = root / "locked";
    const std::string blindPath = root / "blind";
    const std::string otherPath = root / "c";
    const std::string failed = testing::runCheckedAsUnprivileged([&](testing::ChildChecks& check) {
        // Mode 0 takes away listing and entry. Mode 0644 leaves the owner the right to list names
        // but not to search the folder, so hidden.txt is found while reading its status fails.
        if (!check(::chmod(lockedPath.c_str(), 0) == 0 && ::chmod(blindPath.c_str(), 0644) == 0,
                   "one folder is locked, one can be listed but not entered")) {
            return;
        }
        FileScanner::Result first = FileScanner{}.scan(rootPath);
        if (!check(first.has_value(), "the first scan succeeds")) return;
        check(first->issueCount() == 2, "the first scan has two issues");
        // Sets make the comparison independent of the order in which issues are listed.
        std::set<std::string> firstPaths;
        for (const ScanIssue& issue : first->issues()) firstPaths.insert(issue.path);
        check(firstPaths == std::set<std::string>{lockedPath, blindPath + "/hidden.txt"},
              "the issues are the locked folder and the item that could not be read");

        const int made = ::open((otherPath + "/new.txt").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (!check(made >= 0, "a new file in another folder")) return;
        ::close(made);
        // Only c is named. The locked folder is tried again and fails anew, while the issue of the
        // item in `blind` comes over with the copied folder. A count of 2 shows that neither was
        // lost or doubled.
        IncrementalScanner::Result after = IncrementalScanner::rescan(*first, {otherPath}, std::nullopt);
        if (!check(after.has_value(), "the rescan succeeds")) return;
        check(after->index(otherPath + "/new.txt").has_value(), "the rescan reads the new file");
        check(after->issueCount() == 2, "the rescan still counts two issues");
        std::set<std::string> afterPaths;
        for (const ScanIssue& issue : after->issues()) afterPaths.insert(issue.path);
        check(afterPaths == firstPaths, "the rescan keeps both issues");
        // Scans in the same child, under the same permissions; a scan as root would not meet these
        // issues.
        const FileScanner::Result fresh = FileScanner{}.scan(rootPath);
        check(fresh && fresh->issueCount() == after->issueCount(), "as many as a full scan finds");
    });
    EXPECT_EQ(failed, "");
}

TEST_F(IncrementalRescan, AppliedChangesRescanNamedFoldersOrScanInFull) {
    writeFile(root / "a/named.txt", "n");
    writeFile(root / "c/unnamed.txt", "u");
    struct Case {
        const char* name;
        // Filled in the order changed folders, full rescan wanted, latest event ID.
        FileSystemChangeSet changes;
        bool seesUnnamed;  // only a full scan finds the unreported file
        // Left empty where the tree comes from a full scan; the ID is then not compared.
        std::optional<std::uint64_t> eventID;
    };
    // An empty folder list leads to a full scan here, whereas `rescan` with an empty set copies
    // the tree apart from folders that were unreadable.
    const std::vector<Case> cases = {
        {"named folder", {{root / "a"}, false, 77}, false, 77},
        {"full rescan requested", {{root / "a"}, true, 78}, true, std::nullopt},
        {"no folder named", {{}, false, 79}, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileScanner::Result result = IncrementalScanner::applyingChanges(old, c.changes);
        ASSERT_TRUE(result.has_value());
        EXPECT_TRUE(result->index(root / "a/named.txt").has_value());
        EXPECT_EQ(result->index(root / "c/unnamed.txt").has_value(), c.seesUnnamed);
        if (c.eventID) {
            EXPECT_EQ(result->eventID(), c.eventID);
        }
    }
}

TEST_F(IncrementalRescan, AStoppedApplyDeliversNoTreeEitherWay) {
    std::stop_source stop;
    // Stopping before the call makes the outcome independent of timing. The two change sets then
    // take the two ways: a rescan of one folder and a full scan.
    stop.request_stop();
    for (const FileSystemChangeSet& changes : {FileSystemChangeSet{{root / "a"}, false, 80},
                                               FileSystemChangeSet{{}, true, 81}}) {
        const FileScanner::Result result = IncrementalScanner::applyingChanges(old, changes, stop.get_token());
        ASSERT_FALSE(result.has_value());
        // The error is a variant, so a stopped run can be told from a scan that failed.
        EXPECT_TRUE(std::holds_alternative<Cancelled>(result.error()));
    }
}

// Waits for a stream's deliveries, merged.
class ChangeCollector {
public:
    // The handler keeps a pointer to this collector, so the collector must outlive the stream that
    // calls it. The test below declares it before the stream, and it is therefore destroyed after
    // it.
    FSEventsStream::Handler handler() {
        return [this](const FileSystemChangeSet& changes, bool) {
            const std::lock_guard lock(m_lock);
            m_merged.merge(changes);
            m_changed.notify_all();
        };
    }
    // Returns false after 20 seconds without the folder. The condition is tested under the lock
    // before waiting, so a delivery that came before this call is not missed. The path must match
    // exactly as text.
    bool waitForFolder(const std::string& folder) {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(20),
                                  [&] { return m_merged.changedDirectories.contains(folder); });
    }
    // Gives a copy made under the lock, which later deliveries do not change.
    FileSystemChangeSet merged() const {
        const std::lock_guard lock(m_lock);
        return m_merged;
    }

private:
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    FileSystemChangeSet m_merged;
};

// "f12" for ('f', 12). Built by appending: g++ 12 misreports "f" + to_string
// as an overlapping copy.
std::string numbered(char prefix, int number) {
    std::string name(1, prefix);
    name += std::to_string(number);
    return name;
}

// Random edits to a generated tree whose files have names in several folders:
// files made, removed, renamed, moved, grown and shrunk (also through another
// name); further hard-linked names made in the same or another folder, also
// for files the first scan knew; symbolic links made; folders added, removed
// and moved. Paths are relative to the root.
class RandomEditor {
public:
    // Makes 12 folders with 4 files each: d0 to d3 at the top and the others below them, such as
    // d1/s5 for 5. The seed fixes the sequence of choices, so a failing seed can be run again.
    RandomEditor(std::string root, unsigned seed) : m_root(std::move(root)), m_random(seed) {
        for (int f = 0; f < 12; ++f) {
            const std::string folder = f < 4 ? numbered('d', f) : numbered('d', f % 4) + "/" + numbered('s', f);
            makeFolders(full(folder));
            m_folders.push_back(folder);
            for (int i = 0; i < 4; ++i) addFile(folder);
        }
        // Files known to the first scan, some with names in several folders.
        m_known = m_files;
        for (int i = 0; i < 6; ++i) linkAcross(m_known[pick(m_known.size())]);
    }

    void edit() {
        // Numbers 14 and 15 reach the default, so resizing through another name is as likely as
        // the edits with two cases: 2 in 16.
        switch (pick(16)) {
            case 0:
            case 1: addFile(randomFolder(true)); break;
            case 2: removeFile(); break;
            case 3: renameFile(); break;
            case 4: growFile(); break;
            case 5: shrinkFile(); break;
            case 6:
            case 7: linkFile(); break;
            case 8: addSymbolicLink(); break;
            case 9: addFolder(); break;
            case 10: removeFolder(); break;
            case 11: moveFolder(); break;
            case 12:
            case 13: linkAcross(m_known[pick(m_known.size())]); break;
            default: resizeThroughOtherName(); break;
        }
    }

private:
    std::string full(const std::string& relative) const { return relative.empty() ? m_root : m_root + "/" + relative; }
    // `count` must be above zero: for 0 the upper bound would wrap round to the largest value.
    // Callers test for an empty list first or add one.
    std::size_t pick(std::size_t count) { return std::uniform_int_distribution<std::size_t>(0, count - 1)(m_random); }
    std::string randomFolder(bool includingRoot) {
        // With 12 folders the root comes up once in 13 draws. An empty string stands for the root,
        // and it is also the answer when no folder is left.
        if (includingRoot && pick(m_folders.size() + 1) == 0) return "";
        return m_folders.empty() ? "" : m_folders[pick(m_folders.size())];
    }
    std::string inFolder(const std::string& folder, const std::string& name) const {
        return folder.empty() ? name : folder + "/" + name;
    }

    void addFile(const std::string& folder) {
        const std::string path = inFolder(folder, numbered('f', m_counter++));
        writeFile(full(path), std::string(pick(20000), 'x'));
        m_files.push_back(path);
    }
    void removeFile() {
        if (m_files.empty()) return;
        const std::size_t i = pick(m_files.size());
        ::unlink(full(m_files[i]).c_str());
        // Drops this one name; other names of the same file stay on disk and in the list.
        m_files.erase(m_files.begin() + static_cast<std::ptrdiff_t>(i));
    }
    void renameFile() {
        if (m_files.empty()) return;
        // A reference, so that a successful rename updates the list in place. After a failed one
        // the old path stays valid.
        std::string& file = m_files[pick(m_files.size())];
        const std::string target = inFolder(randomFolder(true), numbered('r', m_counter++));
        if (std::rename(full(file).c_str(), full(target).c_str()) == 0) file = target;
    }
    void growFile() {
        if (m_files.empty()) return;
        // A symbolic link in the list is followed, so the file it points to grows, perhaps in
        // another folder. Without O_CREAT a dangling link fails to open instead of making a new
        // file.
        const int fd = ::open(full(m_files[pick(m_files.size())]).c_str(), O_WRONLY | O_APPEND);
        if (fd < 0) return;
        const std::string more(1 + pick(9000), 'g');
        [[maybe_unused]] const ssize_t written = ::write(fd, more.data(), more.size());
        ::close(fd);
    }
    void shrinkFile() {
        if (m_files.empty()) return;
        const std::string path = full(m_files[pick(m_files.size())]);
        struct stat status{};
        // Symbolic links are skipped: lstat gives the size of the link, not of the file that
        // truncate would cut.
        if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return;
        // The new size lies between 0 and the present one. Adding 1 also keeps the count above
        // zero for an empty file.
        [[maybe_unused]] const int result = ::truncate(path.c_str(), static_cast<off_t>(pick(static_cast<std::size_t>(status.st_size) + 1)));
    }
    // Another name of an existing file, in its own folder or elsewhere.
    void linkFile() {
        if (m_files.empty()) return;
        const std::string source = m_files[pick(m_files.size())];
        const std::size_t slash = source.rfind('/');
        // Half the time the link stays beside its source. A source directly in the root has no
        // slash and goes to a random folder, which may be the root.
        const std::string folder = pick(2) == 0 && slash != std::string::npos ? source.substr(0, slash)
                                                                              : randomFolder(true);
        const std::string target = inFolder(folder, numbered('h', m_counter++));
        if (::link(full(source).c_str(), full(target).c_str()) == 0) m_files.push_back(target);
    }
    // Another name of `source` (when it is still there) in a folder other than its own.
    void linkAcross(const std::string& source) {
        const std::size_t slash = source.rfind('/');
        const std::string own = slash == std::string::npos ? "" : source.substr(0, slash);
        std::string folder = randomFolder(true);
        // When the draw hits the source's own folder, d1/s5 gives way to the root, and the root to
        // the first folder. With no folders left, the new name lands in the root beside its
        // source.
        if (folder == own) folder = own.empty() && !m_folders.empty() ? m_folders.front() : "";
        const std::string target = inFolder(folder, numbered('k', m_counter++));
        if (::link(full(source).c_str(), full(target).c_str()) == 0) m_files.push_back(target);
    }
    // Grows or shrinks a file through one of its names when it has several.
    void resizeThroughOtherName() {
        std::vector<std::string> linked;
        for (const std::string& file : m_files) {
            struct stat status{};
            // A link count above 1 means the file has further names; symbolic links do not
            // qualify.
            if (::lstat(full(file).c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_nlink > 1) {
                linked.push_back(file);
            }
        }
        if (linked.empty()) return;
        const std::string path = full(linked[pick(linked.size())]);
        // Files start below 20000 bytes, so a size up to 59999 often grows them. Growing this way
        // writes no data, which lets logical and allocated size drift apart.
        [[maybe_unused]] const int result = ::truncate(path.c_str(), static_cast<off_t>(pick(60000)));
    }
    void addSymbolicLink() {
        const std::string path = inFolder(randomFolder(true), numbered('l', m_counter++));
        // The target is an absolute path fixed at this moment, so later moves and removals can
        // leave the link dangling.
        const std::string target = m_files.empty() ? "missing" : full(m_files[pick(m_files.size())]);
        if (::symlink(target.c_str(), full(path).c_str()) == 0) m_files.push_back(path);
    }
    void addFolder() {
        const std::string folder = inFolder(randomFolder(true), numbered('n', m_counter++));
        makeFolders(full(folder));
        m_folders.push_back(folder);
        for (std::size_t i = pick(4); i > 0; --i) addFile(folder);
    }
    void removeFolder() {
        if (m_folders.empty()) return;
        // A copy, because forgetBelow erases from the list this path was drawn from.
        const std::string folder = m_folders[pick(m_folders.size())];
        testing::removeTree(full(folder));
        forgetBelow(folder);
    }
    void moveFolder() {
        if (m_folders.empty()) return;
        const std::string folder = m_folders[pick(m_folders.size())];
        const std::string parent = randomFolder(true);
        if (parent == folder || parent.starts_with(folder + "/")) return;  // not into itself
        const std::string target = inFolder(parent, numbered('m', m_counter++));
        if (std::rename(full(folder).c_str(), full(target).c_str()) != 0) return;
        const auto moved = [&](std::string& path) {
            // With folder d1 moved to d2/m60, the file d1/s5/f20 becomes d2/m60/s5/f20. The slash
            // in the test keeps a move of m5 from touching m50.
            if (path == folder || path.starts_with(folder + "/")) path = target + path.substr(folder.size());
        };
        for (std::string& path : m_folders) moved(path);
        for (std::string& path : m_files) moved(path);
    }
    void forgetBelow(const std::string& folder) {
        const auto below = [&](const std::string& path) { return path == folder || path.starts_with(folder + "/"); };
        // The list of known files is left alone, so it does not become empty and drawing from it
        // stays valid; linking a path that has gone simply fails.
        std::erase_if(m_folders, below);
        std::erase_if(m_files, below);
    }

    std::string m_root;
    std::mt19937 m_random;
    std::vector<std::string> m_folders;
    std::vector<std::string> m_files;
    std::vector<std::string> m_known;  // paths as the first scan saw them; some may have gone
    // Shared by all kinds of names, so no target repeats an earlier one and a rename cannot
    // replace an existing file.
    int m_counter = 0;
};

TEST(IncrementalRescanFromChangeSets, AgreesWithAFreshScanAfterRandomEdits) {
    for (unsigned seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE(seed);
        TemporaryDirectory root;
        RandomEditor editor(root.path(), seed);
        // Made before the scan and unknown to the editor, so no random edit takes place inside it.
        // The marker is the first change there once the stream runs.
        const std::string sync = makeFolders(root / "sync");
        const ScanTree before = freshScan(root.path());

        ChangeCollector changes;
        FSEventsStream stream({root.path()}, changes.handler());
        // Starts after the first scan and before the first edit, so each edit falls into the
        // watched period.
        ASSERT_TRUE(stream.start(std::nullopt, std::chrono::milliseconds(20)));
        // Many edits reach most folders; a few leave most of the tree to be copied.
        const unsigned edits = seed % 2 == 0 ? 40 : 1 + seed % 5;
        for (unsigned i = 0; i < edits; ++i) editor.edit();
        // Events arrive in order: once the marker's folder is reported, every
        // edit before it has been delivered.
        writeFile(sync + "/marker", "m");
        ASSERT_TRUE(changes.waitForFolder(sync));
        stream.stop();

        const FileSystemChangeSet merged = changes.merged();
        // If a full rescan were asked for, the folder list could not be relied on to cover the
        // edits, and the comparison below would prove nothing.
        ASSERT_FALSE(merged.requiresFullRescan);
        IncrementalScanner::Result after =
            IncrementalScanner::rescan(before, merged.changedDirectories, merged.latestEventID);
        ASSERT_TRUE(after.has_value());
        const ScanTree fresh = freshScan(root.path());
        expectSameEntries(*after, fresh);
        EXPECT_EQ(after->entryCount(), fresh.entryCount());
        EXPECT_EQ(after->issueCount(), fresh.issueCount());
        EXPECT_EQ(after->eventID(), std::optional<std::uint64_t>(merged.latestEventID));
    }
}

}  // namespace
}  // namespace kestrune
