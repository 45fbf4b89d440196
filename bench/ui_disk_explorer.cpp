// The Disk Explorer on a generated 1,000,000-entry scan, offscreen: the time
// from a finished scan to the screen's first paint (model reset, the screen
// built, its table rows, chart layout and paint at 1280 × 800), and the
// folder table's rows for the folder of 50,000 files sorted by each column.
// The tree is generated before anything is timed.
//
// freshFirstPaint is the screen's first paint in a new process, on its own:
// each iteration starts this program again (--fresh-first-paint
// treemap|sunburst), which generates the tree untimed and prints the
// milliseconds from the finished scan to its first paint. afterStartFirstPaint
// is the same after the process has shown the application's main window in a
// temporary home, as a scan's first paint follows the start of the
// application (--fresh-first-paint treemap|sunburst after-start). firstPaint
// is every later one, in a process that has painted the screen before.
// slowestMs is each benchmark's slowest single event, kept by the "max"
// aggregate.
#include <QApplication>
#include <QImage>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/app/AppTranslations.hpp"
#include "Stellwick/diskexplorer/AnalyzerModel.hpp"
#include "Stellwick/diskexplorer/AnalyzerRows.hpp"
#include "Stellwick/diskexplorer/DiskAnalyzerView.hpp"
#include "Stellwick/diskexplorer/DiskExplorerHost.hpp"
#include "Stellwick/shell/MainWindow.hpp"
#include "Stellwick/shell/SectionRegistry.hpp"
#include "bench/BenchEnvironment.hpp"
#include "bench/FreshProcess.hpp"
#include "bench/GeneratedScanTree.hpp"
#include "bench/SlowestEvent.hpp"
#include "bench/TemporaryFolder.hpp"

namespace {

using namespace stellwick;

class BenchHost final : public DiskExplorerHost {
public:
    std::shared_ptr<const kestrune::ScanTree> current;
    [[nodiscard]] std::shared_ptr<const kestrune::ScanTree> tree() const override { return current; }
    [[nodiscard]] bool useAllocatedSize() const override { return true; }
    [[nodiscard]] ScanPhase scanPhase() const override { return ScanPhase::idle; }
    [[nodiscard]] std::string scanRoot() const override { return {}; }
    [[nodiscard]] QString scanFailure() const override { return {}; }
    [[nodiscard]] bool isLiveScan() const override { return false; }
    [[nodiscard]] bool rootUnavailable() const override { return false; }
    [[nodiscard]] bool isRestoringScan() const override { return false; }
    void startScan(const std::string&) override {}
    void chooseFolderAndScan() override {}
    void cancelScan() override {}
    void applyPendingChanges() override {}
    void moveToTrash(const std::vector<std::string>&, const std::map<std::string, kestrune::ExpectedItemState>&) override {}
    void rename(const std::string&, const std::string&, PathDone) override {}
    void createFolder(const std::string&, PathDone) override {}
    void moveOrCopy(const std::vector<std::string>&, const std::string&, bool) override {}
    void moveOrCopyToChosenFolder(const std::vector<std::string>&, bool) override {}
    [[nodiscard]] QString protectionReason(const std::string&) const override { return {}; }
    [[nodiscard]] QString cloudProvider(const std::string&) const override { return {}; }
    void revealInFileManager(const std::vector<std::string>&) override {}
    void showInfo(const std::vector<std::string>&) override {}
    [[nodiscard]] bool showsSunburst() const override { return sunburst; }
    void setShowsSunburst(bool value) override { sunburst = value; }
    void setUseAllocatedSize(bool) override {}
    [[nodiscard]] ChartColors chartColors() const override { return ChartColors::standard(); }
    [[nodiscard]] QString paletteName() const override { return QStringLiteral("balanced"); }
    [[nodiscard]] double storedNumber(const QString&) const override { return 0; }
    void storeNumber(const QString&, double) override {}
    bool sunburst = true;
};

struct Setup {
    BenchHost host;
    std::int32_t wide = 0;
    Setup() {
        auto generated = benchtree::generateScanTree(1'000'000);
        wide = generated.wideFolder;
        host.current = std::make_shared<const kestrune::ScanTree>(std::move(generated.tree));
    }
};

Setup& setup() {
    static Setup instance;
    return instance;
}

// From a finished scan to the screen's first paint.
void screenFirstPaint() {
    AnalyzerModel model(setup().host);
    model.reset();
    DiskAnalyzerView screen(setup().host, model);
    screen.resize(1280, 800);
    QImage target(1280, 800, QImage::Format_ARGB32_Premultiplied);
    screen.render(&target);
    benchmark::DoNotOptimize(target);
}

// The application's main window in a temporary home, shown and painted, as
// it is before a scan ends.
void showMainWindow() {
    const std::string root = bench::temporaryFolder("stellwick-bench-explorer");
    std::filesystem::create_directories(root + "/home");
    {
        AppModel app(benchEnvironment(root));
        while (app.isRestoringScan()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        MainWindow window(app);
        window.resize(1280, 800);
        window.show();
        QCoreApplication::processEvents();
        QImage shown(1280, 800, QImage::Format_ARGB32_Premultiplied);
        window.render(&shown);
    }
    std::filesystem::remove_all(root);
}

// The child's side of freshFirstPaint and afterStartFirstPaint.
int childFirstPaint(bool sunburst, bool afterStart) {
    setup().host.sunburst = sunburst;
    if (afterStart) showMainWindow();
    const double cpu = bench::threadCpuMs();
    const auto start = std::chrono::steady_clock::now();
    screenFirstPaint();
    std::printf("%.3f %.3f\n", std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(),
                bench::threadCpuMs() - cpu);
    return 0;
}

// Arguments: 0 treemap, 1 sunburst; 1 after the main window was shown.
void freshFirstPaint(benchmark::State& state) {
    bench::SlowestEvent slowest(state);
    std::vector<std::string> arguments{"--fresh-first-paint", state.range(0) == 1 ? "sunburst" : "treemap"};
    if (state.range(1) == 1) arguments.emplace_back("after-start");
    bench::runFreshIterations(state, arguments, slowest);
}

void firstPaint(benchmark::State& state) {
    setup().host.sunburst = state.range(0) == 1;
    screenFirstPaint();  // the process's own first paint is freshFirstPaint's
    bench::SlowestEvent slowest(state);
    for (auto _ : state) slowest.time(screenFirstPaint);
}

void sortWideFolder(benchmark::State& state) {
    const auto key = kestrune::ScanTree::allSortKeys[state.range(0)];
    AnalyzerModel model(setup().host);
    model.reset();
    model.navigate(setup().wide, std::nullopt, false);
    model.setSort(key, state.range(1) == 1);
    std::size_t rows = 0;
    bench::SlowestEvent slowest(state);
    for (auto _ : state) {
        slowest.time([&] {
            const std::vector<AnalyzerRow> built = buildRows(model, *setup().host.current);
            rows = built.size();
            benchmark::DoNotOptimize(built);
        });
    }
    state.SetLabel(std::string(kestrune::rawValue(key)) + (state.range(1) == 1 ? " ascending" : " descending"));
    state.counters["rows"] = static_cast<double>(rows);
}

// Arguments: 0 treemap, 1 sunburst; after the main window was shown.
BENCHMARK(freshFirstPaint)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3)->Apply(bench::keepSlowest);
// Argument: 0 treemap, 1 sunburst.
BENCHMARK(firstPaint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Apply(bench::keepSlowest);
// Arguments: the sort key's position (size, name, modified, kind, fileCount), ascending.
BENCHMARK(sortWideFolder)->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}})->Unit(benchmark::kMillisecond)->Apply(bench::keepSlowest);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    stellwick::installAppTranslations();
    stellwick::registerSectionModels();
    if (argc >= 3 && std::string_view(argv[1]) == "--fresh-first-paint") {
        return childFirstPaint(std::string_view(argv[2]) == "sunburst", argc > 3 && std::string_view(argv[3]) == "after-start");
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
