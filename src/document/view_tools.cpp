/*
 * Pure arithmetic for the view tools: whole-percent zoom steps and the quadratic zoom slider, new
 * view centres for zooming about a pointer and for dragging, the navigator thumbnail and its
 * rectangle, the nearest-pixel fill of a comparison view, the fit zoom, and the full-screen and
 * postcard placement. The functions share no state. Several invert ComputeView's placement of the
 * first visible pixel, so they depend on its rounding. Returned centres use the ViewRequest
 * convention of picture pixels with rows in memory order.
 */
#include "document/view_tools.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace pv::inline document {

// Negative zooms read as 0, and the division truncates, so 9,999 shows as 99 %.
int ZoomPercent(int zoom) { return std::max(0, zoom) / 100; }

int ZoomStepFrom(int zoom, bool up) {
    // Steps are compared by whole percent: 10,050 becomes 100, so up gives 12,500 and down gives
    // 9,000.
    const int p = ZoomPercent(zoom);
    if (up) {
        for (int s : kZoomSteps)
            if (s > p) return s * 100;
        // Reached only when the percent is 1,487 or more.
        return kZoomMaxPercent * 100;
    }
    for (auto it = kZoomSteps.rbegin(); it != kZoomSteps.rend(); ++it)
        if (*it < p) return *it * 100;
    return kZoomMinPercent * 100;
}

int ZoomOfSliderPosition(int position) {
    const int p = std::clamp(position, kZoomSliderMin, kZoomSliderMax);
    // Position 10 gives 3,000 (30 %), position 0 gives 500 (5 %), and position 77 gives 148,725
    // (1,487 %).
    return p * p * 25 + 500;
}

// ---- zooming about a point ------------------------------------------------------

namespace {

// The display size a zoom gives (as ComputeView makes it from the zoom).
int64_t DisplayExtent(int64_t zoom, int64_t size, int64_t max_extent) {
    // The upper bound is at least 1, so the clamp range is never empty. Zoom 5,000 on a 3,000-wide
    // picture with a 1,200 limit gives 1,200.
    return std::clamp<int64_t>(zoom * size / 10000, 1, std::max<int64_t>(1, max_extent));
}

// The centre whose view starts at `first` (the inverse of ComputeView's
// first = centre - display x 5000 / zoom - (display & 1)).
int64_t CentreFor(int64_t first, int64_t display, int64_t zoom) { return first + display * 5000 / zoom + (display & 1); }

// Source pixels from the view's corner to display pixel i, as the view's
// sampling tables have them (24.8 fixed point).
int64_t SourceOffset(int64_t i, int64_t zoom) {
    // The step is 10,000 / zoom in 24.8 fixed point, built as a whole part plus a remainder. Zoom
    // 3,000 gives 768 + 85 = 853. Display pixel 3 then maps to 2,559 >> 8 = 9.
    const int64_t step = (10000 / zoom) * 256 + (10000 % zoom) * 256 / zoom;
    return (i * step) >> 8;
}

}  // namespace

ViewCentre ZoomAboutPoint(const ZoomAboutRequest& r) {
    // Every size and zoom is raised to at least 1, so divisions and clamp ranges stay valid.
    const int64_t w = std::max(1, r.image_width), h = std::max(1, r.image_height);
    const int64_t z = std::max(1, r.zoom), nz = std::max(1, r.new_zoom);
    const int64_t dw = std::max(1, r.display_width), dh = std::max(1, r.display_height);
    const int64_t max_w = std::max(1, r.max_display_width), max_h = std::max(1, r.max_display_height);
    // The pointer is kept inside the current display, so it always names a displayed pixel.
    const int64_t x = std::clamp<int64_t>(r.x, 0, dw - 1);
    const int64_t y = std::clamp<int64_t>(r.y, 0, dh - 1);
    // The picture point under the pointer: column, and memory row (the
    // window's row y is display row dh - 1 - y).
    const int64_t px = std::clamp<int64_t>(r.visible_left + SourceOffset(x, z), 0, w - 1);
    const int64_t py = std::clamp<int64_t>(r.visible_top + SourceOffset(dh - 1 - y, z), 0, h - 1);
    // The window is centred in the largest area at every zoom: the pointer's
    // place in the new window follows from its place in that area.
    const int64_t ndw = DisplayExtent(nz, w, max_w), ndh = DisplayExtent(nz, h, max_h);
    // This is the pointer's place in the largest area, with the window offset by half the spare
    // space. With max 1,000, display 600 and x 100, that gives 300. A new width of 800 then puts
    // the pointer at column 200.
    const int64_t ax = x + std::max<int64_t>(0, (max_w - dw) / 2);
    const int64_t ay = y + std::max<int64_t>(0, (max_h - dh) / 2);
    const int64_t nx = std::clamp<int64_t>(ax - std::max<int64_t>(0, (max_w - ndw) / 2), 0, ndw - 1);
    const int64_t ny = std::clamp<int64_t>(ay - std::max<int64_t>(0, (max_h - ndh) / 2), 0, ndh - 1);
    // The new first column makes the pointer's new display column sample the same picture column
    // px.
    const int64_t first_x = px - SourceOffset(nx, nz);
    // Display rows run bottom-up, so the window row is turned round within the new height.
    const int64_t first_y = py - SourceOffset(ndh - 1 - ny, nz);
    ViewCentre c;
    c.x = int(std::clamp<int64_t>(CentreFor(first_x, ndw, nz), 0, w - 1));
    c.y = int(std::clamp<int64_t>(CentreFor(first_y, ndh, nz), 0, h - 1));
    return c;
}

ViewCentre PanBy(const ViewResult& view, int zoom, int image_width, int image_height, int dx, int dy) {
    const int64_t z = std::max(1, zoom);
    const int64_t dw = std::max(1, view.display_width), dh = std::max(1, view.display_height);
    // Dragging right shows what lies to the left; dragging down shows the
    // rows above, which are later in memory.
    const int64_t first_x = view.visible_left - int64_t(dx) * 10000 / z;
    // The sign is the reverse of x, because memory rows grow upwards on screen. Zoom 5,000 turns
    // 50 window pixels into 100 picture pixels.
    const int64_t first_y = view.visible_top + int64_t(dy) * 10000 / z;
    const int64_t w = std::max(1, image_width), h = std::max(1, image_height);
    // The span is the picture pixels from the first to the last display pixel. The first pixel is
    // clamped so that the last one stays inside the picture.
    const int64_t span_x = (dw * 10000 - 10000) / z, span_y = (dh * 10000 - 10000) / z;
    // The max with 0 keeps the clamp range valid when the view is wider than the picture.
    const int64_t fx = std::clamp<int64_t>(first_x, 0, std::max<int64_t>(0, w - 1 - span_x));
    const int64_t fy = std::clamp<int64_t>(first_y, 0, std::max<int64_t>(0, h - 1 - span_y));
    ViewCentre c;
    c.x = int(std::clamp<int64_t>(CentreFor(fx, dw, z), 0, w - 1));
    c.y = int(std::clamp<int64_t>(CentreFor(fy, dh, z), 0, h - 1));
    return c;
}

// ---- navigator ----------------------------------------------------------------------

NavigatorThumb NavigatorThumbSize(int image_width, int image_height) {
    NavigatorThumb t;
    const int64_t w = std::max(1, image_width), h = std::max(1, image_height);
    // The longer side gets 200; square pictures take this branch. A 3,000 x 2,000 picture gives
    // 200 x 133.
    if (w >= h) {
        t.width = kNavigatorSide;
        // A very thin picture still gets a height of 1.
        t.height = int(std::max<int64_t>(1, h * kNavigatorSide / w));
    } else {
        t.height = kNavigatorSide;
        t.width = int(std::max<int64_t>(1, w * kNavigatorSide / h));
    }
    return t;
}

ThumbRect NavigatorRect(const NavigatorThumb& thumb, int image_width, int image_height, const ViewResult& view) {
    const int64_t w = std::max(1, image_width), h = std::max(1, image_height);
    const int64_t tw = std::max(1, thumb.width), th = std::max(1, thumb.height);
    auto cx = [&](int64_t v) { return int(std::clamp<int64_t>(v, 0, tw - 1)); };
    auto cy = [&](int64_t v) { return int(std::clamp<int64_t>(v, 0, th - 1)); };
    ThumbRect r;
    // The sides are scaled by thumbnail / picture size, truncated, then clamped into the
    // thumbnail.
    r.left = cx(tw * view.visible_left / w);
    r.right = cx(tw * view.visible_right / w);
    // The highest memory row shown is the top of the rectangle on screen.
    r.top = cy(th * (h - view.visible_bottom - 1) / h);
    r.bottom = cy(th * (h - view.visible_top - 1) / h);
    return r;
}

bool NavigatorRectPartial(const NavigatorThumb& thumb, const ThumbRect& r) {
    // A margin of 1 pixel is allowed, so truncation at an edge does not count as partial.
    return r.left > 1 || r.top > 1 || r.right < thumb.width - 2 || r.bottom < thumb.height - 2;
}

bool NavigatorCentre(const NavigatorThumb& thumb, int image_width, int image_height, int tx, int ty, int display_width,
                     int display_height, int zoom, ViewCentre* centre) {
    // Any in-range point implies a positive thumbnail size, so the divisions below cannot divide
    // by zero.
    if (tx < 0 || ty < 0 || tx >= thumb.width || ty >= thumb.height) return false;
    const int64_t w = std::max(1, image_width), h = std::max(1, image_height);
    const int64_t z = std::max(1, zoom);
    int64_t x = std::min<int64_t>(w - 1, int64_t(tx) * w / thumb.width);
    int64_t y = std::clamp<int64_t>(h - 1 - int64_t(ty) * h / thumb.height, 0, h - 1);
    // Half a view to the right and below must still be picture.
    const int64_t half_w = int64_t(std::max(1, display_width)) * 5000 / z;
    const int64_t half_h = int64_t(std::max(1, display_height)) * 5000 / z;
    // When the view is larger than the picture, the centre falls to 0.
    x = std::max<int64_t>(0, std::min(x, w - 1 - half_w));
    y = std::max<int64_t>(0, std::min(y, h - 1 - half_h));
    centre->x = int(x);
    centre->y = int(y);
    return true;
}

// ---- comparison views ----------------------------------------------------------

int ScaledSourceIndex(int c, int source, int window) {
    if (source <= 0 || window <= 0) return 0;
    // Source 1,000 and window 300 give (2,000 + 300) / 600 = 3 for c = 1. The product is taken in
    // 64 bits.
    const int64_t i = (int64_t(c) * source * 2 + window) / (int64_t(window) * 2);  // rounded
    return int(std::clamp<int64_t>(i, 0, source - 1));
}

bool FillScaled8(const uint8_t* src, int width, int height, uint64_t stride, int window_width, int window_height,
                 DisplayImage& dst) {
    if (!src || width <= 0 || height <= 0 || window_width <= 0 || window_height <= 0) return false;
    if (!dst.Fits(window_width, window_height)) return false;
    dst.SetShape(window_width, window_height);
    std::vector<int> cols(static_cast<size_t>(window_width));
    // Byte offsets of 3 per pixel are computed once and shared by every row.
    for (int c = 0; c < window_width; ++c) cols[size_t(c)] = ScaledSourceIndex(c, width, window_width) * 3;
    const uint64_t dstride = dst.stride();
    uint8_t* const base = dst.data();
#pragma omp parallel for schedule(static) if (int64_t(window_width) * window_height >= (1 << 16))
    for (int r = 0; r < window_height; ++r) {
        // Source and destination are both bottom-up, so row r maps directly.
        const uint8_t* s = src + uint64_t(ScaledSourceIndex(r, height, window_height)) * stride;
        uint8_t* d = base + uint64_t(r) * dstride;
        for (int c = 0; c < window_width; ++c) {
            const uint8_t* p = s + cols[size_t(c)];
            d[0] = p[0];
            d[1] = p[1];
            d[2] = p[2];
            d += 3;
        }
        // Padding bytes up to the stride are zeroed.
        for (uint64_t k = uint64_t(window_width) * 3; k < dstride; ++k) *d++ = 0;
    }
    return true;
}

int FitZoom(int width, int height, int area_width, int area_height) {
    if (width <= 0 || height <= 0) return 10000;
    // Capped at 1.0, so the picture is never enlarged. A 4,000 x 3,000 picture in a 1,000 x 1,000
    // area gives 0.25, or 2,500.
    const double f = std::min({1.0, double(std::max(1, area_width)) / width, double(std::max(1, area_height)) / height});
    // The result is at least 1, so callers never get a zero zoom to divide by.
    return std::max(1, int(f * 10000.0));
}

// ---- full screen and postcard ---------------------------------------------------

FullScreenLayout ComputeFullScreenLayout(FullScreenMode mode, int screen_width, int screen_height, int image_width,
                                         int image_height) {
    FullScreenLayout l;
    const int64_t w = std::max(1, image_width), h = std::max(1, image_height);
    int64_t S = std::max(1, screen_width), T = std::max(1, screen_height);
    if (mode != FullScreenMode::kFullScreen) {
        // Both postcard modes fit into two thirds of the screen.
        S = std::max<int64_t>(1, S * 2 / 3);
        T = std::max<int64_t>(1, T * 2 / 3);
    }
    if (w <= S && h <= T) {
        l.width = int(w);
        l.height = int(h);
        l.one_to_one = true;
    } else {
        // The picture is fitted by width first, then by height if it is too tall. A 1,280 x 720
        // area and a 4,000 x 3,000 picture give 960 x 720.
        int64_t pw = S, ph = S * h / w;
        if (ph > T) {
            ph = T;
            pw = w * T / h;
        }
        l.width = int(std::max<int64_t>(1, pw));
        l.height = int(std::max<int64_t>(1, ph));
    }
    if (mode == FullScreenMode::kPostcardWithBorder)
        l.border = int(0.01 * std::sqrt(double(l.width) * l.width + double(l.height) * l.height));
    // The picture is centred on the whole screen, not on the reduced area.
    l.left = int((int64_t(std::max(1, screen_width)) - l.width) / 2);
    l.top = int((int64_t(std::max(1, screen_height)) - l.height) / 2);
    return l;
}

}  // namespace pv::document
