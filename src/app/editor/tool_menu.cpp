/*
 * Builds a hidden pop-up column of fifteen picture buttons docked at the right screen edge, plus a
 * second pop-up for hints. The constructor reads each button's title and description lines from
 * the theme once. Build opens both windows, lays out the buttons and gives each one a hover
 * function that calls ShowHint with that button's index. ShowHint word-wraps the stored text, then
 * sizes, places and draws the hint window beside the menu. The editor polls TakeCommand, which
 * turns a click into the command at the same index of kCommands.
 */
#include "app/editor/tool_menu.h"

#include <algorithm>

namespace pv::app {

using platform::Rgb;

// Entry i names the function of button i and must line up with kCommands[i]; it also forms the
// theme keys of that button's hint text.
const std::array<const char*, ToolMenu::kButtons> ToolMenu::kFunctions = {
    "SMARTLIGHT",   "PROQUICKEDIT", "REDEYE",          "PROAUTOBALANCE", "UNDOBRUSH",
    "DODGEANDBURN", "CLONEBRUSH",   "PHOTOGRAPHICTINT", "PROSATURATION", "REMOVECOLORCAST",
    "SHARPENBLUR",  "CROP",         "RESIZE",          "ADDBORDER",      "PRINT"};

namespace {

constexpr int kFirstPicture = 100;
// Vertical step between buttons: button i sits at y = 2 + 45 * i inside the menu.
constexpr int kSpacing = 45;
constexpr int kMaxLines = 9;
constexpr size_t kMaxLineLength = 500;
const ui::Color kHintBack = Rgb(30, 33, 40);
const ui::Color kHintTitle = Rgb(159, 195, 255);
const ui::Color kHintText = Rgb(214, 218, 228);

}  // namespace

ToolMenu::ToolMenu(ui::WindowManager& wm, const ui::Theme& theme) : wm_(wm), theme_(theme) {
    for (int i = 0; i < kButtons; ++i) {
        const std::string base = std::string("TOOLBAR:TEXTWINDOW:TEXT:") + kFunctions[size_t(i)] + ":";
        std::vector<std::string>& t = texts_[size_t(i)];
        // The title is always entry 0, even when it is empty, so ShowHint can treat index 0 as the
        // title; empty lines after it are dropped.
        t.push_back(theme_.LoadText(base + "TITLE").value_or(""));
        for (int n = 1; n <= kMaxLines; ++n) {
            std::string line = theme_.LoadText(base + "LINE" + std::to_string(n)).value_or("");
            if (line.size() > kMaxLineLength) line.resize(kMaxLineLength);
            if (!line.empty()) t.push_back(std::move(line));
        }
    }
}

ToolMenu::~ToolMenu() {
    table_.clear();
    if (window_ && wm_.IsAlive(window_)) wm_.DestroyWindowById(window_);
    if (hint_ && wm_.IsAlive(hint_)) wm_.DestroyWindowById(hint_);
}

std::vector<std::string> ToolMenu::Description(int i) const {
    if (i < 0 || i >= kButtons) return {};
    return texts_[size_t(i)];
}

bool ToolMenu::Build(ui::WindowId events_to, int screen_width, int client_top, int usable_height) {
    // Building a second time does nothing and reports success.
    if (window_) return true;
    screen_width_ = screen_width;
    x_ = std::max(0, screen_width - kWidth);
    // Centres the 679-high menu in the usable height less 50: with usable_height 1000 the offset
    // is (1000 - 50 - 679) / 2 = 135.
    y_ = client_top + std::max(0, (usable_height - 50 - kHeight) / 2);
    // Untitled windows of the root are top-level pop-ups.
    window_ = wm_.OpenWindow(1, x_, y_, kWidth, kHeight, "Tools", "popup noborder toolwindow notitle hide hidden");
    if (!window_) return false;
    wm_.MoveWindowTo(window_, x_, y_);
    // If the hint window fails to open, hint_ stays 0 and ShowHint returns at once.
    hint_ = wm_.OpenWindow(1, 0, 0, kHintWidth, 60, "Tool Hint", "popup noborder toolwindow notitle hide hidden");
    wm_.SetAutoPresent(window_, false);
    ui::DrawPanelBackground(wm_, theme_, window_);
    for (int i = 0; i < kButtons; ++i)
        table_.push_back(ui::Named(ui::LayoutPictureButton(2, 2 + kSpacing * i, kFirstPicture + i), "Tool" + std::to_string(i)));
    table_.push_back(ui::LayoutEnd());
    ui::RunLayout(wm_, theme_, window_, table_);
    for (int i = 0; i < kButtons; ++i) {
        ui::ThemedWidget* w = table_[size_t(i)].widget();
        if (!w) continue;
        w->WasWidgetPressed();
        wm_.SetHoverFunction(w->id(), [this, i](ui::WindowId, int code) {
            // Code 1 shows this button's hint, and any other code but 10 hides it.
            if (code == 10) return 300;  // the hint comes after this many milliseconds
            ShowHint(code == 1 ? i : -1);
            return 1;
        });
    }
    if (events_to) wm_.SetEventOwner(events_to, window_);
    wm_.Present(window_);
    return true;
}

void ToolMenu::Show(bool show) {
    if (!window_ || show == shown_) return;
    shown_ = show;
    if (show) {
        wm_.ShowWindowById(window_);
        wm_.Present(window_);
    } else {
        wm_.HideWindowById(window_);
        ShowHint(-1);
    }
}

int ToolMenu::TakeCommand() {
    // Buttons are read top to bottom and the first pressed one wins; before Build the table is
    // empty, so -1 comes back.
    for (int i = 0; i < kButtons && i < int(table_.size()); ++i) {
        ui::ThemedWidget* w = table_[size_t(i)].widget();
        if (w && w->WasWidgetPressed()) {
            ShowHint(-1);
            return kCommands[size_t(i)];
        }
    }
    return -1;
}

void ToolMenu::ShowHint(int i) {
    if (!hint_) return;
    if (i < 0 || i >= kButtons) {
        wm_.HideWindowById(hint_);
        return;
    }
    const std::vector<std::string>& text = texts_[size_t(i)];
    wm_.SetFont(hint_, "Arial,13,normal");
    // Word-wrap each line to the hint's width.
    std::vector<std::pair<std::string, bool>> rows;  // text, is title
    const int inner = kHintWidth - 20;
    for (size_t n = 0; n < text.size(); ++n) {
        const bool title = n == 0;
        std::string row;
        size_t pos = 0;
        const std::string& s = text[n];
        // Using <= lets the text after the last space be handled as a final word, after which pos
        // passes the end. A word wider than the hint that starts an empty row is kept whole on
        // that row.
        while (pos <= s.size()) {
            size_t next = s.find(' ', pos);
            if (next == std::string::npos) next = s.size();
            const std::string word = s.substr(pos, next - pos);
            const std::string candidate = row.empty() ? word : row + " " + word;
            int w = 0, h = 0;
            wm_.MeasureText(hint_, candidate, &w, &h);
            if (w > inner && !row.empty()) {
                rows.push_back({row, title});
                row = word;
            } else {
                row = candidate;
            }
            pos = next + 1;
        }
        if (!row.empty()) rows.push_back({row, title});
    }
    const int line = std::max(14, wm_.LineHeight(hint_) + 2);
    const int height = 16 + line * int(rows.size());
    // Beside the menu: on its left when the menu is in the right half.
    const int hx = x_ > screen_width_ / 2 ? x_ - kHintWidth - 4 : x_ + kWidth + 4;
    // The hint starts level with y_ + 50 * i but is pushed up by whatever would pass the menu's
    // bottom: with y_ 100, i 14 and height 136 it would end at 936, which is 157 past 779, so hy
    // becomes 643. It never goes above 0.
    const int hy = std::max(0, y_ + i * 50 - std::max(0, y_ + i * 50 + height - (y_ + kHeight)));
    wm_.ResizeWindowTo(hint_, kHintWidth, height);
    wm_.MoveWindowTo(hint_, hx, hy);
    wm_.ClearWindow(hint_, kHintBack);
    wm_.SetBackgroundMode(hint_, false);
    int y = 8;
    for (const auto& [row, title] : rows) {
        wm_.SetColors(hint_, title ? kHintTitle : kHintText, ui::kNoColor);
        wm_.SetTextCursor(hint_, 10, y);
        wm_.DrawRichText(hint_, row);
        y += line;
    }
    wm_.SetPenWidth(hint_, 1);
    wm_.DrawRectangle(hint_, 0, 0, kHintWidth, height, ui::kNoColor, Rgb(78, 130, 190));
    wm_.ShowWindowById(hint_);
    wm_.Present(hint_);
}

}  // namespace pv::app
