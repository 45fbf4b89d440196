#include "Kestrune/uninstaller/PrivilegedTrashMove.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>

#include "Kestrune/fileops/FreedesktopTrash.hpp"
#include "Kestrune/fileops/MountedItems.hpp"
#include "Kestrune/foundation/AnchoredSyscalls.hpp"
#include "Kestrune/foundation/MountTable.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Kestrune/platform/FileDescriptor.hpp"
#include "Kestrune/uninstaller/PrivilegedRemovalScript.hpp"

namespace kestrune::PrivilegedTrashMove {
namespace {

constexpr const char* mountTable = "/proc/self/mountinfo";

Result failure(int status, std::string message) { return {status, std::move(message), {}}; }
std::string reason(int number) { return std::strerror(number); }

bool hasPathForm(const std::string& path) {
    return path.starts_with("/") && path != "/" && PathUtilities::standardize(path) == path &&
           path.find("/../") == std::string::npos && !path.ends_with("/..") && !path.ends_with("/.") &&
           path.find("/./") == std::string::npos && path.find('\n') == std::string::npos;
}

bool isName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Opens the folder at `path` one name at a time from "/", refusing a link
// anywhere on the way, so a folder of the user's above it cannot redirect it.
FileDescriptor openFolderWithoutLinks(const std::string& path) {
    FileDescriptor folder(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::size_t start = 1;
    while (folder.isOpen() && start < path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string name = path.substr(start, end - start);
        const int next = ::openat(folder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int number = errno;
        folder = FileDescriptor(next);
        errno = number;
        start = end + 1;
    }
    return folder;
}

// A folder of the Trash must be a real folder that only the user may change.
std::optional<Result> checkTrashFolder(int fd, const std::string& path, std::uint32_t uid) {
    struct stat status{};
    if (::fstat(fd, &status) != 0) return failure(trashRefused, path + ": " + reason(errno));
    if (status.st_uid != uid || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return failure(trashRefused, "The Trash folder " + path + " isn’t yours alone; nothing was moved.");
    }
    return std::nullopt;
}

std::optional<Result> holdTrashFolder(FileDescriptor& held, int parent, const std::string& name,
                                      const std::string& path, std::uint32_t uid) {
    held = parent < 0 ? openFolderWithoutLinks(path)
                      : FileDescriptor(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!held.isOpen()) {
        const int number = errno;
        if (number == ELOOP || number == ENOTDIR) {
            return failure(trashRefused, "The Trash folder " + path + " is a link or not a folder; nothing was moved.");
        }
        return failure(trashRefused, "The Trash folder " + path + " can’t be opened: " + reason(number));
    }
    return checkTrashFolder(held.get(), path, uid);
}

std::string randomSuffix() {
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    std::uniform_int_distribution<std::size_t> pick(0, sizeof letters - 2);
    std::string suffix;
    for (int index = 0; index < 6; ++index) suffix += letters[pick(device)];
    return suffix;
}

bool sameItem(const struct stat& one, const struct stat& other) {
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// The mount a held descriptor lies on, as the kernel numbers it: a bind
// mount of a folder of the same file system has a number of its own.
std::optional<std::uint64_t> mountIdOf(int fd) {
    struct statx status{};
    if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &status) != 0 ||
        (status.stx_mask & STATX_MNT_ID) == 0) {
        return std::nullopt;
    }
    return status.stx_mnt_id;
}

// Gives the item held by `item` (an O_PATH descriptor, never a link's
// target) and everything in it to `uid`, a folder's contents before the
// folder itself, so each folder stays root's while its names are read.
// Entries on another device or mount than the item's (`device`, `mount`)
// are left as they are, with all below them, and so are files with other
// names (hard links) that would change owner with them.
std::optional<std::string> handOver(int item, const struct stat& status, dev_t device, std::uint64_t mount,
                                    std::uint32_t uid, const std::string& shown) {
    if (S_ISDIR(status.st_mode)) {
        const int listing = ::openat(item, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (listing < 0) return shown + ": " + reason(errno);
        const std::unique_ptr<DIR, int (*)(DIR*)> folder(::fdopendir(listing), &::closedir);
        if (!folder) {
            const int number = errno;
            ::close(listing);
            return shown + ": " + reason(number);
        }
        while (const dirent* entry = ::readdir(folder.get())) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            const FileDescriptor child(::openat(item, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
            if (!child.isOpen()) return shown + "/" + name + ": " + reason(errno);
            struct stat childStatus{};
            if (::fstat(child.get(), &childStatus) != 0) return shown + "/" + name + ": " + reason(errno);
            // Nothing mounted here is given away: not another file system,
            // nor a folder or file of this one bind-mounted here.
            if (childStatus.st_dev != device || mountIdOf(child.get()) != mount) continue;
            if (auto error = handOver(child.get(), childStatus, device, mount, uid, shown + "/" + name)) return error;
        }
    } else if (status.st_nlink > 1) {
        return std::nullopt;
    }
    if (::fchownat(item, "", uid, static_cast<gid_t>(-1), AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0) {
        return shown + ": " + reason(errno);
    }
    return std::nullopt;
}

// Where the held item is now, as the kernel names its descriptor, while that
// name still leads to it; the mount table speaks of paths, so this is how a
// held item is looked up there.
std::optional<std::string> currentPathOf(int fd) {
    char buffer[PATH_MAX + 1];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(link.c_str(), buffer, sizeof buffer);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer || buffer[0] != '/') return std::nullopt;
    std::string path(buffer, static_cast<std::size_t>(length));
    struct stat held{};
    struct stat named{};
    if (::fstat(fd, &held) != 0 || ::lstat(path.c_str(), &named) != 0 || !sameItem(held, named)) return std::nullopt;
    return path;
}

// The refusal of the item now at the real path `place` when it is a mount
// point or holds one at any depth (bind mounts of the same file system
// included); none when it holds none. A system always has a mount at "/",
// so an empty table is one that could not be read, and is refused too.
std::optional<std::string> mountRefusal(const std::string& place, const std::string& shown) {
    const std::vector<MountEntry> mounts = readMountInfo(mountTable);
    if (mounts.empty()) return shown + " wasn’t moved: the table of mounted drives can’t be read.";
    const MountEntry* mount = mountAtOrBelow(mounts, place);
    if (!mount) return std::nullopt;
    return holdsMountRefusal(shown, mount->mountPoint == place ? std::string()
                                                                : PathUtilities::relativePath(mount->mountPoint, place))
        .errorDescription();
}

// The top folder of the mount that the held `folder` lies on, climbed to
// through "..", which no one can turn into a link, while it stays on that mount.
FileDescriptor topFolderOf(int folder, std::uint64_t mount) {
    FileDescriptor top(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    while (top.isOpen()) {
        FileDescriptor parent(::openat(top.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat here{};
        struct stat above{};
        if (!parent.isOpen() || ::fstat(top.get(), &here) != 0 || ::fstat(parent.get(), &above) != 0) return {};
        if (sameItem(here, above) || mountIdOf(parent.get()) != mount) break;
        top = std::move(parent);
    }
    return top;
}

// An empty folder of root's that no one else may enter: what a Trash folder
// this run has just made must be before it is used.
bool isFreshFolder(int fd) {
    struct stat status{};
    if (::fstat(fd, &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid() ||
        (status.st_mode & 077) != 0) {
        return false;
    }
    const int listing = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return false;
    const std::unique_ptr<DIR, int (*)(DIR*)> folder(::fdopendir(listing), &::closedir);
    if (!folder) {
        ::close(listing);
        return false;
    }
    while (const dirent* entry = ::readdir(folder.get())) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) return false;
    }
    return true;
}

// One Trash the run moves items into: its folders held, and its staging
// folder once the first item is on its way there.
struct TrashTarget {
    std::string folder;                 // the Trash's path, as reported
    std::optional<std::string> topdir;  // a drive's Trash: the info file's path is relative to it
    FileDescriptor top;                 // a drive's top folder, while the run may remove a Trash it made
    FileDescriptor trash;
    FileDescriptor files;
    FileDescriptor info;
    bool made = false;  // made by this run: root's alone until its items are in
    std::string name;   // the staging folder's
    FileDescriptor staging;
    bool infoMade = false;
    int moved = 0;

    std::string stagingPath() const { return PathUtilities::joined(PathUtilities::joined(folder, "files"), name); }
};

// The run once the home Trash is held: the Trash of each item, its staging
// folder and info file, and the moves.
class Mover {
public:
    Mover(const Request& request, const Hooks& hooks, std::unique_ptr<TrashTarget> home, std::uint64_t homeMount)
        : m_request(request), m_hooks(hooks), m_homeMount(homeMount) {
        m_targets.push_back(std::move(home));
    }

    Result run() {
        // Every Trash the items will need is held (or refused) before the first moves.
        for (const std::string& path : m_request.paths) {
            const FileDescriptor source = openFolderWithoutLinks(PathUtilities::parentPath(path));
            TrashTarget* target = nullptr;
            if (source.isOpen()) {
                if (auto problem = trashFor(source.get(), path, target)) return finish(std::move(*problem));
            }
        }
        const std::vector<std::string> names = PrivilegedRemovalScript::stagedNames(m_request.paths);
        for (std::size_t index = 0; index < m_request.paths.size(); ++index) {
            if (auto problem = move(m_request.paths[index], names[index])) return finish(std::move(*problem));
        }
        return finish({});
    }

private:
    void at(Step step, const std::string& name) const {
        if (m_hooks.at) m_hooks.at(step, name);
    }

    // The home Trash for an item on its mount; else the Trash of the item's
    // own drive, found from the held folder and never from a path the user names.
    std::optional<Result> trashFor(int source, const std::string& path, TrashTarget*& target) {
        const auto mount = mountIdOf(source);
        if (!mount) return failure(failed, path + ": the drive it is on can’t be told: " + reason(errno));
        if (*mount == m_homeMount) {
            target = m_targets.front().get();
            return std::nullopt;
        }
        if (const auto known = m_volumes.find(*mount); known != m_volumes.end()) {
            target = known->second;
            return std::nullopt;
        }
        auto volume = std::make_unique<TrashTarget>();
        volume->top = topFolderOf(source, *mount);
        const auto topPlace = volume->top.isOpen() ? currentPathOf(volume->top.get()) : std::nullopt;
        if (!topPlace) return failure(failed, "The drive of " + path + " has no top folder that can be found.");
        volume->topdir = *topPlace;
        volume->folder = volumeTrashFolder(*topPlace, m_request.uid);
        // Kept from here on, so that the ending removes what a refused run made.
        m_targets.push_back(std::move(volume));
        TrashTarget& made = *m_targets.back();
        if (auto problem = holdVolumeTrash(made, path)) return problem;
        target = &made;
        m_volumes.emplace(*mount, target);
        return std::nullopt;
    }

    // A drive's Trash made now is root's alone (mode 0700) until the run
    // ends, so no one reaches into it meanwhile; one that is there already
    // must be the user's alone, as the home Trash must.
    std::optional<Result> holdVolumeTrash(TrashTarget& volume, const std::string& path) {
        const std::string name = PathUtilities::lastPathComponent(volume.folder);
        if (::mkdirat(volume.top.get(), name.c_str(), 0700) != 0) {
            if (errno != EEXIST) {
                return failure(failed, "The Trash folder " + volume.folder + " for " + path +
                                           " can’t be made: " + reason(errno) + "; nothing was moved.");
            }
            if (auto refused = holdTrashFolder(volume.trash, volume.top.get(), name, volume.folder, m_request.uid)) {
                return refused;
            }
            if (auto refused = holdTrashFolder(volume.files, volume.trash.get(), "files", volume.folder + "/files",
                                               m_request.uid)) {
                return refused;
            }
            return holdTrashFolder(volume.info, volume.trash.get(), "info", volume.folder + "/info", m_request.uid);
        }
        at(Step::trashMade, volume.folder);
        volume.trash = FileDescriptor(
            ::openat(volume.top.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!volume.trash.isOpen() || !isFreshFolder(volume.trash.get())) {
            volume.trash = FileDescriptor();
            return failure(trashRefused,
                           "The Trash folder " + volume.folder + " was replaced while it was made; nothing was moved.");
        }
        volume.made = true;
        for (auto [part, held] : {std::pair{"files", &volume.files}, std::pair{"info", &volume.info}}) {
            if (::mkdirat(volume.trash.get(), part, 0700) != 0) {
                return failure(failed, volume.folder + "/" + part + " can’t be made: " + reason(errno));
            }
            *held = FileDescriptor(::openat(volume.trash.get(), part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!held->isOpen()) return failure(failed, volume.folder + "/" + part + ": " + reason(errno));
        }
        return std::nullopt;
    }

    std::optional<Result> makeStagingFolder(TrashTarget& target) {
        if (target.staging.isOpen()) return std::nullopt;
        for (int attempt = 0;; ++attempt) {
            target.name = m_request.stagingName + "." + (m_hooks.suffix ? m_hooks.suffix() : randomSuffix());
            if (::mkdirat(target.files.get(), target.name.c_str(), 0700) == 0) break;
            if (errno != EEXIST || attempt == 100) {
                const std::string shown = target.stagingPath();
                target.name.clear();
                return failure(failed, "The staging folder " + shown + " can’t be made: " + reason(errno));
            }
        }
        at(Step::stagingMade, target.name);
        // The user may rename anything in files/: from here on the folder is
        // reached only through this descriptor. It stays root's alone until
        // the run ends, so what is moved into it stays as it arrived and a
        // mount carried along can be moved back.
        target.staging = FileDescriptor(
            ::openat(target.files.get(), target.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!target.staging.isOpen()) {
            return failure(failed, "The staging folder " + target.stagingPath() +
                                       " was replaced before it could be used (" + reason(errno) +
                                       "); nothing was moved.");
        }
        at(Step::stagingHeld, target.name);
        const std::string infoName = target.name + ".trashinfo";
        const FileDescriptor infoFile(::openat(target.info.get(), infoName.c_str(),
                                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!infoFile.isOpen()) {
            return failure(failed, "The trash information " + infoName + " can’t be made: " + reason(errno) +
                                       "; nothing was moved.");
        }
        target.infoMade = true;
        // A drive's Trash stores where an item was relative to the drive's top folder.
        const std::string origin = target.topdir ? target.name : PathUtilities::joined(m_request.home, target.name);
        if (!writeAll(infoFile.get(), trashInfoContents(origin)) ||
            ::fchown(infoFile.get(), m_request.uid, static_cast<gid_t>(-1)) != 0) {
            return failure(failed, "The trash information " + infoName + " can’t be written: " + reason(errno));
        }
        return std::nullopt;
    }

    std::optional<Result> move(const std::string& path, const std::string& stagedName) {
        const std::string name = PathUtilities::lastPathComponent(path);
        const FileDescriptor source = openFolderWithoutLinks(PathUtilities::parentPath(path));
        if (!source.isOpen()) {
            if (errno == ENOENT) return std::nullopt;  // already gone
            return failure(failed, "The folder of " + path + " can’t be opened without following a link: " +
                                       reason(errno));
        }
        const FileDescriptor item(::openat(source.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!item.isOpen()) {
            if (errno == ENOENT) return std::nullopt;
            return failure(failed, path + ": " + reason(errno));
        }
        struct stat status{};
        if (::fstat(item.get(), &status) != 0) return failure(failed, path + ": " + reason(errno));
        const std::optional<std::string> sourcePlace = currentPathOf(source.get());
        if (!sourcePlace) return failure(failed, "The folder of " + path + " moved while it was looked at.");
        if (auto refusal = mountRefusal(PathUtilities::joined(*sourcePlace, name), path)) {
            return failure(failed, *refusal);
        }
        TrashTarget* target = nullptr;
        if (auto problem = trashFor(source.get(), path, target)) return problem;
        if (auto problem = makeStagingFolder(*target)) return problem;
        at(Step::itemHeld, path);

        const int error = AnchoredSyscalls::renameExclusiveAt(source.get(), name, target->staging.get(), stagedName);
        if (error == ENOENT) return std::nullopt;
        if (error == EEXIST) {
            return failure(failed, path + " wasn’t moved: something named “" + stagedName +
                                       "” is already in the staging folder.");
        }
        if (error == EXDEV) {
            return failure(failed, path + " is on another file system than its Trash; it wasn’t moved.");
        }
        if (error != 0) return failure(failed, path + " can’t be moved to the Trash: " + reason(error));
        ++target->moved;
        at(Step::itemMoved, path);

        // What arrived must be the item looked at, else nothing is given to
        // anyone; it stays where it is, in a folder no one else may enter.
        struct stat arrived{};
        if (::fstatat(target->staging.get(), stagedName.c_str(), &arrived, AT_SYMLINK_NOFOLLOW) != 0 ||
            !sameItem(arrived, status)) {
            return failure(failed, path + " changed while it was moved; it was given to no one.");
        }
        // A mount made below the item between the look above and the rename
        // came along with it: back it goes at once, never replacing anything.
        const std::optional<std::string> stagingPlace = currentPathOf(target->staging.get());
        const std::optional<std::string> carried =
            stagingPlace ? mountRefusal(PathUtilities::joined(*stagingPlace, stagedName), path)
                         : path + " can’t be checked for mounted drives where it arrived.";
        if (carried) {
            const int back = AnchoredSyscalls::renameExclusiveAt(target->staging.get(), stagedName, source.get(), name);
            if (back == 0) {
                --target->moved;
                return failure(failed, *carried);
            }
            return failure(failed, *carried + " It couldn’t be put back (" + reason(back) +
                                       ") and was given to no one.");
        }
        at(Step::itemChecked, path);
        const auto mount = mountIdOf(item.get());
        if (!mount) return failure(failed, path + ": " + reason(errno));
        if (auto problem = handOver(item.get(), status, status.st_dev, *mount, m_request.uid, path)) {
            return failure(failed, "The moved item isn’t yours yet: " + *problem);
        }
        return std::nullopt;
    }

    // The ending: a staging folder that holds nothing goes, with its info
    // file, and so does a Trash the run made; one that holds anything is the
    // user's now, with a Trash made for it, and is reported whatever the ending.
    Result finish(Result result) {
        const auto note = [&](const std::string& what) {
            if (result.status != done) return;
            result = failure(failed, what + ": " + reason(errno));
        };
        for (const auto& target : m_targets) {
            if (target->moved == 0) {
                if (target->infoMade) ::unlinkat(target->info.get(), (target->name + ".trashinfo").c_str(), 0);
                if (!target->name.empty()) ::unlinkat(target->files.get(), target->name.c_str(), AT_REMOVEDIR);
                if (target->made) {
                    ::unlinkat(target->trash.get(), "files", AT_REMOVEDIR);
                    ::unlinkat(target->trash.get(), "info", AT_REMOVEDIR);
                    ::unlinkat(target->top.get(), PathUtilities::lastPathComponent(target->folder).c_str(),
                               AT_REMOVEDIR);
                }
                continue;
            }
            if (::fchown(target->staging.get(), m_request.uid, static_cast<gid_t>(-1)) != 0) {
                note(target->stagingPath());
            }
            if (target->made) {
                for (const FileDescriptor* folder : {&target->files, &target->info, &target->trash}) {
                    if (::fchown(folder->get(), m_request.uid, static_cast<gid_t>(-1)) != 0) note(target->folder);
                }
            }
            result.stagingFolders.push_back(target->stagingPath());
        }
        return result;
    }

    const Request& m_request;
    const Hooks& m_hooks;
    std::uint64_t m_homeMount;
    std::vector<std::unique_ptr<TrashTarget>> m_targets;  // the home Trash first
    std::map<std::uint64_t, TrashTarget*> m_volumes;      // by mount, into m_targets
};

}  // namespace

std::vector<std::string> arguments(const Request& request) {
    std::vector<std::string> arguments{std::to_string(request.uid), request.trashFolder, request.home,
                                       request.stagingName};
    arguments.insert(arguments.end(), request.paths.begin(), request.paths.end());
    return arguments;
}

std::optional<Request> parse(const std::vector<std::string>& arguments) {
    if (arguments.size() < 4) return std::nullopt;
    Request request;
    const std::string& uid = arguments[0];
    if (uid.empty() || uid.size() > 10 || uid.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    const unsigned long long value = std::stoull(uid);
    if (value > 0xFFFFFFFEull) return std::nullopt;
    request.uid = static_cast<std::uint32_t>(value);
    request.trashFolder = arguments[1];
    request.home = arguments[2];
    request.stagingName = arguments[3];
    request.paths.assign(arguments.begin() + 4, arguments.end());
    if (!hasPathForm(request.trashFolder) || !hasPathForm(request.home) || !isName(request.stagingName) ||
        request.stagingName.starts_with(".")) {
        return std::nullopt;
    }
    for (const std::string& path : request.paths) {
        if (!hasPathForm(path)) return std::nullopt;
    }
    return request;
}

std::string volumeTrashFolder(const std::string& topFolder, std::uint32_t uid) {
    return PathUtilities::joined(topFolder, ".Trash-" + std::to_string(uid));
}

std::vector<std::string> volumeTrashFolders(const std::vector<std::string>& paths, const std::string& homeTrash,
                                            std::uint32_t uid, const std::vector<MountEntry>& mounts) {
    const auto realPath = [](const std::string& path) -> std::optional<std::string> {
        char* real = ::realpath(path.c_str(), nullptr);
        if (!real) return std::nullopt;
        std::string result(real);
        std::free(real);
        return result;
    };
    const std::optional<std::string> trashReal = realPath(homeTrash);
    const MountEntry* homeMount = trashReal ? mountHolding(mounts, *trashReal) : nullptr;
    std::vector<std::string> folders;
    for (const std::string& path : paths) {
        const std::optional<std::string> folderReal = realPath(PathUtilities::parentPath(path));
        const MountEntry* mount = folderReal ? mountHolding(mounts, *folderReal) : nullptr;
        if (!mount || mount == homeMount) continue;
        std::string folder = volumeTrashFolder(mount->mountPoint, uid);
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(std::move(folder));
    }
    return folders;
}

Result run(const Request& request, const Hooks& hooks) {
    auto home = std::make_unique<TrashTarget>();
    home->folder = request.trashFolder;
    // The freedesktop Trash keeps items in files/ and what they were in info/.
    if (auto refused = holdTrashFolder(home->trash, -1, {}, request.trashFolder, request.uid)) return *refused;
    if (auto refused =
            holdTrashFolder(home->files, home->trash.get(), "files", request.trashFolder + "/files", request.uid)) {
        return *refused;
    }
    if (auto refused =
            holdTrashFolder(home->info, home->trash.get(), "info", request.trashFolder + "/info", request.uid)) {
        return *refused;
    }
    const auto homeMount = mountIdOf(home->files.get());
    if (!homeMount) return failure(failed, request.trashFolder + ": the drive it is on can’t be told: " + reason(errno));
    return Mover(request, hooks, std::move(home), *homeMount).run();
}

int main(const std::vector<std::string>& arguments, const char* pkexecUid, std::string& output, std::string& errors) {
    const std::optional<Request> request = parse(arguments);
    if (!request) {
        errors = "Usage: UID TRASH HOME STAGING-NAME PATH...\n";
        return badArguments;
    }
    // Run by pkexec, the items go to the user who asked and to no one else.
    if (pkexecUid && std::string(pkexecUid) != std::to_string(request->uid)) {
        errors = "The items may be given only to the user who asked for their removal.\n";
        return badArguments;
    }
    const Result result = run(*request);
    for (const std::string& folder : result.stagingFolders) output += folder + "\n";
    if (!result.message.empty()) errors = result.message + "\n";
    return result.status;
}

}  // namespace kestrune::PrivilegedTrashMove
