// The mask brush keeping up with the mouse: one mouse move of a stroke across
// a 24-megapixel picture shown fitted in a 1600 x 1000 view (the points it
// queues painted with the largest brush, the display refilled, the mask
// drawn over it and the outline on top), against the display refill alone
// (BM_DisplayRefill in bench_masks.cpp).
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_common.h"
#include "document/image.h"
#include "document/view_state.h"
#include "masks/mask_brush.h"

namespace {

constexpr int kW = 6000, kH = 4000;
constexpr int kViewW = 1600, kViewH = 1000;

pv::WorkImage& Picture() {
    static pv::WorkImage img = pvbench::NoisePicture(kW, kH);
    return img;
}

pv::ViewState View(int zoom) { return pvbench::CentredView(kW, kH, kViewW, kViewH, zoom); }

// Arg: the zoom in 1/10,000 (2667 fitted, 10000 at 100 %).
void BM_MaskBrushMouseMove(benchmark::State& state) {
    pv::WorkImage& img = Picture();
    const int zoom = int(state.range(0));
    const pv::ViewState view = View(zoom);
    std::vector<uint8_t> mask(size_t(kW) * kH, 0);
    pv::MaskBrush b(pv::MaskBrushKind::kEditor, mask, kW, kH);
    b.SetView(pv::BrushViewFrom(view, zoom));
    b.SetSize(pv::kMaskBrushMaxSize);
    pv::DisplayImage d;
    d.AllocateFor(kViewW, kViewH);
    int x = 200, dir = 1;
    b.BeginStroke(x, 500);
    uint64_t points = 0;
    for (auto _ : state) {
        x += 40 * dir;  // a fast mouse: 40 view pixels between two events
        if (x > 1400 || x < 200) dir = -dir;
        b.MoveStroke(x, 500 + (x % 97));
        points += b.Queue().Pending();
        b.PaintPending();
        pv::RebuildDisplay(img, view, d);
        b.DrawMask(d, false, false);
        b.DrawOutline(d, x, 500);
        benchmark::DoNotOptimize(d.data());
    }
    b.EndStroke();
    state.counters["points_per_move"] = double(points) / double(state.iterations());
}
BENCHMARK(BM_MaskBrushMouseMove)->Arg(2667)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
