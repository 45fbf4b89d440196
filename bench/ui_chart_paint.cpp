// Painting the two charts for the root of a generated 1,000,000-entry scan at
// the deepest chart depth (5) in a 900 × 700 view, offscreen: a full paint
// (for the treemap that includes drawing its cached base picture) and the
// repaint after the pointer moved to another tile or segment: the pointer
// visits several tiles or segments in turn, every move onto a different one,
// so each repaint draws a new outline and card. The tree is generated before
// anything is timed.
//
// freshFirstPaint is the first paint of a new process, on its own: each
// iteration starts this program again (--fresh-first-paint treemap|sunburst),
// which generates the tree untimed and prints the milliseconds of its one
// paint. firstPaint is every later one, in a process that has painted before.
// Each benchmark's slowestMs is its slowest single paint, kept by the "max"
// aggregate.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <type_traits>
#include <vector>

#include "Stellwick/app/AppTranslations.hpp"
#include "Stellwick/diskexplorer/AnalyzerModel.hpp"
#include "Stellwick/diskexplorer/SunburstView.hpp"
#include "Stellwick/diskexplorer/TreemapView.hpp"
#include "bench/FreshProcess.hpp"
#include "bench/GeneratedScanTree.hpp"
#include "bench/SlowestEvent.hpp"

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

// One new view of the chart painted; the number of tiles or segments it drew.
double newViewPaint(bool sunburst) {
    if (sunburst) {
        SunburstView view(setup().model, setup().context.tree(), ChartColors::standard());
        view.resize(900, 700);
        paint(view);
        return static_cast<double>(view.segments().size());
    }
    TreemapView view(setup().model, setup().context.tree(), ChartColors::standard());
    view.resize(908, 708);
    paint(view);
    return static_cast<double>(view.tiles().size());
}

// The child's side of freshFirstPaint.
int childFirstPaint(bool sunburst) {
    setup();
    const double cpu = bench::threadCpuMs();
    const auto start = std::chrono::steady_clock::now();
    newViewPaint(sunburst);
    std::printf("%.3f %.3f\n", std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(),
                bench::threadCpuMs() - cpu);
    return 0;
}

// Argument: 0 treemap, 1 sunburst.
void freshFirstPaint(benchmark::State& state) {
    bench::SlowestEvent slowest(state);
    bench::runFreshIterations(state, {"--fresh-first-paint", state.range(0) == 1 ? "sunburst" : "treemap"}, slowest);
}

// Argument: 0 treemap, 1 sunburst.
void firstPaint(benchmark::State& state) {
    const bool sunburst = state.range(0) == 1;
    newViewPaint(sunburst);  // the process's own first paint is freshFirstPaint's
    bench::SlowestEvent slowest(state);
    double drawn = 0;
    for (auto _ : state) slowest.time([&] { drawn = newViewPaint(sunburst); });
    state.counters[sunburst ? "segments" : "tiles"] = drawn;
}

// Keeps the points whose hover differs from the point before (the last against
// the first too), so cycling through them changes the hover on every move.
template <typename View>
std::vector<QPointF> changingHovers(View& view, const std::vector<QPointF>& candidates) {
    std::vector<QPointF> points;
    std::remove_cvref_t<decltype(view.hovered())> previous;
    for (const QPointF& point : candidates) {
        view.hoverAt(point);
        if (!view.hovered() || view.hovered() == previous) continue;
        previous = view.hovered();
        points.push_back(point);
    }
    if (points.size() > 2) {
        view.hoverAt(points.front());
        const auto first = view.hovered();
        view.hoverAt(points.back());
        if (view.hovered() == first) points.pop_back();
    }
    return points;
}

template <typename View>
void cycleHovers(benchmark::State& state, View& view, const std::vector<QPointF>& points) {
    if (points.size() < 2) {
        state.SkipWithError("fewer than two different hover targets");
        return;
    }
    std::size_t next = 0;
    bench::SlowestEvent slowest(state);
    for (auto _ : state) {
        slowest.time([&] {
            view.hoverAt(points[next]);
            paint(view);
        });
        next = (next + 1) % points.size();
    }
    state.counters["targets"] = static_cast<double>(points.size());
}

constexpr std::size_t hoverTargets = 8;

void treemapHoverRepaint(benchmark::State& state) {
    TreemapView view(setup().model, setup().context.tree(), ChartColors::standard());
    view.resize(908, 708);
    paint(view);
    // The centres of the largest tiles of every depth, deepest first so a
    // centre is not covered by a child drawn over it.
    std::vector<kestrune::TreemapTile> tiles = view.tiles();
    std::sort(tiles.begin(), tiles.end(), [](const auto& a, const auto& b) {
        return a.rect.width * a.rect.height > b.rect.width * b.rect.height;
    });
    std::vector<QPointF> candidates;
    for (const auto& tile : tiles) {
        if (candidates.size() == hoverTargets * 4) break;
        candidates.emplace_back(tile.rect.x + tile.rect.width / 2, tile.rect.y + tile.rect.height / 2);
    }
    std::vector<QPointF> points = changingHovers(view, candidates);
    if (points.size() > hoverTargets) points.resize(hoverTargets);
    cycleHovers(state, view, points);
}

void sunburstHoverRepaint(benchmark::State& state) {
    SunburstView view(setup().model, setup().context.tree(), ChartColors::standard());
    view.resize(900, 700);
    paint(view);
    const auto geometry = view.geometry();
    // The middles of the widest segments, taken from the rings in turn.
    std::vector<kestrune::SunburstSegment> segments = view.segments();
    std::stable_sort(segments.begin(), segments.end(),
                     [](const auto& a, const auto& b) { return a.sweep() > b.sweep(); });
    std::vector<QPointF> candidates;
    for (int ring = 0; ring < geometry.ringCount && candidates.size() < hoverTargets; ++ring) {
        for (std::size_t taken = 0; const auto& segment : segments) {
            if (segment.ring != ring) continue;
            const double angle = (segment.startAngle + segment.endAngle) / 2;
            const double radius = geometry.innerRadius(ring) + geometry.ringWidth / 2;
            candidates.emplace_back(geometry.center.x + radius * std::sin(angle),
                                    geometry.center.y - radius * std::cos(angle));
            if (++taken == 2) break;
        }
    }
    cycleHovers(state, view, changingHovers(view, candidates));
}

BENCHMARK(freshFirstPaint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3)->Apply(bench::keepSlowest);
BENCHMARK(firstPaint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Apply(bench::keepSlowest);
BENCHMARK(treemapHoverRepaint)->Unit(benchmark::kMillisecond)->Apply(bench::keepSlowest);
BENCHMARK(sunburstHoverRepaint)->Unit(benchmark::kMillisecond)->Apply(bench::keepSlowest);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    stellwick::installAppTranslations();
    if (argc == 3 && std::string_view(argv[1]) == "--fresh-first-paint") {
        return childFirstPaint(std::string_view(argv[2]) == "sunburst");
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
