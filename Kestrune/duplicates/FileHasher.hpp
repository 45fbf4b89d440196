#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <stop_token>
#include <string>

#include "Kestrune/foundation/Expected.hpp"
#include "Kestrune/foundation/FileStat.hpp"
#include "Kestrune/foundation/ItemKey.hpp"
#include "Kestrune/platform/FileDescriptor.hpp"

namespace kestrune {

// Why a content digest could not be made. Every case but cancelled names the
// file. A plain value.
struct FileHashError {
    enum class Kind {
        unreadable,            // not examined, opened or read, or no regular file
        changedDuringHashing,  // no longer the file that was seen, before or while it was read
        cancelled,             // the caller stopped a full digest
    };

    Kind kind = Kind::cancelled;
    std::string path;

    [[nodiscard]] static FileHashError unreadable(std::string path) { return {Kind::unreadable, std::move(path)}; }
    [[nodiscard]] static FileHashError changedDuringHashing(std::string path) {
        return {Kind::changedDuringHashing, std::move(path)};
    }
    [[nodiscard]] static FileHashError cancelled() { return {Kind::cancelled, {}}; }

    friend bool operator==(const FileHashError&, const FileHashError&) = default;
};

void PrintTo(const FileHashError& error, std::ostream* stream);

// SHA-256 digests of file contents as 64 lower-case hex digits: the full
// digest, which decides that two files are identical, and a sample digest
// of at most three 16 KiB pieces that tells files of one size apart cheaply.
//
// A file is only ever read through a descriptor opened without following a
// link and without waiting (so a pipe or device swapped in is never waited
// on), after checking that the descriptor is the regular file whose status
// was just read; pieces are read with pread until complete. Stateless and
// blocking; any number of threads at once. A full digest holds at most one
// 1 MiB buffer per thread.
namespace FileHasher {

inline constexpr std::size_t fullReadSize = 1'048'576;
inline constexpr std::size_t samplePieceSize = 16'384;

using Digest = Expected<std::string, FileHashError>;

// The state a file must still have when its full digest is made.
struct ExpectedFile {
    std::int64_t size = 0;
    double modified = 0;  // exact: the scan and a status read convert alike
    ItemKey key;
};

// The digest of the whole content. Unreadable when the item is missing, no
// regular file, or cannot be opened or read; changedDuringHashing when its
// size, modification time or identity after reading differ from before;
// cancelled when `stop` is requested before a read.
[[nodiscard]] Digest sha256(const std::string& path, const std::stop_token& stop = {});
// The same for a file that must still be `expected`: a status that cannot be
// read, or that differs from it, is changedDuringHashing, and nothing is read.
[[nodiscard]] Digest sha256(const std::string& path, const ExpectedFile& expected, const std::stop_token& stop = {});

// The digest of `size` (8 bytes, little-endian) followed by the pieces at 0,
// at size / 2 - 8 KiB (sizes above 32 KiB) and at size - 16 KiB (sizes
// above 16 KiB); `size` is the caller's, not read from disk. Unreadable when
// the item is no regular file or cannot be opened or read; with `identity`,
// changedDuringHashing when the file there now is another one.
[[nodiscard]] Digest sampleDigest(const std::string& path, std::int64_t size,
                                  const std::optional<ItemKey>& identity = std::nullopt);

// Files up to this size are covered whole by the three sample pieces.
inline constexpr std::size_t wholeSampleLimit = 3 * samplePieceSize;

// What tells files of one size apart before any is read whole.
struct SortingDigest {
    std::string digest;
    bool isFull = false;  // the full digest, not the sample digest
};

// For a file that must still be `expected` (changedDuringHashing when its
// status differs, before or after the read; unreadable as for sampleDigest):
// the sample digest, or for a file of at most wholeSampleLimit bytes, which
// the sample pieces would cover whole, the full digest from a single read.
// Files of one size get the same kind, so their digests compare as the
// sample digests would.
[[nodiscard]] Expected<SortingDigest, FileHashError> sortingDigest(const std::string& path,
                                                                   const ExpectedFile& expected);

// A file from the disk open for reading, with its status as opened.
struct OpenedFile {
    FileDescriptor fd;
    FileStat status;
};

// Opens the item at `path` for reading only if it is a regular file: never
// through a link, never waiting on a pipe or device. None otherwise.
[[nodiscard]] std::optional<OpenedFile> openRegularFile(const std::string& path);

// Lower-case hex of a finished digest.
[[nodiscard]] std::string hexDigest(const unsigned char* bytes, std::size_t count);

}  // namespace FileHasher
}  // namespace kestrune
