// Plain types shared by the platform headers: handles, colours, geometry.
#pragma once

#include <cstdint>

namespace pv::platform {

// Handles of windows, controls, canvases and menus. Issued by this layer,
// never reused within a run; 0 means none or failure.
using Handle = uint32_t;
inline constexpr Handle kNoHandle = 0;

// Colours in the classic 0x00BBGGRR layout (red in the low byte). Any value
// above 0xFFFFFF (e.g. kNoColor, or -1 stored in an int) means "no colour".
using Color = uint32_t;
inline constexpr Color kNoColor = 0xFFFFFFFFu;
constexpr Color Rgb(int r, int g, int b) {
    return Color(uint32_t(r & 255) | (uint32_t(g & 255) << 8) | (uint32_t(b & 255) << 16));
}
constexpr int RedOf(Color c) { return int(c & 255); }
constexpr int GreenOf(Color c) { return int((c >> 8) & 255); }
constexpr int BlueOf(Color c) { return int((c >> 16) & 255); }
constexpr bool IsColor(Color c) { return c <= 0xFFFFFFu; }

struct Point {
    int x = 0, y = 0;
    bool operator==(const Point&) const = default;
};
struct Size {
    int width = 0, height = 0;
    bool operator==(const Size&) const = default;
};
// Pixels [x, x + width) x [y, y + height).
struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
    bool empty() const { return width <= 0 || height <= 0; }
    int right() const { return x + width; }
    int bottom() const { return y + height; }
};

}  // namespace pv::platform
