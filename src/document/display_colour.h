// The colour-managed display: the 8-bit display bitmap passed from the
// picture's colour profile (sRGB when it has none) to the display's profile
// (sRGB when the display names none). Only what is shown changes; the
// picture's pixels never do.
//
// When both profiles are matrix-shaper profiles (sRGB, Adobe RGB, Display P3
// and most camera and display profiles), the transform is three tone curves,
// a 3 x 3 matrix and three inverse curves. The first curve and the matrix are
// folded into one table per input channel that gives that channel's share of
// all three linear outputs, so a pixel is three small vector look-ups, two
// additions and three look-ups in the output curves: about a nanosecond.
// Other profiles are sampled once through Little CMS into a 33 x 33 x 33 grid
// and applied by tetrahedral interpolation. Both run parallel over rows. Two
// equal profiles, or both sRGB, give the identity, which costs nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "document/view_state.h"

namespace pv::inline document {

class DisplayColourTransform {
public:
    // Builds the transform; an empty profile stands for sRGB. False (the
    // transform is then the identity) when a profile cannot be read or is not
    // an RGB profile; `why` says which.
    // `sampledOnly` keeps to the sampled grid even for matrix-shaper
    // profiles (for comparing the two paths).
    bool Build(const std::vector<uint8_t>& imageProfile, const std::vector<uint8_t>& displayProfile,
               std::string* why = nullptr, bool sampledOnly = false);
    void Reset() {
        grid_.clear();
        shaper_.clear();
    }
    bool Identity() const { return grid_.empty() && shaper_.empty(); }
    // True when the matrix-shaper path is in use (for tests and measuring).
    bool MatrixShaper() const { return !shaper_.empty(); }

    // `count` blue-green-red pixels of src into dst (may be the same buffer).
    void ApplyPixels(const uint8_t* src, uint8_t* dst, int count) const;
    // Every row of src into dst, which takes src's shape. Parallel over rows.
    void Apply(const DisplayImage& src, DisplayImage& dst) const;
    // In place.
    void Apply(DisplayImage& image) const;

    static constexpr int kGrid = 33;
    // Linear light in the matrix-shaper path: 0..kLinearOne.
    static constexpr int kLinearShift = 14;
    static constexpr int kLinearOne = 1 << kLinearShift;

private:
    // Output blue, green, red (8-bit values x 256, not clipped) at grid node
    // (r, g, b), r slowest.
    std::vector<int32_t> grid_;
    // Matrix-shaper path: for each input byte position (blue, green, red) and
    // value, that channel's share of the linear blue, green and red outputs
    // (x kLinearOne, a fourth lane unused), then for each output channel the
    // inverse curve from 0..kLinearOne to 8 bits.
    std::vector<int32_t> shaper_;
    std::vector<uint8_t> out_curve_;
    void ApplyShaper(const uint8_t* src, uint8_t* dst, int count) const;
    bool BuildShaper(void* in, void* out);
};

}  // namespace pv::document
