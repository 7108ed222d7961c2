#include "app/panels/light_panel.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "filters/filter_sessions.h"

namespace pv::app {

using platform::Rgb;
using ui::LayoutRecord;

namespace {

constexpr int kRadioStyle = 15;
constexpr int kCheckStyle = 5;
constexpr int kTrackStyle = 0;
constexpr int kValueOnly = 42;
const ui::Color kTitle = Rgb(230, 236, 248);

ui::ValueLabelFn Caption(std::string caption, int offset) {
    return [caption, offset](int value) { return ui::SliderLabel{caption, std::to_string(value + offset)}; };
}

// The controls of the forms; a form is a layout table and what each of its
// records controls.
enum class Control {
    kNone,
    kHighlightRange,
    kHighlightStrength,
    kSoftLight,
    kShadowRange,
    kShadowStrength,
    kBacklight,
    kModeSoft,
    kModeNormal,
    kModeSharp,
    kContrast,
    kReduction,
    kDecrease,
    kFaster,
    kMore,
};

struct SliderSpec {
    const char* caption;
    int low, high;
    const char* tip;
};

struct Form {
    std::vector<LayoutRecord> records;
    std::vector<Control> controls;
    std::vector<SliderSpec> sliders;  // per record (used by sliders only)
    bool advanced = false;

    void Add(LayoutRecord r, Control c, SliderSpec s = {}) {
        records.push_back(std::move(r));
        controls.push_back(c);
        sliders.push_back(s);
    }
    void Slider(int y, Control c, SliderSpec s, const std::string& name) {
        Add(ui::Named(ui::LayoutSlider(0, y + 6, kTrackStyle, kValueOnly), name), c, s);
    }
    void End() { Add(ui::LayoutEnd(), Control::kNone); }
};

const SliderSpec kHighlightRangeAdvanced{"Range", 0, 511, "Adjust the range of what is considered a highlight."};
const SliderSpec kHighlightRangeSimple{"Range", 0, 255, "Adjust the range of what is considered a highlight."};
const SliderSpec kHighlightStrength{"Strength", 0, 255, "Sets the strength of the highlight reduction."};
const SliderSpec kShadowRange{"Range", 0, 255, "Adjust the range of what is considered a shadow."};
const SliderSpec kShadowStrength{"Strength", 0, 255, "Sets the strength of the shadow increase."};
const SliderSpec kBacklight{"Backlight", -100, 100, "Sets the gamma (i.e. backlight) for the shadow reduction."};
const SliderSpec kContrast{"Smart Contrast", -100, 100, "Increase or decrease the amount of smart contrast."};
const SliderSpec kReductionAdvanced{"Strength Reduction", -100, 100, ""};
const SliderSpec kReductionCompact{"Highlight Decrease", -100, 100, ""};
const SliderSpec kDecrease{"Amount", 0, 255, "Decrease the amount of color in the changed image areas."};

// Sliders sit below their group's title, one every kSliderStep pixels
// (their coordinates are relative to the group); check boxes and radio
// buttons use panel coordinates.
constexpr int kSliderStep = 40;
constexpr int kGroupTitle = 26;
constexpr int kRowHeight = 28;

// Adds a group of `sliders` rows and, with `row`, a line of check boxes under
// them; returns the panel y of that line. `y` moves below the group.
int Group(Form& f, int& y, const char* title, int sliders, bool row) {
    const int height = kGroupTitle + sliders * kSliderStep + (row ? kRowHeight : 0) + 4;
    f.Add(ui::LayoutGroup(0.0, 6, y, 242, height, true, title, kTitle), Control::kNone);
    const int rowY = y + kGroupTitle + sliders * kSliderStep + 4;
    y += height + 6;
    return rowY;
}

// The full form, simple or advanced ("More Options").
Form FullForm(bool advanced) {
    Form f;
    f.advanced = advanced;
    const std::string tag = advanced ? "Adv" : "Simple";
    int y = 6;
    int k = 0;
    // Highlights
    int row = Group(f, y, "Highlights", advanced ? 2 : 1, true);
    f.Slider(k++ * kSliderStep, Control::kHighlightRange, advanced ? kHighlightRangeAdvanced : kHighlightRangeSimple,
             "LightHighlightRange" + tag);
    if (advanced) f.Slider(k++ * kSliderStep, Control::kHighlightStrength, kHighlightStrength, "LightHighlightStrength");
    f.Add(ui::Named(PanelCheckBox(14, row, kCheckStyle, "Soft Light"), "LightSoftLight" + tag), Control::kSoftLight);
    // Shadows
    k = 0;
    row = Group(f, y, "Shadows", advanced ? 3 : 2, true);
    f.Slider(k++ * kSliderStep, Control::kShadowRange, kShadowRange, "LightShadowRange" + tag);
    if (advanced) f.Slider(k++ * kSliderStep, Control::kShadowStrength, kShadowStrength, "LightShadowStrength");
    f.Slider(k++ * kSliderStep, Control::kBacklight, kBacklight, "LightBacklight" + tag);
    f.Add(ui::Named(PanelCheckBox(14, row, kRadioStyle, "Soft"), "LightSoft" + tag), Control::kModeSoft);
    f.Add(ui::Named(PanelCheckBox(88, row, kRadioStyle, "Normal"), "LightNormal" + tag), Control::kModeNormal);
    f.Add(ui::Named(PanelCheckBox(170, row, kRadioStyle, "Sharp"), "LightSharp" + tag), Control::kModeSharp);
    // Smart contrast
    Group(f, y, "Smart Contrast", advanced ? 2 : 1, false);
    f.Slider(0, Control::kContrast, kContrast, "LightContrast" + tag);
    if (advanced) f.Slider(kSliderStep, Control::kReduction, kReductionAdvanced, "LightReduction");
    // Decrease colour
    Group(f, y, "Decrease Color", 1, false);
    f.Slider(0, Control::kDecrease, kDecrease, "LightDecrease" + tag);
    f.Add(ui::Named(PanelCheckBox(14, y + 2, kCheckStyle, "Faster Display"), "LightFaster" + tag), Control::kFaster);
    f.Add(ui::Named(PanelCheckBox(136, y + 2, kCheckStyle, "More Options"), "LightMore" + tag), Control::kMore);
    f.End();
    return f;
}

Form CompactForm() {
    Form f;
    int y = 6;
    Group(f, y, "Smart Contrast", 2, false);
    f.Slider(0, Control::kContrast, kContrast, "SmartContrastAmount");
    f.Slider(kSliderStep, Control::kReduction, kReductionCompact, "SmartContrastReduction");
    Group(f, y, "Decrease Color", 1, false);
    f.Slider(0, Control::kDecrease, kDecrease, "SmartContrastDecrease");
    f.End();
    return f;
}

int* Field(LightSettings& s, Control c) {
    switch (c) {
        case Control::kHighlightRange: return &s.highlightRange;
        case Control::kHighlightStrength: return &s.highlightStrength;
        case Control::kShadowRange: return &s.shadowRange;
        case Control::kShadowStrength: return &s.shadowStrength;
        case Control::kBacklight: return &s.backlight;
        case Control::kContrast: return &s.contrastAmount;
        case Control::kReduction: return &s.contrastReduction;
        case Control::kDecrease: return &s.colorDecrease;
        default: return nullptr;
    }
}

PreviewPixels PixelsOf(const DisplayImage& d) { return {d.data(), d.stride(), d.columns(), d.rows()}; }

class DynamicLightPanel {
public:
    DynamicLightPanel(PanelHost& host, bool compact)
        : host_(host),
          panel_(host, compact ? "Smart Contrast" : "Dynamic Light", "SMARTLIGHT",
                 compact ? kSmartContrastTipsPopup : kSmartLightTipsPopup,
                 compact ? kSmartContrastInstructionsPopup : kSmartLightInstructionsPopup),
          session_(host.doc.Work().width(), host.doc.Work().height(), compact), compact_(compact) {
        if (compact) {
            forms_[0] = CompactForm();
        } else {
            forms_[0] = FullForm(false);
            forms_[1] = FullForm(true);
        }
    }

    PanelOutcome Run() {
        PanelOutcome out;
        if (!panel_.ok()) return out;
        BuildForm();
        Refresh();
        panel_.Show();
        for (;;) {
            if (!panel_.Wait()) break;
            bool changed = HandleControls();
            switch (panel_.Poll()) {
                case PanelEvent::Cancel: host_.doc.EndDisplayPreview(); return out;
                case PanelEvent::Done: {
                    host_.doc.EndDisplayPreview();
                    if (!session_.changed()) return out;  // nothing to render or record
                    const LightSettings chosen = session_.settings();
                    out.done = true;
                    out.step = session_.StepName();
                    out.apply = [chosen](WorkImage& image) { RenderLight(image, chosen); };
                    return out;
                }
                case PanelEvent::Reset:
                    session_.Reset();
                    panel_.SetWorkingView();
                    LoadControls();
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
    Form& Current() { return forms_[advanced_ ? 1 : 0]; }

    void BuildForm() {
        if (compact_) panel_.Layout(forms_[0].records);
        else panel_.Layout(Current().records, forms_[advanced_ ? 0 : 1].records);
        Form& f = Current();
        for (size_t i = 0; i < f.records.size(); ++i)
            if (ui::ThemedSlider* s = f.records[i].slider()) {
                const SliderSpec& spec = f.sliders[i];
                s->SetSliderSteps(spec.high - spec.low + 1);
                s->SetValueLabel(Caption(spec.caption, spec.low));
            }
        LoadControls();
    }

    // Sets every control of the current form from the session.
    void LoadControls() {
        Form& f = Current();
        LightSettings s = session_.settings();
        for (size_t i = 0; i < f.records.size(); ++i) {
            const Control c = f.controls[i];
            if (ui::ThemedSlider* sl = f.records[i].slider()) {
                if (int* v = Field(s, c)) sl->SetSliderValue(*v - f.sliders[i].low);
                sl->WasSliderChanged();
            } else if (ui::ThemedWidget* w = f.records[i].widget()) {
                switch (c) {
                    case Control::kSoftLight: w->SetWidgetChecked(s.softLight); break;
                    case Control::kModeSoft: w->SetWidgetChecked(s.mode == ShadowLightMode::kSoft); break;
                    case Control::kModeNormal: w->SetWidgetChecked(s.mode == ShadowLightMode::kNormal); break;
                    case Control::kModeSharp: w->SetWidgetChecked(s.mode == ShadowLightMode::kSharp); break;
                    case Control::kFaster: w->SetWidgetChecked(session_.fasterDisplay()); break;
                    case Control::kMore: w->SetWidgetChecked(advanced_); break;
                    default: break;
                }
                w->WasWidgetPressed();
            }
        }
        UpdateEnabled();
    }

    // A strength slider wakes up with the first non-zero value of its range.
    void UpdateEnabled() {
        const LightSettings& s = session_.settings();
        highlightsOn_ = highlightsOn_ || s.highlightRange != 0;
        shadowsOn_ = shadowsOn_ || s.shadowRange != 0;
        contrastOn_ = contrastOn_ || s.contrastAmount != 0;
        Form& f = Current();
        for (size_t i = 0; i < f.records.size(); ++i) {
            ui::ThemedWidget* w = f.records[i].widget();
            if (!w) continue;
            switch (f.controls[i]) {
                case Control::kHighlightStrength: w->EnableWidget(highlightsOn_); break;
                case Control::kShadowStrength:
                case Control::kBacklight: w->EnableWidget(shadowsOn_); break;
                case Control::kReduction: w->EnableWidget(contrastOn_ || compact_); break;
                default: break;
            }
        }
    }

    bool HandleControls() {
        Form& f = Current();
        LightSettings s = session_.settings();
        bool changed = false, relayout = false;
        for (size_t i = 0; i < f.records.size(); ++i) {
            const Control c = f.controls[i];
            if (ui::ThemedSlider* sl = f.records[i].slider()) {
                if (sl->WasSliderChanged())
                    if (int* v = Field(s, c)) {
                        *v = sl->GetSliderValue() + f.sliders[i].low;
                        changed = true;
                    }
                continue;
            }
            ui::ThemedWidget* w = f.records[i].widget();
            if (!w || !w->shown() || !w->WasWidgetPressed()) continue;
            changed = true;
            switch (c) {
                case Control::kSoftLight: s.softLight = w->IsWidgetChecked(); break;
                case Control::kModeSoft: s.mode = ShadowLightMode::kSoft; break;
                case Control::kModeNormal: s.mode = ShadowLightMode::kNormal; break;
                case Control::kModeSharp: s.mode = ShadowLightMode::kSharp; break;
                case Control::kFaster: session_.SetFasterDisplay(w->IsWidgetChecked()); break;
                case Control::kMore:
                    advanced_ = !advanced_;
                    relayout = true;
                    break;
                default: break;
            }
        }
        if (!advanced_ && !compact_) s.highlightRange = std::min(s.highlightRange, 255);
        session_.Set(s);
        if (relayout) BuildForm();
        else if (changed) LoadControls();
        if (changed) panel_.SetWorkingView();
        return changed;
    }

    void Refresh() {
        const double scale = std::max(1e-4, host_.doc.LastView().zoom_factor);
        panel_.ShowView([&] {
            host_.doc.PreviewDisplay([&](const DisplayImage& base, DisplayImage& shown) {
                shown.SetShape(base.columns(), base.rows());
                session_.Preview(PixelsOf(base), scale, {shown.data(), shown.stride()});
            });
        });
        host_.wm.Present(panel_.window());
    }

    PanelHost& host_;
    FunctionPanel panel_;
    DynamicLightSession session_;
    bool compact_;
    bool advanced_ = false;
    bool highlightsOn_ = false, shadowsOn_ = false, contrastOn_ = false;
    Form forms_[2];
};

// ---- blur, sharpen and noise ---------------------------------------------------

enum class Detail {
    kNone,
    kBlurRadio,
    kSharpenRadio,
    kNoiseRadio,
    kBlurLevel,
    kStronger,
    kSoftBlur,
    kFine,
    kSharpenLevel,
    kPowerful,
    kNoiseLevel,
    kColorNoise,
    kSoftNoise,
};

struct DetailForm {
    std::vector<LayoutRecord> records;
    std::vector<Detail> controls;
    void Add(LayoutRecord r, Detail d) {
        records.push_back(std::move(r));
        controls.push_back(d);
    }
};

// One form per function, each with the "Function Selection" frame.
DetailForm DetailFormFor(DetailFunction f) {
    DetailForm form;
    const std::string tag = std::to_string(int(f));
    form.Add(ui::LayoutGroup(0.0, 6, 6, 242, 56, true, "Function Selection", kTitle), Detail::kNone);
    form.Add(ui::Named(PanelCheckBox(14, 32, kRadioStyle, "Blur"), "DetailBlur" + tag), Detail::kBlurRadio);
    form.Add(ui::Named(PanelCheckBox(84, 32, kRadioStyle, "Sharpen"), "DetailSharpen" + tag), Detail::kSharpenRadio);
    form.Add(ui::Named(PanelCheckBox(168, 32, kRadioStyle, "Add Noise"), "DetailNoise" + tag), Detail::kNoiseRadio);
    switch (f) {
        case DetailFunction::kBlur:
            form.Add(ui::LayoutGroup(0.0, 6, 68, 242, 152, true, "Blur Level", kTitle), Detail::kNone);
            form.Add(ui::Named(ui::LayoutSlider(0, 6, kTrackStyle, kValueOnly), "DetailBlurLevel"), Detail::kBlurLevel);
            form.Add(ui::Named(PanelCheckBox(14, 140, kCheckStyle, "Stronger Blur"), "DetailStronger"), Detail::kStronger);
            form.Add(ui::Named(PanelCheckBox(14, 166, kCheckStyle, "Soft Blur"), "DetailSoftBlur"), Detail::kSoftBlur);
            form.Add(ui::Named(PanelCheckBox(14, 192, kCheckStyle, "Fine Blur Selection"), "DetailFine"), Detail::kFine);
            break;
        case DetailFunction::kSharpen:
            form.Add(ui::LayoutGroup(0.0, 6, 68, 242, 100, true, "Sharpen Level", kTitle), Detail::kNone);
            form.Add(ui::Named(ui::LayoutSlider(0, 6, kTrackStyle, kValueOnly), "DetailSharpenLevel"),
                     Detail::kSharpenLevel);
            form.Add(ui::Named(PanelCheckBox(14, 140, kCheckStyle, "Use More Powerful Sharpen"), "DetailPowerful"),
                     Detail::kPowerful);
            break;
        case DetailFunction::kNoise:
            form.Add(ui::LayoutGroup(0.0, 6, 68, 242, 126, true, "Noise Level", kTitle), Detail::kNone);
            form.Add(ui::Named(ui::LayoutSlider(0, 6, kTrackStyle, kValueOnly), "DetailNoiseLevel"), Detail::kNoiseLevel);
            form.Add(ui::Named(PanelCheckBox(14, 140, kCheckStyle, "Color Noise"), "DetailColorNoise"), Detail::kColorNoise);
            form.Add(ui::Named(PanelCheckBox(14, 166, kCheckStyle, "Soft Noise"), "DetailSoftNoise"), Detail::kSoftNoise);
            break;
    }
    form.Add(ui::LayoutEnd(), Detail::kNone);
    return form;
}

uint32_t ClockSeed() {
    return uint32_t(std::chrono::steady_clock::now().time_since_epoch().count());
}

class SharpenBlurPanel {
public:
    explicit SharpenBlurPanel(PanelHost& host)
        : host_(host),
          panel_(host, "Blur and Sharpen", "SHARPENBLUR", kBlurSharpenTipsPopup, kBlurSharpenInstructionsPopup),
          session_(host.doc.Work().width(), host.doc.Work().height(), ClockSeed()) {
        for (int f = 0; f < 3; ++f) forms_[f] = DetailFormFor(DetailFunction(f));
    }

    PanelOutcome Run() {
        PanelOutcome out;
        if (!panel_.ok()) return out;
        BuildForm();
        Refresh();
        panel_.Show();
        for (;;) {
            if (!panel_.Wait()) break;
            bool changed = HandleControls();
            switch (panel_.Poll()) {
                case PanelEvent::Cancel: host_.doc.EndDisplayPreview(); return out;
                case PanelEvent::Done: {
                    host_.doc.EndDisplayPreview();
                    out.step = session_.StepName();
                    if (out.step.empty()) return out;  // nothing changes: nothing to record
                    auto session = std::make_shared<SharpenBlurSession>(std::move(session_));
                    out.done = true;
                    out.apply = [session](WorkImage& image) { session->Apply(image); };
                    return out;
                }
                case PanelEvent::Reset: {
                    const DetailFunction f = session_.function();
                    session_ = SharpenBlurSession(host_.doc.Work().width(), host_.doc.Work().height(), ClockSeed());
                    session_.SetFunction(f);
                    panel_.SetWorkingView();
                    LoadControls();
                    changed = true;
                    break;
                }
                case PanelEvent::ViewChanged: changed = true; break;
                case PanelEvent::None: break;
            }
            if (changed) Refresh();
        }
        host_.doc.EndDisplayPreview();
        return out;
    }

private:
    DetailForm& Current() { return forms_[int(session_.function())]; }

    void BuildForm() {
        const int f = int(session_.function());
        panel_.Layout(forms_[f].records, forms_[(f + 1) % 3].records);
        // The third form's controls are hidden as well.
        for (LayoutRecord& r : forms_[(f + 2) % 3].records)
            if (ui::ThemedWidget* w = r.widget()) w->HideWidget();
        LoadControls();
    }

    void LoadControls() {
        DetailForm& f = Current();
        for (size_t i = 0; i < f.records.size(); ++i) {
            ui::ThemedWidget* w = f.records[i].widget();
            if (!w) continue;
            if (ui::ThemedSlider* s = f.records[i].slider()) {
                switch (f.controls[i]) {
                    case Detail::kBlurLevel:
                        s->SetSliderSteps(session_.BlurLevelMax() + 1);
                        s->SetSliderValue(session_.blur().level);
                        s->SetValueLabel(Caption("Blur Level", 0));
                        break;
                    case Detail::kSharpenLevel:
                        s->SetSliderSteps(21);
                        s->SetSliderValue(session_.sharpen().level);
                        s->SetValueLabel(Caption("Sharpen Level", 0));
                        break;
                    case Detail::kNoiseLevel:
                        s->SetSliderSteps(101);
                        s->SetSliderValue(session_.noise().level);
                        s->SetValueLabel(Caption("Noise Level", 0));
                        break;
                    default: break;
                }
                s->WasSliderChanged();
                continue;
            }
            switch (f.controls[i]) {
                case Detail::kBlurRadio: w->SetWidgetChecked(session_.function() == DetailFunction::kBlur); break;
                case Detail::kSharpenRadio: w->SetWidgetChecked(session_.function() == DetailFunction::kSharpen); break;
                case Detail::kNoiseRadio: w->SetWidgetChecked(session_.function() == DetailFunction::kNoise); break;
                case Detail::kStronger: w->SetWidgetChecked(session_.blur().stronger); break;
                case Detail::kSoftBlur: w->SetWidgetChecked(session_.blur().soft); break;
                case Detail::kFine: w->SetWidgetChecked(session_.fineBlur()); break;
                case Detail::kPowerful: w->SetWidgetChecked(session_.sharpen().powerful); break;
                case Detail::kColorNoise: w->SetWidgetChecked(session_.noise().color); break;
                case Detail::kSoftNoise: w->SetWidgetChecked(session_.noise().soft); break;
                default: break;
            }
            w->WasWidgetPressed();
        }
    }

    bool HandleControls() {
        DetailForm& f = Current();
        bool changed = false;
        int newFunction = -1;
        for (size_t i = 0; i < f.records.size(); ++i) {
            const Detail c = f.controls[i];
            if (ui::ThemedSlider* s = f.records[i].slider()) {
                if (!s->WasSliderChanged()) continue;
                changed = true;
                if (c == Detail::kBlurLevel) session_.SetBlurLevel(s->GetSliderValue());
                if (c == Detail::kSharpenLevel) session_.SetSharpenLevel(s->GetSliderValue());
                if (c == Detail::kNoiseLevel) {
                    session_.SetNoiseLevel(s->GetSliderValue());
                    session_.NewNoiseSeed(ClockSeed());
                }
                continue;
            }
            ui::ThemedWidget* w = f.records[i].widget();
            if (!w || !w->shown() || !w->WasWidgetPressed()) continue;
            changed = true;
            const bool on = w->IsWidgetChecked();
            switch (c) {
                case Detail::kBlurRadio: newFunction = 0; break;
                case Detail::kSharpenRadio: newFunction = 1; break;
                case Detail::kNoiseRadio: newFunction = 2; break;
                case Detail::kStronger: session_.SetStrongerBlur(on); break;
                case Detail::kSoftBlur: session_.SetSoftBlur(on); break;
                case Detail::kFine: session_.SetFineBlur(on); break;
                case Detail::kPowerful: session_.SetPowerful(on); break;
                case Detail::kColorNoise: session_.SetColorNoise(on); break;
                case Detail::kSoftNoise: session_.SetSoftNoise(on); break;
                default: break;
            }
        }
        if (newFunction >= 0 && newFunction != int(session_.function())) {
            session_.SetFunction(DetailFunction(newFunction));
            BuildForm();
        } else if (changed) {
            LoadControls();
        }
        if (changed) panel_.SetWorkingView();
        return changed;
    }

    void Refresh() {
        const double scale = std::max(1e-4, host_.doc.LastView().zoom_factor);
        EditorDocument& doc = host_.doc;
        panel_.ShowView([&] {
            doc.PreviewDisplay([&](const DisplayImage& base, DisplayImage& shown) {
                shown.SetShape(base.columns(), base.rows());
                // The picture pixel under each shown column and row (the
                // display is bottom-up, the window top-down).
                const int rows = base.rows();
                auto column = [&](int x) {
                    int c = 0, r = 0;
                    return doc.DisplayToPicture(x, 0, &c, &r) ? c : 0;
                };
                auto row = [&](int y) {
                    int c = 0, r = 0;
                    return doc.DisplayToPicture(0, rows - 1 - y, &c, &r) ? r : 0;
                };
                session_.Preview(PixelsOf(base), scale, {shown.data(), shown.stride()}, column, row);
            });
        });
        host_.wm.Present(panel_.window());
    }

    PanelHost& host_;
    FunctionPanel panel_;
    SharpenBlurSession session_;
    DetailForm forms_[3];
};

}  // namespace

PanelOutcome RunDynamicLightPanel(PanelHost& host, bool compact) {
    DynamicLightPanel panel(host, compact);
    return panel.Run();
}

PanelOutcome RunSharpenBlurPanel(PanelHost& host) {
    SharpenBlurPanel panel(host);
    return panel.Run();
}

}  // namespace pv::app
