#include "print/print_layout.h"

#include <gtest/gtest.h>

namespace pv {
namespace {

// A letter-size printer at 300 dots per inch that cannot print the outer
// quarter inch of the sheet.
PrinterGeometry FakeLetterPrinter(bool portrait = true) {
    PrinterGeometry p;
    p.dpi_x = p.dpi_y = 300;
    p.physical_width = portrait ? 2550 : 3300;
    p.physical_height = portrait ? 3300 : 2550;
    p.printable_left = p.printable_top = 75;
    p.printable_width = p.physical_width - 150;
    p.printable_height = p.physical_height - 150;
    return p;
}

TEST(PrintLayout, PlacementsPutThePictureAtTheirCornerOrCentre) {
    PrintLayout l(3000, 2000, 300);
    l.SetPaper({8.5, 11});
    l.TypeWidth("4");
    ASSERT_EQ(l.HeightText(), "2.667");
    const PrinterGeometry p = FakeLetterPrinter();
    struct Case {
        int placement;
        PrintRect at;
    } cases[] = {
        {0, {225, 225, 1200, 800}},    // a 1 inch margin less the 1/4 inch the printer cannot print
        {4, {600, 1175, 1200, 800}},   // centred in what the margins leave
        {8, {975, 2125, 1200, 800}},   // right and bottom edges 225 dots inside the printable area
        {2, {975, 225, 1200, 800}},
        {6, {225, 2125, 1200, 800}},
    };
    for (const Case& c : cases) {
        l.SetPlacement(c.placement);
        EXPECT_EQ(l.PlaceOnPage(p), c.at) << "placement " << c.placement;
    }
}

TEST(PrintLayout, MarginsAreMeasuredAgainstThePrintableArea) {
    PrintLayout l(1000, 1000, 300);
    l.SetPaper({8.5, 11});
    l.TypeWidth("2");
    l.SetPlacement(0);
    const PrinterGeometry p = FakeLetterPrinter();
    // Index: 1", 3/4", 1/2", 1/4", 0": the part the printer cannot print is
    // already margin; nothing goes below the printable area's edge.
    const int expected[] = {225, 150, 75, 0, 0};
    for (int i = 0; i < 5; ++i) {
        l.SetMarginIndex(i);
        const PrintRect r = l.PlaceOnPage(p);
        EXPECT_EQ(r.x, expected[i]) << "margin " << i;
        EXPECT_EQ(r.y, expected[i]) << "margin " << i;
    }
    // A printer whose unprintable border differs per side.
    PrinterGeometry odd = p;
    odd.printable_left = 30;      // 0.1 inch
    odd.printable_width = 2400;   // right border 120 dots = 0.4 inch
    l.SetMarginIndex(0);
    l.SetPlacement(2);
    EXPECT_EQ(l.PlaceOnPage(odd).x, 2400 - 180 - 600);
    l.SetPlacement(0);
    EXPECT_EQ(l.PlaceOnPage(odd).x, 270);
}

TEST(PrintLayout, TypedSizesFollowTheProportionsAndThePage) {
    PrintLayout l(3000, 2000, 300);
    l.SetPaper({8.5, 11});
    l.TypeWidth("0");  // 0 or less is one inch
    EXPECT_DOUBLE_EQ(l.printed_width(), 1.0);
    EXPECT_EQ(l.HeightText(), "0.667");
    l.TypeHeight("0.0");
    EXPECT_DOUBLE_EQ(l.printed_height(), 1.0);
    EXPECT_EQ(l.WidthText(), "1.5");
    l.TypeWidth("20");  // wider than the page less two margins
    EXPECT_DOUBLE_EQ(l.printed_width(), 6.5);
    EXPECT_EQ(l.HeightText(), "4.333");
    l.TypeHeight("30");  // taller: the height is limited, then the width follows
    EXPECT_DOUBLE_EQ(l.printed_width(), 6.5);
    // Unreadable or empty text leaves the size alone.
    l.TypeWidth("2");
    l.TypeWidth("");
    l.TypeWidth("1.2.3");
    EXPECT_DOUBLE_EQ(l.printed_width(), 2.0);
    // Centimetres.
    l.SetUnit(PrintUnit::kCentimetres);
    l.TypeWidth("5.08");
    EXPECT_NEAR(l.printed_width(), 2.0, 1e-9);
    EXPECT_EQ(l.WidthText(), "5.08");
    EXPECT_EQ(l.HeightText(), "3.387");
}

TEST(PrintLayout, ResolutionFollowsThePrintedWidth) {
    PrintLayout l(3000, 2000, 72);
    l.SetPaper({11, 17});
    l.SetMarginIndex(4);
    l.TypeWidth("10");
    EXPECT_EQ(l.ResolutionText(), "300");
    l.SetUnit(PrintUnit::kCentimetres);
    EXPECT_EQ(l.ResolutionText(), "118");
    EXPECT_EQ(l.InformationLine(),
              "{LightBlue}Current Paper Size:{/} 27.94 {LightBlue}cm{/} {LightBlue}x {/}43.18 {LightBlue}cm{/}"
              "     {LightBlue}Image DPI:{/} 118 {LightBlue}pixels/cm{/}");
    PrintLayout small(100, 100, 72);
    small.SetPaper({8.5, 11});
    small.SetMarginIndex(3);
    small.TypeWidth("8");
    EXPECT_EQ(small.ResolutionText(), "12.5");
    EXPECT_EQ(small.InformationLine(),
              "{LightBlue}Current Paper Size:{/} 8.50 \" {LightBlue}x {/}11.00 \"     {LightBlue}Image DPI:{/} 12.5"
              " {LightBlue}pixels/inch{/}");
}

TEST(PrintLayout, OrientationMarginFitAndReset) {
    // 300 ppi, 3 x 2 inches: it starts at its own size.
    PrintLayout l(900, 600, 300);
    l.SetPaper({8.5, 11});
    EXPECT_EQ(l.WidthText(), "3");
    // A picture larger than the page starts fitted.
    PrintLayout big(6000, 4000, 72);
    big.SetPaper({8.5, 11});
    EXPECT_DOUBLE_EQ(big.printed_width(), 6.5);
    // Landscape: the picture may grow to the long side.
    big.SetPortrait(false);
    EXPECT_DOUBLE_EQ(big.printed_width(), 6.5);
    big.FitToPage();
    EXPECT_NEAR(big.printed_width(), 9.0, 1e-9);  // 11 x 8.5 less the margins: the width meets it first
    EXPECT_NEAR(big.printed_height(), 6.0, 1e-9);
    // Back to portrait: no longer fits, so it is fitted again.
    big.SetPortrait(true);
    EXPECT_DOUBLE_EQ(big.printed_width(), 6.5);
    // A smaller margin keeps the size; a larger one refits.
    big.SetMarginIndex(4);
    big.FitToPage();
    EXPECT_DOUBLE_EQ(big.printed_width(), 8.5);
    big.SetMarginIndex(0);
    EXPECT_DOUBLE_EQ(big.printed_width(), 6.5);
    big.SetPlacement(7);
    big.SetUnit(PrintUnit::kCentimetres);
    big.SetPortrait(false);
    big.Reset();
    EXPECT_TRUE(big.portrait());
    EXPECT_EQ(big.placement(), 4);
    EXPECT_EQ(big.margin_index(), 0);
    EXPECT_EQ(big.unit(), PrintUnit::kInches);
    EXPECT_DOUBLE_EQ(big.printed_width(), 6.5);
    // A new paper scales the printed size with the page.
    big.SetPaper({8.5 * 2 - 2, 11 * 2 - 2});  // usable area twice as large
    EXPECT_DOUBLE_EQ(big.printed_width(), 13.0);
}

TEST(PrintLayout, PaperSizesFromTheSettings) {
    struct Case {
        PaperReport paper;
        double width, height;
    } cases[] = {
        {{true, 8.27, 11.69, 0, 0}, 8.27, 11.69},      // A4, standard size
        {{true, 8.5, 14, 0, 0}, 8.5, 14},               // legal
        {{false, 0, 0, 2159, 2794}, 8.5, 11},           // user size: tenths of a millimetre
        {{false, 0, 0, 2276, 2565}, 9, 10.098425},      // 8.96 rounds up, 10.098 stays
        {{false, 0, 0, 2164, 2791}, 8.5, 11},           // 8.52 is half-way, 10.988 rounds up
        {{false, 0, 0, 2034, 2786}, 8, 10.968504},      // 8.008 drops, 10.969 stays
        {{false, 0, 0, 20, 2794}, 8.5, 11},             // below a tenth of an inch
        {{true, 0, 0, 0, 0}, 8.5, 11},
    };
    for (const Case& c : cases) {
        const PaperInches p = PaperSizeInches(c.paper);
        EXPECT_NEAR(p.width, c.width, 1e-6) << c.paper.width_tenth_mm;
        EXPECT_NEAR(p.height, c.height, 1e-6) << c.paper.length_tenth_mm;
    }
}

TEST(PrintLayout, PagePreviewShowsThePictureAtItsPlace) {
    WorkImage8 red;
    red.Allocate(30, 20);
    for (int r = 0; r < 20; ++r)
        for (int c = 0; c < 30; ++c) red.Row(r)[3 * c + 2] = 255;
    PrintLayout l(30, 20, 10);  // 3 x 2 inches
    l.SetPaper({8, 10});
    l.SetPlacement(0);
    const int w = 108, h = 108;  // 10 px an inch: sheet 80 x 100 at (14, 4)
    const std::vector<uint8_t> bits = DrawPagePreview(l, red, w, h);
    const size_t stride = (w * 3 + 3) & ~3;
    auto at = [&](int x, int y_top) { return bits.data() + size_t(h - 1 - y_top) * stride + size_t(x) * 3; };
    EXPECT_EQ(at(14 + 10 + 5, 4 + 10 + 5)[2], 255);  // inside the picture
    EXPECT_EQ(at(14 + 10 + 5, 4 + 10 + 5)[0], 0);
    EXPECT_EQ(at(14 + 60, 4 + 60)[0], 255);          // white sheet
    EXPECT_EQ(at(2, 2)[0], 0x40);                     // outside the sheet
}

}  // namespace
}  // namespace pv
