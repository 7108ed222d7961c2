// The drawing state a themed widget shares with its control's callbacks,
// and the drawing helpers the widget classes share. Only the themed widget
// sources include this.
#pragma once

#include "ui/themed_widgets.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <string>

namespace pv::ui {

// Everything a widget's drawing reads, guarded by `m`.
struct WidgetState {
    mutable std::mutex m;
    WidgetKind kind = WidgetKind::Picture;
    int width = 0, height = 0;

    // State pictures.
    ThemeBitmap normal, high, pressed, disabled;
    ThemeBitmap checked, checked_high, disabled_checked;
    bool picture_only = false;  // the set has its own checked picture (toggle)
    // Three-part pictures and their widened middles.
    bool three_part = false;
    ThreePartPictures parts;
    std::array<ThemeBitmap, 3> middle;
    bool has_label_pictures = false;
    LabelPictures label_pictures;

    // Label.
    std::string text;
    FontId font = 0;
    Color text_color = platform::Rgb(0, 0, 0);
    Color high_color = platform::Rgb(0, 0, 160);
    Color disabled_color = platform::Rgb(128, 128, 128);
    Color base = platform::Rgb(240, 240, 240);
    ThemeBitmap pattern;
    bool text_left = false;  // drop-down buttons: the text starts at the left
    bool enabled = true;

    ThemeBitmap back;  // the back buffer, as large as the widget

    // Sliders.
    ThemeBitmap track, track_disabled;
    ThemeBitmap handle, handle_mask, handle_high, handle_high_mask;
    int zero = 0, track_width = 1, centre_y = 0;
    int steps = 256, value = 0;
    int target_zone = 0;
    bool hot = false, dragging = false;
    bool changed = false;
    ValueLabelFn label_fn;
    Color label_color = platform::Rgb(196, 200, 208), label_hot_color = platform::Rgb(255, 255, 255);
    FontId label_font = 0;

    // Group plates.
    ThemeBitmap plate;
    Color title_color = platform::Rgb(255, 255, 255);
};

namespace widget_draw {

inline constexpr size_t kMaxLabel = 260;

void Fill(ThemeBitmap& dst, Color c, int x, int y, int w, int h);

// The strip's first column repeated across `width`; empty when width <= 0.
ThemeBitmap WidenStrip(const ThemeBitmap& strip, int width);
void EnsureBack(WidgetState& st);
void RebuildMiddles(WidgetState& st);
platform::TextStyle Transparent(Color c);
const ThemeBitmap& Or(const ThemeBitmap& a, const ThemeBitmap& b);

// Draws a button-like widget (picture, push button, check style, drop-down,
// decoration, plate) into surface s. Takes the state lock.
void DrawWidgetNow(WidgetState& st, platform::Handle s, int draw_state, bool checked);

// Draws a slider: track, value label, blended handle. Takes the state lock.
void DrawSliderNow(WidgetState& st, platform::Handle s);

int RoundHalfEven(int64_t num, int64_t den);
std::string FormatInt(int v);
bool SetThreePart(WidgetState& st, const ThreePartPictures& p);

}  // namespace widget_draw

}  // namespace pv::ui
