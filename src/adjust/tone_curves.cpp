/*
 * Builds per-channel lookup tables for colour curves and the toner, in 8-bit and 16-bit form.
 * ChannelParameters turns each range's settings into red, green and blue parameters. RangeCurve
 * builds one range's curve: a gamma curve for the low and high ranges, optionally snapped, or a
 * cosine arch for the mid range. ComposeRanges chains the high, mid and low curves of one channel.
 * BuildToneTables then applies Keep Luminance and the luminance curve and records whether the
 * colour tables are still the identity.
 */
#include "adjust/tone_curves.h"

#include <algorithm>
#include <cmath>

#include "adjust/luminance.h"

namespace pv::inline adjust {

void TonerParameters(int hue, int strength, int* a, int* b) {
    // Example: hue 0 gives theta = 3.14 - 2.3555 = 0.7845, so strength 100 gives a = trunc(70.6) =
    // 70 and b = trunc(70.8) = 70.
    double theta = (100.0 - hue) * 180.0 / 100.0 * 3.14 / 180.0 - 2.3555;
    // Theta turns negative for hue above about 25 and is lifted by 6.28; hue 100 gives -2.3555 +
    // 6.28 = 3.9245.
    if (theta < 0) theta += 6.28;
    *a = int(std::trunc(strength * std::sin(theta)));
    *b = int(std::trunc(strength * std::cos(theta)));
}

std::array<int, 3> ChannelParameters(const ToneCurveSettings& s, int range) {
    const ToneRange& r = s.ranges[size_t(range)];
    std::array<int, 3> p{};
    switch (s.mode) {
    case CurveMode::kCurves: p = {r.a, r.b, r.c}; break;
    case CurveMode::kToner: {
        int a = 0, b = 0;
        TonerParameters(r.hue, r.strength, &a, &b);
        // With a = b = 70 (hue 0, strength 100) the mid range gets {140, -70, -70}, and the low
        // and high ranges scale that to {30, -21, -21}.
        p = {a + b, -a, -b};
        break;
    }
    // With no mode the a and b fields still reach the curves, mapped as {b, -a, -b}.
    case CurveMode::kNone: p = {r.b, -r.a, -r.b}; break;
    }
    // Integer division truncates toward zero: 100 gives 30, -55 gives -16, and 140 gives 42, which
    // the clamp cuts to 30. The mid range keeps its raw value.
    if (range != kMidTones)
        for (int& v : p) v = std::clamp(v * 3 / 10, -kRangeCurveLimit, kRangeCurveLimit);
    return p;
}

double RangeGamma(int range, int e) {
    if (e == 0) return 1.0;
    const bool low = range == kLowTones;
    // Worked values: low e = -30 gives 2.033; low e = 30 gives 0.033, damped to 0.785; high e = 30
    // gives 1.967; high e = -30 gives -0.033, damped to 0.770. Damping applies exactly on the side
    // where g0 falls below 1.
    const double g0 = low ? (1.0 - e) / 30.0 + 1.0 : (e - 1.0) / 30.0 + 1.0;
    const bool damp = low ? e >= 1 : e < 0;
    return damp ? (g0 - 1.0) / 4.5 + 1.0 : g0;
}

// For any positive gamma, pow maps 0 to 0 and 1 to 1, so both ends of the table stay fixed; the
// clamp keeps every entry inside 0..65535.
void LowCurve16(int e, uint16_t* out) {
    const double g = RangeGamma(kLowTones, e);
    for (int x = 0; x < 65536; ++x)
        out[x] = uint16_t(std::clamp(std::trunc(std::pow(x / 65535.0, g) * 65535.0), 0.0, 65535.0));
}

// The low curve mirrored: the gamma acts on the distance from the top, so x = 0 gives 65535 -
// 65535 = 0 and x = 65535 gives 65535.
void HighCurve16(int e, uint16_t* out) {
    const double g = RangeGamma(kHighTones, e);
    for (int x = 0; x < 65536; ++x)
        out[x] = uint16_t(
            std::clamp(65535.0 - std::trunc(std::pow((65535.0 - x) / 65535.0, g) * 65535.0), 0.0, 65535.0));
    // For negative e the top 255 entries are held at entry 65280, the same input the 8-bit high
    // curve reads for byte 255.
    if (e < 0)
        for (int x = 65281; x < 65536; ++x) out[x] = out[65280];
}

void LowCurve8(int e, uint8_t* out) {
    const double g = RangeGamma(kLowTones, e);
    for (int i = 0; i < 256; ++i) out[i] = uint8_t(std::clamp(std::trunc(std::pow(i / 255.0, g) * 255.0), 0.0, 255.0));
}

void HighCurve8(int e, uint8_t* out) {
    const double g = RangeGamma(kHighTones, e);
    // Each byte i is evaluated at the 16-bit input 256 × i, so byte 255 is computed from input
    // 65280 rather than 65535.
    for (int i = 0; i < 256; ++i)
        out[i] = uint8_t(
            std::clamp(255.0 - std::trunc(std::pow((65535.0 - 256.0 * i) / 65535.0, g) * 255.0), 0.0, 255.0));
}

namespace {

// The arch's points: m from -half to half along the diagonal; a point whose
// x lies outside the table is dropped, its height clamped.
template <int kSize>
void ArchPoints(double amplitude, int half, std::vector<int32_t>& t) {
    constexpr int kTop = kSize - 1;
    t.assign(size_t(kSize), -1);
    for (int m = -half; m <= half; ++m) {
        const double u = (m + half) * 0.707;
        const double v = std::cos(m * 1.57 / half) * amplitude * 0.707;
        // Each m is a point at distance u along the diagonal, raised by v across it; in table axes
        // it lands at input u - v with output u + v, so a positive amplitude raises the curve and
        // a negative one lowers it.
        const double xf = std::trunc(u - v);
        if (xf < 0 || xf > kTop) continue;
        const int x = int(xf);
        // The first m to reach an input keeps it; later points that land on the same x are
        // ignored.
        if (t[size_t(x)] >= 0) continue;
        t[size_t(x)] = int32_t(std::clamp(std::trunc(u + v), 0.0, double(kTop)));
    }
    // Both ends are pinned, so 0 and the top entry map to themselves whatever the amplitude.
    t[0] = 0;
    t[size_t(kTop)] = kTop;
}

// Gaps: each unset odd entry takes the mean of its neighbours (the left one
// when the right is unset), then the even one after it likewise; entries
// still unset take the value before them.
template <int kSize>
void FillArchGaps(std::vector<int32_t>& t) {
    for (int i = 1; i + 1 < kSize - 1; i += 2) {
        if (t[size_t(i)] < 0) t[size_t(i)] = t[size_t(i + 1)] >= 0 ? (t[size_t(i - 1)] + t[size_t(i + 1)]) / 2 : t[size_t(i - 1)];
        if (t[size_t(i + 1)] < 0 && t[size_t(i + 2)] >= 0) t[size_t(i + 1)] = (t[size_t(i)] + t[size_t(i + 2)]) / 2;
    }
    // The forward pass fills every entry still unset from its left neighbour; t[0] is set, so no
    // -1 reaches the output.
    for (int i = 1; i < kSize; ++i)
        if (t[size_t(i)] < 0) t[size_t(i)] = t[size_t(i - 1)];
}

}  // namespace

void MidArch16(double amplitude, uint16_t* out) {
    std::vector<int32_t> t;
    ArchPoints<65536>(amplitude, 46347, t);
    FillArchGaps<65536>(t);
    for (int i = 0; i < 65536; ++i) out[i] = uint16_t(t[size_t(i)]);
}

void MidArch8(double amplitude, uint8_t* out) {
    std::vector<int32_t> t;
    ArchPoints<256>(amplitude, 180, t);
    FillArchGaps<256>(t);
    for (int i = 0; i < 256; ++i) out[i] = uint8_t(t[size_t(i)]);
}

void SnapMidtones16(uint16_t* curve) {
    // m lies half way between the curve's middle value and the diagonal's 32768, and d is how far
    // the arch moves the middle. Example: curve[32768] = 40000 gives m = 36384 and d = -3616, an
    // arch that lowers it.
    const int m = (int(curve[32768]) + 32768) / 2;
    int d = 32768 - m;
    if (m > 83968) d = -51200;
    if (m < -18432) d = 51200;
    if (d == 0) return;
    std::vector<uint16_t> arch(65536);
    MidArch16(d, arch.data());
    // The arch is applied after the curve, so each entry becomes arch(curve(x)).
    for (int x = 0; x < 65536; ++x) curve[x] = arch[curve[x]];
}

void SnapMidtones8(uint8_t* curve) {
    // 8-bit example: curve[128] = 160 gives v = 144 and d = -16.
    const int v = (int(curve[128]) + 128) / 2;
    int d = 128 - v;
    if (v > 328) d = -200;
    if (v < -72) d = 200;
    if (d == 0) return;
    uint8_t arch[256];
    MidArch8(d, arch);
    for (int i = 0; i < 256; ++i) curve[i] = arch[curve[i]];
}

void RangeCurve16(int range, int e, bool snap, uint16_t* out) {
    if (e == 0) {
        for (int x = 0; x < 65536; ++x) out[x] = uint16_t(x);
        return;
    }
    if (range == kMidTones) {
        // The mid amplitude is e × 256 on this table and e itself in the 8-bit builder; snapping
        // never applies to it.
        MidArch16(e * 256.0, out);
        return;
    }
    if (range == kLowTones) LowCurve16(e, out);
    else HighCurve16(e, out);
    if (snap) SnapMidtones16(out);
}

void RangeCurve8(int range, int e, bool snap, uint8_t* out) {
    if (e == 0) {
        for (int i = 0; i < 256; ++i) out[i] = uint8_t(i);
        return;
    }
    if (range == kMidTones) {
        MidArch8(e, out);
        return;
    }
    if (range == kLowTones) LowCurve8(e, out);
    else HighCurve8(e, out);
    if (snap) SnapMidtones8(out);
}

bool ToneNeutral(const ToneCurveSettings& s) {
    for (int k = 0; k < 3; ++k) {
        const std::array<int, 3> p = ChannelParameters(s, k);
        // Colour parameters go through ChannelParameters, so a toner with strength 0 counts as
        // neutral; the luminance parameter l is read straight from the settings.
        if (p[0] || p[1] || p[2] || s.ranges[size_t(k)].l) return false;
    }
    return true;
}

void KeepLuminance8(std::array<std::array<uint8_t, 256>, 3>& rgb) {
    const LuminanceWeightTables& w = LuminanceWeightTables::Eight();
    for (int i = 0; i < 256; ++i) {
        const int y = (w.Table(0)[rgb[0][size_t(i)]] + w.Table(1)[rgb[1][size_t(i)]] + w.Table(2)[rgb[2][size_t(i)]]) >> 8;
        // Each channel moves by i - Y, which shifts the outputs toward luminance i, clamped to
        // 0..255.
        for (auto& t : rgb) t[size_t(i)] = uint8_t(std::clamp(int(t[size_t(i)]) + i - y, 0, 255));
    }
}

void KeepLuminance16(std::array<std::vector<uint16_t>, 3>& rgb) {
    for (int i = 0; i < 65536; ++i) {
        const int y = ExactLuma16(rgb[0][size_t(i)], rgb[1][size_t(i)], rgb[2][size_t(i)]);
        for (auto& t : rgb) t[size_t(i)] = uint16_t(std::clamp(int(t[size_t(i)]) + i - y, 0, 65535));
    }
}

namespace {

// Composes the three range curves of one channel: Low(Mid(High(x))).
// Returns false (and leaves `out` the identity) when all three are 0.
template <typename T, int kSize, typename Build>
bool ComposeRanges(const std::array<int, 3>& e, bool snap, T* out, Build build) {
    // out starts as the identity, so each pass composes onto everything applied before it.
    for (int x = 0; x < kSize; ++x) out[x] = T(x);
    if (!e[0] && !e[1] && !e[2]) return false;
    std::vector<T> curve(static_cast<size_t>(kSize));
    // High is applied first and Low last, giving Low(Mid(High(x))); a range whose parameter is
    // zero is skipped.
    for (int range : {kHighTones, kMidTones, kLowTones}) {
        if (!e[size_t(range)]) continue;
        build(range, e[size_t(range)], snap, curve.data());
        for (int x = 0; x < kSize; ++x) out[x] = curve[out[x]];
    }
    // True means at least one range ran, even if the composed result happens to be the identity.
    return true;
}

}  // namespace

ToneTables16 BuildToneTables16(const ToneCurveSettings& s) {
    ToneTables16 t;
    for (auto& v : t.rgb) v.resize(65536);
    t.lum.resize(65536);
    const std::array<int, 3> low = ChannelParameters(s, kLowTones), mid = ChannelParameters(s, kMidTones),
                             high = ChannelParameters(s, kHighTones);
    // The three channels and the luminance curve are built side by side.
    int built[4] = {};
#pragma omp parallel for schedule(dynamic, 1)
    // Each iteration writes only its own table and built slot, so the four builds share nothing;
    // index 3 is the luminance curve built from the ranges' l values.
    for (int c = 0; c < 4; ++c) {
        // e is ordered low, mid, high to match the range constants 0, 1, 2 that ComposeRanges uses
        // as indexes.
        const std::array<int, 3> e = c < 3 ? std::array<int, 3>{low[size_t(c)], mid[size_t(c)], high[size_t(c)]}
                                           : std::array<int, 3>{s.ranges[0].l, s.ranges[1].l, s.ranges[2].l};
        built[c] = ComposeRanges<uint16_t, 65536>(e, s.snap, c < 3 ? t.rgb[size_t(c)].data() : t.lum.data(),
                                                  RangeCurve16);
    }
    bool changed = built[0] || built[1] || built[2];
    // Keep Luminance runs before the luminance curve is folded in, so it sees only the colour
    // curves.
    if (changed && s.keep_luminance) KeepLuminance16(t.rgb);
    t.lum_identity = !built[3];
    // With Luminance Only the curve stays in lum for the caller; otherwise it is folded into every
    // colour table.
    if (!t.lum_identity && !s.luminance_only) {
        for (auto& v : t.rgb)
            for (uint16_t& x : v) x = t.lum[x];
        changed = true;
    }
    t.colour_identity = !changed;
    // Unchanged tables were never moved off the identity, so the exact scan is skipped.
    if (!changed) return t;
    // Keep Luminance may land on the identity again; say so exactly.
    bool identity = true;
    for (auto& v : t.rgb)
        for (int x = 0; x < 65536 && identity; ++x) identity = v[size_t(x)] == x;
    t.colour_identity = identity;
    return t;
}

ToneTables8 BuildToneTables8(const ToneCurveSettings& s) {
    ToneTables8 t;
    const std::array<int, 3> low = ChannelParameters(s, kLowTones), mid = ChannelParameters(s, kMidTones),
                             high = ChannelParameters(s, kHighTones);
    bool changed = false;
    for (int c = 0; c < 3; ++c)
        changed |= ComposeRanges<uint8_t, 256>({low[size_t(c)], mid[size_t(c)], high[size_t(c)]}, s.snap,
                                               t.rgb[size_t(c)].data(), RangeCurve8);
    if (changed && s.keep_luminance) KeepLuminance8(t.rgb);
    t.lum_identity = !ComposeRanges<uint8_t, 256>({s.ranges[0].l, s.ranges[1].l, s.ranges[2].l}, s.snap,
                                                  t.lum.data(), RangeCurve8);
    if (!t.lum_identity && !s.luminance_only) {
        for (auto& v : t.rgb)
            for (uint8_t& x : v) x = t.lum[x];
        changed = true;
    }
    // Unlike the 16-bit builder, this one always scans, at 256 entries per channel.
    bool identity = true;
    for (auto& v : t.rgb)
        for (int x = 0; x < 256 && identity; ++x) identity = v[size_t(x)] == x;
    t.colour_identity = identity;
    return t;
}

}  // namespace pv::adjust
