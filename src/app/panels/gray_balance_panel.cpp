/*
 * Builds the gray point panel from two layout tables and a list of bindings, then hands them with
 * a GrayPointSession to RunPanel, which runs the panel until it closes. Every control reads and
 * writes the session through lambdas that capture it by reference; this holds because the session
 * lives in this function's frame for the whole run. The second table holds the per-channel offsets
 * and Keep Luminance. It is paired with the session's MoreOptions state, so the "More Options"
 * check box decides whether that table is shown.
 */
#include "app/panels/gray_balance_panel.h"

#include <vector>

#include "adjust/gray_balance.h"
#include "app/panels/panel_runner.h"

namespace pv::app {

using platform::Rgb;

namespace {

constexpr int kCheckStyle = 5;
constexpr int kHueTrack = 24;
constexpr int kOffsetSteps = 101;  // -50 .. 50
// The slider position that reads as zero. Centred subtracts it, so position 0 shows -50, position
// 50 shows 0 and position 100 shows 50.
constexpr int kOffsetZero = 50;
constexpr int kWholeImageButton = 11;
const ui::Color kTitle = Rgb(230, 236, 248);

// With show_value false the value text is an empty string, so the hue slider shows only its
// caption.
ui::ValueLabelFn Centred(std::string caption, bool show_value) {
    return [caption, show_value](int value) {
        return ui::SliderLabel{caption, show_value ? std::to_string(value - kOffsetZero) : std::string()};
    };
}

}  // namespace

PanelOutcome RunGrayPointPanel(PanelHost& host) {
    GrayPointSession s(host.doc.Chain(), host.doc.Work());
    PanelDefinition d("Remove Color Cast (Adjust Graypoint)", "REMOVECOLORCAST", kRemoveColorCastTipsPopup,
                      kRemoveColorCastInstructionsPopup);
    d.tables = {
        {{
            ui::LayoutGroup(0.0, 6, 6, 242, 180, true, "Color Adjustment", kTitle),
            ui::Named(ui::LayoutSlider(0, 8, kHueTrack, 19), "GrayHue"),
            ui::Named(ui::LayoutDropDown(14, 86, 222, 0, 0), "GrayLevels"),
            ui::Named(ui::LayoutPushButton(14, 122, 222, 0, kWholeImageButton), "GrayWhole"),
            ui::Named(PanelCheckBox(14, 160, kCheckStyle, "More Options"), "GrayMore"),
            ui::LayoutEnd(),
        }},
        {{
             ui::LayoutGroup(0.4, 6, 194, 242, 150, true, "Extended Color Adjustment", kTitle),
             ui::Named(ui::LayoutSlider(0, 4, 20, 20), "GrayRed"),
             ui::Named(ui::LayoutSlider(0, 36, 21, 21), "GrayGreen"),
             ui::Named(ui::LayoutSlider(0, 68, 22, 22), "GrayBlue"),
             ui::Named(PanelCheckBox(14, 320, kCheckStyle, "Keep Luminance"), "GrayKeep"),
             ui::LayoutEnd(),
         },
         [&s] { return s.MoreOptions(); }},
    };
    // The channel indices 0, 1 and 2 select the red, green and blue offsets, as the bindings below
    // pass them; each call returns a getter fixed to its one channel.
    auto extended = [&s](int c) {
        return [&s, c] { return s.ExtendedSlider(c); };
    };
    auto set_extended = [&s](int c) {
        return [&s, c](int v) { s.SetExtendedSlider(c, v); };
    };
    d.bindings = {
        BindSlider("GrayHue", [&s] { return s.HueShift(); }, [&s](int v) { s.SetHueShift(v); }, kOffsetSteps,
                   Centred("Hue Shift", false), kOffsetZero),
        // An item that chooses nothing (the separator) leaves the choice as
        // it was, and the list shows it again.
        BindList("GrayLevels", [&s] { return s.LevelChoice(); }, [&s](int item) { s.ChooseAutoLevelsItem(item); },
                 AutoLevelsListItems()),
        BindButton("GrayWhole", [&s] { s.SampleWholeImage(); }, "Sample Whole Image"),
        BindCheck("GrayMore", [&s] { return s.MoreOptions(); }, [&s](bool on) { s.SetMoreOptions(on); }),
        BindSlider("GrayRed", extended(0), set_extended(0), kOffsetSteps, Centred("Red", true), kOffsetZero),
        BindSlider("GrayGreen", extended(1), set_extended(1), kOffsetSteps, Centred("Green", true), kOffsetZero),
        BindSlider("GrayBlue", extended(2), set_extended(2), kOffsetSteps, Centred("Blue", true), kOffsetZero),
        BindCheck("GrayKeep", [&s] { return s.KeepLuminance(); }, [&s](bool on) { s.SetKeepLuminance(on); }),
    };
    return RunPanel(host, s, std::move(d));
}

}  // namespace pv::app
