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
    bool exact_double;
    explicit Divider(uint64_t n) : n2(n * n), inv(1.0 / double(n * n)), exact_double(n * n <= (1ull << 30)) {}
    uint32_t operator()(uint64_t sum) const {
        if (exact_double) return uint32_t((double(sum) + 0.5) * inv);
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

// Converts a window sum below 2^52 to double through its bit pattern, which
// vectorises where a 64-bit integer conversion does not; exact in that range.
inline double SumToDouble(uint64_t sum) {
    const uint64_t bits = sum | 0x4330000000000000ull;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d - 4503599627370496.0;
}

// Window sums are divided a chunk at a time, so the sums stay in L1 cache.
constexpr int kChunk = 1024;

// (sum + 0.5) / n2 truncated, for sums below 2^52 (see Divider); built for
// AVX2 as well where the processor has it.
__attribute__((target_clones("avx2", "default"))) void DivideRow(const uint64_t* win, int n, double inv,
                                                                  uint16_t* out) {
    for (int x = 0; x < n; ++x) out[x] = uint16_t(int32_t((SumToDouble(win[x]) + 0.5) * inv));
}

__attribute__((target_clones("avx2", "default"))) void DivideRow(const uint64_t* win, int n, double inv,
                                                                  uint8_t* out) {
    for (int x = 0; x < n; ++x) out[x] = uint8_t(int32_t((SumToDouble(win[x]) + 0.5) * inv));
}

// One band of output rows [y0, y1): the column sums of the 2r + 1 rows around
// the current row are kept in `ext` (one per column, small enough to stay in
// cache) and moved down one row at a time. `ext` holds width + 2r sums: the
// columns at [r, r + width) and their mirror images r to each side, so the
// window sums along a row are one running sum without a branch. The window
// sums go to `win` and are divided in a separate loop that vectorises.
// `s` and `d` must not overlap.
template <typename T, typename S>
void BlurBand(int r, PlaneView<const T> s, PlaneView<T> d, int width, int height, int y0, int y1, S* ext,
              uint64_t* win, const Divider& div) {
    S* col = ext + r;
    for (int x = 0; x < width; ++x) col[x] = 0;
    for (int k = y0 - r; k <= y0 + r; ++k) {
        const int yy = Mirror(k, height);
        if (s.step == 1) {
            const T* a = &s.at(0, yy);
            for (int x = 0; x < width; ++x) col[x] += S(a[x]);
        } else {
            for (int x = 0; x < width; ++x) col[x] += S(s.at(x, yy));
        }
    }
    for (int y = y0; y < y1; ++y) {
        for (int k = 1; k <= r; ++k) {
            col[-k] = col[k];
            col[width - 1 + k] = col[width - 1 - k];
        }
        uint64_t acc = 0;
        for (int i = 0; i <= 2 * r; ++i) acc += ext[i];
        if (div.exact_double && d.step == 1) {
            T* out = &d.at(0, y);
            for (int x0 = 0; x0 < width; x0 += kChunk) {
                const int n = std::min(kChunk, width - x0);
                for (int x = x0; x < x0 + n; ++x) {
                    win[x - x0] = acc;
                    acc += uint64_t(ext[x + 2 * r + 1]) - uint64_t(ext[x]);
                }
                DivideRow(win, n, div.inv, out + x0);
            }
        } else {
            for (int x = 0; x < width; ++x) {
                d.at(x, y) = T(div(acc));
                acc += uint64_t(ext[x + 2 * r + 1]) - uint64_t(ext[x]);
            }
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
            std::vector<S> ext(static_cast<size_t>(width) + 2 * static_cast<size_t>(r) + 1);
            std::vector<uint64_t> win(kChunk);
            BlurBand<T, S>(r, s, d, width, height, y0, y1, ext.data(), win.data(), div);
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
        copy.Allocate(uint64_t(width) * uint64_t(height) * sizeof(T), ErrorTag(Tag::Allocation), false);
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
