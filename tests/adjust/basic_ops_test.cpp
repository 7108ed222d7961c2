/*
 * Checks the basic pixel operations (inverting, grey-scale conversion and local normalization) on
 * WorkImage pictures, which hold three 16-bit samples per pixel in blue, green, red order. Each
 * test builds a picture, deep-copies it with Copy so the source stays intact, runs one operation
 * and compares samples or whole images byte for byte with SameImage. Local normalization is
 * checked against ReferenceLocalNormalization, a plain per-pixel version, and against hand-worked
 * values on the 8-bit high bytes. The thread tests change the OpenMP thread count and restore it
 * afterwards.
 */
#include "adjust/basic_ops.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "support/test_support.h"

namespace {

using pv::WorkImage;

// Sizes are compared first, so memcmp over a.Bytes() never runs when the two images differ in
// size.
bool SameImage(const WorkImage& a, const WorkImage& b) {
    if (a.width() != b.width() || a.height() != b.height()) return false;
    return std::memcmp(a.Bytes8(), b.Bytes8(), a.Bytes()) == 0;
}

// Gives a test its own image to change while the source stays as it was for later comparisons.
WorkImage Copy(const WorkImage& src) {
    WorkImage out;
    pv::CopyWorkImage(src, out);
    return out;
}

// ---- invert and grey-scale --------------------------------------------------

TEST(InvertImage, ComplementsEverySampleAndTwiceRestores) {
    WorkImage img;
    img.Allocate(3, 1);
    const uint16_t in[9] = {0, 65535, 0x1234, 1, 0x8000, 0x7FFF, 256, 255, 40000};
    std::copy(in, in + 9, img.Row(0));
    pv::InvertImage(img);
    // Each expected sample is 65535 minus the input, for example 0x1234 becomes 0xEDCB and 40000
    // becomes 25535.
    const uint16_t want[9] = {65535, 0, 0xEDCB, 65534, 0x7FFF, 0x8000, 65279, 65280, 25535};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(img.Row(0)[i], want[i]) << i;

    const WorkImage orig = pvtest::MakeTestImage(257, 99, false, 4);
    WorkImage twice = Copy(orig);
    pv::InvertImage(twice);
    // This check proves the first inversion changed something, so the final equality is not
    // trivially true.
    EXPECT_FALSE(SameImage(twice, orig));
    pv::InvertImage(twice);
    EXPECT_TRUE(SameImage(twice, orig));
}

TEST(ConvertToGrayscale, AverageOfTheSixteenBitSamples) {
    struct Case {
        uint16_t b, g, r, want;
    };
    // The grey value is the sum of the three full 16-bit samples divided by 3, rounded down; for
    // example 0x00FF + 0x0100 + 0x0101 = 768 and 768 / 3 = 0x0100.
    const Case cases[] = {
        {1, 2, 3, 2},
        {0, 0, 2, 0},                   // 2 / 3 rounds down
        {65535, 65535, 65535, 65535},   // the sum does not overflow
        {65535, 65535, 65534, 65534},   // 196,604 / 3 = 65,534.67
        {0x1200, 0x3400, 0x5600, 0x3400},
        {0x00FF, 0x0100, 0x0101, 0x0100},  // low bytes take part
        {65535, 0, 0, 21845},
    };
    WorkImage img;
    img.Allocate(int(std::size(cases)), 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        uint16_t* p = img.Row(0) + 3 * i;
        p[0] = cases[i].b;
        p[1] = cases[i].g;
        p[2] = cases[i].r;
    }
    pv::ConvertToGrayscale(img);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const uint16_t* p = img.Row(0) + 3 * i;
        EXPECT_EQ(p[0], cases[i].want) << i;
        EXPECT_EQ(p[1], cases[i].want) << i;
        EXPECT_EQ(p[2], cases[i].want) << i;
    }
}

// ---- local normalization -----------------------------------------------------

// Straightforward form: the 3 x 3 window moved inside at the borders, the
// stretch in single precision, nearest integer with ties to even.
WorkImage ReferenceLocalNormalization(const WorkImage& src) {
    WorkImage out = Copy(src);
    const int w = src.width(), h = src.height();
    // Pictures narrower or shorter than 3 pixels come back unchanged.
    if (w < 3 || h < 3) return out;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The window origin is clamped to 0..w-3 and 0..h-3, so every window holds a full 3 x
            // 3 block; at x = 0 it spans columns 0..2, and at x = w-1 it spans columns w-3..w-1.
            const int x0 = std::min(std::max(x - 1, 0), w - 3), y0 = std::min(std::max(y - 1, 0), h - 3);
            // One range covers all three channels of the nine pixels, not one range per channel.
            int lo = 255, hi = 0;
            for (int yy = y0; yy < y0 + 3; ++yy)
                for (int xx = x0; xx < x0 + 3; ++xx)
                    for (int c = 0; c < 3; ++c) {
                        const int v = src.Row(yy)[3 * xx + c] >> 8;
                        lo = std::min(lo, v);
                        hi = std::max(hi, v);
                    }
            for (int c = 0; c < 3; ++c) {
                const uint16_t s = src.Row(y)[3 * x + c];
                int v = s >> 8;
                // In a flat window (hi == lo) the high byte is left as it was.
                if (hi > lo) {
                    const float scale = 255.0f / float(hi - lo);
                    const float f = std::clamp(float(v - lo) * scale, 0.0f, 255.0f);
                    // nearbyint follows the default rounding mode, so ties go to even: 127.5
                    // becomes 128 and 42.5 becomes 42.
                    v = int(std::nearbyint(f));
                }
                // Only the high byte is replaced; the low byte of the source sample is kept.
                out.Row(y)[3 * x + c] = uint16_t((v << 8) | (s & 0xFF));
            }
        }
    return out;
}

struct Px {
    uint8_t b, g, r;
};

// px is row-major and needs w * h entries; every sample gets the same low byte.
WorkImage FromHighBytes(int w, int h, const std::vector<Px>& px, uint8_t low) {
    WorkImage img;
    img.Allocate(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Px& p = px[size_t(y * w + x)];
            uint16_t* d = img.Row(y) + 3 * x;
            d[0] = uint16_t(p.b << 8 | low);
            d[1] = uint16_t(p.g << 8 | low);
            d[2] = uint16_t(p.r << 8 | low);
        }
    return img;
}

Px HighBytes(const WorkImage& img, int x, int y) {
    const uint16_t* p = img.Row(y) + 3 * x;
    return {uint8_t(p[0] >> 8), uint8_t(p[1] >> 8), uint8_t(p[2] >> 8)};
}

void ExpectPx(const WorkImage& img, int x, int y, Px want) {
    const Px got = HighBytes(img, x, y);
    EXPECT_EQ(got.b, want.b) << "(" << x << "," << y << ") blue";
    EXPECT_EQ(got.g, want.g) << "(" << x << "," << y << ") green";
    EXPECT_EQ(got.r, want.r) << "(" << x << "," << y << ") red";
}

TEST(LocalNormalization, HandCheckedFourByThree) {
    // Columns 0-1 use the window of columns 0..2 (lo 10, hi 60, x 5.1);
    // columns 2-3 the window of columns 1..3 (lo 21, hi 60, x 255/39).
    const WorkImage backup = FromHighBytes(4, 3,
                                           {{10, 20, 30}, {30, 40, 50}, {40, 40, 40}, {35, 45, 60},  //
                                            {20, 20, 20}, {25, 25, 25}, {30, 30, 30}, {35, 35, 35},  //
                                            {60, 20, 20}, {22, 22, 22}, {50, 50, 50}, {21, 30, 40}},
                                           0x5A);
    WorkImage img = Copy(backup);
    // The backup is read as the source and img is written; the two must have the same size.
    ASSERT_TRUE(pv::LocalNormalization(backup, img));

    ExpectPx(img, 0, 0, {0, 51, 102});  // 10 x 5.1 is 50.99999 in single precision: rounded, not cut
    ExpectPx(img, 1, 0, {102, 153, 204});
    ExpectPx(img, 2, 0, {124, 124, 124});  // 19 x 6.538 = 124.23
    ExpectPx(img, 3, 0, {92, 157, 255});   // 91.54, 156.92, 255
    ExpectPx(img, 0, 2, {255, 51, 51});
    ExpectPx(img, 3, 2, {0, 59, 124});     // 58.85
    for (int y = 0; y < 3; ++y)
        for (int i = 0; i < 12; ++i) EXPECT_EQ(img.Row(y)[i] & 0xFF, 0x5A);  // low bytes kept
    EXPECT_TRUE(SameImage(img, ReferenceLocalNormalization(backup)));
}

TEST(LocalNormalization, RoundingAndFlatWindows) {
    struct Case {
        int lo, hi, c, want;
    };
    const Case cases[] = {
        {100, 102, 101, 128},  // 127.5: the tie goes to the even 128
        {100, 106, 101, 42},   // 42.5: to the even 42
        {0, 14, 7, 127},       // 7 x (255 / 14) = 127.49999 in single precision
        {0, 255, 77, 77},      // full range: unchanged
        {50, 50, 50, 50},      // flat window: unchanged
        {10, 20, 20, 255},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(::testing::Message() << t.lo << ".." << t.hi << " c " << t.c);
        // Every pixel is lo except the blue sample of pixel 0, which is hi, and the centre pixel,
        // which is c. The one 3 x 3 window therefore spans lo..hi; for example 10..20 with c = 20
        // gives 10 x 25.5 = 255.
        std::vector<Px> px(9, Px{uint8_t(t.lo), uint8_t(t.lo), uint8_t(t.lo)});
        px[0].b = uint8_t(t.hi);
        px[4] = Px{uint8_t(t.c), uint8_t(t.c), uint8_t(t.c)};
        const WorkImage backup = FromHighBytes(3, 3, px, 0xC3);
        WorkImage img = Copy(backup);
        ASSERT_TRUE(pv::LocalNormalization(backup, img));
        ExpectPx(img, 1, 1, {uint8_t(t.want), uint8_t(t.want), uint8_t(t.want)});
        // Row(1)[3] is the blue sample of the centre pixel, whose low byte must survive.
        EXPECT_EQ(img.Row(1)[3] & 0xFF, 0xC3);
    }
}

TEST(LocalNormalization, SmallOrMismatchedPicturesAreLeftAlone) {
    // For pictures under 3 pixels in either direction the call still reports success but writes
    // nothing. The prior inversion makes any write visible, because img no longer matches the
    // backup.
    for (auto [w, h] : {std::pair{2, 50}, std::pair{50, 2}, std::pair{1, 1}, std::pair{2, 2}}) {
        const WorkImage backup = pvtest::MakeTestImage(w, h, false, 8);
        WorkImage img = Copy(backup);
        pv::InvertImage(img);  // differs from the backup: nothing may be written
        const WorkImage before = Copy(img);
        EXPECT_TRUE(pv::LocalNormalization(backup, img)) << w << "x" << h;
        EXPECT_TRUE(SameImage(img, before)) << w << "x" << h;
    }
    // Mismatched sizes make the call return false and leave the destination untouched.
    const WorkImage backup = pvtest::MakeTestImage(10, 10);
    WorkImage img = pvtest::MakeTestImage(10, 11);
    const WorkImage before = Copy(img);
    EXPECT_FALSE(pv::LocalNormalization(backup, img));
    EXPECT_TRUE(SameImage(img, before));
}

TEST(LocalNormalization, MatchesReferenceAndReportsRowsInOrder) {
    const WorkImage backup = pvtest::MakeTestImage(301, 203, false, 11);
    WorkImage img = Copy(backup);
    std::vector<int> done;
    const auto caller = std::this_thread::get_id();
    bool same_thread = true;
    // The callback gets the rows finished so far and the total height. The test requires
    // nondecreasing counts ending at 203, all delivered on the calling thread.
    ASSERT_TRUE(pv::LocalNormalization(backup, img, [&](int rows_done, int total) {
        done.push_back(rows_done);
        same_thread = same_thread && std::this_thread::get_id() == caller;
        EXPECT_EQ(total, 203);
    }));
    EXPECT_TRUE(SameImage(img, ReferenceLocalNormalization(backup)));
    ASSERT_FALSE(done.empty());
    EXPECT_TRUE(std::is_sorted(done.begin(), done.end()));
    EXPECT_EQ(done.back(), 203);
    EXPECT_TRUE(same_thread);
}

TEST(BasicOps, SameResultForAnyThreadCount) {
    const WorkImage src = pvtest::MakeTestImage(333, 211, false, 21);
    // The thread count is restored afterwards so later tests do not inherit 1 or 2 threads.
    const int saved = omp_get_max_threads();
    std::vector<WorkImage> inv, gray, norm;
    for (int threads : {1, 2}) {
        omp_set_num_threads(threads);
        inv.push_back(Copy(src));
        pv::InvertImage(inv.back());
        gray.push_back(Copy(src));
        pv::ConvertToGrayscale(gray.back());
        norm.push_back(Copy(src));
        pv::LocalNormalization(src, norm.back());
    }
    omp_set_num_threads(saved);
    // Each operation must give byte-identical results with one thread and with two.
    EXPECT_TRUE(SameImage(inv[0], inv[1]));
    EXPECT_TRUE(SameImage(gray[0], gray[1]));
    EXPECT_TRUE(SameImage(norm[0], norm[1]));
}

}  // namespace
