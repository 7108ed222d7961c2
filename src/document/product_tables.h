// Byte product tables shared by the blending code (masks, brushes, overlays):
// scaling a byte b by a weight a (both 0..255) is one lookup instead of a
// multiply and a divide per sample.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace pv::inline document {

struct ProductTables {
    // P[a * 256 + b] = trunc(b / 255 * a), computed in single precision
    // (equal to a * b / 255 rounded down for every pair).
    std::array<uint8_t, 65536> p{};
    // 0, 1, ..., 255.
    std::array<uint8_t, 256> identity{};
    // Q[k * 256 + b] = trunc(b / 255 * (255 - k)): the complementary weight.
    std::array<uint8_t, 65536> q{};

    // Row a of P (b = 0..255 scaled by a) and row k of Q.
    const uint8_t* P(int a) const { return p.data() + (a << 8); }
    const uint8_t* Q(int k) const { return q.data() + (k << 8); }
};

// Tables indexed by a 16-bit value i (low byte lo, high byte hi).
struct ByteMinMaxTables {
    std::array<uint8_t, 65536> smaller{};  // min(lo, hi)
    std::array<uint8_t, 65536> larger{};   // max(lo, hi)
};

void BuildProductTables(ProductTables& t);
void BuildByteMinMaxTables(ByteMinMaxTables& t);

// The process-wide instances, built on first use (thread-safe) and never freed.
const ProductTables& SharedProductTables();
const ByteMinMaxTables& SharedByteMinMaxTables();

}  // namespace pv::document
