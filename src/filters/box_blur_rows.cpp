#include "filters/box_blur_rows.h"

#include <cstring>

namespace pv::blur_rows {

namespace {

// ---- portable: one running sum along the row ----------------------------------

// Converts a window sum below 2^52 to double through its bit pattern, which
// vectorises where a 64-bit integer conversion does not; exact in that range.
inline double SumToDouble(uint64_t sum) {
    const uint64_t bits = sum | 0x4330000000000000ull;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d - 4503599627370496.0;
}

// The window sums go to `win` first and are divided in a loop of their own,
// which vectorises.
template <typename Sum, typename Out>
void RunningRow(const uint32_t* ext, int width, int r, double inv, Sum* win, Out* out) {
    Sum acc = 0;
    for (int i = 0; i <= 2 * r; ++i) acc += ext[i];
    for (int x = 0; x < width; ++x) {
        win[x] = acc;
        acc += Sum(ext[x + 2 * r + 1]) - Sum(ext[x]);
    }
    for (int x = 0; x < width; ++x) out[x] = Out(int32_t((SumToDouble(win[x]) + 0.5) * inv));
}

void Portable32to16(const uint32_t* ext, int width, int r, double inv, uint32_t* pre, uint16_t* out) {
    RunningRow<uint32_t, uint16_t>(ext, width, r, inv, pre, out);
}
void Portable64to16(const uint32_t* ext, int width, int r, double inv, uint64_t* pre, uint16_t* out) {
    RunningRow<uint64_t, uint16_t>(ext, width, r, inv, pre, out);
}
void Portable32to8(const uint32_t* ext, int width, int r, double inv, uint32_t* pre, uint8_t* out) {
    RunningRow<uint32_t, uint8_t>(ext, width, r, inv, pre, out);
}

// ---- AVX2: prefix sums eight (four) at a time ----------------------------------

#if defined(__x86_64__) || defined(__i386__)
#define PV_BLUR_ROWS_X86 1

typedef uint32_t u32x8 __attribute__((vector_size(32)));
typedef int32_t i32x8 __attribute__((vector_size(32)));
typedef uint32_t u32x4 __attribute__((vector_size(16)));
typedef int32_t i32x4 __attribute__((vector_size(16)));
typedef uint64_t u64x4 __attribute__((vector_size(32)));
typedef double f64x4 __attribute__((vector_size(32)));
typedef uint16_t u16x8 __attribute__((vector_size(16)));
typedef uint8_t u8x8 __attribute__((vector_size(8)));

template <typename V, typename T>
[[gnu::always_inline]] inline V Load(const T* p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <typename V, typename T>
[[gnu::always_inline]] inline void Store(T* p, V v) {
    std::memcpy(p, &v, sizeof v);
}

// pre[i] = ext[0] + ... + ext[i - 1] for i = 0 .. count, modulo 2^32: the
// difference of two entries is the exact sum between them whenever that sum
// is below 2^32.
[[gnu::always_inline]] inline void Prefix32(const uint32_t* ext, int count, uint32_t* pre) {
    const u32x8 zero = {};
    u32x8 carry = {};
    pre[0] = 0;
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        u32x8 v = Load<u32x8>(ext + i);
        v += __builtin_shuffle(v, zero, u32x8{8, 0, 1, 2, 3, 4, 5, 6});
        v += __builtin_shuffle(v, zero, u32x8{8, 8, 0, 1, 2, 3, 4, 5});
        v += __builtin_shuffle(v, zero, u32x8{8, 8, 8, 8, 0, 1, 2, 3});
        v += carry;
        Store(pre + 1 + i, v);
        carry = __builtin_shuffle(v, u32x8{7, 7, 7, 7, 7, 7, 7, 7});
    }
    uint32_t c = carry[0];
    for (; i < count; ++i) pre[1 + i] = c += ext[i];
}

// The same in 64 bits, four at a time.
[[gnu::always_inline]] inline void Prefix64(const uint32_t* ext, int count, uint64_t* pre) {
    const u64x4 zero = {};
    u64x4 carry = {};
    pre[0] = 0;
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        u64x4 v = __builtin_convertvector(Load<u32x4>(ext + i), u64x4);
        v += __builtin_shuffle(v, zero, u64x4{4, 0, 1, 2});
        v += __builtin_shuffle(v, zero, u64x4{4, 4, 0, 1});
        v += carry;
        Store(pre + 1 + i, v);
        carry = __builtin_shuffle(v, u64x4{3, 3, 3, 3});
    }
    uint64_t c = carry[0];
    for (; i < count; ++i) pre[1 + i] = c += ext[i];
}

// Eight 32-bit window sums divided: exact through a double (the sum's top
// bit is moved out of the sign and added back as 2^31).
[[gnu::always_inline]] inline i32x8 Divide8(u32x8 sums, double inv) {
    const i32x8 s = i32x8(sums ^ 0x80000000u);
    const f64x4 bias = {2147483648.5, 2147483648.5, 2147483648.5, 2147483648.5};
    const f64x4 lo = (__builtin_convertvector(__builtin_shufflevector(s, s, 0, 1, 2, 3), f64x4) + bias) * inv;
    const f64x4 hi = (__builtin_convertvector(__builtin_shufflevector(s, s, 4, 5, 6, 7), f64x4) + bias) * inv;
    const i32x4 a = __builtin_convertvector(lo, i32x4), b = __builtin_convertvector(hi, i32x4);
    return __builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7);
}

// Four 64-bit window sums below 2^52 divided.
[[gnu::always_inline]] inline i32x4 Divide4(u64x4 sums, double inv) {
    const f64x4 big = {4503599627370496.0, 4503599627370496.0, 4503599627370496.0, 4503599627370496.0};
    f64x4 d;
    const u64x4 bits = sums | 0x4330000000000000ull;
    std::memcpy(&d, &bits, sizeof d);
    return __builtin_convertvector((d - big + 0.5) * inv, i32x4);
}

template <typename Out>
[[gnu::always_inline]] inline void Windows32(const uint32_t* ext, int width, int r, double inv, uint32_t* pre,
                                             Out* out) {
    const int n = 2 * r + 1;
    Prefix32(ext, width + 2 * r, pre);
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const i32x8 q = Divide8(Load<u32x8>(pre + x + n) - Load<u32x8>(pre + x), inv);
        if constexpr (sizeof(Out) == 2) Store(out + x, __builtin_convertvector(q, u16x8));
        else Store(out + x, __builtin_convertvector(q, u8x8));
    }
    for (; x < width; ++x) out[x] = Out(int32_t((double(pre[x + n] - pre[x]) + 0.5) * inv));
}

__attribute__((target("avx2"))) void Avx2Sum32to16(const uint32_t* ext, int width, int r, double inv,
                                                   uint32_t* pre, uint16_t* out) {
    Windows32(ext, width, r, inv, pre, out);
}

__attribute__((target("avx2"))) void Avx2Sum32to8(const uint32_t* ext, int width, int r, double inv, uint32_t* pre,
                                                  uint8_t* out) {
    Windows32(ext, width, r, inv, pre, out);
}

__attribute__((target("avx2"))) void Avx2Sum64to16(const uint32_t* ext, int width, int r, double inv,
                                                   uint64_t* pre, uint16_t* out) {
    const int n = 2 * r + 1;
    Prefix64(ext, width + 2 * r, pre);
    int x = 0;
    for (; x + 4 <= width; x += 4) {
        const i32x4 q = Divide4(Load<u64x4>(pre + x + n) - Load<u64x4>(pre + x), inv);
        out[x] = uint16_t(q[0]);
        out[x + 1] = uint16_t(q[1]);
        out[x + 2] = uint16_t(q[2]);
        out[x + 3] = uint16_t(q[3]);
    }
    for (; x < width; ++x) out[x] = uint16_t(int32_t((SumToDouble(pre[x + n] - pre[x]) + 0.5) * inv));
}
#endif

}  // namespace

const Kernels& Portable() {
    static const Kernels k{Portable32to16, Portable64to16, Portable32to8, "portable"};
    return k;
}

const Kernels& Pick() {
    static const Kernels k = [] {
#ifdef PV_BLUR_ROWS_X86
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx2")) return Kernels{Avx2Sum32to16, Avx2Sum64to16, Avx2Sum32to8, "avx2"};
#endif
        return Portable();
    }();
    return k;
}

}  // namespace pv::blur_rows
