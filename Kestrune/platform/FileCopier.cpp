#include "Kestrune/platform/FileCopier.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

#include "Kestrune/platform/FileDescriptor.hpp"

namespace kestrune {
namespace {

// Bounded so a huge file does not hold the kernel in one call and a stop
// request is seen between chunks.
constexpr std::size_t chunkBytes = 16u << 20;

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

Result keepTimes(int folderFd, const std::string& name, const struct stat& status) {
    const timespec times[2] = {status.st_atim, status.st_mtim};
    if (::utimensat(folderFd, name.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) return fail(errno, Side::destination);
    return {};
}

// Owner and group are kept where we may set them (as root); otherwise the copy
// belongs to the user who made it, as with any copy.
void keepOwner(int fd, const struct stat& status) {
    if (::fchown(fd, status.st_uid, status.st_gid) != 0) {
        // EPERM as an ordinary user: the copy stays ours.
    }
}

Result copyData(int from, int to, const struct stat& status, const std::stop_token& stop) {
    if (status.st_size > 0 && ::ioctl(to, FICLONE, from) == 0) return {};
    bool useCopyRange = true;
    std::vector<char> buffer;
    while (true) {
        if (stop.stop_requested()) return Unexpected(PlatformError{std::string(PlatformError::fileManagerDomain),
                                                                   PlatformError::userCancelled, "Cancelled", nullptr});
        if (useCopyRange) {
            const ssize_t copied = ::copy_file_range(from, nullptr, to, nullptr, chunkBytes, 0);
            if (copied > 0) continue;
            if (copied == 0) return {};
            if (errno == EINTR) continue;
            if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) {
                return fail(errno, Side::destination);
            }
            useCopyRange = false;  // fall back to reading and writing
        }
        if (buffer.empty()) buffer.resize(1u << 20);
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got == 0) return {};
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(errno, Side::source);
        }
        if (!writeAll(to, std::string_view(buffer.data(), static_cast<std::size_t>(got)))) {
            return fail(errno, Side::destination);
        }
    }
}

// The identity of an item this copy created, so a failed copy can remove
// exactly what it made and nothing that took the name afterwards.
struct Made {
    dev_t device = 0;
    ino_t inode = 0;
    bool exists = false;
};

void noteMade(Made* made, int folderFd, const std::string& name) {
    struct stat status{};
    if (made && ::fstatat(folderFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        *made = Made{status.st_dev, status.st_ino, true};
    }
}

Result copyEntry(int sourceFolder, const std::string& sourceName, int destinationFolder,
                 const std::string& destinationName, const std::stop_token& stop, Made* made = nullptr);

Result copyFile(int sourceFolder, const std::string& sourceName, int destinationFolder,
                const std::string& destinationName, const struct stat& status, const std::stop_token& stop,
                Made* made) {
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
    if (auto copied = copyData(from.get(), to.get(), opened, stop); !copied) return copied;
    keepOwner(to.get(), opened);
    if (::fchmod(to.get(), opened.st_mode & 07777) != 0) return fail(errno, Side::destination);
    const timespec times[2] = {opened.st_atim, opened.st_mtim};
    if (::futimens(to.get(), times) != 0) return fail(errno, Side::destination);
    return {};
}

Result copyLink(int sourceFolder, const std::string& sourceName, int destinationFolder,
                const std::string& destinationName, const struct stat& status, Made* made) {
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
    if (::fchownat(destinationFolder, destinationName.c_str(), status.st_uid, status.st_gid, AT_SYMLINK_NOFOLLOW) != 0) {
        // Not permitted as an ordinary user; the link stays ours.
    }
    return keepTimes(destinationFolder, destinationName, status);
}

Result copyFolder(int sourceFolder, const std::string& sourceName, int destinationFolder,
                  const std::string& destinationName, const struct stat& status, const std::stop_token& stop,
                  Made* made) {
    FileDescriptor from(::openat(sourceFolder, sourceName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (from.get() < 0) return fail(errno, Side::source);
    struct stat opened{};
    if (::fstat(from.get(), &opened) != 0) return fail(errno, Side::source);
    if (opened.st_dev != status.st_dev || opened.st_ino != status.st_ino) return fail(ENOENT, Side::source);
    if (::mkdirat(destinationFolder, destinationName.c_str(), 0700) != 0) return fail(errno, Side::destination);
    noteMade(made, destinationFolder, destinationName);
    FileDescriptor to(::openat(destinationFolder, destinationName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (to.get() < 0) return fail(errno, Side::destination);

    const auto names = namesIn(from.get());
    if (!names) return fail(names.error(), Side::source);
    for (const std::string& name : *names) {
        if (stop.stop_requested()) {
            return Unexpected(PlatformError{std::string(PlatformError::fileManagerDomain),
                                            PlatformError::userCancelled, "Cancelled", nullptr});
        }
        if (auto copied = copyEntry(from.get(), name, to.get(), name, stop); !copied) return copied;
    }
    keepOwner(to.get(), opened);
    if (::fchmod(to.get(), opened.st_mode & 07777) != 0) return fail(errno, Side::destination);
    // Last, so writing the children does not change the copied modification time.
    const timespec times[2] = {opened.st_atim, opened.st_mtim};
    if (::futimens(to.get(), times) != 0) return fail(errno, Side::destination);
    return {};
}

Result copySpecial(int destinationFolder, const std::string& destinationName, const struct stat& status,
                   Made* made) {
    if (S_ISSOCK(status.st_mode)) return fail(ENOTSUP, Side::source);  // a socket has no content to copy
    if (::mknodat(destinationFolder, destinationName.c_str(), status.st_mode, status.st_rdev) != 0) {
        return fail(errno, Side::destination);
    }
    noteMade(made, destinationFolder, destinationName);
    return keepTimes(destinationFolder, destinationName, status);
}

Result copyEntry(int sourceFolder, const std::string& sourceName, int destinationFolder,
                 const std::string& destinationName, const std::stop_token& stop, Made* made) {
    struct stat status{};
    if (::fstatat(sourceFolder, sourceName.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return fail(errno, Side::source);
    if (S_ISREG(status.st_mode)) {
        return copyFile(sourceFolder, sourceName, destinationFolder, destinationName, status, stop, made);
    }
    if (S_ISLNK(status.st_mode)) return copyLink(sourceFolder, sourceName, destinationFolder, destinationName, status, made);
    if (S_ISDIR(status.st_mode)) {
        return copyFolder(sourceFolder, sourceName, destinationFolder, destinationName, status, stop, made);
    }
    return copySpecial(destinationFolder, destinationName, status, made);
}

// Copies the top item and, when that fails after the item was created, removes
// what this copy made, as long as the name still holds it: a half-made copy is
// of no use to anyone and would take space under a hidden name.
Result copyTop(int sourceFolder, const std::string& sourceName, int destinationFolder,
               const std::string& destinationName, const std::stop_token& stop) {
    Made made;
    Result result = copyEntry(sourceFolder, sourceName, destinationFolder, destinationName, stop, &made);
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
