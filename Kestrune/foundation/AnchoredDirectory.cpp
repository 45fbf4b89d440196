#include "Kestrune/foundation/AnchoredDirectory.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "Kestrune/foundation/DeviceNumber.hpp"
#include "Kestrune/foundation/PlatformError.hpp"
#include "Kestrune/foundation/Uuid.hpp"

namespace kestrune {
namespace {

constexpr int folderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

ItemKey keyOf(const struct stat& status) {
    return ItemKey{static_cast<std::int32_t>(deviceNumber(status.st_dev)),
                   static_cast<std::uint64_t>(status.st_ino)};
}

// Opens an absolute path with no symbolic link anywhere on the way; the errno
// on failure. openat2 does it in one call; otherwise each component is
// opened in turn, refusing links.
int openWithoutLinks(const std::string& path, int& fd) {
    struct open_how how{};
    how.flags = folderFlags;
    how.resolve = RESOLVE_NO_SYMLINKS;
    const long result = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
    if (result >= 0) {
        fd = static_cast<int>(result);
        return 0;
    }
    // Without openat2 (an older kernel, or a sandbox filter that answers
    // unknown calls with EPERM) the walk gives the same guarantee; a real
    // refusal shows up again there.
    if (errno != ENOSYS && errno != EPERM) return errno;
    return AnchoredDirectoryDetail::openFolderByComponents(path, fd);
}

AnchoredDirectoryError failure(AnchoredDirectoryError::Kind kind, const std::string& path,
                               std::string message = {}) {
    return AnchoredDirectoryError{kind, path, std::move(message)};
}

}  // namespace

int AnchoredDirectoryDetail::openFolderByComponents(const std::string& path, int& fd) {
    int current = ::open("/", folderFlags);
    if (current < 0) return errno;
    std::size_t start = 1;
    while (start < path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) {
            const std::string component = path.substr(start, end - start);
            // O_DIRECTORY with O_NOFOLLOW fails on a link instead of opening it.
            const int next = ::openat(current, component.c_str(), folderFlags | O_NOFOLLOW);
            const int error = errno;
            ::close(current);
            if (next < 0) return error;
            current = next;
        }
        start = end + 1;
    }
    fd = current;
    return 0;
}

Expected<AnchoredDirectory, AnchoredDirectoryError> AnchoredDirectory::open(
    const std::string& path, const std::optional<ItemKey>& expectedKey) {
    using Kind = AnchoredDirectoryError::Kind;
    int fd = -1;
    // A path with no link on the way is its own resolved form: open it as it
    // is. Any failure there, a link among them, takes the resolving way.
    if (!path.starts_with('/') || openWithoutLinks(path, fd) != 0) {
        char* resolved = ::realpath(path.c_str(), nullptr);
        if (!resolved) return Unexpected(failure(Kind::changedDuringOperation, path));
        const std::string resolvedPath(resolved);
        std::free(resolved);

        if (const int error = openWithoutLinks(resolvedPath, fd); error != 0) {
            const bool refused = error == EACCES || error == EPERM;
            return Unexpected(failure(refused ? Kind::permissionDenied : Kind::changedDuringOperation, path));
        }
    }
    return held(fd, path, expectedKey);
}

Expected<AnchoredDirectory, AnchoredDirectoryError> AnchoredDirectory::openAsNamed(const std::string& path) {
    using Kind = AnchoredDirectoryError::Kind;
    int fd = -1;
    if (!path.starts_with('/')) return Unexpected(failure(Kind::changedDuringOperation, path));
    if (const int error = openWithoutLinks(path, fd); error != 0) {
        const bool refused = error == EACCES || error == EPERM;
        return Unexpected(failure(refused ? Kind::permissionDenied : Kind::changedDuringOperation, path));
    }
    return held(fd, path, std::nullopt);
}

Expected<AnchoredDirectory, AnchoredDirectoryError> AnchoredDirectory::held(
    int fd, const std::string& path, const std::optional<ItemKey>& expectedKey) {
    using Kind = AnchoredDirectoryError::Kind;
    AnchoredDirectory folder(fd, ItemKey{});  // owns fd from here, so every exit closes it

    // An O_PATH descriptor opens without search permission on the folder
    // itself; looking up "." through it asks for exactly that permission.
    if (::faccessat(fd, ".", X_OK, AT_EACCESS) != 0) {
        const int error = errno;
        const bool refused = error == EACCES || error == EPERM;
        return Unexpected(failure(refused ? Kind::permissionDenied : Kind::changedDuringOperation, path));
    }
    struct stat status{};
    if (::fstat(fd, &status) != 0) return Unexpected(failure(Kind::changedDuringOperation, path));
    folder.m_key = keyOf(status);
    if (expectedKey && *expectedKey != folder.m_key) {
        return Unexpected(failure(Kind::changedDuringOperation, path));
    }
    return folder;
}

AnchoredDirectory::AnchoredDirectory(AnchoredDirectory&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_key(other.m_key) {}

AnchoredDirectory& AnchoredDirectory::operator=(AnchoredDirectory&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_key = other.m_key;
    }
    return *this;
}

AnchoredDirectory::~AnchoredDirectory() {
    if (m_fd >= 0) ::close(m_fd);
}

DescriptorTable::DescriptorTable() : m_fd(::open("/proc/self/fd", O_PATH | O_DIRECTORY | O_CLOEXEC)) {}

DescriptorTable::~DescriptorTable() {
    if (m_fd >= 0) ::close(m_fd);
}

std::optional<std::string> AnchoredDirectory::currentPath() const { return confirmed(nameThrough(-1)); }

std::optional<std::string> AnchoredDirectory::currentPath(const DescriptorTable& table) const {
    return confirmed(reportedPath(table));
}

std::optional<std::string> AnchoredDirectory::confirmed(std::optional<std::string> name) const {
    if (!name || !isAt(*name)) return std::nullopt;
    return name;
}

std::optional<std::string> AnchoredDirectory::reportedPath(const DescriptorTable& table) const {
    return nameThrough(table.fd());
}

std::optional<std::string> AnchoredDirectory::nameThrough(int tableFd) const {
    // Read on the stack: asked at every change, where a page-sized string
    // made and cleared each time would cost more than the call.
    char read[PATH_MAX + 1];
    ssize_t length = -1;
    if (tableFd >= 0) {
        char entry[16];
        std::snprintf(entry, sizeof entry, "%d", m_fd);
        length = ::readlinkat(tableFd, entry, read, sizeof read);
    } else {
        char link[32];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", m_fd);
        length = ::readlink(link, read, sizeof read);
    }
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof read) return std::nullopt;
    return std::string(read, static_cast<std::size_t>(length));
}

bool AnchoredDirectory::isAt(const std::string& path) const {
    // A removed folder's name, or one outside our root, is trusted only
    // while it leads back to this very folder.
    if (path.empty() || path.front() != '/') return false;
    struct stat status{};
    return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && keyOf(status) == m_key;
}

Expected<FileStat, int> AnchoredDirectory::statusOf(const std::string& name) const {
    return FileStat::readAt(m_fd, name.c_str());
}

bool AnchoredDirectory::holds(const std::string& name, const ItemKey& key) const {
    const auto status = statusOf(name);
    return status && ItemKey::of(*status) == key;
}

Expected<void, AnchoredDirectoryError> AnchoredDirectory::makeDirectory(const std::string& name) const {
    using Kind = AnchoredDirectoryError::Kind;
    if (::mkdirat(m_fd, name.c_str(), 0777) == 0) return {};
    const int error = errno;
    switch (error) {
        case EPERM:
        case EACCES: return Unexpected(failure(Kind::permissionDenied, name));
        case EEXIST: return Unexpected(failure(Kind::destinationExists, name));
        default: return Unexpected(failure(Kind::underlying, name, PlatformError::fromErrno(error).message));
    }
}

std::string temporaryItemName(std::string_view name, std::string_view purpose) {
    constexpr std::size_t longestName = 255;
    const std::string prefix = std::string(temporaryItemPrefix) + std::string(purpose) + "-" +
                               Uuid::random().string().substr(0, 8) + "-";
    std::string kept(name);
    while (prefix.size() + kept.size() > longestName && !kept.empty()) {
        // Drop one whole character: its continuation bytes, then its lead byte.
        std::size_t drop = 1;
        while (drop < 4 && drop < kept.size() &&
               (static_cast<unsigned char>(kept[kept.size() - drop]) & 0xC0) == 0x80) {
            ++drop;
        }
        if ((static_cast<unsigned char>(kept[kept.size() - drop]) & 0xC0) == 0x80) drop = 1;
        kept.resize(kept.size() - drop);
    }
    return prefix + kept;
}

}  // namespace kestrune
