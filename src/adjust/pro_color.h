// The pro colour functions without their window: Photograph Filter & Tint,
// Pro (Auto) Color Balance, Pro Saturation and Pro Quick Edit (also in raw
// mode). Settings in, tables and a per-pixel pipeline out; the preview runs
// the very same pipeline on 16-bit samples of the visible area as the whole
// picture gets at Accept, so the two agree pixel for pixel.
//
// The pipeline (ProColorPipeline::Run):
//   1. the per-channel 16-bit "front" tables: the measured balance, then the
//      automatic levels; in Pro Quick Edit also the RGB adjustment (gamma,
//      brightness, highlights, contrast, raw gamma) composed after them;
//   2. the colour stage: the tint (hue and strength) with the saturation,
//      through CIE XYZ ("Normal Color", LAB), in HSL ("Deeper Color"), or the
//      filter's "Artistic Color" and "Polarizer" types;
//   3. outside Pro Quick Edit, the RGB adjustment tables after the colour.
// Every stage at its neutral settings is skipped, so the neutral settings
// leave the picture unchanged bit for bit.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "adjust/quick_edit_stages.h"
#include "document/image.h"

namespace pv::inline adjust {

// ---- settings ---------------------------------------------------------------

enum class ProColorFunction { kFilter = 0, kBalance = 1, kSaturation = 2 };

// The colour stage: "Normal Color" (LAB), "Deeper Color" (HSL), and the
// photograph filter's own two types.
enum class ProColorMode { kLab = 0, kHsl = 1, kArtistic = 2, kPolarizer = 3 };

// How the RGB adjustment sliders act: "Normal" (curves), "Traditional"
// (hard settings: black point, offset, white point) or the mixture
// (traditional with the shadows kept on the gamma curve).
enum class RgbMode { kNormal = 0, kTraditional = 1, kMixture = 2 };

// One selection of the RGB adjustment ("RGB", "Red", "Green", "Blue").
struct RgbSliders {
    int gamma = 0;       // Shadows / Gamma, -100..100
    int brightness = 0;  // midtones, -100..100
    int highlights = 0;  // -100..100
    bool operator==(const RgbSliders&) const = default;
};

inline constexpr int kHueDefault = 110;
inline constexpr int kStrengthFilterDefault = 40;
inline constexpr int kStrengthMax = 220;
// The Gamma slider's reset value in raw mode: a gamma of 2.20.
inline constexpr int kRawGammaSlider = 75;

struct ProColorSettings {
    // Colour controls.
    int hue = kHueDefault;      // 0..220
    int strength = 0;           // 0..220
    int saturation = 0;         // -80..80
    ProColorMode mode = ProColorMode::kLab;
    bool keep_luminance = true;    // the filter's "Keep Luminance"
    bool exact_luminance = false;  // "Exact Luminance"
    bool soft_polarizer = false;   // "Soft Polarizer"

    // RGB adjustment: index 0 "RGB", 1 red, 2 green, 3 blue.
    std::array<RgbSliders, 4> rgb{};
    int contrast = 0;  // -100..100 (Pro Quick Edit)
    RgbMode rgb_mode = RgbMode::kNormal;
    bool balance_keep_luminance = true;  // the balance's "Keep Luminance"
    int warmth = 0;                      // the balance's more-options slider, -100..100
    bool portrait = false;
    bool plants = false;
    // Pro Quick Edit's Smart Fill Light (the quick edit box's), first of
    // all stages, on the picture as it stands.
    FillLightSettings fill;

    bool operator==(const ProColorSettings&) const = default;
};

// ---- the formulas of the colour controls -------------------------------------

// Hue fraction h = v / 221 + 0.5, less 1 when above 1.
double HueFraction(int hue_slider);
// Strength s = v / 220.
double StrengthFraction(int strength_slider);
// Saturation factor k = tan(0.785 + Q x 0.35 x 3.14 / 180); exactly 1 at Q = 0.
double ProSaturationFactor(int saturation_slider);

// The tint colour: hue h at HSL saturation 0.999 and lightness 0.5, 8-bit.
std::array<int, 3> TintColour(double hue_fraction);

// ---- tables ---------------------------------------------------------------------

// Three 16-bit tables (red, green, blue), 65,536 entries each.
struct ChannelTables16 {
    std::array<std::vector<uint16_t>, 3> rgb;
    static ChannelTables16 Identity();
    bool IsIdentity() const;
};

// b after a: out[c][v] = b[c][a[c][v]].
ChannelTables16 Compose(const ChannelTables16& a, const ChannelTables16& b);

// The tint tables: rint(v x f_c), f_c = 1 - (1 - c / 255) x s for the tint
// colour's channel value c; red, green, blue.
ChannelTables16 BuildTintTables(const std::array<int, 3>& tint_rgb, double strength);

// The RGB adjustment of the settings as per-channel tables (identity when
// every slider is 0 and neither "Portrait" nor "Plants" is checked).
// `with_contrast`: Pro Quick Edit's Contrast slider is part of it.
ChannelTables16 BuildRgbAdjustTables(const ProColorSettings& s, bool with_contrast);
bool RgbAdjustNeutral(const ProColorSettings& s, bool with_contrast);

// The gamma a Gamma slider value stands for: 2.20 ^ (v / 75) (1 at 0, 2.20
// at the raw mode's 75).
double GammaOfSlider(int v);

// The automatic levels: clip points of each channel (or, "Psv", of all
// channels together) scaled to `amount` percent, as in the gray point
// panel: low' = amount x low / 100, high' = 65535 - (65535 - high) x
// amount / 100, a straight line from (low', 0) to (high', 65535).
struct LevelClip {
    std::array<int, 3> low{0, 0, 0};
    std::array<int, 3> high{65535, 65535, 65535};
};
ChannelTables16 BuildAutoLevelTables(const LevelClip& clip, int amount_percent);
// Clip points (0.1 % at each end) of 65,536-bin channel histograms of the
// 8-bit analysis picture passed through `through` (x 256, then the table).
// With `preserve` the three channels share the lowest low and highest high.
LevelClip MeasureLevelClip(const WorkImage8& analysis, const ChannelTables16& through, bool preserve);

// ---- the pipeline -------------------------------------------------------------

using SharedTables16 = std::shared_ptr<const ChannelTables16>;

// The tables a panel keeps between rebuilds of its pipeline, so that a
// control rebuilds only the tables it feeds: the RGB adjustment (for the
// settings it depends on) and its composition with the balance.
class ProColorTableCache {
public:
    SharedTables16 RgbAdjust(const ProColorSettings& s, bool with_contrast);
    // b after a, kept while both stay the same tables.
    SharedTables16 Composed(const SharedTables16& a, const SharedTables16& b);

private:
    ProColorSettings rgb_key_;
    bool rgb_contrast_ = false;
    SharedTables16 rgb_, comp_a_, comp_b_, comp_;
};

// Everything a run needs, built from the settings once per change.
class ProColorPipeline {
public:
    // `quick`: Pro Quick Edit (RGB adjustment before the colour stage, with
    // Contrast). `balance`: the measured balance composed with the automatic
    // levels (identity when none is in force).
    ProColorPipeline(const ProColorSettings& s, bool quick, const ChannelTables16& balance);
    // The same with the balance shared (null: none in force) and the tables
    // taken from `cache` where they are still good.
    ProColorPipeline(const ProColorSettings& s, bool quick, SharedTables16 balance, ProColorTableCache* cache);

    // True when nothing would change.
    bool Identity() const { return !front_ && !colour_ && !back_ && !fill_; }
    bool HasColourStage() const { return colour_; }
    // The fill light needs the fill mask of the picture (FillMaskOf).
    bool HasFillLight() const { return fill_; }
    const FillLightSettings& FillLight() const { return fill_settings_; }

    // One row of n pixels, blue-green-red 16-bit samples, in place;
    // `fill_mask` the row's fill mask values (with the fill light).
    void RunRow(uint16_t* bgr, int n, const uint8_t* fill_mask = nullptr) const;
    // The whole picture, parallel over rows (the fill mask built from it).
    void Run(WorkImage& image) const;

private:
    void Init(const ProColorSettings& s, bool quick, SharedTables16 balance, ProColorTableCache* cache);
    void ColourPixel(uint16_t* p) const;
    // The LAB (with "Keep Luminance") and HSL stages over a row.
    void ColourRow(uint16_t* bgr, int n) const;

    bool front_ = false, colour_ = false, back_ = false, fill_ = false;
    FillLightSettings fill_settings_;
    std::shared_ptr<const std::vector<uint16_t>> fill_curve_;
    SharedTables16 front_tables_, back_tables_;
    ChannelTables16 tint_;  // "Normal Color" without "Keep Luminance"
    std::array<float, 3> tint_factor_{1.0f, 1.0f, 1.0f};  // the tint's factor per channel
    ProColorMode mode_ = ProColorMode::kLab;
    bool keep_luminance_ = true, exact_ = false;
    double k_ = 1.0, s_ = 0.0, hue_ = 0.0;
    std::array<int, 3> tint_rgb_{};
    bool soft_ = false;
};

// The single stages, for tests and benchmarks. Samples are red, green, blue
// 16-bit values; `tinted` the tint tables' result for them.
std::array<uint16_t, 3> LabStage(const std::array<uint16_t, 3>& in, const std::array<uint16_t, 3>& tinted, double k,
                                 bool exact);
std::array<uint16_t, 3> HslStage(const std::array<uint16_t, 3>& in, const std::array<uint16_t, 3>& tinted, double k);

// The fill light's mask of a whole picture (one byte a pixel, rows packed),
// as the quick edit box builds it at Accept.
std::vector<uint8_t> FillMaskOf(const WorkImage& image, const FillLightSettings& s);

// Passes every pixel of `image` through three tables (the plain pass the
// colour stage is measured against).
void ApplyChannelTables(WorkImage& image, const ChannelTables16& t);

}  // namespace pv::adjust
