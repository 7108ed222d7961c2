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

// Vertical pass: the column sums of 2r + 1 rows around every pixel, into
// `sums` (width x height, rows packed). Columns are split into strips, each
// walked row by row with one running sum per column.
template <typename T, typename S>
void VerticalSums(int r, PlaneView<const T> s, S* sums, int width, int height) {
    constexpr int kStrip = 512;
    const int strips = (width + kStrip - 1) / kStrip;
#pragma omp parallel for schedule(static)
    for (int strip = 0; strip < strips; ++strip) {
        const int x0 = strip * kStrip;
        const int n = std::min(kStrip, width - x0);
        S acc[kStrip];
        for (int i = 0; i < n; ++i) acc[i] = 0;
        for (int k = -r; k <= r; ++k) {
            const int yy = Mirror(k, height);
            for (int i = 0; i < n; ++i) acc[i] += S(s.at(x0 + i, yy));
        }
        for (int y = 0; y < height; ++y) {
            S* out = sums + size_t(y) * size_t(width) + size_t(x0);
            for (int i = 0; i < n; ++i) out[i] = acc[i];
            if (y + 1 == height) break;
            const int add = Mirror(y + r + 1, height);
            const int sub = Mirror(y - r, height);
            for (int i = 0; i < n; ++i) acc[i] += S(s.at(x0 + i, add)) - S(s.at(x0 + i, sub));
        }
    }
}

// Horizontal pass: running sums of 2r + 1 column sums along each row.
template <typename T, typename S>
void HorizontalMeans(int r, const S* sums, PlaneView<T> d, int width, int height) {
    const Divider div(uint64_t(2 * r + 1));
#pragma omp parallel for schedule(static)
    for (int y = 0; y < height; ++y) {
        const S* row = sums + size_t(y) * size_t(width);
        uint64_t acc = 0;
        for (int k = -r; k <= r; ++k) acc += row[Mirror(k, width)];
        int x = 0;
        // Left border: the leaving position is mirrored.
        for (; x < width && x - r < 0; ++x) {
            d.at(x, y) = T(div(acc));
            if (x + 1 == width) break;
            acc += uint64_t(row[Mirror(x + r + 1, width)]) - uint64_t(row[Mirror(x - r, width)]);
        }
        // Middle: both positions inside the row.
        for (; x < width - r - 1; ++x) {
            d.at(x, y) = T(div(acc));
            acc += uint64_t(row[x + r + 1]) - uint64_t(row[x - r]);
        }
        // Right border: the entering position is mirrored.
        for (; x < width; ++x) {
            d.at(x, y) = T(div(acc));
            if (x + 1 == width) break;
            acc += uint64_t(row[Mirror(x + r + 1, width)]) - uint64_t(row[Mirror(x - r, width)]);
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
    const uint64_t pixels = uint64_t(width) * uint64_t(height);
    const uint64_t maxColumnSum = uint64_t(2 * r + 1) * std::numeric_limits<T>::max();
    BigBuffer scratch;
    if (maxColumnSum <= std::numeric_limits<uint32_t>::max()) {
        scratch.Allocate(pixels * sizeof(uint32_t), "[kerr_allocation]", false);
        auto* sums = reinterpret_cast<uint32_t*>(scratch.data());
        VerticalSums<T, uint32_t>(r, s, sums, width, height);
        HorizontalMeans<T, uint32_t>(r, sums, d, width, height);
    } else {
        scratch.Allocate(pixels * sizeof(uint64_t), "[kerr_allocation]", false);
        auto* sums = reinterpret_cast<uint64_t*>(scratch.data());
        VerticalSums<T, uint64_t>(r, s, sums, width, height);
        HorizontalMeans<T, uint64_t>(r, sums, d, width, height);
    }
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
