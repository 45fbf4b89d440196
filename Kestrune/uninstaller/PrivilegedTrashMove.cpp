#include "Kestrune/uninstaller/PrivilegedTrashMove.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <random>

#include "Kestrune/fileops/FreedesktopTrash.hpp"
#include "Kestrune/foundation/AnchoredSyscalls.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Kestrune/platform/FileDescriptor.hpp"
#include "Kestrune/uninstaller/PrivilegedRemovalScript.hpp"

namespace kestrune::PrivilegedTrashMove {
namespace {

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

// Gives the item held by `item` (an O_PATH descriptor, never a link's
// target) and everything in it to `uid`, a folder's contents before the
// folder itself, so each folder stays root's while its names are read.
// Entries on another file system are left as they are, and so are files
// with other names (hard links) that would change owner with them.
std::optional<std::string> handOver(int item, const struct stat& status, dev_t device, std::uint32_t uid,
                                    const std::string& shown) {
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
            if (childStatus.st_dev != device) continue;
            if (auto error = handOver(child.get(), childStatus, device, uid, shown + "/" + name)) return error;
        }
    } else if (status.st_nlink > 1) {
        return std::nullopt;
    }
    if (::fchownat(item, "", uid, static_cast<gid_t>(-1), AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0) {
        return shown + ": " + reason(errno);
    }
    return std::nullopt;
}

bool sameItem(const struct stat& one, const struct stat& other) {
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// The run once the Trash folders are held: the staging folder, its info
// file and the moves. `moved` counts the items now in the staging folder.
class Mover {
public:
    Mover(const Request& request, const Hooks& hooks, int files, int info)
        : m_request(request), m_hooks(hooks), m_files(files), m_info(info) {}

    Result run() {
        if (auto problem = makeStagingFolder()) return *problem;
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
    std::string stagingPath() const {
        return PathUtilities::joined(PathUtilities::joined(m_request.trashFolder, "files"), m_name);
    }

    std::optional<Result> makeStagingFolder() {
        for (int attempt = 0;; ++attempt) {
            m_name = m_request.stagingName + "." + (m_hooks.suffix ? m_hooks.suffix() : randomSuffix());
            if (::mkdirat(m_files, m_name.c_str(), 0700) == 0) break;
            if (errno != EEXIST || attempt == 100) {
                return failure(failed, "The staging folder " + stagingPath() + " can’t be made: " + reason(errno));
            }
        }
        at(Step::stagingMade, m_name);
        // The user may rename anything in files/: from here on the folder is
        // reached only through this descriptor.
        m_staging = FileDescriptor(::openat(m_files, m_name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!m_staging.isOpen()) {
            return failure(failed, "The staging folder " + stagingPath() + " was replaced before it could be used (" +
                                       reason(errno) + "); nothing was moved.");
        }
        if (::fchown(m_staging.get(), m_request.uid, static_cast<gid_t>(-1)) != 0) {
            return finish(failure(failed, stagingPath() + ": " + reason(errno)));
        }
        at(Step::stagingHeld, m_name);
        const std::string infoName = m_name + ".trashinfo";
        const FileDescriptor infoFile(::openat(m_info, infoName.c_str(),
                                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!infoFile.isOpen()) {
            return finish(failure(failed, "The trash information " + infoName + " can’t be made: " + reason(errno) +
                                              "; nothing was moved."));
        }
        m_infoMade = true;
        const std::string contents = trashInfoContents(PathUtilities::joined(m_request.home, m_name));
        if (!writeAll(infoFile.get(), contents) ||
            ::fchown(infoFile.get(), m_request.uid, static_cast<gid_t>(-1)) != 0) {
            return finish(
                failure(failed, "The trash information " + infoName + " can’t be written: " + reason(errno)));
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
        at(Step::itemHeld, path);

        const int error = AnchoredSyscalls::renameExclusiveAt(source.get(), name, m_staging.get(), stagedName);
        if (error == ENOENT) return std::nullopt;
        if (error == EEXIST) {
            return failure(failed, path + " wasn’t moved: something named “" + stagedName +
                                       "” is already in the staging folder.");
        }
        if (error == EXDEV) {
            return failure(failed, path + " is on another file system than the Trash; it wasn’t moved.");
        }
        if (error != 0) return failure(failed, path + " can’t be moved to the Trash: " + reason(error));
        ++m_moved;
        at(Step::itemMoved, path);

        // What arrived must be the item looked at, else nothing is given to
        // anyone. What did arrive stays where it is: the staging folder is
        // the user's, so nothing in it is ever moved back to the item's folder.
        struct stat arrived{};
        if (::fstatat(m_staging.get(), stagedName.c_str(), &arrived, AT_SYMLINK_NOFOLLOW) != 0 ||
            !sameItem(arrived, status)) {
            return failure(failed, path + " changed while it was moved; it was given to no one.");
        }
        if (auto problem = handOver(item.get(), status, status.st_dev, m_request.uid, path)) {
            return failure(failed, "The moved item isn’t yours yet: " + *problem);
        }
        return std::nullopt;
    }

    // The ending: a staging folder that holds nothing goes, with its info
    // file; one that holds anything is reported, whatever the ending.
    Result finish(Result result) {
        if (m_moved == 0) {
            if (m_infoMade) ::unlinkat(m_info, (m_name + ".trashinfo").c_str(), 0);
            ::unlinkat(m_files, m_name.c_str(), AT_REMOVEDIR);
        } else {
            result.stagingFolder = stagingPath();
        }
        return result;
    }

    const Request& m_request;
    const Hooks& m_hooks;
    int m_files;
    int m_info;
    std::string m_name;
    FileDescriptor m_staging;
    bool m_infoMade = false;
    int m_moved = 0;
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

Result run(const Request& request, const Hooks& hooks) {
    FileDescriptor trash;
    FileDescriptor files;
    FileDescriptor info;
    // The freedesktop Trash keeps items in files/ and what they were in info/.
    if (auto refused = holdTrashFolder(trash, -1, {}, request.trashFolder, request.uid)) return *refused;
    if (auto refused = holdTrashFolder(files, trash.get(), "files", request.trashFolder + "/files", request.uid)) {
        return *refused;
    }
    if (auto refused = holdTrashFolder(info, trash.get(), "info", request.trashFolder + "/info", request.uid)) {
        return *refused;
    }
    return Mover(request, hooks, files.get(), info.get()).run();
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
    if (!result.stagingFolder.empty()) output = result.stagingFolder + "\n";
    if (!result.message.empty()) errors = result.message + "\n";
    return result.status;
}

}  // namespace kestrune::PrivilegedTrashMove
