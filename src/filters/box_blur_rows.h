// The horizontal step of the box blur: the window sums along one row of
// column sums and their division into output samples. Chosen once per
// process for the processor by a plain function pointer picked at first use
// (no ifunc resolver, which thread checkers cannot start under): the same
// code built for AVX2 where the processor has it, else for the baseline.
// Both give the same bits.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pv::blur_rows {

// Window sums of `ext` (width + 2r column sums, the columns at [r, r + width)
// with their mirror images r to each side) over 2r + 1 entries, divided as
// (sum + 0.5) * inv truncated; `win` is scratch of at least 1024 entries.
// The 32-bit forms need every window sum below 2^32, the 64-bit one below
// 2^52 (exact in a double); inv = 1 / (2r + 1)^2 with (2r + 1)^2 <= 2^30.
struct Kernels {
    void (*sum32to16)(const uint32_t* ext, int width, int r, double inv, uint64_t* win, uint16_t* out);
    void (*sum64to16)(const uint32_t* ext, int width, int r, double inv, uint64_t* win, uint16_t* out);
    void (*sum32to8)(const uint32_t* ext, int width, int r, double inv, uint64_t* win, uint8_t* out);
    const char* name;
};

// The kernels for this processor.
const Kernels& Pick();
// The portable kernels (tests compare them with Pick()).
const Kernels& Portable();

}  // namespace pv::blur_rows
