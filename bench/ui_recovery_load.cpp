// The Recovery section on a temporary journal of 10,000 entries, of which the
// section shows the newest 5,000: the store's read of those, the
// restore-status pass over them, the whole load through the Recovery model
// (read and pass on a worker, the result applied on the GUI thread) with the
// longest stall of the GUI thread meanwhile, the grouping into batches, and
// the screen's list rebuilt for a new filter and painted.
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Kestrune/foundation/FileStat.hpp"
#include "Kestrune/storage/StorageStore.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/app/AppTranslations.hpp"
#include "Stellwick/recovery/RecoveryModel.hpp"
#include "Stellwick/recovery/RecoveryView.hpp"
#include "Stellwick/shell/SectionRegistry.hpp"
#include "bench/BenchEnvironment.hpp"
#include "bench/SlowestEvent.hpp"
#include "bench/TemporaryFolder.hpp"

namespace {

using namespace stellwick;
using Clock = kestrune::FileOperationRecord::Clock;

constexpr int entryCount = 10'000;
constexpr int shownCount = std::min<int>(entryCount, RecoveryModel::loadLimit);

void makeFolder(const std::string& path) { ::mkdir(path.c_str(), 0755); }

void waitUntil(const std::function<bool()>& condition) {
    while (!condition()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

// An application in a temporary home whose journal holds 10,000 entries in
// batches of ten: moves whose items exist where they were moved (available),
// moves whose items are gone (missing) and moves whose original name is taken.
struct Setup {
    std::string root;
    std::unique_ptr<AppModel> app;

    Setup() {
        root = bench::temporaryFolder("stellwick-bench-recovery");
        for (const char* folder : {"/home", "/home/work", "/home/work/moved", "/data", "/cache"}) {
            makeFolder(root + folder);
        }
        AppEnvironment environment = benchEnvironment(root);
        app = std::make_unique<AppModel>(environment);
        waitUntil([&] { return !app->isRestoringScan(); });

        const auto now = Clock::now();
        kestrune::Uuid batch;
        for (int index = 0; index < entryCount; ++index) {
            if (index % 10 == 0) batch = kestrune::Uuid::random();
            const std::string name = "file" + std::to_string(index) + ".txt";
            kestrune::FileOperationRecord record;
            record.id = kestrune::Uuid::random();
            record.date = now - std::chrono::minutes(10 * index);  // 5,000 entries span five weeks
            record.kind = kestrune::FileOperationKind::move;
            record.sourcePath = root + "/home/work/" + name;
            record.destinationPath = root + "/home/work/moved/" + name;
            record.status = kestrune::FileOperationStatus::succeeded;
            record.isReversible = true;
            record.batchID = batch;
            if (index % 3 != 1) {
                const int fd = ::open(record.destinationPath->c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
                if (fd >= 0) ::close(fd);
                const auto status = kestrune::FileStat::lstat(*record.destinationPath);
                record.destinationDevice = status->device;
                record.destinationInode = status->inode;
            }
            if (index % 3 == 2) {
                const int fd = ::open(record.sourcePath.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
                if (fd >= 0) ::close(fd);
            }
            app->store().record(record);
        }
    }
};

std::unique_ptr<Setup> instance;  // made on first use, ended in main while Qt still runs

Setup& setup() {
    if (!instance) instance = std::make_unique<Setup>();
    return *instance;
}

RecoveryModel& recovery() { return static_cast<RecoveryModel&>(setup().app->recovery()); }

void storeRead(benchmark::State& state) {
    kestrune::StorageStore& store = setup().app->store();
    bench::SlowestEvent slowest(state);
    for (auto _ : state) slowest.time([&] { benchmark::DoNotOptimize(store.recentOperations(RecoveryModel::loadLimit)); });
    state.SetItemsProcessed(state.iterations() * shownCount);
}

void statusPass(benchmark::State& state) {
    const auto records = *setup().app->store().recentOperations(RecoveryModel::loadLimit);
    const auto trash = setup().app->environment().trashLocations;
    bench::SlowestEvent slowest(state);
    for (auto _ : state) {
        slowest.time([&] {
            for (const auto& record : records) benchmark::DoNotOptimize(examineRecord(record, trash));
        });
    }
    state.SetItemsProcessed(state.iterations() * shownCount);
}

// The whole load as the screen starts it; maxStallMs is the longest gap
// between ticks of a 2 ms timer on the GUI thread while it ran.
void modelLoad(benchmark::State& state) {
    double maxStall = 0;
    bench::SlowestEvent slowest(state);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        QElapsedTimer sinceTick;
        sinceTick.start();
        QTimer ticker;
        ticker.setInterval(2);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            maxStall = std::max(maxStall, static_cast<double>(sinceTick.nsecsElapsed()) / 1e6);
            sinceTick.restart();
        });
        ticker.start();
        recovery().reload();
        waitUntil([] { return !recovery().isLoading(); });
        slowest.add(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (recovery().items().size() != static_cast<std::size_t>(shownCount)) state.SkipWithError("not every shown entry loaded");
    }
    state.counters["maxStallMs"] = maxStall;
    state.SetItemsProcessed(state.iterations() * shownCount);
}

void groupBatches(benchmark::State& state) {
    if (recovery().items().empty()) {
        recovery().reload();
        waitUntil([] { return !recovery().isLoading(); });
    }
    bench::SlowestEvent slowest(state);
    for (auto _ : state) slowest.time([] { benchmark::DoNotOptimize(recovery().batches()); });
    state.SetItemsProcessed(state.iterations() * shownCount);
}

// The screen rebuilt for a new filter and painted, the GUI thread's whole
// work: the date filter goes round all (5,000 rows in 500 batches), the last
// month, the last week and today, so every change shows different rows.
void screenRebuild(benchmark::State& state) {
    RecoveryView screen(*setup().app);
    screen.resize(1100, 720);
    waitUntil([] { return !recovery().isLoading(); });
    {
        QImage shown(1100, 720, QImage::Format_ARGB32_Premultiplied);
        screen.render(&shown);  // the screen is up before anyone changes a filter
    }
    std::size_t next = 1;
    {
        bench::SlowestEvent slowest(state);  // mostly the change back to all 5,000 rows
        for (auto _ : state) {
            slowest.time([&] {
                recovery().setDateFilter(allRecoveryDateFilters[next]);
                QImage target(1100, 720, QImage::Format_ARGB32_Premultiplied);
                screen.render(&target);
                benchmark::DoNotOptimize(target);
            });
            next = (next + 1) % std::size(allRecoveryDateFilters);
        }
    }
    recovery().setDateFilter(RecoveryDateFilter::all);
}

}  // namespace

BENCHMARK(storeRead)->Unit(benchmark::kMillisecond)->Apply(bench::keepSlowest);
BENCHMARK(statusPass)->Unit(benchmark::kMillisecond)->Apply(bench::keepSlowest);
BENCHMARK(modelLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(bench::keepSlowest);
BENCHMARK(groupBatches)->Unit(benchmark::kMillisecond)->Apply(bench::keepSlowest);
BENCHMARK(screenRebuild)->Unit(benchmark::kMillisecond)->Apply(bench::keepSlowest);

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    stellwick::installAppTranslations();
    stellwick::registerSectionModels();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (instance) {
        const std::string root = instance->root;
        instance.reset();
        std::filesystem::remove_all(root);
    }
    return 0;
}
