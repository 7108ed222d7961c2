// The stages of the quick edit pipeline, shared by the quick edit box and
// the pro colour panel: saturation and hue on luma and two colour
// differences, the smart fill light (its threshold table, fill mask and
// fill curve), and the whole pipeline over a 16-bit picture or the 8-bit
// display. Each stage is skipped at its neutral value, so neutral settings
// leave every sample as it is.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "adjust/tone_curves.h"
#include "document/image.h"
#include "document/view_state.h"
#include "masks/selection.h"

namespace pv::inline adjust {

// ---- saturation and hue -------------------------------------------------------

inline constexpr int kSaturationLimit = 100;  // -100..100
inline constexpr int kHueLimit = 180;         // degrees, -180..180

// tan(0.7853975 x (1 + s / 100)); 10000 at s = 100.
double SaturationFactor(int s);

// The four saturation tables over differences d = -65535..65535.
struct SaturationTables {
    static constexpr int kOffset = 65535;
    std::vector<int32_t> red, blue, green_r, green_b;  // index d + kOffset
    explicit SaturationTables(int s);
    int32_t Red(int d) const { return red[size_t(d + kOffset)]; }
    int32_t Blue(int d) const { return blue[size_t(d + kOffset)]; }
    int32_t GreenR(int d) const { return green_r[size_t(d + kOffset)]; }
    int32_t GreenB(int d) const { return green_b[size_t(d + kOffset)]; }
};

// The hue rotation's seven coefficients in 1/65536 units.
struct HueCoefficients {
    int64_t r_b = 0, cos = 0, b_r = 0, g_b_sin = 0, g_r_cos = 0, g_b_cos = 0, g_r_sin = 0;
    explicit HueCoefficients(int degrees);
};

// Saturation (when s != 0) and hue (when degrees != 0) of one pixel of
// 16-bit red, green, blue, in place. The luma is ExactLuma16, so a gray
// pixel (dR = dB = 0) stays exactly as it is.
struct SatHueStage {
    SatHueStage(int saturation, int hue_degrees);
    bool active() const { return sat_ || hue_; }
    void Apply(int& r, int& g, int& b) const;

private:
    bool sat_ = false, hue_ = false;
    SaturationTables tables_;
    HueCoefficients coef_;
};

// The same on 8-bit values for previews: small tables (differences
// -255..255) of the 16-bit ones' high parts and luma weights of 1/256 that
// add up to 256, so gray stays gray here too.
struct SatHueStage8 {
    SatHueStage8(int saturation, int hue_degrees);
    bool active() const { return sat_ || hue_; }
    void Apply(int& r, int& g, int& b) const;

private:
    bool sat_ = false, hue_ = false;
    std::array<int32_t, 511> red_{}, blue_{}, green_r_{}, green_b_{};
    HueCoefficients coef_;
};

// ---- smart fill light -------------------------------------------------------

inline constexpr int kFillLightLimit = 100;  // strength 0..100

struct FillLightSettings {
    int strength = 0;
    bool softer = true;
    bool add_contrast = false;
    bool wider = false;
    bool operator==(const FillLightSettings&) const = default;
};

// Dark values get 255, falling linearly to 0 at the knee.
std::array<uint8_t, 256> FillThresholdTable(bool softer, bool wider);
// The 256-entry brightening curve and its 65536-entry expansion.
std::array<uint8_t, 256> FillCurve8(const FillLightSettings& s);
std::vector<uint16_t> ExpandFillCurve16(const std::array<uint8_t, 256>& curve);

struct FillRadii {
    int r1 = 0;  // the twice-blurred small map
    int r2 = 0;  // the wide map (0: none)
};
// Radii for a region of w x h of a W x H picture; `scale` (<= 1) is the
// view's reduction for a preview (1 for the whole picture, where the
// region's width limit is (w - 20) / 2). No lower limit is forced on r1:
// the box blur caps any radius to what the plane allows.
FillRadii FillLightRadii(const FillLightSettings& s, int W, int H, int w, int h, double scale, bool preview);

// The fill mask of a gray plane (w x h, packed): threshold, blur A (r1
// twice) and B (r2; without B the mask is A), mask = B x A / 255.
std::vector<uint8_t> BuildFillMask(const std::vector<uint8_t>& gray, int w, int h, const FillLightSettings& s,
                                   const FillRadii& radii);
// The gray plane ((b + g + r) / 3 of the high bytes) of a 16-bit picture.
std::vector<uint8_t> GrayPlane16(const WorkImage& image);

// ---- the pipeline -------------------------------------------------------------

// Every setting the box previews and applies.
struct QuickEditSettings {
    ToneCurveSettings tone;
    int saturation = 0;
    int hue = 0;
    FillLightSettings fill;
    // Change Color: moves the lightness of the selected colour (-100..100);
    // only used with a colour selection.
    int brightness = 0;
    bool operator==(const QuickEditSettings&) const = default;
};

// True when the settings change nothing (and `automatic` is absent).
bool QuickEditNeutral(const QuickEditSettings& s);

// The 16-bit stages of settings, with an automatic balance table composed
// after the curves (`automatic`, red, green, blue 65536 entries, or null).
struct QuickEditApply {
    QuickEditApply(const QuickEditSettings& s, const std::array<std::vector<uint16_t>, 3>* automatic);
    // True when the only work is one look-up per sample.
    bool LookupOnly() const { return !sat_hue.active() && !lum_only && !fill && !brightness; }
    bool Identity() const { return identity; }

    QuickEditSettings settings;
    std::array<std::vector<uint16_t>, 3> tables;  // red, green, blue
    std::vector<uint16_t> lum;                    // with lum_only: shifts the lightness
    bool identity = true;
    bool lum_only = false;
    bool fill = false;
    int brightness = 0;  // 16-bit units
    SatHueStage sat_hue;
    std::vector<uint16_t> fill_curve;
};

// The whole pipeline over the picture, in place. The fill mask is built from
// the picture as it was before the other stages. With `selection` (Change
// Color) saturation, hue and brightness act only through the selection of
// each pixel's colour as it was. Parallel over rows.
void ApplyQuickEdit(const QuickEditApply& a, WorkImage& image, const SelectionTables* selection = nullptr);

// The 8-bit preview of the same pipeline on the display bytes of the
// visible area: `base` in, `shown` out (same shape). `fill_mask` is the fill
// mask of base's pixels (rows as the display, one byte a pixel, packed), or
// null without fill light.
struct QuickEditPreview {
    QuickEditPreview(const QuickEditSettings& s, const std::array<std::array<uint8_t, 256>, 3>* automatic);
    bool Identity() const { return identity; }

    QuickEditSettings settings;
    std::array<std::array<uint8_t, 256>, 3> tables{};
    std::array<uint8_t, 256> lum{};
    bool identity = true;
    bool lum_only = false;
    bool fill = false;
    int brightness = 0;  // 8-bit units
    SatHueStage8 sat_hue;
    std::array<uint8_t, 256> fill_curve{};
};
void PreviewQuickEdit(const QuickEditPreview& p, const DisplayImage& base, DisplayImage& shown,
                      const uint8_t* fill_mask, const SelectionTables* selection = nullptr);
// Change Color's brightness in 16-bit units.
inline int ChangeColorShift(int brightness) { return brightness * 128; }
// The gray plane of the display's visible pixels, rows packed.
std::vector<uint8_t> GrayPlane8(const DisplayImage& base);

}  // namespace pv::adjust
