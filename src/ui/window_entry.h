// The registry records behind WindowIds (internal to the window library).
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ui/window_manager.h"

namespace pv::ui {

// Event handlers registered with the platform hold the gate, not the manager,
// so that a handler running after the manager is gone does nothing.
struct WindowManager::Gate {
    std::recursive_mutex m;
    WindowManager* manager = nullptr;
};

// One per window (kind 4) and canvas (kind 5): its back buffer state.
struct WindowManager::WindowObject {
    platform::Handle surface = 0;

    // Drawing state, guarded by `draw`.
    std::mutex draw;
    Color text_color = Rgb(255, 255, 255);
    Color background = Rgb(0, 0, 96);
    bool opaque = true;
    int pen_width = 1;
    FontId font = 0;
    int font_record = -1;
    int cursor_x = 0, cursor_y = 0;
    int origin_x = 0, origin_y = 0;
    int line_height = 0;
    bool text_area_set = false;
    platform::Rect text_area{};
    bool scrolling = true;
    TextEngineFn text_engine;

    std::atomic<bool> auto_present{true};
    std::atomic<bool> frozen{false};

    // Keys, guarded by the manager's keys_mutex_.
    int keys[16] = {};
    int key_count = 0;
    int key_write = 0;

    // Written on the UI thread, read (and cleared) by the waiting thread.
    std::atomic<int> mouse_x{0}, mouse_y{0};
    std::atomic<bool> mouse_moved{false}, mouse_new{false}, left_down{false}, clicked{false};
    std::atomic<bool> shift_held{false};
    std::atomic<bool> close_requested{false};
    std::atomic<bool> close_protect{false};
    std::atomic<bool> menu_flag{false};
    std::atomic<int> menu_command{0};
    std::atomic<int> user_value{0};
    std::atomic<bool> timer_fired{false};
    std::atomic<int> timer_id{0};

    // UI thread only.
    platform::Event current{};
    bool have_position = false;

    // Callbacks, guarded by the manager's mutex_.
    KeyFn key_fn;
    WindowFn close_fn;
    WindowFn destroy_fn;
    MessageHookFn hook;
    // Hooks laid over `hook` for a while (a brush's mouse function over the
    // picture window's own), newest last; each with its token.
    std::vector<std::pair<int, MessageHookFn>> overlays;
};

// A thread's wait state, guarded by the manager's wait_mutex_.
struct WindowManager::Waiter {
    std::thread::id thread;
    std::shared_ptr<const WaitList> active;    // what a delivery matches against
    std::shared_ptr<const WaitList> standing;  // re-installed before every delivery
    bool woken = false;
    bool sleeping = false;
    std::condition_variable cv;
};

struct MenuItemRecord {
    std::string text;
    int command = 0;
    WindowId submenu = 0;  // a popup item
    bool separator = false;
    int flags = 0;
};

struct ListItemRecord {
    std::string text;
    std::string attached;
};

struct WindowManager::Entry {
    WindowId id = 0;
    EntryKind kind = EntryKind::None;
    int sub_kind = 0;            // 6: text-only window
    WindowId parent = 0;
    platform::Handle handle = 0;
    std::atomic<bool> alive{true};
    std::string name;
    std::string options;
    std::atomic<WindowId> event_owner{0};

    // Guarded by mutex_.
    int x = 0, y = 0, width = 0, height = 0;
    std::string label;

    // Windows and canvases.
    std::unique_ptr<WindowObject> win;
    WindowOptions window_options;
    platform::WindowSpec spec;

    // Buttons.
    std::atomic<bool> pressed{false}, released{false}, double_clicked{false}, checked{false};
    bool checkbox = false, radio = false, owner_drawn = true, visual_styles = true, recessed = false;
    bool disabled = false, transparent = false;
    int alpha = -1, alpha_hot = -1;
    WindowId background_canvas = 0;  // transparent buttons: the parent's picture under them
    platform::Handle scratch = 0;     // transparent buttons: the face before blending
    FontId font = 0;
    Color text_color = Rgb(0, 0, 0);
    Color face_color = Rgb(240, 240, 240);
    int text_x = 0, text_y = 0;  // label offset inside the button
    ClickFn click;               // guarded by mutex_
    bool as_thread = false, as_class = false;
    HoverFn hover;               // guarded by mutex_
    ButtonDrawFn draw;           // guarded by mutex_
    bool down_since_click = false;  // UI thread
    std::mutex paint;               // one painter of the button's look at a time
    int hover_state = 0;            // UI thread: 0 idle, 1 timing, 2 shown

    // Sliders and scroll bars.
    std::atomic<int> position{50};
    std::atomic<int> minimum{0}, maximum{100}, page{10};
    bool vertical = false;
    std::atomic<bool> end_of_scroll{false};
    ScrollFn scroll_fn;  // guarded by mutex_

    // List and combo boxes.
    std::atomic<int> selection{-1};
    std::atomic<bool> selection_made{false}, list_double{false};
    std::vector<ListItemRecord> items;  // guarded by mutex_
    std::atomic<WindowId> attached_window{0};

    // Edit boxes.
    EditChangeFn change_fn;   // guarded by mutex_
    CharFilterFn filter_fn;   // guarded by mutex_
    std::string text_buffer;  // guarded by mutex_
    std::atomic<bool> edit_changed{false};

    // Cells.
    CellFn cell_fn;  // guarded by mutex_

    // Menus.
    std::vector<MenuItemRecord> menu_items;  // guarded by mutex_
    WindowId menu_window = 0;                // the window the menu belongs to
    platform::Handle menu_popup = 0;         // the drop-down form of the menu
    std::atomic<bool> menu_attached{false};
};

}  // namespace pv::ui
