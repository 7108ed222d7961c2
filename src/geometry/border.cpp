/*
 * Adds a solid border around a 16-bit picture and drives the border panel that previews it.
 * BorderSession keeps the width in preview pixels and converts it to picture pixels by the ratio
 * of picture width to preview width. RenderPreview frames the fitted preview with that border and
 * a 2-pixel guide ring. BorderPanelSession owns the fitted preview and centres the framed result
 * in the display, shrinking it when needed; Done returns a PictureChange whose apply runs
 * AddBorderImage in place.
 */
#include "geometry/border.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/sys/error_tag.h"

namespace pv::inline geometry {

void AddBorderImage(const WorkImage& src, int thickness, Rgb8 colour, WorkImage& dst, const ErrorTag& alloc_tag) {
    if (src.empty()) throw ErrorTag(Tag::Parameter, "", "There is no picture to frame.");
    if (thickness < 0) throw ErrorTag(Tag::Parameter, "", "The border width cannot be negative.");
    // The sizes are formed in 64 bits, so twice a large thickness cannot overflow before
    // CheckNewPictureSize and the casts to int.
    const int64_t nw = int64_t(src.width()) + 2 * int64_t(thickness);
    const int64_t nh = int64_t(src.height()) + 2 * int64_t(thickness);
    CheckNewPictureSize(nw, nh);
    WorkImage out;
    out.Allocate(int(nw), int(nh), alloc_tag, false);

    // One row of the colour; every border span is copied from it.
    std::vector<uint16_t> fill(size_t(nw) * 3);
    for (size_t i = 0; i < size_t(nw); ++i) {
        // Each 8-bit channel goes into the high byte with a zero low byte, so 200 becomes 51200.
        fill[3 * i] = uint16_t(colour.blue << 8);
        fill[3 * i + 1] = uint16_t(colour.green << 8);
        fill[3 * i + 2] = uint16_t(colour.red << 8);
    }
    const int t = thickness, w = src.width(), h = src.height(), rows = int(nh);
    const size_t side = size_t(t) * 6, middle = size_t(w) * 6, whole = size_t(nw) * 6;
    const uint8_t* f = reinterpret_cast<const uint8_t*>(fill.data());
#pragma omp parallel for schedule(static) if (uint64_t(nw) * uint64_t(nh) >= (1u << 16))
    for (int m = 0; m < rows; ++m) {
        uint8_t* d = reinterpret_cast<uint8_t*>(out.Row(m));
        // The first t and last t rows are all border; every other row is left border, source row m
        // - t, then right border.
        if (m < t || m >= t + h) {
            std::memcpy(d, f, whole);
            continue;
        }
        std::memcpy(d, f, side);
        std::memcpy(d + side, src.Row(m - t), middle);
        std::memcpy(d + side + middle, f, side);
    }
    // dst is assigned only after every row is written, so src and dst may be the same picture, as
    // in Done.
    dst = std::move(out);
}

FitSize BorderSession::PreviewSize(int image_width, int image_height, int window_width, int window_height) {
    return FitPictureInto(image_width, image_height, window_width - 500, window_height - 200);
}

BorderSession::BorderSession(int image_width, int image_height, double pixels_per_inch, int preview_width,
                             int preview_height)
    : image_w_(std::max(1, image_width)), image_h_(std::max(1, image_height)), ppi_(pixels_per_inch),
      preview_w_(std::max(1, preview_width)), preview_h_(std::max(1, preview_height)),
      scale_(double(image_w_) / double(preview_w_)) {
    const double diagonal = std::sqrt(double(preview_w_) * preview_w_ + double(preview_h_) * preview_h_);
    // The starting width is 1% of the preview diagonal: 800 x 600 gives 10.
    initial_value_ = std::clamp(int(0.01 * diagonal), 0, kMaxValue);
    value_ = initial_value_;
}

void BorderSession::SetValue(int v) { value_ = std::clamp(v, 0, kMaxValue); }

Rgb8 BorderSession::GuideColour() const {
    // A border colour whose channels sum to under 20 gets a grey guide ring, so the ring stays
    // visible against it.
    if (int(colour_.red) + colour_.green + colour_.blue < 20) return {128, 128, 128};
    return {0, 0, 0};
}

// For a 4000-pixel-wide picture in an 800-pixel preview, scale is 5, so value 10 gives 50 pixels,
// truncated.
int BorderSession::BorderPixels() const { return int(double(value_) * scale_); }

void BorderSession::RenderPreview(const WorkImage8& fitted, WorkImage8& out) const {
    const int v = value_, pw = fitted.width(), ph = fitted.height();
    // With pw 800 and v 10, ow is 824 and the picture fills columns 12..811.
    const int ow = pw + 2 * v + 4, oh = ph + 2 * v + 4;
    if (out.width() != ow || out.height() != oh)
        out.Allocate(ow, oh, ErrorTag(Tag::Allocation, "Border preview"), false);
    const Rgb8 guide = GuideColour();
    for (int m = 0; m < oh; ++m) {
        uint8_t* d = out.Row(m);
        std::memset(d, 0, out.Stride());
        for (int x = 0; x < ow; ++x) {
            const bool ring = m < 2 || m >= oh - 2 || x < 2 || x >= ow - 2;
            const Rgb8 c = ring ? guide : colour_;
            d[3 * x] = c.blue, d[3 * x + 1] = c.green, d[3 * x + 2] = c.red;
        }
        const int r = m - 2 - v;  // preview row (memory order)
        if (r >= 0 && r < ph && pw > 0) std::memcpy(d + size_t(2 + v) * 3, fitted.Row(r), size_t(pw) * 3);
    }
}

BorderPanelSession::BorderPanelSession(int image_width, int image_height, double pixels_per_inch, WorkImage8 fitted)
    : s_(image_width, image_height, pixels_per_inch, std::max(1, fitted.width()), std::max(1, fitted.height())),
      fitted_(std::move(fitted)) {}

void BorderPanelSession::Reset() {
    s_.SetValue(s_.initial_value());
    s_.SetColour(Rgb8{});
    s_.SetUnit(LengthUnit::kPixels);
}

void BorderPanelSession::Preview(const DisplayImage& base, DisplayImage& shown) {
    const int cols = base.columns(), rows = base.rows();
    for (int r = 0; r < rows; ++r) std::memset(shown.Row(r), 40, size_t(cols) * 3);
    if (fitted_.empty()) return;
    s_.RenderPreview(fitted_, framed_);
    // A small picture's window may be smaller than picture and frame: then
    // the whole is shown reduced (nearest pixel), never cut.
    const int fw = framed_.width(), fh = framed_.height();
    // k is never above 1, so the framed preview is shrunk but never enlarged; source rows and
    // columns are r / k and c / k, clamped to the last one.
    const double k = std::min({1.0, double(cols) / fw, double(rows) / fh});
    const int sw = std::max(1, int(fw * k)), sh = std::max(1, int(fh * k));
    const int x0 = std::max(0, (cols - sw) / 2), y0 = std::max(0, (rows - sh) / 2);
    for (int r = 0; r < sh && y0 + r < rows; ++r) {
        const uint8_t* src = framed_.Row(std::min(fh - 1, int(r / k)));
        uint8_t* dst = shown.Row(y0 + r) + size_t(x0) * 3;
        for (int c = 0; c < sw && x0 + c < cols; ++c)
            std::memcpy(dst + size_t(c) * 3, src + size_t(std::min(fw - 1, int(c / k))) * 3, 3);
    }
}

PictureChange BorderPanelSession::Done() {
    PictureChange change;
    change.step = kBorderUndoName;
    change.size_changes = true;
    // Without a change, apply is left unset.
    if (!s_.Changes()) return change;
    const int t = s_.BorderPixels();
    const Rgb8 c = s_.colour();
    change.apply = [t, c](WorkImage& image) { AddBorderImage(image, t, c, image); };
    return change;
}

}  // namespace pv::geometry
