// Drawing primitives checked at known pixels of the back buffer, and the path
// from back buffer to screen.

#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <thread>

#include "support/test_support.h"
#include "ui_env.h"

namespace plat = pv::platform;
using plat::Rgb;

namespace {

constexpr plat::Color kBlack = Rgb(0, 0, 0), kWhite = Rgb(255, 255, 255), kRed = Rgb(255, 0, 0),
                      kGreen = Rgb(0, 255, 0), kBlue = Rgb(0, 0, 255);

class Canvas : public ::testing::Test {
protected:
    void SetUp() override { c = plat::CreateCanvas(40, 30, kBlack); }
    void TearDown() override { plat::DestroyWindow(c); }
    plat::Color At(int x, int y) { return plat::GetPixel(c, x, y); }
    // Pixels of colour col in the canvas, as "x,y" strings sorted by row.
    std::vector<std::pair<int, int>> Pixels(plat::Color col) {
        std::vector<std::pair<int, int>> out;
        plat::Size s = plat::SurfaceSize(c);
        for (int y = 0; y < s.height; ++y)
            for (int x = 0; x < s.width; ++x)
                if (At(x, y) == col) out.push_back({x, y});
        return out;
    }
    plat::Handle c = 0;
};

}  // namespace

TEST_F(Canvas, FillAndRectanglesCoverExactlyTheirPixels) {
    ASSERT_TRUE(plat::FillRect(c, {2, 3, 4, 5}, kRed));
    EXPECT_EQ(Pixels(kRed).size(), 20u);
    EXPECT_EQ(At(2, 3), kRed);
    EXPECT_EQ(At(5, 7), kRed);
    EXPECT_EQ(At(6, 7), kBlack);
    EXPECT_EQ(At(5, 8), kBlack);

    // Edge inside the rectangle, pen 2, fill inside the edge.
    ASSERT_TRUE(plat::DrawRectangle(c, {10, 10, 8, 6}, kGreen, kBlue, 2));
    EXPECT_EQ(At(10, 10), kBlue);
    EXPECT_EQ(At(11, 11), kBlue);
    EXPECT_EQ(At(12, 12), kGreen);
    EXPECT_EQ(At(15, 13), kGreen);
    EXPECT_EQ(At(17, 15), kBlue);
    EXPECT_EQ(At(18, 15), kBlack);
    EXPECT_EQ(Pixels(kGreen).size(), 4u * 2u);
    EXPECT_EQ(Pixels(kBlue).size(), 8u * 6u - 8u);

    // Edge "no colour" takes the fill colour; fill "no colour" keeps the inside.
    plat::DrawRectangle(c, {30, 0, 3, 3}, kWhite, plat::kNoColor);
    EXPECT_EQ(At(31, 1), kWhite);
    plat::FillRect(c, {30, 20, 6, 6}, kRed);
    plat::DrawRectangle(c, {30, 20, 6, 6}, plat::kNoColor, kGreen, 1);
    EXPECT_EQ(At(30, 20), kGreen);
    EXPECT_EQ(At(32, 22), kRed);

    // Clipped at the surface edges, no failure.
    EXPECT_TRUE(plat::FillRect(c, {-5, -5, 7, 7}, kWhite));
    EXPECT_EQ(At(0, 0), kWhite);
    EXPECT_EQ(At(1, 1), kWhite);
    EXPECT_EQ(At(2, 2), kBlack);
}

TEST_F(Canvas, LinesLeaveOutTheirEndPoint) {
    plat::DrawLine(c, 1, 1, 6, 1, kRed);
    auto red = Pixels(kRed);
    ASSERT_EQ(red.size(), 5u);
    EXPECT_EQ(red.front(), std::make_pair(1, 1));
    EXPECT_EQ(red.back(), std::make_pair(5, 1));

    // A diagonal: one pixel per step, start included, end excluded.
    plat::DrawLine(c, 10, 20, 14, 16, kGreen);
    auto green = Pixels(kGreen);
    std::vector<std::pair<int, int>> want = {{13, 17}, {12, 18}, {11, 19}, {10, 20}};
    EXPECT_EQ(green, want);

    // Vertical, drawn upwards.
    plat::DrawLine(c, 30, 10, 30, 7, kBlue);
    std::vector<std::pair<int, int>> up = {{30, 8}, {30, 9}, {30, 10}};
    EXPECT_EQ(Pixels(kBlue), up);

    // A wide line covers its width.
    plat::DrawLine(c, 0, 26, 20, 26, kWhite, 3);
    EXPECT_EQ(At(10, 25), kWhite);
    EXPECT_EQ(At(10, 27), kWhite);
    EXPECT_EQ(At(10, 29), kBlack);
}

TEST_F(Canvas, GradientRunsFromFirstToSecondColour) {
    plat::FillGradient(c, {0, 0, 10, 11}, Rgb(0, 0, 0), Rgb(200, 100, 50));
    EXPECT_EQ(At(3, 0), Rgb(0, 0, 0));
    EXPECT_EQ(At(3, 10), Rgb(200, 100, 50));
    EXPECT_EQ(At(9, 5), Rgb(100, 50, 25));
    EXPECT_EQ(At(10, 5), kBlack);  // outside
    plat::FillGradient(c, {20, 0, 5, 3}, kRed, kBlue, true);
    EXPECT_EQ(At(20, 1), kRed);
    EXPECT_EQ(At(24, 1), kBlue);
    EXPECT_EQ(At(22, 2), Rgb(128, 0, 128));
}

TEST_F(Canvas, BlendingMixesByAlpha) {
    plat::FillRect(c, {0, 0, 40, 30}, Rgb(0, 100, 200));
    plat::BlendRect(c, {0, 0, 1, 1}, Rgb(255, 0, 0), 255);
    plat::BlendRect(c, {1, 0, 1, 1}, Rgb(255, 0, 0), 0);
    plat::BlendRect(c, {2, 0, 1, 1}, Rgb(200, 200, 200), 128);
    EXPECT_EQ(At(0, 0), Rgb(255, 0, 0));
    EXPECT_EQ(At(1, 0), Rgb(0, 100, 200));
    EXPECT_EQ(At(2, 0), Rgb(100, 150, 200));

    plat::Handle src = plat::CreateCanvas(4, 4, kWhite);
    plat::AlphaBlit(c, 10, 10, 4, 4, src, 0, 0, 64);
    EXPECT_EQ(At(10, 10), Rgb(64, 139, 214));
    EXPECT_EQ(At(14, 14), Rgb(0, 100, 200));
    plat::DestroyWindow(src);
}

TEST_F(Canvas, BlitsCopyAndStretch) {
    plat::Handle src = plat::CreateCanvas(3, 2, kBlack);
    plat::SetPixel(src, 0, 0, kRed);
    plat::SetPixel(src, 2, 1, kGreen);
    ASSERT_TRUE(plat::Blit(c, 5, 5, 3, 2, src, 0, 0));
    EXPECT_EQ(At(5, 5), kRed);
    EXPECT_EQ(At(7, 6), kGreen);
    // Stretched 2x, nearest pixel: each source pixel becomes a 2x2 block.
    ASSERT_TRUE(plat::StretchBlit(c, {20, 20, 6, 4}, src, {0, 0, 3, 2}));
    for (auto [x, y] : std::vector<std::pair<int, int>>{{20, 20}, {21, 20}, {20, 21}, {21, 21}}) EXPECT_EQ(At(x, y), kRed);
    EXPECT_EQ(At(22, 20), kBlack);
    EXPECT_EQ(At(25, 23), kGreen);
    EXPECT_EQ(At(24, 22), kGreen);
    EXPECT_EQ(At(23, 22), kBlack);
    // Overlapping copy within one surface.
    plat::FillRect(c, {0, 0, 40, 30}, kBlack);
    plat::FillRect(c, {0, 0, 4, 1}, kWhite);
    plat::Blit(c, 2, 0, 4, 1, c, 0, 0);
    EXPECT_EQ(Pixels(kWhite).size(), 6u);
    plat::DestroyWindow(src);
    EXPECT_FALSE(plat::Blit(c, 0, 0, 1, 1, src, 0, 0));
}

TEST_F(Canvas, ScrollMovesPixelsAndFillsTheUncoveredBand) {
    for (int y = 0; y < 10; ++y) plat::FillRect(c, {0, y, 10, 1}, Rgb(y * 10, 0, 0));
    plat::ScrollRect(c, {0, 0, 10, 10}, 0, -3, kBlue);
    EXPECT_EQ(At(5, 0), Rgb(30, 0, 0));
    EXPECT_EQ(At(5, 6), Rgb(90, 0, 0));
    EXPECT_EQ(At(5, 7), kBlue);
    EXPECT_EQ(At(5, 9), kBlue);
    EXPECT_EQ(At(5, 10), kBlack);  // outside the rectangle untouched
    plat::ScrollRect(c, {0, 0, 10, 10}, 2, 1, kGreen);
    EXPECT_EQ(At(2, 1), Rgb(30, 0, 0));
    EXPECT_EQ(At(1, 5), kGreen);
    EXPECT_EQ(At(5, 0), kGreen);
}

// The picture rows in memory: the first row is the bottom of the picture.
TEST_F(Canvas, BottomUpBitmapsAreDrawnTheRightWayUp) {
    // 3 x 2 picture, rows padded to 12 bytes. Memory row 0 (bottom): blue,
    // green, red; memory row 1 (top): white, black, (10,20,30).
    std::vector<uint8_t> bits = {255, 0,   0, 0, 255, 0, 0, 0, 255, 0xEE, 0xEE, 0xEE,
                                 255, 255, 255, 0, 0, 0, 30, 20, 10, 0xEE, 0xEE, 0xEE};
    plat::Bgr24View pic{bits.data(), 3, 2, 12, false};
    ASSERT_TRUE(plat::DrawBgr24(c, 4, 5, pic));
    EXPECT_EQ(At(4, 5), kWhite);
    EXPECT_EQ(At(5, 5), kBlack);
    EXPECT_EQ(At(6, 5), Rgb(10, 20, 30));
    EXPECT_EQ(At(4, 6), kBlue);
    EXPECT_EQ(At(5, 6), kGreen);
    EXPECT_EQ(At(6, 6), kRed);
    EXPECT_EQ(At(7, 5), kBlack);  // padding never drawn

    // The same bytes read top-down are the other way up.
    plat::Bgr24View td = pic;
    td.top_down = true;
    plat::DrawBgr24(c, 20, 5, td);
    EXPECT_EQ(At(20, 5), kBlue);
    EXPECT_EQ(At(20, 6), kWhite);

    // Partly outside: clipped, the visible part in place.
    plat::DrawBgr24(c, -2, -1, pic);
    EXPECT_EQ(At(0, 0), kRed);

    // Stretched x2, nearest pixel; a source part picks picture coordinates.
    plat::StretchBgr24(c, {10, 20, 6, 4}, pic, {0, 0, 3, 2});
    EXPECT_EQ(At(10, 20), kWhite);
    EXPECT_EQ(At(11, 21), kWhite);
    EXPECT_EQ(At(15, 23), kRed);
    EXPECT_EQ(At(12, 22), kGreen);
    plat::StretchBgr24(c, {30, 20, 4, 4}, pic, {2, 1, 1, 1});
    EXPECT_EQ(At(31, 21), kRed);
    EXPECT_EQ(At(33, 23), kRed);

    // Smooth stretch keeps a flat colour flat and the orientation.
    std::vector<uint8_t> flat(8 * 4 * 3);
    for (int i = 0; i < 8 * 4; ++i) {
        bool top = i / 8 >= 2;  // memory rows 2,3 are the top half
        flat[3 * i] = top ? 0 : 255;
        flat[3 * i + 2] = top ? 255 : 0;
    }
    plat::Bgr24View fp{flat.data(), 8, 4, 24, false};
    plat::StretchBgr24(c, {0, 10, 16, 8}, fp, {0, 0, 8, 4}, true);
    EXPECT_EQ(At(3, 10), kRed);
    EXPECT_EQ(At(3, 17), kBlue);

    // Bad views are refused.
    plat::Bgr24View bad = pic;
    bad.stride = 5;
    EXPECT_FALSE(plat::DrawBgr24(c, 0, 0, bad));
    bad = pic;
    bad.bits = nullptr;
    EXPECT_FALSE(plat::DrawBgr24(c, 0, 0, bad));
}

TEST_F(Canvas, ResizeKeepsTheTopLeftAndFillsNewAreaWithBackground) {
    plat::FillRect(c, {0, 0, 5, 5}, kRed);
    plat::SetSurfaceBackground(c, kGreen);
    plat::ResizeCanvas(c, 60, 50);
    EXPECT_EQ(plat::SurfaceSize(c), (plat::Size{60, 50}));
    EXPECT_EQ(At(4, 4), kRed);
    EXPECT_EQ(At(10, 10), kBlack);
    EXPECT_EQ(At(50, 40), kGreen);
    EXPECT_EQ(At(60, 0), plat::kNoColor);
}

TEST(Present, TheScreenShowsWhatWasPresentedNotWhatIsBeingDrawn) {
    plat::Handle w = pvtest::MakeWindow(120, 90, Rgb(0, 0, 96));
    ASSERT_NE(w, 0u);
    EXPECT_EQ(plat::GetClientSize(w), (plat::Size{120, 90}));
    EXPECT_EQ(plat::SurfaceSize(w), (plat::Size{120, 90}));
    pvtest::TempDir dir;
    auto grab = [&] {
        std::string p = dir.File("grab.png");
        EXPECT_TRUE(plat::GrabWindowPng(w, p));
        return QImage(QString::fromStdString(p)).convertToFormat(QImage::Format_RGB32);
    };
    plat::FillRect(w, {10, 10, 20, 20}, kRed);
    QImage before = grab();
    EXPECT_EQ(before.pixel(15, 15) & 0xffffff, 0x000060u);  // not presented yet
    plat::Present(w);
    pvtest::Pump(10);
    QImage after = grab();
    EXPECT_EQ(after.pixel(15, 15) & 0xffffff, 0xff0000u);
    EXPECT_EQ(after.pixel(5, 5) & 0xffffff, 0x000060u);

    // Drawing from another thread, presented from there too.
    plat::RunWithWorker([&] {
        plat::FillRect(w, {50, 50, 10, 10}, kGreen);
        plat::PresentNow(w);
    });
    EXPECT_EQ(grab().pixel(55, 55) & 0xffffff, 0x00ff00u);

    // A resize keeps the picture and grows with the background colour.
    ASSERT_TRUE(plat::ResizeWindow(w, 200, 150));
    EXPECT_EQ(plat::GetClientSize(w), (plat::Size{200, 150}));
    EXPECT_EQ(plat::SurfaceSize(w), (plat::Size{200, 150}));
    EXPECT_EQ(plat::GetPixel(w, 15, 15), kRed);
    EXPECT_EQ(plat::GetPixel(w, 190, 140), Rgb(0, 0, 96));
    plat::DestroyWindow(w);
    pvtest::Pump(5);
    EXPECT_FALSE(plat::FillRect(w, {0, 0, 1, 1}, kRed));
    EXPECT_EQ(plat::SurfaceSize(w), (plat::Size{0, 0}));
}
