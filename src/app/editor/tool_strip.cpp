/*
 * Lays out a child panel of the main window holding the zoom controls, the check boxes, undo and
 * redo and the view buttons, and turns their clicks into an Actions record. Build fills table_
 * with one layout record per Record value, in that enum's order, and fills tips_ with the tip
 * number at the same index. Widget, Take, ControlOfTip and ControlRect all index by that shared
 * order. The editor pushes its state in through SetZoom, SetChecks, SetView and SetUndoRedo, and
 * polls Take for what the user did since the previous call. Place follows width changes, moving
 * the button group between one row and two.
 */
#include "app/editor/tool_strip.h"

#include <algorithm>

#include "document/view_tools.h"

namespace pv::app {

using platform::Rgb;

namespace {

// Records of the strip's table, in order.
enum Record : int {
    // Each value is the index of its record in table_ and tips_, so the push order in Build must
    // match: the five view buttons are records 10 to 14, swap is 15, and the end record sits at
    // kRecords, 16.
    kZoomOut = 0,
    kSlider,
    kZoomIn,
    kNavigator,
    kFit,
    kZoom100,
    kTips,
    kWhiteBorder,
    kUndo,
    kRedo,
    kViewFirst,
    kViewLast = kViewFirst + 4,
    kSwap,
    kRecords
};

constexpr int kButtonY = 19;
// The button group: undo and redo, then the five view buttons and the swap
// button, right of the check boxes or (two rows) under the zoom buttons.
constexpr int kGroupX = 634, kGroupSecondRowX = 64;
// The swap button sits 60 + 28 * 5 + 6 = 206 pixels right of the undo button; in one row, with the
// group at x 634, that is x 840.
constexpr int kRedoX = 28, kViewX = 60, kViewSpacing = 28, kSwapX = kViewX + kViewSpacing * 5 + 6;
constexpr int kReadoutRight = 58, kReadoutY = 3;
const ui::Color kReadoutText = Rgb(214, 218, 228);
const ui::Color kMarker = Rgb(92, 150, 226);

const char* const kTipTexts[kTipCount] = {
    nullptr,
    "Decrease the image magnification",
    "Increase or Decrease the image magnification",
    "Increase the image magnification",
    "Show or hide the image view navigator.",
    "When checked, shows popup help to help guide the editing process and shows these tooltips. Deselect to turn "
    "off popups and set longer timeout for tooltips.",
    "Fit the into the screen area (shows the entire image).",
    "View the image at 100% (1:1) magnification. Useful for inspecting image, especially after sharpening.",
    "Make the image border white.  Can be useful for focusing and framing image for editing.",
    "Show the current image only.",
    "Show the Before and After image next to each other in two horizontal windows.",
    "Show the Before and After image next to each other in two vertical windows.",
    "Split the image view into two columns with the original image overlaying one side of the image.",
    "Split the image view into two rows with the original image overlaying one side of the image.",
    "Switch before & after sides for Split Before/After window",
};

}  // namespace

// Tip 0, negative numbers, numbers past the table and the undo and redo numbers 4001 and 4002 all
// give null.
const char* StripTipText(int tip) { return tip > 0 && tip < kTipCount ? kTipTexts[tip] : nullptr; }

ToolStrip::ToolStrip(ui::WindowManager& wm, const ui::Theme& theme) : wm_(wm), theme_(theme) {}

ToolStrip::~ToolStrip() {
    table_.clear();
    if (window_ && wm_.IsAlive(window_)) wm_.DestroyWindowById(window_);
}

// Null for indices outside table_ (all of them before Build) or when the record has no widget.
ui::ThemedWidget* ToolStrip::Widget(int record) const {
    return record >= 0 && record < int(table_.size()) ? table_[size_t(record)].widget() : nullptr;
}

bool ToolStrip::Build(ui::WindowId main_window, int x, int y, int width, TipFn tip) {
    if (window_) return true;
    // A child of the main window: it lies in the main window's client area
    // and goes and comes with it.
    height_ = HeightFor(width);
    // Two rows move the group under the zoom buttons: a width of 800 gives height 88, so the group
    // starts at (64, 44); at 880 or more it stays at (634, 0).
    group_x_ = height_ > kHeight ? kGroupSecondRowX : kGroupX;
    group_y_ = height_ > kHeight ? kHeight : 0;
    window_ = wm_.OpenWindow(main_window, x, y, std::max(1, width), height_, "Another Test Window",
                             "notitle child innersize hidden hide noborder");
    if (!window_) return false;
    wm_.MoveWindowTo(window_, x, y);
    wm_.SetAutoPresent(window_, false);
    ui::DrawPanelBackground(wm_, theme_, window_);

    using ui::Named;
    table_.clear();
    table_.push_back(Named(ui::LayoutPictureButton(64, kButtonY, 17), "StripZoomOut"));
    table_.push_back(Named(ui::LayoutSlider(88, 10, 12, 10), "StripZoom"));
    table_.push_back(Named(ui::LayoutPictureButton(306, kButtonY, 16), "StripZoomIn"));
    table_.push_back(Named(ui::LayoutPictureButton(336, kButtonY, 21), "StripNavigator"));
    table_.push_back(Named(ui::LayoutCheckBox(372, 1, 5, "Fit to Screen"), "StripFit"));
    table_.push_back(Named(ui::LayoutCheckBox(372, 22, 5, "Zoom 100%"), "StripZoom100"));
    table_.push_back(Named(ui::LayoutCheckBox(500, 1, 5, "Interactive Tips"), "StripTips"));
    table_.push_back(Named(ui::LayoutCheckBox(500, 22, 5, "White Border"), "StripWhiteBorder"));
    const int gx = group_x_, gy = group_y_ + 9;
    table_.push_back(Named(ui::LayoutPictureButton(gx, gy, 37), "StripUndo"));
    table_.push_back(Named(ui::LayoutPictureButton(gx + kRedoX, gy, 38), "StripRedo"));
    for (int i = 0; i < 5; ++i)
        table_.push_back(Named(ui::LayoutPictureButton(gx + kViewX + kViewSpacing * i, gy, 22 + i),
                               "StripView" + std::to_string(i)));
    table_.push_back(Named(ui::LayoutPictureButton(gx + kSwapX, gy, 30, ui::kLayoutHidden), "StripSwap"));
    table_.push_back(ui::LayoutEnd());
    // One tip per record, in Record order. Undo and redo carry the command numbers 4001 and 4002,
    // and the trailing 0 belongs to the end record, so that record gets no hover function.
    tips_ = {kTipZoomOut,     kTipZoomSlider,  kTipZoomIn,        kTipNavigator,       kTipFitToScreen,
             kTipZoom100,     kTipInteractiveTips, kTipWhiteBorder, 4001,              4002,
             kTipViewCurrent, kTipViewSideBySide,  kTipViewAboveBelow, kTipViewColumns, kTipViewRows,
             kTipSwapHalves,  0};
    ui::RunLayout(wm_, theme_, window_, table_);

    if (ui::ThemedSlider* s = table_[kSlider].slider()) {
        // Steps are kZoomSliderMax + 1, so positions run from 0 to kZoomSliderMax; the slider
        // shows no value label, and the percentage is drawn by DrawReadout instead.
        s->SetSliderSteps(kZoomSliderMax + 1);
        s->SetValueLabel([](int) { return ui::SliderLabel{}; });
        s->WasSliderChanged();
    }
    for (int r = 0; r < kRecords; ++r) {
        ui::ThemedWidget* w = Widget(r);
        if (!w) continue;
        w->WasWidgetPressed();
        const int t = tips_[size_t(r)];
        // A hover function is set only where the record has a tip and a tip function was given; it
        // forwards the stored tip number together with the hover code.
        if (t && tip) wm_.SetHoverFunction(w->id(), [tip, t](ui::WindowId, int code) { return tip(t, code); });
    }
    SetZoom(zoom_);
    DrawViewMarker();
    wm_.Present(window_);
    return true;
}

void ToolStrip::PlaceButtonGroup() {
    const int gy = group_y_ + 9;
    const std::pair<int, int> at[] = {{kUndo, 0}, {kRedo, kRedoX}, {kSwap, kSwapX}};
    for (const auto& [record, dx] : at) {
        if (ui::ThemedWidget* w = Widget(record)) w->MoveWidget(group_x_ + dx, gy);
        table_[size_t(record)].x = group_x_ + dx;
        table_[size_t(record)].y = gy;
    }
    for (int i = 0; i < 5; ++i) {
        const int r = kViewFirst + i, vx = group_x_ + kViewX + kViewSpacing * i;
        if (ui::ThemedWidget* w = Widget(r)) w->MoveWidget(vx, gy);
        table_[size_t(r)].x = vx;
        table_[size_t(r)].y = gy;
    }
}

void ToolStrip::Place(int x, int y, int width) {
    if (!window_) return;
    const int height = HeightFor(width);
    // The group is moved only when the row count changes, that is, when the width crosses
    // kOneRowWidth.
    if (height != height_) {
        height_ = height;
        group_x_ = height_ > kHeight ? kGroupSecondRowX : kGroupX;
        group_y_ = height_ > kHeight ? kHeight : 0;
        PlaceButtonGroup();
    }
    wm_.MoveWindowTo(window_, x, y);
    wm_.ResizeWindowTo(window_, std::max(1, width), height_);
    ui::DrawPanelBackground(wm_, theme_, window_);
    // The panel background is redrawn over the whole strip, so each widget, the read-out and the
    // marker are painted again on top of it.
    for (int r = 0; r < kRecords; ++r)
        if (ui::ThemedWidget* w = Widget(r)) w->Repaint();
    DrawReadout();
    DrawViewMarker();
    wm_.Present(window_);
}

void ToolStrip::Show(bool show) {
    if (!window_ || show == shown_) return;
    shown_ = show;
    if (show) {
        wm_.ShowWindowById(window_);
        wm_.Present(window_);
    } else {
        wm_.HideWindowById(window_);
    }
}

void ToolStrip::DrawReadout() {
    if (!window_) return;
    // "Zoom" above the percent, both right-aligned in the column left of
    // the zoom buttons.
    wm_.DrawRectangle(window_, 0, 0, kReadoutRight + 2, kHeight, theme_.panel_frame.background);
    wm_.SetBackgroundMode(window_, false);
    wm_.SetFont(window_, "TestFont");
    wm_.SetColors(window_, kReadoutText, ui::kNoColor);
    int tw = 0, th = 0;
    wm_.MeasureText(window_, "Zoom", &tw, &th);
    // Right-aligned at x 58: a word 30 pixels wide starts at 28. The percentage line uses the same
    // right edge, 19 pixels lower.
    wm_.SetTextCursor(window_, kReadoutRight - tw, kReadoutY);
    wm_.DrawRichText(window_, "Zoom");
    const std::string pct = std::to_string(ZoomPercent(zoom_)) + "%";
    wm_.SetFont(window_, "ProgramDefaultBold");
    wm_.MeasureText(window_, pct, &tw, &th);
    wm_.SetTextCursor(window_, kReadoutRight - tw, kReadoutY + 19);
    wm_.DrawRichText(window_, pct);
}

void ToolStrip::DrawViewMarker() {
    if (!window_) return;
    // A bar under the view button in use.
    const int vx = group_x_ + kViewX, y = group_y_ + 35;
    // Clears the marker band under all five view buttons, then draws a 20 by 3 bar under the
    // current one: for SplitRows with the group at 634, the bar starts at 694 + 112 + 2 = 808.
    wm_.DrawRectangle(window_, vx - 2, y, kViewSpacing * 5 + 4, 4, theme_.panel_frame.background);
    wm_.DrawRectangle(window_, vx + kViewSpacing * int(view_) + 2, y + 1, 20, 3, kMarker);
}

void ToolStrip::SetZoom(int zoom) {
    zoom_ = zoom;
    if (!window_) return;
    // The slider is not moved while slider_dragging_ is set. Its change flag is read right after a
    // move, so Take does not report the editor's own update as a user move.
    if (ui::ThemedSlider* s = table_[kSlider].slider(); s && !slider_dragging_) {
        s->SetSliderValue(ZoomSliderPosition(zoom));
        s->WasSliderChanged();
    }
    DrawReadout();
    wm_.Present(window_);
}

void ToolStrip::SetChecks(bool interactive_tips, bool white_border) {
    if (ui::ThemedWidget* w = Widget(kTips)) w->SetWidgetChecked(interactive_tips);
    if (ui::ThemedWidget* w = Widget(kWhiteBorder)) w->SetWidgetChecked(white_border);
}

void ToolStrip::SetView(ViewButton current, bool swap_shown) {
    view_ = current;
    if (ui::ThemedWidget* w = Widget(kSwap)) {
        if (swap_shown) w->ShowWidget();
        else w->HideWidget();
    }
    DrawViewMarker();
    if (window_) wm_.Present(window_);
}

void ToolStrip::SetUndoRedo(bool undo, bool redo) {
    if (ui::ThemedWidget* w = Widget(kUndo)) w->EnableWidget(undo);
    if (ui::ThemedWidget* w = Widget(kRedo)) w->EnableWidget(redo);
}

ToolStrip::Actions ToolStrip::Take() {
    Actions a;
    if (!window_) return a;
    // Each check reads a widget's pressed flag once, so a click is reported by one Take call only.
    auto pressed = [&](int r) {
        ui::ThemedWidget* w = Widget(r);
        return w && w->WasWidgetPressed() != 0;
    };
    a.zoom_out = pressed(kZoomOut);
    a.zoom_in = pressed(kZoomIn);
    a.navigator = pressed(kNavigator);
    // "Fit to Screen" and "Zoom 100%" act once and uncheck at once.
    if (pressed(kFit)) {
        a.fit = true;
        Widget(kFit)->SetWidgetChecked(false);
    }
    if (pressed(kZoom100)) {
        a.zoom100 = true;
        Widget(kZoom100)->SetWidgetChecked(false);
    }
    if (pressed(kTips)) {
        a.tips_changed = true;
        a.tips_on = Widget(kTips)->IsWidgetChecked();
    }
    if (pressed(kWhiteBorder)) {
        a.border_changed = true;
        a.white_border = Widget(kWhiteBorder)->IsWidgetChecked();
    }
    a.undo = pressed(kUndo);
    a.redo = pressed(kRedo);
    for (int i = 0; i < 5; ++i)
        if (pressed(kViewFirst + i)) a.view = i;
    a.swap = pressed(kSwap);
    // slider stays -1 unless the user moved the slider since the last read.
    if (ui::ThemedSlider* s = table_[kSlider].slider(); s && s->WasSliderChanged()) a.slider = s->GetSliderValue();
    return a;
}

// Returns the first record carrying the tip, so 4001 finds the undo button; returns 0 when no
// record has the tip or that record has no widget.
ui::WindowId ToolStrip::ControlOfTip(int tip) const {
    for (size_t r = 0; r < tips_.size(); ++r)
        if (tips_[r] == tip)
            if (ui::ThemedWidget* w = Widget(int(r))) return w->id();
    return 0;
}

// The rectangle comes from the layout coordinates in table_, which PlaceButtonGroup keeps current,
// with a fixed 24 by 24 size whatever the control.
bool ToolStrip::ControlRect(int tip, int* x, int* y, int* w, int* h) const {
    for (size_t r = 0; r < tips_.size() && r < table_.size(); ++r) {
        if (tips_[r] != tip) continue;
        *x = table_[r].x;
        *y = table_[r].y;
        *w = 24;
        *h = 24;
        return true;
    }
    return false;
}

}  // namespace pv::app
