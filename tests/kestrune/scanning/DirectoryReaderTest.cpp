/*
 * Runs the folder-reading code against real files in temporary folders. readDirectory gives a
 * folder's entries with their stats, or a ScanIssue saying why it could not; FolderStream opens a
 * folder by name below a parent's descriptor and hands out bare names, in batches or one at a
 * time. Failures come back as values, so results are asserted before they are used. The last two
 * tests check the errno mapping and the package rule, which need no files.
 */
#include "Kestrune/scanning/DirectoryReader.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "tests/support/TestSupport.hpp"

namespace kestrune {
namespace {

using testing::TemporaryDirectory;

// Keyed by name because a listing comes in no promised order. emplace keeps the first of two equal
// names, so the map's size counts distinct names.
std::map<std::string, FileStat> byName(const std::vector<RawDirectoryEntry>& entries) {
    std::map<std::string, FileStat> result;
    for (const RawDirectoryEntry& entry : entries) result.emplace(entry.name, entry.stat);
    return result;
}

TEST(DirectoryReader, ListsEveryKindWithoutFollowingLinks) {
    TemporaryDirectory folder;
    testing::writeFile(folder / "file.txt", "hello");
    testing::makeFolders(folder / "Sub/inner");
    testing::makeFolders(folder / "Tool.app/Contents");
    ASSERT_EQ(::symlink((folder / "Sub").c_str(), (folder / "link").c_str()), 0);
    // A plain open of a pipe for reading waits for a writer, so a reader that opened items to
    // learn their kind would hang here.
    ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);

    const DirectoryReadResult result = readDirectory(folder.path());
    ASSERT_TRUE(result);
    const auto items = byName(*result);
    // The five are file.txt, Sub, Tool.app, link and pipe; inner and Contents lie a level deeper
    // and must not appear.
    EXPECT_EQ(items.size(), 5u);  // no "." or ".."
    EXPECT_TRUE(items.at("file.txt").isRegularFile());
    EXPECT_EQ(items.at("file.txt").size, 5);
    EXPECT_TRUE(items.at("Sub").isDirectory());
    EXPECT_TRUE(items.at("Tool.app").isDirectory());
    // The link points at a folder, so a stat that followed it would report a directory here.
    EXPECT_TRUE(items.at("link").isSymbolicLink());
    EXPECT_EQ(items.at("pipe").mode & S_IFMT, S_IFIFO);

    // A folder with nothing in it is a success with an empty list, not an issue.
    const DirectoryReadResult empty = readDirectory(folder / "Sub/inner");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

// A listing longer than one block of the system's answer is read whole, each
// name once and intact; a folder is opened by name and never through a link.
TEST(DirectoryReader, AFolderStreamReadsEveryBlockAndNeverFollowsALink) {
    TemporaryDirectory folder;
    std::set<std::string> expected;
    for (int i = 0; i < 4000; ++i) {
        std::string name = "a-rather-long-name-so-the-listing-spans-blocks-" + std::to_string(i);
        testing::writeFile(folder / ("big/" + name), "");
        expected.insert(std::move(name));
    }
    ASSERT_EQ(::symlink((folder / "big").c_str(), (folder / "link").c_str()), 0);
    const int parent = ::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(parent, 0);

    Expected<FolderStream, int> stream = FolderStream::openAt(parent, "big");
    ASSERT_TRUE(stream);
    NameBatch first;
    // The batch and nextName share one position in the stream: after these 1000 names the loop
    // below must yield the other 3000.
    ASSERT_TRUE(stream->readNames(1000, first));
    EXPECT_EQ(first.size(), 1000u);
    std::set<std::string> listed;
    for (std::size_t i = 0; i < first.size(); ++i) {
        // The C string ends at its first zero byte, so equality shows that each name in the batch
        // is terminated exactly at its length.
        EXPECT_EQ(std::string(first.c_str(i)), first[i]);
        listed.insert(std::string(first[i]));
    }
    std::size_t length = 0;
    while (const char* name = stream->nextName(length)) {
        ASSERT_EQ(std::strlen(name), length);
        // insert reports false for a name already seen, in the batch or in this loop, so a name
        // repeated across blocks fails here.
        EXPECT_TRUE(listed.insert(name).second) << name;
    }
    EXPECT_EQ(stream->nextName(length), nullptr);  // stays ended
    EXPECT_EQ(listed, expected);

    const Expected<FolderStream, int> throughLink = FolderStream::openAt(parent, "link");
    ASSERT_FALSE(throughLink);
    // Both codes mean the link was refused: on Linux O_NOFOLLOW alone gives ELOOP, and together
    // with O_DIRECTORY it gives ENOTDIR.
    EXPECT_TRUE(throughLink.error() == ELOOP || throughLink.error() == ENOTDIR) << throughLink.error();
    ::close(parent);
}

TEST(DirectoryReader, CountsAnItemWhoseNameIsNotUtf8UnderADecodedName) {
    TemporaryDirectory folder;
    const std::string rawName = "caf\xE9.txt";  // Latin-1, not UTF-8
    testing::writeFile(folder / rawName, "1234");
    const DirectoryReadResult result = readDirectory(folder.path());
    ASSERT_TRUE(result);
    ASSERT_EQ(result->size(), 1u);
    // The byte E9 becomes U+FFFD, which is EF BF BD in UTF-8.
    EXPECT_EQ(result->front().name, "caf\xEF\xBF\xBD.txt");
    // No file has the decoded name, so the size 4 can only come from a stat made with the raw
    // bytes.
    EXPECT_EQ(result->front().stat.size, 4);
}

TEST(DirectoryReader, FailuresBecomeIssuesOfTheRightKind) {
    TemporaryDirectory folder;
    const std::string file = testing::writeFile(folder / "file", "x");

    const DirectoryReadResult missing = readDirectory(folder / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), (ScanIssue{folder / "missing", ScanIssue::Kind::notFound, "No such file or directory"}));
    const DirectoryReadResult notFolder = readDirectory(file);
    ASSERT_FALSE(notFolder);
    // A path that exists but is a file counts as notFound too, as ENOTDIR does in the table below.
    EXPECT_EQ(notFolder.error().kind, ScanIssue::Kind::notFound);

    const std::string locked = testing::makeFolders(folder / "locked");
    testing::writeFile(locked + "/secret", "x");
    ASSERT_EQ(::chmod(locked.c_str(), 0700), 0);
    // Lets the unprivileged user pass through the parent, so the refusal comes from the locked
    // folder itself.
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    // Root may read a folder whatever its mode, so the denial only shows when the reading runs as
    // another user.
    const int status = testing::runAsUnprivileged([&] {
        const DirectoryReadResult denied = readDirectory(locked);
        return !denied && denied.error() == ScanIssue{locked, ScanIssue::Kind::permissionDenied, "Permission denied"};
    });
    EXPECT_EQ(status, 0);
}

TEST(DirectoryReader, ErrnoMapsToIssueKinds) {
    const std::pair<int, ScanIssue::Kind> cases[] = {
        {EPERM, ScanIssue::Kind::permissionDenied},     {EACCES, ScanIssue::Kind::permissionDenied},
        {ENOENT, ScanIssue::Kind::notFound},            {ENOTDIR, ScanIssue::Kind::notFound},
        {EIO, ScanIssue::Kind::volumeUnavailable},      {ENXIO, ScanIssue::Kind::volumeUnavailable},
        {ENODEV, ScanIssue::Kind::volumeUnavailable},   {ENOTCONN, ScanIssue::Kind::volumeUnavailable},
        {ETIMEDOUT, ScanIssue::Kind::volumeUnavailable}, {ELOOP, ScanIssue::Kind::unreadable},
        {EMFILE, ScanIssue::Kind::unreadable},
    };
    for (const auto& [number, kind] : cases) {
        SCOPED_TRACE(number);
        const ScanIssue issue = scanIssueForErrno(number, "/p");
        EXPECT_EQ(issue.kind, kind);
        EXPECT_EQ(issue.path, "/p");
        EXPECT_FALSE(issue.message.empty());
    }
}

TEST(DirectoryReader, PackageTestDecidesFromTheName) {
    struct Case {
        const char* name;
        bool isPackage;
    };
    // The last extension decides, in any case of letters: XcodeProj is a package, x.app.zip is
    // not. A name that is nothing but ".app" is not one either.
    constexpr Case cases[] = {
        {"Safari.app", true},         {"Project.XcodeProj", true}, {"Photos Library.photoslibrary", true},
        {"repo.git", false},          {"en.lproj", false},          {"Plain", false},
        {"archive.zip", false},       {"x.app.zip", false},         {".app", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isPackageDirectory(c.name, std::string("/x/") + c.name), c.isPackage);
    }
    // Pins the size of the exception list, so adding or removing an extension means changing this
    // number too.
    EXPECT_EQ(nonPackageExtensions().size(), 6u);
}

}  // namespace
}  // namespace kestrune
