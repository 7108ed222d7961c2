// Events and waiting: event lists, wait lists, delivery, and what each window
// event leaves in the window's state.
#include <algorithm>

#include "ui/window_entry.h"

namespace pv::ui {

namespace {

// Upper changes only ASCII a to z, so bytes of other scripts compare exactly.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// Strings of different lengths never match; otherwise each byte is compared after Upper, so
// "mousemove" equals "MouseMove".
bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Upper(a[i]) != Upper(b[i])) return false;
    return true;
}

// One spelling of an event name; several spellings share one code, such as the five names for code
// 2.
struct EventName {
    const char* name;
    int code;
};

// Searched in this order.
constexpr EventName kEventNames[] = {
    {"AnyMouse", 0},        {"MouseMove", 2},      {"MouseMovement", 2},  {"AnyMouseMove", 2},
    {"AnyMouseMovement", 2}, {"Mouse", 0},          {"MouseClick", 1},     {"MouseDown", 1},
    {"MouseUp", 3},          {"AnyMouseUp", 3},     {"LeftMouseClick", 4}, {"RightMouseClick", 5},
    {"Button", 6},           {"Buttons", 6},        {"AnyButton", 6},      {"AllButtons", 6},
    {"AnyButtons", 6},       {"ListBox", 7},        {"AnyListBox", 7},     {"Timer", 8},
    {"AnyTimer", 8},         {"AnyScroll", 9},      {"AnyScrollBar", 9},   {"AnyMenu", 10},
    {"CloseWindow", 11},     {"WindowClose", 11},   {"UserEvent", 12},
};
// Keeps the table size fixed at 27, so adding or removing a name also means changing this count.
static_assert(sizeof(kEventNames) / sizeof(kEventNames[0]) == 27);

}  // namespace

// Linear search in table order, first case-insensitive match wins: "timer" gives 8, an unknown
// word gives -1.
int EventCodeOfName(std::string_view name) {
    for (const EventName& n : kEventNames)
        if (EqualNoCase(n.name, name)) return n.code;
    return -1;
}

// Returns false only when a token is 200 bytes or longer; unknown tokens are skipped. One token
// can add two items: its event code, and a kEventControlName item when control_name_of maps it to
// a name.
bool ParseEventList(std::string_view list,
                    const std::function<bool(std::string_view token, std::string* name)>& control_name_of,
                    std::vector<WaitItem>* items) {
    size_t i = 0;
    while (i < list.size()) {
        while (i < list.size() && (static_cast<unsigned char>(list[i]) < '!' || list[i] == ',')) ++i;
        if (i >= list.size()) break;
        size_t end = i;
        while (end < list.size() && list[end] != ',' && static_cast<unsigned char>(list[end]) >= ' ') ++end;
        std::string_view token = list.substr(i, end - i);
        if (token.size() >= 200) return false;
        int code = EventCodeOfName(token);
        if (code >= 0) items->push_back({code, {}});
        std::string name;
        if (control_name_of && control_name_of(token, &name)) items->push_back({kEventControlName, name});
        i = end;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Wait lists

WindowManager::Waiter& WindowManager::WaiterOfThisThread() {
    // Finds or creates the calling thread's waiter record; every caller holds wait_mutex_. Records
    // are held through unique_ptr, so a returned reference stays valid when the vector grows or is
    // pruned.
    const std::thread::id me = std::this_thread::get_id();
    for (auto& w : waiters_)
        if (w->thread == me) return *w;
    // Forget idle records of other threads (finished click threads).
    std::erase_if(waiters_, [](const std::unique_ptr<Waiter>& w) {
        return !w->sleeping && !w->active && !w->standing;
    });
    // Pruning runs before the new record is added, and the calling thread had no record, so the
    // record returned is never removed here.
    waiters_.push_back(std::make_unique<Waiter>());
    waiters_.back()->thread = me;
    return *waiters_.back();
}

// status ends as 0 when the window is not live or a token is too long, and 1 once parsing
// succeeds, even when no item was found and nullptr is returned.
std::shared_ptr<WaitList> WindowManager::BuildWaitList(WindowId w, std::string_view events, int* status) {
    *status = 0;
    if (!Live(w, EntryKind::Window)) return nullptr;
    std::vector<WaitItem> items;
    // Control names are matched against live entries under mutex_, and the entry's own spelling is
    // stored, so DeliverEvent later compares against that spelling.
    auto name_of = [this](std::string_view token, std::string* name) {
        std::lock_guard lock(mutex_);
        for (auto& e : entries_) {
            if (e->alive.load() && !e->name.empty() && EqualNoCase(e->name, token)) {
                *name = e->name;
                return true;
            }
        }
        return false;
    };
    if (!ParseEventList(events, name_of, &items)) return nullptr;
    *status = 1;
    if (items.empty()) return nullptr;
    auto list = std::make_shared<WaitList>();
    list->window = w;
    list->items = std::move(items);
    return list;
}

namespace {
// Blocks the calling thread until its waiter is woken, the window dies or
// the manager shuts down. Returns 1 unless shutting down.
template <typename Waiter, typename Entry>
int SleepOn(std::unique_lock<std::mutex>& lock, Waiter& me, Entry* window, std::atomic<int>& waiting,
            const std::atomic<bool>& shutting_down) {
    // woken is reset first, so a wake from an earlier wait never ends this one; threads_waiting_
    // counts the threads asleep at the moment.
    me.woken = false;
    me.sleeping = true;
    waiting.fetch_add(1);
    // The predicate makes spurious wakeups harmless and lets window death or shutdown end the
    // sleep as well as a matching event.
    me.cv.wait(lock, [&] { return me.woken || shutting_down.load() || !window->alive.load(); });
    me.sleeping = false;
    waiting.fetch_sub(1);
    // When the sleep ended without a match, a one-shot list is dropped, while a standing list
    // stays in place for the next wait.
    if (!me.woken && !me.standing) me.active = nullptr;
    return shutting_down.load() ? 0 : 1;
}
}  // namespace

// Returns at once with 0 during shutdown or on the UI thread. Any earlier active or standing list
// of this thread is cleared, so a waited CheckEvents list is dropped. With no list the parse
// status is returned: 0 for a dead window, 1 for a list that matched nothing.
int WindowManager::WaitForEvents(WindowId w, std::string_view events) {
    // The UI thread delivers the events: it must never sleep waiting for one.
    if (shutting_down_.load() || platform::IsUiThread()) return 0;
    int status = 0;
    std::shared_ptr<WaitList> list = BuildWaitList(w, events, &status);
    std::unique_lock lock(wait_mutex_);
    Waiter& me = WaiterOfThisThread();
    me.active = nullptr;
    me.standing = nullptr;
    if (!list) return status;
    Entry* e = Lookup(w);
    me.active = list;
    return SleepOn(lock, me, e, threads_waiting_, shutting_down_);
}

// Builds a persistent list and returns it without installing it; the thread's current lists are
// cleared. A dead window, a too-long token or an empty list all give nullptr.
StandingList WindowManager::CheckEvents(WindowId w, std::string_view events) {
    int status = 0;
    std::shared_ptr<WaitList> list = BuildWaitList(w, events, &status);
    std::lock_guard lock(wait_mutex_);
    Waiter& me = WaiterOfThisThread();
    me.active = nullptr;
    me.standing = nullptr;
    if (!list) return nullptr;
    list->persistent = true;
    return list;
}

// w of 0 accepts the list's own window; any other w must equal it. Installing the list as both
// standing and active means DeliverEvent re-arms it after each match.
int WindowManager::WaitStanding(WindowId w, const StandingList& list) {
    if (!list || shutting_down_.load() || platform::IsUiThread()) return 0;
    Entry* e = Live(list->window, EntryKind::Window);
    if (!e || (w != 0 && w != list->window)) return 0;
    std::unique_lock lock(wait_mutex_);
    Waiter& me = WaiterOfThisThread();
    me.standing = list;
    me.active = list;
    return SleepOn(lock, me, e, threads_waiting_, shutting_down_);
}

// Wakes at most one waiter, the first in waiters_ whose list matches, and returns whether one was
// woken. A list matches when it is for the source window or for the source's event owner, and a
// control-name item also needs the name to match case-insensitively. After SetEventOwner(A, B), an
// event from B wakes a thread waiting on A.
bool WindowManager::DeliverEvent(int code, WindowId source, std::string_view control_name) {
    Entry* src = Lookup(source);
    const WindowId owner = src ? src->event_owner.load() : 0;
    // The waiting thread holds this lock only for short list operations, so
    // the UI thread never blocks for long here, and no event is lost merely
    // because a wait was being set up at that moment.
    std::lock_guard lock(wait_mutex_);
    for (auto& wp : waiters_) {
        Waiter& w = *wp;
        // A standing list is copied back into active on every delivery, so a waiter already woken
        // once can match again.
        if (w.standing) w.active = w.standing;
        if (!w.active) continue;
        const WaitList& list = *w.active;
        if (list.window != source && (owner == 0 || list.window != owner)) continue;
        bool match = std::any_of(list.items.begin(), list.items.end(), [&](const WaitItem& it) {
            return it.code == code && (code != kEventControlName || EqualNoCase(it.name, control_name));
        });
        if (!match) continue;
        w.active = nullptr;
        w.woken = true;
        w.cv.notify_all();
        return true;
    }
    return false;
}

// Every waiter is notified, whatever its window; those whose window is still alive and not woken
// fall asleep again through the SleepOn predicate.
void WindowManager::WakeWaitersOf(WindowId id) {
    std::lock_guard lock(wait_mutex_);
    for (auto& w : waiters_) w->cv.notify_all();
    (void)id;
}

// The flag is set before notifying so that each woken wait predicate sees it; key readers blocked
// in GetKey are woken too.
void WindowManager::Shutdown() {
    shutting_down_.store(true);
    {
        std::lock_guard lock(wait_mutex_);
        for (auto& w : waiters_) w->cv.notify_all();
    }
    std::lock_guard lock(keys_mutex_);
    keys_cv_.notify_all();
}

// ---------------------------------------------------------------------------
// State readers

int WindowManager::PostUserEvent(WindowId w, int value) {
    // The value is stored before posting, so the reader finds it when the user event arrives; 0
    // when the window is dead or the post fails.
    Entry* e = Live(w, EntryKind::Window);
    if (!e) return 0;
    e->win->user_value.store(value);
    return platform::PostUserEvent(e->handle, kEventUser) ? 1 : 0;
}

int WindowManager::GetUserValue(WindowId w) {
    Entry* e = Live(w, EntryKind::Window);
    // exchange makes the value readable once; a second call returns 0.
    return e ? e->win->user_value.exchange(0) : 0;
}

// Blocks until a key is queued, the window dies or shutdown begins, returning 0 in the last two
// cases.
int WindowManager::GetKey(WindowId w) {
    Entry* e = Live(w, EntryKind::Window);
    if (!e) return 0;
    WindowObject& win = *e->win;
    std::unique_lock lock(keys_mutex_);
    // Keys are queued by the UI thread itself, so on that thread an empty queue could never fill
    // while it waits.
    if (platform::IsUiThread() && win.key_count == 0) return 0;  // nothing could ever arrive
    keys_cv_.wait(lock, [&] { return win.key_count > 0 || !e->alive.load() || shutting_down_.load(); });
    if (win.key_count == 0) return 0;
    // Oldest key first: with key_write 3 and key_count 5 the index is (3 - 5 + 16) % 16 = 14.
    int key = win.keys[(win.key_write - win.key_count + 16) % 16];
    --win.key_count;
    return key;
}

// Non-blocking form of GetKey: -1 for a dead window or an empty queue.
int WindowManager::PollKey(WindowId w) {
    Entry* e = Live(w, EntryKind::Window);
    if (!e) return -1;
    WindowObject& win = *e->win;
    std::lock_guard lock(keys_mutex_);
    if (win.key_count == 0) return -1;
    int key = win.keys[(win.key_write - win.key_count + 16) % 16];
    --win.key_count;
    return key;
}

// mouse_moved is reported but never cleared here; only mouse_new is reset.
int WindowManager::GetMouse(WindowId w, int* x, int* y) {
    Entry* e = Live(w, EntryKind::Window);
    if (!e) return 0;
    if (x) *x = e->win->mouse_x.load();
    if (y) *y = e->win->mouse_y.load();
    e->win->mouse_new.store(false);
    return e->win->mouse_moved.load() ? 1 : 0;
}

// One-shot: the click flag is cleared as it is read.
int WindowManager::WasMouseClicked(WindowId w) {
    Entry* e = Live(w, EntryKind::Window);
    return (e && e->win->clicked.exchange(false)) ? 1 : 0;
}

int WindowManager::IsLeftButtonDown(WindowId w) {
    Entry* e = Live(w, EntryKind::Window);
    return (e && e->win->left_down.load()) ? 1 : 0;
}

int WindowManager::ClearMouse(WindowId w) {
    Entry* e = Live(w, EntryKind::Window);
    if (!e) return 0;
    e->win->clicked.store(false);
    e->win->mouse_new.store(false);
    return 1;
}

// Only the UI thread gets the stored event; other threads and dead windows get an empty Event.
platform::Event WindowManager::GetCurrentMessage(WindowId w) {
    Entry* e = Live(w, EntryKind::Window);
    if (!e || !platform::IsUiThread()) return {};
    return e->win->current;
}

int WindowManager::IsCloseRequested(WindowId w) {
    Entry* e = Live(w, EntryKind::Window);
    return (e && e->win->close_requested.exchange(false)) ? 1 : 0;
}

// command is written even when no new menu command arrived; only the return value says whether one
// is new, and it is cleared on reading.
int WindowManager::GetMenuCommand(WindowId w, int* command) {
    Entry* e = Live(w, EntryKind::Window);
    if (!e) return 0;
    if (command) *command = e->win->menu_command.load();
    return e->win->menu_flag.exchange(false) ? 1 : 0;
}

int WindowManager::StartTimer(WindowId w, int id, int milliseconds) {
    Entry* e = Live(w, EntryKind::Window);
    return (e && platform::StartTimer(e->handle, id, milliseconds)) ? 1 : 0;
}

int WindowManager::StopTimer(WindowId w, int id) {
    Entry* e = Live(w, EntryKind::Window);
    return (e && platform::StopTimer(e->handle, id)) ? 1 : 0;
}

// id holds the last timer that fired, written whether or not the fired flag is set.
int WindowManager::TimerFired(WindowId w, int* id) {
    Entry* e = Live(w, EntryKind::Window);
    if (!e) return 0;
    if (id) *id = e->win->timer_id.load();
    return e->win->timer_fired.exchange(false) ? 1 : 0;
}

// Each window has one event owner, so a later call replaces the earlier one.
int WindowManager::SetEventOwner(WindowId waited, WindowId other) {
    Entry* a = Live(waited, EntryKind::Window);
    Entry* b = Live(other, EntryKind::Window);
    if (!a || !b) return 0;
    b->event_owner.store(waited);
    return 1;
}

int WindowManager::SetCloseCallback(WindowId w, WindowFn fn) {
    Entry* e = Live(w, EntryKind::Window);
    if (!e) return 0;
    std::lock_guard lock(mutex_);
    e->win->close_fn = std::move(fn);
    return 1;
}

int WindowManager::SetDestroyCallback(WindowId w, WindowFn fn) {
    Entry* e = Live(w, EntryKind::Window);
    if (!e) return 0;
    std::lock_guard lock(mutex_);
    e->win->destroy_fn = std::move(fn);
    return 1;
}

int WindowManager::SetMessageHook(WindowId w, MessageHookFn fn) {
    Entry* e = Live(w, EntryKind::Window);
    if (!e) return 0;
    std::lock_guard lock(mutex_);
    e->win->hook = std::move(fn);
    return 1;
}

// Tokens come from one counter shared by all windows, starting at 1, so 0 never names a hook and
// RemoveMessageHook ignores it.
int WindowManager::PushMessageHook(WindowId w, MessageHookFn fn) {
    Entry* e = Live(w, EntryKind::Window);
    if (!e) return 0;
    std::lock_guard lock(mutex_);
    static std::atomic<int> next_token{0};
    const int token = ++next_token;
    e->win->overlays.emplace_back(token, std::move(fn));
    return token;
}

void WindowManager::RemoveMessageHook(WindowId w, int token) {
    Entry* e = Live(w, EntryKind::Window);
    if (!e || token == 0) return;
    std::lock_guard lock(mutex_);
    auto& list = e->win->overlays;
    std::erase_if(list, [token](const auto& h) { return h.first == token; });
}

int WindowManager::SetKeyCallback(WindowId w, KeyFn fn) {
    Entry* e = Live(w, EntryKind::Window);
    if (!e) return 0;
    std::lock_guard lock(mutex_);
    e->win->key_fn = std::move(fn);
    return 1;
}

// ---------------------------------------------------------------------------
// Event handling on the UI thread

bool WindowManager::OnEvent(WindowId id, const platform::Event& e) {
    // Destroyed marks either this entry or the sending child dead and is never reported as
    // handled. Events of a control entry go to its parent's control handler, events sent up by a
    // child control go to this window's control handler, and a child window's events are left to
    // that window.
    Entry* self = Lookup(id);
    if (!self) return false;
    const bool from_self = e.source == 0 || e.source == e.handle;
    if (e.type == platform::EventType::Destroyed) {
        if (from_self) {
            MarkDead(self);
        } else if (Entry* c = ByHandle(e.source)) {
            MarkDead(c);
        }
        return false;
    }
    if (!self->alive.load()) return false;
    if (self->kind != EntryKind::Window) return OnControlEvent(Lookup(self->parent), self, e);
    if (!from_self) {
        Entry* c = ByHandle(e.source);
        if (!c || !c->alive.load()) return false;
        if (c->kind == EntryKind::Window) return false;  // a child window has its own handler
        return OnControlEvent(self, c, e);
    }
    return OnWindowEvent(self, e);
}

// The ring keeps 16 keys: key_count stops at 16 while key_write keeps moving, so a 17th key
// overwrites the oldest. The key callback is copied under mutex_ and called after it is released.
void WindowManager::QueueKey(Entry* win, int key) {
    WindowObject& w = *win->win;
    {
        std::lock_guard lock(keys_mutex_);
        w.keys[w.key_write] = key;
        w.key_write = (w.key_write + 1) % 16;
        if (w.key_count < 16) ++w.key_count;
    }
    keys_cv_.notify_all();
    KeyFn fn;
    {
        std::lock_guard lock(mutex_);
        fn = w.key_fn;
    }
    if (fn) fn(win->id, key);
}

// The close callback runs first, then the flag is set and the event delivered. The window is
// destroyed only when no waiter took the event and close_protect is clear, so a thread waiting for
// CloseWindow keeps the window alive.
void WindowManager::HandleClose(Entry* win) {
    WindowFn close_fn;
    {
        std::lock_guard lock(mutex_);
        close_fn = win->win->close_fn;
    }
    if (close_fn) close_fn(win->id);
    win->win->close_requested.store(true);
    bool woken = DeliverEvent(kEventClose, win->id);
    if (!woken && !win->win->close_protect.load()) {
        platform::DestroyWindow(win->handle);
        MarkDead(win);
    }
}

// The event is stored as current, then overlays run newest first and then the main hook; a return
// of 0, 1 or 2 ends processing, with 1 reported as handled, and any other value falls through.
// Hooks are copied under mutex_ and called after it is released.
bool WindowManager::OnWindowEvent(Entry* win, const platform::Event& e) {
    using platform::EventType;
    WindowObject& w = *win->win;
    w.current = e;
    MessageHookFn hook;
    std::vector<MessageHookFn> overlays;
    {
        std::lock_guard lock(mutex_);
        hook = w.hook;
        for (auto it = w.overlays.rbegin(); it != w.overlays.rend(); ++it) overlays.push_back(it->second);
    }
    for (const MessageHookFn& overlay : overlays) {
        int r = overlay(win->id, e);
        if (r == 0 || r == 1 || r == 2) return r == 1;
    }
    if (hook) {
        int r = hook(win->id, e);
        if (r == 0 || r == 1 || r == 2) return r == 1;
    }
    const WindowId id = win->id;
    switch (e.type) {
    case EventType::MouseMove: {
        // Once a position is known, a move to the same point changes nothing and wakes no one.
        if (w.have_position && e.x == w.mouse_x.load() && e.y == w.mouse_y.load()) break;
        w.have_position = true;
        w.mouse_x.store(e.x);
        w.mouse_y.store(e.y);
        w.mouse_moved.store(true);
        w.mouse_new.store(true);
        w.left_down.store((e.buttons & platform::kButtonLeft) != 0);
        DeliverEvent(kEventAnyMouse, id);
        DeliverEvent(kEventMouseMove, id);
        break;
    }
    case EventType::MouseDown:
    case EventType::MouseDoubleClick:
        if (e.button == platform::kButtonLeft) {
            w.mouse_x.store(e.x);
            w.mouse_y.store(e.y);
            w.clicked.store(true);
            w.left_down.store(true);
            DeliverEvent(kEventAnyMouse, id);
            DeliverEvent(kEventMouseDown, id);
            DeliverEvent(kEventLeftMouseClick, id);
        } else if (e.button == platform::kButtonMiddle && e.type == EventType::MouseDoubleClick) {
            w.clicked.store(true);
        }
        break;
    case EventType::MouseUp:
        if (e.button == platform::kButtonLeft) {
            w.left_down.store(false);
            DeliverEvent(kEventAnyMouse, id);
            DeliverEvent(kEventMouseUp, id);
        }
        break;
    case EventType::Command:
        w.menu_command.store(e.command);
        w.menu_flag.store(true);
        DeliverEvent(kEventMenu, id);
        break;
    case EventType::Timer:
        w.timer_id.store(e.command);
        w.timer_fired.store(true);
        DeliverEvent(kEventTimer, id);
        break;
    case EventType::Close:
        HandleClose(win);
        return true;
    case EventType::User:
        // The event's value is used directly as the code to deliver.
        DeliverEvent(e.value, id);
        break;
    case EventType::KeyDown: {
        // Shift is tracked from its own key events as well as from the modifier bits, and either
        // one turns Up and Down into their shifted keys.
        if (e.key == platform::key::Shift) w.shift_held.store(true);
        const bool shift = w.shift_held.load() || (e.modifiers & platform::kModShift);
        int key = 0;
        switch (e.key) {
        case platform::key::PageUp: key = kKeyPageUp; break;
        case platform::key::PageDown: key = kKeyPageDown; break;
        case platform::key::Left: key = kKeyLeft; break;
        case platform::key::Right: key = kKeyRight; break;
        case platform::key::Up: key = shift ? kKeyShiftUp : kKeyUp; break;
        case platform::key::Down: key = shift ? kKeyShiftDown : kKeyDown; break;
        default: break;
        }
        if (key) QueueKey(win, key);
        break;
    }
    case EventType::KeyUp:
        if (e.key == platform::key::Shift) w.shift_held.store(false);
        break;
    case EventType::Char:
        // Characters 27 and 13 go to the live key target window, falling back to this window.
        if (e.ch == 27 || e.ch == 13) {
            // Escape and Enter belong to the open panel, wherever typed.
            Entry* target = Live(key_target_.load(), EntryKind::Window);
            QueueKey(target ? target : win, int(e.ch));
        } else if (e.ch) {
            QueueKey(win, int(e.ch));
        }
        break;
    // The position is stored under mutex_, which also guards the other entry fields.
    case EventType::Move: {
        std::lock_guard lock(mutex_);
        win->x = e.x;
        win->y = e.y;
        break;
    }
    default:
        break;
    }
    return false;
}

}  // namespace pv::ui
