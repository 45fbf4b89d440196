#include "Kestrune/fileops/FreedesktopTrash.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>
#include <utility>

#include "Kestrune/fileops/TrashTopFolder.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Kestrune/platform/FileDescriptor.hpp"
#include "Kestrune/foundation/MountTable.hpp"
#include "Kestrune/foundation/StandardFolders.hpp"

namespace kestrune {
namespace {

constexpr std::string_view infoSuffix = ".trashinfo";
constexpr std::size_t maximumNameBytes = 255;
constexpr int maximumNameAttempts = 100000;

PlatformError posixError(int number) { return PlatformError::fromErrno(number); }

// Errors shaped as the file manager reports them, wrapping the errno behind them.
PlatformError wrappedError(int code, int number, std::string message) {
    return PlatformError{std::string(PlatformError::fileManagerDomain), code, std::move(message),
                         std::make_shared<const PlatformError>(posixError(number))};
}

PlatformError noUsableTrash(int number) {
    return wrappedError(PlatformError::featureUnsupported, number,
                            "The file system has no Trash that can take the item.");
}

std::string joined(std::string_view folder, std::string_view name) {
    std::string result(folder);
    if (result.empty() || result.back() != '/') result += '/';
    result += name;
    return result;
}

std::optional<std::string> descriptorPath(int fd) {
    char buffer[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(link.c_str(), buffer, sizeof buffer - 1);
    if (length <= 0 || buffer[0] != '/') return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(length));
}

// The real path of the deepest part of `path` that exists: the data home may
// not have been made yet, but the file system it will live on already has.
std::optional<std::string> deepestExistingRealPath(std::string path) {
    for (;;) {
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            std::string result(real);
            std::free(real);
            return result;
        }
        const auto slash = path.find_last_of('/');
        if (path == "/" || slash == std::string::npos) return std::nullopt;
        path = slash == 0 ? std::string("/") : path.substr(0, slash);
    }
}

// Makes each missing folder of an absolute path, private to the user as the
// base-directory rules ask for the data home.
int makeFolders(const std::string& path) {
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = slash == std::string::npos ? path : path.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return errno;
        if (slash == std::string::npos) return 0;
    }
}

struct OpenTrash {
    FileDescriptor files;
    FileDescriptor info;
    std::string folder;                 // holds files/ and info/
    std::optional<std::string> topdir;  // a volume's own Trash stores paths relative to it
};

// Opens (making them when missing) files/ and info/ of a trash folder.
Expected<OpenTrash, int> openTrashContents(FileDescriptor trash, std::string folder, bool followLinks) {
    OpenTrash result;
    result.folder = std::move(folder);
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW);
    for (auto [name, target] : {std::pair{"files", &result.files}, std::pair{"info", &result.info}}) {
        if (::mkdirat(trash.get(), name, 0700) != 0 && errno != EEXIST) return Unexpected(errno);
        FileDescriptor fd(::openat(trash.get(), name, flags));
        if (!fd.isOpen()) return Unexpected(errno);
        *target = std::move(fd);
    }
    return result;
}

Expected<OpenTrash, PlatformError> openHomeTrash(const std::string& dataHome) {
    if (const int failure = makeFolders(dataHome); failure != 0) return Unexpected(noUsableTrash(failure));
    FileDescriptor home(::open(dataHome.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!home.isOpen()) return Unexpected(noUsableTrash(errno));
    if (::mkdirat(home.get(), "Trash", 0700) != 0 && errno != EEXIST) return Unexpected(noUsableTrash(errno));
    // The home Trash is the user's own folder: a link they made to it is honoured.
    FileDescriptor trash(::openat(home.get(), "Trash", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!trash.isOpen()) return Unexpected(noUsableTrash(errno));
    auto opened = openTrashContents(std::move(trash), joined(dataHome, "Trash"), true);
    if (!opened) return Unexpected(noUsableTrash(opened.error()));
    return std::move(*opened);
}

// A folder that other users cannot have planted: a real folder (never a link)
// owned by us.
bool isOwnFolder(int fd) {
    struct stat status {};
    return ::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::getuid();
}

Expected<OpenTrash, PlatformError> openVolumeTrash(const std::string& topdir) {
    FileDescriptor top(::open(topdir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!top.isOpen()) return Unexpected(noUsableTrash(errno));
    const std::string uid = std::to_string(::getuid());

    // The administrator's shared .Trash: only a real folder with the sticky
    // bit, so that users cannot take each other's folders in it.
    FileDescriptor shared(::openat(top.get(), ".Trash", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat sharedStatus {};
    if (shared.isOpen() && ::fstat(shared.get(), &sharedStatus) == 0 && S_ISDIR(sharedStatus.st_mode) &&
        (sharedStatus.st_mode & S_ISVTX) != 0) {
        if (::mkdirat(shared.get(), uid.c_str(), 0700) == 0 || errno == EEXIST) {
            FileDescriptor own(::openat(shared.get(), uid.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (own.isOpen() && isOwnFolder(own.get())) {
                auto opened = openTrashContents(std::move(own), joined(joined(topdir, ".Trash"), uid), false);
                if (opened) {
                    opened->topdir = topdir;
                    return std::move(*opened);
                }
            }
        }
    }

    const std::string privateName = ".Trash-" + uid;
    if (::mkdirat(top.get(), privateName.c_str(), 0700) != 0 && errno != EEXIST) {
        return Unexpected(noUsableTrash(errno));
    }
    FileDescriptor own(::openat(top.get(), privateName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!own.isOpen()) return Unexpected(noUsableTrash(errno == ELOOP ? ENOTDIR : errno));
    if (!isOwnFolder(own.get())) return Unexpected(noUsableTrash(EPERM));
    auto opened = openTrashContents(std::move(own), joined(topdir, privateName), false);
    if (!opened) return Unexpected(noUsableTrash(opened.error()));
    opened->topdir = topdir;
    return std::move(*opened);
}

void trimLastCharacter(std::string& text) {
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();
    if (!text.empty()) text.pop_back();
}

// The attempt-th name for the item in the Trash ("a.txt", "a 2.txt", ...),
// short enough that its info file's name fits the file system's limit.
std::string trashName(std::string_view name, int attempt) {
    std::string stem(name);
    std::string extension;
    if (const auto dot = name.find_last_of('.'); dot != std::string_view::npos && dot > 0 && dot + 1 < name.size()) {
        stem = std::string(name.substr(0, dot));
        extension = std::string(name.substr(dot));
    }
    std::string counter;
    if (attempt > 1) counter.append(" ").append(std::to_string(attempt));
    const std::size_t limit = maximumNameBytes - infoSuffix.size();
    while (!stem.empty() && stem.size() + counter.size() + extension.size() > limit) trimLastCharacter(stem);
    std::string result = stem + counter + extension;
    while (result.size() > limit) trimLastCharacter(result);
    return result;
}

std::string deletionDate() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

}  // namespace

PlatformError fileManagerError(int number) {
    switch (number) {
        case ENOENT: return wrappedError(PlatformError::noSuchFile, number, "The item doesn’t exist.");
        case EACCES:
        case EPERM:
            return wrappedError(PlatformError::writeNoPermission, number,
                                    "You don’t have permission to change the item.");
        default: return posixError(number);
    }
}

std::string trashInfoContents(std::string_view storedPath) {
    return "[Trash Info]\nPath=" + percentEncodedTrashPath(storedPath) + "\nDeletionDate=" + deletionDate() + "\n";
}

std::string percentEncodedTrashPath(std::string_view path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        const bool keep = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                          (byte >= '0' && byte <= '9') || std::string_view("/-_.!~*'()").find(c) != std::string_view::npos;
        if (keep) {
            out += c;
        } else {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0xF];
        }
    }
    return out;
}

Expected<std::string, PlatformError> moveToFreedesktopTrash(int folderFd, const std::string& name,
                                                            const TrashLocations& locations) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        return Unexpected(posixError(EINVAL));
    }
    // The folder is the caller's, held since its checks: the item is looked
    // up and renamed through it, never through a path that could lead elsewhere.
    struct stat item {};
    if (::fstatat(folderFd, name.c_str(), &item, AT_SYMLINK_NOFOLLOW) != 0) return Unexpected(fileManagerError(errno));
    const auto folderReal = descriptorPath(folderFd);
    if (!folderReal) return Unexpected(fileManagerError(ENOENT));

    struct stat folderStatus {};
    if (::fstat(folderFd, &folderStatus) != 0) return Unexpected(fileManagerError(errno));
    // The home Trash takes what lies on the data home's own mount and device;
    // anything else goes to the Trash of its top folder, since a rename cannot
    // cross mounts or devices and the item is never copied instead.
    const std::optional<std::string> dataHome = locations.dataHome ? locations.dataHome : StandardFolders::dataHome();
    const std::optional<std::string> dataHomeReal = dataHome ? deepestExistingRealPath(*dataHome) : std::nullopt;
    const TrashDestination destination =
        chooseTrash(*folderReal, folderStatus.st_dev, dataHomeReal, readMountInfo(locations.mountTable));
    Expected<OpenTrash, PlatformError> trash = destination.homeTrash ? openHomeTrash(*dataHome)
                                               : destination.topFolder
                                                   ? openVolumeTrash(*destination.topFolder)
                                                   : Expected<OpenTrash, PlatformError>(Unexpected(noUsableTrash(ENOENT)));
    if (!trash) return Unexpected(std::move(trash.error()));

    std::string original = joined(*folderReal, name);
    if (trash->topdir && PathUtilities::isWithinStandardPath(original, *trash->topdir, true)) {
        original = *trash->topdir == "/" ? original.substr(1) : original.substr(trash->topdir->size() + 1);
    }
    const std::string info = trashInfoContents(original);

    for (int attempt = 1; attempt <= maximumNameAttempts; ++attempt) {
        const std::string candidate = trashName(name, attempt);
        if (candidate.empty()) return Unexpected(posixError(ENAMETOOLONG));
        struct stat taken {};
        if (::fstatat(trash->files.get(), candidate.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0) continue;
        const std::string infoName = candidate + std::string(infoSuffix);
        FileDescriptor infoFile(::openat(trash->info.get(), infoName.c_str(),
                                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!infoFile.isOpen()) {
            if (errno == EEXIST) continue;
            return Unexpected(noUsableTrash(errno));
        }
        const bool written = writeAll(infoFile.get(), info);
        const int writeFailure = errno;
        infoFile = FileDescriptor();
        if (!written) {
            ::unlinkat(trash->info.get(), infoName.c_str(), 0);
            return Unexpected(posixError(writeFailure));
        }
        if (locations.beforeRename) locations.beforeRename(trash->files.get(), candidate);
        if (::renameat2(folderFd, name.c_str(), trash->files.get(), candidate.c_str(), RENAME_NOREPLACE) == 0) {
            return joined(joined(trash->folder, "files"), candidate);
        }
        const int renameFailure = errno;
        ::unlinkat(trash->info.get(), infoName.c_str(), 0);
        if (renameFailure == EEXIST) continue;  // taken since the look above
        if (renameFailure == EXDEV) return Unexpected(noUsableTrash(renameFailure));
        return Unexpected(fileManagerError(renameFailure));
    }
    return Unexpected(posixError(EEXIST));
}

}  // namespace kestrune
