// The arithmetic of the view tools: zoom steps and the zoom slider, zooming
// about a point, the navigator's thumbnail and its rectangle, the scaled
// "before" picture of a comparison, and the full-screen and postcard sizes.
//
// Zooms are in 1/10,000 units (10,000 = 100 %); picture rows are counted as
// they lie in memory (bottom-up), window rows top-down.
#pragma once

#include <array>
#include <cstdint>

#include "document/view_state.h"

namespace pv::inline document {

// The zoom steps of the zoom buttons and keys, in percent, ascending.
inline constexpr std::array<int, 36> kZoomSteps = {5,   7,   10,  15,  20,  25,  30,  33,   40,   45,   50,   60,
                                                   66,  70,  75,  80,  85,  90,  100, 125,  150,  200,  250,  300,
                                                   400, 500, 600, 700, 800, 900, 1000, 1100, 1200, 1300, 1400, 1487};
inline constexpr int kZoomMinPercent = 5;
inline constexpr int kZoomMaxPercent = 1487;

// The next step from a zoom: up, the first step above its whole percent
// (1,487 when none is); down, the first step below it (5 when none is).
// Returns the new zoom (1/10,000 units).
int ZoomStepFrom(int zoom, bool up);

// The zoom of slider position p: (p / 10)^2 x 25 + 5 percent, kept exact in
// 1/10,000 units (p^2 x 25 + 500), so that every position maps back to
// itself through ZoomSliderPosition (view_state.h). Positions outside the
// slider's range are limited to it.
int ZoomOfSliderPosition(int position);

// The whole percent a zoom shows in the read-outs ("%d%%").
int ZoomPercent(int zoom);

// ---- zooming about a point --------------------------------------------------

// What the zoom about a point needs of the current view and the layout.
struct ZoomAboutRequest {
    int image_width = 0, image_height = 0;
    int max_display_width = 1, max_display_height = 1;  // the largest display area
    int zoom = 10000;                                    // the current zoom
    int new_zoom = 10000;
    // The current view: visible corner, display size and its index tables.
    int visible_left = 0, visible_top = 0;
    int display_width = 1, display_height = 1;
    // The point in the image window's client area (window rows top-down).
    int x = 0, y = 0;
};
struct ViewCentre {
    int x = 0, y = 0;  // picture pixels; y in memory rows
};
// The view centre that keeps the picture pixel under (x, y) under the same
// screen point after the zoom changes, with the image window centred in the
// largest display area as it is placed at every zoom.
ViewCentre ZoomAboutPoint(const ZoomAboutRequest& r);

// The centre after dragging the picture by (dx, dy) window pixels.
ViewCentre PanBy(const ViewResult& view, int zoom, int image_width, int image_height, int dx, int dy);

// ---- navigator -----------------------------------------------------------------

inline constexpr int kNavigatorSide = 200;

struct NavigatorThumb {
    int width = 1, height = 1;
};
// The longer side 200, the other scaled, at least 1.
NavigatorThumb NavigatorThumbSize(int image_width, int image_height);

// The visible rectangle on the thumbnail, in thumbnail pixels (top-down),
// inclusive and kept inside the thumbnail.
struct ThumbRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const ThumbRect&) const = default;
};
ThumbRect NavigatorRect(const NavigatorThumb& thumb, int image_width, int image_height, const ViewResult& view);
// True when the rectangle lies more than 1 pixel inside the thumbnail on any
// side (part of the picture is out of view).
bool NavigatorRectPartial(const NavigatorThumb& thumb, const ThumbRect& r);

// The picture pixel of a thumbnail point (rows flipped into memory order),
// moved back so that a view of the given display size and zoom centred there
// keeps its right and bottom edges inside the picture. False for points
// outside the thumbnail.
bool NavigatorCentre(const NavigatorThumb& thumb, int image_width, int image_height, int tx, int ty, int display_width,
                     int display_height, int zoom, ViewCentre* centre);

// ---- comparison views ------------------------------------------------------------

// The source column (or row) of window column c when a picture of `source`
// pixels is shown scaled in `window` pixels: round(c x source / window),
// never past the last pixel.
int ScaledSourceIndex(int c, int source, int window);

// Fills `dst` (window_width x window_height, DisplayImage layout, bottom-up)
// from an 8-bit picture in WorkImage8 layout scaled to the window by the
// nearest pixel. False when a size is not positive or dst is too small.
bool FillScaled8(const uint8_t* src, int width, int height, uint64_t stride, int window_width, int window_height,
                 DisplayImage& dst);

// The zoom at which a picture of w x h fits, not above 100 %, into an area
// (1/10,000 units, at least 1).
int FitZoom(int width, int height, int area_width, int area_height);

// ---- full screen and postcard ------------------------------------------------------

struct FullScreenLayout {
    int width = 0, height = 0;  // the picture
    int left = 0, top = 0;      // on the screen
    int border = 0;             // white border (postcard with border only)
    bool one_to_one = false;    // the picture is the image at 1:1
};
enum class FullScreenMode { kFullScreen = 0, kPostcard = 1, kPostcardWithBorder = 2 };
// The picture of a view in `mode` on a screen of screen_width x screen_height.
FullScreenLayout ComputeFullScreenLayout(FullScreenMode mode, int screen_width, int screen_height, int image_width,
                                         int image_height);

}  // namespace pv::document
