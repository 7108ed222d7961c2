// The detail and light filters on a 24-megapixel 16-bit picture: the box
// blur of one plane against a plain copy of the plane, the full light render
// (compare with BM_PlainThreeTableLookup), the whole-picture blur and
// sharpen, and the previews of a 1600 x 1000 view.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "bench_common.h"
#include "document/image.h"
#include "filters/box_blur.h"
#include "filters/dynamic_light.h"
#include "filters/sharpen_blur.h"

namespace {

constexpr int kW = 6000, kH = 4000;

// Smooth light and shade with grain: masks that vary as on a photograph.
void FillPhotoLike(pv::WorkImage& img) {
    const int w = img.width(), h = img.height();
#pragma omp parallel for schedule(static)
    for (int y = 0; y < h; ++y) {
        uint16_t* row = img.Row(y);
        for (int x = 0; x < w; ++x) {
            const double base = 0.5 + 0.45 * std::sin(x * 6.0 / w) * std::cos(y * 4.0 / h);
            for (int c = 0; c < 3; ++c) {
                const int grain = int(pvbench::Mix(uint32_t(y) * 65599u + uint32_t(3 * x + c)) & 2047) - 1024;
                row[3 * x + c] = uint16_t(std::clamp(int(base * 60000) + 2000 * c + grain, 0, 65535));
            }
        }
    }
}

const pv::WorkImage& Picture() {
    static pv::WorkImage* img = [] {
        auto* p = new pv::WorkImage;
        p->Allocate(kW, kH);
        FillPhotoLike(*p);
        return p;
    }();
    return *img;
}

std::vector<uint16_t>& Plane16() {
    static std::vector<uint16_t> plane = [] {
        std::vector<uint16_t> p(size_t(kW) * kH);
        for (size_t i = 0; i < p.size(); ++i) p[i] = uint16_t(pvbench::Mix(uint32_t(i)));
        return p;
    }();
    return plane;
}

// The yardstick of the box blur: a parallel copy of the same 16-bit plane.
void BM_PlainPlaneCopy16(benchmark::State& state) {
    std::vector<uint16_t>& src = Plane16();
    std::vector<uint16_t> dst(src.size());
    for (auto _ : state) {
#pragma omp parallel for schedule(static)
        for (int y = 0; y < kH; ++y) std::memcpy(&dst[size_t(y) * kW], &src[size_t(y) * kW], size_t(kW) * 2);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PlainPlaneCopy16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BoxBlur16Plane(benchmark::State& state) {
    std::vector<uint16_t>& src = Plane16();
    std::vector<uint16_t> dst(src.size());
    const int r = int(state.range(0));
    for (auto _ : state) {
        pv::BoxBlur16(r, src.data(), 1, kW, dst.data(), 1, kW, kW, kH);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BoxBlur16Plane)->Arg(1)->Arg(10)->Arg(300)->Arg(1998)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BoxBlur8Plane(benchmark::State& state) {
    std::vector<uint8_t> src(size_t(kW) * kH), dst(src.size());
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(pvbench::Mix(uint32_t(i)));
    const int r = int(state.range(0));
    for (auto _ : state) {
        pv::BoxBlur(r, src.data(), dst.data(), kW, kH);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BoxBlur8Plane)->Arg(10)->Arg(300)->Unit(benchmark::kMillisecond)->UseRealTime();

pv::LightSettings BusyLight() {
    pv::LightSettings s;
    s.highlight_range = 120;
    s.shadow_range = 150;
    s.mode = pv::ShadowLightMode::kNormal;
    s.contrast_amount = 40;
    s.color_decrease = 30;
    return s;
}

// Done of the light panel with all three passes on.
void BM_LightRenderFull(benchmark::State& state) {
    pv::WorkImage img;
    img.Allocate(kW, kH);
    for (auto _ : state) {
        state.PauseTiming();
        pv::CopyWorkImage(Picture(), img);
        state.ResumeTiming();
        pv::RenderLight(img, BusyLight());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_LightRenderFull)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The box blurs the full render runs, alone: 2 (highlights) + 3 (normal
// shadows) + 2 (contrast) blurs of a byte plane.
void BM_LightRenderBlursOnly(benchmark::State& state) {
    std::vector<uint8_t> a(size_t(kW) * kH, 77), b(a.size());
    const pv::LightRadii r = pv::LightRadii::ForImage(kW, kH);
    for (auto _ : state) {
        pv::BoxBlur(r.highlight, a.data(), a.data(), kW, kH);
        pv::BoxBlur(r.highlight, a.data(), a.data(), kW, kH);
        pv::BoxBlur(r.shadow, a.data(), b.data(), kW, kH);
        pv::BoxBlur(r.shadow, b.data(), b.data(), kW, kH);
        pv::BoxBlur(r.diagonal + 2, a.data(), a.data(), kW, kH);
        pv::BoxBlur(r.contrast, a.data(), b.data(), kW, kH);
        pv::BoxBlur(r.diagonal, a.data(), a.data(), kW, kH);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_LightRenderBlursOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A slider of the light panel moved on a 1600 x 1000 view: the contrast
// stage alone, and the shadow stage with the contrast after it.
void BM_LightPreview1600x1000(benchmark::State& state) {
    pv::WorkImage region;
    region.Allocate(1600, 1000);
    FillPhotoLike(region);
    pv::LightPreview preview;
    preview.SetRegion(std::move(region), pv::LightRadii::ForImage(kW, kH).Scaled(1600.0 / kW));
    pv::LightSettings s = BusyLight();
    preview.Update(s, pv::LightStage::kAll);
    const auto stage = pv::LightStage(state.range(0));
    for (auto _ : state) {
        if (stage == pv::LightStage::kContrast) s.contrast_amount = s.contrast_amount == 40 ? 41 : 40;
        else s.backlight = s.backlight == 10 ? 11 : 10;
        preview.Update(s, stage);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_LightPreview1600x1000)
    ->Arg(int(pv::LightStage::kContrast))
    ->Arg(int(pv::LightStage::kShadows))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_BlurImageLevel10(benchmark::State& state) {
    pv::WorkImage img;
    img.Allocate(kW, kH);
    for (auto _ : state) {
        state.PauseTiming();
        pv::CopyWorkImage(Picture(), img);
        state.ResumeTiming();
        pv::BlurImage(img, {10, false, false});
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BlurImageLevel10)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_SharpenOneClick(benchmark::State& state) {
    pv::WorkImage img;
    img.Allocate(kW, kH);
    for (auto _ : state) {
        state.PauseTiming();
        pv::CopyWorkImage(Picture(), img);
        state.ResumeTiming();
        pv::SharpenImage(img, pv::OneClickSharpenSettings(pv::OneClickSharpen::kSharpen));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SharpenOneClick)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The sharpen preview of the visible 1600 x 1000 area.
void BM_SharpenPreview1600x1000(benchmark::State& state) {
    pv::WorkImage8 view, out;
    view.Allocate(1600, 1000);
    for (int y = 0; y < 1000; ++y)
        for (int x = 0; x < 4800; ++x) view.Row(y)[x] = uint8_t(pvbench::Mix(uint32_t(y) * 7919u + uint32_t(x)));
    pv::SharpenSettings s{3, false};
    for (auto _ : state) {
        s.level = s.level == 3 ? 4 : 3;
        pv::SharpenImage8(view, out, s);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SharpenPreview1600x1000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
