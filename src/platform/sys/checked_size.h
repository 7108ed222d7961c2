// 64-bit size arithmetic with limits. Every byte count derived from outside
// data (file headers, clipboard, network) goes through these before allocation.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>

namespace pv::inline sys {

// Largest picture the editor takes: 1 Gpx keeps WorkImage + backup within
// reach of a workstation and far away from 64-bit overflow.
inline constexpr uint64_t kMaxImagePixels = 1ull << 30;
// Longest side: long panoramas are fine, absurd header values are not.
inline constexpr uint64_t kMaxImageSide = 1ull << 20;

inline std::optional<uint64_t> CheckedMul(uint64_t a, uint64_t b) {
    uint64_t r;
    if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
    return r;
}
inline std::optional<uint64_t> CheckedAdd(uint64_t a, uint64_t b) {
    uint64_t r;
    if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
    return r;
}

// True when width x height is a picture size the editor accepts.
inline bool ImageSizeAcceptable(int64_t width, int64_t height) {
    if (width <= 0 || height <= 0) return false;
    if (uint64_t(width) > kMaxImageSide || uint64_t(height) > kMaxImageSide) return false;
    return uint64_t(width) * uint64_t(height) <= kMaxImagePixels;
}

// Row stride of 8-bit BGR rows padded to 4 bytes (WorkImage8, DisplayImage, DIBs).
inline constexpr uint64_t Stride8(uint64_t width) { return (3 * width + 3) & ~uint64_t(3); }
// Row stride of packed 16-bit BGR rows (WorkImage, backup).
inline constexpr uint64_t Stride16(uint64_t width) { return 6 * width; }

}  // namespace pv::sys
