// Masks and brushes: the mask shown over a 1600 x 1000 view as a selection
// slider moves, a stamp of the largest brush with the redraw of the view,
// and a look-up adjustment over 24 megapixels limited by a mask against the
// same adjustment without one.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <vector>

#include "bench_common.h"
#include "document/image.h"
#include "document/view_state.h"
#include "masks/brush_engine.h"
#include "masks/mask_state.h"

namespace {

constexpr int kW = 6000, kH = 4000;
constexpr int kViewW = 1600, kViewH = 1000;

pv::WorkImage& Picture() {
    static pv::WorkImage img = pvbench::GradientPicture(kW, kH);
    return img;
}

pv::ViewState FittedView() { return pvbench::CentredView(kW, kH, kViewW, kViewH, 2667); }

// One slider move: tables, the view selection with feathering, the display
// refilled from the picture and the mask drawn over it.
void BM_MaskOverlayUpdate(benchmark::State& state) {
    pv::WorkImage& img = Picture();
    const pv::ViewState view = FittedView();
    pv::MaskState m(pv::MaskTool::kColorPicker, kW, kH);
    m.feather = int(state.range(0));
    m.params.enabled = {true, true, false};
    m.ReferenceFromClick(img, 3000, 2000);
    m.SetView(img, view);
    pv::DisplayImage d;
    d.AllocateFor(kViewW, kViewH);
    int width = 20;
    for (auto _ : state) {
        m.params.widths = {width, width, 50};
        width = width == 80 ? 20 : width + 1;
        m.RebuildTables();
        m.ComputeViewSelection();
        pv::RebuildDisplay(img, view, d);
        m.DrawOverlay(d);
        benchmark::DoNotOptimize(d.data());
    }
    state.counters["view_px"] = double(view.display_columns) * view.display_rows;
}
BENCHMARK(BM_MaskOverlayUpdate)->Arg(0)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime();

// The yardstick for the overlay: refilling the display alone.
void BM_DisplayRefill(benchmark::State& state) {
    pv::WorkImage& img = Picture();
    const pv::ViewState view = FittedView();
    pv::DisplayImage d;
    d.AllocateFor(kViewW, kViewH);
    for (auto _ : state) {
        pv::RebuildDisplay(img, view, d);
        benchmark::DoNotOptimize(d.data());
    }
}
BENCHMARK(BM_DisplayRefill)->Unit(benchmark::kMillisecond)->UseRealTime();

// A stamp of size 500 at 100 % zoom, then the display of its area refilled
// and the outline drawn.
void BM_Stamp500(benchmark::State& state) {
    pv::WorkImage& img = Picture();
    pv::BrushEngine e(kW, kH);
    const pv::ViewState view = pvbench::CentredView(kW, kH, kViewW, kViewH, 10000);
    e.SetView(pv::BrushViewFrom(view, 10000));
    e.SetBrush(500, 5.0, 50);
    pv::DisplayImage d;
    d.AllocateFor(kViewW, kViewH);
    int x = 600;
    for (auto _ : state) {
        e.Queue().Push({int16_t(x), int16_t(500)});
        x = x >= 1000 ? 600 : x + 7;
        e.StampPending();
        pv::RebuildDisplay(img, view, d);
        e.DrawOutline(d, x, 500);
        benchmark::DoNotOptimize(d.data());
    }
}
BENCHMARK(BM_Stamp500)->Unit(benchmark::kMillisecond)->UseRealTime();

std::array<std::vector<uint16_t>, 3>& Tables() {
    static std::array<std::vector<uint16_t>, 3> t = pvbench::ReversingTables();
    return t;
}

// A mask with a soft gradient band: some pixels out, some in, some between.
std::vector<uint8_t>& Mask() {
    static std::vector<uint8_t> m = [] {
        std::vector<uint8_t> v(size_t(kW) * kH);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) v[size_t(y) * kW + size_t(x)] = uint8_t(std::clamp((x - 2000) / 8, 0, 255));
        return v;
    }();
    return m;
}

void BM_UnmaskedLookupApply(benchmark::State& state) {
    pv::WorkImage& img = Picture();
    auto& t = Tables();
    for (auto _ : state) {
        pvbench::PlainThreeTablePass(img, t);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_UnmaskedLookupApply)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MaskedLookupApply(benchmark::State& state) {
    pv::WorkImage& img = Picture();
    auto& t = Tables();
    const std::vector<uint8_t>& m = Mask();
    for (auto _ : state) {
        pv::ApplyTablesMasked(img, {t[0].data(), t[1].data(), t[2].data()}, m.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MaskedLookupApply)->Unit(benchmark::kMillisecond)->UseRealTime();

// The general path for functions that are not a look-up: the mix of the
// adjusted picture with the one before, after the function ran.
void BM_MixByMask(benchmark::State& state) {
    pv::WorkImage& img = Picture();
    static pv::WorkImage old = [] {
        pv::WorkImage o;
        o.Allocate(kW, kH);
        pv::CopyWorkImage(Picture(), o);
        return o;
    }();
    const std::vector<uint8_t>& m = Mask();
    for (auto _ : state) {
        pv::MixByMask(img, old, m.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MixByMask)->Unit(benchmark::kMillisecond)->UseRealTime();

// The mask over every pixel that the apply needs, feathered.
void BM_FullResolutionMask(benchmark::State& state) {
    pv::WorkImage& img = Picture();
    pv::MaskState m(pv::MaskTool::kColorPicker, kW, kH);
    m.feather = 20;
    m.params.enabled = {true, true, false};
    m.ReferenceFromClick(img, 3000, 2000);
    m.RebuildTables();
    for (auto _ : state) benchmark::DoNotOptimize(m.FullResolutionMask(img).data());
}
BENCHMARK(BM_FullResolutionMask)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
