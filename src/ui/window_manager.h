// Sorvani, the program's window library: the WindowManager and its windows,
// controls, menus, drawing, events and waiting.
//
// Callers never hold platform handles: they hold a WindowId, a small integer
// issued by the manager (the root window is 1; ids grow by one with every
// entry of any kind and are never reused; 0 means none or failed), and pass
// it to manager operations. Every operation given an id that names no entry,
// a dead entry or an entry of the wrong kind does nothing and returns 0 (or -1
// where the result is a selection). Operations never throw.
//
// Threads. The UI thread owns every window and runs their event handlers. The
// EditorThread (and any thread a button started with "AsThread") calls the
// manager; window operations are carried out on the UI thread by the platform
// layer, drawing goes to the back buffer on the calling thread. A thread that
// waits for events blocks on a condition variable until the UI thread
// delivers a matching event.
//
// Locks. `mutex_` guards the registry and every non-atomic entry field that
// changes after creation (labels, geometry, items, callbacks); it is never held
// while calling the platform or a callback. `wait_mutex_` guards the wait lists
// and is held only for short list operations. Each window's `draw` mutex
// serialises drawing on that window. Flags read "without locks" by the waiting
// thread are atomics.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "platform/qt/platform.h"
#include "ui/options.h"
#include "ui/rich_text.h"

namespace pv::ui {

using WindowId = int;
using platform::Color;
using platform::kNoColor;
using platform::Rgb;

enum class EntryKind : int {
    None = 0,
    ScrollBar = 1,
    Button = 2,
    Window = 4,
    Canvas = 5,
    ListBox = 7,
    EditBox = 8,
    Slider = 9,
    ComboBox = 10,
    Cell = 11,
    MenuBar = 32771,
};

// Event codes selected by the names of an event list.
enum EventCode : int {
    kEventAnyMouse = 0,
    kEventMouseDown = 1,
    kEventMouseMove = 2,
    kEventMouseUp = 3,
    kEventLeftMouseClick = 4,
    kEventRightMouseClick = 5,
    kEventButton = 6,
    kEventListBox = 7,
    kEventTimer = 8,
    kEventScroll = 9,
    kEventMenu = 10,
    kEventClose = 11,
    kEventUser = 12,
    kEventControlName = 14,  // a wait on a named control
};

// The code of an event name ("AnyButton" -> 6), compared whole ignoring case;
// -1 for a name that is not an event name.
int EventCodeOfName(std::string_view name);

struct WaitItem {
    int code;
    std::string name;  // the control name of a code-14 item
    bool operator==(const WaitItem&) const = default;
};

// Splits an event list ("AnyMouse,AnyMenu, CloseWindow") into wait items.
// Characters below "!" and commas before a name are skipped; a name runs to
// the next comma or control character, so blanks after it belong to it. Each
// token adds its event code when it is an event name, and then a code-14 item
// when control_name_of finds an entry of that name (it returns the name as
// registered). False when a token has 200 characters or more.
bool ParseEventList(std::string_view list,
                    const std::function<bool(std::string_view token, std::string* name)>& control_name_of,
                    std::vector<WaitItem>* items);

struct WaitList {
    WindowId window = 0;
    std::vector<WaitItem> items;
    bool persistent = false;
};
using StandingList = std::shared_ptr<const WaitList>;

// Callbacks. They run on the UI thread unless said otherwise.
using ClickFn = std::function<void(WindowId button)>;          // UI thread, or its own thread ("AsThread")
using HoverFn = std::function<int(WindowId button, int code)>; // 10: ask hover time (ms), 1 show, 0 hide
using ButtonDrawFn = std::function<void(WindowId button, platform::Handle surface, int draw_state)>;
using ScrollFn = std::function<void(WindowId control, int position)>;
// code 0: the text changed; key::Delete after a delete; key::Escape on its
// release (return non-zero to consume it).
using EditChangeFn = std::function<int(WindowId edit, int code)>;
using CharFilterFn = std::function<int(WindowId edit, uint32_t ch)>;  // 0 rejects the character
// Sees every event of a cell; a result >= 0 is delivered to the parent window.
using CellFn = std::function<int(WindowId cell, const platform::Event& e)>;
using KeyFn = std::function<void(WindowId window, int key)>;
using WindowFn = std::function<void(WindowId window)>;
// 1 handled (result 1), 0 handled (result 0), 2 leave to the system; any
// other value continues with the library's own handling.
using MessageHookFn = std::function<int(WindowId window, const platform::Event& e)>;
using TextEngineFn = std::function<void(WindowId window, const std::vector<RichOp>& ops)>;

// Key codes queued for special keys.
inline constexpr int kKeyUp = 256, kKeyDown = 257, kKeyRight = 258, kKeyLeft = 259, kKeyPageUp = 260,
                     kKeyPageDown = 261, kKeyShiftDown = 336, kKeyShiftUp = 337;

class TextWindow;
class TextWindowSet;

// Panel builder flags.
inline constexpr int kPanelKeepPosition = 1;
inline constexpr int kPanelHidden = 2;

class WindowManager {
public:
    WindowManager();
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    // The manager of the process (the most recent one created), or null.
    static WindowManager* Current();

    // Opens the root window (WindowId 1, hidden, the default owner of every
    // later top-level window) with "initial border hide hidden title,<title>".
    WindowId Start(int x, int y, int width, int height, const std::string& title);
    // Runs when the root window is destroyed (the program ends).
    void SetRootDestroyedCallback(std::function<void()> fn);
    // Wakes every waiting thread and makes later waits return 0 at once.
    void Shutdown();
    bool IsShutDown() const { return shutting_down_.load(); }

    // ---------------------------------------------------------------- windows
    WindowId OpenWindow(WindowId parent, int x, int y, int width, int height, std::string_view title,
                        std::string_view options);
    // An off-screen drawing surface bound to a window (kind 5).
    WindowId CreateCanvas(WindowId owner, int width, int height);
    int ShowWindowById(WindowId w);
    int HideWindowById(WindowId w);
    int DestroyWindowById(WindowId w);
    int RequestClose(WindowId w);
    int SetCloseProtect(WindowId w, bool on);
    int BringToFront(WindowId w);
    int MoveWindowTo(WindowId w, int x, int y);
    int ResizeWindowTo(WindowId w, int width, int height);
    int GetClientSize(WindowId w, int* width, int* height);
    int SetWindowTitle(WindowId w, std::string_view title);
    platform::Handle GetWindowHandle(WindowId w);
    int FreezePainting(WindowId w);
    int ThawPainting(WindowId w);
    int Present(WindowId w);
    // Whether every drawing operation presents at once (on by default).
    int SetAutoPresent(WindowId w, bool on);
    int SetTextOrigin(WindowId w, int x, int y);
    // Runs fn on the UI thread and waits for it.
    int RunOnUiThread(WindowId w, const std::function<void()>& fn);
    // Desktop composition does not exist here: never enabled, nothing to set.
    void SetCompositionEnabled(bool on) {}
    bool IsCompositionEnabled() const { return false; }
    // The window that receives keys typed on buttons (the editor's main window).
    void SetKeyboardWindow(WindowId w) { keyboard_window_.store(w); }
    // The visible window that owns the program's top-level windows: windows
    // opened on the root (or on a child of it) are kept above this one and
    // minimised and restored with it. 0: the root owns them.
    void SetOwnerWindow(WindowId w) { owner_window_.store(w); }
    // While set, Escape and Enter typed in any other window of the program
    // are queued as keys of this window (the open function panel answers
    // them wherever the focus is). 0: keys stay where they were typed.
    void SetKeyTarget(WindowId w) { key_target_.store(w); }
    WindowId KeyTarget() const { return key_target_.load(); }
    WindowId OwnerWindow() const { return owner_window_.load(); }

    // Registry queries.
    EntryKind KindOf(WindowId id);  // None for unknown or dead ids
    bool IsAlive(WindowId id);
    std::string NameOf(WindowId id);
    WindowId ParentOf(WindowId id);
    // The first live entry of that name (ignoring case), 0 when none.
    WindowId FindByName(std::string_view name);
    int EntryCount();
    // Options the entry was created with.
    std::string OptionsOf(WindowId id);
    // Parsed window keywords (kinds 4 and 5).
    bool GetWindowOptions(WindowId id, WindowOptions* out);
    // The platform description the window was created from.
    bool GetWindowSpec(WindowId id, platform::WindowSpec* out);

    // ------------------------------------------------------------------ menus
    WindowId AddMenu(WindowId window);
    // options: "Position=N" inserts before item N (default: append);
    // "popup" makes the item a drop-down whose contents are the menu whose
    // WindowId is given as command.
    int AddMenuItem(WindowId menu, std::string_view text, int command, std::string_view options = {});
    int AddMenuSeparator(WindowId menu);
    int AttachMenu(WindowId menu);
    int EnableMenuItem(WindowId menu, int command, bool enabled);
    int CheckMenuItem(WindowId menu, int command, bool checked);
    int SetMenuItemText(WindowId menu, int command, std::string_view text);
    int ClearMenu(WindowId menu);

    // ---------------------------------------------------------------- drawing
    // All drawing goes to the back buffer at the text origin.
    // second != kNoColor: a top-to-bottom gradient from colour to second;
    // otherwise a solid fill that becomes the background colour. The text
    // cursor returns to 0, 0.
    int ClearWindow(WindowId w, Color color, Color second = kNoColor);
    // edge kNoColor: the fill colour. The window's pen width is used.
    int DrawRectangle(WindowId w, int x, int y, int width, int height, Color fill, Color edge = kNoColor);
    int SetPenWidth(WindowId w, int width);
    int DrawLine(WindowId w, int x1, int y1, int x2, int y2, Color color);
    int FillGradient(WindowId w, int x, int y, int width, int height, Color from, Color to, bool horizontal);
    // Loads a BMP file and copies it in at its own size.
    int DrawBitmapFile(WindowId w, const std::string& path, int x, int y);
    // 24-bit BGR rows, bottom-up, padded to 4 bytes (the DisplayImage layout).
    int DrawPixels(WindowId w, int x, int y, int width, int height, const uint8_t* bits);
    int DrawPixelsStretched(WindowId w, int x, int y, int width, int height, const uint8_t* bits, int src_width,
                            int src_height);
    // Copies a canvas (or another surface) into the window.
    int BlitCanvas(WindowId dst, int x, int y, WindowId canvas);
    // Colours: kNoColor keeps a colour as it is.
    int SetColors(WindowId w, Color text, Color background);
    int SetBackgroundMode(WindowId w, bool opaque);
    int SetTextCursor(WindowId w, int x, int y);
    int GetTextCursor(WindowId w, int* x, int* y);
    // The area text scrolls in (default: the whole client area).
    int SetTextArea(WindowId w, int x, int y, int width, int height);
    int SetScrolling(WindowId w, bool on);
    int SavePng(WindowId w, const std::string& path);

    // -------------------------------------------------------------- rich text
    // Compiles the markup and draws it at the text cursor.
    int DrawRichText(WindowId w, std::string_view text);
    int MeasureText(WindowId w, std::string_view text, int* width, int* height);
    // Height of "gH" in the window's current font.
    int LineHeight(WindowId w);
    int AddColor(std::string_view name, Color value);
    bool FindColor(std::string_view name, Color* value) { return colors_.Find(name, value); }
    // name shorter than 100 characters; the FontSpec is parsed with the name as
    // registration name; no window's font changes.
    int AddFont(std::string_view name, std::string_view spec);
    // Index of the named font record, -1 when none.
    int FindFont(std::string_view name) { return fonts_.Find(name); }
    bool GetFontRecord(int index, NamedFont* out) { return fonts_.Get(index, out); }
    FontId GetNamedFont(WindowId w, std::string_view name);
    // Parses a FontSpec; sets the window's current font unless register_as is
    // given (then the font is registered under that name instead).
    int SetFont(WindowId w, std::string_view spec, std::string_view register_as = {});
    FontId GetWindowFont(WindowId w);
    // Text-only windows hand compiled text to their text engine.
    int SetTextEngine(WindowId w, TextEngineFn fn);
    const ColorTable& colors() const { return colors_; }
    const FontTable& fonts() const { return fonts_; }

    // ----------------------------------------------------------------- events
    // Waits until one of the listed events happens in the window: 1 after the
    // wake-up (also when the window died meanwhile), 1 at once when the list
    // names nothing, 0 when the window is not a live window or the manager
    // shuts down.
    int WaitForEvents(WindowId w, std::string_view events);
    // Builds a persistent list without waiting (null when it names nothing).
    StandingList CheckEvents(WindowId w, std::string_view events);
    // Installs a standing list and waits for a match.
    int WaitStanding(WindowId w, const StandingList& list);
    // Wakes the thread whose list waits for code in window source (or in the
    // window source's events belong to). For code 14, control_name is the
    // control that raised it. True when a waiter matched.
    bool DeliverEvent(int code, WindowId source, std::string_view control_name = {});
    // How many threads are blocked in a wait right now.
    int WaitingThreads() const { return threads_waiting_.load(); }

    int PostUserEvent(WindowId w, int value);
    int GetUserValue(WindowId w);  // read and clear
    // The oldest queued key; blocks until one arrives. 0 when the window dies.
    int GetKey(WindowId w);
    // The oldest key when one is queued, else -1 (never blocks).
    int PollKey(WindowId w);
    // Last position and the moved flag; clears the new-position flag.
    int GetMouse(WindowId w, int* x, int* y);
    int WasMouseClicked(WindowId w);  // read and clear
    int IsLeftButtonDown(WindowId w);
    int ClearMouse(WindowId w);
    platform::Event GetCurrentMessage(WindowId w);
    int IsCloseRequested(WindowId w);  // read and clear
    // Returns and clears the menu flag; the command stays readable.
    int GetMenuCommand(WindowId w, int* command);
    int StartTimer(WindowId w, int id, int milliseconds);
    int StopTimer(WindowId w, int id);
    // Read and clear; the id of the last timer that fired.
    int TimerFired(WindowId w, int* id = nullptr);
    int SetEventOwner(WindowId waited, WindowId other);
    int SetCloseCallback(WindowId w, WindowFn fn);
    int SetDestroyCallback(WindowId w, WindowFn fn);
    int SetMessageHook(WindowId w, MessageHookFn fn);
    // A hook that runs before the window's own hook until it is removed; the
    // newest runs first. An answer of 0, 1 or 2 ends the event there, as with
    // the window's own hook; any other passes it on. Returns a token for
    // RemoveMessageHook (0 when the window is gone).
    int PushMessageHook(WindowId w, MessageHookFn fn);
    void RemoveMessageHook(WindowId w, int token);
    int SetKeyCallback(WindowId w, KeyFn fn);

    // --------------------------------------------------------------- controls
    // width/height 0: automatic size; negative: automatic size plus that many.
    WindowId AddButton(WindowId w, int x, int y, int width, int height, std::string_view label,
                       std::string_view options, ButtonDrawFn draw = {});
    WindowId AddCell(WindowId w, int x, int y, int width, int height, std::string_view options, CellFn fn);
    WindowId AddScrollBar(WindowId w, int x, int y, int width, int height, std::string_view options);
    WindowId AddSlider(WindowId w, int x, int y, int width, int height, std::string_view options);
    WindowId AddListBox(WindowId w, int x, int y, int width, int height, std::string_view options);
    WindowId AddComboBox(WindowId w, int x, int y, int width, int height, std::string_view options,
                         bool owner_drawn = false);
    WindowId AddEditBox(WindowId w, int x, int y, int width, int height, std::string_view options);
    int DestroyControl(WindowId control);
    int MoveControl(WindowId control, int x, int y, int width, int height);
    int GetControlRect(WindowId control, platform::Rect* r);

    // Buttons.
    int SetButtonFunction(WindowId b, ClickFn fn, std::string_view options = {});
    int PressButton(WindowId b);
    int WasPressed(WindowId b);   // read and clear
    int WasReleased(WindowId b);  // read and clear
    int WasDoubleClicked(WindowId b);  // read and clear
    int SetChecked(WindowId b, bool checked);
    int IsChecked(WindowId b);
    int ShowButton(WindowId b);
    int HideButton(WindowId b);
    int EnableButton(WindowId b, bool enabled);
    int SetButtonLabel(WindowId b, std::string_view label);
    std::string GetButtonLabel(WindowId b);
    int SetDoubleClick(WindowId b, std::string_view options);
    int SetHoverFunction(WindowId b, HoverFn fn);
    // The system's tip of any control (a slider's cell too), shown while the
    // pointer rests on it; an empty text removes it.
    int SetControlTip(WindowId control, const std::string& text);
    // Whether the button is drawn by the library (and with the classic look).
    bool IsOwnerDrawn(WindowId b);
    bool UsesVisualStyles(WindowId b);

    // Sliders.
    int GetSliderPosition(WindowId s);
    int SetSliderRange(WindowId s, int minimum, int maximum);
    int SetSliderPosition(WindowId s, int position);
    int ShowSlider(WindowId s, bool show = true);
    // Scroll bars.
    int GetScrollPosition(WindowId s);
    int SetScrollRange(WindowId s, int minimum, int maximum);
    int SetScrollPosition(WindowId s, int position);
    int SetScrollPage(WindowId s, int page);
    int SetScrollFunction(WindowId s, ScrollFn fn);
    int WasEndOfScroll(WindowId s);  // read and clear (sliders and scroll bars)

    // List boxes.
    int AddListItem(WindowId l, std::string_view text, std::string_view attached = {});
    int ClearList(WindowId l);
    int SetListSelection(WindowId l, int index);
    int GetListSelection(WindowId l);   // the new selection once, then -1
    int HasListSelection(WindowId l);   // read and clear the selection-made flag
    int WasListDoubleClicked(WindowId l);  // read and clear
    int ShowList(WindowId l);
    int HideList(WindowId l);
    int SetAttachedTextWindow(WindowId l, WindowId text_window);
    int ListItemCount(WindowId l);
    // Combo boxes.
    int AddComboItem(WindowId c, std::string_view text);
    int SetComboSelection(WindowId c, int index);
    int GetComboSelection(WindowId c);  // the new selection once, then -1
    int HasComboSelection(WindowId c);  // read and clear
    int ShowCombo(WindowId c);
    int HideCombo(WindowId c);
    // Edit boxes.
    int SetEditText(WindowId e, std::string_view text);
    std::string GetEditText(WindowId e);
    // Into a caller buffer of size bytes (always terminated); the length.
    int GetEditText(WindowId e, char* buffer, int size);
    int WasEditChanged(WindowId e);  // read and clear
    int ShowEdit(WindowId e);
    int HideEdit(WindowId e);
    platform::Handle GetEditHandle(WindowId e);
    int SetEditFunctions(WindowId e, EditChangeFn change, CharFilterFn filter);

    // ----------------------------------------------------------- text windows
    // Every window opened with "textonly" is a text window (ui/text_window.h):
    // DrawRichText appends to its ring of lines, ClearWindow empties it,
    // SetFont and SetColors change its font set and colours.
    // The text window of w, null when w is not a live text-only window.
    std::shared_ptr<TextWindow> GetTextWindow(WindowId w);
    // Gives the window focus and reads a line typed into it: the typed text,
    // empty when cancelled with Escape (or w is not a text window).
    std::string ReadLine(WindowId w);
    // Copies every appended text into a log file (empty path: the default
    // log in the cache folder). 0 when it cannot be opened (see *error).
    int OpenLog(WindowId w, const std::string& path = {}, std::string* error = nullptr);
    // Writes the closing banner and ends logging; 0 when no log was open.
    int CloseLog(WindowId w);
    // Paints the text window now instead of at the next timer tick.
    int RepaintTextWindow(WindowId w);

    // Panel builders: a slot holds the control once made; flags bit 0 keeps
    // the position of an existing control, bit 1 hides it.
    int BuildPanelWindow(WindowId* slot, WindowId parent, int x, int y, int width, int height,
                         std::string_view title, std::string_view options, int flags);
    int BuildPanelButton(WindowId* slot, WindowId parent, int x, int y, int width, int height,
                         std::string_view label, std::string_view options, int flags);
    int BuildPanelSlider(WindowId* slot, WindowId parent, int x, int y, int width, int height, int flags);

    struct Entry;
    struct WindowObject;
    struct Waiter;

private:
    struct Gate;
    friend struct Gate;

    // Registry.
    Entry* Lookup(WindowId id);
    Entry* Live(WindowId id, EntryKind kind);
    // f(entry) for the live entry `id` of `kind`; `otherwise` when there is none.
    template <class F, class R = std::invoke_result_t<F&, Entry*>>
    R OnLive(WindowId id, EntryKind kind, std::type_identity_t<R> otherwise, F&& f) {
        Entry* e = Live(id, kind);
        return e ? f(e) : otherwise;
    }
    // Reads and clears one of the entry's event flags: 1 when it was set.
    int TakeFlag(WindowId id, EntryKind kind, std::atomic<bool> Entry::*flag);
    // Shows or hides the control; 0 when `id` is no live control of `kind`.
    int ShowEntry(WindowId id, EntryKind kind, bool show);
    // The shared bodies of sliders and scroll bars, list and combo boxes.
    int SetRangeOf(WindowId id, EntryKind kind, int minimum, int maximum);
    int SetPositionOf(WindowId id, EntryKind kind, int position);
    int AddItemTo(WindowId id, EntryKind kind, std::string_view text, std::string_view attached);
    int SelectItem(WindowId id, EntryKind kind, int index);
    int TakeSelection(WindowId id, EntryKind kind);  // the new selection once, then -1
    // The native owner of a new top-level window opened on parent entry pe.
    platform::Handle OwnerHandleFor(Entry* pe, Entry* root);
    Entry* LiveSurface(WindowId id);  // window or canvas
    Entry* LiveControl(WindowId id);
    Entry* ByHandle(platform::Handle h);
    WindowId Register(std::unique_ptr<Entry> e);
    void InstallHandler(Entry* e);
    WindowId CreateControlEntry(EntryKind kind, Entry* parent, const platform::ControlSpec& spec,
                                std::string_view label, std::string_view options,
                                const std::function<void(Entry&)>& fill);

    // Windows.
    std::unique_ptr<WindowObject> MakeWindowObject(platform::Handle surface, Color text, Color background);
    void MarkDead(Entry* e);
    void WakeWaitersOf(WindowId id);

    // Events, on the UI thread.
    bool OnEvent(WindowId id, const platform::Event& e);
    bool OnWindowEvent(Entry* win, const platform::Event& e);
    bool OnControlEvent(Entry* win, Entry* control, const platform::Event& e);
    void OnButtonDown(Entry* b);
    void OnButtonUp(Entry* b);
    void OnScroll(Entry* c, const platform::Event& e);
    void HandleClose(Entry* win);
    void QueueKey(Entry* win, int key);
    void DeliverFromControl(Entry* control, int code);
    void RunClick(Entry* b);
    void DrawButton(Entry* b, int state);
    void HoverEvent(Entry* b, const platform::Event& e);

    // Drawing.
    template <typename F>
    int WithSurface(WindowId w, F&& f);
    void DrawOps(Entry* e, WindowObject& win, const std::vector<RichOp>& ops);
    void UpdateLineMetrics(WindowObject& win);
    void ApplyControlVisibility(Entry* c, bool show);

    // Text windows.
    void AttachTextWindow(Entry* e, Entry* parent, platform::Point at);

    // Waiting.
    std::shared_ptr<WaitList> BuildWaitList(WindowId w, std::string_view events, int* status);
    Waiter& WaiterOfThisThread();

    std::shared_ptr<Gate> gate_;
    std::mutex mutex_;
    std::deque<std::unique_ptr<Entry>> entries_;
    std::unordered_map<platform::Handle, WindowId> by_handle_;
    std::function<void()> root_destroyed_;

    ColorTable colors_;
    FontTable fonts_;
    std::mutex font_parse_mutex_;

    std::mutex wait_mutex_;
    std::vector<std::unique_ptr<Waiter>> waiters_;
    std::atomic<int> threads_waiting_{0};
    std::atomic<bool> shutting_down_{false};

    std::mutex keys_mutex_;
    std::condition_variable keys_cv_;

    std::atomic<WindowId> keyboard_window_{0};
    std::atomic<WindowId> owner_window_{0};
    std::atomic<WindowId> key_target_{0};

    // Click functions running on threads of their own ("AsThread").
    std::mutex threads_mutex_;
    std::condition_variable threads_cv_;
    int click_threads_running_ = 0;

    // Text windows and their paint timer; made with the first one (under mutex_).
    std::unique_ptr<TextWindowSet> text_windows_;
};

// The process's manager and root window, created once at start-up.
class LibraryRoot {
public:
    // Creates the manager and the root window; the root window's destruction
    // ends the UI loop.
    LibraryRoot(int x, int y, int width, int height, const std::string& title);
    WindowManager& manager() { return manager_; }
    WindowId root() const { return root_; }

private:
    WindowManager manager_;
    WindowId root_ = 0;
};

}  // namespace pv::ui
