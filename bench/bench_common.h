// Helpers shared by the benchmarks.
#pragma once

#include <cstdint>

namespace pvbench {

// A cheap, well-mixed hash: noise for the generated pictures.
inline uint32_t Mix(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

}  // namespace pvbench
