// Box blur of 8-bit mask planes: running sums, mirrored edges, result
// truncated; the cost does not depend on the radius.
#pragma once

#include <cstdint>

namespace pv {

// The largest radius a plane of that size takes: the mirror reflects once,
// so a window never reaches past the far edge.
int MaskBlurRadiusCap(int width, int height);

// Blurs `plane` (width x height bytes, rows `stride` apart) in place with the
// square box of side 2r + 1 (r capped as above). r <= 0 leaves it alone.
// The work buffer is allocated per call; failure throws "[kerr_allocation]".
void BlurMaskPlane(uint8_t* plane, int width, int height, int64_t stride, int r);

}  // namespace pv
