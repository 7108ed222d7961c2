/*
 * Runs the Quick Edit panel for a QuickEditBox and rebuilds it in a loop until the panel ends for
 * good. Each pass builds four tone tables (toner or curves, with or without change colour), plus a
 * second page when the layout is paged, and their predicates show just one at a time. Builder
 * stacks the groups at a geometry chosen from the screen height. Bindings, found by tagged name,
 * tie each control to the box's state or to a QuickEditSession. Choosing a mask command ends the
 * run; a Yes/No/Cancel question then decides whether changes are applied, dropped, or the panel
 * reopens.
 */
#include "app/panels/quick_edit_panel.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app/panels/panel_runner.h"

namespace pv::app {

using platform::Rgb;
using ui::LayoutRecord;

namespace {

// Style and track codes handed unchanged to the layout calls.
constexpr int kRadioStyle = 15;
constexpr int kCheckStyle = 5;
constexpr int kTrackStyle = 0;
constexpr int kValueOnly = 42;
const ui::Color kTitle = Rgb(230, 236, 248);

// Slider spacing and group geometry of a layout.
struct Geometry {
    int slider = 40;  // pixels per slider
    int title = 26;   // group title
    int row = 26;     // a line of check boxes
};

// Layout 0 is the tightest; any value of 2 or more gets the full spacing.
Geometry GeometryOf(int layout) {
    if (layout == 0) return {32, 24, 24};
    if (layout == 1) return {36, 26, 26};
    return {40, 26, 28};
}

// `offset`: the control's value less the parameter's.
ui::ValueLabelFn Caption(std::function<std::string()> caption, int offset = 0) {
    // Example: saturation has offset 100, so a control value of 0 reads -100 and 200 reads 100.
    return [caption, offset](int value) { return ui::SliderLabel{caption(), std::to_string(value - offset)}; };
}

// A group of `sliders` sliders (named) and `rows` lines under them; returns
// the panel y of the first line. `y` moves below the group.
struct Builder {
    // Layout records in order; Take closes them with LayoutEnd and moves them out.
    std::vector<LayoutRecord> t;
    Geometry g;
    // Running panel y where the next group starts.
    int y = 6;

    int Group(const char* title, double hue, const std::vector<std::string>& sliders, int rows) {
        // At layout 2, two sliders and one line need 26+80+28+4 = 138 pixels.
        const int height = g.title + int(sliders.size()) * g.slider + rows * g.row + 4;
        t.push_back(ui::LayoutGroup(hue, 6, y, 242, height, true, title, kTitle));
        for (size_t i = 0; i < sliders.size(); ++i)
            t.push_back(ui::Named(ui::LayoutSlider(0, int(i) * g.slider + 6, kTrackStyle, kValueOnly), sliders[i]));
        const int first_row = y + g.title + int(sliders.size()) * g.slider + 2;
        // Groups here are 4 pixels apart.
        y += height + 4;
        return first_row;
    }
    void Check(int x, int y_, const char* label, const std::string& name, int style = kCheckStyle) {
        t.push_back(ui::Named(PanelCheckBox(x, y_, style, label), name));
    }
    void Button(int x, int y_, int w, const std::string& name) {
        t.push_back(ui::Named(ui::LayoutPushButton(x, y_, w, 0, ui::kButtonAuto), name));
    }
    // Called once per builder, after all its groups, since it moves the records out.
    std::vector<LayoutRecord> Take() {
        t.push_back(ui::LayoutEnd());
        return std::move(t);
    }
};

// The tone group: mode buttons and range list, the range's sliders, Keep
// Luminance and Luminance Only.
void ToneGroup(Builder& b, const std::string& tag, bool curves) {
    std::vector<std::string> sliders;
    // Curves get four sliders and the toner three.
    if (curves) sliders = {"QECurveRed" + tag, "QECurveGreen" + tag, "QECurveBlue" + tag, "QECurveLum" + tag};
    else sliders = {"QETonerHue" + tag, "QETonerStrength" + tag, "QETonerLum" + tag};
    const int top = b.y;
    // A fixed 56 pixels above the sliders hold the mode radios on the title line and the range
    // list 24 pixels below them.
    const int lines = 56;  // mode buttons and range list above the sliders
    // Example at layout 2 for the toner: 26+56+3*40+28+4 = 234.
    const int height = b.g.title + lines + int(sliders.size()) * b.g.slider + b.g.row + 4;
    b.t.push_back(ui::LayoutGroup(0.0, 6, top, 242, height, true, curves ? "Color Curves" : "Color Toner ", kTitle));
    for (size_t i = 0; i < sliders.size(); ++i)
        b.t.push_back(
            ui::Named(ui::LayoutSlider(0, lines + int(i) * b.g.slider + 6, kTrackStyle, kValueOnly), sliders[i]));
    b.Check(14, top + b.g.title, "Color Toner", "QEModeToner" + tag, kRadioStyle);
    b.Check(124, top + b.g.title, "Color Curves", "QEModeCurves" + tag, kRadioStyle);
    b.t.push_back(ui::Named(ui::LayoutDropDown(14, top + b.g.title + 24, 222, 0, 0), "QERange" + tag));
    // The check line sits 2 pixels below the last slider.
    const int row = top + b.g.title + lines + int(sliders.size()) * b.g.slider + 2;
    b.Check(14, row, "Keep Luminance", "QEKeep" + tag);
    b.Check(136, row, "Luminance Only", "QELumOnly" + tag);
    b.y = top + height + 4;
}

void OptionsRow(Builder& b, const std::string& tag) {
    const int y = b.y;
    b.Check(14, y, "Snap Midtones", "QESnap" + tag);
    b.Check(136, y, "Passive", "QEPassive" + tag);
    b.Button(10, y + 26, 112, "QEAutoLevel" + tag);
    b.Button(130, y + 26, 112, "QEAutoColor" + tag);
    b.y += 56 + 4;
}

void SaturationGroup(Builder& b, const std::string& tag, bool change_color) {
    std::vector<std::string> sliders = {"QESaturation" + tag, "QEHue" + tag};
    // The brightness slider and Soft Selection appear only in the change-colour tables, whose tags
    // end in X.
    if (change_color) sliders.push_back("QEBrightness" + tag);
    const int row = b.Group("Saturation & Hue", 0.3, sliders, 1);
    b.Check(14, row, "Change Color", "QEChangeColor" + tag);
    if (change_color) b.Check(136, row, "Soft Selection", "QESoftSelection" + tag);
}

void FillGroup(Builder& b, const std::string& tag) {
    const int row = b.Group("Smart Fill Light", 0.6, {"QEFill" + tag}, 1);
    b.Check(14, row, "Softer", "QESofter" + tag);
    b.Check(84, row, "Add Contrast", "QEContrast" + tag);
    b.Check(188, row, "Wider", "QEWider" + tag);
}

void BalanceGroup(Builder& b, const std::string& tag) {
    const int top = b.y;
    b.Group("Quick Auto Balance", 0.8, {"QEBalanceStrength" + tag}, 1);
    // After Group, b.y is the group's bottom plus 4, so stepping back row + 6 lands on the group's
    // own check line (title + slider + 2 below its top), where the cycle button goes.
    b.Button(10, b.y - b.g.row - 6, 232, "QEBalanceCycle" + tag);
    (void)top;
}

void MaskRow(Builder& b, const std::string& tag, bool more) {
    // The mask list sits at the running y; paged layouts also put More Options under it.
    b.t.push_back(ui::Named(ui::LayoutDropDown(10, b.y, 232, 0, 0), "QEMasks" + tag));
    b.y += 30;
    if (more) {
        b.Check(14, b.y, "More Options", "QEMore" + tag);
        b.y += 26;
    }
}

std::string BalanceLabel(const QuickEditState& s) {
    // Choice 0 means the balance is left unchanged; any other choice is shown as one of 4.
    if (s.balance_choice == 0) return "Auto Balance: Unchanged";
    return "Auto Balance: Choice " + std::to_string(s.balance_choice) + " of 4";
}

}  // namespace

PanelOutcome RunQuickEditPanel(PanelHost& host, QuickEditBox& box, uint64_t serial, bool masks_active) {
    // The layout chosen from the screen height fixes both the geometry and whether the panel is
    // paged.
    const int layout = QuickEditLayoutForHeight(host.area.screen_height);
    const bool paged = layout < 2;  // "More Options" turns the page
    QuickEditState& st = box.state;
    // The session edits box.state in place, using the box's cache and the caller's serial.
    QuickEditSession s(st, host.doc.Work(), host.doc.Analysis(), box.cache, serial);
    double scale = 1.0;
    s.view_scale = [&scale] { return scale; };
    auto update_scale = [&host, &scale] {
        const ViewState v = host.doc.CurrentView();
        // Example: a column_step of 512 gives 0.5, while 128 gives 256/128 = 2, capped at 1; zero
        // or a negative step keeps 1.
        scale = v.column_step > 0 ? std::min(1.0, 256.0 / v.column_step) : 1.0;
    };

    for (;;) {
        // Cleared on each pass, so a command dropped by Cancel in an earlier pass cannot end this
        // run.
        box.pending_command = -1;
        PanelDefinition d("Quick Edit", "QUICKEDIT", kQuickEditTipsPopup, kQuickEditInstructionsPopup);
        d.shape.done_kind = ui::kButtonAccept;
        const Geometry g = GeometryOf(layout);
        // Tables: per mode (toner, curves) and per change-colour form; the
        // paged layouts show the tone page or, with "More Options", the rest.
        auto page_one = [&st, paged] { return !paged || !st.more_options; };
        auto page_two = [&st, paged] { return !paged || st.more_options; };
        for (int curves = 0; curves < 2; ++curves)
            for (int cc = 0; cc < 2; ++cc) {
                // The tags are T, TX, C and CX: C for curves, X for change colour.
                const std::string tag = std::string(curves ? "C" : "T") + (cc ? "X" : "");
                // Each table starts at y = 6.
                Builder b{{}, g, 6};
                ToneGroup(b, tag, curves != 0);
                OptionsRow(b, tag);
                if (!paged) {
                    SaturationGroup(b, tag, cc != 0);
                    FillGroup(b, tag);
                    BalanceGroup(b, tag);
                    MaskRow(b, tag, false);
                } else {
                    SaturationGroup(b, tag, cc != 0);
                    MaskRow(b, tag, true);
                }
                // Exactly one of the four tone tables matches the current mode and change-colour
                // flag, and only while page one is showing.
                d.tables.push_back(PanelTable(b.Take(), [&st, curves, cc, page_one] {
                    return page_one() && (st.settings.tone.mode == CurveMode::kCurves) == (curves != 0) &&
                           st.change_color == (cc != 0);
                }));
            }
        // The second page exists only in paged layouts: fill, balance, masks and More Options,
        // shown while More Options is on.
        if (paged) {
            Builder b{{}, g, 6};
            FillGroup(b, "P");
            BalanceGroup(b, "P");
            b.t.push_back(ui::Named(ui::LayoutDropDown(10, b.y, 232, 0, 0), "QEMasksP"));
            b.y += 30;
            b.Check(14, b.y, "More Options", "QEMoreP");
            d.tables.push_back(PanelTable(b.Take(), [page_one, page_two] { return page_two() && !page_one(); }));
        }

        // Bindings are made for every tag, so the controls of whichever table is shown find theirs
        // by name.
        const std::vector<std::string> tags = paged ? std::vector<std::string>{"T", "TX", "C", "CX", "P"}
                                                    : std::vector<std::string>{"T", "TX", "C", "CX"};
        auto slider = [&s](int i) {
            // Session slider i; the caller fills in the name, steps, offset and label.
            return BindSlider("", [&s, i] { return s.Slider(i); }, [&s, i](int v) { s.SetSlider(i, v); }, 0);
        };
        const char* range_names[3] = {"Low Tones", "Mid Tones", "High Tones"};
        for (const std::string& tag : tags) {
            if (tag != "P") {
                auto mode = [&s] { return s.Mode(); };
                auto set_mode = [&s](int m) { s.SetMode(m); };
                d.bindings.push_back(BindRadio("QEModeToner" + tag, mode, set_mode, 1));
                d.bindings.push_back(BindRadio("QEModeCurves" + tag, mode, set_mode, 2));
                d.bindings.push_back(BindList("QERange" + tag, [&s] { return s.Range(); },
                                              [&s](int r) { s.SetRange(r); },
                                              {range_names[0], range_names[1], range_names[2]}));
                const bool curves = tag[0] == 'C';
                // The toner's lum slider uses session index 3, like the curves brightness, and the
                // toner skips index 2.
                const std::vector<std::pair<std::string, int>> sl =
                    curves ? std::vector<std::pair<std::string, int>>{{"QECurveRed", 0}, {"QECurveGreen", 1},
                                                                      {"QECurveBlue", 2}, {"QECurveLum", 3}}
                           : std::vector<std::pair<std::string, int>>{{"QETonerHue", 0}, {"QETonerStrength", 1},
                                                                      {"QETonerLum", 3}};
                const char* captions_c[4] = {"Red", "Green", "Blue", "Brightness"};
                const char* captions_t[4] = {"Hue", "Strength", "", "Brightness"};
                for (const auto& [name, i] : sl) {
                    ControlBinding c = slider(i);
                    c.name = name + tag;
                    // Toner strength runs 0..kTonerStrengthLimit with no offset; every other
                    // slider has 201 steps, read as -100..100.
                    const bool strength = !curves && i == 1;
                    c.steps = strength ? kTonerStrengthLimit + 1 : 201;
                    c.offset = strength ? 0 : 100;
                    const std::string cap = curves ? captions_c[i] : captions_t[i];
                    c.label = Caption(
                        [cap, &s, range_names] {
                            // Adds the first word of the current range, such as Red (Low) for Low
                            // Tones, evaluated whenever the label is made.
                            return cap + " (" + std::string(range_names[s.Range()]).substr(0, std::string(range_names[s.Range()]).find(' ')) + ")";
                        },
                        c.offset);
                    d.bindings.push_back(std::move(c));
                }
                // These three bind straight to fields of the box's settings.
                d.bindings.push_back(BindCheck("QEKeep" + tag, &st.settings.tone.keep_luminance));
                d.bindings.push_back(BindCheck("QELumOnly" + tag, &st.settings.tone.luminance_only));
                d.bindings.push_back(BindCheck("QESnap" + tag, &st.settings.tone.snap));
                d.bindings.push_back(BindCheck("QEPassive" + tag, [&st] { return st.passive; },
                                               [&s](bool on) { s.SetPassive(on); }));
                d.bindings.push_back(BindButton("QEAutoLevel" + tag, [&s] { s.ToggleAutoLevel(); }, "Auto Level"));
                d.bindings.push_back(BindButton("QEAutoColor" + tag, [&s] { s.ToggleAutoColor(); }, "Auto Color"));
                d.bindings.push_back(BindSlider("QESaturation" + tag, &st.settings.saturation, 201,
                                                Caption([] { return std::string("Saturation"); }, 100), 100));
                // 361 steps, read as -180..180.
                d.bindings.push_back(BindSlider("QEHue" + tag, &st.settings.hue, 361,
                                                Caption([] { return std::string("Hue"); }, 180), 180));
                d.bindings.push_back(BindSlider("QEBrightness" + tag, &st.settings.brightness, 201,
                                                Caption([] { return std::string("Brightness"); }, 100), 100));
                d.bindings.push_back(BindCheck(
                    "QEChangeColor" + tag, [&st] { return st.change_color; },
                    [&s, &host, masks_active](bool on) {
                        // Turning change colour on while masks are active is refused with a
                        // message, and the state is left as it is; turning it off always goes
                        // through.
                        if (on && masks_active) {
                            if (host.message)
                                host.message(kChangeColorRefusedText, kChangeColorCaption,
                                             platform::mb::Ok | platform::mb::IconInformation);
                            return;
                        }
                        s.SetChangeColor(on);
                    }));
                d.bindings.push_back(BindCheck("QESoftSelection" + tag, [&st] { return st.soft_selection; },
                                               [&s](bool on) { s.SetSoftSelection(on); }));
            }
            // The fill and balance controls appear in every table when the layout is not paged,
            // and only on page P when it is.
            if (tag == "P" || !paged) {
                d.bindings.push_back(BindSlider("QEFill" + tag, &st.settings.fill.strength, kFillLightLimit + 1,
                                                Caption([] { return std::string("Fill Light"); })));
                d.bindings.push_back(BindCheck("QESofter" + tag, &st.settings.fill.softer));
                d.bindings.push_back(BindCheck("QEContrast" + tag, &st.settings.fill.add_contrast));
                d.bindings.push_back(BindCheck("QEWider" + tag, &st.settings.fill.wider));
                // Shown from 0 to 200, since Caption's offset defaults to 0.
                d.bindings.push_back(BindSlider(
                    "QEBalanceStrength" + tag, [&st] { return st.balance_percent; },
                    [&s](int v) { s.SetBalancePercent(v); }, 201,
                    Caption([] { return std::string("Auto Balance Strength %"); })));
                // The label is set at build, and the refresh callback keeps it current.
                ControlBinding cycle = BindButton("QEBalanceCycle" + tag, [&s] { s.CycleBalance(); }, BalanceLabel(st));
                d.bindings.push_back(std::move(cycle));
            }
            // The getter always returns 0, so the list rests on its Mask Tools... heading; items
            // 1..4 store the matching command, which end_now then sees.
            d.bindings.push_back(BindList(
                "QEMasks" + tag, [] { return 0; },
                [&box](int item) {
                    if (item >= 1 && item <= 4) box.pending_command = kQuickEditMaskCommands[item - 1];
                },
                {"Mask Tools...", "Color Picker", "Select by Light and Color", "Draw a Mask or Vignette",
                 "Advanced Masking"}));
            // Each paged table binds More Options to the same flag that the table predicates read.
            if (paged) d.bindings.push_back(BindCheck("QEMore" + tag, &st.more_options));
        }
        d.end_now = [&box] { return box.pending_command > 0; };
        // Build and refresh both recompute the scale that the session reads through view_scale.
        d.built = [&](PanelRun&) { update_scale(); };
        d.refreshed = [&](PanelRun& run) {
            update_scale();
            // The cycle button names the choice shown.
            // The automatic buttons toggle: their labels say when they are on.
            for (const std::string& tag : tags) {
                if (LayoutRecord* r = run.Record("QEBalanceCycle" + tag))
                    if (ui::ThemedWidget* w = r->widget()) w->SetWidgetText(BalanceLabel(st));
                if (LayoutRecord* r = run.Record("QEAutoLevel" + tag))
                    if (ui::ThemedWidget* w = r->widget()) w->SetWidgetText(st.auto_level ? "Auto Level: On" : "Auto Level");
                if (LayoutRecord* r = run.Record("QEAutoColor" + tag))
                    if (ui::ThemedWidget* w = r->widget()) w->SetWidgetText(st.auto_color ? "Auto Color: On" : "Auto Color");
            }
        };

        PanelOutcome out = RunPanel(host, s, std::move(d));
        if (out.done) {
            // Accept: applied; the box keeps its mode with neutral settings.
            st.Neutral();
            return out;
        }
        // With no mask command pending, the run ended without Accept and is treated as Cancel.
        if (box.pending_command <= 0) {
            // Cancel: the settings go.
            st.Neutral();
            return out;
        }
        // A mask command with nothing changed returns with the command pending and the state
        // untouched.
        if (!s.Changed()) return out;
        // Without a message callback the answer counts as No.
        const int answer = host.message ? host.message(kApplyChangesText, kApplyChangesCaption,
                                                       platform::mb::YesNoCancel | platform::mb::IconQuestion)
                                        : platform::answer::No;
        if (answer == platform::answer::Yes) {
            out.done = true;
            out.step = kQuickEditStep;
            // Yes applies the session's change as a Quick Edit step, with the command still
            // pending.
            out.apply = s.Change();
            st.Neutral();
            return out;
        }
        if (answer == platform::answer::No) {
            st.Neutral();
            return out;
        }
        // Cancel: the box stays, the command is dropped.
    }
}

}  // namespace pv::app
