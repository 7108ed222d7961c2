/*
 * Cuts a block out of the bottom-up 16-bit picture and keeps the crop function's rectangle on a
 * reduced view of it. The mouse calls edit two view corners, (x0_, y0_) and (x1_, y1_), which stay
 * unordered during a drag. MouseUp stores them ordered, and ViewRectangle orders them for every
 * reader. SelectionSize and Block scale the view rectangle to picture pixels by scale_, and
 * Block's result is the rectangle CropImage cuts.
 */
#include "geometry/crop.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/sys/error_tag.h"

namespace pv::inline geometry {

void CropImage(const WorkImage& src, const CropRect& r, WorkImage& dst, const ErrorTag& alloc_tag) {
    const int W = src.width(), H = src.height();
    if (src.empty()) throw ErrorTag(Tag::Parameter, "", "There is no picture to crop.");
    // The right and bottom edges are summed in 64 bits, so a huge x or width cannot wrap past the
    // check.
    if (r.width < 1 || r.height < 1 || r.x < 0 || r.y < 0 || int64_t(r.x) + r.width > W ||
        int64_t(r.y) + r.height > H)
        throw ErrorTag(Tag::Parameter, "",
                       std::string("The rectangle ") + std::to_string(r.width) + "x" + std::to_string(r.height) + "+" +
                           std::to_string(r.x) + "+" + std::to_string(r.y) + " leaves the picture of " +
                           std::to_string(W) + " x " + std::to_string(H) + " pixels.");
    CheckNewPictureSize(r.width, r.height);
    WorkImage out;
    out.Allocate(r.width, r.height, alloc_tag, false);
    // Picture rows y .. y + h - 1 (from the top) are memory rows
    // H - y - h .. H - y - 1 (from the bottom), in the same order.
    const int first = H - r.y - r.height;
    // Six bytes per pixel: three 16-bit samples.
    const size_t offset = size_t(r.x) * 6, bytes = size_t(r.width) * 6;
    const int h = r.height;
#pragma omp parallel for schedule(static) if (uint64_t(r.width) * uint64_t(h) >= (1u << 16))
    for (int m = 0; m < h; ++m)
        std::memcpy(out.Row(m), reinterpret_cast<const uint8_t*>(src.Row(first + m)) + offset, bytes);
    // src is read in full before this move, which is why dst may be src itself.
    dst = std::move(out);
}

FitSize CropSession::FittedView(int image_width, int image_height, int window_width, int window_height) {
    // FitPictureInto raises an area below 120 pixels, so a tiny window still gets a view.
    return FitPictureInto(image_width, image_height, window_width - 400, window_height - 100);
}

// Each size is at least 1, so scale_ never divides by zero. Only the widths set the scale: a
// 4000-wide picture on an 800-wide view gives 5.
CropSession::CropSession(int image_width, int image_height, double pixels_per_inch, int view_width,
                         int view_height)
    : image_w_(std::max(1, image_width)), image_h_(std::max(1, image_height)), ppi_(pixels_per_inch),
      view_w_(std::max(1, view_width)), view_h_(std::max(1, view_height)),
      scale_(double(image_w_) / double(view_w_)) {}

int CropSession::ClampX(int x) const { return std::clamp(x, 0, view_w_ - 1); }
int CropSession::ClampY(int y) const { return std::clamp(y, 0, view_h_ - 1); }

void CropSession::ViewRectangle(int* left, int* top, int* right, int* bottom) const {
    *left = std::min(x0_, x1_);
    *right = std::max(x0_, x1_);
    *top = std::min(y0_, y1_);
    *bottom = std::max(y0_, y1_);
}

// The hit test uses the ordered, inclusive rectangle. The press point and edges are kept so that
// MouseMove can offset them. A press elsewhere starts a zero-size rectangle at the clamped point.
void CropSession::MouseDown(int x, int y) {
    int l, t, r, b;
    ViewRectangle(&l, &t, &r, &b);
    if (has_selection_ && x >= l && x <= r && y >= t && y <= b) {
        moving_ = true;
        dragging_ = false;
        anchor_x_ = x, anchor_y_ = y;
        anchor_left_ = l, anchor_top_ = t, anchor_right_ = r, anchor_bottom_ = b;
        return;
    }
    x0_ = x1_ = ClampX(x);
    y0_ = y1_ = ClampY(y);
    has_selection_ = true;
    dragging_ = true;
    moving_ = false;
}

void CropSession::MouseMove(int x, int y) {
    if (dragging_) {
        x1_ = ClampX(x);
        y1_ = ClampY(y);
    } else if (moving_) {
        const int w = anchor_right_ - anchor_left_, h = anchor_bottom_ - anchor_top_;
        int l = anchor_left_ + (x - anchor_x_), t = anchor_top_ + (y - anchor_y_);
        // Pushed back inside the view at every edge.
        l = std::clamp(l, 0, std::max(0, view_w_ - 1 - w));
        t = std::clamp(t, 0, std::max(0, view_h_ - 1 - h));
        x0_ = l, x1_ = l + w, y0_ = t, y1_ = t + h;
    }
}

void CropSession::MouseUp() {
    int l, t, r, b;
    ViewRectangle(&l, &t, &r, &b);
    // Storing the corners ordered lets TypeLength treat x0_ and y0_ as the left and top edges.
    x0_ = l, y0_ = t, x1_ = r, y1_ = b;
    dragging_ = moving_ = false;
}

void CropSession::Clear() {
    has_selection_ = dragging_ = moving_ = false;
    x0_ = y0_ = x1_ = y1_ = 0;
}

void CropSession::SelectionSize(int* width, int* height) const {
    auto side = [this](int a, int b, int limit) {
        // An inclusive count of view pixels. A single pixel stays 1 unscaled, so a click reads as
        // 1 x 1. Example: corners 10 and 19 at scale 5 give 10 x 5 = 50 picture pixels.
        int64_t n = std::abs(b - a) + 1;
        if (n > 1) n = int64_t(double(n) * scale_);
        return int(std::min<int64_t>(n, limit));
    };
    *width = side(x0_, x1_, image_w_);
    *height = side(y0_, y1_, image_h_);
}

std::string CropSession::WidthText() const {
    int w = image_w_, h = image_h_;
    if (has_selection_) SelectionSize(&w, &h);
    // A click-sized selection shows the whole picture's width instead of 1.
    if (w <= 1 && h <= 1) w = image_w_;
    return FormatLength(w, unit_, ppi_, 3);
}

std::string CropSession::HeightText() const {
    int w = image_w_, h = image_h_;
    if (has_selection_) SelectionSize(&w, &h);
    if (w <= 1 && h <= 1) h = image_h_;
    return FormatLength(h, unit_, ppi_, 3);
}

bool CropSession::TypeWidth(const std::string& text) { return TypeLength(text, true); }
bool CropSession::TypeHeight(const std::string& text) { return TypeLength(text, false); }

bool CropSession::TypeLength(const std::string& text, bool horizontal) {
    double value = 0;
    if (!ParseFieldNumber(text, &value)) return false;
    const double pixels = LengthToPixels(value, unit_, ppi_);
    if (pixels < 0) return false;
    const int extent = horizontal ? view_w_ : view_h_;
    // The typed picture pixels become view pixels, truncated and clamped to 1 .. extent. At scale
    // 5, 52 pixels gives 10.
    const int len = int(std::clamp(std::trunc(pixels / scale_), 1.0, double(extent)));
    if (!has_selection_) {
        // Nothing drawn yet: a rectangle centred on the view, the whole view
        // in the other direction.
        x0_ = 0, x1_ = view_w_ - 1, y0_ = 0, y1_ = view_h_ - 1;
        has_selection_ = true;
        int& a = horizontal ? x0_ : y0_;
        int& b = horizontal ? x1_ : y1_;
        // Example: extent 100, len 30 gives a = 35 and b = 64.
        a = (extent - len) / 2;
        b = a + len - 1;
        return true;
    }
    // This also ends any drag or move in progress.
    MouseUp();  // ordered corners
    int& a = horizontal ? x0_ : y0_;
    int& b = horizontal ? x1_ : y1_;
    b = a + len - 1;
    // Past the view, the far edge is pinned and the near edge slides back. Example: a = 80, len
    // 30, extent 100 gives b = 99 and a = 70.
    if (b > extent - 1) {
        b = extent - 1;
        a = std::max(0, b - len + 1);
    }
    return true;
}

std::optional<CropRect> CropSession::Block() const {
    if (!has_selection_) return std::nullopt;
    int w, h;
    SelectionSize(&w, &h);
    // This rejects clicks and slivers.
    if (w < 2 || h < 2) return std::nullopt;
    int l, t, r, b;
    ViewRectangle(&l, &t, &r, &b);
    CropRect c;
    c.width = w;
    c.height = h;
    // The origin is truncated on its own, so it can overshoot. At scale 5 with image width 1000, w
    // = 50 and l = 191 give x = 955. The next line moves it back to 950.
    c.x = int(double(l) * scale_);
    c.y = int(double(t) * scale_);
    if (int64_t(c.x) + w > image_w_) c.x = image_w_ - w;
    if (int64_t(c.y) + h > image_h_) c.y = image_h_ - h;
    c.x = std::max(0, c.x);
    c.y = std::max(0, c.y);
    return c;
}

CropSession::PreviewFit CropSession::FitPreview(int block_width, int block_height, int screen_width,
                                                int screen_height, bool postcard) {
    int64_t aw = std::max(1, screen_width), ah = std::max(1, screen_height);
    // The postcard uses two thirds of the screen, for its white frame.
    if (postcard) aw = std::max<int64_t>(1, aw * 2 / 3), ah = std::max<int64_t>(1, ah * 2 / 3);
    const int64_t bw = std::max(1, block_width), bh = std::max(1, block_height);
    int64_t w = bw, h = bh;
    // A block that already fits stays at its own size. Otherwise the width is fitted first, then
    // the height. Example: 3000 x 2000 in 1500 x 1000 gives 1500 x 1000.
    if (bw <= aw) {
        if (bh > ah) h = ah, w = bw * ah / bh;
    } else {
        w = aw, h = bh * aw / bw;
        if (h > ah) h = ah, w = bw * ah / bh;
    }
    PreviewFit f;
    f.width = int(std::max<int64_t>(1, w));
    f.height = int(std::max<int64_t>(1, h));
    // Example: a postcard shown at 1000 x 666 has a diagonal of about 1201.5, so the frame is 12.
    if (postcard) f.frame = int(0.01 * std::sqrt(double(f.width) * f.width + double(f.height) * f.height));
    return f;
}

}  // namespace pv::geometry
