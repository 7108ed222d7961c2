/*
 * Checks the box blur against a direct definition: each output is the truncated mean of a (2r+1)
 * by (2r+1) window whose positions outside the plane are mirrored back in. Every test first runs
 * the radius through BoxBlurRadiusCap, so the reference and the blur use the same capped radius.
 * The tests cover packed, strided and interleaved layouts, in-place calls, and sums too large for
 * 32 bits. They also compare the processor-specific row kernels against the portable ones, bit for
 * bit. The test data comes from a bit-mixing hash of the index, so every run sees the same
 * pseudo-random samples.
 */
#include "filters/box_blur.h"
#include "filters/box_blur_rows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace {

// Mixes the bits of x with shifts and multiplies, so consecutive indices give unrelated test
// values that stay the same from run to run.
uint32_t Hash(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

// Reflects p about the edges without repeating the edge sample. For n = 5, p = -2 gives 2 and p =
// 6 gives 2*4 - 6 = 2. Only one reflection is done, so p must stay within one plane size of the
// edges. The radius cap guarantees this, since 2r + 2 <= n keeps |p| below n.
int MirrorRef(int p, int n) {
    if (p < 0) p = -p;
    if (p > n - 1) p = 2 * (n - 1) - p;
    return p;
}

// The blur written out as its definition: window sum over mirrored positions.
template <typename T>
std::vector<T> Reference(int radius, const std::vector<T>& src, int w, int h) {
    const int r = pv::BoxBlurRadiusCap(radius, w, h);
    std::vector<T> out(src.size());
    // The window area is held in 64 bits, because the window sums in the large-radius cases pass
    // 32 bits.
    const uint64_t n2 = uint64_t(2 * r + 1) * uint64_t(2 * r + 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint64_t sum = 0;
            for (int dy = -r; dy <= r; ++dy)
                for (int dx = -r; dx <= r; ++dx)
                    sum += src[size_t(MirrorRef(y + dy, h)) * w + MirrorRef(x + dx, w)];
            // Integer division truncates, so the blur under test must round down in the same way
            // to match.
            out[size_t(y) * w + x] = T(sum / n2);
        }
    return out;
}

TEST(BoxBlurRadiusCap, KeepsTheWindowInsideThePlane) {
    struct Case {
        int r, w, h, want;
    } cases[] = {
        {50, 60, 1000, 28},  // r beyond half the width: side / 2 - 2
        {30, 60, 1000, 28},  // r = W / 2 would need 2r + 2 = 62 > 60
        {29, 60, 1000, 29},  // 2r + 2 = 60 fits
        {29, 1000, 60, 29},  {5, 1, 1, 0},  {5, 1, 100, 0}, {1, 4, 4, 1}, {1, 3, 3, 0},
        {2, 6, 6, 2},        {0, 10, 10, 0}, {-3, 10, 10, 0}, {1 << 30, 7, 9, 1},
    };
    // Beyond the exact value, any positive capped radius must leave a window plus one sample
    // inside both sides. For example, 60 wide with r = 29 gives 2*29 + 2 = 60.
    for (const Case& c : cases) {
        const int r = pv::BoxBlurRadiusCap(c.r, c.w, c.h);
        EXPECT_EQ(r, c.want) << c.r << " " << c.w << "x" << c.h;
        if (r > 0) {
            EXPECT_LE(2 * r + 2, c.w);
            EXPECT_LE(2 * r + 2, c.h);
        }
    }
}

TEST(BoxBlur, MatchesTheDefinitionAcrossSizesAndRadii) {
    struct Case {
        int w, h, r;
    } cases[] = {{1, 1, 5},   {1, 9, 3},  {9, 1, 3},   {2, 2, 1},  {4, 4, 1},  {5, 7, 2},
                 {17, 11, 3}, {17, 11, 4}, {17, 11, 16}, {600, 3, 2}, {33, 40, 15}, {64, 64, 31}};
    for (const Case& c : cases) {
        std::vector<uint8_t> src(size_t(c.w) * c.h);
        for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(Hash(uint32_t(i) + 7));
        // Prefilling dst with 0xCD makes any pixel the blur fails to write show up as a mismatch.
        std::vector<uint8_t> dst(src.size(), 0xCD);
        pv::BoxBlur(c.r, src.data(), dst.data(), c.w, c.h);
        EXPECT_EQ(dst, Reference(c.r, src, c.w, c.h)) << c.w << "x" << c.h << " r" << c.r;
        // In place gives the same.
        std::vector<uint8_t> inplace = src;
        pv::BoxBlur(c.r, inplace.data(), inplace.data(), c.w, c.h);
        EXPECT_EQ(inplace, dst);
    }
}

TEST(BoxBlur, StridedRowsLeaveThePaddingAlone) {
    const int w = 13, h = 9;
    const size_t stride = 16;
    // src has a stride of 16 for a width of 13, while packed holds the same pixels with no
    // padding. The reference only understands packed planes.
    std::vector<uint8_t> src(stride * h), packed(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) src[y * stride + x] = packed[size_t(y) * w + x] = uint8_t(Hash(y * 31 + x));
    std::vector<uint8_t> dst(stride * h, 0xAB);
    pv::BoxBlur(3, src.data(), stride, dst.data(), stride, w, h);
    const auto want = Reference(3, packed, w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) EXPECT_EQ(dst[y * stride + x], want[size_t(y) * w + x]);
        // The three padding bytes at the end of each destination row must keep their 0xAB fill.
        for (size_t x = w; x < stride; ++x) EXPECT_EQ(dst[y * stride + x], 0xAB);
    }
}

// The window sum (2r + 1)^2 x 255 no longer fits 32 bits from r = 1451.
TEST(BoxBlur, LargeRadiusSumsDoNotOverflow) {
    // With side = 3002, 2*1500 + 2 equals the side, so radius 1500 is not capped. On a constant
    // plane the mean comes back as the constant only if no window sum wrapped.
    const int side = 2 * 1500 + 2;
    std::vector<uint8_t> plane(size_t(side) * side, 255);
    pv::BoxBlur(1500, plane.data(), plane.data(), side, side);
    EXPECT_EQ(plane.front(), 255);
    EXPECT_EQ(plane[plane.size() / 2], 255);
    EXPECT_EQ(plane.back(), 255);
    std::vector<uint16_t> plane16(size_t(side) * side, 65535);
    // The arguments appear to be a pixel step of one sample and a row stride of side samples, for
    // both source and destination.
    pv::BoxBlur16(1500, plane16.data(), 1, side, plane16.data(), 1, side, side, side);
    EXPECT_EQ(plane16[12345], 65535);
    EXPECT_EQ(plane16.back(), 65535);
}

TEST(BoxBlur16, BlursOneChannelOfAnInterleavedImage) {
    const int w = 23, h = 17, r = 4;
    std::vector<uint16_t> image(size_t(w) * h * 3);
    for (size_t i = 0; i < image.size(); ++i) image[i] = uint16_t(Hash(uint32_t(i)));
    for (int c = 0; c < 3; ++c) {
        std::vector<uint16_t> channel(size_t(w) * h);
        // Pulls channel c out into a packed plane, so the packed reference can be used for one
        // channel of the interleaved image.
        for (size_t i = 0; i < channel.size(); ++i) channel[i] = image[i * 3 + c];
        const auto want = Reference(r, channel, w, h);
        std::vector<uint16_t> out = image;
        // A pixel step of 3 and a row stride of 3w make the blur touch only channel c. The loop
        // below checks the other two channels are untouched.
        pv::BoxBlur16(r, out.data() + c, 3, size_t(3 * w), out.data() + c, 3, size_t(3 * w), w, h);
        for (size_t i = 0; i < channel.size(); ++i) {
            // ASSERT stops at the first mismatch, so one broken channel does not flood the log
            // with thousands of failures.
            ASSERT_EQ(out[i * 3 + c], want[i]);
            for (int o = 0; o < 3; ++o)
                if (o != c) {
                    ASSERT_EQ(out[i * 3 + o], image[i * 3 + o]);
                }
        }
    }
}

// A smooth 16-bit ramp stays smooth: neighbouring outputs differ by at most
// one step of the ramp, with no jumps at the high-byte boundaries.
TEST(BoxBlur16, SmoothRampDoesNotBand) {
    const int w = 4000, h = 8;
    std::vector<uint16_t> ramp(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) ramp[size_t(y) * w + x] = uint16_t(x * 16 + 100);
    std::vector<uint16_t> out(ramp.size());
    pv::BoxBlur16(3, ramp.data(), 1, w, out.data(), 1, w, w, h);
    // A symmetric window averages a linear ramp to its centre value exactly, with no remainder.
    // The ten columns at each end are skipped because mirroring bends the ramp there, and only row
    // 0 is checked since every row is equal.
    for (int x = 10; x < w - 10; ++x) EXPECT_EQ(out[x], ramp[x]) << x;  // a box mean of a line is the line
}

// The window sums from a summed-area table: fast enough for large radii.
std::vector<uint16_t> ReferenceBySums(int radius, const std::vector<uint16_t>& src, int w, int h) {
    const int r = pv::BoxBlurRadiusCap(radius, w, h);
    // Builds a mirrored plane padded by r on every side. The table has one extra leading row and
    // column of zeros, so the recurrence below needs no edge tests.
    const int W = w + 2 * r, H = h + 2 * r;
    std::vector<uint64_t> sat(size_t(W + 1) * (H + 1), 0);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            sat[size_t(y + 1) * (W + 1) + x + 1] = src[size_t(MirrorRef(y - r, h)) * w + MirrorRef(x - r, w)] +
                                                    sat[size_t(y) * (W + 1) + x + 1] +
                                                    sat[size_t(y + 1) * (W + 1) + x] - sat[size_t(y) * (W + 1) + x];
    const int n = 2 * r + 1;
    const uint64_t n2 = uint64_t(n) * n;
    std::vector<uint16_t> out(src.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            auto at = [&](int yy, int xx) { return sat[size_t(yy) * (W + 1) + xx]; };
            // In padded coordinates, the window for output (y, x) covers rows y to y+n-1 and
            // columns x to x+n-1. That is the original y-r to y+r, taken from four table corners.
            out[size_t(y) * w + x] = uint16_t((at(y + n, x + n) - at(y, x + n) - at(y + n, x) + at(y, x)) / n2);
        }
    return out;
}

// From radius 128 the 16-bit window sums pass 2^32 and the blur changes its
// arithmetic; both sides of that edge, and a plane whose width is no
// multiple of the vector width.
TEST(BoxBlur16, RadiiAroundTheWideSumsMatchTheDefinition) {
    const int w = 301, h = 263;
    std::vector<uint16_t> src(size_t(w) * h);
    // Values lie between 60000 and 65535, so window sums come close to n² × 65535. For r = 127,
    // 255² × 65535 still fits 32 bits; for r = 128, 257² × 65535 does not.
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint16_t(60000 + Hash(uint32_t(i)) % 5536);
    for (int r : {126, 127, 128, 129}) {
        std::vector<uint16_t> out(src.size());
        pv::BoxBlur16(r, src.data(), 1, w, out.data(), 1, w, w, h);
        EXPECT_EQ(out, ReferenceBySums(r, src, w, h)) << "r" << r;
    }
}

// The processor's row kernels give the bits of the portable ones, at every
// width around the vector width and with sums up to the limits of each form.
TEST(BoxBlurRows, ProcessorKernelsMatchThePortableOnes) {
    // Pick returns the kernels chosen for this processor, and Portable returns the plain ones. If
    // no special kernels are chosen, both may be the same set.
    const pv::blur_rows::Kernels& fast = pv::blur_rows::Pick();
    const pv::blur_rows::Kernels& plain = pv::blur_rows::Portable();
    for (int r : {1, 3, 7, 60, 128}) {
        const int n = 2 * r + 1;
        const double inv = 1.0 / (double(n) * n);
        // The widths sit at the smallest width the cap allows and at a few sizes past it. This
        // lands the row end at different offsets within a vector.
        for (int width : {2 * r + 2, 2 * r + 9, 2 * r + 17, 2 * r + 40}) {
            // Each row kernel reads width + 2r column sums, one per output plus r on each side for
            // the window.
            const size_t span = size_t(width) + 2 * r;
            // Column sums as large as n samples of the type allow.
            std::vector<uint32_t> ext8(span), ext16(span);
            for (size_t i = 0; i < span; ++i) {
                // Each column sum is n full-scale samples less a small hash-based amount, so the
                // row windows push each form toward its limit.
                ext8[i] = uint32_t(n) * 255 - Hash(uint32_t(i)) % 7;
                ext16[i] = uint32_t(n) * 65535 - Hash(uint32_t(i + 99)) % 1000;
            }
            // The same scratch buffer is handed to both kernel sets.
            std::vector<uint64_t> pre64(1024);
            std::vector<uint8_t> a8(static_cast<size_t>(width)), b8(static_cast<size_t>(width));
            std::vector<uint16_t> a16(static_cast<size_t>(width)), b16(static_cast<size_t>(width));
            const uint64_t max16 = uint64_t(n) * n * 65535;
            // The 8-bit window sum of n² × 255 fits 32 bits for every radius listed here. The
            // guard keeps the test honest if a larger radius is added.
            if (uint64_t(n) * n * 255 <= std::numeric_limits<uint32_t>::max()) {
                fast.sum32to8(ext8.data(), width, r, inv, pre64.data(), a8.data());
                plain.sum32to8(ext8.data(), width, r, inv, pre64.data(), b8.data());
                EXPECT_EQ(a8, b8) << fast.name << " 8-bit r" << r << " width " << width;
            }
            // Picks the 32-bit kernels while n² × 65535 fits. From r = 128 onward, the 64-bit ones
            // are used.
            if (max16 <= std::numeric_limits<uint32_t>::max()) {
                fast.sum32to16(ext16.data(), width, r, inv, pre64.data(), a16.data());
                plain.sum32to16(ext16.data(), width, r, inv, pre64.data(), b16.data());
            } else {
                fast.sum64to16(ext16.data(), width, r, inv, pre64.data(), a16.data());
                plain.sum64to16(ext16.data(), width, r, inv, pre64.data(), b16.data());
            }
            EXPECT_EQ(a16, b16) << fast.name << " 16-bit r" << r << " width " << width;
            // Every column sum is at least n × 65535 - 999. The mean is therefore at least 65535 -
            // 999/n, which is 65202 for r = 1.
            EXPECT_GE(a16[0], 65000);  // near-full sums stay near full: nothing wrapped
        }
    }
}

// All channels of an interleaved picture at once: what each channel alone
// gives, in place or not, down to one pixel.
TEST(BoxBlur16Pixels, MatchesEachChannelAlone) {
    struct Case {
        int w, h, r;
    } cases[] = {{1, 1, 3}, {2, 5, 1}, {23, 17, 4}, {40, 9, 3}, {19, 64, 9}};
    for (const Case& c : cases) {
        std::vector<uint16_t> image(size_t(c.w) * c.h * 3);
        for (size_t i = 0; i < image.size(); ++i) image[i] = uint16_t(Hash(uint32_t(i) * 3 + 1));
        // The expected picture comes from three single-channel in-place blurs, one per interleaved
        // channel.
        std::vector<uint16_t> want = image;
        for (int ch = 0; ch < 3; ++ch)
            pv::BoxBlur16(c.r, want.data() + ch, 3, size_t(3 * c.w), want.data() + ch, 3, size_t(3 * c.w), c.w, c.h);
        std::vector<uint16_t> out(image.size());
        pv::BoxBlur16Pixels(c.r, image.data(), size_t(3 * c.w), out.data(), size_t(3 * c.w), c.w, c.h, 3);
        EXPECT_EQ(out, want) << c.w << "x" << c.h << " r" << c.r;
        // The same call with source and destination equal must give the same bits as the
        // separate-buffer run above.
        pv::BoxBlur16Pixels(c.r, image.data(), size_t(3 * c.w), image.data(), size_t(3 * c.w), c.w, c.h, 3);
        EXPECT_EQ(image, want) << "in place " << c.w << "x" << c.h;
    }
}

}  // namespace
