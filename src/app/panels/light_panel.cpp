/*
 * Builds three panels on filter sessions: Dynamic Light, its compact Smart Contrast variant, and
 * Blur and Sharpen. A Form keeps each layout record in parallel vectors beside the Control it
 * drives and its SliderSpec. BindForm turns a form into bindings by walking those vectors by
 * index, and EnableStrengths finds the widgets again the same way. Dynamic Light builds a simple
 * and an advanced form, binds both to one DynamicLightSession and shows whichever the session's
 * advanced state picks. Blur and Sharpen builds one form per function, each with its own copy of
 * the function radio buttons, and shows the form that matches the current function.
 */
#include "app/panels/light_panel.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/panels/panel_runner.h"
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

// Adds offset to the slider position for display. With the offset set to a spec's low end,
// position 0 reads as that low value, for example -100 for Backlight.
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

// The range low..high is inclusive, so a slider gets high - low + 1 positions. Records that are
// not sliders store a default spec with null texts, which BindForm copies but never reads for
// them.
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

    // Pushing to all three vectors at once keeps them the same length, which the index walks in
    // BindForm and EnableStrengths rely on.
    void Add(LayoutRecord r, Control c, SliderSpec s = {}) {
        records.push_back(std::move(r));
        controls.push_back(c);
        sliders.push_back(s);
    }
    void Slider(int y, Control c, SliderSpec s, const std::string& name) {
        // The slider is placed 6 pixels below the y it is given, in group coordinates.
        Add(ui::Named(ui::LayoutSlider(0, y + 6, kTrackStyle, kValueOnly), name), c, s);
    }
    // The end record has no name, so BindForm and EnableStrengths pass over it.
    void End() { Add(ui::LayoutEnd(), Control::kNone); }
};

// The advanced form allows highlight ranges up to 511, while the simple form stops at 255;
// BindForm clamps the value to match.
const SliderSpec kHighlightRangeAdvanced{"Range", 0, 511, "Adjust the range of what is considered a highlight."};
const SliderSpec kHighlightRangeSimple{"Range", 0, 255, "Adjust the range of what is considered a highlight."};
const SliderSpec kHighlightStrength{"Strength", 0, 255, "Sets the strength of the highlight reduction."};
const SliderSpec kShadowRange{"Range", 0, 255, "Adjust the range of what is considered a shadow."};
const SliderSpec kShadowStrength{"Strength", 0, 255,
                                  "Sets the strength of the shadow increase.  Can be used with the Backlight slider."};
const SliderSpec kBacklight{"Backlight", -100, 100,
                             "Sets the gamma (i.e. backlight) for the shadow reduction.  Can be used in a negative "
                             "direction to increase shadow contrast."};
const SliderSpec kContrast{"Smart Contrast", -100, 100, "Increase or decrease the amount of smart contrast."};
constexpr char kReductionTip[] = "Reduce (right) or increase (left) the reduction of the contrast in highlight areas.";
const SliderSpec kReductionAdvanced{"Strength Reduction", -100, 100, kReductionTip};
const SliderSpec kReductionCompact{"Highlight Decrease", -100, 100, kReductionTip};
const SliderSpec kDecrease{"Amount", 0, 255, "Decrease the amount of color in the changed image areas."};

// Sliders sit below their group's title, one every kSliderStep pixels
// (their coordinates are relative to the group); check boxes and radio
// buttons use panel coordinates.
constexpr int kSliderStep = 40;
// Space for the group's title above its first slider.
constexpr int kGroupTitle = 26;
// Extra group height taken by a line of check boxes.
constexpr int kRowHeight = 28;

// Adds a group of `sliders` rows and, with `row`, a line of check boxes under
// them; returns the panel y of that line. `y` moves below the group.
int Group(Form& f, int& y, const char* title, int sliders, bool row) {
    // Example: the simple Highlights group at y 6 has one slider and a row. Its height is 26 + 40
    // + 28 + 4 = 98, the row lands at 6 + 26 + 40 + 4 = 76, and y moves to 6 + 98 + 6 = 110.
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
    // The suffix keeps apart the names of controls that appear in both forms, since both forms'
    // bindings go into one list. Controls that only the advanced form has carry no suffix.
    const std::string tag = advanced ? "Adv" : "Simple";
    int y = 6;
    // k counts the sliders already placed in the current group, which gives each slider its offset
    // of k * kSliderStep.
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
    // Backlight is the last slider of the group. Its offset is 40 or 80, depending on whether the
    // advanced Strength slider came before it.
    f.Slider(k++ * kSliderStep, Control::kBacklight, kBacklight, "LightBacklight" + tag);
    f.Add(ui::Named(PanelCheckBox(14, row, kRadioStyle, "Soft"), "LightSoft" + tag), Control::kModeSoft);
    f.Add(ui::Named(PanelCheckBox(88, row, kRadioStyle, "Normal"), "LightNormal" + tag), Control::kModeNormal);
    f.Add(ui::Named(PanelCheckBox(170, row, kRadioStyle, "Sharp"), "LightSharp" + tag), Control::kModeSharp);
    // Smart contrast
    Group(f, y, "Smart Contrast", advanced ? 2 : 1, false);
    // The row y that Group returns is dropped for this group, since it has no check-box line; its
    // first slider starts at offset 0.
    f.Slider(0, Control::kContrast, kContrast, "LightContrast" + tag);
    if (advanced) f.Slider(kSliderStep, Control::kReduction, kReductionAdvanced, "LightReduction");
    // Decrease colour
    Group(f, y, "Decrease Color", 1, false);
    f.Slider(0, Control::kDecrease, kDecrease, "LightDecrease" + tag);
    // These two boxes sit below the last group, because Group has already moved y past it.
    f.Add(ui::Named(PanelCheckBox(14, y + 2, kCheckStyle, "Faster Display"), "LightFaster" + tag), Control::kFaster);
    f.Add(ui::Named(PanelCheckBox(136, y + 2, kCheckStyle, "More Options"), "LightMore" + tag), Control::kMore);
    f.End();
    return f;
}

// Contains only the contrast and colour sliders, with names of their own and no More Options box,
// so the compact panel has a single layout.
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

// Maps each slider control to the int it edits in the given settings. Every other control yields
// null, which IsSlider uses as its test.
int* Field(LightSettings& s, Control c) {
    switch (c) {
        case Control::kHighlightRange: return &s.highlight_range;
        case Control::kHighlightStrength: return &s.highlight_strength;
        case Control::kShadowRange: return &s.shadow_range;
        case Control::kShadowStrength: return &s.shadow_strength;
        case Control::kBacklight: return &s.backlight;
        case Control::kContrast: return &s.contrast_amount;
        case Control::kReduction: return &s.contrast_reduction;
        case Control::kDecrease: return &s.color_decrease;
        default: return nullptr;
    }
}

// The tips of the controls that are not sliders.
const char* TipOf(Control c) {
    switch (c) {
        case Control::kSoftLight:
            return "When on (default), uses a soft light to reduce highlights.  When Off uses a harsher highlight "
                   "dropoff.";
        case Control::kModeSoft: return "Uses a soft light and avoids halos";
        case Control::kModeNormal: return "Uses a harsher light with more contrast";
        case Control::kModeSharp:
            return "Uses a sharp light with almost no filters.  Can be useful to fill out wider areas.";
        case Control::kFaster:
            return "Click this button to speed up the display when slow.  You can also use zoom controls for faster "
                   "display";
        case Control::kMore: return "Show more Smart Light options";
        // Sliders take their tips from their SliderSpec, so here they fall to the empty default
        // along with the records that have no control.
        default: return "";
    }
}

bool IsSlider(Control c) {
    // Only whether an address comes back matters; the probe's values are never read.
    LightSettings probe;
    return Field(probe, c) != nullptr;
}

// Binds every control of a form to the session.
void BindForm(const Form& f, DynamicLightSession& s, std::vector<ControlBinding>& out) {
    // Every edit works on a copy of the settings and hands the whole result to Set. Outside the
    // advanced and compact forms the highlight range is clamped to 255, the top of the simple
    // slider. For example, a range of 400 set in the advanced form becomes 255 on the next change
    // made through the simple form.
    auto change = [&s](const std::function<void(LightSettings&)>& edit) {
        LightSettings next = s.settings();
        edit(next);
        if (!s.advanced() && !s.compact()) next.highlight_range = std::min(next.highlight_range, 255);
        s.Set(next);
    };
    auto mode = [&s] { return int(s.settings().mode); };
    // Captures change by value, so each radio setter holds its own copy, which in turn holds s by
    // reference.
    auto setMode = [change](int m) { change([m](LightSettings& n) { n.mode = ShadowLightMode(m); }); };
    for (size_t i = 0; i < f.records.size(); ++i) {
        const std::string name = f.records[i].name;
        // Group frames and the end record have no name, so they get no binding.
        if (name.empty()) continue;
        const Control c = f.controls[i];
        const SliderSpec spec = f.sliders[i];
        if (IsSlider(c)) {
            out.push_back(BindSlider(
                name,
                [&s, c] {
                    // Reads from a copy, since Field takes a non-const LightSettings.
                    LightSettings now = s.settings();
                    return *Field(now, c);
                },
                [change, c](int v) { change([c, v](LightSettings& n) { *Field(n, c) = v; }); },
                spec.high - spec.low + 1, Caption(spec.caption, spec.low), -spec.low));
            out.back().tip = spec.tip;
            continue;
        }
        // The count is remembered so that a tip goes only onto a binding added in this pass;
        // controls that fall to the default case add no binding.
        const size_t before = out.size();
        switch (c) {
            case Control::kSoftLight:
                out.push_back(BindCheck(
                    name, [&s] { return s.settings().soft_light; },
                    [change](bool on) { change([on](LightSettings& n) { n.soft_light = on; }); }));
                break;
            case Control::kModeSoft: out.push_back(BindRadio(name, mode, setMode, int(ShadowLightMode::kSoft))); break;
            case Control::kModeNormal:
                out.push_back(BindRadio(name, mode, setMode, int(ShadowLightMode::kNormal)));
                break;
            case Control::kModeSharp: out.push_back(BindRadio(name, mode, setMode, int(ShadowLightMode::kSharp))); break;
            case Control::kFaster:
                out.push_back(BindCheck(
                    name, [&s] { return s.fasterDisplay(); }, [&s](bool on) { s.SetFasterDisplay(on); }));
                break;
            case Control::kMore:
                out.push_back(BindCheck(
                    name, [&s] { return s.advanced(); }, [&s](bool on) { s.SetAdvanced(on); }));
                break;
            default: break;
        }
        if (out.size() > before) out.back().tip = TipOf(c);
    }
}

// A strength slider wakes up with the first non-zero value of its range.
void EnableStrengths(PanelRun& run, const Form& f, const DynamicLightSession& s) {
    for (size_t i = 0; i < f.records.size(); ++i) {
        // Records without a name are not looked up. A looked-up record, or its widget, may also be
        // null, and such records are skipped.
        ui::LayoutRecord* r = f.records[i].name.empty() ? nullptr : run.Record(f.records[i].name);
        ui::ThemedWidget* w = r ? r->widget() : nullptr;
        if (!w) continue;
        switch (f.controls[i]) {
            case Control::kHighlightStrength: w->EnableWidget(s.HighlightStrengthEnabled()); break;
            case Control::kShadowStrength:
            // Backlight is enabled and disabled together with the shadow strength slider.
            case Control::kBacklight: w->EnableWidget(s.ShadowStrengthEnabled()); break;
            case Control::kReduction: w->EnableWidget(s.ReductionEnabled()); break;
            default: break;
        }
    }
}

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
    // The function-number suffix keeps the three forms' copies of the radio buttons apart. The
    // level sliders and check boxes appear in only one form each and need no suffix.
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

// The steady clock's tick count cut to 32 bits, used as a noise seed that changes from one call to
// the next.
uint32_t ClockSeed() {
    return uint32_t(std::chrono::steady_clock::now().time_since_epoch().count());
}

}  // namespace

PanelOutcome RunDynamicLightPanel(PanelHost& host, bool compact) {
    EditorDocument& doc = host.doc;
    // The zoom callback reads the document's last view each time it is called, so the session sees
    // zoom changes made after it was constructed.
    DynamicLightSession s(doc.Work().width(), doc.Work().height(), compact,
                          [&doc] { return doc.LastView().zoom_factor; });
    PanelDefinition d(compact ? "Smart Contrast" : "Dynamic Light", "SMARTLIGHT",
                      compact ? kSmartContrastTipsPopup : kSmartLightTipsPopup,
                      compact ? kSmartContrastInstructionsPopup : kSmartLightInstructionsPopup);
    // Kept in this frame because the refreshed hook walks these forms by reference for the whole
    // run.
    std::vector<Form> forms;
    if (compact) {
        forms.push_back(CompactForm());
    } else {
        forms.push_back(FullForm(false));
        forms.push_back(FullForm(true));
    }
    // Every form's bindings are added before the tables; the tables are built from the records,
    // while forms keep their own records for EnableStrengths.
    for (const Form& f : forms) BindForm(f, s, d.bindings);
    if (compact) {
        d.tables.emplace_back(forms[0].records);
    } else {
        d.tables.emplace_back(forms[0].records, [&s] { return !s.advanced(); });
        d.tables.emplace_back(forms[1].records, [&s] { return s.advanced(); });
    }
    const char* tipsTip =
        compact ? "Show usage tips for Smart Contrast Sliders" : "Show usage tips for Shadows, Highlights, and Smart Contrast.";
    // Id of the tips button that was last given its tip. The tip is set again only when the button
    // found has a different id.
    ui::WindowId tipped = 0;
    d.refreshed = [&, tipsTip](PanelRun& run) {
        for (const Form& f : forms) EnableStrengths(run, f, s);
        ui::ThemedWidget* tips = run.frame().CommonWidget(kCommonTips);
        if (tips && tips->id() != tipped) {
            host.wm.SetControlTip(tips->id(), tipsTip);
            tipped = tips->id();
        }
    };
    // The same work runs once right after the window is built and then again on each refresh.
    d.built = d.refreshed;
    return RunPanel(host, s, std::move(d));
}

PanelOutcome RunSharpenBlurPanel(PanelHost& host) {
    EditorDocument& doc = host.doc;
    // The session receives the picture size, a clock seed for the noise, the current zoom and a
    // mapping from window to picture coordinates. Example of the flip: with a display height of
    // 600, window row 0 becomes display row 599.
    SharpenBlurSession s(
        doc.Work().width(), doc.Work().height(), ClockSeed(), [&doc] { return doc.LastView().zoom_factor; },
        [&doc](int x, int y, int* column, int* row) {
            // The display is drawn bottom-up, the window top-down.
            return doc.DisplayToPicture(x, doc.LastView().display_height - 1 - y, column, row);
        });
    PanelDefinition d("Blur and Sharpen", "SHARPENBLUR", kBlurSharpenTipsPopup, kBlurSharpenInstructionsPopup);
    auto function = [&s] { return int(s.function()); };
    auto setFunction = [&s](int f) { s.SetFunction(DetailFunction(f)); };
    // The values 0, 1 and 2 serve both as DetailFunction values and as the radio values. As a
    // result, the radios in every form read and set the same function, and each table shows only
    // while its number matches function().
    for (int f = 0; f < 3; ++f) {
        DetailForm form = DetailFormFor(DetailFunction(f));
        const std::string tag = std::to_string(f);
        d.bindings.push_back(BindRadio("DetailBlur" + tag, function, setFunction, 0));
        d.bindings.push_back(BindRadio("DetailSharpen" + tag, function, setFunction, 1));
        d.bindings.push_back(BindRadio("DetailNoise" + tag, function, setFunction, 2));
        d.tables.emplace_back(std::move(form.records), [&s, f] { return int(s.function()) == f; });
    }
    // Starts with zero steps; refreshed sets the real count from BlurLevelMax.
    d.bindings.push_back(BindSlider(
        "DetailBlurLevel", [&s] { return s.blur().level; }, [&s](int v) { s.SetBlurLevel(v); }, 0,
        Caption("Blur Level", 0)));
    d.bindings.push_back(BindCheck(
        "DetailStronger", [&s] { return s.blur().stronger; }, [&s](bool on) { s.SetStrongerBlur(on); }));
    d.bindings.push_back(
        BindCheck("DetailSoftBlur", [&s] { return s.blur().soft; }, [&s](bool on) { s.SetSoftBlur(on); }));
    d.bindings.push_back(BindCheck("DetailFine", [&s] { return s.fineBlur(); }, [&s](bool on) { s.SetFineBlur(on); }));
    // 21 positions give sharpen levels 0 to 20; the noise slider below has 101 positions, giving
    // levels 0 to 100.
    d.bindings.push_back(BindSlider(
        "DetailSharpenLevel", [&s] { return s.sharpen().level; }, [&s](int v) { s.SetSharpenLevel(v); }, 21,
        Caption("Sharpen Level", 0)));
    d.bindings.push_back(BindCheck(
        "DetailPowerful", [&s] { return s.sharpen().powerful; }, [&s](bool on) { s.SetPowerful(on); }));
    d.bindings.push_back(BindSlider(
        "DetailNoiseLevel", [&s] { return s.noise().level; },
        [&s](int v) {
            s.SetNoiseLevel(v);
            s.NewNoiseSeed(ClockSeed());  // a new grain for every new level
        },
        101, Caption("Noise Level", 0)));
    d.bindings.push_back(
        BindCheck("DetailColorNoise", [&s] { return s.noise().color; }, [&s](bool on) { s.SetColorNoise(on); }));
    d.bindings.push_back(
        BindCheck("DetailSoftNoise", [&s] { return s.noise().soft; }, [&s](bool on) { s.SetSoftNoise(on); }));
    // The blur slider's range follows "Fine Blur Selection".
    d.refreshed = [&s](PanelRun& run) {
        ui::LayoutRecord* r = run.Record("DetailBlurLevel");
        if (ui::ThemedSlider* slider = r ? r->slider() : nullptr) {
            // The slider is touched only on a mismatch, so refreshes that leave the range
            // unchanged leave it alone. After a new count is set, the level is set back from the
            // session and WasSliderChanged is called on the slider.
            if (slider->GetSliderSteps() != s.BlurLevelMax() + 1) {
                slider->SetSliderSteps(s.BlurLevelMax() + 1);
                slider->SetSliderValue(s.blur().level);
                slider->WasSliderChanged();
            }
        }
    };
    d.built = d.refreshed;
    return RunPanel(host, s, std::move(d));
}

}  // namespace pv::app
