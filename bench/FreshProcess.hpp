#pragma once

// Runs this benchmark program again in a new process, for figures that only a
// fresh process shows (the first paint, before any font, glyph or style cache
// of the process is warm): the child gets `arguments`, does its set-up
// untimed, measures one event and prints its milliseconds as its first line.
// What it writes on standard error is dropped.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace bench {

// The milliseconds the child printed, or a negative value when it could not
// be started, printed nothing readable or did not end with status 0.
inline double runFresh(const std::vector<std::string>& arguments) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return -1;
    std::vector<char*> argv;
    std::string self = "/proc/self/exe";
    argv.push_back(self.data());
    std::vector<std::string> copies = arguments;
    for (std::string& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(out[0]);
        ::close(out[1]);
        return -1;
    }
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);  // the child's warnings are not figures
        if (null >= 0) ::dup2(null, STDERR_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    char buffer[256];
    for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) != 0;) {
        if (got < 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(out[0]);
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    char* end = nullptr;
    const double ms = std::strtod(text.c_str(), &end);
    return end == text.c_str() ? -1 : ms;
}

}  // namespace bench
