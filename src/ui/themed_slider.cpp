// Themed sliders: the value/pixel mapping, value labels and the track.
#include "ui/themed_widget_state.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <mutex>

namespace pv::ui {

using namespace widget_draw;

// ---------------------------------------------------------------------------
// Sliders

int SliderValueFromPixel(int x, int zero, int width, int steps) {
    // Both sizes are forced to at least 1, so a zero or negative count or width still maps every
    // pixel into the range 0 to steps - 1.
    if (steps < 1) steps = 1;
    if (width < 1) width = 1;
    // last is the right-most track pixel, so the track covers zero through zero + width - 1
    // inclusive.
    const int last = zero + width - 1;
    // Pixels at or left of the track start pin to 0, and pixels at or past the last track pixel
    // pin to steps - 1; only pixels strictly inside are scaled.
    if (x <= zero) return 0;
    if (x >= last) return steps - 1;
    // Scales the offset by steps/width with ties rounded to even, using 64-bit math so a large
    // offset times steps cannot overflow. With zero 10, width 101 and steps 11, x 60 gives
    // 550/101, which is 5.45 and rounds to 5.
    const int v = RoundHalfEven(int64_t(x - zero) * steps, width);
    return std::clamp(v, 0, steps - 1);
}

// Inverse of SliderValueFromPixel, giving the handle's centre pixel. With zero 10, width 101 and
// steps 11, value 5 gives 505/11, which is 45.9, so it rounds to 46 and the pixel is 56; pixel 56
// maps back to value 5.
int SliderPixelFromValue(int value, int zero, int width, int steps) {
    if (steps < 1) steps = 1;
    if (width < 1) width = 1;
    // The end values land exactly on the first and last track pixels, so the handle can reach both
    // ends of the track.
    if (value <= 0) return zero;
    if (value >= steps - 1) return zero + width - 1;
    // The result is capped at the last track pixel, so a middle value never lands past the track.
    return std::min(zero + RoundHalfEven(int64_t(width) * value, steps), zero + width - 1);
}

namespace {

// Int shows the value as it is, None shows only the caption, Minus128 shifts the value so 128
// reads as 0, and Thousandths shows value/255 with three decimals.
enum class LabelFormat { Int, None, Minus128, Thousandths };
struct LabelChoice {
    // Points at a string literal, so the pointer stays valid after the vector returned by
    // ChoicesOf is gone.
    const char* caption;
    LabelFormat format;
};

// Maps a slider kind to its label choices, one per mode; every kind, including unknown ones,
// yields at least one entry, which ValueLabelOfKind relies on when it clamps the mode.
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

// Counts the label modes for a kind, which is always at least 1.
int ValueLabelModes(int kind) { return int(ChoicesOf(kind).size()); }

ValueLabelFn ValueLabelOfKind(int kind, int mode) {
    const auto choices = ChoicesOf(kind);
    // Any mode is clamped into the kind's choices, so a negative or too-large mode picks the first
    // or last choice instead of indexing out of range.
    const LabelChoice c = choices[size_t(std::clamp(mode, 0, int(choices.size()) - 1))];
    // The choice is captured by value, so the returned function does not depend on the temporary
    // vector.
    return [c](int value) {
        SliderLabel l;
        l.caption = c.caption;
        switch (c.format) {
        case LabelFormat::Int: l.value = FormatInt(value); break;
        case LabelFormat::None: break;
        // For example, 200 shows as 72 and 0 shows as -128.
        case LabelFormat::Minus128: l.value = FormatInt(value - 128); break;
        case LabelFormat::Thousandths: {
            char buf[32];
            // For example, 255 shows as 1.000 and 128 shows as 0.502.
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
    // The result starts as a copy of CLIENTBASE, so if any step below is skipped the caller gets
    // it unchanged.
    ThemeBitmap out = t.client_base;
    // Only background selectors 1 and 2 and mask selector 1 name a shared picture; any other value
    // means no blend.
    const ThemeBitmap* bg = t.background == 1   ? &theme.slider_handle.background1
                            : t.background == 2 ? &theme.slider_handle.background2
                                                : nullptr;
    const ThemeBitmap* mask = t.base_mask == 1 ? &theme.slider_handle.mask1 : nullptr;
    // The blend needs the track, a background and a mask all present and non-empty.
    if (out.empty() || !bg || bg->empty() || !mask || mask->empty()) return out;
    for (int y = 0; y < out.height; ++y) {
        uint8_t* p = out.Row(y);
        // The background and mask are tiled by wrapping the row and column with modulo, so they
        // may be smaller than the track.
        const uint8_t* b = bg->Row(y % bg->height);
        const uint8_t* m = mask->Row(y % mask->height);
        for (int x = 0; x < out.width; ++x) {
            const uint8_t* bp = b + size_t(x % bg->width) * 3;
            const uint8_t* mp = m + size_t(x % mask->width) * 3;
            // Blends each colour channel separately. With mask 128, track 200 and background 0,
            // the result is 128*200/255, which is 100.
            for (int c = 0; c < 3; ++c)
                p[x * 3 + c] = uint8_t((mp[c] * p[x * 3 + c] + (255 - mp[c]) * bp[c]) / 255);
        }
    }
    return out;
}

// The disabled look: the track in gray, lightened.
ThemeBitmap DisabledTrack(const ThemeBitmap& track) {
    // Works on a copy, so the enabled track is left untouched.
    ThemeBitmap out = track;
    for (int y = 0; y < out.height; ++y) {
        uint8_t* p = out.Row(y);
        for (int x = 0; x < out.width; ++x, p += 3) {
            // Luminance with weights 29, 150 and 77, which sum to 256. Byte 0 is blue in this BGR
            // layout, so blue gets 29 and red gets 77.
            const int l = (p[0] * 29 + p[1] * 150 + p[2] * 77) >> 8;
            // Averages the luminance with 160 to lighten it, so black becomes 80 and white becomes
            // 207.
            p[0] = p[1] = p[2] = uint8_t((l + 160) / 2);
        }
    }
    return out;
}

}  // namespace

// Rebuilds all track and handle pictures and geometry from the theme. CreateSlider calls it before
// the window exists so that the size and offsets are known; calling it later moves and resizes the
// live control.
void ThemedSlider::SetTrack(const Theme& theme, int track_style, double hue_shift) {
    // Out-of-range styles fall back to the first or last track style.
    track_style = std::clamp(track_style, 0, kTrackStyleCount - 1);
    const SliderTrackTheme& t = theme.tracks[size_t(track_style)];
    ThemeBitmap track = ComposeTrack(theme, t);
    // Without a picture, a blank 24-pixel-high track is used that is wide enough for the slider
    // plus both margins, and at least 16 pixels wide.
    if (track.empty()) track = ThemeBitmap::Blank(std::max(16, t.slider_width + 2 * t.zero_x), 24);
    // The hue shift is applied before the disabled copy is made, so both track looks come from the
    // shifted picture.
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
        // An explicit slider width wins; otherwise the track is the picture width less both
        // margins. For example, width 120 with zero_x 8 gives 104. The value is at least 1 so the
        // value and pixel mapping never divides by zero.
        st_->track_width = std::max(1, t.slider_width > 0 ? t.slider_width : track.width - 2 * t.zero_x);
        st_->width = track.width;
        st_->height = track.height;
    }
    // The window offsets are kept outside the lock because only this object reads them; MoveWidget
    // and CreateSlider add them to the requested position.
    offset_x_ = t.window_offset_x;
    offset_y_ = t.window_offset_y;
    if (id_) wm_.MoveControl(id_, x_ + offset_x_, y_ + offset_y_, track.width, track.height);
    Repaint();
}

bool ThemedSlider::CreateSlider(WindowId parent, const Theme& theme, int track_style, int x, int y,
                                double hue_shift, bool hidden, std::string_view name) {
    // A slider can be created only once; a second call fails without changing anything.
    if (id_) return false;
    SetTrack(theme, track_style, hue_shift);
    {
        std::lock_guard lock(st_->m);
        st_->kind = WidgetKind::Slider;
        // Kind 42 falls to the default choice, which shows the value with no caption.
        st_->label_fn = ValueLabelOfKind(42);
        const int font = wm_.FindFont("TestFont");
        NamedFont rec;
        // If the font is not found, the label font keeps its previous value.
        if (font >= 0 && wm_.GetFontRecord(font, &rec)) st_->label_font = rec.normal;
    }
    kind_ = WidgetKind::Slider;
    parent_ = parent;
    x_ = x;
    y_ = y;
    std::string opts = hidden ? "hide" : "";
    if (!name.empty()) opts += " name=" + std::string(name);
    // The handler holds its own shared reference to the state, so the state stays alive for as
    // long as the window manager keeps the handler.
    std::shared_ptr<WidgetState> st = st_;
    id_ = wm_.AddCell(parent, x + offset_x_, y + offset_y_, width(), height(), opts,
                      [st](WindowId, const platform::Event& e) -> int {
                          using platform::EventType;
                          int result = -1;
                          bool redraw = false;
                          switch (e.type) {
                          // Draw requests only paint; presenting is left to the caller of the
                          // request.
                          case EventType::DrawRequest:
                              DrawSliderNow(*st, e.handle);
                              return -1;
                          case EventType::MouseDown:
                          case EventType::MouseMove: {
                              std::lock_guard lock(st->m);
                              const bool down = e.type == EventType::MouseDown;
                              // A disabled slider ignores the mouse, which also leaves hot and
                              // dragging as they were.
                              if (!st->enabled) break;
                              const int hx = SliderPixelFromValue(st->value, st->zero, st->track_width, st->steps);
                              const int zone = std::max(st->target_zone, st->handle.width);
                              // The hit zone is the larger of the theme's target zone and the
                              // handle width, centred on the handle. A zone of 15 accepts pointers
                              // up to 7 pixels to either side.
                              const bool over = std::abs(e.x - hx) <= zone / 2;
                              // e.button is the button that caused this press, while e.buttons is
                              // the set held down; a drag starts on a left press and ends on any
                              // move without the left button held.
                              if (down && (e.button & platform::kButtonLeft)) st->dragging = true;
                              if (!(e.buttons & platform::kButtonLeft) && !down) st->dragging = false;
                              if (st->hot != (over || st->dragging)) {
                                  st->hot = over || st->dragging;
                                  redraw = true;
                              }
                              // While dragging, the value follows the pointer, except on a press
                              // that lands on the handle, so grabbing the handle does not make it
                              // jump. A press elsewhere on the track moves the handle at once.
                              if (st->dragging && !(down && over)) {
                                  const int v = SliderValueFromPixel(e.x, st->zero, st->track_width, st->steps);
                                  if (v != st->value) {
                                      st->value = v;
                                      // changed stays set until WasSliderChanged reads it;
                                      // kEventScroll is returned only when the value actually
                                      // moved.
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
                              // On release the pointer must also be inside the widget's height to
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
                              // Leaving the widget does not drop the highlight during a drag,
                              // because the drag still owns the handle.
                              if (st->hot && !st->dragging) {
                                  st->hot = false;
                                  redraw = true;
                              }
                              break;
                          }
                          default:
                              break;
                          }
                          // The repaint runs after each case's lock has been released, because
                          // DrawSliderNow takes the same lock itself.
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

// Unlike the base class, this adds the track style's window offsets to the requested position.
void ThemedSlider::MoveWidget(int x, int y) {
    x_ = x;
    y_ = y;
    if (id_) wm_.MoveControl(id_, x + offset_x_, y + offset_y_, width(), height());
}

int ThemedSlider::GetSliderValue() const {
    std::lock_guard lock(st_->m);
    return st_->value;
}

void ThemedSlider::SetSliderValue(int value) {
    {
        std::lock_guard lock(st_->m);
        // The value is clamped to the current step range. No change flag is set, so
        // WasSliderChanged reports only changes made with the mouse.
        st_->value = std::clamp(value, 0, st_->steps - 1);
    }
    Repaint();
}

void ThemedSlider::SetHandleFromMouse(int x) {
    {
        std::lock_guard lock(st_->m);
        // Sets the value from a track pixel in widget coordinates without setting the change flag.
        st_->value = SliderValueFromPixel(x, st_->zero, st_->track_width, st_->steps);
    }
    Repaint();
}

void ThemedSlider::SetSliderSteps(int steps) {
    {
        std::lock_guard lock(st_->m);
        st_->steps = std::max(1, steps);
        // The current value is clamped again into the new range. For example, value 9 with 5 steps
        // becomes 4.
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
    // Reads the flag and clears it in one locked step, so each mouse change is reported once.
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
    // Returns the handle's centre pixel in widget coordinates, using the same mapping the drawing
    // and hit testing use.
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
}  // namespace pv::ui
