/*
 * These functions and constructors build the lookup tables of the light render. The percentage
 * table is built once under a lock and kept for the process; the colour-decrease tables read their
 * rows from it. The tone curves come from power formulas or a linear drop on 256 points, and
 * ExpandCurve interpolates them linearly to 65536 entries. The mask weights, the mid-tone table
 * and the shared luminance tables are plain per-value formulas.
 */
#include "filters/light_tables.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "platform/sys/error_tag.h"

namespace pv::inline filters {

// The mutex makes the first call build the table once even when several threads ask together.
const PercentageTable& PercentageTable::Shared() {
    static std::mutex lock;
    static PercentageTable* table = nullptr;
    std::lock_guard<std::mutex> guard(lock);
    if (!table) table = new PercentageTable();  // kept for the life of the process
    return *table;
}

PercentageTable::PercentageTable() {
    // An extra 128 KiB is allocated so the start can be rounded up to a 128 KiB boundary and still
    // hold the whole table.
    constexpr uint64_t kAlign = 128 * 1024;
    constexpr uint64_t kBytes = 256ull * 65536 * sizeof(uint16_t);
    memory_.Allocate(kBytes + kAlign, ErrorTag(Tag::Allocation).WithNote("Percentage Table in Shadows and Highlights"),
                     false);
    const uintptr_t start = (reinterpret_cast<uintptr_t>(memory_.data()) + kAlign - 1) & ~uintptr_t(kAlign - 1);
    base_ = reinterpret_cast<uint16_t*>(start);
#pragma omp parallel for schedule(static)
    for (int p = 0; p < 256; ++p) {
        uint16_t* row = base_ + size_t(p) * 65536;
        // v x p is at most 65535 x 255, which fits in 32 bits; for p = 128 and v = 65535 the entry
        // is 32895.
        for (uint32_t v = 0; v < 65536; ++v) row[v] = uint16_t(v * uint32_t(p) / 255u);
    }
}

Curve8 HighlightCurve(int strength) {
    const int s = std::clamp(strength, 0, 255);
    Curve8 c{};
    for (int k = 0; k < 256; ++k) {
        // S = 255 is handled apart because the formula divides by 255 - S.
        if (s == 255) {
            c[k] = k == 255 ? 255 : 0;
            continue;
        }
        // For S = 128 and k = 200: 55 x 255 / 127 = 110.4, truncated to 110, so c = 145.
        const double drop = double(255 - k) * 255.0 / double(255 - s);  // at most 65025
        c[k] = std::max(0, 255 - int(std::trunc(drop)));
    }
    return c;
}

namespace {

// c[i] = trunc(255 x (1 - t^p1)^p2) with t = (65535 - 256 i) / 65535.
Curve8 PowerCurve(double p1, double p2) {
    Curve8 c{};
    for (int i = 0; i < 256; ++i) {
        // t falls from 1 at i = 0 to 255 / 65535 at i = 255.
        const double t = double(65535 - 256 * i) / 65535.0;
        const double v = 255.0 * std::pow(1.0 - std::pow(t, p1), p2);
        c[i] = std::clamp(int(std::trunc(v)), 0, 255);
    }
    return c;
}

}  // namespace

Curve8 ShadowCurve(int strength, int backlight) {
    // Strength 31 gives b = 2; backlight 100 gives a = 0.259 and backlight -100 gives a = 4.33.
    const double b = strength != 0 ? 1.0 + double(strength - 1) / 30.0 : 1.0;
    double a = 1.0;
    if (backlight > 0) a = 1.0 - double(backlight) / 135.0;
    if (backlight < 0) a = 1.0 - double(backlight) / 30.0;
    return PowerCurve(b, a);
}

Curve8 ContrastCurve(int amount) {
    double p1 = 1.0, p2 = 1.0;
    // Amount 30 gives p1 = p2 = 2; amount -31 gives p1 = 0.5 and p2 = 1 - 31 / 135.
    if (amount > 0) p1 = p2 = 1.0 + double(amount) / 30.0;
    if (amount < 0) {
        p1 = 1.0 / (1.0 + double(-amount - 1) / 30.0);
        p2 = 1.0 + double(amount) / 135.0;
    }
    return PowerCurve(p1, p2);
}

ToneCurve16 ExpandCurve(const Curve8& c, int shift) {
    ToneCurve16 f(65536);
    for (int k = 0; k < 255; ++k) {
        // The step is negative where the curve falls; the clamp keeps each entry within 0..65535.
        const int step = c[k + 1] - c[k];
        for (int j = 0; j < 256; ++j) f[size_t(256 * k + j)] = uint16_t(std::clamp(256 * c[k] + (j + shift) * step, 0, 65535));
    }
    // The last 256 entries are flat, because there is no c[256] to interpolate toward.
    for (int v = 65280; v < 65536; ++v) f[size_t(v)] = uint16_t(256 * c[255]);
    return f;
}

std::array<uint8_t, 256> HighlightWeights(int range) {
    std::array<uint8_t, 256> w{};
    // For range 510, h = 0.5 and v = 0 drops by 127, giving a weight of 128; range 0 uses h = 255,
    // which zeroes every entry below 255, and the next line zeroes entry 255.
    const double h = range > 0 ? 255.0 / double(range) : 255.0;
    for (int v = 0; v < 256; ++v) {
        const double drop = std::trunc(double(255 - v) * h);
        w[size_t(v)] = uint8_t(255 - int(std::min(255.0, std::max(0.0, drop))));
    }
    if (range <= 0) w[255] = 0;
    return w;
}

std::array<uint8_t, 256> ShadowWeights(int range) {
    std::array<uint8_t, 256> w{};
    if (range <= 0) return w;  // no range, no shadows (and no division by it)
    for (int v = 0; v < 256; ++v) {
        // For range 100: v = 90 gives 25.5 x 255 / 97 = 67.03, so 67; v = 50 clamps to 255; any v
        // of range or more gives 0.
        const double x = (255.0 - 255.0 * double(v) / double(range)) * 255.0 / 97.0;
        w[size_t(v)] = uint8_t(std::trunc(std::clamp(x, 0.0, 255.0)));
    }
    return w;
}

MidtoneShape MidtoneShapeFor(int reduction) {
    MidtoneShape s;
    // Reduction 40 gives centre 88 and half-width 51; reduction -20 gives centre 128 and
    // half-width 91.
    s.centre = std::max(5, 128 - std::max(reduction, 0));
    s.half_width = std::max(1, 71 - (reduction > 0 ? reduction / 2 : reduction));
    return s;
}

std::array<uint8_t, 768> MidtoneTable(int reduction) {
    const MidtoneShape shape = MidtoneShapeFor(reduction);
    std::array<uint8_t, 768> t{};
    for (int s = 0; s < 768; ++s) t[size_t(s)] = std::abs(s / 3 - shape.centre) <= shape.half_width ? 255 : 0;
    return t;
}

const LightLuminance& LightLuminance::Shared() {
    static const LightLuminance tables = [] {
        LightLuminance t;
        t.r.resize(65536);
        t.g.resize(65536);
        t.b.resize(65536);
        for (int v = 0; v < 65536; ++v) {
            // The three factors add up to 1.0, so the sum of the truncated entries never exceeds
            // v.
            t.r[size_t(v)] = uint16_t(std::trunc(0.299 * v));
            t.g[size_t(v)] = uint16_t(std::trunc(0.587 * v));
            t.b[size_t(v)] = uint16_t(std::trunc(0.114 * v));
        }
        return t;
    }();
    return tables;
}

ColorDecreaseTables::ColorDecreaseTables(int amount)
    : amount_(std::clamp(amount, 0, 255)), keep_(65536), take_(3 * 65536) {
    const PercentageTable& pt = PercentageTable::Shared();
    for (int v = 0; v < 65536; ++v) {
        // Take's real values sit in the middle third, read at v + 65536; the lower third is zero
        // and the upper third repeats the value for 65535, which gives the clamped reads.
        keep_[size_t(v)] = pt(255 - amount_, v);
        take_[size_t(v + 65536)] = pt(amount_, v);
    }
    std::fill(take_.begin(), take_.begin() + 65536, uint16_t(0));
    std::fill(take_.begin() + 2 * 65536, take_.end(), pt(amount_, 65535));
}

}  // namespace pv::filters
