/*
 * Keeps the painted mask strengths of a picture and the brush that paints them. A stroke begins by
 * copying the strength buffer into the previous one as a one-step undo. Pointer moves become
 * points spaced along the stroke and go into a ring that producers fill under their own lock.
 * StampPending drains that ring, maps each display point through the view's sampling tables into
 * picture coordinates and stamps the footprint there. The footprint, outline and marker tables are
 * rebuilt when the brush changes, and mask_lock_ guards the strengths, tables and view against
 * concurrent stamping, drawing and swapping.
 */
#include "masks/brush_engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "document/product_tables.h"
#include "platform/sys/checked_size.h"
#include "platform/sys/error_tag.h"

namespace pv::inline masks {

namespace {

// Each brush table is a kFootprintSide x kFootprintSide square of bytes with the brush centre at
// (size, size).
constexpr size_t kTableBytes = size_t(kFootprintSide) * size_t(kFootprintSide);

// Replaces v with n value-initialized elements; an allocation failure surfaces as
// ErrorTag(Tag::Allocation, "brush") instead of std::bad_alloc.
template <typename T>
void Allocate(std::vector<T>& v, size_t n) {
    try {
        v.assign(n, T{});
    } catch (const std::bad_alloc&) {
        throw ErrorTag(Tag::Allocation, "brush");
    }
}

// Stroke points are stored as int16_t, so coordinates beyond that range are pinned to its ends.
int16_t Clamp16(int v) { return int16_t(std::clamp(v, -32768, 32767)); }

}  // namespace

// ---- footprint -------------------------------------------------------------------

BrushFootprint::BrushFootprint() {
    Allocate(footprint, kTableBytes);
    Allocate(outline, kTableBytes);
    Allocate(marker, kTableBytes);
}

// Radius u = size - 1 and falloff exponent e. A cell at distance d <= u gets 255 x (1 - (1 - t)^e)
// with t = min(1, sin((u - d) / u)): 0 at the rim, and at the centre t = sin 1 = 0.84, which gives
// 214 for e = 1. A size below 2 leaves the footprint all 0.
void RebuildFootprint(BrushFootprint& b, int size, double e) {
    size = std::clamp(size, 0, kMaxBrushSize);
    b.size = size;
    // All three tables are zeroed first, because below only cells on or inside the circle are
    // written.
    std::fill(b.footprint.begin(), b.footprint.end(), uint8_t(0));
    std::fill(b.outline.begin(), b.outline.end(), uint8_t(0));
    std::fill(b.marker.begin(), b.marker.end(), uint8_t(0));
    const int s = size, u = s - 1;
    auto cell = [&](std::vector<uint8_t>& t, int col, int row) -> uint8_t& {
        return t[size_t(row) * kFootprintSide + size_t(col)];
    };
    if (u >= 1) {
        for (int dy = -u; dy <= u; ++dy)
            for (int dx = -u; dx <= u; ++dx) {
                if (dx * dx + dy * dy > u * u) continue;
                const double d = std::sqrt(double(dx * dx + dy * dy));
                const double t = std::min(1.0, std::sin((double(u) - d) / double(u)));
                cell(b.footprint, s + dx, s + dy) = uint8_t(int(255.0 * (1.0 - std::pow(1.0 - t, e))));
            }
        // The smallest non-zero value is subtracted from every non-zero cell, so the weakest ring
        // drops to 0; a smallest of 1 is left alone.
        int smallest = 256;
        for (uint8_t v : b.footprint)
            if (v && v < smallest) smallest = v;
        if (smallest >= 2 && smallest < 256)
            for (uint8_t& v : b.footprint)
                if (v) v = uint8_t(v - smallest);
    }
    // For each j, the rim points at ±f are marked mirrored across both diagonals, so the steep and
    // the flat parts of the circle both get cells; the marker also gets a cross through the
    // centre. Size 1 marks only the centre, and size 0 marks nothing.
    for (int j = -u; j <= u; ++j) {
        const int f = int(std::sqrt(double(u * u - j * j)));
        for (std::vector<uint8_t>* t : {&b.outline, &b.marker}) {
            cell(*t, s + f, s + j) = 255;
            cell(*t, s - f, s + j) = 255;
            cell(*t, s + j, s + f) = 255;
            cell(*t, s + j, s - f) = 255;
        }
        cell(b.marker, s + j, s) = 255;
        cell(b.marker, s, s + j) = 255;
    }
}

int BrushSpacing(int zoom, int size) {
    // Computed in 64 bits, then kept in 1..32767: zoom 20000 with size 10 gives 5.
    const int64_t p = int64_t(zoom) * int64_t(size) / 40000;
    return p < 1 ? 1 : int(std::min<int64_t>(p, 32767));
}

// ---- queue -------------------------------------------------------------------------

StrokeQueue::StrokeQueue(uint32_t capacity) : capacity_(capacity) {
    // A power of two, so the indices wrap with a mask.
    if (capacity_ < 2 || (capacity_ & (capacity_ - 1)) != 0) capacity_ = kCapacity;
    Allocate(ring_, capacity_);
}

bool StrokeQueue::Push(StrokePoint p) {
    std::lock_guard<std::mutex> g(producer_lock_);
    // producer_lock_ serializes producers; when the ring is full the point is dropped and counted
    // in dropped_ rather than waited on.
    if (pending_.load(std::memory_order_acquire) >= capacity_) {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    ring_[write_] = p;
    write_ = (write_ + 1) & (capacity_ - 1);
    // The entry is complete before it is counted.
    pending_.fetch_add(1, std::memory_order_release);
    return true;
}

bool StrokeQueue::Pop(StrokePoint* p) {
    // The consumer takes no lock, so only one thread may pop. The acquire load makes visible the
    // entry written before the producer's release increment, and the decrement hands the slot
    // back.
    if (pending_.load(std::memory_order_acquire) == 0) return false;
    *p = ring_[read_];
    read_ = (read_ + 1) & (capacity_ - 1);
    pending_.fetch_sub(1, std::memory_order_acq_rel);
    return true;
}

void StrokeQueue::Clear() {
    std::lock_guard<std::mutex> g(producer_lock_);
    read_ = write_ = 0;
    pending_.store(0, std::memory_order_release);
}

// Points from (x0, y0) towards (x, y), p apart along the axis that moves more, with the other axis
// stepped in proportion. The start point is left out, and the last point falls short of the end by
// the remainder: from 0,0 to 10,3 with p = 4 gives (4, 1) and (8, 3).
std::vector<StrokePoint> InterpolateStroke(int x0, int y0, int x, int y, int p) {
    std::vector<StrokePoint> out;
    p = std::max(1, p);
    const int dx = x - x0, dy = y - y0;
    if (std::abs(dx) < p && std::abs(dy) < p) return out;
    const int nx = std::abs(dx) / p, ny = std::abs(dy) / p;
    // Ties take the y branch. Each divisor is at least 1 because the early return rules out nx =
    // ny = 0.
    if (ny < nx) {
        const int sx = dx < 0 ? -1 : 1;
        const float step = float(dy) / float(nx);
        float acc = float(y0);
        for (int k = 1; k <= nx; ++k) {
            acc += step;
            out.push_back({Clamp16(x0 + k * p * sx), Clamp16(int(acc))});
        }
    } else {
        const int sy = dy < 0 ? -1 : 1;
        const float step = float(dx) / float(ny);
        float acc = float(x0);
        for (int k = 1; k <= ny; ++k) {
            acc += step;
            out.push_back({Clamp16(int(acc)), Clamp16(y0 + k * p * sy)});
        }
    }
    return out;
}

BrushView BrushViewFrom(const ViewState& v, int zoom) {
    BrushView b;
    b.columns = v.display_columns;
    b.rows = v.display_rows;
    b.column_index.assign(v.column_index.begin(),
                          v.column_index.begin() + std::min<size_t>(v.column_index.size(), size_t(std::max(0, b.columns))));
    b.row_index.assign(v.row_index.begin(),
                       v.row_index.begin() + std::min<size_t>(v.row_index.size(), size_t(std::max(0, b.rows))));
    // The counts are reset to the lengths actually copied, so later lookups cannot go beyond the
    // tables even when the tables are shorter than the display.
    b.columns = int(b.column_index.size());
    b.rows = int(b.row_index.size());
    b.visible_left = v.visible_left;
    b.visible_top = v.visible_top;
    b.zoom = zoom;
    return b;
}

// ---- engine ------------------------------------------------------------------------

BrushEngine::BrushEngine(int width, int height) : width_(width), height_(height) {
    if (!ImageSizeAcceptable(width, height)) throw ErrorTag(Tag::Allocation, "brush size");
    const size_t n = size_t(width) * size_t(height);
    // One 16-bit strength per picture pixel in each buffer.
    Allocate(strength_, n);
    Allocate(previous_, n);
    RebuildFootprint(tables_, size_.load(), exponent_);
}

void BrushEngine::SetBrush(int size, double exponent, int pressure) {
    // The footprint and spacing change under mask_lock_, so no stamp ever sees a half-rebuilt
    // table.
    std::lock_guard<std::mutex> g(mask_lock_);
    size = std::clamp(size, 0, kMaxBrushSize);
    size_.store(size);
    exponent_ = exponent;
    pressure_.store(std::clamp(pressure, 0, 255));
    RebuildFootprint(tables_, size, exponent);
    spacing_.store(BrushSpacing(view_.zoom, size));
}

void BrushEngine::SetView(BrushView view) {
    std::lock_guard<std::mutex> g(mask_lock_);
    view_ = std::move(view);
    spacing_.store(BrushSpacing(view_.zoom, size_.load()));
}

void BrushEngine::BeginStroke(int x, int y) {
    // The strengths are copied before the first point is queued, so the undo snapshot comes before
    // any stamp of this stroke.
    if (!active_.load()) return;
    {
        std::lock_guard<std::mutex> g(mask_lock_);
        previous_ = strength_;  // the one-step undo of the stroke
    }
    queue_.Push({Clamp16(x), Clamp16(y)});
    last_x_ = x;
    last_y_ = y;
    stroking_.store(true);
}

void BrushEngine::MoveStroke(int x, int y) {
    if (!active_.load() || !stroking_.load()) return;
    const std::vector<StrokePoint> pts = InterpolateStroke(last_x_, last_y_, x, y, spacing_.load());
    // The last point moves only when points were queued, so small moves add up until they reach
    // the spacing.
    if (pts.empty()) return;
    for (const StrokePoint& p : pts) queue_.Push(p);
    last_x_ = x;
    last_y_ = y;
}

void BrushEngine::EndStroke() {
    // Points still queued are stamped before the stroke is marked as finished.
    StampPending();
    stroking_.store(false);
}

BrushEngine::Area BrushEngine::StampPending() {
    std::lock_guard<std::mutex> g(mask_lock_);
    Area all;
    StrokePoint p;
    const int size = size_.load();
    // Points whose x or y is below low are skipped. Example: size 0 at zoom 5000 gives 2 - 0 = 2,
    // so columns and rows 0 and 1 are skipped; size 10 at zoom 10000 gives 2 - 21 = -19, so only
    // the bounds test applies.
    const int low = 2 - int(int64_t(2 * size + 1) * view_.zoom / 10000);
    while (queue_.Pop(&p)) {
        const int x = p.x, y = p.y;
        if (x < 0 || y < 0 || x >= view_.columns || y >= view_.rows || x < low || y < low) continue;
        const int X = view_.column_index[size_t(x)] + view_.visible_left;
        // y is looked up from the end of the row table (rows - 1 - y) and then offset by the
        // visible top, as the column is by the visible left.
        const int Y = view_.row_index[size_t(view_.rows - 1 - y)] + view_.visible_top;
        if (X < 0 || Y < 0 || X >= width_ || Y >= height_) continue;
        const Area a = StampLocked(X, Y);
        if (a.empty()) continue;
        // The result is the union of the stamped rectangles, and it stays empty when nothing was
        // stamped.
        if (all.empty()) all = a;
        else {
            all.left = std::min(all.left, a.left);
            all.top = std::min(all.top, a.top);
            all.right = std::max(all.right, a.right);
            all.bottom = std::max(all.bottom, a.bottom);
        }
    }
    return all;
}

BrushEngine::Area BrushEngine::StampAt(int X, int Y) {
    std::lock_guard<std::mutex> g(mask_lock_);
    if (X < 0 || Y < 0 || X >= width_ || Y >= height_) return {};
    return StampLocked(X, Y);
}

// The caller holds mask_lock_. The area is inclusive and clipped to the picture: X = 3 with size
// 10 gives left 0 and right 13.
BrushEngine::Area BrushEngine::StampLocked(int X, int Y) {
    const int s = tables_.size;
    Area a{X - std::min(X, s), Y - std::min(Y, s), X + std::min(s, width_ - 1 - X), Y + std::min(s, height_ - 1 - Y)};
    if (source_on_.load()) {
        const int dx = source_dx_.load(), dy = source_dy_.load();
        // With a source offset, the whole shifted area must lie within 0..width - 2 and 0..height
        // - 2, or nothing is stamped.
        if (int64_t(a.left) + dx < 0 || int64_t(a.top) + dy < 0 || int64_t(a.right) + dx > width_ - 2 ||
            int64_t(a.bottom) + dy > height_ - 2)
            return {};
    }
    const uint8_t* pw = SharedProductTables().P(pressure_.load());
    const bool sub = subtract_.load();
    for (int yy = a.top; yy <= a.bottom; ++yy) {
        // Offset so that f[xx] is footprint column s + xx - X, the cell over picture column xx.
        const uint8_t* f = tables_.footprint.data() + size_t(s + yy - Y) * kFootprintSide + size_t(s - X);
        uint16_t* m = strength_.data() + size_t(yy) * size_t(width_);
        for (int xx = a.left; xx <= a.right; ++xx) {
            // The footprint value indexes the pressure's row of the product table; a zero weight
            // leaves the strength untouched.
            const uint32_t w = pw[f[xx]];
            if (!w) continue;
            const uint32_t v = m[xx];
            // Subtracting removes w / 256 of the current strength; adding moves it w / 256 of the
            // way towards 65535, capped there.
            if (sub) m[xx] = uint16_t(v - ((w * v) >> 8));
            else m[xx] = uint16_t(std::min<uint32_t>(65535, v + ((w * (65535 - v)) >> 8)));
        }
    }
    return a;
}

void BrushEngine::SwapMasks() {
    std::lock_guard<std::mutex> g(mask_lock_);
    // This exchanges the mask with the one saved before the last stroke or clear, so a second call
    // restores it.
    strength_.swap(previous_);
}

void BrushEngine::ClearStrokes() {
    std::lock_guard<std::mutex> g(mask_lock_);
    // The strengths are saved first, so SwapMasks can bring them back.
    previous_ = strength_;
    std::fill(strength_.begin(), strength_.end(), uint16_t(0));
}

void BrushEngine::SetSourceOffset(bool on, int dx, int dy) {
    // Set under mask_lock_, so a stamp never sees the offset and the switch half changed.
    std::lock_guard<std::mutex> g(mask_lock_);
    source_dx_.store(dx);
    source_dy_.store(dy);
    source_on_.store(on);
}

bool BrushEngine::MapToPicture(int x, int y, int* X, int* Y) const {
    std::lock_guard<std::mutex> g(mask_lock_);
    // Same mapping as StampPending but without its edge margin; on false, X and Y are not written.
    if (x < 0 || y < 0 || x >= view_.columns || y >= view_.rows) return false;
    const int c = view_.column_index[size_t(x)] + view_.visible_left;
    const int r = view_.row_index[size_t(view_.rows - 1 - y)] + view_.visible_top;
    if (c < 0 || r < 0 || c >= width_ || r >= height_) return false;
    *X = c;
    *Y = r;
    return true;
}

void BrushEngine::WithMasksMutable(const std::function<void(uint16_t*, uint16_t*)>& fn) {
    // fn runs with mask_lock_ held. The pointers are good only for the call, and fn must not call
    // an engine method that takes this lock, because std::mutex is not recursive.
    std::lock_guard<std::mutex> g(mask_lock_);
    fn(strength_.data(), previous_.data());
}

void BrushEngine::WithMasks(const std::function<void(const uint16_t*, const uint16_t*)>& fn) const {
    std::lock_guard<std::mutex> g(mask_lock_);
    fn(strength_.data(), previous_.data());
}

void DrawOutlineTable(DisplayImage& display, const BrushView& view, const uint8_t* outline, int side, int size,
                      int x, int y) {
    // The centre cell (x, y) is clamped into the view. Only cells whose sampled picture column and
    // row lie within size of the centre are visited, and binary search on the index tables finds
    // them.
    const int cols = std::min(view.columns, display.columns());
    const int rows = std::min(view.rows, display.rows());
    if (cols <= 0 || rows <= 0) return;
    x = std::clamp(x, 0, cols - 1);
    y = std::clamp(y, 0, rows - 1);
    const int s = size;
    const int cx = view.column_index[size_t(x)];
    const int cy = view.row_index[size_t(view.rows - 1 - y)];
    // The sampling tables only grow, so the cells within the brush are one run
    // of columns and one of rows.
    const auto c0 = std::lower_bound(view.column_index.begin(), view.column_index.begin() + cols, cx - s);
    const auto c1 = std::upper_bound(view.column_index.begin(), view.column_index.begin() + cols, cx + s);
    const auto r0 = std::lower_bound(view.row_index.begin(), view.row_index.begin() + rows, cy - s);
    const auto r1 = std::upper_bound(view.row_index.begin(), view.row_index.begin() + rows, cy + s);
    const int cb = int(c0 - view.column_index.begin()), ce = int(c1 - view.column_index.begin());
    const int rb = int(r0 - view.row_index.begin()), re = int(r1 - view.row_index.begin());
    for (int r = rb; r < re; ++r) {
        const int dy = view.row_index[size_t(r)] - cy;
        // o points to the outline row dy away from the centre, positioned at its centre column, so
        // it is indexed by column offsets -size..size.
        const uint8_t* o = outline + size_t(s + dy) * size_t(side) + size_t(s);
        uint8_t* d = display.Row(r) + 3 * size_t(cb);
        for (int c = cb; c < ce; ++c, d += 3) {
            const uint8_t v = o[view.column_index[size_t(c)] - cx];
            if (!v) continue;
            // Each marked channel becomes (d ^ v) >> 1: under 255, a byte 200 becomes 27 and a
            // byte 0 becomes 127.
            d[0] = uint8_t((d[0] ^ v) >> 1);
            d[1] = uint8_t((d[1] ^ v) >> 1);
            d[2] = uint8_t((d[2] ^ v) >> 1);
        }
    }
}

void BrushEngine::DrawOutline(DisplayImage& display, int x, int y) const {
    // Locked, so SetBrush cannot rebuild the outline during the draw.
    std::lock_guard<std::mutex> g(mask_lock_);
    DrawOutlineTable(display, view_, tables_.outline.data(), kFootprintSide, tables_.size, x, y);
}

}  // namespace pv::masks
