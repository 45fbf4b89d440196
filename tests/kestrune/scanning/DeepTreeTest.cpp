#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "Kestrune/scanning/FileScanner.hpp"
#include "Kestrune/scanning/IncrementalScanner.hpp"
#include "Kestrune/scanning/ScanCache.hpp"
#include "tests/kestrune/scanning/TreeComparison.hpp"
#include "tests/support/TestSupport.hpp"

namespace kestrune {
namespace {

using testing::TemporaryDirectory;
using testing::expectSameEntries;
using testing::freshScan;

std::string commandOutput(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
        pclose(pipe);
    }
    return output;
}

bool writeFileAt(int folder, const std::string& name, std::size_t bytes) {
    const int fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const std::string contents(bytes, 'd');
    const bool written = ::write(fd, contents.data(), contents.size()) == static_cast<ssize_t>(contents.size());
    ::close(fd);
    return written;
}

// The 26-byte name of the folder at `level` (1 is the root's child).
std::string levelName(int level) {
    char name[32];
    std::snprintf(name, sizeof name, "level-%03d-in-a-deeper-tree", level);
    return name;
}

// 300 nested folders of 26-byte names, each holding a 10,000-byte file, made
// through descriptors: from level 152 on, the paths pass the system's limit.
class DeepTree : public ::testing::Test {
protected:
    static constexpr int depth = 300;

    void SetUp() override {
        int folder = ::open(root.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(folder, 0);
        deepestFolder = root.path();
        for (int level = 1; level <= depth; ++level) {
            const std::string name = levelName(level);
            ASSERT_EQ(name.size(), 26u);
            ASSERT_EQ(::mkdirat(folder, name.c_str(), 0755), 0);
            const int inner = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(folder);
            folder = inner;
            ASSERT_GE(folder, 0);
            deepestFolder += "/" + name;
            ASSERT_TRUE(writeFileAt(folder, "file-" + std::to_string(level), 10000));
        }
        ::close(folder);
        ASSERT_GT(deepestFolder.size(), static_cast<std::size_t>(PATH_MAX + PATH_MAX / 2));
    }

    // The folder at `level` (1 is the root's child), held open by the caller.
    int openLevel(int level) const {
        int folder = ::open(root.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int i = 1; i <= level && folder >= 0; ++i) {
            const int inner = ::openat(folder, levelName(i).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(folder);
            folder = inner;
        }
        return folder;
    }

    TemporaryDirectory root;
    std::string deepestFolder;
};

std::size_t openDescriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& item : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

TEST_F(DeepTree, AScanCountsEveryEntryAsDuAndFindDo) {
    const std::size_t descriptorsBefore = openDescriptors();
    ScanRequest request;
    request.options = ScanOptions();
    request.options->maxConcurrency = 4;
    auto tree = FileScanner().scan(root.path(), {}, request);
    ASSERT_TRUE(tree);
    EXPECT_EQ(openDescriptors(), descriptorsBefore);  // every held folder was let go

    const std::string quoted = "'" + root.path() + "'";
    EXPECT_EQ(tree->issueCount(), 0);
    EXPECT_EQ(tree->entryCount(), std::stoi(commandOutput("find " + quoted + " | wc -l")));
    EXPECT_EQ(tree->entryCount(), 1 + 2 * depth);
    EXPECT_EQ(tree->root().allocatedSize, std::stoll(commandOutput("du -s -B1 -x " + quoted)));
    EXPECT_EQ(tree->root().logicalSize, 10000 * depth);
    EXPECT_EQ(tree->root().fileCount, depth);
    EXPECT_EQ(tree->root().directoryCount, depth);

    std::string found = commandOutput("find " + quoted + " -name file-" + std::to_string(depth));
    ASSERT_FALSE(found.empty());
    found.pop_back();  // the line's end
    EXPECT_EQ(found, deepestFolder + "/file-" + std::to_string(depth));
    const auto deepest = tree->index(found);
    ASSERT_TRUE(deepest.has_value());
    EXPECT_EQ(tree->path(*deepest), found);
    EXPECT_EQ(tree->entry(*deepest).logicalSize, 10000);
}

// With folders left to read beside every level, a reader going down first
// would hold an open folder per level; past its share of the process's
// descriptors it opens the rest from the root, name by name, and still reads
// every folder. The first level is a wide folder, read in parts, on the way.
TEST_F(DeepTree, FoldersBeyondTheDescriptorBudgetAreOpenedFromTheRoot) {
    constexpr int wideFiles = 2100;
    const int first = openLevel(1);
    ASSERT_GE(first, 0);
    for (int i = 0; i < wideFiles; ++i) ASSERT_TRUE(writeFileAt(first, "many-" + std::to_string(i), 0));
    ::close(first);
    for (int level = 0; level < depth; ++level) {
        const int folder = level == 0 ? ::open(root.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                      : openLevel(level);
        ASSERT_GE(folder, 0);
        for (const char* name : {"beside", "also-beside"}) {
            ASSERT_EQ(::mkdirat(folder, name, 0755), 0);
            const int beside = ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ASSERT_GE(beside, 0);
            ASSERT_TRUE(writeFileAt(beside, "kept", 100));
            ::close(beside);
        }
        ::close(folder);
    }
    const ScanTree plenty = freshScan(root.path());

    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    const rlimit few{64, limit.rlim_max};  // a budget of 16 held folders
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &few), 0);
    const std::size_t descriptorsBefore = openDescriptors();
    ScanRequest request;
    request.options = ScanOptions();
    request.options->maxConcurrency = 1;  // down one branch at a time, the others waiting
    auto scarce = FileScanner().scan(root.path(), {}, request);
    const std::size_t descriptorsAfter = openDescriptors();
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);

    ASSERT_TRUE(scarce);
    EXPECT_EQ(descriptorsAfter, descriptorsBefore);
    EXPECT_EQ(scarce->issueCount(), 0);
    EXPECT_EQ(scarce->entryCount(), 1 + 6 * depth + wideFiles);
    EXPECT_EQ(scarce->root().logicalSize, (10000 + 200) * depth);
    expectSameEntries(*scarce, plenty);
}

TEST_F(DeepTree, RescansAndEditsOfDeepFoldersAgreeWithAFreshScan) {
    const auto before = std::make_shared<const ScanTree>(freshScan(root.path()));
    const int deepest = openLevel(depth);
    ASSERT_GE(deepest, 0);
    ASSERT_TRUE(writeFileAt(deepest, "added", 5000));
    ::close(deepest);
    const ScanTree fresh = freshScan(root.path());

    // The deepest folder and all above it are read again.
    IncrementalScanner::Result after = IncrementalScanner::rescan(*before, {deepestFolder}, std::nullopt);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->issueCount(), 0);
    EXPECT_EQ(after->root().logicalSize, before->root().logicalSize + 5000);
    EXPECT_TRUE(after->index(deepestFolder + "/added").has_value());
    expectSameEntries(*after, fresh);
    // The same change applied as an edit of the tree.
    expectSameEntries(before->rebuildingSubtrees({deepestFolder}), fresh);

    // A change near the root: every deep folder is copied, its own blocks read again.
    testing::writeFile(root / "near-the-root", "n");
    IncrementalScanner::Result copied = IncrementalScanner::rescan(*after, {root.path()}, std::nullopt);
    ASSERT_TRUE(copied.has_value());
    expectSameEntries(*copied, freshScan(root.path()));
}

TEST_F(DeepTree, TheScanCacheKeepsTheWholeTree) {
    const ScanTree scanned = freshScan(root.path());
    TemporaryDirectory cacheFolder;
    const ScanCache cache(cacheFolder.path());
    ASSERT_TRUE(cache.save(scanned));
    auto loaded = cache.load(root.path());
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(loaded->has_value());
    EXPECT_EQ((*loaded)->entries(), scanned.entries());
    EXPECT_TRUE((*loaded)->index(deepestFolder + "/file-" + std::to_string(depth)).has_value());
}

}  // namespace
}  // namespace kestrune
