/*
 * Measures a colour cast on a small 8-bit thumbnail and turns the result into toner settings.
 * MakeCastThumbnail samples the picture's high bytes, optionally through balance tables;
 * RunCastAnalysis then builds channel histograms and cast sums, derives three hue estimates and a
 * cast hue, and sweeps 201 toner hues and strengths through CastTonerCurves and
 * PickSmoothedMinimum to give four (hue, strength) pairs. CastToner16 and CastToner8 expand a pair
 * into lookup tables, and CastPairToToner and CastPairToCurves map a pair onto the box's controls.
 * No state is kept between calls.
 */
#include "adjust/cast_analysis.h"

#include <algorithm>
#include <cmath>

#include "adjust/luminance.h"
#include "adjust/tone_curves.h"
#include "platform/sys/checked_size.h"
#include "platform/sys/error_tag.h"

namespace pv::inline adjust {

// Example: 400 x 300 gives width int(133.33) / 4 x 4 = 132 and height 132 x 300 / 400 = 99; 1 x
// 10000 first gives 100 x 1,000,000, and the bound makes it max(1, 0) x 1000 = 1 x 1000.
void CastThumbnailSize(int W, int H, int* w, int* h) {
    int64_t tw, th;
    if (W <= H) {
        tw = kCastThumbShort;
        th = int64_t(100.0 * H / W);
    } else {
        tw = int64_t(100.0 * W / H) / 4 * 4;
        th = int64_t(double(tw) * H / W);
    }
    // Bound the longer side, keeping the shape as well as whole pixels allow.
    if (tw > kCastThumbLongMax) {
        th = std::max<int64_t>(1, th * kCastThumbLongMax / tw);
        tw = kCastThumbLongMax;
    }
    if (th > kCastThumbLongMax) {
        tw = std::max<int64_t>(1, tw * kCastThumbLongMax / th);
        th = kCastThumbLongMax;
    }
    *w = int(std::max<int64_t>(1, tw));
    *h = int(std::max<int64_t>(1, th));
}

// Nearest-neighbour sampling, using int64 products so large pictures do not overflow. The tables
// are indexed red, green, blue, while pixels are stored blue, green, red.
CastThumbnail MakeCastThumbnail(const WorkImage& work, const std::array<std::array<uint8_t, 256>, 3>* tables) {
    CastThumbnail t;
    const int W = work.width(), H = work.height();
    if (W <= 0 || H <= 0) throw ErrorTag(Tag::Unknown, "CastThumbnail");
    CastThumbnailSize(W, H, &t.width, &t.height);
    try {
        t.bgr.resize(size_t(t.width) * size_t(t.height) * 3);
    } catch (const std::bad_alloc&) {
        throw ErrorTag(Tag::Allocation, "CastThumbnail");
    }
    uint8_t* d = t.bgr.data();
    for (int y = 0; y < t.height; ++y) {
        const int row = int(int64_t(y) * H / t.height);
        const uint16_t* src = work.Row(row);
        for (int x = 0; x < t.width; ++x, d += 3) {
            const uint16_t* p = src + size_t(int64_t(x) * W / t.width) * 3;
            int b = p[0] >> 8, g = p[1] >> 8, r = p[2] >> 8;
            if (tables) r = (*tables)[0][size_t(r)], g = (*tables)[1][size_t(g)], b = (*tables)[2][size_t(b)];
            d[0] = uint8_t(b), d[1] = uint8_t(g), d[2] = uint8_t(r);
        }
    }
    return t;
}

namespace {

// Converts relative luminance Y to CIE L* (linear below 0.008856), raises L* by half a unit and
// converts back to Y'. Xp is the f-value of Y' cubed again, or its linear inverse below 0.206893.
void ReLight(double Y, double* Yp, double* Xp) {
    const double L = Y > 0.008856 ? 116.0 * std::cbrt(Y) - 16.0 : 903.3 * Y;
    const double Lp = L + 0.5;
    double y = std::pow((Lp + 16.0) / 116.0, 3.0);
    if (y < 0.008856) y = Lp / 903.3;
    const double fy = y > 0.008856 ? std::cbrt(y) : 7.787 * y + 16.0 / 116.0;
    *Yp = y;
    *Xp = fy > 0.206893 ? fy * fy * fy : (fy - 16.0 / 116.0) / 7.787;
}

}  // namespace

// The luminance comes from the sRGB weights. The +0.5 lets a caller's int() truncation round;
// RunCastAnalysis relies on that.
double CastOwnGray(double b, double g, double r) {
    double Yp, Xp;
    ReLight((0.212671 * r + 0.71516 * g + 0.072169 * b) / 255.0, &Yp, &Xp);
    const double gray = Yp * 255.0 * 1.875992 - Xp * 242.36628 * 0.969256 + Xp * 277.63227 * 0.041556 + 0.5;
    return std::clamp(gray, 0.0, 255.0);
}

// Same as CastOwnGray in single precision, with the two Xp terms folded into one coefficient;
// RunCastAnalysis uses it only for the E sums.
float CastOwnGrayFast(float b, float g, float r) {
    double Yp, Xp;
    ReLight((0.212671f * r + 0.71516f * g + 0.072169f * b) / 255.f, &Yp, &Xp);
    const float gray = (float(Yp) * 1.875992f - 0.8759909195119999f * float(Xp)) * 255.f + 0.5f;
    return std::clamp(gray, 0.f, 255.f);
}

// Returns 0 for a gray (no spread). Example: pure green (0, 255, 0) gives (0 - 0) / 255 + 2 = 2,
// divided by 6, so 1/3.
double HslHue(double r, double g, double b) {
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    const double d = mx - mn;
    if (d <= 0) return 0.0;
    double h;
    if (mx == r) h = (g - b) / d;
    else if (mx == g) h = (b - r) / d + 2.0;
    else h = (r - g) / d + 4.0;
    h /= 6.0;
    if (h < 0) h += 1.0;
    return h;
}

// Parameters are positional because RunCastAnalysis passes red, blue, green; a hue of 0 also means
// gray.
double HsvHue(double first, double second, double third) {
    const double mx = std::max({first, second, third}), mn = std::min({first, second, third});
    if (mx <= 0 || mx == mn) return mx <= 0 ? -1.0 : 0.0;
    double h;
    if (mx == first) h = 60.0 * ((second - third) / (mx - mn));
    else if (mx == second) h = 60.0 * ((third - first) / (mx - mn) + 2.0);
    else h = 60.0 * ((first - second) / (mx - mn) + 4.0);
    if (h < 0) h += 360.0;
    return h;
}

double HsvSaturation(double r, double g, double b) {
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    return mx <= 0 ? 0.0 : (mx - mn) / mx;
}

std::array<std::array<int, 256>, 3> CastTonerCurves(int hue, int strength) {
    double a = (100.0 - (hue - 16)) * 180.0 / 100.0;
    a = std::fmod(a, 360.0);
    if (a < 0) a += 360.0;
    const double theta = a * 3.14 / 180.0;
    const double amp[3] = {strength * std::cos(theta), -(strength * std::sin(theta)), -(strength * std::cos(theta))};
    std::array<std::array<int, 256>, 3> c{};
    uint8_t arch[256];
    for (int ch = 0; ch < 3; ++ch) {
        MidArch8(amp[ch], arch);
        for (int i = 0; i < 256; ++i) c[size_t(ch)][size_t(i)] = arch[i];
    }
    const LuminanceWeightTables& w = LuminanceWeightTables::Eight();
    for (int i = 0; i < 256; ++i) {
        const int lum = (w.Table(0)[c[0][size_t(i)]] + w.Table(1)[c[1][size_t(i)]] + w.Table(2)[c[2][size_t(i)]]) >> 8;
        for (auto& ch : c) ch[size_t(i)] += i - lum;
    }
    return c;
}

float CastHueFraction(int n) {
    const int np = n + 33 < 100 ? n + 33 : n - 167;
    float a = float(np) * 180.f / 100.f + 180.f;
    a = std::fmod(a, 360.f);
    if (a < 0) a += 360.f;
    return a / 360.f;
}

// Distance on a circle of circumference 1, for inputs in 0..1; 0.9 and 0.1 are 0.2 apart.
double HueDistance(double a, double b) {
    const double d = std::fabs(a - b);
    return std::min(d, 1.0 - d);
}

// A tie counts for the opposite hue.
bool OppositePreferred(double target, double g) {
    double gp = g + 0.5;
    if (gp > 1.0) gp -= 1.0;
    return HueDistance(gp, target) <= HueDistance(g, target);
}

// The end scores are 1.5 x the sum of two, about three interior means, so an end wins only when
// clearly lower. The result is the centre of the first run of equal minima: first = 110 with run 3
// gives (20 + 3) / 2 = 11.
int PickSmoothedMinimum(const std::array<int64_t, 201>& s) {
    std::array<int64_t, 201> m{};
    for (int i = 1; i < 200; ++i) m[size_t(i)] = (s[size_t(i - 1)] + s[size_t(i)] + s[size_t(i + 1)]) / 3;
    const int64_t e0 = s[0] + s[1], e1 = s[200] + s[199];
    m[0] = e0 + e0 / 2;
    m[200] = e1 + e1 / 2;
    int first = 0;
    for (int i = 1; i < 201; ++i)
        if (m[size_t(i)] < m[size_t(first)]) first = i;
    int run = 1;
    while (first + run < 201 && m[size_t(first + run)] == m[size_t(first)]) ++run;
    return (2 * (first - 100) + run) / 2;
}

namespace {

using Histograms = std::array<std::array<uint64_t, 256>, 3>;  // red, green, blue

// Means x 10 of the three channels through the curves.
std::array<int64_t, 3> CurvedMeans10(const Histograms& h, const std::array<std::array<int, 256>, 3>& c,
                                     uint64_t n) {
    // The divisor is n / 10, kept at least 1 for thumbnails under 10 pixels, so each mean keeps
    // one decimal as an integer.
    std::array<int64_t, 3> m{};
    const int64_t div = std::max<int64_t>(1, int64_t(n / 10));
    for (int ch = 0; ch < 3; ++ch) {
        int64_t sum = 0;
        for (int i = 0; i < 256; ++i) sum += int64_t(h[size_t(ch)][size_t(i)]) * c[size_t(ch)][size_t(i)];
        m[size_t(ch)] = sum / div;
    }
    return m;
}

// At full negative strength, scores each hue by the squared distance of the curved means from
// their own gray (both x 10). CastOwnGray takes blue first, hence m[2].
int HueSweep(const Histograms& h, uint64_t n) {
    std::array<int64_t, 201> score{};
    for (int k = -100; k <= 100; ++k) {
        const std::array<int64_t, 3> m = CurvedMeans10(h, CastTonerCurves(k, -100), n);
        const double gray = CastOwnGray(m[2] / 10.0, m[1] / 10.0, m[0] / 10.0);
        const int64_t g10 = int64_t(std::trunc(10.0 * gray));
        int64_t s = 0;
        for (int64_t v : m) s += (v - g10) * (v - g10);
        score[size_t(k + 100)] = s;
    }
    return PickSmoothedMinimum(score);
}

// Scores each strength by the HSV saturation of the curved means, truncated at 10000 x.
int StrengthSearch(const Histograms& h, uint64_t n, int hue) {
    std::array<int64_t, 201> score{};
    for (int s = -100; s <= 100; ++s) {
        const std::array<int64_t, 3> m = CurvedMeans10(h, CastTonerCurves(hue, s), n);
        const double sat = HsvSaturation(m[0] / 10.0, m[1] / 10.0, m[2] / 10.0);
        score[size_t(s + 100)] = int64_t(std::trunc(10000.0 * sat));
    }
    return PickSmoothedMinimum(score);
}

// Maps h - shift into -1..1, folding 1 to -1: h = 0.5 with shift 0.16666 gives 2 x 0.33334 - 1 =
// -0.33332.
double Wrap(double h, double shift) {
    double v = std::fmod(h - shift, 1.0);
    if (v < 0) v += 1.0;
    v = 2.0 * v - 1.0;
    if (v >= 1.0) v -= 2.0;
    return v;
}

}  // namespace

// The cast sums and the histograms come from one pass over the pixels; every later step works on
// these totals only.
CastResult RunCastAnalysis(const CastThumbnail& t) {
    const uint64_t n = uint64_t(t.width) * uint64_t(t.height);
    // A buffer shorter than width x height x 3 is rejected along with an empty one.
    if (n == 0 || t.bgr.size() < n * 3) throw ErrorTag(Tag::Unknown, "RunCastAnalysis");
    CastResult r;
    Histograms hist{};
    // D: the cast values.
    uint64_t abs_sum[3] = {}, min_sum[3] = {}, sum[3] = {};
    // E: the cast hue's sums.
    uint64_t e_sum[3] = {};
    for (uint64_t i = 0; i < n; ++i) {
        const uint8_t* p = t.bgr.data() + i * 3;
        const int B = p[0], G = p[1], R = p[2];
        // hist is indexed red, green, blue.
        ++hist[0][size_t(R)], ++hist[1][size_t(G)], ++hist[2][size_t(B)];
        const int q = int(CastOwnGray(B, G, R));
        const int v[3] = {R, G, B};
        const int qe = int(CastOwnGrayFast(float(B), float(G), float(R)));
        for (int c = 0; c < 3; ++c) {
            abs_sum[c] += uint64_t(std::abs(v[c] - q));
            min_sum[c] += uint64_t(std::min(q, v[c]));
            sum[c] += uint64_t(v[c]);
            e_sum[c] += uint64_t(std::abs(qe - v[c])) * uint64_t(v[c]);
        }
    }
    // Integer division comes before the conversion, so each mean is a whole number.
    auto mean = [n](uint64_t s) { return double(s / n); };
    const double h1 = HslHue(mean(abs_sum[0]), mean(abs_sum[1]), mean(abs_sum[2]));
    const double h2 = HslHue(mean(min_sum[0]), mean(min_sum[1]), mean(min_sum[2]));
    const double h3 = HslHue(mean(sum[0]), mean(sum[1]), mean(sum[2]));
    r.x1 = Wrap(h1, 0.16666);
    r.x2 = Wrap(h2, 0.16666);
    // x3 is measured half a turn further round and then shifted back by 0.16666, folded again into
    // -1..1.
    r.x3 = Wrap(h3, 0.5 + 0.16666) + 0.16666;
    if (r.x3 > 1.0) r.x3 -= 2.0;
    // The sums go in as red, blue, green; adding 180 turns to the opposite hue, and anything over
    // 359 wraps.
    double cast = HsvHue(double(e_sum[0]) / 255.0, double(e_sum[2]) / 255.0, double(e_sum[1]) / 255.0) + 180.0;
    if (cast > 359.0) cast -= 360.0;
    r.cast_hue = cast;
    double P = cast / 360.0 + 1.0 / 12.0;
    if (P >= 1.0) P -= 1.0;

    // H: the decision.
    const double E = CastHueFraction(int(std::trunc(100.0 * r.x1)));
    for (double* x : {&r.x3, &r.x2}) {
        const double hx = CastHueFraction(int(std::trunc(100.0 * *x)));
        if (OppositePreferred(P, hx) && HueDistance(hx, E) > 0.25) {
            *x += 1.0;
            if (*x >= 1.0) *x -= 2.0;
        }
    }
    int g = HueSweep(hist, n);
    r.sweep = g;
    const double hg = CastHueFraction(g);
    // The same test for the swept hue, moved by 100 toward the middle of -100..100.
    if (OppositePreferred(P, hg) && HueDistance(hg, E) > 0.25) g = g < 0 ? g + 100 : g - 100;
    const int n1 = int(std::trunc(100.0 * r.x1)), n2 = int(std::trunc(100.0 * r.x2)),
              n3 = int(std::trunc(100.0 * r.x3));
    int sg = StrengthSearch(hist, n, g);
    const int s3 = StrengthSearch(hist, n, n3), s1 = StrengthSearch(hist, n, n1), s2 = StrengthSearch(hist, n, n2);
    // A negative strength on a hue near -n1 becomes the same toner expressed as the opposite hue
    // with a positive strength.
    if (sg < 0 && std::abs(-g - n1) < 45) {
        g = g + 100 > 100 ? g - 100 : g + 100;
        sg = -sg;
    }
    // Choices 1..4 take x3, x2, the sweep and x1, in that order.
    r.pairs = {{{n3, s3}, {n2, s2}, {g, sg}, {n1, s1}}};
    return r;
}

// Worked value: with c[i] = 100, c[i + 1] = 104 and x = i x 256 + 128, the result is 25600 + 1024
// x 128 / 256 = 26112.
std::array<std::vector<uint16_t>, 3> CastToner16(int hue, int strength) {
    const std::array<std::array<int, 256>, 3> c = CastTonerCurves(hue, strength);
    std::array<std::vector<uint16_t>, 3> t;
    for (int ch = 0; ch < 3; ++ch) {
        std::vector<uint16_t>& v = t[size_t(ch)];
        v.resize(65536);
        for (int x = 0; x < 65536; ++x) {
            const int i = x >> 8, f = x & 255;
            const int a = c[size_t(ch)][size_t(i)] * 256;
            // In the top segment x >= 65280 always holds, so the table rises by up to 254 above
            // c[255] x 256.
            const int b = i < 255 ? c[size_t(ch)][size_t(i + 1)] * 256 : a + (x >= 65280 ? 255 : 0);
            v[size_t(x)] = uint16_t(std::clamp(a + ((b - a) * f) / 256, 0, 65535));
        }
    }
    return t;
}

std::array<std::array<uint8_t, 256>, 3> CastToner8(int hue, int strength) {
    const std::array<std::array<int, 256>, 3> c = CastTonerCurves(hue, strength);
    std::array<std::array<uint8_t, 256>, 3> t{};
    for (int ch = 0; ch < 3; ++ch)
        for (int i = 0; i < 256; ++i) t[size_t(ch)][size_t(i)] = uint8_t(std::clamp(c[size_t(ch)][size_t(i)], 0, 255));
    return t;
}

// Example: pair (-20, -30) flips to n = 80, giving hue -11 and strength 30. Choice 4 never has a
// strength below 10.
void CastPairToToner(int choice, const std::array<int, 2>& pair, int* hue, int* strength) {
    // A negative strength is the opposite hue at that strength.
    int n = pair[0];
    if (pair[1] < 0) n = n > 0 ? n - 100 : n + 100;
    // The box's toner angle equals the analysis toner's at n - 91.
    int h = n - 91;
    if (h < -100) h += 200;
    int s = std::abs(pair[1]);
    if (choice == 4) s = std::max(s, 10);
    *hue = std::clamp(h, -kTonerHueLimit, kTonerHueLimit);
    *strength = std::min(s, kTonerStrengthLimit);
}

std::array<int, 3> CastPairToCurves(int choice, const std::array<int, 2>& pair) {
    int hue = 0, e = 0;
    CastPairToToner(choice, pair, &hue, &e);
    // The same angle formula as CastTonerCurves, taken from the box's hue; the three sliders are
    // red, green and blue, truncated.
    const double phi = (100.0 - hue) * 180.0 / 100.0 * 3.14 / 180.0;
    return {int(std::trunc(e * std::cos(phi))), -int(std::trunc(e * std::sin(phi))), -int(std::trunc(e * std::cos(phi)))};
}

}  // namespace pv::adjust
