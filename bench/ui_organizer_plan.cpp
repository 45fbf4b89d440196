// The File Organizer's plan view with a plan of 100,000 operations: the time
// from the plan's arrival to the view shown (the view's own update and one
// paint of the screen), and the time to change the table's filter and paint.
// The planning itself runs on a worker and is not counted.
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/app/AppTranslations.hpp"
#include "Stellwick/organizer/OrganizerModel.hpp"
#include "Stellwick/organizer/OrganizerView.hpp"
#include "Stellwick/organizer/PlanView.hpp"
#include "Stellwick/shell/SectionRegistry.hpp"
#include "bench/BenchEnvironment.hpp"
#include "bench/SlowestEvent.hpp"
#include "bench/TemporaryFolder.hpp"

namespace {

using namespace stellwick;

constexpr int fileCount = 100'000;

// CPU time of the calling thread, in nanoseconds: under a loaded machine the
// wall time of a short GUI-thread step mostly measures waiting for a core.
qint64 threadCpu() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<qint64>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Plans and loaded rules reach the GUI thread through its event loop, so waiting has to keep that
// loop running.
void waitUntil(const std::function<bool()>& condition) {
    while (!condition()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

// The application, the screen and the time stamps that both benchmarks share. A stamp of -1 means
// not yet reached. Two handlers on planChanged write the stamps, one connected before the screen
// is built and one after; Qt calls them in the order of connection, so they enclose the screen's
// own update.
struct Setup {
    std::string root;
    std::unique_ptr<AppModel> app;
    std::unique_ptr<OrganizerView> screen;
    QElapsedTimer clock;
    kestrune::Instant lastPlan;
    qint64 arrived = -1;
    qint64 shown = -1;
    qint64 arrivedCpu = 0;
    qint64 shownCpu = 0;

    Setup() {
        root = bench::temporaryFolder("stellwick-bench-organizer");
        // Parents come before children, because mkdir() creates one level at a time.
        for (const char* folder : {"/home", "/home/Downloads", "/data", "/cache"}) ::mkdir((root + folder).c_str(), 0755);
        static const char* const extensions[] = {".pdf", ".jpg", ".zip", ".txt", ".mp4", ".dmg", ".cpp", ".docx"};
        for (int i = 0; i < fileCount; ++i) {
            // The eight extensions take turns: file 10 gets index 2 and becomes file10.zip. Each
            // type ends up with 12,500 of the 100,000 files.
            const std::string file = root + "/home/Downloads/file" + std::to_string(i) + extensions[i % 8];
            const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd >= 0) ::close(fd);
        }
        AppEnvironment environment = benchEnvironment(root);
        app = std::make_unique<AppModel>(environment);
        waitUntil([&] { return !app->isRestoringScan(); });
        // The cast holds because main registers the section models before any Setup is built.
        auto& organizer = static_cast<OrganizerModel&>(app->organizer());
        waitUntil([&] { return organizer.rulesLoaded(); });
        kestrune::OrganizationRule rule;
        rule.name = "By type";
        rule.sourceFolders = {root + "/home/Downloads"};
        rule.action = kestrune::RuleAction::moveToTypeFolders(root + "/home/Sorted");
        organizer.addRule(rule);
        // Started once and never restarted; arrived and shown are both offsets on this clock, so
        // their difference is valid in every iteration.
        clock.start();
        // Connected before the screen's own handlers, and after them below.
        QObject::connect(&organizer, &OrganizerModel::planChanged, app.get(), [this, &organizer] {
            // A cleared plan, or another signal for a plan already seen, must not move the arrival
            // time; only a plan with a new date does.
            if (organizer.plan() && organizer.plan()->date != lastPlan) {
                lastPlan = organizer.plan()->date;
                arrived = clock.nsecsElapsed();
                arrivedCpu = threadCpu();
            }
        });
        screen = std::make_unique<OrganizerView>(*app);
        QObject::connect(&organizer, &OrganizerModel::planChanged, screen.get(), [this] {
            // Counts only the first signal after the stamps were reset. repaint() paints before it
            // returns, so the time read after it includes the painting.
            if (arrived >= 0 && shown < 0) {
                screen->repaint();
                shown = clock.nsecsElapsed();
                shownCpu = threadCpu();
            }
        });
        screen->resize(1180, 820);
        screen->show();
        QCoreApplication::processEvents();
    }

    ~Setup() {
        // The screen was built on the application model and therefore goes first; the files follow
        // once neither can use them.
        screen.reset();
        app.reset();
        std::error_code error;
        std::filesystem::remove_all(root, error);
    }
};

// Held by a pointer and not as a function's static object, so that main can destroy the widgets
// while QApplication still exists.
std::unique_ptr<Setup> instance;

// Built on first use, which happens inside a benchmark and so after QApplication was created. Its
// cost stays outside the manually reported times.
Setup& setup() {
    if (!instance) instance = std::make_unique<Setup>();
    return *instance;
}

OrganizerModel& organizer() { return static_cast<OrganizerModel&>(setup().app->organizer()); }

// From the plan's publication to the screen painted with it.
void showPlan(benchmark::State& state) {
    Setup& s = setup();
    OrganizerModel& model = organizer();
    bench::SlowestEvent slowest(state);
    for (auto _ : state) {
        model.clearPlan();
        QCoreApplication::processEvents();
        // Reset only after the clearing has been processed. Until then shown still holds the last
        // iteration's time, so signals from clearing cannot be taken for the new plan.
        s.arrived = -1;
        s.shown = -1;
        model.previewRules({model.rules().front().id});
        waitUntil([&] { return s.shown >= 0; });
        // The stamps are nanoseconds: a difference of 250,000,000 is reported as 0.25 s here and
        // as 250 ms below.
        state.SetIterationTime(static_cast<double>(s.shown - s.arrived) / 1e9);
        slowest.add(static_cast<double>(s.shown - s.arrived) / 1e6);
        // Overwritten in each iteration, so the counter shows the last one, unlike the average in
        // changeFilter.
        state.counters["gui_cpu_ms"] = static_cast<double>(s.shownCpu - s.arrivedCpu) / 1e6;
        state.counters["operations"] = static_cast<double>(model.plan()->operations.size());
    }
}

void changeFilter(benchmark::State& state) {
    Setup& s = setup();
    OrganizerModel& model = organizer();
    // Lets this benchmark run on its own; after showPlan the plan is already there and is reused.
    if (!model.plan()) {
        model.previewRules({model.rules().front().id});
        waitUntil([&] { return model.plan().has_value(); });
    }
    // Each filter differs from the one before it, also when the cycle wraps, so no step sets the
    // same filter twice in a row. The 40 iterations make ten rounds.
    const PlanFilter filters[] = {PlanFilter::conflicts, PlanFilter::overlaps, PlanFilter::skipped, PlanFilter::all};
    int next = 0;
    qint64 cpu = 0;
    bench::SlowestEvent slowest(state);
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const qint64 cpuStart = threadCpu();
        s.screen->planView()->setFilter(filters[next++ % 4]);
        s.screen->repaint();
        cpu += threadCpu() - cpuStart;
        slowest.add(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    }
    // The sum becomes milliseconds per iteration: 80,000,000 ns over 40 iterations gives 2.
    state.counters["gui_cpu_ms"] = static_cast<double>(cpu) / 1e6 / static_cast<double>(state.iterations());
}

}  // namespace

// With manual time, the wait for planning is left out of the result. The fixed count stops the
// library from adding iterations, each of which would plan again.
BENCHMARK(showPlan)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2)->Apply(bench::keepSlowest);
BENCHMARK(changeFilter)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(40)->Apply(bench::keepSlowest);

int main(int argc, char** argv) {
    using namespace stellwick;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    stellwick::installAppTranslations();
    registerSectionModels();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // Without this the static pointer would destroy the widgets after main has returned, when
    // QApplication is already gone.
    instance.reset();
    return 0;
}
