#include "adjust/pro_color.h"

#include <algorithm>
#include <cmath>

#include "adjust/gray_balance.h"
#include "platform/sys/target_clones.h"

namespace pv {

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

// Full-size tables of the whole-picture pass: linear light of every 16-bit
// value, and the 16-bit value of linear light indexed by its square root in
// steps of 1/65536 (so the dark end keeps its precision).
struct LabTables {
    std::vector<float> lin;    // 65,536
    std::vector<int32_t> enc;  // 65,537
    LabTables() : lin(kSize), enc(kSize + 1) {
        for (int v = 0; v < kSize; ++v) lin[size_t(v)] = float(std::pow((double(v) / 65535.0 + 0.055) / 1.055, 2.4));
        for (int i = 0; i <= kSize; ++i) {
            const double sq = double(i) / 65536.0;
            enc[size_t(i)] = Clamp16((1.055 * std::pow(sq * sq, 1.0 / 2.4) - 0.055) * 65535.0);
        }
    }
    static const LabTables& Get() {
        static const LabTables t;
        return t;
    }
};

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
    // Each 16-bit input through the curves, computed in double precision.
    for (int v = 0; v < kSize; ++v) {
        const double x0 = double(v) / 65535.0;
        const double common = SelectionCurve(x0, s.rgb[0], s.rgb_mode);
        double out[3];
        double shift = 0.0;
        for (int c = 0; c < 3; ++c) {
            double x = SelectionCurve(common, s.rgb[size_t(c + 1)], s.rgb_mode);
            x = std::clamp(x + bumps[size_t(c)] * 4.0 * x * (1.0 - x), 0.0, 1.0);
            out[c] = x;
            shift += weights[c] * (x - common);
        }
        for (int c = 0; c < 3; ++c) {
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

std::array<uint16_t, 3> HslStage(const std::array<uint16_t, 3>& in, const std::array<uint16_t, 3>& tinted, double k) {
    std::array<uint16_t, 3> out{};
    HslPixel(in.data(), tinted.data(), k, out.data());
    return out;
}

// ---- the pipeline -------------------------------------------------------------------

ProColorPipeline::ProColorPipeline(const ProColorSettings& s, bool quick, const ChannelTables16& balance) {
    const bool balanced = !balance.rgb[0].empty() && !balance.IsIdentity();
    const bool rgbOn = !RgbAdjustNeutral(s, quick);
    const ChannelTables16 rgb = rgbOn ? BuildRgbAdjustTables(s, quick) : ChannelTables16{};
    if (quick) {
        if (balanced && rgbOn) front_tables_ = Compose(balance, rgb);
        else if (balanced) front_tables_ = balance;
        else if (rgbOn) front_tables_ = rgb;
        front_ = balanced || rgbOn;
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
    if (colour_) tint_ = BuildTintTables(tint_rgb_, s_);
    if (colour_ && mode_ == ProColorMode::kLab && keep_luminance_) {
        // The tinted samples' linear light, one read each.
        const std::vector<float>& lin = LabTables::Get().lin;
        for (int c = 0; c < 3; ++c) {
            tinted_linear_[size_t(c)].resize(kSize);
            for (int v = 0; v < kSize; ++v)
                tinted_linear_[size_t(c)][size_t(v)] = lin[tint_.rgb[size_t(c)][size_t(v)]];
        }
    }
}

void ProColorPipeline::ColourPixel(uint16_t* p) const {
    // p is blue, green, red.
    const uint16_t in[3] = {p[2], p[1], p[0]};
    uint16_t out[3] = {in[0], in[1], in[2]};
    switch (mode_) {
    case ProColorMode::kLab: {
        const uint16_t t[3] = {tint_.rgb[0][in[0]], tint_.rgb[1][in[1]], tint_.rgb[2][in[2]]};
        if (!keep_luminance_) {
            out[0] = t[0], out[1] = t[1], out[2] = t[2];
        } else {
            LabRow(p, 1);
            return;
        }
        break;
    }
    case ProColorMode::kHsl: {
        const uint16_t t[3] = {tint_.rgb[0][in[0]], tint_.rgb[1][in[1]], tint_.rgb[2][in[2]]};
        HslPixel(in, t, k_, out);
        break;
    }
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

// One chunk of pixels, channels apart: the reads are gathers and the
// arithmetic runs in vector registers where the processor has them.
PICTAVIO_TARGET_CLONES("arch=x86-64-v3", "default") __attribute__((optimize("no-math-errno"))) void LabChunk(
    const float* L, const float* T0, const float* T1, const float* T2, const int32_t* E, float k, bool exact,
    const int32_t* __restrict r, const int32_t* __restrict g, const int32_t* __restrict b, int32_t* __restrict outR,
    int32_t* __restrict outG, int32_t* __restrict outB, int m) {
    // "Exact Luminance" takes F = k; otherwise F = k x sqrt(Y0 / Y1).
    const float loose = exact ? 0.0f : 1.0f, tight = exact ? 1.0f : 0.0f;
#pragma omp simd
    for (int i = 0; i < m; ++i) {
        const float y0 = kM[3] * L[r[i]] + kM[4] * L[g[i]] + kM[5] * L[b[i]];
        const float r1 = T0[r[i]], g1 = T1[g[i]], b1 = T2[b[i]];
        const float x1 = kM[0] * r1 + kM[1] * g1 + kM[2] * b1;
        const float y1 = kM[3] * r1 + kM[4] * g1 + kM[5] * b1;
        const float z1 = kM[6] * r1 + kM[7] * g1 + kM[8] * b1;
        // (Plain operators and built-ins only: a library call here would
        // not be inlined into this clone.)
        const bool lit = y1 > 1e-9f;
        const float ratio = (lit ? y0 : 0.0f) / (lit ? y1 : 1.0f);
        const float root = __builtin_sqrtf(ratio);
        const float f = k * (lit ? root * loose + tight : 1.0f);
        const float a = y0 - f * y1;
        const float X = a * (1.0f / 1.02f) + f * x1;
        const float Y = y0;
        const float Z = a * (1.0f / 0.847f) + f * z1;
        float lr = kMi[0] * X + kMi[1] * Y + kMi[2] * Z;
        float lg = kMi[3] * X + kMi[4] * Y + kMi[5] * Z;
        float lb = kMi[6] * X + kMi[7] * Y + kMi[8] * Z;
        lr = __builtin_fminf(__builtin_fmaxf(lr, 0.0f), 1.0f);
        lg = __builtin_fminf(__builtin_fmaxf(lg, 0.0f), 1.0f);
        lb = __builtin_fminf(__builtin_fmaxf(lb, 0.0f), 1.0f);
        outR[i] = E[int32_t(__builtin_sqrtf(lr) * 65536.0f + 0.5f)];
        outG[i] = E[int32_t(__builtin_sqrtf(lg) * 65536.0f + 0.5f)];
        outB[i] = E[int32_t(__builtin_sqrtf(lb) * 65536.0f + 0.5f)];
    }
}

}  // namespace

std::array<uint16_t, 3> LabStage(const std::array<uint16_t, 3>& in, const std::array<uint16_t, 3>& tinted, double k,
                                 bool exact) {
    const LabTables& t = LabTables::Get();
    // The chunk reads the tinted tables at the input samples.
    std::array<std::vector<float>, 3> tables;
    for (int c = 0; c < 3; ++c) {
        tables[size_t(c)].assign(kSize, 0.0f);
        tables[size_t(c)][in[size_t(c)]] = t.lin[tinted[size_t(c)]];
    }
    const int32_t r = in[0], g = in[1], b = in[2];
    int32_t o[3];
    LabChunk(t.lin.data(), tables[0].data(), tables[1].data(), tables[2].data(), t.enc.data(), float(k), exact, &r,
             &g, &b, &o[0], &o[1], &o[2], 1);
    return {uint16_t(o[0]), uint16_t(o[1]), uint16_t(o[2])};
}

void ProColorPipeline::LabRow(uint16_t* bgr, int n) const {
    const LabTables& t = LabTables::Get();
    constexpr int kChunk = 512;
    alignas(64) int32_t r[kChunk], g[kChunk], b[kChunk], oR[kChunk], oG[kChunk], oB[kChunk];
    for (int start = 0; start < n; start += kChunk) {
        const int m = std::min(kChunk, n - start);
        uint16_t* p = bgr + size_t(start) * 3;
        for (int i = 0; i < m; ++i) {
            b[i] = p[3 * i];
            g[i] = p[3 * i + 1];
            r[i] = p[3 * i + 2];
        }
        LabChunk(t.lin.data(), tinted_linear_[0].data(), tinted_linear_[1].data(), tinted_linear_[2].data(),
                 t.enc.data(), float(k_), exact_, r, g, b, oR, oG, oB, m);
        for (int i = 0; i < m; ++i) {
            p[3 * i] = uint16_t(oB[i]);
            p[3 * i + 1] = uint16_t(oG[i]);
            p[3 * i + 2] = uint16_t(oR[i]);
        }
    }
}

void ProColorPipeline::RunRow(uint16_t* bgr, int n) const {
    if (front_) {
        const uint16_t* r = front_tables_.rgb[0].data();
        const uint16_t* g = front_tables_.rgb[1].data();
        const uint16_t* b = front_tables_.rgb[2].data();
        for (int i = 0; i < n; ++i) {
            uint16_t* p = bgr + size_t(i) * 3;
            p[0] = b[p[0]];
            p[1] = g[p[1]];
            p[2] = r[p[2]];
        }
    }
    if (colour_) {
        if (mode_ == ProColorMode::kLab && keep_luminance_) {
            LabRow(bgr, n);
        } else {
            for (int i = 0; i < n; ++i) ColourPixel(bgr + size_t(i) * 3);
        }
    }
    if (back_) {
        const uint16_t* r = back_tables_.rgb[0].data();
        const uint16_t* g = back_tables_.rgb[1].data();
        const uint16_t* b = back_tables_.rgb[2].data();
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
    LabTables::Get();  // built before the threads start
    const int h = image.height(), w = image.width();
#pragma omp parallel for schedule(dynamic, 16)
    for (int y = 0; y < h; ++y) RunRow(image.Row(y), w);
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

}  // namespace pv
