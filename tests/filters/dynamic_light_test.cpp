/*
 * Tests the dynamic light filter in two layers. The first layer is its lookup tables: percentage
 * blending, 8-bit tone curves expanded to 16 bits, weights by brightness, midtone masks and
 * colour-decrease clamps. The second is full renders on WorkImage pictures: unchanged output at
 * defaults, per-pixel formulas on pictures too small to blur, and edge cases on narrow pictures.
 * The staged LightPreview must give exactly the bits of a fresh RenderLight after each settings
 * change. It recomputes from the stage StageForChange reports. Settings are mostly built by
 * parsing their text form, which is also checked for errors.
 */
#include "filters/dynamic_light.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "filters/light_tables.h"
#include "support/test_support.h"

namespace {

bool SamePixels(const pv::WorkImage& a, const pv::WorkImage& b) {
    // Compares dimensions first, so the byte count taken from a is only used when both images have
    // the same size.
    return a.width() == b.width() && a.height() == b.height() && std::memcmp(a.Bytes8(), b.Bytes8(), a.Bytes()) == 0;
}

pv::WorkImage Copy(const pv::WorkImage& img) {
    pv::WorkImage out;
    // Allocates a picture of the same size before copying into it.
    out.Allocate(img.width(), img.height());
    pv::CopyWorkImage(img, out);
    return out;
}

TEST(LightTables, PercentageTableRows) {
    const pv::PercentageTable& t = pv::PercentageTable::Shared();
    for (int v : {0, 1, 255, 256, 40000, 65535}) {
        EXPECT_EQ(t(255, v), v);
        EXPECT_EQ(t(0, v), 0);
        // Row p scales v by p/255 and truncates. For example, v = 255 at p = 128 gives 128.
        EXPECT_EQ(t(128, v), v * 128 / 255);
    }
    // The first row starts on a 128 KiB boundary.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(t.Row(0)) % (128 * 1024), 0u);
    // The arithmetic form the inner loops use gives every entry of the table.
    for (int p = 0; p < 256; ++p)
        for (int v = 0; v < 65536; ++v) ASSERT_EQ(pv::Percent(uint32_t(p), uint32_t(v)), t(p, v)) << p << " " << v;
}

TEST(LightTables, Curves) {
    const pv::Curve8 identity = pv::HighlightCurve(0);
    for (int k = 0; k < 256; ++k) EXPECT_EQ(identity[size_t(k)], k);
    // Strength 128: values at or below 128 go to 0, 255 stays 255.
    const pv::Curve8 h128 = pv::HighlightCurve(128);
    EXPECT_EQ(h128[128], 0);
    // 255 - 14025/127 = 255 - 110 = 145.
    EXPECT_EQ(h128[200], 255 - (55 * 255) / 127);
    EXPECT_EQ(h128[255], 255);
    // Strength 255 is the limit of the formula (no division by zero).
    const pv::Curve8 h255 = pv::HighlightCurve(255);
    EXPECT_EQ(h255[254], 0);
    EXPECT_EQ(h255[255], 255);
    // Backlight only (strength 0): c[i] = trunc(255 (256 i / 65535)^a).
    const pv::Curve8 back = pv::ShadowCurve(0, 50);
    // The exponent a shrinks as the backlight amount grows.
    const double a = 1.0 - 50.0 / 135.0;
    for (int i : {1, 10, 100, 200, 255})
        EXPECT_EQ(back[size_t(i)], int(255.0 * std::pow(256.0 * i / 65535.0, a))) << i;
    // A positive strength lifts the dark values.
    EXPECT_GT(pv::ShadowCurve(55, 0)[40], 40);
    // Contrast: S-shaped for K > 0, identity-like slope for K = 0.
    const pv::Curve8 flat = pv::ContrastCurve(0);
    EXPECT_EQ(flat[0], 0);
    EXPECT_EQ(flat[255], 254);  // t = 255 / 65535 at i = 255
    const pv::Curve8 s = pv::ContrastCurve(60);
    EXPECT_LT(s[40], flat[40]);
    EXPECT_GT(s[215], flat[215]);
}

TEST(LightTables, ExpandCurve) {
    pv::Curve8 c{};
    for (int k = 0; k < 256; ++k) c[size_t(k)] = k;
    // An identity 8-bit curve spreads to f[v] = v up to 65279. Above that, the last entry
    // saturates at 255 × 256 = 65280.
    const pv::ToneCurve16 f = pv::ExpandCurve(c, 0);
    for (int v : {0, 1, 255, 256, 30000, 65279}) EXPECT_EQ(f[size_t(v)], v);
    EXPECT_EQ(f[65535], 65280);
    const pv::ToneCurve16 g = pv::ExpandCurve(c, 1);  // the shadow expansion runs one step ahead
    EXPECT_EQ(g[0], 1);
    EXPECT_EQ(g[255], 256);
    EXPECT_EQ(g[65300], 65280);
}

TEST(LightTables, WeightTables) {
    // Range 0 gives no weight at any brightness. Range 511 starts at half weight even for black.
    const auto h0 = pv::HighlightWeights(0);
    for (uint8_t w : h0) EXPECT_EQ(w, 0);
    const auto h511 = pv::HighlightWeights(511);
    EXPECT_EQ(h511[0], 128);
    EXPECT_EQ(h511[255], 255);
    const auto h100 = pv::HighlightWeights(100);
    // With range 100, weight starts only above 155 = 255 - 100.
    EXPECT_EQ(h100[154], 0);
    EXPECT_EQ(h100[255], 255);
    const auto s0 = pv::ShadowWeights(0);  // no division by a zero range
    for (uint8_t w : s0) EXPECT_EQ(w, 0);
    const auto s255 = pv::ShadowWeights(255);
    EXPECT_EQ(s255[0], 255);
    // At full shadow range, full weight holds through 158 and then falls to 0 at white.
    EXPECT_EQ(s255[158], 255);
    EXPECT_LT(s255[159], 255);
    EXPECT_EQ(s255[255], 0);
}

TEST(LightTables, MidtonesFollowTheReduction) {
    struct Case {
        int reduction, centre, half;
    } cases[] = {{0, 128, 71}, {100, 28, 21}, {-100, 128, 171}, {127, 5, 8}};
    for (const Case& c : cases) {
        const pv::MidtoneShape shape = pv::MidtoneShapeFor(c.reduction);
        EXPECT_EQ(shape.centre, c.centre) << c.reduction;
        EXPECT_EQ(shape.half_width, c.half) << c.reduction;
    }
    // The table is indexed by the sum of three 8-bit samples, hence the factor 3. At reduction 0
    // it is full from 57 to 199, which is centre 128 ± half-width 71.
    const auto t = pv::MidtoneTable(0);
    EXPECT_EQ(t[3 * 128], 255);
    EXPECT_EQ(t[3 * 199], 255);
    EXPECT_EQ(t[3 * 200], 0);
    EXPECT_EQ(t[3 * 56], 0);
    EXPECT_EQ(t[3 * 57], 255);
}

TEST(LightTables, ColorDecreaseGuards) {
    const pv::ColorDecreaseTables t(255);
    // At full decrease nothing is kept. Take passes its argument through, clamped to 0 and 65535.
    EXPECT_EQ(t.Keep(1000), 0);
    EXPECT_EQ(t.Take(1000), 1000);
    EXPECT_EQ(t.Take(-65536), 0);
    EXPECT_EQ(t.Take(-1), 0);
    EXPECT_EQ(t.Take(131071), 65535);
    // At 0, Keep passes the value through and Take gives nothing.
    const pv::ColorDecreaseTables none(0);
    EXPECT_EQ(none.Keep(1234), 1234);
    EXPECT_EQ(none.Take(1234), 0);
}

TEST(LightRender, DefaultsLeaveThePictureUnchanged) {
    const pv::WorkImage original = pvtest::MakeTestImage(97, 61);
    pv::WorkImage img = Copy(original);
    // Default settings must leave every byte unchanged.
    pv::RenderLight(img, pv::LightSettings{});
    EXPECT_TRUE(SamePixels(img, original));
    // So do moved strengths while their ranges are 0, and backlight without a range.
    pv::LightSettings s;
    s.shadow_strength = 200;
    s.backlight = -40;
    s.highlight_strength = 10;
    s.color_decrease = 200;
    pv::RenderLight(img, s);
    EXPECT_TRUE(SamePixels(img, original));
}

// On a picture too small for any blur each pass is its per-pixel formula.
TEST(LightRender, HighlightPassOnATinyPicture) {
    pv::WorkImage img;
    // At 3 by 2, any positive radius fails the 2r + 2 check. So no mask is blurred and each
    // pixel's weight comes from its own mean.
    img.Allocate(3, 2);
    const uint16_t values[] = {65535, 60000, 50000, 40000, 30000, 20000, 10000, 5000, 1000,
                               64000, 64000, 64000, 100,   200,   300,   52000, 12000, 30000};
    std::memcpy(img.Samples(), values, sizeof(values));
    // Only the range is set, so the highlight curve uses the default strength. The test assumes
    // that default is 128.
    pv::LightSettings s;
    s.highlight_range = 100;
    s.soft_light = false;
    pv::WorkImage out = Copy(img);
    pv::RenderLight(out, s);
    const pv::PercentageTable& pt = pv::PercentageTable::Shared();
    const pv::ToneCurve16 f = pv::ExpandCurve(pv::HighlightCurve(128), 0);
    const auto weights = pv::HighlightWeights(100);
    for (int i = 0; i < 6; ++i) {
        const uint16_t* p = img.Samples() + 3 * i;
        // The mean of the three high bytes picks the weight. Each sample is then blended between
        // itself and its curved value, with weights 255 - m and m.
        const int mean = ((p[0] >> 8) + (p[1] >> 8) + (p[2] >> 8)) / 3;
        const int m = weights[size_t(mean)];
        for (int c = 0; c < 3; ++c) {
            const int want = pt(255 - m, p[c]) + pt(m, f[p[c]]);
            EXPECT_EQ(out.Samples()[3 * i + c], want) << i << " " << c;
        }
    }
    EXPECT_LT(out.Samples()[0], 65535);  // the brightest pixel is pulled down
    // Pixel 4 (samples 100, 200, 300) has a high-byte mean of 0, which is below the 155 threshold.
    // Its weight is 0 and it passes through unchanged.
    EXPECT_EQ(out.Samples()[12], 100);   // the darkest has no weight
}

// Decrease Color 255 with full weight: the luminance follows the curve and
// each sample keeps its difference from the luminance (clamped at the ends).
TEST(LightRender, FullColourDecreaseKeepsTheColourDifference) {
    pv::WorkImage img;
    img.Allocate(2, 2);
    for (int i = 0; i < 4; ++i) {
        img.Samples()[3 * i] = uint16_t(62000 + 500 * i);
        img.Samples()[3 * i + 1] = 64000;
        img.Samples()[3 * i + 2] = 65000;
    }
    pv::WorkImage out = Copy(img);
    pv::LightSettings s;
    s.highlight_range = 511;
    s.highlight_strength = 100;
    s.soft_light = false;
    s.color_decrease = 255;
    pv::RenderLight(out, s);
    const pv::LightLuminance& lum = pv::LightLuminance::Shared();
    const pv::ToneCurve16 f = pv::ExpandCurve(pv::HighlightCurve(100), 0);
    for (int i = 0; i < 4; ++i) {
        const uint16_t* p = img.Samples() + 3 * i;
        // The curve is applied to the luminance, not to each sample. The sample's offset from the
        // luminance is added back before blending.
        const int L = int(lum(p[0], p[1], p[2]));
        const int m = pv::HighlightWeights(511)[size_t(((p[0] >> 8) + (p[1] >> 8) + (p[2] >> 8)) / 3)];
        // Bright pixels at full range must carry most of the weight, or the blend would hide the
        // colour-decrease path.
        ASSERT_GT(m, 200);
        const pv::PercentageTable& pt = pv::PercentageTable::Shared();
        for (int c = 0; c < 3; ++c) {
            const int moved = std::clamp(int(f[size_t(L)]) + p[c] - L, 0, 65535);
            EXPECT_EQ(out.Samples()[3 * i + c], pt(255 - m, p[c]) + pt(m, moved));
        }
    }
}

TEST(LightRender, EveryPassChangesAPhotoLikePicture) {
    const pv::WorkImage original = pvtest::MakeTestImage(160, 120);
    struct Case {
        const char* text;
    } cases[] = {{"highlights=200"},
                 {"shadows=200,mode=soft"},
                 {"shadows=200,mode=normal"},
                 {"shadows=200,mode=sharp,backlight=-30"},
                 {"contrast=60"},
                 {"contrast=-60,strength-reduction=50"}};
    for (const Case& c : cases) {
        pv::LightSettings s;
        std::string error;
        // Each text form must parse, and each must change at least one byte of a 160 by 120 test
        // picture.
        ASSERT_TRUE(pv::ParseLightSettings(c.text, s, error)) << error;
        pv::WorkImage img = Copy(original);
        pv::RenderLight(img, s);
        EXPECT_FALSE(SamePixels(img, original)) << c.text;
    }
}

// Narrow and tiny pictures: every blur radius (the normal shadow mode's
// diagonal + 2 included) is capped to the plane, and the render stays inside it.
TEST(LightRender, NarrowAndTinyPicturesStayInside) {
    for (auto [w, h] : {std::pair{8, 200}, std::pair{200, 8}, std::pair{1, 1}, std::pair{3, 50}, std::pair{60, 60}}) {
        for (const char* text : {"shadows=200,mode=normal,highlights=300,contrast=50", "shadows=200,mode=soft",
                                 "shadows=200,mode=sharp,contrast=-40"}) {
            pv::LightSettings s;
            std::string error;
            ASSERT_TRUE(pv::ParseLightSettings(text, s, error));
            pv::WorkImage img = pvtest::MakeTestImage(w, h);
            // Only the size is checked. The run has to finish without reading or writing outside
            // the plane, even when the 1 by 1 picture leaves every radius at 0.
            pv::RenderLight(img, s);
            EXPECT_EQ(img.width(), w);
        }
    }
}

// The staged preview gives what a fresh render of the region gives, whatever
// stage a change starts from.
TEST(LightPreview, StagesMatchAFreshRender) {
    const pv::WorkImage region = pvtest::MakeTestImage(120, 90, false, 5);
    // The radii are derived for a 400 by 300 image and scaled by 0.3. The fresh render uses the
    // same radii, so the preview region matches it.
    const pv::LightRadii radii = pv::LightRadii::ForImage(400, 300).Scaled(0.3);
    pv::LightPreview preview;
    preview.SetRegion(Copy(region), radii);
    pv::LightSettings s;
    s.highlight_range = 150;
    s.shadow_range = 120;
    s.contrast_amount = 30;
    // kAll fills every stage before the single-step updates.
    preview.Update(s, pv::LightStage::kAll);
    const std::vector<std::pair<std::string, pv::LightStage>> steps = {
        {"contrast=-20", pv::LightStage::kContrast},      {"strength-reduction=40", pv::LightStage::kContrast},
        {"backlight=30", pv::LightStage::kShadows},       {"mode=normal", pv::LightStage::kShadows},
        {"highlight-strength=60", pv::LightStage::kHighlights}, {"decrease-color=90", pv::LightStage::kAll}};
    for (const auto& [text, stage] : steps) {
        pv::LightSettings next = s;
        std::string error;
        ASSERT_TRUE(pv::ParseLightSettings(text, next, error));
        // Each change must map to the earliest stage it affects. A contrast or strength-reduction
        // change reruns only contrast, while a change to backlight or mode reruns shadows and
        // everything after.
        EXPECT_EQ(pv::StageForChange(s, next, false), stage) << text;
        preview.Update(next, pv::StageForChange(s, next, false));
        pv::WorkImage fresh = Copy(region);
        pv::RenderLight(fresh, next, radii);
        EXPECT_TRUE(SamePixels(preview.Result(), fresh)) << text;
        s = next;
    }
    pv::LightSettings a, b;
    b.color_decrease = 5;
    // With the last argument true, a colour-decrease change only reaches the contrast stage. With
    // false, as in the steps above, it reaches kAll.
    EXPECT_EQ(pv::StageForChange(a, b, true), pv::LightStage::kContrast);
}

// The shadow and contrast stages keep their masks while only a strength or an
// amount moves; switching a pass off and on, or moving a range, the mode or
// the reduction, must not leave stale masks.
TEST(LightPreview, SliderMovesMatchAFreshRender) {
    const pv::WorkImage region = pvtest::MakeTestImage(97, 64, false, 9);
    const pv::LightRadii radii = pv::LightRadii::ForImage(300, 200).Scaled(0.33);
    pv::LightPreview preview;
    preview.SetRegion(Copy(region), radii);
    pv::LightSettings s;
    s.shadow_range = 140;
    s.contrast_amount = 35;
    preview.Update(s, pv::LightStage::kAll);
    // The sequence switches contrast and shadows off and back on, and moves ranges, mode,
    // reduction and backlight between strength-only moves. A mask kept from a stale state would
    // show up as a mismatch.
    for (const char* text : {"contrast=-20", "contrast=0", "contrast=25", "strength-reduction=-30", "contrast=60",
                             "decrease-color=40", "contrast=61", "backlight=30", "shadow-strength=10",
                             "mode=soft", "backlight=-20", "shadows=60", "backlight=-21", "shadows=0",
                             "backlight=5", "shadows=140", "mode=sharp", "highlights=200", "backlight=6"}) {
        pv::LightSettings next = s;
        std::string error;
        ASSERT_TRUE(pv::ParseLightSettings(text, next, error));
        preview.Update(next, pv::StageForChange(s, next, false));
        pv::WorkImage fresh = Copy(region);
        pv::RenderLight(fresh, next, radii);
        EXPECT_TRUE(SamePixels(preview.Result(), fresh)) << text;
        s = next;
    }
}

TEST(LightSettingsText, Errors) {
    pv::LightSettings s;
    std::string error;
    for (const char* bad : {"shadows", "shadows=300", "nonsense=1", "mode=fuzzy", "contrast=1x", "soft-light=maybe",
                            "highlights=-1"}) {
        // Every malformed or out-of-range input must fail and leave a message.
        EXPECT_FALSE(pv::ParseLightSettings(bad, s, error)) << bad;
        EXPECT_FALSE(error.empty());
    }
    // A valid string sets each named field: off reads as false, and 511 and 255 are accepted at
    // their upper limits.
    EXPECT_TRUE(pv::ParseLightSettings("highlights=511,soft-light=off,decrease-color=255", s, error));
    EXPECT_EQ(s.highlight_range, 511);
    EXPECT_FALSE(s.soft_light);
    EXPECT_EQ(s.color_decrease, 255);
}

}  // namespace
