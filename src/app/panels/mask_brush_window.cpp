/*
 * Runs a small brush editor window beside the picture. The constructor builds a MaskBrush over the
 * caller's mask, opens a hidden tool window, lays out its controls, hooks the picture window's
 * mouse and then shows the window. Picture events arrive on the UiThread in OnPictureEvent, which
 * drives the brush's stroke calls and passes the cursor position, the stroke-done signal and undo
 * requests through atomics. Pump runs once a pass: it reads those atomics, handles the controls,
 * paints the queued points and rebuilds the display once. DrawOver is the display hook; it lays
 * the mask and the brush outline over the picture and refreshes the brush's view mapping whenever
 * the view changes.
 */
#include "app/panels/mask_brush_window.h"

#include <algorithm>

#include "app/panels/function_panel.h"
#include "app/panels/mask_tips.h"

namespace pv::app {

using platform::Rgb;
using ui::LayoutRecord;

namespace {

// Client size of the editor window; every position in Build's table lies inside it.
constexpr int kWidth = 254;
constexpr int kHeight = 270;
// kCheck and kRadio are the style arguments Build passes to PanelCheckBox: kRadio for the
// Add/Subtract pair and kCheck for Show Opaque Mask.
constexpr int kCheck = 5;
constexpr int kRadio = 15;
constexpr int kTrack = 0;
const ui::Color kTitle = Rgb(230, 236, 248);

// Indexes into table_, in the same order as Build lists its records. The label and action of
// kInvertOrFill and kResetOrShow depend on the brush kind.
enum Rec {
    kGroup,
    kSize,
    kHardness,
    kAdd,
    kSubtract,
    kClear,
    kInvertOrFill,
    kTips,
    kResetOrShow,
    kOpaque,
    kAccept,
    kCancel,
    kHelp,
    kEnd
};

// The offset changes only the number shown, not the slider value. With offset 1, a slider value of
// 49 reads "Brush Size" with "50".
ui::ValueLabelFn Caption(std::string caption, int offset = 0) {
    return [caption, offset](int value) { return ui::SliderLabel{caption, std::to_string(value + offset)}; };
}

// A hidden control never counts as pressed. The press is read through WasWidgetPressed, which
// Build also calls once to discard stale presses.
bool Pressed(std::vector<LayoutRecord>& t, int i) {
    ui::ThemedWidget* w = t[size_t(i)].widget();
    return w && w->shown() && w->WasWidgetPressed();
}

void SetChecked(std::vector<LayoutRecord>& t, int i, bool on) {
    if (ui::ThemedWidget* w = t[size_t(i)].widget()) w->SetWidgetChecked(on);
}

// Returns -1 when the slider has not changed. Callers treat any value of 0 or more as a new
// setting, so a value of 0 still counts.
int Moved(std::vector<LayoutRecord>& t, int i) {
    ui::ThemedSlider* s = t[size_t(i)].slider();
    if (!s || !s->WasSliderChanged()) return -1;
    return s->GetSliderValue();
}

}  // namespace

MaskBrushWindow::MaskBrushWindow(ui::WindowManager& wm, const ui::Theme& theme, ui::WindowId main_window,
                                 EditorDocument& doc, std::vector<uint8_t>& mask, int width, int height,
                                 MaskBrushKind kind, std::vector<uint8_t> fill_mask, int size, PopupHelpFn popup,
                                 int x, int y)
    : wm_(wm), theme_(theme), main_(main_window), doc_(doc), popup_(std::move(popup)) {
    brush_ = std::make_unique<MaskBrush>(kind, mask, width, height);
    brush_->SetSize(size);
    // Build starts the hardness slider from the same HardnessSlider(kMaskBrushHardness) value, so
    // the control and the brush agree from the start.
    brush_->SetHardnessSlider(HardnessSlider(kMaskBrushHardness));
    if (kind == MaskBrushKind::kFill) brush_->SetFillMask(std::move(fill_mask));
    const bool fill = kind == MaskBrushKind::kFill;
    // The window opens hidden and with auto-present off, so the controls are built and drawn
    // before ShowWindowById and Present make it visible.
    window_ = wm_.OpenWindow(main_, x, y, kWidth, kHeight,
                             fill ? "Mask Undo Brush Window" : "Mask Editor",
                             "innersize noclose toolwindow nosysmenu hidden name=MaskBrushWindow");
    // If the window cannot be opened, window_ stays 0; ok() reports that, and no hooks are
    // installed.
    if (!window_) return;
    wm_.SetAutoPresent(window_, false);
    Build();
    TakeView(doc_.CurrentView());
    InstallMouse();
    wm_.SetEventOwner(main_, window_);
    wm_.ShowWindowById(window_);
    wm_.Present(window_);
}

// The mouse function captures this object, so it is taken off the picture window first. The editor
// window's own hook is cleared before the window is destroyed, and the window is destroyed only
// while the library still reports it alive.
MaskBrushWindow::~MaskBrushWindow() {
    if (const ui::WindowId image = doc_.ImageWindow()) wm_.RemoveMessageHook(image, image_hook_);
    table_.clear();
    if (window_ && wm_.IsAlive(window_)) {
        wm_.SetMessageHook(window_, {});
        wm_.DestroyWindowById(window_);
    }
}

void MaskBrushWindow::Build() {
    const bool fill = brush_->kind() == MaskBrushKind::kFill;
    table_ = {
        ui::LayoutGroup(0.4, 6, 6, 242, 116, true, "Brush Selection", kTitle),
        ui::Named(ui::LayoutSlider(0, 4, kTrack, 0), "MaskBrushSize"),
        ui::Named(ui::LayoutSlider(0, 36, kTrack, 0), "MaskBrushHardness"),
        ui::Named(PanelCheckBox(14, 98, kRadio, "Add to Mask"), "MaskBrushAdd"),
        ui::Named(PanelCheckBox(128, 98, kRadio, "Subtract from Mask"), "MaskBrushSubtract"),
        ui::Named(ui::LayoutPushButton(6, 130, 79, 0, ui::kButtonApply), "MaskBrushClear"),
        ui::Named(ui::LayoutPushButton(88, 130, 79, 0, ui::kButtonApply), "MaskBrushInvert"),
        ui::Named(ui::LayoutPushButton(170, 130, 78, 0, ui::kButtonUsageTips), "MaskBrushTips"),
        ui::Named(ui::LayoutPushButton(6, 162, fill ? 120 : 79, 0, ui::kButtonApply), "MaskBrushReset"),
        ui::Named(PanelCheckBox(fill ? 132 : 92, 168, kCheck, "Show Opaque Mask"), "MaskBrushOpaque"),
        ui::Named(ui::LayoutPushButton(6, 198, 118, 0, ui::kButtonAccept), "MaskBrushAccept"),
        ui::Named(ui::LayoutPushButton(130, 198, 118, 0, ui::kButtonCancel), "MaskBrushCancel"),
        ui::Named(ui::LayoutPushButton(6, 232, 242, 0, ui::kButtonInstructions), "MaskBrushHelp"),
        ui::LayoutEnd(),
    };
    ui::DrawPanelBackground(wm_, theme_, window_, "MASK");
    ui::RunLayout(wm_, theme_, window_, std::span<LayoutRecord>(table_));
    auto label = [&](int rec, const char* text) {
        if (ui::ThemedWidget* w = table_[size_t(rec)].widget()) w->SetWidgetText(text);
    };
    SetControlTips(wm_, table_, MaskBrushTips(fill));
    label(kClear, "Clear");
    label(kInvertOrFill, fill ? "Fill" : "Invert");
    label(kResetOrShow, fill ? "Show Fill-Mask" : "Reset");
    // The slider holds size - 1 and Pump adds the 1 back. A brush of size 25 sits at slider value
    // 24, and the label's offset makes it read 25.
    if (ui::ThemedSlider* s = table_[kSize].slider()) {
        s->SetSliderSteps(kMaskBrushMaxSize);  // 1 .. 200
        s->SetSliderValue(brush_->size() - 1);
        s->SetValueLabel(Caption("Brush Size", 1));
    }
    if (ui::ThemedSlider* s = table_[kHardness].slider()) {
        s->SetSliderSteps(201);
        s->SetSliderValue(HardnessSlider(kMaskBrushHardness));
        s->SetValueLabel(Caption("Brush Hardness"));
    }
    // Add starts checked and Show Opaque Mask unchecked, which matches opaque_ starting false.
    SetChecked(table_, kAdd, true);
    SetChecked(table_, kSubtract, false);
    SetChecked(table_, kOpaque, false);
    // Discards any press or change left over from the layout, so the first Pump does not act on
    // it. The close request is discarded the same way.
    for (LayoutRecord& r : table_) {
        if (ui::ThemedWidget* w = r.widget()) w->WasWidgetPressed();
        if (ui::ThemedSlider* s = r.slider()) s->WasSliderChanged();
    }
    wm_.IsCloseRequested(window_);
}

// Caches the view fields so DrawOver can tell when the mapping must be rebuilt. The brush's
// mapping depends on both the view and the document's zoom.
void MaskBrushWindow::TakeView(const ViewState& v) {
    brush_->SetView(BrushViewFrom(v, doc_.Zoom()));
    view_left_ = v.visible_left;
    view_top_ = v.visible_top;
    view_cols_ = v.display_columns;
    view_rows_ = v.display_rows;
    view_step_ = v.column_step;
    view_zoom_ = doc_.Zoom();
}

void MaskBrushWindow::InstallMouse() {
    // The mouse function runs on the UiThread: it only queues points, makes
    // the undo copy at button down and paints the rest at button up. The
    // event then continues to the library, which wakes the editor's pass.
    auto hook = [this](ui::WindowId, const platform::Event& e) { return OnPictureEvent(e); };
    // Laid over the picture window's own hook (zoom), which comes back when
    // the editor closes.
    if (const ui::WindowId image = doc_.ImageWindow()) image_hook_ = wm_.PushMessageHook(image, hook);
    // While the editor window itself has focus, Ctrl+Z or a Char event with code 26 raises the
    // same undo request as on the picture. The return value is the same one OnPictureEvent uses.
    wm_.SetMessageHook(window_, [this](ui::WindowId, const platform::Event& e) {
        if (e.type == platform::EventType::KeyDown && e.key == 'Z' && (e.modifiers & platform::kModControl))
            undo_asked_.store(true);
        if (e.type == platform::EventType::Char && e.ch == 26) undo_asked_.store(true);
        return 3;
    });
}

// Runs on the UiThread, so it calls the brush only through BeginStroke, MoveStroke and EndStroke.
// Everything else reaches Pump through the atomics.
int MaskBrushWindow::OnPictureEvent(const platform::Event& e) {
    using platform::EventType;
    switch (e.type) {
    case EventType::MouseDown:
        if (e.button == platform::kButtonLeft) {
            cursor_x_.store(e.x);
            cursor_y_.store(e.y);
            brush_->BeginStroke(e.x, e.y);
        }
        break;
    // The cursor is stored on every move, not only while painting, so DrawOver's outline follows
    // the mouse.
    case EventType::MouseMove:
        cursor_x_.store(e.x);
        cursor_y_.store(e.y);
        if (e.buttons & platform::kButtonLeft) brush_->MoveStroke(e.x, e.y);
        break;
    case EventType::MouseUp:
        // painted_ is raised only when EndStroke reports a change; Pump resets it with exchange.
        if (e.button == platform::kButtonLeft && brush_->EndStroke()) painted_.store(true);
        break;
    // The picture window holds the mouse from button down to button up (a
    // drag past its edge keeps painting along the view's edge), so the
    // release always arrives here.
    case EventType::KeyDown:
        if (e.key == 'Z' && (e.modifiers & platform::kModControl)) undo_asked_.store(true);
        break;
    case EventType::Char:
        if (e.ch == 26) undo_asked_.store(true);
        break;
    default: break;
    }
    return 3;  // the library's own handling goes on
}

void MaskBrushWindow::UndoStroke() { undo_asked_.store(true); }

// The mapping is rebuilt only when a view field or the zoom differs from the cache, for example
// after a scroll changes visible_left. While the Fill-Mask is shown, no outline is drawn.
void MaskBrushWindow::DrawOver(const ViewState& v, DisplayImage& display) {
    if (v.visible_left != view_left_ || v.visible_top != view_top_ || v.display_columns != view_cols_ ||
        v.display_rows != view_rows_ || v.column_step != view_step_ || doc_.Zoom() != view_zoom_)
        TakeView(v);
    brush_->DrawMask(display, opaque_, show_fill_);
    if (!show_fill_) brush_->DrawOutline(display, cursor_x_.load(), cursor_y_.load());
}

// A dead window, a close request or Cancel ends the editor before anything else; a close request
// or Cancel first restores the entry copy. Accept returns at once, without the rest of the pass.
MaskBrushWindow::Result MaskBrushWindow::Pump() {
    if (!window_ || !wm_.IsAlive(window_)) return Result::kCancelled;
    const bool fill = brush_->kind() == MaskBrushKind::kFill;
    if (wm_.IsCloseRequested(window_) || Pressed(table_, kCancel)) {
        brush_->RestoreEntry();
        return Result::kCancelled;
    }
    if (Pressed(table_, kAccept)) return Result::kAccepted;
    if (Pressed(table_, kHelp) && popup_) popup_(fill ? kFillBrushHelpTopic : kMaskEditorHelpTopic, 7);
    if (Pressed(table_, kTips) && popup_) popup_(fill ? kFillBrushTipsTopic : kMaskEditorTipsTopic, 4);

    // Every change below sets redraw, so the display is rebuilt at most once per pass, however
    // many controls fired.
    bool redraw = painted_.exchange(false);
    const int size = Moved(table_, kSize);
    if (size >= 0) {
        brush_->SetSize(size + 1);
        redraw = true;
    }
    const int hardness = Moved(table_, kHardness);
    if (hardness >= 0) {
        brush_->SetHardnessSlider(hardness);
        redraw = true;
    }
    // Add and Subtract act as a radio pair: each press sets the brush's mode and checks only the
    // pressed box, even if the click itself had unchecked it.
    if (Pressed(table_, kAdd)) {
        brush_->SetSubtract(false);
        SetChecked(table_, kAdd, true);
        SetChecked(table_, kSubtract, false);
    }
    if (Pressed(table_, kSubtract)) {
        brush_->SetSubtract(true);
        SetChecked(table_, kAdd, false);
        SetChecked(table_, kSubtract, true);
    }
    if (Pressed(table_, kClear)) {
        brush_->Clear();
        redraw = true;
    }
    if (Pressed(table_, kInvertOrFill)) {
        fill ? brush_->Fill() : brush_->Invert();
        redraw = true;
    }
    if (Pressed(table_, kResetOrShow)) {
        if (fill) {
            // Shows the Fill-Mask until pressed again.
            show_fill_ = !show_fill_;
            if (ui::ThemedWidget* w = table_[kResetOrShow].widget())
                w->SetWidgetText(show_fill_ ? "Show Mask" : "Show Fill-Mask");
        } else {
            brush_->Reset();
        }
        redraw = true;
    }
    // opaque_ takes the checkbox's state as it stands after the click.
    if (Pressed(table_, kOpaque)) {
        ui::ThemedWidget* w = table_[kOpaque].widget();
        opaque_ = w && w->IsWidgetChecked();
        redraw = true;
    }
    // exchange clears the request, so several Ctrl+Z presses between passes lead to one Undo. A
    // redraw follows only when Undo reports a change.
    if (undo_asked_.exchange(false) && brush_->Undo()) redraw = true;

    // The picture window's clicks and moves: paint what is queued; the
    // outline follows the cursor even with no button down.
    if (const ui::WindowId image = doc_.ImageWindow()) {
        int x = 0, y = 0;
        const bool clicked = wm_.WasMouseClicked(image) != 0;
        const bool moved = wm_.GetMouse(image, &x, &y) != 0;
        if (clicked || moved) redraw = true;
        if (clicked) wm_.BringToFront(window_);  // the click raised the picture window
    }
    // Points queued by the mouse function are painted here, on the pass rather than on the
    // UiThread.
    if (brush_->Queue().Pending() > 0) {
        brush_->PaintPending();
        redraw = true;
    }
    if (redraw) doc_.RebuildDisplay();
    return Result::kOpen;
}

}  // namespace pv::app
