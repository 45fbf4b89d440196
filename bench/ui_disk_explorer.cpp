// The Disk Explorer on a generated 1,000,000-entry scan, offscreen: the time
// from a finished scan to the screen's first paint (model reset, the screen
// built, its table rows, chart layout and paint at 1280 × 800), and the
// folder table's rows for the folder of 50,000 files sorted by each column.
#include <QApplication>
#include <QImage>
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "Stellwick/app/AppTranslations.hpp"
#include "Stellwick/diskexplorer/AnalyzerModel.hpp"
#include "Stellwick/diskexplorer/AnalyzerRows.hpp"
#include "Stellwick/diskexplorer/DiskAnalyzerView.hpp"
#include "Stellwick/diskexplorer/DiskExplorerHost.hpp"
#include "bench/GeneratedScanTree.hpp"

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

void firstPaint(benchmark::State& state) {
    setup().host.sunburst = state.range(0) == 1;
    for (auto _ : state) {
        AnalyzerModel model(setup().host);
        model.reset();
        DiskAnalyzerView screen(setup().host, model);
        screen.resize(1280, 800);
        QImage target(1280, 800, QImage::Format_ARGB32_Premultiplied);
        screen.render(&target);
        benchmark::DoNotOptimize(target);
    }
}

void sortWideFolder(benchmark::State& state) {
    const auto key = kestrune::ScanTree::allSortKeys[state.range(0)];
    AnalyzerModel model(setup().host);
    model.reset();
    model.navigate(setup().wide, std::nullopt, false);
    model.setSort(key, state.range(1) == 1);
    std::size_t rows = 0;
    for (auto _ : state) {
        const std::vector<AnalyzerRow> built = buildRows(model, *setup().host.current);
        rows = built.size();
        benchmark::DoNotOptimize(built);
    }
    state.SetLabel(std::string(kestrune::rawValue(key)) + (state.range(1) == 1 ? " ascending" : " descending"));
    state.counters["rows"] = static_cast<double>(rows);
}

// Argument: 0 treemap, 1 sunburst.
BENCHMARK(firstPaint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// Arguments: the sort key's position (size, name, modified, kind, fileCount), ascending.
BENCHMARK(sortWideFolder)->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    stellwick::installAppTranslations();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
