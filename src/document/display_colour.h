// The colour-managed display: the 8-bit display bitmap passed from the
// picture's colour profile (sRGB when it has none) to the display's profile
// (sRGB when the display names none). Only what is shown changes; the
// picture's pixels never do.
//
// The transform is sampled once through Little CMS into a 33 x 33 x 33 grid
// and applied by tetrahedral interpolation, parallel over rows: a few
// nanoseconds a pixel, so the display rebuild stays interactive. Two equal
// profiles, or both sRGB, give the identity, which costs nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "document/view_state.h"

namespace pv {

class DisplayColourTransform {
public:
    // Builds the transform; an empty profile stands for sRGB. False (the
    // transform is then the identity) when a profile cannot be read or is not
    // an RGB profile; `why` says which.
    bool Build(const std::vector<uint8_t>& imageProfile, const std::vector<uint8_t>& displayProfile,
               std::string* why = nullptr);
    void Reset() { grid_.clear(); }
    bool Identity() const { return grid_.empty(); }

    // `count` blue-green-red pixels of src into dst (may be the same buffer).
    void ApplyPixels(const uint8_t* src, uint8_t* dst, int count) const;
    // Every row of src into dst, which takes src's shape. Parallel over rows.
    void Apply(const DisplayImage& src, DisplayImage& dst) const;
    // In place.
    void Apply(DisplayImage& image) const;

    static constexpr int kGrid = 33;

private:
    // Output blue, green, red (8-bit values x 256, not clipped) at grid node
    // (r, g, b), r slowest.
    std::vector<int32_t> grid_;
};

}  // namespace pv
