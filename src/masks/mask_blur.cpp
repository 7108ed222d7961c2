/*
 * Blurs an 8-bit plane in place with a separable box filter. BlurLines runs a sliding sum along
 * each row, reading from a copy of the line so that written outputs never feed later sums. The
 * column pass then repeats the same sliding sum over a full copy of the row-blurred plane, keeping
 * one running sum per column. Edges reflect through Mirror, and the radius cap keeps every
 * reflected index within [-n, 2n).
 */
#include "masks/mask_blur.h"

#include <algorithm>
#include <new>
#include <vector>

#include "platform/sys/error_tag.h"

namespace pv {

namespace {

// Mirrored index: -1 -> 0, -2 -> 1, n -> n - 1 (valid for -n <= i < 2n).
inline int Mirror(int i, int n) {
    if (i < 0) return -i - 1;
    if (i >= n) return 2 * n - 1 - i;
    return i;
}

// One pass over `count` lines of `n` samples each; sample k of line j is at
// base + j * line_step + k * step.
void BlurLines(uint8_t* base, int count, int64_t line_step, int n, int64_t step, int r, std::vector<uint32_t>& tmp) {
    const uint32_t div = uint32_t(2 * r + 1);
    tmp.resize(size_t(n));
    for (int j = 0; j < count; ++j) {
        uint8_t* line = base + int64_t(j) * line_step;
        uint32_t* t = tmp.data();
        for (int k = 0; k < n; ++k) t[k] = line[int64_t(k) * step];
        uint32_t sum = 0;
        // Primes the sum with the window centred on sample 0; its left half reflects onto samples
        // 0 .. r - 1.
        for (int k = -r; k <= r; ++k) sum += t[Mirror(k, n)];
        for (int k = 0; k < n; ++k) {
            line[int64_t(k) * step] = uint8_t(sum / div);
            // Slides the window one step. At k = n - 1 this reads index n + r, which Mirror maps
            // inside only because r < n.
            sum += t[Mirror(k + r + 1, n)];
            sum -= t[Mirror(k - r, n)];
        }
    }
}

}  // namespace

// A 5 x 3 plane caps r at 2, so a plane one pixel wide or high is never blurred.
int MaskBlurRadiusCap(int width, int height) { return std::max(0, std::min(width, height) - 1); }

void BlurMaskPlane(uint8_t* plane, int width, int height, int64_t stride, int r) {
    if (!plane || width <= 0 || height <= 0) return;
    r = std::min(r, MaskBlurRadiusCap(width, height));
    if (r <= 0) return;
    try {
        std::vector<uint32_t> tmp;
        BlurLines(plane, height, stride, width, 1, r, tmp);
        // Columns: running sums of whole rows, so every read is sequential.
        std::vector<uint8_t> copy(size_t(width) * size_t(height));
        // The column pass reads the row-blurred values from this copy, because its outputs
        // overwrite the plane row by row.
        for (int y = 0; y < height; ++y)
            std::copy_n(plane + int64_t(y) * stride, width, copy.data() + size_t(y) * size_t(width));
        auto src = [&](int y) { return copy.data() + size_t(Mirror(y, height)) * size_t(width); };
        std::vector<uint32_t> sums(size_t(width), 0);
        for (int k = -r; k <= r; ++k) {
            const uint8_t* s = src(k);
            for (int x = 0; x < width; ++x) sums[size_t(x)] += s[x];
        }
        const uint32_t div = uint32_t(2 * r + 1);
        for (int y = 0; y < height; ++y) {
            uint8_t* out = plane + int64_t(y) * stride;
            const uint8_t* add = src(y + r + 1);
            const uint8_t* sub = src(y - r);
            for (int x = 0; x < width; ++x) {
                out[x] = uint8_t(sums[size_t(x)] / div);
                // add - sub can wrap below zero as uint32_t, but modular arithmetic keeps the sum
                // exact because the true sum never goes negative.
                sums[size_t(x)] += uint32_t(add[x]) - uint32_t(sub[x]);
            }
        }
    } catch (const std::bad_alloc&) {
        throw ErrorTagString("[kerr_allocation]{mask blur}");
    }
}

}  // namespace pv
