// Themed widgets: composition of their pictures, the slider mapping and
// handle blend, drop-down lists and group plates.
#include "ui/themed_widgets.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <mutex>

namespace pv::ui {

using platform::Rgb;

// Everything a widget's drawing reads, guarded by `m`.
struct WidgetState {
    // Each ThemedWidget holds this state through a shared_ptr that its control callbacks also
    // capture, so drawing inside a callback and setter calls are serialised by this lock. It is a
    // plain std::mutex, so no code path may take it twice.
    mutable std::mutex m;
    WidgetKind kind = WidgetKind::Picture;
    int width = 0, height = 0;

    // State pictures.
    ThemeBitmap normal, high, pressed, disabled;
    // checked_high and disabled_checked are read only by the Check kind in DrawWidgetNow. checked
    // is also read by the Picture kind, but only while picture_only is set.
    ThemeBitmap checked, checked_high, disabled_checked;
    // When set, Check widgets skip the pattern and the label and show the checked picture whenever
    // checked. Create and SetWidgetText then also stop sizing the widget for text.
    bool picture_only = false;  // the set has its own checked picture (toggle)
    // Three-part pictures and their widened middles.
    bool three_part = false;
    // parts.text_top does double duty: it is the top row for label pictures, and BuildPlate reuses
    // it as the height of a plate's title band.
    ThreePartPictures parts;
    // Indexed the same way DrawWidgetNow picks a state: 0 normal, 1 hot, 2 pressed. RebuildMiddles
    // widens each to the widget width minus that state's left and right caps.
    std::array<ThemeBitmap, 3> middle;
    bool has_label_pictures = false;
    LabelPictures label_pictures;

    // Label.
    std::string text;
    FontId font = 0;
    Color text_color = Rgb(0, 0, 0);
    Color high_color = Rgb(0, 0, 160);
    Color disabled_color = Rgb(128, 128, 128);
    Color base = Rgb(240, 240, 240);
    ThemeBitmap pattern;
    bool text_left = false;  // drop-down buttons: the text starts at the left
    bool enabled = true;

    ThemeBitmap back;  // the back buffer, as large as the widget

    // Sliders.
    ThemeBitmap track, track_disabled;
    ThemeBitmap handle, handle_mask, handle_high, handle_high_mask;
    // zero is the track pixel for value 0, track_width is the pixel span mapped onto the values,
    // and centre_y is the row the handle is centred on. SetTrack fills all three from the track
    // theme.
    int zero = 0, track_width = 1, centre_y = 0;
    // Values run from 0 to steps-1. Every setter that changes steps or value clamps value back
    // into that range.
    int steps = 256, value = 0;
    // Pointer hit width around the handle centre. The mouse code uses the larger of this and the
    // handle picture width, half on each side.
    int target_zone = 0;
    bool hot = false, dragging = false;
    // Set only when a drag changes value inside the slider's cell callback. WasSliderChanged reads
    // it and clears it.
    bool changed = false;
    ValueLabelFn label_fn;
    Color label_color = Rgb(196, 200, 208), label_hot_color = Rgb(255, 255, 255);
    FontId label_font = 0;

    // Group plates.
    ThemeBitmap plate;
    Color title_color = Rgb(255, 255, 255);
};

namespace {

// SetWidgetText and SetTitle cut labels to this many bytes.
constexpr size_t kMaxLabel = 260;

// Writes colour c into the rectangle after clipping it to dst, storing blue, green, red bytes per
// pixel. A rectangle wholly outside dst, or one with w or h <= 0, writes nothing.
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
    // Blank can return an empty bitmap; it is passed on unchanged, so callers only ever see
    // full-size or empty results.
    if (m.empty()) return m;
    for (int y = 0; y < strip.height; ++y) {
        const uint8_t* s = strip.Row(y);
        uint8_t* d = m.Row(y);
        // Copies the 3 bytes of column 0 into every column. For example, a 1x20 strip widened to
        // 78 gives a 78x20 bitmap of identical columns.
        for (int x = 0; x < width; ++x) std::copy_n(s, 3, d + size_t(x) * 3);
    }
    return m;
}

void EnsureBack(WidgetState& st) {
    // Reallocates only when the size changes, so repeated draws reuse the buffer. While width or
    // height is 0 the buffer stays empty, and DrawWidgetNow returns early.
    if (st.back.width != st.width || st.back.height != st.height) st.back = ThemeBitmap::Blank(st.width, st.height);
}

// Call this after any change to width or parts. Create, ResizeWidget and SetThreePart all do so.
void RebuildMiddles(WidgetState& st) {
    if (!st.three_part) return;
    for (int s = 0; s < 3; ++s) {
        // Example: width 100 with a 10-pixel left cap and a 12-pixel right cap gives a 78-pixel
        // middle. If the caps fill or overlap the widget, mid <= 0 and that state's middle stays
        // empty.
        const int mid = st.width - st.parts.left[size_t(s)].width - st.parts.right[size_t(s)].width;
        st.middle[size_t(s)] = WidenStrip(st.parts.strip[size_t(s)], mid);
    }
}

// A text style with no background, so labels draw over the composed picture without a box behind
// them.
platform::TextStyle Transparent(Color c) {
    platform::TextStyle t;
    t.color = c;
    t.background = platform::kNoColor;
    return t;
}

// The fallback chooser used throughout picture selection: it returns a unless a is empty. Both
// arguments refer to state fields, so the returned reference stays valid while the state lock is
// held.
const ThemeBitmap& Or(const ThemeBitmap& a, const ThemeBitmap& b) { return a.empty() ? b : a; }

// Draws a button-like widget (picture, push button, check style, drop-down,
// decoration, plate) into surface s. Takes the state lock.
void DrawWidgetNow(WidgetState& st, platform::Handle s, int draw_state, bool checked) {
    // Held for the whole composition and the final blit, so a setter on another thread cannot swap
    // pictures mid-draw.
    std::lock_guard lock(st.m);
    EnsureBack(st);
    if (st.back.empty()) return;
    const bool hot = (draw_state & platform::kDrawHot) != 0;
    const bool pressed = (draw_state & platform::kDrawPressed) != 0;
    // Either the widget's own enabled flag or the platform's disabled bit makes the widget draw
    // disabled.
    const bool disabled = !st.enabled || (draw_state & platform::kDrawDisabled) != 0;
    const int w = st.width, h = st.height;
    ThemeBitmap& b = st.back;
    std::string label;
    int label_x = 0, label_y = 0;
    // The default label colour. The Plate case replaces it with title_color.
    Color label_color = disabled ? st.disabled_color : (hot || pressed) ? st.high_color : st.text_color;

    switch (st.kind) {
    case WidgetKind::Check: {
        const bool picture_only = st.picture_only;
        if (!picture_only) {
            // Uses the tiled pattern when one is set, otherwise the flat base colour.
            if (!st.pattern.empty()) TileBitmap(b, st.pattern, 0, 0, w, h);
            else Fill(b, st.base, 0, 0, w, h);
        } else {
            Fill(b, st.base, 0, 0, w, h);
        }
        // Each later rule overrides the earlier ones: hot, then pressed, then picture_only with
        // checked, then disabled. For example, checked and hot with no checked_high shows checked,
        // and pressed but unchecked with no high picture shows normal.
        const ThemeBitmap* pic = checked ? &st.checked : &st.normal;
        if (hot) pic = checked ? &Or(st.checked_high, st.checked) : &Or(st.high, st.normal);
        if (pressed) pic = checked ? &st.checked : &Or(st.high, st.normal);
        if (picture_only && checked) pic = &st.checked;
        // disabled_checked is used only when present; otherwise a disabled box shows the plain
        // disabled picture whatever its check state.
        if (disabled && !st.disabled.empty())
            pic = ((checked || pressed) && !st.disabled_checked.empty()) ? &st.disabled_checked : &st.disabled;
        if (pic->empty()) pic = &st.normal;
        // Centres the picture vertically. A picture taller than the widget gets a negative y.
        PasteBitmap(b, *pic, 0, (h - pic->height) / 2);
        if (!picture_only && !st.text.empty()) {
            label = st.text;
            const platform::Size ts = platform::MeasureText(st.font, label);
            // The label starts directly right of the box picture.
            label_x = pic->width;
            label_y = (h - ts.height) / 2;
        }
        break;
    }
    case WidgetKind::PushButton:
    case WidgetKind::DropDown: {
        Fill(b, st.base, 0, 0, w, h);
        // Picks the state index for the cap and middle arrays: 2 pressed, 1 hot, 0 normal. Pressed
        // wins over hot.
        const size_t si = pressed ? 2 : hot ? 1 : 0;
        if (st.three_part) {
            const ThemeBitmap& l = Or(st.parts.left[si], st.parts.left[0]);
            const ThemeBitmap& r = Or(st.parts.right[si], st.parts.right[0]);
            const ThemeBitmap& m = Or(st.middle[si], st.middle[0]);
            // Left cap at x 0, widened middle right after it, right cap flush with the right edge.
            // Each missing state picture falls back to its state-0 picture.
            PasteBitmap(b, l, 0, 0);
            PasteBitmap(b, m, l.width, 0);
            PasteBitmap(b, r, w - r.width, 0);
        } else {
            const ThemeBitmap* pic = pressed ? &Or(st.pressed, st.normal) : hot ? &Or(st.high, st.normal) : &st.normal;
            if (disabled && !st.disabled.empty()) pic = &st.disabled;
            PasteBitmap(b, *pic, 0, 0);
        }
        if (st.has_label_pictures) {
            const LabelPictures& lp = st.label_pictures;
            const ThemeBitmap& pic = disabled && !lp.disabled.empty() ? lp.disabled
                                     : pressed                       ? Or(lp.pressed, lp.normal)
                                     : hot                           ? Or(lp.high, lp.normal)
                                                                     : lp.normal;
            // Label pictures are centred horizontally and placed at parts.text_top.
            PasteBitmap(b, pic, (w - pic.width) / 2, st.parts.text_top);
        } else if (!st.text.empty()) {
            label = st.text;
            const platform::Size ts = platform::MeasureText(st.font, label);
            // Drop-down buttons (text_left, set by CreateList) start the text 8 px from the left;
            // all others centre it. A centred label moves down 1 px while pressed.
            label_x = st.text_left ? 8 : (w - ts.width) / 2;
            label_y = (h - ts.height) / 2 + (pressed && !st.text_left ? 1 : 0);
        }
        break;
    }
    case WidgetKind::Picture: {
        Fill(b, st.base, 0, 0, w, h);
        const ThemeBitmap* pic = &st.normal;
        // Each override falls back to the previous pick. For example, pressed with no pressed
        // picture keeps the hot or checked picture.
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
            // band is the title height clipped to the widget height. The title is centred in it:
            // band 20 and text height 14 give y 3. With no band, y is 2.
            const int band = st.height > 0 ? std::min(st.parts.text_top, h) : 0;
            label_x = 8;
            label_y = band > 0 ? (band - ts.height) / 2 : 2;
        }
        break;
    case WidgetKind::Decoration:
    case WidgetKind::Slider:
        // ThemedSlider never draws this way; Repaint and its cell callback use DrawSliderNow.
        Fill(b, st.base, 0, 0, w, h);
        PasteBitmap(b, st.normal, 0, 0);
        break;
    }
    // The composed buffer is blitted first. The label is then drawn straight onto the surface, not
    // into the buffer.
    platform::DrawBgr24(s, 0, 0, b.View());
    if (!label.empty()) platform::DrawText(s, label_x, label_y, label, st.font, Transparent(label_color));
}

// Draws a slider: track, value label, blended handle. Takes the state lock.
void DrawSliderNow(WidgetState& st, platform::Handle s) {
    std::lock_guard lock(st.m);
    // The grey track is used only when the slider is disabled and a grey track exists.
    const ThemeBitmap& track = (!st.enabled && !st.track_disabled.empty()) ? st.track_disabled : st.track;
    // With no track nothing is drawn, not even the handle.
    if (track.empty()) return;
    platform::DrawBgr24(s, 0, 0, track.View());
    if (st.label_fn) {
        // label_fn runs with st.m held, so a label function that touches this widget's state lock
        // would deadlock.
        const SliderLabel l = st.label_fn(st.value);
        const Color c = (st.hot && st.enabled) ? st.label_hot_color : st.label_color;
        // Caption at (5,-3). The value is right-aligned 2 px inside the track's right edge: a
        // 200-wide track and 24-wide text give x 174.
        if (!l.caption.empty()) platform::DrawText(s, 5, -3, l.caption, st.label_font, Transparent(c));
        if (!l.value.empty()) {
            const platform::Size ts = platform::MeasureText(st.label_font, l.value);
            platform::DrawText(s, track.width - ts.width - 2, -3, l.value, st.label_font, Transparent(c));
        }
    }
    // The highlighted handle and its own mask are used together only when handle_high exists;
    // otherwise the plain handle and mask are used.
    const ThemeBitmap& hp = st.hot ? Or(st.handle_high, st.handle) : st.handle;
    const ThemeBitmap& hm = st.hot && !st.handle_high.empty() ? st.handle_high_mask : st.handle_mask;
    if (hp.empty()) return;
    // Centres the handle on the value's pixel. Value pixel 60 with an 11-wide handle gives hx 55.
    const int hx = SliderPixelFromValue(st.value, st.zero, st.track_width, st.steps) - hp.width / 2;
    const int hy = st.centre_y - hp.height / 2;
    platform::Rect size;
    // Reads back the surface as drawn so far (track and labels), so the handle is blended over
    // whatever lies beneath it.
    const std::vector<uint32_t> px = platform::ReadPixels(s, &size);
    ThemeBitmap patch = ThemeBitmap::Blank(hp.width, hp.height);
    if (patch.empty()) return;
    for (int y = 0; y < hp.height; ++y) {
        const int sy = hy + y;
        const uint8_t* h = hp.Row(y);
        // A mask row is used only when the mask is at least as wide as the handle and has row y.
        // Otherwise every mask channel reads as 0 for that row.
        const uint8_t* m = (hm.width >= hp.width && hm.height > y) ? hm.Row(y) : nullptr;
        uint8_t* d = patch.Row(y);
        for (int x = 0; x < hp.width; ++x) {
            const int sx = hx + x;
            uint32_t under = 0;
            // Pixels outside the surface read as 0.
            if (sx >= 0 && sy >= 0 && sx < size.width && sy < size.height)
                under = px[size_t(sy) * size_t(size.width) + size_t(sx)];
            // Each packed surface pixel holds blue in its low byte, then green, then red.
            const int tb = int(under & 255), tg = int((under >> 8) & 255), tr = int((under >> 16) & 255);
            const int mb = m ? m[x * 3] : 0, mg = m ? m[x * 3 + 1] : 0, mr = m ? m[x * 3 + 2] : 0;
            d[x * 3] = uint8_t(BlendHandleChannel(tb, h[x * 3], mb));
            d[x * 3 + 1] = uint8_t(BlendHandleChannel(tg, h[x * 3 + 1], mg));
            d[x * 3 + 2] = uint8_t(BlendHandleChannel(tr, h[x * 3 + 2], mr));
        }
    }
    // Only the handle rectangle is redrawn over the track.
    platform::DrawBgr24(s, hx, hy, patch.View());
}

// Rounds num/den to the nearest integer with ties to even, adjusting C++'s truncation toward zero
// when num is negative. Examples: 5/2 gives 2 and 7/2 gives 4. For -5/2, q -2 and r -1 become q -3
// and r 1, a tie with odd q, so the result is -2. A den <= 0 gives 0.
int RoundHalfEven(int64_t num, int64_t den) {
    if (den <= 0) return 0;
    int64_t q = num / den, r = num % den;
    if (r < 0) {
        r += den;
        --q;
    }
    if (2 * r > den || (2 * r == den && (q & 1))) ++q;
    return int(q);
}

std::string FormatInt(int v) { return std::to_string(v); }

}  // namespace

// ---------------------------------------------------------------------------
// Fonts

FontId ThemeFont(WindowManager& wm, std::string_view spec, FontId fallback) {
    // An empty spec returns the fallback without touching the font list.
    if (spec.empty()) return fallback;
    NamedFont rec;
    // The spec is first looked up as an already registered font name.
    int index = wm.FindFont(spec);
    if (index < 0) {
        // Registered once under a name made from the font spec.
        std::string name = "THEMEFONT:" + std::string(spec);
        // Names of 100 bytes or more are not registered. The prefix is 10 bytes, so any spec of 90
        // bytes or more returns the fallback.
        if (name.size() >= 100) return fallback;
        index = wm.FindFont(name);
        if (index < 0) {
            // The lookup after AddFont confirms the registration. If it still fails, index stays
            // negative and the fallback is returned.
            wm.AddFont(name, spec);
            index = wm.FindFont(name);
        }
    }
    // A record whose normal font is 0 also yields the fallback.
    if (index >= 0 && wm.GetFontRecord(index, &rec) && rec.normal) return rec.normal;
    return fallback;
}

// ---------------------------------------------------------------------------
// ThemedWidget

ThemedWidget::ThemedWidget(WindowManager& wm) : wm_(wm), st_(std::make_shared<WidgetState>()) {}

// Destroys the control. Any callbacks still holding a copy of the shared state keep that state
// alive after the widget is gone.
ThemedWidget::~ThemedWidget() {
    if (id_) wm_.DestroyControl(id_);
}

// 0 until Create succeeds; every platform call in this class checks for it.
platform::Handle ThemedWidget::Handle() const { return id_ ? wm_.GetWindowHandle(id_) : 0; }

int ThemedWidget::width() const {
    std::lock_guard lock(st_->m);
    return st_->width;
}

int ThemedWidget::height() const {
    std::lock_guard lock(st_->m);
    return st_->height;
}

bool ThemedWidget::Create(WindowId parent, WidgetKind kind, int x, int y, int width, int height, bool hidden,
                          bool checkable, bool radio, std::string_view name) {
    // Only one control per widget; a second Create fails.
    if (id_) return false;
    {
        std::lock_guard lock(st_->m);
        st_->kind = kind;
        // Only the non-positive dimension is replaced. It is taken from the three-part caps and
        // height, or else from the normal picture, plus the label width for a text Check; the
        // minimum is 1. Example: a 13x13 box with 40x14 text gives 53x14.
        if (width <= 0 || height <= 0) {
            int pw = 0, ph = 0;
            if (st_->three_part) {
                pw = st_->parts.left[0].width + st_->parts.right[0].width;
                ph = st_->parts.height();
            } else if (!st_->normal.empty()) {
                pw = st_->normal.width;
                ph = st_->normal.height;
            }
            if (kind == WidgetKind::Check && !st_->picture_only && !st_->text.empty()) {
                const platform::Size ts = platform::MeasureText(st_->font, st_->text);
                pw += ts.width;
                ph = std::max(ph, ts.height);
            }
            if (width <= 0) width = std::max(1, pw);
            if (height <= 0) height = std::max(1, ph);
        }
        st_->width = width;
        st_->height = height;
        // Pictures may have been set before Create, so the middles are rebuilt for the size just
        // fixed.
        RebuildMiddles(*st_);
    }
    kind_ = kind;
    parent_ = parent;
    x_ = x;
    y_ = y;
    std::string opts = hidden ? "hide" : "";
    if (!name.empty()) opts += " name=" + std::string(name);
    // Plates, decorations and sliders become cells whose event callback draws on a draw request.
    // Everything else becomes a button drawn through a state callback.
    if (kind == WidgetKind::Plate || kind == WidgetKind::Decoration || kind == WidgetKind::Slider) {
        std::shared_ptr<WidgetState> st = st_;
        id_ = wm_.AddCell(parent, x, y, width, height, opts, [st](WindowId, const platform::Event& e) {
            // Cells always draw with draw state 0 and unchecked.
            if (e.type == platform::EventType::DrawRequest) DrawWidgetNow(*st, e.handle, 0, false);
            return -1;
        });
    } else {
        std::string bopts = "oldstyle";
        // radio takes precedence over checkbox; a Check kind or the checkable flag gives a
        // checkbox.
        if (radio) bopts += " radiobutton";
        else if (kind == WidgetKind::Check || checkable) bopts += " checkbox";
        bopts += " " + opts;
        std::shared_ptr<WidgetState> st = st_;
        // A pointer to the manager this widget already refers to, captured for the callback.
        WindowManager* wm = &wm_;
        id_ = wm_.AddButton(parent, x, y, width, height, "", bopts,
                            [st, wm](WindowId id, platform::Handle s, int state) {
                                // The checked state is read from the window manager at every draw.
                                DrawWidgetNow(*st, s, state, wm->IsChecked(id) != 0);
                            });
    }
    if (!id_) return false;
    shown_ = !hidden;
    // Draws at once rather than waiting for a draw request.
    Repaint();
    return true;
}

void ThemedWidget::Repaint() {
    const platform::Handle h = Handle();
    if (!h) return;
    // Sliders have their own drawing. Other kinds read the current hot, pressed and disabled bits
    // from the platform.
    if (kind_ == WidgetKind::Slider) {
        DrawSliderNow(*st_, h);
    } else {
        const int state = platform::GetDrawState(h);
        DrawWidgetNow(*st_, h, state, wm_.IsChecked(id_) != 0);
    }
    platform::Present(h);
}

void ThemedWidget::ShowWidget() {
    if (const platform::Handle h = Handle()) platform::ShowWindow(h, true);
    // shown_ is recorded even when no control exists yet.
    shown_ = true;
}

void ThemedWidget::HideWidget() {
    if (const platform::Handle h = Handle()) platform::ShowWindow(h, false);
    shown_ = false;
}

void ThemedWidget::MoveWidget(int x, int y) {
    x_ = x;
    y_ = y;
    // Only the position changes; width() and height() take the state lock to pass the current
    // size.
    if (id_) wm_.MoveControl(id_, x, y, width(), height());
}

int ThemedWidget::WasWidgetPressed() { return id_ ? wm_.WasPressed(id_) : 0; }

// false when no control exists.
bool ThemedWidget::IsWidgetChecked() { return id_ && wm_.IsChecked(id_); }

void ThemedWidget::SetWidgetChecked(bool checked) {
    if (!id_) return;
    wm_.SetChecked(id_, checked);
    // Repaints at once so the new check state shows.
    Repaint();
}

void ThemedWidget::PressWidget() {
    if (id_) wm_.PressButton(id_);
}

void ThemedWidget::EnableWidget(bool enabled) {
    {
        std::lock_guard lock(st_->m);
        st_->enabled = enabled;
    }
    // Only button entries carry an enabled state in the manager. Cells rely on st_->enabled in
    // their drawing.
    if (id_ && wm_.KindOf(id_) == EntryKind::Button) wm_.EnableButton(id_, enabled);
    Repaint();
}

bool ThemedWidget::IsWidgetEnabled() const {
    std::lock_guard lock(st_->m);
    return st_->enabled;
}

void ThemedWidget::SetWidgetText(std::string_view text) {
    // Cuts to kMaxLabel bytes.
    if (text.size() > kMaxLabel) text = text.substr(0, kMaxLabel);
    int w = 0, h = 0;
    bool resize = false;
    {
        std::lock_guard lock(st_->m);
        st_->text = std::string(text);
        // For text Check widgets, the size follows the label: normal picture width plus text
        // width, and the larger of the two heights. Empty text is measured as " " for height only
        // and adds no width.
        if (st_->kind == WidgetKind::Check && !st_->picture_only) {
            const platform::Size ts = platform::MeasureText(st_->font, st_->text.empty() ? " " : st_->text);
            w = st_->normal.width + (st_->text.empty() ? 0 : ts.width);
            h = std::max(st_->normal.height, ts.height);
            // Resizes only when the size actually differs. ResizeWidget repaints, so exactly one
            // of the two branches below redraws.
            resize = w > 0 && h > 0 && (w != st_->width || h != st_->height);
        }
    }
    if (resize) ResizeWidget(w, h);
    else Repaint();
}

std::string ThemedWidget::GetWidgetText() const {
    std::lock_guard lock(st_->m);
    return st_->text;
}

void ThemedWidget::SetWidgetPictures(const FourStatePictures& p) {
    {
        std::lock_guard lock(st_->m);
        st_->normal = p.normal;
        st_->high = p.high;
        st_->pressed = p.pressed;
        st_->disabled = p.disabled;
        // A four-state set turns off both toggle and three-part modes.
        st_->picture_only = false;
        st_->three_part = false;
    }
    Repaint();
}

void ThemedWidget::SetWidgetPictures(const TogglePictures& p) {
    {
        std::lock_guard lock(st_->m);
        st_->normal = p.normal;
        st_->high = p.high;
        st_->pressed = p.pressed;
        st_->checked = p.normal_selected;
        // The same picture serves as checked and as checked-hot.
        st_->checked_high = p.normal_selected;
        // Toggle mode is on only when a selected picture is supplied.
        st_->picture_only = !p.normal_selected.empty();
        st_->three_part = false;
    }
    Repaint();
}

void ThemedWidget::SetWidgetPictures(const CheckBoxPictures& p) {
    {
        std::lock_guard lock(st_->m);
        st_->normal = p.normal;
        st_->high = p.normal_high;
        st_->checked = p.checked;
        st_->checked_high = p.checked_high;
        st_->disabled = p.disabled;
        st_->disabled_checked = p.disabled_checked;
        st_->pattern = p.strip_template;
        // The disabled text colour is taken from the set only together with a strip template.
        if (!p.strip_template.empty()) st_->disabled_color = p.disabled_text;
        st_->picture_only = false;
        st_->three_part = false;
    }
    Repaint();
}

bool SetThreePart(WidgetState& st, const ThreePartPictures& p) {
    std::lock_guard lock(st.m);
    // The pictures are stored and three-part mode turned on whatever the result.
    st.parts = p;
    st.three_part = true;
    RebuildMiddles(st);
    const int mid = st.width - p.left[0].width - p.right[0].width;
    // Returns false only when a strip exists, the width is set, and the state-0 middle would be <=
    // 0. Width 20 with caps 10 and 12 gives -2, so false. Width 0 (before Create) passes, since
    // Create rebuilds the middles.
    return p.strip[0].empty() || mid > 0 || st.width == 0;
}

bool ThemedWidget::SetWidgetPictures(const ThreePartPictures& p) {
    // The check result is returned after the repaint; the pictures stay in place even on false.
    const bool ok = SetThreePart(*st_, p);
    Repaint();
    return ok;
}

void ThemedWidget::SetWidgetPictures(const LabelPictures& p) {
    {
        std::lock_guard lock(st_->m);
        st_->label_pictures = p;
        // Label pictures are active only when the normal one is non-empty. An empty set switches
        // back to text labels.
        st_->has_label_pictures = !p.normal.empty();
    }
    Repaint();
}

void ThemedWidget::SetWidgetPicture(const ThemeBitmap& p) {
    {
        std::lock_guard lock(st_->m);
        // Replaces only the normal picture; the other state pictures and modes are kept.
        st_->normal = p;
    }
    Repaint();
}

void ThemedWidget::SetLabelFont(FontId font) {
    {
        std::lock_guard lock(st_->m);
        st_->font = font;
    }
    Repaint();
}

void ThemedWidget::SetLabelColors(Color normal, Color high, Color disabled) {
    {
        std::lock_guard lock(st_->m);
        st_->text_color = normal;
        st_->high_color = high;
        st_->disabled_color = disabled;
    }
    Repaint();
}

void ThemedWidget::SetBaseColor(Color base) {
    {
        std::lock_guard lock(st_->m);
        st_->base = base;
    }
    Repaint();
}

void ThemedWidget::SetBackgroundPattern(const ThemeBitmap& pattern) {
    {
        std::lock_guard lock(st_->m);
        st_->pattern = pattern;
    }
    Repaint();
}

void ThemedWidget::ResizeWidget(int width, int height) {
    // Non-positive sizes are ignored entirely.
    if (width <= 0 || height <= 0) return;
    {
        std::lock_guard lock(st_->m);
        st_->width = width;
        st_->height = height;
        RebuildMiddles(*st_);
    }
    // The control keeps its stored x_, y_ and takes the new size.
    if (id_) wm_.MoveControl(id_, x_, y_, width, height);
    Repaint();
}

void ThemedWidget::SetClickFunction(ClickFn fn) {
    // Ignored before Create; the function is handed to the window manager.
    if (id_) wm_.SetButtonFunction(id_, std::move(fn));
}

// ---------------------------------------------------------------------------
// Sliders

int SliderValueFromPixel(int x, int zero, int width, int steps) {
    // Out-of-range steps and width are lifted to 1, so the division below never sees zero.
    if (steps < 1) steps = 1;
    if (width < 1) width = 1;
    const int last = zero + width - 1;
    // Pixels at or before zero, and at or after the last pixel, pin to the end values.
    if (x <= zero) return 0;
    if (x >= last) return steps - 1;
    // The 64-bit product avoids overflow. Example: zero 10, width 100, steps 256, x 60 gives
    // 50*256/100 = 128.
    const int v = RoundHalfEven(int64_t(x - zero) * steps, width);
    // Keeps rounded results within 0..steps-1.
    return std::clamp(v, 0, steps - 1);
}

int SliderPixelFromValue(int value, int zero, int width, int steps) {
    if (steps < 1) steps = 1;
    if (width < 1) width = 1;
    // The inverse mapping: value 0 gives zero and the last value gives the last pixel. Between
    // them it is width*value/steps, rounded half-even; value 128 with width 100 and steps 256
    // gives zero+50.
    if (value <= 0) return zero;
    if (value >= steps - 1) return zero + width - 1;
    return std::min(zero + RoundHalfEven(int64_t(width) * value, steps), zero + width - 1);
}

namespace {

// Int shows the value, None shows no value, Minus128 shows value-128, and Thousandths shows
// value/255 with three decimals.
enum class LabelFormat { Int, None, Minus128, Thousandths };
struct LabelChoice {
    const char* caption;
    LabelFormat format;
};

// Each kind's list gives its captions and formats. A caption's position in the list is the mode
// number ValueLabelOfKind takes.
std::vector<LabelChoice> ChoicesOf(int kind) {
    using F = LabelFormat;
    switch (kind) {
    case 0: return {{"Color", F::Int}, {"Red", F::Int}};
    case 1: return {{"Green", F::Int}, {"Strength", F::Int}};
    case 2: return {{"Shadows", F::Int}};
    case 3: return {{"Backlight", F::Int}, {"Contrast", F::Int}};
    case 4: return {{"Brightness", F::Int}};
    case 5: return {{"Highlights", F::Int}};
    case 6: return {{"Fill Light", F::Int}};
    case 7: return {{"Saturation", F::Int}};
    case 8: return {{"Color", F::None}};
    case 9: return {{"Blue", F::Int}};
    case 10: return {{"", F::Int}};
    case 11: return {{"U (Temperature)", F::Minus128}, {"Range", F::Int}, {"Saturation", F::Minus128}};
    case 12: return {{"V (Tint)", F::Int}, {"Color Selection", F::Int}, {"Center", F::Int}};
    case 13: return {{"Y (Luminance)", F::Thousandths}, {"Luminance", F::Thousandths}, {"Light Selection", F::Int}};
    case 14: return {{"Feather", F::Int}};
    case 15: return {{"Edge", F::Int}};
    case 16: return {{"Gamma", F::Int}, {"Range", F::Int}};
    case 17: return {{"Brush Size", F::Int}};
    case 18: return {{"Brush Hardness", F::Int}};
    case 19: return {{"Hue Shift", F::None}};
    case 20: return {{"Red", F::Int}};
    case 21: return {{"Green", F::Int}};
    case 22: return {{"Blue", F::Int}};
    case 23: return {{"Gamma", F::Int}, {"Shadows", F::Int}};
    case 24: return {{"Hue Shift", F::None}, {"Tone", F::None}};
    case 25: return {{"Strength", F::Int}};
    case 26: return {{"Saturation", F::Int}};
    case 27: return {{"Contrast", F::Int}};
    case 28: return {{"Range", F::Int}};
    case 29: return {{"Strength", F::Int}, {"Strength Reduction", F::Int}};
    case 30: return {{"Backlight", F::Int}};
    case 31: return {{"Smart Contrast", F::Int}};
    case 32: return {{"Amount", F::Int}};
    case 33: return {{"Strength Reduction", F::Int}};
    case 34: return {{"Size", F::Int}};
    case 35: return {{"Hardness", F::Int}};
    case 36: return {{"Pressure", F::Int}};
    case 37: return {{"Percent", F::Int}};
    case 38: return {{"Highlight Decrease", F::Int}};
    case 39: return {{"Highs", F::Int}, {"Adjust", F::Int}};
    case 40: return {{"Lows", F::Int}};
    case 41: return {{"Adjust", F::Int}};
    default: return {{"", F::Int}};  // 42, 43 and unknown kinds: the value only
    }
}

}  // namespace

// The number of modes for a kind; at least 1 for any kind, including unknown ones.
int ValueLabelModes(int kind) { return int(ChoicesOf(kind).size()); }

ValueLabelFn ValueLabelOfKind(int kind, int mode) {
    const auto choices = ChoicesOf(kind);
    // An out-of-range mode is clamped: kind 11 with mode 5 uses index 2.
    const LabelChoice c = choices[size_t(std::clamp(mode, 0, int(choices.size()) - 1))];
    // Captures the choice by value. The caption points at a string literal with static lifetime,
    // so the function may outlive this call.
    return [c](int value) {
        SliderLabel l;
        l.caption = c.caption;
        switch (c.format) {
        case LabelFormat::Int: l.value = FormatInt(value); break;
        case LabelFormat::None: break;
        // Value 0 shows "-128" and value 128 shows "0".
        case LabelFormat::Minus128: l.value = FormatInt(value - 128); break;
        case LabelFormat::Thousandths: {
            char buf[32];
            // Value 255 shows "1.000" and value 128 shows "0.502".
            std::snprintf(buf, sizeof buf, "%.3f", value / 255.0);
            l.value = buf;
            break;
        }
        }
        return l;
    };
}

ThemedSlider::ThemedSlider(WindowManager& wm) : ThemedWidget(wm) {}
ThemedSlider::~ThemedSlider() = default;

namespace {

// The track picture: CLIENTBASE over the chosen shared background through the
// shared mask (mask 255 shows the track picture, 0 the background); without
// a background or mask, CLIENTBASE as it is.
ThemeBitmap ComposeTrack(const Theme& theme, const SliderTrackTheme& t) {
    ThemeBitmap out = t.client_base;
    const ThemeBitmap* bg = t.background == 1   ? &theme.slider_handle.background1
                            : t.background == 2 ? &theme.slider_handle.background2
                                                : nullptr;
    const ThemeBitmap* mask = t.base_mask == 1 ? &theme.slider_handle.mask1 : nullptr;
    // Blending happens only with background selector 1 or 2, base mask 1, and all three bitmaps
    // non-empty; otherwise the client base is returned as a copy.
    if (out.empty() || !bg || bg->empty() || !mask || mask->empty()) return out;
    for (int y = 0; y < out.height; ++y) {
        uint8_t* p = out.Row(y);
        // The background and the mask are tiled by wrapping both coordinates.
        const uint8_t* b = bg->Row(y % bg->height);
        const uint8_t* m = mask->Row(y % mask->height);
        for (int x = 0; x < out.width; ++x) {
            const uint8_t* bp = b + size_t(x % bg->width) * 3;
            const uint8_t* mp = m + size_t(x % mask->width) * 3;
            for (int c = 0; c < 3; ++c)
                p[x * 3 + c] = uint8_t((mp[c] * p[x * 3 + c] + (255 - mp[c]) * bp[c]) / 255);
        }
    }
    return out;
}

// The disabled look: the track in gray, lightened.
ThemeBitmap DisabledTrack(const ThemeBitmap& track) {
    ThemeBitmap out = track;
    for (int y = 0; y < out.height; ++y) {
        uint8_t* p = out.Row(y);
        for (int x = 0; x < out.width; ++x, p += 3) {
            // Weights 29, 150 and 77 sum to 256, so the shift gives a 0..255 grey. Averaging it
            // with 160 maps white to 207 and black to 80.
            const int l = (p[0] * 29 + p[1] * 150 + p[2] * 77) >> 8;
            p[0] = p[1] = p[2] = uint8_t((l + 160) / 2);
        }
    }
    return out;
}

}  // namespace

void ThemedSlider::SetTrack(const Theme& theme, int track_style, double hue_shift) {
    // An out-of-range style is clamped to a valid track.
    track_style = std::clamp(track_style, 0, kTrackStyleCount - 1);
    const SliderTrackTheme& t = theme.tracks[size_t(track_style)];
    ThemeBitmap track = ComposeTrack(theme, t);
    // Fallback blank track. Example: slider_width 100 and zero_x 10 give 120x24.
    if (track.empty()) track = ThemeBitmap::Blank(std::max(16, t.slider_width + 2 * t.zero_x), 24);
    // The hue shift is applied first, so the disabled track is derived from the shifted picture.
    ShiftHue(&track, hue_shift);
    {
        std::lock_guard lock(st_->m);
        st_->track = track;
        st_->track_disabled = DisabledTrack(track);
        st_->handle = theme.slider_handle.base;
        st_->handle_mask = theme.slider_handle.mask;
        st_->handle_high = theme.slider_handle.high_base;
        st_->handle_high_mask = theme.slider_handle.high_mask;
        st_->target_zone = theme.slider_handle.target_zone_x;
        st_->zero = t.zero_x;
        st_->centre_y = t.zero_y;
        // Uses the theme's span when positive, otherwise the track width minus zero_x on each
        // side, with a minimum of 1.
        st_->track_width = std::max(1, t.slider_width > 0 ? t.slider_width : track.width - 2 * t.zero_x);
        // The widget size becomes the track size, replacing any earlier size.
        st_->width = track.width;
        st_->height = track.height;
    }
    // The offsets move only the control. x_ and y_ keep the caller's position, so MoveWidget adds
    // the offsets again.
    offset_x_ = t.window_offset_x;
    offset_y_ = t.window_offset_y;
    if (id_) wm_.MoveControl(id_, x_ + offset_x_, y_ + offset_y_, track.width, track.height);
    Repaint();
}

bool ThemedSlider::CreateSlider(WindowId parent, const Theme& theme, int track_style, int x, int y,
                                double hue_shift, bool hidden, std::string_view name) {
    if (id_) return false;
    // Runs before the control exists, so its MoveControl and Repaint do nothing here.
    SetTrack(theme, track_style, hue_shift);
    {
        std::lock_guard lock(st_->m);
        st_->kind = WidgetKind::Slider;
        // Kind 42 takes the default entry: no caption, plain integer.
        st_->label_fn = ValueLabelOfKind(42);
        const int font = wm_.FindFont("TestFont");
        NamedFont rec;
        // The label font stays 0 when that font is not registered.
        if (font >= 0 && wm_.GetFontRecord(font, &rec)) st_->label_font = rec.normal;
    }
    kind_ = WidgetKind::Slider;
    parent_ = parent;
    x_ = x;
    y_ = y;
    std::string opts = hidden ? "hide" : "";
    if (!name.empty()) opts += " name=" + std::string(name);
    std::shared_ptr<WidgetState> st = st_;
    // The control is placed at the offset position with the track's size.
    id_ = wm_.AddCell(parent, x + offset_x_, y + offset_y_, width(), height(), opts,
                      [st](WindowId, const platform::Event& e) -> int {
                          using platform::EventType;
                          int result = -1;
                          bool redraw = false;
                          switch (e.type) {
                          case EventType::DrawRequest:
                              // Returns without running the redraw step at the end of the
                              // callback.
                              DrawSliderNow(*st, e.handle);
                              return -1;
                          case EventType::MouseDown:
                          case EventType::MouseMove: {
                              std::lock_guard lock(st->m);
                              const bool down = e.type == EventType::MouseDown;
                              // A disabled slider ignores the pointer; its state is left
                              // unchanged.
                              if (!st->enabled) break;
                              const int hx = SliderPixelFromValue(st->value, st->zero, st->track_width, st->steps);
                              const int zone = std::max(st->target_zone, st->handle.width);
                              // With a zone of 11, the pointer is over the handle when within 5 px
                              // of its centre.
                              const bool over = std::abs(e.x - hx) <= zone / 2;
                              // A left press starts a drag. Any move with the left button up ends
                              // it, so a release outside the cell still stops the drag on the next
                              // move.
                              if (down && (e.button & platform::kButtonLeft)) st->dragging = true;
                              if (!(e.buttons & platform::kButtonLeft) && !down) st->dragging = false;
                              // The handle is lit while the pointer is over it or a drag is on; a
                              // redraw happens only when that changes.
                              if (st->hot != (over || st->dragging)) {
                                  st->hot = over || st->dragging;
                                  redraw = true;
                              }
                              // A press on the handle starts the drag without moving it. A press
                              // elsewhere, and every later move, jumps the value to the pointer.
                              // Each actual change sets changed and returns kEventScroll.
                              if (st->dragging && !(down && over)) {
                                  const int v = SliderValueFromPixel(e.x, st->zero, st->track_width, st->steps);
                                  if (v != st->value) {
                                      st->value = v;
                                      st->changed = true;
                                      result = kEventScroll;
                                      redraw = true;
                                  }
                              }
                              break;
                          }
                          case EventType::MouseUp: {
                              // The handle stays lit only while the pointer is still over it.
                              std::lock_guard lock(st->m);
                              st->dragging = false;
                              const int hx = SliderPixelFromValue(st->value, st->zero, st->track_width, st->steps);
                              const int zone = std::max(st->target_zone, st->handle.width);
                              // On release the pointer must also be within the cell's height to
                              // keep the handle lit.
                              const bool over = std::abs(e.x - hx) <= zone / 2 && e.y >= 0 && e.y < st->height;
                              if (st->hot != over) {
                                  st->hot = over;
                                  redraw = true;
                              }
                              break;
                          }
                          case EventType::MouseLeave: {
                              std::lock_guard lock(st->m);
                              // While dragging, leaving the cell keeps the handle lit.
                              if (st->hot && !st->dragging) {
                                  st->hot = false;
                                  redraw = true;
                              }
                              break;
                          }
                          default:
                              break;
                          }
                          // The case blocks have released st->m by now, which matters because
                          // DrawSliderNow takes the same lock.
                          if (redraw) {
                              DrawSliderNow(*st, e.handle);
                              platform::Present(e.handle);
                          }
                          return result;
                      });
    if (!id_) return false;
    shown_ = !hidden;
    Repaint();
    return true;
}

void ThemedSlider::MoveWidget(int x, int y) {
    x_ = x;
    y_ = y;
    // The same offset handling as SetTrack.
    if (id_) wm_.MoveControl(id_, x + offset_x_, y + offset_y_, width(), height());
}

int ThemedSlider::GetSliderValue() const {
    std::lock_guard lock(st_->m);
    return st_->value;
}

void ThemedSlider::SetSliderValue(int value) {
    {
        std::lock_guard lock(st_->m);
        // Clamped into range. It does not set changed, so WasSliderChanged reports only user
        // drags.
        st_->value = std::clamp(value, 0, st_->steps - 1);
    }
    Repaint();
}

void ThemedSlider::SetHandleFromMouse(int x) {
    {
        std::lock_guard lock(st_->m);
        // Uses the same mapping as a drag but leaves changed untouched.
        st_->value = SliderValueFromPixel(x, st_->zero, st_->track_width, st_->steps);
    }
    Repaint();
}

void ThemedSlider::SetSliderSteps(int steps) {
    {
        std::lock_guard lock(st_->m);
        // steps is at least 1 and value is re-clamped: value 200 with new steps 100 becomes 99.
        st_->steps = std::max(1, steps);
        st_->value = std::clamp(st_->value, 0, st_->steps - 1);
    }
    Repaint();
}

int ThemedSlider::GetSliderSteps() const {
    std::lock_guard lock(st_->m);
    return st_->steps;
}

bool ThemedSlider::WasSliderChanged() {
    std::lock_guard lock(st_->m);
    // Reads and clears in one step under the lock.
    return std::exchange(st_->changed, false);
}

void ThemedSlider::SetValueLabel(ValueLabelFn fn) {
    {
        std::lock_guard lock(st_->m);
        st_->label_fn = std::move(fn);
    }
    Repaint();
}

void ThemedSlider::SetValueLabelColors(Color normal, Color hot) {
    {
        std::lock_guard lock(st_->m);
        st_->label_color = normal;
        st_->label_hot_color = hot;
    }
    Repaint();
}

int ThemedSlider::HandleX() const {
    std::lock_guard lock(st_->m);
    // The handle's centre pixel in control coordinates.
    return SliderPixelFromValue(st_->value, st_->zero, st_->track_width, st_->steps);
}

int ThemedSlider::TrackZero() const {
    std::lock_guard lock(st_->m);
    return st_->zero;
}

int ThemedSlider::TrackWidth() const {
    std::lock_guard lock(st_->m);
    return st_->track_width;
}

// ---------------------------------------------------------------------------
// Drop-down lists

struct ThemedList::ListState {
    // Separate from the button state's lock. Code here takes the two locks one at a time, never
    // nested.
    std::mutex m;
    WindowManager* wm = nullptr;
    // The button's own WidgetState, so Choose can set the button text without the ThemedList
    // object.
    std::shared_ptr<WidgetState> button;
    WindowId button_id = 0;
    WindowId parent = 0;
    WindowId window = 0;
    std::string name;
    std::vector<std::string> entries;
    // -1 while there are no entries; the first entry added becomes current.
    int current = -1;
    // The highlighted row in the open list, or -1 for none.
    int hot = -1;
    int item_height = 16;
    int offset = 0;        // list x relative to the button
    int extra_width = 0;   // list width relative to the button
    int text_offset = 0;
    // When true, choosing an entry copies its text to the button label.
    bool copy_text = true;
    bool open = false;
    bool changed = false;
    // The button's position and width, used to place the list.
    int x = 0, y = 0, button_width = 0;
    FontId font = 0;
    Color text = Rgb(0, 0, 0), text_high = Rgb(255, 255, 255);
    Color background = Rgb(255, 255, 255), background_high = Rgb(0, 0, 128);

    // Under m.
    platform::Rect Rect() const {
        // Rows plus a 2 px margin top and bottom. The width is the button width plus extra_width,
        // at least 8.
        const int h = int(entries.size()) * item_height + 4;
        const int w = std::max(8, button_width + extra_width);
        // The list opens upward, its bottom 9 px below the button's top. Example: 3 rows of 16
        // give h 52, and y 100 gives a top of 57. The top is clamped at 0.
        return {x + offset, std::max(0, y - h + 9), w, h};
    }
};

namespace {

void DrawListNow(ThemedList::ListState* ls);

}  // namespace

ThemedList::ThemedList(WindowManager& wm) : ThemedWidget(wm), ls_(std::make_shared<ListState>()) {
    // ListState carries the manager and the button state, so the free functions and callbacks
    // below work from ListState alone.
    ls_->wm = &wm;
    ls_->button = st_;
}

ThemedList::~ThemedList() {
    // The button first, so that no click reaches a list being taken apart.
    if (id_) wm_.DestroyControl(id_);
    // Clearing id_ stops the base destructor from destroying the control again.
    id_ = 0;
    if (list_window_) wm_.DestroyWindowById(list_window_);
}

namespace {

void RepaintButton(ThemedList::ListState& ls) {
    // Called without ls.m held.
    WindowManager& wm = *ls.wm;
    // 0 before the button exists, in which case nothing is drawn.
    const platform::Handle h = wm.GetWindowHandle(ls.button_id);
    if (!h) return;
    // Drop-down buttons always draw unchecked.
    DrawWidgetNow(*ls.button, h, platform::GetDrawState(h), false);
    platform::Present(h);
}

void DrawListNow(ThemedList::ListState* ls) {
    WindowManager& wm = *ls->wm;
    const platform::Handle h = wm.GetWindowHandle(ls->window);
    if (!h) return;
    // Held through the row drawing so entries cannot change mid-draw.
    std::lock_guard lock(ls->m);
    const platform::Rect r = ls->Rect();
    platform::FillRect(h, {0, 0, r.width, r.height}, ls->background);
    // Row text is centred using the height of "gH", then shifted by text_offset.
    const platform::Size ts = platform::MeasureText(ls->font, "gH");
    for (size_t i = 0; i < ls->entries.size(); ++i) {
        // Rows start 2 px down, matching the margin in Rect and in the hit test.
        const int iy = 2 + int(i) * ls->item_height;
        const bool hot = int(i) == ls->hot;
        if (hot) platform::FillRect(h, {2, iy, r.width - 4, ls->item_height}, ls->background_high);
        platform::DrawText(h, 6, iy + (ls->item_height - ts.height) / 2 + ls->text_offset, ls->entries[i], ls->font,
                           Transparent(hot ? ls->text_high : ls->text));
    }
    platform::FrameRect(h, {0, 0, r.width, r.height}, Rgb(64, 64, 64), 1);
    // The list window has auto present turned off in CreateList, so drawing presents here.
    platform::Present(h);
}

void ShowList(ThemedList::ListState* ls, bool open) {
    WindowManager& wm = *ls->wm;
    platform::Rect r;
    {
        std::lock_guard lock(ls->m);
        // A list with no entries never opens.
        if (ls->entries.empty()) open = false;
        ls->open = open;
        // Every show or hide resets the highlight to the current entry.
        ls->hot = ls->current;
        r = ls->Rect();
    }
    const platform::Handle h = wm.GetWindowHandle(ls->window);
    // Without a window only the state changes.
    if (!h) return;
    if (!open) {
        platform::ShowWindow(h, false);
        return;
    }
    platform::SetWindowRect(h, r);
    DrawListNow(ls);
    // Re-attaching to the same parent puts the list above every other control.
    platform::SetParentWindow(h, wm.GetWindowHandle(ls->parent), r.x, r.y);
    platform::ShowWindow(h, true);
    platform::Present(h);
}

void Choose(ThemedList::ListState* ls, int index) {
    std::string text;
    bool copy;
    {
        std::lock_guard lock(ls->m);
        // Out-of-range indexes change nothing and deliver no events.
        if (index < 0 || size_t(index) >= ls->entries.size()) return;
        ls->current = index;
        ls->changed = true;
        copy = ls->copy_text;
        text = ls->entries[size_t(index)];
    }
    // Choosing always closes the list.
    ShowList(ls, false);
    if (copy) {
        {
            std::lock_guard lock(ls->button->m);
            ls->button->text = text;
        }
        RepaintButton(*ls);
    }
    // The list-box event always goes to the parent; the named-control event follows only when a
    // name was given.
    ls->wm->DeliverEvent(kEventListBox, ls->parent);
    if (!ls->name.empty()) ls->wm->DeliverEvent(kEventControlName, ls->parent, ls->name);
}

}  // namespace

bool ThemedList::CreateList(WindowId parent, const Theme& theme, int style, int x, int y, int width, bool hidden,
                            bool copy_text, std::string_view name) {
    if (id_) return false;
    // The style comes first, so the three-part pictures and font exist when Create sizes and first
    // paints the button.
    SetListStyle(theme, style);
    {
        std::lock_guard lock(st_->m);
        st_->text_left = true;
    }
    // The button height comes from the combo button pictures, at least 1.
    const int h = std::max(1, theme.combo_button.height());
    if (!Create(parent, WidgetKind::DropDown, x, y, width, h, hidden, false, false, name)) return false;
    // The list window starts hidden and 4 px high; ShowList gives it its real rectangle.
    list_window_ = wm_.OpenWindow(parent, x, y, std::max(8, width), 4, "", "notitle hidden");
    {
        std::lock_guard lock(ls_->m);
        ls_->button_id = id_;
        ls_->parent = parent;
        ls_->window = list_window_;
        ls_->name = std::string(name);
        ls_->copy_text = copy_text;
        ls_->x = x;
        ls_->y = y;
        ls_->button_width = width;
    }
    std::shared_ptr<ListState> ls = ls_;
    // Each button click toggles the list.
    wm_.SetButtonFunction(id_, [ls](WindowId) {
        bool open;
        {
            std::lock_guard lock(ls->m);
            open = ls->open;
        }
        ShowList(ls.get(), !open);
    });
    if (list_window_) {
        wm_.SetAutoPresent(list_window_, false);
        wm_.SetMessageHook(list_window_, [ls](WindowId, const platform::Event& e) -> int {
            using platform::EventType;
            if (e.type == EventType::MouseMove || e.type == EventType::MouseDown) {
                int index;
                bool changed;
                {
                    std::lock_guard lock(ls->m);
                    // Maps pointer y to a row past the 2 px margin. Item height 16 and y 20 give
                    // row 1; y below 2 or past the last row gives -1.
                    index = (e.y - 2) >= 0 ? (e.y - 2) / std::max(1, ls->item_height) : -1;
                    if (index >= int(ls->entries.size())) index = -1;
                    changed = index != ls->hot;
                    ls->hot = index;
                }
                if (e.type == EventType::MouseDown) {
                    // A press on a row chooses it; a press in the margin only clears the
                    // highlight.
                    if (index >= 0) Choose(ls.get(), index);
                } else if (changed) {
                    // A move redraws only when the highlighted row changes.
                    DrawListNow(ls.get());
                }
                return 1;
            }
            if (e.type == EventType::MouseUp || e.type == EventType::MouseDoubleClick) return 1;
            return -1;
        });
    }
    // Success depends on the list window. The button already exists even when this returns false.
    return list_window_ != 0;
}

void ThemedList::SetListStyle(const Theme& theme, int style) {
    // An out-of-range style is clamped.
    style = std::clamp(style, 0, kComboStyleCount - 1);
    const ComboBoxTheme& c = theme.combo_styles[size_t(style)];
    const FontId button_font = ThemeFont(wm_, c.button_font, 0);
    // The list font falls back to the button font, and the button font to 0.
    const FontId font = ThemeFont(wm_, c.font, button_font);
    // The bool result is not checked here.
    SetThreePart(*st_, theme.combo_button);
    {
        std::lock_guard lock(st_->m);
        st_->font = button_font;
        // Normal and highlight colours are the same, so hovering does not change the button text
        // colour.
        st_->text_color = st_->high_color = c.button_text;
    }
    {
        std::lock_guard lock(ls_->m);
        ls_->font = font;
        ls_->text = c.text;
        ls_->text_high = c.text_high;
        ls_->background = c.background;
        ls_->background_high = c.background_high;
        ls_->offset = c.adjust_start_x;
        ls_->extra_width = c.adjust_window_width;
        ls_->text_offset = c.vertical_text_offset;
        const int th = platform::MeasureText(font, "gH").height;
        // Row height is the "gH" height plus the leading, at least 1: 13 plus 3 gives 16.
        ls_->item_height = std::max(1, th + c.text_leading);
    }
    Repaint();
}

void ThemedList::AddListEntry(std::string_view text) {
    bool first;
    // Entries are cut to 263 bytes.
    std::string t(text.substr(0, std::min<size_t>(text.size(), 263)));
    {
        std::lock_guard lock(ls_->m);
        ls_->entries.push_back(t);
        first = ls_->entries.size() == 1;
        if (first) ls_->current = 0;
    }
    // The list rectangle grows with each entry, and an open list is redrawn.
    PlaceList();
    // Only the first entry, and only with copy_text, is shown on the button.
    if (first && ls_->copy_text) {
        {
            std::lock_guard lock(st_->m);
            st_->text = t;
        }
        Repaint();
    }
}

bool ThemedList::SelectListEntry(int index) {
    std::string t;
    {
        std::lock_guard lock(ls_->m);
        if (index < 0 || size_t(index) >= ls_->entries.size()) return false;
        // Unlike Choose, this neither sets changed nor delivers events.
        ls_->current = index;
        // Without copy_text the button text is left as it is.
        if (!ls_->copy_text) return true;
        t = ls_->entries[size_t(index)];
    }
    {
        std::lock_guard lock(st_->m);
        st_->text = t;
    }
    Repaint();
    return true;
}

int ThemedList::GetListEntry() const {
    std::lock_guard lock(ls_->m);
    return ls_->current;
}

std::string ThemedList::GetListEntryText(int index) const {
    std::lock_guard lock(ls_->m);
    if (index < 0 || size_t(index) >= ls_->entries.size()) return {};
    return ls_->entries[size_t(index)];
}

int ThemedList::ListEntryCount() const {
    std::lock_guard lock(ls_->m);
    return int(ls_->entries.size());
}

bool ThemedList::WasListChanged() {
    std::lock_guard lock(ls_->m);
    return std::exchange(ls_->changed, false);
}

void ThemedList::OpenList() { ShowList(ls_.get(), true); }

bool ThemedList::IsListOpen() const {
    std::lock_guard lock(ls_->m);
    return ls_->open;
}

void ThemedList::HideListWindow() { ShowList(ls_.get(), false); }

void ThemedList::CloseList() {
    // Hides first, then empties the entries; the button text is not cleared.
    ShowList(ls_.get(), false);
    std::lock_guard lock(ls_->m);
    ls_->entries.clear();
    ls_->current = -1;
    ls_->hot = -1;
}

void ThemedList::PlaceList() {
    platform::Rect r;
    bool open;
    {
        std::lock_guard lock(ls_->m);
        r = ls_->Rect();
        open = ls_->open;
    }
    // The window follows Rect and is redrawn only while open.
    if (const platform::Handle h = wm_.GetWindowHandle(list_window_)) {
        platform::SetWindowRect(h, r);
        if (open) DrawListNow(ls_.get());
    }
}

void ThemedList::MoveList(int x, int y) {
    // The base move updates x_ and y_ and the control; the list coordinates follow it.
    ThemedWidget::MoveWidget(x, y);
    {
        std::lock_guard lock(ls_->m);
        ls_->x = x;
        ls_->y = y;
        ls_->button_width = width();
    }
    PlaceList();
}

void ThemedList::HideWidget() {
    // Hides the list first, so it never stays showing over a hidden button.
    HideListWindow();
    ThemedWidget::HideWidget();
}

int ThemedList::ItemHeight() const {
    std::lock_guard lock(ls_->m);
    return ls_->item_height;
}

void ThemedList::SetItemHeight(int height) {
    {
        std::lock_guard lock(ls_->m);
        ls_->item_height = std::max(1, height);
    }
    // Rows change the list height, so the window is re-placed.
    PlaceList();
}

platform::Rect ThemedList::ListRect() const {
    std::lock_guard lock(ls_->m);
    return ls_->Rect();
}

// The same path as a click, including the parent events.
void ThemedList::ChooseEntry(int index) { Choose(ls_.get(), index); }

void ThemedList::DrawList() { DrawListNow(ls_.get()); }

// ---------------------------------------------------------------------------
// Group plates

ThemedGroup::ThemedGroup(WindowManager& wm) : ThemedWidget(wm) {}

ThemedGroup::~ThemedGroup() {
    // The header widgets, each owning its own control, are destroyed before the base destructor
    // removes the plate.
    header_left_.reset();
    header_right_.reset();
}

void ThemedGroup::BuildPlate(const Theme& theme) {
    const NamedFrameTheme& f = alternative_ ? theme.group_alt : theme.group;
    // Sizes below 1 are lifted to 1 so a plate always exists.
    const int w = std::max(1, width_), h = std::max(1, height_);
    ThemeBitmap plate = ThemeBitmap::Blank(w, h);
    if (plate.empty()) return;
    // The title band is clipped to the plate height.
    const int band = std::min(f.title_height, h);
    Fill(plate, f.base, 0, 0, w, h);
    // Base colour everywhere first, then base2 over the title band.
    Fill(plate, f.base2, 0, 0, w, band);
    // Edges: the title band's own strips where the frame has them, the plain
    // strips below; the bottom along the lower edge and its right corner.
    const ThemeBitmap& lb = Or(f.left_strip_2a, f.left_strip);
    const ThemeBitmap& rb = Or(f.right_strip_2a, f.right_strip);
    if (band > 0) {
        TileBitmap(plate, lb, 0, 0, lb.width, band);
        TileBitmap(plate, rb, w - rb.width, 0, rb.width, band);
    }
    const int bottom_h = f.bottom.height;
    // Side strips fill between the band and the bottom strip. Example: h 100, band 20, bottom 6
    // give 74 rows.
    TileBitmap(plate, f.left_strip, 0, band, f.left_strip.width, h - band - bottom_h);
    TileBitmap(plate, f.right_strip, w - f.right_strip.width, band, f.right_strip.width, h - band - bottom_h);
    // The bottom strip stops short of the corner piece, which is pasted at the bottom-right.
    TileBitmap(plate, f.bottom, 0, h - bottom_h, w - f.bottom_right.width, bottom_h);
    PasteBitmap(plate, f.bottom_right, w - f.bottom_right.width, h - f.bottom_right.height);
    {
        std::lock_guard lock(st_->m);
        st_->plate = std::move(plate);
        st_->width = w;
        st_->height = h;
        st_->base = f.base;
        // text_top becomes the title band height that DrawWidgetNow's Plate case centres the title
        // in.
        st_->parts.text_top = band;
    }
    title_height_ = f.title_height;
    plate_color_ = f.base;
}

void ThemedGroup::PlaceHeader() {
    if (!header_right_) return;
    // The right header sits flush with the group's right edge, at the group's top. Example: x 10,
    // width 200, a 16-wide header gives rx 194. The left header goes directly to its left.
    const int rx = x_ + width_ - header_right_->width();
    header_right_->MoveWidget(rx, y_);
    if (header_left_) header_left_->MoveWidget(rx - header_left_->width(), y_);
}

bool ThemedGroup::CreateGroup(WindowId parent, const Theme& theme, int x, int y, int width, int height, bool header,
                              bool alternative, double hue_shift, bool hidden) {
    if (id_) return false;
    width_ = width;
    height_ = height;
    alternative_ = alternative;
    header_ = header;
    hue_shift_ = hue_shift;
    // The plate is built before Create, so the first paint uses it.
    BuildPlate(theme);
    {
        std::lock_guard lock(st_->m);
        const int small = wm_.FindFont("ProgramDefaultSmall");
        NamedFont rec;
        // The title font stays unchanged when that font is not registered.
        if (small >= 0 && wm_.GetFontRecord(small, &rec)) st_->font = rec.normal;
    }
    if (!Create(parent, WidgetKind::Plate, x, y, std::max(1, width), std::max(1, height), hidden)) return false;
    // Headers exist only when asked for and the theme has a right header picture.
    if (header && !theme.group_header.right[0].empty()) {
        auto make = [&](const std::array<ThemeBitmap, 3>& pics) {
            // A four-state set with no disabled picture; the hue shift applies to the normal, high
            // and pressed copies.
            FourStatePictures p{pics[0], pics[1], pics[2], {}};
            for (ThemeBitmap* b : {&p.normal, &p.high, &p.pressed}) ShiftHue(b, hue_shift);
            auto wdg = std::make_unique<ThemedWidget>(wm_);
            wdg->SetWidgetPictures(p);
            wdg->SetBaseColor(theme.group.base2);
            // Size 0x0 auto-sizes from the normal picture. PlaceHeader then moves the header from
            // the group origin.
            wdg->Create(parent, WidgetKind::Picture, x, y, 0, 0, hidden);
            return wdg;
        };
        header_right_ = make(theme.group_header.right);
        if (!theme.group_header.left[0].empty()) header_left_ = make(theme.group_header.left);
        PlaceHeader();
    }
    return true;
}

void ThemedGroup::Place(const Theme& theme, int x, int y, int width, int height) {
    width_ = width;
    height_ = height;
    x_ = x;
    y_ = y;
    // The plate is rebuilt for the new size before the control is moved and repainted.
    BuildPlate(theme);
    if (id_) wm_.MoveControl(id_, x, y, std::max(1, width), std::max(1, height));
    PlaceHeader();
    Repaint();
}

void ThemedGroup::SetTitle(std::string_view title, Color color) {
    {
        std::lock_guard lock(st_->m);
        // The title is cut to kMaxLabel bytes.
        st_->text = std::string(title.substr(0, std::min<size_t>(title.size(), kMaxLabel)));
        st_->title_color = color;
    }
    Repaint();
}

std::string ThemedGroup::Title() const { return GetWidgetText(); }

void ThemedGroup::ShowWidget() {
    ThemedWidget::ShowWidget();
    // Header buttons follow the plate's visibility.
    if (header_left_) header_left_->ShowWidget();
    if (header_right_) header_right_->ShowWidget();
}

void ThemedGroup::HideWidget() {
    ThemedWidget::HideWidget();
    if (header_left_) header_left_->HideWidget();
    if (header_right_) header_right_->HideWidget();
}

void ThemedGroup::MoveWidget(int x, int y) {
    ThemedWidget::MoveWidget(x, y);
    // Headers are re-placed from the new x_ and y_ set by the base move.
    PlaceHeader();
}

}  // namespace pv::ui
