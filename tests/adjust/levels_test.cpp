/*
 * Tests for the levels kernel and its session: luminance weight tables, per-channel preview tables
 * of 256 entries and apply tables of 65536 entries built from LevelSettings, panel histograms, the
 * automatic point search, histogram equalization, and LevelsSession, which the last test checks
 * against those same kernel calls. Pictures are WorkImages whose pixels hold three 16-bit samples,
 * blue first and red last in memory. Channel index k runs from 1 to 3 for red, green and blue, and
 * pairs[0] is the all-channels pair. Tests that set the OpenMP thread count save it first and
 * restore it at the end, so later tests see the original count.
 */
#include "adjust/levels.h"
#include "adjust/levels_session.h"
#include "adjust/table_preview.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

using pv::LevelSettings;
using pv::WorkImage;

// Defaulted channel pairs take LevelPair's own default; the identity test below needs that default
// to leave its channel unchanged when the all-channels pair is {255, 0}.
LevelSettings Settings(pv::LevelPair all, pv::LevelPair red = {}, pv::LevelPair green = {}, pv::LevelPair blue = {}) {
    LevelSettings s;
    s.pairs[0] = all;
    s.pairs[1] = red;
    s.pairs[2] = green;
    s.pairs[3] = blue;
    return s;
}

// A picture whose pixels are given as (red, green, blue) 16-bit triples, one row.
WorkImage Row(const std::vector<std::array<uint16_t, 3>>& rgb) {
    WorkImage img;
    img.Allocate(int(rgb.size()), 1);
    // Each (red, green, blue) triple is written in reverse, so p[0] of a pixel is blue and p[2] is
    // red, the layout every index in these tests assumes.
    uint16_t* p = img.Row(0);
    for (const auto& px : rgb) {
        *p++ = px[2];
        *p++ = px[1];
        *p++ = px[0];
    }
    return img;
}

// Every sample is the low 16 bits of an mt19937 draw, so the same seed and size always give the
// same picture; the session test relies on this to build two equal copies from seed 7.
WorkImage RandomImage(int w, int h, unsigned seed) {
    WorkImage img;
    img.Allocate(w, h);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y) {
        uint16_t* p = img.Row(y);
        for (int x = 0; x < 3 * w; ++x) p[x] = uint16_t(rng());
    }
    return img;
}

// ---- luminance weights -------------------------------------------------------

TEST(LuminanceWeightTables, EightBitFillingTruncatesTowardZero) {
    // The tables hold trunc(i x w x 256) for the weights 0.299, 0.587 and 0.114, e.g. 255 x 0.299
    // x 256 = 19518.72 gives 19518. They are read at -1024 and 1279, so Table returns a pointer
    // into a range that reaches at least that far on both sides.
    const pv::LuminanceWeightTables& t = pv::LuminanceWeightTables::Eight();
    const int32_t* r = t.Table(0);
    const int32_t* g = t.Table(1);
    const int32_t* b = t.Table(2);
    EXPECT_EQ(r[255], 19518);     // 19518.72
    EXPECT_EQ(g[255], 38319);     // 38319.36
    EXPECT_EQ(b[255], 7441);      // 7441.92
    EXPECT_EQ(r[-1024], -78381);  // -78381.056, not -78382
    // The three entries at 255 sum to 65278, just short of 65280, which is why white comes out as
    // 254 rather than 255 in the next check.
    EXPECT_EQ(b[1279], 37326);    // 37326.336
    // White has 8-bit luminance 254 through these tables.
    EXPECT_EQ((r[255] + g[255] + b[255]) >> 8, 254);
}

TEST(LuminanceWeightTables, SixteenBitFillingUsesHighBytesCappedAt65280) {
    // For a 16-bit value the entry uses only its high byte, v & 0xFF00, capped at 65280: 0x12FF
    // and 0x1200 both give trunc(0.299 x 4608) = 1377, 65535 gives the same entry as 65280, and
    // 255 has high byte 0, so green gives 0.
    const pv::LuminanceWeightTables& t = pv::LuminanceWeightTables::Sixteen();
    const int32_t* r = t.Table(0);
    const int32_t* g = t.Table(1);
    EXPECT_EQ(r[0x12FF], 1377);  // 0.299 x 0x1200
    EXPECT_EQ(r[0x1200], 1377);
    EXPECT_EQ(r[65535], 19518);
    EXPECT_EQ(r[65535], r[65280]);
    EXPECT_EQ(g[255], 0);
}

// ---- level tables -------------------------------------------------------------

TEST(LevelTables, DefaultAndEqualPairsGiveTheIdentity) {
    // The second settings give every channel a pair whose white equals its black; this test
    // requires such a channel pair to act as no adjustment, whereas an all-channels pair with
    // equal points makes a step (see "white equals black" below).
    for (const LevelSettings& s : {Settings({255, 0}), Settings({255, 0}, {128, 128}, {0, 0}, {255, 255})}) {
        for (int k = 1; k <= 3; ++k) {
            // Preview tables are compared over all 256 inputs and apply tables over every 16-bit
            // input, so the apply table must be exactly 65536 entries long.
            const auto p = pv::BuildLevelPreviewTable(s, k);
            for (int i = 0; i < 256; ++i) ASSERT_EQ(p[size_t(i)], i) << "k " << k;
            const auto a = pv::BuildLevelApplyTable(s, k);
            ASSERT_EQ(a.size(), 65536u);
            for (int i = 0; i < 65536; ++i) ASSERT_EQ(a[size_t(i)], i) << "k " << k;
        }
    }
}

TEST(LevelTables, PairsAreOrderedAndAddedToTheAllChannelsPair) {
    // Channel pair given black-above-white is swapped; effective points add up.
    const LevelSettings s = Settings({240, 10}, {20, 250});
    // The channel pair is first ordered as {250, 20}; then white = 240 + (250 - 255) = 235 and
    // black = 10 + 20 = 30.
    const auto e = pv::EffectiveLevelPoints(s, 1);
    EXPECT_EQ(e.white, 235);
    EXPECT_EQ(e.black, 30);
    // Here white = 10 + (200 - 255) = -45 clamps to 0 and black = 200 + 100 = 300 clamps to 255,
    // giving crossed points rather than wrapped ones.
    const auto clamped = pv::EffectiveLevelPoints(Settings({10, 200}, {200, 100}), 1);
    EXPECT_EQ(clamped.white, 0);
    EXPECT_EQ(clamped.black, 255);
}

// One row of the edge table: the settings, the channel k the tables are built for, and (input,
// expected entry) pairs checked in the preview and the apply table.
struct TableCase {
    const char* name;
    LevelSettings s;
    int k;
    std::vector<std::pair<int, int>> preview;  // (input, entry)
    std::vector<std::pair<int, int>> apply;
};

// In the first case the ramp runs from 50 to 200, width 150: preview input 125 gives trunc(75 x
// 255 / 150) = trunc(127.5) = 127, and in the apply table the clip points sit at 50 x 256 = 12800
// and 200 x 256 = 51200. In the exact cases the apply entry at white x 256 is 65280 and the next
// input jumps to 65535, while with white 255 the inputs above 65280 keep their own value.
TEST(LevelTables, EntriesAtTheEdgesOfTheRamp) {
    const std::vector<TableCase> cases = {
        {"black and white clip", Settings({200, 50}), 1,
         {{0, 0}, {49, 0}, {50, 0}, {125, 127}, {200, 255}, {201, 255}, {255, 255}},
         {{0, 0}, {12799, 0}, {12800, 0}, {51201, 65535}, {65535, 65535}}},
        // float(255 / 7) x 7 = 254.99998 in single precision: the ramp tops
        // out one below the clip value.
        {"single-precision top, width 7", Settings({7, 0}), 2,
         {{6, 218}, {7, 254}, {8, 255}},
         {{1792, 65279}, {1793, 65535}}},
        {"exact top, width 3", Settings({3, 0}), 3, {{1, 85}, {3, 255}}, {{768, 65280}, {769, 65535}}},
        {"channel pair only", Settings({255, 0}, {127, 0}), 1,
         {{127, 255}, {128, 255}}, {{32512, 65280}, {32513, 65535}, {65535, 65535}}},
        {"unclipped white keeps the top", Settings({255, 100}), 1,
         {{99, 0}, {255, 255}}, {{25599, 0}, {25600, 0}, {65280, 65280}, {65281, 65281}, {65535, 65535}}},
        // Zero-width ramp: a step around the common point, which keeps its value.
        {"white equals black", Settings({128, 128}), 1,
         {{127, 0}, {128, 128}, {129, 255}}, {{32767, 0}, {32768, 32768}, {32769, 65535}}},
        // Crossed points: effective white 100 below effective black 150.
        {"white below black", Settings({100, 0}, {255, 150}), 1,
         {{100, 0}, {101, 255}, {149, 255}, {150, 255}}, {{25600, 0}, {25601, 65535}, {38400, 65535}}},
        // Both points at 255: white stays white, and nothing of the ramp's identity top.
        {"white and black 255", Settings({255, 255}), 1,
         {{0, 0}, {254, 0}, {255, 255}}, {{65279, 0}, {65280, 65280}, {65281, 65535}, {65535, 65535}}},
        {"white 0", Settings({0, 0}, {255, 0}), 2, {{0, 0}, {1, 255}}, {{0, 0}, {1, 65535}, {65535, 65535}}},
    };
    // SCOPED_TRACE attaches the case name to every failure inside this loop body.
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto p = pv::BuildLevelPreviewTable(c.s, c.k);
        for (auto [i, v] : c.preview) EXPECT_EQ(p[size_t(i)], v) << "preview input " << i;
        const auto a = pv::BuildLevelApplyTable(c.s, c.k);
        ASSERT_EQ(a.size(), 65536u);
        for (auto [i, v] : c.apply) EXPECT_EQ(a[size_t(i)], v) << "apply input " << i;
        // Tables stay monotonic whatever the points.
        for (int i = 1; i < 256; ++i) ASSERT_LE(p[size_t(i - 1)], p[size_t(i)]) << i;
        // The apply table's monotonic check stops before input 65280, the first input whose high
        // byte is 255, so only the inputs below it are required to rise.
        for (int i = 1; i < 65280; ++i) ASSERT_LE(a[size_t(i - 1)], a[size_t(i)]) << i;
    }
}

// Blue's effective white is 255 + (127 - 255) = 127, so blue ramps from 0 to 127 x 256 = 32512 and
// anything above clips to 65535; red and green keep the default pair, so 40000 and 65281 pass
// through unchanged.
TEST(LevelApply, EachChannelUsesItsOwnTable) {
    // Blue white point 127: blue above 32512 clips, red and green stay.
    WorkImage img = Row({{40000, 40000, 40000}, {100, 200, 300}, {65535, 65281, 65535}});
    const LevelSettings s = Settings({255, 0}, {}, {}, {127, 0});
    pv::ApplyLevelTables(img, pv::BuildLevelApplyTables(s));
    const uint16_t* p = img.Row(0);
    EXPECT_EQ(p[0], 65535);  // blue
    EXPECT_EQ(p[1], 40000);
    EXPECT_EQ(p[2], 40000);
    EXPECT_EQ(p[3], 602);  // 300 x float(65280 / 32512) truncated
    EXPECT_EQ(p[4], 200);
    EXPECT_EQ(p[5], 100);
    EXPECT_EQ(p[6], 65535);
    EXPECT_EQ(p[7], 65281);
    EXPECT_EQ(p[8], 65535);
}

// The same tables are applied to two copies, one with one thread and one with two, and histograms
// of the untouched source are taken at both counts. The last check proves the settings did change
// the picture, so equal outputs are not just two unchanged copies.
TEST(LevelApply, SameResultForOneAndTwoThreads) {
    const WorkImage src = RandomImage(257, 131, 7);
    const auto tables = pv::BuildLevelApplyTables(Settings({230, 20}, {250, 5}, {128, 128}, {200, 210}));
    const int saved = omp_get_max_threads();
    WorkImage one, two;
    pv::CopyWorkImage(src, one);
    pv::CopyWorkImage(src, two);
    omp_set_num_threads(1);
    pv::ApplyLevelTables(one, tables);
    const auto h1 = pv::ComputeLevelHistograms(src);
    omp_set_num_threads(2);
    pv::ApplyLevelTables(two, tables);
    const auto h2 = pv::ComputeLevelHistograms(src);
    omp_set_num_threads(saved);
    EXPECT_EQ(std::memcmp(one.Bytes8(), two.Bytes8(), one.Bytes()), 0);
    EXPECT_EQ(h1.counts, h2.counts);
    EXPECT_NE(std::memcmp(one.Bytes8(), src.Bytes8(), one.Bytes()), 0);
}

// ---- histograms for the panel -----------------------------------------------

// Mostly 8-bit values (runs of equal pixels, whole multiples of 256) with
// 16-bit pixels and single odd samples mixed in, on an odd width.
WorkImage MixedDepthImage(int w, int h, unsigned seed) {
    WorkImage img;
    img.Allocate(w, h);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y) {
        uint16_t* p = img.Row(y);
        for (int x = 0; x < w; ++x, p += 3) {
            // One pixel in eight (kind 0) gets random low bits on one sample and one in eight
            // (kind 1) gets three full random samples; kinds 2 to 7 keep whole multiples of 256.
            const unsigned kind = rng() % 8;
            // Each sample starts as (x / 5 + y + 40 c) mod 256 moved into the high byte, so five
            // neighbouring pixels share a value and the channels sit 40 apart; % binds tighter
            // than <<, so the shift applies to the remainder.
            for (int c = 0; c < 3; ++c) p[c] = uint16_t((x / 5 + y + 40 * c) % 256 << 8);
            if (kind == 0) p[rng() % 3] |= uint16_t(1 + rng() % 255);
            if (kind == 1)
                for (int c = 0; c < 3; ++c) p[c] = uint16_t(rng());
        }
    }
    return img;
}

// The expected counts come from a plain loop: a flat vector of three 65536-bin channels, red
// first, and 256-bin high-byte counts at indices 1 to 3, index 0 being the luminance histogram,
// which is not checked here. Each thread count must reproduce both, and the channel-only
// histograms must match the full ones in counts and means.
TEST(LevelHistograms, FastCountsMatchAPlainCountWithAnyThreadCount) {
    const WorkImage img = MixedDepthImage(173, 61, 3);
    std::vector<uint64_t> want(size_t(3) * 65536, 0);
    std::array<std::array<uint32_t, 256>, 4> wantHigh{};
    for (int y = 0; y < img.height(); ++y) {
        const uint16_t* p = img.Row(y);
        for (int x = 0; x < img.width(); ++x, p += 3)
            for (int c = 0; c < 3; ++c) {  // red first: the last sample in memory
                // c = 0 is red, which sits at p[2], so the sample read is p[2 - c].
                ++want[size_t(c) * 65536 + p[2 - c]];
                ++wantHigh[size_t(c) + 1][p[2 - c] >> 8];
            }
    }
    const int saved = omp_get_max_threads();
    for (int threads : {1, 2, 3}) {
        omp_set_num_threads(threads);
        EXPECT_EQ(pv::ChannelValueCounts16(img), want) << threads << " threads";
        const pv::LevelHistograms channels = pv::ComputeChannelHistograms(img);
        const pv::LevelHistograms all = pv::ComputeLevelHistograms(img);
        for (size_t c = 1; c < 4; ++c) {
            EXPECT_EQ(channels.counts[c], wantHigh[c]) << threads << " threads, channel " << c;
            EXPECT_EQ(channels.counts[c], all.counts[c]);
            EXPECT_EQ(channels.means[c], all.means[c]);
        }
    }
    omp_set_num_threads(saved);
}

// The second pixel puts high bytes 1, 2 and 3 on red, green and blue, and 0x02FF checks that the
// low byte is ignored. White lands in luminance bin 254 because the 16-bit weights cap the input
// at high byte 255.
TEST(LevelHistograms, CountsHighBytesAndKeepsTheMeanUsableOnTinyImages) {
    WorkImage img = Row({{0xFFFF, 0xFFFF, 0xFFFF}, {0x0100, 0x02FF, 0x0300}});
    const auto h = pv::ComputeLevelHistograms(img);
    EXPECT_EQ(h.counts[1][255], 1u);
    EXPECT_EQ(h.counts[1][1], 1u);
    EXPECT_EQ(h.counts[2][2], 1u);
    EXPECT_EQ(h.counts[3][3], 1u);
    EXPECT_EQ(h.counts[0][254], 1u);  // white through the 16-bit weights
    // Two pixels: total >> 8 would be 0 and the bar scale infinite.
    for (uint32_t m : h.means) EXPECT_EQ(m, 1u);
    // HistogramBarHeight takes a count and a mean; these cases give 33 for a count equal to the
    // mean, with a mean of 0 behaving as 1, 66 for twice the mean, a cap of 100 for larger counts,
    // and 0 for a count of 0.
    EXPECT_EQ(pv::HistogramBarHeight(1, 0), 33);
    EXPECT_EQ(pv::HistogramBarHeight(2, 1), 66);
    EXPECT_EQ(pv::HistogramBarHeight(4, 1), 100);
    EXPECT_EQ(pv::HistogramBarHeight(0, 0), 0);
    EXPECT_EQ(pv::HistogramBarHeight(300, 9), 100);
}

// saved[i] = i + 1 makes every bin's count name its source bin. With points {200, 50} each source
// bin from 50 to 200 lands at its preview entry, e.g. 51 goes to trunc(255 / 150) = trunc(1.7) =
// 1; the total check shows that bins below 50 are dropped as well as those above 200.
TEST(LevelHistograms, ShownHistogramFollowsThePreviewTable) {
    std::array<uint32_t, 256> saved{};
    for (size_t i = 0; i < 256; ++i) saved[i] = uint32_t(i + 1);
    // With the identity settings the histogram comes back unchanged.
    EXPECT_EQ(pv::RemapLevelHistogram(saved, Settings({255, 0}), 1), saved);
    const auto h = pv::RemapLevelHistogram(saved, Settings({200, 50}), 2);
    EXPECT_EQ(h[0], 51u);    // bin 50
    EXPECT_EQ(h[127], 126u);  // bin 125
    EXPECT_EQ(h[255], 201u);  // bin 200; bins above are dropped
    EXPECT_EQ(h[1], 52u);  // bin 51 at trunc(1.7)
    EXPECT_EQ(h[2], 0u);   // skipped by the ramp step
    uint64_t total = 0;
    for (uint32_t v : h) total += v;
    uint64_t kept = 0;
    for (size_t i = 50; i <= 200; ++i) kept += saved[i];
    EXPECT_EQ(total, kept);
    // Crossed points leave nothing to show and write nothing out of range.
    const auto crossed = pv::RemapLevelHistogram(saved, Settings({100, 0}, {255, 150}), 1);
    for (uint32_t v : crossed) EXPECT_EQ(v, 0u);
}

// ---- automatic levels ---------------------------------------------------------

TEST(AutoLevels, ClipCountAndSlider) {
    // In these cases ClipCount truncates fraction x pixels but never goes below 1: 0.001 x 100 =
    // 0.1, and zero and negative fractions also give 1, while 0.125 x 80 = 10 and 0.25 x 24000000
    // = 6000000 are exact. ClipFractionForSlider gives 0 at or below slider 0 and about 0.248 at
    // 255.
    struct Case {
        float fraction;
        uint64_t pixels;
        uint64_t n;
    } cases[] = {{0.001f, 100, 1}, {0.0f, 5, 1}, {-1.0f, 5, 1}, {0.125f, 80, 10}, {0.25f, 24000000, 6000000}};
    for (const Case& c : cases) EXPECT_EQ(pv::ClipCount(c.fraction, c.pixels), c.n) << c.fraction << " " << c.pixels;
    EXPECT_EQ(pv::ClipFractionForSlider(0), 0.0f);
    EXPECT_EQ(pv::ClipFractionForSlider(-3), 0.0f);
    EXPECT_NEAR(pv::ClipFractionForSlider(4), 0.000988, 1e-6);
    EXPECT_NEAR(pv::ClipFractionForSlider(255), 0.24804, 1e-5);
}

// 80 pixels per channel; n = 0.125 x 80 = 10.
// red: 10 at 5, 60 at 100, 10 at 250; green: 5 at 3, 5 at 20, 70 at 120; blue: 80 at 60.
pv::Histograms KnownHistograms() {
    // Each count goes into the 16-bit bin v x 256, so the search sees whole 8-bit values;
    // channel16 instead puts all 80 red pixels at 0, so a search reading it rather than
    // channel16_loaded would find other points.
    pv::Histograms h;
    h.channel16_loaded.assign(size_t(3) * pv::Histograms::kBins16, 0);
    auto put = [&](int c, int v, uint64_t n) { h.channel16_loaded[size_t(c) * 65536 + size_t(v) * 256] += n; };
    put(0, 5, 10), put(0, 100, 60), put(0, 250, 10);
    put(1, 3, 5), put(1, 20, 5), put(1, 120, 70);
    put(2, 60, 80);
    // The working copy differs: the search must read the as-loaded one.
    h.channel16.assign(size_t(3) * pv::Histograms::kBins16, 0);
    h.channel16[0] = 80;
    return h;
}

// The common search uses red: its 10 pixels at 5 reach the clip count 10 from below, so black is
// 5, and its 10 at 250 reach it from above, so white is 250. All earlier values in s are
// overwritten, and each channel pair becomes {255, 0}.
TEST(AutoLevels, CommonPointsFromTheFirstChannelToReachTheClipCount) {
    LevelSettings s = Settings({10, 10}, {1, 2}, {3, 4}, {5, 6});
    pv::AutoLevelsCommon(KnownHistograms(), 80, 0.125f, s);
    EXPECT_EQ(s.pairs[0], (pv::LevelPair{250, 5}));
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(s.pairs[size_t(k)], (pv::LevelPair{255, 0}));
}

// Green reaches 10 at 20 from below (5 at 3 plus 5 at 20) and at 120 from above, and its pair is
// stored relative to red's common pair: white 125 = 120 - 250 + 255 and black 15 = 20 - 5. Blue's
// 80 pixels at 60 give {65, 55} the same way, and red's own pair stays neutral.
TEST(AutoLevels, PerChannelPointsBecomeTheEffectivePoints) {
    LevelSettings s;
    pv::AutoLevelsPerChannel(KnownHistograms(), 80, 0.125f, s);
    EXPECT_EQ(s.pairs[0], (pv::LevelPair{250, 5}));
    EXPECT_EQ(s.pairs[1], (pv::LevelPair{255, 0}));
    EXPECT_EQ(s.pairs[2], (pv::LevelPair{125, 15}));
    EXPECT_EQ(s.pairs[3], (pv::LevelPair{65, 55}));
    const int black[3] = {5, 20, 60}, white[3] = {250, 120, 60};
    for (int k = 1; k <= 3; ++k) {
        const auto e = pv::EffectiveLevelPoints(s, k);
        EXPECT_EQ(e.black, black[k - 1]) << k;
        EXPECT_EQ(e.white, white[k - 1]) << k;
    }
}

// The search still clips one pixel although the count truncates to 0, so the single pixels at 0
// and 255 each reach it at once and the points stay at the ends, {255, 0}.
TEST(AutoLevels, TinyFractionStillClipsOnePixel) {
    // One pixel at each end; n would be trunc(0.001 x 80) = 0.
    pv::Histograms h;
    h.channel16_loaded.assign(size_t(3) * pv::Histograms::kBins16, 0);
    for (int c = 0; c < 3; ++c) {
        h.channel16_loaded[size_t(c) * 65536 + 0] = 1;
        h.channel16_loaded[size_t(c) * 65536 + 128 * 256] = 78;
        h.channel16_loaded[size_t(c) * 65536 + 255 * 256] = 1;
    }
    LevelSettings s;
    pv::AutoLevelsCommon(h, 80, 0.001f, s);
    EXPECT_EQ(s.pairs[0], (pv::LevelPair{255, 0}));
    // A fraction beyond the pixel count finds no point and changes nothing.
    pv::AutoLevelsCommon(h, 80, 2.0f, s);
    // Here the clip count is 2.0 x 80 = 160, more than the 80 pixels per channel.
    EXPECT_EQ(s.pairs[0], (pv::LevelPair{255, 0}));
}

// ---- histogram equalization ---------------------------------------------------

TEST(Equalization, PreviewCurvesOnAKnownHistogram) {
    // Four grey pixels with high bytes 0, 64, 128, 255: running sums 1, 2, 3, 4.
    const WorkImage img = Row({{0, 0, 0}, {0x4000, 0x4000, 0x4000}, {0x8000, 0x8000, 0x8000}, {0xFF00, 0xFF00, 0xFF00}});
    // The preview tables come from the pixels' high bytes; each grey pixel adds one to the running
    // sum S at its level, so S is 1 at input 0 and 4 at 255.
    const auto t = pv::BuildEqualizationPreviewTables(img);
    // EqualizeSliders fields are upper, normal and lower in that order, as the failure message
    // names them; at lists the expected composite entries for inputs 0, 64, 128 and 255.
    struct Case {
        pv::EqualizeSliders s;
        std::array<int, 4> at;  // composite at 0, 64, 128, 255
    } cases[] = {
        {{0, 0, 0}, {0, 64, 128, 255}},        // identity
        {{0, 255, 0}, {64, 128, 192, 255}},    // linear: 255 - trunc((4 - S) / 4 x 255)
        {{255, 0, 0}, {15, 63, 143, 255}},     // squared: trunc(S^2 / 16 x 255)
        {{0, 0, 255}, {127, 180, 220, 255}},   // root: trunc(sqrt(S) / 2 x 255)
        {{0, 128, 0}, {32, 96, 160, 255}},     // half strength: i + 128/255 x (curve - i)
        {{255, 255, 0}, {63, 143, 143, 255}},   // upper after normal: Upper[Normal[i]]
    };
    // Worked at input 0, where S = 1: linear gives 255 - trunc(3 / 4 x 255) = 255 - 191 = 64, root
    // gives trunc(127.5) = 127, and half strength gives trunc(128 / 255 x 64) = 32. In the last
    // row Normal sends 128 to 192, where S is still 3, so Upper gives 143 there just as it does at
    // 128.
    for (const Case& c : cases) {
        const auto comp = pv::ComposeEqualization8(t, c.s);
        const int in[4] = {0, 64, 128, 255};
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(comp[size_t(in[j])], c.at[size_t(j)])
                << "upper " << c.s.upper << " normal " << c.s.normal << " lower " << c.s.lower << " input " << in[j];
    }
}

TEST(Equalization, ChannelsShareTheMeanCurve) {
    // red 0 and 255, green 0 and 0, blue 255 and 255: linear curves at input
    // 100 are 128, 255 and 0, so the shared entry is 383 / 3 = 127.
    const WorkImage img = Row({{0, 0, 0xFF00}, {0xFF00, 0, 0xFF00}});
    const auto comp = pv::ComposeEqualization8(pv::BuildEqualizationPreviewTables(img), {0, 255, 0});
    EXPECT_EQ(comp[0], 127);
    // Input 0 gives the same mean because each channel's running sum at 0 equals its sum at 100;
    // at 255 every curve reaches 255.
    EXPECT_EQ(comp[100], 127);
    EXPECT_EQ(comp[255], 255);
}

// The 16-bit table is built from the very picture it is then applied to, and default sliders must
// give the identity in both the channel and the lightness mode. With the linear slider the first
// pixel, S = 1, becomes 65535 - trunc(49151.25) = 16384.
TEST(Equalization, SixteenBitDone) {
    const WorkImage src = Row({{0, 0, 0}, {16384, 16384, 16384}, {32768, 32768, 32768}, {65535, 65535, 65535}});
    // All sliders at 0 leave the picture unchanged, in both modes.
    for (bool lightness : {false, true}) {
        WorkImage img;
        pv::CopyWorkImage(src, img);
        pv::ApplyEqualization16(img, pv::BuildEqualizationTable16(img, {}), lightness);
        EXPECT_EQ(std::memcmp(img.Bytes8(), src.Bytes8(), img.Bytes()), 0) << lightness;
    }
    WorkImage img;
    pv::CopyWorkImage(src, img);
    pv::ApplyEqualization16(img, pv::BuildEqualizationTable16(img, {0, 255, 0}), false);
    const uint16_t want[4] = {16384, 32768, 49152, 65535};  // 65535 - trunc((4 - S) / 4 x 65535)
    for (int x = 0; x < 4; ++x)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(img.Row(0)[3 * x + c], want[x]) << x;
}

// In lightness mode every sample of a pixel must move by the same amount; pixels with a sample at
// 0 or 65535 are skipped because clamping there can break the match, and moved > 0 shows the table
// did change something.
TEST(Equalization, LightnessOnlyMovesAllSamplesAlike) {
    WorkImage img = RandomImage(64, 16, 3);
    WorkImage before;
    pv::CopyWorkImage(img, before);
    pv::ApplyEqualization16(img, pv::BuildEqualizationTable16(img, {0, 255, 0}), true);
    int moved = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const uint16_t* a = before.Row(y) + 3 * x;
            const uint16_t* b = img.Row(y) + 3 * x;
            bool clamped = false;
            for (int c = 0; c < 3; ++c) clamped |= b[c] == 0 || b[c] == 65535;
            if (clamped) continue;
            const int d = int(b[0]) - int(a[0]);
            EXPECT_EQ(int(b[1]) - int(a[1]), d);
            EXPECT_EQ(int(b[2]) - int(a[2]), d);
            moved += d != 0;
        }
    EXPECT_GT(moved, 0);
}

// The composite curve is built once and only the thread count changes between the two runs, so the
// 8-bit outputs must match byte for byte in both modes.
TEST(Equalization, PreviewMatchesThreadCounts) {
    const WorkImage src = RandomImage(199, 57, 11);
    const auto comp = pv::ComposeEqualization8(pv::BuildEqualizationPreviewTables(src), {40, 200, 90});
    const int saved = omp_get_max_threads();
    for (bool lightness : {false, true}) {
        pv::WorkImage8 one, two;
        one.Allocate(src.width(), src.height());
        two.Allocate(src.width(), src.height());
        omp_set_num_threads(1);
        pv::ApplyEqualizationPreview(src, one, comp, lightness);
        omp_set_num_threads(2);
        pv::ApplyEqualizationPreview(src, two, comp, lightness);
        EXPECT_EQ(std::memcmp(one.Data(), two.Data(), one.Bytes()), 0) << lightness;
    }
    omp_set_num_threads(saved);
}

// The Levels session: the automatic form starts from every channel's
// automatic points; a method chosen (again) and the clip slider rerun it;
// the manual points are those of the channel shown; the preview and Done are
// the kernel's tables.
TEST(LevelsSession, FormsMethodsAndResults) {
    const WorkImage img = RandomImage(48, 32, 7);
    const pv::LevelHistograms h = pv::ComputeLevelHistograms(img);
    const uint64_t n = 48 * 32;

    // With true the session opens in the automatic form, running the per-channel search at
    // kResetFraction with the clip slider at kResetClipSlider, as the first two checks require.
    pv::LevelsSession s(img, true);
    LevelSettings want;
    pv::AutoLevelsPerChannel(h, n, pv::LevelsSession::kResetFraction, want);
    EXPECT_EQ(s.Settings().pairs, want.pairs);
    EXPECT_EQ(s.ClipSlider(), pv::LevelsSession::kResetClipSlider);

    // Moving the clip slider reruns the per-channel search at ClipFractionForSlider(40); choosing
    // the RGB method then puts the slider back to its reset value and reruns the common search at
    // the reset fraction.
    s.SetClipSlider(40);
    LevelSettings clipped;
    pv::AutoLevelsPerChannel(h, n, pv::ClipFractionForSlider(40), clipped);
    EXPECT_EQ(s.Settings().pairs, clipped.pairs);
    s.SetMethod(pv::LevelsSession::kMethodRgb);
    EXPECT_EQ(s.ClipSlider(), pv::LevelsSession::kResetClipSlider);
    LevelSettings common;
    pv::AutoLevelsCommon(h, n, pv::LevelsSession::kResetFraction, common);
    EXPECT_EQ(s.Settings().pairs, common.pairs);

    // Back to the manual form: the points stay; the sliders follow the channel.
    s.SetAutomatic(false);
    EXPECT_EQ(s.Settings().pairs, common.pairs);
    // SetWhite and SetBlack write the pair of the channel chosen, here pairs[2], and White reads
    // the pair of channel 0 once that channel is chosen again.
    s.SetChannel(2);
    s.SetWhite(200);
    s.SetBlack(30);
    EXPECT_EQ(s.Settings().pairs[2].white, 200);
    EXPECT_EQ(s.Settings().pairs[2].black, 30);
    s.SetChannel(0);
    EXPECT_EQ(s.White(), common.pairs[0].white);

    // Three 16 by 8 display images, 48 bytes a row for three samples per pixel; the session's
    // preview must equal PreviewThroughTables with the red, green and blue preview tables at
    // indices 0 to 2, that is k - 1.
    pv::DisplayImage base, shown, direct;
    for (pv::DisplayImage* d : {&base, &shown, &direct}) d->AllocateFor(16, 8), d->SetShape(16, 8);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 48; ++c) base.Row(r)[c] = uint8_t(r * 31 + c * 5);
    s.Preview(base, shown);
    pv::PreviewTables8 t;
    for (int k = 1; k <= 3; ++k) t[size_t(k - 1)] = pv::BuildLevelPreviewTable(s.Settings(), k);
    pv::PreviewThroughTables(base, direct, t);
    for (int r = 0; r < 8; ++r) EXPECT_EQ(std::memcmp(shown.Row(r), direct.Row(r), 48), 0) << r;

    // Done names the step and carries an apply function; run on a fresh seed-7 picture, it must
    // give exactly what the kernel's apply tables give on an identical one.
    const pv::PictureChange change = s.Done();
    EXPECT_EQ(change.step, "Level Adjustment");
    WorkImage a = RandomImage(48, 32, 7), b = RandomImage(48, 32, 7);
    change.apply(a);
    pv::ApplyLevelTables(b, pv::BuildLevelApplyTables(s.Settings()));
    EXPECT_EQ(std::memcmp(a.Bytes8(), b.Bytes8(), a.Bytes()), 0);

    // Reset: no points, the opening clip slider.
    s.Reset();
    // After Reset every pair equals those of a default-constructed LevelSettings.
    EXPECT_EQ(s.Settings().pairs, LevelSettings{}.pairs);
}

}  // namespace
