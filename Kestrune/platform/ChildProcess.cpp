/*
 * Runs one program to its end and collects its standard output through a pipe, under a single
 * deadline. First the pipe, descriptors and signal settings are prepared and the child is spawned;
 * then a poll loop reads until the pipe closes, and a second loop waits for the exit. Passing the
 * deadline in either loop, or the output cap in the first, kills the child's process group and
 * reaps the child before returning.
 */
#include "Kestrune/platform/ChildProcess.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "Kestrune/platform/FileDescriptor.hpp"

extern char** environ;

namespace kestrune {
namespace {

using Clock = std::chrono::steady_clock;

// Kills the whole group (the child may have started its own children) and
// reaps the child.
void killAndReap(pid_t child) {
    ::kill(-child, SIGKILL);
    ::kill(child, SIGKILL);
    // SIGKILL cannot be caught, so this wait has no time limit; it is retried after an
    // interruption so that no zombie is left.
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

// Clamped to 0 through 1000, which also keeps the cast to int in range: 2500 ms left gives 1000,
// and the caller's loop asks again.
int millisecondsUntil(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1000));
}

}  // namespace

ChildProcessResult ChildProcess::run(const std::vector<std::string>& arguments, std::chrono::milliseconds timeLimit,
                                     std::size_t outputCap, int passedFd) {
    ChildProcessResult result;
    // Early returns leave the default ending, notStarted.
    if (arguments.empty()) return result;
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return result;
    FileDescriptor readEnd(pipeEnds[0]);
    FileDescriptor writeEnd(pipeEnds[1]);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDOUT_FILENO);
    ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // dup2 onto itself would keep close-on-exec: pass a copy held elsewhere.
    FileDescriptor passedCopy;
    if (passedFd == passedDescriptor) {
        // The lowest number allowed is 4, so the later dup2 onto 3 makes a real duplicate, without
        // the close-on-exec flag.
        passedCopy = FileDescriptor(::fcntl(passedFd, F_DUPFD_CLOEXEC, passedDescriptor + 1));
        passedFd = passedCopy.get();
    }
    // Added after the dup2 for standard output: should the pipe's write end itself be descriptor
    // 3, it has to be copied before this replaces it.
    if (passedFd >= 0) ::posix_spawn_file_actions_adddup2(&actions, passedFd, passedDescriptor);
    ::posix_spawnattr_init(&attributes);
    ::posix_spawnattr_setpgroup(&attributes, 0);
    // An ignored signal stays ignored across exec, so SIGPIPE is set back to its default for the
    // child even if this process ignores it.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    ::posix_spawnattr_setsigdefault(&attributes, &defaults);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);

    // The pointers borrow the strings in arguments, which outlive the spawn call; the closing null
    // marks the end of the vector.
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    const int spawned = ::posix_spawnp(&child, argv[0], &actions, &attributes, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    if (spawned != 0) return result;
    writeEnd = FileDescriptor();  // ours closed, so the end of its output is seen

    const Clock::time_point deadline = Clock::now() + timeLimit;
    char buffer[16384];
    bool open = true;
    while (open) {
        // Checked on every turn, so a child that keeps writing cannot outrun the limit. Output
        // read before the kill stays in the result.
        if (Clock::now() >= deadline) {
            killAndReap(child);
            result.ending = ChildProcessResult::Ending::timedOut;
            return result;
        }
        pollfd watched{readEnd.get(), POLLIN, 0};
        const int ready = ::poll(&watched, 1, millisecondsUntil(deadline));
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        const ssize_t got = ::read(readEnd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        // Zero means that every holder of the write end has closed it, including processes the
        // child started.
        if (got <= 0) {
            open = false;
            break;
        }
        // Cannot wrap below zero, since the output never grows past the cap. With a cap of 10000
        // and 8000 bytes held, a read of 4096 keeps 2000 and ends the run; output of exactly the
        // cap is not cut.
        const std::size_t room = outputCap - result.output.size();
        if (static_cast<std::size_t>(got) > room) {
            result.output.append(buffer, room);
            killAndReap(child);
            result.ending = ChildProcessResult::Ending::outputCapped;
            return result;
        }
        result.output.append(buffer, static_cast<std::size_t>(got));
    }
    // Its output is closed; it still gets until the deadline to exit.
    while (true) {
        int status = 0;
        // Does not block, so the deadline can be checked between tries.
        const pid_t reaped = ::waitpid(child, &status, WNOHANG);
        if (reaped == child) {
            if (WIFEXITED(status)) {
                result.ending = ChildProcessResult::Ending::exited;
                result.exitStatus = WEXITSTATUS(status);
                // posix_spawnp reports a program it could not run as status 127.
                if (result.exitStatus == 127 && result.output.empty()) {
                    // A program that itself exits with 127 and prints nothing gets this ending
                    // too.
                    result.ending = ChildProcessResult::Ending::notStarted;
                }
            } else {
                result.ending = ChildProcessResult::Ending::signalled;
            }
            return result;
        }
        if (reaped < 0 && errno != EINTR) return result;
        if (Clock::now() >= deadline) {
            killAndReap(child);
            result.ending = ChildProcessResult::Ending::timedOut;
            return result;
        }
        ::usleep(2000);
    }
}

}  // namespace kestrune
