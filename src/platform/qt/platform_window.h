// Windows, menus, timers, mouse and keyboard state.
//
// A window is a rectangle with a back buffer (its client area, a surface of
// platform_draw.h) that may hold controls and child windows. Top-level, tool
// and pop-up windows have screen coordinates; child windows live in the client
// area of their parent. The layer never closes a window by itself: a close
// request becomes EventType::Close and the program decides (DestroyWindow).
#pragma once

#include <string>

#include "platform/qt/platform_types.h"

namespace pv::platform {

enum class WindowKind {
    TopLevel,  // ordinary window with task-bar entry
    Tool,      // small-caption utility window kept above its owner, no task-bar entry
    Popup,     // top-level window without caption or frame decorations
    Child,     // lives inside the parent's client area
};

enum class FrameKind {
    None,      // no frame
    Thin,      // one-pixel line (child windows); fixed-size frame for top-levels
    Raised,    // raised 3D edge (child windows)
    Sunken,    // sunken 3D edge (child windows)
    Dialog,    // fixed frame, not resizable by the user
    Sizable,   // resizable frame
};

struct WindowSpec {
    WindowKind kind = WindowKind::TopLevel;
    // Child: the window it lives in (required). Others: the owner window
    // (kept above it, minimised with it); 0 for none.
    Handle parent = 0;
    int x = 0, y = 0;            // screen (top-levels) or parent client coordinates (children)
    int width = 320, height = 240;
    bool client_size = false;    // width/height are the client area, else the outer size
    std::string title;
    bool caption = true;         // top-levels: title bar
    FrameKind frame = FrameKind::Sizable;
    bool system_menu = true;     // close button / window menu
    bool minimize_box = true;
    bool maximize_box = true;
    bool topmost = false;
    bool hidden = false;         // created invisible
    bool maximized = false;
    bool show_cursor = true;     // false: no mouse pointer over the client area
    bool take_focus = true;      // accepts keyboard focus (clicks give it focus)
    Color background = Rgb(0, 0, 96);  // initial back buffer and growth colour
};

Handle CreateWindow(const WindowSpec& spec);
// Destroys a window or control with everything inside it; the handles die
// (each gets a final EventType::Destroyed). Idempotent.
bool DestroyWindow(Handle h);
bool IsAlive(Handle h);
// A close request as from the title bar: raises EventType::Close.
bool RequestClose(Handle window);
// Renders the window as the screen shows it (presented back buffer, frame,
// menu bar and controls) to a PNG file.
bool GrabWindowPng(Handle window, const std::string& path);

bool ShowWindow(Handle h, bool show = true);
bool IsVisible(Handle h);
bool SetTitle(Handle window, const std::string& title);
std::string GetTitle(Handle window);

// Position of the outer frame (screen for top-levels, parent client for children).
bool MoveWindow(Handle h, int x, int y);
// Outer size (client_size false) or client size.
bool ResizeWindow(Handle h, int width, int height, bool client_size = true);
bool SetWindowRect(Handle h, const Rect& outer);
Size GetClientSize(Handle h);
// The outer rectangle (screen for top-levels, parent client for children).
Rect GetWindowRect(Handle h);
// Client-area origin in screen coordinates.
Point ClientToScreen(Handle h, Point p);
Point ScreenToClient(Handle h, Point p);

// Raises the window, activates it and gives it keyboard focus.
bool BringToFront(Handle window);
bool SetFocus(Handle h);
Handle GetFocus();  // the window or control with keyboard focus, 0 when none of ours
bool SetTopmost(Handle window, bool topmost);
bool Maximize(Handle window);
bool Minimize(Handle window);
bool Restore(Handle window);
bool IsMaximized(Handle window);
bool EnableWindow(Handle h, bool enable);
bool IsEnabled(Handle h);
// Re-parents a window: parent 0 makes it a top-level pop-up window with
// caption at screen (x, y); otherwise a child of parent at client (x, y).
bool SetParentWindow(Handle h, Handle parent, int x, int y);

enum class CursorShape { Arrow, Wait, Cross, Hand, IBeam, SizeAll, SizeWE, SizeNS, Blank };
bool SetCursorShape(Handle h, CursorShape shape);
// The whole application shows the wait cursor while busy is on.
void SetBusyCursor(bool busy);
bool SetToolTip(Handle h, const std::string& text);

// One look for every window the layer shows (menus, message boxes, file
// dialogs, controls without colours of their own): the Fusion style with
// these colours.
struct AppPalette {
    Color window = Rgb(34, 38, 52);        // dialog and menu backgrounds
    Color base = Rgb(24, 26, 36);          // edit fields, lists
    Color alternate = Rgb(40, 44, 60);     // alternate list rows
    Color text = Rgb(230, 236, 248);
    Color button = Rgb(52, 58, 78);
    Color highlight = Rgb(108, 141, 196);
    Color highlighted_text = Rgb(255, 255, 255);
    Color disabled_text = Rgb(128, 132, 148);
    Color link = Rgb(140, 180, 250);
};
void SetAppPalette(const AppPalette& palette);

// Screen and pointer.
Rect ScreenRect();   // the primary screen
Rect WorkArea();     // the primary screen without panels
Point CursorPos();   // screen coordinates
int MouseButtonsDown();  // MouseButton bits
int KeyboardModifiers(); // Modifier bits

// All mouse input goes to h until released (another window's capture ends).
bool SetCapture(Handle h);
bool ReleaseCapture();
Handle GetCapture();
// Mouse moves without a button held are reported (on by default for windows).
bool SetMouseTracking(Handle h, bool on);

// Timers: EventType::Timer with command = id, every ms milliseconds, on h.
// Starting a running id restarts it with the new interval.
bool StartTimer(Handle h, int id, int ms);
bool StopTimer(Handle h, int id);

// ---------------------------------------------------------------------------
// Menus. Item texts may hold '&' mnemonics and, after a tab, the keys that
// choose the item from every window of the program ("&Redo\tCtrl+Y;Ctrl+Shift+Z":
// the first is shown). A disabled item does not take its keys.

// The window's menu bar (created on first call); the client area shrinks by
// its height and the window gets a Resize event.
Handle GetMenuBar(Handle window);
// A drop-down or context menu, for AppendSubMenu or TrackPopupMenu.
Handle CreatePopupMenu();

enum MenuItemFlags : int { kMenuDisabled = 1, kMenuChecked = 2, kMenuCheckable = 4 };
// Inserts an item at position pos (-1 appends). Choosing it raises
// EventType::Command with command = id in the window that owns the menu bar.
bool InsertMenuItem(Handle menu, int pos, const std::string& text, int id, int flags = 0);
inline bool AppendMenuItem(Handle menu, const std::string& text, int id, int flags = 0) {
    return InsertMenuItem(menu, -1, text, id, flags);
}
bool InsertSubMenu(Handle menu, int pos, const std::string& text, Handle submenu);
inline bool AppendSubMenu(Handle menu, const std::string& text, Handle submenu) {
    return InsertSubMenu(menu, -1, text, submenu);
}
bool AppendSeparator(Handle menu);
// Item state by command id, searched through sub-menus too.
bool SetMenuItemEnabled(Handle menu, int id, bool enabled);
bool SetMenuItemChecked(Handle menu, int id, bool checked);
bool SetMenuItemText(Handle menu, int id, const std::string& text);
bool RemoveMenuItem(Handle menu, int id);
bool ClearMenu(Handle menu);
int MenuItemCount(Handle menu);
// Shows a context menu at screen (x, y) and returns the chosen id, 0 when
// dismissed. Goes through the modal seam (platform_modal.h).
int TrackPopupMenu(Handle menu, Handle owner, int x, int y);

}  // namespace pv::platform
