// The stroke engine the painting brushes share: a StrengthMask of one 16-bit
// weight per picture pixel that every stamp raises (or lowers), the round
// soft footprint and its outline, the spacing of stamps, the interpolation
// of mouse moves into stamp points and the queue that carries them from the
// mouse (UiThread) to the stamping (EditorThread).
//
// Threads: the mouse function runs on the UiThread and only queues points,
// copies the StrengthMask into the PreviousMask at button down and stamps
// what is queued at button up; everything else runs on the EditorThread.
// One lock, `BrushEngine::mask_lock_`, guards every step that touches the
// masks, the footprint tables and the view mapping used to stamp:
// BeginStroke, StampPending, SwapMasks, ClearStrokes, RebuildFootprint,
// SetView and any reading of the masks (WithMasks). The StrokeQueue itself
// needs no lock on its consumer side: an entry is stored completely before
// the pending count (atomic) counts it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "document/image.h"
#include "document/view_state.h"

namespace pv::inline masks {

inline constexpr int kFootprintSide = 1051;
inline constexpr int kMaxBrushSize = 500;

// The three 1051 x 1051 byte tables of a brush: the soft footprint, the
// circle outline and the clone source marker (circle and cross), all
// centred on the cell (size, size).
struct BrushFootprint {
    std::vector<uint8_t> footprint, outline, marker;
    int size = 0;
    BrushFootprint();  // allocates; throws Tag::Allocation
    uint8_t At(const std::vector<uint8_t>& t, int dx, int dy) const {
        return t[size_t(size + dy) * kFootprintSide + size_t(size + dx)];
    }
};
// Fills the tables for radius `size` (0 .. 500) and hardness exponent `e`.
void RebuildFootprint(BrushFootprint& b, int size, double e);

// The hardness slider and its exponent.
inline double HardnessExponent(int slider) { return 0.25 * slider + 0.1; }
inline int HardnessSlider(double exponent) { return int((exponent + 0.1) * 4.0); }

// Stamp distance in window pixels: a quarter of the brush radius as drawn
// (zoom in 1/10,000 units), at least 1.
int BrushSpacing(int zoom, int size);

struct StrokePoint {
    int16_t x = 0, y = 0;
};

// A ring of 2^20 points (or another power of two: the mask brushes keep
// 32768). Push may be called from any number of threads (they take a small
// producer lock); Pop from one consumer at a time. A full ring refuses the
// point and counts it as dropped; the read and write indices wrap at the
// capacity, the count never does.
class StrokeQueue {
public:
    static constexpr uint32_t kCapacity = 1u << 20;
    explicit StrokeQueue(uint32_t capacity = kCapacity);
    uint32_t Capacity() const { return capacity_; }
    // False (the point is dropped) when the ring is full.
    bool Push(StrokePoint p);
    bool Pop(StrokePoint* p);
    uint32_t Pending() const { return pending_.load(std::memory_order_acquire); }
    uint64_t Dropped() const { return dropped_.load(std::memory_order_relaxed); }
    // Empties the ring; only while no one else uses it.
    void Clear();

private:
    std::vector<StrokePoint> ring_;
    uint32_t capacity_;
    std::mutex producer_lock_;
    uint32_t write_ = 0;  // producers, under producer_lock_
    uint32_t read_ = 0;   // the consumer
    std::atomic<uint32_t> pending_{0};
    std::atomic<uint64_t> dropped_{0};
};

// The points a move from the last queued point (x0, y0) to (x, y) adds at
// spacing p (at least 1): none when both distances are below p; else one per
// spacing along the longer axis (the y axis on ties), the other coordinate
// stepped by d / n in single precision and truncated.
std::vector<StrokePoint> InterpolateStroke(int x0, int y0, int x, int y, int p);

// The mapping of the image window to the picture that stamping uses.
struct BrushView {
    int columns = 0, rows = 0;
    std::vector<int32_t> column_index, row_index;  // relative to visible left/top
    int visible_left = 0, visible_top = 0;
    int zoom = 10000;
};
BrushView BrushViewFrom(const ViewState& v, int zoom);

// XORs an outline table over `display` (of the view's shape) centred on
// window position (x, y), clamped into the view: `outline` is `side` cells a
// row with its centre at (size, size); every non-zero cell that a display
// cell samples inverts and halves that cell.
void DrawOutlineTable(DisplayImage& display, const BrushView& view, const uint8_t* outline, int side, int size,
                      int x, int y);

class BrushEngine {
public:
    // Allocates the StrengthMask and the PreviousMask (all 0) and the
    // footprint tables; throws Tag::Allocation.
    BrushEngine(int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }

    // Settings (EditorThread). Each rebuilds the footprint and the spacing.
    void SetBrush(int size, double exponent, int pressure);
    int size() const { return size_.load(); }
    int pressure() const { return pressure_.load(); }
    void SetSubtract(bool on) { subtract_.store(on); }
    bool subtract() const { return subtract_.load(); }
    void SetActive(bool on) { active_.store(on); }
    bool active() const { return active_.load(); }
    // The view that window positions map through (after every zoom or scroll).
    void SetView(BrushView view);
    int spacing() const { return spacing_.load(); }

    // ---- the mouse function's part (UiThread) ------------------------------
    // Button down at (x, y): the one-step undo copy, then the first point.
    void BeginStroke(int x, int y);
    // A move with the button held: the interpolated points are queued.
    void MoveStroke(int x, int y);
    // Button up: what is queued is stamped.
    void EndStroke();
    bool stroking() const { return stroking_.load(); }

    // ---- EditorThread ---------------------------------------------------------
    // Stamps every queued point; returns the picture rectangle touched
    // (inclusive; empty when right < left).
    struct Area {
        int left = 0, top = 0, right = -1, bottom = -1;
        bool empty() const { return right < left || bottom < top; }
    };
    Area StampPending();
    // Ctrl+Z: exchanges the StrengthMask and the PreviousMask.
    void SwapMasks();
    // "Reset": the strokes go to the PreviousMask and the StrengthMask is cleared.
    void ClearStrokes();
    // Stamps one point at picture pixel (X, Y) (for tests and the red-eye brush).
    Area StampAt(int X, int Y);

    // Runs `fn` with the masks under the lock.
    void WithMasks(const std::function<void(const uint16_t* strength, const uint16_t* previous)>& fn) const;

    // The XOR outline of the brush at window position (x, y) (clamped into
    // the view) over a display of the view's shape.
    void DrawOutline(DisplayImage& display, int x, int y) const;

    StrokeQueue& Queue() { return queue_; }

    // ---- what the clone brush adds ---------------------------------------------
    // With a source offset in force a stamp is painted only when its square,
    // moved by (dx, dy), lies inside the picture with one pixel to spare on
    // the right and the upper side.
    void SetSourceOffset(bool on, int dx, int dy);
    // The picture pixel (column, WorkImage row) under window point (x, y) of
    // the current view; false outside it. Any thread.
    bool MapToPicture(int x, int y, int* X, int* Y) const;
    // Runs `fn` with the masks writable, under the lock (an apply that
    // clears the strokes it wrote).
    void WithMasksMutable(const std::function<void(uint16_t* strength, uint16_t* previous)>& fn);

private:
    Area StampLocked(int X, int Y);

    const int width_, height_;
    mutable std::mutex mask_lock_;  // see the file comment
    std::vector<uint16_t> strength_, previous_;
    BrushFootprint tables_;
    BrushView view_;
    std::atomic<int> size_{100};
    std::atomic<int> pressure_{4};
    std::atomic<int> spacing_{1};
    double exponent_ = 5.0;
    std::atomic<bool> subtract_{false};
    std::atomic<bool> active_{true};
    std::atomic<bool> stroking_{false};
    std::atomic<bool> source_on_{false};
    std::atomic<int> source_dx_{0}, source_dy_{0};
    // The last queued point: the UiThread's own.
    int last_x_ = 0, last_y_ = 0;
    StrokeQueue queue_;
};

}  // namespace pv::masks
