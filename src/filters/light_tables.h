// The tables of the shadows, highlights and smart contrast function: the
// percentage table for blends, the 16-bit tone curves, the mask weight tables
// and the mid-tone table. Every per-pixel step of the light render is a few
// reads of these tables and additions.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/sys/big_buffer.h"

namespace pv::inline filters {

// 256 rows x 65536 unsigned 16-bit entries, entry [p][v] = (v x p) / 255.
// Row 255 is the identity, row 0 all zeros. Blending a toward b by weight m
// is Row(255 - m)[a] + Row(m)[b]. Built once per process (32 MiB).
class PercentageTable {
public:
    // The shared table; throws Tag::Allocation (noted "Percentage
    // Table in Shadows and Highlights") when it cannot be had.
    static const PercentageTable& Shared();

    const uint16_t* Row(int p) const { return base_ + size_t(p) * 65536; }
    uint16_t operator()(int p, int v) const { return base_[size_t(p) * 65536 + size_t(v)]; }

private:
    PercentageTable();
    BigBuffer memory_;
    uint16_t* base_ = nullptr;
};

// (v x p) / 255 for v <= 65535 and p <= 255 without a division or a table
// read: the same value as PercentageTable::Shared()(p, v), for the inner
// loops where the table's 32 MiB would miss the cache on every read.
inline uint16_t Percent(uint32_t p, uint32_t v) { return uint16_t((uint64_t(v * p) * 0x808081ull) >> 31); }

// An 8-bit curve c[0..255] and its expansion to 65536 entries.
using Curve8 = std::array<int, 256>;
using ToneCurve16 = std::vector<uint16_t>;

// Highlight curve of strength S (0..255): c[k] = max(0, 255 - trunc((255 - k)
// x 255 / (255 - S))). S = 0 is the identity; S = 255 (the limit of the
// formula) keeps only 255 and sends everything else to 0.
Curve8 HighlightCurve(int strength);
// Shadow curve of strength S and backlight B (-100..100).
Curve8 ShadowCurve(int strength, int backlight);
// Smart contrast curve of amount K (-100..100).
Curve8 ContrastCurve(int amount);

// F[256k + j] = 256 c[k] + (j + shift) x (c[k + 1] - c[k]) for k < 255 and
// F[65280..65535] = 256 c[255]; shift is 0 for the highlight and contrast
// curves and 1 for the shadow curve.
ToneCurve16 ExpandCurve(const Curve8& c, int shift);

// Weight of each 8-bit mean value for the highlight mask (range 0..511) and
// the shadow mask (range 0..255). A range of 0 gives an all-zero table.
std::array<uint8_t, 256> HighlightWeights(int range);
std::array<uint8_t, 256> ShadowWeights(int range);

// 768 entries over the sum of three 8-bit samples: 255 where |s / 3 - centre|
// <= half-width, else 0, with centre and half-width derived from the
// contrast reduction R: centre = max(5, 128 - max(R, 0)), half-width =
// max(1, 71 - (R > 0 ? R / 2 : R)).
struct MidtoneShape {
    int centre = 128;
    int half_width = 71;
};
MidtoneShape MidtoneShapeFor(int reduction);
std::array<uint8_t, 768> MidtoneTable(int reduction);

// The 16-bit luminance weights of this function: trunc(0.299 v), trunc(0.587
// v), trunc(0.114 v) for v = 0..65535 (the sum never exceeds 65535).
struct LightLuminance {
    std::vector<uint16_t> r, g, b;
    static const LightLuminance& Shared();
    uint32_t operator()(uint16_t blue, uint16_t green, uint16_t red) const {
        return uint32_t(r[red]) + g[green] + b[blue];
    }
};

// Keep and take tables of the colour decrease amount p: K[v] = (v x (255 -
// p)) / 255 and T[v] = (v x p) / 255, T readable at any index from -65536 to
// 131071 (read as the index clamped to 0..65535).
class ColorDecreaseTables {
public:
    explicit ColorDecreaseTables(int amount);
    uint16_t Keep(int v) const { return keep_[size_t(v)]; }
    uint16_t Take(int v) const { return take_[size_t(v + 65536)]; }
    int amount() const { return amount_; }

private:
    int amount_;
    std::vector<uint16_t> keep_;
    std::vector<uint16_t> take_;
};

}  // namespace pv::filters
