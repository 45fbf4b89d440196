// Painting the two charts for the root of a generated 1,000,000-entry scan at
// the deepest chart depth (5) in a 900 × 700 view, offscreen: a full paint
// (for the treemap that includes drawing its cached base picture) and the
// repaint after the pointer moved to another tile or segment.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "Stellwick/app/AppTranslations.hpp"
#include "Stellwick/diskexplorer/AnalyzerModel.hpp"
#include "Stellwick/diskexplorer/SunburstView.hpp"
#include "Stellwick/diskexplorer/TreemapView.hpp"
#include "bench/GeneratedScanTree.hpp"

namespace {

using namespace stellwick;

struct Setup {
    SimpleAnalyzerContext context;
    AnalyzerModel model{context};
    Setup() {
        context.setTree(std::make_shared<const kestrune::ScanTree>(benchtree::generateScanTree(1'000'000).tree));
        model.reset();
        model.setTreemapDepth(5);
    }
};

Setup& setup() {
    static Setup instance;
    return instance;
}

void paint(QWidget& view) {
    static QImage target(900, 700, QImage::Format_ARGB32_Premultiplied);
    view.render(&target);
}

void treemapFirstPaint(benchmark::State& state) {
    for (auto _ : state) {
        TreemapView view(setup().model, setup().context.tree(), ChartColors::standard());
        view.resize(908, 708);
        paint(view);
        state.counters["tiles"] = static_cast<double>(view.tiles().size());
    }
}

void treemapHoverRepaint(benchmark::State& state) {
    TreemapView view(setup().model, setup().context.tree(), ChartColors::standard());
    view.resize(908, 708);
    paint(view);
    bool left = false;
    for (auto _ : state) {
        view.hoverAt(left ? QPointF(100, 300) : QPointF(800, 300));
        left = !left;
        paint(view);
    }
}

void sunburstFirstPaint(benchmark::State& state) {
    for (auto _ : state) {
        SunburstView view(setup().model, setup().context.tree(), ChartColors::standard());
        view.resize(900, 700);
        paint(view);
        state.counters["segments"] = static_cast<double>(view.segments().size());
    }
}

void sunburstHoverRepaint(benchmark::State& state) {
    SunburstView view(setup().model, setup().context.tree(), ChartColors::standard());
    view.resize(900, 700);
    paint(view);
    const auto geometry = view.geometry();
    bool left = false;
    for (auto _ : state) {
        const double x = geometry.center.x + (left ? -1 : 1) * (geometry.holeRadius + geometry.ringWidth / 2);
        view.hoverAt(QPointF(x, geometry.center.y));
        left = !left;
        paint(view);
    }
}

BENCHMARK(treemapFirstPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(treemapHoverRepaint)->Unit(benchmark::kMillisecond);
BENCHMARK(sunburstFirstPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(sunburstHoverRepaint)->Unit(benchmark::kMillisecond);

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
