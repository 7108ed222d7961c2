// Back buffers and drawing.
//
// A surface is a 32-bit pixel buffer: every window has one as large as its
// client area, owner-drawn controls have one as large as the control, and
// canvases are surfaces without a window. Drawing calls may come from any
// thread; they run on the calling thread under the surface's lock. What is
// drawn reaches the screen only with Present (a window or owner-drawn control
// shows the last presented picture on every repaint).
//
// Coordinates are pixels of the surface, (0, 0) top left; everything is
// clipped to the surface. No call draws anti-aliased edges.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/qt/platform_types.h"

namespace pv::platform {

// ---------------------------------------------------------------------------
// Surfaces

// An off-screen canvas of the given size (filled with background).
Handle CreateCanvas(int width, int height, Color background = Rgb(0, 0, 0));
// Resizes a canvas (keeps the top-left content, fills the new area with its background).
bool ResizeCanvas(Handle canvas, int width, int height);
// Size of any surface (window client area, owner-drawn control, canvas); {0,0} when none.
Size SurfaceSize(Handle surface);
// The colour new areas get when the surface grows (windows: their background).
bool SetSurfaceBackground(Handle surface, Color background);

// Copies the back buffer (or the given part) to the screen. For a canvas it
// does nothing. Returns at once; the window repaints on the UI thread.
bool Present(Handle surface);
bool PresentRect(Handle surface, const Rect& r);
// The same, returning after the screen was updated.
bool PresentNow(Handle surface);

// ---------------------------------------------------------------------------
// Drawing

bool FillRect(Handle s, const Rect& r, Color c);
// A filled rectangle with an edge drawn inside it, pen pixels wide. fill
// kNoColor leaves the inside alone; edge kNoColor means the fill colour.
bool DrawRectangle(Handle s, const Rect& r, Color fill, Color edge, int pen = 1);
// Rectangle outline only, pen pixels wide, inside r.
bool FrameRect(Handle s, const Rect& r, Color edge, int pen = 1);
// Line from (x1, y1) to (x2, y2); the end point itself is not drawn (so that
// polylines do not double their corners). Width 1 is exact Bresenham.
bool DrawLine(Handle s, int x1, int y1, int x2, int y2, Color c, int width = 1);
bool SetPixel(Handle s, int x, int y, Color c);
// kNoColor outside the surface.
Color GetPixel(Handle s, int x, int y);
// Two-colour linear gradient: from `from` at the top (left when horizontal) to
// `to` at the bottom (right), each row (column) one colour.
bool FillGradient(Handle s, const Rect& r, Color from, Color to, bool horizontal = false);
// Blends a solid colour over r with alpha 0 (nothing) .. 255 (opaque).
bool BlendRect(Handle s, const Rect& r, Color c, int alpha);

// Copies w x h pixels from src at (sx, sy) to dst at (dx, dy). src and dst may
// be the same surface (overlap is handled).
bool Blit(Handle dst, int dx, int dy, int w, int h, Handle src, int sx, int sy);
// Stretches src rectangle onto dst rectangle (nearest pixel unless smooth).
bool StretchBlit(Handle dst, const Rect& d, Handle src, const Rect& s, bool smooth = false);
// Blends src over dst with one constant alpha 0..255 (sizes as Blit).
bool AlphaBlit(Handle dst, int dx, int dy, int w, int h, Handle src, int sx, int sy, int alpha);

// Moves the pixels of r by (dx, dy) inside r; the uncovered band is filled
// with fill (or left as it was when fill is kNoColor).
bool ScrollRect(Handle s, const Rect& r, int dx, int dy, Color fill = kNoColor);

// 24-bit BGR pixels with rows padded as the caller says (usually to 4 bytes),
// bottom-up unless top_down: the first row in memory is the bottom row.
struct Bgr24View {
    const uint8_t* bits = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;       // bytes per row in memory
    bool top_down = false;
};
// The whole picture at (x, y) at its own size.
bool DrawBgr24(Handle s, int x, int y, const Bgr24View& pic);
// Part src of the picture (picture coordinates: y 0 is the top row as seen)
// stretched onto dst; nearest pixel, or smooth (bilinear/area) when asked.
bool StretchBgr24(Handle s, const Rect& dst, const Bgr24View& pic, const Rect& src, bool smooth = false);

// Whole surface contents as 0x00RRGGBB pixels, rows top-down (tests, grabs).
std::vector<uint32_t> ReadPixels(Handle s, Rect* size_out = nullptr);
// Saves the back buffer as a PNG file.
bool SaveSurfacePng(Handle s, const std::string& path);

// ---------------------------------------------------------------------------
// Fonts and text
//
// Every function here runs on the calling thread without a round trip to the
// UI thread, so they may be called while holding a lock that a UI handler
// also takes.

struct FontDesc {
    std::string face = "Arial";   // resolved through fontconfig ("Arial" -> Liberation Sans)
    int height = 16;              // pixels: the em height, or the cell height with cell_height
    bool cell_height = false;     // height is ascent + descent (internal leading included)
    int width = 0;                // average character width in pixels, 0 = natural
    int weight = 400;             // 100 .. 900; 400 normal, 700 bold
    bool italic = false;
    bool underline = false;
    bool strikeout = false;
    bool operator==(const FontDesc&) const = default;
};
using FontId = uint32_t;  // 0 = none (the default font wherever a font is taken)

// Creates (or finds the identical) font. Fonts live for the whole run.
FontId CreateFont(const FontDesc& desc);
FontDesc GetFontDesc(FontId font);
// True when the face exists on the system, directly or through a metric-
// compatible substitute ("Arial", "Times New Roman", "Courier New").
bool FontFaceInstalled(const std::string& face);
// The family actually used for a face ("Arial" -> "Liberation Sans").
std::string ResolvedFamily(const std::string& face);

struct TextMetrics {
    int ascent = 0;
    int descent = 0;
    int height = 0;          // ascent + descent: the line cell
    int leading = 0;         // external leading
    int average_width = 0;
    int max_width = 0;
};
TextMetrics GetTextMetrics(FontId font);
// Extent of one line of text: width = advance of the whole string (what
// DrawText moves), height = the font's cell height.
Size MeasureText(FontId font, const std::string& text);

struct TextStyle {
    Color color = Rgb(255, 255, 255);
    Color background = kNoColor;   // a colour: the text cell is filled first (opaque mode)
    Rect clip{};                   // non-empty: draw only inside it
};
// Draws one line with its cell's top-left at (x, y). Returns the advance
// (== MeasureText width), or -1 on failure.
int DrawText(Handle s, int x, int y, const std::string& text, FontId font, const TextStyle& style = {});

}  // namespace pv::platform
