/*
 * Builds and drives the frame shared by function panels: the constructor opens the window and
 * fills `common_` with the shared block, `Layout` draws the plate, the function's tables and that
 * block, `Show` makes it visible and starts the poll timer, and the caller then alternates `Wait`
 * and `Poll` until Done, Cancel or a dead window. `view_` is kept in step with the three view
 * radio buttons and read by `ShowView`. `PictureCell` keeps a bitmap in state shared with its draw
 * callback, and `DrawHistogramPlot` makes such bitmaps.
 */
#include "app/panels/function_panel.h"

#include <algorithm>

#include "app/state/settings.h"
#include "platform/qt/platform_draw.h"
#include "platform/qt/platform.h"
#include "platform/qt/platform_modal.h"

namespace pv::app {

using ui::LayoutRecord;
using platform::Rgb;

namespace {

constexpr int kPollTimer = 7;
constexpr int kHelpCommand = 2551;
constexpr int kHelpIndexPopup = 165;
constexpr int kViewRadioStyle = 15;
constexpr int kCheckStyle = 5;
constexpr int kKeyEscape = 27;
constexpr int kKeyEnter = 13;

}  // namespace

// The caller's flags are kept; the own-font flag is always added so the small label font and the
// panel label colours apply.
ui::LayoutRecord PanelCheckBox(int x, int y, int style, std::string label, int flags) {
    return ui::LayoutCheckBox(x, y, style, std::move(label), flags | ui::kLayoutOwnFont, "ProgramDefaultSmall",
                              kPanelLabel, kPanelLabelHigh);
}

FunctionPanel::FunctionPanel(PanelHost& host, std::string caption, std::string plate, int tips_popup,
                             int instructions_popup, const Shape& shape)
    : host_(host), plate_(std::move(plate)), tips_popup_(tips_popup), instructions_popup_(instructions_popup) {
    ui::WindowManager& wm = host_.wm;
    const ImageArea& a = host_.area;
    width_ = shape.width;
    // A height of 0 or less takes the column beside the picture, but never less than 560; e.g.
    // usable_height 900 and top_band 40 give 900 - 40 - 8 = 852.
    height_ = shape.height > 0 ? shape.height : std::max(560, a.usable_height - a.top_band - 8);
    // Panels take the left column of the main window; the picture's area
    // leaves it free (and makes room for a wider panel).
    host_.doc.ReservePanelColumn(4 + width_ + 8);
    // A floating panel sits 4 pixels inside the main window's client area, just under the file
    // band, and has a caption.
    if (shape.floating) {
        const int x = a.client_left + 4;
        const int y = a.client_top + a.top_band + 4;
        window_ = wm.OpenWindow(host_.main_window, x, y, width_, height_, caption,
                                "nosysmenu innersize toolwindow xocaption hidden noclose name=" + plate_ + "Panel");
    } else {
        // A child of the main window: placed in its client area, under the
        // band that names the file.
        const int x = 4;
        const int y = a.top_band + 4;
        window_ = wm.OpenWindow(host_.main_window, x, y, width_, height_, caption,
                                "notitle hidden hide toolwindow innersize noborder name=" + plate_ + "Panel");
        // A borderless window opens at 0, 0: under the band it goes.
        if (window_) wm.MoveWindowTo(window_, x, y);
    }
    // When the window could not be opened `common_` stays empty, so `CommonWidget` returns null
    // and `Layout` and `Show` do nothing.
    if (!window_) return;
    wm.SetKeyTarget(window_);  // Escape and Enter reach the panel from every window
    // Auto-present is off, so drawing shows only at the explicit `Present` calls in `Layout` and
    // `Show`.
    wm.SetAutoPresent(window_, false);
    // Clicks and drags on the picture wake the panel's waits.
    if (host_.doc.ImageWindow()) wm.SetEventOwner(window_, host_.doc.ImageWindow());

    const int h = height_, w = width_;
    // Unset positions count up from the bottom; e.g. height 560 puts the views at 402, the options
    // at 474 and the buttons at 516.
    const int views = shape.views_y >= 0 ? shape.views_y : h - 158;
    const int options = shape.options_y >= 0 ? shape.options_y : h - 86;
    const int buttons = shape.buttons_y >= 0 ? shape.buttons_y : h - 44;
    // Three equal columns with 20 pixels of margin; the default width 254 gives 78 pixels each.
    const int third = (w - 20) / 3;
    const ui::Color title = Rgb(230, 236, 248);
    // The order of these records must match the CommonRecord enum, which `Poll`, `Layout` and
    // `CommonWidget` index by; `LayoutEnd` terminates the table.
    common_ = {
        ui::LayoutGroup2(0.6, 6, views, w - 12, 62, false, "Image Views", title, 0),
        ui::Named(PanelCheckBox(14, views + 30, kViewRadioStyle, "Working"), plate_ + "Working"),
        ui::Named(PanelCheckBox(14 + third, views + 30, kViewRadioStyle, "Original"), plate_ + "Original"),
        ui::Named(PanelCheckBox(14 + 2 * third, views + 30, kViewRadioStyle, "Unchanged"), plate_ + "Unchanged"),
        ui::Named(PanelCheckBox(12, options + 4, kCheckStyle, "Show Instructions"), plate_ + "Instructions"),
        ui::Named(ui::LayoutPushButton(w - 108, options, 96, 0, ui::kButtonUsageTips), plate_ + "Tips"),
        ui::Named(ui::LayoutPushButton(8, buttons, third - 2, 0, ui::kButtonReset), plate_ + "Reset"),
        ui::Named(ui::LayoutPushButton(10 + third, buttons, third, 0, shape.done_kind), plate_ + "Done"),
        ui::Named(ui::LayoutPushButton(12 + 2 * third, buttons, third, 0, ui::kButtonCancel), plate_ + "Cancel"),
        ui::LayoutEnd(),
    };
    // Without views the group box and all three radio buttons (records 0 to 3) are hidden.
    if (!shape.views)
        for (int r = kCommonGroup; r <= kCommonUnchanged; ++r) common_[size_t(r)].SetHidden(true);
    if (!shape.reset) common_[kCommonReset].SetHidden(true);
}

// The column reservation is released even when no window was opened, since the constructor made it
// before trying.
FunctionPanel::~FunctionPanel() {
    host_.doc.ReservePanelColumn(0);
    if (!window_) return;
    ui::WindowManager& wm = host_.wm;
    // The key target is cleared only if it is still this panel, so a target set by someone else is
    // left alone.
    if (wm.KeyTarget() == window_) wm.SetKeyTarget(0);
    wm.StopTimer(window_, kPollTimer);
    common_.clear();  // the controls go before their window
    // The window may already have been closed by the window system, so it is destroyed only while
    // alive.
    if (wm.IsAlive(window_)) wm.DestroyWindowById(window_);
}

void FunctionPanel::Layout(std::span<LayoutRecord> function_table, std::span<LayoutRecord> hidden_table) {
    Layout(std::vector<std::span<LayoutRecord>>{function_table}, std::vector<std::span<LayoutRecord>>{hidden_table});
}

// Hidden tables go first so controls they share with shown tables end up visible; the plate is
// drawn before any control so it does not cover them, and the shared block is run last.
void FunctionPanel::Layout(const std::vector<std::span<LayoutRecord>>& shown_tables,
                           const std::vector<std::span<LayoutRecord>>& hidden_tables) {
    if (!window_) return;
    ui::WindowManager& wm = host_.wm;
    for (std::span<LayoutRecord> t : hidden_tables)
        if (!t.empty()) ui::HideLayout(t);
    ui::DrawPanelBackground(wm, host_.theme, window_, plate_);
    for (std::span<LayoutRecord> t : shown_tables) ui::RunLayout(wm, host_.theme, window_, t);
    ui::RunLayout(wm, host_.theme, window_, std::span<LayoutRecord>(common_));
    // The radio checks are set from `view_` after the layout, so a relayout keeps the chosen view
    // instead of whatever state the layout leaves.
    const int checked = int(view_);
    for (int i = 0; i < 3; ++i)
        if (ui::ThemedWidget* w = common_[size_t(kCommonWorking + i)].widget()) w->SetWidgetChecked(i == checked);
    wm.Present(window_);
}

void FunctionPanel::Show() {
    if (!window_) return;
    ui::WindowManager& wm = host_.wm;
    wm.ShowWindowById(window_);
    wm.BringToFront(window_);
    wm.Present(window_);
    // Showing the panel raises its owner, the main window, over the picture.
    host_.doc.RaiseImageWindow();
    // Read and cleared by the first `Wait`, which raises the picture again.
    raise_pending_ = true;
    // Flags left over from building the controls are not presses.
    for (LayoutRecord& r : common_)
        if (ui::ThemedWidget* w = r.widget()) w->WasWidgetPressed();
    // Called only to discard a close request left pending; the result is ignored.
    wm.IsCloseRequested(window_);
    // Discards a click on the picture made before the panel was shown.
    if (host_.doc.ImageWindow()) wm.WasMouseClicked(host_.doc.ImageWindow());
    // The timer makes `Wait` return at least every `kPollMs`, even without user input.
    wm.StartTimer(window_, kPollTimer, kPollMs);
}

bool FunctionPanel::Wait() {
    ui::WindowManager& wm = host_.wm;
    if (!window_ || !wm.IsAlive(window_)) return false;
    // The timer tick is among the awaited events, so this returns at each poll interval; false
    // means the wait itself ended, e.g. on shutdown.
    if (!wm.WaitForEvents(window_, "AnyButton,AnyMouse,AnyScrollBar,AnyListBox,CloseWindow,AnyTimer")) return false;
    if (raise_pending_) {
        // Once more after the window system has handled the panel's showing.
        raise_pending_ = false;
        host_.doc.RaiseImageWindow();
    }
    // The window may have been destroyed while waiting.
    return wm.IsAlive(window_);
}

// Only the state and the radio checks change; the caller redraws the preview.
void FunctionPanel::SetWorkingView() {
    view_ = PanelView::Working;
    for (int i = 0; i < 3; ++i)
        if (ui::ThemedWidget* w = common_[size_t(kCommonWorking + i)].widget()) w->SetWidgetChecked(i == 0);
}

// Checks run in a fixed order and the first event found is returned: panel close, keys, the Help
// menu, then the buttons and the view radios; checks after a return wait for the next poll.
PanelEvent FunctionPanel::Poll() {
    ui::WindowManager& wm = host_.wm;
    // Closing the panel's own window counts as Cancel.
    if (wm.IsCloseRequested(window_)) return PanelEvent::Cancel;
    // Run on every poll so tool clicks never pile up while the panel is open.
    if (host_.drop_tool_clicks) host_.drop_tool_clicks();
    // Closing the main window is only answered with a message; no event is returned and the panel
    // stays open.
    if (host_.main_window && wm.IsCloseRequested(host_.main_window) && host_.message)
        host_.message(kExitFunctionFirstText, kExitFunctionFirstCaption, platform::mb::Ok | platform::mb::IconInformation);
    // Keys typed in the panel, or on its controls (they go to the main window).
    for (const ui::WindowId w : {window_, host_.main_window}) {
        if (!w) continue;
        // Drains each window's key queue until it returns a negative value; keys other than Escape
        // and Enter are dropped.
        for (int key; (key = wm.PollKey(w)) >= 0;) {
            if (key == kKeyEscape) return PanelEvent::Cancel;
            if (key == kKeyEnter) return PanelEvent::Done;
        }
    }
    // While a panel is open only Help can be chosen from the menus.
    int command = 0;
    // Any menu command other than Help is read and thrown away.
    if (host_.main_window && wm.GetMenuCommand(host_.main_window, &command) && command == kHelpCommand &&
        host_.popup)
        host_.popup(kHelpIndexPopup, kPopupUserRequest);
    // Reading the pressed flag also clears it, as `Show` relies on, so each press is reported
    // once.
    auto pressed = [&](int record) {
        ui::ThemedWidget* w = common_[size_t(record)].widget();
        return w && w->WasWidgetPressed();
    };
    if (pressed(kCommonTips) && host_.popup) host_.popup(tips_popup_, kPopupUserRequest);
    // The instructions pop up only if the box is checked after the press, and without waiting, so
    // the panel keeps running.
    if (pressed(kCommonInstructions)) {
        ui::ThemedWidget* w = common_[kCommonInstructions].widget();
        if (w && w->IsWidgetChecked() && host_.popup)
            host_.popup(instructions_popup_, kPopupUserRequest | kPopupNoWait);
    }
    // If several buttons were pressed before one poll, Cancel wins over Done and Done over Reset;
    // the later flags stay set for the next poll.
    if (pressed(kCommonCancel)) return PanelEvent::Cancel;
    if (pressed(kCommonDone)) return PanelEvent::Done;
    if (pressed(kCommonReset)) return PanelEvent::Reset;
    PanelView chosen = view_;
    bool any = false;
    // Each radio's flag is read and cleared; if several were pressed, the highest index wins.
    for (int i = 0; i < 3; ++i)
        if (pressed(kCommonWorking + i)) chosen = PanelView(i), any = true;
    // Checks are reapplied even when the pressed view is the current one, so a click that toggled
    // the checked radio off is undone.
    if (any) {
        // The three act as one group: exactly one is checked.
        for (int i = 0; i < 3; ++i)
            if (ui::ThemedWidget* w = common_[size_t(kCommonWorking + i)].widget())
                w->SetWidgetChecked(i == int(chosen));
        // Pressing the radio of the view already shown returns None, not ViewChanged.
        if (chosen != view_) {
            view_ = chosen;
            return PanelEvent::ViewChanged;
        }
    }
    return PanelEvent::None;
}

// Working delegates to the caller's preview; the other two views are drawn from the document.
void FunctionPanel::ShowView(const std::function<void()>& preview) {
    EditorDocument& d = host_.doc;
    switch (view_) {
    case PanelView::Working: preview(); break;
    case PanelView::Original: {
        const WorkImage8& o = d.Opened8();
        // The opened picture is shown only if it exists and still has the working picture's size.
        if (!o.empty() && o.width() == d.Work().width() && o.height() == d.Work().height()) {
            d.ShowPreview8(&o);
            break;
        }
        // The picture changed size since it was opened (a crop or a
        // rotation): the nearest thing to show is the picture before this
        // function.
        d.EndDisplayPreview();
        break;
    }
    case PanelView::Unchanged: d.EndDisplayPreview(); break;
    }
}

// The cell's copy of the size and pixels, guarded by `m` because the draw callback reads them.
struct PictureCell::State {
    std::mutex m;
    std::vector<uint8_t> bits;
    int width = 0, height = 0;
};

namespace {
// Draws nothing until a picture has been set; rows are padded to 4 bytes, e.g. width 101 gives 303
// bytes rounded up to 304.
void DrawPictureState(PictureCell::State& st, platform::Handle h) {
    std::lock_guard lock(st.m);
    if (st.bits.empty()) return;
    const int stride = (st.width * 3 + 3) & ~3;
    platform::DrawBgr24(h, 0, 0, {st.bits.data(), st.width, st.height, stride, false});
}
}  // namespace

// The callback holds its own `shared_ptr` copy of the state, so the state lives as long as the
// callback even if the cell goes first.
PictureCell::PictureCell(ui::WindowManager& wm, ui::WindowId parent, int x, int y, int width, int height)
    : wm_(wm), width_(width), height_(height), st_(std::make_shared<State>()) {
    st_->width = width;
    st_->height = height;
    std::shared_ptr<State> st = st_;
    id_ = wm_.AddCell(parent, x, y, width, height, "", [st](ui::WindowId, const platform::Event& e) {
        if (e.type == platform::EventType::DrawRequest) DrawPictureState(*st, e.handle);
        return -1;
    });
}

PictureCell::~PictureCell() {
    if (id_) wm_.DestroyControl(id_);
}

// A buffer smaller than a full padded picture is dropped and the previous picture stays; e.g. 100
// x 100 needs 300 x 100 = 30000 bytes.
void PictureCell::SetPicture(std::vector<uint8_t> bits) {
    {
        std::lock_guard lock(st_->m);
        const size_t need = size_t((width_ * 3 + 3) & ~3) * size_t(height_);
        if (bits.size() < need) return;
        st_->bits = std::move(bits);
    }
    // Besides redraws on request, the new picture is drawn and presented at once.
    if (!id_) return;
    const platform::Handle h = wm_.GetWindowHandle(id_);
    if (!h) return;
    DrawPictureState(*st_, h);
    platform::Present(h);
}

// The bitmap is always 100 rows high and at least 1 column wide; each bar height is in rows from
// the bottom.
std::vector<uint8_t> DrawHistogramPlot(int width, const std::vector<std::array<int, 256>>& bars,
                                       const std::vector<ui::Color>& colours, ui::Color background) {
    constexpr int kHeight = 100;
    width = std::max(1, width);
    const size_t stride = (size_t(width) * 3 + 3) & ~size_t(3);
    // Rows are stored bottom-up, so `put`'s row index is the height above the bottom edge.
    std::vector<uint8_t> bits(stride * kHeight, 0);
    auto put = [&](int x, int y_from_bottom, ui::Color c) {
        uint8_t* p = bits.data() + size_t(y_from_bottom) * stride + size_t(x) * 3;
        p[0] = uint8_t(platform::BlueOf(c));
        p[1] = uint8_t(platform::GreenOf(c));
        p[2] = uint8_t(platform::RedOf(c));
    };
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < width; ++x) put(x, y, background);
    // Where several sets cover a pixel their colours add up (red and green
    // make yellow, all three nearly white), so no set hides another.
    for (int x = 0; x < width; ++x) {
        // Maps the 256 bins onto the columns; width 128 gives column x the bins 2x and 2x+1, while
        // width 512 gives columns 0 and 1 both bin 0, because `last` never falls below `first`.
        const int first = x * 256 / width;
        const int last = std::max(first, (x + 1) * 256 / width - 1);
        std::vector<int> tallest(bars.size(), 0);
        for (size_t set = 0; set < bars.size(); ++set)
            for (int b = first; b <= last && b < 256; ++b)
                tallest[set] = std::clamp(std::max(tallest[set], bars[set][size_t(b)]), 0, kHeight);
        for (int y = 0; y < kHeight; ++y) {
            int r = 0, g = 0, b = 0;
            bool any = false;
            for (size_t set = 0; set < bars.size(); ++set) {
                // A set lights the rows below its tallest bar in this column.
                if (y >= tallest[set]) continue;
                // Sets beyond the given colours are drawn light grey.
                const ui::Color c = set < colours.size() ? colours[set] : Rgb(220, 220, 220);
                r += platform::RedOf(c), g += platform::GreenOf(c), b += platform::BlueOf(c);
                any = true;
            }
            // Each channel of the summed colours saturates at 255; rows no set reaches keep the
            // background.
            if (any) put(x, y, Rgb(std::min(r, 255), std::min(g, 255), std::min(b, 255)));
        }
    }
    return bits;
}

}  // namespace pv::app
