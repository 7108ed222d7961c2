// Undo history on a 24-megapixel picture (6000 x 4000, 144 MB per state):
//   UndoCommit       time until Commit() returns (the write runs on in the
//                    background; its duration is the counter write_ms)
//   UndoSwap         one Undo or Redo step that swaps the two buffers
//   UndoFromDisk     one Undo or Redo step that reads a state from the undo
//                    file, beside a plain sequential read of a file of the same
//                    size (counter ratio = undo step / plain read)
// Files come from the page cache when memory allows (both sides alike).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "document/temp_files.h"
#include "document/undo_store.h"
#include "platform/sys/paths.h"

namespace {

constexpr int kW = 6000, kH = 4000;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void Fill(pv::WorkImage& img, uint32_t seed) {
    if (img.width() != kW || img.height() != kH) img.Allocate(kW, kH);
    for (int y = 0; y < kH; ++y) {
        uint16_t* row = img.Row(y);
        for (int i = 0; i < 3 * kW; ++i) row[i] = uint16_t((uint32_t(i) * 2654435761u + uint32_t(y) * 40503u + seed) >> 11);
    }
}

struct Folder {
    std::string path = pv::platform::MakePrivateTempDir("pictavio-bench-");
    ~Folder() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
};

// A store with the picture opened and `functions` states committed and written.
std::unique_ptr<pv::UndoStore> OpenStore(const std::string& folder, int functions) {
    auto s = std::make_unique<pv::UndoStore>(folder);
    pv::WorkImage img;
    Fill(img, 0);
    s->StartHistory(std::move(img));
    for (int i = 1; i <= functions; ++i) {
        s->BeginOperation("Step");
        Fill(s->Work(), uint32_t(i));
        s->Commit();
    }
    s->WaitForUndoThreads();
    return s;
}

void BM_UndoCommit(benchmark::State& state) {
    Folder folder;
    auto s = OpenStore(folder.path, 0);
    double write_total = 0;
    uint32_t seed = 1;
    for (auto _ : state) {
        s->BeginOperation("Step");
        s->Work().Row(0)[0] = uint16_t(seed++);
        const auto t0 = Clock::now();
        s->Commit();
        const auto t1 = Clock::now();
        s->WaitForUndoThreads();
        write_total += Seconds(Clock::now() - t0);
        state.SetIterationTime(Seconds(t1 - t0));
    }
    state.counters["write_ms"] = benchmark::Counter(write_total * 1000 / double(state.iterations()));
}
BENCHMARK(BM_UndoCommit)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20);

void BM_UndoSwap(benchmark::State& state) {
    Folder folder;
    auto s = OpenStore(folder.path, 2);
    bool undo = true;
    for (auto _ : state) {
        pv::UndoStepResult r = undo ? s->Undo() : s->Redo();
        if (r.read_from_disk) state.SkipWithError("expected a buffer swap");
        undo = !undo;
    }
}
BENCHMARK(BM_UndoSwap)->Unit(benchmark::kMicrosecond);

void BM_UndoFromDisk(benchmark::State& state) {
    Folder folder;
    auto s = OpenStore(folder.path, 3);  // positions 0..3, at 3

    // The plain read: a file of one state's size, read front to back.
    const uint64_t bytes = *pv::SlotSize(kW, kH);
    const std::string plain_path = folder.path + "/plain.bin";
    {
        pv::UniqueFd f = pv::CreateExclusiveReadWrite(plain_path);
        pv::WorkImage img;
        Fill(img, 9);
        pv::WriteAt({}, f.get(), img.Bytes8(), img.Bytes(), 0);
        pv::WriteAt({}, f.get(), img.Bytes8(), bytes - img.Bytes(), img.Bytes());
    }
    pv::BigBuffer buf;
    buf.Allocate(bytes);
    const uint64_t chunk = uint64_t(8) << 20;
    auto plain_read = [&] {
        pv::UniqueFd f = pv::OpenForReading(plain_path);
        for (uint64_t off = 0; off < bytes; off += chunk)
            pv::ReadAt({}, f.get(), buf.data() + off, std::min(chunk, bytes - off), off);
        benchmark::DoNotOptimize(buf.data());
    };
    plain_read();  // the same start for both: buffer touched, file in the cache

    double plain_total = 0, undo_total = 0;
    bool back = true;
    for (auto _ : state) {
        // Undo/Redo from 3 to 2 (swap, not timed), then 2 to 1 (disk), and back.
        back ? s->Undo() : s->Redo();
        const auto t0 = Clock::now();
        pv::UndoStepResult r = back ? s->Undo() : s->Redo();
        const auto t1 = Clock::now();
        if (!r.read_from_disk) state.SkipWithError("expected a read from disk");
        back = !back;
        state.SetIterationTime(Seconds(t1 - t0));
        undo_total += Seconds(t1 - t0);

        const auto p0 = Clock::now();
        plain_read();
        plain_total += Seconds(Clock::now() - p0);
    }
    const double plain = plain_total / double(state.iterations());
    state.counters["plain_read_ms"] = benchmark::Counter(plain * 1000);
    state.counters["MB_per_s_plain"] = benchmark::Counter(double(bytes) / plain / 1e6);
    state.counters["ratio_undo_to_plain"] = benchmark::Counter(undo_total / plain_total);
}
BENCHMARK(BM_UndoFromDisk)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

}  // namespace
