#include "geometry/resample.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <numeric>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <omp.h>

namespace pv::inline geometry {
namespace {

// Below this many source plus destination pixels the work runs on one thread.
constexpr uint64_t kParallelMinPixels = 1 << 16;

// The source taps of every destination index along one axis.
//
// Positions are counted in units of 1 / d (d = destination size): destination
// index i spans [i * s, (i + 1) * s) in these units, so every weight is a whole
// number. All weights of an axis share the factor gcd(s, d), which is divided
// out to keep the sums small.
struct Taps {
    std::vector<int> first;        // first source index
    std::vector<int> count;        // number of consecutive source indices
    std::vector<size_t> offset;    // where the weights of index i start in `weight`
    std::vector<uint32_t> weight;  // weights, consecutive per destination index
    std::vector<uint64_t> total;   // sum of the weights of index i
};

Taps BuildTaps(int src_size, int dst_size, bool fast) {
    const uint64_t s = uint64_t(src_size), d = uint64_t(dst_size);
    const uint64_t g = std::gcd(s, d);
    const uint32_t full = uint32_t(d / g);
    Taps t;
    t.first.resize(d);
    t.count.resize(d);
    t.offset.resize(d);
    t.total.resize(d);
    t.weight.reserve(size_t(s + 2 * d));
    for (uint64_t i = 0; i < d; ++i) {
        const uint64_t start = i * s, end = start + s;
        const uint64_t first = start / d, rem_first = start % d;
        const uint64_t last = end / d, rem_last = end % d;  // `last` holds the end of the span
        const size_t off = t.weight.size();
        // The first column weighs the part of it from the start of the span on
        // (when the whole span lies inside it, it is the only tap and its
        // weight cancels out).
        t.weight.push_back(uint32_t((d - rem_first) / g));
        for (uint64_t c = first + 1; c < last; ++c) t.weight.push_back(full);
        // The partly covered last column, unless it is covered by less than
        // 0.001 of a column. An exact end on a column boundary (rem_last 0)
        // adds nothing, so the taps never pass the edge of the source.
        if (!fast && last > first && rem_last != 0 && rem_last * 1000 >= d)
            t.weight.push_back(uint32_t(rem_last / g));
        t.first[i] = int(first);
        t.count[i] = int(t.weight.size() - off);
        t.offset[i] = off;
        uint64_t sum = 0;
        for (size_t k = off; k < t.weight.size(); ++k) sum += t.weight[k];
        t.total[i] = sum;
    }
    return t;
}

// floor(n / d) for the sums of one destination sample. The quotient is a
// sample value, so a double estimate from the reciprocal is off by a unit at
// most and is corrected with exact integer products (cheaper than a 64-bit
// divide).
// The sums stay below 2^58, so the conversions go through int64_t, which the
// processor converts in one instruction.
inline uint64_t DivFloor(uint64_t n, uint64_t d, double inv_d) {
    uint64_t q = uint64_t(int64_t(double(int64_t(n)) * inv_d));
    while (q * d > n) --q;
    while ((q + 1) * d <= n) ++q;
    return q;
}

// One destination row from a row of (weighted) source sums: In is the sample
// type of the source row or the accumulator type for accumulated rows;
// row_total is the total row weight already contained in `in`.
//
// The sums are divided exactly. When every denominator is below 2^36 the
// sums (at most denominator x 65535) are below 2^53, so both are exact
// doubles, and a correctly rounded division of them never rounds a
// non-integer quotient of at most 65535 up to the next integer (that would
// need a denominator above 2^53 / 65535): truncating it gives the floor.
// Larger denominators go through DivFloor.
template <bool kExactDouble, typename In, typename T>
void HorizontalPass(const In* in, const Taps& tx, const std::vector<double>& inv_tx, uint64_t row_total,
                    double inv_row_total, T* out, int dw) {
    const uint32_t* weights = tx.weight.data();
    for (int i = 0; i < dw; ++i) {
        const In* p = in + size_t(tx.first[i]) * 3;
        const uint32_t* w = weights + tx.offset[i];
        const int n = tx.count[i];
        uint64_t s0 = 0, s1 = 0, s2 = 0;
        for (int k = 0; k < n; ++k) {
            const uint64_t wk = w[k];
            s0 += wk * uint64_t(p[3 * k]);
            s1 += wk * uint64_t(p[3 * k + 1]);
            s2 += wk * uint64_t(p[3 * k + 2]);
        }
        const uint64_t den = tx.total[i] * row_total;
        if constexpr (kExactDouble) {
            const double dd = double(int64_t(den));
            out[3 * i] = T(int64_t(double(int64_t(s0)) / dd));
            out[3 * i + 1] = T(int64_t(double(int64_t(s1)) / dd));
            out[3 * i + 2] = T(int64_t(double(int64_t(s2)) / dd));
        } else {
            const double inv = inv_tx[i] * inv_row_total;
            out[3 * i] = T(DivFloor(s0, den, inv));
            out[3 * i + 1] = T(DivFloor(s1, den, inv));
            out[3 * i + 2] = T(DivFloor(s2, den, inv));
        }
    }
}

// acc[x] = sum over the n source rows from `first` of weight[k] x sample, two
// rows per pass. Acc is uint32_t when every row sum fits, else uint64_t. With
// 32-bit sums every weight fits 16 bits, which the compiler is told so that
// it can use narrow vector multiplies.
template <typename Acc, typename T, typename Img>
void AccumulateRows(const Img& src, int first, int n, const uint32_t* weight, Acc* acc, size_t samples) {
    using Weight = std::conditional_t<sizeof(Acc) == 4, uint16_t, uint64_t>;
    auto row = [&](int k) { return reinterpret_cast<const T*>(src.Row(first + k)); };
    auto wt = [&](int k) { return Weight(weight[k]); };
    int k;
    if (n >= 2) {
        const T* s0 = row(0);
        const T* s1 = row(1);
        const Weight w0 = wt(0), w1 = wt(1);
        for (size_t x = 0; x < samples; ++x) acc[x] = Acc(w0) * Acc(s0[x]) + Acc(w1) * Acc(s1[x]);
        k = 2;
    } else {
        const T* s0 = row(0);
        const Weight w0 = wt(0);
        for (size_t x = 0; x < samples; ++x) acc[x] = Acc(w0) * Acc(s0[x]);
        k = 1;
    }
    for (; k + 1 < n; k += 2) {
        const T* s0 = row(k);
        const T* s1 = row(k + 1);
        const Weight w0 = wt(k), w1 = wt(k + 1);
        for (size_t x = 0; x < samples; ++x) acc[x] += Acc(w0) * Acc(s0[x]) + Acc(w1) * Acc(s1[x]);
    }
    if (k < n) {
        const T* s0 = row(k);
        const Weight w0 = wt(k);
        for (size_t x = 0; x < samples; ++x) acc[x] += Acc(w0) * Acc(s0[x]);
    }
}

// Destination rows [j0, j1) into out_row(j); `scratch` holds one accumulator
// row per thread.
template <typename T, typename Acc, bool kExactDouble, typename Img, typename OutRow>
void ResampleRows(const Img& src, OutRow out_row, int dw, int j0, int j1, const Taps& tx, const Taps& ty,
                  const std::vector<double>& inv_tx, Acc* scratch, int threads) {
    const size_t samples = size_t(src.width()) * 3;
#pragma omp parallel num_threads(threads) if (threads > 1)
    {
        Acc* acc = scratch + samples * size_t(omp_get_thread_num());
#pragma omp for schedule(dynamic, 4)
        for (int j = j0; j < j1; ++j) {
            const int n = ty.count[size_t(j)];
            const int first = ty.first[size_t(j)];
            T* out = reinterpret_cast<T*>(out_row(j));
            if (n == 1) {
                // One source row: its weight cancels out.
                HorizontalPass<kExactDouble>(reinterpret_cast<const T*>(src.Row(first)), tx, inv_tx, 1, 1.0, out, dw);
                continue;
            }
            AccumulateRows<Acc, T>(src, first, n, ty.weight.data() + ty.offset[size_t(j)], acc, samples);
            const uint64_t row_total = ty.total[size_t(j)];
            HorizontalPass<kExactDouble>(acc, tx, inv_tx, row_total, 1.0 / double(row_total), out, dw);
        }
    }
}

// Row stride of an image of the given width (8-bit rows are padded).
template <typename Img>
size_t OutStride(int width) {
    if constexpr (std::is_same_v<Img, WorkImage8>) return size_t(Stride8(uint64_t(width)));
    else return size_t(Stride16(uint64_t(width)));
}

// A reduction (neither side larger) written over its own source. Destination
// row j reads source rows from floor(j sh / dh) >= j on, and its bytes end
// at or before the end of source row j, so a band of destination rows
// [j0, j1), once made, can be copied over source rows that no later band
// reads. The band is made in a scratch buffer because its own rows may still
// be read while it is made.
template <typename T, typename Acc, bool kExactDouble, typename Img>
void ReduceInPlace(Img& img, int dw, int dh, const Taps& tx, const Taps& ty, const std::vector<double>& inv_tx,
                   Acc* scratch, int threads, uint8_t* band, int band_rows) {
    const size_t out_bytes = OutStride<Img>(dw);
    uint8_t* base = reinterpret_cast<uint8_t*>(img.Row(0));
    for (int j0 = 0; j0 < dh; j0 += band_rows) {
        const int j1 = std::min(dh, j0 + band_rows);
        ResampleRows<T, Acc, kExactDouble>(
            img, [&](int j) { return band + size_t(j - j0) * out_bytes; }, dw, j0, j1, tx, ty, inv_tx, scratch,
            threads);
        std::memmove(base + size_t(j0) * out_bytes, band, size_t(j1 - j0) * out_bytes);
    }
}

// All of the kernel's tables and scratch rows; building it may throw
// std::bad_alloc, running it does not allocate.
template <typename T>
struct Plan {
    Taps tx, ty;
    std::vector<double> inv_tx;
    bool acc32 = false, exact_double = false;
    int threads = 1;
    std::vector<uint32_t> scratch32;
    std::vector<uint64_t> scratch64;

    Plan(int sw, int sh, int dw, int dh, bool fast, bool parallel)
        : tx(BuildTaps(sw, dw, fast)), ty(BuildTaps(sh, dh, fast)), inv_tx(size_t(dw)) {
        for (int i = 0; i < dw; ++i) inv_tx[size_t(i)] = 1.0 / double(tx.total[size_t(i)]);
        // Row sums fit 32 bits when the largest row weight total times the
        // largest sample does (each weight is at most its total).
        const uint64_t max_row_total = *std::max_element(ty.total.begin(), ty.total.end());
        const uint64_t max_sample = (uint64_t(1) << (8 * sizeof(T))) - 1;
        const uint64_t max_col_total = *std::max_element(tx.total.begin(), tx.total.end());
        exact_double = max_row_total * max_col_total < (uint64_t(1) << 36);
        acc32 = max_row_total <= 0xffff && max_row_total * max_sample <= 0xffffffffu;
        // One accumulator row per thread, taken before the threads start so
        // that a failed allocation is thrown here and not inside the parallel
        // region.
        threads = parallel ? std::max(1, omp_get_max_threads()) : 1;
        const size_t n = size_t(sw) * 3 * size_t(threads);
        if (acc32) scratch32.resize(n);
        else scratch64.resize(n);
    }

    // Calls f(Acc* scratch, std::bool_constant<exact>) with the plan's choices.
    template <typename F>
    void Dispatch(F&& f) {
        if (acc32) {
            if (exact_double) f(scratch32.data(), std::true_type{});
            else f(scratch32.data(), std::false_type{});
        } else {
            if (exact_double) f(scratch64.data(), std::true_type{});
            else f(scratch64.data(), std::false_type{});
        }
    }
};

bool ParallelFor(uint64_t sw, uint64_t sh, uint64_t dw, uint64_t dh) { return sw * sh + dw * dh >= kParallelMinPixels; }

template <typename T, typename Img>
void ResampleKernel(const Img& src, Img& dst, bool fast) {
    const int sw = src.width(), sh = src.height();
    const int dw = dst.width(), dh = dst.height();
    const size_t row_bytes = size_t(sw) * 3 * sizeof(T);

    // Small pictures are not worth waking the thread team for.
    const bool parallel = ParallelFor(uint64_t(sw), uint64_t(sh), uint64_t(dw), uint64_t(dh));
    if (sw == dw && sh == dh) {
#pragma omp parallel for schedule(static) if (parallel)
        for (int r = 0; r < dh; ++r) std::memcpy(dst.Row(r), src.Row(r), row_bytes);
        return;
    }
    Plan<T> plan(sw, sh, dw, dh, fast, parallel);
    plan.Dispatch([&](auto* scratch, auto exact) {
        using Acc = std::remove_pointer_t<decltype(scratch)>;
        ResampleRows<T, Acc, decltype(exact)::value>(
            src, [&](int j) { return dst.Row(j); }, dw, 0, dh, plan.tx, plan.ty, plan.inv_tx, scratch, plan.threads);
    });
}

// The reduction of img to dw x dh in its own buffer (neither side larger).
template <typename T, typename Img>
void ReduceKernel(Img& img, int dw, int dh, bool fast) {
    const int sw = img.width(), sh = img.height();
    if (sw == dw && sh == dh) return;
    const bool parallel = ParallelFor(uint64_t(sw), uint64_t(sh), uint64_t(dw), uint64_t(dh));
    Plan<T> plan(sw, sh, dw, dh, fast, parallel);
    // Every band ends with the threads waiting for each other, so bands are
    // few: a sixteenth of the result, or 4 MiB when that is more.
    const size_t out_bytes = OutStride<Img>(dw);
    const size_t band_bytes = std::max(size_t(4) << 20, out_bytes * size_t(dh) / 16);
    const int band_rows = int(std::clamp<size_t>(band_bytes / out_bytes, 1, size_t(dh)));
    std::vector<uint8_t> band(size_t(band_rows) * out_bytes);  // zeroed: the row padding stays 0
    plan.Dispatch([&](auto* scratch, auto exact) {
        using Acc = std::remove_pointer_t<decltype(scratch)>;
        ReduceInPlace<T, Acc, decltype(exact)::value>(img, dw, dh, plan.tx, plan.ty, plan.inv_tx, scratch,
                                                      plan.threads, band.data(), band_rows);
    });
    img.Reshape(dw, dh);
}

// The kernel's own tables and scratch rows come from the heap; running out of
// memory there is reported like a failed image allocation.
template <typename T, typename Img>
void RunKernel(const Img& src, Img& dst, bool fast, const ErrorTag& alloc_tag) {
    try {
        ResampleKernel<T>(src, dst, fast);
    } catch (const std::bad_alloc&) {
        throw alloc_tag;
    }
}

[[noreturn]] void ThrowBadTarget(int width, int height) {
    throw ErrorTag(Tag::Parameter, std::string("ResampleAreaAverage: target size ") + std::to_string(width) + " x " +
                                       std::to_string(height));
}

template <typename T, typename Img>
void ResampleTo(const Img& src, int width, int height, Img& dst, bool fast, const ErrorTag& alloc_tag) {
    if (src.empty()) throw ErrorTag(Tag::Parameter, "ResampleAreaAverage: empty source");
    if (!ResampleSizeValid(width, height)) ThrowBadTarget(width, height);
    if (&src == &dst && width <= src.width() && height <= src.height()) {
        // A reduction of the picture itself needs no second picture.
        try {
            ReduceKernel<T>(dst, width, height, fast);
        } catch (const std::bad_alloc&) {
            throw ErrorTagString(alloc_tag);
        }
        return;
    }
    if (&src != &dst && dst.width() == width && dst.height() == height && !dst.empty()) {
        RunKernel<T>(src, dst, fast, alloc_tag);
        return;
    }
    Img fresh;
    fresh.Allocate(width, height, alloc_tag);
    RunKernel<T>(src, fresh, fast, alloc_tag);
    dst = std::move(fresh);
}

template <typename T, typename Img>
void ResampleInto(const Img& src, Img& dst, bool fast) {
    if (src.empty()) throw ErrorTag(Tag::Parameter, "ResampleAreaAverage: empty source");
    if (dst.empty()) ThrowBadTarget(dst.width(), dst.height());
    if (&src == &dst) throw ErrorTag(Tag::Parameter, "ResampleAreaAverage: source is destination");
    RunKernel<T>(src, dst, fast, ErrorTag(Tag::Allocation));
}

}  // namespace

bool ResampleSizeValid(int width, int height) { return ImageSizeAcceptable(width, height); }

void ResampleAreaAverage(const WorkImage& src, int width, int height, WorkImage& dst, bool fast,
                         const ErrorTag& alloc_tag) {
    ResampleTo<uint16_t>(src, width, height, dst, fast, alloc_tag);
}

void ResampleAreaAverage(const WorkImage8& src, int width, int height, WorkImage8& dst, bool fast,
                         const ErrorTag& alloc_tag) {
    ResampleTo<uint8_t>(src, width, height, dst, fast, alloc_tag);
}

void ResampleAreaAverageInto(const WorkImage& src, WorkImage& dst, bool fast) { ResampleInto<uint16_t>(src, dst, fast); }

void ResampleAreaAverageInto(const WorkImage8& src, WorkImage8& dst, bool fast) { ResampleInto<uint8_t>(src, dst, fast); }

}  // namespace pv::geometry
