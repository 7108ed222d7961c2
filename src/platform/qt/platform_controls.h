// Standard controls inside a window's client area.
//
// Controls report through EventType::Notify (with source = the control) to
// their own handler, or to the handler of the window holding them. Key and
// character events on a control (KeyDown, KeyUp, Char, source = the control)
// take the same way. Mouse events on a control reach only the control's own
// handler, so a window never mistakes them for its own. Returning true from
// the handler for a mouse, key or character event stops the control's own
// handling of it.
//
// Owner-drawn controls (ControlSpec::owner_draw) have a surface of their own
// size (the control's handle is the surface handle): when their look must
// change the layer sends EventType::DrawRequest with Event::state, the handler
// draws into the surface on the spot (it runs on the UI thread) and the layer
// shows the result. The program may also draw into it at any time and Present.
#pragma once

#include <functional>
#include <string>

#include "platform/qt/platform_draw.h"
#include "platform/qt/platform_types.h"

namespace pv::platform {

enum class ControlKind {
    PushButton,
    CheckBox,
    RadioButton,
    Static,      // text label, or an owner-drawn cell receiving mouse input
    Edit,        // single-line edit box
    ListBox,
    ComboBox,    // drop-down list (not editable)
    ScrollBar,
    Slider,
};

enum class TextAlign { Left, Center, Right };

struct ControlSpec {
    ControlKind kind = ControlKind::PushButton;
    Handle parent = 0;             // a window
    int x = 0, y = 0, width = 0, height = 0;
    std::string text;              // label, static text or initial edit text
    bool hidden = false;
    bool disabled = false;
    bool owner_draw = false;       // buttons and statics: drawn by the program
    bool vertical = false;         // scroll bars and sliders
    bool sunken = false;           // list, combo, edit: sunken edge instead of a line
    bool default_colors = false;   // list, combo, static: system colours, else colours below
    bool default_font = false;     // keep the system font, else font below
    FontId font = 0;
    Color text_color = Rgb(0, 0, 0);
    Color background = Rgb(255, 255, 255);
    TextAlign align = TextAlign::Left;  // static text
    bool numbers_only = false;     // edit: digits only
    bool multiline = false;        // edit: several lines; Enter breaks the line, text joined with "\n"
    bool tab_stop = true;
};

// Event::state bits of DrawRequest.
enum DrawState : int {
    kDrawHot = 1,       // pointer over it
    kDrawPressed = 2,   // held down
    kDrawChecked = 4,
    kDrawDisabled = 8,
    kDrawFocus = 16,
};

Handle CreateControl(const ControlSpec& spec);
// Destroy with DestroyWindow; move and size with SetWindowRect; show and hide
// with ShowWindow; enable with EnableWindow.

ControlKind GetControlKind(Handle control);
bool SetControlText(Handle control, const std::string& text);  // label, static, edit text
std::string GetControlText(Handle control);
bool SetControlFont(Handle control, FontId font);
bool SetControlColors(Handle control, Color text, Color background);
// Automatic size of a button or static with its text and font (what Qt would pick).
Size PreferredSize(Handle control);

// Buttons. Check boxes and radio buttons never toggle by themselves: the
// program decides (usually on ButtonDown) and calls SetChecked.
bool SetChecked(Handle button, bool checked);
bool IsChecked(Handle button);
// ButtonDoubleClick notifications (off by default: a double click is then a
// second ButtonDown).
bool SetDoubleClickReports(Handle button, bool on);
// Drawing state of an owner-drawn control (DrawState bits).
int GetDrawState(Handle control);

// Scroll bars and sliders (range defaults 0..100, position 50, page 10).
bool SetRange(Handle control, int minimum, int maximum);
bool SetPosition(Handle control, int pos);  // clamped to the range; no notification
int GetPosition(Handle control);            // -1 when not a scroll bar or slider
bool SetPageSize(Handle control, int page);

// List boxes and combo boxes. No notification for changes made by these calls.
int AddItem(Handle control, const std::string& text);  // index, -1 on failure
bool InsertItem(Handle control, int index, const std::string& text);
bool RemoveItem(Handle control, int index);
bool ClearItems(Handle control);
int ItemCount(Handle control);
std::string ItemText(Handle control, int index);
bool SetSelection(Handle control, int index);  // -1 clears
int GetSelection(Handle control);              // -1 when none
bool EnsureVisible(Handle list, int index);

// Edit boxes.
// Called on the UI thread with each character about to be typed (Unicode);
// false rejects it. Pasted text goes through it character by character.
using CharFilter = std::function<bool(uint32_t ch)>;
bool SetEditFilter(Handle edit, CharFilter filter);
bool SelectAllText(Handle edit);
bool SetEditReadOnly(Handle edit, bool read_only);
bool SetEditMaxLength(Handle edit, int max_chars);

}  // namespace pv::platform
