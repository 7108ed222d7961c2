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

// Window sums are divided a chunk at a time, so the sums stay in L1 cache.
constexpr int kChunk = 1024;

// The running sum along the row writes the window sums of a chunk to `win`
// (kChunk entries), and a loop of their own divides them, which vectorises.
template <typename Sum, typename Out>
[[gnu::always_inline]] inline void RunningRow(const uint32_t* ext, int width, int r, double inv, uint64_t* win,
                                              Out* out) {
    uint64_t acc = 0;
    for (int i = 0; i <= 2 * r; ++i) acc += ext[i];
    for (int x0 = 0; x0 < width; x0 += kChunk) {
        const int n = width - x0 < kChunk ? width - x0 : kChunk;
        // The sum moves on after every window but the row's last, whose
        // successor would read one entry past the mirrored end.
        const int moves = x0 + n < width ? n : n - 1;
        for (int x = x0; x < x0 + moves; ++x) {
            win[x - x0] = acc;
            acc += uint64_t(ext[x + 2 * r + 1]) - uint64_t(ext[x]);
        }
        if (moves < n) win[n - 1] = acc;
        for (int x = 0; x < n; ++x) out[x0 + x] = Out(int32_t((SumToDouble(win[x]) + 0.5) * inv));
    }
}

void Portable32to16(const uint32_t* ext, int width, int r, double inv, uint64_t* win, uint16_t* out) {
    RunningRow<uint32_t, uint16_t>(ext, width, r, inv, win, out);
}
void Portable64to16(const uint32_t* ext, int width, int r, double inv, uint64_t* win, uint16_t* out) {
    RunningRow<uint64_t, uint16_t>(ext, width, r, inv, win, out);
}
void Portable32to8(const uint32_t* ext, int width, int r, double inv, uint64_t* win, uint8_t* out) {
    RunningRow<uint32_t, uint8_t>(ext, width, r, inv, win, out);
}

// ---- AVX2: the same code built for processors that have it -------------------

#if defined(__x86_64__) || defined(__i386__)
#define PV_BLUR_ROWS_X86 1

__attribute__((target("avx2"))) void Avx2Sum32to16(const uint32_t* ext, int width, int r, double inv,
                                                   uint64_t* win, uint16_t* out) {
    RunningRow<uint32_t, uint16_t>(ext, width, r, inv, win, out);
}

__attribute__((target("avx2"))) void Avx2Sum64to16(const uint32_t* ext, int width, int r, double inv,
                                                   uint64_t* win, uint16_t* out) {
    RunningRow<uint64_t, uint16_t>(ext, width, r, inv, win, out);
}

__attribute__((target("avx2"))) void Avx2Sum32to8(const uint32_t* ext, int width, int r, double inv, uint64_t* win,
                                                  uint8_t* out) {
    RunningRow<uint32_t, uint8_t>(ext, width, r, inv, win, out);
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
