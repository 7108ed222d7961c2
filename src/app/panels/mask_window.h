// The mask windows that build the mask by colour: the colour picker and the
// light-and-colour masker. Unlike a function panel a mask window stays open
// beside the picture while other functions run; the editor pumps it from its
// main loop, and every function panel applies through its mask.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "app/editor/editor_document.h"
#include "app/panels/mask_brush_window.h"
#include "app/windows/general_settings_panel.h"
#include "masks/advanced_mask.h"
#include "masks/mask_state.h"
#include "ui/layout_table.h"
#include "ui/theme.h"
#include "ui/window_manager.h"

namespace pv::app {

// Mask menu commands.
namespace maskcmd {
inline constexpr int ColorPicker = 5001, LightAndColor = 5002, DrawMask = 5003, Advanced = 5004, Close = 5005,
                     Clear = 5006, Invert = 5007, Commit = 5008, FillBrush = 5009, SendToClipboard = 4006,
                     LoadFromClipboard = 5010;
}

// Pop-up help topics of the mask windows.
inline constexpr int kAdvancedMaskHelpTopic = 195, kColorPickerTipsTopic = 197, kDrawMaskHelpTopic = 198,
                     kDrawMaskTipsTopic = 199, kLightPickerTipsTopic = 203;

// The picker's state that is not the mask's own: the hue-steered mode's
// stored chroma vector and what the sliders mean. Headless.
struct ColorPickerModel {
    explicit ColorPickerModel(MaskState& m, bool light_and_color);

    // "Fine Selection Mode": method 0 with hue steering when on.
    void SetFineMode(bool on);
    // The colour slider (0..255).
    void SetColorSlider(int v);
    // The light slider of the light-and-colour masker (0..255).
    void SetLightSlider(int v);
    // The width slider (0..255).
    void SetWidth(int w);
    // "Edge Mask".
    void SetEdgeMask(bool on);
    // "Color & Light", "Color Only", "Light Only" of the light-and-colour masker.
    enum class Restrict { kBoth, kColor, kLight };
    void SetRestriction(Restrict r);
    // A click on the picture: the reference from the spot; returns the value
    // the colour slider moves to.
    int Click(const WorkImage& work, int column, int row);

    MaskState& mask;
    bool light_and_color = false;
    bool fine = false;
    int chroma_x = -5000, chroma_y = 9000;  // Cr, Cb of a clear blue sky
    int color_slider = 128;
    int width = 50;
    int light_slider = 128;
};

class MaskWindow {
public:
    // `carried`: the mask of the window this one replaces (a tool switch),
    // taken over with its parameters; null starts with an empty mask.
    MaskWindow(ui::WindowManager& wm, const ui::Theme& theme, ui::WindowId main_window, EditorDocument& doc,
               const ImageArea& area, MaskTool tool, MaskState* carried = nullptr, PopupHelpFn popup = {});
    ~MaskWindow();
    MaskWindow(const MaskWindow&) = delete;
    MaskWindow& operator=(const MaskWindow&) = delete;

    bool ok() const { return window_ != 0; }
    ui::WindowId window() const { return window_; }
    MaskTool tool() const { return mask_.tool; }
    MaskState& Mask() { return mask_; }

    // Handles the window's controls and clicks on the picture since the last
    // call. Returns a mask-menu command the window asks for (switching tools,
    // closing), else 0.
    int Pump();
    // After the picture or the view changed: features, selection, display.
    void Refresh();
    // The picture size no longer matches the mask.
    bool Stale() const;

    void Clear();
    void Invert();
    void Commit();
    // The mask limited to the picture as it is, for an apply.
    std::vector<uint8_t> FullMask();
    // Wakes the waits of `owner` on the window's and the picture's events.
    void RouteEventsTo(ui::WindowId owner);

    // Gives the mask up to the window of another tool (the hooks go first).
    MaskState Release();
    // The brush editors (mask_window_tools.cpp).
    bool BrushOpen() const { return brush_ != nullptr; }
    MaskBrush& Brush() { return brush_->Brush(); }
    // Ctrl+Z while a brush editor is open: its one level of undo.
    void BrushUndo();
    // Opens the mask editor or (advanced masking only) the fill brush.
    void OpenBrush(MaskBrushKind kind);
    // Replaces the mask in memory (a mask from the clipboard); the old one
    // becomes the previous mask.
    void TakeMask(std::vector<uint8_t> mask);

private:
    void Build();
    int PumpPicker();
    // "Draw Mask" and "Advanced Mask Menu" (mask_window_tools.cpp).
    void BuildDrawMask();
    void BuildAdvanced();
    void RelayoutTool();
    void LoadAdvancedControls();
    int PumpDrawMask();
    int PumpAdvanced();
    // A pass while a brush editor is open.
    int PumpBrush();
    bool TakePictureClick(int* column, int* row);
    void LoadControls();
    void Recompute(bool rebuild_tables);
    void UpdateFeatherRange();
    bool ViewMatches(const ViewState& v) const;
    void TakeView(const ViewState& v);

    ui::WindowManager& wm_;
    const ui::Theme& theme_;
    ui::WindowId main_;
    EditorDocument& doc_;
    bool from_picker_ = false;  // the carried mask comes from a picker
    MaskState mask_;
    ColorPickerModel model_;
    ui::WindowId window_ = 0;
    std::vector<ui::LayoutRecord> table_;
    PopupHelpFn popup_;
    std::unique_ptr<AdvancedMaskModel> advanced_;
    // The open brush editor; the pointer is set and taken under lock_ (the
    // display overlay reads it), the window is made and destroyed outside it.
    std::unique_ptr<MaskBrushWindow> brush_;
    ImageArea area_;
    int editor_size_ = 20;  // the mask editor's size, kept while the window stays open
    bool auto_minimize_ = false;
    bool fine_feather_ = false;
    int feather_steps_ = 1;
    // The view the selection was computed for.
    int view_left_ = -1, view_top_ = -1, view_cols_ = 0, view_rows_ = 0, view_step_ = 0;
    // Guards the mask's view buffers and parameters: the display overlay may
    // run on the thread that changed the view. Taken after the view lock,
    // never before it.
    std::mutex lock_;
};

}  // namespace pv::app
