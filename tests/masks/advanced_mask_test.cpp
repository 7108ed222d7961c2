/*
 * Checks the advanced-mask model, which turns three colour sliders, their switches and the mask
 * commands into parameters of the MaskState it is built on. Each test builds a MaskState for one
 * picture size, wraps it in an AdvancedMaskModel and calls SetDefaults before anything else. It
 * then reads the results straight from the state's params, gamma, feather and mask buffers. The
 * last test runs gamma, feather, erase, invert, view selection and commit against one state in
 * that order, so each step starts from the state the previous one left.
 */
#include <gtest/gtest.h>

#include <vector>

#include "document/view_state.h"
#include "masks/advanced_mask.h"

namespace {

using pv::AdvancedMaskModel;
using pv::MaskState;
using pv::SelectionMethod;
using Mode = AdvancedMaskModel::SliderMode;

TEST(AdvancedMask, ValueSlidersSetBothReferences) {
    MaskState m(pv::MaskTool::kAdvanced, 64, 48);
    AdvancedMaskModel a(m);
    a.SetDefaults();
    a.SetSliderMode(Mode::kValue);
    a.SetMethod(SelectionMethod::kYuv);
    struct Case {
        int k, v, yuv, hsl;
    };
    // In YUV, sliders 0 and 1 map a value v to v x 256 - 32768, so 255 gives 65280 - 32768 = 32512
    // and 64 gives -16384. HSL hue and saturation map to v x 257, so 128 gives 32896.
    const Case cases[] = {
        {1, 128, 0, 32896},       // U 0; saturation 128 / 255
        {1, 0, -32767, 0},        // not -32768
        {1, 255, 32512, 65469},   // saturation limited to 0.999
        {0, 255, 32512, 0},       // hue 1.0 wraps to 0
        {0, 64, -16384, 16448},
        {2, 255, 65280, 65469},   // Y 255 x 256
        {2, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "slider " << c.k + 1 << " at " << c.v);
        a.SetMethod(SelectionMethod::kYuv);
        a.MoveSlider(c.k, c.v);
        // The method is set again on each pass because the previous pass ended in HSL. Both checks
        // read the same reference slot k.
        EXPECT_EQ(m.params.reference[size_t(c.k)], c.yuv);
        a.SetMethod(SelectionMethod::kHsl);  // the other method's reference was set too
        EXPECT_EQ(m.params.reference[size_t(c.k)], c.hsl);
    }
    // A value slider brings auto-masking back.
    a.SetAutoMasking(false);
    // Auto-masking was switched off just above, and moving a value slider, here the third,
    // switches it back on.
    a.MoveSlider(2, 10);
    EXPECT_TRUE(a.AutoMasking());
    // Range mode moves the widths.
    a.SetSliderMode(Mode::kRange);
    // In range mode the slider position is the width itself, with no scaling: 77 is stored and
    // read back as 77.
    a.MoveSlider(1, 77);
    EXPECT_EQ(m.params.widths[1], 77);
    EXPECT_EQ(a.SliderPosition(1), 77);
}

TEST(AdvancedMask, SlidersFollowAClick) {
    const int w = 32, h = 24;
    pv::WorkImage img;
    img.Allocate(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint16_t* p = img.Row(y) + 3 * x;
            // Samples are 16-bit, so each 8-bit level is shifted up by 8. Every pixel has the same
            // colour, so the click at (10, 10) sees exactly this colour.
            p[0] = 200 << 8;  // blue
            p[1] = 120 << 8;
            p[2] = 40 << 8;
        }
    MaskState m(pv::MaskTool::kAdvanced, w, h);
    AdvancedMaskModel a(m);
    a.SetDefaults();
    a.SetSliderMode(Mode::kValue);
    a.SetMethod(SelectionMethod::kYuv);
    a.SetAutoMasking(false);
    a.Click(img, 10, 10);
    EXPECT_TRUE(a.AutoMasking());
    const std::array<int, 3> r = m.params.reference;
    // Slider values are references scaled back to 0..255. Slots 0 and 1 are shifted by 32768 first
    // and slot 2 is not, so a slot-2 reference of 65280 reads 255.
    EXPECT_EQ(a.SliderValue(0), (r[0] + 32768) / 256);
    EXPECT_EQ(a.SliderValue(1), (r[1] + 32768) / 256);
    EXPECT_EQ(a.SliderValue(2), r[2] / 256);
    EXPECT_LT(a.SliderValue(0), 128);  // blue: V below the centre, U above
    EXPECT_GT(a.SliderValue(1), 128);
    a.SetMethod(SelectionMethod::kHsl);
    a.Click(img, 10, 10);
    // Hue is divided by 65536 and luminance by 65535, both truncated. This matches the earlier
    // case where hue 1.0 wraps to 0.
    EXPECT_EQ(a.SliderValue(0), int(double(m.params.reference[0]) / 65536.0 * 255.0));
    EXPECT_EQ(a.SliderValue(2), int(double(m.params.reference[2]) / 65535.0 * 255.0));
    EXPECT_EQ(a.SliderPosition(0), a.SliderValue(0));
}

TEST(AdvancedMask, CaptionsRowsAndHovers) {
    MaskState m(pv::MaskTool::kAdvanced, 64, 48);
    AdvancedMaskModel a(m);
    a.SetDefaults();
    struct Case {
        SelectionMethod method;
        Mode mode;
        int k, v;
        const char* title;
        const char* value;
    };
    // Value mode shows converted units and range mode the raw position. Hue 128 is 128 / 256 x 360
    // = 180 degrees, saturation 51 is 51 / 255 = 0.20, and V 100 is 100 - 128 = -28. Luminance in
    // range mode is still shown as a fraction.
    const Case cases[] = {
        {SelectionMethod::kHsl, Mode::kValue, 0, 128, "Hue", "180\u00B0"},
        {SelectionMethod::kHsl, Mode::kRange, 0, 128, "Hue", "128"},
        {SelectionMethod::kHsl, Mode::kValue, 1, 51, "Saturation", "0.20"},
        {SelectionMethod::kHsl, Mode::kRange, 1, 51, "Saturation", "51"},
        {SelectionMethod::kHsl, Mode::kRange, 2, 255, "Luminance", "1.000"},
        {SelectionMethod::kYuv, Mode::kValue, 0, 100, "V (Tint)", "-28"},
        {SelectionMethod::kYuv, Mode::kValue, 1, 128, "U (Temperature)", "0"},
        {SelectionMethod::kYuv, Mode::kValue, 2, 51, "Y (Luminance)", "0.200"},
    };
    for (const Case& c : cases) {
        a.SetMethod(c.method);
        a.SetSliderMode(c.mode);
        const AdvancedMaskModel::Caption got = a.SliderCaption(c.k, c.v);
        EXPECT_EQ(got.title, c.title);
        EXPECT_EQ(got.value, c.value) << c.title;
    }
    a.SetMethod(SelectionMethod::kHsl);
    EXPECT_EQ(a.SliderComponent(0), 0);
    EXPECT_EQ(a.SliderComponent(2), 2);
    a.SetMethod(SelectionMethod::kYuv);  // Y on top, then U, then V
    // Under YUV, slider index and component index differ: slider 0 is component 2, the reverse of
    // the HSL order.
    EXPECT_EQ(a.SliderComponent(0), 2);
    EXPECT_EQ(a.SliderComponent(1), 1);
    EXPECT_EQ(a.SliderComponent(2), 0);
    a.SetSliderMode(Mode::kRange);
    EXPECT_EQ(a.SliderHover(2), "Select the range of the Y (luminance) selection.");
    EXPECT_EQ(a.SwitchHover(0), "Turn on or off V (similar to Tint) consideration in selection");
}

TEST(AdvancedMask, ModesResetsAndMaskOperations) {
    const int w = 40, h = 30;
    pv::WorkImage img;
    img.Allocate(w, h);
    MaskState m(pv::MaskTool::kAdvanced, w, h);
    AdvancedMaskModel a(m);
    a.SetDefaults();
    EXPECT_EQ(m.params.transfer, 0);
    EXPECT_TRUE(m.show_mask);

    m.gamma = 40;
    // Switching gamma mode either way zeroes the gamma. The maximum is then 1000 or the state's
    // vignette maximum.
    a.SetGammaMode(false);
    EXPECT_EQ(m.gamma, 0);
    EXPECT_EQ(a.GammaMaximum(), 1000);
    m.gamma = 40;
    a.SetGammaMode(true);
    EXPECT_EQ(m.gamma, 0);
    EXPECT_EQ(a.GammaMaximum(), m.vignette_maximum());

    m.feather = 5;
    m.gamma = 9;
    a.SetFineFeather(true);
    EXPECT_EQ(m.feather, 0);
    EXPECT_EQ(m.gamma, 0);
    EXPECT_EQ(a.FeatherMaximum(), 25);
    a.SetFineFeather(false);
    // For this 40 x 30 picture, coarse feathering's maximum is (30 - 2) / 4 = 7 by integer
    // division.
    EXPECT_EQ(a.FeatherMaximum(), (30 - 2) / 4);

    // Erase twice: the second exchange puts the cleared mask into the
    // previous-mask buffer, so nothing comes back.
    std::fill(m.ImageMask().begin(), m.ImageMask().end(), uint8_t(90));
    a.Erase();
    a.Erase();
    for (uint8_t v : m.ImageMask()) ASSERT_EQ(v, 0);
    for (uint8_t v : m.PreviousMask()) ASSERT_EQ(v, 0);
    a.Invert();
    EXPECT_EQ(m.ImageMask()[0], 255);

    // All three switches off: the distance is 0 and the whole view selected.
    for (int k = 0; k < 3; ++k) a.SetComponent(k, false);
    std::fill(m.ImageMask().begin(), m.ImageMask().end(), uint8_t(0));
    m.params.transfer = 0;
    // The transfer is zeroed and the tables rebuilt, so the selection computed below depends only
    // on the distance.
    m.RebuildTables();
    pv::ViewState v;
    pv::ViewRequest r;
    r.image_width = w;
    r.image_height = h;
    r.max_display_width = r.display_width = w;
    r.max_display_height = r.display_height = h;
    // The display is as large as the picture and centred on it, so ViewSelection is checked over a
    // view of the whole picture.
    r.zoom = 10000;
    r.centre_x = w / 2;
    r.centre_y = h / 2;
    pv::ComputeView(r, v);
    m.SetView(img, v);
    m.ComputeViewSelection();
    for (uint8_t s : m.ViewSelection()) ASSERT_EQ(s, 255);

    // Commit keeps the selection in memory, switches auto-masking off and
    // zeroes the YUV references.
    a.SetMethod(SelectionMethod::kYuv);
    a.SetSliderMode(Mode::kValue);
    a.MoveSlider(0, 200);
    // MoveSlider has just set a nonzero V reference, so the all-zero references afterwards show
    // that Commit cleared them.
    a.Commit(img);
    for (uint8_t s : m.ImageMask()) ASSERT_EQ(s, 255);
    EXPECT_FALSE(a.AutoMasking());
    EXPECT_EQ(m.params.reference, (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(m.feather, 0);
}

}  // namespace
