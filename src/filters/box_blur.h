// The shared box blur: the mean over a (2r + 1) x (2r + 1) window of a plane
// of 8-bit or 16-bit samples, with the plane mirrored at its borders without
// repeating the edge pixel (position -i reads i, position W - 1 + i reads
// W - 1 - i). The mean is the exact window sum (64-bit) divided by (2r + 1)^2
// with truncation. The cost does not depend on the radius; both passes run
// in parallel over the plane.
//
// Every blur caps its radius itself (BoxBlurRadiusCap), so any radius is
// safe for any plane size, 1-pixel planes included; a radius that caps to 0
// (or below) copies the plane. The destination may be the source.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pv::inline filters {

// The radius a blur of a width x height plane uses for `radius`: when the
// mirrored window does not fit (2r + 2 > side) it becomes side / 2 - 2 for the
// smaller side, never below 0. A radius that fits is kept as it is.
int BoxBlurRadiusCap(int radius, int width, int height);

// 8-bit plane with rows `width` bytes apart.
void BoxBlur(int radius, const uint8_t* src, uint8_t* dst, int width, int height);

// 8-bit plane with rows `srcStride` and `dstStride` bytes apart.
void BoxBlur(int radius, const uint8_t* src, size_t srcStride, uint8_t* dst, size_t dstStride, int width,
             int height);

// 16-bit samples, one channel of a possibly interleaved image: the sample of
// pixel (x, y) is src[y * srcRowStride + x * srcPixelStep] (strides counted
// in samples, e.g. 3 and 3 * width for one channel of a WorkImage). Whole
// 16-bit values are averaged, so smooth gradients stay smooth. Samples of
// the destination outside the blurred channel are left as they are.
void BoxBlur16(int radius, const uint16_t* src, size_t srcPixelStep, size_t srcRowStride, uint16_t* dst,
               size_t dstPixelStep, size_t dstRowStride, int width, int height);

// Every channel of a picture of `channels` interleaved 16-bit samples a
// pixel (rows `srcRowStride` and `dstRowStride` samples apart) at once: the
// same result as BoxBlur16 on each channel, with one sweep over the rows.
void BoxBlur16Pixels(int radius, const uint16_t* src, size_t srcRowStride, uint16_t* dst, size_t dstRowStride,
                     int width, int height, int channels);

}  // namespace pv::filters
