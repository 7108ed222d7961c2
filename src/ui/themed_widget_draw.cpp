// Drawing helpers shared by the themed widgets: fills, widened strips, the
// button-like and slider compositions.
#include "ui/themed_widget_state.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <mutex>

namespace pv::ui {


namespace widget_draw {

// Fills a rectangle clipped to the bitmap, writing each pixel's bytes in blue, green, red order.
void Fill(ThemeBitmap& dst, Color c, int x, int y, int w, int h) {
    for (int ty = std::max(0, y); ty < std::min(dst.height, y + h); ++ty) {
        uint8_t* d = dst.Row(ty);
        for (int tx = std::max(0, x); tx < std::min(dst.width, x + w); ++tx) {
            d[tx * 3] = uint8_t(platform::BlueOf(c));
            d[tx * 3 + 1] = uint8_t(platform::GreenOf(c));
            d[tx * 3 + 2] = uint8_t(platform::RedOf(c));
        }
    }
}

// The strip's first column repeated across `width`; empty when width <= 0.
ThemeBitmap WidenStrip(const ThemeBitmap& strip, int width) {
    if (strip.empty() || width <= 0) return {};
    ThemeBitmap m = ThemeBitmap::Blank(width, strip.height);
    // If the blank bitmap could not be made, the empty result is returned as it is.
    if (m.empty()) return m;
    for (int y = 0; y < strip.height; ++y) {
        const uint8_t* s = strip.Row(y);
        uint8_t* d = m.Row(y);
        for (int x = 0; x < width; ++x) std::copy_n(s, 3, d + size_t(x) * 3);
    }
    return m;
}

void EnsureBack(WidgetState& st) {
    // The back buffer is reallocated only when the widget size changes; otherwise each draw simply
    // paints over it.
    if (st.back.width != st.width || st.back.height != st.height) st.back = ThemeBitmap::Blank(st.width, st.height);
}

void RebuildMiddles(WidgetState& st) {
    if (!st.three_part) return;
    for (int s = 0; s < 3; ++s) {
        // Each state's middle is the width left between that state's ends. Width 100 with ends of
        // 10 and 12 gives 78, and a width of zero or less leaves that middle empty.
        const int mid = st.width - st.parts.left[size_t(s)].width - st.parts.right[size_t(s)].width;
        st.middle[size_t(s)] = WidenStrip(st.parts.strip[size_t(s)], mid);
    }
}

platform::TextStyle Transparent(Color c) {
    platform::TextStyle t;
    t.color = c;
    // kNoColor as the background lets the text draw over the picture without a box.
    t.background = platform::kNoColor;
    return t;
}

// Returns the first bitmap unless it is empty, in which case it returns the second.
const ThemeBitmap& Or(const ThemeBitmap& a, const ThemeBitmap& b) { return a.empty() ? b : a; }

// Draws a button-like widget (picture, push button, check style, drop-down,
// decoration, plate) into surface s. Takes the state lock.
void DrawWidgetNow(WidgetState& st, platform::Handle s, int draw_state, bool checked) {
    std::lock_guard lock(st.m);
    EnsureBack(st);
    if (st.back.empty()) return;
    const bool hot = (draw_state & platform::kDrawHot) != 0;
    const bool pressed = (draw_state & platform::kDrawPressed) != 0;
    const bool disabled = !st.enabled || (draw_state & platform::kDrawDisabled) != 0;
    const int w = st.width, h = st.height;
    ThemeBitmap& b = st.back;
    std::string label;
    int label_x = 0, label_y = 0;
    // The label colour is chosen in order: disabled first, then hot or pressed, then normal.
    // Plates replace it with the title colour.
    Color label_color = disabled ? st.disabled_color : (hot || pressed) ? st.high_color : st.text_color;

    switch (st.kind) {
    case WidgetKind::Check: {
        const bool picture_only = st.picture_only;
        if (!picture_only) {
            if (!st.pattern.empty()) TileBitmap(b, st.pattern, 0, 0, w, h);
            else Fill(b, st.base, 0, 0, w, h);
        } else {
            Fill(b, st.base, 0, 0, w, h);
        }
        // Each later rule overrides the earlier ones: hot, then pressed, then picture-only
        // checked, and last the disabled pictures. Any empty choice falls back to the normal
        // picture.
        const ThemeBitmap* pic = checked ? &st.checked : &st.normal;
        if (hot) pic = checked ? &Or(st.checked_high, st.checked) : &Or(st.high, st.normal);
        if (pressed) pic = checked ? &st.checked : &Or(st.high, st.normal);
        if (picture_only && checked) pic = &st.checked;
        if (disabled && !st.disabled.empty())
            pic = ((checked || pressed) && !st.disabled_checked.empty()) ? &st.disabled_checked : &st.disabled;
        if (pic->empty()) pic = &st.normal;
        // The picture is centred vertically, and the label is placed just to its right.
        PasteBitmap(b, *pic, 0, (h - pic->height) / 2);
        if (!picture_only && !st.text.empty()) {
            label = st.text;
            const platform::Size ts = platform::MeasureText(st.font, label);
            label_x = pic->width;
            label_y = (h - ts.height) / 2;
        }
        break;
    }
    case WidgetKind::PushButton:
    case WidgetKind::DropDown: {
        Fill(b, st.base, 0, 0, w, h);
        // The state index is 0 for normal, 1 for hot and 2 for pressed; a state with no pictures
        // borrows the normal ones.
        const size_t si = pressed ? 2 : hot ? 1 : 0;
        if (st.three_part) {
            const ThemeBitmap& l = Or(st.parts.left[si], st.parts.left[0]);
            const ThemeBitmap& r = Or(st.parts.right[si], st.parts.right[0]);
            const ThemeBitmap& m = Or(st.middle[si], st.middle[0]);
            PasteBitmap(b, l, 0, 0);
            PasteBitmap(b, m, l.width, 0);
            // The right end is aligned to the right edge, so it still sits there even if the
            // middle is empty or short.
            PasteBitmap(b, r, w - r.width, 0);
        } else {
            const ThemeBitmap* pic = pressed ? &Or(st.pressed, st.normal) : hot ? &Or(st.high, st.normal) : &st.normal;
            // The disabled picture is used only for single-picture buttons; three-part buttons
            // keep their state pictures.
            if (disabled && !st.disabled.empty()) pic = &st.disabled;
            PasteBitmap(b, *pic, 0, 0);
        }
        if (st.has_label_pictures) {
            const LabelPictures& lp = st.label_pictures;
            const ThemeBitmap& pic = disabled && !lp.disabled.empty() ? lp.disabled
                                     : pressed                       ? Or(lp.pressed, lp.normal)
                                     : hot                           ? Or(lp.high, lp.normal)
                                                                     : lp.normal;
            PasteBitmap(b, pic, (w - pic.width) / 2, st.parts.text_top);
        } else if (!st.text.empty()) {
            label = st.text;
            const platform::Size ts = platform::MeasureText(st.font, label);
            label_x = st.text_left ? 8 : (w - ts.width) / 2;
            // Centred text moves down one pixel while pressed; text drawn on the left stays put.
            label_y = (h - ts.height) / 2 + (pressed && !st.text_left ? 1 : 0);
        }
        break;
    }
    case WidgetKind::Picture: {
        Fill(b, st.base, 0, 0, w, h);
        const ThemeBitmap* pic = &st.normal;
        // The checked picture is shown only for picture-only toggles, and the hot, pressed and
        // disabled pictures then override it in that order.
        if (checked && st.picture_only) pic = &Or(st.checked, st.normal);
        if (hot) pic = &Or(st.high, *pic);
        if (pressed) pic = &Or(st.pressed, *pic);
        if (disabled && !st.disabled.empty()) pic = &st.disabled;
        PasteBitmap(b, *pic, 0, 0);
        break;
    }
    case WidgetKind::Plate:
        Fill(b, st.base, 0, 0, w, h);
        PasteBitmap(b, st.plate, 0, 0);
        if (!st.text.empty()) {
            label = st.text;
            label_color = st.title_color;
            const platform::Size ts = platform::MeasureText(st.font, label);
            const int band = st.height > 0 ? std::min(st.parts.text_top, h) : 0;
            label_x = 8;
            // The title is centred vertically in the top band given by text_top, capped at the
            // widget height. Without a band it sits 2 pixels from the top.
            label_y = band > 0 ? (band - ts.height) / 2 : 2;
        }
        break;
    case WidgetKind::Decoration:
    case WidgetKind::Slider:
        Fill(b, st.base, 0, 0, w, h);
        PasteBitmap(b, st.normal, 0, 0);
        break;
    }
    platform::DrawBgr24(s, 0, 0, b.View());
    // The text is drawn after the bitmap has been copied, so it lies over the picture.
    if (!label.empty()) platform::DrawText(s, label_x, label_y, label, st.font, Transparent(label_color));
}

// Draws a slider: track, value label, blended handle. Takes the state lock.
void DrawSliderNow(WidgetState& st, platform::Handle s) {
    std::lock_guard lock(st.m);
    const ThemeBitmap& track = (!st.enabled && !st.track_disabled.empty()) ? st.track_disabled : st.track;
    if (track.empty()) return;
    platform::DrawBgr24(s, 0, 0, track.View());
    if (st.label_fn) {
        const SliderLabel l = st.label_fn(st.value);
        const Color c = (st.hot && st.enabled) ? st.label_hot_color : st.label_color;
        // The caption is drawn at the left and the value right-aligned 2 pixels from the track's
        // right edge, both 3 pixels above the top.
        if (!l.caption.empty()) platform::DrawText(s, 5, -3, l.caption, st.label_font, Transparent(c));
        if (!l.value.empty()) {
            const platform::Size ts = platform::MeasureText(st.label_font, l.value);
            platform::DrawText(s, track.width - ts.width - 2, -3, l.value, st.label_font, Transparent(c));
        }
    }
    const ThemeBitmap& hp = st.hot ? Or(st.handle_high, st.handle) : st.handle;
    // The high mask is used only with the high picture, so a hot slider without a high picture
    // keeps the normal picture and its mask.
    const ThemeBitmap& hm = st.hot && !st.handle_high.empty() ? st.handle_high_mask : st.handle_mask;
    if (hp.empty()) return;
    // The handle picture is centred on the value's pixel and on the track's centre line.
    const int hx = SliderPixelFromValue(st.value, st.zero, st.track_width, st.steps) - hp.width / 2;
    const int hy = st.centre_y - hp.height / 2;
    platform::Rect size;
    // The surface is read back after the track and label are drawn, so the handle blends over
    // both.
    const std::vector<uint32_t> px = platform::ReadPixels(s, &size);
    ThemeBitmap patch = ThemeBitmap::Blank(hp.width, hp.height);
    if (patch.empty()) return;
    for (int y = 0; y < hp.height; ++y) {
        const int sy = hy + y;
        const uint8_t* h = hp.Row(y);
        // Mask rows are used only when the mask is at least as wide as the handle and has this
        // row; otherwise the mask reads as 0 for every channel.
        const uint8_t* m = (hm.width >= hp.width && hm.height > y) ? hm.Row(y) : nullptr;
        uint8_t* d = patch.Row(y);
        for (int x = 0; x < hp.width; ++x) {
            const int sx = hx + x;
            uint32_t under = 0;
            // Pixels outside the surface are treated as 0 in every channel.
            if (sx >= 0 && sy >= 0 && sx < size.width && sy < size.height)
                under = px[size_t(sy) * size_t(size.width) + size_t(sx)];
            // Each read pixel holds blue in the low byte, then green, then red.
            const int tb = int(under & 255), tg = int((under >> 8) & 255), tr = int((under >> 16) & 255);
            const int mb = m ? m[x * 3] : 0, mg = m ? m[x * 3 + 1] : 0, mr = m ? m[x * 3 + 2] : 0;
            d[x * 3] = uint8_t(BlendHandleChannel(tb, h[x * 3], mb));
            d[x * 3 + 1] = uint8_t(BlendHandleChannel(tg, h[x * 3 + 1], mg));
            d[x * 3 + 2] = uint8_t(BlendHandleChannel(tr, h[x * 3 + 2], mr));
        }
    }
    platform::DrawBgr24(s, hx, hy, patch.View());
}

int RoundHalfEven(int64_t num, int64_t den) {
    if (den <= 0) return 0;
    // The division is turned into floor division: C++ truncates toward zero, so a negative
    // remainder is made positive and the quotient lowered. For example, -5/2 gives q -3 and r 1.
    int64_t q = num / den, r = num % den;
    if (r < 0) {
        r += den;
        --q;
    }
    // Remainders over half round up, and exact halves round to the even quotient. So 5/2 gives 2,
    // 7/2 gives 4 and -5/2 gives -2.
    if (2 * r > den || (2 * r == den && (q & 1))) ++q;
    return int(q);
}

std::string FormatInt(int v) { return std::to_string(v); }

bool SetThreePart(WidgetState& st, const ThreePartPictures& p) {
    std::lock_guard lock(st.m);
    st.parts = p;
    st.three_part = true;
    RebuildMiddles(st);
    const int mid = st.width - p.left[0].width - p.right[0].width;
    // Reports a fit when there is no middle strip, when the normal middle is wider than zero, or
    // when no width has been set yet. Width 20 with ends of 10 and 12 fails.
    return p.strip[0].empty() || mid > 0 || st.width == 0;
}

}  // namespace widget_draw

}  // namespace pv::ui
