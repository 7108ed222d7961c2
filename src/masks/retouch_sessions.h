// The sessions of the three painting brushes: dodge and burn, clone and
// erase, and the undo brush. Each holds a BrushEngine (masks/brush_engine.h)
// and the brush's own state, previews the visible area and gives the change
// of the whole picture at Done.
//
// These brushes write into the picture while their panel is open (a new
// dodge-and-burn curve commits the one painted so far, a new clone source
// applies the strokes of the old one), so the editor opens the undo step
// before the panel and the picture as it was then stays in the undo store's
// backup: Cancel restores it from there, "Start Over" and the clone's
// reload copy it back.
//
// Threads: the image window's mouse function (UiThread) calls ButtonDown,
// ButtonMove and ButtonUp; everything else runs on the EditorThread.
#pragma once

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "document/panel_session.h"
#include "masks/brush_engine.h"
#include "masks/retouch_kernels.h"

namespace pv::inline masks {

struct BrushDefaults {
    int size = 100;
    int hardness = 20;  // the Hardness slider; the exponent stays 5.0 until it moves
    int pressure = 4;
};

class BrushSession : public PanelSession {
public:
    BrushSession(WorkImage& work, BrushDefaults defaults);
    ~BrushSession() override = default;

    BrushEngine& engine() { return *engine_; }
    WorkImage& work() { return work_; }

    // The sliders.
    int Size() const { return size_; }
    void SetSize(int v);
    int Hardness() const { return hardness_; }
    void SetHardness(int v);
    int Pressure() const { return pressure_; }
    void SetPressure(int v);
    bool Subtract() const { return engine_->subtract(); }
    void SetSubtract(bool on) { engine_->SetSubtract(on); }

    // ---- UiThread: the image window's mouse function ------------------------
    virtual void ButtonDown(int x, int y);
    void ButtonMove(int x, int y, bool held);
    void ButtonUp();
    // Ctrl+Z typed in the image window: done at the next pass.
    void RequestStrokeUndo() { undo_requested_.store(true); }

    // ---- EditorThread ---------------------------------------------------------
    // Ctrl+Z: the strokes before the last one (again: the last one back).
    void UndoStroke();
    bool OnMouse(const PictureMouse& m) override;
    void Preview(const DisplayImage& base, DisplayImage& shown) override;
    void DrawOverlay(DisplayImage& shown, const ViewState& view) override;

protected:
    // Fills the visible area from the picture and the strokes.
    virtual void PaintPreview(DisplayImage& shown, const ViewState& view) = 0;
    // Drawn after the brush outline (the clone's source marker).
    virtual void DrawMarks(DisplayImage&, const ViewState&) {}
    void ApplyBrushSettings();
    bool OutlineShown() const { return outline_shown_; }
    void SetOutlineShown(bool on) { outline_shown_ = on; }
    int CursorX() const { return cursor_x_.load(); }
    int CursorY() const { return cursor_y_.load(); }
    int ViewZoom() const { return view_zoom_; }

    WorkImage& work_;
    std::unique_ptr<BrushEngine> engine_;
    BrushDefaults defaults_;
    int size_, hardness_, pressure_;

private:
    void SyncView(const ViewState& v);
    std::atomic<int> cursor_x_{-1}, cursor_y_{-1};
    std::atomic<bool> undo_requested_{false};
    bool outline_shown_ = true;
    int view_zoom_ = 10000;
    // What the engine's view was made from.
    int view_left_ = -1, view_top_ = -1, view_cols_ = -1, view_rows_ = -1, view_step_ = -1;
};

// ---- dodge and burn ---------------------------------------------------------------

inline constexpr char kStartOverQuestion[] =
    "\"Start Over\" will reload the image before Dodge and Burn was entered,\nerasing any changes you have made.  "
    "You can use the \"Reset\" button to reset the current brush.\n\nDo you wish to restart the Dodge and Burn "
    "Session?";
inline constexpr char kDodgeBurnCaption[] = "Dodge and Burn";

class DodgeBurnSession final : public BrushSession {
public:
    // `before`: the picture as the panel found it (the undo store's backup).
    DodgeBurnSession(WorkImage& work, const WorkImage& before);

    const DodgeBurnSettings& Settings() const { return settings_; }
    const DodgeBurnTable& Table() const { return *table_; }
    int Action() const { return settings_.action; }
    // The range and curve type the radios show for the current action.
    int Range() const;
    int Curve() const;
    void SetAction(int action);
    void SetRange(int range);
    void SetCurve(int curve);
    // Whether the range and curve radios are offered.
    bool RangeEnabled() const { return settings_.action != kDodgeHighlight; }
    bool CurveEnabled() const { return settings_.action == kDodgeBrighten && settings_.brighten_range == kRangeHighs; }
    // The commit button and the 'a' key: the painted curve goes into the
    // picture and the strokes start from nothing.
    void CommitCurve();
    bool ImageChanged() const { return image_changed_; }
    // "Start Over" answered Yes: the picture as the panel found it, no
    // strokes, the default settings.
    void StartOver();

    void Reset() override;  // "Reset": the strokes go (Ctrl+Z brings them back)
    PictureChange Done() override;

protected:
    void PaintPreview(DisplayImage& shown, const ViewState& view) override;

private:
    void Changed(const DodgeBurnSettings& next);
    const WorkImage& before_;
    DodgeBurnSettings settings_;
    std::unique_ptr<DodgeBurnTable> table_ = std::make_unique<DodgeBurnTable>();
    bool image_changed_ = false;
};

// ---- clone and erase ------------------------------------------------------------------

inline constexpr char kCloneCaption[] = "Clone Brush";
inline constexpr char kCloneTargetNotSetText[] =
    "The Clone Target has not been set.  Using the brush will not have any effect until it is set.\n\nPress \"Set New "
    "Clone Source\" to set the source for the clone brush";

class CloneSession final : public BrushSession {
public:
    CloneSession(WorkImage& work, const WorkImage& before);
    ~CloneSession() override;

    // Waiting for the click that picks the source (the panel shows how).
    bool WaitingForSource() const { return waiting_.load(); }
    bool SourcePending() const { return source_pending_.load(); }
    int OffsetX() const { return dx_.load(); }
    int OffsetY() const { return dy_.load(); }
    bool Busy() const { return busy_.load(std::memory_order_acquire); }

    // "Set New Clone Source" (and TAB): the strokes made with the old source
    // are written into the picture on a thread of their own, and the next
    // click picks the new source.
    void RequestSource();
    // A click while waiting: the source is (column, row); the next press of
    // the button fixes the offset.
    void PickSource(int column, int row);
    // Accept or Cancel pressed while waiting: back to the previous source.
    // False when there was none (the panel says the target is not set).
    bool KeepPreviousSource();
    // The apply button: the strokes go into the picture now.
    void ApplyNow();
    // The reload button: the picture as the panel found it.
    void Reload();
    // Blocks until the background apply has finished.
    void WaitIdle();

    void ButtonDown(int x, int y) override;
    bool OnMouse(const PictureMouse& m) override;
    void Reset() override;
    PictureChange Done() override;

protected:
    void PaintPreview(DisplayImage& shown, const ViewState& view) override;
    void DrawMarks(DisplayImage& shown, const ViewState& view) override;

private:
    // Writes the strokes with offset (dx, dy) and moves them to the PreviousMask.
    void ApplyStrokes(int dx, int dy);
    const WorkImage& before_;
    std::atomic<bool> waiting_{true};
    std::atomic<bool> source_pending_{false};
    std::atomic<int> source_x_{0}, source_y_{0};
    std::atomic<int> dx_{0}, dy_{0};
    int previous_x_ = -1, previous_y_ = -1, previous_dx_ = 0, previous_dy_ = 0;
    std::atomic<bool> have_offset_{false};
    std::atomic<bool> busy_{false};
    std::thread apply_thread_;
    std::vector<uint16_t> scratch_;
};

// ---- undo brush -------------------------------------------------------------------------

inline constexpr char kUndoBrushSizeText[] =
    "Cannot use the Undo Brush. The current image and the undo image are different sizes.\n\nUse the \"View "
    "Snapshots\" function to save or reload compatible undo image(s).";
inline constexpr char kUndoBrushCaption[] = "Undo Brush";

class UndoBrushSession final : public BrushSession {
public:
    // `undo`: the previous state of the history, the picture's size.
    UndoBrushSession(WorkImage& work, WorkImage undo);

    const WorkImage& UndoImage() const { return undo_; }
    int MergePercent() const { return merge_; }
    // Every weight becomes t x 256; the strokes are gone.
    void SetMergePercent(int t);
    // The whole undo image: every weight 65535 (Ctrl+Z takes it back).
    void FillAll();

    void Reset() override;
    PictureChange Done() override;

protected:
    void PaintPreview(DisplayImage& shown, const ViewState& view) override;

private:
    WorkImage undo_;
    int merge_ = 0;
};

}  // namespace pv::masks
