// Automatic balances and table previews.
//   - Applying a balance's three 16-bit tables to a 24-megapixel picture
//     against a plain three-table lookup pass over the same picture on the
//     same threads (the yardstick: the apply should cost at most 1.5 x).
//   - A whole one-click command (refresh of the analysis image, the measured
//     recipe, the apply) on the same picture.
//   - A slider-driven levels preview on a 1600 x 1000 display with one and
//     with two threads.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <vector>

#include "adjust/balance_recipes.h"
#include "adjust/levels.h"
#include "adjust/table_preview.h"
#include "bench_common.h"
#include "document/image.h"

namespace {

constexpr int kW = 6000, kH = 4000;

using pvbench::Mix;

// A photograph-like picture: smooth gradients with a warm cast and some noise,
// so the recipes find real clip points and mid-tones.
pv::WorkImage& Picture() {
    static pv::WorkImage* img = [] {
        auto* p = new pv::WorkImage;
        p->Allocate(kW, kH);
#pragma omp parallel for schedule(static)
        for (int y = 0; y < kH; ++y) {
            uint16_t* row = p->Row(y);
            for (int x = 0; x < kW; ++x, row += 3) {
                const uint32_t n = Mix(uint32_t(y) * 65599u + uint32_t(x)) & 0x0FFF;
                const uint32_t v = uint32_t((uint64_t(x) * 40000 / kW + uint64_t(y) * 20000 / kH)) + n;
                row[2] = uint16_t(std::min<uint32_t>(v + 3000, 65535));
                row[1] = uint16_t(v * 9 / 10);
                row[0] = uint16_t(v * 3 / 4);
            }
        }
        return p;
    }();
    return *img;
}

void SetThreads(benchmark::State& state) { omp_set_num_threads(int(state.range(0))); }

// The three tables of a measured balance, applied as the editor's command does.
void BM_BalanceApplyTables(benchmark::State& state) {
    SetThreads(state);
    pv::WorkImage& img = Picture();
    pv::WorkImage8 analysis;
    const pv::BalanceChange change =
        pv::ComputeBalanceChange(pv::BalanceCommand::kQuickAutoBalance, img, analysis);
    for (auto _ : state) {
        pv::ApplyBalanceChange(change, img);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(img.Bytes()));
}
BENCHMARK(BM_BalanceApplyTables)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// Levels: the apply tables built from the settings and applied, as Done does.
void BM_BalanceLevelsApply(benchmark::State& state) {
    SetThreads(state);
    pv::WorkImage& img = Picture();
    pv::LevelSettings s;
    s.pairs[0] = {240, 12};
    s.pairs[1] = {250, 3};
    for (auto _ : state) {
        pv::ApplyLevelTables(img, pv::BuildLevelApplyTables(s));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(img.Bytes()));
}
BENCHMARK(BM_BalanceLevelsApply)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The yardstick: one lookup per sample through three ready tables.
void BM_BalancePlainLookup(benchmark::State& state) {
    SetThreads(state);
    pv::WorkImage& img = Picture();
    std::vector<uint16_t> t[3];
    for (int c = 0; c < 3; ++c) {
        t[c].resize(65536);
        for (int i = 0; i < 65536; ++i) t[c][size_t(i)] = uint16_t(i ^ (c + 1));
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
BENCHMARK(BM_BalancePlainLookup)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// A whole one-click command: the analysis image refreshed from the picture,
// the recipe measured on it, the change applied.
void BM_BalanceQuickAutoBalanceCommand(benchmark::State& state) {
    SetThreads(state);
    pv::WorkImage& img = Picture();
    pv::WorkImage8 analysis;
    for (auto _ : state) {
        const pv::BalanceChange change =
            pv::ComputeBalanceChange(pv::BalanceCommand::kQuickAutoBalance, img, analysis);
        pv::ApplyBalanceChange(change, img);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BalanceQuickAutoBalanceCommand)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// A slider move in the levels panel: three preview tables rebuilt and the
// unadjusted display copy mapped through them, with 1 or 2 threads.
void BM_TablePreview1600x1000(benchmark::State& state) {
    const int threads = int(state.range(0));
    pv::DisplayImage unadjusted, display;
    unadjusted.AllocateFor(1600, 1000);
    display.AllocateFor(1600, 1000);
    unadjusted.SetShape(1600, 1000);
    for (int y = 0; y < 1000; ++y) {
        uint8_t* r = unadjusted.Row(y);
        for (int x = 0; x < 3 * 1600; ++x) r[x] = uint8_t(Mix(uint32_t(y) * 7919u + uint32_t(x)));
    }
    pv::LevelSettings s;
    s.pairs[0] = {240, 12};
    int white = 200;
    for (auto _ : state) {
        s.pairs[0].white = white;
        white = white == 200 ? 201 : 200;
        pv::PreviewTables8 tables;
        for (int k = 1; k <= 3; ++k) tables[size_t(k - 1)] = pv::BuildLevelPreviewTable(s, k);
        pv::PreviewThroughTables(unadjusted, display, tables, threads);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TablePreview1600x1000)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
