// The two brush editors of the mask windows: the "Mask Editor" (a round soft
// brush that adds to or subtracts from the mask in memory) and the "Mask Undo
// Brush Window" (the fill brush, which paints the automatic selection into
// the mask or paints the entry copy back). While one is open the mask
// window's own controls rest; the mask window hands every pass to it.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "app/editor/editor_document.h"
#include "app/windows/general_settings_panel.h"
#include "masks/mask_brush.h"
#include "ui/layout_table.h"
#include "ui/theme.h"
#include "ui/window_manager.h"

namespace pv::app {

// Pop-up help topics of the brush editors.
inline constexpr int kMaskEditorHelpTopic = 204, kMaskEditorTipsTopic = 205;
inline constexpr int kFillBrushHelpTopic = 200, kFillBrushTipsTopic = 201;

class MaskBrushWindow {
public:
    enum class Result { kOpen, kAccepted, kCancelled };

    // Opens the editor over `mask` (the mask in memory, width x height bytes,
    // which the brush paints in place). `fill_mask`: the fill brush's
    // Fill-Mask (empty for the mask editor). `size`: the brush size to start
    // with. Throws Tag::Allocation.
    MaskBrushWindow(ui::WindowManager& wm, const ui::Theme& theme, ui::WindowId main_window, EditorDocument& doc,
                    std::vector<uint8_t>& mask, int width, int height, MaskBrushKind kind,
                    std::vector<uint8_t> fill_mask, int size, PopupHelpFn popup, int x, int y);
    ~MaskBrushWindow();
    MaskBrushWindow(const MaskBrushWindow&) = delete;
    MaskBrushWindow& operator=(const MaskBrushWindow&) = delete;

    bool ok() const { return window_ != 0; }
    ui::WindowId window() const { return window_; }
    MaskBrush& Brush() { return *brush_; }
    MaskBrushKind kind() const { return brush_->kind(); }

    // One pass: controls, strokes, redraw. Cancel restores the entry copy.
    Result Pump();
    // Ctrl+Z from the menu's shortcut (the picture's Undo is not run while
    // the editor is open).
    void UndoStroke();
    // Draws the editor's display over the picture's (the display hook).
    void DrawOver(const ViewState& view, DisplayImage& display);

private:
    void Build();
    void TakeView(const ViewState& v);
    void InstallMouse();
    int image_hook_ = 0;  // the mouse function's token on the picture window
    int OnPictureEvent(const platform::Event& e);

    ui::WindowManager& wm_;
    const ui::Theme& theme_;
    ui::WindowId main_;
    EditorDocument& doc_;
    PopupHelpFn popup_;
    std::unique_ptr<MaskBrush> brush_;
    ui::WindowId window_ = 0;
    std::vector<ui::LayoutRecord> table_;
    bool opaque_ = false;
    bool show_fill_ = false;
    // The view the brush maps through.
    int view_left_ = -1, view_top_ = -1, view_cols_ = 0, view_rows_ = 0, view_step_ = 0, view_zoom_ = 0;
    // Written by the mouse function (UiThread), read by the pass.
    std::atomic<int> cursor_x_{-10000}, cursor_y_{-10000};
    std::atomic<bool> undo_asked_{false};
    std::atomic<bool> painted_{false};
};

}  // namespace pv::app
