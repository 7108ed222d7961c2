#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "geometry/border.h"
#include "geometry/crop.h"
#include "platform/sys/checked_size.h"
#include "platform/sys/error_tag.h"
#include "support/test_support.h"

namespace pv {
namespace {

// The pixel the user sees at (x, y) from the top left.
const uint16_t* At(const WorkImage& img, int x, int y) { return img.Row(img.height() - 1 - y) + 3 * x; }

bool Throws(const std::function<void()>& fn, const std::string& says) {
    try {
        fn();
    } catch (const ErrorTagString& e) {
        return e.text().find(says) != std::string::npos;
    }
    return false;
}

TEST(CropImage, CopiesTheBlockAsSeenFromTheTop) {
    const WorkImage src = pvtest::MakeTestImage(31, 17);
    const CropRect r{5, 3, 20, 9};
    WorkImage out;
    CropImage(src, r, out);
    ASSERT_EQ(out.width(), 20);
    ASSERT_EQ(out.height(), 9);
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x)
            ASSERT_EQ(std::memcmp(At(out, x, y), At(src, r.x + x, r.y + y), 6), 0) << x << "," << y;

    // In place: the picture is its own source.
    WorkImage same = pvtest::MakeTestImage(31, 17);
    CropImage(same, r, same);
    for (int y = 0; y < out.height(); ++y) ASSERT_EQ(std::memcmp(same.Row(y), out.Row(y), out.Stride()), 0);
}

TEST(CropImage, ABlockLeavingThePictureIsRefusedAndKeepsThePicture) {
    WorkImage img = pvtest::MakeTestImage(10, 8);
    const WorkImage before = pvtest::MakeTestImage(10, 8);
    for (const CropRect r : {CropRect{5, 0, 6, 8}, CropRect{0, 1, 10, 8}, CropRect{-1, 0, 2, 2}, CropRect{0, 0, 0, 3}}) {
        EXPECT_TRUE(Throws([&] { CropImage(img, r, img); }, "leaves the picture")) << r.x << " " << r.width;
        ASSERT_EQ(img.width(), 10);
        EXPECT_EQ(std::memcmp(img.Bytes8(), before.Bytes8(), img.Bytes()), 0);
    }
}

TEST(AddBorder, FillsWithHighBytesAndPlacesThePicture) {
    const WorkImage src = pvtest::MakeTestImage(7, 5);
    WorkImage out;
    AddBorderImage(src, 3, Rgb8{255, 128, 1}, out);
    ASSERT_EQ(out.width(), 13);
    ASSERT_EQ(out.height(), 11);
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 13; ++x) {
            const uint16_t* p = At(out, x, y);
            if (x >= 3 && x < 10 && y >= 3 && y < 8) {
                ASSERT_EQ(std::memcmp(p, At(src, x - 3, y - 3), 6), 0) << x << "," << y;
            } else {
                // Blue, green, red: each the 8-bit component x 256; white is 0xFF00.
                ASSERT_EQ(p[0], 0x0100);
                ASSERT_EQ(p[1], 0x8000);
                ASSERT_EQ(p[2], 0xFF00);
            }
        }
}

TEST(AddBorder, SizeBeyondTheLimitsIsAClearMessageAndKeepsThePicture) {
    WorkImage img = pvtest::MakeTestImage(4, 4);
    EXPECT_TRUE(Throws([&] { AddBorderImage(img, int(kMaxImageSide), Rgb8{}, img); }, "larger than the editor can hold"));
    EXPECT_TRUE(Throws([&] { AddBorderImage(img, -1, Rgb8{}, img); }, "negative"));
    EXPECT_EQ(img.width(), 4);
    EXPECT_FALSE(img.empty());
}

TEST(FitPicture, NeverEnlargesAndHasAMinimumArea) {
    struct Case {
        int iw, ih, aw, ah, w, h;
    } cases[] = {
        {6000, 4000, 1200, 700, 1050, 700},  // limited by the height
        {6000, 2000, 1200, 700, 1200, 400},  // by the width
        {300, 200, 1200, 700, 300, 200},     // smaller than the area: its own size
        {6000, 4000, -50, 0, 120, 80},       // a window smaller than the margins
        {1, 100000, 1200, 700, 1, 700},      // never below one pixel
    };
    for (const Case& c : cases) {
        const FitSize f = FitPictureInto(c.iw, c.ih, c.aw, c.ah);
        EXPECT_EQ(f.width, c.w) << c.iw << "x" << c.ih;
        EXPECT_EQ(f.height, c.h) << c.iw << "x" << c.ih;
    }
    // The crop view of a window narrower than its 400-pixel margin has a sane scale.
    const FitSize v = CropSession::FittedView(3000, 2000, 300, 90);
    EXPECT_GT(v.width, 0);
    CropSession s(3000, 2000, 300, v.width, v.height);
    EXPECT_GT(s.scale(), 0);
    EXPECT_LT(s.scale(), 1e9);
}

TEST(CropSession, DragAndScaleGiveTheBlock) {
    // 300 x 300 picture on a 100 x 100 view: scale 3.
    CropSession s(300, 300, 300, 100, 100);
    s.MouseDown(10, 20);
    s.MouseMove(11, 21);
    s.MouseUp();
    int w, h;
    s.SelectionSize(&w, &h);
    EXPECT_EQ(w, 6);  // 2 x 2 view pixels at scale 3
    EXPECT_EQ(h, 6);
    ASSERT_TRUE(s.Block());
    EXPECT_EQ(*s.Block(), (CropRect{30, 60, 6, 6}));

    // Dragged up and left: the corners are reordered at mouse up.
    s.MouseDown(90, 90);
    s.MouseMove(-40, 80);  // clamped to the view
    s.MouseUp();
    EXPECT_EQ(*s.Block(), (CropRect{0, 240, 273, 33}));

    // A rectangle touching the right and bottom edges reaches the last column and row.
    s.MouseDown(50, 50);
    s.MouseMove(500, 500);
    s.MouseUp();
    const CropRect b = *s.Block();
    EXPECT_EQ(b.x + b.width, 300);
    EXPECT_EQ(b.y + b.height, 300);
}

TEST(CropSession, AClickWithoutADragIsNoSelection) {
    CropSession s(300, 300, 300, 100, 100);
    EXPECT_FALSE(s.Block());
    s.MouseDown(40, 40);
    s.MouseUp();
    EXPECT_TRUE(s.has_selection());
    EXPECT_FALSE(s.Block());
    // The fields then show the whole picture.
    EXPECT_EQ(s.WidthText(), "300");
    EXPECT_EQ(s.HeightText(), "300");
}

TEST(CropSession, MovingKeepsTheSizeAndStaysInside) {
    CropSession s(200, 100, 100, 200, 100);  // scale 1
    s.MouseDown(10, 10);
    s.MouseMove(29, 19);
    s.MouseUp();
    s.MouseDown(15, 15);  // inside: a move
    EXPECT_TRUE(s.moving());
    s.MouseMove(1000, -1000);
    s.MouseUp();
    int l, t, r, b;
    s.ViewRectangle(&l, &t, &r, &b);
    EXPECT_EQ(r, 199);
    EXPECT_EQ(l, 180);
    EXPECT_EQ(t, 0);
    EXPECT_EQ(b, 9);
}

TEST(CropSession, TypedSizesInUnits) {
    // 3000 x 2400 at 300 ppi on a 300-pixel-wide view: scale 10.
    CropSession s(3000, 2400, 300, 300, 240);
    s.SetUnit(LengthUnit::kCentimetres);
    EXPECT_EQ(s.WidthText(), "25.400");  // 10 inches, not 64.516
    s.SetUnit(LengthUnit::kInches);
    EXPECT_EQ(s.WidthText(), "10.000");
    EXPECT_EQ(s.HeightText(), "8.000");

    // Typing before any rectangle: one centred on the view, the whole view high.
    ASSERT_TRUE(s.TypeWidth("1.5"));  // 450 picture pixels = 45 view pixels
    int l, t, r, b;
    s.ViewRectangle(&l, &t, &r, &b);
    EXPECT_EQ(r - l + 1, 45);
    EXPECT_EQ(l, (300 - 45) / 2);
    EXPECT_EQ(t, 0);
    EXPECT_EQ(b, 239);
    EXPECT_EQ(s.WidthText(), "1.500");

    // Centimetres convert back the way they are shown.
    s.SetUnit(LengthUnit::kCentimetres);
    ASSERT_TRUE(s.TypeWidth("25.4"));
    s.SetUnit(LengthUnit::kPixels);
    EXPECT_EQ(s.WidthText(), "3000");

    // A width larger than the view: the rectangle starts at 0 and ends on the last column.
    s.Clear();
    s.MouseDown(200, 10);
    s.MouseMove(210, 20);
    s.MouseUp();
    ASSERT_TRUE(s.TypeWidth("99999"));
    s.ViewRectangle(&l, &t, &r, &b);
    EXPECT_EQ(l, 0);
    EXPECT_EQ(r, 299);
    EXPECT_FALSE(s.TypeWidth("1.2.3"));
    EXPECT_FALSE(s.TypeHeight(""));
}

TEST(CropSession, KeysOfTheSizeFields) {
    EXPECT_TRUE(SizeFieldAcceptsKey('7', LengthUnit::kPixels));
    EXPECT_TRUE(SizeFieldAcceptsKey('\b', LengthUnit::kPixels));
    EXPECT_FALSE(SizeFieldAcceptsKey('.', LengthUnit::kPixels));
    EXPECT_TRUE(SizeFieldAcceptsKey('.', LengthUnit::kInches));
    EXPECT_FALSE(SizeFieldAcceptsKey('-', LengthUnit::kCentimetres));
}

TEST(CropSession, FullScreenPreviewFit) {
    auto f = CropSession::FitPreview(4000, 1000, 1920, 1080, false);
    EXPECT_EQ(f.width, 1920);
    EXPECT_EQ(f.height, 480);
    EXPECT_EQ(f.frame, 0);
    f = CropSession::FitPreview(500, 2000, 1920, 1080, false);
    EXPECT_EQ(f.height, 1080);
    EXPECT_EQ(f.width, 270);
    f = CropSession::FitPreview(300, 200, 1920, 1080, false);  // never enlarged
    EXPECT_EQ(f.width, 300);
    f = CropSession::FitPreview(4000, 3000, 1920, 1080, true);  // two thirds: 1280 x 720
    EXPECT_EQ(f.height, 720);
    EXPECT_EQ(f.width, 960);
    EXPECT_EQ(f.frame, 12);  // trunc(0.01 x 1200)
}

TEST(BorderSession, WidthSizesAndGuides) {
    // 2000 x 1500 on a 500 x 375 preview: scale 4, initial value 1 % of the diagonal (625).
    BorderSession s(2000, 1500, 200, 500, 375);
    EXPECT_EQ(s.value(), 6);
    s.SetValue(10);
    EXPECT_EQ(s.BorderPixels(), 40);
    EXPECT_EQ(s.NewWidth(), 2080);
    EXPECT_EQ(s.NewHeight(), 1580);
    s.SetUnit(LengthUnit::kInches);
    EXPECT_EQ(s.SizeText(s.NewWidth()), "10.40");
    s.SetUnit(LengthUnit::kCentimetres);
    EXPECT_EQ(s.SizeText(2000), "25.40");
    s.SetValue(0);
    EXPECT_FALSE(s.Changes());
    s.SetValue(1000);
    EXPECT_EQ(s.value(), 100);

    EXPECT_EQ(s.GuideColour(), (Rgb8{0, 0, 0}));
    s.SetColour(Rgb8{10, 5, 4});
    EXPECT_EQ(s.GuideColour(), (Rgb8{128, 128, 128}));
    s.SetColour(Rgb8{10, 5, 5});
    EXPECT_EQ(s.GuideColour(), (Rgb8{0, 0, 0}));
}

TEST(BorderSession, PreviewPicture) {
    BorderSession s(40, 20, 100, 40, 20);
    s.SetValue(3);
    s.SetColour(Rgb8{1, 2, 3});
    const WorkImage8 fitted = pvtest::MakeTestImage8(40, 20);
    WorkImage8 out;
    s.RenderPreview(fitted, out);
    ASSERT_EQ(out.width(), 40 + 6 + 4);
    ASSERT_EQ(out.height(), 20 + 6 + 4);
    const uint8_t* corner = out.Row(0);
    EXPECT_EQ(corner[0], 128);  // guide: grey around a nearly black border
    const uint8_t* frame = out.Row(2) + 3 * 2;
    EXPECT_EQ(frame[0], 3);  // blue, green, red
    EXPECT_EQ(frame[2], 1);
    EXPECT_EQ(std::memcmp(out.Row(5) + 15, fitted.Row(0), 120), 0);
}

}  // namespace
}  // namespace pv

namespace pv {
namespace {

// The runner's border session: Accept with a width of 0 changes nothing;
// otherwise the change is the framed picture, of another size; Reset goes
// back to the opening width and white.
TEST(BorderPanelSession, DoneAndReset) {
    BorderPanelSession session(40, 20, 100, pvtest::MakeTestImage8(40, 20));
    BorderSession& s = session.settings();
    const int initial = s.value();
    s.SetValue(0);
    PictureChange none = session.Done();
    EXPECT_FALSE(none.apply);
    s.SetValue(3);
    s.SetColour(Rgb8{0, 0, 0});
    PictureChange change = session.Done();
    ASSERT_TRUE(change.apply);
    EXPECT_TRUE(change.size_changes);
    EXPECT_EQ(change.step, "Add Border");
    WorkImage img = pvtest::MakeTestImage(40, 20);
    change.apply(img);
    EXPECT_EQ(img.width(), 46);
    EXPECT_EQ(At(img, 0, 0)[2], 0);
    session.Reset();
    EXPECT_EQ(s.value(), initial);
    EXPECT_EQ(s.colour(), (Rgb8{255, 255, 255}));
}

}  // namespace
}  // namespace pv
