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
    static pv::WorkImage* img = [] {
        auto* p = new pv::WorkImage;
        p->Allocate(kW, kH);
#pragma omp parallel for schedule(static)
        for (int y = 0; y < kH; ++y) {
            uint16_t* row = p->Row(y);
            for (int x = 0; x < 3 * kW; ++x) row[x] = uint16_t(pvbench::Mix(uint32_t(y) * 7919u + uint32_t(x)));
        }
        return p;
    }();
    return *img;
}

pv::ViewState View(int zoom) {
    pv::ViewState v;
    pv::ViewRequest r;
    r.image_width = kW;
    r.image_height = kH;
    r.max_display_width = kViewW;
    r.max_display_height = kViewH;
    r.display_width = kViewW;
    r.display_height = kViewH;
    r.zoom = zoom;
    r.centre_x = kW / 2;
    r.centre_y = kH / 2;
    pv::ComputeView(r, v);
    return v;
}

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
