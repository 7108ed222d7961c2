// The theme reader: a good store, missing required and optional keys, and
// malformed bitmaps that must be refused without reading past their bytes.
#include <gtest/gtest.h>

#include "data/data_store.h"
#include "theme_fixture.h"
#include "ui/theme.h"

namespace pvtest {
namespace {

using pv::DataStore;
using pv::platform::Rgb;
using pv::ui::LoadTheme;
using pv::ui::ParseThemeBitmap;
using pv::ui::Theme;

bool Load(const ThemeSource& src, Theme* theme, std::string* error) {
    std::vector<uint8_t> bytes = src.Build();
    DataStore store = DataStore::OpenStore(std::move(bytes));
    return LoadTheme(store, theme, error);
}

TEST(Theme, GoodStoreFillsEveryRecord) {
    ThemeSource src = SyntheticTheme();
    // Numbers as the C library reads them: leading blanks and trailing text.
    for (auto& [key, value] : src.texts)
        if (key == "CONTROLTHEMESLIDER:TRACK5:WINDOWOFFSETX") value = "  -7px";
    src.texts.emplace_back("CONTROLTHEMESLIDER:TRACK6:VERTICAL", "1");
    src.texts.emplace_back("CONTROLTHEMESLIDER:TRACK6:THEMERELATIVE", "0");
    Theme t;
    std::string error;
    ASSERT_TRUE(Load(src, &t, &error)) << error;

    EXPECT_EQ(t.panel_frame.background, kPanelBackground);  // the middle sample's first pixel
    EXPECT_EQ(t.rail_frame.background, Rgb(70, 70, 80));
    EXPECT_FALSE(t.panel_frame.top_strip.empty());
    EXPECT_TRUE(t.rail_frame.top_strip.empty());

    EXPECT_EQ(t.slider_handle.base.width, kHandleWidth);
    EXPECT_EQ(t.slider_handle.base.Pixel(5, 3), kHandleColor);
    EXPECT_EQ(t.slider_handle.target_zone_x, 15);
    const auto& track = t.tracks[5];
    EXPECT_EQ(track.client_base.width, kTrackPictureWidth);
    EXPECT_EQ(track.zero_x, kTrackZeroX);
    EXPECT_EQ(track.zero_y, kTrackZeroY);
    EXPECT_EQ(track.slider_width, kTrackWidth);
    EXPECT_EQ(track.window_offset_x, -7);
    EXPECT_EQ(track.window_offset_y, 0);
    EXPECT_EQ(track.background, 1);
    EXPECT_EQ(track.base_mask, 0);  // missing numbers read 0 ...
    EXPECT_EQ(track.vertical, 0);   // ... and the flags their defaults
    EXPECT_EQ(track.theme_relative, 1);
    EXPECT_EQ(t.tracks[6].vertical, 1);
    EXPECT_EQ(t.tracks[6].theme_relative, 0);

    EXPECT_FALSE(t.check_styles[25].checked_high.empty());
    EXPECT_TRUE(t.check_styles[25].disabled.empty());  // optional

    ASSERT_EQ(t.plates.count(34), 1u);
    const auto& plate = t.plates.at(0);
    EXPECT_EQ(plate.pictures.height(), kPlateHeight);
    EXPECT_EQ(plate.pictures.strip[2].width, 1);
    EXPECT_EQ(plate.label, Rgb(255, 255, 255));
    EXPECT_EQ(plate.label_high, Rgb(255, 250, 160));
    EXPECT_EQ(plate.label_font, "Arial,12,bold");

    EXPECT_EQ(t.pictures.count(2), 1u);
    EXPECT_EQ(t.pictures.count(4), 0u);  // not in this theme
    EXPECT_EQ(t.combo_styles[3].font, "Arial,11,normal");
    EXPECT_EQ(t.combo_styles[3].background_high, Rgb(50, 90, 160));
    EXPECT_EQ(t.combo_button.right[0].width, 18);
    EXPECT_EQ(t.decorations.count(1), 1u);
    EXPECT_EQ(t.group.base, kGroupPlate);
    EXPECT_EQ(t.group.base2, kGroupBand);
    EXPECT_EQ(t.group.title_height, kGroupTitleHeight);
    EXPECT_NE(t.group_alt.base, t.group.base);
    EXPECT_FALSE(t.group_header.right[2].empty());

    // Pictures and numbers read later come from the theme's own copy of the store.
    auto star = t.LoadPicture("CONTROLBITMAPS:STAR");
    ASSERT_TRUE(star.has_value());
    EXPECT_EQ(star->Pixel(8, 8), Rgb(255, 200, 0));
    EXPECT_FALSE(t.LoadPicture("CONTROLBITMAPS:NOSUCHPICTURE").has_value());
    EXPECT_EQ(t.LoadNumber("GROUP:TITLEHEIGHT"), kGroupTitleHeight);
    EXPECT_EQ(t.LoadNumber("NO:SUCH:NUMBER"), 0);
}

TEST(Theme, MissingRequiredPictureFailsAndNamesIt) {
    for (const char* key : {"CONTROLTHEMEWINDOW:UPPERLEFT", "CONTROLTHEMEWINDOW:TOPSTRIP", "CONTROLTHEMEWINDOW:MIDDLESAMPLE",
                            "RAILTHEMEWINDOW:LOWERSTRIP", "CONTROLTHEMESLIDER:HANDLEBASE",
                            "CONTROLTHEMESLIDER:HANDLEHIGHMASK", "CONTROLTHEMECHECKBOX:STYLE0:BASENORMAL",
                            "CONTROLTHEMECHECKBOX:STYLE25:BASECHECKEDHIGH"}) {
        SCOPED_TRACE(key);
        ThemeSource src = SyntheticTheme();
        ASSERT_EQ(src.bitmaps.erase(key), 1u);
        Theme t;
        t.group.title_height = 99;  // a failed load leaves the theme as it was
        std::string error;
        EXPECT_FALSE(Load(src, &t, &error));
        EXPECT_NE(error.find(key), std::string::npos) << error;
        EXPECT_EQ(t.group.title_height, 99);
    }
}

TEST(Theme, MissingOptionalPicturesAndNumbersAreFine) {
    ThemeSource src = SyntheticTheme();
    for (const char* key : {"CONTROLBITMAPS:DECORATION1", "CONTROLTHEMESLIDER:TRACK3:CLIENTBASE",
                            "CONTROLTHEMEBUTTON:PICTURE2:NORMAL", "GROUP:LEFTSTRIP",
                            "CONTROLTHEMEBUTTON:COMBO:BASE:RIGHTHIGH"})
        ASSERT_EQ(src.bitmaps.erase(key), 1u) << key;
    std::erase_if(src.texts, [](const auto& kv) { return kv.first == "GROUP:TITLEHEIGHT"; });
    Theme t;
    std::string error;
    ASSERT_TRUE(Load(src, &t, &error)) << error;
    EXPECT_EQ(t.decorations.count(1), 0u);
    EXPECT_TRUE(t.tracks[3].client_base.empty());
    EXPECT_EQ(t.pictures.count(2), 0u);  // a picture button without its normal picture is left out
    EXPECT_EQ(t.group.title_height, 0);
}

TEST(Theme, UnreadableStoreFails) {
    std::vector<uint8_t> bytes = SyntheticTheme().Build();
    bytes[bytes.size() / 2] ^= 0x5A;  // the check word no longer matches
    DataStore store = DataStore::OpenStore(std::move(bytes));
    Theme t;
    std::string error;
    EXPECT_FALSE(LoadTheme(store, &t, &error));
    EXPECT_NE(error.find("theme store"), std::string::npos) << error;
}

// Bitmap images whose header does not fit their bytes.
std::vector<uint8_t> Patched(std::vector<uint8_t> f, size_t at, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) f[at++] = b;
    return f;
}

TEST(Theme, MalformedBitmapsAreRefused) {
    // 3 x 2 pixels: rows of 9 bytes padded to 12, 24 pixel bytes after the header.
    const std::vector<uint8_t> good = SolidBmp(3, 2, Rgb(10, 20, 30));
    ASSERT_EQ(good.size(), 54u + 24u);
    ASSERT_TRUE(ParseThemeBitmap(good).has_value());

    std::vector<uint8_t> short_padding(good.begin(), good.end() - 1);  // the last row's padding is missing
    std::vector<uint8_t> header_only(good.begin(), good.begin() + 54);
    std::vector<uint8_t> cut_header(good.begin(), good.begin() + 40);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"cut header", cut_header},
        {"header only", header_only},
        {"row padding missing", short_padding},
        {"no BM", Patched(good, 0, {'M', 'B'})},
        {"32 bits per pixel", Patched(good, 28, {32, 0})},
        {"compressed", Patched(good, 30, {1, 0, 0, 0})},
        {"zero width", Patched(good, 18, {0, 0, 0, 0})},
        {"negative height", Patched(good, 22, {0xFE, 0xFF, 0xFF, 0xFF})},
        {"huge width", Patched(good, 18, {0xFF, 0xFF, 0xFF, 0x7F})},
        {"height beyond the bytes", Patched(good, 22, {3, 0, 0, 0})},
        {"width beyond the bytes", Patched(good, 18, {5, 0, 0, 0})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // An exact-size copy, so that a read past the end is a read past the allocation.
        std::vector<uint8_t> exact(c.bytes);
        exact.shrink_to_fit();
        std::string why;
        EXPECT_FALSE(ParseThemeBitmap(exact, &why).has_value());
        EXPECT_FALSE(why.empty());
    }

    auto b = ParseThemeBitmap(good);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->stride, 12);
    EXPECT_EQ(b->Pixel(2, 1), Rgb(10, 20, 30));
}

TEST(Theme, MalformedBitmapInTheStoreFailsTheLoad) {
    const std::vector<uint8_t> bad = Patched(SolidBmp(8, 8, 0), 22, {9, 0, 0, 0});  // one row too many
    for (const char* key : {"CONTROLTHEMEWINDOW:LOWERRIGHT", "CONTROLBITMAPS:DECORATION1"}) {
        SCOPED_TRACE(key);
        ThemeSource src = SyntheticTheme();
        src.bitmaps[key] = bad;
        Theme t;
        std::string error;
        EXPECT_FALSE(Load(src, &t, &error));
        EXPECT_NE(error.find(key), std::string::npos) << error;
    }
    // A picture read later that is malformed is skipped.
    ThemeSource src = SyntheticTheme();
    src.bitmaps["CONTROLBITMAPS:BROKEN"] = bad;
    Theme t;
    std::string error;
    ASSERT_TRUE(Load(src, &t, &error)) << error;
    EXPECT_FALSE(t.LoadPicture("CONTROLBITMAPS:BROKEN").has_value());
}

TEST(Theme, HueShiftTurnsColoursAndKeepsGrays) {
    pv::ui::ThemeBitmap b = *ParseThemeBitmap(MakeBmp(3, 1, [](int x, int) {
        return x == 0 ? Rgb(255, 0, 0) : x == 1 ? Rgb(128, 128, 128) : Rgb(0, 0, 200);
    }));
    pv::ui::ThemeBitmap same = b;
    pv::ui::ShiftHue(&same, 0.0);
    EXPECT_EQ(same.bits, b.bits);
    pv::ui::ShiftHue(&b, 1.0 / 3.0);
    EXPECT_EQ(b.Pixel(0, 0), Rgb(0, 255, 0));     // red -> green
    EXPECT_EQ(b.Pixel(1, 0), Rgb(128, 128, 128));  // gray has no hue
    EXPECT_EQ(b.Pixel(2, 0), Rgb(200, 0, 0));     // blue (2/3) + 1/3 = 1 -> red, value kept
    pv::ui::ThemeBitmap wrap = *ParseThemeBitmap(SolidBmp(1, 1, Rgb(0, 0, 255)));
    pv::ui::ShiftHue(&wrap, 0.6);                  // 2/3 + 0.6 exceeds 1: reduced by 1
    const pv::platform::Color c = wrap.Pixel(0, 0);
    EXPECT_EQ(pv::platform::BlueOf(c), 0);          // hue 0.2667: between yellow and green
    EXPECT_EQ(pv::platform::GreenOf(c), 255);
    EXPECT_NEAR(pv::platform::RedOf(c), 102, 1);
}

}  // namespace
}  // namespace pvtest
