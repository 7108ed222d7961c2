/*
 * Turns the colour picker's and light-and-colour masker's controls into the selection parameters
 * of a MaskState, and runs the floating window that edits such a mask beside the picture.
 * ColorPickerModel holds the slider meanings and writes MaskState::params. MaskWindow owns the
 * mask, builds the control table, and installs display-overlay and preview-limit hooks on the
 * document that read the mask under lock_. Pump reads the controls first and changes the model
 * under lock_. It then updates widgets and the display outside the lock. The document's view lock
 * is always taken before lock_, and no window call runs while lock_ is held.
 */
#include "app/panels/mask_window.h"

#include <algorithm>
#include <cmath>

#include "app/panels/function_panel.h"
#include "app/panels/mask_window_layout.h"

namespace pv::app {

using platform::Rgb;
using ui::LayoutRecord;
using namespace mask_layout;

// ---- the picker's model ----------------------------------------------------------

ColorPickerModel::ColorPickerModel(MaskState& m, bool lc) : mask(m), light_and_color(lc) {
    // Only the pickers start their own selection; the other tools keep theirs.
    if (m.tool != MaskTool::kColorPicker && m.tool != MaskTool::kLightAndColor) return;
    // Index 0 of reference and widths is the component the colour slider drives; index 2 is the
    // one the light slider drives in HSL mode.
    SelectionParams& p = mask.params;
    p.method = SelectionMethod::kHsl;
    // 25 is the normal transfer; SetEdgeMask switches it to 200, and LoadControls reads 200 back
    // as "Edge Mask" checked.
    p.transfer = 25;
    p.hard_transfer = false;
    // Until the first click (or slider move) only the base mask shows.
    p.auto_disabled = true;
    // The masker matches hue and light with index 1 disabled; the plain picker matches hue alone
    // with lightness disabled.
    if (light_and_color) {
        width = 50;
        p.reference = {32768, 40000, 32768};
        p.widths = {width, 255, width};
        p.enabled = {true, false, true};
    } else {
        width = 50;
        p.reference = {32768, 0, 0};
        p.widths = {width, width, width};
        p.enabled = {true, true, false};  // lightness off
        p.restrict.hue_only = true;        // and saturation: hue alone
    }
    // The tables must follow every change to params, so they are rebuilt here once the defaults
    // are in place.
    mask.RebuildTables();
}

// The colour slider and feather go back to their start values. The caller must rebuild the mask's
// tables afterwards, as PumpPicker does by setting its tables flag.
void ColorPickerModel::SetFineMode(bool on) {
    fine = on;
    SelectionParams& p = mask.params;
    p.auto_disabled = true;  // until the next click
    color_slider = 128;
    mask.feather = 0;
    if (on) {
        p.method = SelectionMethod::kYuv;
        p.restrict.hue_only = false;
        p.enabled = {true, true, true};
        width = 30;
        // Only the first two widths follow the width slider in YUV mode (see SetWidth); the third
        // stays at 254.
        p.widths = {width, width, 254};
        // Slider 128 gives an angle of 128*6.28/255 - 3.14 ≈ 0.0123 rad, so the reference starts
        // almost at the stored chroma vector.
        SetColorSlider(128);
    } else {
        p.method = SelectionMethod::kHsl;
        p.restrict.hue_only = true;
        p.enabled = {true, true, false};
        width = 50;
        p.widths = {width, width, width};
        // The fine-mode reference (a rotated chroma pair) means nothing in HSL, so the hue
        // reference is reset here.
        p.reference = {32768, 0, 0};
    }
}

// In YUV mode the slider rotates the stored chroma vector instead of setting a hue. In HSL it
// scales 0..255 onto the 16-bit hue circle: 128 gives 32896. 255 gives 65536, which the mask folds
// back to 0, so both ends of the slider are the same hue.
void ColorPickerModel::SetColorSlider(int v) {
    color_slider = std::clamp(v, 0, 255);
    SelectionParams& p = mask.params;
    if (p.method == SelectionMethod::kYuv) {
        // The stored chroma vector turned by an angle of -3.14 .. 3.14.
        const double h = color_slider * 6.28 / 255.0 - 3.14;
        p.reference[0] = int(std::cos(h) * chroma_x + chroma_y * std::sin(h));
        p.reference[1] = int(std::cos(h) * chroma_y - chroma_x * std::sin(h));
        p.reference[2] = 32768;
    } else {
        p.reference[0] = int(color_slider / 255.0 * 65536.0) & 0xFFFF;
    }
}

// 255*257 = 65535, so the slider spans the full 16-bit light range. In YUV mode the value is kept,
// but the reference is left alone.
void ColorPickerModel::SetLightSlider(int v) {
    light_slider = std::clamp(v, 0, 255);
    if (mask.params.method == SelectionMethod::kHsl) mask.params.reference[2] = light_slider * 257;
}

// In YUV mode the width applies to both chroma components. In HSL it applies to hue, and also to
// light for the masker; other widths keep their values.
void ColorPickerModel::SetWidth(int w) {
    width = std::clamp(w, 0, 255);
    SelectionParams& p = mask.params;
    if (p.method == SelectionMethod::kYuv) {
        p.widths[0] = p.widths[1] = width;
    } else {
        p.widths[0] = width;
        if (light_and_color) p.widths[2] = width;
    }
}

void ColorPickerModel::SetEdgeMask(bool on) {
    mask.params.transfer = on ? 200 : 25;
    mask.params.hard_transfer = false;
}

// kBoth clears both flags, so only one of color_only and light_only is ever set from here.
void ColorPickerModel::SetRestriction(Restrict r) {
    mask.params.restrict.color_only = r == Restrict::kColor;
    mask.params.restrict.light_only = r == Restrict::kLight;
}

int ColorPickerModel::Click(const WorkImage& work, int column, int row) {
    SelectionParams& p = mask.params;
    p.auto_disabled = false;
    const std::array<int, 3> rgb = mask.ReferenceFromClick(work, column, row);
    if (p.method == SelectionMethod::kYuv) {
        // The clicked chroma becomes the new vector that the colour slider rotates. The slider is
        // re-centred at 128, so the reference stays close to the clicked colour.
        chroma_x = p.reference[0];
        chroma_y = p.reference[1];
        color_slider = 128;
        SetColorSlider(128);
        return 128;
    }
    // The hue maps back to the slider scale, for example 32768/65536*255 = 127.5, which becomes
    // 127. The light divides by 257, the inverse of SetLightSlider.
    color_slider = std::clamp(int(double(p.reference[0]) / 65536.0 * 255.0), 0, 255);
    light_slider = std::clamp(p.reference[2] / 257, 0, 255);
    (void)rgb;
    return color_slider;
}

// ---- the window -------------------------------------------------------------------

namespace {

// A carried mask is taken over only when its size matches the picture; the caller's mask is then
// left moved-from. Otherwise a fresh mask for `tool` is made.
MaskState CarriedOrNew(MaskState* carried, MaskTool tool, int width, int height) {
    if (carried && carried->width() == width && carried->height() == height) {
        MaskState m = std::move(*carried);
        m.tool = tool;
        return m;
    }
    return MaskState(tool, width, height);
}

// Window client sizes of the two picker windows; the masker is taller for its extra slider and
// radio row.
constexpr int kWidth = 254;
constexpr int kHeight = 462;
constexpr int kHeightLightAndColor = 540;

// Indices into table_. They must follow the order of the records in Build, because the controls
// are looked up by position. kBoth, kColorOnly and kLightOnly must stay adjacent and in the order
// of ColorPickerModel::Restrict, since PumpPicker uses kBoth + i.
enum Rec {
    kGroupSel,
    kColor,
    kLight,
    kWidthSlider,
    kShowMask,
    kOpaque,
    kEdgeMask,
    kBoth,
    kColorOnly,
    kLightOnly,
    kGroupFeather,
    kFeather,
    kSoftFeather,
    kFineFeather,
    kInvertSel,
    kFineMode,
    kBoxTools,
    kToolColorLight,
    kToolDraw,
    kToolAdvanced,
    kHint,
    kHint2,
    kClose,
    kPickerTips,
    kEnd
};

}  // namespace

// The initialiser order depends on the member order. from_picker_ reads `carried` before mask_
// moves out of it, and model_ binds to mask_ after mask_ exists. model_ only rewrites params when
// the tool is a picker.
MaskWindow::MaskWindow(ui::WindowManager& wm, const ui::Theme& theme, ui::WindowId main_window,
                       EditorDocument& doc, const ImageArea& area, MaskTool tool, MaskState* carried,
                       PopupHelpFn popup)
    : wm_(wm), theme_(theme), main_(main_window), doc_(doc),
      from_picker_(carried && (carried->tool == MaskTool::kColorPicker || carried->tool == MaskTool::kLightAndColor)),
      mask_(CarriedOrNew(carried, tool, doc.Work().width(), doc.Work().height())),
      model_(mask_, tool == MaskTool::kLightAndColor), popup_(std::move(popup)), area_(area) {
    const bool from_picker = from_picker_;
    const bool lc = tool == MaskTool::kLightAndColor;
    const bool draw = tool == MaskTool::kDrawMask, advanced = tool == MaskTool::kAdvanced;
    // Only a mask carried over from a picker keeps its parameters; any other start gets the
    // advanced defaults.
    if (advanced) {
        advanced_ = std::make_unique<AdvancedMaskModel>(mask_);
        // From a picker the parameters carry over; else the defaults.
        if (!carried || !from_picker) advanced_->SetDefaults();
        mask_.RebuildTables();
    }
    // Draw Mask starts with nothing auto-selected and the mask visible, so only drawn strokes and
    // the base show.
    if (draw) {
        mask_.add = true;
        mask_.show_mask = true;
        mask_.soft_feather = false;
        mask_.params.auto_disabled = true;
        mask_.RebuildTables();
    }
    const int width = draw || advanced ? 309 : kWidth;
    const int height = draw ? 350 : advanced ? 700 : lc ? kHeightLightAndColor : kHeight;
    // The window sits 40 px from the right screen edge. It sits 40 px below the picture's top
    // band, but is raised so its bottom keeps 40 px above the screen edge, and never goes above 0.
    const int x = std::max(0, area.screen_width - width - 40);
    const int y = std::max(0, std::min(area.client_top + area.top_band + 40, area.screen_height - height - 40));
    const char* title = draw ? "Draw Mask" : advanced ? "Advanced Mask Menu" : lc ? "Light & Color Masker" : "Color Picker";
    window_ = wm_.OpenWindow(main_, x, y, width, height, title,
                             "nosysmenu innersize toolwindow xocaption hidden noclose name=MaskWindow");
    // If the window cannot open, no hooks are installed and ok() stays false.
    if (!window_) return;
    wm_.SetAutoPresent(window_, false);
    Build();
    RouteEventsTo(main_);
    // The hooks run during a display rebuild and take lock_. While a brush editor is open it draws
    // instead of the mask. A view change since the last selection recomputes the view buffers
    // first.
    doc_.SetDisplayOverlay([this](const ViewState& v, DisplayImage& d) {
        std::lock_guard g(lock_);
        if (brush_) {
            brush_->DrawOver(v, d);
            return;
        }
        if (!ViewMatches(v)) TakeView(v);
        mask_.DrawOverlay(d);
    });
    doc_.SetPreviewLimit([this](const ViewState& v, const DisplayImage& base, DisplayImage& shown) {
        std::lock_guard g(lock_);
        if (brush_) return;
        if (!ViewMatches(v)) TakeView(v);
        mask_.LimitPreview(base, shown);
    });
    // The window was opened hidden, so it only shows after its controls are laid out and loaded.
    wm_.ShowWindowById(window_);
    wm_.Present(window_);
    Recompute(true);
}

// The hooks are removed first, so no later display rebuild reads a mask that is being torn down.
// The final RebuildDisplay then shows the picture without the mask.
MaskWindow::~MaskWindow() {
    // The hooks go first: after these calls no rebuild can be inside them.
    doc_.SetDisplayOverlay(nullptr);
    doc_.SetPreviewLimit(nullptr);
    brush_.reset();
    table_.clear();
    if (window_ && wm_.IsAlive(window_)) wm_.DestroyWindowById(window_);
    // The picture window's events go back to the main window.
    if (doc_.ImageWindow()) wm_.SetEventOwner(main_, doc_.ImageWindow());
    doc_.RebuildDisplay();
}

void MaskWindow::RouteEventsTo(ui::WindowId owner) {
    if (window_) wm_.SetEventOwner(owner, window_);
    if (doc_.ImageWindow()) wm_.SetEventOwner(owner, doc_.ImageWindow());
}

// Draw Mask and advanced masking have their own layouts; the rest lays out the two pickers.
void MaskWindow::Build() {
    if (mask_.tool == MaskTool::kDrawMask) return BuildDrawMask();
    if (mask_.tool == MaskTool::kAdvanced) return BuildAdvanced();
    const bool lc = mask_.tool == MaskTool::kLightAndColor;
    const int hidden_lc = lc ? 0 : ui::kLayoutHidden;
    // Sliders sit relative to their group (under its title); everything
    // else is placed in window pixels.
    const int sel_h = lc ? 214 : 136;
    const int checks = lc ? 140 : 108;
    // For the picker, fy = 148, oy = 250 and by = 304. For the masker they are 226, 328 and 382,
    // so the buttons at by + 118 (500) still fit in its 540 px height.
    const int fy = 6 + sel_h + 6;  // feather group
    const int oy = fy + 102;       // the check boxes under it
    const int by = oy + 54;        // the tool box
    table_ = {
        ui::LayoutGroup(0.4, 6, 6, 242, sel_h, true, "Selection Control", kTitle),
        ui::Named(ui::LayoutSlider(0, 4, kTrack, 0), "MaskColor"),
        ui::Named(ui::LayoutSlider(0, 36, kTrack, 0, hidden_lc), "MaskLight"),
        ui::Named(ui::LayoutSlider(0, lc ? 68 : 36, kTrack, 0), "MaskWidth"),
        ui::Named(PanelCheckBox(14, checks, kCheck, "Show Mask"), "MaskShow"),
        ui::Named(PanelCheckBox(96, checks, kCheck, "Opaque"), "MaskOpaque"),
        ui::Named(PanelCheckBox(162, checks, kCheck, "Edge Mask"), "MaskEdge"),
        ui::Named(PanelCheckBox(14, checks + 26, kRadio, "Color & Light", hidden_lc), "MaskBoth"),
        ui::Named(PanelCheckBox(130, checks + 26, kRadio, "Color Only", hidden_lc), "MaskColorOnly"),
        ui::Named(PanelCheckBox(14, checks + 48, kRadio, "Light Only", hidden_lc), "MaskLightOnly"),
        ui::LayoutGroup(0.6, 6, fy, 242, 96, true, "Mask Feather Controls", kTitle),
        ui::Named(ui::LayoutSlider(0, 4, kTrack, 0), "MaskFeather"),
        ui::Named(PanelCheckBox(14, fy + 70, kCheck, "Soft Feather"), "MaskSoftFeather"),
        ui::Named(PanelCheckBox(130, fy + 70, kCheck, "Fine Feather"), "MaskFineFeather"),
        ui::Named(PanelCheckBox(14, oy, kCheck, "Invert Selection"), "MaskInvert"),
        ui::Named(PanelCheckBox(14, oy + 24, kCheck, "Fine Selection Mode", lc ? ui::kLayoutHidden : 0),
                  "MaskFineMode"),
        ui::LayoutFramedBox(6, by, 242, 72, "Mask Window Selection", "ProgramDefaultSmall", Rgb(140, 140, 140)),
        ui::Named(PanelCheckBox(14, by + 20, kRadio, lc ? "Color Picker" : "Color & Light"), "MaskToolOther"),
        ui::Named(PanelCheckBox(130, by + 20, kRadio, "Draw Mask"), "MaskToolDraw"),
        ui::Named(PanelCheckBox(14, by + 44, kRadio, "Advanced Masking"), "MaskToolAdvanced"),
        ui::LayoutText(14, by + 80, "ProgramDefaultSmall",
                       lc ? "Click on Image or use Color or Light" : "Click on Image to Select", Rgb(214, 218, 228)),
        ui::LayoutText(14, by + 96, "ProgramDefaultSmall",
                       lc ? "Sliders to Select Initial Color" : "or use the Slider Bar above", Rgb(214, 218, 228)),
        ui::Named(ui::LayoutPushButton(136, by + 118, 110, 0, ui::kButtonClose), "MaskClose"),
        ui::Named(ui::LayoutPushButton(6, by + 118, 110, 0, ui::kButtonUsageTips), "MaskTips"),
        ui::LayoutEnd(),
    };
    ui::DrawPanelBackground(wm_, theme_, window_, "MASK");
    ui::RunLayout(wm_, theme_, window_, std::span<LayoutRecord>(table_));
    LoadControls();
    // The pressed, changed, close and click queries are called and their results ignored. This
    // consumes state left from building and loading before the first Pump.
    for (LayoutRecord& r : table_) {
        if (ui::ThemedWidget* w = r.widget()) w->WasWidgetPressed();
        if (ui::ThemedSlider* s = r.slider()) s->WasSliderChanged();
    }
    wm_.IsCloseRequested(window_);
    if (doc_.ImageWindow()) wm_.WasMouseClicked(doc_.ImageWindow());
}

// The feather's upper bound depends on the mask size and the fine setting. When the step count
// changes, the slider and feather reset to 0, because the old value may exceed the new range.
void MaskWindow::UpdateFeatherRange() {
    const int steps = FeatherMaximum(mask_.width(), mask_.height(), fine_feather_) + 1;
    if (ui::ThemedSlider* s = table_[kFeather].slider()) {
        if (steps != feather_steps_) {
            s->SetSliderSteps(steps);
            s->SetSliderValue(0);
            std::lock_guard g(lock_);
            mask_.feather = 0;
        }
        s->SetValueLabel(Caption("Feather"));
    }
    feather_steps_ = steps;
}

// Every colour, light and width slider has 256 steps, so its values are 0..255, matching the
// model's clamps.
void MaskWindow::LoadControls() {
    auto slider = [&](int rec, const char* caption, int value) {
        if (ui::ThemedSlider* s = table_[size_t(rec)].slider()) {
            s->SetSliderSteps(256);
            s->SetSliderValue(value);
            s->SetValueLabel(Caption(caption));
            s->WasSliderChanged();
        }
    };
    slider(kColor, "Color", model_.color_slider);
    slider(kLight, "Light", model_.light_slider);
    slider(kWidthSlider, "Width", model_.width);
    // -1 never equals a real step count, so UpdateFeatherRange always resets the feather slider's
    // range here.
    feather_steps_ = -1;
    UpdateFeatherRange();
    if (ui::ThemedSlider* s = table_[kFeather].slider()) s->SetSliderValue(mask_.feather);
    SetChecked(table_, kShowMask, mask_.show_mask);
    SetChecked(table_, kOpaque, mask_.opaque);
    SetChecked(table_, kEdgeMask, mask_.params.transfer == 200);
    SetChecked(table_, kBoth, true);
    SetChecked(table_, kSoftFeather, mask_.soft_feather);
    SetChecked(table_, kFineFeather, fine_feather_);
    SetChecked(table_, kInvertSel, mask_.params.invert);
    SetChecked(table_, kFineMode, model_.fine);
    // The tool radios act as buttons: PumpPicker unchecks them when pressed and returns the switch
    // command.
    SetChecked(table_, kToolColorLight, false);
    SetChecked(table_, kToolDraw, false);
    SetChecked(table_, kToolAdvanced, false);
    wm_.Present(window_);
}

// The last test catches a mask whose view buffers no longer have the recorded width, so a fresh
// TakeView runs.
bool MaskWindow::ViewMatches(const ViewState& v) const {
    return v.visible_left == view_left_ && v.visible_top == view_top_ && v.display_columns == view_cols_ &&
           v.display_rows == view_rows_ && v.column_step == view_step_ && mask_.view_columns() == view_cols_;
}

void MaskWindow::TakeView(const ViewState& v) {
    mask_.SetView(doc_.Work(), v);
    mask_.ComputeViewSelection();
    view_left_ = v.visible_left;
    view_top_ = v.visible_top;
    view_cols_ = v.display_columns;
    view_rows_ = v.display_rows;
    view_step_ = v.column_step;
}

bool MaskWindow::Stale() const { return doc_.Work().width() != mask_.width() || doc_.Work().height() != mask_.height(); }

// RebuildDisplay runs only after lock_ is released, because the overlay and preview hooks take
// lock_, which is a non-recursive std::mutex.
void MaskWindow::Recompute(bool rebuild_tables) {
    const ViewState v = doc_.CurrentView();  // the view lock first, never inside ours
    {
        std::lock_guard g(lock_);
        if (rebuild_tables) mask_.RebuildTables();
        if (!ViewMatches(v)) TakeView(v);
        else mask_.ComputeViewSelection();
    }
    doc_.RebuildDisplay();
}

// A mask sized for an older picture is left alone here. The view is taken again even when it
// matches, because the pixels under it may have changed.
void MaskWindow::Refresh() {
    if (Stale()) return;
    const ViewState v = doc_.CurrentView();
    {
        std::lock_guard g(lock_);
        TakeView(v);  // the picture may have changed under the same view
    }
    doc_.RebuildDisplay();
}

// Clear, Invert and Commit do nothing while a brush editor is open.
void MaskWindow::Clear() {
    if (brush_) return;  // the brush editor owns the mask until it closes
    {
        std::lock_guard g(lock_);
        mask_.Clear();
    }
    Recompute(false);
}

void MaskWindow::Invert() {
    if (brush_) return;
    {
        std::lock_guard g(lock_);
        mask_.Invert();
    }
    Recompute(false);
}

void MaskWindow::Commit() {
    if (brush_) return;
    {
        std::lock_guard g(lock_);
        mask_.Commit(doc_.Work());
        // The selection now lives in the base; start the next one afresh.
        mask_.params.auto_disabled = true;
        mask_.feather = 0;
    }
    // The slider is set outside lock_, following the rule that no window call runs under it.
    if (ui::ThemedSlider* s = table_[kFeather].slider()) s->SetSliderValue(0);
    Recompute(true);
}

// A destroyed window reports Close. An open brush editor takes every pass before the tool's own
// handling.
int MaskWindow::Pump() {
    if (!window_ || !wm_.IsAlive(window_)) return maskcmd::Close;
    if (brush_) return PumpBrush();
    if (mask_.tool == MaskTool::kDrawMask) return PumpDrawMask();
    if (mask_.tool == MaskTool::kAdvanced) return PumpAdvanced();
    return PumpPicker();
}

// Close, the tips button and the tool switches are handled before anything else. A tool switch
// returns at once, so the rest of that pass's input is not applied to this mask.
int MaskWindow::PumpPicker() {
    if (wm_.IsCloseRequested(window_)) return maskcmd::Close;
    if (Pressed(table_, kPickerTips) && popup_)
        popup_(mask_.tool == MaskTool::kLightAndColor ? kLightPickerTipsTopic : kColorPickerTipsTopic, 4);
    if (Pressed(table_, kClose)) return maskcmd::Close;
    const bool lc = mask_.tool == MaskTool::kLightAndColor;
    if (Pressed(table_, kToolColorLight)) {
        SetChecked(table_, kToolColorLight, false);
        // In the masker this radio reads "Color Picker", and in the picker "Color & Light", so
        // each switches to the other picker.
        return lc ? maskcmd::ColorPicker : maskcmd::LightAndColor;
    }
    if (Pressed(table_, kToolDraw)) {
        SetChecked(table_, kToolDraw, false);
        return maskcmd::DrawMask;
    }
    if (Pressed(table_, kToolAdvanced)) {
        SetChecked(table_, kToolAdvanced, false);
        return maskcmd::Advanced;
    }

    // Inputs first (the picture lookup takes the view lock), then the model
    // under the mask's lock.
    int column = -1, row = -1;
    bool clicked = false;
    if (const ui::WindowId image = doc_.ImageWindow()) {
        const bool click = wm_.WasMouseClicked(image) != 0;
        int x = 0, y = 0;
        wm_.GetMouse(image, &x, &y);
        // A click outside the picture leaves `clicked` false and the model untouched.
        if (click) clicked = doc_.DisplayToPicture(x, y, &column, &row);
        if (click) wm_.BringToFront(window_);  // the click raised the picture window
    }
    // A negative result from Moved means the slider did not move.
    const int color = Moved(table_, kColor);
    const int light = Moved(table_, kLight);
    const int width = Moved(table_, kWidthSlider);
    const int feather = Moved(table_, kFeather);
    const bool show = Pressed(table_, kShowMask);
    const bool opaque = Pressed(table_, kOpaque);
    const bool edge = Pressed(table_, kEdgeMask);
    const bool soft = Pressed(table_, kSoftFeather);
    const bool fine_feather = Pressed(table_, kFineFeather);
    const bool invert = Pressed(table_, kInvertSel);
    const bool fine_mode = Pressed(table_, kFineMode);
    // If more than one radio reports a press, the last one wins; i is 0, 1 or 2 for kBoth, kColor
    // or kLight.
    int restrict = -1;
    for (int i = 0; i < 3; ++i)
        if (Pressed(table_, kBoth + i)) restrict = i;
    // Check states read here: no window call runs under the mask's lock.
    const bool fine_on = Checked(table_, kFineMode), edge_on = Checked(table_, kEdgeMask),
               invert_on = Checked(table_, kInvertSel), soft_on = Checked(table_, kSoftFeather),
               show_on = Checked(table_, kShowMask), opaque_on = Checked(table_, kOpaque);

    // `tables` rebuilds the tables and the selection, `selection` recomputes the selection only,
    // and `redraw` only rebuilds the display.
    bool tables = false, selection = false, redraw = false;
    int color_to = -1;
    {
        std::lock_guard g(lock_);
        // Fine mode is applied first, so a click or a colour move in the same pass overrides its
        // reset reference and slider value.
        if (fine_mode) {
            model_.SetFineMode(fine_on);
            color_to = 128;
            tables = true;
        }
        if (clicked) {
            // The slider value from the click replaces the 128 that a fine-mode switch may have
            // set.
            color_to = model_.Click(doc_.Work(), column, row);
            tables = true;
        }
        if (color >= 0) {
            // Moving the colour or light slider enables the selection just as a click does.
            model_.SetColorSlider(color);
            mask_.params.auto_disabled = false;
            tables = true;
        }
        if (light >= 0) {
            model_.SetLightSlider(light);
            mask_.params.auto_disabled = false;
            tables = true;
        }
        if (width >= 0) {
            model_.SetWidth(width);
            tables = true;
        }
        if (edge) {
            model_.SetEdgeMask(edge_on);
            tables = true;
        }
        if (invert) {
            mask_.params.invert = invert_on;
            tables = true;
        }
        if (restrict >= 0) {
            model_.SetRestriction(ColorPickerModel::Restrict(restrict));
            tables = true;
        }
        if (feather >= 0) {
            mask_.feather = feather;
            selection = true;
        }
        if (soft) {
            mask_.soft_feather = soft_on;
            selection = true;
        }
        if (show || opaque) {
            mask_.show_mask = show_on;
            mask_.opaque = opaque_on;
            redraw = true;
        }
    }
    // The radio group is kept exclusive by hand, after the lock is released.
    if (restrict >= 0)
        for (int i = 0; i < 3; ++i) SetChecked(table_, kBoth + i, i == restrict);
    if (fine_feather) {
        fine_feather_ = Checked(table_, kFineFeather);
        UpdateFeatherRange();  // no window call may run under the mask's lock
        selection = true;
    }
    if (fine_mode) {
        // The width slider follows the 30 or 50 that SetFineMode chose, and the feather slider
        // follows its reset to 0.
        if (ui::ThemedSlider* s = table_[kWidthSlider].slider()) s->SetSliderValue(model_.width);
        if (ui::ThemedSlider* s = table_[kFeather].slider()) s->SetSliderValue(0);
    }
    if (color_to >= 0)
        if (ui::ThemedSlider* s = table_[kColor].slider()) {
            s->SetSliderValue(color_to);
            // The change flag is read and dropped after the programmatic set, so the next pass
            // does not take it as a user move.
            s->WasSliderChanged();
        }
    // Only the masker shows the light slider, so only it follows the clicked light.
    if (clicked && lc)
        if (ui::ThemedSlider* s = table_[kLight].slider()) {
            s->SetSliderValue(model_.light_slider);
            s->WasSliderChanged();
        }
    // The window repaints only when something changed. The picker never asks for a menu command
    // from here, so 0 is returned.
    if (tables || selection) Recompute(tables);
    else if (redraw) doc_.RebuildDisplay();
    if (tables || selection || redraw) wm_.Present(window_);
    return 0;
}

}  // namespace pv::app
