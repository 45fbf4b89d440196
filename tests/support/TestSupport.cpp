/*
 * Gives tests their temporary folders, file helpers and checks run in a child without root rights.
 * Removal goes in two passes: the standard library's remove_all, then a walk through descriptors
 * for what it left. The two functions that run a body as an unprivileged user fork first, so the
 * test process keeps its own rights, and bring the outcome back as an exit status or as text
 * through a pipe.
 */
#include "tests/support/TestSupport.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "Kestrune/foundation/ChangeDates.hpp"

namespace kestrune::testing {
namespace {

// Removes everything below the folder `fd` through descriptors, which reach
// items too deep for any path. Links are removed, never followed.
void removeBelow(int fd) {
    // closedir closes the descriptor its stream was made from, so the stream gets a duplicate:
    // `fd` is still needed for openat and unlinkat and belongs to the caller.
    DIR* folder = ::fdopendir(::dup(fd));
    if (folder == nullptr) return;
    while (const dirent* item = ::readdir(folder)) {
        const std::string name = item->d_name;
        if (name == "." || name == "..") continue;
        // Opens only real folders. Files and links fail here and go to the plain unlinkat below.
        const int inner = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (inner >= 0) {
            removeBelow(inner);
            ::close(inner);
            ::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
        } else {
            ::unlinkat(fd, name.c_str(), 0);
        }
    }
    ::closedir(folder);
}

// What remove_all leaves of a tree deeper than the path limit.
void removeWhatIsLeft(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // The usual case: remove_all has removed everything and nothing is left to open.
    if (fd < 0) return;
    removeBelow(fd);
    ::close(fd);
    ::rmdir(path.c_str());
}

}  // namespace

TemporaryDirectory::TemporaryDirectory(const std::string& base) {
    const char* temporary = std::getenv("TMPDIR");
    // `base` wins, then TMPDIR if it is an absolute path, then /tmp.
    std::string folder = !base.empty() ? base : (temporary && temporary[0] == '/') ? temporary : "/tmp";
    std::string pattern = folder + "/stellwick-test-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable buffer ending in a zero.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
    // With links resolved, the path equals what code that resolves its paths will report.
    m_path = std::filesystem::canonical(buffer.data()).string();
}

TemporaryDirectory::~TemporaryDirectory() {
    // Tests may leave read-only folders behind; open them up before removing.
    std::error_code ignored;
    // A folder is visited before increment descends into it, so its mode is opened up in time for
    // its contents to be listed.
    for (auto it = std::filesystem::recursive_directory_iterator(m_path, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // is_directory follows links, so without the second test chmod would reach a folder
        // outside the tree.
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
            ::chmod(it->path().c_str(), 0755);
        }
    }
    std::filesystem::remove_all(m_path, ignored);
    removeWhatIsLeft(m_path);
}

std::string TemporaryDirectory::operator/(std::string_view relative) const {
    return m_path + "/" + std::string(relative);
}

std::string writeFile(const std::string& path, std::string_view contents) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    if (!out) throw std::runtime_error("could not write test file");
    return path;
}

std::string makeFolders(const std::string& path) {
    // Folders that already exist are no error.
    std::filesystem::create_directories(path);
    return path;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

// Writes a path as the kernel's mount table does, where a plain space would end the field: "/a b"
// becomes "/a\040b".
std::string mountTablePath(std::string_view path) {
    std::string escaped;
    for (const char c : path) {
        switch (c) {
        case ' ': escaped += "\\040"; break;
        case '\t': escaped += "\\011"; break;
        case '\n': escaped += "\\012"; break;
        case '\\': escaped += "\\134"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

void removeTree(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
    removeWhatIsLeft(path);
}

bool exists(const std::string& path) {
    struct stat status{};
    // lstat does not follow links, so a link with a missing target exists too.
    return ::lstat(path.c_str(), &status) == 0;
}

// Linux can stamp files from a coarse clock, so two changes within one tick may carry the same
// date. Sleeping a tick beyond changeDateLag() separates them; 10 ms stands in when the tick
// cannot be asked for.
void waitPastTheClocksTick() {
    timespec tick{};
    if (::clock_getres(CLOCK_REALTIME_COARSE, &tick) != 0) tick = {0, 10'000'000};
    std::this_thread::sleep_for(changeDateLag() + std::chrono::seconds(tick.tv_sec) +
                                std::chrono::nanoseconds(tick.tv_nsec));
}

// Gives 0 when `body` returned true, 1 when false, 3 when the rights could not be dropped, 4 when
// it threw, 128 plus the signal when it was killed (137 for SIGKILL), and -1 when there was no
// child to wait for.
int runAsUnprivileged(const std::function<bool()>& body) {
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        // The group goes first: once the user is no longer root, the process may not change its
        // group.
        if (setresgid(unprivilegedId, unprivilegedId, unprivilegedId) != 0 ||
            setresuid(unprivilegedId, unprivilegedId, unprivilegedId) != 0) {
            _exit(3);
        }
        bool passed = false;
        try {
            passed = body();
        } catch (...) {
            _exit(4);
        }
        _exit(passed ? 0 : 1);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Collects failures instead of stopping, as "a; b", and hands the condition back so the caller can
// skip what depends on it.
bool ChildChecks::operator()(bool condition, std::string_view what) {
    if (!condition) {
        if (!m_failures.empty()) m_failures += "; ";
        m_failures += what;
    }
    return condition;
}

std::string runCheckedAsUnprivileged(const std::function<void(ChildChecks&)>& body) {
    int channel[2];
    // O_CLOEXEC keeps programs started by `body` from holding the write end open, which would keep
    // the parent reading.
    if (pipe2(channel, O_CLOEXEC) != 0) return "no pipe to the child";
    const pid_t child = fork();
    if (child < 0) {
        close(channel[0]);
        close(channel[1]);
        return "no child";
    }
    if (child == 0) {
        close(channel[0]);
        std::string report;
        if (setresgid(unprivilegedId, unprivilegedId, unprivilegedId) != 0 ||
            setresuid(unprivilegedId, unprivilegedId, unprivilegedId) != 0) {
            report = "the child could not drop its rights";
        } else {
            try {
                ChildChecks checks;
                body(checks);
                report = checks.failures();
            } catch (const std::exception& error) {
                report = std::string("the child threw: ") + error.what();
            } catch (...) {
                report = "the child threw";
            }
        }
        const bool written = report.empty() || write(channel[1], report.data(), report.size()) >= 0;
        _exit(report.empty() && written ? 0 : 1);
    }
    // The parent's own write end must be closed, or read would never see the end of the report.
    close(channel[1]);
    std::string report;
    char buffer[1024];
    // Read to the end before waiting: a child whose report overfills the pipe blocks until someone
    // reads, so waiting first could hang both.
    for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) != 0;) {
        if (got < 0) {
            if (errno == EINTR) continue;
            break;
        }
        report.append(buffer, static_cast<std::size_t>(got));
    }
    close(channel[0]);
    int status = 0;
    if (waitpid(child, &status, 0) != child) return "the child was lost";
    if (WIFSIGNALED(status)) return "the child died of signal " + std::to_string(WTERMSIG(status));
    // Covers a child that ended with a failure status without sending text, as when `body` itself
    // exits; an empty result would otherwise pass for success.
    if (WEXITSTATUS(status) != 0 && report.empty()) return "the child failed without a report";
    return report;
}

}  // namespace kestrune::testing
