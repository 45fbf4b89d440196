#include "Kestrune/scanning/ScanCache.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "Kestrune/foundation/PathUtilities.hpp"
#include "Kestrune/foundation/SystemLocations.hpp"
#include "Kestrune/foundation/StandardFolders.hpp"
#include "Kestrune/platform/FileDescriptor.hpp"
#include "Kestrune/scanning/CacheFileName.hpp"
#include "Kestrune/scanning/HardLinkCounting.hpp"
#include "Kestrune/scanning/HugePages.hpp"
#include "Kestrune/scanning/LittleEndianBytes.hpp"
#include "Kestrune/scanning/ScanTreeBuilder.hpp"

namespace kestrune {
namespace {

constexpr std::uint32_t magic = 0x52544146;  // "FATR" read as a little-endian UInt32
// 2: names are stored as their bytes on disk; version 1 held them decoded
// for display, which a path built from the tree could not find.
constexpr std::uint32_t version = 2;
constexpr std::uint64_t maximumCount = 199'999'999;
// Every entry takes its fixed fields plus a name length, whatever its name.
constexpr std::size_t smallestEntryBytes = 60 + 4;
// ... and at most a name of the longest length a file system gives; the root
// entry's name is the root path, counted once on its own.
constexpr std::size_t longestNameBytes = 255;
constexpr std::size_t largestEntryBytes = smallestEntryBytes + longestNameBytes;
// Magic, version, root length, scan date, duration, event id and count.
constexpr std::size_t headerBytesBesidesRoot = 4 + 4 + 4 + 8 + 8 + 8 + 8;
// What a loaded tree holds per entry beyond the file's own bytes: the entry
// and its three child-list slots.
constexpr std::size_t loadedBytesPerEntry = sizeof(ScanEntry) + 3 * sizeof(std::int32_t);

// The bytes a loaded tree's rebuilt issues may take: as many as its file, or
// a fixed amount for a small file. Every issue repeats the names of all its
// folders, so the bound must not follow depth times count.
constexpr std::uint64_t smallestIssueBytesBound = 1 << 20;
std::size_t issueBytesBound(std::uint64_t fileBytes) {
    return static_cast<std::size_t>(std::max(fileBytes, smallestIssueBytesBound));
}

// The header as stored.
struct Header {
    std::string rootPath;
    ScanTree::Clock::time_point scanDate;
    double duration = 0;
    std::uint64_t eventID = 0;
    std::uint64_t count = 0;
};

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

using CacheError = ScanCache::CacheError;

// Reads up to `size` bytes from `offset` on, going on after signals; fewer
// when the file ends first.
Expected<std::size_t, int> readAt(int fd, char* buffer, std::size_t size, off_t offset) {
    std::size_t filled = 0;
    while (filled < size) {
        const ssize_t got = ::pread(fd, buffer + filled, size - filled, offset + static_cast<off_t>(filled));
        if (got < 0) {
            if (errno == EINTR) continue;
            return Unexpected(errno);
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    return filled;
}

// Reads the file's encoding from untrusted bytes: bytes already in memory, or
// the first `size` bytes of a file read a block at a time into one reused
// buffer, so a load never holds the whole file beside the tree it decodes
// (nor has the kernel make fresh pages for it). Every read first checks that
// its bytes are there and gives none when the input ends early; what it hands
// out stays valid until the next read. Borrows the bytes or the descriptor.
class CacheReader final {
public:
    explicit CacheReader(std::string_view bytes) : m_data(bytes.data()), m_end(bytes.size()) {}
    CacheReader(int fd, std::uint64_t size) : m_fd(fd), m_fileLeft(size) {}

    // Bytes not read yet, by the file's size when the reading began.
    [[nodiscard]] std::uint64_t remaining() const { return (m_end - m_at) + m_fileLeft; }
    // The errno of a failed read of the file, 0 when none failed.
    [[nodiscard]] int readError() const { return m_readError; }

    // The next `count` bytes, contiguous.
    [[nodiscard]] const char* take(std::size_t count) {
        if (m_end - m_at < count && !refill(count)) return nullptr;
        const char* bytes = m_data + m_at;
        m_at += count;
        return bytes;
    }
    template <typename T>
        requires std::is_integral_v<T>
    [[nodiscard]] std::optional<T> integer() {
        const char* bytes = take(sizeof(T));
        if (bytes == nullptr) return std::nullopt;
        return littleEndianAt<T>(bytes);
    }
    [[nodiscard]] std::optional<double> float64() {
        const auto bits = integer<std::uint64_t>();
        if (!bits) return std::nullopt;
        return std::bit_cast<double>(*bits);
    }
    // A length-prefixed string's bytes.
    [[nodiscard]] std::optional<std::string_view> string() {
        const auto length = integer<std::uint32_t>();
        if (!length) return std::nullopt;
        const char* text = take(*length);
        if (text == nullptr) return std::nullopt;
        return std::string_view(text, *length);
    }

private:
    // Bytes per read: large enough that the calls cost nothing next to the
    // decoding, small enough to stay in the processor's caches.
    static constexpr std::size_t blockBytes = 256 * 1024;

    // Moves the unread bytes to the buffer's front and reads on behind them
    // until `count` bytes are there. A string longer than a block grows the
    // buffer, never past what the file has left.
    bool refill(std::size_t count) {
        if (m_fd < 0 || count > remaining()) return false;
        const std::size_t kept = m_end - m_at;
        const std::size_t capacity = std::max(count, blockBytes);
        if (m_capacity < capacity) {
            auto larger = std::make_unique_for_overwrite<char[]>(capacity);
            if (kept > 0) std::memcpy(larger.get(), m_data + m_at, kept);
            m_buffer = std::move(larger);
            m_capacity = capacity;
        } else if (kept > 0) {
            std::memmove(m_buffer.get(), m_data + m_at, kept);
        }
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(m_capacity - kept, m_fileLeft));
        const auto filled = readAt(m_fd, m_buffer.get() + kept, wanted, m_offset);
        if (!filled) {
            m_readError = filled.error();
            m_fileLeft = 0;
        } else {
            m_offset += static_cast<off_t>(*filled);
            // A file cut short meanwhile ends here.
            m_fileLeft = *filled < wanted ? 0 : m_fileLeft - *filled;
        }
        m_data = m_buffer.get();
        m_at = 0;
        m_end = kept + filled.value_or(0);
        return m_end >= count;
    }

    const char* m_data = nullptr;
    std::size_t m_at = 0;
    std::size_t m_end = 0;
    int m_fd = -1;
    std::uint64_t m_fileLeft = 0;
    off_t m_offset = 0;
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_capacity = 0;
    int m_readError = 0;
};

// Reads the header up to the entry count. A different root than `expectedRoot`
// (when given) is refused as soon as its length is known, so nothing is read
// on the stored length's word.
Expected<Header, CacheError> readHeader(CacheReader& reader, std::optional<std::string_view> expectedRoot) {
    const auto fileMagic = reader.integer<std::uint32_t>();
    if (!fileMagic) return Unexpected(CacheError::corrupt);
    if (*fileMagic != magic) return Unexpected(CacheError::incompatible);
    const auto fileVersion = reader.integer<std::uint32_t>();
    if (!fileVersion) return Unexpected(CacheError::corrupt);
    if (*fileVersion != version) return Unexpected(CacheError::incompatible);
    const auto rootLength = reader.integer<std::uint32_t>();
    if (!rootLength) return Unexpected(CacheError::corrupt);
    if (expectedRoot && *rootLength != expectedRoot->size()) return Unexpected(CacheError::corrupt);
    const char* root = reader.take(*rootLength);
    if (root == nullptr) return Unexpected(CacheError::corrupt);
    Header header;
    header.rootPath.assign(root, *rootLength);
    // A file of another root would give paths that all point elsewhere.
    if (expectedRoot && header.rootPath != *expectedRoot) return Unexpected(CacheError::corrupt);

    const auto scanDate = reader.float64();
    const auto duration = reader.float64();
    const auto eventID = reader.integer<std::uint64_t>();
    const auto count = reader.integer<std::uint64_t>();
    if (!scanDate || !duration || !eventID || !count) return Unexpected(CacheError::corrupt);
    const auto date = instant(*scanDate);
    if (!date) return Unexpected(CacheError::corrupt);
    if (*count < 1 || *count > maximumCount) return Unexpected(CacheError::corrupt);
    header.scanDate = *date;
    header.duration = *duration;
    header.eventID = *eventID;
    header.count = *count;
    return header;
}

// a + b into `sum`, false when it would not fit.
bool addWithin(std::int64_t& sum, std::int64_t value) { return !__builtin_add_overflow(sum, value, &sum); }

// An open-addressing table of the names of one folder's children, reused
// from folder to folder: a slot counts only when stamped with the current
// folder, so nothing is cleared between folders.
struct SiblingTable {
    struct Slot {
        std::uint64_t hash = 0;
        std::int32_t child = 0;
        std::uint32_t folder = 0;  // stamp; 0 is never a current folder
    };
    std::vector<Slot> slots;
    std::uint32_t folder = 0;
};

// A hash of every byte of a name, eight at a time: cheap enough that a load
// hardly notices it. Not made to resist chosen names; the probe budget below is.
std::uint64_t nameHash(std::string_view name) {
    constexpr std::uint64_t multiplier = 0x9E3779B97F4A7C15ull;
    std::uint64_t hash = name.size() * multiplier;
    std::size_t at = 0;
    for (; at + 8 <= name.size(); at += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, name.data() + at, 8);
        hash = (hash ^ word) * multiplier;
        hash ^= hash >> 32;
    }
    if (at < name.size()) {
        std::uint64_t word = 0;
        std::memcpy(&word, name.data() + at, name.size() - at);
        hash = (hash ^ word) * multiplier;
        hash ^= hash >> 32;
    }
    return hash * 0xBF58476D1CE4E5B9ull;
}

// Whether the names of one folder's children differ pairwise, sorting them:
// n log n name comparisons whatever the names.
bool sortedNamesDiffer(const ScanTree& tree, const ChildList& children) {
    std::vector<std::string_view> names;
    names.reserve(children.size());
    for (const std::int32_t child : children) names.push_back(tree.entry(child).name());
    std::sort(names.begin(), names.end());
    for (std::size_t i = 1; i < names.size(); ++i) {
        if (names[i] == names[i - 1]) return false;
    }
    return true;
}

// Whether the names of one folder's children differ pairwise, in one pass
// over them: only equal hashes compare names. Names chosen to share hashes
// would make the probing quadratic, so past a budget of probes the folder is
// sorted instead.
bool siblingNamesDiffer(const ScanTree& tree, const ChildList& children, SiblingTable& table) {
    if (children.size() < 2) return true;
    if (++table.folder == 0) {  // the stamps wrapped: start over
        std::fill(table.slots.begin(), table.slots.end(), SiblingTable::Slot{});
        table.folder = 1;
    }
    std::size_t size = 8;
    while (size < children.size() * 2) size *= 2;
    if (table.slots.size() < size) {
        // Made present in one call, not one page fault at a time.
        table.slots.reserve(size);
        prefaultPages(table.slots.data(), size * sizeof(SiblingTable::Slot));
        table.slots.resize(size);
    }
    const std::size_t mask = size - 1;
    // Slots come from the hash's high bits, which its last multiplication mixes best.
    const int shift = 64 - std::countr_zero(size);
    std::size_t probesLeft = 8 * children.size();
    // Hashed a batch at a time with their slots fetched ahead: in a folder of
    // a million items the table is far larger than the processor's caches.
    constexpr std::size_t batch = 16;
    std::uint64_t hashes[batch];
    for (std::size_t first = 0; first < children.size(); first += batch) {
        const std::size_t count = std::min(batch, children.size() - first);
        for (std::size_t i = 0; i < count; ++i) {
            hashes[i] = nameHash(tree.entry(children[first + i]).name());
            __builtin_prefetch(&table.slots[hashes[i] >> shift]);
        }
        for (std::size_t i = 0; i < count; ++i) {
            const std::int32_t child = children[first + i];
            const std::uint64_t hash = hashes[i];
            std::size_t slot = hash >> shift;
            for (; table.slots[slot].folder == table.folder; slot = (slot + 1) & mask) {
                if (probesLeft-- == 0) return sortedNamesDiffer(tree, children);
                if (table.slots[slot].hash != hash) continue;
                if (tree.entry(table.slots[slot].child).name() == tree.entry(child).name()) return false;
            }
            table.slots[slot] = {hash, child, table.folder};
        }
    }
    return true;
}

}  // namespace

bool ScanCache::isConsistent(const ScanTree& tree) {
    const std::vector<ScanEntry>& entries = tree.entries();
    if (entries.empty() || !entries.front().isDirectory()) return false;
    SiblingTable siblings;
    for (std::size_t index = 0; index < entries.size(); ++index) {
        const ScanEntry& entry = entries[index];
        if (entry.logicalSize < 0 || entry.allocatedSize < 0 || entry.fileCount < 0 || entry.directoryCount < 0) {
            return false;
        }
        const ChildList children = tree.children(static_cast<std::int32_t>(index));
        if (!entry.isDirectory()) {
            if (!children.empty() || entry.fileCount != 0 || entry.directoryCount != 0) return false;
            continue;
        }
        // A folder holds no bytes of its own in its logical size, and its
        // own blocks beside its children's in its allocated size; a further
        // name of a hard-linked file adds its blocks nowhere.
        std::int64_t logicalSize = 0;
        std::int64_t countedAllocation = 0;
        std::int64_t fileCount = 0;
        std::int64_t directoryCount = 0;
        for (const std::int32_t childIndex : children) {
            const ScanEntry& child = tree.entry(childIndex);
            if (!addWithin(logicalSize, child.logicalSize)) return false;
            if (!child.flags.contains(ScanEntryFlags::duplicateHardLink) &&
                !addWithin(countedAllocation, child.allocatedSize)) {
                return false;
            }
            if (child.isDirectory()) {
                fileCount += child.fileCount;
                directoryCount += std::int64_t{child.directoryCount} + 1;
            } else {
                fileCount += 1;
            }
        }
        if (logicalSize != entry.logicalSize || countedAllocation > entry.allocatedSize ||
            fileCount != entry.fileCount || directoryCount != entry.directoryCount) {
            return false;
        }
        if (!siblingNamesDiffer(tree, children, siblings)) return false;
    }
    return true;
}

std::string ScanCache::defaultDirectory() {
    if (auto caches = StandardFolders::applicationCachesFolder()) return *caches + "/Scans";
    return PathUtilities::joined(SystemLocations::temporaryDirectory(), "Scans");
}

std::string ScanCache::fileURL(std::string_view rootPath) const {
    return PathUtilities::joined(m_directory,
                                 CacheFileName::forStandardizedPath(PathUtilities::standardize(rootPath)));
}

namespace {

// Bytes the save writes at a time: the file is never held whole beside the
// tree it describes, which for a large tree would be most of the tree again.
constexpr std::size_t saveBlockBytes = 256 * 1024;

// Encodes `tree` in order, handing `emit` each block of at least `blockBytes`
// as it fills and the rest at the end. Stops at the first block `emit`
// refuses, with the errno it left; EOVERFLOW for a name too long to store.
Expected<void, PlatformError> encodeInBlocks(const ScanTree& tree, std::size_t blockBytes,
                                             const std::function<bool(std::string_view)>& emit) {
    ByteWriter writer;
    writer.reserve(blockBytes + largestEntryBytes + tree.rootPath().size());
    const auto emitted = [&] {
        const bool accepted = emit(writer.bytes());
        const int error = errno;
        writer.clear();
        errno = error;
        return accepted;
    };
    writer.integer(magic);
    writer.integer(version);
    if (!writer.string(tree.rootPath())) return Unexpected(PlatformError::fromErrno(EOVERFLOW));
    writer.float64(secondsSince1970(tree.scanDate()));
    writer.float64(tree.duration());
    writer.integer(tree.eventID().value_or(0));
    const auto& entries = tree.entries();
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
        if (writer.bytes().size() >= blockBytes && !emitted()) return Unexpected(PlatformError::fromErrno(errno));
    }
    if (!writer.bytes().empty() && !emitted()) return Unexpected(PlatformError::fromErrno(errno));
    return {};
}

}  // namespace

Expected<std::string, PlatformError> ScanCache::encode(const ScanTree& tree) {
    std::string bytes;
    bytes.reserve(48 + tree.rootPath().size() + tree.entries().size() * smallestEntryBytes +
                  tree.names().storedBytes());
    auto encoded = encodeInBlocks(tree, saveBlockBytes, [&](std::string_view block) {
        bytes.append(block);
        return true;
    });
    if (!encoded) return Unexpected(encoded.error());
    return bytes;
}

Expected<ScanTree, ScanCache::CacheError> ScanCache::decode(std::string_view bytes) {
    return decode(bytes, std::nullopt);
}

namespace {

struct RebuiltIssues {
    std::vector<ScanIssue> kept;
    std::int64_t count = 0;
};

// The length of the entry's full path below `prefix`, or none once it passes
// `limit`: the walk up stops there, so a deep entry costs no more than that.
std::optional<std::size_t> pathLength(const std::vector<ScanEntry>& entries, std::size_t index,
                                      std::string_view prefix, std::size_t limit) {
    std::size_t length = prefix.size();
    for (auto at = static_cast<std::int32_t>(index); at > 0; at = entries[static_cast<std::size_t>(at)].parent) {
        length += 1 + entries[static_cast<std::size_t>(at)].name().size();
        if (length > limit) return std::nullopt;
    }
    return length;
}

// The file keeps no issues, but every item the scan could not read keeps its
// unreadable flag: each one is an issue again, so a restored tree counts what
// its scan counted. The path is known, the cause (the errno) is not. The
// first ones are kept as a scan keeps them, and only while they take at most
// `budget` bytes: each path repeats the names of all its folders, so a file of
// deep folders would otherwise cost its depth times its flags. Run on a
// checked tree, whose parents come first, so every walk up ends at the root.
RebuiltIssues unreadableItems(const std::vector<ScanEntry>& entries, const std::string& rootPath,
                              std::size_t budget) {
    RebuiltIssues issues;
    std::size_t left = budget;
    bool keeping = true;
    for (std::size_t index = 0; index < entries.size(); ++index) {
        if (!entries[index].flags.contains(ScanEntryFlags::unreadable)) continue;
        ++issues.count;
        if (!keeping) continue;
        // Below the root "/", a name follows the separator alone.
        const std::string_view prefix = rootPath == "/" && index > 0 ? std::string_view() : rootPath;
        const auto length =
            left < sizeof(ScanIssue) ? std::nullopt : pathLength(entries, index, prefix, left - sizeof(ScanIssue));
        if (!length) {
            keeping = false;
            continue;
        }
        left -= sizeof(ScanIssue) + *length;
        // Filled from its end, a name and its separator at a time on the walk up.
        std::string path(*length, '/');
        std::size_t end = *length;
        for (auto at = static_cast<std::int32_t>(index); at > 0; at = entries[static_cast<std::size_t>(at)].parent) {
            const std::string_view name = entries[static_cast<std::size_t>(at)].name();
            end -= name.size();
            std::copy(name.begin(), name.end(), path.begin() + static_cast<std::ptrdiff_t>(end));
            --end;
        }
        std::copy(prefix.begin(), prefix.end(), path.begin());
        issues.kept.push_back({std::move(path), ScanIssue::Kind::unreadable, std::string()});
        keeping = issues.kept.size() < ScanTreeBuilder::maximumKeptIssues;
    }
    return issues;
}

// The tree the reader's bytes encode, decoded and checked entry by entry as
// the bytes come, then checked as a whole.
Expected<ScanTree, CacheError> decodeTree(CacheReader& reader, std::optional<std::string_view> expectedRoot) {
    const std::uint64_t inputBytes = reader.remaining();
    auto header = readHeader(reader, expectedRoot);
    if (!header) return Unexpected(header.error());
    // The count is untrusted: it must fit the entries the remaining bytes can
    // hold before anything is sized by it.
    if (header->count > reader.remaining() / smallestEntryBytes) return Unexpected(CacheError::corrupt);
    const std::uint64_t count = header->count;

    std::vector<ScanEntry> entries;
    entries.reserve(static_cast<std::size_t>(count));
    prefaultPages(entries.data(), entries.capacity() * sizeof(ScanEntry));
    NameStorage names;
    // Choosing the counted names below moves blocks between folders: with every
    // size non-negative and the sum of all blocks within range, no folder's
    // total can leave the range while that happens.
    std::int64_t allBlocks = 0;
    for (std::uint64_t position = 0; position < count; ++position) {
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
        // The root entry is named by the root path: any other name is damage.
        if (position == 0 && *name != header->rootPath) return Unexpected(CacheError::corrupt);
        if (!std::isfinite(modified) || !std::isfinite(created)) return Unexpected(CacheError::corrupt);
        if (logicalSize < 0 || allocatedSize < 0 || !addWithin(allBlocks, allocatedSize)) {
            return Unexpected(CacheError::corrupt);
        }

        // Names are bytes as on disk, kept exactly: they lead back to the items.
        entries.emplace_back(names.store(*name), parent, ScanEntryFlags(flags), logicalSize, allocatedSize, fileCount,
                             directoryCount, modified, created, inode, device, linkCount);
    }
    // A file written under another choice of counted names is brought to this one.
    HardLinkCounting::markRepeatedNames(entries);
    ScanTree tree(std::move(header->rootPath), std::move(entries), std::move(names), header->scanDate,
                  header->duration, {}, std::nullopt,
                  header->eventID == 0 ? std::nullopt : std::optional<std::uint64_t>(header->eventID));
    // Values each fine alone can still make a tree no scan builds.
    if (!ScanCache::isConsistent(tree)) return Unexpected(CacheError::corrupt);
    RebuiltIssues issues = unreadableItems(tree.entries(), tree.rootPath(), issueBytesBound(inputBytes));
    tree.setIssues(std::move(issues.kept), issues.count);
    return tree;
}

}  // namespace

Expected<ScanTree, ScanCache::CacheError> ScanCache::decode(std::string_view bytes,
                                                           std::optional<std::string_view> expectedRoot) {
    CacheReader reader(bytes);
    return decodeTree(reader, expectedRoot);
}

Expected<void, PlatformError> ScanCache::save(const ScanTree& tree) const {
    if (auto made = makeFolders(m_directory); !made) return Unexpected(made.error());

    // Written beside the final name, a block at a time as it is encoded, and
    // renamed over it only once complete and on disk, so a reader sees the
    // old file or the new one, never a part.
    const std::string target = fileURL(tree.rootPath());
    std::string temporary = target + ".XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return Unexpected(PlatformError::fromErrno(errno));
    // A step fails with the errno a test's fault gives, else as the system says.
    const auto fails = [this](SaveStep step, const auto& run) {
        if (m_saveFault) {
            if (const int error = m_saveFault(step); error != 0) {
                errno = error;
                return true;
            }
        }
        return run() != 0;
    };
    const auto encoded = encodeInBlocks(tree, saveBlockBytes,
                                        [fd](std::string_view block) { return writeAll(fd, block); });
    const bool written = encoded && !fails(SaveStep::syncFile, [fd] { return fsync(fd); });
    const int writeError = encoded ? errno : 0;
    if (close(fd) != 0 && written) {
        const int closeError = errno;
        unlink(temporary.c_str());
        return Unexpected(PlatformError::fromErrno(closeError));
    }
    if (!written) {
        unlink(temporary.c_str());
        return Unexpected(encoded ? PlatformError::fromErrno(writeError) : encoded.error());
    }
    if (fails(SaveStep::renameIntoPlace, [&] { return rename(temporary.c_str(), target.c_str()); })) {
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

namespace {

std::uint64_t physicalMemoryBytes() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

}  // namespace

Expected<std::optional<ScanTree>, ScanCache::LoadFailure> ScanCache::load(std::string_view rootPath) const {
    const std::string root = PathUtilities::standardize(rootPath);
    const std::string path = fileURL(root);
    // Non-blocking so a pipe put in the cache's place cannot hang the load.
    const FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!file.isOpen()) {
        if (errno == ENOENT) return std::optional<ScanTree>();
        return Unexpected(LoadFailure(PlatformError::fromErrno(errno)));
    }
    struct stat status{};
    if (fstat(file.get(), &status) != 0) return Unexpected(LoadFailure(PlatformError::fromErrno(errno)));
    if (!S_ISREG(status.st_mode)) return Unexpected(LoadFailure(CacheError::corrupt));
    const auto size = static_cast<std::uint64_t>(status.st_size);

    try {
        // The header alone first, its root no longer than the one asked for:
        // the file's size must fit the tree its count describes, and the
        // memory the machine has, before anything is read or sized by it.
        std::string headerBytes(headerBytesBesidesRoot + root.size(), '\0');
        const auto headerRead = readAt(file.get(), headerBytes.data(), headerBytes.size(), 0);
        if (!headerRead) return Unexpected(LoadFailure(PlatformError::fromErrno(headerRead.error())));
        CacheReader headerReader(std::string_view(headerBytes.data(), *headerRead));
        const auto header = readHeader(headerReader, root);
        if (!header) return Unexpected(LoadFailure(header.error()));
        const std::uint64_t largestFile =
            headerBytesBesidesRoot + root.size() + root.size() + header->count * largestEntryBytes;
        if (size > largestFile) return Unexpected(LoadFailure(CacheError::corrupt));
        if (size + issueBytesBound(size) + header->count * loadedBytesPerEntry >
            m_memoryBytes.value_or(physicalMemoryBytes())) {
            return Unexpected(LoadFailure(PlatformError::fromErrno(ENOMEM)));
        }

        // The file is read from its start again, a block at a time, as it is
        // decoded: unlike a mapping, a file cut short by someone else
        // meanwhile cannot fault the process. It may have changed since the
        // header was read, so the header is checked again and every byte
        // decoded is checked as it comes.
        if (m_betweenReads) m_betweenReads();
        CacheReader reader(file.get(), size);
        auto tree = decodeTree(reader, root);
        if (reader.readError() != 0) return Unexpected(LoadFailure(PlatformError::fromErrno(reader.readError())));
        if (!tree) return Unexpected(LoadFailure(tree.error()));
        return std::optional<ScanTree>(std::move(*tree));
    } catch (const std::bad_alloc&) {
        // A tree too large for the memory left is a failed load, not a crash.
        return Unexpected(LoadFailure(PlatformError::fromErrno(ENOMEM)));
    }
}

void ScanCache::remove(std::string_view rootPath) const { unlink(fileURL(rootPath).c_str()); }

}  // namespace kestrune
