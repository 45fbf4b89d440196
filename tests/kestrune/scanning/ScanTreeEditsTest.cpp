/*
 * Edits a real folder on disk, patches an earlier scan of it with rebuildingSubtrees(), and holds
 * the patched tree against a fresh scan of the same folder. The fixture writes a small folder and
 * scans it once into a shared, constant tree; a typical test then changes files, names the folders
 * to list again and checks sizes, counts and indices. Patching keeps existing entries at their
 * indices and leaves those of vanished items in the array, where no child list reaches them.
 * ScanTree::compacted() drops such entries and renumbers the rest, so indices taken before it do
 * not carry over to its result.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <ostream>
#include <tuple>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Kestrune/foundation/FileStat.hpp"
#include "Kestrune/scanning/ScanTree.hpp"
#include "tests/kestrune/scanning/TreeComparison.hpp"
#include "tests/support/TestSupport.hpp"

namespace kestrune {
namespace {

using testing::TemporaryDirectory;
using testing::expectSameEntries;
using testing::freshScan;
using testing::makeFolders;
using testing::writeFile;

// Entries no child list reaches any more.
std::int32_t unreachableCount(const ScanTree& tree) {
    // The array's length less the entries found by walking down from the root. After one rename in
    // the fixture's folder the array holds 10 entries, the walk finds 9, and the result is 1.
    return tree.entryCount() - static_cast<std::int32_t>(testing::reachableByPath(tree).size());
}

// GoogleTest builds a new fixture object for each test, so every test starts from its own folder
// and scan, and edits made by one cannot reach another.
class ScanTreeEdits : public ::testing::Test {
protected:
    // Gives 9 entries: the root, the folders a, a/b and c, and five files of 3 + 10 + 4 + 4 + 5 =
    // 26 bytes. Tests count on these sizes, so a file added here shifts more than one expectation.
    void SetUp() override {
        writeFile(root / "top.txt", "top");
        writeFile(root / "a/ten.bin", std::string(10, 'x'));
        writeFile(root / "a/keep.txt", "keep");
        writeFile(root / "a/b/deep.txt", "deep");
        writeFile(root / "c/other.txt", "other");
        // Scanned last, once all files exist. What a test writes later is unknown to this tree
        // until a folder is listed again.
        before = std::make_shared<const ScanTree>(freshScan(root.path()));
    }

    // Looks up a path given relative to the test folder. A missing path fails the test but does
    // not end it; the caller then goes on with -1, which is no valid entry index.
    std::int32_t indexOf(const ScanTree& tree, const std::string& relative) const {
        const auto index = tree.index(root / relative);
        EXPECT_TRUE(index.has_value()) << relative;
        return index.value_or(-1);
    }

    TemporaryDirectory root;
    // Held by shared pointer because ScanTree::compacted() takes and returns one, which lets a
    // test check whether it got the same object back.
    std::shared_ptr<const ScanTree> before;
};

TEST_F(ScanTreeEdits, GrownFileIsRewrittenInPlaceAndItsFoldersGainTheDifference) {
    // Taken before the edit, so that the checks below can show the file still sits at the same
    // index afterwards.
    const std::int32_t file = indexOf(*before, "a/ten.bin");
    writeFile(root / "a/ten.bin", std::string(15, 'x'));
    const ScanTree after = before->rebuildingSubtrees({root / "a"});

    EXPECT_EQ(after.entryCount(), before->entryCount());
    EXPECT_EQ(indexOf(after, "a/ten.bin"), file);
    EXPECT_EQ(after.entry(file).logicalSize, 15);
    // The empty name stands for the root, which is entry 0. The file grows from 10 to 15 bytes, so
    // "a" must go from 18 to 23 and the root from 26 to 31, though only "a" was listed again: the
    // difference has to travel up to folders that were not named.
    for (const char* folder : {"a", ""}) {
        SCOPED_TRACE(folder);
        const std::int32_t index = *folder == '\0' ? 0 : indexOf(after, folder);
        EXPECT_EQ(after.entry(index).logicalSize, before->entry(index).logicalSize + 5);
        EXPECT_EQ(after.entry(index).fileCount, before->entry(index).fileCount);
    }
    expectSameEntries(after, freshScan(root.path()));
    // The source tree is not touched.
    EXPECT_EQ(before->entry(file).logicalSize, 10);
}

TEST_F(ScanTreeEdits, RenamedFileLeavesAnUnreachableEntryUntilCompacted) {
    const std::int32_t oldFile = indexOf(*before, "a/keep.txt");
    // A rename changes no file content, but to the tree it is one name gone and another one new.
    ASSERT_EQ(std::rename((root / "a/keep.txt").c_str(), (root / "a/kept.txt").c_str()), 0);
    auto after = std::make_shared<const ScanTree>(before->rebuildingSubtrees({root / "a"}));

    // The new name is appended instead of taking over the old slot: 9 entries become 10, and
    // kept.txt gets index 9, the former entry count. Sizes and file counts must not include the
    // old slot, so the root's totals stay as they were.
    EXPECT_EQ(after->entryCount(), before->entryCount() + 1);
    EXPECT_FALSE(after->index(root / "a/keep.txt").has_value());
    EXPECT_EQ(after->entry(oldFile).name(), "keep.txt");  // still in the array
    EXPECT_EQ(indexOf(*after, "a/kept.txt"), before->entryCount());
    EXPECT_EQ(after->root().logicalSize, before->root().logicalSize);
    EXPECT_EQ(after->root().fileCount, before->root().fileCount);
    EXPECT_EQ(unreachableCount(*after), 1);

    const auto compacted = ScanTree::compacted(after);
    // With something to drop, a new object must come back; `after` itself stays as it was.
    ASSERT_NE(compacted, after);
    EXPECT_EQ(compacted->entryCount(), before->entryCount());
    EXPECT_EQ(unreachableCount(*compacted), 0);
    // Renumbering must keep each parent ahead of its children in the array. The loop starts at 1
    // because the root has no parent entry.
    for (std::int32_t i = 1; i < compacted->entryCount(); ++i) EXPECT_LT(compacted->entry(i).parent, i);
    EXPECT_EQ(compacted->eventID(), before->eventID());
    EXPECT_EQ(compacted->issueCount(), before->issueCount());
    expectSameEntries(*compacted, freshScan(root.path()));
}

TEST_F(ScanTreeEdits, CompactingATreeWithoutUnreachableEntriesKeepsTheSameObject) {
    // Comparing shared pointers compares addresses, so this checks for the very same object and
    // not merely an equal tree. The second case lists a folder again in which nothing changed,
    // which must not leave any entry behind.
    EXPECT_EQ(ScanTree::compacted(before), before);
    const auto unchanged = std::make_shared<const ScanTree>(before->rebuildingSubtrees({root / "a"}));
    EXPECT_EQ(ScanTree::compacted(unchanged), unchanged);
}

TEST_F(ScanTreeEdits, FileReplacedByAFolderIsReadInFull) {
    // The file has to go first, as the same name is then used for a folder.
    ASSERT_EQ(::unlink((root / "top.txt").c_str()), 0);
    writeFile(root / "top.txt/inner/one", "1");
    writeFile(root / "top.txt/two", "22");
    // A new folder holding two names of one file counts its blocks once.
    writeFile(root / "fresh/original", std::string(5000, 'h'));
    ASSERT_EQ(::link((root / "fresh/original").c_str(), (root / "fresh/second").c_str()), 0);
    // Only the root is named. The folders top.txt, top.txt/inner and fresh are new to the tree, so
    // they must be read all the way down without being named themselves.
    const ScanTree after = before->rebuildingSubtrees({root.path()});

    const ScanEntry& replaced = after.entry(indexOf(after, "top.txt"));
    EXPECT_TRUE(replaced.isDirectory());
    // The files are inner/one and two, with 1 + 2 = 3 bytes; the one folder below is inner, as a
    // folder does not count itself.
    EXPECT_EQ(replaced.fileCount, 2);
    EXPECT_EQ(replaced.directoryCount, 1);
    EXPECT_EQ(replaced.logicalSize, 3);
    const ScanEntry& fresh = after.entry(indexOf(after, "fresh"));
    // Logical size counts both names, 2 * 5000, while allocated blocks count for one name only.
    // Hence the folder's allocated size has to stay below twice that of a single name.
    EXPECT_EQ(fresh.logicalSize, 10000);
    const std::int64_t oneName = after.entry(indexOf(after, "fresh/original")).allocatedSize;
    // With zero blocks the strict comparison below could not hold whatever the tree did, so the
    // test ends here in that case.
    ASSERT_GT(oneName, 0);
    EXPECT_LT(fresh.allocatedSize, 2 * oneName);
    expectSameEntries(after, freshScan(root.path()));
    EXPECT_EQ(after.issueCount(), before->issueCount());
}

TEST_F(ScanTreeEdits, NewFolderWhoseNameIsNotUtf8IsReadThroughItsBytes) {
    // The slash ends the hex escape, so the name is the three letters and the single byte E9.
    // Finding x.txt two levels down requires opening the folder by exactly those bytes.
    writeFile(root / "caf\xE9/inner/x.txt", std::string(300, 'x'));  // Latin-1, not UTF-8
    const ScanTree after = before->rebuildingSubtrees({root.path()});
    EXPECT_EQ(after.root().fileCount, before->root().fileCount + 1);
    expectSameEntries(after, freshScan(root.path()));
}

TEST_F(ScanTreeEdits, HardLinkedNamesCountByPathOrderAsNamesMoveAndGo) {
    writeFile(root / "c/linked", std::string(8192, 'l'));
    ASSERT_EQ(::link((root / "c/linked").c_str(), (root / "a/linked2").c_str()), 0);
    ASSERT_EQ(::link((root / "c/linked").c_str(), (root / "linked3").c_str()), 0);
    auto tree = std::make_shared<const ScanTree>(freshScan(root.path()));
    // Returns which names carry the file's blocks, that is, those without the duplicateHardLink
    // flag. Candidates stand in path order, and one that does not exist at the moment, such as a/0
    // at first, is passed over. A right tree yields exactly one name.
    const auto countedName = [&](const ScanTree& edited) {
        std::vector<std::string> counted;
        for (const char* name : {"a/0", "a/linked2", "c/linked", "linked3"}) {
            const auto index = edited.index(root / name);
            if (index && !edited.entry(*index).flags.contains(ScanEntryFlags::duplicateHardLink)) {
                counted.push_back(name);
            }
        }
        return counted;
    };
    // Replaces `tree` with its patched form, so successive edits build on each other and errors in
    // carried-over state would add up. Each step is checked in full against a new scan.
    const auto edit = [&](const std::set<std::string>& folders) {
        tree = std::make_shared<const ScanTree>(tree->rebuildingSubtrees(folders));
        expectSameEntries(*tree, freshScan(root.path()));
    };
    // By path, a/linked2 sorts before c/linked, and that before linked3.
    EXPECT_EQ(countedName(*tree), std::vector<std::string>{"a/linked2"});

    // A name moved to where its path sorts first takes the count over.
    ASSERT_EQ(std::rename((root / "c/linked").c_str(), (root / "a/0").c_str()), 0);
    // Both ends of the move are named: c loses a name and a gains one. The digit in a/0 sorts
    // before the letter in a/linked2, so the count moves within the same folder.
    edit({root / "c", root / "a"});
    EXPECT_EQ(countedName(*tree), std::vector<std::string>{"a/0"});

    // Once the counted name is gone, the next one by path counts instead.
    ASSERT_EQ(::unlink((root / "a/0").c_str()), 0);
    edit({root / "a"});
    EXPECT_EQ(countedName(*tree), std::vector<std::string>{"a/linked2"});
    testing::removeTree(root / "a");
    // With all of a gone and c/linked renamed earlier, linked3 is the last name left. Its flag
    // must be cleared, or no name would count the blocks.
    edit({root.path()});
    EXPECT_EQ(countedName(*tree), std::vector<std::string>{"linked3"});
}

// Names in folders that are not listed again follow a file changed through another name.
TEST_F(ScanTreeEdits, NamesOfALinkedFileOutsideTheListedFoldersFollowIt) {
    writeFile(root / "c/solo", std::string(100000, 's'));
    auto tree = std::make_shared<const ScanTree>(freshScan(root.path()));
    // Linked after the scan, so the tree knows c/solo as a file with a single name until "a" is
    // listed. Then a/second sorts first and takes the count, which changes the entry of c/solo and
    // the totals of c, a folder not listed.
    ASSERT_EQ(::link((root / "c/solo").c_str(), (root / "a/second").c_str()), 0);
    tree = std::make_shared<const ScanTree>(tree->rebuildingSubtrees({root / "a"}));
    expectSameEntries(*tree, freshScan(root.path()));
    // Truncating through one name shrinks the file under both. The entry of c/solo must drop from
    // 100000 to 10 bytes although only "a" is named.
    ASSERT_EQ(::truncate((root / "a/second").c_str(), 10), 0);
    tree = std::make_shared<const ScanTree>(tree->rebuildingSubtrees({root / "a"}));
    expectSameEntries(*tree, freshScan(root.path()));
}

TEST_F(ScanTreeEdits, OnlyNamedFoldersAreListedAgainAndInnerPathsFollowTheirParents) {
    writeFile(root / "a/b/later.txt", "later");
    writeFile(root / "a/new.txt", "new");
    makeFolders(root / "c/sub");

    // a/b is not named: its new file stays unseen while a's own file is found.
    const ScanTree onlyA = before->rebuildingSubtrees({root / "a"});
    EXPECT_TRUE(onlyA.index(root / "a/new.txt").has_value());
    EXPECT_FALSE(onlyA.index(root / "a/b/later.txt").has_value());
    // The same holds for c, which is not named either: its new subfolder stays unknown.
    EXPECT_FALSE(onlyA.index(root / "c/sub").has_value());

    // Inner path first in the set: still handled after its parent; trailing
    // slashes and "." components name the same folders.
    const ScanTree both = before->rebuildingSubtrees({root / "a/b/", root / "./a", root / "c"});
    expectSameEntries(both, freshScan(root.path()));
}

TEST_F(ScanTreeEdits, PathsThatNameNoListableFolderAreSkipped) {
    TemporaryDirectory elsewhere;
    testing::removeTree(root / "c");
    // None of these can be applied: a folder outside the tree, a path that never existed, a file,
    // a folder removed from disk, and a folder above the root.
    const ScanTree after = before->rebuildingSubtrees(
        {elsewhere.path(), root / "missing", root / "top.txt", root / "c", "/"});
    // Nothing applied: every entry and child list is as before, with a new date.
    EXPECT_EQ(after.entries(), before->entries());
    // Compared besides the entries, as the child lists decide what can be reached.
    EXPECT_EQ(testing::childLists(after), testing::childLists(*before));
    // The date moves on even when nothing was applied, while duration and event ID come over from
    // the source tree.
    EXPECT_GT(after.scanDate(), before->scanDate());
    EXPECT_EQ(after.duration(), before->duration());
    EXPECT_EQ(after.eventID(), before->eventID());

    // Listing the parent drops the removed folder with everything it held.
    const ScanTree parentListed = before->rebuildingSubtrees({root.path()});
    EXPECT_EQ(parentListed.root().directoryCount, before->root().directoryCount - 1);
    EXPECT_EQ(parentListed.root().fileCount, before->root().fileCount - 1);
    expectSameEntries(parentListed, freshScan(root.path()));
}

TEST_F(ScanTreeEdits, AReListedFolderLosesItsUnreadableMarkAndTakesItsNewDate) {
    // As a scan that could not list "c" left it, with an older date.
    std::vector<ScanEntry> entries = before->entries();
    const std::int32_t folder = indexOf(*before, "c");
    entries[static_cast<std::size_t>(folder)].flags.insert(ScanEntryFlags::unreadable);
    entries[static_cast<std::size_t>(folder)].modified = 1;
    const ScanTree unread(before->rootPath(), std::move(entries), before->scanDate(), 0, {}, std::nullopt,
                          std::nullopt);
    const ScanTree after = unread.rebuildingSubtrees({root / "c"});
    EXPECT_FALSE(after.entry(folder).flags.contains(ScanEntryFlags::unreadable));
    // The date must come from the disk, replacing the 1 planted above.
    EXPECT_EQ(after.entry(folder).modified, FileStat::lstat(root / "c")->modified);
}

TEST_F(ScanTreeEdits, EmptySetGivesTheSameEntriesWithANewDate) {
    // Without folders to list, the result is a plain copy apart from its date.
    const ScanTree after = before->rebuildingSubtrees({});
    EXPECT_EQ(after.entries(), before->entries());
    EXPECT_EQ(after.rootPath(), before->rootPath());
    EXPECT_GT(after.scanDate(), before->scanDate());
}


// What the whole-array queries answer, by path, so a tree and its compacted
// form (renumbered) can be compared.
struct QueryAnswers {
    std::vector<std::string> largestFiles, largestFolders, videoFiles;
    std::vector<std::tuple<std::string, std::int64_t, std::int64_t>> videoFolders;
    std::map<FileCategory, ScanTree::CategoryTotal> totals;
    std::map<std::string, std::int64_t> videoUnder;  // every reachable entry's video bytes
    friend bool operator==(const QueryAnswers&, const QueryAnswers&) = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print a failed comparison, so
// it has to stay in the namespace of QueryAnswers and keep this name.
void PrintTo(const QueryAnswers& a, std::ostream* out) {
    const auto list = [out](const char* title, const std::vector<std::string>& paths) {
        *out << title << ":";
        for (const std::string& path : paths) *out << ' ' << path;
        *out << "; ";
    };
    list("largest files", a.largestFiles);
    list("largest folders", a.largestFolders);
    list("video files", a.videoFiles);
    *out << "video folders:";
    for (const auto& [path, bytes, count] : a.videoFolders) *out << ' ' << path << '=' << bytes << '/' << count;
    *out << "; totals:";
    for (const auto& [category, total] : a.totals) *out << ' ' << total.logicalSize << '/' << total.count;
}

// Runs the array-wide queries and turns indices into paths. The limit of 8 is more than the test's
// folder can fill with video files or folders, so a stale entry could not hide behind the cut. The
// false arguments select logical sizes.
QueryAnswers answers(const ScanTree& tree) {
    QueryAnswers answers;
    const auto paths = [&](const std::vector<std::int32_t>& indexes) {
        std::vector<std::string> result;
        for (const std::int32_t index : indexes) result.push_back(tree.path(index));
        return result;
    };
    answers.largestFiles = paths(tree.largestFiles(8, 0, false));
    answers.largestFolders = paths(tree.largestFolders(8, 2, false));
    answers.videoFiles = paths(tree.categoryFiles(FileCategory::video, 8, false));
    for (const auto& folder : tree.categoryFolders(FileCategory::video, 8, false)) {
        answers.videoFolders.emplace_back(tree.path(folder.index), folder.bytes, folder.count);
    }
    answers.totals = tree.categoryTotals();
    // One total per array slot, stale slots included, so only the slots of reachable paths are
    // read out. Each path comes from the walk over the tree, so index() finds it.
    const std::vector<std::int64_t> videoTotals = tree.categorySubtreeTotals(FileCategory::video, false);
    for (const auto& [path, entry] : testing::reachableByPath(tree)) {
        answers.videoUnder[path] = videoTotals[static_cast<std::size_t>(*tree.index(path))];
    }
    return answers;
}

// After the application moved items to the Trash and back, the tree is
// patched in place and keeps the entries of what went away until compacted:
// no query over the whole array may list or count them meanwhile, so the
// patched tree answers as its compacted form does.
TEST_F(ScanTreeEdits, WholeArrayQueriesLeaveOutWhatWentAwayBeforeCompaction) {
    writeFile(root / "movie.mov", std::string(9000, 'm'));
    writeFile(root / "clips/one.mp4", std::string(3000, 'c'));
    writeFile(root / "clips/two.mp4", std::string(2000, 'c'));
    writeFile(root / "old/archive.mkv", std::string(7000, 'o'));
    // The videos add up to 9000 + 3000 + 2000 + 7000 = 21000 bytes.
    const auto scanned = std::make_shared<const ScanTree>(freshScan(root.path()));

    // The largest file and a whole folder go; then the file comes back.
    ASSERT_EQ(::unlink((root / "movie.mov").c_str()), 0);
    ASSERT_EQ(::unlink((root / "old/archive.mkv").c_str()), 0);
    // rmdir() takes only empty folders, so the file inside has to go first.
    ASSERT_EQ(::rmdir((root / "old").c_str()), 0);
    const auto trashed = std::make_shared<const ScanTree>(scanned->rebuildingSubtrees({root.path()}));
    writeFile(root / "movie.mov", std::string(9000, 'm'));
    // Built on the already patched tree, so the stale entries of the first step are still in the
    // array when the movie returns under its old path.
    const auto restored = std::make_shared<const ScanTree>(trashed->rebuildingSubtrees({root.path()}));

    const struct {
        const char* name;
        std::shared_ptr<const ScanTree> tree;
        // Also serves as a factor: the video bytes must be 5000 + 9000 * 0 = 5000 without the
        // movie and 5000 + 9000 * 1 = 14000 with it. The 5000 are the two clips.
        std::int64_t movies;  // how often the large file is listed
    } cases[] = {{"moved to the Trash", trashed, 0}, {"brought back", restored, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without stale entries compacted() would hand back the same object and the comparison
        // below would prove nothing.
        ASSERT_GT(unreachableCount(*c.tree), 0) << "the fixture must leave entries behind";
        const QueryAnswers patched = answers(*c.tree);
        EXPECT_EQ(patched, answers(*ScanTree::compacted(c.tree)));
        // A count of 2 would mean that a stale entry was listed beside the live one under the same
        // path.
        EXPECT_EQ(std::count(patched.largestFiles.begin(), patched.largestFiles.end(), root / "movie.mov"), c.movies);
        EXPECT_EQ(std::count(patched.videoFiles.begin(), patched.videoFiles.end(), root / "movie.mov"), c.movies);
        EXPECT_EQ(patched.totals.at(FileCategory::video).logicalSize, 5000 + 9000 * c.movies);
        EXPECT_EQ(patched.videoUnder.at(root.path()), 5000 + 9000 * c.movies);
        for (const auto& [path, bytes, count] : patched.videoFolders) EXPECT_NE(path, root / "old");
        EXPECT_EQ(std::count(patched.largestFolders.begin(), patched.largestFolders.end(), root / "old"), 0);
    }
}

}  // namespace
}  // namespace kestrune
