/*
 * Checks ComputeHistograms against hand-worked bins and against a straightforward per-pixel
 * Reference count, over padded rows, several OpenMP thread counts, a repeated count and an empty
 * image. It also checks that ComputeLoadedHistograms fills the as-loaded copy and that later
 * counts leave it alone. Pixels are stored blue, green, red, but channel 0 of the histograms is
 * red and channel 2 is blue. ImageOf fills the padding with 0xEE so that any count taken from
 * padding shows up as a mismatch.
 */
#include "document/histograms.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <numeric>

#include "support/test_support.h"

namespace {

using pv::Histograms;
using pv::WorkImage8;

struct Bgr {
    uint8_t b, g, r;
};

// px is row-major with w x h entries; each pixel is written as blue, green, red bytes at 3 x its
// column.
WorkImage8 ImageOf(int w, int h, const std::vector<Bgr>& px) {
    WorkImage8 img;
    img.Allocate(w, h);
    // Padding bytes hold garbage: they must never be counted.
    std::fill(img.Data(), img.Data() + img.Bytes(), uint8_t(0xEE));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Bgr& p = px[size_t(y * w + x)];
            uint8_t* d = img.Row(y) + 3 * x;
            d[0] = p.b;
            d[1] = p.g;
            d[2] = p.r;
        }
    return img;
}

// Straightforward per-pixel counting, for comparison.
Histograms Reference(const WorkImage8& img) {
    Histograms h;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const uint8_t* p = img.Row(y) + 3 * x;
            const int b = p[0], g = p[1], r = p[2];
            ++h.channel8[0][size_t(r)];
            ++h.channel8[1][size_t(g)];
            ++h.channel8[2][size_t(b)];
            ++h.Channel16(0)[r * 256];
            ++h.Channel16(1)[g * 256];
            ++h.Channel16(2)[b * 256];
            const int mx = std::max({r, g, b}), mn = std::min({r, g, b});
            ++h.lightness[size_t((mx + mn) / 2)];
            ++h.average[size_t((r + g + b) / 3)];
            ++h.maximum[size_t(mx)];
        }
    return h;
}

void ExpectSame(const Histograms& a, const Histograms& b) {
    EXPECT_EQ(a.channel8, b.channel8);
    EXPECT_EQ(a.channel16, b.channel16);
    EXPECT_EQ(a.lightness, b.lightness);
    EXPECT_EQ(a.average, b.average);
    EXPECT_EQ(a.maximum, b.maximum);
}

TEST(Histograms, HandCheckedBinsInRedGreenBlueOrder) {
    // 3 x 2 picture (rows padded to 12 bytes).
    WorkImage8 img = ImageOf(3, 2,
                             {{1, 2, 250}, {1, 2, 250}, {0, 0, 0},  //
                              {255, 255, 255}, {10, 200, 11}, {7, 7, 8}});
    Histograms h;
    pv::ComputeHistograms(img, h);

    // Red counts: 250 x2, 0, 255, 11, 8.
    EXPECT_EQ(h.channel8[0][250], 2u);
    EXPECT_EQ(h.channel8[0][11], 1u);
    EXPECT_EQ(h.channel8[0][8], 1u);
    // Green: 2 x2, 0, 255, 200, 7.
    EXPECT_EQ(h.channel8[1][2], 2u);
    EXPECT_EQ(h.channel8[1][200], 1u);
    // Blue: 1 x2, 0, 255, 10, 7.
    EXPECT_EQ(h.channel8[2][1], 2u);
    EXPECT_EQ(h.channel8[2][10], 1u);
    EXPECT_EQ(h.channel8[2][7], 1u);
    // Each channel must total 6, the pixel count, so no padding byte was counted.
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(std::accumulate(h.channel8[size_t(c)].begin(), h.channel8[size_t(c)].end(), uint64_t(0)), 6u);

    // 16-bit bins sit at value x 256; nothing between them.
    EXPECT_EQ(h.Channel16(0)[250 * 256], 2u);
    EXPECT_EQ(h.Channel16(0)[255 * 256], 1u);
    EXPECT_EQ(h.Channel16(2)[10 * 256], 1u);
    EXPECT_EQ(h.Channel16(0)[250 * 256 + 1], 0u);
    EXPECT_EQ(h.Channel16(1)[65535], 0u);
    // Every 16-bit bin whose low byte is not zero must be empty, because 8-bit data only reaches
    // multiples of 256.
    for (int c = 0; c < 3; ++c)
        for (int v = 0; v < 65536; ++v)
            if (v & 0xFF) {
                ASSERT_EQ(h.Channel16(c)[v], 0u) << "channel " << c << " bin " << v;
            }

    // (1, 2, 250): lightness (250 + 1) / 2 = 125, average 253 / 3 = 84, maximum 250.
    EXPECT_EQ(h.lightness[125], 2u);
    EXPECT_EQ(h.average[84], 2u);
    EXPECT_EQ(h.maximum[250], 2u);
    // (10, 200, 11): lightness 105, average 73, maximum 200.
    EXPECT_EQ(h.lightness[105], 1u);
    EXPECT_EQ(h.average[73], 1u);
    EXPECT_EQ(h.maximum[200], 1u);
    // (7, 7, 8): lightness 7, average 7, maximum 8.
    EXPECT_EQ(h.lightness[7], 1u);
    EXPECT_EQ(h.average[7], 1u);
    EXPECT_EQ(h.maximum[8], 1u);
    // White (255, 255, 255) gives lightness 255, and black gives lightness 0.
    EXPECT_EQ(h.lightness[255], 1u);
    EXPECT_EQ(h.lightness[0], 1u);
    EXPECT_EQ(std::accumulate(h.average.begin(), h.average.end(), uint64_t(0)), 6u);
}

TEST(Histograms, AsLoadedCopyIsTakenOnceAndKept) {
    WorkImage8 first = ImageOf(1, 1, {{0, 0, 9}});
    WorkImage8 second = ImageOf(1, 1, {{0, 0, 99}});
    Histograms h;

    pv::ComputeHistograms(first, h);  // not a load: the copy stays empty
    EXPECT_EQ(h.channel16_loaded[9 * 256], 0u);

    // Only ComputeLoadedHistograms copies channel16 into channel16_loaded; ComputeHistograms never
    // writes the copy.
    pv::ComputeLoadedHistograms(first, h);
    EXPECT_EQ(h.channel16_loaded, h.channel16);
    EXPECT_EQ(h.Channel16Loaded(0)[9 * 256], 1u);

    pv::ComputeHistograms(second, h);  // a later recount leaves the loaded copy alone
    EXPECT_EQ(h.Channel16(0)[99 * 256], 1u);
    EXPECT_EQ(h.Channel16(0)[9 * 256], 0u);
    EXPECT_EQ(h.Channel16Loaded(0)[9 * 256], 1u);
    EXPECT_EQ(h.Channel16Loaded(0)[99 * 256], 0u);
}

TEST(Histograms, SameAsReferenceForAnyThreadCount) {
    const WorkImage8 img = pvtest::MakeTestImage8(509, 263, 7);
    const Histograms ref = Reference(img);
    // The OpenMP thread count is global, so it is saved and restored so that later tests are not
    // affected.
    const int saved = omp_get_max_threads();
    for (int threads : {1, 2, 3}) {
        omp_set_num_threads(threads);
        Histograms h;
        pv::ComputeHistograms(img, h);
        SCOPED_TRACE(threads);
        ExpectSame(h, ref);
    }
    omp_set_num_threads(saved);
}

TEST(Histograms, RecountStartsFromZeroAndEmptyImageGivesNothing) {
    const WorkImage8 img = pvtest::MakeTestImage8(31, 17, 3);
    Histograms h;
    pv::ComputeHistograms(img, h);
    // Counting twice into the same Histograms still matches the reference, so each count starts
    // from zero rather than adding on.
    pv::ComputeHistograms(img, h);
    ExpectSame(h, Reference(img));

    WorkImage8 empty;
    // An image with no pixels leaves every bin at zero.
    pv::ComputeHistograms(empty, h);
    EXPECT_EQ(std::accumulate(h.maximum.begin(), h.maximum.end(), uint64_t(0)), 0u);
    EXPECT_EQ(std::accumulate(h.channel16.begin(), h.channel16.end(), uint64_t(0)), 0u);
}

}  // namespace
