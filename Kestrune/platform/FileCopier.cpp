#include "Kestrune/platform/FileCopier.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Kestrune/platform/FileDescriptor.hpp"

namespace kestrune {
namespace {

// Bounded so a huge file does not hold the kernel in one call and a stop
// request is seen between chunks.
constexpr std::size_t chunkBytes = 16u << 20;
constexpr std::size_t bufferBytes = 256u << 10;  // small enough to stay in the cache between read and write

constexpr const char* accessAclName = "system.posix_acl_access";
constexpr const char* defaultAclName = "system.posix_acl_default";

using Result = Expected<void, PlatformError>;

enum class Side { source, destination };

PlatformError errorFor(int number, Side side) {
    PlatformError error = PlatformError::fromErrno(number);
    int code = 0;
    if (number == ENOENT && side == Side::source) code = PlatformError::readNoSuchFile;
    if ((number == EACCES || number == EPERM) && side == Side::source) code = PlatformError::readNoPermission;
    if ((number == EACCES || number == EPERM || number == EROFS) && side == Side::destination) {
        code = PlatformError::writeNoPermission;
    }
    if (number == EEXIST && side == Side::destination) code = PlatformError::writeFileExists;
    if (code == 0) return error;
    auto cause = std::make_shared<const PlatformError>(error);
    return PlatformError{std::string(PlatformError::fileManagerDomain), code, error.message, cause};
}

Unexpected<PlatformError> fail(int number, Side side) { return Unexpected(errorFor(number, side)); }

Unexpected<PlatformError> cancelled() {
    return Unexpected(
        PlatformError{std::string(PlatformError::fileManagerDomain), PlatformError::userCancelled, "Cancelled", nullptr});
}

bool isDotOrDotDot(std::string_view name) { return name == "." || name == ".."; }

// The names in a held folder but "." and "..", or the errno.
Expected<std::vector<std::string>, int> namesIn(int folderFd) {
    // fdopendir takes ownership of its descriptor; hand it a duplicate.
    const int listingFd = ::dup(folderFd);
    if (listingFd < 0) return Unexpected(errno);
    DIR* listing = ::fdopendir(listingFd);
    if (!listing) {
        const int number = errno;
        ::close(listingFd);
        return Unexpected(number);
    }
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
        if (!isDotOrDotDot(entry->d_name)) names.emplace_back(entry->d_name);
    }
    const int readError = errno;
    ::closedir(listing);
    if (readError != 0) return Unexpected(readError);
    return names;
}

// A name inside a held folder as a path that the kernel resolves through the
// descriptor, for calls without a descriptor form (the l*xattr calls); the
// last component is not followed by those calls.
std::string pathThrough(int folderFd, const std::string& name) {
    return "/proc/self/fd/" + std::to_string(folderFd) + "/" + name;
}

// --- Extended attributes ------------------------------------------------------

// The extended attributes of one item, reached through its open descriptor or,
// for links and special files (which are never opened), by a path whose last
// link is not followed.
class Attributes {
public:
    explicit Attributes(int fd) : m_fd(fd) {}
    explicit Attributes(std::string path) : m_path(std::move(path)) {}

    ssize_t list(char* names, std::size_t size) const {
        return m_fd >= 0 ? ::flistxattr(m_fd, names, size) : ::llistxattr(m_path.c_str(), names, size);
    }
    ssize_t get(const char* name, void* value, std::size_t size) const {
        return m_fd >= 0 ? ::fgetxattr(m_fd, name, value, size) : ::lgetxattr(m_path.c_str(), name, value, size);
    }
    int set(const char* name, const void* value, std::size_t size) const {
        return m_fd >= 0 ? ::fsetxattr(m_fd, name, value, size, 0)
                         : ::lsetxattr(m_path.c_str(), name, value, size, 0);
    }
    int remove(const char* name) const {
        return m_fd >= 0 ? ::fremovexattr(m_fd, name) : ::lremovexattr(m_path.c_str(), name);
    }

private:
    int m_fd = -1;
    std::string m_path;
};

bool isUnsupported(int number) { return number == ENOTSUP || number == EOPNOTSUPP; }

// Reads a list or a value whose size may change between asking and reading.
template <typename Call>
Expected<std::vector<char>, int> readGrowing(Call call) {
    std::vector<char> bytes(256);
    while (true) {
        const ssize_t got = call(bytes.data(), bytes.size());
        if (got >= 0) {
            bytes.resize(static_cast<std::size_t>(got));
            return bytes;
        }
        if (errno != ERANGE) return Unexpected(errno);
        const ssize_t needed = call(nullptr, 0);
        if (needed < 0) return Unexpected(errno);
        bytes.resize(std::max(bytes.size() * 2, static_cast<std::size_t>(needed)));
    }
}

// Copies every extended attribute the process may read and write, POSIX ACLs
// included. A namespace the destination does not support, or one this process
// may not write (trusted.* without privileges), is left out, as nothing could
// hold it there; an access ACL is the exception, as it limits who may read.
// Any other refusal fails the copy, since a dropped attribute is lost data.
// `mayHaveInherited` says the copy was made in a folder with a default ACL:
// an ACL it inherited there that the source does not have is removed, so the
// copy's permissions are the source's.
Result copyAttributes(const Attributes& from, const Attributes& to, bool isFolder, bool mayHaveInherited) {
    auto listed = readGrowing([&](char* names, std::size_t size) { return from.list(names, size); });
    if (!listed) {
        if (isUnsupported(listed.error())) return {};  // the source's file system holds none
        return fail(listed.error(), Side::source);
    }
    bool hasAccessAcl = false;
    bool hasDefaultAcl = false;
    const std::vector<char>& names = *listed;
    for (std::size_t at = 0; at < names.size();) {
        const char* name = names.data() + at;
        const std::size_t length = ::strnlen(name, names.size() - at);
        at += length + 1;
        if (length == 0) continue;
        auto value = readGrowing([&](char* bytes, std::size_t size) { return from.get(name, bytes, size); });
        if (!value) {
            // Gone since it was listed, or a namespace this process may not read.
            if (value.error() == ENODATA || value.error() == EPERM || value.error() == EACCES) continue;
            return fail(value.error(), Side::source);
        }
        if (to.set(name, value->data(), value->size()) != 0) {
            // Without its access ACL the copy's group bits (the ACL's mask)
            // would grant the whole group what only named users had.
            const bool guardsAccess = std::string_view(name) == accessAclName;
            if ((isUnsupported(errno) && !guardsAccess) || errno == EPERM || errno == EACCES) continue;
            return fail(errno, Side::destination);
        }
        hasAccessAcl = hasAccessAcl || std::string_view(name) == accessAclName;
        hasDefaultAcl = hasDefaultAcl || std::string_view(name) == defaultAclName;
    }
    if (mayHaveInherited) {
        for (const auto& [name, kept] : {std::pair{accessAclName, hasAccessAcl}, std::pair{defaultAclName, hasDefaultAcl}}) {
            if (kept || (!isFolder && std::string_view(name) == defaultAclName)) continue;
            if (to.remove(name) != 0 && errno != ENODATA && !isUnsupported(errno)) return fail(errno, Side::destination);
        }
    }
    return {};
}

// Whether a folder holds a default ACL, which items made in it inherit.
bool hasDefaultAcl(int folderFd, const std::string& name) {
    return ::lgetxattr(pathThrough(folderFd, name).c_str(), defaultAclName, nullptr, 0) > 0;
}

// --- File data ----------------------------------------------------------------

// Owner and group are kept where we may set them (as root); otherwise the copy
// belongs to the user who made it, as with any copy. Set before the attributes:
// a change of owner drops file capabilities.
void keepOwner(int fd, const struct stat& status) {
    if (::fchown(fd, status.st_uid, status.st_gid) != 0) {
        // EPERM as an ordinary user: the copy stays ours.
    }
}

// Copies bytes [offset, end) (end < 0: to the end of the file) at the same
// offsets, in the kernel where it can, else through `buffer`.
Result copyRange(int from, int to, off_t offset, off_t end, bool& useCopyRange, std::vector<char>& buffer,
                 const std::stop_token& stop) {
    while (end < 0 || offset < end) {
        if (stop.stop_requested()) return cancelled();
        const std::size_t wanted =
            end < 0 ? chunkBytes : static_cast<std::size_t>(std::min<off_t>(end - offset, static_cast<off_t>(chunkBytes)));
        if (useCopyRange) {
            loff_t in = offset;
            loff_t out = offset;
            const ssize_t copied = ::copy_file_range(from, &in, to, &out, wanted, 0);
            if (copied > 0) {
                offset += copied;
                continue;
            }
            if (copied == 0) return {};  // the end of the file
            if (errno == EINTR) continue;
            if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && !isUnsupported(errno)) {
                return fail(errno, Side::destination);
            }
            useCopyRange = false;  // another file system: read and write
        }
        if (buffer.empty()) buffer.resize(bufferBytes);
        const ssize_t got = ::pread(from, buffer.data(), std::min(wanted, buffer.size()), offset);
        if (got == 0) return {};
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(errno, Side::source);
        }
        for (ssize_t written = 0; written < got;) {
            const ssize_t put = ::pwrite(to, buffer.data() + written, static_cast<std::size_t>(got - written),
                                         offset + written);
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) return fail(put == 0 ? EIO : errno, Side::destination);
            written += put;
        }
        offset += got;
    }
    return {};
}

// Copies only the data extents of a file with holes, so the copy takes no
// more space than its source; the holes stay holes.
Result copyExtents(int from, int to, bool& useCopyRange, std::vector<char>& buffer, const std::stop_token& stop) {
    off_t offset = 0;
    while (true) {
        const off_t data = ::lseek(from, offset, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO) break;  // nothing but a hole up to the end
            return fail(errno, Side::source);
        }
        const off_t hole = ::lseek(from, data, SEEK_HOLE);
        if (hole < 0) return fail(errno, Side::source);
        if (auto copied = copyRange(from, to, data, hole, useCopyRange, buffer, stop); !copied) return copied;
        offset = hole;
    }
    struct stat now{};
    if (::fstat(from, &now) != 0) return fail(errno, Side::source);
    // A hole at the end has no extent: the size makes it.
    if (::ftruncate(to, now.st_size) != 0) return fail(errno, Side::destination);
    return {};
}

Result copyData(int from, int to, const struct stat& status, const std::stop_token& stop) {
    if (status.st_size == 0) return {};
    // A clone shares the blocks, holes included, where the file system allows.
    if (::ioctl(to, FICLONE, from) == 0) return {};
    bool useCopyRange = true;
    std::vector<char> buffer;
    // Fewer blocks than the size needs: there are holes to keep.
    if (status.st_blocks * 512 < status.st_size) return copyExtents(from, to, useCopyRange, buffer, stop);
    return copyRange(from, to, 0, -1, useCopyRange, buffer, stop);
}

// --- The tree -----------------------------------------------------------------

// The identity of an item this copy created, so a failed copy can remove
// exactly what it made and nothing that took the name afterwards.
struct Made {
    dev_t device = 0;
    ino_t inode = 0;
    bool exists = false;
};

struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    friend bool operator==(const Identity&, const Identity&) = default;
};

struct IdentityHash {
    std::size_t operator()(const Identity& identity) const noexcept {
        return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(identity.inode) * 0x9E3779B97F4A7C15ull ^
                                          static_cast<std::uint64_t>(identity.device));
    }
};

Identity identityOf(const struct stat& status) { return Identity{status.st_dev, status.st_ino}; }

// Where the first copy of a file with several names in the source tree lies,
// so its other names become names of that copy.
struct FirstCopy {
    std::string path;  // from the top copy's folder
    Identity copy;
    nlink_t namesLeft = 0;  // names of the source not met yet
};

// One copy of one top item: the state shared by the whole walk.
class TreeCopy {
public:
    TreeCopy(int topFolderFd, const std::stop_token& stop) : m_topFolder(topFolderFd), m_stop(stop) {}

    // `path` is the destination's path from the top folder; `inherits` says
    // the destination folder holds a default ACL.
    Result copyEntry(int sourceFolder, const std::string& sourceName, int destinationFolder,
                     const std::string& destinationName, const std::string& path, bool inherits, Made* made);

private:
    Result linkToFirstCopy(FirstCopy& first, int destinationFolder, const std::string& destinationName);
    Result copyFile(int sourceFolder, const std::string& sourceName, int destinationFolder,
                    const std::string& destinationName, const struct stat& status, bool inherits, Made* made);
    Result copyLink(int sourceFolder, const std::string& sourceName, int destinationFolder,
                    const std::string& destinationName, const struct stat& status, bool inherits, Made* made);
    Result copyFolder(int sourceFolder, const std::string& sourceName, int destinationFolder,
                      const std::string& destinationName, const struct stat& status, const std::string& path,
                      bool inherits, Made* made);
    Result copySpecial(int sourceFolder, const std::string& sourceName, int destinationFolder,
                       const std::string& destinationName, const struct stat& status, bool inherits, Made* made);

    int m_topFolder;
    const std::stop_token& m_stop;
    std::unordered_map<Identity, FirstCopy, IdentityHash> m_firstCopies;
};

void noteMade(Made* made, int folderFd, const std::string& name) {
    struct stat status{};
    if (made && ::fstatat(folderFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        *made = Made{status.st_dev, status.st_ino, true};
    }
}

// Owner, attributes, mode and times of a link or a special file, set by name
// in its held folder without following it.
Result keepMetadataByName(int sourceFolder, const std::string& sourceName, int destinationFolder,
                          const std::string& destinationName, const struct stat& status, bool inherits) {
    if (::fchownat(destinationFolder, destinationName.c_str(), status.st_uid, status.st_gid, AT_SYMLINK_NOFOLLOW) != 0) {
        // Not permitted as an ordinary user; the item stays ours.
    }
    if (auto kept = copyAttributes(Attributes(pathThrough(sourceFolder, sourceName)),
                                   Attributes(pathThrough(destinationFolder, destinationName)), false, inherits);
        !kept) {
        return kept;
    }
    // A link has no mode of its own; a node was made through the umask.
    if (!S_ISLNK(status.st_mode) &&
        ::fchmodat(destinationFolder, destinationName.c_str(), status.st_mode & 07777, AT_SYMLINK_NOFOLLOW) != 0) {
        return fail(errno, Side::destination);
    }
    const timespec times[2] = {status.st_atim, status.st_mtim};
    if (::utimensat(destinationFolder, destinationName.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
        return fail(errno, Side::destination);
    }
    return {};
}

Result TreeCopy::linkToFirstCopy(FirstCopy& first, int destinationFolder, const std::string& destinationName) {
    if (::linkat(m_topFolder, first.path.c_str(), destinationFolder, destinationName.c_str(), 0) != 0) {
        return fail(errno, Side::destination);
    }
    // The path runs through folders of the copy; should one have been swapped
    // meanwhile, the new name would lead elsewhere: take it back.
    struct stat linked{};
    if (::fstatat(destinationFolder, destinationName.c_str(), &linked, AT_SYMLINK_NOFOLLOW) != 0 ||
        identityOf(linked) != first.copy) {
        (void)::unlinkat(destinationFolder, destinationName.c_str(), 0);
        return fail(ESTALE, Side::destination);
    }
    return {};
}

Result TreeCopy::copyEntry(int sourceFolder, const std::string& sourceName, int destinationFolder,
                           const std::string& destinationName, const std::string& path, bool inherits, Made* made) {
    struct stat status{};
    if (::fstatat(sourceFolder, sourceName.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return fail(errno, Side::source);
    if (S_ISDIR(status.st_mode)) {
        return copyFolder(sourceFolder, sourceName, destinationFolder, destinationName, status, path, inherits, made);
    }

    // A name of a file met before in this tree becomes a name of its copy.
    const bool manyNames = status.st_nlink > 1;
    if (manyNames) {
        if (auto first = m_firstCopies.find(identityOf(status)); first != m_firstCopies.end()) {
            if (auto linked = linkToFirstCopy(first->second, destinationFolder, destinationName); !linked) return linked;
            if (--first->second.namesLeft == 0) m_firstCopies.erase(first);
            return {};
        }
    }
    Result copied;
    if (S_ISREG(status.st_mode)) {
        copied = copyFile(sourceFolder, sourceName, destinationFolder, destinationName, status, inherits, made);
    } else if (S_ISLNK(status.st_mode)) {
        copied = copyLink(sourceFolder, sourceName, destinationFolder, destinationName, status, inherits, made);
    } else {
        copied = copySpecial(sourceFolder, sourceName, destinationFolder, destinationName, status, inherits, made);
    }
    if (copied && manyNames) {
        struct stat copy{};
        if (::fstatat(destinationFolder, destinationName.c_str(), &copy, AT_SYMLINK_NOFOLLOW) != 0) {
            return fail(errno, Side::destination);
        }
        m_firstCopies.emplace(identityOf(status), FirstCopy{path, identityOf(copy), status.st_nlink - 1});
    }
    return copied;
}

Result TreeCopy::copyFile(int sourceFolder, const std::string& sourceName, int destinationFolder,
                          const std::string& destinationName, const struct stat& status, bool inherits, Made* made) {
    FileDescriptor from(::openat(sourceFolder, sourceName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (from.get() < 0) return fail(errno, Side::source);
    struct stat opened{};
    if (::fstat(from.get(), &opened) != 0) return fail(errno, Side::source);
    if (opened.st_dev != status.st_dev || opened.st_ino != status.st_ino) return fail(ENOENT, Side::source);
    // Private until the data and mode are in place.
    FileDescriptor to(::openat(destinationFolder, destinationName.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (to.get() < 0) return fail(errno, Side::destination);
    noteMade(made, destinationFolder, destinationName);
    if (auto copied = copyData(from.get(), to.get(), opened, m_stop); !copied) return copied;
    keepOwner(to.get(), opened);
    if (auto kept = copyAttributes(Attributes(from.get()), Attributes(to.get()), false, inherits); !kept) return kept;
    // After the attributes: an ACL set there leaves the group bits to the mode.
    if (::fchmod(to.get(), opened.st_mode & 07777) != 0) return fail(errno, Side::destination);
    const timespec times[2] = {opened.st_atim, opened.st_mtim};
    if (::futimens(to.get(), times) != 0) return fail(errno, Side::destination);
    return {};
}

Result TreeCopy::copyLink(int sourceFolder, const std::string& sourceName, int destinationFolder,
                          const std::string& destinationName, const struct stat& status, bool inherits, Made* made) {
    std::vector<char> target(static_cast<std::size_t>(status.st_size > 0 ? status.st_size : 255) + 1);
    while (true) {
        const ssize_t length = ::readlinkat(sourceFolder, sourceName.c_str(), target.data(), target.size());
        if (length < 0) return fail(errno, Side::source);
        if (static_cast<std::size_t>(length) < target.size()) {
            target[static_cast<std::size_t>(length)] = '\0';
            break;
        }
        target.resize(target.size() * 2);  // the link grew since it was examined
    }
    if (::symlinkat(target.data(), destinationFolder, destinationName.c_str()) != 0) {
        return fail(errno, Side::destination);
    }
    noteMade(made, destinationFolder, destinationName);
    return keepMetadataByName(sourceFolder, sourceName, destinationFolder, destinationName, status, inherits);
}

Result TreeCopy::copyFolder(int sourceFolder, const std::string& sourceName, int destinationFolder,
                            const std::string& destinationName, const struct stat& status, const std::string& path,
                            bool inherits, Made* made) {
    FileDescriptor from(::openat(sourceFolder, sourceName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (from.get() < 0) return fail(errno, Side::source);
    struct stat opened{};
    if (::fstat(from.get(), &opened) != 0) return fail(errno, Side::source);
    if (opened.st_dev != status.st_dev || opened.st_ino != status.st_ino) return fail(ENOENT, Side::source);
    if (::mkdirat(destinationFolder, destinationName.c_str(), 0700) != 0) return fail(errno, Side::destination);
    noteMade(made, destinationFolder, destinationName);
    FileDescriptor to(::openat(destinationFolder, destinationName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (to.get() < 0) return fail(errno, Side::destination);

    // The folder's own attributes come last, so until then it holds a
    // default ACL only when it inherited one.
    const auto names = namesIn(from.get());
    if (!names) return fail(names.error(), Side::source);
    for (const std::string& name : *names) {
        if (m_stop.stop_requested()) return cancelled();
        if (auto copied = copyEntry(from.get(), name, to.get(), name, path + "/" + name, inherits, nullptr); !copied) {
            return copied;
        }
    }
    keepOwner(to.get(), opened);
    if (auto kept = copyAttributes(Attributes(from.get()), Attributes(to.get()), true, inherits); !kept) return kept;
    if (::fchmod(to.get(), opened.st_mode & 07777) != 0) return fail(errno, Side::destination);
    // Last, so writing the children does not change the copied modification time.
    const timespec times[2] = {opened.st_atim, opened.st_mtim};
    if (::futimens(to.get(), times) != 0) return fail(errno, Side::destination);
    return {};
}

Result TreeCopy::copySpecial(int sourceFolder, const std::string& sourceName, int destinationFolder,
                             const std::string& destinationName, const struct stat& status, bool inherits, Made* made) {
    if (S_ISSOCK(status.st_mode)) return fail(ENOTSUP, Side::source);  // a socket has no content to copy
    if (::mknodat(destinationFolder, destinationName.c_str(), (status.st_mode & S_IFMT) | 0600, status.st_rdev) != 0) {
        return fail(errno, Side::destination);
    }
    noteMade(made, destinationFolder, destinationName);
    return keepMetadataByName(sourceFolder, sourceName, destinationFolder, destinationName, status, inherits);
}

// Copies the top item and, when that fails after the item was created, removes
// what this copy made, as long as the name still holds it: a half-made copy is
// of no use to anyone and would take space under a hidden name.
Result copyTop(int sourceFolder, const std::string& sourceName, int destinationFolder,
               const std::string& destinationName, const std::stop_token& stop) {
    Made made;
    TreeCopy tree(destinationFolder, stop);
    Result result = tree.copyEntry(sourceFolder, sourceName, destinationFolder, destinationName, destinationName,
                                   hasDefaultAcl(destinationFolder, "."), &made);
    if (result || !made.exists) return result;
    struct stat now{};
    if (::fstatat(destinationFolder, destinationName.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        now.st_dev == made.device && now.st_ino == made.inode) {
        (void)FileCopier::removeTreeAt(destinationFolder, destinationName, true);
    }
    return result;
}

// Splits an absolute path into its parent folder (opened) and last name.
Expected<std::pair<int, std::string>, PlatformError> openParent(const std::string& path, Side side) {
    if (path.empty() || path.front() != '/') return fail(EINVAL, side);
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    const auto slash = trimmed.find_last_of('/');
    std::string parent = slash == 0 ? "/" : trimmed.substr(0, slash);
    std::string name = trimmed.substr(slash + 1);
    if (name.empty() || isDotOrDotDot(name)) return fail(EINVAL, side);
    const int fd = ::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fail(errno, side);
    return std::pair<int, std::string>{fd, std::move(name)};
}

// Removes `name`, whose status is `status`, with everything below it; folders
// on another device than `device` are not entered. Gives 0 or the errno.
int removeTreeBelow(int folderFd, const std::string& name, const struct stat& status, dev_t device,
                    bool openUpFolders) {
    if (!S_ISDIR(status.st_mode)) return ::unlinkat(folderFd, name.c_str(), 0) == 0 ? 0 : errno;
    if (status.st_dev != device) return EXDEV;
    FileDescriptor held(::openat(folderFd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!held.isOpen()) return errno;
    struct stat opened{};
    if (::fstat(held.get(), &opened) != 0) return errno;
    if (opened.st_dev != status.st_dev || opened.st_ino != status.st_ino) return ENOENT;  // swapped since the look
    // Through the held descriptor, so that nothing swapped in is touched.
    if (openUpFolders && (opened.st_mode & S_IRWXU) != S_IRWXU &&
        ::chmod(("/proc/self/fd/" + std::to_string(held.get())).c_str(), S_IRWXU) != 0) {
        return errno;
    }
    FileDescriptor folder(::openat(held.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.isOpen()) return errno;
    held = FileDescriptor();  // one descriptor per level is enough on the way down
    const auto names = namesIn(folder.get());
    if (!names) return names.error();
    for (const std::string& child : *names) {
        struct stat childStatus{};
        if (::fstatat(folder.get(), child.c_str(), &childStatus, AT_SYMLINK_NOFOLLOW) != 0) return errno;
        const int failure = removeTreeBelow(folder.get(), child, childStatus, device, openUpFolders);
        if (failure != 0) return failure;
    }
    return ::unlinkat(folderFd, name.c_str(), AT_REMOVEDIR) == 0 ? 0 : errno;
}

// Adds the allocated bytes of `name` and everything below it, each file with
// several names once.
void addAllocatedBytes(int folderFd, const std::string& name, std::unordered_set<Identity, IdentityHash>& counted,
                       std::uint64_t& total) {
    struct stat status{};
    if (::fstatat(folderFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (!S_ISDIR(status.st_mode) && status.st_nlink > 1 && !counted.insert(identityOf(status)).second) return;
    total += static_cast<std::uint64_t>(status.st_blocks) * 512;
    if (!S_ISDIR(status.st_mode)) return;
    FileDescriptor folder(::openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.isOpen()) return;
    const auto names = namesIn(folder.get());
    if (!names) return;
    for (const std::string& child : *names) addAllocatedBytes(folder.get(), child, counted, total);
}

}  // namespace

Result FileCopier::copyAt(int sourceFolderFd, const std::string& sourceName, int destinationFolderFd,
                          const std::string& destinationName, const std::stop_token& stop) {
    if (sourceName.empty() || destinationName.empty() || sourceName.find('/') != std::string::npos ||
        destinationName.find('/') != std::string::npos) {
        return fail(EINVAL, Side::source);
    }
    return copyTop(sourceFolderFd, sourceName, destinationFolderFd, destinationName, stop);
}

Result FileCopier::copy(const std::string& sourcePath, const std::string& destinationPath,
                        const std::stop_token& stop) {
    auto source = openParent(sourcePath, Side::source);
    if (!source) return Unexpected(source.error());
    FileDescriptor sourceFolder(source->first);
    auto destination = openParent(destinationPath, Side::destination);
    if (!destination) return Unexpected(destination.error());
    FileDescriptor destinationFolder(destination->first);
    return copyTop(sourceFolder.get(), source->second, destinationFolder.get(), destination->second, stop);
}

std::uint64_t FileCopier::allocatedBytesAt(int folderFd, const std::string& name) {
    std::unordered_set<Identity, IdentityHash> counted;
    std::uint64_t total = 0;
    if (!name.empty() && !isDotOrDotDot(name) && name.find('/') == std::string::npos) {
        addAllocatedBytes(folderFd, name, counted, total);
    }
    return total;
}

Result FileCopier::removeOwnItemAt(int folderFd, const std::string& name) {
    // A copy keeps its source's modes, and a read-only folder refuses to give
    // up its entries; ours may be opened up.
    if (const int failure = removeTreeAt(folderFd, name, true); failure != 0) return fail(failure, Side::destination);
    return {};
}

int FileCopier::removeTreeAt(int folderFd, const std::string& name, bool openUpFolders) {
    if (name.empty() || isDotOrDotDot(name) || name.find('/') != std::string::npos) return EINVAL;
    struct stat status{};
    if (::fstatat(folderFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    return removeTreeBelow(folderFd, name, status, status.st_dev, openUpFolders);
}

}  // namespace kestrune
