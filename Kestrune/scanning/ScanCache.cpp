#include "Kestrune/scanning/ScanCache.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "Kestrune/foundation/PathUtilities.hpp"
#include "Kestrune/foundation/SystemLocations.hpp"
#include "Kestrune/foundation/StandardFolders.hpp"
#include "Kestrune/scanning/CacheFileName.hpp"
#include "Kestrune/scanning/HardLinkCounting.hpp"
#include "Kestrune/scanning/HugePages.hpp"
#include "Kestrune/scanning/LittleEndianBytes.hpp"
#include "Kestrune/scanning/Utf8Text.hpp"

namespace kestrune {
namespace {

constexpr std::uint32_t magic = 0x52544146;  // "FATR" read as a little-endian UInt32
constexpr std::uint32_t version = 1;
constexpr std::uint64_t maximumCount = 199'999'999;
// Every entry takes its fixed fields plus a name length, whatever its name.
constexpr std::size_t smallestEntryBytes = 60 + 4;

// Seconds since 1970 as a system-clock instant; none when the value cannot be
// one (not finite, or beyond the clock's range), so a damaged file can never
// make an out-of-range conversion.
std::optional<ScanTree::Clock::time_point> instant(double seconds) {
    using Duration = ScanTree::Clock::duration;
    constexpr double limit =
        static_cast<double>(std::chrono::duration_cast<std::chrono::seconds>(Duration::max()).count()) / 2;
    if (!std::isfinite(seconds) || std::fabs(seconds) > limit) return std::nullopt;
    return ScanTree::Clock::time_point(
        std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds)));
}

double secondsSince1970(ScanTree::Clock::time_point date) {
    return std::chrono::duration<double>(date.time_since_epoch()).count();
}

// A stored name must be one path component: anything else could make a path
// built from the tree point somewhere the scan never looked.
bool isPlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

Expected<void, PlatformError> makeFolders(const std::string& path) {
    if (path.empty()) return Unexpected(PlatformError::fromErrno(ENOENT));
    std::string prefix;
    std::size_t at = 0;
    while (at != std::string::npos) {
        at = path.find('/', at + 1);
        prefix = path.substr(0, at);
        if (prefix.empty() || prefix == "/") continue;
        if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
            return Unexpected(PlatformError::fromErrno(errno));
        }
    }
    struct stat status{};
    if (stat(path.c_str(), &status) != 0) return Unexpected(PlatformError::fromErrno(errno));
    if (!S_ISDIR(status.st_mode)) return Unexpected(PlatformError::fromErrno(ENOTDIR));
    return {};
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

std::string ScanCache::defaultDirectory() {
    if (auto caches = StandardFolders::applicationCachesFolder()) return *caches + "/Scans";
    return PathUtilities::joined(SystemLocations::temporaryDirectory(), "Scans");
}

std::string ScanCache::fileURL(std::string_view rootPath) const {
    return PathUtilities::joined(m_directory,
                                 CacheFileName::forStandardizedPath(PathUtilities::standardize(rootPath)));
}

Expected<std::string, PlatformError> ScanCache::encode(const ScanTree& tree) {
    const auto& entries = tree.entries();
    ByteWriter writer;
    writer.reserve(48 + tree.rootPath().size() + entries.size() * smallestEntryBytes +
                   tree.names().storedBytes());
    writer.integer(magic);
    writer.integer(version);
    if (!writer.string(tree.rootPath())) return Unexpected(PlatformError::fromErrno(EOVERFLOW));
    writer.float64(secondsSince1970(tree.scanDate()));
    writer.float64(tree.duration());
    writer.integer(tree.eventID().value_or(0));
    writer.integer(static_cast<std::uint64_t>(entries.size()));
    for (const ScanEntry& entry : entries) {
        writer.integer(entry.parent);
        writer.integer(entry.flags.rawValue());
        writer.integer(entry.logicalSize);
        writer.integer(entry.allocatedSize);
        writer.integer(entry.fileCount);
        writer.integer(entry.directoryCount);
        writer.float64(entry.modified);
        writer.float64(entry.created);
        writer.integer(entry.inode);
        writer.integer(entry.device);
        writer.integer(entry.linkCount);
        if (!writer.string(entry.name())) return Unexpected(PlatformError::fromErrno(EOVERFLOW));
    }
    return std::move(writer).take();
}

Expected<ScanTree, ScanCache::CacheError> ScanCache::decode(std::string_view bytes) {
    ByteReader reader(bytes);
    const auto fileMagic = reader.integer<std::uint32_t>();
    if (!fileMagic) return Unexpected(CacheError::corrupt);
    if (*fileMagic != magic) return Unexpected(CacheError::incompatible);
    const auto fileVersion = reader.integer<std::uint32_t>();
    if (!fileVersion) return Unexpected(CacheError::corrupt);
    if (*fileVersion != version) return Unexpected(CacheError::incompatible);

    const auto rootPath = reader.string();
    const auto scanDate = reader.float64();
    const auto duration = reader.float64();
    const auto eventID = reader.integer<std::uint64_t>();
    const auto count = reader.integer<std::uint64_t>();
    if (!rootPath || !scanDate || !duration || !eventID || !count) return Unexpected(CacheError::corrupt);
    const auto date = instant(*scanDate);
    if (!date) return Unexpected(CacheError::corrupt);
    // The count is untrusted: it must fit the entries the remaining bytes can
    // hold before anything is sized by it.
    if (*count < 1 || *count > maximumCount || *count > reader.remaining() / smallestEntryBytes) {
        return Unexpected(CacheError::corrupt);
    }

    std::vector<ScanEntry> entries;
    entries.reserve(static_cast<std::size_t>(*count));
    prefaultPages(entries.data(), entries.capacity() * sizeof(ScanEntry));
    NameStorage names;
    for (std::uint64_t position = 0; position < *count; ++position) {
        // The fixed fields are 60 bytes, checked as one block.
        const char* fixed = reader.take(60);
        if (fixed == nullptr) return Unexpected(CacheError::corrupt);
        const auto parent = littleEndianAt<std::int32_t>(fixed);
        const auto flags = littleEndianAt<std::uint16_t>(fixed + 4);
        const auto logicalSize = littleEndianAt<std::int64_t>(fixed + 6);
        const auto allocatedSize = littleEndianAt<std::int64_t>(fixed + 14);
        const auto fileCount = littleEndianAt<std::int32_t>(fixed + 22);
        const auto directoryCount = littleEndianAt<std::int32_t>(fixed + 26);
        const auto modified = std::bit_cast<double>(littleEndianAt<std::uint64_t>(fixed + 30));
        const auto created = std::bit_cast<double>(littleEndianAt<std::uint64_t>(fixed + 38));
        const auto inode = littleEndianAt<std::uint64_t>(fixed + 46);
        const auto device = littleEndianAt<std::int32_t>(fixed + 54);
        const auto linkCount = littleEndianAt<std::uint16_t>(fixed + 58);
        const auto name = reader.string();
        if (!name) return Unexpected(CacheError::corrupt);
        // Only the root lacks a parent, and every parent comes before its children.
        const bool parentValid = position == 0
                                     ? parent == -1
                                     : parent >= 0 && static_cast<std::uint64_t>(parent) < position;
        if (!parentValid) return Unexpected(CacheError::corrupt);
        if (position > 0 && !isPlainName(*name)) return Unexpected(CacheError::corrupt);
        if (!std::isfinite(modified) || !std::isfinite(created)) return Unexpected(CacheError::corrupt);

        const auto repairedName = Utf8Text::repaired(*name);
        const std::string_view stored = names.store(repairedName ? std::string_view(*repairedName) : *name);
        entries.emplace_back(stored, parent, ScanEntryFlags(flags), logicalSize, allocatedSize, fileCount,
                             directoryCount, modified, created, inode, device, linkCount);
    }
    // A file written under another choice of counted names is brought to this one.
    HardLinkCounting::markRepeatedNames(entries);
    const auto repairedRoot = Utf8Text::repaired(*rootPath);
    return ScanTree(repairedRoot ? *repairedRoot : std::string(*rootPath), std::move(entries), std::move(names),
                    *date, *duration, {}, std::nullopt,
                    *eventID == 0 ? std::nullopt : std::optional<std::uint64_t>(*eventID));
}

Expected<void, PlatformError> ScanCache::save(const ScanTree& tree) const {
    if (auto made = makeFolders(m_directory); !made) return Unexpected(made.error());
    auto bytes = encode(tree);
    if (!bytes) return Unexpected(bytes.error());

    // Written beside the final name and renamed over it only once complete and
    // on disk, so a reader sees the old file or the new one, never a part.
    const std::string target = fileURL(tree.rootPath());
    std::string temporary = target + ".XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return Unexpected(PlatformError::fromErrno(errno));
    const bool written = writeAll(fd, *bytes) && fsync(fd) == 0;
    const int writeError = errno;
    if (close(fd) != 0 && written) {
        const int closeError = errno;
        unlink(temporary.c_str());
        return Unexpected(PlatformError::fromErrno(closeError));
    }
    if (!written) {
        unlink(temporary.c_str());
        return Unexpected(PlatformError::fromErrno(writeError));
    }
    if (rename(temporary.c_str(), target.c_str()) != 0) {
        const int renameError = errno;
        unlink(temporary.c_str());
        return Unexpected(PlatformError::fromErrno(renameError));
    }
    // Make the rename itself durable; a failure here leaves a complete file.
    if (const int folder = open(m_directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); folder >= 0) {
        fsync(folder);
        close(folder);
    }
    return {};
}

Expected<std::optional<ScanTree>, ScanCache::LoadFailure> ScanCache::load(std::string_view rootPath) const {
    const std::string path = fileURL(rootPath);
    // Non-blocking so a pipe put in the cache's place cannot hang the load.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) return std::optional<ScanTree>();
        return Unexpected(LoadFailure(PlatformError::fromErrno(errno)));
    }
    struct stat status{};
    if (fstat(fd, &status) != 0) {
        const int error = errno;
        close(fd);
        return Unexpected(LoadFailure(PlatformError::fromErrno(error)));
    }
    if (!S_ISREG(status.st_mode)) {
        close(fd);
        return Unexpected(LoadFailure(CacheError::corrupt));
    }
    // One read of the whole file into memory: unlike a mapping, a file cut
    // short by someone else meanwhile cannot fault the process.
    const auto size = static_cast<std::size_t>(status.st_size);
    const auto buffer = std::make_unique_for_overwrite<char[]>(size);
    prefaultPages(buffer.get(), size);
    std::size_t filled = 0;
    while (filled < size) {
        const ssize_t got = ::read(fd, buffer.get() + filled, size - filled);
        if (got < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            close(fd);
            return Unexpected(LoadFailure(PlatformError::fromErrno(error)));
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    close(fd);
    const std::string_view bytes(buffer.get(), filled);

    auto tree = decode(bytes);
    if (!tree) return Unexpected(LoadFailure(tree.error()));
    return std::optional<ScanTree>(std::move(*tree));
}

void ScanCache::remove(std::string_view rootPath) const { unlink(fileURL(rootPath).c_str()); }

}  // namespace kestrune
