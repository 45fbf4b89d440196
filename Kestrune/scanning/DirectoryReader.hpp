#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Kestrune/foundation/Expected.hpp"
#include "Kestrune/foundation/FileStat.hpp"
#include "Kestrune/scanning/ScanIssue.hpp"

namespace kestrune {

// What a listing says of an item besides its name: its inode and type (a
// DT_ value, DT_UNKNOWN when the file system does not say).
struct ListedItem {
    std::uint64_t inode = 0;
    unsigned char type = 0;
    friend bool operator==(const ListedItem&, const ListedItem&) = default;
};

// One item of a folder listing: its name (valid UTF-8; invalid bytes shown as
// U+FFFD) and its status, links not followed.
struct RawDirectoryEntry {
    std::string name;
    FileStat stat;
    // The name as stored on disk when that is not valid UTF-8, else empty:
    // only these bytes reach the item, so a folder is entered through them.
    std::string bytesOnDisk;
    // Only where unreadable items are kept: the errno of an item whose status
    // could not be read (0 when it was), what the listing said of it, and the
    // folder's device in `stat`.
    int statusError = 0;
    ListedItem listed;

    [[nodiscard]] std::string_view nameOnDisk() const { return bytesOnDisk.empty() ? name : bytesOnDisk; }
    friend bool operator==(const RawDirectoryEntry&, const RawDirectoryEntry&) = default;
};

using DirectoryReadResult = Expected<std::vector<RawDirectoryEntry>, ScanIssue>;

// A folder held open (not for reading) so that folders below it whose paths
// are too long for the system can be opened from it. Shared by the folders
// still to be read below it: the descriptor closes with the last of them.
class HeldFolder final {
public:
    HeldFolder(int fd, std::size_t pathLength) noexcept : m_fd(fd), m_pathLength(pathLength) {}
    ~HeldFolder();
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;

    [[nodiscard]] int fd() const { return m_fd; }
    [[nodiscard]] std::size_t pathLength() const { return m_pathLength; }  // bytes of its full path

private:
    int m_fd;
    std::size_t m_pathLength;
};

// How a folder is opened: by its path while the path fits the system's limit
// (PATH_MAX), else by the rest of its path from a held folder above it. A
// folder below the limit's depth holds itself open for its subfolders once
// their paths from the held ancestor would not fit either, so a scan holds a
// descriptor for every few thousand bytes of depth still being read, not one
// per folder. Without a held folder the path is opened in runs that fit.
struct FolderRoute {
    std::shared_ptr<const HeldFolder> ancestor;  // none: the path alone

    // Whether a subfolder whose path is `pathLength` bytes long needs a held
    // folder nearer than `ancestor`.
    [[nodiscard]] bool needsNearerFolder(std::size_t pathLength) const;
    // The route of such a subfolder of the folder read through this route;
    // `held` is that folder itself when it was held open.
    [[nodiscard]] FolderRoute below(std::size_t pathLength, const std::shared_ptr<const HeldFolder>& held) const;
};

// What a listing does with an item whose status cannot be read though it
// was listed (its folder may be listed but not entered). One removed
// meanwhile is always left out.
enum class UnreadableItems { leftOut, kept };

// Lists one folder without following links: one open, then one status call per
// item relative to the folder's descriptor. Items come in the file system's
// order, "." and ".." left out; an item whose status cannot be read is left
// out silently unless `unreadable` keeps it. A folder that will not open is
// the only failure. A path too long for the system is opened through `route`;
// with `held` given, the folder is held open in it when a subfolder's route
// needs that. Blocking; any thread.
[[nodiscard]] DirectoryReadResult readDirectory(const std::string& path, const FolderRoute& route = {},
                                                std::shared_ptr<const HeldFolder>* held = nullptr,
                                                UnreadableItems unreadable = UnreadableItems::leftOut);

// Names read from one folder's listing, back to back in one buffer, each
// followed by a NUL so it can be passed to the system as it is: a batch
// costs two allocations whatever its size.
class NameBatch final {
public:
    [[nodiscard]] std::size_t size() const { return m_ends.size(); }
    [[nodiscard]] bool empty() const { return m_ends.empty(); }
    [[nodiscard]] std::string_view operator[](std::size_t i) const {
        const std::size_t start = i == 0 ? 0 : m_ends[i - 1] + 1;
        return std::string_view(m_bytes).substr(start, m_ends[i] - start);
    }
    // The same name, NUL-terminated.
    [[nodiscard]] const char* c_str(std::size_t i) const { return m_bytes.data() + (i == 0 ? 0 : m_ends[i - 1] + 1); }
    void push(std::string_view name) {
        m_bytes.append(name);
        m_ends.push_back(static_cast<std::uint32_t>(m_bytes.size()));
        m_bytes.push_back('\0');
    }
    void reserve(std::size_t names, std::size_t bytes) {
        m_ends.reserve(names);
        m_bytes.reserve(bytes + names);
    }
    // Empties the batch, keeping its room.
    void clear() {
        m_bytes.clear();
        m_ends.clear();
    }

private:
    std::string m_bytes;
    std::vector<std::uint32_t> m_ends;  // where each name ends in m_bytes (at its NUL)
};

// One folder open for listing, its names read straight from the system in
// large blocks, so that the status reads of a large folder can be shared: the
// names come from one stream in listing order, and the items may be examined
// on any thread through fd() meanwhile. Names are read by one thread at a
// time. Move-only; the folder closes on destruction unless released.
class FolderStream final {
public:
    // A folder listing more names than this is wide: its items are examined
    // in parts of namesPerPart by several threads.
    static constexpr std::size_t wideFolderNames = 2048;
    static constexpr std::size_t namesPerPart = 512;
    // Bytes asked of the system per listing call: a folder of a thousand
    // typical names takes one call.
    static constexpr std::size_t listingBlock = 64 * 1024;

    // Opens the folder at `path` (links in it followed), through `route` when
    // the path is too long for the system.
    [[nodiscard]] static Expected<FolderStream, ScanIssue> open(const std::string& path, const FolderRoute& route);
    // Opens the folder `name` inside the open folder `folderFd`; a link is
    // never followed, so an item replaced by one since its status was read is
    // refused rather than read wherever it leads. The errno on failure.
    [[nodiscard]] static Expected<FolderStream, int> openAt(int folderFd, const char* name);

    FolderStream(FolderStream&& other) noexcept;
    FolderStream& operator=(FolderStream&& other) noexcept;
    FolderStream(const FolderStream&) = delete;
    FolderStream& operator=(const FolderStream&) = delete;
    ~FolderStream();

    [[nodiscard]] int fd() const { return m_fd; }
    // The next name ("." and ".." left out), NUL-terminated and valid until
    // the next call, with its length; null once the listing has ended (a
    // read error ends it too).
    [[nodiscard]] const char* nextName(std::size_t& length);
    // The same, with the item's inode and type (a DT_ value, DT_UNKNOWN when
    // the file system does not say) as the listing gives them; a mount
    // point's are those of the folder under it.
    [[nodiscard]] const char* nextName(std::size_t& length, std::uint64_t& inode, unsigned char& type);
    // Appends up to `count` further names (raw bytes); false once the
    // listing has ended.
    bool readNames(std::size_t count, NameBatch& batch);
    // The same, appending each name's inode and DT_ type to `listed`.
    bool readNames(std::size_t count, NameBatch& batch, std::vector<ListedItem>& listed);
    // The folder held open for subfolders whose paths are too long (see
    // FolderRoute); none when no descriptor is to be had.
    [[nodiscard]] std::shared_ptr<const HeldFolder> hold(std::size_t pathLength) const;
    // Hands the descriptor over to the caller, who closes it; the stream is
    // left without a folder.
    [[nodiscard]] int release();
    // Reads into `block` (listingBlock bytes, the caller's, kept until the
    // stream ends or keeps a block of its own) instead of making a block:
    // one per thread serves every folder it lists. Before the first read.
    void lend(char* block) { m_block = block; }
    // Copies what is left of a lent block into a block of the stream's own,
    // so the stream may go on being read by other threads.
    void keepOwnBlock();

private:
    explicit FolderStream(int fd) : m_fd(fd) {}
    int m_fd = -1;
    char* m_block = nullptr;  // the last block read: lent, or m_ownBlock, made on the first read
    std::unique_ptr<char[]> m_ownBlock;
    std::size_t m_blockUsed = 0;
    std::size_t m_blockAt = 0;
    bool m_ended = false;
};

// A name as shown: the raw bytes when they are valid UTF-8, else each byte
// that starts no valid sequence replaced by U+FFFD.
[[nodiscard]] std::string displayedName(std::string_view raw);

// Bytes of the path of an item named with `nameLength` bytes inside the
// folder whose path is `folderLength` bytes long.
[[nodiscard]] std::size_t joinedPathLength(std::size_t folderLength, std::size_t nameLength);

// The status of the item at `path` below the folder `fd` (or a path from the
// working folder with AT_FDCWD), links not followed, however long the path:
// the errno on failure.
[[nodiscard]] Expected<FileStat, int> readStatusBelow(int fd, std::string_view path);

// Whether a folder is shown and counted as one item, from its own name: a
// package extension makes one, a few extensions never do, a folder without an
// extension never is. Linux presents no other folder as a package, so the
// name alone decides; `path` is kept for that platform question. Any thread.
[[nodiscard]] bool isPackageDirectory(std::string_view name, std::string_view path);

// Lower-case folder extensions that are never packages.
[[nodiscard]] const std::unordered_set<std::string>& nonPackageExtensions();

// The issue for a folder that failed with errno `number`: the kind by what the
// user can do about it, strerror's text as the message.
[[nodiscard]] ScanIssue scanIssueForErrno(int number, std::string path);

}  // namespace kestrune
