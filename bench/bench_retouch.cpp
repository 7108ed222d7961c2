// The retouching brushes' whole-picture passes on a 6000 x 4000 picture,
// beside the plain pass they are measured against: three 16-bit table
// look-ups a pixel.
#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "bench_common.h"
#include "document/image.h"
#include "masks/retouch_kernels.h"

namespace {

constexpr int kW = 6000, kH = 4000;

pv::WorkImage& Picture() {
    static pv::WorkImage img = [] {
        pv::WorkImage w;
        w.Allocate(kW, kH);
        for (int y = 0; y < kH; ++y) {
            uint16_t* p = w.Row(y);
            for (int x = 0; x < 3 * kW; ++x) p[x] = uint16_t(pvbench::Mix(uint32_t(y * 3 * kW + x)));
        }
        return w;
    }();
    return img;
}

// Every pixel painted: the weights sweep 0 .. 65535 along each row, so all
// 256 curve rows are used (the dearest case; unpainted pixels are skipped).
std::vector<uint16_t>& Strength() {
    static std::vector<uint16_t> m = [] {
        std::vector<uint16_t> v(size_t(kW) * kH);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) v[size_t(y) * kW + size_t(x)] = uint16_t(256 + (x * 65279) / (kW - 1));
        return v;
    }();
    return m;
}

void BM_PlainThreeTablePass(benchmark::State& state) {
    pv::WorkImage& img = Picture();
    static std::array<std::vector<uint16_t>, 3> t = [] {
        std::array<std::vector<uint16_t>, 3> r;
        for (int c = 0; c < 3; ++c) {
            r[size_t(c)].resize(65536);
            for (int i = 0; i < 65536; ++i) r[size_t(c)][size_t(i)] = uint16_t(65535 - i + c);
        }
        return r;
    }();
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
BENCHMARK(BM_PlainThreeTablePass)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DodgeBurnCommit(benchmark::State& state) {
    pv::WorkImage& img = Picture();
    static pv::DodgeBurnTable table;
    pv::BuildDodgeBurnTable(pv::DodgeBurnSettings{}, table);
    const uint16_t* m = Strength().data();
    for (auto _ : state) {
        pv::CommitDodgeBurn(img, m, table);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DodgeBurnCommit)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CloneApply(benchmark::State& state) {
    pv::WorkImage& img = Picture();
    std::vector<uint16_t> scratch;
    for (auto _ : state) {
        pv::ApplyClone(img, Strength().data(), 40, -25, scratch);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CloneApply)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UndoBrushApply(benchmark::State& state) {
    pv::WorkImage& img = Picture();
    static pv::WorkImage undo = [] {
        pv::WorkImage u;
        pv::CopyWorkImage(Picture(), u);
        return u;
    }();
    for (auto _ : state) {
        pv::ApplyUndoBrush(img, undo, Strength().data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_UndoBrushApply)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
