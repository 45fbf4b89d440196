/*
 * Walks a /proc tree and matches the processes of one user against application paths. Each numeric
 * folder is opened once, and its owner, executable link and environment are read through that one
 * descriptor before the match is made. Listing process ids and listing running paths share this
 * walk; asking processes to end starts from the id list and repeats the check before it signals.
 * Nothing is kept between calls, so a result describes only the moment of its walk.
 */
#include "Stellwick/uninstaller/RunningApplications.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

#include "Kestrune/foundation/PathUtilities.hpp"

namespace stellwick::RunningApplications {
namespace {

// Either string stays empty when its source could not be read; the process is still reported then,
// so the matching has to cope with empty values.
struct Process {
    pid_t pid = 0;
    std::string executable;
    std::string appImage;  // APPIMAGE of its environment
};

std::string readLink(int folder, const char* name) {
    char buffer[4096];
    const ssize_t length = ::readlinkat(folder, name, buffer, sizeof buffer);
    // readlinkat cuts a long target silently and adds no terminator, so a result that fills all
    // 4096 bytes counts as unreadable rather than as a wrong path.
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer) return {};
    return std::string(buffer, static_cast<std::size_t>(length));
}

std::string environmentValue(int folder, std::string_view key) {
    const int fd = ::openat(folder, "environ", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string contents;
    char buffer[8192];
    // The size test bounds memory at about 1 MiB; variables beyond that are not seen.
    for (ssize_t count; (count = ::read(fd, buffer, sizeof buffer)) > 0 && contents.size() < (1u << 20);) {
        contents.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(fd);
    // Entries are separated by NUL bytes. In "HOME=/h", NUL, "APPIMAGE=/a" the first entry ends at
    // 7, the second starts at 8, and the 9 characters of "APPIMAGE=" are dropped to give "/a". The
    // "=" keeps longer names with the same beginning from matching.
    const std::string prefix = std::string(key) + "=";
    for (std::size_t start = 0; start < contents.size();) {
        std::size_t end = contents.find('\0', start);
        if (end == std::string::npos) end = contents.size();
        if (std::string_view(contents).substr(start, end - start).starts_with(prefix)) {
            return contents.substr(start + prefix.size(), end - start - prefix.size());
        }
        start = end + 1;
    }
    return {};
}

// The facts of the process whose /proc folder is open as `folder`, when it belongs to `uid`.
bool readProcess(int folder, uid_t uid, Process& process) {
    struct stat status {};
    if (::fstat(folder, &status) != 0 || status.st_uid != uid) return false;
    process.executable = readLink(folder, "exe");
    process.appImage = environmentValue(folder, "APPIMAGE");
    return true;
}

bool runs(const Process& process, const std::string& appPath) {
    // A mounted AppImage runs its executable from the mount point, not from the .AppImage file, so
    // the environment is compared first.
    if (process.appImage == appPath) return true;
    return !process.executable.empty() &&
           kestrune::PathUtilities::isWithinStandardPath(process.executable, appPath, true);
}

template <typename Visit>
void eachProcess(const std::string& procRoot, uid_t uid, Visit visit) {
    DIR* listing = ::opendir(procRoot.c_str());
    if (listing == nullptr) return;
    while (const dirent* entry = ::readdir(listing)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // Keeps only names that are wholly a positive number: "812" passes, "self" and "8x" do
        // not.
        if (end == entry->d_name || *end != '\0' || pid <= 0) continue;
        const int folder = ::openat(::dirfd(listing), entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0) continue;
        Process process;
        process.pid = static_cast<pid_t>(pid);
        if (readProcess(folder, uid, process)) visit(process);
        ::close(folder);
    }
    ::closedir(listing);
}

}  // namespace

std::vector<pid_t> processesOf(const std::string& procRoot, uid_t uid, const std::string& appPath) {
    std::vector<pid_t> pids;
    eachProcess(procRoot, uid, [&](const Process& process) {
        // This program is left out, so terminate() cannot signal itself.
        if (process.pid != ::getpid() && runs(process, appPath)) pids.push_back(process.pid);
    });
    return pids;
}

std::set<std::string> runningPaths(const std::string& procRoot, uid_t uid, const std::vector<std::string>& appPaths) {
    std::set<std::string> running;
    eachProcess(procRoot, uid, [&](const Process& process) {
        if (process.pid == ::getpid()) return;
        for (const std::string& path : appPaths) {
            if (runs(process, path)) running.insert(path);
        }
    });
    return running;
}

int terminate(const std::string& procRoot, uid_t uid, const std::string& appPath) {
    int asked = 0;
    for (const pid_t pid : processesOf(procRoot, uid, appPath)) {
        // The descriptor pins this process: once it has ended, a signal
        // through it fails instead of reaching a newcomer with its id.
        const int handle = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        // The process may have ended since it was listed; it is skipped and not counted.
        if (handle < 0) continue;
        const std::string folderPath = kestrune::PathUtilities::joined(procRoot, std::to_string(pid));
        // Opened after the handle on purpose: the facts are read while the handle already pins a
        // process, so if the id changes hands in between, the signal goes to the ended process and
        // fails.
        const int folder = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        Process process;
        process.pid = pid;
        if (folder >= 0 && readProcess(folder, uid, process) && runs(process, appPath) &&
            ::syscall(SYS_pidfd_send_signal, handle, SIGTERM, nullptr, 0) == 0) {
            // Counts signals that were accepted; nothing here waits for a process to end.
            ++asked;
        }
        if (folder >= 0) ::close(folder);
        ::close(handle);
    }
    return asked;
}

}  // namespace stellwick::RunningApplications
