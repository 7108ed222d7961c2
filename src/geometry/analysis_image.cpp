#include "geometry/analysis_image.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "geometry/resample.h"

namespace pv::inline geometry {

// The size rule. Pictures with both sides below 1500 are analysed at full
// size. Larger ones are reduced: the longer side becomes 1024 and the shorter
// side follows the aspect ratio (truncated); when that would put the shorter
// side below 500, the shorter side becomes 500 and the longer side is
// recomputed from it (truncated), so that thin panoramas keep enough rows to
// measure.
//
// Two limits keep that floor from blowing up long, thin pictures (a
// 100000 x 3 strip would otherwise become about 16.7 million x 500):
//   1. The floor never enlarges: the shorter side is at most the picture's own
//      shorter side, so the analysis image is never larger than the picture
//      in either direction (a strip thinner than 500 keeps its own size).
//   2. The pixel count never exceeds kAnalysisMaxPixels (1500 x 1500, the size
//      of the largest full-size copy): beyond it both sides are scaled down
//      by the same factor, keeping the aspect ratio, the shorter side at
//      least 1. Ordinary pictures and panoramas up to about 9:1 never reach
//      this limit, so their sizes are exactly those of the rule above.
AnalysisSize AnalysisImageSize(int width, int height) {
    if (width <= 0 || height <= 0) return {};
    if (width < kAnalysisReduceFrom && height < kAnalysisReduceFrom) return {width, height};

    const bool wide = width >= height;
    const int64_t long_src = wide ? width : height;
    const int64_t short_src = wide ? height : width;

    int64_t long_side = kAnalysisLongSide;
    int64_t short_side = short_src * kAnalysisLongSide / long_src;
    if (short_side < kAnalysisMinShortSide) {
        short_side = std::min<int64_t>(kAnalysisMinShortSide, short_src);
        long_side = long_src * short_side / short_src;
    }
    if (long_side * short_side > kAnalysisMaxPixels) {
        const double f = std::sqrt(double(kAnalysisMaxPixels) / (double(long_side) * double(short_side)));
        const int64_t s = std::max<int64_t>(1, int64_t(double(short_side) * f));
        const int64_t l = std::max<int64_t>(1, int64_t(double(long_side) * f));
        short_side = s;
        long_side = std::min(l, kAnalysisMaxPixels / s);
    }
    return wide ? AnalysisSize{int(long_side), int(short_side)} : AnalysisSize{int(short_side), int(long_side)};
}

void MakeAnalysisImage(const WorkImage8& src, WorkImage8& out) {
    if (src.empty()) throw ErrorTag(Tag::Parameter, "MakeAnalysisImage: empty source");
    const AnalysisSize size = AnalysisImageSize(src.width(), src.height());
    if (size.width == src.width() && size.height == src.height()) {
        if (&src == &out) return;
        WorkImage8 copy;
        copy.Allocate(src.width(), src.height());
        std::memcpy(copy.Data(), src.Data(), src.Bytes());
        out = std::move(copy);
        return;
    }
    ResampleAreaAverage(src, size.width, size.height, out);
}

}  // namespace pv::geometry
