/*
 * Builds the pro colour panel's layout tables, binds each control to a ProColorSession and hands
 * both to RunPanel. Each form builder stacks titled groups down the panel with Form::Group. It
 * places sliders, radio buttons, check boxes, buttons and lists through Form, which records the
 * layout and a matching binding under one tagged name. RunProColorPanel picks the caption, plate
 * and popups from the entry, then adds one form or, for Balance and Quick Edit, a pair whose
 * visibility follows More Options. The refresh callback, also used at build, shows or enables the
 * filter check boxes, renames the algorithm button and hands out tips, and closing undoes the
 * rotate turns.
 */
#include "app/panels/pro_color_panel.h"

#include <set>
#include <string>
#include <vector>

#include "adjust/gray_balance.h"
#include "app/panels/control_tips.h"
#include "app/panels/panel_runner.h"
#include "app/state/settings.h"

namespace pv::app {

using platform::Rgb;
using ui::LayoutRecord;

namespace {

// Style and track codes handed unchanged to the layout calls below.
constexpr int kRadioStyle = 15;
constexpr int kCheckStyle = 5;
constexpr int kPlainTrack = 0;
constexpr int kHueTrack = 24;
constexpr int kGammaTrack = 10;
constexpr int kValueOnly = 42;
constexpr int kPanelButton = 11;
// Sliders sit below their group's title, one every kSliderStep pixels
// (their coordinates are relative to the group).
constexpr int kSliderStep = 38;
// Height of a group's title strip; the group's sliders and check lines start below it.
constexpr int kGroupTitle = 26;
// Colour of every group title.
const ui::Color kTitle = Rgb(230, 236, 248);

// The number shown is the value plus offset, so with -80 a value of 0 reads -80 and 160 reads 80.
ui::ValueLabelFn Caption(std::string caption, int offset) {
    return [caption, offset](int value) { return ui::SliderLabel{caption, std::to_string(value + offset)}; };
}
// Caption with no number, used by the hue slider, whose position is not shown as a value.
ui::ValueLabelFn CaptionOnly(std::string caption) {
    return [caption](int) { return ui::SliderLabel{caption, std::string()}; };
}

// One form: its table and the bindings of the controls in it. Names carry
// the form's tag, so two forms never share a control.
struct Form {
    // Appended by N: with tag Filter, Hue becomes ProHueFilter, the name that the refresh and tip
    // code look up.
    std::string tag;
    // The rows of sliders; the fullest form packs them closer so that it
    // stays above the panel's shared block on an 800-pixel screen.
    int step = kSliderStep;
    // Layout records in placement order; each form builder closes them with LayoutEnd before the
    // form is added.
    std::vector<LayoutRecord> records;
    // One binding per named control, moved into the panel definition by Add.
    std::vector<ControlBinding> bindings;

    std::string N(const std::string& name) const { return "Pro" + name + tag; }
    // A group of `sliders` slider rows and `rows` rows of check boxes below
    // them; returns the panel y of the first row. `y` moves below the group.
    int Group(int& y, const char* title, int sliders, int rows, double hue = 0.0) {
        // Height covers the title, the slider rows at this form's step, 26 pixels per check line
        // and 4 of padding; with step 38, 2 sliders and 2 lines that is 26+76+52+4 = 158.
        const int height = kGroupTitle + sliders * step + rows * 26 + 4;
        records.push_back(ui::LayoutGroup(hue, 6, y, 242, height, true, title, kTitle));
        // The first check line sits 2 pixels below the last slider: from y = 6 in that example it
        // is 6+26+76+2 = 110, and y then moves to 6+158+6 = 170, leaving a 6-pixel gap to the next
        // group.
        const int first = y + kGroupTitle + sliders * step + 2;
        y += height + 6;
        return first;
    }
    // Slider rows are placed relative to the current group at 6 + row*step, so row counts from the
    // top of the group the slider belongs to, and that group must be pushed before its sliders.
    void Slider(int row, int track, const std::string& name, ControlBinding b) {
        records.push_back(ui::Named(ui::LayoutSlider(0, 6 + row * step, track, kValueOnly), N(name)));
        // The binding takes the tagged name so it matches the record; whatever name the Bind
        // helper was given is replaced.
        b.name = N(name);
        bindings.push_back(std::move(b));
    }
    // Unlike Slider, x and y here are panel coordinates, usually derived from the line that Group
    // returned.
    void Check(int x, int y, int style, const char* label, const std::string& name, ControlBinding b) {
        records.push_back(ui::Named(PanelCheckBox(x, y, style, label), N(name)));
        b.name = N(name);
        bindings.push_back(std::move(b));
    }
    void Button(int x, int y, int width, const std::string& name, ControlBinding b) {
        records.push_back(ui::Named(ui::LayoutPushButton(x, y, width, 0, kPanelButton), N(name)));
        b.name = N(name);
        bindings.push_back(std::move(b));
    }
    void List(int x, int y, int width, const std::string& name, ControlBinding b) {
        records.push_back(ui::Named(ui::LayoutDropDown(x, y, width, 0, 0), N(name)));
        b.name = N(name);
        bindings.push_back(std::move(b));
    }
};

// ---- the shared pieces of the forms ---------------------------------------------------

void HueSlider(Form& f, int row, ProColorSession& s, bool tone) {
    // Every form uses the record name Hue; tone picks the Tone caption used in the Color/Tint
    // group, and Hue Shift is used elsewhere.
    f.Slider(row, kHueTrack, "Hue",
             BindSlider({}, [&s] { return s.settings().hue; }, [&s](int v) { s.SetHue(v); }, 221,
                        CaptionOnly(tone ? "Tone" : "Hue Shift")));
}
void StrengthSlider(Form& f, int row, ProColorSession& s) {
    f.Slider(row, kPlainTrack, "Strength",
             BindSlider({}, [&s] { return s.settings().strength; }, [&s](int v) { s.SetStrength(v); }, 221,
                        Caption("Strength", 0)));
}
// 161 steps, shown from -80 to 80 through Caption's offset.
void SaturationSlider(Form& f, int row, ProColorSession& s) {
    f.Slider(row, kPlainTrack, "Saturation",
             BindSlider({}, [&s] { return s.settings().saturation; }, [&s](int v) { s.SetSaturation(v); }, 161,
                        Caption("Saturation", -80), 80));
}
// Both radios share one getter and setter; each is checked when the mode equals its own value and
// sets that value when clicked.
void ModeRadios(Form& f, int y, ProColorSession& s) {
    auto mode = [&s] { return int(s.settings().mode); };
    auto set = [&s](int m) { s.SetMode(ProColorMode(m)); };
    f.Check(14, y, kRadioStyle, "Normal Color", "Lab", BindRadio({}, mode, set, int(ProColorMode::kLab)));
    f.Check(130, y, kRadioStyle, "Deeper Color", "Hsl", BindRadio({}, mode, set, int(ProColorMode::kHsl)));
}
void ColourGroup(Form& f, int& y, ProColorSession& s) {
    // Three slider rows and then one line, which holds the mode radios below the sliders.
    const int row = f.Group(y, "Color/Tint Adjustment", 3, 1);
    HueSlider(f, 0, s, true);
    StrengthSlider(f, 1, s);
    SaturationSlider(f, 2, s);
    ModeRadios(f, row, s);
}
// Drop-down whose selection is read from and written to the session's auto-levels item.
void LevelsList(Form& f, int x, int y, int width, ProColorSession& s) {
    f.List(x, y, width, "Levels",
           BindList({}, [&s] { return s.AutoLevelsItem(); }, [&s](int i) { s.ChooseAutoLevelsItem(i); },
                    AutoLevelsListItems()));
}
// The channel radios set the session's selection: 0 for RGB, 1 red, 2 green, 3 blue.
void SelectionRadios(Form& f, int y, ProColorSession& s) {
    auto sel = [&s] { return s.Selection(); };
    auto set = [&s](int v) { s.SetSelection(v); };
    f.Check(14, y, kRadioStyle, "RGB", "Rgb", BindRadio({}, sel, set, 0));
    f.Check(72, y, kRadioStyle, "Red", "Red", BindRadio({}, sel, set, 1));
    f.Check(128, y, kRadioStyle, "Green", "Green", BindRadio({}, sel, set, 2));
    f.Check(192, y, kRadioStyle, "Blue", "Blue", BindRadio({}, sel, set, 3));
}
// Three consecutive slider rows starting at first_row; shadows gives the first one's caption,
// Shadows in Balance and Gamma in Quick Edit. Each has 201 steps, read as -100..100.
void RgbSliders(Form& f, int first_row, ProColorSession& s, const char* shadows) {
    f.Slider(first_row, kGammaTrack, "Gamma",
             BindSlider({}, [&s] { return s.Gamma(); }, [&s](int v) { s.SetGamma(v); }, 201, Caption(shadows, -100),
                        100));
    f.Slider(first_row + 1, kPlainTrack, "Brightness",
             BindSlider({}, [&s] { return s.Brightness(); }, [&s](int v) { s.SetBrightness(v); }, 201,
                        Caption("Brightness", -100), 100));
    f.Slider(first_row + 2, kPlainTrack, "Highlights",
             BindSlider({}, [&s] { return s.Highlights(); }, [&s](int v) { s.SetHighlights(v); }, 201,
                        Caption("Highlights", -100), 100));
}
// Both buttons turn the picture a quarter through the session; RunProColorPanel undoes those turns
// when the panel closes.
void RotateButtons(Form& f, int y, ProColorSession& s) {
    f.Button(14, y, 108, "Left", BindButton({}, [&s] { s.Turn(false); }, "Rotate Left"));
    f.Button(130, y, 108, "Right", BindButton({}, [&s] { s.Turn(true); }, "Rotate Right"));
}
// Placed at the running y below the last group, so it must come after every group of its form.
void MoreOptions(Form& f, int y, ProColorSession& s) {
    f.Check(14, y, kCheckStyle, "More Options", "More",
            BindCheck({}, [&s] { return s.MoreOptions(); }, [&s](bool on) { s.SetMoreOptions(on); }));
}

// ---- the forms ---------------------------------------------------------------------------

Form FilterForm(ProColorSession& s) {
    // A hue group whose first check line is shared by Keep Luminance and Soft Polarizer, both at
    // (14, row), followed by a two-line group holding the four filter-type radios.
    Form f;
    f.tag = "Filter";
    int y = 6;
    const int row = f.Group(y, "Hue Adjustment", 2, 2);
    HueSlider(f, 0, s, false);
    StrengthSlider(f, 1, s);
    // Keep and Soft take the same spot; the refresh callback shows Soft only in Polarizer mode and
    // Keep only outside it.
    f.Check(14, row, kCheckStyle, "Keep Luminance", "Keep",
            BindCheck({}, [&s] { return s.settings().keep_luminance; },
                      [&s](bool on) { s.SetKeepLuminance(on); }));
    f.Check(14, row + 26, kCheckStyle, "Exact Luminance", "Exact",
            BindCheck({}, [&s] { return s.settings().exact_luminance; },
                      [&s](bool on) { s.SetExactLuminance(on); }));
    f.Check(14, row, kCheckStyle, "Soft Polarizer", "Soft",
            BindCheck({}, [&s] { return s.settings().soft_polarizer; },
                      [&s](bool on) { s.SetSoftPolarizer(on); }));
    // A group with no sliders: the two radio lines start at types and types + 26.
    const int types = f.Group(y, "Color Filter Type", 0, 2, 0.3);
    auto mode = [&s] { return int(s.settings().mode); };
    auto set = [&s](int m) { s.SetMode(ProColorMode(m)); };
    f.Check(14, types, kRadioStyle, "Normal Color", "Lab", BindRadio({}, mode, set, int(ProColorMode::kLab)));
    f.Check(130, types, kRadioStyle, "Artistic Color", "Artistic",
            BindRadio({}, mode, set, int(ProColorMode::kArtistic)));
    f.Check(14, types + 26, kRadioStyle, "Deeper Color", "Hsl", BindRadio({}, mode, set, int(ProColorMode::kHsl)));
    f.Check(130, types + 26, kRadioStyle, "Polarizer", "Polarizer",
            BindRadio({}, mode, set, int(ProColorMode::kPolarizer)));
    // Terminates the table; every form ends this way before it is added.
    f.records.push_back(ui::LayoutEnd());
    return f;
}

Form SaturationForm(ProColorSession& s) {
    Form f;
    f.tag = "Saturation";
    int y = 6;
    // One slider row and one line holding the HSL and LAB radios, which bind the same mode values
    // as ModeRadios under other labels.
    const int row = f.Group(y, "Hue Adjustment", 1, 1);
    SaturationSlider(f, 0, s);
    auto mode = [&s] { return int(s.settings().mode); };
    auto set = [&s](int m) { s.SetMode(ProColorMode(m)); };
    f.Check(14, row, kRadioStyle, "HSL (Deeper)", "Hsl", BindRadio({}, mode, set, int(ProColorMode::kHsl)));
    f.Check(130, row, kRadioStyle, "LAB (Accurate)", "Lab", BindRadio({}, mode, set, int(ProColorMode::kLab)));
    // The return value is not needed: this group has no check lines, and its two sliders are
    // placed relative to it as rows 0 and 1.
    f.Group(y, "Color Adjustment", 2, 0, 0.3);
    HueSlider(f, 0, s, false);
    StrengthSlider(f, 1, s);
    f.records.push_back(ui::LayoutEnd());
    return f;
}

Form BalanceForm(ProColorSession& s, bool more) {
    Form f;
    // The two variants carry different tags, so both can sit in the panel at once with only one
    // shown.
    f.tag = more ? "BalanceMore" : "Balance";
    int y = 6;
    ColourGroup(f, y, s);
    const int algo = f.Group(y, "Balance Algorithm", 0, 1, 0.2);
    // The button sits 2 pixels above the group's line. Its starting label names algorithm 0, and
    // the refresh callback renames it to the current algorithm.
    f.Button(14, algo - 2, 222, "Algorithm",
             BindButton({}, [&s] { s.NextAlgorithm(); }, std::string("Algorithm: ") + kBalanceAlgorithmNames[0]));
    const int autos = f.Group(y, "Automatic Controls", 0, 2, 0.4);
    LevelsList(f, 14, autos - 2, 130, s);
    f.Check(152, autos, kCheckStyle, "Pre-Balance", "PreBalance",
            BindCheck({}, [&s] { return s.PreBalance(); }, [&s](bool on) { s.SetPreBalance(on); }));
    // Second line of Automatic Controls: resetting and zeroing act on the colour sliders through
    // the session.
    f.Button(14, autos + 26, 108, "ResetSliders", BindButton({}, [&s] { s.ResetColourSliders(); }, "Reset Sliders"));
    f.Button(130, autos + 26, 108, "ZeroSliders", BindButton({}, [&s] { s.ZeroColourSliders(); }, "Zero Sliders"));
    if (more) {
        const int opts = f.Group(y, "Balance Options", 1, 1, 0.6);
        // Warmth is row 0 of the Balance Options group just pushed; 201 steps, read as -100..100.
        f.Slider(0, kPlainTrack, "Warmth",
                 BindSlider({}, [&s] { return s.settings().warmth; }, [&s](int v) { s.SetWarmth(v); }, 201,
                            Caption("Warmth", -100), 100));
        f.Check(14, opts, kCheckStyle, "Portrait", "Portrait",
                BindCheck({}, [&s] { return s.settings().portrait; }, [&s](bool on) { s.SetPortrait(on); }));
        f.Check(130, opts, kCheckStyle, "Plants", "Plants",
                BindCheck({}, [&s] { return s.settings().plants; }, [&s](bool on) { s.SetPlants(on); }));
        const int rows = f.Group(y, "RGB Adjustment", 3, 2, 0.8);
        // The channel selection sits on the first slider's level, the
        // sliders below it.
        RgbSliders(f, 0, s, "Shadows");
        // The radios take the first line that Group returned, under the three RGB sliders, with
        // the two check boxes on the line after it.
        SelectionRadios(f, rows, s);
        f.Check(14, rows + 26, kCheckStyle, "Keep Luminance", "BalanceKeep",
                BindCheck({}, [&s] { return s.settings().balance_keep_luminance; },
                          [&s](bool on) { s.SetBalanceKeepLuminance(on); }));
        f.Check(136, rows + 26, kCheckStyle, "Snap Midtones", "Snap",
                BindCheck({}, [&s] { return s.SnapMidtones(); }, [&s](bool on) { s.SetSnapMidtones(on); }));
    }
    // More Options lands after whichever groups this variant added; its setter flips which of the
    // two Balance tables is shown.
    MoreOptions(f, y, s);
    f.records.push_back(ui::LayoutEnd());
    return f;
}

Form QuickLessForm(ProColorSession& s) {
    Form f;
    f.tag = "QuickLess";
    int y = 6;
    // The lighter Quick Edit form: automatic controls, a single gamma slider and the rotate
    // buttons.
    const int autos = f.Group(y, "Automatic Controls", 0, 2);
    LevelsList(f, 14, autos - 2, 130, s);
    f.Check(152, autos, kCheckStyle, "Psv", "Psv",
            BindCheck({}, [&s] { return s.Psv(); }, [&s](bool on) { s.SetPsv(on); }));
    // These check lines are 28 apart rather than the 26 pixels that Group reserves per line.
    f.Check(14, autos + 28, kCheckStyle, "Auto-Color", "AutoColor",
            BindCheck({}, [&s] { return s.AutoColor(); }, [&s](bool on) { s.SetAutoColor(on); }));
    f.Check(130, autos + 28, kCheckStyle, "Raw Mode", "Raw",
            BindCheck({}, [&s] { return s.RawMode(); }, [&s](bool on) { s.SetRawMode(on); }));
    const int row = f.Group(y, "Gamma Adjustment", 1, 1, 0.3);
    // The getter reads channel 0's gamma, and the setter selects channel 0 before setting the
    // gamma.
    f.Slider(0, kGammaTrack, "Gamma",
             BindSlider({}, [&s] { return s.settings().rgb[0].gamma; },
                        [&s](int v) {
                            s.SetSelection(0);
                            s.SetGamma(v);
                        },
                        201, Caption("Gamma", -100), 100));
    RotateButtons(f, row, s);
    MoreOptions(f, y, s);
    f.records.push_back(ui::LayoutEnd());
    return f;
}

Form QuickMoreForm(ProColorSession& s) {
    Form f;
    f.tag = "QuickMore";
    // Step 30 applies to every group of this form, including the sliders that ColourGroup adds.
    f.step = 30;
    int y = 6;
    ColourGroup(f, y, s);
    // No group here: the list and three check boxes sit freely under the colour group, and y is
    // advanced by hand by 58.
    const int autos = y;
    LevelsList(f, 14, autos, 130, s);
    f.Check(152, autos + 2, kCheckStyle, "Raw Mode", "Raw",
            BindCheck({}, [&s] { return s.RawMode(); }, [&s](bool on) { s.SetRawMode(on); }));
    f.Check(14, autos + 30, kCheckStyle, "Auto-Color", "AutoColor",
            BindCheck({}, [&s] { return s.AutoColor(); }, [&s](bool on) { s.SetAutoColor(on); }));
    f.Check(130, autos + 30, kCheckStyle, "Psv", "Psv",
            BindCheck({}, [&s] { return s.Psv(); }, [&s](bool on) { s.SetPsv(on); }));
    y += 58;
    // The mode radios go on slider row 0 of the RGB group: the title height plus the 6 that Slider
    // adds for row 0.
    const int modesY = y + kGroupTitle;
    // Five slider rows (the modes and four sliders) and two lines, one for the selection radios
    // and one for the rotate buttons.
    const int rows = f.Group(y, "RGB Adjustment", 5, 2, 0.3);
    auto mode = [&s] { return int(s.settings().rgb_mode); };
    auto set = [&s](int m) { s.SetRgbMode(RgbMode(m)); };
    // Slider rows 1..4 (row 0 holds the mode buttons).
    f.Check(14, modesY + 6, kRadioStyle, "Normal", "ModeNormal", BindRadio({}, mode, set, int(RgbMode::kNormal)));
    f.Check(86, modesY + 6, kRadioStyle, "Traditional", "ModeTraditional",
            BindRadio({}, mode, set, int(RgbMode::kTraditional)));
    f.Check(180, modesY + 6, kRadioStyle, "Mixture", "ModeMixture", BindRadio({}, mode, set, int(RgbMode::kMixture)));
    RgbSliders(f, 1, s, "Gamma");
    f.Slider(4, kPlainTrack, "Contrast",
             BindSlider({}, [&s] { return s.settings().contrast; }, [&s](int v) { s.SetContrast(v); }, 201,
                        Caption("Contrast", -100), 100));
    SelectionRadios(f, rows, s);
    RotateButtons(f, rows + 26, s);
    // The quick edit box's Smart Fill Light, first of the stages.
    const int fill = f.Group(y, "Smart Fill Light", 1, 1, 0.5);
    // kFillLightLimit + 1 steps, shown as the raw value.
    f.Slider(0, kPlainTrack, "Fill",
             BindSlider({}, [&s] { return s.settings().fill.strength; }, [&s](int v) { s.SetFillLight(v); },
                        kFillLightLimit + 1, Caption("Fill Light", 0)));
    f.Check(14, fill, kCheckStyle, "Softer", "FillSofter",
            BindCheck({}, [&s] { return s.settings().fill.softer; }, [&s](bool on) { s.SetFillSofter(on); }));
    f.Check(86, fill, kCheckStyle, "Add Contrast", "FillContrast",
            BindCheck({}, [&s] { return s.settings().fill.add_contrast; },
                      [&s](bool on) { s.SetFillAddContrast(on); }));
    f.Check(184, fill, kCheckStyle, "Wider", "FillWider",
            BindCheck({}, [&s] { return s.settings().fill.wider; }, [&s](bool on) { s.SetFillWider(on); }));
    MoreOptions(f, y, s);
    f.records.push_back(ui::LayoutEnd());
    return f;
}

// The controls' tips by name without the form's tag ("Pro" + name + tag).
const std::vector<ControlTip>& ColourTips() {
    // Built on the first call; entries are keyed by untagged name and matched against every form's
    // tag in SetTips.
    static const std::vector<ControlTip> tips = {
        {"Hue", "Adjust the Tint/Hue of the image.  Has no effect when Strength Slider is 0"},
        {"Strength", "Adjust the Strength of the Tint/Hue shift set with the Color Slider."},
        {"Saturation", "Adjust the amount of color saturation in the image."},
        {"Lab", "Set normal (LAB) mode color for Tint/Hue shift and Saturation Slider."},
        {"Hsl", "Set Deeper (HSL) mode color for Tint/Hue shift and Saturation Slider."},
        {"Gamma", "Adjust the gamma (low tones) for selected color mode"},
        {"ModeMixture",
         "Normal/Traditional RGB Mixture Mode. Uses mostly traditional settings, but keeps the shadow function on a "
         "curve to avoid harsh shadows."},
        {"Raw", "Set RAW Mode. Essentially sets the gamma at 2.20 for RGB"},
        {"ResetSliders", "Reset the color sliders to their original (balanced) positions."},
        {"ZeroSliders",
         "Zero the color controls to remove their effect.  If image is too tinted, try this and then using the "
         "Strength Slider."},
        {"Left", "Rotate the Image Left.  Useful for RAW mode images."},
        {"Right", "Rotate the Image Right. Useful for RAW mode images."},
    };
    return tips;
}
// The photograph filter's own: its types and luminance check boxes.
const std::vector<ControlTip>& FilterTips() {
    // Filter-only texts, given before ColourTips so they win for Lab and Hsl in the Filter form.
    static const std::vector<ControlTip> tips = {
        {"Lab", "Act as a normal color filter."},
        {"Hsl", "Tints deeper, especially in lower light."},
        {"Artistic",
         "Merges the colors in your image to one specific value set by the Color Slider, based on the color "
         "intensity."},
        {"Polarizer", "Create a semi-polarization effect.  Use the Color slider to 'rotate' the polarizer."},
        {"Soft", "Use a softer polarizing effect."},
        {"Keep",
         "When ON (default) the basic brightness of the image is kept the same as color sliders are used.  When "
         "OFF, the light value changes on a regular filter."},
        {"Exact", "Keeps the luminance to a more strict standard when used with the 'Keep Luminance'checkbox."},
    };
    return tips;
}

// Gives the controls of every form their tips, each control once.
void SetTips(ui::WindowManager& wm, PanelRun& run, std::set<ui::WindowId>& done) {
    // Every form tag. A name missing from a form, such as ProLeftFilter, finds no record and is
    // skipped.
    static const char* const kTags[] = {"Filter", "Saturation", "Balance", "BalanceMore", "QuickLess", "QuickMore"};
    for (const char* tag : kTags) {
        const bool filter = std::string(tag) == "Filter";
        auto give = [&](const std::vector<ControlTip>& tips) {
            for (const ControlTip& t : tips) {
                ui::LayoutRecord* r = run.Record("Pro" + t.name + tag);
                ui::ThemedWidget* w = r ? r->widget() : nullptr;
                // done keeps the widgets already tipped, so the first text given wins and later
                // passes skip them; a control whose widget is not built yet is not recorded and is
                // tried again on the next call.
                if (w && done.insert(w->id()).second) SetControlTip(wm, w->id(), t.text);
            }
        };
        if (filter) give(FilterTips());
        give(ColourTips());
    }
    // Pro Quick Edit's "More Options" says what the two layouts are for.
    for (const char* name : {"ProMoreQuickLess", "ProMoreQuickMore"}) {
        ui::LayoutRecord* r = run.Record(name);
        ui::ThemedWidget* w = r ? r->widget() : nullptr;
        if (w && done.insert(w->id()).second)
            SetControlTip(wm, w->id(), "Show more or less options for the Pro Quick Edit Mode (Less options is for RAW "
                                   "mode files).");
    }
}

// The form is taken by value: its bindings move into the definition and its records become one
// table with the given predicate, which is empty when the form is the only one.
void Add(PanelDefinition& d, Form f, std::function<bool()> shown = {}) {
    for (ControlBinding& b : f.bindings) d.bindings.push_back(std::move(b));
    d.tables.emplace_back(std::move(f.records), std::move(shown));
}

}  // namespace

PanelOutcome RunProColorPanel(PanelHost& host, ProColorEntry entry) {
    EditorDocument& doc = host.doc;
    // The session works on the document's picture and analysis, reads the current view on demand
    // and turns the picture through TurnQuarter; doc is held by reference for the whole run.
    ProColorSession s(entry, doc.Work(), doc.Analysis(), [&doc]() -> const ViewState& { return doc.View(); },
                      [&doc](bool right) { return doc.TurnQuarter(right, false); });
    // These defaults serve Quick Edit and every entry the switch does not name, including its raw
    // form.
    const char* caption = "Pro Quick Edit";
    const char* plate = "PROQUICKEDIT";
    int tips = kProQuickEditTipsPopup, instructions = kProQuickEditInstructionsPopup;
    switch (entry) {
    case ProColorEntry::kFilter:
        caption = "Photograph Filter & Tint", plate = "PHOTOGRAPHICTINT";
        tips = kTintTipsPopup, instructions = kTintInstructionsPopup;
        break;
    case ProColorEntry::kBalance:
        caption = "Pro (Auto) Color Balance", plate = "PROAUTOBALANCE";
        tips = kProBalanceTipsPopup, instructions = kProBalanceInstructionsPopup;
        break;
    case ProColorEntry::kSaturation:
        caption = "Pro Saturation", plate = "PROSATURATION";
        tips = kProSaturationTipsPopup, instructions = kProSaturationInstructionsPopup;
        break;
    default: break;
    }
    PanelDefinition d(caption, plate, tips, instructions);
    // The done button is shown as Accept.
    d.shape.done_kind = ui::kButtonAccept;
    switch (entry) {
    case ProColorEntry::kFilter: Add(d, FilterForm(s)); break;
    case ProColorEntry::kSaturation: Add(d, SaturationForm(s)); break;
    case ProColorEntry::kBalance:
        // The paired tables are shown one at a time, as More Options decides.
        Add(d, BalanceForm(s, false), [&s] { return !s.MoreOptions(); });
        Add(d, BalanceForm(s, true), [&s] { return s.MoreOptions(); });
        break;
    default:
        Add(d, QuickLessForm(s), [&s] { return !s.MoreOptions(); });
        Add(d, QuickMoreForm(s), [&s] { return s.MoreOptions(); });
        break;
    }
    // What the controls' state says about the others: the filter type shows
    // or enables its check boxes; the algorithm button names the algorithm.
    std::set<ui::WindowId> tipped;
    // s, host and tipped are captured by reference; all of them live in this frame until RunPanel
    // returns.
    d.refreshed = [&s, &host, &tipped](PanelRun& run) {
        auto widget = [&run](const char* name) -> ui::ThemedWidget* {
            ui::LayoutRecord* r = run.Record(name);
            return r ? r->widget() : nullptr;
        };
        // Only the Filter form has these check boxes; widget yields null for any control not
        // built.
        if (s.entry() == ProColorEntry::kFilter) {
            const ProColorMode m = s.settings().mode;
            const bool polarizer = m == ProColorMode::kPolarizer;
            const bool lab = m == ProColorMode::kLab;
            if (ui::ThemedWidget* w = widget("ProKeepFilter")) {
                polarizer ? w->HideWidget() : w->ShowWidget();
                w->EnableWidget(lab);
            }
            if (ui::ThemedWidget* w = widget("ProExactFilter")) {
                polarizer ? w->HideWidget() : w->ShowWidget();
                // Exact can be used only in Lab mode and only while Keep Luminance is on.
                w->EnableWidget(lab && s.settings().keep_luminance);
            }
            if (ui::ThemedWidget* w = widget("ProSoftFilter")) polarizer ? w->ShowWidget() : w->HideWidget();
        }
        // Whichever balance variant exists gets the current algorithm's name, taken from
        // kBalanceAlgorithmNames at index s.Algorithm().
        for (const char* name : {"ProAlgorithmBalance", "ProAlgorithmBalanceMore"})
            if (ui::ThemedWidget* w = widget(name))
                w->SetWidgetText(std::string("Algorithm: ") + kBalanceAlgorithmNames[s.Algorithm()]);
        // The controls of a layout shown for the first time get their tips.
        SetTips(host.wm, run, tipped);
    };
    // The build runs the same updates, so the first display already matches the session.
    d.built = d.refreshed;
    d.shown = [&s, &host](PanelRun&) {
        // A raw picture opened: say what the panel does with it.
        if (s.entry() == ProColorEntry::kQuickEditRaw && host.popup)
            host.popup(kProRawModePopup, kPopupAutomatic | kPopupEvenSuppressed | kPopupNoWait | kPopupTopmost);
    };
    // However the panel ends, the picture goes back to the orientation it
    // had; Accept's change makes the turns on the result.
    d.closing = [&s](PanelRun&) { s.UndoTurns(); };
    // The session and the definition drive the run, and its outcome is returned unchanged.
    return RunPanel(host, s, std::move(d));
}

}  // namespace pv::app
