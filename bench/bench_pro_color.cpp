// The pro colour panel's stages on a 24-megapixel 16-bit picture against a
// plain three-table 16-bit lookup pass over the same picture, and its
// preview of a 1600 x 1000 view.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "adjust/pro_color.h"
#include "adjust/pro_color_session.h"
#include "bench_common.h"
#include "document/image.h"
#include "document/view_state.h"

namespace {

constexpr int kW = 6000, kH = 4000;

// Smooth colour fields with fine grain, as a photograph has (a noise-only
// picture would measure random table reads that no photograph makes).
void FillPhoto(pv::WorkImage& img) {
    const int w = img.width(), h = img.height();
#pragma omp parallel for schedule(static)
    for (int y = 0; y < h; ++y) {
        uint16_t* row = img.Row(y);
        for (int x = 0; x < w; ++x) {
            const uint32_t n = pvbench::Mix(uint32_t(y) * 65599u + uint32_t(x)) & 0x7ff;
            const double a = std::sin(x / 311.0) * std::cos(y / 197.0);
            row[3 * x + 0] = uint16_t(std::clamp(20000.0 + 18000.0 * a + n, 0.0, 65535.0));
            row[3 * x + 1] = uint16_t(std::clamp(30000.0 + 25000.0 * std::sin(y / 263.0) + n, 0.0, 65535.0));
            row[3 * x + 2] = uint16_t(std::clamp(36000.0 + 26000.0 * std::cos(x / 401.0 + y / 509.0) + n, 0.0, 65535.0));
        }
    }
}

pv::WorkImage& Picture() {
    static pv::WorkImage* img = [] {
        auto* p = new pv::WorkImage;
        p->Allocate(kW, kH);
        FillPhoto(*p);
        return p;
    }();
    return *img;
}

// A second buffer refilled from the picture before each pass, so every
// pass sees the same input.
pv::WorkImage& Scratch() {
    static pv::WorkImage* img = [] {
        auto* p = new pv::WorkImage;
        p->Allocate(kW, kH);
        return p;
    }();
    return *img;
}

void RunPass(benchmark::State& state, const std::function<void(pv::WorkImage&)>& pass) {
    pv::WorkImage& src = Picture();
    pv::WorkImage& dst = Scratch();
    for (auto _ : state) {
        state.PauseTiming();
        pv::CopyWorkImage(src, dst);
        state.ResumeTiming();
        pass(dst);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.Bytes()));
}

// The yardstick: one lookup per sample through three ready tables.
void BM_ProColorPlainThreeTables(benchmark::State& state) {
    pv::ChannelTables16 t = pv::BuildTintTables({254, 120, 0}, 0.5);
    RunPass(state, [&](pv::WorkImage& w) { pv::ApplyChannelTables(w, t); });
}
BENCHMARK(BM_ProColorPlainThreeTables)->Unit(benchmark::kMillisecond)->UseRealTime();

// "Normal Color": the tint and the LAB stage through XYZ, with Keep Luminance.
void BM_ProColorLabStage(benchmark::State& state) {
    pv::ProColorSettings s;
    s.strength = 80;
    s.saturation = 20;
    const pv::ProColorPipeline p(s, false, pv::ChannelTables16::Identity());
    RunPass(state, [&](pv::WorkImage& w) { p.Run(w); });
}
BENCHMARK(BM_ProColorLabStage)->Unit(benchmark::kMillisecond)->UseRealTime();

// "Deeper Color": the tint and the HSL stage.
void BM_ProColorHslStage(benchmark::State& state) {
    pv::ProColorSettings s;
    s.strength = 80;
    s.saturation = 20;
    s.mode = pv::ProColorMode::kHsl;
    const pv::ProColorPipeline p(s, false, pv::ChannelTables16::Identity());
    RunPass(state, [&](pv::WorkImage& w) { p.Run(w); });
}
BENCHMARK(BM_ProColorHslStage)->Unit(benchmark::kMillisecond)->UseRealTime();

// Pro Quick Edit's preview of a 1600 x 1000 view of the picture after a
// slider moved: the pipeline rebuilt (tables) and run on the view's samples.
void BM_ProColorPreview1600x1000(benchmark::State& state) {
    pv::WorkImage& img = Picture();
    pv::WorkImage8 analysis;
    pv::ProColorSession s(pv::ProColorEntry::kQuickEditRaw, img, analysis);
    pv::ViewState v;
    pv::ViewRequest req;
    req.zoom = 2667;  // 6000 x 4000 shown as 1600 x 1067
    req.centre_x = kW / 2;
    req.centre_y = kH / 2;
    req.image_width = kW;
    req.image_height = kH;
    req.max_display_width = 1600;
    req.max_display_height = 1000;
    pv::ComputeView(req, v);
    pv::DisplayImage shown;
    shown.AllocateFor(1600, 1000);
    s.SetStrength(60);
    s.SetContrast(20);
    int moved = 0;
    for (auto _ : state) {
        s.SetGamma(40 + (moved++ % 20));  // a slider moved: new tables
        s.PreviewFrom(img, v, shown);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ProColorPreview1600x1000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
