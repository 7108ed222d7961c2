#include "geometry/rotate_flip.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace pv {
namespace {

// Screen coordinates: row 0 is the top of the picture, stored last in memory.
const uint16_t* ScreenPixel(const WorkImage& img, int x, int y) { return img.Row(img.height() - 1 - y) + 3 * x; }
uint16_t* ScreenPixel(WorkImage& img, int x, int y) { return img.Row(img.height() - 1 - y) + 3 * x; }

bool Same(const WorkImage& a, const WorkImage& b) {
    if (a.width() != b.width() || a.height() != b.height()) return false;
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.Row(y), b.Row(y), size_t(a.width()) * 6) != 0) return false;
    return true;
}

WorkImage Turned(const WorkImage& src, RotateFlipKind kind) {
    WorkImage out;
    RotateFlipImage(src, kind, out);
    return out;
}

// The picture as the user sees it: one letter per pixel, rows top to bottom.
// Pixel 'A' + i has the samples (i, 100 + i, 200 + i).
WorkImage FromScreen(const std::vector<std::string>& rows) {
    WorkImage img;
    img.Allocate(int(rows[0].size()), int(rows.size()));
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const uint16_t i = uint16_t(rows[size_t(y)][size_t(x)] - 'A');
            uint16_t* p = ScreenPixel(img, x, y);
            p[0] = i;
            p[1] = uint16_t(100 + i);
            p[2] = uint16_t(200 + i);
        }
    return img;
}

std::vector<std::string> ToScreen(const WorkImage& img) {
    std::vector<std::string> rows;
    for (int y = 0; y < img.height(); ++y) {
        std::string row;
        for (int x = 0; x < img.width(); ++x) {
            const uint16_t* p = ScreenPixel(img, x, y);
            EXPECT_TRUE(p[1] == p[0] + 100 && p[2] == p[0] + 200) << "samples of a pixel were split";
            row += char('A' + p[0]);
        }
        rows.push_back(row);
    }
    return rows;
}

// A 2 x 3 picture with known pixels, each kind into a new buffer and in place.
TEST(RotateFlip, TinyPictureAsSeenOnScreen) {
    const std::vector<std::string> picture = {"AB", "CD", "EF"};
    struct Case {
        RotateFlipKind kind;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {RotateFlipKind::kRotate90Clockwise, {"ECA", "FDB"}},
        {RotateFlipKind::kRotate90CounterClockwise, {"BDF", "ACE"}},
        {RotateFlipKind::kRotate180, {"FE", "DC", "BA"}},
        {RotateFlipKind::kFlipVertical, {"EF", "CD", "AB"}},
        {RotateFlipKind::kFlipHorizontal, {"BA", "DC", "FE"}},
    };
    const WorkImage src = FromScreen(picture);
    for (const Case& c : cases) {
        SCOPED_TRACE(RotateFlipUndoName(c.kind));
        EXPECT_EQ(ToScreen(Turned(src, c.kind)), c.want);
        WorkImage img = FromScreen(picture);
        RotateFlipImageInPlace(img, c.kind);
        EXPECT_EQ(ToScreen(img), c.want);
    }
    EXPECT_EQ(ToScreen(src), picture);
    // Memory row 0 is the bottom of the picture: after a clockwise turn it
    // holds F, D, B.
    const WorkImage cw = Turned(src, RotateFlipKind::kRotate90Clockwise);
    EXPECT_EQ(cw.Row(0)[0], 'F' - 'A');
    EXPECT_EQ(cw.Row(0)[3], 'D' - 'A');
    EXPECT_EQ(cw.Row(0)[6], 'B' - 'A');
}

TEST(RotateFlip, UndoNames) {
    EXPECT_STREQ(RotateFlipUndoName(RotateFlipKind::kRotate90Clockwise), "Rotate 90 degrees clockwise");
    EXPECT_STREQ(RotateFlipUndoName(RotateFlipKind::kRotate90CounterClockwise), "Rotate 90 degrees counter-clockwise");
    EXPECT_STREQ(RotateFlipUndoName(RotateFlipKind::kRotate180), "Rotate 180 degrees");
    EXPECT_STREQ(RotateFlipUndoName(RotateFlipKind::kFlipVertical), "Flip Vertical");
    EXPECT_STREQ(RotateFlipUndoName(RotateFlipKind::kFlipHorizontal), "Flip Horizontal");
}

// Odd sizes, lines, and sizes that cross the tile edges of the quarter turn.
class RotateFlipSizes : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(RotateFlipSizes, TurnsAndFlipsCompose) {
    const auto [w, h] = GetParam();
    const WorkImage src = pvtest::MakeTestImage(w, h, false, uint32_t(w * 31 + h));
    using K = RotateFlipKind;

    // The clockwise turn, pixel by pixel on screen: new (x, y) = old (y, H - 1 - x).
    const WorkImage cw = Turned(src, K::kRotate90Clockwise);
    ASSERT_EQ(cw.width(), h);
    ASSERT_EQ(cw.height(), w);
    for (int y = 0; y < w; ++y)
        for (int x = 0; x < h; ++x)
            ASSERT_EQ(std::memcmp(ScreenPixel(cw, x, y), ScreenPixel(src, y, h - 1 - x), 6), 0) << x << "," << y;

    // Four clockwise turns, clockwise then counter-clockwise, two half turns,
    // two flips of one kind: the starting pixels exactly.
    EXPECT_TRUE(Same(Turned(Turned(Turned(cw, K::kRotate90Clockwise), K::kRotate90Clockwise), K::kRotate90Clockwise), src));
    EXPECT_TRUE(Same(Turned(cw, K::kRotate90CounterClockwise), src));
    const WorkImage half = Turned(src, K::kRotate180);
    EXPECT_TRUE(Same(half, Turned(cw, K::kRotate90Clockwise)));
    EXPECT_TRUE(Same(Turned(half, K::kRotate180), src));
    EXPECT_TRUE(Same(Turned(Turned(src, K::kFlipVertical), K::kFlipVertical), src));
    EXPECT_TRUE(Same(Turned(Turned(src, K::kFlipHorizontal), K::kFlipHorizontal), src));
    // A half turn is both flips.
    EXPECT_TRUE(Same(half, Turned(Turned(src, K::kFlipHorizontal), K::kFlipVertical)));

    // In place gives the same as into a new buffer, for every kind.
    for (int k = 0; k <= 4; ++k) {
        WorkImage img;
        CopyWorkImage(src, img);
        RotateFlipImageInPlace(img, K(k));
        EXPECT_TRUE(Same(img, Turned(src, K(k)))) << "kind " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, RotateFlipSizes,
                         ::testing::Values(std::pair{1, 1}, std::pair{1, 9}, std::pair{9, 1}, std::pair{7, 5},
                                           std::pair{2, 3}, std::pair{64, 64}, std::pair{65, 130},
                                           std::pair{131, 70}, std::pair{200, 129},
                                           // heights with and without a whole number of bands
                                           std::pair{300, 401}, std::pair{97, 1031}, std::pair{411, 480}));

// Quarter turns of a large picture stay in its own buffer.
TEST(RotateFlip, QuarterTurnInPlaceKeepsTheBuffer) {
    for (const auto [w, h] : {std::pair{1500, 1000}, std::pair{1201, 997}}) {
        WorkImage img = pvtest::MakeTestImage(w, h, false, 5);
        const WorkImage expect = Turned(img, RotateFlipKind::kRotate90CounterClockwise);
        const uint8_t* buffer = img.Bytes8();
        RotateFlipImageInPlace(img, RotateFlipKind::kRotate90CounterClockwise);
        EXPECT_EQ(img.Bytes8(), buffer);
        EXPECT_TRUE(Same(img, expect)) << w << "x" << h;
    }
}

TEST(RotateFlip, ReusesAMatchingDestinationAndRefusesBadArguments) {
    const WorkImage src = pvtest::MakeTestImage(6, 4);
    WorkImage dst;
    dst.Allocate(4, 6);
    const uint8_t* buffer = dst.Bytes8();
    RotateFlipImage(src, RotateFlipKind::kRotate90CounterClockwise, dst);
    EXPECT_EQ(dst.Bytes8(), buffer);
    EXPECT_TRUE(Same(dst, Turned(src, RotateFlipKind::kRotate90CounterClockwise)));

    WorkImage img = pvtest::MakeTestImage(6, 4);
    EXPECT_THROW(RotateFlipImageInPlace(img, RotateFlipKind(5)), ErrorTagString);
    EXPECT_THROW(RotateFlipImageInPlace(img, RotateFlipKind(-1)), ErrorTagString);
    EXPECT_THROW(RotateFlipImage(img, RotateFlipKind::kFlipVertical, img), ErrorTagString);
    EXPECT_TRUE(Same(img, src));
    WorkImage empty;
    EXPECT_THROW(RotateFlipImageInPlace(empty, RotateFlipKind::kRotate180), ErrorTagString);
    EXPECT_STREQ(RotateFlipUndoName(RotateFlipKind(9)), "");
}

}  // namespace
}  // namespace pv

namespace pv {
namespace {

// The quick edit's turns: from the picture itself or from the backup, the
// count kept in 0 .. 3.
TEST(QuickEditRotate, TurnsFromThePictureOrTheBackupAndCounts) {
    WorkImage work = FromScreen({"ABC", "DEF"});
    const WorkImage backup = FromScreen({"ABC", "DEF"});
    int turns = 0;
    ASSERT_TRUE(QuickEditRotate(work, work, true, &turns));
    EXPECT_EQ(ToScreen(work), (std::vector<std::string>{"DA", "EB", "FC"}));
    EXPECT_EQ(turns, 1);
    ASSERT_TRUE(QuickEditRotate(work, backup, false, &turns));  // from the backup, not the turned picture
    EXPECT_EQ(ToScreen(work), (std::vector<std::string>{"CF", "BE", "AD"}));
    EXPECT_EQ(turns, 0);
    ASSERT_TRUE(QuickEditRotate(work, work, false, &turns));
    EXPECT_EQ(turns, 3);
}

}  // namespace
}  // namespace pv
