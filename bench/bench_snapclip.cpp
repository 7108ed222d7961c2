// Snapshots and the clipboard on a 24-megapixel 16-bit picture: taking a
// snapshot (thumbnail and file) against a plain copy of the picture, and the
// clipboard's formats as a program asks for them.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "bench_common.h"
#include "document/image.h"
#include "document/snapshots.h"
#include "fileio/dib.h"

namespace {

constexpr int kW = 6000, kH = 4000;

// Builds the picture once on first call and keeps it for the whole run, so every benchmark in this
// file reads the same 144 MB of samples.
const pv::WorkImage& Picture() {
    static const pv::WorkImage* img = [] {
        auto* p = new pv::WorkImage;
        p->Allocate(kW, kH);
#pragma omp parallel for schedule(static)
        for (int y = 0; y < kH; ++y) {
            uint16_t* row = p->Row(y);
            for (int x = 0; x < kW; ++x)
                for (int c = 0; c < 3; ++c) {
                    // A ramp over x (up to 40000), y (up to 20000) and channel (3000 per channel);
                    // for example x = 3000, y = 0, c = 1 gives 20000 + 3000 = 23000. Up to 8191 of
                    // noise is added, and the & 0xffff wraps sums past 65535 instead of clamping
                    // them.
                    const uint32_t grad = uint32_t(x) * 40000u / kW + uint32_t(y) * 20000u / kH + uint32_t(c) * 3000u;
                    row[3 * x + c] = uint16_t(
                        (grad + (pvbench::Mix(uint32_t(y) * 131071u + uint32_t(x) * 3u + uint32_t(c)) & 0x1fff)) & 0xffff);
                }
        }
        return p;
    }();
    return *img;
}

// The yardstick: one copy of the picture in memory (what Copy keeps).
void BM_PictureCopy(benchmark::State& state) {
    const pv::WorkImage& src = Picture();
    pv::WorkImage dst;
    // Allocated once outside the loop, so only the copy is timed.
    dst.Allocate(kW, kH);
    for (auto _ : state) {
        pv::CopyWorkImage(src, dst);
        benchmark::DoNotOptimize(dst.Bytes8());
    }
}
BENCHMARK(BM_PictureCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SnapshotThumbnail(benchmark::State& state) {
    const pv::WorkImage& src = Picture();
    pv::WorkImage8 thumb;
    for (auto _ : state) pv::MakeThumbnail(src, thumb);
}
BENCHMARK(BM_SnapshotThumbnail)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TakeSnapshot(benchmark::State& state) {
    const pv::WorkImage& src = Picture();
    // mkdtemp replaces the XXXXXX in place, which is why the string's own buffer is passed.
    std::string tmpl = (std::filesystem::temp_directory_path() / "pvbench-XXXXXX").string();
    const std::string folder = ::mkdtemp(tmpl.data()) ? tmpl : std::string();
    {
        // Scoped so the ring is destroyed before its folder is removed.
        pv::SnapshotRing ring(folder);
        for (auto _ : state) ring.Take(src);
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_TakeSnapshot)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ClipboardFormat(benchmark::State& state) {
    const pv::WorkImage& src = Picture();
    // Arg 0 gives 8-bit BMP, 1 gives 8-bit PNG and 2 gives 16-bit PNG.
    const char* format = state.range(0) == 0 ? "image/bmp" : "image/png";
    const int depth = state.range(0) == 2 ? 16 : 8;
    for (auto _ : state) {
        std::vector<uint8_t> bytes = pv::EncodeClipboardImage(src, format, depth);
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(BM_ClipboardFormat)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
