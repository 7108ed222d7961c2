// Whole-picture passes on a 24-megapixel 16-bit picture, with a plain copy of
// the same bytes as the yardstick.
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <vector>

#include "document/display_colour.h"

#include <cstring>

#include "adjust/basic_ops.h"
#include "document/histograms.h"
#include "bench_common.h"
#include "document/image.h"
#include "document/view_state.h"
#include "platform/sys/big_buffer.h"

namespace {

// The 16-bit picture is 6000 x 4000 x 3 x 2 = 144,000,000 bytes, the size the byte counts below
// are based on.
constexpr int kW = 6000, kH = 4000;

using pvbench::Mix;

// Gradients plus noise, made once.
const pv::WorkImage& Picture() {
    // Built on the first call and kept on the heap until the process ends, so every benchmark in
    // this file reads the same pixels and none pays for making them. A function-local static is
    // initialised only once.
    static const pv::WorkImage* img = [] {
        auto* p = new pv::WorkImage;
        p->Allocate(kW, kH);
#pragma omp parallel for schedule(static)
        for (int y = 0; y < kH; ++y) {
            uint16_t* row = p->Row(y);
            for (int x = 0; x < kW; ++x)
                for (int c = 0; c < 3; ++c) {
                    // Each channel is offset by 3000 so the three differ. For example, x = 3000, y
                    // = 2000, c = 1 gives 20000 + 10000 + 3000 = 33000 before the noise.
                    // uint32_t(x) * 40000u stays below 2^32 for every x under 6000.
                    const uint32_t grad = uint32_t(x) * 40000u / kW + uint32_t(y) * 20000u / kH + uint32_t(c) * 3000u;
                    // The noise is 0 to 8191, and the & 0xffff keeps the low 16 bits. Near the
                    // bottom-right corner, where grad reaches 39993 + 19995 + 6000 = 65988 for the
                    // third channel, sums above 65535 wrap to small values.
                    row[3 * x + c] = uint16_t((grad + (Mix(uint32_t(y) * 131071u + uint32_t(x) * 3u + uint32_t(c)) & 0x1fff)) & 0xffff);
                }
        }
        return p;
    }();
    return *img;
}

// An 8-bit version of the same picture, made once, for the histogram pass.
const pv::WorkImage8& Picture8() {
    static const pv::WorkImage8* img = [] {
        auto* p = new pv::WorkImage8;
        pv::Narrow16To8(Picture(), *p);
        return p;
    }();
    return *img;
}

// A writable copy shared by the benchmarks that change pixels. What one of them leaves in it is
// what the next starts from, so only BM_Grayscale restores it before each pass.
pv::WorkImage& Scratch() {
    static pv::WorkImage* img = [] {
        auto* p = new pv::WorkImage;
        pv::CopyWorkImage(Picture(), *p);
        return p;
    }();
    return *img;
}

// Throughput is iterations times the bytes one pass touches.
void SetBytes(benchmark::State& state, uint64_t bytes) {
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

// The yardstick is one memcpy of the whole 16-bit buffer into Scratch. ClobberMemory keeps the
// copy from being dropped as a store that is never read.
void BM_CopyReference(benchmark::State& state) {
    const pv::WorkImage& src = Picture();
    pv::WorkImage& dst = Scratch();
    for (auto _ : state) {
        std::memcpy(dst.Bytes8(), src.Bytes8(), src.Bytes());
        benchmark::ClobberMemory();
    }
    SetBytes(state, src.Bytes());
}
BENCHMARK(BM_CopyReference)->Unit(benchmark::kMillisecond)->UseRealTime();

// The histograms are counted on the 8-bit picture, so its byte count is half the 16-bit one.
// DoNotOptimize on the result keeps the counting from being removed.
void BM_Histograms(benchmark::State& state) {
    const pv::WorkImage8& img = Picture8();
    pv::Histograms h;
    for (auto _ : state) {
        pv::ComputeHistograms(img, h);
        benchmark::DoNotOptimize(h.maximum.data());
    }
    SetBytes(state, img.Bytes());
}
BENCHMARK(BM_Histograms)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Invert(benchmark::State& state) {
    pv::WorkImage& img = Scratch();
    // Each pass inverts whatever the previous pass left in Scratch; nothing is restored between
    // passes.
    for (auto _ : state) {
        pv::InvertImage(img);
        benchmark::ClobberMemory();
    }
    SetBytes(state, img.Bytes());
}
BENCHMARK(BM_Invert)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Grayscale(benchmark::State& state) {
    pv::WorkImage& img = Scratch();
    for (auto _ : state) {
        state.PauseTiming();
        pv::CopyWorkImage(Picture(), img);  // keep it coloured
        state.ResumeTiming();
        pv::ConvertToGrayscale(img);
        benchmark::ClobberMemory();
    }
    SetBytes(state, img.Bytes());
}
BENCHMARK(BM_Grayscale)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LocalNormalization(benchmark::State& state) {
    const pv::WorkImage& backup = Picture();
    pv::WorkImage& img = Scratch();
    for (auto _ : state) {
        // Reads the unchanged Picture and writes Scratch, so every pass starts from the same input
        // whatever earlier benchmarks left in Scratch.
        pv::LocalNormalization(backup, img);
        benchmark::ClobberMemory();
    }
    SetBytes(state, img.Bytes());
}
BENCHMARK(BM_LocalNormalization)->Unit(benchmark::kMillisecond)->UseRealTime();

// A profile with wider primaries than sRGB (those of the common wide-gamut
// working space) and gamma 2.2.
std::vector<uint8_t> WideGamutProfile() {
    cmsCIExyY white;
    // The white point is 6504 K, and the xy primaries of red, green and blue below each have Y =
    // 1.
    cmsWhitePointFromTemp(&white, 6504);
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    // All three channels point to one curve object, so it is freed once.
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(gamma);
    cmsUInt32Number n = 0;
    // Called with a null buffer, LittleCMS only reports the size needed in n; the second call
    // writes the profile into a vector of that size.
    cmsSaveProfileToMem(p, nullptr, &n);
    std::vector<uint8_t> bytes(n);
    cmsSaveProfileToMem(p, bytes.data(), &n);
    cmsCloseProfile(p);
    return bytes;
}

// The view of a 1,600 x 1,000 display at `zoom` (units of 1/10,000).
pv::ViewState DisplayView(int zoom) {
    // The view is centred on the picture's middle, with the display size and its maximum both 1600
    // x 1000.
    pv::ViewRequest req;
    req.image_width = kW;
    req.image_height = kH;
    req.zoom = zoom;
    req.display_width = 1600;
    req.display_height = 1000;
    req.centre_x = kW / 2;
    req.centre_y = kH / 2;
    req.max_display_width = 1600;
    req.max_display_height = 1000;
    pv::ViewState view;
    pv::ComputeView(req, view);
    return view;
}

// Display of 1,600 x 1,000 pixels: the fitted view (about 26.7 %) and 100 %.
void BM_RebuildDisplay(benchmark::State& state) {
    const pv::WorkImage& img = Picture();
    // At 2667, the 6000-pixel width maps to 6000 x 2667 / 10000 = about 1600 display columns. At
    // 10000, the display shows a 1600 x 1000 area around the centre.
    const pv::ViewState view = DisplayView(int(state.range(0)));
    pv::DisplayImage display;
    display.AllocateFor(1600, 1000);
    for (auto _ : state) {
        if (!pv::RebuildDisplay(img, view, display)) state.SkipWithError("view refused");
        benchmark::ClobberMemory();
    }
    // Throughput counts the display's bytes (stride times rows), not the picture's, so the two
    // zooms compare by output size.
    SetBytes(state, uint64_t(display.stride()) * uint64_t(display.rows()));
}
BENCHMARK(BM_RebuildDisplay)->Arg(2667)->Arg(10000)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same rebuild shown through a colour transform (a wide-gamut picture on
// an sRGB display), as the colour-managed editor draws it.
void BM_RebuildDisplayColourManaged(benchmark::State& state) {
    const pv::WorkImage& img = Picture();
    const pv::ViewState view = DisplayView(int(state.range(0)));
    pv::DisplayImage display;
    display.AllocateFor(1600, 1000);
    pv::DisplayColourTransform transform;
    // Skipped when no transform is built or the transform maps colours to themselves, since then
    // there is no conversion to time.
    if (!transform.Build(WideGamutProfile(), {}) || transform.Identity()) state.SkipWithError("no transform");
    for (auto _ : state) {
        // Each row goes through the transform as it is filled, in one pass.
        if (!pv::RebuildDisplay(img, view, display, &transform)) state.SkipWithError("view refused");
        benchmark::ClobberMemory();
    }
    SetBytes(state, uint64_t(display.stride()) * uint64_t(display.rows()));
}
BENCHMARK(BM_RebuildDisplayColourManaged)->Arg(2667)->Arg(10000)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same as a fill and a second pass of the transform over the display
// (how a preview's pixels are drawn).
void BM_RebuildDisplayColourTwoPasses(benchmark::State& state) {
    const pv::WorkImage& img = Picture();
    const pv::ViewState view = DisplayView(int(state.range(0)));
    pv::DisplayImage display, shown;
    display.AllocateFor(1600, 1000);
    shown.AllocateFor(1600, 1000);
    pv::DisplayColourTransform transform;
    if (!transform.Build(WideGamutProfile(), {}) || transform.Identity()) state.SkipWithError("no transform");
    for (auto _ : state) {
        // Fills display without the transform, then converts it into a second buffer, shown, so
        // the display pixels are touched twice where the one-pass version touches them once.
        if (!pv::RebuildDisplay(img, view, display)) state.SkipWithError("view refused");
        transform.Apply(display, shown);
        benchmark::ClobberMemory();
    }
    SetBytes(state, uint64_t(display.stride()) * uint64_t(display.rows()));
}
BENCHMARK(BM_RebuildDisplayColourTwoPasses)->Arg(2667)->Arg(10000)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The transform alone over one display's pixels on one thread: the folded
// matrix-shaper tables (0) against the sampled grid (1).
void BM_DisplayColourPixels(benchmark::State& state) {
    pv::DisplayColourTransform transform;
    // The fourth argument to Build is true for Arg(1) and false for Arg(0). Without UseRealTime,
    // the time reported is this single thread's CPU time.
    if (!transform.Build(WideGamutProfile(), {}, nullptr, state.range(0) != 0) || transform.Identity())
        state.SkipWithError("no transform");
    std::vector<uint8_t> src(size_t(1600) * 1000 * 3), dst(src.size());
    uint32_t seed = 1;
    // A linear congruential sequence seeded with 1 gives the same bytes on every run; shifting by
    // 24 keeps the top eight bits.
    for (uint8_t& v : src) v = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
    for (auto _ : state) {
        transform.ApplyPixels(src.data(), dst.data(), 1600 * 1000);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 1600 * 1000);
}
BENCHMARK(BM_DisplayColourPixels)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
