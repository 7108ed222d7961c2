// Controls: buttons, check boxes, radio buttons, sliders, scroll bars, list
// and combo boxes, edit boxes and cells; their events and state readers.
#include <algorithm>

#include "platform/sys/thread.h"
#include "ui/window_entry.h"

namespace pv::ui {

namespace {

// Used both to size check boxes in AddButton and as the pixel square that DrawButton paints the
// mark into. The radio ring math centres on pixel (kMarkSize - 1) / 2, so an odd size puts the
// centre on a whole pixel.
constexpr int kMarkSize = 13;         // check and radio mark
constexpr int kButtonFrame = 4;       // both edges of a push button
constexpr int kSystemBarSize = 16;    // scroll bar thickness when none is given
// OnControlEvent sends a Timer event to HoverEvent only when its command equals this id. Timers
// with any other id fall through and are not handled as hover.
constexpr int kHoverTimer = 0x7ffe;   // the hover timer of a button
// Stack size passed to StartDetachedThread when a button's click function was set with "AsThread".
constexpr size_t kClickThreadStack = 100000;  // "AsThread" click functions

// Colours of the self-drawn buttons. Gray is also the text colour of a disabled classic button or
// check box.
constexpr Color kWhite = Rgb(255, 255, 255);
constexpr Color kDarkGray = Rgb(64, 64, 64);
constexpr Color kGray = Rgb(128, 128, 128);
constexpr Color kBlack = Rgb(0, 0, 0);

// When lo > hi, every v comes back as lo or hi. Callers avoid this: SetRangeOf rejects inverted
// ranges, and OnScroll passes std::max(lo, hi). Example: Clamp(120, 0, 100) gives 100 and
// Clamp(-5, 0, 100) gives 0.
int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

// ---------------------------------------------------------------------------
// Creation

WindowId WindowManager::CreateControlEntry(EntryKind kind, Entry* parent, const platform::ControlSpec& spec,
                                           std::string_view label, std::string_view options,
                                           const std::function<void(Entry&)>& fill) {
    // The platform control is created first, so a failure returns 0 with no entry registered.
    // parent must be non-null because its id is read below; every caller checks it with Live
    // first.
    platform::Handle h = platform::CreateControl(spec);
    if (!h) return 0;
    auto e = std::make_unique<Entry>();
    e->kind = kind;
    e->parent = parent->id;
    e->handle = h;
    e->name = ParseName(options);
    e->options = std::string(options);
    e->x = spec.x;
    e->y = spec.y;
    e->width = spec.width;
    e->height = spec.height;
    e->label = std::string(label);
    e->font = spec.font;
    // fill runs before Register, so kind-specific fields such as the click or filter functions are
    // already set when the entry becomes reachable by id.
    if (fill) fill(*e);
    // The raw pointer is taken before the move, because e is empty once ownership passes to
    // Register.
    Entry* entry = e.get();
    WindowId id = Register(std::move(e));
    // Mouse events on a control reach only the control's own handler.
    InstallHandler(entry);
    return id;
}

// A width or height of zero or less asks for automatic sizing, and its magnitude is extra padding
// added to the measured size. Options are keywords looked up with HasKeyword.
WindowId WindowManager::AddButton(WindowId w, int x, int y, int width, int height, std::string_view label,
                                  std::string_view options, ButtonDrawFn draw) {
    Entry* pe = Live(w, EntryKind::Window);
    if (!pe || shutting_down_.load()) return 0;
    const bool recessed = HasKeyword(options, "recessed") || HasKeyword(options, "depressed");
    const bool system = HasKeyword(options, "system");
    const bool disabled = HasKeyword(options, "disabled");
    const bool hidden = HasKeyword(options, "hide");
    const bool radio = HasKeyword(options, "radiobutton");
    // "radiobutton" implies the checkbox flag, so everything keyed on checkbox below (sizing,
    // toggling, the mark drawing) also applies to radio buttons.
    const bool checkbox = radio || HasKeyword(options, "checkbox");
    const bool visual_styles = !HasKeyword(options, "oldstyle");
    const TransparentLevels transparent = ParseTransparent(options);
    // Examples: a plain push button is owner drawn; "checkbox" alone is left to the system's
    // themed drawing; "checkbox oldstyle" is owner drawn. "system" makes any button system-drawn.
    const bool owner_drawn = !system && !(checkbox && visual_styles);

    FontId font;
    {
        // The window's font is read under its draw lock, the same lock used below when copying the
        // parent's pixels.
        std::lock_guard lock(pe->win->draw);
        font = pe->win->font;
    }
    const std::string text(label);
    // A single space is measured for an empty label so that ts.height is still one line high;
    // text_width is then forced to 0.
    const platform::Size ts = platform::MeasureText(font, text.empty() ? std::string(" ") : text);
    const int text_width = text.empty() ? 0 : ts.width;
    // Example: a check box with a 40-pixel label, visual styles, and width 0 gets 40 + 4 + 13 + 5
    // + 5 = 67. A width of -10 would give 77.
    if (width <= 0) {
        const int extra = -width;
        if (checkbox) width = text_width + kButtonFrame + kMarkSize + 5 + (visual_styles ? 5 : 0) + extra;
        else width = text_width + kButtonFrame + platform::GetTextMetrics(font).max_width + extra;
    }
    // Example: a push button with a 16-pixel-high font and height 0 gets 0 + 6 + 16 + 4 = 26. A
    // check box gets just the text height plus the extra.
    if (height <= 0) {
        const int extra = -height;
        if (checkbox) height = ts.height + extra;
        else height = extra + kMarkSize / 2 + ts.height + kButtonFrame;
    }

    platform::ControlSpec spec;
    spec.kind = radio ? platform::ControlKind::RadioButton
                      : checkbox ? platform::ControlKind::CheckBox : platform::ControlKind::PushButton;
    spec.parent = pe->handle;
    spec.x = x;
    spec.y = y;
    spec.width = width;
    spec.height = height;
    spec.text = text;
    // The control is always created hidden, then painted once and shown at the end only when
    // "hide" was not given.
    spec.hidden = true;
    spec.disabled = disabled;
    spec.owner_draw = owner_drawn;
    spec.font = font;
    spec.text_color = kBlack;
    spec.background = Rgb(240, 240, 240);

    // The lambda captures locals by reference. This holds because CreateControlEntry calls it
    // before returning.
    WindowId id = CreateControlEntry(EntryKind::Button, pe, spec, label, options, [&](Entry& e) {
        e.checkbox = checkbox;
        e.radio = radio;
        e.owner_drawn = owner_drawn;
        e.visual_styles = visual_styles;
        e.recessed = recessed;
        e.disabled = disabled;
        e.transparent = transparent.present;
        e.alpha = transparent.level;
        e.alpha_hot = transparent.second;
        // The label's top-left is centred in the button. Example: width 67 and text width 40 give
        // text_x 13. A label wider than the button gives a negative offset.
        e.text_x = (width - text_width) / 2;
        e.text_y = (height - ts.height) / 2;
        e.draw = std::move(draw);
    });
    if (!id) return 0;
    Entry* b = Lookup(id);
    // alpha >= 0 means a transparency level was given. Only then are a background snapshot and a
    // scratch surface prepared for DrawButton to blend with.
    if (b->transparent && b->alpha >= 0) {
        // The parent's picture under the button is the background it blends over.
        WindowId canvas = CreateCanvas(w, width, height);
        if (Entry* c = LiveSurface(canvas)) {
            // Copies the parent's pixels at the button's x, y into the canvas at 0, 0. This
            // happens before the button is shown, so the snapshot holds what lies behind it.
            std::lock_guard lock(pe->win->draw);
            platform::Blit(c->handle, 0, 0, width, height, pe->handle, x, y);
            b->background_canvas = canvas;
            // The scratch surface is where DrawButton paints when blending; its result is then
            // alpha-blitted over the background snapshot.
            b->scratch = platform::CreateCanvas(width, height);
        }
    }
    // Painting happens before ShowWindow so the button is drawn by the time it becomes visible.
    if (owner_drawn) DrawButton(b, disabled ? platform::kDrawDisabled : 0);
    if (!hidden) platform::ShowWindow(b->handle, true);
    if (owner_drawn) platform::Present(b->handle);
    platform::Present(pe->handle);
    return id;
}

// With "regularwindow" the cell is a frameless child window with its own window object. Otherwise
// it is an owner-drawn static control whose events go through the Cell case of OnControlEvent to
// cell_fn.
WindowId WindowManager::AddCell(WindowId w, int x, int y, int width, int height, std::string_view options, CellFn fn) {
    Entry* pe = Live(w, EntryKind::Window);
    if (!pe || shutting_down_.load()) return 0;
    const bool hidden = HasKeyword(options, "hide");
    if (HasKeyword(options, "regularwindow")) {
        platform::WindowSpec spec;
        spec.kind = platform::WindowKind::Child;
        spec.parent = pe->handle;
        spec.x = x;
        spec.y = y;
        spec.width = width;
        spec.height = height;
        spec.title = "Test Window";
        spec.caption = false;
        spec.frame = platform::FrameKind::None;
        spec.hidden = true;
        platform::Handle h = platform::CreateWindow(spec);
        if (!h) return 0;
        auto e = std::make_unique<Entry>();
        e->kind = EntryKind::Cell;
        e->parent = w;
        e->handle = h;
        e->name = ParseName(options);
        e->options = std::string(options);
        e->x = x;
        e->y = y;
        e->width = width;
        e->height = height;
        e->spec = spec;
        e->cell_fn = std::move(fn);
        {
            std::lock_guard lock(pe->win->draw);
            // The child's window object starts with the parent's text and background colours, read
            // under the parent's draw lock.
            e->win = MakeWindowObject(h, pe->win->text_color, pe->win->background);
        }
        Entry* entry = e.get();
        WindowId id = Register(std::move(e));
        InstallHandler(entry);
        if (!hidden) platform::ShowWindow(h, true);
        return id;
    }
    // Unlike the window path, this path registers through CreateControlEntry, which also stores
    // the label (empty here) and font from spec.
    platform::ControlSpec spec;
    spec.kind = platform::ControlKind::Static;
    spec.parent = pe->handle;
    spec.x = x;
    spec.y = y;
    spec.width = width;
    spec.height = height;
    spec.hidden = true;
    spec.owner_draw = true;
    WindowId id = CreateControlEntry(EntryKind::Cell, pe, spec, {}, options,
                                     [&](Entry& e) { e.cell_fn = std::move(fn); });
    if (!id) return 0;
    if (!hidden) platform::ShowWindow(Lookup(id)->handle, true);
    return id;
}

namespace {
// "Horz"/"Horizontal" or "Vert"/"Vertical"; 0 none, 1 horizontal, 2 vertical.
int Orientation(std::string_view options) {
    // "vert" is tested first, so an options string naming both directions gives a vertical
    // control.
    if (HasKeyword(options, "vert")) return 2;
    if (HasKeyword(options, "horz") || HasKeyword(options, "horizontal")) return 1;
    return 0;
}
}  // namespace

WindowId WindowManager::AddSlider(WindowId w, int x, int y, int width, int height, std::string_view options) {
    Entry* pe = Live(w, EntryKind::Window);
    const int orientation = Orientation(options);
    // A slider needs an orientation keyword; without one nothing is created and 0 is returned.
    if (!pe || orientation == 0 || shutting_down_.load()) return 0;
    platform::ControlSpec spec;
    spec.kind = platform::ControlKind::Slider;
    spec.parent = pe->handle;
    spec.x = x;
    spec.y = y;
    spec.width = width;
    spec.height = height;
    spec.vertical = orientation == 2;
    WindowId id = CreateControlEntry(EntryKind::Slider, pe, spec, {}, options, [&](Entry& e) {
        e.vertical = orientation == 2;
        e.disabled = HasKeyword(options, "disabled");
    });
    if (!id) return 0;
    Entry* s = Lookup(id);
    // The platform control starts with range 0–100 and position 50.
    platform::SetRange(s->handle, 0, 100);
    platform::SetPosition(s->handle, 50);
    return id;
}

WindowId WindowManager::AddScrollBar(WindowId w, int x, int y, int width, int height, std::string_view options) {
    Entry* pe = Live(w, EntryKind::Window);
    const int orientation = Orientation(options);
    if (!pe || orientation == 0 || shutting_down_.load()) return 0;
    const bool vertical = orientation == 2;
    // "bottom" or "right" only take effect when the thickness across the bar is exactly 0.
    // Example: a vertical bar in a 500-pixel-wide client gets width 16 and x 484, so it sits
    // against the right edge.
    const bool edge = HasKeyword(options, "bottom") || HasKeyword(options, "right");
    if (edge) {
        // With no thickness the bar takes the system size along that edge.
        platform::Size client = platform::SurfaceSize(pe->handle);
        if (vertical && width == 0) {
            width = kSystemBarSize;
            x = client.width - width;
        } else if (!vertical && height == 0) {
            height = kSystemBarSize;
            y = client.height - height;
        }
    }
    platform::ControlSpec spec;
    spec.kind = platform::ControlKind::ScrollBar;
    spec.parent = pe->handle;
    spec.x = x;
    spec.y = y;
    spec.width = width;
    spec.height = height;
    spec.vertical = vertical;
    spec.disabled = HasKeyword(options, "disabled");
    // spec.disabled is reused so the entry and the platform control agree on the starting enabled
    // state.
    WindowId id = CreateControlEntry(EntryKind::ScrollBar, pe, spec, {}, options, [&](Entry& e) {
        e.vertical = vertical;
        e.disabled = spec.disabled;
    });
    if (!id) return 0;
    Entry* s = Lookup(id);
    platform::SetRange(s->handle, 0, 100);
    platform::SetPosition(s->handle, 50);
    platform::SetPageSize(s->handle, 10);
    return id;
}

namespace {
// The window's font and colours are applied unless "defaultfont" or "defaultColors" asks for the
// platform defaults. The callers hold the window's draw lock while the values passed here are
// read.
void ListLook(platform::ControlSpec& spec, std::string_view options, FontId font, Color text, Color background) {
    spec.sunken = HasKeyword(options, "sunken");
    spec.default_font = HasKeyword(options, "defaultfont");
    if (!spec.default_font) spec.font = font;
    spec.default_colors = HasKeyword(options, "defaultColors");
    if (!spec.default_colors) {
        spec.text_color = text;
        spec.background = background;
    }
}
}  // namespace

WindowId WindowManager::AddListBox(WindowId w, int x, int y, int width, int height, std::string_view options) {
    Entry* pe = Live(w, EntryKind::Window);
    if (!pe || shutting_down_.load()) return 0;
    platform::ControlSpec spec;
    spec.kind = platform::ControlKind::ListBox;
    spec.parent = pe->handle;
    spec.x = x;
    spec.y = y;
    spec.width = width;
    spec.height = height;
    {
        std::lock_guard lock(pe->win->draw);
        ListLook(spec, options, pe->win->font, pe->win->text_color, pe->win->background);
    }
    return CreateControlEntry(EntryKind::ListBox, pe, spec, {}, options, {});
}

WindowId WindowManager::AddComboBox(WindowId w, int x, int y, int width, int height, std::string_view options,
                                    bool owner_drawn) {
    Entry* pe = Live(w, EntryKind::Window);
    if (!pe || shutting_down_.load()) return 0;
    platform::ControlSpec spec;
    spec.kind = platform::ControlKind::ComboBox;
    spec.parent = pe->handle;
    spec.x = x;
    spec.y = y;
    spec.width = width;
    spec.height = height;
    {
        std::lock_guard lock(pe->win->draw);
        ListLook(spec, options, pe->win->font, pe->win->text_color, pe->win->background);
    }
    // owner_drawn is only recorded on the entry; the platform spec is not marked owner-drawn.
    return CreateControlEntry(EntryKind::ComboBox, pe, spec, {}, options,
                              [&](Entry& e) { e.owner_drawn = owner_drawn; });
}

WindowId WindowManager::AddEditBox(WindowId w, int x, int y, int width, int height, std::string_view options) {
    Entry* pe = Live(w, EntryKind::Window);
    if (!pe || shutting_down_.load()) return 0;
    platform::ControlSpec spec;
    spec.kind = platform::ControlKind::Edit;
    spec.parent = pe->handle;
    spec.x = x;
    spec.y = y;
    spec.width = width;
    spec.height = height;
    // The edit box is always sunken and uses the default font; "hide" and "hidden" are both
    // accepted for starting hidden.
    spec.numbers_only = HasKeyword(options, "numbersonly");
    spec.multiline = HasKeyword(options, "multiline");
    spec.sunken = true;
    spec.hidden = HasKeyword(options, "hide") || HasKeyword(options, "hidden");
    spec.default_font = true;
    WindowId id = CreateControlEntry(EntryKind::EditBox, pe, spec, {}, options, {});
    if (!id) return 0;
    Entry* e = Lookup(id);
    // The character filter looks the entry's function up on every character,
    // so SetEditFunctions may change it at any time.
    std::shared_ptr<Gate> gate = gate_;
    platform::SetEditFilter(e->handle, [gate, id](uint32_t ch) {
        std::lock_guard lock(gate->m);
        if (!gate->manager) return true;
        Entry* en = gate->manager->Lookup(id);
        if (!en) return true;
        CharFilterFn filter;
        {
            std::lock_guard l2(gate->manager->mutex_);
            filter = en->filter_fn;
        }
        // A filter returning 0 rejects the character; any other value, or no filter at all,
        // accepts it.
        return !filter || filter(id, ch) != 0;
    });
    // Focus is given only to a visible edit box.
    if (!spec.hidden) platform::SetFocus(e->handle);
    return id;
}

// Works for any control kind. The platform window is destroyed first, then the entry is marked
// dead so later calls with this id fail.
int WindowManager::DestroyControl(WindowId control) {
    Entry* c = LiveControl(control);
    if (!c) return 0;
    platform::DestroyWindow(c->handle);
    MarkDead(c);
    return 1;
}

int WindowManager::MoveControl(WindowId control, int x, int y, int width, int height) {
    Entry* c = LiveControl(control);
    if (!c) return 0;
    {
        // The stored geometry is updated under mutex_ before the platform move, so it holds the
        // new values even when SetWindowRect fails and 0 is returned.
        std::lock_guard lock(mutex_);
        c->x = x;
        c->y = y;
        c->width = width;
        c->height = height;
    }
    return platform::SetWindowRect(c->handle, {x, y, width, height}) ? 1 : 0;
}

// r must point to writable storage; it is written only when the control is live.
int WindowManager::GetControlRect(WindowId control, platform::Rect* r) {
    Entry* c = LiveControl(control);
    if (!c) return 0;
    *r = platform::GetWindowRect(c->handle);
    return 1;
}

void WindowManager::ApplyControlVisibility(Entry* c, bool show) { platform::ShowWindow(c->handle, show); }

// ---------------------------------------------------------------------------
// Shared by every control kind

int WindowManager::TakeFlag(WindowId id, EntryKind kind, std::atomic<bool> Entry::*flag) {
    // exchange reads and clears in one step, so a flag set by the UI thread between a read and a
    // reset cannot be lost. Example: two presses before one poll report 1 once, then 0.
    return OnLive(id, kind, 0, [flag](Entry* e) { return (e->*flag).exchange(false) ? 1 : 0; });
}

int WindowManager::ShowEntry(WindowId id, EntryKind kind, bool show) {
    return OnLive(id, kind, 0, [&](Entry* e) {
        ApplyControlVisibility(e, show);
        return 1;
    });
}

int WindowManager::SetRangeOf(WindowId id, EntryKind kind, int minimum, int maximum) {
    return OnLive(id, kind, 0, [&](Entry* e) -> int {
        // An inverted range is rejected and nothing changes. Otherwise the stored position is
        // clamped into the new range, e.g. position 50 with range 0–20 becomes 20.
        if (maximum < minimum) return 0;
        e->minimum.store(minimum);
        e->maximum.store(maximum);
        e->position.store(Clamp(e->position.load(), minimum, maximum));
        return platform::SetRange(e->handle, minimum, maximum) ? 1 : 0;
    });
}

int WindowManager::SetPositionOf(WindowId id, EntryKind kind, int position) {
    return OnLive(id, kind, 0, [&](Entry* e) -> int {
        // Example: 150 on a 0–100 control is stored and sent as 100.
        position = Clamp(position, e->minimum.load(), e->maximum.load());
        e->position.store(position);
        return platform::SetPosition(e->handle, position) ? 1 : 0;
    });
}

int WindowManager::AddItemTo(WindowId id, EntryKind kind, std::string_view text, std::string_view attached) {
    return OnLive(id, kind, 0, [&](Entry* e) -> int {
        // The platform list is added to first; a negative index means failure, and nothing is
        // stored then.
        int index = platform::AddItem(e->handle, std::string(text));
        if (index < 0) return 0;
        bool first;
        {
            std::lock_guard lock(mutex_);
            e->items.push_back({std::string(text), std::string(attached)});
            first = e->items.size() == 1;
        }
        // The first item becomes the selection both on screen and in the stored selection, but
        // selection_made is not set, so Has*Selection does not report it.
        if (first) {
            platform::SetSelection(e->handle, 0);
            e->selection.store(0);
        }
        return 1;
    });
}

int WindowManager::SelectItem(WindowId id, EntryKind kind, int index) {
    return OnLive(id, kind, 0, [&](Entry* e) -> int {
        // Only the platform control is told; the stored selection and selection_made are left as
        // they are.
        return platform::SetSelection(e->handle, index) ? 1 : 0;
    });
}

int WindowManager::TakeSelection(WindowId id, EntryKind kind) {
    // The stored selection is returned and reset to -1, so a second call returns -1 until the UI
    // thread stores a new selection. -1 is also what OnLive is given as the fallback.
    return OnLive(id, kind, -1, [](Entry* e) -> int { return e->selection.exchange(-1); });
}

// ---------------------------------------------------------------------------
// Buttons

void WindowManager::RunClick(Entry* b) {
    ClickFn fn;
    bool as_thread;
    {
        // The function and mode are copied under mutex_ so that the lock is not held while user
        // code runs.
        std::lock_guard lock(mutex_);
        fn = b->click;
        as_thread = b->as_thread;
    }
    if (!fn) return;
    const WindowId id = b->id;
    if (!as_thread) {
        fn(id);
        return;
    }
    {
        // The counter goes up before the thread starts and comes down after fn returns, or at once
        // if the start fails. Every change wakes threads_cv_ waiters. fn and id are captured by
        // value, so the thread never touches the entry.
        std::lock_guard lock(threads_mutex_);
        ++click_threads_running_;
    }
    bool started = platform::StartDetachedThread(
        [this, fn, id] {
            fn(id);
            std::lock_guard lock(threads_mutex_);
            --click_threads_running_;
            threads_cv_.notify_all();
        },
        kClickThreadStack);
    if (!started) {
        std::lock_guard lock(threads_mutex_);
        --click_threads_running_;
        threads_cv_.notify_all();
    }
}

// Every control event goes to the parent with its kind code. A control named in its options also
// sends a second, named event.
void WindowManager::DeliverFromControl(Entry* control, int code) {
    DeliverEvent(code, control->parent);
    if (!control->name.empty()) DeliverEvent(kEventControlName, control->parent, control->name);
}

void WindowManager::OnButtonDown(Entry* b) {
    // Any hover in progress is ended first, so the hover function sees a leave before the press.
    if (b->hover_state != 0) HoverEvent(b, platform::Event{platform::EventType::MouseLeave});
    // Toggling comes before RunClick, so the click function already sees the new checked state.
    // Radio buttons toggle the same way, because they carry the checkbox flag.
    if (b->checkbox) b->checked.store(!b->checked.load());
    b->pressed.store(true);
    RunClick(b);
    DeliverFromControl(b, kEventButton);
    if (b->checkbox) {
        // The platform check mark is set after the event is delivered, and owner-drawn boxes are
        // repainted to show it.
        platform::SetChecked(b->handle, b->checked.load());
        if (b->owner_drawn) {
            DrawButton(b, platform::GetDrawState(b->handle));
            platform::Present(b->handle);
        }
    }
}

void WindowManager::OnButtonUp(Entry* b) {
    b->released.store(true);
    DeliverFromControl(b, kEventButton);
}

// hover_state runs 0 idle, 1 waiting for the timer, 2 hovering. On the first move the function is
// called with 10 and returns the delay in ms, with 400 used when it returns 0 or less. When the
// timer fires, state 1 becomes 2 and the function gets 1. On leave the timer stops and the
// function gets 0 if state was not 0.
void WindowManager::HoverEvent(Entry* b, const platform::Event& e) {
    HoverFn fn;
    {
        std::lock_guard lock(mutex_);
        fn = b->hover;
    }
    if (!fn) return;
    using platform::EventType;
    if (e.type == EventType::MouseMove) {
        if (b->hover_state == 0) {
            int ms = fn(b->id, 10);
            b->hover_state = 1;
            platform::StartTimer(b->handle, kHoverTimer, ms > 0 ? ms : 400);
        }
    } else if (e.type == EventType::Timer) {
        platform::StopTimer(b->handle, kHoverTimer);
        if (b->hover_state == 1) {
            b->hover_state = 2;
            fn(b->id, 1);
        }
    } else if (e.type == EventType::MouseLeave) {
        platform::StopTimer(b->handle, kHoverTimer);
        if (b->hover_state != 0) fn(b->id, 0);
        b->hover_state = 0;
    }
}

void WindowManager::DrawButton(Entry* b, int state) {
    ButtonDrawFn user;
    std::string label;
    int tx, ty;
    {
        // Label, text position and user draw function are copied under mutex_, because
        // SetButtonLabel and others change them from other threads.
        std::lock_guard lock(mutex_);
        user = b->draw;
        label = b->label;
        tx = b->text_x;
        ty = b->text_y;
    }
    // A user draw function replaces all built-in drawing, even for buttons that are not owner
    // drawn.
    if (user) {
        user(b->id, b->handle, state);
        return;
    }
    if (!b->owner_drawn) return;
    // b->paint serialises painting of this button, since DrawButton is reached both from UI events
    // and from setters such as SetChecked.
    std::lock_guard paint(b->paint);
    const platform::Size s = platform::SurfaceSize(b->handle);
    if (s.width <= 0 || s.height <= 0) return;
    // Blending needs a transparency level and the scratch surface made in AddButton; in that case
    // drawing goes to scratch instead of the button.
    const bool blend = b->transparent && b->alpha >= 0 && b->scratch;
    const platform::Handle t = blend ? b->scratch : b->handle;
    const bool disabled = b->disabled || (state & platform::kDrawDisabled);
    const bool hot = (state & platform::kDrawHot) != 0;
    const bool checked = b->checked.load();
    // A push button (not a check box) that has checked set is drawn pushed even when not held
    // down.
    const bool pushed = (state & platform::kDrawPressed) || (checked && !b->checkbox);
    const int w = s.width, h = s.height;
    Color text = disabled ? kGray : kBlack;
    platform::TextStyle style;
    style.background = kNoColor;

    if (b->checkbox) {
        // Classic check box or radio button: the mark at the left, the label after it.
        platform::FillRect(t, {0, 0, w, h}, b->face_color);
        // Vertical offset of the mark, e.g. (20 - 13) / 2 = 3 for a 20-pixel-high box.
        const int my = (h - kMarkSize) / 2;
        if (!b->radio) {
            // The square is white (face colour when disabled) with a gray outer frame and a dark
            // gray inner frame.
            platform::DrawRectangle(t, {0, my, kMarkSize, kMarkSize}, disabled ? b->face_color : kWhite, kGray, 1);
            platform::FrameRect(t, {1, my + 1, kMarkSize - 2, kMarkSize - 2}, kDarkGray, 1);
        }
        if (b->radio) {
            // A round mark: sunken ring, white inside, a dot when checked.
            platform::FillRect(t, {0, my, kMarkSize, kMarkSize}, b->face_color);
            for (int py = 0; py < kMarkSize; ++py) {
                for (int px = 0; px < kMarkSize; ++px) {
                    // dx and dy are distances from the centre pixel in half pixels, so d2 is
                    // compared with 4·r². Pixels beyond radius √42 are skipped; the outer ring
                    // lies between radius 5 and √42, the inner ring between 4 and 5, and the dot
                    // within √5. Example: px 0, py 6 gives dx -12, dy 0, d2 144, which falls in
                    // the outer ring, and px + py < 12 makes it gray.
                    const int dx = 2 * px - (kMarkSize - 1), dy = 2 * py - (kMarkSize - 1);
                    const int d2 = dx * dx + dy * dy;  // in half pixels
                    // The shadow colours go on the upper-left half and the light ones on the
                    // lower-right, which makes the ring look sunken.
                    const bool upper_left = px + py < kMarkSize - 1;
                    Color c;
                    if (d2 > 4 * 42) continue;
                    if (d2 > 4 * 25) c = upper_left ? kGray : kWhite;
                    else if (d2 > 4 * 16) c = upper_left ? kDarkGray : Rgb(227, 227, 227);
                    else if (checked && d2 <= 4 * 5) c = text;
                    else c = disabled ? b->face_color : kWhite;
                    platform::SetPixel(t, px, my + py, c);
                }
            }
        } else if (checked) {
            // Each stroke of the tick is drawn twice, one pixel apart vertically, so it is two
            // pixels thick.
            for (int d : {0, 1}) {
                platform::DrawLine(t, 3, my + 6 + d, 5, my + 8 + d, text);
                platform::DrawLine(t, 5, my + 8 + d, 10, my + 3 + d, text);
            }
        }
        platform::Size ts = platform::MeasureText(b->font, label);
        style.color = text;
        // The label is placed 5 pixels after the mark and centred vertically from a fresh
        // measurement. text_x and text_y are not used for check boxes.
        platform::DrawText(t, kMarkSize + 5, (h - ts.height) / 2, label, b->font, style);
    } else if (b->visual_styles) {
        // The themed push button.
        Color border = Rgb(173, 173, 173), top = Rgb(243, 243, 243), bottom = Rgb(224, 224, 224);
        if (disabled) {
            border = Rgb(191, 191, 191);
            top = bottom = Rgb(244, 244, 244);
            text = Rgb(131, 131, 131);
        } else if (pushed) {
            border = Rgb(0, 84, 153);
            top = bottom = Rgb(204, 228, 247);
        } else if (hot) {
            border = Rgb(0, 120, 215);
            top = bottom = Rgb(229, 241, 251);
        }
        platform::FillGradient(t, {0, 0, w, h}, top, bottom, false);
        platform::FrameRect(t, {0, 0, w, h}, border, 1);
        style.color = text;
        // A recessed label is a white copy with a black copy one pixel up and to the left, drawn
        // last so it sits on top.
        if (b->recessed) {
            style.color = kWhite;
            platform::DrawText(t, tx, ty, label, b->font, style);
            style.color = kBlack;
            platform::DrawText(t, tx - 1, ty - 1, label, b->font, style);
        } else {
            platform::DrawText(t, tx, ty, label, b->font, style);
        }
    } else {
        // The classic bevel of white, gray and dark gray.
        platform::FillRect(t, {0, 0, w, h}, b->face_color);
        // Pushing swaps the light and dark bevel colours and moves the label one pixel down and
        // right.
        const Color outer_lt = pushed ? kDarkGray : kWhite;
        const Color outer_rb = pushed ? kWhite : kDarkGray;
        const Color inner_rb = pushed ? b->face_color : kGray;
        const Color inner_lt = pushed ? kGray : b->face_color;
        platform::DrawLine(t, 0, 0, w - 1, 0, outer_lt);
        platform::DrawLine(t, 0, 0, 0, h - 1, outer_lt);
        platform::DrawLine(t, 0, h - 1, w, h - 1, outer_rb);
        platform::DrawLine(t, w - 1, 0, w - 1, h, outer_rb);
        platform::DrawLine(t, 1, 1, w - 2, 1, inner_lt);
        platform::DrawLine(t, 1, 1, 1, h - 2, inner_lt);
        platform::DrawLine(t, 1, h - 2, w - 1, h - 2, inner_rb);
        platform::DrawLine(t, w - 2, 1, w - 2, h - 1, inner_rb);
        const int off = pushed ? 1 : 0;
        if (b->recessed) {
            style.color = kWhite;
            platform::DrawText(t, tx + off, ty + off, label, b->font, style);
            style.color = kBlack;
            platform::DrawText(t, tx + off - 1, ty + off - 1, label, b->font, style);
        } else {
            style.color = text;
            platform::DrawText(t, tx + off, ty + off, label, b->font, style);
        }
    }
    if (blend) {
        Entry* bg = Lookup(b->background_canvas);
        if (bg) platform::Blit(b->handle, 0, 0, w, h, bg->handle, 0, 0);
        // While hot, the second transparency level is used if one was given. The value is clamped,
        // so e.g. 300 blends at 255.
        const int alpha = (hot && b->alpha_hot >= 0) ? b->alpha_hot : b->alpha;
        platform::AlphaBlit(b->handle, 0, 0, w, h, b->scratch, 0, 0, Clamp(alpha, 0, 255));
    }
}

// "AsThread" makes RunClick run the function on a detached thread; "AsClass" is only stored here.
int WindowManager::SetButtonFunction(WindowId b, ClickFn fn, std::string_view options) {
    return OnLive(b, EntryKind::Button, 0, [&](Entry* e) -> int {
        std::lock_guard lock(mutex_);
        e->click = std::move(fn);
        e->as_thread = HasKeyword(options, "AsThread");
        e->as_class = HasKeyword(options, "AsClass");
        return 1;
    });
}

// Unlike a real press, this does not toggle a check box and delivers no event; it only sets the
// pressed flag and runs the click function.
int WindowManager::PressButton(WindowId b) {
    return OnLive(b, EntryKind::Button, 0, [&](Entry* e) -> int {
        e->pressed.store(true);
        RunClick(e);
        return 1;
    });
}

int WindowManager::WasPressed(WindowId b) {
    return TakeFlag(b, EntryKind::Button, &Entry::pressed);
}

int WindowManager::WasReleased(WindowId b) {
    return TakeFlag(b, EntryKind::Button, &Entry::released);
}

int WindowManager::WasDoubleClicked(WindowId b) {
    return TakeFlag(b, EntryKind::Button, &Entry::double_clicked);
}

// Only the state and its display change; no click function runs and no event is delivered.
int WindowManager::SetChecked(WindowId b, bool checked) {
    return OnLive(b, EntryKind::Button, 0, [&](Entry* e) -> int {
        e->checked.store(checked);
        platform::SetChecked(e->handle, checked);
        if (e->owner_drawn) {
            DrawButton(e, platform::GetDrawState(e->handle));
            platform::Present(e->handle);
        }
        return 1;
    });
}

int WindowManager::IsChecked(WindowId b) {
    return OnLive(b, EntryKind::Button, 0, [](Entry* e) { return e->checked.load() ? 1 : 0; });
}

int WindowManager::ShowButton(WindowId b) {
    return ShowEntry(b, EntryKind::Button, true);
}

int WindowManager::HideButton(WindowId b) {
    return ShowEntry(b, EntryKind::Button, false);
}

int WindowManager::EnableButton(WindowId b, bool enabled) {
    return OnLive(b, EntryKind::Button, 0, [&](Entry* e) -> int {
        // The stored flag is updated so that DrawButton, which reads b->disabled, paints the new
        // state at once.
        e->disabled = !enabled;
        platform::EnableWindow(e->handle, enabled);
        if (e->owner_drawn) {
            DrawButton(e, platform::GetDrawState(e->handle));
            platform::Present(e->handle);
        }
        return 1;
    });
}

int WindowManager::SetButtonLabel(WindowId b, std::string_view label) {
    return OnLive(b, EntryKind::Button, 0, [&](Entry* e) -> int {
        // Labels of 1000 bytes or more are rejected without change.
        if (label.size() >= 1000) return 0;
        const platform::Size ts = platform::MeasureText(e->font, label.empty() ? std::string(" ") : std::string(label));
        const platform::Size size = platform::SurfaceSize(e->handle);
        {
            std::lock_guard lock(mutex_);
            e->label = std::string(label);
            // The label is re-centred in the button's current size. Example: an 80-pixel-wide
            // button with a 50-pixel label gets text_x 15.
            e->text_x = (size.width - (label.empty() ? 0 : ts.width)) / 2;
            e->text_y = (size.height - ts.height) / 2;
        }
        platform::SetControlText(e->handle, std::string(label));
        if (e->owner_drawn) {
            DrawButton(e, platform::GetDrawState(e->handle));
            platform::Present(e->handle);
        }
        return 1;
    });
}

std::string WindowManager::GetButtonLabel(WindowId b) {
    return OnLive(b, EntryKind::Button, std::string(), [&](Entry* e) -> std::string {
        std::lock_guard lock(mutex_);
        return e->label;
    });
}

int WindowManager::SetDoubleClick(WindowId b, std::string_view options) {
    return OnLive(b, EntryKind::Button, 0, [&](Entry* e) -> int {
        // "-doubleclick" is tested first, so it wins when both appear. Without either keyword
        // nothing changes and 0 is returned.
        if (HasKeyword(options, "-doubleclick")) return platform::SetDoubleClickReports(e->handle, false) ? 1 : 0;
        if (HasKeyword(options, "doubleclick")) return platform::SetDoubleClickReports(e->handle, true) ? 1 : 0;
        return 0;
    });
}

int WindowManager::SetHoverFunction(WindowId b, HoverFn fn) {
    return OnLive(b, EntryKind::Button, 0, [&](Entry* e) -> int {
        const bool on = static_cast<bool>(fn);
        {
            std::lock_guard lock(mutex_);
            e->hover = std::move(fn);
        }
        // Hover needs moves without a button held.
        if (on) platform::SetMouseTracking(e->handle, true);
        return 1;
    });
}

// Works for any live control kind, not only buttons.
int WindowManager::SetControlTip(WindowId control, const std::string& text) {
    Entry* e = LiveControl(control);
    return e && platform::SetToolTip(e->handle, text) ? 1 : 0;
}

bool WindowManager::IsOwnerDrawn(WindowId b) {
    return OnLive(b, EntryKind::Button, false, [](Entry* e) { return e->owner_drawn; });
}

bool WindowManager::UsesVisualStyles(WindowId b) {
    return OnLive(b, EntryKind::Button, false, [](Entry* e) { return e->visual_styles; });
}

// ---------------------------------------------------------------------------
// Sliders and scroll bars

void WindowManager::OnScroll(Entry* c, const platform::Event& e) {
    using platform::ScrollAction;
    const bool vertical_bar = c->kind == EntryKind::ScrollBar && c->vertical;
    const int lo = c->minimum.load(), hi = c->maximum.load();
    // A page step uses the page size only for vertical scroll bars (at least 1, so page 0 steps by
    // 1). Sliders and horizontal bars step by 10.
    const int step = vertical_bar ? std::max(1, c->page.load()) : 10;
    int pos = c->position.load();
    switch (e.action) {
    case ScrollAction::LineUp: pos -= 1; break;
    case ScrollAction::LineDown: pos += 1; break;
    case ScrollAction::PageUp: pos -= step; break;
    case ScrollAction::PageDown: pos += step; break;
    // The end of a drag only raises the flag read by WasEndOfScroll; the position stays as it was.
    case ScrollAction::EndScroll: c->end_of_scroll.store(true); break;
    case ScrollAction::Bottom:
        if (vertical_bar) pos = hi;  // the right end of a horizontal bar is ignored
        break;
    // Top sends a vertical scroll bar to its minimum. Every other control takes the value carried
    // by the event, as thumb moves do.
    case ScrollAction::Top: pos = vertical_bar ? lo : e.value; break;
    default: pos = e.value; break;
    }
    // Example: range 0–100, page 10, position 45 and PageDown give 55; PageUp at 5 gives -5,
    // clamped to 0.
    pos = Clamp(pos, lo, std::max(lo, hi));
    c->position.store(pos);
    // The platform position is set only when it differs from the clamped value.
    if (platform::GetPosition(c->handle) != pos) platform::SetPosition(c->handle, pos);
    // Only scroll bars call a scroll function; sliders just store the position and deliver the
    // event.
    if (c->kind == EntryKind::ScrollBar) {
        ScrollFn fn;
        {
            std::lock_guard lock(mutex_);
            fn = c->scroll_fn;
        }
        if (fn) fn(c->id, pos);
    }
    DeliverFromControl(c, kEventScroll);
}

int WindowManager::GetSliderPosition(WindowId s) {
    return OnLive(s, EntryKind::Slider, 0, [](Entry* e) -> int { return e->position.load(); });
}

int WindowManager::SetSliderRange(WindowId s, int minimum, int maximum) {
    return SetRangeOf(s, EntryKind::Slider, minimum, maximum);
}

int WindowManager::SetSliderPosition(WindowId s, int position) {
    return SetPositionOf(s, EntryKind::Slider, position);
}

int WindowManager::ShowSlider(WindowId s, bool show) {
    return ShowEntry(s, EntryKind::Slider, show);
}

int WindowManager::GetScrollPosition(WindowId s) {
    return OnLive(s, EntryKind::ScrollBar, 0, [](Entry* e) -> int { return e->position.load(); });
}

int WindowManager::SetScrollRange(WindowId s, int minimum, int maximum) {
    return SetRangeOf(s, EntryKind::ScrollBar, minimum, maximum);
}

int WindowManager::SetScrollPosition(WindowId s, int position) {
    return SetPositionOf(s, EntryKind::ScrollBar, position);
}

int WindowManager::SetScrollPage(WindowId s, int page) {
    return OnLive(s, EntryKind::ScrollBar, 0, [&](Entry* e) -> int {
        if (page < 0) return 0;
        e->page.store(page);
        return platform::SetPageSize(e->handle, page) ? 1 : 0;
    });
}

int WindowManager::SetScrollFunction(WindowId s, ScrollFn fn) {
    return OnLive(s, EntryKind::ScrollBar, 0, [&](Entry* e) -> int {
        std::lock_guard lock(mutex_);
        e->scroll_fn = std::move(fn);
        return 1;
    });
}

// Written out instead of using OnLive because both sliders and scroll bars are accepted here.
int WindowManager::WasEndOfScroll(WindowId s) {
    Entry* e = Lookup(s);
    if (!e || !e->alive.load() || (e->kind != EntryKind::ScrollBar && e->kind != EntryKind::Slider)) return 0;
    return e->end_of_scroll.exchange(false) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// List and combo boxes

int WindowManager::AddListItem(WindowId l, std::string_view text, std::string_view attached) {
    return AddItemTo(l, EntryKind::ListBox, text, attached);
}

int WindowManager::ClearList(WindowId l) {
    return OnLive(l, EntryKind::ListBox, 0, [&](Entry* e) -> int {
        {
            std::lock_guard lock(mutex_);
            e->items.clear();
        }
        // selection_made is not cleared, so a selection made before the clear can still be
        // reported once.
        e->selection.store(-1);
        return platform::ClearItems(e->handle) ? 1 : 0;
    });
}

int WindowManager::SetListSelection(WindowId l, int index) {
    return SelectItem(l, EntryKind::ListBox, index);
}

int WindowManager::GetListSelection(WindowId l) {
    return TakeSelection(l, EntryKind::ListBox);
}

int WindowManager::HasListSelection(WindowId l) {
    return TakeFlag(l, EntryKind::ListBox, &Entry::selection_made);
}

int WindowManager::WasListDoubleClicked(WindowId l) {
    return TakeFlag(l, EntryKind::ListBox, &Entry::list_double);
}

int WindowManager::ShowList(WindowId l) {
    return ShowEntry(l, EntryKind::ListBox, true);
}

int WindowManager::HideList(WindowId l) {
    return ShowEntry(l, EntryKind::ListBox, false);
}

int WindowManager::SetAttachedTextWindow(WindowId l, WindowId text_window) {
    return OnLive(l, EntryKind::ListBox, 0, [&](Entry* e) -> int {
        // 0 detaches the text window; any other id must be a live surface, or nothing changes.
        if (text_window != 0 && !LiveSurface(text_window)) return 0;
        e->attached_window.store(text_window);
        return 1;
    });
}

int WindowManager::ListItemCount(WindowId l) {
    return OnLive(l, EntryKind::ListBox, 0, [&](Entry* e) -> int {
        std::lock_guard lock(mutex_);
        // Counts the stored items, which AddItemTo appends only after the platform add succeeds.
        return int(e->items.size());
    });
}

int WindowManager::AddComboItem(WindowId c, std::string_view text) {
    return AddItemTo(c, EntryKind::ComboBox, text, {});
}

int WindowManager::SetComboSelection(WindowId c, int index) {
    return SelectItem(c, EntryKind::ComboBox, index);
}

int WindowManager::GetComboSelection(WindowId c) {
    return TakeSelection(c, EntryKind::ComboBox);
}

int WindowManager::HasComboSelection(WindowId c) {
    return TakeFlag(c, EntryKind::ComboBox, &Entry::selection_made);
}

int WindowManager::ShowCombo(WindowId c) {
    return ShowEntry(c, EntryKind::ComboBox, true);
}

int WindowManager::HideCombo(WindowId c) {
    return ShowEntry(c, EntryKind::ComboBox, false);
}

// ---------------------------------------------------------------------------
// Edit boxes

int WindowManager::SetEditText(WindowId e, std::string_view text) {
    return OnLive(e, EntryKind::EditBox, 0, [&](Entry* en) -> int {
        return platform::SetControlText(en->handle, std::string(text)) ? 1 : 0;
    });
}

std::string WindowManager::GetEditText(WindowId e) {
    return OnLive(e, EntryKind::EditBox, std::string(), [&](Entry* en) -> std::string {
        // The text is read from the platform control each time, and a copy is kept in text_buffer
        // under mutex_.
        std::string text = platform::GetControlText(en->handle);
        std::lock_guard lock(mutex_);
        en->text_buffer = text;
        return text;
    });
}

int WindowManager::GetEditText(WindowId e, char* buffer, int size) {
    // size counts the terminator. buffer[0] is cleared before the live check, so a dead id still
    // leaves an empty string. Example: "hello" with size 4 gives "hel" and returns 3.
    if (!buffer || size <= 0) return 0;
    buffer[0] = 0;
    if (!Live(e, EntryKind::EditBox)) return 0;
    std::string text = GetEditText(e);
    int n = std::min(int(text.size()), size - 1);
    std::copy_n(text.data(), n, buffer);
    buffer[n] = 0;
    return n;
}

int WindowManager::WasEditChanged(WindowId e) {
    return TakeFlag(e, EntryKind::EditBox, &Entry::edit_changed);
}

int WindowManager::ShowEdit(WindowId e) {
    return ShowEntry(e, EntryKind::EditBox, true);
}

int WindowManager::HideEdit(WindowId e) {
    return ShowEntry(e, EntryKind::EditBox, false);
}

platform::Handle WindowManager::GetEditHandle(WindowId e) {
    return OnLive(e, EntryKind::EditBox, platform::Handle(0), [](Entry* en) { return en->handle; });
}

int WindowManager::SetEditFunctions(WindowId e, EditChangeFn change, CharFilterFn filter) {
    return OnLive(e, EntryKind::EditBox, 0, [&](Entry* en) -> int {
        // Both functions are replaced together; an empty function clears that role. The character
        // filter set up in AddEditBox picks up the new filter on the next character.
        std::lock_guard lock(mutex_);
        en->change_fn = std::move(change);
        en->filter_fn = std::move(filter);
        return 1;
    });
}

// ---------------------------------------------------------------------------
// Control events, on the UI thread

bool WindowManager::OnControlEvent(Entry* win, Entry* c, const platform::Event& e) {
    using platform::EventType;
    using platform::Notify;
    // Returns true only for a button draw request, keys forwarded from a button, and an edit box's
    // Escape when its change function answers nonzero.
    switch (c->kind) {
    case EntryKind::Cell: {
        CellFn fn;
        {
            std::lock_guard lock(mutex_);
            fn = c->cell_fn;
        }
        if (!fn) return false;
        // A negative code from the cell function means no event is delivered.
        int code = fn(c->id, e);
        if (code >= 0) DeliverFromControl(c, code);
        return false;
    }
    case EntryKind::Button:
        if (e.type == EventType::Notify) {
            switch (e.notify) {
            case Notify::ButtonDown:
                // down_since_click separates mouse clicks, which send ButtonDown first, from
                // keyboard clicks, which send only ButtonClicked.
                c->down_since_click = true;
                OnButtonDown(c);
                break;
            case Notify::ButtonUp:
                OnButtonUp(c);
                break;
            // Example: a mouse click sends down, up, then clicked; clicked sees the flag, does
            // nothing, and clears it. A keyboard click sends only clicked, so the down and up are
            // made up here.
            case Notify::ButtonClicked:
                // A click by keyboard comes without a press of its own.
                if (!c->down_since_click) {
                    OnButtonDown(c);
                    OnButtonUp(c);
                }
                c->down_since_click = false;
                break;
            case Notify::ButtonDoubleClick:
                c->double_clicked.store(true);
                DeliverFromControl(c, kEventButton);
                break;
            default:
                break;
            }
            return false;
        }
        if (e.type == EventType::DrawRequest) {
            DrawButton(c, e.state);
            return true;
        }
        // MouseMove and MouseLeave always go to HoverEvent; a Timer goes there only with the hover
        // timer's id.
        if (e.type == EventType::MouseMove || e.type == EventType::MouseLeave ||
            (e.type == EventType::Timer && e.command == kHoverTimer)) {
            HoverEvent(c, e);
            return false;
        }
        if (e.type == EventType::KeyDown || e.type == EventType::KeyUp || e.type == EventType::Char) {
            // Keys typed on a button belong to the keyboard window.
            Entry* kb = Live(keyboard_window_.load(), EntryKind::Window);
            if (!kb) return false;
            platform::Event k = e;
            k.handle = k.source = kb->handle;
            OnWindowEvent(kb, k);
            return true;
        }
        return false;
    case EntryKind::Slider:
    case EntryKind::ScrollBar:
        if (e.type == EventType::Notify && e.notify == Notify::Scroll) OnScroll(c, e);
        return false;
    case EntryKind::ListBox:
        // Both a change and a double click store the selection and set selection_made. Only a
        // double click sets list_double, and only a single change refreshes the attached text
        // window.
        if (e.type == EventType::Notify &&
            (e.notify == Notify::ListSelChange || e.notify == Notify::ListDoubleClick)) {
            c->selection.store(e.value);
            c->selection_made.store(true);
            if (e.notify == Notify::ListDoubleClick) {
                c->list_double.store(true);
            } else if (WindowId tw = c->attached_window.load()) {
                std::string attached;
                {
                    std::lock_guard lock(mutex_);
                    // The index from the event is bounds-checked against the stored items; out of
                    // range, the attached text stays empty.
                    if (e.value >= 0 && size_t(e.value) < c->items.size()) attached = c->items[size_t(e.value)].attached;
                }
                Color bg = kNoColor;
                if (Entry* t = LiveSurface(tw)) {
                    std::lock_guard lock(t->win->draw);
                    bg = t->win->background;
                }
                // The attached window is redrawn only when its background is a real colour;
                // otherwise it is left untouched.
                if (platform::IsColor(bg)) {
                    ClearWindow(tw, bg);
                    DrawRichText(tw, attached + "\n");
                }
            }
            DeliverFromControl(c, kEventListBox);
        }
        return false;
    case EntryKind::ComboBox:
        if (e.type == EventType::Notify && e.notify == Notify::ComboSelChange) {
            c->selection.store(e.value);
            c->selection_made.store(true);
            DeliverFromControl(c, kEventListBox);
        }
        return false;
    case EntryKind::EditBox: {
        EditChangeFn fn;
        {
            std::lock_guard lock(mutex_);
            fn = c->change_fn;
        }
        // The change function gets 0 for a text change and the key code for Delete or Escape
        // key-ups. Only its answer for Escape is returned.
        if (e.type == EventType::Notify && e.notify == Notify::EditChange) {
            c->edit_changed.store(true);
            if (fn) fn(c->id, 0);
        } else if (e.type == EventType::KeyUp && e.key == platform::key::Delete) {
            if (fn) fn(c->id, platform::key::Delete);
        } else if (e.type == EventType::KeyUp && e.key == platform::key::Escape) {
            if (fn) return fn(c->id, platform::key::Escape) != 0;
        }
        return false;
    }
    default:
        return false;
    }
    (void)win;
}

// ---------------------------------------------------------------------------
// Panel builders

int WindowManager::BuildPanelWindow(WindowId* slot, WindowId parent, int x, int y, int width, int height,
                                    std::string_view title, std::string_view options, int flags) {
    // *slot holds the panel's window id. It is created on the first call or when the stored id is
    // no longer a live window; otherwise it is reused and only moved and shown or hidden. The
    // title is set on every call.
    if (!slot) return 0;
    if (*slot == 0 || !Live(*slot, EntryKind::Window)) {
        WindowId id = OpenWindow(parent, x, y, width, height, title, options);
        if (!id) return 0;
        // A new panel is set up with auto-present off, a light gray background, black text on a
        // clear text background, and the default font.
        SetAutoPresent(id, false);
        ClearWindow(id, Rgb(240, 240, 240));
        SetBackgroundMode(id, true);
        SetColors(id, Rgb(0, 0, 0), kNoColor);
        SetFont(id, "ProgramDefault");
        if (flags & kPanelHidden) HideWindowById(id);
        *slot = id;
    } else {
        // kPanelKeepPosition leaves a reused panel where it is.
        if (!(flags & kPanelKeepPosition)) MoveWindowTo(*slot, x, y);
        if (flags & kPanelHidden) HideWindowById(*slot);
        else ShowWindowById(*slot);
    }
    SetWindowTitle(*slot, title);
    return *slot;
}

int WindowManager::BuildPanelButton(WindowId* slot, WindowId parent, int x, int y, int width, int height,
                                    std::string_view label, std::string_view options, int flags) {
    if (!slot) return 0;
    std::string opts(options);
    // Check boxes are forced to "oldstyle", so AddButton makes them owner drawn.
    if (HasKeyword(opts, "checkbox")) opts += " oldstyle";
    if (*slot == 0 || !Live(*slot, EntryKind::Button)) {
        WindowId id = AddButton(parent, x, y, width, height, label, opts);
        if (!id) return 0;
        if (flags & kPanelHidden) HideButton(id);
        *slot = id;
    } else {
        if (!(flags & kPanelKeepPosition)) {
            Entry* e = Lookup(*slot);
            // A reused button keeps its current size; only x and y come from the arguments.
            platform::Rect r = platform::GetWindowRect(e->handle);
            MoveControl(*slot, x, y, r.width, r.height);
        }
        if (flags & kPanelHidden) HideButton(*slot);
        else ShowButton(*slot);
    }
    // The label is applied again on every call, so a reused button shows the new text, re-centred.
    SetButtonLabel(*slot, label);
    return *slot;
}

int WindowManager::BuildPanelSlider(WindowId* slot, WindowId parent, int x, int y, int width, int height,
                                    int flags) {
    if (!slot) return 0;
    if (*slot == 0 || !Live(*slot, EntryKind::Slider)) {
        // Panel sliders are always horizontal.
        WindowId id = AddSlider(parent, x, y, width, height, "horz");
        if (!id) return 0;
        *slot = id;
    } else if (!(flags & kPanelKeepPosition)) {
        // Unlike panel buttons, a reused slider also takes the new width and height.
        MoveControl(*slot, x, y, width, height);
    }
    // Visibility follows kPanelHidden on every call, for new and reused sliders alike.
    ShowSlider(*slot, !(flags & kPanelHidden));
    return *slot;
}

}  // namespace pv::ui
