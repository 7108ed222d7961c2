// Levels on a 24-megapixel 16-bit picture against a plain three-table 16-bit
// lookup pass over the same picture, and the level preview on a
// 1600 x 1000 display image.
#include <benchmark/benchmark.h>

#include <vector>

#include "adjust/levels.h"
#include "bench_common.h"
#include "document/image.h"

namespace {

constexpr int kW = 6000, kH = 4000;

pv::WorkImage& LevelsPicture() {
    static pv::WorkImage* img = [] {
        auto* p = new pv::WorkImage;
        p->Allocate(kW, kH);
#pragma omp parallel for schedule(static)
        for (int y = 0; y < kH; ++y) {
            uint16_t* row = p->Row(y);
            for (int x = 0; x < 3 * kW; ++x) row[x] = uint16_t(pvbench::Mix(uint32_t(y) * 65599u + uint32_t(x)));
        }
        return p;
    }();
    return *img;
}

pv::LevelSettings BenchSettings() {
    pv::LevelSettings s;
    s.pairs[0] = {240, 12};
    s.pairs[1] = {250, 3};
    return s;
}

// Tables built and applied, as Done does.
void BM_LevelsApply(benchmark::State& state) {
    pv::WorkImage& img = LevelsPicture();
    const pv::LevelSettings s = BenchSettings();
    for (auto _ : state) {
        pv::ApplyLevelTables(img, pv::BuildLevelApplyTables(s));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(img.Bytes()));
}
BENCHMARK(BM_LevelsApply)->Unit(benchmark::kMillisecond)->UseRealTime();

// The yardstick: one lookup per sample through three ready tables.
void BM_PlainThreeTableLookup(benchmark::State& state) {
    pv::WorkImage& img = LevelsPicture();
    std::vector<uint16_t> t[3];
    for (int c = 0; c < 3; ++c) {
        t[c].resize(65536);
        for (int i = 0; i < 65536; ++i) t[c][size_t(i)] = uint16_t(65535 - i + c);
    }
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
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(img.Bytes()));
}
BENCHMARK(BM_PlainThreeTableLookup)->Unit(benchmark::kMillisecond)->UseRealTime();

// A slider move in the panel: three preview tables rebuilt and the display
// image mapped through them.
void BM_LevelsPreview1600x1000(benchmark::State& state) {
    pv::WorkImage8 src, dst;
    src.Allocate(1600, 1000);
    dst.Allocate(1600, 1000);
    for (int y = 0; y < 1000; ++y) {
        uint8_t* r = src.Row(y);
        for (int x = 0; x < 3 * 1600; ++x) r[x] = uint8_t(pvbench::Mix(uint32_t(y) * 7919u + uint32_t(x)));
    }
    pv::LevelSettings s = BenchSettings();
    int white = 200;
    for (auto _ : state) {
        s.pairs[0].white = white;
        white = white == 200 ? 201 : 200;
        std::array<std::array<uint8_t, 256>, 3> tables;
        for (int k = 1; k <= 3; ++k) tables[size_t(k - 1)] = pv::BuildLevelPreviewTable(s, k);
        pv::ApplyLevelPreview(src, dst, tables);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_LevelsPreview1600x1000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
