// Colour and light selection: per-pixel features in one of two colour spaces,
// per-component distance tables, the falloff shapes and the transfer table
// that together turn "how far is this pixel from the reference colour" into
// a selection weight 0..255 with three table lookups and one addition chain.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace pv::inline masks {

enum class SelectionMethod : int { kYuv = 0, kHsl = 1 };

inline constexpr int kFalloffShapeSize = 196608;
inline constexpr int kFalloffTableSize = 262144;
// A distance sum at or beyond this takes the last falloff entry.
inline constexpr uint32_t kFalloffFar = 196606;

// Features of one pixel, in component order 1, 2, 3:
//   YUV: Cr, Cb (signed 16-bit stored in their bit pattern), Y (0..65280);
//   HSL: hue, saturation, lightness (unsigned 16-bit).
using PixelFeatures = std::array<uint16_t, 3>;

PixelFeatures HslFeatures(int r, int g, int b);
PixelFeatures YuvFeatures(int r, int g, int b);
inline PixelFeatures Features(SelectionMethod m, int r, int g, int b) {
    return m == SelectionMethod::kHsl ? HslFeatures(r, g, b) : YuvFeatures(r, g, b);
}

// Component restrictions the tools set.
struct SelectionRestrictions {
    bool light_only = false;  // components 1 and 2 off
    bool color_only = false;  // component 3 off
    bool hue_only = false;    // component 2 off
};

struct SelectionParams {
    SelectionMethod method = SelectionMethod::kHsl;
    // YUV: Cr, Cb (-32767..32767), Y (0..65535). HSL: fractions 0..1 scaled
    // to 0..65535 by ReferenceFromHsl.
    std::array<int, 3> reference{0, 0, 0};
    std::array<int, 3> widths{50, 50, 50};  // 0..255
    std::array<bool, 3> enabled{true, true, true};
    SelectionRestrictions restrict;
    int transfer = 25;  // 0..255
    bool hard_transfer = false;
    bool invert = false;
    bool auto_disabled = false;
    int sample_box = 5;

    bool ComponentActive(int k) const;  // k = 0, 1, 2
    int ActiveCount() const;
};

// The three falloff shapes (index k - 1 for k active components), built once.
struct FalloffShapes {
    std::array<std::vector<uint8_t>, 3> shape;
};
const FalloffShapes& SharedFalloffShapes();

// The transfer table from the transfer value and the flags.
std::array<uint8_t, 256> BuildTransferTable(int transfer, bool hard, bool invert, bool auto_disabled);

// Everything the per-pixel selection needs, rebuilt when a width, an enable,
// the method, the transfer value or the invert flag changes.
struct SelectionTables {
    // W[k][i]: squared scaled distance, clamped so that the sum of three
    // entries neither wraps nor passes the end of the falloff table.
    std::array<std::vector<uint32_t>, 3> distance;
    std::vector<uint8_t> falloff;  // kFalloffTableSize entries
    SelectionMethod method = SelectionMethod::kHsl;
    std::array<int, 3> reference{0, 0, 0};
};
void BuildSelectionTables(const SelectionParams& p, SelectionTables& t);
// One distance table: W[i] = (i x 256 / a)^2 with a the width scaled to
// 16 bits by `scale_divisor` (255 or 500), 1 when that gives 0.
void BuildDistanceTable(int width, int scale_divisor, std::vector<uint32_t>& w);

// The selection weight of a pixel with these features.
inline uint8_t SelectionValue(const SelectionTables& t, const PixelFeatures& f) {
    uint32_t d[3];
    if (t.method == SelectionMethod::kHsl) {
        // Hue wraps around the circle: the difference as a signed 16-bit number.
        const int dh = int(int16_t(uint16_t(f[0] - uint16_t(t.reference[0]))));
        d[0] = uint32_t(dh < 0 ? -dh : dh);
        const int ds = int(f[1]) - t.reference[1];
        const int dl = int(f[2]) - t.reference[2];
        d[1] = uint32_t(ds < 0 ? -ds : ds);
        d[2] = uint32_t(dl < 0 ? -dl : dl);
    } else {
        // Cr and Cb are signed: a plain difference, no wrap.
        const int dr = int(int16_t(f[0])) - t.reference[0];
        const int db = int(int16_t(f[1])) - t.reference[1];
        const int dy = int(f[2]) - t.reference[2];
        d[0] = uint32_t(dr < 0 ? -dr : dr);
        d[1] = uint32_t(db < 0 ? -db : db);
        d[2] = uint32_t(dy < 0 ? -dy : dy);
    }
    for (uint32_t& v : d) v = v > 65535 ? 65535 : v;
    const uint32_t g = t.distance[0][d[0]] + t.distance[1][d[1]] + t.distance[2][d[2]];
    return t.falloff[g >= kFalloffFar ? kFalloffTableSize - 1 : g];
}

// Combines a selection value with the base mask byte under it.
inline uint8_t CombineSelection(uint8_t base, uint8_t s, bool add) {
    if (add) return uint8_t(base + s > 255 ? 255 : base + s);
    return uint8_t(base > s ? base - s : 0);
}

// References from averaged 8-bit red, green, blue.
std::array<int, 3> HslReference(int r, int g, int b);
std::array<int, 3> YuvReference(int r, int g, int b);

}  // namespace pv::masks
