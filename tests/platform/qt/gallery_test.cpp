// A window with the drawing and controls the window library uses, rendered
// to a picture for people to look at (platform_gallery.png, pvtest::ShotPath), and the
// timings of the layer (disabled by default; run by hand with
// --gtest_also_run_disabled_tests --gtest_filter='*Bench*').

#include <QtGui/QImage>

#include <chrono>
#include <cstdio>

#include "ui_env.h"
#include "support/test_support.h"

namespace plat = pv::platform;
using plat::Rgb;

// Builds one window holding every kind of drawing and control the layer offers, then grabs it to a
// PNG and checks that the file loads back.
TEST(Gallery, WindowWithDrawingAndControls) {
    plat::WindowSpec s;
    s.width = 560;
    s.height = 360;
    // With client_size set, 560x360 is the drawing area, so the gradient below covers it exactly.
    s.client_size = true;
    s.title = "Platform gallery";
    plat::Handle w = plat::CreateWindow(s);
    ASSERT_NE(w, 0u);
    plat::Handle bar = plat::GetMenuBar(w);
    plat::Handle file = plat::CreatePopupMenu();
    plat::AppendMenuItem(file, "&Open", 1);
    plat::AppendSubMenu(bar, "&File", file);
    plat::Handle edit = plat::CreatePopupMenu();
    plat::AppendMenuItem(edit, "&Undo", 2);
    plat::AppendSubMenu(bar, "&Edit", edit);

    // Everything after this draws over the gradient, so the order of the calls is the order of the
    // layers.
    plat::FillGradient(w, {0, 0, 560, 360}, Rgb(0, 0, 96), Rgb(40, 60, 160));
    plat::DrawRectangle(w, {20, 20, 160, 100}, Rgb(255, 255, 128), Rgb(255, 0, 0), 3);
    plat::DrawLine(w, 20, 140, 180, 200, Rgb(0, 255, 255));
    plat::DrawLine(w, 20, 200, 180, 140, Rgb(255, 0, 255), 4);
    // The blended rectangle at 100..220 by 60..120 overlaps the bordered rectangle at 20..180 by
    // 20..120, so it is seen over both that rectangle and the gradient.
    plat::BlendRect(w, {100, 60, 120, 60}, Rgb(255, 255, 255), 96);
    // A bottom-up picture: red at the top, blue at the bottom, a green diagonal.
    const int pw = 96, ph = 64, stride = (3 * pw + 3) & ~3;
    // The stride rounds 3 * pw up to a multiple of 4. Here it is 288, which already is one; a
    // width of 13 would give 39 rounded up to 40.
    std::vector<uint8_t> pic(size_t(stride) * ph);
    for (int y = 0; y < ph; ++y)
        for (int x = 0; x < pw; ++x) {
            // Row y is stored at buffer row ph - 1 - y, so y = 0 lands in the last stored row, as
            // a bottom-up picture needs.
            uint8_t* p = &pic[size_t(ph - 1 - y) * stride + 3 * x];  // picture row y
            // Bytes are in B, G, R order. Blue runs from 0 at y = 0 to 255 * 63 / 64 = 251 at y =
            // 63, and red runs the other way, from 255 down to 4.
            p[0] = uint8_t(255 * y / ph);
            p[2] = uint8_t(255 - 255 * y / ph);
            // Integer division puts one or two green pixels on each row: x = 0 and 1 give y = 0, x
            // = 2 gives 1, x = 3 and 4 give 2, up to x = 95, which gives 63.
            p[1] = (x * ph / pw == y) ? 255 : 0;
        }
    plat::DrawBgr24(w, 200, 20, {pic.data(), pw, ph, stride, false});
    // The destination of 192x128 is twice the 96x64 source rectangle on each side, with the whole
    // picture as the source.
    plat::StretchBgr24(w, {310, 20, 192, 128}, {pic.data(), pw, ph, stride, false}, {0, 0, pw, ph}, true);

    plat::FontDesc big;
    big.height = 24;
    big.weight = 700;
    plat::FontDesc ital;
    ital.height = 16;
    ital.italic = true;
    ital.underline = true;
    plat::DrawText(w, 20, 220, "Adjust Border Width", plat::CreateFont(big), {Rgb(255, 0, 0)});
    plat::DrawText(w, 20, 250, "Italic underlined, opaque cell", plat::CreateFont(ital),
                   {Rgb(0, 0, 0), Rgb(200, 200, 200)});
    // The box is measured with the same font description and string, and framed at the text's
    // origin, so the yellow outline shows how well the measured size fits the drawn text.
    plat::Size m = plat::MeasureText(plat::CreateFont(big), "Adjust Border Width");
    plat::FrameRect(w, {20, 220, m.width, m.height}, Rgb(255, 255, 0));

    // Fills in the fields every control shares. Only a ScrollBar is made vertical, and the new
    // control's handle is returned.
    auto add = [&](plat::ControlKind k, int x, int y, int cw, int ch, const char* text) {
        plat::ControlSpec c;
        c.kind = k;
        c.parent = w;
        c.x = x;
        c.y = y;
        c.width = cw;
        c.height = ch;
        c.text = text;
        c.vertical = k == plat::ControlKind::ScrollBar;
        return plat::CreateControl(c);
    };
    add(plat::ControlKind::PushButton, 310, 170, 90, 28, "Accept");
    plat::Handle cb = add(plat::ControlKind::CheckBox, 410, 170, 120, 24, "Show grid");
    plat::SetChecked(cb, true);
    add(plat::ControlKind::RadioButton, 410, 196, 120, 24, "Portrait");
    plat::Handle ed = add(plat::ControlKind::Edit, 310, 205, 90, 24, "100");
    (void)ed;
    plat::Handle lb = add(plat::ControlKind::ListBox, 310, 240, 110, 80, "");
    for (const char* t : {"Levels", "Curves", "Sharpen", "Resize"}) plat::AddItem(lb, t);
    plat::SetSelection(lb, 1);
    plat::Handle co = add(plat::ControlKind::ComboBox, 430, 240, 110, 26, "");
    for (const char* t : {"JPEG", "TIFF"}) plat::AddItem(co, t);
    plat::Handle sl = add(plat::ControlKind::Slider, 430, 280, 110, 24, "");
    plat::SetPosition(sl, 70);
    // At x = 536 and 16 wide, the scroll bar ends at 552, inside the 560-wide client area. It runs
    // from y = 170 to 320, inside 360.
    add(plat::ControlKind::ScrollBar, 536, 170, 16, 150, "");
    add(plat::ControlKind::Static, 20, 290, 200, 22, "Static label text");

    plat::PresentNow(w);
    // Lets the queued present and other UI work run before the window is grabbed.
    pvtest::Pump(20);
    ASSERT_TRUE(plat::GrabWindowPng(w, pvtest::ShotPath("platform_gallery.png")));
    // Loading the written file back checks that it is a readable image, not just that a file
    // exists.
    QImage img(pvtest::ShotPath("platform_gallery.png").c_str());
    EXPECT_FALSE(img.isNull());
    plat::DestroyWindow(w);
    pvtest::Pump(5);
}

namespace {
// Converts a steady_clock duration to microseconds as a double, keeping the fraction.
double Micros(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}
}  // namespace

TEST(Bench, DISABLED_RunOnUiRoundTripAndBitmapToScreen) {
    const int kCalls = 20000;
    double per_call = 0;
    // The lambda runs on a worker thread, so each RunOnUi is a real hop to the UI thread and back.
    // The first 200 calls are not timed.
    plat::RunWithWorker([&] {
        for (int i = 0; i < 200; ++i) plat::RunOnUi([] {});
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kCalls; ++i) plat::RunOnUi([] {});
        per_call = Micros(std::chrono::steady_clock::now() - t0) / kCalls;
    });
    std::printf("RunOnUi round trip: %.2f us\n", per_call);

    // 3 * 1600 = 4800 is already a multiple of 4, so the stride is 4800 and the buffer holds
    // 4,800,000 bytes.
    const int W = 1600, H = 1000, stride = (3 * W + 3) & ~3;
    std::vector<uint8_t> pic(size_t(stride) * H);
    // Keeps bits 24 to 31 of each index times the constant, so neighbouring bytes differ and the
    // picture is not one flat colour.
    for (size_t i = 0; i < pic.size(); ++i) pic[i] = uint8_t(i * 2654435761u >> 24);
    plat::Handle w = pvtest::MakeWindow(W, H);
    plat::Bgr24View v{pic.data(), W, H, stride, false};
    const int kFrames = 50;
    double draw = 0, present = 0, stretch = 0;
    plat::RunWithWorker([&] {
        // Each frame times three stages back to back, and every stage is measured between two
        // consecutive timestamps.
        for (int i = 0; i < kFrames; ++i) {
            auto t0 = std::chrono::steady_clock::now();
            plat::DrawBgr24(w, 0, 0, v);
            auto t1 = std::chrono::steady_clock::now();
            plat::PresentNow(w);
            auto t2 = std::chrono::steady_clock::now();
            // The source is the top-left 800x500 quarter of the picture, stretched over the whole
            // 1600x1000 window.
            plat::StretchBgr24(w, {0, 0, W, H}, v, {0, 0, W / 2, H / 2});
            auto t3 = std::chrono::steady_clock::now();
            draw += Micros(t1 - t0);
            present += Micros(t2 - t1);
            stretch += Micros(t3 - t2);
        }
    });
    // The sums are in microseconds. Dividing by the frame count and by 1000 gives the average in
    // milliseconds per frame.
    std::printf("1600x1000 24-bit into back buffer: %.2f ms\n", draw / kFrames / 1000);
    std::printf("present to screen (blocking repaint): %.2f ms\n", present / kFrames / 1000);
    std::printf("draw + present: %.2f ms\n", (draw + present) / kFrames / 1000);
    std::printf("stretch 800x500 -> 1600x1000 nearest: %.2f ms\n", stretch / kFrames / 1000);
    // The average of draw plus present for each frame must stay below 16 ms for the test to pass.
    EXPECT_LT((draw + present) / kFrames / 1000, 16.0);
    plat::DestroyWindow(w);
    pvtest::Pump(5);
}
