// The platform layer under the window library: windows, back buffers, fonts,
// controls, menus, timers, input, dialogs, clipboard and printers, over Qt.
//
// No Qt type appears in these headers. Everything is plain integers, small
// structs, UTF-8 std::string and std::function.
//
// Threads. One thread, the UI thread, owns the Qt application, every window and
// every control, and runs the event loop (StartUi + RunUiLoop on the program's
// main thread). Any other thread may call every function of this layer:
//  - window, control, menu, timer, dialog and clipboard calls are carried out
//    on the UI thread by a blocking cross-thread call (RunOnUi) and return when
//    done; on the UI thread itself they run directly;
//  - drawing calls (platform_draw.h) run on the calling thread into the
//    surface's back buffer under the surface's own lock; Present hands the
//    result to the screen.
// Once the UI loop has ended, cross-thread calls return at once with their
// failure value (0, false, -1 or an empty result) instead of hanging.
//
// Events from Qt reach the handler registered per window (SetEventHandler),
// always on the UI thread. A handler must not wait for another thread that may
// itself be waiting in RunOnUi; it records the event and wakes the waiter.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/qt/platform_types.h"

namespace pv::platform {

// ---------------------------------------------------------------------------
// Start-up, the UI loop and cross-thread calls

// Creates the Qt application on the calling thread, which becomes the UI
// thread. False when no display is reachable (no DISPLAY / WAYLAND_DISPLAY and
// no QT_QPA_PLATFORM) or when already started. argv must outlive the UI.
bool StartUi(int argc, char** argv);
// Runs the event loop until QuitUi. May be called again after it returned.
// While no loop runs (before the first, after one ended) RunOnUi from other
// threads returns false at once; calls waiting at the moment the loop ends are
// released with false.
int RunUiLoop();
// Ends the loop (from any thread, also from inside a handler).
void QuitUi();
// Destroys every window and the Qt application (UI thread, after the loop).
void StopUi();

bool IsUiThread();
// True while cross-thread calls are accepted: from StartUi until the first
// loop ends, and again whenever a loop (RunUiLoop, RunWithWorker,
// ProcessUiEvents) is entered.
bool UiAvailable();

// Runs fn on the UI thread and waits for it. On the UI thread fn runs directly.
// False (fn not run) when the UI is not available or ends before fn started.
// Exceptions thrown by fn are caught on the UI thread and rethrown here.
bool RunOnUi(const std::function<void()>& fn);
// Queues fn for the UI thread without waiting. False when the UI is gone.
bool PostToUi(std::function<void()> fn);

// Processes pending UI events for up to max_ms (UI thread only; tests).
void ProcessUiEvents(int max_ms = 0);

// Convenience for tests and the program's main: starts body on a new thread
// (the editor thread, stack >= 64 KiB), runs the UI loop on the calling thread
// until body returns, then ends the loop. Returns after both finished.
void RunWithWorker(const std::function<void()>& body, size_t stack_bytes = 8u << 20);

// ---------------------------------------------------------------------------
// Events

enum class EventType {
    None = 0,
    MouseMove,         // x, y, buttons, modifiers
    MouseDown,         // x, y, button, buttons, modifiers
    MouseUp,           // x, y, button, buttons, modifiers
    MouseDoubleClick,  // x, y, button (second press of a double click)
    MouseWheel,        // x, y, wheel (multiples of 120 per notch, positive away from the user)
    MouseEnter,
    MouseLeave,
    KeyDown,           // key (Key codes below), modifiers, repeat
    KeyUp,             // key, modifiers
    Char,              // ch (Unicode code point) after the key that produced it
    Command,           // menu command: command = item id
    Notify,            // a control reports: source = control, notify, value, action
    Timer,             // command = timer id
    Close,             // close request (title bar, Alt+F4, RequestClose); nothing is closed
    Expose,            // the window became visible
    Resize,            // client area resized: width, height (back buffer already resized)
    Move,              // window moved: x, y of the outer frame (screen)
    FocusIn,
    FocusOut,
    Activate,          // top-level window activated / deactivated
    Deactivate,
    DrawRequest,       // owner-drawn control: draw now (see platform_controls.h)
    Destroyed,         // the window or control is gone; last event of the handle
    User,              // PostUserEvent: value
    AppActivate,       // application-wide (SetAppEventHandler)
    AppDeactivate,
};

enum MouseButton : int { kButtonNone = 0, kButtonLeft = 1, kButtonRight = 2, kButtonMiddle = 4 };
enum Modifier : int { kModShift = 1, kModControl = 2, kModAlt = 4 };

// Key codes: the classic virtual-key numbering, so tables written for it hold.
namespace key {
inline constexpr int Back = 8, Tab = 9, Return = 13, Shift = 16, Control = 17, Alt = 18,
                     Pause = 19, Escape = 27, Space = 32, PageUp = 33, PageDown = 34,
                     End = 35, Home = 36, Left = 37, Up = 38, Right = 39, Down = 40,
                     Insert = 45, Delete = 46, F1 = 112, F12 = 123;
// '0'..'9' are 48..57 and 'A'..'Z' are 65..90; numeric keypad digits map to those too.
}  // namespace key

// Control notifications (Event::notify).
enum class Notify {
    None = 0,
    ButtonDown,       // left button pressed on a button (before any state change)
    ButtonUp,         // left button released on it
    ButtonClicked,    // pressed and released inside (also Space on the focused button)
    ButtonDoubleClick,
    ListSelChange,    // value = new index (user action only)
    ListDoubleClick,  // value = index
    ComboSelChange,   // value = index confirmed by the user
    EditChange,       // text changed by the user
    Scroll,           // scroll bar or slider: action (ScrollAction), value = new position
};

// Scroll actions, numbered like the classic scroll codes.
enum class ScrollAction {
    LineUp = 0,      // line left / up
    LineDown = 1,    // line right / down
    PageUp = 2,
    PageDown = 3,
    ThumbPosition = 4,
    ThumbTrack = 5,
    Top = 6,
    Bottom = 7,
    EndScroll = 8,
};

struct Event {
    EventType type = EventType::None;
    Handle handle = 0;     // the window or control the handler was registered for
    Handle source = 0;     // where it happened: the control for Notify, else == handle
    int x = 0, y = 0;      // client coordinates of source (Move: screen position)
    int button = 0;        // MouseButton of this press/release
    int buttons = 0;       // MouseButton bits held after the event
    int modifiers = 0;     // Modifier bits
    int key = 0;           // key code (KeyDown/KeyUp)
    bool repeat = false;   // auto-repeated KeyDown
    uint32_t ch = 0;       // Char
    int command = 0;       // Command id, Timer id
    Notify notify = Notify::None;
    ScrollAction action = ScrollAction::EndScroll;
    int value = 0;         // Notify value, User value
    int wheel = 0;         // MouseWheel
    int width = 0, height = 0;  // Resize
    int state = 0;         // DrawRequest: DrawState bits (platform_controls.h)
};

// Returns true when the event is consumed: for mouse, key and character events
// on controls this stops the control's own handling (e.g. a rejected key);
// ignored for other events.
using EventHandler = std::function<bool(const Event&)>;

// Registers the handler of a window or control (replaces the previous one; an
// empty function removes it). Events of a control without a handler go to the
// handler of the window that holds it, with source = the control.
bool SetEventHandler(Handle h, EventHandler handler);
// Application-wide events (AppActivate, AppDeactivate).
void SetAppEventHandler(EventHandler handler);

// Delivers EventType::User with value to the window's handler, queued (returns at once).
bool PostUserEvent(Handle window, int value);

// ---------------------------------------------------------------------------
// Test seam: input injected through Qt's own event path, so controls react as
// to the real thing (a click on a button presses it, a character typed into an
// edit box passes its key filter). Coordinates are client coordinates of h.
// Each call returns after the event was handled.

enum class InjectMouseKind { Move, Down, Up, DoubleClick, Wheel, Enter, Leave };
bool InjectMouse(Handle h, InjectMouseKind kind, int x, int y, int button = kButtonLeft,
                 int modifiers = 0, int wheel = 0);
// Down + Up at (x, y).
bool InjectClick(Handle h, int x, int y, int button = kButtonLeft, int modifiers = 0);
// A key press (and release when press_and_release); text is the character it
// types, if any (UTF-8, may be empty).
bool InjectKey(Handle h, int key, int modifiers = 0, const std::string& text = {},
               bool press_and_release = true);
// Types the characters of text (UTF-8) one by one as key presses with text.
bool InjectText(Handle h, const std::string& text);
// Triggers the menu item with that command id in the window's menu bar (as a click would).
bool InjectMenuCommand(Handle window, int command);
// Fires the timer id of h now (also when it is not running).
bool InjectTimer(Handle h, int timer_id);
// A close request as from the title bar.
bool InjectClose(Handle window);

}  // namespace pv::platform

#include "platform/qt/platform_draw.h"
#include "platform/qt/platform_window.h"
#include "platform/qt/platform_controls.h"
#include "platform/qt/platform_modal.h"
#include "platform/qt/platform_exchange.h"
