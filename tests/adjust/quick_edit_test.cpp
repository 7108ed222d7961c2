#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "adjust/luminance.h"
#include "adjust/quick_edit_batch.h"
#include "adjust/quick_edit_session.h"
#include "adjust/quick_edit_stages.h"
#include "adjust/tone_curves.h"

namespace {

pv::WorkImage Noise(int w, int h, unsigned seed = 7) {
    pv::WorkImage img;
    img.Allocate(w, h);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y) {
        uint16_t* p = img.Row(y);
        for (int x = 0; x < w * 3; ++x) p[x] = uint16_t(rng());
    }
    return img;
}

pv::WorkImage Copy(const pv::WorkImage& a) {
    pv::WorkImage b;
    b.Allocate(a.width(), a.height());
    pv::CopyWorkImage(a, b);
    return b;
}

bool Same(const pv::WorkImage& a, const pv::WorkImage& b) {
    for (int y = 0; y < a.height(); ++y)
        if (!std::equal(a.Row(y), a.Row(y) + size_t(a.width()) * 3, b.Row(y))) return false;
    return true;
}

bool Identity16(const std::vector<uint16_t>& t) {
    for (int x = 0; x < 65536; ++x)
        if (t[size_t(x)] != x) return false;
    return true;
}

}  // namespace

// Every range curve over its whole slider range, with and without Snap
// Midtones: the tables are written inside their bounds (run under the
// address sanitizer), start near 0, end at the top and are the identity at 0.
TEST(ToneCurves, WholeSliderRange) {
    std::vector<uint16_t> t(65536);
    uint8_t t8[256];
    for (int range : {pv::kLowTones, pv::kMidTones, pv::kHighTones}) {
        // The toner reaches +-141 in the mid range (strength 100 on two terms).
        const int limit = range == pv::kMidTones ? 141 : pv::kRangeCurveLimit;
        for (int e = -limit; e <= limit; ++e)
            for (bool snap : {true, false}) {
                SCOPED_TRACE(testing::Message() << "range " << range << " e " << e << " snap " << snap);
                pv::RangeCurve16(range, e, snap, t.data());
                pv::RangeCurve8(range, e, snap, t8);
                if (e == 0) {
                    ASSERT_TRUE(Identity16(t));
                    for (int i = 0; i < 256; ++i) ASSERT_EQ(t8[i], i);
                }
                ASSERT_LE(t[0], 16384);
                ASSERT_GE(t[65535], 32768);
            }
    }
    // The documented gammas.
    EXPECT_NEAR(pv::RangeGamma(pv::kLowTones, -30), 31.0 / 30 + 1, 1e-12);
    EXPECT_NEAR(pv::RangeGamma(pv::kLowTones, 30), (1.0 / 30 - 1) / 4.5 + 1, 1e-12);
    // The mid arch of amplitude 0 lies on the diagonal, its top included.
    pv::MidArch16(0, t.data());
    EXPECT_TRUE(Identity16(t));
    // The preview arch stays within 0..255 however large the amplitude
    // (negative heights are 0, not 255).
    for (int a : {-400, -141, 121, 141, 400}) {
        pv::MidArch8(a, t8);
        if (a < 0) {
            EXPECT_LE(t8[10], 10) << a;
        } else {
            EXPECT_GE(t8[10], 10) << a;
        }
    }
}

TEST(ToneCurves, TonerParameters) {
    int a = 0, b = 0;
    for (int m = 1; m <= 100; ++m) {
        pv::TonerParameters(25, m, &a, &b);
        EXPECT_EQ(a, 0);
        EXPECT_EQ(b, m == 100 ? 99 : int(std::trunc(m * std::cos(6.2795))));
    }
    pv::ToneCurveSettings s;
    s.mode = pv::CurveMode::kToner;
    s.ranges[0].hue = 25, s.ranges[0].strength = 100;
    // The low range takes 3 / 10 of the slider values, within its range.
    EXPECT_EQ(pv::ChannelParameters(s, pv::kLowTones), (std::array<int, 3>{29, 0, -29}));
    s.mode = pv::CurveMode::kCurves;
    s.ranges[2].a = 100, s.ranges[2].b = -100, s.ranges[2].c = 7;
    EXPECT_EQ(pv::ChannelParameters(s, pv::kHighTones), (std::array<int, 3>{30, -30, 2}));
}

// Neutral settings: every stage skipped, the tables the identity, the picture
// unchanged bit for bit, and Done records nothing.
TEST(QuickEdit, NeutralIsIdentityAndRecordsNothing) {
    pv::ToneCurveSettings tone;
    for (bool keep : {false, true})
        for (bool snap : {false, true}) {
            tone.keep_luminance = keep, tone.snap = snap;
            const pv::ToneTables16 t16 = pv::BuildToneTables16(tone);
            EXPECT_TRUE(t16.colour_identity);
            for (const auto& c : t16.rgb) EXPECT_TRUE(Identity16(c));
            const pv::ToneTables8 t8 = pv::BuildToneTables8(tone);
            EXPECT_TRUE(t8.colour_identity);
        }
    pv::QuickEditSettings s;
    s.fill.softer = true;
    s.tone.keep_luminance = true;
    const pv::QuickEditApply apply(s, nullptr);
    EXPECT_TRUE(apply.Identity());
    const pv::WorkImage img = Noise(37, 23);
    pv::WorkImage out = Copy(img);
    pv::ApplyQuickEdit(apply, out);
    EXPECT_TRUE(Same(img, out));

    pv::QuickEditState st;
    pv::WorkImage8 analysis;
    pv::BalanceVariantCache cache;
    pv::QuickEditSession session(st, img, analysis, cache, 1);
    EXPECT_FALSE(session.Changed());
    const pv::PictureChange c = session.Done();
    EXPECT_EQ(c.step, "Quick Edit Box Apply");
    EXPECT_FALSE(c.apply);
    // A slider moved and back again is neutral too.
    session.SetSlider(1, 40);
    EXPECT_TRUE(session.Changed());
    session.SetSlider(1, 0);
    EXPECT_FALSE(session.Done().apply);
}

TEST(QuickEdit, KeepLuminance) {
    pv::ToneCurveSettings s;
    s.mode = pv::CurveMode::kToner;
    s.ranges[1].hue = 40, s.ranges[1].strength = 80;
    s.keep_luminance = true;
    const pv::ToneTables8 t8 = pv::BuildToneTables8(s);
    const pv::LuminanceWeightTables& w = pv::LuminanceWeightTables::Eight();
    int checked = 0;
    for (int i = 0; i < 256; ++i) {
        // Up to clamping: a channel held at an end cannot move further.
        bool clamped = false;
        for (const auto& c : t8.rgb) clamped |= c[size_t(i)] == 0 || c[size_t(i)] == 255;
        if (clamped) continue;
        ++checked;
        const int y = (w.Table(0)[t8.rgb[0][size_t(i)]] + w.Table(1)[t8.rgb[1][size_t(i)]] +
                       w.Table(2)[t8.rgb[2][size_t(i)]]) >> 8;
        EXPECT_NEAR(y, i, 1) << i;
    }
    EXPECT_GT(checked, 100);
    EXPECT_NE(t8.rgb[0][128], t8.rgb[2][128]);  // it does tint
    const pv::ToneTables16 t16 = pv::BuildToneTables16(s);
    for (int i = 0; i < 65536; i += 997) {
        bool clamped = false;
        for (const auto& c : t16.rgb) clamped |= c[size_t(i)] == 0 || c[size_t(i)] == 65535;
        if (clamped) continue;
        EXPECT_NEAR(pv::ExactLuma16(t16.rgb[0][size_t(i)], t16.rgb[1][size_t(i)], t16.rgb[2][size_t(i)]), i, 1) << i;
    }
}

TEST(SaturationHue, Tables) {
    EXPECT_DOUBLE_EQ(pv::SaturationFactor(100), 10000.0);
    const pv::SaturationTables full(100);
    EXPECT_EQ(full.Red(1), 10000);
    EXPECT_EQ(full.Red(65535), 45939);
    EXPECT_EQ(full.Red(-65535), -45940);
    EXPECT_EQ(full.Blue(-65535), -57999);
    EXPECT_EQ(full.GreenR(65535), 23395);
    EXPECT_EQ(full.GreenB(-65535), -11272);
    const pv::SaturationTables none(-100);
    for (int d : {-65535, -5, 0, 7, 65535}) EXPECT_EQ(none.Red(d), 0) << d;
    const pv::SaturationTables half(50);
    EXPECT_EQ(half.Red(1000), int(std::trunc(std::tan(0.7853975 * 1.5) * 1000)));
}

// A gray pixel stays exactly gray at every saturation and hue.
TEST(SaturationHue, GrayStaysGray) {
    for (int sat = -100; sat <= 100; sat += 10)
        for (int hue = -180; hue <= 180; hue += 30) {
            const pv::SatHueStage st(sat, hue);
            for (int v : {0, 1, 0x7F3A, 0x8000, 0xFF00, 0xFFFF}) {
                int r = v, g = v, b = v;
                st.Apply(r, g, b);
                ASSERT_EQ(r, v) << sat << " " << hue;
                ASSERT_EQ(g, v) << sat << " " << hue;
                ASSERT_EQ(b, v) << sat << " " << hue;
            }
        }
}

TEST(SaturationHue, DesaturateAndRotate) {
    // s = -100: gray of the pixel's luma.
    const pv::SatHueStage gray(-100, 0);
    int r = 50000, g = 20000, b = 10000;
    const int y = pv::ExactLuma16(r, g, b);
    gray.Apply(r, g, b);
    EXPECT_EQ(r, y);
    EXPECT_EQ(b, y);
    EXPECT_NEAR(g, y, 1);
    // 180 degrees: the colour differences change sign, the luma stays.
    const pv::SatHueStage turn(0, 180);
    r = 40000, g = 30000, b = 20000;
    const int y0 = pv::ExactLuma16(r, g, b);
    const int dr = r - y0, db = b - y0;
    turn.Apply(r, g, b);
    EXPECT_NEAR(r - y0, -dr, 40);
    EXPECT_NEAR(b - y0, -db, 40);
    EXPECT_NEAR(pv::ExactLuma16(r, g, b), y0, 40);
}

TEST(FillLight, CurveAndThreshold) {
    pv::FillLightSettings s;
    const std::array<uint8_t, 256> c0 = pv::FillCurve8(s);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(c0[size_t(i)], int(std::nearbyint(255.0 * 256 * i / 65535))) << i;
    const std::array<uint8_t, 256> th = pv::FillThresholdTable(true, false);
    EXPECT_EQ(th[0], 255);
    EXPECT_EQ(th[192], 0);
    EXPECT_EQ(th[255], 0);
    // Every strength and option keeps the curve within bytes and lifts the
    // shadows.
    for (int k = 1; k <= 100; k += 9)
        for (int o = 0; o < 8; ++o) {
            s = {k, bool(o & 1), bool(o & 2), bool(o & 4)};
            const auto c = pv::FillCurve8(s);
            const auto e = pv::ExpandFillCurve16(c);
            EXPECT_EQ(e[256 * 10], 256 * c[10]);
            EXPECT_EQ(e[65535], 256 * c[255]);
            if (s.add_contrast) continue;
            EXPECT_GE(c[40], 40) << k << " " << o;
        }
}

// Small pictures, the extremes, a pixel outside the fill mask and a black
// picture.
TEST(FillLight, MaskAndApply) {
    pv::FillLightSettings s{100, true, false, false};
    for (auto [w, h] : std::vector<std::pair<int, int>>{{1, 1}, {2, 3}, {3, 3}, {5, 100}, {109, 109}, {300, 7}}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        for (int o = 0; o < 8; ++o) {
            s = {o == 7 ? 1 : 100, bool(o & 1), bool(o & 2), bool(o & 4)};
            const pv::FillRadii r = pv::FillLightRadii(s, w, h, w, h, 1.0, false);
            EXPECT_GE(r.r1, 0);
            EXPECT_LE(r.r1, std::max(0, (std::min(w, h) - 10) / 2));
            pv::WorkImage img = Noise(w, h, unsigned(o));
            pv::QuickEditSettings q;
            q.fill = s;
            pv::ApplyQuickEdit(pv::QuickEditApply(q, nullptr), img);
        }
    }
    // Black: threshold 255 everywhere, so the mask is 255 everywhere.
    pv::WorkImage black;
    black.Allocate(64, 48);
    s = {50, true, false, false};
    const std::vector<uint8_t> m = pv::BuildFillMask(pv::GrayPlane16(black), 64, 48, s,
                                                     pv::FillLightRadii(s, 64, 48, 64, 48, 1.0, false));
    EXPECT_TRUE(std::all_of(m.begin(), m.end(), [](uint8_t v) { return v == 255; }));
    // White: mask 0, and a pixel with mask 0 keeps its value exactly.
    pv::WorkImage white;
    white.Allocate(64, 48);
    for (int y = 0; y < 48; ++y) std::fill_n(white.Row(y), 64 * 3, uint16_t(65535));
    const pv::WorkImage before = Copy(white);
    pv::QuickEditSettings q;
    q.fill = {100, true, true, true};
    pv::ApplyQuickEdit(pv::QuickEditApply(q, nullptr), white);
    EXPECT_TRUE(Same(before, white));
    // Without a wide map (r2 <= 0) the mask is the small map alone.
    const std::vector<uint8_t> gray(16, 0);
    const std::vector<uint8_t> alone = pv::BuildFillMask(gray, 4, 4, s, pv::FillRadii{1, 0});
    EXPECT_TRUE(std::all_of(alone.begin(), alone.end(), [](uint8_t v) { return v == 255; }));
}

// The preview of the visible area equals the result's high bytes when the
// view shows the picture at 1:1 (look-up stages, saturation and hue).
TEST(QuickEdit, PreviewMatchesResult) {
    const int w = 64, h = 40;
    pv::WorkImage img = Noise(w, h, 3);
    for (int y = 0; y < h; ++y)  // whole bytes, as the display holds them
        for (int x = 0; x < w * 3; ++x) img.Row(y)[x] &= 0xFF00;
    pv::DisplayImage base, shown;
    base.AllocateFor(w, h), shown.AllocateFor(w, h);
    base.SetShape(w, h), shown.SetShape(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * 3; ++x) base.Row(y)[x] = uint8_t(img.Row(y)[x] >> 8);
    pv::QuickEditSettings s;
    s.tone.mode = pv::CurveMode::kCurves;
    s.tone.ranges[0].a = 10, s.tone.ranges[2].c = -8;
    s.saturation = 40, s.hue = 25;
    pv::PreviewQuickEdit(pv::QuickEditPreview(s, nullptr), base, shown, nullptr);
    pv::ApplyQuickEdit(pv::QuickEditApply(s, nullptr), img);
    // The preview works on bytes (saturation amplifies their rounding on
    // strong random colours): a few levels at worst, under one on average.
    int worst = 0;
    double total = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * 3; ++x) {
            const int d = std::abs(int(shown.Row(y)[x]) - (img.Row(y)[x] >> 8));
            worst = std::max(worst, d);
            total += d;
        }
    EXPECT_LE(worst, 8);
    EXPECT_LT(total / (w * h * 3), 1.0);
}

TEST(QuickEditBatch, Options) {
    pv::QuickEditBatch b;
    std::string error;
    EXPECT_TRUE(pv::ParseQuickEditOption("--saturation", "-100", b, error));
    EXPECT_EQ(b.settings.saturation, -100);
    EXPECT_FALSE(pv::ParseQuickEditOption("--saturation", "101", b, error));
    EXPECT_FALSE(pv::ParseQuickEditOption("--hue", "12x", b, error));
    EXPECT_FALSE(pv::ParseQuickEditOption("--fill-light", "-1", b, error));
    EXPECT_FALSE(error.empty());
    // --saturation -100 gives gray pixels of the same luma.
    pv::WorkImage img = Noise(20, 10);
    const pv::WorkImage before = Copy(img);
    pv::RunQuickEditBatch(b, img);
    const uint16_t* p = img.Row(3) + 15;
    const uint16_t* o = before.Row(3) + 15;
    EXPECT_NEAR(p[0], p[2], 1);
    EXPECT_NEAR(p[1], p[2], 1);
    EXPECT_NEAR(p[2], pv::ExactLuma16(o[2], o[1], o[0]), 1);
}
