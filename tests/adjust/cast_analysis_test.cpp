#include "adjust/cast_analysis.h"

#include <gtest/gtest.h>

#include <cmath>

#include "adjust/quick_edit_session.h"
#include "adjust/luminance.h"
#include "adjust/quick_edit_stages.h"

namespace {

// A gray ramp with a cast: each channel offset (in 8-bit levels).
pv::WorkImage CastRamp(int w, int h, int dr, int dg, int db) {
    pv::WorkImage img;
    img.Allocate(w, h);
    for (int y = 0; y < h; ++y) {
        uint16_t* p = img.Row(y);
        for (int x = 0; x < w; ++x, p += 3) {
            const int v = 30 + (x * 190) / std::max(1, w - 1) + (y % 7);
            p[0] = uint16_t(std::clamp(v + db, 0, 255) * 256);
            p[1] = uint16_t(std::clamp(v + dg, 0, 255) * 256);
            p[2] = uint16_t(std::clamp(v + dr, 0, 255) * 256);
        }
    }
    return img;
}

// Mean colour of a picture.
std::array<double, 3> MeanRgb(const pv::WorkImage& img) {
    double s[3] = {};
    for (int y = 0; y < img.height(); ++y) {
        const uint16_t* p = img.Row(y);
        for (int x = 0; x < img.width(); ++x, p += 3) s[0] += p[2], s[1] += p[1], s[2] += p[0];
    }
    const double n = double(img.PixelCount()) * 256.0;
    return {s[0] / n, s[1] / n, s[2] / n};
}

double Spread(const std::array<double, 3>& m) {
    return std::max({m[0], m[1], m[2]}) - std::min({m[0], m[1], m[2]});
}

}  // namespace

// Every automatic correction of the quick auto balance takes out most of a
// synthetic cast (the balance and the analysed mid-tone toner together).
TEST(CastAnalysis, ChoicesTakeOutSyntheticCasts) {
    for (auto c : std::vector<std::array<int, 3>>{{0, 0, 30}, {30, 0, 0}, {0, 30, 0}, {20, 10, -20}, {-20, 0, 20}}) {
        SCOPED_TRACE(testing::Message() << "cast " << c[0] << " " << c[1] << " " << c[2]);
        pv::WorkImage img = CastRamp(200, 150, c[0], c[1], c[2]);
        const double before = Spread(MeanRgb(img));
        pv::QuickEditState st;
        pv::WorkImage8 analysis;
        pv::BalanceVariantCache cache;
        pv::QuickEditSession s(st, img, analysis, cache, 1);
        for (int k = 1; k <= 4; ++k) {
            s.SetBalanceChoice(k);
            ASSERT_NE(s.CastOf(k), nullptr);
            pv::WorkImage out;
            out.Allocate(img.width(), img.height());
            pv::CopyWorkImage(img, out);
            const auto change = s.Change();
            ASSERT_TRUE(change);
            change(out);
            EXPECT_LT(Spread(MeanRgb(out)), before / 2) << "choice " << k;
        }
        // Choosing again reuses the analysis: the same pairs, no new run.
        const pv::CastResult* first = s.CastOf(2);
        s.SetBalanceChoice(2);
        EXPECT_EQ(s.CastOf(2), first);
    }
}

TEST(CastAnalysis, ThumbnailIsBounded) {
    struct Case {
        int W, H, w, h;
    };
    for (const Case& c : {Case{4000, 3000, 132, 99}, Case{3000, 4000, 100, 133}, Case{1, 10000, 1, 1000},
                          Case{10000, 1, 1000, 1}, Case{1, 1, 100, 100}, Case{3, 2, 148, 98}}) {
        int w = 0, h = 0;
        pv::CastThumbnailSize(c.W, c.H, &w, &h);
        EXPECT_EQ(w, c.w) << c.W << "x" << c.H;
        EXPECT_EQ(h, c.h) << c.W << "x" << c.H;
    }
    pv::WorkImage tall;
    tall.Allocate(1, 10000);
    const pv::CastThumbnail t = pv::MakeCastThumbnail(tall, nullptr);
    EXPECT_EQ(t.bgr.size(), size_t(t.width) * size_t(t.height) * 3);
    EXPECT_LE(t.bgr.size(), size_t(3000 * 10));
    EXPECT_NO_THROW(pv::RunCastAnalysis(t));
}

TEST(CastAnalysis, SmoothingAndRunMiddle) {
    std::array<int64_t, 201> s{};
    s.fill(1000);
    // A single lowest score at value -5 (position 95): its smoothed
    // neighbours are lower than the rest, the minimum stays there.
    s[95] = 0;
    // Smoothed, 94..96 share the lowest score: the middle of that run, with
    // the half step truncated toward zero.
    EXPECT_EQ(pv::PickSmoothedMinimum(s), (2 * -6 + 3) / 2);
    // A flat run of four equal lows from value 10: the middle of the run.
    s.fill(1000);
    for (int i = 108; i <= 113; ++i) s[size_t(i)] = 0;  // smoothed: 109..112 stay 0
    EXPECT_EQ(pv::PickSmoothedMinimum(s), (2 * 9 + 4) / 2);
    // The end scores are inflated (1.5 x the sum of two): the lowest raw
    // score at the end loses to its neighbour.
    s.fill(1000);
    s[0] = 400, s[1] = 400;  // smoothed: 1200 at the end, 600 beside it
    EXPECT_EQ(pv::PickSmoothedMinimum(s), (2 * -99 + 1) / 2);
    // Negative values truncate toward zero.
    s.fill(1000);
    s[40] = 0, s[41] = 0, s[42] = 0, s[43] = 0;  // smoothed zeros at 41, 42
    EXPECT_EQ(pv::PickSmoothedMinimum(s), (2 * -59 + 2) / 2);
}

TEST(CastAnalysis, HueHelpers) {
    EXPECT_TRUE(pv::OppositePreferred(0.75, 0.2));   // 0.7 is nearer 0.75
    EXPECT_FALSE(pv::OppositePreferred(0.25, 0.2));
    EXPECT_NEAR(pv::HueDistance(0.95, 0.05), 0.1, 1e-9);
    EXPECT_NEAR(pv::CastHueFraction(-33), 0.5f, 1e-6);  // n' = 0 -> 180 degrees
    EXPECT_NEAR(pv::CastHueFraction(67), 0.0f, 1e-6);   // n' = -100
    EXPECT_DOUBLE_EQ(pv::HsvHue(0, 0, 0), -1.0);
    EXPECT_DOUBLE_EQ(pv::HsvHue(255, 0, 0), 0.0);
    EXPECT_DOUBLE_EQ(pv::HsvHue(0, 255, 0), 120.0);
    // A gray's own gray is about its value.
    for (int v : {0, 64, 128, 200, 255}) EXPECT_NEAR(pv::CastOwnGray(v, v, v), v, 5.0) << v;
    // The analysis toner keeps gray inputs' luminance.
    const auto c = pv::CastTonerCurves(30, 60);
    EXPECT_NE(c[0][128], 128);
    for (int i : {0, 64, 128, 192, 255}) {
        const auto& w = pv::LuminanceWeightTables::Eight();
        const int y = (w.Table(0)[c[0][size_t(i)]] + w.Table(1)[c[1][size_t(i)]] + w.Table(2)[c[2][size_t(i)]]) >> 8;
        EXPECT_NEAR(y, i, 2) << i;
    }
}

// A black picture: all sums 0, cast hue 179.
TEST(CastAnalysis, BlackPicture) {
    pv::WorkImage black;
    black.Allocate(50, 40);
    const pv::CastResult r = pv::RunCastAnalysis(pv::MakeCastThumbnail(black, nullptr));
    EXPECT_DOUBLE_EQ(r.cast_hue, 179.0);
}
