/*
 * Builds and applies levels and histogram equalization on 16-bit work images and their 8-bit
 * previews. A LevelSettings holds a master pair in pairs[0] and one pair per channel.
 * EffectiveLevelPoints combines them, the preview and apply table builders stretch black..white to
 * the full range, and ApplyLevelTables and ApplyLevelPreview run those tables over pixels. The
 * histogram functions bin the high bytes of samples in per-thread arrays that are merged under a
 * named critical section, and auto levels reads cumulative bins to place clip points. Equalization
 * turns cumulative channel counts into linear, squared and root curves, blends each by a slider
 * strength and chains them. Pixels hold samples in blue, green, red order, while tables run red,
 * green, blue.
 */
#include "adjust/levels.h"

#include <omp.h>

#include <algorithm>
#include <cmath>

namespace pv::inline adjust {

// ---- levels ---------------------------------------------------------------

EffectivePoints EffectiveLevelPoints(const LevelSettings& s, int k) {
    // A channel pair whose white equals its black counts as the full 255/0 range; otherwise the
    // larger value is white, whatever the order.
    const LevelPair& all = s.pairs[0];
    const LevelPair& p = s.pairs[size_t(k)];
    int white = 255, black = 0;
    if (p.white != p.black) {
        white = std::max(p.white, p.black);
        black = std::min(p.white, p.black);
    }
    EffectivePoints e;
    // The channel points act inside the master's: master (240, 10) with channel (250, 5) gives
    // white 240 + 250 - 255 = 235 and black 15.
    e.white = std::clamp(all.white + white - 255, 0, 255);
    e.black = std::clamp(all.black + black, 0, 255);
    return e;
}

std::array<uint8_t, 256> BuildLevelPreviewTable(const LevelSettings& s, int k) {
    const EffectivePoints e = EffectiveLevelPoints(s, k);
    const int F = e.white, C = e.black;
    std::array<uint8_t, 256> t{};
    // When white is at or below black there is no ramp.
    if (F <= C) {
        // No ramp: a step between F and F + 1. When the points meet, the
        // value at the point keeps itself (a white page with a few dark
        // specks has both at 255 and stays white).
        for (int i = 0; i < 256; ++i) t[size_t(i)] = i <= F ? 0 : 255;
        if (F == C) t[size_t(F)] = uint8_t(F);
        return t;
    }
    for (int i = 0; i < C; ++i) t[size_t(i)] = 0;
    // Ramp from black C to white F: with C = 15 and F = 235 the step is 255/220, and input 125 (i
    // = 110) becomes int(127.5) = 127. Inputs below C go to 0 and inputs above F go to 255.
    const float step = 255.0f / float(F - C);
    for (int i = 0; i <= F - C; ++i) {
        const float v = step * float(i);
        t[size_t(C + i)] = uint8_t(std::min(int(v), 255));
    }
    for (int i = F + 1; i < 256; ++i) t[size_t(i)] = 255;
    return t;
}

std::array<uint32_t, 256> RemapLevelHistogram(const std::array<uint32_t, 256>& saved, const LevelSettings& s, int k) {
    const EffectivePoints e = EffectiveLevelPoints(s, k);
    const auto table = BuildLevelPreviewTable(s, k);
    std::array<uint32_t, 256> out{};
    // Each output bin takes the count of the last input in black..white that maps to it; counts
    // outside that range are left out.
    for (int v = e.black; v <= e.white; ++v) out[table[size_t(v)]] = saved[size_t(v)];
    return out;
}

std::vector<uint16_t> BuildLevelApplyTable(const LevelSettings& s, int k) {
    const EffectivePoints e = EffectiveLevelPoints(s, k);
    // The 8-bit points move to 16 bits by shifting, so white 255 becomes 65280.
    const int white16 = std::max(e.white << 8, 0);
    int black16 = e.black << 8;
    if (black16 > 65024) black16 = 65280;
    std::vector<uint16_t> t(65536);
    if (white16 <= black16) {
        for (int i = 0; i < 65536; ++i) t[size_t(i)] = i <= white16 ? 0 : 65535;
        if (white16 == black16) t[size_t(white16)] = uint16_t(white16);
        return t;
    }
    for (int i = 0; i < black16; ++i) t[size_t(i)] = 0;
    // The ramp runs to 65280, not 65535. Black 16 (4096) to white 235 (60160) gives a step of
    // 65280 / 56064, about 1.164.
    const float step = 65280.0f / float(white16 - black16);
    for (int j = 0; j <= white16 - black16; ++j) {
        const float v = step * float(j);
        t[size_t(black16 + j)] = uint16_t(std::min(int(v), 65535));
    }
    // With white at 255, the values above 65280 keep themselves, so the top codes are not
    // flattened; any lower white sends them to 65535.
    const bool keep_top = white16 == 65280;
    for (int i = white16 + 1; i < 65536; ++i) t[size_t(i)] = keep_top ? uint16_t(i) : 65535;
    return t;
}

LevelApplyTables BuildLevelApplyTables(const LevelSettings& s) {
    LevelApplyTables t;
    // Channels 1..3 of the settings fill rgb[0..2], in red, green, blue order.
    for (int k = 1; k <= 3; ++k) t.rgb[size_t(k - 1)] = BuildLevelApplyTable(s, k);
    return t;
}

// Each table must hold 65536 entries, because every 16-bit sample indexes it directly. Rows are
// processed in parallel and in place.
void ApplyLevelTables(WorkImage& image, const LevelApplyTables& tables) {
    const uint16_t* tr = tables.rgb[0].data();
    const uint16_t* tg = tables.rgb[1].data();
    const uint16_t* tb = tables.rgb[2].data();
    const int w = image.width();
    const int h = image.height();
#pragma omp parallel for schedule(static)
    for (int y = 0; y < h; ++y) {
        uint16_t* p = image.Row(y);
        for (int x = 0; x < w; ++x, p += 3) {
            // Sample 0 is blue and sample 2 is red, so each one meets its own channel's table.
            p[0] = tb[p[0]];
            p[1] = tg[p[1]];
            p[2] = tr[p[2]];
        }
    }
}

void ApplyLevelPreview(const WorkImage8& src, WorkImage8& dst, const std::array<std::array<uint8_t, 256>, 3>& tables) {
    // Mismatched sizes leave dst unchanged.
    if (dst.width() != src.width() || dst.height() != src.height()) return;
    const uint8_t* tr = tables[0].data();
    const uint8_t* tg = tables[1].data();
    const uint8_t* tb = tables[2].data();
    const int w = src.width();
    const int h = src.height();
#pragma omp parallel for schedule(static)
    for (int y = 0; y < h; ++y) {
        // __restrict promises the compiler that source and destination rows do not overlap, so the
        // same image must not be passed as both.
        const uint8_t* __restrict s = src.Row(y);
        uint8_t* __restrict d = dst.Row(y);
        for (int x = 0; x < w; ++x, s += 3, d += 3) {
            const uint8_t b = s[0], g = s[1], r = s[2];
            d[0] = tb[b];
            d[1] = tg[g];
            d[2] = tr[r];
        }
    }
}

LevelHistograms ComputeLevelHistograms(const WorkImage& image) {
    const LuminanceWeightTables& weights = LuminanceWeightTables::Sixteen();
    LevelHistograms out;
    const int w = image.width();
    const int h = image.height();
#pragma omp parallel
    {
        // Each thread fills its own counts and adds them into out once, inside the critical
        // section, so no counter is shared during the loop.
        std::array<std::array<uint32_t, 256>, 4> local{};
#pragma omp for schedule(static) nowait
        for (int y = 0; y < h; ++y) {
            const uint16_t* p = image.Row(y);
            for (int x = 0; x < w; ++x, p += 3) {
                ++local[3][p[0] >> 8];
                ++local[2][p[1] >> 8];
                ++local[1][p[2] >> 8];
                // Bin 0 is luminance from the 16-bit weight tables; bins 1..3 are red, green and
                // blue.
                ++local[0][size_t(weights.Sum(p) >> 8)];
            }
        }
#pragma omp critical(pv_level_histograms)
        for (size_t c = 0; c < 4; ++c)
            for (size_t i = 0; i < 256; ++i) out.counts[c][i] += local[c][i];
    }
    for (size_t c = 0; c < 4; ++c) {
        uint64_t total = 0;
        for (uint32_t v : out.counts[c]) total += v;
        // Each mean is the count per bin (total / 256), at least 1 so that HistogramBarHeight
        // never divides by 0; a million pixels gives 3906.
        out.means[c] = std::max<uint32_t>(uint32_t(total >> 8), 1);
    }
    return out;
}

LevelHistograms ComputeChannelHistograms(const WorkImage& image) {
    LevelHistograms out;
    const int w = image.width();
    const int h = image.height();
#pragma omp parallel
    {
        // Four interleaved sets: runs of equal values do not wait on one counter.
        alignas(64) uint32_t local[4][3][256] = {};
#pragma omp for schedule(static) nowait
        for (int y = 0; y < h; ++y) {
            const uint16_t* p = image.Row(y);
            for (int x = 0; x < w; ++x, p += 3) {
                // x & 3 picks the set, so neighbouring pixels of one colour increment different
                // counters.
                uint32_t(&set)[3][256] = local[x & 3];
                ++set[2][p[0] >> 8];
                ++set[1][p[1] >> 8];
                ++set[0][p[2] >> 8];
            }
        }
#pragma omp critical(pv_level_histograms)
        for (size_t c = 0; c < 3; ++c)
            for (size_t i = 0; i < 256; ++i)
                out.counts[c + 1][i] += local[0][c][i] + local[1][c][i] + local[2][c][i] + local[3][c][i];
    }
    for (size_t c = 1; c < 4; ++c) {
        uint64_t total = 0;
        for (uint32_t v : out.counts[c]) total += v;
        out.means[c] = std::max<uint32_t>(uint32_t(total >> 8), 1);
    }
    // No luminance is counted here, so its mean is fixed at 1.
    out.means[0] = 1;
    return out;
}

int HistogramBarHeight(uint32_t count, uint32_t mean) {
    // A count three times the bin mean reaches the full height of 100; anything higher is capped
    // there.
    const float scale = 33.333332f / float(std::max<uint32_t>(mean, 1));
    const float v = float(count) * scale;
    return v >= 100.0f ? 100 : int(v);
}

// ---- automatic levels -------------------------------------------------------

float ClipFractionForSlider(int c) {
    // The exponent is the single-precision 1.33; the power and the division in double.
    const float f = float(std::pow(double(c), double(1.33f)) / 6400.0);
    // Slider 100 gives 100^1.33 / 6400, about 457 / 6400 = 0.071. A negative slider makes pow
    // return NaN, which yields 0, the same as a negative fraction.
    return f < 0.0f || std::isnan(f) ? 0.0f : f;
}

uint64_t ClipCount(float fraction, uint64_t pixels) {
    const float v = fraction * float(pixels);
    uint64_t n = v > 0.0f ? uint64_t(v) : 0;
    // At least one pixel is always clipped: a fraction of 0.001 of 12,000,000 pixels gives 12000,
    // and a fraction of 0 gives 1.
    return n == 0 ? 1 : n;
}

namespace {

// The 256 high-byte bins of the as-loaded 16-bit histogram of channel c.
std::array<uint64_t, 256> LoadedBins(const Histograms& h, int c) {
    std::array<uint64_t, 256> bins{};
    // Without a full loaded histogram for all three channels the bins stay zero, so the clip
    // searches find nothing.
    if (h.channel16_loaded.size() < size_t(3) * Histograms::kBins16) return bins;
    const uint64_t* src = h.Channel16Loaded(c);
    // The 65536 counts fold into 256 bins by high byte.
    for (size_t v = 0; v < 65536; ++v) bins[v >> 8] += src[v];
    return bins;
}

// Returns the lowest bin at which the running count from the bottom reaches n, or -1 when the
// whole channel holds fewer than n pixels.
int BlackPoint(const std::array<uint64_t, 256>& bins, uint64_t n) {
    uint64_t run = 0;
    for (int i = 0; i < 256; ++i) {
        run += bins[size_t(i)];
        if (run >= n) return i;
    }
    return -1;
}

// The same search, running downward from 255.
int WhitePoint(const std::array<uint64_t, 256>& bins, uint64_t n) {
    uint64_t run = 0;
    for (int i = 255; i >= 0; --i) {
        run += bins[size_t(i)];
        if (run >= n) return i;
    }
    return -1;
}

}  // namespace

namespace {

using ChannelBins = std::array<std::array<uint64_t, 256>, 3>;  // red, green, blue

ChannelBins LoadedChannelBins(const Histograms& h) {
    ChannelBins b;
    for (int c = 0; c < 3; ++c) b[size_t(c)] = LoadedBins(h, c);
    return b;
}

ChannelBins CurrentChannelBins(const LevelHistograms& h) {
    ChannelBins b{};
    for (size_t c = 0; c < 3; ++c)
        for (size_t i = 0; i < 256; ++i) b[c][i] = h.counts[c + 1][i];
    return b;
}

void AutoLevelsCommonOn(const ChannelBins& bins, uint64_t pixels, float fraction, LevelSettings& s) {
    const uint64_t n = ClipCount(fraction, pixels);
    // Builds one master pair from the lowest black and the highest white over the channels that
    // found points; blacks of 10, 12 and 8 give 8.
    int black = 256, white = -1;
    for (int c = 0; c < 3; ++c) {
        const int b = BlackPoint(bins[size_t(c)], n);
        const int w = WhitePoint(bins[size_t(c)], n);
        if (b >= 0) black = std::min(black, b);
        if (w >= 0) white = std::max(white, w);
    }
    // When no channel found a point, the master falls back to 255/0; the channel pairs are reset
    // to the LevelPair defaults.
    s.pairs[0] = {white < 0 ? 255 : white, black > 255 ? 0 : black};
    for (int k = 1; k <= 3; ++k) s.pairs[size_t(k)] = LevelPair{};
}

void AutoLevelsPerChannelOn(const ChannelBins& bins, uint64_t pixels, float fraction, LevelSettings& s) {
    const uint64_t n = ClipCount(fraction, pixels);
    int bc[3], wc[3];
    for (int c = 0; c < 3; ++c) {
        const int b = BlackPoint(bins[size_t(c)], n);
        const int w = WhitePoint(bins[size_t(c)], n);
        // A channel whose search failed uses 0 or 255.
        bc[c] = b < 0 ? 0 : b;
        wc[c] = w < 0 ? 255 : w;
    }
    const int B = std::min({bc[0], bc[1], bc[2]});
    const int W = std::max({wc[0], wc[1], wc[2]});
    s.pairs[0] = {W, B};
    // Channel pairs are stored relative to the master so that EffectiveLevelPoints gives back each
    // channel's own points. Red white 240 with W 250 stores 245, and 250 + 245 - 255 = 240; black
    // bc - B added to B gives bc again.
    for (int c = 0; c < 3; ++c) s.pairs[size_t(c + 1)] = {wc[c] - W + 255, bc[c] - B};
}

}  // namespace

// The overloads on Histograms read the as-loaded 16-bit histograms; those on LevelHistograms read
// the current 8-bit counts 1..3.
void AutoLevelsCommon(const Histograms& h, uint64_t pixels, float fraction, LevelSettings& s) {
    AutoLevelsCommonOn(LoadedChannelBins(h), pixels, fraction, s);
}

void AutoLevelsPerChannel(const Histograms& h, uint64_t pixels, float fraction, LevelSettings& s) {
    AutoLevelsPerChannelOn(LoadedChannelBins(h), pixels, fraction, s);
}

void AutoLevelsCommon(const LevelHistograms& h, uint64_t pixels, float fraction, LevelSettings& s) {
    AutoLevelsCommonOn(CurrentChannelBins(h), pixels, fraction, s);
}

void AutoLevelsPerChannel(const LevelHistograms& h, uint64_t pixels, float fraction, LevelSettings& s) {
    AutoLevelsPerChannelOn(CurrentChannelBins(h), pixels, fraction, s);
}

// ---- histogram equalization -------------------------------------------------

namespace {

// Input i blended toward curve value v at strength t (0..255).
inline int32_t Blend8(int i, int32_t v, int t) {
    // t = 0 keeps i and t = 255 gives v; i = 100, v = 200 and t = 128 give int(100 + 0.502 x 100)
    // = 150.
    const float k = float(t) / 255.0f;
    return int32_t(float(i) + k * float(v - i));
}

inline int32_t Blend16(int i, int32_t v, int t) {
    const float k = float(t) / 255.0f;
    // The same blend with the float weight widened to double, for 16-bit values.
    return int32_t(double(i) + double(k) * double(v - i));
}

}  // namespace

EqualizationPreviewTables BuildEqualizationPreviewTables(const WorkImage& image) {
    std::array<std::array<uint64_t, 256>, 3> hist{};  // red, green, blue
    const int w = image.width();
    const int h = image.height();
#pragma omp parallel
    {
        std::array<std::array<uint64_t, 256>, 3> local{};
#pragma omp for schedule(static) nowait
        for (int y = 0; y < h; ++y) {
            const uint16_t* p = image.Row(y);
            for (int x = 0; x < w; ++x, p += 3) {
                ++local[2][p[0] >> 8];
                ++local[1][p[1] >> 8];
                ++local[0][p[2] >> 8];
            }
        }
#pragma omp critical(pv_equalize_hist8)
        for (size_t c = 0; c < 3; ++c)
            for (size_t i = 0; i < 256; ++i) hist[c][i] += local[c][i];
    }
    // N is the pixel count as a float; with 0 pixels every curve is the identity.
    const float N = float(image.PixelCount());
    // curves[kind][channel][i]
    std::array<std::array<std::array<int32_t, 256>, 3>, 3> curves{};
    for (size_t c = 0; c < 3; ++c) {
        uint64_t run = 0;
        for (int i = 0; i < 256; ++i) {
            run += hist[c][size_t(i)];
            const float S = float(run);
            if (N <= 0.0f) {
                for (size_t kind = 0; kind < 3; ++kind) curves[kind][c][size_t(i)] = i;
                continue;
            }
            // The curves come from the cumulative share S/N. If half the pixels are at or below i,
            // linear gives 255 - int(127.5) = 128, squared gives int(0.25 x 255) = 63 and root
            // gives int(0.707 x 255) = 180.
            curves[kEqualizeLinear][c][size_t(i)] = 255 - int32_t((N - S) / N * 255.0f);
            curves[kEqualizeSquared][c][size_t(i)] = int32_t(S * S / (N * N) * 255.0f);
            curves[kEqualizeRoot][c][size_t(i)] = int32_t(std::sqrt(S) / std::sqrt(N) * 255.0f);
        }
    }
    EqualizationPreviewTables out;
    // entries holds 3 x 256 x 256 values: one 256-entry table per kind and strength t, at offset
    // (kind x 256 + t) x 256.
    out.entries.resize(size_t(3) * 256 * 256);
    for (int kind = 0; kind < 3; ++kind)
        for (int t = 0; t < 256; ++t) {
            int32_t* dst = out.entries.data() + (size_t(kind) * 256 + size_t(t)) * 256;
            for (int i = 0; i < 256; ++i) {
                int32_t sum = 0;
                for (size_t c = 0; c < 3; ++c) sum += Blend8(i, curves[size_t(kind)][c][size_t(i)], t);
                // Each table is the truncated mean of the three channels' blended curves, so one
                // table serves all channels.
                dst[i] = sum / 3;
            }
        }
    return out;
}

std::array<int32_t, 256> ComposeEqualization8(const EqualizationPreviewTables& t, const EqualizeSliders& s) {
    // Normal uses the linear tables, lower the root tables and upper the squared tables.
    const int32_t* normal = t.Table(kEqualizeLinear, std::clamp(s.normal, 0, 255));
    const int32_t* lower = t.Table(kEqualizeRoot, std::clamp(s.lower, 0, 255));
    const int32_t* upper = t.Table(kEqualizeSquared, std::clamp(s.upper, 0, 255));
    std::array<int32_t, 256> out{};
    for (int i = 0; i < 256; ++i) {
        // Each stage's output is clamped to 0..255 before it indexes the next stage, in the order
        // normal, lower, upper.
        const int32_t a = std::clamp(normal[i], 0, 255);
        const int32_t b = std::clamp(lower[a], 0, 255);
        out[size_t(i)] = upper[b];
    }
    return out;
}

// Pixels whose three samples are whole multiples of 256 (every pixel of an
// 8-bit source) go to small 256-bin counters, four interleaved sets so that
// runs of equal values do not wait on one counter; the rest go to a 32-bit
// per-thread table. Rows are taken in slices of at most 2^30 pixels so that
// no 32-bit counter can overflow.
std::vector<uint64_t> ChannelValueCounts16(const WorkImage& image) {
    std::vector<uint64_t> hist(size_t(3) * 65536, 0);
    const int w = image.width();
    const int h = image.height();
    if (w <= 0 || h <= 0) return hist;
    // Each slice has at least one row and at most 2^30 / width rows; a width of 4000 gives 268435
    // rows. The counters are created inside the slice loop, so they start at zero for each slice.
    const int sliceRows = int(std::max<int64_t>(1, std::min<int64_t>(h, (int64_t(1) << 30) / w)));
    for (int y0 = 0; y0 < h; y0 += sliceRows) {
        const int y1 = std::min(h, y0 + sliceRows);
#pragma omp parallel
        {
            std::vector<uint32_t> wide;  // 3 x 65536, made on the first sample that needs it
            alignas(64) uint32_t narrow[4][3][256] = {};
#pragma omp for schedule(static) nowait
            for (int y = y0; y < y1; ++y) {
                const uint16_t* p = image.Row(y);
                for (int x = 0; x < w; ++x, p += 3) {
                    // This test holds when all three low bytes are zero.
                    if (((p[0] | p[1] | p[2]) & 0xFF) == 0) {
                        uint32_t(&set)[3][256] = narrow[x & 3];
                        ++set[0][p[2] >> 8];
                        ++set[1][p[1] >> 8];
                        ++set[2][p[0] >> 8];
                    } else {
                        // The 3 x 65536 wide table is allocated only by threads that meet such a
                        // pixel.
                        if (wide.empty()) wide.assign(size_t(3) * 65536, 0);
                        ++wide[p[2]];
                        ++wide[size_t(1) * 65536 + p[1]];
                        ++wide[size_t(2) * 65536 + p[0]];
                    }
                }
            }
#pragma omp critical(pv_equalize_hist16)
            {
                if (!wide.empty())
                    for (size_t i = 0; i < wide.size(); ++i) hist[i] += wide[i];
                // Narrow bin v stands for the value v x 256, so it is added at position v << 8 of
                // its channel's 65536 entries.
                for (size_t c = 0; c < 3; ++c)
                    for (size_t v = 0; v < 256; ++v)
                        hist[c * 65536 + (v << 8)] += uint64_t(narrow[0][c][v]) + narrow[1][c][v] +
                                                      narrow[2][c][v] + narrow[3][c][v];
            }
        }
    }
    return hist;
}

std::vector<int32_t> BuildEqualizationTable16(const WorkImage& image, const EqualizeSliders& s) {
    const std::vector<uint64_t> hist = ChannelValueCounts16(image);  // red, green, blue
    const float N = float(image.PixelCount());
    // strength[kind] pairs with curve[kind], so the order normal, upper, lower must follow the
    // numbering of kEqualizeLinear, kEqualizeSquared and kEqualizeRoot, the same pairing
    // ComposeEqualization8 uses.
    const int strength[3] = {std::clamp(s.normal, 0, 255), std::clamp(s.upper, 0, 255), std::clamp(s.lower, 0, 255)};
    // tables[kind][i], already averaged over the channels
    std::vector<int32_t> tables(size_t(3) * 65536, 0);
    // Running counts are kept in double per channel, 65536 each, in red, green, blue order.
    std::vector<double> run(size_t(3) * 65536);
    for (size_t c = 0; c < 3; ++c) {
        double acc = 0.0;
        for (size_t i = 0; i < 65536; ++i) {
            acc += double(hist[c * 65536 + i]);
            run[c * 65536 + i] = acc;
        }
    }
    const double n = double(N);
    for (int i = 0; i < 65536; ++i) {
        int32_t sum[3] = {0, 0, 0};
        for (size_t c = 0; c < 3; ++c) {
            const double S = run[c * 65536 + size_t(i)];
            int32_t curve[3];
            if (n <= 0.0) {
                curve[0] = curve[1] = curve[2] = i;
            } else {
                // These are the 8-bit curves on the 65535 scale, computed in double.
                curve[kEqualizeLinear] = 65535 - int32_t((n - S) / n * 65535.0);
                curve[kEqualizeSquared] = int32_t(S * S / (n * n) * 65535.0);
                curve[kEqualizeRoot] = int32_t(std::sqrt(S) / std::sqrt(n) * 65535.0);
            }
            for (int kind = 0; kind < 3; ++kind) sum[kind] += Blend16(i, curve[kind], strength[kind]);
        }
        // Each kind is averaged over the three channels, as in the 8-bit tables.
        for (size_t kind = 0; kind < 3; ++kind) tables[kind * 65536 + size_t(i)] = sum[kind] / 3;
    }
    std::vector<int32_t> composite(65536);
    const int32_t* normal = tables.data() + size_t(kEqualizeLinear) * 65536;
    const int32_t* upper = tables.data() + size_t(kEqualizeSquared) * 65536;
    const int32_t* lower = tables.data() + size_t(kEqualizeRoot) * 65536;
    for (size_t i = 0; i < 65536; ++i) {
        // The same chain as ComposeEqualization8: normal, then lower, then upper, with each stage
        // clamped to 0..65535 before the next.
        const int32_t a = std::clamp(normal[i], 0, 65535);
        const int32_t b = std::clamp(lower[size_t(a)], 0, 65535);
        composite[i] = upper[size_t(b)];
    }
    return composite;
}

void ApplyEqualization16(WorkImage& image, const std::vector<int32_t>& composite, bool lightness_only) {
    // A composite that does not have 65536 entries leaves the image unchanged.
    if (composite.size() != 65536) return;
    const int32_t* t = composite.data();
    const int w = image.width();
    const int h = image.height();
    if (!lightness_only) {
#pragma omp parallel for schedule(static)
        for (int y = 0; y < h; ++y) {
            uint16_t* p = image.Row(y);
            // Every sample of the row, 3 x width of them, goes through the same table, whatever
            // its channel.
            for (int x = 0; x < 3 * w; ++x) p[x] = uint16_t(std::clamp(t[p[x]], 0, 65535));
        }
        return;
    }
    const LuminanceWeightTables& weights = LuminanceWeightTables::Sixteen();
#pragma omp parallel for schedule(static)
    for (int y = 0; y < h; ++y)
        MoveRowByLuminance(image.Row(y), image.Row(y), w, weights, 0, 0, 65535, [t](int32_t L, int) { return t[L]; });
}

void ApplyEqualizationPreview(const WorkImage& work, WorkImage8& display, const std::array<int32_t, 256>& composite,
                              bool lightness_only) {
    // A size mismatch leaves display unchanged.
    if (display.width() != work.width() || display.height() != work.height()) return;
    const int32_t* t = composite.data();
    const LuminanceWeightTables& weights = LuminanceWeightTables::Eight();
    const int w = work.width();
    const int h = work.height();
#pragma omp parallel for schedule(static)
    for (int y = 0; y < h; ++y) {
        const uint16_t* s = work.Row(y);
        uint8_t* d = display.Row(y);
        if (lightness_only) {
            // Uses the 8-bit weights, and L is clamped to 0..255 before it indexes the 256-entry
            // composite.
            MoveRowByLuminance(s, d, w, weights, 8, 8, 255,
                               [t](int32_t L, int) { return t[std::clamp(L, 0, 255)]; });
            continue;
        }
        // Otherwise the high byte of each 16-bit sample indexes the table, and the result is
        // clamped into a byte.
        for (int x = 0; x < 3 * w; ++x) d[x] = uint8_t(std::clamp(t[s[x] >> 8], 0, 255));
    }
}

}  // namespace pv::adjust
