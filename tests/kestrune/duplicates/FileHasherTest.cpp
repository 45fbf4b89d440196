/*
 * Checks full and sampled file digests against SHA-256 values computed here with OpenSSL from the
 * same bytes, and the errors given in place of a digest. The tests write real files to a temporary
 * folder, hash them by path and compare either the hex text or the error. A caller can pass what
 * it saw of a file earlier, and a mismatch must give the changed error and no digest.
 */
#include "Kestrune/duplicates/FileHasher.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <string>

#include "Kestrune/foundation/FileStat.hpp"
#include "tests/support/TestSupport.hpp"

namespace kestrune {
namespace {

using testing::TemporaryDirectory;
using testing::writeFile;

std::string sha256Of(std::string_view bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EXPECT_EQ(EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr), 1);
    // The hex text comes from the code under test, so the fixed digest of the empty file is the
    // check that does not rest on this helper.
    return FileHasher::hexDigest(digest.data(), length);
}

std::string littleEndian(std::int64_t value) {
    std::string bytes(8, '\0');
    // The lowest byte comes first: 10'000 is 0x2710, so the bytes are 0x10, 0x27 and six zeros.
    for (int i = 0; i < 8; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<char>(static_cast<std::uint64_t>(value) >> (8 * i));
    return bytes;
}

// Bytes that differ at every offset, so a piece read at the wrong place
// gives another digest.
std::string patterned(std::size_t size) {
    std::string bytes(size, '\0');
    // i * 7 alone repeats every 256 bytes, so the pieces at 0 and 16'384 would be equal; i / 251
    // sets them apart, at their first byte by 65.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

FileHasher::ExpectedFile expectedOf(const std::string& path) {
    const FileStat status = *FileStat::lstat(path);
    return {status.size, status.modified, ItemKey::of(status)};
}

TEST(FileHasher, FullDigestIsTheContentsSha256AndEmptyFilesHashZeroBytes) {
    TemporaryDirectory folder;
    const std::string content = patterned(3 * FileHasher::fullReadSize + 5);  // several reads and a short one
    EXPECT_EQ(FileHasher::sha256(writeFile(folder / "big", content)), sha256Of(content));
    const std::string empty = writeFile(folder / "empty", "");
    EXPECT_EQ(FileHasher::sha256(empty), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(FileHasher::sampleDigest(empty, 0), sha256Of(littleEndian(0)));
}

TEST(FileHasher, SampleDigestFeedsTheSizeThenThePiecesAtTheirOffsets) {
    TemporaryDirectory folder;
    struct Case {
        std::size_t size;
        std::vector<std::size_t> offsets;
    };
    // Pieces are 16'384 bytes. Up to that size one piece covers the file; up to twice that the
    // first and last are read, which may overlap; beyond it a middle one is added at (size -
    // piece) / 2, which for 100'000 is 83'616 / 2 = 41'808.
    const Case cases[] = {
        {10'000, {0}},        {16'384, {0}},         {20'000, {0, 3'616}},
        {32'768, {0, 16'384}}, {32'769, {0, 8'192, 16'385}}, {100'000, {0, 41'808, 83'616}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string content = patterned(c.size);
        std::string fed = littleEndian(static_cast<std::int64_t>(c.size));
        for (const std::size_t offset : c.offsets) fed += content.substr(offset, FileHasher::samplePieceSize);
        const std::string path = writeFile(folder / std::to_string(c.size), content);
        EXPECT_EQ(FileHasher::sampleDigest(path, static_cast<std::int64_t>(c.size)), sha256Of(fed));
    }
    // The size given, not the one on disk, is digested.
    const std::string path = folder / "10000";
    EXPECT_NE(FileHasher::sampleDigest(path, 10'000), FileHasher::sampleDigest(path, 10'001));
}

TEST(FileHasher, FilesDifferingOutsideTheSampledPiecesShareOnlyTheSample) {
    TemporaryDirectory folder;
    std::string content = patterned(50'000);
    const std::string first = writeFile(folder / "first", content);
    // The first piece ends before 16'384 and the middle one starts at (50'000 - 16'384) / 2 =
    // 16'808, so this byte is in neither.
    content[16'500] = static_cast<char>(content[16'500] ^ 0x55);
    const std::string second = writeFile(folder / "second", content);
    EXPECT_EQ(FileHasher::sampleDigest(first, 50'000), FileHasher::sampleDigest(second, 50'000));
    EXPECT_NE(FileHasher::sha256(first), FileHasher::sha256(second));
}

TEST(FileHasher, OnlyRegularFilesAreReadAndPipesOrDevicesAreNeverWaitedOn) {
    TemporaryDirectory folder;
    const std::string target = writeFile(folder / "target", "content");
    ASSERT_EQ(::symlink(target.c_str(), (folder / "link").c_str()), 0);
    ASSERT_EQ(::symlink("/dev/zero", (folder / "zero").c_str()), 0);
    // Opening a pipe for reading normally blocks until a writer comes, and /dev/zero never ends,
    // so a hasher that waited on either would hang this test.
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    testing::makeFolders(folder / "folder");
    for (const char* name : {"link", "zero", "fifo", "folder", "missing"}) {
        SCOPED_TRACE(name);
        const std::string path = folder / name;
        EXPECT_EQ(FileHasher::sha256(path), FileHasher::Digest(Unexpected(FileHashError::unreadable(path))));
        EXPECT_EQ(FileHasher::sampleDigest(path, 7), FileHasher::Digest(Unexpected(FileHashError::unreadable(path))));
    }
}

TEST(FileHasher, AFileThatIsNoLongerTheOneExpectedIsChangedAndNotRead) {
    TemporaryDirectory folder;
    const std::string path = writeFile(folder / "file", "original");
    const FileHasher::ExpectedFile seen = expectedOf(path);
    const auto changed = FileHasher::Digest(Unexpected(FileHashError::changedDuringHashing(path)));
    EXPECT_EQ(FileHasher::sha256(path, seen), sha256Of("original"));

    FileHasher::ExpectedFile touched = seen;
    touched.modified -= 1;
    EXPECT_EQ(FileHasher::sha256(path, touched), changed);
    FileHasher::ExpectedFile resized = seen;
    resized.size += 1;
    EXPECT_EQ(FileHasher::sha256(path, resized), changed);

    // Replaced by another file of the same size and time: another inode.
    const std::string other = writeFile(folder / "other", "original");
    ASSERT_EQ(::rename(other.c_str(), path.c_str()), 0);
    FileHasher::ExpectedFile replaced = seen;
    // With the new time copied over, size and time both match and only the key can tell the files
    // apart.
    replaced.modified = FileStat::lstat(path)->modified;
    EXPECT_EQ(FileHasher::sha256(path, replaced), changed);
    EXPECT_EQ(FileHasher::sampleDigest(path, 8, seen.key), changed);

    ASSERT_EQ(::unlink(path.c_str()), 0);
    // With an expectation a missing file counts as changed; without one, as in the test above, it
    // is unreadable.
    EXPECT_EQ(FileHasher::sha256(path, seen), changed);
}

TEST(FileHasher, AStopRequestEndsTheFullDigestBeforeItsNextRead) {
    TemporaryDirectory folder;
    const std::string path = writeFile(folder / "file", patterned(1000));
    std::stop_source stop;
    // The stop is asked for before the call, so the result does not depend on timing.
    stop.request_stop();
    EXPECT_EQ(FileHasher::sha256(path, stop.get_token()), FileHasher::Digest(Unexpected(FileHashError::cancelled())));
    // The sample digest reads its few pieces whatever is asked.
    EXPECT_TRUE(FileHasher::sampleDigest(path, 1000).has_value());
}

}  // namespace
}  // namespace kestrune
