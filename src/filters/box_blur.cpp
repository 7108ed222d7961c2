#include "filters/box_blur.h"

#include <omp.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/sys/big_buffer.h"

namespace pv {

int BoxBlurRadiusCap(int radius, int width, int height) {
    if (radius <= 0) return 0;
    int64_t r = radius;
    for (int64_t side : {int64_t(width), int64_t(height)}) {
        if (2 * r + 2 > side) r = std::min(r, side / 2 - 2);
    }
    return int(std::max<int64_t>(r, 0));
}

namespace {

// A plane of samples addressed by pixel step and row stride (in samples).
template <typename T>
struct PlaneView {
    T* base;
    size_t step;
    size_t row;
    T& at(int x, int y) const { return base[size_t(y) * row + size_t(x) * step]; }
};

// Mirror without repeating the edge: -i -> i, n - 1 + i -> n - 1 - i. The
// caller keeps |overshoot| below n.
inline int Mirror(int p, int n) {
    if (p < 0) return -p;
    if (p >= n) return 2 * (n - 1) - p;
    return p;
}

// Exact truncating division by a fixed divisor: (sum + 0.5) / n2 never lies
// closer than 0.5 / n2 to an integer, which is far above the rounding error
// of the double product as long as n2 <= 2^30 and the quotient fits 16 bits.
struct Divider {
    uint64_t n2;
    double inv;
    bool exactDouble;
    explicit Divider(uint64_t n) : n2(n * n), inv(1.0 / double(n * n)), exactDouble(n * n <= (1ull << 30)) {}
    uint32_t operator()(uint64_t sum) const {
        if (exactDouble) return uint32_t((double(sum) + 0.5) * inv);
        return uint32_t(sum / n2);
    }
};

template <typename T>
void CopyPlane(PlaneView<const T> s, PlaneView<T> d, int width, int height) {
#pragma omp parallel for schedule(static)
    for (int y = 0; y < height; ++y) {
        if (s.step == 1 && d.step == 1) {
            std::memmove(&d.at(0, y), &s.at(0, y), size_t(width) * sizeof(T));
        } else {
            for (int x = 0; x < width; ++x) d.at(x, y) = s.at(x, y);
        }
    }
}

// One band of output rows [y0, y1): the column sums of the 2r + 1 rows around
// the current row are kept in `col` (one per column, small enough to stay in
// cache) and moved down one row at a time; each output row is the running
// sum of 2r + 1 column sums along the row. `s` and `d` must not overlap.
template <typename T, typename S>
void BlurBand(int r, PlaneView<const T> s, PlaneView<T> d, int width, int height, int y0, int y1, S* col,
              const Divider& div) {
    for (int x = 0; x < width; ++x) col[x] = 0;
    for (int k = y0 - r; k <= y0 + r; ++k) {
        const int yy = Mirror(k, height);
        for (int x = 0; x < width; ++x) col[x] += S(s.at(x, yy));
    }
    for (int y = y0; y < y1; ++y) {
        uint64_t acc = 0;
        for (int k = -r; k <= r; ++k) acc += col[Mirror(k, width)];
        int x = 0;
        // Left border: the leaving position is mirrored.
        for (; x < r && x < width; ++x) {
            d.at(x, y) = T(div(acc));
            acc += uint64_t(col[Mirror(x + r + 1, width)]) - uint64_t(col[Mirror(x - r, width)]);
        }
        // Middle: both positions inside the row.
        for (; x < width - r - 1; ++x) {
            d.at(x, y) = T(div(acc));
            acc += uint64_t(col[x + r + 1]) - uint64_t(col[x - r]);
        }
        // Right border: the entering position is mirrored.
        for (; x < width; ++x) {
            d.at(x, y) = T(div(acc));
            if (x + 1 < width) acc += uint64_t(col[Mirror(x + r + 1, width)]) - uint64_t(col[x - r]);
        }
        if (y + 1 == y1) break;
        const int add = Mirror(y + r + 1, height), sub = Mirror(y - r, height);
        if (s.step == 1) {
            const T* a = &s.at(0, add);
            const T* b = &s.at(0, sub);
            for (int i = 0; i < width; ++i) col[i] += S(a[i]) - S(b[i]);
        } else {
            for (int i = 0; i < width; ++i) col[i] += S(s.at(i, add)) - S(s.at(i, sub));
        }
    }
}

// Splits the rows into one band per thread.
template <typename T, typename S>
void BlurBands(int r, PlaneView<const T> s, PlaneView<T> d, int width, int height) {
    const Divider div(uint64_t(2 * r + 1));
    const int threads = std::max(1, std::min(omp_get_max_threads(), height / 8 + 1));
#pragma omp parallel num_threads(threads)
    {
        const int t = omp_get_thread_num(), n = omp_get_num_threads();
        const int y0 = int(int64_t(height) * t / n), y1 = int(int64_t(height) * (t + 1) / n);
        if (y1 > y0) {
            std::vector<S> col(static_cast<size_t>(width));
            BlurBand<T, S>(r, s, d, width, height, y0, y1, col.data(), div);
        }
    }
}

template <typename T>
void Blur(int radius, PlaneView<const T> s, PlaneView<T> d, int width, int height) {
    if (width <= 0 || height <= 0) return;
    const int r = BoxBlurRadiusCap(radius, width, height);
    if (r == 0) {
        CopyPlane(s, d, width, height);
        return;
    }
    // In place (or overlapping): blur from a packed copy of the source.
    BigBuffer copy;
    const T* sFirst = &s.at(0, 0);
    const T* sLast = &s.at(width - 1, height - 1);
    const T* dFirst = &d.at(0, 0);
    const T* dLast = &d.at(width - 1, height - 1);
    if (!(sLast < dFirst || dLast < sFirst)) {
        copy.Allocate(uint64_t(width) * uint64_t(height) * sizeof(T), "[kerr_allocation]", false);
        PlaneView<T> packed{reinterpret_cast<T*>(copy.data()), 1, size_t(width)};
        CopyPlane(s, packed, width, height);
        s = PlaneView<const T>{packed.base, 1, size_t(width)};
    }
    const uint64_t maxColumnSum = uint64_t(2 * r + 1) * std::numeric_limits<T>::max();
    if (maxColumnSum <= std::numeric_limits<uint32_t>::max())
        BlurBands<T, uint32_t>(r, s, d, width, height);
    else
        BlurBands<T, uint64_t>(r, s, d, width, height);
}

}  // namespace

void BoxBlur(int radius, const uint8_t* src, uint8_t* dst, int width, int height) {
    BoxBlur(radius, src, size_t(std::max(width, 0)), dst, size_t(std::max(width, 0)), width, height);
}

void BoxBlur(int radius, const uint8_t* src, size_t srcStride, uint8_t* dst, size_t dstStride, int width,
             int height) {
    Blur<uint8_t>(radius, {src, 1, srcStride}, {dst, 1, dstStride}, width, height);
}

void BoxBlur16(int radius, const uint16_t* src, size_t srcPixelStep, size_t srcRowStride, uint16_t* dst,
               size_t dstPixelStep, size_t dstRowStride, int width, int height) {
    Blur<uint16_t>(radius, {src, srcPixelStep, srcRowStride}, {dst, dstPixelStep, dstRowStride}, width, height);
}

}  // namespace pv
