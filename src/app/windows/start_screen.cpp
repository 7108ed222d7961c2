/*
 * Builds the start screen from theme entries and paints it in a window. Load reads the start
 * picture and the numbered areas. Draw paints them all in their normal look and records the window
 * position of the picture's top left corner. AreaAt, CommandAt, Hover and DrawArea measure every
 * area from that recorded position, so their results only match the screen after Draw has run.
 * hovered_ is the one area drawn in its hover look, and Hover changes looks only when the mouse
 * moves into a different area.
 */
#include "app/windows/start_screen.h"

#include <algorithm>
#include <string>

namespace pv::app {

namespace {

// An empty bitmap draws nothing, so a picture the theme lacks leaves that part of the window as it
// was.
void DrawBitmap(ui::WindowManager& wm, ui::WindowId w, int x, int y, const ui::ThemeBitmap& b) {
    if (b.empty()) return;
    wm.DrawPixels(w, x, y, b.width, b.height, b.bits.data());
}

}  // namespace

void StartScreen::Load(const ui::Theme& theme) {
    areas_.clear();
    hovered_ = -1;
    background_ = {};
    if (auto bg = theme.LoadPicture("STARTSCREEN:BACKGROUND")) background_ = std::move(*bg);
    // The theme's count is held to 0..kMaxAreas; a negative count gives no areas, and entries are
    // numbered from AREA1 up to the count.
    const int count = std::clamp(theme.LoadNumber("STARTSCREEN:COUNT"), 0, kMaxAreas);
    for (int i = 1; i <= count; ++i) {
        const std::string k = "STARTSCREEN:AREA" + std::to_string(i) + ":";
        Area a;
        auto normal = theme.LoadPicture(k + "NORMAL");
        auto hover = theme.LoadPicture(k + "HOVER");
        // A skipped area leaves no gap: the areas after it take lower indices, so an index in
        // areas_ need not match its AREAn number.
        if (!normal || !hover) continue;
        a.normal = std::move(*normal);
        a.hover = std::move(*hover);
        a.x = theme.LoadNumber(k + "X");
        a.y = theme.LoadNumber(k + "Y");
        a.width = theme.LoadNumber(k + "WIDTH");
        a.height = theme.LoadNumber(k + "HEIGHT");
        // A width or height of zero or less falls back to the normal picture's size, so the
        // clickable area matches what is drawn.
        if (a.width <= 0) a.width = a.normal.width;
        if (a.height <= 0) a.height = a.normal.height;
        const std::optional<std::string> command = theme.LoadText(k + "COMMAND");
        // With no COMMAND entry a click gives -1; text that does not start with a number gives
        // atoi's 0.
        a.command = command ? std::atoi(command->c_str()) : -1;
        if (auto second = theme.LoadPicture(k + "SECOND")) {
            a.second = std::move(*second);
            a.second_x = theme.LoadNumber(k + "SECONDX");
            a.second_y = theme.LoadNumber(k + "SECONDY");
        }
        areas_.push_back(std::move(a));
    }
}

void StartScreen::Draw(ui::WindowManager& wm, ui::WindowId w, int x, int y) {
    origin_x_ = x;
    origin_y_ = y;
    // Every area is about to be drawn in its normal look, so none counts as hovered any more.
    hovered_ = -1;
    DrawBitmap(wm, w, x, y, background_);
    for (int i = 0; i < int(areas_.size()); ++i) DrawArea(wm, w, i, false);
}

void StartScreen::DrawArea(ui::WindowManager& wm, ui::WindowId w, int index, bool hover) {
    const Area& a = areas_[size_t(index)];
    DrawBitmap(wm, w, origin_x_ + a.x, origin_y_ + a.y, hover ? a.hover : a.normal);
    if (a.second.empty()) return;
    const int sx = origin_x_ + a.second_x, sy = origin_y_ + a.second_y;
    if (hover) {
        DrawBitmap(wm, w, sx, sy, a.second);
        return;
    }
    // Leaving: what lay under the second picture is the start picture.
    if (background_.empty()) return;
    // Clips the second picture's rectangle to the start picture: a 20x20 second picture at (-5,
    // 10) on a 100x100 start picture gives x0 0, y0 10, x1 15, y1 30, so a 15x20 piece whose top
    // left is start-picture pixel (0, 10) is copied and redrawn there.
    const int bx = a.second_x, by = a.second_y;
    const int x0 = std::max(0, bx), y0 = std::max(0, by);
    const int x1 = std::min(background_.width, bx + a.second.width);
    const int y1 = std::min(background_.height, by + a.second.height);
    if (x1 <= x0 || y1 <= y0) return;
    ui::ThemeBitmap part = ui::ThemeBitmap::Blank(x1 - x0, y1 - y0);
    ui::PasteBitmap(part, background_, -x0, -y0);
    DrawBitmap(wm, w, origin_x_ + x0, origin_y_ + y0, part);
}

int StartScreen::AreaAt(int x, int y) const {
    for (int i = 0; i < int(areas_.size()); ++i) {
        const Area& a = areas_[size_t(i)];
        const int ax = origin_x_ + a.x, ay = origin_y_ + a.y;
        // Edges are inclusive, so an area at x 10 with width 20 matches x 10 through 30; where
        // areas overlap, the earliest in the list wins.
        if (x >= ax && x <= ax + a.width && y >= ay && y <= ay + a.height) return i;
    }
    return -1;
}

int StartScreen::CommandAt(int x, int y) const {
    const int i = AreaAt(x, y);
    return i < 0 ? -1 : areas_[size_t(i)].command;
}

void StartScreen::Hover(ui::WindowManager& wm, ui::WindowId w, int x, int y) {
    const int now = AreaAt(x, y);
    if (now == hovered_) return;
    // The range check keeps a stale index from reaching DrawArea's unchecked areas_ lookup.
    if (hovered_ >= 0 && hovered_ < int(areas_.size())) DrawArea(wm, w, hovered_, false);
    hovered_ = now;
    if (now >= 0) DrawArea(wm, w, now, true);
    // One Present after both redraws shows the change in one step.
    wm.Present(w);
}

}  // namespace pv::app
