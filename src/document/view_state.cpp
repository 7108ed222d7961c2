/*
 * Computes how the picture is sampled onto the screen and fills the 8-bit display bitmap from it.
 * Zooms are in units where 10,000 is one source pixel per display pixel. ComputeView turns a zoom,
 * a centre and a display size into a ViewState whose per-column and per-row tables give source
 * indices and byte offsets relative to the visible corner. RebuildDisplay and RebuildDisplay8 then
 * copy through those tables into a DisplayImage, and return false instead of throwing when the
 * view does not match the source or the bitmap is too small. DisplayRebuilder runs the rebuild, an
 * optional hook and the draw target in order, reporting ErrorTagString failures instead of letting
 * them escape.
 */
#include "document/view_state.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>

#include "document/display_colour.h"
#include "platform/sys/checked_size.h"
#include "platform/sys/error_tag.h"

namespace pv::inline document {

// ---- tables --------------------------------------------------------------------

void ViewState::AllocateTables(int max_columns, int max_rows) {
    // The max(1) means a zero or negative request still yields tables of kViewTableSpare + 1
    // entries.
    const size_t cols = size_t(std::max(1, max_columns)) + kViewTableSpare;
    const size_t rows = size_t(std::max(1, max_rows)) + kViewTableSpare;
    // Both allocation failures become Tag::Allocation. The column tables are filled first, so a
    // failure in the row tables leaves the columns already resized.
    try {
        column_offsets.assign(cols, 0);
        column_index.assign(cols, 0);
    } catch (const std::bad_alloc&) {
        throw ErrorTag(Tag::Allocation);
    } catch (const std::length_error&) {
        throw ErrorTag(Tag::Allocation);
    }
    try {
        row_offsets.assign(rows, 0);
        row_index.assign(rows, 0);
    } catch (const std::bad_alloc&) {
        throw ErrorTag(Tag::Allocation);
    } catch (const std::length_error&) {
        throw ErrorTag(Tag::Allocation);
    }
}

// ---- opening view ----------------------------------------------------------

FittedSize ComputeFittedSize(int screen_width, int screen_height, int image_width, int image_height) {
    FittedSize f;
    if (image_width <= 0 || image_height <= 0) return f;
    const int64_t w = image_width, h = image_height;
    // The fit box is 7/8 of the screen width and 85 % of its height. A 4000×3000 picture on a
    // 1920×1080 screen is capped to width 1680 (height 1260), which is above 918, so it becomes
    // 1224×918.
    const int64_t fit_w = std::max<int64_t>(1, int64_t(screen_width) * 7 / 8);
    const int64_t fit_h = std::max<int64_t>(1, int64_t(screen_height) * 85 / 100);
    int64_t fw = w, fh = h;
    if (fw > fit_w || fh > fit_h) {
        if (fw > fit_w) {
            fw = fit_w;
            fh = fw * h / w;
        }
        if (fh > fit_h) {
            fh = fit_h;
            fw = w * fh / h;
        }
    }
    // A very long, thin picture would otherwise round to nothing.
    f.width = int(std::max<int64_t>(1, fw));
    f.height = int(std::max<int64_t>(1, fh));
    return f;
}

double ComputeInitialZoom(const FittedSize& fitted, int image_width, int image_height, int max_width,
                          int max_height) {
    if (image_width <= 0 || image_height <= 0) return 1.0;
    const double w = image_width, h = image_height;
    double zoom;
    // When the picture fits the height or is narrower than max_width, the zoom comes from the
    // fitted width, or from max_width when the picture is wider. Otherwise the height sets the
    // zoom, lowered further when the zoomed width would pass max_width.
    if (max_height >= image_height || image_width < max_width) {
        zoom = max_width >= image_width ? double(fitted.width) / w : double(max_width) / w;
    } else {
        zoom = double(max_height) / h;
        if (w * zoom > double(max_width)) zoom = double(max_width) / w;
    }
    return zoom;
}

InitialView ComputeInitialView(int screen_width, int screen_height, int image_width, int image_height,
                               int max_width, int max_height) {
    InitialView v;
    v.fitted = ComputeFittedSize(screen_width, screen_height, image_width, image_height);
    v.zoom = ComputeInitialZoom(v.fitted, image_width, image_height, max_width, max_height);
    return v;
}

// ---- view changes ----------------------------------------------------------

int ZoomSliderPosition(int zoom) {
    // The largest position whose zoom (p^2 x 25 + 500, exact) is not above
    // this one: every position maps back to itself, zooms below 5 % give 0
    // and zooms above the last position give the last.
    if (zoom <= 500) return kZoomSliderMin;
    // The square root only estimates; the two loops correct rounding. Zoom 10,000 gives sqrt(380)
    // ≈ 19.5, so 19, since 19²·25 + 500 = 9,525 ≤ 10,000 < 20²·25 + 500 = 10,500.
    int p = int(std::sqrt((double(zoom) - 500.0) / 25.0));
    p = std::clamp(p, kZoomSliderMin, kZoomSliderMax);
    while (p > kZoomSliderMin && int64_t(p) * p * 25 + 500 > zoom) --p;
    while (p < kZoomSliderMax && int64_t(p + 1) * (p + 1) * 25 + 500 <= zoom) ++p;
    return p;
}

namespace {

// First visible source pixel and last one, along one axis.
struct Span {
    int64_t first;
    int64_t last;
};

Span VisibleSpan(int64_t centre, int64_t display, int64_t zoom, int64_t size) {
    // display·5000/zoom is half the display in source pixels, and an odd display size moves one
    // pixel further left. With centre 500, display 200 and zoom 10,000, first is 400, extent 199
    // and last 599. A span running past the picture is shifted back to end on its last pixel.
    int64_t first = centre - display * 5000 / zoom - (display & 1);
    if (first < 0) first = 0;
    const int64_t extent = (display * 10000 - 10000) / zoom;
    int64_t last = first + extent;
    if (last >= size) {
        first = std::max<int64_t>(0, size - 1 - extent);
        last = size - 1;
    }
    return {first, last};
}

// Source pixels per display pixel in 1/256 units: 10,000 / zoom in 24.8 fixed point.
int64_t SampleStep(int64_t zoom) { return (10000 / zoom) * 256 + (10000 % zoom) * 256 / zoom; }

}  // namespace

ViewResult ComputeView(const ViewRequest& req, ViewState& st) {
    ViewResult res;
    const int64_t w = std::max(1, req.image_width);
    const int64_t h = std::max(1, req.image_height);
    const int64_t max_w = std::max(1, req.max_display_width);
    const int64_t max_h = std::max(1, req.max_display_height);

    // At least 1, because VisibleSpan and SampleStep divide by it.
    int64_t z = std::max(1, req.zoom);
    // With clamp_zoom, the zoom may not exceed the fitted zoom, and the result says it was
    // lowered.
    if (req.clamp_zoom && req.fitted_zoom * 10000.0 < double(z)) {
        z = std::max<int64_t>(1, int64_t(req.fitted_zoom * 10000.0));
        res.zoom_clamped = true;
    }

    const int64_t zoomed_w = z * w / 10000;
    const int64_t zoomed_h = z * h / 10000;
    int64_t dw = req.display_width, dh = req.display_height;
    // A negative size asks for one to be derived: the client area when fitting to the window, else
    // the zoomed picture capped by the largest display area.
    if (dw < 0 || dh < 0) {
        if (req.fit_to_window) {
            dw = req.client_width;
            dh = req.client_height;
        } else {
            dw = std::min(zoomed_w, max_w);
            dh = std::min(zoomed_h, max_h);
        }
    }
    // Any size, given or derived, stays within the picture at this zoom (wider
    // would sample past the row ends) and within the largest display area (the
    // size of the tables and of the display bitmap), and shows at least a pixel.
    dw = std::clamp<int64_t>(dw, 1, std::max<int64_t>(1, std::min(zoomed_w, max_w)));
    dh = std::clamp<int64_t>(dh, 1, std::max<int64_t>(1, std::min(zoomed_h, max_h)));

    res.image_larger_than_view = dh < zoomed_h || dw < zoomed_w;

    const Span cols = VisibleSpan(req.centre_x, dw, z, w);
    const Span rows = VisibleSpan(req.centre_y, dh, z, h);

    // Tables grow to at least the largest display area, keeping a larger existing size. The spare
    // is subtracted because AllocateTables adds it back.
    if (st.TableColumns() < dw || st.TableRows() < dh)
        st.AllocateTables(int(std::max<int64_t>(max_w, st.TableColumns() - kViewTableSpare)),
                          int(std::max<int64_t>(max_h, st.TableRows() - kViewTableSpare)));

    st.image_width = int(w);
    st.image_height = int(h);
    st.work_stride = Stride16(uint64_t(w));
    st.display_columns = int(dw);
    st.display_rows = int(dh);
    st.display_stride = Stride8(uint64_t(dw));
    st.visible_left = int(cols.first);
    st.visible_top = int(rows.first);

    const int64_t step = SampleStep(z);
    // Rows use the same step as columns, so display pixels stay square.
    st.column_step = int(std::min<int64_t>(step, INT32_MAX));
    st.row_step = st.column_step;

    // The last source column and row a display pixel may reach; the clamps
    // above already keep the tables inside, this only makes it certain.
    const int64_t col_limit = w - 1 - cols.first;
    const int64_t row_limit = h - 1 - rows.first;
    int64_t l = 0;
    // The index is the integer part of the fixed-point position. The offset is that index times 6,
    // the bytes of one 16-bit three-channel pixel.
    for (int64_t i = 0; i < dw; ++i, l += step) {
        const int64_t idx = std::min(l >> 8, col_limit);
        st.column_index[size_t(i)] = int32_t(idx);
        st.column_offsets[size_t(i)] = uint32_t(idx * 6);
    }
    l = 0;
    for (int64_t i = 0; i < dh; ++i, l += step) {
        const int64_t idx = std::min(l >> 8, row_limit);
        st.row_index[size_t(i)] = int32_t(idx);
        // Row offsets use the 16-bit stride, so they only suit a source with work_stride.
        st.row_offsets[size_t(i)] = uint64_t(idx) * st.work_stride;
    }
    // Byte offset of the visible corner; every table offset is added to it.
    st.origin_offset = uint64_t(rows.first) * st.work_stride + uint64_t(cols.first) * 6;

    res.zoom = int(z);
    res.zoom_factor = double(z) / 10000.0;
    res.display_width = int(dw);
    res.display_height = int(dh);
    res.visible_left = int(cols.first);
    res.visible_right = int(cols.last);
    res.visible_top = int(rows.first);
    res.visible_bottom = int(rows.last);
    res.slider_position = ZoomSliderPosition(int(z));
    return res;
}

// ---- display bitmap ----------------------------------------------------------

uint64_t DisplayImage::BytesForScreen(int screen_width, int screen_height) {
    // The row is rounded down to a multiple of 4 bytes; a screen no larger than the fixed margins
    // gives 0 bytes.
    const int64_t row = int64_t(screen_width) * 3 - 237;
    const int64_t rows = int64_t(screen_height) - 98;
    if (row <= 0 || rows <= 0) return 0;
    return uint64_t(row & ~int64_t(3)) * uint64_t(rows);
}

void DisplayImage::Allocate(uint64_t bytes) {
    buf_.Allocate(bytes, ErrorTag(Tag::Allocation));
    // The shape is cleared, so SetShape must follow before the bitmap is read.
    columns_ = rows_ = 0;
    stride_ = 0;
}

void DisplayImage::AllocateFor(int columns, int rows) {
    // CheckedMul gives no value on overflow, which is treated as an allocation failure.
    auto bytes = CheckedMul(Stride8(uint64_t(std::max(0, columns))), uint64_t(std::max(0, rows)));
    if (!bytes) throw ErrorTag(Tag::Allocation);
    Allocate(*bytes);
}

void DisplayImage::Release() {
    buf_.Release();
    columns_ = rows_ = 0;
    stride_ = 0;
}

bool DisplayImage::Fits(int columns, int rows) const {
    if (columns < 0 || rows < 0) return false;
    auto bytes = CheckedMul(Stride8(uint64_t(columns)), uint64_t(rows));
    // Negative sizes or an overflowing product never fit.
    return bytes && *bytes <= buf_.size();
}

void DisplayImage::SetShape(int columns, int rows) {
    // The flag is cleared on each reshape, so it only ever describes the last fill.
    colour_applied_ = false;
    columns_ = columns;
    rows_ = rows;
    stride_ = Stride8(uint64_t(columns));
}

namespace {

// Below this many display pixels waking the other threads costs more than the copy.
constexpr int64_t kParallelPixels = 1 << 16;

// The view's tables cover its display size, and the last display pixel's
// source lies inside a buffer of `bytes`.
bool ViewFits(const ViewState& v, uint64_t bytes) {
    if (v.display_columns <= 0 || v.display_rows <= 0) return false;
    if (v.TableColumns() < v.display_columns || v.TableRows() < v.display_rows) return false;
    // The end byte of the last display pixel's source: if it fits, every earlier table entry fits
    // too, since the offsets only increase.
    const uint64_t last = v.origin_offset + v.row_offsets[size_t(v.display_rows - 1)] +
                          v.column_offsets[size_t(v.display_columns - 1)] + 6;
    return last <= bytes;
}

}  // namespace

bool RebuildDisplay(const WorkImage& src, const ViewState& view, DisplayImage& dst) {
    return RebuildDisplay(src, view, dst, nullptr);
}

bool RebuildDisplay(const WorkImage& src, const ViewState& view, DisplayImage& dst,
                    const DisplayColourTransform* colour) {
    // An identity transform counts as none, so SetColourApplied reports false for it.
    if (colour && colour->Identity()) colour = nullptr;
    // A view computed for another size or stride would address wrong bytes, so it is refused.
    if (src.empty() || src.width() != view.image_width || src.height() != view.image_height ||
        src.Stride() != view.work_stride)
        return false;
    if (!ViewFits(view, src.Bytes())) return false;
    const int cols = view.display_columns, rows = view.display_rows;
    if (!dst.Fits(cols, rows)) return false;
    dst.SetShape(cols, rows);

    const uint8_t* origin = src.Bytes8() + view.origin_offset;
    const uint32_t* col_off = view.column_offsets.data();
    const uint64_t* row_off = view.row_offsets.data();
    // The bytes between the pixels and the stride are zeroed on every row.
    const size_t pad = size_t(dst.stride()) - size_t(cols) * 3;
    uint8_t* const base = dst.data();
    const uint64_t stride = dst.stride();

#pragma omp parallel for schedule(static) if (int64_t(rows) * cols >= kParallelPixels)
    for (int r = 0; r < rows; ++r) {
        const uint8_t* s = origin + row_off[r];
        uint8_t* d = base + uint64_t(r) * stride;
        for (int c = 0; c < cols; ++c) {
            const uint16_t* p = reinterpret_cast<const uint16_t*>(s + col_off[c]);
            // Each 16-bit channel keeps its high byte.
            d[0] = uint8_t(p[0] >> 8);
            d[1] = uint8_t(p[1] >> 8);
            d[2] = uint8_t(p[2] >> 8);
            d += 3;
        }
        for (size_t k = 0; k < pad; ++k) d[k] = 0;
        // The row just written is still in the first-level cache.
        if (colour) {
            uint8_t* row = base + uint64_t(r) * stride;
            // Transformed in place, one row at a time.
            colour->ApplyPixels(row, row, cols);
        }
    }
    dst.SetColourApplied(colour != nullptr);
    return true;
}

bool RebuildDisplay8(const uint8_t* src, int width, int height, uint64_t stride, const ViewState& view,
                     DisplayImage& dst) {
    if (!src || width != view.image_width || height != view.image_height || width <= 0 || height <= 0)
        return false;
    // A stride below the packed row width would make rows overlap.
    if (stride < Stride8(uint64_t(width))) return false;
    const int cols = view.display_columns, rows = view.display_rows;
    if (cols <= 0 || rows <= 0 || view.TableColumns() < cols || view.TableRows() < rows) return false;
    // Every index must land inside the buffer (the tables are relative to the
    // visible corner).
    if (int64_t(view.visible_left) + view.column_index[size_t(cols - 1)] >= width ||
        int64_t(view.visible_top) + view.row_index[size_t(rows - 1)] >= height || view.visible_left < 0 ||
        view.visible_top < 0)
        return false;
    if (!dst.Fits(cols, rows)) return false;
    dst.SetShape(cols, rows);

    // Column byte offsets in 8-bit rows are column x 3, i.e. half the 16-bit
    // offsets: a shift keeps the inner loop free of multiplications.
    const uint32_t* col_off = view.column_offsets.data();
    const int32_t* row_idx = view.row_index.data();
    const uint8_t* corner = src + uint64_t(view.visible_left) * 3;
    const uint64_t top = uint64_t(view.visible_top);
    const size_t pad = size_t(dst.stride()) - size_t(cols) * 3;
    uint8_t* const base = dst.data();
    const uint64_t dstride = dst.stride();

#pragma omp parallel for schedule(static) if (int64_t(rows) * cols >= kParallelPixels)
    for (int r = 0; r < rows; ++r) {
        // The row uses row_index times the 8-bit stride, because row_offsets assume the 16-bit
        // stride.
        const uint8_t* s = corner + (top + uint64_t(row_idx[r])) * stride;
        uint8_t* d = base + uint64_t(r) * dstride;
        for (int c = 0; c < cols; ++c) {
            const uint8_t* p = s + (col_off[c] >> 1);
            d[0] = p[0];
            d[1] = p[1];
            d[2] = p[2];
            d += 3;
        }
        for (size_t k = 0; k < pad; ++k) d[k] = 0;
    }
    // No colour transform runs here; SetShape has already marked the colour as not applied.
    return true;
}

bool RebuildDisplay8(const WorkImage8& src, const ViewState& view, DisplayImage& dst) {
    if (src.empty()) return false;
    return RebuildDisplay8(src.Data(), src.width(), src.height(), src.Stride(), view, dst);
}

// ---- rebuild sequence ----------------------------------------------------------

void DisplayRebuilder::SetDisplayHook(DisplayHook hook, bool exclusive) {
    hook_ = std::move(hook);
    // An empty hook is never exclusive.
    exclusive_ = hook_ ? exclusive : false;
}

void DisplayRebuilder::CallHook() {
    // A copy: the hook may remove or replace itself while it runs.
    DisplayHook hook = hook_;
    if (hook) hook();
}

void DisplayRebuilder::ShowNewView(const WorkImage& src, const ViewState& view, DisplayImage& dst) {
    try {
        // An exclusive hook replaces both the rebuild and the draw.
        if (HookExclusive()) {
            CallHook();
            return;
        }
        RebuildDisplay(src, view, dst, colour_);
        if (hook_) CallHook();
        if (target_.draw) target_.draw(dst);
    } catch (const ErrorTagString& e) {
        ReportError(e);
    }
}

void DisplayRebuilder::Rebuild(const WorkImage& src, const ViewState& view, DisplayImage& dst, bool no_draw) {
    try {
        // With an exclusive hook, it runs and the target is flushed before the rebuild; the hook
        // is called once more after the rebuild.
        if (HookExclusive()) {
            CallHook();
            if (target_.flush) target_.flush();
        }
        // An exclusive hook fills the display its own way: its pixels are
        // passed through the transform when drawn.
        RebuildDisplay(src, view, dst, HookExclusive() ? nullptr : colour_);
        if (hook_) CallHook();
        // no_draw skips both the draw and the end of the batch.
        if (!no_draw) {
            if (target_.draw) target_.draw(dst);
            if (target_.end_batch) target_.end_batch();
        }
    } catch (const ErrorTagString& e) {
        ReportError(e);
    }
}

}  // namespace pv::document
