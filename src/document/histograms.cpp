#include "document/histograms.h"

#include <algorithm>

namespace pv {

Histograms::Histograms() : channel16(size_t(3) * kBins16, 0), channel16_loaded(size_t(3) * kBins16, 0) {}

namespace {

// One thread's counts. 32-bit counters keep the working set small (6 KiB);
// a thread flushes them into 64-bit totals before any can overflow.
struct PartialCounts {
    uint32_t bgr[3][256];  // pixel order: blue, green, red
    uint32_t light[256];
    uint32_t avg[256];
    uint32_t max[256];
};

// Rows a thread may count before its 32-bit counters could overflow.
inline int64_t RowsPerFlush(int width) {
    const int64_t limit = int64_t(1) << 31;
    return std::max<int64_t>(1, limit / std::max(1, width));
}

}  // namespace

void ComputeHistograms(const WorkImage8& img, Histograms& h) {
    for (auto& c : h.channel8) c.fill(0);
    std::fill(h.channel16.begin(), h.channel16.end(), 0);
    h.lightness.fill(0);
    h.average.fill(0);
    h.maximum.fill(0);

    const int w = img.width(), rows = img.height();
    if (w <= 0 || rows <= 0 || img.empty()) return;
    const int64_t flush_every = RowsPerFlush(w);

#pragma omp parallel
    {
        PartialCounts part{};
        std::array<std::array<uint64_t, 256>, 3> bgr{};
        std::array<uint64_t, 256> light{}, avg{}, mx{};
        auto flush = [&] {
            for (int c = 0; c < 3; ++c)
                for (int v = 0; v < 256; ++v) bgr[size_t(c)][size_t(v)] += part.bgr[c][v];
            for (int v = 0; v < 256; ++v) {
                light[size_t(v)] += part.light[v];
                avg[size_t(v)] += part.avg[v];
                mx[size_t(v)] += part.max[v];
            }
            part = PartialCounts{};
        };
        int64_t rows_counted = 0;

#pragma omp for schedule(static) nowait
        for (int y = 0; y < rows; ++y) {
            const uint8_t* p = img.Row(y);
            for (int x = 0; x < w; ++x, p += 3) {
                const unsigned b = p[0], g = p[1], r = p[2];
                ++part.bgr[0][b];
                ++part.bgr[1][g];
                ++part.bgr[2][r];
                const unsigned hi = std::max(b, std::max(g, r));
                const unsigned lo = std::min(b, std::min(g, r));
                ++part.light[(hi + lo) >> 1];
                ++part.avg[(b + g + r) / 3];
                ++part.max[hi];
            }
            if (++rows_counted >= flush_every) {
                flush();
                rows_counted = 0;
            }
        }
        flush();

        // Integer sums: the merge order does not change the totals.
#pragma omp critical(pv_histogram_merge)
        {
            for (int c = 0; c < 3; ++c) {
                // Stored as red, green, blue: pixel channel c goes to 2 - c.
                auto& dst = h.channel8[size_t(2 - c)];
                for (int v = 0; v < 256; ++v) dst[size_t(v)] += bgr[size_t(c)][size_t(v)];
            }
            for (int v = 0; v < 256; ++v) {
                h.lightness[size_t(v)] += light[size_t(v)];
                h.average[size_t(v)] += avg[size_t(v)];
                h.maximum[size_t(v)] += mx[size_t(v)];
            }
        }
    }

    for (int c = 0; c < 3; ++c) {
        uint64_t* dst = h.Channel16(c);
        for (int v = 0; v < 256; ++v) dst[size_t(v) << 8] = h.channel8[size_t(c)][size_t(v)];
    }
}

struct HistogramAccumulator::Counts {
    PartialCounts part{};
    std::array<std::array<uint64_t, 256>, 3> bgr{};
    std::array<uint64_t, 256> light{}, avg{}, mx{};
    int64_t sinceFlush = 0;
    void Flush() {
        for (int c = 0; c < 3; ++c)
            for (int v = 0; v < 256; ++v) bgr[size_t(c)][size_t(v)] += part.bgr[c][v];
        for (int v = 0; v < 256; ++v) {
            light[size_t(v)] += part.light[v];
            avg[size_t(v)] += part.avg[v];
            mx[size_t(v)] += part.max[v];
        }
        part = PartialCounts{};
        sinceFlush = 0;
    }
};

HistogramAccumulator::HistogramAccumulator() : counts_(new Counts) {}
HistogramAccumulator::~HistogramAccumulator() { delete counts_; }

void HistogramAccumulator::AddRows(const WorkImage8& img, int first, int last) {
    Counts& k = *counts_;
    const int w = img.width();
    const int64_t flushEvery = RowsPerFlush(w);
    for (int y = first; y < last; ++y) {
        const uint8_t* p = img.Row(y);
        for (int x = 0; x < w; ++x, p += 3) {
            const unsigned b = p[0], g = p[1], r = p[2];
            ++k.part.bgr[0][b];
            ++k.part.bgr[1][g];
            ++k.part.bgr[2][r];
            const unsigned hi = std::max(b, std::max(g, r));
            const unsigned lo = std::min(b, std::min(g, r));
            ++k.part.light[(hi + lo) >> 1];
            ++k.part.avg[(b + g + r) / 3];
            ++k.part.max[hi];
        }
        if (++k.sinceFlush >= flushEvery) k.Flush();
    }
    rows_ += uint64_t(last > first ? last - first : 0);
}

void HistogramAccumulator::Finish(Histograms& h) {
    Counts& k = *counts_;
    k.Flush();
    for (int c = 0; c < 3; ++c) {
        for (int v = 0; v < 256; ++v) h.channel8[size_t(2 - c)][size_t(v)] = k.bgr[size_t(c)][size_t(v)];
    }
    for (int v = 0; v < 256; ++v) {
        h.lightness[size_t(v)] = k.light[size_t(v)];
        h.average[size_t(v)] = k.avg[size_t(v)];
        h.maximum[size_t(v)] = k.mx[size_t(v)];
    }
    std::fill(h.channel16.begin(), h.channel16.end(), 0);
    for (int c = 0; c < 3; ++c) {
        uint64_t* dst = h.Channel16(c);
        for (int v = 0; v < 256; ++v) dst[size_t(v) << 8] = h.channel8[size_t(c)][size_t(v)];
    }
}

void KeepLoadedHistograms(Histograms& h) {
    h.channel16_loaded = h.channel16;
}

void ComputeLoadedHistograms(const WorkImage8& img, Histograms& h) {
    ComputeHistograms(img, h);
    KeepLoadedHistograms(h);
}

}  // namespace pv
