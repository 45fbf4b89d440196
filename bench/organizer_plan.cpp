// Planning each kind of rule over a folder of 100,000 files, beside listing
// the same folder and reading each file's status: the planner does both and
// works out each file's destination, so the ratio says what that costs over
// the reads any planner needs.
//
//   organizer_plan [--pairs N] [--kind type|date|move|rename|copy]... [DIR]
//
// Without DIR the folder is Downloads in a home made for the run under
// $TMPDIR (or /tmp), with 100,000 empty files of eight extensions and an
// empty Sorted folder beside it, taken away at the end; DIR names an existing
// folder instead (its parent is taken as the home, nothing is written). The
// rules: "type" into type folders of home/By type, "date" into year and month
// folders of home/By date (to be made), "move" and "copy" into home/Sorted,
// "rename" to "{date} {name}" in place.
//
// One round of every kind and one listing not counted, then N pairs (5) per
// kind: a plan, then the listing with a status read per file. Each pair is
// printed with the load average beside it; each kind gets the medians of its
// plans' wall and processor time and of the listings with the lowest and
// highest, and the ratio plan / listing taken pair by pair. Every plan must
// examine every file the listing found and give each a ready operation: one
// that does not ends the program with status 1, saying why, before any
// summary. A folder that cannot be listed or holds no file is an error too.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Kestrune/foundation/ProtectedPathPolicy.hpp"
#include "Kestrune/organizer/OrganizationPlanner.hpp"
#include "bench/InterleavedPairs.hpp"
#include "bench/ProcessMeasures.hpp"
#include "bench/TemporaryFolder.hpp"

namespace {

using namespace kestrune;
using bench::Clock;
using bench::secondsSince;

constexpr int generatedFiles = 100'000;
const std::vector<std::string> allKinds{"type", "date", "move", "rename", "copy"};

int fail(const std::string& message) {
    std::fprintf(stderr, "organizer_plan: %s\n", message.c_str());
    return 1;
}

double processorSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto toSeconds = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
    };
    return toSeconds(usage.ru_utime) + toSeconds(usage.ru_stime);
}

// Downloads in a home of its own, so the Library the planner resolves is there.
std::string generate(const std::string& root) {
    const std::string downloads = root + "/home/Downloads";
    for (const std::string& folder : {root + "/home", downloads, root + "/home/Sorted"}) {
        if (::mkdir(folder.c_str(), 0755) != 0) return {};
    }
    static const char* const extensions[] = {".pdf", ".jpg", ".zip", ".txt", ".mp4", ".dmg", ".cpp", ".docx"};
    for (int i = 0; i < generatedFiles; ++i) {
        const std::string file = downloads + "/file" + std::to_string(i) + extensions[i % 8];
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) return {};
        ::close(fd);
    }
    return downloads;
}

// The least any planner must do: list the folder and read each file's status
// (fstatat on the held folder, as find -printf with a status field or ls -l
// would), nothing more. The regular files found, or none when the folder
// cannot be listed.
std::optional<std::int64_t> listAndStat(const std::string& folder) {
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) return std::nullopt;
    const int held = ::dirfd(listing);
    std::int64_t files = 0;
    while (const dirent* item = ::readdir(listing)) {
        if (item->d_name[0] == '.') continue;  // ".", "..", and hidden names the planner leaves out
        struct stat status{};
        if (::fstatat(held, item->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode)) ++files;
    }
    ::closedir(listing);
    return files;
}

OrganizationRule ruleOf(const std::string& kind, const std::string& folder, const std::string& home) {
    OrganizationRule rule;
    rule.id = Uuid::random();
    rule.name = kind;
    rule.isEnabled = true;
    rule.sourceFolders = {folder};
    if (kind == "type") rule.action = RuleAction::moveToTypeFolders(home + "/By type");
    if (kind == "date") rule.action = RuleAction::moveToDateFolders(home + "/By date", "yyyy/MM", false);
    if (kind == "move") rule.action = RuleAction::moveTo(home + "/Sorted");
    if (kind == "rename") rule.action = RuleAction::rename("{date} {name}");
    if (kind == "copy") rule.action = RuleAction::copyTo(home + "/Sorted");
    return rule;
}

struct PlanRun {
    double wall = 0;
    double processor = 0;
    std::string failure;  // empty when every file became a ready operation
};

PlanRun planOnce(const OrganizationPlanner& planner, const OrganizationRule& rule, std::int64_t files) {
    PlanRun run;
    const auto start = Clock::now();
    const double processorStart = processorSeconds();
    const OrganizationPlan plan = planner.plan({rule}, Instant::now(), {}, 0);
    run.wall = secondsSince(start);
    run.processor = processorSeconds() - processorStart;
    std::size_t blocked = 0;
    const PlannedOperation* firstBlocked = nullptr;
    for (const PlannedOperation& operation : plan.operations) {
        if (!operation.isBlocked()) continue;
        if (blocked++ == 0) firstBlocked = &operation;
    }
    if (static_cast<std::int64_t>(plan.filesExamined) != files) {
        run.failure = std::to_string(plan.filesExamined) + " files examined of " + std::to_string(files);
    } else if (static_cast<std::int64_t>(plan.operations.size()) != files) {
        run.failure = std::to_string(plan.operations.size()) + " operations for " + std::to_string(files) +
                      " files (" + std::to_string(plan.skipped.size()) + " skipped)";
    } else if (blocked > 0) {
        run.failure = std::to_string(blocked) + " operations blocked, the first " + firstBlocked->source + ": " +
                      firstBlocked->conflicts.front().message();
    }
    return run;
}

struct KindFigures {
    std::vector<bench::Pair> pairs;  // first: the listing, second: the plan, so the ratio is plan / listing
    std::vector<double> processor;
};

}  // namespace

int main(int argc, char** argv) {
    int pairs = 5;
    std::vector<std::string> kinds;
    std::string given;
    for (int at = 1; at < argc; ++at) {
        const std::string_view option = argv[at];
        if (option == "--pairs" && at + 1 < argc) {
            pairs = std::atoi(argv[++at]);
        } else if (option == "--kind" && at + 1 < argc) {
            kinds.emplace_back(argv[++at]);
            if (std::find(allKinds.begin(), allKinds.end(), kinds.back()) == allKinds.end()) {
                return fail("no kind of rule " + kinds.back() + " (type, date, move, rename, copy)");
            }
        } else if (!option.starts_with("-") && given.empty()) {
            given = argv[at];
        } else {
            std::fprintf(stderr, "usage: organizer_plan [--pairs N] [--kind type|date|move|rename|copy]... [DIR]\n");
            return 2;
        }
    }
    if (kinds.empty()) kinds = allKinds;
    if (pairs < 1) return fail("--pairs must be at least 1");

    std::string madeRoot;
    std::string folder;
    if (given.empty()) {
        madeRoot = bench::temporaryFolder("stellwick-organizer-bench");
        folder = generate(madeRoot);
        if (folder.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(madeRoot, ignored);
            return fail("cannot make the files in " + madeRoot);
        }
    } else {
        std::error_code error;
        folder = std::filesystem::canonical(given, error).string();
        if (error || !std::filesystem::is_directory(folder)) return fail(given + " is not a folder");
    }
    const auto cleanUp = [&] {
        if (madeRoot.empty()) return;
        std::error_code ignored;
        std::filesystem::remove_all(madeRoot, ignored);
    };
    const std::string home = std::filesystem::path(folder).parent_path().string();
    const OrganizationPlanner planner{ProtectedPathPolicy(home)};

    const std::optional<std::int64_t> files = listAndStat(folder);
    if (!files || *files == 0) {
        cleanUp();
        return fail(files ? folder + " holds no file to plan" : "cannot list " + folder);
    }
    std::map<std::string, OrganizationRule> rules;
    for (const std::string& kind : kinds) rules.emplace(kind, ruleOf(kind, folder, home));

    // One of each not counted: the first reads of the folder's inodes after
    // other processes pushed them out of the cache are no plan's own cost.
    for (const std::string& kind : kinds) {
        if (const PlanRun run = planOnce(planner, rules.at(kind), *files); !run.failure.empty()) {
            cleanUp();
            return fail("the " + kind + " rule's plan (not counted): " + run.failure);
        }
    }
    std::printf("%s: %lld files, %d pairs per kind, load average %.2f\n", folder.c_str(),
                static_cast<long long>(*files), pairs, bench::loadAverage());
    std::map<std::string, KindFigures> figures;
    for (int pair = 1; pair <= pairs; ++pair) {
        for (const std::string& kind : kinds) {
            const PlanRun run = planOnce(planner, rules.at(kind), *files);
            if (!run.failure.empty()) {
                cleanUp();
                return fail("the " + kind + " rule's plan (pair " + std::to_string(pair) + "): " + run.failure);
            }
            const auto start = Clock::now();
            const std::optional<std::int64_t> listed = listAndStat(folder);
            const double listing = secondsSince(start);
            if (listed != files) {
                cleanUp();
                return fail("the listing of pair " + std::to_string(pair) + " found another number of files");
            }
            const bench::Pair measured{listing, run.wall, bench::loadAverage()};
            figures[kind].pairs.push_back(measured);
            figures[kind].processor.push_back(run.processor);
            std::printf("pair %d %-6s plan %8.1f ms (cpu %8.1f ms), list and status %7.1f ms, ratio %5.2f, load %.2f\n",
                        pair, kind.c_str(), run.wall * 1e3, run.processor * 1e3, listing * 1e3, run.wall / listing,
                        measured.load);
        }
    }
    cleanUp();
    std::printf("medians of %d pairs (lowest to highest); ratio: plan / list and status, pair by pair\n", pairs);
    for (const std::string& kind : kinds) {
        const KindFigures& figure = figures.at(kind);
        const bench::PairTimes times = bench::summarize(figure.pairs);
        const bench::Spread processor = bench::spread(figure.processor);
        std::printf("%-6s plan %.0f ms (%.0f to %.0f), cpu %.0f ms (%.0f to %.0f); list and status %.0f ms (%.0f to "
                    "%.0f); ratio %.2f (%.2f to %.2f); load %.2f to %.2f\n",
                    kind.c_str(), times.second.median * 1e3, times.second.lowest * 1e3, times.second.highest * 1e3,
                    processor.median * 1e3, processor.lowest * 1e3, processor.highest * 1e3, times.first.median * 1e3,
                    times.first.lowest * 1e3, times.first.highest * 1e3, times.ratio.median, times.ratio.lowest,
                    times.ratio.highest, times.load.lowest, times.load.highest);
    }
    return 0;
}
