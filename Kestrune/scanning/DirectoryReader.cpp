/*
 * Lists folders and reads the status of their items through descriptors, so that items deeper than
 * PATH_MAX stay within reach. There are two readers: readDirectory goes through a DIR stream and
 * returns entries with their status, while FolderStream hands out bare names from getdents64
 * blocks and leaves the status to its caller. Both open a path through openFolderFd, which picks
 * between the plain path, a held ancestor and openBelow's runs. Failures travel as errno until
 * scanIssueForErrno turns them into a ScanIssue, so errno has to survive the closes on the way.
 */
#include "Kestrune/scanning/DirectoryReader.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <utility>

#include "Kestrune/foundation/PackageExtensions.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"

namespace kestrune {
namespace {

// closedir also closes the descriptor that fdopendir took over, so the descriptor readDirectory
// gets from dirfd must not be closed by itself.
struct DirectoryCloser {
    void operator()(DIR* directory) const { ::closedir(directory); }
};

// Replaces every byte that starts no valid UTF-8 sequence (including
// overlong forms, surrogates and values above U+10FFFF) by U+FFFD.
std::string decodedUtf8(std::string_view bytes) {
    std::string result;
    result.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        std::size_t length = 0;
        char32_t minimum = 0;
        char32_t codePoint = 0;
        if (lead < 0x80) {
            result.push_back(static_cast<char>(lead));
            ++i;
            continue;
        }
        // The lead byte gives the sequence length, the smallest value that length may encode and
        // the first payload bits. C3 A9 gives 3, then 3 << 6 | 0x29 = 0xE9. A stray continuation
        // byte matches no branch and keeps length 0, which makes it invalid.
        if ((lead & 0xE0) == 0xC0) {
            length = 2, minimum = 0x80, codePoint = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, minimum = 0x800, codePoint = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, minimum = 0x10000, codePoint = lead & 0x07;
        }
        // The length test comes first because the loop reads bytes[i + k]: a sequence cut off by
        // the end of the input is rejected before anything past it is touched.
        bool valid = length > 0 && i + length <= bytes.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto continuation = static_cast<unsigned char>(bytes[i + k]);
            valid = (continuation & 0xC0) == 0x80;
            codePoint = (codePoint << 6) | (continuation & 0x3F);
        }
        // C0 80 decodes to 0, below its minimum of 0x80, and is refused as overlong; ED A0 80
        // decodes to 0xD800 and is refused as a surrogate.
        valid = valid && codePoint >= minimum && codePoint <= 0x10FFFF && (codePoint < 0xD800 || codePoint > 0xDFFF);
        if (valid) {
            result.append(bytes.substr(i, length));
            i += length;
        } else {
            result.append("\xEF\xBF\xBD");
            // One byte is skipped, not the length the lead announced, so a valid character right
            // after a broken lead is kept. A lone E2 82 at the end thus becomes two U+FFFD.
            ++i;
        }
    }
    return result;
}

// Opens `path` below the folder `fd` (AT_FDCWD: from the working folder),
// `flags` applying to its last component, even when the path is longer than
// the system takes in one call: whole components are taken in runs that fit,
// each run opened from the one before, and links inside a run are followed
// as they would be in one path. The descriptor, or -1 with errno set.
int openBelow(int fd, std::string_view path, int flags) {
    int current = fd;
    std::string run;
    // Closes an intermediate descriptor but leaves the caller's `fd` open, and keeps errno, since
    // callers read it after a failed openat.
    const auto closeOwn = [&] {
        if (current == fd) return;
        const int saved = errno;
        ::close(current);
        errno = saved;
    };
    // PATH_MAX counts the terminating NUL: with 4096, a path of 4095 bytes still fits and one of
    // 4096 does not.
    while (path.size() >= PATH_MAX) {
        // The last slash at or before PATH_MAX - 1 bounds the run to PATH_MAX - 1 bytes, which
        // leaves room for its NUL.
        const std::size_t cut = path.rfind('/', PATH_MAX - 1);
        if (cut == std::string_view::npos || cut == 0) {  // no component is that long
            closeOwn();
            errno = ENAMETOOLONG;
            return -1;
        }
        run.assign(path.substr(0, cut));
        // O_PATH asks for no read permission on the folders passed through. The first run of an
        // absolute path keeps its leading slash, so `current` is ignored for it.
        const int next = ::openat(current, run.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        closeOwn();
        if (next < 0) return -1;
        current = next;
        // Every slash at the cut has to go: a rest that began with one would be opened from the
        // root instead of from `current`.
        path.remove_prefix(cut + 1);
        while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    }
    run.assign(path);
    const int opened = ::openat(current, run.c_str(), flags);
    closeOwn();
    return opened;
}

// The descriptor of the folder at `path` open for reading: by its path while
// that fits (the common case, one call), else through the route; -1 with
// errno set.
int openFolderFd(const std::string& path, const FolderRoute& route) {
    if (path.size() < PATH_MAX) return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    // Relies on the ancestor's path being a prefix of `path`, as bytes are cut by length without
    // comparing. With "/a/b" held (4 bytes), "/a/b/c" leaves "/c", then "c".
    if (route.ancestor && path.size() > route.ancestor->pathLength()) {
        std::string_view below(path);
        below.remove_prefix(route.ancestor->pathLength());
        while (!below.empty() && below.front() == '/') below.remove_prefix(1);
        return openBelow(route.ancestor->fd(), below, flags);
    }
    return openBelow(AT_FDCWD, path, flags);
}

// The same as a listing stream.
DIR* openFolder(const std::string& path, const FolderRoute& route) {
    const int fd = openFolderFd(path, route);
    if (fd < 0) return nullptr;
    // On success the stream owns the descriptor; on failure it is still ours to close, with
    // fdopendir's errno kept for the caller.
    DIR* directory = ::fdopendir(fd);
    if (directory == nullptr) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
    }
    return directory;
}

// Each byte is looked at only after the one before it proved to be a dot, so the test stops at the
// NUL. A name such as "..a" is an ordinary one.
bool isDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

}  // namespace

// "/usr" and "bin" give 4 + 1 + 3 = 8; "/" and "bin" give 1 + 0 + 3 = 4.
std::size_t joinedPathLength(std::size_t folderLength, std::size_t nameLength) {
    return folderLength + (folderLength == 1 ? 0 : 1) + nameLength;  // "/" takes no separator
}

std::string displayedName(std::string_view raw) { return decodedUtf8(raw); }

Expected<FolderStream, ScanIssue> FolderStream::open(const std::string& path, const FolderRoute& route) {
    const int fd = openFolderFd(path, route);
    if (fd < 0) return Unexpected(scanIssueForErrno(errno, path));
    return FolderStream(fd);
}

Expected<FolderStream, int> FolderStream::openAt(int folderFd, const char* name) {
    const int fd = ::openat(folderFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // The bare errno lets a caller tell a lack of descriptors from a folder that changed.
    if (fd < 0) return Unexpected(errno);
    return FolderStream(fd);
}

// The source is left ended and without a descriptor, so it closes nothing and lists nothing.
// m_block may point into m_ownBlock; that stays right because moving the unique_ptr does not move
// the bytes.
FolderStream::FolderStream(FolderStream&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)),
      m_block(std::exchange(other.m_block, nullptr)),
      m_ownBlock(std::move(other.m_ownBlock)),
      m_blockUsed(std::exchange(other.m_blockUsed, 0)),
      m_blockAt(std::exchange(other.m_blockAt, 0)),
      m_ended(std::exchange(other.m_ended, true)) {}

FolderStream& FolderStream::operator=(FolderStream&& other) noexcept {
    // Without this test, assigning a stream to itself would close its folder and then keep the
    // closed number.
    if (this != &other) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_block = std::exchange(other.m_block, nullptr);
        m_ownBlock = std::move(other.m_ownBlock);
        m_blockUsed = std::exchange(other.m_blockUsed, 0);
        m_blockAt = std::exchange(other.m_blockAt, 0);
        m_ended = std::exchange(other.m_ended, true);
    }
    return *this;
}

// Does nothing when the stream has its own block or none yet. With 6000 bytes used and 4000
// consumed, the 2000 left move to the front and become the new m_blockUsed. Names handed out
// earlier still point into the lent block.
void FolderStream::keepOwnBlock() {
    if (m_ownBlock || m_block == nullptr) return;
    // Full size, not just what is left, because the next getdents64 call writes up to listingBlock
    // bytes here.
    m_ownBlock = std::make_unique_for_overwrite<char[]>(listingBlock);
    std::memcpy(m_ownBlock.get(), m_block + m_blockAt, m_blockUsed - m_blockAt);
    m_blockUsed -= m_blockAt;
    m_blockAt = 0;
    m_block = m_ownBlock.get();
}

FolderStream::~FolderStream() {
    if (m_fd >= 0) ::close(m_fd);
}

int FolderStream::release() {
    // Marked ended with an empty block, so a later nextName returns null instead of reading from
    // descriptor -1.
    m_ended = true;
    m_blockAt = m_blockUsed = 0;
    return std::exchange(m_fd, -1);
}

const char* FolderStream::nextName(std::size_t& length) {
    std::uint64_t inode = 0;
    unsigned char type = 0;
    return nextName(length, inode, type);
}

const char* FolderStream::nextName(std::size_t& length, std::uint64_t& inode, unsigned char& type) {
    for (;;) {
        if (m_blockAt >= m_blockUsed) {
            if (m_ended) return nullptr;
            // Made on the first read, so a stream that was lent a block allocates none.
            if (m_block == nullptr) {
                m_ownBlock = std::make_unique_for_overwrite<char[]>(listingBlock);
                m_block = m_ownBlock.get();
            }
            // The system returns whole records, so no name is split between two blocks.
            const ssize_t read = ::getdents64(m_fd, m_block, listingBlock);
            // 0 is the end and a negative value an error; both are remembered, so later calls
            // return null without asking the system again.
            if (read <= 0) {
                m_ended = true;
                return nullptr;
            }
            m_blockUsed = static_cast<std::size_t>(read);
            m_blockAt = 0;
        }
        const auto* item = reinterpret_cast<const dirent64*>(m_block + m_blockAt);
        // Stepped over before the dot test, or `continue` would meet the same record forever.
        m_blockAt += item->d_reclen;
        const char* name = item->d_name;
        if (isDotOrDotDot(name)) continue;
        length = std::strlen(name);
        inode = item->d_ino;
        type = item->d_type;
        return name;
    }
}

// False means the listing ran out before `count`; names read until then stay in the batch. A
// folder of exactly `count` names gives true, and the next call gives false and adds nothing.
bool FolderStream::readNames(std::size_t count, NameBatch& batch) {
    for (std::size_t read = 0; read < count; ++read) {
        std::size_t length = 0;
        const char* name = nextName(length);
        if (name == nullptr) return false;
        batch.push(std::string_view(name, length));
    }
    return true;
}

bool FolderStream::readNames(std::size_t count, NameBatch& batch, std::vector<ListedItem>& listed) {
    for (std::size_t read = 0; read < count; ++read) {
        std::size_t length = 0;
        ListedItem item;
        const char* name = nextName(length, item.inode, item.type);
        if (name == nullptr) return false;
        // Both appends follow the null test, so a batch and a `listed` that start out equally long
        // keep matching positions.
        batch.push(std::string_view(name, length));
        listed.push_back(item);
    }
    return true;
}

std::shared_ptr<const HeldFolder> FolderStream::hold(std::size_t pathLength) const {
    // Opening "." gives a descriptor of its own, which outlives the stream's. `pathLength` has to
    // be that of this folder's full path, as openFolderFd cuts that many bytes.
    const int held = ::openat(fd(), ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (held < 0) return nullptr;
    return std::make_shared<const HeldFolder>(held, pathLength);
}

HeldFolder::~HeldFolder() {
    if (m_fd >= 0) ::close(m_fd);
}

bool FolderRoute::needsNearerFolder(std::size_t pathLength) const {
    if (pathLength < PATH_MAX) return false;
    // The 1 is the separating slash. With PATH_MAX 4096 and an ancestor of 4000 bytes, a path of
    // 8096 leaves 4095 and fits, while 8097 leaves 4096 and does not. The comparison before it
    // keeps the unsigned subtraction from wrapping.
    return !ancestor || pathLength <= ancestor->pathLength() || pathLength - ancestor->pathLength() - 1 >= PATH_MAX;
}

FolderRoute FolderRoute::below(std::size_t pathLength, const std::shared_ptr<const HeldFolder>& held) const {
    // A path that fits needs no ancestor, so the empty route also keeps no descriptor alive.
    if (pathLength < PATH_MAX) return {};
    if (needsNearerFolder(pathLength) && held) return {held};
    return *this;  // from the same ancestor, or in runs when none could be held
}

Expected<FileStat, int> readStatusBelow(int fd, std::string_view path) {
    // Copied into a string because a string_view need not end in a NUL.
    if (path.size() < PATH_MAX) return FileStat::readAt(fd, std::string(path).c_str());
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return Unexpected(ENAMETOOLONG);
    // Only the parent is opened, so the last component is left for readAt. For a slash at 0 the
    // parent is "/" itself, hence the length of 1.
    const int folder = openBelow(fd, path.substr(0, slash == 0 ? 1 : slash), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return Unexpected(errno);
    Expected<FileStat, int> status = FileStat::readAt(folder, std::string(path.substr(slash + 1)).c_str());
    ::close(folder);
    return status;
}

DirectoryReadResult readDirectory(const std::string& path, const FolderRoute& route,
                                  std::shared_ptr<const HeldFolder>* held, UnreadableItems unreadable) {
    const std::unique_ptr<DIR, DirectoryCloser> directory(openFolder(path, route));
    if (!directory) return Unexpected(scanIssueForErrno(errno, path));
    const int folderFd = ::dirfd(directory.get());
    bool holdFolder = false;

    std::vector<RawDirectoryEntry> entries;
    // The end of the listing and a read error both end it: what was read stays.
    while (const dirent* item = ::readdir(directory.get())) {
        const char* rawName = item->d_name;
        if (isDotOrDotDot(rawName)) continue;
        // The status is read through the raw bytes, so an item whose name is
        // not valid UTF-8 is still counted; only its shown name is decoded.
        Expected<FileStat, int> stat = FileStat::readAt(folderFd, rawName);
        // ENOENT means the item went after it was listed, so it is dropped in either mode.
        if (!stat && (unreadable == UnreadableItems::leftOut || stat.error() == ENOENT)) continue;
        std::string name = decodedUtf8(rawName);
        // Filled only when decoding changed the name, and compared before `name` is moved into the
        // entry.
        std::string bytesOnDisk = name == rawName ? std::string() : std::string(rawName);
        if (!stat) {
            FileStat folderDevice;
            // The item's own device is unknown, so the folder's is recorded; the rest of the
            // status keeps its defaults.
            if (struct stat folder {}; ::fstat(folderFd, &folder) == 0) folderDevice.device = FileStat::fromStat(folder).device;
            entries.push_back(RawDirectoryEntry{std::move(name), folderDevice, std::move(bytesOnDisk), stat.error(),
                                                ListedItem{item->d_ino, item->d_type}});
            continue;
        }
        // One subfolder that needs it is enough, so the test stops after the first. The raw length
        // counts, since a replaced byte takes three bytes in the shown name.
        if (held != nullptr && !holdFolder && stat->isDirectory()) {
            holdFolder = route.needsNearerFolder(joinedPathLength(path.size(), std::strlen(rawName)));
        }
        entries.push_back(RawDirectoryEntry{std::move(name), *stat, std::move(bytesOnDisk), 0, ListedItem{}});
    }
    if (holdFolder) {
        // Without a descriptor to spare, the subfolders are opened in runs instead.
        const int fd = ::openat(folderFd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
        // `*held` is left as it was when no subfolder needs it or the open fails.
        if (fd >= 0) *held = std::make_shared<const HeldFolder>(fd, path.size());
    }
    return entries;
}

const std::unordered_set<std::string>& nonPackageExtensions() {
    // A local static is initialised once even when several threads arrive together.
    static const std::unordered_set<std::string> extensions{"d",        "git",       "lproj",
                                                            "noindex",  "localized", "photoslibrary_old"};
    return extensions;
}

bool isPackageDirectory(std::string_view name, std::string_view /*path*/) {
    const std::string extension = PathUtilities::lowercasedExtension(name);
    if (extension.empty()) return false;
    // Asked first, so an extension in both sets counts as a package.
    if (PackageExtensions::contains(extension)) return true;
    if (nonPackageExtensions().contains(extension)) return false;
    // No Linux file manager presents any other folder as a single item.
    return false;
}

ScanIssue scanIssueForErrno(int number, std::string path) {
    ScanIssue issue;
    issue.path = std::move(path);
    char buffer[256];
    // The GNU strerror_r returns the text, which need not be in `buffer`, so the result is what
    // gets copied.
    issue.message = ::strerror_r(number, buffer, sizeof buffer);
    switch (number) {
    case EPERM:
    case EACCES:
        issue.kind = ScanIssue::Kind::permissionDenied;
        break;
    case ENOENT:
    // A path component that is no longer a folder counts as gone.
    case ENOTDIR:
        issue.kind = ScanIssue::Kind::notFound;
        break;
    case EIO:
    case ENXIO:
    case ENODEV:
    case ENOTCONN:
    case ETIMEDOUT:
        issue.kind = ScanIssue::Kind::volumeUnavailable;
        break;
    // Takes what is left, such as openBelow's ENAMETOOLONG or EMFILE when descriptors run out.
    default:
        issue.kind = ScanIssue::Kind::unreadable;
        break;
    }
    return issue;
}

}  // namespace kestrune
