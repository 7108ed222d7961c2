#include "geometry/analysis_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/test_support.h"

namespace pv {
namespace {

bool SameBytes(const WorkImage8& a, const WorkImage8& b) {
    return a.width() == b.width() && a.height() == b.height() && std::memcmp(a.Data(), b.Data(), a.Bytes()) == 0;
}

TEST(AnalysisImage, Sizes) {
    struct Case {
        int w, h, want_w, want_h;
    };
    const Case cases[] = {
        {800, 600, 800, 600},          // both sides below 1500: full size
        {1499, 1499, 1499, 1499},
        {1, 1, 1, 1},
        {1500, 1500, 1024, 1024},      // one side reaches 1500: reduced
        {4000, 3000, 1024, 768},
        {3000, 4000, 768, 1024},
        {1500, 1000, 1024, 682},       // 682.67 truncated
        {3000, 1000, 1500, 500},       // short side held at 500, long side from it
        {1000, 3000, 500, 1500},
        {10000, 2000, 2500, 500},      // 5:1 panorama, still as the plain rule gives it
        {1500, 200, 1500, 200},        // the 500 floor never enlarges: own size
        {5000, 400, 5000, 400},
        {100000, 3, 100000, 3},        // a thin strip keeps its own size
        {3, 100000, 3, 100000},
        {20000, 1000, 6708, 335},      // beyond 1500 x 1500 pixels: scaled down, same aspect
        {1000000, 400, 75000, 30},
        {1048576, 1, 1048576, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        const AnalysisSize s = AnalysisImageSize(c.w, c.h);
        EXPECT_EQ(s.width, c.want_w);
        EXPECT_EQ(s.height, c.want_h);
        // Never larger than the picture, never more pixels than the largest
        // full-size copy.
        EXPECT_LE(s.width, c.w);
        EXPECT_LE(s.height, c.h);
        EXPECT_LE(int64_t(s.width) * s.height, kAnalysisMaxPixels);
    }
}

TEST(AnalysisImage, SmallPictureIsAPlainCopy) {
    const WorkImage8 src = pvtest::MakeTestImage8(641, 479, 3);
    WorkImage8 out;
    MakeAnalysisImage(src, out);
    EXPECT_TRUE(SameBytes(out, src));
}

// 3072 x 1536 reduces to 1024 x 512, a whole factor of 3: each pixel is the
// truncated mean of its 3 x 3 block.
TEST(AnalysisImage, ReductionIsAreaAveraged) {
    const WorkImage8 src = pvtest::MakeTestImage8(3072, 1536, 4);
    WorkImage8 out;
    MakeAnalysisImage(src, out);
    ASSERT_EQ(out.width(), 1024);
    ASSERT_EQ(out.height(), 512);
    for (int j = 0; j < 512; j += 37)
        for (int i = 0; i < 1024; i += 41)
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                for (int y = 3 * j; y < 3 * j + 3; ++y)
                    for (int x = 3 * i; x < 3 * i + 3; ++x) sum += src.Row(y)[3 * x + c];
                ASSERT_EQ(out.Row(j)[3 * i + c], sum / 9) << i << "," << j;
            }
}

// Long thin strips come out at their own size, not millions of pixels long.
TEST(AnalysisImage, ThinStripsKeepTheirSize) {
    for (auto [w, h] : {std::pair{100000, 3}, std::pair{3, 100000}, std::pair{1500, 200}}) {
        const WorkImage8 src = pvtest::MakeTestImage8(w, h, 5);
        WorkImage8 out;
        MakeAnalysisImage(src, out);
        EXPECT_TRUE(SameBytes(out, src)) << w << "x" << h;
    }
}

TEST(AnalysisImage, SourceMayBeTheOutputAndEmptyIsRefused) {
    WorkImage8 img = pvtest::MakeTestImage8(4000, 3000, 6);
    MakeAnalysisImage(img, img);
    EXPECT_EQ(img.width(), 1024);
    EXPECT_EQ(img.height(), 768);
    WorkImage8 empty, out;
    EXPECT_THROW(MakeAnalysisImage(empty, out), ErrorTagString);
}

}  // namespace
}  // namespace pv
