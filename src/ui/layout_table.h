// Panel layout tables: a panel declares its controls as a table of layout
// records, and `RunLayout` walks the table, creating the themed controls on
// the first run and moving, re-skinning and showing or hiding them on later
// runs.
//
// A table is an array of `LayoutRecord`s ending with a record whose
// `kind_flags` is 0 (`LayoutEnd()`). The word `kind_flags` holds
//   bits 0-5  the record kind (1 ... 12; other kinds are skipped),
//   bit 6     0x40  create or keep the control hidden,
//   bit 7     0x80  placed relative to the current group: its vertical base
//                   is the bottom of the group built last (top + height),
//   bit 8     0x100 the record carries its own font and colours (kind 5).
//
// Fields per kind (everything else is unused by that kind):
//   1 group          hue_shift, x, y, width, height, header, text (title), color (title colour)
//   2 slider         x, y, style (track style 0-33), sub (value-label kind)
//   3 push button    x, y, width, family (plate family 0, 1, 5, 34), sub (button kind)
//   4 picture button x, y, style (picture number 2-42, 100-118)
//   5 check / radio  x, y, style (0-25; 0-4 plate-bottom check boxes,
//                    15-25 radio buttons), text (label), font, color, color2 (highlight)
//   6, 7 drop-down   x, y, width, family, style (drop-down style 0-7), sub (kind 6: list style)
//   8 group          as kind 1, plus variant (1: the alternative frame)
//   9 text           x, y, font, text, color
//  10 decoration     x, y, style (decoration number 1-38)
//  11 framed box     x, y, width, height, text (caption), font, color
//  12 stored picture x, y, text (picture name: "CONTROLBITMAPS:" + upper-cased name)
//
// The `slot` of a record holds the control its first run created (kinds 1-8
// and 10); later runs find it there. Copying a record copies its description
// and leaves the copy's slot empty, so a panel takes a writable copy of a
// shared table per instance:
//
//     std::vector<LayoutRecord> table = {
//         LayoutGroup(0.0, 8, 8, 238, 120, true, "Color Adjustment", Rgb(255, 255, 255)),
//         LayoutSlider(10, 30, 0, 24),
//         LayoutPushButton(10, 200, 70, 0, kButtonDone),
//         LayoutCheckBox(10, 230, 5, "Show Instructions"),
//         LayoutEnd(),
//     };
//     RunLayout(panel, table);
//     ThemedSlider* hue = table[1].slider();
//
// Kinds 9, 11 and 12 draw into the panel window's back buffer and are drawn
// again on every run (the panel clears its background first).
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "ui/theme.h"
#include "ui/themed_widgets.h"
#include "ui/window_manager.h"

namespace pv::ui {

enum LayoutKind : int {
    kLayoutGroup = 1,
    kLayoutSlider = 2,
    kLayoutPushButton = 3,
    kLayoutPictureButton = 4,
    kLayoutCheckBox = 5,
    kLayoutDropDownWithList = 6,
    kLayoutDropDown = 7,
    kLayoutGroup2 = 8,
    kLayoutText = 9,
    kLayoutDecoration = 10,
    kLayoutFramedBox = 11,
    kLayoutPicture = 12,
};

inline constexpr int kLayoutKindMask = 0x3F;
inline constexpr int kLayoutHidden = 0x40;
inline constexpr int kLayoutBelowGroup = 0x80;
inline constexpr int kLayoutOwnFont = 0x100;

// Button kinds of push buttons and their labels.
enum LayoutButtonKind : int {
    kButtonAccept = 0,
    kButtonReset = 1,
    kButtonDone = 2,
    kButtonApply = 3,
    kButtonAuto = 4,
    kButtonMore = 5,
    kButtonUsageTips = 6,
    kButtonInstructions = 7,
    kButtonCancel = 8,
    kButtonClose = 9,
    kButtonOk = 10,
};
// "Accept", "Reset", ... "OK"; empty for other numbers.
const char* ButtonKindLabel(int kind);

// The control a record created.
class LayoutSlot {
public:
    LayoutSlot() = default;
    // Copies and moves of a record never carry its control.
    LayoutSlot(const LayoutSlot&) {}
    LayoutSlot& operator=(const LayoutSlot&) { return *this; }
    LayoutSlot(LayoutSlot&&) noexcept = default;
    LayoutSlot& operator=(LayoutSlot&&) noexcept = default;

    std::unique_ptr<ThemedWidget> control;
};

struct LayoutRecord {
    int kind_flags = 0;
    double hue_shift = 0;
    int x = 0, y = 0, width = 0, height = 0;
    bool header = false;
    int style = 0;    // track, check, picture, drop-down style or decoration number
    int family = 0;   // plate family
    int sub = 0;      // value-label kind, button kind or list style
    int variant = 0;  // kind 8: 1 = the alternative frame
    std::string text;
    std::string font;
    Color color = platform::kNoColor;
    Color color2 = platform::kNoColor;
    // The created control's name in the window library (sliders, push
    // buttons, check boxes and lists), so that it can be found by name.
    std::string name;
    LayoutSlot slot;

    int kind() const { return kind_flags & kLayoutKindMask; }
    bool hidden() const { return (kind_flags & kLayoutHidden) != 0; }
    // Sets or clears bit 6 (takes effect on the next run).
    void SetHidden(bool hidden) { kind_flags = hidden ? (kind_flags | kLayoutHidden) : (kind_flags & ~kLayoutHidden); }

    // The created control, typed (null before the first run or for another kind).
    ThemedWidget* widget() const { return slot.control.get(); }
    ThemedSlider* slider() const { return dynamic_cast<ThemedSlider*>(slot.control.get()); }
    ThemedList* list() const { return dynamic_cast<ThemedList*>(slot.control.get()); }
    ThemedGroup* group() const { return dynamic_cast<ThemedGroup*>(slot.control.get()); }
};

// Record makers; `flags` adds 0x40, 0x80 or 0x100.
LayoutRecord LayoutGroup(double hue_shift, int x, int y, int width, int height, bool header, std::string title,
                         Color title_color, int flags = 0);
LayoutRecord LayoutGroup2(double hue_shift, int x, int y, int width, int height, bool header, std::string title,
                          Color title_color, int variant, int flags = 0);
LayoutRecord LayoutSlider(int x, int y, int track_style, int value_label, int flags = 0);
LayoutRecord LayoutPushButton(int x, int y, int width, int family, int button_kind, int flags = 0);
LayoutRecord LayoutPictureButton(int x, int y, int picture, int flags = 0);
// Without kLayoutOwnFont in flags the font and colours are the defaults.
LayoutRecord LayoutCheckBox(int x, int y, int style, std::string label, int flags = 0, std::string font = {},
                            Color color = platform::kNoColor, Color high = platform::kNoColor);
LayoutRecord LayoutDropDown(int x, int y, int width, int family, int style, int flags = 0);
LayoutRecord LayoutDropDownWithList(int x, int y, int width, int family, int style, int list_style, int flags = 0);
LayoutRecord LayoutText(int x, int y, std::string font, std::string text, Color color, int flags = 0);
LayoutRecord LayoutDecoration(int x, int y, int decoration, int flags = 0);
LayoutRecord LayoutFramedBox(int x, int y, int width, int height, std::string caption, std::string font,
                             Color color, int flags = 0);
LayoutRecord LayoutPicture(int x, int y, std::string name, int flags = 0);
LayoutRecord LayoutEnd();
// The record with a name for its control.
LayoutRecord Named(LayoutRecord record, std::string name);

// Runs the table up to its end record (or the end of the span) in the panel
// window with the current theme and manager. Returns 0 (also when there is
// no theme or manager: nothing is created then).
int RunLayout(WindowId panel, std::span<LayoutRecord> table);
int RunLayout(WindowId panel, LayoutRecord* table);
// The same with an explicit manager and theme.
int RunLayout(WindowManager& wm, const Theme& theme, WindowId panel, std::span<LayoutRecord> table);

// Hides every control the table created (a panel switching tables).
void HideLayout(std::span<LayoutRecord> table);

// Fills a panel with the theme's panel background colour and tiles the plate
// "CONTROLPLATES:" + function over it when the theme has one; with `frame`
// the panel frame's pieces are drawn around the edge (corners at the
// corners, strips tiled between them, the separate top pieces on top).
void DrawPanelBackground(WindowManager& wm, const Theme& theme, WindowId panel, std::string_view function = {},
                         bool frame = false);

}  // namespace pv::ui
