#include "Kestrune/duplicates/FileHasher.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <array>
#include <cerrno>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <vector>

#include "Kestrune/foundation/FileStat.hpp"
#include "Kestrune/platform/FileDescriptor.hpp"

namespace kestrune {

void PrintTo(const FileHashError& error, std::ostream* stream) {
    static constexpr const char* names[] = {"unreadable", "changedDuringHashing", "cancelled"};
    *stream << names[static_cast<int>(error.kind)] << "(" << error.path << ")";
}

namespace FileHasher {
namespace {

// Fetched once: an implicit fetch per digest costs more than hashing a small file.
const EVP_MD* sha256Algorithm() {
    static const std::unique_ptr<EVP_MD, decltype(&EVP_MD_free)> algorithm(EVP_MD_fetch(nullptr, "SHA256", nullptr),
                                                                         &EVP_MD_free);
    if (!algorithm) throw std::runtime_error("SHA-256 is not available from the crypto library");
    return algorithm.get();
}

// One SHA-256 computation; throws only when the crypto library itself fails.
class Sha256 final {
public:
    Sha256() : m_context(EVP_MD_CTX_new(), &EVP_MD_CTX_free) {
        if (!m_context || EVP_DigestInit_ex2(m_context.get(), sha256Algorithm(), nullptr) != 1) {
            throw std::runtime_error("SHA-256 could not be started");
        }
    }
    void update(const void* bytes, std::size_t count) {
        if (count > 0 && EVP_DigestUpdate(m_context.get(), bytes, count) != 1) {
            throw std::runtime_error("SHA-256 could not take more bytes");
        }
    }
    std::string finish() {
        std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
        unsigned int length = 0;
        if (EVP_DigestFinal_ex(m_context.get(), digest.data(), &length) != 1) {
            throw std::runtime_error("SHA-256 could not be finished");
        }
        return hexDigest(digest.data(), length);
    }

private:
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> m_context;
};

// Each reading thread keeps one buffer for its whole life, so hashing many
// small files maps no fresh pages per file.
char* readBuffer() {
    thread_local const std::unique_ptr<char[]> buffer(new char[fullReadSize]);
    return buffer.get();
}

enum class OpenFailure { unreadable, notTheFile };

// Opens the regular file whose status was just read as `seen`: never follows
// a link, never blocks on a pipe or device, and checks that what was opened
// is that very file.
Expected<FileDescriptor, OpenFailure> openSeenFile(const std::string& path, const FileStat& seen) {
    std::optional<OpenedFile> opened = openRegularFile(path);
    if (!opened) return Unexpected(OpenFailure::unreadable);
    if (ItemKey::of(opened->status) != ItemKey::of(seen)) return Unexpected(OpenFailure::notTheFile);
    return std::move(opened->fd);
}

// Reads up to `count` bytes at `offset`, going on after short reads and
// signals until the piece is complete or the file ends. -1 on a failed read.
ssize_t readPiece(int fd, char* buffer, std::size_t count, off_t offset) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = ::pread(fd, buffer + done, count - done, offset + static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

Digest digestSeenFile(const std::string& path, const FileStat& before, const std::stop_token& stop) {
    Expected<FileDescriptor, OpenFailure> fd = openSeenFile(path, before);
    if (!fd) {
        return Unexpected(fd.error() == OpenFailure::notTheFile ? FileHashError::changedDuringHashing(path)
                                                                : FileHashError::unreadable(path));
    }
    if (static_cast<std::size_t>(before.size) > fullReadSize) {
        ::posix_fadvise(fd->get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    Sha256 sha;
    char* buffer = readBuffer();
    // Reads the size seen before reading and no further: a file that grew or
    // shrank meanwhile has another size or time afterwards, which the status
    // check below catches, and small files take one read instead of two.
    std::int64_t offset = 0;
    while (offset < before.size) {
        if (stop.stop_requested()) return Unexpected(FileHashError::cancelled());
        const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(before.size - offset, fullReadSize));
        const ssize_t got = readPiece(fd->get(), buffer, wanted, static_cast<off_t>(offset));
        if (got < 0) return Unexpected(FileHashError::unreadable(path));
        if (got == 0) break;
        sha.update(buffer, static_cast<std::size_t>(got));
        offset += got;
    }
    const std::optional<FileStat> after = FileStat::lstat(path);
    if (!after || after->hasChanged(before) || offset != before.size) {
        return Unexpected(FileHashError::changedDuringHashing(path));
    }
    return sha.finish();
}

// The three sample pieces of a file of `size` bytes, in order.
std::vector<std::int64_t> sampleOffsets(std::int64_t size) {
    constexpr auto piece = static_cast<std::int64_t>(samplePieceSize);
    std::vector<std::int64_t> offsets{0};
    if (size > 2 * piece) offsets.push_back(size / 2 - piece / 2);
    if (size > piece) offsets.push_back(size - piece);
    return offsets;
}

Sha256 startSample(std::int64_t size) {
    Sha256 sha;
    std::array<unsigned char, 8> sizeBytes{};
    for (std::size_t i = 0; i < sizeBytes.size(); ++i) {
        sizeBytes[i] = static_cast<unsigned char>(static_cast<std::uint64_t>(size) >> (8 * i));
    }
    sha.update(sizeBytes.data(), sizeBytes.size());
    return sha;
}

Digest sampleSeenFile(const std::string& path, const FileStat& seen, std::int64_t size) {
    Expected<FileDescriptor, OpenFailure> fd = openSeenFile(path, seen);
    if (!fd) {
        return Unexpected(fd.error() == OpenFailure::notTheFile ? FileHashError::changedDuringHashing(path)
                                                                : FileHashError::unreadable(path));
    }
    Sha256 sha = startSample(size);
    char* buffer = readBuffer();
    for (const std::int64_t offset : sampleOffsets(size)) {
        const ssize_t got = readPiece(fd->get(), buffer, samplePieceSize, static_cast<off_t>(offset));
        if (got < 0) return Unexpected(FileHashError::unreadable(path));
        sha.update(buffer, static_cast<std::size_t>(got));
    }
    return sha.finish();
}

}  // namespace

std::optional<OpenedFile> openRegularFile(const std::string& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.isOpen()) return std::nullopt;
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) return std::nullopt;
    return OpenedFile{std::move(fd), FileStat::fromStat(opened)};
}

std::string hexDigest(const unsigned char* bytes, std::size_t count) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text(count * 2, '0');
    for (std::size_t i = 0; i < count; ++i) {
        text[2 * i] = digits[bytes[i] >> 4];
        text[2 * i + 1] = digits[bytes[i] & 0xF];
    }
    return text;
}

Digest sha256(const std::string& path, const std::stop_token& stop) {
    const std::optional<FileStat> before = FileStat::lstat(path);
    if (!before || !before->isRegularFile()) return Unexpected(FileHashError::unreadable(path));
    return digestSeenFile(path, *before, stop);
}

Digest sha256(const std::string& path, const ExpectedFile& expected, const std::stop_token& stop) {
    const std::optional<FileStat> before = FileStat::lstat(path);
    if (!before) return Unexpected(FileHashError::changedDuringHashing(path));
    if (!before->isRegularFile()) return Unexpected(FileHashError::unreadable(path));
    if (before->size != expected.size || before->modified != expected.modified || ItemKey::of(*before) != expected.key) {
        return Unexpected(FileHashError::changedDuringHashing(path));
    }
    return digestSeenFile(path, *before, stop);
}

Digest sampleDigest(const std::string& path, std::int64_t size, const std::optional<ItemKey>& identity) {
    const std::optional<FileStat> seen = FileStat::lstat(path);
    if (!seen || !seen->isRegularFile()) return Unexpected(FileHashError::unreadable(path));
    if (identity && ItemKey::of(*seen) != *identity) return Unexpected(FileHashError::changedDuringHashing(path));
    return sampleSeenFile(path, *seen, size);
}

Expected<SortingDigest, FileHashError> sortingDigest(const std::string& path, const ExpectedFile& expected) {
    const std::optional<FileStat> seen = FileStat::lstat(path);
    if (!seen || !seen->isRegularFile()) return Unexpected(FileHashError::unreadable(path));
    if (seen->size != expected.size || seen->modified != expected.modified || ItemKey::of(*seen) != expected.key) {
        return Unexpected(FileHashError::changedDuringHashing(path));
    }
    if (static_cast<std::size_t>(expected.size) > wholeSampleLimit) {
        Digest sample = sampleSeenFile(path, *seen, expected.size);
        if (!sample) return Unexpected(std::move(sample).error());
        return SortingDigest{std::move(*sample), false};
    }
    // The sample pieces would cover the whole file: reading it once gives
    // its full digest for fewer bytes, and that tells equal files apart
    // exactly as the sample would.
    Digest full = digestSeenFile(path, *seen, {});
    if (!full) return Unexpected(std::move(full).error());
    return SortingDigest{std::move(*full), true};
}

}  // namespace FileHasher
}  // namespace kestrune
