#include "adjust/curve_chain.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <string>
#include <vector>

#include "geometry/analysis_image.h"
#include "platform/sys/error_tag.h"

namespace {

using pv::ChannelCurveChain;
using pv::CurveStep;
using pv::WorkImage;
using pv::WorkImage8;

std::vector<int32_t> Identity() {
    std::vector<int32_t> t(3 * 65536);
    for (size_t c = 0; c < 3; ++c)
        for (size_t j = 0; j < 65536; ++j) t[c * 65536 + j] = int32_t(j);
    return t;
}

std::vector<int32_t> Through(const CurveStep& step) {
    std::vector<int32_t> t = Identity();
    pv::ApplyCurveStep(step, t.data(), t.data());
    return t;
}

// An 8-bit analysis picture from (red, green, blue) pixels, `w` per row.
WorkImage8 Picture8(const std::vector<std::array<int, 3>>& rgb, int w) {
    const int h = int(rgb.size()) / w;
    WorkImage8 img;
    img.Allocate(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto& p = rgb[size_t(y * w + x)];
            uint8_t* d = img.Row(y) + 3 * x;
            d[0] = uint8_t(p[2]);
            d[1] = uint8_t(p[1]);
            d[2] = uint8_t(p[0]);
        }
    return img;
}

std::vector<pv::CurvePoint> Points(const CurveStep& s, int c) { return s.Sorted(c); }

// ---- one step ----------------------------------------------------------------

struct StepCase {
    const char* name;
    std::vector<pv::CurvePoint> added;  // to channel 0
    std::vector<std::pair<int, int>> expect;  // (source value, result)
};

TEST(CurveStepTable, SegmentsInFixedPoint) {
    const std::vector<StepCase> cases = {
        {"default points are the identity", {}, {{0, 0}, {1, 1}, {32768, 32768}, {65534, 65534}, {65535, 65535}}},
        // Equal inputs: the pair is skipped, and the later pair wins at the
        // shared end. The truncated slope (221) ends short of 65535.
        {"equal inputs", {{100, 5000}, {100, 9000}}, {{50, 2500}, {99, 4950}, {100, 9000}, {65535, 65488}}},
        // slope trunc(0.333 x 256) = 85: 999 x 85 >> 8 = 331, not 332.
        {"slope truncated to 8 fractional bits", {{1000, 333}}, {{999, 331}, {1000, 333}, {3, 0}}},
        // slope trunc(-1000 / 3 x 256) = -85333; 1 x -85333 >> 8 = -334 (the
        // shift rounds down, not toward zero).
        {"falling segment shifts arithmetically", {{0, 1000}, {3, 0}}, {{0, 1000}, {1, 666}, {2, 333}, {3, 0}}},
        {"inversion", {{0, 65535}, {65535, 0}}, {{0, 65535}, {1, 65534}, {65535, 0}}},
        {"outputs limited to 0..65535", {{100, 70000}, {200, -5000}}, {{50, 35000}, {100, 65535}, {150, 32500}, {200, 0}}},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.name);
        CurveStep step;
        for (const auto& p : c.added) step.AddPoint(0, p.input, p.output);
        const auto t = Through(step);
        for (auto [s, v] : c.expect) EXPECT_EQ(t[size_t(s)], v) << "source " << s;
        // Green and blue hold only the default points.
        for (size_t j = 0; j < 65536; j += 257) {
            ASSERT_EQ(t[65536 + j], int32_t(j));
            ASSERT_EQ(t[2 * 65536 + j], int32_t(j));
        }
    }
    // A point outside 0..65535 still defines the segment through the range:
    // (-65535, 0)-(65535, 65535) has slope 128.
    CurveStep wide;
    wide.SetPoint(0, 0, {-65535, 0});
    const auto t = Through(wide);
    EXPECT_EQ(t[0], 32767);
    EXPECT_EQ(t[65535], 65535);
}

TEST(CurveStepTable, SortedCopyAndCapacity) {
    CurveStep step;
    step.AddPoint(1, 500, 9);
    step.AddPoint(1, 500, 3);
    step.AddPoint(1, 20, 7);
    const std::vector<pv::CurvePoint> want = {{0, 0}, {20, 7}, {500, 3}, {500, 9}, {65535, 65535}};
    EXPECT_EQ(Points(step, 1), want);
    EXPECT_EQ(step.Points(1)[2], (pv::CurvePoint{500, 9}));  // order added is kept
    for (int i = step.Count(1); i < pv::kCurveStepCapacity; ++i) step.AddPoint(1, 1000 + i, 1000 + i);
    EXPECT_EQ(step.Count(1), 20);
    EXPECT_THROW(step.AddPoint(1, 1, 1), pv::ErrorTagString);
    EXPECT_EQ(step.Count(1), 20);
    EXPECT_THROW(step.AddPoint(3, 1, 1), pv::ErrorTagString);
    step.ResetTo8BitRange();
    EXPECT_EQ(Points(step, 1), (std::vector<pv::CurvePoint>{{0, 0}, {65280, 65280}}));
    // Above 65280 no segment applies: those entries keep their values.
    const auto t = Through(step);
    EXPECT_EQ(t[65535], 65535);
    EXPECT_EQ(t[65281], 65281);
}

// ---- the chain -------------------------------------------------------------------

TEST(CurveChain, StepsApplyInOrderAndFillThePreviewTables) {
    ChannelCurveChain chain;
    chain.NewSequence("test", -1, true);
    chain.AddPoint(0, 0, 65535);
    chain.AddPoint(0, 65535, 0);  // red inverted
    chain.CommitAndNewStep();
    chain.AddPoint(0, 32768, 16384);  // then its mid-tones lowered
    chain.Evaluate();
    ASSERT_TRUE(chain.HasTable());
    // 65535 - 1000 = 64535 then on the segment (32768, 16384)-(65535, 65535):
    // slope trunc(49151 / 32767 x 256) = 384.
    EXPECT_EQ(chain.Table(0)[1000], ((64535 - 32768) * 384 >> 8) + 16384);
    EXPECT_EQ(chain.Table(1)[1000], 1000);
    const CurveStep* first = chain.FirstStep();
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(first->preview[0][size_t(i)], chain.Table(0)[i * 256] >> 8);
        ASSERT_EQ(first->preview[2][size_t(i)], i);
    }
    const auto t16 = chain.Tables16();
    EXPECT_EQ(t16.rgb[0][1000], chain.Table(0)[1000]);
}

TEST(CurveChain, SequencesCopyReleaseAndTheLimit) {
    ChannelCurveChain chain;
    const int a = chain.NewSequence("first", -1, true);
    chain.AddPoint(2, 0, 65535);
    chain.AddPoint(2, 65535, 0);
    // Copying: the steps of `a` plus a new current step.
    const int b = chain.NewSequence(std::string(2000, 'x'), a, true);
    EXPECT_EQ(chain.Sequence(b)->steps.size(), 2u);
    EXPECT_EQ(chain.Sequence(b)->source, a);
    EXPECT_EQ(chain.Sequence(b)->name.size(), 1023u);
    EXPECT_EQ(chain.Table(2)[10], 65525);  // the copied inversion is evaluated
    chain.AddPoint(1, 100, 200);           // goes to the copy only
    EXPECT_EQ(chain.Sequence(a)->steps[0]->Count(1), 2);
    chain.RestartAtSequence(a);
    chain.Evaluate();
    EXPECT_EQ(chain.Table(1)[100], 100);

    EXPECT_THROW(chain.NewSequence("bad", 40, true), pv::ErrorTagString);
    // Fill up to the limit; the 50th fails with the exact text and adds nothing.
    while (chain.SequenceCount() < ChannelCurveChain::kMaxSequences) chain.NewSequence("more", -1, true);
    try {
        chain.NewSequence("one too many", -1, true);
        FAIL() << "no error";
    } catch (const pv::ErrorTagString& e) {
        EXPECT_EQ(e.tag(), pv::Tag::SequenceMax);
        EXPECT_EQ(e.note(), " Reached Limit of Sequences");
    }
    EXPECT_EQ(chain.SequenceCount(), 49);
    // Releasing one frees its slot; a stale serial releases nothing.
    const uint64_t serial_a = chain.Sequence(a)->serial;
    chain.ReleaseSequence(a, serial_a + 1000);
    EXPECT_EQ(chain.SequenceCount(), 49);
    chain.ReleaseSequence(a, serial_a);
    EXPECT_EQ(chain.SequenceCount(), 48);
    EXPECT_EQ(chain.NewSequence("again", -1, true), a);
    chain.ReleaseSequence(a, serial_a);  // the slot's new owner stays
    EXPECT_EQ(chain.SequenceCount(), 49);
    chain.Clear();
    EXPECT_EQ(chain.SequenceCount(), 0);
    EXPECT_EQ(chain.CurrentStep(), nullptr);
    EXPECT_THROW(chain.AddPoint(0, 1, 1), pv::ErrorTagString);
    chain.Evaluate();  // no steps: the identity
    EXPECT_EQ(chain.Table(0)[12345], 12345);
}

// ---- measurements ------------------------------------------------------------------

// 1000 pixels: red and green 0..249 in steps, blue darker; one pure white.
WorkImage8 Ramp1000() {
    std::vector<std::array<int, 3>> px;
    for (int i = 0; i < 1000; ++i) {
        const int v = i / 4;
        px.push_back({v, v, v / 2});
    }
    px[999] = {255, 255, 255};
    return Picture8(px, 100);
}

TEST(CurveChainMeasure, AnalysisHistogramsThroughTheTable) {
    const WorkImage8 img = Picture8({{10, 20, 30}, {200, 100, 0}, {255, 255, 255}, {0, 0, 0}}, 2);
    ChannelCurveChain chain(&img);
    chain.NewSequence("h", -1, false);
    const auto& h = chain.Histograms();
    EXPECT_EQ(h.pixels, 4u);
    EXPECT_EQ(h.Channel16(0)[200 * 256], 1u);
    EXPECT_EQ(h.channel8[2][30], 1u);
    EXPECT_EQ(h.mean[20], 1u);       // (10 + 20 + 30) / 3
    EXPECT_EQ(h.mean[100], 1u);      // 300 / 3
    EXPECT_EQ(h.lightness[100], 1u); // (200 + 0) / 2
    EXPECT_EQ(h.maximum[200], 1u);
    EXPECT_EQ(h.maximum[255], 1u);
    // Through an inverted green: the counts follow the table.
    chain.AddPoint(1, 0, 65535);
    chain.AddPoint(1, 65535, 0);
    chain.Evaluate();
    EXPECT_EQ(h.Channel16(1)[65535 - 100 * 256], 1u);
    EXPECT_EQ(h.channel8[1][155], 1u);  // (65535 - 25600) >> 8
    EXPECT_EQ(h.maximum[255], 2u);      // 0,0,0 has become 0,255,0; white 255,0,255
}

TEST(CurveChainMeasure, ChannelAndCommonClipPoints) {
    const WorkImage8 img = Ramp1000();
    struct Case {
        double low, high;
        std::vector<pv::CurvePoint> red;  // sorted points of the red channel afterwards
    } cases[] = {
        // n = trunc(1000 x 0.1 / 100) = 1: the darkest and the brightest pixel.
        {0.1, 0.1, {{0, 0}, {0, 0}, {65280, 65535}, {65535, 65535}}},
        // 1 % = 10 pixels: bins 2 x 256 (after 0 and 1, 4 each) and 247 x 256.
        {1, 1, {{0, 0}, {512, 0}, {63232, 65535}, {65535, 65535}}},
        // A negative high adds only the black point; the white end stays.
        {0.1, -1, {{0, 0}, {0, 0}, {65535, 65535}}},
        // A count of 0 becomes 1.
        {0, 0, {{0, 0}, {0, 0}, {65280, 65535}, {65535, 65535}}},
    };
    for (const Case& c : cases) {
        ChannelCurveChain chain(&img);
        chain.NewSequence("clip", -1, false);
        chain.AddChannelClipPoints(c.low, c.high);
        EXPECT_EQ(Points(*chain.CurrentStep(), 0), c.red) << c.low << " " << c.high;
    }
    // Common points: the smallest low and the largest high, top output 65280.
    ChannelCurveChain chain(&img);
    chain.NewSequence("common", -1, false);
    chain.AddCommonClipPoints(1, 1);
    // Blue's 10th darkest is bin 1 (v / 2 with v 0..2 gives 0, 0, 1 ...), red's 512.
    const std::vector<pv::CurvePoint> want = {{0, 0}, {256, 0}, {63232, 65280}, {65535, 65535}};
    for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(Points(*chain.CurrentStep(), ch), want) << ch;
    // "none" on the low side of common points is the point (0, 0).
    ChannelCurveChain none(&img);
    none.NewSequence("none", -1, false);
    none.AddCommonClipPoints(-1, 0.1);
    EXPECT_EQ(Points(*none.CurrentStep(), 0),
              (std::vector<pv::CurvePoint>{{0, 0}, {0, 0}, {65280, 65280}, {65535, 65535}}));
}

TEST(CurveChainMeasure, GrayWorldMapsChannelAveragesOntoTheirMean) {
    // Two pixels: (200, 100, 60) and (100, 100, 100), as 16-bit x 256.
    const WorkImage8 img = Picture8({{200, 100, 60}, {100, 100, 100}}, 2);
    // Pixel 1: m = 360 x 256 / 3 = 30720 -> min: 30720, 25600, 15360.
    // Pixel 2: all 25600. Averages 28160, 25600, 20480; f = 24746.
    for (double x : {0.0, 0.5}) {
        ChannelCurveChain chain(&img);
        chain.NewSequence("gw", -1, false);
        chain.AddGrayWorld(x);
        const int a[3] = {28160, 25600, 20480};
        const int f = (28160 + 25600 + 20480) / 3;
        for (int c = 0; c < 3; ++c) {
            const int input = x > 0 ? f + int(x * (a[c] - f)) : a[c];
            EXPECT_EQ(chain.CurrentStep()->Points(c).back(), (pv::CurvePoint{input, f})) << x << " " << c;
        }
    }
}

TEST(CurveChainMeasure, ShadowAndHighlightNeutralisation) {
    // 200 pixels: 100 bluish shadows, 98 light grays, one reddish highlight, one mid gray.
    std::vector<std::array<int, 3>> px(200, {240, 240, 240});
    for (int i = 0; i < 100; ++i) px[size_t(i)] = {10, 10, 30};
    px[198] = {255, 230, 240};
    px[199] = {100, 100, 100};
    const WorkImage8 img = Picture8(px, 20);
    ChannelCurveChain chain(&img);
    chain.NewSequence("sh", -1, false);
    chain.NeutraliseShadowsAndHighlights(1);  // n = 2: t = 30, d = 240
    EXPECT_EQ(chain.Sequence(0)->steps.size(), 2u);  // its own new step
    const CurveStep& s = *chain.CurrentStep();
    // Shadows (L <= 30 x 256): (10, 10, 30), S = 30. Highlights (L >= 240 x
    // 256): the grays and the reddish pixel, averages (240, 239, 240) >> 8, Hm = 239.
    const int shadow[3] = {10, 10, 30}, high[3] = {240, 239, 240};
    for (int c = 0; c < 3; ++c) {
        const std::vector<pv::CurvePoint> want = {
            {0, 0}, {0, (30 - shadow[c]) * 256}, {65535, (239 - high[c] + 255) * 256}, {65535, 65535}};
        EXPECT_EQ(Points(s, c), want) << c;
    }
    chain.Evaluate();
    // Red and green shadows are lifted onto blue's.
    EXPECT_EQ(chain.Table(0)[10 * 256] >> 8, chain.Table(2)[30 * 256] >> 8);

    // Few pixels: n = 0, the shadow threshold is bin 0 and nothing is that
    // dark, so the shadow averages are 0 and no channel is lifted.
    const WorkImage8 small = Picture8({{40, 50, 60}, {200, 210, 220}}, 2);
    ChannelCurveChain c2(&small);
    c2.NewSequence("sh", -1, false);
    c2.NeutraliseShadowsAndHighlights(1);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(Points(*c2.CurrentStep(), c)[1], (pv::CurvePoint{0, 0})) << c;
}

TEST(CurveChainMeasure, NeutralMidtone) {
    // Mid-tone pixels at distances 0 (x1), 3 (x4), 300 (x5); one outside the range.
    std::vector<std::array<int, 3>> px = {{128, 128, 128}};
    for (int i = 0; i < 4; ++i) px.push_back({129, 127, 129});
    for (int i = 0; i < 5; ++i) px.push_back({138, 118, 138});
    px.push_back({200, 100, 100});
    const WorkImage8 img = Picture8(px, 11);
    ChannelCurveChain chain(&img);
    chain.NewSequence("mid", -1, false);
    chain.AddNeutralMidtone();
    // M = 10, K = 2: the nearest fifth reaches distance 3; averages over 5 pixels.
    const int r = (128 + 4 * 129) / 5, g = (128 + 4 * 127) / 5, b = r;
    EXPECT_EQ(chain.CurrentStep()->Points(0).back(), (pv::CurvePoint{r << 8, 32768}));
    EXPECT_EQ(chain.CurrentStep()->Points(1).back(), (pv::CurvePoint{g << 8, 32768}));
    EXPECT_EQ(chain.CurrentStep()->Points(2).back(), (pv::CurvePoint{b << 8, 32768}));

    const WorkImage8 none = Picture8({{10, 128, 128}, {128, 128, 250}}, 2);
    ChannelCurveChain c2(&none);
    c2.NewSequence("mid", -1, false);
    c2.AddNeutralMidtone();
    for (int c = 0; c < 3; ++c) EXPECT_EQ(c2.CurrentStep()->Points(c).back(), (pv::CurvePoint{32768, 32768}));
}

TEST(CurveChainMeasure, WhiteWorld) {
    // Means: (30+20+10)/3 = 20 counts, (240+240+240)/3 = 240 does not (hi = 38).
    const WorkImage8 img = Picture8({{30, 20, 10}, {240, 240, 240}}, 2);
    ChannelCurveChain chain(&img);
    chain.NewSequence("ww", -1, false);
    chain.AddWhiteWorld(0, 0.15);
    // Averages of min(20, c): 20, 20, 10; m = 16.
    const auto& steps = chain.Sequence(0)->steps;
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_EQ(steps[0]->Points(0).back(), (pv::CurvePoint{20 << 8, 16 << 8}));
    EXPECT_EQ(steps[0]->Points(2).back(), (pv::CurvePoint{10 << 8, 16 << 8}));
    // Steps for u = 20, 20, 10: v = (16 + 2u) / 3 << 8 onto u << 8, in all channels.
    const int u[3] = {20, 20, 10};
    for (int k = 0; k < 3; ++k)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(steps[size_t(k + 1)]->Points(c).back(), (pv::CurvePoint{((16 + 2 * u[k]) / 3) << 8, u[k] << 8}));

    // Nothing in the range: (0, 0) everywhere and three identity steps.
    const WorkImage8 bright = Picture8({{200, 200, 200}}, 1);
    ChannelCurveChain c2(&bright);
    c2.NewSequence("ww", -1, false);
    c2.AddWhiteWorld(0, 0.15);
    const auto& s2 = c2.Sequence(0)->steps;
    ASSERT_EQ(s2.size(), 4u);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(s2[0]->Points(c).back(), (pv::CurvePoint{0, 0}));
    for (size_t k = 1; k < 4; ++k) EXPECT_EQ(s2[k]->Count(0), 2);
    c2.Evaluate();
    for (int j = 0; j < 65536; j += 97) ASSERT_EQ(c2.Table(1)[j], j);
}

TEST(CurveChainMeasure, MeasuringNeedsAnAnalysisImage) {
    ChannelCurveChain chain;
    chain.NewSequence("none", -1, false);
    EXPECT_THROW(chain.AddGrayWorld(0), pv::ErrorTagString);
    EXPECT_THROW(chain.AddNeutralMidtone(), pv::ErrorTagString);
}

TEST(CurveChainMeasure, SameResultForOneAndTwoThreads) {
    WorkImage8 img;
    img.Allocate(301, 203);
    uint32_t x = 12345;
    for (int y = 0; y < img.height(); ++y)
        for (int i = 0; i < 3 * img.width(); ++i) {
            x = x * 1103515245u + 12345u;
            img.Row(y)[i] = uint8_t(60 + (x >> 24) % 120);
        }
    auto run = [&](int threads) {
        omp_set_num_threads(threads);
        ChannelCurveChain chain(&img);
        chain.NewSequence("t", -1, false);
        chain.AddChannelClipPoints(0.1, 0.1);
        chain.CommitAndNewStep();
        chain.AddGrayWorld(0);
        chain.CommitAndNewStep();
        chain.NeutraliseShadowsAndHighlights(1);
        chain.CommitAndNewStep();
        chain.AddNeutralMidtone();
        chain.Evaluate();
        std::vector<int32_t> t(chain.Table(0), chain.Table(0) + 3 * 65536);
        return std::make_pair(t, chain.Histograms().lightness);
    };
    const int saved = omp_get_max_threads();
    const auto one = run(1), two = run(2);
    omp_set_num_threads(saved);
    EXPECT_EQ(one, two);
}

// ---- the analysis image ----------------------------------------------------------

TEST(AnalysisRefresh, FollowsTheCurrentPicture) {
    WorkImage work;
    work.Allocate(3000, 1000);
    for (int y = 0; y < 1000; ++y)
        for (int x = 0; x < 3000; ++x) {
            uint16_t* p = work.Row(y) + 3 * x;
            p[0] = uint16_t(x * 20);
            p[1] = 0x8080;
            p[2] = uint16_t(y * 60);
        }
    WorkImage8 analysis;
    pv::RefreshAnalysisImage(work, analysis);
    const pv::AnalysisSize size = pv::AnalysisImageSize(3000, 1000);
    ASSERT_EQ(analysis.width(), size.width);
    ASSERT_EQ(analysis.height(), size.height);
    EXPECT_EQ(analysis.Row(10)[3 * 7 + 1], 0x80);  // flat green stays flat
    // A small picture is copied through its high bytes.
    WorkImage small;
    small.Allocate(3, 2);
    small.Row(1)[8] = 0x1234;
    pv::RefreshAnalysisImage(small, analysis);
    ASSERT_EQ(analysis.width(), 3);
    EXPECT_EQ(analysis.Row(1)[8], 0x12);
    EXPECT_EQ(analysis.Row(0)[8], 0);
    WorkImage empty;
    EXPECT_THROW(pv::RefreshAnalysisImage(empty, analysis), pv::ErrorTagString);
    EXPECT_EQ(analysis.width(), 3);
}

}  // namespace
