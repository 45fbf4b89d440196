#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "Kestrune/foundation/ProtectedPathPolicy.hpp"
#include "Kestrune/organizer/OrganizationPlanner.hpp"

// Planning one rule over a folder of 100,000 files, beside listing the same
// folder and reading each file's status: the planner does both and works out
// each file's destination, so the ratio says what that costs over the reads
// any planner needs. The folder is Downloads in a generated home, the policy's
// home. BENCH_ORGANIZER_DIR names an existing folder to use instead (its
// parent is taken as the home).
namespace {

using namespace kestrune;

constexpr int fileCount = 100'000;

const std::string& folder() {
    static const std::string path = [] {
        if (const char* given = std::getenv("BENCH_ORGANIZER_DIR")) return std::string(given);
        std::string pattern = "/tmp/stellwick-organizer-bench-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) return std::string("/tmp");
        // Downloads in a home of its own, so the Library the planner resolves is there.
        ::mkdir((pattern + "/home").c_str(), 0755);
        pattern += "/home/Downloads";
        ::mkdir(pattern.c_str(), 0755);
        static const char* const extensions[] = {".pdf", ".jpg", ".zip", ".txt", ".mp4", ".dmg", ".cpp", ".docx"};
        for (int i = 0; i < fileCount; ++i) {
            const std::string file = pattern + "/file" + std::to_string(i) + extensions[i % 8];
            const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd >= 0) ::close(fd);
        }
        std::atexit([] {
            if (std::getenv("BENCH_ORGANIZER_DIR") == nullptr) {
                std::error_code error;
                std::filesystem::remove_all(std::filesystem::path(folder()).parent_path().parent_path(), error);
            }
        });
        return pattern;
    }();
    return path;
}

void BM_PlanTypeFoldersRule(benchmark::State& state) {
    OrganizationRule rule;
    rule.name = "By type";
    rule.sourceFolders = {folder()};
    rule.action = RuleAction::moveToTypeFolders(folder() + "/Sorted");
    const OrganizationPlanner planner(ProtectedPathPolicy(std::filesystem::path(folder()).parent_path().string()));
    for (auto _ : state) {
        OrganizationPlan plan = planner.plan({rule}, Instant::now(), {}, 0);
        benchmark::DoNotOptimize(plan.operations.data());
        state.counters["operations"] = static_cast<double>(plan.operations.size());
    }
}
BENCHMARK(BM_PlanTypeFoldersRule)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The least any planner must do: list the folder and read each file's status
// (fstatat on the held folder, as find -printf with a status field or ls -l
// would), nothing more.
void BM_ListAndStat(benchmark::State& state) {
    for (auto _ : state) {
        DIR* listing = ::opendir(folder().c_str());
        if (listing == nullptr) {
            state.SkipWithError("cannot list the folder");
            break;
        }
        const int held = ::dirfd(listing);
        std::int64_t files = 0;
        std::int64_t bytes = 0;
        while (const dirent* item = ::readdir(listing)) {
            if (item->d_name[0] == '.' && (item->d_name[1] == 0 || (item->d_name[1] == '.' && item->d_name[2] == 0))) continue;
            struct stat status{};
            if (::fstatat(held, item->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (S_ISREG(status.st_mode)) {
                ++files;
                bytes += status.st_size;
            }
        }
        ::closedir(listing);
        benchmark::DoNotOptimize(bytes);
        state.counters["files"] = static_cast<double>(files);
    }
}
BENCHMARK(BM_ListAndStat)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
