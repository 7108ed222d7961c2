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

// Smooth colour gradients with a little noise, so selections have edges.
pv::WorkImage& Picture() {
    static pv::WorkImage* img = [] {
        auto* p = new pv::WorkImage;
        p->Allocate(kW, kH);
#pragma omp parallel for schedule(static)
        for (int y = 0; y < kH; ++y) {
            uint16_t* row = p->Row(y);
            for (int x = 0; x < kW; ++x) {
                const uint32_t n = pvbench::Mix(uint32_t(y) * 7919u + uint32_t(x)) & 0x0FFF;
                row[3 * x + 0] = uint16_t(std::min<uint32_t>(65535, uint32_t(x) * 65535u / kW + n));
                row[3 * x + 1] = uint16_t(std::min<uint32_t>(65535, uint32_t(y) * 65535u / kH + n));
                row[3 * x + 2] = uint16_t(std::min<uint32_t>(65535, uint32_t(x + y) * 65535u / (kW + kH) + n));
            }
        }
        return p;
    }();
    return *img;
}

pv::ViewState FittedView() {
    pv::ViewState v;
    pv::ViewRequest r;
    r.image_width = kW;
    r.image_height = kH;
    r.max_display_width = kViewW;
    r.max_display_height = kViewH;
    r.display_width = kViewW;
    r.display_height = kViewH;
    r.zoom = 2667;
    r.centre_x = kW / 2;
    r.centre_y = kH / 2;
    pv::ComputeView(r, v);
    return v;
}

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
    pv::ViewState view;
    pv::ViewRequest r;
    r.image_width = kW;
    r.image_height = kH;
    r.max_display_width = kViewW;
    r.max_display_height = kViewH;
    r.display_width = kViewW;
    r.display_height = kViewH;
    r.zoom = 10000;
    r.centre_x = kW / 2;
    r.centre_y = kH / 2;
    pv::ComputeView(r, view);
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
    static std::array<std::vector<uint16_t>, 3> t = [] {
        std::array<std::vector<uint16_t>, 3> r;
        for (int c = 0; c < 3; ++c) {
            r[size_t(c)].resize(65536);
            for (int i = 0; i < 65536; ++i) r[size_t(c)][size_t(i)] = uint16_t(65535 - i + c);
        }
        return r;
    }();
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
        const uint16_t* t0 = t[0].data();
        const uint16_t* t1 = t[1].data();
        const uint16_t* t2 = t[2].data();
#pragma omp parallel for schedule(static)
        for (int y = 0; y < kH; ++y) {
            uint16_t* p = img.Row(y);
            for (int x = 0; x < kW; ++x, p += 3) {
                p[0] = t0[p[0]];
                p[1] = t1[p[1]];
                p[2] = t2[p[2]];
            }
        }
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
