/*
 * Builds the Levels panel and the Histogram Equalization panel, and runs each through RunPanel.
 * The Levels panel has a manual form and an automatic form over one LevelsSession. The session's
 * Automatic state chooses which table is shown, so an "Automatic Levels" box in either form swaps
 * them. A PictureCell histogram is created when the panel window is built, redrawn from the
 * session on every refresh and released when the panel closes. Outside that span the pointer is
 * null, which the refresh hook checks.
 */
#include "app/panels/levels_panel.h"

#include <array>
#include <memory>
#include <vector>

#include "adjust/levels_session.h"
#include "app/panels/panel_runner.h"

namespace pv::app {

using platform::Rgb;
using ui::LayoutRecord;

namespace {

constexpr int kRadioStyle = 15;
constexpr int kCheckStyle = 5;
constexpr int kTrackStyle = 0;
constexpr int kHighsLabel = 39;  // "Highs" (manual) or "Adjust" (automatic)
constexpr int kLowsLabel = 40;
constexpr int kPlotX = 9, kPlotY = 64, kPlotWidth = 236, kPlotHeight = 100;

const ui::Color kTitle = Rgb(230, 236, 248);

std::vector<LayoutRecord> ManualTable() {
    return {
        ui::LayoutGroup(0.0, 6, 6, 242, 292, true, "Levels Control", kTitle),
        ui::Named(PanelCheckBox(14, 36, kRadioStyle, "RGB"), "LevelsRgb"),
        ui::Named(PanelCheckBox(72, 36, kRadioStyle, "Red"), "LevelsRed"),
        ui::Named(PanelCheckBox(130, 36, kRadioStyle, "Green"), "LevelsGreen"),
        ui::Named(PanelCheckBox(190, 36, kRadioStyle, "Blue"), "LevelsBlue"),
        ui::Named(ui::LayoutSlider(0, 142, kTrackStyle, kHighsLabel), "LevelsHighs"),
        ui::Named(ui::LayoutSlider(0, 182, kTrackStyle, kLowsLabel), "LevelsLows"),
        ui::Named(PanelCheckBox(14, 262, kCheckStyle, "Automatic Levels"), "LevelsAutomatic"),
        // The automatic methods exist in this form too, hidden.
        PanelCheckBox(14, 36, kRadioStyle, "RGB", ui::kLayoutHidden),
        PanelCheckBox(100, 36, kRadioStyle, "All Channels", ui::kLayoutHidden),
        ui::LayoutEnd(),
    };
}

std::vector<LayoutRecord> AutomaticTable() {
    return {
        ui::LayoutGroup(0.2, 6, 6, 242, 292, true, "Automatic Adjustments", kTitle),
        ui::Named(PanelCheckBox(14, 36, kRadioStyle, "RGB"), "LevelsMethodRgb"),
        ui::Named(PanelCheckBox(100, 36, kRadioStyle, "All Channels"), "LevelsMethodAll"),
        ui::Named(ui::LayoutSlider(0, 142, kTrackStyle, kHighsLabel), "LevelsClip"),
        ui::Named(PanelCheckBox(14, 262, kCheckStyle, "Automatic Levels"), "LevelsAutomaticOn"),
        ui::LayoutEnd(),
    };
}

// The histogram of the channel shown (every channel in the automatic form),
// as the current points remap it.
std::vector<uint8_t> LevelsPlot(const LevelsSession& s) {
    // One 256-entry bar array and one colour are added for each channel drawn, so the two vectors
    // always grow together.
    std::vector<std::array<int, 256>> bars;
    std::vector<ui::Color> colours;
    const ui::Color channel_colour[4] = {Rgb(220, 220, 220), Rgb(230, 70, 60), Rgb(70, 200, 80), Rgb(80, 120, 240)};
    // A show value of 0 means every channel. The automatic form always shows all three, and so
    // does the RGB choice of the manual form. Example: with Channel() equal to 2, only k == 2
    // passes, so only the green bars are drawn.
    const int show = s.Automatic() ? 0 : s.Channel();
    const LevelHistograms& hist = s.Histograms();
    for (int k = 1; k <= 3; ++k) {
        if (show != 0 && show != k) continue;
        // The counts are remapped through the current points before scaling, so the plot shows the
        // result of the settings rather than the source picture. Each bar is then sized against
        // that channel's mean.
        const std::array<uint32_t, 256> remapped = RemapLevelHistogram(hist.counts[size_t(k)], s.Settings(), k);
        std::array<int, 256> h{};
        for (int i = 0; i < 256; ++i) h[size_t(i)] = HistogramBarHeight(remapped[size_t(i)], hist.means[size_t(k)]);
        bars.push_back(h);
        colours.push_back(channel_colour[k]);
    }
    return DrawHistogramPlot(kPlotWidth, bars, colours, Rgb(16, 18, 24));
}

}  // namespace

PanelOutcome RunLevelsPanel(PanelHost& host, bool automatic) {
    LevelsSession s(host.doc.Work(), automatic);
    PanelDefinition d("Levels", "LEVELS", kLevelsTipsPopup, kLevelsInstructionsPopup);
    d.tables = {
        {ManualTable(), [&s] { return !s.Automatic(); }},
        {AutomaticTable(), [&s] { return s.Automatic(); }},
    };
    auto channel = [&s] { return s.Channel(); };
    auto set_channel = [&s](int c) { s.SetChannel(c); };
    auto method = [&s] { return int(s.MethodChoice()); };
    // Any value other than kMethodRgb is taken as All Channels, so the session only ever receives
    // one of the two methods.
    auto set_method = [&s](int m) {
        s.SetMethod(m == LevelsSession::kMethodRgb ? LevelsSession::kMethodRgb : LevelsSession::kMethodAllChannels);
    };
    auto automatic_on = [&s] { return s.Automatic(); };
    auto set_automatic = [&s](bool on) { s.SetAutomatic(on); };
    // Both the Highs and Lows sliders have 256 steps, covering the values 0 to 255. The two
    // Automatic Levels boxes share one getter and one setter, so whichever form is shown, its box
    // mirrors the same session state.
    d.bindings = {
        BindRadio("LevelsRgb", channel, set_channel, 0),
        BindRadio("LevelsRed", channel, set_channel, 1),
        BindRadio("LevelsGreen", channel, set_channel, 2),
        BindRadio("LevelsBlue", channel, set_channel, 3),
        BindSlider("LevelsHighs", [&s] { return s.White(); }, [&s](int v) { s.SetWhite(v); }, 256,
                   ui::ValueLabelOfKind(kHighsLabel, 0)),
        BindSlider("LevelsLows", [&s] { return s.Black(); }, [&s](int v) { s.SetBlack(v); }, 256,
                   ui::ValueLabelOfKind(kLowsLabel, 0)),
        // Checking it in the manual form opens the automatic form;
        // unchecking it there goes back.
        BindCheck("LevelsAutomatic", automatic_on, set_automatic),
        BindCheck("LevelsAutomaticOn", automatic_on, set_automatic),
        BindRadio("LevelsMethodRgb", method, set_method, LevelsSession::kMethodRgb),
        BindRadio("LevelsMethodAll", method, set_method, LevelsSession::kMethodAllChannels),
        BindSlider("LevelsClip", [&s] { return s.ClipSlider(); }, [&s](int v) { s.SetClipSlider(v); },
                   LevelsSession::kClipSteps, ui::ValueLabelOfKind(kHighsLabel, 1)),
    };
    // Lives in this frame and is captured by reference in the three hooks below, so it stays alive
    // for the whole of RunPanel.
    std::unique_ptr<PictureCell> plot;
    d.built = [&](PanelRun& run) {
        // Placed in the panel's own window at the plot rectangle. A later call of built replaces
        // the earlier cell.
        plot = std::make_unique<PictureCell>(host.wm, run.frame().window(), kPlotX, kPlotY, kPlotWidth, kPlotHeight);
    };
    d.refreshed = [&](PanelRun&) {
        if (plot) plot->SetPicture(LevelsPlot(s));
    };
    // Released when the panel closes; from then on refreshed finds null and draws nothing.
    d.closing = [&](PanelRun&) { plot.reset(); };
    return RunPanel(host, s, std::move(d));
}

PanelOutcome RunEqualizationPanel(PanelHost& host) {
    constexpr int kEqualizeTrack = 8;  // the dark-to-light ramp under each slider
    EqualizationSession s(host.doc.Work());
    PanelDefinition d("Adjust Levels", "EQUALIZE", kLevelsTipsPopup, kLevelsInstructionsPopup);
    // A floating window of its own size, with its views, options and button rows placed at these y
    // positions.
    d.shape.width = 304;
    d.shape.height = 318;
    d.shape.floating = true;
    d.shape.views_y = 170;
    d.shape.options_y = 238;
    d.shape.buttons_y = 276;
    d.tables = {{{
        ui::LayoutGroup(0.0, 6, 6, 292, 128, true, "Equalization Control", kTitle),
        ui::Named(ui::LayoutSlider(26, 0, kEqualizeTrack, 42), "EqualizeUpper"),
        ui::Named(ui::LayoutSlider(26, 32, kEqualizeTrack, 42), "EqualizeNormal"),
        ui::Named(ui::LayoutSlider(26, 64, kEqualizeTrack, 42), "EqualizeLower"),
        ui::Named(PanelCheckBox(14, 142, kCheckStyle, "Lightness Only"), "EqualizeLightness"),
        ui::LayoutEnd(),
    }}};
    // Shows the slider position unchanged, with no offset.
    auto caption_only = [](std::string caption) -> ui::ValueLabelFn {
        return [caption](int value) { return ui::SliderLabel{caption, std::to_string(value)}; };
    };
    // These sliders and the Lightness Only box bind straight to the session's fields through
    // pointers, with no getter or setter lambdas, so a move of a control writes the field itself.
    EqualizeSliders& v = s.Sliders();
    d.bindings = {
        BindSlider("EqualizeUpper", &v.upper, 256, caption_only("Upper")),
        BindSlider("EqualizeNormal", &v.normal, 256, caption_only("Normal")),
        BindSlider("EqualizeLower", &v.lower, 256, caption_only("Lower")),
        BindCheck("EqualizeLightness", &s.LightnessOnly()),
    };
    return RunPanel(host, s, std::move(d));
}

}  // namespace pv::app
