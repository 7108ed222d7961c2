// Geometry kernels on a 24-megapixel 16-bit picture (6000 x 4000, 144 MB),
// with a plain memcpy of the same bytes as the yardstick.
#include <benchmark/benchmark.h>

#include <cstring>

#include "document/image.h"
#include "geometry/border.h"
#include "geometry/crop.h"
#include "geometry/resample.h"
#include "geometry/rotate_flip.h"

namespace {

// 6000 x 4000 pixels of three 16-bit samples is 144,000,000 bytes per picture.
constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// Fresh buffers are mapped lazily; touch every page before timing so that
// page faults are not counted as work.
void Touch(pv::WorkImage& img) { std::memset(img.Bytes8(), 1, img.Bytes()); }

const pv::WorkImage& Source() {
    // Made once on first use and shared read-only by every benchmark here.
    static const pv::WorkImage image = [] {
        pv::WorkImage img;
        img.Allocate(kWidth, kHeight);
#pragma omp parallel for schedule(static)
        for (int y = 0; y < kHeight; ++y) {
            uint16_t* row = img.Row(y);
            for (int x = 0; x < kWidth; ++x)
                for (int c = 0; c < 3; ++c) {
                    // A cheap hash of the position. After the shift-xor, its low 10 bits add 0 to
                    // 1023 of noise to the gradient.
                    uint32_t h = uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u ^ uint32_t(c) * 97u;
                    h ^= h >> 13;
                    // Sums past 65535 wrap through the & 0xffff. At x = 5999, y = 3999, c = 2, the
                    // gradient alone is 41993 + 19995 + 6000 = 67988.
                    row[3 * x + c] = uint16_t((x * 7 + y * 5 + c * 3000 + (h & 0x3ff)) & 0xffff);
                }
        }
        return img;
    }();
    return image;
}

void BM_Memcpy(benchmark::State& state) {
    const pv::WorkImage& src = Source();
    pv::WorkImage dst;
    dst.Allocate(kWidth, kHeight);
    Touch(dst);
    for (auto _ : state) {
        std::memcpy(dst.Bytes8(), src.Bytes8(), src.Bytes());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.Bytes()));
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CopyWorkImage(benchmark::State& state) {
    const pv::WorkImage& src = Source();
    pv::WorkImage dst;
    dst.Allocate(kWidth, kHeight);
    Touch(dst);
    for (auto _ : state) {
        // Same source, same pre-touched destination and same byte count as BM_Memcpy, so the two
        // times compare directly.
        pv::CopyWorkImage(src, dst);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.Bytes()));
}
BENCHMARK(BM_CopyWorkImage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ResampleArea(benchmark::State& state) {
    const pv::WorkImage& src = Source();
    const int percent = int(state.range(0));
    const bool fast = state.range(1) != 0;
    // For example, 37 % gives 2220 x 1480. 25 and 50 shrink the sides by whole factors of 4 and 2,
    // 37 does not, and 150 enlarges to 9000 x 6000. The fast flag is measured only at 37.
    const int w = kWidth * percent / 100, h = kHeight * percent / 100;
    pv::WorkImage dst;
    dst.Allocate(w, h);
    Touch(dst);
    for (auto _ : state) {
        pv::ResampleAreaAverageInto(src, dst, fast);
        benchmark::ClobberMemory();
    }
    // Counted in source bytes for every size, so throughput compares across the reductions and the
    // enlargement.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.Bytes()));
}
BENCHMARK(BM_ResampleArea)
    ->ArgNames({"percent", "fast"})
    ->Args({25, 0})
    ->Args({50, 0})
    ->Args({37, 0})
    ->Args({37, 1})
    ->Args({150, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A reduction written over its own source (the batch tool's resize): the
// copy of the source before each run is not timed.
void BM_ResampleAreaInPlace(benchmark::State& state) {
    const int percent = int(state.range(0));
    pv::WorkImage img;
    for (auto _ : state) {
        state.PauseTiming();
        // Restores the source each pass, since the previous pass overwrote it; on the first pass
        // this also allocates img. Neither step is timed.
        pv::CopyWorkImage(Source(), img);
        state.ResumeTiming();
        // img is passed as both the source and the destination.
        pv::ResampleAreaAverage(img, kWidth * percent / 100, kHeight * percent / 100, img);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Source().Bytes()));
}
BENCHMARK(BM_ResampleAreaInPlace)->ArgName("percent")->Arg(25)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RotateFlip(benchmark::State& state) {
    const pv::WorkImage& src = Source();
    const auto kind = pv::RotateFlipKind(state.range(0));
    pv::WorkImage dst;
    // Kinds that swap the size get a 4000 x 6000 destination; the rest get 6000 x 4000.
    dst.Allocate(pv::RotateFlipSwapsSize(kind) ? kHeight : kWidth, pv::RotateFlipSwapsSize(kind) ? kWidth : kHeight);
    Touch(dst);
    for (auto _ : state) {
        pv::RotateFlipImage(src, kind, dst);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.Bytes()));
}
BENCHMARK(BM_RotateFlip)->ArgName("kind")->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RotateFlipInPlace(benchmark::State& state) {
    pv::WorkImage img;
    // Copied once, so each pass works on the result of the previous pass, not on Source.
    pv::CopyWorkImage(Source(), img);
    const auto kind = pv::RotateFlipKind(state.range(0));
    for (auto _ : state) {
        pv::RotateFlipImageInPlace(img, kind);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(img.Bytes()));
}
BENCHMARK(BM_RotateFlipInPlace)->ArgName("kind")->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime();

// Crop and border allocate the new picture (the released one is reused) and
// copy rows; measured against BM_CopyWorkImage. Crop keeps all but a 50-pixel
// margin, the border adds 50 pixels on every side.
void BM_CropImage(benchmark::State& state) {
    const pv::WorkImage& src = Source();
    pv::WorkImage dst;
    const pv::CropRect r{50, 50, kWidth - 100, kHeight - 100};
    // One untimed call first allocates dst, so the timed calls reuse it instead of allocating.
    pv::CropImage(src, r, dst);
    for (auto _ : state) {
        pv::CropImage(src, r, dst);
        benchmark::ClobberMemory();
    }
    // Counted in output bytes: 5900 x 3900 pixels for the crop.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(dst.Bytes()));
}
BENCHMARK(BM_CropImage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AddBorder(benchmark::State& state) {
    const pv::WorkImage& src = Source();
    pv::WorkImage dst;
    // Rgb8{} value-initialises the border colour. As with the crop, the call before the loop
    // allocates dst.
    pv::AddBorderImage(src, 50, pv::Rgb8{}, dst);
    for (auto _ : state) {
        pv::AddBorderImage(src, 50, pv::Rgb8{}, dst);
        benchmark::ClobberMemory();
    }
    // Counted in output bytes again, here 6100 x 4100 pixels.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(dst.Bytes()));
}
BENCHMARK(BM_AddBorder)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
