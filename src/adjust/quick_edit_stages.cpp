/*
 * Builds the quick edit pipeline's stages and runs them over a 16-bit picture or an 8-bit display
 * area. Saturation and hue work on a luma and the two differences red minus luma and blue minus
 * luma, and green is rebuilt from them. QuickEditApply or QuickEditPreview first turns the
 * settings into per-channel tables (tone curves, then any automatic balance), a luminance table, a
 * fill curve and a brightness shift. ApplyQuickEdit and PreviewQuickEdit then run each pixel
 * through the tables, the colour stage (limited by a selection), the luminance shift and the fill
 * light blend, in that order. Pixels are stored blue, green, red.
 */
#include "adjust/quick_edit_stages.h"

#include <algorithm>
#include <cmath>

#include "adjust/table_preview.h"
#include "document/product_tables.h"
#include "filters/box_blur.h"
#include "masks/blend.h"
#include "platform/sys/checked_size.h"
#include "platform/sys/error_tag.h"

namespace pv::inline adjust {

// ---- saturation and hue -------------------------------------------------------

double SaturationFactor(int s) {
    // 0.7853975 is about π/4, so s = 100 would put tan at about π/2; this cap replaces that value.
    // s = 0 gives tan(π/4) = 1, which leaves colour as it is, and s = -100 gives tan(0) = 0, which
    // turns every pixel gray.
    if (s >= 100) return 10000.0;
    return std::tan(0.7853975 * (1.0 + s / 100.0));
}

SaturationTables::SaturationTables(int s) {
    // With s = 0 the tables stay empty. SatHueStage then has sat_ false and never reads them.
    if (s == 0) return;
    const double k = SaturationFactor(s);
    // 131071 entries, one per difference from -65535 to 65535.
    const size_t n = size_t(2 * kOffset + 1);
    red.resize(n), blue.resize(n), green_r.resize(n), green_b.resize(n);
    // Truncates toward zero, then clamps to the table's own range.
    auto limited = [](double v, int lo, int hi) { return int32_t(std::clamp(std::trunc(v), double(lo), double(hi))); };
    for (int d = -kOffset; d <= kOffset; ++d) {
        const size_t i = size_t(d + kOffset);
        red[i] = limited(k * d, -45940, 45939);
        blue[i] = limited(k * d, -57999, 57997);
        // The weights 0.509082 and 0.194016 recover green from the red and blue differences. The
        // hue coefficients below use the same weights rounded (0.5091 and 0.19402).
        green_r[i] = limited(k * d * 0.509082, -23396, 23395);
        green_b[i] = limited(k * d * 0.194016, -11272, 11271);
    }
}

HueCoefficients::HueCoefficients(int degrees) {
    // Converts degrees to radians, with 3.14159 standing in for π.
    const double t = degrees * 3.14159 / 180.0;
    const double s = std::sin(t), c = std::cos(t);
    // Fixed point with 16 fractional bits, rounded. At 90 degrees, r_b = round(0.7907 × 65536) =
    // 51819 and cos rounds to 0.
    auto fx = [](double v) { return int64_t(std::llround(v * 65536.0)); };
    r_b = fx(s * 0.7907);
    cos = fx(c);
    b_r = fx(s * 1.262);
    g_b_sin = fx(s * 0.4027);
    g_r_cos = fx(c * 0.5091);
    g_b_cos = fx(c * 0.19402);
    g_r_sin = fx(s * 0.2453);
}

// Taking hue modulo 360 makes 360 and -360 count as no rotation. The saturation tables are still
// only filled when saturation is non-zero.
SatHueStage::SatHueStage(int saturation, int hue_degrees)
    : sat_(saturation != 0), hue_(hue_degrees % 360 != 0), tables_(saturation), coef_(hue_degrees) {}

void SatHueStage::Apply(int& r, int& g, int& b) const {
    if (sat_) {
        // Indexing by r - y and b - y stays inside -65535..65535 only while r, g and b are within
        // 0..65535. The tone tables guarantee this.
        const int y = ExactLuma16(r, g, b);
        const int dr = r - y, db = b - y;
        r = std::clamp(y + tables_.Red(dr), 0, 65535);
        b = std::clamp(y + tables_.Blue(db), 0, 65535);
        g = std::clamp(y - tables_.GreenR(dr) - tables_.GreenB(db), 0, 65535);
    }
    // Hue rotates the output of the saturation step, so the luma is computed again here.
    if (hue_) {
        const int y = ExactLuma16(r, g, b);
        const int64_t dr = r - y, db = b - y;
        const HueCoefficients& c = coef_;
        // Rotates the (dr, db) pair. Integer division truncates toward zero.
        const int64_t r2 = (c.cos * dr + c.r_b * db) / 65536;
        const int64_t b2 = (c.cos * db - c.b_r * dr) / 65536;
        const int64_t g2 = (-c.g_r_cos * dr + c.g_r_sin * dr - c.g_b_cos * db - c.g_b_sin * db) / 65536;
        r = int(std::clamp<int64_t>(y + r2, 0, 65535));
        g = int(std::clamp<int64_t>(y + g2, 0, 65535));
        b = int(std::clamp<int64_t>(y + b2, 0, 65535));
    }
}

SatHueStage8::SatHueStage8(int saturation, int hue_degrees)
    : sat_(saturation != 0), hue_(hue_degrees % 360 != 0), coef_(hue_degrees) {
    if (!sat_) return;
    const double k = SaturationFactor(saturation);
    auto limited = [](double v, int lo, int hi) {
        const double t = std::clamp(std::trunc(v), double(lo), double(hi));
        // Floor of the 16-bit value over 256 keeps its high part. With k = 1 and d = 1, green_r is
        // floor(130 / 256) = 0; with d = -1 it is floor(-130 / 256) = -1.
        return int32_t(std::floor(t / 256.0));
    };
    for (int d = -255; d <= 255; ++d) {
        const size_t i = size_t(d + 255);
        const double d16 = d * 256.0;
        red_[i] = limited(k * d16, -45940, 45939);
        blue_[i] = limited(k * d16, -57999, 57997);
        green_r_[i] = limited(k * d16 * 0.509082, -23396, 23395);
        green_b_[i] = limited(k * d16 * 0.194016, -11272, 11271);
    }
}

void SatHueStage8::Apply(int& r, int& g, int& b) const {
    if (sat_) {
        // The weights add up to 256 and 128 rounds, so a gray pixel v gives (256v + 128) >> 8 = v.
        const int y = (77 * r + 150 * g + 29 * b + 128) >> 8;
        // Shifting by 255 gives indices 0..510, which match the 511-entry arrays.
        const size_t dr = size_t(r - y + 255), db = size_t(b - y + 255);
        r = std::clamp(y + red_[dr], 0, 255);
        b = std::clamp(y + blue_[db], 0, 255);
        g = std::clamp(y - green_r_[dr] - green_b_[db], 0, 255);
    }
    if (hue_) {
        const int y = (77 * r + 150 * g + 29 * b + 128) >> 8;
        const int64_t dr = r - y, db = b - y;
        const HueCoefficients& c = coef_;
        // r is overwritten first, but g2 and b2 use the dr and db saved before, so the order of
        // the three results does not matter.
        r = int(std::clamp<int64_t>(y + (c.cos * dr + c.r_b * db) / 65536, 0, 255));
        const int64_t g2 = (-c.g_r_cos * dr + c.g_r_sin * dr - c.g_b_cos * db - c.g_b_sin * db) / 65536;
        const int64_t b2 = (c.cos * db - c.b_r * dr) / 65536;
        g = int(std::clamp<int64_t>(y + g2, 0, 255));
        b = int(std::clamp<int64_t>(y + b2, 0, 255));
    }
}

// ---- smart fill light -------------------------------------------------------

std::array<uint8_t, 256> FillThresholdTable(bool softer, bool wider) {
    // c is an offset and d the knee. For the harder variant, gain = 255 / 125 = 2.04; at i = 100
    // with d = 158, trunc(2.04 × (255 - 161.39)) = 190. With the softer variant and d = 192, i =
    // 96 gives 127. Values at or past the knee go negative and clamp to 0.
    const float c = softer ? 0.f : 130.f;
    float d = softer ? 192.f : 158.f;
    if (wider) d = softer ? 255.f : 207.f;
    std::array<uint8_t, 256> t{};
    const float gain = 1.f / (1.f - c / 255.f);
    for (int i = 0; i < 256; ++i) {
        const float v = std::trunc(gain * float(255.f - float(i) * 255.f / d));
        t[size_t(i)] = uint8_t(std::clamp(v, 0.f, 255.f));
    }
    return t;
}

std::array<uint8_t, 256> FillCurve8(const FillLightSettings& s) {
    const int K = s.strength;
    const bool soft = s.softer, contrast = s.add_contrast;
    // K / 2 is integer division.
    float d = contrast ? -float(K) * (soft ? 1.f : 0.25f) : (soft ? float(K / 2) : 0.f);
    float f = d;
    if (soft) {
        // With softer and contrast together, f is held to at least -10 and then halved, so it ends
        // in -5..0.
        if (contrast && d < -10.f) f = -10.f;
        f = std::min(f, 64.f);
        if (contrast) f /= 2.f;
    }
    const float g = f == 0.f ? 1.f : -f / 30.f + 1.f;
    const float h = f < 1.f ? g : (g - 1.f) / 4.5f + 1.f;
    const float l = K != 0 ? float(K - 1) / 30.f + 1.f : 1.f;
    std::array<uint8_t, 256> c{};
    for (int i = 0; i < 256; ++i) {
        // Computes (1 - (1 - t)^l)^h with t = 256i / 65535. For K = 30, softer, no contrast: f =
        // 15, h ≈ 0.889, l ≈ 1.967, so i = 64 maps to 121.
        const float x = std::pow((65535.f - 256.f * float(i)) / 65535.f, l);
        const float y = std::pow((255.f - 255.f * x) / 255.f, h);
        c[size_t(i)] = uint8_t(std::clamp(std::nearbyint(255.f * y), 0.f, 255.f));
    }
    return c;
}

std::vector<uint16_t> ExpandFillCurve16(const std::array<uint8_t, 256>& curve) {
    std::vector<uint16_t> t(65536);
    // Each of the 255 segments interpolates linearly between 256 × curve[i] and 256 × curve[i +
    // 1]. For example, 121 to 122 fills the entries 30976..31231 with 30976 + j.
    for (int i = 0; i < 255; ++i) {
        const int base = 256 * curve[size_t(i)];
        const int step = int(curve[size_t(i + 1)]) - int(curve[size_t(i)]);
        for (int j = 0; j < 256; ++j) t[size_t(256 * i + j)] = uint16_t(std::clamp(base + j * step, 0, 65535));
    }
    // The last 256 entries stay flat at 256 × curve[255], so the top value is at most 65280.
    for (int x = 65280; x < 65536; ++x) t[size_t(x)] = uint16_t(256 * curve[255]);
    return t;
}

FillRadii FillLightRadii(const FillLightSettings& s, int W, int H, int w, int h, double scale, bool preview) {
    FillRadii r;
    // The view's reduction is used only for a preview with a scale strictly between 0 and 1.
    const double sc = preview && scale > 0 && scale < 1 ? scale : 1.0;
    int r1 = std::max(W, H) / ((s.wider || s.add_contrast) ? 40 : 20);
    // The floor of 50 applies before scaling, so a preview radius can end up below 50.
    r1 = std::max(r1, 50);
    r1 = int(r1 * sc);
    r1 = std::min(r1, (h - 10) / 2);
    r1 = std::min(r1, preview ? (w - 10) / 2 : (w - 20) / 2);
    r.r1 = std::max(r1, 0);
    const double diag = std::trunc(std::sqrt(double(W) * W + double(H) * H));
    // For a 4000 × 3000 picture, the diagonal is 5000 and r2 = 502. With r1 = 200 and scale 1, at
    // 0.25 these become r1 = 50 and r2 = 127, before the region limits.
    int r2 = int(std::trunc(diag * sc)) / 10 + 2;
    r2 = std::min({r2, w / 2 - 2, h / 2 - 2});
    r.r2 = std::max(r2, 0);
    return r;
}

std::vector<uint8_t> BuildFillMask(const std::vector<uint8_t>& gray, int w, int h, const FillLightSettings& s,
                                   const FillRadii& radii) {
    const size_t n = size_t(w) * size_t(h);
    // Rejects a gray plane smaller than w × h before any indexing.
    if (gray.size() < n) throw ErrorTag(Tag::Parameter, "BuildFillMask");
    const std::array<uint8_t, 256> th = FillThresholdTable(s.softer, s.wider);
    std::vector<uint8_t> t(n), a(n), b;
    for (size_t i = 0; i < n; ++i) t[i] = th[gray[i]];
    BoxBlur(radii.r1, t.data(), a.data(), w, h);
    BoxBlur(radii.r1, a.data(), a.data(), w, h);
    if (radii.r2 <= 0) return a;
    b.resize(n);
    // The wide blur starts again from the threshold plane t, not from the twice-blurred map.
    BoxBlur(radii.r2, t.data(), b.data(), w, h);
    const ProductTables& p = SharedProductTables();
    for (size_t i = 0; i < n; ++i) b[i] = p.P(b[i])[a[i]];
    return b;
}

std::vector<uint8_t> GrayPlane16(const WorkImage& image) {
    const int w = image.width(), h = image.height();
    std::vector<uint8_t> g(size_t(w) * size_t(h));
#pragma omp parallel for schedule(static)
    for (int y = 0; y < h; ++y) {
        const uint16_t* s = image.Row(y);
        uint8_t* d = g.data() + size_t(y) * size_t(w);
        // Each row writes only its own part of g, so rows can run in parallel. The sum of three
        // high bytes is at most 765, so the average fits in a byte.
        for (int x = 0; x < w; ++x, s += 3) d[x] = uint8_t(((s[0] >> 8) + (s[1] >> 8) + (s[2] >> 8)) / 3);
    }
    return g;
}

std::vector<uint8_t> GrayPlane8(const DisplayImage& base) {
    const int w = base.columns(), h = base.rows();
    std::vector<uint8_t> g(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = base.Row(y);
        uint8_t* d = g.data() + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x, s += 3) d[x] = uint8_t((s[0] + s[1] + s[2]) / 3);
    }
    return g;
}

// ---- the pipeline -------------------------------------------------------------

bool QuickEditNeutral(const QuickEditSettings& s) {
    // Looks only at the settings. An automatic balance or a selection is not considered here.
    return ToneNeutral(s.tone) && s.saturation == 0 && s.hue % 360 == 0 && s.fill.strength == 0 &&
           s.brightness == 0;
}

namespace {

// Saturation, hue and the Change Color brightness of one 16-bit pixel,
// limited by a selection weight (255: all of it) when there is one.
inline void ColourStage(const SatHueStage& sh, int brightness, const SelectionTables* sel, int r8, int g8, int b8,
                        int& r, int& g, int& b) {
    // r0, g0 and b0 already carry the tone and balance tables. A selection weight of 0 therefore
    // still keeps the curves and undoes only saturation, hue and brightness.
    const int r0 = r, g0 = g, b0 = b;
    sh.Apply(r, g, b);
    if (brightness) {
        r = std::clamp(r + brightness, 0, 65535);
        g = std::clamp(g + brightness, 0, 65535);
        b = std::clamp(b + brightness, 0, 65535);
    }
    if (!sel) return;
    // The weight comes from the 8-bit features of the pixel before any table was applied.
    const uint32_t w = MaskByteWeight(SelectionValue(*sel, Features(sel->method, r8, g8, b8)));
    r = BlendWeighted(uint16_t(r0), uint16_t(r), w);
    g = BlendWeighted(uint16_t(g0), uint16_t(g), w);
    b = BlendWeighted(uint16_t(b0), uint16_t(b), w);
}

}  // namespace

QuickEditApply::QuickEditApply(const QuickEditSettings& s, const std::array<std::vector<uint16_t>, 3>* automatic)
    : settings(s), sat_hue(s.saturation, s.hue) {
    ToneTables16 t = BuildToneTables16(s.tone);
    tables = std::move(t.rgb);
    bool tables_identity = t.colour_identity;
    if (automatic) {
        for (int c = 0; c < 3; ++c) {
            const std::vector<uint16_t>& a = (*automatic)[size_t(c)];
            if (a.size() != 65536) throw ErrorTag(Tag::Parameter, "QuickEditApply");
            // Composes the balance after the curves: each entry becomes a[curve output]. The size
            // check keeps every 16-bit index in range.
            for (uint16_t& v : tables[size_t(c)]) v = a[v];
        }
        // Any automatic table, even one that changes nothing, makes the stages non-identity.
        tables_identity = false;
    }
    lum_only = s.tone.luminance_only && !t.lum_identity;
    if (lum_only) lum = std::move(t.lum);
    fill = s.fill.strength != 0;
    if (fill) fill_curve = ExpandFillCurve16(FillCurve8(s.fill));
    // Brightness 100 becomes a shift of 12800 in 16-bit units.
    brightness = ChangeColorShift(s.brightness);
    identity = tables_identity && !sat_hue.active() && !lum_only && !fill && !brightness;
}

void ApplyQuickEdit(const QuickEditApply& a, WorkImage& image, const SelectionTables* selection) {
    if (a.Identity() || image.empty()) return;
    const int w = image.width(), h = image.height();
    std::vector<uint8_t> mask;
    if (a.fill) {
        // On the whole picture, the region is the picture itself, at scale 1 and not as a preview.
        const FillRadii radii = FillLightRadii(a.settings.fill, w, h, w, h, 1.0, false);
        // The mask is built before the loop writes any pixel, so it reflects the unedited picture.
        mask = BuildFillMask(GrayPlane16(image), w, h, a.settings.fill, radii);
    }
    const uint16_t* tr = a.tables[0].data();
    const uint16_t* tg = a.tables[1].data();
    const uint16_t* tb = a.tables[2].data();
    if (a.LookupOnly()) {
#pragma omp parallel for schedule(static)
        for (int y = 0; y < h; ++y) {
            uint16_t* p = image.Row(y);
            for (int x = 0; x < w; ++x, p += 3) {
                // Memory order is blue, green, red, so p[0] goes through the blue table.
                p[0] = tb[p[0]];
                p[1] = tg[p[1]];
                p[2] = tr[p[2]];
            }
        }
        return;
    }
    const uint16_t* lum = a.lum_only ? a.lum.data() : nullptr;
    const uint16_t* fc = a.fill ? a.fill_curve.data() : nullptr;
#pragma omp parallel for schedule(static)
    for (int y = 0; y < h; ++y) {
        uint16_t* p = image.Row(y);
        const uint8_t* m = fc ? mask.data() + size_t(y) * size_t(w) : nullptr;
        for (int x = 0; x < w; ++x, p += 3) {
            int b = tb[p[0]], g = tg[p[1]], r = tr[p[2]];
            // p is still unwritten here, so the high bytes passed are the original colour, used
            // for the selection.
            ColourStage(a.sat_hue, a.brightness, selection, p[2] >> 8, p[1] >> 8, p[0] >> 8, r, g, b);
            if (lum) {
                const int l = ExactLuma16(r, g, b);
                // Moves all three channels by the same amount. A luma of 30000 mapped to 33000
                // adds 3000 to each channel, clamped.
                const int move = int(lum[l]) - l;
                r = std::clamp(r + move, 0, 65535);
                g = std::clamp(g + move, 0, 65535);
                b = std::clamp(b + move, 0, 65535);
            }
            if (fc) {
                // Blends each channel toward its fill curve value by the mask weight. A mask byte
                // of 0 leaves the pixel unchanged.
                const uint32_t wt = MaskByteWeight(m[x]);
                b = BlendWeighted(uint16_t(b), fc[b], wt);
                g = BlendWeighted(uint16_t(g), fc[g], wt);
                r = BlendWeighted(uint16_t(r), fc[r], wt);
            }
            p[0] = uint16_t(b);
            p[1] = uint16_t(g);
            p[2] = uint16_t(r);
        }
    }
}

QuickEditPreview::QuickEditPreview(const QuickEditSettings& s,
                                   const std::array<std::array<uint8_t, 256>, 3>* automatic)
    : settings(s), sat_hue(s.saturation, s.hue) {
    const ToneTables8 t = BuildToneTables8(s.tone);
    tables = t.rgb;
    bool tables_identity = t.colour_identity;
    if (automatic) {
        for (int c = 0; c < 3; ++c)
            for (uint8_t& v : tables[size_t(c)]) v = (*automatic)[size_t(c)][v];
        tables_identity = false;
    }
    lum_only = s.tone.luminance_only && !t.lum_identity;
    lum = t.lum;
    fill = s.fill.strength != 0;
    if (fill) fill_curve = FillCurve8(s.fill);
    // The 16-bit shift divided by 256, truncating: brightness 100 gives 50, but brightness 1 or -1
    // gives 0.
    brightness = ChangeColorShift(s.brightness) / 256;
    identity = tables_identity && !sat_hue.active() && !lum_only && !fill && !brightness;
}

void PreviewQuickEdit(const QuickEditPreview& p, const DisplayImage& base, DisplayImage& shown,
                      const uint8_t* fill_mask, const SelectionTables* selection) {
    const int w = base.columns(), h = base.rows();
    if (p.Identity()) {
        // Copies row by row because base and shown may have different strides.
        for (int y = 0; y < h; ++y) std::copy_n(base.Row(y), size_t(w) * 3, shown.Row(y));
        return;
    }
    // Unlike LookupOnly, this also treats fill light as absent when no mask is given.
    const bool lookup_only = !p.sat_hue.active() && !p.brightness && !p.lum_only && !(p.fill && fill_mask);
    if (lookup_only) {
        MapThroughTables8(base.data(), base.stride(), shown.data(), shown.stride(), w, h, p.tables);
        return;
    }
    const uint8_t* tr = p.tables[0].data();
    const uint8_t* tg = p.tables[1].data();
    const uint8_t* tb = p.tables[2].data();
    // The selection is consulted only inside this branch. Without saturation, hue or brightness,
    // it has no effect.
    const bool sh = p.sat_hue.active() || p.brightness;
    const uint8_t* fc = p.fill && fill_mask ? p.fill_curve.data() : nullptr;
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = base.Row(y);
        uint8_t* d = shown.Row(y);
        const uint8_t* m = fc ? fill_mask + size_t(y) * size_t(w) : nullptr;
        for (int x = 0; x < w; ++x, s += 3, d += 3) {
            int b = tb[s[0]], g = tg[s[1]], r = tr[s[2]];
            if (sh) {
                const int r0 = r, g0 = g, b0 = b;
                p.sat_hue.Apply(r, g, b);
                if (p.brightness) {
                    r = std::clamp(r + p.brightness, 0, 255);
                    g = std::clamp(g + p.brightness, 0, 255);
                    b = std::clamp(b + p.brightness, 0, 255);
                }
                if (selection) {
                    // The weight is taken from the base pixel before the tables and used directly
                    // as an 8-bit weight.
                    const uint32_t wt = SelectionValue(*selection, Features(selection->method, s[2], s[1], s[0]));
                    r = BlendWeighted8(uint8_t(r0), uint8_t(r), wt);
                    g = BlendWeighted8(uint8_t(g0), uint8_t(g), wt);
                    b = BlendWeighted8(uint8_t(b0), uint8_t(b), wt);
                }
            }
            if (p.lum_only) {
                // Uses the same luma as SatHueStage8, so a gray pixel gives exactly its own value.
                const int l = (77 * r + 150 * g + 29 * b + 128) >> 8;
                const int move = int(p.lum[size_t(l)]) - l;
                r = std::clamp(r + move, 0, 255);
                g = std::clamp(g + move, 0, 255);
                b = std::clamp(b + move, 0, 255);
            }
            if (fc) {
                // Mask bytes serve directly as 8-bit blend weights.
                const uint32_t wt = m[x];
                b = BlendWeighted8(uint8_t(b), fc[b], wt);
                g = BlendWeighted8(uint8_t(g), fc[g], wt);
                r = BlendWeighted8(uint8_t(r), fc[r], wt);
            }
            d[0] = uint8_t(b);
            d[1] = uint8_t(g);
            d[2] = uint8_t(r);
        }
    }
}

}  // namespace pv::adjust
