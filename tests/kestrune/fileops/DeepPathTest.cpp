/*
 * Builds an item so deep that its full path exceeds PATH_MAX, then checks that trash, rename,
 * move, copy and folder creation refuse it with an error naming the overlong path. The fixture
 * walks down by descriptor, since a call given the whole path would fail, and keeps the last
 * descriptor open so that the item can still be looked up after the operations ran.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "tests/kestrune/fileops/ServiceTestFixture.hpp"

namespace kestrune {
namespace {

// An item below 200 nested folders, made through descriptors: its path is
// longer than any call takes, though a scan lists it.
class DeepItem : public testing::ServiceWithDesktopTrash {
protected:
    void SetUp() override {
        int folder = ::open(temp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(folder, 0);
        for (int level = 0; level < 200; ++level) {
            // Adding 1000 keeps each name at 25 characters; with its slash a level adds 26, so 200
            // levels add 5200, above Linux's PATH_MAX of 4096.
            const std::string name = "level-" + std::to_string(1000 + level) + "-in-a-deep-tree";
            ASSERT_EQ(::mkdirat(folder, name.c_str(), 0755), 0);
            const int inner = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(folder);
            folder = inner;
            ASSERT_GE(folder, 0);
            deepFolder += "/" + name;
        }
        const int file = ::openat(folder, "item", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(file, 0);
        ::close(file);
        // Stored before the last assertion, so TearDown closes the descriptor even when that
        // assertion fails.
        deepFolderFd = folder;
        ASSERT_GT(deepFolder.size(), static_cast<std::size_t>(PATH_MAX));
    }

    void TearDown() override { ::close(deepFolderFd); }

    bool itemIsStillThere() const {
        struct stat status{};
        return ::fstatat(deepFolderFd, "item", &status, AT_SYMLINK_NOFOLLOW) == 0;
    }

    std::string deepFolder = temp.path();
    int deepFolderFd = -1;
};

TEST_F(DeepItem, OperationsOnItFailWithAClearErrorAndChangeNothing) {
    const std::string item = deepFolder + "/item";
    testing::writeFile(temp / "near", "n");
    struct Case {
        const char* name;
        Expected<FileOperationRecord, FileOperationError> result;
        std::string path;  // the path the error names
    };
    // All six calls run here, in order, while the array is built. The loop below reads stored
    // results, so each look at the item sees the disk as the last call left it.
    const Case cases[] = {
        {"trash", service->trash(item), item},
        {"rename", service->rename(item, "other"), item},
        {"move out", service->move(item, temp.path(), CollisionPolicy::keepBoth), item},
        {"copy out", service->copy(item, temp.path(), CollisionPolicy::keepBoth), item},
        {"move in", service->move(temp / "near", deepFolder, CollisionPolicy::keepBoth), deepFolder},
        {"new folder", service->createFolder("x", deepFolder), deepFolder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.result.has_value());
        EXPECT_EQ(c.result.error(),
                  FileOperationError::underlying(c.path, "its path is longer than the system allows"));
        EXPECT_TRUE(itemIsStillThere());
    }
    EXPECT_TRUE(testing::exists(temp / "near"));
}

}  // namespace
}  // namespace kestrune
