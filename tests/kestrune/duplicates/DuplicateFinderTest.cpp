#include "Kestrune/duplicates/DuplicateFinder.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Kestrune/duplicates/FileHasher.hpp"
#include "Kestrune/foundation/ChangeDates.hpp"
#include "Kestrune/scanning/FileScanner.hpp"
#include "Kestrune/scanning/ScanTreeBuilder.hpp"
#include "tests/support/MountedFileSystem.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/UndecodableNames.hpp"

namespace kestrune {
namespace {

using F = ScanEntryFlags;
using Stage = DuplicateScanProgress::Stage;
using testing::TemporaryDirectory;
using testing::writeFile;

// ---------------------------------------------------------------------------
// Candidate collection over a tree made by hand, so flags a Linux scan never
// sets (placeholders) take part too.

struct Row {
    const char* name;
    std::int32_t parent;
    ScanEntryFlags flags;
    std::int64_t size = 10;
};

ScanTree makeTree(const std::string& root, const std::vector<Row>& rows) {
    ScanTreeBuilder builder;
    builder.append(ScanEntry(root, -1, F::directory, 0, 0, 0, 0, 0, 0, 1, 1, 1));
    std::uint64_t inode = 2;
    for (const Row& row : rows) {
        builder.append(ScanEntry(row.name, row.parent, row.flags, row.size, row.size, 0, 0, 5.25, 4.5, inode++, 7, 1));
    }
    builder.aggregate();
    return ScanTree(root, std::move(builder.entries), std::move(builder.names), {}, 1, {}, std::nullopt, std::nullopt);
}

const std::vector<Row> collectionRows = {
    {"Photos", 0, F::directory, 0},                  // 1
    {"a.jpg", 1, {}},                                // 2
    {"Photos2", 0, F::directory, 0},                 // 3
    {"B.JPG", 3, {}},                                // 4
    {"notes.txt", 0, {}},                            // 5
    {"empty.txt", 0, {}, 0},                         // 6
    {".hidden", 0, {F::directory, F::hidden}, 0},    // 7
    {"inside.txt", 7, {}},                           // 8
    {"App.app", 0, {F::directory, F::package}, 0},   // 9
    {"binary", 9, F::insidePackage},                 // 10
    {"link", 0, F::symlink},                         // 11
    {"fifo", 0, F::special},                         // 12
    {"cloud.txt", 0, F::dataless},                   // 13
    {"node_modules", 0, F::directory, 0},            // 14
    {"lib.js", 14, {}},                              // 15
    {"cloud2.txt", 1, F::dataless},                  // 16
    {"node_modules", 1, F::directory, 0},            // 17
    {"dep.js", 17, {}},                              // 18
    {".dotfile", 0, F::hidden},                      // 19
};

struct CollectCase {
    const char* name;
    void (*configure)(DuplicateScanOptions&);
    std::vector<std::string> paths;  // expected candidates, in tree order
    std::int64_t placeholders;
    std::int64_t managed;
};

const CollectCase collectCases[] = {
    {"defaults", [](DuplicateScanOptions&) {},
     {"/r/Photos/a.jpg", "/r/Photos2/B.JPG", "/r/notes.txt"}, 2, 2},
    {"empty files with minimum size 0", [](DuplicateScanOptions& o) { o.minimumSize = 0; },
     {"/r/Photos/a.jpg", "/r/Photos2/B.JPG", "/r/notes.txt", "/r/empty.txt"}, 2, 2},
    {"minimum size is inclusive", [](DuplicateScanOptions& o) { o.minimumSize = 10; },
     {"/r/Photos/a.jpg", "/r/Photos2/B.JPG", "/r/notes.txt"}, 2, 2},
    {"minimum size above every file", [](DuplicateScanOptions& o) { o.minimumSize = 11; }, {}, 0, 0},
    {"hidden items and the contents of hidden folders", [](DuplicateScanOptions& o) { o.includeHidden = true; },
     {"/r/Photos/a.jpg", "/r/Photos2/B.JPG", "/r/notes.txt", "/r/.hidden/inside.txt", "/r/.dotfile"}, 2, 2},
    {"images only, extension in capitals too",
     [](DuplicateScanOptions& o) { o.categories = std::set<FileCategory>{FileCategory::image}; },
     {"/r/Photos/a.jpg", "/r/Photos2/B.JPG"}, 0, 0},
    {"an empty category set admits nothing", [](DuplicateScanOptions& o) { o.categories = std::set<FileCategory>{}; },
     {}, 0, 0},
    {"excluded folder, not its sibling with a longer name",
     [](DuplicateScanOptions& o) { o.excludedFolders = {"/r/Photos/"}; },
     {"/r/Photos2/B.JPG", "/r/notes.txt"}, 2, 1},
    {"an excluded path names a file itself", [](DuplicateScanOptions& o) { o.excludedFolders = {"/r/notes.txt"}; },
     {"/r/Photos/a.jpg", "/r/Photos2/B.JPG"}, 2, 2},
    {"the excluded root excludes everything", [](DuplicateScanOptions& o) { o.excludedFolders = {"/"}; }, {}, 2, 0},
    {"placeholders take part when not skipped", [](DuplicateScanOptions& o) { o.skipCloudPlaceholders = false; },
     {"/r/Photos/a.jpg", "/r/Photos2/B.JPG", "/r/notes.txt", "/r/cloud.txt", "/r/Photos/cloud2.txt"}, 0, 2},
    {"managed files take part when not skipped", [](DuplicateScanOptions& o) { o.skipManagedFiles = false; },
     {"/r/Photos/a.jpg", "/r/Photos2/B.JPG", "/r/notes.txt", "/r/node_modules/lib.js", "/r/Photos/node_modules/dep.js"},
     2, 0},
    {"scope", [](DuplicateScanOptions& o) { o.scopePath = "/r/Photos"; }, {"/r/Photos/a.jpg"}, 1, 1},
    {"scope equal to the root", [](DuplicateScanOptions& o) { o.scopePath = "/r/"; },
     {"/r/Photos/a.jpg", "/r/Photos2/B.JPG", "/r/notes.txt"}, 2, 2},
    {"scope outside the tree", [](DuplicateScanOptions& o) { o.scopePath = "/elsewhere"; }, {}, 0, 0},
    {"scope the scan did not record", [](DuplicateScanOptions& o) { o.scopePath = "/r/Missing"; }, {}, 0, 0},
    {"scope inside a hidden folder", [](DuplicateScanOptions& o) { o.scopePath = "/r/.hidden"; }, {}, 0, 0},
};

TEST(DuplicateFinder, CollectCandidatesAppliesTheOptionsInOrderAndCountsSkips) {
    const ScanTree tree = makeTree("/r", collectionRows);
    for (const CollectCase& c : collectCases) {
        SCOPED_TRACE(c.name);
        DuplicateScanOptions options;
        options.ownership = FileOwnershipClassifier("/home/someone");
        c.configure(options);
        const DuplicateFinder::CandidateSet set = DuplicateFinder::collectCandidates(tree, options);
        std::vector<std::string> paths;
        for (const DuplicateCandidate& candidate : set.candidates) paths.push_back(candidate.path);
        EXPECT_EQ(paths, c.paths);
        EXPECT_EQ(set.skippedPlaceholders, c.placeholders);
        EXPECT_EQ(set.skippedManaged, c.managed);
    }
}

// Folders are judged once for all their files, but a file whose own path or
// name is what a rule names is still left out: a Trash of its own name, the
// home Trash, an excluded path, a place a tool owns.
TEST(DuplicateFinder, CollectCandidatesLeavesOutFilesThatAreThemselvesWhatARuleNames) {
    const ScanTree tree = makeTree("/home/someone", {
                                                        {"docs", 0, F::directory, 0},            // 1
                                                        {"a.txt", 1, {}},                        // 2
                                                        {".Trash-1000", 1, {}},                  // 3
                                                        {".Trash", 1, {}},                       // 4
                                                        {"Trash", 1, {}},                        // 5
                                                        {"skip.txt", 1, {}},                     // 6
                                                        {"Applications", 0, {}},                 // 7
                                                        {"share", 0, F::directory, 0},           // 8
                                                        {"Trash", 8, {}},                        // 9
                                                        {"b.txt", 8, {}},                        // 10
                                                        {"node_modules", 1, F::directory, 0},   // 11
                                                        {"c.js", 11, {}},                        // 12
                                                        {".Trash-1000", 0, F::directory, 0},    // 13
                                                        {"d.txt", 13, {}},                       // 14
                                                        {"e.txt", 1, {}},                        // 15
                                                        {"misc", 0, F::directory, 0},            // 16
                                                        {".Trash-0", 16, {}},                    // 17
                                                        {".Trash", 16, {}},                      // 18
                                                        {"f.txt", 16, {}},                       // 19
                                                    });
    DuplicateScanOptions options;
    options.includeHidden = true;
    options.ownership =
        FileOwnershipClassifier(UserLibrary("/home/someone", {"/home/someone/share", "/home/elsewhere/config",
                                                              "/home/elsewhere/cache", "/home/elsewhere/state"}));
    // docs directly holds an excluded path, so each of its files is judged by
    // its own path; misc is judged once for all of its files.
    options.excludedFolders = {"/home/someone/docs/skip.txt"};
    ASSERT_EQ(options.ownership.library().trashFolder(), "/home/someone/share/Trash");
    const DuplicateFinder::CandidateSet set = DuplicateFinder::collectCandidates(tree, options);
    std::vector<std::string> paths;
    for (const DuplicateCandidate& candidate : set.candidates) paths.push_back(candidate.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"/home/someone/docs/a.txt", "/home/someone/docs/Trash",
                                               "/home/someone/docs/e.txt", "/home/someone/misc/f.txt"}));
    // ~/Applications, and share/b.txt in the Library; c.js is npm's.
    EXPECT_EQ(set.skippedManaged, 3);

    // With the tools' files taking part, the Trash is still judged alone.
    options.skipManagedFiles = false;
    paths.clear();
    for (const DuplicateCandidate& candidate : DuplicateFinder::collectCandidates(tree, options).candidates) {
        paths.push_back(candidate.path);
    }
    EXPECT_EQ(paths, (std::vector<std::string>{"/home/someone/docs/a.txt", "/home/someone/docs/Trash",
                                               "/home/someone/Applications", "/home/someone/share/b.txt",
                                               "/home/someone/docs/node_modules/c.js", "/home/someone/docs/e.txt",
                                               "/home/someone/misc/f.txt"}));
}

TEST(DuplicateFinder, CollectCandidatesCopiesTheEntryAndOffersAHiddenRootsFiles) {
    const ScanTree tree = makeTree("/r/.stash", {{"a.txt", 0, {}, 42}});
    DuplicateScanOptions options;
    const DuplicateFinder::CandidateSet set = DuplicateFinder::collectCandidates(tree, options);
    ASSERT_EQ(set.candidates.size(), 1U);
    EXPECT_EQ(set.candidates[0], (DuplicateCandidate{"/r/.stash/a.txt", 42, 42, 5.25, 4.5, 2, 7, 1, false, false}));
}

TEST(DuplicateFinder, CollectCandidatesLeavesOutEntriesARebuildLeftBehind) {
    TemporaryDirectory folder;
    writeFile(folder / "kept", "content");
    writeFile(folder / "gone", "content");
    FileScanner::Result scanned = FileScanner().scan(folder.path());
    ASSERT_TRUE(scanned.has_value());
    ASSERT_EQ(::unlink((folder / "gone").c_str()), 0);
    const ScanTree rebuilt = scanned->rebuildingSubtrees({folder.path()});
    ASSERT_EQ(rebuilt.entryCount(), 3);  // the gone file's entry is still there, unreachable
    const DuplicateFinder::CandidateSet set = DuplicateFinder::collectCandidates(rebuilt, DuplicateScanOptions());
    ASSERT_EQ(set.candidates.size(), 1U);
    EXPECT_EQ(set.candidates[0].path, folder / "kept");
}

// ---------------------------------------------------------------------------
// The search over real files, scanned as the application scans them.

ScanTree scan(const std::string& root) {
    FileScanner::Result tree = FileScanner().scan(root);
    if (!tree) throw std::runtime_error("the fixture could not be scanned");
    return std::move(*tree);
}

DuplicateScanOptions plainOptions() {
    DuplicateScanOptions options;
    options.ownership = FileOwnershipClassifier("/nonexistent-home");
    return options;
}

DuplicateFinder::SearchResult search(const ScanTree& tree, const DuplicateScanOptions& options = plainOptions(),
                                     std::vector<DuplicateScanProgress>* reports = nullptr,
                                     std::stop_token stop = {}) {
    const DuplicateFinder::CandidateSet set = DuplicateFinder::collectCandidates(tree, options);
    DuplicateFinder::ProgressCallback progress;
    if (reports) progress = [reports](const DuplicateScanProgress& p) { reports->push_back(p); };
    DuplicateFinder::SearchResult result = DuplicateFinder::findDuplicates(set, options, progress, stop);
    // The search over the tree itself must come to the same result, with the
    // same reports, whatever the files on disk were when it ran.
    std::vector<DuplicateScanProgress> treeReports;
    const DuplicateFinder::SearchResult overTree = DuplicateFinder::findDuplicates(
        tree, options, [&treeReports](const DuplicateScanProgress& p) { treeReports.push_back(p); }, stop);
    EXPECT_EQ(overTree.has_value(), result.has_value());
    if (result && overTree) {
        DuplicateScanResult same = *overTree;
        same.date = result->date;
        EXPECT_EQ(same, *result);
    }
    if (reports) {
        EXPECT_EQ(treeReports, *reports);
    }
    return result;
}

std::vector<std::vector<std::string>> groupPaths(const DuplicateScanResult& result) {
    std::vector<std::vector<std::string>> groups;
    for (const DuplicateGroup& group : result.groups) {
        std::vector<std::string> paths;
        for (const DuplicateCandidate& file : group.files) paths.push_back(file.path);
        groups.push_back(paths);
    }
    return groups;
}

std::string numbered(int i) {
    std::string name = "f";
    name += std::to_string(i);
    return name;
}

std::string bytes(std::size_t size, char fill) { return std::string(size, fill); }

TEST(DuplicateFinder, HardLinksAreOneFileReadOnceAndListedBesideTheirGroup) {
    TemporaryDirectory folder;
    const std::string a = writeFile(folder / "a", "same content");
    ASSERT_EQ(::link(a.c_str(), (folder / "b").c_str()), 0);
    writeFile(folder / "c", "same content");
    // Hard links of one file with nothing else of their size: never a group.
    const std::string lone = writeFile(folder / "lone", "a size nothing else has");
    ASSERT_EQ(::link(lone.c_str(), (folder / "lone2").c_str()), 0);

    const auto result = search(scan(folder.path()));
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->groups.size(), 1U);
    const DuplicateGroup& group = result->groups[0];
    EXPECT_EQ(groupPaths(*result), (std::vector<std::vector<std::string>>{{folder / "a", folder / "c"}}));
    EXPECT_EQ(group.hardLinkedPaths, std::vector<std::string>{folder / "b"});
    EXPECT_EQ(group.hash, *FileHasher::sha256(a));
    EXPECT_EQ(group.size, 12);
    EXPECT_EQ(result->candidatesConsidered, 5);
    EXPECT_TRUE(result->unreadable.empty());
    EXPECT_TRUE(result->changedDuringScan.empty());
}

// Names that are not UTF-8 are read through their bytes; the file named with
// what they decode to is another file and never joins their group.
TEST(DuplicateFinder, FilesWhoseNamesAreNotUtf8AreReadAndGroupedAsThemselves) {
    TemporaryDirectory folder;
    const testing::UndecodableNames names = testing::writeUndecodableNames(folder / "names");
    const std::string invalidCopy = writeFile(folder / "copies/\xff\xfe.bin", testing::readFile(names.invalid));
    const std::string latin1Copy = writeFile(folder / "copies/caf\xe9 copy.txt", testing::readFile(names.latin1));
    const std::string folderCopy = writeFile(folder / "copies/a.txt", testing::readFile(names.invalidFolder + "/a.txt"));

    const auto result = search(scan(folder.path()));
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->unreadable.empty());
    EXPECT_TRUE(result->changedDuringScan.empty());
    std::vector<std::vector<std::string>> groups = groupPaths(*result);
    for (std::vector<std::string>& group : groups) std::sort(group.begin(), group.end());
    std::sort(groups.begin(), groups.end());
    std::vector<std::vector<std::string>> expected{{invalidCopy, names.invalid},
                                                   {latin1Copy, names.latin1},
                                                   {folderCopy, names.invalidFolder + "/a.txt"}};
    for (std::vector<std::string>& group : expected) std::sort(group.begin(), group.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(groups, expected);
}

TEST(DuplicateFinder, EqualSamplesAreToldApartByTheFullDigestAndGroupsComeInOrder) {
    TemporaryDirectory folder;
    std::string content(50'000, 'x');
    writeFile(folder / "z-first", content);
    content[16'500] = 'y';  // outside every sampled piece
    writeFile(folder / "second", content);
    // Two copies of 10,000 bytes (10,000 reclaimable) before three of 4,000
    // (8,000); two groups of equal worth by hash.
    writeFile(folder / "big/2", bytes(10'000, 'b'));
    writeFile(folder / "big/1", bytes(10'000, 'b'));
    for (const char* name : {"mid/m1", "mid/m2", "mid/m3"}) writeFile(folder / name, bytes(4'000, 'm'));
    writeFile(folder / "p/1", bytes(3'000, 'p'));
    writeFile(folder / "p/2", bytes(3'000, 'p'));
    writeFile(folder / "q/1", bytes(3'000, 'q'));
    writeFile(folder / "q/2", bytes(3'000, 'q'));
    // Equal size, different sampled bytes: never read whole, listed nowhere.
    writeFile(folder / "s/1", bytes(7'000, '1'));
    writeFile(folder / "s/2", bytes(7'000, '2'));

    std::vector<DuplicateScanProgress> reports;
    const auto result = search(scan(folder.path()), plainOptions(), &reports);
    ASSERT_TRUE(result.has_value());
    std::vector<std::vector<std::string>> pq{{folder / "p/1", folder / "p/2"}, {folder / "q/1", folder / "q/2"}};
    if (*FileHasher::sha256(folder / "q/1") < *FileHasher::sha256(folder / "p/1")) std::swap(pq[0], pq[1]);
    EXPECT_EQ(groupPaths(*result), (std::vector<std::vector<std::string>>{
                                       {folder / "big/1", folder / "big/2"},
                                       {folder / "mid/m1", folder / "mid/m2", folder / "mid/m3"},
                                       pq[0],
                                       pq[1],
                                   }));
    EXPECT_EQ(result->reclaimableBytes(), 10'000 + 8'000 + 3'000 + 3'000);
    EXPECT_EQ(result->extraCopyCount(), 5);
    // All 13 share a size with another file; the 7,000-byte pair drops out
    // at its samples, the 50,000-byte pair only at its full digests.
    EXPECT_EQ(reports, (std::vector<DuplicateScanProgress>{{Stage::grouping, 0, 13},
                                                           {Stage::sampling, 13, 13},
                                                           {Stage::hashing, 11, 11},
                                                           {Stage::done, 11, 11}}));
}

// Sizes sharing their low bytes but not their high ones, among files of
// several gigabytes and terabytes (sparse: never read, as no other file has
// their size): each pair is a group of its own size.
TEST(DuplicateFinder, FilesAreGroupedByTheirWholeSize) {
    TemporaryDirectory folder;
    std::vector<std::vector<std::string>> expected;
    for (const std::size_t size : {65'537, 257, 1}) {
        const char fill = static_cast<char>('a' + size % 7);
        expected.push_back({writeFile(folder / ("a" + std::to_string(size)), bytes(size, fill)),
                            writeFile(folder / ("b" + std::to_string(size)), bytes(size, fill))});
    }
    writeFile(folder / "lone513", bytes(513, 'z'));
    for (const off_t size : {(off_t{1} << 32) + 1, (off_t{1} << 40) + 1}) {
        const std::string path = folder / ("sparse" + std::to_string(size));
        writeFile(path, "");
        ASSERT_EQ(::truncate(path.c_str(), size), 0);
    }

    const auto result = search(scan(folder.path()));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(groupPaths(*result), expected);
    EXPECT_EQ(result->candidatesConsidered, 9);
}

TEST(DuplicateFinder, FilesThatChangedOrWereSwappedAfterTheScanAreListedNeverGrouped) {
    TemporaryDirectory folder;
    for (const char* name : {"a1", "a2", "a3"}) writeFile(folder / name, "alpha content");
    for (const char* name : {"deleted", "fifo", "zero", "kept"}) writeFile(folder / name, "beta  content");
    writeFile(folder / "lonely", "size shared by nothing at all");
    const ScanTree tree = scan(folder.path());

    // After the scan: one copy touched (same size, same bytes, new time), one
    // deleted, one replaced by a pipe, one by a link to a device; a deleted
    // file whose size nothing shares is never looked at.
    struct timespec times[2] = {{0, UTIME_OMIT}, {1'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (folder / "a3").c_str(), times, 0), 0);
    ASSERT_EQ(::unlink((folder / "deleted").c_str()), 0);
    ASSERT_EQ(::unlink((folder / "fifo").c_str()), 0);
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    ASSERT_EQ(::unlink((folder / "zero").c_str()), 0);
    ASSERT_EQ(::symlink("/dev/zero", (folder / "zero").c_str()), 0);
    ASSERT_EQ(::unlink((folder / "lonely").c_str()), 0);

    const auto result = search(tree);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(groupPaths(*result), (std::vector<std::vector<std::string>>{{folder / "a1", folder / "a2"}}));
    EXPECT_EQ(result->changedDuringScan, std::vector<std::string>{folder / "a3"});
    EXPECT_EQ(result->unreadable, (std::vector<std::string>{folder / "deleted", folder / "fifo", folder / "zero"}));
    EXPECT_EQ(result->candidatesConsidered, 8);
}

// A small file is read whole while sampling and that digest kept for the
// hashing stage. One edited in between (same size, new bytes and time) is
// listed as changed, never grouped by what it held when sampled.
TEST(DuplicateFinder, AKeptSampleDigestIsNotUsedForAFileChangedSinceItsRead) {
    TemporaryDirectory folder;
    for (const char* name : {"a1", "a2", "a3"}) writeFile(folder / name, "alpha content");
    const ScanTree tree = scan(folder.path());
    const DuplicateScanOptions options = plainOptions();
    const DuplicateFinder::ProgressCallback editAfterSampling = [&](const DuplicateScanProgress& report) {
        if (report.stage != Stage::sampling || report.processed != report.total) return;
        writeFile(folder / "a3", "ALPHA CONTENT");
        struct timespec times[2] = {{0, UTIME_OMIT}, {1'000'000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (folder / "a3").c_str(), times, 0), 0);
    };
    const auto result =
        DuplicateFinder::findDuplicates(DuplicateFinder::collectCandidates(tree, options), options, editAfterSampling);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(groupPaths(*result), (std::vector<std::vector<std::string>>{{folder / "a1", folder / "a2"}}));
    EXPECT_EQ(result->changedDuringScan, std::vector<std::string>{folder / "a3"});
}

// Rewrites `path` with `content` of the same size and gives it back its
// modification time: the scan's size and time still hold, the change time moved.
void rewriteKeepingSizeAndTime(const std::string& path, const std::string& content) {
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    writeFile(path, content);
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    ASSERT_EQ(after.st_size, before.st_size);
}

// A search after an unchanged scan takes every digest from the last search
// and reads nothing; a file written since with its size and time put back
// is read again (its change time moved) and no longer grouped with what it
// held. Small files are digested whole while sampling, large ones sampled
// and then read whole: both kinds are covered.
TEST(DuplicateFinder, DigestsAreReusedUntilAFileChangesEvenWithItsSizeAndTimePutBack) {
    TemporaryDirectory folder;
    for (const char* name : {"a1", "a2", "a3"}) writeFile(folder / name, "alpha content");
    std::string large = bytes(100'000, 'b');
    for (const char* name : {"b1", "b2"}) writeFile(folder / name, large);
    // Digests of files changed within the clock's lag are never kept.
    testing::waitPastTheClocksTick();
    const ScanTree tree = scan(folder.path());
    const DuplicateScanOptions options = plainOptions();
    const std::vector<std::vector<std::string>> allGroups = {{folder / "b1", folder / "b2"},
                                                             {folder / "a1", folder / "a2", folder / "a3"}};

    DuplicateFinder::DigestReuse first;
    const auto firstResult = DuplicateFinder::findDuplicates(tree, options, {}, {}, &first);
    ASSERT_TRUE(firstResult.has_value());
    EXPECT_EQ(groupPaths(*firstResult), allGroups);
    ASSERT_NE(first.made, nullptr);
    EXPECT_EQ(first.made->reusedDigests(), 0U);
    EXPECT_EQ(first.made->size(), 5U);

    DuplicateFinder::DigestReuse second;
    second.previous = first.made;
    const auto secondResult = DuplicateFinder::findDuplicates(tree, options, {}, {}, &second);
    ASSERT_TRUE(secondResult.has_value());
    EXPECT_EQ(groupPaths(*secondResult), allGroups);
    ASSERT_NE(second.made, nullptr);
    // Three whole small files, and two large ones sampled and read whole.
    EXPECT_EQ(second.made->reusedDigests(), 7U);

    // Same size, same sampled pieces for the large one, new bytes; the times put back.
    rewriteKeepingSizeAndTime(folder / "a3", "ALPHA CONTENT");
    large[30'000] = 'c';
    rewriteKeepingSizeAndTime(folder / "b2", large);
    DuplicateFinder::DigestReuse third;
    third.previous = second.made;
    const auto thirdResult = DuplicateFinder::findDuplicates(tree, options, {}, {}, &third);
    ASSERT_TRUE(thirdResult.has_value());
    EXPECT_EQ(groupPaths(*thirdResult), (std::vector<std::vector<std::string>>{{folder / "a1", folder / "a2"}}));
    EXPECT_TRUE(thirdResult->changedDuringScan.empty());
    ASSERT_NE(third.made, nullptr);
    // a1, a2 and b1's two digests; a3 and b2 were read.
    EXPECT_EQ(third.made->reusedDigests(), 4U);
}

// The change time of each file of `paths`, in nanoseconds since 1970.
std::vector<std::int64_t> changeTimes(const std::vector<std::string>& paths) {
    std::vector<std::int64_t> times;
    for (const std::string& path : paths) {
        struct stat status {};
        EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
        times.push_back(static_cast<std::int64_t>(status.st_ctim.tv_sec) * 1'000'000'000 + status.st_ctim.tv_nsec);
    }
    return times;
}

std::chrono::system_clock::time_point atNanoseconds(std::int64_t ns) {
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(ns)));
}

// A search whose status reads happen at `now`, after the digests of `previous`.
DuplicateFinder::DigestReuse searchAt(const ScanTree& tree, std::chrono::system_clock::time_point now,
                                      std::shared_ptr<const DigestTable> previous = nullptr) {
    DuplicateFinder::DigestReuse reuse;
    reuse.previous = std::move(previous);
    reuse.now = [now] { return now; };
    const auto result = DuplicateFinder::findDuplicates(tree, plainOptions(), {}, {}, &reuse);
    EXPECT_TRUE(result.has_value());
    EXPECT_NE(reuse.made, nullptr);
    return reuse;
}

// A digest read within the change-date lag after its file's last change is
// never kept: a write during the read could be dated with that same change
// time, and the next search would take the old digest for the new bytes. The
// status reads are dated by the test: at the oldest file's change plus the
// lag nothing is kept; one nanosecond past the newest file's change plus the
// lag, every digest is (whole small files, and large ones sampled and read whole).
TEST(DuplicateFinder, ADigestReadWithinTheChangeDateLagOfItsFilesLastChangeIsNeverKept) {
    TemporaryDirectory folder;
    const std::vector<std::string> files = {folder / "a1", folder / "a2", folder / "b1", folder / "b2"};
    writeFile(files[0], "alpha content");
    writeFile(files[1], "alpha content");
    writeFile(files[2], bytes(100'000, 'b'));
    writeFile(files[3], bytes(100'000, 'b'));
    const ScanTree tree = scan(folder.path());
    const std::vector<std::int64_t> changed = changeTimes(files);
    const std::int64_t oldest = *std::min_element(changed.begin(), changed.end());
    const std::int64_t newest = *std::max_element(changed.begin(), changed.end());
    const std::int64_t lag = changeDateLag().count();
    const int fd = ::open(folder.path().c_str(), O_PATH | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const auto folderLag = changeDateLagAt(fd);
    ::close(fd);
    ASSERT_EQ(folderLag.count(), lag) << "the test's folder keeps its dates finely";

    const DuplicateFinder::DigestReuse tooSoon = searchAt(tree, atNanoseconds(oldest + lag));
    EXPECT_EQ(tooSoon.made->size(), 0U);
    // So the next search reads every file again.
    const DuplicateFinder::DigestReuse after = searchAt(tree, atNanoseconds(newest + lag + 3'600'000'000'000), tooSoon.made);
    EXPECT_EQ(after.made->reusedDigests(), 0U);

    const DuplicateFinder::DigestReuse late = searchAt(tree, atNanoseconds(newest + lag + 1));
    EXPECT_EQ(late.made->size(), 4U);
    const DuplicateFinder::DigestReuse next = searchAt(tree, atNanoseconds(newest + lag + 3'600'000'000'000), late.made);
    EXPECT_EQ(next.made->reusedDigests(), 6U);
}

// On a file system that keeps its dates to the second, a change is dated up
// to a second before it was made: a digest read less than that second (and
// the lag) after the file's change time is not kept, so a rewrite of the
// same size later in that second, which keeps the change time, is read again.
TEST(DuplicateFinder, OnAFileSystemWithWholeSecondDatesADigestIsKeptOnlyASecondPastItsChange) {
    TemporaryDirectory temp;
    testing::WholeSecondFileSystem fileSystem{temp / "mnt"};
    if (!fileSystem.unavailable().empty()) GTEST_SKIP() << fileSystem.unavailable();
    const std::vector<std::string> files = {fileSystem.path() + "/a1", fileSystem.path() + "/a2"};
    for (const std::string& file : files) writeFile(file, "alpha content");
    const ScanTree tree = scan(fileSystem.path());
    const std::vector<std::int64_t> changed = changeTimes(files);
    ASSERT_EQ(changed[0] % 1'000'000'000, 0) << "the image keeps nanoseconds after all";
    const std::int64_t newest = std::max(changed[0], changed[1]);
    const std::int64_t lag = changeDateLag().count();

    EXPECT_EQ(searchAt(tree, atNanoseconds(newest + 999'000'000)).made->size(), 0U);
    EXPECT_EQ(searchAt(tree, atNanoseconds(newest + 1'000'000'000 + lag)).made->size(), 0U);
    EXPECT_EQ(searchAt(tree, atNanoseconds(newest + 1'000'000'000 + lag + 1)).made->size(), 2U);
}

// A file mounted on its own from a file system with whole-second dates, in a
// folder that keeps its dates finely: its digest is judged by its own file
// system's lag, not by the folder's, which the search asks once for the
// files of a folder.
TEST(DuplicateFinder, AFileMountedOnItsOwnGetsTheLagOfItsOwnFileSystem) {
    TemporaryDirectory temp;
    testing::WholeSecondFileSystem fileSystem{temp / "mnt"};
    if (!fileSystem.unavailable().empty()) GTEST_SKIP() << fileSystem.unavailable();
    const std::string folder = testing::makeFolders(temp / "fine");
    // Each file bound over a file of the folder; let go before the drive is.
    struct Bound {
        std::string path;
        bool mounted = false;
        ~Bound() {
            if (mounted) ::umount2(path.c_str(), MNT_DETACH);
        }
    };
    Bound bound[2] = {{folder + "/a1"}, {folder + "/a2"}};
    for (Bound& file : bound) {
        const std::string source = writeFile(fileSystem.path() + file.path.substr(folder.size()), "alpha content");
        writeFile(file.path, "");
        ASSERT_EQ(::mount(source.c_str(), file.path.c_str(), nullptr, MS_BIND, nullptr), 0);
        file.mounted = true;
    }
    const int fd = ::open(folder.c_str(), O_PATH | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::int64_t folderLag = changeDateLagAt(fd).count();
    ::close(fd);
    ASSERT_EQ(folderLag, changeDateLag().count()) << "the test's folder keeps its dates finely";
    const ScanTree tree = scan(folder);
    const std::vector<std::int64_t> changed = changeTimes({bound[0].path, bound[1].path});
    ASSERT_EQ(changed[0] % 1'000'000'000, 0) << "the image keeps nanoseconds after all";
    const std::int64_t newest = std::max(changed[0], changed[1]);

    EXPECT_EQ(searchAt(tree, atNanoseconds(newest + 999'000'000)).made->size(), 0U);
    EXPECT_EQ(searchAt(tree, atNanoseconds(newest + 1'000'000'000 + folderLag + 1)).made->size(), 2U);
}

// Whatever changed between two scans, a search that takes digests from the
// search before finds what a search reading every file finds: the same
// groups, hard links and lists of files it could not read.
TEST(DuplicateFinder, AfterAnyChangeASearchWithTheLastDigestsFindsWhatAFreshSearchFinds) {
    struct Change {
        const char* name;
        void (*apply)(const TemporaryDirectory& folder);
        std::size_t atLeastReused;  // digests taken over from the search before
    };
    static const std::string large = bytes(100'000, 'b');
    const Change changes[] = {
        {"nothing", [](const TemporaryDirectory&) {}, 9},
        {"small file, other bytes, size and times put back",
         [](const TemporaryDirectory& folder) { rewriteKeepingSizeAndTime(folder / "a3", "ALPHA CONTENT"); }, 7},
        {"large file, other bytes where no sample looks, size and times put back",
         [](const TemporaryDirectory& folder) {
             std::string other = large;
             other[30'000] = 'c';
             rewriteKeepingSizeAndTime(folder / "b2", other);
         },
         6},
        {"a copy made into a copy of the other group",
         [](const TemporaryDirectory& folder) { rewriteKeepingSizeAndTime(folder / "c1", "alpha content"); }, 7},
        {"replaced by another file of the same content",
         [](const TemporaryDirectory& folder) {
             writeFile(folder / "new", "alpha content");
             ASSERT_EQ(::rename((folder / "new").c_str(), (folder / "a1").c_str()), 0);
         },
         7},
        {"removed", [](const TemporaryDirectory& folder) { ASSERT_EQ(::unlink((folder / "a1").c_str()), 0); }, 7},
        // A rename and a new link move the file's change time: it is read again.
        {"renamed", [](const TemporaryDirectory& folder) {
             ASSERT_EQ(::rename((folder / "a1").c_str(), (folder / "z1").c_str()), 0);
         }, 8},
        {"a new copy", [](const TemporaryDirectory& folder) { writeFile(folder / "a4", "alpha content"); }, 9},
        {"a hard link", [](const TemporaryDirectory& folder) {
             ASSERT_EQ(::link((folder / "b1").c_str(), (folder / "b3").c_str()), 0);
         }, 7},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        TemporaryDirectory folder;
        for (const char* name : {"a1", "a2", "a3"}) writeFile(folder / name, "alpha content");
        for (const char* name : {"c1", "c2"}) writeFile(folder / name, "gamma content");
        for (const char* name : {"b1", "b2"}) writeFile(folder / name, large);
        testing::waitPastTheClocksTick();
        DuplicateFinder::DigestReuse first;
        ASSERT_TRUE(DuplicateFinder::findDuplicates(scan(folder.path()), plainOptions(), {}, {}, &first).has_value());
        ASSERT_NE(first.made, nullptr);

        change.apply(folder);
        const ScanTree rescanned = scan(folder.path());
        DuplicateFinder::DigestReuse second;
        second.previous = first.made;
        auto taken = DuplicateFinder::findDuplicates(rescanned, plainOptions(), {}, {}, &second);
        auto fresh = DuplicateFinder::findDuplicates(rescanned, plainOptions());
        ASSERT_TRUE(taken.has_value());
        ASSERT_TRUE(fresh.has_value());
        taken->date = fresh->date;
        EXPECT_EQ(*taken, *fresh);
        EXPECT_FALSE(fresh->groups.empty());
        ASSERT_NE(second.made, nullptr);
        EXPECT_GE(second.made->reusedDigests(), change.atLeastReused);
    }
}

// Copies on a volume mounted read-only are marked so in their group: on a
// read-only drive, and a file mounted read-only on its own in a folder that
// is not, whether the search is handed paths or searches a scan with digests
// to carry over (where a folder is asked once for the files in it).
TEST(DuplicateFinder, CopiesOnAReadOnlyVolumeAreMarked) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root; CI runs the tests as root";
    TemporaryDirectory folder;
    const std::string scanned = testing::makeFolders(folder / "scanned");
    testing::MountedFileSystem disc(scanned + "/disc", "tmpfs", "size=1m");
    ASSERT_TRUE(disc.isMounted());
    writeFile(disc / "a", "pressed content");
    ASSERT_EQ(::mount(nullptr, disc.path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr), 0);
    writeFile(scanned + "/a", "pressed content");
    const std::string source = writeFile(folder / "source", "pressed content");
    const std::string bound = writeFile(scanned + "/bound", "");
    ASSERT_EQ(::mount(source.c_str(), bound.c_str(), nullptr, MS_BIND, nullptr), 0);
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{bound};
    ASSERT_EQ(::mount(nullptr, bound.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0);

    const auto readOnly = [](const DuplicateScanResult& result) {
        std::vector<std::pair<std::string, bool>> marks;
        for (const DuplicateGroup& group : result.groups) {
            for (const DuplicateCandidate& file : group.files) marks.emplace_back(file.path, file.isReadOnly);
        }
        return marks;
    };
    const std::vector<std::pair<std::string, bool>> wanted = {
        {scanned + "/a", false}, {scanned + "/bound", true}, {disc / "a", true}};

    DuplicateFinder::CandidateSet set;
    for (const std::string& path : {scanned + "/a", disc / "a", bound}) {
        set.candidates.push_back(*DuplicateCandidate::atPath(path));
    }
    const auto result = DuplicateFinder::findDuplicates(set, plainOptions());
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(readOnly(*result), wanted);
    EXPECT_EQ(result->reclaimableBytes(), 15);

    ScanRequest acrossDrives;
    acrossDrives.options = ScanOptions::forRoot(scanned);
    acrossDrives.options->staysOnDevice = false;
    FileScanner::Result tree = FileScanner().scan(scanned, {}, acrossDrives);
    ASSERT_TRUE(tree.has_value());
    DuplicateFinder::DigestReuse reuse;
    const auto overTree = DuplicateFinder::findDuplicates(*tree, plainOptions(), {}, {}, &reuse);
    ASSERT_TRUE(overTree.has_value());
    EXPECT_EQ(readOnly(*overTree), wanted);
    EXPECT_EQ(overTree->reclaimableBytes(), 15);
}

TEST(DuplicateFinder, ProgressComesEveryFiftyFilesAndOnceAtEachStageEnd) {
    TemporaryDirectory folder;
    for (int i = 0; i < 120; ++i) writeFile(folder / numbered(i), "the same bytes");
    DuplicateScanOptions options = plainOptions();
    options.maxConcurrency = 0;  // acts as one
    std::vector<DuplicateScanProgress> reports;
    const auto result = search(scan(folder.path()), options, &reports);
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->groups.size(), 1U);
    EXPECT_EQ(result->groups[0].files.size(), 120U);
    EXPECT_EQ(reports, (std::vector<DuplicateScanProgress>{
                           {Stage::grouping, 0, 120},
                           {Stage::sampling, 50, 120},
                           {Stage::sampling, 100, 120},
                           {Stage::sampling, 120, 120},
                           {Stage::hashing, 50, 120},
                           {Stage::hashing, 100, 120},
                           {Stage::hashing, 120, 120},
                           {Stage::done, 120, 120},
                       }));

    TemporaryDirectory emptyFolder;
    reports.clear();
    const auto none = search(scan(emptyFolder.path()), plainOptions(), &reports);
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->groups.empty());
    EXPECT_EQ(reports, (std::vector<DuplicateScanProgress>{{Stage::grouping, 0, 0}, {Stage::done, 0, 0}}));
}

TEST(DuplicateFinder, CandidatesHandedInDirectlyAreFilteredAndFilesSortedByPath) {
    TemporaryDirectory folder;
    DuplicateFinder::CandidateSet set;
    for (const char* name : {"c", "a", "b"}) {
        set.candidates.push_back(*DuplicateCandidate::atPath(writeFile(folder / name, "twelve bytes")));
    }
    set.candidates.push_back(*DuplicateCandidate::atPath(writeFile(folder / "small", "x")));
    set.skippedPlaceholders = 3;
    set.skippedManaged = 4;
    DuplicateScanOptions options = plainOptions();
    options.minimumSize = 2;
    const auto result = DuplicateFinder::findDuplicates(set, options);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(groupPaths(*result), (std::vector<std::vector<std::string>>{{folder / "a", folder / "b", folder / "c"}}));
    EXPECT_EQ(result->candidatesConsidered, 4);
    EXPECT_EQ(result->skippedCloudPlaceholders, 3);
    EXPECT_EQ(result->skippedManagedFiles, 4);
}

TEST(DuplicateFinder, AStopBeforeTheFullDigestsEndsTheSearchWithoutAResult) {
    TemporaryDirectory folder;
    for (int i = 0; i < 60; ++i) writeFile(folder / numbered(i), bytes(100'000, 'h'));
    DuplicateScanOptions options = plainOptions();
    std::stop_source stop;
    std::vector<DuplicateScanProgress> reports;
    const DuplicateFinder::CandidateSet set = DuplicateFinder::collectCandidates(scan(folder.path()), options);
    const auto result = DuplicateFinder::findDuplicates(
        set, options,
        [&](const DuplicateScanProgress& p) {
            reports.push_back(p);
            if (p.stage == Stage::sampling && p.processed == p.total) stop.request_stop();
        },
        stop.get_token());
    EXPECT_FALSE(result.has_value());
    // No full digest was reported, nor the end.
    EXPECT_EQ(reports.back(), (DuplicateScanProgress{Stage::sampling, 60, 60}));
}

TEST(DuplicateFinder, AStopAskedForAtAReportIsActedOnBeforeTheNextReport) {
    TemporaryDirectory folder;
    for (int i = 0; i < 120; ++i) writeFile(folder / numbered(i), bytes(100'000, 'h'));
    DuplicateScanOptions options = plainOptions();
    std::stop_source stop;
    std::vector<DuplicateScanProgress> reports;
    const DuplicateFinder::CandidateSet set = DuplicateFinder::collectCandidates(scan(folder.path()), options);
    const auto result = DuplicateFinder::findDuplicates(
        set, options,
        [&](const DuplicateScanProgress& p) {
            reports.push_back(p);
            if (p.stage == Stage::sampling) stop.request_stop();
        },
        stop.get_token());
    // However far the readers had got, nothing is reported after the stop.
    EXPECT_FALSE(result.has_value());
    EXPECT_EQ(reports.back(), (DuplicateScanProgress{Stage::sampling, 50, 120}));
}

}  // namespace
}  // namespace kestrune
