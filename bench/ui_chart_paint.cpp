// Painting the two charts for the root of a generated 1,000,000-entry scan at
// the deepest chart depth (5) in a 900 × 700 view, offscreen: a full paint
// (for the treemap that includes drawing its cached base picture) and the
// repaint after the pointer moved to another tile or segment: the pointer
// visits several tiles or segments in turn, every move onto a different one,
// so each repaint draws a new outline and card.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <type_traits>
#include <vector>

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
    for (auto _ : state) {
        view.hoverAt(points[next]);
        next = (next + 1) % points.size();
        paint(view);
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
