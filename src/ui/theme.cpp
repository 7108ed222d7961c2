// Themes: bitmap checks, the per-kind readers and the theme loader.
#include "ui/theme.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "data/named_data.h"
#include "platform/sys/checked_size.h"

namespace pv::ui {

namespace {

// Pixel data starts right after this many bytes: the 14-byte file header plus the 40-byte info
// header of the BMP format.
constexpr size_t kBitmapHeader = 54;

// Reads a little-endian 32-bit value at offset at; for example the bytes 0x10 0x00 0x00 0x00 give
// 16. The caller checks that at + 3 is inside b.
uint32_t Le32(std::span<const uint8_t> b, size_t at) {
    return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) | (uint32_t(b[at + 3]) << 24);
}
// The 16-bit form of Le32, for the bits-per-pixel field.
uint16_t Le16(std::span<const uint8_t> b, size_t at) { return uint16_t(b[at] | (b[at + 1] << 8)); }

// A null error pointer is allowed; the message is then discarded.
void SetError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

// Key suffixes in the same order as the pieces array in ReadWindowFrame. The first nine make the
// frame, and the last three (the top row) are read only when with_top is set.
const char* const kFramePieces[] = {"UPPERLEFT",  "UPPERRIGHT",   "UPPERSTRIP", "MIDDLELEFT",
                                    "MIDDLERIGHT", "MIDDLESAMPLE", "LOWERLEFT",  "LOWERRIGHT",
                                    "LOWERSTRIP", "TOPLEFT",      "TOPRIGHT",   "TOPSTRIP"};
// State suffixes used by the three-part buttons and the group header; index 0 is the normal state.
const char* const kStateNames[] = {"NORMAL", "HIGH", "PRESSED"};

// Guards g_current, the theme shared by every caller of CurrentTheme.
std::mutex g_current_mutex;
std::shared_ptr<const Theme> g_current;

}  // namespace

// ---------------------------------------------------------------------------
// Bitmaps

Color ThemeBitmap::Pixel(int x, int y) const {
    // Pixels are stored three bytes each as blue, green, red. Any point outside the bitmap reads
    // as black instead of failing.
    if (x < 0 || y < 0 || x >= width || y >= height) return platform::Rgb(0, 0, 0);
    const uint8_t* p = Row(y) + size_t(x) * 3;
    return platform::Rgb(p[2], p[1], p[0]);
}

// Horizontal clipping is done once. x0..x1 is the visible span in dst, and the source starts at
// column x0 - x. For example, x = -2, src width 5, dst width 10 gives x0 = 0 and x1 = 3, so three
// pixels are copied starting from source column 2. Rows falling outside dst are skipped one by
// one.
void PasteBitmap(ThemeBitmap& dst, const ThemeBitmap& src, int x, int y) {
    if (dst.empty() || src.empty()) return;
    const int x0 = std::max(0, x), x1 = std::min(dst.width, x + src.width);
    if (x1 <= x0) return;
    for (int sy = 0; sy < src.height; ++sy) {
        const int dy = y + sy;
        if (dy < 0 || dy >= dst.height) continue;
        std::copy_n(src.Row(sy) + size_t(x0 - x) * 3, size_t(x1 - x0) * 3, dst.Row(dy) + size_t(x0) * 3);
    }
}

// Fills the w by h area at x, y by repeating src, wrapping source rows and columns with modulo. A
// 4-wide source therefore repeats every 4 pixels. Pixels landing outside dst are skipped, so the
// area may hang over any edge.
void TileBitmap(ThemeBitmap& dst, const ThemeBitmap& src, int x, int y, int w, int h) {
    if (dst.empty() || src.empty()) return;
    for (int ty = 0; ty < h; ++ty) {
        const int dy = y + ty;
        if (dy < 0 || dy >= dst.height) continue;
        const uint8_t* s = src.Row(ty % src.height);
        uint8_t* d = dst.Row(dy);
        for (int tx = 0; tx < w; ++tx) {
            const int dx = x + tx;
            if (dx < 0 || dx >= dst.width) continue;
            std::copy_n(s + size_t(tx % src.width) * 3, 3, d + size_t(dx) * 3);
        }
    }
}

// Returns an empty bitmap when the size is refused or would take more than 2^31 bytes. Otherwise
// every byte is zero, which makes every pixel black.
ThemeBitmap ThemeBitmap::Blank(int width, int height) {
    ThemeBitmap b;
    if (!ImageSizeAcceptable(width, height)) return b;
    const uint64_t stride = Stride8(uint64_t(width));
    const auto total = CheckedMul(stride, uint64_t(height));
    // CheckedMul yields nothing on overflow, and the 2^31 cap keeps the size usable as a size_t
    // buffer and int stride.
    if (!total || *total > (uint64_t(1) << 31)) return b;
    b.width = width;
    b.height = height;
    b.stride = int(stride);
    b.bits.assign(size_t(*total), 0);
    return b;
}

// Accepts only uncompressed 24-bit BMP files. Width, height, bit depth and compression come from
// the fixed info-header offsets 18, 22, 28 and 30. On failure, error gets a short reason that
// ReadThemeBitmap places inside its own sentence.
std::optional<ThemeBitmap> ParseThemeBitmap(std::span<const uint8_t> file, std::string* error) {
    if (file.size() < kBitmapHeader) {
        SetError(error, "shorter than a bitmap header (" + std::to_string(file.size()) + " bytes)");
        return std::nullopt;
    }
    if (file[0] != 'B' || file[1] != 'M') {
        SetError(error, "not a bitmap (no \"BM\")");
        return std::nullopt;
    }
    const int32_t width = int32_t(Le32(file, 18));
    const int32_t height = int32_t(Le32(file, 22));
    const uint16_t bits_per_pixel = Le16(file, 28);
    const uint32_t compression = Le32(file, 30);
    if (bits_per_pixel != 24) {
        SetError(error, "not 24 bits per pixel (" + std::to_string(bits_per_pixel) + ")");
        return std::nullopt;
    }
    if (compression != 0) {
        SetError(error, "compressed bitmap");
        return std::nullopt;
    }
    if (!ImageSizeAcceptable(width, height)) {
        SetError(error, "bad size " + std::to_string(width) + " x " + std::to_string(height));
        return std::nullopt;
    }
    const uint64_t stride = Stride8(uint64_t(width));
    // Height passes through uint32_t before widening, so a negative value becomes a huge count and
    // fails the size check below rather than wrapping.
    const auto pixels = CheckedMul(stride, uint64_t(uint32_t(height)));
    // Any overflow in header plus pixels leaves needed empty, which reports "too many" bytes.
    const auto needed = pixels ? CheckedAdd(*pixels, kBitmapHeader) : std::nullopt;
    if (!needed || *needed > file.size()) {
        SetError(error, "pixels of " + std::to_string(width) + " x " + std::to_string(height) + " need " +
                            (needed ? std::to_string(*needed) : std::string("too many")) + " bytes, the bitmap has " +
                            std::to_string(file.size()));
        return std::nullopt;
    }
    ThemeBitmap b;
    b.width = width;
    b.height = height;
    b.stride = int(stride);
    // Only stride * height bytes directly after the 54-byte header are kept. Anything after them
    // in the file is ignored.
    b.bits.assign(file.begin() + kBitmapHeader, file.begin() + kBitmapHeader + ptrdiff_t(*pixels));
    return b;
}

// Rotates the hue of every coloured pixel by shift, measured as a fraction of a full turn, keeping
// saturation and value. For example, pure red (255, 0, 0) with shift 1/3 gives h = 1/3 and h6 = 2,
// so sector 2 with f = 0 yields (0, 255, 0), pure green.
void ShiftHue(ThemeBitmap* bitmap, double shift) {
    if (!bitmap || bitmap->empty() || shift == 0.0) return;
    for (int y = 0; y < bitmap->height; ++y) {
        uint8_t* p = bitmap->Row(y);
        for (int x = 0; x < bitmap->width; ++x, p += 3) {
            const double b = p[0] / 255.0, g = p[1] / 255.0, r = p[2] / 255.0;
            const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
            const double v = mx, d = mx - mn;
            // Pixels with no spread between channels, including black, have no defined hue and are
            // left untouched.
            if (d <= 0.0 || mx <= 0.0) continue;  // gray: no hue to shift
            const double s = d / mx;
            double h;
            if (mx == r) h = (g - b) / d;
            else if (mx == g) h = 2.0 + (b - r) / d;
            else h = 4.0 + (r - g) / d;
            h /= 6.0;
            // The raw hue lies in -1/6 .. 5/6, so one wrap brings it into 0 .. 1 before the shift
            // is added. A single wrap each way afterwards assumes the shift lies within -1 .. 1.
            if (h < 0.0) h += 1.0;
            h += shift;
            if (h > 1.0) h -= 1.0;
            if (h < 0.0) h += 1.0;
            // Back from the hexcone.
            const double h6 = h * 6.0;
            int sector = int(std::floor(h6));
            const double f = h6 - sector;
            // When h is exactly 1, floor gives sector 6, and the modulo folds it back to sector 0
            // (red).
            sector %= 6;
            const double pp = v * (1.0 - s), q = v * (1.0 - s * f), t = v * (1.0 - s * (1.0 - f));
            double rr, gg, bb;
            switch (sector) {
            case 0: rr = v; gg = t; bb = pp; break;
            case 1: rr = q; gg = v; bb = pp; break;
            case 2: rr = pp; gg = v; bb = t; break;
            case 3: rr = pp; gg = q; bb = v; break;
            case 4: rr = t; gg = pp; bb = v; break;
            default: rr = v; gg = pp; bb = q; break;
            }
            // Clamping and rounding keep each channel within 0..255 despite floating-point drift.
            p[0] = uint8_t(std::lround(std::clamp(bb, 0.0, 1.0) * 255.0));
            p[1] = uint8_t(std::lround(std::clamp(gg, 0.0, 1.0) * 255.0));
            p[2] = uint8_t(std::lround(std::clamp(rr, 0.0, 1.0) * 255.0));
        }
    }
}

// Picture buttons are numbered 2..42 and 100..118, sixty numbers in all; LoadTheme tries each of
// them.
bool IsPictureButtonNumber(int n) { return (n >= 2 && n <= 42) || (n >= 100 && n <= 118); }

// Uses only the normal-state pieces (index 0), taking the tallest of left, strip and right.
int ThreePartPictures::height() const {
    return std::max({left[0].height, strip[0].height, right[0].height});
}

// ---------------------------------------------------------------------------
// Readers

bool ReadThemeBitmap(DataStore& store, const std::string& key, ThemeBitmap* out, bool required, std::string* error) {
    *out = ThemeBitmap{};
    // out is reset first, so any failure leaves it empty. A missing optional picture returns true
    // with out empty. A missing required one sets error and returns false. A picture that is
    // present but unparsable fails even when optional.
    auto bytes = LoadNamedData(store, key);
    if (!bytes) {
        if (required) SetError(error, "The theme picture " + key + " is missing.");
        return !required;
    }
    std::string why;
    auto bmp = ParseThemeBitmap(*bytes, &why);
    if (!bmp) {
        SetError(error, "The theme picture " + key + " is not usable: " + why + ".");
        return false;
    }
    *out = std::move(*bmp);
    return true;
}

// missing is returned only when the key is absent. Text that is present but not numeric reads as
// 0.
int ReadThemeNumber(DataStore& store, const std::string& key, int missing) {
    auto text = store.GetText(key);
    if (!text) return missing;
    // As the C library's text-to-integer conversion reads it, limited to int.
    errno = 0;
    // strtol skips leading blanks and stops at the first non-digit, so "12px" reads as 12. Results
    // beyond int are clamped below.
    const long v = std::strtol(text->c_str(), nullptr, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return int(v);
}

Color ReadThemeColor(DataStore& store, const std::string& red, const std::string& green, const std::string& blue) {
    // Each channel is clamped separately, so "300" gives 255 and "-5" gives 0. A missing channel
    // takes ReadThemeNumber's missing value.
    auto channel = [&](const std::string& key) { return std::clamp(ReadThemeNumber(store, key), 0, 255); };
    return platform::Rgb(channel(red), channel(green), channel(blue));
}

// All pieces in use are required. The loop stops at the first piece that fails, leaving the
// earlier pieces filled and the rest as they were.
bool ReadWindowFrame(DataStore& store, const std::string& family, bool with_top, WindowFrameTheme* out,
                     std::string* error) {
    ThemeBitmap* pieces[] = {&out->upper_left,  &out->upper_right,   &out->upper_strip, &out->middle_left,
                             &out->middle_right, &out->middle_sample, &out->lower_left,  &out->lower_right,
                             &out->lower_strip, &out->top_left,      &out->top_right,   &out->top_strip};
    // Without the top row, only the first nine names in kFramePieces are read, and the three top
    // pieces are cleared so no earlier content remains.
    const int count = with_top ? 12 : 9;
    for (int i = 0; i < 12; ++i) {
        if (i >= count) {
            *pieces[i] = ThemeBitmap{};
            continue;
        }
        if (!ReadThemeBitmap(store, family + ":" + kFramePieces[i], pieces[i], true, error)) return false;
    }
    // The middle sample's first pixel (blue, green, red) is the background.
    const ThemeBitmap& s = out->middle_sample;
    // middle_sample was read as required, so it is a parsed, accepted bitmap when this line runs.
    out->background = platform::Rgb(s.bits[2], s.bits[1], s.bits[0]);
    return true;
}

// Every state is optional, so a button with no pictures loads as empty. The chain stops at the
// first picture that is present but unusable.
bool ReadFourStateButton(DataStore& store, const std::string& name, FourStatePictures* out, std::string* error) {
    const std::string k = "CONTROLTHEMEBUTTON:" + name + ":";
    return ReadThemeBitmap(store, k + "NORMAL", &out->normal, false, error) &&
           ReadThemeBitmap(store, k + "HIGH", &out->high, false, error) &&
           ReadThemeBitmap(store, k + "PRESSED", &out->pressed, false, error) &&
           ReadThemeBitmap(store, k + "DISABLED", &out->disabled, false, error);
}

// Like the four-state button, but the fourth picture is the selected normal state.
bool ReadToggleButton(DataStore& store, const std::string& name, TogglePictures* out, std::string* error) {
    const std::string k = "CONTROLTHEMEBUTTON:" + name + ":";
    return ReadThemeBitmap(store, k + "NORMAL", &out->normal, false, error) &&
           ReadThemeBitmap(store, k + "HIGH", &out->high, false, error) &&
           ReadThemeBitmap(store, k + "PRESSED", &out->pressed, false, error) &&
           ReadThemeBitmap(store, k + "NORMALSELECTED", &out->normal_selected, false, error);
}

// Keys take the form CONTROLTHEMEBUTTON:<name>:BASE:LEFTNORMAL, with STRIP and RIGHT in place of
// LEFT and HIGH or PRESSED in place of NORMAL. All nine pictures are optional.
bool ReadThreePartButton(DataStore& store, const std::string& name, ThreePartPictures* out, std::string* error) {
    const std::string k = "CONTROLTHEMEBUTTON:" + name + ":BASE:";
    for (int s = 0; s < 3; ++s) {
        if (!ReadThemeBitmap(store, k + "LEFT" + kStateNames[s], &out->left[s], false, error) ||
            !ReadThemeBitmap(store, k + "STRIP" + kStateNames[s], &out->strip[s], false, error) ||
            !ReadThemeBitmap(store, k + "RIGHT" + kStateNames[s], &out->right[s], false, error))
            return false;
    }
    // Read even when no pictures were found, so it takes ReadThemeNumber's missing value then.
    out->text_top = ReadThemeNumber(store, k + "TEXTBMPTOP");
    return true;
}

bool ReadLabelPictures(DataStore& store, const std::string& name, LabelPictures* out, std::string* error) {
    const std::string k = "CONTROLTHEMEBUTTON:" + name + ":TEXT:";
    return ReadThemeBitmap(store, k + "NORMAL", &out->normal, false, error) &&
           ReadThemeBitmap(store, k + "HIGH", &out->high, false, error) &&
           ReadThemeBitmap(store, k + "PRESSED", &out->pressed, false, error) &&
           ReadThemeBitmap(store, k + "DISABLED", &out->disabled, false, error);
}

// The four base pictures are required and the disabled ones and the strip template are optional.
bool ReadCheckBox(DataStore& store, const std::string& name, CheckBoxPictures* out, std::string* error) {
    const std::string k = "CONTROLTHEMECHECKBOX:" + name + ":";
    if (!ReadThemeBitmap(store, k + "BASENORMAL", &out->normal, true, error) ||
        !ReadThemeBitmap(store, k + "BASENORMALHIGH", &out->normal_high, true, error) ||
        !ReadThemeBitmap(store, k + "BASECHECKED", &out->checked, true, error) ||
        !ReadThemeBitmap(store, k + "BASECHECKEDHIGH", &out->checked_high, true, error) ||
        !ReadThemeBitmap(store, k + "BASEDISABLED", &out->disabled, false, error) ||
        !ReadThemeBitmap(store, k + "BASEDISABLEDCHECKED", &out->disabled_checked, false, error) ||
        !ReadThemeBitmap(store, k + "STRIPTEMPLATE", &out->strip_template, false, error))
        return false;
    // The offset and colours are read only with a strip template. Without one, these fields keep
    // whatever out already held.
    if (!out->strip_template.empty()) {
        out->base_offset = ReadThemeNumber(store, k + "BASEOFFSET");
        out->background = ReadThemeColor(store, k + "BGRED", k + "BGGREEN", k + "BGBLUE");
        out->disabled_text = ReadThemeColor(store, k + "DISABLEDRED", k + "DISABLEDGREEN", k + "DISABLEDBLUE");
    }
    return true;
}

bool ReadSliderTrack(DataStore& store, const std::string& name, SliderTrackTheme* out, std::string* error) {
    const std::string k = "CONTROLTHEMESLIDER:" + name + ":";
    // Only the client base is a picture; the rest are numbers. Vertical defaults to 0 and
    // theme-relative to 1 when absent.
    if (!ReadThemeBitmap(store, k + "CLIENTBASE", &out->client_base, false, error)) return false;
    out->window_offset_x = ReadThemeNumber(store, k + "WINDOWOFFSETX");
    out->window_offset_y = ReadThemeNumber(store, k + "WINDOWOFFSETY");
    out->zero_x = ReadThemeNumber(store, k + "ZEROX");
    out->zero_y = ReadThemeNumber(store, k + "ZEROY");
    out->slider_width = ReadThemeNumber(store, k + "SLIDERWIDTH");
    out->background = ReadThemeNumber(store, k + "THEMEWINDOWBACKGROUND");
    out->base_mask = ReadThemeNumber(store, k + "BASEMASK");
    out->disable_template = ReadThemeNumber(store, k + "DISABLETEMPLATE");
    out->vertical = ReadThemeNumber(store, k + "VERTICAL", 0);
    out->theme_relative = ReadThemeNumber(store, k + "THEMERELATIVE", 1);
    return true;
}

// The handle pictures are shared by every track style, so their keys carry no style name.
bool ReadSliderHandle(DataStore& store, SliderHandleTheme* out, std::string* error) {
    const std::string k = "CONTROLTHEMESLIDER:";
    if (!ReadThemeBitmap(store, k + "HANDLEBASE", &out->base, true, error) ||
        !ReadThemeBitmap(store, k + "HANDLEMASK", &out->mask, true, error) ||
        !ReadThemeBitmap(store, k + "HANDLEHIGHBASE", &out->high_base, true, error) ||
        !ReadThemeBitmap(store, k + "HANDLEHIGHMASK", &out->high_mask, true, error) ||
        !ReadThemeBitmap(store, k + "THEMEWINDOWBACKGROUNDS:BACKGROUND1", &out->background1, false, error) ||
        !ReadThemeBitmap(store, k + "THEMEWINDOWBACKGROUNDS:BACKGROUND2", &out->background2, false, error) ||
        !ReadThemeBitmap(store, k + "BASEMASKS:MASK1", &out->mask1, false, error))
        return false;
    out->target_zone_x = ReadThemeNumber(store, k + "HANDLETARGETZONEX");
    return true;
}

// Reads only texts and numbers, so it never fails. Absent fonts become empty strings and absent
// colours take each channel's missing value.
bool ReadComboBox(DataStore& store, const std::string& name, ComboBoxTheme* out) {
    const std::string k = "COMBOBOXSTRUCTURES:" + name + ":";
    out->button_font = store.GetText(k + "BUTTONTEXTFONT").value_or("");
    out->font = store.GetText(k + "FONT").value_or("");
    out->button_text = ReadThemeColor(store, k + "BUTTONTEXTCOLORRED", k + "BUTTONTEXTCOLORGREEN", k + "BUTTONTEXTCOLORBLUE");
    out->text = ReadThemeColor(store, k + "TEXTCOLORRED", k + "TEXTCOLORGREEN", k + "TEXTCOLORBLUE");
    out->text_high = ReadThemeColor(store, k + "TEXTHIGHCOLORRED", k + "TEXTHIGHCOLORGREEN", k + "TEXTHIGHCOLORBLUE");
    out->background = ReadThemeColor(store, k + "BGCOLORRED", k + "BGCOLORGREEN", k + "BGCOLORBLUE");
    out->background_high = ReadThemeColor(store, k + "BGHIGHCOLORRED", k + "BGHIGHCOLORGREEN", k + "BGHIGHCOLORBLUE");
    out->vertical_text_offset = ReadThemeNumber(store, k + "VERTICALTEXTOFFSET");
    out->text_leading = ReadThemeNumber(store, k + "TEXTLEADING");
    out->adjust_window_width = ReadThemeNumber(store, k + "ADJUSTWINDOWWIDTH");
    out->adjust_start_x = ReadThemeNumber(store, k + "ADJUSTSTARTX");
    out->orientation = ReadThemeNumber(store, k + "ORIENTATION");
    return true;
}

// All ten pictures are optional. A negative title height is raised to 0.
bool ReadNamedFrame(DataStore& store, const std::string& name, NamedFrameTheme* out, std::string* error) {
    const std::string k = name + ":";
    const std::pair<const char*, ThemeBitmap*> pieces[] = {
        {"LEFTSTRIP", &out->left_strip},       {"RIGHTSTRIP", &out->right_strip},
        {"BOTTOM", &out->bottom},              {"BOTTOMRIGHT", &out->bottom_right},
        {"LEFTSTRIP2A", &out->left_strip_2a},  {"RIGHTSTRIP2A", &out->right_strip_2a},
        {"LEFTSTRIP2", &out->left_strip_2},    {"RIGHTSTRIP2", &out->right_strip_2},
        {"BOTTOM2", &out->bottom_2},           {"BOTTOMRIGHT2", &out->bottom_right_2}};
    for (const auto& [suffix, bmp] : pieces)
        if (!ReadThemeBitmap(store, k + suffix, bmp, false, error)) return false;
    out->base = ReadThemeColor(store, k + "BASERED", k + "BASEGREEN", k + "BASEBLUE");
    out->base2 = ReadThemeColor(store, k + "BASERED2", k + "BASEGREEN2", k + "BASEBLUE2");
    out->title_height = std::max(0, ReadThemeNumber(store, k + "TITLEHEIGHT"));
    return true;
}

// The keys sit directly under name, for example GROUP:BAR.
bool ReadBar(DataStore& store, const std::string& name, BarPictures* out, std::string* error) {
    return ReadThemeBitmap(store, name + ":BAR", &out->bar, false, error) &&
           ReadThemeBitmap(store, name + ":RIGHT", &out->right, false, error) &&
           ReadThemeBitmap(store, name + ":TEXT", &out->text, false, error);
}

// The family number picks the PLATE<family> key set. The label colours and font sit beside the
// BASE pictures rather than under them.
bool ReadPushButtonPlate(DataStore& store, int family, PushButtonPlateTheme* out, std::string* error) {
    const std::string name = "PLATE" + std::to_string(family);
    if (!ReadThreePartButton(store, name, &out->pictures, error)) return false;
    const std::string k = "CONTROLTHEMEBUTTON:" + name + ":";
    out->label = ReadThemeColor(store, k + "LABELRED", k + "LABELGREEN", k + "LABELBLUE");
    out->label_high = ReadThemeColor(store, k + "LABELHIGHRED", k + "LABELHIGHGREEN", k + "LABELHIGHBLUE");
    out->label_disabled =
        ReadThemeColor(store, k + "LABELDISABLEDRED", k + "LABELDISABLEDGREEN", k + "LABELDISABLEDBLUE");
    out->label_font = store.GetText(k + "LABELFONT").value_or("");
    return true;
}

// ---------------------------------------------------------------------------
// The loader

bool LoadTheme(DataStore& store, Theme* theme, std::string* error) {
    // The store is loaded on first use. Any status other than kStoreOk stops with its numeric code
    // in the message.
    if (!theme) return false;
    if (!store.loaded()) {
        const int status = store.LoadStore();
        if (status != kStoreOk) {
            SetError(error, "The theme store cannot be read (code " + std::to_string(status) + ").");
            return false;
        }
    }
    // Everything is built into t and moved into *theme only at the end, so on any failure *theme
    // stays as it was.
    Theme t;
    if (!ReadWindowFrame(store, "CONTROLTHEMEWINDOW", true, &t.panel_frame, error)) return false;
    if (!ReadWindowFrame(store, "RAILTHEMEWINDOW", false, &t.rail_frame, error)) return false;
    if (!ReadSliderHandle(store, &t.slider_handle, error)) return false;
    for (int s = 0; s < kTrackStyleCount; ++s)
        if (!ReadSliderTrack(store, "TRACK" + std::to_string(s), &t.tracks[size_t(s)], error)) return false;
    for (int s = 0; s < kCheckStyleCount; ++s)
        if (!ReadCheckBox(store, "STYLE" + std::to_string(s), &t.check_styles[size_t(s)], error)) return false;
    for (int f : kPlateFamilies)
        if (!ReadPushButtonPlate(store, f, &t.plates[f], error)) return false;
    // Only numbers that pass IsPictureButtonNumber are tried. Buttons without a normal picture are
    // left out of the map, so a lookup finds only usable buttons.
    for (int n = 2; n <= 118; ++n) {
        if (!IsPictureButtonNumber(n)) continue;
        FourStatePictures p;
        if (!ReadFourStateButton(store, "PICTURE" + std::to_string(n), &p, error)) return false;
        if (!p.normal.empty()) t.pictures[n] = std::move(p);
    }
    // ReadComboBox cannot fail, so its result is not checked.
    for (int s = 0; s < kComboStyleCount; ++s) ReadComboBox(store, "STYLE" + std::to_string(s), &t.combo_styles[size_t(s)]);
    if (!ReadThreePartButton(store, "COMBO", &t.combo_button, error)) return false;
    // Decorations are numbered from 1. Missing ones are skipped, leaving gaps in the map.
    for (int n = 1; n <= kDecorationMax; ++n) {
        ThemeBitmap b;
        if (!ReadThemeBitmap(store, "CONTROLBITMAPS:DECORATION" + std::to_string(n), &b, false, error)) return false;
        if (!b.empty()) t.decorations[n] = std::move(b);
    }
    {
        const std::string k = "CONTROLTHEMEBUTTON:GROUPHEADER:";
        for (int s = 0; s < 3; ++s) {
            if (!ReadThemeBitmap(store, k + "LEFT" + kStateNames[s], &t.group_header.left[size_t(s)], false, error) ||
                !ReadThemeBitmap(store, k + "RIGHT" + kStateNames[s], &t.group_header.right[size_t(s)], false, error))
                return false;
        }
    }
    if (!ReadNamedFrame(store, "GROUP", &t.group, error)) return false;
    if (!ReadNamedFrame(store, "GROUPALT", &t.group_alt, error)) return false;

    // The theme keeps its own store so LoadPicture, LoadNumber and LoadText can fetch keys later.
    t.store_ = std::make_shared<DataStore>(store);
    *theme = std::move(t);
    return true;
}

// Each lookup holds store_mutex_ so threads sharing one theme never use its store at the same
// moment. A theme that was never loaded has no store and finds nothing.
std::optional<ThemeBitmap> Theme::LoadPicture(std::string_view key) const {
    if (!store_) return std::nullopt;
    std::lock_guard lock(*store_mutex_);
    auto bytes = LoadNamedData(*store_, key);
    if (!bytes) return std::nullopt;
    return ParseThemeBitmap(*bytes);
}

// Without a store the result is 0, the same as a key whose text is not a number.
int Theme::LoadNumber(std::string_view key) const {
    if (!store_) return 0;
    std::lock_guard lock(*store_mutex_);
    return ReadThemeNumber(*store_, std::string(key));
}

std::optional<std::string> Theme::LoadText(std::string_view key) const {
    if (!store_) return std::nullopt;
    std::lock_guard lock(*store_mutex_);
    return store_->GetText(key);
}

// Readers already holding the previous theme keep it alive through their shared_ptr, so replacing
// it here never frees it under them.
void SetCurrentTheme(std::shared_ptr<const Theme> theme) {
    std::lock_guard lock(g_current_mutex);
    g_current = std::move(theme);
}

// Returns null until a theme has been set.
std::shared_ptr<const Theme> CurrentTheme() {
    std::lock_guard lock(g_current_mutex);
    return g_current;
}

}  // namespace pv::ui
