// Themed drop-down lists.
#include "ui/themed_widget_state.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <mutex>

namespace pv::ui {

using platform::Rgb;
using namespace widget_draw;

// ---------------------------------------------------------------------------
// Drop-down lists

struct ThemedList::ListState {
    // Shared by the list object and its two callbacks, which hold their own shared_ptr, so it
    // lives as long as any of them; m guards every field below.
    std::mutex m;
    WindowManager* wm = nullptr;
    // The button's own widget state, so choosing an entry can set the button text under that
    // state's lock.
    std::shared_ptr<WidgetState> button;
    WindowId button_id = 0;
    WindowId parent = 0;
    WindowId window = 0;
    std::string name;
    std::vector<std::string> entries;
    // current is -1 while there are no entries; hot is the highlighted row, -1 for none.
    int current = -1;
    int hot = -1;
    int item_height = 16;
    int offset = 0;        // list x relative to the button
    int extra_width = 0;   // list width relative to the button
    int text_offset = 0;
    bool copy_text = true;
    bool open = false;
    bool changed = false;
    int x = 0, y = 0, button_width = 0;
    FontId font = 0;
    Color text = Rgb(0, 0, 0), text_high = Rgb(255, 255, 255);
    Color background = Rgb(255, 255, 255), background_high = Rgb(0, 0, 128);

    // Under m.
    platform::Rect Rect() const {
        // Adds two pixels of border above and below the rows, with a width of at least 8. The list
        // opens upward, its bottom 9 pixels below the button's y, and its top is kept at 0 or
        // more. For example, 5 entries of 16 at y = 200 give h = 84 and a top at 125.
        const int h = int(entries.size()) * item_height + 4;
        const int w = std::max(8, button_width + extra_width);
        return {x + offset, std::max(0, y - h + 9), w, h};
    }
};

namespace {

void DrawListNow(ThemedList::ListState* ls);

}  // namespace

ThemedList::ThemedList(WindowManager& wm) : ThemedWidget(wm), ls_(std::make_shared<ListState>()) {
    ls_->wm = &wm;
    ls_->button = st_;
}

ThemedList::~ThemedList() {
    // The button first, so that no click reaches a list being taken apart.
    if (id_) wm_.DestroyControl(id_);
    id_ = 0;
    // The list window goes after the button; callbacks still holding the shared state keep it
    // alive.
    if (list_window_) wm_.DestroyWindowById(list_window_);
}

namespace {

void RepaintButton(ThemedList::ListState& ls) {
    // Called without ls.m held.
    WindowManager& wm = *ls.wm;
    const platform::Handle h = wm.GetWindowHandle(ls.button_id);
    if (!h) return;
    DrawWidgetNow(*ls.button, h, platform::GetDrawState(h), false);
    platform::Present(h);
}

// Draws the whole list under the state's lock: the background, the hot row inset by 2 pixels, each
// entry at x 6, and a 1-pixel dark frame. Each entry is centred in its row by the height of "gH"
// plus the text offset. With rows of 16 and text 12 high, entry 1 starts at y 18 and its text at
// 20 plus the offset.
void DrawListNow(ThemedList::ListState* ls) {
    WindowManager& wm = *ls->wm;
    const platform::Handle h = wm.GetWindowHandle(ls->window);
    if (!h) return;
    std::lock_guard lock(ls->m);
    const platform::Rect r = ls->Rect();
    platform::FillRect(h, {0, 0, r.width, r.height}, ls->background);
    const platform::Size ts = platform::MeasureText(ls->font, "gH");
    for (size_t i = 0; i < ls->entries.size(); ++i) {
        const int iy = 2 + int(i) * ls->item_height;
        const bool hot = int(i) == ls->hot;
        if (hot) platform::FillRect(h, {2, iy, r.width - 4, ls->item_height}, ls->background_high);
        platform::DrawText(h, 6, iy + (ls->item_height - ts.height) / 2 + ls->text_offset, ls->entries[i], ls->font,
                           Transparent(hot ? ls->text_high : ls->text));
    }
    platform::FrameRect(h, {0, 0, r.width, r.height}, Rgb(64, 64, 64), 1);
    platform::Present(h);
}

// An empty list never opens, and each open or close puts the highlight back on the current entry.
// The rectangle is taken under the lock and used after the lock is released.
void ShowList(ThemedList::ListState* ls, bool open) {
    WindowManager& wm = *ls->wm;
    platform::Rect r;
    {
        std::lock_guard lock(ls->m);
        if (ls->entries.empty()) open = false;
        ls->open = open;
        ls->hot = ls->current;
        r = ls->Rect();
    }
    const platform::Handle h = wm.GetWindowHandle(ls->window);
    if (!h) return;
    if (!open) {
        platform::ShowWindow(h, false);
        return;
    }
    platform::SetWindowRect(h, r);
    DrawListNow(ls);
    // Re-attaching to the same parent puts the list above every other control.
    platform::SetParentWindow(h, wm.GetWindowHandle(ls->parent), r.x, r.y);
    platform::ShowWindow(h, true);
    platform::Present(h);
}

// Out-of-range indexes are ignored and leave the list as it is. Otherwise the entry becomes
// current and the changed flag is set for WasListChanged. The list then closes and, when copying
// is on, the button text is replaced. Finally the parent gets the list event, then the name event
// when the list has a name.
void Choose(ThemedList::ListState* ls, int index) {
    std::string text;
    bool copy;
    {
        std::lock_guard lock(ls->m);
        if (index < 0 || size_t(index) >= ls->entries.size()) return;
        ls->current = index;
        ls->changed = true;
        copy = ls->copy_text;
        text = ls->entries[size_t(index)];
    }
    ShowList(ls, false);
    // The list lock is released before the button's lock is taken; the two are never held together
    // here.
    if (copy) {
        {
            std::lock_guard lock(ls->button->m);
            ls->button->text = text;
        }
        RepaintButton(*ls);
    }
    ls->wm->DeliverEvent(kEventListBox, ls->parent);
    if (!ls->name.empty()) ls->wm->DeliverEvent(kEventControlName, ls->parent, ls->name);
}

}  // namespace

bool ThemedList::CreateList(WindowId parent, const Theme& theme, int style, int x, int y, int width, bool hidden,
                            bool copy_text, std::string_view name) {
    if (id_) return false;
    // The style is set first because it gives the button its pictures, and the button height comes
    // from the combo button pictures.
    SetListStyle(theme, style);
    {
        std::lock_guard lock(st_->m);
        st_->text_left = true;
    }
    const int h = std::max(1, theme.combo_button.height());
    if (!Create(parent, WidgetKind::DropDown, x, y, width, h, hidden, false, false, name)) return false;
    // The list window starts hidden and 4 high; ShowList sizes it to Rect on each open.
    list_window_ = wm_.OpenWindow(parent, x, y, std::max(8, width), 4, "", "notitle hidden");
    {
        std::lock_guard lock(ls_->m);
        ls_->button_id = id_;
        ls_->parent = parent;
        ls_->window = list_window_;
        ls_->name = std::string(name);
        ls_->copy_text = copy_text;
        ls_->x = x;
        ls_->y = y;
        ls_->button_width = width;
    }
    std::shared_ptr<ListState> ls = ls_;
    wm_.SetButtonFunction(id_, [ls](WindowId) {
        bool open;
        {
            std::lock_guard lock(ls->m);
            open = ls->open;
        }
        ShowList(ls.get(), !open);
    });
    if (list_window_) {
        wm_.SetAutoPresent(list_window_, false);
        wm_.SetMessageHook(list_window_, [ls](WindowId, const platform::Event& e) -> int {
            using platform::EventType;
            if (e.type == EventType::MouseMove || e.type == EventType::MouseDown) {
                int index;
                bool changed;
                {
                    std::lock_guard lock(ls->m);
                    // Rows start 2 pixels down, so with rows of 16, y 2 to 17 is row 0 and y 34 is
                    // row 2. A pointer above the rows or past the last entry gives -1.
                    index = (e.y - 2) >= 0 ? (e.y - 2) / std::max(1, ls->item_height) : -1;
                    if (index >= int(ls->entries.size())) index = -1;
                    changed = index != ls->hot;
                    ls->hot = index;
                }
                // A press on a row chooses it, and a press elsewhere leaves the list open. A move
                // redraws only when the highlighted row changed.
                if (e.type == EventType::MouseDown) {
                    if (index >= 0) Choose(ls.get(), index);
                } else if (changed) {
                    DrawListNow(ls.get());
                }
                return 1;
            }
            // Releases and double clicks are answered with 1 like the handled events; all other
            // events get -1.
            if (e.type == EventType::MouseUp || e.type == EventType::MouseDoubleClick) return 1;
            return -1;
        });
    }
    // Returns false when the list window could not be opened, although the button has been created
    // by then.
    return list_window_ != 0;
}

void ThemedList::SetListStyle(const Theme& theme, int style) {
    // Out-of-range styles are clamped to 0 ... 7.
    style = std::clamp(style, 0, kComboStyleCount - 1);
    const ComboBoxTheme& c = theme.combo_styles[size_t(style)];
    const FontId button_font = ThemeFont(wm_, c.button_font, 0);
    const FontId font = ThemeFont(wm_, c.font, button_font);
    SetThreePart(*st_, theme.combo_button);
    {
        std::lock_guard lock(st_->m);
        st_->font = button_font;
        st_->text_color = st_->high_color = c.button_text;
    }
    {
        std::lock_guard lock(ls_->m);
        ls_->font = font;
        ls_->text = c.text;
        ls_->text_high = c.text_high;
        ls_->background = c.background;
        ls_->background_high = c.background_high;
        ls_->offset = c.adjust_start_x;
        ls_->extra_width = c.adjust_window_width;
        ls_->text_offset = c.vertical_text_offset;
        const int th = platform::MeasureText(font, "gH").height;
        // Rows are the measured "gH" height plus the style's leading, at least 1; text 13 high
        // with leading 3 gives rows of 16.
        ls_->item_height = std::max(1, th + c.text_leading);
    }
    Repaint();
}

void ThemedList::AddListEntry(std::string_view text) {
    bool first;
    // Entries are cut to 263 characters. The first entry added becomes current and, when copying
    // is on, the button text.
    std::string t(text.substr(0, std::min<size_t>(text.size(), 263)));
    {
        std::lock_guard lock(ls_->m);
        ls_->entries.push_back(t);
        first = ls_->entries.size() == 1;
        if (first) ls_->current = 0;
    }
    PlaceList();
    if (first && ls_->copy_text) {
        {
            std::lock_guard lock(st_->m);
            st_->text = t;
        }
        Repaint();
    }
}

// Unlike ChooseEntry, this neither sets the changed flag nor sends events; with copying off, only
// the current index changes.
bool ThemedList::SelectListEntry(int index) {
    std::string t;
    {
        std::lock_guard lock(ls_->m);
        if (index < 0 || size_t(index) >= ls_->entries.size()) return false;
        ls_->current = index;
        if (!ls_->copy_text) return true;
        t = ls_->entries[size_t(index)];
    }
    {
        std::lock_guard lock(st_->m);
        st_->text = t;
    }
    Repaint();
    return true;
}

int ThemedList::GetListEntry() const {
    std::lock_guard lock(ls_->m);
    return ls_->current;
}

std::string ThemedList::GetListEntryText(int index) const {
    std::lock_guard lock(ls_->m);
    if (index < 0 || size_t(index) >= ls_->entries.size()) return {};
    return ls_->entries[size_t(index)];
}

int ThemedList::ListEntryCount() const {
    std::lock_guard lock(ls_->m);
    return int(ls_->entries.size());
}

bool ThemedList::WasListChanged() {
    std::lock_guard lock(ls_->m);
    return std::exchange(ls_->changed, false);
}

void ThemedList::OpenList() { ShowList(ls_.get(), true); }

bool ThemedList::IsListOpen() const {
    std::lock_guard lock(ls_->m);
    return ls_->open;
}

void ThemedList::HideListWindow() { ShowList(ls_.get(), false); }

// Only the entries are dropped; the button keeps its text.
void ThemedList::CloseList() {
    ShowList(ls_.get(), false);
    std::lock_guard lock(ls_->m);
    ls_->entries.clear();
    ls_->current = -1;
    ls_->hot = -1;
}

void ThemedList::PlaceList() {
    platform::Rect r;
    bool open;
    {
        std::lock_guard lock(ls_->m);
        r = ls_->Rect();
        open = ls_->open;
    }
    if (const platform::Handle h = wm_.GetWindowHandle(list_window_)) {
        platform::SetWindowRect(h, r);
        // A closed list is only resized; it is redrawn when it next opens.
        if (open) DrawListNow(ls_.get());
    }
}

void ThemedList::MoveList(int x, int y) {
    ThemedWidget::MoveWidget(x, y);
    {
        std::lock_guard lock(ls_->m);
        ls_->x = x;
        ls_->y = y;
        // The button width is read back from the widget after the move.
        ls_->button_width = width();
    }
    PlaceList();
}

void ThemedList::HideWidget() {
    // The list closes before the button hides, so no open list stays on screen.
    HideListWindow();
    ThemedWidget::HideWidget();
}

int ThemedList::ItemHeight() const {
    std::lock_guard lock(ls_->m);
    return ls_->item_height;
}

void ThemedList::SetItemHeight(int height) {
    {
        std::lock_guard lock(ls_->m);
        ls_->item_height = std::max(1, height);
    }
    PlaceList();
}

platform::Rect ThemedList::ListRect() const {
    std::lock_guard lock(ls_->m);
    return ls_->Rect();
}

// Behaves as a click on the entry: the list closes and the events are sent.
void ThemedList::ChooseEntry(int index) { Choose(ls_.get(), index); }

void ThemedList::DrawList() { DrawListNow(ls_.get()); }
}  // namespace pv::ui
