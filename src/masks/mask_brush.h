// The mask brushes: a round soft brush that paints the 8-bit mask in memory
// by hand. The mask editor adds to or subtracts from the mask; the fill
// brush paints the automatic selection as it stands (the Fill-Mask) into the
// mask, or paints back the mask as it was when the editor opened.
//
// Stroke capture, spacing and interpolation are the brush engine's
// (`masks/brush_engine.h`); the mask brush has its own footprint formula
// (a gentler sine), a 451 x 451 table, a queue of 32768 points and clamps
// points outside the view to its edge instead of skipping them.
//
// Threads: the mouse function (UiThread) queues points, makes the one-level
// undo copy at button down and paints what is queued at button up; painting
// during a stroke, the buttons and the display run on the EditorThread. One
// lock, `MaskBrush::lock_`, guards every step that reads or writes the mask,
// its copies, the footprint and the view mapping. No window call is ever made
// under it.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "document/image.h"
#include "masks/brush_engine.h"

namespace pv::inline masks {

inline constexpr int kMaskFootprintSide = 451;
inline constexpr int kMaskBrushMaxSize = 200;
inline constexpr uint32_t kMaskQueueCapacity = 32768;

// The brush weights and the circle outline around the centre cell (size, size).
struct MaskFootprint {
    std::vector<uint8_t> footprint, outline;
    int size = 0;
    MaskFootprint();  // allocates; throws Tag::Allocation
    uint8_t At(int dx, int dy) const {
        return footprint[size_t(size + dy) * kMaskFootprintSide + size_t(size + dx)];
    }
};
// Radius `size` (1 .. 200) and hardness exponent `h`.
void RebuildMaskFootprint(MaskFootprint& f, int size, double h);

// The hardness slider of the mask brushes and its exponent (h = 10.0 at every
// opening, shown as 40).
inline constexpr double kMaskBrushHardness = 10.0;

// One mask byte m under footprint weight b. P(a, c) = trunc(a x c / 255).
uint8_t MaskPaintAdd(uint8_t m, uint8_t b);                 // m + P(255 - m, b)
uint8_t MaskPaintSubtract(uint8_t m, uint8_t b);            // max(0, P(255 - b, m) - b)
uint8_t MaskPaintFill(uint8_t m, uint8_t b, uint8_t ref);   // min(255, P(b + 1, ref) + P(255 - b, m))

enum class MaskBrushKind { kEditor, kFill };

// G[s] = trunc(255 x ((s / 3) / 255)^(2/3)) for s = 0 .. 765: the darkened
// gray the fill brush shows the picture in.
const std::vector<uint8_t>& FillDisplayGrayTable();

class MaskBrush {
public:
    // `mask` is the mask in memory (width x height bytes, WorkImage order);
    // the brush keeps a reference to it and copies it as the entry copy.
    // Throws Tag::Allocation.
    MaskBrush(MaskBrushKind kind, std::vector<uint8_t>& mask, int width, int height);

    MaskBrushKind kind() const { return kind_; }

    // Settings (EditorThread): each rebuilds the footprint and the spacing.
    void SetSize(int size);  // 1 .. 200
    void SetHardnessSlider(int e);  // h = 0.25 e + 0.1
    int size() const;
    double exponent() const;
    // Add (false) or subtract (true); in the fill brush: paint the Fill-Mask
    // or the entry copy.
    void SetSubtract(bool on);
    bool subtract() const;
    // The view that window positions map through (after every zoom or scroll).
    void SetView(BrushView view);
    int spacing() const;

    // The fill brush's reference: the automatic selection at full resolution.
    void SetFillMask(std::vector<uint8_t> fill);

    // ---- the mouse function's part (UiThread) ------------------------------
    void BeginStroke(int x, int y);
    void MoveStroke(int x, int y);
    // Button up (or the capture taken away): paints what is queued and makes
    // the stroke undoable. True when a stroke was open.
    bool EndStroke();
    bool stroking() const;

    // ---- EditorThread ---------------------------------------------------------
    // Paints every queued point; the picture rectangle touched.
    BrushEngine::Area PaintPending();
    // Paints one point at picture pixel (X, Y).
    BrushEngine::Area PaintAt(int X, int Y);

    // Ctrl+Z: the mask and the undo copy exchange places; nothing before the
    // first stroke, Clear or Invert. True when something changed.
    bool Undo();
    bool undo_available() const;
    // Editor: the mask and the undo copy exchange places, then the mask is
    // all 0. Fill brush: the mask to the undo copy, then the entry copy in.
    void Clear();
    // Editor: the mask to the undo copy, then every byte inverted.
    void Invert();
    // Fill brush: the mask to the undo copy, then the Fill-Mask in.
    void Fill();
    // Editor: the entry copy back into the mask (the undo copy is kept).
    void Reset();
    // Cancel: the mask as it was when the editor opened.
    void RestoreEntry();

    // The editor's display over `display` (a display of the view's shape,
    // rebuilt from the picture): the mask in the red bytes, or as an opaque
    // gray picture. The fill brush shows the picture in darkened gray with
    // the mask in red; `show_fill` shows the Fill-Mask instead of the mask.
    void DrawMask(DisplayImage& display, bool opaque, bool show_fill) const;
    // The brush circle at window position (x, y), clamped into the view.
    void DrawOutline(DisplayImage& display, int x, int y) const;

    void WithMask(const std::function<void(const uint8_t* mask)>& fn) const;
    StrokeQueue& Queue() { return queue_; }

private:
    void RebuildLocked();
    BrushEngine::Area PaintLocked(int X, int Y);

    const MaskBrushKind kind_;
    const int width_, height_;
    mutable std::mutex lock_;  // see the file comment
    std::vector<uint8_t>& mask_;
    std::vector<uint8_t> entry_, undo_, fill_;
    MaskFootprint tables_;
    BrushView view_;
    int size_ = 20;
    double exponent_ = kMaskBrushHardness;
    int spacing_ = 1;
    bool subtract_ = false;
    bool undo_available_ = false;
    bool stroking_ = false;
    // The last queued point: the mouse function's own.
    int last_x_ = 0, last_y_ = 0;
    StrokeQueue queue_{kMaskQueueCapacity};
};

}  // namespace pv::masks
