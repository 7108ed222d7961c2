#include "adjust/pro_color.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "adjust/gray_balance.h"
#include "masks/blend.h"
#include "platform/sys/target_clones.h"

namespace pv::inline adjust {

namespace {

constexpr int kSize = 65536;

inline uint16_t Clamp16(double v) {
    if (!(v > 0.0)) return 0;
    if (v >= 65535.0) return 65535;
    return uint16_t(std::lround(v));
}

// The sRGB-to-XYZ matrix and its inverse.
constexpr float kM[9] = {0.412453f, 0.35758f, 0.180423f, 0.212671f, 0.71516f,
                         0.072169f, 0.019334f, 0.119193f, 0.950227f};
constexpr float kMi[9] = {3.240479f, -1.53715f, -0.498535f, -0.969256f, 1.875992f,
                          0.041556f, 0.055648f, -0.204043f, 1.057311f};

}  // namespace

// ---- control formulas ---------------------------------------------------------

double HueFraction(int hue_slider) {
    double h = double(std::clamp(hue_slider, 0, 220)) / 221.0 + 0.5;
    if (h > 1.0) h -= 1.0;
    return h;
}

double StrengthFraction(int strength_slider) { return double(std::clamp(strength_slider, 0, kStrengthMax)) / 220.0; }

double ProSaturationFactor(int saturation_slider) {
    // At 0 the formula gives tan(0.785) = 0.9992: the neutral position is
    // taken as exactly 1 so that it changes nothing.
    if (saturation_slider == 0) return 1.0;
    const int q = std::clamp(saturation_slider, -80, 80);
    return std::tan(0.785 + double(q) * 0.35 * 3.14 / 180.0);
}

std::array<int, 3> TintColour(double hue_fraction) {
    Hsl c;
    c.h = hue_fraction;
    c.s = 0.999;
    c.l = 0.5;
    return HslToRgb8(c);
}

double GammaOfSlider(int v) { return std::pow(2.2, double(std::clamp(v, -100, 100)) / 75.0); }

// ---- tables -------------------------------------------------------------------

ChannelTables16 ChannelTables16::Identity() {
    ChannelTables16 t;
    for (auto& c : t.rgb) {
        c.resize(kSize);
        for (int v = 0; v < kSize; ++v) c[size_t(v)] = uint16_t(v);
    }
    return t;
}

bool ChannelTables16::IsIdentity() const {
    for (const auto& c : rgb) {
        if (c.size() != size_t(kSize)) return false;
        for (int v = 0; v < kSize; ++v)
            if (c[size_t(v)] != v) return false;
    }
    return true;
}

ChannelTables16 Compose(const ChannelTables16& a, const ChannelTables16& b) {
    ChannelTables16 t;
    for (int c = 0; c < 3; ++c) {
        t.rgb[size_t(c)].resize(kSize);
        for (int v = 0; v < kSize; ++v) t.rgb[size_t(c)][size_t(v)] = b.rgb[size_t(c)][a.rgb[size_t(c)][size_t(v)]];
    }
    return t;
}

ChannelTables16 BuildTintTables(const std::array<int, 3>& tint_rgb, double strength) {
    ChannelTables16 t;
    for (int c = 0; c < 3; ++c) {
        const double f = 1.0 - (1.0 - double(tint_rgb[size_t(c)]) / 255.0) * strength;
        auto& out = t.rgb[size_t(c)];
        out.resize(kSize);
        for (int v = 0; v < kSize; ++v) out[size_t(v)] = Clamp16(std::rint(double(v) * f));
    }
    return t;
}

namespace {

// One selection's curve on x in 0..1.
double SelectionCurve(double x, const RgbSliders& s, RgbMode mode) {
    // Shadows / gamma.
    if (s.gamma != 0) {
        if (mode == RgbMode::kTraditional) {
            // A hard black point: positive values cut, negative lift.
            const double b = double(s.gamma) / 100.0 * 0.2;
            x = b > 0 ? (x - b) / (1.0 - b) : -b + x * (1.0 + b);
        } else {
            x = std::pow(std::clamp(x, 0.0, 1.0), 1.0 / GammaOfSlider(s.gamma));
        }
    }
    x = std::clamp(x, 0.0, 1.0);
    if (s.brightness != 0) {
        const double b = double(s.brightness) / 100.0;
        if (mode == RgbMode::kNormal) x += b * x * (1.0 - x);  // a midtone bump, ends fixed
        else x += b * 0.25;                                              // a plain offset
        x = std::clamp(x, 0.0, 1.0);
    }
    if (s.highlights != 0) {
        const double h = double(s.highlights) / 100.0;
        if (mode == RgbMode::kNormal) x += h * x * x * (1.0 - x);  // monotone, top and bottom fixed
        else x *= 1.0 + h * 0.5;  // the white point moves
        x = std::clamp(x, 0.0, 1.0);
    }
    return x;
}

// Midtone bumps of the balance's own colour controls, per channel.
std::array<double, 3> ColourBumps(const ProColorSettings& s) {
    std::array<double, 3> m{0.0, 0.0, 0.0};
    const double w = double(std::clamp(s.warmth, -100, 100)) / 100.0;
    m[0] += 0.08 * w;
    m[2] -= 0.08 * w;
    if (s.portrait) {  // warmer skin, a little less blue
        m[0] += 0.04;
        m[1] += 0.01;
        m[2] -= 0.02;
    } else if (s.plants) {  // fresher greens
        m[0] -= 0.01;
        m[1] += 0.05;
        m[2] -= 0.01;
    }
    return m;
}

}  // namespace

bool RgbAdjustNeutral(const ProColorSettings& s, bool with_contrast) {
    for (const RgbSliders& r : s.rgb)
        if (!(r == RgbSliders{})) return false;
    if (with_contrast && s.contrast != 0) return false;
    return s.warmth == 0 && !s.portrait && !s.plants;
}

ChannelTables16 BuildRgbAdjustTables(const ProColorSettings& s, bool with_contrast) {
    if (RgbAdjustNeutral(s, with_contrast)) return ChannelTables16::Identity();
    const std::array<double, 3> bumps = ColourBumps(s);
    const bool compensate = s.balance_keep_luminance && !with_contrast;
    const double weights[3] = {0.299, 0.587, 0.114};
    ChannelTables16 t;
    for (auto& c : t.rgb) c.resize(kSize);
    // With no per-channel control the three curves are one: computed once.
    const bool same = s.rgb[1] == RgbSliders{} && s.rgb[2] == RgbSliders{} && s.rgb[3] == RgbSliders{} &&
                      bumps[0] == 0.0 && bumps[1] == 0.0 && bumps[2] == 0.0;
    const int channels = same ? 1 : 3;
    // Each 16-bit input through the curves, computed in double precision.
#pragma omp parallel for schedule(static)
    for (int v = 0; v < kSize; ++v) {
        const double x0 = double(v) / 65535.0;
        const double common = SelectionCurve(x0, s.rgb[0], s.rgb_mode);
        double out[3];
        double shift = 0.0;
        for (int c = 0; c < channels; ++c) {
            double x = SelectionCurve(common, s.rgb[size_t(c + 1)], s.rgb_mode);
            x = std::clamp(x + bumps[size_t(c)] * 4.0 * x * (1.0 - x), 0.0, 1.0);
            out[c] = x;
            shift += weights[c] * (x - common);
        }
        // (With one curve every channel moves alike: no shift to undo.)
        if (same) shift = 0.0;
        for (int c = 0; c < channels; ++c) {
            double x = out[c];
            // "Keep Luminance": the colour sliders move the channels against
            // each other, not the brightness of a gray.
            if (compensate) x = std::clamp(x - shift, 0.0, 1.0);
            if (with_contrast && s.contrast != 0) {
                // An S-curve about the middle; monotone for every value.
                const double k = double(s.contrast) / 100.0 * 0.9;
                x = std::clamp(x - k * std::sin(2.0 * M_PI * x) / (2.0 * M_PI), 0.0, 1.0);
            }
            t.rgb[size_t(c)][size_t(v)] = Clamp16(x * 65535.0);
        }
    }
    if (same) t.rgb[1] = t.rgb[2] = t.rgb[0];
    return t;
}

ChannelTables16 BuildAutoLevelTables(const LevelClip& clip, int amount_percent) {
    const double a = double(std::clamp(amount_percent, 0, 100));
    ChannelTables16 t;
    for (int c = 0; c < 3; ++c) {
        auto& out = t.rgb[size_t(c)];
        out.resize(kSize);
        const double lo = std::trunc(a * clip.low[size_t(c)] / 100.0);
        const double hi = std::trunc(65535.0 - (65535.0 - clip.high[size_t(c)]) * a / 100.0);
        if (hi <= lo || (lo == 0.0 && hi == 65535.0)) {
            for (int v = 0; v < kSize; ++v) out[size_t(v)] = uint16_t(v);
            continue;
        }
        const double scale = 65535.0 / (hi - lo);
        for (int v = 0; v < kSize; ++v) out[size_t(v)] = Clamp16((double(v) - lo) * scale);
    }
    return t;
}

LevelClip MeasureLevelClip(const WorkImage8& analysis, const ChannelTables16& through, bool preserve) {
    LevelClip clip;
    if (analysis.empty()) return clip;
    std::vector<uint64_t> hist(size_t(3) * kSize, 0);
    for (int y = 0; y < analysis.height(); ++y) {
        const uint8_t* p = analysis.Row(y);
        for (int x = 0; x < analysis.width(); ++x, p += 3)
            for (int c = 0; c < 3; ++c)  // the bytes are blue, green, red
                ++hist[size_t(c) * kSize + through.rgb[size_t(c)][size_t(p[2 - c]) * 256]];
    }
    const uint64_t n = analysis.PixelCount();
    const uint64_t clipCount = std::max<uint64_t>(1, uint64_t(double(n) * 0.1 / 100.0));
    for (int c = 0; c < 3; ++c) {
        const uint64_t* h = hist.data() + size_t(c) * kSize;
        uint64_t run = 0;
        int lo = 0;
        for (; lo < kSize - 1; ++lo)
            if ((run += h[lo]) >= clipCount) break;
        run = 0;
        int hi = kSize - 1;
        for (; hi > 0; --hi)
            if ((run += h[hi]) >= clipCount) break;
        clip.low[size_t(c)] = lo;
        clip.high[size_t(c)] = std::max(hi, lo);
    }
    if (preserve) {
        const int lo = *std::min_element(clip.low.begin(), clip.low.end());
        const int hi = *std::max_element(clip.high.begin(), clip.high.end());
        clip.low.fill(lo);
        clip.high.fill(hi);
    }
    return clip;
}

namespace {

// The HSL stage: the tinted pixel's hue and saturation x k at the input's
// lightness (fractions of 65535).
inline void HslPixel(const uint16_t in[3], const uint16_t tinted[3], double k, uint16_t out[3]) {
    const int inMax = std::max({in[0], in[1], in[2]}), inMin = std::min({in[0], in[1], in[2]});
    const double L0 = double(inMax + inMin) / 2.0 / 65535.0;
    int top = 0, bottom = 0;
    for (int c = 1; c < 3; ++c) {
        if (tinted[c] > tinted[top]) top = c;
        if (tinted[c] < tinted[bottom]) bottom = c;
    }
    if (tinted[top] == tinted[bottom]) {
        const uint16_t v = Clamp16(L0 * 65535.0);
        out[0] = out[1] = out[2] = v;
        return;
    }
    const int middle = 3 - top - bottom;
    const double t1 = tinted[top] / 65535.0, m1 = tinted[middle] / 65535.0, b1 = tinted[bottom] / 65535.0;
    const double L1 = (t1 + b1) / 2.0;
    const double H1 = int(tinted[top]) + int(tinted[bottom]) < 65536 ? L1 : 1.0 - L1;
    const double S1 = (t1 - b1) / (2.0 * H1);
    const double C = k * (inMax + inMin < 65536 ? L0 : 1.0 - L0);
    const double c = S1 * C;
    const double J = C / H1;
    out[top] = Clamp16((L0 + c) * 65535.0);
    out[bottom] = Clamp16((L0 - c) * 65535.0);
    out[middle] = Clamp16(((L0 - c) + J * (m1 - b1)) * 65535.0);
}

// Hue of red, green, blue samples in turns (0 for grays).
inline double HueOf(const uint16_t p[3]) {
    const int mx = std::max({p[0], p[1], p[2]}), mn = std::min({p[0], p[1], p[2]});
    if (mx == mn) return 0.0;
    const double d = mx - mn;
    double h;
    if (mx == p[0]) h = (int(p[1]) - int(p[2])) / d + (p[1] < p[2] ? 6.0 : 0.0);
    else if (mx == p[1]) h = (int(p[2]) - int(p[0])) / d + 2.0;
    else h = (int(p[0]) - int(p[1])) / d + 4.0;
    return h / 6.0;
}

}  // namespace


// ---- the pipeline -------------------------------------------------------------------

SharedTables16 ProColorTableCache::RgbAdjust(const ProColorSettings& s, bool with_contrast) {
    // The settings the tables depend on; the colour controls are not.
    ProColorSettings key = s;
    key.hue = kHueDefault;
    key.strength = 0;
    key.saturation = 0;
    key.mode = ProColorMode::kLab;
    key.keep_luminance = true;
    key.exact_luminance = false;
    key.soft_polarizer = false;
    key.fill = FillLightSettings{};
    if (!rgb_ || !(key == rgb_key_) || with_contrast != rgb_contrast_) {
        rgb_ = std::make_shared<const ChannelTables16>(BuildRgbAdjustTables(s, with_contrast));
        rgb_key_ = key;
        rgb_contrast_ = with_contrast;
    }
    return rgb_;
}

SharedTables16 ProColorTableCache::Composed(const SharedTables16& a, const SharedTables16& b) {
    if (!comp_ || a != comp_a_ || b != comp_b_) {
        comp_ = std::make_shared<const ChannelTables16>(Compose(*a, *b));
        comp_a_ = a;
        comp_b_ = b;
    }
    return comp_;
}

ProColorPipeline::ProColorPipeline(const ProColorSettings& s, bool quick, const ChannelTables16& balance) {
    const bool balanced = !balance.rgb[0].empty() && !balance.IsIdentity();
    Init(s, quick, balanced ? std::make_shared<const ChannelTables16>(balance) : nullptr, nullptr);
}

ProColorPipeline::ProColorPipeline(const ProColorSettings& s, bool quick, SharedTables16 balance,
                                   ProColorTableCache* cache) {
    Init(s, quick, std::move(balance), cache);
}

void ProColorPipeline::Init(const ProColorSettings& s, bool quick, SharedTables16 balance,
                            ProColorTableCache* cache) {
    const bool balanced = balance != nullptr;
    const bool rgbOn = !RgbAdjustNeutral(s, quick);
    SharedTables16 rgb;
    if (rgbOn)
        rgb = cache ? cache->RgbAdjust(s, quick) : std::make_shared<const ChannelTables16>(BuildRgbAdjustTables(s, quick));
    if (quick) {
        if (balanced && rgbOn)
            front_tables_ = cache ? cache->Composed(balance, rgb)
                                  : std::make_shared<const ChannelTables16>(Compose(*balance, *rgb));
        else if (balanced) front_tables_ = balance;
        else if (rgbOn) front_tables_ = rgb;
        front_ = balanced || rgbOn;
        fill_ = s.fill.strength != 0;
        if (fill_) {
            fill_settings_ = s.fill;
            fill_curve_ = std::make_shared<const std::vector<uint16_t>>(ExpandFillCurve16(FillCurve8(s.fill)));
        }
    } else {
        if (balanced) front_tables_ = balance;
        front_ = balanced;
        if (rgbOn) back_tables_ = rgb;
        back_ = rgbOn;
    }
    mode_ = s.mode;
    s_ = StrengthFraction(s.strength);
    k_ = ProSaturationFactor(s.saturation);
    hue_ = HueFraction(s.hue);
    keep_luminance_ = s.keep_luminance;
    exact_ = s.exact_luminance;
    soft_ = s.soft_polarizer;
    tint_rgb_ = TintColour(hue_);
    switch (mode_) {
    case ProColorMode::kLab:
        // Without "Keep Luminance" the tinted pixel is the result, and the
        // saturation has no part in it.
        colour_ = s.strength != 0 || (keep_luminance_ && s.saturation != 0);
        break;
    case ProColorMode::kHsl: colour_ = s.strength != 0 || s.saturation != 0; break;
    case ProColorMode::kArtistic:
    case ProColorMode::kPolarizer: colour_ = s.strength != 0; break;
    }
    if (colour_) {
        if (mode_ == ProColorMode::kLab && !keep_luminance_) tint_ = BuildTintTables(tint_rgb_, s_);
        for (int c = 0; c < 3; ++c)
            tint_factor_[size_t(c)] = float(1.0 - (1.0 - double(tint_rgb_[size_t(c)]) / 255.0) * s_);
    }
}

void ProColorPipeline::ColourPixel(uint16_t* p) const {
    // p is blue, green, red.
    const uint16_t in[3] = {p[2], p[1], p[0]};
    uint16_t out[3] = {in[0], in[1], in[2]};
    switch (mode_) {
    case ProColorMode::kLab: {
        const uint16_t t[3] = {tint_.rgb[0][in[0]], tint_.rgb[1][in[1]], tint_.rgb[2][in[2]]};
        // (With "Keep Luminance" the row runs ColourRow.)
        out[0] = t[0], out[1] = t[1], out[2] = t[2];
        break;
    }
    case ProColorMode::kHsl: ColourRow(p, 1); return;
    case ProColorMode::kArtistic: {
        // Every colour drawn towards the tint's hue, the more the more
        // colourful it is; grays stay.
        const int mx = std::max({in[0], in[1], in[2]}), mn = std::min({in[0], in[1], in[2]});
        const double chroma = double(mx - mn) / 65535.0;
        const uint16_t tint16[3] = {uint16_t(tint_rgb_[0] * 257), uint16_t(tint_rgb_[1] * 257),
                                    uint16_t(tint_rgb_[2] * 257)};
        uint16_t target[3];
        HslPixel(in, tint16, k_ * std::min(1.0, chroma * 2.0 + 0.25), target);
        const double w = s_ * std::min(1.0, chroma * 2.0);
        for (int c = 0; c < 3; ++c) out[c] = Clamp16(in[c] + w * (double(target[c]) - in[c]));
        break;
    }
    case ProColorMode::kPolarizer: {
        // Colours near the polarizer's hue (the slider turns it; at its
        // middle the sky's blue) are darkened and deepened; all colours a
        // little.
        const int mx = std::max({in[0], in[1], in[2]}), mn = std::min({in[0], in[1], in[2]});
        const double L0 = double(mx + mn) / 2.0;
        double d = HueOf(in) - std::fmod(hue_ + 0.6, 1.0);
        d -= std::floor(d + 0.5);  // -0.5 .. 0.5 turns
        const double near = mx == mn ? 0.0 : 0.5 + 0.5 * std::cos(2.0 * M_PI * d);
        const double s = s_ * (soft_ ? 0.5 : 1.0);
        const double dark = 1.0 - s * (0.08 + 0.22 * near);
        const double deepen = k_ * (1.0 + s * 0.6 * near);
        const double L1 = L0 * dark;
        for (int c = 0; c < 3; ++c) out[c] = Clamp16(L1 + (in[c] - L0) * deepen * dark);
        break;
    }
    }
    p[0] = out[2];
    p[1] = out[1];
    p[2] = out[0];
}

namespace {

// The colour stages on one chunk of pixels, channels apart (red, green,
// blue inputs and the tinted pixel's values): every read is from a table in
// L1 and the arithmetic runs in vector registers where the processor has
// them. (Plain operators and built-ins only: a library call would not be
// inlined into the clones.)
#define PV_COLOUR_CHUNK PICTAVIO_TARGET_CLONES("arch=x86-64-v4", "arch=x86-64-v3", "default")

// log2 and 2^y of floats in plain arithmetic (relative error near 1e-7),
// so the loops vectorise without table gathers or library calls.
__attribute__((always_inline)) inline float Log2(float x) {
    const uint32_t u = std::bit_cast<uint32_t>(x);
    const int32_t e = int32_t(u >> 23) - 127;
    const float m = std::bit_cast<float>((u & 0x7fffffu) | 0x3f800000u);  // 1 .. 2
    // log2 m on 1 .. 2: a near-minimax polynomial in m - 1 (error 2e-7).
    const float t = m - 1.0f;
    const float p =
        5.64224402e-08f +
        t * (1.44268585f +
             t * (-0.721095768f +
                  t * (0.478176442f +
                       t * (-0.345429337f +
                            t * (0.238041984f + t * (-0.133146927f + t * (0.0494333684f + t * -0.00866569931f)))))));
    return float(e) + p;
}
__attribute__((always_inline)) inline float Exp2(float y) {
    // (y stays above -126 here: no input is darker than 2^-12.)
    const int32_t n = int32_t(y + 127.5f) - 127;  // nearest whole number
    const float f = (y - float(n)) * 0.69314718f;  // -0.35 .. 0.35 in ln units
    const float p =
        1.0f + f * (1.0f + f * (0.5f + f * (1.0f / 6.0f + f * (1.0f / 24.0f + f * (1.0f / 120.0f + f * (1.0f / 720.0f))))));
    return p * std::bit_cast<float>(uint32_t(n + 127) << 23);
}

// Linear light of a 16-bit value, ((v / 65535 + 0.055) / 1.055)^2.4: a
// near-minimax polynomial of degree 11 in u = 2 v / 65535 - 1 (error below
// 3e-7, half a 16-bit step even where the encoding is steepest).
__attribute__((always_inline)) inline float LinearOf(int32_t v) {
    const float u = float(v) * (2.0f / 65535.0f) - 1.0f;
    constexpr float c[12] = {0.214041203f,   0.462791622f,   0.291846365f,   0.0350602120f,
                             -0.00469008694f, 0.00133121887f, -0.000719430565f, 0.000382491853f,
                             0.000180441333f, -0.000151513654f, -0.000241451155f, 0.000168971790f};
    float p = c[11];
    for (int i = 10; i >= 0; --i) p = p * u + c[i];
    return p;
}

// Limits a float to lo..hi (both positive) on its bits: the bits of
// positive floats are in the floats' order, and every negative float's are
// below them. (Whole-number min and max vectorise where float compares with
// their NaN rules would not.)
__attribute__((always_inline)) inline float Limit(float v, float lo, float hi) {
    int32_t u = std::bit_cast<int32_t>(v);
    const int32_t a = std::bit_cast<int32_t>(lo), b = std::bit_cast<int32_t>(hi);
    u = u > a ? u : a;
    u = u < b ? u : b;
    return std::bit_cast<float>(u);
}

// Rounded and limited to 0..65535.
__attribute__((always_inline)) inline int32_t Round16(float v) { return int32_t(Limit(v, 0.0f, 65535.0f) + 0.5f); }

// The 16-bit value of linear light (below 2^-12 it is black).
__attribute__((always_inline)) inline int32_t EncodedOf(float l) {
    l = Limit(l, 1.0f / 4096.0f, 1.0f);
    return Round16((1.055f * Exp2(Log2(l) * (1.0f / 2.4f)) - 0.055f) * 65535.0f);
}

// The square root without a library call: an estimate of 1 / sqrt from the
// float's bits, refined three times (relative error below 1e-6).
__attribute__((always_inline)) inline float SquareRoot(float x) {
    float y = std::bit_cast<float>(0x5f3759dfu - (std::bit_cast<uint32_t>(x) >> 1));
    const float h = 0.5f * x;
    y = y * (1.5f - h * y * y);
    y = y * (1.5f - h * y * y);
    y = y * (1.5f - h * y * y);
    return x * y;
}

// The LAB stage through XYZ (see LabStage).
PV_COLOUR_CHUNK void LabChunk(float k, bool exact,
                              const int32_t* __restrict r, const int32_t* __restrict g, const int32_t* __restrict b,
                              const int32_t* __restrict tr, const int32_t* __restrict tg,
                              const int32_t* __restrict tb, int32_t* __restrict outR, int32_t* __restrict outG,
                              int32_t* __restrict outB, int m) {
    // "Exact Luminance" takes F = k; otherwise F = k x sqrt(Y0 / Y1).
    const float loose = exact ? 0.0f : 1.0f, tight = exact ? 1.0f : 0.0f;
#pragma omp simd
    for (int i = 0; i < m; ++i) {
        const float r0 = LinearOf(r[i]), g0 = LinearOf(g[i]), b0 = LinearOf(b[i]);
        const float r1 = LinearOf(tr[i]), g1 = LinearOf(tg[i]), b1 = LinearOf(tb[i]);
        const float y0 = kM[3] * r0 + kM[4] * g0 + kM[5] * b0;
        const float x1 = kM[0] * r1 + kM[1] * g1 + kM[2] * b1;
        const float y1 = kM[3] * r1 + kM[4] * g1 + kM[5] * b1;
        const float z1 = kM[6] * r1 + kM[7] * g1 + kM[8] * b1;
        // (Every sample has some linear light, even 0: Y1 is never 0.)
        const float root = SquareRoot(y0 / y1);
        const float f = k * (root * loose + tight);
        const float a = y0 - f * y1;
        const float X = a * (1.0f / 1.02f) + f * x1;
        const float Y = y0;
        const float Z = a * (1.0f / 0.847f) + f * z1;
        // Back to linear RGB, then encoded.
        outR[i] = EncodedOf(kMi[0] * X + kMi[1] * Y + kMi[2] * Z);
        outG[i] = EncodedOf(kMi[3] * X + kMi[4] * Y + kMi[5] * Z);
        outB[i] = EncodedOf(kMi[6] * X + kMi[7] * Y + kMi[8] * Z);
    }
}

// The HSL stage (see HslStage), in 16-bit units.
PV_COLOUR_CHUNK void HslChunk(float k, const int32_t* __restrict r, const int32_t* __restrict g,
                              const int32_t* __restrict b, const int32_t* __restrict tr, const int32_t* __restrict tg,
                              const int32_t* __restrict tb, int32_t* __restrict outR, int32_t* __restrict outG,
                              int32_t* __restrict outB, int m) {
#pragma omp simd
    for (int i = 0; i < m; ++i) {
        const int32_t i0 = r[i], i1 = g[i], i2 = b[i];
        const int32_t m01 = i0 > i1 ? i0 : i1, n01 = i0 < i1 ? i0 : i1;
        const int32_t inMax = m01 > i2 ? m01 : i2, inMin = n01 < i2 ? n01 : i2;
        const int32_t t0 = tr[i], t1 = tg[i], t2 = tb[i];
        // The tinted pixel's largest and smallest channel (the first of
        // equal ones), and the one between.
        int32_t top = t1 > t0 ? 1 : 0;
        const int32_t tTop = t1 > t0 ? t1 : t0;
        top = t2 > tTop ? 2 : top;
        const int32_t tMax = t2 > tTop ? t2 : tTop;
        int32_t bottom = t1 < t0 ? 1 : 0;
        const int32_t tBottom = t1 < t0 ? t1 : t0;
        bottom = t2 < tBottom ? 2 : bottom;
        const int32_t tMin = t2 < tBottom ? t2 : tBottom;
        const int32_t tMid = t0 + t1 + t2 - tMax - tMin;
        const int32_t sumIn = inMax + inMin, sumT = tMax + tMin;
        const float L0 = float(sumIn) * 0.5f, L0up = 65535.0f - L0;
        const float L1 = float(sumT) * 0.5f, L1up = 65535.0f - L1;
        // (Selections as arithmetic: the loop keeps no branch. All values
        // are halves of whole numbers, so the sums are exact.)
        const float H1 = L1 + float(sumT >= 65536) * (L1up - L1);
        // A gray tint (t1 = b1) gives S1 = 0 and (m1 - b1) = 0: the pixel
        // becomes L0; h1 only keeps the divisions away from 0 then.
        const float h1 = H1 + float(tMax == tMin);
        const float S1 = float(tMax - tMin) / (2.0f * h1);
        const float C = k * (L0 + float(sumIn >= 65536) * (L0up - L0));
        const float c = S1 * C;
        const float J = C / h1;
        const int32_t hi = Round16(L0 + c), lo = Round16(L0 - c), mid = Round16((L0 - c) + J * float(tMid - tMin));
        outR[i] = top == 0 ? hi : bottom == 0 ? lo : mid;
        outG[i] = top == 1 ? hi : bottom == 1 ? lo : mid;
        outB[i] = top == 2 ? hi : bottom == 2 ? lo : mid;
    }
}

// The tint of one chunk: rint(v x f) per channel.
PV_COLOUR_CHUNK void TintChunk(const float* f, const int32_t* __restrict r, const int32_t* __restrict g,
                               const int32_t* __restrict b, int32_t* __restrict tr, int32_t* __restrict tg,
                               int32_t* __restrict tb, int m) {
    const float fr = f[0], fg = f[1], fb = f[2];
#pragma omp simd
    for (int i = 0; i < m; ++i) {
        tr[i] = int32_t(__builtin_rintf(float(r[i]) * fr));
        tg[i] = int32_t(__builtin_rintf(float(g[i]) * fg));
        tb[i] = int32_t(__builtin_rintf(float(b[i]) * fb));
    }
}

}  // namespace

std::array<uint16_t, 3> LabStage(const std::array<uint16_t, 3>& in, const std::array<uint16_t, 3>& tinted, double k,
                                 bool exact) {
    const int32_t r = in[0], g = in[1], b = in[2], tr = tinted[0], tg = tinted[1], tb = tinted[2];
    int32_t o[3];
    LabChunk(float(k), exact, &r, &g, &b, &tr, &tg, &tb, &o[0], &o[1], &o[2], 1);
    return {uint16_t(o[0]), uint16_t(o[1]), uint16_t(o[2])};
}

std::array<uint16_t, 3> HslStage(const std::array<uint16_t, 3>& in, const std::array<uint16_t, 3>& tinted, double k) {
    const int32_t r = in[0], g = in[1], b = in[2], tr = tinted[0], tg = tinted[1], tb = tinted[2];
    int32_t o[3];
    HslChunk(float(k), &r, &g, &b, &tr, &tg, &tb, &o[0], &o[1], &o[2], 1);
    return {uint16_t(o[0]), uint16_t(o[1]), uint16_t(o[2])};
}

void ProColorPipeline::ColourRow(uint16_t* bgr, int n) const {
    constexpr int kChunk = 256;
    alignas(64) int32_t r[kChunk], g[kChunk], b[kChunk], tr[kChunk], tg[kChunk], tb[kChunk];
    alignas(64) int32_t oR[kChunk], oG[kChunk], oB[kChunk];
    const bool lab = mode_ == ProColorMode::kLab;
    for (int start = 0; start < n; start += kChunk) {
        const int m = std::min(kChunk, n - start);
        uint16_t* p = bgr + size_t(start) * 3;
        for (int i = 0; i < m; ++i) {
            b[i] = p[3 * i];
            g[i] = p[3 * i + 1];
            r[i] = p[3 * i + 2];
        }
        TintChunk(tint_factor_.data(), r, g, b, tr, tg, tb, m);
        if (lab) LabChunk(float(k_), exact_, r, g, b, tr, tg, tb, oR, oG, oB, m);
        else HslChunk(float(k_), r, g, b, tr, tg, tb, oR, oG, oB, m);
        for (int i = 0; i < m; ++i) {
            p[3 * i] = uint16_t(oB[i]);
            p[3 * i + 1] = uint16_t(oG[i]);
            p[3 * i + 2] = uint16_t(oR[i]);
        }
    }
}

void ProColorPipeline::RunRow(uint16_t* bgr, int n, const uint8_t* fill_mask) const {
    if (fill_ && fill_mask) {
        // Each sample mixed with its fill curve value by the mask.
        const uint16_t* fc = fill_curve_->data();
        for (int i = 0; i < n; ++i) {
            const uint32_t w = MaskByteWeight(fill_mask[i]);
            uint16_t* p = bgr + size_t(i) * 3;
            for (int c = 0; c < 3; ++c) p[c] = BlendWeighted(p[c], fc[p[c]], w);
        }
    }
    if (front_) {
        const uint16_t* r = front_tables_->rgb[0].data();
        const uint16_t* g = front_tables_->rgb[1].data();
        const uint16_t* b = front_tables_->rgb[2].data();
        for (int i = 0; i < n; ++i) {
            uint16_t* p = bgr + size_t(i) * 3;
            p[0] = b[p[0]];
            p[1] = g[p[1]];
            p[2] = r[p[2]];
        }
    }
    if (colour_) {
        if ((mode_ == ProColorMode::kLab && keep_luminance_) || mode_ == ProColorMode::kHsl) {
            ColourRow(bgr, n);
        } else {
            for (int i = 0; i < n; ++i) ColourPixel(bgr + size_t(i) * 3);
        }
    }
    if (back_) {
        const uint16_t* r = back_tables_->rgb[0].data();
        const uint16_t* g = back_tables_->rgb[1].data();
        const uint16_t* b = back_tables_->rgb[2].data();
        for (int i = 0; i < n; ++i) {
            uint16_t* p = bgr + size_t(i) * 3;
            p[0] = b[p[0]];
            p[1] = g[p[1]];
            p[2] = r[p[2]];
        }
    }
}

void ProColorPipeline::Run(WorkImage& image) const {
    if (Identity() || image.empty()) return;
    const int h = image.height(), w = image.width();
    const std::vector<uint8_t> mask = fill_ ? FillMaskOf(image, fill_settings_) : std::vector<uint8_t>();
#pragma omp parallel for schedule(dynamic, 16)
    for (int y = 0; y < h; ++y) RunRow(image.Row(y), w, fill_ ? mask.data() + size_t(y) * size_t(w) : nullptr);
}

std::vector<uint8_t> FillMaskOf(const WorkImage& image, const FillLightSettings& s) {
    const int w = image.width(), h = image.height();
    const FillRadii radii = FillLightRadii(s, w, h, w, h, 1.0, false);
    return BuildFillMask(GrayPlane16(image), w, h, s, radii);
}

void ApplyChannelTables(WorkImage& image, const ChannelTables16& t) {
    const int h = image.height(), w = image.width();
    const uint16_t* r = t.rgb[0].data();
    const uint16_t* g = t.rgb[1].data();
    const uint16_t* b = t.rgb[2].data();
#pragma omp parallel for schedule(dynamic, 16)
    for (int y = 0; y < h; ++y) {
        uint16_t* p = image.Row(y);
        for (int x = 0; x < w; ++x, p += 3) {
            p[0] = b[p[0]];
            p[1] = g[p[1]];
            p[2] = r[p[2]];
        }
    }
}

}  // namespace pv::adjust
