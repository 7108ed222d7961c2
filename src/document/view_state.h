// What part of the picture the image window shows, and how the 8-bit display
// bitmap is rebuilt from the 16-bit picture.
//
// A view is a zoom (units of 1/10,000, 10,000 = 100 %), a display size and a
// centre. ComputeView turns it into sampling tables: for each display column
// the byte offset of its source pixel within a picture row, for each display
// row the byte offset of its source row. RebuildDisplay then fills the display
// bitmap by pure table lookups, taking the high byte of each 16-bit sample.
//
// Rows are counted as they lie in memory (bottom-up) everywhere: "top" is the
// first memory row of the visible rectangle, display row 0 is the first row of
// the display bitmap.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "document/image.h"
#include "platform/sys/big_buffer.h"

namespace pv::inline document {

class DisplayColourTransform;

// Zoom sliders run from position 0 (5 %) to 77 (1,487 %).
inline constexpr int kZoomSliderMin = 0;
inline constexpr int kZoomSliderMax = 77;
// Spare entries after each sampling table.
inline constexpr int kViewTableSpare = 59;

struct ViewState {
    int display_columns = 0;
    int display_rows = 0;
    // Byte offset of the picture pixel at (visible_left, visible_top) from the
    // start of the picture buffer (the same for the backup, which has its layout).
    uint64_t origin_offset = 0;
    uint64_t work_stride = 0;     // 6 x picture width
    uint64_t display_stride = 0;  // (3 x columns + 3) & ~3
    // Per display column: source column x 6 (a byte offset within a row).
    std::vector<uint32_t> column_offsets;
    // Per display row: source row x work stride.
    std::vector<uint64_t> row_offsets;
    // The same mapping as plain source column and row numbers (relative to
    // visible_left / visible_top), for 8-bit buffers and for tools.
    std::vector<int32_t> column_index;
    std::vector<int32_t> row_index;
    int column_step = 0;  // source pixels per display pixel, 1/256 units
    int row_step = 0;
    int visible_left = 0;
    int visible_top = 0;
    // The picture size the tables were made for.
    int image_width = 0;
    int image_height = 0;

    // Sizes the four tables for the largest display area plus the spare
    // entries. Throws Tag::Allocation when the memory cannot be
    // had.
    void AllocateTables(int max_columns, int max_rows);
    int TableColumns() const { return int(column_offsets.size()); }
    int TableRows() const { return int(row_offsets.size()); }
};

// ---- the view when the image window is created ------------------------------

struct FittedSize {
    int width = 0;
    int height = 0;
};

// The picture size reduced (keeping its shape, integer arithmetic) until it
// fits 7/8 of the screen width and 85 % of the screen height. Never below 1 x 1.
FittedSize ComputeFittedSize(int screen_width, int screen_height, int image_width, int image_height);

// The zoom the window opens at, from the fitted size and the largest display
// area (max_width x max_height) the layout leaves for the picture.
double ComputeInitialZoom(const FittedSize& fitted, int image_width, int image_height, int max_width,
                          int max_height);

struct InitialView {
    FittedSize fitted;
    double zoom = 1.0;  // also the fitted zoom and the zoom at open
};
InitialView ComputeInitialView(int screen_width, int screen_height, int image_width, int image_height,
                               int max_width, int max_height);

// ---- changing the view -----------------------------------------------------

struct ViewRequest {
    // Negative: taken from the client size when fitting to the window, else
    // from the zoom (picture size x zoom, limited to the largest display area).
    int display_width = -1;
    int display_height = -1;
    int zoom = 10000;  // 1/10,000 units
    int centre_x = 0;  // picture pixels; centre_y counts memory rows
    int centre_y = 0;
    int image_width = 0;
    int image_height = 0;
    int max_display_width = 0;
    int max_display_height = 0;
    bool fit_to_window = false;
    int client_width = 0;
    int client_height = 0;
    // When set, a zoom above the fitted zoom is lowered to it.
    bool clamp_zoom = false;
    double fitted_zoom = 1.0;
};

struct ViewResult {
    int zoom = 10000;          // the zoom used, 1/10,000 units
    double zoom_factor = 1.0;  // zoom / 10,000
    bool zoom_clamped = false;
    int display_width = 0;
    int display_height = 0;
    // Visible source rectangle, inclusive, in picture pixels (rows in memory order).
    int visible_left = 0;
    int visible_right = 0;
    int visible_top = 0;
    int visible_bottom = 0;
    // The picture at this zoom is larger than the display (scrolling possible).
    bool image_larger_than_view = false;
    int slider_position = 0;
};

// Fills `state` (tables, strides, origin, steps) for the request and returns
// the resulting geometry. The display size is kept within 1 .. the picture at
// this zoom and within the largest display area, so every table entry points
// inside the picture. Tables too small for the display are enlarged to the
// largest area (with the errors of AllocateTables).
ViewResult ComputeView(const ViewRequest& req, ViewState& state);

// The zoom slider position for a zoom: the largest position p whose zoom
// p^2 x 25 + 500 is not above it (ZoomOfSliderPosition in view_tools.h), so a
// position maps to itself; limited to the slider's range (zooms below 5 %,
// also a fitted zoom of a very large picture, give position 0).
int ZoomSliderPosition(int zoom);

// ---- the display bitmap ------------------------------------------------------

// 8-bit blue-green-red bitmap of the displayed area, bottom-up, rows padded to
// 4 bytes. The buffer is allocated once for the largest area; columns, rows
// and stride follow the current view.
class DisplayImage {
public:
    // Buffer bytes for a screen of the given size: ((3W - 237) & ~3) x (H - 98);
    // 0 when the screen is too small for any display.
    static uint64_t BytesForScreen(int screen_width, int screen_height);

    // Throws Tag::Allocation when the memory cannot be had.
    void Allocate(uint64_t bytes);
    // Enough for columns x rows (each row padded).
    void AllocateFor(int columns, int rows);
    void Release();

    uint8_t* data() { return buf_.data(); }
    const uint8_t* data() const { return buf_.data(); }
    uint64_t capacity() const { return buf_.size(); }
    bool Fits(int columns, int rows) const;

    int columns() const { return columns_; }
    int rows() const { return rows_; }
    uint64_t stride() const { return stride_; }
    uint8_t* Row(int r) { return buf_.data() + uint64_t(r) * stride_; }
    const uint8_t* Row(int r) const { return buf_.data() + uint64_t(r) * stride_; }

    // True when the pixels are already in the display's colours (filled
    // through a colour transform); a new shape clears it.
    bool ColourApplied() const { return colour_applied_; }
    void SetColourApplied(bool applied) { colour_applied_ = applied; }

    void SetShape(int columns, int rows);

private:
    BigBuffer buf_;
    int columns_ = 0;
    int rows_ = 0;
    uint64_t stride_ = 0;
    bool colour_applied_ = false;
};

// Refills `dst` from a buffer with the picture's layout (the picture or its
// backup) through the offset tables: high bytes of blue, green and red,
// padding bytes 0. Parallel over display rows. Returns false, leaving `dst`
// untouched, when `src` is not of the size the view was made for or `dst` is
// too small.
bool RebuildDisplay(const WorkImage& src, const ViewState& view, DisplayImage& dst);
// The same with each row passed through `colour` (when not null and not the
// identity) while it is still in the cache, in the same pass; `dst` is then
// marked ColourApplied.
bool RebuildDisplay(const WorkImage& src, const ViewState& view, DisplayImage& dst,
                    const DisplayColourTransform* colour);

// The same from an 8-bit buffer in WorkImage8 layout of the picture's current
// size, through the index tables.
bool RebuildDisplay8(const uint8_t* src, int width, int height, uint64_t stride, const ViewState& view,
                     DisplayImage& dst);
bool RebuildDisplay8(const WorkImage8& src, const ViewState& view, DisplayImage& dst);

// ---- the rebuild sequence with the display hook -----------------------------

// Runs after every rebuild (masks and brushes draw their overlays with it).
using DisplayHook = std::function<void()>;

// The image window's side of a rebuild; the editor connects it to the window.
struct DisplayTarget {
    std::function<void(const DisplayImage&)> draw;  // draw columns x rows at (0, 0)
    std::function<void()> flush;                    // flush pending drawing
    std::function<void()> end_batch;                // end the window's drawing batch
};

// Orders fill, hook and draw. Errors thrown by the hook or the target are
// logged (ReportError) and swallowed, as a display refresh must never abort
// the function that asked for it.
class DisplayRebuilder {
public:
    // A null hook removes it. With `exclusive` the hook does the filling when
    // the view changes, and a rebuild calls it before and after the fill.
    void SetDisplayHook(DisplayHook hook, bool exclusive);
    bool HookInstalled() const { return bool(hook_); }
    bool HookExclusive() const { return hook_ && exclusive_; }

    void SetTarget(DisplayTarget target) { target_ = std::move(target); }
    // Fills go through this transform (null: none); not owned.
    void SetColour(const DisplayColourTransform* colour) { colour_ = colour; }

    // After a view change: unless the hook is exclusive, fill, call the hook
    // if any and draw; with an exclusive hook, only call the hook.
    void ShowNewView(const WorkImage& src, const ViewState& view, DisplayImage& dst);

    // Refill from `src` and, unless no_draw, draw and end the batch.
    void Rebuild(const WorkImage& src, const ViewState& view, DisplayImage& dst, bool no_draw);

private:
    void CallHook();

    DisplayHook hook_;
    bool exclusive_ = false;
    DisplayTarget target_;
    const DisplayColourTransform* colour_ = nullptr;
};

}  // namespace pv::document
