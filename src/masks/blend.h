// The one weighted mix of two 16-bit samples that every brush and the masked
// apply share:
//
//     result = (current x (65535 - m) + other x m) / 65535, rounded to nearest
//
// A weight of 0 leaves `current` exactly as it is and a weight of 65535 gives
// exactly `other` (a truncating "/ 65536" would turn 0xFF00 into 0xFEFF at
// weight 0, so painting nothing would darken the picture by a level).
#pragma once

#include <cstdint>

namespace pv::inline masks {

inline constexpr uint32_t kFullWeight = 65535;

// m: 0 .. 65535. The sum fits 32 bits (65535 x 65535 + 32767 < 2^32); the
// divisor is odd, so there are no ties to break. q / 65535 is computed as
// (q + (q >> 16) + 1) >> 16, exact for every q this sum can reach, and it
// stays below 2^32.
inline constexpr uint16_t BlendWeighted(uint16_t current, uint16_t other, uint32_t m) {
    const uint32_t q = uint32_t(current) * (kFullWeight - m) + uint32_t(other) * m + 32767u;
    return uint16_t((q + (q >> 16) + 1u) >> 16);
}

// An 8-bit mask weight (0 .. 255) as a 16-bit one: 255 is full, 128 is 32896.
inline constexpr uint32_t MaskByteWeight(uint8_t c) { return uint32_t(c) * 257u; }

// The same mix of 8-bit samples with an 8-bit weight, rounded to nearest.
inline constexpr uint8_t BlendWeighted8(uint8_t current, uint8_t other, uint32_t c) {
    const uint32_t v = uint32_t(current) * (255u - c) + uint32_t(other) * c;
    return uint8_t((v + 127u) / 255u);
}

}  // namespace pv::masks
