// One wheel step of zoom on a 24-megapixel picture shown at 1600 x 1000: the
// new centre about the pointer, the view's sampling tables, the display
// refill and the scaled "before" picture of a comparison. The yardstick is a
// plain copy of the display's bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench_common.h"
#include "document/image.h"
#include "document/view_state.h"
#include "document/view_tools.h"

namespace {

constexpr int kW = 6000, kH = 4000, kDisplayW = 1600, kDisplayH = 1000;

const pv::WorkImage& Picture() {
    static const pv::WorkImage* img = [] {
        auto* p = new pv::WorkImage;
        p->Allocate(kW, kH);
#pragma omp parallel for schedule(static)
        for (int y = 0; y < kH; ++y) {
            uint16_t* row = p->Row(y);
            for (int x = 0; x < 3 * kW; ++x) row[x] = uint16_t(pvbench::Mix(uint32_t(y) * 77777u + uint32_t(x)));
        }
        return p;
    }();
    return *img;
}

void BM_DisplayCopyReference(benchmark::State& state) {
    std::vector<uint8_t> a(size_t(pv::Stride8(kDisplayW)) * kDisplayH, 7), b(a.size());
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size());
        benchmark::DoNotOptimize(b.data());
    }
}
BENCHMARK(BM_DisplayCopyReference)->Unit(benchmark::kMillisecond)->UseRealTime();

// Wheel steps in and out about a point off the centre, through the zoom
// steps between the fitted zoom and 400 %.
void BM_WheelZoomStep(benchmark::State& state) {
    const pv::WorkImage& img = Picture();
    pv::ViewState st;
    pv::DisplayImage display;
    display.AllocateFor(kDisplayW, kDisplayH);
    pv::ViewRequest req;
    req.image_width = kW;
    req.image_height = kH;
    req.max_display_width = kDisplayW;
    req.max_display_height = kDisplayH;
    req.zoom = 2500;
    req.centre_x = kW / 2;
    req.centre_y = kH / 2;
    pv::ViewResult r = pv::ComputeView(req, st);
    bool up = true;
    for (auto _ : state) {
        const int next = pv::ZoomStepFrom(r.zoom, up);
        if (next >= 40000) up = false;
        if (next <= 2500) up = true;
        pv::ZoomAboutRequest z;
        z.image_width = kW;
        z.image_height = kH;
        z.max_display_width = kDisplayW;
        z.max_display_height = kDisplayH;
        z.zoom = r.zoom;
        z.new_zoom = next;
        z.visible_left = r.visible_left;
        z.visible_top = r.visible_top;
        z.display_width = r.display_width;
        z.display_height = r.display_height;
        z.x = r.display_width / 3;
        z.y = r.display_height / 3;
        const pv::ViewCentre c = pv::ZoomAboutPoint(z);
        req.zoom = next;
        req.centre_x = c.x;
        req.centre_y = c.y;
        r = pv::ComputeView(req, st);
        benchmark::DoNotOptimize(pv::RebuildDisplay(img, st, display));
    }
}
BENCHMARK(BM_WheelZoomStep)->Unit(benchmark::kMillisecond)->UseRealTime();

// The scaled "before" picture of a comparison view, 800 x 1000 from an
// 8-bit 24-megapixel picture.
void BM_ComparisonFill(benchmark::State& state) {
    static pv::WorkImage8 img8 = [] {
        pv::WorkImage8 p;
        pv::Narrow16To8(Picture(), p);
        return p;
    }();
    pv::DisplayImage d;
    d.AllocateFor(kDisplayW / 2, kDisplayH);
    for (auto _ : state)
        benchmark::DoNotOptimize(pv::FillScaled8(img8.Data(), kW, kH, img8.Stride(), kDisplayW / 2, kDisplayH, d));
}
BENCHMARK(BM_ComparisonFill)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
