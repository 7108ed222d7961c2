// The analysis image: the reduced 8-bit copy of the opened picture that the
// automatic balances measure.
#pragma once

#include "document/image.h"

namespace pv::inline geometry {

// Pictures with both sides below this are copied at full size.
inline constexpr int kAnalysisReduceFrom = 1500;
// The longer side of a reduced analysis image.
inline constexpr int kAnalysisLongSide = 1024;
// The shorter side of a reduced analysis image is not made smaller than this
// (nor larger than the picture's own shorter side).
inline constexpr int kAnalysisMinShortSide = 500;
// No reduced analysis image has more pixels than the largest full-size copy
// (just under 1500 x 1500), however long and thin the picture.
inline constexpr int64_t kAnalysisMaxPixels = int64_t(kAnalysisReduceFrom) * kAnalysisReduceFrom;

struct AnalysisSize {
    int width = 0;
    int height = 0;
};

// The analysis image size for a picture of width x height (both positive).
AnalysisSize AnalysisImageSize(int width, int height);

// Makes `out` from the opened picture: a plain copy when both sides are below
// 1500, else an area-averaged reduction to AnalysisImageSize(). Throws
// Tag::Parameter for an empty source and
// Tag::Allocation when the memory cannot be had (out is
// then unchanged).
void MakeAnalysisImage(const WorkImage8& src, WorkImage8& out);

}  // namespace pv::geometry
