// The application's scan against the bare scanner on the same tree.
//
//   ui_app_scan --plain DIR   ->  "plain <entries> <seconds> <peak bytes>"
//   ui_app_scan --app DIR     ->  "app <entries> <seconds to the current tree> <seconds to recorded>
//                                  <longest GUI-thread block ms> <peak bytes>
//                                  <ms of that block spent waiting for a processor>
//                                  <longest block less its waits for a processor, ms>"
//   ui_app_scan --app-nolive DIR  the same with live snapshots off
//
// --plain runs FileScanner::scan as scan_whole does. --app runs a whole
// AppModel (offscreen, in a temporary home) with live snapshots on: from
// startScan until the finished tree is current (finishScan's first turn) and
// until it is recorded in the database. A 1 ms timer on the GUI thread measures
// the longest stretch in which that thread did not get to run, and how much of
// each stretch the thread spent ready but waiting for a processor (the
// scheduler's account): that part is the machine's load, the rest is the
// application's own work or a call that blocked. Peak bytes are
// the whole process's, holding the tree. bench/compare_app_scan.sh runs both
// in alternation and prints the ratios.
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>


#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "Kestrune/foundation/SystemLocations.hpp"
#include "Kestrune/scanning/FileScanner.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/app/AppSettings.hpp"
#include "Stellwick/app/AppTranslations.hpp"
#include "Stellwick/shell/SectionRegistry.hpp"
#include "bench/ProcessMeasures.hpp"
#include "bench/TemporaryFolder.hpp"

namespace {

using bench::Clock;
using bench::peakBytes;
using bench::secondsSince;

// Nanoseconds the calling thread has spent waiting for a processor while
// ready to run; 0 where the kernel does not tell.
std::int64_t runQueueWait() {
    std::FILE* file = std::fopen("/proc/thread-self/schedstat", "r");
    if (file == nullptr) return 0;
    std::int64_t running = 0;
    std::int64_t waiting = 0;
    const int read = std::fscanf(file, "%" SCNd64 " %" SCNd64, &running, &waiting);
    std::fclose(file);
    return read == 2 ? waiting : 0;
}

int plain(const std::string& root) {
    const auto start = Clock::now();
    auto tree = kestrune::FileScanner().scan(root);
    const double seconds = secondsSince(start);
    if (!tree) return 1;
    std::printf("plain %d %.3f %ld\n", tree->entryCount(), seconds, peakBytes());
    return 0;
}

int app(const std::string& root, bool live) {
    const std::string base = bench::temporaryFolder("stellwick-app-bench");
    stellwick::AppEnvironment environment;
    environment.home = base + "/home";
    environment.preferencesPath = QString::fromStdString(base + "/preferences.json");
    environment.databaseFolder = base + "/data";
    environment.cachesBase = base + "/cache";
    environment.trashLocations.dataHome = base + "/data";
    environment.library = kestrune::UserLibrary(
        environment.home, {base + "/data", base + "/config", base + "/cache", base + "/state"});
    environment.watchVolumes = false;
    environment.fatal = [](const QString&) { std::exit(1); };
    stellwick::AppModel model(std::move(environment));
    model.settings().setLiveScanUpdates(live);
    model.settings().setWatchForChanges(false);

    QElapsedTimer sinceTick;
    std::int64_t waitedBefore = 0;
    std::int64_t longestBlock = 0;           // ns
    std::int64_t longestBlockWaiting = 0;    // ns of it waiting for a processor
    std::int64_t longestOwnBlock = 0;        // ns, processor waits left out
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const std::int64_t block = sinceTick.nsecsElapsed();
        sinceTick.restart();
        const std::int64_t waited = runQueueWait();
        const std::int64_t waiting = std::min(block, waited - waitedBefore);
        waitedBefore = waited;
        if (block > longestBlock) {
            longestBlock = block;
            longestBlockWaiting = waiting;
        }
        longestOwnBlock = std::max(longestOwnBlock, block - waiting);
    });

    Clock::time_point start;
    double current = 0;
    double recorded = 0;
    QObject::connect(&model, &stellwick::AppModel::scanStateChanged, [&] {
        if (current == 0 && !model.isScanning() && model.tree() && model.tree()->rootPath() == root) {
            current = secondsSince(start);
        }
    });
    QObject::connect(&model, &stellwick::AppModel::scanFinished, [&] {
        recorded = secondsSince(start);
        QCoreApplication::quit();
    });
    QTimer::singleShot(0, [&] {
        // Wait for the start-up restore, then scan.
        auto* waiter = new QTimer(&model);
        waiter->setInterval(5);
        QObject::connect(waiter, &QTimer::timeout, [&, waiter] {
            if (model.isRestoringScan()) return;
            waiter->stop();
            sinceTick.start();
            waitedBefore = runQueueWait();
            ticker.start();
            start = Clock::now();
            model.startScan(root);
        });
        waiter->start();
    });
    QApplication::exec();
    ticker.stop();
    // A scan that never made its tree the current one has no figures to give.
    if (!model.tree() || current == 0) {
        std::fprintf(stderr, "ui_app_scan: the scan of %s never became the current tree\n", root.c_str());
        std::error_code ignored;
        std::filesystem::remove_all(base, ignored);
        return 1;
    }
    constexpr std::int64_t millisecond = 1'000'000;
    std::printf("%s %d %.3f %.3f %" PRId64 " %ld %" PRId64 " %" PRId64 "\n", live ? "app" : "app-nolive",
                model.tree()->entryCount(), current, recorded, longestBlock / millisecond, peakBytes(),
                longestBlockWaiting / millisecond, longestOwnBlock / millisecond);
    std::error_code ignored;
    std::filesystem::remove_all(base, ignored);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: ui_app_scan --plain|--app|--app-nolive DIR\n");
        return 2;
    }
    const std::string_view mode = argv[1];
    // The application names its tree by the folder's absolute path: the
    // folder is given to both sides, and compared, in that one form.
    std::error_code error;
    const std::string root = std::filesystem::canonical(argv[2], error).string();
    if (error) {
        std::fprintf(stderr, "ui_app_scan: %s: %s\n", argv[2], error.message().c_str());
        return 2;
    }
    if (mode == "--plain") return plain(root);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    stellwick::installAppTranslations();
    stellwick::registerSectionModels();
    if (mode != "--app" && mode != "--app-nolive") return 2;
    return app(root, mode == "--app");
}
