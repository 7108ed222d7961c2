#include "app/panels/levels_panel.h"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "adjust/levels.h"
#include "adjust/table_preview.h"

namespace pv::app {

using platform::Rgb;
using ui::LayoutRecord;

namespace {

constexpr int kRadioStyle = 15;
constexpr int kCheckStyle = 5;
constexpr int kTrackStyle = 0;
constexpr int kHighsLabel = 39;  // "Highs" (manual) or "Adjust" (automatic)
constexpr int kLowsLabel = 40;
constexpr int kClipSteps = 101;
constexpr int kResetClipSlider = 4;
constexpr float kResetFraction = 0.001f;
constexpr int kPlotX = 9, kPlotY = 64, kPlotWidth = 236, kPlotHeight = 100;

const ui::Color kTitle = Rgb(230, 236, 248);

// Records of the manual table.
enum Manual { kMGroup, kMRgb, kMRed, kMGreen, kMBlue, kMWhite, kMBlack, kMAuto, kMMethodRgb, kMMethodAll };
// Records of the automatic table.
enum Automatic { kAGroup, kARgb, kAAll, kAClip, kAAuto };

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

bool Pressed(std::vector<LayoutRecord>& t, int i) {
    ui::ThemedWidget* w = t[size_t(i)].widget();
    return w && w->shown() && w->WasWidgetPressed();
}

void Check(std::vector<LayoutRecord>& t, int i, bool on) {
    if (ui::ThemedWidget* w = t[size_t(i)].widget()) w->SetWidgetChecked(on);
}

class LevelsPanel {
public:
    LevelsPanel(PanelHost& host, bool automatic)
        : host_(host), panel_(host, "Levels", "LEVELS", kLevelsTipsPopup, kLevelsInstructionsPopup),
          manual_(ManualTable()), auto_(AutomaticTable()) {
        const WorkImage& w = host.doc.Work();
        hist_ = ComputeLevelHistograms(w);
        pixels_ = uint64_t(w.width()) * uint64_t(w.height());
        automatic_ = automatic;
        if (automatic_) {
            fraction_ = kResetFraction;
            clip_slider_ = kResetClipSlider;
            method_ = 1;
            RunAutomatic();
        }
    }

    PanelOutcome Run() {
        PanelOutcome out;
        if (!panel_.ok()) return out;
        BuildForm();
        plot_ = std::make_unique<PictureCell>(host_.wm, panel_.window(), kPlotX, kPlotY, kPlotWidth, kPlotHeight);
        Refresh();
        panel_.Show();
        for (;;) {
            if (!panel_.Wait()) break;
            bool changed = HandleControls();
            switch (panel_.Poll()) {
            case PanelEvent::Cancel: host_.doc.EndDisplayPreview(); return out;
            case PanelEvent::Done: {
                host_.doc.EndDisplayPreview();
                auto tables = std::make_shared<LevelApplyTables>(BuildLevelApplyTables(s_));
                out.done = true;
                out.step = "Level Adjustment";
                out.apply = [tables](WorkImage& image) { ApplyLevelTables(image, *tables); };
                return out;
            }
            case PanelEvent::Reset:
                s_ = LevelSettings{};
                fraction_ = kResetFraction;
                clip_slider_ = kResetClipSlider;
                panel_.SetWorkingView();
                LoadSliders();
                changed = true;
                break;
            case PanelEvent::ViewChanged: changed = true; break;
            case PanelEvent::None: break;
            }
            if (changed) Refresh();
        }
        host_.doc.EndDisplayPreview();
        return out;
    }

private:
    std::vector<LayoutRecord>& Table() { return automatic_ ? auto_ : manual_; }

    // Runs the table of the current mode (hiding the other) and sets its controls.
    void BuildForm() {
        if (automatic_) panel_.Layout(auto_, manual_);
        else panel_.Layout(manual_, auto_);
        if (automatic_) {
            if (ui::ThemedSlider* clip = auto_[kAClip].slider()) {
                clip->SetSliderSteps(kClipSteps);
                clip->SetValueLabel(ui::ValueLabelOfKind(kHighsLabel, 1));
            }
            Check(auto_, kARgb, method_ == 0);
            Check(auto_, kAAll, method_ == 1);
            Check(auto_, kAAuto, true);
        } else {
            for (int r : {kMWhite, kMBlack})
                if (ui::ThemedSlider* s = manual_[size_t(r)].slider()) {
                    s->SetSliderSteps(256);
                    s->SetValueLabel(ui::ValueLabelOfKind(r == kMWhite ? kHighsLabel : kLowsLabel, 0));
                }
            for (int i = 0; i < 4; ++i) Check(manual_, kMRgb + i, i == channel_);
            Check(manual_, kMAuto, false);
        }
        LoadSliders();
        // Presses left over from building are not the user's.
        for (LayoutRecord& r : Table())
            if (ui::ThemedWidget* w = r.widget()) w->WasWidgetPressed();
    }

    void LoadSliders() {
        if (automatic_) {
            if (ui::ThemedSlider* clip = auto_[kAClip].slider()) clip->SetSliderValue(clip_slider_);
        } else {
            if (ui::ThemedSlider* w = manual_[kMWhite].slider()) w->SetSliderValue(s_.pairs[size_t(channel_)].white);
            if (ui::ThemedSlider* b = manual_[kMBlack].slider()) b->SetSliderValue(s_.pairs[size_t(channel_)].black);
        }
        for (LayoutRecord& r : Table())
            if (ui::ThemedSlider* s = r.slider()) s->WasSliderChanged();
    }

    void RunAutomatic() {
        if (method_ == 0) AutoLevelsCommon(hist_, pixels_, fraction_, s_);
        else if (method_ == 1) AutoLevelsPerChannel(hist_, pixels_, fraction_, s_);
        channel_ = 0;
    }

    // True when something changed that the preview shows.
    bool HandleControls() {
        bool changed = false;
        if (automatic_) {
            const bool rgb = Pressed(auto_, kARgb);
            const bool all = Pressed(auto_, kAAll);
            if (rgb || all) {
                method_ = all ? 1 : 0;
                Check(auto_, kARgb, method_ == 0);
                Check(auto_, kAAll, method_ == 1);
                fraction_ = kResetFraction;
                clip_slider_ = kResetClipSlider;
                LoadSliders();
                RunAutomatic();
                changed = true;
            }
            if (ui::ThemedSlider* clip = auto_[kAClip].slider(); clip && clip->WasSliderChanged()) {
                clip_slider_ = clip->GetSliderValue();
                fraction_ = ClipFractionForSlider(clip_slider_);
                RunAutomatic();
                changed = true;
            }
            if (Pressed(auto_, kAAuto)) {
                // Unchecked: back to the manual form.
                automatic_ = false;
                BuildForm();
                changed = true;
            }
        } else {
            for (int i = 0; i < 4; ++i)
                if (Pressed(manual_, kMRgb + i)) {
                    channel_ = i;
                    for (int j = 0; j < 4; ++j) Check(manual_, kMRgb + j, j == channel_);
                    LoadSliders();
                    changed = true;
                }
            if (ui::ThemedSlider* w = manual_[kMWhite].slider(); w && w->WasSliderChanged()) {
                s_.pairs[size_t(channel_)].white = w->GetSliderValue();
                changed = true;
            }
            if (ui::ThemedSlider* b = manual_[kMBlack].slider(); b && b->WasSliderChanged()) {
                s_.pairs[size_t(channel_)].black = b->GetSliderValue();
                changed = true;
            }
            if (Pressed(manual_, kMAuto)) {
                automatic_ = true;
                fraction_ = kResetFraction;
                clip_slider_ = kResetClipSlider;
                method_ = 1;
                RunAutomatic();
                BuildForm();
                changed = true;
            }
        }
        if (changed) panel_.SetWorkingView();
        return changed;
    }

    void Refresh() {
        PreviewTables8 tables;
        for (int k = 1; k <= 3; ++k) tables[size_t(k - 1)] = BuildLevelPreviewTable(s_, k);
        panel_.ShowView([&] {
            host_.doc.PreviewDisplay(
                [&](const DisplayImage& base, DisplayImage& shown) { PreviewThroughTables(base, shown, tables); });
        });
        DrawPlot();
        host_.wm.Present(panel_.window());
    }

    void DrawPlot() {
        if (!plot_) return;
        std::vector<std::array<int, 256>> bars;
        std::vector<ui::Color> colours;
        const ui::Color channel_colour[4] = {Rgb(220, 220, 220), Rgb(230, 70, 60), Rgb(70, 200, 80),
                                             Rgb(80, 120, 240)};
        const int show = automatic_ ? 0 : channel_;
        for (int k = 1; k <= 3; ++k) {
            if (show != 0 && show != k) continue;
            const std::array<uint32_t, 256> remapped = RemapLevelHistogram(hist_.counts[size_t(k)], s_, k);
            std::array<int, 256> h{};
            for (int i = 0; i < 256; ++i) h[size_t(i)] = HistogramBarHeight(remapped[size_t(i)], hist_.means[size_t(k)]);
            bars.push_back(h);
            colours.push_back(channel_colour[k]);
        }
        plot_->SetPicture(DrawHistogramPlot(kPlotWidth, bars, colours, Rgb(16, 18, 24)));
    }

    PanelHost& host_;
    FunctionPanel panel_;
    std::vector<LayoutRecord> manual_, auto_;
    std::unique_ptr<PictureCell> plot_;
    LevelHistograms hist_;
    uint64_t pixels_ = 0;
    LevelSettings s_;
    int channel_ = 0;
    bool automatic_ = false;
    int method_ = 2;
    int clip_slider_ = kResetClipSlider;
    float fraction_ = kResetFraction;
};

}  // namespace

PanelOutcome RunLevelsPanel(PanelHost& host, bool automatic) {
    LevelsPanel panel(host, automatic);
    return panel.Run();
}

}  // namespace pv::app

// ---------------------------------------------------------------------------
// Histogram equalization

namespace pv::app {

namespace {

constexpr int kEqualizeTrack = 8;  // the dark-to-light ramp under each slider
enum Equalize { kEGroup, kEUpper, kENormal, kELower, kELightness };

ui::ValueLabelFn CaptionOnly(std::string caption) {
    return [caption](int value) { return ui::SliderLabel{caption, std::to_string(value)}; };
}

// The composite through the three channels alike, or in lightness mode the
// luminance's move added to every channel.
void EqualizeDisplay(const DisplayImage& base, DisplayImage& shown, const std::array<int32_t, 256>& composite,
                     bool lightness) {
    PreviewTables8 tables;
    for (int i = 0; i < 256; ++i)
        tables[0][size_t(i)] = tables[1][size_t(i)] = tables[2][size_t(i)] =
            uint8_t(std::clamp(composite[size_t(i)], 0, 255));
    if (!lightness) {
        PreviewThroughTables(base, shown, tables);
        return;
    }
    shown.SetShape(base.columns(), base.rows());
    const int32_t* tr = LuminanceWeightTables::Table(0);
    const int32_t* tg = LuminanceWeightTables::Table(1);
    const int32_t* tb = LuminanceWeightTables::Table(2);
    const int cols = base.columns(), rows = base.rows();
#pragma omp parallel for schedule(static) num_threads(kPreviewThreads)
    for (int r = 0; r < rows; ++r) {
        const uint8_t* s = base.Row(r);
        uint8_t* d = shown.Row(r);
        for (int c = 0; c < cols; ++c, s += 3, d += 3) {
            const int L = (tr[s[2]] + tg[s[1]] + tb[s[0]]) >> 8;
            const int move = composite[size_t(std::clamp(L, 0, 255))] - L;
            d[0] = uint8_t(std::clamp(s[0] + move, 0, 255));
            d[1] = uint8_t(std::clamp(s[1] + move, 0, 255));
            d[2] = uint8_t(std::clamp(s[2] + move, 0, 255));
        }
    }
}

}  // namespace

PanelOutcome RunEqualizationPanel(PanelHost& host) {
    PanelOutcome out;
    FunctionPanel::Shape shape;
    shape.width = 304;
    shape.height = 318;
    shape.floating = true;
    shape.views_y = 170;
    shape.options_y = 238;
    shape.buttons_y = 276;
    FunctionPanel panel(host, "Adjust Levels", "EQUALIZE", kLevelsTipsPopup, kLevelsInstructionsPopup, shape);
    if (!panel.ok()) return out;

    LuminanceWeightTables::Fill8Bit();
    const EqualizationPreviewTables preview = BuildEqualizationPreviewTables(host.doc.Work());
    EqualizeSliders sliders;
    bool lightness = false;

    std::vector<LayoutRecord> table = {
        ui::LayoutGroup(0.0, 6, 6, 292, 128, true, "Equalization Control", Rgb(230, 236, 248)),
        ui::Named(ui::LayoutSlider(26, 0, kEqualizeTrack, 42), "EqualizeUpper"),
        ui::Named(ui::LayoutSlider(26, 32, kEqualizeTrack, 42), "EqualizeNormal"),
        ui::Named(ui::LayoutSlider(26, 64, kEqualizeTrack, 42), "EqualizeLower"),
        ui::Named(PanelCheckBox(14, 142, kCheckStyle, "Lightness Only"), "EqualizeLightness"),
        ui::LayoutEnd(),
    };
    panel.Layout(table);
    const char* captions[3] = {"Upper", "Normal", "Lower"};
    for (int i = 0; i < 3; ++i)
        if (ui::ThemedSlider* s = table[size_t(kEUpper + i)].slider()) {
            s->SetSliderSteps(256);
            s->SetSliderValue(0);
            s->SetValueLabel(CaptionOnly(captions[i]));
            s->WasSliderChanged();
        }
    if (ui::ThemedWidget* w = table[kELightness].widget()) w->WasWidgetPressed();

    auto refresh = [&] {
        const std::array<int32_t, 256> composite = ComposeEqualization8(preview, sliders);
        panel.ShowView([&] {
            LuminanceWeightTables::Fill8Bit();
            host.doc.PreviewDisplay([&](const DisplayImage& base, DisplayImage& shown) {
                EqualizeDisplay(base, shown, composite, lightness);
            });
        });
        host.wm.Present(panel.window());
    };
    refresh();
    panel.Show();

    for (;;) {
        if (!panel.Wait()) break;
        bool changed = false;
        int* values[3] = {&sliders.upper, &sliders.normal, &sliders.lower};
        for (int i = 0; i < 3; ++i)
            if (ui::ThemedSlider* s = table[size_t(kEUpper + i)].slider(); s && s->WasSliderChanged()) {
                *values[i] = s->GetSliderValue();
                changed = true;
            }
        if (ui::ThemedWidget* w = table[kELightness].widget(); w && w->WasWidgetPressed()) {
            lightness = w->IsWidgetChecked();
            changed = true;
        }
        if (changed) panel.SetWorkingView();
        switch (panel.Poll()) {
        case PanelEvent::Cancel: host.doc.EndDisplayPreview(); return out;
        case PanelEvent::Done: {
            host.doc.EndDisplayPreview();
            const EqualizeSliders chosen = sliders;
            const bool light = lightness;
            out.done = true;
            out.step = "Histogram Equalization";
            out.apply = [chosen, light](WorkImage& image) {
                ApplyEqualization16(image, BuildEqualizationTable16(image, chosen), light);
            };
            return out;
        }
        case PanelEvent::Reset:
            sliders = {};
            for (int i = 0; i < 3; ++i)
                if (ui::ThemedSlider* s = table[size_t(kEUpper + i)].slider()) {
                    s->SetSliderValue(0);
                    s->WasSliderChanged();
                }
            changed = true;
            break;
        case PanelEvent::ViewChanged: changed = true; break;
        case PanelEvent::None: break;
        }
        if (changed) refresh();
    }
    host.doc.EndDisplayPreview();
    return out;
}

}  // namespace pv::app
