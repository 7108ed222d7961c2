#include "document/histograms.h"

#include <algorithm>
#include <array>
#include <memory>

namespace pv::inline document {

Histograms::Histograms() : channel16(size_t(3) * kBins16, 0), channel16_loaded(size_t(3) * kBins16, 0) {}

// Counting is the hot part of opening a picture, so the per-pixel work is
// kept to table increments. Neighbouring pixels of a photograph often share
// values, and incrementing the same counter twice in a row stalls on the
// previous store: even and odd pixels count into separate table sets, added
// together at the end. 32-bit counters are flushed into 64-bit totals well
// before they could wrap.
struct HistogramAccumulator::Counts {
    struct Set {
        uint32_t bgr[3][256];  // pixel order: blue, green, red
        uint32_t light[256];
        uint32_t avg[256];
        uint32_t max[256];
    };
    Set part[2]{};
    std::array<std::array<uint64_t, 256>, 3> bgr{};
    std::array<uint64_t, 256> light{}, avg{}, mx{};
    uint64_t since_flush = 0;  // pixels counted into `part`

    static constexpr uint64_t kFlushPixels = uint64_t(1) << 31;

    void Flush() {
        for (const Set& s : part) {
            for (int c = 0; c < 3; ++c)
                for (int v = 0; v < 256; ++v) bgr[size_t(c)][size_t(v)] += s.bgr[c][v];
            for (int v = 0; v < 256; ++v) {
                light[size_t(v)] += s.light[v];
                avg[size_t(v)] += s.avg[v];
                mx[size_t(v)] += s.max[v];
            }
        }
        part[0] = Set{};
        part[1] = Set{};
        since_flush = 0;
    }

    static inline void Count(Set& s, const uint8_t* p) {
        const unsigned b = p[0], g = p[1], r = p[2];
        ++s.bgr[0][b];
        ++s.bgr[1][g];
        ++s.bgr[2][r];
        const unsigned hi = std::max(b, std::max(g, r));
        const unsigned lo = std::min(b, std::min(g, r));
        ++s.light[(hi + lo) >> 1];
        ++s.avg[(b + g + r) / 3];
        ++s.max[hi];
    }

    void Rows(const WorkImage8& img, int first, int last) {
        const int w = img.width();
        for (int y = first; y < last; ++y) {
            if (since_flush + uint64_t(w) >= kFlushPixels) Flush();
            const uint8_t* p = img.Row(y);
            int x = 0;
            for (; x + 1 < w; x += 2, p += 6) {
                Count(part[0], p);
                Count(part[1], p + 3);
            }
            if (x < w) Count(part[0], p);
            since_flush += uint64_t(w);
        }
    }

    // Adds the totals (blue-green-red order) into h (red-green-blue order).
    void AddTo(Histograms& h) {
        Flush();
        for (int c = 0; c < 3; ++c)
            for (int v = 0; v < 256; ++v) h.channel8[size_t(2 - c)][size_t(v)] += bgr[size_t(c)][size_t(v)];
        for (int v = 0; v < 256; ++v) {
            h.lightness[size_t(v)] += light[size_t(v)];
            h.average[size_t(v)] += avg[size_t(v)];
            h.maximum[size_t(v)] += mx[size_t(v)];
        }
    }
};

namespace {

void ClearCounts(Histograms& h) {
    for (auto& c : h.channel8) c.fill(0);
    h.lightness.fill(0);
    h.average.fill(0);
    h.maximum.fill(0);
}

// The 16-bit arrays hold the 8-bit counts at value x 256.
void SpreadTo16(Histograms& h) {
    std::fill(h.channel16.begin(), h.channel16.end(), 0);
    for (int c = 0; c < 3; ++c) {
        uint64_t* dst = h.Channel16(c);
        for (int v = 0; v < 256; ++v) dst[size_t(v) << 8] = h.channel8[size_t(c)][size_t(v)];
    }
}

}  // namespace

void ComputeHistograms(const WorkImage8& img, Histograms& h) {
    ClearCounts(h);
    const int rows = img.height();
    if (img.width() > 0 && rows > 0 && !img.empty()) {
        // Counts are sums, so the merge order cannot change the result.
#pragma omp parallel
        {
            auto counts = std::make_unique<HistogramAccumulator::Counts>();
#pragma omp for schedule(static) nowait
            for (int y = 0; y < rows; ++y) counts->Rows(img, y, y + 1);
#pragma omp critical(pv_histogram_merge)
            counts->AddTo(h);
        }
    }
    SpreadTo16(h);
}

HistogramAccumulator::HistogramAccumulator() : counts_(new Counts) {}
HistogramAccumulator::~HistogramAccumulator() { delete counts_; }

void HistogramAccumulator::AddRows(const WorkImage8& img, int first, int last) {
    counts_->Rows(img, first, last);
    rows_ += uint64_t(last > first ? last - first : 0);
}

void HistogramAccumulator::Finish(Histograms& h) {
    ClearCounts(h);
    counts_->AddTo(h);
    SpreadTo16(h);
}

void KeepLoadedHistograms(Histograms& h) { h.channel16_loaded = h.channel16; }

void ComputeLoadedHistograms(const WorkImage8& img, Histograms& h) {
    ComputeHistograms(img, h);
    KeepLoadedHistograms(h);
}

}  // namespace pv::document
