// Fonts by face and pixel height; measuring must agree with drawing.

#include <thread>

#include "ui_env.h"

namespace plat = pv::platform;
using plat::Rgb;

namespace {

// Bounding box of the pixels that differ from bg.
plat::Rect Ink(plat::Handle s, plat::Color bg) {
    // Starts with an empty box (x0,y0 at the far corner, x1,y1 at -1) and widens it over every
    // pixel that differs from bg. If none differs, it returns a default Rect. Example: differing
    // pixels at (3,4) and (5,9) give {3,4,3,6}.
    plat::Size sz = plat::SurfaceSize(s);
    int x0 = sz.width, y0 = sz.height, x1 = -1, y1 = -1;
    for (int y = 0; y < sz.height; ++y)
        for (int x = 0; x < sz.width; ++x)
            if (plat::GetPixel(s, x, y) != bg) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
    if (x1 < 0) return {};
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

}  // namespace

// Family names are resolved through a mapping, and FontFaceInstalled ignores case. CreateFont
// returns the same id for equal descriptions, and GetFontDesc gives that description back.
TEST(Fonts, ArialResolvesToItsMetricTwin) {
    EXPECT_EQ(plat::ResolvedFamily("Arial"), "Liberation Sans");
    EXPECT_EQ(plat::ResolvedFamily("Courier New"), "Liberation Mono");
    EXPECT_TRUE(plat::FontFaceInstalled("Arial"));
    EXPECT_TRUE(plat::FontFaceInstalled("arial"));
    EXPECT_FALSE(plat::FontFaceInstalled("No Such Face 1234"));
    // Identical descriptions give the same font.
    plat::FontDesc d;
    d.face = "Arial";
    d.height = 20;
    EXPECT_EQ(plat::CreateFont(d), plat::CreateFont(d));
    EXPECT_EQ(plat::GetFontDesc(plat::CreateFont(d)), d);
}

// A height of 100 is a size in pixels, not points. The drawn capital and the ascent and descent
// are checked against fractions of it, and the ascent places the baseline below the y that was
// drawn at.
TEST(Fonts, HeightsArePixelsNotPoints) {
    plat::FontDesc d;
    d.height = 100;
    plat::FontId f = plat::CreateFont(d);
    plat::Handle c = plat::CreateCanvas(200, 160, Rgb(0, 0, 0));
    plat::DrawText(c, 10, 10, "H", f, {Rgb(255, 255, 255)});
    plat::Rect ink = Ink(c, Rgb(0, 0, 0));
    // The capital height of the face is 1409/2048 of its em: 69 pixels at 100.
    EXPECT_NEAR(ink.height, 69, 1);
    plat::TextMetrics m = plat::GetTextMetrics(f);
    EXPECT_NEAR(m.ascent, 91, 2);  // 0.905 em
    EXPECT_NEAR(m.descent, 21, 2);  // 0.212 em
    // The line height here is ascent + descent, about 112 at height 100, so by default the height
    // asked for is not the full line.
    EXPECT_EQ(m.height, m.ascent + m.descent);
    // The top of the cell is at y: the baseline sits at y + ascent.
    EXPECT_EQ(ink.y + ink.height, 10 + m.ascent);

    // Cell height: ascent + descent fit the height asked for.
    plat::FontDesc cell;
    // With cell_height set, ascent + descent must fit within the height asked for, but not fall
    // more than 2 pixels short.
    cell.height = 18;
    cell.cell_height = true;
    plat::TextMetrics cm = plat::GetTextMetrics(plat::CreateFont(cell));
    EXPECT_LE(cm.height, 18);
    EXPECT_GE(cm.height, 16);
    plat::DestroyWindow(c);
}

TEST(Fonts, MeasuredWidthIsWhatDrawingAdvancesAndCoversTheInk) {
    struct Case {
        const char* text;
        int height;
        int weight;
    };
    // Each case varies the text, pixel height and weight, including bold and wide or narrow
    // letters.
    const Case cases[] = {{"Hello World", 18, 400}, {"Adjust Border Width", 13, 700},
                          {"iiiiWWWW 0123", 24, 400}, {"Percent %", 12, 400}};
    plat::Handle c = plat::CreateCanvas(600, 60, Rgb(0, 0, 0));
    for (const Case& k : cases) {
        plat::FontDesc d;
        d.height = k.height;
        d.weight = k.weight;
        plat::FontId f = plat::CreateFont(d);
        plat::FillRect(c, {0, 0, 600, 60}, Rgb(0, 0, 0));
        // DrawText returns the advance, which must equal the measured width; the measured height
        // is the font's line height.
        plat::Size sz = plat::MeasureText(f, k.text);
        int adv = plat::DrawText(c, 20, 5, k.text, f, {Rgb(255, 255, 255)});
        EXPECT_EQ(adv, sz.width) << k.text;
        EXPECT_EQ(sz.height, plat::GetTextMetrics(f).height) << k.text;
        // The ink must lie inside the measured box drawn at (20,5), with 1 pixel of overhang
        // allowed on the right. It may end at most height/2 short; for the 18-pixel case, between
        // 20+w-9 and 20+w+1.
        plat::Rect ink = Ink(c, Rgb(0, 0, 0));
        EXPECT_GE(ink.x, 20) << k.text;
        EXPECT_LE(ink.right(), 20 + sz.width + 1) << k.text;
        EXPECT_GE(ink.right(), 20 + sz.width - k.height / 2) << k.text;  // not far short either
        EXPECT_GE(ink.y, 5) << k.text;
        EXPECT_LE(ink.bottom(), 5 + sz.height) << k.text;

        // Drawing two halves one after another ends where the whole string ends.
        std::string s = k.text;
        // The text is split at size/2; for example, "Hello World" becomes "Hello" and " World".
        // Their widths must add up to the whole width within 2 pixels.
        std::string a = s.substr(0, s.size() / 2), b = s.substr(s.size() / 2);
        int wa = plat::MeasureText(f, a).width, wb = plat::MeasureText(f, b).width;
        EXPECT_NEAR(wa + wb, sz.width, 2) << k.text;
    }
    // Bold is wider; measuring from another thread gives the same numbers.
    plat::FontDesc n, b;
    // n keeps the default weight, and b differs from it only in weight 700.
    b.weight = 700;
    int wn = plat::MeasureText(plat::CreateFont(n), "Measure").width;
    int wbold = plat::MeasureText(plat::CreateFont(b), "Measure").width;
    EXPECT_GT(wbold, wn);
    int other = -1;
    // A font created and measured on another std::thread must give the same width as on the test
    // thread.
    std::thread t([&] { other = plat::MeasureText(plat::CreateFont(n), "Measure").width; });
    t.join();
    EXPECT_EQ(other, wn);
    plat::DestroyWindow(c);
}

TEST(Fonts, OpaqueTextFillsItsCellAndClipHolds) {
    plat::Handle c = plat::CreateCanvas(200, 40, Rgb(0, 0, 0));
    plat::FontId f = plat::CreateFont({});
    plat::Size sz = plat::MeasureText(f, "Cell");
    // The second colour in the style fills the whole measured cell, from (10,5) to (10+w-1,
    // 5+h-1); the first pixel past the width stays black.
    plat::DrawText(c, 10, 5, "Cell", f, {Rgb(255, 255, 255), Rgb(0, 0, 255)});
    EXPECT_EQ(plat::GetPixel(c, 10, 5), Rgb(0, 0, 255));
    EXPECT_EQ(plat::GetPixel(c, 10 + sz.width - 1, 5 + sz.height - 1), Rgb(0, 0, 255));
    EXPECT_EQ(plat::GetPixel(c, 10 + sz.width, 5), Rgb(0, 0, 0));
    plat::FillRect(c, {0, 0, 200, 40}, Rgb(0, 0, 0));
    // The third member is a clip rectangle ending at x=15: at x=14 the cell colour shows, and at
    // x=15 nothing is drawn.
    plat::TextStyle clipped{Rgb(255, 255, 255), Rgb(0, 255, 0), {0, 0, 15, 40}};
    plat::DrawText(c, 10, 5, "Cell", f, clipped);
    EXPECT_EQ(plat::GetPixel(c, 14, 6), Rgb(0, 255, 0));
    EXPECT_EQ(plat::GetPixel(c, 15, 6), Rgb(0, 0, 0));
    plat::DestroyWindow(c);
}

// Asking for a width 3 below the natural average (but at least 3) must give an average character
// width within 1 pixel of the width asked for.
TEST(Fonts, WidthAskedForNarrowsTheCharacters) {
    plat::FontDesc d;
    d.height = 18;
    d.cell_height = true;
    d.weight = 700;
    int natural = plat::GetTextMetrics(plat::CreateFont(d)).average_width;
    d.width = std::max(3, natural - 3);
    int narrow = plat::GetTextMetrics(plat::CreateFont(d)).average_width;
    EXPECT_NEAR(narrow, d.width, 1);
}
