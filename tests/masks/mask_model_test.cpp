#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

#include "masks/blend.h"
#include "masks/mask_state.h"
#include "support/test_support.h"

namespace {

using pv::BlendWeighted;

TEST(Blend, ExactAtWeightZeroAndFull) {
    for (uint32_t v = 0; v < 65536; ++v) {
        const uint16_t other = uint16_t(65535 - v);
        ASSERT_EQ(BlendWeighted(uint16_t(v), other, 0), v);
        ASSERT_EQ(BlendWeighted(other, uint16_t(v), 65535), v);
    }
    // The truncating form turned 0xFF00 into 0xFEFF at weight 0.
    EXPECT_EQ(BlendWeighted(0xFF00, 0, 0), 0xFF00);
    EXPECT_EQ(BlendWeighted(0xFF00, 0xFF00, 30000), 0xFF00);
}

TEST(Blend, RoundsToNearest) {
    std::mt19937 rng(7);
    for (int i = 0; i < 200000; ++i) {
        const uint16_t a = uint16_t(rng()), b = uint16_t(rng());
        const uint32_t m = rng() % 65536;
        const double exact = (double(a) * (65535.0 - m) + double(b) * m) / 65535.0;
        const uint16_t got = BlendWeighted(a, b, m);
        ASSERT_LE(std::abs(double(got) - exact), 0.5) << a << " " << b << " " << m;
    }
    for (uint32_t c = 0; c < 256; ++c)
        for (uint32_t a : {0u, 17u, 128u, 255u})
            for (uint32_t b : {0u, 99u, 255u}) {
                const double exact = (double(a) * (255.0 - c) + double(b) * c) / 255.0;
                ASSERT_LE(std::abs(double(pv::BlendWeighted8(uint8_t(a), uint8_t(b), c)) - exact), 0.5);
            }
}

pv::WorkImage Filled(int w, int h, uint16_t v) {
    pv::WorkImage img;
    img.Allocate(w, h);
    for (int y = 0; y < h; ++y) std::fill_n(img.Row(y), 3 * w, v);
    return img;
}

TEST(MaskedApply, WeightsOfTheMask) {
    const int w = 7, h = 5;
    std::vector<uint8_t> mask(size_t(w * h));
    for (size_t i = 0; i < mask.size(); ++i) mask[i] = uint8_t(i * 37);
    mask[0] = 128;
    mask[1] = 0;
    mask[2] = 255;
    pv::WorkImage old = Filled(w, h, 0);
    pv::WorkImage img = Filled(w, h, 65535);
    pv::MixByMask(img, old, mask.data());
    EXPECT_EQ(img.Row(0)[0], 32896);  // (128 + 0) x 256 + 128
    EXPECT_EQ(img.Row(0)[3], 0);
    EXPECT_EQ(img.Row(0)[6], 65535);

    // The fused look-up form equals the look-up followed by the mix.
    const pv::WorkImage src = pvtest::MakeTestImage(w, h);
    std::vector<uint16_t> t[3];
    for (int c = 0; c < 3; ++c) {
        t[c].resize(65536);
        for (int i = 0; i < 65536; ++i) t[c][size_t(i)] = uint16_t(65535 - i / (c + 1));
    }
    pv::WorkImage fused, split;
    fused.Allocate(w, h);
    split.Allocate(w, h);
    pv::CopyWorkImage(src, fused);
    pv::CopyWorkImage(src, split);
    pv::ApplyTablesMasked(fused, {t[0].data(), t[1].data(), t[2].data()}, mask.data());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < 3 * w; ++x) split.Row(y)[x] = t[x % 3][split.Row(y)[x]];
    pv::MixByMask(split, src, mask.data());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < 3 * w; ++x) ASSERT_EQ(fused.Row(y)[x], split.Row(y)[x]);
    // All 255: the plain apply; all 0: nothing changes.
    for (uint8_t fill : {uint8_t(255), uint8_t(0)}) {
        std::vector<uint8_t> flat(size_t(w * h), fill);
        pv::CopyWorkImage(src, fused);
        pv::ApplyTablesMasked(fused, {t[0].data(), t[1].data(), t[2].data()}, flat.data());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < 3 * w; ++x)
                ASSERT_EQ(fused.Row(y)[x], fill ? t[x % 3][src.Row(y)[x]] : src.Row(y)[x]);
    }
}

TEST(MaskFinish, BlurKeepsACornerPixelAndCapsTheVignetteRadius) {
    const int w = 20, h = 12;
    std::vector<uint8_t> p(size_t(w * h), 0), work(p.size());
    p[0] = 250;
    pv::FinishMaskPlane(p.data(), work.data(), w, h, {1, false, 0, 0, true});
    // The shared blur mirrors without repeating the edge pixel: the corner
    // lands in the four windows that hold it, 250 / 9 each, and nowhere else.
    EXPECT_EQ(p[0], 27);
    EXPECT_EQ(p[1], 27);
    EXPECT_EQ(p[size_t(w)], 27);
    EXPECT_EQ(p[size_t(w + 1)], 27);
    EXPECT_EQ(std::accumulate(p.begin(), p.end(), 0), 4 * 27);
    // A vignette radius g / 10 + 2 far beyond half the plane is capped: a
    // full plane stays full and nothing is read outside it.
    std::vector<uint8_t> q(size_t(w * h), 255);
    pv::FinishMaskPlane(q.data(), work.data(), w, h, {3, true, 5000, 5000, true});
    for (uint8_t v : q) EXPECT_EQ(v, 255);
    std::vector<uint8_t> line(30, 9), lw(30);
    pv::FinishMaskPlane(line.data(), lw.data(), 30, 1, {5, false, 900, 900, true});
    EXPECT_LE(line[3], 9);
}

TEST(MaskFinish, FeatherGammaAndFormFits) {
    const int w = 40, h = 30;
    std::vector<uint8_t> plane(size_t(w * h), 0), work(plane.size());
    for (int y = 10; y < 20; ++y)
        for (int x = 10; x < 30; ++x) plane[size_t(y * w + x)] = 255;
    // Feather 0: untouched even with a gamma.
    std::vector<uint8_t> p = plane;
    pv::FinishMaskPlane(p.data(), work.data(), w, h, {0, false, 300, 300, false});
    EXPECT_EQ(p, plane);
    // Form fits: 765 still selects where the feathered selection is 255;
    // 766 and 767 select nothing.
    struct Case {
        int gamma;
        bool any;
    };
    for (Case c : {Case{765, true}, Case{766, false}, Case{767, false}, Case{1000, false}, Case{3, true}}) {
        p = plane;
        pv::FinishMaskPlane(p.data(), work.data(), w, h, {1, false, c.gamma, c.gamma, false});
        const bool any = std::any_of(p.begin(), p.end(), [](uint8_t v) { return v != 0; });
        EXPECT_EQ(any, c.any) << c.gamma;
    }
    // Vignettes: the product never exceeds the lightly blurred selection.
    p = plane;
    std::vector<uint8_t> light = plane, scratch(plane.size());
    pv::FinishMaskPlane(light.data(), scratch.data(), w, h, {3, false, 0, 0, true});
    pv::FinishMaskPlane(p.data(), work.data(), w, h, {3, false, 40, 40, true});
    for (size_t i = 0; i < p.size(); ++i) ASSERT_LE(p[i], light[i]);
    EXPECT_GT(p[size_t(15 * w + 20)], 0);
}

TEST(MaskState, ClearInvertAndLimits) {
    pv::MaskState m(pv::MaskTool::kColorPicker, 9, 4);
    m.ImageMask()[3] = 77;
    m.Clear();
    EXPECT_EQ(m.PreviousMask()[3], 77);
    m.Invert();
    for (uint8_t v : m.ImageMask()) EXPECT_EQ(v, 255);
    for (uint8_t v : m.PreviousMask()) EXPECT_EQ(v, 0);
    EXPECT_EQ(pv::VignetteMaximum(3000, 2000), 3605);
    EXPECT_EQ(pv::VignetteMaximum(100, 2000), 500);   // 10 x (100 / 2)
    EXPECT_EQ(pv::VignetteMaximum(2000, 60), 300);
    EXPECT_EQ(pv::FeatherMaximum(402, 1000, false), 100);
    EXPECT_EQ(pv::FeatherMaximum(402, 1000, true), 25);
    EXPECT_THROW(pv::MaskState(pv::MaskTool::kColorPicker, 0, 5), pv::ErrorTagString);
}

TEST(MaskState, DibOfTheMask) {
    std::vector<uint8_t> mask = {1, 2, 3, 4, 5, 6};
    const std::vector<uint8_t> dib = pv::MaskToDib(mask.data(), 3, 2);
    ASSERT_EQ(dib.size(), 40u + 2 * 12);
    EXPECT_EQ(dib[0], 40);
    EXPECT_EQ(dib[4], 3);
    EXPECT_EQ(dib[8], 2);
    EXPECT_EQ(dib[12], 1);
    EXPECT_EQ(dib[14], 24);
    EXPECT_EQ(dib[40], 1);
    EXPECT_EQ(dib[42], 1);
    EXPECT_EQ(dib[46], 3);
    EXPECT_EQ(dib[49], 0);  // padding
    EXPECT_EQ(dib[52], 4);  // second row, bottom-up like the mask
}

}  // namespace

namespace {

// The shift form of the division by 65535 against the plain division, over
// every sum the blend can reach at the ends of the range and a dense sweep
// between.
TEST(Blend, ShiftDivisionIsExact) {
    const uint64_t top = 65535ull * 65535ull + 32767ull;
    auto check = [](uint64_t q) {
        const uint32_t v = uint32_t(q);
        ASSERT_EQ((v + (v >> 16) + 1u) >> 16, uint32_t(q / 65535)) << q;
    };
    for (uint64_t q = 0; q < (1u << 22); ++q) check(q);
    for (uint64_t q = top - (1u << 22); q <= top; ++q) check(q);
    for (uint64_t q = 0; q <= top; q += 4093) check(q);
    // Both sides of every multiple of 65535.
    for (uint64_t k = 1; k * 65535 <= top; ++k) {
        check(k * 65535 - 1);
        check(k * 65535);
    }
}

}  // namespace
