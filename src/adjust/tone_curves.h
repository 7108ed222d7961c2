// Colour curves and the colour toner: per tone range (low, mid, high) a
// parametric curve per channel, composed into one table per channel, with
// "Snap Midtones", "Keep Luminance" and a luminance curve.
//
// Every builder writes only inside its table, whatever the parameter, and a
// range whose parameter is 0 is skipped, so neutral settings give the
// identity bit for bit.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace pv::inline adjust {

// Luma of 16-bit red, green, blue with weights 0.299, 0.587, 0.114 in units
// of 1/65536 that add up to exactly 65536, so a gray pixel's luma is its
// value (the luminance weight tables' 16-bit filling reads high bytes only
// and puts a gray 0x8000 two levels low).
// The sum reaches 65536 x 65535 + 32768, so it is taken unsigned.
inline int ExactLuma16(int r, int g, int b) {
    return int((19595u * uint32_t(r) + 38470u * uint32_t(g) + 7471u * uint32_t(b) + 32768u) >> 16);
}

// Tone ranges.
inline constexpr int kLowTones = 0, kMidTones = 1, kHighTones = 2;
// The curve sliders run -100..100. The low and high range curves take
// e = -30..30 (further out the gamma would turn negative): their parameter
// is the slider value x 3 / 10; the mid arch takes the value itself.
inline constexpr int kRangeCurveLimit = 30;
inline constexpr int kMidCurveLimit = 100;
inline constexpr int kTonerHueLimit = 100;
inline constexpr int kTonerStrengthLimit = 100;

enum class CurveMode : int { kNone = 0, kToner = 1, kCurves = 2 };

struct ToneRange {
    int a = 0, b = 0, c = 0;         // colour parameters (Color Curves mode)
    int l = 0;                       // luminance curve parameter
    int hue = 0, strength = 0;       // toner controls (Color Toner mode)
    bool operator==(const ToneRange&) const = default;
};

struct ToneCurveSettings {
    CurveMode mode = CurveMode::kNone;
    std::array<ToneRange, 3> ranges{};
    bool snap = true;
    bool keep_luminance = false;
    bool luminance_only = false;
    bool operator==(const ToneCurveSettings&) const = default;
};

// The toner's two colour parameters from its hue and strength.
void TonerParameters(int hue, int strength, int* a, int* b);
// Red, green and blue parameters of range k in the settings' mode; the low
// and high ranges scaled by 3 / 10 and limited to +-kRangeCurveLimit.
std::array<int, 3> ChannelParameters(const ToneCurveSettings& s, int range);

// The gamma of the low (range 0) or high (range 2) curve for parameter e.
double RangeGamma(int range, int e);

// Single range curves. 16-bit tables hold 65536 entries, 8-bit ones 256.
void LowCurve16(int e, uint16_t* out);
void HighCurve16(int e, uint16_t* out);
void LowCurve8(int e, uint8_t* out);
void HighCurve8(int e, uint8_t* out);
// The cosine arch along the diagonal, amplitude `amplitude` (e x 256 for
// the 16-bit table, e for the 8-bit one). The top entry is the table's top
// (65535 or 255). Every index is checked: points the arch throws outside the
// table are dropped, heights are clamped, and entries it never reaches take
// the value of the entry before them.
void MidArch16(double amplitude, uint16_t* out);
void MidArch8(double amplitude, uint8_t* out);
// Snap Midtones on a low or high range curve: pulled back half way to the
// diagonal at the middle by an arch (no change when already there).
void SnapMidtones16(uint16_t* curve);
void SnapMidtones8(uint8_t* curve);

// One range's curve for parameter e (0 gives the identity).
void RangeCurve16(int range, int e, bool snap, uint16_t* out);
void RangeCurve8(int range, int e, bool snap, uint8_t* out);

// The composed tables: per colour channel (red, green, blue) Low(Mid(High)),
// then Keep Luminance, then the luminance curve unless it is applied to the
// lightness ("Luminance Only"), which the caller then does with `lum`.
struct ToneTables16 {
    std::array<std::vector<uint16_t>, 3> rgb;  // 65536 entries each
    std::vector<uint16_t> lum;                 // the luminance curve
    bool colour_identity = true;               // rgb is the identity
    bool lum_identity = true;                  // lum is the identity
};
struct ToneTables8 {
    std::array<std::array<uint8_t, 256>, 3> rgb{};
    std::array<uint8_t, 256> lum{};
    bool colour_identity = true;
    bool lum_identity = true;
};
ToneTables16 BuildToneTables16(const ToneCurveSettings& s);
ToneTables8 BuildToneTables8(const ToneCurveSettings& s);

// True when every parameter that reaches a curve is 0.
bool ToneNeutral(const ToneCurveSettings& s);

// Keep Luminance on 8-bit tables (the 8-bit luminance weights): for every
// input i each output moves by i - Y(outputs).
void KeepLuminance8(std::array<std::array<uint8_t, 256>, 3>& rgb);
// The same on 16-bit tables with exact 16-bit weights (a gray input keeps
// its value exactly when the tables leave it gray).
void KeepLuminance16(std::array<std::vector<uint16_t>, 3>& rgb);

}  // namespace pv::adjust
