// Smart Cleanup in the application.
//
//   ui_cleanup --analysis DIR [RUNS]
//
// A whole AppModel (offscreen, its home the scanned folder, so the Downloads
// and Library rules apply) scans DIR; the cleanup analysis that every
// finished scan starts is timed from the scan's end until its results are
// shown, then RUNS more analyses ("Re-analyze") one after another. A 1 ms
// timer on the GUI thread records the longest stretch in which that thread
// did not run while the analyses ran. Prints
//   scan <entries> <scan s>
//   analysis <run> <s> <longest GUI-thread block ms> <items>
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/app/AppSettings.hpp"
#include "Stellwick/cleanup/CleanupModel.hpp"
#include "bench/ProcessMeasures.hpp"

namespace {

using bench::Clock;
using bench::secondsSince;

void waitUntil(const std::function<bool()>& condition) {
    while (!condition()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

struct Stall {
    QElapsedTimer sinceTick;
    qint64 longest = 0;
    QTimer ticker;
    Stall() {
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [this] { longest = std::max(longest, sinceTick.restart()); });
    }
    void start() {
        longest = 0;
        sinceTick.start();
        ticker.start();
    }
    qint64 stop() {
        ticker.stop();
        return longest;
    }
};

std::size_t itemCount(const stellwick::CleanupModel& cleanup) {
    std::size_t items = 0;
    for (const auto& result : cleanup.results()) items += result.items.size();
    return items;
}

int analysis(const std::string& root, int runs) {
    char pattern[] = "/tmp/stellwick-cleanup-bench-XXXXXX";
    const std::string base = ::mkdtemp(pattern);
    stellwick::AppEnvironment environment;
    environment.home = root;
    environment.preferencesPath = QString::fromStdString(base + "/preferences.json");
    environment.databaseFolder = base + "/data";
    environment.cachesBase = base + "/cache";
    environment.trashLocations.dataHome = base + "/data";
    environment.trashFolder = base + "/data/Trash";
    environment.watchVolumes = false;
    environment.fatal = [](const QString&) { std::exit(1); };
    stellwick::AppModel model(std::move(environment));
    model.settings().setWatchForChanges(false);
    model.settings().setLiveScanUpdates(false);
    waitUntil([&] { return !model.isRestoringScan(); });
    stellwick::CleanupModel& cleanup = stellwick::cleanupModel(model);

    bool finished = false;
    Stall stall;
    Clock::time_point analysisStart;
    QObject::connect(&model, &stellwick::AppModel::scanStateChanged, [&] {
        if (!finished && !model.isScanning() && model.tree()) {
            finished = true;
            analysisStart = Clock::now();
            stall.start();
        }
    });
    const auto scanStart = Clock::now();
    model.startScan(root);
    waitUntil([&] { return finished; });
    const double scanSeconds = std::chrono::duration<double>(analysisStart - scanStart).count();
    std::printf("scan %d %.3f\n", model.tree()->entryCount(), scanSeconds);
    waitUntil([&] { return !cleanup.isAnalyzing() && cleanup.analyzedTreeDate() == model.tree()->scanDate(); });
    std::printf("analysis 0 %.3f %lld %zu\n", secondsSince(analysisStart), static_cast<long long>(stall.stop()),
                itemCount(cleanup));
    std::fflush(stdout);
    for (int run = 1; run <= runs; ++run) {
        stall.start();
        const auto start = Clock::now();
        cleanup.analyze();
        waitUntil([&] { return !cleanup.isAnalyzing(); });
        std::printf("analysis %d %.3f %lld %zu\n", run, secondsSince(start), static_cast<long long>(stall.stop()),
                    itemCount(cleanup));
        std::fflush(stdout);
    }
    std::system(("rm -rf '" + base + "'").c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "--analysis" && argc >= 3) return analysis(argv[2], argc > 3 ? std::atoi(argv[3]) : 3);
    std::fprintf(stderr, "usage: ui_cleanup --analysis DIR [RUNS]\n");
    return 2;
}
