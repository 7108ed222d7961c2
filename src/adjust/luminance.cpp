/*
 * Builds each weight-table set once, on first use, as a function-local static, and uses the 16-bit
 * set to blend a picture's luminance with that of its previous state.
 */
#include "adjust/luminance.h"

namespace pv::inline adjust {

namespace {
constexpr double kWeights[3] = {0.299, 0.587, 0.114};
}  // namespace

LuminanceWeightTables::LuminanceWeightTables(bool sixteen) {
    // The 8-bit table's pointer is moved by 1024 so indices -1024..1279 reach entries 0..2303.
    offset_ = sixteen ? 0 : -kLow8;
    for (int c = 0; c < 3; ++c) {
        std::vector<int32_t>& t = t_[c];
        if (sixteen) {
            t.resize(65536);
            // Only the high byte counts: v = 300 (0x012C) gives 0x0100 = 256, so red's entry is
            // trunc(0.299 x 256) = 76; values above 65280 are capped there first.
            for (int v = 0; v < 65536; ++v) t[size_t(v)] = int32_t(kWeights[c] * double(std::min(v, 65280) & 0xFF00));
        } else {
            t.resize(size_t(kHigh8 - kLow8 + 1));
            for (int v = kLow8; v <= kHigh8; ++v) t[size_t(v - kLow8)] = int32_t(double(v) * 256.0 * kWeights[c]);
        }
    }
}

const LuminanceWeightTables& LuminanceWeightTables::Eight() {
    static const LuminanceWeightTables tables(false);
    return tables;
}

const LuminanceWeightTables& LuminanceWeightTables::Sixteen() {
    static const LuminanceWeightTables tables(true);
    return tables;
}

void MergeLuminance(const WorkImage& current, WorkImage& previous, int percent) {
    const LuminanceWeightTables& w = LuminanceWeightTables::Sixteen();
    const int p = std::clamp(percent, 0, 100);
    const int width = current.width(), h = current.height();
    // A size mismatch leaves `previous` unchanged.
    if (previous.width() != width || previous.height() != h) return;
#pragma omp parallel for schedule(static)
    for (int y = 0; y < h; ++y) {
        const uint16_t* und = previous.Row(y);
        MoveRowByLuminance(current.Row(y), previous.Row(y), width, w, 0, 0, 65535, [&](int32_t L, int x) {
            // The previous pixel's luminance is read before this x is written; p = 0 keeps L, p =
            // 25 gives (75 L + 25 Lprev) / 100.
            return ((100 - p) * L + p * w.Sum(und + 3 * x)) / 100;
        });
    }
}

}  // namespace pv::adjust
