// One organizer run of 100,000 files against mv(1) moving the same files in
// one process. A generated home holds Downloads and Sorted; each call moves
// every file from whichever of the two holds them into the other, so calls
// can follow each other in any order (they run in turn):
//
//   organizer_run generate DIR [COUNT]   makes DIR/home/Downloads with COUNT files (100,000)
//   organizer_run organize DIR           plans one "move to folder" rule and runs it through the
//                                        file operation service, every move checked and journaled
//                                        in DIR/data/Storage.sqlite; prints the plan's and the
//                                        run's seconds and the moves done
//   organizer_run mv DIR                 becomes one mv process moving the same files
//
// bench/compare_organizer_run.sh runs the pair in interleaved pairs.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Kestrune/fileops/FileOperationService.hpp"
#include "Kestrune/foundation/CloudLocationDetector.hpp"
#include "Kestrune/foundation/ProtectedPathPolicy.hpp"
#include "Kestrune/organizer/OrganizationExecutor.hpp"
#include "Kestrune/organizer/OrganizationPlanner.hpp"
#include "Kestrune/storage/StorageStore.hpp"

namespace {

using namespace kestrune;
using Clock = std::chrono::steady_clock;

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    DIR* stream = ::opendir(folder.c_str());
    if (stream == nullptr) return names;
    while (const dirent* entry = ::readdir(stream)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(stream);
    return names;
}

struct Direction {
    std::string from;
    std::string to;
};

// From whichever folder holds the files into the other.
Direction direction(const std::string& dir) {
    const std::string downloads = dir + "/home/Downloads";
    const std::string sorted = dir + "/home/Sorted";
    if (!namesIn(downloads).empty()) return {downloads, sorted};
    return {sorted, downloads};
}

double seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The process's processor seconds so far, user and system: on a loaded
// machine the wall time mostly measures waiting for a processor.
double processorSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto toSeconds = [](const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; };
    return toSeconds(usage.ru_utime) + toSeconds(usage.ru_stime);
}

int generate(const std::string& dir, int count) {
    for (const std::string& folder : {dir, dir + "/home", dir + "/home/Downloads", dir + "/home/Sorted", dir + "/data"}) {
        ::mkdir(folder.c_str(), 0755);
    }
    static const char* const extensions[] = {".pdf", ".jpg", ".zip", ".txt", ".mp4", ".dmg", ".cpp", ".docx"};
    for (int i = 0; i < count; ++i) {
        const std::string file = dir + "/home/Downloads/file" + std::to_string(i) + extensions[i % 8];
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            std::perror(file.c_str());
            return 1;
        }
        ::close(fd);
    }
    return 0;
}

int organize(const std::string& dir) {
    const Direction way = direction(dir);
    const std::string home = dir + "/home";
    auto store = StorageStore::open(dir + "/data/Storage.sqlite");
    if (!store) {
        std::fprintf(stderr, "cannot open the journal\n");
        return 1;
    }
    FileOperationService service(ProtectedPathPolicy(home), nullptr, store->get(), CloudLocationDetector(home));

    OrganizationRule rule;
    rule.id = Uuid::random();
    rule.name = "Move";
    rule.isEnabled = true;
    rule.sourceFolders = {way.from};
    rule.action = RuleAction::moveTo(way.to);

    const auto planStart = Clock::now();
    const double planProcessorStart = processorSeconds();
    const OrganizationPlan plan = OrganizationPlanner(ProtectedPathPolicy(home)).plan({rule}, Instant::now(), {}, 0);
    const double planSeconds = seconds(planStart);
    const double planProcessor = processorSeconds() - planProcessorStart;

    const auto runStart = Clock::now();
    const double runProcessorStart = processorSeconds();
    const OrganizationExecutor::Result result = OrganizationExecutor(service).execute(plan);
    const double runSeconds = seconds(runStart);
    const double runProcessor = processorSeconds() - runProcessorStart;
    std::printf("plan %.3f s (cpu %.3f s), run %.3f s (cpu %.3f s), %zu moved, %zu failed, %d blocked\n",
                planSeconds, planProcessor, runSeconds, runProcessor, result.completed.size(), result.failed.size(),
                result.skippedBlocked);
    return result.failed.empty() && result.skippedBlocked == 0 ? 0 : 1;
}

// Becomes "mv -t TO -- NAMES..." in the source folder: one process for all
// the files. A larger stack limit lets the argument list hold them all.
int moveWithMv(const std::string& dir) {
    const Direction way = direction(dir);
    std::vector<std::string> names = namesIn(way.from);
    if (::chdir(way.from.c_str()) != 0) return 1;
    rlimit stack{};
    ::getrlimit(RLIMIT_STACK, &stack);
    stack.rlim_cur = std::min<rlim_t>(stack.rlim_max, rlim_t{256} << 20);
    ::setrlimit(RLIMIT_STACK, &stack);
    std::vector<char*> argv;
    std::string mv = "mv";
    std::string target = "-t";
    std::string end = "--";
    std::string to = way.to;
    for (std::string* word : {&mv, &target, &to, &end}) argv.push_back(word->data());
    for (std::string& name : names) argv.push_back(name.data());
    argv.push_back(nullptr);
    ::execvp("mv", argv.data());
    std::perror("mv");
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: organizer_run generate|organize|mv DIR [COUNT]\n");
        return 2;
    }
    const std::string mode = argv[1];
    const std::string dir = argv[2];
    if (mode == "generate") return generate(dir, argc > 3 ? std::atoi(argv[3]) : 100'000);
    if (mode == "organize") return organize(dir);
    if (mode == "mv") return moveWithMv(dir);
    std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
    return 2;
}
