#pragma once

// Runs this benchmark program again in a new process, for figures that only a
// fresh process shows (the first paint, before any font, glyph or style cache
// of the process is warm): the child gets `arguments`, does its set-up
// untimed, measures one event and prints its wall milliseconds and the
// processor milliseconds its thread spent on it (bench::threadCpuMs) as its
// first line. What it writes on standard error is dropped.

#include <fcntl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace bench {

// Processor time of the calling thread, in milliseconds.
inline double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

struct FreshEvent {
    double wallMs = -1;  // negative when the child failed
    double cpuMs = -1;
};

// The figures the child printed; wallMs is negative when it could not be
// started, printed nothing readable or did not end with status 0.
inline FreshEvent runFresh(const std::vector<std::string>& arguments) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return {};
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
        return {};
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
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    char* end = nullptr;
    const double wall = std::strtod(text.c_str(), &end);
    if (end == text.c_str()) return {};
    const char* rest = end;
    const double cpu = std::strtod(rest, &end);
    return {wall, end == rest ? -1 : cpu};
}

// One benchmark iteration per fresh child: manual time is the child's wall
// time, slowestMs its slowest, cpuMs the mean of its thread's processor time.
template <typename Slowest>
void runFreshIterations(benchmark::State& state, const std::vector<std::string>& arguments, Slowest& slowest) {
    double cpu = 0;
    for (auto _ : state) {
        const FreshEvent event = runFresh(arguments);
        if (event.wallMs < 0) {
            state.SkipWithError("the fresh process failed");
            break;
        }
        slowest.add(event.wallMs);
        cpu += event.cpuMs;
        state.SetIterationTime(event.wallMs / 1000);
    }
    state.counters["cpuMs"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
}

}  // namespace bench

