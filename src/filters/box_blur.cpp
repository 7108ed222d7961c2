#include "filters/box_blur.h"

#include <omp.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "filters/box_blur_rows.h"
#include "platform/sys/big_buffer.h"

namespace pv::inline filters {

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

// The horizontal step of one row: window sums of `ext` (width + 2r column
// sums, mirrored r to each side) divided into `out`. The processor's kernel
// (box_blur_rows.h) runs it when the sums allow; `pre` is its scratch of
// at least 1024 entries.
template <typename T, typename S>
void Horizontal(const S* ext, int width, int r, const Divider& div, uint64_t* pre, T* out) {
    if constexpr (std::is_same_v<S, uint32_t>) {
        if (div.exact_double) {
            const uint64_t maxWindow = div.n2 * std::numeric_limits<T>::max();
            const blur_rows::Kernels& k = blur_rows::Pick();
            if (maxWindow <= std::numeric_limits<uint32_t>::max()) {
                if constexpr (std::is_same_v<T, uint16_t>)
                    k.sum32to16(ext, width, r, div.inv, pre, out);
                else
                    k.sum32to8(ext, width, r, div.inv, pre, out);
                return;
            }
            if constexpr (std::is_same_v<T, uint16_t>) {
                k.sum64to16(ext, width, r, div.inv, pre, out);
                return;
            }
        }
    }
    uint64_t acc = 0;
    for (int i = 0; i <= 2 * r; ++i) acc += ext[i];
    for (int x = 0; x < width; ++x) {
        out[x] = T(div(acc));
        if (x + 1 < width) acc += uint64_t(ext[x + 2 * r + 1]) - uint64_t(ext[x]);
    }
}

// Mirrors the column sums at [r, r + width) of `ext` r to each side.
template <typename S>
void MirrorEnds(S* ext, int width, int r) {
    S* col = ext + r;
    for (int i = 1; i <= r; ++i) {
        col[-i] = col[i];
        col[width - 1 + i] = col[width - 1 - i];
    }
}

// One band of output rows [y0, y1): the column sums of the 2r + 1 rows around
// the current row are kept in `cols` (one per sample of a row, `channels`
// samples a pixel, small enough to stay in cache) and moved down one row at a
// time; each channel's sums are then laid out in `ext` with their mirror
// images for the horizontal step. With one channel `cols` lies inside `ext`.
// `row` is a packed output row for destinations that are not. `s` and `d`
// must not overlap.
template <typename T, typename S>
void BlurBand(int r, PlaneView<const T> s, PlaneView<T> d, int width, int height, int channels, int y0, int y1,
              S* ext, S* cols, uint64_t* pre, T* row, const Divider& div) {
    const int n = width * channels;  // samples of a row
    // A row's samples are contiguous when the source steps one sample at a time.
    const bool packed = s.step == 1;
    for (int x = 0; x < n; ++x) cols[x] = 0;
    for (int k = y0 - r; k <= y0 + r; ++k) {
        const int yy = Mirror(k, height);
        if (packed) {
            const T* a = &s.at(0, yy);
            for (int x = 0; x < n; ++x) cols[x] += S(a[x]);
        } else {
            for (int x = 0; x < width; ++x) cols[x] += S(s.at(x, yy));
        }
    }
    for (int y = y0; y < y1; ++y) {
        if (channels == 1) {
            MirrorEnds(ext, width, r);
            T* out = d.step == 1 ? &d.at(0, y) : row;
            Horizontal<T, S>(ext, width, r, div, pre, out);
            if (d.step != 1)
                for (int x = 0; x < width; ++x) d.at(x, y) = row[x];
        } else {
            T* out = &d.at(0, y);
            for (int c = 0; c < channels; ++c) {
                for (int x = 0; x < width; ++x) ext[r + x] = cols[size_t(x) * channels + c];
                MirrorEnds(ext, width, r);
                Horizontal<T, S>(ext, width, r, div, pre, row);
                for (int x = 0; x < width; ++x) out[size_t(x) * channels + c] = row[x];
            }
        }
        if (y + 1 == y1) break;
        const int add = Mirror(y + r + 1, height), sub = Mirror(y - r, height);
        if (packed) {
            const T* a = &s.at(0, add);
            const T* b = &s.at(0, sub);
            for (int i = 0; i < n; ++i) cols[i] += S(a[i]) - S(b[i]);
        } else {
            for (int i = 0; i < width; ++i) cols[i] += S(s.at(i, add)) - S(s.at(i, sub));
        }
    }
}

// Splits the rows into one band per thread. `channels` > 1: rows of
// interleaved pixels (step 1 in samples, d likewise), every channel blurred.
template <typename T, typename S>
void BlurBands(int r, PlaneView<const T> s, PlaneView<T> d, int width, int height, int channels) {
    const Divider div(uint64_t(2 * r + 1));
    const int threads = std::max(1, std::min(omp_get_max_threads(), height / 8 + 1));
#pragma omp parallel num_threads(threads)
    {
        const int t = omp_get_thread_num(), n = omp_get_num_threads();
        const int y0 = int(int64_t(height) * t / n), y1 = int(int64_t(height) * (t + 1) / n);
        if (y1 > y0) {
            const size_t span = static_cast<size_t>(width) + 2 * static_cast<size_t>(r);
            std::vector<S> ext(span + 1);
            std::vector<S> cols(channels > 1 ? size_t(width) * size_t(channels) : 0);
            std::vector<uint64_t> pre(1024);
            std::vector<T> row(d.step == 1 && channels == 1 ? 0 : static_cast<size_t>(width));
            BlurBand<T, S>(r, s, d, width, height, channels, y0, y1, ext.data(),
                           channels > 1 ? cols.data() : ext.data() + r, pre.data(), row.data(), div);
        }
    }
}

template <typename T>
void Blur(int radius, PlaneView<const T> s, PlaneView<T> d, int width, int height, int channels = 1) {
    if (width <= 0 || height <= 0) return;
    const int r = BoxBlurRadiusCap(radius, width, height);
    // Rows as planes of `channels` samples a pixel, for the copies.
    const int rowSamples = width * channels;
    const size_t cstep = channels > 1 ? 1 : s.step;
    if (r == 0) {
        CopyPlane(PlaneView<const T>{s.base, cstep, s.row}, PlaneView<T>{d.base, channels > 1 ? 1 : d.step, d.row},
                  rowSamples, height);
        return;
    }
    // In place (or overlapping): blur from a packed copy of the source.
    BigBuffer copy;
    const T* sFirst = &s.at(0, 0);
    const T* sLast = channels > 1 ? &s.at(rowSamples - 1, height - 1) : &s.at(width - 1, height - 1);
    const T* dFirst = &d.at(0, 0);
    const T* dLast = channels > 1 ? &d.at(rowSamples - 1, height - 1) : &d.at(width - 1, height - 1);
    if (!(sLast < dFirst || dLast < sFirst)) {
        copy.Allocate(uint64_t(rowSamples) * uint64_t(height) * sizeof(T), ErrorTag(Tag::Allocation), false);
        PlaneView<T> packed{reinterpret_cast<T*>(copy.data()), 1, size_t(rowSamples)};
        CopyPlane(PlaneView<const T>{s.base, cstep, s.row}, packed, rowSamples, height);
        s = PlaneView<const T>{packed.base, 1, size_t(rowSamples)};
    }
    const uint64_t maxColumnSum = uint64_t(2 * r + 1) * std::numeric_limits<T>::max();
    if (maxColumnSum <= std::numeric_limits<uint32_t>::max())
        BlurBands<T, uint32_t>(r, s, d, width, height, channels);
    else
        BlurBands<T, uint64_t>(r, s, d, width, height, channels);
}

}  // namespace

void BoxBlur(int radius, const uint8_t* src, uint8_t* dst, int width, int height) {
    BoxBlur(radius, src, size_t(std::max(width, 0)), dst, size_t(std::max(width, 0)), width, height);
}

void BoxBlur(int radius, const uint8_t* src, size_t srcStride, uint8_t* dst, size_t dstStride, int width,
             int height) {
    Blur<uint8_t>(radius, {src, 1, srcStride}, {dst, 1, dstStride}, width, height);
}

void BoxBlur16Pixels(int radius, const uint16_t* src, size_t srcRowStride, uint16_t* dst, size_t dstRowStride,
                     int width, int height, int channels) {
    if (channels <= 1) {
        Blur<uint16_t>(radius, {src, 1, srcRowStride}, {dst, 1, dstRowStride}, width, height);
        return;
    }
    Blur<uint16_t>(radius, {src, 1, srcRowStride}, {dst, 1, dstRowStride}, width, height, channels);
}

void BoxBlur16(int radius, const uint16_t* src, size_t srcPixelStep, size_t srcRowStride, uint16_t* dst,
               size_t dstPixelStep, size_t dstRowStride, int width, int height) {
    Blur<uint16_t>(radius, {src, srcPixelStep, srcRowStride}, {dst, dstPixelStep, dstRowStride}, width, height);
}

}  // namespace pv::filters
