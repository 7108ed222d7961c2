// Histograms of the opened picture, computed from the 8-bit WorkImage8.
// Channel order is red, green, blue in every per-channel array (the opposite
// of the pixel layout).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "document/image.h"

namespace pv::inline document {

struct Histograms {
    static constexpr int kBins8 = 256;
    static constexpr int kBins16 = 65536;

    Histograms();

    // Count of each 8-bit value per channel: channel8[c][v], c = 0 red, 1 green, 2 blue.
    std::array<std::array<uint64_t, kBins8>, 3> channel8{};
    // The same counts placed at bin v * 256 of a 16-bit range (other bins 0):
    // channel16[c * 65536 + v16].
    std::vector<uint64_t> channel16;
    // Copy of channel16 taken right after loading; the automatic clip search reads it.
    std::vector<uint64_t> channel16_loaded;
    // (max + min) / 2 of the three 8-bit values of each pixel.
    std::array<uint64_t, kBins8> lightness{};
    // (R + G + B) / 3.
    std::array<uint64_t, kBins8> average{};
    // max(R, G, B).
    std::array<uint64_t, kBins8> maximum{};

    uint64_t* Channel16(int c) { return channel16.data() + size_t(c) * kBins16; }
    const uint64_t* Channel16(int c) const { return channel16.data() + size_t(c) * kBins16; }
    const uint64_t* Channel16Loaded(int c) const { return channel16_loaded.data() + size_t(c) * kBins16; }
};

// Fills every array of `h` except the as-loaded copy from `img`. Parallel over
// rows; per-thread counts are merged, so the result is the same for any
// number of threads.
void ComputeHistograms(const WorkImage8& img, Histograms& h);

// Counts a picture band by band, as the rows arrive (see LoadedImage's
// onRowsReady), on one thread; Finish() gives the same Histograms that
// ComputeHistograms gives for the whole picture.
class HistogramAccumulator {
public:
    HistogramAccumulator();
    ~HistogramAccumulator();
    void AddRows(const WorkImage8& img, int first, int last);
    uint64_t rows() const { return rows_; }
    void Finish(Histograms& h);

    struct Counts;  // the counting core, shared with ComputeHistograms

private:
    Counts* counts_;
    uint64_t rows_ = 0;
};

// Copies the 16-bit per-channel counts to the as-loaded copy.
void KeepLoadedHistograms(Histograms& h);

// What loading a picture does: ComputeHistograms, then KeepLoadedHistograms.
void ComputeLoadedHistograms(const WorkImage8& img, Histograms& h);

}  // namespace pv::document
