/*
 * Checks the rows that DirectoryLister makes for a folder and the recursive name search, both
 * against small trees built on disk. Listing describes each item itself, links included, and
 * reports a folder it can't read as an error; searching passes over such folders and goes on. The
 * home folder is handed in because it decides the cloud status, so tests can place a drive inside
 * their temporary tree.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "Kestrune/foundation/DirectoryLister.hpp"
#include "Kestrune/foundation/FileStat.hpp"
#include "tests/support/TestSupport.hpp"

namespace kestrune {
namespace {

using testing::TemporaryDirectory;

// Order is lost and equal names fold into one, so tests that care about either also check the size
// or the sequence.
std::set<std::string> namesOf(const std::vector<FileItem>& items) {
    std::set<std::string> names;
    for (const FileItem& item : items) names.insert(item.name);
    return names;
}

// The pointer leads into the given vector and is good only while that vector lives unchanged; null
// means the name is absent, so callers assert before they use it.
const FileItem* find(const std::vector<FileItem>& items, std::string_view name) {
    auto found = std::find_if(items.begin(), items.end(), [&](const FileItem& item) { return item.name == name; });
    return found == items.end() ? nullptr : &*found;
}

class DirectoryListerTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::writeFile(root / "photo.JPG", std::string(5000, 'x'));
        testing::writeFile(root / ".hidden", "h");
        testing::makeFolders(root / "Sub");
        testing::writeFile(root / "Tool.app/Contents/Info.plist", "<plist/>");
        // The target is relative and nine characters long; the size check for the link counts on
        // that.
        std::filesystem::create_symlink("photo.JPG", root / "link");
        testing::writeFile(root / "run", "#!/bin/sh\n");
        ::chmod((root / "run").c_str(), 0755);
    }

    TemporaryDirectory root;
    // Lies outside the temporary tree, so items listed with it are notCloud.
    const std::string home = "/home/ada";
};

TEST_F(DirectoryListerTest, ListGivesOneRowPerItemDescribedWithoutFollowingLinks) {
    const auto listed = DirectoryLister::list(root.path(), false, home);
    ASSERT_TRUE(listed);
    EXPECT_EQ(namesOf(*listed), (std::set<std::string>{"photo.JPG", "Sub", "Tool.app", "link", "run"}));

    const auto status = FileStat::lstat(root / "photo.JPG");
    ASSERT_TRUE(status);
    // The whole row is compared at once, so a field left at its default is checked too. Allocated
    // size and dates depend on the file system and are taken from lstat; the rest is fixed by the
    // fixture.
    FileItem photo;
    photo.path = root / "photo.JPG";
    photo.name = "photo.JPG";
    photo.size = 5000;
    photo.allocatedSize = status->allocatedSize;
    photo.created = status->created;
    photo.modified = status->modified;
    photo.typeIdentifier = "image/jpeg";
    photo.typeDescription = "JPEG image";
    photo.cloudStatus = CloudItemStatus::notCloud;
    photo.isWritable = true;
    ASSERT_NE(find(*listed, "photo.JPG"), nullptr);
    EXPECT_EQ(*find(*listed, "photo.JPG"), photo);
    EXPECT_EQ(photo.category(), FileCategory::image);

    const FileItem* folder = find(*listed, "Sub");
    ASSERT_NE(folder, nullptr);
    EXPECT_TRUE(folder->isDirectory && folder->isNavigableFolder() && !folder->isPackage);
    // Folders report 0 for both sizes, whatever the file system gives for the directory entry
    // itself.
    EXPECT_EQ(folder->size, 0);
    EXPECT_EQ(folder->allocatedSize, 0);
    EXPECT_EQ(folder->typeIdentifier, "inode/directory");

    const FileItem* package = find(*listed, "Tool.app");
    ASSERT_NE(package, nullptr);
    // A package is a directory on disk but is shown as one item, so it must not be navigable.
    EXPECT_TRUE(package->isDirectory && package->isPackage && !package->isNavigableFolder());
    EXPECT_EQ(package->typeDescription, "Application");
    EXPECT_EQ(package->category(), FileCategory::application);

    const FileItem* link = find(*listed, "link");
    ASSERT_NE(link, nullptr);
    EXPECT_TRUE(link->isSymlink);
    EXPECT_FALSE(link->isDirectory);
    // A link's size is the length of its target text: "photo.JPG" gives 9, where following the
    // link would give 5000.
    EXPECT_EQ(link->size, static_cast<std::int64_t>(std::string("photo.JPG").size()));
    EXPECT_EQ(link->typeIdentifier, "inode/symlink");

    const FileItem* script = find(*listed, "run");
    ASSERT_NE(script, nullptr);
    // The name has no extension to go by, and the row is typed as an executable although the
    // content is a shell script.
    EXPECT_EQ(script->typeIdentifier, "application/x-executable");
}

TEST_F(DirectoryListerTest, ListShowsHiddenItemsOnlyWhenAsked) {
    // The trailing slash must not end up doubled in the item paths; the path check below would
    // catch "//.hidden".
    const auto listed = DirectoryLister::list(root.path() + "/", true, home);
    ASSERT_TRUE(listed);
    const FileItem* hidden = find(*listed, ".hidden");
    ASSERT_NE(hidden, nullptr);
    EXPECT_TRUE(hidden->isHidden);
    EXPECT_EQ(hidden->path, root / ".hidden");
    // Five visible items and .hidden make six, so "." and ".." are not listed even when hidden
    // items are.
    EXPECT_EQ(listed->size(), 6u);
}

TEST_F(DirectoryListerTest, ListFailsWithTheSystemErrorWhenTheFolderCannotBeRead) {
    const auto missing = DirectoryLister::list(root / "missing", false, home);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().isPosix(ENOENT));
    const auto file = DirectoryLister::list(root / "photo.JPG", false, home);
    ASSERT_FALSE(file);
    EXPECT_TRUE(file.error().isPosix(ENOTDIR));

    testing::makeFolders(root / "locked");
    // The other user needs to enter the root, both to reach the locked folder and to list the root
    // itself. Only then does EACCES come from the 0700 folder.
    ASSERT_EQ(::chmod(root.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod((root / "locked").c_str(), 0700), 0);
    const int status = testing::runAsUnprivileged([&] {
        const auto locked = DirectoryLister::list(root / "locked", false, home);
        const auto readable = DirectoryLister::list(root.path(), false, home);
        // Files of another user are listed but not writable.
        const FileItem* photo = readable ? find(*readable, "photo.JPG") : nullptr;
        // Both outcomes are joined into one verdict: the locked folder fails with EACCES, and the
        // root still lists, with the photo marked as not writable.
        return !locked && locked.error().isPosix(EACCES) && photo && !photo->isWritable;
    });
    EXPECT_EQ(status, 0);
}

TEST_F(DirectoryListerTest, RowsInACloudDriveAreLocalAndOthersNotCloud) {
    // This home lies inside the temporary tree, so the drive below it is recognised; the fixture's
    // own home would make these rows notCloud.
    const std::string fakeHome = root / "home";
    const std::string drive = testing::makeFolders(fakeHome + "/Library/CloudStorage/Box-Team");
    testing::writeFile(drive + "/a.txt", "a");
    testing::writeFile(fakeHome + "/Documents/a.txt", "a");
    const auto inDrive = DirectoryLister::list(drive, false, fakeHome);
    ASSERT_TRUE(inDrive);
    ASSERT_EQ(inDrive->size(), 1u);
    EXPECT_EQ(inDrive->front().cloudStatus, CloudItemStatus::local);
    const auto outside = DirectoryLister::makeItem(fakeHome + "/Documents/a.txt", fakeHome);
    ASSERT_TRUE(outside);
    EXPECT_EQ(outside->cloudStatus, CloudItemStatus::notCloud);
    // A path with nothing behind it gives no item.
    EXPECT_FALSE(DirectoryLister::makeItem(fakeHome + "/Documents/missing", fakeHome));
}

// Spreads matching names over the places where a walk may go wrong: nested folders, two kinds of
// package, a hidden folder, a non-ASCII name and a link back into the tree.
class DirectorySearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::writeFile(root / "photo.jpg", "p");
        testing::makeFolders(root / "MyPhotos");
        testing::writeFile(root / "deep/a/b/PHOTO-3.png", "p");
        testing::writeFile(root / "Tool.app/Contents/photo-inside.png", "p");
        testing::writeFile(root / "Summer Photos.photoslibrary/originals/photo.heic", "p");
        testing::writeFile(root / ".cache/photo.png", "p");
        testing::writeFile(root / "notes.txt", "n");
        testing::writeFile(root / "ÉTÉ.txt", "e");
        // Following this link would reach PHOTO-3.png a second time.
        std::filesystem::create_directory_symlink(root / "deep", root / "linked");
    }

    std::vector<FileItem> search(std::string_view query, bool includeHidden, std::size_t limit = 500,
                                 const std::stop_token& stop = {}) const {
        return DirectoryLister::search(query, root.path(), includeHidden, limit, stop, std::string("/home/ada"));
    }

    TemporaryDirectory root;
};

TEST_F(DirectorySearchTest, FindsNamesContainingTheQueryInAnyCaseWithoutEnteringPackagesOrLinks) {
    // Packages match by their own name but are not entered: "Summer Photos.photoslibrary" is
    // found, while photo.heic and photo-inside.png in the packages are not.
    EXPECT_EQ(namesOf(search("PHOTO", false)),
              (std::set<std::string>{"photo.jpg", "MyPhotos", "PHOTO-3.png", "Summer Photos.photoslibrary"}));
    // Asking for hidden items also opens hidden folders, which adds photo.png from .cache.
    EXPECT_EQ(namesOf(search("photo", true)), (std::set<std::string>{"photo.jpg", "MyPhotos", "PHOTO-3.png",
                                                                       "Summer Photos.photoslibrary", "photo.png"}));
    // Case is folded beyond ASCII: the small accented letters find the capital ones.
    EXPECT_EQ(namesOf(search("été", false)), std::set<std::string>{"ÉTÉ.txt"});
    // The link itself is a match even though the walk does not go through it.
    EXPECT_EQ(namesOf(search("link", false)), std::set<std::string>{"linked"});
    EXPECT_TRUE(search("", true).empty());

    const auto deep = search("photo-3", false);
    // The name sets above would hide a duplicate, so the count here is what shows that the link
    // was not followed.
    ASSERT_EQ(deep.size(), 1u);
    EXPECT_EQ(deep.front().path, root / "deep/a/b/PHOTO-3.png");
}

TEST_F(DirectorySearchTest, StopsAtTheLimitInWalkOrderAndWhenStopped) {
    const std::string many = testing::makeFolders(root / "many");
    // More files than the limit of 500, so the search has to cut its results short.
    for (int i = 0; i < 600; ++i) testing::writeFile(many + "/match-" + std::to_string(i), "");
    const auto listed = DirectoryLister::list(many, false, "/home/ada");
    ASSERT_TRUE(listed);
    const auto found = DirectoryLister::search("MATCH", many, false, 500, {}, std::string("/home/ada"));
    ASSERT_EQ(found.size(), 500u);
    // The results must be the first 500 rows of the listing in the same order, not just some 500
    // matches. The listing holds 600, so the comparison stays within it.
    EXPECT_TRUE(std::equal(found.begin(), found.end(), listed->begin()));

    std::stop_source stop;
    stop.request_stop();
    // The token is already stopped when the walk begins, so not even the first match is returned.
    EXPECT_TRUE(search("photo", true, 500, stop.get_token()).empty());
}

TEST_F(DirectorySearchTest, PassesOverFoldersItCannotRead) {
    testing::writeFile(root / "locked/photo-secret.png", "p");
    // The root is opened for the other user, so that the locked folder is the only one the walk
    // can't read.
    ASSERT_EQ(::chmod(root.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod((root / "locked").c_str(), 0700), 0);
    const int status = testing::runAsUnprivileged([&] {
        const auto found = namesOf(search("photo", false));
        // Matches elsewhere in the tree must survive the unreadable folder, and the name inside it
        // must not appear.
        return found.count("photo.jpg") == 1 && found.count("PHOTO-3.png") == 1 && found.count("photo-secret.png") == 0;
    });
    EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace kestrune
