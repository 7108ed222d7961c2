/*
 * Paints a mask owned by the caller with a round soft brush and keeps three byte planes beside it:
 * the entry copy made at construction, a one-level undo copy and an optional fill reference.
 * Stroke points go from the mouse side into the StrokeQueue. PaintPending drains the queue under
 * lock_, maps each window point through the BrushView to a picture pixel and blends the footprint
 * square there with PaintLocked. Settings rebuild the footprint table and the stamp spacing under
 * the same lock. Button down, Clear, Invert and Fill each put the current mask into the undo copy
 * before changing it.
 */
#include "masks/mask_brush.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "document/product_tables.h"
#include "platform/sys/checked_size.h"
#include "platform/sys/error_tag.h"

namespace pv::inline masks {

namespace {

constexpr size_t kTableBytes = size_t(kMaskFootprintSide) * size_t(kMaskFootprintSide);

// Zero-fills to n bytes; an allocation failure is rethrown as Tag::Allocation.
void Allocate(std::vector<uint8_t>& v, size_t n) {
    try {
        v.assign(n, 0);
    } catch (const std::bad_alloc&) {
        throw ErrorTag(Tag::Allocation, "mask brush");
    }
}

void CopyInto(std::vector<uint8_t>& to, const std::vector<uint8_t>& from) {
    try {
        to = from;
    } catch (const std::bad_alloc&) {
        throw ErrorTag(Tag::Allocation, "mask brush");
    }
}

// Window coordinates beyond the int16_t range of StrokePoint saturate instead of wrapping; for
// example, 40000 becomes 32767.
int16_t Clamp16(int v) { return int16_t(std::clamp(v, -32768, 32767)); }

}  // namespace

MaskFootprint::MaskFootprint() {
    Allocate(footprint, kTableBytes);
    Allocate(outline, kTableBytes);
}

void RebuildMaskFootprint(MaskFootprint& f, int size, double h) {
    // The centre cell (size, size) lies at most 200 cells from the edge, so the square of side 401
    // fits the 451-cell table.
    size = std::clamp(size, 1, kMaskBrushMaxSize);
    f.size = size;
    std::fill(f.footprint.begin(), f.footprint.end(), uint8_t(0));
    std::fill(f.outline.begin(), f.outline.end(), uint8_t(0));
    // Weights fill only the disc of radius u = size - 1. With size 1, u is 0, so the footprint
    // stays all 0 and the outline is just the centre cell.
    const int r = size, u = r - 1;
    auto cell = [](std::vector<uint8_t>& t, int col, int row) -> uint8_t& {
        return t[size_t(row) * kMaskFootprintSide + size_t(col)];
    };
    if (u >= 1) {
        for (int dy = -u; dy <= u; ++dy)
            for (int dx = -u; dx <= u; ++dx) {
                if (dx * dx + dy * dy > u * u) continue;
                const double d = std::sqrt(double(dx * dx + dy * dy));
                // k falls from sin(0.5), about 0.479, at the centre to 0 at distance u. With h =
                // 10 the centre weight is trunc(255 x (1 - 0.521^10)) = 254.
                const double k = std::min(1.0, std::sin(0.5 * (double(u) - d) / double(u)));
                cell(f.footprint, r + dx, r + dy) = uint8_t(int(255.0 * (1.0 - std::pow(1.0 - k, h))));
            }
    }
    // The smallest non-zero weight (the rim) comes off every weight.
    int smallest = 255;
    // With no non-zero weight, smallest stays 255 and nothing changes. Otherwise the cells that
    // held the smallest value become 0.
    for (uint8_t v : f.footprint)
        if (v && v < smallest) smallest = v;
    for (uint8_t& v : f.footprint)
        if (v) v = uint8_t(v - smallest);
    // Each point c = trunc(sqrt(u^2 - j^2)) is marked as both a row offset and a column offset, so
    // the steep parts of the circle get cells too. For example, u = 3 and j = 0 marks (r +- 3, r)
    // and (r, r +- 3).
    for (int j = -u; j <= u; ++j) {
        const int c = int(std::sqrt(double(u * u - j * j)));
        cell(f.outline, r + c, r + j) = 255;
        cell(f.outline, r - c, r + j) = 255;
        cell(f.outline, r + j, r + c) = 255;
        cell(f.outline, r + j, r - c) = 255;
    }
}

// The result never exceeds m + (255 - m) = 255. For example, m = 100 and b = 128 give 100 +
// trunc(155 x 128 / 255) = 177.
uint8_t MaskPaintAdd(uint8_t m, uint8_t b) { return uint8_t(m + SharedProductTables().P(255 - m)[b]); }

uint8_t MaskPaintSubtract(uint8_t m, uint8_t b) {
    // For m = 200 and b = 50, trunc(205 x 200 / 255) = 160, and subtracting 50 gives 110. A large
    // b drives the value below 0, hence the clamp.
    const int v = int(SharedProductTables().P(255 - b)[m]) - int(b);
    return uint8_t(v < 0 ? 0 : v);
}

uint8_t MaskPaintFill(uint8_t m, uint8_t b, uint8_t ref) {
    const ProductTables& pt = SharedProductTables();
    // P(256, r) is r itself (the identity row).
    const int take = b == 255 ? ref : pt.P(b + 1)[ref];
    // The two weights b + 1 and 255 - b add up to 256, so the sum can reach 256; hence the clamp.
    // b = 255 yields ref exactly.
    const int v = take + pt.P(255 - b)[m];
    return uint8_t(v > 255 ? 255 : v);
}

const std::vector<uint8_t>& FillDisplayGrayTable() {
    static const std::vector<uint8_t> table = [] {
        std::vector<uint8_t> t(766);
        for (int s = 0; s < 766; ++s)
            t[size_t(s)] = uint8_t(int(255.0 * std::pow(double(s / 3) / 255.0, 2.0 / 3.0)));
        return t;
    }();
    return table;
}

// ---- the brush ------------------------------------------------------------------

MaskBrush::MaskBrush(MaskBrushKind kind, std::vector<uint8_t>& mask, int width, int height)
    : kind_(kind), width_(width), height_(height), mask_(mask) {
    // Checking the size against width x height keeps every row offset yy x width_ used below
    // inside the mask.
    if (!ImageSizeAcceptable(width, height) || mask.size() != size_t(width) * size_t(height))
        throw ErrorTag(Tag::Allocation, "mask brush size");
    // The entry copy is what Reset, RestoreEntry, the fill brush's Clear and its subtract mode
    // write back.
    CopyInto(entry_, mask_);
    // undo_ starts zero-filled, but Undo refuses it until undo_available_ is set.
    Allocate(undo_, mask_.size());
    RebuildMaskFootprint(tables_, size_, exponent_);
}

// The caller holds lock_. The spacing depends on both the size and the current zoom.
void MaskBrush::RebuildLocked() {
    RebuildMaskFootprint(tables_, size_, exponent_);
    spacing_ = BrushSpacing(view_.zoom, size_);
}

void MaskBrush::SetSize(int size) {
    std::lock_guard g(lock_);
    size_ = std::clamp(size, 1, kMaskBrushMaxSize);
    RebuildLocked();
}

void MaskBrush::SetHardnessSlider(int e) {
    std::lock_guard g(lock_);
    exponent_ = HardnessExponent(std::clamp(e, 0, 200));
    RebuildLocked();
}

int MaskBrush::size() const {
    std::lock_guard g(lock_);
    return size_;
}

double MaskBrush::exponent() const {
    std::lock_guard g(lock_);
    return exponent_;
}

void MaskBrush::SetSubtract(bool on) {
    std::lock_guard g(lock_);
    subtract_ = on;
}

bool MaskBrush::subtract() const {
    std::lock_guard g(lock_);
    return subtract_;
}

void MaskBrush::SetView(BrushView view) {
    std::lock_guard g(lock_);
    // Only the spacing follows the zoom; the footprint depends on size and exponent alone.
    view_ = std::move(view);
    spacing_ = BrushSpacing(view_.zoom, size_);
}

int MaskBrush::spacing() const {
    std::lock_guard g(lock_);
    return spacing_;
}

void MaskBrush::SetFillMask(std::vector<uint8_t> fill) {
    std::lock_guard g(lock_);
    // A plane of another size is ignored, and the previous Fill-Mask, possibly none, stays in
    // force.
    if (fill.size() == mask_.size()) fill_ = std::move(fill);
}

void MaskBrush::BeginStroke(int x, int y) {
    {
        std::lock_guard g(lock_);
        // The one level of undo, under the same lock as painting.
        std::copy(mask_.begin(), mask_.end(), undo_.begin());
        stroking_ = true;
        last_x_ = x;
        last_y_ = y;
    }
    // The point is pushed after lock_ is released; the queue has its own producer lock, and a full
    // ring drops the point.
    queue_.Push({Clamp16(x), Clamp16(y)});
}

void MaskBrush::MoveStroke(int x, int y) {
    int x0, y0, p;
    {
        std::lock_guard g(lock_);
        if (!stroking_) return;
        x0 = last_x_;
        y0 = last_y_;
        p = spacing_;
    }
    const std::vector<StrokePoint> pts = InterpolateStroke(x0, y0, x, y, p);
    // A move shorter than the spacing queues nothing and leaves the last point in place, so short
    // moves accumulate until they reach the spacing.
    if (pts.empty()) return;
    for (const StrokePoint& q : pts) queue_.Push(q);
    std::lock_guard g(lock_);
    last_x_ = x;
    last_y_ = y;
}

bool MaskBrush::EndStroke() {
    bool was;
    {
        std::lock_guard g(lock_);
        was = stroking_;
        stroking_ = false;
        undo_available_ = true;
    }
    // PaintPending takes lock_ itself, so it is called after the block ends; std::mutex is not
    // recursive.
    PaintPending();
    return was;
}

bool MaskBrush::stroking() const {
    std::lock_guard g(lock_);
    return stroking_;
}

BrushEngine::Area MaskBrush::PaintPending() {
    std::lock_guard g(lock_);
    BrushEngine::Area all;
    StrokePoint p;
    while (queue_.Pop(&p)) {
        // With no view the points are still popped, so the queue drains, but nothing is painted.
        if (view_.columns <= 0 || view_.rows <= 0) continue;
        // Points outside the view are moved to its edge.
        const int x = std::clamp(int(p.x), 0, view_.columns - 1);
        const int y = std::clamp(int(p.y), 0, view_.rows - 1);
        const int X = view_.column_index[size_t(x)] + view_.visible_left;
        // Window row y is looked up as entry rows - 1 - y of row_index, while column x is used as
        // is.
        const int Y = view_.row_index[size_t(view_.rows - 1 - y)] + view_.visible_top;
        // A view entry that maps outside the picture skips the point rather than clamping it.
        if (X < 0 || Y < 0 || X >= width_ || Y >= height_) continue;
        const BrushEngine::Area a = PaintLocked(X, Y);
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

BrushEngine::Area MaskBrush::PaintAt(int X, int Y) {
    std::lock_guard g(lock_);
    if (X < 0 || Y < 0 || X >= width_ || Y >= height_) return {};
    return PaintLocked(X, Y);
}

BrushEngine::Area MaskBrush::PaintLocked(int X, int Y) {
    const int r = tables_.size;
    // This is the square of radius r around (X, Y), clipped to the picture. For example, X = 5 and
    // r = 20 on a 100-pixel-wide picture give columns 0 .. 25.
    const BrushEngine::Area a{X - std::min(X, r), Y - std::min(Y, r), X + std::min(r, width_ - 1 - X),
                              Y + std::min(r, height_ - 1 - Y)};
    const ProductTables& pt = SharedProductTables();
    const bool fill = kind_ == MaskBrushKind::kFill;
    // Subtract mode, and a fill brush without a Fill-Mask, paint back the entry copy; only the
    // fill branch reads this reference.
    const std::vector<uint8_t>& ref = subtract_ || fill_.empty() ? entry_ : fill_;
    for (int yy = a.top; yy <= a.bottom; ++yy) {
        // f is offset by r - X so that f[xx] is footprint column r + (xx - X) of the row belonging
        // to yy.
        const uint8_t* f = tables_.footprint.data() + size_t(r + yy - Y) * kMaskFootprintSide + size_t(r - X);
        uint8_t* m = mask_.data() + size_t(yy) * size_t(width_);
        const uint8_t* rr = ref.data() + size_t(yy) * size_t(width_);
        for (int xx = a.left; xx <= a.right; ++xx) {
            const uint8_t b = f[xx];
            // The fill blend runs on every cell of the square, weight 0 included, while add and
            // subtract skip weight 0. Each branch inlines the arithmetic of MaskPaintFill,
            // MaskPaintSubtract and MaskPaintAdd.
            if (fill) {
                const int take = b == 255 ? rr[xx] : pt.P(b + 1)[rr[xx]];
                const int v = take + pt.P(255 - b)[m[xx]];
                m[xx] = uint8_t(v > 255 ? 255 : v);
            } else if (!b) {
                continue;
            } else if (subtract_) {
                const int v = int(pt.P(255 - b)[m[xx]]) - int(b);
                m[xx] = uint8_t(v < 0 ? 0 : v);
            } else {
                m[xx] = uint8_t(m[xx] + pt.P(255 - m[xx])[b]);
            }
        }
    }
    return a;
}

bool MaskBrush::Undo() {
    std::lock_guard g(lock_);
    if (!undo_available_) return false;
    // Undo swaps the mask and the undo copy, so a second Undo restores the stroke. The buffers
    // themselves are exchanged, so earlier mask_.data() pointers now point into undo_.
    mask_.swap(undo_);
    return true;
}

bool MaskBrush::undo_available() const {
    std::lock_guard g(lock_);
    return undo_available_;
}

void MaskBrush::Clear() {
    std::lock_guard g(lock_);
    if (kind_ == MaskBrushKind::kEditor) {
        // The swap moves the old mask into the undo copy without copying; the fill then clears the
        // other buffer.
        mask_.swap(undo_);
        std::fill(mask_.begin(), mask_.end(), uint8_t(0));
    } else {
        std::copy(mask_.begin(), mask_.end(), undo_.begin());
        std::copy(entry_.begin(), entry_.end(), mask_.begin());
    }
    undo_available_ = true;
}

void MaskBrush::Invert() {
    std::lock_guard g(lock_);
    std::copy(mask_.begin(), mask_.end(), undo_.begin());
    for (uint8_t& v : mask_) v = uint8_t(255 - v);
    undo_available_ = true;
}

void MaskBrush::Fill() {
    std::lock_guard g(lock_);
    // Without a Fill-Mask nothing happens, and the undo copy and undo_available_ keep their state.
    if (fill_.empty()) return;
    std::copy(mask_.begin(), mask_.end(), undo_.begin());
    std::copy(fill_.begin(), fill_.end(), mask_.begin());
    undo_available_ = true;
}

void MaskBrush::Reset() {
    std::lock_guard g(lock_);
    // Neither the undo copy nor undo_available_ changes, so Ctrl+Z after Reset brings back the
    // state saved before the last stroke or operation.
    std::copy(entry_.begin(), entry_.end(), mask_.begin());
}

void MaskBrush::RestoreEntry() {
    std::lock_guard g(lock_);
    std::copy(entry_.begin(), entry_.end(), mask_.begin());
}

void MaskBrush::DrawMask(DisplayImage& display, bool opaque, bool show_fill) const {
    std::lock_guard g(lock_);
    const int cols = std::min(view_.columns, display.columns());
    const int rows = std::min(view_.rows, display.rows());
    if (cols <= 0 || rows <= 0) return;
    const std::vector<uint8_t>& plane = show_fill && !fill_.empty() ? fill_ : mask_;
    const bool gray = kind_ == MaskBrushKind::kFill;
    const uint8_t* G = FillDisplayGrayTable().data();
    const int32_t* ci = view_.column_index.data();
    const int left = view_.visible_left, top = view_.visible_top, w = width_, h = height_;
#pragma omp parallel for schedule(static)
    for (int r = 0; r < rows; ++r) {
        // Picture coordinates are clamped into the picture rather than skipped.
        const int Y = std::clamp(view_.row_index[size_t(r)] + top, 0, h - 1);
        const uint8_t* m = plane.data() + size_t(Y) * size_t(w);
        uint8_t* d = display.Row(r);
        for (int c = 0; c < cols; ++c, d += 3) {
            const uint8_t v = m[std::clamp(ci[c] + left, 0, w - 1)];
            if (opaque) {
                d[0] = d[1] = d[2] = v;
                continue;
            }
            // The gray is computed from all three original bytes before byte 2 is overwritten with
            // the mask value.
            if (gray) d[0] = d[1] = G[int(d[0]) + int(d[1]) + int(d[2])];
            d[2] = v;
        }
    }
}

void MaskBrush::DrawOutline(DisplayImage& display, int x, int y) const {
    std::lock_guard g(lock_);
    // The outline cells are 255: each one inverts and halves what it covers.
    DrawOutlineTable(display, view_, tables_.outline.data(), kMaskFootprintSide, tables_.size, x, y);
}

void MaskBrush::WithMask(const std::function<void(const uint8_t*)>& fn) const {
    // fn runs under lock_, so it must not call any method of this brush that takes the lock.
    std::lock_guard g(lock_);
    fn(mask_.data());
}

}  // namespace pv::masks
