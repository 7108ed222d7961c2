// WindowManager: the registry, windows, canvases, menus and back-buffer drawing.
#include "ui/window_manager.h"

#include <algorithm>

#include "fileio/bmp.h"
#include "ui/text_window.h"
#include "ui/window_entry.h"

namespace pv::ui {

namespace {
// Holds the most recently constructed manager. The destructor clears it with a compare-exchange,
// so it is cleared only if it still names that same manager, and destroying an older manager
// leaves a newer one in place.
std::atomic<WindowManager*> g_current{nullptr};

// Windows opened with the asdialog option use these text and background colours instead of white
// on dark blue.
constexpr Color kButtonFace = Rgb(240, 240, 240);
constexpr Color kButtonText = Rgb(0, 0, 0);

// Uppercases ASCII letters only. Every other byte, including non-ASCII letters, is copied
// unchanged, so those letters still compare case-sensitively.
std::string Upper(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return r;
}

// The size test runs first, so strings of different lengths are rejected without building two
// uppercase copies; "Tools" and "TOOLS" compare equal.
bool EqualNoCase(std::string_view a, std::string_view b) { return a.size() == b.size() && Upper(a) == Upper(b); }
}  // namespace

// Every event handler shares ownership of the gate. The manager only stores a pointer to itself
// inside it, so the gate can outlive the manager.
WindowManager::WindowManager() : gate_(std::make_shared<Gate>()) {
    gate_->manager = this;
    g_current.store(this);
}

// Teardown runs in a fixed order: stop new work, wait for click threads, cut the gate, then
// destroy the platform windows that are still alive.
WindowManager::~WindowManager() {
    Shutdown();
    {
        // Blocks until click_threads_running_ reaches zero, because those threads may still call
        // into this manager.
        std::unique_lock lock(threads_mutex_);
        threads_cv_.wait(lock, [&] { return click_threads_running_ == 0; });
    }
    {
        // A handler inside OnEvent holds this same recursive mutex, so taking it waits for that
        // handler to return. Every handler that runs afterwards finds a null manager and returns
        // false.
        std::lock_guard lock(gate_->m);
        gate_->manager = nullptr;
    }
    // Tear down what is still alive: handlers first, then the top-level
    // windows (children go with them).
    std::vector<platform::Handle> handlers, tops;
    {
        // Only the handles are collected while mutex_ is held. The platform calls are made after
        // the lock is released.
        std::lock_guard lock(mutex_);
        for (auto& e : entries_) {
            // Dead entries and entries without a platform handle are skipped. A cell is torn down
            // only if it carries its own WindowObject.
            if (!e->alive.load() || !e->handle) continue;
            if (e->kind == EntryKind::Window) {
                handlers.push_back(e->handle);
                // Child windows get their handler removed but are not destroyed one by one.
                // Destroying their top-level ancestor takes them with it.
                if (e->spec.kind != platform::WindowKind::Child) tops.push_back(e->handle);
            } else if (e->kind == EntryKind::Cell && e->win) {
                handlers.push_back(e->handle);
            }
        }
    }
    // Platform calls are made only on the UI thread or while the platform still reports the UI as
    // available.
    if (platform::IsUiThread() || platform::UiAvailable()) {
        // Installing an empty handler drops the lambdas, and with them their copies of the gate.
        for (platform::Handle h : handlers) platform::SetEventHandler(h, {});
        // Walks newest first, so windows registered later are destroyed before the earlier windows
        // they may be owned by.
        for (auto it = tops.rbegin(); it != tops.rend(); ++it) platform::DestroyWindow(*it);
    }
    WindowManager* self = this;
    g_current.compare_exchange_strong(self, nullptr);
}

// Returns null when no manager is alive.
WindowManager* WindowManager::Current() { return g_current.load(); }

void WindowManager::SetRootDestroyedCallback(std::function<void()> fn) {
    std::lock_guard lock(mutex_);
    root_destroyed_ = std::move(fn);
}

// The options are fixed keywords followed by the title. Because "hidden" is among them, the window
// is never shown by OpenWindow. If no other entry has been registered yet, this window gets id 1,
// which the rest of the file treats as the root.
WindowId WindowManager::Start(int x, int y, int width, int height, const std::string& title) {
    return OpenWindow(0, x, y, width, height, title, "initial border hide hidden title," + title);
}

// ---------------------------------------------------------------------------
// Registry

WindowManager::Entry* WindowManager::Lookup(WindowId id) {
    // Ids are 1-based indices into entries_, and Register only ever appends. The returned pointer
    // stays valid after the lock is released, because each Entry lives in its own unique_ptr and
    // does not move when the vector grows.
    std::lock_guard lock(mutex_);
    // An id of zero or less, or one past the end, yields null. With 3 entries, id 3 gives
    // entries_[2] and id 4 gives null.
    if (id <= 0 || size_t(id) > entries_.size()) return nullptr;
    return entries_[size_t(id) - 1].get();
}

// Unlike Lookup, this rejects dead entries and any entry whose kind differs from the one asked
// for.
WindowManager::Entry* WindowManager::Live(WindowId id, EntryKind kind) {
    Entry* e = Lookup(id);
    return (e && e->alive.load() && e->kind == kind) ? e : nullptr;
}

// Accepts only live windows and canvases that own a WindowObject, which is what every drawing call
// needs.
WindowManager::Entry* WindowManager::LiveSurface(WindowId id) {
    Entry* e = Lookup(id);
    if (!e || !e->alive.load() || !e->win) return nullptr;
    return (e->kind == EntryKind::Window || e->kind == EntryKind::Canvas) ? e : nullptr;
}

// Accepts any live control kind and rejects windows, canvases and menus.
WindowManager::Entry* WindowManager::LiveControl(WindowId id) {
    Entry* e = Lookup(id);
    if (!e || !e->alive.load()) return nullptr;
    switch (e->kind) {
    case EntryKind::ScrollBar: case EntryKind::Button: case EntryKind::ListBox: case EntryKind::EditBox:
    case EntryKind::Slider: case EntryKind::ComboBox: case EntryKind::Cell:
        return e;
    default:
        return nullptr;
    }
}

// Maps a platform handle back to its entry. MarkDead removes the mapping, so a dead window's
// handle normally no longer resolves.
WindowManager::Entry* WindowManager::ByHandle(platform::Handle h) {
    std::lock_guard lock(mutex_);
    auto it = by_handle_.find(h);
    if (it == by_handle_.end()) return nullptr;
    return entries_[size_t(it->second) - 1].get();
}

// The id is computed and the entry appended under the same lock, so concurrent registrations get
// distinct, consecutive ids.
WindowId WindowManager::Register(std::unique_ptr<Entry> e) {
    std::lock_guard lock(mutex_);
    WindowId id = WindowId(entries_.size() + 1);
    e->id = id;
    // Menus never answer for their owner window in a handle lookup.
    if (e->handle && (int(e->kind) & 32768) == 0) by_handle_[e->handle] = id;
    entries_.push_back(std::move(e));
    return id;
}

// The handler captures the shared gate and the id, never the Entry pointer or the manager. Every
// event is therefore checked against the gate under its mutex before it reaches OnEvent.
void WindowManager::InstallHandler(Entry* e) {
    std::shared_ptr<Gate> gate = gate_;
    WindowId id = e->id;
    platform::SetEventHandler(e->handle, [gate, id](const platform::Event& ev) -> bool {
        std::lock_guard lock(gate->m);
        // Once the manager is gone, the event is reported as not handled.
        if (!gate->manager) return false;
        return gate->manager->OnEvent(id, ev);
    });
}

// Returns None for unknown ids and for dead entries alike.
EntryKind WindowManager::KindOf(WindowId id) {
    Entry* e = Lookup(id);
    return (e && e->alive.load()) ? e->kind : EntryKind::None;
}

bool WindowManager::IsAlive(WindowId id) {
    Entry* e = Lookup(id);
    return e && e->alive.load();
}

// NameOf, ParentOf and OptionsOf do not test alive, so they still answer for a destroyed entry as
// long as its id was ever issued.
std::string WindowManager::NameOf(WindowId id) {
    Entry* e = Lookup(id);
    return e ? e->name : std::string();
}

WindowId WindowManager::ParentOf(WindowId id) {
    Entry* e = Lookup(id);
    return e ? e->parent : 0;
}

// A linear scan in id order returns the first live entry whose non-empty name matches without
// regard to ASCII case. An empty query returns 0 without taking the lock.
WindowId WindowManager::FindByName(std::string_view name) {
    if (name.empty()) return 0;
    std::lock_guard lock(mutex_);
    for (auto& e : entries_)
        if (e->alive.load() && !e->name.empty() && EqualNoCase(e->name, name)) return e->id;
    return 0;
}

// Dead entries are counted too, so the count equals the highest id issued so far.
int WindowManager::EntryCount() {
    std::lock_guard lock(mutex_);
    return int(entries_.size());
}

std::string WindowManager::OptionsOf(WindowId id) {
    Entry* e = Lookup(id);
    return e ? e->options : std::string();
}

bool WindowManager::GetWindowOptions(WindowId id, WindowOptions* out) {
    Entry* e = LiveSurface(id);
    if (!e) return false;
    *out = e->window_options;
    return true;
}

bool WindowManager::GetWindowSpec(WindowId id, platform::WindowSpec* out) {
    Entry* e = Live(id, EntryKind::Window);
    if (!e) return false;
    *out = e->spec;
    return true;
}

// The exchange lets only the first caller through. Recursion over children and repeated destroy
// requests therefore run the callbacks once per entry.
void WindowManager::MarkDead(Entry* e) {
    if (!e->alive.exchange(false)) return;
    WindowFn destroy_fn;
    std::function<void()> root_fn;
    std::vector<Entry*> children;
    {
        std::lock_guard lock(mutex_);
        if (e->handle) {
            auto it = by_handle_.find(e->handle);
            // The handle mapping is erased only while it still names this entry; a mapping that
            // names another entry is left alone.
            if (it != by_handle_.end() && it->second == e->id) by_handle_.erase(it);
        }
        // The callbacks are copied under mutex_ and invoked after it is released, so they may call
        // back into the manager.
        if (e->win) destroy_fn = e->win->destroy_fn;
        if (e->kind == EntryKind::Button) e->label.clear();
        // Controls, canvases, menus, child windows and owned windows go with
        // their window; a top-level window without an owner survives it.
        for (auto& c : entries_) {
            if (c->parent != e->id || !c->alive.load()) continue;
            // A top-level window whose platform parent is not this window survives it. For
            // example, window B opened from A with noowner has spec.parent 0, which differs from
            // A's handle, so B stays alive. A window owned by A's handle dies with A.
            const bool own_window = c->kind == EntryKind::Window && c->spec.kind != platform::WindowKind::Child &&
                                    c->spec.parent != e->handle;
            if (!own_window) children.push_back(c.get());
        }
        // Only id 1, the root, triggers the root-destroyed callback.
        if (e->id == 1) root_fn = root_destroyed_;
    }
    // Children are marked dead depth-first before this entry's own destroy callback runs.
    for (Entry* c : children) MarkDead(c);
    if (destroy_fn) destroy_fn(e->id);
    // A text-only window also drops its TextWindow from the set.
    if (e->sub_kind == 6) {
        TextWindowSet* set;
        {
            std::lock_guard lock(mutex_);
            set = text_windows_.get();
        }
        if (set) set->Remove(e->id);  // closes its log
    }
    // Threads blocked on this window or canvas, whether waiting for events or for keys, are woken
    // so they do not sleep on a surface that no longer exists.
    if (e->kind == EntryKind::Window || e->kind == EntryKind::Canvas) {
        WakeWaitersOf(e->id);
        std::lock_guard lock(keys_mutex_);
        keys_cv_.notify_all();
    }
    // The root callback runs last, after children and waiters have been handled; LibraryRoot uses
    // it to quit the UI loop.
    if (root_fn) root_fn();
}

// ---------------------------------------------------------------------------
// Windows

std::unique_ptr<WindowManager::WindowObject> WindowManager::MakeWindowObject(platform::Handle surface, Color text,
                                                                             Color background) {
    // EnsureDefault guarantees a font record 0 exists. The new surface then takes that record's
    // bold font when it has one, and its normal font otherwise.
    fonts_.EnsureDefault();
    auto win = std::make_unique<WindowObject>();
    win->surface = surface;
    win->text_color = text;
    win->background = background;
    NamedFont first;
    if (fonts_.Get(0, &first)) {
        win->font = first.bold ? first.bold : first.normal;
        win->font_record = 0;
    }
    UpdateLineMetrics(*win);
    return win;
}

void WindowManager::UpdateLineMetrics(WindowObject& win) {
    // Measuring "gH" covers both an ascender and a descender. A result of zero or less falls back
    // to 16 pixels.
    win.line_height = platform::MeasureText(win.font, "gH").height;
    if (win.line_height <= 0) win.line_height = 16;
}

// Walks up the parent chain for at most 64 steps and stops at the root. For example, if child
// window C lives in top-level window A, a popup opened from C is owned by A's handle. If the chain
// reaches the root or breaks, the live owner_window_ is used, and failing that the root itself.
platform::Handle WindowManager::OwnerHandleFor(Entry* pe, Entry* root) {
    // The top-level window the parent lives in owns the new window; the root
    // hands its windows to the owner window, which the user sees.
    for (int depth = 0; pe && depth < 64; ++depth) {
        if (pe->id == 1) break;
        if (pe->spec.kind != platform::WindowKind::Child) return pe->handle;
        pe = Live(pe->parent, EntryKind::Window);
    }
    if (Entry* owner = Live(owner_window_.load(), EntryKind::Window)) return owner->handle;
    return root->handle;
}

WindowId WindowManager::OpenWindow(WindowId parent, int x, int y, int width, int height, std::string_view title,
                                   std::string_view options) {
    // No new windows are created once shutdown has begun.
    if (shutting_down_.load()) return 0;
    Entry* pe = nullptr;
    if (parent != 0) {
        pe = Live(parent, EntryKind::Window);
        if (!pe) return 0;
    }
    WindowOptions o = ParseWindowOptions(options);
    Entry* root = Live(1, EntryKind::Window);

    // Style: titled windows start as captioned, sizeable top-level windows
    // with system menu and boxes; untitled ones as bare children.
    const bool titled = !o.notitle;
    // A window becomes a child when it has no title or when the child option is given explicitly.
    const bool child = !titled || o.child;
    bool caption = titled, sysmenu = titled, boxes = titled, sizing = titled;
    bool dialog_frame = false, raised = false, thin = false, client_edge = false;
    // Each border number only adjusts the style flags below. Number 5 also pins the window at 0,0
    // and forbids sizing.
    switch (o.border) {
    case 1: dialog_frame = true; break;
    case 2: dialog_frame = raised = true; break;
    case 3: thin = client_edge = true; break;
    case 4:
        dialog_frame = true;
        if (!titled) {
            caption = sysmenu = boxes = false;
            dialog_frame = false;
            client_edge = true;
        }
        break;
    case 5:
        sizing = false;
        if (titled) caption = true;
        x = 0;
        y = 0;
        break;
    default: break;
    }
    if (o.nosizing) boxes = false;
    // Any border number or nosizing turns sizing off, and resizeable then turns it back on. For
    // example, border 1 with resizeable gives a sizable frame.
    if (o.nosizing || o.border > 0) sizing = false;
    if (o.resizeable) sizing = true;
    // A window the user cannot close shows no close button.
    if (o.nosysmenu || o.noclose) sysmenu = false;
    if (o.nocaption) caption = false;

    platform::WindowSpec spec;
    spec.title = std::string(title);
    spec.width = width;
    spec.height = height;
    spec.client_size = o.innersize;
    spec.caption = caption;
    spec.system_menu = sysmenu;
    spec.minimize_box = boxes;
    spec.maximize_box = boxes;
    spec.maximized = o.maximize;
    spec.show_cursor = !o.nocursor;
    spec.hidden = true;  // shown below, once the handler is installed
    // A child of the root is never made a real child window, because the root is hidden.
    const bool is_child_of_window = child && pe && pe->id != 1;
    if (is_child_of_window) {
        spec.kind = platform::WindowKind::Child;
        spec.parent = pe->handle;
        spec.x = x;
        spec.y = y;
        // The frame is chosen by first match: sizable, then sunken, then raised, then thin, then
        // none.
        spec.frame = sizing            ? platform::FrameKind::Sizable
                     : client_edge     ? platform::FrameKind::Sunken
                     : raised          ? platform::FrameKind::Raised
                     : (dialog_frame || thin) ? platform::FrameKind::Thin
                                       : platform::FrameKind::None;
    } else {
        // Top-level windows, and untitled windows of the (hidden) root,
        // which would never be seen as its children.
        if (child) spec.kind = platform::WindowKind::Popup;
        else spec.kind = o.toolwindow ? platform::WindowKind::Tool : platform::WindowKind::TopLevel;
        // With noowner, or before any root exists, the window has no owner.
        spec.parent = (o.noowner || !root) ? 0 : OwnerHandleFor(pe, root);
        int px = 0, py = 0;
        // Titled top-level windows are offset from the parent's outer rectangle, and popups from
        // its client origin. For example, a client origin at screen point 100,50 plus x=10, y=20
        // gives 110,70. With initial, or with no parent, x and y are screen coordinates.
        if (pe && !o.initial) {
            if (titled && !child) {
                platform::Rect r = platform::GetWindowRect(pe->handle);
                px = r.x;
                py = r.y;
            } else {
                platform::Point p = platform::ClientToScreen(pe->handle, {0, 0});
                px = p.x;
                py = p.y;
            }
        }
        spec.x = px + x;
        spec.y = py + y;
        // Top-level frames follow the same first-match order: sizable, then dialog (which covers
        // any caption), then thin, then none.
        spec.frame = sizing                                ? platform::FrameKind::Sizable
                     : (dialog_frame || raised || caption) ? platform::FrameKind::Dialog
                     : (thin || client_edge)               ? platform::FrameKind::Thin
                                                           : platform::FrameKind::None;
    }
    const Color text = o.asdialog ? kButtonText : Rgb(255, 255, 255);
    const Color background = o.asdialog ? kButtonFace : Rgb(0, 0, 96);
    spec.background = background;

    // If the platform refuses the window, nothing is registered and 0 is returned.
    platform::Handle h = platform::CreateWindow(spec);
    if (!h) return 0;

    auto e = std::make_unique<Entry>();
    e->kind = EntryKind::Window;
    e->sub_kind = o.textonly ? 6 : 0;
    e->parent = parent;
    e->handle = h;
    e->name = o.name;
    e->options = std::string(options);
    e->window_options = o;
    e->spec = spec;
    // The window is always created hidden, but the stored spec records the hidden flag the caller
    // asked for.
    e->spec.hidden = o.hidden;
    e->x = spec.x;
    e->y = spec.y;
    e->width = width;
    e->height = height;
    e->label = std::string(title);
    e->win = MakeWindowObject(h, text, background);
    Entry* entry = e.get();
    // Register assigns the id the handler captures. The window stays hidden until after both
    // steps, because spec.hidden was forced to true.
    WindowId id = Register(std::move(e));
    InstallHandler(entry);
    // The text window needs its position in the parent's client coordinates. A child window's
    // spec.x and spec.y already are, while a top-level window's are screen coordinates and are
    // converted.
    if (o.textonly) {
        // Where the window lies on its parent's picture (for see-through text).
        platform::Point at{spec.x, spec.y};
        if (pe && !is_child_of_window) at = platform::ScreenToClient(pe->handle, at);
        AttachTextWindow(entry, pe, at);
    }
    if (!o.hidden) {
        platform::ShowWindow(h, true);
        platform::Present(h);
    }
    return id;
}

// The owner must be a live window and both sizes must be positive. The canvas copies the owner's
// colours but gets no event handler and is never shown.
WindowId WindowManager::CreateCanvas(WindowId owner, int width, int height) {
    Entry* pe = Live(owner, EntryKind::Window);
    if (!pe || width <= 0 || height <= 0) return 0;
    Color background;
    {
        std::lock_guard lock(pe->win->draw);
        background = pe->win->background;
    }
    platform::Handle h = platform::CreateCanvas(width, height, background);
    if (!h) return 0;
    auto e = std::make_unique<Entry>();
    e->kind = EntryKind::Canvas;
    e->parent = owner;
    e->handle = h;
    e->width = width;
    e->height = height;
    {
        std::lock_guard lock(pe->win->draw);
        e->win = MakeWindowObject(h, pe->win->text_color, background);
    }
    return Register(std::move(e));
}

int WindowManager::ShowWindowById(WindowId w) {
    Entry* e = Live(w, EntryKind::Window);
    if (!e) return 0;
    platform::ShowWindow(e->handle, true);
    platform::Present(e->handle);
    return 1;
}

int WindowManager::HideWindowById(WindowId w) {
    Entry* e = Live(w, EntryKind::Window);
    if (!e) return 0;
    return platform::ShowWindow(e->handle, false) ? 1 : 0;
}

// Canvases are accepted as well as windows. The platform object is destroyed first, then MarkDead
// kills the entry and its dependents.
int WindowManager::DestroyWindowById(WindowId w) {
    Entry* e = LiveSurface(w);
    if (!e) return 0;
    platform::DestroyWindow(e->handle);
    MarkDead(e);
    return 1;
}

// HandleClose runs on the UI thread. The queued lambda looks the window up again by id under the
// gate lock, because the window or the manager may be gone by the time it runs. The result is 1
// when RunOnUi reports success.
int WindowManager::RequestClose(WindowId w) {
    Entry* e = Live(w, EntryKind::Window);
    if (!e) return 0;
    WindowId id = e->id;
    std::shared_ptr<Gate> gate = gate_;
    return platform::RunOnUi([gate, id] {
               std::lock_guard lock(gate->m);
               if (!gate->manager) return;
               Entry* en = gate->manager->Live(id, EntryKind::Window);
               if (en) gate->manager->HandleClose(en);
           })
               ? 1
               : 0;
}

int WindowManager::SetCloseProtect(WindowId w, bool on) {
    Entry* e = Live(w, EntryKind::Window);
    if (!e) return 0;
    e->win->close_protect.store(on);
    return 1;
}

int WindowManager::BringToFront(WindowId w) {
    Entry* e = Live(w, EntryKind::Window);
    return (e && platform::BringToFront(e->handle)) ? 1 : 0;
}

// The position is recorded in the entry under mutex_ before the platform window is moved.
int WindowManager::MoveWindowTo(WindowId w, int x, int y) {
    Entry* e = Live(w, EntryKind::Window);
    if (!e) return 0;
    {
        std::lock_guard lock(mutex_);
        e->x = x;
        e->y = y;
    }
    return platform::MoveWindow(e->handle, x, y) ? 1 : 0;
}

int WindowManager::ResizeWindowTo(WindowId w, int width, int height) {
    Entry* e = Live(w, EntryKind::Window);
    if (!e) return 0;
    return platform::ResizeWindow(e->handle, width, height, true) ? 1 : 0;
}

// Reports the surface size of a window or a canvas. Either output pointer may be null.
int WindowManager::GetClientSize(WindowId w, int* width, int* height) {
    Entry* e = LiveSurface(w);
    if (!e) return 0;
    platform::Size s = platform::SurfaceSize(e->handle);
    if (width) *width = s.width;
    if (height) *height = s.height;
    return 1;
}

int WindowManager::SetWindowTitle(WindowId w, std::string_view title) {
    Entry* e = Live(w, EntryKind::Window);
    if (!e) return 0;
    {
        std::lock_guard lock(mutex_);
        e->label = std::string(title);
    }
    return platform::SetTitle(e->handle, std::string(title)) ? 1 : 0;
}

// Menu bars are excluded because their handle is a menu, not a window.
platform::Handle WindowManager::GetWindowHandle(WindowId w) {
    Entry* e = Lookup(w);
    return (e && e->alive.load() && e->kind != EntryKind::MenuBar) ? e->handle : 0;
}

// While frozen, WithSurface skips its automatic present. ThawPainting then presents once to show
// everything drawn in the meantime.
int WindowManager::FreezePainting(WindowId w) {
    Entry* e = Live(w, EntryKind::Window);
    if (!e) return 0;
    e->win->frozen.store(true);
    return 1;
}

int WindowManager::ThawPainting(WindowId w) {
    Entry* e = Live(w, EntryKind::Window);
    if (!e) return 0;
    e->win->frozen.store(false);
    platform::Present(e->handle);
    return 1;
}

int WindowManager::Present(WindowId w) {
    Entry* e = Live(w, EntryKind::Window);
    if (!e) return 0;
    return platform::Present(e->handle) ? 1 : 0;
}

// With auto-present off, drawing calls change the back buffer but the screen only updates on an
// explicit Present.
int WindowManager::SetAutoPresent(WindowId w, bool on) {
    Entry* e = LiveSurface(w);
    if (!e) return 0;
    e->win->auto_present.store(on);
    return 1;
}

// The origin is added to every drawing coordinate and to the position of rich text.
int WindowManager::SetTextOrigin(WindowId w, int x, int y) {
    return WithSurface(w, [&](WindowObject& win) {
        win.origin_x = x;
        win.origin_y = y;
    });
}

// The window is only checked for liveness; fn itself runs on the UI thread whether or not it
// touches w.
int WindowManager::RunOnUiThread(WindowId w, const std::function<void()>& fn) {
    if (!LiveSurface(w) || !fn) return 0;
    return platform::RunOnUi(fn) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Menus

WindowId WindowManager::AddMenu(WindowId window) {
    // handle and menu_popup start as the same popup menu. AttachMenu later points handle at the
    // window's bar, while menu_popup keeps the drop-down form used when this menu becomes another
    // menu's submenu.
    Entry* pe = Live(window, EntryKind::Window);
    if (!pe) return 0;
    platform::Handle h = platform::CreatePopupMenu();
    if (!h) return 0;
    auto e = std::make_unique<Entry>();
    e->kind = EntryKind::MenuBar;
    e->parent = window;
    e->menu_window = window;
    e->handle = h;
    e->menu_popup = h;
    return Register(std::move(e));
}

int WindowManager::AddMenuItem(WindowId menu, std::string_view text, int command, std::string_view options) {
    Entry* m = Live(menu, EntryKind::MenuBar);
    if (!m) return 0;
    MenuItemRecord rec;
    rec.text = std::string(text);
    rec.command = command;
    platform::Handle sub = 0;
    // With the popup option, command is the id of another menu. A menu cannot be its own submenu.
    if (HasKeyword(options, "popup")) {
        Entry* s = Live(command, EntryKind::MenuBar);
        if (!s || s == m) return 0;
        rec.submenu = command;
        sub = s->menu_popup;
    }
    // Position is an index into the existing items. For example, with 3 items, Position=1 inserts
    // at index 1, so the new item becomes the second; 0 or anything past the end appends.
    int pos = ParseKeywordNumber(options, "Position=", 0);
    platform::Handle target;
    {
        std::lock_guard lock(mutex_);
        int count = int(m->menu_items.size());
        if (pos <= 0 || pos > count) pos = count;  // 0 (the default) appends
        m->menu_items.insert(m->menu_items.begin() + pos, rec);
        target = m->handle;
    }
    // The platform menu is given the same position, so the records and the platform menu keep the
    // same order.
    bool ok = sub ? platform::InsertSubMenu(target, pos, rec.text, sub)
                  : platform::InsertMenuItem(target, pos, rec.text, command);
    return ok ? 1 : 0;
}

// Separators are always appended at the end.
int WindowManager::AddMenuSeparator(WindowId menu) {
    Entry* m = Live(menu, EntryKind::MenuBar);
    if (!m) return 0;
    platform::Handle target;
    {
        std::lock_guard lock(mutex_);
        MenuItemRecord rec;
        rec.separator = true;
        m->menu_items.push_back(rec);
        target = m->handle;
    }
    return platform::AppendSeparator(target) ? 1 : 0;
}

// A menu can be attached only once. Its records are copied under the lock, then the window's menu
// bar is rebuilt from them, with submenus as their drop-down forms and with the stored disabled
// and checked flags.
int WindowManager::AttachMenu(WindowId menu) {
    Entry* m = Live(menu, EntryKind::MenuBar);
    if (!m || m->menu_attached.load()) return 0;
    Entry* w = Live(m->menu_window, EntryKind::Window);
    if (!w) return 0;
    platform::Handle bar = platform::GetMenuBar(w->handle);
    if (!bar) return 0;
    std::vector<MenuItemRecord> items;
    {
        std::lock_guard lock(mutex_);
        items = m->menu_items;
    }
    platform::ClearMenu(bar);
    for (const MenuItemRecord& it : items) {
        if (it.separator) {
            platform::AppendSeparator(bar);
        } else if (it.submenu) {
            // A submenu whose id no longer resolves is skipped.
            Entry* s = Lookup(it.submenu);
            if (s) platform::AppendSubMenu(bar, it.text, s->menu_popup);
        } else {
            platform::AppendMenuItem(bar, it.text, it.command, it.flags);
        }
    }
    {
        std::lock_guard lock(mutex_);
        // From here on handle is the bar, so later enable, check, text and clear calls act on the
        // visible bar.
        m->handle = bar;
        m->menu_attached.store(true);
    }
    // The client area shrank: the text metrics follow.
    WithSurface(w->id, [&](WindowObject& win) { UpdateLineMetrics(win); });
    return 1;
}

namespace {
// Sets or clears the bits on every plain item with that command, duplicates included. Separators
// and popup items are never touched.
void SetItemFlag(std::vector<MenuItemRecord>& items, int command, int flag, bool on) {
    for (MenuItemRecord& it : items)
        if (!it.separator && !it.submenu && it.command == command) it.flags = on ? (it.flags | flag) : (it.flags & ~flag);
}
}  // namespace

// The record's flags are updated together with the platform menu, so a later AttachMenu rebuilds
// the item in the same state.
int WindowManager::EnableMenuItem(WindowId menu, int command, bool enabled) {
    Entry* m = Live(menu, EntryKind::MenuBar);
    if (!m) return 0;
    platform::Handle h;
    {
        std::lock_guard lock(mutex_);
        SetItemFlag(m->menu_items, command, platform::kMenuDisabled, !enabled);
        h = m->handle;
    }
    return platform::SetMenuItemEnabled(h, command, enabled) ? 1 : 0;
}

int WindowManager::CheckMenuItem(WindowId menu, int command, bool checked) {
    Entry* m = Live(menu, EntryKind::MenuBar);
    if (!m) return 0;
    platform::Handle h;
    {
        std::lock_guard lock(mutex_);
        // Checking sets both the checked and the checkable bits, and unchecking clears both.
        SetItemFlag(m->menu_items, command, platform::kMenuChecked | platform::kMenuCheckable, checked);
        h = m->handle;
    }
    return platform::SetMenuItemChecked(h, command, checked) ? 1 : 0;
}

int WindowManager::SetMenuItemText(WindowId menu, int command, std::string_view text) {
    Entry* m = Live(menu, EntryKind::MenuBar);
    if (!m) return 0;
    platform::Handle h;
    {
        std::lock_guard lock(mutex_);
        for (MenuItemRecord& it : m->menu_items)
            if (!it.separator && !it.submenu && it.command == command) it.text = std::string(text);
        h = m->handle;
    }
    return platform::SetMenuItemText(h, command, std::string(text)) ? 1 : 0;
}

int WindowManager::ClearMenu(WindowId menu) {
    Entry* m = Live(menu, EntryKind::MenuBar);
    if (!m) return 0;
    platform::Handle h;
    {
        std::lock_guard lock(mutex_);
        m->menu_items.clear();
        h = m->handle;
    }
    return platform::ClearMenu(h) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Drawing

template <typename F>
int WindowManager::WithSurface(WindowId w, F&& f) {
    // Returns 0 without calling f if the surface is not live. f runs under the draw lock, and the
    // present happens after the lock is released. Only windows are presented, never canvases, and
    // only when auto-present is on and painting is not frozen.
    Entry* e = LiveSurface(w);
    if (!e) return 0;
    WindowObject& win = *e->win;
    {
        std::lock_guard lock(win.draw);
        f(win);
    }
    if (e->kind == EntryKind::Window && win.auto_present.load() && !win.frozen.load()) platform::Present(win.surface);
    return 1;
}

// A text window is cleared as well. A gradient leaves the stored background unchanged, while a
// solid fill becomes the new background. The cursor returns to 0,0 in both cases.
int WindowManager::ClearWindow(WindowId w, Color color, Color second) {
    if (auto tw = GetTextWindow(w)) tw->Clear();
    return WithSurface(w, [&](WindowObject& win) {
        platform::Size s = platform::SurfaceSize(win.surface);
        platform::Rect all{0, 0, s.width, s.height};
        if (platform::IsColor(second)) {
            platform::FillGradient(win.surface, all, color, second, false);
        } else {
            platform::FillRect(win.surface, all, color);
            win.background = color;
            platform::SetSurfaceBackground(win.surface, color);
        }
        win.cursor_x = 0;
        win.cursor_y = 0;
    });
}

// An edge argument that is not a colour falls back to the fill colour.
int WindowManager::DrawRectangle(WindowId w, int x, int y, int width, int height, Color fill, Color edge) {
    return WithSurface(w, [&](WindowObject& win) {
        platform::Rect r{x + win.origin_x, y + win.origin_y, width, height};
        platform::DrawRectangle(win.surface, r, fill, platform::IsColor(edge) ? edge : fill, win.pen_width);
    });
}

int WindowManager::SetPenWidth(WindowId w, int width) {
    // Widths below 1 are rejected and the pen stays as it was.
    if (width < 1) return 0;
    return WithSurface(w, [&](WindowObject& win) { win.pen_width = width; });
}

int WindowManager::DrawLine(WindowId w, int x1, int y1, int x2, int y2, Color color) {
    return WithSurface(w, [&](WindowObject& win) {
        platform::DrawLine(win.surface, x1 + win.origin_x, y1 + win.origin_y, x2 + win.origin_x, y2 + win.origin_y,
                           color, win.pen_width);
    });
}

int WindowManager::FillGradient(WindowId w, int x, int y, int width, int height, Color from, Color to,
                                bool horizontal) {
    return WithSurface(w, [&](WindowObject& win) {
        platform::FillGradient(win.surface, {x + win.origin_x, y + win.origin_y, width, height}, from, to,
                               horizontal);
    });
}

int WindowManager::DrawBitmapFile(WindowId w, const std::string& path, int x, int y) {
    // Liveness is checked before the file is read, so no file is loaded for a dead surface.
    // WithSurface checks liveness again before drawing.
    if (!LiveSurface(w)) return 0;
    LoadedImage loaded;
    if (!ReadBmpFile(path, loaded).ok() || loaded.image8.empty()) return 0;
    const WorkImage8& img = loaded.image8;
    platform::Bgr24View view{img.Data(), img.width(), img.height(), int(img.Stride()), false};
    return WithSurface(w, [&](WindowObject& win) {
        platform::DrawBgr24(win.surface, x + win.origin_x, y + win.origin_y, view);
    });
}

int WindowManager::DrawPixels(WindowId w, int x, int y, int width, int height, const uint8_t* bits) {
    if (!bits || width <= 0 || height <= 0) return 0;
    // The caller's rows must lie Stride8(width) bytes apart.
    platform::Bgr24View view{bits, width, height, int(Stride8(uint64_t(width))), false};
    return WithSurface(w, [&](WindowObject& win) {
        platform::DrawBgr24(win.surface, x + win.origin_x, y + win.origin_y, view);
    });
}

int WindowManager::DrawPixelsStretched(WindowId w, int x, int y, int width, int height, const uint8_t* bits,
                                       int src_width, int src_height) {
    // Only the source size must be positive; the destination width and height are passed on
    // unchecked.
    if (!bits || src_width <= 0 || src_height <= 0) return 0;
    platform::Bgr24View view{bits, src_width, src_height, int(Stride8(uint64_t(src_width))), false};
    return WithSurface(w, [&](WindowObject& win) {
        platform::StretchBgr24(win.surface, {x + win.origin_x, y + win.origin_y, width, height}, view,
                               {0, 0, src_width, src_height}, false);
    });
}

int WindowManager::BlitCanvas(WindowId dst, int x, int y, WindowId canvas) {
    // Drawing a canvas onto itself is refused. The source's draw lock is taken before the
    // destination's, so nothing draws to the canvas while it is copied.
    Entry* src = LiveSurface(canvas);
    if (!src || canvas == dst) return 0;
    platform::Size s = platform::SurfaceSize(src->handle);
    std::unique_lock src_lock(src->win->draw);
    return WithSurface(dst, [&](WindowObject& win) {
        platform::Blit(win.surface, x + win.origin_x, y + win.origin_y, s.width, s.height, src->handle, 0, 0);
    });
}

// An argument that is not a colour leaves that colour unchanged. An attached text window is
// updated as well.
int WindowManager::SetColors(WindowId w, Color text, Color background) {
    if (auto tw = GetTextWindow(w)) tw->SetColors(text, background);
    return WithSurface(w, [&](WindowObject& win) {
        if (platform::IsColor(text)) win.text_color = text;
        if (platform::IsColor(background)) win.background = background;
    });
}

int WindowManager::SetBackgroundMode(WindowId w, bool opaque) {
    return WithSurface(w, [&](WindowObject& win) { win.opaque = opaque; });
}

int WindowManager::SetTextCursor(WindowId w, int x, int y) {
    return WithSurface(w, [&](WindowObject& win) {
        win.cursor_x = x;
        win.cursor_y = y;
    });
}

int WindowManager::GetTextCursor(WindowId w, int* x, int* y) {
    Entry* e = LiveSurface(w);
    if (!e) return 0;
    std::lock_guard lock(e->win->draw);
    if (x) *x = e->win->cursor_x;
    if (y) *y = e->win->cursor_y;
    return 1;
}

// A width or height of zero or less turns the text area off, and text then uses the whole surface.
int WindowManager::SetTextArea(WindowId w, int x, int y, int width, int height) {
    return WithSurface(w, [&](WindowObject& win) {
        win.text_area = {x, y, width, height};
        win.text_area_set = width > 0 && height > 0;
    });
}

int WindowManager::SetScrolling(WindowId w, bool on) {
    return WithSurface(w, [&](WindowObject& win) { win.scrolling = on; });
}

int WindowManager::SavePng(WindowId w, const std::string& path) {
    Entry* e = LiveSurface(w);
    if (!e) return 0;
    // The draw lock keeps drawing calls out while the surface is being saved.
    std::lock_guard lock(e->win->draw);
    return platform::SaveSurfacePng(e->handle, path) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Rich text

int WindowManager::AddColor(std::string_view name, Color value) { return colors_.Add(name, value); }

// Returns the normal variant of the named record, or 0 when the name is unknown or the surface is
// dead.
FontId WindowManager::GetNamedFont(WindowId w, std::string_view name) {
    if (!LiveSurface(w)) return 0;
    NamedFont f;
    int index = fonts_.Find(name);
    return (index >= 0 && fonts_.Get(index, &f)) ? f.normal : 0;
}

FontId WindowManager::GetWindowFont(WindowId w) {
    Entry* e = LiveSurface(w);
    if (!e) return 0;
    std::lock_guard lock(e->win->draw);
    return e->win->font;
}

int WindowManager::AddFont(std::string_view name, std::string_view spec) {
    // Names of 100 characters or more are rejected.
    if (name.empty() || name.size() >= 100) return 0;
    // Without a live root, SetFont gets w = 0, which can only register a font, never apply one.
    WindowId root = Live(1, EntryKind::Window) ? 1 : 0;
    if (!root) {
        // Fonts may be registered before any window exists.
        std::lock_guard parse(font_parse_mutex_);
        fonts_.EnsureDefault();
    }
    return SetFont(root, spec, name);
}

// When the spec names an existing record, a variant of that record is chosen; otherwise a new font
// is built from the window's current font. If a name to register under is present, a record is
// appended and nothing is applied to the window.
int WindowManager::SetFont(WindowId w, std::string_view spec, std::string_view register_as) {
    Entry* e = w ? LiveSurface(w) : nullptr;
    if (!e && register_as.empty()) return 0;
    std::lock_guard parse(font_parse_mutex_);
    fonts_.EnsureDefault();
    FontSpecParse p =
        ParseFontSpec(spec, fonts_, [](const std::string& face) { return platform::FontFaceInstalled(face); });
    // A name passed by the caller is uppercased; a name taken from the spec is used as parsed.
    std::string reg = register_as.empty() ? p.register_as : Upper(register_as);

    FontId chosen = 0;
    int record = -1;
    if (p.record >= 0) {
        NamedFont rec;
        fonts_.Get(p.record, &rec);
        chosen = rec.normal;
        // Variants are chosen by preference with fallback. For example, with bold and italic both
        // asked but no bold_italic font, the bold font chosen just above is kept.
        if (p.bold > 0 && rec.bold) chosen = rec.bold;
        if (p.italic > 0) {
            FontId v = p.bold > 0 ? rec.bold_italic : rec.italic;
            if (v) chosen = v;
        }
        record = p.record;
        // The alias copies every variant of the record, but its normal font becomes the variant
        // chosen above. Only a caller-given name creates an alias here.
        if (!register_as.empty()) {
            // Registering under another name: the new record shares the fonts.
            NamedFont alias = rec;
            alias.name = reg;
            alias.normal = chosen;
            fonts_.Append(alias);
            return 1;
        }
    } else {
        platform::FontDesc desc;
        if (e) {
            std::lock_guard lock(e->win->draw);
            desc = platform::GetFontDesc(e->win->font);
        } else {
            desc = DefaultFontDesc(900, false);
        }
        if (p.face_found) desc.face = p.face;
        // The weight is 700 only when bold is asked and normal is not, and 400 otherwise, even if
        // the window's font was bold. Registered bold variants use weight 900.
        desc.weight = (p.bold > 0 && p.normal == 0) ? 700 : 400;
        desc.italic = p.italic > 0;
        desc.underline = p.underline;
        desc.strikeout = p.strikeout;
        // A given size replaces the height and is taken as a character height; without one, the
        // base description's height is kept.
        if (p.size > 0) {
            desc.height = p.size;
            desc.cell_height = false;
        }
        desc.width = p.width > 0 ? p.width : 0;
        chosen = platform::CreateFont(desc);
        if (!reg.empty()) {
            NamedFont rec;
            rec.name = reg;
            rec.normal = chosen;
            platform::FontDesc v = desc;
            if (p.want_italic_variant) {
                v.italic = true;
                rec.italic = platform::CreateFont(v);
            }
            if (p.want_bold_variant) {
                v = desc;
                v.weight = 900;
                v.italic = false;
                rec.bold = platform::CreateFont(v);
            }
            if (p.want_bold_variant && p.want_italic_variant) {
                v = desc;
                v.weight = 900;
                v.italic = true;
                rec.bold_italic = platform::CreateFont(v);
            }
            fonts_.Append(rec);
            return 1;
        }
    }
    // Reached only when nothing was registered. It fails when there is no window, or when font
    // creation returned 0.
    if (!e || !chosen) return 0;
    WithSurface(e->id, [&](WindowObject& win) {
        win.font = chosen;
        win.font_record = record;
        UpdateLineMetrics(win);
    });
    if (auto tw = GetTextWindow(e->id)) tw->SetFont(chosen);
    return 1;
}

int WindowManager::SetTextEngine(WindowId w, TextEngineFn fn) {
    return WithSurface(w, [&](WindowObject& win) { win.text_engine = std::move(fn); });
}

int WindowManager::MeasureText(WindowId w, std::string_view text, int* width, int* height) {
    Entry* e = LiveSurface(w);
    if (!e) return 0;
    FontId font;
    {
        std::lock_guard lock(e->win->draw);
        font = e->win->font;
    }
    // The font is read under the lock, but measuring happens outside it.
    platform::Size s = platform::MeasureText(font, std::string(text));
    if (width) *width = s.width;
    if (height) *height = s.height;
    return 1;
}

int WindowManager::LineHeight(WindowId w) {
    Entry* e = LiveSurface(w);
    if (!e) return 0;
    std::lock_guard lock(e->win->draw);
    return e->win->line_height;
}

// The text is compiled once and goes to exactly one target: the custom engine first, then a text
// window, then direct drawing. The engine is called without holding the draw lock.
int WindowManager::DrawRichText(WindowId w, std::string_view text) {
    Entry* e = LiveSurface(w);
    if (!e) return 0;
    std::vector<RichOp> ops = CompileRichText(text, colors_, fonts_);
    TextEngineFn engine;
    {
        std::lock_guard lock(e->win->draw);
        engine = e->win->text_engine;
    }
    if (engine) {
        engine(w, ops);
        return 1;
    }
    if (auto tw = GetTextWindow(w)) {
        tw->AppendText(text, ops);
        return 1;
    }
    return WithSurface(w, [&](WindowObject& win) { DrawOps(e, win, ops); });
}

// Runs under the draw lock, through WithSurface. Both passes replay the same ops from the same
// starting state, so the line indices in pass 1 match the heights measured in pass 0.
void WindowManager::DrawOps(Entry* e, WindowObject& win, const std::vector<RichOp>& ops) {
    (void)e;
    // Each line is as high as its tallest font, and the runs of a line share
    // one baseline.
    struct Line {
        int ascent = 0;
        int descent = 0;
        int height() const { return ascent + descent; }
    };
    const FontId own_font = win.font;
    const int own_record = win.font_record;
    const Color own_text = win.text_color;
    const Color own_background = win.background;
    const platform::Size size = platform::SurfaceSize(win.surface);
    const platform::Rect area = win.text_area_set ? win.text_area : platform::Rect{0, 0, size.width, size.height};
    std::vector<Line> lines;

    // Pass 0 measures the lines, pass 1 draws them.
    for (int pass = 0; pass < 2; ++pass) {
        const bool draw = pass == 1;
        // A fresh style for each pass means both passes see the same font and colour changes.
        RichStyle rich(own_text, own_background, own_font, &fonts_, FontFaces{}, own_record);
        size_t line = 0;
        if (!draw) lines.assign(1, Line{});
        int cursor_x = win.cursor_x;
        int cursor_y = win.cursor_y;

        // When the platform gives no height, 4/5 of the measured height becomes the ascent; a
        // height of 20 gives ascent 16 and descent 4.
        auto metrics = [](FontId f) {
            platform::TextMetrics m = platform::GetTextMetrics(f);
            if (m.height <= 0) {
                m.height = platform::MeasureText(f, "gH").height;
                m.ascent = m.height * 4 / 5;
                m.descent = m.height - m.ascent;
            }
            return m;
        };
        auto include = [&](FontId f) {
            if (draw) return;
            platform::TextMetrics m = metrics(f);
            lines[line].ascent = std::max(lines[line].ascent, m.ascent);
            lines[line].descent = std::max(lines[line].descent, m.height - m.ascent);
        };
        // A line with a measured height uses it. Otherwise the current font's height is used,
        // never less than 1.
        auto line_height = [&]() {
            if (line < lines.size() && lines[line].height() > 0) return lines[line].height();
            return std::max(1, metrics(rich.font).height);
        };

        for (const RichOp& op : ops) {
            if (rich.Apply(op)) continue;
            switch (op.kind) {
            case RichOpKind::Text: {
                include(rich.font);
                if (!draw) break;
                const int lh = line_height();
                // If the line would pass the bottom of the area, the area scrolls up by the
                // overflow and the cursor follows. With bottom 400, origin_y 0, cursor_y 390 and
                // lh 20, overflow is 10 and the cursor moves to 380.
                if (win.scrolling) {
                    int overflow = cursor_y + win.origin_y + lh - area.bottom();
                    if (overflow > 0) {
                        platform::ScrollRect(win.surface, area, 0, -overflow, rich.background);
                        cursor_y -= overflow;
                    }
                }
                const int ascent = line < lines.size() ? lines[line].ascent : 0;
                // Aligns each run to the line's baseline. For example, on a line whose ascent is
                // 20, a run in a font with ascent 12 is drawn 8 pixels lower.
                const int dy = std::max(0, ascent - metrics(rich.font).ascent);
                platform::TextStyle style;
                style.color = rich.text;
                // A transparent background mode draws text without filling behind it.
                style.background = win.opaque ? rich.background : kNoColor;
                int advance = platform::DrawText(win.surface, win.origin_x + cursor_x, win.origin_y + cursor_y + dy,
                                                 op.text, rich.font, style);
                if (advance > 0) cursor_x += advance;
                break;
            }
            case RichOpKind::LineBreak:
                // An empty line still takes the height of the current font.
                if (!draw && lines[line].height() == 0) include(rich.font);
                cursor_x = 0;
                cursor_y += line_height();
                ++line;
                if (!draw) lines.push_back(Line{});
                break;
            case RichOpKind::LineBackground:
                // The fill spans the full surface width, not only the text area, and the colour
                // stays as the background for the text that follows.
                if (draw) platform::FillRect(win.surface, {0, win.origin_y + cursor_y, size.width, line_height()}, op.color);
                rich.background = op.color;
                break;
            default:
                break;
            }
        }
        // Only the drawing pass stores the cursor, so the next call continues where this text
        // ended.
        if (draw) {
            win.cursor_x = cursor_x;
            win.cursor_y = cursor_y;
        }
    }
    // The window keeps its own font and colours.
    win.font = own_font;
    win.font_record = own_record;
    win.text_color = own_text;
    win.background = own_background;
}

// ---------------------------------------------------------------------------
// Text windows

void WindowManager::AttachTextWindow(Entry* e, Entry* parent, platform::Point at) {
    const WindowOptions& o = e->window_options;
    TextWindowSetup s;
    s.id = e->id;
    s.surface = e->handle;
    s.draw_lock = &e->win->draw;
    s.fonts = &fonts_;
    {
        // Font and colours come from the parent window.
        Entry* from = parent ? parent : e;
        std::lock_guard lock(from->win->draw);
        s.font = from->win->font;
        s.text = from->win->text_color;
        s.background = from->win->background;
    }
    if (o.default_font) {
        // The fixed default: a monospaced face, cell height 14, width 8, bold.
        platform::FontDesc d;
        d.face = "Courier New";
        d.height = 14;
        d.cell_height = true;
        d.width = 8;
        d.weight = 700;
        s.font = platform::CreateFont(d);
    }
    if (o.default_colors) {
        s.text = Rgb(0, 0, 0);
        s.background = Rgb(255, 255, 255);
    }
    // The inactive colours start out equal to the active ones.
    s.inactive_text = s.text;
    s.inactive_background = s.background;
    s.transparent = o.transparent.present;
    // A negative level becomes 0, and a negative second value becomes 255.
    s.level = o.transparent.level < 0 ? 0 : o.transparent.level;
    s.second = o.transparent.second < 0 ? 255 : o.transparent.second;
    const platform::Size size = platform::SurfaceSize(e->handle);
    // The backdrop is built only for an untitled window with a parent and a non-empty surface. It
    // copies the parent's pixels starting at `at`, under the parent's draw lock.
    if (parent && o.notitle && size.width > 0 && size.height > 0) {
        // The parent's picture behind the window, for see-through painting.
        s.backdrop = platform::CreateCanvas(size.width, size.height, s.background);
        if (s.backdrop) {
            std::lock_guard lock(parent->win->draw);
            platform::Blit(s.backdrop, 0, 0, size.width, size.height, parent->handle, at.x, at.y);
        }
    }
    {
        // The window's own drawing state takes the text window's font and colours. Record -1 marks
        // a font that does not come from a named record.
        std::lock_guard lock(e->win->draw);
        e->win->text_color = s.text;
        e->win->background = s.background;
        e->win->font = s.font;
        e->win->font_record = -1;
        UpdateLineMetrics(*e->win);
    }
    platform::SetSurfaceBackground(e->handle, s.background);

    // The scroll bar is attached before the text window joins the set and paints for the first
    // time.
    auto tw = std::make_shared<TextWindow>(s);
    tw->AttachScrollBar();
    TextWindowSet* set;
    {
        std::lock_guard lock(mutex_);
        if (!text_windows_) text_windows_ = std::make_unique<TextWindowSet>();
        set = text_windows_.get();
    }
    set->Add(tw);
    tw->Paint();

    // The text window sees activation and size changes before the manager.
    std::shared_ptr<Gate> gate = gate_;
    const WindowId id = e->id;
    std::weak_ptr<TextWindow> weak = tw;
    // This replaces the handler installed in OpenWindow. The weak pointer lets MarkDead remove the
    // text window while this handler is still installed; once removed, events skip it and go
    // straight to the manager.
    platform::SetEventHandler(e->handle, [gate, id, weak](const platform::Event& ev) -> bool {
        if (auto t = weak.lock()) {
            if (ev.type == platform::EventType::Activate) t->SetActive(true);
            else if (ev.type == platform::EventType::Deactivate) t->SetActive(false);
            else if (ev.type == platform::EventType::Resize) t->MarkForRepaint();
        }
        std::lock_guard lock(gate->m);
        if (!gate->manager) return false;
        return gate->manager->OnEvent(id, ev);
    });
}

// Returns null for anything other than a live text-only window, or before any text window exists.
std::shared_ptr<TextWindow> WindowManager::GetTextWindow(WindowId w) {
    Entry* e = Live(w, EntryKind::Window);
    if (!e || e->sub_kind != 6) return nullptr;
    TextWindowSet* set;
    {
        std::lock_guard lock(mutex_);
        set = text_windows_.get();
    }
    return set ? set->Find(w) : nullptr;
}

std::string WindowManager::ReadLine(WindowId w) {
    std::shared_ptr<TextWindow> tw = GetTextWindow(w);
    if (!tw) return {};
    // Focus moves to the window first, so the keys that GetKey(w) returns are typed into it.
    platform::SetFocus(GetWindowHandle(w));
    return tw->ReadLine([this, w] { return GetKey(w); });
}

int WindowManager::OpenLog(WindowId w, const std::string& path, std::string* error) {
    std::shared_ptr<TextWindow> tw = GetTextWindow(w);
    if (!tw) {
        // Only this case fills in the error text here; other failures are reported by
        // TextWindow::OpenLog.
        if (error) *error = "not a text window";
        return 0;
    }
    return tw->OpenLog(path, error) ? 1 : 0;
}

int WindowManager::CloseLog(WindowId w) {
    std::shared_ptr<TextWindow> tw = GetTextWindow(w);
    return (tw && tw->CloseLog()) ? 1 : 0;
}

int WindowManager::RepaintTextWindow(WindowId w) {
    std::shared_ptr<TextWindow> tw = GetTextWindow(w);
    if (!tw) return 0;
    tw->Paint();
    return 1;
}

// ---------------------------------------------------------------------------

LibraryRoot::LibraryRoot(int x, int y, int width, int height, const std::string& title) {
    // The callback is set before Start, so destroying the root window, id 1 of this new manager,
    // quits the UI loop.
    manager_.SetRootDestroyedCallback([] { platform::QuitUi(); });
    root_ = manager_.Start(x, y, width, height, title);
}

}  // namespace pv::ui
