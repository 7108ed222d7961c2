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
    static pv::WorkImage img = pvbench::NoisePicture(kW, kH);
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
    static const std::array<std::vector<uint16_t>, 3> t = pvbench::ReversingTables();
    for (auto _ : state) {
        pvbench::PlainThreeTablePass(img, t);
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
