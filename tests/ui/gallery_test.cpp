// The window gallery: one window with every control kind, rich text in
// colours and fonts, a gradient and bottom-up 24-bit bitmaps, rendered to
// ui_gallery.png (pvtest::ShotPath) and checked at known places.
#include <QImage>

#include <cstdio>

#include "fileio/bmp.h"
#include "support/test_support.h"
#include "ui_env.h"

namespace pvtest {
namespace {

using plat::Rgb;

constexpr int kW = 640, kH = 480;
constexpr int kBmpW = 96, kBmpH = 64;

// 24-bit bottom-up rows padded to 4 bytes: top-left red, top-right green,
// bottom-left blue, bottom-right yellow (as seen).
std::vector<uint8_t> Quadrants() {
    const int stride = (3 * kBmpW + 3) & ~3;
    std::vector<uint8_t> bits(size_t(stride) * kBmpH, 0);
    for (int row = 0; row < kBmpH; ++row) {
        const int y = kBmpH - 1 - row;  // memory row 0 is the bottom row
        for (int x = 0; x < kBmpW; ++x) {
            const bool top = y < kBmpH / 2, left = x < kBmpW / 2;
            uint8_t r = 0, g = 0, b = 0;
            if (top && left) r = 255;
            else if (top) g = 255;
            else if (left) b = 255;
            else r = g = 255;
            uint8_t* p = &bits[size_t(row) * stride + size_t(x) * 3];
            p[0] = b;
            p[1] = g;
            p[2] = r;
        }
    }
    return bits;
}

uint32_t Px(const std::vector<uint32_t>& px, int width, int x, int y) { return px[size_t(y) * width + size_t(x)]; }

int Channel(uint32_t rgb, int shift) { return int((rgb >> shift) & 255); }

using Gallery = UiTest;

TEST_F(Gallery, EveryControlRichTextGradientAndBitmapRendered) {
    TempDir tmp;
    ASSERT_EQ(mgr->AddFont("ProgramDefault", "Arial,14,normal +bold +italic"), 1);
    ASSERT_EQ(mgr->AddFont("BigFont", "Arial,24,bold"), 1);
    mgr->AddColor("DialogBoxText", Rgb(0, 0, 128));

    WindowId w = mgr->OpenWindow(root, 30, 30, kW, kH, "Sorvani gallery", "innersize asdialog nosizing");
    ASSERT_TRUE(w);
    mgr->SetAutoPresent(w, false);
    WindowId bar = mgr->AddMenu(w);
    WindowId file = mgr->AddMenu(w);
    WindowId view = mgr->AddMenu(w);
    mgr->AddMenuItem(file, "&Open File", 2001);
    mgr->AddMenuItem(file, "E&xit", 2004);
    mgr->AddMenuItem(view, "View &Fullscreen", 6001);
    mgr->AddMenuItem(bar, "&File", file, "popup position=0");
    mgr->AddMenuItem(bar, "&View", view, "popup position=0");
    ASSERT_EQ(mgr->AttachMenu(bar), 1);
    mgr->ClearWindow(w, Rgb(32, 48, 96), Rgb(160, 190, 230));

    // A panel of rich text.
    mgr->DrawRectangle(w, 10, 10, 310, 130, Rgb(250, 250, 245), Rgb(0, 0, 0));
    mgr->SetFont(w, "ProgramDefault");
    mgr->SetBackgroundMode(w, false);
    mgr->SetColors(w, Rgb(0, 0, 0), plat::kNoColor);
    mgr->SetTextOrigin(w, 18, 16);
    mgr->SetTextCursor(w, 0, 0);
    mgr->DrawRichText(w,
                      "{red}Red text{/} and {b}blue{/} and {g}green{/} {{braces}\n"
                      "{BigFont}Big Font{/} {italic}italic{/} {bold}bold{/}\n"
                      "{DialogBoxText}Dialog box text{/} {FG=Magenta}magenta{/}\n");
    mgr->SetTextOrigin(w, 0, 0);

    // A horizontal gradient swatch and a line.
    mgr->FillGradient(w, 340, 90, 280, 40, Rgb(255, 0, 0), Rgb(0, 0, 255), true);
    mgr->DrawLine(w, 340, 136, 620, 136, Rgb(255, 255, 255));

    // The same bottom-up picture drawn from memory and from a BMP file.
    const std::vector<uint8_t> bits = Quadrants();
    ASSERT_EQ(mgr->DrawPixels(w, 340, 10, kBmpW, kBmpH, bits.data()), 1);
    {
        pv::WorkImage img;
        img.Allocate(kBmpW, kBmpH);
        const int stride = (3 * kBmpW + 3) & ~3;
        for (int r = 0; r < kBmpH; ++r)
            for (int i = 0; i < 3 * kBmpW; ++i) img.Row(r)[i] = uint16_t(bits[size_t(r) * stride + i] * 256);
        pv::FileStatus st = pv::WriteBmpFile(tmp.File("quad.bmp"), img);
        ASSERT_TRUE(st.ok()) << st.code << " " << st.message;
    }
    ASSERT_EQ(mgr->DrawBitmapFile(w, tmp.File("quad.bmp"), 450, 10), 1);
    ASSERT_EQ(mgr->DrawPixelsStretched(w, 560, 10, 48, 32, bits.data(), kBmpW, kBmpH), 1);

    // Controls.
    WindowId themed = mgr->AddButton(w, 10, 150, 100, 30, "Themed", "");
    WindowId classic = mgr->AddButton(w, 120, 150, 100, 30, "Classic", "oldstyle");
    WindowId recessed = mgr->AddButton(w, 230, 150, 100, 30, "Recessed", "recessed oldstyle");
    WindowId syscheck = mgr->AddButton(w, 10, 190, 0, 0, "System check", "checkbox");
    WindowId oldcheck = mgr->AddButton(w, 10, 215, 0, 0, "Classic check", "oldstyle checkbox");
    WindowId oldradio = mgr->AddButton(w, 10, 240, 0, 0, "Classic radio", "oldstyle radiobutton");
    WindowId sysradio = mgr->AddButton(w, 10, 265, 0, 0, "System radio", "radiobutton");
    WindowId transparent = mgr->AddButton(w, 500, 420, 120, 34, "Transparent", "transparent=128 oldstyle");
    mgr->SetChecked(syscheck, true);
    mgr->SetChecked(oldcheck, true);
    mgr->SetChecked(oldradio, true);
    WindowId slider = mgr->AddSlider(w, 200, 190, 200, 28, "horz");
    WindowId vslider = mgr->AddSlider(w, 420, 150, 28, 120, "vert");
    WindowId hbar = mgr->AddScrollBar(w, 200, 230, 200, 16, "horz");
    WindowId vbar = mgr->AddScrollBar(w, 460, 150, 16, 120, "vert");
    mgr->SetSliderPosition(slider, 30);
    mgr->SetScrollPosition(hbar, 80);
    WindowId list = mgr->AddListBox(w, 10, 300, 150, 100, "sunken");
    for (const char* t : {"Portrait", "Landscape", "Square", "Panorama"}) mgr->AddListItem(list, t);
    WindowId combo = mgr->AddComboBox(w, 180, 300, 150, 26, "");
    for (const char* t : {"Letter", "A4", "Legal"}) mgr->AddComboItem(combo, t);
    WindowId edit = mgr->AddEditBox(w, 180, 340, 150, 24, "");
    mgr->SetEditText(edit, "Edit me");
    auto draw_cell = [](WindowId, const plat::Event& e) {
        if (e.type == plat::EventType::DrawRequest) {
            plat::Size s = plat::SurfaceSize(e.handle);
            plat::FillRect(e.handle, {0, 0, s.width, s.height}, Rgb(255, 0, 255));
            plat::FrameRect(e.handle, {0, 0, s.width, s.height}, Rgb(0, 0, 0), 2);
        }
        return -1;
    };
    WindowId cell = mgr->AddCell(w, 350, 300, 80, 60, "name=Swatch", draw_cell);
    for (WindowId id : {themed, classic, recessed, syscheck, oldcheck, oldradio, sysradio, transparent, slider,
                        vslider, hbar, vbar, list, combo, edit, cell})
        ASSERT_NE(id, 0);
    {
        // Draw the cell once by hand too, as a panel would.
        plat::Event e;
        e.type = plat::EventType::DrawRequest;
        e.handle = H(cell);
        draw_cell(cell, e);
        plat::Present(H(cell));
    }
    mgr->Present(w);
    Pump(50);

    const std::string png = pvtest::ShotPath("ui_gallery.png");
    std::remove(png.c_str());
    ASSERT_TRUE(plat::GrabWindowPng(H(w), png));
    ASSERT_EQ(mgr->SavePng(w, tmp.File("backbuffer.png")), 1);

    // The back buffer: gradient, bitmaps, rich text.
    const auto px = plat::ReadPixels(H(w));
    ASSERT_EQ(px.size(), size_t(kW) * kH);
    EXPECT_EQ(Px(px, kW, 630, 0), 0x203060u);                // gradient top
    EXPECT_GT(Channel(Px(px, kW, 630, 470), 0), 200);        // gradient bottom: light blue
    EXPECT_LT(Channel(Px(px, kW, 630, 240), 0), 200);
    EXPECT_GT(Channel(Px(px, kW, 630, 240), 0), 64);
    for (int x0 : {340, 450}) {
        SCOPED_TRACE(x0);
        EXPECT_EQ(Px(px, kW, x0 + 10, 10 + 10), 0xFF0000u);  // top-left: red (bottom-up rows honoured)
        EXPECT_EQ(Px(px, kW, x0 + 80, 10 + 10), 0x00FF00u);  // top-right: green
        EXPECT_EQ(Px(px, kW, x0 + 10, 10 + 54), 0x0000FFu);  // bottom-left: blue
        EXPECT_EQ(Px(px, kW, x0 + 80, 10 + 54), 0xFFFF00u);  // bottom-right: yellow
    }
    EXPECT_EQ(Px(px, kW, 565, 15), 0xFF0000u);                // the stretched copy
    EXPECT_EQ(Px(px, kW, 600, 38), 0xFFFF00u);
    EXPECT_GT(Channel(Px(px, kW, 345, 110), 16), 200);       // swatch: red at the left ...
    EXPECT_GT(Channel(Px(px, kW, 615, 110), 0), 200);        // ... blue at the right
    EXPECT_EQ(Px(px, kW, 500, 136), 0xFFFFFFu);
    EXPECT_EQ(Px(px, kW, 10, 10), 0x000000u);                 // the panel's edge
    EXPECT_EQ(Px(px, kW, 300, 120), 0xFAFAF5u);               // the panel's inside
    // Text is smoothed: count pixels by the hue they lean to.
    int red = 0, blue = 0, green = 0, navy = 0, magenta = 0;
    for (int y = 12; y < 138; ++y)
        for (int x = 12; x < 318; ++x) {
            const uint32_t p = Px(px, kW, x, y);
            const int r = Channel(p, 16), g = Channel(p, 8), b = Channel(p, 0);
            red += r > 200 && g < 120 && b < 120;
            blue += b > 200 && r < 120 && g < 120;
            green += g > 200 && r < 120 && b < 120;
            navy += b > 90 && b < 180 && r < 60 && g < 60;
            magenta += r > 200 && b > 200 && g < 120;
        }
    EXPECT_GT(red, 20);
    EXPECT_GT(blue, 15);
    EXPECT_GT(green, 15);
    EXPECT_GT(navy, 20);
    EXPECT_GT(magenta, 20);
    // Lines are as high as their tallest font: nothing of the third line
    // reaches into the big line above it.
    int big_bottom = 0, third_top = kH;
    for (int y = 12; y < 138; ++y)
        for (int x = 12; x < 318; ++x) {
            const uint32_t p = Px(px, kW, x, y);
            if (x < 120 && Channel(p, 16) < 60 && Channel(p, 8) < 60 && Channel(p, 0) < 60) big_bottom = std::max(big_bottom, y);
            if (Channel(p, 0) >= 100 && Channel(p, 0) <= 160 && Channel(p, 16) < 40 && Channel(p, 8) < 40)
                third_top = std::min(third_top, y);  // the navy "Dialog box text"
        }
    EXPECT_LT(big_bottom, third_top);

    // The grabbed window as the screen shows it: controls included.
    QImage grab(QString::fromStdString(png));
    ASSERT_FALSE(grab.isNull());
    ASSERT_EQ(grab.width(), kW);  // the offscreen platform draws no frame ...
    ASSERT_GT(grab.height(), kH + 10);  // ... but the menu bar sits above the client area
    const int oy = grab.height() - kH;
    auto at = [&](int x, int y) { return grab.pixel(x, oy + y) & 0xFFFFFFu; };
    EXPECT_EQ(at(345 + 5, 10 + 10), 0xFF0000u);
    EXPECT_EQ(at(390, 330), 0xFF00FFu);                       // the owner-drawn cell
    EXPECT_EQ(at(350, 300), 0x000000u);                       // its frame
    EXPECT_EQ(at(120, 150), 0xFFFFFFu);                       // classic bevel: white top-left ...
    EXPECT_EQ(at(120 + 99, 150 + 29), 0x404040u);             // ... dark gray bottom-right
    EXPECT_EQ(at(10, 150), 0xADADADu);                        // themed border
    EXPECT_GT(Channel(at(20, 152), 0), 235);                  // themed face: a light gradient ...
    EXPECT_LT(Channel(at(20, 177), 0), Channel(at(20, 152), 0));  // ... darker at the bottom
    // Classic check box: the check mark is drawn inside the white box.
    int marks = 0;
    for (int y = 215; y < 240; ++y)
        for (int x = 10; x < 23; ++x) marks += at(x, y) == 0x000000u;
    EXPECT_GT(marks, 6);
    // The transparent button shows the gradient through its face.
    const uint32_t t = at(505, 422);
    EXPECT_NE(t, 0xF0F0F0u);
    EXPECT_LT(Channel(t, 16), 240);
}

}  // namespace
}  // namespace pvtest
