/*
 * Checks that a folder opened once stays the same folder while its path is renamed, replaced or
 * removed, and that names are then looked up and made relative to it. The tests record an ItemKey
 * with keyAt before they alter the tree, then compare it with what the open descriptor or a second
 * open reports. Tests that touch the disk each build their own temporary tree, so they share no
 * state and can run in any order. The last tests cover the two kinds of rename between open
 * folders, and the temporary names, which must fit in 255 bytes.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "Kestrune/foundation/AnchoredDirectory.hpp"
#include "Kestrune/foundation/AnchoredSyscalls.hpp"
#include "Kestrune/foundation/FileStat.hpp"
#include "Kestrune/foundation/ItemKey.hpp"
#include "tests/support/TestSupport.hpp"

namespace kestrune {
namespace {

using testing::TemporaryDirectory;
using Kind = AnchoredDirectoryError::Kind;

// Uses lstat, so for a link it gives the key of the link itself, not of its target. A missing path
// is recorded as a test failure, yet the test runs on with an empty key.
ItemKey keyAt(const std::string& path) {
    const auto status = FileStat::lstat(path);
    EXPECT_TRUE(status) << path;
    return status ? ItemKey::of(*status) : ItemKey{};
}

TEST(AnchoredDirectory, OpensTheFolderWithItsOwnIdentity) {
    TemporaryDirectory root;
    const std::string folder = testing::makeFolders(root / "Projects");
    auto anchored = AnchoredDirectory::open(folder);
    ASSERT_TRUE(anchored);
    EXPECT_GE(anchored->fd(), 0);
    EXPECT_EQ(anchored->key(), keyAt(folder));
    EXPECT_EQ(anchored->currentPath(), folder);
    EXPECT_TRUE(AnchoredDirectory::open(folder, keyAt(folder)));
}

TEST(AnchoredDirectory, FollowsTheFolderWhenItIsRenamedOrMoved) {
    TemporaryDirectory root;
    const std::string folder = testing::makeFolders(root / "Before");
    testing::writeFile(folder + "/note.txt", "x");
    // Taken while the old path still works. A rename within one filesystem keeps the file's
    // identity, so this key still fits after the move.
    const ItemKey note = keyAt(folder + "/note.txt");
    auto anchored = AnchoredDirectory::open(folder);
    ASSERT_TRUE(anchored);

    testing::makeFolders(root / "elsewhere");
    ASSERT_EQ(::rename(folder.c_str(), (root / "elsewhere/After").c_str()), 0);
    EXPECT_EQ(anchored->currentPath(), root / "elsewhere/After");
    // Names are still looked up in the folder that was opened.
    EXPECT_TRUE(anchored->holds("note.txt", note));
}

TEST(AnchoredDirectory, ResolvesALinkGivenAsThePathButRefusesAReplacedFolder) {
    TemporaryDirectory root;
    const std::string real = testing::makeFolders(root / "real");
    ASSERT_EQ(::symlink(real.c_str(), (root / "link").c_str()), 0);
    auto throughLink = AnchoredDirectory::open(root / "link");
    ASSERT_TRUE(throughLink);
    EXPECT_EQ(throughLink->key(), keyAt(real));

    const ItemKey original = keyAt(real);
    testing::removeTree(real);
    testing::makeFolders(real);  // same name, another folder
    auto replaced = AnchoredDirectory::open(real, original);
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.error(), (AnchoredDirectoryError{Kind::changedDuringOperation, real, ""}));

    // A folder swapped for a link to the original place is not the folder either.
    const std::string swapped = testing::makeFolders(root / "swapped");
    // Has to be read before the folder is removed. The open below follows the link and does reach
    // a folder, so the mismatch with this key is what makes it fail.
    const ItemKey swappedKey = keyAt(swapped);
    testing::removeTree(swapped);
    ASSERT_EQ(::symlink(real.c_str(), swapped.c_str()), 0);
    EXPECT_FALSE(AnchoredDirectory::open(swapped, swappedKey));
}

TEST(AnchoredDirectory, TheComponentWalkRefusesALinkAnywhereOnTheWay) {
    TemporaryDirectory root;
    const std::string real = testing::makeFolders(root / "real/inner");
    ASSERT_EQ(::symlink((root / "real").c_str(), (root / "link").c_str()), 0);
    int fd = -1;
    // The result is 0 or an errno value, and the descriptor comes back through fd. On success the
    // caller owns it and must close it.
    ASSERT_EQ(AnchoredDirectoryDetail::openFolderByComponents(real, fd), 0);
    struct stat status{};
    ASSERT_EQ(::fstat(fd, &status), 0);
    EXPECT_EQ(status.st_ino, keyAt(real).inode);
    ::close(fd);
    // A link is refused as a middle component and also as the last one, unlike
    // AnchoredDirectory::open, which resolves a link in the path it is given.
    EXPECT_EQ(AnchoredDirectoryDetail::openFolderByComponents(root / "link/inner", fd), ENOTDIR);
    EXPECT_EQ(AnchoredDirectoryDetail::openFolderByComponents(root / "link", fd), ENOTDIR);
    EXPECT_EQ(AnchoredDirectoryDetail::openFolderByComponents(root / "none", fd), ENOENT);
}

TEST(AnchoredDirectory, RefusesMissingPathsAndFiles) {
    TemporaryDirectory root;
    const std::string file = testing::writeFile(root / "file.txt", "x");
    // A missing name, a plain file and a path that runs through a file fail for different system
    // reasons, but callers see one kind, with the path exactly as they passed it.
    for (const std::string& path : {root / "missing", file, root / "file.txt/below"}) {
        SCOPED_TRACE(path);
        auto anchored = AnchoredDirectory::open(path);
        ASSERT_FALSE(anchored);
        EXPECT_EQ(anchored.error().kind, Kind::changedDuringOperation);
        EXPECT_EQ(anchored.error().path, path);
    }
}

TEST(AnchoredDirectory, RefusesAFolderItMayNotSearch) {
    TemporaryDirectory root;
    const std::string locked = testing::makeFolders(root / "locked");
    // The unprivileged user must be able to pass through the root, otherwise the refusal would
    // come from there and not from the locked folder. Mode 0600 has no search bit for anyone.
    ASSERT_EQ(::chmod(root.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(locked.c_str(), 0600), 0);
    const int status = testing::runAsUnprivileged([&] {
        auto anchored = AnchoredDirectory::open(locked);
        return !anchored && anchored.error().kind == Kind::permissionDenied &&
               anchored.error().path == locked;
    });
    EXPECT_EQ(status, 0);
}

TEST(AnchoredDirectory, CurrentPathIsNoneOnceTheFolderIsRemoved) {
    TemporaryDirectory root;
    const std::string folder = testing::makeFolders(root / "gone");
    auto anchored = AnchoredDirectory::open(folder);
    ASSERT_TRUE(anchored);
    // The open descriptor outlives the rmdir, so currentPath has to notice that the folder has no
    // name left.
    ASSERT_EQ(::rmdir(folder.c_str()), 0);
    EXPECT_EQ(anchored->currentPath(), std::nullopt);
    testing::makeFolders(folder);  // another folder under the old name is not this one
    EXPECT_EQ(anchored->currentPath(), std::nullopt);
}

TEST(AnchoredDirectory, MakeDirectoryReportsATakenName) {
    TemporaryDirectory root;
    auto anchored = AnchoredDirectory::open(root.path());
    ASSERT_TRUE(anchored);
    ASSERT_TRUE(anchored->makeDirectory("New Folder"));
    const auto made = FileStat::lstat(root / "New Folder");
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->isDirectory());
    auto again = anchored->makeDirectory("New Folder");
    ASSERT_FALSE(again);
    // The error carries the name relative to the anchored folder, not a full path.
    EXPECT_EQ(again.error(), (AnchoredDirectoryError{Kind::destinationExists, "New Folder", ""}));
    auto missing = anchored->makeDirectory("absent/child");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, Kind::underlying);
    EXPECT_EQ(missing.error().message, "No such file or directory");
}

TEST(AnchoredDirectory, MakeDirectoryInAFolderWithoutWriteAccessIsRefused) {
    TemporaryDirectory root;
    const std::string folder = testing::makeFolders(root / "readonly");
    ASSERT_EQ(::chmod(root.path().c_str(), 0755), 0);
    // Mode 0555 keeps read and search access, so opening succeeds and only making the folder is
    // refused. If the open failed, the lambda would return false and the test would fail.
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    const int status = testing::runAsUnprivileged([&] {
        auto anchored = AnchoredDirectory::open(folder);
        if (!anchored) return false;
        auto made = anchored->makeDirectory("x");
        return !made && made.error().kind == Kind::permissionDenied && made.error().path == "x";
    });
    EXPECT_EQ(status, 0);
}

TEST(ParentItemKey, IsTheIdentityOfTheHoldingFolder) {
    TemporaryDirectory root;
    const std::string folder = testing::makeFolders(root / "a");
    testing::writeFile(folder + "/file", "x");
    EXPECT_EQ(parentItemKey(folder + "/file"), keyAt(folder));
    // Only the holding folder has to exist, so the key can be asked for before an item is made.
    EXPECT_EQ(parentItemKey(folder + "/not-yet-made"), keyAt(folder));
    EXPECT_EQ(parentItemKey(root / "missing/file"), std::nullopt);
}

TEST(AnchoredSyscalls, ExclusiveRenameNeverReplacesAndPlainRenameDoes) {
    TemporaryDirectory root;
    testing::writeFile(root / "a", "first");
    testing::writeFile(root / "b", "second");
    auto anchored = AnchoredDirectory::open(root.path());
    ASSERT_TRUE(anchored);
    const AnchoredSyscalls syscalls;
    // The steps build on each other: "a" survives the refused rename, moves to the free name "c",
    // is then missing for "d", and at last replaces "b" as "c".
    EXPECT_EQ(syscalls.renameExclusive(anchored->fd(), "a", anchored->fd(), "b"), EEXIST);
    EXPECT_EQ(testing::readFile(root / "a"), "first");
    EXPECT_EQ(testing::readFile(root / "b"), "second");
    EXPECT_EQ(syscalls.renameExclusive(anchored->fd(), "a", anchored->fd(), "c"), 0);
    EXPECT_EQ(testing::readFile(root / "c"), "first");
    EXPECT_EQ(syscalls.renameExclusive(anchored->fd(), "a", anchored->fd(), "d"), ENOENT);
    EXPECT_EQ(syscalls.rename(anchored->fd(), "c", anchored->fd(), "b"), 0);
    EXPECT_EQ(testing::readFile(root / "b"), "first");
    EXPECT_FALSE(testing::exists(root / "c"));
}

std::size_t utf8Bytes(const std::string& text) { return text.size(); }

// Checks only that characters are complete, not that their code points are valid. E6 97 fails
// because the lead byte asks for three bytes and two are there; a text that starts with a
// continuation byte such as 97 gets length 0 and fails too. Empty text passes.
bool isWholeUtf8(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        if (length == 0 || i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        }
        i += length;
    }
    return true;
}

TEST(TemporaryItemName, IsHiddenTaggedRandomAndKeepsTheName) {
    const std::string name = temporaryItemName("Report.pdf", "copy");
    // The parts are 9 bytes of prefix and tag, 8 hex digits, a dash and the 10 bytes of the name,
    // 28 in all. The offsets 9, 17 and 18 used in these tests follow from a four-letter tag.
    ASSERT_EQ(name.size(), std::string(".vx-copy-12345678-Report.pdf").size());
    EXPECT_EQ(name.substr(0, 9), ".vx-copy-");
    for (char c : name.substr(9, 8)) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << name;
    EXPECT_EQ(name.substr(17), "-Report.pdf");
    EXPECT_NE(temporaryItemName("Report.pdf", "copy"), name);
}

TEST(TemporaryItemName, ShortensLongNamesByWholeCharacters) {
    struct Case {
        const char* name;
        std::string finalName;
    };
    const Case cases[] = {
        {"300 one-byte characters", std::string(300, 'a')},
        {"100 three-byte characters", [] {
             std::string text;
             for (int i = 0; i < 100; ++i) text += "\xE6\x97\xA5";  // 日
             return text;
         }()},
        {"four-byte characters after one ASCII byte", [] {
             std::string text = "x";
             for (int i = 0; i < 70; ++i) text += "\xF0\x9F\x93\x81";  // 📁
             return text;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = temporaryItemName(c.finalName, "move");
        EXPECT_LE(utf8Bytes(name), 255u);
        // With 18 bytes in front, 237 remain for the name: 237 one-byte characters, 79 of three
        // bytes, or the "x" and 59 of four bytes. Cutting between characters can leave at most
        // three bytes unused, so 252 is the least a shortened name may have.
        EXPECT_GT(utf8Bytes(name), 251u);  // only what had to go was dropped
        EXPECT_EQ(name.substr(0, 9), ".vx-move-");
        EXPECT_TRUE(isWholeUtf8(name));
        const std::string kept = name.substr(18);
        // What is left must be the start of the final name, so bytes are dropped from its end.
        EXPECT_EQ(c.finalName.substr(0, kept.size()), kept);
    }
}

}  // namespace
}  // namespace kestrune
