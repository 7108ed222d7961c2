// Luminance of blue-green-red pixels through weight tables (red 0.299,
// green 0.587, blue 0.114), and the one loop that moves every channel of a
// pixel by the change of its luminance.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "document/image.h"

namespace pv::inline adjust {

// Immutable weight tables, built once on first use; safe to share between
// threads.
//   Eight():   index -1024..1279, entry = trunc(v x 256 x weight);
//              (R[r] + G[g] + B[b]) >> 8 is the 8-bit luminance.
//   Sixteen(): index 0..65535, entry = trunc(weight x (min(v, 65280) & 0xFF00));
//              R[R] + G[G] + B[B] is a luminance on 0..65280 made of the
//              high bytes only.
class LuminanceWeightTables {
public:
    static constexpr int kLow8 = -1024;
    static constexpr int kHigh8 = 1279;

    static const LuminanceWeightTables& Eight();
    static const LuminanceWeightTables& Sixteen();

    // Table of channel c (0 red, 1 green, 2 blue), indexable by v in the
    // table's range (negative indices for the 8-bit one).
    const int32_t* Table(int c) const { return t_[c].data() + offset_; }
    // The weighted sum of a blue-green-red pixel (not shifted).
    template <typename Sample>
    int32_t Sum(const Sample* bgr) const {
        return Table(0)[bgr[2]] + Table(1)[bgr[1]] + Table(2)[bgr[0]];
    }

private:
    LuminanceWeightTables(bool sixteen);
    std::vector<int32_t> t_[3];
    int offset_ = 0;
};

// The one "move every channel by f(L) - L" loop, over one row of `width`
// blue-green-red pixels: L = weights.Sum(pixel >> in_shift) >> lum_shift,
// and every channel of the output is the input's plus target(L, x) - L,
// clamped to 0..max. `src` and `dst` may be the same row; target may read
// the output row at x (it is written after the call).
template <typename In, typename Out, typename Target>
inline void MoveRowByLuminance(const In* src, Out* dst, int width, const LuminanceWeightTables& weights,
                               int in_shift, int lum_shift, int max, Target&& target) {
    for (int x = 0; x < width; ++x, src += 3, dst += 3) {
        const int b = src[0] >> in_shift, g = src[1] >> in_shift, r = src[2] >> in_shift;
        const int32_t bgr[3] = {b, g, r};
        const int32_t L = weights.Sum(bgr) >> lum_shift;
        const int32_t move = target(L, x) - L;
        dst[0] = Out(std::clamp<int32_t>(b + move, 0, max));
        dst[1] = Out(std::clamp<int32_t>(g + move, 0, max));
        dst[2] = Out(std::clamp<int32_t>(r + move, 0, max));
    }
}

// Merge Luminance: `previous` (the state before the last step, of the same
// size) becomes `current` with its luminance moved percent % of the way to
// the luminance of `previous` (16-bit weights).
void MergeLuminance(const WorkImage& current, WorkImage& previous, int percent);

}  // namespace pv::adjust
