/*
 * Builds an in-memory theme store for the tests from colours and sizes that are known in advance.
 * MakeBmp renders a per-pixel colour function into a 24-bit bottom-up BMP byte image.
 * SyntheticTheme fills a ThemeSource with such pictures under their key names, plus number and
 * font texts. ThemeSource::Build packs everything through StoreWriter, and LoadSyntheticTheme
 * opens the result and runs the theme loader on it. Bitmaps sit in a map, so a repeated key
 * replaces the earlier picture; texts are a list kept in insertion order.
 */
#include "theme_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <gtest/gtest.h>

#include "data/store_writer.h"

namespace pvtest {

using pv::platform::Color;
using pv::platform::Rgb;

std::vector<uint8_t> MakeBmp(int width, int height, const BitmapFn& fn) {
    // Each row is 3 bytes per pixel rounded up to a multiple of 4. For example, width 3 gives 9
    // bytes padded to 12, and width 1 gives 3 bytes padded to 4.
    const int stride = (3 * width + 3) & ~3;
    const uint32_t pixels = uint32_t(stride) * uint32_t(height);
    // 54 is the 14-byte file header plus the 40-byte info header. The buffer is zero-filled, so
    // fields never written here (compression at 30, colour counts) read 0.
    std::vector<uint8_t> f(54 + pixels, 0);
    // Writes v little-endian, lowest byte first, as the BMP headers require.
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) f[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    // The header fields are written at fixed offsets: file size at 2, pixel data offset at 10,
    // info header size at 14, width and height at 18 and 22, one plane at 26, 24 bits per pixel at
    // 28 and the pixel byte count at 34.
    f[0] = 'B';
    f[1] = 'M';
    put32(2, uint32_t(f.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(width));
    put32(22, uint32_t(height));
    f[26] = 1;
    f[28] = 24;
    put32(34, pixels);
    for (int y = 0; y < height; ++y) {
        // Rows are stored bottom-up, so y = 0 (the top as seen) goes to the last row in the file.
        // With height 2, y = 0 lands at 54 + stride.
        uint8_t* row = &f[54 + size_t(height - 1 - y) * size_t(stride)];
        for (int x = 0; x < width; ++x) {
            const Color c = fn(x, y);
            // Pixels are stored in blue, green, red byte order.
            row[x * 3] = uint8_t(pv::platform::BlueOf(c));
            row[x * 3 + 1] = uint8_t(pv::platform::GreenOf(c));
            row[x * 3 + 2] = uint8_t(pv::platform::RedOf(c));
        }
    }
    return f;
}

std::vector<uint8_t> SolidBmp(int width, int height, Color c) {
    return MakeBmp(width, height, [c](int, int) { return c; });
}

std::vector<uint8_t> ThemeSource::Build() const {
    pv::StoreWriter w;
    // Each bitmap goes in both as a member holding its bytes and as a text entry whose value is
    // its own key. The map visits the bitmaps in key order, and the plain texts follow after all
    // of them.
    for (const auto& [key, bytes] : bitmaps) {
        w.AddMember(key, bytes);
        w.AddText(key, key);
    }
    for (const auto& [key, value] : texts) w.AddText(key, value);
    return w.Build();
}

namespace {

// Adds delta to each channel and clamps the result to 0..255. For example, Shade(Rgb(90, 130,
// 200), -60) gives Rgb(30, 70, 140), and Shade(kHandleColor, -30) gives Rgb(220, 170, 0).
Color Shade(Color c, int delta) {
    auto ch = [&](int v) { return std::clamp(v + delta, 0, 255); };
    return Rgb(ch(pv::platform::RedOf(c)), ch(pv::platform::GreenOf(c)), ch(pv::platform::BlueOf(c)));
}

// A vertical gradient strip piece for buttons, with rounded ends when `end`
// is -1 (left) or 1 (right).
std::vector<uint8_t> PlatePiece(int width, int height, Color top, Color bottom, int end) {
    return MakeBmp(width, height, [=](int x, int y) {
        // t runs from 0 on the top row to 1 on the bottom row. With kPlateHeight 24, row 23 takes
        // exactly the bottom colour; mix truncates toward zero.
        const double t = double(y) / (height - 1);
        auto mix = [&](int a, int b) { return int(a + (b - a) * t); };
        Color c = Rgb(mix(pv::platform::RedOf(top), pv::platform::RedOf(bottom)),
                      mix(pv::platform::GreenOf(top), pv::platform::GreenOf(bottom)),
                      mix(pv::platform::BlueOf(top), pv::platform::BlueOf(bottom)));
        const bool edge_row = y == 0 || y == height - 1;
        bool edge = edge_row;
        if (end == -1) edge = edge || x == 0;
        if (end == 1) edge = edge || x == width - 1;
        // A 2x2 block at each corner of a rounded end shows the panel background. With height 24
        // these are rows 0–1 and 22–23, at x 0–1 for a left end or the last two columns for a
        // right end.
        const bool corner = (end != 0) && (y < 2 || y > height - 3) && ((end == -1 && x < 2) || (end == 1 && x > width - 3));
        if (corner) return kPanelBackground;
        // The remaining edge pixels form a dark outline; a strip piece (end 0) gets one only on
        // its top and bottom rows.
        return edge ? Rgb(30, 40, 70) : c;
    });
}

}  // namespace

ThemeSource SyntheticTheme() {
    ThemeSource t;
    auto bmp = [&](const std::string& key, std::vector<uint8_t> bytes) { t.bitmaps[key] = std::move(bytes); };
    auto num = [&](const std::string& key, int v) { t.texts.emplace_back(key, std::to_string(v)); };
    auto text = [&](const std::string& key, const std::string& v) { t.texts.emplace_back(key, v); };

    for (const char* piece : {"UPPERLEFT", "UPPERRIGHT", "UPPERSTRIP", "MIDDLELEFT", "MIDDLERIGHT", "LOWERLEFT",
                              "LOWERRIGHT", "LOWERSTRIP", "TOPLEFT", "TOPRIGHT", "TOPSTRIP"}) {
        bmp(std::string("CONTROLTHEMEWINDOW:") + piece, SolidBmp(8, 8, Rgb(60, 70, 90)));
        // rfind with position 0 tests for a "TOP" prefix, so the rail frame gets no TOP pieces and
        // its top strip loads empty.
        if (std::string(piece).rfind("TOP", 0) != 0) bmp(std::string("RAILTHEMEWINDOW:") + piece, SolidBmp(8, 8, Rgb(50, 50, 60)));
    }
    // The middle sample: only its first pixel (the bottom-left one as stored) counts.
    bmp("CONTROLTHEMEWINDOW:MIDDLESAMPLE",
        MakeBmp(4, 4, [](int x, int y) { return (x == 0 && y == 3) ? kPanelBackground : Rgb(1, 2, 3); }));
    bmp("RAILTHEMEWINDOW:MIDDLESAMPLE", SolidBmp(4, 4, Rgb(70, 70, 80)));

    // Slider handle: a knob; the mask shows the track at the four corners.
    auto knob_mask = [](int x, int y) {
        // The mask is white only on the four corner pixels.
        const bool corner = (x == 0 || x == kHandleWidth - 1) && (y == 0 || y == kHandleHeight - 1);
        return corner ? Rgb(255, 255, 255) : Rgb(0, 0, 0);
    };
    auto knob = [](Color c) {
        return MakeBmp(kHandleWidth, kHandleHeight, [c](int x, int y) {
            const bool border = x == 0 || y == 0 || x == kHandleWidth - 1 || y == kHandleHeight - 1;
            // The border is darkened by 90 and the lower half by 30. With kHandleHeight 17, rows
            // 1–7 keep the plain colour, which the test reads at Pixel(5, 3).
            return border ? Shade(c, -90) : (y < kHandleHeight / 2 ? c : Shade(c, -30));
        });
    };
    bmp("CONTROLTHEMESLIDER:HANDLEBASE", knob(kHandleColor));
    bmp("CONTROLTHEMESLIDER:HANDLEHIGHBASE", knob(Rgb(255, 240, 120)));
    bmp("CONTROLTHEMESLIDER:HANDLEMASK", MakeBmp(kHandleWidth, kHandleHeight, knob_mask));
    bmp("CONTROLTHEMESLIDER:HANDLEHIGHMASK", MakeBmp(kHandleWidth, kHandleHeight, knob_mask));
    num("CONTROLTHEMESLIDER:HANDLETARGETZONEX", 15);

    // Track styles: a plate with a groove along the centre line.
    const auto track = MakeBmp(kTrackPictureWidth, kTrackPictureHeight, [](int x, int y) {
        // With the header values, the groove spans x 8 through 211. Row 22 is dark, rows 23–25 are
        // mid-tone and row 26 is a highlight; everything else is kTrackColor.
        if (x >= kTrackZeroX - 2 && x < kTrackZeroX + kTrackWidth + 2) {
            if (y == kTrackZeroY - 2) return Rgb(15, 20, 30);
            if (y >= kTrackZeroY - 1 && y <= kTrackZeroY + 1) return Rgb(110, 130, 170);
            if (y == kTrackZeroY + 2) return Rgb(160, 180, 220);
        }
        return kTrackColor;
    });
    // All 34 track styles share one picture and the same numbers.
    for (int s = 0; s < 34; ++s) {
        const std::string k = "CONTROLTHEMESLIDER:TRACK" + std::to_string(s) + ":";
        bmp(k + "CLIENTBASE", track);
        num(k + "ZEROX", kTrackZeroX);
        num(k + "ZEROY", kTrackZeroY);
        num(k + "SLIDERWIDTH", kTrackWidth);
        num(k + "WINDOWOFFSETX", 0);
        num(k + "WINDOWOFFSETY", 0);
        num(k + "THEMEWINDOWBACKGROUND", 1);
    }

    // Check styles: boxes 0-14, round marks 15-25.
    for (int s = 0; s < 26; ++s) {
        const bool radio = s >= 15;
        auto mark = [radio](bool checked, bool high) {
            return MakeBmp(kCheckSize, kCheckSize, [=](int x, int y) {
                // The centre of the 14-pixel square is 6.5. A radio mark has panel background
                // outside radius 6.8, an outline ring from 5.6 to 6.8, and a dot inside 3.2 when
                // checked.
                const double cx = x - 6.5, cy = y - 6.5, d = std::sqrt(cx * cx + cy * cy);
                const Color inside = high ? Rgb(215, 230, 255) : Rgb(255, 255, 255);
                if (radio) {
                    if (d > 6.8) return kPanelBackground;
                    if (d > 5.6) return Rgb(30, 40, 70);
                    if (checked && d < 3.2) return Rgb(20, 60, 160);
                    return inside;
                }
                if (x == 0 || y == 0 || x == kCheckSize - 1 || y == kCheckSize - 1) return Rgb(30, 40, 70);
                // The cross uses two diagonals within the square x, y 3..10: x − y near 0, and x +
                // y near 13.
                if (checked && x >= 3 && x <= 10 && y >= 3 && y <= 10 && (std::abs(x - y) <= 1 || std::abs(x + y - 13) <= 1))
                    return Rgb(20, 60, 160);
                return inside;
            });
        };
        const std::string k = "CONTROLTHEMECHECKBOX:STYLE" + std::to_string(s) + ":";
        bmp(k + "BASENORMAL", mark(false, false));
        bmp(k + "BASENORMALHIGH", mark(false, true));
        bmp(k + "BASECHECKED", mark(true, false));
        bmp(k + "BASECHECKEDHIGH", mark(true, true));
    }

    // Push-button plates.
    for (int f : {0, 1, 5, 34}) {
        const std::string k = "CONTROLTHEMEBUTTON:PLATE" + std::to_string(f) + ":";
        const Color top = f == 0 ? Rgb(90, 130, 200) : Rgb(120, 120, 140), bottom = Shade(top, -60);
        const std::pair<const char*, int> states[] = {{"NORMAL", 0}, {"HIGH", 35}, {"PRESSED", -35}};
        // Each state shifts both gradient ends by d: +35 for HIGH and −35 for PRESSED.
        for (const auto& [state, d] : states) {
            // The ends are 6 pixels wide with rounded corners, and the strip between them is 1
            // pixel wide.
            bmp(k + "BASE:LEFT" + state, PlatePiece(6, kPlateHeight, Shade(top, d), Shade(bottom, d), -1));
            bmp(k + "BASE:STRIP" + state, PlatePiece(1, kPlateHeight, Shade(top, d), Shade(bottom, d), 0));
            bmp(k + "BASE:RIGHT" + state, PlatePiece(6, kPlateHeight, Shade(top, d), Shade(bottom, d), 1));
        }
        num(k + "LABELRED", 255);
        num(k + "LABELGREEN", 255);
        num(k + "LABELBLUE", 255);
        num(k + "LABELHIGHRED", 255);
        num(k + "LABELHIGHGREEN", 250);
        num(k + "LABELHIGHBLUE", 160);
        num(k + "LABELDISABLEDRED", 160);
        num(k + "LABELDISABLEDGREEN", 160);
        num(k + "LABELDISABLEDBLUE", 160);
        text(k + "LABELFONT", "Arial,12,bold");
    }

    // Picture buttons 2, 3 and 7.
    for (int n : {2, 3, 7}) {
        const std::string k = "CONTROLTHEMEBUTTON:PICTURE" + std::to_string(n) + ":";
        auto disc = [n](Color c) {
            return MakeBmp(20, 20, [=](int x, int y) {
                // Each disc has radius 9.5 centred in 20x20, with panel background outside it and
                // a dark ring beyond radius 8.2. Picture 7 also gets a white cross inside radius
                // 6.
                const double cx = x - 9.5, cy = y - 9.5, d = std::sqrt(cx * cx + cy * cy);
                if (d > 9.5) return kPanelBackground;
                if (n == 7 && (std::abs(x - y) <= 1 || std::abs(x + y - 19) <= 1) && d < 6) return Rgb(255, 255, 255);
                return d > 8.2 ? Rgb(20, 30, 60) : c;
            });
        };
        bmp(k + "NORMAL", disc(Rgb(60, 110, 190)));
        bmp(k + "HIGH", disc(Rgb(90, 150, 230)));
        bmp(k + "PRESSED", disc(Rgb(30, 70, 140)));
    }

    // The drop-down button and styles.
    {
        const std::string k = "CONTROLTHEMEBUTTON:COMBO:BASE:";
        const std::pair<const char*, int> states[] = {{"NORMAL", 0}, {"HIGH", 15}, {"PRESSED", -20}};
        for (const auto& [state, d] : states) {
            bmp(k + "LEFT" + state, PlatePiece(4, 22, Shade(Rgb(235, 238, 245), d), Shade(Rgb(200, 205, 220), d), -1));
            bmp(k + "STRIP" + state, PlatePiece(1, 22, Shade(Rgb(235, 238, 245), d), Shade(Rgb(200, 205, 220), d), 0));
            bmp(k + "RIGHT" + state, MakeBmp(18, 22, [d](int x, int y) {
                    if (y == 0 || y == 21 || x == 17) return Rgb(30, 40, 70);
                    if (x == 0) return Rgb(150, 160, 180);
                    // This draws a downward arrow over rows 8 through 13 with half-width 5 − ay.
                    // Row 8 covers x 4..14 and row 13 only x 9.
                    const int ay = y - 8, half = 5 - ay;
                    if (ay >= 0 && ay <= 5 && std::abs(x - 9) <= half) return Rgb(30, 40, 70);
                    return Shade(Rgb(215, 220, 235), d);
                }));
        }
    }
    for (int s = 0; s < 8; ++s) {
        const std::string k = "COMBOBOXSTRUCTURES:STYLE" + std::to_string(s) + ":";
        text(k + "FONT", "Arial,11,normal");
        text(k + "BUTTONTEXTFONT", "Arial,11,normal");
        // Background and highlighted text are white; the highlighted background is set just below.
        for (const char* c : {"BGCOLORRED", "BGCOLORGREEN", "BGCOLORBLUE", "TEXTHIGHCOLORRED", "TEXTHIGHCOLORGREEN",
                              "TEXTHIGHCOLORBLUE"})
            num(k + c, 255);
        num(k + "BGHIGHCOLORRED", 50);
        num(k + "BGHIGHCOLORGREEN", 90);
        num(k + "BGHIGHCOLORBLUE", 160);
        num(k + "TEXTLEADING", 3);
    }

    // Red falls and green rises along x; at x 119 the colour is Rgb(136, 239, 80).
    bmp("CONTROLBITMAPS:DECORATION1", MakeBmp(120, 4, [](int x, int) { return Rgb(255 - x, 120 + x, 80); }));
    bmp("CONTROLBITMAPS:STAR", MakeBmp(16, 16, [](int x, int y) {
            // A yellow diamond of Manhattan radius 7 about (8, 8), on black.
            return std::abs(x - 8) + std::abs(y - 8) <= 7 ? Rgb(255, 200, 0) : Rgb(0, 0, 0);
        }));

    // Group header pictures and frames.
    for (const char* side : {"LEFT", "RIGHT"})
        for (const char* state : {"NORMAL", "HIGH", "PRESSED"})
            bmp(std::string("CONTROLTHEMEBUTTON:GROUPHEADER:") + side + state,
                MakeBmp(16, 16, [state](int x, int y) {
                    const bool border = x == 0 || y == 0 || x == 15 || y == 15;
                    // HIGH lightens the fill by 40 and PRESSED darkens it by 40; the border always
                    // stays kGroupBand.
                    const int lift = std::string(state) == "HIGH" ? 40 : std::string(state) == "PRESSED" ? -40 : 0;
                    return border ? kGroupBand : Shade(Rgb(200, 60, 60), lift);
                }));
    for (const char* name : {"GROUP", "GROUPALT"}) {
        const bool alt = std::string(name) == "GROUPALT";
        const std::string k = std::string(name) + ":";
        bmp(k + "LEFTSTRIP", SolidBmp(2, 1, Rgb(170, 185, 215)));
        bmp(k + "RIGHTSTRIP", SolidBmp(2, 1, Rgb(30, 40, 70)));
        bmp(k + "BOTTOM", SolidBmp(1, 2, Rgb(30, 40, 70)));
        bmp(k + "BOTTOMRIGHT", SolidBmp(2, 2, Rgb(30, 40, 70)));
        // GROUPALT uses a different plate and band, so tests can tell the two records apart.
        const Color plate = alt ? Rgb(120, 100, 140) : kGroupPlate;
        const Color band = alt ? Rgb(80, 50, 95) : kGroupBand;
        // Each colour is stored as three separate channel numbers.
        num(k + "BASERED", pv::platform::RedOf(plate));
        num(k + "BASEGREEN", pv::platform::GreenOf(plate));
        num(k + "BASEBLUE", pv::platform::BlueOf(plate));
        num(k + "BASERED2", pv::platform::RedOf(band));
        num(k + "BASEGREEN2", pv::platform::GreenOf(band));
        num(k + "BASEBLUE2", pv::platform::BlueOf(band));
        num(k + "TITLEHEIGHT", kGroupTitleHeight);
    }
    return t;
}

}  // namespace pvtest

namespace pvtest {
std::shared_ptr<pv::ui::Theme> LoadSyntheticTheme() {
    auto theme = std::make_shared<pv::ui::Theme>();
    // A failed load records a non-fatal test failure carrying the loader's message and returns
    // nullptr, so callers must check the result before using it.
    pv::DataStore store = pv::DataStore::OpenStore(SyntheticTheme().Build());
    std::string error;
    if (!pv::ui::LoadTheme(store, theme.get(), &error)) {
        ADD_FAILURE() << error;
        return nullptr;
    }
    return theme;
}
}  // namespace pvtest
