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
//
//   ui_cleanup --screen [ITEMS] [RUNS]
//
// The Smart Cleanup screen (1100 x 720, offscreen) over a category of ITEMS
// (100,000) made-up items: picking it until its first paint, and one
// keystroke in the name filter until the list is filtered and painted again.
// Prints "pick <run> <ms>" and "keystroke <run> <ms> <rows shown>".
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTableView>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/app/AppSettings.hpp"
#include "Stellwick/app/AppTranslations.hpp"
#include "Stellwick/cleanup/CategoryItemsTable.hpp"
#include "Stellwick/cleanup/CleanupModel.hpp"
#include "Stellwick/cleanup/SmartCleanupView.hpp"
#include "Stellwick/shell/SectionRegistry.hpp"
#include "bench/ProcessMeasures.hpp"
#include "bench/SlowestEvent.hpp"
#include "bench/TemporaryFolder.hpp"

namespace {

using bench::Clock;
using bench::secondsSince;

// Runs the GUI thread's event loop by hand, since no exec() is running. The condition is tested
// before the first pass, so one that already holds returns at once, and it must be something that
// events can make true. The short sleep keeps the loop from taking a whole core.
void waitUntil(const std::function<bool()>& condition) {
    while (!condition()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

// The gap between two ticks of the 1 ms timer shows how long the GUI thread was kept from its
// event loop. Gaps are whole milliseconds, and an idle thread still shows small ones, since the
// timer itself takes time to fire.
struct Stall {
    QElapsedTimer sinceTick;
    qint64 longest = 0;
    QTimer ticker;
    Stall() {
        ticker.setInterval(1);
        // restart() returns the time since the last tick and begins the next gap in one call, so
        // no time falls between two gaps.
        QObject::connect(&ticker, &QTimer::timeout, [this] { longest = std::max(longest, sinceTick.restart()); });
    }
    void start() {
        longest = 0;
        // The clock has to run before the first tick, because that tick's restart() measures from
        // here.
        sinceTick.start();
        ticker.start();
    }
    qint64 stop() {
        ticker.stop();
        return longest;
    }
};

// Sums the lists of all category results, so an item listed under two categories counts twice.
std::size_t itemCount(const stellwick::CleanupModel& cleanup) {
    std::size_t items = 0;
    for (const auto& result : cleanup.results()) items += result.items.size();
    return items;
}

// Run 0 is the analysis that the scan's end sets off, timed from inside the signal handler. The
// later runs call analyze() directly and are timed around that call.
int analysis(const std::string& root, int runs) {
    const std::string base = bench::temporaryFolder("stellwick-cleanup-bench");
    stellwick::AppEnvironment environment;
    environment.home = root;
    environment.preferencesPath = QString::fromStdString(base + "/preferences.json");
    environment.databaseFolder = base + "/data";
    environment.cachesBase = base + "/cache";
    environment.trashLocations.dataHome = base + "/data";
    // The library takes environment.home, which is why the home is set further up. Its four
    // folders lie under the temporary base, apart from the scanned folder.
    environment.library = kestrune::UserLibrary(
        environment.home, {base + "/data", base + "/config", base + "/cache", base + "/state"});
    environment.watchVolumes = false;
    environment.fatal = [](const QString&) { std::exit(1); };
    stellwick::AppModel model(std::move(environment));
    model.settings().setWatchForChanges(false);
    model.settings().setLiveScanUpdates(false);
    // The scan waits for the restore to end, so that a restored tree is not taken for the scan's
    // own result by the handler below.
    waitUntil([&] { return !model.isRestoringScan(); });
    stellwick::CleanupModel& cleanup = stellwick::cleanupModel(model);

    bool finished = false;
    Stall stall;
    Clock::time_point analysisStart;
    // Connected before startScan() so that the change of state cannot be missed. The signal may
    // come several times; the flag lets only the first idle state with a tree set the start time.
    // Starting the stall clock here, not after waitUntil, also catches a block that follows the
    // signal directly.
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
    // Not analyzing is no proof by itself, as it also holds before an analysis has begun. The
    // matching date shows that the results belong to the tree just scanned.
    waitUntil([&] { return !cleanup.isAnalyzing() && cleanup.analyzedTreeDate() == model.tree()->scanDate(); });
    bench::SlowestEvent slowestAnalysis;
    bench::SlowestEvent slowestBlock;
    const double firstSeconds = secondsSince(analysisStart);
    const qint64 firstBlock = stall.stop();
    // The slowest events are kept in milliseconds while the printed line uses seconds: 1.25 s is
    // added as 1250.
    slowestAnalysis.add(firstSeconds * 1000);
    slowestBlock.add(static_cast<double>(firstBlock));
    std::printf("analysis 0 %.3f %lld %zu\n", firstSeconds, static_cast<long long>(firstBlock), itemCount(cleanup));
    std::fflush(stdout);
    // With RUNS at 0 the loop is skipped and only the analysis after the scan is reported.
    for (int run = 1; run <= runs; ++run) {
        stall.start();
        const auto start = Clock::now();
        cleanup.analyze();
        // Relies on isAnalyzing() being true by the time analyze() returns; otherwise the wait
        // would end at once and time nothing.
        waitUntil([&] { return !cleanup.isAnalyzing(); });
        const double seconds = secondsSince(start);
        const qint64 block = stall.stop();
        slowestAnalysis.add(seconds * 1000);
        slowestBlock.add(static_cast<double>(block));
        std::printf("analysis %d %.3f %lld %zu\n", run, seconds, static_cast<long long>(block), itemCount(cleanup));
        std::fflush(stdout);
    }
    bench::printSlowest("analysis", slowestAnalysis);
    bench::printSlowest("GUI-thread block", slowestBlock);
    std::filesystem::remove_all(base);
    return 0;
}

// Returns a model whose restore is already over, so the caller can start a scan straight away. The
// caller owns it and has to destroy it before removing the base folder.
std::unique_ptr<stellwick::AppModel> benchModel(const std::string& base, const std::string& home) {
    stellwick::AppEnvironment environment;
    environment.home = home;
    environment.preferencesPath = QString::fromStdString(base + "/preferences.json");
    environment.databaseFolder = base + "/data";
    environment.cachesBase = base + "/cache";
    environment.trashLocations.dataHome = base + "/data";
    environment.library = kestrune::UserLibrary(
        environment.home, {base + "/data", base + "/config", base + "/cache", base + "/state"});
    environment.watchVolumes = false;
    environment.fatal = [](const QString&) { std::exit(1); };
    auto model = std::make_unique<stellwick::AppModel>(std::move(environment));
    waitUntil([&] { return !model->isRestoringScan(); });
    return model;
}

double milliseconds(Clock::time_point start) { return secondsSince(start) * 1000; }

// A tiny real scan first gives the model a tree; the made-up results then replace what its
// analysis found. Only the view's work is timed, not the making of the items.
int screen(int count, int runs) {
    using kestrune::CleanupCategory;
    const std::string base = bench::temporaryFolder("stellwick-cleanup-bench");
    const std::string home = base + "/home";
    std::filesystem::create_directories(home + "/Downloads");
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // scan reads it.
    std::ofstream(home + "/Downloads/a.txt") << "x\n";
    auto model = benchModel(base, home);
    model->settings().setWatchForChanges(false);
    bool finished = false;
    QObject::connect(model.get(), &stellwick::AppModel::scanFinished, [&] { finished = true; });
    model->startScan(home);
    waitUntil([&] { return finished; });
    stellwick::CleanupModel& cleanup = stellwick::cleanupModel(*model);
    // The scan's own analysis has to be over before setResults() below, or its results could
    // arrive later and replace the made-up ones.
    waitUntil([&] { return !cleanup.isAnalyzing(); });

    kestrune::CleanupCategoryResult large{CleanupCategory::largeFiles, {}};
    // A fixed seed gives the same items in every process, so figures from different runs can be
    // compared.
    std::uint64_t state = 42;
    auto next = [&] {
        // A linear congruential generator; the unsigned product wraps modulo 2^64 by design. Its
        // low bits repeat after short periods, so the return value drops the lowest 17.
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return state >> 17;
    };
    large.items.reserve(static_cast<std::size_t>(count));
    for (int index = 0; index < count; ++index) {
        kestrune::CleanupItem item;
        item.name = "file" + std::to_string(next() % 1'000'000) + ".dat";
        item.path = home + "/folder" + std::to_string(index % 500) + "/" + item.name;
        item.category = CleanupCategory::largeFiles;
        // One draw sets all three sizes, each below 2^34 bytes (16 GiB).
        item.logicalSize = item.allocatedSize = item.estimatedRecoverable = static_cast<std::int64_t>(next() % (1ull << 34));
        item.modified = 1.5e9 + static_cast<double>(next() % 200'000'000);
        large.items.push_back(std::move(item));
    }
    // Largest first; items of equal size keep the order they were made in, which keeps the list
    // the same in every run.
    std::stable_sort(large.items.begin(), large.items.end(),
                     [](const auto& a, const auto& b) { return a.logicalSize > b.logicalSize; });
    // A second category with a single item, a copy of the largest, gives each run a cheap place to
    // start from. front() needs ITEMS to be at least 1.
    kestrune::CleanupCategoryResult small{CleanupCategory::oldFiles, {large.items.front()}};
    small.items.front().category = CleanupCategory::oldFiles;
    cleanup.setResults({large, small});

    bench::SlowestEvent slowestPick;
    bench::SlowestEvent slowestKeystroke;
    for (int run = 1; run <= runs; ++run) {
        // Each run begins on the one-item category with a new view, so that picking the large one
        // is a real change and no view carries state over.
        cleanup.setSelectedCategory(CleanupCategory::oldFiles);
        stellwick::SmartCleanupView view(*model);
        view.resize(1100, 720);
        view.show();
        // Showing and painting once here keeps the view's construction and first layout out of the
        // pick time.
        QCoreApplication::processEvents();
        (void)view.grab();
        auto start = Clock::now();
        cleanup.setSelectedCategory(CleanupCategory::largeFiles);
        // Delivers what the pick has queued; the grab that follows renders the view at once, so
        // the time read after it includes painting.
        QCoreApplication::processEvents();
        (void)view.grab();
        const double picked = milliseconds(start);
        slowestPick.add(picked);
        std::printf("pick %d %.1f %d\n", run, picked, view.itemsTable()->itemsModel()->rowCount());
        auto* field = view.findChild<QLineEdit*>(QStringLiteral("cleanupNameFilter"));
        field->setFocus();
        // Types "1" and then "12", so the second keystroke narrows a list that is already
        // filtered.
        for (const char key : std::string("12")) {
            start = Clock::now();
            // Qt's digit keys are consecutive: for '2' the offset is 1, which gives Qt::Key_2. The
            // line edit inserts the event's text, so the character is passed as well.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_1 + (key - '1'), Qt::NoModifier, QString(QLatin1Char(key)));
            QApplication::sendEvent(field, &press);
            QCoreApplication::processEvents();
            (void)view.grab();
            const double typed = milliseconds(start);
            slowestKeystroke.add(typed);
            std::printf("keystroke %d %.1f %d\n", run, typed, view.itemsTable()->itemsModel()->rowCount());
        }
        // The filter is cleared on the model, which outlives this run's view; otherwise the next
        // run would start with a filtered list.
        cleanup.setFilter({});
        std::fflush(stdout);
    }
    bench::printSlowest("pick", slowestPick);
    bench::printSlowest("keystroke", slowestKeystroke);
    // The model goes before its folder is removed, so it cannot still be using files there. The
    // cleanup reference is dead from here on.
    model.reset();
    std::filesystem::remove_all(base);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Has to precede QApplication, which picks its platform plugin when constructed. The final 0
    // leaves a value already set in the environment in place.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    stellwick::installAppTranslations();
    stellwick::registerSectionModels();
    const std::string_view mode = argc > 1 ? argv[1] : "";
    // atoi() gives 0 for text that is not a number, which here leaves just the first analysis.
    if (mode == "--analysis" && argc >= 3) return analysis(argv[2], argc > 3 ? std::atoi(argv[3]) : 3);
    if (mode == "--screen") return screen(argc > 2 ? std::atoi(argv[2]) : 100'000, argc > 3 ? std::atoi(argv[3]) : 3);
    std::fprintf(stderr, "usage: ui_cleanup --analysis DIR [RUNS] | --screen [ITEMS] [RUNS]\n");
    return 2;
}
