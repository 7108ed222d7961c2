/*
 * Tests the sharpen, blur and noise filters on 16-bit work images, with some runs on 8-bit views.
 * Per-value results come from SharpenValue, and the whole-picture results are rebuilt from the
 * high bytes with BoxBlur and SharpenValue. The tests require that low bytes are kept, that flat
 * areas stay flat and that the 8-bit preview equals the high bytes of the full result. The noise
 * tests replay the generator byte by byte. The last test covers the text forms the blur and noise
 * settings parse from.
 */
#include "filters/sharpen_blur.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "filters/box_blur.h"
#include "support/test_support.h"

namespace {

pv::WorkImage Copy(const pv::WorkImage& img) {
    pv::WorkImage out;
    out.Allocate(img.width(), img.height());
    pv::CopyWorkImage(img, out);
    return out;
}

// The size check comes first, so memcmp only runs over Bytes() when both images have the same
// dimensions.
bool SamePixels(const pv::WorkImage& a, const pv::WorkImage& b) {
    return a.width() == b.width() && a.height() == b.height() && std::memcmp(a.Bytes8(), b.Bytes8(), a.Bytes()) == 0;
}

// A flat area stays flat with both formulas at every level (the powerful
// formula used to take one from every odd value).
TEST(Sharpen, FlatAreasStayFlat) {
    // When a value equals its local mean, the result must be the value itself for every level and
    // both formulas.
    for (int level = 0; level <= 20; ++level)
        for (bool powerful : {false, true})
            for (int x = 0; x < 256; ++x) ASSERT_EQ(pv::SharpenValue(x, x, level, powerful), x) << level << " " << x;
}

TEST(Sharpen, NormalFormulaAtLowLevels) {
    for (int level : {1, 2})
        for (int x = 0; x < 256; x += 5)
            for (int b = 0; b < 256; b += 7) {
                // Levels 1 and 2 add half the difference, rounded up, above the mean but the full
                // difference below it: x 150, b 100 gives 150 + 51 / 2 = 175, while x 100, b 150
                // gives 50.
                const int want = x > b ? std::min(255, x + (x - b + 1) / 2) : std::max(0, 2 * x - b);
                ASSERT_EQ(pv::SharpenValue(x, b, level, false), want) << x << " " << b;
            }
    // Above level 2 both sides get the full difference.
    EXPECT_EQ(pv::SharpenValue(150, 100, 5, false), 200);
    EXPECT_EQ(pv::SharpenValue(100, 150, 5, false), 50);
    // The powerful formula at level 2 still pushes values away from the mean on both sides.
    EXPECT_GT(pv::SharpenValue(150, 100, 2, true), 150);
    EXPECT_LT(pv::SharpenValue(100, 150, 2, true), 100);
}

TEST(Sharpen, WholePictureKeepsLowBytesAndMatchesThePlaneKernel) {
    const pv::WorkImage original = pvtest::MakeTestImage(41, 29);
    for (int which = 1; which <= 3; ++which) {
        const pv::SharpenSettings s = pv::OneClickSharpenSettings(pv::OneClickSharpen(which));
        pv::WorkImage img = Copy(original);
        pv::SharpenImage(img, s);
        for (int c = 0; c < 3; ++c) {
            std::vector<uint8_t> plane(41 * 29), mean(plane.size());
            // The reference works on the high byte of each channel, blurred with the radius the
            // level selects; the low byte must come through unchanged.
            for (int i = 0; i < 41 * 29; ++i) plane[size_t(i)] = uint8_t(original.Samples()[3 * i + c] >> 8);
            pv::BoxBlur(pv::SharpenRadius(s.level), plane.data(), mean.data(), 41, 29);
            for (int i = 0; i < 41 * 29; ++i) {
                const uint16_t before = original.Samples()[3 * i + c], after = img.Samples()[3 * i + c];
                ASSERT_EQ(after & 0xFF, before & 0xFF);
                ASSERT_EQ(after >> 8, pv::SharpenValue(plane[size_t(i)], mean[size_t(i)], s.level, s.powerful));
            }
        }
    }
    pv::WorkImage img = Copy(original);
    // Level 0 must leave every sample, low bytes included, as it was.
    pv::SharpenImage(img, {0, false});
    EXPECT_TRUE(SamePixels(img, original));
}

// Sharpening the 8-bit view must give exactly the high bytes of sharpening the 16-bit picture, so
// the preview shows what applying will produce.
TEST(Sharpen, PreviewOfTheViewMatchesTheWholePicture) {
    const pv::WorkImage original = pvtest::MakeTestImage(37, 23);
    pv::WorkImage8 view;
    view.Allocate(37, 23);
    pv::Narrow16To8(original, view);
    pv::WorkImage8 out;
    const pv::SharpenSettings s{4, true};
    pv::SharpenImage8(view, out, s);
    pv::WorkImage img = Copy(original);
    pv::SharpenImage(img, s);
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37 * 3; ++x) ASSERT_EQ(out.Row(y)[x], img.Row(y)[x] >> 8);
}

TEST(Blur, LevelZeroAndFlatPicturesAreUnchanged) {
    const pv::WorkImage original = pvtest::MakeTestImage(50, 40);
    pv::WorkImage img = Copy(original);
    // Level 0 is a no-op even with both the stronger and soft flags set.
    pv::BlurImage(img, {0, true, true});
    EXPECT_TRUE(SamePixels(img, original));
    pv::WorkImage flat;
    flat.Allocate(30, 20);
    // Each channel holds its own constant (12345, 12346 or 12347), so a filter that mixed channels
    // would show.
    for (size_t i = 0; i < 30 * 20 * 3; ++i) flat.Samples()[i] = uint16_t(12345 + (i % 3));
    const pv::WorkImage flatCopy = Copy(flat);
    // All four flag combinations run one after another on the same image, and each must leave it
    // equal to the copy.
    for (pv::BlurSettings s : {pv::BlurSettings{3, false, false}, pv::BlurSettings{3, true, false},
                               pv::BlurSettings{3, false, true}, pv::BlurSettings{3, true, true}}) {
        pv::BlurImage(flat, s);
        EXPECT_TRUE(SamePixels(flat, flatCopy));
    }
}

// A smooth 16-bit ramp blurred at level 5 stays within a unit of the ramp:
// blurring the high and low bytes apart used to put it off by hundreds.
TEST(Blur, SmoothRampStaysSmooth) {
    const int w = 3000, h = 16;
    pv::WorkImage img;
    img.Allocate(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * 3; ++x) img.Row(y)[x] = uint16_t((x / 3) * 21);
    pv::WorkImage out = Copy(img);
    pv::BlurImage(out, {5, false, false});
    for (int y = 0; y < h; ++y)
        for (int x = 30; x < w - 30; ++x) ASSERT_LE(std::abs(out.Row(y)[3 * x] - img.Row(y)[3 * x]), 1) << x;
}

TEST(Blur, SoftMixesWithThePictureBefore) {
    const pv::WorkImage original = pvtest::MakeTestImage(33, 31);
    for (bool stronger : {false, true}) {
        pv::WorkImage hard = Copy(original), soft = Copy(original);
        pv::BlurImage(hard, {2, false, false});  // soft blur never takes the third pass
        pv::BlurImage(soft, {2, stronger, true});
        for (size_t i = 0; i < 33 * 31 * 3; ++i) {
            const uint32_t b = hard.Samples()[i], o = original.Samples()[i];
            // Stronger soft blur is the plain mean of the original and the blur, otherwise 3/8
            // blur and 5/8 original: o 1000, b 2000 gives 1500 or (6000 + 5000) >> 3 = 1375.
            ASSERT_EQ(soft.Samples()[i], stronger ? (o + b) / 2 : (3 * b + 5 * o) >> 3);
        }
    }
}

TEST(Noise, GeneratorAndLevels) {
    pv::NoiseSettings s;
    s.seed = 12345;
    // At level 0 every byte, padding included, must be zero.
    const pv::WorkImage8 zero = pv::MakeNoiseImage(20, 10, s);
    for (int y = 0; y < 10; ++y)
        for (size_t x = 0; x < zero.Stride(); ++x) ASSERT_EQ(zero.Row(y)[x], 0);
    s.level = 40;
    const pv::WorkImage8 n = pv::MakeNoiseImage(21, 10, s);  // stride 64, padding 1 byte
    // At level 40 the span is 40 * 255 / 100 = 102, made odd as 103, and half is 52, so the bytes
    // fall in 128 - 52 = 76 to 128 + 50 = 178. A negative offset wraps in uint32, and the uint8
    // cast restores the intended byte.
    const uint32_t span = (40 * 255 / 100) | 1, half = (span + 1) / 2;
    uint32_t state = 12345;
    for (int y = 0; y < 10; ++y)
        for (size_t x = 0; x < n.Stride(); ++x) {
            // One generator step is taken per byte in row order, padding bytes included, so the
            // stream must match exactly.
            state = state * 214013u + 2531011u;
            ASSERT_EQ(n.Row(y)[x], uint8_t(state % span - half + 128)) << y << " " << x;
        }
}

TEST(Noise, FullLevelMovesAllChannelsTogether) {
    pv::WorkImage img;
    img.Allocate(64, 48);
    // The high byte 128 sits in the middle of the range, so the noise has room both ways; the low
    // byte 77 must survive.
    for (size_t i = 0; i < img.PixelCount() * 3; ++i) img.Samples()[i] = uint16_t(128 * 256 + 77);
    const pv::WorkImage original = Copy(img);
    // Level 100 with colour and soft off, seed 99: all three channels of a pixel must move by the
    // same amount.
    pv::NoiseSettings s{100, false, false, 99};
    pv::ApplyNoise(img, pv::MakeNoiseImage(64, 48, s), s);
    int lowest = 0, highest = 0;
    for (size_t p = 0; p < img.PixelCount(); ++p) {
        const int move = (img.Samples()[3 * p] >> 8) - (original.Samples()[3 * p] >> 8);
        for (int c = 0; c < 3; ++c) {
            ASSERT_EQ((img.Samples()[3 * p + c] >> 8) - (original.Samples()[3 * p + c] >> 8), move);
            ASSERT_EQ(img.Samples()[3 * p + c] & 0xFF, 77);
        }
        lowest = std::min(lowest, move);
        highest = std::max(highest, move);
    }
    // At level 100 the span is 255 | 1 = 255 and half is 128, so a move lies in -128 to 126 and
    // 128 + move never clips. Both ends must be reached past 100.
    EXPECT_GE(lowest, -128);
    EXPECT_LE(highest, 126);
    EXPECT_LT(lowest, -100);
    EXPECT_GT(highest, 100);
}

// Soft noise needs 30 pixels beyond each edge: narrower or shorter pictures
// keep the plain grain (and nothing is read outside the noise image).
TEST(Noise, SoftNoiseOnlyOnLargeEnoughPictures) {
    pv::NoiseSettings plain{50, false, false, 7}, soft{50, false, true, 7};
    // Each size has a side of at most 30, so the soft request must give the same bytes as the
    // plain grain.
    for (auto [w, h] : {std::pair{30, 200}, std::pair{200, 30}, std::pair{200, 5}}) {
        const pv::WorkImage8 a = pv::MakeNoiseImage(w, h, plain), b = pv::MakeNoiseImage(w, h, soft);
        EXPECT_EQ(std::memcmp(a.Data(), b.Data(), a.Bytes()), 0) << w << "x" << h;
    }
    const pv::WorkImage8 a = pv::MakeNoiseImage(31, 31, plain), b = pv::MakeNoiseImage(31, 31, soft);
    EXPECT_NE(std::memcmp(a.Data(), b.Data(), a.Bytes()), 0);
    // The soft grain is gentler: its bytes stay nearer the middle.
    long spreadA = 0, spreadB = 0;
    // The spread is the sum of each byte's distance from the middle value 128.
    for (size_t i = 0; i < a.Bytes(); ++i) {
        spreadA += std::abs(a.Data()[i] - 128);
        spreadB += std::abs(b.Data()[i] - 128);
    }
    EXPECT_LT(spreadB, spreadA);
}

TEST(FilterOptions, Parse) {
    pv::BlurSettings b;
    std::string error;
    EXPECT_TRUE(pv::ParseBlurSettings("10,stronger,soft", b, error));
    EXPECT_EQ(b, (pv::BlurSettings{10, true, true}));
    EXPECT_FALSE(pv::ParseBlurSettings("-1", b, error));
    EXPECT_FALSE(pv::ParseBlurSettings("3,fuzzy", b, error));
    pv::NoiseSettings n;
    // The seed 4000000000 fits in an unsigned 32-bit value but not in a signed one.
    EXPECT_TRUE(pv::ParseNoiseSettings("30,color,seed=4000000000", n, error));
    EXPECT_EQ(n, (pv::NoiseSettings{30, true, false, 4000000000u}));
    // A level above 100, an empty string and a non-numeric seed are all refused.
    EXPECT_FALSE(pv::ParseNoiseSettings("101", n, error));
    EXPECT_FALSE(pv::ParseNoiseSettings("", n, error));
    EXPECT_FALSE(pv::ParseNoiseSettings("5,seed=x", n, error));
}

}  // namespace
