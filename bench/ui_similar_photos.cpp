// The Similar Photos sheet on 500 look-alike photos in 100 series, drawn
// and saved as a camera would (five shots of one scene a second apart, the
// series an hour apart): the finder's search over the scan (for scale), the
// sheet opened on the finished groups until its first picture is painted,
// and the longest stall of the GUI thread while every thumbnail loads as the
// list is scrolled from top to bottom. On a loaded machine a stall in wall
// time is mostly the scheduler's; the processor time the GUI thread spent
// between two ticks is the work that blocked it, so both are reported.
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QScrollBar>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "Kestrune/duplicates/SimilarPhotoFinder.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/app/AppTranslations.hpp"
#include "Stellwick/duplicates/SimilarPhotosModel.hpp"
#include "Stellwick/duplicates/SimilarPhotosSheet.hpp"
#include "tests/kestrune/duplicates/PhotoFixtures.hpp"
#include "tests/support/TestSupport.hpp"
#include "bench/BenchEnvironment.hpp"
#include "bench/SlowestEvent.hpp"
#include "bench/TemporaryFolder.hpp"

namespace {

using namespace stellwick;
namespace Photos = kestrune::testing::Photos;

constexpr int seriesCount = 100;
constexpr int shotsPerSeries = 5;

double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

void waitUntil(const std::function<bool()>& condition) {
    while (!condition()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

struct Setup {
    std::string root;
    std::unique_ptr<AppModel> app;
    std::unique_ptr<SimilarPhotosModel> similar;

    Setup() {
        root = bench::temporaryFolder("stellwick-bench-photos");
        for (const char* folder : {"/home", "/data", "/cache"}) ::mkdir((root + folder).c_str(), 0755);
        const std::string pictures = root + "/home/Pictures";
        for (int series = 0; series < seriesCount; ++series) {
            const auto scene = Photos::allScenes[series % std::size(Photos::allScenes)];
            const kestrune::RgbImage picture = Photos::draw(scene, 1024, 768);
            for (int shot = 0; shot < shotsPerSeries; ++shot) {
                char name[64];
                std::snprintf(name, sizeof name, "/Day%02d/IMG_%04d.jpg", series / 10, series * 10 + shot);
                const std::string path = pictures + name;
                kestrune::testing::writeFile(
                    path, Photos::encodeJpeg(shot == 0 ? picture : Photos::brightened(picture, shot * 2), 95 - shot * 3));
                char taken[32];
                std::snprintf(taken, sizeof taken, "2024:%02d:%02d %02d:00:%02d", 1 + series / 28, 1 + series % 28,
                              series % 24, shot);
                Photos::setCaptureDate(path, taken);
            }
        }
        AppEnvironment environment = benchEnvironment(root);
        app = std::make_unique<AppModel>(environment);
        waitUntil([&] { return !app->isRestoringScan(); });
        bool scanned = false;
        QObject::connect(app.get(), &AppModel::scanFinished, [&] { scanned = true; });
        app->startScan(pictures);
        waitUntil([&] { return scanned; });
        similar = std::make_unique<SimilarPhotosModel>(*app);
    }
};

std::unique_ptr<Setup> instance;  // made on first use, ended in main while Qt still runs

Setup& setup() {
    if (!instance) instance = std::make_unique<Setup>();
    return *instance;
}

// The whole search through the model, as showing the sheet starts it.
void search(benchmark::State& state) {
    Setup& s = setup();
    bench::SlowestEvent slowest(state);
    for (auto _ : state) {
        slowest.time([&] {
            s.similar->start();
            waitUntil([&] { return !s.similar->isRunning(); });
        });
    }
    std::size_t photos = 0;
    for (const auto& group : s.similar->groups().value_or(std::vector<kestrune::SimilarPhotoGroup>{})) {
        photos += group.photos.size();
    }
    if (s.similar->groups()->size() != seriesCount || photos != seriesCount * shotsPerSeries) {
        state.SkipWithError("the series were not found as drawn");
    }
    state.SetItemsProcessed(state.iterations() * seriesCount * shotsPerSeries);
}

// From making the sheet on finished groups to its first painted picture.
void openSheet(benchmark::State& state) {
    Setup& s = setup();
    if (!s.similar->groups()) {
        s.similar->start();
        waitUntil([&] { return !s.similar->isRunning(); });
    }
    bench::SlowestEvent slowest(state);
    for (auto _ : state) {
        std::optional<SimilarPhotosSheet> sheet;
        slowest.time([&] {
            sheet.emplace(*s.app, *s.similar);
            sheet->show();
            QImage target(sheet->size(), QImage::Format_ARGB32_Premultiplied);
            sheet->render(&target);
            benchmark::DoNotOptimize(target);
        });
        state.PauseTiming();
        sheet->hide();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

// Every thumbnail loaded while the list scrolls a viewport at a time every
// 16 ms, top to bottom; maxStallMs is the longest gap between ticks of a
// 2 ms timer on the GUI thread meanwhile, maxBusyMs the most processor time
// that thread spent between two ticks.
void loadThumbnails(benchmark::State& state) {
    Setup& s = setup();
    if (!s.similar->groups()) {
        s.similar->start();
        waitUntil([&] { return !s.similar->isRunning(); });
    }
    double maxStall = 0;
    double maxBusy = 0;
    bench::SlowestEvent slowest(state);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        SimilarPhotosSheet sheet(*s.app, *s.similar);
        sheet.show();
        QElapsedTimer sinceTick;
        sinceTick.start();
        double cpuAtTick = threadCpuMs();
        QTimer ticker;
        ticker.setInterval(2);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            maxStall = std::max(maxStall, static_cast<double>(sinceTick.nsecsElapsed()) / 1e6);
            sinceTick.restart();
            const double cpu = threadCpuMs();
            maxBusy = std::max(maxBusy, cpu - cpuAtTick);
            cpuAtTick = cpu;
        });
        ticker.start();
        QScrollBar* bar = sheet.groupsView()->verticalScrollBar();
        QTimer scroller;
        scroller.setInterval(16);
        QObject::connect(&scroller, &QTimer::timeout, [&] {
            bar->setValue(std::min(bar->maximum(), bar->value() + bar->pageStep()));
            sheet.groupsView()->viewport()->repaint();
        });
        scroller.start();
        waitUntil([&] {
            return bar->value() == bar->maximum() && sheet.thumbnails().pending() == 0 &&
                   sheet.groupsView()->madeRowCount() == seriesCount;
        });
        scroller.stop();
        ticker.stop();
        slowest.add(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        for (PhotoTile* tile : sheet.groupsView()->tiles()) {
            if (!sheet.thumbnails().thumbnail(QString::fromStdString(tile->photo().path))) {
                state.SkipWithError("a thumbnail did not load");
                break;
            }
        }
    }
    state.counters["maxStallMs"] = maxStall;
    state.counters["maxBusyMs"] = maxBusy;
    state.SetItemsProcessed(state.iterations() * seriesCount * shotsPerSeries);
}

}  // namespace

BENCHMARK(search)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Apply(bench::keepSlowest);
BENCHMARK(openSheet)->Unit(benchmark::kMillisecond)->Apply(bench::keepSlowest);
BENCHMARK(loadThumbnails)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(bench::keepSlowest);

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    stellwick::installAppTranslations();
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
