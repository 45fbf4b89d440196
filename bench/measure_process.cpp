// Runs one command (argv, no shell) with its output and errors discarded and prints its
// wall time in seconds and its peak resident memory in bytes:
//
//   measure_process COMMAND [ARG...]        ->   "<seconds> <peak bytes> <exit status>"
//   measure_process --io COMMAND [ARG...]   ->   "<seconds> <peak bytes> <bytes read> <bytes from disk> <exit status>"
//   measure_process --cpu COMMAND [ARG...]  ->   "<seconds> <peak bytes> <cpu seconds> <exit status>"
//   measure_process --evict DIR             ->   drops the page cache of every file under DIR
//
// The command's output and errors are discarded, or appended to FILE with
// --output FILE (before the command: measure_process --cpu --output FILE COMMAND...).
// The peak and the processor time (user and system) come from wait4's
// resource usage of that child alone; the bytes read (rchar: read, pread and
// the like, cached or not) and the bytes it made the kernel fetch from the
// disk (read_bytes) from its /proc/PID/io, taken after it exited and before it
// is reaped. --evict makes the next reader of DIR's files read them from the
// disk, as after dropping every cache, without taking the rest of the
// machine's cache with them; links are not followed.
#include <fcntl.h>
#include <ftw.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

struct BytesRead {
    long long handedOut = -1;  // rchar
    long long fromDisk = -1;   // read_bytes
};

// The child's bytes read; -1 for what cannot be read.
BytesRead bytesRead(pid_t child) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/io", static_cast<int>(child));
    FILE* io = std::fopen(path, "r");
    BytesRead read;
    if (!io) return read;
    char key[32];
    long long number = 0;
    while (std::fscanf(io, "%31s %lld", key, &number) == 2) {
        if (std::strcmp(key, "rchar:") == 0) read.handedOut = number;
        if (std::strcmp(key, "read_bytes:") == 0) read.fromDisk = number;
    }
    std::fclose(io);
    return read;
}

int evictFile(const char* path, const struct stat*, int type, struct FTW*) {
    if (type != FTW_F) return 0;
    const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return 0;
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close(fd);
    return 0;
}

int evict(const char* root) {
    sync();  // dirty pages stay cached: write them out first
    return nftw(root, evictFile, 64, FTW_PHYS | FTW_MOUNT) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--evict") == 0) return evict(argv[2]);
    bool withIo = false;
    bool withCpu = false;
    const char* output = "/dev/null";
    const char* const program = argv[0];
    while (argc > 1) {
        if (std::strcmp(argv[1], "--io") == 0) {
            withIo = true;
        } else if (std::strcmp(argv[1], "--cpu") == 0) {
            withCpu = true;
        } else if (std::strcmp(argv[1], "--output") == 0 && argc > 2) {
            output = argv[2];
            --argc;
            ++argv;
        } else {
            break;
        }
        --argc;
        ++argv;
    }
    if (argc < 2 || (withIo && withCpu)) {
        std::fprintf(stderr, "usage: %s [--io | --cpu] [--output FILE] COMMAND [ARG...] | --evict DIR\n", program);
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0) return 1;
    if (child == 0) {
        const int sink = open(output, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0644);
        if (sink >= 0) {
            dup2(sink, STDOUT_FILENO);
            dup2(sink, STDERR_FILENO);
        }
        execvp(argv[1], argv + 1);
        _exit(127);
    }
    BytesRead read;
    if (withIo) {
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT) == 0) read = bytesRead(child);
    }
    int status = 0;
    struct rusage usage{};
    if (wait4(child, &status, 0, &usage) < 0) return 1;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (withIo) {
        std::printf("%.3f %ld %lld %lld %d\n", seconds, usage.ru_maxrss * 1024L, read.handedOut, read.fromDisk, code);
    } else if (withCpu) {
        const auto toSeconds = [](const timeval& time) {
            return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
        };
        std::printf("%.3f %ld %.3f %d\n", seconds, usage.ru_maxrss * 1024L,
                    toSeconds(usage.ru_utime) + toSeconds(usage.ru_stime), code);
    } else {
        std::printf("%.3f %ld %d\n", seconds, usage.ru_maxrss * 1024L, code);
    }
    return 0;
}
