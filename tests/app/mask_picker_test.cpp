// The colour picker's and the light-and-colour masker's model, headless.
#include <gtest/gtest.h>

#include <cmath>

#include "app/panels/mask_window.h"

namespace {

using pv::MaskState;
using pv::MaskTool;
using pv::SelectionMethod;
using pv::app::ColorPickerModel;

// Builds a w by h image of one colour with three 16-bit channels per pixel, stored blue, green,
// red. Each 8-bit value is shifted up by 8, so 200 becomes 51200.
pv::WorkImage Flat(int w, int h, int r, int g, int b) {
    pv::WorkImage img;
    img.Allocate(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint16_t* p = img.Row(y) + 3 * x;
            p[0] = uint16_t(b << 8);
            p[1] = uint16_t(g << 8);
            p[2] = uint16_t(r << 8);
        }
    return img;
}

TEST(ColorPickerModel, StartsOnHueAloneAndClicksSetTheSlider) {
    MaskState m(MaskTool::kColorPicker, 32, 24);
    ColorPickerModel c(m, false);
    EXPECT_EQ(m.params.method, SelectionMethod::kHsl);
    EXPECT_TRUE(m.params.auto_disabled);  // nothing selected before the first click
    EXPECT_TRUE(m.params.restrict.hue_only);
    EXPECT_FALSE(m.params.enabled[2]);
    // Exactly one component, the hue, takes part at the start.
    EXPECT_EQ(m.params.ActiveCount(), 1);

    const pv::WorkImage img = Flat(32, 24, 40, 120, 200);  // a blue sky
    const int slider = c.Click(img, 10, 10);
    EXPECT_FALSE(m.params.auto_disabled);
    // The slider is the reference hue scaled from 0..65536 down to 0..255 and truncated. For a hue
    // of about 212 degrees: 212/360 of 65536 is about 38600, and 38600/65536 × 255 is about 150.
    EXPECT_EQ(slider, int(double(m.params.reference[0]) / 65536.0 * 255.0));
    EXPECT_NEAR(slider, 150, 2);  // hue about 212 degrees

    c.SetColorSlider(255);  // 1.0 wraps to hue 0
    EXPECT_EQ(m.params.reference[0], 0);
    c.SetWidth(90);
    EXPECT_EQ(m.params.widths[0], 90);
    // The edge mask on gives a transfer of 200 that is not hard; switching it off sets 25.
    c.SetEdgeMask(true);
    EXPECT_EQ(m.params.transfer, 200);
    EXPECT_FALSE(m.params.hard_transfer);
    c.SetEdgeMask(false);
    EXPECT_EQ(m.params.transfer, 25);
}

TEST(ColorPickerModel, FineModeSteersTheStoredChroma) {
    MaskState m(MaskTool::kColorPicker, 32, 24);
    ColorPickerModel c(m, false);
    // The feather is set first so that entering fine mode visibly resets it to 0.
    m.feather = 7;
    c.SetFineMode(true);
    EXPECT_EQ(m.params.method, SelectionMethod::kYuv);
    EXPECT_TRUE(m.params.auto_disabled);  // until the next click
    EXPECT_EQ(m.feather, 0);
    // In fine mode the two chroma components get width 30. The third is opened to 254 around
    // 32768, half of 65536.
    EXPECT_EQ(m.params.widths, (std::array<int, 3>{30, 30, 254}));
    EXPECT_EQ(m.params.reference[2], 32768);
    // Slider 128: an angle of 128 x 6.28 / 255 - 3.14, nearly none.
    const double h = 128 * 6.28 / 255.0 - 3.14;
    // The stored reference is the kept chroma pair rotated by that angle.
    EXPECT_EQ(m.params.reference[0], int(std::cos(h) * c.chroma_x + c.chroma_y * std::sin(h)));
    EXPECT_EQ(m.params.reference[1], int(std::cos(h) * c.chroma_y - c.chroma_x * std::sin(h)));
    // A click stores the spot's chroma; the slider goes back to 128.
    const pv::WorkImage img = Flat(32, 24, 200, 60, 40);
    // A click stores the spot's chroma in chroma_x and chroma_y and re-centres the slider at 128.
    EXPECT_EQ(c.Click(img, 5, 5), 128);
    EXPECT_EQ(m.params.reference[0], int(std::cos(h) * c.chroma_x + c.chroma_y * std::sin(h)));
    EXPECT_GT(c.chroma_x, 0);  // red: Cr above 0
    // In fine mode one width moves both chroma components.
    c.SetWidth(44);
    EXPECT_EQ(m.params.widths[0], 44);
    EXPECT_EQ(m.params.widths[1], 44);
    c.SetFineMode(false);
    EXPECT_EQ(m.params.method, SelectionMethod::kHsl);
    // Leaving fine mode restores HSL with a hue width of 50.
    EXPECT_EQ(m.params.widths[0], 50);
}

TEST(ColorPickerModel, LightAndColorRestrictions) {
    MaskState m(MaskTool::kLightAndColor, 32, 24);
    ColorPickerModel c(m, true);
    // The light-and-colour masker starts with two components.
    EXPECT_EQ(m.params.ActiveCount(), 2);  // hue and lightness
    c.SetRestriction(ColorPickerModel::Restrict::kLight);
    EXPECT_EQ(m.params.ActiveCount(), 1);
    EXPECT_TRUE(m.params.ComponentActive(2));
    c.SetRestriction(ColorPickerModel::Restrict::kColor);
    EXPECT_TRUE(m.params.ComponentActive(0));
    EXPECT_FALSE(m.params.ComponentActive(2));
    c.SetLightSlider(200);
    // 200 × 257 = 51400. Since 255 × 257 = 65535, the 8-bit slider spans the whole 16-bit range.
    EXPECT_EQ(m.params.reference[2], 200 * 257);
    c.SetWidth(70);  // the width moves hue and light together
    EXPECT_EQ(m.params.widths[0], 70);
    EXPECT_EQ(m.params.widths[2], 70);
    const pv::WorkImage img = Flat(32, 24, 128, 128, 128);
    c.Click(img, 3, 3);
    // After a click, the light slider is the sampled lightness divided by 257.
    EXPECT_EQ(c.light_slider, m.params.reference[2] / 257);

    // The other tools keep the parameters a mask carries.
    MaskState adv(MaskTool::kAdvanced, 32, 24);
    adv.params.widths = {9, 8, 7};
    // The constructor leaves the advanced tool's widths untouched.
    ColorPickerModel keep(adv, false);
    EXPECT_EQ(adv.params.widths, (std::array<int, 3>{9, 8, 7}));
}

}  // namespace
