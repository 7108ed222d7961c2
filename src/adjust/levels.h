// Levels, automatic levels and histogram equalization: the table building
// and the whole-picture passes, without any window. The panels own the
// state and call these.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "document/histograms.h"
#include "adjust/luminance.h"
#include "document/image.h"

namespace pv::inline adjust {

// ---- levels ---------------------------------------------------------------

struct LevelPair {
    int white = 255;
    int black = 0;
    bool operator==(const LevelPair&) const = default;
};

enum LevelPairIndex { kLevelAll = 0, kLevelRed = 1, kLevelGreen = 2, kLevelBlue = 3, kLevelLuminance = 4 };

struct LevelSettings {
    std::array<LevelPair, 5> pairs{};
};

// The effective white F and black C of colour channel k (1 red, 2 green,
// 3 blue): a pair with white == black counts as (255, 0), otherwise its
// larger value is the white; F = W0 + white - 255 and C = B0 + black, both
// kept within 0..255. F may lie below C when the points are crossed by hand.
struct EffectivePoints {
    int white = 255;
    int black = 0;
};
EffectivePoints EffectiveLevelPoints(const LevelSettings& s, int k);

// 8-bit preview table of channel k: 0 below C, a ramp
// trunc(float(float(255 / (F - C)) x i)) from C to F, 255 above F.
// Crossed or coinciding points (F <= C) give a step: inputs up to F map to
// 0, inputs above it to 255; coinciding points keep the value F itself.
std::array<uint8_t, 256> BuildLevelPreviewTable(const LevelSettings& s, int k);

// The histogram shown for channel k with the preview table applied: the
// saved count of each bin C..F is stored at the bin its preview entry gives;
// the clipped bins are dropped.
std::array<uint32_t, 256> RemapLevelHistogram(const std::array<uint32_t, 256>& saved, const LevelSettings& s, int k);

// 16-bit apply table of channel k: 0 below C << 8, a ramp
// trunc(float(float(65280 / (W16 - B16)) x j)) up to W16 = F << 8, and
// above it 65535, or the input itself when W16 is 65280 (an unclipped white
// point leaves the top 255 values alone). Crossed or coinciding points give
// a step as in the preview table: 0 up to W16, 65535 above, and W16 itself
// kept when the points coincide.
std::vector<uint16_t> BuildLevelApplyTable(const LevelSettings& s, int k);

// Red, green and blue apply tables, 65,536 entries each, in that order.
struct LevelApplyTables {
    std::array<std::vector<uint16_t>, 3> rgb;
};
LevelApplyTables BuildLevelApplyTables(const LevelSettings& s);

// Every sample through its channel's table (tables in red, green, blue
// order; the picture stores blue, green, red). Parallel over rows.
void ApplyLevelTables(WorkImage& image, const LevelApplyTables& tables);

// Every byte of `src` through its channel's preview table into `dst` (same
// size). `tables` in red, green, blue order.
void ApplyLevelPreview(const WorkImage8& src, WorkImage8& dst, const std::array<std::array<uint8_t, 256>, 3>& tables);

// Luminance, red, green and blue counts of the high bytes of `image`; the
// luminance uses the 16-bit filling of the weight tables (filled here).
struct LevelHistograms {
    std::array<std::array<uint32_t, 256>, 4> counts{};
    // Each histogram's total >> 8, but never 0: the plot divides by it.
    std::array<uint32_t, 4> means{};
};
LevelHistograms ComputeLevelHistograms(const WorkImage& image);
// The same without the luminance histogram (counts[0] all zero, means[0] 1),
// for callers that only clip each channel.
LevelHistograms ComputeChannelHistograms(const WorkImage& image);

// Height in pixels (0..100) of a histogram bar: trunc(count x
// float(33.333332 / mean)), a mean of 0 counting as 1.
int HistogramBarHeight(uint32_t count, uint32_t mean);

// ---- automatic levels -------------------------------------------------------

// Clip fraction of the clip slider position c: pow(c, 1.33f) / 6400, 0 if negative.
float ClipFractionForSlider(int c);

// Number of pixels a black or white point may clip: trunc(fraction x pixels), at least 1.
uint64_t ClipCount(float fraction, uint64_t pixels);

// "RGB": one black and one white point for all channels, where the first of
// the three as-loaded histograms reaches n pixels from either end. Sets the
// all-channels pair and resets the red, green and blue pairs to (255, 0).
// With no bin reaching n (n beyond the histogram total) the point stays at
// 0 or 255.
void AutoLevelsCommon(const Histograms& h, uint64_t pixels, float fraction, LevelSettings& s);

// "All Channels": each channel's own points b_c, w_c; the all-channels pair
// becomes (max w_c, min b_c) and channel c's pair (w_c - W + 255, b_c - B),
// so that its effective points are b_c and w_c.
void AutoLevelsPerChannel(const Histograms& h, uint64_t pixels, float fraction, LevelSettings& s);

// The same two methods on the panel's histograms of the picture as it is now
// (counts 1, 2, 3: red, green, blue), for callers that measure the current
// picture rather than the one that was opened.
void AutoLevelsCommon(const LevelHistograms& h, uint64_t pixels, float fraction, LevelSettings& s);
void AutoLevelsPerChannel(const LevelHistograms& h, uint64_t pixels, float fraction, LevelSettings& s);

// ---- histogram equalization -------------------------------------------------

enum EqualizeKind { kEqualizeLinear = 0, kEqualizeSquared = 1, kEqualizeRoot = 2 };

// Preview tables: for every kind and strength t (0..255) the 256-entry curve
// trunc(i + (t / 255) x (curve[i] - i)), averaged over red, green and blue
// (so one table serves all channels). Curves from the high-byte histograms
// of `image` with N = pixel count in single precision.
struct EqualizationPreviewTables {
    // entries[(kind * 256 + t) * 256 + i]
    std::vector<int32_t> entries;
    const int32_t* Table(int kind, int t) const { return entries.data() + (size_t(kind) * 256 + size_t(t)) * 256; }
};
EqualizationPreviewTables BuildEqualizationPreviewTables(const WorkImage& image);

// Slider values: Upper -> squared curve, Normal -> linear, Lower -> root.
struct EqualizeSliders {
    int upper = 0;
    int normal = 0;
    int lower = 0;
};

// composite(i) = Upper[Lower[Normal[i]]].
std::array<int32_t, 256> ComposeEqualization8(const EqualizationPreviewTables& t, const EqualizeSliders& s);

// The 16-bit composite table for the current sliders, from 65,536-bin
// histograms of the full samples (curves scaled to 65535).
// Red, green and blue counts of every 16-bit value: 3 x 65536 entries, red
// first. Parallel over rows.
std::vector<uint64_t> ChannelValueCounts16(const WorkImage& image);
std::vector<int32_t> BuildEqualizationTable16(const WorkImage& image, const EqualizeSliders& s);

// Applies a 16-bit composite table: each sample through it, or with
// `lightness_only` the luminance L (16-bit weights)
// moves by composite(L) - L and every sample by the same amount, clamped.
// Parallel over rows.
void ApplyEqualization16(WorkImage& image, const std::vector<int32_t>& composite, bool lightness_only);

// Equalization preview of the high bytes of `work` into `display` (same
// size): through the composite table, or in lightness mode with the 8-bit
// weights and clamping to 0..255.
void ApplyEqualizationPreview(const WorkImage& work, WorkImage8& display, const std::array<int32_t, 256>& composite,
                              bool lightness_only);

}  // namespace pv::adjust
