#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "Kestrune/fileops/FileOperationService.hpp"
#include "Kestrune/scanning/FileScanner.hpp"
#include "tests/kestrune/fileops/ServiceTestFixture.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/UndecodableNames.hpp"

namespace kestrune {
namespace {

using testing::exists;
using testing::makeFolders;
using testing::readFile;

// Names that are not UTF-8, beside a file named with what they decode to:
// every operation is given the path a scan of the folder hands out for the
// chosen item, and must act on that item alone.
class UndecodableNames : public testing::ServiceWithDesktopTrash {
protected:
    // The tree's path of the item that is at `path` now, picked by identity.
    std::string pathFromTree(const std::string& path) {
        struct stat status{};
        EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
        auto tree = FileScanner().scan(names.folder);
        EXPECT_TRUE(tree.has_value());
        if (!tree) return {};
        for (std::int32_t i = 1; i < tree->entryCount(); ++i) {
            if (tree->entry(i).inode == status.st_ino) return tree->path(i);
        }
        ADD_FAILURE() << "no entry for " << path;
        return {};
    }

    void expectTwinUntouched() {
        EXPECT_EQ(readFile(names.decodedTwin), "the twin named with two replacement characters");
    }

    testing::UndecodableNames names = testing::writeUndecodableNames(temp / "names");
    std::string destination = makeFolders(temp / "destination");
};

TEST_F(UndecodableNames, TrashAndUndoActOnTheFileChosen) {
    const std::string path = pathFromTree(names.invalid);
    EXPECT_EQ(path, names.invalid);
    const auto trashed = service->trash(path);
    ASSERT_TRUE(trashed.has_value());
    EXPECT_EQ(trashed->sourcePath, names.invalid);
    EXPECT_FALSE(exists(names.invalid));
    expectTwinUntouched();
    // The Trash keeps the name's bytes, and its record says them as escapes.
    EXPECT_EQ(readFile(temp / "data/Trash/files/\xff\xfe.bin"), "the file named with bytes ff fe");
    EXPECT_NE(readFile(temp / "data/Trash/info/\xff\xfe.bin.trashinfo").find("/names/%FF%FE.bin\n"),
              std::string::npos);

    ASSERT_TRUE(service->undo(*trashed, false).has_value());
    EXPECT_EQ(readFile(names.invalid), "the file named with bytes ff fe");
    expectTwinUntouched();
}

TEST_F(UndecodableNames, RenameMoveAndCopyActOnTheItemChosen) {
    ASSERT_TRUE(service->rename(pathFromTree(names.invalid), "renamed.bin").has_value());
    EXPECT_EQ(readFile(names.folder + "/renamed.bin"), "the file named with bytes ff fe");
    EXPECT_FALSE(exists(names.invalid));
    expectTwinUntouched();

    ASSERT_TRUE(service->move(pathFromTree(names.latin1), destination, CollisionPolicy::fail).has_value());
    EXPECT_EQ(readFile(destination + "/caf\xe9.txt"), "the Latin-1 file");
    EXPECT_FALSE(exists(names.latin1));

    ASSERT_TRUE(service->copy(pathFromTree(names.invalidFolder), destination, CollisionPolicy::fail).has_value());
    EXPECT_EQ(readFile(destination + "/\xe9t\xe9/a.txt"), "a inside the Latin-1 folder");
    EXPECT_EQ(readFile(names.invalidFolder + "/b.txt"), "b inside the Latin-1 folder");
    expectTwinUntouched();
}

}  // namespace
}  // namespace kestrune
