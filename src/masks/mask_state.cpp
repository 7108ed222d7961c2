/*
 * Keeps one weight byte per picture pixel as the image mask and derives two planes from it: a
 * selection plane for the visible view, which is drawn over the display and limits previews, and a
 * mask over the whole picture, which is used to commit the mask or to apply an adjustment. SetView
 * must run first. It samples the picture's high bytes at the view's pixels into view_rgb_ and
 * features_, and until it succeeds with a valid view the view methods return at once.
 * ComputeViewSelection passes each feature through tables_, combines it with the image mask byte
 * under it and feathers the plane; DrawOverlay and LimitPreview then read that plane. Clear and
 * Invert keep the prior mask in previous_mask_, and the free functions at the end mix pictures by
 * a mask, export it as a bitmap block and build it back from a picture.
 */
#include "masks/mask_state.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "adjust/gray_balance.h"
#include "document/product_tables.h"
#include "filters/box_blur.h"
#include "masks/blend.h"
#include "platform/sys/checked_size.h"
#include "platform/sys/error_tag.h"

namespace pv::inline masks {

namespace {

// Resizes v to n copies of fill and turns std::bad_alloc into ErrorTag(Tag::Allocation, "mask"),
// so every buffer in this file fails the same way.
template <typename T>
void Allocate(std::vector<T>& v, uint64_t n, T fill = T{}) {
    try {
        v.assign(size_t(n), fill);
    } catch (const std::bad_alloc&) {
        throw ErrorTag(Tag::Allocation, "mask");
    }
}

// Mask planes are blurred in place with the shared box blur, which caps the
// radius against the plane's own size.
void Blur(uint8_t* plane, int w, int h, int r) {
    if (r > 0) BoxBlur(r, plane, plane, w, h);
}

// A soft feather runs the box blur twice with the same radius, which gives a wider and smoother
// falloff than one pass.
void BlurTimes(uint8_t* plane, int w, int h, int r, bool soft) {
    Blur(plane, w, h, r);
    if (soft) Blur(plane, w, h, r);
}

}  // namespace

// With no gamma the plane is only feathered. Otherwise `work` holds a feathered copy and the gamma
// decides how it returns to `plane`: vignettes multiply a lightly blurred plane by it, while form
// fits threshold it and feather the hard result again.
void FinishMaskPlane(uint8_t* plane, uint8_t* work, int width, int height, const MaskFinish& f) {
    if (f.feather <= 0 || !plane || width <= 0 || height <= 0) return;
    const size_t n = size_t(width) * size_t(height);
    if (f.gamma == 0) {
        BlurTimes(plane, width, height, f.feather, f.soft);
        return;
    }
    // `work` must hold at least width x height bytes; it keeps the strongly blurred copy while
    // `plane` is reused for the second result.
    std::memcpy(work, plane, n);
    BlurTimes(work, width, height, f.feather, f.soft);
    if (f.vignettes) {
        // The product of the lightly and the strongly blurred selection.
        Blur(plane, width, height, f.gamma_blur / 10 + 2);
        const ProductTables& pt = SharedProductTables();
        const ptrdiff_t count = ptrdiff_t(n);
#pragma omp parallel for schedule(static)
        // Each output is the product-table entry of the lightly blurred byte and the feathered
        // byte, so a pixel stays high only where both are high.
        for (ptrdiff_t i = 0; i < count; ++i) plane[i] = pt.P(plane[i])[work[i]];
    } else {
        // Form fits: where the feathered selection reaches a third of the
        // gamma, compared exactly (work >= g / 3 in integers would let 766
        // and 767 still select a byte of 255).
        const ptrdiff_t count = ptrdiff_t(n);
#pragma omp parallel for schedule(static)
        // Example with gamma 300: a feathered 100 gives 300 >= 300 and is selected, while 99 gives
        // 297 and is not.
        for (ptrdiff_t i = 0; i < count; ++i) plane[i] = int(work[i]) * 3 >= f.gamma ? 255 : 0;
        // The hard 0/255 edge is feathered again with the same radius and softness.
        BlurTimes(plane, width, height, f.feather, f.soft);
    }
}

// The truncated diagonal is capped so that a tenth of it is at most half of each side. For 800 x
// 600 the diagonal 1000 stays; for 100 x 10 the diagonal 100 is cut by the height to 10 * 5 = 50.
int VignetteMaximum(int width, int height) {
    const float diag = std::sqrt(float(width) * float(width) + float(height) * float(height));
    int g = int(diag);
    if (g / 10 > width / 2) g = 10 * (width / 2);
    if (g / 10 > height / 2) g = 10 * (height / 2);
    return g;
}

// Without Fine Feather, 600 x 400 gives (400 - 2) / 4 = 99, and any side below 6 gives 0, the max
// keeping the result from going negative.
int FeatherMaximum(int width, int height, bool fine) {
    if (fine) return 25;
    return std::max(0, (std::min(width, height) - 2) / 4);
}

// vignette_max_ is computed in the initializer list, before the size check. Both planes start at 0
// (nothing selected), and tables_ is built from the default params.
MaskState::MaskState(MaskTool t, int width, int height)
    : tool(t), width_(width), height_(height), vignette_max_(VignetteMaximum(width, height)) {
    if (!ImageSizeAcceptable(width, height)) throw ErrorTag(Tag::Allocation, "mask size");
    const uint64_t n = uint64_t(width) * uint64_t(height);
    Allocate(image_mask_, n);
    Allocate(previous_mask_, n);
    RebuildTables();
}

void MaskState::RebuildTables() { BuildSelectionTables(params, tables_); }

// A view whose picture size differs from the mask, or whose index tables are shorter than its
// display size, sets view_cols_ to 0, and every view method then returns early.
void MaskState::SetView(const WorkImage& work, const ViewState& view) {
    const int cols = view.display_columns, rows = view.display_rows;
    if (work.width() != width_ || work.height() != height_ || cols <= 0 || rows <= 0 ||
        int(view.column_index.size()) < cols || int(view.row_index.size()) < rows) {
        view_cols_ = view_rows_ = 0;
        return;
    }
    const uint64_t n = uint64_t(cols) * uint64_t(rows);
    Allocate(view_col_, uint64_t(cols));
    Allocate(view_row_, uint64_t(rows));
    // Each display column and row is moved by the visible offset and clamped into the picture, so
    // a view reaching past an edge repeats the edge pixel.
    for (int c = 0; c < cols; ++c)
        view_col_[size_t(c)] = std::clamp(view.column_index[size_t(c)] + view.visible_left, 0, width_ - 1);
    for (int r = 0; r < rows; ++r)
        view_row_[size_t(r)] = std::clamp(view.row_index[size_t(r)] + view.visible_top, 0, height_ - 1);
    // Three planes of cols x rows: the features, the selection and the scratch plane that
    // FinishMaskPlane needs.
    Allocate(features_, n);
    Allocate(view_sel_, n);
    Allocate(view_work_, n);
    // The view size is recorded only after every buffer has been given its new size.
    view_cols_ = cols;
    view_rows_ = rows;
    // column_step counts picture pixels per view pixel in 1/256 units; ViewFinish shrinks the
    // feather when it exceeds 256.
    view_step_ = std::max(1, view.column_step);
    view_rgb_.resize(size_t(n));
#pragma omp parallel for schedule(static)
    for (int r = 0; r < rows; ++r) {
        const uint16_t* src = work.Row(view_row_[size_t(r)]);
        for (int c = 0; c < cols; ++c) {
            const uint16_t* p = src + 3 * size_t(view_col_[size_t(c)]);
            // Samples are stored blue, green, red, so p[2] is red; only the high byte of each
            // 16-bit sample is kept.
            view_rgb_[size_t(r) * size_t(cols) + size_t(c)] = {uint8_t(p[2] >> 8), uint8_t(p[1] >> 8),
                                                                uint8_t(p[0] >> 8)};
        }
    }
    features_method_ = params.method;
    // Features are computed once per view; later selections reuse them unless params.method
    // changes.
    ComputeFeatures();
}

void MaskState::ComputeFeatures() {
    const SelectionMethod m = params.method;
    const ptrdiff_t count = ptrdiff_t(view_rgb_.size());
#pragma omp parallel for schedule(static)
    for (ptrdiff_t i = 0; i < count; ++i)
        features_[size_t(i)] = Features(m, view_rgb_[size_t(i)][0], view_rgb_[size_t(i)][1], view_rgb_[size_t(i)][2]);
    features_method_ = m;
}

// A view step of 512 (two picture pixels per view pixel) gives scale 0.5. Feather 20 becomes 10
// and gamma 300 gives a vignette radius from 150, while the form-fit threshold still compares
// against 300. Views at full size or larger keep the picture values.
MaskFinish MaskState::ViewFinish() const {
    MaskFinish f;
    // A reduced view counts the blur in view pixels; the form-fit threshold
    // keeps the gamma as it is.
    const double scale = view_step_ > 256 ? 256.0 / double(view_step_) : 1.0;
    f.feather = int(double(feather) * scale);
    f.gamma_blur = int(double(gamma) * scale);
    f.gamma = gamma;
    f.soft = soft_feather;
    f.vignettes = gamma_vignettes;
    return f;
}

void MaskState::ComputeViewSelection() {
    if (view_cols_ <= 0) return;
    // Features depend only on the method, so they are rebuilt here just when it changed since
    // SetView; other parameter changes act through tables_.
    if (features_method_ != params.method) ComputeFeatures();
    const int cols = view_cols_;
    // Rows are independent: the update of a 1600 x 1000 view is split over
    // the cores.
#pragma omp parallel for schedule(static)
    for (int r = 0; r < view_rows_; ++r) {
        // This is the image mask row under the view row; view_col_ then picks the column, so the
        // mask is sampled, not averaged.
        const uint8_t* base = image_mask_.data() + size_t(view_row_[size_t(r)]) * size_t(width_);
        const PixelFeatures* f = features_.data() + size_t(r) * size_t(cols);
        uint8_t* out = view_sel_.data() + size_t(r) * size_t(cols);
        // CombineSelection merges the stored mask byte with the fresh selection value, the add
        // flag deciding how.
        for (int c = 0; c < cols; ++c)
            out[c] = CombineSelection(base[view_col_[size_t(c)]], SelectionValue(tables_, f[c]), add);
    }
    // Feathering runs on the whole view plane after all rows are done, because the blur reads
    // neighbouring rows.
    FinishMaskPlane(view_sel_.data(), view_work_.data(), cols, view_rows_, ViewFinish());
}

// Only the part of the view that fits the display is drawn.
void MaskState::DrawOverlay(DisplayImage& display) const {
    if (!show_mask || view_cols_ <= 0) return;
    const int cols = std::min(view_cols_, display.columns());
    const int rows = std::min(view_rows_, display.rows());
    const ProductTables& pt = SharedProductTables();
#pragma omp parallel for schedule(static)
    for (int r = 0; r < rows; ++r) {
        uint8_t* d = display.Row(r);
        const uint8_t* m = view_sel_.data() + size_t(r) * size_t(view_cols_);
        if (opaque) {
            for (int c = 0; c < cols; ++c, d += 3) d[0] = d[1] = d[2] = m[c];
        } else {
            for (int c = 0; c < cols; ++c, d += 3) {
                const uint8_t s = m[c];
                // q scales each byte by the unselected share; as the header describes, s = 0
                // leaves each byte at half brightness and s = 255 gives white.
                const uint8_t* q = pt.P(255 - s);
                d[0] = uint8_t(s + (q[d[0]] >> 1));
                d[1] = uint8_t(s + (q[d[1]] >> 1));
                d[2] = uint8_t(s + (q[d[2]] >> 1));
            }
        }
    }
}

// The area is clipped to the smallest of the view and both display images, so no row is indexed
// past its end.
void MaskState::LimitPreview(const DisplayImage& base, DisplayImage& shown) const {
    if (view_cols_ <= 0) return;
    const int cols = std::min({view_cols_, base.columns(), shown.columns()});
    const int rows = std::min({view_rows_, base.rows(), shown.rows()});
#pragma omp parallel for schedule(static)
    for (int r = 0; r < rows; ++r) {
        const uint8_t* o = base.Row(r);
        uint8_t* d = shown.Row(r);
        const uint8_t* m = view_sel_.data() + size_t(r) * size_t(view_cols_);
        for (int c = 0; c < cols; ++c, o += 3, d += 3) {
            const uint32_t w = m[c];
            d[0] = BlendWeighted8(o[0], d[0], w);
            d[1] = BlendWeighted8(o[1], d[1], w);
            d[2] = BlendWeighted8(o[2], d[2], w);
        }
    }
}

// Swapping first keeps the old mask as previous_mask_ without a copy.
void MaskState::Clear() {
    image_mask_.swap(previous_mask_);
    std::fill(image_mask_.begin(), image_mask_.end(), uint8_t(0));
}

// The mask is copied rather than swapped, because the inverted values are computed from the
// current mask.
void MaskState::Invert() {
    previous_mask_ = image_mask_;
    for (uint8_t& v : image_mask_) v = uint8_t(255 - v);
}

// Identity tables make SampleAverage return the plain average over the box. The reference is
// stored in HSL or YUV form, following the current method; tables_ changes only when RebuildTables
// runs.
std::array<int, 3> MaskState::ReferenceFromClick(const WorkImage& work, int column, int row) {
    std::array<std::array<uint8_t, 256>, 3> identity;
    for (auto& t : identity)
        for (int i = 0; i < 256; ++i) t[size_t(i)] = uint8_t(i);
    // A sample_box of 0 or less is treated as 1.
    const SampleBox box = GraySampleBox(column, row, std::max(1, params.sample_box), work.width(), work.height());
    const std::array<int, 3> rgb = SampleAverage(work, box, identity);
    params.reference = params.method == SelectionMethod::kHsl ? HslReference(rgb[0], rgb[1], rgb[2])
                                                              : YuvReference(rgb[0], rgb[1], rgb[2]);
    return rgb;
}

// Computes the selection straight from the 16-bit picture's high bytes rather than from the view
// buffers, so every pixel uses its own features. The feather runs at picture scale with gamma_blur
// equal to gamma. Throws when the picture size differs from the mask.
std::vector<uint8_t> MaskState::FullResolutionMask(const WorkImage& work) const {
    if (work.width() != width_ || work.height() != height_)
        throw ErrorTag(Tag::Allocation, "mask size differs from the picture");
    std::vector<uint8_t> out, scratch;
    Allocate(out, uint64_t(width_) * uint64_t(height_));
    const SelectionMethod m = params.method;
    const SelectionTables& t = tables_;
    const int w = width_;
#pragma omp parallel for schedule(static)
    for (int y = 0; y < height_; ++y) {
        const uint16_t* p = work.Row(y);
        const uint8_t* base = image_mask_.data() + size_t(y) * size_t(w);
        uint8_t* o = out.data() + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x, p += 3)
            o[x] = CombineSelection(base[x], SelectionValue(t, Features(m, p[2] >> 8, p[1] >> 8, p[0] >> 8)), add);
    }
    if (feather > 0) {
        // The scratch plane is allocated only when there is a feather to apply.
        Allocate(scratch, uint64_t(width_) * uint64_t(height_));
        MaskFinish f;
        f.feather = feather;
        f.soft = soft_feather;
        f.gamma = f.gamma_blur = gamma;
        f.vignettes = gamma_vignettes;
        FinishMaskPlane(out.data(), scratch.data(), width_, height_, f);
    }
    return out;
}

// previous_mask_ is left as it was.
void MaskState::Commit(const WorkImage& work) { image_mask_ = FullResolutionMask(work); }

// ---- the masked apply -----------------------------------------------------------

void MixByMask(WorkImage& image, const WorkImage& old, const uint8_t* mask) {
    // A null mask or pictures of different sizes leave `image` unchanged; the mask must hold width
    // x height bytes.
    if (!mask || image.width() != old.width() || image.height() != old.height()) return;
    const int w = image.width(), h = image.height();
#pragma omp parallel for schedule(static)
    for (int y = 0; y < h; ++y) {
        uint16_t* n = image.Row(y);
        const uint16_t* o = old.Row(y);
        const uint8_t* m = mask + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x, n += 3, o += 3) {
            const uint8_t c = m[x];
            // A byte of 255 keeps the adjusted sample as it is; every other byte mixes old and new
            // by MaskByteWeight, so 0 gives back the old sample.
            if (c == 255) continue;
            const uint32_t k = MaskByteWeight(c);
            n[0] = BlendWeighted(o[0], n[0], k);
            n[1] = BlendWeighted(o[1], n[1], k);
            n[2] = BlendWeighted(o[2], n[2], k);
        }
    }
}

// Does nothing when the mask or any table is null; each table is indexed by a full 16-bit sample.
void ApplyTablesMasked(WorkImage& image, const std::array<const uint16_t*, 3>& t, const uint8_t* mask) {
    if (!mask || !t[0] || !t[1] || !t[2]) return;
    const int w = image.width(), h = image.height();
    const uint16_t* tb = t[0];
    const uint16_t* tg = t[1];
    const uint16_t* tr = t[2];
#pragma omp parallel for schedule(static)
    for (int y = 0; y < h; ++y) {
        uint16_t* p = image.Row(y);
        const uint8_t* m = mask + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x, p += 3) {
            const uint8_t c = m[x];
            // A byte of 0 skips the lookup entirely and 255 writes the table result, so only
            // partial weights pay for the blend.
            if (c == 0) continue;
            const uint16_t nb = tb[p[0]], ng = tg[p[1]], nr = tr[p[2]];
            if (c == 255) {
                p[0] = nb;
                p[1] = ng;
                p[2] = nr;
                continue;
            }
            const uint32_t k = MaskByteWeight(c);
            p[0] = BlendWeighted(p[0], nb, k);
            p[1] = BlendWeighted(p[1], ng, k);
            p[2] = BlendWeighted(p[2], nr, k);
        }
    }
}

std::vector<uint8_t> MaskToDib(const uint8_t* mask, int width, int height) {
    // An empty block is returned for a null mask or a size that is not acceptable.
    if (!mask || !ImageSizeAcceptable(width, height)) return {};
    const uint64_t stride = Stride8(uint64_t(width));
    const uint64_t image = stride * uint64_t(height);
    std::vector<uint8_t> dib;
    // The zero fill leaves the padding bytes, and every header field not written below, at 0.
    Allocate(dib, 40 + image);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) dib[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    put32(0, 40);
    put32(4, uint32_t(width));
    // A positive height marks the rows as bottom-up, which is already the plane's order, so rows
    // are copied straight across.
    put32(8, uint32_t(height));
    // Planes is a 16-bit field; its high byte stays 0 from the fill.
    dib[12] = 1;   // planes
    dib[14] = 24;  // bits per pixel
    put32(16, 0);  // no compression
    // This is the padded image size: width 5 gives 15 bytes a row, padded to a stride of 16, so a
    // height of 2 stores 32 bytes.
    put32(20, uint32_t(image));
    for (int y = 0; y < height; ++y) {
        const uint8_t* m = mask + size_t(y) * size_t(width);
        uint8_t* d = dib.data() + 40 + size_t(y) * stride;
        for (int x = 0; x < width; ++x, d += 3) d[0] = d[1] = d[2] = m[x];
    }
    return dib;
}

// A shortage of memory is reported by returning false rather than by throwing.
bool MaskFromPicture(const WorkImage& picture, std::vector<uint8_t>& mask) {
    const int w = picture.width(), h = picture.height();
    try {
        mask.assign(size_t(w) * size_t(h), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
#pragma omp parallel for schedule(static)
    for (int y = 0; y < h; ++y) {
        const uint16_t* p = picture.Row(y);
        uint8_t* m = mask.data() + size_t(y) * size_t(w);
        // Weights summing to 256: equal bytes give themselves back.
        for (int x = 0; x < w; ++x, p += 3)
            m[x] = uint8_t((29u * (p[0] >> 8) + 150u * (p[1] >> 8) + 77u * (p[2] >> 8)) >> 8);
    }
    return true;
}

}  // namespace pv::masks
