// Themed widgets: the slider mapping and handle blend, check boxes, three-part
// buttons and drop-down lists, drawn from a synthetic theme.
#include "theme_fixture.h"
#include "ui/themed_widgets.h"
#include "ui_env.h"

namespace pvtest {
namespace {

using pv::platform::Color;
using pv::platform::Rgb;
using pv::ui::BlendHandleChannel;
using pv::ui::SliderPixelFromValue;
using pv::ui::SliderValueFromPixel;
using pv::ui::ThemedList;
using pv::ui::ThemedSlider;
using pv::ui::ThemedWidget;
using pv::ui::WidgetKind;

TEST(SliderMapping, PixelToValue) {
    struct Case {
        int dx, width, steps, value;
    } cases[] = {
        {0, 256, 256, 0},      // the first pixel
        {255, 256, 256, 255},  // the last pixel
        {128, 256, 256, 128},
        {-5, 256, 256, 0},     // left of the track: clamped
        {400, 256, 256, 255},  // right of it
        {1, 200, 101, 1},      // 0.505
        {2, 200, 101, 1},      // 1.01
        {1, 4, 3, 1},          // 0.75
        {2, 4, 3, 2},          // 1.5: ties to even (2)
        {2, 4, 5, 2},          // 2.5: ties to even (2)
        {1, 4, 6, 2},          // 1.5: ties to even (2)
        {3, 4, 5, 4},          // the last pixel gives steps - 1
        {5, 10, 1, 0},         // one step: always 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << " " << c.width << " " << c.steps);
        EXPECT_EQ(SliderValueFromPixel(37 + c.dx, 37, c.width, c.steps), c.value);
    }
}

TEST(SliderMapping, ValueToPixel) {
    struct Case {
        int value, width, steps, dx;
    } cases[] = {
        {0, 256, 256, 0},   {255, 256, 256, 255}, {128, 256, 256, 128}, {-3, 256, 256, 0}, {999, 256, 256, 255},
        {1, 4, 8, 0},       // 0.5: ties to even (0)
        {3, 4, 8, 2},       // 1.5 -> 2
        {5, 4, 8, 2},       // 2.5 -> 2
        {6, 4, 8, 3},       // 3, limited to the last pixel
        {7, 4, 8, 3},       // steps - 1: the last pixel
        {50, 200, 101, 99},  // 99.0099
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " " << c.width << " " << c.steps);
        EXPECT_EQ(SliderPixelFromValue(c.value, 37, c.width, c.steps), 37 + c.dx);
    }
    // 256 steps on 256 pixels: every value has its own pixel and maps back.
    for (int v = 0; v < 256; ++v) EXPECT_EQ(SliderValueFromPixel(SliderPixelFromValue(v, 10, 256, 256), 10, 256, 256), v);
}

TEST(SliderMapping, HandleBlend) {
    for (int track : {0, 1, 127, 255})
        for (int handle : {0, 1, 200, 255}) {
            EXPECT_EQ(BlendHandleChannel(track, handle, 0), handle);
            EXPECT_EQ(BlendHandleChannel(track, handle, 255), track);
        }
    EXPECT_EQ(BlendHandleChannel(100, 200, 128), 150);  // floor(100 * 129 / 256) + floor(200 * 128 / 256)
    EXPECT_EQ(BlendHandleChannel(1, 1, 128), 0);  // both floors round down
}

class Widgets : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        theme = LoadSyntheticTheme();
        ASSERT_TRUE(theme);
        mgr->AddFont("TestFont", "Arial,13,normal");
        mgr->AddFont("ProgramDefaultSmall", "Arial,11,bold");
        panel = mgr->OpenWindow(root, 30, 30, 420, 320, "Widgets", "innersize asdialog nosizing");
        ASSERT_TRUE(panel);
        mgr->ClearWindow(panel, kPanelBackground);
        Pump(20);
    }
    pv::platform::Color At(const ThemedWidget& w, int x, int y) {
        plat::Rect size;
        const auto px = plat::ReadPixels(H(w.id()), &size);
        if (x < 0 || y < 0 || x >= size.width || y >= size.height) return pv::platform::kNoColor;
        return FromRgb32(px[size_t(y) * size_t(size.width) + size_t(x)]);
    }
    std::shared_ptr<pv::ui::Theme> theme;
    WindowId panel = 0;
};

TEST_F(Widgets, SliderDrawsTrackLabelAndBlendedHandle) {
    ThemedSlider s(*mgr);
    ASSERT_TRUE(s.CreateSlider(panel, *theme, 0, 20, 30, 0.0, false, "Strength"));
    EXPECT_EQ(s.width(), kTrackPictureWidth);
    EXPECT_EQ(s.height(), kTrackPictureHeight);
    EXPECT_EQ(s.TrackZero(), kTrackZeroX);
    EXPECT_EQ(s.TrackWidth(), kTrackWidth);
    s.SetSliderSteps(256);
    s.SetSliderValue(0);
    EXPECT_EQ(s.HandleX(), kTrackZeroX);
    // The handle is centred on the handle position and the centre line.
    const int left = kTrackZeroX - kHandleWidth / 2, top = kTrackZeroY - kHandleHeight / 2;
    const auto& handle = theme->slider_handle.base;
    EXPECT_EQ(At(s, left + 5, top + 3), handle.Pixel(5, 3));   // mask 0: the handle
    EXPECT_EQ(At(s, left + 5, top + 12), handle.Pixel(5, 12));
    EXPECT_EQ(At(s, left, top), kTrackColor);                  // mask 255: the track
    EXPECT_EQ(At(s, left + kHandleWidth - 1, top + kHandleHeight - 1), kTrackColor);
    EXPECT_EQ(At(s, left + 40, top + 3), kTrackColor);         // no handle there

    s.SetSliderValue(255);
    EXPECT_EQ(s.HandleX(), kTrackZeroX + kTrackWidth - 1);
    EXPECT_EQ(At(s, left + 5, top + 3), kTrackColor);          // the old place is track again
    EXPECT_EQ(At(s, kTrackZeroX + kTrackWidth - 1, top + 3), handle.Pixel(5, 3));

    // The value label: caption at the left, value at the right, in the label colour.
    s.SetValueLabel([](int v) { return pv::ui::SliderLabel{"Strength", std::to_string(v)}; });
    s.SetValueLabelColors(Rgb(255, 255, 255), Rgb(128, 128, 128));
    int caption = 0, value = 0;
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < kTrackPictureWidth; ++x)
            if (At(s, x, y) != kTrackColor) (x < 80 ? caption : value) += x > 180 || x < 80;
    EXPECT_GT(caption, 10);
    EXPECT_GT(value, 5);

    // Disabled: the track in gray.
    s.EnableWidget(false);
    const Color gray = At(s, left + 40, top + 3);
    EXPECT_NE(gray, kTrackColor);
    EXPECT_EQ(pv::platform::RedOf(gray), pv::platform::BlueOf(gray));
    EXPECT_EQ(pv::platform::RedOf(gray), pv::platform::GreenOf(gray));
}

TEST_F(Widgets, SliderValuesStepsAndMouse) {
    ThemedSlider s(*mgr);
    ASSERT_TRUE(s.CreateSlider(panel, *theme, 1, 20, 30, 0.0, false));
    s.SetSliderSteps(101);
    s.SetSliderValue(500);
    EXPECT_EQ(s.GetSliderValue(), 100);
    s.SetSliderValue(-4);
    EXPECT_EQ(s.GetSliderValue(), 0);
    s.SetHandleFromMouse(kTrackZeroX + kTrackWidth + 30);
    EXPECT_EQ(s.GetSliderValue(), 100);
    s.SetHandleFromMouse(kTrackZeroX + 1);  // 101 / 200 = 0.505
    EXPECT_EQ(s.GetSliderValue(), 1);
    s.SetSliderSteps(0);                    // at least one step
    EXPECT_EQ(s.GetSliderSteps(), 1);
    EXPECT_EQ(s.GetSliderValue(), 0);

    // A press on the track away from the handle moves it there.
    s.SetSliderSteps(256);
    EXPECT_FALSE(s.WasSliderChanged());
    ASSERT_TRUE(plat::InjectMouse(H(s.id()), plat::InjectMouseKind::Down, kTrackZeroX + 100, kTrackZeroY));
    plat::InjectMouse(H(s.id()), plat::InjectMouseKind::Up, kTrackZeroX + 100, kTrackZeroY);
    EXPECT_EQ(s.GetSliderValue(), 128);
    EXPECT_TRUE(s.WasSliderChanged());
    EXPECT_FALSE(s.WasSliderChanged());
    // A press on the handle grabs it without moving it.
    ASSERT_TRUE(plat::InjectMouse(H(s.id()), plat::InjectMouseKind::Down, s.HandleX() + 3, kTrackZeroY));
    plat::InjectMouse(H(s.id()), plat::InjectMouseKind::Up, s.HandleX() + 3, kTrackZeroY);
    EXPECT_EQ(s.GetSliderValue(), 128);
    EXPECT_FALSE(s.WasSliderChanged());
}

TEST_F(Widgets, CheckBoxSizesToItsLabelAndShowsItsState) {
    ThemedWidget w(*mgr);
    const pv::ui::FontId font = mgr->GetNamedFont(panel, "ProgramDefaultSmall");
    w.SetWidgetPictures(theme->check_styles[5]);
    w.SetLabelFont(font);
    w.SetLabelColors(Rgb(0, 0, 0), Rgb(0, 0, 160), Rgb(128, 128, 128));
    w.SetBaseColor(kPanelBackground);
    ASSERT_TRUE(w.Create(panel, WidgetKind::Check, 20, 40, 0, 0, false));
    EXPECT_EQ(w.width(), kCheckSize);
    w.SetWidgetText("Keep Luminance");
    const plat::Size ts = plat::MeasureText(font, "Keep Luminance");
    EXPECT_EQ(w.width(), kCheckSize + ts.width);
    EXPECT_EQ(w.height(), std::max(kCheckSize, ts.height));
    plat::Rect r;
    ASSERT_EQ(mgr->GetControlRect(w.id(), &r), 1);
    EXPECT_EQ(r, (plat::Rect{20, 40, w.width(), w.height()}));

    const int top = (w.height() - kCheckSize) / 2;
    EXPECT_EQ(At(w, 6, top + 6), Rgb(255, 255, 255));  // unchecked: an empty box
    int label = 0;
    for (int y = 0; y < w.height(); ++y)
        for (int x = kCheckSize; x < w.width(); ++x) label += At(w, x, y) != kPanelBackground;
    EXPECT_GT(label, 20);

    w.SetWidgetChecked(true);
    EXPECT_TRUE(w.IsWidgetChecked());
    EXPECT_EQ(At(w, 6, top + 6), Rgb(20, 60, 160));     // the mark
    // A click toggles the library button's checked flag and sets pressed.
    ASSERT_TRUE(plat::InjectClick(H(w.id()), 5, top + 5));
    Pump(10);
    EXPECT_FALSE(w.IsWidgetChecked());
    EXPECT_EQ(w.WasWidgetPressed(), 1);
    EXPECT_EQ(w.WasWidgetPressed(), 0);
    EXPECT_NE(At(w, 6, top + 6), Rgb(20, 60, 160));

    // Disabled pictures are optional: without them the state pictures stay.
    w.EnableWidget(false);
    EXPECT_FALSE(w.IsWidgetEnabled());
    w.PressWidget();
    EXPECT_EQ(w.WasWidgetPressed(), 1);
}

TEST_F(Widgets, PictureOnlyToggleHasNoLabel) {
    ThemedWidget w(*mgr);
    pv::ui::TogglePictures t;
    t.normal = *pv::ui::ParseThemeBitmap(SolidBmp(16, 16, Rgb(10, 10, 10)));
    t.high = t.pressed = t.normal;
    t.normal_selected = *pv::ui::ParseThemeBitmap(SolidBmp(16, 16, Rgb(200, 30, 30)));
    w.SetWidgetPictures(t);
    ASSERT_TRUE(w.Create(panel, WidgetKind::Check, 10, 10, 0, 0, false));
    w.SetWidgetText("ignored");
    EXPECT_EQ(w.width(), 16);
    EXPECT_EQ(At(w, 8, 8), Rgb(10, 10, 10));
    w.SetWidgetChecked(true);
    EXPECT_EQ(At(w, 8, 8), Rgb(200, 30, 30));
}

TEST_F(Widgets, ThreePartButtonWidensItsStrip) {
    const auto& plate = theme->plates.at(0).pictures;
    ThemedWidget b(*mgr);
    ASSERT_TRUE(b.SetWidgetPictures(plate));
    ASSERT_TRUE(b.Create(panel, WidgetKind::PushButton, 30, 100, 100, kPlateHeight, false));
    for (int y : {1, 12, 22}) {
        EXPECT_EQ(At(b, 3, y), plate.left[0].Pixel(3, y));
        EXPECT_EQ(At(b, 97, y), plate.right[0].Pixel(3, y));
    }
    EXPECT_EQ(At(b, 10, 3), plate.strip[0].Pixel(0, 3));  // no label there
    // A label is drawn centred as text.
    b.SetLabelColors(Rgb(255, 255, 255), Rgb(255, 255, 0), Rgb(128, 128, 128));
    b.SetWidgetText("Done");
    int white = 0;
    for (int y = 0; y < kPlateHeight; ++y)
        for (int x = 30; x < 70; ++x) white += At(b, x, y) == Rgb(255, 255, 255);
    EXPECT_GT(white, 10);
    EXPECT_EQ(At(b, 12, 12), plate.strip[0].Pixel(0, 12));
    // Too narrow for a middle: nothing is made and the caller hears of it.
    b.ResizeWidget(10, kPlateHeight);
    EXPECT_FALSE(b.SetWidgetPictures(plate));
}

TEST_F(Widgets, DropDownListGrowsAboveItsButton) {
    ThemedList l(*mgr);
    ASSERT_TRUE(l.CreateList(panel, *theme, 0, 100, 200, 140, false, true, "AutoLevels"));
    l.SetItemHeight(16);
    EXPECT_EQ(l.GetListEntry(), -1);
    for (const char* t : {"Auto Levels On", "Auto Levels Off", "---------------------"}) l.AddListEntry(t);
    const plat::Rect r = l.ListRect();
    EXPECT_EQ(r.height, 3 * 16 + 4);
    EXPECT_EQ(r.x, 100);
    EXPECT_EQ(r.y, 200 - 52 + 9);
    EXPECT_EQ(l.GetWidgetText(), "Auto Levels On");  // the first entry's text goes on the button
    EXPECT_EQ(l.GetListEntry(), 0);
    EXPECT_TRUE(l.SelectListEntry(1));
    EXPECT_EQ(l.GetWidgetText(), "Auto Levels Off");
    EXPECT_FALSE(l.SelectListEntry(3));
    EXPECT_FALSE(l.SelectListEntry(-1));
    EXPECT_EQ(l.GetListEntry(), 1);
    EXPECT_FALSE(l.WasListChanged());  // set by the program, not chosen by the user

    // A click on the button opens the list; a click on an entry chooses it.
    ASSERT_TRUE(plat::InjectClick(H(l.id()), 20, 10));
    Pump(10);
    EXPECT_TRUE(l.IsListOpen());
    EXPECT_TRUE(plat::IsVisible(H(l.ListWindow())));
    EXPECT_EQ(plat::GetWindowRect(H(l.ListWindow())), r);
    ASSERT_TRUE(plat::InjectClick(H(l.ListWindow()), 30, 2 + 2 * 16 + 8));
    Pump(10);
    EXPECT_FALSE(l.IsListOpen());
    EXPECT_FALSE(plat::IsVisible(H(l.ListWindow())));
    EXPECT_EQ(l.GetListEntry(), 2);
    EXPECT_TRUE(l.WasListChanged());
    EXPECT_FALSE(l.WasListChanged());
    EXPECT_EQ(l.GetWidgetText(), "---------------------");

    l.MoveList(40, 250);
    EXPECT_EQ(l.ListRect().y, 250 - 52 + 9);
    EXPECT_EQ(l.ListRect().x, 40);
    l.CloseList();
    EXPECT_EQ(l.ListEntryCount(), 0);
    EXPECT_EQ(l.GetListEntry(), -1);
    EXPECT_EQ(l.ListRect().height, 4);
}

// The EditorThread waits on the panel; a press on a slider, a click on a
// list entry and a click on a button wake it with their event codes.
TEST_F(Widgets, UserActionsWakeTheWaitingEditorThread) {
    ThemedSlider s(*mgr);
    ThemedList l(*mgr);
    ThemedWidget b(*mgr);
    ASSERT_TRUE(s.CreateSlider(panel, *theme, 0, 10, 10, 0.0, false, "Amount"));
    ASSERT_TRUE(l.CreateList(panel, *theme, 0, 10, 280, 150, false));
    b.SetWidgetPictures(theme->plates.at(0).pictures);
    ASSERT_TRUE(b.Create(panel, WidgetKind::PushButton, 200, 280, 80, kPlateHeight, false));
    l.AddListEntry("One");
    l.AddListEntry("Two");
    RunEditor([&] {
        EXPECT_EQ(WaitWith(panel, "AnyScrollBar", [&] {
                      plat::InjectMouse(H(s.id()), plat::InjectMouseKind::Down, kTrackZeroX + 150, kTrackZeroY);
                      plat::InjectMouse(H(s.id()), plat::InjectMouseKind::Up, kTrackZeroX + 150, kTrackZeroY);
                  }),
                  1);
        EXPECT_EQ(s.GetSliderValue(), 192);
        EXPECT_TRUE(s.WasSliderChanged());
        EXPECT_EQ(WaitWith(panel, "Amount", [&] {
                      plat::InjectMouse(H(s.id()), plat::InjectMouseKind::Down, kTrackZeroX, kTrackZeroY);
                  }),
                  1);  // by the slider's name too
        EXPECT_EQ(s.GetSliderValue(), 0);
        l.OpenList();
        EXPECT_EQ(WaitWith(panel, "AnyListBox", [&] { plat::InjectClick(H(l.ListWindow()), 20, 2 + l.ItemHeight() + 5); }), 1);
        EXPECT_EQ(l.GetListEntry(), 1);
        EXPECT_EQ(WaitWith(panel, "AnyButton", [&] { plat::InjectClick(H(b.id()), 40, 12); }), 1);
        EXPECT_EQ(b.WasWidgetPressed(), 1);
        // Values set from this thread while the UI thread draws.
        for (int v = 0; v < 256; v += 5) s.SetSliderValue(v);
        EXPECT_EQ(s.GetSliderValue(), 255);
    });
}

TEST_F(Widgets, ValueLabelKinds) {
    using pv::ui::ValueLabelOfKind;
    EXPECT_EQ(ValueLabelOfKind(39)(200).caption, "Highs");
    EXPECT_EQ(ValueLabelOfKind(39, 1)(200).caption, "Adjust");
    EXPECT_EQ(ValueLabelOfKind(40)(3).value, "3");
    EXPECT_EQ(ValueLabelOfKind(11)(100).value, "-28");          // value - 128
    EXPECT_EQ(ValueLabelOfKind(13)(255).value, "1.000");        // value / 255, three decimals
    EXPECT_EQ(ValueLabelOfKind(24)(50).value, "");              // no value
    EXPECT_EQ(ValueLabelOfKind(43)(7).caption, "");             // the value only
    EXPECT_EQ(ValueLabelOfKind(0, 9)(1).caption, "Red");        // a mode past the last: the last caption
}

}  // namespace
}  // namespace pvtest
