// Themes: the pictures, colours and numbers that give panels, buttons, check
// boxes, sliders and drop-down lists their look, read from the theme store.
//
// A theme is a set of named bitmaps and numbers under fixed key families (see
// docs/theme.md for every key and the numbering the layout tables use). Each
// control kind has a record and a reader that takes the control's name and
// fills the record from the store. `LoadTheme` reads everything the editor
// needs at start-up: the panel and rail frames, the slider handle, and every
// numbered set (track styles, check styles, push-button plates, picture
// buttons, drop-down styles, decorations, the group frames and header).
//
// Bitmaps are Windows bitmap files, 24 bits per pixel, rows bottom-up padded
// to 4 bytes, pixels from byte 54. Every bitmap is checked against the bytes
// it came in before a pixel is taken from it: a header, width, height or row
// padding that does not fit is refused, never read past.
//
// The process keeps one current theme (`SetCurrentTheme`); panels and layout
// tables read it with `CurrentTheme`. A theme is immutable once loaded and may
// be shared between threads; `LoadPicture` (pictures read on demand) locks
// its own copy of the store.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/data_store.h"
#include "platform/qt/platform.h"

namespace pv::ui {

using platform::Color;

// A 24-bit picture as stored in a theme bitmap: BGR rows, bottom-up (the first
// row in `bits` is the bottom row as seen), each padded to 4 bytes.
struct ThemeBitmap {
    int width = 0;
    int height = 0;
    int stride = 0;  // bytes per row
    std::vector<uint8_t> bits;

    bool empty() const { return width <= 0 || height <= 0; }
    // Row y as seen (0 = top row).
    const uint8_t* Row(int y) const { return bits.data() + size_t(height - 1 - y) * size_t(stride); }
    uint8_t* Row(int y) { return bits.data() + size_t(height - 1 - y) * size_t(stride); }
    // Colour of pixel (x, y) as seen; black outside.
    Color Pixel(int x, int y) const;
    platform::Bgr24View View() const { return {bits.data(), width, height, stride, false}; }
    // A blank picture of that size (black), or empty when the size is not sane.
    static ThemeBitmap Blank(int width, int height);
};

// Copies src into dst with its top left at (x, y) of dst, clipped.
void PasteBitmap(ThemeBitmap& dst, const ThemeBitmap& src, int x, int y);
// Tiles src over the rectangle (x, y, w, h) of dst, starting at the
// rectangle's top left, clipped.
void TileBitmap(ThemeBitmap& dst, const ThemeBitmap& src, int x, int y, int w, int h);

// Parses a bitmap file image. Refused (with a reason in *error): shorter than
// its 54-byte header, no "BM", not 24 bits per pixel, compressed, a width or
// height that is not positive or too large, or fewer pixel bytes than width,
// height and row padding need.
std::optional<ThemeBitmap> ParseThemeBitmap(std::span<const uint8_t> file, std::string* error = nullptr);

// Shifts the hue of every pixel (hexcone hue on a 0 ... 1 scale) by `shift`,
// reduced by 1 when it exceeds 1; saturation and value are kept. 0 keeps the
// picture as it is.
void ShiftHue(ThemeBitmap* bitmap, double shift);

// ---------------------------------------------------------------------------
// Records of the control kinds

// "CONTROLTHEMEWINDOW:" / "RAILTHEMEWINDOW:" + the piece names.
struct WindowFrameTheme {
    ThemeBitmap upper_left, upper_right, upper_strip;
    ThemeBitmap middle_left, middle_right, middle_sample;
    ThemeBitmap lower_left, lower_right, lower_strip;
    ThemeBitmap top_left, top_right, top_strip;  // panel frame only
    Color background = platform::Rgb(240, 240, 240);  // first pixel of the middle sample
};

// "CONTROLTHEMEBUTTON:" + name + ":" + NORMAL, HIGH, PRESSED, DISABLED.
struct FourStatePictures {
    ThemeBitmap normal, high, pressed, disabled;
};

// "CONTROLTHEMEBUTTON:" + name + ":" + NORMAL, HIGH, PRESSED, NORMALSELECTED.
struct TogglePictures {
    ThemeBitmap normal, high, pressed, normal_selected;
};

// Button states of the three-part and header pictures.
enum ButtonPictureState { kPictureNormal = 0, kPictureHigh = 1, kPicturePressed = 2 };

// "CONTROLTHEMEBUTTON:" + name + ":BASE:" + LEFT/STRIP/RIGHT + NORMAL/HIGH/PRESSED
// and TEXTBMPTOP.
struct ThreePartPictures {
    std::array<ThemeBitmap, 3> left, strip, right;  // by ButtonPictureState
    int text_top = 0;
    bool empty() const { return left[0].empty() && strip[0].empty() && right[0].empty(); }
    int height() const;
};

// "CONTROLTHEMEBUTTON:" + name + ":TEXT:" + NORMAL, HIGH, PRESSED, DISABLED.
struct LabelPictures {
    ThemeBitmap normal, high, pressed, disabled;
};

// "CONTROLTHEMECHECKBOX:" + name + ":" + ...
struct CheckBoxPictures {
    ThemeBitmap normal, normal_high, checked, checked_high;  // required
    ThemeBitmap disabled, disabled_checked;                  // optional
    ThemeBitmap strip_template;                              // optional label background
    int base_offset = 0;
    Color background = platform::Rgb(0, 0, 0);     // BGRED, BGGREEN, BGBLUE
    Color disabled_text = platform::Rgb(128, 128, 128);  // DISABLEDRED, ...
};

// "CONTROLTHEMESLIDER:" + name + ":" + ...
struct SliderTrackTheme {
    ThemeBitmap client_base;
    int window_offset_x = 0, window_offset_y = 0;
    int zero_x = 0, zero_y = 0;
    int slider_width = 0;
    int background = 0;        // 1 or 2: the shared background under the track
    int base_mask = 0;         // 1: the shared mask that blends the track over it
    int disable_template = 0;
    int vertical = 0;          // default 0
    int theme_relative = 1;    // default 1
};

// The handle and the shared slider pictures.
struct SliderHandleTheme {
    ThemeBitmap base, mask, high_base, high_mask;  // mask 0 = handle, 255 = track
    int target_zone_x = 0;
    ThemeBitmap background1, background2, mask1;
};

// "COMBOBOXSTRUCTURES:" + name + ":" + ...
struct ComboBoxTheme {
    std::string button_font, font;  // FontSpecs
    Color button_text = platform::Rgb(0, 0, 0);
    Color text = platform::Rgb(0, 0, 0);
    Color text_high = platform::Rgb(255, 255, 255);
    Color background = platform::Rgb(255, 255, 255);
    Color background_high = platform::Rgb(0, 0, 128);
    int vertical_text_offset = 0, text_leading = 0, adjust_window_width = 0, adjust_start_x = 0, orientation = 0;
};

// A named frame: name + ":LEFTSTRIP" ... and its two base colours.
struct NamedFrameTheme {
    ThemeBitmap left_strip, right_strip, bottom, bottom_right;
    ThemeBitmap left_strip_2a, right_strip_2a, left_strip_2, right_strip_2, bottom_2, bottom_right_2;
    Color base = platform::Rgb(0, 0, 0);   // BASERED, BASEGREEN, BASEBLUE: the plate
    Color base2 = platform::Rgb(0, 0, 0);  // BASERED2, ...: the title band
    int title_height = 0;                  // name + ":TITLEHEIGHT"
};

// name + ":BAR", ":RIGHT", ":TEXT".
struct BarPictures {
    ThemeBitmap bar, right, text;
};

// A push-button plate family: its three-part pictures, label colours and font.
struct PushButtonPlateTheme {
    ThreePartPictures pictures;
    Color label = platform::Rgb(0, 0, 0);
    Color label_high = platform::Rgb(0, 0, 0);
    Color label_disabled = platform::Rgb(128, 128, 128);
    std::string label_font;  // FontSpec, empty when none
};

// The group header pictures: left and right part in three states.
struct GroupHeaderPictures {
    std::array<ThemeBitmap, 3> left, right;  // by ButtonPictureState
};

// Numbering shared with the layout tables.
inline constexpr int kTrackStyleCount = 34;   // 0 .. 33
inline constexpr int kCheckStyleCount = 26;   // 0 .. 25
inline constexpr int kComboStyleCount = 8;    // 0 .. 7
inline constexpr int kDecorationMax = 38;     // 1 .. 38
inline constexpr int kPlateFamilies[] = {0, 1, 5, 34};
// Picture buttons 2 .. 42 and 100 .. 118.
bool IsPictureButtonNumber(int n);

class Theme {
public:
    WindowFrameTheme panel_frame;
    WindowFrameTheme rail_frame;
    SliderHandleTheme slider_handle;
    std::array<SliderTrackTheme, kTrackStyleCount> tracks;
    std::array<CheckBoxPictures, kCheckStyleCount> check_styles;
    std::map<int, PushButtonPlateTheme> plates;     // by plate family
    std::map<int, FourStatePictures> pictures;      // by picture button number
    std::array<ComboBoxTheme, kComboStyleCount> combo_styles;
    ThreePartPictures combo_button;                 // "CONTROLTHEMEBUTTON:COMBO:BASE:..."
    std::map<int, ThemeBitmap> decorations;         // by decoration number
    GroupHeaderPictures group_header;
    NamedFrameTheme group, group_alt;               // "GROUP" and "GROUPALT"

    // A picture read on demand ("CONTROLBITMAPS:STAR", "CONTROLPLATES:LEVELS"):
    // none when the theme has no store, the key is missing or the bitmap is bad.
    std::optional<ThemeBitmap> LoadPicture(std::string_view key) const;
    // A number read on demand (0 when missing).
    int LoadNumber(std::string_view key) const;
    // A text read on demand.
    std::optional<std::string> LoadText(std::string_view key) const;
    bool has_store() const { return store_ != nullptr; }

private:
    friend bool LoadTheme(DataStore& store, Theme* theme, std::string* error);
    std::shared_ptr<DataStore> store_;
    std::shared_ptr<std::mutex> store_mutex_ = std::make_shared<std::mutex>();
};

// Loads the store when it is not loaded yet, then reads every family the
// editor uses. False, with the reason in *error, when the store cannot be
// loaded, a required picture is missing, or any picture read is malformed.
// The theme keeps a copy of the store for pictures read later.
bool LoadTheme(DataStore& store, Theme* theme, std::string* error);

// ---------------------------------------------------------------------------
// Per-kind readers. Each reads the keys of its family under `name` into *out.
// Missing pictures stay empty and missing numbers read 0; false (with the
// reason in *error) when a picture is malformed, or when one the kind
// requires is missing.

// A bitmap key: none when missing; false when malformed.
bool ReadThemeBitmap(DataStore& store, const std::string& key, ThemeBitmap* out, bool required, std::string* error);
// A number: the C library's text-to-integer reading; `missing` when absent.
int ReadThemeNumber(DataStore& store, const std::string& key, int missing = 0);
// Three numbers <key>RED, <key>GREEN, <key>BLUE (each limited to 0 ... 255).
Color ReadThemeColor(DataStore& store, const std::string& red, const std::string& green, const std::string& blue);

bool ReadWindowFrame(DataStore& store, const std::string& family, bool with_top, WindowFrameTheme* out, std::string* error);
bool ReadFourStateButton(DataStore& store, const std::string& name, FourStatePictures* out, std::string* error);
bool ReadToggleButton(DataStore& store, const std::string& name, TogglePictures* out, std::string* error);
bool ReadThreePartButton(DataStore& store, const std::string& name, ThreePartPictures* out, std::string* error);
bool ReadLabelPictures(DataStore& store, const std::string& name, LabelPictures* out, std::string* error);
// The four base states are required.
bool ReadCheckBox(DataStore& store, const std::string& name, CheckBoxPictures* out, std::string* error);
bool ReadSliderTrack(DataStore& store, const std::string& name, SliderTrackTheme* out, std::string* error);
// The four handle pictures are required.
bool ReadSliderHandle(DataStore& store, SliderHandleTheme* out, std::string* error);
bool ReadComboBox(DataStore& store, const std::string& name, ComboBoxTheme* out);
bool ReadNamedFrame(DataStore& store, const std::string& name, NamedFrameTheme* out, std::string* error);
bool ReadBar(DataStore& store, const std::string& name, BarPictures* out, std::string* error);
bool ReadPushButtonPlate(DataStore& store, int family, PushButtonPlateTheme* out, std::string* error);

// ---------------------------------------------------------------------------
// The process-wide current theme (null until the program sets one).

void SetCurrentTheme(std::shared_ptr<const Theme> theme);
std::shared_ptr<const Theme> CurrentTheme();

}  // namespace pv::ui
