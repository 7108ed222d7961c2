// The "Draw Mask" window, the "Advanced Mask Menu" and the brush editors
// they open, as tools of the one mask window.
#include <algorithm>

#include "app/panels/function_panel.h"
#include "app/panels/mask_tips.h"
#include "app/panels/mask_window.h"
#include "app/panels/mask_window_layout.h"

namespace pv::app {

using platform::Rgb;
using ui::LayoutRecord;
using namespace mask_layout;

namespace {

// Colour of the three hint lines that replace the auto-masking controls while auto-masking is off.
const ui::Color kHintColor = Rgb(214, 218, 228);

// Changes the step count only when it differs. A null label keeps the slider's current caption.
// The final WasSliderChanged call reads and drops the changed flag, so a value set here is not
// taken as the user's move by Moved on the next pump. Steps are the maximum plus one, so a maximum
// of 50 gives 51 steps and positions 0 to 50.
void SetSlider(std::vector<LayoutRecord>& t, int i, int steps, int value, ui::ValueLabelFn label) {
    if (ui::ThemedSlider* s = t[size_t(i)].slider()) {
        if (s->GetSliderSteps() != steps) s->SetSliderSteps(steps);
        s->SetSliderValue(value);
        if (label) s->SetValueLabel(std::move(label));
        s->WasSliderChanged();
    }
}

// Records without a widget, such as group plates and framed boxes, are skipped.
void SetLabel(std::vector<LayoutRecord>& t, int i, const std::string& text) {
    if (ui::ThemedWidget* w = t[size_t(i)].widget()) w->SetWidgetText(text);
}

// Reads and discards the pressed and changed flags of every record. It runs after controls have
// been loaded from the state, so that loading is not read back as user input on the next pump.
void DrainControls(std::vector<LayoutRecord>& t) {
    for (LayoutRecord& r : t) {
        if (ui::ThemedWidget* w = r.widget()) w->WasWidgetPressed();
        if (ui::ThemedSlider* s = r.slider()) s->WasSliderChanged();
    }
}

// ---- "Draw Mask" ----------------------------------------------------------------

enum DrawRec {
    // Each value is the index of a record in the table BuildDrawMask builds, in the same order,
    // ending with kDEnd at the LayoutEnd record. Adding, removing or moving a record there needs
    // the same change here, because Pressed, Moved and RelayoutTool index table_ by these values.
    kDGroup,
    kDFeather,
    kDRange,
    kDShow,
    kDOpaque,
    kDSoft,
    kDEdit,
    kDSave,
    kDClear,
    kDInvert,
    kDBox,
    kDToPicker,
    kDToLight,
    kDToAdvanced,
    kDTips,
    kDHelp,
    kDClose,
    kDEnd
};

// ---- "Advanced Mask Menu" -------------------------------------------------------

enum AdvRec {
    // Each value is the index of a record in the table BuildAdvanced builds, in the same order,
    // ending with kAEnd at the LayoutEnd record. A record added there without a matching entry
    // here shifts every later index.
    kAGroup,
    // The three sliders and the three switches must stay consecutive, because the code reaches
    // them as kASlider1 + row and kASwitch1 + row for rows 0 to 2.
    kASlider1,
    kASlider2,
    kASlider3,
    kASwitch1,
    kASwitch2,
    kASwitch3,
    kARange,
    kAValue,
    kADisable,
    kAYuv,
    kAHsl,
    // The three hidden hint texts. RelayoutTool shows them in place of kAutoControls and the group
    // plate while auto-masking is disabled.
    kAOff1,
    kAOff2,
    kAOff3,
    kABox,
    kAAdd,
    kASubtract,
    kACommit,
    kAErase,
    kAInvert,
    kAInvertSel,
    kAEdgeMask,
    kAShow,
    kAOpaque,
    kAFeatherGroup,
    kAFeather,
    kAEdge,
    kAGamma,
    kAVignettes,
    kAFormFits,
    kASoft,
    kAFine,
    kAFillBrush,
    kAMaskEditor,
    kAToolBox,
    kAToPicker,
    kAToLight,
    kAToDraw,
    kAMinimize,
    kAHelp,
    kAClose,
    kAEnd
};

// The selection controls "Disable/Hide Auto-Masking" hides.
constexpr int kAutoControls[] = {kASlider1, kASlider2, kASlider3, kASwitch1, kASwitch2, kASwitch3, kARange, kAValue,
                                 kAYuv,     kAHsl,     kAAdd,     kASubtract, kAInvertSel, kAEdgeMask};

}  // namespace

// ---- shared ------------------------------------------------------------------------

MaskState MaskWindow::Release() {
    // The display overlay and preview limit are unset, and the brush editor is destroyed, before
    // mask_ is moved out. The brush editor was built over mask_'s image mask. The move itself
    // happens under lock_, like the other writes to mask_ in this file.
    doc_.SetDisplayOverlay(nullptr);
    doc_.SetPreviewLimit(nullptr);
    brush_.reset();
    std::lock_guard g(lock_);
    return std::move(mask_);
}

// Returns the selection at the picture's full resolution, computed by mask_.FullResolutionMask on
// the document's work image. With an editor open, the mask pointer WithMask passes in is ignored;
// the call serves only to hold the brush's lock during the read.
std::vector<uint8_t> MaskWindow::FullMask() {
    std::vector<uint8_t> out;
    // An open brush editor may be painting the mask: read it under its lock.
    if (brush_) brush_->Brush().WithMask([&](const uint8_t*) { out = mask_.FullResolutionMask(doc_.Work()); });
    else out = mask_.FullResolutionMask(doc_.Work());
    return out;
}

// Returns false without an image window. Otherwise it reads the click flag and the mouse position
// on every call, whether or not a click happened. It is true only for a click whose display point
// DisplayToPicture maps to a picture column and row.
bool MaskWindow::TakePictureClick(int* column, int* row) {
    const ui::WindowId image = doc_.ImageWindow();
    if (!image) return false;
    const bool click = wm_.WasMouseClicked(image) != 0;
    int x = 0, y = 0;
    wm_.GetMouse(image, &x, &y);
    // The click raised the picture window; the mask window stays in sight.
    if (click) wm_.BringToFront(window_);
    return click && doc_.DisplayToPicture(x, y, column, row);
}

void MaskWindow::TakeMask(std::vector<uint8_t> mask) {
    // Refused while a brush editor is open, because the editor was built over mask_'s image mask.
    // Also refused when the length differs from the current mask's: a 100 by 80 mask (8000
    // entries) offered to a 200 by 150 picture (30000 entries) is ignored. After the swap, the
    // argument holds the old content and is discarded.
    if (brush_ || mask.size() != mask_.ImageMask().size()) return;
    {
        std::lock_guard g(lock_);
        mask_.Invert();  // the old mask into the previous-mask buffer
        mask_.ImageMask().swap(mask);
    }
    // Runs after lock_ is released. The argument is false because no selection parameter changed,
    // only the mask.
    Recompute(false);
}

void MaskWindow::BrushUndo() {
    // Does nothing when no brush editor is open.
    if (brush_) brush_->UndoStroke();
}

void MaskWindow::OpenBrush(MaskBrushKind kind) {
    // Only one brush editor at a time, and none when Stale() holds. For the fill brush, the
    // current selection is copied under lock_ and handed to the window.
    if (brush_ || Stale()) return;
    std::vector<uint8_t> fill;
    if (kind == MaskBrushKind::kFill) {
        // The automatic selection as it stands, at full resolution.
        std::lock_guard g(lock_);
        fill = mask_.FullResolutionMask(doc_.Work());
    }
    // The fill brush always opens at size 20. The editor reopens at editor_size_, the size
    // PumpBrush saved when it last closed.
    const int size = kind == MaskBrushKind::kFill ? 20 : editor_size_;
    // In the panel column left of the picture (no function panel runs
    // while a brush editor is open), so it never covers the picture.
    const int x = area_.client_left + 8, y = area_.client_top + area_.top_band + 30;
    auto b = std::make_unique<MaskBrushWindow>(wm_, theme_, main_, doc_, mask_.ImageMask(), mask_.width(),
                                               mask_.height(), kind, std::move(fill), size, popup_, x, y);
    // A window that failed to open is dropped here. brush_ stays empty and the mask window stays
    // shown.
    if (!b->ok()) return;
    wm_.HideWindowById(window_);
    {
        // brush_ is set under lock_ because FullMask and TakeMask decide their path by whether
        // brush_ is set.
        std::lock_guard g(lock_);
        brush_ = std::move(b);
    }
    RouteEventsTo(main_);
    doc_.RebuildDisplay();
}

int MaskWindow::PumpBrush() {
    // brush_ must be set: it is dereferenced without a check. Returns 0 in every case. While the
    // editor is open, nothing else happens.
    const MaskBrushWindow::Result r = brush_->Pump();
    if (r == MaskBrushWindow::Result::kOpen) return 0;
    const bool fill = brush_->kind() == MaskBrushKind::kFill;
    // Only the editor's size is remembered for the next OpenBrush. The fill brush does not change
    // editor_size_.
    if (!fill) editor_size_ = brush_->Brush().size();
    std::unique_ptr<MaskBrushWindow> closing;
    {
        std::lock_guard g(lock_);
        // Moved out under lock_, so readers see either the open editor or none.
        closing = std::move(brush_);
        // Back from the fill brush the selection is the mask alone.
        if (fill) mask_.params.auto_disabled = true;
    }
    closing.reset();  // window calls: outside the lock
    wm_.ShowWindowById(window_);
    // In the Advanced tool, the auto controls are hidden or shown by auto_disabled, which the fill
    // brush may just have set.
    if (mask_.tool == MaskTool::kAdvanced) RelayoutTool();
    RouteEventsTo(main_);
    // The view is read before lock_ is taken. Only the table rebuild and TakeView run under the
    // lock.
    const ViewState v = doc_.CurrentView();
    {
        std::lock_guard g(lock_);
        mask_.RebuildTables();
        TakeView(v);
    }
    doc_.RebuildDisplay();
    wm_.Present(window_);
    return 0;
}

// ---- "Draw Mask" ----------------------------------------------------------------

void MaskWindow::BuildDrawMask() {
    // The Save record starts hidden, and RelayoutTool decides its visibility from the feather.
    // Slider steps and values, check states and button labels are all set by RelayoutTool after
    // the layout run, not here.
    table_ = {
        ui::LayoutGroup(0.4, 6, 6, 297, 120, true, "Selection Control", kTitle),
        ui::Named(ui::LayoutSlider(0, 4, kTrack, 0), "DrawMaskFeather"),
        ui::Named(ui::LayoutSlider(0, 36, kTrack, 0), "DrawMaskRange"),
        ui::Named(PanelCheckBox(14, 100, kCheck, "Show Mask"), "DrawMaskShow"),
        ui::Named(PanelCheckBox(118, 100, kCheck, "Opaque"), "DrawMaskOpaque"),
        ui::Named(PanelCheckBox(200, 100, kCheck, "Soft Feather"), "DrawMaskSoft"),
        ui::Named(ui::LayoutPushButton(6, 134, 297, 0, ui::kButtonApply), "DrawMaskEdit"),
        ui::Named(ui::LayoutPushButton(6, 166, 297, 0, ui::kButtonApply, ui::kLayoutHidden), "DrawMaskSave"),
        ui::Named(ui::LayoutPushButton(6, 198, 146, 0, ui::kButtonApply), "DrawMaskClear"),
        ui::Named(ui::LayoutPushButton(157, 198, 146, 0, ui::kButtonApply), "DrawMaskInvert"),
        ui::LayoutFramedBox(6, 234, 297, 60, "Mask Window Selection", "ProgramDefaultSmall", Rgb(140, 140, 140)),
        ui::Named(PanelCheckBox(14, 252, kRadio, "Color Picker"), "DrawMaskToPicker"),
        ui::Named(PanelCheckBox(150, 252, kRadio, "Color & Light"), "DrawMaskToLight"),
        ui::Named(PanelCheckBox(14, 272, kRadio, "Advanced Masking"), "DrawMaskToAdvanced"),
        ui::Named(ui::LayoutPushButton(6, 306, 96, 0, ui::kButtonUsageTips), "DrawMaskTips"),
        ui::Named(ui::LayoutPushButton(106, 306, 96, 0, ui::kButtonInstructions), "DrawMaskHelp"),
        ui::Named(ui::LayoutPushButton(206, 306, 97, 0, ui::kButtonClose), "DrawMaskClose"),
        ui::LayoutEnd(),
    };
    RelayoutTool();
}

int MaskWindow::PumpDrawMask() {
    // Close and the three window switches return a command at once, before any other control is
    // read. The Edit button opens the brush editor and also skips the rest of this pump. The tips
    // and help popups open without returning.
    if (wm_.IsCloseRequested(window_) || Pressed(table_, kDClose)) return maskcmd::Close;
    if (Pressed(table_, kDToPicker)) return maskcmd::ColorPicker;
    if (Pressed(table_, kDToLight)) return maskcmd::LightAndColor;
    if (Pressed(table_, kDToAdvanced)) return maskcmd::Advanced;
    if (Pressed(table_, kDTips) && popup_) popup_(kDrawMaskTipsTopic, 4);
    if (Pressed(table_, kDHelp) && popup_) popup_(kDrawMaskHelpTopic, 7);
    if (Pressed(table_, kDEdit)) {
        OpenBrush(MaskBrushKind::kEditor);
        return 0;
    }
    // Moved returns -1 when the slider did not move. A result of 0 is a real position.
    const int feather = Moved(table_, kDFeather);
    const int range = Moved(table_, kDRange);
    const bool show = Pressed(table_, kDShow), opaque = Pressed(table_, kDOpaque), soft = Pressed(table_, kDSoft);
    const bool save = Pressed(table_, kDSave), clear = Pressed(table_, kDClear), invert = Pressed(table_, kDInvert);
    // "Opaque" while "Show Mask" is off presses "Show Mask" too.
    if (opaque && Checked(table_, kDOpaque) && !Checked(table_, kDShow)) SetChecked(table_, kDShow, true);
    const bool show_on = Checked(table_, kDShow), opaque_on = Checked(table_, kDOpaque),
               soft_on = Checked(table_, kDSoft);
    // The user mask alone is shown: even a picker's leftover selection is not.
    int old_feather;
    bool changed = false, relayout = false;
    {
        std::lock_guard g(lock_);
        // The feather before this pump's changes is kept to see whether it crosses zero, which
        // decides whether Save must be shown or hidden.
        old_feather = mask_.feather;
        mask_.params.auto_disabled = true;
        // Set on every pump, not only on a change. Draw Mask offers no Form Fits choice, so the
        // Range slider always works in vignette mode.
        mask_.gamma_vignettes = true;
        if (feather >= 0) {
            mask_.feather = feather;
            changed = true;
        }
        if (range >= 0) {
            mask_.gamma = range;
            changed = true;
        }
        // When either box was pressed, both flags are written from the boxes' current states. This
        // also picks up the Show Mask box that an Opaque press may have just checked.
        if (show || opaque) {
            mask_.show_mask = show_on;
            mask_.opaque = opaque_on;
            changed = true;
        }
        if (soft) {
            mask_.soft_feather = soft_on;
            changed = true;
        }
        // Clear runs before Invert. If both are pressed in one pump, the cleared mask is then
        // inverted.
        if (clear) {
            mask_.Clear();
            changed = true;
        }
        if (invert) {
            mask_.Invert();
            changed = true;
        }
        if (save) {
            // The feathered mask (and its vignette) becomes the mask.
            mask_.Commit(doc_.Work());
            // Commit has baked the feather and range into the mask, so both go back to 0 and the
            // sliders must follow.
            mask_.feather = 0;
            mask_.gamma = 0;
            changed = true;
        }
        // Relayout when the feather crosses zero, or after a save. For example, 0 to 5 gives false
        // != true, which shows Save; 5 to 0 hides it; a save sets the feather to 0, which hides it
        // too.
        relayout = (old_feather > 0) != (mask_.feather > 0) || save;
    }
    if (save) {
        // Sliders go back to position 0 after a save. The null label keeps their captions.
        SetSlider(table_, kDFeather, FeatherMaximum(mask_.width(), mask_.height(), false) + 1, 0, nullptr);
        SetSlider(table_, kDRange, mask_.vignette_maximum() + 1, 0, nullptr);
    }
    if (relayout) RelayoutTool();  // the save button shows while the feather is above 0
    if (changed) {
        Recompute(true);
        wm_.Present(window_);
    }
    return 0;
}

// ---- "Advanced Mask Menu" -------------------------------------------------------

void MaskWindow::BuildAdvanced() {
    // The three hint texts start hidden. RelayoutTool swaps them with kAutoControls and the group
    // plate according to auto_disabled. Slider ranges, captions, check states and tips come from
    // LoadAdvancedControls after the layout run.
    table_ = {
        ui::LayoutGroup(0.4, 6, 6, 297, 222, true, "Selection Control", kTitle),
        ui::Named(ui::LayoutSlider(0, 4, kTrack, 0), "AdvSlider1"),
        ui::Named(ui::LayoutSlider(0, 36, kTrack, 0), "AdvSlider2"),
        ui::Named(ui::LayoutSlider(0, 68, kTrack, 0), "AdvSlider3"),
        ui::Named(PanelCheckBox(14, 132, kCheck, "Hue"), "AdvSwitch1"),
        ui::Named(PanelCheckBox(110, 132, kCheck, "Saturation"), "AdvSwitch2"),
        ui::Named(PanelCheckBox(214, 132, kCheck, "Luminance"), "AdvSwitch3"),
        ui::Named(PanelCheckBox(14, 156, kRadio, "Range Selection"), "AdvRange"),
        ui::Named(PanelCheckBox(150, 156, kRadio, "Value Selection"), "AdvValue"),
        ui::Named(PanelCheckBox(14, 180, kCheck, "Disable/Hide Auto-Masking"), "AdvDisable"),
        ui::Named(PanelCheckBox(14, 204, kRadio, "YUV"), "AdvYuv"),
        ui::Named(PanelCheckBox(110, 204, kRadio, "HSL"), "AdvHsl"),
        ui::LayoutText(40, 60, "ProgramDefault", "Auto-Masking is Currently Disabled", kHintColor, ui::kLayoutHidden),
        ui::LayoutText(40, 82, "ProgramDefault", "Click on Image or re-enable by clicking", kHintColor,
                       ui::kLayoutHidden),
        ui::LayoutText(40, 104, "ProgramDefault", "'Disable/Hide Auto-Masking' Button", kHintColor,
                       ui::kLayoutHidden),
        ui::LayoutFramedBox(6, 236, 297, 150, "Mask Control", "ProgramDefaultSmall", Rgb(140, 140, 140)),
        ui::Named(PanelCheckBox(14, 254, kRadio, "Add to Mask"), "AdvAdd"),
        ui::Named(PanelCheckBox(150, 254, kRadio, "Subtract from Mask"), "AdvSubtract"),
        ui::Named(ui::LayoutPushButton(14, 278, 281, 0, ui::kButtonApply), "AdvCommit"),
        ui::Named(ui::LayoutPushButton(14, 310, 138, 0, ui::kButtonApply), "AdvErase"),
        ui::Named(ui::LayoutPushButton(157, 310, 138, 0, ui::kButtonApply), "AdvInvert"),
        ui::Named(PanelCheckBox(14, 344, kCheck, "Invert Selection"), "AdvInvertSel"),
        ui::Named(PanelCheckBox(150, 344, kCheck, "Edge Mask"), "AdvEdgeMask"),
        ui::Named(PanelCheckBox(14, 364, kCheck, "Show Mask"), "AdvShow"),
        ui::Named(PanelCheckBox(150, 364, kCheck, "Opaque"), "AdvOpaque"),
        ui::LayoutGroup(0.6, 6, 392, 297, 170, true, "Mask Feather Controls", kTitle),
        ui::Named(ui::LayoutSlider(0, 4, kTrack, 0), "AdvFeather"),
        ui::Named(ui::LayoutSlider(0, 36, kTrack, 0), "AdvEdge"),
        ui::Named(ui::LayoutSlider(0, 68, kTrack, 0), "AdvGamma"),
        ui::Named(PanelCheckBox(14, 516, kRadio, "Gamma Vignettes"), "AdvVignettes"),
        ui::Named(PanelCheckBox(150, 516, kRadio, "Gamma Form Fits"), "AdvFormFits"),
        ui::Named(PanelCheckBox(14, 538, kCheck, "Soft Feather"), "AdvSoft"),
        ui::Named(PanelCheckBox(150, 538, kCheck, "Fine Feather"), "AdvFine"),
        ui::Named(ui::LayoutPushButton(6, 570, 146, 0, ui::kButtonApply), "AdvFillBrush"),
        ui::Named(ui::LayoutPushButton(157, 570, 146, 0, ui::kButtonApply), "AdvMaskEditor"),
        ui::LayoutFramedBox(6, 604, 297, 42, "Mask Window Selection", "ProgramDefaultSmall", Rgb(140, 140, 140)),
        ui::Named(PanelCheckBox(14, 622, kRadio, "Color Picker"), "AdvToPicker"),
        ui::Named(PanelCheckBox(118, 622, kRadio, "Light & Color"), "AdvToLight"),
        ui::Named(PanelCheckBox(222, 622, kRadio, "Draw Mask"), "AdvToDraw"),
        ui::Named(PanelCheckBox(14, 652, kCheck, "Auto-Minimize Window"), "AdvMinimize"),
        ui::Named(ui::LayoutPushButton(6, 674, 146, 0, ui::kButtonInstructions), "AdvHelp"),
        ui::Named(ui::LayoutPushButton(157, 674, 146, 0, ui::kButtonClose), "AdvClose"),
        ui::LayoutEnd(),
    };
    RelayoutTool();
}

// Runs the tool's table again (hidden records follow the state), then puts
// the labels and values back on its controls.
void MaskWindow::RelayoutTool() {
    if (mask_.tool == MaskTool::kDrawMask) {
        // The hidden flags are set before RunLayout, since the layout run follows them. Save shows
        // only while the feather is above 0: a feather of 3 shows it, and 0 hides it.
        table_[kDSave].SetHidden(mask_.feather <= 0);
    } else if (mask_.tool == MaskTool::kAdvanced) {
        // With auto-masking off, every auto control and the group plate hide and the three hint
        // lines show. With it on, the reverse holds.
        const bool off = mask_.params.auto_disabled;
        for (int i : kAutoControls) table_[size_t(i)].SetHidden(off);
        for (int i : {kAOff1, kAOff2, kAOff3}) table_[size_t(i)].SetHidden(!off);
        // The three lines are written on the panel itself, where the group's
        // plate would cover them.
        table_[kAGroup].SetHidden(off);
    }
    ui::DrawPanelBackground(wm_, theme_, window_, "MASK");
    ui::RunLayout(wm_, theme_, window_, std::span<LayoutRecord>(table_));
    if (mask_.tool == MaskTool::kDrawMask) {
        SetLabel(table_, kDEdit, "Edit Mask with Brush");
        SetLabel(table_, kDSave, "Save Feather and Vignette to Mask");
        SetLabel(table_, kDClear, "Clear");
        SetLabel(table_, kDInvert, "Invert");
        SetSlider(table_, kDFeather, FeatherMaximum(mask_.width(), mask_.height(), false) + 1, mask_.feather,
                  Caption("Feather"));
        SetSlider(table_, kDRange, mask_.vignette_maximum() + 1, mask_.gamma, Caption("Range"));
        SetChecked(table_, kDShow, mask_.show_mask);
        SetChecked(table_, kDOpaque, mask_.opaque);
        SetChecked(table_, kDSoft, mask_.soft_feather);
        // The window-selection radios are always left unchecked. A press on one switches the tool
        // and is never kept as a choice.
        for (int i : {kDToPicker, kDToLight, kDToAdvanced}) SetChecked(table_, i, false);
        SetControlTips(wm_, table_, DrawMaskTips());
    } else {
        LoadAdvancedControls();
    }
    // Drops presses and slider changes raised by loading the controls, a pending close request and
    // a picture click made before the relayout, so none of them is taken as the user's on the next
    // pump.
    DrainControls(table_);
    wm_.IsCloseRequested(window_);
    if (doc_.ImageWindow()) wm_.WasMouseClicked(doc_.ImageWindow());
    wm_.Present(window_);
}

void MaskWindow::LoadAdvancedControls() {
    // advanced_ must be set. Each slider's label lambda keeps a reference to this model, so the
    // model must outlive those labels.
    AdvancedMaskModel& a = *advanced_;
    SetLabel(table_, kACommit, "Commit");
    SetLabel(table_, kAErase, "Erase");
    SetLabel(table_, kAInvert, "Invert");
    SetLabel(table_, kAFillBrush, "Fill Brush");
    SetLabel(table_, kAMaskEditor, "Mask Editor");
    // Slider rows show the components in the method's order (Y on top in YUV).
    for (int row = 0; row < 3; ++row) {
        const int k = a.SliderComponent(row);
        SetSlider(table_, kASlider1 + row, 256, a.SliderPosition(k), [&a, k](int v) {
            const AdvancedMaskModel::Caption c = a.SliderCaption(k, v);
            return ui::SliderLabel{c.title, c.value};
        });
        // A slider is enabled only while its component is switched on.
        if (ui::ThemedWidget* w = table_[size_t(kASlider1 + row)].widget()) w->EnableWidget(a.ComponentOn(k));
        // Only the caption's title is used for the switch, so the value passed to SliderCaption
        // does not matter here.
        SetLabel(table_, kASwitch1 + row, a.SliderCaption(k, 0).title);
        SetChecked(table_, kASwitch1 + row, a.ComponentOn(k));
    }
    const bool value = a.slider_mode() == AdvancedMaskModel::SliderMode::kValue;
    SetChecked(table_, kARange, !value);
    SetChecked(table_, kAValue, value);
    // The Disable box is checked when the model reports auto-masking off.
    SetChecked(table_, kADisable, !a.AutoMasking());
    const bool yuv = mask_.params.method == SelectionMethod::kYuv;
    SetChecked(table_, kAYuv, yuv);
    SetChecked(table_, kAHsl, !yuv);
    SetChecked(table_, kAAdd, mask_.add);
    SetChecked(table_, kASubtract, !mask_.add);
    SetChecked(table_, kAInvertSel, mask_.params.invert);
    SetChecked(table_, kAEdgeMask, mask_.params.hard_transfer);
    SetChecked(table_, kAShow, mask_.show_mask);
    SetChecked(table_, kAOpaque, mask_.opaque);
    // Opaque can be changed only while Show Mask is on.
    if (ui::ThemedWidget* w = table_[kAOpaque].widget()) w->EnableWidget(mask_.show_mask);
    // Both the feather and gamma ranges are the model's maximum plus one, so a maximum of 40 gives
    // positions 0 to 40.
    SetSlider(table_, kAFeather, a.FeatherMaximum() + 1, mask_.feather, Caption("Feather"));
    SetSlider(table_, kAEdge, 256, mask_.params.transfer, Caption("Edge"));
    SetSlider(table_, kAGamma, a.GammaMaximum() + 1, mask_.gamma, Caption("Gamma"));
    SetChecked(table_, kAVignettes, mask_.gamma_vignettes);
    SetChecked(table_, kAFormFits, !mask_.gamma_vignettes);
    SetChecked(table_, kASoft, mask_.soft_feather);
    SetChecked(table_, kAFine, a.fine_feather());
    SetChecked(table_, kAMinimize, auto_minimize_);
    for (int i : {kAToPicker, kAToLight, kAToDraw}) SetChecked(table_, i, false);
    // The hover texts follow the method and the slider mode.
    SetControlTips(wm_, table_,
                   AdvancedMaskTips(yuv, value, {a.SliderComponent(0), a.SliderComponent(1), a.SliderComponent(2)}));
}

int MaskWindow::PumpAdvanced() {
    // Close and the three window switches return a command before any other control is read. The
    // Fill Brush and Mask Editor buttons open their brush window and skip the rest of the pump.
    if (wm_.IsCloseRequested(window_) || Pressed(table_, kAClose)) return maskcmd::Close;
    if (Pressed(table_, kAToPicker)) return maskcmd::ColorPicker;
    if (Pressed(table_, kAToLight)) return maskcmd::LightAndColor;
    if (Pressed(table_, kAToDraw)) return maskcmd::DrawMask;
    if (Pressed(table_, kAHelp) && popup_) popup_(kAdvancedMaskHelpTopic, 7);
    if (Pressed(table_, kAFillBrush)) {
        OpenBrush(MaskBrushKind::kFill);
        return 0;
    }
    if (Pressed(table_, kAMaskEditor)) {
        OpenBrush(MaskBrushKind::kEditor);
        return 0;
    }
    AdvancedMaskModel& a = *advanced_;
    // Inputs first (window calls), then the model under the mask's lock.
    int column = -1, row = -1;
    const bool clicked = TakePictureClick(&column, &row);
    // These arrays are indexed by slider row. The row is mapped to a component only under lock_,
    // through SliderComponent(r).
    int slider[3];
    for (int r = 0; r < 3; ++r) slider[r] = Moved(table_, kASlider1 + r);
    bool sw[3];
    for (int r = 0; r < 3; ++r) sw[r] = Pressed(table_, kASwitch1 + r);
    bool sw_on[3];
    for (int r = 0; r < 3; ++r) sw_on[r] = Checked(table_, kASwitch1 + r);
    const int feather = Moved(table_, kAFeather), edge = Moved(table_, kAEdge), gamma = Moved(table_, kAGamma);
    const bool range = Pressed(table_, kARange), value = Pressed(table_, kAValue);
    const bool disable = Pressed(table_, kADisable), disable_on = Checked(table_, kADisable);
    const bool yuv = Pressed(table_, kAYuv), hsl = Pressed(table_, kAHsl);
    const bool add = Pressed(table_, kAAdd), sub = Pressed(table_, kASubtract);
    const bool commit = Pressed(table_, kACommit), erase = Pressed(table_, kAErase), inv = Pressed(table_, kAInvert);
    const bool invsel = Pressed(table_, kAInvertSel), invsel_on = Checked(table_, kAInvertSel);
    const bool edgemask = Pressed(table_, kAEdgeMask), edgemask_on = Checked(table_, kAEdgeMask);
    const bool show = Pressed(table_, kAShow), opaque = Pressed(table_, kAOpaque);
    // As in Draw Mask, checking Opaque while Show Mask is off also checks Show Mask.
    if (opaque && Checked(table_, kAOpaque) && !Checked(table_, kAShow)) SetChecked(table_, kAShow, true);
    const bool show_on = Checked(table_, kAShow), opaque_on = Checked(table_, kAOpaque);
    const bool vig = Pressed(table_, kAVignettes), form = Pressed(table_, kAFormFits);
    const bool soft = Pressed(table_, kASoft), soft_on = Checked(table_, kASoft);
    const bool fine = Pressed(table_, kAFine), fine_on = Checked(table_, kAFine);
    // Auto-minimize is window state, not mask state, so it changes outside the lock.
    if (Pressed(table_, kAMinimize)) auto_minimize_ = Checked(table_, kAMinimize);

    // tables means a selection parameter changed and Recompute(true) runs. selection means only
    // the result changed and Recompute(false) runs. reload means the controls must be reloaded
    // from the model. For example, a feather move sets only selection, while a YUV press sets
    // tables and reload, so the sliders are relabelled.
    bool tables = false, selection = false, reload = false;
    // Read before the lock. Compared with the value after the block to catch any step that
    // switched auto-masking on or off.
    const bool was_disabled = mask_.params.auto_disabled;
    {
        std::lock_guard g(lock_);
        if (clicked) {
            a.Click(doc_.Work(), column, row);
            reload = tables = true;
        }
        for (int r = 0; r < 3; ++r) {
            const int k = a.SliderComponent(r);
            // For each row, the switch is handled before the slider, and both address the
            // component that row shows.
            if (sw[r]) {
                a.SetComponent(k, sw_on[r]);
                reload = tables = true;
            }
            if (slider[r] >= 0) {
                a.MoveSlider(k, slider[r]);
                tables = true;
            }
        }
        if (range || value) {
            // If both radios were pressed in one pump, Value wins.
            a.SetSliderMode(value ? AdvancedMaskModel::SliderMode::kValue : AdvancedMaskModel::SliderMode::kRange);
            reload = true;
        }
        if (disable) {
            a.SetAutoMasking(!disable_on);
            tables = true;
        }
        if (yuv || hsl) {
            // If both radios were pressed in one pump, YUV wins.
            a.SetMethod(yuv ? SelectionMethod::kYuv : SelectionMethod::kHsl);
            reload = tables = true;
        }
        if (add || sub) {
            // If both radios were pressed in one pump, Add wins.
            mask_.add = add;
            reload = selection = true;
        }
        // Commit, Erase and Invert run in that order when pressed together.
        if (commit) {
            a.Commit(doc_.Work());
            reload = tables = true;
        }
        if (erase) {
            a.Erase();
            selection = true;
        }
        if (inv) {
            a.Invert();
            selection = true;
        }
        if (invsel) {
            mask_.params.invert = invsel_on;
            tables = true;
        }
        if (edgemask) {
            mask_.params.hard_transfer = edgemask_on;
            tables = true;
        }
        if (edge >= 0) {
            mask_.params.transfer = edge;
            tables = true;
        }
        if (feather >= 0) {
            mask_.feather = feather;
            selection = true;
        }
        if (gamma >= 0) {
            mask_.gamma = gamma;
            selection = true;
        }
        if (vig || form) {
            // True for a Vignettes press and false for a Form Fits press; Vignettes wins if both
            // were pressed.
            a.SetGammaMode(vig);
            reload = selection = true;
        }
        if (fine) {
            a.SetFineFeather(fine_on);
            reload = selection = true;
        }
        if (soft) {
            mask_.soft_feather = soft_on;
            selection = true;
        }
        if (show || opaque) {
            mask_.show_mask = show_on;
            mask_.opaque = opaque_on;
            reload = selection = true;
        }
    }
    // A change of auto_disabled needs a full relayout, which also reloads and drains the controls.
    // Otherwise reload refreshes the controls and drops the presses the reload raised.
    if (mask_.params.auto_disabled != was_disabled) RelayoutTool();  // controls hidden or shown
    else if (reload) {
        LoadAdvancedControls();
        DrainControls(table_);
    }
    // The argument is true when a parameter that feeds the selection tables changed, and false
    // when only the selection or its display changed.
    if (tables || selection) {
        Recompute(tables);
        wm_.Present(window_);
    }
    return 0;
}

}  // namespace pv::app
