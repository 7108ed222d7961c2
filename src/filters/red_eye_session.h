// The red-eye panel's state: the automatic mode (drag a rectangle around
// the eyes or click a pupil; the release analyses and corrects, and one
// button takes the last correction back and forth) and the brush mode
// (paint the red-free picture in with a soft brush).
//
// Corrections go into the picture while the panel is open; the editor opens
// the undo step before the panel, so the picture as the panel found it is
// the undo store's backup (`before`): "Start Over" copies it back, and Done
// compares the picture with it sample by sample.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "document/panel_session.h"
#include "filters/red_eye.h"
#include "masks/brush_engine.h"

namespace pv::inline filters {

inline constexpr char kRedEyeAnalyzingText[] = "Analyzing Image. Please Wait";
inline constexpr char kRedEyePreparingText[] = "Analyzing Image. Please Wait...";

class RedEyeSession final : public PanelSession {
public:
    // `message` shows a message box (text, caption); `status` a line of the
    // status window (empty hides it). Either may be empty.
    RedEyeSession(WorkImage& work, const WorkImage& before,
                  std::function<void(const std::string&, const std::string&)> message = {},
                  std::function<void(const std::string&)> status = {});

    // ---- automatic mode ----------------------------------------------------------
    const RedEyeRect& Selection() const { return selection_; }
    bool Selecting() const { return selecting_; }
    // Analyses `selection` and corrects what it finds. True when the
    // picture changed.
    bool Analyse(RedEyeRect selection);
    const RedEyeFinding& LastFinding() const { return last_finding_; }
    // The undo/redo button: "Undo" after a correction, "Redo" after a press.
    bool CanToggle() const { return can_toggle_; }
    bool Undone() const { return undone_; }
    std::string ToggleLabel() const { return undone_ ? "Redo" : "Undo"; }
    void ToggleLastCorrection();
    // The picture as the panel found it; no correction to take back.
    void StartOver();
    // Escape while analysing.
    void RequestStop() { stop_.store(true); }

    // ---- brush mode ----------------------------------------------------------------
    bool BrushMode() const { return brush_ != nullptr; }
    // Prepares the red-free picture and shows the brush.
    void StartBrush();
    bool FullRemoval() const { return full_removal_; }
    void SetFullRemoval(bool on);  // prepares the red-free picture again
    bool UndoChanges() const { return brush_ && brush_->subtract(); }
    void SetUndoChanges(bool on) {
        if (brush_) brush_->SetSubtract(on);
    }
    int BrushSize() const { return brush_size_; }
    void SetBrushSize(int size);
    // Accept of the brush layout: the strokes go into the picture.
    void ApplyBrush();
    // Cancel of the brush layout: back to the automatic mode, nothing applied.
    void LeaveBrush();
    void ClearStrokes();
    BrushEngine* Brush() { return brush_.get(); }
    // The image window's mouse function (UiThread) in brush mode.
    void ButtonDown(int x, int y);
    void ButtonMove(int x, int y, bool held);
    void ButtonUp();

    // True when the picture differs from the one the panel found.
    bool Changed() const;

    void Reset() override;
    void Preview(const DisplayImage& base, DisplayImage& shown) override;
    void DrawOverlay(DisplayImage& shown, const ViewState& view) override;
    bool OnMouse(const PictureMouse& m) override;
    // The step "Remove Red Eye" when the picture changed; otherwise no
    // change (Done then acts as Cancel).
    PictureChange Done() override;

private:
    WorkImage& work_;
    const WorkImage& before_;
    std::function<void(const std::string&, const std::string&)> message_;
    std::function<void(const std::string&)> status_;
    RedEyeRect selection_;
    bool selecting_ = false;
    bool shown_selection_ = false;
    RedEyeFinding last_finding_;
    WorkImage last_;  // the picture before the last correction (or after, once undone)
    bool can_toggle_ = false;
    bool undone_ = false;
    std::atomic<bool> stop_{false};
    // Brush mode.
    std::unique_ptr<BrushEngine> brush_;
    WorkImage red_free_;
    bool full_removal_ = false;
    int brush_size_ = 25;
    std::atomic<int> cursor_x_{-1}, cursor_y_{-1};
    int view_step_ = -1, view_left_ = -1, view_top_ = -1, view_cols_ = -1, view_rows_ = -1;
};

}  // namespace pv::filters
