/*
 * Tests for the Pro Color adjustment: the control formulas, tint tables, the LAB and HSL per-pixel
 * stages against reference values, auto-level tables, ProColorPipeline and ProColorSession. A
 * pipeline is built from settings, a quick flag and auto-level tables; Identity reports whether it
 * would change nothing, and Run changes a WorkImage in place. The session tests check that the
 * preview matches the Done change pixel for pixel at several zooms, the rules the setters keep,
 * quarter turns made while the panel is open, and that an unchanged session records nothing.
 */
#include "adjust/pro_color.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "adjust/pro_color_session.h"
#include "document/view_state.h"
#include "geometry/rotate_flip.h"

namespace {

using namespace pv;

// A picture of smooth gradients with noise: every value range and plenty of
// colours.
WorkImage Photo(int w, int h, uint32_t seed = 7) {
    // Red ramps from 0 across the width and green from 0 down the height, each with up to 1023 of
    // noise and capped at 65535, while blue is random; std::max(1, w - 1) keeps a one-pixel-wide
    // or one-pixel-high picture from dividing by zero.
    WorkImage img;
    img.Allocate(w, h);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint16_t* p = img.Row(y) + 3 * x;
            p[0] = uint16_t(std::min(65535u, uint32_t(x * 65535 / std::max(1, w - 1)) + uint32_t(rng() & 0x3ff)));
            p[1] = uint16_t(std::min(65535u, uint32_t(y * 65535 / std::max(1, h - 1)) + uint32_t(rng() & 0x3ff)));
            p[2] = uint16_t(rng() & 0xffff);
        }
    return img;
}

// The destination is allocated at the source's size before copying.
WorkImage Copy(const WorkImage& src) {
    WorkImage out;
    out.Allocate(src.width(), src.height());
    CopyWorkImage(src, out);
    return out;
}

// Sizes are compared first, and && stops before memcmp when they differ, so memcmp only runs over
// two pictures of the same shape.
bool Same(const WorkImage& a, const WorkImage& b) {
    return a.width() == b.width() && a.height() == b.height() && std::memcmp(a.Bytes8(), b.Bytes8(), a.Bytes()) == 0;
}

// ---- the control formulas and tables ---------------------------------------------

TEST(ProColorTables, ControlFormulas) {
    // ProSaturationFactor gives about 0.3055 at -80 and 3.26 at 80, the factors the LAB test
    // reuses as k. HueFraction adds 0.5 to slider / 221 and wraps past 1: at 220 the sum 1.4955
    // becomes 0.4955, while 110 gives 0.9977 and stays. GammaOfSlider maps 0 to 1 and
    // kRawGammaSlider to 2.2.
    EXPECT_DOUBLE_EQ(ProSaturationFactor(0), 1.0);  // exactly neutral, not tan(0.785)
    EXPECT_NEAR(ProSaturationFactor(-80), 0.3055, 0.001);
    EXPECT_NEAR(ProSaturationFactor(80), 3.26, 0.01);
    EXPECT_NEAR(HueFraction(110), 110.0 / 221.0 + 0.5, 1e-12);
    EXPECT_DOUBLE_EQ(HueFraction(0), 0.5);
    EXPECT_NEAR(HueFraction(220), 220.0 / 221.0 - 0.5, 1e-12);
    EXPECT_DOUBLE_EQ(StrengthFraction(40), 40.0 / 220.0);
    EXPECT_NEAR(GammaOfSlider(kRawGammaSlider), 2.2, 1e-12);
    EXPECT_DOUBLE_EQ(GammaOfSlider(0), 1.0);
}

TEST(ProColorTables, TintColourAndTables) {
    // Hue 0.5 is cyan; at saturation 0.999 its full channels are 254.
    EXPECT_EQ(TintColour(0.5), (std::array<int, 3>{0, 254, 254}));
    EXPECT_EQ(TintColour(HueFraction(110))[0], 254);  // the middle of the slider is red
    // Each tint table entry is rint(v x (1 - (1 - tint / 255) x strength)): at strength 1 a 254
    // channel gives 65535 x 254 / 255 = 65278 and a 0 channel gives 0; at strength 0.5 green 0
    // halves 40000 to 20000 and red 255 keeps it.
    const ChannelTables16 t = BuildTintTables({0, 254, 254}, 1.0);
    EXPECT_EQ(t.rgb[0][65535], 0);
    EXPECT_EQ(t.rgb[1][65535], 65278);  // 65535 x 254 / 255
    EXPECT_EQ(t.rgb[1][1000], uint16_t(std::rint(1000.0 * 254.0 / 255.0)));
    const ChannelTables16 half = BuildTintTables({255, 0, 128}, 0.5);
    EXPECT_EQ(half.rgb[0][40000], 40000);
    EXPECT_EQ(half.rgb[1][40000], 20000);
    EXPECT_EQ(half.rgb[2][40000], uint16_t(std::rint(40000.0 * (1.0 - (1.0 - 128.0 / 255.0) * 0.5))));
    // Strength 0 is the identity over the whole range, the top included.
    EXPECT_TRUE(BuildTintTables({255, 0, 0}, 0.0).IsIdentity());
}

// The LAB stage against the formulas in double precision.
std::array<double, 3> LabReference(const std::array<uint16_t, 3>& in, const std::array<uint16_t, 3>& t, double k,
                                   bool exact) {
    // lin decodes a 16-bit sample with the power curve alone, scaled to 0 to 100. The input
    // supplies the luminance Y0 and the tinted colour supplies X1, Y1 and Z1; the differences 1.02
    // X1 - Y1 and Y1 - 0.847 Z1 are scaled by F, which is k, or k x sqrt(Y0 / Y1) when exact is
    // false, and rebuilt around Y0 before conversion back to clamped sRGB samples.
    auto lin = [](uint16_t v) { return std::pow((v / 65535.0 + 0.055) / 1.055, 2.4) * 100.0; };
    const double r0 = lin(in[0]), g0 = lin(in[1]), b0 = lin(in[2]);
    const double r1 = lin(t[0]), g1 = lin(t[1]), b1 = lin(t[2]);
    const double Y0 = 0.212671 * r0 + 0.71516 * g0 + 0.072169 * b0;
    const double X1 = 0.412453 * r1 + 0.35758 * g1 + 0.180423 * b1;
    const double Y1 = 0.212671 * r1 + 0.71516 * g1 + 0.072169 * b1;
    const double Z1 = 0.019334 * r1 + 0.119193 * g1 + 0.950227 * b1;
    const double F = exact ? k : k * std::sqrt(Y0 / Y1);
    const double X = (Y0 + F * (1.02 * X1 - Y1)) / 102.0;
    const double Y = Y0 / 100.0;
    const double Z = (Y0 - F * (Y1 - 0.847 * Z1)) / 84.7;
    const double lr[3] = {3.240479 * X - 1.53715 * Y - 0.498535 * Z, -0.969256 * X + 1.875992 * Y + 0.041556 * Z,
                          0.055648 * X - 0.204043 * Y + 1.057311 * Z};
    std::array<double, 3> out{};
    for (int c = 0; c < 3; ++c) {
        const double l = std::clamp(lr[c], 0.0, 1.0);
        out[size_t(c)] = std::clamp((1.055 * std::pow(l, 1.0 / 2.4) - 0.055) * 65535.0, 0.0, 65535.0);
    }
    return out;
}

// Every combination of input, tint, factor and exact flag must land within 40 of the
// double-precision reference on each sample; the tints first go through strength-0.6 tables, which
// yield the tinted colour passed to both.
TEST(ProColorTables, LabStageFollowsTheFormulas) {
    const std::array<std::array<uint16_t, 3>, 5> inputs{{{30000, 30000, 30000},
                                                         {60000, 20000, 5000},
                                                         {1000, 40000, 52000},
                                                         {65535, 65535, 65535},
                                                         {9000, 12000, 7000}}};
    const std::array<std::array<int, 3>, 3> tints{{{254, 0, 0}, {0, 254, 254}, {30, 200, 90}}};
    for (const auto& in : inputs)
        for (const auto& tint : tints)
            for (double k : {1.0, 0.3055, 3.26})
                for (bool exact : {false, true}) {
                    const ChannelTables16 t = BuildTintTables(tint, 0.6);
                    const std::array<uint16_t, 3> tinted{t.rgb[0][in[0]], t.rgb[1][in[1]], t.rgb[2][in[2]]};
                    const auto got = LabStage(in, tinted, k, exact);
                    const auto want = LabReference(in, tinted, k, exact);
                    for (int c = 0; c < 3; ++c)
                        EXPECT_NEAR(got[size_t(c)], want[size_t(c)], 40.0)
                            << "in " << in[0] << "," << in[1] << "," << in[2] << " k " << k << " c " << c;
                }
    // The pixel keeps its luminance whatever the tint and the factor.
    auto luminance = [](const std::array<uint16_t, 3>& p) {
        auto lin = [](uint16_t v) { return std::pow((v / 65535.0 + 0.055) / 1.055, 2.4); };
        return 0.212671 * lin(p[0]) + 0.71516 * lin(p[1]) + 0.072169 * lin(p[2]);
    };
    // Luminance is compared in linear light on a 0 to 1 scale, to within 0.002, for factors 0, 0.5
    // and 1.
    for (double k : {0.0, 0.5, 1.0}) {
        const auto out = LabStage({30000, 20000, 15000}, {40000, 10000, 2000}, k, false);
        EXPECT_NEAR(luminance(out), luminance({30000, 20000, 15000}), 0.002) << k;
    }
    // Tinted as the input with k = 1: the input again, within the tables' steps.
    for (const auto& in : inputs) {
        const auto same = LabStage(in, in, 1.0, false);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(same[size_t(c)], in[size_t(c)], 3);
    }
}

TEST(ProColorTables, HslStageValues) {
    // L0 = 0.25; the tint's pure red: hue red, saturation 1 at that lightness.
    EXPECT_EQ(HslStage({32768, 16384, 0}, {65535, 0, 0}, 1.0), (std::array<uint16_t, 3>{32768, 0, 0}));
    // k = 2 doubles the distance from L0 (and clips below 0).
    EXPECT_EQ(HslStage({32768, 16384, 0}, {65535, 0, 0}, 2.0), (std::array<uint16_t, 3>{49152, 0, 0}));
    // A gray tint gives the input's lightness as gray.
    EXPECT_EQ(HslStage({40000, 20000, 0}, {5000, 5000, 5000}, 1.0), (std::array<uint16_t, 3>{20000, 20000, 20000}));
    // Light inputs use 1 - L (max + min at or above 65536).
    const auto light = HslStage({65535, 50000, 40000}, {65535, 50000, 40000}, 1.0);
    // Tinted with itself at k = 1, the light input comes back within 1 per sample.
    EXPECT_NEAR(light[0], 65535, 1);
    EXPECT_NEAR(light[1], 50000, 1);
    EXPECT_NEAR(light[2], 40000, 1);
    // A dark input and a strongly coloured one, tinted with themselves at k = 1, must come back
    // exactly.
    for (const std::array<uint16_t, 3> in : {std::array<uint16_t, 3>{100, 200, 300}, {60000, 1, 30000}}) {
        EXPECT_EQ(HslStage(in, in, 1.0), in);
    }
}

// Amount 0 is the identity and 100 maps each channel's low to 0 and high to 65535; at 50 each clip
// point moves halfway, red's low 1000 to 500 and high 60000 to 62767, so input 1499 now lies above
// the black point.
TEST(ProColorTables, AutoLevelTables) {
    LevelClip clip;
    clip.low = {1000, 2000, 0};
    clip.high = {60000, 65535, 50000};
    EXPECT_TRUE(BuildAutoLevelTables(clip, 0).IsIdentity());
    const ChannelTables16 full = BuildAutoLevelTables(clip, 100);
    EXPECT_EQ(full.rgb[0][1000], 0);
    EXPECT_EQ(full.rgb[0][60000], 65535);
    EXPECT_EQ(full.rgb[2][50000], 65535);
    const ChannelTables16 half = BuildAutoLevelTables(clip, 50);
    EXPECT_EQ(half.rgb[0][500], 0);                   // low' = 500
    EXPECT_EQ(half.rgb[0][62767], 65535);             // high' = 65535 - 5535 / 2
    EXPECT_GT(half.rgb[0][499 + 1000], 0);
}

// ---- identity at the neutral settings, stage by stage ------------------------------

TEST(ProColorPipeline, NeutralSettingsChangeNothingBitForBit) {
    // Default settings are neutral: every mode, RGB mode and quick flag must report Identity and
    // leave the photo's bytes unchanged when run.
    const WorkImage photo = Photo(97, 61);
    const ChannelTables16 none = ChannelTables16::Identity();
    for (bool quick : {false, true})
        for (ProColorMode mode :
             {ProColorMode::kLab, ProColorMode::kHsl, ProColorMode::kArtistic, ProColorMode::kPolarizer}) {
            ProColorSettings s;  // hue 110, strength 0, saturation 0, every slider 0
            s.mode = mode;
            for (RgbMode m : {RgbMode::kNormal, RgbMode::kTraditional, RgbMode::kMixture}) {
                s.rgb_mode = m;
                ProColorPipeline p(s, quick, none);
                EXPECT_TRUE(p.Identity());
                WorkImage w = Copy(photo);
                p.Run(w);
                EXPECT_TRUE(Same(w, photo));
            }
        }
}

// Each control moved off its neutral value changes the picture.
TEST(ProColorPipeline, EveryStageActsOffItsNeutralValue) {
    // Each case edits one or two settings from the default; Identity must turn false and the run
    // must change some byte. The quick flag is set for the gamma, contrast and fill light cases.
    const WorkImage photo = Photo(64, 40);
    const ChannelTables16 none = ChannelTables16::Identity();
    struct Case {
        const char* what;
        bool quick;
        std::function<void(ProColorSettings&)> edit;
    };
    const std::vector<Case> cases = {
        {"lab tint", false, [](ProColorSettings& s) { s.strength = 80; }},
        {"lab saturation", false, [](ProColorSettings& s) { s.saturation = 40; }},
        {"lab without keep luminance", false,
         [](ProColorSettings& s) { s.keep_luminance = false, s.strength = 40; }},
        {"hsl", false, [](ProColorSettings& s) { s.mode = ProColorMode::kHsl, s.saturation = -30; }},
        {"artistic", false, [](ProColorSettings& s) { s.mode = ProColorMode::kArtistic, s.strength = 120; }},
        {"polarizer", false, [](ProColorSettings& s) { s.mode = ProColorMode::kPolarizer, s.strength = 220; }},
        {"gamma", true, [](ProColorSettings& s) { s.rgb[0].gamma = kRawGammaSlider; }},
        {"red brightness", false, [](ProColorSettings& s) { s.rgb[1].brightness = 30; }},
        {"blue highlights traditional", false,
         [](ProColorSettings& s) { s.rgb[3].highlights = -40, s.rgb_mode = RgbMode::kTraditional; }},
        {"contrast", true, [](ProColorSettings& s) { s.contrast = 50; }},
        {"warmth", false, [](ProColorSettings& s) { s.warmth = 60; }},
        {"portrait", false, [](ProColorSettings& s) { s.portrait = true; }},
        {"plants", false, [](ProColorSettings& s) { s.plants = true; }},
        {"fill light", true, [](ProColorSettings& s) { s.fill.strength = 60; }},
    };
    for (const Case& c : cases) {
        ProColorSettings s;
        c.edit(s);
        ProColorPipeline p(s, c.quick, none);
        WorkImage w = Copy(photo);
        p.Run(w);
        EXPECT_FALSE(p.Identity()) << c.what;
        EXPECT_FALSE(Same(w, photo)) << c.what;
    }
}

// Pro Quick Edit's fill light is the quick edit box's, stage for stage; the
// other forms have none.
TEST(ProColorPipeline, FillLightIsTheQuickEditBoxes) {
    // Dark on the left, light on the right: the fill acts on one side only.
    WorkImage photo = Photo(120, 80);
    // The left 60 columns are divided by 8, so the picture has a dark half and a light half. The
    // quick pipeline must match ApplyQuickEdit with the same fill settings byte for byte and
    // change the picture, while the non-quick pipeline with the same fill stays Identity.
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < 60; ++x)
            for (int c = 0; c < 3; ++c) photo.Row(y)[3 * x + c] /= 8;
    for (const FillLightSettings fill : {FillLightSettings{60, true, false, false}, FillLightSettings{100, false, true, true}}) {
        ProColorSettings s;
        s.fill = fill;
        WorkImage pro = Copy(photo);
        ProColorPipeline(s, true, ChannelTables16::Identity()).Run(pro);
        QuickEditSettings q;
        q.fill = fill;
        WorkImage box = Copy(photo);
        ApplyQuickEdit(QuickEditApply(q, nullptr), box);
        EXPECT_TRUE(Same(pro, box)) << fill.strength;
        EXPECT_FALSE(Same(pro, photo)) << fill.strength;
        // Outside Pro Quick Edit the setting has no stage.
        EXPECT_TRUE(ProColorPipeline(s, false, ChannelTables16::Identity()).Identity());
    }
}

// ---- the session: preview equals apply, the controls' rules, quarter turns ------------

// A view of the whole picture at a zoom, as the editor makes one.
ViewState ViewOf(const WorkImage& w, int zoom, int max_w, int max_h) {
    // The request centres on the picture and bounds the display by max_w and max_h; ComputeView
    // fills in the visible area, the display size and the row and column index maps that
    // ExpectPreviewEqualsApply reads.
    ViewState v;
    ViewRequest req;
    req.zoom = zoom;
    req.centre_x = w.width() / 2;
    req.centre_y = w.height() / 2;
    req.image_width = w.width();
    req.image_height = w.height();
    req.max_display_width = max_w;
    req.max_display_height = max_h;
    ComputeView(req, v);
    return v;
}

// The preview renders the view into shown, and Done's change, when it has an apply function, runs
// on a full copy. Each displayed pixel is mapped back through row_index and column_index offset by
// visible_top and visible_left, and its 8-bit samples must equal the high bytes of the applied
// 16-bit ones; mismatches are counted, so each zoom reports one failure at most.
void ExpectPreviewEqualsApply(ProColorSession& s, const WorkImage& photo, int zoom, const char* what) {
    const ViewState v = ViewOf(photo, zoom, 80, 50);
    DisplayImage shown;
    shown.AllocateFor(v.display_columns, v.display_rows);
    s.PreviewFrom(photo, v, shown);
    WorkImage applied = Copy(photo);
    const PictureChange change = s.Done();
    if (change.apply) change.apply(applied);
    int mismatches = 0;
    for (int r = 0; r < v.display_rows; ++r)
        for (int c = 0; c < v.display_columns; ++c) {
            const uint16_t* p = applied.Row(v.visible_top + v.row_index[size_t(r)]) +
                                3 * size_t(v.visible_left + v.column_index[size_t(c)]);
            const uint8_t* d = shown.Row(r) + 3 * c;
            for (int k = 0; k < 3; ++k) mismatches += d[k] != uint8_t(p[k] >> 8);
        }
    EXPECT_EQ(mismatches, 0) << what << " at zoom " << zoom;
}

// analysis is an empty WorkImage8 handed to each session. Each entry and edit is checked at three
// zooms on the same session, so Done is called once per zoom with unchanged settings.
TEST(ProColorSession, PreviewEqualsApplyInEveryForm) {
    const WorkImage photo = Photo(160, 100);
    WorkImage8 analysis;
    struct Case {
        const char* what;
        ProColorEntry entry;
        std::function<void(ProColorSession&)> edit;
    };
    const std::vector<Case> cases = {
        {"filter lab", ProColorEntry::kFilter, [](ProColorSession&) {}},
        {"filter deeper", ProColorEntry::kFilter, [](ProColorSession& s) { s.SetMode(ProColorMode::kHsl); }},
        {"filter artistic", ProColorEntry::kFilter,
         [](ProColorSession& s) { s.SetMode(ProColorMode::kArtistic), s.SetStrength(150); }},
        {"filter polarizer", ProColorEntry::kFilter,
         [](ProColorSession& s) { s.SetMode(ProColorMode::kPolarizer), s.SetHue(30); }},
        {"balance", ProColorEntry::kBalance,
         [](ProColorSession& s) { s.SetStrength(60), s.SetSelection(2), s.SetBrightness(40); }},
        {"balance warm psv", ProColorEntry::kBalance,
         [](ProColorSession& s) { s.SetAlgorithm(2), s.SetPsv(true), s.SetPortrait(true); }},
        {"saturation hsl", ProColorEntry::kSaturation,
         [](ProColorSession& s) { s.SetMode(ProColorMode::kHsl), s.SetSaturation(50); }},
        {"quick raw", ProColorEntry::kQuickEditRaw, [](ProColorSession& s) { s.SetContrast(30); }},
        {"quick fill light", ProColorEntry::kQuickEdit,
         [](ProColorSession& s) { s.SetFillLight(70), s.SetFillWider(true), s.SetStrength(30); }},
        {"quick fill light with contrast", ProColorEntry::kQuickEditRaw,
         [](ProColorSession& s) { s.SetFillLight(100), s.SetFillSofter(false), s.SetFillAddContrast(true); }},
        {"quick auto-color", ProColorEntry::kQuickEdit,
         [](ProColorSession& s) { s.SetAutoColor(true), s.SetSaturation(20), s.SetRgbMode(RgbMode::kMixture); }},
    };
    for (const Case& c : cases) {
        ProColorSession s(c.entry, photo, analysis);
        c.edit(s);
        for (int zoom : {5000, 10000, 23000}) ExpectPreviewEqualsApply(s, photo, zoom, c.what);
    }
}

// Filter starts at strength 40; choosing Polarizer sets strength 220 and hue 110, overriding the
// hue set just before, and moving on to HSL returns strength to 40.
TEST(ProColorSession, ControlRules) {
    const WorkImage photo = Photo(40, 30);
    WorkImage8 analysis;
    ProColorSession filter(ProColorEntry::kFilter, photo, analysis);
    EXPECT_EQ(filter.settings().strength, 40);
    filter.SetHue(20);
    filter.SetMode(ProColorMode::kPolarizer);
    EXPECT_EQ(filter.settings().strength, 220);
    EXPECT_EQ(filter.settings().hue, 110);
    filter.SetMode(ProColorMode::kHsl);
    EXPECT_EQ(filter.settings().strength, 40);

    // Balance starts at auto-levels amount 85; item 3 gives 95 and item 21 gives 5, while item 2
    // is refused and the choice stays 3. Turning plants on clears portrait, brightness 4 snaps to
    // 0, and ZeroColourSliders sets strength back to 0.
    ProColorSession balance(ProColorEntry::kBalance, photo, analysis);
    EXPECT_EQ(balance.AutoLevelsAmount(), 85);
    balance.ChooseAutoLevelsItem(3);
    EXPECT_EQ(balance.AutoLevelsAmount(), 95);
    balance.ChooseAutoLevelsItem(2);  // the separator keeps the choice
    EXPECT_EQ(balance.AutoLevelsItem(), 3);
    balance.ChooseAutoLevelsItem(21);
    EXPECT_EQ(balance.AutoLevelsAmount(), 5);
    balance.SetPortrait(true);
    balance.SetPlants(true);
    EXPECT_FALSE(balance.settings().portrait);
    balance.SetBrightness(4);  // snapped to the middle
    EXPECT_EQ(balance.Brightness(), 0);
    balance.SetStrength(90);
    balance.ZeroColourSliders();
    EXPECT_EQ(balance.settings().strength, 0);

    // The raw quick edit form starts in raw mode at kRawGammaSlider; Reset restores that gamma and
    // the 85 amount after both were changed, and leaving raw mode sets gamma to 0.
    ProColorSession raw(ProColorEntry::kQuickEditRaw, photo, analysis);
    EXPECT_TRUE(raw.RawMode());
    EXPECT_EQ(raw.Gamma(), kRawGammaSlider);
    raw.SetGamma(10);
    raw.ChooseAutoLevelsItem(0);
    raw.Reset();
    EXPECT_EQ(raw.Gamma(), kRawGammaSlider);
    EXPECT_EQ(raw.AutoLevelsAmount(), 85);
    raw.SetRawMode(false);
    EXPECT_EQ(raw.Gamma(), 0);
}

// The panel turns the picture at once; when it ends it turns it back, and
// Accept's change adjusts and turns the picture the panel found.
TEST(ProColorSession, QuarterTurns) {
    const WorkImage original = Photo(30, 20);
    WorkImage8 analysis;
    // presses lists the turns, true for right; accept says whether Done runs; expect is the net
    // turn the accepted change must add; and turned says whether it adds a turn at all.
    struct Case {
        const char* what;
        std::vector<bool> presses;  // true: right
        bool accept;
        RotateFlipKind expect;
        bool turned;
    };
    const std::vector<Case> cases = {
        {"left twice then Cancel", {false, false}, false, RotateFlipKind::kRotate180, false},
        {"one turn then Accept", {true}, true, RotateFlipKind::kRotate90Clockwise, true},
        {"three turns then Accept", {true, true, true}, true, RotateFlipKind::kRotate90CounterClockwise, true},
        {"left twice then Accept", {false, false}, true, RotateFlipKind::kRotate180, true},
        {"right and left then Accept", {true, false}, true, RotateFlipKind::kRotate180, false},
    };
    // The turn callback rotates work itself through QuickEditRotate, so the panel's picture
    // changes at once. The pipeline is copied before Done, and UndoTurns must restore the original
    // whether or not Accept ran; the accepted change, applied to that restored picture, must equal
    // the original run through the copied pipeline and then turned by the net rotation.
    // size_changes follows turned, so a half turn sets it too and right then left leaves it clear.
    for (const Case& c : cases) {
        WorkImage work = Copy(original);
        int count = 0;
        ProColorSession s(ProColorEntry::kQuickEdit, work, analysis, {}, [&](bool right) {
            return QuickEditRotate(work, work, right, &count);
        });
        s.SetGamma(30);
        for (bool right : c.presses) ASSERT_TRUE(s.Turn(right));
        // An odd number of quarter turns swaps width and height.
        if (c.presses.size() % 2 == 1) EXPECT_EQ(work.width(), original.height()) << c.what;
        PictureChange change;
        const ProColorPipeline adjust = s.Pipeline();
        if (c.accept) change = s.Done();
        s.UndoTurns();  // the panel closes
        EXPECT_TRUE(Same(work, original)) << c.what;
        if (!c.accept) continue;
        ASSERT_TRUE(bool(change.apply)) << c.what;
        change.apply(work);
        // Expected: the original adjusted, then turned.
        WorkImage want = Copy(original);
        adjust.Run(want);
        if (c.turned) RotateFlipImageInPlace(want, c.expect);
        EXPECT_EQ(change.size_changes, c.turned) << c.what;
        EXPECT_TRUE(Same(work, want)) << c.what;
    }
}

// Done can be called more than once; with no control moved its change has no apply function, and
// after one move it has one, with the step named "Saturation".
TEST(ProColorSession, NothingChangedRecordsNothing) {
    const WorkImage photo = Photo(20, 20);
    WorkImage8 analysis;
    ProColorSession s(ProColorEntry::kSaturation, photo, analysis);
    EXPECT_FALSE(bool(s.Done().apply));
    s.SetSaturation(10);
    EXPECT_TRUE(bool(s.Done().apply));
    EXPECT_EQ(s.Done().step, "Saturation");
}

}  // namespace
