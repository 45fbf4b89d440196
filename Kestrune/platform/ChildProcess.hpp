#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace kestrune {

// How a child process run by ChildProcess::run ended, with what it wrote to
// its standard output (at most the cap).
struct ChildProcessResult {
    enum class Ending {
        exited,        // `exitStatus` holds its status
        signalled,     // killed by a signal of someone else's
        timedOut,      // killed at the time limit
        outputCapped,  // killed when its output passed the cap; `output` holds the cap's worth
        notStarted,    // the program could not be started (missing, not executable)
    };

    Ending ending = Ending::notStarted;
    int exitStatus = -1;
    std::string output;

    [[nodiscard]] bool succeeded() const { return ending == Ending::exited && exitStatus == 0; }
};

// Runs helper programs the way untrusted input can never change: an argument
// vector (no shell), the program searched in $PATH, standard input and errors
// on /dev/null, no descriptor of ours inherited, in a process group of its
// own that is killed whole at the time limit or when its output passes the
// cap. `passedFd`, when given, is the one descriptor it gets besides: as
// descriptor 3, so it can read a file we hold as "/proc/self/fd/3".
// Blocking; any thread.
namespace ChildProcess {

inline constexpr int passedDescriptor = 3;

[[nodiscard]] ChildProcessResult run(const std::vector<std::string>& arguments, std::chrono::milliseconds timeLimit,
                                     std::size_t outputCap, int passedFd = -1);

}  // namespace ChildProcess
}  // namespace kestrune
