#include "geometry/resample.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "support/test_support.h"

namespace pv {
namespace {

// Sample accessors in memory coordinates (x, memory row y, channel c).
int At(const WorkImage& img, int x, int y, int c) { return img.Row(y)[3 * x + c]; }
int At(const WorkImage8& img, int x, int y, int c) { return img.Row(y)[3 * x + c]; }

template <typename Img>
Img MakeImage(int w, int h, uint32_t seed);
template <>
WorkImage MakeImage<WorkImage>(int w, int h, uint32_t seed) {
    return pvtest::MakeTestImage(w, h, false, seed);
}
template <>
WorkImage8 MakeImage<WorkImage8>(int w, int h, uint32_t seed) {
    return pvtest::MakeTestImage8(w, h, seed);
}

// Area averaging the slow way: each source pixel weighs its true overlap with
// the destination pixel, everything in double precision, then truncated.
template <typename Img>
std::vector<int> ReferenceAreaAverage(const Img& src, int dw, int dh) {
    const int sw = src.width(), sh = src.height();
    const double sx = double(sw) / dw, sy = double(sh) / dh;
    std::vector<int> out(size_t(dw) * dh * 3);
    for (int j = 0; j < dh; ++j) {
        const double y0 = j * sy, y1 = (j + 1) * sy;
        for (int i = 0; i < dw; ++i) {
            const double x0 = i * sx, x1 = (i + 1) * sx;
            double sum[3] = {0, 0, 0}, total = 0;
            for (int y = int(std::floor(y0)); y < sh && y < y1; ++y) {
                const double oy = std::min(y + 1.0, y1) - std::max(double(y), y0);
                if (oy <= 0) continue;
                for (int x = int(std::floor(x0)); x < sw && x < x1; ++x) {
                    const double ox = std::min(x + 1.0, x1) - std::max(double(x), x0);
                    if (ox <= 0) continue;
                    total += ox * oy;
                    for (int c = 0; c < 3; ++c) sum[c] += ox * oy * At(src, x, y, c);
                }
            }
            for (int c = 0; c < 3; ++c) out[(size_t(j) * dw + i) * 3 + c] = int(sum[c] / total);
        }
    }
    return out;
}

template <typename Img>
int MaxDifference(const Img& got, const std::vector<int>& want) {
    int worst = 0;
    for (int y = 0; y < got.height(); ++y)
        for (int x = 0; x < got.width(); ++x)
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(At(got, x, y, c) - want[(size_t(y) * got.width() + x) * 3 + c]));
    return worst;
}

template <typename Img>
bool SameSamples(const Img& a, const Img& b) {
    if (a.width() != b.width() || a.height() != b.height()) return false;
    const size_t n = size_t(a.width()) * 3 * (sizeof(*a.Row(0)));
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.Row(y), b.Row(y), n) != 0) return false;
    return true;
}

template <typename Img>
class ResampleTyped : public ::testing::Test {};
using ImageTypes = ::testing::Types<WorkImage, WorkImage8>;
TYPED_TEST_SUITE(ResampleTyped, ImageTypes);

// Reducing by a whole factor k gives the truncated mean of each k x k block,
// in both modes (there is no partial column to drop).
TYPED_TEST(ResampleTyped, WholeFactorReductionIsTruncatedBlockMean) {
    for (int k : {2, 3, 4}) {
        for (bool fast : {false, true}) {
            SCOPED_TRACE("k=" + std::to_string(k) + " fast=" + std::to_string(fast));
            const int dw = 13, dh = 7;
            TypeParam src = MakeImage<TypeParam>(dw * k, dh * k, 3);
            TypeParam dst;
            ResampleAreaAverage(src, dw, dh, dst, fast);
            ASSERT_EQ(dst.width(), dw);
            ASSERT_EQ(dst.height(), dh);
            for (int j = 0; j < dh; ++j)
                for (int i = 0; i < dw; ++i)
                    for (int c = 0; c < 3; ++c) {
                        long sum = 0;
                        for (int y = j * k; y < (j + 1) * k; ++y)
                            for (int x = i * k; x < (i + 1) * k; ++x) sum += At(src, x, y, c);
                        ASSERT_EQ(At(dst, i, j, c), sum / (k * k)) << i << "," << j << "," << c;
                    }
        }
    }
}

// Non-integer ratios, reductions, enlargements and mixed, against the slow
// reference. No destination side exceeds 1000, so no sliver below 0.001 of a
// pixel is dropped and only the final truncation may differ.
TYPED_TEST(ResampleTyped, NonIntegerRatiosMatchReference) {
    struct Case {
        int sw, sh, dw, dh;
    };
    const Case cases[] = {
        {100, 80, 37, 29},  // 37 %
        {13, 11, 5, 7},     // reduce across, enlarge down
        {5, 4, 13, 9},      // enlarge
        {3, 3, 8, 8},       // enlarge, straddling pixels
        {20, 3, 7, 11},
        {257, 129, 100, 50},
        {61, 47, 60, 46},   // almost the same size
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.sw) + "x" + std::to_string(k.sh) + " -> " + std::to_string(k.dw) + "x" +
                     std::to_string(k.dh));
        TypeParam src = MakeImage<TypeParam>(k.sw, k.sh, 11);
        TypeParam dst;
        ResampleAreaAverage(src, k.dw, k.dh, dst);
        EXPECT_LE(MaxDifference(dst, ReferenceAreaAverage(src, k.dw, k.dh)), 1);
    }
}

// Every pairing of small sizes along one axis (rows and columns), with the
// padding bytes after each 8-bit row set to 255: a tap on the wrong pixel or
// one past the end of the row shows up as a difference.
TEST(Resample, AllSmallSizePairsStayInsideTheSource) {
    for (int s = 1; s <= 40; ++s) {
        WorkImage8 row, col;
        row.Allocate(s, 1);
        col.Allocate(1, s);
        for (int x = 0; x < s; ++x)
            for (int c = 0; c < 3; ++c) {
                const uint8_t v = uint8_t((x * 37 + c * 50) % 200);
                row.Row(0)[3 * x + c] = v;
                col.Row(x)[c] = v;
            }
        for (size_t b = size_t(s) * 3; b < row.Stride(); ++b) row.Row(0)[b] = 255;
        for (int y = 0; y < s; ++y) col.Row(y)[3] = 255;  // padding byte of the one-pixel rows
        for (int d = 1; d <= 40; ++d) {
            SCOPED_TRACE("s=" + std::to_string(s) + " d=" + std::to_string(d));
            WorkImage8 out;
            ResampleAreaAverage(row, d, 1, out);
            ASSERT_LE(MaxDifference(out, ReferenceAreaAverage(row, d, 1)), 1);
            ResampleAreaAverage(col, 1, d, out);
            ASSERT_LE(MaxDifference(out, ReferenceAreaAverage(col, 1, d)), 1);
        }
    }
}

// A destination wider than 1000 pixels drops end slivers thinner than 0.001
// of a source pixel; on 8-bit data that moves a mean by less than 0.26, so
// the result stays within one of true area averaging.
TEST(Resample, DroppedSliversStayWithinOneOfReference) {
    WorkImage8 src = pvtest::MakeTestImage8(2001, 3, 5);
    WorkImage8 dst;
    ResampleAreaAverage(src, 1999, 2, dst);
    EXPECT_LE(MaxDifference(dst, ReferenceAreaAverage(src, 1999, 2)), 1);
}

// A tall column reduced a lot: the row weights no longer fit the 32-bit sums
// and the wide path must give the same area averages.
TYPED_TEST(ResampleTyped, LargeFootprintsUseWideSums) {
    TypeParam src = MakeImage<TypeParam>(3, 70001, 13);
    TypeParam dst;
    ResampleAreaAverage(src, 2, 3, dst);
    EXPECT_LE(MaxDifference(dst, ReferenceAreaAverage(src, 2, 3)), 1);
    ResampleAreaAverage(src, 1, 1, dst);
    for (int c = 0; c < 3; ++c) {
        long sum = 0;
        for (int y = 0; y < 70001; ++y)
            for (int x = 0; x < 3; ++x) sum += At(src, x, y, c);
        EXPECT_EQ(At(dst, 0, 0, c), sum / (3 * 70001));
    }
}

// Denominators beyond 2^36 (a long column squeezed to two rows while two
// columns spread over 262147): the sums no longer divide exactly in double
// precision and take the integer-corrected path. Each destination pixel whose
// span lies inside one source column is that column's mean over the row span
// (row 0 spans 131073.5 source rows: the last one at half weight).
TEST(Resample, HugeDenominatorsStayExact) {
    const int tall = 262147;
    WorkImage src = pvtest::MakeTestImage(2, tall, false, 21);
    WorkImage dst;
    ResampleAreaAverage(src, tall, 2, dst);
    ASSERT_EQ(dst.width(), tall);
    ASSERT_EQ(dst.height(), 2);
    const int half = tall / 2;  // rows [0, half) whole in row 0, row `half` split
    for (int j = 0; j < 2; ++j)
        for (int col = 0; col < 2; ++col)
            for (int c = 0; c < 3; ++c) {
                uint64_t whole = 0;
                for (int y = j == 0 ? 0 : half + 1; y < (j == 0 ? half : tall); ++y) whole += At(src, col, y, c);
                const uint64_t want = (2 * whole + At(src, col, half, c)) / uint64_t(tall);
                // Destination columns lying inside source column `col`.
                const int i = col == 0 ? 0 : tall - 1;
                ASSERT_EQ(uint64_t(At(dst, i, j, c)), want) << j << "," << col << "," << c;
                const int i2 = col == 0 ? tall / 2 - 1 : tall / 2 + 1;
                ASSERT_EQ(uint64_t(At(dst, i2, j, c)), want) << j << "," << col << "," << c;
            }
}

// A worked example: five samples to two. Normal mode: (10 + 20 + 0.5 x 31) / 2.5
// and (0.5 x 31 + 40 + 50) / 2.5. Fast mode drops the half pixel at the end of
// the first footprint: (10 + 20) / 2.
TEST(Resample, FiveToTwoByHand) {
    WorkImage8 src;
    src.Allocate(5, 1);
    const uint8_t v[5] = {10, 20, 31, 40, 50};
    for (int x = 0; x < 5; ++x)
        for (int c = 0; c < 3; ++c) src.Row(0)[3 * x + c] = v[x];
    WorkImage8 dst;
    ResampleAreaAverage(src, 2, 1, dst, false);
    EXPECT_EQ(At(dst, 0, 0, 0), 18);
    EXPECT_EQ(At(dst, 1, 0, 2), 42);
    ResampleAreaAverage(src, 2, 1, dst, true);
    EXPECT_EQ(At(dst, 0, 0, 1), 15);
    EXPECT_EQ(At(dst, 1, 0, 0), 42);
}

// Fast mode enlarges by copying the nearest lower source pixel.
TEST(Resample, FastEnlargementCopiesNearestLowerPixel) {
    WorkImage src = pvtest::MakeTestImage(7, 5, false, 2);
    WorkImage dst;
    ResampleAreaAverage(src, 17, 12, dst, true);
    for (int j = 0; j < 12; ++j)
        for (int i = 0; i < 17; ++i)
            for (int c = 0; c < 3; ++c) ASSERT_EQ(At(dst, i, j, c), At(src, i * 7 / 17, j * 5 / 12, c));
}

// Exact weights: a flat picture stays exactly flat at any ratio (floating
// weights lose a unit here whenever the sum rounds just below the value).
TEST(Resample, FlatPictureStaysFlat) {
    for (uint16_t value : {uint16_t(1), uint16_t(1000), uint16_t(32768), uint16_t(65535)}) {
        WorkImage src;
        src.Allocate(97, 61);
        for (int y = 0; y < 61; ++y) std::fill(src.Row(y), src.Row(y) + 97 * 3, value);
        for (auto [w, h] : {std::pair{37, 23}, std::pair{29, 61}, std::pair{250, 170}, std::pair{96, 60}}) {
            WorkImage dst;
            ResampleAreaAverage(src, w, h, dst);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w * 3; ++x) ASSERT_EQ(dst.Row(y)[x], value) << w << "x" << h;
        }
    }
}

TYPED_TEST(ResampleTyped, OnePixelAndOneLineSources) {
    // 1 x 1 to anything: every pixel is the source pixel.
    TypeParam one = MakeImage<TypeParam>(1, 1, 9);
    TypeParam dst;
    ResampleAreaAverage(one, 5, 3, dst);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            for (int c = 0; c < 3; ++c) ASSERT_EQ(At(dst, x, y, c), At(one, 0, 0, c));
    // 1 x N and N x 1 to other lengths and widths.
    TypeParam column = MakeImage<TypeParam>(1, 23, 4);
    ResampleAreaAverage(column, 1, 9, dst);
    EXPECT_LE(MaxDifference(dst, ReferenceAreaAverage(column, 1, 9)), 1);
    ResampleAreaAverage(column, 4, 50, dst);
    EXPECT_LE(MaxDifference(dst, ReferenceAreaAverage(column, 4, 50)), 1);
    TypeParam line = MakeImage<TypeParam>(23, 1, 4);
    ResampleAreaAverage(line, 9, 1, dst);
    EXPECT_LE(MaxDifference(dst, ReferenceAreaAverage(line, 9, 1)), 1);
}

// A 1 x 1 target is the truncated mean of the whole picture.
TYPED_TEST(ResampleTyped, OnePixelTargetIsWholeMean) {
    TypeParam src = MakeImage<TypeParam>(31, 17, 6);
    TypeParam dst;
    ResampleAreaAverage(src, 1, 1, dst);
    ASSERT_EQ(dst.width(), 1);
    ASSERT_EQ(dst.height(), 1);
    for (int c = 0; c < 3; ++c) {
        long sum = 0;
        for (int y = 0; y < 17; ++y)
            for (int x = 0; x < 31; ++x) sum += At(src, x, y, c);
        EXPECT_EQ(At(dst, 0, 0, c), sum / (31 * 17));
    }
}

TYPED_TEST(ResampleTyped, SameSizeIsExactCopyAndInPlaceWorks) {
    TypeParam src = MakeImage<TypeParam>(19, 8, 8);
    TypeParam dst;
    ResampleAreaAverage(src, 19, 8, dst);
    EXPECT_TRUE(SameSamples(src, dst));
    // Source and destination the same object.
    TypeParam expect;
    ResampleAreaAverage(src, 7, 5, expect);
    ResampleAreaAverage(src, 7, 5, src);
    EXPECT_TRUE(SameSamples(src, expect));
}

// A picture resampled into itself: reductions are written over the source in
// its own buffer (in bands, several of them for results over 4 MiB; the tight
// case is a reduction across only, where each result row ends within its own
// source row), enlargements take a new buffer; the samples are
// those of a resample into a separate picture, 8-bit row padding zero.
TYPED_TEST(ResampleTyped, IntoItselfMatchesASeparateResult) {
    struct Case {
        int sw, sh, dw, dh;
        bool fast;
    };
    const Case cases[] = {
        {600, 500, 300, 250, false},  // half
        {601, 499, 300, 250, true},
        {2600, 2000, 2500, 1300, false},  // several bands of 4 MiB
        {2600, 1400, 2500, 1400, false},  // across only, several bands
        {777, 300, 401, 300, false},      // across only
        {300, 777, 300, 401, false},  // down only
        {1000, 90, 999, 1, false},
        {33, 21, 1, 1, false},
        {40, 30, 80, 20, false},      // wider, lower: a new buffer
        {40, 30, 41, 31, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.sw) + "x" + std::to_string(k.sh) + " -> " + std::to_string(k.dw) + "x" +
                     std::to_string(k.dh));
        TypeParam img = MakeImage<TypeParam>(k.sw, k.sh, uint32_t(k.sw + k.sh));
        TypeParam expect;
        ResampleAreaAverage(img, k.dw, k.dh, expect, k.fast);
        const auto* before = img.Row(0);
        ResampleAreaAverage(img, k.dw, k.dh, img, k.fast);
        EXPECT_TRUE(SameSamples(img, expect));
        EXPECT_EQ(img.Row(0) == before, k.dw <= k.sw && k.dh <= k.sh);
        if constexpr (std::is_same_v<TypeParam, WorkImage8>)
            for (int y = 0; y < img.height(); ++y)
                for (size_t b = size_t(img.width()) * 3; b < img.Stride(); ++b) ASSERT_EQ(img.Row(y)[b], 0);
    }
}

TYPED_TEST(ResampleTyped, RefusesInvalidTargetsBeforeTouchingTheDestination) {
    TypeParam src = MakeImage<TypeParam>(10, 10, 1);
    TypeParam dst = MakeImage<TypeParam>(3, 2, 2);
    const TypeParam before = MakeImage<TypeParam>(3, 2, 2);
    const std::pair<int, int> bad[] = {{0, 5}, {5, 0}, {0, 0}, {-1, 3}, {3, -7}, {int(kMaxImageSide) + 1, 1}};
    for (auto [w, h] : bad) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        EXPECT_FALSE(ResampleSizeValid(w, h));
        try {
            ResampleAreaAverage(src, w, h, dst);
            ADD_FAILURE() << "accepted";
        } catch (const ErrorTagString& e) {
            EXPECT_EQ(e.tag(), Tag::Parameter) << e.text();
        }
        EXPECT_TRUE(SameSamples(dst, before));
    }
    TypeParam empty;
    EXPECT_THROW(ResampleAreaAverage(empty, 4, 4, dst), ErrorTagString);
    EXPECT_THROW(ResampleAreaAverageInto(src, empty), ErrorTagString);
    EXPECT_THROW(ResampleAreaAverageInto(src, src), ErrorTagString);
}

TYPED_TEST(ResampleTyped, IntoUsesTheDestinationSize) {
    TypeParam src = MakeImage<TypeParam>(50, 40, 3);
    TypeParam into;
    into.Allocate(21, 13);
    ResampleAreaAverageInto(src, into);
    TypeParam sized;
    ResampleAreaAverage(src, 21, 13, sized);
    EXPECT_TRUE(SameSamples(into, sized));
}

// The same bytes with one thread as with two, reducing and enlarging.
TEST(Resample, ThreadCountDoesNotChangeResults) {
    const int saved = omp_get_max_threads();
    WorkImage src = pvtest::MakeTestImage(301, 207, false, 12);
    WorkImage8 src8 = pvtest::MakeTestImage8(301, 207, 12);
    auto run = [&](int threads, WorkImage& a, WorkImage& b, WorkImage8& c) {
        omp_set_num_threads(threads);
        ResampleAreaAverage(src, 113, 97, a);
        ResampleAreaAverage(src, 640, 433, b);
        ResampleAreaAverage(src8, 97, 113, c, true);
    };
    WorkImage a1, b1, a2, b2;
    WorkImage8 c1, c2;
    run(1, a1, b1, c1);
    run(2, a2, b2, c2);
    omp_set_num_threads(saved);
    EXPECT_TRUE(SameSamples(a1, a2));
    EXPECT_TRUE(SameSamples(b1, b2));
    EXPECT_TRUE(SameSamples(c1, c2));
}

}  // namespace
}  // namespace pv
