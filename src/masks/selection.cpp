/*
 * Computes per-pixel colour features in 16-bit fixed point, either HSL or a luma plus two signed
 * chroma values, and builds the lookup tables a colour-range selection reads. Each active
 * component gets a distance table that turns a component difference into a scaled square. A
 * falloff table turns the summed squares into an 8-bit selection value, through a shape chosen by
 * how many components are active and then a transfer curve. The reference helpers put a picked
 * colour into the same units as the features.
 */
#include "masks/selection.h"

#include <algorithm>
#include <cmath>

#include "adjust/gray_balance.h"

namespace pv::inline masks {

namespace {

// Luminance weights of 8-bit samples in 1/256 units: trunc(v x 256 x weight);
// the three entries of a pixel add up to 0 .. 65280.
struct YWeights {
    std::array<int32_t, 256> r{}, g{}, b{};
    YWeights() {
        for (int v = 0; v < 256; ++v) {
            // For v = 255 the red entry is 65280 x 0.299, truncated to 19518.
            r[size_t(v)] = int32_t(double(v) * 256.0 * 0.299);
            g[size_t(v)] = int32_t(double(v) * 256.0 * 0.587);
            b[size_t(v)] = int32_t(double(v) * 256.0 * 0.114);
        }
    }
};
const YWeights& Weights() {
    static const YWeights w;
    return w;
}

}  // namespace

PixelFeatures HslFeatures(int r, int g, int b) {
    const int mx = std::max({r, g, b});
    const int mn = std::min({r, g, b});
    const int sum = mx + mn;
    // L is (max + min) x 128, so from 0 to 65280; a grey pixel returns hue and saturation 0.
    const uint16_t L = uint16_t(sum * 256 / 2);
    if (mx == mn) return {0, 0, L};
    const int d = mx - mn;
    int h;
    // Hue runs over 65536 per turn, and 21845 and 43690 are a third and two thirds of a turn. A
    // negative red-sector hue wraps through the mask below.
    if (mx == r) h = (g - b) * 65536 / (6 * d);
    else if (mx == g) h = (b - r) * 65536 / (6 * d) + 21845;
    else h = (r - g) * 65536 / (6 * d) + 43690;
    // q mirrors around the middle lightness (130560 is 2 x 65280). Pure red gives sum 255, q 65280
    // and s 65536, clamped to 65535.
    const int64_t q = sum * 256 < 65536 ? int64_t(sum) * 256 : 130560 - int64_t(sum) * 256;
    // 64-bit: d x 256 x 65536 passes 32 bits from d = 128 on.
    int64_t s = (int64_t(d) * 256 * 65536) / q;
    if (s > 65535) s = 65535;
    return {uint16_t(h & 0xFFFF), uint16_t(s), L};
}

PixelFeatures YuvFeatures(int r, int g, int b) {
    const YWeights& w = Weights();
    const int y = w.r[size_t(r)] + w.g[size_t(g)] + w.b[size_t(b)];
    const int cr = int(0.713 * double(r * 256 - y));
    const int cb = int(0.564 * double(b * 256 - y));
    // The chroma values are signed; their int16 bits are stored in the unsigned fields, and
    // YuvReference reads them back the same way.
    return {uint16_t(int16_t(cr)), uint16_t(int16_t(cb)), uint16_t(y)};
}

bool SelectionParams::ComponentActive(int k) const {
    if (!enabled[size_t(k)]) return false;
    // Lightness-only drops components 0 and 1, colour-only drops 2, and hue-only drops 1.
    if (restrict.light_only && (k == 0 || k == 1)) return false;
    if (restrict.color_only && k == 2) return false;
    if (restrict.hue_only && k == 1) return false;
    return true;
}

int SelectionParams::ActiveCount() const {
    int n = 0;
    for (int k = 0; k < 3; ++k) n += ComponentActive(k) ? 1 : 0;
    return n;
}

const FalloffShapes& SharedFalloffShapes() {
    static const FalloffShapes* shapes = [] {
        auto* s = new FalloffShapes;
        const double roots[3] = {1.0, std::sqrt(2.0), std::sqrt(3.0)};
        for (int k = 0; k < 3; ++k) {
            std::vector<uint8_t>& v = s->shape[size_t(k)];
            v.resize(kFalloffShapeSize);
            for (int i = 0; i < kFalloffShapeSize; ++i) {
                // The shape for k components is 255 - sqrt(i / 65535) x 255 / sqrt(k). At i =
                // 65535 it gives 0 for one component and 107 for three.
                const double e = std::sqrt(double(i) / 65535.0);
                const double x = 255.0 - e * 255.0 / roots[k];
                v[size_t(i)] = uint8_t(x > 0.0 ? int(x) : 0);
            }
        }
        return s;
    }();
    return *shapes;
}

std::array<uint8_t, 256> BuildTransferTable(int c, bool hard, bool invert, bool auto_disabled) {
    std::array<uint8_t, 256> t{};
    auto step = [&] {
        t[0] = 0;
        for (int i = 1; i < 256; ++i) t[size_t(i)] = 255;
    };
    // Outside 1..254 the table is a step when hard or at 255, and otherwise the identity.
    if (c <= 0 || c > 254) {
        if (hard || c == 255) step();
        else
            for (int i = 0; i < 256; ++i) t[size_t(i)] = uint8_t(i);
    } else if (hard) {
        step();
    } else {
        // The soft curve has slope 1 / (1 - c / 255): c = 128 gives about 2.01, so outputs reach
        // 255 near the middle.
        const double k = 1.0 / (1.0 - double(c) / 255.0);
        double acc = 0.0;
        for (int i = 0; i < 256; ++i) {
            t[size_t(i)] = uint8_t(std::min(255, int(acc)));
            acc += k;
        }
    }
    if (invert)
        for (uint8_t& v : t) v = uint8_t(255 - v);
    // Auto-disabled zeroes everything, overriding the invert.
    if (auto_disabled) t.fill(0);
    return t;
}

void BuildDistanceTable(int width, int scale_divisor, std::vector<uint32_t>& w) {
    w.resize(65536);
    // a = width x 65535 / divisor. Width 255 with divisor 255 gives 65535, so q reaches at most
    // 255 and the square about 65000; width 0 forces a to 1.
    int64_t a = int64_t(std::clamp(width, 0, 255)) * 65535 / scale_divisor;
    if (a <= 0) a = 1;
    for (int64_t i = 0; i < 65536; ++i) {
        const int64_t q = i * 256 / a;
        // 64-bit square, clamped: with a = 1 the square of 256 x i passes
        // 32 bits, and three large entries must not wrap when added.
        const int64_t sq = q * q;
        w[size_t(i)] = uint32_t(std::min<int64_t>(sq, kFalloffTableSize - 1));
    }
}

void BuildSelectionTables(const SelectionParams& p, SelectionTables& t) {
    t.method = p.method;
    t.reference = p.reference;
    const bool yuv = p.method == SelectionMethod::kYuv;
    for (int k = 0; k < 3; ++k) {
        std::vector<uint32_t>& w = t.distance[size_t(k)];
        if (!p.ComponentActive(k)) {
            w.assign(65536, 0);
            continue;
        }
        // The two chroma components of YUV use divisor 500 instead of 255.
        const int divisor = (yuv && k < 2) ? 500 : 255;
        BuildDistanceTable(p.widths[size_t(k)], divisor, w);
    }
    // With no active component the one-component shape is used.
    const int active = std::max(1, p.ActiveCount());
    const std::vector<uint8_t>& shape = SharedFalloffShapes().shape[size_t(active - 1)];
    const std::array<uint8_t, 256> tr = BuildTransferTable(p.transfer, p.hard_transfer, p.invert, p.auto_disabled);
    t.falloff.resize(kFalloffTableSize);
    for (int g = 0; g < kFalloffShapeSize; ++g) t.falloff[size_t(g)] = tr[shape[size_t(g)]];
    // Past the shape the falloff is fixed: 255 when inverted and not auto-disabled, else 0.
    const uint8_t far = (p.invert && !p.auto_disabled) ? 255 : 0;
    std::fill(t.falloff.begin() + kFalloffShapeSize, t.falloff.end(), far);
}

std::array<int, 3> HslReference(int r, int g, int b) {
    const Hsl c = RgbToHsl(r, g, b);
    // The hue is scaled by 65536 and masked like the feature hue; saturation and lightness are
    // clamped to 0..65535.
    return {int(c.h * 65536.0) & 0xFFFF, std::clamp(int(c.s * 65535.0), 0, 65535),
            std::clamp(int(c.l * 65535.0), 0, 65535)};
}

std::array<int, 3> YuvReference(int r, int g, int b) {
    const PixelFeatures f = YuvFeatures(r, g, b);
    return {int(int16_t(f[0])), int(int16_t(f[1])), int(f[2])};
}

}  // namespace pv::masks
