// The quick edit box: Accept of the look-up stages over a 24-megapixel
// picture (compare with BM_PlainThreeTableLookup), a slider move's preview at
// 1600 x 1000 with and without fill light, and the cast analysis.
#include <benchmark/benchmark.h>

#include "adjust/cast_analysis.h"
#include "adjust/quick_edit_session.h"
#include "adjust/quick_edit_stages.h"
#include "bench_common.h"
#include "document/image.h"

namespace {

constexpr int kW = 6000, kH = 4000;

// A smooth picture with some noise, so the fill map has shape.
pv::WorkImage& Picture() {
    static pv::WorkImage* img = [] {
        auto* p = new pv::WorkImage;
        p->Allocate(kW, kH);
#pragma omp parallel for schedule(static)
        for (int y = 0; y < kH; ++y) {
            uint16_t* row = p->Row(y);
            for (int x = 0; x < kW; ++x, row += 3) {
                const uint32_t n = pvbench::Mix(uint32_t(y) * 65599u + uint32_t(x)) & 0x0FFF;
                row[0] = uint16_t(std::min<uint32_t>(65535, uint32_t(x) * 10 + n));
                row[1] = uint16_t(std::min<uint32_t>(65535, uint32_t(y) * 16 + n));
                row[2] = uint16_t(std::min<uint32_t>(65535, uint32_t(x + y) * 6 + n));
            }
        }
        return p;
    }();
    return *img;
}

pv::QuickEditSettings Curves() {
    pv::QuickEditSettings s;
    s.tone.mode = pv::CurveMode::kToner;
    s.tone.ranges[0].hue = 30, s.tone.ranges[0].strength = 40;
    s.tone.ranges[1].hue = -20, s.tone.ranges[1].strength = 60;
    s.tone.ranges[2].l = 20;
    s.tone.keep_luminance = true;
    return s;
}

// Accept with the look-up stages (toner on three ranges, Keep Luminance, the
// luminance curve): 16-bit tables built, one look-up per sample.
void BM_QuickEditAcceptLookup(benchmark::State& state) {
    pv::WorkImage& img = Picture();
    const pv::QuickEditSettings s = Curves();
    for (auto _ : state) {
        pv::ApplyQuickEdit(pv::QuickEditApply(s, nullptr), img);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(img.Bytes()));
}
BENCHMARK(BM_QuickEditAcceptLookup)->Unit(benchmark::kMillisecond)->UseRealTime();

// Accept with saturation, hue and fill light as well.
void BM_QuickEditAcceptAll(benchmark::State& state) {
    pv::WorkImage& img = Picture();
    pv::QuickEditSettings s = Curves();
    s.saturation = 30, s.hue = 20, s.fill.strength = 60;
    for (auto _ : state) {
        pv::ApplyQuickEdit(pv::QuickEditApply(s, nullptr), img);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_QuickEditAcceptAll)->Unit(benchmark::kMillisecond)->UseRealTime();

pv::DisplayImage& Display() {
    static pv::DisplayImage* d = [] {
        auto* p = new pv::DisplayImage;
        p->AllocateFor(1600, 1000);
        p->SetShape(1600, 1000);
        for (int y = 0; y < 1000; ++y)
            for (int x = 0; x < 1600; ++x) {
                uint8_t* q = p->Row(y) + 3 * x;
                const uint8_t n = uint8_t(pvbench::Mix(uint32_t(y) * 7919u + uint32_t(x)) & 15);
                q[0] = uint8_t(x * 255 / 1600) ^ n, q[1] = uint8_t(y * 255 / 1000) ^ n, q[2] = uint8_t((x + y) / 11) ^ n;
            }
        return p;
    }();
    return *d;
}

// A slider move in the box: the session rebuilds what changed and previews
// the 1600 x 1000 display. fill: 0 none, 1 fill light on (its map kept while
// only its strength moves), 2 fill light with its map made again (a check box).
void BM_QuickEditPreview1600x1000(benchmark::State& state) {
    const int fill = int(state.range(0));
    pv::WorkImage& img = Picture();
    pv::DisplayImage shown;
    shown.AllocateFor(1600, 1000);
    shown.SetShape(1600, 1000);
    pv::QuickEditState st;
    st.settings = Curves();
    st.settings.saturation = 25;
    st.settings.fill.strength = fill ? 50 : 0;
    pv::WorkImage8 analysis;
    pv::BalanceVariantCache cache;
    pv::QuickEditSession session(st, img, analysis, cache, 1);
    session.view_scale = [] { return 1600.0 / kW; };
    session.Preview(Display(), shown);
    int k = 0;
    for (auto _ : state) {
        ++k;
        st.settings.saturation = 25 + (k & 1);
        if (fill) st.settings.fill.strength = 50 + (k & 1);
        if (fill == 2) st.settings.fill.wider = k & 1;
        session.Preview(Display(), shown);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_QuickEditPreview1600x1000)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The quick auto balance's analysis of the 24-megapixel picture: thumbnail,
// hue sweep and four strength searches.
void BM_CastAnalysis(benchmark::State& state) {
    pv::WorkImage& img = Picture();
    for (auto _ : state) {
        const pv::CastResult r = pv::RunCastAnalysis(pv::MakeCastThumbnail(img, nullptr));
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_CastAnalysis)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
