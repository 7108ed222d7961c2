// The view tool strip along the bottom of the main window: the zoom read-out,
// zoom out and in with the zoom slider between them, the navigator button,
// "Fit to Screen", "Zoom 100%", "Interactive Tips", "White Border", the undo
// and redo buttons and the five view buttons with the swap button of the
// split view. It only reports what was clicked; the editor acts on it.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "ui/layout_table.h"
#include "ui/theme.h"
#include "ui/window_manager.h"

namespace pv::app {

// Tip numbers of the strip's controls (the Undo and Redo buttons use the
// command numbers 4001 and 4002, whose tips the undo history keeps).
enum StripTip : int {
    kTipZoomOut = 1,
    kTipZoomSlider,
    kTipZoomIn,
    kTipNavigator,
    kTipInteractiveTips,
    kTipFitToScreen,
    kTipZoom100,
    kTipWhiteBorder,
    kTipViewCurrent,
    kTipViewSideBySide,
    kTipViewAboveBelow,
    kTipViewColumns,
    kTipViewRows,
    kTipSwapHalves,
    kTipCount
};
// The text of a strip tip, or null.
const char* StripTipText(int tip);

// The five view buttons, left to right.
enum class ViewButton : int { Current = 0, SideBySide, AboveBelow, SplitColumns, SplitRows };

class ToolStrip {
public:
    static constexpr int kHeight = 44;
    // The width the strip needs for one row; narrower strips (small
    // screens) take two, the undo and view buttons in the second.
    static constexpr int kOneRowWidth = 880;
    static int HeightFor(int width) { return width >= kOneRowWidth ? kHeight : 2 * kHeight; }

    // What the user did since the last Take().
    struct Actions {
        bool zoom_in = false, zoom_out = false, fit = false, zoom100 = false, navigator = false;
        bool undo = false, redo = false, swap = false;
        bool tips_changed = false, tips_on = false;
        bool border_changed = false, white_border = false;
        int view = -1;    // a ViewButton, or -1
        int slider = -1;  // the slider position the user moved to, or -1
        bool any() const {
            return zoom_in || zoom_out || fit || zoom100 || navigator || undo || redo || swap || tips_changed ||
                   border_changed || view >= 0 || slider >= 0;
        }
    };

    // `tip` is the editor's tip function (tip number, code 10/1/0).
    using TipFn = std::function<int(int tip, int code)>;
    ToolStrip(ui::WindowManager& wm, const ui::Theme& theme);
    ~ToolStrip();
    ToolStrip(const ToolStrip&) = delete;
    ToolStrip& operator=(const ToolStrip&) = delete;

    // Creates the strip (hidden) as a child of the main window at (x, y) of
    // its client area, `width` wide and HeightFor(width) high.
    bool Build(ui::WindowId main_window, int x, int y, int width, TipFn tip);
    void Place(int x, int y, int width);
    void Show(bool show);
    bool shown() const { return shown_; }
    ui::WindowId window() const { return window_; }

    // The read-out and the slider follow the zoom (1/10,000 units).
    void SetZoom(int zoom);
    void SetChecks(bool interactive_tips, bool white_border);
    void SetView(ViewButton current, bool swap_shown);
    void SetUndoRedo(bool undo, bool redo);

    Actions Take();

    // The control of a tip number (tests and the end-to-end checks); 0 when none.
    ui::WindowId ControlOfTip(int tip) const;
    // The named control's screen-independent rectangle in the strip.
    bool ControlRect(int tip, int* x, int* y, int* w, int* h) const;

private:
    void DrawReadout();
    void DrawViewMarker();
    // Puts the undo, redo, view and swap buttons in the first row or the second.
    void PlaceButtonGroup();
    ui::ThemedWidget* Widget(int record) const;

    ui::WindowManager& wm_;
    const ui::Theme& theme_;
    ui::WindowId window_ = 0;
    std::vector<ui::LayoutRecord> table_;
    std::vector<int> tips_;  // the tip of each record (0 none)
    int zoom_ = 10000;
    ViewButton view_ = ViewButton::Current;
    bool shown_ = false;
    bool slider_dragging_ = false;
    int height_ = kHeight;
    // Where the undo button of the button group lies.
    int group_x_ = 0, group_y_ = 0;
};

}  // namespace pv::app
